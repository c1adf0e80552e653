/*
 * Renders a scene into a float picture, on the thread's raster backend when the content and
 * switches allow it, otherwise with the CPU tile rasterizer. renderScene gathers the scene into a
 * Frame, adds lights for emitting materials, sets up environment and camera, plans shadow maps and
 * builds raster triangles, then picks a route. Opaque and fading objects can go out as separate
 * passes, other content as one binned frame; when the backend declines, the same Frame and
 * triangles go through the CPU tiles and picture effects. The light list must be complete before
 * the shadow slots are sized, and maps still pending are drawn on the CPU before the tiles run.
 * Geometry lists, triangles, tile lists and pending maps are thread-local, so renders on different
 * threads do not share them.
 */
#include "ox3d/render_scene.h"

#include "base/parallel.h"
#include "ox3d/bloom.h"
#include "ox3d/camera.h"
#include "ox3d/dof.h"
#include "ox3d/environment.h"
#include "ox3d/frame_gather.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_switches.h"
#include "ox3d/shade.h"
#include "ox3d/shadow_map.h"
#include "ox3d/texture.h"
#include "ox3d/tile_raster.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstddef>
#include <map>
#include <memory>
#include <string>

namespace ox3d {

namespace {

constexpr float kScenePi = 3.14159265358979f;
constexpr int kSceneCubeFaces = 6;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The maps the raster backend still has to draw for this thread's frame.
thread_local std::vector<std::shared_ptr<ShadowMap>> g_pendingShadows;

// The storage of the thread's last frame's geometry lists, kept for its next
// frame: a warm thread neither allocates them nor faults their pages in.
struct GeometryStorage {
    std::vector<vec3> positions, normals;
    std::vector<vec2> uvs;
    std::vector<uint32_t> indices, triMaterials;

    // Exchanges buffers without copying an element. The exchange is symmetric, so the same call
    // lends the storage at the start of a frame and takes it back at the end; a list missing here
    // would be allocated anew for each frame.
    void swapWith(Frame& f) {
        positions.swap(f.positions);
        normals.swap(f.normals);
        uvs.swap(f.uvs);
        indices.swap(f.indices);
        triMaterials.swap(f.triMaterials);
    }
};
thread_local GeometryStorage g_geometry;

// Lends the kept storage to a new frame's (empty) geometry lists, and takes
// the frame's back when the frame ends.
class KeptGeometry {
public:
    explicit KeptGeometry(Frame& frame) : frame_(frame) {
        g_geometry.swapWith(frame_);
        // The lists swapped in still hold the last frame's elements. Clearing drops these but
        // keeps the capacity, which is the point of lending them.
        frame_.positions.clear();
        frame_.normals.clear();
        frame_.uvs.clear();
        frame_.indices.clear();
        frame_.triMaterials.clear();
    }
    // Runs on every way out of the render, cancelled ones included. The guard holds a reference,
    // so it must be declared after the Frame: it is then destroyed first, while the lists still
    // exist.
    ~KeptGeometry() { g_geometry.swapWith(frame_); }
    KeptGeometry(const KeptGeometry&) = delete;
    KeptGeometry& operator=(const KeptGeometry&) = delete;

private:
    Frame& frame_;
};

bool cancelRequested(const RenderOptions& options) {
    return options.cancel && options.cancel->load(std::memory_order_acquire);
}

// Runs row(y) for every row on the shared pool, one job a row.
template <class F>
void eachRow(int rows, const F& row) {
    // Rows run at the same time and in no fixed order, so row(y) may write its own output row and
    // must read its neighbours from a buffer that no row writes.
    oxle::base::parallelFor({0, rows}, 1, [&](oxle::base::IndexRange r) {
        for (int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
    });
}

// True when all eight corners of box lie outside one clip plane (left,
// right, bottom, top or near) of viewProj.
bool boxOutsideView(const AABB& box, const mat4& viewProj) {
    const float* m = viewProj.m;
    // Counts, for each plane, the corners beyond it. All eight must fail the same plane: a box
    // whose corners fail different planes counts as inside, which costs a needless map but never
    // drops a needed one. The far plane is not tested.
    std::array<int, 5> outside{};
    for (int c = 0; c < 8; ++c) {
        // The bits of c pick the corner: c = 5 is binary 101, giving max.x, min.y and max.z.
        const vec3 p{c & 1 ? box.max.x : box.min.x, c & 2 ? box.max.y : box.min.y, c & 4 ? box.max.z : box.min.z};
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float z = m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        // Compared in clip space without dividing by w, so corners behind the viewpoint, where w
        // is negative, need no special case.
        outside[0] += x < -w;
        outside[1] += x > w;
        outside[2] += y < -w;
        outside[3] += y > w;
        outside[4] += z < -w;
    }
    return std::any_of(outside.begin(), outside.end(), [](int n) { return n == 8; });
}

// Gives the frame the shadow map of light (face -1, or a face of a point
// light's cube): planned for the raster backend, or drawn on the CPU through
// the shared cache.
void fetchShadowMap(Frame& frame, bool gpuShadows, const RenderOptions& options, int light, int size, int face) {
    // Cube maps lie six to a light in one flat list: light 2, face 3 is slot 2 * 6 + 3 = 15. The
    // reference is bound with at(), so the slot lists must already be sized for all lights of the
    // frame.
    std::shared_ptr<ShadowMap>& slot =
        face < 0 ? frame.shadows.at(static_cast<size_t>(light))
                 : frame.cubeShadows.at(static_cast<size_t>(light) * kSceneCubeFaces + static_cast<size_t>(face));
    // Without bounds there is nothing to cast a shadow, and the slot stays null.
    if (frame.bounds.empty()) return;
    const uint64_t key = shadowKey(frame, light, size, face);
    if (gpuShadows) {
        std::shared_ptr<ShadowMap> map = plannedShadowMap(key);
        if (!map) {
            map = planShadowMap(frame, light, size, face);
            addPlannedShadowMap(map);
        }
        // A map found by its key may still be undrawn, so it is queued as well as a new one. The
        // queue and the frame's slot share one object: whoever draws the queued map later fills
        // the one the frame already refers to.
        if (map->pending) g_pendingShadows.push_back(map);
        slot = std::move(map);
        return;
    }
    if (std::shared_ptr<ShadowMap> hit = cachedShadowMap(key)) {
        slot = std::move(hit);
        return;
    }
    std::shared_ptr<ShadowMap> map = planShadowMap(frame, light, size, face);
    rasterShadowMap(frame, *map, options.cancel);
    cacheShadowMap(map);
    slot = std::move(map);
}

// Plans or fetches the maps of every shadow-casting light; false when the
// render was cancelled between two lights.
bool planShadows(Frame& frame, const RenderOptions& options) {
    g_pendingShadows.clear();
    const RenderSwitches& sw = renderSwitches();
    // Without a backend, or with either CPU switch set, maps are drawn at once and nothing is
    // queued.
    const bool gpuShadows = static_cast<bool>(rasterBackend()) && !sw.cpuShadows && !sw.cpuOnly;
    std::vector<int> casters;
    // Casters are taken in list order up to the limit. Emitter lights are appended after the
    // scene's own lights, so the scene's lights get their maps first.
    for (size_t i = 0; i < frame.lights.size() && casters.size() < kMaxShadowCasters; ++i) {
        const Light& l = frame.lights[i];
        if (l.enabled && l.castShadow && l.intensity > 0) casters.push_back(static_cast<int>(i));
    }
    // More than four casters halve the side of every map, a quarter of the texels each. A final
    // render with five casters uses 1024 instead of 2048 for a single map and 768 instead of 1536
    // for a cube face; a draft uses 512 and 384.
    const int shrink = casters.size() > 4 ? 2 : 1;
    for (int light : casters) {
        const Light& l = frame.lights[static_cast<size_t>(light)];
        if (l.type == 1 && !frame.bounds.empty()) {
            const int size = (options.draft ? 768 : 1536) / shrink;
            for (int face = 0; face < kSceneCubeFaces; ++face) {
                mat4 viewProj;
                float texel = 0;
                bool perspective = false;
                shadowView(frame.bounds, l, size, face, viewProj, texel, perspective);
                // A face that sees nothing of the scene gets no map, and its slot stays null.
                if (!boxOutsideView(frame.bounds, viewProj))
                    fetchShadowMap(frame, gpuShadows, options, light, size, face);
            }
        } else {
            fetchShadowMap(frame, gpuShadows, options, light, (options.draft ? 1024 : 2048) / shrink, -1);
        }
        if (cancelRequested(options)) return false;
    }
    return true;
}

// The hand-over to the thread's raster backend; reason tells why the frame
// stays on the CPU, or how the backend took it.
bool renderSceneGPU(const Frame& frame, std::span<const RTri> tris, const std::vector<std::vector<uint32_t>>& bins,
                    const TileGrid& grid, const Scene& scene, float* colour, std::string* reason, float* depth,
                    const std::vector<GpuPass>* passes, bool keepOnGpu, bool* kept, bool transparency) {
    // Refuses before any packing when there is no backend or the CPU switch is set. On success
    // kept tells whether the picture stayed on the GPU; on failure it is not written, so the
    // caller initialises it to false.
    const bool backend = static_cast<bool>(rasterBackend());
    if (!backend || renderSwitches().cpuOnly) {
        if (reason) *reason = backend ? "OX3D_CPU set -> CPU" : "no GPU backend -> CPU";
        return false;
    }
    const bool ok = renderSceneBackend(frame, tris, bins, grid.tileSize, grid.tilesX, grid.tilesY, scene,
                                       keepOnGpu ? nullptr : colour, depth, passes, transparency);
    if (!ok) {
        if (reason) *reason = "WebGPU could not take the frame -> CPU";
        return false;
    }
    if (reason) *reason = keepOnGpu ? "WebGPU, kept on the GPU" : "WebGPU";
    if (kept) *kept = keepOnGpu;
    return true;
}

// The frame's route flags.
struct Routing {
    bool fading = false;
    bool glass = false;
    bool visibleBackground = false;
    bool depthOfField = false;
    bool keep = false;
    bool backend = false;
};

Routing routing(const Frame& frame, const Scene& scene, const RenderOptions& options) {
    Routing r;
    // Fading and glass are told apart because they take different routes: a transparent material
    // counts as fading when its fade flag is set and as glass otherwise. One frame can have both.
    for (const GMat& m : frame.materials) {
        if (!m.transparent) continue;
        if (m.material.fade) r.fading = true;
        else r.glass = true;
    }
    r.visibleBackground = scene.environment.enabled && scene.environment.showBackground;
    r.depthOfField = scene.camera.dof && scene.camera.blurAmount > 0;
    // Dither and a caller's background are applied to the pixels on the CPU, so either one forces
    // the picture to be read back.
    r.keep = options.keepOnGpu && options.background == nullptr && !scene.render.dither;
    r.backend = static_cast<bool>(rasterBackend());
    return r;
}

// What the GPU path still does to a picture it read back.
void finishGpuPicture(const Scene& scene, const RenderOptions& options, const Frame& frame, float* out) {
    if (scene.render.dither) applyDither(out, frame.width, frame.height, scene.render.ditherAmount);
    compositeBackground(out, frame.width, frame.height, options);
}

// The depth of field of the CPU picture out (linear light), its result
// display-transformed with settings.
void depthOfFieldCPU(const Frame& frame, const Scene& scene, const std::vector<float>& depth, float* out) {
    const int w = frame.width, h = frame.height;
    const size_t pixels = static_cast<size_t>(w) * static_cast<size_t>(h);
    const Camera& cam = scene.camera;
    const RenderSwitches& sw = renderSwitches();
    DofFrame f = dofFrameWithSwitches();
    f.width = w;
    f.height = h;
    // Blur sizes are given for a picture 1080 rows high and scaled to the real height, so the blur
    // covers the same share of the picture at any size: a maxBlur of 20 becomes 10 at 540 rows and
    // 40 at 2160.
    const float scale = static_cast<float>(h) / 1080.0f;
    f.params = {cam.focusDistance, cam.blurAmount * scale, cam.maxBlur * scale, cam.dofMode};
    f.display = &scene.render;

    // Works on a copy, because out is also where the result is composed.
    std::vector<float> colour(out, out + 4 * pixels);
    std::vector<float> work = depth;
    // The filled rows go to separate buffers, swapped in once all rows are done, so a row never
    // reads neighbours that are already filled. Colour and depth are swapped together to keep them
    // matching.
    if (sw.dofGapFill) {
        std::vector<float> filledColour(colour.size()), filledDepth(work.size());
        eachRow(h, [&](int y) {
            dofGapFillRow(colour.data(), work.data(), w, h, f.params, filledColour.data(), filledDepth.data(), y);
        });
        colour.swap(filledColour);
        work.swap(filledDepth);
    }

    // The largest circle of every 16 x 16 tile, then dilated so that a tile
    // holds every circle that reaches into it.
    const int tx = (w + kDofTileSize - 1) / kDofTileSize, ty = (h + kDofTileSize - 1) / kDofTileSize;
    std::vector<float> tileMax(static_cast<size_t>(tx) * static_cast<size_t>(ty), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Done on one thread, since many pixels update the same tile entry.
            float& m = tileMax[static_cast<size_t>((y / kDofTileSize) * tx + x / kDofTileSize)];
            m = std::max(
                m, dofCircle(work[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)], f.params));
        }
    const int reach = static_cast<int>(std::ceil(f.params.maxRadius / kDofTileSize));
    std::vector<float> tiles(tileMax.size(), 0.0f);
    eachRow(ty, [&](int j) {
        for (int i = 0; i < tx; ++i) {
            float best = 0;
            for (int dj = -reach - 1; dj <= reach + 1; ++dj)
                for (int di = -reach - 1; di <= reach + 1; ++di) {
                    const int ni = i + di, nj = j + dj;
                    if (ni < 0 || nj < 0 || ni >= tx || nj >= ty) continue;
                    const int c = std::max(std::abs(di), std::abs(dj));
                    const float m = tileMax[static_cast<size_t>(nj * tx + ni)];
                    // Two tiles c steps apart have at least c - 1 whole tiles between them, so a
                    // circle matters when its radius exceeds that gap. With 16-pixel tiles a
                    // radius of 20 reaches tiles one and two steps away (gaps 0 and 16) but not
                    // three (gap 32). For the tile itself the gap is negative, so its own maximum
                    // counts.
                    if (m > static_cast<float>((c - 1) * kDofTileSize)) best = std::max(best, m);
                }
            tiles[static_cast<size_t>(j * tx + i)] = best;
        }
    });
    // f keeps plain pointers into tiles and the pyramid vectors below, so these must neither be
    // resized nor go out of scope before the last row has run.
    f.tiles = {tiles.data(), tx, ty};

    // The pyramid: 2 x 2 colour averages (edges clamped), the nearest depth.
    std::vector<float> levelColour[kDofLevels], levelDepth[kDofLevels], gathered[kDofLevels];
    levelColour[0] = std::move(colour);
    levelDepth[0] = std::move(work);
    int lw = w, lh = h;
    for (int l = 0; l < kDofLevels; ++l) {
        if (l > 0) {
            const int pw = lw, ph = lh;
            // Sizes round up so that an odd last column or row is kept. A width of 5 gives 3, and
            // for x = 2 both source columns, 4 and 5, clamp to 4.
            lw = (pw + 1) / 2;
            lh = (ph + 1) / 2;
            const std::vector<float>&pc = levelColour[l - 1], &pd = levelDepth[l - 1];
            std::vector<float>&lc = levelColour[l], &ld = levelDepth[l];
            lc.assign(static_cast<size_t>(4 * lw) * static_cast<size_t>(lh), 0.0f);
            // Starts beyond any real depth so that the minimum below takes the first source pixel.
            // Averaging depths instead would invent a distance between two surfaces.
            ld.assign(static_cast<size_t>(lw) * static_cast<size_t>(lh), 1e30f);
            eachRow(lh, [&](int y) {
                for (int x = 0; x < lw; ++x) {
                    const size_t d = static_cast<size_t>(y * lw + x);
                    for (int k = 0; k < 4; ++k) {
                        const int sx = std::min(pw - 1, 2 * x + k % 2), sy = std::min(ph - 1, 2 * y + k / 2);
                        const size_t s = static_cast<size_t>(sy * pw + sx);
                        for (size_t c = 0; c < 4; ++c) lc[4 * d + c] += 0.25f * pc[4 * s + c];
                        ld[d] = std::min(ld[d], pd[s]);
                    }
                }
            });
        }
        gathered[l].assign(levelColour[l].size(), 0.0f);
        // The largest radius is halved with each level because it is counted in that level's
        // pixels: 40 at level 0 is 10 at level 2.
        f.levels[l] = {levelColour[l].data(), levelDepth[l].data(), lw, lh,
                       f.params.maxRadius / static_cast<float>(1 << l)};
        f.gathered[l] = gathered[l].data();
    }
    // All levels are gathered before any row is composed, because composing receives f with the
    // gathered buffers of every level. Each level has its own output, and its rows are
    // independent.
    for (int l = 0; l < kDofLevels; ++l) eachRow(f.levels[l].height, [&](int y) { dofGatherRow(f, l, y); });
    eachRow(h, [&](int y) { dofComposeRow(f, out, y); });
    if (!sw.dofNoSmooth) {
        // Smoothing reads a snapshot of the composed picture, since out is overwritten row by row
        // while other rows are still being read.
        const std::vector<float> composed(out, out + 4 * pixels);
        eachRow(h, [&](int y) { dofSmoothRow(composed.data(), levelDepth[0].data(), w, h, f.params, out, y); });
    }
}

}  // namespace

// Puts glowing materials with equal rounded settings into one group, so that the number of groups
// stays within kMaxGlowGroups however many materials glow. Materials that do not glow keep -1.
void assignGlowGroups(Frame& frame) {
    frame.glowRadii.clear();
    frame.glowStrengths.clear();
    for (GMat& g : frame.materials) {
        const Material& m = g.material;
        g.glowGroup = -1;
        // The negated comparisons also reject NaN, which would otherwise never match an existing
        // group and open a new one each time.
        if (!m.glow || !(m.glowIntensity > 0) || !(m.emissiveStrength > 0)) continue;
        // Rounded to steps of a half, with a floor of 2: a radius of 7.3 becomes round(14.6) / 2 =
        // 7.5. Strength is three times the intensity in steps of 0.05, so 0.5 gives 30 * 0.05 =
        // 1.5. Since both sides are rounded the same way, the exact float comparison below is
        // reliable.
        const float radius = std::round(std::max(m.bloomRadius, 2.0f) * 2) * 0.5f;
        const float strength = std::round(m.glowIntensity * 60) * 0.05f;
        int group = -1;
        for (size_t i = 0; i < frame.glowRadii.size() && group < 0; ++i)
            if (frame.glowRadii[i] == radius && frame.glowStrengths[i] == strength) group = static_cast<int>(i);
        if (group < 0 && frame.glowRadii.size() < kMaxGlowGroups) {
            frame.glowRadii.push_back(radius);
            frame.glowStrengths.push_back(strength);
            group = static_cast<int>(frame.glowRadii.size()) - 1;
        }
        // When the table is full, a new combination joins the last group and takes on that group's
        // radius and strength.
        g.glowGroup = group < 0 ? kMaxGlowGroups - 1 : group;
    }
}

// Turns each object with light-emitting triangles into one point light, from sums weighted by
// triangle area. Large triangles therefore dominate position, colour and strength, and splitting a
// triangle into smaller ones changes nothing.
void addEmitterLights(Frame& frame) {
    struct Emitter {
        double area = 0;
        vec3 centroid, colour;
        double strength = 0;
        const Material* material = nullptr;
    };
    // Most frames have no emitting material: their triangles are not visited.
    const auto emits = [](const GMat& g) { return g.material.emitLight && g.material.emissiveStrength > 0; };
    if (std::none_of(frame.materials.begin(), frame.materials.end(), emits)) return;
    // An ordered map, so the lights come out in object order and the same frame always yields the
    // same light list.
    std::map<int32_t, Emitter> emitters;
    const size_t tris = frame.indices.size() / 3;
    for (size_t t = 0; t < tris; ++t) {
        const GMat& g = frame.materials.at(frame.triMaterials.at(t));
        const Material& m = g.material;
        if (!m.emitLight || !(m.emissiveStrength > 0)) continue;
        const vec3& a = frame.positions.at(frame.indices[3 * t]);
        const vec3& b = frame.positions.at(frame.indices[3 * t + 1]);
        const vec3& c = frame.positions.at(frame.indices[3 * t + 2]);
        const float area = 0.5f * length(cross(b - a, c - a));
        // Skips degenerate triangles and NaN positions, either of which would spoil the sums.
        if (!(area > 0)) continue;
        vec3 emission = m.emissive;
        if (g.emissiveMap && !g.emissiveMap->levels.empty()) {
            // Samples the middle of the last, smallest level, which stands for the average colour
            // of the whole map.
            const vec4 s = g.emissiveMap->sample(0.5f, 0.5f, static_cast<float>(g.emissiveMap->levels.size() - 1));
            emission = {emission.x * s.x, emission.y * s.y, emission.z * s.z};
        }
        Emitter& e = emitters[g.objectIndex];
        e.area += area;
        e.centroid = e.centroid + ((a + b + c) * (1.0f / 3)) * area;
        e.colour = e.colour + emission * area;
        e.strength += static_cast<double>(area) * m.emissiveStrength;
        // Points into frame.materials, which is not changed before the pointer is used. If an
        // object has several emitting materials, the range and shadow settings come from the last
        // triangle visited.
        e.material = &m;
    }
    const vec3 centre = frame.bounds.empty() ? vec3{0, 0, 0} : (frame.bounds.min + frame.bounds.max) * 0.5f;
    for (const auto& [object, e] : emitters) {
        if (!(e.area > 0)) continue;
        const float inv = static_cast<float>(1 / e.area);
        Light l;
        l.name = "Emission";
        l.type = 1;
        l.enabled = true;
        l.emitter = object;
        l.position = e.centroid * inv;
        l.color = e.colour * inv;
        l.intensity = static_cast<float>(3 * e.strength / e.area);
        l.range = e.material->emitRange;
        l.castShadow = e.material->emitShadows;
        l.shadowSoftness = e.material->emitShadowSoftness;
        l.shadowStrength = e.material->emitShadowStrength;
        // The radius of a sphere with the same surface area: an area of 4 pi gives 1.
        const float r = static_cast<float>(std::sqrt(e.area / (4 * kScenePi)));
        const float d = length(l.position - centre);
        // The angle in degrees at which that sphere appears from the centre of the scene. A radius
        // of 1 at distance 10 gives 2 * atan(0.1), about 11.4 degrees. The distance counts as at
        // least two radii, so an emitter at the centre itself gives about 53 degrees rather than a
        // division by zero.
        l.size = std::clamp(2 * std::atan(r / std::max(d, 2 * r)) * 180 / kScenePi, 0.5f, 60.0f);
        frame.lights.push_back(l);
    }
}

// Sorts the triangles into pass 0 for everything opaque and later passes for fading objects, so
// that objects sharing a pass do not overlap on screen. Groups are placed greedily, in the order
// their first triangle appears, into the first pass with room.
std::vector<GpuPass> fadingPasses(const Frame& frame, std::span<const RTri> tris) {
    struct Group {
        std::vector<uint32_t> tris;
        vec2 boxMin{1e30f, 1e30f}, boxMax{-1e30f, -1e30f};
        int32_t objectId = -1;
    };
    std::vector<GpuPass> passes(1);
    std::vector<Group> groups;
    std::map<int32_t, size_t> groupOf;
    for (size_t i = 0; i < tris.size(); ++i) {
        const RTri& t = tris[i];
        const GMat& g = frame.materials.at(t.mat);
        if (!g.transparent) {
            passes[0].tris.push_back(static_cast<uint32_t>(i));
            continue;
        }
        // groups.size() is read before the new group is appended, so it is the index that group
        // will get. Grouping goes by objectIndex, while the region later carries objectId.
        auto [it, added] = groupOf.emplace(g.objectIndex, groups.size());
        if (added) groups.emplace_back().objectId = g.objectId;
        Group& grp = groups[it->second];
        grp.tris.push_back(static_cast<uint32_t>(i));
        for (int k = 0; k < 3; ++k) {
            grp.boxMin = {std::min(grp.boxMin.x, t.sx[k]), std::min(grp.boxMin.y, t.sy[k])};
            grp.boxMax = {std::max(grp.boxMax.x, t.sx[k]), std::max(grp.boxMax.y, t.sy[k])};
        }
    }
    const int ss = frame.ss;
    // A margin in samples around each box, 6 for two samples per pixel side. It keeps objects in
    // one pass clearly apart and widens the regions and row ranges by the same amount.
    const float m = static_cast<float>(2 * ss + 2);
    for (const Group& grp : groups) {
        // Zero means no pass found yet, which works because pass 0 is reserved for opaque
        // triangles.
        size_t into = 0;
        for (size_t p = 1; p < passes.size() && into == 0; ++p) {
            const GpuPass& pass = passes[p];
            // Tested against the joint box of everything already in the pass. An object lying in a
            // gap between two others is therefore sent to another pass, although it touches
            // neither.
            const bool apart = grp.boxMin.x - m > pass.boxMax.x || grp.boxMax.x + m < pass.boxMin.x ||
                               grp.boxMin.y - m > pass.boxMax.y || grp.boxMax.y + m < pass.boxMin.y;
            if (apart) into = p;
        }
        if (into == 0) {
            // Stops once the list is longer than the limit, leaving the remaining groups unplaced.
            // A result with more than kMaxGpuPasses passes may thus be incomplete, and the caller
            // must discard it.
            if (passes.size() > kMaxGpuPasses) break;
            into = passes.size();
            passes.emplace_back();
        }
        GpuPass& pass = passes[into];
        pass.tris.insert(pass.tris.end(), grp.tris.begin(), grp.tris.end());
        pass.boxMin = {std::min(pass.boxMin.x, grp.boxMin.x), std::min(pass.boxMin.y, grp.boxMin.y)};
        pass.boxMax = {std::max(pass.boxMax.x, grp.boxMax.x), std::max(pass.boxMax.y, grp.boxMax.y)};
        pass.regions.push_back({grp.boxMin.x - m, grp.boxMin.y - m, grp.boxMax.x + m, grp.boxMax.y + m, grp.objectId});
    }
    const int h = frame.height;
    for (size_t p = 0; p < passes.size(); ++p) {
        GpuPass& pass = passes[p];
        if (p == 0) {
            pass.firstRow = 0;
            pass.lastRow = pass.tris.empty() ? -1 : h - 1;
            continue;
        }
        // From samples to output rows, rounded outwards. With ss = 2 and a margin of 6, a box from
        // 20 to 40 covers rows (20 - 6) / 2 = 7 to (40 + 6) / 2 = 23. A box entirely above or
        // below the picture ends with lastRow less than firstRow, meaning no rows.
        pass.firstRow = std::max(0, static_cast<int>(std::floor((pass.boxMin.y - m) / static_cast<float>(ss))));
        pass.lastRow = std::min(h - 1, static_cast<int>(std::ceil((pass.boxMax.y + m) / static_cast<float>(ss))));
    }
    return passes;
}

bool renderScene(const Scene& scene, const RenderOptions& options, float* out, RenderStats* stats) {
    const Clock::time_point start = Clock::now();
    RenderStats local;
    RenderStats& st = stats ? *stats : local;
    st = RenderStats{};
    initColorLUTs();
    Frame frame;
    const KeptGeometry keptGeometry(frame);

    // Sizes.
    const int ss = std::clamp(options.supersample > 0 ? options.supersample : scene.render.supersample, 1, 8);
    frame.width = std::max(options.width, 1);
    frame.height = std::max(options.height, 1);
    frame.ss = ss;
    frame.sampleWidth = frame.width * ss;
    frame.sampleHeight = frame.height * ss;
    frame.transparency = scene.render.transparency;
    frame.specClamp = std::max(scene.render.specClamp, 0.0f);

    Clock::time_point stage = Clock::now();
    gather(scene, frame, &st);
    st.triangles = frame.indices.size() / 3;
    st.gatherMs = msSince(stage);

    frame.lights = scene.lights;
    assignGlowGroups(frame);
    // Must come before the light terms and the shadow slots: both cover frame.lights, and the
    // slots are found by light number, so a light added later would have none.
    addEmitterLights(frame);
    prepareLightTerms(frame);
    frame.shadows.assign(frame.lights.size(), nullptr);
    frame.cubeShadows.assign(frame.lights.size() * kSceneCubeFaces, nullptr);

    Environment env = scene.environment;
    // A disabled environment still fetches a table, that of preset 0, but its intensity becomes 0
    // below.
    if (!env.enabled) env.preset = 0;
    frame.ibl = getEnvironment(env);
    frame.iblRotation = env.rotation * kScenePi / 180;
    frame.iblIntensity = env.enabled && env.intensity > 0 ? env.intensity : 0;
    frame.camera = setupCamera(scene.camera, frame.bounds, frame.width, frame.height, frame.pivot);

    if (cancelRequested(options)) {
        st.cancelled = true;
        return false;
    }
    // The pending list belongs to this frame alone, with or without triangles:
    // a map left from the thread's last frame is never drawn against this one.
    g_pendingShadows.clear();
    if (!frame.indices.empty()) {
        stage = Clock::now();
        const bool planned = planShadows(frame, options);
        st.shadowMs = msSince(stage);
        if (!planned) {
            st.cancelled = true;
            return false;
        }
    }

    stage = Clock::now();
    // Kept between the thread's frames, so that a warm thread does not fault
    // the pages of a large list in again.
    thread_local std::vector<RTri> t_tris;
    std::vector<RTri>& tris = t_tris;
    // The set-up lists the triangles in the CPU tiles as it goes, so the
    // tiles need no binning pass of their own.
    thread_local SetupTileLists t_lists;
    SetupTileLists& lists = t_lists;
    lists.grid = tileBins(frame, scene.render, 0);
    // Also fills lists, whose grid must be set beforehand. The GPU grid that follows depends on
    // the number of triangles produced here, so it cannot be chosen earlier.
    buildRasterTris(frame, frame.camera.viewProj, frame.sampleWidth, frame.sampleHeight, true, tris, false, &lists);
    const TileGrid gpu = gpuTileGrid(tris.size(), frame.sampleWidth, frame.sampleHeight);
    st.setupMs = msSince(stage);
    const Clock::time_point tileStart = Clock::now();
    const auto finish = [&] {
        st.tileMs = msSince(tileStart);
        st.totalMs = msSince(start);
    };

    // Routing.
    const Routing r = routing(frame, scene, options);
    const std::vector<std::vector<uint32_t>> noBins;
    std::string routeANote;
    bool triedA = false;
    // The multi-pass route takes frames whose sole special feature is fading objects. If it fails,
    // the second backend attempt is ruled out too, because its conditions need glass, a visible
    // background, depth of field or no fading at all; the frame goes straight to the CPU.
    if (options.allowGpu && r.fading && !r.glass && !r.visibleBackground && !r.depthOfField && !tris.empty()) {
        triedA = true;
        const std::vector<GpuPass> passes = fadingPasses(frame, tris);
        if (passes.size() > kMaxGpuPasses) {
            routeANote = "too many overlapping fading objects -> CPU";
        } else {
            bool kept = false;
            // The bins are empty because each pass brings its own triangle list.
            if (renderSceneGPU(frame, tris, noBins, gpu, scene, out, &routeANote, options.depthOut, &passes, r.keep,
                               &kept, false)) {
                if (kept) st.keptOnGpu = true;
                else finishGpuPicture(scene, options, frame, out);
                st.onGpu = true;
                st.note = routeANote + ", " + std::to_string(passes.size()) + " passes";
                finish();
                return true;
            }
        }
    }
    // With this flag the backend draws glass, fading and the background itself. Fading alone is
    // absent here, as the passes above handle it, but fading with depth of field is included
    // because they exclude it.
    const bool transparencyPass = r.backend && (r.glass || r.visibleBackground || (r.fading && r.depthOfField));
    if (options.allowGpu && !tris.empty() && (transparencyPass || !(r.fading || r.glass || r.visibleBackground))) {
        std::vector<std::vector<uint32_t>> bins;
        // Binned only for a backend that may take the frame.
        if (r.backend && !renderSwitches().cpuOnly) binTiles(tris, gpu.tileSize, gpu.tilesX, gpu.tilesY, bins, 0);
        bool kept = false;
        std::string note;
        if (renderSceneGPU(frame, tris, bins, gpu, scene, out, &note, options.depthOut, nullptr, r.keep, &kept,
                           transparencyPass)) {
            if (kept) st.keptOnGpu = true;
            else finishGpuPicture(scene, options, frame, out);
            st.onGpu = true;
            st.note = transparencyPass ? note + ", transparency pass" : note;
            finish();
            return true;
        }
        st.note = note;
    } else if (triedA) {
        st.note = routeANote;
    } else if (r.glass) {
        st.note = "glass (Transparency) -> CPU";
    } else if (r.visibleBackground) {
        st.note = "visible background -> CPU";
    } else if (r.fading && r.depthOfField) {
        st.note = "fading objects with depth of field -> CPU";
    } else {
        st.note = "GPU off";
    }

    // The CPU path: the maps the backend would have drawn, then the tiles.
    for (const std::shared_ptr<ShadowMap>& map : g_pendingShadows)
        if (map->pending) rasterShadowMap(frame, *map, options.cancel);
    // Drops just the queue's references; the frame's slots keep the maps alive for the tiles.
    g_pendingShadows.clear();

    // Every tile writes every pixel it owns, so the picture is not cleared
    // first; a cancelled frame is cleared below.
    const size_t pixels = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height);
    frame.cancelled.store(false);
    const bool glow = !frame.glowRadii.empty();
    std::vector<float> glowBuffer(glow ? 4 * pixels : 0, 0.0f);
    // Allocated when depth of field or the caller needs it. The 1e30 fill stands for nothing hit.
    std::vector<float> depth(r.depthOfField || options.depthOut ? pixels : 0, 1e30f);

    TileFrame in;
    in.frame = &frame;
    in.tris = tris;
    in.environment = env;
    in.settings = scene.render;
    in.depthOfField = r.depthOfField;
    in.cancel = options.cancel;
    in.colour = out;
    in.bloom = glow ? glowBuffer.data() : nullptr;
    in.depth = depth.empty() ? nullptr : depth.data();
    in.wantDepth = options.depthOut != nullptr;
    in.lists = &lists;
    TileJob job = prepareTiles(in);
    job.cancelled = &frame.cancelled;
    oxle::base::parallelFor({0, static_cast<int64_t>(job.tilesX) * job.tilesY}, 1, [&](oxle::base::IndexRange range) {
        for (int64_t i = range.begin; i < range.end; ++i) rasterTile(job, static_cast<int>(i));
    });
    // Either the flag shared with the tiles or the caller's own flag ends the frame. It is asked
    // again before each later stage, so a cancel during one long stage skips the rest.
    const auto cancelled = [&] { return frame.cancelled.load(std::memory_order_acquire) || cancelRequested(options); };

    if (r.depthOfField && !cancelled() && renderSwitches().debugDepth) {
        const float focus = scene.camera.focusDistance;
        for (size_t i = 0; i < pixels; ++i) {
            float* p = out + 4 * i;
            const float d = depth[i];
            // Maps a span of 3 units centred on the focus distance to grey: with focus 10, a depth
            // of 8.5 is black, 10 is mid-grey and 11.5 is white. Empty pixels become transparent
            // black.
            const float v = d >= kDofEmpty ? 0 : std::clamp((d + 1.5f - focus) / 3, 0.0f, 1.0f);
            p[0] = p[1] = p[2] = v;
            p[3] = d >= kDofEmpty ? 0 : 1;
        }
        return true;
    }
    if (!cancelled() && options.depthOut) std::copy(depth.begin(), depth.end(), options.depthOut);
    // The order matters from here on: depth of field display-transforms the picture, so bloom is
    // given the render settings in that case and null otherwise. Dither follows, and the
    // background goes under the picture last, so it is neither blurred, bloomed nor dithered.
    if (!cancelled() && r.depthOfField) depthOfFieldCPU(frame, scene, depth, out);
    if (!cancelled() && glow)
        bloomCPU(out, glowBuffer.data(), frame.width, frame.height, frame.glowRadii, frame.glowStrengths,
                 r.depthOfField ? &scene.render : nullptr);
    if (!cancelled() && scene.render.dither && scene.render.ditherAmount > 0)
        applyDither(out, frame.width, frame.height, scene.render.ditherAmount);
    if (!cancelled()) compositeBackground(out, frame.width, frame.height, options);
    if (cancelled()) {
        // Replaces a partly drawn picture with transparent black, so the caller never sees a mix
        // of finished tiles and old contents.
        std::fill(out, out + 4 * pixels, 0.0f);
        st.cancelled = true;
        return false;
    }
    finish();
    return true;
}

}  // namespace ox3d
