// The viewer's pen, path editing and masks over the panel kit's fixture
// rendered live: a pen path in progress with the pointer over its first
// point (the closing hint); a path under edit with two selected vertices
// and its tangent handles; and a rounded rectangle mask box with its
// handles beside an unfocused circle mask and a polygon mask.
#include <memory>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "fixture_project.h"
#include "scenes.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

core::PathVertex vertex(double x, double y, double tx = 0, double ty = 0) {
    return {.x = x, .y = y, .inX = -tx, .inY = -ty, .outX = tx, .outY = ty};
}

void paintPenColumn(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    app::kit::buildFixtureProject(state);
    state.deselectLayers();
    state.tool = 7;
    state.pathPoints = {vertex(170, 30), vertex(250, 40, 25, 10), vertex(290, 120), vertex(200, 150, -15, 5)};
    startLive(state);
    paintLive(p, state, width, height, [](ui::Root&, app::ViewerPanel& viewer) {
        // The pointer just beside the first point, where a click closes the path.
        viewer.compPointer = {170 + 3 / viewer.zoom, 30};
    });
}

void paintEditColumn(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    app::kit::buildFixtureProject(state);
    const core::Path path{
        {vertex(70, 60), vertex(140, 40, 30, -3), vertex(210, 90, 0, 25), vertex(150, 145, -30, 0), vertex(85, 120)},
        true};
    const core::ObjectId layer = state.addPathLayer(state.activeComp, "Edited", path, 0);
    state.selectLayer(layer, false, false);
    state.setFocus(layer, app::AppState::ViewerFocus::Path, {});
    state.pathEditLayer = layer;
    startLive(state);
    paintLive(p, state, width, height, [layer](ui::Root&, app::ViewerPanel& viewer) {
        viewer.vertexLayer = layer;
        viewer.selectedVertices = {1, 2};
        viewer.activeVertex = 2;
    });
}

void paintMaskColumn(ui::Painter& p, float width, float height) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    const core::ObjectId comp = state.activeComp, solid = fixture.solid;
    const core::Time t = state.time();
    const core::ObjectId circle = state.addEffect(comp, solid, "oxle.circleMask");
    state.setValue({comp, solid, circle, "circleMask.center"}, core::Vec2{-32, -18}, t);
    state.setValue({comp, solid, circle, "circleMask.size"}, core::Vec2{30, 24}, t);
    const core::ObjectId poly = state.addEffect(comp, solid, "oxle.polyMask");
    state.setValue({comp, solid, poly, "polyMask.path"},
                   core::Path{{vertex(-50, 12), vertex(-20, 2, 8, -8), vertex(-8, 32)}, true}, t);
    const core::ObjectId rect = state.addEffect(comp, solid, "oxle.rectMask");
    state.setValue({comp, solid, rect, "rectMask.center"}, core::Vec2{22, 4}, t);
    state.setValue({comp, solid, rect, "rectMask.size"}, core::Vec2{60, 40}, t);
    state.setValue({comp, solid, rect, "rectMask.roundness"}, 30.0, t);
    state.selectLayer(solid, false, false);
    state.focusEffect(solid, rect);
    startLive(state);
    paintLive(p, state, width, height);
}

void paintPaths(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 24) / 3;
    const auto columns = {paintPenColumn, paintEditColumn, paintMaskColumn};
    float x = 0;
    for (const auto paint : columns) {
        p.save();
        p.translate(x, 0);
        paint(p, column, height);
        p.restore();
        x += column + 12;
    }
}

}  // namespace

std::vector<Scene> viewerPenScenes() {
    return {{"viewer-paths",
             "a pen path in progress with its closing hint; a path under edit with selected vertices and tangents; "
             "a rectangle mask box with its handles beside unfocused circle and polygon masks",
             1620, 520, paintPaths}};
}

}  // namespace oxle::uishot
