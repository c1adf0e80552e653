/*
 * Rows are split into chunks that the calling thread and the workers claim from one atomic
 * counter, so whichever thread is free takes the next. A run publishes its job and a new
 * generation number under the pool lock, wakes the workers, works through chunks itself and then
 * sleeps until the finished count reaches the chunk count. Workers sleep between generations and
 * leave once the stop flag is set.
 */
#include "effects/tracer/row_pool.h"
#include "base/parallel.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace oxle::effects::tracer {
namespace {

constexpr int kChunksPerThread = 4;  // the caller counted as a thread

// Set while this thread runs a chunk: a run from inside one goes inline, as
// waiting for the run lock its own job holds would never end.
thread_local bool tInsideChunk = false;

std::mutex gStarterLock;
RowPool::ThreadStarter& processStarter() {
    static RowPool::ThreadStarter starter;
    return starter;
}

std::thread startThread(const RowPool::ThreadStarter& starter, std::function<void()> fn) {
    if (starter) return starter(std::move(fn));
    return std::thread(std::move(fn));
}

}  // namespace

RowPool& RowPool::get() {
    // Never destroyed: the workers live until the process ends. A constructor
    // that throws leaves the static unset, so the next call tries again.
    static RowPool* const pool = [] {
        ThreadStarter starter;
        {
            // Copied under the lock, so that no thread is started while it is held.
            std::lock_guard lock(gStarterLock);
            starter = processStarter();
        }
        return new RowPool(workerCountFor(base::usableProcessors()), starter);
    }();
    return *pool;
}

// Has no effect on the pool once `get` has made it.
void RowPool::setThreadStarter(ThreadStarter starter) {
    std::lock_guard lock(gStarterLock);
    processStarter() = std::move(starter);
}

int RowPool::workerCountFor(unsigned hardwareConcurrency) {
    if (hardwareConcurrency == 0) return 3;
    if (hardwareConcurrency <= 2) return 1;
    return static_cast<int>(hardwareConcurrency) - 1;
}

RowPool::RowPool(int workers, const ThreadStarter& starter) {
    workers_.reserve(static_cast<std::size_t>(std::max(workers, 0)));
    // The destructor does not run for a constructor that throws, and destroying a joinable
    // std::thread ends the process.
    try {
        for (int i = 0; i < workers; ++i) workers_.push_back(startThread(starter, [this] { workerLoop(); }));
    } catch (const std::system_error& e) {
        // Threads that run cannot be discarded: stop and join them first.
        {
            std::lock_guard lock(poolLock_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : workers_) t.join();
        throw std::system_error(e.code(), "thread constructor failed");
    }
}

RowPool::~RowPool() {
    {
        std::lock_guard lock(poolLock_);
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
}

void RowPool::run(std::int32_t n, const ChunkFunction& fn) {
    if (n < 1) return;
    if (n == 1 || workers_.empty() || tInsideChunk) {
        fn(0, n);
        return;
    }
    std::lock_guard runLock(runLock_);
    // Shared, as a worker may still hold the job after this call returns; it then finds no chunk
    // left and never touches fn.
    const auto job = std::make_shared<Job>();
    job->fn = &fn;
    job->n = n;
    // Capped at n so that no chunk is empty: 7 workers give 32 chunks for 1000 rows, but 10 for 10
    // rows.
    job->chunkCount = std::min(kChunksPerThread * (workerCount() + 1), n);
    {
        std::lock_guard lock(poolLock_);
        current_ = job;
        ++generation_;
    }
    wake_.notify_all();
    work(*job);
    {
        std::unique_lock lock(poolLock_);
        done_.wait(lock, [&] { return job->doneChunks.load() == job->chunkCount; });
        current_.reset();
    }
    if (job->error) std::rethrow_exception(job->error);
}

void RowPool::work(Job& job) {
    // 64-bit, as n * k can exceed 32 bits. Ten rows in 4 chunks split as 0-2, 2-5, 5-7, 7-10,
    // without gap or overlap.
    const std::int64_t n = job.n, c = job.chunkCount;
    for (std::int32_t k = job.nextChunk.fetch_add(1); k < job.chunkCount; k = job.nextChunk.fetch_add(1)) {
        const auto begin = static_cast<std::int32_t>(n * k / c);
        const auto end = static_cast<std::int32_t>(n * (k + 1) / c);
        tInsideChunk = true;
        try {
            (*job.fn)(begin, end);
        } catch (...) {
            std::lock_guard lock(job.errorLock);
            if (!job.error) job.error = std::current_exception();
        }
        tInsideChunk = false;
        // Taking the lock keeps the notify from falling between the caller's check of the count
        // and its sleep, which would leave it waiting forever.
        if (job.doneChunks.fetch_add(1) + 1 == job.chunkCount) {
            std::lock_guard lock(poolLock_);
            done_.notify_all();
        }
    }
}

void RowPool::workerLoop() {
    // A worker that slept through several generations serves just the latest.
    std::uint64_t served = 0;
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock lock(poolLock_);
            wake_.wait(lock, [&] { return stop_ || generation_ != served; });
            if (stop_) return;
            served = generation_;
            job = current_;  // empty when the job already ended
        }
        if (job) work(*job);
    }
}

void parallelRows(std::int32_t n, const std::function<void(std::int32_t row)>& body) {
    RowPool::get().run(n, [&](std::int32_t begin, std::int32_t end) {
        for (std::int32_t row = begin; row < end; ++row) body(row);
    });
}

}  // namespace oxle::effects::tracer
