/*
 * Drives a mounted ViewerPanel with simulated clicks, drags and keys, then checks the project, the
 * app state and the undo name they leave behind. The pen tests draw and edit paths in a
 * composition whose view is fixed at a known pan and zoom, and the mask tests build on that
 * fixture with a masked solid. Expected positions come from the panel's own mappings or from the
 * fixture's fixed offset, so the two must stay in step. Properties are read back through
 * core::propertyValue at the app's current time. Where a tab rectangle is clicked, a repaint comes
 * first.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModOption;
using platform::kModShift;

// The panel is mounted at this size, and the painting test makes its canvases the same size, so a
// point in the view is also a pixel position on the canvas.
constexpr float kPenWidth = 640;
constexpr float kPenHeight = 400;

// Leaves the tangents and z at their defaults. Tests compare against it to show that a vertex has
// no curve left.
core::PathVertex corner(double x, double y) { return {.x = x, .y = y}; }

// A composition shown at one view pixel per composition pixel, its top-left
// corner at (100, 40) in the view.
class ViewerPenTest : public kit::PanelKit {
protected:
    // The pending fit is switched off before zoom and pan are set, so that the view keeps the
    // values fromComp relies on. The undo list is emptied last of the app's setup, so that making
    // and opening the composition leaves no step in it.
    void SetUp() override {
        PanelKit::SetUp();
        viewer = mount(std::make_unique<ViewerPanel>(*app), kPenWidth, kPenHeight);
        comp = app->createComp("Pen", 320, 180, core::FrameRate{30, 1}, kit::fixtureSeconds(2), core::Color{0, 0, 0, 1},
                               2, false);
        app->openComp(comp, false, core::Time{});
        app->undoSteps.clear();
        viewer->fitPending = false;
        viewer->zoom = 1;
        viewer->pan = {100, 40};
        repaint();
    }

    // Repeats the pan of (100, 40) and the zoom of 1 from SetUp as plain numbers, so a change
    // there needs the same change here. Composition point (20, 60) gives view point (120, 100).
    static ui::Point fromComp(double x, double y) { return {static_cast<float>(100 + x), static_cast<float>(40 + y)}; }
    void clickAt(ui::Point p, std::uint32_t mods = 0) { click(p.x, p.y, 1, mods); }

    // With the default effect id it reads the layer's own path; a mask's path needs the effect and
    // its property name. The path is returned by value, so a copy taken before an edit stays as it
    // was. std::get throws if the property holds another type.
    core::Path pathOf(core::ObjectId layer, core::ObjectId effect = {}, const char* name = "shape.path") const {
        return std::get<core::Path>(core::propertyValue(app->project, {comp, layer, effect, name}, app->time()));
    }

    // A shape layer holding the path, focused with its path being edited.
    core::ObjectId editedShape(const core::Path& path) {
        // Path editing needs more than a selection here: the layer is selected, its focus is set
        // to the path, and pathEditLayer names it. Undo steps are cleared afterwards, so
        // lastUndoName() in a test reports that test's own edit.
        const core::ObjectId layer = app->addPathLayer(comp, "Edited", path, 0);
        app->selectLayer(layer, false, false);
        app->setFocus(layer, AppState::ViewerFocus::Path, {});
        app->pathEditLayer = layer;
        app->undoSteps.clear();
        EXPECT_TRUE(app->pathEditing());
        return layer;
    }
    // Where a point of the edited layer lies in the view.
    ui::Point viewOf(core::ObjectId layer, core::Vec2 p) const {
        // EXPECT is used because gtest's ASSERT macros work only in functions returning void. A
        // failure here is therefore recorded and the mapping still runs.
        ViewerPanel::PathView view;
        EXPECT_TRUE(viewer->pathView(layer, view));
        // Depth 0 is the layer's own plane, so this serves flat paths; a vertex with a z must be
        // mapped at that z instead.
        const core::Vec2 v = view.map(p, 0);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    // Reads the path again on each call, so after an edit it gives the vertex's new place. The
    // index is not checked against the number of vertices.
    ui::Point vertexView(core::ObjectId layer, std::size_t i) const {
        const core::PathVertex v = pathOf(layer).v[i];
        return viewOf(layer, {v.x, v.y});
    }

    // Ownership went to mount() with the unique_ptr; this pointer only refers to the panel and
    // must not be deleted here.
    ViewerPanel* viewer = nullptr;
    core::ObjectId comp;
};

// The same click, 7 pixels right of the first point, is tried with one point placed and then with
// two. It adds a point the first time and closes the path the second time.
TEST_F(ViewerPenTest, AClickNearTheFirstPointClosesOnlyWithTwoPoints) {
    app->tool = 7;
    clickAt(fromComp(20, 60));
    const ui::Point near{fromComp(20, 60).x + 7, fromComp(20, 60).y};
    clickAt(near);
    ASSERT_EQ(app->pathPoints.size(), 2u) << "with one point the click adds a point";

    // Drops the point the nearby click added, so that only the first is left and the next click
    // supplies a proper second point.
    app->pathPoints.pop_back();
    clickAt(fromComp(120, 60));
    clickAt(near);
    EXPECT_TRUE(app->pathPoints.empty());
    EXPECT_EQ(app->tool, 0);
    const core::Path made = pathOf(app->focusedLayer);
    EXPECT_TRUE(made.closed);
    // The closing click adds no vertex of its own: two points were placed and two remain.
    EXPECT_EQ(made.v.size(), 2u);
    EXPECT_EQ(app->pathEditLayer, app->focusedLayer) << "path editing starts on the new layer";
    EXPECT_TRUE(app->pathEditing());
}

// A pull of 2 pixels still counts as a click and leaves no tangents. A pull of 3 gives an out
// tangent of 3 and an in tangent of -3, so the whole distance is used and not just the part past
// the threshold.
TEST_F(ViewerPenTest, APenDragPullsSymmetricTangentsPastTwoPixels) {
    struct Case {
        float pull;
        double tangent;
    };
    for (const Case c : {Case{2, 0}, Case{3, 3}}) {
        app->tool = 7;
        // Each round leaves a point behind, so the list is emptied to keep the next press from
        // being a second point.
        app->pathPoints.clear();
        const ui::Point at = fromComp(40, 80);
        press(at.x, at.y);
        move(at.x + c.pull, at.y);
        release(at.x + c.pull, at.y);
        ASSERT_EQ(app->pathPoints.size(), 1u);
        const core::PathVertex v = app->pathPoints.back();
        EXPECT_DOUBLE_EQ(v.outX, c.tangent) << c.pull;
        // In the first case the expected value is -0.0, which compares equal to 0.
        EXPECT_DOUBLE_EQ(v.inX, -c.tangent) << c.pull;
        EXPECT_EQ(v.outY, 0);
        EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);
    }
}

// Escape works in two stages: it first turns the placed points into a layer and starts editing its
// path, then ends the editing while the layer keeps its focus. Enter also finishes the pen, but a
// single point makes no layer and the focus stays where it was.
TEST_F(ViewerPenTest, EscapeMakesAnOpenPathThenEndsPathEditing) {
    app->tool = 7;
    clickAt(fromComp(20, 60));
    clickAt(fromComp(120, 90));
    EXPECT_TRUE(key(Key::Escape));
    const core::ObjectId made = app->focusedLayer;
    ASSERT_NE(made.value, 0u);
    EXPECT_FALSE(pathOf(made).closed);
    EXPECT_EQ(pathOf(made).v.size(), 2u);
    EXPECT_TRUE(app->pathEditing());
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_FALSE(app->pathEditing());
    EXPECT_EQ(app->focusedLayer, made);

    app->tool = 7;
    clickAt(fromComp(20, 60));
    EXPECT_TRUE(key(Key::Enter));
    EXPECT_TRUE(app->pathPoints.empty()) << "one point makes nothing";
    EXPECT_EQ(app->focusedLayer, made);
}

// The same tab has two roles: with points placed it finishes the pen as an open path, and
// afterwards it switches path editing off and on. The 3D flag is set before drawing and decides
// the kind of layer made.
TEST_F(ViewerPenTest, TheEditTabFinishesThePenAndTogglesPathEditing) {
    app->tool = 7;
    app->pathPolyline3D = true;
    clickAt(fromComp(20, 100));
    clickAt(fromComp(120, 130));
    repaint();
    ASSERT_FALSE(viewer->editTabRect.isEmpty());
    click(viewer->editTabRect.centerX(), viewer->editTabRect.centerY());
    const core::ObjectId made = app->focusedLayer;
    ASSERT_NE(made.value, 0u);
    EXPECT_EQ(app->project.layer(comp, made)->kind, core::LayerKind::Polyline3d);
    EXPECT_FALSE(app->pathPolyline3D) << "finishing the pen clears the 3D polyline flag";
    EXPECT_FALSE(pathOf(made).closed);
    EXPECT_TRUE(app->pathEditing());

    // The tab is repainted before each click, so that its rectangle matches the state the previous
    // click left.
    repaint();
    click(viewer->editTabRect.centerX(), viewer->editTabRect.centerY());
    EXPECT_FALSE(app->pathEditing());
    repaint();
    click(viewer->editTabRect.centerX(), viewer->editTabRect.centerY());
    EXPECT_TRUE(app->pathEditing());

    // Off the plane of the layer, a point's own projection and the plane's
    // matrix at its depth agree.
    ViewerPanel::PathView view;
    ASSERT_TRUE(viewer->pathView(made, view));
    EXPECT_TRUE(view.threeD);
    // One depth on either side of the plane, so that a wrong sign in the depth term would show.
    for (const double depth : {-40.0, 25.0}) {
        const core::Vec2 direct = view.map({10, 20}, depth);
        const core::Vec2 plane = view.at(depth).map({10, 20});
        EXPECT_NEAR(direct.x, plane.x, 1e-6) << depth;
        EXPECT_NEAR(direct.y, plane.y, 1e-6) << depth;
    }
    // At depth 0 the match is exact rather than within a tolerance.
    EXPECT_EQ(view.at(0), view.toView);
}

// A pointer moves in two dimensions but the vertex has three, so the drag needs a rule for the
// third: the vertex follows the pointer on screen while its camera-space z stays the same. Its own
// x, y and z may change to achieve that.
TEST_F(ViewerPenTest, InTheSpaceViewAVertexOfA3DPolylineFollowsThePointerAtItsDepth) {
    core::PathVertex deep = corner(140, 100);
    deep.z = 30;
    const core::ObjectId layer = app->addPolyline3DLayer(comp, "Wire", {{corner(60, 100), deep}, false}, 0);
    app->selectLayer(layer, false, false);
    app->setFocus(layer, AppState::ViewerFocus::Path, {});
    app->pathEditLayer = layer;
    app->viewerFlagA = true;  // the space view
    repaint();
    ViewerPanel::PathView view;
    ASSERT_TRUE(viewer->pathView(layer, view));
    const core::Path before = pathOf(layer);
    const core::PathVertex v0 = before.v[1];
    // The grab point is projected with the vertex's own z of 30, since the press has to land where
    // the vertex is seen.
    const core::Vec2 from = view.map({v0.x, v0.y}, v0.z);
    // Distance from the camera is the z after the world matrix and then the camera view; the
    // vertex's own z is in layer space and does not measure it.
    const auto depthOf = [&](const core::PathVertex& v) {
        return view.cameraView.map(view.world.map({v.x, v.y, v.z})).z;
    };
    drag(static_cast<float>(from.x), static_cast<float>(from.y), static_cast<float>(from.x + 15),
         static_cast<float>(from.y + 10));
    const core::PathVertex v1 = pathOf(layer).v[1];
    // Without this, a drag that missed the vertex would still pass the depth check below.
    ASSERT_NE(v1, v0);
    const core::Vec2 to = view.map({v1.x, v1.y}, v1.z);
    EXPECT_NEAR(to.x, from.x + 15, 1e-3);
    EXPECT_NEAR(to.y, from.y + 10, 1e-3);
    EXPECT_NEAR(depthOf(v1), depthOf(v0), 1e-6) << "the vertex keeps its distance from the camera";
    EXPECT_EQ(pathOf(layer).v[0], before.v[0]);
}

// Alt on a vertex does two things, depending on movement. A click without movement removes the
// tangents of -20 and 20; a drag of (10, 5) sets the out tangent to (10, 5) and the in tangent to
// (-10, -5), leaving the vertex in place.
TEST_F(ViewerPenTest, AltClickMakesACornerAndAltDragPullsTangents) {
    core::PathVertex curved = corner(100, 120);
    curved.inX = -20;
    curved.outX = 20;
    const core::ObjectId layer = editedShape({{corner(20, 120), curved, corner(180, 120)}, false});
    const ui::Point middle = vertexView(layer, 1);

    clickAt(middle, kModOption);
    // The expected corner is built from the stored position, so the comparison concerns the
    // tangents and other fields, not where the vertex lies.
    EXPECT_EQ(pathOf(layer).v[1], corner(pathOf(layer).v[1].x, pathOf(layer).v[1].y)) << "an Alt click clears both";
    EXPECT_EQ(lastUndoName(), "Edit Path");
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone);

    drag(middle.x, middle.y, middle.x + 10, middle.y + 5, 1, kModOption);
    const core::PathVertex pulled = pathOf(layer).v[1];
    EXPECT_NEAR(pulled.outX, 10, 1e-9);
    EXPECT_NEAR(pulled.outY, 5, 1e-9);
    EXPECT_NEAR(pulled.inX, -10, 1e-9);
    EXPECT_NEAR(pulled.inY, -5, 1e-9);
    EXPECT_NEAR(vertexView(layer, 1).x, middle.x, 1e-4) << "the vertex stays";
}

// The tangents start opposite but unequal, 20 in and 10 out. Pulling the out handle to (10, 10)
// turns the in handle to the opposite direction at its old length, which gives -20 / sqrt(2),
// about -14.14, on both axes.
TEST_F(ViewerPenTest, TangentHandlesMirrorOnSmoothVerticesUnlessAltIsHeld) {
    core::PathVertex smooth = corner(100, 120);
    smooth.inX = -20;
    smooth.outX = 10;
    const core::ObjectId layer = editedShape({{corner(20, 120), smooth, corner(180, 120)}, false});
    const core::PathVertex start = pathOf(layer).v[1];
    // Tangents are offsets from their vertex, so the out handle is at the vertex's position plus
    // (10, 0).
    const ui::Point out = viewOf(layer, {start.x + 10, start.y});

    drag(out.x, out.y, out.x, out.y + 10);
    core::PathVertex v = pathOf(layer).v[1];
    EXPECT_NEAR(v.outX, 10, 1e-9);
    EXPECT_NEAR(v.outY, 10, 1e-9);
    EXPECT_NEAR(v.inX, -20 / std::sqrt(2.0), 1e-9) << "the in handle turns opposite, keeping its length";
    EXPECT_NEAR(v.inY, -20 / std::sqrt(2.0), 1e-9);

    const ui::Point outNow = viewOf(layer, {start.x + 10, start.y + 10});
    drag(outNow.x, outNow.y, outNow.x + 10, outNow.y, 1, kModOption);
    const core::PathVertex alone = pathOf(layer).v[1];
    EXPECT_NEAR(alone.outX, 20, 1e-9);
    EXPECT_NEAR(alone.inX, v.inX, 1e-9) << "with Alt the handle moves alone";
    EXPECT_NEAR(alone.inY, v.inY, 1e-9);
}

// The selection goes {0}, {0, 2}, {2} and back to {0, 2}: a plain click replaces it and a Shift
// click adds or removes one vertex.
TEST_F(ViewerPenTest, ShiftClickTogglesAndADragMovesTheSelection) {
    const core::ObjectId layer = editedShape({{corner(20, 120), corner(80, 120), corner(140, 120)}, false});
    const core::Path before = pathOf(layer);
    clickAt(vertexView(layer, 0));
    EXPECT_EQ(viewer->selectedVertices, (std::set<std::int32_t>{0}));
    press(vertexView(layer, 2).x, vertexView(layer, 2).y, 1, kModShift);
    EXPECT_EQ(viewer->drag, ViewerPanel::DragNone) << "Shift-click starts no drag";
    release(vertexView(layer, 2).x, vertexView(layer, 2).y, 1, kModShift);
    EXPECT_EQ(viewer->selectedVertices, (std::set<std::int32_t>{0, 2}));
    clickAt(vertexView(layer, 0), kModShift);
    EXPECT_EQ(viewer->selectedVertices, (std::set<std::int32_t>{2}));
    clickAt(vertexView(layer, 0), kModShift);

    // Vertex 2 is already selected, so a plain press on it keeps the whole selection. If it
    // reduced the selection to the pressed vertex, vertex 0 would stay behind.
    const ui::Point from = vertexView(layer, 2);
    drag(from.x, from.y, from.x + 6, from.y + 8);
    const core::Path moved = pathOf(layer);
    EXPECT_NEAR(moved.v[0].x, before.v[0].x + 6, 1e-6);
    EXPECT_NEAR(moved.v[2].y, before.v[2].y + 8, 1e-6);
    EXPECT_EQ(moved.v[1], before.v[1]) << "unselected vertices stay";
}

// The band ends exactly at the x of vertex 2, so vertices 0 and 1 are inside and 2 is not.
// Dragging from the opposite corner must give the same set and the same active vertex.
TEST_F(ViewerPenTest, TheBandSelectsTheSameBothWaysAndExcludesItsRightEdge) {
    const core::ObjectId layer =
        editedShape({{corner(20, 120), corner(60, 120), corner(100, 120), corner(140, 120)}, false});
    const ui::Point a = vertexView(layer, 0), c = vertexView(layer, 2);
    struct Case {
        ui::Point from, to;
    };
    const ui::Point topLeft{a.x - 10, a.y - 10}, bottomRight{c.x, c.y + 10};
    for (const Case band : {Case{topLeft, bottomRight}, Case{bottomRight, topLeft}}) {
        // Starts each band from an empty selection, so the second result does not depend on the
        // first.
        viewer->selectedVertices.clear();
        drag(band.from.x, band.from.y, band.to.x, band.to.y);
        EXPECT_EQ(viewer->selectedVertices, (std::set<std::int32_t>{0, 1})) << "vertex 2 lies on the right edge";
        EXPECT_EQ(viewer->activeVertex, 1);
    }
    // This spot is 60 pixels below the row of vertices, so the click hits none of them. The same
    // click is made twice: the first only empties the selection, the second drops the focus.
    clickAt({a.x + 5, a.y + 60});
    EXPECT_TRUE(viewer->selectedVertices.empty()) << "a click with vertices selected clears them";
    EXPECT_EQ(app->focusedLayer, layer);
    clickAt({a.x + 5, a.y + 60});
    EXPECT_EQ(app->focusedLayer.value, 0u) << "a click without selected vertices deselects the layer";
}

TEST_F(ViewerPenTest, DeleteKeepsTwoVerticesAndSSmooths) {
    const core::ObjectId layer =
        editedShape({{corner(20, 100), corner(60, 140), corner(100, 100), corner(140, 140), corner(180, 100)}, false});
    const core::Path before = pathOf(layer);
    // The selection is written directly instead of by clicks, so the layer it belongs to has to be
    // set along with it.
    viewer->vertexLayer = layer;
    viewer->selectedVertices = {1, 2, 3};
    EXPECT_TRUE(key(kit::letter('S')));
    EXPECT_EQ(lastUndoName(), "Smooth Points");
    EXPECT_NE(pathOf(layer).v[2].outX, 0);
    EXPECT_EQ(pathOf(layer).v[0].outX, 0) << "unselected vertices keep their tangents";
    EXPECT_EQ(viewer->selectedVertices.size(), 3u);

    // Deleting four of five vertices would leave one, so one of the selected four is spared and
    // the path keeps two.
    viewer->selectedVertices = {0, 1, 2, 3};
    EXPECT_TRUE(key(Key::Delete));
    const core::Path left = pathOf(layer);
    ASSERT_EQ(left.v.size(), 2u);
    // Vertex 4 was in neither selection, so it still equals its copy from before the smoothing.
    EXPECT_EQ(left.v[1], before.v[4]);
    EXPECT_TRUE(viewer->selectedVertices.empty());

    // With the selection empty, Delete turns to the active vertex. The key is still reported as
    // handled although nothing is removed, and the active vertex is reset to -1.
    viewer->activeVertex = 0;
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_EQ(pathOf(layer).v.size(), 2u) << "a two-vertex path keeps both";
    EXPECT_EQ(viewer->activeVertex, -1);
}

// Three vertices are the fewest from which one can be deleted, as a path keeps at least two.
TEST_F(ViewerPenTest, DeleteVertexRemovesTheActiveOne) {
    const core::ObjectId layer = editedShape({{corner(20, 120), corner(80, 120), corner(140, 120)}, false});
    clickAt(vertexView(layer, 1));
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_EQ(lastUndoName(), "Delete Vertex");
    EXPECT_EQ(pathOf(layer).v.size(), 2u);
}

// A 200 x 120 solid with a rectangle mask 100 x 50 about its middle.
class ViewerMaskTest : public ViewerPenTest {
protected:
    // The base setup must run first, because the solid is added to the composition it creates.
    // Undo is cleared at the end, so the mask values set here leave no steps behind.
    void SetUp() override {
        ViewerPenTest::SetUp();
        solid = app->addSolidLayer(comp, "Masked", core::Color{0.2, 0.5, 0.8, 1}, core::Vec2{200, 120}, 0);
        mask = app->addEffect(comp, solid, "oxle.rectMask");
        app->setValue({comp, solid, mask, "rectMask.center"}, kMiddle, core::Time{});
        app->setValue({comp, solid, mask, "rectMask.size"}, core::Vec2{100, 50}, core::Time{});
        app->selectLayer(solid, false, false);
        app->focusEffect(solid, mask);
        app->undoSteps.clear();
        repaint();
    }
    // Half of the solid's 200 x 120. Mask centres are stored in layer coordinates, measured from
    // the solid's corner, so this changes with the solid's size.
    static constexpr core::Vec2 kMiddle{100, 60};
    // A point of the solid given about its middle, in the view.
    ui::Point local(core::Vec2 p) const {
        // Example: local({50, 0}) is layer point (150, 60), the middle of the mask's right edge.
        p = {p.x + kMiddle.x, p.y + kMiddle.y};
        core::Mat3 m;
        EXPECT_TRUE(viewer->layerToView(solid, m));
        const core::Vec2 v = m.map(p);
        return {static_cast<float>(v.x), static_cast<float>(v.y)};
    }
    core::Vec2 vec2(const char* name, core::ObjectId effect) const {
        return std::get<core::Vec2>(core::propertyValue(app->project, {comp, solid, effect, name}, app->time()));
    }

    core::ObjectId solid, mask;
};

// The edge or corner opposite the handle stays put unless Alt is held; then the centre does.
// Linked sizes, or Shift, keep the proportions by taking the larger of the two scales.
TEST_F(ViewerMaskTest, HandleDragsFollowTheWidthHeightLinkedAndAltRules) {
    struct Case {
        core::Vec2 handle, to;
        bool linked;
        std::uint32_t mods;
        // The expected centre is an offset from kMiddle, not a layer position.
        core::Vec2 size, centre;
    };
    // Moving the right edge from 50 to 80 with the left fixed at -50 gives width 130 and centre
    // 15; with Alt it is 2 * 80 = 160 about the centre. The corner to (60, 40) asks for 110 x 65,
    // scales of 1.1 and 1.3, so linked gives 130 x 65. The bottom edge to 75 doubles the height to
    // 100, and linked doubles the width too, while the pointer's x of 30 has no effect.
    const std::vector<Case> cases = {
        {{50, 0}, {80, 0}, false, 0, {130, 50}, {15, 0}},
        {{50, 0}, {80, 0}, false, kModOption, {160, 50}, {0, 0}},
        {{50, 25}, {60, 40}, true, 0, {130, 65}, {15, 7.5}},
        {{50, 25}, {60, 40}, false, kModShift, {130, 65}, {15, 7.5}},
        {{50, 25}, {60, 40}, false, 0, {110, 65}, {5, 7.5}},
        {{0, 25}, {30, 75}, true, 0, {200, 100}, {0, 25}},
    };
    for (const Case& c : cases) {
        // Puts the box back to 100 x 50 for every case, as each drag changes both its size and its
        // centre.
        app->setValue({comp, solid, mask, "rectMask.center"}, kMiddle, core::Time{});
        app->setValue({comp, solid, mask, "rectMask.size"}, core::Vec2{100, 50}, core::Time{});
        app->setValue({comp, solid, mask, "rectMask.sizeLinked"}, c.linked, core::Time{});
        const ui::Point from = local(c.handle), to = local(c.to);
        press(from.x, from.y, 1, c.mods);
        EXPECT_EQ(viewer->drag, ViewerPanel::DragMaskBox);
        move(to.x, to.y, c.mods);
        release(to.x, to.y, 1, c.mods);
        const core::Vec2 size = vec2("rectMask.size", mask), centre = vec2("rectMask.center", mask);
        EXPECT_NEAR(size.x, c.size.x, 1e-6) << c.to.x << " mods " << c.mods;
        EXPECT_NEAR(size.y, c.size.y, 1e-6) << c.to.x << " mods " << c.mods;
        EXPECT_NEAR(centre.x - kMiddle.x, c.centre.x, 1e-6) << c.to.x << " mods " << c.mods;
        EXPECT_NEAR(centre.y - kMiddle.y, c.centre.y, 1e-6) << c.to.x << " mods " << c.mods;
        EXPECT_EQ(lastUndoName(), "Change Mask");
    }
}

// With an identity matrix, box units are view pixels. Handle 0 is the corner at (-50, -25), so x =
// -43 is 7 pixels away and hits, while -42.9 is 7.1 away and gives -1. Handle 6 is the middle of
// the bottom edge at (0, 25), 5 pixels from the point tried.
TEST_F(ViewerMaskTest, HandlesHitWithinSevenPixelsAndOutlinesClampTheRoundness) {
    ViewerPanel::MaskBox box;
    box.size = {100, 50};
    const core::Mat3 identity;
    EXPECT_EQ(ViewerPanel::maskBoxHandle(box, identity, {-43, -25}), 0) << "exactly 7 pixels";
    EXPECT_EQ(ViewerPanel::maskBoxHandle(box, identity, {-42.9f, -25}), -1);
    EXPECT_EQ(ViewerPanel::maskBoxHandle(box, identity, {0, 30}), 6);

    const auto outlineAt = [&](double roundness) {
        ViewerPanel::MaskBox b = box;
        b.roundness = roundness;
        return ViewerPanel::maskOutline(b);
    };
    ASSERT_EQ(outlineAt(0).size(), 73u);
    // Roundness is limited to the range 0 to 100, so values outside it give the same outline as
    // the nearer end.
    EXPECT_EQ(outlineAt(150), outlineAt(100));
    EXPECT_EQ(outlineAt(-5), outlineAt(0));
    // At 100 the radius is 25, half of the height 50, and the arc's centre is at x = 25. Point 9
    // lies at 45 degrees on it, at x of about 42.68; with no roundness the same index is the sharp
    // corner (50, 25).
    EXPECT_NEAR(outlineAt(100)[9].x, 25 + 25 * std::cos(M_PI / 4), 1e-9) << "corners of half the shorter side";
    EXPECT_NEAR(outlineAt(0)[9].x, 50, 1e-9);
    EXPECT_NEAR(outlineAt(0)[9].y, 25, 1e-9);
}

// Both masks are listed in the order they were added, but only the focused one reacts to a press.
// The circle is small and far from the pressed handle, so its own handles cannot take the press
// instead.
TEST_F(ViewerMaskTest, AnUnfocusedBoxTakesNoPress) {
    const core::ObjectId other = app->addEffect(comp, solid, "oxle.circleMask");
    app->setValue({comp, solid, other, "circleMask.center"}, core::Vec2{20, 20}, core::Time{});
    app->setValue({comp, solid, other, "circleMask.size"}, core::Vec2{10, 10}, core::Time{});
    app->focusEffect(solid, other);
    const std::vector<ViewerPanel::MaskBox> boxes = viewer->maskBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_FALSE(boxes[0].focused);
    EXPECT_TRUE(boxes[1].focused);
    EXPECT_TRUE(boxes[1].circle);
    const ui::Point handle = local({50, 0});
    press(handle.x, handle.y);
    EXPECT_NE(viewer->drag, ViewerPanel::DragMaskBox);
    release(handle.x, handle.y);
    EXPECT_DOUBLE_EQ(vec2("rectMask.size", mask).x, 100);
}

TEST_F(ViewerMaskTest, DrawingAPolygonMaskNeedsThreePoints) {
    const core::ObjectId poly = app->addEffect(comp, solid, "oxle.polyMask");
    app->focusEffect(solid, poly);
    repaint();
    ASSERT_FALSE(viewer->drawTabRect.isEmpty());
    click(viewer->drawTabRect.centerX(), viewer->drawTabRect.centerY());
    EXPECT_EQ(app->tool, 7);
    EXPECT_EQ(app->maskDrawEffect, poly);
    EXPECT_EQ(status(), "Draw the mask: click = a corner, drag = a curve, click the first point to close");

    // Two points are too few for a mask, though they are enough for an open path. Escape here ends
    // the drawing and leaves the mask's path untouched.
    clickAt(local({-40, 20}));
    clickAt(local({40, 20}));
    EXPECT_TRUE(key(Key::Escape));
    EXPECT_EQ(status(), "A mask needs three points or more");
    EXPECT_TRUE(pathOf(solid, poly, "polyMask.path").v.empty()) << "the old path is left";
    EXPECT_EQ(app->tool, 0);
    EXPECT_EQ(app->maskDrawLayer.value, 0u);

    // Starts the drawing directly, without the tab. The fourth click falls on the first point and
    // closes the path, so three vertices result from four clicks.
    app->startMaskDraw(solid, poly);
    clickAt(local({-40, 20}));
    clickAt(local({40, 20}));
    clickAt(local({0, 50}));
    clickAt(local({-40, 20}));
    const core::Path drawn = pathOf(solid, poly, "polyMask.path");
    ASSERT_EQ(drawn.v.size(), 3u);
    EXPECT_TRUE(drawn.closed);
    // Clicks arrive in the view and are stored relative to the solid's corner: local (40, 20)
    // becomes (140, 80).
    EXPECT_NEAR(drawn.v[1].x, kMiddle.x + 40, 1e-4) << "in the layer's coordinates";
    EXPECT_NEAR(drawn.v[2].y, kMiddle.y + 50, 1e-4);
    EXPECT_EQ(lastUndoName(), "Draw Mask");
    EXPECT_EQ(status(), "Mask drawn - drag its points to change it (Esc: done)");
    EXPECT_EQ(app->pathEditLayer, solid);
    EXPECT_EQ(app->pathEditEffect, poly);
    EXPECT_TRUE(app->pathEditing());
    EXPECT_EQ(app->tool, 0);
}

TEST_F(ViewerMaskTest, AnUnfocusedBoxIsDrawnFaintAndThePenShowsItsClosingHint) {
    // The top byte of a pixel is its alpha.
    const auto alphaAt = [](ui::Canvas& canvas, ui::Point p) {
        return canvas.pixel(static_cast<int>(p.x), static_cast<int>(p.y)) >> 24;
    };
    // Each call paints on a new canvas, so only the masks add to the alpha. The sampled point is
    // on the top edge, halfway between the middle and corner handles, so it shows the outline and
    // not a handle.
    const auto maskAlpha = [&] {
        ui::Canvas surface(static_cast<int>(kPenWidth), static_cast<int>(kPenHeight));
        ui::Painter painter(surface);
        viewer->paintMasks(painter);
        return alphaAt(surface, local({25, -25}));
    };
    const double focused = maskAlpha();
    const core::ObjectId other = app->addEffect(comp, solid, "oxle.circleMask");
    app->setValue({comp, solid, other, "circleMask.center"}, core::Vec2{20, 20}, core::Time{});
    app->setValue({comp, solid, other, "circleMask.size"}, core::Vec2{10, 10}, core::Time{});
    app->focusEffect(solid, other);
    const double faint = maskAlpha();
    // Makes sure the sampled pixel really lies on the outline before the ratio is taken. Both
    // values are doubles, so the division is not an integer one.
    ASSERT_GT(focused, 0x80);
    EXPECT_NEAR(faint / focused, 0.35, 0.03);

    // The first point's box grows from 7 to 9 pixels while a click would close the path.
    app->tool = 7;
    // Two points are the fewest with which a click can close the path.
    app->pathPoints = {corner(100, 100), corner(200, 100)};
    const auto edgeAlpha = [&](core::Vec2 pointer) {
        viewer->compPointer = pointer;
        ui::Canvas surface(static_cast<int>(kPenWidth), static_cast<int>(kPenHeight));
        ui::Painter painter(surface);
        viewer->paintPen(painter);
        // A 7 pixel box reaches 3.5 pixels from its centre and a 9 pixel box 4.5, so a pixel 4 to
        // the right is covered only by the larger one.
        return alphaAt(surface, {fromComp(100, 100).x + 4, fromComp(100, 100).y - 3});
    };
    // The pointer is given in composition coordinates: first 2 units from the first point, then
    // well away from both points.
    EXPECT_GT(edgeAlpha({102, 100}), 0x80u);
    EXPECT_LT(edgeAlpha({150, 150}), 0x40u);
}

}  // namespace
}  // namespace oxle::app
