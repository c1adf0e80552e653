/*
 * Checks how a Document adds, removes, reorders and switches effects on layers, and how retiming
 * ties a layer's timing to its effect. Each test builds a project with documentWith, whose counter
 * starts at 100, so the first effect added gets id 100 and hand-made ids stay below it. The retime
 * tests rely on the span of source seconds that effectsVideo shows: a change of speed must move
 * the out point, and frozen frames are counted in the source at 24 fps. Calls that change nothing
 * or do not fit return false or an empty id and leave no undo step.
 */
#include "core/document/document.h"

#include "core/eval/layer_transform.h"
#include "core/model/retime.h"
#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace oxle::core {
namespace {

using testing::kSecond;
// The composition and the media items take ids apart from the small layer ids used in the tests.
constexpr ObjectId kEffectsComp{1};
constexpr ObjectId kVideo{10};
constexpr ObjectId kStill{11};
constexpr ObjectId kSound{12};

using testing::property;

// The in point keeps its default of 0, so the layer covers the first 10 s unless a test changes
// it.
Layer layerOf(std::uint64_t id, LayerKind kind, ObjectId source = {}) {
    Layer l;
    l.id = ObjectId{id};
    l.name = "Layer";
    l.kind = kind;
    l.source = source;
    l.out = Time{10 * kSecond};
    return l;
}

// Only the size is filled in, which is what the fitted defaults of new effects are measured
// against here.
Layer solid(std::uint64_t id, Vec2 size = {200, 100}) {
    Layer l = layerOf(id, LayerKind::Solid);
    l.contents = {property("solid.size", size)};
    return l;
}

// A layer showing source seconds 1 to 5 of a 10 s, 24 fps video from time 0.
Layer effectsVideo(std::uint64_t id) {
    Layer l = layerOf(id, LayerKind::Footage, kVideo);
    l.out = Time{4 * kSecond};
    l.sourceIn = Time{kSecond};
    l.sourceOut = Time{5 * kSecond};
    // Composition time t shows source time t - start. At 0 that is second 1, equal to sourceIn,
    // and at the out point 4 it is second 5, equal to sourceOut. The three values have to be
    // changed together.
    l.start = Time{-kSecond};
    return l;
}

// Makes an effect with just the settings passed in, without the defaults that addEffect fills in.
EffectInstance instance(std::uint64_t id, const char* effect, std::vector<Property> params = {}) {
    EffectInstance e;
    e.id = ObjectId{id};
    e.effect = effect;
    e.params = std::move(params);
    return e;
}

// Fills the project directly, so undoSteps is empty at the start of a test. The still has neither
// a duration nor the video flag, which is what makes it unfit for time effects.
Document documentWith(std::vector<Layer> layers) {
    Document doc;
    CompData comp;
    comp.duration = Time{20 * kSecond};
    comp.layers = std::move(layers);
    FootageData movie;
    movie.video = true;
    movie.rate = FrameRate{24, 1};
    movie.duration = Time{10 * kSecond};
    FootageData still;
    FootageData sound;
    sound.audio = true;
    sound.audioOnly = true;
    sound.duration = Time{10 * kSecond};
    doc.project.items = {Item{kEffectsComp, "Main", ObjectId{}, comp}, Item{kVideo, "Movie", ObjectId{}, movie},
                         Item{kStill, "Still", ObjectId{}, still}, Item{kSound, "Voice", ObjectId{}, sound}};
    // Above every id set by hand in these tests.
    doc.project.nextId = 100;
    return doc;
}

const Layer& get(const Document& doc, std::uint64_t id) { return *doc.project.layer(kEffectsComp, ObjectId{id}); }

// Both the layer and the effect have to exist, as the result is read through their pointers.
const Property& param(const Document& doc, std::uint64_t layer, std::uint64_t effect, const char* match) {
    return *get(doc, layer).effect(ObjectId{effect})->param(match);
}

// The two effects take ids 100 and 101. Undoing both empties the layer again but leaves the
// counter at 102, so an id held elsewhere cannot come to mean a different effect.
TEST(DocumentEffects, AddedEffectTakesTheNextIdAndLayerFittedDefaults) {
    Document doc = documentWith({solid(2), effectsVideo(3)});
    const ObjectId ripple = doc.addEffect(kEffectsComp, ObjectId{2}, "oxle.displaceRipple");
    EXPECT_EQ(ripple, ObjectId{100});
    EXPECT_EQ(doc.project.nextId, 101u);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Add Effect");

    // The centre of the 200 x 100 content box that starts at (-100, -50).
    EXPECT_EQ(param(doc, 2, 100, "ripple.center").value, Value(Vec2{0, 0}));
    // Displacement pinning: "Resize Layer" on most layers, "Pin All" on footage.
    EXPECT_EQ(param(doc, 2, 100, "displace.pinning").value, Value(std::int64_t{3}));
    const ObjectId onVideo = doc.addEffect(kEffectsComp, ObjectId{3}, "oxle.displaceRipple");
    EXPECT_EQ(param(doc, 3, onVideo.value, "displace.pinning").value, Value(std::int64_t{1}));

    ASSERT_TRUE(doc.undo());
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(get(doc, 2).effects.empty());
    EXPECT_EQ(doc.project.nextId, 102u);  // ids are never given back
}

// The target is a point in the composition, not in the layer, so the layer's position has to enter
// into it.
TEST(DocumentEffects, JointTargetStartsAboveTheLayersTopCentreInTheComposition) {
    Layer rect = layerOf(2, LayerKind::Rectangle);
    rect.contents = {property("shape.size", Vec2{200, 100})};
    rect.transform = {property("transform.position", Vec2{500, 400})};
    Document doc = documentWith({rect});
    const ObjectId spring = doc.addEffect(kEffectsComp, ObjectId{2}, "oxle.physicsSpring");
    ASSERT_NE(spring, ObjectId{});
    const Vec2* target = std::get_if<Vec2>(&param(doc, 2, spring.value, "joint.spring.target").value);
    ASSERT_NE(target, nullptr);
    // A 200 x 100 rectangle centred on its origin has its top centre at (0, -50). With the layer
    // moved to (500, 400) that point is (500, 350), and the target 150 above it is (500, 200).
    const Vec2 top = layerFlatPlace(doc.project, kEffectsComp, ObjectId{2}, Time{}).map(Vec2{0, -50});
    EXPECT_DOUBLE_EQ(target->x, top.x);
    EXPECT_DOUBLE_EQ(target->y, top.y - 150);
}

TEST(DocumentEffects, EffectsThatDoNotFitAreRefused) {
    // A retime effect that is switched off still counts: the table expects a second one to be
    // refused on layer 5.
    Layer disabledRetime = effectsVideo(5);
    disabledRetime.effects = {instance(50, "oxle.retime", {property("time.speed", 100.0)})};
    disabledRetime.effects[0].enabled = false;
    Document doc = documentWith({solid(2), layerOf(3, LayerKind::Null), layerOf(4, LayerKind::Footage, kStill),
                                 disabledRetime, layerOf(6, LayerKind::Rectangle), layerOf(7, LayerKind::Text)});
    struct Case {
        std::uint64_t layer;
        const char* effect;
        bool fits;
    };
    // Fit depends on the layer's kind and its source: the attractor goes on a null but not on a
    // solid, the text effect on a text layer, and automatic cuts on a video but not on a still.
    // Layer 99 does not exist.
    const Case cases[] = {
        {2, "oxle.nothing", false},          {2, "ofx", false},
        {2, "oxle.voiceIsolation", false},   {2, "oxle.sphere", false},
        {2, "oxle.textRandomLetter", false}, {7, "oxle.textRandomLetter", true},
        {2, "oxle.physicsAttractor", false}, {3, "oxle.physicsAttractor", true},
        {2, "oxle.physicsSpring", false},    {6, "oxle.physicsSpring", true},
        {4, "oxle.retime", false},           {5, "oxle.retime", false},
        {4, "oxle.autoCut", false},          {5, "oxle.autoCut", true},
        {99, "oxle.gaussianBlur", false},    {2, "oxle.gaussianBlur", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.effect) + " on layer " + std::to_string(c.layer));
        EXPECT_EQ(doc.effectFits(kEffectsComp, ObjectId{c.layer}, c.effect), c.fits);
        // Only the refused cases are really added. The fitting ones are just asked about, so the
        // document must still be untouched after the loop.
        if (!c.fits) { EXPECT_EQ(doc.addEffect(kEffectsComp, ObjectId{c.layer}, c.effect), ObjectId{}); }
    }
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_EQ(doc.project.nextId, 100u);
    // A plug-in effect whose description is not at hand fits but cannot be made here.
    EXPECT_TRUE(doc.effectFits(kEffectsComp, ObjectId{2}, "ofx.blur"));
}

// Layer 3 follows layer 2 through a track modifier. Once layer 2 has no tracker left, that link
// points at nothing and must be reset in the same step as the removal.
TEST(DocumentEffects, RemovingTheLastTrackerUnlinksTrackModifiers) {
    Layer tracked = solid(2);
    tracked.effects = {instance(20, "oxle.tracker")};
    Layer follower = solid(3);
    Modifier track;
    track.type = "track";
    track.settings = {property("track.layer", std::int64_t{2})};
    // The link is stored as a layer id both in the value and in a key, so clearing the value alone
    // would leave the key naming layer 2.
    track.settings[0].keys = {Keyframe{Time{kSecond}, std::int64_t{2}}};
    follower.transform = {property("transform.position", Vec2{})};
    follower.transform[0].modifiers = {track};
    Document doc = documentWith({tracked, follower});

    EXPECT_FALSE(doc.removeEffect(kEffectsComp, ObjectId{2}, ObjectId{99}));
    EXPECT_TRUE(doc.undoSteps.empty());
    ASSERT_TRUE(doc.removeEffect(kEffectsComp, ObjectId{2}, ObjectId{20}));
    const Property& setting = get(doc, 3).transform[0].modifiers[0].settings[0];
    EXPECT_EQ(setting.value, Value(std::int64_t{0}));
    EXPECT_TRUE(setting.keys.empty());
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Delete Effect");
    ASSERT_TRUE(doc.undo());
    // One undo brings back the follower's modifier too, with its value and its key.
    EXPECT_EQ(get(doc, 3).transform[0].modifiers[0], track);
}

// The index is where the effect ends up, limited to the list: -5 means the front and 99 the back.
// A move to its present place, an unknown effect or an unchanged name returns false.
TEST(DocumentEffects, MovingRenamingAndSwitchingEffects) {
    Layer l = solid(2);
    l.effects = {instance(20, "oxle.gaussianBlur"), instance(21, "oxle.gaussianBlur"), instance(22, "oxle.spinBlur")};
    Document doc = documentWith({l});
    // Reads the document anew at each call, so it shows the order after the latest move.
    const auto order = [&] {
        std::vector<std::uint64_t> ids;
        for (const EffectInstance& e : get(doc, 2).effects) ids.push_back(e.id.value);
        return ids;
    };
    EXPECT_TRUE(doc.moveEffect(kEffectsComp, ObjectId{2}, ObjectId{22}, -5));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{22, 20, 21}));
    EXPECT_TRUE(doc.moveEffect(kEffectsComp, ObjectId{2}, ObjectId{22}, 99));
    EXPECT_EQ(order(), (std::vector<std::uint64_t>{20, 21, 22}));
    EXPECT_FALSE(doc.moveEffect(kEffectsComp, ObjectId{2}, ObjectId{21}, 1));
    EXPECT_FALSE(doc.moveEffect(kEffectsComp, ObjectId{2}, ObjectId{99}, 0));
    EXPECT_EQ(doc.undoSteps.size(), 2u);

    EXPECT_TRUE(doc.renameEffect(kEffectsComp, ObjectId{2}, ObjectId{20}, "Soft"));
    EXPECT_FALSE(doc.renameEffect(kEffectsComp, ObjectId{2}, ObjectId{20}, "Soft"));
    EXPECT_EQ(get(doc, 2).effect(ObjectId{20})->name, "Soft");
    EXPECT_TRUE(doc.setEffectEnabled(kEffectsComp, ObjectId{2}, ObjectId{21}, false));
    // The step is named for the direction of the switch.
    EXPECT_EQ(doc.undoSteps.back().name, "Disable Effect");
    EXPECT_FALSE(get(doc, 2).effect(ObjectId{21})->enabled);
}

// The layer starts out inconsistent: it lasts 9 s though its source span is 4 s long. Adding the
// effect sets the out point to 4 s and start to 0 - 1 = -1 s.
TEST(DocumentRetime, AddingRetimeConformsTheLayer) {
    Layer l = effectsVideo(2);
    l.out = Time{9 * kSecond};
    l.start = Time{};
    Document doc = documentWith({l});
    // With false the call only looks for an existing effect; with true it adds one if there is
    // none.
    EXPECT_EQ(doc.retimeEffect(kEffectsComp, ObjectId{2}, false), ObjectId{});
    const ObjectId retime = doc.retimeEffect(kEffectsComp, ObjectId{2}, true);
    EXPECT_EQ(retime, ObjectId{100});
    EXPECT_EQ(get(doc, 2).out, Time{4 * kSecond});
    EXPECT_EQ(get(doc, 2).start, Time{-kSecond});
    // The second request finds the effect made before, so it returns the same id and records
    // nothing.
    EXPECT_EQ(doc.retimeEffect(kEffectsComp, ObjectId{2}, true), retime);
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

TEST(DocumentRetime, SpeedMovesTheOutPointInTheSameChange) {
    Document doc = documentWith({effectsVideo(2)});
    const ObjectId retime = doc.addEffect(kEffectsComp, ObjectId{2}, "oxle.retime");
    ASSERT_EQ(get(doc, 2).out, Time{4 * kSecond});

    const PropertyRef speed{kEffectsComp, ObjectId{2}, retime, "time.speed"};
    ASSERT_TRUE(doc.setValue(speed, 200.0, Time{}));
    // Four source seconds at speed 200 last 4 / 2 = 2 s. The start is unchanged because the layer
    // still begins at source second 1.
    EXPECT_EQ(get(doc, 2).out, Time{2 * kSecond});
    EXPECT_EQ(get(doc, 2).start, Time{-kSecond});
    ASSERT_EQ(doc.undoSteps.back().name, "Retime");
    // The setting and the new out point form one change, so undo cannot restore one without the
    // other.
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 1u);
    EXPECT_FALSE(doc.setValue(speed, true, Time{}));  // another value type

    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(param(doc, 2, retime.value, "time.speed").value, Value(100.0));
    EXPECT_EQ(get(doc, 2).out, Time{4 * kSecond});

    // Disabling the effect plays the span at speed 100 again.
    ASSERT_TRUE(doc.redo());
    ASSERT_TRUE(doc.setEffectEnabled(kEffectsComp, ObjectId{2}, retime, false));
    EXPECT_EQ(get(doc, 2).out, Time{4 * kSecond});
}

// A disabled effect has no say over timing, so the layer keeps its 3 s. The value is still
// limited, from 20000 to 10000, and the key is dropped.
TEST(DocumentRetime, SoundLayerWithDisabledRetimeOnlyStoresTheSetting) {
    Layer voice = layerOf(2, LayerKind::Footage, kSound);
    voice.out = Time{3 * kSecond};
    EffectInstance retime = instance(20, "oxle.retime", {property("time.speed", 100.0)});
    // The upper limit that the stored value is held to.
    retime.params[0].max = 10000;
    retime.params[0].keys = {Keyframe{Time{}, 50.0}};
    retime.enabled = false;
    voice.effects = {retime};
    Document doc = documentWith({voice});

    ASSERT_TRUE(doc.setValue(PropertyRef{kEffectsComp, ObjectId{2}, ObjectId{20}, "time.speed"}, 20000.0, Time{}));
    EXPECT_EQ(param(doc, 2, 20, "time.speed").value, Value(10000.0));
    EXPECT_TRUE(param(doc, 2, 20, "time.speed").keys.empty());
    EXPECT_EQ(get(doc, 2).out, Time{3 * kSecond});
    EXPECT_EQ(get(doc, 2).in, Time{});
    EXPECT_FALSE(doc.setRetimeValue(PropertyRef{kEffectsComp, ObjectId{2}, ObjectId{20}, "time.nothing"}, 1.0, Time{}));
}

TEST(DocumentRetime, FreezeKeepsTheFrameShownAndClampsTheFrozenFrame) {
    Document doc = documentWith({effectsVideo(2)});
    const ObjectId retime = doc.addEffect(kEffectsComp, ObjectId{2}, "oxle.retime");
    const PropertyRef freeze{kEffectsComp, ObjectId{2}, retime, "time.freeze"};
    const PropertyRef frame{kEffectsComp, ObjectId{2}, retime, "time.freezeFrame"};

    // Past the last frame: the last frame shown (source 4.9666 s at 24 fps).
    ASSERT_TRUE(doc.setValue(freeze, true, Time{100 * kSecond}));
    // The source span ends at 5 s, which is frame 5 x 24 = 120. That frame is no longer shown, so
    // the last one is 119.
    EXPECT_EQ(param(doc, 2, retime.value, "time.freezeFrame").value, Value(119.0));
    EXPECT_EQ(get(doc, 2).out, Time{4 * kSecond});  // a frozen layer keeps its out
    // Freezing has to be switched off first, as the frame is captured when it is switched on.
    ASSERT_TRUE(doc.setValue(freeze, false, Time{}));
    // Before in: the first frame shown.
    ASSERT_TRUE(doc.setValue(freeze, true, Time{-5 * kSecond}));
    // Source second 1 at 24 fps is frame 24.
    EXPECT_EQ(param(doc, 2, retime.value, "time.freezeFrame").value, Value(24.0));

    // The frame is limited by the whole movie, not by the span the layer shows: 10 s x 24 fps
    // gives frames 0 to 239. Fractions are rounded, so 2.5 becomes 3.
    const std::pair<double, double> cases[] = {{1e9, 239}, {-3, 0}, {2.5, 3}};
    for (const auto& [given, stored] : cases) {
        SCOPED_TRACE(given);
        ASSERT_TRUE(doc.setValue(frame, given, Time{}));
        EXPECT_EQ(param(doc, 2, retime.value, "time.freezeFrame").value, Value(stored));
    }
}

TEST(DocumentRetime, CurveHandlesAreClampedAndNeedARetimedLayer) {
    Document doc = documentWith({effectsVideo(2), solid(3)});
    doc.addEffect(kEffectsComp, ObjectId{2}, "oxle.retime");
    // Both coordinates of a handle are held between 0 and 1: x -1 becomes 0 and y 3 becomes 1.
    ASSERT_TRUE(doc.setRetimeCurve(kEffectsComp, ObjectId{2}, EaseHandle{-1, 0.5}, EaseHandle{0.7, 3}));
    EXPECT_EQ(get(doc, 2).retimeCurve[0], (EaseHandle{0, 0.5}));
    EXPECT_EQ(get(doc, 2).retimeCurve[1], (EaseHandle{0.7, 1}));
    EXPECT_EQ(doc.undoSteps.back().name, "Retime Curve");
    // The solid has no retime effect, so there is no curve to edit.
    EXPECT_FALSE(doc.setRetimeCurve(kEffectsComp, ObjectId{3}, EaseHandle{}, EaseHandle{}));
}

}  // namespace
}  // namespace oxle::core
