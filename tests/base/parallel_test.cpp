/*
 * Exercises a parallel loop that cuts an index range into chunks of at most the grain and runs
 * them on a shared pool or, in serial mode, on the caller. The tests count visits per index,
 * record chunk order, nest loops and measure overlap. The mode outlasts a single call, so a test
 * that changes it has to put it back.
 */
#include "base/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sched.h>

namespace oxle::base {
namespace {

// Counts how often each index was visited.
std::vector<int> visit(IndexRange range, std::int64_t grain) {
    // One slot more than the end, so a chunk that runs one index too far is counted instead of
    // writing out of bounds.
    std::vector<std::atomic<int>> hits(static_cast<std::size_t>(std::max<std::int64_t>(range.end, 0)) + 1);
    parallelFor(range, grain, [&](IndexRange r) {
        // A grain of zero or less counts as one.
        EXPECT_LE(r.size(), std::max<std::int64_t>(grain, 1));
        for (std::int64_t i = r.begin; i < r.end; ++i) hits[static_cast<std::size_t>(i)].fetch_add(1);
    });
    std::vector<int> out;
    for (auto& h : hits) out.push_back(h.load());
    return out;
}

// Narrows the calling thread to the first processor it may run on.
void keepOneProcessor() {
    cpu_set_t set;
    CPU_ZERO(&set);
    // Process id 0 means the calling thread; its mask may lack processor 0, hence the search for
    // the first set bit.
    ASSERT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
    int first = 0;
    while (!CPU_ISSET(first, &set)) ++first;
    CPU_ZERO(&set);
    CPU_SET(first, &set);
    ASSERT_EQ(sched_setaffinity(0, sizeof set, &set), 0);
}

TEST(ParallelPool, FollowsTheProcessorsTheProcessMayUse) {
    EXPECT_GE(usableProcessors(), 1u);
    EXPECT_LE(usableProcessors(), std::max(1u, std::thread::hardware_concurrency()));
    // The narrowed mask stays with a thread until it ends, so a thread of its own takes it and the
    // test's thread keeps all its processors.
    std::thread([] {
        keepOneProcessor();
        EXPECT_EQ(usableProcessors(), 1u);
    }).join();
    // A process started on one processor (as under taskset) gets a pool of
    // one: the test runs again in a fresh process, whose pool starts there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The exit code carries the result out of the child: 0 needs both a pool of one and all 64
    // indices done.
    EXPECT_EXIT(
        {
            keepOneProcessor();
            std::atomic<int> seen{0};
            parallelFor({0, 64}, 1, [&](IndexRange r) { seen += static_cast<int>(r.size()); });
            std::exit(parallelThreadCount() == 1 && seen == 64 ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(GpuParallelFor, CoversEveryIndexOnceInBothModes) {
    struct Case {
        IndexRange range;
        std::int64_t grain;
    };
    // The reversed range 10..5 must visit nothing, and 0..999 with grain 1000 fits in a single
    // chunk.
    const Case cases[] = {{{0, 0}, 4},      {{0, 1}, 1},  {{0, 1000}, 1}, {{3, 1001}, 7},
                          {{0, 999}, 1000}, {{10, 5}, 2}, {{0, 4097}, 0}, {{0, 100}, -3}};
    for (ParallelMode mode : {ParallelMode::Threads, ParallelMode::Serial}) {
        setParallelMode(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "range " << c.range.begin << ".." << c.range.end << " grain " << c.grain
                                            << (mode == ParallelMode::Serial ? " serial" : " threads"));
            const std::vector<int> hits = visit(c.range, c.grain);
            for (std::size_t i = 0; i < hits.size(); ++i) {
                const bool inside =
                    static_cast<std::int64_t>(i) >= c.range.begin && static_cast<std::int64_t>(i) < c.range.end;
                ASSERT_EQ(hits[i], inside ? 1 : 0) << "index " << i;
            }
        }
    }
    // Back to threads for the tests that follow in this process.
    setParallelMode(ParallelMode::Threads);
}

TEST(GpuParallelFor, SerialModeRunsChunksInOrderOnTheCaller) {
    SerialScope serial;
    std::vector<std::int64_t> starts;
    const auto caller = std::this_thread::get_id();
    parallelFor({0, 50}, 8, [&](IndexRange r) {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        starts.push_back(r.begin);
    });
    // 50 indices in chunks of 8 give six full ones and a last one of 2, starting at 48.
    EXPECT_EQ(starts, (std::vector<std::int64_t>{0, 8, 16, 24, 32, 40, 48}));
}

TEST(GpuParallelFor, NestedAndConcurrentCallsFinish) {
    std::atomic<std::int64_t> total{0};
    auto work = [&] {
        // Four callers each run 64 outer chunks that start loops of their own. A loop that only
        // waited for a free pool thread could hang here, with all of them held by outer chunks.
        parallelFor({0, 64}, 1, [&](IndexRange outer) {
            for (std::int64_t i = outer.begin; i < outer.end; ++i) {
                parallelFor({0, 100}, 10, [&](IndexRange inner) { total.fetch_add(inner.size()); });
            }
        });
    };
    std::vector<std::thread> callers;
    for (int t = 0; t < 4; ++t) callers.emplace_back(work);
    for (auto& t : callers) t.join();
    EXPECT_EQ(total.load(), 4 * 64 * 100);
}

TEST(GpuParallelFor, UsesMoreThanOneThreadWhenTheMachineHasThem) {
    if (parallelThreadCount() < 2) GTEST_SKIP() << "one core";
    std::atomic<int> inside{0};
    std::atomic<int> most{0};
    parallelFor({0, 64}, 1, [&](IndexRange) {
        const int now = inside.fetch_add(1) + 1;
        int seen = most.load();
        // A failed exchange reloads seen, so the loop ends once this thread has stored its count
        // or another has stored one at least as high.
        while (now > seen && !most.compare_exchange_weak(seen, now)) {}
        // Keeps the chunk open long enough for others to start beside it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        inside.fetch_sub(1);
    });
    EXPECT_GT(most.load(), 1);
}

}  // namespace
}  // namespace oxle::base
