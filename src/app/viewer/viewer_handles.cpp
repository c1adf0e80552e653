// The handles the viewer's pointer dispatch owns: the layer-to-view map,
// the focused layer's scale corners, the point handles of its effects'
// point parameters, and the gestures they start: moving a layer, scaling it
// by a corner and dragging a point parameter.
#include <algorithm>
#include <cmath>
#include <string>
#include <variant>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/catalogue/rig_pins.h"
#include "core/eval/drag_specs.h"
#include "core/eval/layer_transform.h"
#include "core/eval/physics.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "ofx/overlay.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

// Half the side of a square around the corner, in view pixels; kPointHit below is the radius of a
// circle.
constexpr float kScaleHit = 7;
constexpr float kPointHit = 10;
constexpr float kPointHaloWidth = 3;
constexpr float kPointLineWidth = 1.5f;
constexpr ui::Color kPointHalo = 0xB0000000;
constexpr ui::Color kPointLine = 0xffffffff;
constexpr float kUnfocusedOpacity = 0.35f;

const core::Vec2* asVec2(const core::Value& v) { return std::get_if<core::Vec2>(&v); }

bool shiftHeld(std::uint32_t mods) { return (mods & platform::kModShift) != 0; }

}  // namespace

// Succeeds only for a layer present in the current scene, and writes toView and copy only then.
// The gestures here use it to find out whether their layer still exists.
bool ViewerPanel::layerToView(core::ObjectId layer, core::Mat3& toView, core::SceneLayer* copy) const {
    if (layer.value == 0 || !app.project.comp(app.activeComp)) return false;
    // The shared pointer is held in a local because the iterator below points into the frame it
    // owns.
    const std::shared_ptr<const core::SceneFrame> now = sceneNow();
    const core::SceneFrame& scene = *now;
    const auto it = std::find_if(scene.layers.begin(), scene.layers.end(),
                                 [&](const core::SceneLayer& l) { return l.id == layer; });
    if (it == scene.layers.end()) return false;
    // Applied right to left: the layer's matrix first, then the scene-to-view map.
    toView = core::toMat3(sceneToView()) * it->matrix;
    if (copy) *copy = *it;
    return true;
}

// Finds the corner under the pointer along with all that a scale drag needs later. Each reason for
// having no handle, such as another tool, path editing or no readable anchor point, returns a
// handle whose found is false.
ViewerPanel::ScaleHandle ViewerPanel::scaleHandleAt(ui::Point p) const {
    const core::ObjectId focused = app.focusedLayer;
    if (app.tool != 0 || focused.value == 0) return {};
    core::Mat3 toView;
    core::SceneLayer layer;
    if (!layerToView(focused, toView, &layer)) return {};
    if (layer.kind == core::SceneKind::path && app.pathEditing()) return {};
    // Written as a negated "greater than" so that a NaN size is turned away along with zero and
    // negative ones.
    if (!(layer.size.x > 0) || !(layer.size.y > 0)) return {};
    const core::PropertyRef anchorRef{app.activeComp, focused, {}, "transform.anchorPoint"};
    if (!core::resolve(app.project, anchorRef)) return {};
    const core::Value anchorValue = core::propertyValue(app.project, anchorRef, app.time());
    const core::Vec2* anchor = asVec2(anchorValue);
    if (!anchor) return {};

    const double x = layer.origin.x, y = layer.origin.y, w = layer.size.x, h = layer.size.y;
    const core::Vec2 corners[4] = {{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}};
    ScaleHandle best;
    // Starting at the hit size makes one variable serve as both limit and best distance so far.
    // The distance is the larger of the two axis offsets: a pointer off by (7, 2) still hits, one
    // off by (7.5, 0) does not. On a tie the later corner wins.
    double nearest = kScaleHit;
    for (const core::Vec2& corner : corners) {
        const core::Vec2 v = toView.map(corner);
        const double d = std::max(std::fabs(v.x - p.x), std::fabs(v.y - p.y));
        if (d > nearest) continue;
        nearest = d;
        best.found = true;
        best.corner = corner;
        best.cornerX = static_cast<float>(v.x);
        best.cornerY = static_cast<float>(v.y);
    }
    if (!best.found) return {};
    best.toView = toView;
    best.anchor = *anchor;
    // The anchor is kept in layer units for the scaling and in view pixels for scaleDragOffset.
    const core::Vec2 a = toView.map(*anchor);
    best.anchorX = static_cast<float>(a.x);
    best.anchorY = static_cast<float>(a.y);
    return best;
}

// The vector from the anchor to the grabbed corner in view pixels, taken from the stored handle
// and so unaffected by what the drag has done since.
core::Vec2 ViewerPanel::scaleDragOffset() const {
    return {scaleHandle.cornerX - scaleHandle.anchorX, scaleHandle.cornerY - scaleHandle.anchorY};
}

// Built anew on each call from the values at the current time, so painting and hit testing see the
// same places. The focused layer must be in the scene, even for parameters given in composition
// coordinates. Disabled effects, effects with an OFX overlay, hidden parameters, the tracker
// centre and rig pins get no handle.
std::vector<ViewerPanel::PointHandle> ViewerPanel::pointHandles() const {
    std::vector<PointHandle> handles;
    const core::ObjectId focused = app.focusedLayer;
    const core::Layer* layer = focused.value != 0 ? app.project.layer(app.activeComp, focused) : nullptr;
    core::Mat3 toView;
    if (!layer || !layerToView(focused, toView)) return handles;
    const core::Affine2 compMap = compToView();
    const core::Time t = app.time();
    for (const core::EffectInstance& instance : layer->effects) {
        if (!instance.enabled) continue;
        if (instance.effect.starts_with("ofx.") && ofx::hasOverlay(instance.effect)) continue;
        const bool focus = app.focusOn(instance.id);
        for (const core::Property& param : instance.params) {
            const core::EffectParamDesc* desc = core::findEffectParam(param.match);
            if (!desc || !(desc->point || desc->compPoint)) continue;
            if (!core::effectParamShown(instance, param.match, t, layer, &app.project)) continue;
            if (param.match == "tracker.center" || core::rig::pinTemplate(param.match)) continue;
            const core::PropertyRef ref{app.activeComp, focused, instance.id, param.match};
            const core::Value value = core::propertyValue(app.project, ref, t);
            const core::Vec2* v = asVec2(value);
            if (!v) continue;
            // A compPoint value is in composition coordinates and goes through the composition's
            // map; other points are in the layer's own. pointHandleMap has to make the same
            // choice, or a handle would jump when grabbed.
            handles.push_back({ref, desc->compPoint ? compMap.map(*v) : toView.map(*v), focus});
        }
    }
    return handles;
}

void ViewerPanel::paintPointHandles(ui::Painter& painter) {
    const ui::Color accent = ui::theme::colors().accent;
    for (const PointHandle& handle : pointHandles()) {
        const float x = static_cast<float>(handle.view.x), y = static_cast<float>(handle.view.y);
        // Effect and name are enough to tell handles apart here, since all of them belong to the
        // focused layer.
        const bool dragged = drag == DragPointHandle && handle.ref.effect == pointHandleRef.effect &&
                             handle.ref.name == pointHandleRef.name;
        const ui::Color ink = dragged ? accent : kPointLine;
        // Grouping makes halo, lines and dot fade as one picture; fading each stroke would let the
        // halo show through the line. The matching endLayer hangs on the same condition.
        if (!handle.focused) painter.beginLayer();
        const ui::Point ends[4][2] = {{{x - 12, y}, {x - 4, y}},
                                      {{x + 4, y}, {x + 12, y}},
                                      {{x, y - 12}, {x, y - 4}},
                                      {{x, y + 4}, {x, y + 12}}};
        // The halo goes down first and the thinner line on top, which leaves 0.75 of dark edge on
        // each side of the ink.
        for (const auto& e : ends) painter.strokeLine(e[0], e[1], kPointHalo, ui::Stroke{.width = kPointHaloWidth});
        for (const auto& e : ends) painter.strokeLine(e[0], e[1], ink, ui::Stroke{.width = kPointLineWidth});
        painter.circle({x, y}, 2, ink);
        if (!handle.focused) painter.endLayer(kUnfocusedOpacity);
    }
}

// Resolves the reference again on each call, so a drag notices when its parameter or layer has
// gone.
bool ViewerPanel::pointHandleMap(const core::PropertyRef& ref, core::Mat3& toView) const {
    if (!core::resolve(app.project, ref) || !layerToView(ref.layer, toView)) return false;
    const core::EffectParamDesc* desc = core::findEffectParam(ref.name);
    if (desc && desc->compPoint) toView = core::toMat3(compToView());
    return true;
}

bool ViewerPanel::pressPointHandle(ui::Point p) {
    const std::vector<PointHandle> handles = pointHandles();
    // Only handles of focused effects can be grabbed; the faded ones are just shown. The first
    // handle within reach wins, not the nearest.
    const auto grabbed = std::find_if(handles.begin(), handles.end(), [&](const PointHandle& h) {
        return h.focused && std::hypot(h.view.x - p.x, h.view.y - p.y) <= kPointHit;
    });
    if (grabbed == handles.end()) return false;
    core::Mat3 toView;
    if (!pointHandleMap(grabbed->ref, toView)) return false;
    const core::Property* property = core::resolve(app.project, grabbed->ref);
    const core::Value value = core::propertyValue(app.project, grabbed->ref, app.time());
    const core::Vec2* v = asVec2(value);
    if (!v) return false;
    const core::Vec2 at = toView.inverted().map({p.x, p.y});
    // Keeps the gap between value and pointer so the point does not snap to the cursor. A value of
    // (50, 50) pressed at (53, 48) gives (-3, 2), and a drag to (63, 48) then writes (60, 50).
    pointHandleOffset = {v->x - at.x, v->y - at.y};
    pointHandleRef = grabbed->ref;
    // Opened after the last check that can fail, so a return of false leaves no transaction open
    // and no drag started.
    app.beginTransaction("Change " + property->name);
    drag = DragPointHandle;
    const core::Layer* layer = app.project.layer(app.activeComp, grabbed->ref.layer);
    // Taken once at the press, and only for a layer with physics, rather than on each move.
    if (layer && layer->physics) core::physics::holdSimulations(true);
    return true;
}

void ViewerPanel::dragPointHandle(ui::Point p) {
    core::Mat3 toView;
    if (!pointHandleMap(pointHandleRef, toView)) return;
    // Uses the map as it is now, so the point stays under the pointer if the layer or the view
    // moves during the drag.
    const core::Vec2 at = toView.inverted().map({p.x, p.y});
    app.setValue(pointHandleRef, core::Vec2{at.x + pointHandleOffset.x, at.y + pointHandleOffset.y}, app.time());
}

bool ViewerPanel::pressScaleHandle(ui::Point p) {
    const ScaleHandle handle = scaleHandleAt(p);
    if (!handle.found) return false;
    const core::PropertyRef ref{app.activeComp, app.focusedLayer, {}, "transform.scale"};
    if (!core::resolve(app.project, ref)) return false;
    const core::Value scale = core::propertyValue(app.project, ref, app.time());
    const core::Vec2* s = asVec2(scale);
    if (!s) return false;
    scaleHandle = handle;
    // Each move works from the scale at the press, so rounding and earlier moves do not add up. As
    // with the point handles, the transaction opens only after the checks.
    scaleAtPress = *s;
    app.beginTransaction("Scale Layer");
    drag = DragScale;
    return true;
}

void ViewerPanel::dragScale(ui::Point p, bool free) {
    // Uses the map stored at the press on purpose. The current one already contains the scale
    // written by the last move, and reading the pointer through it would feed the result back into
    // itself.
    const core::Vec2 at = scaleHandle.toView.inverted().map({p.x, p.y});
    const core::Vec2 scale = core::scaleFromCorner(scaleHandle.anchor, scaleHandle.corner, at, scaleAtPress, free);
    app.setValue({app.activeComp, app.focusedLayer, {}, "transform.scale"}, scale, app.time());
}

void ViewerPanel::pressLayer(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    const bool shift = shiftHeld(event.mods);
    // Lights are asked first, so one lying over a layer gets the press.
    core::ObjectId hit = lightAt(p);
    if (hit.value == 0) hit = layerAt(p);
    const core::Layer* layer = hit.value != 0 ? app.project.layer(app.activeComp, hit) : nullptr;

    if (event.clicks > 1 && layer && app.tool == 0) {
        if (hit == app.focusedLayer) {
            // A shape or polyline with no edit target yet is given path focus, and editTarget is
            // asked again below, since its answer can depend on that focus.
            if (editTarget(hit).name.empty() &&
                (layer->kind == core::LayerKind::Shape || layer->kind == core::LayerKind::Polyline3d)) {
                app.setFocus(hit, AppState::ViewerFocus::Path, {});
            }
            const core::PropertyRef target = editTarget(hit);
            if (!target.name.empty()) {
                app.pathEditLayer = hit;
                if (target.effect.value != 0) app.pathEditEffect = target.effect;
                // The first press of a double click may already have started a move through
                // startLayerMove. Its transaction is closed before path editing begins, and the
                // depth test avoids ending one that is not open.
                if (drag == DragMoveLayer && app.depth > 0) app.endTransaction();
                drag = DragNone;
                return;
            }
        }
        if (layer->kind == core::LayerKind::Text) {
            app.selectLayer(hit, false, false);
            AppState::callHook(app.textEditHook, hit);
            return;
        }
    }
    if (verticesSelected() && !shift) clearVertexSelection();
    const bool extend = shift || (event.mods & platform::kModCommand) != 0;
    // Pressing one of several selected layers leaves the selection whole for now and only notes
    // the layer and the point.
    if (hit.value != 0 && app.isSelected(hit) && !extend && app.selection().size() >= 2) {
        selectOnClick = hit;
        clickPoint = p;
    }
    // Covers an empty hit as well, so a press on nothing drops the selected vertices even with
    // Shift held.
    if (hit != app.focusedLayer) clearVertexSelection();
    if (hit.value == 0) {
        app.deselectLayers();
        return;
    }
    if (!app.isSelected(hit)) {
        // Selected by this press; it moves with the next one.
        app.selectLayer(hit, false, false);
        return;
    }
    // Has to come before startLayerMove, which takes its layer from the focus.
    app.focusedLayer = hit;
    startLayerMove();
}

// Records everything the move is measured from, then opens the transaction. Without a layer or a
// readable position it returns early and no drag starts.
void ViewerPanel::startLayerMove() {
    const core::ObjectId id = app.focusedLayer;
    const core::Layer* layer = app.project.layer(app.activeComp, id);
    const core::Time t = app.time();
    const auto ref = [&](const char* name) { return core::PropertyRef{app.activeComp, id, {}, name}; };
    if (!layer || !core::resolve(app.project, ref("transform.position"))) return;
    const core::Value position = core::propertyValue(app.project, ref("transform.position"), t);
    const core::Vec2* at = asVec2(position);
    if (!at) return;
    movePositionAtPress = *at;
    // Cleared on each start so that a flat layer does not inherit the depth settings of the move
    // before.
    moveIn3D = false;
    moveInterestToo = false;
    moveParentInverse = core::Mat4{};
    if (layer->threeD) {
        const core::SceneFrame scene = sceneAt(t);
        const core::SceneCamera& camera = scene.camera;
        const core::Value z = core::propertyValue(app.project, ref("transform.positionZ"), t);
        movePositionZAtPress = std::holds_alternative<double>(z) ? std::get<double>(z) : 0.0;
        const core::Value anchorValue = core::propertyValue(app.project, ref("transform.anchorPoint"), t);
        const core::Vec2 anchor = asVec2(anchorValue) ? *asVec2(anchorValue) : core::Vec2{};
        const core::Mat4 world = core::layerWorld(app.project, app.activeComp, id, t);
        // The distance of the anchor point along the camera's view axis. The anchor stands for the
        // whole layer, so it is the point that keeps pace with the pointer.
        const double depth = camera.view.map(world.map({anchor.x, anchor.y, 0})).z;
        // A layer at or behind the camera has no usable depth and is moved flat instead.
        moveIn3D = depth > 1;
        // How far one pixel reaches at that depth: depth 1000 with a zoom of 500 gives 2 units.
        // The lower bound of 1 rules out a division by zero.
        moveUnitsPerPixel = depth / std::max(camera.zoom, 1.0);
        // The camera's own x and y axes in world space, so that a drag can follow the screen
        // whichever way the camera is turned.
        moveAxisX = {camera.world.m[0], camera.world.m[4], camera.world.m[8]};
        moveAxisY = {camera.world.m[1], camera.world.m[5], camera.world.m[9]};
    }
    app.beginTransaction("Move Layer");
    drag = DragMoveLayer;
}

// Moves in depth go through moveLayerIn3D.
void ViewerPanel::moveLayer(ui::Point p, bool shift) {
    core::Mat3 unused;
    if (!layerToView(app.focusedLayer, unused)) return;  // gone from the scene: nothing to write
    // Measured from the press and not from the last move, then added to the position at the press,
    // so nothing accumulates. Dividing by the zoom turns view pixels into composition units: 30
    // pixels at zoom 2 are 15 units.
    double dx = (p.x - pressPoint.x) / zoom, dy = (p.y - pressPoint.y) / zoom;
    // Shift keeps the larger direction and zeroes the other: (15, 4) becomes (15, 0). On a tie the
    // vertical one stays.
    if (shift) (std::fabs(dx) > std::fabs(dy) ? dy : dx) = 0;
    app.setValue({app.activeComp, app.focusedLayer, {}, "transform.position"},
                 core::Vec2{movePositionAtPress.x + dx, movePositionAtPress.y + dy}, app.time());
}

}  // namespace oxle::app
