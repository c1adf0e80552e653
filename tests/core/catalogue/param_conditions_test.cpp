/*
 * Checks which parameters are shown, at two levels. A table sends condition strings straight to
 * paramConditionHolds, against one prepared instance and a choice of layers. A fixture then
 * registers a small effect and asks effectParamShown, which finds the condition by parameter id
 * and lets a visibility hook answer first. The registration and the hook live outside the test
 * objects, so the fixture registers once for the suite and clears the hook after each test.
 */
#include "core/catalogue/param_conditions.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_builders.h"
#include "core/model/project.h"
#include "support/project_builders.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

using testing::property;

// Supplies the parameters that the table's conditions name, with values of several types. Neither
// "never" nor "missing" is among them, and several rows rely on that, so adding a parameter with
// either name would change their meaning.
EffectInstance controls() {
    EffectInstance e;
    e.effect = "test.conditions";
    e.params = {
        property("p.one", 1.0),
        property("p.zero", 0.0),
        property("p.on", true),
        property("p.off", false),
        property("p.menu", std::int64_t{2}),
        property("p.text", std::string("hi")),
        property("p.empty", std::string()),
        property("p.point", Vec2{1, 1}),
        property("p.colour", Color{1, 1, 1, 1}),
        property("p.half", 0.5),
    };
    // An animated switch: off before 1 s, on from 1 s.
    Property animated = property("p.animated", false);
    // Keys take precedence over the plain value, which stays false here, so "p.animated" is true
    // at the table's 2 s.
    animated.keys = {Keyframe{Time{0}, false}, Keyframe{Time{kTicksPerSecond}, true}};
    e.params.push_back(animated);
    return e;
}

// NoLayer passes a null layer, while SolidNoProject passes a solid layer with a null project. Both
// leave "@picture" undecided, so its negation holds too, although it fails for a solid layer with
// a project.
enum class On { NoLayer, Solid, Text, SoundOnlyFootage, SoundStreams, PictureFootage, SolidNoProject };

// A condition is a list of clauses joined by '&' that must all hold. '!' negates a clause, and '='
// lists numbers split by '|', one of which must match. With p.menu at 2, "p.menu=0|2" matches, so
// "!p.menu=0|2" is false. A clause naming a parameter the instance lacks holds with or without
// '!', so negation is not a plain flip of the result.
struct Case {
    // The word "never" hides only when it is the whole string. Inside "!never" or "never&p.one" it
    // is read as the name of an absent parameter, and that clause holds.
    const char* condition;
    On on;
    // The expected result. Values that are not numbers still get one for '=': the text "hi"
    // matches 1, an empty text matches 0 and a point matches 0. That is why "p.point=0" holds
    // while "p.point" alone does not.
    bool shown;
};

// Every case is checked at 2 s, where "p.animated" is on.
const Case kCases[] = {
    {"", On::Solid, true},
    {"never", On::Solid, false},
    {"!never", On::Solid, true},  // a clause naming a parameter the instance lacks
    {"never&p.one", On::Solid, true},
    {"p.one", On::Solid, true},
    {"!p.one", On::Solid, false},
    {"p.zero", On::Solid, false},
    {"!p.zero", On::Solid, true},
    {"p.on", On::Solid, true},
    {"p.off", On::Solid, false},
    {"p.animated", On::Solid, true},
    {"p.menu=2", On::Solid, true},
    {"p.menu=0|1", On::Solid, false},
    {"p.menu=0|2", On::Solid, true},
    {"!p.menu=0|2", On::Solid, false},
    {"!p.menu=0|1", On::Solid, true},
    {"p.menu=", On::Solid, false},
    {"!p.menu=", On::Solid, true},
    {"p.menu=1||2", On::Solid, true},
    {"p.menu=|2|", On::Solid, true},
    {"p.half=0.5", On::Solid, true},
    {"p.one=1.0", On::Solid, true},
    // Items that are not numbers match nothing; the other items still count.
    {"p.menu=two", On::Solid, false},
    {"p.menu=2x", On::Solid, false},
    {"p.menu= 2", On::Solid, false},
    {"p.menu=+2", On::Solid, false},
    {"p.menu=abc|2", On::Solid, true},
    {"p.menu=1e999", On::Solid, false},
    {"p.menu=nan", On::Solid, false},
    {"!p.menu=zz", On::Solid, true},
    {"p.text", On::Solid, true},
    {"p.text=1", On::Solid, true},
    {"p.empty", On::Solid, false},
    {"p.empty=0", On::Solid, true},
    {"p.point", On::Solid, false},
    {"p.point=0", On::Solid, true},
    {"p.colour", On::Solid, false},
    {"missing", On::Solid, true},
    {"!missing", On::Solid, true},
    {"missing=3", On::Solid, true},
    {"p.on&p.menu=2", On::Solid, true},
    {"p.on&p.zero", On::Solid, false},
    {"p.zero&p.on", On::Solid, false},
    {"p.one&", On::Solid, true},  // an empty clause holds
    {"!", On::Solid, true},
    {"@picture", On::Solid, true},
    {"@picture", On::PictureFootage, true},
    {"@picture", On::SoundOnlyFootage, false},
    {"@picture", On::SoundStreams, false},
    {"!@picture", On::SoundStreams, true},
    {"!@picture", On::Solid, false},
    {"@picture", On::NoLayer, true},
    {"!@picture", On::NoLayer, true},
    {"!@picture", On::SolidNoProject, true},
    {"p.on&@picture", On::SoundOnlyFootage, false},
    {"@text", On::Text, true},
    {"!@text", On::Text, false},
    {"@text", On::Solid, false},
    {"!@text", On::Solid, true},
    {"@text", On::NoLayer, true},
    {"!@text", On::NoLayer, true},
    {"@Text", On::Solid, true},  // not a layer word: a parameter the instance lacks
};

TEST(ParamConditions, DecideShownOrHidden) {
    Project project;
    FootageData voice;
    voice.audio = true;
    voice.audioOnly = true;
    FootageData movie;
    movie.video = true;
    movie.audio = true;
    // The ids 5 and 6 are what the footage cases below use as layer source, so both places must
    // change together.
    project.items = {Item{ObjectId{5}, "voice.wav", ObjectId{}, voice},
                     Item{ObjectId{6}, "movie.mp4", ObjectId{}, movie}};

    const EffectInstance instance = controls();
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.condition) + " on layer " + std::to_string(static_cast<int>(c.on)));
        // A fresh layer for each row keeps the kind, source or streams of one case from reaching
        // the next.
        Layer layer;
        const Project* withProject = &project;
        switch (c.on) {
            case On::Solid:
            case On::NoLayer: layer.kind = LayerKind::Solid; break;
            case On::SolidNoProject:
                layer.kind = LayerKind::Solid;
                withProject = nullptr;
                break;
            case On::Text: layer.kind = LayerKind::Text; break;
            // The footage cases set only the source and leave the kind at the default of Layer.
            case On::SoundOnlyFootage: layer.source = ObjectId{5}; break;
            case On::PictureFootage: layer.source = ObjectId{6}; break;
            case On::SoundStreams:
                layer.kind = LayerKind::Comp;
                // With only its sound stream on, the layer shows no picture, so "@picture" fails
                // here without any footage being involved.
                layer.streams = StreamsSound;
                break;
        }
        // NoLayer shares the solid setup above, but the function receives null. Both "@text" and
        // "!@text" then hold.
        const Layer* onLayer = c.on == On::NoLayer ? nullptr : &layer;
        EXPECT_EQ(paramConditionHolds(c.condition, instance, Time{2 * kTicksPerSecond}, onLayer, withProject), c.shown);
    }
}

TEST(ParamConditions, FollowAnAnimatedControlOverTime) {
    const EffectInstance instance = controls();
    // Half a second lies between the keys at 0 s and 1 s, where the first key's false still
    // applies. At exactly 1 s the second key already counts.
    EXPECT_FALSE(paramConditionHolds("p.animated", instance, Time{kTicksPerSecond / 2}, nullptr, nullptr));
    EXPECT_TRUE(paramConditionHolds("!p.animated", instance, Time{kTicksPerSecond / 2}, nullptr, nullptr));
    EXPECT_TRUE(paramConditionHolds("p.animated", instance, Time{kTicksPerSecond}, nullptr, nullptr));
}

class ParamShown : public ::testing::Test {
protected:
    // Runs once for the suite, so its tests share one registration and TearDown has no need to
    // repeat or undo it.
    static void SetUpTestSuite() {
        EffectDesc e;
        e.id = "test.shown";
        e.name = "Shown";
        e.params.push_back(builders::check("test.shown.switch", "Switch", false));
        e.params.push_back(builders::num("test.shown.free", "Free", 0, 0, 1, 1));
        e.params.push_back(builders::num("test.shown.whenOn", "When On", 0, 0, 1, 1));
        // back() is the descriptor pushed just before, so each condition has to be set before the
        // next push_back.
        e.params.back().condition = "test.shown.switch";
        e.params.push_back(builders::num("test.shown.hidden", "Hidden", 0, 0, 1, 1));
        e.params.back().condition = "never";
        e.params.push_back(builders::num("test.shown.emptyCondition", "Empty", 0, 0, 1, 1));
        e.params.back().condition = "";
        registerEffects({e}, {});
    }
    // An empty function removes the hook. Without this, a hook set in one test would go on
    // answering in the next.
    void TearDown() override { setParamVisibilityHook({}); }

    // Only the switch is stored in the instance. The other parameters are known from the
    // registered descriptors alone, and their visibility is still decided.
    static EffectInstance instance(bool switchOn) {
        EffectInstance i;
        i.effect = "test.shown";
        i.params = {property("test.shown.switch", switchOn)};
        return i;
    }
};

TEST_F(ParamShown, UsesTheDescriptorsCondition) {
    const Time t{};
    EXPECT_TRUE(effectParamShown(instance(false), "test.shown.free", t, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(instance(false), "test.shown.emptyCondition", t, nullptr, nullptr));
    // An id that the effect does not describe has no condition to fail, so it counts as shown.
    EXPECT_TRUE(effectParamShown(instance(false), "test.shown.unknown", t, nullptr, nullptr));
    EXPECT_FALSE(effectParamShown(instance(false), "test.shown.whenOn", t, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(instance(true), "test.shown.whenOn", t, nullptr, nullptr));
    EXPECT_FALSE(effectParamShown(instance(true), "test.shown.hidden", t, nullptr, nullptr));
}

TEST_F(ParamShown, TheHookAnswersFirstAndNoAnswerLeavesTheRules) {
    // The hook's true or false is final, even against "never", and std::nullopt hands the decision
    // back to the descriptor's condition.
    setParamVisibilityHook([](const EffectInstance&, std::string_view id) -> std::optional<bool> {
        if (id == "test.shown.whenOn") return false;
        if (id == "test.shown.hidden") return true;
        return std::nullopt;
    });
    const Time t{};
    EXPECT_FALSE(effectParamShown(instance(true), "test.shown.whenOn", t, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(instance(true), "test.shown.hidden", t, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(instance(true), "test.shown.free", t, nullptr, nullptr));
    EXPECT_FALSE(effectParamShown(instance(false), "test.shown.whenOn", t, nullptr, nullptr));
    setParamVisibilityHook({});
    // With the hook gone the condition decides again: the switch is on, so the answer turns from
    // false to true.
    EXPECT_TRUE(effectParamShown(instance(true), "test.shown.whenOn", t, nullptr, nullptr));
}

TEST_F(ParamShown, RigPinSettingsFollowTheRigsRules) {
    EffectInstance rig;
    rig.effect = "oxle.rigging";
    // Type 0 with parent -1 is a pin without a parent, which hides "flip".
    rig.params = {property("rig.pin.0.type", std::int64_t{0}), property("rig.pin.0.parent", std::int64_t{-1})};
    EXPECT_FALSE(effectParamShown(rig, "rig.pin.0.rest", Time{}, nullptr, nullptr));
    EXPECT_FALSE(effectParamShown(rig, "rig.pin.0.flip", Time{}, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(rig, "rig.pin.0.position", Time{}, nullptr, nullptr));
    EXPECT_TRUE(effectParamShown(rig, "rig.pin.x.rest", Time{}, nullptr, nullptr));  // not a pin setting
}

}  // namespace
}  // namespace oxle::core
