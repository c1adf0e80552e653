// The viewer's pen and path editing: placing pen points and pulling their
// tangents, finishing them into a new path layer, the path a layer edits and
// how its points reach the view, the hit test of vertices and tangent
// handles, vertex and tangent drags (in depth too for 3D polylines), the
// vertex selection with its rubber band, the keys that smooth or delete
// vertices, and the painting of the pen and of the edited path.
#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene.h"
#include "core/model/path_helpers.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

constexpr double kPenClose = 7;  // view pixels from the first point that close the pen
constexpr double kPenPull = 2;   // view pixels a pen drag must pass to pull tangents
constexpr double kPathHit = 6;   // view pixels of a vertex or tangent handle hit
constexpr float kBox = 7;        // vertex and pen point squares
constexpr ui::theme::Color kPenWhite = 0xFFFFFFFF;

bool held(std::uint32_t mods, std::uint32_t mod) { return (mods & mod) != 0; }
using viewer_points::toPoint;
double distance(core::Vec2 a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }
core::Vec2 position(const core::PathVertex& v) { return {v.x, v.y}; }
core::Vec2 inEnd(const core::PathVertex& v) { return {v.x + v.inX, v.y + v.inY}; }
core::Vec2 outEnd(const core::PathVertex& v) { return {v.x + v.outX, v.y + v.outY}; }
bool hasIn(const core::PathVertex& v) { return v.inX != 0 || v.inY != 0; }
bool hasOut(const core::PathVertex& v) { return v.outX != 0 || v.outY != 0; }

// The other tangent of a smooth vertex turned opposite the moved one,
// keeping its length; unchanged when either is too short to have a direction.
void mirrorInto(double movedX, double movedY, double& otherX, double& otherY) {
    const double moved = std::hypot(movedX, movedY), other = std::hypot(otherX, otherY);
    if (moved < 1e-9 || other < 1e-9) return;
    // The moved tangent is scaled to unit length, negated and stretched to the other's old length.
    // A moved tangent of (3, 4) with another of length 10 gives -(0.6, 0.8) * 10, so (-6, -8).
    otherX = -movedX / moved * other;
    otherY = -movedY / moved * other;
}

}  // namespace

// ---- The edited path and how it reaches the view ----

core::PropertyRef ViewerPanel::editTarget(core::ObjectId layerId) const {
    // An empty reference stands for nothing to edit, and callers test its name for that. The
    // choice rests on the focus and not on pathEditing(), so drawTab and editTab can ask for the
    // target before editing has begun.
    const core::Layer* layer = app.project.layer(app.activeComp, layerId);
    if (!layer) return {};
    const AppState::FocusChoice focus = app.focus(layerId);
    if (focus.first == AppState::ViewerFocus::Effect) {
        const core::EffectInstance* effect = layer->effect(focus.second);
        // A disabled mask is not offered, nor is the one held in maskDrawEffect.
        if (effect && effect->enabled && effect->effect == "oxle.polyMask" && effect->id != app.maskDrawEffect) {
            return {app.activeComp, layerId, effect->id, "polyMask.path"};
        }
        // A focused effect that does not qualify ends the search here. It does not fall back to
        // the layer's own path, so an edit cannot land on a path other than the focused one.
        return {};
    }
    if (focus.first == AppState::ViewerFocus::Path &&
        (layer->kind == core::LayerKind::Shape || layer->kind == core::LayerKind::Polyline3d)) {
        // The empty effect id marks the property as the layer's own. pathSmooth checks for it.
        return {app.activeComp, layerId, {}, "shape.path"};
    }
    return {};
}

// Adds the editing state to editTarget: outside path editing the reference is empty, which makes
// the hit test, the drags and the handle painting below do nothing.
core::PropertyRef ViewerPanel::pathRef() const {
    return app.pathEditing() ? editTarget(app.focusedLayer) : core::PropertyRef{};
}

const core::Property* ViewerPanel::selectedPath() const {
    const core::PropertyRef ref = pathRef();
    return ref.name.empty() ? nullptr : core::resolve(app.project, ref);
}

// True only for a layer's own path whose shape.smooth property exists and holds true at the
// current time; a mask path gives false. While it is true the stored tangents are out of play:
// they are neither painted nor hit, and an Alt drag does not pull them.
bool ViewerPanel::pathSmooth() const {
    const core::PropertyRef ref = pathRef();
    if (ref.name != "shape.path" || ref.effect.value != 0) return false;
    const core::PropertyRef smooth{ref.comp, ref.layer, {}, "shape.smooth"};
    if (!core::resolve(app.project, smooth)) return false;
    const core::Value value = core::propertyValue(app.project, smooth, app.time());
    return std::holds_alternative<bool>(value) && std::get<bool>(value);
}

namespace {

// The edited path at the current time; none when the property holds no path.
std::optional<core::Path> pathNow(const AppState& app, const core::PropertyRef& ref) {
    if (ref.name.empty() || !core::resolve(app.project, ref)) return std::nullopt;
    // The caller gets its own copy, evaluated at app.time(), so an edit must be written back with
    // setValue to have an effect. The type is checked first because std::get throws on a value of
    // another type.
    core::Value value = core::propertyValue(app.project, ref, app.time());
    if (!std::holds_alternative<core::Path>(value)) return std::nullopt;
    return std::get<core::Path>(std::move(value));
}

}  // namespace

bool ViewerPanel::pathView(core::ObjectId layer, PathView& view) const {
    // Each failing return comes before the first write to view, so the caller's view is either
    // filled or left as it was. A layer that is absent from the evaluated scene also fails, and
    // callers then paint or hit nothing.
    if (layer.value == 0 || !app.project.comp(app.activeComp)) return false;
    // The shared pointer must stay in scope: scene and the iterator below refer into the frame it
    // keeps alive.
    const std::shared_ptr<const core::SceneFrame> now = sceneNow();
    const core::SceneFrame& scene = *now;
    const auto it = std::find_if(scene.layers.begin(), scene.layers.end(),
                                 [&](const core::SceneLayer& l) { return l.id == layer; });
    if (it == scene.layers.end()) return false;
    view.sceneToView = sceneToView();
    // The right factor applies first, so a path point goes through the layer's matrix into the
    // scene and then from the scene into the view.
    view.toView = core::toMat3(view.sceneToView) * it->matrix;
    view.threeD = it->kind == core::SceneKind::polyline3d;
    view.world = it->world;
    view.cameraWorld = scene.camera.world;
    view.cameraView = scene.camera.view;
    view.cameraZoom = scene.camera.zoom;
    view.cameraCenter = scene.camera.center;
    return true;
}

core::Vec2 ViewerPanel::PathView::map(core::Vec2 p, double depth) const {
    if (depth != 0 && threeD) {
        const core::Vec3 camera = cameraView.map(world.map({p.x, p.y, depth}));
        // Projects by dividing by the camera depth. With zoom 1000, center (960, 540) and a camera
        // point (50, 20, 500) the scene point is (1060, 580). A point nearer than 1, or behind the
        // camera, would blow up or flip in the division, so it takes the flat matrix below
        // instead.
        if (camera.z >= 1) {
            const core::Vec2 scene{cameraCenter.x + cameraZoom * camera.x / camera.z,
                                   cameraCenter.y + cameraZoom * camera.y / camera.z};
            return sceneToView.map(scene);
        }
    }
    return toView.map(p);
}

// The matrix form of map for one fixed depth. Unlike map it can be inverted, which the drags need
// to bring the pointer back onto the plane of the pressed vertex.
core::Mat3 ViewerPanel::PathView::at(double depth) const {
    if (depth == 0 || !threeD) return toView;
    core::Mat4 moved = world;
    // Moves the translation column along the matrix's own z axis, so that (x, y, 0) under moved
    // lands where (x, y, depth) lands under world. With an identity world and a depth of 40, m[11]
    // goes from 0 to 40 and the other two stay.
    moved.m[3] += depth * moved.m[2];
    moved.m[7] += depth * moved.m[6];
    moved.m[11] += depth * moved.m[10];
    core::SceneCamera camera;
    camera.world = cameraWorld;
    camera.view = cameraView;
    camera.zoom = cameraZoom;
    camera.center = cameraCenter;
    return core::toMat3(sceneToView) * camera.project(moved);
}

// Maps the control points of each cubic and leaves the curve to the painter. The vertices' z is
// not read, which is why paintPathHandles draws 3D polylines another way.
ui::Path ViewerPanel::viewPath(const core::Path& path, const core::Mat3& toView) {
    ui::Path out;
    if (path.v.empty()) return out;
    const auto at = [&](core::Vec2 p) { return toPoint(toView.map(p)); };
    out.moveTo(at(position(path.v[0])));
    const std::size_t n = path.v.size();
    // A closed path has one more segment, from the last vertex back to the first. Four vertices
    // give 4 segments when closed, the last running from 3 to (3 + 1) % 4 = 0, and 3 when open.
    // The early return for an empty path keeps the unsigned n - 1 from wrapping.
    const std::size_t segments = path.closed ? n : n - 1;
    for (std::size_t i = 0; i < segments; ++i) {
        const core::PathVertex& a = path.v[i];
        const core::PathVertex& b = path.v[(i + 1) % n];
        out.cubicTo(at(outEnd(a)), at(inEnd(b)), at(position(b)));
    }
    if (path.closed) out.close();
    return out;
}

void ViewerPanel::handleBox(ui::Painter& painter, ui::Point at, float size, bool filled) {
    const ui::theme::Color accent = ui::theme::colors().accent;
    const ui::Rect r = ui::Rect::fromXYWH(at.x - size / 2, at.y - size / 2, size, size);
    painter.fillRect(r, filled ? accent : kPenWhite);
    painter.strokeRRect(r, 0, accent, 1.25f);
}

void ViewerPanel::handleDot(ui::Painter& painter, ui::Point from, ui::Point to) {
    const ui::theme::Color accent = ui::theme::colors().accent;
    painter.line(from, to, accent, 1);
    painter.circle(to, 3.5f, accent);
}

// The kind of a hit is 0 for the vertex itself, 1 for its in tangent and 2 for its out tangent; a
// negative index is a miss. Distances are taken in view pixels, so the reach of a handle does not
// change with the zoom.
ViewerPanel::PathHit ViewerPanel::pathHitAt(ui::Point p) const {
    if (app.tool != 0) return {};
    PathView view;
    if (!selectedPath() || !pathView(app.focusedLayer, view)) return {};
    const std::optional<core::Path> path = pathNow(app, pathRef());
    if (!path) return {};
    const auto n = static_cast<std::int32_t>(path->v.size());
    // Runs backwards because paintPathHandles paints vertices in rising order: where boxes
    // overlap, the one on top is hit. All vertices are tried before any tangent, so a handle lying
    // over a vertex does not block it.
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const core::PathVertex& v = path->v[static_cast<std::size_t>(i)];
        if (distance(view.map(position(v), v.z), p) <= kPathHit) return {i, 0};
    }
    if (pathSmooth()) return {};
    for (std::int32_t i = n - 1; i >= 0; --i) {
        const core::PathVertex& v = path->v[static_cast<std::size_t>(i)];
        // A zero tangent ends on its own vertex and has no handle, so it is skipped.
        if (hasOut(v) && distance(view.map(outEnd(v), v.z), p) <= kPathHit) return {i, 2};
        if (hasIn(v) && distance(view.map(inEnd(v), v.z), p) <= kPathHit) return {i, 1};
    }
    return {};
}

bool ViewerPanel::overPathHandle(ui::Point p) const { return pathHitAt(p).index >= 0; }
bool ViewerPanel::verticesSelected() const { return !selectedVertices.empty(); }

void ViewerPanel::clearVertexSelection() {
    selectedVertices.clear();
    activeVertex = -1;
}

// ---- The pen ----

void ViewerPanel::finishPen() { finishPen(false); }

void ViewerPanel::finishPen(bool closed) {
    // A mask being drawn has its own finish, so nothing below runs for it.
    if (app.maskDrawLayer.value != 0) {
        finishMaskPen(closed);
        return;
    }
    // Fewer than two points make no path; they are simply dropped by the clear at the end.
    if (app.pathPoints.size() >= 2) {
        const core::Path path{app.pathPoints, closed};
        if (app.pathPolyline3D) {
            app.newPolyline3D(path);
        } else {
            app.newPathLayer(path);
        }
        app.pathPolyline3D = false;
        selectedVertices.clear();
        // focusedLayer is read after the call that creates the layer, so the vertex selection and
        // path editing attach to whichever layer that call leaves focused. Moving these lines
        // above it would tie them to the earlier focus.
        vertexLayer = app.focusedLayer;
        activeVertex = -1;
        app.tool = 0;
        app.pathEditLayer = app.focusedLayer;
    }
    app.pathPoints.clear();
    if (drag == DragPenPoint) drag = DragNone;
}

// Points are stored in composition coordinates, but closeness to the first point is measured in
// view pixels, so closing takes the same aim at any zoom.
bool ViewerPanel::penMouseDown(const ui::MouseEvent& event) {
    const core::Affine2 toView = compToView();
    const core::Vec2 at = toView.inverted().map({event.x, event.y});
    if (app.pathPoints.size() >= 2) {
        const core::Vec2 first = toView.map(position(app.pathPoints.front()));
        if (distance(first, {event.x, event.y}) <= kPenClose) {
            finishPen(true);
            return true;
        }
    }
    app.pathPoints.push_back({.x = at.x, .y = at.y});
    // Starts the pull at zero: toolMouseMove takes the tangent as compPointer minus this point,
    // and an older pointer position would give a tangent at once.
    compPointer = at;
    drag = DragPenPoint;
    requestFocus();
    return true;
}

void ViewerPanel::drawTab() {
    const core::PropertyRef target = editTarget(app.focusedLayer);
    if (target.effect.value != 0) {
        // With the pen already active the drawing is left alone, so choosing the tab again does
        // not start it over.
        if (app.tool != 7) app.startMaskDraw(app.focusedLayer, target.effect);
        return;
    }
    app.tool = 7;
}

void ViewerPanel::editTab() {
    // Read before finishPen, which sets pathEditLayer itself. Read afterwards, a path just
    // finished could count as already being edited, and the toggle below would leave editing at
    // once.
    const bool wasEditing = app.pathEditing();
    if (!app.pathPoints.empty()) finishPen(false);
    // Asked for after finishPen, because finishing can create a layer and change the focus.
    const core::PropertyRef target = editTarget(app.focusedLayer);
    app.tool = 0;
    if (wasEditing) {
        app.pathEditLayer = {};
    } else if (!target.name.empty()) {
        app.pathEditLayer = app.focusedLayer;
        if (target.effect.value != 0) app.pathEditEffect = target.effect;
    }
    clearVertexSelection();
}

// ---- Vertex and tangent drags, the rubber band ----

bool ViewerPanel::pathHandleMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    const PathHit hit = pathHitAt(p);
    if (hit.index < 0) return false;
    PathView view;
    const std::optional<core::Path> path = pathNow(app, pathRef());
    if (!path || !pathView(app.focusedLayer, view)) return false;
    const core::PathVertex& vertex = path->v[static_cast<std::size_t>(hit.index)];
    const bool alt = held(event.mods, platform::kModOption);
    // The view and the path are frozen at the press. dragPathHandle computes each move from these
    // copies and not from the last result, so rounding does not build up over a long drag.
    pathViewAtPress = view;
    pathAtPress = *path;
    vertexToView = view.at(vertex.z);
    // Dragging in depth needs a 3D layer, a press on the vertex itself, the space view and no Alt.
    // Otherwise the drag stays in the plane of the vertex's depth.
    depthDrag = view.threeD && hit.kind == 0 && spaceView() && !alt;
    vertexAtPress = {vertex.x, vertex.y, vertex.z};
    // Kept at 1 or more, the same limit as in PathView::map, so the depth that scales the pointer
    // in dragPathHandle is positive.
    vertexDepth = std::max(view.cameraView.map(view.world.map(vertexAtPress)).z, 1.0);

    hitVertex = hit.index;
    hitKind = hit.kind;
    // Selected indices mean something for one layer only, so a press on another layer drops them
    // before they are used.
    if (vertexLayer != app.focusedLayer) {
        selectedVertices.clear();
        vertexLayer = app.focusedLayer;
    }
    activeVertex = hit.index;
    requestFocus();
    if (held(event.mods, platform::kModShift) && hit.kind == 0) {
        // erase returns how many it removed, so Shift toggles the vertex. The press ends here,
        // with no drag and no transaction begun.
        if (!selectedVertices.erase(hit.index)) selectedVertices.insert(hit.index);
        return true;
    }
    // A vertex that is already selected keeps the whole selection, so pressing it can drag the
    // group. A tangent press moves its own vertex's tangent alone.
    if (!selectedVertices.contains(hit.index)) selectedVertices = {hit.index};
    dragVertices = hit.kind != 0 ? std::set<std::int32_t>{hit.index} : selectedVertices;
    altTangents = alt && !pathSmooth();
    vertexMoved = false;
    pressInPath = vertexToView.inverted().map({p.x, p.y});
    // Stays open until releasePathHandle, so the values set during the drag fall into one
    // transaction.
    app.beginTransaction("Edit Path");
    drag = DragPathHandle;
    return true;
}

namespace {

// Whether the vertex's tangents point in opposite directions.
bool smoothAt(const core::PathVertex& v) {
    // The cross product is compared with the product of the lengths, so the test does not depend
    // on scale. In (-10, 0) and out (30, 0) give cross 0 and dot -300: smooth. In (-10, 1) gives
    // cross -30 against a tolerance of about 0.0003: a corner. A zero tangent has dot 0 and is not
    // smooth.
    const double cross = v.inX * v.outY - v.inY * v.outX;
    const double dot = v.inX * v.outX + v.inY * v.outY;
    return std::fabs(cross) <= (std::hypot(v.inX, v.inY) * std::hypot(v.outX, v.outY) + 1e-12) * 1e-6 && dot < 0;
}

}  // namespace

void ViewerPanel::dragPathHandle(ui::Point p) {
    if (hitVertex < 0 || hitVertex >= static_cast<std::int32_t>(pathAtPress.v.size())) return;
    const core::Vec2 q = vertexToView.inverted().map({p.x, p.y});
    core::Path path = pathAtPress;
    const auto hit = static_cast<std::size_t>(hitVertex);
    core::PathVertex& vertex = path.v[hit];
    // Judged on the path at the press, so a drag keeps mirroring, or not, to its end. Alt turns
    // mirroring off and so breaks a smooth vertex into a corner.
    const bool smooth = !altTangents && smoothAt(pathAtPress.v[hit]);
    // Once set, this stays set for the drag, even if the pointer comes back. Until then nothing is
    // written, so a slightly shaky click leaves the path as it was.
    if (std::hypot(p.x - pressPoint.x, p.y - pressPoint.y) > 1) vertexMoved = true;
    // Hands over each dragged vertex together with its state at the press, and skips indices
    // outside the path.
    const auto each = [&](auto move) {
        for (const std::int32_t i : dragVertices) {
            if (i >= 0 && i < static_cast<std::int32_t>(path.v.size())) {
                move(path.v[static_cast<std::size_t>(i)], pathAtPress.v[static_cast<std::size_t>(i)]);
            }
        }
    };
    if (hitKind == 2) {
        vertex.outX = q.x - vertex.x;
        vertex.outY = q.y - vertex.y;
        if (smooth) mirrorInto(vertex.outX, vertex.outY, vertex.inX, vertex.inY);
    } else if (hitKind == 1) {
        vertex.inX = q.x - vertex.x;
        vertex.inY = q.y - vertex.y;
        if (smooth) mirrorInto(vertex.inX, vertex.inY, vertex.outX, vertex.outY);
    } else if (altTangents) {
        // Alt on the vertex itself pulls a new pair of equal and opposite tangents out of it,
        // whatever tangents it had.
        vertex.outX = q.x - vertex.x;
        vertex.outY = q.y - vertex.y;
        vertex.inX = -vertex.outX;
        vertex.inY = -vertex.outY;
    } else if (depthDrag) {
        const PathView& view = pathViewAtPress;
        const core::Vec2 s = view.sceneToView.inverted().map({p.x, p.y});
        const double depth0 = vertexDepth;
        // The reverse of the projection in PathView::map, at the depth the vertex had at the
        // press. With zoom 1000, center x 960, depth 500 and scene x 1060, the camera x is 100 *
        // 500 / 1000 = 50. The vertex so moves parallel to the screen, which can change x, y and z
        // in the path's space.
        const core::Vec3 camera{(s.x - view.cameraCenter.x) * depth0 / view.cameraZoom,
                                (s.y - view.cameraCenter.y) * depth0 / view.cameraZoom, depth0};
        const core::Vec3 local = view.world.inverted().map(view.cameraWorld.map(camera));
        each([&](core::PathVertex& v, const core::PathVertex& v0) {
            // The offset of the pressed vertex is added to each dragged one, so the group keeps
            // its shape.
            v.x = v0.x + local.x - vertexAtPress.x;
            v.y = v0.y + local.y - vertexAtPress.y;
            v.z = v0.z + local.z - vertexAtPress.z;
        });
    } else {
        each([&](core::PathVertex& v, const core::PathVertex& v0) {
            // Measured from where the press fell and not from the vertex, so an off-center press
            // causes no jump: a vertex at 100, pressed at 103 and dragged to 110, goes to 107.
            v.x = v0.x + q.x - pressInPath.x;
            v.y = v0.y + q.y - pressInPath.y;
        });
    }
    const core::PropertyRef ref = pathRef();
    if (vertexMoved && !ref.name.empty()) app.setValue(ref, path, app.time());
}

void ViewerPanel::releasePathHandle() {
    const core::PropertyRef ref = pathRef();
    // An Alt click on a vertex, without a drag, removes both its tangents and makes it a corner.
    // It must run before the transaction ends so that the change belongs to it.
    if (altTangents && !vertexMoved && hitKind == 0 && hitVertex >= 0 &&
        hitVertex < static_cast<std::int32_t>(pathAtPress.v.size()) && !ref.name.empty()) {
        core::Path path = pathAtPress;
        core::PathVertex& vertex = path.v[static_cast<std::size_t>(hitVertex)];
        vertex.inX = vertex.inY = vertex.outX = vertex.outY = 0;
        app.setValue(ref, path, app.time());
    }
    if (app.depth > 0) app.endTransaction();
    drag = DragNone;
}

bool ViewerPanel::pathBandMouseDown(const ui::MouseEvent& event) {
    if (!selectedPath()) return false;
    const bool shift = held(event.mods, platform::kModShift);
    // Noted before the selection is cleared, because releasePathBand needs to know whether this
    // click had something to clear.
    vertexBandHadSelection = !selectedVertices.empty();
    vertexBandAdd = shift;
    if (vertexBandHadSelection && !shift) clearVertexSelection();
    vertexBandFrom = vertexBandTo = {event.x, event.y};
    drag = DragPathBand;
    return true;
}

void ViewerPanel::releasePathBand() {
    drag = DragNone;
    const float x0 = std::min(vertexBandFrom[0], vertexBandTo[0]), x1 = std::max(vertexBandFrom[0], vertexBandTo[0]);
    const float y0 = std::min(vertexBandFrom[1], vertexBandTo[1]), y1 = std::max(vertexBandFrom[1], vertexBandTo[1]);
    // A band under 3 pixels both ways counts as a click. If vertices were selected at the press,
    // clearing them was all the click did; otherwise it deselects the layers too.
    if (x1 - x0 < 3 && y1 - y0 < 3) {
        if (!vertexBandHadSelection) {
            app.deselectLayers();
            clearVertexSelection();
        }
        return;
    }
    PathView view;
    const std::optional<core::Path> path = pathNow(app, pathRef());
    if (!path || !pathView(app.focusedLayer, view)) return;
    // Shift adds to the selection only if that selection belongs to this layer, since indices from
    // another would pick unrelated vertices.
    if (!(vertexBandAdd && vertexLayer == app.focusedLayer)) selectedVertices.clear();
    vertexLayer = app.focusedLayer;
    for (std::size_t i = 0; i < path->v.size(); ++i) {
        const core::Vec2 at = view.map(position(path->v[i]), path->v[i].z);
        // The left and top edges count and the right and bottom ones do not: a band from 10 to 20
        // takes a vertex at 10 but not one at 20. A band with no width therefore selects nothing,
        // however tall it is.
        if (at.x >= x0 && at.x < x1 && at.y >= y0 && at.y < y1) selectedVertices.insert(static_cast<std::int32_t>(i));
    }
    // The set is ordered, so this is the highest selected index.
    activeVertex = selectedVertices.empty() ? -1 : *selectedVertices.rbegin();
    requestFocus();
}

void ViewerPanel::toolMouseMove(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    switch (drag) {
        case DragPenPoint: {
            if (app.pathPoints.empty()) return;
            core::PathVertex& last = app.pathPoints.back();
            const double dx = compPointer.x - last.x, dy = compPointer.y - last.y;
            // The distance is in composition units, and zoom turns it into view pixels. At zoom
            // 0.5 a pull of 3 units is 1.5 pixels and does nothing, while 5 units is 2.5 and
            // pulls. Coming back under the limit leaves the last tangents in place.
            if (std::hypot(dx, dy) * zoom > kPenPull) {
                last.outX = dx;
                last.outY = dy;
                last.inX = -dx;
                last.inY = -dy;
            }
            return;
        }
        case DragPathHandle: dragPathHandle(p); return;
        case DragPathBand: vertexBandTo = {p.x, p.y}; return;
        case DragMaskBox:
            dragMaskBox(p, held(event.mods, platform::kModOption), held(event.mods, platform::kModShift));
            return;
        case DragTrackMove:
        case DragTrackResize: dragTrackBox(p); return;
        case DragOverlay: dragOverlay(p); return;
        default: return;
    }
}

void ViewerPanel::toolMouseUp(const ui::MouseEvent& event) {
    switch (drag) {
        case DragPathHandle: releasePathHandle(); return;
        case DragPathBand: releasePathBand(); return;
        case DragMaskPick: releaseMaskPick({event.x, event.y}); return;
        case DragOverlay: releaseOverlay({event.x, event.y}); return;
        // Drags with nothing left to finish, such as the pen's, just end. The path handle and band
        // releases above reset drag themselves.
        default: drag = DragNone; return;
    }
}

// ---- Keys ----

void ViewerPanel::escapePathEdit() {
    // Escape works in two steps: the first clears the vertex selection, and one with nothing
    // selected leaves path editing.
    if (!selectedVertices.empty() || activeVertex != -1) {
        clearVertexSelection();
    } else {
        app.pathEditLayer = {};
    }
}

bool ViewerPanel::smoothSelectedVertices() {
    if (vertexLayer != app.focusedLayer || selectedVertices.empty()) return false;
    const core::PropertyRef ref = pathRef();
    const std::optional<core::Path> path = pathNow(app, ref);
    if (!path) return false;
    core::Path smoothedPath = *path;
    for (const std::int32_t i : selectedVertices) {
        if (i >= 0 && i < static_cast<std::int32_t>(path->v.size())) {
            // The results gather in smoothedPath while the path read stays unchanged, so an
            // already smoothed neighbor does not feed into the next vertex.
            core::smoothVertex(smoothedPath, *path, static_cast<std::size_t>(i));
        }
    }
    app.beginTransaction("Smooth Points");
    app.setValue(ref, smoothedPath, app.time());
    app.endTransaction();
    return true;
}

bool ViewerPanel::deleteSelectedVertices() {
    // A single selected vertex is refused here; deleteActiveVertex removes one vertex, by the
    // active index.
    if (vertexLayer != app.focusedLayer || selectedVertices.size() <= 1) return false;
    const core::PropertyRef ref = pathRef();
    std::optional<core::Path> path = pathNow(app, ref);
    if (!path) return false;
    // Goes from the highest index down, so that an erase does not shift those still to come: for 1
    // and 3, vertex 3 goes first and 1 still names the same vertex.
    for (auto it = selectedVertices.rbegin(); it != selectedVertices.rend(); ++it) {
        // At least two vertices remain. With all four of a path selected, 3 and 2 go while 0 and 1
        // stay.
        if (path->v.size() <= 2) break;
        if (*it >= 0 && *it < static_cast<std::int32_t>(path->v.size())) path->v.erase(path->v.begin() + *it);
    }
    app.setValue(ref, *path, app.time());
    clearVertexSelection();
    return true;
}

bool ViewerPanel::deleteActiveVertex() {
    if (vertexLayer != app.focusedLayer || activeVertex == -1) return false;
    const core::PropertyRef ref = pathRef();
    std::optional<core::Path> path = pathNow(app, ref);
    if (path && path->v.size() > 2 && activeVertex >= 0 && activeVertex < static_cast<std::int32_t>(path->v.size())) {
        path->v.erase(path->v.begin() + activeVertex);
        app.beginTransaction("Delete Vertex");
        app.setValue(ref, *path, app.time());
        app.endTransaction();
    }
    // Reached even if nothing was deleted, as with a path of two vertices. The active vertex is
    // given up and the call still reports true.
    activeVertex = -1;
    return true;
}

// ---- Painting ----

void ViewerPanel::paintPen(ui::Painter& painter) {
    if (app.pathPoints.empty()) return;
    const ui::theme::Color accent = ui::theme::colors().accent;
    const core::Mat3 toView = core::toMat3(compToView());
    const auto at = [&](core::Vec2 p) { return toPoint(toView.map(p)); };
    painter.strokePath(viewPath(core::Path{app.pathPoints, false}, toView), accent, ui::Stroke{.width = 1.5f});

    const core::PathVertex& first = app.pathPoints.front();
    const core::PathVertex& last = app.pathPoints.back();
    const ui::Point pointerView = at(compPointer);
    // The same count and distance as in penMouseDown, so the first point's box grows just when a
    // click would close the path.
    const bool closing = app.pathPoints.size() >= 2 && distance(toView.map(position(first)), pointerView) <= kPenClose;
    // No preview during a pen drag, because the pointer is then pulling tangents and not choosing
    // the next point.
    if (drag != DragPenPoint) {
        ui::Path preview;
        preview.moveTo(at(position(last)));
        if (closing) {
            preview.cubicTo(at(outEnd(last)), at(inEnd(first)), at(position(first)));
        } else {
            // The end control point lies on the pointer itself, as the next point has no in
            // tangent yet.
            preview.cubicTo(at(outEnd(last)), pointerView, pointerView);
        }
        painter.strokePath(preview, ui::theme::withAlpha(accent, 0x80), ui::Stroke{.width = 1});
    }
    // Testing one side is enough for both handles, because toolMouseMove sets the two tangents
    // together as opposites.
    if (hasOut(last)) {
        handleDot(painter, at(position(last)), at(inEnd(last)));
        handleDot(painter, at(position(last)), at(outEnd(last)));
    }
    for (std::size_t i = 0; i < app.pathPoints.size(); ++i) {
        const float size = i == 0 && closing ? 9 : kBox;
        handleBox(painter, at(position(app.pathPoints[i])), size, i + 1 == app.pathPoints.size());
    }
}

void ViewerPanel::paintPathHandles(ui::Painter& painter) {
    PathView view;
    if (!selectedPath() || !pathView(app.focusedLayer, view)) return;
    std::optional<core::Path> path = pathNow(app, pathRef());
    if (!path) return;
    const bool smooth = pathSmooth();
    // Smooths the local copy for painting only; the stored path keeps its own tangents.
    if (smooth) path = core::smoothed(*path);
    const ui::theme::Color accent = ui::theme::colors().accent;
    const ui::Stroke curve{.width = 1.25f};
    if (view.threeD) {
        // A 3D polyline's points can differ in depth, so no single matrix fits the whole curve.
        // Its spine points are mapped one by one, each with its own depth, and joined by straight
        // lines.
        for (const core::Spine& spine : core::pathSpine(*path, 0, 1, 0)) {
            std::vector<ui::Point> points;
            points.reserve(spine.points.size());
            for (const core::Vec3& p : spine.points) points.push_back(toPoint(view.map({p.x, p.y}, p.z)));
            painter.polyline(points, accent, curve, spine.closed);
        }
    } else {
        painter.strokePath(viewPath(*path, view.toView), accent, curve);
    }
    // The curve shows under any tool, the handles only under tool 0, where pathHitAt can hit them.
    if (app.tool != 0) return;

    const auto count = static_cast<std::int32_t>(path->v.size());
    // Painting also tidies the selection, as the focus may have moved or the path become shorter
    // since it was made.
    if (vertexLayer != app.focusedLayer) clearVertexSelection();
    if (activeVertex >= count) activeVertex = -1;
    // Drops indices past the end: with 4 vertices and 1, 3 and 5 selected, lower_bound(4) points
    // at 5 and only that one goes.
    selectedVertices.erase(selectedVertices.lower_bound(count), selectedVertices.end());
    if (!smooth) {
        for (const core::PathVertex& v : path->v) {
            const ui::Point from = toPoint(view.map(position(v), v.z));
            if (hasIn(v)) handleDot(painter, from, toPoint(view.map(inEnd(v), v.z)));
            if (hasOut(v)) handleDot(painter, from, toPoint(view.map(outEnd(v), v.z)));
        }
    }
    // Painted after the tangents and in rising order, so vertices lie on top and the later one
    // covers the earlier. pathHitAt searches in the matching order, and the two should change
    // together.
    for (std::int32_t i = 0; i < count; ++i) {
        const core::PathVertex& v = path->v[static_cast<std::size_t>(i)];
        handleBox(painter, toPoint(view.map(position(v), v.z)), kBox, selectedVertices.contains(i));
    }
    if (drag == DragPathBand) {
        const ui::Rect band{std::min(vertexBandFrom[0], vertexBandTo[0]), std::min(vertexBandFrom[1], vertexBandTo[1]),
                            std::max(vertexBandFrom[0], vertexBandTo[0]), std::max(vertexBandFrom[1], vertexBandTo[1])};
        painter.fillRect(band, ui::theme::withAlpha(accent, 0x22));
        painter.strokeRRect(band, 0, accent, 1);
    }
}

}  // namespace oxle::app
