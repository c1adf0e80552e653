/*
 * Flattens a prepared frame into plain float and int arrays and hands them to the raster backend.
 * renderSceneBackend drives it: it lists the frame's textures, refreshes this thread's cache of
 * texels and environment data, packs geometry, materials, shadow maps and lights, bins the
 * triangles, then fills the parameter block. Materials and casters name textures by position in
 * the list from frameTextures, so that one list has to reach every packing step. Shadow maps must
 * be packed before lights, because the light records hold offsets into the depth pool. Large
 * arrays travel as pointers into the cache or the shadow maps, so both must stay unchanged while
 * the backend runs.
 */
#include "ox3d/render_backend.h"

#include "base/check.h"
#include "base/parallel.h"
#include "ox3d/camera.h"
#include "ox3d/environment.h"
#include "ox3d/mesh_cache.h"
#include "ox3d/raster_build.h"
#include "ox3d/raster_tris.h"
#include "ox3d/render_switches.h"
#include "ox3d/shadow_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <numbers>
#include <utility>

namespace ox3d {
namespace {

constexpr float kBackendDegToRad = std::numbers::pi_v<float> / 180;
constexpr uint64_t kGolden = 0x9e3779b97f4a7c15ull;
// 192 MiB; backendBandRows divides it by the cost of one output row.
constexpr int64_t kBandBudget = 201326592;  // bytes of per-sample buffers in one band
constexpr int kBandSampleBytes = 32;
constexpr int kMinBandRows = 8;
constexpr int kBackendCubeFaces = 6;
constexpr int kDofTile = 16;
constexpr float kSharpBlur = 0.001f;
constexpr int kCasterGlass = 2;  // caster kind of a blending, not fading material

// One cache per thread, so it needs no lock, but a thread that has not rendered yet builds its own
// copy.
thread_local BackendCache g_bk;

// The eight texture slots of a frame material, in packing order.
std::array<const Texture*, 8> textureSlots(const GMat& g) {
    // packMaterials relies on this order: the first seven go to consecutive slots from MI_BASE,
    // and the eighth, the matte, to MI_MATTE.
    return {g.baseColorMap.get(), g.metalRoughMap.get(), g.normalMap.get(),   g.occlusionMap.get(),
            g.emissiveMap.get(),  g.roughnessMap.get(),  g.metallicMap.get(), g.matteMap.get()};
}

// The position of tex in the texture list; -1 for none or one left out.
int32_t textureIndex(std::span<const Texture* const> textures, const Texture* tex) {
    // The -1 also covers a texture without levels, since frameTextures leaves such textures out of
    // the list.
    if (!tex) return -1;
    const auto it = std::find(textures.begin(), textures.end(), tex);
    return it == textures.end() ? -1 : static_cast<int32_t>(it - textures.begin());
}

// Rebuilds three linked tables: texInfo holds first level, level count, format and alpha flag per
// texture, texLevels holds texel offset, width, height and layer per level, and texels holds the
// pixels end to end. Everything is cleared first, because the offsets are positions in these
// arrays.
void rebuildTextures(BackendCache& bk, std::span<const Texture* const> textures, uint64_t hash) {
    bk.textureHash = hash;
    bk.textures.assign(textures.begin(), textures.end());
    bk.texels.clear();
    bk.texLevels.clear();
    bk.texInfo.clear();
    for (const Texture* tex : textures) {
        // Counts level records, not ints: if the first texture has 5 levels, the second starts at
        // record 5.
        const auto first = static_cast<int32_t>(bk.texLevels.size() / kLevelInts);
        const int32_t alpha = tex->hasAlpha ? 1 : 0;
        if (tex->gpuLayer > 0) {
            // A card: its levels live in the backend's card store.
            bk.texInfo.insert(bk.texInfo.end(), {first, tex->gpuLayer, kTexCard, alpha});
            // Sizes halve by integer division, and the max keeps them at 1 or more: a 5x3 card
            // with three layers gives 5x3, 2x1 and 1x1. The texel offset stays 0 and the last int
            // carries the layer number.
            int32_t w = tex->gpuWidth, h = tex->gpuHeight;
            for (int32_t i = 0; i < tex->gpuLayer; ++i) {
                bk.texLevels.insert(bk.texLevels.end(), {0, std::max(w, 1), std::max(h, 1), i});
                w /= 2;
                h /= 2;
            }
            continue;
        }
        const auto count = static_cast<int32_t>(tex->levels.size());
        bk.texInfo.insert(bk.texInfo.end(), {first, count, tex->srgb ? kTexRgba8Srgb : kTexRgba8Linear, alpha});
        for (const TexLevel& level : tex->levels) {
            // The offset counts whole four-channel texels and has to be taken before this level's
            // pixels are appended.
            bk.texLevels.insert(bk.texLevels.end(),
                                {static_cast<int32_t>(bk.texels.size() / 4), level.width, level.height, 0});
            bk.texels.insert(bk.texels.end(), level.rgba.begin(), level.rgba.end());
        }
    }
}

void appendEnvLevel(BackendCache& bk, const EnvLevel& level) {
    // Same record layout as texLevels, with the offset counting pixels of four floats. The fourth
    // float is padding, so the division by 4 stays exact.
    bk.envLevels.insert(bk.envLevels.end(),
                        {static_cast<int32_t>(bk.envTexels.size() / 4), level.width, level.height, 0});
    for (const vec3& c : level.pixels) bk.envTexels.insert(bk.envTexels.end(), {c.x, c.y, c.z, 0.0f});
}

// The frame's environment when it lights anything: present, not switched
// off and with prefiltered levels.
const EnvIBL* frameEnvironment(const Frame& frame) {
    const EnvIBL* env = frame.ibl.get();
    if (!env || env->none || env->specularLevels.empty()) return nullptr;
    return env;
}

// The source keeps its columns together, so this transposes: out[3], row 0 column 3, comes from
// m.m[12].
void copyRowMajor(const mat4& m, float* out) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) out[4 * r + c] = m.m[4 * c + r];
}

// Where each distinct shadow map of the frame lies in the depth pool.
struct PooledMap {
    // Borrowed; the frame's shared pointers keep the map alive.
    const ShadowMap* map;
    // Counted in depth values, not bytes.
    uint32_t offset;
};

// A list shorter than the light count, an empty slot and a map of size 0 all read as no map, so
// callers need no bounds checks of their own.
const ShadowMap* usableMap(const std::vector<std::shared_ptr<ShadowMap>>& slots, std::size_t i) {
    if (i >= slots.size() || !slots[i] || slots[i]->size < 1) return nullptr;
    return slots[i].get();
}

// An unknown map gives 0, which is also the place of the first map, so ask only for maps that
// packShadowMaps has taken. packLights does so because it picks its maps through the same
// usableMap calls.
uint32_t poolOffset(std::span<const PooledMap> pool, const ShadowMap* map) {
    for (const PooledMap& p : pool)
        if (p.map == map) return p.offset;
    return 0;
}

// The casters of a map the backend draws itself, with their tile lists.
void fillCasters(const Frame& frame, std::span<const Texture* const> textures, const ShadowMap& map,
                 RasterWork::Shadow& out) {
    // Rounds up, so a partly filled last tile still counts.
    out.tilesPerRow = (map.size + kShadowTile - 1) / kShadowTile;
    out.binOffsets.reserve(map.bins.size() + 1);
    // The leading 0 lets tile i own the entries from binOffsets[i] up to binOffsets[i + 1]: bins
    // of 2, 0 and 3 casters give 0, 2, 2, 5.
    out.binOffsets.push_back(0);
    for (const auto& bin : map.bins) {
        out.binList.insert(out.binList.end(), bin.begin(), bin.end());
        out.binOffsets.push_back(static_cast<int32_t>(out.binList.size()));
    }
    // Keeps the array from being empty. The offsets are already written and all 0 here, so no tile
    // owns this entry.
    if (out.binList.empty()) out.binList.push_back(0);

    out.casterFloats.reserve(map.tris.size() * kCasterFloats);
    out.casterInts.reserve(map.tris.size() * kCasterInts);
    // Casters keep the order of map.tris, because the ids copied into binList are used with these
    // records. The at() call throws if a caster names a material outside the frame.
    for (const RTri& t : map.tris) {
        const GMat& g = frame.materials.at(t.mat);
        out.casterFloats.insert(out.casterFloats.end(), {t.sx[0], t.sx[1], t.sx[2], t.sy[0], t.sy[1], t.sy[2], t.sz[0],
                                                         t.sz[1], t.sz[2], std::clamp(g.material.opacity, 0.0f, 1.0f)});
        const bool fades = fadingCaster(g);
        // 0 is opaque, 1 fading and 2 any other transparent material. Opacity is stored for all
        // three kinds.
        const int32_t kind = !g.transparent ? 0 : fades ? 1 : kCasterGlass;
        // The base map's alpha counts only for a fading caster whose map is used without
        // projection, scaling or rotation. In the other cases alphaTex is -1.
        const bool baseAlpha = fades && g.baseColorMap && g.baseColorMap->hasAlpha && !g.projected &&
                               g.material.uvScale == 1 && g.material.uvRotation == 0;
        const int32_t alphaTex = baseAlpha ? textureIndex(textures, g.baseColorMap.get()) : -1;
        // This is the material's index, not a texture index, unlike alphaTex beside it.
        const int32_t matted = fades && g.matteMap ? static_cast<int32_t>(t.mat) : -1;
        out.casterInts.insert(out.casterInts.end(), {static_cast<int32_t>(t.vert[0]), static_cast<int32_t>(t.vert[1]),
                                                     static_cast<int32_t>(t.vert[2]), kind, alphaTex, matted});
    }
}

// The distinct shadow maps of the frame, own map then cube faces light by
// light, each once, with its place in the depth pool.
std::vector<PooledMap> packShadowMaps(const Frame& frame, std::span<const Texture* const> textures, RasterWork& work) {
    std::vector<PooledMap> pool;
    uint64_t offset = 0;
    auto take = [&](const ShadowMap* map) {
        // A map shared by several lights or faces is taken once, and later uses find the same
        // offset through poolOffset.
        if (!map || std::any_of(pool.begin(), pool.end(), [&](const PooledMap& p) { return p.map == map; })) return;
        pool.push_back({map, static_cast<uint32_t>(offset)});
        RasterWork::Shadow& s = work.shadows.emplace_back();
        s.key = map->key;
        s.offset = static_cast<int32_t>(offset);
        s.size = map->size;
        s.fadeX0 = map->windowX;
        s.fadeY0 = map->windowY;
        s.fadeWidth = map->windowW;
        s.fadeHeight = map->windowH;
        s.fading = map->fading;
        // A pending map sends its triangles to be drawn, while a finished one lends its depth
        // arrays by pointer. Those pointers stay valid as long as the frame holds the map.
        if (map->pending) {
            fillCasters(frame, textures, *map, s);
        } else {
            s.depth = &map->depth;
            s.fadeDepth = &map->fadeDepth;
            s.fadeAmount = &map->fadeAlpha;
        }
        if (s.casterInts.empty()) {
            s.casterFloats.assign(kCasterFloats, 0.0f);
            s.casterInts = {0, 0, 0, kCasterGlass, 0, 0};
        }
        // Widened before multiplying, so the product is not computed in int. A fading map also
        // reserves two window-sized planes, fade depth and fade amount: size 1024 with a 100x50
        // window takes 1048576 + 2 * 5000 = 1058576 values.
        offset += static_cast<uint64_t>(map->size) * static_cast<uint64_t>(map->size);
        if (map->fading) offset += 2 * static_cast<uint64_t>(map->windowW) * static_cast<uint64_t>(map->windowH);
    };
    for (std::size_t i = 0; i < frame.lights.size(); ++i) {
        take(usableMap(frame.shadows, i));
        for (int f = 0; f < kBackendCubeFaces; ++f) take(usableMap(frame.cubeShadows, i * kBackendCubeFaces + f));
    }
    // Ends as the sum of all map sizes, the length the depth pool needs.
    work.shadowTotal = offset;
    return pool;
}

// Fills one plain map record. It leaves SH_CUBE and SH_FACE0 alone, so the record must arrive
// zeroed or it could pass for a cube light.
void mapRecord(const ShadowMap& map, uint32_t offset, float* rec) {
    rec[SH_OFFSET] = static_cast<float>(offset);
    rec[SH_SIZE] = static_cast<float>(map.size);
    rec[SH_TEXEL] = map.texelWorld;
    rec[SH_PERSP] = map.perspective ? 1.0f : 0.0f;
    rec[SH_FADING] = map.fading ? 1.0f : 0.0f;
    rec[SH_FADEX0] = static_cast<float>(map.windowX);
    rec[SH_FADEY0] = static_cast<float>(map.windowY);
    rec[SH_FADEW] = static_cast<float>(map.windowW);
    copyRowMajor(map.viewProj, rec + SH_VP);
    rec[SH_FADEH] = static_cast<float>(map.windowH);
}

// Lights and their shadow records: one record per light in light order,
// then six face records for every light that has cube faces but no map of
// its own. At least one of each.
void packLights(const Frame& frame, std::span<const PooledMap> pool, RasterWork& work) {
    const std::size_t lights = frame.lights.size();
    work.lightFloats.assign(std::max<std::size_t>(lights, 1) * kLightFloats, 0.0f);
    work.shadowInfo.assign(std::max<std::size_t>(lights, 1) * kShadowFloats, 0.0f);
    for (std::size_t i = 0; i < lights; ++i) {
        const Light& l = frame.lights[i];
        const ShadowMap* own = usableMap(frame.shadows, i);
        std::array<const ShadowMap*, kBackendCubeFaces> faces{};
        const ShadowMap* firstFace = nullptr;
        for (int f = 0; f < kBackendCubeFaces; ++f) {
            faces[f] = usableMap(frame.cubeShadows, i * kBackendCubeFaces + f);
            // The first usable face shows that the light has cube shadows at all and supplies the
            // texel size for the light's own record.
            if (!firstFace) firstFace = faces[f];
        }

        float* lf = work.lightFloats.data() + i * kLightFloats;
        lf[L_TYPE] = static_cast<float>(l.type);
        lf[L_ENABLED] = l.enabled ? 1.0f : 0.0f;
        lf[L_INTENSITY] = l.intensity;
        lf[L_COLOR] = l.color.x;
        lf[L_COLOR + 1] = l.color.y;
        lf[L_COLOR + 2] = l.color.z;
        // Stores the opposite of lightDirection. The minus applies to the fallback as well, so
        // that would be stored as (0, 0, -1).
        const vec3 dir = -normalizeOr(lightDirection(l.yaw, l.pitch), {0, 0, 1});
        lf[L_DIR] = dir.x;
        lf[L_DIR + 1] = dir.y;
        lf[L_DIR + 2] = dir.z;
        lf[L_POS] = l.position.x;
        lf[L_POS + 1] = l.position.y;
        lf[L_POS + 2] = l.position.z;
        lf[L_RANGE] = l.range;
        lf[L_COSOUTER] = std::cos(l.coneAngle * kBackendDegToRad);
        // Softness shrinks the inner angle: a cone angle of 40 with softness 0.25 gives 30 degrees
        // inside and 40 outside, so cosines of about 0.866 and 0.766. The clamp keeps the inner
        // angle between 0 and the outer one, and softness 0 makes both equal.
        lf[L_COSINNER] = std::cos(l.coneAngle * (1 - std::clamp(l.coneSoftness, 0.0f, 1.0f)) * kBackendDegToRad);
        lf[L_SOFTNESS] = l.shadowSoftness;
        lf[L_STRENGTH] = l.shadowStrength;
        lf[L_SHADOWS] = own || firstFace ? 1.0f : 0.0f;
        // Size is a full angle in degrees, and dividing by 360 instead of 180 halves it: size 2
        // gives sin(1 degree), about 0.0175.
        lf[L_SINRADIUS] = std::sin(std::max(l.size, 0.0f) * std::numbers::pi_v<float> / 360);
        lf[19] = l.castShadow ? 1.0f : 0.0f;
        lf[20] = static_cast<float>(l.emitter);

        float* rec = work.shadowInfo.data() + i * kShadowFloats;
        if (own) {
            mapRecord(*own, poolOffset(pool, own), rec);
        } else if (firstFace) {
            // The current end of the table, read before it grows. With 3 lights, the first cube
            // light gets face records 3 to 8 and the next one 9 to 14.
            const std::size_t face0 = work.shadowInfo.size() / kShadowFloats;
            rec[SH_CUBE] = 1;
            rec[SH_FACE0] = static_cast<float>(face0);
            rec[SH_TEXEL] = firstFace->texelWorld;
            // Growing the vector may move it and leave rec dangling, so the light's own record is
            // finished first and the faces below take a fresh data() pointer. Faces without a map
            // keep an all-zero record, with size 0.
            work.shadowInfo.resize(work.shadowInfo.size() + kBackendCubeFaces * kShadowFloats, 0.0f);
            for (int f = 0; f < kBackendCubeFaces; ++f)
                if (faces[f])
                    mapRecord(*faces[f], poolOffset(pool, faces[f]),
                              work.shadowInfo.data() + (face0 + static_cast<std::size_t>(f)) * kShadowFloats);
        }
    }
}

void packMaterials(const Frame& frame, std::span<const Texture* const> textures, RasterWork& work) {
    const std::size_t n = frame.materials.size();
    work.matFloats.assign(n * kMatFloats, 0.0f);
    // Starts at -1, the value for no texture, object or group, so a slot that is not written reads
    // as none.
    work.matInts.assign(n * kMatInts, -1);
    for (std::size_t i = 0; i < n; ++i) {
        const GMat& g = frame.materials[i];
        const Material& m = g.material;
        float* f = work.matFloats.data() + i * kMatFloats;
        const auto put = [&f](int slot, std::initializer_list<float> values) {
            std::copy(values.begin(), values.end(), f + slot);
        };
        // Values land in consecutive slots with no names checked, so their order here is the
        // layout: 23 floats from M_BASE on. Inserting one shifts all that follow it. Rotation is
        // converted to radians here.
        put(M_BASE, {m.baseColor.x,       m.baseColor.y,      m.baseColor.z,
                     m.opacity,           m.roughness,        m.metallic,
                     m.specular,          m.emissive.x,       m.emissive.y,
                     m.emissive.z,        m.emissiveStrength, m.normalScale,
                     m.occlusionStrength, m.alphaCutoff,      g.uvAspect,
                     g.uvMin.x,           g.uvMin.y,          g.uvMax.x,
                     g.uvMax.y,           m.uvScale,          m.uvRotation * kBackendDegToRad,
                     m.uvOffsetX,         m.uvOffsetY});
        // The same scheme with 19 floats from M_PC on.
        put(M_PC, {g.origin.x, g.origin.y, g.origin.z, g.axisU.x, g.axisU.y, g.axisU.z, g.axisV.x, g.axisV.y, g.axisV.z,
                   g.halfSize.x, g.halfSize.y, m.ior, m.dispersion, m.glowIntensity, m.basePosX, m.basePosY, m.baseSize,
                   m.baseRot * kBackendDegToRad, m.coverage});
        std::copy(m.matteXf.begin(), m.matteXf.end(), f + M_MATTEXF);
        f[M_MATTEOUT] = m.matteOutside;

        int32_t* mi = work.matInts.data() + i * kMatInts;
        const auto slots = textureSlots(g);
        // Stops at seven because the matte, slot eight, has its own place in MI_MATTE.
        for (int s = 0; s < 7; ++s) mi[MI_BASE + s] = textureIndex(textures, slots[static_cast<std::size_t>(s)]);
        // The fade setting counts only on a transparent material. Otherwise the object and group
        // ids below stay -1.
        const bool fading = g.transparent && m.fade;
        mi[MI_ALPHAMODE] = m.alphaMode;
        mi[MI_TWOSIDED] = g.doubleSided ? 1 : 0;
        mi[MI_FITCOVER] = m.fitUv ? 1 : 0;
        mi[MI_PLANAR] = g.projected ? 1 : 0;
        mi[MI_UVFLIP] = m.uvFlip;
        mi[MI_CLAMPTEX] = m.layerTexture ? 1 : 0;
        mi[MI_FADE] = fading ? 1 : 0;
        mi[MI_BLEND] = g.transparent ? 1 : 0;
        mi[MI_OBJECT] = fading ? g.objectId : -1;
        mi[MI_GROUP] = fading ? g.objectIndex : -1;
        mi[MI_BLOOMGROUP] = g.glowGroup;
        mi[18] = m.emitLight ? g.objectIndex : -1;
        mi[MI_MATTE] = textureIndex(textures, g.matteMap.get());
    }
}

// Runs fn(begin, end) over [0, n) in chunks of kBackendChunk on the pool.
template <class F>
void forChunks(std::size_t n, F&& fn) {
    // Rounds up so the remainder gets its own chunk: if the chunk size were 1000, 2500 items would
    // run as 0-1000, 1000-2000 and 2000-2500. With n at 0 there are no chunks. Since chunks may
    // run at the same time, fn must write only inside its own range.
    const auto chunks = static_cast<int64_t>((n + kBackendChunk - 1) / kBackendChunk);
    auto job = [&](oxle::base::IndexRange range) {
        for (int64_t c = range.begin; c < range.end; ++c) {
            const std::size_t begin = static_cast<std::size_t>(c) * kBackendChunk;
            fn(begin, std::min(n, begin + kBackendChunk));
        }
    };
    oxle::base::parallelFor({0, chunks}, 1, job);
}

void packGeometry(const Frame& frame, std::span<const RTri> tris, RasterWork& work) {
    const std::size_t nv = frame.positions.size();
    // The loop below reads all three lists with one index, so a shorter list would be read past
    // its end.
    OXLE_CHECK(frame.normals.size() == nv && frame.uvs.size() == nv, "frame vertex lists differ in length");
    // The arrays get their full size before the parallel loop. Each chunk then writes only its own
    // vertices, with no resizing and no lock.
    work.vertexPositions.assign(nv * kVertexFloats, 0.0f);
    work.vertexNormals.assign(nv * kVertexFloats, 0.0f);
    work.vertexUVs.assign(nv * kUVFloats, 0.0f);
    forChunks(nv, [&](std::size_t begin, std::size_t end) {
        for (std::size_t v = begin; v < end; ++v) {
            const vec3& p = frame.positions[v];
            const vec3& n = frame.normals[v];
            const vec2& uv = frame.uvs[v];
            float* pos = work.vertexPositions.data() + v * kVertexFloats;
            float* nrm = work.vertexNormals.data() + v * kVertexFloats;
            pos[0] = p.x;
            pos[1] = p.y;
            pos[2] = p.z;
            nrm[0] = n.x;
            nrm[1] = n.y;
            nrm[2] = n.z;
            work.vertexUVs[v * kUVFloats] = uv.x;
            work.vertexUVs[v * kUVFloats + 1] = uv.y;
        }
    });

    const std::size_t nt = tris.size();
    // Read once before the loop, so all chunks add the same bias.
    const float lodBias = renderSwitches().lodBias;
    work.triFloats.assign(nt * kTriFloats, 0.0f);
    work.triPlanes.assign(nt * kPlaneFloats, 0.0f);
    work.triInts.assign(nt * kTriInts, 0);
    forChunks(nt, [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i < end; ++i) {
            const RTri& t = tris[i];
            // Floats 0-2 hold the screen x of the corners, 3-5 the screen y and 6-8 the inverse w,
            // followed by three per-triangle values.
            float* f = work.triFloats.data() + i * kTriFloats;
            std::copy(t.sx.begin(), t.sx.end(), f);
            std::copy(t.sy.begin(), t.sy.end(), f + 3);
            std::copy(t.invW.begin(), t.invW.end(), f + 6);
            f[9] = t.lod + lodBias;
            f[10] = t.normalVar;
            f[11] = t.normalSlope;
            float* plane = work.triPlanes.data() + i * kPlaneFloats;
            plane[0] = static_cast<float>(t.invWdx);
            plane[1] = static_cast<float>(t.invWdy);
            plane[2] = static_cast<float>(t.invWc);
            int32_t* ti = work.triInts.data() + i * kTriInts;
            ti[0] = static_cast<int32_t>(t.vert[0]);
            ti[1] = static_cast<int32_t>(t.vert[1]);
            ti[2] = static_cast<int32_t>(t.vert[2]);
            ti[3] = static_cast<int32_t>(t.mat);
            ti[4] = t.flipped ? 1 : 0;
        }
    });
}

// Flattens per-tile lists into running offsets (one more than lists) and
// their concatenation.
void flattenBins(const std::vector<std::vector<uint32_t>>& bins, std::vector<int32_t>& offsets,
                 std::vector<int32_t>& list) {
    // Summed first so the list is allocated once. Bins {4, 7}, {} and {2} become offsets 0, 2, 2,
    // 3 and list 4, 7, 2; no bins at all still give the single offset 0.
    std::size_t total = 0;
    for (const auto& bin : bins) total += bin.size();
    offsets.clear();
    offsets.reserve(bins.size() + 1);
    list.clear();
    list.reserve(total);
    for (const auto& bin : bins) {
        offsets.push_back(static_cast<int32_t>(list.size()));
        for (uint32_t id : bin) list.push_back(static_cast<int32_t>(id));
    }
    offsets.push_back(static_cast<int32_t>(list.size()));
}

// The tile bins of one pass: each of its triangles goes to every tile of
// its screen box.
void binPass(const GpuPass& pass, std::span<const RTri> tris, int tile, int tilesX, int tilesY, RasterWork::Pass& out) {
    // The max stops a negative tile count from turning into a huge size.
    std::vector<std::vector<uint32_t>> bins(static_cast<std::size_t>(std::max(tilesX, 0)) *
                                            static_cast<std::size_t>(std::max(tilesY, 0)));
    // Ids are appended in the order of pass.tris, so each tile's list keeps the pass's triangle
    // order.
    for (uint32_t id : pass.tris) {
        OXLE_CHECK(id < tris.size() && tile > 0, "pass triangle outside the frame");
        const RTri& t = tris[id];
        // Given a braced list, minmax returns copies, so the results do not refer to expired
        // temporaries.
        const auto [minX, maxX] = std::minmax({t.sx[0], t.sx[1], t.sx[2]});
        const auto [minY, maxY] = std::minmax({t.sy[0], t.sy[1], t.sy[2]});
        // Floor division, as in binTiles: a box left of or above the raster
        // reaches no tile rather than the first one.
        const auto cell = [tile](double v) { return floorDiv(static_cast<int64_t>(std::clamp(v, -1e12, 1e12)), tile); };
        // With 16-pixel tiles, x from 10.2 to 33.5 widens to 10 and 34 and reaches tiles 0 to 2. A
        // box from -20 to -5 gives x0 = 0 and x1 = -1, so the loops below do not run. The clamp
        // inside cell keeps huge coordinates within the range of the integer conversion.
        const int x0 = static_cast<int>(std::max<int64_t>(cell(std::floor(minX)), 0));
        const int x1 = static_cast<int>(std::min<int64_t>(cell(std::ceil(maxX)), tilesX - 1));
        const int y0 = static_cast<int>(std::max<int64_t>(cell(std::floor(minY)), 0));
        const int y1 = static_cast<int>(std::min<int64_t>(cell(std::ceil(maxY)), tilesY - 1));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) bins[static_cast<std::size_t>(y) * tilesX + x].push_back(id);
    }
    flattenBins(bins, out.binOffsets, out.binList);
    out.firstRow = pass.firstRow;
    out.lastRow = pass.lastRow;
    // Four ints per region, with its group at the matching position in regionGroups.
    for (const GpuRegion& r : pass.regions) {
        out.regions.insert(out.regions.end(), {r.x0, r.y0, r.x1, r.y1});
        out.regionGroups.push_back(r.group);
    }
}

}  // namespace

// Returns the calling thread's cache; the reference ends with that thread.
BackendCache& backendCache() { return g_bk; }

// Lists each texture once, in order of first use. The hash takes in the ids in that same order, so
// reordering materials can change it even when the set of textures stays the same.
uint64_t frameTextures(const Frame& frame, std::vector<const Texture*>& out) {
    out.clear();
    uint64_t h = kTextureHashSeed;
    for (const GMat& g : frame.materials)
        for (const Texture* tex : textureSlots(g)) {
            if (!tex || tex->levels.empty() || std::find(out.begin(), out.end(), tex) != out.end()) continue;
            out.push_back(tex);
            h = hashCombine(h, tex->id);
        }
    return h;
}

// Brings this thread's cache up to date and reports whether it holds a full-resolution background.
// The hash must be the one frameTextures returned with this list.
bool backendShared(const Frame& frame, std::span<const Texture* const> textures, uint64_t hash, bool sharpBackground) {
    BackendCache& bk = g_bk;
    // Compares addresses as well as the hash: the hash notices a new texture with another id at a
    // reused address, and the list notices different objects under an equal hash. The memcmp is
    // skipped for empty lists, whose data pointers may be null.
    const bool sameList =
        bk.textures.size() == textures.size() &&
        (textures.empty() || std::memcmp(bk.textures.data(), textures.data(), textures.size_bytes()) == 0);
    if (hash != bk.textureHash || !sameList) rebuildTextures(bk, textures, hash);

    const EnvIBL* env = frameEnvironment(frame);
    const bool full =
        env && sharpBackground && env->base.width > 0 && env->base.height > 0 && !env->base.pixels.empty();
    uint64_t key = 0;
    if (env) {
        // Whether the sharp background is wanted goes into the key, so switching it rebuilds the
        // levels even for the same environment. Key 0 stands for no environment.
        const uint64_t k = kGolden + (full ? 1 : 0);
        key = (k + env->id * 64 + (env->id >> 2)) ^ env->id;
    }
    if (key != bk.envKey) {
        bk.envKey = key;
        // Reset before env is looked at, so losing the environment leaves no old levels or
        // coefficients behind.
        bk.envLevels.clear();
        bk.envTexels.clear();
        bk.envSH.assign(kEnvCoefficients, 0.0f);
        bk.envLevelCount = 0;
        bk.backgroundLevel = -1;
        if (env) {
            for (const EnvLevel& level : env->specularLevels) appendEnvLevel(bk, level);
            bk.envLevelCount = static_cast<int32_t>(env->specularLevels.size());
            if (full) {
                // The background image follows the prefiltered levels without being counted among
                // them: with 5 levels at 0 to 4 it sits at 5, and envLevelCount stays 5.
                bk.backgroundLevel = bk.envLevelCount;
                appendEnvLevel(bk, env->base);
            }
            // Each coefficient takes three floats, so kEnvCoefficients has to cover 3 * sh.size().
            for (std::size_t k = 0; k < env->sh.size(); ++k) {
                bk.envSH[3 * k] = env->sh[k].x;
                bk.envSH[3 * k + 1] = env->sh[k].y;
                bk.envSH[3 * k + 2] = env->sh[k].z;
            }
        }
    }
    return full;
}

// Picks how many output rows to process at once within the memory budget. Supersample 2 and 3840
// samples across cost 2 * 3840 * 32 = 245760 bytes a row, so 819 rows fit.
int32_t backendBandRows(int32_t supersample, int32_t sampleWidth, int32_t outHeight) {
    const int64_t rowBytes = int64_t{supersample} * sampleWidth * kBandSampleBytes;
    const int64_t fit = rowBytes > 0 ? kBandBudget / rowBytes : 0;
    // The minimum wins over the budget: if only 6 rows fit, the band still gets 8. The frame
    // height caps both, so a 5-row image gets 5.
    const int64_t rows =
        std::min<int64_t>(outHeight, std::max<int64_t>(kMinBandRows, std::min<int64_t>(outHeight, fit)));
    return static_cast<int32_t>(rows);
}

// Packs the frame and returns the backend's own result. With passes given, each pass is binned
// from its own triangle list and bins is ignored; otherwise bins is used as it stands.
bool renderSceneBackend(const Frame& frame, std::span<const RTri> tris, const std::vector<std::vector<uint32_t>>& bins,
                        int tile, int tilesX, int tilesY, const Scene& scene, float* outPixels, float* outDepth,
                        const std::vector<GpuPass>* passes, bool transparencyPass) {
    const Environment& envSettings = scene.environment;
    const RenderSettings& settings = scene.render;
    RasterWork work;

    std::vector<const Texture*> textures;
    const uint64_t textureHash = frameTextures(frame, textures);
    const bool bgVisible = transparencyPass && envSettings.showBackground && envSettings.enabled;
    const bool bgSolid = bgVisible && envSettings.solidBackground;
    // The sharp image is cached only for a visible, non-solid background with almost no blur.
    const bool bgSharp = bgVisible && !bgSolid && !(envSettings.backgroundBlur > kSharpBlur);
    // Has to run before the cache is read below, as it may replace any of its arrays.
    backendShared(frame, textures, textureHash, bgSharp);
    const BackendCache& bk = g_bk;
    const EnvIBL* env = frameEnvironment(frame);

    work.outWidth = frame.width;
    work.outHeight = frame.height;
    work.sampleWidth = frame.sampleWidth;
    work.sampleHeight = frame.sampleHeight;
    work.supersample = frame.ss;
    // A margin in samples: two output pixels when a filter is set, otherwise one. At supersample 4
    // that is 8 or 4.
    work.apron = settings.filter != 0 ? 2 * frame.ss : frame.ss;
    work.bandRows = backendBandRows(frame.ss, frame.sampleWidth, frame.height);

    packGeometry(frame, tris, work);
    packMaterials(frame, textures, work);
    // Fixes the depth pool offsets that packLights writes into its records, so these two calls
    // cannot be swapped.
    const std::vector<PooledMap> pool = packShadowMaps(frame, textures, work);
    packLights(frame, pool, work);
    work.envSH = bk.envSH;

    if (passes) {
        // One lone offset means no shared bins; each pass carries its own lists.
        work.binOffsets.push_back(0);
        work.passes.resize(passes->size());
        for (std::size_t i = 0; i < passes->size(); ++i)
            binPass((*passes)[i], tris, tile, tilesX, tilesY, work.passes[i]);
    } else {
        flattenBins(bins, work.binOffsets, work.binList);
    }

    // The small tables are copied, while texels and envTexels go by pointer with their keys beside
    // them. Those pointers reach into this thread's cache, which a later backendShared call may
    // rebuild.
    work.texLevels = bk.texLevels;
    work.texInfo = bk.texInfo;
    work.envLevels = bk.envLevels;
    work.texels = &bk.texels;
    work.texelsKey = bk.textureHash;
    work.envTexels = &bk.envTexels;
    work.envKey = bk.envKey;
    work.brdfTable = envBRDFLUT();
    // Pairs a card's position in the texture list, the index materials use, with its texture id.
    for (std::size_t i = 0; i < textures.size(); ++i)
        if (textures[i]->gpuLayer > 0) work.cards.emplace_back(static_cast<int32_t>(i), textures[i]->id);

    auto& p = work.params;
    p[P_SW] = static_cast<float>(frame.sampleWidth);
    p[P_SH] = static_cast<float>(frame.sampleHeight);
    p[P_SS] = static_cast<float>(frame.ss);
    p[P_TILE] = static_cast<float>(tile);
    p[P_TILESX] = static_cast<float>(tilesX);
    p[P_CAMX] = frame.camera.position.x;
    p[P_CAMY] = frame.camera.position.y;
    p[P_CAMZ] = frame.camera.position.z;
    p[P_ENVROT] = frame.iblRotation;
    p[P_ENVINT] = frame.iblIntensity;
    p[P_OPACITY] = std::clamp(frame.objectOpacity, 0.0f, 1.0f);
    p[P_EXPOSURE] = settings.exposure;
    p[P_TONEMAP] = static_cast<float>(settings.toneMap);
    p[P_ENCODING] = static_cast<float>(rasterEncoding(settings.encoding));
    p[P_NLIGHTS] = static_cast<float>(frame.lights.size());
    p[P_NENVLV] = static_cast<float>(bk.envLevelCount);
    // Set when there is no environment or its intensity is not above 0; the negated comparison
    // catches NaN too.
    p[P_ENVBLACK] = !env || !(frame.iblIntensity > 0) ? 1.0f : 0.0f;
    p[P_W] = static_cast<float>(frame.width);
    p[P_H] = static_cast<float>(frame.height);
    p[P_SPECCLAMP] = frame.specClamp;
    p[P_FILTER] = static_cast<float>(settings.filter);

    const Camera& cam = scene.camera;
    // Whole-frame depth of field applies only without passes.
    work.dofOn = !passes && cam.dof && cam.blurAmount > 0;
    if (work.dofOn) {
        p[P_FOCUS] = cam.focusDistance;
        p[P_AMOUNT] = cam.blurAmount;
        p[P_MAXR] = cam.maxBlur;
        // Rounds up: a width of 1920 gives 120 tiles and 1921 gives 121.
        p[P_DTILESX] = static_cast<float>((frame.width + kDofTile - 1) / kDofTile);
        p[P_DOFMODE] = static_cast<float>(cam.dofMode);
    }
    // Also 1 when passes are given, although dofOn is then false and the focus values above are
    // not filled in.
    p[P_DOF] = work.dofOn || passes ? 1.0f : 0.0f;

    if (transparencyPass) {
        p[P_TRANS] = 1;
        // Solid colour is checked first and needs no environment. Mode 1 does need one, so a
        // visible background without it sets no mode here.
        if (bgSolid) {
            p[P_BGMODE] = 2;
            p[P_BGCOL] = envSettings.backgroundColor.x;
            p[P_BGCOL + 1] = envSettings.backgroundColor.y;
            p[P_BGCOL + 2] = envSettings.backgroundColor.z;
        } else if (bgVisible && env) {
            p[P_BGMODE] = 1;
        }
        if (bgVisible) {
            p[P_BGBLUR] = envSettings.backgroundBlur;
            p[P_BGINT] = frame.iblIntensity * envSettings.backgroundIntensity;
            // The level is -1 unless the sharp image was cached, so it also tells which kind of
            // background is available.
            p[P_BGLEVEL] = static_cast<float>(bk.backgroundLevel);
        }
        copyRowMajor(frame.camera.invViewProj, p.data() + P_INVVP);
    }

    work.bloomRadii = frame.glowRadii;
    work.bloomGains = frame.glowStrengths;
    // The radii alone decide this; the gains are not looked at.
    if (!frame.glowRadii.empty()) p[P_BLOOM] = 1;

    // work is a local, so its arrays last only until this call returns.
    return rasterBackend()(work, outPixels, outDepth);
}

}  // namespace ox3d
