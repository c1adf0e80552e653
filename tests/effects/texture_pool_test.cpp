/*
 * Pins down which texture TexturePool hands back for a slot, when it lets go of one, and how a
 * pool enters and leaves a PoolList. Texture equality serves as the test of reuse.
 */
#include "effects/texture_pool.h"

#include <gtest/gtest.h>

#include "effects_fixture.h"

namespace oxle::effects {
namespace {

using testing::testContext;

TEST(TexturePool, SlotsReuseOneSizeAtATime) {
    TexturePool pool(testContext());
    const gpu::Texture tiny = pool.get(2, 0, -5);
    EXPECT_EQ(tiny.width(), 1u);
    EXPECT_EQ(tiny.height(), 1u);
    EXPECT_EQ(tiny.label(), "effect-work");
    const gpu::Texture a = pool.get(0, 8, 4);
    EXPECT_TRUE(pool.get(0, 8, 4) == a);
    // Same slot and area, but swapped sides: reuse needs both width and height to match.
    const gpu::Texture b = pool.get(0, 4, 8);
    EXPECT_FALSE(b == a);
    EXPECT_EQ(b.width(), 4u);
    EXPECT_TRUE(pool.get(2, 1, 1) == tiny);
}

TEST(TexturePool, ReleasesOnlyStrictlyBeforeTheCutoff) {
    TexturePool pool(testContext());
    const gpu::Texture a = pool.get(0, 10, 10);
    pool.get(1, 2, 3);
    const double used = pool.lastUse(0);
    EXPECT_GT(used, 0);
    EXPECT_EQ(pool.lastUse(5), 0);
    EXPECT_EQ(pool.releaseUnusedSince(used), 0u);  // slot 0 used exactly at the cut-off stays
    EXPECT_TRUE(pool.get(0, 10, 10) == a);
    // Read again because the get above may have moved slot 0's last use; adding 1 puts both slots
    // strictly before the cut-off.
    const double later = std::max(pool.lastUse(0), pool.lastUse(1)) + 1;
    // The result is in bytes, 16 per texel: 1600 + 96 = 1696.
    EXPECT_EQ(pool.releaseUnusedSince(later), 10u * 10 * 16 + 2 * 3 * 16);
    EXPECT_EQ(pool.releaseUnusedSince(later), 0u);
    EXPECT_FALSE(pool.get(0, 10, 10) == a);  // made anew
}

TEST(TexturePool, RegistersWithTheCurrentListAndLeavesIt) {
    PoolList list;
    PoolList::current() = &list;
    auto first = std::make_unique<TexturePool>(testContext());
    PoolList::current() = nullptr;
    TexturePool unlisted(testContext());
    EXPECT_EQ(list.pools.size(), 1u);
    EXPECT_EQ(list.pools[0], first.get());
    // The current list is already null here, so leaving must not depend on it.
    first.reset();
    EXPECT_TRUE(list.pools.empty());
}

}  // namespace
}  // namespace oxle::effects
