#include "ox3d/raster_build.h"

#include "base/check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace ox3d {

namespace {

constexpr int kCpuTile = 48;
constexpr double kGpuTileArea = 2304;  // 48 x 48 samples
constexpr double kDenseTiles = 512;
constexpr double kMediumTiles = 64;
// Polygons of a triangle clipped by five planes have at most 3 + 5 vertices.
constexpr size_t kMaxClipVertices = 8;

// One vertex of a polygon being clipped, with every attribute the frame
// keeps per vertex.
struct ClipVertex {
    vec4 clip;
    vec3 position;
    vec3 normal;
    vec2 uv;
};

ClipVertex lerp(const ClipVertex& a, const ClipVertex& b, float t) {
    const auto mix = [t](float p, float q) { return p + (q - p) * t; };
    return {{mix(a.clip.x, b.clip.x), mix(a.clip.y, b.clip.y), mix(a.clip.z, b.clip.z), mix(a.clip.w, b.clip.w)},
            {mix(a.position.x, b.position.x), mix(a.position.y, b.position.y), mix(a.position.z, b.position.z)},
            {mix(a.normal.x, b.normal.x), mix(a.normal.y, b.normal.y), mix(a.normal.z, b.normal.z)},
            {mix(a.uv.x, b.uv.x), mix(a.uv.y, b.uv.y)}};
}

// The clipping planes in the order they are applied: the near plane, then
// the guard band's right, left, top and bottom sides.
float planeValue(int plane, const vec4& c) {
    switch (plane) {
        case 0: return c.z + c.w;
        case 1: return kGuardBand * c.w - c.x;
        case 2: return c.x + kGuardBand * c.w;
        case 3: return kGuardBand * c.w - c.y;
        default: return c.y + kGuardBand * c.w;
    }
}
constexpr int kClipPlanes = 5;

// Sutherland-Hodgman clipping of poly (n vertices) against every plane; the
// vertex count left, below 3 when nothing remains.
size_t clipPolygon(std::array<ClipVertex, kMaxClipVertices>& poly, size_t n) {
    std::array<ClipVertex, kMaxClipVertices> next;
    for (int plane = 0; plane < kClipPlanes && n >= 3; ++plane) {
        size_t m = 0;
        for (size_t k = 0; k < n; ++k) {
            const ClipVertex& a = poly[k];
            const ClipVertex& b = poly[(k + 1) % n];
            const float da = planeValue(plane, a.clip), db = planeValue(plane, b.clip);
            if (da >= 0) next[m++] = a;
            if ((da >= 0) != (db >= 0)) next[m++] = lerp(a, b, da / (da - db));
        }
        OXLE_CHECK(m <= kMaxClipVertices, "clipped polygon too large");
        poly = next;
        n = m;
    }
    return n;
}

// Raster extents far past any raster are held to this many samples so that
// they stay integers.
constexpr double kExtentLimit = 1e12;

int64_t clampedFloor(double v) { return static_cast<int64_t>(std::clamp(std::floor(v), -kExtentLimit, kExtentLimit)); }
int64_t clampedCeil(double v) { return static_cast<int64_t>(std::clamp(std::ceil(v), -kExtentLimit, kExtentLimit)); }

thread_local RasterBackend g_rasterBackend;

}  // namespace

void buildRasterTris(Frame& frame, const mat4& viewProj, int width, int height, bool useMaterialSides,
                     std::vector<RTri>& out, bool shadowPass) {
    std::vector<vec4> clip;
    projectVertices(frame.positions, viewProj, clip);
    RasterSetup setup{&frame, clip, width, height, useMaterialSides, shadowPass};
    const std::vector<Part> parts = setupChunks(setup);

    out.clear();
    out.reserve(frame.indices.size() / 3);
    for (const Part& part : parts) {
        size_t copied = 0;
        for (const auto& [before, tri] : part.deferred) {
            out.insert(out.end(), part.tris.begin() + static_cast<std::ptrdiff_t>(copied),
                       part.tris.begin() + static_cast<std::ptrdiff_t>(before));
            copied = before;

            OXLE_CHECK(frame.normals.size() == frame.positions.size() && frame.uvs.size() == frame.positions.size(),
                       "frame vertex attributes missing");
            std::array<ClipVertex, kMaxClipVertices> poly;
            for (size_t k = 0; k < 3; ++k) {
                const uint32_t v = frame.indices[3 * size_t{tri} + k];
                poly[k] = {clip[v], frame.positions[v], frame.normals[v], frame.uvs[v]};
            }
            const size_t n = clipPolygon(poly, 3);
            if (n < 3) continue;

            const auto first = static_cast<uint32_t>(frame.positions.size());
            for (size_t k = 0; k < n; ++k) {
                clip.push_back(poly[k].clip);
                frame.positions.push_back(poly[k].position);
                frame.normals.push_back(poly[k].normal);
                frame.uvs.push_back(poly[k].uv);
            }
            setup.clip = clip;  // the list may have moved
            const uint32_t mat = frame.triMaterials[tri];
            OXLE_CHECK(mat < frame.materials.size(), "raster triangle material out of range");
            const bool twoSided = !useMaterialSides || frame.materials[mat].doubleSided;
            for (uint32_t k = 1; k + 1 < n; ++k) {
                RTri& t = out.emplace_back();
                if (!setupTriangle(setup, first, first + k, first + k + 1, mat, twoSided, tri, t)) out.pop_back();
            }
        }
        out.insert(out.end(), part.tris.begin() + static_cast<std::ptrdiff_t>(copied), part.tris.end());
    }
}

TileGrid cpuTileGrid(int width, int height, int ss, int filter) {
    TileGrid g;
    g.tileSize = kCpuTile;
    g.tilesX = (std::max(width, 1) + kCpuTile - 1) / kCpuTile;
    g.tilesY = (std::max(height, 1) + kCpuTile - 1) / kCpuTile;
    g.margin = filter == 1 ? 2 * ss : ss;
    return g;
}

TileGrid gpuTileGrid(size_t triangleCount, int width, int height) {
    const double samples = std::max(static_cast<double>(width) * static_cast<double>(height), 1.0);
    const double density = static_cast<double>(triangleCount) * kGpuTileArea / samples;
    TileGrid g;
    g.tileSize = density > kDenseTiles ? 12 : (density > kMediumTiles ? 24 : 48);
    g.tilesX = (std::max(width, 1) + g.tileSize - 1) / g.tileSize;
    g.tilesY = (std::max(height, 1) + g.tileSize - 1) / g.tileSize;
    g.margin = 0;
    return g;
}

void binTiles(std::span<const RTri> tris, int tileSize, int tilesX, int tilesY,
              std::vector<std::vector<uint32_t>>& bins, int margin) {
    OXLE_CHECK(tileSize > 0 && tilesX >= 0 && tilesY >= 0, "bad tile grid");
    bins.assign(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY), {});
    // Floor division, so that a triangle wholly left of (or below) the
    // raster falls in column -1 and is listed nowhere.
    for (size_t i = 0; i < tris.size(); ++i) {
        const RTri& t = tris[i];
        const auto [minX, maxX] = std::minmax({t.sx[0], t.sx[1], t.sx[2]});
        const auto [minY, maxY] = std::minmax({t.sy[0], t.sy[1], t.sy[2]});
        const int64_t x0 = std::max<int64_t>(floorDiv(clampedFloor(double(minX) - margin), tileSize), 0);
        const int64_t x1 = std::min<int64_t>(floorDiv(clampedCeil(double(maxX) + margin), tileSize), tilesX - 1);
        const int64_t y0 = std::max<int64_t>(floorDiv(clampedFloor(double(minY) - margin), tileSize), 0);
        const int64_t y1 = std::min<int64_t>(floorDiv(clampedCeil(double(maxY) + margin), tileSize), tilesY - 1);
        for (int64_t ty = y0; ty <= y1; ++ty)
            for (int64_t tx = x0; tx <= x1; ++tx)
                bins[static_cast<size_t>(ty * tilesX + tx)].push_back(static_cast<uint32_t>(i));
    }
}

void setRasterBackend(RasterBackend fn) { g_rasterBackend = std::move(fn); }

const RasterBackend& rasterBackend() { return g_rasterBackend; }

}  // namespace ox3d
