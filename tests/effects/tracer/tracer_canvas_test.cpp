/*
 * Draws primitives on small canvases and checks the result against coverage worked out by hand. A
 * canvas either holds pixels, which the drawing calls blend into at once, or a recorder, which
 * keeps one record and one bounding box per primitive. Pixel (x, y) has its centre at (x + 0.5, y
 * + 0.5), and the expected coverage follows from the distance between that centre and the shape.
 * Further tests cover degenerate input, the block test that rules out uncovered areas, and memory
 * allocation.
 */
#include "effects/tracer/tracer_canvas.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "support/counting_allocator.h"

namespace oxle::effects::tracer {
namespace {

using gpu::Float4;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Alpha of every pixel of a CPU canvas after drawing white.
std::vector<float> alphas(const Canvas& c) {
    std::vector<float> a;
    // Row by row, so entry y * width + x belongs to pixel (x, y).
    for (std::int32_t y = 0; y < c.height; ++y)
        for (std::int32_t x = 0; x < c.width; ++x) a.push_back(c.at(x, y).w);
    return a;
}

TEST(TracerCanvas, HorizontalLineThroughPixelCentresCoversOneRowFully) {
    Canvas c = cpuCanvas(20, 12);
    // The centres of row 5 lie on the line, so d = 0 and half + 0.5 - d = 1. Rows 4 and 6 are at d
    // = 1, where the same sum is 0.
    drawLine(c, 0, 5.5f, 20, 5.5f, 1, 1, 1, 1, 1);
    for (std::int32_t y = 0; y < c.height; ++y) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            SCOPED_TRACE(::testing::Message() << x << ", " << y);
            EXPECT_EQ(c.at(x, y).w, y == 5 ? 1.0f : 0.0f);
        }
    }
    EXPECT_EQ(c.at(3, 5), (Float4{1, 1, 1, 1}));
}

TEST(TracerCanvas, LineHasButtCapsAndSoftSides) {
    Canvas c = cpuCanvas(20, 12);
    // Half the thickness is 1.25, so coverage is full up to d = 0.75 and falls to nothing at d =
    // 1.75. Row 3, at d = 2.5, is therefore empty.
    drawLine(c, 4, 6, 12, 6, 2.5f, 1, 1, 1, 0.5f);
    EXPECT_FLOAT_EQ(c.at(6, 5).w, 0.5f);    // d = 0.5 <= half - 0.5
    EXPECT_FLOAT_EQ(c.at(6, 4).w, 0.125f);  // d = 1.5: half + 0.5 - d = 0.25, at alpha 0.5
    EXPECT_EQ(c.at(6, 3).w, 0.0f);
    EXPECT_EQ(c.at(3, 5).w, 0.0f);   // centre 3.5 before the start
    EXPECT_EQ(c.at(12, 5).w, 0.0f);  // centre 12.5 past the end
}

TEST(TracerCanvas, OnePixelDotIsFullAtItsCentreAndPartialAtItsRim) {
    Canvas c = cpuCanvas(12, 12);
    // The 1 is a radius: coverage is 1.5 - d, clamped to 0 .. 1. The side neighbours at d = 1 get
    // 0.5, the diagonal one at d = 1.414 gets about 0.086, and d = 2 gets nothing.
    drawDot(c, 5.5f, 5.5f, 1, 1, 1, 1, 1);
    EXPECT_EQ(c.at(5, 5).w, 1.0f);
    EXPECT_FLOAT_EQ(c.at(6, 5).w, 0.5f);
    EXPECT_FLOAT_EQ(c.at(5, 4).w, 0.5f);
    EXPECT_NEAR(c.at(6, 6).w, 1.5f - std::sqrt(2.0f), 1e-6f);
    EXPECT_EQ(c.at(7, 5).w, 0.0f);
}

TEST(TracerCanvas, RingCoversItsBandOnly) {
    Canvas c = cpuCanvas(24, 24);
    drawRing(c, 12, 12, 6, 2, 1, 1, 1, 1);
    EXPECT_EQ(c.at(17, 11).w, 1.0f);  // centre (17.5, 11.5): distance ~5.52, within 6 +- 1
    EXPECT_EQ(c.at(11, 11).w, 0.0f);  // the middle is empty
    // The centre (20.5, 11.5) is about 8.51 from the middle, well past the band's outer edge at 7.
    EXPECT_EQ(c.at(20, 11).w, 0.0f);
}

struct FrameCase {
    const char* label;
    std::array<float, 6> frame;  // x0, y0, x1, y1, thickness, corner length
    // Rectangles as x0, y0, x1, y1. They are compared index by index, so the order in which the
    // pieces are produced counts as well.
    std::vector<std::array<float, 4>> pieces;
};

TEST(TracerCanvas, RectFramePieces) {
    // Thickness is split evenly about the box edge. In "bands" the corners come in reversed order
    // and are sorted first; the outer edge is 1 .. 11 by 3 .. 21. Top and bottom pieces take the
    // full width and the side pieces only fill the gap between them, so no area is covered twice.
    // In "corners" an arm runs from the outer edge at -1 to 3, the corner length measured from the
    // box corner. Length 6 exceeds half of the 10 side but not half of the 20 side, so only the
    // short sides close.
    const std::vector<FrameCase> cases = {
        {"bands", {10, 20, 2, 4, 2, 0}, {{1, 3, 11, 5}, {1, 19, 11, 21}, {1, 5, 3, 19}, {9, 5, 11, 19}}},
        {"thicker than the box: one square of two pieces", {10, 10, 12, 12, 6, 0}, {{7, 7, 15, 11}, {7, 11, 15, 15}}},
        {"corners",
         {0, 0, 20, 10, 2, 3},
         {{-1, -1, 3, 1},
          {17, -1, 21, 1},
          {-1, 9, 3, 11},
          {17, 9, 21, 11},
          {-1, 1, 1, 3},
          {-1, 7, 1, 9},
          {19, 1, 21, 3},
          {19, 7, 21, 9}}},
        {"corners past half a side join into bands",
         {0, 0, 20, 10, 2, 12},
         {{-1, -1, 21, 1}, {-1, 9, 21, 11}, {-1, 1, 1, 9}, {19, 1, 21, 9}}},
        {"corners joined on the short sides only",
         {0, 0, 20, 10, 2, 6},
         {{-1, -1, 6, 1}, {14, -1, 21, 1}, {-1, 9, 6, 11}, {14, 9, 21, 11}, {-1, 1, 1, 9}, {19, 1, 21, 9}}},
        {"no thickness", {0, 0, 20, 10, 0, 0}, {}},
        {"NaN", {0, kNaN, 20, 10, 2, 0}, {}},
    };
    for (const FrameCase& fc : cases) {
        SCOPED_TRACE(fc.label);
        // Four floats per piece, with room for the largest number of pieces a frame can give. Only
        // the first n pieces are compared.
        std::array<float, 4 * kMaxFramePieces> out{};
        const auto& f = fc.frame;
        const int n = rectFramePieces(f[0], f[1], f[2], f[3], f[4], f[5], out);
        ASSERT_EQ(n, static_cast<int>(fc.pieces.size()));
        for (int i = 0; i < n; ++i) {
            for (int k = 0; k < 4; ++k) EXPECT_FLOAT_EQ(out[static_cast<std::size_t>(i) * 4 + k], fc.pieces[i][k]);
        }
    }
}

// Half the thickness is 3 on a box 2 wide, so the inner edges cross and no hole is left. The outer
// square runs from 7 to 15 on both axes.
TEST(TracerCanvas, FrameThickerThanItsBoxFillsItsOuterSquareOnce) {
    Canvas c = cpuCanvas(20, 20);
    drawRectFrame(c, 10, 10, 12, 12, 6, 1, 1, 1, 0);
    for (std::int32_t y = 0; y < 20; ++y)
        for (std::int32_t x = 0; x < 20; ++x) EXPECT_EQ(c.at(x, y).w, x >= 7 && x < 15 && y >= 7 && y < 15 ? 1 : 0);
}

TEST(TracerCanvas, PiecesSumTheirOverlapWithThePixel) {
    // Within pixel (0, 0) the first rectangle covers 0.5 x 1 and the second 0.5 x 0.5. The areas
    // are simply added, which is why frame pieces must not overlap.
    const std::array<float, 8> rects{0.5f, 0, 1, 1, 0, 0.25f, 0.5f, 0.75f};
    EXPECT_FLOAT_EQ(piecesCoverage(rects, 0, 0), 0.5f + 0.25f);
    EXPECT_EQ(piecesCoverage(rects, 1, 0), 0.0f);  // touching is no overlap
    const std::array<float, 8> twice{0, 0, 1, 1, 0, 0, 1, 1};
    EXPECT_EQ(piecesCoverage(twice, 0, 0), 1.0f);  // clamped
}

TEST(TracerCanvas, BlendIsPremultipliedOverAndIgnoresOutsideAndFaint) {
    Canvas c = cpuCanvas(4, 4);
    // Colours go in unpremultiplied. The first blend stores (0.5, 0.25, 0, 0.5); the second halves
    // that and adds (0, 0, 0.5, 0.5), which gives (0.25, 0.125, 0.5, 0.75).
    blendPx(c, 1, 1, 1, 0.5f, 0, 0.5f);
    blendPx(c, 1, 1, 0, 0, 1, 0.5f);
    const Float4 p = c.at(1, 1);
    EXPECT_FLOAT_EQ(p.x, 0.25f);
    EXPECT_FLOAT_EQ(p.y, 0.125f);
    EXPECT_FLOAT_EQ(p.z, 0.5f);
    EXPECT_FLOAT_EQ(p.w, 0.75f);
    // An alpha this small is dropped entirely, so the pixel stays exactly zero.
    blendPx(c, 2, 2, 1, 1, 1, 0.000001f);
    EXPECT_EQ(c.at(2, 2), Float4{});
    for (const auto& [x, y] : std::vector<std::array<std::int32_t, 2>>{{-1, 0}, {4, 0}, {0, -1}, {0, 4}}) {
        blendPx(c, x, y, 1, 1, 1, 1);  // ignored
    }
    // A recording canvas has no pixel storage, so a direct blend has to return without writing.
    Canvas rec = recordingCanvas(4, 4);
    blendPx(rec, 1, 1, 1, 1, 1, 1);
    EXPECT_TRUE(rec.pixels.empty());
}

TEST(TracerCanvas, InvertAndWindowRegions) {
    Canvas c = cpuCanvas(6, 4);
    for (std::int32_t x = 0; x < 6; ++x) blendPx(c, x, 1, 0.2f, 0.4f, 1, 0.5f);
    // Inversion works on premultiplied values as alpha minus colour and keeps alpha: red is stored
    // as 0.2 x 0.5 = 0.1 and becomes 0.5 - 0.1 = 0.4.
    invertRegion(c, {1, 0, 3, 2});
    EXPECT_FLOAT_EQ(c.at(2, 1).x, 0.4f);
    EXPECT_FLOAT_EQ(c.at(2, 1).y, 0.3f);
    EXPECT_FLOAT_EQ(c.at(2, 1).z, 0.0f);
    EXPECT_FLOAT_EQ(c.at(2, 1).w, 0.5f);
    EXPECT_FLOAT_EQ(c.at(4, 1).x, 0.1f);  // outside the bounds
    std::vector<float> r(24), g(24, 0.5f), b(24, 0.25f), a(24, 1);
    // Red encodes the pixel's index, so a copied value tells where it came from: pixel (5, 3) is
    // index 3 * 6 + 5 = 23.
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<float>(i) / 24;
    const FootagePlanes footage{r, g, b, a};
    // The box reaches past the 6 x 4 canvas and has to be clipped to it.
    windowRegion(c, {4, 1, 9, 9}, &footage);
    EXPECT_EQ(c.at(5, 3), (Float4{23.0f / 24, 0.5f, 0.25f, 1}));
    EXPECT_EQ(c.at(3, 3), Float4{});
    windowRegion(c, {0, 0, 5, 3}, nullptr);  // no footage: left alone
    EXPECT_EQ(c.at(0, 0), Float4{});
}

TEST(TracerCanvas, GlyphValuesAreTheAlpha) {
    Canvas c = cpuCanvas(8, 8);
    // Values are in row order, so the fourth one lands at (2, 4). Zero and negative values both
    // leave the pixel untouched.
    const std::vector<float> mask{0.25f, 0, -1, 1, 0.5f, 0.75f};  // 3 x 2
    drawGlyph(c, 2, 3, 3, 2, mask, 1, 0, 0);
    EXPECT_EQ(c.at(2, 3), (Float4{0.25f, 0, 0, 0.25f}));
    EXPECT_EQ(c.at(3, 3), Float4{});
    EXPECT_EQ(c.at(4, 3), Float4{});
    EXPECT_EQ(c.at(2, 4).w, 1.0f);
    EXPECT_EQ(c.at(4, 4).w, 0.75f);
    EXPECT_EQ(c.at(5, 4), Float4{});
}

TEST(TracerCanvas, RecordingKeepsRecordsAndBoxes) {
    Canvas c = recordingCanvas(100, 80);
    drawLine(c, 10, 20, 4.5f, 30, 3, 1, 0, 0, 0.5f);
    drawDot(c, 50.5f, 40, 2, 0, 1, 0, 1);
    drawRing(c, 50, 40, 10, 4, 0, 0, 1, 1);
    drawRectFrame(c, 0, 0, 20, 10, 2, 1, 1, 1, 3);
    const Recorder& r = *c.recorder;
    ASSERT_EQ(r.ops.size(), 4u);
    EXPECT_EQ(r.ops[0].kind, kKindLine);
    EXPECT_EQ(r.ops[0].b, (std::array<float, 4>{3, 0, 0, 0}));
    EXPECT_EQ(r.ops[0].col, (std::array<float, 4>{1, 0, 0, 0.5f}));
    EXPECT_EQ(r.boxes[0], (Box{2, 17, 13, 33}));  // floor(4.5 - 2.5), ceil(10 + 2.5) ...
    // Boxes are padded by one pixel beyond the shape to take in its soft rim: radius 2 + 1 gives
    // 47.5 .. 53.5, rounded outwards to 47 .. 54. The ring reaches 10 + 2 + 1 = 13 from its
    // centre.
    EXPECT_EQ(r.boxes[1], (Box{47, 37, 54, 43}));
    EXPECT_EQ(r.ops[2].kind, kKindRing);
    EXPECT_EQ(r.boxes[2], (Box{37, 27, 63, 53}));
    EXPECT_EQ(r.ops[3].kind, kKindPieces);
    // For pieces, a[0] is the piece count and aux the place where their coordinates start in the
    // shared array: 8 pieces x 4 floats = 32.
    EXPECT_EQ(r.ops[3].a[0], 8);
    EXPECT_EQ(r.ops[3].aux, 0u);
    EXPECT_EQ(r.ops[3].col[3], 1);
    EXPECT_EQ(r.aux.size(), 32u);
    // The frame's outer edge, half the thickness outside the box, without the extra pixel the
    // other shapes get.
    EXPECT_EQ(r.boxes[3], (Box{-1, -1, 21, 11}));
    EXPECT_EQ(r.occlusionBias, 0.05f);
    EXPECT_EQ(r.base, kBaseFootage);
    EXPECT_TRUE(c.pixels.empty());
}

TEST(TracerCanvas, ArrowWingsAreTwoLinesBackFromTheTip) {
    Canvas c = recordingCanvas(100, 100);
    drawArrowWings(c, 50, 50, 1, 0, 2, 1, 1, 1);
    drawArrowWings(c, 50, 50, 0, 0.0000001f, 2, 1, 1, 1);  // no direction
    const Recorder& r = *c.recorder;
    ASSERT_EQ(r.ops.size(), 2u);
    // Wing length grows with thickness: 12 here. Each wing leaves the tip at 0.6 radians from the
    // reversed direction, so the ends are near (40.1, 43.2) and (40.1, 56.8).
    const float length = 3 * 2 + 6;
    EXPECT_FLOAT_EQ(r.ops[0].a[2], 50 - length * std::cos(0.6f));
    EXPECT_FLOAT_EQ(r.ops[0].a[3], 50 - length * std::sin(0.6f));
    EXPECT_FLOAT_EQ(r.ops[1].a[3], 50 + length * std::sin(0.6f));
    EXPECT_EQ(r.ops[1].col[3], 1);
}

TEST(TracerCanvas, DegenerateAndNonFiniteInputDrawNothing) {
    Canvas c = recordingCanvas(64, 64);
    // The two ends differ by a few float steps, which is still too short to give the line a
    // direction.
    drawLine(c, 3, 3, 3.0000005f, 3, 2, 1, 1, 1, 1);
    drawLine(c, kNaN, 3, 9, 3, 2, 1, 1, 1, 1);
    drawLine(c, 3, 3, std::numeric_limits<float>::infinity(), 3, 2, 1, 1, 1, 1);
    drawDot(c, 10, 10, 0, 1, 1, 1, 1);
    drawDot(c, 10, 10, kNaN, 1, 1, 1, 1);
    drawRing(c, 10, 10, 5, 0, 1, 1, 1, 1);
    drawRectFrame(c, 0, 0, 10, 10, -1, 1, 1, 1, 0);
    fillPieces(c, nullptr, 0, 1, 1, 1, 1);
    EXPECT_TRUE(c.recorder->ops.empty());
    EXPECT_TRUE(pixelBox(kNaN, 0, 1, 1).empty());
    // Huge coordinates clamp while floating point, far outside any canvas.
    const Box far = pixelBox(1e30, -1e30, 3e38, 1e12);
    EXPECT_GT(far.x0, 1 << 29);
    EXPECT_LT(far.y0, -(1 << 29));
    EXPECT_GT(far.y1, 1 << 29);
    Canvas cpu = cpuCanvas(16, 16);
    drawDot(cpu, 1e30f, 1e30f, 3, 1, 1, 1, 1);
    drawLine(cpu, -1e30f, -1e30f, -2e30f, -1e30f, 3, 1, 1, 1, 1);
    EXPECT_EQ(alphas(cpu), std::vector<float>(256, 0.0f));
}

// Blocks the cover test rules out hold no pixel of non-zero coverage, for
// lines, dots and rings of many sizes over blocks of several sizes.
TEST(TracerCanvas, CoverTestNeverSkipsACoveredPixel) {
    std::uint32_t seed = 12345;
    const auto next = [&](float lo, float hi) {
        // Unsigned overflow wraps, and the fixed seed repeats the same shapes on each run. The
        // upper 24 bits fit a float exactly, so the fraction lies in 0 .. 1, with 1 excluded.
        seed = seed * 1664525u + 1013904223u;
        return lo + (hi - lo) * static_cast<float>(seed >> 8) / static_cast<float>(1u << 24);
    };
    int skipped = 0;
    for (int i = 0; i < 300; ++i) {
        Prim p;
        p.kind = i % 3 == 0 ? kKindLine : i % 3 == 1 ? kKindDot : kKindRing;
        p.a = {next(-10, 74), next(-10, 74), next(0, 40), next(0, 12)};
        // A line uses all four values as end points, so the last two are drawn again over the full
        // range, which extends 10 pixels beyond the 64 x 64 area on either side.
        if (p.kind == kKindLine) p.a = {p.a[0], p.a[1], next(-10, 74), next(-10, 74)};
        p.b[0] = next(0, 10);
        // Side 5 does not divide 64, so its last block starts at 60 and covers 60 .. 64.
        for (const std::int32_t side : {1, 5, 16}) {
            for (std::int32_t by = 0; by < 64; by += side) {
                for (std::int32_t bx = 0; bx < 64; bx += side) {
                    // The block is given by its first and last pixel, both included. Only a "no"
                    // is checked: a needless "yes" merely costs time, while a wrong "no" would
                    // lose pixels.
                    if (mayCover(p, bx, by, bx + side - 1, by + side - 1)) continue;
                    ++skipped;
                    for (std::int32_t y = by; y < by + side; ++y) {
                        for (std::int32_t x = bx; x < bx + side; ++x) {
                            const float c = p.kind == kKindLine  ? lineCoverage(p, x, y)
                                            : p.kind == kKindDot ? dotCoverage(p, x, y)
                                                                 : ringCoverage(p, x, y);
                            ASSERT_EQ(c, 0.0f) << "kind " << p.kind << " at " << x << ", " << y << " in block " << bx
                                               << ", " << by << " of " << side;
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(skipped, 10000);  // the test does rule blocks out
}

TEST(TracerCanvas, CpuDrawingAllocatesNothingPerPixel) {
    Canvas c = cpuCanvas(200, 200);
    const std::vector<float> mask(50 * 40, 0.5f);
    // Created after the canvas and the mask, so their buffers are not counted. The expected count
    // is 0 for the drawing calls together.
    const oxle::testing::ThreadAllocations allocations;
    drawLine(c, 0, 0, 200, 200, 40, 1, 0, 0, 1);
    drawDot(c, 100, 100, 80, 0, 1, 0, 0.5f);
    drawRing(c, 100, 100, 60, 20, 0, 0, 1, 1);
    drawRectFrame(c, 10, 10, 190, 190, 12, 1, 1, 1, 40);
    drawArrowWings(c, 100, 100, 3, 4, 5, 1, 1, 1);
    drawGlyph(c, 20, 20, 50, 40, mask, 1, 1, 1);
    invertRegion(c, {0, 0, 199, 199});
    EXPECT_EQ(allocations.count(), 0);
}

}  // namespace
}  // namespace oxle::effects::tracer
