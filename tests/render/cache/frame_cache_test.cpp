/*
 * Checks a frame cache that is limited by bytes and evicts the least recently used frame first.
 * Tests put frames from frameOf under keys from key, then read the state back through used, count,
 * find and framesOf. A frame is charged its pixel bytes plus 32, so the usual 100-byte frame costs
 * 132 and several budgets are multiples of that. Both put and find make a key the newest, so
 * adding or moving a find between two puts can change which frame is evicted.
 */
#include "render/cache/frame_cache.h"

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace oxle::render {
namespace {

// A frame of `bytes` pixel bytes (one row, so the sizes need not be square).
std::shared_ptr<const CachedFrame> frameOf(std::size_t bytes) {
    // The charge follows the pixel bytes, not width times height: 969 bytes give a width of 242,
    // which covers only 968 of them.
    auto frame = std::make_shared<CachedFrame>();
    frame->width = static_cast<std::int32_t>(bytes / 4);
    frame->height = 1;
    frame->pixels.assign(bytes, 7);
    return frame;
}

FrameKey key(std::int64_t frame, std::uint64_t hash = 0) { return FrameKey{1, 0, frame, hash}; }

TEST(FrameKey, OrdersMemberByMemberSignedAndUnsigned) {
    // comp and hash unsigned, resolution and frame signed.
    EXPECT_LT((FrameKey{1, 5, 5, 5}), (FrameKey{~0ull, -1, -1, 0}));
    // Resolution decides before frame is looked at, so 9 against -9 does not matter. Compared as
    // unsigned, -1 would be the largest value and sort last.
    EXPECT_LT((FrameKey{1, -1, 9, 9}), (FrameKey{1, 0, -9, 0}));
    EXPECT_LT((FrameKey{1, 0, -1, ~0ull}), (FrameKey{1, 0, 0, 0}));
    // Read as signed, ~0ull would be -1 and sort before 1.
    EXPECT_LT((FrameKey{1, 0, 3, 1}), (FrameKey{1, 0, 3, ~0ull}));
    EXPECT_EQ((FrameKey{1, 2, 3, 4}), (FrameKey{1, 2, 3, 4}));
    EXPECT_NE((FrameKey{1, 2, 3, 4}), (FrameKey{1, 2, 3, 5}));
}

TEST(FrameCache, StartsEmptyWithTwoGibibytes) {
    const FrameCache cache;
    EXPECT_EQ(cache.budget(), 2'147'483'648u);
    EXPECT_EQ(cache.used(), 0u);
}

TEST(FrameCache, FrameCostingTheWholeBudgetEvictsAllOthersAndOneByteMoreIsRefused) {
    FrameCache cache;
    cache.setBudget(1000);
    ASSERT_TRUE(cache.put(key(1), frameOf(100)));
    ASSERT_TRUE(cache.put(key(2), frameOf(100)));
    EXPECT_EQ(cache.used(), 264u);

    const auto big = frameOf(969);  // 969 + 32 = 1001
    // The refusal has to come before anything is dropped. If put first removed the old frame under
    // key 1, used would fall to 132.
    EXPECT_FALSE(cache.put(key(1), big));
    EXPECT_EQ(cache.used(), 264u);
    EXPECT_EQ(cache.count(), 2u);
    EXPECT_NE(cache.find(key(1)), nullptr);  // the older frame under the key stays

    const auto whole = frameOf(968);  // 968 + 32 = 1000
    EXPECT_TRUE(cache.put(key(3), whole));
    EXPECT_EQ(cache.count(), 1u);
    EXPECT_EQ(cache.used(), 1000u);
    // Compares pointers: the cache hands back the very frame it was given, not a copy of its
    // pixels.
    EXPECT_EQ(cache.find(key(3)), whole);
    EXPECT_EQ(cache.find(key(1)), nullptr);
}

TEST(FrameCache, RefusesANullFrame) {
    FrameCache cache;
    EXPECT_FALSE(cache.put(key(1), nullptr));
    EXPECT_EQ(cache.count(), 0u);
}

TEST(FrameCache, ReplacingChargesOnlyTheNewCostAndMakesTheKeyNewest) {
    FrameCache cache;
    cache.setBudget(3 * 132);
    ASSERT_TRUE(cache.put(key(1), frameOf(100)));
    ASSERT_TRUE(cache.put(key(2), frameOf(100)));
    const auto replacement = frameOf(100);
    ASSERT_TRUE(cache.put(key(1), replacement));
    // If the replaced frame's 132 bytes were not taken off, this would be 396.
    EXPECT_EQ(cache.used(), 264u);
    EXPECT_EQ(cache.count(), 2u);
    // Two more frames: key 2 is now the least recently used and goes first.
    ASSERT_TRUE(cache.put(key(3), frameOf(100)));
    // Key 3 filled the budget of 396, so this put must free 132 bytes. From the oldest, the order
    // is now 2, 1, 3.
    ASSERT_TRUE(cache.put(key(4), frameOf(100)));
    EXPECT_EQ(cache.find(key(2)), nullptr);
    EXPECT_EQ(cache.find(key(1)), replacement);
}

TEST(FrameCache, FindProtectsFromTheNextEviction) {
    FrameCache cache;
    cache.setBudget(2 * 132);
    ASSERT_TRUE(cache.put(key(1), frameOf(100)));
    ASSERT_TRUE(cache.put(key(2), frameOf(100)));
    // A step of the test as well as a check: it makes key 1 newer than key 2. Without it, key 1
    // would be evicted below.
    ASSERT_NE(cache.find(key(1)), nullptr);
    ASSERT_TRUE(cache.put(key(3), frameOf(100)));
    EXPECT_NE(cache.find(key(1)), nullptr);
    EXPECT_EQ(cache.find(key(2)), nullptr);
    EXPECT_NE(cache.find(key(3)), nullptr);
}

TEST(FrameCache, BudgetAndTrimDropOldestFirst) {
    FrameCache cache;
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(cache.put(key(i), frameOf(100)));
    // Four frames use 528 bytes; reaching 264 takes the two oldest, keys 0 and 1.
    cache.trimTo(2 * 132);
    EXPECT_EQ(cache.framesOf(1, 0), (std::vector<std::pair<std::int64_t, std::uint64_t>>{{2, 0}, {3, 0}}));
    EXPECT_EQ(cache.budget(), 2'147'483'648u);  // trimming leaves the budget

    cache.setBudget(0);
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    EXPECT_FALSE(cache.put(key(9), frameOf(0)));  // even an empty frame costs 32
}

TEST(FrameCache, ClearKeepsTheBudget) {
    FrameCache cache;
    cache.setBudget(5000);
    ASSERT_TRUE(cache.put(key(1), frameOf(100)));
    cache.clear();
    EXPECT_EQ(cache.count(), 0u);
    EXPECT_EQ(cache.used(), 0u);
    EXPECT_EQ(cache.budget(), 5000u);
    EXPECT_EQ(cache.find(key(1)), nullptr);
}

TEST(FrameCache, FramesOfListsOneCompositionAndResolutionInKeyOrder) {
    FrameCache cache;
    // One frame shared by seven keys is charged once per key, 7 * 36 = 252 bytes. The budget of
    // 216 set below therefore pushes out exactly one entry.
    const auto frame = frameOf(4);
    for (const FrameKey& k : {FrameKey{1, 0, 5, 2}, FrameKey{1, 0, -3, 0}, FrameKey{1, 0, 5, 1}, FrameKey{1, 1, 0, 0},
                              FrameKey{1, -1, 0, 0}, FrameKey{2, 0, 0, 0}, FrameKey{0, 0, 7, 0}}) {
        ASSERT_TRUE(cache.put(k, frame));
    }
    EXPECT_EQ(cache.framesOf(1, 0), (std::vector<std::pair<std::int64_t, std::uint64_t>>{{-3, 0}, {5, 1}, {5, 2}}));
    EXPECT_EQ(cache.framesOf(1, 2), (std::vector<std::pair<std::int64_t, std::uint64_t>>{}));
    EXPECT_EQ(cache.framesOf(3, 0), (std::vector<std::pair<std::int64_t, std::uint64_t>>{}));

    // Listing does not touch the use order: the first put is still evicted first.
    cache.setBudget(6 * 36);
    EXPECT_EQ(cache.find(FrameKey{1, 0, 5, 2}), nullptr);
    EXPECT_NE(cache.find(FrameKey{1, 0, -3, 0}), nullptr);
}

}  // namespace
}  // namespace oxle::render
