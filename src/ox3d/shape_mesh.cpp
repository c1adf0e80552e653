/*
 * Turns shape parameters into a closed 2D outline and extrudes that outline into a mesh.
 * buildShapeMesh asks the cache under a hash of both parameter sets and supplies extrudeShape as
 * the builder, which gets its polygon from shapeOutline. There the type decides between a computed
 * polygon and the filled areas of an SVG file, which are flattened, united and fitted to the box;
 * both ways end in the same optional corner rounding. Failure travels as an empty path list, from
 * the file reader up to the extrusion.
 */
#include "ox3d/shape_mesh.h"

#include "ox3d/outline_mesh.h"

#include "core/file/svg_reader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>

namespace ox3d {

namespace svg = oxle::core::svg;

namespace {

constexpr double kMeshPi = std::numbers::pi;

// v limited to lo .. hi; a value that is not a number becomes lo.
double limit(double v, double lo, double hi) { return std::fmin(std::fmax(v, lo), hi); }

// hw and hh are half sizes. A radius of 0.5 gives round(502.65) = 503 points, 0.1 would give 101
// and is raised to 256, and 1 would give 1005 and is cut to 720.
PathD ellipse(double hw, double hh) {
    // About 1005 points per unit of the larger radius, 256 to 720 in all.
    constexpr double kPointsPerUnit = 1005.3096491487328;
    constexpr double kMinPoints = 256, kMaxPoints = 720;
    const auto k = static_cast<size_t>(limit(std::round(std::max(hw, hh) * kPointsPerUnit), kMinPoints, kMaxPoints));
    PathD path(k);
    for (size_t j = 0; j < k; ++j) {
        const double a = 2 * kMeshPi * static_cast<double>(j) / static_cast<double>(k);
        path[j] = {hw * std::cos(a), hh * std::sin(a)};
    }
    return path;
}

// Starts at the top and alternates outer and inner vertices, so 5 points give 10 vertices 36
// degrees apart. The inner ones sit at the fraction inner of the half sizes; at 1 all of them lie
// on the ellipse.
PathD star(const ShapeParams& s, double hw, double hh) {
    const auto p = static_cast<int>(limit(s.starPoints, 3, 32));
    const double inner = limit(s.starInner, 0.05, 1);
    PathD path;
    for (int j = 0; j < 2 * p; ++j) {
        const double a = kMeshPi / 2 + j * kMeshPi / p;
        const double f = j % 2 == 0 ? 1 : inner;
        path.push_back({hw * f * std::cos(a), hh * f * std::sin(a)});
    }
    return path;
}

PathD regularPolygon(const ShapeParams& s, double hw, double hh) {
    const auto n = static_cast<int>(limit(s.sides, 3, 64));
    PathD path;
    for (int j = 0; j < n; ++j) {
        const double a = kMeshPi / 2 + 2 * kMeshPi * j / n;
        path.push_back({hw * std::cos(a), hh * std::sin(a)});
    }
    return path;
}

// The polygon of a parametric shape before its union and rounding.
PathD parametricPath(const ShapeParams& s, double w, double h) {
    const double hw = w / 2, hh = h / 2;
    switch (s.type) {
        case kShapeTriangle: {
            const double a = limit(s.triApex, -1, 1);
            return {{-hw, -hh}, {hw, -hh}, {a * hw, hh}};
        }
        case kShapeRectangle: return {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
        case kShapeArrow: {
            // The notch lifts the middle of the base by q of the full height: 0 leaves a plain
            // triangle, and 0.9 puts the notch 0.4 h above the centre, still below the tip.
            const double q = limit(s.arrowNotch, 0, 0.9);
            return {{0, hh}, {-hw, -hh}, {0, q * h - hh}, {hw, -hh}};
        }
        case kShapeStar: return star(s, hw, hh);
        case kShapePolygon: return regularPolygon(s, hw, hh);
        default: return ellipse(hw, hh);
    }
}

// One subpath of cubic segments as a polyline: each segment gets more
// points the more its direction turns, at most 50.
PathD flatten(const svg::SubPath& sub) {
    constexpr double kMinLeg = 1e-9;
    constexpr double kStepsPerRadian = 19.09859317102746;  // 60 / pi
    constexpr int kMinSteps = 1, kMaxSteps = 46, kStraightSteps = 6, kExtraSteps = 4;
    const auto& pts = sub.points;
    PathD out;
    if (pts.size() < 2) return out;
    out.push_back({pts[0].x, pts[0].y});
    // Consecutive segments share an end point, hence the stride of 3 over 4 points; leftover
    // points that make no whole segment are ignored.
    for (size_t i = 0; i + 3 < pts.size(); i += 3) {
        const oxle::core::Vec2& p0 = pts[i];
        const oxle::core::Vec2& q1 = pts[i + 1];
        const oxle::core::Vec2& q2 = pts[i + 2];
        const oxle::core::Vec2& p1 = pts[i + 3];
        const double ax = q1.x - p0.x, ay = q1.y - p0.y;
        const double bx = p1.x - q2.x, by = p1.y - q2.y;
        const double la = std::hypot(ax, ay), lb = std::hypot(bx, by);
        int s = kStraightSteps;
        // The turn is the angle between the first and last control legs. One radian gives
        // ceil(19.1) = 20 steps plus 4, so 24 points; a half-turn is capped at 46 + 4 = 50. A leg
        // of almost no length has no direction to measure, so such a segment keeps the fixed 6 +
        // 4.
        if (la >= kMinLeg && lb >= kMinLeg) {
            const double c = limit((ax * bx + ay * by) / (la * lb), -1, 1);
            s = static_cast<int>(limit(std::ceil(std::acos(c) * kStepsPerRadian), kMinSteps, kMaxSteps));
        }
        const int n = s + kExtraSteps;
        for (int k = 1; k <= n; ++k) {
            const double t = static_cast<double>(k) / n, u = 1 - t;
            const double w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
            out.push_back(
                {w0 * p0.x + w1 * q1.x + w2 * q2.x + w3 * p1.x, w0 * p0.y + w1 * q1.y + w2 * q2.y + w3 * p1.y});
        }
    }
    return out;
}

PathsD svgFileOutline(const std::string& path, double w, double h) {
    if (path.empty()) return {};
    const std::optional<svg::Drawing> drawing = svg::readSvgFile(path);
    if (!drawing) return {};
    return svgOutline(*drawing, w, h);
}

// Offsets out and back in (rounding convex corners), then in and back out
// (rounding concave ones), with radius r.
PathsD roundCorners(const PathsD& outline, double r) {
    PathsD paths = inflatePaths(outline, -r);
    paths = inflatePaths(paths, r);
    paths = inflatePaths(paths, r);
    paths = inflatePaths(paths, -r);
    return unionPaths(paths);
}

size_t pointCount(const PathsD& paths) {
    size_t n = 0;
    for (const PathD& p : paths) n += p.size();
    return n;
}

MeshPtr extrudeShape(const ShapeParams& shape, const TextParams& text) {
    constexpr double kMinSize = 1e-4;
    const PathsD outline = shapeOutline(shape);
    if (!outline.empty() && std::getenv("OX3D_DEBUG"))
        std::fprintf(stderr, "[shape] type %d outline vertices %zu (paths %zu)\n", shape.type, pointCount(outline),
                     outline.size());
    AABB uvBox;
    widenBox(uvBox, outline);
    const double size = std::fmax(std::fmax(shape.width, shape.height), kMinSize);
    return extrudeOutline(outline, text, uvBox, size);
}

}  // namespace

PathsD svgOutline(const svg::Drawing& drawing, double width, double height) {
    constexpr double kMinExtent = 1e-9;
    PathsD running;
    bool first = true;
    for (const svg::Shape& shape : drawing.shapes) {
        if (!shape.visible || shape.fill.kind == svg::PaintKind::None) continue;
        PathsD paths;
        for (const svg::SubPath& sub : shape.paths) {
            PathD path = flatten(sub);
            if (path.size() >= 3) paths.push_back(std::move(path));
        }
        const FillRule rule = shape.fillRule == svg::FillRule::EvenOdd ? FillRule::EvenOdd : FillRule::NonZero;
        // Each shape is resolved under its own fill rule first; once its paths are pooled with
        // those of other shapes the rules could no longer be told apart.
        PathsD united = unionPaths(paths, rule);
        running = first ? std::move(united) : unionPaths(running, united);
        first = false;
    }
    double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
    for (const PathD& path : running)
        for (const PointD& p : path) {
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
    // Without a single point the bounds keep their infinite start values, so the minimum exceeds
    // the maximum and the result is empty.
    if (!(minX <= maxX)) return {};
    const double cx = (minX + maxX) / 2, cy = (minY + maxY) / 2;
    const double bw = maxX - minX, bh = maxY - minY;
    // The smaller ratio keeps the proportions: a 200 x 100 drawing in a 1 x 1 box gets min(1 /
    // 100, 1 / 200) = 0.005 and comes out 1 x 0.5. The floor on the extents avoids a division by
    // zero for a flat drawing.
    const double scale = std::min(height / std::max(bh, kMinExtent), width / std::max(bw, kMinExtent));
    for (PathD& path : running)
        for (PointD& p : path) p = {(p.x - cx) * scale, (cy - p.y) * scale};
    return unionPaths(running);
}

PathsD shapeOutline(const ShapeParams& shape) {
    constexpr double kMinExtent = 0.001;
    constexpr double kRoundShare = 0.49;
    constexpr double kMinRadius = 1e-6;
    const double w = std::fmax(shape.width, kMinExtent);
    const double h = std::fmax(shape.height, kMinExtent);
    PathsD outline =
        shape.type == kShapeSvg ? svgFileOutline(shape.svgPath, w, h) : unionPaths(PathsD{parametricPath(shape, w, h)});
    // The radius stops at 49 % of the shorter side, so that an inward offset of a rectangle still
    // leaves a strip: a 2 x 1 box allows at most 0.49. A negative roundness, or one that is not a
    // number, counts as 0.
    const double r = std::fmin(std::min(w, h) * kRoundShare, std::fmax(shape.roundness, 0.0));
    if (r > kMinRadius && !outline.empty()) outline = roundCorners(outline, r);
    return outline;
}

MeshPtr buildShapeMesh(const ShapeParams& shape, const TextParams& text) {
    // Whatever extrudeShape reads from the two parameter sets has to enter the hash, or different
    // shapes would share one mesh.
    return cachedMesh(MeshCache::Shape, shapeParamsHash(shape, text), [&] { return extrudeShape(shape, text); });
}

}  // namespace ox3d
