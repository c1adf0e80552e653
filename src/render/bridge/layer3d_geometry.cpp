/*
 * Turns layers, vector outlines and primitive descriptions into keys, polylines and meshes,
 * keeping no state between calls. flatten walks the path's verbs, gathers one contour at a time
 * and hands it to finish, which closes it and moves it to the result. primitiveMesh halves the
 * sizes, picks a builder by shape, then adds the part and the bounds once the triangles are in.
 * The builders send their triangles through orientedTri, so they may list corners in either
 * winding as long as the normals point outward. cardKey hashes an altered copy of the layer.
 */
#include "render/bridge/layer3d_geometry.h"

#include "core/eval/scene_hash.h"
#include "ox3d/mesh_cache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <span>

namespace oxle::render {

namespace {

// Outline units per 3D unit.
constexpr double kOutlineScale = 0.01;
// Points this close to a contour's start close it.
constexpr double kClosingTolerance = 1e-7;
// Curves take one step per this many degrees of turning.
constexpr double kDegreesPerStep = 3;
// Caps the part of the count that comes from turning; turnSteps adds 2 to it, so a quadratic gets
// at most 48 steps and a cubic, with 2 more, at most 50.
constexpr int kMostTurnSteps = 46;
constexpr int kStraightCurveSteps = 3;
constexpr int kCornerCurveSteps = 8;
constexpr double kShortTangent = 1e-9;
constexpr double kPi = 3.14159265358979;
constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfTurn = 3.1415927f;
constexpr float kThird = 0.33333334f;
constexpr float kNoArea = 1e-9f;
constexpr int kFewestSegments = 3;
constexpr int kMostSegments = 256;
constexpr int kFewestTubeSteps = 8;

// primitive.shape is matched against these values, 0 to 6 in this order, so reordering them
// changes which mesh a given number builds.
enum Shape { kCube, kSphere, kCylinder, kCone, kTorus, kCapsule, kPyramid };

// The contour being flattened, in outline units until it is kept.
struct Contour {
    // Stored already scaled to 3D units, while start and last stay in the path's own coordinates
    // for the curve arithmetic and the exact closing test.
    std::vector<ox3d::vec2> points;
    canvas::Point start{};
    canvas::Point last{};
    bool drawn = false;  // a segment follows the start
};

ox3d::vec2 toUnits(canvas::Point p) {
    // For example (250, 100) becomes (2.5, -1).
    return {static_cast<float>(p.x * kOutlineScale), static_cast<float>(-p.y * kOutlineScale)};
}

// The number of steps of a curve turning from tangent t0 to tangent t1.
int turnSteps(canvas::Point t0, canvas::Point t1) {
    const double l0 = std::hypot(t0.x, t0.y);
    const double l1 = std::hypot(t1.x, t1.y);
    // A control point lying on its end point leaves a tangent without a direction, and the
    // division below would be by nearly zero, so a fixed count is used instead.
    if (l0 <= kShortTangent || l1 <= kShortTangent) return kCornerCurveSteps;
    // Rounding can push the ratio slightly past 1 or -1, where acos gives NaN; the clamp prevents
    // that.
    const double cosine = std::clamp((t0.x * t1.x + t0.y * t1.y) / (l0 * l1), -1.0, 1.0);
    const double degrees = std::acos(cosine) * 180 / kPi;
    const double steps = std::ceil(degrees / kDegreesPerStep);
    if (steps < 1) return kStraightCurveSteps;
    // A turn of 10 degrees gives ceil(3.33) = 4, so 6 steps; a half turn would need about 60 and
    // is capped to 46, so 48 steps. A curve whose tangents agree has already left with 3.
    return static_cast<int>(std::min(steps, double(kMostTurnSteps))) + 2;
}

canvas::Point minus(canvas::Point a, canvas::Point b) { return {a.x - b.x, a.y - b.y}; }

// A point of a rational quadratic of weight w (1 for a plain quadratic).
canvas::Point conicPoint(canvas::Point p0, canvas::Point p1, canvas::Point p2, double w, double t) {
    const double a = (1 - t) * (1 - t), b = 2 * t * (1 - t) * w, c = t * t;
    // With w = 1 the three weights sum to 1 and the division changes nothing; other weights need
    // it to keep the point on the curve.
    const double d = a + b + c;
    return {(a * p0.x + b * p1.x + c * p2.x) / d, (a * p0.y + b * p1.y + c * p2.y) / d};
}

canvas::Point cubicPoint(canvas::Point p0, canvas::Point p1, canvas::Point p2, canvas::Point p3, double t) {
    const double s = 1 - t;
    const double a = s * s * s, b = 3 * s * s * t, c = 3 * s * t * t, d = t * t * t;
    return {a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y};
}

void append(Contour& contour, canvas::Point p) {
    contour.points.push_back(toUnits(p));
    contour.last = p;
    contour.drawn = true;
}

// Closes the contour as the path iterator does (a line back to its start),
// keeps it when it has three points or more, and starts afresh.
void finish(Contour& contour, std::vector<std::vector<ox3d::vec2>>& out) {
    // The start added here is normally taken off again by the tolerance test below, so a kept
    // polyline is closed implicitly and does not repeat its first point. A triangle drawn as a
    // move and two lines goes from 3 points to 4 and back to 3. A lone move has drawn unset and
    // ends up dropped.
    if (contour.drawn && (contour.last.x != contour.start.x || contour.last.y != contour.start.y))
        contour.points.push_back(toUnits(contour.start));
    std::vector<ox3d::vec2>& points = contour.points;
    if (points.size() >= 2) {
        const ox3d::vec2 first = points.front(), last = points.back();
        if (std::abs(double(last.x) - first.x) <= kClosingTolerance &&
            std::abs(double(last.y) - first.y) <= kClosingTolerance)
            points.pop_back();
    }
    if (points.size() >= 3) out.push_back(std::move(points));
    // The points may have been moved away, so the whole state is reset. A second call straight
    // after, as when a move follows a close, then finds an empty contour and adds nothing.
    contour = {};
}

ox3d::vec3 normalized(const ox3d::vec3& v) { return ox3d::normalizeOr(v, {0, 0, 1}); }

// Maps the rim of a cap to a circle of radius 0.5 around the texture's middle; angle 0 lands on
// (1, 0.5).
ox3d::vec2 fanUv(float angle) { return {0.5f + 0.5f * std::cos(angle), 0.5f + 0.5f * std::sin(angle)}; }

// Takes half sizes, so the box spans -w to w, -h to h and -d to d. Faces share no corners, which
// keeps each face's normal flat and its texture whole.
void cube(ox3d::Mesh& mesh, float w, float h, float d) {
    struct Face {
        ox3d::vec3 normal;
        ox3d::vec3 c[4];
    };
    const Face faces[] = {
        {{0, 0, -1}, {{-w, -h, -d}, {w, -h, -d}, {w, h, -d}, {-w, h, -d}}},
        {{0, 0, 1}, {{w, -h, d}, {-w, -h, d}, {-w, h, d}, {w, h, d}}},
        {{-1, 0, 0}, {{-w, -h, d}, {-w, -h, -d}, {-w, h, -d}, {-w, h, d}}},
        {{1, 0, 0}, {{w, -h, -d}, {w, -h, d}, {w, h, d}, {w, h, -d}}},
        {{0, -1, 0}, {{-w, -h, d}, {w, -h, d}, {w, -h, -d}, {-w, -h, -d}}},
        {{0, 1, 0}, {{-w, h, -d}, {w, h, -d}, {w, h, d}, {-w, h, d}}},
    };
    for (const Face& f : faces) {
        const ox3d::vec3& n = f.normal;
        // The corners run around the face, so splitting along c[0] to c[2] covers it with two
        // triangles and no overlap. Corner 0 takes uv (0, 0) and corner 2 takes (1, 1).
        orientedTri(mesh, f.c[0], f.c[1], f.c[2], n, n, n, {0, 0}, {1, 0}, {1, 1});
        orientedTri(mesh, f.c[0], f.c[2], f.c[3], n, n, n, {0, 0}, {1, 1}, {0, 1});
    }
}

// A sphere of radius r whose halves are pulled apart by band along y (a
// capsule; 0 for a sphere).
void sphere(ox3d::Mesh& mesh, int n, float r, float band) {
    // Rounded down to an even number, at least 2, so that a row falls exactly on the equator where
    // a capsule is split: n = 10 gives 5, then 4 rings.
    const int rings = std::max(n / 2, 2) / 2 * 2;
    struct Row {
        float phi;
        float offset;
    };
    std::vector<Row> rows;
    for (int j = 0; j <= rings; ++j) {
        const float phi = float(j) * kHalfTurn / float(rings);
        // The equator row is stored twice, once for each half. Both copies have the same phi and
        // so the same sideways normals, and the quads between them form the capsule's straight
        // wall.
        if (band > 0 && j == rings / 2) {
            rows.push_back({phi, -band});
            rows.push_back({phi, band});
        } else {
            rows.push_back({phi, j < rings / 2 ? -band : band});
        }
    }
    const auto normal = [](const Row& row, float theta) {
        return ox3d::vec3{std::sin(row.phi) * std::cos(theta), -std::cos(row.phi), std::sin(row.phi) * std::sin(theta)};
    };
    const auto point = [&](const Row& row, float theta) {
        const ox3d::vec3 nv = normal(row, theta);
        return ox3d::vec3{r * nv.x, row.offset + r * nv.y, r * nv.z};
    };
    // Counts the extra capsule row too, so v still runs from 0 to 1: with n = 8 a sphere has 5
    // rows and v steps of 1/4, a capsule 6 rows and steps of 1/5.
    const float last = float(rows.size() - 1);
    for (size_t q = 0; q + 1 < rows.size(); ++q) {
        const Row &a = rows[q], &b = rows[q + 1];
        const float va = float(q) / last, vb = float(q + 1) / last;
        for (int i = 0; i < n; ++i) {
            const float t0 = float(i) * kTwoPi / float(n), t1 = float(i + 1) * kTwoPi / float(n);
            const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
            // In the first row phi is 0, so both points of row a coincide at the pole; orientedTri
            // drops this triangle and the second one alone fills the gap.
            orientedTri(mesh, point(a, t0), point(a, t1), point(b, t1), normal(a, t0), normal(a, t1), normal(b, t1),
                        {u0, va}, {u1, va}, {u1, vb});
            orientedTri(mesh, point(a, t0), point(b, t1), point(b, t0), normal(a, t0), normal(b, t1), normal(b, t0),
                        {u0, va}, {u1, vb}, {u0, vb});
        }
    }
}

void cylinderOrCone(ox3d::Mesh& mesh, int n, float r, float h, bool cone) {
    // The radius at y = -h, which is the upper end because y points down. It is 0 for a cone,
    // which tilts the side normals toward the tip, and r for a cylinder, which leaves them level.
    const float bottom = cone ? 0.0f : r;
    const auto side = [&](float theta) {
        return normalized({2 * h * std::cos(theta), -(r - bottom), 2 * h * std::sin(theta)});
    };
    const ox3d::vec3 up{0, 1, 0}, down{0, -1, 0};
    for (int i = 0; i < n; ++i) {
        const float t0 = float(i) * kTwoPi / float(n), t1 = float(i + 1) * kTwoPi / float(n);
        const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
        const ox3d::vec3 b0{r * std::cos(t0), h, r * std::sin(t0)}, b1{r * std::cos(t1), h, r * std::sin(t1)};
        const ox3d::vec3 n0 = side(t0), n1 = side(t1);
        if (cone) {
            // The tip has no single normal of its own, so each slice uses the average of its two
            // edge normals there, and the middle u.
            orientedTri(mesh, b0, b1, {0, -h, 0}, n0, n1, normalized(n0 + n1), {u0, 1}, {u1, 1}, {(u0 + u1) / 2, 0});
        } else {
            const ox3d::vec3 top0{b0.x, -h, b0.z}, top1{b1.x, -h, b1.z};
            orientedTri(mesh, top0, top1, b1, n0, n1, n1, {u0, 0}, {u1, 0}, {u1, 1});
            orientedTri(mesh, top0, b1, b0, n0, n1, n0, {u0, 0}, {u1, 1}, {u0, 1});
            orientedTri(mesh, {0, -h, 0}, top0, top1, down, down, down, {0.5f, 0.5f}, fanUv(t0), fanUv(t1));
        }
        // Both shapes have this cap at y = h; the one at -h is built only for a cylinder, since a
        // cone ends in a point there.
        orientedTri(mesh, {0, h, 0}, b0, b1, up, up, up, {0.5f, 0.5f}, fanUv(t0), fanUv(t1));
    }
}

void torus(ox3d::Mesh& mesh, int n, float ring, float tube) {
    // The tube gets half as many steps as the ring but at least 8, so a ring of 3 segments still
    // has a rounded tube.
    const int steps = std::max(n / 2, kFewestTubeSteps);
    const auto normal = [](float theta, float phi) {
        return ox3d::vec3{std::cos(theta) * std::cos(phi), std::sin(theta) * std::cos(phi), std::sin(phi)};
    };
    const auto point = [&](float theta, float phi) {
        // Distance from the z axis: the ring lies in the xy plane, and the tube's thickness
        // extends along z.
        const float across = ring + tube * std::cos(phi);
        return ox3d::vec3{across * std::cos(theta), across * std::sin(theta), tube * std::sin(phi)};
    };
    for (int i = 0; i < n; ++i) {
        const float t0 = float(i) * kTwoPi / float(n), t1 = float(i + 1) * kTwoPi / float(n);
        const float u0 = float(i) / float(n), u1 = float(i + 1) / float(n);
        for (int j = 0; j < steps; ++j) {
            const float p0 = float(j) * kTwoPi / float(steps), p1 = float(j + 1) * kTwoPi / float(steps);
            const float v0 = float(j) / float(steps), v1 = float(j + 1) / float(steps);
            orientedTri(mesh, point(t0, p0), point(t1, p0), point(t1, p1), normal(t0, p0), normal(t1, p0),
                        normal(t1, p1), {u0, v0}, {u1, v0}, {u1, v1});
            orientedTri(mesh, point(t0, p0), point(t1, p1), point(t0, p1), normal(t0, p0), normal(t1, p1),
                        normal(t0, p1), {u0, v0}, {u1, v1}, {u0, v1});
        }
    }
}

void pyramid(ox3d::Mesh& mesh, float w, float h, float d) {
    const ox3d::vec3 c[4] = {{-w, h, -d}, {w, h, -d}, {w, h, d}, {-w, h, d}};
    const ox3d::vec3 apex{0, -h, 0};
    for (int k = 1; k <= 4; ++k) {
        const ox3d::vec3 &p0 = c[k - 1], &p1 = c[k % 4];
        ox3d::vec3 f = normalized(ox3d::cross(p1 - p0, apex - p0));
        // The origin lies midway between apex and base, so the direction from it to the side's
        // centre points outward. A normal facing the other way is flipped here because orientedTri
        // trusts the normals it is given.
        if (ox3d::dot(f, (p0 + p1 + apex) * kThird) < 0) f = -f;
        orientedTri(mesh, p0, p1, apex, f, f, f, {0, 1}, {1, 1}, {0.5f, 0});
    }
    const ox3d::vec3 up{0, 1, 0};
    orientedTri(mesh, c[0], c[1], c[2], up, up, up, {0, 0}, {1, 0}, {1, 1});
    orientedTri(mesh, c[0], c[2], c[3], up, up, up, {0, 0}, {1, 1}, {0, 1});
}

}  // namespace

std::string cardKey(const core::SceneLayer& layer) {
    core::SceneLayer copy = layer;
    // Has to come before both the test for placed and the reset of threeD below: a 3D layer's
    // matte must neither enter the hash nor bring the matrix into the key.
    if (copy.threeD) copy.matte.reset();
    const bool placed =
        copy.matte != nullptr || std::any_of(copy.effects.begin(), copy.effects.end(),
                                             [](const core::SceneEffect& e) { return !e.inputs.empty(); });
    // These fields are set to the same fixed values for every layer, so a change to one of them
    // alone, such as opacity going from 1 to 0.5, leaves the key as it was. A new field that does
    // not affect the card's pixels belongs here as well.
    copy.matrix = {};
    copy.threeD = false;
    copy.world = {};
    copy.opacity = 1;
    copy.blendMode = 0;
    copy.material.reset();
    copy.extrudeDepth = 0;
    copy.bevelWidth = 0;
    copy.bevelDepth = 0;
    copy.bevelSegments = 8;
    copy.bevelProfile = 0;
    copy.deforms.clear();
    copy.ballScatter.reset();
    std::string key = std::to_string(core::layerHash(copy));
    key += '|';
    if (placed) {
        for (double v : copy.flatMatrix.m) {
            char number[32];
            // Six significant digits absorb tiny differences: 100.0001 and 100.0002 both print as
            // 100. The longest such number fits the buffer easily.
            std::snprintf(number, sizeof number, "%.6g|", v);
            key += number;
        }
    }
    return key;
}

std::vector<std::vector<ox3d::vec2>> flatten(const canvas::Path& path, std::uint64_t& hash) {
    std::vector<std::vector<ox3d::vec2>> out;
    Contour contour;
    const std::vector<canvas::Point>& pts = path.points();
    size_t at = 0;
    const auto curve = [&](int steps, const auto& pointAt) {
        // Starts at 1 because the curve's first point is already in the contour, and ends at t =
        // 1, which yields the end point exactly for the next segment to start from.
        for (int k = 1; k <= steps; ++k) append(contour, pointAt(double(k) / steps));
    };
    for (canvas::Verb verb : path.verbs()) {
        switch (verb) {
            case canvas::Verb::Move:
                finish(contour, out);
                contour.start = contour.last = pts[at];
                contour.points.push_back(toUnits(pts[at]));
                at += 1;
                break;
            case canvas::Verb::Line:
                append(contour, pts[at]);
                at += 1;
                break;
            case canvas::Verb::Quad: {
                // The conic form with weight 1, so conics of another path kit
                // flatten the same way.
                const canvas::Point p0 = contour.last, p1 = pts[at], p2 = pts[at + 1];
                constexpr double kWeight = 1;
                curve(turnSteps(minus(p1, p0), minus(p2, p1)),
                      [&](double t) { return conicPoint(p0, p1, p2, kWeight, t); });
                at += 2;
                break;
            }
            case canvas::Verb::Cubic: {
                // p0 has to be a copy, since append overwrites contour.last at every step while
                // the curve is still being evaluated from its start.
                const canvas::Point p0 = contour.last, p1 = pts[at], p2 = pts[at + 1], p3 = pts[at + 2];
                curve(turnSteps(minus(p1, p0), minus(p3, p2)) + 2,
                      [&](double t) { return cubicPoint(p0, p1, p2, p3, t); });
                at += 3;
                break;
            }
            case canvas::Verb::Close: finish(contour, out); break;
        }
    }
    finish(contour, out);
    // A path with no kept contour leaves hash at this starting value. The hash covers the scaled
    // points, so outlines that flatten to the same floats hash alike.
    hash = ox3d::kHashBasis;
    for (const auto& polyline : out)
        for (const ox3d::vec2& p : polyline) {
            const float xy[2] = {p.x, p.y};
            hash = ox3d::floatBytesHash(xy, hash);
        }
    return out;
}

void orientedTri(ox3d::Mesh& mesh, const ox3d::vec3& p0, const ox3d::vec3& p1, const ox3d::vec3& p2,
                 const ox3d::vec3& n0, const ox3d::vec3& n1, const ox3d::vec3& n2, const ox3d::vec2& uv0,
                 const ox3d::vec2& uv1, const ox3d::vec2& uv2) {
    const ox3d::vec3 f = ox3d::cross(p1 - p0, p2 - p0);
    // The length of the cross product is twice the triangle's area. Builders rely on this test to
    // remove the collapsed triangles at poles and for zero sizes.
    if (ox3d::length(f) < kNoArea) return;
    // Swapping two corners reverses the winding; their normals and texture coordinates must swap
    // with them to stay on the right points.
    if (ox3d::dot(f, n0 + n1 + n2) < 0) mesh.addTri(p0, p2, p1, n0, n2, n1, uv0, uv2, uv1);
    else mesh.addTri(p0, p1, p2, n0, n1, n2, uv0, uv1, uv2);
}

std::shared_ptr<const ox3d::Mesh> primitiveMesh(const core::ScenePrimitive& primitive) {
    auto mesh = std::make_shared<ox3d::Mesh>();
    const int n = std::clamp(primitive.segments, kFewestSegments, kMostSegments);
    const auto w = static_cast<float>(primitive.width / 2), h = static_cast<float>(primitive.height / 2),
               d = static_cast<float>(primitive.boxDepth / 2);
    const auto radius = static_cast<float>(primitive.radius), tube = static_cast<float>(primitive.tubeRadius);
    switch (primitive.shape) {
        case kCube: cube(*mesh, w, h, d); break;
        case kSphere: sphere(*mesh, n, radius, 0); break;
        // The half height includes the round end: height 300 and radius 100 give h = 150 and a
        // band of 50, so the capsule reaches from -150 to 150. When h does not exceed the radius
        // the result is a plain sphere.
        case kCapsule: sphere(*mesh, n, radius, h > radius ? h - radius : 0); break;
        case kCylinder: cylinderOrCone(*mesh, n, radius, h, false); break;
        case kCone: cylinderOrCone(*mesh, n, radius, h, true); break;
        case kTorus: torus(*mesh, n, radius, tube); break;
        case kPyramid: pyramid(*mesh, w, h, d); break;
        default: break;
    }
    // Must follow the builders, because the part covers the indices present at this moment.
    mesh->parts.push_back({0, static_cast<int32_t>(mesh->indices.size()), 0});
    if (!mesh->positions.empty()) {
        ox3d::AABB box;
        for (const ox3d::vec3& p : mesh->positions) {
            box.min = {std::min(box.min.x, p.x), std::min(box.min.y, p.y), std::min(box.min.z, p.z)};
            box.max = {std::max(box.max.x, p.x), std::max(box.max.y, p.y), std::max(box.max.z, p.z)};
        }
        mesh->bounds = box;
    }
    return mesh;
}

}  // namespace oxle::render
