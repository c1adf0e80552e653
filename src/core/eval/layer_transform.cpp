/*
 * Turns transform records into matrices, carries them up the parent chain into composition space,
 * and derives cameras, mapped paths, joint lines and letter placements from the result.
 * localMatrix builds one layer's own matrix; worldOf and parentWorld call each other to climb the
 * parents, with a depth count as the limit and a per-thread memo for shared parents. Property
 * values depend on the thread's expression scope, so layerWorld, layerFlatPlace and sceneCamera
 * open one themselves, while worldOf and the helpers that take only a composition use whatever
 * scope their caller has open. Matrices are stored by rows and act on column vectors, so in a
 * product the rightmost factor applies first.
 */
#include "core/eval/layer_transform.h"

#include "core/model/layer_kinds.h"
#include "core/eval/layer_size.h"
#include "core/eval/physics.h"
#include "core/model/physics_model.h"
#include "core/eval/property_eval.h"
#include "core/eval/read_ahead.h"
#include "core/eval/scope_memo.h"
#include "core/eval/scene_readers.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <variant>

namespace oxle::core {

namespace {

// Half of a 39.5978 degree horizontal view: a 50 mm lens on a 36 mm frame.
constexpr double kDefaultHalfView = 0.34555599327310527;
constexpr double kDirectionEpsilon = 1e-12;
constexpr double kRightAxisEpsilon = 1e-9;
constexpr double kBreakFrameEpsilon = 1e-6;
constexpr double kMinCharacterDepth = 1;
// 97 samples make 96 steps, which at 12 per turn is 8 whole turns, so the coil starts and ends on
// the line itself. It fills the stretch from 0.12 to 0.88 of the length.
constexpr int kCoilSamples = 97;
constexpr double kCoilSamplesPerTurn = 12;
constexpr double kCoilAmplitude = 10;
constexpr double kCoilLead = 0.12;
constexpr double kCoilSpan = 0.76;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scaled(Vec3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
double length(Vec3 a) { return std::sqrt(dot(a, a)); }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

// Sets only the last column and relies on a new Mat4 being the identity.
Mat4 translation(double x, double y, double z) {
    Mat4 r;
    r.m[3] = x;
    r.m[7] = y;
    r.m[11] = z;
    return r;
}

Mat4 scaling(double x, double y, double z) {
    Mat4 r;
    r.m[0] = x;
    r.m[5] = y;
    r.m[10] = z;
    return r;
}

// A positive angle carries +y towards -z: at 90 degrees (0, 1, 0) becomes (0, 0, -1). This is the
// opposite sense to the usual right-handed matrix, and so is turnY, which carries +x towards +z.
// Swapping in a library rotation would tilt layers the other way.
Mat4 turnX(double degrees) {
    const double c = std::cos(radians(degrees));
    const double s = std::sin(radians(degrees));
    Mat4 r;
    r.m = {1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, 0, 0, 0, 1};
    return r;
}

Mat4 turnY(double degrees) {
    const double c = std::cos(radians(degrees));
    const double s = std::sin(radians(degrees));
    Mat4 r;
    r.m = {c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1};
    return r;
}

Mat4 turnZ(double degrees) {
    const double c = std::cos(radians(degrees));
    const double s = std::sin(radians(degrees));
    Mat4 r;
    r.m = {c, -s, 0, 0, s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    return r;
}

Vec3 column(const Mat4& m, std::size_t c) { return {m.m[c], m.m[4 + c], m.m[8 + c]}; }

void setColumn(Mat4& m, std::size_t c, Vec3 v) {
    m.m[c] = v.x;
    m.m[4 + c] = v.y;
    m.m[8 + c] = v.z;
}

// The matrix with columns right, up and forward looking from `from` along
// `forward` (not normalised), with `from` as its translation.
Mat4 aimed(Vec3 from, Vec3 forward) {
    const double len = length(forward);
    // With no direction, as when a camera sits on its point of interest, the view falls back to
    // +z.
    const Vec3 f = len > kDirectionEpsilon ? scaled(forward, 1 / len) : Vec3{0, 0, 1};
    const Vec3 side = cross(Vec3{0, 1, 0}, f);
    const double sideLen = length(side);
    // Looking straight along y leaves no sideways axis, so x is used: forward (0, 1, 0) gives
    // right (1, 0, 0) and up (0, 0, -1).
    const Vec3 r = sideLen < kRightAxisEpsilon ? Vec3{1, 0, 0} : scaled(side, 1 / sideLen);
    const Vec3 u = cross(f, r);
    Mat4 m;
    setColumn(m, 0, r);
    setColumn(m, 1, u);
    setColumn(m, 2, f);
    setColumn(m, 3, from);
    return m;
}

// A point property of the transform list, or the fallback when it is
// missing or holds no point.
Vec2 pointAt(const Layer& layer, std::string_view name, Time t, Vec2 fallback) {
    const Property* p = layer.transformProperty(name);
    if (!p) return fallback;
    const Value v = scopedValue(*p, t);
    if (const auto* point = std::get_if<Vec2>(&v)) return *point;
    return fallback;
}

Mat4 localMatrix(const Layer& layer, Time t, bool flat) {
    const double rotation = get<double>(layer, "transform.rotation", t, 0.0);
    const Vec2 position = pointAt(layer, "transform.position", t, Vec2{});
    // A lambda, so a layer placed flat never evaluates its x and y rotations.
    auto turnXY = [&layer, t] {
        return turnX(get<double>(layer, "transform.rotationX", t, 0.0)) *
               turnY(get<double>(layer, "transform.rotationY", t, 0.0));
    };

    // Cameras and lights leave here: anchor, scale, simulation and the flat switch do not affect
    // them, and their own rotations are applied on top of the aim.
    if (isCameraOrLight(layer.kind)) {
        const Vec3 from{position.x, position.y, get<double>(layer, "transform.positionZ", t, 0.0)};
        const Vec2 poi = pointAt(layer, "transform.pointOfInterest", t, Vec2{});
        const Vec3 to{poi.x, poi.y, get<double>(layer, "transform.pointOfInterestZ", t, 0.0)};
        return aimed(from, sub(to, from)) * turnXY() * turnZ(rotation);
    }

    const Vec2 anchor = pointAt(layer, "transform.anchorPoint", t, Vec2{});
    const Vec2 scale = pointAt(layer, "transform.scale", t, Vec2{100, 100});
    Vec2 p = position;
    double r = rotation;
    // A simulated pose replaces position and z rotation only; depth, scale and the other two
    // rotations still come from the properties.
    if (layer.physics) {
        if (const auto pose = physics::pose(layer.id, t)) {
            p = Vec2{pose->x, pose->y};
            r = pose->rotation;
        }
    }
    const bool depth = layer.threeD && !flat;
    const double z = depth ? get<double>(layer, "transform.positionZ", t, 0.0) : 0;
    // Depth scales by the geometric mean of the two scales: 200 and 50 give sqrt(10000) / 100 = 1.
    // The absolute value keeps a mirrored layer from producing a NaN.
    const double zScale = depth ? std::sqrt(std::fabs(scale.x * scale.y)) / 100 : 1;
    Mat4 m = translation(p.x, p.y, z);
    if (depth) m = m * turnXY();
    // Read from the right: the anchor moves to the origin, then come scale, z turn, the y and x
    // turns of a 3D layer, and last the position. Any other order would turn or scale about a
    // different point.
    return m * turnZ(r) * scaling(scale.x / 100, scale.y / 100, zScale) * translation(-anchor.x, -anchor.y, 0);
}

const Layer* findLayer(const CompData& comp, ObjectId id) { return comp.layer(id); }

// Parents' placements already worked out on this thread, so that the
// children of one layer work its placement (its expressions included) out
// once a frame, not once each. Keyed by the layer's address, the time, the
// depth (a chain cut short by kMaxParentDepth depends on it) and the flat
// switch.
struct PlaceAsked {
    const Layer* layer = nullptr;
    std::int64_t ticks = 0;
    int depth = 0;
    bool flat = false;
    bool operator==(const PlaceAsked&) const = default;
};
thread_local ScopeMemo<PlaceAsked, Mat4> tParentPlaces;

Mat4 parentWorld(const CompData& comp, const Layer& parent, Time t, int depth, bool flat) {
    return tParentPlaces(PlaceAsked{&parent, t.ticks, depth, flat},
                         [&] { return worldOf(comp, parent, t, depth, flat); });
}

// The layer's anchor point carried into composition space.
Vec2 anchorInComp(const CompData& comp, const Layer& layer, Time t) {
    const Vec2 anchor = pointAt(layer, "transform.anchorPoint", t, Vec2{});
    const Vec3 p = worldOf(comp, layer, t, 0, false).map(Vec3{anchor.x, anchor.y, 0});
    return {p.x, p.y};
}

// The returned pointer refers to the caller's storage, so that must outlive its use and needs to
// be a separate Value for each parameter held at once. A null name and an absent parameter both
// give null.
const Value* paramValue(const EffectInstance& effect, const char* name, Time t, Value& storage) {
    if (!name) return nullptr;
    const Property* p = effect.param(name);
    if (!p) return nullptr;
    storage = scopedValue(*p, t);
    return &storage;
}

SceneCamera defaultCamera(const CompData& comp) {
    SceneCamera camera;
    camera.center = Vec2{comp.width / 2.0, comp.height / 2.0};
    camera.zoom = defaultCameraZoom(comp);
    // Stands one zoom length in front of the z = 0 plane, where layers without depth appear at
    // their own size.
    camera.world = translation(camera.center.x, camera.center.y, -camera.zoom);
    camera.view = camera.world.inverted();
    camera.position = column(camera.world, 3);
    return camera;
}

}  // namespace

Mat4 layerLocalMatrix(const Layer& layer, Time t) { return localMatrix(layer, t, false); }

Mat4 worldOf(const CompData& comp, const Layer& layer, Time t, int depth, bool flat) {
    const Mat4 local = localMatrix(layer, t, flat);
    // The limit also ends a parent loop. At the cut, and for a parent id that is not in the
    // composition, the layer counts as having no parent.
    if (depth > kMaxParentDepth || layer.parent == ObjectId{}) return local;
    const Layer* parent = findLayer(comp, layer.parent);
    if (!parent) return local;
    const Mat4 w = parentWorld(comp, *parent, t, depth + 1, flat);
    if (!isCameraOrLight(layer.kind)) return w * local;
    // Cameras and lights follow the parent's position and turn, not its scale.
    Mat4 world = pureRotation(w) * local;
    // The position goes through the full parent matrix, scale included; only the axes are kept
    // free of scale. Under a parent at 200 percent, a camera at local x = 10 lands 20 from the
    // parent's origin with axes of length 1.
    setColumn(world, 3, w.map(column(local, 3)));
    return world;
}

Mat4 layerWorld(const Project& project, ObjectId compId, ObjectId layerId, Time t) {
    // Both scopes must be open before the first property is read and stay open until the result is
    // built. An unknown composition or layer gives a default matrix.
    const ExpressionScope expressions(project);
    const physics::Scope simulation(project, compId);
    const CompData* comp = project.comp(compId);
    if (!comp) return Mat4{};
    const Layer* layer = findLayer(*comp, layerId);
    if (!layer) return Mat4{};
    return worldOf(*comp, *layer, t, 0, false);
}

Mat3 layerFlatPlace(const Project& project, ObjectId compId, ObjectId layerId, Time t) {
    const ExpressionScope expressions(project);
    const physics::Scope simulation(project, compId);
    const CompData* comp = project.comp(compId);
    if (!comp) return Mat3{};
    const Layer* layer = findLayer(*comp, layerId);
    if (!layer) return Mat3{};
    // Passing true drops depth and the x and y turns at every level of the chain, which differs
    // from taking flatPart of a full 3D placement, where those turns still foreshorten the layer.
    return flatPart(worldOf(*comp, *layer, t, 0, true));
}

Mat3 flatPart(const Mat4& w) { return Mat3{{w.m[0], w.m[1], w.m[3], w.m[4], w.m[5], w.m[7], 0, 0, 1}}; }

std::optional<Path> compPath(const CompData& comp, const Layer& pathLayer, Time t) {
    // Only the Shape kind is accepted, so a 3D polyline gives nothing. A "shape.path" that holds
    // another type still gives a path, but an empty one.
    if (pathLayer.kind != LayerKind::Shape || !pathLayer.contentsProperty("shape.path")) return std::nullopt;
    Path path = layerPath(pathLayer, t);
    const Mat3 m = flatPart(worldOf(comp, pathLayer, t, 0, false));
    for (PathVertex& v : path.v) {
        const Vec2 at = m.map({v.x, v.y});
        // Handles are offsets, so their end points are mapped and the mapped vertex is subtracted;
        // mapping the offset directly would add the translation to it.
        const Vec2 in = m.map({v.x + v.inX, v.y + v.inY});
        const Vec2 out = m.map({v.x + v.outX, v.y + v.outY});
        v.x = at.x;
        v.y = at.y;
        v.inX = in.x - at.x;
        v.inY = in.y - at.y;
        v.outX = out.x - at.x;
        v.outY = out.y - at.y;
    }
    return path;
}

bool isInParentChain(const Project& project, ObjectId comp, ObjectId ancestor, ObjectId layer) {
    if (!project.comp(comp) || layer == ObjectId{}) return false;
    // A layer counts as its own ancestor, and this is answered before the layer is looked up.
    if (layer == ancestor) return true;
    ObjectId current = layer;
    // The step limit makes the walk end even when the parents form a loop.
    for (int step = 0; step < kMaxParentDepth; ++step) {
        const Layer* l = project.layer(comp, current);
        if (!l || l->parent == ObjectId{}) return false;
        if (l->parent == ancestor) return true;
        current = l->parent;
    }
    return false;
}

// Orthonormalises the columns in order: the first keeps its direction, and each later one loses
// its part along those before it, which removes scale and shear. A mirrored axis stays mirrored. A
// column of no length becomes (0, 0, 1), so nothing is divided by zero.
Mat4 pureRotation(const Mat4& m) {
    auto unit = [](Vec3 v) {
        const double len = length(v);
        return len <= kDirectionEpsilon ? Vec3{0, 0, 1} : scaled(v, 1 / len);
    };
    const Vec3 a = column(m, 0);
    const Vec3 b = column(m, 1);
    const Vec3 c = column(m, 2);
    const Vec3 c0 = unit(a);
    const Vec3 c1 = unit(sub(b, scaled(c0, dot(b, c0))));
    const Vec3 c2 = unit(sub(sub(c, scaled(c0, dot(c, c0))), scaled(c1, dot(c, c1))));
    Mat4 r;
    setColumn(r, 0, c0);
    setColumn(r, 1, c1);
    setColumn(r, 2, c2);
    return r;
}

// The distance at which the composition's width fills the view. For a width of 1920 it is 960 /
// 0.36, about 2667.
double defaultCameraZoom(const CompData& comp) { return (comp.width * 0.5) / std::tan(kDefaultHalfView); }

SceneCamera sceneCamera(const Project& project, const CompData& comp, Time t) {
    const ExpressionScope expressions(project);
    SceneCamera camera = defaultCamera(comp);
    const Time o = tShutterOffset;
    const Time frameTime = t - o;
    const Layer* found = nullptr;
    // The first visible camera in list order wins, with its in time included and its out time
    // excluded. The test uses the frame's time without the shutter offset, so all samples of one
    // frame pick the same camera.
    for (std::size_t i = 0; i < comp.layers.size(); ++i) {
        if (i + kHeadsAhead < comp.layers.size()) readHeadAhead(comp.layers[i + kHeadsAhead]);
        const Layer& l = comp.layers[i];
        if (l.kind == LayerKind::Camera && l.visible && l.in <= frameTime && frameTime < l.out) {
            found = &l;
            break;
        }
    }
    if (!found) return camera;

    const Layer& layer = *found;
    Time te = t;
    // A shutter sample may fall outside the layer's span, so it is held to the last tick inside:
    // with out at tick 100, a sample at 102 reads the camera at 99.
    if (o != Time{}) te = std::clamp(t, layer.in, std::max(layer.in, layer.out - Time{1}));
    camera.id = layer.id;
    camera.world = worldOf(comp, layer, te, 0, false);
    camera.zoom = std::max(contentNumber(layer, "camera.zoom", te, camera.zoom), 1.0);
    const auto enable = contentValue(layer, "camera.dof.enable", te);
    camera.depthOfField = enable && std::holds_alternative<bool>(*enable) && std::get<bool>(*enable);
    const std::int64_t range = contentMenu(layer, "camera.dof.range", te).value_or(0);
    // Clamped while still 64 bits wide, so a huge stored index cannot wrap when narrowed.
    camera.dofRange = static_cast<std::int32_t>(std::clamp<std::int64_t>(range, 0, 2));
    const auto type = contentMenu(layer, "camera.dof.type", te);
    camera.bokeh = !type || *type == 1;
    // Falls back to the zoom just read, so this has to come after the zoom is set.
    camera.focusDistance = std::max(contentNumber(layer, "camera.dof.focus", te, camera.zoom), 1.0);
    camera.blurAmount = std::max(contentNumber(layer, "camera.dof.amount", te, 20), 0.0);
    camera.view = camera.world.inverted();
    camera.position = column(camera.world, 3);
    return camera;
}

// Projects the layer's z = 0 plane through the default camera, whatever camera the composition
// has; the third matrix column is not needed as z is 0. A point 500 right of the centre at a depth
// equal to the zoom gets a divisor of 2 and lands 250 right of the centre.
Mat3 projectLayer(const CompData& comp, const Mat4& m) {
    const double z = defaultCameraZoom(comp);
    const double cx = comp.width / 2.0;
    const double cy = comp.height / 2.0;
    const auto& e = m.m;
    Mat3 r;
    r.m = {e[0] + cx * e[8] / z,
           e[1] + cx * e[9] / z,
           e[3] + cx * e[11] / z,
           e[4] + cy * e[8] / z,
           e[5] + cy * e[9] / z,
           e[7] + cy * e[11] / z,
           e[8] / z,
           e[9] / z,
           (z + e[11]) / z};
    return r;
}

SceneCamera orbitCamera(const CompData& comp, Vec3 target, double yaw, double pitch, double distance) {
    SceneCamera camera = defaultCamera(comp);
    const double d = std::max(1.0, distance);  // also 1 for a distance that is not a number
    const double a = radians(yaw);
    const double b = radians(pitch);
    // Yaw and pitch of 0 put the camera at -z of the target, looking along +z; a positive pitch
    // moves it towards -y, which is up on screen.
    const Vec3 offset{std::sin(a) * std::cos(b), -std::sin(b), -std::cos(a) * std::cos(b)};
    const Vec3 position{target.x + d * offset.x, target.y + d * offset.y, target.z + d * offset.z};
    camera.world = aimed(position, sub(target, position));
    camera.view = camera.world.inverted();
    camera.position = position;
    return camera;
}

Affine2 layerMatrix(Vec2 anchor, Vec2 position, Vec2 scale, double rotation) {
    const double c = std::cos(radians(rotation));
    const double s = std::sin(radians(rotation));
    Affine2 m;
    m.a = c * scale.x / 100;
    m.b = s * scale.x / 100;
    m.c = -s * scale.y / 100;
    m.d = c * scale.y / 100;
    // Chosen so that the anchor lands on the position: anchor 50, position 100 and a scale of 200
    // without rotation give 100 - 2 * 50 = 0, and 2 * 50 + 0 = 100.
    m.tx = position.x - (m.a * anchor.x + m.c * anchor.y);
    m.ty = position.y - (m.b * anchor.x + m.d * anchor.y);
    return m;
}

std::optional<std::pair<Vec2, Vec2>> jointEnds(const CompData& comp, const Layer& layer, const EffectInstance& effect,
                                               Time t) {
    const physics::JointNames* names = physics::jointNames(effect.effect);
    if (!names || !effect.enabled) return std::nullopt;

    Value breakOn;
    Value breakFrame;
    const Value* on = paramValue(effect, names->breakOn, t, breakOn);
    const Value* frame = paramValue(effect, names->breakFrame, t, breakFrame);
    if (on && std::holds_alternative<bool>(*on) && std::get<bool>(*on) && frame) {
        const auto n = numberOf(*frame);
        // The joint is gone from the break frame onwards. The small tolerance lets a time that
        // computes to 59.9999999 count as frame 60, and a bool is refused as a frame number.
        if (n && !std::holds_alternative<bool>(*frame) &&
            framesPerSecond(comp.frameRate) * toSeconds(t) >= *n - kBreakFrameEpsilon) {
            return std::nullopt;
        }
    }

    // The layer's anchor is the starting point unless the effect holds a point, which is in layer
    // space and has to be mapped.
    Vec2 start = anchorInComp(comp, layer, t);
    Value pointStorage;
    if (const Value* point = paramValue(effect, names->point, t, pointStorage)) {
        if (const auto* p = std::get_if<Vec2>(point)) {
            const Vec3 q = worldOf(comp, layer, t, 0, false).map(Vec3{p->x, p->y, 0});
            start = Vec2{q.x, q.y};
        }
    }

    Value toStorage;
    const Value* to = paramValue(effect, names->to, t, toStorage);
    if (const auto* id = to ? std::get_if<std::int64_t>(to) : nullptr; id && *id != 0) {
        const Layer* other = findLayer(comp, ObjectId{static_cast<std::uint64_t>(*id)});
        // An id that names no layer ends the joint here instead of falling through to the target
        // point. That point is used only when the id is 0, absent or not an integer, and is taken
        // as composition coordinates without mapping.
        if (!other) return std::nullopt;
        return std::pair{start, anchorInComp(comp, *other, t)};
    }
    Value targetStorage;
    if (const Value* target = paramValue(effect, names->target, t, targetStorage)) {
        if (const auto* p = std::get_if<Vec2>(target)) return std::pair{start, *p};
    }
    return std::nullopt;
}

Path jointLinePath(Vec2 a, Vec2 b, bool spring) {
    Path path;
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    const double len = std::hypot(dx, dy);
    auto add = [&path](double x, double y) { path.v.push_back(PathVertex{x, y, 0, 0, 0, 0, 0}); };
    add(a.x, a.y);
    // Below a length of 1 the spring is drawn as a plain line, which also avoids dividing by zero
    // for the normal.
    if (spring && len >= 1) {
        const double nx = -dy / len;
        const double ny = dx / len;
        for (int i = 0; i < kCoilSamples; ++i) {
            const double along = kCoilLead + kCoilSpan * i / (kCoilSamples - 1);
            const double wave = kCoilAmplitude * std::sin(2 * std::numbers::pi * i / kCoilSamplesPerTurn);
            add(a.x + dx * along + nx * wave, a.y + dy * along + ny * wave);
        }
    }
    add(b.x, b.y);
    return path;
}

// layer.text must not be null. Of the character state only the offsets and the x and y turns are
// applied here.
std::optional<Mat3> letterToComp(const SceneLayer& layer, Vec2 glyphPosition, const oxta::CharState& state) {
    const SceneCamera* camera = layer.text->camera.get();
    if (!camera) return std::nullopt;
    const Vec3 p{glyphPosition.x + state.x, glyphPosition.y + state.y, state.z};
    const Vec3 origin = layer.world.map(p);
    const auto& v = camera->view.m;
    // The third row of the view matrix gives the distance in front of the camera. A letter whose
    // origin is at 1 or less gets no matrix, which keeps the perspective division away from zero
    // and negative depths at that point.
    const double depth = v[8] * origin.x + v[9] * origin.y + v[10] * origin.z + v[11];
    if (depth <= kMinCharacterDepth) return std::nullopt;
    const Mat4 character = layer.world * translation(p.x, p.y, p.z) * turnX(state.rotX) * turnY(state.rotY);
    return camera->project(character);
}

}  // namespace oxle::core
