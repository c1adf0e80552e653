/*
 * Drives a viewer panel with simulated presses, drags and clicks to check two sets of on-canvas
 * handles: the tracker's box and the points and boxes of a mask pick. A shared fixture places a
 * footage layer in the panel, and each derived fixture adds one effect, gives it the viewer focus
 * and empties the undo list. Tests turn layer coordinates into view points, send input there, and
 * read the result back from evaluated properties, undo names or painted pixels. Because the undo
 * list is emptied last, the names found in it come from the test's own gestures.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "ai/mask_texts.h"
#include "analysis/track_data.h"
#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

using platform::kModOption;

// The panel and the canvas of pixelAfter share this size, so a view point can be used directly as
// a pixel position.
constexpr float kTrackWidth = 640;
constexpr float kTrackHeight = 400;

// A 200 x 100 video footage layer in the fixture composition, focused, in
// a viewer at zoom 1, so layer units and view pixels are the same.
class FootageViewerTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kTrackWidth, kTrackHeight);
        comp = app->activeComp;
        core::FootageData data;
        data.path = "/clips/walk.mp4";
        data.width = 200;
        data.height = 100;
        data.video = true;
        // At 30 frames per second the 4 seconds hold 120 source frames, well beyond the frames 0
        // to 4 the tests show.
        data.rate = {30, 1};
        data.duration = kit::fixtureSeconds(4);
        const core::ObjectId item = app->importFootage("walk.mp4", data);
        layer = app->addLayer(comp, item, 0);
        app->selectLayer(layer, false, false);
        // No fit may be pending once the zoom and pan below are set, since the tests count on one
        // layer unit staying one pixel.
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 60};
        repaint();
    }

    core::PropertyRef ref(core::ObjectId effect, const char* name) const { return {comp, layer, effect, name}; }
    // The property is evaluated at the app's current time, so a test that has called setFrame
    // reads the value at that frame.
    core::Value value(core::ObjectId effect, const char* name) const {
        return core::propertyValue(app->project, ref(effect, name), app->time());
    }
    // A point of the layer in the view.
    ui::Point view(core::Vec2 local) const {
        core::Mat3 m;
        // EXPECT is used because ASSERT returns without a value and so cannot stand in a function
        // that returns one. After a failure the mapping goes on with whatever m holds.
        EXPECT_TRUE(viewer->layerToView(layer, m));
        const core::Vec2 v = m.map(local);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    // The colour of the device pixel at a view point of a fresh paint of one tool.
    template <class Paint>
    ui::Color pixelAfter(Paint paint, ui::Point at) const {
        // Each call starts from a new canvas, so a pixel the tool leaves alone reads as 0. That is
        // what the tests compare with when they expect nothing to be drawn.
        ui::Canvas canvas(static_cast<int>(kTrackWidth), static_cast<int>(kTrackHeight));
        ui::Painter painter(canvas);
        paint(painter);
        // The casts cut off the fraction: a point at 77.5 reads pixel 77. Colours carry their
        // alpha in the top byte, which is why the tests shift by 24.
        return canvas.pixel(static_cast<int>(at.x), static_cast<int>(at.y));
    }

    ViewerPanel* viewer = nullptr;
    core::ObjectId comp;
    core::ObjectId layer;
};

// ---- The tracker box ----

// A 40 x 30 box at (100, 50) with a search margin of 20, the viewer focus,
// not stabilising.
class TrackerBoxTest : public FootageViewerTest {
protected:
    void SetUp() override {
        FootageViewerTest::SetUp();
        tracker = app->addEffect(comp, layer, "oxle.tracker");
        app->setValue(ref(tracker, "tracker.center"), core::Vec2{100, 50}, core::Time{});
        app->setValue(ref(tracker, "tracker.size"), core::Vec2{40, 30}, core::Time{});
        app->setValue(ref(tracker, "tracker.search"), 20.0, core::Time{});
        app->setValue(ref(tracker, "tracker.stabilize"), false, core::Time{});
        app->focusEffect(layer, tracker);
        // The setup's own edits must not show up in undoNames, which the tests compare with
        // complete lists.
        app->undoSteps.clear();
        repaint();
    }
    // A track of frames 0 to 4 at (110 + 2i, 60), frame 2 left untracked.
    void setTrack() {
        core::track::Data data;
        data.refFrame = 0;
        for (int i = 0; i < 5; ++i) {
            core::track::Sample s;
            // The five samples lie at x = 110, 112, 114, 116 and 118. None is at the setting's
            // centre of (100, 50), so a test can tell which of the two a box came from.
            s.position = {110.0 + 2 * i, 60};
            s.valid = i != 2;
            s.confidence = 1;
            data.samples.push_back(s);
        }
        // The whole track is one encoded string in one property, so moving a single sample
        // rewrites the string. Tests can compare it before and after to prove that nothing
        // changed.
        app->setValue(ref(tracker, "tracker.data"), core::track::encode(data), core::Time{});
        app->undoSteps.clear();
    }
    // std::get throws if the property holds another type, so a changed property type ends the test
    // instead of giving a wrong number.
    core::Vec2 centre() const { return std::get<core::Vec2>(value(tracker, "tracker.center")); }
    core::Vec2 size() const { return std::get<core::Vec2>(value(tracker, "tracker.size")); }
    std::string data() const { return std::get<std::string>(value(tracker, "tracker.data")); }

    core::ObjectId tracker;
};

TEST_F(TrackerBoxTest, BoxReadsTheSettingsAndTheSampleOfTheShownFrame) {
    std::optional<ViewerPanel::TrackBox> box = viewer->trackBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->effect, tracker);
    EXPECT_EQ(box->center, (core::Vec2{100, 50}));
    EXPECT_EQ(box->size, (core::Vec2{40, 30}));
    EXPECT_EQ(box->search, 20);
    EXPECT_EQ(box->sourceFrame, 0);
    EXPECT_FALSE(box->tracked);
    EXPECT_TRUE(box->focused);

    setTrack();
    // Sample 3 is at 110 + 2 * 3 = 116, so the centre expected below can only come from the track.
    app->setFrame(3);
    box = viewer->trackBox();
    EXPECT_EQ(box->sourceFrame, 3);
    EXPECT_TRUE(box->tracked);
    EXPECT_EQ(box->center, (core::Vec2{116, 60})) << "the sample's position";
    app->setFrame(2);
    EXPECT_FALSE(viewer->trackBox()->tracked) << "an untracked frame keeps the setting";
    EXPECT_EQ(viewer->trackBox()->center, (core::Vec2{100, 50}));

    // A disabled tracker still shows its box; a layer without one shows none.
    app->mutateLayer(comp, layer, [&](core::Layer& l) {
        for (core::EffectInstance& e : l.effects) {
            if (e.id == tracker) e.enabled = false;
        }
        return true;
    });
    EXPECT_TRUE(viewer->trackBox());
    app->selectLayer(fixture.solid, false, false);
    EXPECT_FALSE(viewer->trackBox());
}

// The 40 x 30 box around (100, 50) spans 80 to 120 across and 35 to 65 down. The second case
// presses 6.5 units outside the bottom-right corner on both axes and still resizes. The last
// presses 10 units right of the box, within the search margin of 20, and must not grab the
// tracker.
TEST_F(TrackerBoxTest, PressesOnCornersResizeInsideMovesAndTheMarginIsNotTaken) {
    struct Case {
        const char* label;
        core::Vec2 at;  // layer coordinates
        std::int32_t mode;
    };
    const Case cases[] = {
        {"top-left corner", {80, 35}, ViewerPanel::DragTrackResize},
        {"near the bottom-right corner", {126.5, 71.5}, ViewerPanel::DragTrackResize},
        {"inside", {95, 55}, ViewerPanel::DragTrackMove},
        {"search margin", {130, 50}, ViewerPanel::DragNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const ui::Point p = view(c.at);
        press(p.x, p.y);
        // A press the tracker refuses may start some other drag of the viewer. Such modes are
        // folded into DragNone, so the check is only about whether the tracker took the press.
        EXPECT_EQ(viewer->drag == ViewerPanel::DragTrackMove || viewer->drag == ViewerPanel::DragTrackResize
                      ? viewer->drag
                      : ViewerPanel::DragNone,
                  c.mode);
        release(p.x, p.y);
        // Each press must be balanced by its release before the next case begins.
        EXPECT_EQ(app->depth, 0);
        // A press outside the box may change the selection or the focus, and the next case needs
        // both as SetUp left them.
        app->selectLayer(layer, false, false);
        app->focusEffect(layer, tracker);
    }
}

TEST_F(TrackerBoxTest, ResizeIsSymmetricAndStopsAtEightUnits) {
    const ui::Point corner = view({120, 65});
    // The centre stays put, so each side grows by twice the pointer's way: 40 + 2 * 10 = 60 and 30
    // + 2 * 5 = 40.
    drag(corner.x, corner.y, corner.x + 10, corner.y + 5);
    EXPECT_EQ(size(), (core::Vec2{60, 40}));
    EXPECT_EQ(centre(), (core::Vec2{100, 50})) << "about its centre";
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Resize Track Box"});

    // Past the centre on one axis: that side stops at 8.
    const ui::Point grown = view({130, 70});
    // The corner is now at (130, 70). Released 1 unit right of the centre, the box would be 2 wide
    // and is held at 8, while the height follows freely to 2 * (80 - 50) = 60.
    drag(grown.x, grown.y, view({101, 80}).x, view({101, 80}).y);
    EXPECT_EQ(size(), (core::Vec2{8, 60}));
}

TEST_F(TrackerBoxTest, MoveOnAnUntrackedFrameChangesOnlyTheCentre) {
    setTrack();
    app->setFrame(2);
    const std::string before = data();
    // The press is 5 units left of the centre. The centre moves by the drag's distance to (112,
    // 44) and does not jump to the pointer, which ends at (107, 44).
    const ui::Point inside = view({95, 50});
    drag(inside.x, inside.y, inside.x + 12, inside.y - 6);
    EXPECT_EQ(centre(), (core::Vec2{112, 44}));
    EXPECT_EQ(data(), before);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Track Box"});
}

TEST_F(TrackerBoxTest, MoveOnATrackedFrameMovesItsSampleAndOneUndoRestoresBoth) {
    setTrack();
    app->setFrame(1);  // the sample at (112, 60)
    const std::string before = data();
    const ui::Point inside = view({115, 62});
    // The move starts from the shown sample, not from the setting: (112, 60) plus (10, 4) is (122,
    // 64), where the setting's (100, 50) would have given (110, 54). The setting and the sample
    // both end at the new place.
    drag(inside.x, inside.y, inside.x + 10, inside.y + 4);
    EXPECT_EQ(centre(), (core::Vec2{122, 64}));
    const core::track::Data moved = core::track::decode(data());
    ASSERT_EQ(moved.samples.size(), 5u);
    EXPECT_EQ(moved.samples[1].position, (core::Vec2{122, 64}));
    EXPECT_EQ(moved.samples[3].position, (core::Vec2{116, 60})) << "other frames stay";
    EXPECT_FALSE(moved.samples[2].valid);
    EXPECT_EQ(viewer->trackBox()->center, (core::Vec2{122, 64}));

    // The move writes two properties, so a single undo can only bring both back if they were
    // changed in one step.
    app->undo();
    EXPECT_EQ(data(), before);
    EXPECT_EQ(centre(), (core::Vec2{100, 50}));
}

TEST_F(TrackerBoxTest, StabilisedOrUnfocusedTrackersCannotBeGrabbed) {
    const ui::Point inside = view({95, 55});
    const ui::Point corner = view({80, 35});
    // A square's inside, away from the box's lines.
    const ui::Point inSquare{corner.x - 2.5f, corner.y - 2.5f};
    const auto paintBox = [&](ui::Painter& p) { viewer->paintTrackBox(p); };
    EXPECT_EQ(pixelAfter(paintBox, inSquare), 0xFFFFFFFFu) << "corner squares are white";

    setTrack();
    app->setValue(ref(tracker, "tracker.stabilize"), true, core::Time{});
    // The lock point equals the sample of reference frame 0, which is also the frame shown here,
    // so the stabiliser has no offset to make up.
    app->setValue(ref(tracker, "tracker.lockPoint"), core::Vec2{110, 60}, core::Time{});
    const std::optional<ViewerPanel::TrackBox> box = viewer->trackBox();
    ASSERT_TRUE(box);
    EXPECT_TRUE(box->stabilized);
    EXPECT_TRUE(box->tracked);
    // At the reference frame the track holds still: the stabiliser moves nothing.
    EXPECT_NEAR(box->stabilizer.tx, 0, 1e-9);
    EXPECT_NEAR(box->stabilizer.ty, 0, 1e-9);
    // The box is now around the sample at (110, 60), which puts its top-left corner at (110 - 20,
    // 60 - 15) = (90, 45).
    const ui::Point sampleCorner = view({90, 45});
    EXPECT_EQ(pixelAfter(paintBox, {sampleCorner.x - 2.5f, sampleCorner.y - 2.5f}) >> 24, 0u)
        << "no corner squares while stabilised";
    const ui::Point trackedInside = view({110, 60});
    press(trackedInside.x + 5, trackedInside.y);
    EXPECT_NE(viewer->drag, ViewerPanel::DragTrackMove);
    release(trackedInside.x + 5, trackedInside.y);

    // Not the viewer focus: drawn at 35 % and not taken.
    app->setValue(ref(tracker, "tracker.stabilize"), false, core::Time{});
    app->setValue(ref(tracker, "tracker.data"), std::string(), core::Time{});
    app->selectLayer(layer, false, false);
    app->setFocus(layer, AppState::ViewerFocus::Layer, {});
    EXPECT_FALSE(viewer->trackBox()->focused);
    const ui::Color dimmed = pixelAfter(paintBox, inSquare);
    // 0.35 * 255 is 89.25, and the tolerance of 2 leaves room for rounding in the blend.
    EXPECT_NEAR(static_cast<double>(dimmed >> 24), 0.35 * 255, 2);
    // The same spot starts a move when the tracker has the focus, as the press test above shows.
    press(inside.x, inside.y);
    EXPECT_NE(viewer->drag, ViewerPanel::DragTrackMove);
    release(inside.x, inside.y);
}

// The dot at the box's centre tells the states apart by colour. It is read at the setting's centre
// first, then at (112, 60), where sample 1 puts the box.
TEST_F(TrackerBoxTest, TrackedFramesDrawTheBoxInAccent) {
    const auto paintBox = [&](ui::Painter& p) { viewer->paintTrackBox(p); };
    EXPECT_EQ(pixelAfter(paintBox, view({100, 50})), 0xFFFFFFFFu) << "white dot on an untracked frame";
    setTrack();
    app->setFrame(1);
    EXPECT_EQ(pixelAfter(paintBox, view({112, 60})), ui::theme::colors().accent);
}

// ---- The AI mask pick ----

class MaskPickTest : public FootageViewerTest {
protected:
    void SetUp() override {
        FootageViewerTest::SetUp();
        mask = app->addEffect(comp, layer, "oxle.aiMask");
        // The focus comes before the pick is switched on, because the pick has no target once its
        // effect loses the focus.
        app->focusEffect(layer, mask);
        app->toggleMaskPick(layer, mask);
        app->undoSteps.clear();
        repaint();
    }
    // The prompts of source frame 0.
    std::vector<core::aimask::Point> points() const {
        // Prompts are kept by source frame. A frame without an entry gives an empty list, so tests
        // can count points without first checking that the frame is there.
        const core::aimask::Prompts prompts =
            core::aimask::decodePrompts(std::get<std::string>(value(mask, "aiMask.prompts")));
        const auto found = prompts.find(0);
        return found == prompts.end() ? std::vector<core::aimask::Point>{} : found->second;
    }
    // A view point at fractions of the footage.
    ui::Point at(double fx, double fy) const { return view({fx * 200, fy * 100}); }

    core::ObjectId mask;
};

TEST_F(MaskPickTest, PickIsTheFocusedFootageEffectsFrame) {
    const std::optional<ViewerPanel::MaskPick> pick = viewer->maskPick();
    ASSERT_TRUE(pick);
    EXPECT_EQ(pick->effect, mask);
    EXPECT_EQ(pick->width, 200);
    EXPECT_EQ(pick->height, 100);
    EXPECT_TRUE(pick->points.empty());

    app->viewerFlagA = true;  // the space view
    EXPECT_FALSE(viewer->maskPick());
    app->viewerFlagA = false;
    app->setFocus(layer, AppState::ViewerFocus::Layer, {});
    EXPECT_FALSE(viewer->maskPick()) << "the pick ends with the focus";
}

// The click's point has label 1, and a box adds two points, its corners, with labels 2 and 3.
// Exactly 5 pixels is still a click, while 5.01 is already a box.
TEST_F(MaskPickTest, AReleaseFivePixelsAwayIsAClickAndFurtherIsABox) {
    const ui::Point s = at(0.3, 0.4);
    drag(s.x, s.y, s.x + 5, s.y, 1, 0, 1);
    ASSERT_EQ(points().size(), 1u);
    EXPECT_EQ(points()[0].label, 1);
    // The press is at 0.3 * 200 = 60 and the release 5 further right, so the stored x is 65 / 200
    // = 0.325.
    EXPECT_NEAR(points()[0].x, (s.x + 5 - at(0, 0).x) / 200, 1e-6) << "at the release";

    // Starting 20 pixels lower keeps the press clear of the first point, since a press close to a
    // point removes it.
    drag(s.x, s.y + 20, s.x + 5.01f, s.y + 20, 1, 0, 1);
    const std::vector<core::aimask::Point> boxed = points();
    ASSERT_EQ(boxed.size(), 3u);
    EXPECT_EQ(boxed[1].label, 2);
    EXPECT_EQ(boxed[2].label, 3);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Mask Points", "Mask Points"}));
}

TEST_F(MaskPickTest, ASecondBoxReplacesTheFirstAndBoxesAreClamped) {
    const ui::Point a = at(0.2, 0.2), b = at(0.5, 0.6);
    drag(b.x, b.y, a.x, a.y);  // dragged up-left: the corners come sorted
    std::vector<core::aimask::Point> p = points();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_NEAR(p[0].x, 0.2, 1e-6);
    EXPECT_NEAR(p[0].y, 0.2, 1e-6);
    EXPECT_NEAR(p[1].x, 0.5, 1e-6);
    EXPECT_NEAR(p[1].y, 0.6, 1e-6);

    const ui::Point c = at(0.7, 0.5), outside = at(1.3, -0.4);
    // The dragged area runs from 0.7 to 1.3 across and from -0.4 to 0.5 down. Cut to the picture,
    // its corners are (0.7, 0) and (1, 0.5), and the clamped sides are exact, so they are compared
    // without a tolerance.
    drag(c.x, c.y, outside.x, outside.y);
    p = points();
    ASSERT_EQ(p.size(), 2u) << "the old corners are gone";
    EXPECT_EQ(p[0].label, 2);
    EXPECT_NEAR(p[0].x, 0.7, 1e-6);
    EXPECT_EQ(p[0].y, 0);
    EXPECT_EQ(p[1].x, 1);
    EXPECT_NEAR(p[1].y, 0.5, 1e-6);
}

TEST_F(MaskPickTest, PressOnAPointRemovesItAtOnceAndAltAddsAnOffPoint) {
    app->setMaskClicks(layer, mask, 0, {{0.2, 0.5, 1}, {0.6, 0.5, 2}, {0.8, 0.9, 3}});
    app->undoSteps.clear();
    const ui::Point on = at(0.2, 0.5);
    press(on.x + 8, on.y);  // 8 pixels away counts
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone) << "no drag starts";
    std::vector<core::aimask::Point> p = points();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].label, 2);
    release(on.x + 8, on.y);
    // The removal happened on the press, and the release must not add a point in its place.
    EXPECT_EQ(points().size(), 2u);

    const ui::Point corner = at(0.6, 0.5);
    // Only the click points can be removed by a press. The new point goes behind the two corners,
    // with label 0.
    click(corner.x, corner.y, 1, kModOption);  // a box corner is not removed: Alt adds an off point
    p = points();
    ASSERT_EQ(p.size(), 3u);
    EXPECT_EQ(p[2].label, 0);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Mask Points", "Mask Points"}));
}

TEST_F(MaskPickTest, AClickOffThePictureSaysSoAndSendsNothing) {
    const ui::Point off = at(1.2, 0.5);
    click(off.x, off.y);
    EXPECT_EQ(status(), "Click on the picture of the layer");
    EXPECT_TRUE(app->undoSteps.empty());
    // Fractions of exactly 1 on both axes are the far corner of the picture, so the limit is
    // inclusive.
    const ui::Point edge = at(1, 1);
    click(edge.x, edge.y);
    EXPECT_EQ(points().size(), 1u) << "the edge is on the picture";
}

TEST_F(MaskPickTest, WithoutAPickTargetPressesGoToTheOtherTools) {
    // The Pick tab stays a control while picking: it ends the pick.
    ASSERT_FALSE(viewer->pickTabRect.isEmpty());
    click(viewer->pickTabRect.centerX(), viewer->pickTabRect.centerY());
    EXPECT_EQ(app->maskPickEffect, core::ObjectId{});
    EXPECT_TRUE(points().empty());
    click(viewer->pickTabRect.centerX(), viewer->pickTabRect.centerY());
    EXPECT_EQ(app->maskPickEffect, mask);

    const ui::Point p = at(0.5, 0.5);
    // The pick is still switched on at this point, but it has no target in this view, so the click
    // must leave both the prompts and the undo list alone.
    app->viewerFlagA = true;  // the space view
    click(p.x, p.y);
    EXPECT_TRUE(points().empty());
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(MaskPickTest, PaintShowsPointsAndBoxes) {
    app->setMaskClicks(layer, mask, 0, {{0.2, 0.5, 1}, {0.4, 0.5, 0}, {0.6, 0.2, 2}, {0.9, 0.8, 3}});
    const auto paintPick = [&](ui::Painter& p) { viewer->paintMaskPick(p); };
    EXPECT_EQ(pixelAfter(paintPick, at(0.2, 0.5)), ui::theme::colors().accent);
    const ui::Point off = at(0.4, 0.5);
    // An off point is a light bar on a dark disc: one pixel right of the centre hits the bar, and
    // three pixels up hits the disc.
    EXPECT_GT(pixelAfter(paintPick, {off.x + 1, off.y}) & 0xFF, 0xC0u) << "the minus sign of an off point";
    EXPECT_EQ(pixelAfter(paintPick, {off.x, off.y - 3}), 0xFF1C1C1Eu);
    // The box runs from (0.6, 0.2) to (0.9, 0.8), so x = 0.75 is halfway along its top edge, away
    // from both corners.
    const ui::Point edge = at(0.75, 0.2);
    EXPECT_GT(pixelAfter(paintPick, {edge.x, edge.y}) >> 24, 0xC0u) << "the box's top edge";
    EXPECT_EQ(pixelAfter(paintPick, at(0.75, 0.5)), 0u) << "a box is an outline";
    const ui::Point on = at(0.2, 0.5);
    app->viewerFlagA = true;
    EXPECT_EQ(pixelAfter(paintPick, on), 0u) << "nothing in the space view";
}

}  // namespace
}  // namespace oxle::app
