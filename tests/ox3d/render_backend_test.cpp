/*
 * Checks the RasterWork that renderSceneBackend builds from a frame, its triangles and a scene. A
 * recording backend is installed, so no pixels are drawn: a test fills a small frame, renders it
 * and inspects the record that arrived. Packed texture and environment texels live in a cache per
 * thread that the record points to, so some tests mark the cache, render again and watch whether
 * the mark survives. Later tests cover passes, band heights, an empty frame and equal results on
 * one thread and on many.
 */
#include "ox3d/render_backend.h"

#include "base/parallel.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_switches.h"
#include "ox3d/shadow_map.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>
#include <thread>

namespace ox3d {
namespace {

// Installs a backend that keeps a copy of every record it receives and
// answers with result; removes it again at the end.
struct Recorder {
    std::vector<RasterWork> works;
    std::vector<std::pair<float*, float*>> outputs;
    bool result = true;

    Recorder() {
        // The callback captures this, so the recorder must stay in place while installed. A copy
        // would be harmful as well, since its destructor would uninstall the backend early; hence
        // the deleted copy operations.
        setRasterBackend([this](const RasterWork& w, float* colour, float* depth) {
            // This copies the vectors of the record, but pointers in it, such as the depth of a
            // shadow, still lead to data outside it.
            works.push_back(w);
            outputs.emplace_back(colour, depth);
            return result;
        });
    }
    ~Recorder() { setRasterBackend({}); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;
    // The reference holds until the next render, because push_back may move the stored records.
    // Tests therefore call last() again after rendering again.
    const RasterWork& last() const { return works.back(); }
};

std::shared_ptr<Texture> texture(int width, int height, int levels, uint8_t fill) {
    auto t = std::make_shared<Texture>();
    // The texture key is mixed from ids and not from pixels, so two textures with equal content
    // still count as different.
    t->id = Serial::next();
    for (int i = 0; i < levels; ++i) {
        TexLevel level;
        // Sizes halve per level and stop at 1: a 4 x 2 texture gets 4 x 2, then 2 x 1. Level i is
        // filled with fill + i, which lets a test see where a level begins in the packed bytes.
        level.width = std::max(width >> i, 1);
        level.height = std::max(height >> i, 1);
        level.rgba.assign(static_cast<std::size_t>(level.width) * level.height * 4, static_cast<uint8_t>(fill + i));
        t->levels.push_back(std::move(level));
    }
    return t;
}

std::shared_ptr<EnvIBL> environment(int specularLevels) {
    auto e = std::make_shared<EnvIBL>();
    e->id = Serial::next();
    // Levels differ in the red of their first texel, 0.1 times the level, so swapped or repeated
    // levels would show.
    for (int i = 0; i < specularLevels; ++i)
        e->specularLevels.push_back({2, 1, {{0.1f * i, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}}});
    e->base = {4, 2, std::vector<vec3>(8, {1, 2, 3})};
    for (int k = 0; k < 9; ++k) e->sh[static_cast<std::size_t>(k)] = {1.0f * k, 10.0f + k, 20.0f + k};
    return e;
}

// A frame of n vertices on a line and their triangles.
void fillFrame(Frame& f, std::size_t vertices, std::vector<RTri>& tris) {
    f.width = 40;
    f.height = 20;
    f.ss = 2;
    f.sampleWidth = 80;
    f.sampleHeight = 40;
    f.materials.resize(1);
    for (std::size_t i = 0; i < vertices; ++i) {
        const float x = static_cast<float>(i);
        f.positions.push_back({x, 2 * x, 3 * x});
        f.normals.push_back({0, 0, x});
        f.uvs.push_back({x, -x});
    }
    tris.clear();
    // n vertices give n - 2 triangles. Writing i + 2 < vertices avoids vertices - 2, which would
    // wrap around for fewer than two vertices.
    for (std::size_t i = 0; i + 2 < vertices; ++i) {
        RTri t;
        const auto v = static_cast<uint32_t>(i);
        t.vert = {v, v + 1, v + 2};
        // The remainder keeps x at 74 or less, inside the 80 samples of a row, however many
        // triangles are made.
        const float x = static_cast<float>(i % 70);
        t.sx = {x, x + 5, x};
        t.sy = {1, 1, 9};
        t.invW = {0.5f, 0.25f, 0.125f};
        t.lod = 0.01f * static_cast<float>(i % 13);
        t.normalVar = 0.5f;
        t.normalSlope = 0.75f;
        t.invWdx = 1.0 / 3.0;
        t.invWdy = 2.0;
        t.invWc = static_cast<double>(i);
        t.flipped = i % 2 == 1;
        tris.push_back(t);
    }
}

bool render(const Frame& f, std::span<const RTri> tris, const Scene& scene,
            const std::vector<GpuPass>* passes = nullptr, bool transparency = false, int tile = 10, int tilesX = 2,
            int tilesY = 1) {
    std::vector<std::vector<uint32_t>> bins;
    // Without passes there is one empty bin per tile. With passes the bins stay empty, since the
    // triangles are then binned from the lists of the passes.
    if (!passes) bins.resize(static_cast<std::size_t>(tilesX) * tilesY);
    return renderSceneBackend(f, tris, bins, tile, tilesX, tilesY, scene, nullptr, nullptr, passes, transparency);
}

TEST(RenderBackend, TextureListTablesAndCards) {
    Recorder rec;
    auto a = texture(4, 2, 2, 10);  // in memory, two levels
    auto empty = texture(4, 4, 0, 0);
    auto card = texture(2, 2, 1, 50);
    card->gpuWidth = 5;
    card->gpuHeight = 3;
    card->gpuLayer = 3;
    card->hasAlpha = true;
    a->srgb = true;
    Frame f;
    f.materials.resize(2);
    f.materials[0].normalMap = a;
    f.materials[0].occlusionMap = empty;
    f.materials[1].baseColorMap = card;
    f.materials[1].metallicMap = a;
    f.materials[1].matteMap = card;
    ASSERT_TRUE(render(f, {}, Scene{}));
    ASSERT_EQ(rec.works.size(), 1u);
    const RasterWork& w = rec.last();

    // Restates the hash independently. Each id is folded into the running value, so the order of
    // the list matters: material 0 gives a, the texture without levels adds nothing, and the card
    // follows from material 1.
    const auto mix = [](uint64_t h, uint64_t id) { return h ^ (id + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2)); };
    const uint64_t hash = mix(mix(0x7465786, a->id), card->id);
    EXPECT_EQ(w.texelsKey, hash);
    // Four ints per texture, beginning with its first level and its level count: a has levels 0
    // and 1, so the card starts at level 2.
    EXPECT_EQ(w.texInfo, (std::vector<int32_t>{0, 2, kTexRgba8Srgb, 0, 2, 3, kTexCard, 1}));
    // Offsets count texels: level 1 of a starts at 8, after 4 x 2 texels, which is byte 32. The
    // card's sizes follow from gpuWidth and gpuHeight, 5 x 3, 2 x 1 and 1 x 1, not from its single
    // 2 x 2 level in memory. Its levels take no texels, so their offset is 0 and the last int is
    // the level number.
    EXPECT_EQ(w.texLevels, (std::vector<int32_t>{0, 4, 2, 0, 8, 2, 1, 0, 0, 5, 3, 0, 0, 2, 1, 1, 0, 1, 1, 2}));
    ASSERT_NE(w.texels, nullptr);
    ASSERT_EQ(w.texels->size(), 40u);  // the card keeps no texels here
    EXPECT_EQ((*w.texels)[0], 10);
    EXPECT_EQ((*w.texels)[32], 11);
    EXPECT_EQ(w.cards, (std::vector<std::pair<int32_t, uint64_t>>{{1, card->id}}));

    const auto ints = [&](int m, int slot) { return w.matInts[static_cast<std::size_t>(m * kMatInts + slot)]; };
    // Materials name textures by their place in the list, so a texture used by two materials has
    // one entry: a is 0 and the card 1. A slot without a usable texture holds -1.
    EXPECT_EQ(ints(0, MI_NRM), 0);
    EXPECT_EQ(ints(0, MI_OCC), -1);  // no levels: left out
    EXPECT_EQ(ints(0, MI_BASE), -1);
    EXPECT_EQ(ints(1, MI_BASE), 1);
    EXPECT_EQ(ints(1, MI_METALT), 0);
    EXPECT_EQ(ints(1, MI_MATTE), 1);
}

TEST(RenderBackend, UnchangedTexturesKeepTheirTablesAndKey) {
    Recorder rec;
    auto a = texture(2, 2, 1, 7);
    Frame f;
    f.materials.resize(1);
    f.materials[0].baseColorMap = a;
    render(f, {}, Scene{});
    const uint64_t key = rec.last().texelsKey;

    // A mark in the cached texels survives a frame with the same set...
    backendCache().texels[0] = 99;
    render(f, {}, Scene{});
    EXPECT_EQ(rec.last().texelsKey, key);
    EXPECT_EQ((*rec.last().texels)[0], 99);

    // ... and goes when the set changes.
    f.materials[0].emissiveMap = texture(1, 1, 1, 3);
    render(f, {}, Scene{});
    EXPECT_NE(rec.last().texelsKey, key);
    // Rebuilding copies from the texture again, so the mark 99 gives way to the fill value 7.
    EXPECT_EQ((*rec.last().texels)[0], 7);
    EXPECT_EQ(rec.last().texInfo.size(), 2u * kTextureInts);
}

// The same mixing step as for textures, with the id as running value and 0 or 1 as the item mixed
// in. The flag gives the set with the full-size picture its own key, so the cache does not take
// one set for the other.
uint64_t envKeyFor(uint64_t id, bool full) {
    const uint64_t k = 0x9e3779b97f4a7c15ull + (full ? 1 : 0);
    return (k + id * 64 + (id >> 2)) ^ id;
}

TEST(RenderBackend, EnvironmentTablesAndKey) {
    Recorder rec;
    Frame f;
    auto env = environment(2);
    f.ibl = env;
    f.iblIntensity = 2;
    Scene scene;
    scene.environment.showBackground = true;
    scene.environment.backgroundBlur = 0.5f;
    scene.environment.backgroundIntensity = 0.25f;

    render(f, {}, scene, nullptr, true);
    const RasterWork& blurred = rec.last();
    EXPECT_EQ(blurred.envKey, envKeyFor(env->id, false));
    // Level 1 starts at texel 2, after the 2 x 1 texels of level 0. A texel is packed as four
    // floats, the fourth being 0.
    EXPECT_EQ(blurred.envLevels, (std::vector<int32_t>{0, 2, 1, 0, 2, 2, 1, 0}));
    EXPECT_EQ(*blurred.envTexels,
              (std::vector<float>{0, 0.2f, 0.3f, 0, 0.4f, 0.5f, 0.6f, 0, 0.1f, 0.2f, 0.3f, 0, 0.4f, 0.5f, 0.6f, 0}));
    // Nine coefficients of three channels: index 13 is the second channel of coefficient 4, set to
    // 10 + 4.
    EXPECT_EQ(blurred.envSH[3 * 4 + 1], 14.0f);
    EXPECT_EQ(blurred.params[P_NENVLV], 2);
    EXPECT_EQ(blurred.params[P_BGMODE], 1);
    // A blurred background does not use the full-size picture, so there is no level to name and
    // the slot holds -1.
    EXPECT_EQ(blurred.params[P_BGLEVEL], -1);
    // The background's intensity multiplies the frame's: 2 x 0.25.
    EXPECT_EQ(blurred.params[P_BGINT], 0.5f);
    EXPECT_EQ(blurred.params[P_ENVBLACK], 0);

    backendCache().envTexels[0] = 42;
    render(f, {}, scene, nullptr, true);
    EXPECT_EQ(rec.last().envKey, envKeyFor(env->id, false));
    EXPECT_EQ((*rec.last().envTexels)[0], 42);  // not repacked

    scene.environment.backgroundBlur = 0.001f;  // sharp: the full-size picture joins
    render(f, {}, scene, nullptr, true);
    const RasterWork& sharp = rec.last();
    EXPECT_EQ(sharp.envKey, envKeyFor(env->id, true));
    // The picture is appended as a third level at texel 4, after two levels of 2 texels, and its 4
    // x 2 texels add 32 floats to the 16. P_NENVLV still counts just the two specular levels,
    // while P_BGLEVEL holds the index of the third.
    EXPECT_EQ(sharp.envLevels.size(), 3u * kLevelInts);
    EXPECT_EQ((std::vector<int32_t>(sharp.envLevels.begin() + 8, sharp.envLevels.end())),
              (std::vector<int32_t>{4, 4, 2, 0}));
    EXPECT_EQ(sharp.envTexels->size(), 16u + 32u);
    EXPECT_EQ(sharp.params[P_NENVLV], 2);
    EXPECT_EQ(sharp.params[P_BGLEVEL], 2);

    // Without the transparency pass the background is not drawn here at all.
    render(f, {}, scene, nullptr, false);
    EXPECT_EQ(rec.last().params[P_BGMODE], 0);
    EXPECT_EQ(rec.last().params[P_BGLEVEL], 0);
    // The blur setting is still sharp, but with no background to draw the full-size picture is
    // left out and the first key returns.
    EXPECT_EQ(rec.last().envKey, envKeyFor(env->id, false));

    // A solid background; an environment that is switched off.
    scene.environment.solidBackground = true;
    scene.environment.backgroundColor = {0.1f, 0.2f, 0.3f};
    render(f, {}, scene, nullptr, true);
    EXPECT_EQ(rec.last().params[P_BGMODE], 2);
    EXPECT_EQ(rec.last().params[P_BGCOL + 2], 0.3f);
    env->none = true;
    scene.environment.solidBackground = false;
    // An environment marked none is treated as absent: key 0, an empty level table and no
    // background, although showBackground is still set.
    render(f, {}, scene, nullptr, true);
    EXPECT_EQ(rec.last().envKey, 0u);
    EXPECT_TRUE(rec.last().envLevels.empty());
    EXPECT_EQ(rec.last().params[P_BGMODE], 0);
    EXPECT_EQ(rec.last().params[P_ENVBLACK], 1);
}

std::shared_ptr<ShadowMap> shadowMap(int size, float texel, uint64_t key) {
    auto m = std::make_shared<ShadowMap>();
    m->size = size;
    m->texelWorld = texel;
    m->key = key;
    // Size 0 gives an empty depth vector, used below for the face that sees nothing.
    m->depth.assign(static_cast<std::size_t>(size) * size, 0.5f);
    return m;
}

TEST(RenderBackend, ShadowRecordsCubeFacesAndDepthPool) {
    Recorder rec;
    Frame f;
    f.materials.resize(2);
    f.materials[1].transparent = true;
    f.materials[1].material.fade = true;
    f.materials[1].material.opacity = 1.5f;
    f.materials[0].material.opacity = 0.8f;
    f.materials[1].baseColorMap = [] {
        auto t = texture(2, 2, 1, 0);
        t->hasAlpha = true;
        return t;
    }();
    f.materials[1].matteMap = texture(1, 1, 1, 0);
    f.lights.resize(3);
    f.lights[1].type = 1;

    // Light 0: a drawn map with fading casters, its matrix not symmetric.
    auto own = shadowMap(8, 0.5f, 11);
    own->fading = true;
    own->windowX = 1;
    own->windowY = 2;
    own->windowW = 3;
    own->windowH = 4;
    own->perspective = true;
    own->viewProj.m[12] = 7;  // column 3, row 0
    // Light 1: six faces, face 2 sees nothing, face 3 shares face 1's map;
    // face 0 is left for the backend to draw, with two casters.
    auto face0 = shadowMap(128, 0.25f, 20);
    face0->pending = true;
    RTri glassy;
    glassy.vert = {1, 2, 3};
    glassy.mat = 1;
    glassy.sx = {1, 2, 3};
    glassy.sy = {4, 5, 6};
    glassy.sz = {0.1f, 0.2f, 0.3f};
    RTri solid = glassy;
    solid.mat = 0;
    face0->tris = {glassy, solid};
    face0->bins = {{0, 1}, {}, {1}, {}};
    auto face1 = shadowMap(16, 0.25f, 21);
    auto drawnLater = shadowMap(4, 0.25f, 22);
    drawnLater->pending = true;  // no casters
    f.shadows = {own, nullptr, nullptr};
    // Six slots per light, so the faces of light l start at 6 l and light 1 has slots 6 to 11.
    // Slot 11 stays null, as do those of the other two lights.
    f.cubeShadows.resize(18);
    f.cubeShadows[6] = face0;
    f.cubeShadows[7] = face1;
    f.cubeShadows[8] = shadowMap(0, 1, 23);
    f.cubeShadows[9] = face1;
    f.cubeShadows[10] = drawnLater;
    ASSERT_TRUE(render(f, {}, Scene{}));
    const RasterWork& w = rec.last();

    // The depth pool: own (64 + 2 x 12), face 0, face 1, the last face.
    ASSERT_EQ(w.shadows.size(), 4u);
    // A map takes size x size values, and a fading one two more per window pixel: 8 x 8 + 2 x 3 x
    // 4 = 88. The shared face and the empty face add no entry, which leaves four.
    EXPECT_EQ(w.shadows[0].offset, 0);
    EXPECT_EQ(w.shadows[1].offset, 88);
    EXPECT_EQ(w.shadows[2].offset, 88 + 128 * 128);
    EXPECT_EQ(w.shadows[3].offset, 88 + 128 * 128 + 256);
    EXPECT_EQ(w.shadowTotal, 88u + 128 * 128 + 256 + 16);
    EXPECT_EQ(w.shadows[0].depth, &own->depth);
    EXPECT_EQ(w.shadows[0].fadeAmount, &own->fadeAlpha);
    EXPECT_EQ(w.shadows[0].tilesPerRow, 0);
    EXPECT_TRUE(w.shadows[0].fading);
    EXPECT_EQ(w.shadows[0].fadeHeight, 4);

    const RasterWork::Shadow& gpu = w.shadows[1];
    EXPECT_EQ(gpu.key, 20u);
    // The backend has to draw this map itself, so it gets casters and bins in place of a depth
    // pointer. Four bins make 2 tiles per row, and the empty bins 1 and 3 repeat their offset.
    EXPECT_EQ(gpu.depth, nullptr);
    EXPECT_EQ(gpu.tilesPerRow, 2);
    EXPECT_EQ(gpu.binOffsets, (std::vector<int32_t>{0, 2, 2, 3, 3}));
    EXPECT_EQ(gpu.binList, (std::vector<int32_t>{0, 1, 1}));
    // Ten floats per caster: x, y and z of the three corners, then the material's opacity, where
    // 1.5 is held at 1.
    EXPECT_EQ(gpu.casterFloats,
              (std::vector<float>{1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 1, 1, 2, 3, 4, 5, 6, 0.1f, 0.2f, 0.3f, 0.8f}));
    // The fading caster samples its base texture (index 0) and its matte.
    EXPECT_EQ(gpu.casterInts, (std::vector<int32_t>{1, 2, 3, 1, 0, 1, 1, 2, 3, 0, -1, -1}));
    // A map to be drawn without casters still gets one zero caster, told apart by the 2 in its
    // fourth int, where real casters have 1 or 0. Both bin arrays hold a single zero, so none of
    // the four arrays is empty.
    EXPECT_EQ(w.shadows[3].casterInts, (std::vector<int32_t>{0, 0, 0, 2, 0, 0}));
    EXPECT_EQ(w.shadows[3].casterFloats, std::vector<float>(kCasterFloats, 0.0f));
    EXPECT_EQ(w.shadows[3].binOffsets, (std::vector<int32_t>{0}));
    EXPECT_EQ(w.shadows[3].binList, (std::vector<int32_t>{0}));

    // Three light records, then the six faces of light 1.
    ASSERT_EQ(w.shadowInfo.size(), 9u * kShadowFloats);
    const auto record = [&](int r, int slot) {
        return w.shadowInfo[static_cast<std::size_t>(r * kShadowFloats + slot)];
    };
    EXPECT_EQ(record(0, SH_SIZE), 8);
    EXPECT_EQ(record(0, SH_PERSP), 1);
    EXPECT_EQ(record(0, SH_FADING), 1);
    EXPECT_EQ(record(0, SH_FADEW), 3);
    EXPECT_EQ(record(0, SH_FADEH), 4);
    EXPECT_EQ(record(0, SH_VP + 3), 7);  // row 0, column 3
    EXPECT_EQ(record(0, SH_CUBE), 0);
    // The cube light's own record has size 0 and points to its first face record instead: face k
    // is record 3 + k. Only light 1 has faces, which gives 3 + 6 = 9 records.
    EXPECT_EQ(record(1, SH_CUBE), 1);
    EXPECT_EQ(record(1, SH_FACE0), 3);
    EXPECT_EQ(record(1, SH_TEXEL), 0.25f);
    EXPECT_EQ(record(1, SH_SIZE), 0);
    EXPECT_EQ(record(3, SH_OFFSET), 88);
    EXPECT_EQ(record(3, SH_SIZE), 128);
    EXPECT_EQ(record(4, SH_OFFSET), 88 + 128 * 128);
    EXPECT_EQ(record(5, SH_SIZE), 0);  // the face that sees nothing
    // Faces 1 and 3 share a map, so both records lead to the same place in the pool.
    EXPECT_EQ(record(6, SH_OFFSET), record(4, SH_OFFSET));
    EXPECT_EQ(record(7, SH_SIZE), 4);
    // Face 5 has no map at all and reads like the empty face 2: size 0.
    EXPECT_EQ(record(8, SH_SIZE), 0);
    for (int slot = 0; slot < kShadowFloats; ++slot) EXPECT_EQ(record(2, slot), 0) << slot;

    const auto light = [&](int l, int slot) {
        return w.lightFloats[static_cast<std::size_t>(l * kLightFloats + slot)];
    };
    EXPECT_EQ(light(0, L_SHADOWS), 1);
    EXPECT_EQ(light(1, L_SHADOWS), 1);
    EXPECT_EQ(light(2, L_SHADOWS), 0);
    EXPECT_EQ(light(2, 19), 1);  // still casts shadows, but has no map
}

TEST(RenderBackend, LightAndMaterialRecords) {
    Recorder rec;
    Frame f;
    Light l;
    l.type = 2;
    l.yaw = 90;
    l.pitch = 0;
    l.coneAngle = 60;
    l.coneSoftness = 2;  // clamped to 1: the inner cone closes
    l.size = 180;
    l.emitter = 4;
    l.enabled = false;
    f.lights = {l};
    f.materials.resize(1);
    GMat& g = f.materials[0];
    // Angles are given in degrees and packed in radians, so 90 is expected as pi / 2 and 180 as
    // pi.
    g.material.uvRotation = 90;
    g.material.baseRot = 180;
    g.material.emitLight = true;
    g.material.matteXf[11] = 5;
    g.halfSize = {3, 4};
    g.objectId = 7;
    g.objectIndex = 2;
    g.glowGroup = 1;
    g.projected = true;
    render(f, {}, Scene{});
    const RasterWork& w = rec.last();
    EXPECT_EQ(w.lightFloats[L_TYPE], 2);
    EXPECT_EQ(w.lightFloats[L_ENABLED], 0);
    // Yaw 90 at pitch 0 points along -x. Sines and cosines of rounded radians are not exact, hence
    // the tolerance.
    EXPECT_NEAR(w.lightFloats[L_DIR], -1, 1e-6);
    EXPECT_NEAR(w.lightFloats[L_DIR + 2], 0, 1e-6);
    // The cone angle is measured from the axis: cos 60 degrees = 0.5. Softness held at 1 brings
    // the inner angle to 0, cosine 1. The size is a full angle, so 180 gives sin 90 degrees = 1.
    EXPECT_NEAR(w.lightFloats[L_COSOUTER], 0.5f, 1e-6);
    EXPECT_EQ(w.lightFloats[L_COSINNER], 1);
    EXPECT_NEAR(w.lightFloats[L_SINRADIUS], 1, 1e-6);
    EXPECT_EQ(w.lightFloats[20], 4);

    EXPECT_NEAR(w.matFloats[M_UVROT], 1.5707963f, 1e-6);
    EXPECT_NEAR(w.matFloats[M_BASEXF + 3], 3.1415927f, 1e-6);
    EXPECT_EQ(w.matFloats[M_EU], 3);
    EXPECT_EQ(w.matFloats[M_EV], 4);
    EXPECT_EQ(w.matFloats[M_COVER], 1);
    EXPECT_EQ(w.matFloats[M_MATTEXF + 11], 5);
    EXPECT_EQ(w.matFloats[55], 0);
    EXPECT_EQ(w.matInts[MI_PLANAR], 1);
    EXPECT_EQ(w.matInts[MI_FADE], 0);
    EXPECT_EQ(w.matInts[MI_OBJECT], -1);  // not fading
    EXPECT_EQ(w.matInts[MI_BLOOMGROUP], 1);
    EXPECT_EQ(w.matInts[18], 2);

    // A fading material names its object and group.
    g.transparent = true;
    g.material.fade = true;
    render(f, {}, Scene{});
    EXPECT_EQ(rec.last().matInts[MI_FADE], 1);
    EXPECT_EQ(rec.last().matInts[MI_OBJECT], 7);
    EXPECT_EQ(rec.last().matInts[MI_GROUP], 2);
}

TEST(RenderBackend, TrianglesVerticesAndBins) {
    Recorder rec;
    std::vector<RTri> tris;
    Frame f;
    fillFrame(f, 5, tris);
    const float bias = renderSwitches().lodBias;
    // The bias is added to the triangle's own lod: triangle 1 has 0.01 and is expected at 0.01 +
    // 0.5.
    renderSwitches().lodBias = 0.5f;
    const std::vector<std::vector<uint32_t>> bins{{0, 2}, {}, {1}};
    ASSERT_TRUE(renderSceneBackend(f, tris, bins, 10, 3, 1, Scene{}, nullptr, nullptr, nullptr, false));
    renderSwitches().lodBias = bias;
    const RasterWork& w = rec.last();
    ASSERT_EQ(w.triFloats.size(), 3u * kTriFloats);
    const float* t1 = w.triFloats.data() + kTriFloats;
    // Twelve floats come from the triangle: corners, invW, lod and the two normal values. Zeros
    // fill the record up to its stride of 24.
    EXPECT_EQ((std::vector<float>(t1, t1 + kTriFloats)),
              (std::vector<float>{1, 6, 1, 1, 1, 9, 0.5f, 0.25f, 0.125f, 0.01f + 0.5f, 0.5f, 0.75f, 0, 0, 0,
                                  0, 0, 0, 0, 0, 0, 0,    0,     0}));
    // Three vertices, the material, then the flipped flag, which fillFrame sets on odd triangles;
    // zeros fill the rest.
    EXPECT_EQ((std::vector<int32_t>(w.triInts.begin() + kTriInts, w.triInts.begin() + 2 * kTriInts)),
              (std::vector<int32_t>{1, 2, 3, 0, 1, 0, 0, 0}));
    // The planes are doubles in the triangle and are narrowed here, so a third is expected as the
    // nearest float.
    EXPECT_EQ((std::vector<float>(w.triPlanes.begin() + 3, w.triPlanes.begin() + 6)),
              (std::vector<float>{1.0f / 3.0f, 2, 1}));
    // Positions are padded to four floats, so vertex 2 begins at float 8, while UVs stay at two
    // floats per vertex.
    EXPECT_EQ((std::vector<float>(w.vertexPositions.begin() + 8, w.vertexPositions.begin() + 12)),
              (std::vector<float>{2, 4, 6, 0}));
    EXPECT_EQ(w.vertexNormals[4 * 3 + 2], 3);
    EXPECT_EQ(w.vertexUVs[2 * 4 + 1], -4);
    // The empty middle bin repeats offset 2, and the final 3 closes the last bin.
    EXPECT_EQ(w.binOffsets, (std::vector<int32_t>{0, 2, 2, 3}));
    EXPECT_EQ(w.binList, (std::vector<int32_t>{0, 2, 1}));
    EXPECT_TRUE(w.passes.empty());

    EXPECT_EQ(w.outWidth, 40);
    EXPECT_EQ(w.sampleHeight, 40);
    EXPECT_EQ(w.supersample, 2);
    EXPECT_EQ(w.apron, 4);  // the default filter is the wide one
    EXPECT_EQ(w.params[P_TILE], 10);
    EXPECT_EQ(w.params[P_TILESX], 3);
    EXPECT_EQ(w.params[P_SW], 80);
    EXPECT_EQ(w.params[P_H], 20);
    EXPECT_EQ(w.brdfTable, envBRDFLUT());
}

TEST(RenderBackend, PassesBinTheirOwnTrianglesAndMeanLinearSamples) {
    Recorder rec;
    std::vector<RTri> tris(4);
    tris[0].sx = {5, 25, 12};  // tiles 0..2 of row 0
    tris[0].sy = {1, 2, 9};
    tris[1].sx = {-30, -20, -25};  // left of the grid: no tile
    tris[1].sy = {11, 12, 13};
    tris[2].sx = {15, 16, 15};
    tris[2].sy = {12, 12, 13};
    // With tiles of 10, x = -2 divides to -0.2, which a cast to int turns into 0. Binning by such
    // a cast alone would put this triangle in column 0; triangle 1 lies too far left to show that.
    tris[3].sx = {-8, -2, -5};  // just left of the grid: no tile either
    tris[3].sy = {1, 2, 3};
    Frame f;
    Scene scene;
    scene.camera.dof = true;
    std::vector<GpuPass> passes(2);
    // The order differs from the triangles' own order to show that bins hold indices into tris:
    // triangle 2 stands first here but is listed as 2.
    passes[0].tris = {2, 0, 1, 3};
    passes[0].firstRow = 3;
    passes[0].lastRow = 8;
    passes[0].regions = {{1, 2, 3, 4, 9}, {5, 6, 7, 8, 10}};
    passes[1].tris = {};
    ASSERT_TRUE(render(f, tris, scene, &passes, false, 10, 3, 2));
    const RasterWork& w = rec.last();
    ASSERT_EQ(w.passes.size(), 2u);
    const RasterWork::Pass& p = w.passes[0];
    // 3 x 2 tiles need seven offsets. Triangle 0 spans x 5 to 25 and is listed in tiles 0, 1 and
    // 2; triangle 2 lies in column 1 of row 1, which is tile 4.
    EXPECT_EQ(p.binOffsets, (std::vector<int32_t>{0, 1, 2, 3, 3, 4, 4}));
    EXPECT_EQ(p.binList, (std::vector<int32_t>{0, 0, 0, 2}));
    EXPECT_EQ(p.firstRow, 3);
    EXPECT_EQ(p.lastRow, 8);
    EXPECT_EQ(p.regions, (std::vector<float>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(p.regionGroups, (std::vector<int32_t>{9, 10}));
    // A pass without triangles still gets an offset per tile and the closing one, all 0, so its
    // tiles can be looked up like those of any other pass.
    EXPECT_EQ(w.passes[1].binOffsets, std::vector<int32_t>(7, 0));
    EXPECT_EQ(w.binOffsets, (std::vector<int32_t>{0}));
    EXPECT_TRUE(w.binList.empty());

    // P_DOF is 1 here although the record carries no depth of field: dofOn is false and the blur
    // slots are 0. P_DOF alone therefore does not tell whether the effect is on.
    EXPECT_EQ(w.params[P_DOF], 1);
    EXPECT_FALSE(w.dofOn);
    EXPECT_EQ(w.params[P_FOCUS], 0);
    EXPECT_EQ(w.params[P_AMOUNT], 0);
    EXPECT_EQ(w.params[P_DTILESX], 0);

    // The same camera without passes carries its depth of field.
    scene.camera.dofMode = 2;
    render(f, tris, scene);
    EXPECT_TRUE(rec.last().dofOn);
    EXPECT_EQ(rec.last().params[P_DOF], 1);
    EXPECT_EQ(rec.last().params[P_AMOUNT], scene.camera.blurAmount);
    EXPECT_EQ(rec.last().params[P_MAXR], scene.camera.maxBlur);
    EXPECT_EQ(rec.last().params[P_DTILESX], 1);  // 1 pixel wide
    EXPECT_EQ(rec.last().params[P_DOFMODE], 2);
    // An amount of 0 switches the effect off even though the camera's dof flag is still set.
    scene.camera.blurAmount = 0;
    render(f, tris, scene);
    EXPECT_FALSE(rec.last().dofOn);
    EXPECT_EQ(rec.last().params[P_DOF], 0);
}

TEST(RenderBackend, ParameterBlock) {
    Recorder rec;
    Frame f;
    f.width = 33;
    f.camera.position = {1, 2, 3};
    // The matrix is stored by columns and packed by rows, so m[1] moves to slot 4 of its block. An
    // entry off the diagonal is needed to show this.
    f.camera.invViewProj.m[1] = 6;  // column 0, row 1
    f.objectOpacity = 1.5f;
    f.specClamp = 3;
    f.iblRotation = 0.5f;
    f.glowRadii = {4, 8};
    f.glowStrengths = {1, 2};
    Scene scene;
    scene.render.exposure = 2;
    scene.render.toneMap = 2;
    scene.render.encoding = 1;
    scene.render.filter = 0;
    render(f, {}, scene, nullptr, true);
    const RasterWork& w = rec.last();
    const auto& p = w.params;
    EXPECT_EQ(p[P_CAMY], 2);
    EXPECT_EQ(p[P_ENVROT], 0.5f);
    // The frame's 1.5 is held at 1.
    EXPECT_EQ(p[P_OPACITY], 1);
    EXPECT_EQ(p[P_EXPOSURE], 2);
    EXPECT_EQ(p[P_TONEMAP], 2);
    // The scene's code 1 becomes 2 because the parameter block numbers the encodings differently,
    // as rasterEncoding does.
    EXPECT_EQ(p[P_ENCODING], 2);
    EXPECT_EQ(p[P_SPECCLAMP], 3);
    EXPECT_EQ(p[P_FILTER], 0);
    EXPECT_EQ(p[P_W], 33);
    EXPECT_EQ(p[P_TRANS], 1);
    EXPECT_EQ(p[P_INVVP + 4], 6);  // row 1, column 0
    EXPECT_EQ(p[P_INVVP + 5], 1);
    EXPECT_EQ(p[P_BLOOM], 1);
    EXPECT_EQ(p[P_ENVBLACK], 1);
    EXPECT_EQ(w.apron, 1);
    EXPECT_EQ(w.bloomRadii, f.glowRadii);
    EXPECT_EQ(w.bloomGains, f.glowStrengths);
    // The row and band slots stay 0 here: the record describes the whole frame and gives the
    // height of a band in bandRows.
    for (int i : {P_ROW0, P_ROWS, P_PY0, P_BANDPIX, 39, 57, 63}) EXPECT_EQ(p[static_cast<std::size_t>(i)], 0) << i;

    render(f, {}, scene, nullptr, false);
    EXPECT_EQ(rec.last().params[P_TRANS], 0);
    // The inverse matrix is packed for the transparency render; without it the slot that held 6 is
    // 0.
    EXPECT_EQ(rec.last().params[P_INVVP + 4], 0);
}

TEST(RenderBackend, BandRows) {
    struct Case {
        int32_t ss, sampleWidth, height, rows;
    };
    // The cases show three limits. A wide frame is cut to 786 rows at 4000 samples across; a very
    // wide one still gets 8 rows, not fewer; and a band is not taller than the image, so heights 5
    // and 3 give 5 and 3. A width of 0 follows the same limits instead of dividing by zero.
    for (const Case& c :
         {Case{2, 4000, 786, 786}, Case{2, 4000, 2000, 786}, Case{2, 4000, 300, 300}, Case{8, 100000, 1000, 8},
          Case{8, 100000, 5, 5}, Case{2, 0, 100, 8}, Case{2, 0, 3, 3}, Case{1, 1, 1, 1}}) {
        EXPECT_EQ(backendBandRows(c.ss, c.sampleWidth, c.height), c.rows) << c.ss << " " << c.sampleWidth;
    }
    Recorder rec;
    Frame f;
    f.height = 1000;
    f.ss = 2;
    f.sampleWidth = 4000;
    render(f, {}, Scene{});
    EXPECT_EQ(rec.last().bandRows, 786);
}

TEST(RenderBackend, EmptyFrame) {
    Recorder rec;
    float pixels[4], depth[1];
    const std::vector<std::vector<uint32_t>> bins;
    // With no tiles, triangles or materials the backend is still called once, and it receives the
    // two output pointers unchanged.
    ASSERT_TRUE(renderSceneBackend(Frame{}, {}, bins, 48, 0, 0, Scene{}, pixels, depth, nullptr, false));
    ASSERT_EQ(rec.works.size(), 1u);
    EXPECT_EQ(rec.outputs[0], std::make_pair(static_cast<float*>(pixels), static_cast<float*>(depth)));
    const RasterWork& w = rec.last();
    // No id is mixed in, so the key is the start value of the hash.
    EXPECT_EQ(w.texelsKey, kTextureHashSeed);
    EXPECT_TRUE(w.texInfo.empty());
    EXPECT_TRUE(w.cards.empty());
    // One zero light and one zero shadow record are kept although P_NLIGHTS is 0, so the number of
    // lights must be read from the parameter and not from the array length.
    EXPECT_EQ(w.lightFloats, std::vector<float>(kLightFloats, 0.0f));
    EXPECT_EQ(w.shadowInfo, std::vector<float>(kShadowFloats, 0.0f));
    EXPECT_EQ(w.params[P_NLIGHTS], 0);
    EXPECT_TRUE(w.shadows.empty());
    EXPECT_EQ(w.shadowTotal, 0u);
    EXPECT_TRUE(w.triFloats.empty());
    EXPECT_TRUE(w.triInts.empty());
    EXPECT_TRUE(w.triPlanes.empty());
    EXPECT_TRUE(w.vertexPositions.empty());
    EXPECT_TRUE(w.matFloats.empty());
    EXPECT_EQ(w.binOffsets, (std::vector<int32_t>{0}));
    EXPECT_EQ(w.envSH, std::vector<float>(kEnvCoefficients, 0.0f));
    EXPECT_EQ(w.params[P_BLOOM], 0);
}

TEST(RenderBackend, SameRecordOnOneThreadAndManyAndResultPassedOn) {
    Recorder rec;
    std::vector<RTri> tris;
    Frame f;
    fillFrame(f, 40000, tris);  // three chunks of each
    {
        // The scope keeps this render on one thread and ends with the block, so the next render
        // may split its work again.
        oxle::base::SerialScope serial;
        render(f, tris, Scene{});
    }
    // The backend's answer becomes the return value of the render; the record is still delivered,
    // as the count of two shows.
    rec.result = false;
    EXPECT_FALSE(render(f, tris, Scene{}));
    ASSERT_EQ(rec.works.size(), 2u);
    const RasterWork& a = rec.works[0];
    const RasterWork& b = rec.works[1];
    EXPECT_EQ(a.triFloats.size(), 39998u * kTriFloats);
    EXPECT_EQ(a.triFloats, b.triFloats);
    EXPECT_EQ(a.triInts, b.triInts);
    EXPECT_EQ(a.triPlanes, b.triPlanes);
    EXPECT_EQ(a.vertexPositions, b.vertexPositions);
    EXPECT_EQ(a.vertexNormals, b.vertexNormals);
    EXPECT_EQ(a.vertexUVs, b.vertexUVs);
    EXPECT_EQ(a.params, b.params);
    // Two equal records could share the same gap at the end, so the last items are also checked by
    // value: triangle 39997 ends at vertex 39999.
    EXPECT_EQ(b.triInts[39997 * kTriInts + 2], 39999);
    EXPECT_EQ(b.vertexUVs[2 * 39999], 39999);
}

TEST(RenderBackend, EachThreadHasItsOwnCache) {
    Frame f;
    f.materials.resize(1);
    f.materials[0].baseColorMap = texture(1, 1, 1, 1);
    std::vector<const Texture*> list;
    const uint64_t hash = frameTextures(f, list);
    backendShared(f, list, hash, false);
    EXPECT_EQ(backendCache().textureHash, hash);
    // The optional starts empty, so a 0 in it must have been read by the other thread. join()
    // completes that write before the value is compared.
    std::optional<uint64_t> other;
    std::thread([&other] { other = backendCache().textureHash; }).join();
    EXPECT_EQ(other, 0u);
}

}  // namespace
}  // namespace ox3d
