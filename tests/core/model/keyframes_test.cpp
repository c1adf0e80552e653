/*
 * Checks how a keyed property turns a time into a value or a velocity, and how easing, range
 * limits and animation flags behave at their edges. Small builders make keyframes, properties and
 * closed or open squares, so a case is mostly one line of data. The value and velocity tests run
 * labelled tables through one comparison helper, which requires the result to hold the same
 * alternative as the expected value before it compares numbers. The easing functions are also
 * tested directly, without a property around them.
 */
#include "core/model/keyframes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace oxle::core {
namespace {

Time keyframesSec(double s) { return fromSeconds(s); }

// The interpolation set here governs the segment that leaves this key, not the one that arrives at
// it. A Hold on the first of two keys therefore freezes the value up to the second key.
Keyframe key(double seconds, Value v, Interpolation out = Interpolation::Linear) {
    Keyframe k;
    k.t = keyframesSec(seconds);
    k.v = std::move(v);
    k.out = out;
    return k;
}

// Keys are stored in the order given, so callers pass them by ascending time. The static value
// copies the first key's, which gives the property the same kind of value as its keys; with no
// keys it becomes the number 0.0.
Property keyed(std::vector<Keyframe> keys) {
    Property p;
    p.match = "test.value";
    p.value = keys.empty() ? Value{0.0} : keys.front().v;
    p.keys = std::move(keys);
    return p;
}

Path square(double size, bool closed = true) {
    Path p;
    p.closed = closed;
    p.v = {{0, 0}, {size, 0}, {size, size}, {0, size}};
    return p;
}

// The index check comes first because std::get throws when the alternative differs. A failed
// ASSERT in a helper returns from the helper only, so the calling loop goes on with its next case.
// Numbers, points and colours allow rounding error, while text, integers and paths must match
// exactly.
void keyframesExpectNear(const Value& actual, const Value& expected) {
    ASSERT_EQ(actual.index(), expected.index());
    if (const auto* e = std::get_if<double>(&expected)) {
        EXPECT_NEAR(std::get<double>(actual), *e, 1e-9);
    } else if (const auto* p = std::get_if<Vec2>(&expected)) {
        EXPECT_NEAR(std::get<Vec2>(actual).x, p->x, 1e-9);
        EXPECT_NEAR(std::get<Vec2>(actual).y, p->y, 1e-9);
    } else if (const auto* c = std::get_if<Color>(&expected)) {
        const Color& a = std::get<Color>(actual);
        EXPECT_NEAR(a.r, c->r, 1e-9);
        EXPECT_NEAR(a.g, c->g, 1e-9);
        EXPECT_NEAR(a.b, c->b, 1e-9);
        EXPECT_NEAR(a.a, c->a, 1e-9);
    } else {
        EXPECT_EQ(actual, expected);
    }
}

// Before the first key and after the last one the value stays at that key's value. Between keys
// the progress is (t - start) / (end - start): for the default bezier at 1.5 s it is 0.5 / 2 =
// 0.25, hence 2.5, and for the points at 0.5 s it is also 0.25, hence {1, 5}.
TEST(Keyframes, ValueAtTable) {
    const Property linear = keyed({key(1, 0.0), key(3, 10.0)});
    const Property hold = keyed({key(1, 0.0, Interpolation::Hold), key(3, 10.0)});
    Property easyEase = keyed({key(0, 0.0, Interpolation::Bezier), key(1, 10.0)});
    // The two handles mirror each other around the middle of the curve, so half the time gives
    // exactly half the value, 5.0.
    easyEase.keys[0].easeOut = {0.42, 0};
    easyEase.keys[1].easeIn = {0.58, 1};
    const Property defaultBezier = keyed({key(1, 0.0, Interpolation::Bezier), key(3, 10.0)});
    const Property unknownOut = keyed({key(1, 0.0, static_cast<Interpolation>(7)), key(3, 10.0)});
    const Property points = keyed({key(0, Vec2{0, 10}), key(2, Vec2{4, -10})});
    const Property colors = keyed({key(0, Color{0, 0, 0, 0}), key(1, Color{1, 0.5, 0.25, 1})});
    const Property texts = keyed({key(0, std::string("a")), key(1, std::string("b"))});
    const Property menus = keyed({key(0, std::int64_t{1}), key(1, std::int64_t{5})});
    // A number and a point cannot be blended, so the earlier key holds, as it does for text and
    // menu indexes.
    const Property mixed = keyed({key(0, 1.0), key(1, Vec2{3, 3})});
    const Property paths = keyed({key(0, square(10)), key(1, square(20))});
    const Property unequalPaths = keyed({key(0, square(10)), key(1, square(20, false))});
    Property staticValue;
    staticValue.value = Vec2{7, 8};

    // Equal shapes blend corner by corner, so sizes 10 and 20 meet at 15 halfway. The unequal pair
    // differs in its closed flag alone, and that is enough to stop blending.
    Path halfway = square(15);

    // The table keeps references to the properties, so they must be named locals that outlive the
    // loop. A temporary built inside a row would be gone before its case ran.
    struct Case {
        const char* label;
        const Property& property;
        double seconds;
        Value expected;
    } cases[] = {
        {"no keys gives the static value", staticValue, 5, Vec2{7, 8}},
        {"linear before the first key", linear, 0.5, 0.0},
        {"linear at the first key", linear, 1, 0.0},
        {"linear between keys", linear, 2, 5.0},
        {"linear at the last key", linear, 3, 10.0},
        {"linear after the last key", linear, 4, 10.0},
        {"unknown interpolation is linear", unknownOut, 2, 5.0},
        {"hold just before the next key", hold, 2.9, 0.0},
        {"hold at the next key", hold, 3, 10.0},
        {"default bezier handles are linear", defaultBezier, 1.5, 2.5},
        {"ease in-out at the middle", easyEase, 0.5, 5.0},
        {"point between keys", points, 0.5, Vec2{1, 5}},
        {"colour blends alpha too", colors, 0.5, Color{0.5, 0.25, 0.125, 0.5}},
        {"text holds the earlier key", texts, 0.9, std::string("a")},
        {"menu index holds the earlier key", menus, 0.5, std::int64_t{1}},
        {"mixed alternatives hold the earlier key", mixed, 0.5, 1.0},
        {"paths of equal shape blend", paths, 0.5, halfway},
        {"paths of unequal shape keep the first", unequalPaths, 0.99, square(10)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        keyframesExpectNear(c.property.valueAt(keyframesSec(c.seconds)), c.expected);
    }

    // The eased curve stays below the straight line in its first half.
    EXPECT_LT(std::get<double>(easyEase.valueAt(keyframesSec(0.25))), 2.5);
}

// Velocity is change per second over the segment: 10 over 2 s gives 5, and {4, -2} over 2 s gives
// {2, -1}. The two ends differ: the first key reports zero, while the last key still reports the
// segment that ends there.
TEST(Keyframes, VelocityAtKeyBoundaries) {
    const Property linear = keyed({key(1, 0.0), key(3, 10.0)});
    const Property hold = keyed({key(1, 0.0, Interpolation::Hold), key(3, 10.0)});
    const Property points = keyed({key(0, Vec2{0, 0}), key(2, Vec2{4, -2})});
    const Property colors = keyed({key(0, Color{0, 0, 0, 0}), key(2, Color{2, 2, 2, 2})});
    const Property single = keyed({key(1, 5.0)});

    struct Case {
        const char* label;
        const Property& property;
        double seconds;
        Value expected;
    } cases[] = {
        {"between keys", linear, 2, 5.0},
        {"at the first key", linear, 1, 0.0},
        {"at the last key uses the segment ending there", linear, 3, 5.0},
        {"after the last key", linear, 3.5, 0.0},
        {"before the first key", linear, 0, 0.0},
        {"hold segment", hold, 2, 0.0},
        {"one key", single, 1, 0.0},
        {"point per component", points, 1, Vec2{2, -1}},
        {"colour per channel", colors, 1, Color{1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto v = c.property.velocityAt(keyframesSec(c.seconds));
        // The result is optional, and dereferencing an empty one is undefined, so the test has to
        // stop here if nothing came back.
        ASSERT_TRUE(v.has_value());
        keyframesExpectNear(*v, c.expected);
    }

    // Values that cannot be blended have no velocity at all, which is an empty result and not the
    // zero that a hold segment gives.
    EXPECT_FALSE(keyed({key(0, std::string("a")), key(1, std::string("b"))}).velocityAt(keyframesSec(0.5)));
    EXPECT_FALSE(keyed({key(0, 1.0), key(1, Vec2{3, 3})}).velocityAt(keyframesSec(0.5)));

    // A bezier segment's velocity follows the ease slope: zero where the
    // handle is flat.
    Property eased = keyed({key(0, 0.0, Interpolation::Bezier), key(1, 10.0)});
    eased.keys[0].easeOut = {0.5, 0};
    // The sample is taken one tick inside the segment because the first key itself reports zero
    // whatever its handle is. The slope there is close to zero but need not equal it, hence the
    // wide tolerance.
    EXPECT_NEAR(std::get<double>(*eased.velocityAt(Time{1})), 0.0, 1e-3);
}

TEST(Keyframes, KeyframeAtFindsExactTimeOnly) {
    const Property p = keyed({key(1, 0.0), key(3, 10.0)});
    ASSERT_NE(p.keyframeAt(keyframesSec(3)), nullptr);
    EXPECT_EQ(p.keyframeAt(keyframesSec(3))->v, Value{10.0});
    // A single tick of difference is already a miss; there is no nearest-key search.
    EXPECT_EQ(p.keyframeAt(keyframesSec(3) + Time{1}), nullptr);
}

// With handle x at 1/3 and 2/3, x equals the curve parameter, so t = 0.5 can be worked out by
// hand: y = 0.375 * 1.5 + 0.375 * 1 + 0.125 = 1.0625. Values above 1 are kept because an ease may
// overshoot.
TEST(Easing, EaseAtAndSlope) {
    EXPECT_NEAR(easeAt({0.42, 0}, {0.58, 1}, 0.5), 0.5, 1e-9);
    for (double t : {0.1, 0.25, 0.4}) EXPECT_LT(easeAt({0.42, 0}, {0.58, 1}, t), t);
    // y values overshoot, x values are clamped.
    EXPECT_NEAR(easeAt({1.0 / 3.0, 1.5}, {2.0 / 3.0, 1}, 0.5), 1.0625, 1e-9);
    EXPECT_NEAR(easeAt({-2, 0}, {3, 1}, 0.3), easeAt({0, 0}, {1, 1}, 0.3), 1e-12);
    // t is clamped.
    EXPECT_NEAR(easeAt({0.42, 0}, {0.58, 1}, -1), 0.0, 1e-12);
    EXPECT_NEAR(easeAt({0.42, 0}, {0.58, 1}, 2), 1.0, 1e-12);

    EXPECT_NEAR(easeSlopeAt(kDefaultEaseOut, kDefaultEaseIn, 0.7), 1.0, 1e-9);
    // A handle straight above or below the start has no finite slope, so the result is limited to
    // a million with the sign of the handle. When the handle sits on the start point there is no
    // direction either, and the slope is 0.
    EXPECT_EQ(easeSlopeAt({0, 1}, {1, 1}, 0), 1'000'000.0);
    EXPECT_EQ(easeSlopeAt({0, -1}, {1, 1}, 0), -1'000'000.0);
    EXPECT_EQ(easeSlopeAt({0, 0}, {1, 1}, 0), 0.0);
}

// A limit that is not set does not restrict, so 7 passes while only the minimum exists. Points are
// limited per component, colours are left alone and NaN stays NaN.
TEST(Keyframes, ClampToRange) {
    Property p;
    p.min = 0.0;
    EXPECT_EQ(clampToRange(p, -3.0), Value{0.0});
    EXPECT_EQ(clampToRange(p, 7.0), Value{7.0});
    p.max = 4.0;
    EXPECT_EQ(clampToRange(p, Vec2{-1, 5}), (Value{Vec2{0, 4}}));
    EXPECT_EQ(clampToRange(p, Color{-1, 9, 9, 9}), (Value{Color{-1, 9, 9, 9}}));
    EXPECT_TRUE(std::isnan(std::get<double>(clampToRange(p, std::numeric_limits<double>::quiet_NaN()))));
    // The minimum now lies above the maximum. The result 4 shows that the maximum wins: 5 is
    // raised to 10 and then cut to 4.
    p.min = 10.0;
    EXPECT_EQ(clampToRange(p, 5.0), Value{4.0});
}

// Showing as animated depends on what is present, not on what is switched on: a disabled
// expression counts, and so does a keyed setting inside a disabled modifier. hasModifiers differs,
// since it needs an enabled one.
TEST(Keyframes, AnimatedAndModifierFlags) {
    Property p;
    EXPECT_FALSE(showsAsAnimated(p));
    p.expression = "time";
    p.expressionEnabled = false;
    EXPECT_TRUE(showsAsAnimated(p));

    Property q;
    Modifier m;
    m.enabled = false;
    Property setting;
    setting.keys.push_back(key(0, 1.0));
    m.settings.push_back(setting);
    q.modifiers.push_back(m);
    EXPECT_TRUE(showsAsAnimated(q));
    EXPECT_FALSE(q.hasModifiers());
    q.modifiers[0].enabled = true;
    EXPECT_TRUE(q.hasModifiers());
}

}  // namespace
}  // namespace oxle::core
