/*
 * Checks the 3D layer bridge at three levels: whole pictures through renderScene, the helper
 * functions in engine3d_detail, and the life of the rasterizer that an engine creates in the
 * background. A small access struct reaches the engine's private future and card cache, so a test
 * can force a failed creation or an old entry without real devices or waiting. Tests share
 * process-wide state: the GPU context, the environment, the model cache, the pixel pool and the
 * resource folder. They therefore restore or clear what they change, or run in a child process.
 */
#include "render/bridge/engine3d.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <stdexcept>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "canvas/canvas.h"
#include "core/eval/materials.h"
#include "effects/effects_fixture.h"
#include "ox3d/environment.h"
#include "ox3d/gltf_files.h"
#include "ox3d/gltf_model.h"
#include "ox3d/render_scenes.h"
#include "ox3d/scene.h"
#include "ox3d/texture.h"
#include "render/raster/raster_wgpu.h"
#include "support/scoped_env.h"

namespace oxle::render {

struct Engine3DTestAccess {
    // True from the moment a future is attached until get() takes its result, so it means "not yet
    // collected", not "still building".
    static bool pending(const Engine3D& e) { return e.rasterPending_.valid(); }
    // operator[] creates the entry when the id is new; its other fields keep their defaults.
    static void addCard(Engine3D& e, std::uint64_t id, double lastUsed) { e.cards_[id].lastUsed = lastUsed; }
    static std::size_t cards(const Engine3D& e) { return e.cards_.size(); }
    // Replaces the engine's future with one that already holds an exception, so the next native()
    // meets the error without a device. The promise may die at the end of this function: the
    // stored exception lives on in the state shared with the future.
    static void failCreation(Engine3D& e) {
        std::promise<std::unique_ptr<RasterWgpu>> failed;
        failed.set_exception(std::make_exception_ptr(std::runtime_error("no device")));
        e.rasterPending_ = failed.get_future();
    }
    // The rasterizer's builder thread reads the environment: a test lets it
    // finish before it changes a variable.
    static void finishBuilding(Engine3D& e) {
        // wait() leaves the future valid, so native() can still collect the result afterwards. The
        // check comes first because waiting on a future without a state is undefined.
        if (e.rasterPending_.valid()) e.rasterPending_.wait();
    }
};

namespace {

using Splat = Engine3D::Splat;
namespace detail = engine3d_detail;

gpu::Context& context() { return effects::testing::testContext(); }

// A red disc of radius r.
Splat disc(float x, float y, float r, float depth) {
    // Glow fields keep their defaults, and the glow test relies on that: an untouched disc must
    // end up in no group.
    Splat s;
    s.x = x;
    s.y = y;
    s.radiusX = s.radiusY = r;
    s.depth = depth;
    s.color[0] = 1;
    return s;
}

// Only builds a name and creates nothing. The process id keeps test processes that run at the same
// time off each other's files.
std::filesystem::path tempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() / ("oxle_engine3d_" + std::to_string(::getpid()) + "_" + name);
}

// Each case runs in its own process: the switch is decided once per process.
TEST(Engine3DSwitch, OnlyZeroTurnsTheRasterizerOff) {
    // This style starts the test binary afresh for the child instead of only forking, which
    // matters once the parent has threads running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* value;
        bool on;
    };
    // "00" is zero as a number but leaves the rasterizer on, so the switch compares text, not a
    // parsed value.
    for (const Case& c : {Case{"0", false}, Case{"00", true}, Case{"false", true}, Case{"", true}}) {
        SCOPED_TRACE(c.value);
        // The block runs in the child, so the parent's environment stays as it was. The answer
        // comes back as the exit code: 1 for on, 0 for off.
        EXPECT_EXIT(
            {
                ::setenv("OXLE_NATIVE_RASTER", c.value, 1);
                std::exit(Engine3D::nativeRaster() ? 1 : 0);
            },
            ::testing::ExitedWithCode(c.on ? 1 : 0), "");
    }
}

// The child reads pending before it calls native(), since that call would change the answer. Code
// 3 needs both facts to hold: nothing was started by the constructor, yet asking for the
// rasterizer still builds one.
TEST(Engine3DSwitch, OffStartsNoCreationYetNativeBuildsOne) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ::setenv("OXLE_NATIVE_RASTER", "0", 1);
            Engine3D engine(context());
            const bool pending = Engine3DTestAccess::pending(engine);
            const bool built = engine.native() != nullptr;
            std::exit(!pending && built ? 3 : 4);
        },
        ::testing::ExitedWithCode(3), "");
}

TEST(Engine3DLifecycle, DestroyedWhileCreatingWaitsThenKeepsNothing) {
    ::unsetenv("OXLE_NATIVE_RASTER");
    // The switch may have been decided by an earlier test in this process, in which case clearing
    // the variable above comes too late.
    if (!Engine3D::nativeRaster()) GTEST_SKIP() << "the rasterizer is off in this process";
    { Engine3D engine(context()); EXPECT_TRUE(Engine3DTestAccess::pending(engine)); }
    // A second engine, made after the first was destroyed with its creation uncollected, must
    // still get a rasterizer. native() uses up the future, and the repeated call returns the same
    // pointer instead of building again.
    Engine3D engine(context());
    RasterWgpu* raster = engine.native();
    ASSERT_NE(raster, nullptr);
    EXPECT_FALSE(Engine3DTestAccess::pending(engine));
    EXPECT_EQ(engine.native(), raster);
}

TEST(Engine3DLifecycle, AFailedCreationLeavesTheRasterizerUnusable) {
    Engine3D engine(context());
    Engine3DTestAccess::failCreation(engine);
    ::testing::internal::CaptureStderr();
    // The first call meets the stored exception, the second must remember the failure. Counting
    // line ends below shows that the error is reported once, not on each call.
    EXPECT_EQ(engine.native(), nullptr);
    EXPECT_EQ(engine.native(), nullptr);
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("no device"), std::string::npos) << said;
    EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1);
    ox3d::Scene scene;
    std::vector<Splat> splats{disc(4, 4, 2, 1)};
    EXPECT_TRUE(engine.renderScene(scene, 8, 8, true, 0, 0, &splats, nullptr));  // on the CPU
}

// Twenty periods of 2 make 40, so the cut-off is 1000 - 40 = 960. Card 1, last used at 961, stays;
// card 2, at exactly 960, goes, so the limit itself counts as idle.
TEST(Engine3DLifecycle, ReleaseIdleDropsCardsAfterTwentyPeriods) {
    Engine3D engine(context());
    const double now = 1000;
    Engine3DTestAccess::addCard(engine, 1, now - 39);
    Engine3DTestAccess::addCard(engine, 2, now - 40);
    engine.releaseIdle(now, 2);
    EXPECT_EQ(Engine3DTestAccess::cards(engine), 1u);
}

// Writes a one-triangle binary glTF. Only material 0 is used by the mesh; the other two are there
// to show that unused materials are listed too. The caller removes the file.
std::string writeThreeMaterialModel() {
    ox3d::test::BinWriter w;
    const int pos = w.add(std::vector<float>{0, 0, 0, 1, 0, 0, 0, 1, 0});
    nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes", {{{"primitives", {{{"attributes", {{"POSITION", 0}}}, {"material", 0}}}}}}},
        {"accessors", {{{"bufferView", pos}, {"componentType", 5126}, {"type", "VEC3"}, {"count", 3}}}},
        {"materials",
         {{{"name", "Red"},
           {"pbrMetallicRoughness", {{"baseColorFactor", {0.5, 0, 0, 1}}, {"metallicFactor", 0.25}, {"roughnessFactor", 0.75}}}},
          {{"name", "Green"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0.2, 0, 0.3}}}}},
          {{"name", "Blue"}, {"pbrMetallicRoughness", {{"baseColorFactor", {0, 0, 1, 1}}}}}}},
    };
    // Set after the last add(), because the views and the total byte length are complete only
    // then.
    doc["bufferViews"] = w.views;
    doc["buffers"] = {{{"byteLength", w.bytes.size()}}};
    const std::string path = tempFile("three.glb").string();
    // The stream is a temporary that closes at the end of this statement, so the file is fully
    // written before its path is returned.
    std::ofstream(path, std::ios::binary) << ox3d::test::glb(doc, w.bytes);
    return path;
}

TEST(Engine3DLifecycle, ModelsAndTexturesLeaveOnTheCacheClock) {
    const std::string path = writeThreeMaterialModel();
    const auto model = ox3d::loadModel(path);
    ASSERT_TRUE(model && model->error.empty()) << (model ? model->error : "null");
    Engine3D engine(context());
    // Both calls pass 0 as the time; the model cache goes by a clock of its own, so only the
    // period differs between them.
    engine.releaseIdle(0, 2);  // 360 s of cache clock have not passed
    EXPECT_EQ(ox3d::g_modelCache.count(path), 1u);
    engine.releaseIdle(0, -1);  // a cut-off after the model's last use
    EXPECT_EQ(ox3d::g_modelCache.count(path), 0u);
    std::filesystem::remove(path);
}

TEST(Engine3DLifecycle, ModelMaterialsAreSrgbWithOpaqueAlpha) {
    const std::string path = writeThreeMaterialModel();
    installModelMaterials();
    const auto list = core::modelMaterials(path);
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].name, "Red");
    EXPECT_EQ(list[1].name, "Green");
    EXPECT_EQ(list[2].name, "Blue");
    // The file stores linear factors while the list holds sRGB: 0.5 becomes about 0.735 and 0.2
    // about 0.485.
    EXPECT_NEAR(list[0].color.r, ox3d::linearToSrgb(0.5f), 1e-6);
    EXPECT_NEAR(list[1].color.g, ox3d::linearToSrgb(0.2f), 1e-6);
    EXPECT_NEAR(list[0].roughness, 0.75, 1e-6);
    EXPECT_NEAR(list[0].metallic, 0.25, 1e-6);
    // Green is the telling case: its alpha in the file is 0.3, and the list must still say 1.
    for (const auto& m : list) EXPECT_EQ(m.color.a, 1);
    EXPECT_TRUE(core::modelMaterials(tempFile("missing.glb").string()).empty());
    std::filesystem::remove(path);
    // Takes the installed hook out again, so later tests in this process don't see it.
    core::setModelMaterials({});
}

TEST(Engine3DLifecycle, AssetsDirGetsOneSeparator) {
    const std::string before = ox3d::resourceDir();
    // A trailing backslash counts as a separator as well, so no slash is added after it.
    const std::pair<const char*, const char*> cases[] = {
        {"/opt/oxle/assets", "/opt/oxle/assets/"}, {"/opt/a/", "/opt/a/"}, {"C:\\a\\", "C:\\a\\"}, {"", ""}};
    for (const auto& [in, out] : cases) {
        Engine3D::setAssetsDir(in);
        EXPECT_EQ(ox3d::resourceDir(), out) << in;
    }
    ox3d::setResourceDir(before);
}

TEST(Engine3DSplats, GlowKeysMakeAtMostEightGroups) {
    std::vector<Splat> nine(9, disc(0, 0, 1, 1));
    // Sizes 2 to 10 give nine different keys for eight groups. The ninth splat opens no group of
    // its own and joins group 7.
    for (int i = 0; i < 9; ++i) {
        nine[i].glowSize = 2 + static_cast<float>(i);
        nine[i].glowStrength = 1;
    }
    nine.push_back(disc(0, 0, 1, 1));  // no glow
    std::vector<float> sizes, strengths;
    detail::assignSplatGlow(nine, sizes, strengths);
    EXPECT_EQ(sizes.size(), 8u);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(nine[i].glowGroup, i);
    EXPECT_EQ(nine[8].glowGroup, 7);
    EXPECT_EQ(nine[9].glowGroup, -1);

    struct Case {
        float a, b;
        std::size_t groups;
    };
    // Close strengths share a group: 0.51 and 0.52 fall together, 0.52 and 0.54 do not. The
    // vectors still hold the eight groups from above, so the counts also show that each call
    // starts them afresh.
    for (const Case& c : {Case{0.52f, 0.54f, 2}, Case{0.51f, 0.52f, 1}}) {
        std::vector<Splat> two(2, disc(0, 0, 1, 1));
        two[0].glowSize = two[1].glowSize = 4;
        two[0].glowStrength = c.a;
        two[1].glowStrength = c.b;
        detail::assignSplatGlow(two, sizes, strengths);
        EXPECT_EQ(sizes.size(), c.groups) << c.a << " " << c.b;
    }
}

TEST(Engine3DSplats, NearerSceneHidesSplatAndFarSplatsDrawFirst) {
    const int w = 8, h = 8;
    std::vector<float> picture(w * h * 4, 0.0f), depth(w * h, 1e30f);
    depth[3 * w + 3] = 0.5f;  // the scene is nearer here
    // Listed near to far on purpose: the call must sort the vector in place, or red would be
    // painted over blue.
    std::vector<Splat> splats{disc(4, 4, 3, 2), disc(4, 4, 3, 5)};
    splats[0].color[0] = 0;
    splats[0].color[2] = 1;  // blue, nearer
    detail::drawSplats(picture.data(), depth.data(), w, h, splats, nullptr);
    EXPECT_EQ(splats[0].depth, 5);  // sorted far to near
    const float* centre = &picture[(4 * w + 4) * 4];
    EXPECT_GT(centre[2], 0.9f);
    EXPECT_LT(centre[0], 0.1f);
    EXPECT_GT(centre[3], 0.9f);
    // Pixel (3, 3) has its centre about 0.7 from the middle of both discs, well inside radius 3,
    // so only the depth test can keep it empty.
    EXPECT_EQ(picture[(3 * w + 3) * 4 + 3], 0);
    EXPECT_EQ(picture[3], 0);  // corner outside the discs
}

TEST(Engine3DDownsample, ExactAreaWeights) {
    // Each target pixel covers 2.5 columns and 1.25 rows. That gives column weights 0.4, 0.4, 0.2
    // and row weights 0.8, 0.2. Source pixels hold their own coordinates, so a wrong weight shows
    // up directly in the average.
    const int sw = 1000, sh = 500, tw = 400, th = 400;
    std::vector<float> src(static_cast<std::size_t>(sw) * sh * 4);
    for (int y = 0; y < sh; ++y) {
        for (int x = 0; x < sw; ++x) {
            float* p = &src[(static_cast<std::size_t>(y) * sw + x) * 4];
            p[0] = static_cast<float>(x);
            p[1] = static_cast<float>(y);
            p[2] = 1;
            p[3] = 1;
        }
    }
    std::vector<float> dst(static_cast<std::size_t>(tw) * th * 4);
    detail::areaDownsample(src.data(), sw, sh, dst.data(), tw, th);
    EXPECT_NEAR(dst[0], 0 * 0.4f + 1 * 0.4f + 2 * 0.2f, 1e-4);  // columns 0, 1, 2
    EXPECT_NEAR(dst[1], 0 * 0.8f + 1 * 0.2f, 1e-4);              // rows 0, 1
    EXPECT_NEAR(dst[2], 1, 1e-5);
    const float* last = &dst[(static_cast<std::size_t>(th - 1) * tw + tw - 1) * 4];
    EXPECT_NEAR(last[0], 997 * 0.2f + 998 * 0.4f + 999 * 0.4f, 1e-2);  // covers 997.5 .. 1000
    EXPECT_NEAR(last[3], 1, 1e-5);
}

TEST(Engine3DPool, KeepsFourNewestWithinTheBudget) {
    detail::clearPixelPool();
    // Ten MiB counted in four-byte floats. Adding i gives each buffer its own size, which tells
    // them apart later.
    const std::uint64_t tenMiB = 10u << 20 >> 2;
    for (int i = 0; i < 5; ++i) detail::givePixels(detail::takePixels(tenMiB + i));
    EXPECT_EQ(detail::pooledBuffers(), 4u);
    // The pool still holds four slightly larger buffers, yet none is handed out for this request:
    // the count stays at 4 below.
    EXPECT_EQ(detail::takePixels(tenMiB).count, tenMiB);  // the oldest went: a fresh one
    EXPECT_EQ(detail::pooledBuffers(), 4u);
    auto reused = detail::takePixels(tenMiB + 4);
    EXPECT_EQ(detail::pooledBuffers(), 3u);
    detail::givePixels(std::move(reused));
    // With 200 MiB added, the four older buffers are dropped to meet the budget, while the newest
    // is kept despite its size.
    detail::givePixels(detail::takePixels(200u << 20 >> 2));
    EXPECT_EQ(detail::pooledBuffers(), 1u);
    detail::givePixels({});
    EXPECT_EQ(detail::pooledBuffers(), 1u);
    detail::clearPixelPool();
}

TEST(Engine3DTiming, LineFormats) {
    // 0.25 prints as 0.2, and 1.25 below as 1.2: both are exact ties in binary, and printf-style
    // rounding takes them to the even digit.
    EXPECT_EQ(detail::gpuTimingLine(64, 32, 5, 1, 2, 3, 4, 0.25),
              "3d 64x32: card 0.0 (readback 0.0, mips 0.0), key 0.0, engine 5.0 (gather 1.0 shadow 2.0 setup 3.0 "
              "tile 4.0, gpu), shrink 0.0, upload + upright 0.2 ms (on the GPU)\n");
    EXPECT_EQ(detail::cpuTimingLine(10, 20, 1.25, 0, 0, 0, 0, false, 2, 3),
              "3d 10x20: card 0.0 (readback 0.0, mips 0.0), key 0.0, engine 1.2 (gather 0.0 shadow 0.0 setup 0.0 "
              "tile 0.0, cpu), shrink 2.0, upload + upright 3.0 ms\n");
}

TEST(Engine3DScene, SplatsWithoutObjectsOnATransparentUprightPicture) {
    Engine3D engine(context());
    ox3d::Scene scene;
    std::vector<Splat> splats{disc(8, 4, 3, 1)};  // low rows: the bottom of the picture
    bool called = false;
    // A non-null marker that is never dereferenced: it lets the later check tell "called with a
    // null depth" from "never assigned".
    const float* seenDepth = reinterpret_cast<const float*>(1);
    Engine3D::Overlay overlay = [&](canvas::Canvas&, int w, int h, const float* depth, int rw, int rh) {
        called = true;
        seenDepth = depth;
        EXPECT_EQ(w, 16);
        EXPECT_EQ(h, 16);
        EXPECT_EQ(rw, 16);
        EXPECT_EQ(rh, 16);
    };
    const std::string raw = tempFile("raw.bin").string();
    gpu::Image image;
    {
        // Must come before ScopedEnv: changing the environment while the builder thread reads it
        // is a data race.
        Engine3DTestAccess::finishBuilding(engine);
        oxle::testing::ScopedEnv env({{"OXLE_OX3D_RAW", raw.c_str()}});
        image = engine.renderScene(scene, 16, 16, false, 0, 0, &splats, &overlay);
    }
    ASSERT_TRUE(image);
    EXPECT_TRUE(called);
    EXPECT_EQ(seenDepth, nullptr);
    EXPECT_TRUE(image.premultiplied);
    const canvas::Pixmap px = canvas::pixmapOf(image.texture);
    ASSERT_TRUE(px);
    EXPECT_EQ(px.row(0)[0].w, 0);
    EXPECT_GT(px.row(16 - 1 - 4)[8].x, 0.9f);  // row 4 from the bottom
    // The mirrored row is empty, which proves that the picture was turned upright and not merely
    // filled.
    EXPECT_EQ(px.row(4)[8].w, 0);

    // The dump is two 32-bit integers, width and height, followed by four floats per pixel. A file
    // that is too short would make in.good() false.
    std::ifstream in(raw, std::ios::binary);
    std::int32_t size[2] = {0, 0};
    in.read(reinterpret_cast<char*>(size), sizeof size);
    EXPECT_EQ(size[0], 16);
    EXPECT_EQ(size[1], 16);
    std::vector<float> floats(16 * 16 * 4);
    in.read(reinterpret_cast<char*>(floats.data()), static_cast<std::streamsize>(floats.size() * 4));
    EXPECT_TRUE(in.good());
    EXPECT_GT(floats[(4 * 16 + 8) * 4], 0.9f);  // bottom-up rows in the dump
    std::filesystem::remove(raw);
}

TEST(Engine3DScene, ShrinksOnlyWhenBothBoundsAreSet) {
    Engine3D engine(context());
    ox3d::Scene scene;
    // A zero height bound switches shrinking off here, so the width bound of 400 is ignored. With
    // both set, the picture becomes 400x400 even though the source is 2:1.
    gpu::Image whole = engine.renderScene(scene, 1000, 500, true, 400, 0, nullptr, nullptr);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole.texture.width(), 1000u);
    gpu::Image shrunk = engine.renderScene(scene, 1000, 500, true, 400, 400, nullptr, nullptr);
    ASSERT_TRUE(shrunk);
    EXPECT_EQ(shrunk.texture.width(), 400u);
    EXPECT_EQ(shrunk.texture.height(), 400u);
}

TEST(Engine3DScene, AKeptFrameIsPresentedAtTheBoundedSize) {
    ::unsetenv("OXLE_NATIVE_RASTER");
    if (!Engine3D::nativeRaster()) GTEST_SKIP() << "the rasterizer is off in this process";
    Engine3D engine(context());
    // Collects the rasterizer first, so it is ready when the scene is rendered.
    ASSERT_NE(engine.native(), nullptr);
    // Unlike in the test above, a single bound works on its own here: width shrinks to 32 while
    // height, bounded by 0, stays 48.
    const gpu::Image image = engine.renderScene(ox3d::test::cubeScene(), 64, 48, true, 32, 0, nullptr, nullptr);
    ASSERT_TRUE(image);
    EXPECT_EQ(image.texture.width(), 32u);
    EXPECT_EQ(image.texture.height(), 48u);
    const canvas::Pixmap px = canvas::pixmapOf(image.texture);
    ASSERT_TRUE(px);
    EXPECT_GT(px.row(24)[16].w, 0.5f);  // the cube and its ground
}

// Bridges of two rendering threads keep their frame timing apart.
TEST(Engine3DScene, TwoThreadsRenderAtOnce) {
    // Sized before the threads start, so each writes only its own element and the vector never
    // reallocates. The images are read after both joins. Each thread has its own engine, but they
    // share one GPU context.
    std::vector<gpu::Image> images(2);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < images.size(); ++t) {
        threads.emplace_back([&images, t] {
            Engine3D engine(context());
            std::vector<Splat> splats{disc(32, 32, 20, 1)};
            images[t] = engine.renderScene(ox3d::Scene{}, 64, 64, true, 32, 32, &splats, nullptr);
        });
    }
    for (auto& thread : threads) thread.join();
    for (const auto& image : images) {
        ASSERT_TRUE(image);
        EXPECT_EQ(image.texture.width(), 32u);
    }
}

}  // namespace
}  // namespace oxle::render
