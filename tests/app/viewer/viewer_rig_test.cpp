/*
 * Drives pin and bone editing in the viewer with simulated pointer and key events, then compares
 * the stored pin properties, the undo step names, the selection and the status line. The fixture
 * builds one composition whose solid carries the focused effect, and tests turn layer coordinates
 * into pointer positions with viewOf. Setup is the mode with both rigBones and rigAnimate off, and
 * a test that needs another mode clicks its tab first. Undo steps left by a test's own preparation
 * are cleared before the gesture under test, so that undoNames lists that gesture alone. Painting
 * matters too, since a sketch takes its samples in paintRig.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <map>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_rig.h"
#include "core/catalogue/rig_pins.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModCommand;

// The panel is mounted at this size and the test canvases are made at the same size, so a point of
// the view is also a pixel of the canvas.
constexpr float kRigWidth = 640;
constexpr float kRigHeight = 400;

// A 200 x 120 solid with a rigging effect as its viewer focus, fitted at
// one view pixel per composition pixel; the viewer is shown the pins as
// their settings hold them.
class ViewerRigTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        // The app reads the test's clock, so the time it sees during playback moves on only when a
        // test advances that clock.
        app->clockHook = [this] { return clock(); };
        viewer = mount(std::make_unique<ViewerPanel>(*app), kRigWidth, kRigHeight);
        // Hands out the rig as stored, with one pin marked as a joint. The member is read at each
        // call, so a test can assign joint later and the next query sees it. Pin numbers start at
        // 0, so -1 marks none.
        viewer->environment.rig = [this](const core::EffectInstance& e, core::Time t) {
            core::rig::SceneRig rig = storedRig(e, t);
            for (core::rig::Pin& pin : rig.pins) pin.joint = pin.pin == joint;
            return rig;
        };
        // Four seconds at 30 frames per second make 120 frames, so the frames 10 to 90 that the
        // tests key and play lie inside the composition.
        comp = app->createComp("Rig", 320, 180, core::FrameRate{30, 1}, kit::fixtureSeconds(4),
                               core::Color{0, 0, 0, 1}, 2, false);
        app->openComp(comp, false, core::Time{});
        solid = app->addSolidLayer(comp, "Puppet", core::Color{0.8, 0.3, 0.2, 1}, core::Vec2{200, 120}, 0);
        rig = app->addEffect(comp, solid, "oxle.rigging");
        app->selectLayer(solid, false, false);
        app->focusEffect(solid, rig);
        ASSERT_TRUE(app->focusOn(rig));
        // Creating the solid and the effect must not show up in the undo lists that the tests
        // compare as a whole.
        app->undoSteps.clear();
        // Cancelled before zoom and pan are set by hand, so that the repaint below keeps those
        // values instead of fitting the view again.
        viewer->fitPending = false;

        viewer->zoom = 1;
        viewer->pan = {100, 40};
        repaint();
    }

    // Adds a pin through the app and not through the pointer, with rest and position at the same
    // place. Returns the pin's number, which counts up from 0. Type 0 is the kind that bones join;
    // a pin of type 1 is only selected in the Bones mode.
    std::int32_t addPin(core::Vec2 at, std::int32_t type = 0) {
        return app->addRigPin(comp, solid, rig, at, at, app->time(), type);
    }
    core::PropertyRef pinRef(std::int32_t pin, const char* setting) const {
        return {comp, solid, rig, core::rig::pinRef(pin, setting)};
    }
    // Evaluated at the app's current time, so for a keyed pin the result depends on the frame last
    // set. A setting that doesn't hold a Vec2 makes std::get throw.
    core::Vec2 pinValue(std::int32_t pin, const char* setting = "position") const {
        return std::get<core::Vec2>(core::propertyValue(app->project, pinRef(pin, setting), app->time()));
    }
    std::int64_t parentOf(std::int32_t pin) const {
        return std::get<std::int64_t>(core::propertyValue(app->project, pinRef(pin, "parent"), app->time()));
    }
    // The pin must exist, because the resolved property is dereferenced at once; hasPin is the
    // check for a deleted one. The result refers to the project's own list, so it shows later
    // edits and must not be kept across a change that replaces the keys.
    const std::vector<core::Keyframe>& keysOf(std::int32_t pin) const {
        return core::resolve(app->project, pinRef(pin, "position"))->keys;
    }
    bool hasPin(std::int32_t pin) const { return core::resolve(app->project, pinRef(pin, "position")) != nullptr; }
    // Maps a point of the layer, whose origin is the solid's centre, to the view. At zoom 1 a step
    // of 10 layer units is 10 pixels, which lets the tests add pixel offsets to layer coordinates
    // directly.
    ui::Point viewOf(core::Vec2 local) const {
        core::Mat3 m;
        EXPECT_TRUE(viewer->layerToView(solid, m));
        const core::Vec2 v = m.map(local);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    // A fatal assertion returns from this helper only, so after an empty rectangle the calling
    // test still goes on.
    void modeTab(const ui::Rect& tab) {
        ASSERT_FALSE(tab.isEmpty());
        click(tab.centerX(), tab.centerY());
    }
    // One pass of the rig's drawing, as the viewer's paint makes it.
    void paintRig() {
        // Besides drawing, this pass drives a running sketch: it takes the sample for the current
        // frame and notices when playback has jumped back. The canvas is thrown away.
        ui::Canvas surface(static_cast<int>(kRigWidth), static_cast<int>(kRigHeight));
        ui::Painter painter(surface);
        viewer->paintRig(painter);
    }

    ViewerPanel* viewer = nullptr;
    core::ObjectId comp, solid, rig;
    std::int32_t joint = -1;
};

TEST_F(ViewerRigTest, ModeButtonsSetTheModeAndSayItsHint) {
    struct Case {
        const ui::Rect* tab;
        bool bones, animate;
        const char* hint;
    };
    // The order gives the flags something to clear: Animate has to turn off the rigBones set by
    // the first case, and Setup the rigAnimate set by the second.
    const std::vector<Case> cases = {
        {&viewer->bonesTabRect, true, false,
         "Bones: click a pin, then the next to join them (or drag pin to pin) \xC2\xB7 right-click or Delete removes a "
         "bone \xC2\xB7 Esc: new chain"},
        {&viewer->animateTabRect, false, true,
         "Animate: drag a pin to bend the layer (keyed) \xC2\xB7 the joints follow their bones \xC2\xB7 Ctrl+drag "
         "records its move"},
        {&viewer->setupTabRect, false, false,
         "Setup: click the layer to put a pin, drag pins into place \xC2\xB7 right-click or Delete removes one"},
    };
    for (const Case& c : cases) {
        // A stale bone selection is planted before each click, so that the -1 below can only come
        // from the mode change.
        viewer->rigSelBone = 2;
        modeTab(*c.tab);
        EXPECT_EQ(app->rigBones, c.bones);
        EXPECT_EQ(app->rigAnimate, c.animate);
        EXPECT_EQ(status(), c.hint);
        EXPECT_EQ(viewer->rigSelBone, -1);
    }
}

TEST_F(ViewerRigTest, PinsAreHitWithinNinePixelsTheFirstByALeftPressTheLastByARightOne) {
    const std::int32_t a = addPin({-40, 0});
    app->undoSteps.clear();
    const ui::Point p = viewOf({-40, 0});
    click(p.x + 9, p.y);
    EXPECT_EQ(viewer->rigSelPin, a) << "9 pixels hits";
    EXPECT_TRUE(app->undoSteps.empty()) << "a click without a move changes nothing";
    // The new pin lands where the click was, at -40 + 9.01 = -30.99. The pointer is in floats,
    // hence the tolerance below.
    click(p.x + 9.01f, p.y);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Add Pin"}) << "9.01 pixels misses and adds a pin";
    const std::int32_t b = viewer->rigSelPin;
    EXPECT_EQ(b, 1);
    EXPECT_NEAR(pinValue(b).x, -30.99, 1e-4);
    EXPECT_NEAR(pinValue(b, "rest").x, -30.99, 1e-4);

    // Both under the pointer: a left press takes the first, a right press deletes the last.
    const ui::Point between{p.x + 4.5f, p.y};
    // The point is 4.5 pixels from the first pin and 4.51 from the second, so both are within
    // reach and the order of the pins decides.
    click(between.x, between.y);
    EXPECT_EQ(viewer->rigSelPin, a);
    // The last argument is the button, and 3 is the right one. It deletes without looking at the
    // selection, which is still the first pin here.
    click(between.x, between.y, 1, 0, 3);
    EXPECT_TRUE(hasPin(a));
    EXPECT_FALSE(hasPin(b));
    EXPECT_EQ(lastUndoName(), "Delete Pin");
    // Far from every pin the right press deletes the selected pin.
    click(p.x, p.y);
    click(p.x + 150, p.y + 40, 1, 0, 3);
    EXPECT_FALSE(hasPin(a));
    EXPECT_EQ(viewer->rigSelPin, -1);
    EXPECT_FALSE(press(p.x + 150, p.y + 40, 3)) << "nothing left to delete";
    release(p.x + 150, p.y + 40, 3);
}

TEST_F(ViewerRigTest, PlacingAPinMovesItsRestAndAKeyedPathMovesWhole) {
    const std::int32_t pin = addPin({-40, 0});
    app->setKeyframes(pinRef(pin, "position"),
                      {core::Keyframe{core::Time{}, core::Vec2{-40, 0}},
                       core::Keyframe{kit::fixtureSeconds(1), core::Vec2{0, 20}}},
                      core::Time{});
    app->undoSteps.clear();
    const ui::Point p = viewOf({-40, 0});
    // The press is 2 pixels off the pin's centre and that offset is kept: the pin moves by the
    // pointer's travel of (10, 5) and doesn't jump to the pointer. Both keys and the rest get the
    // same shift, so (0, 20) at one second becomes (10, 25).
    drag(p.x + 2, p.y, p.x + 12, p.y + 5);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Place Pin"});
    ASSERT_EQ(keysOf(pin).size(), 2u);
    EXPECT_EQ(keysOf(pin)[0].v, (core::Value{core::Vec2{-30, 5}}));
    EXPECT_EQ(keysOf(pin)[1].v, (core::Value{core::Vec2{10, 25}}));
    EXPECT_EQ(pinValue(pin, "rest"), (core::Vec2{-30, 5}));
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
}

TEST_F(ViewerRigTest, TheSixtyFifthPinIsRefusedWithoutAnUndoStep) {
    // An 8 by 8 grid whose last pin is at (64, 41). The click at (95, 55) is about 34 pixels from
    // it, so it hits no pin and really asks for a new one.
    for (int i = 0; i < 64; ++i) ASSERT_EQ(addPin({-90.0 + (i % 8) * 22, -50.0 + (i / 8) * 13}), i);
    app->undoSteps.clear();
    const ui::Point p = viewOf({95, 55});
    // The point must be on the layer, or the click would fail for another reason than the limit.
    EXPECT_EQ(viewer->layerAt(p), solid);
    click(p.x, p.y);
    EXPECT_EQ(status(), "No more pins on this effect");
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_EQ(app->depth, 0);
}

TEST_F(ViewerRigTest, BonesChainPinsRefuseLoopsAndAreDeleted) {
    const std::int32_t p1 = addPin({-70, 0}), p2 = addPin({-20, 0}), p3 = addPin({30, 0}), p4 = addPin({-20, 40});
    const std::int32_t starch = addPin({70, -40}, 1);
    repaint();
    modeTab(viewer->bonesTabRect);
    app->undoSteps.clear();
    // The first click only selects; each later one makes the pin selected before it the parent of
    // the clicked pin. Three clicks therefore give two bones, and the link is stored on the child.
    for (const std::int32_t pin : {p1, p2, p3}) {
        const ui::Point at = viewOf(pinValue(pin));
        click(at.x, at.y);
    }
    EXPECT_EQ(parentOf(p2), p1);
    EXPECT_EQ(parentOf(p3), p2);
    EXPECT_EQ(undoNames(), (std::vector<std::string>{"Add Bone", "Add Bone"}));

    // Escape: the next click starts a new chain.
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_EQ(viewer->rigSelPin, -1);
    EXPECT_TRUE(app->focusOn(rig)) << "the rig keeps the focus";
    const ui::Point a1 = viewOf(pinValue(p1)), a3 = viewOf(pinValue(p3)), a4 = viewOf(pinValue(p4));
    click(a4.x, a4.y);
    EXPECT_EQ(parentOf(p4), -1);
    click(a1.x, a1.y);
    EXPECT_EQ(parentOf(p1), p4);

    // P1 under P3 would close P1-P2-P3.
    EXPECT_TRUE(key(Key::Escape));
    app->undoSteps.clear();
    // By now the chain is P4-P1-P2-P3. Selecting P3 and then P4 asks for P4 under P3, its own
    // descendant, so the join is refused and P4 stays a root with parent -1.
    click(a3.x, a3.y);
    click(a4.x, a4.y);
    EXPECT_EQ(status(), "That would close a loop - bones form a tree");
    EXPECT_EQ(parentOf(p4), -1);
    EXPECT_TRUE(app->undoSteps.empty());

    // Another kind of pin is selected without a drag or a bone.
    const ui::Point s = viewOf(pinValue(starch));
    click(s.x, s.y);
    EXPECT_EQ(viewer->rigSelPin, starch);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);

    // The bone P1-P2 runs along y = 0: just within 6 pixels of it hits, just past does not.
    const ui::Point mid = viewOf({-45, 0});
    // The middle of the bone is 25 pixels from both pins, beyond their reach of 9, and about 11
    // from the bone P4-P1, so only this bone can answer. The 0.02 on each side of 6 leaves room
    // for float rounding.
    click(mid.x, mid.y + 6.02f);
    EXPECT_EQ(viewer->rigSelBone, -1);
    click(mid.x, mid.y + 5.98f);
    // A bone is named by its child pin, so P1-P2 is known as P2 and deleting it resets the parent
    // of P2. The pins themselves stay.
    EXPECT_EQ(viewer->rigSelBone, p2);
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_EQ(parentOf(p2), -1);
    EXPECT_EQ(lastUndoName(), "Delete Bone");
    EXPECT_EQ(viewer->rigSelBone, -1);
    // A right press deletes the bone under it.
    const ui::Point mid23 = viewOf({5, 0});
    click(mid23.x, mid23.y + 3, 1, 0, 3);
    EXPECT_EQ(parentOf(p3), -1);
    EXPECT_EQ(lastUndoName(), "Delete Bone");
}

TEST_F(ViewerRigTest, DraggingFromPinToPinJoinsThem) {
    const std::int32_t a = addPin({-60, -20}), b = addPin({40, 30});
    repaint();
    modeTab(viewer->bonesTabRect);
    const ui::Point from = viewOf({-60, -20}), to = viewOf({40, 30});
    press(from.x, from.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragRigBone);
    // About 32 pixels short of the target, so the line is painted while its free end is over no
    // pin. The release later is 3 pixels off the pin, which is near enough to join.
    move(to.x - 30, to.y - 10);
    EXPECT_TRUE(viewer->boneMoved);
    paintRig();  // the rubber band line
    move(to.x + 3, to.y);
    release(to.x + 3, to.y);
    EXPECT_EQ(parentOf(b), a);
    EXPECT_EQ(viewer->rigSelPin, b);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
}

TEST_F(ViewerRigTest, TheFirstAnimateDragKeysTheInPointAndTheCurrentTime) {
    const std::int32_t a = addPin({-40, 0}), b = addPin({40, 0});
    // Rest and position are made to differ so that the key at the in point shows which of the two
    // it was taken from.
    app->setValue(pinRef(a, "rest"), core::Vec2{-50, -10}, core::Time{});
    repaint();
    modeTab(viewer->animateTabRect);
    app->setFrame(15);
    app->undoSteps.clear();
    const ui::Point pa = viewOf(pinValue(a));
    // The pin has no keys yet, so one drag writes two: the rest (-50, -10) at time zero, and the
    // dragged place (-40 + 10, 0 + 4) = (-30, 4) at frame 15. Without the first key the pin would
    // hold its new place from the start.
    drag(pa.x, pa.y, pa.x + 10, pa.y + 4);
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Move Pin"});
    ASSERT_EQ(keysOf(a).size(), 2u);
    EXPECT_EQ(keysOf(a)[0].t, core::Time{});
    EXPECT_EQ(keysOf(a)[0].v, (core::Value{core::Vec2{-50, -10}})) << "the rest at the in point";
    EXPECT_EQ(keysOf(a)[1].t, app->frameTime(15));
    EXPECT_EQ(keysOf(a)[1].v, (core::Value{core::Vec2{-30, 4}}));
    EXPECT_EQ(keysOf(a)[0].easeIn, core::kDefaultEaseIn);

    // At frame 0 the in point and the current time are the same, so the two keys fall together and
    // only the dragged value 40 - 10 = 30 is written.
    app->setFrame(0);
    const ui::Point pb = viewOf(pinValue(b));
    drag(pb.x, pb.y, pb.x - 10, pb.y);
    ASSERT_EQ(keysOf(b).size(), 1u) << "one key at the in point itself";
    EXPECT_EQ(keysOf(b)[0].v, (core::Value{core::Vec2{30, 0}}));

    // A joint only says why it does not move.
    joint = b;
    app->undoSteps.clear();
    const ui::Point pj = viewOf(pinValue(b));
    drag(pj.x, pj.y, pj.x + 20, pj.y);
    EXPECT_EQ(status(), "This joint follows its bones - drag the end of the chain");
    EXPECT_TRUE(app->undoSteps.empty());
    // No new pins in the Animate mode.
    const ui::Point empty = viewOf({0, 50});
    // Passes if the press is not taken or if it leaves no pin selected. The point (0, 50) is on
    // the layer, where Setup would add a pin; that pin would have number 2, after the two made
    // above.
    EXPECT_FALSE(press(empty.x, empty.y) && viewer->rigSelPin >= 0);
    release(empty.x, empty.y);
    EXPECT_FALSE(hasPin(2));
}

TEST_F(ViewerRigTest, ASketchRecordsOneSamplePerPaintedFrameUntilPlaybackWraps) {
    const std::int32_t pin = addPin({-40, 0});
    // Each of the three keys holds the same place, so the pin is at -40 when the recording starts
    // at frame 10. The key at frame 12 is there to be overwritten, and its Hold would show if it
    // survived.
    core::Keyframe held{app->frameTime(12), core::Vec2{-40, 0}};
    held.out = core::Interpolation::Hold;
    app->setKeyframes(pinRef(pin, "position"),
                      {core::Keyframe{core::Time{}, core::Vec2{-40, 0}}, held,
                       core::Keyframe{app->frameTime(90), core::Vec2{-40, 0}}},
                      core::Time{});
    repaint();
    modeTab(viewer->animateTabRect);
    app->setFrame(10);
    app->undoSteps.clear();
    const ui::Point p = viewOf({-40, 0});
    press(p.x, p.y, 1, kModCommand);
    ASSERT_EQ(viewer->drag, ViewerPanel::DragSketch);
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(status(), "Puppet Sketch: recording - let go to stop");
    EXPECT_TRUE(app->undoSteps.empty()) << "recording opens no step";
    // The pin's x by frame as the recording should see it: the pointer's
    // place at the last move in each painted frame.
    std::map<std::int64_t, double> sampled{{10, -40}};
    // Indexing the map overwrites, so if two steps fall on one frame the later move counts, and a
    // frame that playback skips gets no entry. The start at frame 10 is entered beforehand with
    // the unmoved place.
    for (int i = 1; i <= 6; ++i) {
        clock.advance(1.0 / 30);
        app->tickPlayClock(clock());
        move(p.x + 5.0f * static_cast<float>(i), p.y, kModCommand);
        paintRig();
        sampled[app->currentFrame] = -40 + 5 * i;
    }
    // The recording has to run past frame 12, or the held key would lie outside it and rightly
    // stay.
    ASSERT_GT(sampled.rbegin()->first, 12);
    // Back to the start: the recording ends there.
    app->setFrame(0);
    // The recording finds the current frame behind it in this pass and finishes by itself,
    // although the button is still down.
    paintRig();
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    EXPECT_FALSE(app->playing) << "the playback it started stops";
    EXPECT_EQ(undoNames(), std::vector<std::string>{"Puppet Sketch"});
    EXPECT_EQ(status(), "Puppet Sketch: " + std::to_string(sampled.size()) + " frames recorded");
    const std::vector<core::Keyframe>& keys = keysOf(pin);
    ASSERT_EQ(keys.size(), sampled.size() + 2);
    EXPECT_EQ(keys.front().t, core::Time{}) << "keys before the recording stay";
    EXPECT_EQ(keys.back().t, app->frameTime(90)) << "keys after it stay";
    // Index 0 is the old key at time zero and the last index the one at frame 90, which is why the
    // total is the samples plus 2.
    std::size_t k = 1;
    for (const auto& [frame, x] : sampled) {
        EXPECT_EQ(keys[k].t, app->frameTime(frame));
        EXPECT_EQ(keys[k].v, (core::Value{core::Vec2{x, 0}})) << "frame " << frame;
        EXPECT_EQ(keys[k].out, core::Interpolation::Linear) << "the held key inside is replaced";
        ++k;
    }
    // The recording is already over, so this only ends the press before the next one begins.
    release(p.x, p.y);

    // One frame writes nothing and clears the status line.
    app->undoSteps.clear();
    // Pressed and let go without a paint between, so there is just the sample of the start, too
    // little for a path.
    press(p.x, p.y, 1, kModCommand);
    ASSERT_EQ(viewer->drag, ViewerPanel::DragSketch);
    release(p.x, p.y);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_EQ(status(), "");
    EXPECT_FALSE(app->playing);
}

TEST_F(ViewerRigTest, TheRigIsDrawnOnlyForItsLayerAndFaintWithoutTheFocus) {
    const std::int32_t a = addPin({-40, 0}), b = addPin({20, 0});
    addPin({60, -30}, 1);
    addPin({60, 10}, 2);
    addPin({60, 40}, 3);
    app->setValue(pinRef(b, "parent"), std::int64_t{a}, core::Time{});
    app->setValue({comp, solid, rig, "rig.showMesh"}, true, core::Time{});
    // One triangle whose upper edge runs along y = -60; the probe at (0, -60) is on that edge and
    // far from the pins and the bone.
    viewer->environment.rigMesh = [](core::ObjectId, core::ObjectId, bool) {
        return std::vector<std::array<core::Vec2, 3>>{{core::Vec2{-100, -60}, core::Vec2{100, -60}, core::Vec2{-100, 60}}};
    };
    viewer->rigSelBone = b;
    // The selected bone and pin are kept together with the effect they belong to, so this is set
    // along with them.
    viewer->rigSelEffect = rig;
    viewer->rigSelPin = 2;
    const auto alphaAt = [&](core::Vec2 local) {
        ui::Canvas surface(static_cast<int>(kRigWidth), static_cast<int>(kRigHeight));
        ui::Painter painter(surface);
        viewer->paintRig(painter);
        const ui::Point p = viewOf(local);
        // The top byte of a pixel is its alpha. The canvas starts clear, so 0 means that nothing
        // was drawn there.
        return surface.pixel(static_cast<int>(p.x), static_cast<int>(p.y)) >> 24;
    };
    EXPECT_EQ(alphaAt({-40, 0}), 0xFFu) << "a pin";
    EXPECT_GT(alphaAt({-10, 0}), 0u) << "the bone";
    EXPECT_GT(alphaAt({0, -60}), 0u) << "the mesh";
    // The layer stays selected and only the effect loses the focus: its pins are still drawn, but
    // with an alpha under 160 of 255. Deselecting the layer afterwards takes the rig away
    // altogether.
    app->setFocus(solid, AppState::ViewerFocus::Layer, {});
    EXPECT_LT(alphaAt({-40, 0}), 0xA0u) << "faint without the focus";
    EXPECT_EQ(alphaAt({0, -60}), 0u) << "no mesh without the focus";
    app->selectLayer(core::ObjectId{}, false, false);
    EXPECT_TRUE(viewer->rigPins().empty());
}

}  // namespace
}  // namespace oxle::app
