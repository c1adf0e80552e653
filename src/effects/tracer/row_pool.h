// The Tracer's row pool: a persistent set of worker threads, separate from the
// compute device's pool, that splits a loop over rows into chunks and runs
// them in parallel with the calling thread taking part.
//
// Thread rule: `run` and `parallelRows` are safe on any thread; one job runs
// at a time and concurrent callers take turns on the run lock. A `run` from
// inside a chunk runs inline on that thread, so nesting never deadlocks.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace oxle::effects::tracer {

class RowPool {
public:
    // fn(begin, end) handles the rows begin <= row < end.
    using ChunkFunction = std::function<void(std::int32_t begin, std::int32_t end)>;
    // Starts a thread running the function; throws std::system_error when
    // it cannot.
    using ThreadStarter = std::function<std::thread(std::function<void()>)>;

    // One published job, shared by the caller and the workers that took it;
    // freed when the last of them lets go.
    struct Job {
        const ChunkFunction* fn = nullptr;  // the caller's, alive until every chunk is done
        std::int32_t n = 0;
        std::int32_t chunkCount = 0;
        std::atomic<std::int32_t> nextChunk{0};
        std::atomic<std::int32_t> doneChunks{0};
        std::mutex errorLock;
        std::exception_ptr error;  // the first exception a chunk threw
    };

    // The process-wide pool, made on first use and never destroyed. Throws
    // std::system_error "thread constructor failed" when a worker cannot be
    // started; the next call tries again.
    static RowPool& get();
    // The thread starter of the pool `get` makes (std::thread when empty).
    static void setThreadStarter(ThreadStarter starter);
    // Workers for a reported hardware concurrency: one less than it, 3 when
    // it is reported as 0 and 1 when it is 1 or 2.
    static int workerCountFor(unsigned hardwareConcurrency);

    // A pool of its own with `workers` threads (0 or more). When a thread
    // cannot be started, those already started are stopped and joined and
    // the constructor throws std::system_error "thread constructor failed".
    explicit RowPool(int workers, const ThreadStarter& starter = {});
    ~RowPool();
    RowPool(const RowPool&) = delete;
    RowPool& operator=(const RowPool&) = delete;

    int workerCount() const { return static_cast<int>(workers_.size()); }

    // Runs fn over the rows 0 .. n - 1 in chunks and returns when all are
    // done. Chunks may run on any thread, in any order, at the same time.
    // When chunks throw, the job still completes and the first exception is
    // rethrown here.
    void run(std::int32_t n, const ChunkFunction& fn);

private:
    void workerLoop();
    void work(Job& job);

    std::vector<std::thread> workers_;
    std::mutex poolLock_;  // guards current_, generation_ and stop_
    std::mutex runLock_;   // one run at a time
    std::condition_variable wake_;
    std::condition_variable done_;
    std::shared_ptr<Job> current_;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
};

// Calls body(row) for every row 0 .. n - 1 on the pool of RowPool::get, each
// chunk's rows in ascending order.
void parallelRows(std::int32_t n, const std::function<void(std::int32_t row)>& body);

}  // namespace oxle::effects::tracer
