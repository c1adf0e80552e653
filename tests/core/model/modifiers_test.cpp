/*
 * Tests the modifier catalogue, the chain that runs a property's modifiers over a value, and the
 * maths behind the built-in ones. Evaluators are registered under text keys and modifiers find
 * theirs by type, so the chain is driven here by two small ones, an adder and a doubler. Catalogue
 * and evaluators are shared by the whole program and registrations persist, which is why tests use
 * distinct type names and expect that other entries may exist. One test changes both registries
 * while other threads read them. The maths tests call the functions directly with numbers that can
 * be worked out by hand.
 */
#include "core/model/modifiers.h"

#include "core/model/modifier_math.h"
#include "core/model/modifier_settings.h"
#include "core/eval/modifier_defaults.h"
#include "support/project_builders.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

namespace oxle::core {
namespace {

using testing::property;

// This makes a bare modifier without settings, unlike makeModifier, so an evaluator that reads a
// setting needs it added first.
Modifier modifier(const char* type, bool enabled = true) {
    Modifier m;
    m.type = type;
    m.enabled = enabled;
    return m;
}

// Test evaluators: "c5test.add" adds its "amount" setting; "c5test.double" doubles.
void installTestEvaluators() {
    // A function-local static is initialised once, even when several threads arrive together.
    // Several tests can call this in any order and the evaluators are still registered a single
    // time.
    static const bool installed = [] {
        setExternalModifier("c5test.add", [](const Modifier& m, const Property&, Value v, const ModifierTime&) {
            // The setting pointer is used without a check and std::get throws on another type, so
            // modifiers of this type must carry a numeric "amount"; adder supplies it.
            const double amount = std::get<double>(m.setting("amount")->value);
            // The value arrives as a copy, is changed in place and returned. A value that is
            // neither number nor point passes through unchanged, which the colour case below
            // relies on.
            if (auto* x = std::get_if<double>(&v)) *x += amount;
            if (auto* p = std::get_if<Vec2>(&v)) *p = {p->x + amount, p->y + amount};
            return v;
        });
        // Only plain numbers are doubled; points are returned as they came.
        setExternalModifier("c5test.double", [](const Modifier&, const Property&, Value v, const ModifierTime&) {
            if (auto* x = std::get_if<double>(&v)) *x *= 2;
            return v;
        });
        return true;
    }();
    (void)installed;
}

Modifier adder(double amount, bool enabled = true) {
    Modifier m = modifier("c5test.add", enabled);
    m.settings.push_back(property("amount", amount));
    return m;
}

TEST(ModifierCatalogue, BuiltInTypesInOrder) {
    const auto all = builtinModifiers();
    const std::vector<std::string> expected{"shake",      "bounce",          "motion",    "oneFrame", "linear",
                                            "animCurves", "audioReactivity", "proximity", "track",    "polyline"};
    // The catalogue may be longer than this list, because tests in the same program register more
    // types. Only its first ten places are fixed.
    ASSERT_GE(all.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(all[i]->type, expected[i]);
    EXPECT_EQ(findModifier("track")->name, "Tracker");
    EXPECT_EQ(findModifier("animCurves")->name, "Anim Curves");
    EXPECT_EQ(findModifier("Shake"), nullptr);

    const ModifierDesc* shake = findModifier("shake");
    // The size is asserted before the fourth setting is indexed, since reading past the end would
    // be undefined.
    ASSERT_EQ(shake->settings.size(), 4u);
    const Property& hold = shake->settings[3];
    EXPECT_EQ(hold.match, "shake.holdFrames");
    EXPECT_EQ(hold.name, "Hold Frames");
    EXPECT_EQ(hold.value, Value{2.0});
    EXPECT_EQ(hold.min, 1.0);
    EXPECT_EQ(hold.max, 100.0);
    EXPECT_TRUE(hold.expressionEnabled);
    EXPECT_EQ(findModifier("proximity")->settings[1].value, Value{std::int64_t{0}});
    EXPECT_EQ(findModifier("oneFrame")->settings[0].match, "oneFrame.1.frame");
    EXPECT_EQ(motionCurveNames().at(5), "Ease In Elastic");
}

// One call carries both conflicts: a type that clashes with a built-in, and two new descriptions
// with the same type. In both cases the earlier one stays and the later is ignored without an
// error.
TEST(ModifierCatalogue, RegistrationKeepsTheFirstOfEachType) {
    ModifierDesc fakeShake;
    fakeShake.type = "shake";
    fakeShake.name = "Not Shake";
    ModifierDesc first;
    first.type = "oxp.c5test.first";
    first.name = "First";
    first.fits = 2;
    ModifierDesc second = first;
    second.name = "Second";
    registerModifiers({fakeShake, first, second});
    EXPECT_EQ(findModifier("shake")->name, "Shake");
    EXPECT_EQ(findModifier("oxp.c5test.first")->name, "First");

    const auto all = builtinModifiers();
    // Finding the right name is not enough, as a duplicate could sit further down the list, so the
    // entries are counted.
    EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const ModifierDesc* d) { return d->type == "shake"; }), 1);
}

TEST(ModifierCatalogue, Fits) {
    ModifierDesc points;
    points.type = "oxp.c5test.points";
    // A value of 2 limits the type to points. The second description leaves the field at its
    // default and accepts numbers and points alike.
    points.fits = 2;
    ModifierDesc any;
    any.type = "oxp.c5test.any";
    registerModifiers({points, any});

    const Property position = property("transform.position", Vec2{});
    const Property opacity = property("transform.opacity", 100.0);
    const Property scale = property("transform.scale", Vec2{100, 100});
    EXPECT_TRUE(modifierFits("oxp.c5test.points", position));
    EXPECT_FALSE(modifierFits("oxp.c5test.points", opacity));
    EXPECT_TRUE(modifierFits("oxp.c5test.any", position));
    EXPECT_TRUE(modifierFits("oxp.c5test.any", opacity));
    // Tracking suits position-like points and scale, but the polyline type refuses scale although
    // that is also a point. Neither accepts a plain number.
    EXPECT_TRUE(modifierFits("track", scale));
    EXPECT_FALSE(modifierFits("polyline", scale));
    EXPECT_FALSE(modifierFits("track", opacity));
    EXPECT_FALSE(modifierFits("polyline", opacity));
    EXPECT_TRUE(modifierFits("shake", opacity));
    // An unknown type is accepted on a number, so a positive answer does not prove that the type
    // exists.
    EXPECT_TRUE(modifierFits("unknown", opacity));
    for (const Value& v : {Value{Color{}}, Value{true}, Value{std::int64_t{1}}, Value{std::string("a")}, Value{Path{}}})
        EXPECT_FALSE(modifierFits("shake", property("x", v)));
}

// The arguments after the composition are the layer that carries the tracker, the layer that would
// follow it, and the property. Layer 2 has the effect and layer 3 does not, so swapping them must
// fail, and a layer cannot follow itself.
TEST(ModifierCatalogue, TrackerFits) {
    Project project;
    CompData comp;
    Layer tracker;
    tracker.id = ObjectId{2};
    EffectInstance track;
    track.effect = "oxle.tracker";
    track.params.push_back(property("tracker.mode", std::int64_t{0}));
    tracker.effects.push_back(track);
    Layer target;
    target.id = ObjectId{3};
    comp.layers = {tracker, target};
    project.items.push_back({ObjectId{1}, "comp", {}, comp});
    const ObjectId c{1};

    EXPECT_FALSE(trackerFits(project, c, ObjectId{2}, ObjectId{2}, "transform.position"));
    EXPECT_TRUE(trackerFits(project, c, ObjectId{2}, ObjectId{3}, "transform.position"));
    EXPECT_FALSE(trackerFits(project, c, ObjectId{2}, ObjectId{3}, "transform.rotation"));
    EXPECT_FALSE(trackerFits(project, c, ObjectId{3}, ObjectId{2}, "transform.position"));
    // The project holds its own copy of the composition, so the mode has to be changed there and
    // not on the local tracker. Mode 0 accepted position but not rotation; mode 1 accepts scale.
    std::get<CompData>(project.items[0].data).layers[0].effects[0].params[0].value = std::int64_t{1};
    EXPECT_TRUE(trackerFits(project, c, ObjectId{2}, ObjectId{3}, "transform.scale"));
    EXPECT_EQ(trackerOf(std::get<CompData>(project.items[0].data).layers[0])->effect, "oxle.tracker");
}

TEST(ApplyModifiers, RunsEnabledModifiersInOrderThenClamps) {
    installTestEvaluators();
    ModifierTime context;
    Property p = property("transform.opacity", 50.0);
    p.max = 100.0;
    // Order matters: 20 + 10 = 30, doubled is 60, whereas doubling first would give 50. The
    // disabled adder would push the result far over the limit if it ran. From 45 the chain reaches
    // 110 and the maximum cuts it to 100.
    p.modifiers = {adder(10), modifier("c5test.double"), adder(1000, false)};
    EXPECT_EQ(applyModifiers(p, 20.0, context), Value{60.0});
    EXPECT_EQ(applyModifiers(p, 45.0, context), Value{100.0});

    // Built-in types have no evaluator here, so only clamping acts.
    Property shaken = property("transform.opacity", 50.0);
    shaken.min = 0.0;
    shaken.modifiers = {modifier("shake")};
    EXPECT_EQ(applyModifiers(shaken, -5.0, context), Value{0.0});

    Property point = property("transform.position", Vec2{});
    point.modifiers = {adder(1)};
    EXPECT_EQ(applyModifiers(point, Vec2{1, 2}, context), (Value{Vec2{2, 3}}));

    Property color = property("color", Color{});
    // The maximum of 0.5 has no effect on a colour, and the adder ignores it too, so the value
    // comes back unchanged.
    color.max = 0.5;
    color.modifiers = {adder(1)};
    EXPECT_EQ(applyModifiers(color, Color{1, 1, 1, 1}, context), (Value{Color{1, 1, 1, 1}}));
}

// A registered key serves each type that starts with it. "c5qqbc" matches both "c5qq" and "c5qqb",
// and the result 1 shows that the first in key order wins, not the longest.
TEST(ApplyModifiers, KeysMatchByPrefixInKeyOrder) {
    setExternalModifier("c5qq",
                        [](const Modifier&, const Property&, Value, const ModifierTime&) { return Value{1.0}; });
    setExternalModifier("c5qqb",
                        [](const Modifier&, const Property&, Value, const ModifierTime&) { return Value{2.0}; });
    setExternalModifier("c5qqz", ModifierFn{});
    Property p = property("x", 0.0);
    ModifierTime context;
    p.modifiers = {modifier("c5qqbc")};
    EXPECT_EQ(applyModifiers(p, 0.0, context), Value{1.0});
    // This type is shorter than the keys, so none of them is a prefix of it and the value is
    // passed on as it was.
    p.modifiers = {modifier("c5q")};
    EXPECT_EQ(applyModifiers(p, 7.0, context), Value{7.0});

    // A replaced evaluator serves from then on.
    setExternalModifier("c5qq",
                        [](const Modifier&, const Property&, Value, const ModifierTime&) { return Value{3.0}; });
    // The type also starts with "c5qqz", which was registered with an empty function, but "c5qq"
    // sorts earlier and is used. The result 3 shows its new evaluator in place of the old one.
    p.modifiers = {modifier("c5qqzz")};
    EXPECT_EQ(applyModifiers(p, 0.0, context), Value{3.0});
}

TEST(ApplyModifiers, RegistrationWhileOtherThreadsEvaluate) {
    // The evaluators must be in place before the readers start, or their first results would count
    // as wrong.
    installTestEvaluators();
    Property p = property("x", 0.0);
    p.modifiers = {adder(1)};
    std::atomic<bool> stop{false};
    // Readers only count mismatches, and the main thread checks the total once they have finished.
    // The counter is atomic because both add to it.
    std::atomic<int> wrong{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r) {
        readers.emplace_back([&] {
            // Each reader has its own context, while the property is shared and only read, so the
            // registries are the only data that change under the readers.
            ModifierTime context;
            while (!stop) {
                if (applyModifiers(p, 1.0, context) != Value{2.0}) ++wrong;
                if (!findModifier("shake") || !modifierFits("shake", p)) ++wrong;
            }
        });
    }
    // Each round adds one entry to both registries, so they grow 200 times while lookups are
    // running.
    for (int i = 0; i < 200; ++i) {
        ModifierDesc desc;
        desc.type = "oxp.c5race." + std::to_string(i);
        registerModifiers({desc});
        setExternalModifier("c5race." + std::to_string(i), ModifierFn{});
    }
    // The flag must be set before joining, because the readers loop until they see it and join
    // would wait for ever.
    stop = true;
    for (std::thread& t : readers) t.join();
    EXPECT_EQ(wrong, 0);
    // The last type registered must be found afterwards, so no addition was lost during the race.
    EXPECT_NE(findModifier("oxp.c5race.199"), nullptr);
}

// Position and its z value are separate properties, so modifiers set on the point have to be
// rewritten as number modifiers for z. An empty result means that nothing applies to z, either
// because the point has no modifiers or because none of them has a z part.
TEST(ZModifiers, DerivesTheZCompanionsModifiers) {
    const Property positionZ = property("transform.positionZ", 0.0);
    Property position = property("transform.position", Vec2{});
    EXPECT_FALSE(zModifiers(position, positionZ, {1, 1}));

    Modifier shake = makeModifier("shake", position);
    ASSERT_EQ(std::get<double>(shake.setting("shake.amplitude")->value), 0.02);
    Modifier linear = makeModifier("linear", position);
    linear.setting("linear.rate.z")->value = 7.0;
    Modifier linearNoZ = makeModifier("linear", position);
    std::erase_if(linearNoZ.settings, [](const Property& s) { return s.match == "linear.rate.z"; });
    // The rate of this modifier has a key holding a point, which would be the wrong kind of value
    // on z. The checks at the end expect it to be dropped, leaving a plain zero rate without keys.
    linearNoZ.setting("linear.rate")->keys.push_back({Time{}, Vec2{1, 1}});
    // Six go in and three come out: the shake and the two linear ones. Track, polyline and the
    // disabled doubler are left out, and the rest keep their order.
    position.modifiers = {shake,     makeModifier("track", position), makeModifier("polyline", position), linear,
                          linearNoZ, modifier("c5test.double", false)};

    const auto z = zModifiers(position, positionZ, {1920, -1080});
    ASSERT_TRUE(z);
    EXPECT_EQ(z->match, "transform.positionZ");
    ASSERT_EQ(z->modifiers.size(), 3u);
    EXPECT_EQ(z->modifiers[0].type, "shake");
    // The amplitude on a point is a fraction, scaled here to units: 0.02 * 1920 = 38.4. Using the
    // second component would give -21.6.
    EXPECT_NEAR(std::get<double>(z->modifiers[0].setting("shake.amplitude")->value), 38.4, 1e-9);
    // The separate z rate of 7 takes over the plain name "linear.rate", and the ".z" setting is
    // gone, because the derived property has a single value.
    const Property* rate = z->modifiers[1].setting("linear.rate");
    ASSERT_NE(rate, nullptr);
    EXPECT_EQ(rate->value, Value{7.0});
    EXPECT_EQ(z->modifiers[1].setting("linear.rate.z"), nullptr);
    const Property* zeroRate = z->modifiers[2].setting("linear.rate");
    EXPECT_EQ(zeroRate->value, Value{0.0});
    EXPECT_TRUE(zeroRate->keys.empty());

    Property onlyTrack = property("transform.position", Vec2{});
    onlyTrack.modifiers = {makeModifier("track", onlyTrack)};
    EXPECT_FALSE(zModifiers(onlyTrack, positionZ, {1, 1}));
}

// The noise must stay within -1 and 1 and give the same result for the same seed and position, so
// that a frame looks alike each time it is drawn. Values just below and at 3 must agree, which
// rules out a jump at whole numbers.
TEST(ModifierMath, ShakeNoise) {
    const std::uint64_t seed = 1234;
    for (double x = -3; x <= 3; x += 0.37) {
        const double v = shakeNoise(seed, x);
        EXPECT_GE(v, -1.0);
        EXPECT_LE(v, 1.0);
        EXPECT_EQ(v, shakeNoise(seed, x));
    }
    EXPECT_NEAR(shakeNoise(seed, 3 - 1e-9), shakeNoise(seed, 3), 1e-6);
    EXPECT_NE(shakeNoise(seed, 0.5), shakeNoise(seed + 1, 0.5));
    // Out-of-range input stays defined.
    EXPECT_TRUE(std::isfinite(shakeNoise(seed, 1e300)));
    // NaN is passed on as NaN. The call after it has no expected value and only requires that an
    // infinite input returns.
    EXPECT_TRUE(std::isnan(shakeNoise(seed, std::nan(""))));
    (void)shakeNoise(seed, -std::numeric_limits<double>::infinity());
}

// The share runs from 0 at the start to 1 after the duration: at 20 it is (20 - 10) / 20 = 0.5,
// and by 40 it has stopped at 1.
TEST(ModifierMath, MotionShare) {
    MotionParams m;
    m.start = 10;
    m.duration = 20;
    m.end = 50;
    EXPECT_EQ(motionShare(m, 5), 0.0);
    EXPECT_EQ(motionShare(m, 40), 1.0);
    EXPECT_EQ(motionShare(m, 20), 0.5);
    m.curve = 3;
    m.damping = 0;
    // Without damping this curve does not stop at 1 but continues in a straight line: (40 - 10) /
    // 20 = 1.5.
    EXPECT_EQ(motionShare(m, 40), 1.5);
    m.damping = 6;
    EXPECT_NEAR(motionShare(m, 10), 0.0, 1e-12);
    EXPECT_NEAR(motionShare(m, 30), 1.0, 1e-12);
    m.curve = 4;
    // This curve counts back from the end at 50 instead of forward from the start. At 30 there are
    // 20 left, so the share is exp(-6), about 0.0025, and it stays at 1 once the end has passed.
    EXPECT_NEAR(motionShare(m, 30), std::exp(-6.0 * 20 / 20), 1e-12);
    EXPECT_EQ(motionShare(m, 60), 1.0);
}

TEST(ModifierMath, ProximityAndFrames) {
    // With a range of 1 and a third argument of 0.5, the influence is full at distance 0.5, half
    // at 0.75 and gone at 1. A range of zero gives no influence, even at distance zero.
    EXPECT_EQ(proximityInfluence(0.5, 1, 0.5), 1.0);
    EXPECT_NEAR(proximityInfluence(0.75, 1, 0.5), 0.5, 1e-12);
    EXPECT_EQ(proximityInfluence(1, 1, 0.3), 0.0);
    EXPECT_EQ(proximityInfluence(0, 0, 0.3), 0.0);
    EXPECT_EQ(proximityPush(2, 1, 0), 0.0);
    EXPECT_NEAR(proximityPush(0.25, 1, 0), 0.75, 1e-12);
    // With the last argument at 0 the push is 1 - 0.25 = 0.75 at a quarter of the range and
    // nothing beyond it. At 1 there is still a push of 0.25 at the edge itself.
    EXPECT_NEAR(proximityPush(1, 1, 1), 0.25, 1e-12);
    // Frames are entered from 1 and returned from 0. Counted from the end, entry 1 of 10 frames is
    // frame 9. Entries below 1 become frame 0, including the smallest integer, where subtracting
    // one would overflow.
    EXPECT_EQ(one_frame::targetFrame(1, false, 10), 0);
    EXPECT_EQ(one_frame::targetFrame(0, false, 10), 0);
    EXPECT_EQ(one_frame::targetFrame(1, true, 10), 9);
    EXPECT_EQ(one_frame::targetFrame(std::numeric_limits<std::int64_t>::min(), false, 10), 0);
}

TEST(ModifierMath, SamplePath) {
    Path square;
    square.closed = true;
    square.v = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    // Positions are percentages of the path length. The square's outline is 400 long, so 25 lies
    // 100 along, at the corner {100, 0}. On a closed path 125 wraps to the same place, and -25
    // wraps to 75, the corner {0, 100}.
    const PathSample a = samplePath(square, 125);
    const PathSample b = samplePath(square, 25);
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(b.x, 100, 1e-9);
    EXPECT_NEAR(b.y, 0, 1e-9);
    // This is 150 along, the middle of the second side. Sampling mid-side gives one clear
    // direction, and towards growing y it is 90 degrees.
    const PathSample down = samplePath(square, 37.5);
    EXPECT_NEAR(down.angle, 90, 1e-9);
    const PathSample back = samplePath(square, -25);
    EXPECT_NEAR(back.x, 0, 1e-9);
    EXPECT_NEAR(back.y, 100, 1e-9);

    Path open = square;
    open.closed = false;
    // An open path does not wrap, so a position before the start stays at the first point.
    const PathSample before = samplePath(open, -10);
    EXPECT_EQ(before.x, 0.0);
    EXPECT_EQ(before.y, 0.0);
    EXPECT_EQ(samplePath(Path{}, 50).x, 0.0);
    Path dot;
    // Both points coincide, so the path has no length to divide by; the sample must still be the
    // point itself.
    dot.v = {{5, 6}, {5, 6}};
    EXPECT_EQ(samplePath(dot, 50).x, 5.0);
}

}  // namespace
}  // namespace oxle::core
