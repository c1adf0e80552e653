// Frames rendered by the GPU rasterizer: the same scenes on the CPU tile
// path and through the backend, hand-built frames for the edge cases of
// coverage, blending, passes and bands, the shadow-map cache and the
// outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "effects/effects_fixture.h"
#include "media/still_image.h"
#include "ox3d/raster_build.h"
#include "ox3d/raster_work.h"
#include "ox3d/render_scene.h"
#include "ox3d/render_scenes.h"
#include "ox3d/render_switches.h"
#include "render/raster/raster_frame_kernels.h"
#include "render/raster/raster_wgpu.h"
#include "support/scoped_env.h"

namespace oxle::render {
namespace {

using namespace ox3d;

gpu::Context& context() { return effects::testing::testContext(); }

// Owns a rasterizer for each test and can install it as the backend that renderScene offers its
// frames to. The two counters tell an offered frame from one the rasterizer really drew.
class RasterRender : public ::testing::Test {
protected:
    void SetUp() override {
        raster_ = std::make_unique<RasterWgpu>(context());
        ASSERT_TRUE(raster_->ready());
    }
    // The installed backend captures this fixture, so it must be removed before the fixture is
    // destroyed.
    void TearDown() override { setRasterBackend({}); }
    void installBackend() {
        setRasterBackend([this](const RasterWork& w, float* colour, float* depth) {
            ++calls_;
            // Returning false hands the frame back to the CPU path, so a refusal is visible just
            // in accepted_, not in the result of renderScene.
            const bool ok = raster_->render(w, colour, depth);
            accepted_ += ok ? 1 : 0;
            return ok;
        });
    }
    std::unique_ptr<RasterWgpu> raster_;
    int calls_ = 0;
    int accepted_ = 0;
};

// Rounds to the nearest of 256 codes after clamping: 0.5 is 127.5 and becomes 128. The tests
// measure differences in these codes.
std::uint8_t code(float v) { return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

// Writes a picture (rows bottom-up, four floats a pixel) as a PNG.
void writePicture(const std::string& file, const std::vector<float>& px, int w, int h) {
    media::Image image;
    image.width = w;
    image.height = h;
    image.pixels.resize(4 * static_cast<std::size_t>(w) * h);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // The picture's first row is its bottom one and a PNG starts at the top, so row y is
            // taken from h - 1 - y.
            const float* c = &px[4 * (static_cast<std::size_t>(h - 1 - y) * w + x)];
            const float a = c[3];
            // Straight colour over black for viewing.
            for (int k = 0; k < 3; ++k) image.pixels[4 * (static_cast<std::size_t>(y) * w + x) + k] = code(c[k]);
            // The colour already carries its alpha, so it is stored as it looks over black, and
            // anything covered is made fully opaque. Keeping the alpha would darken it a second
            // time in a viewer.
            image.pixels[4 * (static_cast<std::size_t>(y) * w + x) + 3] = a > 0 ? 255 : 0;
        }
    }
    std::string error;
    EXPECT_TRUE(media::writePng(file, image, &error)) << error;
    std::printf("%s\n", file.c_str());
}

// ---- Sameness with the CPU path -------------------------------------------

Material fadingCard(const vec3& colour, float opacity) {
    Material m = test::matte(colour);
    m.fade = true;
    m.opacity = opacity;
    return m;
}

// Two overlapping fading cards before an opaque one, and a glass card when
// asked (which sends the frame through the transparency pass, not the
// fading passes).
Scene fadingScene(bool withGlass) {
    Scene s = test::plainScene();
    s.camera.position = {0, 0, 6};
    s.camera.rotation = {0, 0, 0};
    Light key;
    key.type = 0;
    key.intensity = 3;
    key.castShadow = false;
    s.lights = {key};
    s.objects.push_back(test::meshObject(test::boxMesh({-3, -2, -1.1f}, {3, 2, -1}), test::matte({0.5f, 0.5f, 0.5f})));
    const auto card = [&](float x, float y, float half, const Material& m) {
        s.objects.push_back(
            test::meshObject(test::boxMesh({x - half, y - half, -0.01f}, {x + half, y + half, 0.01f}), m));
    };
    // The two cards overlap from x -1.2 to -0.5 and share the same depth range, so their front
    // faces lie in one plane there and distance alone does not order them.
    card(-1, 0, 0.5f, fadingCard({0.2f, 0.4f, 0.9f}, 0.5f));
    card(-0.7f, 0.3f, 0.5f, fadingCard({0.9f, 0.3f, 0.2f}, 0.6f));
    if (!withGlass) return s;
    Material glass = test::matte({0.9f, 0.9f, 0.9f});
    glass.alphaMode = 2;
    glass.opacity = 0.4f;
    // The glass card spans x 0.5 to 1.7, clear of the fading cards. It changes the route of the
    // whole frame without lying over them.
    card(1.1f, -0.2f, 0.6f, glass);
    return s;
}

// Three cubes before, at and behind the focus, with depth of field.
Scene dofScene() {
    Scene s = test::plainScene();
    s.camera.position = {0, 0, 6};
    s.camera.rotation = {0, 0, 0};
    s.camera.dof = true;
    // With the camera at z 6 this puts the focus at z 0, the centre of the middle cube. The others
    // are centred 4 and 10 away.
    s.camera.focusDistance = 6;
    s.camera.blurAmount = 120;
    s.camera.maxBlur = 150;
    Light key;
    key.type = 0;
    key.intensity = 3;
    key.castShadow = false;
    s.lights = {key};
    const auto cube = [&](float x, float z, vec3 colour) {
        s.objects.push_back(test::meshObject(test::boxMesh({x - 0.5f, -0.5f, z - 0.5f}, {x + 0.5f, 0.5f, z + 0.5f}),
                                             test::matte(colour)));
    };
    // glowScene picks its glowing cubes by their place in this order, so moving a cube here
    // changes that scene too.
    cube(-1.2f, 2, {0.9f, 0.3f, 0.2f});
    cube(0, 0, {0.3f, 0.8f, 0.3f});
    cube(2.5f, -4, {0.2f, 0.4f, 0.9f});
    return s;
}

// Two glowing cubes of two bloom groups by a matte one.
Scene glowScene() {
    Scene s = dofScene();
    s.camera.dof = false;
    const auto glowing = [](vec3 colour, float radius) {
        Material m = test::matte({0.1f, 0.1f, 0.1f});
        m.emissive = colour;
        m.emissiveStrength = 2;
        m.glow = true;
        m.glowIntensity = 1.5f;
        m.bloomRadius = radius;
        return m;
    };
    // The first and last cubes get different bloom radii, 300 and 900, which keeps them in
    // separate groups. The middle cube keeps its matte material.
    s.objects[0].slots[0].custom = glowing({1, 0.5f, 0.2f}, 300);
    s.objects[2].slots[0].custom = glowing({0.2f, 0.4f, 1}, 900);
    return s;
}

// Whether pixel i differs from a neighbour by more than 2 codes.
bool edgeOf(const std::vector<float>& px, int w, int h, std::size_t i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(w)),
              y = static_cast<int>(i / static_cast<std::size_t>(w));
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
            const std::size_t j =
                static_cast<std::size_t>(ny) * static_cast<std::size_t>(w) + static_cast<std::size_t>(nx);
            for (int k = 0; k < 4; ++k) {
                // One channel of one neighbour is enough. The pixel is also compared with itself,
                // which gives 0 and never counts.
                if (std::abs(code(px[4 * i + k]) - code(px[4 * j + k])) > 2) return true;
            }
        }
    }
    return false;
}

TEST_F(RasterRender, ScenesMatchTheCpuTilePath) {
    const std::string modelPath = "raster_render_model.gltf";
    const struct {
        const char* name;
        Scene scene;
    } scenes[] = {{"cube", test::cubeScene()},
                  {"letter", test::letterScene()},
                  {"model", test::texturedModelScene(modelPath)},
                  {"fading", fadingScene(false)},
                  {"fading_glass", fadingScene(true)},
                  {"dof", dofScene()},
                  {"glow", glowScene()}};
    const int w = 96, h = 72;
    for (const auto& [name, scene] : scenes) {
        SCOPED_TRACE(name);
        RenderOptions o;
        o.width = w;
        o.height = h;
        o.supersample = 2;
        o.draft = true;
        const std::size_t n = static_cast<std::size_t>(w) * h;
        std::vector<float> cpu(4 * n), gpuPx(4 * n), cpuDepth(n), gpuDepth(n);
        o.depthOut = cpuDepth.data();
        // The tile path shades a triangle once per pixel where it can; the
        // backend shades every sample, which the tile path does with sharing
        // off.
        setRasterBackend({});
        renderSwitches().debugNoShare = true;
        ASSERT_TRUE(renderScene(scene, o, cpu.data(), nullptr));
        renderSwitches().debugNoShare = false;
        installBackend();
        // The counter runs on through the scenes, so a scene has to be measured from its own
        // start. If the backend refused a frame, the CPU would draw it and be compared with
        // itself, and the test would prove nothing.
        const int before = accepted_;
        o.depthOut = gpuDepth.data();
        ASSERT_TRUE(renderScene(scene, o, gpuPx.data(), nullptr));
        ASSERT_GT(accepted_, before) << "the backend rendered the frame";

        std::vector<float> diff(4 * n);
        std::size_t close = 0;
        int depthMisses = 0;
        int worst = 0;
        std::vector<std::pair<int, std::size_t>> worstPixels;
        for (std::size_t i = 0; i < n; ++i) {
            int d = 0;
            // A pixel's difference is that of its worst channel, alpha included.
            for (int k = 0; k < 4; ++k) d = std::max(d, std::abs(code(cpu[4 * i + k]) - code(gpuPx[4 * i + k])));
            close += d <= 2 ? 1 : 0;
            worst = std::max(worst, d);
            worstPixels.emplace_back(d, i);
            // Differences are shown eight times larger, so 2 codes are faintly visible and 32 or
            // more are full white.
            for (int k = 0; k < 3; ++k) diff[4 * i + k] = std::min(1.0f, static_cast<float>(d) * 8 / 255);
            diff[4 * i + 3] = 1;
            const float a = cpuDepth[i], b = gpuDepth[i];
            // The fade compose gives a pass's depth only where that pass is
            // at least half opaque after the filter, the tile path wherever
            // a sample is hit: they differ along the edges of fading layers.
            const bool fringe = std::string_view(name) == "fading" && edgeOf(gpuPx, w, h, i);
            // A pixel is checked when at least one side has a depth, so a surface found by one
            // path alone counts as a miss. The tolerance is relative, 0.0006 at depth 6, and the
            // negated comparison makes a NaN fail as well.
            if ((a < 1e29f || b < 1e29f) && !fringe &&
                !(std::fabs(a - b) <= 1e-4f * std::max(std::fabs(a), std::fabs(b)))) {
                // The count goes on past the eight misses that are printed, so the check at the
                // end sees the full number.
                if (depthMisses++ < 8)
                    ADD_FAILURE() << "depth of pixel " << i % w << ", " << i / w << ": cpu " << a << ", gpu " << b
                                  << " alpha " << gpuPx[4 * i + 3];
            }
        }
        // Brings just the five largest to the front; the rest stays unsorted.
        std::partial_sort(worstPixels.begin(), worstPixels.begin() + 5, worstPixels.end(), std::greater<>());
        for (int k = 0; k < 5; ++k) {
            const auto [d, i] = worstPixels[static_cast<std::size_t>(k)];
            std::printf("%s worst pixel (%zu, %zu): %d codes, cpu %.4f %.4f %.4f %.4f gpu %.4f %.4f %.4f %.4f\n", name,
                        i % w, i / w, d, cpu[4 * i], cpu[4 * i + 1], cpu[4 * i + 2], cpu[4 * i + 3], gpuPx[4 * i],
                        gpuPx[4 * i + 1], gpuPx[4 * i + 2], gpuPx[4 * i + 3]);
        }
        const std::string base = std::string("raster_render_") + name;
        writePicture(base + "_cpu.png", cpu, w, h);
        writePicture(base + "_gpu.png", gpuPx, w, h);
        writePicture(base + "_diff.png", diff, w, h);
        // Of the 6912 pixels at least 6878 must be within 2 codes, which leaves room for 34 that
        // differ more. The limit of 16 codes below holds for those.
        EXPECT_GE(static_cast<double>(close), 0.995 * static_cast<double>(n));
        EXPECT_LE(worst, 16);
        EXPECT_EQ(depthMisses, 0);
    }
}

// The depth-of-field scene before a wall that fills the frame: opaque to its
// last pixel on both routes, at the frame's edges and around every cube.
TEST_F(RasterRender, OpaqueSceneWithDepthOfFieldStaysOpaque) {
    Scene scene = dofScene();
    // The wall's front is at z -8, 14 away from the camera, and reaches 40 to each side, so it
    // lies behind the cubes and past the frame's borders.
    scene.objects.push_back(
        test::meshObject(test::boxMesh({-40, -40, -9}, {40, 40, -8}), test::matte({0.02f, 0.02f, 0.03f})));
    const int w = 160, h = 120;
    RenderOptions o;
    o.width = w;
    o.height = h;
    o.supersample = 2;
    for (const bool gpu : {false, true}) {
        SCOPED_TRACE(gpu ? "gpu" : "cpu");
        if (gpu) installBackend();
        else setRasterBackend({});
        const int before = accepted_;
        std::vector<float> px(4 * static_cast<std::size_t>(w) * h);
        RenderStats stats;
        ASSERT_TRUE(renderScene(scene, o, px.data(), &stats));
        // Works in both directions: the GPU round must have been drawn by the backend, and the CPU
        // round must not have been.
        EXPECT_EQ(accepted_ > before, gpu) << stats.note;
        int misses = 0;
        for (int i = 0; i < w * h; ++i) {
            const float a = px[4 * static_cast<std::size_t>(i) + 3];
            // Blur that gathers too little weight would show as alpha below 1, at borders or
            // around the cubes. The second condition is evaluated for misses alone, so the counter
            // holds their number.
            if (a < 0.995f && misses++ < 5) ADD_FAILURE() << "alpha " << a << " at " << i % w << ", " << i / w;
        }
        EXPECT_EQ(misses, 0);
        writePicture(std::string("raster_render_dof_wall_") + (gpu ? "gpu" : "cpu") + ".png", px, w, h);
    }
}

// ---- Hand-built frames ------------------------------------------------------

struct Surface {
    vec3 colour;  // emitted, so that it shows without lights
    float opacity = 1;
    bool blended = false;  // drawn by the transparency pass
    // With -1 the surface belongs to no object or group, so the rules that merge surfaces of one
    // object or group do not apply to it.
    int object = -1, group = -1;
};

struct Tri {
    std::array<float, 3> x, y;  // corners in samples
    float w = 1;                // view depth, the same at every corner
    int surface = 0;
    // Set by hand and not worked out from the corners, so a test can mark a triangle as a back
    // face while keeping it counter-clockwise, as the edge setup requires.
    bool back = false;
};

// A frame of W x H pixels at ss samples with one screen tile, no lights and
// no environment, shown without tone map or encoding.
RasterWork frameOf(int w, int h, int ss, const std::vector<Surface>& surfaces, std::vector<Tri> tris, int filter = 0) {
    // Fills the rasterizer's input directly, without a scene, so that a test controls depth, order
    // and material of each triangle. A surface's place in the list is its material index, and a
    // triangle's place is its order in the bin.
    RasterWork work;
    work.outWidth = w;
    work.outHeight = h;
    work.supersample = ss;
    work.sampleWidth = w * ss;
    work.sampleHeight = h * ss;
    // The border of extra samples around a band is one pixel for the plain filter and two for the
    // wider one: at 4 samples a pixel, 4 or 8.
    work.apron = filter != 0 ? 2 * ss : ss;
    // One band holds the whole frame; a test that wants more bands lowers this afterwards.
    work.bandRows = h;
    auto& p = work.params;
    p[P_SW] = static_cast<float>(w * ss);
    p[P_SH] = static_cast<float>(h * ss);
    p[P_SS] = static_cast<float>(ss);
    // The tile is as large as the frame's longer side, so a single one covers it and one bin is
    // enough.
    p[P_TILE] = static_cast<float>(std::max(w, h) * ss);
    p[P_TILESX] = 1;
    p[P_OPACITY] = 1;
    p[P_EXPOSURE] = 1;
    p[P_ENVBLACK] = 1;
    p[P_W] = static_cast<float>(w);
    p[P_H] = static_cast<float>(h);
    p[P_FILTER] = static_cast<float>(filter);
    for (const Surface& m : surfaces) {
        std::array<float, kMatFloats> f{};
        f[M_EMIS] = m.colour.x;
        f[M_EMIS + 1] = m.colour.y;
        f[M_EMIS + 2] = m.colour.z;
        f[M_EMISSTR] = 1;
        f[M_OPACITY] = m.opacity;
        f[M_ROUGH] = 1;
        f[M_UVSCALE] = 1;
        f[M_COVER] = 1;
        work.matFloats.insert(work.matFloats.end(), f.begin(), f.end());
        std::array<std::int32_t, kMatInts> i{};
        // These are indices for which 0 would name a real entry, so absence has to be written as
        // -1.
        for (int slot : {MI_BASE, MI_MR, MI_NRM, MI_OCC, MI_EMI, MI_ROUGHT, MI_METALT, MI_BLOOMGROUP, MI_MATTE})
            i[static_cast<std::size_t>(slot)] = -1;
        i[MI_FADE] = m.blended ? 1 : 0;
        i[MI_BLEND] = m.blended ? 1 : 0;
        i[MI_OBJECT] = m.object;
        i[MI_GROUP] = m.group;
        work.matInts.insert(work.matInts.end(), i.begin(), i.end());
    }
    for (std::size_t t = 0; t < tris.size(); ++t) {
        const Tri& tri = tris[t];
        std::array<float, kTriFloats> f{};
        for (std::size_t k = 0; k < 3; ++k) {
            f[k] = tri.x[k];
            f[3 + k] = tri.y[k];
            // The reciprocal of the depth is stored, as it is what varies linearly across the
            // screen. The view position below has -w for z, since the camera looks along -z.
            f[6 + k] = 1 / tri.w;
            work.vertexPositions.insert(work.vertexPositions.end(), {tri.x[k], tri.y[k], -tri.w, 0});
            work.vertexNormals.insert(work.vertexNormals.end(), {0, 0, 1, 0});
            work.vertexUVs.insert(work.vertexUVs.end(), {0, 0});
        }
        work.triFloats.insert(work.triFloats.end(), f.begin(), f.end());
        // The plane gives 1 / w as a function of x and y. With the same depth at all corners both
        // slopes are 0 and just the constant remains.
        work.triPlanes.insert(work.triPlanes.end(), {0, 0, 1 / tri.w});
        // No vertices are shared: triangle t uses 3t, 3t + 1 and 3t + 2, matching the three pushed
        // above.
        const auto v = static_cast<std::int32_t>(3 * t);
        work.triInts.insert(work.triInts.end(), {v, v + 1, v + 2, tri.surface, tri.back ? 1 : 0, 0, 0, 0});
        work.binList.push_back(static_cast<std::int32_t>(t));
    }
    // Start and end of the one tile's list, which holds all triangles in the order given.
    work.binOffsets = {0, static_cast<std::int32_t>(tris.size())};
    return work;
}

// Two triangles covering the whole frame.
void addCover(std::vector<Tri>& tris, float sw, float sh, float w, int surface, bool back = false) {
    // Both halves run counter-clockwise, as a clockwise triangle would be dropped. Their shared
    // diagonal has one owner, so a blended cover is not counted twice along it.
    tris.push_back({{0, sw, sw}, {0, 0, sh}, w, surface, back});
    tris.push_back({{0, sw, 0}, {0, sh, sh}, w, surface, back});
}

struct Picture {
    std::vector<float> colour, depth;
    vec4 at(int x, int y, int w) const {
        const float* c = &colour[4 * (static_cast<std::size_t>(y) * w + x)];
        return {c[0], c[1], c[2], c[3]};
    }
};

Picture renderWork(RasterWgpu& raster, const RasterWork& work) {
    Picture p;
    const std::size_t n = static_cast<std::size_t>(work.outWidth) * work.outHeight;
    // The buffers start at -1, a value no rendered pixel should have, so output left unwritten
    // fails the checks.
    p.colour.assign(4 * n, -1);
    p.depth.assign(n, -1);
    EXPECT_TRUE(raster.render(work, p.colour.data(), p.depth.data()));
    return p;
}

TEST(RasterEdges, SharedEdgesHaveOneOwnerAndFlatTrianglesNone) {
    // A square split along its diagonal, both halves counter-clockwise; the
    // diagonal passes through sample points.
    const std::array<float, 3> ax{0, 4, 4}, ay{0, 0, 4}, bx{0, 4, 0}, by{0, 4, 4};
    const EdgeTriangle a = edgeSetup(ax, ay), b = edgeSetup(bx, by);
    ASSERT_TRUE(a.valid && b.valid);
    std::array<float, 3> l{};
    // Coordinates count 256 units to a sample, so a step of 32 is an eighth of a sample, and the
    // walk meets the diagonal at each x equal to y.
    for (int y = 0; y <= 4 * 256; y += 32) {
        for (int x = 0; x <= 4 * 256; x += 32) {
            // Points on the square's outer border are left out, as some of them belong to
            // triangles that would lie next to it.
            if (x == 4 * 256 || y == 4 * 256 || x == 0 || y == 0) continue;
            // Two owners would blend the diagonal twice, and none would leave a gap along it.
            const int owners = (edgeInside(a, x, y, l) ? 1 : 0) + (edgeInside(b, x, y, l) ? 1 : 0);
            EXPECT_EQ(owners, 1) << x << ", " << y;
        }
    }
    // The point (3, 1) lies below the diagonal, inside the first half. Its three corner weights
    // must add up to 1.
    EXPECT_TRUE(edgeInside(a, 3 * 256, 256, l));
    EXPECT_NEAR(l[0] + l[1] + l[2], 1, 1e-6f);
    EXPECT_FALSE(edgeSetup({0, 2, 4}, {0, 2, 4}).valid) << "zero area";
    EXPECT_FALSE(edgeSetup(ax, {0, 4, 0}).valid) << "clockwise";
}

TEST_F(RasterRender, EdgeCasesOfCoverageBlendingPassesAndBands) {
    const vec3 red{1, 0, 0}, green{0, 1, 0}, blue{0, 0, 1};
    const int w = 8, h = 8;
    const float sw = w, sh = h;
    const struct Case {
        const char* name;
        std::function<void(RasterWork&)> build;
        std::function<void(const Picture&)> check;
    } cases[] = {
        {"no triangles: transparent black, no depth", [&](RasterWork& work) { work = frameOf(w, h, 1, {}, {}); },
         [](const Picture& p) {
             EXPECT_TRUE(std::all_of(p.colour.begin(), p.colour.end(), [](float v) { return v == 0; }));
             // 1e30 is the depth written where nothing was hit.
             EXPECT_TRUE(std::all_of(p.depth.begin(), p.depth.end(), [](float v) { return v == 1e30f; }));
         }},
        {"no triangles with a visible background",
         [&](RasterWork& work) {
             work = frameOf(w, h, 1, {}, {});
             work.params[P_TRANS] = 1;
             work.params[P_BGMODE] = 2;
             work.params[P_BGCOL] = 0.25f;
             work.params[P_BGCOL + 1] = 0.5f;
             work.params[P_BGCOL + 2] = 0.75f;
             work.params[P_BGINT] = 1;
         },
         [&](const Picture& p) {
             const vec4 c = p.at(3, 3, w);
             EXPECT_NEAR(c.x, 0.25f, 1e-5f);
             EXPECT_NEAR(c.y, 0.5f, 1e-5f);
             EXPECT_NEAR(c.z, 0.75f, 1e-5f);
             EXPECT_NEAR(c.w, 1, 1e-6f);
             // A background colours the pixel but is not a surface, so the depth stays empty.
             EXPECT_EQ(p.depth[0], 1e30f);
         }},
        {"equal depths: the first listed wins",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             addCover(t, sw, sh, 2, 0);
             addCover(t, sw, sh, 2, 1);
             work = frameOf(w, h, 1, {{red}, {green}}, t);
         },
         [&](const Picture& p) {
             EXPECT_NEAR(p.at(4, 4, w).x, 1, 1e-5f);
             EXPECT_NEAR(p.at(4, 4, w).y, 0, 1e-5f);
             // Element 9 is the pixel (1, 1) in a frame 8 wide.
             EXPECT_NEAR(p.depth[9], 2, 1e-5f);
         }},
        {"a back face loses to a front face at its depth",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             // The back face is listed first, so the rule that the first listed wins would show
             // red. Green proves that facing is decided before order.
             addCover(t, sw, sh, 2, 0, true);
             addCover(t, sw, sh, 2, 1);
             work = frameOf(w, h, 1, {{red}, {green}}, t);
         },
         [&](const Picture& p) { EXPECT_NEAR(p.at(4, 4, w).y, 1, 1e-5f); }},
        {"a triangle of zero area covers nothing",
         [&](RasterWork& work) {
             work = frameOf(w, h, 1, {{red}}, {{{0, 4, 8}, {0, 4, 8}, 2, 0}});
         },
         [](const Picture& p) {
             EXPECT_TRUE(std::all_of(p.colour.begin(), p.colour.end(), [](float v) { return v == 0; }));
         }},
        {"ss 2: the x offset follows the sample's row",
         [&](RasterWork& work) {
             // Only the sample of row 0 in column 0 (x 0.25) lies left of 0.4.
             work = frameOf(1, 1, 2, {{red}}, {{{0, 0.4f, 0}, {0, 0, 2}, 2, 0}});
         },
         [](const Picture& p) { EXPECT_NEAR(p.colour[3], 0.25f, 1e-5f); }},
        {"seven blended surfaces: the six nearest",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             for (int k = 1; k <= 7; ++k)
                 addCover(t, sw, sh, static_cast<float>(k == 4 ? 7 : k == 7 ? 4 : k), k == 4 ? 1 : 0);
             work = frameOf(w, h, 1, {{green, 0.5f, true}, {red, 0.5f, true}}, t);
             work.params[P_TRANS] = 1;
         },
         [&](const Picture& p) {
             const vec4 c = p.at(4, 4, w);
             // Six layers of 0.5 let 0.5^6 through, so the alpha is 1 - 0.015625 = 0.984375. A
             // seventh would raise it to about 0.992.
             EXPECT_NEAR(c.w, 1 - std::pow(0.5f, 6.0f), 1e-5f);
             EXPECT_NEAR(c.x, 0, 1e-6f) << "the farthest is left out";
         }},
        {"two surfaces of one fading object: only the nearer",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             addCover(t, sw, sh, 3, 0);
             addCover(t, sw, sh, 2, 1);
             work = frameOf(w, h, 1, {{red, 0.5f, true, 0}, {green, 0.5f, true, 0}}, t);
             work.params[P_TRANS] = 1;
         },
         [&](const Picture& p) {
             const vec4 c = p.at(4, 4, w);
             // Blending both surfaces would give 0.75. The green of 0.5 is the full colour times
             // this alpha.
             EXPECT_NEAR(c.w, 0.5f, 1e-5f);
             EXPECT_NEAR(c.y, 0.5f, 1e-5f);
             EXPECT_NEAR(c.x, 0, 1e-6f);
             EXPECT_NEAR(p.depth[0], 2, 1e-5f) << "half opaque";
         }},
        {"two overlapping letters fading to 0.5 stay at 0.5",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             addCover(t, sw, sh, 3, 0);
             addCover(t, sw, sh, 2, 1);
             // The surfaces belong to different objects, 0 and 1, but to the same group, 4, and
             // the group is what keeps them from adding up to 0.75.
             work = frameOf(w, h, 1, {{red, 0.5f, true, 0, 4}, {green, 0.5f, true, 1, 4}}, t);
             work.params[P_TRANS] = 1;
         },
         [&](const Picture& p) { EXPECT_NEAR(p.at(4, 4, w).w, 0.5f, 1e-5f); }},
        {"a pass without rows still counts in the pass number",
         [&](RasterWork& work) {
             std::vector<Tri> t;
             addCover(t, sw, sh, 2, 0);
             addCover(t, sw, sh, 1, 1);
             work = frameOf(w, h, 1, {{red, 0.5f, true, 0}, {blue, 0.5f, true, 1}}, t);
             work.params[P_DOF] = 1;
             RasterWork::Pass a, none, b;
             a.binOffsets = {0, 2};
             a.binList = {0, 1};
             a.firstRow = 0;
             a.lastRow = h - 1;
             // The bin is empty and the first row lies after the last, so this pass draws nothing.
             // It still takes number 1, which makes the blue pass number 2.
             none.binOffsets = {0, 0};
             none.binList = {0};
             none.firstRow = 3;
             none.lastRow = 2;
             b.binOffsets = {0, 2};
             b.binList = {2, 3};
             b.firstRow = 0;
             b.lastRow = h - 1;
             work.passes = {a, none, b};
         },
         [&](const Picture& p) {
             const vec4 c = p.at(4, 4, w);
             // Blue is nearer and gives 0.5 of colour and alpha; red adds 0.5 * 0.5 = 0.25 behind
             // it. If the blue pass were looked up under the wrong number, its share would be
             // missing.
             EXPECT_NEAR(c.w, 0.75f, 1e-5f) << "both rendering passes composed";
             EXPECT_NEAR(c.z, 0.5f, 1e-5f);
             EXPECT_NEAR(c.x, 0.25f, 1e-5f);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RasterWork work;
        c.build(work);
        c.check(renderWork(*raster_, work));
    }
}

TEST_F(RasterRender, BlackmanHarrisAtSs4ReachesAcrossBandBorders) {
    const int w = 12, h = 10, ss = 4;
    std::vector<Tri> t{{{0, 48, 0}, {0, 11, 40}, 2, 0}};
    RasterWork whole = frameOf(w, h, ss, {{{1, 1, 1}}}, t, 1);
    EXPECT_EQ(whole.apron, 8);
    RasterWork banded = whole;
    // Bands of one row make ten of them, so the filter at any row needs samples that belong to
    // neighbouring bands. A border too narrow for it would make the two pictures differ.
    banded.bandRows = 1;
    const Picture a = renderWork(*raster_, whole), b = renderWork(*raster_, banded);
    float edge = 0;
    for (std::size_t i = 0; i < a.colour.size(); ++i) {
        EXPECT_NEAR(a.colour[i], b.colour[i], 1e-6f) << i;
        if (a.colour[i] > 0.01f && a.colour[i] < 0.99f) edge = 1;
    }
    // Guards the comparison: pictures made of plain 0 and 1 would agree even if the filter never
    // reached across a band.
    EXPECT_EQ(edge, 1) << "the filter blends along the edge";
    EXPECT_EQ(a.depth, b.depth);
}

// A frame with one shadow map of the given key drawn on the GPU.
RasterWork shadowed(std::uint64_t key) {
    RasterWork work = frameOf(4, 4, 1, {{{1, 1, 1}}}, {});
    RasterWork::Shadow& s = work.shadows.emplace_back();
    // The cache finds a map by this key, so two works with different keys never share one.
    s.key = key;
    s.size = 32;
    s.tilesPerRow = 1;
    s.casterFloats = {0, 32, 0, 0, 0, 32, 0.5f, 0.5f, 0.5f, 1};
    s.casterInts = {0, 0, 0, 0, -1, -1};
    s.binOffsets = {0, 1};
    s.binList = {0};
    // The texel count of the one map, which has to follow its size.
    work.shadowTotal = 32 * 32;
    return work;
}

int mapsDrawn(RasterWgpu& raster, const RasterWork& work, std::uint64_t frame) {
    // The counter is set one lower because the render that follows moves it on to the wanted
    // frame. This lets a test jump over many frames without drawing them.
    raster.frameCounter = frame - 1;
    ::testing::internal::CaptureStderr();
    std::vector<float> colour(4 * 16);
    EXPECT_TRUE(raster.render(work, colour.data(), nullptr));
    const std::string log = ::testing::internal::GetCapturedStderr();
    int lines = 0;
    for (std::size_t at = log.find("[native raster] shadow map 32 x 32 drawn on the GPU\n"); at != std::string::npos;
         at = log.find("[native raster] shadow map", at + 1)) {
        // A map taken from the cache logs no such line, so the count is the number of maps drawn
        // in this render.
        ++lines;
    }
    return lines;
}

TEST(RasterShadowCache, MapsAreKeptFor120FramesAfterTheirLastUse) {
    // The count relies on the log, so it has to be switched on before the rasterizer is made.
    // Otherwise no line appears and the result is 0.
    const oxle::testing::ScopedEnv env{{"OXLE_NATIVE_RASTER_LOG", "1"}};
    RasterWgpu raster(context());
    ASSERT_TRUE(raster.ready());
    const RasterWork first = shadowed(7), second = shadowed(8);
    EXPECT_EQ(mapsDrawn(raster, first, 100), 1);
    // Frames 101 to 220 lie between the two uses, which is exactly 120 without a use.
    EXPECT_EQ(mapsDrawn(raster, first, 221), 0) << "still cached";
    EXPECT_EQ(mapsDrawn(raster, second, 300), 1);
    // From 300 to 422 there are 121 frames between the uses, one too many, so the map is drawn
    // again.
    EXPECT_EQ(mapsDrawn(raster, second, 422), 1) << "dropped after 121 frames";
}

TEST_F(RasterRender, OutputsDecideWhatIsReadBackAndKept) {
    std::vector<Tri> t;
    addCover(t, 4, 4, 2, 0);
    const RasterWork work = frameOf(4, 4, 1, {{{0.5f, 0.5f, 0.5f}}}, t);
    // Without any output buffer nothing is copied back, and the frame can be shown straight from
    // the GPU.
    EXPECT_TRUE(raster_->render(work, nullptr, nullptr));
    EXPECT_TRUE(raster_->present(4, 4)) << "the frame stays on the GPU";

    std::vector<float> colour(64, -1), depth(16, -1);
    EXPECT_TRUE(raster_->render(work, colour.data(), nullptr));
    EXPECT_FALSE(raster_->present(4, 4)) << "a frame read back is not kept";
    EXPECT_NEAR(colour[0], 0.5f, 1e-5f);

    // Reading back the depth alone does not count as reading back the frame: the colour stays on
    // the GPU and can still be shown.
    EXPECT_TRUE(raster_->render(work, nullptr, depth.data()));
    EXPECT_NEAR(depth[5], 2, 1e-5f);
    EXPECT_TRUE(raster_->present(4, 4));

    RasterWork dof = work;
    dof.dofOn = true;
    EXPECT_TRUE(raster_->render(dof, colour.data(), nullptr)) << "depth of field stays on the GPU";
}

TEST_F(RasterRender, ALowBindingLimitSendsTheFrameToTheCpu) {
    const Scene scene = test::cubeScene();
    RenderOptions o;
    o.width = 32;
    o.height = 24;
    o.supersample = 1;
    o.draft = true;
    std::vector<float> cpu(4 * 32 * 24), viaBackend(4 * 32 * 24);
    // Drawn before a backend is installed, so this is the CPU's own picture.
    ASSERT_TRUE(renderScene(scene, o, cpu.data(), nullptr));
    // 256 bytes are too few for the scene's arrays, which makes the rasterizer refuse the frame
    // instead of drawing part of it.
    raster_->maxStorageBinding = 256;
    installBackend();
    ASSERT_TRUE(renderScene(scene, o, viaBackend.data(), nullptr));
    // The backend was asked, so the refusal came from the rasterizer and not from the frame never
    // reaching it.
    EXPECT_GT(calls_, 0);
    EXPECT_EQ(accepted_, 0);
    // Exact equality is fair here, as the same CPU code draws both pictures with the same options.
    EXPECT_EQ(cpu, viaBackend);
}

}  // namespace
}  // namespace oxle::render
