// Marker colour entries, the Mode, Track Matte and Parent menus, and the context menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/timeline/timeline_kit.h"
#include "ui/color_picker.h"
#include "ui/menu.h"

namespace oxle::app {
namespace {

using test::TimelineTest;

// Opens the timeline's popups by click or by direct call, compares their entries, runs one and
// checks the project and the undo steps that result. The helpers read the top popup from root, so
// a test opens a menu, looks at it through menu(), and then either chooses an entry or closes the
// popup and repaints before it opens the next. Layer commands are tried both on the whole
// selection and on a layer outside it. The colour entries are also tested apart from any menu,
// since markerColorItems returns them with their actions.
class TimelineMenusTest : public TimelineTest {
protected:
    // The top popup as a menu, or null.
    ui::Menu* menu() const {
        if (root.popups().empty()) return nullptr;
        // The popup list owns the widget, so the pointer is good only while the popup is open. The
        // cast gives null when the top popup is something other than a menu.
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    ui::ColorPicker* picker() const {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<ui::ColorPicker*>(root.popups().back().widget.get());
    }
    static std::vector<std::string> labels(const std::vector<ui::MenuItem>& items) {
        std::vector<std::string> out;
        // Separators become "-", so one comparison covers both the entries and their grouping.
        // Submenus are not entered.
        for (const ui::MenuItem& i : items) out.push_back(i.separator ? "-" : i.label);
        return out;
    }
    // Searches one level and returns the first match; a submenu has to be passed in by itself. The
    // result points into items and must not outlive it.
    static const ui::MenuItem* find(const std::vector<ui::MenuItem>& items, const std::string& label) {
        for (const ui::MenuItem& i : items) {
            if (i.label == label) return &i;
        }
        return nullptr;
    }
    // Runs an entry's action as the menu does after closing.
    void choose(const std::string& label) {
        // A failed assertion here, like FAIL below, returns from choose only; the calling test
        // goes on.
        ASSERT_NE(menu(), nullptr);
        // Refers into the open menu, so it is not read again once activate has run.
        const auto& items = menu()->items;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (items[i].label != label) continue;
            menu()->activate(static_cast<int>(i));
            repaint();
            return;
        }
        FAIL() << "no entry " << label;
    }
    void rightClick(float x, float y) { click(x, y, 1, 0, 3); }
    // A composition of three solids, Sky on top, then Car and Wheel.
    void skyCarWheel() {
        const core::ObjectId comp = app->createComp("Street", 200, 100, core::FrameRate{30, 1}, kit::fixtureSeconds(2),
                                                    core::Color{}, 2, false);
        app->openComp(comp, false, core::Time{});
        // Each layer goes in at index 0 and pushes the earlier ones down, so adding from the
        // bottom up gives 1 Sky, 2 Car, 3 Wheel.
        wheel = app->addSolidLayer(comp, "Wheel", core::Color{}, {10, 10}, 0);
        car = app->addSolidLayer(comp, "Car", core::Color{}, {10, 10}, 0);
        sky = app->addSolidLayer(comp, "Sky", core::Color{}, {10, 10}, 0);
        // Makes Wheel a child of Car, the descendant that Car's own Parent menu has to leave out.
        app->setLayersParent(comp, {wheel}, car, core::Time{});
        // The rows come from the last paint; without this one rowOf would not find the new layers.
        repaint();
    }
    // Empty until skyCarWheel runs.
    core::ObjectId sky, car, wheel;
};

TEST_F(TimelineMenusTest, MarkerColoursCheckWithinAHundredthIgnoringAlpha) {
    const auto none = [](core::Color) {};
    // The red channel is slightly off the swatch and alpha is 0.5, yet Red still counts as the
    // current colour.
    std::vector<ui::MenuItem> items = timeline->markerColorItems({0.951, 0.27, 0.27, 0.5}, none, {}, false);
    EXPECT_EQ(labels(items), (std::vector<std::string>{"White", "Red", "Orange", "Yellow", "Green", "Cyan", "Blue",
                                                       "Purple", "Pink", "Custom\xE2\x80\xA6"}));
    for (const ui::MenuItem& i : items) EXPECT_EQ(i.checked, i.label == "Red") << i.label;
    EXPECT_TRUE(items[1].hasSwatch);
    EXPECT_FLOAT_EQ(items[1].swatch.a, 1);
    EXPECT_FALSE(items.back().hasSwatch);
    items = timeline->markerColorItems({0.5, 0.5, 0.5, 1}, none, {}, false);
    // A grey that is near no swatch checks nothing, the Custom entry included.
    for (const ui::MenuItem& i : items) EXPECT_FALSE(i.checked) << i.label;
}

TEST_F(TimelineMenusTest, TheGroupedPickerMakesOneStepAndUndoClosesItFirst) {
    const core::Time t = kit::fixtureSeconds(1);
    auto apply = [this, t](core::Color c) { app->setMarkerColor(fixture.comp, t, c); };
    // Looks the marker up in the project at each call, so it sees the colour as it stands after
    // each change or undo.
    auto markerColor = [this] { return app->project.comp(fixture.comp)->markers.front().color; };
    const core::Color before = markerColor();
    std::vector<ui::MenuItem> items = timeline->markerColorItems(before, apply, {700, 40, 710, 50}, true);

    // Closed without a change: no step.
    std::size_t steps = app->undoSteps.size();
    // The last entry is the custom colour, whose action opens the picker. The same action is run
    // three times in this test, each time opening a new one.
    items.back().action();
    ASSERT_NE(picker(), nullptr);
    root.closePopup(picker());
    repaint();
    EXPECT_EQ(app->undoSteps.size(), steps);

    // Many changes, alpha ignored, then closed: one "Marker Color" step.
    items.back().action();
    ASSERT_NE(picker(), nullptr);
    // Four changes, with green at 0.1, 0.3, 0.5 and 0.7. The last one stays, and its alpha of 0.3
    // is stored as 1.
    for (float g = 0.1f; g < 0.9f; g += 0.2f) picker()->onChange({0.2f, g, 0.4f, 0.3f});
    EXPECT_EQ(markerColor(), (core::Color{0.2f, 0.7f, 0.4f, 1.0}));
    root.closePopup(picker());
    repaint();
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Marker Color");
    // A single undo goes back past all four changes to the first colour.
    app->undo();
    EXPECT_EQ(markerColor(), before);

    // Undo while the picker is open closes it first, then undoes the whole change.
    steps = app->undoSteps.size();
    items.back().action();
    picker()->onChange({0.9f, 0.1f, 0.1f, 1});
    picker()->onChange({0.8f, 0.2f, 0.1f, 1});
    app->undo();
    // Closing the picker records its changes as one step and the undo takes that step off again,
    // so the count ends where it began. If undo ran first, it would take back an older step.
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(markerColor(), before);
    repaint();
    EXPECT_EQ(picker(), nullptr) << "the picker went with its step";
}

TEST_F(TimelineMenusTest, TheParentMenuLeavesOutTheLayerAndItsDescendants) {
    skyCarWheel();
    // A copy, because a paint rebuilds the rows that rowOf refers to.
    const TimelinePanel::LayerRow row = rowOf(car);
    click(row.parent.centerX(), row.parent.centerY());
    ASSERT_NE(menu(), nullptr);
    // Car itself is number 2 and its child Wheel number 3. Either one as parent would close a
    // loop, so only Sky is offered.
    EXPECT_EQ(labels(menu()->items), (std::vector<std::string>{"None", "-", "1. Sky"}));
    EXPECT_TRUE(menu()->items[0].checked) << "Car has no parent";
    choose("1. Sky");
    EXPECT_EQ(app->project.layer(app->activeComp, car)->parent, sky);
    EXPECT_EQ(lastUndoName(), "Parent");
}

TEST_F(TimelineMenusTest, ModeChangesTheSelectionWhenThePressedLayerIsInIt) {
    skyCarWheel();
    // The first call replaces the selection; the next two, with true, add to it.
    app->selectLayer(sky, false, false);
    app->selectLayer(car, true, false);
    app->selectLayer(wheel, true, false);
    repaint();
    click(rowOf(car).mode.centerX(), rowOf(car).mode.centerY());
    ASSERT_NE(menu(), nullptr);
    // Six groups need five separators between them, which makes 22 entries.
    EXPECT_EQ(labels(menu()->items).size(), 17u + 5u) << "17 modes in six groups";
    EXPECT_TRUE(find(menu()->items, "Normal")->checked);
    const std::size_t steps = app->undoSteps.size();
    choose("Multiply");
    // Three layers change, but in one step.
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Layer Mode");
    for (const core::ObjectId id : {sky, car, wheel}) {
        EXPECT_EQ(app->project.layer(app->activeComp, id)->mode, core::BlendMode::Multiply);
    }

    // On a layer outside the selection, only that layer.
    app->selectLayer(sky, false, false);
    app->selectLayer(car, true, false);
    repaint();
    // The second argument picks the menu: 0 opens the modes here, and 1 opens the track mattes in
    // the next test.
    timeline->openLayerMenu(rowOf(wheel), 0);
    choose("Screen");
    EXPECT_EQ(app->project.layer(app->activeComp, wheel)->mode, core::BlendMode::Screen);
    // Car is selected but was not the layer pressed, so it keeps its earlier mode.
    EXPECT_EQ(app->project.layer(app->activeComp, car)->mode, core::BlendMode::Multiply);
}

TEST_F(TimelineMenusTest, TrackMatteListsLayersWithoutPictureDisabledAndSetsModes) {
    timeline->openLayerMenu(rowOf(fixture.solid), 1);
    ASSERT_NE(menu(), nullptr);
    // Refers into the open menu and is not used after the choice below.
    const auto& items = menu()->items;
    EXPECT_EQ(items[0].label, "No Matte");
    EXPECT_TRUE(items[0].checked);
    // Layers that cannot serve as a matte stay in the list, disabled, so the numbers still match
    // the rows.
    EXPECT_FALSE(find(items, "5. Camera")->enabled);
    EXPECT_FALSE(find(items, "4. Null")->enabled);
    EXPECT_TRUE(find(items, "1. Title")->enabled);
    EXPECT_FALSE(find(items, "3. Solid")) << "not the layer itself";
    EXPECT_TRUE(find(items, "Alpha")->checked) << "the mode shows while there is no matte";

    choose("Luma Inverted");
    const core::Layer& solid = *app->project.layer(fixture.comp, fixture.solid);
    EXPECT_EQ(solid.matteMode, core::MatteMode::LumaInverted);
    // Choosing a mode sets only the mode; id 0 means the layer still has no matte.
    EXPECT_EQ(solid.matte.value, 0u);
    timeline->openLayerMenu(rowOf(fixture.solid), 1);
    EXPECT_TRUE(find(menu()->items, "Luma Inverted")->checked);
    root.closePopup(menu());
    repaint();

    // Layer 2 as the matte of selected layers 1 and 2 leaves layer 2 alone.
    app->selectLayer(fixture.text, false, false);
    app->selectLayer(fixture.shape, true, false);
    repaint();
    timeline->openLayerMenu(rowOf(fixture.text), 1);
    choose("2. Path");
    EXPECT_EQ(app->project.layer(fixture.comp, fixture.text)->matte, fixture.shape);
    // The choice applies to each selected layer except the one chosen, which would otherwise be
    // its own matte.
    EXPECT_EQ(app->project.layer(fixture.comp, fixture.shape)->matte.value, 0u);
    EXPECT_EQ(lastUndoName(), "Track Matte");
}

TEST_F(TimelineMenusTest, TheAddMarkerMenuCountsTheMarkers) {
    const ui::Rect button = timeline->toolButtons.at(2).rect;  // command 14
    // Guards the index above: should the tool buttons be reordered, the test stops here and does
    // not click the wrong one.
    ASSERT_EQ(timeline->toolButtons.at(2).command, 14);
    struct Case {
        std::size_t markers;
        const char* label;
        bool enabled;
    };
    // The counts fall from 2 to 0 because each round cuts the same marker list shorter.
    const Case cases[] = {
        {2, "Delete All 2 Markers", true}, {1, "Delete the Marker", true}, {0, "Delete All 0 Markers", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<core::Marker>& markers = app->project.comp(fixture.comp)->markers;
        // Changes the list directly, past the app's commands, so no undo step is made.
        markers.resize(c.markers);
        rightClick(button.centerX(), button.centerY());
        ASSERT_NE(menu(), nullptr);
        EXPECT_EQ(menu()->items.size(), 12u);
        EXPECT_EQ(menu()->items.back().label, c.label);
        // With no markers the entry still shows its count of 0 but cannot be chosen.
        EXPECT_EQ(menu()->items.back().enabled, c.enabled);
        root.closePopup(menu());
        repaint();
    }
    // A colour chosen here is the new-marker colour, with no step.
    rightClick(button.centerX(), button.centerY());
    // Read after the menu is open, so the comparison covers the choice alone.
    const std::size_t steps = app->undoSteps.size();
    choose("Green");
    EXPECT_EQ(app->markerColor, (core::Color{0.3, 0.86, 0.43, 1}));
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(TimelineMenusTest, TwoMarkersAtOneTimeShowTheLaterColourAndGoTogether) {
    // Puts a second marker at the time of one the fixture already has.
    app->addMarker(fixture.comp, kit::fixtureSeconds(1), core::Color{0.3, 0.52, 1, 1});
    repaint();
    const ui::Rect head = timeline->markerHits.at(0).first;
    rightClick(head.centerX(), head.centerY());
    ASSERT_NE(menu(), nullptr);
    // The right click also selects the marker under it.
    EXPECT_EQ(app->selectedMarker, kit::fixtureSeconds(1));
    const ui::MenuItem* color = find(menu()->items, "Color");
    ASSERT_NE(color, nullptr);
    // The check follows the marker added last. The colours sit in a submenu, which find does not
    // enter by itself.
    EXPECT_TRUE(find(color->submenu, "Blue")->checked);
    EXPECT_FALSE(find(color->submenu, "Yellow")->checked);
    choose("Delete Marker");
    // Both markers at 1 s go with one command, and the one at another time remains.
    EXPECT_EQ(app->project.comp(fixture.comp)->markers.size(), 1u);
    EXPECT_EQ(lastUndoName(), "Delete Marker");
    EXPECT_EQ(app->selectedMarker.ticks, -1);
}

TEST_F(TimelineMenusTest, TheLayerRowMenuSelectsCopiesAndFiltersTheLayerMenu) {
    app->selectLayer(fixture.text, false, false);
    app->selectLayer(fixture.shape, true, false);
    repaint();
    const TimelinePanel::LayerRow null = rowOf(fixture.null);
    rightClick(null.name.centerX(), null.name.centerY());
    // The pressed layer was outside the selection, so it replaces the two selected layers before
    // the menu opens.
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{fixture.null});
    EXPECT_EQ(labels(menu()->items), (std::vector<std::string>{"Copy", "-", "New Layer"}));
    EXPECT_EQ(find(menu()->items, "New Layer")->submenu.size(), app->newLayerItems().size());
    choose("Copy");
    ASSERT_EQ(app->clipboard.layers.size(), 1u);
    EXPECT_EQ(app->clipboard.layers[0].id, fixture.null);

    // The main window's Layer menu, without its "New " entries and doubled separators.
    app->menuItemsHook = [](const std::string& title) {
        std::vector<ui::MenuItem> items;
        if (title != "Layer") return items;
        ui::MenuItem solid;
        solid.label = "New Solid";
        items.push_back(solid);
        items.push_back(ui::menuSeparator());
        ui::MenuItem split;
        split.label = "Split Layer";
        items.push_back(split);
        items.push_back(ui::menuSeparator());
        return items;
    };
    rightClick(null.name.centerX(), null.name.centerY());
    // Dropping "New Solid" leaves its separator at the front and the last one at the end. Neither
    // may show, so just one separator stands before "Split Layer".
    EXPECT_EQ(labels(menu()->items), (std::vector<std::string>{"Copy", "-", "New Layer", "-", "Split Layer"}));
    root.closePopup(menu());
    repaint();
    // Every entry of this menu is filtered out, so nothing may be added, not even a separator.
    app->menuItemsHook = [](const std::string&) {
        std::vector<ui::MenuItem> items(1);
        items[0].label = "New Null";
        return items;
    };
    rightClick(null.name.centerX(), null.name.centerY());
    EXPECT_EQ(labels(menu()->items), (std::vector<std::string>{"Copy", "-", "New Layer"}));
}

TEST_F(TimelineMenusTest, BelowTheRowsThereIsPasteAndNewLayer) {
    // With nothing to paste, the entry must stay in the menu but be disabled.
    app->clipboard = {};
    rightClick(300, 380);
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(labels(menu()->items), (std::vector<std::string>{"Paste", "-", "New Layer"}));
    EXPECT_FALSE(menu()->items[0].enabled);
}

}  // namespace
}  // namespace oxle::app
