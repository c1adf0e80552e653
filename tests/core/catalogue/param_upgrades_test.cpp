/*
 * Checks functions that carry parameter values over to a different set of parameters: a width and
 * a height into one grid size, a blur direction into separate X and Y amounts, and one amount into
 * two sides. They write into Property objects passed to them. The tests therefore look at what
 * moves, such as value, keys and expression, and also at what stays with the target, such as its
 * match id and minimum.
 */
#include "core/catalogue/param_upgrades.h"

#include "core/model/project.h"
#include "support/project_builders.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

constexpr Time kSecond{kTicksPerSecond};
constexpr Time kHalfSecond{kTicksPerSecond / 2};

using testing::property;

// Leaves the ease handles at their defaults, so a test that needs others sets them on the stored
// key afterwards.
Keyframe key(Time t, Value v, Interpolation out = Interpolation::Linear) {
    Keyframe k;
    k.t = t;
    k.v = std::move(v);
    k.out = out;
    return k;
}

TEST(GridSize, StaticSidesGiveAStaticSize) {
    Property size = property("grid.size", Vec2{50, 50});
    // The expression belongs to the target, so it must survive when value and keys are replaced.
    size.expression = "value";
    const Property width = property("grid.width", 640.0);
    // An integer side counts as a number just as a double does: 360 becomes the Y of the size.
    const Property height = property("grid.height", std::int64_t{360});
    grid::sizeFromWidthHeight(size, &width, &height);
    EXPECT_EQ(size.value, Value(Vec2{640, 360}));
    EXPECT_TRUE(size.keys.empty());
    EXPECT_EQ(size.expression, "value");
    EXPECT_EQ(size.match, "grid.size");
}

TEST(GridSize, MissingOrNonNumericSidesCount100) {
    Property size = property("grid.size", Vec2{});
    const Property height = property("grid.height", 360.0);
    grid::sizeFromWidthHeight(size, nullptr, &height);
    EXPECT_EQ(size.value, Value(Vec2{100, 360}));

    const Property textWidth = property("grid.width", std::string("wide"));
    // size still holds 100 by 360 from the call above. The null height must replace that 360 with
    // 100 and not keep it.
    grid::sizeFromWidthHeight(size, &textWidth, nullptr);
    EXPECT_EQ(size.value, Value(Vec2{100, 100}));

    // With both sides missing there is nothing to convert, so the size stays at 7 by 8 and does
    // not become 100 by 100.
    Property untouched = property("grid.size", Vec2{7, 8});
    grid::sizeFromWidthHeight(untouched, nullptr, nullptr);
    EXPECT_EQ(untouched.value, Value(Vec2{7, 8}));
}

TEST(GridSize, KeysAtEveryDistinctTimeShapedLikeTheWidth) {
    Property size = property("grid.size", Vec2{});
    // This old key at tick 5 must disappear, since the new keys come only from the times of the
    // two sides.
    size.keys = {key(Time{5}, Vec2{1, 1})};
    Property width = property("grid.width", 0.0);
    // Width has keys at 0 s and 1 s, height at 0.5 s and 1 s. The shared time gives one key, so
    // three result and not four.
    width.keys = {key(Time{}, 100.0, Interpolation::Bezier), key(kSecond, 200.0, Interpolation::Hold)};
    width.keys[0].easeOut = {0.1, 0.2};
    width.keys[1].easeIn = {0.7, 0.8};
    Property height = property("grid.height", 0.0);
    height.keys = {key(kHalfSecond, 40.0, Interpolation::Hold), key(kSecond, 50.0)};

    grid::sizeFromWidthHeight(size, &width, &height);
    ASSERT_EQ(size.keys.size(), 3u);
    // At 0 s the height is taken at 0 s (its first key's value).
    EXPECT_EQ(size.keys[0].t, Time{});
    EXPECT_EQ(size.keys[0].v, Value(Vec2{100, 40}));
    EXPECT_EQ(size.keys[0].out, Interpolation::Bezier);
    EXPECT_EQ(size.keys[0].easeOut, (EaseHandle{0.1, 0.2}));
    // At 0.5 s only the height has a key: its shape, the width's value there.
    EXPECT_EQ(size.keys[1].t, kHalfSecond);
    EXPECT_EQ(size.keys[1].out, Interpolation::Hold);
    // The width is on a Bezier curve here, so the expected number is taken from valueAt and not
    // written out. The 40 is the height's own key.
    EXPECT_EQ(size.keys[1].v, Value(Vec2{std::get<double>(width.valueAt(kHalfSecond)), 40}));
    EXPECT_EQ(size.keys[2].t, kSecond);
    EXPECT_EQ(size.keys[2].v, Value(Vec2{200, 50}));
    // Both sides have a key at 1 s, and the width's shape wins: Hold, not the height's Linear.
    EXPECT_EQ(size.keys[2].out, Interpolation::Hold);
    EXPECT_EQ(size.keys[2].easeIn, (EaseHandle{0.7, 0.8}));
    // The plain value follows the first key and not the sides' own plain values, which are 0.0.
    EXPECT_EQ(size.value, Value(Vec2{100, 40}));
}

// Starting state for the blur tests. The sides hold values and keys of their own, so a side that
// was not cleared or overwritten shows up, and the disabled expression on amount reveals whether
// that flag is copied too.
struct BlurSides {
    Property amount = property("amount", 12.0);
    Property separate = property("blur.separate", false);
    Property x = property("blur.amountX", 3.0);
    Property y = property("blur.amountY", 4.0);

    BlurSides() {
        amount.keys = {key(Time{}, 5.0), key(kSecond, 20.0)};
        amount.expression = "value * 2";
        amount.expressionEnabled = false;
        x.keys = {key(Time{}, 9.0)};
        y.keys = {key(Time{}, 9.0)};
        x.min = 0.0;
    }
};

TEST(BlurDimensions, VerticalMovesTheAmountOntoY) {
    BlurSides b;
    // Direction 2 gives Y everything that amount holds and resets X to a plain 0.0 without keys.
    blur::fromDimensions(2, b.amount, b.separate, b.x, b.y);
    EXPECT_EQ(b.separate.value, Value(true));
    EXPECT_EQ(b.y.value, Value(12.0));
    EXPECT_EQ(b.y.keys, b.amount.keys);
    EXPECT_EQ(b.y.expression, "value * 2");
    EXPECT_FALSE(b.y.expressionEnabled);
    // The copy must not bring the id of amount along, or the parameter could no longer be found
    // under its own name.
    EXPECT_EQ(b.y.match, "blur.amountY");
    EXPECT_EQ(b.x.value, Value(0.0));
    EXPECT_TRUE(b.x.keys.empty());
    EXPECT_EQ(b.x.min, 0.0);
}

TEST(BlurDimensions, HorizontalMovesTheAmountOntoXAndOtherValuesChangeNothing) {
    BlurSides b;
    blur::fromDimensions(1, b.amount, b.separate, b.x, b.y);
    EXPECT_EQ(b.x.value, Value(12.0));
    EXPECT_EQ(b.x.keys, b.amount.keys);
    EXPECT_EQ(b.y.value, Value(0.0));
    EXPECT_TRUE(b.y.keys.empty());

    // Only 1 and 2 name a direction. For other numbers the untouched twin "before" serves as the
    // expected result.
    for (std::int64_t dims : {0, 3, -1}) {
        SCOPED_TRACE(dims);
        BlurSides before;
        BlurSides after;
        blur::fromDimensions(dims, after.amount, after.separate, after.x, after.y);
        EXPECT_EQ(after.separate, before.separate);
        EXPECT_EQ(after.x, before.x);
        EXPECT_EQ(after.y, before.y);
    }
}

TEST(BlurStartSides, FillsOnlyUntouchedSides) {
    BlurSides b;
    // The constructor gives both sides keys, which startSides would refuse, so plain zeros replace
    // them first.
    b.x = property("blur.amountX", 0.0);
    b.y = property("blur.amountY", 0.0);
    ASSERT_TRUE(blur::startSides(b.amount, b.x, b.y));
    EXPECT_EQ(b.x.value, Value(12.0));
    EXPECT_EQ(b.y.keys, b.amount.keys);
    EXPECT_EQ(b.x.expression, "value * 2");

    struct Case {
        const char* what;
        // Changes one thing on one side. An integer 0 is among the changes: it equals zero, yet
        // does not count as an untouched double 0.0.
        void (*spoil)(Property&);
    };
    const Case cases[] = {
        {"nonzero", [](Property& p) { p.value = 1.0; }},
        {"keyed", [](Property& p) { p.keys = {key(Time{}, 0.0)}; }},
        {"expression", [](Property& p) { p.expression = "0"; }},
        {"not a number", [](Property& p) { p.value = std::int64_t{0}; }},
    };
    for (const Case& c : cases) {
        // One touched side is enough to refuse both, so each change is tried on X and then on Y.
        for (bool spoilY : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (spoilY ? " Y" : " X"));
            BlurSides s;
            s.x = property("blur.amountX", 0.0);
            s.y = property("blur.amountY", 0.0);
            c.spoil(spoilY ? s.y : s.x);
            // Copied after the change and before the call, so the comparison shows that a refusal
            // wrote to neither side.
            const Property x = s.x;
            const Property y = s.y;
            EXPECT_FALSE(blur::startSides(s.amount, s.x, s.y));
            EXPECT_EQ(s.x, x);
            EXPECT_EQ(s.y, y);
        }
    }
}

}  // namespace
}  // namespace oxle::core
