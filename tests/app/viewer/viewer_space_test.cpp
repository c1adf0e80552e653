/*
 * Checks the viewer's space view, where a movable orbit camera shows the 3D scene instead of the
 * composition's own camera. The tests set the orbit or drag it with the pointer, then look at the
 * camera, the scene, the painted pixels and what a point hits. The flag viewerFlagA switches the
 * view, and spaceOn sets it and repaints. The orbit is held in spaceTarget, spaceYaw, spacePitch
 * and spaceDistance, where a distance of -1 stands for the default framing until a gesture or
 * spaceMaterialize writes real values. Pointer positions come from projecting world points through
 * the camera of the same scene.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// Used for the mounted panel and for the canvas in paintedPixels, so that drawing for the view
// fits the canvas.
constexpr float kSpaceWidth = 640;
constexpr float kSpaceHeight = 400;

class ViewerSpaceTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kSpaceWidth, kSpaceHeight);
        // Tests start with no layer focused or selected, so what they find selected later comes
        // from their own gestures.
        app->focusedLayer = {};
        app->selectedLayers.clear();
    }

    void spaceOn() {
        app->viewerFlagA = true;
        repaint();
    }

    // A world point through the camera to the view, as the space drawing
    // projects it; mirrored through the camera when it lies behind.
    ui::Point viewOf(const core::SceneCamera& camera, core::Vec3 world) const {
        // Perspective division: with a zoom of 1000, a point 100 to the right at depth 500 appears
        // 200 right of the centre. A negative depth flips both signs, which gives the mirrored
        // point, and a depth of 0 must not be passed in.
        const core::Vec3 c = camera.view.map(world);
        const core::Vec2 scene{camera.center.x + camera.zoom * c.x / c.z, camera.center.y + camera.zoom * c.y / c.z};
        const core::Vec2 v = viewer->sceneToView().map(scene);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    ui::Point lightPoint() const {
        // Evaluated afresh at each call, so the point follows both the light and the current view.
        // It has to be asked for again after switching views; at() throws if the scene has no
        // light.
        const core::SceneFrame scene = viewer->sceneAt(app->time());
        return viewOf(scene.camera, scene.lights.at(0).position);
    }
    core::Value value(core::ObjectId layer, const char* name) const {
        // The empty third part means no effect: the property belongs to the layer itself.
        return core::propertyValue(app->project, {app->activeComp, layer, {}, name}, app->time());
    }
    // A place in space is stored as two properties, a Vec2 for x and y and a number for z, and is
    // put together here.
    core::Vec3 point(core::ObjectId layer, const char* xy, const char* z) const {
        const core::Vec2 p = std::get<core::Vec2>(value(layer, xy));
        return {p.x, p.y, std::get<double>(value(layer, z))};
    }
    // The number of painted pixels after drawing on a clear canvas.
    template <class Draw>
    static int paintedPixels(Draw draw) {
        ui::Canvas canvas(static_cast<int>(kSpaceWidth), static_cast<int>(kSpaceHeight));
        ui::Painter painter(canvas);
        draw(painter);
        const std::uint8_t* rows = canvas.pixels();
        int count = 0;
        for (int y = 0; y < canvas.height(); ++y) {
            const std::uint8_t* row = rows + std::size_t(y) * canvas.rowBytes();
            // Alpha is the fourth byte of each pixel. Rows are stepped by rowBytes and not by 4 x
            // width, so any padding at the end of a row is not counted.
            for (int x = 0; x < canvas.width(); ++x) count += row[4 * x + 3] != 0;
        }
        return count;
    }

    ViewerPanel* viewer = nullptr;
};

TEST(SpaceGridSpacing, IsAMultipleOfFiftyNearAnEighthOfTheLargerSide) {
    struct Case {
        double w, h, spacing;
    };
    // 1920 / 8 = 240 goes to 250 and 320 / 8 = 40 to 50, whichever side is the larger. For 1 x 1
    // the eighth is next to nothing, and 50 is the least spacing.
    for (const Case c : {Case{1920, 1080, 250}, Case{200, 200, 50}, Case{1080, 1920, 250}, Case{320, 180, 50},
                         Case{4000, 100, 500}, Case{1, 1, 50}}) {
        EXPECT_EQ(spaceGridSpacing(c.w, c.h), c.spacing) << c.w << " x " << c.h;
    }
}

TEST_F(ViewerSpaceTest, OrbitCameraLooksFromMinusZAndIsCentredOnTheSpaceArea) {
    spaceOn();
    viewer->spaceTarget = {100, 50, 20};
    viewer->spaceYaw = 0;
    viewer->spacePitch = 0;
    // With yaw and pitch at 0 the camera sits straight in front of the target, at z = 20 - 1000 =
    // -980. In camera space depth grows forwards, so the target maps to z = +1000.
    viewer->spaceDistance = 1000;
    const core::SceneCamera camera = viewer->spaceCamera();
    EXPECT_NEAR(camera.position.x, 100, 1e-9);
    EXPECT_NEAR(camera.position.y, 50, 1e-9);
    EXPECT_NEAR(camera.position.z, -980, 1e-9);
    const core::Vec3 target = camera.view.map({100, 50, 20});
    EXPECT_NEAR(target.x, 0, 1e-9);
    EXPECT_NEAR(target.y, 0, 1e-9);
    EXPECT_NEAR(target.z, 1000, 1e-9) << "the target lies straight ahead";
    const core::Vec2 size = viewer->spaceSize();
    EXPECT_EQ(camera.center.x, size.x / 2);
    EXPECT_EQ(camera.center.y, size.y / 2);

    // The default framing: the centre at depth 0, 3.4 default zooms away.
    viewer->resetSpace();
    // A distance of -1 is a marker and no length: the camera is then worked out from the
    // composition, with yaw 35 and pitch 25.
    EXPECT_EQ(viewer->spaceDistance, -1);
    const core::CompData& comp = *app->project.comp(app->activeComp);
    const double d = core::defaultCameraZoom(comp) * 3.4;
    EXPECT_EQ(viewer->spaceCamera().world, core::orbitCamera(comp, {160, 90, 0}, 35, 25, d).world);
    // Writes the default framing into the fields without changing the picture, so that a gesture
    // has real numbers to start from. The target is the middle of the 320 x 180 composition.
    viewer->spaceMaterialize();
    EXPECT_EQ(viewer->spaceDistance, d);
    EXPECT_EQ(viewer->spaceTarget, (std::array<double, 3>{160, 90, 0}));

    // Without an active composition there is nothing to frame, and the camera falls back to
    // identity matrices and a zoom of 1.
    app->activeComp = {};
    const core::SceneCamera neutral = viewer->spaceCamera();
    EXPECT_EQ(neutral.zoom, 1);
    EXPECT_EQ(neutral.world, core::Mat4{});
    EXPECT_EQ(neutral.view, core::Mat4{});
}

TEST_F(ViewerSpaceTest, SceneAtCoversTheSpaceAreaWithoutBackgroundOnlyInTheSpaceView) {
    const core::SceneFrame flat = viewer->sceneAt(app->time());
    EXPECT_EQ(flat.width, kit::kFixtureWidth);
    EXPECT_EQ(flat.height, kit::kFixtureHeight);
    EXPECT_FALSE(flat.spaceView);
    EXPECT_EQ(flat.camera.id, fixture.camera);

    spaceOn();
    viewer->zoom = 0.5f;  // the view shows more than the composition
    const core::Vec2 size = viewer->spaceSize();
    const core::SceneFrame space = viewer->sceneAt(app->time());
    // Rounded up so that a partly covered last column or row is still rendered.
    EXPECT_EQ(space.width, static_cast<std::int32_t>(std::ceil(size.x)));
    EXPECT_EQ(space.height, static_cast<std::int32_t>(std::ceil(size.y)));
    EXPECT_GT(space.width, kit::kFixtureWidth);
    EXPECT_EQ(space.background, (core::Color{0, 0, 0, 0}));
    EXPECT_TRUE(space.spaceView);
    EXPECT_EQ(space.camera.world, viewer->spaceCamera().world);

    // A camera passed in takes the place of the viewer's own; the odd zoom shows which one was
    // used.
    core::SceneCamera given = viewer->spaceCamera();
    given.zoom = 123;
    EXPECT_EQ(viewer->sceneAt(app->time(), &given).camera.zoom, 123);
}

TEST_F(ViewerSpaceTest, OrbitStopsAtTheClampAndTheRightButtonRestoresTheDefaultFraming) {
    spaceOn();
    const core::Mat4 initial = viewer->spaceCamera().world;
    // No layer lies under this point, so a press here turns the view instead of picking something
    // up.
    const ui::Point empty{20, 60};
    ASSERT_EQ(viewer->layerAt(empty).value, 0u);

    drag(empty.x, empty.y, empty.x + 100, empty.y + 2000);
    // 100 pixels to the right turn the yaw by 30 degrees, from 35 to 5. Yaw is not stopped by the
    // clamp, while 2000 pixels down run the pitch from 25 into its limit of 85.
    EXPECT_DOUBLE_EQ(viewer->spaceYaw, 35 - 30);
    EXPECT_EQ(viewer->spacePitch, 85);
    EXPECT_GT(viewer->spaceDistance, 0) << "the gesture made the default explicit";
    // Long enough to cross the whole range from 85 to the other limit.
    drag(empty.x, empty.y, empty.x, empty.y - 5000);
    EXPECT_EQ(viewer->spacePitch, -85);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);

    const std::array<double, 3> before = viewer->spaceTarget;
    drag(empty.x, empty.y, empty.x + 40, empty.y + 30, 2);
    EXPECT_NE(viewer->spaceTarget, before) << "the middle button pans the target";
    // Passes with no undo step at all, or with a last one that is not a layer move: panning must
    // not shift a layer.
    EXPECT_TRUE(app->undoSteps.empty() || lastUndoName() != "Move Layer");

    click(empty.x, empty.y, 1, 0, 3);
    EXPECT_EQ(viewer->spaceYaw, 35);
    EXPECT_EQ(viewer->spacePitch, 25);
    EXPECT_EQ(viewer->spaceDistance, -1);
    EXPECT_EQ(viewer->spaceCamera().world, initial);
}

TEST_F(ViewerSpaceTest, PanMovesTheTargetAlongTheCameraAxes) {
    spaceOn();
    // Without turning, the camera's axes are those of the world, so a sideways drag may change x
    // only.
    viewer->spaceYaw = 0;
    viewer->spacePitch = 0;
    drag(20, 60, 60, 60, 2);
    const core::CompData& comp = *app->project.comp(app->activeComp);
    // World units per view pixel at the target's depth. It is read after the drag, which has
    // replaced the -1 by a real distance. The target moves against the pointer, so 40 pixels to
    // the right lower x by 40 * k and the scene follows the hand.
    const double k = viewer->spaceDistance / core::defaultCameraZoom(comp) / viewer->zoom;
    EXPECT_NEAR(viewer->spaceTarget[0], 160 - 40 * k, 1e-6);
    EXPECT_NEAR(viewer->spaceTarget[1], 90, 1e-6);
    EXPECT_NEAR(viewer->spaceTarget[2], 0, 1e-6);
}

TEST_F(ViewerSpaceTest, ACameraOutsideItsSpanIsNotDrawnButCanBeGrabbed) {
    spaceOn();
    const core::Time t = app->time();
    // The scene is built anew in each call, so the second count sees the changed layer.
    const auto frustumPixels = [&] {
        const core::SceneFrame scene = viewer->sceneAt(t);
        return paintedPixels([&](ui::Painter& p) { viewer->paintSpace(p, scene, false); });
    };
    EXPECT_GT(frustumPixels(), 100) << "the camera's frustum and body";

    // Moves the start of the camera layer past the tested time, so that its span no longer
    // contains t. Returning true reports the layer as changed.
    ASSERT_TRUE(app->mutateLayer(app->activeComp, fixture.camera, [&](core::Layer& l) {
        l.in = kit::fixtureSeconds(2);
        return true;
    }));
    EXPECT_EQ(frustumPixels(), 0);

    // The scene's camera is the orbit camera here, so the place of the camera layer is taken from
    // the project. Its local origin is the point to grab, within 14 pixels, even though nothing is
    // painted there.
    const core::Mat4 world = core::layerWorld(app->project, app->activeComp, fixture.camera, t);
    const ui::Point at = viewOf(viewer->spaceCamera(), world.map({0, 0, 0}));
    EXPECT_EQ(viewer->cameraAt({at.x + 13.9f, at.y}), fixture.camera);
    EXPECT_EQ(viewer->cameraAt({at.x, at.y + 14.1f}).value, 0u);
    app->viewerFlagA = false;
    EXPECT_EQ(viewer->cameraAt(at).value, 0u) << "only in the space view";
}

TEST_F(ViewerSpaceTest, LightsAreHitWithinElevenPixelsInEveryView) {
    for (const bool space : {false, true}) {
        app->viewerFlagA = space;
        repaint();
        const ui::Point at = lightPoint();
        EXPECT_EQ(viewer->lightAt({at.x - 10.99f, at.y}), fixture.light) << space;
        // Each offset alone is under 11, but together they are about 11.14 away, so the reach is a
        // circle and not a square.
        EXPECT_EQ(viewer->lightAt({at.x + 6.7f, at.y + 8.9f}).value, 0u) << space;
        const core::SceneFrame scene = viewer->sceneAt(app->time());
        EXPECT_GT(paintedPixels([&](ui::Painter& p) { viewer->paintLights(p, scene); }), 20) << space;
    }
}

TEST_F(ViewerSpaceTest, ALightBehindTheOrbitCameraIsNeitherDrawnNorHit) {
    spaceOn();
    viewer->spaceTarget = {160, 90, 0};
    viewer->spaceYaw = 0;
    viewer->spacePitch = 0;
    viewer->spaceDistance = 500;  // the camera at z = -500 looking along +z
    const core::Time t = app->time();
    // Placed off the line of sight, at (200, 120) against a target of (160, 90), so the mirrored
    // projection falls away from the centre of the view.
    app->setValue({app->activeComp, fixture.light, {}, "transform.position"}, core::Vec2{200, 120}, t);
    app->setValue({app->activeComp, fixture.light, {}, "transform.positionZ"}, -700.0, t);
    const core::SceneFrame scene = viewer->sceneAt(t);
    ASSERT_EQ(scene.lights.size(), 1u);
    // The light is at z = -700 and the camera at z = -500, which makes its depth -200. Projecting
    // that still yields an ordinary looking point, so the depth has to be tested before drawing or
    // hitting.
    ASSERT_LT(scene.camera.view.map(scene.lights[0].position).z, 1);
    EXPECT_EQ(paintedPixels([&](ui::Painter& p) { viewer->paintLights(p, scene); }), 0);
    EXPECT_EQ(viewer->lightAt(viewOf(scene.camera, scene.lights[0].position)).value, 0u)
        << "not at its mirrored projection";
}

TEST_F(ViewerSpaceTest, DraggingALightMovesItsInterestTooInOneUndoStep) {
    spaceOn();
    const core::ObjectId light = fixture.light;
    const core::Vec3 position0 = point(light, "transform.position", "transform.positionZ");
    const core::Vec3 interest0 = point(light, "transform.pointOfInterest", "transform.pointOfInterestZ");
    const core::Vec3 direction0 = viewer->sceneAt(app->time()).lights.at(0).direction;
    const std::size_t steps = app->undoSteps.size();
    const ui::Point at = lightPoint();

    press(at.x, at.y);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragMoveLayer);
    EXPECT_EQ(app->focusedLayer, light);
    EXPECT_TRUE(app->isSelected(light));
    // Position and point of interest have to move by the same vector; if only the position moved,
    // the light would turn and its direction would change.
    move(at.x + 30, at.y + 12);
    const core::Vec3 position1 = point(light, "transform.position", "transform.positionZ");
    const core::Vec3 interest1 = point(light, "transform.pointOfInterest", "transform.pointOfInterestZ");
    EXPECT_GT(std::hypot(position1.x - position0.x, position1.y - position0.y), 1);
    EXPECT_NEAR(position1.x - position0.x, interest1.x - interest0.x, 1e-9);
    EXPECT_NEAR(position1.y - position0.y, interest1.y - interest0.y, 1e-9);
    EXPECT_NEAR(position1.z - position0.z, interest1.z - interest0.z, 1e-9);
    const core::Vec3 direction1 = viewer->sceneAt(app->time()).lights.at(0).direction;
    EXPECT_NEAR(direction1.x, direction0.x, 1e-9);
    EXPECT_NEAR(direction1.y, direction0.y, 1e-9);
    EXPECT_NEAR(direction1.z, direction0.z, 1e-9);

    // Back at the pressed point the light is exactly where it began: each move is measured from
    // the start of the drag and does not add up rounding from earlier moves.
    move(at.x, at.y);
    const core::Vec3 back = point(light, "transform.position", "transform.positionZ");
    EXPECT_NEAR(back.x, position0.x, 1e-9);
    EXPECT_NEAR(back.y, position0.y, 1e-9);
    EXPECT_NEAR(back.z, position0.z, 1e-9);
    // Moves away again so that the release has a change to record. All moves since the press end
    // up in the one step that undo takes back.
    move(at.x + 30, at.y + 12);
    release(at.x + 30, at.y + 12);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Move Layer");
    app->undo();
    const core::Vec3 undone = point(light, "transform.position", "transform.positionZ");
    EXPECT_NEAR(undone.x, position0.x, 1e-9);
    EXPECT_NEAR(undone.z, position0.z, 1e-9);
}

TEST_F(ViewerSpaceTest, ShiftKeepsOnlyTheLargerAxisOfTheDragAndATieKeepsTheVertical) {
    spaceOn();
    const ui::Point at = lightPoint();
    // Returns how far the light went, read before the pointer goes back to where it was pressed.
    // Going back puts the light in its old place, so the same press point works for each call and
    // cases don't build on each other.
    const auto movedBy = [&](float dx, float dy, std::uint32_t mods) {
        const core::Vec3 start = point(fixture.light, "transform.position", "transform.positionZ");
        press(at.x, at.y);
        move(at.x + dx, at.y + dy, mods);
        const core::Vec3 end = point(fixture.light, "transform.position", "transform.positionZ");
        move(at.x, at.y);
        release(at.x, at.y);
        return core::Vec3{end.x - start.x, end.y - start.y, end.z - start.z};
    };
    struct Case {
        float dx, dy, plainX, plainY;
    };
    // Each case compares a Shift drag with a plain one along the axis that should remain. Sizes
    // are compared without their sign: (-8, 25) acts as (0, 25), and (-15, 15) is a tie, which
    // goes to the vertical.
    for (const Case c : {Case{30, 10, 30, 0}, Case{-8, 25, 0, 25}, Case{20, 20, 0, 20}, Case{-15, 15, 0, 15}}) {
        const core::Vec3 shifted = movedBy(c.dx, c.dy, platform::kModShift);
        const core::Vec3 plain = movedBy(c.plainX, c.plainY, 0);
        EXPECT_NEAR(shifted.x, plain.x, 1e-9) << c.dx << ", " << c.dy;
        EXPECT_NEAR(shifted.y, plain.y, 1e-9) << c.dx << ", " << c.dy;
        // Depth is compared as well, since under a turned camera a drag across the view can also
        // change z.
        EXPECT_NEAR(shifted.z, plain.z, 1e-9) << c.dx << ", " << c.dy;
    }
}

TEST_F(ViewerSpaceTest, PressingALayerSelectsAndMovesItAndAClickNarrowsTheSelection) {
    // The space view shows only 3D layers.
    ASSERT_TRUE(app->mutateLayer(app->activeComp, fixture.solid, [](core::Layer& l) { return l.threeD = true; }));
    spaceOn();
    const core::SceneFrame scene = viewer->sceneAt(app->time());
    // The solid's centre, as a point of the view.
    const auto& layers = scene.layers;
    const auto solid = std::find_if(layers.begin(), layers.end(), [&](const auto& l) { return l.id == fixture.solid; });
    ASSERT_NE(solid, layers.end());
    // Two steps: the layer's matrix takes the centre of its box into the scene, and sceneToView
    // takes it from there to the pointer's coordinates.
    const core::Vec2 mid = viewer->sceneToView().map(
        solid->matrix.map({solid->origin.x + solid->size.x / 2, solid->origin.y + solid->size.y / 2}));
    const ui::Point p{static_cast<float>(mid.x), static_cast<float>(mid.y)};
    ASSERT_EQ(viewer->layerAt(p), fixture.solid);

    const std::size_t steps = app->undoSteps.size();
    click(p.x, p.y);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{fixture.solid});
    EXPECT_EQ(app->focusedLayer, fixture.solid);
    EXPECT_EQ(app->undoSteps.size(), steps) << "a press without movement leaves no step";

    // Adds a second layer to the selection, so that it can be told whether the next gesture
    // narrows it.
    app->selectLayer(fixture.null, true, false);
    ASSERT_EQ(app->selection().size(), 2u);
    click(p.x + 2, p.y + 3);
    EXPECT_EQ(app->selection(), std::vector<core::ObjectId>{fixture.solid}) << "a click selects it alone";

    app->selectLayer(fixture.null, true, false);
    // The press is on the same layer as in the click before, so whether the selection shrinks
    // can't be settled at the press; it depends on the movement that follows. Narrowing at once
    // would make it impossible to drag several layers together.
    drag(p.x, p.y, p.x + 20, p.y);
    EXPECT_EQ(app->selection().size(), 2u) << "a drag keeps the selection";
    EXPECT_EQ(lastUndoName(), "Move Layer");
}

}  // namespace
}  // namespace oxle::app
