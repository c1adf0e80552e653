/*
 * Checks the edits a Document makes to single properties: expressions, modifiers and their
 * settings, defaults and resets. The fixture puts one null layer with a handful of properties
 * straight into the project, and tests reach them through a PropertyRef built by ref and read them
 * back with prop. Some tests change the project directly first, to set up a state without adding
 * an undo step. The edits under test then report whether anything changed, and the last undo step
 * carries a name that fits the edit.
 */
#include "core/document/document.h"

#include "core/eval/layer_transform.h"
#include "core/model/modifier_settings.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kExpressionsComp{1};
constexpr ObjectId kLayer{2};
// The id of a layer that one test adds, whereas kAudioItem is the project item such layers play.
constexpr ObjectId kExpressionsSound{5};
constexpr ObjectId kAudioItem{6};

// The cast cuts off any fraction of a time unit. The tests pass whole seconds, which convert
// exactly.
Time sec(double s) { return Time{static_cast<std::int64_t>(s * kSecond)}; }

Layer expressionsLayerOf(ObjectId id, LayerKind kind) {
    Layer layer;
    layer.id = id;
    layer.kind = kind;
    layer.out = Time{10 * kSecond};
    return layer;
}

// One 1920 x 1080 composition whose top layer is a null with a rotation, an
// opacity and a material setting, and one sound footage item.
class DocumentExpressionsTest : public ::testing::Test {
protected:
    // The colour is placed on the null by hand so that a property which takes no shake modifier is
    // available. The counter starts at 20, above the ids the tests give their own layers.
    void SetUp() override {
        CompData comp;
        comp.duration = Time{10 * kSecond};
        Layer layer = expressionsLayerOf(kLayer, LayerKind::Null);
        layer.transform = {makeProperty("transform.rotation", "Rotation", 0.0),
                           makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0)};
        layer.contents = {makeProperty("text.color", "Color", Color{1, 0, 0, 1})};
        layer.material = {makeProperty("material.surface", "Surface", std::int64_t{0})};
        comp.layers.push_back(layer);
        doc.project.items.push_back(Item{kExpressionsComp, "Main", ObjectId{}, comp});
        FootageData sound;
        sound.audio = true;
        sound.audioOnly = true;
        doc.project.items.push_back(Item{kAudioItem, "Sound", ObjectId{}, sound});
        doc.project.nextId = 20;
    }

    // The empty third id means that the property belongs to the layer and not to an effect. Other
    // layers are reached by passing their id.
    static PropertyRef ref(const std::string& name, ObjectId layer = kLayer) {
        return PropertyRef{kExpressionsComp, layer, ObjectId{}, name};
    }
    const Property& prop(const PropertyRef& r) const { return *resolve(doc.project, r); }
    CompData& comp() { return *doc.project.comp(kExpressionsComp); }
    // Gives write access that bypasses the document, so a change made through it adds no undo
    // step.
    Layer& layer() { return *doc.project.layer(kExpressionsComp, kLayer); }

    Document doc;
};

// An empty text on a property without an expression is no change, and neither is the same text
// again. Only an empty text given to an existing expression removes it.
TEST_F(DocumentExpressionsTest, SetExpressionSwitchesANewExpressionOn) {
    const PropertyRef rotation = ref("transform.rotation");
    EXPECT_FALSE(doc.setExpression(rotation, ""));
    EXPECT_TRUE(doc.undoSteps.empty());

    // Switched off beforehand, so that the true value found later must have been set by
    // setExpression.
    doc.project.comp(kExpressionsComp)->layers[0].transform[0].expressionEnabled = false;
    ASSERT_TRUE(doc.setExpression(rotation, "time * 10"));
    EXPECT_EQ(prop(rotation).expression, "time * 10");
    EXPECT_TRUE(prop(rotation).expressionEnabled);
    EXPECT_EQ(doc.undoSteps.back().name, "Change Expression");
    EXPECT_FALSE(doc.setExpression(rotation, "time * 10"));

    ASSERT_TRUE(doc.setExpressionEnabled(rotation, false));
    EXPECT_EQ(doc.undoSteps.back().name, "Disable Expression");
    EXPECT_FALSE(doc.setExpressionEnabled(rotation, false));
    // Editing an existing expression keeps its switch.
    ASSERT_TRUE(doc.setExpression(rotation, "time"));
    EXPECT_FALSE(prop(rotation).expressionEnabled);

    ASSERT_TRUE(doc.setExpression(rotation, ""));
    EXPECT_TRUE(prop(rotation).expression.empty());
    EXPECT_EQ(doc.undoSteps.back().name, "Remove Expression");
}

// An integer setting refuses a new expression, yet one that is already there can be cleared. The
// test has to plant it by hand, because setExpression would not store it.
TEST_F(DocumentExpressionsTest, SettingsTakeNoExpressionButLoseOne) {
    const PropertyRef surface = ref("material.surface");
    EXPECT_FALSE(doc.setExpression(surface, "1"));
    layer().material[0].expression = "1";
    EXPECT_TRUE(doc.setExpression(surface, ""));
    EXPECT_TRUE(prop(surface).expression.empty());
}

TEST_F(DocumentExpressionsTest, AddModifierIsNamedForTheModifierAndRefusesMisfits) {
    ASSERT_TRUE(doc.addModifier(ref("transform.rotation"), "shake"));
    ASSERT_EQ(prop(ref("transform.rotation")).modifiers.size(), 1u);
    EXPECT_EQ(prop(ref("transform.rotation")).modifiers[0].type, "shake");
    EXPECT_EQ(doc.undoSteps.back().name, "Add Shake");

    struct Case {
        const char* label;
        PropertyRef target;
        const char* type;
    };
    // The second case points at a setting of the shake added above, by modifier index 0, so it
    // needs that earlier call to have worked.
    const Case refused[] = {
        {"setting", ref("material.surface"), "shake"},
        {"modifier setting", ref(modifierSettingRef("transform.rotation", 0, "shake.amplitude")), "shake"},
        {"unknown type", ref("transform.rotation"), "noSuchModifier"},
        {"colour property", ref("text.color"), "shake"},
        {"missing property", ref("transform.missing"), "shake"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        EXPECT_FALSE(doc.addModifier(c.target, c.type));
    }
    // The one step is the shake added at the start; the refused calls added none.
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

// The stack from the top is 7, the null, 8, 5, 9. The search goes down from the null, so 7 is left
// out, 8 carries only a picture, and 5 is found before 9.
TEST_F(DocumentExpressionsTest, AudioReactivityListensToTheNearestSoundLayerBelow) {
    Layer above = expressionsLayerOf(ObjectId{7}, LayerKind::Footage);
    above.source = kAudioItem;
    Layer silent = expressionsLayerOf(ObjectId{8}, LayerKind::Footage);
    silent.source = kAudioItem;
    silent.streams = StreamsPicture;
    Layer nearer = expressionsLayerOf(kExpressionsSound, LayerKind::Footage);
    nearer.source = kAudioItem;
    nearer.audio = false;  // the switch does not matter, only whether it can play sound
    Layer farther = expressionsLayerOf(ObjectId{9}, LayerKind::Footage);
    farther.source = kAudioItem;
    farther.transform = {makeProperty("transform.rotation", "Rotation", 0.0)};
    // This moves the null from index 0 to 1. It is still found, because references go by layer id.
    comp().layers.insert(comp().layers.begin(), above);
    comp().layers.insert(comp().layers.end(), {silent, nearer, farther});

    ASSERT_TRUE(doc.addModifier(ref("transform.rotation"), "audioReactivity"));
    const Modifier& m = prop(ref("transform.rotation")).modifiers.back();
    ASSERT_NE(m.setting("audio.layer"), nullptr);
    EXPECT_EQ(m.setting("audio.layer")->value, Value{static_cast<std::int64_t>(kExpressionsSound.value)});

    // The bottom layer has nothing below it: the setting keeps its default.
    const PropertyRef bottom = ref("transform.rotation", ObjectId{9});
    ASSERT_TRUE(doc.addModifier(bottom, "audioReactivity"));
    EXPECT_EQ(prop(bottom).modifiers.back().setting("audio.layer")->value, Value{std::int64_t{0}});
}

// The modifier begins with a single entry, which cannot be removed. The number after the property
// is the modifier's index, and the last argument of removeOneFrame is the entry's number.
TEST_F(DocumentExpressionsTest, OneFrameEntriesAreAddedAndRemovedButOneStays) {
    const PropertyRef rotation = ref("transform.rotation");
    ASSERT_TRUE(doc.addModifier(rotation, "oneFrame"));
    EXPECT_FALSE(doc.removeOneFrame(rotation, 0, 1));
    // There is no modifier at index 1 yet, so the call is refused.
    EXPECT_FALSE(doc.addOneFrame(rotation, 1));

    ASSERT_TRUE(doc.addOneFrame(rotation, 0));
    EXPECT_EQ(one_frame::keys(prop(rotation).modifiers[0]), (std::vector<std::int32_t>{1, 2}));
    EXPECT_EQ(doc.undoSteps.back().name, "Add Frame");
    EXPECT_FALSE(doc.removeOneFrame(rotation, 0, 7));
    ASSERT_TRUE(doc.removeOneFrame(rotation, 0, 1));
    // Entries keep their numbers when one is removed: the rest is entry 2, not renumbered to 1.
    EXPECT_EQ(one_frame::keys(prop(rotation).modifiers[0]), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(doc.undoSteps.back().name, "Remove Frame");

    ASSERT_TRUE(doc.addModifier(rotation, "shake"));
    EXPECT_FALSE(doc.addOneFrame(rotation, 1));  // not a One Frame modifier
}

// Switching a modifier to the state it already has returns false, as does an index past the end.
// With one modifier, index 0 is the last valid one.
TEST_F(DocumentExpressionsTest, ModifierEditsByIndexRefuseOutOfRange) {
    const PropertyRef rotation = ref("transform.rotation");
    ASSERT_TRUE(doc.addModifier(rotation, "shake"));
    EXPECT_FALSE(doc.setModifierEnabled(rotation, 0, true));
    EXPECT_FALSE(doc.setModifierEnabled(rotation, 1, false));
    ASSERT_TRUE(doc.setModifierEnabled(rotation, 0, false));
    EXPECT_FALSE(prop(rotation).modifiers[0].enabled);
    EXPECT_EQ(doc.undoSteps.back().name, "Disable Modifier");
    EXPECT_FALSE(doc.removeModifier(rotation, 1));
    ASSERT_TRUE(doc.removeModifier(rotation, 0));
    EXPECT_TRUE(prop(rotation).modifiers.empty());
    EXPECT_EQ(doc.undoSteps.back().name, "Remove Modifier");
}

// Defaults are derived from the layer's kind and the composition, not from the current value, so
// the layers start with other values where that matters.
TEST_F(DocumentExpressionsTest, PropertyDefaults) {
    Layer ellipse = expressionsLayerOf(ObjectId{11}, LayerKind::Ellipse);
    ellipse.transform = {makeProperty("transform.anchorPoint", "Anchor Point", Vec2{5, 5})};
    ellipse.contents = {makeProperty("shape.size", "Size", Vec2{10, 10})};
    Layer camera = expressionsLayerOf(ObjectId{12}, LayerKind::Camera);
    camera.transform = {makeProperty("transform.opacity", "Opacity", 50.0),
                        makeProperty("transform.position", "Position", Vec2{}),
                        makeProperty("transform.positionZ", "Z Position", 0.0)};
    Layer solid = expressionsLayerOf(ObjectId{13}, LayerKind::Solid);
    solid.contents = {makeProperty("solid.color", "Color", Color{})};
    comp().layers.insert(comp().layers.end(), {ellipse, camera, solid});
    // Leaves two entries on the modifier, of which the first has a default and the added one has
    // none.
    doc.addModifier(ref("transform.rotation"), "oneFrame");
    doc.addOneFrame(ref("transform.rotation"), 0);

    // Computed from the composition rather than written as a number, since the default z position
    // is this distance with its sign reversed.
    const double zoom = defaultCameraZoom(comp());
    struct Case {
        const char* label;
        PropertyRef target;
        std::optional<Value> expected;
    };
    // An ellipse is a third of the composition height, 1080 / 3 = 360. The solid carries no
    // audio.levels here, so that default is found by name alone. std::nullopt stands for no
    // default, as for the solid's colour or a missing layer.
    const Case cases[] = {
        {"ellipse anchor", ref("transform.anchorPoint", ObjectId{11}), Value{Vec2{0, 0}}},
        {"ellipse size", ref("shape.size", ObjectId{11}), Value{Vec2{360, 360}}},
        {"camera opacity", ref("transform.opacity", ObjectId{12}), Value{100.0}},
        {"camera position", ref("transform.position", ObjectId{12}), Value{Vec2{960, 540}}},
        {"camera z", ref("transform.positionZ", ObjectId{12}), Value{-zoom}},
        {"solid colour", ref("solid.color", ObjectId{13}), std::nullopt},
        {"audio levels", ref("audio.levels", ObjectId{13}), Value{0.0}},
        {"one frame entry 1", ref(modifierSettingRef("transform.rotation", 0, one_frame::setting(1, "frame"))),
         prop(ref("transform.rotation")).modifiers[0].settings[0].value},
        {"one frame entry 2", ref(modifierSettingRef("transform.rotation", 0, one_frame::setting(2, "frame"))),
         std::nullopt},
        {"missing modifier", ref(modifierSettingRef("transform.rotation", 3, "shake.amplitude")), std::nullopt},
        {"missing layer", ref("transform.opacity", ObjectId{99}), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(doc.propertyDefault(c.target), c.expected);
    }
}

// A property without keys gets its default as its value; an animated one gets a key with the
// default at the given time, so its other keys survive.
TEST_F(DocumentExpressionsTest, ResetSetsDefaultsAndKeysAnimatedProperties) {
    Layer ellipse = expressionsLayerOf(ObjectId{11}, LayerKind::Ellipse);
    ellipse.transform = {makeProperty("transform.anchorPoint", "Anchor Point", Vec2{0, 0}),
                         makeProperty("transform.opacity", "Opacity", 40.0, 0.0, 100.0),
                         makeProperty("transform.rotation", "Rotation", 0.0)};
    Keyframe k0;
    k0.v = 10.0;
    Keyframe k1;
    k1.t = sec(2);
    k1.v = 20.0;
    ellipse.transform[2].keys = {k0, k1};
    comp().layers.push_back(ellipse);
    const ObjectId id{11};

    // Already at its default: nothing counted, no step.
    EXPECT_EQ(doc.resetProperties({ref("transform.anchorPoint", id)}, Time{}), 0);
    EXPECT_TRUE(doc.undoSteps.empty());

    // Two of the three references count, because the missing property is skipped without stopping
    // the others.
    EXPECT_EQ(doc.resetProperties(
                  {ref("transform.opacity", id), ref("transform.rotation", id), ref("transform.missing", id)}, sec(1)),
              2);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Reset");
    EXPECT_EQ(prop(ref("transform.opacity", id)).value, Value{100.0});
    const Property& rotation = prop(ref("transform.rotation", id));
    // The new key at 1 s falls between those at 0 and 2 s, so there are three rather than a
    // replaced one.
    ASSERT_EQ(rotation.keys.size(), 3u);
    EXPECT_EQ(rotation.keyframeAt(sec(1))->v, Value{0.0});

    // Both properties were reset in one step, so one undo restores the opacity of 40 and removes
    // the added key.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(prop(ref("transform.opacity", id)).value, Value{40.0});
    EXPECT_EQ(prop(ref("transform.rotation", id)).keys.size(), 2u);
}

}  // namespace
}  // namespace oxle::core
