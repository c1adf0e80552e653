/*
 * Tests the tracer effect from its small helper functions up to complete renders. Render tests
 * build a layer description, add parameters and run the effect on a texture of three blobs, whose
 * generating function also supplies the expected colours. The GPU and CPU paths are chosen through
 * an environment variable and must agree. The remaining tests cover shared use from two threads,
 * the performance log file and the hooks that supply text measuring and rasterising.
 */
#include "effects/tracer/tracer_effect.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "effects/tracer/detection.h"
#include "effects_fixture.h"
#include "render/text/font_hooks.h"
#include "tracer/blob_fixture.h"

namespace oxle::effects {
namespace {

using effects::testing::filledTexture;
using effects::testing::renderEffect;
using effects::testing::Texels;

TEST(TracerEffect, CanvasBoxIsClampedAndCentred) {
    struct Case {
        double bw, bh, scale;
        TracerCanvasBox box;
    } cases[] = {
        {40, 20, 1, {40, 20, 20, 10}},     // inside an 80 x 40 texture, centred
        {500, 300, 1, {80, 40, 0, 0}},     // larger than the texture
        {0, 0, 1, {1, 1, 39, 19}},         // no size at all
        {10.2, 5.1, 2, {21, 11, 29, 14}},  // ceil of the scaled box
        {-5, 1e300, 1, {1, 40, 39, 0}},
    };
    for (const Case& c : cases) {
        // The size is scaled, rounded up and held between 1 and the texture size; the offset is
        // half the remainder, rounded down. For the fourth case ceil(20.4) = 21 and ceil(10.2) =
        // 11, so the offsets are (80 - 21) / 2 = 29 and (40 - 11) / 2 = 14. The limit also has to
        // cope with 1e300, which no integer type here could hold.
        const TracerCanvasBox b = tracerCanvasBox(80, 40, c.bw, c.bh, c.scale);
        EXPECT_EQ(b.cw, c.box.cw) << c.bw;
        EXPECT_EQ(b.ch, c.box.ch) << c.bh;
        EXPECT_EQ(b.ox, c.box.ox) << c.bw;
        EXPECT_EQ(b.oy, c.box.oy) << c.bh;
    }
}

TEST(TracerEffect, FrameIndexAndReadbackChoice) {
    // The index is time x rate rounded to the nearest integer, and negative times give negative
    // indices. A rate of 0 counts as 1, so 0.49 gives 0 and 0.5 gives 1.
    EXPECT_EQ(tracerFrameIndex(1.0, 24), 24);
    EXPECT_EQ(tracerFrameIndex(0.49, 0), 0);  // the rate is at least 1
    EXPECT_EQ(tracerFrameIndex(0.5, 0), 1);
    EXPECT_EQ(tracerFrameIndex(-1.0, 30), -30);
    tracer::TRParams p;
    // Default parameters need no full readback; either the second argument or the depth map shape
    // is enough to ask for one.
    EXPECT_FALSE(tracerFullReadback(p, false));
    EXPECT_TRUE(tracerFullReadback(p, true));
    p.rectShape = tracer::kRectShapeDepthMap;
    EXPECT_TRUE(tracerFullReadback(p, false));
    p.rectangles = false;  // the shape only counts while rectangles are drawn
    EXPECT_FALSE(tracerFullReadback(p, false));
}

core::SceneEffect effectLayer(double w, double h) {
    core::SceneEffect e;
    e.effect = std::string(kTracerId);
    e.id = core::ObjectId{7};
    e.layerSize = {w, h};
    // At 25 frames per second, layer times in steps of 1 / 25 fall on successive frame indices.
    e.frameRate = 25;
    return e;
}

gpu::Texture blobs(int w, int h) {
    return filledTexture(w, h, [&](int x, int y) { return tracer::testing::threeBlobsAt(x, y, w, h); });
}

// Renders on the default path and with OXLE_TRACER_CPU.
std::pair<Texels, Texels> bothPaths(const gpu::Texture& src, const core::SceneEffect& e) {
    ::unsetenv("OXLE_TRACER_CPU");
    // The variable is cleared before this render because a value inherited from the environment
    // would select the CPU path here too, and the comparison would prove nothing.
    Texels gpuPath = renderEffect(kTracerId, src, e);
    ::setenv("OXLE_TRACER_CPU", "1", 1);
    Texels cpuPath = renderEffect(kTracerId, src, e);
    ::unsetenv("OXLE_TRACER_CPU");
    return {std::move(gpuPath), std::move(cpuPath)};
}

TEST(TracerEffect, CpuPathEqualsDefaultPath) {
    const gpu::Texture src = blobs(96, 64);
    // Footage 0 shows the source behind the drawing and footage 1 leaves it transparent, as the
    // pixel checks at the end of the loop confirm.
    struct Case {
        const char* name;
        bool viewMask;
        std::int64_t footage;
    } cases[] = {{"footage", false, 0}, {"transparent", false, 1}, {"mask", true, 0}};
    for (const Case& c : cases) {
        core::SceneEffect e = effectLayer(80, 50);
        e.params.push_back({"tracer.viewMask", core::Value(c.viewMask)});
        e.params.push_back({"tracer.footage", core::Value(c.footage)});
        const auto [g, cpu] = bothPaths(src, e);
        float worst = 0;
        for (std::size_t i = 0; i < g.px.size(); ++i) {
            // Keeps the largest difference over the four channels of every pixel. A small
            // tolerance is allowed because the two paths need not round alike.
            worst = std::max({worst, std::abs(g.px[i].x - cpu.px[i].x), std::abs(g.px[i].y - cpu.px[i].y),
                              std::abs(g.px[i].z - cpu.px[i].z), std::abs(g.px[i].w - cpu.px[i].w)});
        }
        EXPECT_LT(worst, 1e-5f) << c.name;
        // Outside the 80 x 50 canvas at (8, 7) the output is transparent.
        EXPECT_EQ(g.at(3, 30).w, 0) << c.name;
        // The canvas covers rows 7 .. 56, so row 60 lies below it, just as column 3 lies to the
        // left of it.
        EXPECT_EQ(g.at(50, 60).w, 0) << c.name;
        if (c.footage == 0 && !c.viewMask) {
            effects::testing::expectNear(g.at(30, 30), tracer::testing::threeBlobsAt(30, 30, 96, 64), 1e-4f);
        }
        if (c.footage == 1) { EXPECT_EQ(g.at(30, 30).w, 0); }
    }
}

TEST(TracerEffect, MaskViewShowsTheBlobsAndATinyGridIsOneCell) {
    const gpu::Texture src = blobs(96, 64);
    core::SceneEffect e = effectLayer(96, 64);
    e.params.push_back({"tracer.viewMask", core::Value(true)});
    // Without blur the mask keeps hard edges, so the checks can expect plain 1 and 0.
    e.params.push_back({"tracer.blur", core::Value(0.0)});
    const Texels t = renderEffect(kTracerId, src, e);
    // The big blob's centre is set, a dark corner is not.
    EXPECT_FLOAT_EQ(t.at(24, 22).x, 1);
    EXPECT_FLOAT_EQ(t.at(2, 62).x, 0);
    EXPECT_FLOAT_EQ(t.at(2, 62).w, 1);
    // Resolution 0.001: one cell, the texel at the canvas corner (dark), so
    // the whole canvas is one colour.
    e.params.push_back({"tracer.resolution", core::Value(0.001)});
    const Texels one = renderEffect(kTracerId, src, e);
    for (const gpu::Float4& p : one.px) EXPECT_EQ(p, one.px[0]);
    EXPECT_FLOAT_EQ(one.px[0].w, 1);
}

TEST(TracerEffect, DepthMapReadsEverythingAndDrawsTheBase) {
    const gpu::Texture src = blobs(48, 32);
    core::SceneEffect e = effectLayer(48, 32);
    e.params.push_back({"tracer.rectShape", core::Value(std::int64_t{tracer::kRectShapeDepthMap})});
    // This shape takes the full readback path, and the source must still show through where
    // nothing is drawn over it.
    const Texels t = renderEffect(kTracerId, src, e);
    effects::testing::expectNear(t.at(12, 11), tracer::testing::threeBlobsAt(12, 11, 48, 32), 1e-4f);
}

// Two threads rendering one instance of one Tracer take turns and give the
// picture a single thread gives.
TEST(TracerEffect, ConcurrentEncodesAgree) {
    gpu::Context& ctx = effects::testing::testContext();
    const gpu::Texture src = blobs(64, 40);
    core::SceneEffect e = effectLayer(64, 40);
    e.params.push_back({"tracer.viewMask", core::Value(true)});
    const Texels expected = renderEffect(kTracerId, src, e);
    Registry registry(ctx);
    // Both threads use this one effect object. Each has its own encoder, output texture and copy
    // of the layer description, so the effect's internal state is what they contend for.
    Effect* fx = registry.find(std::string(kTracerId));
    ASSERT_NE(fx, nullptr);
    std::vector<gpu::Texture> outs;
    // Both textures exist before a thread starts; growing the vector later could move elements a
    // thread is using.
    for (int i = 0; i < 2; ++i) outs.push_back(gpu::createWorkTexture(ctx, 64, 40, "tracer concurrent"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // t is captured by value, because the loop changes it while the threads are running.
        threads.emplace_back([&, t] {
            core::SceneEffect mine = e;
            for (int f = 0; f < 4; ++f) {
                mine.layerTime = f / 25.0;
                gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
                fx->encode(enc, mine, 1, src, outs[static_cast<std::size_t>(t)], {});
                ctx.queue().submit(enc.finish());
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (const gpu::Texture& out : outs) {
        const Texels got = effects::testing::readTexels(out);
        // The output holds the last of four frames, at layerTime 0.12, while the expected picture
        // was made at the layer's default time. The mask view must therefore not depend on time.
        for (std::size_t i = 0; i < got.px.size(); ++i) ASSERT_EQ(got.px[i], expected.px[i]) << i;
    }
}

TEST(TracerPerfLog, LineFormatAndSafeAppend) {
    // The fields are sums over the frames and the line prints them divided by the frame count:
    // readback 3 / 3 = 1.00. The last figure is the total, 6.33 / 3 = 2.11.
    TracerPerfSums s;
    s.readback = 3;
    s.split = 1.5;
    s.detect = 0.3;
    s.draw = 0.6;
    s.other = 0.03;
    s.upload = 0.9;
    s.frames = 3;
    EXPECT_EQ(
        tracerPerfLine(1920, 1080, s),
        "1920x1080 ms/frame: readback 1.00  split 0.50  detect 0.10  draw 0.20  other 0.01  upload 0.30  = 2.11\n");

    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "tracer_perf";
    // Files left by an earlier run would add lines to the expected text and make the creation of
    // the link fail.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "oxle_tracer_perf.txt";
    // The first call has to create the file and the second to add to it, not replace it.
    EXPECT_TRUE(appendPerfLine(file.c_str(), "a\n"));
    EXPECT_TRUE(appendPerfLine(file.c_str(), "b\n"));
    std::ifstream in(file);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "a\nb\n");
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask strips the file type bits. 0600 lets only the owner read and write.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // A planted link is not followed, and its target stays untouched.
    const std::filesystem::path victim = dir / "victim.txt", link = dir / "link.txt";
    // The temporary stream closes at the end of this statement, so the four bytes are in the file
    // before the link to it is used.
    std::ofstream(victim) << "keep";
    std::filesystem::create_symlink(victim, link);
    EXPECT_FALSE(appendPerfLine(link.c_str(), "x\n"));
    EXPECT_EQ(std::filesystem::file_size(victim), 4u);
    // Nor is anything but a regular file written.
    std::filesystem::create_directory(dir / "adir");
    EXPECT_FALSE(appendPerfLine((dir / "adir").c_str(), "x\n"));
    std::filesystem::remove_all(dir);
}

TEST(TracerText, HooksAreSetTogetherAndTheFontLibraryAnswers) {
    // An empty value clears both hooks, and each then tests as false.
    setTextRaster({});
    EXPECT_FALSE(textRaster().measure);
    EXPECT_FALSE(textRaster().rasterise);
    render::installLabelHooks();
    const TextRaster r = textRaster();
    ASSERT_TRUE(r.measure && r.rasterise);
    const TextFont font{"Consolas", "Regular"};
    EXPECT_GT(r.measure(font, 20, "TRK 001"), 10);
    TextMask mask;
    EXPECT_TRUE(r.rasterise(font, 20, "TRK 001", mask));
    EXPECT_GT(mask.width, 0);
    // One coverage value per pixel. Width is widened before the multiplication, so the product is
    // not computed in int.
    EXPECT_EQ(mask.coverage.size(), static_cast<std::size_t>(mask.width) * mask.height);
    // A label without ink gives no mask.
    TextMask blank;
    // Spaces take up width but leave no marks, so the result is false although the font and size
    // are the same as above.
    EXPECT_FALSE(r.rasterise(font, 20, "   ", blank));
    // The hooks stay set after a test ends, so they are cleared here for whatever runs next.
    setTextRaster({});
}

}  // namespace
}  // namespace oxle::effects
