#include "core/model/boxed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace oxle::core {
namespace {

struct Block {
    double amount = 2.5;
    std::vector<int> items;

    bool operator==(const Block&) const = default;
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

TEST(OptionalBox, EmplaceValueOrAndMoves) {
    OptionalBox<Block> a;
    EXPECT_EQ(a.value_or(Block{1, {}}).amount, 1);
    Block& made = a.emplace(Block{3.0, {5}});
    EXPECT_EQ(&made, &*a);
    EXPECT_EQ(a.value_or(Block{1, {}}).items, (std::vector<int>{5}));
    // A second emplace replaces the block instead of keeping its items.
    a.emplace();
    EXPECT_EQ(a->amount, 2.5);
    EXPECT_TRUE(a->items.empty());

    a->items = {7};
    OptionalBox<Block> moved = std::move(a);
    EXPECT_EQ(moved->items, (std::vector<int>{7}));
    EXPECT_FALSE(a.has_value());  // NOLINT: a moved-from box is empty
}

// Compared as optionals compare: by presence, then by the blocks' values,
// so a NaN in a held block never compares equal, not even to itself.
TEST(OptionalBox, ComparesByPresenceThenValue) {
    const OptionalBox<Block> none;
    OptionalBox<Block> one;
    one = Block{1, {2}};
    OptionalBox<Block> same;
    same = Block{1, {2}};
    OptionalBox<Block> other;
    other = Block{1, {3}};

    EXPECT_TRUE(none == OptionalBox<Block>{});
    EXPECT_FALSE(none == one);
    EXPECT_FALSE(one == none);
    EXPECT_TRUE(one == same);
    EXPECT_FALSE(one == other);
    EXPECT_TRUE(one == (Block{1, {2}}));
    EXPECT_TRUE((Block{1, {2}}) == one);
    EXPECT_FALSE(none == Block{});

    OptionalBox<Block> nan;
    nan = Block{std::nan(""), {}};
    EXPECT_FALSE(nan == nan);
}

}  // namespace
}  // namespace oxle::core
