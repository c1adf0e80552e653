/*
 * Turns the flat outlines of a glyph into the triangles of an extruded solid. buildGlyph cleans
 * the outlines, offsets them once per profile ring, and files a smoothed normal for each ring
 * vertex under its rounded position. The last ring then becomes the front and back faces, the
 * first ring the side wall, and the rings together the bevel bands. Rings are offset and their
 * normals computed in parallel, with each task writing only its own slot, while the normals are
 * merged and the triangles emitted in sequence. Winding carries meaning throughout: outer contours
 * run counterclockwise and holes clockwise, so the right-hand normal of an edge points out of the
 * solid.
 */
#include "ox3d/glyph_extrude.h"

#include "ox3d/bevel_bands.h"
#include "ox3d/parallel.h"
#include "ox3d/triangulate.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace ox3d {

namespace {

// Grid cells per unit for pointKey, so a cell is 0.000001 wide.
constexpr double kGridScale = 1e6;
// Edges shorter than this have no direction.
constexpr double kMinEdge = 1e-12;

float dot2(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }

// Entry i describes the edge from point i to point i + 1, wrapping at the end, so the edges
// meeting at vertex l are l - 1 and l.
struct EdgeTable {
    std::vector<vec2> normal;
    std::vector<double> length;
};

EdgeTable edgesOf(const PathD& path) {
    const size_t n = path.size();
    EdgeTable t;
    t.normal.resize(n);
    t.length.resize(n);
    for (size_t i = 0; i < n; ++i) t.normal[i] = edgeNormal(path[i], path[(i + 1) % n], t.length[i]);
    return t;
}

// The smoothed normal of vertex l: its two edges, widened along the contour
// by up to three more edges each way while the direction changes gently.
vec2 smoothedNormal(const PathD& path, const EdgeTable& edges, size_t l) {
    constexpr float kSmoothCos = 0.766f;
    constexpr int kReach = 3;
    const size_t n = path.size();
    // The remainder of a negative number is negative in C++, hence the added sn: with n = 5, i = 0
    // and d = -1 the steps give -1, 4, 4.
    auto wrap = [n](size_t i, ptrdiff_t d) {
        const auto sn = static_cast<ptrdiff_t>(n);
        return static_cast<size_t>(((static_cast<ptrdiff_t>(i) + d) % sn + sn) % sn);
    };
    double ax = 0, ay = 0;
    // Weighting by length lets long edges dominate the sum, and tiny slivers left in an outline
    // barely tilt it.
    auto add = [&](size_t e) {
        ax += static_cast<double>(edges.normal[e].x) * edges.length[e];
        ay += static_cast<double>(edges.normal[e].y) * edges.length[e];
    };
    const size_t before = wrap(l, -1);
    add(before);
    add(l);
    for (size_t e = before, k = 0; k < kReach; ++k) {
        const size_t p = wrap(e, -1);
        // Each edge is compared with the one before it, not with the start, so a curve turning 30
        // degrees per edge is followed for all three steps. A degenerate edge has a zero normal,
        // gives a dot product of 0 and ends the walk.
        if (dot2(edges.normal[p], edges.normal[e]) < kSmoothCos) break;
        add(p);
        e = p;
    }
    for (size_t e = l, k = 0; k < kReach; ++k) {
        const size_t q = wrap(e, 1);
        if (dot2(edges.normal[q], edges.normal[e]) < kSmoothCos) break;
        add(q);
        e = q;
    }
    const double len = std::sqrt(ax * ax + ay * ay);
    // Opposed edges, as at the tip of a spike, can cancel to nothing; the corner's own direction
    // is used then.
    if (len > kMinEdge) return {static_cast<float>(ax / len), static_cast<float>(ay / len)};
    return vertexOutward(path, l, false);
}

// The rings' smoothed normals are found on the engine's threads and filed
// in ring order, so a later ring's vertex replaces an earlier one's.
RingNormalTable ringNormals(const std::vector<PathsD>& ringPaths) {
    std::vector<std::vector<std::pair<PointKey, vec2>>> found(ringPaths.size());
    parallelFor(static_cast<int>(ringPaths.size()), [&](int k) {
        for (const PathD& path : ringPaths[static_cast<size_t>(k)]) {
            if (path.empty()) continue;
            const EdgeTable edges = edgesOf(path);
            for (size_t l = 0; l < path.size(); ++l)
                found[static_cast<size_t>(k)].emplace_back(pointKey(path[l]), smoothedNormal(path, edges, l));
        }
    });
    RingNormalTable table;
    size_t total = 0;
    for (const auto& ring : found) total += ring.size();
    table.reserve(total);
    // Merging after the parallel step keeps the result independent of thread timing. Within one
    // ring, too, the last vertex filed under a key wins.
    for (size_t k = 0; k < found.size(); ++k)
        for (const auto& [key, normal] : found[k]) table[key] = {normal, static_cast<int32_t>(k)};
    return table;
}

// Each ring is offset on the engine's threads; ring k's outline depends only
// on the base outline and its own inset.
std::vector<PathsD> ringOutlines(const PathsD& base, const std::vector<ProfileRing>& rings, double eps) {
    constexpr double kNoInset = 1e-12;
    std::vector<PathsD> out(rings.size());
    parallelFor(static_cast<int>(rings.size()), [&](int k) {
        const ProfileRing& ring = rings[static_cast<size_t>(k)];
        PathsD& paths = out[static_cast<size_t>(k)];
        if (std::fabs(ring.inset) < kNoInset) {
            paths = base;
            return;
        }
        // A positive inset becomes a negative offset, which shrinks the shape. Thin parts may
        // vanish; an empty ring simply yields no normals and no groups.
        paths = simplifyPaths(unionPaths(inflatePaths(base, -ring.inset)), eps);
        snapPaths(paths);
    });
    return out;
}

vec3 at(const PointD& p, float z) { return {static_cast<float>(p.x), static_cast<float>(p.y), z}; }

// One triangulation serves both faces. UVs come from builder.uvBox as it stands, so the box must
// be set before this runs.
void buildFaces(Builder& builder, const PathsD& faceRing, double frontZ) {
    auto uv = [&](const PointD& p) { return planarUv(builder.uvBox, p); };
    const auto fz = static_cast<float>(frontZ);
    const vec3 up{0, 0, 1}, down{0, 0, -1};
    std::vector<PointD> points;
    std::vector<uint32_t> tris;
    for (const PolyGroup& group : groupsOf(faceRing)) {
        earcutGroup(group, points, tris);
        for (size_t t = 0; t + 2 < tris.size(); t += 3) {
            const PointD& a = points[tris[t]];
            const PointD& b = points[tris[t + 1]];
            const PointD& c = points[tris[t + 2]];
            builder.tri(0, at(a, fz), at(b, fz), at(c, fz), up, up, up, uv(a), uv(b), uv(c));
            // Swapping b and c, together with their UVs, reverses the winding so that the back
            // triangle faces -z.
            builder.tri(3, at(a, -fz), at(c, -fz), at(b, -fz), down, down, down, uv(a), uv(c), uv(b));
        }
    }
}

void buildSideContour(Builder& builder, const PathD& contour, float z0, double size, const RingNormalTable& normals) {
    constexpr double kSkipEdge = 1e-9;
    constexpr float kCreaseCos = 0.7660444f;  // cos 40 degrees
    constexpr float kTableAgreement = 0.5f;
    const size_t n = contour.size();
    const EdgeTable edges = edgesOf(contour);

    // The wall normal at vertex v of edge e, o being the other edge at v.
    auto wallNormal = [&](const PointD& v, size_t e, size_t o) {
        const vec2 ne = edges.normal[e];
        vec2 result = ne;
        // Turns sharper than 40 degrees stay hard: a square's corners keep flat edge normals,
        // while a 24-sided circle, turning 15 degrees per vertex, is shaded smoothly.
        if (edges.length[o] >= kMinEdge && dot2(ne, edges.normal[o]) >= kCreaseCos) {
            const auto it = normals.find(pointKey(v));
            // The table is keyed by position alone, so its entry may stem from another ring or
            // contour. It is accepted only within 60 degrees of this edge's normal; otherwise the
            // two edge normals are averaged.
            if (it != normals.end() && dot2(it->second.normal, ne) > kTableAgreement) {
                result = it->second.normal;
            } else {
                const vec2 no = edges.normal[o];
                const vec2 sum{ne.x + no.x, ne.y + no.y};
                const float len = std::sqrt(sum.x * sum.x + sum.y * sum.y);
                if (len > kSkipEdge) result = {sum.x / len, sum.y / len};
            }
        }
        return normalizeOr(vec3{result.x, result.y, 0}, vec3{0, 0, 1});
    };

    // Distance walked along the contour; u is this over the glyph size and does not wrap. A square
    // of side 0.5 at size 1 gets u = 0, 0.5, 1, 1.5 and 2, the last at the starting point again.
    double s = 0;
    for (size_t j = 0; j < n; ++j) {
        const double len = edges.length[j];
        if (len < kSkipEdge) continue;
        const PointD& p = contour[j];
        const PointD& q = contour[(j + 1) % n];
        const vec3 nA = wallNormal(p, j, (j + n - 1) % n);
        const vec3 nB = wallNormal(q, j, (j + 1) % n);
        const auto u0 = static_cast<float>(s / size);
        const auto u1 = static_cast<float>((s + len) / size);
        const vec3 a = at(p, z0), a2 = at(p, -z0), b = at(q, z0), b2 = at(q, -z0);
        // Front, back, back along a counterclockwise contour winds outward; a clockwise hole winds
        // towards its opening by the same rule. v runs from 0 at the front to 1 at the back.
        builder.tri(2, a, a2, b2, nA, nA, nB, {u0, 0}, {u0, 1}, {u1, 1});
        builder.tri(2, a, b2, b, nA, nB, nB, {u0, 0}, {u1, 1}, {u1, 0});
        s += len;
    }
}

void buildSideWall(Builder& builder, const PathsD& outerRing, double z0, double size, const RingNormalTable& normals) {
    constexpr double kMinWall = 0.0000001;
    // The wall spans -z0 to z0. Writing the test negated also rejects a NaN depth.
    if (!(2 * z0 > kMinWall)) return;
    const auto z = static_cast<float>(z0);
    for (const PolyGroup& group : groupsOf(outerRing)) {
        buildSideContour(builder, group.outer, z, size, normals);
        for (const PathD& hole : group.holes) buildSideContour(builder, hole, z, size, normals);
    }
}

}  // namespace

// Returns the right-hand normal: (0,0) to (2,0) gives length 2 and normal (0,-1), which is outward
// for a counterclockwise contour. Too short an edge returns a zero vector, but its length is still
// set.
vec2 edgeNormal(const PointD& a, const PointD& b, double& length) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    length = std::sqrt(dx * dx + dy * dy);
    if (length <= kMinEdge) return {};
    return {static_cast<float>(dy / length), static_cast<float>(-dx / length)};
}

// v is flipped so that the top of the box is 0 and the bottom 1: in a box from (0,0) to (2,4),
// point (1,1) maps to (0.5, 0.75).
vec2 planarUv(const AABB& box, const PointD& p) {
    constexpr double kMinExtent = 0.000001;
    double w = static_cast<double>(box.max.x) - box.min.x;
    double h = static_cast<double>(box.max.y) - box.min.y;
    // A flat or NaN extent is replaced by 1 to avoid dividing by zero.
    if (!(w > kMinExtent)) w = 1;
    if (!(h > kMinExtent)) h = 1;
    return {static_cast<float>((p.x - box.min.x) / w), static_cast<float>(1 + (box.min.y - p.y) / h)};
}

PointKey pointKey(const PointD& p) {
    return {static_cast<int64_t>(std::llround(p.x * kGridScale)), static_cast<int64_t>(std::llround(p.y * kGridScale))};
}

size_t PointKeyHash::operator()(const PointKey& k) const {
    // The casts come before the multiplication because unsigned overflow wraps, whereas signed
    // overflow would be undefined.
    const uint64_t h = static_cast<uint64_t>(k.x) * 73856093u ^ static_cast<uint64_t>(k.y) * 19349663u;
    return static_cast<size_t>(h);
}

// Averages the normals of the edges into and out of vertex i, skipping neighbours within 1e-7 of
// it, since duplicates give no direction. If all points coincide the result is a zero vector.
vec2 vertexOutward(const PathD& path, size_t i, bool flip) {
    constexpr double kSameSquared = 1e-14;
    constexpr double kUnitLength = 1e-12;
    constexpr double kMinSum = 1e-9;
    const size_t n = path.size();
    if (n == 0) return {};
    const PointD p = path[i % n];
    auto far = [&](const PointD& o) {
        const double dx = o.x - p.x, dy = o.y - p.y;
        return dx * dx + dy * dy > kSameSquared;
    };
    PointD prev = p, next = p;
    for (size_t k = 1; k <= n; ++k) {
        // Adding n * 2 keeps the unsigned index from going below zero: i = 0, k = 1, n = 4 gives 7
        // % 4 = 3.
        const PointD& c = path[(i + n * 2 - k) % n];
        if (far(c)) {
            prev = c;
            break;
        }
    }
    for (size_t k = 1; k <= n; ++k) {
        const PointD& c = path[(i + k) % n];
        if (far(c)) {
            next = c;
            break;
        }
    }
    auto unit = [&](double x, double y) {
        double len = std::sqrt(x * x + y * y);
        if (len < kUnitLength) len = 1;
        return PointD{x / len, y / len};
    };
    const PointD a = unit(next.x - p.x, next.y - p.y);
    const PointD b = unit(p.x - prev.x, p.y - prev.y);
    // Sum of both right-hand normals. At corner (0,0) of a counterclockwise unit square, a = (1,0)
    // and b = (0,-1) give (-1,-1), pointing away from the square.
    const double sx = a.y + b.y, sy = -a.x - b.x;
    const double len = std::sqrt(sx * sx + sy * sy);
    // On a hairpin the two normals cancel, so the outgoing edge's normal is taken alone.
    vec2 out = len >= kMinSum ? vec2{static_cast<float>(sx / len), static_cast<float>(sy / len)}
                              : vec2{static_cast<float>(a.y), static_cast<float>(-a.x)};
    if (flip) out = {-out.x, -out.y};
    return out;
}

// Each outer contour forms a group with its direct holes, and islands inside a hole become groups
// of their own. For a ring with a dot in its middle, the dot's group is added before the ring's.
void collectGroups(const PolyPathD& node, std::vector<PolyGroup>& groups) {
    for (const PolyPathD& child : node.children) {
        if (child.hole) {
            collectGroups(child, groups);
            continue;
        }
        PolyGroup group;
        group.outer = child.polygon;
        if (area(group.outer) < 0) std::reverse(group.outer.begin(), group.outer.end());
        for (const PolyPathD& h : child.children) {
            PathD hole = h.polygon;
            if (area(hole) > 0) std::reverse(hole.begin(), hole.end());
            if (hole.size() >= 3) group.holes.push_back(std::move(hole));
            // Runs even if the hole itself was dropped for having under three points.
            collectGroups(h, groups);
        }
        if (group.outer.size() >= 3) groups.push_back(std::move(group));
    }
}

std::vector<PolyGroup> groupsOf(const PathsD& paths) {
    std::vector<PolyGroup> groups;
    if (paths.empty()) return groups;
    collectGroups(unionTree(paths), groups);
    return groups;
}

// The outer contour must be the first ring, as the following ones are cut out of it. The indices
// refer to the vertices returned here; a failed triangulation leaves no indices, so the group
// draws nothing.
void earcutGroup(const PolyGroup& group, std::vector<PointD>& vertices, std::vector<uint32_t>& indices) {
    PathsD rings;
    rings.reserve(group.holes.size() + 1);
    rings.push_back(group.outer);
    rings.insert(rings.end(), group.holes.begin(), group.holes.end());
    if (!triangulate(rings, vertices, indices)) indices.clear();
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const PointD& p0 = vertices[indices[t]];
        const PointD& p1 = vertices[indices[t + 1]];
        const PointD& p2 = vertices[indices[t + 2]];
        // Twice the signed area: (0,0), (0,1), (1,0) gives -1, which is clockwise, so two corners
        // are swapped. buildFaces relies on this for its front side.
        const double c = (p1.x - p0.x) * (p2.y - p0.y) - (p1.y - p0.y) * (p2.x - p0.x);
        if (c < 0) std::swap(indices[t + 1], indices[t + 2]);
    }
}

void buildGlyph(Builder& builder, const PathsD& outlines, const std::vector<ProfileRing>& rings, bool bevel,
                double frontZ, double size) {
    constexpr double kRelativeTolerance = 0.00004;
    constexpr double kMinTolerance = 0.0000001;
    constexpr double kMinSize = 0.0001;
    if (outlines.empty() || rings.empty()) return;
    // Also catches NaN, and keeps the wall's division by size from hitting zero.
    if (!(size >= kMinSize)) size = kMinSize;
    // The tolerance scales with the glyph: size 1 gives 0.00004, while size 0.001 would give
    // 0.00000004 and is raised to the minimum.
    const double eps = std::max(size * kRelativeTolerance, kMinTolerance);
    PathsD base = simplifyPaths(outlines, eps);
    snapPaths(base);
    if (base.empty()) return;

    // Ring order matters: the first ring must be the wall's outline and the last the faces'. The
    // normals need every ring, so they are computed before the bands and wall that look them up.
    const std::vector<PathsD> ringPaths = ringOutlines(base, rings, eps);
    const RingNormalTable normals = ringNormals(ringPaths);
    buildFaces(builder, ringPaths.back(), frontZ);
    if (bevel && rings.size() > 1) buildBevelBands(builder, ringPaths, rings, bevel, normals);
    buildSideWall(builder, ringPaths.front(), rings.front().z, size, normals);
}

}  // namespace ox3d
