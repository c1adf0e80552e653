// Snapping, the keyframe drag and the timeline's pointer gestures.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "app/timeline/timeline_kit.h"
#include "app/timeline/volume_popover.h"

namespace oxle::app {
namespace {

using platform::kModOption;
using platform::kModShift;
using test::kTimelineWidth;
using test::TimelineTest;

// Drives a timeline panel with synthetic presses, moves, clicks and wheel turns, then checks the
// project, the undo list and the panel's drag mode. The rectangles aimed at are those the panel
// recorded when it last painted, so the tests change state, repaint, read a rectangle and then
// send the pointer there. Drags are checked both midway and after release, because a gesture edits
// the project live and becomes one undo step at its end. The fixture supplies a few layers,
// markers and keys, and its playhead is parked where it disturbs none of them.
class TimelinePointerTest : public TimelineTest {
protected:
    void SetUp() override {
        TimelineTest::SetUp();
        // With snapping off, a drag lands on the frame its pixel distance gives. Direct calls to
        // snapFrame still snap, so the first test needs no switch.
        app->snapping = false;
        // Frame 110 is clear of the markers at 30 and 90 and the keys at 0 and 60. A marker under
        // the playhead would scrub when pressed and could not be dragged.
        app->setFrame(110);
    }

    // Two pixels per frame over frames 0 .. 337.
    void twoPixelsPerFrame() {
        timeline->viewStart = 0;
        // Scale is ruler width over visible frames, so a span of half the width gives 2 px per
        // frame and makes the snapping distances below whole numbers.
        timeline->viewEnd = timeline->rulerRect.width() / 2;
        repaint();
    }
    core::Time frames(std::int64_t f) const { return frameToTime(f, app->frameRate()); }
    const core::Layer& layer(core::ObjectId id) const { return *app->project.layer(fixture.comp, id); }
    // Finds a recorded key by path and frame without comparing layers, so it is unambiguous while
    // a single layer shows that path. The result points into the panel's own list: use it before
    // the next repaint. It is null when no key matches, and callers that dereference it rely on
    // the key being on show.
    const TimelinePanel::KeyHit* hitAt(const std::string& path, std::int64_t frame) const {
        for (const TimelinePanel::KeyHit& h : timeline->keyHits) {
            if (h.key.path == path && timeToFrame(h.key.t, app->frameRate()) == frame) return &h;
        }
        return nullptr;
    }
    void expandTransform(core::ObjectId id) {
        timeline->expandedLayers.insert(id.value);
        // A group's open state is stored under the layer id, a colon and the group name. Both the
        // layer and this group must be open, and a repaint done, before the keys have hit
        // rectangles.
        timeline->openGroups.insert(std::to_string(id.value) + ":Transform");
        repaint();
    }
    // Depends on the current view, so ask again after any zoom or scroll instead of keeping the
    // value.
    float xAt(std::int64_t frame) const { return timeline->xOfFrame(static_cast<double>(frame)); }
};

TEST_F(TimelinePointerTest, SnappingTakesTheNearestTargetWithinEightPixelsAndTheLaterOfTwo) {
    twoPixelsPerFrame();
    // The solid's position keys lie at frames 0 and 60.
    timeline->snapLine = -1;
    // From 56 to 60 is 4 frames, 8 px at this scale, so the limit itself still snaps. A hit also
    // records the target in snapLine.
    EXPECT_EQ(timeline->snapFrame(56), 60);
    EXPECT_EQ(timeline->snapLine, 60);
    // Reset by hand, so that the miss below is not judged by the 60 left over from the hit.
    timeline->snapLine = -1;
    EXPECT_EQ(timeline->snapFrame(55), 55) << "5 frames are 10 px";
    EXPECT_EQ(timeline->snapLine, -1);

    // Two targets 2 frames away: the solid's out point comes after the playhead in the list.
    app->setLayerInOut(fixture.comp, fixture.solid, core::Time{}, frames(100));
    // Frame 98 is now 4 px from the playhead at 96 and 4 px from the out point at 100. On a tie
    // the later entry in the target list wins, which gives 100.
    app->setFrame(96);
    EXPECT_EQ(timeline->snapFrame(98), 100);

    // Moving keys do not attract themselves; a trimmed layer's own ends do not attract, its keys do.
    timeline->keySelection = {{fixture.solid, {}, "transform.position", frames(60)}};
    timeline->dragMode = TimelinePanel::DragKeys;
    timeline->snapLine = -1;
    EXPECT_EQ(timeline->snapFrame(58), 58);
    EXPECT_EQ(timeline->snapLine, -1);
    timeline->dragMode = TimelinePanel::DragTrimOut;
    timeline->dragLayer = fixture.solid;
    app->setFrame(0);
    // Frame 102 is 4 px from the solid's out point at 100, well in reach, yet stays put because
    // that layer is the one being trimmed.
    EXPECT_EQ(timeline->snapFrame(102), 102);
    // The key at 60 is still selected, but the selection excludes keys from the targets during a
    // key drag, not during a trim.
    EXPECT_EQ(timeline->snapFrame(58), 60);
    timeline->dragMode = TimelinePanel::DragNone;
}

// Each gesture: the press, a move away and back, then a move to its end; one
// undo step under its name, and the press state restored by the move back.
TEST_F(TimelinePointerTest, EachGestureIsOneNamedUndoStepAndMovingBackRestoresIt) {
    app->tallTimeline = true;
    // Leaves room on both sides: the bar is pressed at frame 60, away from its ends, and can move
    // without meeting the ends of the composition.
    app->setWorkArea(fixture.comp, frames(20), frames(80));
    expandTransform(fixture.solid);
    // One gesture: the undo name it must leave, where to press, how many pixels to move and a text
    // form of the data it edits. The press point is a function because its rectangle exists once
    // the loop has repainted.
    struct Case {
        const char* name;
        std::function<ui::Point()> start;
        float dx;
        std::function<std::string()> state;
    };
    // Joins the key times and leaves out the values, since a horizontal key drag changes when a
    // key lies. The property is resolved on each call, so the text reflects the project at that
    // moment.
    auto position = [this] {
        std::string s;
        for (const auto& k : core::resolve(app->project, {fixture.comp, fixture.solid, {}, "transform.position"})->keys)
            s += std::to_string(k.t.ticks) + ",";
        return s;
    };
    // Serves both the bar drag and the trim: the first shifts in and out together, the second
    // changes one of them.
    auto timing = [this] {
        const core::Layer& l = layer(fixture.solid);
        return std::to_string(l.in.ticks) + ":" + std::to_string(l.out.ticks);
    };
    auto fade = [this] { return std::to_string(layer(fixture.solid).pictureFade.inLength); };
    auto work = [this] {
        const auto [start, end] = app->workFrames();
        return std::to_string(start) + ":" + std::to_string(end);
    };
    auto markers = [this] {
        std::string s;
        for (const core::Marker& m : app->project.comp(fixture.comp)->markers) s += std::to_string(m.t.ticks) + ",";
        return s;
    };
    const Case cases[] = {
        {"Move Keyframe",
         [&] {
             const auto* h = hitAt("transform.position", 60);
             return centre(h->hit);
         },
         -40, position},
        {"Move Layer",
         [&] {
             return ui::Point{xAt(30), rowOf(fixture.solid).bar.centerY()};
         },
         50, timing},
        {"Trim Layer",
         [&] {
             // Two pixels inside the left edge is within the trim handle, while a press in the
             // middle of the bar moves the layer.
             return ui::Point{rowOf(fixture.solid).bar.left + 2, rowOf(fixture.solid).bar.centerY()};
         },
         60, timing},
        {"Fade",
         [&] {
             for (const auto& h : timeline->fadeHandles) {
                 // Handle 0 is the grip of the fade-in, the length that the state function reads.
                 if (h.layer == fixture.solid && h.handle == 0) return centre(h.hit);
             }
             // Reached when no grip was recorded. The press then goes to the panel's corner and
             // the check that the state changed fails, which points to the missing handle.
             return ui::Point{};
         },
         80, fade},
        {"Work Area",
         [&] {
             return ui::Point{xAt(60), timeline->workBar.centerY()};
         },
         30, work},
        {"Move Marker", [&] { return centre(timeline->markerHits.at(0).first); }, 45, markers},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case ended with an undo, so the hit rectangles must be brought up to date
        // before the press point is computed.
        repaint();
        const std::string before = c.state();
        const std::size_t steps = app->undoSteps.size();
        const ui::Point p = c.start();
        press(p.x, p.y);
        move(p.x + c.dx, p.y);
        EXPECT_NE(c.state(), before);
        // Coming back to the press point must give the exact starting state, so a drag has to work
        // from what it saw at the press and not add up its moves.
        move(p.x, p.y);
        EXPECT_EQ(c.state(), before);
        move(p.x + c.dx, p.y);
        release(p.x + c.dx, p.y);
        // An assertion that stops the test, because the name check and the undo below would
        // otherwise act on an older step.
        ASSERT_EQ(app->undoSteps.size(), steps + 1);
        EXPECT_EQ(lastUndoName(), c.name);
        // Besides checking the undo, this gives the next case the same starting project.
        app->undo();
        EXPECT_EQ(c.state(), before);
    }
}

TEST_F(TimelinePointerTest, RulerPressesPickMarkersTheWorkAreaOrThePlayhead) {
    // The marker under the playhead scrubs instead of moving.
    app->setFrame(30);
    repaint();
    const ui::Rect marker = timeline->markerHits.at(0).first;
    // Three pixels off centre is about half a frame, still inside the marker's rectangle. The
    // expected frame is therefore asked of frameAtPointer below and not assumed to be 30.
    press(marker.centerX() + 3, marker.centerY());
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragScrub);
    release(marker.centerX() + 3, marker.centerY());
    EXPECT_EQ(app->currentFrame, timeline->frameAtPointer(marker.centerX() + 3));

    // A marker dropped on another's frame replaces it.
    app->setFrame(0);
    repaint();
    const ui::Rect first = timeline->markerHits.at(0).first;
    drag(first.centerX(), first.centerY(), xAt(90), first.centerY());
    ASSERT_EQ(app->project.comp(fixture.comp)->markers.size(), 1u);
    EXPECT_EQ(app->project.comp(fixture.comp)->markers[0].t, frames(90));
    // Either marker would lie at frame 90 after the drop, so the time does not tell which one
    // survived; the colour is checked for that.
    EXPECT_EQ(app->project.comp(fixture.comp)->markers[0].color, (core::Color{1, 0.8, 0.2, 1}));

    // Just beside the work bar, away from its ends: the whole area moves.
    app->setWorkArea(fixture.comp, frames(30), frames(60));
    repaint();
    const ui::Rect bar = timeline->workBar;
    press(bar.left - 4, bar.centerY());
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragWorkStart) << "4 px from the start is its handle";
    release(bar.left - 4, bar.centerY());
    // Frame 45 is midway between the ends at 30 and 60, out of reach of both handles. The bar's
    // zone extends above it, so 2 px over its top still counts.
    press(xAt(45), bar.top - 2);
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragWorkArea);
    release(xAt(45), bar.top - 2);

    // A work area under 8 px: both ends at once, then the way the pointer goes.
    app->setWorkArea(fixture.comp, frames(50), frames(51));
    repaint();
    const ui::Rect narrow = timeline->workBar;
    press(narrow.centerX(), narrow.centerY());
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragWorkBoth);
    // Moving right settles the choice on the end: 50 stays where it was and the end follows the
    // pointer to 70.
    move(xAt(70), narrow.centerY());
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragWorkEnd);
    release(xAt(70), narrow.centerY());
    EXPECT_EQ(app->workFrames(), (std::pair<std::int64_t, std::int64_t>{50, 70}));
    EXPECT_EQ(lastUndoName(), "Work Area");
}

TEST_F(TimelinePointerTest, AKeyDroppedOnAnotherReplacesItUntilItMovesOn) {
    expandTransform(fixture.solid);
    const ui::Point from = centre(hitAt("transform.position", 0)->hit);
    // Distances are given in whole frames times this scale and added to the grabbed point, so the
    // key moves by exactly 60 or 80 frames wherever in its shape it was caught.
    const float perFrame = static_cast<float>(timeline->pxPerFrame());
    press(from.x, from.y);
    move(from.x + 60 * perFrame, from.y);
    // Looked up in the middle of the drag: the project already holds one key here, though the
    // button is still down. The value tells the moved key from the one it covers, as both would be
    // at frame 60.
    const core::Property* p = core::resolve(app->project, {fixture.comp, fixture.solid, {}, "transform.position"});
    ASSERT_EQ(p->keys.size(), 1u);
    EXPECT_EQ(std::get<core::Vec2>(p->keys[0].v), (core::Vec2{100, 90})) << "the moved key wins";
    move(from.x + 80 * perFrame, from.y);
    release(from.x + 80 * perFrame, from.y);
    // Resolved again, since the earlier pointer was taken before further edits to the property.
    p = core::resolve(app->project, {fixture.comp, fixture.solid, {}, "transform.position"});
    ASSERT_EQ(p->keys.size(), 2u);
    // The covered key is back at its own frame. Replacement becomes final where the key is
    // released, not at frames it passes over.
    EXPECT_EQ(p->keys[0].t, frames(60));
    EXPECT_EQ(p->keys[1].t, frames(80));
    // A key is identified by its time as well as its path, so the selection has to be rewritten to
    // the new time when the key moves.
    EXPECT_EQ(timeline->keySelection,
              (std::set<TimelinePanel::KeyId>{{fixture.solid, {}, "transform.position", frames(80)}}));
    EXPECT_EQ(lastUndoName(), "Move Keyframe");
}

TEST_F(TimelinePointerTest, ShiftOnASelectedKeyDeselectsItAndItsPartner) {
    // The assignment doubles as the lambda's result, true, like the explicit return in the other
    // mutations.
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) { return l.threeD = true; });
    // The depth of a 3D position is a property with its own keys. This one shares time zero with
    // the position key, which makes the two partners.
    app->setKeyframe({fixture.comp, fixture.solid, {}, "transform.positionZ"}, core::Time{}, 10.0);
    expandTransform(fixture.solid);
    const ui::Point key = centre(hitAt("transform.position", 0)->hit);
    click(key.x, key.y);
    EXPECT_EQ(timeline->keySelection.size(), 2u) << "the key and its Z partner";
    const std::size_t steps = app->undoSteps.size();
    click(key.x, key.y, 1, kModShift);
    EXPECT_TRUE(timeline->keySelection.empty());
    // The Shift press must not leave a key drag armed, and changing the selection adds no undo
    // step.
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragNone);
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(TimelinePointerTest, TrimsStopOneFrameInside) {
    const TimelinePanel::LayerRow row = rowOf(fixture.solid);
    // Dragged 100 px past its own out point at 120, the in point stops at 119, so the layer keeps
    // one frame.
    drag(row.bar.left + 2, row.bar.centerY(), row.bar.right + 100, row.bar.centerY());
    EXPECT_EQ(layer(fixture.solid).in, frames(119));
    EXPECT_EQ(layer(fixture.solid).out, frames(120));
    const TimelinePanel::LayerRow title = rowOf(fixture.text);
    drag(title.bar.right - 2, title.bar.centerY(), title.bar.left - 100, title.bar.centerY());
    // The mirror case: the in point is 0, so the out point stops at 1.
    EXPECT_EQ(layer(fixture.text).out, frames(1));
}

TEST_F(TimelinePointerTest, ALayerBarSnapsByItsInPointElseItsOutPoint) {
    app->snapping = true;
    app->setLayerInOut(fixture.comp, fixture.solid, frames(20), frames(70));
    // Keeps the playhead, itself a snap target, away from the ends being tested.
    app->setFrame(119);
    repaint();
    const float y = rowOf(fixture.solid).bar.centerY();
    const float perFrame = static_cast<float>(timeline->pxPerFrame());
    // In point 20 + 9 = 29, one frame from the marker at 30.
    drag(xAt(40), y, xAt(40) + 9 * perFrame, y);
    EXPECT_EQ(layer(fixture.solid).in, frames(30));
    // Out point 80 + 9 = 89 by the marker at 90; the in point 39 finds nothing near.
    drag(xAt(50), y, xAt(50) + 9 * perFrame, y);
    EXPECT_EQ(layer(fixture.solid).out, frames(90));
}

TEST_F(TimelinePointerTest, AFadeGripDoubleClickSetsItsLengthToZero) {
    app->tallTimeline = true;
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) {
        // Both lengths are non-zero, so the check below shows that the double click clears the
        // second one and leaves the other values alone.
        l.pictureFade = {1, 1, 0.5, 0};
        return true;
    });
    repaint();
    for (const auto& h : timeline->fadeHandles) {
        if (h.layer != fixture.solid || h.handle != 1) continue;
        click(h.hit.centerX(), h.hit.centerY(), 2);
        // Leaves at once, because the click may rebuild the list that this loop is walking.
        break;
    }
    EXPECT_EQ(layer(fixture.solid).pictureFade, (core::LayerFade{1, 0, 0.5, 0}));
    EXPECT_EQ(lastUndoName(), "Fade");
}

TEST_F(TimelinePointerTest, TheWheelScrollsZoomsAndPinches) {
    // With the fixture's six this makes 46 rows, more than the view holds, so there is something
    // to scroll.
    for (int i = 0; i < 40; ++i) app->addSolidLayer(fixture.comp, "Fill", core::Color{}, {10, 10}, 6);
    repaint();
    const float rows = timeline->rowsRect.centerY();
    // One notch down scrolls 40 px. The turns of 100 notches overshoot both ends and must stop at
    // the limits.
    wheel(200, rows, 0, -1);
    EXPECT_FLOAT_EQ(timeline->scrollY, 40);
    wheel(200, rows, 0, -100);
    EXPECT_FLOAT_EQ(timeline->scrollY, timeline->contentHeight - timeline->rowsRect.height());
    wheel(200, rows, 0, 100);
    EXPECT_FLOAT_EQ(timeline->scrollY, 0);

    // Option zooms about the pointer, never below 8 frames.
    const float x = xAt(30);
    wheel(x, rows, 0, 3, kModOption);
    const double span = timeline->viewEnd - timeline->viewStart;
    // Each notch in multiplies the span by 0.85: 120 frames become about 73.7 after three.
    EXPECT_NEAR(span, 120 * std::pow(0.85, 3), 1e-9);
    EXPECT_NEAR(timeline->frameAtX(x), 30, 1e-6);
    wheel(x, rows, 0, 60, kModOption);
    EXPECT_DOUBLE_EQ(timeline->viewEnd - timeline->viewStart, 8);
    // A pinch of 2 halves the span.
    wheel(x, rows, 0, -100, kModOption);
    EXPECT_DOUBLE_EQ(timeline->viewEnd - timeline->viewStart, 120);
    pinch(x, rows, 2);
    EXPECT_NEAR(timeline->viewEnd - timeline->viewStart, 60, 1e-5);
}

TEST_F(TimelinePointerTest, WhipDropsThatChangeNothingSayWhy) {
    app->setLayersParent(fixture.comp, {fixture.solid}, fixture.text, core::Time{});
    repaint();
    // The title's parent whip dropped on its own child.
    const TimelinePanel::LayerRow title = rowOf(fixture.text);
    const TimelinePanel::LayerRow solid = rowOf(fixture.solid);
    // The solid is already a child of the title, so this drop would close a loop of parents. It is
    // refused with a message and the title stays without a parent.
    drag(title.parentWhip.centerX(), title.parentWhip.centerY(), 300, solid.row.centerY());
    EXPECT_EQ(status(), "A layer can't be parented to its own child");
    EXPECT_FALSE(layer(fixture.text).parent.value);
    // The solid's matte whip dropped on the null.
    drag(solid.matteWhip.centerX(), solid.matteWhip.centerY(), 300, rowOf(fixture.null).row.centerY());
    EXPECT_EQ(status(), "A null, camera, light or sound has no picture to be a matte");
    EXPECT_FALSE(layer(fixture.solid).matte.value);
    // A good drop parents.
    drag(rowOf(fixture.null).parentWhip.centerX(), rowOf(fixture.null).parentWhip.centerY(), 300,
         rowOf(fixture.camera).row.centerY());
    EXPECT_EQ(layer(fixture.null).parent, fixture.camera);
    EXPECT_EQ(lastUndoName(), "Parent");
}

TEST_F(TimelinePointerTest, NamesReorderAfterFivePixelsAndAClickSelectsOneOfMany) {
    app->selectLayer(fixture.text, false, false);
    // The second argument adds to the selection, so two layers are selected before the plain
    // click.
    app->selectLayer(fixture.null, true, false);
    repaint();
    const TimelinePanel::LayerRow null = rowOf(fixture.null);
    click(null.name.left + 10, null.name.centerY());
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{fixture.null}) << "a click selects it alone";

    const TimelinePanel::LayerRow light = rowOf(fixture.light);
    press(null.name.left + 10, null.name.centerY());
    // Four pixels are still a press on the name, which could end as a click. The next move goes
    // beyond the threshold and starts the reorder.
    move(null.name.left + 10, null.name.centerY() + 4);
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragNamePress);
    move(null.name.left + 10, light.row.bottom - 2);
    EXPECT_EQ(timeline->dragMode, TimelinePanel::DragReorder);
    // The index counts gaps between the six rows, so 6 is after the last. Taking the null out of
    // its old place moves the later layers up by one, and it ends at index 5.
    EXPECT_EQ(timeline->dropIndex, 6);
    release(null.name.left + 10, light.row.bottom - 2);
    EXPECT_EQ(app->project.layerIndex(fixture.comp, fixture.null), 5);
    EXPECT_EQ(lastUndoName(), "Move Layer");
}

TEST_F(TimelinePointerTest, SwitchesAndTwirlsAnswerInTheirRectangles) {
    const TimelinePanel::LayerRow solid = rowOf(fixture.solid);
    click(solid.eye.centerX(), solid.eye.centerY());
    EXPECT_FALSE(layer(fixture.solid).visible);
    EXPECT_EQ(lastUndoName(), "Hide Layer");
    // The 3D and physics boxes overlap: each takes the presses nearer its own centre.
    click(solid.threeD.centerX(), solid.threeD.centerY());
    EXPECT_TRUE(layer(fixture.solid).threeD);
    EXPECT_FALSE(layer(fixture.solid).physics);
    click(solid.physics.centerX(), solid.physics.centerY());
    EXPECT_TRUE(layer(fixture.solid).physics);
    // Turning physics on leaves the stored 3D switch as it was.
    EXPECT_TRUE(layer(fixture.solid).threeD);
    click(solid.twirl.centerX(), solid.twirl.centerY());
    EXPECT_TRUE(timeline->expandedLayers.count(fixture.solid.value));
    ASSERT_FALSE(timeline->groupRows.empty());
    const TimelinePanel::GroupRow transform = timeline->groupRows.front();
    click(transform.row.left + 8, transform.row.centerY());
    EXPECT_TRUE(timeline->openGroups.count(transform.key));
    // The row's rectangle from before still fits, because a layer's contents open below its own
    // row.
    click(solid.twirl.centerX(), solid.twirl.centerY());
    EXPECT_FALSE(timeline->expandedLayers.count(fixture.solid.value));
    EXPECT_FALSE(timeline->openGroups.count(transform.key)) << "closing forgets the layer's open groups";
}

TEST_F(TimelinePointerTest, APropertyNameSelectsAllItsKeys) {
    expandTransform(fixture.solid);
    const PropertyUi::Row* position = nullptr;
    for (const PropertyUi::Row& r : timeline->propertyRows) {
        if (r.ref.name == "transform.position") position = &r;
    }
    ASSERT_NE(position, nullptr);
    // Right of the keyframe box is the name. The position has keys at 0 and 60, so two are
    // selected.
    click(position->keyBox.right + 10, position->rect.centerY());
    EXPECT_EQ(timeline->keySelection.size(), 2u);
}

TEST_F(TimelinePointerTest, DropIndicesAndLayerRowsAnswerThePoint) {
    const TimelinePanel::LayerRow path = rowOf(fixture.shape);  // index 1
    float line = 0;
    // The upper part of a row means before it and the lower part after it; the line is drawn on
    // the matching edge.
    EXPECT_EQ(timeline->dropIndexAt({300, path.row.top + 3}, &line), 1);
    EXPECT_FLOAT_EQ(line, path.row.top);
    EXPECT_EQ(timeline->dropIndexAt({300, path.row.bottom - 3}, &line), 2);
    EXPECT_FLOAT_EQ(line, path.row.bottom);
    // Six rows of 22 px starting at 87 end at 219, so 400 is below them all. A point at 40 is in
    // the column heads and gives -1; the line pointer may be null.
    EXPECT_EQ(timeline->dropIndexAt({300, 400}, &line), 6) << "below the rows: the end";
    EXPECT_EQ(timeline->dropIndexAt({300, 40}, nullptr), -1);
    EXPECT_EQ(timeline->layerAtRow({300, path.row.centerY()}), fixture.shape);
    // Id 0 stands for no layer.
    EXPECT_EQ(timeline->layerAtRow({300, 400}).value, 0u);
}

TEST_F(TimelinePointerTest, TheVolumeWheelStepsFivePointsAndUnmutes) {
    const ui::Rect button = timeline->toolButtons.at(0).rect;
    app->volume = 0.98f;
    app->muted = true;
    // 0.98 plus a step of 0.05 would be 1.03 and is held at 1. The step down then starts from 1
    // and gives 0.95.
    wheel(button.centerX(), button.centerY(), 0, 1);
    EXPECT_FLOAT_EQ(app->volume, 1);
    EXPECT_FALSE(app->muted);
    wheel(button.centerX(), button.centerY(), 0, -1);
    EXPECT_FLOAT_EQ(app->volume, 0.95f);
    click(button.centerX(), button.centerY());
    ASSERT_FALSE(root.popups().empty());
    EXPECT_NE(dynamic_cast<VolumePopover*>(root.popups().back().widget.get()), nullptr);
}

}  // namespace
}  // namespace oxle::app
