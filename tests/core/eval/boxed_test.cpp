#include "core/eval/boxed.h"

#include "core/eval/scene.h"
#include "core/eval/scene_hash.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

struct Block {
    double amount = 2.5;
    std::vector<int> items;
};

TEST(Boxed, UnwrittenBlocksReadTheSharedDefaults) {
    const Boxed<Block> a;
    const Boxed<Block> b;
    EXPECT_EQ(a->amount, 2.5);
    EXPECT_TRUE(a->items.empty());
    // Both read the one set of defaults: nothing was allocated for them.
    EXPECT_EQ(&*a, &*b);
    const Boxed<Block> copy = a;
    EXPECT_EQ(&*copy, &*a);
}

TEST(Boxed, CopiesAreIndependentValues) {
    Boxed<Block> a;
    a.edit().items = {1, 2};
    Boxed<Block> b = a;
    b.edit().items.push_back(3);
    b.edit().amount = 7;
    EXPECT_EQ(a->items, (std::vector<int>{1, 2}));
    EXPECT_EQ(a->amount, 2.5);
    EXPECT_EQ(b->items, (std::vector<int>{1, 2, 3}));

    // Assignment in both directions between written and unwritten blocks.
    Boxed<Block> fresh;
    b = fresh;
    EXPECT_EQ(b->amount, 2.5);
    EXPECT_TRUE(b->items.empty());
    fresh = a;
    a.edit().amount = 1;
    EXPECT_EQ(fresh->amount, 2.5);
    EXPECT_EQ(fresh->items, (std::vector<int>{1, 2}));

    Boxed<Block> moved = std::move(fresh);
    EXPECT_EQ(moved->items, (std::vector<int>{1, 2}));
    moved.reset();
    EXPECT_TRUE(moved->items.empty());
    // Writing the defaults after a reset leaves the shared defaults untouched.
    moved.edit().amount = 9;
    const Boxed<Block> other;
    EXPECT_EQ(other->amount, 2.5);
}

TEST(OptionalBox, BehavesAsAnOptionalWhoseCopiesAreIndependent) {
    OptionalBox<Block> a;
    EXPECT_FALSE(a.has_value());
    EXPECT_FALSE(a);
    a = Block{4, {1}};
    ASSERT_TRUE(a);
    OptionalBox<Block> b = a;
    b->items.push_back(2);
    EXPECT_EQ(a->items, (std::vector<int>{1}));
    EXPECT_EQ(b->items, (std::vector<int>{1, 2}));
    a = std::nullopt;
    EXPECT_FALSE(a);
    b = a;
    EXPECT_FALSE(b.has_value());
}

// The frame's key depends on what the blocks hold, never on whether a block
// was written: a block written with its defaults keys as an unwritten one.
TEST(Boxed, LayerKeyDependsOnContentNotOnStorage) {
    SceneLayer plain;
    plain.kind = SceneKind::primitive;
    plain.threeD = true;
    SceneLayer written = plain;
    written.material.edit();
    written.edgeMaterial = SceneMaterial{};
    written.primitive.edit();
    written.tube.edit();
    written.particles.edit();
    written.shape.edit();
    written.text.edit();
    EXPECT_EQ(layerHash(plain), layerHash(written));

    const std::uint64_t key = layerHash(written);
    written.primitive.edit().radius = 10;
    EXPECT_NE(layerHash(written), key);
    SceneLayer copy = written;
    copy.primitive.edit().radius = 200;
    EXPECT_EQ(layerHash(copy), key);
}

}  // namespace
}  // namespace oxle::core
