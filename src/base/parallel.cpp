/*
 * Runs a callable over a range of indices on several threads, which all draw chunk numbers from
 * one atomic counter until none are left. parallelFor puts a Job on its own stack; Pool::run links
 * it into a list, wakes workers, draws chunks itself, then unlinks the job and waits until no
 * worker is inside. One mutex guards the list, the user counts and the stop flag. Chunks run
 * without that mutex, so a chunk can start a nested parallelFor.
 */
#include "base/parallel.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <sched.h>
#include <vector>

namespace oxle::base {
namespace {

std::atomic<ParallelMode> gMode{ParallelMode::Threads};

// One parallelFor in flight. It lives on the caller's stack; the pool links it
// into its list while workers may still join it.
struct Job {
    const RangeFunction* fn = nullptr;
    IndexRange range;
    std::int64_t grain = 1;
    std::int64_t chunkCount = 0;
    std::atomic<std::int64_t> nextChunk{0};
    int users = 0;  // workers inside the job, guarded by the pool's mutex
    Job* next = nullptr;

    void runChunks() {
        for (;;) {
            // Relaxed order is enough because the counter only hands out numbers. What the workers
            // wrote reaches the caller through the mutex they take when they leave the job.
            const std::int64_t c = nextChunk.fetch_add(1, std::memory_order_relaxed);
            if (c >= chunkCount) return;
            const std::int64_t b = range.begin + c * grain;
            (*fn)(IndexRange{b, std::min(b + grain, range.end)});
        }
    }
    bool hasWork() const { return nextChunk.load(std::memory_order_relaxed) < chunkCount; }
};

class Pool {
public:
    Pool() {
        const unsigned hw = usableProcessors();
        workers_.reserve(hw - 1);
        for (unsigned i = 0; i + 1 < hw; ++i) workers_.emplace_back([this] { workerLoop(); });
    }
    ~Pool() {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (auto& w : workers_) w.join();
    }
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    int threadCount() const { return static_cast<int>(workers_.size()) + 1; }

    void run(Job& job) {
        {
            std::lock_guard lock(mutex_);
            job.next = head_;
            head_ = &job;
        }
        // The caller works too, so one helper fewer than there are chunks is woken. A busy worker
        // needs no wake, since it scans the list again before it waits.
        const std::int64_t helpers =
            std::min<std::int64_t>(job.chunkCount - 1, static_cast<std::int64_t>(workers_.size()));
        if (helpers >= static_cast<std::int64_t>(workers_.size())) {
            wake_.notify_all();
        } else {
            for (std::int64_t i = 0; i < helpers; ++i) wake_.notify_one();
        }
        job.runChunks();
        std::unique_lock lock(mutex_);
        // Unlinking comes before the wait: no further worker can join, and those inside are
        // counted in users. The job may leave the caller's stack only after both.
        for (Job** p = &head_; *p; p = &(*p)->next) {
            if (*p == &job) {
                *p = job.next;
                break;
            }
        }
        left_.wait(lock, [&] { return job.users == 0; });
    }

private:
    void workerLoop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            Job* job = head_;
            while (job && !job->hasWork()) job = job->next;
            if (job) {
                ++job->users;
                lock.unlock();
                job->runChunks();
                lock.lock();
                // After this count reaches 0 and the mutex is released the job may be gone, so the
                // worker must not touch it again.
                if (--job->users == 0) left_.notify_all();
                continue;
            }
            if (stop_) return;
            wake_.wait(lock);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // work was added, or the pool stops
    std::condition_variable left_;  // a worker left a job
    Job* head_ = nullptr;
    bool stop_ = false;
    std::vector<std::thread> workers_;
};

Pool& pool() {
    static Pool p;
    return p;
}

}  // namespace

void setParallelMode(ParallelMode mode) { gMode.store(mode, std::memory_order_relaxed); }
ParallelMode parallelMode() { return gMode.load(std::memory_order_relaxed); }
int parallelThreadCount() { return pool().threadCount(); }

unsigned usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void parallelFor(IndexRange range, std::int64_t grain, RangeFunction fn) {
    const std::int64_t n = range.size();
    if (n == 0) return;
    grain = std::max<std::int64_t>(grain, 1);
    if (n <= grain) {
        fn(range);
        return;
    }
    Job job;
    job.fn = &fn;
    job.range = range;
    job.grain = grain;
    // Rounds up: 10 to 35 with grain 10 gives (25 + 9) / 10 = 3 chunks, starting at 10, 20 and 30,
    // the last cut short at 35.
    job.chunkCount = (n + grain - 1) / grain;
    if (parallelMode() == ParallelMode::Serial) {
        job.runChunks();
        return;
    }
    pool().run(job);
}

}  // namespace oxle::base
