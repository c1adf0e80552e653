/*
 * Pins down what callers of parallelFor may rely on: which indices run, on how many threads, and
 * how an exception comes back. The work functions record their calls in counters or lists that are
 * read only after parallelFor has returned, since it waits for its items. The rule for choosing
 * the thread count is tested as a plain function with the hardware count passed in, so the result
 * does not depend on the machine.
 */
#include "ox3d/parallel.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ox3d {
namespace {

TEST(ParallelFor, NothingToDoCallsNothing) {
    for (int n : {0, -1, -100}) {
        int calls = 0;
        parallelFor(n, [&](int) { ++calls; });
        EXPECT_EQ(calls, 0) << n;
    }
}

TEST(ParallelFor, OneThreadRunsInOrderOnTheCaller) {
    struct Case {
        int n, maxThreads;
    };
    // Either the item count or the limit brings these down to one thread. The plain vectors below
    // need no lock because the work then stays on the calling thread.
    for (const Case c : {Case{1, 0}, Case{1, 8}, Case{20, 1}}) {
        std::vector<int> order;
        std::vector<std::thread::id> threads;
        parallelFor(
            c.n,
            [&](int i) {
                order.push_back(i);
                threads.push_back(std::this_thread::get_id());
            },
            c.maxThreads);
        ASSERT_EQ(order.size(), static_cast<size_t>(c.n));
        for (int i = 0; i < c.n; ++i) {
            EXPECT_EQ(order[static_cast<size_t>(i)], i);
            EXPECT_EQ(threads[static_cast<size_t>(i)], std::this_thread::get_id());
        }
    }
}

TEST(ParallelFor, RunsEveryIndexOnceOnManyThreads) {
    constexpr int kN = 5000;
    // One counter per index, starting at zero, shows both a skipped index (0) and a repeated one
    // (2 or more).
    std::vector<std::atomic<int>> runs(kN);
    std::mutex mutex;
    std::set<std::thread::id> threads;
    parallelFor(
        kN,
        [&](int i) {
            runs[static_cast<size_t>(i)].fetch_add(1);
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        },
        16);
    for (int i = 0; i < kN; ++i) ASSERT_EQ(runs[static_cast<size_t>(i)].load(), 1) << i;
    // Only the upper bound is certain: how many threads get to take an item depends on scheduling.
    EXPECT_LE(threads.size(), 16u);
}

TEST(ParallelFor, NestedCallsRunEveryInnerIndex) {
    constexpr int kOuter = 16;
    constexpr int kInner = 64;
    std::vector<std::atomic<int>> runs(kOuter * kInner);
    parallelFor(
        kOuter,
        [&](int i) {
            parallelFor(
                kInner, [&](int j) { runs[static_cast<size_t>(i * kInner + j)].fetch_add(1); }, 4);
        },
        8);
    for (size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << k;
}

// The count is the smaller of n and a limit. The limit is maxThreads when given, otherwise the
// hardware count up to 32: 5 items with a maximum of 64 need 5 threads.
TEST(ParallelFor, ThreadCountFollowsLimitsAndHardware) {
    struct Case {
        int n, maxThreads, hardware, expected;
    };
    const Case cases[] = {
        {1000, 0, 64, 32},                     // the default is capped at 32
        {1000, 0, 8, 8},   {1000, 0, 0, 4},    // an unknown count counts as 4
        {3, 0, 64, 3},     {1000, 64, 8, 64},  // an explicit maximum is taken as given
        {5, 64, 8, 5},     {1000, 1, 64, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parallelThreadCount(c.n, c.maxThreads, c.hardware), c.expected)
            << c.n << " " << c.maxThreads << " " << c.hardware;
}

TEST(ParallelFor, FirstExceptionReachesTheCallerAfterAllIndicesRan) {
    for (int maxThreads : {1, 8}) {
        std::atomic<int> runs{0};
        try {
            parallelFor(
                200,
                [&](int i) {
                    runs.fetch_add(1);
                    // Indices 7, 57, 107 and 157 throw. The caller sees one exception, and the
                    // items after a failure still run, with one thread as with eight.
                    if (i % 50 == 7) throw std::runtime_error("item failed");
                },
                maxThreads);
            ADD_FAILURE() << "no exception with " << maxThreads << " threads";
        } catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), "item failed"); }
        EXPECT_EQ(runs.load(), 200) << maxThreads;
    }
}

}  // namespace
}  // namespace ox3d
