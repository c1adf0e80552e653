/*
 * Records drawings as primitives, sorts them into per-tile lists, runs them through the draw
 * kernel and compares the texels with what the same draw calls leave on a CPU canvas. A recording
 * canvas gathers primitives in its Recorder; buildTileLists turns them into tile lists and one
 * shared aux array, and drawParams takes both, so it has to come after. The Recorder's base picks
 * what lies under the drawing: nothing, the footage or the detection mask. Smaller tests pin the
 * list layout, drawing order, clipping and allocations once warm.
 */
#include "effects/tracer/draw_kernel.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "effects_fixture.h"
#include "tracer_scene.h"
#include "warm_allocations.h"

namespace oxle::effects::tracer {
namespace {

using gpu::Float4;

// The tile list of tile (tx, ty).
std::vector<std::uint32_t> tileList(const TileLists& t, std::int32_t tx, std::int32_t ty) {
    // tileStart holds one entry per tile, row by row, plus a closing one, so entry i + 1 exists
    // for the last tile too. With three tiles across, tile (2, 1) is i = 5 and reads entries 5 and
    // 6 of the seven.
    const std::size_t i = static_cast<std::size_t>(ty) * t.tilesX + tx;
    return {t.tileOps.begin() + t.tileStart[i], t.tileOps.begin() + t.tileStart[i + 1]};
}

TEST(TracerDrawKernel, TileListsKeepDrawingOrderAndSkipWhatIsOutside) {
    Recorder r;
    // Boxes are left, top, right, bottom in canvas pixels. The expected lists fit 16-pixel tiles:
    // x 20 to 40 spans columns 1 and 2, while y 3 to 10 stays in row 0.
    r.add(kKindDot, {}, 0, {20, 3, 40, 10});     // 0: tiles (1, 0) and (2, 0)
    r.add(kKindDot, {}, 0, {-50, -50, -10, 5});  // 1: left of the canvas
    r.add(kKindDot, {}, 0, {0, 0, 47, 20});      // 2: all tiles
    r.add(kKindDot, {}, 0, {30, 30, 20, 40});    // 3: empty
    r.add(kKindDot, {}, 0, {45, 17, 900, 900});  // 4: clamped into tile (2, 1)
    r.add(kKindDot, {}, 0, {48, 0, 60, 5});      // 5: right of the canvas
    TileLists t;
    // 48 x 20 pixels give three columns and two rows, the lower row only partly on the canvas.
    // Primitive 5 begins at x = 48, the first column past the edge, so the boundary itself is
    // tested.
    buildTileLists(r, 40 + 8, 20, t);
    EXPECT_EQ(t.tilesX, 3);
    EXPECT_EQ(t.tilesY, 2);
    ASSERT_EQ(t.tileStart.size(), 7u);
    EXPECT_EQ(t.tileStart.front(), 0u);
    EXPECT_EQ(tileList(t, 0, 0), (std::vector<std::uint32_t>{2}));
    EXPECT_EQ(tileList(t, 1, 0), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(tileList(t, 2, 0), (std::vector<std::uint32_t>{0, 2}));
    EXPECT_EQ(tileList(t, 2, 1), (std::vector<std::uint32_t>{2, 4}));
    EXPECT_EQ(t.tileStart.back(), t.tileOps.size());
    EXPECT_EQ(t.aux, std::vector<float>{0});  // nothing to upload: one 0

    Recorder empty;
    empty.aux = {1, 2};
    empty.mask = {1, 0, 0, 1};
    // t still holds the lists of the first recording, so the checks below also show that a rebuild
    // replaces them.
    buildTileLists(empty, 5, 5, t);
    // Without primitives tileOps still has one filler entry, so its size is not the number of
    // listed primitives; tileStart.back() is.
    EXPECT_EQ(t.tileOps.size(), 1u);
    EXPECT_EQ(t.tileStart, (std::vector<std::uint32_t>{0, 0}));
    // The mask follows the recorder's own two aux floats, hence offset 2. No depth or guide data
    // was set, and their offsets are 2 as well, not 6 where the mask ends.
    EXPECT_EQ(t.aux, (std::vector<float>{1, 2, 1, 0, 0, 1}));
    EXPECT_EQ(t.maskOffset, 2);
    EXPECT_EQ(t.depthOffset, 2);
    EXPECT_EQ(t.guideOffset, 2);
}

// The canvas leaves margins of 12 texels left and right (120 - 96 - 12) and 10 above and below, so
// spill past any edge is caught. Unequal sizes and offsets make swapped axes visible.
constexpr std::int32_t kW = 120, kH = 84;   // the work texture
constexpr std::int32_t kCw = 96, kCh = 64;  // the canvas
constexpr std::int32_t kOx = 12, kOy = 10;  // its origin in the texture
constexpr float kTolerance = 1e-6f;

// The kernel's output against the CPU picture of the same drawing: the
// canvas area equal, the rest transparent black.
void expectSameAsCpu(const std::function<void(Canvas&, const FootagePlanes*)>& draw, std::int32_t base) {
    // draw runs twice and has to issue the same calls both times. It works in canvas coordinates;
    // only renderRecording is given the origin.
    const testing::Planes footage = testing::footagePlanes(kCw, kCh, kOx, kOy, kW, kH);
    const FootagePlanes view = footage.view();
    Canvas cpu = cpuCanvas(kCw, kCh);
    // The kernel lays the base itself, but here the CPU canvas needs the planes interleaved into
    // its RGBA pixels before anything is drawn.
    if (base == kBaseFootage) {
        for (std::size_t i = 0; i < footage.r.size(); ++i) {
            cpu.pixels[i * 4] = footage.r[i];
            cpu.pixels[i * 4 + 1] = footage.g[i];
            cpu.pixels[i * 4 + 2] = footage.b[i];
            cpu.pixels[i * 4 + 3] = footage.a[i];
        }
    }
    draw(cpu, &view);
    Canvas rec = recordingCanvas(kCw, kCh);
    rec.recorder->base = base;
    draw(rec, &view);
    const effects::testing::Texels out = testing::renderRecording(rec, kW, kH, kOx, kOy);
    int differing = 0;
    for (std::int32_t y = 0; y < kH; ++y) {
        for (std::int32_t x = 0; x < kW; ++x) {
            const std::int32_t cx = x - kOx, cy = y - kOy;
            const bool inside = cx >= 0 && cy >= 0 && cx < kCw && cy < kCh;
            const Float4 want = inside ? cpu.at(cx, cy) : Float4{};
            const Float4 got = out.at(x, y);
            const bool same = std::abs(got.x - want.x) <= kTolerance && std::abs(got.y - want.y) <= kTolerance &&
                              std::abs(got.z - want.z) <= kTolerance && std::abs(got.w - want.w) <= kTolerance;
            // Only the first five mismatches are printed, but counting goes on, so the last check
            // reports the total.
            if (!same && ++differing <= 5) {
                ADD_FAILURE() << "texel " << x << ", " << y << ": kernel " << got.x << " " << got.y << " " << got.z
                              << " " << got.w << ", CPU " << want.x << " " << want.y << " " << want.z << " " << want.w;
            }
        }
    }
    EXPECT_EQ(differing, 0);
}

struct KindCase {
    const char* label;
    std::function<void(Canvas&, const FootagePlanes*)> draw;
};

TEST(TracerDrawKernel, EveryKindMatchesTheCpuPicture) {
    // The glyph case captures this by reference and runs later, so it has to outlive the list. Its
    // 9 x 7 size must match the one passed to drawGlyph.
    const std::vector<float> mask = testing::glyphMask(9, 7);
    const std::vector<KindCase> cases = {
        {"line", [](Canvas& c, const FootagePlanes*) { drawLine(c, 3, 4.5f, 70, 50, 3.3f, 1, 0.5f, 0.2f, 0.7f); }},
        {"frame", [](Canvas& c, const FootagePlanes*) { drawRectFrame(c, 5.3f, 6, 60.6f, 40, 2.5f, 0, 1, 0, 9); }},
        {"pieces",
         [](Canvas& c, const FootagePlanes*) {
             // The two boxes overlap in x 30 to 40, y 15 to 20.75 with alpha 0.6, so kernel and
             // CPU must treat doubly covered pixels alike.
             const std::array<float, 8> rects{10.5f, 10.25f, 40, 20.75f, 30, 15, 50.5f, 33};
             fillPieces(c, rects.data(), 2, 0.3f, 0.2f, 0.9f, 0.6f);
         }},
        {"dot", [](Canvas& c, const FootagePlanes*) { drawDot(c, 31.2f, 17.9f, 7.5f, 1, 1, 0, 0.9f); }},
        {"ring", [](Canvas& c, const FootagePlanes*) { drawRing(c, 48, 32, 20, 3, 0, 0.6f, 1, 1); }},
        {"arrow", [](Canvas& c, const FootagePlanes*) { drawArrowWings(c, 60, 30, -3, 2, 2, 1, 0, 1); }},
        {"glyph", [&](Canvas& c, const FootagePlanes*) { drawGlyph(c, 14, 15, 9, 7, mask, 1, 1, 1); }},
        {"invert",
         [](Canvas& c, const FootagePlanes*) {
             invertRegion(c, {20, 10, 70, 50});
         }},
        {"window",
         [](Canvas& c, const FootagePlanes* f) {
             // The farthest window corner is about 22.4 pixels from the dot's centre, inside its
             // radius of 30, so the whole window lies over drawn pixels and not just over the
             // base.
             drawDot(c, 40, 30, 30, 1, 0, 0, 1);
             windowRegion(c, {20, 20, 50, 40}, f);
         }},
        {"every kind overlapping", testing::drawScene},
    };
    for (const std::int32_t base : {kBaseTransparent, kBaseFootage}) {
        for (const KindCase& kc : cases) {
            SCOPED_TRACE(::testing::Message() << kc.label << ", base " << base);
            expectSameAsCpu(kc.draw, base);
        }
    }
}

TEST(TracerDrawKernel, DrawingOrderIsKeptInsideATile) {
    // Two opaque dots over the same pixels: the later one shows.
    for (const bool redFirst : {true, false}) {
        Canvas rec = recordingCanvas(32, 32);
        rec.recorder->base = kBaseTransparent;
        drawDot(rec, 8, 8, 6, redFirst ? 1.0f : 0.0f, 0, redFirst ? 0.0f : 1.0f, 1);
        drawDot(rec, 8, 8, 6, redFirst ? 0.0f : 1.0f, 0, redFirst ? 1.0f : 0.0f, 1);
        const effects::testing::Texels out = testing::renderRecording(rec, 32, 32, 0, 0);
        // The pixel is well inside radius 6, where coverage is full and no earlier colour shows
        // through, so exact equality holds.
        EXPECT_EQ(out.at(8, 8), (Float4{redFirst ? 0.0f : 1.0f, 0, redFirst ? 1.0f : 0.0f, 1}));
    }
}

TEST(TracerDrawKernel, PrimitiveOutsideTheCanvasChangesNothing) {
    Canvas rec = recordingCanvas(40, 30);
    drawDot(rec, -20, 10, 5, 1, 1, 1, 1);
    // 1e30 is far beyond a 32-bit integer, and casting such a float straight to a tile index would
    // be undefined behaviour in C++.
    drawLine(rec, 1e30f, 1e30f, 2e30f, 1e30f, 4, 1, 1, 1, 1);
    TileLists t;
    buildTileLists(*rec.recorder, 40, 30, t);
    EXPECT_EQ(t.tileStart.back(), 0u);
    // The base stays as recordingCanvas set it, and the check expects untouched footage with zero
    // tolerance.
    const effects::testing::Texels out = testing::renderRecording(rec, 40, 30, 0, 0);
    for (std::int32_t y = 0; y < 30; ++y)
        for (std::int32_t x = 0; x < 40; ++x)
            effects::testing::expectNear(out.at(x, y), testing::footageAt(x, y, 40, 30), 0);
}

TEST(TracerDrawKernel, MaskBaseShowsTheDetectionGridOnly) {
    Canvas rec = recordingCanvas(40, 20);
    Recorder& r = *rec.recorder;
    r.base = kBaseMask;
    // Stretched over 40 x 20 pixels, each cell covers 10 x 10. Canvas pixel (15, 15) falls in cell
    // (1, 1), index 5, which is 1 and so white.
    r.mask = {1, 0, 0, 0, 1, 1, 0, 0};  // 4 x 2
    r.maskWidth = 4;
    r.maskHeight = 2;
    drawDot(rec, 20, 10, 8, 1, 0, 0, 1);  // not drawn over the mask
    const effects::testing::Texels out = testing::renderRecording(rec, 44, 20, 2, 0);
    EXPECT_EQ(out.at(2 + 5, 3), (Float4{1, 1, 1, 1}));
    EXPECT_EQ(out.at(2 + 15, 3), (Float4{0, 0, 0, 1}));
    // About 7.1 pixels from the dot's centre, inside its radius of 8, so a dot drawn over the mask
    // would colour this texel.
    EXPECT_EQ(out.at(2 + 15, 15), (Float4{1, 1, 1, 1}));
    EXPECT_EQ(out.at(2 + 39, 19), (Float4{0, 0, 0, 1}));
    EXPECT_EQ(out.at(0, 5), Float4{});  // outside the canvas
}

TEST(TracerDrawKernel, WarmKernelAllocatesNothing) {
    gpu::Context& ctx = effects::testing::testContext();
    const gpu::ComputeKernel k = drawKernel(ctx);
    ASSERT_TRUE(k.pipeline.valid());
    Canvas rec = recordingCanvas(kCw, kCh);
    const testing::Planes footage = testing::footagePlanes(kCw, kCh, kOx, kOy, kW, kH);
    const FootagePlanes view = footage.view();
    testing::drawScene(rec, &view);
    TileLists t;
    buildTileLists(*rec.recorder, kCw, kCh, t);
    const DrawParams p = drawParams(*rec.recorder, t, kW, kH, kOx, kOy, kCw, kCh);
    const auto& ops = rec.recorder->ops;
    const gpu::Texture work = effects::testing::filledTexture(kW, kH, [](int, int) {
        return Float4{0.5f, 0.5f, 0.5f, 1};
    });
    const gpu::Texture out = gpu::createWorkTexture(ctx, kW, kH, "out");
    // The slot numbers are the kernel's binding layout: source texture, primitives, tile starts,
    // tile entries, aux, output, parameters. The factor 4 is the byte size of the uint32 and float
    // elements.
    const std::vector<effects::testing::KernelStep> steps = {
        {"tracer-draw",
         {gpu::textureEntry(0, work), gpu::bufferEntry(1, storageBuffer(ctx, ops.data(), ops.size() * sizeof(Prim))),
          gpu::bufferEntry(2, storageBuffer(ctx, t.tileStart.data(), t.tileStart.size() * 4)),
          gpu::bufferEntry(3, storageBuffer(ctx, t.tileOps.data(), t.tileOps.size() * 4)),
          gpu::bufferEntry(4, storageBuffer(ctx, t.aux.data(), t.aux.size() * 4)), gpu::textureEntry(5, out),
          gpu::bufferEntry(6, uniformBuffer(ctx, &p, sizeof p))}},
    };
    EXPECT_EQ(effects::testing::warmAllocations(steps, kW, kH), 0);
}

}  // namespace
}  // namespace oxle::effects::tracer
