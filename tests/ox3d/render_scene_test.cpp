/*
 * Tests the frame renderer from outside: small scenes go through renderScene and the checks read
 * the pixels, the statistics and the work handed to the raster backend. FakeBackend stands in for
 * the GPU, so one test can pick the GPU route, a refusal or the CPU route and compare the note
 * that the frame reports. Other tests call gather, fadingPasses, assignGlowGroups and
 * addEmitterLights directly on a Frame filled by hand. Backends and planned shadow maps belong to
 * a thread, while the cache of finished maps is shared by the process. Tests that count cached
 * maps therefore clear that cache first, and planned maps are counted against a starting value or
 * on a fresh thread.
 */
#include "ox3d/render_scene.h"

#include "asset_files.h"
#include "base/parallel.h"
#include "ox3d/camera.h"
#include "ox3d/frame_gather.h"
#include "ox3d/gltf_model.h"
#include "ox3d/raster_build.h"
#include "ox3d/raster_work.h"
#include "ox3d/shadow_map.h"
#include "render_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace ox3d {
namespace {

using test::boxMesh;
using test::matte;
using test::meshObject;
using test::pixelOf;

constexpr float kRenderScenePi = 3.14159265f;

// A raster backend that records what it is handed and answers with a flat
// colour, or refuses.
struct FakeBackend {
    // Copies of the work, one per call, so a test can still read them after renderScene has
    // returned.
    std::vector<RasterWork> works;
    // Runs parallel to works. An entry is false when the renderer passed a null colour pointer,
    // which it does for a frame that is kept on the GPU.
    std::vector<bool> colourGiven;
    // With false the backend still records the call but leaves the pixels alone, and the renderer
    // falls back to the CPU.
    bool accept = true;
    // Optional hook that runs after the call is recorded and before it is answered, so a test can
    // change state in the middle of a frame.
    std::function<void()> onCall;

    FakeBackend() {
        // The installed function holds this object's address, so the object must stay in place for
        // as long as it is installed. That is why copying is deleted and the destructor installs
        // an empty backend.
        setRasterBackend([this](const RasterWork& w, float* colour, float*) {
            works.push_back(w);
            colourGiven.push_back(colour != nullptr);
            if (onCall) onCall();
            // The fill uses the size in the work, which the renderer has already clamped, and not
            // the size the test asked for.
            if (accept && colour)
                for (int i = 0; i < w.outWidth * w.outHeight; ++i)
                    for (int k = 0; k < 4; ++k) colour[4 * i + k] = 0.25f;
            return accept;
        });
    }
    ~FakeBackend() { setRasterBackend({}); }
    FakeBackend(const FakeBackend&) = delete;
    FakeBackend& operator=(const FakeBackend&) = delete;
};

struct Rendered {
    bool ok = false;
    RenderStats stats;
    std::vector<float> pixels;
    // Takes p as (column, row) with four floats per pixel. Rows count upwards from the bottom of
    // the picture, which is why the tests look for sky near row h - 1. Nothing checks the range,
    // so p must lie inside the picture and width must be the width it was rendered with.
    vec4 at(std::pair<int, int> p, int width) const {
        const float* c = pixels.data() + 4 * (static_cast<size_t>(p.second) * width + p.first);
        return {c[0], c[1], c[2], c[3]};
    }
};

// Renders into a buffer filled with -1, a value no finished picture holds, so untouched pixels
// show up in the checks. The buffer is sized with at least one pixel each way because the renderer
// raises a zero size to one: 0 x 6 needs 4 * 1 * 6 = 24 floats.
Rendered renderSceneRender(const Scene& scene, RenderOptions options) {
    Rendered r;
    r.pixels.assign(4 * static_cast<size_t>(std::max(options.width, 1)) * std::max(options.height, 1), -1.0f);
    r.ok = renderScene(scene, options, r.pixels.data(), &r.stats);
    return r;
}

RenderOptions small(int w = 48, int h = 32, int ss = 1) {
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.supersample = ss;
    o.draft = true;
    return o;
}

// Marks the material with the fade flag, which sends its object to the separate fading passes.
// glass() uses alphaMode 2 instead and takes the transparency route, so the two are not
// interchangeable in these tests.
Material fading(float opacity = 0.5f) {
    Material m = matte({0.2f, 0.4f, 0.9f});
    m.fade = true;
    m.opacity = opacity;
    return m;
}

Material glass() {
    Material m = matte({0.9f, 0.9f, 0.9f});
    m.alphaMode = 2;
    m.opacity = 0.4f;
    return m;
}

// A thin square card facing the camera, centred at (x, y).
SceneObject card(float x, float y, float half, const Material& m) {
    return meshObject(boxMesh({x - half, y - half, -0.01f}, {x + half, y + half, 0.01f}), m);
}

// An opaque card at the back and the given objects, seen head-on.
Scene cardScene(std::vector<SceneObject> objects) {
    Scene s = test::plainScene();
    s.camera.position = {0, 0, 6};
    s.camera.rotation = {0, 0, 0};
    // The front face is at z = -1, behind the cards around z = 0 and seen from z = 6. It also
    // gives each scene built here some opaque triangles, so the first pass is not empty and the
    // frame does not count as one without triangles.
    s.objects.push_back(meshObject(boxMesh({-3, -2, -1.1f}, {3, 2, -1}), matte({0.5f, 0.5f, 0.5f})));
    for (SceneObject& o : objects) s.objects.push_back(std::move(o));
    return s;
}

TEST(RenderScene, NotesOfEveryRoute) {
    Scene opaque = cardScene({});
    Scene withGlass = cardScene({card(0, 0, 0.5f, glass())});
    // The cards span x -1.4 to -0.6 and -1.2 to -0.4 and overlap in y as well, so they cannot
    // share a pass. With the opaque pass that makes the 3 passes in the expected notes.
    Scene withFading = cardScene({card(-1, 0, 0.4f, fading()), card(-0.8f, 0.2f, 0.4f, fading())});
    Scene fadingDof = withFading;
    fadingDof.camera.dof = true;
    Scene background = opaque;
    background.environment.enabled = true;
    background.environment.showBackground = true;
    background.environment.preset = 0;
    Scene empty = test::plainScene();

    // One row per route. The first four flags choose the set-up: whether a backend is installed,
    // whether it accepts, and the allowGpu and keepOnGpu options. The last two fields are the
    // expected outcome.
    const struct {
        const char* label;
        const Scene* scene;
        bool backend, accept, allowGpu, keep;
        std::string note;
        bool onGpu;
    } cases[] = {
        {"opaque, backend", &opaque, true, true, true, false, "WebGPU", true},
        {"opaque, kept", &opaque, true, true, true, true, "WebGPU, kept on the GPU", true},
        {"opaque, refused", &opaque, true, false, true, false, "WebGPU could not take the frame -> CPU", false},
        {"opaque, no backend", &opaque, false, true, true, false, "no GPU backend -> CPU", false},
        {"GPU not allowed", &opaque, true, true, false, false, "GPU off", false},
        {"no triangles", &empty, true, true, true, false, "GPU off", false},
        {"glass, backend", &withGlass, true, true, true, false, "WebGPU, transparency pass", true},
        {"glass, no backend", &withGlass, false, true, true, false, "glass (Transparency) -> CPU", false},
        {"background, no backend", &background, false, true, true, false, "visible background -> CPU", false},
        {"background, backend", &background, true, true, true, false, "WebGPU, transparency pass", true},
        {"fading, backend", &withFading, true, true, true, false, "WebGPU, 3 passes", true},
        {"fading, kept", &withFading, true, true, true, true, "WebGPU, kept on the GPU, 3 passes", true},
        {"fading, no backend", &withFading, false, true, true, false, "no GPU backend -> CPU", false},
        {"fading, refused", &withFading, true, false, true, false, "WebGPU could not take the frame -> CPU", false},
        {"fading and dof, backend", &fadingDof, true, true, true, false, "WebGPU, transparency pass", true},
        {"fading and dof, no backend", &fadingDof, false, true, true, false,
         "fading objects with depth of field -> CPU", false},
        {"fading, GPU not allowed", &withFading, true, true, false, false, "GPU off", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Lives for one case only. The old backend is destroyed before the next one is built,
        // which matters because the destructor clears the installed backend and would otherwise
        // remove its successor.
        std::unique_ptr<FakeBackend> backend;
        if (c.backend) {
            backend = std::make_unique<FakeBackend>();
            backend->accept = c.accept;
        }
        RenderOptions o = small();
        o.allowGpu = c.allowGpu;
        o.keepOnGpu = c.keep;
        const Rendered r = renderSceneRender(*c.scene, o);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.stats.note, c.note);
        EXPECT_EQ(r.stats.onGpu, c.onGpu);
        EXPECT_EQ(r.stats.keptOnGpu, c.onGpu && c.keep);
        EXPECT_FALSE(r.stats.cancelled);
        // With the GPU off or no triangles to draw, the backend is installed but not called, so
        // there is no record to look at.
        if (backend && !backend->works.empty()) {
            EXPECT_EQ(backend->colourGiven.back(), !c.keep);
            // The parameters are floats, so the flag is read as above or below one half. It must
            // agree with the note: fading objects drawn in passes of their own leave it off, while
            // glass, a visible background or fading with depth of field turn it on.
            EXPECT_EQ(backend->works.back().params[P_TRANS] > 0.5f,
                      c.note.find("transparency pass") != std::string::npos);
        }
        // 0.25 is the fake's flat answer, so finding it shows that the picture came from the
        // backend. A kept frame has no colour to read back and is left out.
        if (c.onGpu && !c.keep) {
            EXPECT_FLOAT_EQ(r.pixels[0], 0.25f);
        }
        if (!c.onGpu) {
            // The buffer started at -1, so an alpha of zero or more means that this pixel was
            // written.
            EXPECT_GE(r.pixels[3], 0.0f) << "the CPU path wrote the picture";
        }
    }
}

TEST(RenderScene, FadingObjectsGoToGpuPassesUpToThirteen) {
    // Fourteen cards on top of each other need fourteen passes: the CPU
    // draws them and the backend is never asked.
    std::vector<SceneObject> stack;
    // Each card is shifted by 0.01, so the last lies only 0.13 from the first while a card is 1
    // wide. All of them overlap, and no two can share a pass.
    for (int i = 0; i < 14; ++i) stack.push_back(card(0.01f * static_cast<float>(i), 0, 0.5f, fading()));
    {
        FakeBackend backend;
        const Rendered r = renderSceneRender(cardScene(stack), small());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.stats.note, "too many overlapping fading objects -> CPU");
        EXPECT_FALSE(r.stats.onGpu);
        // The passes are counted before the backend is called, so a frame with too many does not
        // cost a refused call.
        EXPECT_TRUE(backend.works.empty());
    }
    // Thirteen still go to the GPU: the opaque pass and twelve.
    stack.resize(12);
    FakeBackend backend;
    const Rendered r = renderSceneRender(cardScene(stack), small());
    EXPECT_EQ(r.stats.note, "WebGPU, 13 passes");
    // All passes travel in one piece of work, so the backend is called once per frame and not once
    // per pass.
    ASSERT_EQ(backend.works.size(), 1u);
    EXPECT_EQ(backend.works[0].passes.size(), 13u);
}

// The fading passes of a frame of two fading cards gap samples apart.
std::vector<GpuPass> passesOf(float gapSamples, int ss) {
    Scene s = test::plainScene();
    s.objects = {card(0, 0, 0.3f, fading()), card(0, 0, 0.3f, fading())};
    Frame frame;
    frame.transparency = true;
    frame.ss = ss;
    frame.width = 64;
    frame.height = 64;
    // The gathering is needed for the materials, which tie triangles to their objects. Where the
    // cards stand in the scene plays no part, since the raster triangles are made by hand below.
    gather(s, frame, nullptr);
    // Two square raster triangles per card, placed by hand in samples.
    std::vector<RTri> tris;
    const float size = 40;
    for (int k = 0; k < 2; ++k) {
        // The first box covers samples 10 to 50 and the second starts gapSamples after it: a gap
        // of 12 puts it at 62 to 102.
        const float x0 = k == 0 ? 10 : 10 + size + gapSamples;
        RTri t;
        // The first and the last gathered triangle belong to the first and the second card, so
        // their materials stand for two different objects.
        t.mat = frame.triMaterials.at(k == 0 ? 0 : frame.triMaterials.size() - 1);
        t.sx = {x0, x0 + size, x0};
        t.sy = {10, 10, 10 + size};
        tris.push_back(t);
    }
    return fadingPasses(frame, tris);
}

TEST(RenderScene, FadingPassesKeepObjectsApart) {
    // 2 ss + 2 samples is the margin: three ss apart shares a pass only where
    // that is wider (ss 4: 12 > 10); closer boxes take a pass each.
    EXPECT_EQ(passesOf(12, 4).size(), 2u);
    EXPECT_EQ(passesOf(9.5f, 4).size(), 3u);
    EXPECT_EQ(passesOf(3, 1).size(), 3u);
    // The limit itself: at ss 2 the margin is 2 * 2 + 2 = 6, and a gap of exactly 6 still
    // separates the cards. The gap has to be wider than the margin for a pass to be shared.
    EXPECT_EQ(passesOf(6, 2).size(), 3u);
    const std::vector<GpuPass> p = passesOf(12, 4);
    ASSERT_EQ(p[1].regions.size(), 2u);
    // Each region is the object's box widened by the margin of 10 samples on both sides, so the
    // two regions run from 0 to 60 and from 52 to 112.
    EXPECT_FLOAT_EQ(p[1].regions[0].x0, 10 - 10);
    EXPECT_FLOAT_EQ(p[1].regions[1].x1, 10 + 40 + 12 + 40 + 10);
    EXPECT_EQ(p[1].firstRow, 0);
    // Rows are counted in output pixels, not samples: the box ends at 50, plus 10 of margin is 60,
    // and 60 / 4 gives row 15.
    EXPECT_EQ(p[1].lastRow, static_cast<int>(std::ceil((50.0f + 10) / 4)));
    // The opaque pass keeps its place at index 0 even when it has nothing to draw. A last row
    // before the first marks it as empty.
    EXPECT_EQ(p[0].lastRow, -1) << "no opaque triangles";
}

TEST(RenderScene, GlowGroups) {
    Frame frame;
    const auto glowing = [&](float radius, float intensity) {
        GMat g;
        g.material.glow = true;
        g.material.glowIntensity = intensity;
        g.material.emissiveStrength = 1;
        g.material.bloomRadius = radius;
        frame.materials.push_back(g);
    };
    // Nine radii from 10 to 50 at the same intensity make nine different keys, one more than the
    // eight groups a frame can have.
    for (int i = 0; i < 9; ++i) glowing(10.0f + 5.0f * static_cast<float>(i), 1);
    glowing(10, 0.5f);
    glowing(10, 0.51f);
    glowing(10, 0);  // no intensity: no group
    assignGlowGroups(frame);
    ASSERT_EQ(frame.glowRadii.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(frame.materials[static_cast<size_t>(i)].glowGroup, i);
    EXPECT_EQ(frame.materials[8].glowGroup, 7) << "the ninth key shares the last group";
    // Same radius as material 0 but another intensity, so it does not join group 0. It is a new
    // key, and with the groups used up it lands in the last one.
    EXPECT_EQ(frame.materials[9].glowGroup, 7);
    EXPECT_EQ(frame.materials[11].glowGroup, -1);

    Frame two;
    two.materials.resize(2);
    for (GMat& g : two.materials) {
        g.material.glow = true;
        g.material.emissiveStrength = 1;
    }
    two.materials[0].material.glowIntensity = 0.5f;
    two.materials[1].material.glowIntensity = 0.51f;
    assignGlowGroups(two);
    ASSERT_EQ(two.glowStrengths.size(), 2u);
    // The two materials differ by 0.01 in intensity and still get separate groups, with strengths
    // of 1.5 and 1.55. Their bloomRadius is left at its default.
    EXPECT_FLOAT_EQ(two.glowStrengths[0], 1.5f);
    EXPECT_FLOAT_EQ(two.glowStrengths[1], 1.55f);
    EXPECT_FLOAT_EQ(two.glowRadii[0], 64);
}

TEST(RenderScene, EmitterLightOfGlowingSurface) {
    Frame frame;
    GMat g;
    g.material.emitLight = true;
    g.material.emissiveStrength = 2;
    g.material.emissive = {1, 0.5f, 0.25f};
    g.material.emitRange = 7;
    // The object index, 3, differs from the material index, 1, so the check on l.emitter can tell
    // which of the two was stored.
    g.objectIndex = 3;
    // The plain material in front emits nothing and must add no light, so exactly one light is
    // expected.
    frame.materials = {GMat{}, g};
    // A square of area 4 pi in the z = 0 plane around the origin.
    const float h = std::sqrt(kRenderScenePi);
    frame.positions = {{-h, -h, 0}, {h, -h, 0}, {h, h, 0}, {-h, h, 0}};
    frame.indices = {0, 1, 2, 0, 2, 3};
    frame.triMaterials = {1, 1};
    // The geometry did not come from gather, so the bounds are set here too. They hold the single
    // point (10, 0, 0), 10 units from the centre of the square.
    grow(frame.bounds, {10, 0, 0});
    addEmitterLights(frame);
    ASSERT_EQ(frame.lights.size(), 1u);
    const Light& l = frame.lights[0];
    EXPECT_EQ(l.name, "Emission");
    EXPECT_EQ(l.type, 1);
    EXPECT_EQ(l.emitter, 3);
    // An area of 4 pi is that of a sphere of radius 1. Seen from 10 units away it spans 2 * atan(1
    // / 10) = 0.1993 radians, or 11.42 degrees.
    EXPECT_NEAR(l.size, 2 * std::atan(0.1f) * 180 / kRenderScenePi, 1e-3f);
    EXPECT_NEAR(l.size, 11.42f, 0.01f);
    EXPECT_NEAR(l.intensity, 6, 1e-4f);
    EXPECT_NEAR(l.position.x, 0, 1e-5f);
    EXPECT_NEAR(l.color.y, 0.5f, 1e-6f);
    EXPECT_FLOAT_EQ(l.range, 7);
}

TEST(RenderScene, SizesAreClamped) {
    FakeBackend backend;
    const Scene s = cardScene({});
    RenderOptions zero = small(0, 6);
    const Rendered thin = renderSceneRender(s, zero);
    ASSERT_EQ(backend.works.size(), 1u);
    EXPECT_EQ(backend.works[0].outWidth, 1);
    EXPECT_EQ(backend.works[0].outHeight, 6);
    EXPECT_TRUE(thin.ok);
    const Rendered many = renderSceneRender(s, small(8, 8, 12));
    ASSERT_EQ(backend.works.size(), 2u);
    // Twelve samples per side are cut to eight, so a width of 8 pixels becomes 64 samples.
    EXPECT_EQ(backend.works[1].supersample, 8);
    EXPECT_EQ(backend.works[1].sampleWidth, 64);
    // Removes the backend while the fake is still in scope, so the next render takes the CPU
    // route. The destructor clears it once more, which changes nothing.
    setRasterBackend({});
    // On the CPU too, one column.
    const Rendered cpu = renderSceneRender(s, zero);
    EXPECT_TRUE(cpu.ok);
    EXPECT_EQ(cpu.pixels.size(), 24u);
    EXPECT_GT(cpu.pixels[3], 0.5f);
}

TEST(RenderScene, ShadowMapsPlannedOrCached) {
    Scene s = test::cubeScene();
    s.lights[0].type = 1;  // a point light far to the right sees the scene in one face
    s.lights[0].position = {40, 0.5f, 0};
    s.lights[0].range = 100;
    {
        FakeBackend backend;
        // Plans stay on the thread after a frame, and earlier frames may have left some, so the
        // checks count from this value and not from zero.
        const size_t planned = plannedShadowMapCount();
        const Rendered r = renderSceneRender(s, small());
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(plannedShadowMapCount(), planned + 1) << "one cube face sees the scene";
        ASSERT_EQ(backend.works.size(), 1u);
        EXPECT_EQ(backend.works[0].shadows.size(), 1u);
        // Drawn by the backend: the same frame again plans nothing new.
        renderSceneRender(s, small());
        EXPECT_EQ(plannedShadowMapCount(), planned + 1) << "the planned map is found again";
        EXPECT_EQ(backend.works[1].shadows.size(), 1u);
    }
    // On the CPU the maps go through the shared cache: drawn once, then
    // found again.
    clearShadowCache();
    Scene cube = test::cubeScene();
    renderSceneRender(cube, small());
    EXPECT_EQ(cachedShadowMapCount(), 1u);
    renderSceneRender(cube, small());
    EXPECT_EQ(cachedShadowMapCount(), 1u);
    // A frame without triangles plans no maps.
    Scene empty = test::plainScene();
    // The empty scene gets the shadow-casting lights of the cube scene, so a count of zero is due
    // to the missing triangles and not to missing lights.
    empty.lights = cube.lights;
    clearShadowCache();
    const Rendered r = renderSceneRender(empty, small());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(cachedShadowMapCount(), 0u);
    EXPECT_EQ(r.stats.shadowMs, 0);
}

// A frame with shadows handed to the backend leaves its maps pending on the
// thread; the next frame, here one with no triangles, must not draw them.
TEST(RenderScene, EmptyFrameAfterShadowsOnTheBackend) {
    const Scene s = test::cubeScene();
    Scene empty = test::plainScene();
    empty.lights = s.lights;
    FakeBackend backend;
    ASSERT_TRUE(renderSceneRender(s, small()).ok);
    ASSERT_EQ(backend.works.size(), 1u);
    // Stops the test here if no map was handed over, because the next line reads the first
    // element.
    ASSERT_FALSE(backend.works[0].shadows.empty());
    const uint64_t key = backend.works[0].shadows[0].key;
    // The starting condition: the fake drew nothing into the map, so it is still pending. If the
    // empty frame were to draw it, the flag would change and the last check would fail.
    ASSERT_TRUE(plannedShadowMap(key) && plannedShadowMap(key)->pending);
    const Rendered r = renderSceneRender(empty, small());
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.stats.triangles, 0u);
    EXPECT_TRUE(plannedShadowMap(key)->pending) << "the last frame's map was drawn against the empty frame";
}

TEST(RenderScene, ShadowCacheAndPlanLimits) {
    clearShadowCache();
    const auto map = [](uint64_t key, bool pending) {
        auto m = std::make_shared<ShadowMap>();
        m->key = key;
        m->pending = pending;
        return m;
    };
    cacheShadowMap(map(1, true));
    EXPECT_EQ(cachedShadowMapCount(), 0u) << "an unfinished or cancelled map is never cached";
    size_t most = 0;
    // Keys 1 to 49 fill the cache to the limit of 48 plus one. Key 50 finds it over the limit and
    // empties it before going in, so keys 50 to 60 remain, 11 maps, and key 3 is gone.
    for (uint64_t k = 1; k <= 60; ++k) {
        cacheShadowMap(map(k, false));
        most = std::max(most, cachedShadowMapCount());
    }
    EXPECT_EQ(most, kShadowCacheLimit + 1) << "emptied before the 50th map";
    EXPECT_EQ(cachedShadowMapCount(), 60u - 49u);
    EXPECT_TRUE(cachedShadowMap(60));
    EXPECT_FALSE(cachedShadowMap(3));

    // A thread of its own starts with no plans and keeps the last 48.
    std::thread([&] {
        // Plans are dropped one at a time, oldest first, unlike the cache, which is emptied whole.
        // After keys 1 to 50 the 48 that remain are 3 to 50.
        for (uint64_t k = 1; k <= 50; ++k) addPlannedShadowMap(map(k, true));
        EXPECT_EQ(plannedShadowMapCount(), kShadowCacheLimit);
        EXPECT_FALSE(plannedShadowMap(2));
        EXPECT_TRUE(plannedShadowMap(3));
    }).join();
}

TEST(RenderScene, CancelEndsTheFrame) {
    const Scene s = test::cubeScene();
    // Before the shadows.
    {
        std::atomic<bool> cancel{true};
        RenderOptions o = small();
        o.cancel = &cancel;
        const Rendered r = renderSceneRender(s, o);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stats.cancelled);
        EXPECT_EQ(r.stats.shadowMs, 0);
    }
    // During the tiles: a refusing backend raises the flag after the shadow
    // stage, so the tiles find it.
    {
        // Declared before the backend, so the flag outlives the hook that refers to it.
        std::atomic<bool> cancel{false};
        FakeBackend backend;
        backend.accept = false;
        backend.onCall = [&] { cancel.store(true); };
        RenderOptions o = small();
        o.cancel = &cancel;
        const Rendered r = renderSceneRender(s, o);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stats.cancelled);
        // The total is still zero for a cancelled frame, so it cannot be read as the time spent.
        EXPECT_EQ(r.stats.totalMs, 0);
    }
    // Between shadow casters: raised once the first map is in the cache.
    {
        Scene lights = s;
        // The yaws run from 100 to 160, so each extra light needs a map of its own, and casters
        // are still left to draw when the flag goes up after the first map.
        for (int i = 0; i < 7; ++i) {
            Light l = s.lights[0];
            l.yaw = 100 + 10.0f * static_cast<float>(i);
            lights.lights.push_back(l);
        }
        // Must come before the watcher starts. A map left by an earlier frame would end its wait
        // at once, and the cancel would come before any caster was drawn.
        clearShadowCache();
        std::atomic<bool> cancel{false}, done{false};
        std::thread watch([&] {
            while (!done.load() && cachedShadowMapCount() == 0) std::this_thread::yield();
            cancel.store(true);
        });
        RenderOptions o = small(320, 240, 2);
        o.draft = false;
        o.cancel = &cancel;
        const Rendered r = renderSceneRender(lights, o);
        // Lets the watcher leave its loop even if no map ever reached the cache. Without it the
        // join could wait forever.
        done.store(true);
        watch.join();
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.stats.cancelled);
    }
}

// The cube scene's pixels against the shading of a rough dielectric under
// one light: base colour / pi x intensity x N.L, plus a small specular.
TEST(RenderScene, CubeOnGroundAgreesWithTheShadingAtEverySupersample) {
    const Scene s = test::cubeScene();
    const vec3 d = test::cubeLightDirection();
    const int w = 160, h = 120;
    // The 3 is the light's intensity. A surface of base 0.5 that faces the light squarely would
    // give 0.5 / pi * 3 = 0.477. The specular part is left out and covered by the tolerances of 10
    // and 12 percent.
    const auto expected = [&](float base, const vec3& n) {
        return base / kRenderScenePi * 3 * std::max(dot(n, d), 0.0f);
    };
    const std::pair<int, int> litGround = pixelOf(s, w, h, {1.8f, 0, 1.5f});
    const std::pair<int, int> shadowed = pixelOf(s, w, h, {-0.5f, 0, 0.9f});
    const std::pair<int, int> top = pixelOf(s, w, h, {0.1f, 1, 0.1f});
    const std::pair<int, int> side = pixelOf(s, w, h, {0.5f, 0.5f, 0.2f});
    const std::pair<int, int> sky = {2, h - 3};
    std::vector<Rendered> runs;
    for (int ss : {1, 2, 4}) {
        SCOPED_TRACE(ss);
        RenderOptions o = small(w, h, ss);
        o.draft = false;
        runs.push_back(renderSceneRender(s, o));
        const Rendered& r = runs.back();
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.stats.note, "no GPU backend -> CPU");
        EXPECT_NEAR(r.at(litGround, w).x, expected(0.5f, {0, 1, 0}), 0.1f * expected(0.5f, {0, 1, 0}));
        EXPECT_NEAR(r.at(top, w).x, expected(0.8f, {0, 1, 0}), 0.1f * expected(0.8f, {0, 1, 0}));
        EXPECT_NEAR(r.at(side, w).x, expected(0.8f, {1, 0, 0}), 0.12f * expected(0.8f, {1, 0, 0}));
        EXPECT_LT(r.at(top, w).y, 0.2f * r.at(top, w).x) << "the cube is red";
        EXPECT_LT(r.at(shadowed, w).x, 0.1f * r.at(litGround, w).x) << "the cube's shadow";
        EXPECT_FLOAT_EQ(r.at(sky, w).w, 0) << "a transparent background";
        EXPECT_FLOAT_EQ(r.at(litGround, w).w, 1);
    }
    // The points lie inside flat areas, away from edges, so more samples per pixel must not change
    // their colour. The run at supersample 1 is the reference.
    for (const auto& p : {litGround, shadowed, top, side})
        for (size_t k = 1; k < runs.size(); ++k) {
            EXPECT_NEAR(runs[k].at(p, w).x, runs[0].at(p, w).x, 0.03f);
            EXPECT_NEAR(runs[k].at(p, w).y, runs[0].at(p, w).y, 0.03f);
        }
}

TEST(RenderScene, LetterOShowsTheBackgroundThroughItsCounter) {
    const Scene s = test::letterScene();
    const int w = 96, h = 96;
    Frame frame;
    // Gathered only to learn the letter's bounds, whose centre falls in the hole of the O. The
    // renders below gather the scene for themselves.
    gather(s, frame, nullptr);
    ASSERT_FALSE(frame.bounds.empty());
    const vec3 centre = (frame.bounds.min + frame.bounds.max) * 0.5f;
    for (int ss : {1, 2, 4}) {
        SCOPED_TRACE(ss);
        const Rendered r = renderSceneRender(s, small(w, h, ss));
        ASSERT_TRUE(r.ok);
        ASSERT_GT(r.stats.triangles, 100u);
        // The ring left of the centre is lit; the counter is empty.
        const auto [cx, cy] = pixelOf(s, w, h, centre);
        float ringBest = 0;
        // Stays at -1 when the whole row left of the centre is black, since only values above zero
        // are taken. The check after the loop then fails with a clear cause.
        int ringX = -1;
        for (int x = 0; x < cx; ++x) {
            const float v = r.at({x, cy}, w).x;
            if (v > ringBest) {
                ringBest = v;
                ringX = x;
            }
        }
        ASSERT_GE(ringX, 0);
        // Base 0.9 with N.L = 1 gives 0.9 / pi * 3 = 0.859.
        const float front = 0.9f / kRenderScenePi * 3;  // the face looks at the light
        EXPECT_NEAR(ringBest, front, 0.12f * front);
        const vec4 counter = r.at({cx, cy}, w);
        EXPECT_FLOAT_EQ(counter.w, 0) << "the counter of the O";
    }
}

TEST(RenderScene, TexturedGltfModelShowsItsTexels) {
    test::TempDir dir;
    const Scene s = test::texturedModelScene(dir.file("painted.glb"));
    const int w = 64, h = 64;
    std::vector<Rendered> runs;
    for (int ss : {1, 2, 4}) {
        SCOPED_TRACE(ss);
        runs.push_back(renderSceneRender(s, small(w, h, ss)));
        const Rendered& r = runs.back();
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.stats.error, "");
        const vec4 white = r.at(pixelOf(s, w, h, {-0.5f, 0, 0}), w);
        const vec4 red = r.at(pixelOf(s, w, h, {0.5f, 0, 0}), w);
        // Full base colour facing the light: 3 / pi = 0.955. The white texel must reach it in red
        // and green, the red texel in red only.
        const float lit = 1 / kRenderScenePi * 3;
        EXPECT_NEAR(white.x, lit, 0.1f * lit);
        EXPECT_NEAR(white.y, lit, 0.1f * lit);
        EXPECT_NEAR(red.x, lit, 0.1f * lit);
        EXPECT_LT(red.y, 0.1f * lit) << "the red texel";
    }
    const auto p = pixelOf(s, w, h, {0.5f, 0.3f, 0});
    for (size_t k = 1; k < runs.size(); ++k) EXPECT_NEAR(runs[k].at(p, w).x, runs[0].at(p, w).x, 0.03f);
    // The cut-off lies far ahead of the cache clock, so the model loaded here counts as unused
    // since then and is not held for later tests.
    modelCacheReleaseUnusedSince(cacheClock() + 1e6);
}

TEST(RenderScene, DepthOutputBackgroundGlowAndDepthOfField) {
    Scene s = test::cubeScene();
    // Turns the shadow off, so the depth and background checks do not depend on the shadow stage.
    s.lights[0].castShadow = false;
    const int w = 64, h = 48;
    std::vector<float> depth(static_cast<size_t>(w * h), -1);
    RenderOptions o = small(w, h, 2);
    o.depthOut = depth.data();
    // The background goes under the picture: opaque blue.
    std::vector<float> back(4 * 4, 0);
    for (int i = 0; i < 4; ++i) {
        back[4 * static_cast<size_t>(i) + 2] = 1;
        back[4 * static_cast<size_t>(i) + 3] = 1;
    }
    o.background = back.data();
    o.backgroundWidth = 2;
    o.backgroundHeight = 2;
    const Rendered r = renderSceneRender(s, o);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.stats.totalMs, 0);
    EXPECT_GE(r.stats.totalMs, r.stats.tileMs);
    const auto ground = pixelOf(s, w, h, {1.8f, 0, 1.5f});
    const CameraSetup cam = setupCamera(s.camera, AABB{}, w, h, {0, 0, 0});
    // The camera looks down its negative z axis, so the sign is turned to get a positive distance
    // in front of it.
    const auto viewDepth = [&](const vec3& p) { return -transformPoint(cam.view, p).z; };
    const float want = viewDepth({1.8f, 0, 1.5f});
    EXPECT_NEAR(depth[static_cast<size_t>(ground.second * w + ground.first)], want, 0.05f * want);
    // Pixels that no surface covers get a huge depth, not zero and not the -1 the buffer was
    // filled with.
    EXPECT_GE(depth[static_cast<size_t>((h - 2) * w + 1)], 1e29f) << "nothing in the sky";
    const vec4 sky = r.at({1, h - 2}, w);
    EXPECT_FLOAT_EQ(sky.z, 1);
    EXPECT_FLOAT_EQ(sky.w, 1);
    {
        // A picture read back from the backend gets the background too.
        FakeBackend backend;
        const Rendered gpu = renderSceneRender(s, o);
        EXPECT_EQ(gpu.stats.note, "WebGPU");
        // The fake's 0.25 counts as already multiplied by its alpha of 0.25. Over a blue of 1 that
        // gives 0.25 + (1 - 0.25) * 1 = 1.
        EXPECT_FLOAT_EQ(gpu.pixels[2], 0.25f + 0.75f);
        EXPECT_FLOAT_EQ(gpu.pixels[3], 1);
    }

    // A glowing cube lights up the ground beside it.
    Scene glowing = test::cubeScene();
    glowing.lights[0].castShadow = false;
    Material hot = matte({0.8f, 0.1f, 0.1f});
    hot.emissive = {1, 0.3f, 0.1f};
    hot.emissiveStrength = 1;
    hot.glow = true;
    hot.glowIntensity = 1;
    hot.bloomRadius = 200;
    glowing.objects[1].slots[0].custom = hot;
    Scene dull = glowing;
    // Only the glow flag differs. The emissive colour stays on in both scenes, so extra light
    // beside the cube can come only from the glow.
    dull.objects[1].slots[0].custom.glow = false;
    const auto beside = pixelOf(s, w, h, {-1.2f, 0.2f, 0.6f});
    const Rendered lit = renderSceneRender(glowing, small(w, h, 1)), plain = renderSceneRender(dull, small(w, h, 1));
    EXPECT_GT(lit.at(beside, w).x, plain.at(beside, w).x + 0.01f);

    // Depth of field keeps the picture whole and the sharp plane sharp.
    Scene dof = test::cubeScene();
    dof.camera.dof = true;
    // Focuses on the very point on top of the cube that is compared below, so even a strong blur
    // must leave its colour nearly unchanged.
    dof.camera.focusDistance = viewDepth({0.1f, 1, 0.1f});
    dof.camera.blurAmount = 40;
    const Rendered sharp = renderSceneRender(test::cubeScene(), small(w, h, 1));
    const Rendered blurred = renderSceneRender(dof, small(w, h, 1));
    ASSERT_TRUE(blurred.ok);
    const auto top = pixelOf(dof, w, h, {0.1f, 1, 0.1f});
    EXPECT_NEAR(blurred.at(top, w).x, sharp.at(top, w).x, 0.05f);
    // Looks at every channel, because a single NaN or infinity from the blur would not show up in
    // the one pixel compared above.
    for (float v : blurred.pixels) ASSERT_TRUE(std::isfinite(v));
}

TEST(RenderScene, ThreadsRenderAtOnceWithTheirOwnBackends) {
    // One thread on the CPU through the shared map cache, one with its own
    // backend and planned maps: neither sees the other's state.
    clearShadowCache();
    const Scene s = test::cubeScene();
    // The reference is rendered before the threads start, which also leaves its shadow map in the
    // shared cache for the two CPU threads to find.
    const Rendered alone = renderSceneRender(s, small());
    Rendered cpu[2];
    std::string gpuNote;
    std::thread a([&] { cpu[0] = renderSceneRender(s, small()); });
    std::thread b([&] {
        // Built inside the thread, because a backend serves the thread that installs it. Built
        // outside, it would serve the main thread and this render would go to the CPU.
        FakeBackend backend;
        gpuNote = renderSceneRender(s, small()).stats.note;
    });
    std::thread c([&] { cpu[1] = renderSceneRender(s, small()); });
    // The results are written without a lock, each thread to its own variable, so they may be read
    // only after all three joins.
    a.join();
    b.join();
    c.join();
    EXPECT_EQ(gpuNote, "WebGPU");
    for (const Rendered& r : cpu) {
        EXPECT_EQ(r.stats.note, "no GPU backend -> CPU");
        // Exact equality, not a tolerance: the CPU picture must not depend on what other threads
        // render at the same time.
        EXPECT_EQ(r.pixels, alone.pixels);
    }
}

}  // namespace
}  // namespace ox3d
