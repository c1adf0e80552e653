// The effect controls panel's construction, paint pass and the layer's own
// property groups.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/effect_controls_panel.h"
#include "core/eval/renderer_settings.h"

namespace oxle::app {
namespace {

// Checks which groups and rows the effect controls panel lists for the focused layer, and how its
// hooks, scrolling and reset buttons behave. A test focuses a layer or changes the project, has
// the panel painted, and then reads the lists that painting brings up to date: nestRows for the
// main groups, groupRows for the headers that open and close, and propertyRows for the properties
// on show. A change made directly to the project therefore needs a repaint before the lists are
// read. Group keys include the layer's id.
constexpr float kEffectControlsGroupsWidth = 420;
constexpr float kEffectControlsGroupsHeight = 700;

// SetUp mounts the panel but leaves the focus alone, so each test picks the layer it needs.
class EffectControlsGroupsTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        panel =
            mount(std::make_unique<EffectControlsPanel>(*app), kEffectControlsGroupsWidth, kEffectControlsGroupsHeight);
    }

    void focus(core::ObjectId layer) {
        app->selectLayer(layer, false, false);
        repaint();
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (const auto& n : panel->nestRows) out.push_back(n.title);
        return out;
    }
    bool hasRow(const std::string& name) const {
        return std::any_of(panel->propertyRows.begin(), panel->propertyRows.end(),
                           [&](const PropertyUi::Row& r) { return r.ref.name == name; });
    }
    // Gives null when the row isn't on show. The pointer leads into the panel's own list, so look
    // the row up again after anything that repaints.
    const PropertyUi::Row* rowOf(const std::string& name) const {
        for (const auto& r : panel->propertyRows) {
            if (r.ref.name == name) return &r;
        }
        return nullptr;
    }
    const EffectControlsPanel::GroupRow* group(const std::string& key) const {
        for (const auto& g : panel->groupRows) {
            if (g.key == key) return &g;
        }
        return nullptr;
    }
    // Builds the key the panel uses for a group: layer 7 and \"transform\" give \"7:transform\".
    // The id keeps the same group of two layers apart.
    std::string key(core::ObjectId layer, const std::string& name) const {
        return std::to_string(layer.value) + ":" + name;
    }
    // Clicks the header, so the group must be on show. A failed ASSERT leaves only this helper,
    // and the calling test goes on.
    void toggle(const std::string& k) {
        const auto* g = group(k);
        ASSERT_NE(g, nullptr) << k;
        click(g->row.left + 60, g->row.centerY());
    }
    // Writes the value straight into the project without a repaint; the caller has to focus a
    // layer or repaint before reading the lists.
    void setEngine(std::int64_t engine) {
        app->project.comp(fixture.comp)->rendererProperty("renderer.engine")->value = engine;
    }
    // Lets a test pass a function that returns nothing: the wrapper returns the true that
    // mutateLayer expects, then repaints. The layer need not be the focused one.
    void mutate(core::ObjectId layer, const std::function<void(core::Layer&)>& fn) {
        app->mutateLayer(fixture.comp, layer, [&](core::Layer& l) {
            fn(l);
            return true;
        });
        repaint();
    }

    EffectControlsPanel* panel = nullptr;
};

TEST_F(EffectControlsGroupsTest, ConstructionInstallsTheHooks) {
    EXPECT_EQ(panel->id, "effectControls");
    EXPECT_EQ(panel->title, "Effect Controls");
    EXPECT_EQ(panel->props.host, panel);
    EXPECT_EQ(panel->charStyles.host, panel);
    EXPECT_TRUE(app->pickedPiecesHook && app->clearPicksHook && app->textEditHook && panel->props.extraMenu);

    // A panel that goes takes its hooks along, but leaves another panel's in place.
    auto first = std::make_unique<EffectControlsPanel>(*app);
    auto second = std::make_unique<EffectControlsPanel>(*app);
    // The panel built last holds the hooks, so the first one going must change nothing.
    first.reset();
    EXPECT_TRUE(app->pickedPiecesHook && app->clearPicksHook && app->textEditHook);
    second.reset();
    // The panel from SetUp is still alive, but the later ones took over its hooks, and they are
    // emptied here, not handed back to it.
    EXPECT_FALSE(app->pickedPiecesHook || app->clearPicksHook || app->textEditHook);
}

TEST_F(EffectControlsGroupsTest, WithoutAFocusedLayerOnlyTheMessageIsShown) {
    app->focusedLayer = {};
    repaint();
    EXPECT_TRUE(panel->nestRows.empty());
    EXPECT_TRUE(panel->groupRows.empty());
    EXPECT_TRUE(panel->propertyRows.empty());
    // No header strip: the panel fill is absent where it would be.
    EXPECT_EQ(canvas->pixel(4, 4) >> 24, 0u);

    focus(fixture.solid);
    EXPECT_EQ(canvas->pixel(4, 4), ui::theme::colors().panel);
}

TEST_F(EffectControlsGroupsTest, TransformStartsOpenAndOtherGroupsClosed) {
    focus(fixture.text);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Transform", "Text"}));
    EXPECT_EQ(panel->nestRows[0].key, key(fixture.text, "transform"));
    EXPECT_EQ(panel->nestRows[1].key, key(fixture.text, "contents"));
    EXPECT_TRUE(hasRow("transform.position"));
    EXPECT_FALSE(hasRow("text.source"));
    // The reset button of a group resets every transform property.
    ASSERT_FALSE(panel->resetButtons.empty());
    // The count comes from the layer's whole transform, not from the rows on show, so properties
    // without a row of their own are reset too.
    EXPECT_EQ(panel->resetButtons[0].refs.size(), app->project.layer(fixture.comp, fixture.text)->transform.size());

    toggle(key(fixture.text, "transform"));
    EXPECT_FALSE(hasRow("transform.position"));
    // The set records groups moved from their starting state, not open ones. Transform starts
    // open, so its key in the set means that it is closed.
    EXPECT_TRUE(panel->toggledGroups.contains(key(fixture.text, "transform")));
    toggle(key(fixture.text, "contents"));
    EXPECT_TRUE(hasRow("text.source"));
}

TEST_F(EffectControlsGroupsTest, TransformRowsFollowTheThreeDSwitch) {
    focus(fixture.solid);
    for (const char* hidden : {"transform.positionZ", "transform.rotationX", "transform.rotationY"}) {
        EXPECT_FALSE(hasRow(hidden)) << hidden;
    }
    mutate(fixture.solid, [](core::Layer& l) { l.threeD = true; });
    // Even in 3D the Z position gets no row of its own; the position row carries it in zRef.
    EXPECT_FALSE(hasRow("transform.positionZ"));
    EXPECT_TRUE(hasRow("transform.rotationX"));
    const PropertyUi::Row* position = rowOf("transform.position");
    ASSERT_NE(position, nullptr);
    EXPECT_EQ(position->zRef.name, "transform.positionZ");
}

TEST_F(EffectControlsGroupsTest, ContentsTitlesForSoundAndAdjustmentLayers) {
    core::Item item;
    item.name = "tone.wav";
    core::FootageData footage;
    footage.path = "/nowhere/tone.wav";
    footage.audio = true;
    footage.audioOnly = true;
    footage.duration = kit::fixtureSeconds(4);
    item.data = footage;
    // The footage is described by its fields alone, so the layer can be added although the path
    // leads to no real sound.
    const core::ObjectId sound = app->addLayer(fixture.comp, app->addItem(item), 0);
    ASSERT_NE(sound, core::ObjectId{});
    focus(sound);
    // A layer with sound only has nothing to place in the picture, so the Transform group is left
    // out as well.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Audio"}));

    const core::ObjectId adjustment = app->addAdjustmentLayer(fixture.comp, "Adjust", 0);
    focus(adjustment);
    ASSERT_FALSE(titles().empty());
    EXPECT_EQ(titles().back(), "Adjustment Layer");
    // The title follows the switch whatever the kind.
    mutate(fixture.solid, [](core::Layer& l) { l.adjustment = true; });
    focus(fixture.solid);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Transform", "Adjustment Layer"}));
}

TEST_F(EffectControlsGroupsTest, GeometryAndMaterialNeedADepthRenderer) {
    mutate(fixture.text, [](core::Layer& l) { l.threeD = true; });
    // The layer is already 3D here, so the missing groups can only be due to the renderer.
    setEngine(core::renderer::kFlat);
    focus(fixture.text);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Transform", "Text"}));

    setEngine(core::renderer::kRasterizer);
    repaint();
    const std::vector<std::string> shown = titles();
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Geometry"), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "Material"), shown.end());
    // This key is built from the title as shown, while the transform and contents groups have
    // lower-case names of their own.
    EXPECT_NE(group(key(fixture.text, "Geometry")), nullptr);
}

TEST_F(EffectControlsGroupsTest, SubGroupsStartClosedAndTheGroupsOwnTitleIsNoSubGroup) {
    focus(fixture.shape);
    // The contents start closed and the Trim Paths header lies inside them, so they have to be
    // opened before it can be found.
    toggle(key(fixture.shape, "contents"));
    const std::string trim = key(fixture.shape, "Trim Paths");
    ASSERT_NE(group(trim), nullptr);
    EXPECT_FALSE(hasRow("trim.start"));
    toggle(trim);
    EXPECT_TRUE(hasRow("trim.start"));

    // Geometry rows are listed under the Geometry header itself, not under a second one.
    mutate(fixture.text, [](core::Layer& l) { l.threeD = true; });
    setEngine(core::renderer::kRasterizer);
    focus(fixture.text);
    toggle(key(fixture.text, "Geometry"));
    const auto headers = std::count_if(panel->groupRows.begin(), panel->groupRows.end(),
                                       [&](const auto& g) { return g.key == key(fixture.text, "Geometry"); });
    EXPECT_EQ(headers, 1);
    // rfind with position 0 matches only at the start of the name, so this tests for the prefix.
    EXPECT_TRUE(std::any_of(panel->propertyRows.begin(), panel->propertyRows.end(),
                            [](const PropertyUi::Row& r) { return r.ref.name.rfind("geometry.", 0) == 0; }));
}

TEST_F(EffectControlsGroupsTest, RowsWithANoteCannotBePressed) {
    // A joint's line: its transform works only through its opacity, and says so.
    mutate(fixture.solid, [this](core::Layer& l) { l.lineOf = fixture.null; });
    focus(fixture.solid);
    // The list checked is the one the other tests press rows from: opacity stays in it, while
    // position and scale are left out.
    EXPECT_TRUE(hasRow("transform.opacity"));
    EXPECT_FALSE(hasRow("transform.position"));
    EXPECT_FALSE(hasRow("transform.scale"));
}

TEST_F(EffectControlsGroupsTest, ScrollingStaysWithinTheContent) {
    focus(fixture.solid);
    // The wheel event counts as handled even when the content is already at the top and nothing
    // moves.
    EXPECT_TRUE(wheel(100, 300, 0, 3));
    EXPECT_FLOAT_EQ(panel->scrollY, 0);
    // The room for content is the panel's height less 34, here 700 - 34 = 666; shorter content
    // leaves nothing to scroll.
    EXPECT_LT(panel->contentHeight, kEffectControlsGroupsHeight - 34);
    wheel(100, 300, 0, -3);
    EXPECT_FLOAT_EQ(panel->scrollY, 0);  // short content does not scroll

    resize(kEffectControlsGroupsWidth, 120);
    // At height 120 there is room for 86, so the content must be taller than 126 for a full step
    // of 40 to fit.
    EXPECT_GT(panel->contentHeight, 120 - 34 + 40);
    wheel(100, 100, 0, -1);
    // One wheel step moves the content by 40.
    EXPECT_FLOAT_EQ(panel->scrollY, 40);
    wheel(100, 100, 0, -1000);
    // A huge step stops where the end of the content meets the bottom of the panel: the content's
    // height less 86.
    EXPECT_FLOAT_EQ(panel->scrollY, panel->contentHeight - (120 - 34));
    wheel(100, 100, 0, 1000);
    EXPECT_FLOAT_EQ(panel->scrollY, 0);
}

TEST_F(EffectControlsGroupsTest, TheTextEditRequestOpensTheContentsAndFocusesTheText) {
    std::vector<std::string> shown;
    app->showPanelHook = [&](const std::string& name) { shown.push_back(name); };
    focus(fixture.text);
    // The low panel makes the content scroll, since a check for 0 after the request would mean
    // nothing if it had been 0 before.
    resize(kEffectControlsGroupsWidth, 200);
    wheel(100, 100, 0, -1);
    ASSERT_GT(panel->scrollY, 0);

    app->textEditHook(fixture.text);
    EXPECT_EQ(shown, (std::vector<std::string>{"effectControls"}));
    EXPECT_FLOAT_EQ(panel->scrollY, 0);
    // The text row exists only once the opened group has been painted, so the row and the focus
    // are checked after this.
    repaint();
    EXPECT_TRUE(hasRow("text.source"));
    ASSERT_NE(root.focus(), nullptr);
    EXPECT_TRUE(root.focus()->isWithin(panel));
    // The focus has to be on a widget inside the panel, not on the panel itself.
    EXPECT_NE(root.focus(), panel);
}

TEST_F(EffectControlsGroupsTest, CharacterStylingIsAGroupOfItsOwnWithAResetAction) {
    focus(fixture.text);
    EXPECT_EQ(group(key(fixture.text, "charStyling")), nullptr);
    // The styling group appears only when the character selection names the focused layer and
    // holds a range.
    app->charSelection.layer = fixture.text.value;
    app->charSelection.ranges = {{0, 2}};
    repaint();
    const auto* styling = group(key(fixture.text, "charStyling"));
    ASSERT_NE(styling, nullptr);
    // Not a pick unit.
    EXPECT_EQ(titles(), (std::vector<std::string>{"Transform", "Text"}));
    toggle(key(fixture.text, "charStyling"));
    EXPECT_FALSE(panel->charStyles.rows.empty());

    app->changeCharStyle(
        fixture.comp, fixture.text, {{0, 2}}, [](core::CharStyle& s) { s.size = 50; }, "Size");
    repaint();
    // The buttons seen earlier list the properties they reset, while this one has its own action,
    // so it is found by onClick.
    const auto reset = std::find_if(panel->resetButtons.begin(), panel->resetButtons.end(),
                                    [](const ResetButton& b) { return static_cast<bool>(b.onClick); });
    ASSERT_NE(reset, panel->resetButtons.end());
    const std::size_t steps = app->undoSteps.size();
    click(reset->box.centerX(), reset->box.centerY());
    // The whole reset is one undo step, however many styles it clears.
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Reset Character Styling");
    // The loop passes when no runs are left; a run that remains must have no size set.
    for (const core::StyleRun& run : app->project.layer(fixture.comp, fixture.text)->charStyles) {
        EXPECT_FALSE(run.charStyle.size);
    }
}

}  // namespace
}  // namespace oxle::app
