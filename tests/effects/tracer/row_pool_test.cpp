/*
 * Checks how a pool cuts a row count into chunks and shares them between its workers and the
 * calling thread. Most tests build a pool of a chosen size and collect the chunks of a run, with
 * their threads, to compare ranges, sizes and thread ids. Failed thread starts are simulated by a
 * starter that throws after a set number of successes. The process-wide pool is shared state here:
 * the first test needs it unbuilt, and a later one uses it through parallelRows.
 */
#include "effects/tracer/row_pool.h"

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::effects::tracer {
namespace {

struct Chunk {
    std::int32_t begin, end;
    std::thread::id thread;
};

// Chunks arrive in whatever order the threads reach them, so they are locked while being added and
// sorted by first row afterwards. The sort takes no lock because run returns only once its chunks
// have ended.
std::vector<Chunk> chunksOf(RowPool& pool, std::int32_t n) {
    std::mutex lock;
    std::vector<Chunk> chunks;
    pool.run(n, [&](std::int32_t b, std::int32_t e) {
        std::lock_guard guard(lock);
        chunks.push_back({b, e, std::this_thread::get_id()});
    });
    std::sort(chunks.begin(), chunks.end(), [](const Chunk& a, const Chunk& b) { return a.begin < b.begin; });
    return chunks;
}

// Starts threads through std::thread until `failAt` have been started; the
// threads it started count themselves when they end.
struct FailingStarter {
    // With 3, the starts made at counts 0, 1 and 2 succeed and the fourth call throws.
    int failAt = 0;
    // Shared pointers, because starter() copies the whole struct into its lambda: the copy and the
    // test's own object must count in the same place.
    std::shared_ptr<std::atomic<int>> started = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<int>> ended = std::make_shared<std::atomic<int>>(0);

    RowPool::ThreadStarter starter() const {
        return [*this](std::function<void()> fn) {
            if (started->load() == failAt)
                throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
            ++*started;
            // The count goes up after fn returns, so ended equals started only when every started
            // worker has left its loop.
            return std::thread([fn = std::move(fn), ended = ended] {
                fn();
                ++*ended;
            });
        };
    }
};

// First in the file: the process-wide pool must not exist yet. The last of
// its workers fails to start, so the test holds on any processor count
// (two processors give the pool a single worker).
TEST(RowPool, GetFailsWhileAThreadCannotStartAndTriesAgainNextCall) {
    // With a single worker failAt is 0, so the very first start throws and both counters stay at
    // 0.
    const FailingStarter failing{RowPool::workerCountFor(base::usableProcessors()) - 1};
    RowPool::setThreadStarter(failing.starter());
    try {
        RowPool::get();
        ADD_FAILURE() << "get succeeded although threads could not start";
    } catch (const std::system_error& e) {
        // rfind from position 0 can match only at the start, so a result of 0 means the message
        // begins with this text.
        EXPECT_EQ(std::string(e.what()).rfind("thread constructor failed", 0), 0u) << e.what();
    }
    EXPECT_EQ(failing.ended->load(), failing.started->load());  // the started workers were joined
    // Taking the failing starter out lets the next get build the pool with its full worker count,
    // which shows that the failed call left no half-built pool behind.
    RowPool::setThreadStarter({});
    RowPool& pool = RowPool::get();
    EXPECT_EQ(pool.workerCount(), RowPool::workerCountFor(base::usableProcessors()));
    EXPECT_EQ(&RowPool::get(), &pool);
}

TEST(RowPool, ConstructorJoinsStartedWorkersWhenOneCannotStart) {
    const FailingStarter failing{3};
    // The fourth of five starts throws. Destroying a joinable std::thread ends the process, so the
    // constructor has to join the three running workers before the exception leaves it.
    EXPECT_THROW(RowPool(5, failing.starter()), std::system_error);
    EXPECT_EQ(failing.started->load(), 3);
    EXPECT_EQ(failing.ended->load(), 3);
}

TEST(RowPool, WorkerCountForSmallAndLargeMachines) {
    // Zero processors give three workers. From two up, the tested counts are one below the
    // processor count, which leaves room for the caller, as it runs chunks too.
    EXPECT_EQ(RowPool::workerCountFor(0), 3);
    EXPECT_EQ(RowPool::workerCountFor(1), 1);
    EXPECT_EQ(RowPool::workerCountFor(2), 1);
    EXPECT_EQ(RowPool::workerCountFor(3), 2);
    EXPECT_EQ(RowPool::workerCountFor(16), 15);
}

TEST(RowPool, ZeroRowsDoNothingAndOneRowRunsOnTheCaller) {
    RowPool pool(3);
    for (const std::int32_t n : {0, -5}) EXPECT_TRUE(chunksOf(pool, n).empty());
    const std::vector<Chunk> one = chunksOf(pool, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].begin, 0);
    EXPECT_EQ(one[0].end, 1);
    EXPECT_EQ(one[0].thread, std::this_thread::get_id());
}

TEST(RowPool, WithoutWorkersTheCallerRunsEverythingAtOnce) {
    RowPool pool(0);
    // The usual four chunks per thread are not cut when the caller is alone: 37 rows come as one
    // chunk, not four.
    const std::vector<Chunk> all = chunksOf(pool, 37);
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].end, 37);
    EXPECT_EQ(all[0].thread, std::this_thread::get_id());
}

// Rows are cut into min(4 x threads, n) chunks, which cover 0 .. n - 1
// exactly once; below that count each chunk is one row.
TEST(RowPool, EveryRowRunsExactlyOnceInEvenChunks) {
    for (const int workers : {1, 2, 3, 7}) {
        RowPool pool(workers);
        // The added one is the calling thread, so 3 workers make 16 chunks.
        const std::int32_t chunks = 4 * (workers + 1);
        for (const std::int32_t n : {2, chunks - 1, chunks, chunks + 1, 1000, 4097}) {
            SCOPED_TRACE(::testing::Message() << workers << " workers, " << n << " rows");
            // Atomic counters, since a row wrongly given to two chunks could be incremented from
            // two threads at once.
            std::vector<std::atomic<int>> hits(static_cast<std::size_t>(n));
            pool.run(n, [&](std::int32_t b, std::int32_t e) {
                for (std::int32_t r = b; r < e; ++r) ++hits[static_cast<std::size_t>(r)];
            });
            EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h == 1; }));
            const std::vector<Chunk> got = chunksOf(pool, n);
            EXPECT_EQ(static_cast<std::int32_t>(got.size()), std::min(chunks, n));
            for (const Chunk& c : got) {
                const std::int32_t size = c.end - c.begin;
                if (n < chunks) { EXPECT_EQ(size, 1); }
                // Sizes differ by at most one row: 1000 rows in 16 chunks give sizes of 62 and 63.
                EXPECT_GE(size, n / chunks);
                EXPECT_LE(size, n / chunks + 1);
            }
        }
    }
}

TEST(RowPool, ParallelRowsVisitsEveryRowOnceOnTheProcessPool) {
    std::vector<std::atomic<int>> hits(500);
    parallelRows(500, [&](std::int32_t row) { ++hits[static_cast<std::size_t>(row)]; });
    EXPECT_TRUE(std::all_of(hits.begin(), hits.end(), [](const std::atomic<int>& h) { return h == 1; }));
    parallelRows(0, [](std::int32_t) { ADD_FAILURE() << "no rows to visit"; });
}

TEST(RowPool, TwoCallersBothFinishWithoutInterleaving) {
    RowPool pool(3);
    constexpr int kChunks = 4 * (3 + 1);  // each run of 64 rows
    std::mutex lock;
    std::vector<int> log;  // job id at every chunk's start and end
    const auto job = [&](int id) {
        for (int round = 0; round < 20; ++round) {
            pool.run(64, [&](std::int32_t, std::int32_t) {
                {
                    std::lock_guard guard(lock);
                    log.push_back(id);
                }
                // The sleep is outside the lock, between a chunk's two entries, so that chunks of
                // another run would have time to log in between if runs could overlap.
                std::this_thread::sleep_for(std::chrono::microseconds(50));
                std::lock_guard guard(lock);
                log.push_back(id);
            });
            std::lock_guard guard(lock);
            log.push_back(-id);  // the run returned
        }
    };
    std::thread a(job, 1), b(job, 2);
    a.join();
    b.join();
    ASSERT_EQ(log.size(), 2u * 20 * (2 * kChunks + 1));
    // The chunk events come in unbroken runs of one job each.
    int current = 0, chunkEvents = 0;
    for (const int entry : log) {
        // A caller logs its negative id after run has returned, when the other job may already be
        // running, so these entries can fall inside the other job's block.
        if (entry < 0) continue;
        if (chunkEvents == 0) current = entry;
        EXPECT_EQ(entry, current);
        // One run logs 2 x 16 = 32 chunk entries. After the 32nd the counter is back at 0 and the
        // next entry names the job expected for the following block.
        chunkEvents = (chunkEvents + 1) % (2 * kChunks);
    }
}

TEST(RowPool, RunInsideAChunkRunsInline) {
    RowPool pool(3);
    std::atomic<int> rows{0};
    pool.run(16, [&](std::int32_t b, std::int32_t e) {
        const std::thread::id self = std::this_thread::get_id();
        // The outer run cannot end before this chunk does, so an inner run that waited for its
        // turn would wait forever. It has to run on the thread it was called from.
        pool.run(8, [&](std::int32_t ib, std::int32_t ie) {
            EXPECT_EQ(std::this_thread::get_id(), self);
            rows += (ie - ib) * (e - b);
        });
    });
    EXPECT_EQ(rows.load(), 16 * 8);
}

TEST(RowPool, AThrowingChunkStillCompletesTheJobAndRethrowsOnTheCaller) {
    RowPool pool(3);
    std::atomic<int> rows{0};
    // The chunk starting at row 0 throws for certain and others may too, but the caller gets one
    // exception. Rows are counted before the throw, so a sum of 40 shows that the remaining chunks
    // still ran.
    EXPECT_THROW(pool.run(40,
                          [&](std::int32_t b, std::int32_t e) {
                              rows += e - b;
                              if (b % 3 == 0) throw std::runtime_error("row failed");
                          }),
                 std::runtime_error);
    EXPECT_EQ(rows.load(), 40);
    // The pool keeps working afterwards.
    rows = 0;
    pool.run(40, [&](std::int32_t b, std::int32_t e) { rows += e - b; });
    EXPECT_EQ(rows.load(), 40);
}

}  // namespace
}  // namespace oxle::effects::tracer
