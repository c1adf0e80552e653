/*
 * Checks the project records: their default values, deep equality, lookups by id and by property
 * name, and the time ranges worked out for a composition. The lookup tests share a fixture whose
 * lists repeat names with different values, so the value found tells which list or entry answered.
 * Property references run from composition to layer to effect or property, and a missing link
 * gives null. The time tests are tables in integer ticks, where rounding must be exact. The last
 * test edits the lists between lookups, because answers must follow the current order.
 */
#include "core/model/project.h"

#include "support/project_builders.h"
#include "support/time_constants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace oxle::core {
namespace {

using testing::kSecond;

using testing::property;

// Leaves everything but the kind and the end at its default, since the duration tests depend on
// those two alone.
Layer layerEnding(std::int64_t outTicks, LayerKind kind = LayerKind::Solid) {
    Layer layer;
    layer.kind = kind;
    layer.out = Time{outTicks};
    return layer;
}

TEST(ProjectRecords, Defaults) {
    const Layer layer;
    EXPECT_TRUE(layer.visible);
    EXPECT_TRUE(layer.audio);
    EXPECT_EQ(layer.streams, 0);
    EXPECT_EQ(layer.mode, BlendMode::Normal);
    EXPECT_EQ(layer.matteMode, MatteMode::Alpha);
    EXPECT_EQ(layer.kind, LayerKind::Footage);
    // A cubic from (0, 0) to (1, 1) with handles at one and two thirds of the diagonal is a
    // straight line, so these defaults add no easing.
    EXPECT_EQ(layer.retimeCurve[0], (EaseHandle{1.0 / 3.0, 1.0 / 3.0}));
    EXPECT_EQ(layer.retimeCurve[1], (EaseHandle{2.0 / 3.0, 2.0 / 3.0}));
    EXPECT_FALSE(layer.grade || layer.textAnimator || layer.bakedPlace);

    const CompData comp;
    EXPECT_EQ(comp.width, 1920);
    EXPECT_EQ(comp.height, 1080);
    EXPECT_EQ(comp.frameRate, (FrameRate{30, 1}));
    // Equals 150 frames of 23'520'000 ticks at 30 frames per second, which is 5 seconds.
    EXPECT_EQ(comp.duration.ticks, 3'528'000'000);
    EXPECT_EQ(comp.background, (Color{0, 0, 0, 1}));

    const Keyframe key;
    EXPECT_EQ(key.out, Interpolation::Linear);
    EXPECT_EQ(key.easeIn, (EaseHandle{2.0 / 3.0, 2.0 / 3.0}));
    EXPECT_EQ(key.easeOut, (EaseHandle{1.0 / 3.0, 1.0 / 3.0}));

    EXPECT_EQ(Marker{}.color, (Color{1, 1, 1, 1}));
    EXPECT_TRUE(Property{}.expressionEnabled);
    EXPECT_TRUE(FootageData{}.legalRange);
    EXPECT_EQ(FootageData{}.bitDepth, 8);
    EXPECT_EQ(Project{}.nextId, 1u);
    EXPECT_EQ(Item{}.data.index(), 0u);
}

TEST(ProjectEquality, RevisionIsIgnored) {
    Project a;
    a.items.push_back(Item{ObjectId{1}, "Comp 1", ObjectId{}, CompData{}});
    Project b = a;
    // The revision takes no part in the comparison, while nextId below does, so two projects with
    // the same content but different revisions are equal.
    b.revision = 42;
    EXPECT_EQ(a, b);
    b.nextId = 7;
    EXPECT_NE(a, b);
    b = a;
    // The change sits inside a layer list inside the item's variant, so equality has to descend
    // that far to see it.
    std::get<CompData>(b.items[0].data).layers.push_back(Layer{});
    EXPECT_NE(a, b);
}

TEST(ProjectEquality, ItemData) {
    const Item folderA{ObjectId{1}, "F", ObjectId{}, FolderData{}};
    EXPECT_EQ(folderA, folderA);
    Item other = folderA;
    // Id, name and parent stay the same here; the kind of data alone makes the items differ.
    other.data = SolidData{};
    EXPECT_NE(folderA, other);
    other = folderA;
    other.parent = ObjectId{3};
    EXPECT_NE(folderA, other);
}

TEST(ProjectEquality, NaNNeverComparesEqual) {
    Layer a;
    a.transform.push_back(property("transform.opacity", std::nan("")));
    // b is an exact copy, so a comparison of raw bytes would call the two equal. NaN differs from
    // itself, and that result must carry up through value, property and layer.
    const Layer b = a;
    EXPECT_NE(a, b);

    Property keyed = property("x", 1.0);
    keyed.keys.push_back(Keyframe{Time{}, Value{std::nan("")}});
    // Comparing an object with itself rules out a shortcut that returns true for equal addresses.
    // The same holds for a NaN in a key or a fade.
    EXPECT_NE(keyed, keyed);

    Layer faded;
    faded.pictureFade.inLength = std::nan("");
    EXPECT_NE(faded, faded);
}

TEST(ProjectEquality, LayerFieldsCount) {
    const Layer base;
    // Copies the base layer, applies one change and reports whether equality notices it. A field
    // left out of the comparison would make its line below fail.
    auto differs = [&](auto change) {
        Layer changed = base;
        change(changed);
        return !(changed == base);
    };
    // The grade is default-built, so what differs is only that one is present. Having a default
    // grade is not the same as having none.
    EXPECT_TRUE(differs([](Layer& l) { l.grade = grade::Grade{}; }));
    EXPECT_TRUE(differs([](Layer& l) { l.textAnimator = oxta::defaultSetup(); }));
    EXPECT_TRUE(differs([](Layer& l) { l.bakedPlace = Mat3{}; }));
    EXPECT_TRUE(differs([](Layer& l) { l.retimeCurve[1].y = 0.7; }));
    EXPECT_TRUE(differs([](Layer& l) { l.soundFade.outCurve = -1; }));
    EXPECT_TRUE(differs([](Layer& l) { l.spokenWords.push_back(Time{5}); }));
    EXPECT_TRUE(differs([](Layer& l) { l.charStyles.push_back(StyleRun{0, 1, {}}); }));
    EXPECT_TRUE(differs([](Layer& l) { l.streams = 2; }));
    EXPECT_TRUE(differs([](Layer& l) { l.sourceOut = Time{-1}; }));

    Layer graded = base;
    graded.grade = grade::Grade{};
    Layer graded2 = graded;
    EXPECT_EQ(graded, graded2);
    // Both layers now hold a grade, so this shows that the contents are compared and not just the
    // presence.
    graded2.grade->warp[3].s = 0.5;
    EXPECT_NE(graded, graded2);

    StyleRun run{0, 4, {}};
    StyleRun bold = run;
    bold.charStyle.style = "Bold";
    EXPECT_NE(run, bold);
    // Resetting the style takes the run back to the unset state, which equals a run that never had
    // one.
    bold.charStyle.style.reset();
    EXPECT_EQ(run, bold);
}

TEST(ProjectEquality, PropertyFields) {
    const Property base = property("p", 1.0);
    Property p = base;
    // A minimum of 0.0 must differ from what a newly built property holds, so zero cannot stand
    // for no minimum.
    p.min = 0.0;
    EXPECT_NE(p, base);
    p = base;
    p.keys.push_back(Keyframe{Time{1}, Value{2.0}});
    Property q = p;
    EXPECT_EQ(p, q);
    q.keys[0].easeOut.x = 0.5;
    EXPECT_NE(p, q);
    q = p;
    q.keys[0].out = Interpolation::Hold;
    EXPECT_NE(p, q);
    q = p;
    q.modifiers.push_back(Modifier{"wiggle", true, {property("wiggle.amount", 3.0)}});
    EXPECT_NE(p, q);
    Property r = q;
    EXPECT_EQ(q, r);
    // A modifier that is switched off still counts as a difference, and so does a changed value in
    // its settings below.
    r.modifiers[0].enabled = false;
    EXPECT_NE(q, r);
    r = q;
    r.modifiers[0].settings[0].value = 4.0;
    EXPECT_NE(q, r);
    q = p;
    q.expressionEnabled = false;
    EXPECT_NE(p, q);
}

// A project with a footage item and a composition whose layer carries
// properties in every list, an effect, a renderer setting and a modifier.
class ProjectLookups : public ::testing::Test {
protected:
    // Builds item 1 as footage and item 2 as a composition with layers 10 and 11. Layer 10 stays
    // empty and comes first, so a lookup that ignored the id and took the first layer would find
    // no properties.
    void SetUp() override {
        project.items.push_back(Item{ObjectId{1}, "clip", ObjectId{}, FootageData{}});

        CompData comp;
        comp.renderer.push_back(property("renderer.engine", std::int64_t{1}));
        Layer top;
        top.id = ObjectId{10};
        Layer layer;
        layer.id = ObjectId{11};
        Property position = property("transform.position", Vec2{1, 2});
        position.modifiers.push_back(Modifier{"wiggle", true, {property("wiggle.amount", 5.0)}});
        position.modifiers.push_back(Modifier{"shake", true, {property("shake.amplitude", 6.0)}});
        layer.transform.push_back(position);
        // Repeats a name from the transform list with another value: (1, 2) there and (9, 9) here.
        // text.source is shared between contents and material in the same way.
        layer.contents.push_back(property("transform.position", Vec2{9, 9}));
        layer.contents.push_back(property("text.source", std::string("hello")));
        layer.contents.push_back(property("odd#0", 7.0));
        layer.material.push_back(property("material.surface", std::int64_t{0}));
        layer.material.push_back(property("text.source", std::string("material")));
        EffectInstance blur;
        blur.id = ObjectId{20};
        blur.effect = "oxle.gaussianBlur";
        blur.params.push_back(property("blur.amount", 3.0));
        // The second parameter of the same name must stay hidden behind the first, so lookups
        // expect 3.0 and not 4.0.
        blur.params.push_back(property("blur.amount", 4.0));
        layer.effects.push_back(blur);
        comp.layers.push_back(top);
        comp.layers.push_back(layer);
        project.items.push_back(Item{ObjectId{2}, "Comp 1", ObjectId{}, comp});
    }

    Project project;
};

TEST_F(ProjectLookups, ItemsCompsAndLayers) {
    ASSERT_NE(project.item(ObjectId{1}), nullptr);
    EXPECT_EQ(project.comp(ObjectId{1}), nullptr);  // footage, not a composition
    EXPECT_EQ(project.comp(ObjectId{0}), nullptr);
    ASSERT_NE(project.comp(ObjectId{2}), nullptr);
    EXPECT_EQ(project.layer(ObjectId{2}, ObjectId{11})->id, ObjectId{11});
    EXPECT_EQ(project.layer(ObjectId{2}, ObjectId{12}), nullptr);
    // Item 1 exists but is footage, so asking it for a layer gives null, just as an unknown id
    // does. layerIndex reports the same failures as -1.
    EXPECT_EQ(project.layer(ObjectId{1}, ObjectId{11}), nullptr);
    EXPECT_EQ(project.layerIndex(ObjectId{2}, ObjectId{10}), 0);
    EXPECT_EQ(project.layerIndex(ObjectId{2}, ObjectId{11}), 1);
    EXPECT_EQ(project.layerIndex(ObjectId{2}, ObjectId{12}), -1);
    EXPECT_EQ(project.layerIndex(ObjectId{1}, ObjectId{11}), -1);
}

TEST_F(ProjectLookups, FirstItemWithAnIdDecides) {
    // A footage item placed before the composition with the same id hides it.
    Project shadowed = project;
    shadowed.items.insert(shadowed.items.begin(), Item{ObjectId{2}, "clip", ObjectId{}, FootageData{}});
    // The search ends at the first item with the id even though it is footage. The composition
    // behind it is then out of reach for comp, layer, layerIndex and resolve alike.
    EXPECT_EQ(shadowed.comp(ObjectId{2}), nullptr);
    EXPECT_EQ(shadowed.layer(ObjectId{2}, ObjectId{11}), nullptr);
    EXPECT_EQ(shadowed.layerIndex(ObjectId{2}, ObjectId{11}), -1);
    EXPECT_EQ(resolve(shadowed, PropertyRef{ObjectId{2}, ObjectId{11}, ObjectId{}, "text.source"}), nullptr);
}

TEST_F(ProjectLookups, LayerAndEffectLookupsTakeTheFirstMatch) {
    const Layer& layer = *project.layer(ObjectId{2}, ObjectId{11});
    EXPECT_EQ(layer.contentsProperty("transform.position")->value, Value(Vec2{9, 9}));
    EXPECT_EQ(layer.transformProperty("transform.position")->value, Value(Vec2{1, 2}));
    // A lookup in one list does not fall through to the others; text.source exists in contents and
    // material but not in transform. Trying several lists is left to resolve.
    EXPECT_EQ(layer.transformProperty("text.source"), nullptr);
    EXPECT_NE(layer.materialProperty("material.surface"), nullptr);
    ASSERT_NE(layer.effect(ObjectId{20}), nullptr);
    EXPECT_EQ(layer.effect(ObjectId{21}), nullptr);
    EXPECT_EQ(layer.effect(ObjectId{20})->param("blur.amount")->value, Value(3.0));
    EXPECT_EQ(layer.transform[0].modifiers[1].setting("shake.amplitude")->value, Value(6.0));
    // Setting names are searched within one modifier only: wiggle.amount belongs to modifier 0,
    // not to modifier 1.
    EXPECT_EQ(layer.transform[0].modifiers[1].setting("wiggle.amount"), nullptr);
}

TEST_F(ProjectLookups, Resolve) {
    struct Case {
        const char* label;
        PropertyRef ref;
        const Value* expected;  // null: nothing resolves
    };
    // The cases point at these values, so they are declared before the table and live as long as
    // it does.
    const Value transformPosition{Vec2{1, 2}};
    const Value engine{std::int64_t{1}};
    const Value blur{3.0};
    const Value text{std::string("hello")};
    const Value material{std::int64_t{0}};
    const Value wiggle{5.0};
    const Value shake{6.0};
    const Value odd{7.0};
    const ObjectId c{2}, l{11}, e{20}, none{};
    // A name such as transform.position#1/shake.amplitude splits into the property, the modifier
    // index 1 and the setting. The index must be plain digits, so an empty, signed or lettered one
    // finds nothing. The huge index has 23 digits, more than 64 bits can hold, and must not wrap
    // round to a modifier that exists. Without a layer the name is sought in the renderer
    // settings, and an effect id then makes it fail.
    const Case cases[] = {
        {"transform before contents", {c, l, none, "transform.position"}, &transformPosition},
        {"contents before material", {c, l, none, "text.source"}, &text},
        {"material", {c, l, none, "material.surface"}, &material},
        {"renderer setting", {c, none, none, "renderer.engine"}, &engine},
        {"renderer with an effect id", {c, none, e, "renderer.engine"}, nullptr},
        {"effect parameter", {c, l, e, "blur.amount"}, &blur},
        {"missing parameter", {c, l, e, "blur.size"}, nullptr},
        {"missing effect", {c, l, ObjectId{21}, "blur.amount"}, nullptr},
        {"missing layer", {c, ObjectId{12}, none, "transform.position"}, nullptr},
        {"footage item", {ObjectId{1}, none, none, "renderer.engine"}, nullptr},
        {"missing item", {ObjectId{3}, l, none, "transform.position"}, nullptr},
        {"missing name", {c, l, none, "transform.scale"}, nullptr},
        {"first modifier setting", {c, l, none, "transform.position#0/wiggle.amount"}, &wiggle},
        {"second modifier setting", {c, l, none, "transform.position#1/shake.amplitude"}, &shake},
        {"setting of another modifier", {c, l, none, "transform.position#0/shake.amplitude"}, nullptr},
        {"index past the modifiers", {c, l, none, "transform.position#2/wiggle.amount"}, nullptr},
        {"huge index", {c, l, none, "transform.position#99999999999999999999999/wiggle.amount"}, nullptr},
        {"no digits", {c, l, none, "transform.position#/wiggle.amount"}, nullptr},
        {"non-digits", {c, l, none, "transform.position#a/wiggle.amount"}, nullptr},
        {"sign", {c, l, none, "transform.position#+0/wiggle.amount"}, nullptr},
        {"modifier of a missing property", {c, l, none, "transform.scale#0/wiggle.amount"}, nullptr},
        // Without a "/" after the "#" the name is an ordinary match name.
        {"not a modifier reference", {c, l, none, "odd#0"}, &odd},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        // as_const selects the overload for a const project; the next test covers the one that
        // returns a changeable property.
        const Property* found = resolve(std::as_const(project), k.ref);
        if (!k.expected) {
            EXPECT_EQ(found, nullptr);
        } else {
            // The assertion ends the test on null, before the next line would read through the
            // pointer.
            ASSERT_NE(found, nullptr);
            EXPECT_EQ(found->value, *k.expected);
        }
    }
}

TEST_F(ProjectLookups, ResolveGivesAChangeableProperty) {
    Property* setting =
        resolve(project, PropertyRef{ObjectId{2}, ObjectId{11}, ObjectId{}, "transform.position#0/wiggle.amount"});
    ASSERT_NE(setting, nullptr);
    // Writes through the returned pointer and reads back along another path, which shows that
    // resolve points into the project and not at a copy.
    setting->value = 8.0;
    EXPECT_EQ(project.layer(ObjectId{2}, ObjectId{11})->transform[0].modifiers[0].settings[0].value, Value(8.0));

    Property* engine = resolve(project, PropertyRef{ObjectId{2}, ObjectId{}, ObjectId{}, "renderer.engine"});
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine, &project.comp(ObjectId{2})->renderer[0]);
}

TEST(WorkArea, ClampsToTheDuration) {
    struct Case {
        const char* label;
        std::int64_t duration;
        std::int64_t storedIn, storedOut;
        std::int64_t in, out;
    };
    const std::int64_t s = kSecond;
    // A stored end of zero or less means open, so 3 s to 0 becomes 3 s to 10 s. Limits outside the
    // composition are cut back: -2 s to 4 s gives 0 to 4 s. If nothing is left, as with 12 s to 15
    // s in a 10 s composition, the whole duration is used. A duration of zero or less gives the
    // range 0 to 1, so the result still spans one tick.
    const Case cases[] = {
        {"unset", 10 * s, 0, 0, 0, 10 * s},
        {"open end", 10 * s, 3 * s, 0, 3 * s, 10 * s},
        {"negative end", 10 * s, 3 * s, -1, 3 * s, 10 * s},
        {"inside", 10 * s, 2 * s, 4 * s, 2 * s, 4 * s},
        {"end past the duration", 10 * s, 2 * s, 20 * s, 2 * s, 10 * s},
        {"wholly past the duration", 10 * s, 12 * s, 15 * s, 0, 10 * s},
        {"negative start", 10 * s, -2 * s, 4 * s, 0, 4 * s},
        {"empty", 10 * s, 5 * s, 5 * s, 0, 10 * s},
        {"reversed", 10 * s, 6 * s, 5 * s, 0, 10 * s},
        {"zero duration", 0, 0, 0, 0, 1},
        {"negative duration", -5 * s, 2 * s, 3 * s, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CompData comp;
        comp.duration = Time{c.duration};
        comp.workArea = {Time{c.storedIn}, Time{c.storedOut}};
        const auto [in, out] = workArea(comp);
        EXPECT_EQ(in.ticks, c.in);
        EXPECT_EQ(out.ticks, c.out);
    }
}

TEST(AutoDuration, FollowsTheContentInWholeFrames) {
    struct Case {
        const char* label;
        FrameRate rate;
        std::vector<Layer> layers;
        std::int64_t expected;
    };
    const std::int64_t s = kSecond;
    // The result is the latest layer end, at least 5 s, rounded up to a whole frame. At 30 frames
    // per second a frame has 23'520'000 ticks, so 7.01 s is 210.3 frames and becomes 211, or
    // 4'962'720'000 ticks. At 29.97 the 5 s minimum is 149.85 frames and becomes 150, which is why
    // it comes out above 5 s. An end exactly on a frame stays put, and one tick more adds a frame.
    // A rate with a numerator or denominator of zero or less gives 0.
    const Case cases[] = {
        {"no layers", {30, 1}, {}, 5 * s},
        {"short content", {30, 1}, {layerEnding(2 * s)}, 5 * s},
        {"7.01 s at 30", {30, 1}, {layerEnding(4'946'256'000)}, 4'962'720'000},
        {"on a frame boundary", {30, 1}, {layerEnding(7 * s)}, 7 * s},
        {"one tick past a frame", {30, 1}, {layerEnding(7 * s + 1)}, 7 * s + 23'520'000},
        {"latest layer wins", {30, 1}, {layerEnding(6 * s), layerEnding(8 * s), layerEnding(7 * s)}, 8 * s},
        {"5 s at 29.97", {30000, 1001}, {}, 3'531'528'000},
        {"frame 200 at 29.97",
         {30000, 1001},
         {layerEnding(std::int64_t{200} * 23'543'520)},
         std::int64_t{200} * 23'543'520},
        {"one tick past frame 200 at 29.97",
         {30000, 1001},
         {layerEnding(std::int64_t{200} * 23'543'520 + 1)},
         std::int64_t{201} * 23'543'520},
        {"cameras and lights never extend it",
         {30, 1},
         {layerEnding(20 * s, LayerKind::Camera), layerEnding(30 * s, LayerKind::Light), layerEnding(2 * s)},
         5 * s},
        {"only a camera", {30, 1}, {layerEnding(20 * s, LayerKind::Camera)}, 5 * s},
        // (end - 1) * num overflows 64 bits here.
        {"long content at 29.97", {30000, 1001}, {layerEnding(400'000'000'000'000'000)}, 400'000'000'019'299'680},
        {"numerator 0", {0, 1}, {layerEnding(7 * s)}, 0},
        {"denominator 0", {30, 0}, {layerEnding(7 * s)}, 0},
        {"negative numerator", {-30, 1}, {layerEnding(7 * s)}, 0},
        {"negative denominator", {30, -1}, {layerEnding(7 * s)}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CompData comp;
        comp.frameRate = c.rate;
        comp.layers = c.layers;
        EXPECT_EQ(autoDurationOf(comp).ticks, c.expected);
    }
}

TEST(AutoDuration, ContentEnd) {
    CompData comp;
    // The 5 s minimum and the frame rounding belong to autoDurationOf; contentEnd gives the bare
    // end, which is 0 without content.
    EXPECT_EQ(contentEnd(comp).ticks, 0);
    comp.layers = {layerEnding(9 * kSecond, LayerKind::Light), layerEnding(3 * kSecond, LayerKind::Text)};
    EXPECT_EQ(contentEnd(comp).ticks, 3 * kSecond);
    // Cameras and lights are skipped even when nothing else is there, so the end falls back to 0
    // and not to 9 s.
    comp.layers = {layerEnding(9 * kSecond, LayerKind::Camera)};
    EXPECT_EQ(contentEnd(comp).ticks, 0);
}

}  // namespace
}  // namespace oxle::core

namespace oxle::core {
namespace {

// Lookups by id answer as a search from the front would, however the lists
// changed since the last look, in the original and in copies.
TEST(ProjectIndex, LookupsFollowEveryChangeOfTheLists) {
    Project project;
    CompData comp;
    for (std::uint64_t id = 10; id < 20; ++id) {
        Layer layer;
        layer.id = ObjectId{id};
        comp.layers.push_back(layer);
    }
    project.items.push_back(Item{ObjectId{1}, "Comp", ObjectId{}, comp});
    // Looks up each layer by id and checks both its index and its address. The address proves that
    // the result lies in this project's own list and not in one it was copied from. Running it
    // between edits also means that positions found earlier are out of date when the next lookup
    // comes.
    const auto expectAll = [](const Project& p) {
        const CompData& c = *p.comp(ObjectId{1});
        for (std::size_t i = 0; i < c.layers.size(); ++i) {
            EXPECT_EQ(p.layerIndex(ObjectId{1}, c.layers[i].id), static_cast<std::int32_t>(i));
            EXPECT_EQ(p.layer(ObjectId{1}, c.layers[i].id), &c.layers[i]);
        }
    };
    expectAll(project);
    // Refers to the list itself and not to an element, so it stays valid when the list grows. It
    // would dangle if the project's items were moved in memory.
    std::vector<Layer>& layers = project.comp(ObjectId{1})->layers;
    Layer added;
    added.id = ObjectId{30};
    layers.push_back(added);  // at the end
    expectAll(project);
    added.id = ObjectId{31};
    layers.insert(layers.begin(), added);  // at the top
    expectAll(project);
    // The list now starts 31, 10, 11, 12, 13, so index 4 is layer 13, which must no longer be
    // found below.
    layers.erase(layers.begin() + 4);
    EXPECT_EQ(project.layer(ObjectId{1}, ObjectId{13}), nullptr);
    expectAll(project);
    std::reverse(layers.begin(), layers.end());
    expectAll(project);
    // Changes an id without changing the size or order of the list, so a check of the length alone
    // would miss it. After the reversal index 2 held layer 18.
    layers[2].id = ObjectId{40};  // edited in place
    EXPECT_EQ(project.layerIndex(ObjectId{1}, ObjectId{40}), 2);
    expectAll(project);

    Project copy = project;
    // Takes layer 31 off the end, where the reversal left it, and the next line puts it back at
    // index 1. Removing it first keeps ids unique, which expectAll needs because a repeated id
    // would give the first index twice.
    copy.comp(ObjectId{1})->layers.pop_back();
    copy.comp(ObjectId{1})->layers.insert(copy.comp(ObjectId{1})->layers.begin() + 1, added);
    expectAll(copy);
    // The original still has layer 31 at the end, so this fails if the copy shares its list or its
    // remembered positions.
    expectAll(project);
    // A repeated id put in front of a known one hides it, as in a search.
    copy.items.insert(copy.items.begin(), Item{ObjectId{1}, "clip", ObjectId{}, FootageData{}});
    EXPECT_EQ(copy.comp(ObjectId{1}), nullptr);
    // The original is not used after this; the moved project must answer from its own lists.
    Project moved = std::move(project);
    expectAll(moved);
}

}  // namespace
}  // namespace oxle::core
