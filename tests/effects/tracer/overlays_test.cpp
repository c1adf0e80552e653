/*
 * Checks the overlay drawing from blobs to pixels: which blobs get connected, the path and dash
 * pattern of each line, label text and placement, fix points, and the mask view. Blobs are mostly
 * built by hand, so the expected numbers follow from simple geometry; only the last test gets them
 * from renderCore. drawOverlay is run on CPU canvases, whose pixels are read back, and on
 * recording canvases, whose primitives are counted or rendered through the draw kernel. Text hooks
 * are replaced by solid boxes, which keeps labels independent of installed fonts.
 */
#include "effects/tracer/overlays.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "blob_fixture.h"
#include "effects_fixture.h"
#include "tracer_scene.h"

namespace oxle::effects::tracer {
namespace {

using gpu::Float4;

// Keeps centre, edges, size and area consistent with one another: half = 5 gives a 10 x 10 box of
// area 100. The fields are separate values, so changing one edge afterwards does not update width,
// height or area.
Blob overlaysBlobAt(float cx, float cy, float half, std::int32_t id = 1) {
    Blob b;
    b.cx = cx;
    b.cy = cy;
    b.minX = cx - half;
    b.maxX = cx + half;
    b.minY = cy - half;
    b.maxY = cy + half;
    b.width = b.height = 2 * half;
    b.area = b.width * b.height;
    b.value = 0.75f;
    b.id = id;
    return b;
}

// Fixed-width box glyphs: every character is 0.6 P wide, a line is a solid
// block of coverage 0.8 with a clear column between characters.
TextRaster boxGlyphs() {
    TextRaster t;
    // Measuring keeps the fraction while rasterising truncates each cell. At 10 pixels both give
    // 12 for two characters, but at 9 pixels the measure is 10.8 and the mask is 10 wide.
    t.measure = [](const TextFont&, float px, std::string_view line) {
        return 0.6f * px * static_cast<float>(line.size());
    };
    t.rasterise = [](const TextFont&, float px, std::string_view line, TextMask& m) {
        // Held to at least one pixel, so tiny text still has a width and the column loop below,
        // which steps by cell, always advances.
        const auto cell = std::max(1, static_cast<int>(0.6f * px));
        m.width = cell * static_cast<int>(line.size());
        m.height = std::max(1, static_cast<int>(px));
        m.advance = static_cast<float>(m.width);
        m.coverage.assign(static_cast<std::size_t>(m.width) * m.height, 0.8f);
        for (int y = 0; y < m.height; ++y) {
            for (int x = cell - 1; x < m.width; x += cell) m.coverage[static_cast<std::size_t>(y) * m.width + x] = 0;
        }
        // An empty line has width 0 and reports that there is nothing to draw.
        return m.width > 0;
    };
    return t;
}

// Everything off: each test turns on what it looks at.
TRParams nothingOn() {
    // Only these five switches change. The remaining fields keep their defaults, and some tests
    // rely on them, for instance for the label's justification and for which fix points a blob
    // connects to.
    TRParams p;
    p.text = p.lines = p.rectangles = p.cross = p.fixPoints = false;
    return p;
}

bool allClear(const Canvas& c) {
    // Compared with exact zero, so even a faint antialiased trace counts as drawing.
    for (const float v : c.pixels) {
        if (v != 0) return false;
    }
    return true;
}

// A CPU canvas holding the scene's footage, as the base leaves it.
Canvas footageCanvas(std::int32_t w, std::int32_t h) {
    Canvas c = cpuCanvas(w, h);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            const Float4 f = testing::footageAt(x, y, w, h);
            float* px = c.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
            px[0] = f.x, px[1] = f.y, px[2] = f.z, px[3] = f.w;
        }
    }
    return c;
}

TEST(TracerConnections, PairsPerMode) {
    // Neighbours are 40 pixels apart and the outer pair 80. Raising the threshold from 0.45 to 0.9
    // is what lets the outer pair in.
    const std::vector<Blob> row = {overlaysBlobAt(10, 50, 3), overlaysBlobAt(50, 50, 3), overlaysBlobAt(90, 50, 3)};
    const std::vector<Blob> one = {overlaysBlobAt(40, 40, 3)};
    using Pairs = std::vector<std::pair<std::int32_t, std::int32_t>>;
    struct Case {
        const char* label;
        std::int32_t mode, k;
        double threshold;
        const std::vector<Blob>* blobs;
        Pairs want;
    };
    // The lists are compared exactly, so both the order of the pairs and the order inside a pair
    // count: the star names its centre first, as in {1, 0}. The k results fit a limit on lines per
    // blob: with k 1, blob 1 is already taken by blob 0, so blob 2 stays alone; with k 2, the
    // 80-pixel pair comes after the two 40-pixel ones.
    const std::vector<Case> cases = {
        {"one blob", kNearestNeighbor, 2, 10, &one, {}},
        {"delaunay skips the outer pair", kDelaunay, 2, 0.5, &row, {{0, 1}, {1, 2}}},
        {"nearest within the threshold", kNearestNeighbor, 2, 0.45, &row, {{0, 1}, {1, 2}}},
        {"nearest, all within reach", kNearestNeighbor, 2, 0.9, &row, {{0, 1}, {0, 2}, {1, 2}}},
        {"k nearest with k 0", kKNearest, 0, 0.5, &row, {}},
        {"k nearest with k 1", kKNearest, 1, 0.5, &row, {{0, 1}}},
        {"k nearest with k 2", kKNearest, 2, 0.5, &row, {{0, 1}, {1, 2}, {0, 2}}},
        {"center star from the middle", kCenterStar, 2, 0.5, &row, {{1, 0}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TRParams p;
        p.connection = c.mode;
        p.kCount = c.k;
        p.connectThreshold = c.threshold;
        EXPECT_EQ(connectionPairs(*c.blobs, p, 100, 100), c.want);
    }
    // The spline walk goes nearest first.
    const std::vector<Pt> walk = nearestWalk({0, 0}, {{50, 0}, {10, 0}, {30, 0}});
    // The start point is part of the walk, so three targets give four points. The targets are
    // passed out of order to show that distance decides, not position in the list.
    ASSERT_EQ(walk.size(), 4u);
    EXPECT_EQ(walk[1].x, 10);
    EXPECT_EQ(walk[2].x, 30);
    EXPECT_EQ(walk[3].x, 50);
}

TEST(TracerConnections, OneBlobAndCoincidentPairsDrawNoLines) {
    for (const std::int32_t shape : {kStraight, kCurved, kSpline, kCircuit}) {
        for (const std::int32_t style : {kSolid, kDashed, kDotted, kDashDot}) {
            SCOPED_TRACE(::testing::Message() << "shape " << shape << ", style " << style);
            TRParams p = nothingOn();
            // Arrowheads and spline guides are on as well, so a decoration drawn for a missing or
            // zero-length line would also fail the test.
            p.lines = p.arrow = p.splineGuides = true;
            p.lineShape = shape;
            p.lineStyle = style;
            p.lineThickness = 3;
            Canvas c = cpuCanvas(60, 60);
            const std::vector<Blob> one = {overlaysBlobAt(30, 30, 4)};
            drawOverlay(c, one, p, nullptr, 60, 60, {});
            // Floats near 20 are about 0.000002 apart, so these two points really differ. Testing
            // for equal points would not be enough here; the length itself has to be treated as
            // zero.
            drawConnection(c, {20, 20}, {20.00001f, 20}, p);
            EXPECT_TRUE(allClear(c));
        }
    }
}

TEST(TracerConnections, CircuitFollowsItsRoute) {
    TRParams p = nothingOn();
    p.lineShape = kCircuit;
    p.lineThickness = 2;
    // The route turns halfway across, at x = (10 + 50) / 2 = 30: level to the middle, down to the
    // target's height, then level again.
    const std::vector<Pt> route = connectionPath({10, 10}, {50, 40}, p);
    ASSERT_EQ(route.size(), 4u);
    EXPECT_EQ(route[1].x, 30);
    EXPECT_EQ(route[1].y, 10);
    EXPECT_EQ(route[2].x, 30);
    EXPECT_EQ(route[2].y, 40);

    // Dashed: on the route and broken by gaps, never on the straight line.
    p.lineStyle = kDashed;
    p.dashLength = 6;
    p.gapLength = 4;
    Canvas c = cpuCanvas(64, 64);
    drawConnection(c, {10, 10}, {50, 40}, p);
    int lit = 0, dark = 0;
    // Reads 26 rows of the vertical leg, staying clear of both bends. The conditional picks which
    // counter to increment; the limits below leave room for soft dash ends.
    for (std::int32_t y = 12; y < 38; ++y) (c.at(30, y).w > 0.5f ? lit : dark)++;
    EXPECT_GT(lit, 8);
    EXPECT_GT(dark, 4);
    // A straight line between the ends would pass x = 20 at y = 17.5, in this pixel, while the
    // route is still up at y = 10.
    EXPECT_EQ(c.at(20, 17).w, 0);

    // Solid: filled pieces, three for a bent route and one for a flat one.
    p.lineStyle = kSolid;
    Canvas rec = recordingCanvas(64, 64);
    drawConnection(rec, {10, 10}, {50, 40}, p);
    // A height difference of half a pixel counts as level, so this route needs no vertical leg.
    drawConnection(rec, {10, 50}, {50, 50.5f}, p);
    ASSERT_EQ(rec.recorder->ops.size(), 2u);
    EXPECT_EQ(rec.recorder->ops[0].kind, kKindPieces);
    // a[0] holds the number of filled pieces. A bent route is one primitive with three pieces, not
    // three primitives.
    EXPECT_EQ(rec.recorder->ops[0].a[0], 3);
    EXPECT_EQ(rec.recorder->ops[1].a[0], 1);
}

TEST(TracerConnections, DashesStopAfterTheStepLimit) {
    // A tiny dash with no gap would loop for ever along a long segment.
    TRParams p = nothingOn();
    p.lineStyle = kDashed;
    p.dashLength = 0.001;
    p.gapLength = 0;
    Canvas rec = recordingCanvas(64, 64);
    drawConnection(rec, {0, 0}, {60, 60}, p);
    // Reaching the step limit is not an error: the call returns and, with dashes this short, has
    // recorded nothing.
    EXPECT_TRUE(rec.recorder->ops.empty());
    // Dash length 0 draws as solid.
    p.dashLength = 0;
    // The recorder is still empty from the call above, so the single primitive comes from this
    // one.
    drawConnection(rec, {0, 0}, {60, 60}, p);
    EXPECT_EQ(rec.recorder->ops.size(), 1u);
}

TEST(TracerOverlay, MaskShapeAndFixPoints) {
    TRParams p = nothingOn();
    p.rectangles = true;
    p.rectShape = kMask;
    const testing::Planes planes = testing::footagePlanes(40, 30, 0, 0, 40, 30);
    const FootagePlanes view = planes.view();
    Canvas none = footageCanvas(40, 30);
    drawOverlay(none, {}, p, &view, 40, 30, {});
    // Without blobs the mask shape leaves the footage untouched; it does not clear the whole
    // canvas.
    EXPECT_EQ(none.pixels, footageCanvas(40, 30).pixels);
    Canvas some = footageCanvas(40, 30);
    const std::vector<Blob> blobs = {overlaysBlobAt(10, 10, 3)};
    drawOverlay(some, blobs, p, &view, 40, 30, {});
    effects::testing::expectNear(some.at(10, 10), testing::footageAt(10, 10, 40, 30));
    // The blob's box runs from 7 to 13, so this pixel is outside it and becomes fully transparent,
    // while the centre keeps its footage.
    EXPECT_EQ(some.at(20, 20), Float4{});

    // Fix count 12 uses eight points; 0 draws neither lines nor markers.
    struct Case {
        std::int32_t count, used;
    };
    // The count is held to 0..8, which keeps loops over the points inside the eight slots filled
    // below, even for a negative or oversized setting.
    for (const Case c : {Case{12, 8}, Case{-3, 0}, Case{0, 0}, Case{3, 3}}) {
        TRParams f = nothingOn();
        f.fixCount = c.count;
        EXPECT_EQ(fixPointCount(f), c.used) << c.count;
    }
    TRParams f = nothingOn();
    f.fixPoints = f.lines = true;
    f.fixShape = 1;
    // Puts the points at x = 2, 6, ... 30 on row 20, all on the canvas and away from the blob at
    // (10, 10), so no connection collapses to zero length.
    for (std::size_t i = 0; i < 8; ++i) f.fixPoint[i] = {static_cast<float>(4 * i + 2), 20};
    for (const Case c : {Case{12, 8}, Case{0, 0}}) {
        f.fixCount = c.count;
        Canvas rec = recordingCanvas(40, 30);
        // A single blob has no partner, so the recorded lines all lead to fix points. Count 12 is
        // held to 8 and gives 16 primitives.
        drawOverlay(rec, blobs, f, nullptr, 40, 30, {});
        // One line per point ("All Points"), then one dot marker per point.
        EXPECT_EQ(rec.recorder->ops.size(), static_cast<std::size_t>(2 * c.used)) << c.count;
    }
}

TEST(TracerLabels, MetadataForms) {
    Blob b = overlaysBlobAt(50, 25, 10, 1);
    b.value = 0.5f;
    struct Case {
        std::int32_t metadata;
        const char* custom;
        std::int32_t decimals;
        std::vector<std::string> want;
    };
    // Positions and sizes are divided by the one extent passed in, 100, and area by its square: 20
    // x 20 / 10000 = 0.04. Exact ties are expected to round to the even digit, so 0.25 with one
    // decimal prints 0.2 and 0.5 with none prints 0. An empty custom label gives no lines at all,
    // not one empty line.
    const std::vector<Case> cases = {
        {kCustom, "TRK ##ID##", 2, {"TRK 001"}},
        {kCustom, "##X##/##Y##/##V## ##ID##", 1, {"0.5/0.2/0.5 001"}},
        {kCustom, "plain", 2, {"plain"}},
        {kCustom, "", 2, {}},
        {kTrackId, "", 2, {"ID: 001"}},
        {kCoords, "", 2, {"(0.50, 0.25)"}},
        {kWidthHeight, "", 3, {"W: 0.200, H: 0.200"}},
        {kArea, "", 2, {"A: 0.04"}},
        {kAspect, "", 1, {"Ratio: 1.0:1"}},
        {kValue, "", 0, {"V: 0"}},
        {kDataBlock, "", 1, {"TRK 001", "POS 0.5, 0.2", "SIZE 0.2 x 0.2", "VAL 0.5"}},
        // A damaged decimals count is held to twenty digits.
        {kValue, "", 1000000000, {"V: 0.50000000000000000000"}},
        {kValue, "", -5, {"V: 0"}},
    };
    for (const Case& c : cases) {
        // want[0] must not be read when the list is empty, hence the separate name.
        SCOPED_TRACE(c.want.empty() ? "empty" : c.want[0]);
        TRParams p;
        p.metadata = c.metadata;
        p.customLabel = c.custom;
        p.decimals = c.decimals;
        EXPECT_EQ(labelLines(b, p, 100), c.want);
    }
    // Aspect ratio of a flat box is 0.
    Blob flat = b;
    // Only the edge moves; height still says 20. The expected 0.00 therefore shows that the ratio
    // comes from the box edges and that a zero height is not divided by.
    flat.maxY = flat.minY;
    TRParams p;
    p.metadata = kAspect;
    EXPECT_EQ(labelLines(flat, p, 100), std::vector<std::string>{"Ratio: 0.00:1"});
}

TEST(TracerLabels, BoxesGlyphsAndEdges) {
    TRParams p = nothingOn();
    p.text = p.box = true;
    p.textSize = 0.1;  // 10 pixels on a 100-wide canvas
    p.metadata = kCustom;
    p.customLabel = "AB";
    const std::vector<Blob> blobs = {overlaysBlobAt(50, 40, 5)};
    // Without hooks a label is only its box.
    Canvas bare = recordingCanvas(100, 60);
    drawOverlay(bare, blobs, p, nullptr, 100, 60, {});
    ASSERT_EQ(bare.recorder->ops.size(), 1u);
    EXPECT_EQ(bare.recorder->ops[0].kind, kKindPieces);
    // With hooks: the box, then the glyphs.
    Canvas rec = recordingCanvas(100, 60);
    drawOverlay(rec, blobs, p, nullptr, 100, 60, boxGlyphs());
    // The order matters as well as the count: a box recorded after its glyphs would cover them.
    ASSERT_EQ(rec.recorder->ops.size(), 2u);
    EXPECT_EQ(rec.recorder->ops[1].kind, kKindGlyph);
    // Left justified from the midpoint moved 2 right, "Up": 10 + 2 above it.
    EXPECT_EQ(rec.recorder->ops[1].a[0], 52);
    EXPECT_EQ(rec.recorder->ops[1].a[1], 28);
    // The box is recorded first, so its left, top, right and bottom stand at the start of aux. Two
    // 6-pixel characters make the text 12 wide, which puts the box from 50 to 66.
    const std::vector<float>& aux = rec.recorder->aux;
    EXPECT_FLOAT_EQ(aux[0], 52 - 2);       // box left: x - margin
    EXPECT_FLOAT_EQ(aux[2], 52 + 12 + 2);  // x + text width + margin
    // An empty custom label draws neither text nor box.
    p.customLabel = "";
    Canvas empty = recordingCanvas(100, 60);
    drawOverlay(empty, blobs, p, nullptr, 100, 60, boxGlyphs());
    EXPECT_TRUE(empty.recorder->ops.empty());
    // "Up" above the top edge is cut off by the canvas, CPU and kernel alike.
    p.customLabel = "AB";
    p.box = false;
    // The text's top row would be 4 - 10 - 2 = -8, so of its ten rows only 0 and 1 reach the
    // canvas. Row 0 therefore shows glyph coverage and row 3 must stay clear.
    const std::vector<Blob> high = {overlaysBlobAt(50, 4, 2)};
    Canvas cpu = cpuCanvas(100, 60);
    drawOverlay(cpu, high, p, nullptr, 100, 60, boxGlyphs());
    EXPECT_GT(cpu.at(53, 0).w, 0.5f);
    EXPECT_EQ(cpu.at(53, 3).w, 0);
}

// Every overlay on, over the footage: the CPU canvas and the draw kernel
// give the same pixels.
TEST(TracerOverlay, CpuAndKernelAgreeWithEverythingOn) {
    constexpr std::int32_t kW = 120, kH = 90;
    const std::vector<Blob> blobs = {overlaysBlobAt(30, 30, 12, 1), overlaysBlobAt(85, 25, 8, 2),
                                     overlaysBlobAt(60, 70, 6, 3), overlaysBlobAt(100, 75, 5, 4)};
    const testing::Planes planes = testing::footagePlanes(kW, kH, 0, 0, kW, kH);
    const FootagePlanes view = planes.view();
    struct Case {
        std::int32_t rect, shape, style;
    };
    // Eight combinations instead of the full product: each rectangle shape appears once, and each
    // line shape appears twice with two different styles.
    const std::vector<Case> cases = {{kRectangle, kStraight, kSolid},     {kCorner, kCurved, kDashed},
                                     {kRectangleCross, kSpline, kDotted}, {kCircle, kCircuit, kDashDot},
                                     {kCoordSystem, kCircuit, kSolid},    {kInvert, kSpline, kDashDot},
                                     {kMask, kCurved, kDotted},           {kDepthMap, kStraight, kDashed}};
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rect " << c.rect << ", shape " << c.shape << ", style " << c.style);
        TRParams p;
        p.rectShape = c.rect;
        p.lineShape = c.shape;
        p.lineStyle = c.style;
        p.arrow = p.splineGuides = p.box = p.fixPoints = p.fixBlobLines = true;
        p.fixCount = 3;
        p.fixPoint[0] = {5, 5};
        p.fixPoint[1] = {115, 85};
        p.fixPoint[2] = {60, 5};
        p.lineThickness = 1.5;
        p.rectThickness = 2;
        p.textSize = 0.08;
        p.metadata = kDataBlock;
        // Derives the remaining shapes from the rectangle shape so that they vary between cases
        // too. The 1 + keeps fixShape in 1..3, so it is never 0.
        p.crossShape = c.rect % 4;
        p.fixShape = 1 + c.rect % 3;
        p.lineColor = {0.2f, 0.9f, 0.4f};
        // The CPU canvas has to start with the footage in it, whereas for the recording the kernel
        // lays it underneath.
        Canvas cpu = footageCanvas(kW, kH);
        Canvas rec = recordingCanvas(kW, kH);
        drawOverlay(cpu, blobs, p, &view, kW, kH, boxGlyphs());
        drawOverlay(rec, blobs, p, &view, kW, kH, boxGlyphs());
        const effects::testing::Texels out = testing::renderRecording(rec, kW, kH, 0, 0);
        int differing = 0;
        for (std::int32_t y = 0; y < kH; ++y) {
            for (std::int32_t x = 0; x < kW; ++x) {
                const Float4 a = cpu.at(x, y), b = out.at(x, y);
                const bool same = std::abs(a.x - b.x) <= 1e-4f && std::abs(a.y - b.y) <= 1e-4f &&
                                  std::abs(a.z - b.z) <= 1e-4f && std::abs(a.w - b.w) <= 1e-4f;
                if (!same && ++differing <= 3) ADD_FAILURE() << "pixel " << x << ", " << y;
            }
        }
        EXPECT_EQ(differing, 0);
    }
}

TEST(TracerOverlay, ViewMaskIsOnlyBlackAndWhite) {
    constexpr std::int32_t kW = 96, kH = 64;
    testing::Planes planes;
    for (std::int32_t y = 0; y < kH; ++y) {
        for (std::int32_t x = 0; x < kW; ++x) {
            const Float4 f = testing::threeBlobsAt(x, y, kW, kH);
            planes.r.push_back(f.x);
            planes.g.push_back(f.y);
            planes.b.push_back(f.z);
            planes.a.push_back(f.w);
        }
    }
    const FootagePlanes view = planes.view();
    TRParams p;
    // Overlays are switched on deliberately: if any of them were drawn over the mask, colours or
    // partial coverage would break the black-and-white check.
    p.viewMask = p.arrow = p.box = p.fixPoints = p.fixBlobLines = p.splineGuides = true;
    p.rectShape = kInvert;
    // Half resolution gives a 48 x 32 grid for the 96 x 64 canvas, so each grid cell covers 2 x 2
    // pixels.
    p.resolution = 0.5;
    p.blur = 0;
    InstanceState state;
    Canvas c = cpuCanvas(kW, kH);
    const std::vector<Blob> blobs = renderCore(&view, kW, kH, c, p, 0, state, nullptr);
    // Detection still returns its blobs when only the mask is shown.
    ASSERT_FALSE(blobs.empty());
    int white = 0;
    for (std::int32_t y = 0; y < kH; ++y) {
        for (std::int32_t x = 0; x < kW; ++x) {
            const Float4 v = c.at(x, y);
            const bool bw = v.w == 1 && v.x == v.y && v.y == v.z && (v.x == 0 || v.x == 1);
            ASSERT_TRUE(bw) << x << ", " << y;
            white += v.x == 1 ? 1 : 0;
        }
    }
    // An entirely black picture would pass the loop above, so at least one white pixel is
    // required.
    EXPECT_GT(white, 0);
    // Off, the same frame draws over the footage.
    p.viewMask = false;
    Canvas drawn = cpuCanvas(kW, kH);
    // A fresh state makes this a first frame again, with no tracks left from the mask render, so
    // viewMask is the only setting that differs.
    InstanceState fresh;
    (void)renderCore(&view, kW, kH, drawn, p, 0, fresh, nullptr);
    EXPECT_NE(drawn.pixels, c.pixels);
}

}  // namespace
}  // namespace oxle::effects::tracer
