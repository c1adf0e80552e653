// Edits across the selected layers: which other layers an edit reaches, one
// undo step for all of them, and the font and style edits that keep each
// layer's font and style a pair that exists.
#include "app/app_state_fixture.h"

#include "app/rows/selected_edit.h"

#include <map>

namespace oxle::app::test {
namespace {

using core::ObjectId;
using core::PropertyRef;

// The styles of a few made-up families; a family nobody knows has none.
std::vector<std::string> tableStyles(const std::string& family) {
    // The order inside each list matters: the first entry is the fallback style when a family has
    // no "Regular". "Display" therefore falls back to "Black", while "Mono" gives "Regular"
    // although "Light" comes first.
    static const std::map<std::string, std::vector<std::string>> table{
        {"Sans", {"Regular", "Bold", "Italic"}},
        {"Mono", {"Light", "Regular"}},
        {"Display", {"Black", "Heavy"}},
    };
    // An unknown family must come back as an empty list, because setFont takes that as a reason to
    // leave the style as it is.
    const auto found = table.find(family);
    return found == table.end() ? std::vector<std::string>{} : found->second;
}

// Three text layers and one solid in the active composition. The solid has transform properties
// but no text ones, so it stands for a selected layer that a text edit can't reach.
class SelectedEditTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        // The loop variable is a reference, so the new ids land in the member array. Tests count
        // on what a new text layer holds: font "Arial", style "Regular" and opacity 100.
        for (ObjectId& layer : text) layer = app->addTextLayer(comp, "Text", "Hello", 40, 0);
        solid = app->addSolidLayer(comp, "Solid", core::Color{1, 0, 0, 1}, core::Vec2{100, 100}, 0);
    }

    // The empty third field is the effect id, so the result names a property of the layer itself.
    // Refs to effect parameters have to be spelled out in full.
    PropertyRef ref(ObjectId layer, const std::string& name) const { return PropertyRef{comp, layer, {}, name}; }

    // The ref must resolve, since the property is dereferenced right after the check. For
    // properties that may be missing, textAt gives an empty string instead.
    const core::Property& property(const PropertyRef& r) const {
        const core::Property* p = core::resolve(app->project, r);
        EXPECT_NE(p, nullptr) << r.name;
        return *p;
    }

    // Reads through the function under test, so a missing property and a value that isn't text
    // both show as "".
    std::string textAt(ObjectId layer, const std::string& name) const {
        return selected_edit::textOf(app->project, ref(layer, name), {});
    }

    // Sets a text property without an undo step, as a loaded project would hold it.
    void put(ObjectId layer, const std::string& name, std::string value) {
        // Writing straight to the value bypasses undoSteps. Step counts stay unaffected, and
        // undoing the first real edit brings back exactly what was put here.
        core::resolve(app->project, ref(layer, name))->value = std::move(value);
    }

    // The document alone, whose undo the edits are tested against.
    core::Document& document() { return *app; }

    std::size_t steps() const { return app->undoSteps.size(); }
    // Calling back() on an empty vector is undefined, so a document without steps gives an empty
    // name.
    std::string lastStep() const { return app->undoSteps.empty() ? std::string() : app->undoSteps.back().name; }

    ObjectId comp;
    ObjectId text[3];
    ObjectId solid;
};

// The edited layer stands second in this selection, which shows that it is taken out wherever it
// stands and that the rest keep the selection's order instead of the order of creation.
TEST_F(SelectedEditTest, OthersAreTheSameLayerPropertyOnTheOtherSelectedLayersInSelectionOrder) {
    const std::vector<ObjectId> selection{text[2], text[0], solid, text[1]};
    const std::vector<PropertyRef> others =
        selected_edit::others(app->project, comp, selection, ref(text[0], "text.font"));
    // The solid has no font and is left out.
    EXPECT_EQ(others, (std::vector<PropertyRef>{ref(text[2], "text.font"), ref(text[1], "text.font")}));
    // Unlike others(), targets() includes the edited property and puts it first, although text[2]
    // comes before it in the selection.
    EXPECT_EQ(
        selected_edit::targets(app->project, comp, selection, ref(text[0], "text.font")),
        (std::vector<PropertyRef>{ref(text[0], "text.font"), ref(text[2], "text.font"), ref(text[1], "text.font")}));

    // A transform property reaches every selected layer, the solid too.
    EXPECT_EQ(selected_edit::others(app->project, comp, selection, ref(text[0], "transform.opacity")).size(), 3u);
}

// Each row breaks one condition for spreading and expects an empty list. A new condition in
// others() deserves a row of its own.
TEST_F(SelectedEditTest, SomeEditsDoNotSpread) {
    const ObjectId effect = app->addEffect(comp, text[0], "oxle.textFontMorph");
    ASSERT_NE(effect.value, 0u);
    // The property still exists under the same name but now holds a double instead of a string.
    // Only the row about value types edits "text.font", so the other rows don't notice.
    core::resolve(app->project, ref(text[1], "text.font"))->value = 12.0;  // a font of another value type
    const std::vector<ObjectId> all{text[0], text[1], text[2]};
    // A real composition, so that its row tests a mismatch between the composition passed in and
    // the one in the ref, not an id that leads nowhere.
    const ObjectId otherComp = app->createComp("Other", 100, 100, {30, 1}, core::kDefaultCompDuration, {}, 2, false);

    struct Case {
        const char* what;
        PropertyRef edited;
        // Passed to others() beside the edited ref, which has a composition of its own. The two
        // differ only in the row "another composition".
        ObjectId comp;
        std::vector<ObjectId> selection;
        std::vector<PropertyRef> expected;
    };
    // In the last row text[0] does have a style, but the edited solid doesn't. Without a resolved
    // edited property there is no value type to match, so nothing is reached.
    const Case cases[] = {
        {"an effect parameter", PropertyRef{comp, text[0], effect, "textFontMorph.font"}, comp, all, {}},
        {"an edited layer that is not selected", ref(text[0], "text.style"), comp, {text[1], text[2]}, {}},
        {"a single selection", ref(text[0], "text.style"), comp, {text[0]}, {}},
        {"a layer without the property", ref(text[0], "text.style"), comp, {text[0], solid}, {}},
        {"a property of another value type", ref(text[0], "text.font"), comp, {text[0], text[1]}, {}},
        {"another composition", ref(text[0], "text.style"), otherComp, all, {}},
        {"a composition setting", PropertyRef{comp, {}, {}, "renderer.engine"}, comp, all, {}},
        {"an edited property that does not resolve", ref(solid, "text.style"), comp, {solid, text[0]}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(selected_edit::others(app->project, c.comp, c.selection, c.edited), c.expected) << c.what;
    }
}

// The first edit has one target and the second has three, which shows both who names the undo step
// and how many steps are made.
TEST_F(SelectedEditTest, OneTargetKeepsTheDocumentsStepAndSeveralMakeOneStepThatUndoesTogether) {
    const std::size_t before = steps();
    selected_edit::setValue(*app, comp, {text[0]}, ref(text[0], "transform.opacity"), 40.0, {}, "Change Opacity");
    EXPECT_EQ(steps(), before + 1);
    // With a single target the name passed in is not used: the step carries the name the document
    // gives its own value change.
    EXPECT_EQ(lastStep(), "Change Value");

    const std::vector<ObjectId> all{text[1], text[0], text[2]};
    selected_edit::setValue(*app, comp, all, ref(text[0], "transform.opacity"), 25.0, {}, "Change Opacity");
    // Three layers were written but the count rises by one, from before + 1 to before + 2, so the
    // writes are grouped.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(lastStep(), "Change Opacity");
    for (const ObjectId layer : text) EXPECT_EQ(property(ref(layer, "transform.opacity")).value, core::Value{25.0});

    // One undo must revert all three layers. text[0] returns to the 40 of the first edit, and the
    // other two to their initial 100.
    ASSERT_TRUE(document().undo());
    EXPECT_EQ(property(ref(text[0], "transform.opacity")).value, core::Value{40.0});
    EXPECT_EQ(property(ref(text[1], "transform.opacity")).value, core::Value{100.0});
    EXPECT_EQ(property(ref(text[2], "transform.opacity")).value, core::Value{100.0});
}

// Covers the choice of style after a font change: keep the style if the new family has it, else
// take "Regular", else the family's first style, and change nothing for an unknown family.
TEST_F(SelectedEditTest, ANewFontGivesEachLayerAStyleItHas) {
    // "Mono" has "Light" and "Regular" only, so "Bold" and "Italic" must be replaced while "Light"
    // may stay.
    put(text[0], "text.style", "Bold");
    put(text[1], "text.style", "Italic");
    put(text[2], "text.style", "Light");
    const std::size_t before = steps();
    selected_edit::setFont(*app, comp, {text[0], text[1], text[2]}, ref(text[0], "text.font"), "Mono", {}, tableStyles);
    // Three fonts and two styles change here, still within one step.
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), "Change Font");
    for (const ObjectId layer : text) EXPECT_EQ(textAt(layer, "text.font"), "Mono");
    EXPECT_EQ(textAt(text[0], "text.style"), "Regular");
    EXPECT_EQ(textAt(text[1], "text.style"), "Regular");
    EXPECT_EQ(textAt(text[2], "text.style"), "Light");  // Mono has it

    // A family without "Regular" gives its first style; one target is a step of its own too.
    selected_edit::setFont(*app, comp, {text[0]}, ref(text[0], "text.font"), "Display", {}, tableStyles);
    // One layer, but two properties change, font and style. They must share a step, or a single
    // undo would leave a pair that doesn't exist.
    EXPECT_EQ(steps(), before + 2);
    EXPECT_EQ(lastStep(), "Change Font");
    EXPECT_EQ(textAt(text[0], "text.font"), "Display");
    // "Display" lists "Black" and "Heavy". The "Regular" left from "Mono" isn't among them, so the
    // first entry is taken.
    EXPECT_EQ(textAt(text[0], "text.style"), "Black");
    EXPECT_EQ(textAt(text[1], "text.font"), "Mono");

    // A family the styles function does not know leaves the styles alone.
    selected_edit::setFont(*app, comp, {text[1]}, ref(text[1], "text.font"), "Unknown", {}, tableStyles);
    // The font is written even though its styles are unknown; only the correction of the style is
    // left out.
    EXPECT_EQ(textAt(text[1], "text.font"), "Unknown");
    EXPECT_EQ(textAt(text[1], "text.style"), "Regular");

    // The first undo takes back "Unknown" on text[1] and the second "Display" on text[0], which
    // returns to "Regular". The third takes back "Mono" on all three layers, down to the "Bold"
    // that was put without a step.
    ASSERT_TRUE(document().undo());
    ASSERT_TRUE(document().undo());
    EXPECT_EQ(textAt(text[0], "text.style"), "Regular");
    ASSERT_TRUE(document().undo());
    EXPECT_EQ(textAt(text[0], "text.style"), "Bold");
    EXPECT_EQ(textAt(text[1], "text.font"), "Arial");
}

// A style edit treats the layers differently: the edited one is written in any case, the others
// only if their own font has the style.
TEST_F(SelectedEditTest, ANewStyleSkipsOtherLayersWhoseFontLacksIt) {
    // Only the fonts are put, so each layer starts with the style "Regular".
    put(text[0], "text.font", "Sans");
    put(text[1], "text.font", "Mono");
    put(text[2], "text.font", "Sans");
    const std::vector<ObjectId> all{text[0], text[1], text[2]};
    selected_edit::setStyle(*app, comp, all, ref(text[0], "text.style"), "Bold", {}, tableStyles);
    EXPECT_EQ(lastStep(), "Change Style");
    EXPECT_EQ(textAt(text[0], "text.style"), "Bold");
    // "Mono" has no "Bold", so text[1] keeps its style while the two "Sans" layers change.
    EXPECT_EQ(textAt(text[1], "text.style"), "Regular");
    EXPECT_EQ(textAt(text[2], "text.style"), "Bold");

    // The edited layer always takes the style, even when its own font lacks it.
    selected_edit::setStyle(*app, comp, all, ref(text[1], "text.style"), "Italic", {}, tableStyles);
    // The edited layer is now text[1]. It takes "Italic" against its "Mono" font, and the other
    // two accept it because "Sans" has it.
    EXPECT_EQ(textAt(text[1], "text.style"), "Italic");
    EXPECT_EQ(textAt(text[0], "text.style"), "Italic");
    EXPECT_EQ(textAt(text[2], "text.style"), "Italic");

    selected_edit::setStyle(*app, comp, {text[0]}, ref(text[0], "text.style"), "Light", {}, tableStyles);
    // A single target is named "Change Style" too, unlike setValue, where one target leaves the
    // naming to the document.
    EXPECT_EQ(lastStep(), "Change Style");
    EXPECT_EQ(textAt(text[0], "text.style"), "Light");
}

// The last argument is an empty function here. Both edits must cope with that and skip their style
// checks instead of calling it.
TEST_F(SelectedEditTest, WithoutAStylesFunctionBothWriteWithoutTesting) {
    put(text[0], "text.style", "Bold");
    put(text[1], "text.font", "Mono");
    const std::vector<ObjectId> pair{text[0], text[1]};
    selected_edit::setFont(*app, comp, pair, ref(text[0], "text.font"), "Display", {}, {});
    EXPECT_EQ(textAt(text[0], "text.font"), "Display");
    EXPECT_EQ(textAt(text[1], "text.font"), "Display");
    // With the table, "Display" would have turned "Bold" into "Black". Without it there is nothing
    // to compare, so the style stays.
    EXPECT_EQ(textAt(text[0], "text.style"), "Bold");

    // No family in the table has "Wide", yet both layers take it, since no font can be asked.
    selected_edit::setStyle(*app, comp, pair, ref(text[0], "text.style"), "Wide", {}, {});
    EXPECT_EQ(textAt(text[0], "text.style"), "Wide");
    EXPECT_EQ(textAt(text[1], "text.style"), "Wide");
}

TEST_F(SelectedEditTest, AnEffectsFontAndStyleParametersArePartners) {
    const ObjectId effect = app->addEffect(comp, text[0], "oxle.textFontMorph");
    // Stops the test on failure: with a zero effect id the refs below would name properties of the
    // layer itself.
    ASSERT_NE(effect.value, 0u);
    const PropertyRef font{comp, text[0], effect, "textFontMorph.font"};
    const PropertyRef style{comp, text[0], effect, "textFontMorph.style"};
    // The partner keeps composition, layer and effect and changes only the last part of the name,
    // so an effect's font is never paired with the layer's own style.
    EXPECT_EQ(selected_edit::stylePartner(app->project, font), style);
    EXPECT_EQ(selected_edit::fontPartner(app->project, style), font);
    EXPECT_EQ(selected_edit::stylePartner(app->project, ref(text[0], "text.font")), ref(text[0], "text.style"));
    EXPECT_EQ(selected_edit::fontPartner(app->project, ref(text[0], "text.style")), ref(text[0], "text.font"));
    // A style is no font, so it has no style partner. The lookup works in one direction per
    // function.
    EXPECT_EQ(selected_edit::stylePartner(app->project, ref(text[0], "text.style")), std::nullopt);

    // put() can't be used here because its refs have no effect id. Like put(), this leaves no undo
    // step.
    core::resolve(app->project, style)->value = std::string("Bold");
    // Two layers are selected, but an effect parameter has no others. The partner style in the
    // same effect is still corrected, from "Bold" to "Black".
    selected_edit::setFont(*app, comp, {text[0], text[1]}, font, "Display", {}, tableStyles);
    EXPECT_EQ(lastStep(), "Change Font");
    EXPECT_EQ(selected_edit::textOf(app->project, font, {}), "Display");
    EXPECT_EQ(selected_edit::textOf(app->project, style, {}), "Black");
    EXPECT_EQ(textAt(text[1], "text.font"), "Arial");  // effect parameters do not spread
}

// The solid has none of these properties, so there is nothing to write. All three edits must then
// leave the undo list as it was, without an empty step.
TEST_F(SelectedEditTest, EditsOfAMissingPropertyLeaveNoStep) {
    const std::size_t before = steps();
    selected_edit::setFont(document(), comp, {solid}, ref(solid, "text.font"), "Mono", {}, tableStyles);
    selected_edit::setStyle(document(), comp, {solid}, ref(solid, "text.style"), "Bold", {}, tableStyles);
    selected_edit::setValue(document(), comp, {solid}, ref(solid, "text.size"), 12.0, {}, "Change Size");
    EXPECT_EQ(steps(), before);
    // Checked besides the step count: depth has to be back at 0 even after calls that found
    // nothing to write.
    EXPECT_EQ(app->depth, 0);
}

// Covers the three outcomes of textOf: a string is returned as it is, while a number and a missing
// property both give "". A caller can't tell those apart from an empty string.
TEST_F(SelectedEditTest, TheTextOfAPropertyIsEmptyForOtherValuesAndMissingProperties) {
    EXPECT_EQ(textAt(text[0], "text.font"), "Arial");
    EXPECT_EQ(textAt(text[0], "transform.opacity"), "");
    EXPECT_EQ(textAt(solid, "text.font"), "");
}

}  // namespace
}  // namespace oxle::app::test
