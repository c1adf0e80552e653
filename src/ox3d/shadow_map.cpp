/*
 * Draws and reads a light's shadow map: a square of nearest depths seen from the light, plus a
 * smaller window that holds depth and coverage of fading casters. planShadowMap selects and bins
 * the triangles, rasterShadowMap then draws the tiles in parallel, and shadowFactor turns the
 * stored depths into a light fraction for a point. A map is pending from its plan until a drawing
 * run that skipped no tile, and only then does the mutex-guarded cache accept it. Planned maps are
 * listed per thread instead, found by the same key.
 */
#include "ox3d/shadow_map.h"

#include "base/parallel.h"
#include "ox3d/camera.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/raster_build.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <deque>
#include <mutex>
#include <unordered_map>

namespace ox3d {

namespace {

// Texels are tested in 1/256 steps, the snapping of raster coordinates.
constexpr int64_t kSub = 256;
// Fading coverage at or below this lets all light through; an opaque fading
// caster above kSolidCoverage is drawn into the opaque depth.
constexpr float kMinCoverage = 0.01f;
// Both this and kSolidOpacity must be reached before a fading texel counts as opaque: opacity 1
// with a matte of 0.5 still goes to the fading window.
constexpr float kSolidCoverage = 0.99f;
constexpr float kSolidOpacity = 0.999f;

uint64_t signExtended(int64_t v) { return static_cast<uint64_t>(v); }
uint64_t shadowFloatBits(float v) { return std::bit_cast<uint32_t>(v); }

// An edge counts on its own line when it runs towards -y, or is horizontal
// and runs towards -x (counter-clockwise triangles, y up): shared edges are
// covered once.
bool topLeft(int64_t dx, int64_t dy) { return dy < 0 || (dy == 0 && dx < 0); }

// The integral of the unit tent from -infinity to t.
float tentIntegral(float t) {
    // The tent spans -1 to 1 with area 1, so the integral is 0 before it, 0.5 at its peak at 0 and
    // 1 from t = 1 on.
    if (t <= -1) return 0;
    if (t <= 0) return 0.5f * (t + 1) * (t + 1);
    if (t < 1) return 1 - 0.5f * (1 - t) * (1 - t);
    return 1;
}

// The weight of texel i for a footprint centred on f with radius r texels.
float texelWeight(float f, float r, int i) {
    const float x = f - static_cast<float>(i);
    // A tiny radius would divide by almost zero, so the plain tent serves instead, which is
    // bilinear weighting: f = 3.25 gives texel 3 weight 0.75 and texel 4 weight 0.25.
    if (r < kShadowMinSoftness) return std::max(1 - std::fabs(x), 0.0f);
    // The tent averaged over a box 2r wide. With f = 3 and r = 1, texels 2, 3 and 4 get 0.25, 0.5
    // and 0.25; the weights of a whole footprint add up to 1.
    return (tentIntegral(x + r) - tentIntegral(x - r)) / (2 * r);
}

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The coverage a fading caster's texel lets through shadow: its opacity
// times its base picture's alpha and its matte.
float fadingCoverage(const Frame& frame, const RTri& t, const GMat& g, const float b[3]) {
    float c = clamp01(g.material.opacity);
    // The picture's alpha counts only where the plain vertex uvs place it, because no projection,
    // scale or rotation is applied here.
    const bool baseAlpha = g.baseColorMap && g.baseColorMap->hasAlpha && !g.projected && g.material.uvScale == 1 &&
                           g.material.uvRotation == 0;
    if (!baseAlpha && !g.matteMap) return c;
    // Perspective-correct weights for the surface attributes.
    float pw[3];
    float sum = 0;
    // The weights b are linear on the map, not on the surface. Weights 0.5 and 0.5 with invW 1 and
    // 0.25 become 0.5 and 0.125, and after division by their sum 0.8 and 0.2.
    for (int i = 0; i < 3; ++i) sum += pw[i] = b[i] * t.invW[i];
    // Written as a negation so that a NaN sum also falls back to the opacity alone, as a zero sum
    // does.
    if (!(std::fabs(sum) > 0)) return c;
    for (float& w : pw) w /= sum;
    if (baseAlpha) {
        vec2 uv{0, 0};
        for (int i = 0; i < 3; ++i) {
            const vec2& v = frame.uvs[t.vert[i]];
            uv.x += pw[i] * v.x;
            uv.y += pw[i] * v.y;
        }
        c *= g.baseColorMap->sample(clamp01(uv.x), clamp01(uv.y), 0).w;
    }
    if (g.matteMap) {
        vec3 p;
        for (int i = 0; i < 3; ++i) p = p + pw[i] * frame.positions[t.vert[i]];
        c *= matteCoverage(g, p);
    }
    return c;
}

struct TileRange {
    int x0, y0, x1, y1;  // inclusive texels
};

// Writes only texels inside its tile, so several tiles can be drawn at once without locks although
// a triangle may sit in more than one bin. Results are kept with min and max, so the order of
// triangles does not matter.
void rasterTile(const Frame& frame, ShadowMap& map, const std::vector<uint32_t>& bin, TileRange tile) {
    const int n = map.size;
    for (uint32_t index : bin) {
        const RTri& t = map.tris[index];
        const GMat& g = frame.materials[t.mat];
        const bool fading = fadingCaster(g);
        const float minX = std::min({t.sx[0], t.sx[1], t.sx[2]}), maxX = std::max({t.sx[0], t.sx[1], t.sx[2]});
        const float minY = std::min({t.sy[0], t.sy[1], t.sy[2]}), maxY = std::max({t.sy[0], t.sy[1], t.sy[2]});
        const int x0 = std::max(tile.x0, static_cast<int>(std::floor(minX)));
        const int x1 = std::min(tile.x1, static_cast<int>(std::ceil(maxX)));
        const int y0 = std::max(tile.y0, static_cast<int>(std::floor(minY)));
        const int y1 = std::min(tile.y1, static_cast<int>(std::ceil(maxY)));
        if (x0 > x1 || y0 > y1) continue;
        int64_t X[3], Y[3];
        for (int i = 0; i < 3; ++i) {
            // Whole steps make the edge tests below exact: 10.5 becomes 2688, and two triangles
            // that share a vertex position get the same integers for it.
            X[i] = roundSteps(static_cast<double>(t.sx[i]) * kSub);
            Y[i] = roundSteps(static_cast<double>(t.sy[i]) * kSub);
        }
        const int64_t area2 = (X[1] - X[0]) * (Y[2] - Y[0]) - (Y[1] - Y[0]) * (X[2] - X[0]);
        // Drops clockwise triangles and those that snapping has made flat, which also keeps the
        // division by area2 below defined.
        if (area2 <= 0) continue;
        // Edge i lies opposite vertex i, from vertex a to vertex b. A texel
        // centre is inside an edge when e > 0, or e == 0 on a top or left
        // edge: when e - bias >= 0 (bias 0 on those edges, else 1). Along a
        // row e steps by -(Y[b] - Y[a]) kSub a texel.
        const int ea[3] = {1, 2, 0}, eb[3] = {2, 0, 1};
        int64_t bias[3], dx[3], dy[3];
        for (int i = 0; i < 3; ++i) {
            dx[i] = X[eb[i]] - X[ea[i]];
            dy[i] = Y[eb[i]] - Y[ea[i]];
            bias[i] = topLeft(dx[i], dy[i]) ? 0 : 1;
        }
        const double inv = 1.0 / static_cast<double>(area2);
        for (int y = y0; y <= y1; ++y) {
            // Texels are tested at their centres, so texel 0 lies at step 128.
            const int64_t py = kSub * y + kSub / 2, px0 = kSub * x0 + kSub / 2;
            int64_t row[3];
            for (int i = 0; i < 3; ++i) row[i] = dx[i] * (py - Y[ea[i]]) - dy[i] * (px0 - X[ea[i]]) - bias[i];
            for (int x = x0; x <= x1; ++x) {
                // The current values are copied and the row advanced before any continue, so that
                // skipped texels still move the edges on.
                const int64_t e0 = row[0], e1 = row[1], e2 = row[2];
                for (int i = 0; i < 3; ++i) row[i] -= dy[i] * kSub;
                // The sign bit of the OR is set when at least one value is negative, so one
                // comparison tests all three edges.
                if ((e0 | e1 | e2) < 0) continue;
                // The bias serves only the inside test. With it added back, the three values sum
                // to area2 and the weights to 1, apart from rounding.
                const int64_t e[3] = {e0 + bias[0], e1 + bias[1], e2 + bias[2]};
                const float b[3] = {static_cast<float>(e[0] * inv), static_cast<float>(e[1] * inv),
                                    static_cast<float>(e[2] * inv)};
                const float z = b[0] * t.sz[0] + b[1] * t.sz[1] + b[2] * t.sz[2];
                float& texel = map.depth[static_cast<size_t>(y) * n + x];
                if (!fading) {
                    texel = std::min(texel, z);
                    continue;
                }
                const float c = fadingCoverage(frame, t, g, b);
                // Also skips a NaN coverage, which must not enter the buffers.
                if (!(c > kMinCoverage)) continue;
                if (g.material.opacity < kSolidOpacity || c < kSolidCoverage) {
                    const int wx = x - map.windowX, wy = y - map.windowY;
                    if (wx < 0 || wy < 0 || wx >= map.windowW || wy >= map.windowH) continue;
                    const size_t at = static_cast<size_t>(wy) * map.windowW + wx;
                    map.fadeDepth[at] = std::min(map.fadeDepth[at], z);
                    // Depth and coverage are kept apart: where casters of 0.3 and 0.6 overlap, the
                    // texel holds the nearest depth of the two and coverage 0.6.
                    map.fadeAlpha[at] = std::max(map.fadeAlpha[at], c);
                } else {
                    texel = std::min(texel, z);
                }
            }
        }
    }
}

}  // namespace

// Transparent materials without the fade flag are not fading casters; planShadowMap drops them as
// glass.
bool fadingCaster(const GMat& material) { return material.transparent && material.material.fade; }

// Projects p through a 3 by 4 matrix stored row by row and reads the matte's alpha there. Without
// a matte the coverage is full.
float matteCoverage(const GMat& material, const vec3& p) {
    if (!material.matteMap) return 1;
    const auto& m = material.material.matteXf;
    const float u = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    const float v = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    const float w = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
    // Points at or behind the projection's plane get no coverage, and the division below never
    // sees a w near zero.
    if (!(w > kShadowMinW)) return 0;
    const float mu = u / w, mv = v / w;
    if (!(mu >= 0 && mu <= 1 && mv >= 0 && mv <= 1)) return material.material.matteOutside;
    return material.matteMap->sample(mu, mv, 0).w;
}

// Softness and strength are left out because shadowFactor applies them at lookup, so changing them
// keeps a drawn map usable. A light index out of range throws.
uint64_t shadowKey(const Frame& frame, int light, int size, int face) {
    const Light& l = frame.lights.at(static_cast<size_t>(light));
    uint64_t h = frame.geometryKey;
    h = hashCombine(h, signExtended(size));
    h = hashCombine(h, signExtended(l.type));
    h = hashCombine(h, signExtended(static_cast<int64_t>(face) + 1));
    for (const GMat& g : frame.materials)
        if (fadingCaster(g)) h = hashCombine(h, shadowFloatBits(g.material.opacity));
    for (float v : {l.yaw, l.pitch, l.position.x, l.position.y, l.position.z, l.coneAngle})
        h = hashCombine(h, shadowFloatBits(v));
    return hashCombine(h, signExtended(static_cast<int64_t>(l.emitter) + 1));
}

// Fills in everything but the texels; rasterShadowMap must run before the map holds any depth. The
// frame's materials and vertices must still match the triangles by then.
std::shared_ptr<ShadowMap> planShadowMap(Frame& frame, int light, int size, int face) {
    auto map = std::make_shared<ShadowMap>();
    map->size = size;
    map->light = light;
    map->key = shadowKey(frame, light, size, face);
    const Light& l = frame.lights.at(static_cast<size_t>(light));
    shadowView(frame.bounds, l, size, face, map->viewProj, map->texelWorld, map->perspective);
    buildRasterTris(frame, map->viewProj, size, size, false, map->tris, true);

    // Glass casts no shadow, and a light does not cast its own object's.
    const int owner = l.emitter;
    // A negative emitter means that the light belongs to no object, so only glass is removed.
    std::erase_if(map->tris, [&](const RTri& t) {
        const GMat& g = frame.materials[t.mat];
        return (g.transparent && !g.material.fade) || (owner >= 0 && g.objectIndex == owner);
    });

    // The box starts inside out, so without fading casters it fails the test below and the window
    // stays empty.
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (const RTri& t : map->tris) {
        if (!fadingCaster(frame.materials[t.mat])) continue;
        for (int i = 0; i < 3; ++i) {
            minX = std::min(minX, t.sx[i]);
            maxX = std::max(maxX, t.sx[i]);
            minY = std::min(minY, t.sy[i]);
            maxY = std::max(maxY, t.sy[i]);
        }
    }
    if (minX <= maxX && minY <= maxY) {
        // The window is widened by a margin and its high end is exclusive. A box from 10.3 to 20.6
        // on a large map gives 9 and 23, so 14 texels, 9 to 22.
        const auto low = [&](float v) { return std::clamp(static_cast<int>(std::floor(v)) - 1, 0, size - 1); };
        const auto high = [&](float v) { return std::clamp(static_cast<int>(std::ceil(v)) + 2, 0, size); };
        map->windowX = low(minX);
        map->windowY = low(minY);
        map->windowW = std::max(high(maxX) - map->windowX, 0);
        map->windowH = std::max(high(maxY) - map->windowY, 0);
    }
    map->fading = map->windowW > 0 && map->windowH > 0;
    if (!map->fading) map->windowX = map->windowY = map->windowW = map->windowH = 0;

    // Rounded up, so a map one texel larger than a tile gets two tiles a side. rasterShadowMap
    // must compute the same count, as it finds the bins by tile number.
    const int tiles = (size + kShadowTile - 1) / kShadowTile;
    binTiles(map->tris, kShadowTile, tiles, tiles, map->bins, 0);
    map->pending = true;
    return map;
}

// Runs once for each plan: triangles and bins are emptied at the end even after a cancel, so a map
// left pending has to be planned again. A null cancel draws every tile.
void rasterShadowMap(const Frame& frame, ShadowMap& map, const std::atomic<bool>* cancel) {
    const int n = map.size;
    // Texels that no caster touches keep the far depth.
    map.depth.assign(static_cast<size_t>(n) * n, kShadowFar);
    if (map.fading) {
        const size_t window = static_cast<size_t>(map.windowW) * map.windowH;
        map.fadeDepth.assign(window, kShadowFar);
        map.fadeAlpha.assign(window, 0);
    }
    const int tiles = (n + kShadowTile - 1) / kShadowTile;
    std::atomic<bool> skipped{false};
    auto job = [&](oxle::base::IndexRange range) {
        for (int64_t i = range.begin; i < range.end; ++i) {
            // The flag is looked at once per tile, so a tile already begun is still finished.
            if (cancel && cancel->load(std::memory_order_relaxed)) {
                skipped.store(true, std::memory_order_relaxed);
                continue;
            }
            // Tiles are numbered row by row: with 4 a side, tile 5 is column 1 of row 1.
            const int tx = static_cast<int>(i % tiles), ty = static_cast<int>(i / tiles);
            const TileRange tile{tx * kShadowTile, ty * kShadowTile,
                                 std::min(tx * kShadowTile + kShadowTile - 1, n - 1),
                                 std::min(ty * kShadowTile + kShadowTile - 1, n - 1)};
            if (static_cast<size_t>(i) < map.bins.size())
                rasterTile(frame, map, map.bins[static_cast<size_t>(i)], tile);
        }
    };
    oxle::base::parallelFor({0, static_cast<int64_t>(tiles) * tiles}, 1, job);

    // Skipped tiles read as lit: such a map is not complete, and stays pending
    // so that it is never taken for a finished one.
    map.pending = skipped.load();
    map.tris = {};
    for (auto& bin : map.bins) bin = {};
    map.bins.clear();
    map.bins.shrink_to_fit();
}

namespace {

// The mutex guards the table, not the maps in it. Callers share ownership, so a map they hold
// outlives its removal from the cache.
struct ShadowCache {
    std::mutex mutex;
    std::unordered_map<uint64_t, std::shared_ptr<ShadowMap>> maps;
    ShadowCache() { maps.max_load_factor(1); }
};

ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
}

// Each thread has its own list, so no lock is needed, and a map planned on one thread is not found
// from another.
thread_local std::deque<std::shared_ptr<ShadowMap>> t_planned;

}  // namespace

std::shared_ptr<ShadowMap> cachedShadowMap(uint64_t key) {
    ShadowCache& c = shadowCache();
    std::lock_guard lock(c.mutex);
    auto it = c.maps.find(key);
    return it == c.maps.end() ? nullptr : it->second;
}

void cacheShadowMap(const std::shared_ptr<ShadowMap>& map) {
    if (!map || map->pending) return;
    ShadowCache& c = shadowCache();
    std::lock_guard lock(c.mutex);
    // The whole cache is emptied rather than its oldest entry. The size is tested before the
    // insertion, so it can reach one more than the limit.
    if (c.maps.size() > kShadowCacheLimit) c.maps.clear();
    c.maps[map->key] = map;
}

size_t cachedShadowMapCount() {
    ShadowCache& c = shadowCache();
    std::lock_guard lock(c.mutex);
    return c.maps.size();
}

void clearShadowCache() {
    ShadowCache& c = shadowCache();
    std::lock_guard lock(c.mutex);
    c.maps.clear();
}

std::shared_ptr<ShadowMap> plannedShadowMap(uint64_t key) {
    // Searched from the oldest on, so of two maps with the same key the earlier one is returned.
    for (const auto& map : t_planned)
        if (map->key == key) return map;
    return nullptr;
}

void addPlannedShadowMap(std::shared_ptr<ShadowMap> map) {
    if (t_planned.size() >= kShadowCacheLimit) t_planned.pop_front();
    t_planned.push_back(std::move(map));
}

size_t plannedShadowMapCount() { return t_planned.size(); }

// Returns the share of the light that reaches p, from 1 for fully lit down to 1 minus the shadow
// strength. Whatever the map cannot answer counts as lit.
float shadowFactor(const ShadowMap& map, const vec3& p, const Light& light) {
    const float* m = map.viewProj.m;
    const float qx = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
    const float qy = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
    const float qz = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
    const float qw = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
    if (!(qw > kShadowMinW)) return 1;
    const float u = 0.5f * qx / qw + 0.5f, v = 0.5f * qy / qw + 0.5f, d = qz / qw;
    // Points outside the map or beyond its depth range are lit, and so are NaN coordinates, which
    // would otherwise reach the conversion to int.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1 && d <= 1)) return 1;
    const int n = map.size;
    // A map that is planned but not yet drawn has no depths and reads as lit.
    if (n <= 0 || map.depth.size() < static_cast<size_t>(n) * n) return 1;

    // Texel i has its centre at i + 0.5, as in rasterTile. With n = 4, u = 0.375 gives fx = 1,
    // exactly on texel 1.
    const float fx = static_cast<float>(n) * u - 0.5f, fy = static_cast<float>(n) * v - 0.5f;
    const float r = std::max(light.shadowSoftness, 0.0f);
    // The tested depth is moved a little towards the light, so that a surface does not shadow
    // itself through rounding and texel size.
    const float test = d - (map.perspective ? kShadowPerspectiveBias : kShadowOrthoBias);
    const bool fadeBuffers = map.fading && !map.fadeDepth.empty();

    // These bounds take in every texel with a weight above zero, which reaches less than r + 1
    // from the centre.
    const int x0 = static_cast<int>(std::floor(fx - r)), x1 = static_cast<int>(std::ceil(fx + r));
    const int y0 = static_cast<int>(std::floor(fy - r)), y1 = static_cast<int>(std::ceil(fy + r));
    // The column weights are the same on every row: worked out once when the
    // footprint is narrow enough for the buffer.
    constexpr int kColumns = 64;
    std::array<float, kColumns> columns;
    // At a difference of 63 the 64 columns just fit; wider footprints compute each weight in the
    // loop instead.
    const bool keep = x1 - x0 < kColumns;
    if (keep)
        for (int x = x0; x <= x1; ++x) columns[static_cast<size_t>(x - x0)] = texelWeight(fx, r, x);
    float s = 0;
    for (int y = y0; y <= y1; ++y) {
        const float wy = texelWeight(fy, r, y);
        if (!(wy > 0)) continue;
        for (int x = x0; x <= x1; ++x) {
            const float wx = keep ? columns[static_cast<size_t>(x - x0)] : texelWeight(fx, r, x);
            if (!(wx > 0)) continue;
            // Texels beyond the map's border stay lit, so a shadow softens towards the edge
            // instead of being cut off.
            float vis = 1;
            if (x >= 0 && y >= 0 && x < n && y < n) {
                vis = test <= map.depth[static_cast<size_t>(y) * n + x] ? 1.0f : 0.0f;
                if (vis > 0 && fadeBuffers) {
                    const int wxi = x - map.windowX, wyi = y - map.windowY;
                    if (wxi >= 0 && wyi >= 0 && wxi < map.windowW && wyi < map.windowH) {
                        const size_t at = static_cast<size_t>(wyi) * map.windowW + wxi;
                        // Only a fading caster in front of the point dims it: coverage 0.3 leaves
                        // 0.7 of the light. A texel already dark from an opaque caster never gets
                        // here.
                        if (map.fadeDepth[at] < test) vis = 1 - map.fadeAlpha[at];
                    }
                }
            }
            s += wx * wy * vis;
        }
    }
    const float k = std::clamp(light.shadowStrength, 0.0f, 1.0f);
    // The weights add up to 1, so s is already the lit share. With s = 0.25 and strength 0.8 the
    // result is 1 - 0.8 * 0.75 = 0.4.
    return 1 - k * (1 - s);
}

}  // namespace ox3d
