// The header line with the toolbar, and the composition tabs of the panel header.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/state/shortcuts.h"
#include "app/timeline/timeline_kit.h"
#include "ui/menu.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using test::kTimelineHeight;
using test::kTimelineWidth;
using test::TimelineTest;

TEST(TimelineTexts, TimecodeCountsAtTheWholeRate) {
    // 30000/1001 is counted as 30 frames a second: 3725 is 124 times 30 plus 5, which gives 2
    // minutes, 4 seconds and frame 5.
    EXPECT_EQ(timelineTimecode(3725, {30000, 1001}), "00:02:04:05");
    EXPECT_EQ(timelineTimecode(0, {25, 1}), "00:00:00:00");
    // 3661 seconds are one hour, one minute and one second, so each field gets a value of its own
    // and a swapped pair would show.
    EXPECT_EQ(timelineTimecode(25 * 3661 + 7, {25, 1}), "01:01:01:07");
    // Unlike the timecode, the readout shows the true rate, rounded to two decimals.
    EXPECT_EQ(frameReadout(12, {30000, 1001}), "Frame 12 \xC2\xB7 29.97 fps");
}

TEST_F(TimelineTest, TheToolbarIs675WideWithSeparatorsAfterItsGroups) {
    const std::vector<TimelinePanel::ToolButton>& buttons = timeline->toolButtons;
    ASSERT_EQ(buttons.size(), 19u);
    // The commands and icons from left to right; both lists go by the button's place, so a new or
    // moved button has to be changed in both, and in the gaps below.
    const std::int32_t commands[19] = {15, 17, 14, 13, 18, 5, 6, 8, 9, 10, 0, 16, 1, 2, 3, 12, 11, 4, 7};
    const std::int32_t icons[19] = {43, 58, 51, 50, 59, 40, 41, 45, 46, 47, 35, 57, 36, 37, 38, 49, 48, 39, 44};
    // The toolbar ends 14 px before the panel's right edge, and its first button sits 3 px inside
    // it.
    const float start = kTimelineWidth - 14 - 675 + 3;
    float x = start;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(buttons[i].command, commands[i]);
        EXPECT_EQ(buttons[i].icon, icons[i]);
        EXPECT_EQ(buttons[i].rect, (ui::Rect{x, 6, x + 30, 32}));
        // A button is 30 px wide with 2 px after it; a separator takes 9 more.
        x += 32 + (buttons[i].gap ? 9 : 0);
    }
    std::vector<std::size_t> gaps;
    for (std::size_t i = 0; i < buttons.size(); ++i) {
        if (buttons[i].gap) gaps.push_back(i);
    }
    EXPECT_EQ(gaps, (std::vector<std::size_t>{1, 2, 4, 6, 9, 12, 14}));
    // 19 buttons of 32 px make 608, the seven gaps of 9 px add 63, and the 3 + 1 px at the ends
    // bring it to 675.
    EXPECT_FLOAT_EQ(x - start + 3 + 1, 675);  // three inside at the left, one at the right
}

TEST_F(TimelineTest, ToolTipsFollowTheSwitchesAndShowShortcuts) {
    const std::string undo = shortcutLabel("edit.undo");
    // An empty label would leave the next check without a shortcut to look for.
    ASSERT_FALSE(undo.empty());
    EXPECT_TRUE(hasTip("Undo  " + undo));
    EXPECT_TRUE(hasTip("Volume of what you hear (mouse wheel: louder / quieter)")) << "no shortcut, no label";
    EXPECT_TRUE(hasTip("Snapping on: always snaps"));
    app->snapping = false;
    app->compactTimeline = true;
    // The tips are collected while painting, so changed switches show in them only after a
    // repaint.
    repaint();
    EXPECT_TRUE(hasTip("Snapping off: hold Shift to snap"));
    EXPECT_TRUE(hasTip("Compact on: 3D, Mode, Track Matte and Parent hidden, wide time area"));
    EXPECT_EQ(timeline->tips.size(), timeline->toolButtons.size() + 0u) << "a compact pass has no switch tips";
}

TEST_F(TimelineTest, ToolButtonsLookEnabledByTheStateTheyNeed) {
    // The numbers are the buttons' commands, not their places in the toolbar.
    EXPECT_TRUE(timeline->toolEnabled(13));
    EXPECT_FALSE(timeline->toolEnabled(2)) << "trims look disabled without a selection";
    EXPECT_FALSE(timeline->toolEnabled(8));
    EXPECT_FALSE(timeline->toolEnabled(9));
    EXPECT_FALSE(timeline->toolEnabled(6));
    app->selectLayer(fixture.solid, false, false);
    EXPECT_TRUE(timeline->toolEnabled(2));
    EXPECT_TRUE(timeline->toolEnabled(14));
    EXPECT_TRUE(timeline->toolEnabled(8));
    // Clears the layer selection first, so that the selected key alone can be what enables
    // copying.
    app->deselectLayers();
    timeline->keySelection.insert({fixture.solid, {}, "transform.position", core::Time{}});
    EXPECT_TRUE(timeline->toolEnabled(8)) << "a selected key is enough to copy";
    // A single empty key is enough, as it only matters that the clipboard holds something.
    app->clipboard.keys.push_back({});
    EXPECT_TRUE(timeline->toolEnabled(9));
    // toolOn tells whether a switch is on, which is separate from whether its button looks
    // enabled.
    EXPECT_TRUE(timeline->toolOn(4));
    EXPECT_FALSE(timeline->toolOn(12)) << "no preview, no caching";
}

TEST_F(TimelineTest, TheVolumeButtonIsSlashedWhileMuted) {
    const ui::Rect volume = timeline->toolButtons.at(0).rect;
    auto middle = [&] {
        // Probes a point 3 px right of and above the button's centre, which the slash crosses.
        // Each call reads the canvas afresh, so the same lambda serves before and after the
        // repaint.
        return canvas->pixel(static_cast<int>(volume.centerX() + 3), static_cast<int>(volume.centerY() - 3));
    };
    const std::uint32_t plain = middle();
    app->muted = true;
    repaint();
    const std::uint32_t slashed = middle();
    EXPECT_NE(plain, slashed);
    const std::uint32_t danger = ui::theme::colors().danger;
    // Looks for a clear lean to red, not the exact danger colour, since the pixel may be blended
    // with what lies under it.
    EXPECT_GT((slashed >> 16) & 0xff, (slashed & 0xff) + 40) << std::hex << slashed << " should lean to " << danger;
}

// The header band painted on its own canvas, as the dock paints it.
class TimelineTabsTest : public TimelineTest {
protected:
    // Painting does more than draw: it tidies app->openTabs and fills compTabs, which the presses
    // are tested against. Call it again after any change to the tabs. The canvas is thrown away,
    // as no test here looks at its pixels.
    void paintTabs(float width) {
        header = {0, 0, width, 40};
        ui::Canvas band(static_cast<int>(width), 40);
        ui::Painter painter(band);
        EXPECT_TRUE(timeline->paintHeader(painter, header));
    }
    core::ObjectId newComp(const std::string& name) {
        return app->createComp(name, 100, 100, core::FrameRate{30, 1}, kit::fixtureSeconds(1), core::Color{}, 2, false);
    }
    // Button 1 is the left one, 3 the right one. The result tells whether the panel took the
    // press; false leaves it to the dock.
    bool pressTab(float x, float y, int button = 1) {
        ui::MouseEvent e;
        e.x = x;
        e.y = y;
        e.button = button;
        return timeline->headerMouseDown(e);
    }
    ui::Rect header;
};

TEST_F(TimelineTabsTest, TheTabListIsCleanedAndTakesTheActiveComposition) {
    // The fixture's composition stays active while its tab is gone, so painting has to put the tab
    // back.
    app->openTabs.clear();
    paintTabs(900);
    EXPECT_EQ(app->openTabs, std::vector<core::ObjectId>{fixture.comp});
    ASSERT_EQ(timeline->compTabs.size(), 1u);
    EXPECT_EQ(timeline->compTabs[0].tab.left, 10);
    EXPECT_EQ(timeline->compTabs[0].tab.top, 7);
    EXPECT_EQ(timeline->compTabs[0].tab.bottom, 33);

    // A composition that goes away loses its tab on the next paint.
    const core::ObjectId gone = newComp("Gone");
    app->openComp(gone, false, core::Time{});
    app->openComp(fixture.comp, false, core::Time{});
    paintTabs(900);
    EXPECT_EQ(timeline->compTabs.size(), 2u);
    // One undo reaches the creation although two compositions were opened after it, so opening one
    // leaves no undo step.
    app->undo();  // the composition's creation
    ASSERT_FALSE(app->project.comp(gone));
    paintTabs(900);
    EXPECT_EQ(app->openTabs, std::vector<core::ObjectId>{fixture.comp});
    EXPECT_EQ(timeline->compTabs.size(), 1u);
}

TEST_F(TimelineTabsTest, LongNamesElideAt220AndTabsThatDoNotFitTakeNoPress) {
    // Wide enough in any usual font to pass the limit of 220 px.
    const std::string longName(80, 'W');
    const core::ObjectId a = newComp(longName), b = newComp(longName);
    app->openComp(a, false, core::Time{});
    app->openComp(b, false, core::Time{});
    app->openComp(fixture.comp, false, core::Time{});
    paintTabs(500);
    // Fixture, then a at 220; b would end past 490.
    ASSERT_EQ(timeline->compTabs.size(), 2u);
    const ui::Rect second = timeline->compTabs[1].tab;
    EXPECT_FLOAT_EQ(second.width(), 220);
    // The cross is 16 px square, 6 px from the tab's right edge and centred in the 40 px header.
    EXPECT_EQ(timeline->compTabs[1].close, (ui::Rect{second.right - 22, 12, second.right - 6, 28}));
    // This is where the third tab would have been. The press is not taken and the active
    // composition stays.
    EXPECT_FALSE(pressTab(second.right + 20, 20));
    EXPECT_EQ(app->activeComp, fixture.comp);
}

TEST_F(TimelineTabsTest, PressesActivateOrCloseAndTheCrossNeverActivates) {
    const core::ObjectId other = newComp("Other");
    app->openComp(other, false, core::Time{});
    app->openComp(fixture.comp, false, core::Time{});
    paintTabs(900);
    ASSERT_EQ(timeline->compTabs.size(), 2u);
    // A copy, since the list is filled anew by each paint.
    const TimelinePanel::CompTab tab = timeline->compTabs[1];
    ASSERT_EQ(tab.comp, other);

    // The active tab: nothing changes.
    app->setFrame(30);
    EXPECT_TRUE(pressTab(timeline->compTabs[0].tab.left + 12, 20));
    // Frame 30 was set so that opening the composition again at time 0 would be noticed.
    EXPECT_EQ(app->currentFrame, 30);

    // The inactive tab's cross closes it without activating it.
    timeline->headerHover(centre(tab.close));
    EXPECT_TRUE(pressTab(tab.close.centerX(), tab.close.centerY()));
    EXPECT_EQ(app->activeComp, fixture.comp);
    EXPECT_EQ(app->openTabs, std::vector<core::ObjectId>{fixture.comp});

    // A press on the body of an inactive tab opens it.
    app->openTabs.push_back(other);
    // The tab was put back by hand, so a paint is needed before it can be pressed.
    paintTabs(900);
    EXPECT_TRUE(pressTab(timeline->compTabs[1].tab.left + 12, 20));
    EXPECT_EQ(app->activeComp, other);
    EXPECT_FALSE(pressTab(880, 20)) << "no tab there: the dock's press";
}

TEST_F(TimelineTabsTest, TheRightButtonOffersDuplicateAndClose) {
    paintTabs(900);
    EXPECT_TRUE(pressTab(20, 20, 3));
    ASSERT_FALSE(root.popups().empty());
    // The popup owns the menu. The pointer is used only up to activate, after which the popup may
    // be gone.
    auto* menu = dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    ASSERT_NE(menu, nullptr);
    // The separator counts as an item, so Close has index 2 and Duplicate index 0.
    ASSERT_EQ(menu->items.size(), 3u);
    EXPECT_EQ(menu->items[0].label, "Duplicate Composition");
    EXPECT_TRUE(menu->items[1].separator);
    EXPECT_EQ(menu->items[2].label, "Close");

    menu->activate(0);
    repaint();
    // The copy becomes the active composition at once, which is how its name is found for the
    // status check.
    EXPECT_NE(app->activeComp, fixture.comp);
    const core::Item* copy = app->project.item(app->activeComp);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(status(), "Duplicated as " + copy->name);
    // The original keeps its tab beside the copy's.
    EXPECT_EQ(app->openTabs.size(), 2u);
}

}  // namespace
}  // namespace oxle::app
