// The ten built-in modifier types change their property's value, each as its
// settings say, once installed; a disabled one changes nothing.
#include "modifiers/builtin_modifiers.h"

#include "core/model/modifier_math.h"
#include "core/model/modifiers.h"
#include "modifiers/modifier_scene.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <string>
#include <variant>
#include <vector>

namespace oxle::modifiers {
namespace {

using core::ObjectId;
using core::Value;
using core::Vec2;
using testing::key;
using testing::ModifierScene;

// The seed the evaluation context carried the last time "modifiertest.seed" ran.
std::uint64_t gSeed = 0;

// Feeds the recorded report only. Numbers print with six decimals, and a value that is neither a
// double nor a Vec2 prints as "?".
std::string text(const Value& v) {
    if (const double* d = std::get_if<double>(&v)) return std::to_string(*d);
    if (const Vec2* p = std::get_if<Vec2>(&v)) return "(" + std::to_string(p->x) + ", " + std::to_string(p->y) + ")";
    return "?";
}

// The type of the expected value picks the branch, so it must hold a Vec2 or a double; for
// anything else std::get throws.
void expectNear(const Value& actual, const Value& expected, double tolerance) {
    if (const Vec2* e = std::get_if<Vec2>(&expected)) {
        const Vec2* a = std::get_if<Vec2>(&actual);
        // A fatal assertion leaves only this helper, so after a type mismatch the caller still
        // goes on to its next time.
        ASSERT_TRUE(a);
        EXPECT_NEAR(a->x, e->x, tolerance);
        EXPECT_NEAR(a->y, e->y, tolerance);
    } else {
        const double* a = std::get_if<double>(&actual);
        ASSERT_TRUE(a);
        EXPECT_NEAR(*a, std::get<double>(expected), tolerance);
    }
}

TEST(BuiltinModifiers, EachTypeChangesItsPropertyAsItsSettingsSay) {
    // A probe that hands the value through untouched and notes the seed. The shake case needs that
    // seed to work out the noise it expects.
    core::setExternalModifier("modifiertest.seed",
                              [](const core::Modifier&, const core::Property&, Value v, const core::ModifierTime& c) {
                                  gSeed = c.seed;
                                  return v;
                              });
    struct Case {
        const char* type;
        const char* match;
        // Sets the modifier (index 0 on the property) up; may add layers.
        std::function<void(ModifierScene&, ObjectId layer)> setUp;
        // Chosen to fall on both sides of a modifier's limits where it has some, such as before,
        // on and after the one frame.
        double times[3];
        // The value with the modifier at each time.
        std::function<Value(double t, const Value& without)> expected;
    };
    const Case cases[] = {
        {"shake",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             s.set(l, "transform.rotation", 0, "shake.amplitude", 30.0);
             // The probe goes in behind the shake at index 0, so switching index 0 off and on
             // leaves it running. The expected value is computed after the reading with the shake
             // on, when gSeed is already filled.
             core::resolve(s.doc.project, s.ref(l, "transform.rotation"))
                 ->modifiers.push_back(core::Modifier{"modifiertest.seed", true, {}});
         },
         {0.5, 1.25, 3.1},
         [](double t, const Value& v) { return Value{std::get<double>(v) + 30 * core::shakeNoise(gSeed, 2 * t)}; }},
        {"bounce",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             // The value has to be moving when the keys end, as the swing starts from that speed.
             // At 0.5 s, between the keys, nothing is added.
             s.keys(s.ref(l, "transform.rotation"), {key(0, 0.0), key(1, 90.0)});
         },
         {0.5, 1.125, 1.375},
         [](double t, const Value& v) {
             // 90 degrees a second stop at 1 s and swing on at 2 Hz, damped by e^(-4 s).
             const double since = std::max(t - 1, 0.0);
             // Dividing by 4 pi makes the swing start at 90 degrees a second, the speed of the
             // keys. At 1.125 s the sine is 1 and about 4.34 is added; at 1.375 s it is -1 and
             // about 1.60 is taken away.
             return Value{std::get<double>(v) +
                          90 * std::sin(4 * std::numbers::pi * since) / (4 * std::numbers::pi) * std::exp(-4 * since)};
         }},
        {"motion",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             s.set(l, "transform.rotation", 0, "motion.startValue", 10.0);
             s.set(l, "transform.rotation", 0, "motion.scaleValue", 100.0);
         },
         {0, 1, 3},
         // Linear over 60 frames from frame 0: 10 at the start, 110 from 2 s.
         [](double t, const Value& v) { return Value{std::get<double>(v) + 10 + 100 * std::min(t / 2, 1.0)}; }},
        {"oneFrame",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             // Frames count from 1 here: at 30 frames a second, 1.0 s is 30 frames in and so frame
             // 31. 0.99 s falls in the frame before and 1.04 s in the one after, and both must
             // stay unchanged.
             s.set(l, "transform.rotation", 0, "oneFrame.1.frame", 31.0);
             s.set(l, "transform.rotation", 0, "oneFrame.1.value", 25.0);
         },
         {0.99, 1.0, 1.04},
         [](double t, const Value& v) { return Value{std::get<double>(v) + (t == 1.0 ? 25 : 0)}; }},
        {"linear",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) { s.set(l, "transform.rotation", 0, "linear.rate", 12.0); },
         {0.5, 2, 7.25},
         [](double t, const Value& v) { return Value{std::get<double>(v) + 12 * t}; }},
        {"animCurves",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             // Start is an offset and scale spans the whole curve, so the times add 30, 55 and 80.
             s.set(l, "transform.rotation", 0, "animCurves.start", 5.0);
             s.set(l, "transform.rotation", 0, "animCurves.scale", 100.0);
         },
         {2.5, 5, 7.5},
         // The default handles make a straight line over the layer's 10 s.
         [](double t, const Value& v) { return Value{std::get<double>(v) + 5 + 10 * t}; }},
        {"audioReactivity",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             // Stands in for real audio with a level that rises by a quarter a second. The times
             // give 0.25, 0.5 and 1.5; the last is held at 1, so the modifier adds 10, 20 and 40.
             core::setAudioLevelProvider([](const core::Project&, ObjectId, ObjectId, std::int32_t, double seconds,
                                            double, double) { return seconds / 4; });
             s.set(l, "transform.rotation", 0, "audio.max", 40.0);
         },
         {1, 2, 6},
         [](double t, const Value& v) { return Value{std::get<double>(v) + 40 * std::min(t / 4, 1.0)}; }},
        {"proximity",
         "transform.rotation",
         [](ModifierScene& s, ObjectId l) {
             const ObjectId target = s.solid("Target");
             s.set(l, "transform.rotation", 0, "proximity.target", static_cast<std::int64_t>(target.value));
             s.set(l, "transform.rotation", 0, "proximity.amount", 30.0);
             // 100, 360 and 600 px from the target at 0, 1 and 2 s; the radius
             // is 480 px (a quarter of the width) with a soft half.
             s.keys(s.ref(l, "transform.position"),
                    {key(0, Vec2{1060, 540}), key(1, Vec2{1320, 540}), key(2, Vec2{1560, 540})});
         },
         {0, 1, 2},
         [](double t, const Value& v) {
             // Within 240 px the full amount applies. 360 px is halfway through the soft part from
             // 240 to 480 px, which leaves 15, and 600 px is outside.
             return Value{std::get<double>(v) + (t == 0 ? 30 : t == 1 ? 15 : 0)};
         }},
        {"track",
         "transform.position",
         [](ModifierScene& s, ObjectId l) {
             const ObjectId tracked = s.trackedFootage();
             s.set(l, "transform.position", 0, "track.layer", static_cast<std::int64_t>(tracked.value));
         },
         {0, 1, 2.5},
         [](double t, const Value& v) {
             // The track moves (2, 1) px a frame, which is (60, 30) a second, and is added to the
             // layer's own position: at 2.5 s that is (150, 75).
             const Vec2 p = std::get<Vec2>(v);
             return Value{Vec2{p.x + 60 * t, p.y + 30 * t}};
         }},
        {"polyline",
         "transform.position",
         [](ModifierScene& s, ObjectId l) {
             core::Path line;
             line.v = {core::PathVertex{200, 100}, core::PathVertex{1200, 100}};
             const ObjectId path = s.doc.addPathLayer(s.comp, "Line", line, 0);
             s.set(l, "transform.position", 0, "polyline.layer", static_cast<std::int64_t>(path.value));
             // Progress is a percentage and is itself keyframed through its setting reference. The
             // line is 1000 px long, so 100 % over 10 s makes 100 px a second.
             s.keys(s.settingRef(l, "transform.position", 0, "polyline.progress"), {key(0, 0.0), key(10, 100.0)});
         },
         {0, 2.5, 7.5},
         [](double t, const Value&) {
             // The position on the path replaces the layer's own, so the value without the
             // modifier plays no part.
             return Value{Vec2{200 + 100 * t, 100}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        ModifierScene scene;
        const ObjectId layer = scene.solid();
        // Has to come before setUp, which writes its settings to the modifier at index 0.
        scene.modify(layer, c.match, c.type);
        c.setUp(scene, layer);
        std::string record;
        bool changed = false;
        for (const double t : c.times) {
            // Both readings come from the same scene at the same time, with only the switch
            // between them, so any difference is the modifier's doing.
            scene.enable(layer, c.match, 0, false);
            const Value without = scene.at(layer, c.match, t);
            scene.enable(layer, c.match, 0, true);
            const Value with = scene.at(layer, c.match, t);
            expectNear(with, c.expected(t, without), 1e-6);
            // One difference is enough, since several cases rightly add nothing at some of their
            // times. Without this check, a case whose expected values all equal the unmodified
            // ones would pass with no effect at all.
            changed = changed || with != without;
            record += "t=" + std::to_string(t) + " without " + text(without) + " with " + text(with) + "; ";
        }
        EXPECT_TRUE(changed);
        // Puts the readings in the test report under the type's name.
        RecordProperty(c.type, record);
    }
    // The provider is set outside any scene and would outlast this test, so the made-up level is
    // cleared here.
    core::setAudioLevelProvider({});
}

TEST(BuiltinModifiers, ADisabledModifierChangesNothing) {
    ModifierScene scene;
    const ObjectId layer = scene.solid();
    scene.modify(layer, "transform.rotation", "linear");
    scene.set(layer, "transform.rotation", 0, "linear.rate", 10.0);
    // The scene's constructor has already installed the evaluators. If a second call made them run
    // twice, the next line would read 40, not 20.
    install();  // a second time changes nothing
    EXPECT_DOUBLE_EQ(scene.number(layer, "transform.rotation", 2), 20);
    scene.enable(layer, "transform.rotation", 0, false);
    EXPECT_DOUBLE_EQ(scene.number(layer, "transform.rotation", 2), 0);
}

}  // namespace
}  // namespace oxle::modifiers
