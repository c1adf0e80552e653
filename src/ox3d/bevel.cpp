/*
 * Turns bevel settings into a list of rings, each with an inset, a depth and a normal, and
 * extrudes an outline with such a list. profileAt gives the curve, makeProfile samples it, and
 * standardRings cleans the settings and shifts the insets. buildGlyphParts then groups contours
 * that could touch once widened, extrudes each group into its own Builder in parallel and joins
 * the results serially, so the order of the mesh does not depend on thread timing.
 */
#include "ox3d/bevel.h"

#include "ox3d/parallel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <numeric>
#include <cstdint>
#include <utility>

namespace ox3d {

// The normal is perpendicular to the curve scaled by width and depth, which is why the two are
// swapped: a straight bevel 2 wide and 1 deep has the normal (1, 2).
ProfilePoint profileAt(int kind, double t, double width, double depth) {
    const double a = width, b = depth;
    const double angle = t * std::numbers::pi / 2;
    ProfilePoint p;
    if (kind == 1 || kind == 3) {  // angular
        p.f = t;
        p.g = t;
        p.normalOut = b;
        p.normalZ = a;
    } else if (kind == 2) {  // concave
        p.f = std::sin(angle);
        p.g = 1 - std::cos(angle);
        p.normalOut = std::sin(angle) * b;
        p.normalZ = std::cos(angle) * a;
    } else {  // round
        // The round shape leaves the wall with a horizontal normal at t = 0 and reaches the face
        // with a vertical one at t = 1; the concave shape does the reverse.
        p.f = 1 - std::cos(angle);
        p.g = std::sin(angle);
        p.normalOut = std::cos(angle) * b;
        p.normalZ = std::sin(angle) * a;
    }
    return p;
}

std::vector<ProfileRing> makeProfile(int kind, int segments, double width, double depth, double halfDepth) {
    const int n = segments >= 2 ? segments : 1;
    const double a = width, b = depth, c = halfDepth;
    std::vector<ProfileRing> rings;
    rings.reserve(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const ProfilePoint p = profileAt(kind, static_cast<double>(i) / n, a, b);
        ProfileRing ring;
        ring.normalOut = p.normalOut;
        ring.normalZ = p.normalZ;
        // The end rings take their values directly, because the cosine of a rounded pi / 2 is not
        // exactly zero and the bevel would miss the wall or the face slightly. For a round bevel
        // with 2 segments, width 2, depth 1 and half depth 5, the rings (inset, z) are (0, 4),
        // (0.586, 4.707) and (2, 5).
        ring.inset = i == 0 ? 0 : i == n ? a : p.f * a;
        ring.z = i == n ? c : (c - b) + (i > 0 ? p.g * b : 0);
        rings.push_back(ring);
    }
    return rings;
}

ExtrudeProfile standardRings(const TextParams& params) {
    constexpr double kMinBevel = 1e-6;
    ExtrudeProfile out;
    out.halfDepth = std::fmax(static_cast<double>(params.depth), 0.0) * 0.5;
    // fmax returns the other operand for NaN, so NaN settings end up as 0 just like negative ones.
    const double w = std::fmax(static_cast<double>(params.bevelWidth), 0.0);
    // The bevel may not go deeper than half the solid, or the front and back bevels would pass
    // through each other.
    const double d = std::fmin(out.halfDepth, std::fmax(static_cast<double>(params.bevelDepth), 0.0));
    out.bevel = w > kMinBevel && d > kMinBevel && out.halfDepth > kMinBevel;
    out.rings = makeProfile(params.bevelProfile, out.bevel ? params.bevelSegments : 1, out.bevel ? w : 0,
                            out.bevel ? d : 0, out.halfDepth);
    if (out.bevel) {
        for (ProfileRing& ring : out.rings) ring.inset -= w;
    } else {
        // With zero width and depth both rings coincide at the half depth, so one is enough.
        out.rings.resize(1);
    }
    return out;
}

namespace {

struct Box {
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
    bool empty = true;
};

bool overlaps(const Box& a, const Box& b) {
    if (a.empty || b.empty) return false;
    // Boxes that merely touch count as overlapping, so doubtful neighbours stay in one piece.
    return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

// The second loop points every visited node straight at the root, which keeps later lookups short.
size_t findRoot(std::vector<size_t>& parent, size_t i) {
    size_t root = i;
    while (parent[root] != root) root = parent[root];
    while (parent[i] != root) i = std::exchange(parent[i], root);
    return root;
}

// Clusters of paths whose widened boxes meet, each listing its paths in
// input order, numbered by their first path.
std::vector<PathsD> clusters(const PathsD& paths, double margin) {
    std::vector<Box> boxes(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        Box& box = boxes[i];
        for (const PointD& p : paths[i]) {
            if (box.empty) box = {p.x, p.y, p.x, p.y, false};
            box.minX = std::min(box.minX, p.x);
            box.minY = std::min(box.minY, p.y);
            box.maxX = std::max(box.maxX, p.x);
            box.maxY = std::max(box.maxY, p.y);
        }
        box.minX -= margin;
        box.minY -= margin;
        box.maxX += margin;
        box.maxY += margin;
    }
    std::vector<size_t> parent(paths.size());
    std::iota(parent.begin(), parent.end(), size_t{0});
    // Joining is transitive: if A meets B and B meets C, all three share a cluster even when A and
    // C are far apart. A hole's box lies within that of its outer contour, so the two stay
    // together.
    for (size_t j = 0; j < paths.size(); ++j)
        for (size_t k = j + 1; k < paths.size(); ++k)
            if (overlaps(boxes[j], boxes[k])) parent[findRoot(parent, k)] = findRoot(parent, j);

    std::vector<PathsD> out;
    std::vector<size_t> clusterOfRoot(paths.size(), SIZE_MAX);
    for (size_t i = 0; i < paths.size(); ++i) {
        size_t& c = clusterOfRoot[findRoot(parent, i)];
        if (c == SIZE_MAX) {
            c = out.size();
            out.emplace_back();
        }
        out[c].push_back(paths[i]);
    }
    return out;
}

}  // namespace

void buildGlyphParts(Builder& builder, const PathsD& paths, const std::vector<ProfileRing>& rings, bool bevel,
                     double halfDepth, double size) {
    constexpr double kRelativeMargin = 1e-4;
    constexpr double kMinMargin = 1e-6;
    if (!g_partsParallel.load()) {
        buildGlyph(builder, paths, rings, bevel, halfDepth, size);
        return;
    }
    double reach = 0;
    for (const ProfileRing& ring : rings) reach = std::max(reach, std::fabs(ring.inset));
    // Every box grows by the margin on each side. With size 100 and reach 2 the margin is 2.01, so
    // pieces up to 4.02 apart are still built as one.
    const double margin = std::max(size * kRelativeMargin, kMinMargin) + reach;
    const std::vector<PathsD> groups = clusters(paths, margin);
    if (groups.size() <= 1) {
        buildGlyph(builder, paths, rings, bevel, halfDepth, size);
        return;
    }
    std::vector<Builder> parts(groups.size());
    parallelFor(static_cast<int>(groups.size()), [&](int i) {
        Builder& part = parts[static_cast<size_t>(i)];
        // The parts take over the whole glyph's texture box; otherwise each piece would be mapped
        // without regard to the others.
        part.uvBox = builder.uvBox;
        part.glyphNumber = builder.glyphNumber;
        buildGlyph(part, groups[static_cast<size_t>(i)], rings, bevel, halfDepth, size);
    });
    for (const Builder& part : parts) appendBuilder(builder, part);
}

}  // namespace ox3d
