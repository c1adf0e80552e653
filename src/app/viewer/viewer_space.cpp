// The viewer's 3D space view: the orbit camera and the scene seen through
// it, the ground grid, the frusta of the camera layers, the light glyphs of
// every view, the camera, light and layer hit tests, and the space view's
// orbit, pan and 3D move gestures.
#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <variant>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/eval/layer_transform.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr double kDefaultYaw = 35;
constexpr double kDefaultPitch = 25;
constexpr double kDefaultDistanceFactor = 3.4;  // times the default camera zoom
constexpr double kNear = 1;                     // camera-space depth of the near limit
constexpr double kOrbitPerPixel = 0.3;          // degrees
// Keeps the orbit short of looking straight up or down, where the view direction would line up
// with the vertical.
constexpr double kPitchLimit = 85;
// Lines on each side of the axis line, so 33 in each of the two directions.
constexpr int kGridHalfLines = 16;
constexpr ui::Color kGridAxis = 0x66ffffff;
constexpr ui::Color kGridLine = 0x22ffffff;
constexpr ui::Color kGlyph = 0xccececef;
constexpr double kLightReach = 220;  // length of a light's direction line
// Hit radii in view units. The light's just covers its glyph, whose rays end at 10.5.
constexpr float kLightHit = 11;
constexpr float kCameraHit = 14;
constexpr float kClickSlop = 4;

core::Vec3 plus(core::Vec3 a, core::Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
core::Vec3 scaled(core::Vec3 v, double k) { return {v.x * k, v.y * k, v.z * k}; }
using viewer_points::toPoint;

// The camera's axes in world space: the first and second columns of its world matrix.
core::Vec3 axisX(const core::SceneCamera& camera) { return {camera.world.m[0], camera.world.m[4], camera.world.m[8]}; }
core::Vec3 axisY(const core::SceneCamera& camera) { return {camera.world.m[1], camera.world.m[5], camera.world.m[9]}; }

std::array<double, 3> array3(core::Vec3 v) { return {v.x, v.y, v.z}; }
core::Vec3 vec3(const std::array<double, 3>& a) { return {a[0], a[1], a[2]}; }

// Projects camera-space points to the view: scene picture at centre + zoom
// (x, y) / z, then through the scene-to-view map.
struct Projection {
    // Held by reference, so a Projection must not outlive the camera, or the scene that owns it.
    const core::SceneCamera& camera;
    core::Affine2 toView;

    core::Vec3 cameraSpace(core::Vec3 world) const { return camera.view.map(world); }
    // Divides by the depth without a check; callers have to pass c.z of at least kNear, as point
    // and line do. With a centre of 960 and a zoom of 1000, x = 100 at depth 2000 lands at 960 +
    // 50 = 1010.
    ui::Point view(core::Vec3 c) const {
        const core::Vec2 scene{camera.center.x + camera.zoom * c.x / c.z, camera.center.y + camera.zoom * c.y / c.z};
        return toPoint(toView.map(scene));
    }
    // The view point of a world point; none behind the near limit.
    std::optional<ui::Point> point(core::Vec3 world) const {
        const core::Vec3 c = cameraSpace(world);
        if (c.z < kNear) return std::nullopt;
        return view(c);
    }
    // A world segment clipped at the near limit and stroked.
    void line(ui::Painter& painter, core::Vec3 a, core::Vec3 b, ui::Color color, float width) const {
        core::Vec3 ca = cameraSpace(a), cb = cameraSpace(b);
        // Dropping segments that lie wholly behind the limit first leaves at most one end to clip,
        // and makes front.z - behind.z positive in the division below.
        if (ca.z < kNear && cb.z < kNear) return;
        const auto clip = [](core::Vec3& behind, const core::Vec3& front) {
            // The fraction of the way to the front end at which the depth equals kNear. Depths of
            // -1 and 3 give (1 + 1) / (3 + 1) = 0.5, the midpoint.
            const double t = (kNear - behind.z) / (front.z - behind.z);
            behind = {behind.x + (front.x - behind.x) * t, behind.y + (front.y - behind.y) * t, kNear};
        };
        if (ca.z < kNear) clip(ca, cb);
        if (cb.z < kNear) clip(cb, ca);
        painter.strokeLine(view(ca), view(cb), color, ui::Stroke{.width = width});
    }
};

float distance(ui::Point a, ui::Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

using ui::theme::withAlpha;

bool isCamera(const core::Layer& layer) { return layer.kind == core::LayerKind::Camera; }
bool isLight(const core::Layer& layer) { return layer.kind == core::LayerKind::Light; }

core::Vec2 vec2Value(const core::Value& v) {
    const core::Vec2* p = std::get_if<core::Vec2>(&v);
    return p ? *p : core::Vec2{};
}
double doubleValue(const core::Value& v, double fallback) {
    const double* p = std::get_if<double>(&v);
    return p ? *p : fallback;
}

}  // namespace

// An eighth of the longer side, rounded to a multiple of 50. For 1920 x 1080 that is 240, which
// becomes 250. A side of 100 gives 12.5, which rounds to 0, and the lower bound turns that into
// 50.
double spaceGridSpacing(double width, double height) {
    return std::max(std::round(std::max(width, height) * 0.125 / 50) * 50, 50.0);
}

// A negative spaceDistance means the view has not been moved: target and distance are then derived
// from the composition, so an untouched view follows its size. Nothing is stored here;
// spaceMaterialize does that.
core::SceneCamera ViewerPanel::spaceCamera() const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return {};
    core::Vec3 target = vec3(spaceTarget);
    double d = spaceDistance;
    if (d < 0) {
        target = {comp->width / 2.0, comp->height / 2.0, 0};
        d = core::defaultCameraZoom(*comp) * kDefaultDistanceFactor;
    }
    core::SceneCamera camera = core::orbitCamera(*comp, target, spaceYaw, spacePitch, d);
    const core::Vec2 size = spaceSize();
    // Puts the optical centre in the middle of the space view's own area, which need not have the
    // composition's size.
    camera.center = {size.x / 2, size.y / 2};
    return camera;
}

// Turns the derived default into stored values before a gesture changes them. The formulas have to
// match those in spaceCamera, or the view would jump when a gesture begins. Does nothing once a
// distance is stored.
void ViewerPanel::spaceMaterialize() {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (spaceDistance >= 0 || !comp) return;
    spaceTarget = {comp->width / 2.0, comp->height / 2.0, 0};
    spaceDistance = core::defaultCameraZoom(*comp) * kDefaultDistanceFactor;
}

void ViewerPanel::resetSpace() {
    spaceYaw = kDefaultYaw;
    spacePitch = kDefaultPitch;
    // Makes the default view apply again. The old target can stay, because a negative distance
    // causes it to be ignored.
    spaceDistance = -1;
}

// Outside the space view the given camera is ignored and the composition's own frame is returned.
// In the space view a null camera means the orbit camera.
core::SceneFrame ViewerPanel::sceneAt(core::Time t, const core::SceneCamera* camera) const {
    if (!spaceView()) {
        core::SceneFrame frame = core::evaluate(app.project, app.activeComp, t);
        app.showRigAtRest(frame);
        return frame;
    }
    // The evaluation below takes a pointer to this local, so it has to be declared here, outside
    // the call. It stays a plain default when the caller brings a camera.
    const core::SceneCamera orbit = camera ? core::SceneCamera{} : spaceCamera();
    core::SceneFrame frame = core::evaluate(app.project, app.activeComp, t, camera ? camera : &orbit);
    const core::Vec2 size = spaceSize();
    // Rounded up so that a fractional size is fully covered, and at least 1 so that an empty area
    // still gives a valid frame.
    frame.width = std::max(static_cast<std::int32_t>(std::ceil(size.x)), 1);
    frame.height = std::max(static_cast<std::int32_t>(std::ceil(size.y)), 1);
    frame.background = core::Color{0, 0, 0, 0};
    frame.spaceView = true;
    return frame;
}

// Reuses the painted scene while time, composition, change serial and view kind all match.
// Otherwise it evaluates a new one, which is not kept for the next call. The shared pointer keeps
// the scene alive for the caller in both cases.
std::shared_ptr<const core::SceneFrame> ViewerPanel::sceneNow() const {
    const core::Time t = app.time();
    if (paintScene_ && paintTime_ == t && paintComp_ == app.activeComp && paintRevision_ == app.changeSerial() &&
        paintSpaceView_ == spaceView()) {
        return paintScene_;
    }
    return std::make_shared<const core::SceneFrame>(sceneAt(t));
}

// Does one of two separate jobs per call: with grid set it draws the ground grid and returns,
// otherwise it draws the camera layers. The caller can so place the grid and the cameras at
// different points of its painting.
void ViewerPanel::paintSpace(ui::Painter& painter, const core::SceneFrame& scene, bool grid) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!comp) return;
    const Projection projection{scene.camera, sceneToView()};
    if (grid) {
        const double e = spaceGridSpacing(comp->width, comp->height);
        const double cx = comp->width / 2.0, cy = comp->height / 2.0;
        const double reach = kGridHalfLines * e;
        // The grid lies in the horizontal plane through the composition's centre, one line along z
        // and one along x per step. A spacing of 250 reaches 4000 each way.
        for (int k = -kGridHalfLines; k <= kGridHalfLines; ++k) {
            const ui::Color color = k == 0 ? kGridAxis : kGridLine;
            projection.line(painter, {cx + k * e, cy, -reach}, {cx + k * e, cy, reach}, color, 1);
            projection.line(painter, {cx - reach, cy, k * e}, {cx + reach, cy, k * e}, color, 1);
        }
        return;
    }
    const core::Time t = app.time();
    const double w = comp->width, h = comp->height;
    for (const core::Layer& layer : comp->layers) {
        // The layer's span includes its in point and excludes its out point.
        if (!isCamera(layer) || !layer.visible || t < layer.in || !(t < layer.out)) continue;
        const core::Mat4 world = core::layerWorld(app.project, app.activeComp, layer.id, t);
        const double f = doubleValue(core::propertyValue(app.project, {app.activeComp, layer.id, {}, "camera.zoom"}, t),
                                     core::defaultCameraZoom(*comp));
        const ui::Color color = app.isSelected(layer.id) ? ui::theme::colors().accent : kGlyph;
        const auto shape = [&](const std::array<core::Vec3, 4>& corners, float width) {
            const core::Vec3 origin = world.map({0, 0, 0});
            for (std::size_t i = 0; i < 4; ++i) {
                projection.line(painter, origin, world.map(corners[i]), color, width);
                projection.line(painter, world.map(corners[i]), world.map(corners[(i + 1) % 4]), color, width);
            }
        };
        // The frustum ends at the depth equal to the zoom, where the projection scale is 1, so the
        // composition's own size is the right rectangle there.
        shape({core::Vec3{w / 2, h / 2, f}, {-w / 2, h / 2, f}, {-w / 2, -h / 2, f}, {w / 2, -h / 2, f}}, 1);
        // The small body behind the origin grows with the zoom: 2000 gives 80. The floor of 20
        // keeps it visible for short zooms.
        const double u = std::max(f * 0.04, 20.0);
        shape({core::Vec3{u, -0.7 * u, -1.6 * u},
               {u, 0.7 * u, -1.6 * u},
               {-u, 0.7 * u, -1.6 * u},
               {-u, -0.7 * u, -1.6 * u}},
              1.5f);
    }
}

void ViewerPanel::paintLights(ui::Painter& painter, const core::SceneFrame& scene) {
    const Projection projection{scene.camera, sceneToView()};
    const ui::Color accent = ui::theme::colors().accent;
    for (const core::SceneLight& light : scene.lights) {
        // Type 3 gets no glyph, and lightAt skips it as well, so that nothing invisible can be
        // picked.
        if (light.type == 3) continue;
        const std::optional<ui::Point> at = projection.point(light.position);
        if (!at) continue;
        const ui::Color color = light.id == app.focusedLayer ? accent : kGlyph;
        if (light.type == 0 || light.type == 1) {
            const std::optional<ui::Point> aim =
                projection.point(plus(light.position, scaled(light.direction, kLightReach)));
            // A direction line whose far end falls behind the near limit is left out, while the
            // glyph itself is still drawn.
            if (aim) painter.strokeLine(*at, *aim, withAlpha(color, 0x80), ui::Stroke{.width = 1});
        }
        painter.strokeCircle(*at, 5, color, 1.5f);
        for (int k = 0; k < 8; ++k) {
            const double a = k * 3.14159265358979323846 / 4;
            const float c = static_cast<float>(std::cos(a)), s = static_cast<float>(std::sin(a));
            painter.strokeLine({at->x + 7.5f * c, at->y + 7.5f * s}, {at->x + 10.5f * c, at->y + 10.5f * s}, color,
                               ui::Stroke{.width = 1.2f});
        }
    }
}

// Gives the first light within reach in scene order, or an empty id. The same projection as in
// paintLights keeps the hit area on the glyph.
core::ObjectId ViewerPanel::lightAt(ui::Point p) const {
    if (!app.project.comp(app.activeComp)) return {};
    const std::shared_ptr<const core::SceneFrame> now = sceneNow();
    const core::SceneFrame& scene = *now;
    const Projection projection{scene.camera, sceneToView()};
    for (const core::SceneLight& light : scene.lights) {
        if (light.type == 3) continue;
        const std::optional<ui::Point> at = projection.point(light.position);
        if (at && distance(*at, p) <= kLightHit) return light.id;
    }
    return {};
}

// Works in the space view only, because the camera layers are seen from outside there. A camera is
// hit near its origin, not along its frustum lines.
core::ObjectId ViewerPanel::cameraAt(ui::Point p) const {
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!spaceView() || !comp) return {};
    const core::SceneCamera camera = spaceCamera();
    const Projection projection{camera, sceneToView()};
    const core::Time t = app.time();
    for (const core::Layer& layer : comp->layers) {
        if (!isCamera(layer) || !layer.visible) continue;
        const core::Mat4 world = core::layerWorld(app.project, app.activeComp, layer.id, t);
        const std::optional<ui::Point> at = projection.point(world.map({0, 0, 0}));
        if (at && distance(*at, p) <= kCameraHit) return layer.id;
    }
    return {};
}

core::ObjectId ViewerPanel::layerAt(ui::Point p) const {
    if (!app.project.comp(app.activeComp)) return {};
    const std::shared_ptr<const core::SceneFrame> now = sceneNow();
    const core::SceneFrame& scene = *now;
    const core::Vec2 inScene = sceneToView().inverted().map({p.x, p.y});
    // Runs from the last layer to the first, since later ones are drawn on top. The pointer is
    // taken into each layer's own coordinates, so a rotated layer needs just a plain box test; the
    // picture's transparency plays no part.
    for (auto it = scene.layers.rbegin(); it != scene.layers.rend(); ++it) {
        if (it->kind == core::SceneKind::none) continue;  // draws no picture
        const core::Vec2 q = it->matrix.inverted().map(inScene);
        const core::Vec2 low = it->origin;
        const core::Vec2 high{low.x + it->size.x, low.y + it->size.y};
        if (q.x >= low.x && q.x <= high.x && q.y >= low.y && q.y <= high.y) { return it->id; }
    }
    return {};
}

// Button 2 pans, button 3 resets the view, and any other press picks a layer to move or starts an
// orbit. Values are saved at the press and the moves are computed from them.
void ViewerPanel::spaceMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    if (event.button == 2) {
        // Must come before spaceTarget is saved: until then the stored target may be stale and the
        // distance negative, and the pan uses both.
        spaceMaterialize();
        pressTarget = spaceTarget;
        drag = DragSpacePan;
        return;
    }
    if (event.button == 3) {
        resetSpace();
        return;
    }
    // Lights and cameras go before layers, because their glyphs are small and could not be reached
    // over a large picture.
    core::ObjectId hit = lightAt(p);
    if (hit.value == 0) hit = cameraAt(p);
    if (hit.value == 0) hit = layerAt(p);
    const core::Layer* layer = hit.value != 0 ? app.project.layer(app.activeComp, hit) : nullptr;
    if (!layer) {
        pressYaw = spaceYaw;
        pressPitch = spacePitch;
        drag = DragOrbit;
        return;
    }
    const bool extend = (event.mods & (platform::kModShift | platform::kModCommand)) != 0;
    if (app.isSelected(hit)) {
        // Pressing one of several selected layers keeps them all selected for now. spaceMouseUp
        // narrows the selection to this layer if the press turns out to be a click.
        if (app.selection().size() > 1 && !extend) selectOnClick = hit;
    } else {
        app.selectLayer(hit, false, false);
    }
    app.focusedLayer = hit;
    clickPoint = p;

    const core::Time t = app.time();
    const auto value = [&](const char* name) {
        return core::propertyValue(app.project, {app.activeComp, hit, {}, name}, t);
    };
    const core::Value position = value("transform.position");
    if (!std::holds_alternative<core::Vec2>(position)) return;  // nothing to move
    movePositionAtPress = std::get<core::Vec2>(position);
    movePositionZAtPress = doubleValue(value("transform.positionZ"), 0);
    // Cameras and lights take their point of interest along, so they keep their direction while
    // they move.
    moveInterestToo = isCamera(*layer) || isLight(*layer);
    if (moveInterestToo) {
        const core::Vec2 interest = vec2Value(value("transform.pointOfInterest"));
        moveInterestAtPress = {interest.x, interest.y, doubleValue(value("transform.pointOfInterestZ"), 0)};
    }
    const core::Vec2 anchor = vec2Value(value("transform.anchorPoint"));
    const core::Mat4 world = core::layerWorld(app.project, app.activeComp, hit, t);
    const core::SceneCamera camera = spaceCamera();
    const double depth = camera.view.map(world.map({anchor.x, anchor.y, 0})).z;
    // World units per scene pixel at the depth of the anchor point, which keeps the layer under
    // the pointer. A depth of 2000 with a zoom of 1000 gives 2. The lower bounds cover anchors
    // behind the camera and tiny zooms.
    moveUnitsPerPixel = std::max(depth, 1.0) / std::max(camera.zoom, 1.0);
    moveAxisX = array3(axisX(camera));
    moveAxisY = array3(axisY(camera));
    // The position is stored in the parent's coordinates, so a world movement has to be taken back
    // through the parent's matrix.
    moveParentInverse = layer->parent.value != 0
                            ? core::layerWorld(app.project, app.activeComp, layer->parent, t).inverted()
                            : core::Mat4{};
    moveIn3D = true;
    // Opened only after the early return for layers without a position, so each transaction begun
    // here belongs to a drag that spaceMouseUp can end.
    app.beginTransaction("Move Layer");
    drag = DragMoveLayer;
}

void ViewerPanel::moveLayerIn3D(ui::Point p, bool shift) {
    double dx = (p.x - pressPoint.x) / zoom, dy = (p.y - pressPoint.y) / zoom;
    // Shift locks the move to the stronger axis by clearing the weaker: 12 across and 5 down
    // becomes 12 and 0.
    if (shift) (std::fabs(dx) > std::fabs(dy) ? dy : dx) = 0;
    const core::Vec3 along = plus(scaled(vec3(moveAxisX), dx), scaled(vec3(moveAxisY), dy));
    // Maps a direction, not a point, so the parent's own offset does not enter the result.
    const core::Vec3 d = moveParentInverse.mapVector(scaled(along, moveUnitsPerPixel));
    const core::Time t = app.time();
    const core::ObjectId layer = app.focusedLayer;
    const auto ref = [&](const char* name) { return core::PropertyRef{app.activeComp, layer, {}, name}; };
    app.setValue(ref("transform.position"), core::Vec2{movePositionAtPress.x + d.x, movePositionAtPress.y + d.y}, t);
    // A depth that moved and came back is written back too, so moving back
    // restores the press values.
    const core::PropertyRef z = ref("transform.positionZ");
    const core::Value zNow = core::propertyValue(app.project, z, t);
    const bool zMoved = std::holds_alternative<double>(zNow) && std::get<double>(zNow) != movePositionZAtPress;
    // The tolerance keeps rounding noise from writing a depth when the layer moves in its own
    // plane.
    if (std::fabs(d.z) > 1e-9 || zMoved) app.setValue(z, movePositionZAtPress + d.z, t);
    if (moveInterestToo) {
        app.setValue(ref("transform.pointOfInterest"),
                     core::Vec2{moveInterestAtPress[0] + d.x, moveInterestAtPress[1] + d.y}, t);
        app.setValue(ref("transform.pointOfInterestZ"), moveInterestAtPress[2] + d.z, t);
    }
}

bool ViewerPanel::spaceMouseMove(const ui::MouseEvent& event) {
    const double dx = event.x - pressPoint.x, dy = event.y - pressPoint.y;
    if (drag == DragOrbit) {
        spaceMaterialize();
        // Measured from the angles at the press: 100 pixels to the right lower the yaw by 30
        // degrees.
        spaceYaw = pressYaw - dx * kOrbitPerPixel;
        spacePitch = std::clamp(pressPitch + dy * kOrbitPerPixel, -kPitchLimit, kPitchLimit);
        return true;
    }
    if (drag == DragSpacePan) {
        const core::SceneCamera camera = spaceCamera();
        // World units per view pixel at the target's depth. A distance of 6800, a camera zoom of
        // 2000 and a panel zoom of 0.5 give 3.4 / 0.5 = 6.8. The target moves against the pointer,
        // so the scene appears to follow it.
        const double k = spaceDistance / std::max(camera.zoom, 1.0) / std::max(static_cast<double>(zoom), 0.01);
        const core::Vec3 shift = plus(scaled(axisX(camera), k * dx), scaled(axisY(camera), k * dy));
        spaceTarget = {pressTarget[0] - shift.x, pressTarget[1] - shift.y, pressTarget[2] - shift.z};
        return true;
    }
    if (drag == DragMoveLayer && moveIn3D) {
        moveLayerIn3D({event.x, event.y}, (event.mods & platform::kModShift) != 0);
        return true;
    }
    return false;
}

// Returns false for drags that do not belong to the space view, so the caller can finish them.
bool ViewerPanel::spaceMouseUp(const ui::MouseEvent& event) {
    if (drag == DragOrbit || drag == DragSpacePan) {
        drag = DragNone;
        return true;
    }
    if (drag != DragMoveLayer) return false;
    if (app.depth > 0) app.endTransaction();
    // Taken and cleared before use, so a remembered layer cannot affect a later release.
    const core::ObjectId remembered = selectOnClick;
    selectOnClick = {};
    // Less than 4 pixels of travel on both axes counts as a click and narrows the selection to the
    // pressed layer; a real drag leaves it as it was.
    if (remembered.value != 0 && std::fabs(event.x - clickPoint.x) < kClickSlop &&
        std::fabs(event.y - clickPoint.y) < kClickSlop) {
        app.selectLayer(remembered, false, false);
    }
    moveIn3D = false;
    drag = DragNone;
    return true;
}

}  // namespace oxle::app
