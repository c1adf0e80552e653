/*
 * Builds the sloped surface of a bevel, one band for each pair of neighbouring rings. A band is
 * the difference of the two ring outlines, split into groups; a group with a single hole is zipped
 * into a strip by walking both contours together, and other groups, or those where the walk fails,
 * are ear-cut. Triangles lying outside the group are dropped, and the rest get a normal for each
 * corner and are written twice, at z and mirrored at -z. Bands run in parallel on their own
 * builders and are appended in ring order, so shared state is limited to read-only inputs, the
 * debug switches and one counter.
 */
#include "ox3d/bevel_bands.h"

#include "ox3d/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

namespace ox3d {

// Counts contour vertices that had no entry in the normal table and got a computed normal instead.
// Bands update it from several threads, hence the atomic; relaxed order is enough because nothing
// else is published through it.
std::atomic<int32_t> g_debugMissing{0};

namespace {

// Edges no longer than this have no usable direction: their unit vectors stay unset and they
// cannot form a crease.
constexpr double kBevelMinEdge = 1e-12;

// Only the presence of the variable counts, so a value of 0 still switches the option on.
bool envSet(const char* name) { return std::getenv(name) != nullptr; }

// The switches read once per process (thread-safe static initialisation).
struct OnceSwitches {
    bool zip = envSet("OX3D_DEBUG_ZIP");
    bool bands = envSet("OX3D_DEBUG_BANDS");
    bool fanOld = envSet("OX3D_FAN_OLD");
};

const OnceSwitches& switches() {
    static const OnceSwitches s;
    return s;
}

float bevelDot2(const vec2& a, const vec2& b) { return a.x * b.x + a.y * b.y; }
float cross2(const vec2& a, const vec2& b) { return a.x * b.y - a.y * b.x; }
vec2 neg(const vec2& a) { return {-a.x, -a.y}; }

// One band vertex: where it sits on its contour and the edges around it.
struct VInfo {
    int32_t contour = -1;
    size_t index = 0, count = 0;
    bool sharp = false;
    vec2 nIn, nOut;   // edge normals pointing away from the material
    vec2 dIn, dOut;   // unit edge directions, zero for degenerate edges
    vec2 ringNormal;  // normalOut and normalZ of the vertex's ring
};

// Four parallel arrays, where one index names the same vertex in each. The order must be outer
// contour, holes, then added points, because the triangle indices from zipAnnulus and earcutGroup
// count that way.
struct BandVertices {
    std::vector<vec3> positions;
    std::vector<vec3> smooth;
    std::vector<vec2> uvs;
    std::vector<VInfo> info;
};

using KeySet = std::unordered_set<PointKey, PointKeyHash>;

// Holds references to locals of one band's task, so it must not outlive that task. The set inner
// has the point keys of ring k + 1; points not in it are taken to lie on ring k.
struct BandContext {
    const Builder& builder;
    const std::vector<ProfileRing>& rings;
    const RingNormalTable& normals;
    const KeySet& inner;
    size_t k = 0;
};

// Tilts a horizontal direction e by the ring's profile: e = (1, 0) with ring normal (3, 4) gives
// (0.6, 0, 0.8). Straight up is the fallback passed along for a zero vector.
vec3 profileNormal(const vec2& e, const vec2& ringNormal) {
    return normalizeOr(vec3{e.x * ringNormal.x, e.y * ringNormal.x, ringNormal.y}, vec3{0, 0, 1});
}

// Appends the vertices of one contour of a band group.
void recordContour(const BandContext& ctx, const PathD& path, int32_t contour, BandVertices& out) {
    const size_t n = path.size();
    for (size_t i = 0; i < n; ++i) {
        const PointD& p = path[i];
        // Adding n before subtracting keeps the unsigned index from wrapping at i = 0.
        const PointD& prev = path[(i + n - 1) % n];
        const PointD& next = path[(i + 1) % n];
        const PointKey key = pointKey(p);
        // The ring is looked up for each point and not for each contour, since the difference may
        // join points of both rings into one contour.
        const bool inner = ctx.inner.count(key) != 0;
        const ProfileRing& ring = ctx.rings[inner ? ctx.k + 1 : ctx.k];
        vec2 m;
        if (const auto it = ctx.normals.find(key); it != ctx.normals.end()) {
            m = it->second.normal;
        } else {
            m = vertexOutward(path, i, inner);
            g_debugMissing.fetch_add(1, std::memory_order_relaxed);
        }
        VInfo v;
        v.contour = contour;
        v.index = i;
        v.count = n;
        double lenS = 0, lenQ = 0;
        v.nIn = edgeNormal(prev, p, lenS);
        v.nOut = edgeNormal(p, next, lenQ);
        // Edges of the inner ring bound the band from the opposite side, so their normals are
        // turned round to agree with those of the outer ring. Without this the two sides of a band
        // would be shaded in opposite directions.
        if (inner) {
            v.nIn = neg(v.nIn);
            v.nOut = neg(v.nOut);
        }
        if (lenS > kBevelMinEdge)
            v.dIn = {static_cast<float>((p.x - prev.x) / lenS), static_cast<float>((p.y - prev.y) / lenS)};
        if (lenQ > kBevelMinEdge)
            v.dOut = {static_cast<float>((next.x - p.x) / lenQ), static_cast<float>((next.y - p.y) / lenQ)};
        // The limit corresponds to a turn of about 40 degrees: a right-angled corner has a dot
        // product of 0 and is a crease, while a turn of 30 degrees gives 0.866 and stays smooth.
        constexpr float kCreaseCos = 0.766f;
        v.sharp = lenS > kBevelMinEdge && lenQ > kBevelMinEdge && bevelDot2(v.nIn, v.nOut) < kCreaseCos;
        v.ringNormal = {static_cast<float>(ring.normalOut), static_cast<float>(ring.normalZ)};
        out.positions.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(ring.z)});
        out.smooth.push_back(profileNormal(m, v.ringNormal));
        out.uvs.push_back(planarUv(ctx.builder.uvBox, p));
        out.info.push_back(v);
    }
}

// A vertex the triangulator added where contours touch: it lies on one of
// the two rings, has no contour and is never a crease.
void recordExtra(const BandContext& ctx, const PointD& p, BandVertices& out) {
    const PointKey key = pointKey(p);
    const ProfileRing& ring = ctx.rings[ctx.inner.count(key) != 0 ? ctx.k + 1 : ctx.k];
    // The contour stays -1 and sharp stays false, so cornerNormal returns the smooth normal at
    // once and never takes a remainder by the zero count.
    VInfo v;
    v.ringNormal = {static_cast<float>(ring.normalOut), static_cast<float>(ring.normalZ)};
    vec2 m;
    if (const auto it = ctx.normals.find(key); it != ctx.normals.end()) m = it->second.normal;
    out.positions.push_back({static_cast<float>(p.x), static_cast<float>(p.y), static_cast<float>(ring.z)});
    out.smooth.push_back(profileNormal(m, v.ringNormal));
    out.uvs.push_back(planarUv(ctx.builder.uvBox, p));
    out.info.push_back(v);
}

// Twice the area of the triangle seen along z, positive when it runs counter-clockwise with y up.
// The operands are widened before subtracting, to keep precision for small triangles far from the
// origin.
double signedArea2(const vec3& a, const vec3& b, const vec3& c) {
    return (static_cast<double>(b.x) - a.x) * (static_cast<double>(c.y) - a.y) -
           (static_cast<double>(b.y) - a.y) * (static_cast<double>(c.x) - a.x);
}

// Segments 0 .. count - 1 of a closed contour filed in square cells, each
// cell listing, in segment order, the segments whose box (widened by a
// margin that covers the crossing test's slack) meets it.
struct SegmentGrid {
    // The segments of cell c are items[start[c]] up to, but not including, items[start[c + 1]];
    // start therefore has one entry more than there are cells.
    double x0 = 0, y0 = 0, cell = 1, margin = 0;
    int32_t nx = 0, ny = 0;
    std::vector<uint32_t> start, items;
};

struct Box2 {
    double minX, minY, maxX, maxY;
};

template <typename Fn>
void eachCell(const SegmentGrid& g, const Box2& box, const Fn& fn) {
    auto index = [&](double v, double origin, int32_t n) {
        // Positions outside the grid go to the border cells. Filing and searching both use this
        // rule, so a segment and a query that meet still share a cell.
        return std::clamp(static_cast<int32_t>(std::floor((v - origin) / g.cell)), int32_t{0}, n - 1);
    };
    const int32_t x1 = index(box.minX, g.x0, g.nx), x2 = index(box.maxX, g.x0, g.nx);
    const int32_t y1 = index(box.minY, g.y0, g.ny), y2 = index(box.maxY, g.y0, g.ny);
    for (int32_t y = y1; y <= y2; ++y)
        for (int32_t x = x1; x <= x2; ++x)
            fn(static_cast<size_t>(y) * static_cast<size_t>(g.nx) + static_cast<size_t>(x));
}

template <typename PointAt>
SegmentGrid segmentGrid(size_t count, const PointAt& pointAt, double reach) {
    constexpr int32_t kMaxCells = 128;
    SegmentGrid g;
    Box2 all{INFINITY, INFINITY, -INFINITY, -INFINITY};
    for (size_t s = 0; s < count; ++s) {
        const PointD& p = pointAt(s);
        all = {std::min(all.minX, p.x), std::min(all.minY, p.y), std::max(all.maxX, p.x), std::max(all.maxY, p.y)};
    }
    const double extent = std::max(all.maxX - all.minX, all.maxY - all.minY);
    g.margin = 1e-6 * (1 + extent + reach);
    // A cell is at least as large as the reach, so a ray's box covers few cells, and the last term
    // avoids dividing by zero for a contour without extent. An extent of 100 with reach 1.5 gives
    // cells of 1.5 and 67 of them along that axis.
    g.cell = std::max({reach, extent / kMaxCells, 1e-9});
    g.x0 = all.minX - g.margin;
    g.y0 = all.minY - g.margin;
    g.nx = std::min(kMaxCells, static_cast<int32_t>((all.maxX - all.minX + 2 * g.margin) / g.cell) + 1);
    g.ny = std::min(kMaxCells, static_cast<int32_t>((all.maxY - all.minY + 2 * g.margin) / g.cell) + 1);
    auto boxOf = [&](size_t s) {
        const PointD& a = pointAt(s);
        // This asks for point count when s is the last segment, so pointAt must wrap round to the
        // first point, as holePoint does.
        const PointD& b = pointAt(s + 1);
        return Box2{std::min(a.x, b.x) - g.margin, std::min(a.y, b.y) - g.margin, std::max(a.x, b.x) + g.margin,
                    std::max(a.y, b.y) + g.margin};
    };
    std::vector<uint32_t> fill(static_cast<size_t>(g.nx) * static_cast<size_t>(g.ny) + 1, 0);
    // The first pass counts segments into the slot after each cell, and the running sum turns
    // counts into offsets: counts 2 and 1 become 0, 2, 3. The second pass uses fill as write
    // cursors and so destroys it, which is why start is copied in between.
    for (int pass = 0; pass < 2; ++pass) {
        for (size_t s = 0; s < count; ++s)
            eachCell(g, boxOf(s), [&](size_t c) {
                if (pass == 0) ++fill[c + 1];
                else g.items[fill[c]++] = static_cast<uint32_t>(s);
            });
        if (pass == 0) {
            for (size_t c = 1; c < fill.size(); ++c) fill[c] += fill[c - 1];
            g.start = fill;
            g.items.resize(fill.back());
        }
    }
    return g;
}

// The segments filed in the cells box (widened by the grid's margin) meets,
// each once, in segment order.
void gridCandidates(const SegmentGrid& g, const Box2& box, std::vector<uint32_t>& out) {
    out.clear();
    const Box2 wide{box.minX - g.margin, box.minY - g.margin, box.maxX + g.margin, box.maxY + g.margin};
    eachCell(g, wide,
             [&](size_t c) { out.insert(out.end(), g.items.begin() + g.start[c], g.items.begin() + g.start[c + 1]); });
    // A long segment is filed in several cells and would show up repeatedly. Sorted order also
    // matters to the ray test: of equally near crossings the first wins, whatever the cell layout.
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
}

// The strip between the group's outer contour and its one hole, or false
// when the correspondence walk does not go once around the hole.
bool zipAnnulus(const PolyGroup& group, double d, std::vector<uint32_t>& tris) {
    const PathD& outer = group.outer;
    const PathD& hole = group.holes.front();
    const size_t n = outer.size(), m = hole.size();
    // The hole winds against the outer contour, so it is read backwards to let both advance
    // together. Position s may run past m and wraps: with n = 4 and m = 4, s = 5 is hole[2], which
    // is band vertex 6.
    auto holePoint = [&](size_t s) -> const PointD& { return hole[m - 1 - (s % m)]; };
    auto holeVertex = [&](size_t s) { return static_cast<uint32_t>(n + m - 1 - (s % m)); };
    auto squared = [](const PointD& a, const PointD& b) {
        return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
    };
    const bool debug = switches().zip;

    std::vector<PointD> rayDir(n), expected(n);
    for (size_t j = 0; j < n; ++j) {
        const vec2 nj = vertexOutward(outer, j, false);
        rayDir[j] = {-static_cast<double>(nj.x), -static_cast<double>(nj.y)};
        // Where the outer vertex would land if it moved straight inward by the band's width d; the
        // fallback search looks for the hole point nearest to it.
        expected[j] = {outer[j].x + d * rayDir[j].x, outer[j].y + d * rayDir[j].y};
    }
    // The nearest crossing of the ray from outer vertex j with the hole,
    // among the hole segments filed near the ray.
    constexpr double kSlack = 1e-9;
    // Corners move further than d when an outline is inset, so the ray looks three widths ahead,
    // and no further, to keep it from matching a distant part of the hole.
    const double reach = 3 * d + kSlack;
    const SegmentGrid grid = segmentGrid(m, holePoint, reach);
    std::vector<uint32_t> candidates;
    auto rayHit = [&](size_t j, size_t& corr) {
        constexpr double kParallel = 1e-18;
        constexpr double kSegmentEnd = 1.000000001;
        const PointD o = outer[j], r = rayDir[j];
        const PointD tip{o.x + reach * r.x, o.y + reach * r.y};
        gridCandidates(grid, {std::min(o.x, tip.x), std::min(o.y, tip.y), std::max(o.x, tip.x), std::max(o.y, tip.y)},
                       candidates);
        double tmax = reach;
        bool hit = false;
        for (const uint32_t s : candidates) {
            const PointD& a = holePoint(s);
            const PointD& b = holePoint(s + 1);
            const double sx = b.x - a.x, sy = b.y - a.y;
            const double denom = r.x * sy - r.y * sx;
            if (std::fabs(denom) < kParallel) continue;
            const double ax = a.x - o.x, ay = a.y - o.y;
            // Solves o + t * r = a + u * (b - a): t is the distance along the ray in units of r,
            // and u the place on the segment. The slack at both ends lets a ray through a shared
            // vertex hit at least one of its two segments.
            const double t = (ax * sy - ay * sx) / denom;
            const double u = (ax * r.y - ay * r.x) / denom;
            if (t >= -kSlack && t < tmax && u >= -kSlack && u <= kSegmentEnd) {
                tmax = t;
                // Takes the nearer end of the segment. The result can be m for the last segment,
                // which means the same point as 0.
                corr = u > 0.5 ? s + 1 : s;
                hit = true;
            }
        }
        return hit;
    };
    // Both ends of the range are included, and the earliest position wins a tie.
    auto nearest = [&](size_t j, size_t from, size_t to) {
        size_t best = from;
        double bestD = squared(holePoint(from), expected[j]);
        for (size_t s = from + 1; s <= to; ++s) {
            const double dd = squared(holePoint(s), expected[j]);
            if (dd < bestD) {
                bestD = dd;
                best = s;
            }
        }
        return best;
    };

    std::vector<size_t> corr(n);
    size_t c = 0;
    corr[0] = rayHit(0, c) ? c : nearest(0, 0, m - 1);
    for (size_t j = 1; j < n; ++j) {
        const size_t p = corr[j - 1];
        const bool hit = rayHit(j, c);
        if (hit) {
            // Unwraps the hit to a position at or after p, so the walk never goes backwards. With
            // m = 12 and p = 14 (hole position 2), a hit at 4 gives 16. A hit at 1 would be 11
            // steps ahead, more than half way round, and is really a step back, so the walk stays
            // at 14.
            const size_t l = p + ((c % m) + m - (p % m)) % m;
            corr[j] = l - p <= m / 2 ? l : p;
        } else {
            // Without a hit the search is limited to the next quarter of the hole, so that one
            // missed ray cannot carry the walk to the far side.
            corr[j] = m > 3 ? nearest(j, p, p + m / 4) : p;
        }
        if (debug && corr[j] - p > 3)
            std::fprintf(stderr, "[zip] n=%zu m=%zu j=%zu outer=(%.4f,%.4f) hit=%d corr %zu -> %zu (jump %zu)\n", n, m,
                         j, outer[j].x, outer[j].y, hit ? 1 : 0, p, corr[j], corr[j] - p);
    }
    // The hole steps left between the last outer vertex and the start. A negative value means more
    // than one full turn, and more than a quarter of the hole means the walk fell behind. With m =
    // 12 and corr[0] = 1, ending at 11 leaves 2 and passes, while ending at 8 leaves 5 and fails.
    const long long closing =
        static_cast<long long>(m) + static_cast<long long>(corr[0]) - static_cast<long long>(corr[n - 1]);
    const size_t adv = corr[n - 1] - corr[0];
    if (debug)
        std::fprintf(stderr, "[zip] n=%zu m=%zu corr0=%zu corrLast=%zu adv=%zu closing=%lld\n", n, m, corr[0],
                     corr[n - 1], adv, closing);
    if (closing < 0 || closing > static_cast<long long>(m / 4)) return false;

    // Each outer edge gives one triangle to its hole point, then a fan from its end vertex over
    // the hole segments passed on the way. The last edge runs to m + corr[0], which closes the
    // strip, so the total is n + m triangles. Nothing is written to tris before the check above
    // has passed.
    for (size_t pos = 0; pos < n; ++pos) {
        const auto next = static_cast<uint32_t>((pos + 1) % n);
        const size_t a = corr[pos];
        const size_t b = pos + 1 < n ? corr[pos + 1] : m + corr[0];
        tris.insert(tris.end(), {static_cast<uint32_t>(pos), next, holeVertex(a)});
        for (size_t s = a; s < b; ++s) tris.insert(tris.end(), {next, holeVertex(s + 1), holeVertex(s)});
    }
    return true;
}

// A band group's contours indexed once for the filter's many queries.
struct RegionIndex {
    PathIndex outer;
    std::vector<PathIndex> holes;
};

RegionIndex indexRegion(const PolyGroup& group) {
    RegionIndex region{indexPath(group.outer), {}};
    region.holes.reserve(group.holes.size());
    for (const PathD& h : group.holes) region.holes.push_back(indexPath(h));
    return region;
}

// Points on a contour count as inside, both on the outer contour and on a hole's edge.
bool inRegion(const RegionIndex& region, const PointD& q) {
    if (pointInIndexedPath(q, region.outer) == PointInPolygonResult::IsOutside) return false;
    for (const PathIndex& h : region.holes)
        if (pointInIndexedPath(q, h) == PointInPolygonResult::IsInside) return false;
    return true;
}

double segmentDistance(const PointD& q, const PointD& a, const PointD& b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // A segment of zero length gives t = 0, and so the distance to its single point.
    double t = len2 > 0 ? ((q.x - a.x) * dx + (q.y - a.y) * dy) / len2 : 0;
    t = std::clamp(t, 0.0, 1.0);
    const double ex = a.x + t * dx - q.x, ey = a.y + t * dy - q.y;
    return std::sqrt(ex * ex + ey * ey);
}

double contourDistance(const PolyGroup& group, const PointD& q) {
    double best = INFINITY;
    auto scan = [&](const PathD& path) {
        for (size_t i = 0; i < path.size(); ++i)
            best = std::min(best, segmentDistance(q, path[i], path[(i + 1) % path.size()]));
    };
    scan(group.outer);
    for (const PathD& h : group.holes) scan(h);
    return best;
}

int pipCode(PointInPolygonResult r) {
    switch (r) {
        case PointInPolygonResult::IsOn: return 0;
        case PointInPolygonResult::IsInside: return 1;
        case PointInPolygonResult::IsOutside: return 2;
    }
    return 2;
}

// Whether the candidate triangle (a, b, c) stays; writes the drop lines.
bool keepTriangle(const PolyGroup& group, const RegionIndex& region, const BandVertices& v, bool zipped, double d,
                  size_t k, uint32_t a, uint32_t b, uint32_t c) {
    auto point = [&](uint32_t i) {
        return PointD{static_cast<double>(v.positions[i].x), static_cast<double>(v.positions[i].y)};
    };
    const PointD pa = point(a), pb = point(b), pc = point(c);
    const PointD g{(pa.x + pb.x + pc.x) / 3, (pa.y + pb.y + pc.y) / 3};
    bool keep = false;
    if (inRegion(region, g)) {
        keep = true;
        // Ear-cut triangles must also hold at three probes, each 5 percent of the way from an
        // edge's midpoint to the centroid. This catches triangles whose centre is inside but which
        // bridge a gap. The probes are pulled inward so that edges lying on a contour are not
        // decided by rounding.
        if (!zipped) {
            constexpr double kToCentroid = 0.05;
            auto probe = [&](const PointD& p, const PointD& q) {
                return PointD{kToCentroid * g.x + (1 - kToCentroid) * (p.x + q.x) / 2,
                              kToCentroid * g.y + (1 - kToCentroid) * (p.y + q.y) / 2};
            };
            keep =
                inRegion(region, probe(pa, pb)) && inRegion(region, probe(pb, pc)) && inRegion(region, probe(pc, pa));
        }
    } else if (zipped) {
        // A strip triangle may cut slightly across a bend, and dropping it would tear a hole in
        // the strip. With d = 1, a centroid 0.3 outside the contour is kept and one 0.6 outside is
        // dropped.
        keep = contourDistance(group, g) < d / 2;
    }
    if (!keep && envSet("OX3D_DEBUG_ZIP")) {
        // One call, so that bands built side by side never split the pair.
        std::fprintf(stderr,
                     "[drop k=%d] (%.4f,%.4f) (%.4f,%.4f) (%.4f,%.4f) idx %u %u %u (n=%zu)\n"
                     "   centroid (%.6f,%.6f) outer=%d hole=%d\n",
                     static_cast<int>(k), pa.x, pa.y, pb.x, pb.y, pc.x, pc.y, a, b, c, group.outer.size(), g.x, g.y,
                     pipCode(pointInIndexedPath(g, region.outer)),
                     region.holes.empty() ? -1 : pipCode(pointInIndexedPath(g, region.holes.front())));
    }
    return keep;
}

// The edge normal that shades the fan apex v of a triangle whose far edge
// runs from po1 to po2, or the smooth normal when the fan gives none.
vec3 fanNormal(const BandVertices& v, uint32_t i, const vec3& po1, const vec3& po2) {
    constexpr double kMinHalf = 1e-9;
    constexpr float kMinSine = 0.17f;
    constexpr float kTinyAngle = 0.000001f;
    const VInfo& info = v.info[i];
    const vec3& pv = v.positions[i];
    const vec2 h{(po1.x + po2.x) / 2 - pv.x, (po1.y + po2.y) / 2 - pv.y};
    const float hl = std::sqrt(h.x * h.x + h.y * h.y);
    // If the apex lies on the midpoint of the far edge, there is no direction to shade by, and the
    // smooth normal is used.
    if (hl < kMinHalf || switches().fanOld) return v.smooth[i];
    const vec2 hh{h.x / hl, h.y / hl};
    // Blends the two edge normals along the arc between them, by the angle at which the fan
    // points. With normals (1, 0) and (0, 1) and a direction half way between, the result is
    // (0.707, 0.707).
    auto interpolate = [&] {
        const float theta = std::acos(std::clamp(bevelDot2(info.nIn, info.nOut), -1.0f, 1.0f));
        const float t =
            theta <= kTinyAngle
                ? 0.5f
                : std::clamp(std::acos(std::clamp(bevelDot2(hh, info.nIn), -1.0f, 1.0f)) / theta, 0.0f, 1.0f);
        const float st = std::sin(theta);
        // Equal or opposite normals make the sine vanish, and dividing by it would give huge or
        // undefined values.
        if (!(st > kTinyAngle)) return info.nIn;
        const float a = std::sin(t * theta), b = std::sin(theta - t * theta);
        return vec2{(info.nOut.x * a + info.nIn.x * b) / st, (info.nOut.y * a + info.nIn.y * b) / st};
    };
    const vec2 w{po2.x - po1.x, po2.y - po1.y};
    const float wl = std::sqrt(w.x * w.x + w.y * w.y);
    vec2 e;
    if (wl <= kBevelMinEdge) {
        e = interpolate();
    } else {
        const vec2 ww{w.x / wl, w.y / wl};
        // A sine below 0.17, about 10 degrees, means the far edge runs along one of the apex's own
        // edges. The triangle then belongs to that edge's flat face and takes its normal
        // unblended; if both edges qualify, the normal closer to the fan's direction wins.
        const float sIn = std::fabs(cross2(info.dIn, ww)), sOut = std::fabs(cross2(info.dOut, ww));
        if (sIn >= kMinSine && sOut >= kMinSine) e = interpolate();
        else if (sIn < kMinSine && sOut >= kMinSine) e = info.nIn;
        else if (sOut < kMinSine && sIn >= kMinSine) e = info.nOut;
        else e = bevelDot2(hh, info.nIn) >= bevelDot2(hh, info.nOut) ? info.nIn : info.nOut;
    }
    return profileNormal(e, info.ringNormal);
}

// The normal of corner i of a kept triangle whose other corners are o1, o2.
vec3 cornerNormal(const BandVertices& v, uint32_t i, uint32_t o1, uint32_t o2) {
    const VInfo& info = v.info[i];
    if (!info.sharp) return v.smooth[i];
    // A triangle that shares a contour edge with the crease vertex takes that edge's normal, which
    // keeps the crease hard. The remainder makes the first vertex follow the last, and added
    // points never match because their contour is -1.
    for (const uint32_t o : {o1, o2}) {
        const VInfo& other = v.info[o];
        if (other.contour != info.contour) continue;
        if (other.index == (info.index + 1) % info.count) return profileNormal(info.nOut, info.ringNormal);
        if ((other.index + 1) % info.count == info.index) return profileNormal(info.nIn, info.ringNormal);
    }
    return fanNormal(v, i, v.positions[o1], v.positions[o2]);
}

void emitTriangle(Builder& builder, int surface, const BandVertices& v, uint32_t a, uint32_t b, uint32_t c) {
    const vec3 na = cornerNormal(v, a, b, c), nb = cornerNormal(v, b, c, a), nc = cornerNormal(v, c, a, b);
    const vec3 &pa = v.positions[a], &pb = v.positions[b], &pc = v.positions[c];
    builder.tri(surface, pa, pb, pc, na, nb, nc, v.uvs[a], v.uvs[b], v.uvs[c]);
    // Mirroring in z reverses the winding, so the second and third corners change places to keep
    // the back face pointing outwards.
    auto mirror = [](const vec3& p) { return vec3{p.x, p.y, -p.z}; };
    builder.tri(surface, mirror(pa), mirror(pc), mirror(pb), mirror(na), mirror(nc), mirror(nb), v.uvs[a], v.uvs[c],
                v.uvs[b]);
}

void buildBandGroup(Builder& builder, const BandContext& ctx, const PolyGroup& group, double d, int surface) {
    BandVertices v;
    int32_t contour = 0;
    recordContour(ctx, group.outer, contour++, v);
    for (const PathD& hole : group.holes) recordContour(ctx, hole, contour++, v);

    std::vector<uint32_t> tris;
    // The strip needs exactly one hole and real polygons on both sides; zipAnnulus is not called
    // otherwise.
    bool zipped = group.holes.size() == 1 && group.outer.size() >= 3 && group.holes.front().size() >= 3 &&
                  zipAnnulus(group, d, tris);
    if (zipped) {
        // A strip triangle can come out clockwise where the contours bend, so it is turned round
        // to give every front triangle the same facing.
        for (size_t t = 0; t + 2 < tris.size(); t += 3)
            if (signedArea2(v.positions[tris[t]], v.positions[tris[t + 1]], v.positions[tris[t + 2]]) < 0)
                std::swap(tris[t + 1], tris[t + 2]);
    } else {
        tris.clear();
        std::vector<PointD> points;
        earcutGroup(group, points, tris);
        // earcutGroup may append points beyond the contour vertices already recorded. They need
        // entries in v before any triangle index reaches them.
        for (size_t i = v.positions.size(); i < points.size(); ++i) recordExtra(ctx, points[i], v);
    }

    const RegionIndex region = indexRegion(group);
    int dropped = 0;
    for (size_t t = 0; t + 2 < tris.size(); t += 3) {
        const uint32_t a = tris[t], b = tris[t + 1], c = tris[t + 2];
        if (!keepTriangle(group, region, v, zipped, d, ctx.k, a, b, c)) {
            ++dropped;
            continue;
        }
        emitTriangle(builder, surface, v, a, b, c);
    }
    if (envSet("OX3D_DEBUG") && (!zipped || dropped > 0))
        std::fprintf(stderr, "[band k=%d] %s tris=%zu dropped=%d holes=%zu\n", static_cast<int>(ctx.k),
                     zipped ? "zip" : "earcut", tris.size() / 3, dropped, group.holes.size());
}

int bandSurface(size_t k, const ProfileRing& a, const ProfileRing& b) {
    constexpr double kOutward = -1e-9;
    if (switches().bands) return k % 2 == 0 ? 3 : 1;
    // The tolerance keeps an inset that is negative only by rounding from counting as outward.
    // With insets running from -2 to 0, even the last band touches a negative ring and gets
    // surface 2.
    return a.inset < kOutward || b.inset < kOutward ? 2 : 1;
}

}  // namespace

void buildBevelBands(Builder& builder, const std::vector<PathsD>& ringPaths, const std::vector<ProfileRing>& rings,
                     bool bevel, const RingNormalTable& normals) {
    // Ring k of rings must describe the outlines in ringPaths[k]; if the counts differ, nothing is
    // built.
    if (!bevel || rings.size() < 2 || ringPaths.size() != rings.size()) return;
    // Every band is built into its own builder on the engine's threads, then
    // appended in band order, so the mesh is the one a serial loop writes.
    std::vector<Builder> bands(rings.size() - 1);
    parallelFor(static_cast<int>(bands.size()), [&](int band) {
        const auto k = static_cast<size_t>(band);
        const PathsD& outerRing = ringPaths[k];
        const PathsD& innerRing = ringPaths[k + 1];
        // An outline that has vanished leaves this band's builder empty, and appending it below
        // adds nothing.
        if (outerRing.empty()) return;
        Builder& out = bands[k];
        out.uvBox = builder.uvBox;
        out.glyphNumber = builder.glyphNumber;
        std::vector<PolyGroup> groups;
        collectGroups(differenceTree(outerRing, innerRing), groups);
        KeySet inner;
        for (const PathD& path : innerRing)
            for (const PointD& p : path) inner.insert(pointKey(p));
        // The nominal width of the band, which sets both the ray length in zipAnnulus and the
        // tolerance in keepTriangle. Insets of -2 and -1.414 give 0.586.
        const double d = std::fabs(rings[k + 1].inset - rings[k].inset);
        const int surface = bandSurface(k, rings[k], rings[k + 1]);
        const BandContext ctx{out, rings, normals, inner, k};
        for (const PolyGroup& group : groups) buildBandGroup(out, ctx, group, d, surface);
    });
    for (const Builder& band : bands) appendBuilder(builder, band);
}

}  // namespace ox3d
