#include "ox3d/raster_build.h"

#include "base/check.h"
#include "base/parallel.h"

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

thread_local RasterBackend g_rasterBackend;

}  // namespace

void buildRasterTris(Frame& frame, const mat4& viewProj, int width, int height, bool useMaterialSides,
                     std::vector<RTri>& out, bool shadowPass, SetupTileLists* lists) {
    // The calling thread's lists, kept between frames so that a warm thread
    // neither allocates them nor faults their pages in again. Parts with
    // tile lists are kept apart, so a shadow map drawn in between leaves them.
    // (Named through references: the pool's jobs run on other threads, where
    // the names would mean those threads' own lists.)
    thread_local std::vector<vec4> t_clip;
    thread_local std::vector<ScreenVertex> t_screen;
    thread_local std::vector<Part> t_parts;
    thread_local std::vector<Part> t_listedParts;
    const bool listed = lists && lists->grid.tileSize > 0;
    if (lists) lists->parts = {};
    std::vector<vec4>& clip = t_clip;
    std::vector<ScreenVertex>& screen = t_screen;
    std::vector<Part>& parts = listed ? t_listedParts : t_parts;
    projectVertices(frame.positions, viewProj, clip, width, height, screen);
    RasterSetup setup{&frame, clip, width, height, useMaterialSides, shadowPass, listed ? lists->grid : SetupBins{},
                      screen};
    setupChunks(setup, parts);

    if (std::none_of(parts.begin(), parts.end(), [](const Part& p) { return !p.deferred.empty(); })) {
        // Nothing to clip: the parts are copied in place on the pool, over
        // the list's last triangles (so a warm list is not cleared first).
        std::vector<uint32_t> localFirst;
        std::vector<uint32_t>& first = listed ? lists->first : localFirst;
        first.assign(parts.size() + 1, 0);
        for (size_t i = 0; i < parts.size(); ++i) first[i + 1] = first[i] + static_cast<uint32_t>(parts[i].tris.size());
        if (listed) lists->parts = parts;
        out.resize(first.back());
        oxle::base::parallelFor({0, static_cast<int64_t>(parts.size())}, 1, [&](oxle::base::IndexRange r) {
            for (int64_t i = r.begin; i < r.end; ++i) {
                const Part& part = parts[static_cast<size_t>(i)];
                std::copy(part.tris.begin(), part.tris.end(),
                          out.begin() + static_cast<std::ptrdiff_t>(first[static_cast<size_t>(i)]));
            }
        });
        return;
    }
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

namespace {

// Triangles per job of the parallel binning; fewer triangles are binned on
// the calling thread.
constexpr size_t kBinChunk = 4096;
constexpr size_t kMaxBinJobs = 64;

}  // namespace

void binTiles(std::span<const RTri> tris, int tileSize, int tilesX, int tilesY,
              std::vector<std::vector<uint32_t>>& bins, int margin) {
    OXLE_CHECK(tileSize > 0 && tilesX >= 0 && tilesY >= 0, "bad tile grid");
    const size_t tiles = static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY);
    bins.assign(tiles, {});
    const size_t jobs = std::min(kMaxBinJobs, (tris.size() + kBinChunk - 1) / kBinChunk);
    if (jobs <= 1 || tiles == 0) {
        for (size_t i = 0; i < tris.size(); ++i) {
            const TileSpan s = tileSpan(tris[i], tileSize, tilesX, tilesY, margin);
            for (int64_t ty = s.y0; ty <= s.y1; ++ty)
                for (int64_t tx = s.x0; tx <= s.x1; ++tx)
                    bins[static_cast<size_t>(ty * tilesX + tx)].push_back(static_cast<uint32_t>(i));
        }
        return;
    }
    // In parallel and in the same order: each job counts its triangles per
    // tile, every tile is sized and given each job's first place, and each
    // job writes its triangles at its places.
    const size_t per = (tris.size() + jobs - 1) / jobs;
    std::vector<uint32_t> places(jobs * tiles, 0);
    const auto eachJob = [&](const auto& fn) {
        oxle::base::parallelFor({0, static_cast<int64_t>(jobs)}, 1, [&](oxle::base::IndexRange r) {
            for (int64_t j = r.begin; j < r.end; ++j) {
                const auto job = static_cast<size_t>(j);
                uint32_t* at = &places[job * tiles];
                const size_t end = std::min(tris.size(), (job + 1) * per);
                for (size_t i = job * per; i < end; ++i) {
                    const TileSpan s = tileSpan(tris[i], tileSize, tilesX, tilesY, margin);
                    for (int64_t ty = s.y0; ty <= s.y1; ++ty)
                        for (int64_t tx = s.x0; tx <= s.x1; ++tx)
                            fn(at[ty * tilesX + tx], static_cast<size_t>(ty * tilesX + tx), i);
                }
            }
        });
    };
    eachJob([](uint32_t& count, size_t, size_t) { ++count; });
    oxle::base::parallelFor({0, static_cast<int64_t>(tiles)}, 256, [&](oxle::base::IndexRange r) {
        for (int64_t t = r.begin; t < r.end; ++t) {
            uint32_t total = 0;
            for (size_t job = 0; job < jobs; ++job) {
                uint32_t& p = places[job * tiles + static_cast<size_t>(t)];
                const uint32_t n = p;
                p = total;
                total += n;
            }
            bins[static_cast<size_t>(t)].resize(total);
        }
    });
    eachJob([&](uint32_t& place, size_t tile, size_t i) { bins[tile][place++] = static_cast<uint32_t>(i); });
}

void setRasterBackend(RasterBackend fn) { g_rasterBackend = std::move(fn); }

const RasterBackend& rasterBackend() { return g_rasterBackend; }

}  // namespace ox3d
