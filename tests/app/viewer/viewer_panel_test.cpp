/*
 * Checks how the viewer panel fits, zooms, pans, lays out its bottom bar and answers keys, driving
 * one mounted panel with simulated input. Mounting already runs a paint pass, so a test starts
 * from a fitted zoom and laid-out controls. Tests then send events through the kit's helpers or
 * call the panel's handlers directly, and read the result from the panel's own fields or the
 * shared app state. State written straight into the app shows up in the panel's controls after a
 * repaint. Expected positions are worked out by hand from a 640 by 400 panel and a 320 by 180
 * composition.
 */
#include "app/viewer/viewer_panel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/state/shortcuts.h"
#include "ui/button.h"
#include "ui/text_layout.h"

namespace oxle::app {
namespace {

using platform::Cursor;
using platform::Key;
using platform::kModCommand;
using platform::kModShift;

// Many expected values below are literals derived from this size, such as 600 for the width less
// 40 and 284 for the fitted height. Changing either constant means reworking them.
constexpr float kWidth = 640;
constexpr float kHeight = 400;

class ViewerPanelTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kWidth, kHeight);
        // Time comes from the kit's clock, which starts at 1000 seconds, so a test moves it by
        // hand and does not depend on how fast it runs.
        viewer->environment.now = [this] { return clock(); };
    }
    // Shortcut bindings are reached through free functions and not through the app object, so a
    // chord rebound in one test would otherwise still be bound in the next.
    void TearDown() override { resetAllShortcuts(); }

    // The composition point under a view point.
    core::Vec2 compAt(float x, float y) const { return viewer->compToView().inverted().map({x, y}); }

    static ui::Point centre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

    // Not owned: mount takes the panel's unique_ptr and hands back this pointer. A test that
    // mounts another panel must reassign it.
    ViewerPanel* viewer = nullptr;
};

TEST_F(ViewerPanelTest, ConstructionGivesTheRecordItsStartingState) {
    // Built without being mounted, so no paint has run and the fit is still pending. The fixture's
    // own viewer is already past this state.
    ViewerPanel fresh(*app);
    EXPECT_EQ(fresh.id, "viewer");
    EXPECT_EQ(fresh.title, "Composition");
    EXPECT_TRUE(fresh.contentUnderHeader());
    EXPECT_TRUE(fresh.fitPending);
    EXPECT_FLOAT_EQ(fresh.zoom, 0.4f);
    EXPECT_FLOAT_EQ(fresh.pointer.x, -1e9f);
    // A negative distance stands for "not chosen yet"; the first wheel step in the space view
    // replaces it with a positive one.
    EXPECT_EQ(fresh.spaceDistance, -1);
    EXPECT_EQ(fresh.spaceYaw, 35);
    EXPECT_EQ(fresh.spacePitch, 25);
    EXPECT_EQ(fresh.autoChangedAt, -1);
    EXPECT_EQ(fresh.autoFinerAt, -1e9);

    const char* tips[5] = {"Go to start", "Previous frame", "Play", "Next frame", "Go to end"};
    const ui::Icon icons[5] = {ui::Icon::SkipBack, ui::Icon::ChevronLeft, ui::Icon::Play, ui::Icon::ChevronRight,
                               ui::Icon::SkipForward};
    ASSERT_EQ(fresh.children().size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // The transport array points at the panel's own children in the same order, so an index
        // means the same button in both.
        EXPECT_EQ(fresh.children()[i].get(), fresh.transport[i]);
        EXPECT_EQ(fresh.transport[i]->tip, tips[i]);
        EXPECT_EQ(fresh.transport[i]->icon, icons[i]);
        EXPECT_TRUE(fresh.transport[i]->label.empty());
        EXPECT_EQ(fresh.transport[i]->style, i == 2 ? ui::ButtonStyle::Accent : ui::ButtonStyle::Flat);
    }
    EXPECT_EQ(fresh.playButton, fresh.transport[2]);
}

TEST_F(ViewerPanelTest, PaintFitsOnceAndNamesTheComposition) {
    EXPECT_FALSE(viewer->fitPending);
    EXPECT_EQ(viewer->title, "Composition \xC2\xB7 Fixture");
    // The bar's top is 400 - 14 - 38; the height between the header band and
    // 8 above the bar is 300.
    const float zoom = std::min(600.0f / 320, 284.0f / 180);
    // The fit takes the smaller ratio. 600 / 320 is 1.875 and 284 / 180 is about 1.578, so the
    // height decides; 284 is the 300 of free height less 16.
    EXPECT_FLOAT_EQ(viewer->zoom, zoom);
    EXPECT_NEAR(viewer->pan.x, (640 - zoom * 320) / 2, 1e-4);
    // The fitted height is 284, which leaves 8 above and below it within the 300, so pan.y comes
    // to 48.
    EXPECT_NEAR(viewer->pan.y, 40 + (300 - zoom * 180) / 2, 1e-4);

    viewer->zoom = 3;
    repaint();
    EXPECT_EQ(viewer->zoom, 3) << "a later pass keeps the user's zoom";

    app->playing = true;
    // The icon is brought up to date by the paint pass, so setting the flag needs a repaint before
    // the button can be checked.
    repaint();
    EXPECT_EQ(viewer->playButton->icon, ui::Icon::Pause);
    app->playing = false;
    repaint();
    EXPECT_EQ(viewer->playButton->icon, ui::Icon::Play);
}

TEST_F(ViewerPanelTest, FitOnATinyPictureAreaStaysAPositiveZoom) {
    // Each size leaves no room once the margins are taken off: 40 - 40 is 0 across, and 100 - 52 -
    // 48 - 16 is -16 down. The zoom must stop at its lower limit, because zero would leave the
    // view map without an inverse.
    for (const auto& [w, h] : std::vector<std::pair<float, float>>{{40, 400}, {30, 400}, {640, 100}, {640, 60}}) {
        resize(w, h);
        viewer->fit();
        EXPECT_FLOAT_EQ(viewer->zoom, 0.02f) << w << " x " << h;
    }
}

TEST_F(ViewerPanelTest, ResizingKeepsThePictureCentredOrFitsLater) {
    const double panX = viewer->pan.x;
    const double panY = viewer->pan.y;
    resize(kWidth + 100, kHeight - 40);
    // Half of each size change goes into the pan: 100 wider moves the picture 50 right, 40 shorter
    // moves it 20 up.
    EXPECT_NEAR(viewer->pan.x, panX + 50, 1e-4);
    EXPECT_NEAR(viewer->pan.y, panY - 20, 1e-4);

    // Before the first fit: no composition, so the pass cannot fit.
    const core::ObjectId comp = app->activeComp;
    app->activeComp = {};
    auto fresh = std::make_unique<ViewerPanel>(*app);
    viewer = mount(std::move(fresh), 500, 300);
    resize(900, 500);
    EXPECT_TRUE(viewer->fitPending);
    // While the fit is pending a resize must leave the pan alone; centring would have added (900 -
    // 500) / 2 = 200 here.
    EXPECT_EQ(viewer->pan.x, 0);
    app->activeComp = comp;
    repaint();
    EXPECT_FALSE(viewer->fitPending);
    // 52 is the bar's height plus its bottom margin, 48 the header band plus the gap above the
    // bar, and 16 the fit's own margin. That gives 384 / 180, about 2.13, below 860 / 320.
    const float zoom = std::min(860.0f / 320, (500.0f - 52 - 48 - 16) / 180);
    EXPECT_FLOAT_EQ(viewer->zoom, zoom);
}

TEST_F(ViewerPanelTest, BottomBarLayoutFollowsThePanelWidth) {
    // The timecode's width depends on the font, so it is measured and the expected sizes are built
    // from it.
    const float m = ui::measureText("00:00:00:00", ui::Font::Mono);
    // The first whole width at which the bar with its timecode, m + 544 wide, still has 12 free on
    // either side. The zoom label follows the same rule: that bar is 515 wide, so it appears from
    // 539.
    const float timecodeFrom = std::ceil(m + 16 + 518 + 34);
    struct Case {
        float width;
        bool zoomLabel;
        bool timecode;
        float left;  // of the bar
    };
    const std::vector<Case> cases = {
        {538, false, false, 40},  // 269 - 229.5: the half rounds away from zero
        {539, true, false, 12},   // 269.5 - 257.5
        {600, true, false, 43},   // 300 - 257.5
        {timecodeFrom - 1, true, false, std::round((timecodeFrom - 1) / 2 - 257.5f)},
        {timecodeFrom, true, true, std::round(timecodeFrom / 2 - (515 + m + 29) / 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        resize(c.width, kHeight);
        const ui::Rect& bar = viewer->barRect;
        EXPECT_EQ(bar.left, c.left);
        EXPECT_EQ(bar.bottom, kHeight - 14);
        EXPECT_EQ(bar.height(), 38);
        EXPECT_EQ(!viewer->zoomRect.isEmpty(), c.zoomLabel);
        EXPECT_EQ(!viewer->timecodeRect.isEmpty(), c.timecode);
        // Collected from left to right, because the loop below measures each gap from the right
        // edge of the control before.
        std::vector<ui::Rect> controls;
        if (c.zoomLabel) controls.push_back(viewer->zoomRect);
        for (const ui::Rect* r : {&viewer->resolutionRect, &viewer->gridRect, &viewer->guidesRect,
                                  &viewer->rendererRect})
            controls.push_back(*r);
        for (ui::Button* b : viewer->transport) controls.push_back(b->bounds);
        if (c.timecode) controls.push_back(viewer->timecodeRect);
        std::vector<float> widths, gaps;
        // The bar has 5 of padding at its left end, so the first control should show a gap of 0.
        float x = bar.left + 5;
        for (const ui::Rect& r : controls) {
            gaps.push_back(r.left - x);
            widths.push_back(r.width());
            EXPECT_EQ(r.top, bar.top + 5);
            EXPECT_EQ(r.height(), 28);
            x = r.right;
        }
        EXPECT_EQ(bar.right - x, 5) << "the last control ends 5 before the bar's right edge";
        std::vector<float> wantWidths = {70, 30, 30, 124, 30, 30, 34, 30, 30};
        std::vector<float> wantGaps = {0, 4, 4, 4, 13, 4, 4, 4, 4};
        if (c.zoomLabel) {
            wantWidths.insert(wantWidths.begin(), 52);
            // Inserted after the first entry: the zoom label takes over the leading gap of 0, and
            // the resolution control now has 4 before it.
            wantGaps.insert(wantGaps.begin() + 1, 4);
        }
        if (c.timecode) {
            wantWidths.push_back(m + 16);
            wantGaps.push_back(13);
        }
        EXPECT_EQ(gaps, wantGaps);
        ASSERT_EQ(widths.size(), wantWidths.size());
        for (std::size_t i = 0; i < widths.size(); ++i) EXPECT_NEAR(widths[i], wantWidths[i], 1e-3) << i;
    }
}

TEST_F(ViewerPanelTest, ZoomAboutAPointKeepsItsCompositionPointUntilTheBounds) {
    const ui::Point p{210, 130};
    const core::Vec2 under = compAt(p.x, p.y);
    // From about 1.58 the eighth step would pass 32, so most of the 40 run against the limit. The
    // point must stay put there too, which holds only if the pan follows the zoom actually reached
    // and not the factor asked for.
    for (int i = 0; i < 40; ++i) {
        viewer->zoomAt(p, 1.5f);
        const core::Vec2 now = compAt(p.x, p.y);
        EXPECT_NEAR(now.x, under.x, 1e-3);
        EXPECT_NEAR(now.y, under.y, 1e-3);
    }
    EXPECT_FLOAT_EQ(viewer->zoom, 32);
    for (int i = 0; i < 80; ++i) viewer->zoomAt(p, 0.5f);
    EXPECT_FLOAT_EQ(viewer->zoom, 0.02f);
    EXPECT_NEAR(compAt(p.x, p.y).x, under.x, 1e-3);
}

TEST_F(ViewerPanelTest, WheelZoomsWithCommandAndPansOtherwise) {
    const float zoom = viewer->zoom;
    EXPECT_TRUE(wheel(300, 200, 0, 2, kModCommand));
    // Each notch multiplies the zoom by 1.15, so two give 1.3225 times.
    EXPECT_NEAR(viewer->zoom, zoom * std::pow(1.15, 2), 1e-4);

    const core::Vec2 pan = viewer->pan;
    EXPECT_TRUE(wheel(300, 200, 0.5f, 2));
    // Ten view pixels per scroll unit, with opposite signs: a positive horizontal scroll moves the
    // picture left, a positive vertical one moves it down.
    EXPECT_NEAR(viewer->pan.x, pan.x - 5, 1e-4);
    EXPECT_NEAR(viewer->pan.y, pan.y + 20, 1e-4);

    const core::Vec2 before = viewer->pan;
    EXPECT_TRUE(wheel(300, 200, 3, 0)) << "a horizontal scroll pans";
    EXPECT_NEAR(viewer->pan.x, before.x - 30, 1e-4);
    EXPECT_FALSE(wheel(300, 200, 3, 0, kModCommand)) << "not with the command modifier";

    const float pinched = viewer->zoom;
    EXPECT_TRUE(pinch(300, 200, 2));
    EXPECT_NEAR(viewer->zoom, pinched * 2, 1e-4);
    ui::MouseEvent none;
    none.x = 300;
    none.y = 200;
    // A factor of 0 has to be declined and left unhandled, since a pinch multiplies the zoom.
    none.pinch = 0;
    EXPECT_FALSE(viewer->onPinch(none));
}

TEST_F(ViewerPanelTest, WheelOutsideTheViewIsLeftToTheParent) {
    viewer->setBounds({100, 50, 500, 350});
    // The bounds are left, top, right, bottom, and half open: x = 500 and y = 350 already lie
    // outside, while 99 and 49 are one short of the near edges.
    for (const ui::Point p : {ui::Point{500, 100}, ui::Point{200, 350}, ui::Point{99, 100}, ui::Point{200, 49}}) {
        ui::MouseEvent e;
        e.x = p.x;
        e.y = p.y;
        // Every kind of movement is filled in, so a handler that returns false does so because of
        // the position and not for want of input.
        e.wheel = 1;
        e.dy = 1;
        e.pinch = 2;
        EXPECT_FALSE(viewer->onWheel(e)) << p.x << ", " << p.y;
        EXPECT_FALSE(viewer->onWheelX(e));
        EXPECT_FALSE(viewer->panByScroll(e));
        EXPECT_FALSE(viewer->onPinch(e));
    }
    ui::MouseEvent corner;
    corner.x = 100;
    corner.y = 50;
    corner.wheel = 1;
    EXPECT_TRUE(viewer->onWheel(corner)) << "the left and top edges are inside";
}

TEST_F(ViewerPanelTest, SpaceViewWheelDolliesWithinItsBounds) {
    app->viewerFlagA = true;
    const float zoom = viewer->zoom;
    EXPECT_TRUE(wheel(300, 200, 0, 1, kModCommand));
    EXPECT_EQ(viewer->zoom, zoom);
    ASSERT_GT(viewer->spaceDistance, 0) << "the default framing is made explicit";
    const double first = viewer->spaceDistance;
    EXPECT_TRUE(wheel(300, 200, 0, 1));
    // A notch scales the distance by 0.87, so repeated steps shrink it by a ratio and never reach
    // zero by themselves; the limits of 20 and 1,000,000 are checked next.
    EXPECT_NEAR(viewer->spaceDistance, first * 0.87, 1e-6);
    ui::MouseEvent step;
    step.x = 300;
    step.y = 200;
    step.wheel = 5;
    for (int i = 0; i < 100; ++i) viewer->onWheel(step);
    EXPECT_EQ(viewer->spaceDistance, 20);
    step.wheel = -20;
    for (int i = 0; i < 100; ++i) viewer->onWheel(step);
    EXPECT_EQ(viewer->spaceDistance, 1'000'000);
    EXPECT_TRUE(pinch(300, 200, 4));
    // Pinching outwards moves closer, so the distance is divided by the factor: 1,000,000 / 4.
    EXPECT_EQ(viewer->spaceDistance, 250'000);
    EXPECT_FALSE(wheel(300, 200, 3, 0)) << "the horizontal scroll is not handled";
}

TEST_F(ViewerPanelTest, MiddleButtonPansTheView) {
    const core::Vec2 pan = viewer->pan;
    press(300, 200, 2);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragPan);
    EXPECT_EQ(viewer->cursorAt({300, 200}), Cursor::Move);
    // Two moves, so that the pan has to add up steps: 40 then 10 across, -30 then +10 down. Adding
    // the whole offset from the press each time would give 90 across.
    move(340, 170);
    move(350, 180);
    EXPECT_NEAR(viewer->pan.x, pan.x + 50, 1e-4);
    EXPECT_NEAR(viewer->pan.y, pan.y - 20, 1e-4);
    release(350, 180, 2);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    EXPECT_EQ(viewer->pointer.x, 350);
}

TEST_F(ViewerPanelTest, BarClicksFitAndFlipTheSwitches) {
    viewer->zoom = 5;
    // The zoom label exists only from a panel width of 539; in a narrower fixture its rectangle
    // would be empty and this click would miss.
    click(centre(viewer->zoomRect).x, centre(viewer->zoomRect).y);
    EXPECT_FLOAT_EQ(viewer->zoom, std::min(600.0f / 320, 284.0f / 180));
    click(centre(viewer->gridRect).x, centre(viewer->gridRect).y);
    EXPECT_TRUE(app->transparencyGrid);
    click(centre(viewer->guidesRect).x, centre(viewer->guidesRect).y);
    EXPECT_TRUE(viewer->guides());
    click(centre(viewer->guidesRect).x, centre(viewer->guidesRect).y);
    EXPECT_FALSE(viewer->guides());
}

TEST_F(ViewerPanelTest, TransportButtonsStopAtTheEnds) {
    // Hides the fixture's press within this test and takes an index into the transport buttons,
    // not a position.
    const auto press = [this](int i) {
        const ui::Point p = centre(viewer->transport[i]->bounds);
        click(p.x, p.y);
    };
    press(1);
    EXPECT_EQ(app->currentFrame, 0) << "Previous frame at 0";
    press(3);
    EXPECT_EQ(app->currentFrame, 1);
    press(4);
    EXPECT_EQ(app->currentFrame, kit::kFixtureFrames - 1);
    press(3);
    EXPECT_EQ(app->currentFrame, kit::kFixtureFrames - 1) << "Next frame at the last frame";
    press(1);
    EXPECT_EQ(app->currentFrame, kit::kFixtureFrames - 2);
    press(0);
    EXPECT_EQ(app->currentFrame, 0);
    press(2);
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(viewer->playButton->icon, ui::Icon::Pause);
    press(2);
    EXPECT_FALSE(app->playing);
}

TEST_F(ViewerPanelTest, KeysRunInTheirOrder) {
    // Escape finishes a pen path before it returns the focus to the layer.
    app->selectLayer(fixture.shape, false, false);
    app->setFocus(fixture.shape, AppState::ViewerFocus::Path, {});
    ASSERT_EQ(app->focus(fixture.shape).first, AppState::ViewerFocus::Path);
    app->pathEditLayer = {};
    app->pathPoints = {{10, 10}};
    // One Escape ends one thing: the first clears the points and leaves the focus on the path, the
    // second returns the focus, and the third is not handled.
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_TRUE(app->pathPoints.empty());
    EXPECT_EQ(app->focus(fixture.shape).first, AppState::ViewerFocus::Path);
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_EQ(app->focus(fixture.shape).first, AppState::ViewerFocus::Layer);
    EXPECT_FALSE(key(Key::Escape)) << "nothing left to end";

    app->pathPoints = {{10, 10}};
    EXPECT_TRUE(key(Key::Enter));
    EXPECT_TRUE(app->pathPoints.empty());

    const std::vector<std::string> steps = undoNames();
    EXPECT_FALSE(key(kit::letter('S'), kModCommand)) << "S with Cmd never smooths";
    EXPECT_FALSE(key(kit::letter('S')));
    // Comparing the undo names shows that neither key press recorded a step.
    EXPECT_EQ(undoNames(), steps);
}

TEST_F(ViewerPanelTest, FitFollowsTheUsersChord) {
    const std::vector<Chord> defaults = shortcutKeys("view.fit");
    viewer->zoom = 7;
    // The default chord is read from the shortcut table, and the checks that need one are skipped
    // if there is none.
    if (!defaults.empty()) {
        EXPECT_TRUE(key(defaults[0].key, defaults[0].mods));
        EXPECT_NE(viewer->zoom, 7);
    }
    setShortcutKeys("view.fit", {Chord{Key::F9, kModShift}});
    viewer->zoom = 7;
    if (!defaults.empty()) {
        // The return value is ignored on purpose, as only the zoom tells whether the fit ran.
        key(defaults[0].key, defaults[0].mods);
        EXPECT_EQ(viewer->zoom, 7) << "the old chord no longer fits";
    }
    EXPECT_TRUE(key(Key::F9, kModShift));
    EXPECT_FLOAT_EQ(viewer->zoom, std::min(600.0f / 320, 284.0f / 180));
}

TEST_F(ViewerPanelTest, CursorRulesInOrder) {
    struct Case {
        const char* state;
        ui::Point point;
        Cursor want;
    };
    // Puts back everything the cases touch before applying the words of the state, since all cases
    // share one panel. The drag holds a single value, so the order of these lines decides and not
    // the order of the words: "scale pan" ends as a scale drag.
    const auto set = [this](const std::string& state) {
        app->eyedropperPick = nullptr;
        app->tool = 0;
        app->maskPickLayer = {};
        viewer->drag = ViewerPanel::DragNone;
        app->selectLayer(fixture.solid, false, false);
        app->setFocus(fixture.solid, AppState::ViewerFocus::Layer, {});
        if (state.find("eyedropper") != std::string::npos) app->eyedropperPick = [](core::Color) {};
        if (state.find("pen") != std::string::npos) app->tool = 7;
        if (state.find("pick") != std::string::npos) app->maskPickLayer = fixture.solid;
        if (state.find("pan") != std::string::npos) viewer->drag = ViewerPanel::DragPan;
        if (state.find("scale") != std::string::npos) viewer->drag = ViewerPanel::DragScale;
        if (state.find("chars") != std::string::npos) {
            app->selectLayer(fixture.text, false, false);
            app->setFocus(fixture.text, AppState::ViewerFocus::CharStyle, {});
            viewer->drag = ViewerPanel::DragCharacters;
        }
    };
    const ui::Point in{300, 200};
    const ui::Point out{kWidth + 10, 200};
    // Inside the view a character drag or a scale drag wins over the crosshair of the pen, and the
    // crosshair wins over a pan. Outside it the crosshair no longer applies, so the drag alone
    // picks the cursor.
    const std::vector<Case> cases = {
        {"idle", in, Cursor::Arrow},
        {"eyedropper", in, Cursor::Crosshair},
        {"eyedropper pan", in, Cursor::Crosshair},
        {"eyedropper pan", out, Cursor::Move},
        {"eyedropper chars", out, Cursor::Text},
        {"chars pen", in, Cursor::Text},
        {"pen", in, Cursor::Crosshair},
        {"pen", out, Cursor::Arrow},
        {"pick pan", in, Cursor::Crosshair},
        {"pen scale", out, Cursor::ResizeDiagonalDown},
        {"scale pan", in, Cursor::ResizeDiagonalDown},
        {"pan", in, Cursor::Move},
    };
    for (const Case& c : cases) {
        set(c.state);
        EXPECT_EQ(viewer->cursorAt(c.point), c.want) << c.state << " at " << c.point.x;
    }
    app->eyedropperPick = nullptr;
}

TEST_F(ViewerPanelTest, ViewMapsAndTheSpaceArea) {
    viewer->setBounds({20, 10, 660, 410});
    viewer->zoom = 2;
    viewer->pan = {30, 40};
    // A view position is the bounds' corner plus the pan plus the zoomed point: 20 + 30 + 2 * 5 =
    // 60 across and 10 + 40 + 2 * 7 = 64 down.
    const core::Vec2 v = viewer->compToView().map({5, 7});
    EXPECT_EQ(v.x, 20 + 30 + 10);
    EXPECT_EQ(v.y, 10 + 40 + 14);
    EXPECT_EQ(viewer->sceneToView(), viewer->compToView());

    app->viewerFlagA = true;
    const core::Vec2 size = viewer->spaceSize();
    // The view spans composition x from -15 to 305 and y from -20 to 180.
    EXPECT_DOUBLE_EQ(size.x, 2 * std::max(160.0, std::max(305.0 - 160, 160.0 + 15)));
    EXPECT_DOUBLE_EQ(size.y, 2 * 110.0);
    const core::Vec2 origin = viewer->spaceOrigin();
    EXPECT_DOUBLE_EQ(origin.x, 160 - size.x / 2);
    const core::Vec2 s = viewer->sceneToView().map({1, 1});
    // Scene coordinates start at the area's corner, here (-15, -20), so scene point (1, 1) is
    // composition point (-14, -19).
    const core::Vec2 c = viewer->compToView().map({1 + origin.x, 1 + origin.y});
    EXPECT_DOUBLE_EQ(s.x, c.x);
    EXPECT_DOUBLE_EQ(s.y, c.y);

    // At this zoom the view spans 640 / 0.02 = 32,000 composition pixels, far over the limit of
    // 2,560.
    viewer->zoom = 0.02f;
    EXPECT_DOUBLE_EQ(viewer->spaceSize().x, 8 * 320) << "at most eight times the composition";
    app->activeComp = {};
    EXPECT_EQ(viewer->spaceSize(), core::Vec2{});
    EXPECT_EQ(viewer->spaceOrigin(), core::Vec2{});
}

TEST_F(ViewerPanelTest, MachineReadingsComeThroughTheEnvironment) {
    clock.advance(2.5);
    EXPECT_EQ(viewer->now(), 1002.5);
    EXPECT_EQ(viewer->pixelDensity(), 1) << "no window";
    viewer->environment.density = [] { return 2.0f; };
    EXPECT_EQ(viewer->pixelDensity(), 2);
    // The kit's own density, separate from the panel's reading above, sets the canvas size: 640
    // view pixels become 1,280 device pixels.
    density = 2;
    repaint();
    EXPECT_EQ(canvas->width(), static_cast<int>(kWidth * 2));

    kit::FakePreview* preview = installFakePreview();
    preview->enabled = true;
    app->tick(clock());
    EXPECT_EQ(preview->ticks, 1);
    EXPECT_EQ(preview->lastTick, 1002.5);
}

}  // namespace
}  // namespace oxle::app
