// Parenting a layer while it keeps its place in the composition: its
// position, and where the parent change turns or scales, its rotations and
// scale are recomputed so that it looks the same at the given time.
#include "core/document/document.h"

#include "core/model/layer_kinds.h"
#include "core/eval/layer_transform.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

namespace oxle::core {

namespace {

// Entries of the correction this close to the identity's count as unchanged.
constexpr double kIdentityTolerance = 1e-9;
// Scales smaller than this cannot be decomposed.
constexpr double kScaleEpsilon = 1e-9;
// Below this cosine of the y rotation the x and z rotations are locked together.
constexpr double kGimbalEpsilon = 1e-6;

constexpr double kDegrees = 180.0 / std::numbers::pi;

double at(const Mat4& m, int r, int c) { return m.m[static_cast<std::size_t>(r * 4 + c)]; }

Mat4 transposed(const Mat4& a) {
    Mat4 t;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) t.m[static_cast<std::size_t>(r * 4 + c)] = at(a, c, r);
    }
    return t;
}

double numberAt(const Layer& layer, std::string_view match, Time t, double fallback) {
    const Property* p = layer.transformProperty(match);
    if (!p) return fallback;
    const Value v = p->valueAt(t);
    const double* d = std::get_if<double>(&v);
    return d ? *d : fallback;
}

Vec2 pointAt(const Layer& layer, std::string_view match, Time t) {
    const Property* p = layer.transformProperty(match);
    if (!p) return {};
    const Value v = p->valueAt(t);
    const Vec2* point = std::get_if<Vec2>(&v);
    return point ? *point : Vec2{};
}

// Rotations (x, y, z) of a rotation matrix built as
// Rx(-rotationX) * Ry(-rotationY) * Rz(rotation).
struct Rotations {
    double x = 0;
    double y = 0;
    double z = 0;
};

Rotations decompose(const Mat4& q) {
    Rotations r;
    const double y = -std::asin(std::clamp(at(q, 0, 2), -1.0, 1.0));
    r.y = y * kDegrees;
    if (std::fabs(std::cos(y)) > kGimbalEpsilon) {
        r.x = std::atan2(at(q, 1, 2), at(q, 2, 2)) * kDegrees;
        r.z = std::atan2(-at(q, 0, 1), at(q, 0, 0)) * kDegrees;
    } else {
        r.x = std::atan2(-at(q, 0, 2) * at(q, 1, 0), at(q, 1, 1)) * kDegrees;
        r.z = 0;
    }
    return r;
}

// Everything the new values are computed from; all reads use `before`.
struct Reparenting {
    const Layer& before;
    Mat4 oldWorld;
    Mat4 newWorld;
    Mat4 correction;
    bool turns = false;    // the correction changes more than position
    bool spatial = false;  // 3D, or a camera or light
    bool aimed = false;    // a camera or light
};

Vec3 mappedPoint(const Reparenting& r, std::string_view xy, std::string_view z, Time t) {
    const Vec2 p = pointAt(r.before, xy, t);
    const double depth = r.spatial ? numberAt(r.before, z, t, 0) : 0;
    return r.correction.map(Vec3{p.x, p.y, depth});
}

// The rotation stored: the computed angle moved by whole turns to within
// 180 degrees of the property's current value.
double unwrapped(const Reparenting& r, std::string_view match, Time t, double angle) {
    const double current = numberAt(r.before, match, t, 0);
    return current + std::remainder(angle - current, 360.0);
}

// The scale and rotations of the layer under its new parent, or nothing
// when they cannot be recovered.
struct Placement {
    std::optional<Vec2> scale;
    Rotations rotations;
};

std::optional<Placement> turnedPlacement(const Reparenting& r, Time t) {
    const Mat4 local = layerLocalMatrix(r.before, t);
    Placement out;
    if (r.aimed) {
        // A camera or light keeps its scale; its turn is what remains of the
        // old parent's turn and its own after aiming from the new place.
        Layer aimedCopy = r.before;
        for (Property& p : aimedCopy.transform) p.keys.clear();
        const Vec3 position = mappedPoint(r, "transform.position", "transform.positionZ", t);
        const Vec3 interest = mappedPoint(r, "transform.pointOfInterest", "transform.pointOfInterestZ", t);
        auto assign = [&aimedCopy](std::string_view match, Value v) {
            if (Property* p = aimedCopy.transformProperty(match)) p->value = std::move(v);
        };
        assign("transform.position", Vec2{position.x, position.y});
        assign("transform.positionZ", position.z);
        assign("transform.pointOfInterest", Vec2{interest.x, interest.y});
        assign("transform.pointOfInterestZ", interest.z);
        assign("transform.rotationX", 0.0);
        assign("transform.rotationY", 0.0);
        assign("transform.rotation", 0.0);
        const Mat4 aim = layerLocalMatrix(aimedCopy, t);
        const Mat4 q = transposed(aim) * transposed(pureRotation(r.newWorld)) * pureRotation(r.oldWorld) * local;
        out.rotations = decompose(q);
        return out;
    }

    const Mat4 c = r.correction * local;
    if (!r.spatial) {
        const double sx = std::hypot(at(c, 0, 0), at(c, 1, 0));
        if (!(sx > kScaleEpsilon)) return std::nullopt;
        const double sy = (at(c, 0, 0) * at(c, 1, 1) - at(c, 0, 1) * at(c, 1, 0)) / sx;
        out.scale = Vec2{sx * 100, sy * 100};
        out.rotations.z = std::atan2(at(c, 1, 0), at(c, 0, 0)) * kDegrees;
        return out;
    }

    auto columnLength = [&c](int col) { return std::hypot(at(c, 0, col), at(c, 1, col), at(c, 2, col)); };
    const double det = at(c, 0, 0) * (at(c, 1, 1) * at(c, 2, 2) - at(c, 1, 2) * at(c, 2, 1)) -
                       at(c, 0, 1) * (at(c, 1, 0) * at(c, 2, 2) - at(c, 1, 2) * at(c, 2, 0)) +
                       at(c, 0, 2) * (at(c, 1, 0) * at(c, 2, 1) - at(c, 1, 1) * at(c, 2, 0));
    const double sx = columnLength(0);
    const double sy = det < 0 ? -columnLength(1) : columnLength(1);
    const double sz = std::max(columnLength(2), kScaleEpsilon);
    if (!(std::fabs(sx) >= kScaleEpsilon) || !(std::fabs(sy) >= kScaleEpsilon)) return std::nullopt;
    Mat4 q;
    const double scales[3] = {sx, sy, sz};
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) q.m[static_cast<std::size_t>(row * 4 + col)] = at(c, row, col) / scales[col];
    }
    out.scale = Vec2{sx * 100, sy * 100};
    out.rotations = decompose(q);
    return out;
}

// The value a transform property takes at t under the new parent, or
// nothing when it stays as it is.
std::optional<Value> reparentedValue(const Reparenting& r, std::string_view match, Time t) {
    if (match == "transform.position") {
        const Vec3 p = mappedPoint(r, "transform.position", "transform.positionZ", t);
        return Value{Vec2{p.x, p.y}};
    }
    if (match == "transform.positionZ") {
        if (!r.spatial) return std::nullopt;
        return Value{mappedPoint(r, "transform.position", "transform.positionZ", t).z};
    }
    if (r.aimed && match == "transform.pointOfInterest") {
        const Vec3 p = mappedPoint(r, "transform.pointOfInterest", "transform.pointOfInterestZ", t);
        return Value{Vec2{p.x, p.y}};
    }
    if (r.aimed && match == "transform.pointOfInterestZ")
        return Value{mappedPoint(r, "transform.pointOfInterest", "transform.pointOfInterestZ", t).z};

    if (!r.turns) return std::nullopt;
    const bool rotation = match == "transform.rotation";
    const bool turnsInDepth = r.spatial && (match == "transform.rotationX" || match == "transform.rotationY");
    const bool scale = match == "transform.scale" && !r.aimed;
    if (!rotation && !turnsInDepth && !scale) return std::nullopt;

    const std::optional<Placement> placement = turnedPlacement(r, t);
    if (!placement) return std::nullopt;
    if (scale) return Value{*placement->scale};
    const double angle = match == "transform.rotationX"   ? placement->rotations.x
                         : match == "transform.rotationY" ? placement->rotations.y
                                                          : placement->rotations.z;
    return Value{unwrapped(r, match, t, angle)};
}

// Stores v in place of `target` when both hold the same kind of value.
void assignSameType(Value& target, std::optional<Value> v) {
    if (v && v->index() == target.index()) target = std::move(*v);
}

}  // namespace

bool Document::setLayerParent(ObjectId comp, ObjectId layer, ObjectId parent, Time t) {
    const Layer* current = project.layer(comp, layer);
    if (!current) return false;
    if (parent != ObjectId{}) {
        if (!project.layer(comp, parent)) return false;
        // A layer cannot hang below itself or one of its own descendants.
        if (isInParentChain(project, comp, layer, parent)) return false;
        if (current->physics || current->lineOf != ObjectId{}) return false;
    }

    AutoTransaction transaction(*this, parent == ObjectId{} ? "Unparent" : "Parent");
    const Layer before = *current;
    Reparenting r{before, {}, {}, {}};
    if (before.parent != ObjectId{}) r.oldWorld = layerWorld(project, comp, before.parent, t);
    if (parent != ObjectId{}) r.newWorld = layerWorld(project, comp, parent, t);
    r.correction = r.newWorld.inverted() * r.oldWorld;
    const Mat4 identity;
    for (int row = 0; row < 3; ++row) {
        for (int col = 0; col < 3; ++col) {
            if (std::fabs(at(r.correction, row, col) - at(identity, row, col)) > kIdentityTolerance) r.turns = true;
        }
    }
    r.aimed = isCameraOrLight(before.kind);
    r.spatial = before.threeD || r.aimed;

    return mutateLayer(comp, layer, [&r, parent, t](Layer& l) {
        l.parent = parent;
        for (Property& p : l.transform) {
            if (p.keys.empty()) {
                assignSameType(p.value, reparentedValue(r, p.match, t));
            } else {
                for (Keyframe& key : p.keys) assignSameType(key.v, reparentedValue(r, p.match, key.t));
            }
        }
        return true;
    });
}

int Document::setLayersParent(ObjectId comp, const std::vector<ObjectId>& layers, ObjectId parent, Time t) {
    AutoTransaction transaction(*this, "Parent");
    int count = 0;
    for (const ObjectId layer : layers) {
        if (layer == parent) continue;
        count += setLayerParent(comp, layer, parent, t) ? 1 : 0;
    }
    return count;
}

}  // namespace oxle::core
