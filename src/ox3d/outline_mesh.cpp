/*
 * Builds extruded meshes from flattened polylines, either one outline or a set of glyphs, by way
 * of the outline cache. On a miss the polylines become double paths, are united so that overlaps
 * vanish, are extruded into a Builder and leave it through finishMesh. Glyphs are united and
 * extruded in parallel, one slot per glyph, then merged serially in order, so thread timing does
 * not affect the order of the vertices.
 */
#include "ox3d/outline_mesh.h"

#include "ox3d/bevel.h"
#include "ox3d/glyph_extrude.h"
#include "ox3d/parallel.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace ox3d {

namespace {

constexpr double kMinSize = 1e-4;

// Being non-null, an empty mesh is stored by cachedMesh too, so unusable input under a nonzero key
// is not worked through again while the entry lasts.
MeshPtr emptyMesh() { return std::make_shared<const Mesh>(); }

// Polylines of at least three points as double paths, widening extent by
// every point taken. Points that are not finite are left out.
PathsD convert(const Polylines& polylines, AABB& extent) {
    PathsD out;
    for (const Polyline& line : polylines) {
        if (line.size() < 3) continue;
        PathD path;
        path.reserve(line.size());
        for (const vec2& p : line)
            if (std::isfinite(p.x) && std::isfinite(p.y)) path.push_back({p.x, p.y});
        if (path.empty()) continue;
        widenBox(extent, {path});
        out.push_back(std::move(path));
    }
    return out;
}

// The non-zero union with every coordinate on the 1e-6 grid.
PathsD unite(const PathsD& paths) {
    PathsD united = unionPaths(paths);
    snapPaths(united);
    return united;
}

// The larger side of the input extent, at least kMinSize.
double sizeOf(const AABB& extent) {
    // Example: an extent 3 wide and 2 high gives 3; a single point gives 1e-4, which keeps the
    // length scale above zero.
    if (extent.empty()) return kMinSize;
    return std::max(
        {static_cast<double>(extent.max.x) - extent.min.x, static_cast<double>(extent.max.y) - extent.min.y, kMinSize});
}

MeshPtr extrudeOutlines(const Polylines& outlines, const TextParams& text, const AABB* box) {
    AABB extent;
    const PathsD paths = convert(outlines, extent);
    if (paths.empty()) return emptyMesh();
    const PathsD united = unite(paths);
    if (united.empty()) return emptyMesh();
    AABB uvBox;
    // A null or empty box falls back on the union's bounds; the size passed on below still comes
    // from the input's extent.
    if (box && !box->empty()) {
        uvBox = *box;
    } else {
        widenBox(uvBox, united);
    }
    return extrudeOutline(united, text, uvBox, sizeOf(extent));
}

MeshPtr extrudeGlyphs(const std::vector<Polylines>& glyphs, const TextParams& text) {
    // Odd glyphs step back by this fraction of the size, at least kMinStep.
    constexpr double kRelativeStep = 1e-4;
    constexpr double kMinStep = 1e-5;
    if (glyphs.empty()) return emptyMesh();
    const int count = static_cast<int>(glyphs.size());
    AABB extent;
    std::vector<PathsD> polygons(glyphs.size());
    bool anyPoint = false;
    // Runs serially because convert widens the one extent shared by the glyphs.
    for (size_t i = 0; i < glyphs.size(); ++i) {
        polygons[i] = convert(glyphs[i], extent);
        anyPoint = anyPoint || !polygons[i].empty();
    }
    if (!anyPoint) return emptyMesh();
    // The unions cost as much as the extrusion, so they run on all cores too;
    // the texture box is gathered afterwards in glyph order.
    parallelFor(count, [&](int i) {
        PathsD& p = polygons[static_cast<size_t>(i)];
        if (!p.empty()) p = unite(p);
    });
    Builder main;
    for (const PathsD& p : polygons) widenBox(main.uvBox, p);

    const ExtrudeProfile profile = standardRings(text);
    const double size = sizeOf(extent);
    std::vector<Builder> parts(glyphs.size());
    // Each call writes just its own element of parts and reads the shared data, so no lock is
    // needed.
    parallelFor(count, [&](int i) {
        const auto at = static_cast<size_t>(i);
        if (polygons[at].empty()) return;
        // One box for the whole set lets a texture run across the glyphs instead of restarting at
        // each of them.
        parts[at].uvBox = main.uvBox;
        buildGlyph(parts[at], polygons[at], profile.rings, profile.bevel, profile.halfDepth, size);
    });
    // Size 2 gives a step of 2e-4; size 0.05 would give 5e-6 and is raised to 1e-5.
    const auto step = static_cast<float>(std::max(size * kRelativeStep, kMinStep));
    // Blank glyphs keep their places, so they count when odd and even are told apart: with a blank
    // at 1, glyphs 0 and 2 both stay unmoved.
    for (size_t i = 0; i < parts.size(); ++i) appendBuilder(main, parts[i], i % 2 == 1 ? -step : 0.0f);
    return finishMesh(main);
}

}  // namespace

void widenBox(AABB& box, const PathsD& paths) {
    for (const PathD& path : paths)
        for (const PointD& p : path) {
            const auto x = static_cast<float>(p.x), y = static_cast<float>(p.y);
            box.min = {std::min(box.min.x, x), std::min(box.min.y, y), 0};
            box.max = {std::max(box.max.x, x), std::max(box.max.y, y), 0};
        }
}

MeshPtr extrudeOutline(const PathsD& outline, const TextParams& text, const AABB& uvBox, double size) {
    if (outline.empty()) return emptyMesh();
    const ExtrudeProfile profile = standardRings(text);
    Builder builder;
    builder.uvBox = uvBox;
    buildGlyphParts(builder, outline, profile.rings, profile.bevel, profile.halfDepth, size);
    return finishMesh(builder);
}

// On a hit the outlines are not looked at, so a nonzero key must identify their points. The lambda
// may capture by reference because cachedMesh calls it before returning.
MeshPtr buildOutlineMesh(const Polylines& outlines, const TextParams& text, uint64_t key, const AABB* box) {
    return cachedMesh(MeshCache::Outline, outlineMeshKey(key, text, box),
                      [&] { return extrudeOutlines(outlines, text, box); });
}

MeshPtr buildGlyphsMesh(const std::vector<Polylines>& glyphs, const TextParams& text, uint64_t key) {
    return cachedMesh(MeshCache::Outline, glyphSetMeshKey(key, text), [&] { return extrudeGlyphs(glyphs, text); });
}

}  // namespace ox3d
