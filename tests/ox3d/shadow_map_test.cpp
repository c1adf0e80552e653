#include "ox3d/shadow_map.h"

#include "base/parallel.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <memory>

namespace ox3d {
namespace {

constexpr int kMapSize = 256;

// A ground square at y = 0 (4 x 4) under a small square (1 x 1) at y = 1,
// lit by one light straight from above: the ground's centre lies in the
// small square's shadow, its corners do not.
struct ShadowScene {
    Frame frame;

    explicit ShadowScene(Light light = overhead()) {
        frame.materials.resize(2);
        frame.materials[0].objectIndex = 0;
        frame.materials[1].objectIndex = 1;
        addSquare(0, 2, 0);
        addSquare(1, 0.5f, 1);
        frame.lights.push_back(light);
        frame.geometryKey = 1234;
    }
    static Light overhead() {
        Light l;
        l.type = 0;
        l.pitch = 90;
        l.yaw = 0;
        l.shadowSoftness = 0;
        l.shadowStrength = 1;
        return l;
    }
    void addSquare(uint32_t mat, float half, float y) {
        const auto base = static_cast<uint32_t>(frame.positions.size());
        for (vec3 p : {vec3{-half, y, -half}, vec3{half, y, -half}, vec3{half, y, half}, vec3{-half, y, half}}) {
            frame.positions.push_back(p);
            frame.normals.push_back({0, 1, 0});
            frame.uvs.push_back({(p.x + half) / (2 * half), (p.z + half) / (2 * half)});
            grow(frame.bounds, p);
        }
        frame.indices.insert(frame.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        frame.triMaterials.insert(frame.triMaterials.end(), {mat, mat});
    }
    GMat& occluder() { return frame.materials[1]; }
    void makeFading(float opacity) {
        occluder().transparent = true;
        occluder().material.fade = true;
        occluder().material.opacity = opacity;
    }
    std::shared_ptr<ShadowMap> draw(int face = -1) {
        auto map = planShadowMap(frame, 0, kMapSize, face);
        rasterShadowMap(frame, *map, nullptr);
        return map;
    }
    float at(const ShadowMap& map, vec3 p) { return shadowFactor(map, p, frame.lights[0]); }
};

constexpr vec3 kShadowed{0, 0, 0};
constexpr vec3 kLitCorner{1.5f, 0, 1.5f};

std::shared_ptr<Texture> pixel(uint8_t alpha) {
    auto t = std::make_shared<Texture>();
    t->levels.push_back({1, 1, {255, 255, 255, alpha}});
    t->hasAlpha = true;
    return t;
}

TEST(ShadowMap, DrawsOpaqueFadingAndGlassCasters) {
    struct Case {
        const char* label;
        int setup;  // 0 opaque, 1 fading 0.4, 2 fading opacity 1 with 0.996 alpha, 3 glass, 4 light owned by the
                    // occluder
        float centre;
    };
    const Case cases[] = {
        {"opaque caster", 0, 0},
        {"fading caster of coverage 0.4 lets 0.6 through", 1, 0.6f},
        {"near-full fading coverage is drawn as opaque", 2, 0},
        {"glass casts no shadow", 3, 1},
        {"a light does not cast its own object's shadow", 4, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        ShadowScene s;
        if (c.setup == 1) s.makeFading(0.4f);
        if (c.setup == 2) {
            s.makeFading(1);
            s.occluder().baseColorMap = pixel(254);
        }
        if (c.setup == 3) {
            s.occluder().transparent = true;
            s.occluder().material.opacity = 0.3f;
        }
        if (c.setup == 4) s.frame.lights[0].emitter = 1;
        auto map = s.draw();
        EXPECT_FALSE(map->pending);
        EXPECT_TRUE(map->tris.empty());
        EXPECT_TRUE(map->bins.empty());
        EXPECT_EQ(map->fading, c.setup == 1 || c.setup == 2);
        if (map->fading) {
            // The window hugs the caster: the occluder spans about 45 texels
            // of the map fitted round the scene's bounding sphere.
            EXPECT_GT(map->windowW, 45);
            EXPECT_LT(map->windowW, 52);
            EXPECT_EQ(map->windowW, map->windowH);
            EXPECT_EQ(map->fadeAlpha.size(), static_cast<size_t>(map->windowW) * map->windowH);
        }
        EXPECT_NEAR(s.at(*map, kShadowed), c.centre, 1e-3);
        EXPECT_FLOAT_EQ(s.at(*map, kLitCorner), 1);
    }
}

TEST(ShadowMap, PointsOutsideTheViewAreLit) {
    ShadowScene s;
    auto map = s.draw();
    EXPECT_FLOAT_EQ(s.at(*map, {30, 0, 30}), 1);  // beside the map

    Light spot = ShadowScene::overhead();
    spot.type = 2;
    spot.position = {0, 3, 0};
    spot.coneAngle = 40;
    ShadowScene lit(spot);
    auto spotMap = lit.draw();
    EXPECT_TRUE(spotMap->perspective);
    EXPECT_NEAR(lit.at(*spotMap, kShadowed), 0, 1e-3);
    EXPECT_FLOAT_EQ(lit.at(*spotMap, {0, 5, 0}), 1);  // behind the light
}

// A map read with the identity view: the point's x and y are the map
// coordinates (-1 .. 1) and its z the depth.
struct HandMap {
    static constexpr int kSize = 16;
    ShadowMap map;
    HandMap() {
        map.size = kSize;
        map.depth.assign(kSize * kSize, kShadowFar);
    }
    void occlude(int x, int y) { map.depth[static_cast<size_t>(y) * kSize + x] = -1; }
    // The point whose footprint is centred on texel coordinates (fx, fy).
    static vec3 at(float fx, float fy) { return {(fx + 0.5f) / kSize * 2 - 1, (fy + 0.5f) / kSize * 2 - 1, 0}; }
};

TEST(ShadowMap, FiltersOverTheSoftFootprint) {
    Light light;
    struct Case {
        const char* label;
        float softness, strength;
        float fx, fy;
        int occluded;  // 0 one texel (5, 5), 1 column 8, 2 column 9, 3 everything
        float expected;
    };
    const Case cases[] = {
        {"bilinear between texels", 0, 1, 5.25f, 5, 0, 0.25f},
        {"bilinear reads no texel a step away", 0, 1, 6, 5, 0, 1},
        {"bilinear over 2 x 2", 0, 1, 5.5f, 5.5f, 0, 0.75f},
        {"tent-weighted edge of a radius 3 footprint", 3, 1, 5, 5, 1, 1 - 1.0f / 12},
        {"just past the radius 3 footprint", 3, 1, 5, 5, 2, 1},
        {"full occlusion at strength 1", 3, 1, 5.3f, 7.1f, 3, 0},
        {"half strength", 0, 0.5f, 5, 5, 3, 0.5f},
        {"strength 0", 0, 0, 5, 5, 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        HandMap h;
        for (int i = 0; i < HandMap::kSize; ++i) {
            if (c.occluded == 1) h.occlude(8, i);
            if (c.occluded == 2) h.occlude(9, i);
            for (int j = 0; j < HandMap::kSize && c.occluded == 3; ++j) h.occlude(i, j);
        }
        if (c.occluded == 0) h.occlude(5, 5);
        light.shadowSoftness = c.softness;
        light.shadowStrength = c.strength;
        EXPECT_NEAR(shadowFactor(h.map, HandMap::at(c.fx, c.fy), light), c.expected, 1e-4);
    }

    HandMap h;
    h.map.viewProj.m[15] = -1;  // every point behind the light
    h.occlude(5, 5);
    EXPECT_FLOAT_EQ(shadowFactor(h.map, HandMap::at(5, 5), light), 1);
}

TEST(ShadowMap, KeysFollowContentAndLight) {
    ShadowScene a, b;
    a.makeFading(0.5f);
    b.makeFading(0.5f);
    EXPECT_EQ(shadowKey(a.frame, 0, kMapSize, -1), shadowKey(b.frame, 0, kMapSize, -1));
    EXPECT_EQ(planShadowMap(a.frame, 0, kMapSize, -1)->key, shadowKey(b.frame, 0, kMapSize, -1));
    b.makeFading(0.6f);
    EXPECT_NE(shadowKey(a.frame, 0, kMapSize, -1), shadowKey(b.frame, 0, kMapSize, -1));
    EXPECT_NE(shadowKey(a.frame, 0, kMapSize, -1), shadowKey(a.frame, 0, kMapSize / 2, -1));
    EXPECT_NE(shadowKey(a.frame, 0, kMapSize, 0), shadowKey(a.frame, 0, kMapSize, 1));

    // The combine order on a frame without fading casters, integers
    // sign-extended and float bits zero-extended.
    ShadowScene plain;
    const Light& l = plain.frame.lights[0];
    const auto mix = [](uint64_t h, uint64_t v) { return h ^ (v + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2)); };
    const auto bits = [](float f) { return static_cast<uint64_t>(std::bit_cast<uint32_t>(f)); };
    uint64_t h = mix(mix(mix(1234, 64), 0), 0);  // size, type, face -1 + 1
    for (float v : {l.yaw, l.pitch, l.position.x, l.position.y, l.position.z, l.coneAngle}) h = mix(h, bits(v));
    EXPECT_EQ(shadowKey(plain.frame, 0, 64, -1), mix(h, 0));  // no owner: -1 + 1
    plain.frame.lights[0].emitter = -2;
    EXPECT_EQ(shadowKey(plain.frame, 0, 64, -1), mix(h, ~uint64_t{0}));
}

TEST(ShadowMap, TexelsFollowTheTopLeftRule) {
    // One opaque triangle whose left and bottom edges and hypotenuse run
    // through texel centres: only the left (top-left) edge keeps them.
    Frame frame;
    frame.materials.resize(1);
    ShadowMap map;
    map.size = 16;
    RTri t;
    t.sx = {5.5f, 10.5f, 5.5f};
    t.sy = {2.5f, 2.5f, 12.5f};
    t.sz = {0, 1, 0.5f};
    t.invW = {1, 1, 1};
    map.tris = {t};
    map.bins = {{0}};
    map.pending = true;
    rasterShadowMap(frame, map, nullptr);
    EXPECT_FALSE(map.pending);
    const auto depth = [&](int x, int y) { return map.depth[static_cast<size_t>(y) * 16 + x]; };
    EXPECT_FLOAT_EQ(depth(5, 3), 0.05f);  // on the left edge: b2 = 0.1
    EXPECT_FLOAT_EQ(depth(8, 4), 0.7f);   // b1 = 0.6, b2 = 0.2
    EXPECT_EQ(depth(4, 3), kShadowFar);
    EXPECT_EQ(depth(6, 2), kShadowFar);  // on the bottom edge
    EXPECT_EQ(depth(9, 4), kShadowFar);  // on the hypotenuse
}

TEST(ShadowMap, CancelledRasterStaysPending) {
    ShadowScene s;
    auto map = planShadowMap(s.frame, 0, kMapSize, -1);
    std::atomic<bool> cancel{true};
    rasterShadowMap(s.frame, *map, &cancel);
    EXPECT_TRUE(map->pending);
    EXPECT_TRUE(map->tris.empty());
    EXPECT_FLOAT_EQ(map->depth[static_cast<size_t>(kMapSize / 2) * kMapSize + kMapSize / 2], kShadowFar);

    auto again = planShadowMap(s.frame, 0, kMapSize, -1);
    std::atomic<bool> none{false};
    rasterShadowMap(s.frame, *again, &none);
    EXPECT_FALSE(again->pending);
}

// The light views: the look-at matrix has rows s, u, -f and translation
// (-s.eye, -u.eye, f.eye).
TEST(ShadowMap, LookAtMatchesTheRightHandedView) {
    const vec3 eye{1, 2, 3}, target{-2, 0.5f, 1}, up{0, 1, 0};
    const mat4 v = mat4::lookAt(eye, target, up);
    const vec3 f = normalizeOr(target - eye, {0, 0, 1});
    const vec3 s = normalizeOr(cross(f, up), {0, 0, 1});
    const vec3 u = cross(s, f);
    const float expected[16] = {s.x, u.x, -f.x, 0, s.y,          u.y,          -f.y,        0,
                                s.z, u.z, -f.z, 0, -dot(s, eye), -dot(u, eye), dot(f, eye), 1};
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(v.m[i], expected[i], 1e-6) << i;
}

}  // namespace
}  // namespace ox3d
