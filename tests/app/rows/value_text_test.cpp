// The texts of value fields: every value alternative, the number rules in
// their order, material slots, effect menus, and the number fields that show
// sizes and points normalised; numbers read "." whatever the locale.
#include "app/app_state_fixture.h"

#include "app/rows/value_text.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/drag_specs.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"

#include <clocale>

namespace oxle::app::test {
namespace {

using core::makeProperty;
using core::PropertyRef;
using core::Value;

core::Path squarePath(bool closed) {
    core::Path path;
    path.closed = closed;
    // The list's type comes from the first element, the only one that names std::pair; the others
    // are converted to it.
    for (const auto& [x, y] : {std::pair{0.0, 0.0}, {10.0, 0.0}, {10.0, 10.0}, {0.0, 10.0}}) {
        core::PathVertex v;
        v.x = x;
        v.y = y;
        // Gives the vertices z values of 0.25, 10.25, 20.25 and 10.25, which never equal their x
        // or y, so a mixed-up field shows in the text.
        v.z = x + y + 0.25;
        path.v.push_back(v);
    }
    return path;
}

TEST(FormatValue, EveryValueAndNumberRule) {
    struct Case {
        // The id alone selects the number rule: every row gets the same label, and no row sets a
        // range.
        const char* id;
        Value value;
        int component;
        const char* text;
    };
    // Two rows lie exactly halfway between two decimals and round to the even digit: -7.75 gives
    // "-7.8" and 20.25 gives "20.2". A path index splits as (index - 1) / 3: 4 is vertex 1, x; 9
    // is vertex 2, z; 13 would be vertex 4, past the last one, and gives an empty text.
    const Case cases[] = {
        {"transform.opacity", 50.0, 0, "50 %"},
        {"trim.start", 12.34, 0, "12.3 %"},
        {"audio.levels", -3.0, 0, "-3.0 dB"},
        {"audio.levels", 3.0, 0, "+3.0 dB"},
        {"transform.rotation", 45.0, 0, "45.0°"},
        {"particles.count", 12.6, 0, "13"},
        {"motion.duration", 4.0, 0, "4"},  // a modifier setting counting frames
        {"material.roughness", 0.456, 0, "0.46"},
        {"material.slot.2.roughness", 0.456, 0, "0.46"},
        {"transform.scale", core::Vec2{100, 50}, 0, "100.0 %"},
        {"transform.scale", core::Vec2{100, 50}, 1, "50.0 %"},
        {"transform.position", core::Vec2{12.25, -7.75}, 1, "-7.8"},
        {"text.color", core::Color{1, 0, 0, 1}, 0, "Color"},
        {"layer.switch", true, 0, "On"},
        {"layer.switch", false, 0, "Off"},
        {"renderer.engine", std::int64_t{1}, 0, "Oxle's Raytracer"},
        {"renderer.engine", std::int64_t{7}, 0, "7"},
        {"renderer.engine", std::int64_t{-1}, 0, "-1"},
        {"text.source", std::string("Hello"), 0, "Hello"},
        {"shape.path", squarePath(true), 0, "4 points · closed"},
        {"shape.path", squarePath(false), 0, "4 points · open"},
        {"shape.path", squarePath(false), 4, "10.0"},  // vertex 1, x
        {"shape.path", squarePath(false), 9, "20.2"},  // vertex 2, z
        {"shape.path", squarePath(false), 13, ""},     // vertex 4 is missing
    };
    // The rows with 7 and -1 rely on these being outside the table, where the bare number is
    // shown. If the table grew past seven options, the first of them would show a label.
    ASSERT_EQ(core::enumOptions("renderer.engine").size(), 3u);
    for (const Case& c : cases) {
        EXPECT_EQ(formatValue(makeProperty(c.id, "Value", c.value), c.value, c.component), c.text)
            << c.id << " " << c.component;
    }
}

// Shows which rule has priority: the decimals given by the catalogue come first, and only a
// property without them gets decimals that fit its drag step.
TEST(FormatValue, ACatalogueDecimalCountWinsAndOtherNumbersFollowTheirDragStep) {
    // The rectangle mask's roundness has one decimal and a unit in the catalogue.
    const core::Property roundness = makeProperty("rectMask.roundness", "Roundness", 12.34, 0.0, 100.0);
    EXPECT_EQ(formatValue(roundness, 12.34, 0), "12.3 %");

    struct Case {
        core::Property property;
        // Checked before the text, so that a change of the drag rule fails there and isn't
        // mistaken for a formatting error.
        double step;  // what the drag rule gives it
        const char* text;
    };
    // The value is 0.5 throughout and only the range differs. A step of 0.001 gives three
    // decimals, 0.01 gives two and 0.05 gives one.
    const Case cases[] = {
        {makeProperty("test.fine", "Amount", 0.5, 0.0, 0.4), 0.001, "0.500"},
        {makeProperty("test.middle", "Amount", 0.5, 0.0, 4.0), 0.01, "0.50"},
        {makeProperty("test.coarse", "Amount", 0.5, 0.0, 400.0), 0.05, "0.5"},  // 0.05 is no longer fine
    };
    for (const Case& c : cases) {
        ASSERT_NEAR(core::dragSpec(c.property).step, c.step, 1e-12) << c.property.match;
        EXPECT_EQ(formatValue(c.property, 0.5, 0), c.text) << c.property.match;
    }
}

TEST(FormatValue, NumbersReadAPointInAnyLocale) {
    // With a null name setlocale only asks for the current locale. The text it returns may be
    // overwritten by the next call, so it is copied before the switch.
    const std::string saved = std::setlocale(LC_NUMERIC, nullptr);
    bool switched = false;
    // Names of locales differ between systems. A name that isn't installed returns null and
    // changes nothing, so the loop can go on to the next one.
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"}) {
        if (std::setlocale(LC_NUMERIC, name)) {
            switched = true;
            break;
        }
    }
    const std::string trim = formatValue(makeProperty("trim.start", "Start", 12.34), 12.34, 0);
    // The property holds a zero point while 1.5 is passed in: the text comes from the value
    // argument, not from what the property stores.
    const std::string scale =
        formatValue(makeProperty("transform.scale", "Scale", core::Vec2{}), core::Vec2{1.5, 2}, 0);
    // Restored before the checks, so that the test output and later tests in the process don't run
    // with a decimal comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(trim, "12.3 %");
    EXPECT_EQ(scale, "1.5 %");
    // The checks above have run in any case. The skip only reports that they didn't meet a locale
    // with a comma.
    if (!switched) GTEST_SKIP() << "no locale with a decimal comma is installed";
}

TEST(ValueRows, MenusPresetsLayerPickersAndGroupNames) {
    // The field is recognised both directly under "material" and inside a numbered slot.
    EXPECT_TRUE(isPresetField("material.preset"));
    EXPECT_TRUE(isPresetField("material.slot.3.preset"));
    EXPECT_FALSE(isPresetField("material.roughness"));

    for (const char* id : {"physics.ropeStartLayer", "physics.ropeEndLayer", "particles.layer", "material.layer",
                           "material.slot.1.layer"}) {
        EXPECT_TRUE(isLayerPicker(id)) << id;
    }
    EXPECT_FALSE(isLayerPicker("transform.position"));

    // Holding a string isn't enough to be a text menu; the catalogue has to list options for the
    // parameter, as the test of effect menus sets up.
    EXPECT_FALSE(isTextMenu(makeProperty("text.font", "Font", std::string("Arial"))));

    struct Case {
        core::LayerKind kind;
        const char* name;
    };
    // The last row is a value outside the enumeration. It must reach the same fallback name as the
    // kinds without a name of their own.
    const Case kinds[] = {
        {core::LayerKind::Solid, "Solid"},
        {core::LayerKind::Text, "Text"},
        {core::LayerKind::Shape, "Polyline"},
        {core::LayerKind::Camera, "Camera Options"},
        {core::LayerKind::Primitive, "3D Shape"},
        {core::LayerKind::Polyline3d, "Polyline 3D"},
        {core::LayerKind::Null, "Contents"},
        {core::LayerKind::Footage, "Contents"},
        {static_cast<core::LayerKind>(99), "Contents"},
    };
    for (const Case& c : kinds) {
        core::Layer layer;
        layer.kind = c.kind;
        EXPECT_EQ(contentsGroupName(layer), c.name) << static_cast<int>(c.kind);
    }
    core::Layer svg;
    // Here the kind is left at its default and the name follows from the contents: the presence of
    // this property makes the group "SVG".
    svg.contents.push_back(makeProperty("svg.originalColor", "Original Color", true));
    EXPECT_EQ(contentsGroupName(svg), "SVG");
}

class DisplayTextTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        // The normalised texts below are shares of this size, so 960 and 540 are its halves.
        layer = app->addSolidLayer(comp, "Solid", core::Color{1, 1, 1, 1}, core::Vec2{1920, 1080}, 0);
    }

    // Formats the value passed in, not the stored one, so a test can try values without editing
    // the project. If the property is missing, the empty text avoids a null dereference after the
    // reported failure.
    std::string shown(const PropertyRef& ref, const Value& value, int component) const {
        const core::Property* property = core::resolve(app->project, ref);
        EXPECT_NE(property, nullptr) << ref.name;
        return property ? displayText(*app, ref, *property, value, component) : std::string();
    }

    PropertyRef ref(const std::string& name, core::ObjectId effect = {}) const { return {comp, layer, effect, name}; }

    core::ObjectId comp;
    core::ObjectId layer;
};

TEST_F(DisplayTextTest, SizesAndPointsShowNormalised) {
    const core::ObjectId mask = app->addEffect(comp, layer, "oxle.rectMask");
    ASSERT_NE(mask.value, 0u);
    EXPECT_EQ(shown(ref("rectMask.size", mask), core::Vec2{960, 540}, 0), "0.500");
    EXPECT_EQ(shown(ref("rectMask.size", mask), core::Vec2{960, 540}, 1), "0.500");

    EXPECT_EQ(shown(ref("transform.position"), core::Vec2{960, 540}, 0), "0.500");
    EXPECT_EQ(shown(ref("transform.position"), core::Vec2{960, 540}, 1), "0.500");
    // The centre reads 0.500 in either direction, so a second point is needed to show the flip: 1
    // - 270 / 1080 = 0.750.
    EXPECT_EQ(shown(ref("transform.position"), core::Vec2{480, 270}, 1), "0.750");  // y counts upwards

    // Asked from the layer instead of assumed to be zero. As y counts upwards, the origin at the
    // top left reads 0 across and 1 up.
    const core::Vec2 origin = core::layerOrigin(app->project, *app->project.layer(comp, layer), {});
    EXPECT_EQ(shown(ref("transform.anchorPoint"), origin, 0), "0.000");
    EXPECT_EQ(shown(ref("transform.anchorPoint"), origin, 1), "1.000");

    // Other properties keep their plain texts.
    EXPECT_EQ(shown(ref("transform.opacity"), 50.0, 0), "50 %");
    EXPECT_EQ(shown(ref("transform.scale"), core::Vec2{100, 50}, 1), "50.0 %");
}

TEST_F(DisplayTextTest, APointAmountOfAModifierShowsThreeDecimals) {
    ASSERT_TRUE(app->addModifier(ref("transform.position"), "shake"));
    ASSERT_TRUE(app->addModifier(ref("transform.opacity"), "shake"));
    // Both refs name the first modifier, index 0, of their property.
    const PropertyRef onPoint = ref(core::modifierSettingRef("transform.position", 0, "shake.amplitude"));
    const PropertyRef onNumber = ref(core::modifierSettingRef("transform.opacity", 0, "shake.amplitude"));
    EXPECT_EQ(shown(onPoint, 0.05, 0), "0.050");
    EXPECT_EQ(shown(onPoint, core::Vec2{0.25, 0.5}, 1), "0.500");
    // A value of the wrong type reads as zero and still gets the three decimals, so the field
    // never stays empty.
    EXPECT_EQ(shown(onPoint, std::string("x"), 0), "0.000");
    const core::Property* amount = core::resolve(app->project, onNumber);
    ASSERT_NE(amount, nullptr);
    // On a plain number the setting has no special text and must match formatValue exactly.
    EXPECT_EQ(shown(onNumber, 5.0, 0), formatValue(*amount, 5.0, 0));
}

TEST_F(DisplayTextTest, EffectMenusShowTheirLabels) {
    // A plug-in's menu of a choice parameter names the choice.
    core::setParamOptionsHook([](std::uint64_t, std::string_view id) -> std::optional<core::ParamMenu> {
        // The hook is asked for any parameter, so it has to answer nullopt for ids that aren't its
        // own.
        if (id != "ofx.test.mode") return std::nullopt;
        return core::ParamMenu{{"Soft", "Hard"}, {}, {}};
    });
    // This property is never added to the project. Menu texts need only the ref, the property and
    // the value, so the effect id 5 is made up as well.
    const core::Property mode = makeProperty("ofx.test.mode", "Mode", std::int64_t{1});
    const PropertyRef onEffect{comp, layer, core::ObjectId{5}, "ofx.test.mode"};
    // The stored integer is an index into the labels: 1 is "Hard", and 2 is past the end and has
    // no text. The same name without an effect id has none either, as only effect parameters have
    // such menus.
    EXPECT_EQ(effectMenuText(onEffect, mode, std::int64_t{1}), "Hard");
    EXPECT_EQ(effectMenuText(onEffect, mode, std::int64_t{2}), std::nullopt);
    EXPECT_EQ(effectMenuText(PropertyRef{comp, layer, {}, "ofx.test.mode"}, mode, std::int64_t{1}), std::nullopt);
    EXPECT_EQ(displayText(*app, onEffect, mode, std::int64_t{0}, 0), "Soft");
    // The hook is shared by the whole process, so it must be removed before other tests run. The
    // check after it shows that the label came from the hook.
    core::setParamOptionsHook({});
    EXPECT_EQ(effectMenuText(onEffect, mode, std::int64_t{1}), std::nullopt);

    // A text parameter with a catalogue menu shows the label of its stored text.
    core::EffectParamDesc kind;
    kind.id = "testMenu.kind";
    kind.label = "Kind";
    kind.defaultValue = std::string("b");
    // The labels and the stored texts are matched by position: "b" is second in optionValues, so
    // the second label, "Beta", is shown.
    kind.options = {"Alpha", "Beta"};
    kind.optionValues = {"a", "b"};
    core::EffectDesc effect;
    effect.id = "test.menuEffect";
    effect.name = "Menu Effect";
    effect.params.push_back(kind);
    // Must come before the checks, since isTextMenu finds the options in the catalogue, not in the
    // property.
    core::registerEffects({effect}, {});
    const core::Property text = makeProperty("testMenu.kind", "Kind", std::string("b"));
    EXPECT_TRUE(isTextMenu(text));
    EXPECT_EQ(effectMenuText(PropertyRef{comp, layer, core::ObjectId{5}, "testMenu.kind"}, text, std::string("b")),
              "Beta");
    EXPECT_EQ(effectMenuText(PropertyRef{comp, layer, {}, "testMenu.kind"}, text, std::string("b")), std::nullopt);
}

}  // namespace
}  // namespace oxle::app::test
