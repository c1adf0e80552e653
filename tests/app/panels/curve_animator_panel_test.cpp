// The curve animator's layout, plot geometry, painting inputs, pointer and
// applying through the ease hook.
#include "app/panels/curve_animator_panel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "platform/event.h"
#include "ui/button.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"

namespace oxle::app {
namespace {

using platform::kModShift;

// Mounts the panel in a 320 x 560 area and replaces the ease hook with one that records its
// handles and answers with a count chosen by the test. Tests can thus tell a curve that was only
// edited from one that was applied.
class CurveAnimatorTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        app->easeHook = [this](core::EaseHandle out, core::EaseHandle in) {
            calls.push_back({out, in});
            return segments;
        };
        // Ownership moves into mount; the pointer kept here only observes the panel.
        panel = mount(std::make_unique<CurveAnimatorPanel>(*app), 320, 560);
    }
    static ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }
    // Converts plot units to pixels with the layout of the moment, so a point taken before a
    // resize must be computed again.
    ui::Point at(double x, double y) const { return panel->toPx({x, y}); }

    struct Call {
        core::EaseHandle out, in;
    };
    std::vector<Call> calls;
    // The number of segments the hook claims to have changed; with the default of 0 an apply
    // reports that nothing suitable is selected.
    std::int32_t segments = 0;
    CurveAnimatorPanel* panel = nullptr;
};

TEST_F(CurveAnimatorTest, ANewPanelShowsLinearInTheStandardTab) {
    EXPECT_EQ(panel->id, "curves");
    EXPECT_EQ(panel->title, "Curve Animator");
    EXPECT_EQ(panel->tab, 0);
    EXPECT_EQ(panel->standardSelected, 0);
    EXPECT_EQ(panel->userSelected, -1);
    // Both handles lie on the diagonal, which is what makes the curve linear.
    EXPECT_EQ(panel->easeOut, (core::EaseHandle{0.33, 0.33}));
    EXPECT_EQ(panel->easeIn, (core::EaseHandle{0.67, 0.67}));
    const ReadoutText readout = curveReadout(panel->easeOut, panel->easeIn, panel->readoutRect.width() - 8);
    EXPECT_EQ(readout.text, "0.33, 0.33, 0.67, 0.67");
    EXPECT_EQ(readout.font, ui::Font::Mono);

    // The children in their order; the User tab's rows are hidden.
    const std::vector<ui::Widget*> expected = {panel->tabs,         panel->applyButton,  panel->createButton,
                                               panel->renameButton, panel->deleteButton, panel->nameField,
                                               panel->okButton,     panel->cancelButton};
    // The size is asserted first because the loop indexes the children by the expected count.
    ASSERT_EQ(panel->children().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(panel->children()[i].get(), expected[i]);
    EXPECT_FALSE(panel->createButton->visible);
    EXPECT_FALSE(panel->nameField->visible);
    EXPECT_EQ(panel->tiles.size(), 4u);
    EXPECT_EQ(panel->nameField->placeholder, "Preset name");
    EXPECT_EQ(panel->cancelButton->tip, "Cancel");
}

TEST_F(CurveAnimatorTest, TheReadoutFallsBackThroughItsFormats) {
    // The values show the rounding: 0.333 becomes 0.33 and then 0.3, while 0.25 is a tie at one
    // decimal and prints as 0.2.
    const core::EaseHandle out{0.333, 0.25}, in{0.667, 1};
    const std::string wide = "0.33, 0.25, 0.67, 1.00", tight = "0.33 0.25 0.67 1.00";
    // The widths are measured rather than written down, so the limits follow the fonts' real
    // metrics.
    const float mono = ui::measureText(wide, ui::Font::Mono);
    const float small = ui::measureText(wide, ui::Font::MonoSmall);
    const float smallTight = ui::measureText(tight, ui::Font::MonoSmall);
    // A width equal to the text still fits, and half a pixel less moves on to the next format:
    // smaller font, then no commas, then one decimal. The last format is returned even when it
    // does not fit, as at width 1.
    struct Case {
        float width;
        std::string text;
        ui::Font font;
    } cases[] = {
        {mono, wide, ui::Font::Mono},
        {mono - 0.5f, wide, ui::Font::MonoSmall},
        {small - 0.5f, tight, ui::Font::MonoSmall},
        {smallTight - 0.5f, "0.3 0.2 0.7 1.0", ui::Font::MonoSmall},
        {1, "0.3 0.2 0.7 1.0", ui::Font::MonoSmall},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.width);
        const ReadoutText r = curveReadout(out, in, k.width);
        EXPECT_EQ(r.text, k.text);
        EXPECT_EQ(r.font, k.font);
    }
}

TEST_F(CurveAnimatorTest, ANarrowPanelKeepsAColumnAndAFortyPixelPlot) {
    resize(60, 300);
    // Even at a panel width of 60 the plot must keep enough room for its handles to be placed.
    EXPECT_GE(panel->unitBox().width(), 40);
    EXPECT_EQ(panel->tiles.size(), 4u);
    for (const auto& tile : panel->tiles) EXPECT_FLOAT_EQ(tile.rect.left, 12);  // one column
    // The plot does not change size with the tab.
    resize(320, 560);
    // This is a copy, so the comparison below sets the old rectangle against the one after the tab
    // change.
    const ui::Rect plot = panel->plotRect;
    panel->tabs->onChange(1);
    EXPECT_EQ(panel->plotRect, plot);
}

TEST_F(CurveAnimatorTest, HandleAtPrefersTheNearerAndTheOutHandleOnATie) {
    // Both handles start on the same spot, which gives the exact tie for the first case. handleAt
    // answers 1 for the out handle, 2 for the in handle and 0 for neither.
    panel->easeOut = {0.3, 0.5};
    panel->easeIn = {0.3, 0.5};
    const ui::Point h = panel->toPx({0.3, 0.5});
    struct Case {
        const char* label;
        core::EaseHandle in;
        ui::Point p;
        std::int32_t hit;
    } cases[] = {
        {"tie", {0.3, 0.5}, {h.x + 5, h.y}, 1},
        {"just inside", {0.9, 0.9}, {h.x + 13.9f, h.y}, 1},
        {"at the limit", {0.9, 0.9}, {h.x + 14, h.y}, 0},
    };
    // The other cases move the in handle far away, leaving the out handle alone to show its reach:
    // 13.9 pixels hits and 14 does not.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        panel->easeIn = k.in;
        EXPECT_EQ(panel->handleAt(k.p), k.hit);
    }
    const ui::Point near = panel->toPx({0.3, 0.5});
    // The in handle now sits 8 pixels to the right. At +6 the distances are 6 and 2, so it wins;
    // at +2 they are 2 and 6, so the out handle does.
    panel->easeIn = panel->fromPx({near.x + 8, near.y});
    EXPECT_EQ(panel->handleAt({near.x + 6, near.y}), 2);
    EXPECT_EQ(panel->handleAt({near.x + 2, near.y}), 1);

    // A press away from both handles is not taken.
    const ui::Point away = at(0.9, 0.1);
    EXPECT_FALSE(press(away.x, away.y));
    release(away.x, away.y);
    EXPECT_EQ(panel->dragHandle, 0);
}

TEST_F(CurveAnimatorTest, DragsClampAndSnapWithShift) {
    const ui::Point out = at(0.33, 0.33);
    press(out.x, out.y);
    EXPECT_EQ(panel->dragHandle, 1);
    // Pixel y grows downwards, so a large y gives the lowest value. x is held to 0 to 1, while y
    // may overshoot by 0.13 at either end.
    move(-500, 5000);
    EXPECT_DOUBLE_EQ(panel->easeOut.x, 0);
    EXPECT_DOUBLE_EQ(panel->easeOut.y, -0.13);
    move(5000, -5000);
    EXPECT_DOUBLE_EQ(panel->easeOut.x, 1);
    EXPECT_DOUBLE_EQ(panel->easeOut.y, 1.13);

    // Pixels per plot unit, used to place the points below at set pixel distances from the grid
    // values.
    const float s = panel->unitBox().width();
    // 8 pixels from 0.25 across and 8.5 from 0.75 in height. Without Shift the handle stays there;
    // with Shift both coordinates snap.
    const ui::Point nearQuarter = at(0.25 + 8 / s, 0.75 - 8.5 / s);
    move(nearQuarter.x, nearQuarter.y);
    EXPECT_NEAR(panel->easeOut.x, 0.25 + 8 / s, 1e-4);
    move(nearQuarter.x, nearQuarter.y, kModShift);
    EXPECT_DOUBLE_EQ(panel->easeOut.x, 0.25);
    EXPECT_DOUBLE_EQ(panel->easeOut.y, 0.75);
    // At 10 pixels x is out of reach and keeps its place even with Shift, so the snapping distance
    // lies between 8.5 and 10 pixels.
    const ui::Point farther = at(0.25 + 10 / s, 0.5);
    move(farther.x, farther.y, kModShift);
    EXPECT_NEAR(panel->easeOut.x, 0.25 + 10 / s, 1e-4);
    release(farther.x, farther.y);
    EXPECT_EQ(panel->dragHandle, 0);
    // Moving a handle drops the chosen preset, since the curve no longer matches it.
    EXPECT_EQ(panel->standardSelected, -1);
    EXPECT_TRUE(calls.empty());  // a drag never applies
}

TEST_F(CurveAnimatorTest, TilesChooseADoubleClickAppliesAndADragClearsTheChoice) {
    const ui::Point easy = centre(panel->tiles[2].rect);
    click(easy.x, easy.y);
    EXPECT_EQ(panel->standardSelected, 2);
    EXPECT_EQ(panel->easeOut, (core::EaseHandle{0.42, 0}));
    EXPECT_EQ(panel->easeIn, (core::EaseHandle{0.58, 1}));
    // A single click only loads the preset into the handles.
    EXPECT_TRUE(calls.empty());

    segments = 3;
    const ui::Point out = centre(panel->tiles[3].rect);
    // The last argument makes this a double click, which chooses the tile and applies it in one
    // go: the recorded handles are those of tile 3, not of tile 2.
    click(out.x, out.y, 2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].out, (core::EaseHandle{0.11, 0.73}));
    EXPECT_EQ(calls[0].in, (core::EaseHandle{0.37, 1}));
    EXPECT_EQ(status(), "Curve applied to 3 segments");

    // In the User tab, a chosen tile enables Rename and Delete until a handle moves.
    panel->userPresets = {{"Mine", 0.2, 0.1, 0.8, 0.9}};
    panel->tabs->onChange(1);
    repaint();
    click(centre(panel->tiles[0].rect).x, centre(panel->tiles[0].rect).y);
    EXPECT_EQ(panel->userSelected, 0);
    EXPECT_EQ(panel->standardSelected, -1);
    EXPECT_TRUE(panel->renameButton->enabled && panel->deleteButton->enabled);
    // This is the out handle of the preset, so the drag takes hold only if the click on the tile
    // has moved the handles there.
    const ui::Point handle = at(0.2, 0.1);
    drag(handle.x, handle.y, handle.x + 20, handle.y - 20);
    EXPECT_EQ(panel->userSelected, -1);
    EXPECT_FALSE(panel->renameButton->enabled || panel->deleteButton->enabled);
}

TEST_F(CurveAnimatorTest, ApplySaysHowManySegmentsTookTheCurve) {
    struct Case {
        std::int32_t n;
        const char* said;
    } cases[] = {
        {0, "Select at least 2 neighboring keyframes in the Timeline"},
        {1, "Curve applied"},
        {3, "Curve applied to 3 segments"},
    };
    // The message depends on the count alone: none asks for a selection, one omits the number,
    // more than one states it.
    for (const Case& k : cases) {
        segments = k.n;
        panel->apply();
        EXPECT_EQ(status(), k.said);
    }
    // The case with 0 segments is among the three calls: apply asks the hook each time and learns
    // from the answer that nothing took the curve.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].out, panel->easeOut);
    EXPECT_EQ(calls[0].in, panel->easeIn);

    app->easeHook = nullptr;
    // The status is cleared first, so the empty text afterwards shows that apply without a hook
    // says nothing.
    app->say("");
    panel->apply();
    EXPECT_EQ(status(), "");
    // The Apply button runs it too.
    app->easeHook = [](core::EaseHandle, core::EaseHandle) { return 1; };
    click(centre(panel->applyButton->bounds).x, centre(panel->applyButton->bounds).y);
    EXPECT_EQ(status(), "Curve applied");
}

TEST_F(CurveAnimatorTest, TheCursorShowsAHandUnderAHandle) {
    // Both handles are still at their starting places, so the first point is right on the out
    // handle and the second is far from both.
    EXPECT_EQ(panel->cursorAt(at(0.33, 0.33)), platform::Cursor::Hand);
    EXPECT_EQ(panel->cursorAt(at(0.9, 0.1)), platform::Cursor::Arrow);
}

}  // namespace
}  // namespace oxle::app
