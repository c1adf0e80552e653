/*
 * Checks how Document writes property values and keyframes, and which related changes it makes in
 * the same undo step. Each test starts from the fixture's document with one layer, often prepares
 * it directly through edit() or layer(), then calls a Document method and reads the result with
 * prop(). Direct preparation records no undo step, so the counts in undoSteps belong to the calls
 * under test. Those counts tell a refused or empty edit from a recorded one, and the number of
 * changes in a step shows what was written along with the value.
 */
#include "core/document/document.h"

#include "core/model/char_styles.h"
#include "core/eval/layer_transform.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::core {
namespace {

using testing::kSecond;
constexpr ObjectId kValuesComp{1};
constexpr ObjectId kValuesLayer{2};
constexpr ObjectId kEffect{3};

Time valuesSec(double s) { return Time{static_cast<std::int64_t>(s * kSecond)}; }

// The easing handles keep the defaults of Keyframe. out shapes the stretch from this key to the
// next one.
Keyframe key(double s, Value v, Interpolation out = Interpolation::Linear) {
    Keyframe k;
    k.t = valuesSec(s);
    k.v = std::move(v);
    k.out = out;
    return k;
}

// A document holding one 10 s composition with one null layer whose
// transform holds an opacity (0..100), a position with its Z companion and a
// rotation, and an effect with a few parameters.
class DocumentValuesTest : public ::testing::Test {
protected:
    void SetUp() override {
        CompData comp;
        comp.duration = Time{10 * kSecond};
        // Stored as std::int64_t, and setValue refuses a value of another type, so the tests spell
        // out std::int64_t when they write it.
        comp.renderer = {makeProperty("renderer.engine", "Renderer", std::int64_t{0})};
        Layer layer;
        layer.id = kValuesLayer;
        layer.kind = LayerKind::Null;
        layer.out = comp.duration;
        layer.transform = {makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
                           makeProperty("transform.position", "Position", Vec2{100, 50}),
                           makeProperty("transform.positionZ", "Z Position", 0.0),
                           makeProperty("transform.rotation", "Rotation", 0.0)};
        layer.material = {makeProperty("material.surface", "Surface", std::int64_t{0})};
        EffectInstance effect;
        effect.id = kEffect;
        effect.effect = "oxle.test";
        // The range 0 to 50 lets a test see 99 become 50. markers.sensitivity is here because it
        // takes values but no keys.
        effect.params = {makeProperty("amount", "Amount", 10.0, 0.0, 50.0),
                         makeProperty("markers.sensitivity", "Sensitivity", 1.0)};
        layer.effects.push_back(effect);
        comp.layers.push_back(layer);
        doc.project.items.push_back(Item{kValuesComp, "Main", ObjectId{}, comp});
        // Ids 1 to 3 are taken above. Layers and effects that tests add by hand use ids from 10 up
        // and leave this counter alone.
        doc.project.nextId = 4;
    }

    // An empty effect id addresses a property of the layer itself; fx() names the effect to reach
    // its parameters.
    static PropertyRef ref(const char* name) { return PropertyRef{kValuesComp, kValuesLayer, ObjectId{}, name}; }
    static PropertyRef fx(const char* name) { return PropertyRef{kValuesComp, kValuesLayer, kEffect, name}; }
    // prop() and edit() dereference the result of resolve() unchecked, so the property must exist.
    // Both give a reference into doc, which goes stale when the lists that hold the property are
    // rebuilt.
    const Property& prop(const PropertyRef& r) const { return *resolve(doc.project, r); }
    Property& edit(const PropertyRef& r) { return *resolve(doc.project, r); }
    Layer& layer() { return *doc.project.layer(kValuesComp, kValuesLayer); }

    Document doc;
};

TEST_F(DocumentValuesTest, SetValueClampsToTheRangeAndRefusesAnotherType) {
    EXPECT_TRUE(doc.setValue(ref("transform.opacity"), -5.0, Time{}));
    EXPECT_EQ(prop(ref("transform.opacity")).value, Value{0.0});
    EXPECT_TRUE(doc.setValue(ref("transform.opacity"), 150.0, Time{}));
    EXPECT_EQ(prop(ref("transform.opacity")).value, Value{100.0});
    // Clamped to the value it already has: accepted, nothing recorded.
    EXPECT_TRUE(doc.setValue(ref("transform.opacity"), 120.0, Time{}));
    // Two steps for three accepted calls: 100 to 0, then 0 to 100. The third call, 120, clamps to
    // 100 again.
    ASSERT_EQ(doc.undoSteps.size(), 2u);
    EXPECT_EQ(doc.undoSteps.back().name, "Change Value");

    // A wrong type, an unknown name and an unknown layer must each leave the revision as well as
    // the undo list untouched.
    const auto revision = doc.revision;
    EXPECT_FALSE(doc.setValue(ref("transform.opacity"), Vec2{1, 2}, Time{}));
    EXPECT_FALSE(doc.setValue(ref("transform.missing"), 1.0, Time{}));
    EXPECT_FALSE(doc.setValue(PropertyRef{kValuesComp, ObjectId{99}, ObjectId{}, "transform.opacity"}, 1.0, Time{}));
    EXPECT_EQ(doc.undoSteps.size(), 2u);
    EXPECT_EQ(doc.revision, revision);
}

TEST_F(DocumentValuesTest, RepeatedValuesInOneTransactionMergeIntoOneChange) {
    doc.beginTransaction("Drag");
    doc.setValue(ref("transform.opacity"), 80.0, Time{});
    doc.setValue(ref("transform.opacity"), 60.0, Time{});
    // Read while the transaction is still open: the second write to the same property joins the
    // first change instead of adding another.
    EXPECT_EQ(doc.open.changes.size(), 1u);
    doc.endTransaction();
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Drag");
    EXPECT_EQ(prop(ref("transform.opacity")).value, Value{60.0});
    // The merged change keeps the oldest value, so undo goes from 60 straight to 100 and not to
    // 80.
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(prop(ref("transform.opacity")).value, Value{100.0});
}

TEST_F(DocumentValuesTest, SetValueOnAnimatedPropertyWritesAKeyAtTheTime) {
    // The first key gets Hold, and below it a custom easeOut, so the test can tell a key that was
    // replaced from one that only took a new value.
    edit(ref("transform.rotation")).keys = {key(0, 0.0, Interpolation::Hold), key(2, 20.0)};
    edit(ref("transform.rotation")).keys[0].easeOut = {0.1, 0.9};

    EXPECT_TRUE(doc.setValue(ref("transform.rotation"), 45.0, valuesSec(1)));
    const Property& p = prop(ref("transform.rotation"));
    ASSERT_EQ(p.keys.size(), 3u);
    EXPECT_EQ(p.keys[1].t, valuesSec(1));
    EXPECT_EQ(p.keys[1].v, Value{45.0});
    // A new key starts with Linear and the default easing; it does not take over Hold from the key
    // before it.
    EXPECT_EQ(p.keys[1].out, Interpolation::Linear);
    EXPECT_EQ(p.keys[1].easeIn, kDefaultEaseIn);
    EXPECT_EQ(p.keys[1].easeOut, kDefaultEaseOut);
    EXPECT_EQ(p.value, Value{0.0});  // the static value is kept

    // A key already sits at time 0, so the count stays at three. Only its value changes, and its
    // interpolation and easing survive.
    EXPECT_TRUE(doc.setValue(ref("transform.rotation"), 5.0, Time{}));
    EXPECT_EQ(prop(ref("transform.rotation")).keys.size(), 3u);
    EXPECT_EQ(prop(ref("transform.rotation")).keys[0].v, Value{5.0});
    EXPECT_EQ(prop(ref("transform.rotation")).keys[0].out, Interpolation::Hold);
    EXPECT_EQ(prop(ref("transform.rotation")).keys[0].easeOut, (EaseHandle{0.1, 0.9}));
}

TEST_F(DocumentValuesTest, ZPartnerGetsAKeyOnlyOnAnimated3DLayers) {
    struct Case {
        const char* label;
        bool threeD;
        bool zAnimated;
        bool zKeyed;
    };
    const Case cases[] = {
        {"3D, Z animated", true, true, true},
        {"2D layer", false, true, false},
        {"Z static", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // SetUp appends to the project, so the document is emptied first. Otherwise each round
        // would add another composition with the same id.
        doc = Document{};
        SetUp();
        layer().threeD = c.threeD;
        edit(ref("transform.position")).keys = {key(0, Vec2{0, 0}), key(4, Vec2{40, 0})};
        if (c.zAnimated) edit(ref("transform.positionZ")).keys = {key(0, 0.0), key(4, -400.0)};

        ASSERT_TRUE(doc.setValue(ref("transform.position"), Vec2{10, 10}, valuesSec(2)));
        const Property& z = prop(ref("transform.positionZ"));
        // Z runs from 0 at 0 s to -400 at 4 s, so the new key at 2 s holds -200. It pins the value
        // the curve already had there, and the depth does not jump when position gets its key.
        const Keyframe* zKey = z.keyframeAt(valuesSec(2));
        EXPECT_EQ(zKey != nullptr, c.zKeyed);
        if (zKey) { EXPECT_EQ(zKey->v, Value{-200.0}); }
        // The position key and the Z key share one step, so a single undo takes both away.
        ASSERT_EQ(doc.undoSteps.size(), 1u);
        ASSERT_TRUE(doc.undo());
        EXPECT_EQ(prop(ref("transform.positionZ")).keyframeAt(valuesSec(2)), nullptr);
    }
}

TEST_F(DocumentValuesTest, FlatRendererRefusalSetsTheNoticeAndLeavesNoStep) {
    // A light is enough to make the 2.5D renderer, engine 2, refuse this comp.
    Layer light;
    light.id = ObjectId{10};
    light.kind = LayerKind::Light;
    doc.project.comp(kValuesComp)->layers.push_back(light);
    // With both the layer and the effect id empty, the reference means a renderer setting of the
    // composition.
    const PropertyRef engine{kValuesComp, ObjectId{}, ObjectId{}, "renderer.engine"};

    EXPECT_FALSE(doc.setValue(engine, std::int64_t{2}, Time{}));
    EXPECT_EQ(doc.notice,
              "Oxle's 2.5D draws flat layers only. This comp has 3D models, 3D Shapes or lights: they need Oxle's "
              "Rasterizer or Raytracer.");
    EXPECT_TRUE(doc.undoSteps.empty());
    // The refusal must not leave a transaction open, or later edits would be collected into it
    // without ending as steps.
    EXPECT_EQ(doc.depth, 0);
    EXPECT_EQ(prop(engine).value, Value{std::int64_t{0}});

    // Another engine is fine.
    doc.notice.clear();
    EXPECT_TRUE(doc.setValue(engine, std::int64_t{1}, Time{}));
    EXPECT_TRUE(doc.notice.empty());
    EXPECT_EQ(doc.undoSteps.size(), 1u);
}

TEST_F(DocumentValuesTest, SetKeyframesSortsStablyAndTheLastKeyAtATimeWins) {
    ASSERT_TRUE(doc.setKeyframes(ref("transform.rotation"),
                                 {key(2, 1.0), key(1, 2.0), key(2, 3.0, Interpolation::Hold)}, Time{}));
    // The times 2, 1, 2 sort to 1, 2, 2. The two keys at 2 s keep their order in the list, so the
    // later one wins with its value 3 and its Hold.
    const Property& p = prop(ref("transform.rotation"));
    ASSERT_EQ(p.keys.size(), 2u);
    EXPECT_EQ(p.keys[0].t, valuesSec(1));
    EXPECT_EQ(p.keys[0].v, Value{2.0});
    EXPECT_EQ(p.keys[1].t, valuesSec(2));
    EXPECT_EQ(p.keys[1].v, Value{3.0});
    EXPECT_EQ(p.keys[1].out, Interpolation::Hold);
    EXPECT_EQ(doc.undoSteps.back().name, "Edit Keyframes");

    // Values are clamped; a key of another type refuses the whole list.
    ASSERT_TRUE(doc.setKeyframes(ref("transform.opacity"), {key(0, 500.0)}, Time{}));
    EXPECT_EQ(prop(ref("transform.opacity")).keys[0].v, Value{100.0});
    EXPECT_FALSE(doc.setKeyframes(ref("transform.rotation"), {key(0, 1.0), key(1, Vec2{})}, Time{}));
    // The first key of the refused list was valid, yet it is not written either: the two earlier
    // keys remain.
    EXPECT_EQ(prop(ref("transform.rotation")).keys.size(), 2u);

    // An empty list leaves the property static at its value at t.
    ASSERT_TRUE(doc.setKeyframes(ref("transform.rotation"), {}, valuesSec(1.5)));
    EXPECT_TRUE(prop(ref("transform.rotation")).keys.empty());
    // Halfway between 2 at 1 s and 3 at 2 s. The key at 1 s is Linear; the Hold on the key at 2 s
    // would only affect the time after it.
    EXPECT_EQ(prop(ref("transform.rotation")).value, Value{2.5});
}

TEST_F(DocumentValuesTest, SettingsCannotBeKeyedButTakeValues) {
    for (const PropertyRef& r : {ref("material.surface"), fx("markers.sensitivity")}) {
        SCOPED_TRACE(r.name);
        // Using the property's own value rules out a wrong type as the reason for the refusals.
        const Value current = prop(r).value;
        EXPECT_FALSE(doc.setKeyframe(r, Time{}, current));
        EXPECT_FALSE(doc.setKeyframes(r, {key(0, current)}, Time{}));
        EXPECT_FALSE(doc.setAnimated(r, true, Time{}));
        EXPECT_TRUE(prop(r).keys.empty());
    }
    EXPECT_TRUE(doc.undoSteps.empty());
    EXPECT_TRUE(doc.setValue(ref("material.surface"), std::int64_t{1}, Time{}));
    EXPECT_EQ(prop(ref("material.surface")).value, Value{std::int64_t{1}});

    // A composition's renderer settings are never settings.
    EXPECT_TRUE(doc.setKeyframe(PropertyRef{kValuesComp, ObjectId{}, ObjectId{}, "renderer.engine"}, valuesSec(1),
                                std::int64_t{1}));
}

TEST_F(DocumentValuesTest, SetKeyframeAnimatesAStaticPropertyAndClamps) {
    // 99 clamps to the top of the range, 50. The static value 10 stays stored beside the key.
    ASSERT_TRUE(doc.setKeyframe(fx("amount"), valuesSec(1), 99.0));
    const Property& p = prop(fx("amount"));
    ASSERT_EQ(p.keys.size(), 1u);
    EXPECT_EQ(p.keys[0].v, Value{50.0});
    EXPECT_EQ(p.value, Value{10.0});
    EXPECT_EQ(doc.undoSteps.back().name, "Add Keyframe");
    EXPECT_FALSE(doc.setKeyframe(fx("amount"), valuesSec(1), std::string("x")));
}

TEST_F(DocumentValuesTest, RemovingTheLastKeyKeepsItsValue) {
    edit(ref("transform.rotation")).keys = {key(1, 30.0)};
    // There is no key at 2 s, so nothing is removed and no step is recorded.
    EXPECT_FALSE(doc.removeKeyframe(ref("transform.rotation"), valuesSec(2)));
    EXPECT_TRUE(doc.undoSteps.empty());
    ASSERT_TRUE(doc.removeKeyframe(ref("transform.rotation"), valuesSec(1)));
    EXPECT_TRUE(prop(ref("transform.rotation")).keys.empty());
    // The static value was 0 before. It takes the 30 of the removed key, so the property does not
    // jump back to an old value.
    EXPECT_EQ(prop(ref("transform.rotation")).value, Value{30.0});
    EXPECT_EQ(doc.undoSteps.back().name, "Delete Keyframe");
}

TEST_F(DocumentValuesTest, RemovingAPointKeyRemovesThePartnerKeyOf3DLayers) {
    layer().threeD = true;
    edit(ref("transform.position")).keys = {key(0, Vec2{}), key(1, Vec2{5, 5})};
    // Z has a single key, so removing it with the position key at 1 s also makes Z static at -50.
    // Position still has its key at 0 s.
    edit(ref("transform.positionZ")).keys = {key(1, -50.0)};
    ASSERT_TRUE(doc.removeKeyframe(ref("transform.position"), valuesSec(1)));
    EXPECT_EQ(prop(ref("transform.position")).keys.size(), 1u);
    EXPECT_TRUE(prop(ref("transform.positionZ")).keys.empty());
    EXPECT_EQ(prop(ref("transform.positionZ")).value, Value{-50.0});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 2u);
}

TEST_F(DocumentValuesTest, SetAnimatedSwitchesKeyframingOnAndOff) {
    // This static value becomes the first key when keyframing is switched on.
    edit(ref("transform.rotation")).value = 5.0;
    ASSERT_TRUE(doc.setAnimated(ref("transform.rotation"), true, valuesSec(1)));
    ASSERT_EQ(prop(ref("transform.rotation")).keys.size(), 1u);
    EXPECT_EQ(prop(ref("transform.rotation")).keys[0].t, valuesSec(1));
    EXPECT_EQ(prop(ref("transform.rotation")).keys[0].v, Value{5.0});
    EXPECT_EQ(doc.undoSteps.back().name, "Enable Keyframes");

    // Already on: nothing to record.
    EXPECT_TRUE(doc.setAnimated(ref("transform.rotation"), true, valuesSec(3)));
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    // Keys are now 5 at 1 s and 25 at 3 s. Switching off at 2 s keeps the value in between, 15.
    doc.setKeyframe(ref("transform.rotation"), valuesSec(3), 25.0);
    ASSERT_TRUE(doc.setAnimated(ref("transform.rotation"), false, valuesSec(2)));
    EXPECT_TRUE(prop(ref("transform.rotation")).keys.empty());
    EXPECT_EQ(prop(ref("transform.rotation")).value, Value{15.0});
    EXPECT_EQ(doc.undoSteps.back().name, "Disable Keyframes");
}

TEST_F(DocumentValuesTest, ApplyEaseToKeysEasesListedNeighboursInOneStep) {
    edit(ref("transform.rotation")).keys = {key(0, 0.0), key(1, 10.0), key(2, 20.0), key(3, 30.0)};
    const EaseHandle out{0.4, 0.0};
    const EaseHandle in{0.6, 1.0};

    // The key at 1 s lies between the two listed ones, so they are not neighbours and no stretch
    // is eased. The result counts eased stretches, not keys.
    EXPECT_EQ(doc.applyEaseToKeys({{ref("transform.rotation"), {valuesSec(0), valuesSec(2)}}}, out, in, Time{}), 0);
    EXPECT_EQ(doc.applyEaseToKeys({{ref("transform.missing"), {valuesSec(0), valuesSec(1)}}}, out, in, Time{}), 0);
    EXPECT_TRUE(doc.undoSteps.empty());

    EXPECT_EQ(
        doc.applyEaseToKeys({{ref("transform.rotation"), {valuesSec(0), valuesSec(1), valuesSec(2)}}}, out, in, Time{}),
        2);
    // Three listed keys make two stretches, 0 to 1 and 1 to 2. Each stretch writes Bezier and
    // easeOut on its left key and easeIn on its right key.
    const Property& p = prop(ref("transform.rotation"));
    EXPECT_EQ(p.keys[0].out, Interpolation::Bezier);
    EXPECT_EQ(p.keys[0].easeOut, out);
    EXPECT_EQ(p.keys[1].out, Interpolation::Bezier);
    EXPECT_EQ(p.keys[1].easeIn, in);
    EXPECT_EQ(p.keys[2].easeIn, in);
    // The stretch from 2 s to 3 s is not eased because the key at 3 s was not listed, so this key
    // keeps its Linear side.
    EXPECT_EQ(p.keys[2].out, Interpolation::Linear);
    EXPECT_EQ(p.keys[3].easeIn, kDefaultEaseIn);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Apply Curve");
}

TEST_F(DocumentValuesTest, ShadowLightSwitchCarriesThePointAcrossSpaces) {
    // Position, rotation, anchor and uneven scale all differ from neutral, so a conversion that
    // skipped one of them would miss the expected point.
    edit(ref("transform.position")).value = Vec2{300, 200};
    edit(ref("transform.rotation")).value = 30.0;
    layer().transform.push_back(makeProperty("transform.anchorPoint", "Anchor Point", Vec2{10, 20}));
    layer().transform.push_back(makeProperty("transform.scale", "Scale", Vec2{200, 50}));
    EffectInstance shadow;
    shadow.id = ObjectId{20};
    shadow.effect = "oxle.realShadow";
    // With light at 1 the point in use is realShadow.position, in layer space. With light at 0 it
    // is realShadow.compPosition, in comp space.
    shadow.params = {makeProperty("realShadow.light", "Light", std::int64_t{1}),
                     makeProperty("realShadow.compPosition", "Position", Vec2{0, 0}),
                     makeProperty("realShadow.position", "Position", Vec2{40, -30})};
    layer().effects.push_back(shadow);
    const PropertyRef light{kValuesComp, kValuesLayer, shadow.id, "realShadow.light"};
    const PropertyRef compPos{kValuesComp, kValuesLayer, shadow.id, "realShadow.compPosition"};
    const PropertyRef layerPos{kValuesComp, kValuesLayer, shadow.id, "realShadow.position"};
    // Maps layer space to comp space. The transform does not change during the test, so the same
    // matrix serves both directions.
    const Mat3 place = layerFlatPlace(doc.project, kValuesComp, kValuesLayer, Time{});

    ASSERT_TRUE(doc.setValue(light, std::int64_t{0}, Time{}));
    const Vec2 expected = place.map(Vec2{40, -30});
    const Vec2 mapped = std::get<Vec2>(prop(compPos).value);
    EXPECT_NEAR(mapped.x, expected.x, 1e-9);
    EXPECT_NEAR(mapped.y, expected.y, 1e-9);
    // The switch and the converted point land in one step.
    EXPECT_EQ(doc.undoSteps.size(), 1u);

    // Moves the point in comp space, so switching back has to convert this new position and can't
    // pass by leaving the old layer point in place.
    edit(compPos).value = Vec2{500, 400};
    ASSERT_TRUE(doc.setValue(light, std::int64_t{1}, Time{}));
    const Vec2 back = place.inverted().map(Vec2{500, 400});
    const Vec2 stored = std::get<Vec2>(prop(layerPos).value);
    EXPECT_NEAR(stored.x, back.x, 1e-9);
    EXPECT_NEAR(stored.y, back.y, 1e-9);
}

TEST_F(DocumentValuesTest, SeparatingBlurSidesStartsUntouchedSidesAtTheAmount) {
    EffectInstance blur;
    blur.id = ObjectId{21};
    blur.effect = "oxle.gaussianBlur";
    blur.params = {makeProperty("amount", "Blurriness", 12.0), makeProperty("blur.separate", "Separate", false),
                   makeProperty("blur.amountX", "Blurriness X", 0.0),
                   makeProperty("blur.amountY", "Blurriness Y", 0.0)};
    // Keys on the amount show that the sides take over the whole animation and not just the
    // current value.
    blur.params[0].keys = {key(0, 12.0), key(1, 30.0)};
    layer().effects.push_back(blur);
    const auto param = [](const char* name) { return PropertyRef{kValuesComp, kValuesLayer, ObjectId{21}, name}; };

    ASSERT_TRUE(doc.setValue(param("blur.separate"), true, Time{}));
    EXPECT_EQ(prop(param("blur.amountX")).keys, prop(param("amount")).keys);
    EXPECT_EQ(prop(param("blur.amountY")).value, Value{12.0});
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    // One change for the switch and one for each side.
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 3u);

    // Sides already set by hand are left alone.
    doc.setValue(param("blur.separate"), false, Time{});
    doc.setValue(param("blur.amountX"), 5.0, Time{});
    ASSERT_TRUE(doc.setValue(param("blur.separate"), true, Time{}));
    // X now has 5 in its key at time 0, and Y still holds the copy from the first switch. Neither
    // side is untouched any more, so only the switch is recorded.
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 1u);
}

TEST_F(DocumentValuesTest, PickingAMaterialLayerHidesThatLayerInTheSameStep) {
    Layer texture;
    texture.id = ObjectId{30};
    texture.kind = LayerKind::Solid;
    doc.project.comp(kValuesComp)->layers.push_back(texture);
    // Holds the id of the picked layer as a number; 0 means no pick.
    layer().material.push_back(makeProperty("material.layer", "Layer", std::int64_t{0}));

    ASSERT_TRUE(doc.setValue(ref("material.layer"), std::int64_t{30}, Time{}));
    EXPECT_FALSE(doc.project.layer(kValuesComp, ObjectId{30})->visible);
    ASSERT_EQ(doc.undoSteps.size(), 1u);
    EXPECT_EQ(doc.undoSteps.back().name, "Change Value");
    ASSERT_TRUE(doc.undo());
    EXPECT_TRUE(doc.project.layer(kValuesComp, ObjectId{30})->visible);

    // A pick of no layer, or of a layer that is not there, hides nothing.
    EXPECT_TRUE(doc.setValue(ref("material.layer"), std::int64_t{77}, Time{}));
    // No layer has id 77, so the step holds the value change alone.
    EXPECT_EQ(doc.undoSteps.back().changes.size(), 1u);
}

TEST_F(DocumentValuesTest, TextChangeRemapsCharacterStyles) {
    Layer& l = layer();
    l.kind = LayerKind::Text;
    l.contents = {makeProperty("text.source", "Source Text", std::string("Hello world"))};
    StyleRun run;
    // Characters 6 up to, but not including, 11: the word "world" in "Hello world".
    run.begin = 6;
    run.end = 11;
    run.charStyle.size = 40;
    l.charStyles = {run};
    // The expected runs come from remapCharStyles itself. This test therefore checks that setValue
    // applies it with the old and the new text, not how the remapping works.
    std::vector<StyleRun> expected = l.charStyles;
    remapCharStyles(expected, "Hello world", "Hi world");

    ASSERT_TRUE(doc.setValue(ref("text.source"), std::string("Hi world"), Time{}));
    EXPECT_EQ(layer().charStyles, expected);
    // Guards the check above: if the remapping left the run as it was, a setValue that ignored
    // styles would pass too.
    EXPECT_NE(layer().charStyles, std::vector<StyleRun>{run});
    ASSERT_TRUE(doc.undo());
    EXPECT_EQ(layer().charStyles, std::vector<StyleRun>{run});
}

}  // namespace
}  // namespace oxle::core
