/*
 * Tests how shape layers turn into outlines, strokes and pixels, and how nested compositions are
 * drawn into textures of their own. Some tests call the geometry and paint functions directly and
 * compare lengths, contour counts or paint fields; others draw a small frame through a Renderer
 * and read single pixels back. The layer builders stack: a gradient line is a stroked line, which
 * is a shape layer, which is a solid with its kind changed. Pixels come back in linear light with
 * colour multiplied by alpha, so expected colours chosen as sRGB codes have to be converted before
 * comparing.
 */
#include "render/shape_source.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "canvas/path_measure.h"
#include "render/compositing.h"
#include "render/render_fixture.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

// Starts from a solid for its size and place, then switches the kind. The solid's own colour is
// left empty because the visible colour goes into the shape's fill.
core::SceneLayer shapeLayer(core::SceneKind kind, double w, double h, core::Color fill) {
    core::SceneLayer layer = solid(0, 0, w, h, {});
    layer.kind = kind;
    layer.shape.edit().fillColor = fill;
    return layer;
}

// A stroked open path through the points, with no fill.
core::SceneLayer line(std::vector<canvas::Point> points, double width, core::Color color) {
    core::SceneLayer layer = shapeLayer(core::SceneKind::path, 100, 20, {});
    // Only the position of the vertex is given, so neighbouring points are joined by straight
    // segments.
    for (const canvas::Point p : points) layer.shape.edit().path.v.push_back({p.x, p.y});
    layer.shape.edit().fill = false;
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = width;
    layer.shape.edit().strokeColor = color;
    return layer;
}

// Frame and view have the same size, so tests can treat pixel coordinates as composition
// coordinates.
canvas::Image renderOne(Renderer& r, const core::SceneLayer& layer, int w, int h) {
    return r.render(frameOf(w, h, {layer}), viewOf(w, h));
}

float alphaAt(const canvas::Image& image, int x, int y) { return image.base.at(x, y).w; }

// An opaque pixel's red, green and blue sRGB-encoded, as colours are chosen.
Float4 encodedAt(const canvas::Image& image, int x, int y) {
    // The channels are encoded as stored, without dividing by alpha first. At alpha below 1 the
    // codes would come out too dark, so use this on fully covered pixels.
    const Float4 p = image.base.at(x, y);
    return {canvas::srgbEncode(p.x), canvas::srgbEncode(p.y), canvas::srgbEncode(p.z), p.w};
}

// Lengths follow from the 100 x 40 box or from the vertices: the plain rectangle is 2 * (100 + 40)
// = 280, and closing the 30-40 corner adds its hypotenuse of 50 to 70, which makes 120.
TEST(ShapeSource, OutlinesOfRectanglesEllipsesAndPaths) {
    struct Case {
        const char* name;
        core::SceneKind kind;
        double roundness;
        std::vector<core::PathVertex> vertices;
        bool closed;
        double wantLength;
        int wantContours;
    };
    const double pi = std::numbers::pi;
    const Case cases[] = {
        {"plain rectangle", core::SceneKind::rectangle, 0, {}, false, 280, 1},
        // Radius min(50, 40 / 2) = 20: two straight stretches of 60 and four quarter circles.
        {"roundness above half the height", core::SceneKind::rectangle, 50, {}, false, 120 + 2 * pi * 20, 1},
        {"no vertices", core::SceneKind::path, 0, {}, true, 0, 0},
        {"one vertex", core::SceneKind::path, 0, {{10, 10}}, true, 0, 1},
        {"open three vertices", core::SceneKind::path, 0, {{0, 0}, {30, 0}, {30, 40}}, false, 70, 1},
        {"closed three vertices", core::SceneKind::path, 0, {{0, 0}, {30, 0}, {30, 40}}, true, 120, 1},
        // Tangents a third of the way along make a straight cubic of the same length.
        {"tangents", core::SceneKind::path, 0, {{0, 0, 0, 0, 10, 0}, {30, 0, -10, 0, 0, 0}}, false, 30, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        core::SceneLayer layer = shapeLayer(c.kind, 100, 40, {1, 1, 1, 1});
        layer.shape.edit().roundness = c.roundness;
        layer.shape.edit().path.v = c.vertices;
        layer.shape.edit().path.closed = c.closed;
        const canvas::Path path = shapePath(layer);
        EXPECT_NEAR(canvas::totalLength(path), c.wantLength, 0.05);
        // Length alone can't tell a path without vertices from a path with one: both measure 0,
        // but the second still has a contour.
        EXPECT_EQ(path.contourCount(), c.wantContours);
    }
    core::SceneLayer ellipse = shapeLayer(core::SceneKind::ellipse, 100, 40, {1, 1, 1, 1});
    // A non-zero origin shows that the outline is already placed in the layer's coordinates: 5 +
    // 100 = 105 and 6 + 40 = 46.
    ellipse.origin = {5, 6};
    const canvas::Rect b = shapePath(ellipse).bounds();
    EXPECT_NEAR(b.left, 5, 1e-9);
    EXPECT_NEAR(b.top, 6, 1e-9);
    EXPECT_NEAR(b.right, 105, 1e-9);
    EXPECT_NEAR(b.bottom, 46, 1e-9);
}

// A round cap 8 wide on a zero-length contour would normally leave a dot of radius 4 at (10, 10).
// Fill is switched on too, so the pixel stays empty only if both are skipped.
TEST(ShapeSource, AOneVertexPathDrawsNothingEvenWithRoundCaps) {
    Renderer r(context());
    core::SceneLayer layer = line({{10, 10}}, 8, {1, 1, 1, 1});
    layer.shape.edit().fill = true;
    layer.shape.edit().lineCap = 1;
    const canvas::Image image = renderOne(r, layer, 20, 20);
    EXPECT_EQ(alphaAt(image, 10, 10), 0);
}

// Start, end and offset are fractions of the whole length. With 0.2 to 0.6 moved by 0.6 the range
// is 0.8 to 1.2, which wraps. On the square that is 80 + 80 of 400 units, joined across the
// starting corner into one contour; the open line of 100 has no such join and keeps two pieces of
// 20.
TEST(ShapeSource, TrimsPieceTogetherClosedContoursAndSplitOpenOnes) {
    core::SceneLayer square = shapeLayer(core::SceneKind::rectangle, 100, 100, {1, 1, 1, 1});
    core::SceneLayer open = line({{0, 0}, {100, 0}}, 2, {1, 1, 1, 1});
    struct Case {
        const char* name;
        const core::SceneLayer* layer;
        double start, end, offset;
        double wantLength;
        int wantContours;
    };
    const Case cases[] = {
        // 80 % to the end and the start to 20 %.
        {"closed, wrapping", &square, 0.2, 0.6, 0.6, 160, 1},
        {"open, wrapping", &open, 0.2, 0.6, 0.6, 40, 2},
        {"start equal to end", &square, 0.3, 0.3, 0, 0, 0},
        {"whole with an offset", &square, 0, 1, 0.25, 400, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const canvas::Path trimmed = trimPath(shapePath(*c.layer), c.start, c.end, c.offset);
        EXPECT_NEAR(canvas::totalLength(trimmed), c.wantLength, 0.05);
        EXPECT_EQ(trimmed.contourCount(), c.wantContours);
    }
}

TEST(ShapeSource, AnEmptyTrimDrawsNeitherFillNorStroke) {
    Renderer r(context());
    core::SceneLayer layer = shapeLayer(core::SceneKind::rectangle, 20, 20, {1, 0, 0, 1});
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = 4;
    // Equal ends leave a range of length zero, which means nothing is drawn and not the whole
    // outline. The two samples are the middle of the fill and the left edge, where the stroke
    // would lie.
    layer.shape.edit().trimStart = layer.shape.edit().trimEnd = 0.3;
    const canvas::Image image = renderOne(r, layer, 20, 20);
    EXPECT_EQ(alphaAt(image, 10, 10), 0);
    EXPECT_EQ(alphaAt(image, 0, 10), 0);
}

// One shape is reused, so each case sets both the line style and the cap. The paint is new each
// time, which keeps dash intervals from one case out of the next. Dots take round caps even when
// the shape asks for square ones, and their period is 10 + 6 = 16.
TEST(ShapeSource, StrokeStylesAndSoftEdges) {
    core::SceneShape shape;
    shape.strokeWidth = 6;
    shape.gapLength = 10;
    shape.dashLength = 0;
    struct Case {
        int lineStyle, lineCap;
        canvas::Cap wantCap;
        std::vector<double> wantIntervals;
    };
    const Case cases[] = {
        {0, 0, canvas::Cap::Butt, {}},
        {0, 2, canvas::Cap::Square, {}},
        {1, 1, canvas::Cap::Round, {0.5, 10}},   // dashes of length 0 are kept at 0.5
        {2, 2, canvas::Cap::Round, {0.01, 16}},  // dots: round caps spaced by gap + width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lineStyle * 10 + c.lineCap);
        shape.lineStyle = c.lineStyle;
        shape.lineCap = c.lineCap;
        canvas::Paint paint;
        strokeStyle(paint, shape);
        EXPECT_EQ(paint.stroke.cap, c.wantCap);
        EXPECT_EQ(paint.dashIntervals, c.wantIntervals);
    }
    // The blur sigma is half the soft edge, so 8 gives 4. An edge of 0.01 still counts as none,
    // while 0.02 is already blurred.
    for (const auto& [edge, sigma] : {std::pair{0.0, 0.0}, {0.01, 0.0}, {0.02, 0.01}, {8.0, 4.0}}) {
        shape.softEdge = edge;
        canvas::Paint paint;
        softEdge(paint, shape);
        EXPECT_DOUBLE_EQ(paint.blurSigma, sigma) << edge;
    }
}

// With a period of 16 the dots are centred at 5, 21 and 37 and reach 3 to each side. The first
// covers 2 to 8 and the second starts at 18, so x + 8 falls midway in the gap. Row 14 is 4 below
// the line, past the radius.
TEST(ShapeSource, DotsAreRoundAndSpacedByGapPlusWidth) {
    Renderer r(context());
    core::SceneLayer layer = line({{5, 10}, {95, 10}}, 6, {1, 1, 1, 1});
    layer.shape.edit().lineStyle = 2;
    layer.shape.edit().dashLength = 0;
    layer.shape.edit().gapLength = 10;
    const canvas::Image image = renderOne(r, layer, 100, 20);
    for (const int x : {5, 21, 37}) {
        SCOPED_TRACE(x);
        EXPECT_GT(alphaAt(image, x, 9), 0.9f);   // the dot's centre
        EXPECT_GT(alphaAt(image, x, 11), 0.9f);  // round: three units from the line
        EXPECT_EQ(alphaAt(image, x, 14), 0);
        EXPECT_EQ(alphaAt(image, x + 8, 10), 0);  // the gap between dots
    }
}

// Opacity has to apply to fill and stroke together. Faded one by one, half blue over half red
// would give red 0.25 and alpha 0.75 at (5, 15), where the inner half of the stroke covers the
// fill.
TEST(ShapeSource, AFadedShapeDoesNotShowItsFillThroughItsStroke) {
    Renderer r(context());
    core::SceneLayer layer = shapeLayer(core::SceneKind::rectangle, 20, 20, {1, 0, 0, 1});
    layer.origin = {5, 5};
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = 4;
    layer.shape.edit().strokeColor = {0, 0, 1, 1};
    layer.opacity = 0.5;
    const canvas::Image image = renderOne(r, layer, 30, 30);
    expectPixel(image, 5, 15, {0, 0, 0.5f, 0.5f}, 1e-3f);  // on the stroke, over the fill's edge
    expectPixel(image, 15, 15, {0.5f, 0, 0, 0.5f}, 1e-3f);
}

// Tinting works on the sRGB codes: multiply turns (1, 0.5, 0.5) into (0.5, 0.25, 0.1), while
// replace takes the tint's colour as it is. The result stays opaque although the tint's alpha is
// 0.3.
TEST(ShapeSource, CopiesOfShapesAreTintedWhileDrawn) {
    struct Case {
        const char* name;
        double opacity;
        std::int32_t blend;
        Float4 want;
    };
    const Case cases[] = {
        {"multiply", 1, 1, linearOf({0.5, 0.25, 0.1, 1})},
        {"replace", 1, 0, linearOf({0.5, 0.5, 0.2, 1})},
        {"opacity above 1 counts as 1", 1.5, 0, linearOf({0.5, 0.5, 0.2, 1})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        core::SceneLayer layer = shapeLayer(core::SceneKind::ellipse, 20, 20, {1, 0.5, 0.5, 1});
        core::SceneCopy copy;
        copy.opacity = c.opacity;
        copy.tinted = true;
        copy.tint = {0.5, 0.5, 0.2, 0.3};  // its alpha is not read
        copy.blend = c.blend;
        layer.copies = {copy};
        expectPixel(renderOne(r, layer, 20, 20), 10, 10, c.want, 1e-4f);
    }
}

// A horizontal stroke from red at its start to blue at its end.
core::SceneLayer gradientLine(double width) {
    core::SceneLayer layer = line({{10, 20}, {110, 20}}, width, {1, 1, 1, 1});
    // The gradient takes the place of the white stroke colour passed above. The line is 100 long,
    // so x - 10 is the percentage along it.
    layer.shape.edit().strokeGradient = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
    return layer;
}

// Colours belong to positions on the untrimmed path. If the gradient were stretched over the
// visible part instead, an animated trim would make the colours slide along the line.
TEST(ShapeSource, TrimmingAGradientStrokeUncoversFixedColours) {
    Renderer r(context());
    core::SceneLayer layer = gradientLine(10);
    const canvas::Image whole = renderOne(r, layer, 120, 40);
    const Float4 at75 = whole.base.at(75, 20);
    const Float4 at40 = whole.base.at(40, 20);
    EXPECT_GT(at40.x, at75.x);  // red turning blue along the path
    EXPECT_LT(at40.z, at75.z);
    const Float4 code75 = encodedAt(whole, 75, 20);  // the stops mix in their sRGB codes
    // About 65 % along, the codes are near 0.35 red and 0.65 blue, which add up to 1. Mixed in
    // linear light, the encoded values would add up to well over 1.
    EXPECT_NEAR(code75.x + code75.z, 1, 0.01f);
    EXPECT_NEAR(at75.w, 1, 1e-4f);

    // The stroke now begins at x = 60, so 75 keeps its colour and 40 is bare.
    layer.shape.edit().trimStart = 0.5;
    const canvas::Image trimmed = renderOne(r, layer, 120, 40);
    expectPixel(trimmed, 75, 20, at75, 2e-3f);
    EXPECT_EQ(alphaAt(trimmed, 40, 20), 0);

    // The whole path with an offset moves only where the gradient starts.
    layer.shape.edit().trimStart = 0;
    layer.shape.edit().trimOffset = 0.25;
    expectPixel(renderOne(r, layer, 120, 40), 75, 20, at75, 2e-3f);
}

// Both samples lie beyond the path's ends, at 10 and 110, where the gradient has no position of
// its own. The row at y = 10 is outside the stroke, which covers 15 to 25.
TEST(ShapeSource, GradientStrokeCapsTakeTheColourOfTheNearestEnd) {
    Renderer r(context());
    core::SceneLayer layer = gradientLine(10);
    layer.shape.edit().lineCap = 2;  // square caps reach 5 beyond each end
    const canvas::Image image = renderOne(r, layer, 120, 40);
    effects::testing::expectNear(encodedAt(image, 7, 20), {1, 0, 0, 1}, 0.03f);
    effects::testing::expectNear(encodedAt(image, 112, 20), {0, 0, 1, 1}, 0.03f);
    EXPECT_EQ(alphaAt(image, 7, 10), 0);
}

TEST(ShapeSource, AnOpaqueGradientGetsAOnePixelFeather) {
    core::SceneShape shape;
    shape.strokeGradient = {{0, {1, 0, 0, 1}}, {1, {0, 0, 1, 1}}};
    canvas::Path path;
    path.moveTo(0, 0);
    path.lineTo(100, 0);
    // The two numbers are the start and the span as fractions of the length, not start and end.
    // Here 100 / 1.5 rounds up to 67 steps, hence 68 points.
    const std::vector<StrokeRun> runs = gradientRuns(path, shape, 0, 1, nullptr);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0].points.size(), 68u);  // steps of 1.5 units
    // The feather is measured in path units: at scale 2, one pixel is 0.5.
    EXPECT_DOUBLE_EQ(ribbonFeather(runs, canvas::Matrix::scale(2, 2)), 0.5);

    // A single stop just below full alpha is enough to turn the feather off.
    shape.strokeGradient[1].color.a = 254.0 / 255;
    EXPECT_EQ(ribbonFeather(gradientRuns(path, shape, 0, 1, nullptr), canvas::Matrix::scale(2, 2)), 0);

    // A quarter from 0.9 wraps round to the contour's start.
    EXPECT_EQ(gradientRuns(path, shape, 0.9, 0.25, nullptr).size(), 2u);
    EXPECT_TRUE(gradientRuns(canvas::Path{}, shape, 0, 1, nullptr).empty());
}

// The soft edge of 2 widens only the first number, here by 3; the second leaves it out. The stroke
// of 4 adds 3 to both, and a path gets 5 more than a rectangle with the same stroke.
TEST(ShapeSource, BaseOverhangGrowsWithStrokeAndSoftEdge) {
    core::SceneLayer box = shapeLayer(core::SceneKind::rectangle, 10, 10, {1, 1, 1, 1});
    box.shape.edit().softEdge = 2;
    EXPECT_EQ(baseOverhang(box), std::pair(4.0, 1.0));
    box.shape.edit().stroke = true;
    box.shape.edit().strokeWidth = 4;
    EXPECT_EQ(baseOverhang(box), std::pair(7.0, 4.0));
    box.kind = core::SceneKind::path;
    EXPECT_EQ(baseOverhang(box), std::pair(12.0, 9.0));
    // A solid ignores the stroke and soft edge that are still set on its shape.
    box.kind = core::SceneKind::solid;
    EXPECT_EQ(baseOverhang(box), std::pair(0.0, 1.5));
}

// Pins alone must not change the picture: without an engine there is no rig state, and the pixels
// have to match the render made before the pins were added exactly, not just closely.
TEST(ShapeSource, ALayerWithRigPinsDrawsUnbentWithoutARigEngine) {
    Renderer r(context());
    core::SceneLayer layer = shapeLayer(core::SceneKind::ellipse, 20, 20, {1, 1, 1, 1});
    const canvas::Image plain = renderOne(r, layer, 20, 20);
    const float centre = alphaAt(plain, 10, 10), edge = alphaAt(plain, 3, 3);
    layer.rig.pins.resize(2);
    EXPECT_EQ(r.rigState(layer), nullptr);
    EXPECT_EQ(baseOverhang(layer), std::pair(1.0, 1.0));
    const canvas::Image rigged = renderOne(r, layer, 20, 20);
    EXPECT_EQ(alphaAt(rigged, 10, 10), centre);
    EXPECT_EQ(alphaAt(rigged, 3, 3), edge);
}

// The matrix gives w = 1 + 0.01x, so plane x lands on x / w. Target column 45 comes from about x =
// 82, where w is 1.82 and the 16-wide stroke shrinks to about 8.8. A stroke widened after
// projection would be equally thick in both columns.
TEST(ShapeSource, StrokesUnderPerspectiveAreOutlinedInThePlane) {
    // w grows to the right: the far end of the stroke is drawn narrower.
    std::vector<float> pixels(64 * 64 * 4, 0.0f);
    canvas::Canvas canvas({pixels.data(), 64, 64, 64 * 4});
    canvas.concat(canvas::Matrix{{1, 0, 0, 0, 1, 0, 0.01, 0, 1}});
    canvas::Path path;
    path.moveTo(4, 20);
    path.lineTo(100, 20);
    canvas::Paint paint;
    paint.color = {1, 1, 1, 1};
    paint.style = canvas::PaintStyle::Stroke;
    paint.stroke.width = 16;
    drawPathInPlane(canvas, path, paint);
    auto columnCoverage = [&](int x) {
        double sum = 0;
        // Adding up alpha counts partly covered edge pixels by their share, so the sum is the
        // stroke's height in that column.
        for (int y = 0; y < 64; ++y) sum += pixels[(y * 64 + x) * 4 + 3];
        return sum;
    };
    EXPECT_NEAR(columnCoverage(10), 16 / 1.1, 0.3);
    EXPECT_NEAR(columnCoverage(45), 16 / 1.82, 0.3);  // x = 45 on the target is 100 / 1.8... in the plane
}

// A nested composition layer placed at (x, y); its one Duplicate copy keeps
// it from being drawn straight into the parent.
core::SceneLayer nestedLayer(core::SceneFrame frame, double x, double y) {
    // The frame's size has to be read before the frame is moved into the shared pointer below.
    core::SceneLayer layer = solid(x, y, frame.width, frame.height, {});
    layer.kind = core::SceneKind::precomp;
    layer.precomp = std::make_shared<core::SceneFrame>(std::move(frame));
    layer.copies.resize(1);
    return layer;
}

// The texture's size follows the nested composition and the scale it is shown at, not the 40 x 40
// view, so the width of 8000 really reaches the limit. Placed at 2.25, the remaining quarter pixel
// needs one extra column: 50 + 1 = 51.
TEST(NestedSource, RendersAtTheShownScaleUpTo4096Pixels) {
    struct Case {
        const char* name;
        int width;
        double x, viewScale;
        int wantWidth;
    };
    const Case cases[] = {
        {"native scale at a whole pixel", 50, 2, 1, 50},
        {"a sub-pixel rest gets a pixel of room", 50, 2.25, 1, 51},
        {"enlarged", 50, 0, 2, 100},
        {"8000 wide", 8000, 0, 1, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        const core::SceneFrame inner = frameOf(c.width, 10, {solid(0, 0, 10, 10, {1, 1, 1, 1})});
        View view = viewOf(40, 40);
        view.transform = {c.viewScale, 0, 0, c.viewScale, 0, 0};
        const canvas::Image image = r.render(frameOf(40, 40, {nestedLayer(inner, c.x, 0)}), view);
        ASSERT_EQ(r.nestedSurfaces().size(), 1u);
        EXPECT_EQ(int(r.nestedSurfaces()[0].surface->texture.width()), c.wantWidth);
        // Samples 3 pixels into the white square, which also shows that the capped texture is
        // stretched back to its full size when placed.
        EXPECT_NEAR(image.base.at(int(c.x * c.viewScale) + 3, 3).w, 1, 1e-4f);
    }
}

// The line covers 3 + 5.25 = 8.25 to 9.25, so pixel 8 gets 0.75 and pixel 9 gets 0.25. Resampling
// a finished picture at that offset would spread coverage further; the exact zeros at 7 and 10
// rule that out.
TEST(NestedSource, ANestedCompositionAtNativeScaleIsNotResampled) {
    // A one-pixel line at a quarter-pixel offset: what the nested render's
    // own coverage gives, not a blur of it.
    Renderer r(context());
    const core::SceneFrame inner = frameOf(10, 10, {solid(3, 0, 1, 10, {1, 1, 1, 1})});
    const canvas::Image image = r.render(frameOf(20, 10, {nestedLayer(inner, 5.25, 0)}), viewOf(20, 10));
    EXPECT_NEAR(image.base.at(8, 5).w, 0.75f, 5e-3f);
    EXPECT_NEAR(image.base.at(9, 5).w, 0.25f, 5e-3f);
    EXPECT_EQ(image.base.at(7, 5).w, 0);
    EXPECT_EQ(image.base.at(10, 5).w, 0);
}

TEST(NestedSource, TheNinthNestingLevelIsNotDrawn) {
    for (const int levels : {8, 9}) {
        SCOPED_TRACE(levels);
        core::SceneFrame frame = frameOf(10, 10, {solid(0, 0, 10, 10, {1, 1, 1, 1})});
        // Each pass wraps the previous frame in one more composition. No level holds anything
        // besides the next one, so cutting off the innermost leaves the pixel fully transparent.
        for (int i = 0; i < levels; ++i) frame = frameOf(10, 10, {nestedLayer(frame, 0, 0)});
        Renderer r(context());
        EXPECT_EQ(r.render(frame, viewOf(10, 10)).base.at(5, 5).w, levels == 8 ? 1 : 0);
    }
}

}  // namespace
}  // namespace oxle::render
