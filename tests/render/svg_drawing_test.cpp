/*
 * Checks that SVG text turns into canvas items and that drawing those items gives the expected
 * pixels. The route tested runs from readSvgText through SvgDrawing::fromDrawing to items, each a
 * path with a paint, and on to a work texture whose pixels are read back. Small cases build a
 * drawing with drawingOf and inspect its items, parts, outline or batch bounds. The librsvg
 * comparison gives one parsed document to both rasterizers, and the last case writes files and
 * goes through Renderer, which keeps drawings and failures by path.
 */
#include "render/svg_drawing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/blend.h"
#include "gpu/textures.h"
#include "media/svg_image.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "support/temp_folder.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

// Wraps the body in a square SVG root and runs it through the reader and fromDrawing, so a case
// needs to state only its shapes. A parse error is recorded as a test failure with the reader's
// message, and the result is then null.
std::shared_ptr<SvgDrawing> drawingOf(const std::string& body, double size = 100) {
    const std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='" + std::to_string(size) + "' height='" +
                             std::to_string(size) + "'>" + body + "</svg>";
    std::string error;
    const std::optional<core::svg::Drawing> drawing = core::svg::readSvgText(text, &error);
    EXPECT_TRUE(drawing) << error;
    return drawing ? SvgDrawing::fromDrawing(*drawing) : nullptr;
}

std::string writeFile(const std::string& name, const std::string& text) {
    const std::string path = (oxle::testing::processTempFolder("oxle-svg-") / name).string();
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the path is handed to a reader. Binary mode keeps the bytes exactly as given.
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Groups nested `depth` deep around one rectangle.
std::string deeplyNested(int depth) {
    std::string text = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>";
    for (int i = 0; i < depth; ++i) text += "<g>";
    text += "<rect width='10' height='10' fill='red'/>";
    for (int i = 0; i < depth; ++i) text += "</g>";
    return text + "</svg>";
}

TEST(SvgDrawing, SvgFilesAreTheirExtensionInAnyCase) {
    // Only the extension of the last path component counts: "folder.svg/logo" has none, and a bare
    // "svg" has no dot. The compressed form "svgz" is a different extension and is refused.
    const std::pair<const char*, bool> cases[] = {
        {"logo.svg", true},         {"logo.SVG", true}, {"a.b/logo.Svg", true}, {"logo.svgz", false}, {"svg", false},
        {"folder.svg/logo", false}, {"", false},        {"logo.png", false},
    };
    for (const auto& [path, want] : cases) EXPECT_EQ(isSvgFile(path), want) << path;
}

TEST(SvgDrawing, ItemsFollowTheShapesFillBeforeStroke) {
    const auto strokeOnly = drawingOf(
        "<rect x='10' y='10' width='50' height='50' fill='none' stroke='red' "
        "stroke-width='2'/>");
    // An assertion rather than an expectation, because the next lines index the list. With fill
    // 'none' the stroke is the first and only item.
    ASSERT_EQ(strokeOnly->items.size(), 1u);
    EXPECT_EQ(strokeOnly->items[0].paint.style, canvas::PaintStyle::Stroke);
    EXPECT_EQ(strokeOnly->items[0].paint.stroke.width, 2);

    const auto both = drawingOf(
        "<rect width='50' height='50' fill='blue' stroke='red' stroke-width='4' "
        "stroke-linecap='round' stroke-linejoin='bevel' stroke-dasharray='4 2 1' "
        "fill-rule='evenodd'/>"
        "<rect width='5' height='5' fill='green' display='none'/>");
    // The first rectangle gives two items, the fill at index 0 and the stroke at index 1. That
    // order is the paint order, so the stroke covers the inner half of its line over the fill.
    ASSERT_EQ(both->items.size(), 2u) << "an invisible shape gives nothing";
    const SvgDrawing::Item& fill = both->items[0];
    const SvgDrawing::Item& stroke = both->items[1];
    EXPECT_EQ(fill.paint.style, canvas::PaintStyle::Fill);
    EXPECT_EQ(fill.path.fillType(), canvas::FillType::EvenOdd);
    EXPECT_EQ(fill.flat, (canvas::Color4f{0, 0, 1, 1}));
    EXPECT_EQ(stroke.paint.stroke.cap, canvas::Cap::Round);
    EXPECT_EQ(stroke.paint.stroke.join, canvas::Join::Bevel);
    // Dashes and gaps alternate, so the list needs an even count. Three entries written twice give
    // six, which makes the second round start with a gap of 4 instead of a dash.
    EXPECT_EQ(stroke.paint.dashIntervals, (std::vector<double>{4, 2, 1, 4, 2, 1})) << "an odd list is repeated";
    EXPECT_EQ(stroke.flat, (canvas::Color4f{1, 0, 0, 1}));
    EXPECT_EQ(both->width, 100);
}

TEST(SvgDrawing, PaintsOfGradientsAndTheirFlatColours) {
    core::svg::Paint none;
    canvas::Paint paint;
    // The result of setPaint says whether there is anything to draw. A default paint gives false,
    // as do a gradient without stops and one whose transform has no inverse.
    EXPECT_FALSE(setPaint(paint, none, 1));

    core::svg::Paint one;
    one.kind = core::svg::PaintKind::LinearGradient;
    EXPECT_FALSE(setPaint(paint, one, 1)) << "a gradient without stops draws nothing";
    EXPECT_EQ(flatColor(one, 1), (canvas::Color4f{0, 0, 0, 0}));
    // The stop's position of 0.3 has no effect when it stands alone. Its alpha of 1 times the
    // opacity of 0.5 gives the 0.5 expected from both setPaint and flatColor, while red, green and
    // blue stay unmultiplied.
    one.stops = {{{1, 0.5, 0, 1}, 0.3}};
    ASSERT_TRUE(setPaint(paint, one, 0.5));
    EXPECT_FALSE(paint.shader) << "one stop is a solid colour";
    EXPECT_EQ(paint.color, (canvas::Color4f{1, 0.5f, 0, 0.5f})) << "in the document's sRGB values";
    EXPECT_EQ(flatColor(one, 0.5), (canvas::Color4f{1, 0.5f, 0, 0.5f})) << "in the sRGB values model colours hold";

    core::svg::Paint two = one;
    two.kind = core::svg::PaintKind::RadialGradient;
    two.spread = core::svg::Spread::Reflect;
    // The positions -1 and 2 lie outside the unit range on both sides, so clamping gives 0 and 1.
    // The flat colour checked below is the average of the two stops: red (1 + 0) / 2 = 0.5, blue
    // (0 + 1) / 2 = 0.5 and alpha (1 + 0.5) / 2 = 0.75.
    two.stops = {{{1, 0, 0, 1}, -1}, {{0, 0, 1, 0.5}, 2}};
    // Maps document space to unit space: u = 0.1 * x - 5. The shader's matrix goes the other way,
    // so unit 0 lands at x = 5 / 0.1 = 50.
    two.transform = {0.1, 0, 0, 0.1, -5, -5};
    // The same paint held a solid colour a moment ago, so this also shows that a later call puts a
    // shader in place of it.
    ASSERT_TRUE(setPaint(paint, two, 1));
    ASSERT_TRUE(paint.shader);
    const auto& gradient = std::get<canvas::Gradient>(paint.shader->source);
    EXPECT_EQ(gradient.positions, (std::vector<float>{0, 1})) << "stop positions clamped";
    EXPECT_EQ(gradient.tile, canvas::TileMode::Mirror);
    EXPECT_NEAR(paint.shader->localMatrix.map({0, 0}).x, 50, 1e-9) << "unit space mapped back into the document";
    EXPECT_EQ(flatColor(two, 1), (canvas::Color4f{0.5f, 0, 0.5f, 0.75f}));

    // All four scale and skew terms are zero, so the determinant is zero and the whole document
    // collapses to one point. No inverse exists for the shader's matrix.
    two.transform = {0, 0, 0, 0, 1, 1};
    EXPECT_FALSE(setPaint(paint, two, 1)) << "a transform that cannot be inverted";
}

// The drawing against librsvg: a gradient interpolated and a partly opaque
// ellipse mixed in sRGB, as SVG's default colour interpolation says, and the
// whole picture within a few levels on average.
TEST(SvgDrawing, GradientsAndOpacityBlendInSrgbAsLibrsvgDraws) {
    const std::string text =
        "<svg xmlns='http://www.w3.org/2000/svg' width='120' height='60'>"
        "<defs><linearGradient id='g' x1='0' y1='0' x2='1' y2='0'>"
        "<stop offset='0' stop-color='#ff3366'/><stop offset='1' stop-color='#3366ff'/></linearGradient></defs>"
        "<rect width='120' height='30' fill='url(#g)'/>"
        "<rect y='30' width='120' height='30' fill='#202838'/>"
        "<ellipse cx='60' cy='45' rx='40' ry='12' fill='#66ccff' fill-opacity='0.6'/></svg>";
    std::string error;
    const std::unique_ptr<media::SvgDocument> document = media::parseSvgText(text, &error);
    ASSERT_TRUE(document) << error;
    media::Image reference;
    ASSERT_TRUE(media::rasterizeSvg(*document, 1, 120, 60, reference));
    // Both pictures come from the one parsed document, so a difference between them lies in the
    // drawing and not in the parsing.
    const auto drawing = SvgDrawing::fromDrawing(document->drawing);
    gpu::Texture target = gpu::createWorkTexture(context(), 120, 60, "test");
    canvas::Canvas canvas(canvas::pixmapOf(target));
    drawing->draw(canvas, canvas::Paint{});
    // Ours in sRGB codes, opaque everywhere here.
    const auto ours = [&](int x, int y) {
        // The work texture holds linear values, so they are encoded to sRGB before they are
        // compared with the reference's bytes. No division by alpha is needed because the whole
        // picture is opaque.
        const Float4 c = target.load(x, y);
        return std::array<int, 3>{int(std::lround(canvas::srgbEncode(c.x) * 255)),
                                  int(std::lround(canvas::srgbEncode(c.y) * 255)),
                                  int(std::lround(canvas::srgbEncode(c.z) * 255))};
    };
    const auto theirs = [&](int x, int y) {
        // The reference is tightly packed, four bytes to a pixel and 120 pixels to a row. The
        // fourth byte, alpha, is left out of the comparison.
        const std::uint8_t* p = &reference.pixels[4 * (std::size_t(y) * 120 + std::size_t(x))];
        return std::array<int, 3>{p[0], p[1], p[2]};
    };
    const auto near = [](std::array<int, 3> got, std::array<int, 3> want, int tolerance) {
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(got[std::size_t(c)], want[std::size_t(c)], tolerance) << "channel " << c;
    };
    SCOPED_TRACE("gradient middle");
    // Halfway between #ff3366 and #3366ff in sRGB codes: (255 + 51) / 2 = 153, (51 + 102) / 2 =
    // 76.5 and (102 + 255) / 2 = 178.5. Interpolating in linear light would give clearly brighter
    // values.
    near(ours(60, 15), {153, 77, 179}, 2);
    near(ours(60, 15), theirs(60, 15), 2);
    SCOPED_TRACE("ellipse over the dark band");
    // The ellipse at 0.6 over the band at 0.4, in sRGB codes: red 0.6 * 102 + 0.4 * 32 = 74, green
    // 0.6 * 204 + 0.4 * 40 = 138.4, blue 0.6 * 255 + 0.4 * 56 = 175.4.
    near(ours(60, 45), {74, 138, 175}, 2);
    near(ours(60, 45), theirs(60, 45), 2);
    // The mean runs over 120 * 60 * 3 = 21600 channel values. It leaves room for a few pixels on
    // the ellipse's edge to differ more, where two rasterizers may round coverage differently.
    double total = 0;
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            for (int c = 0; c < 3; ++c) total += std::abs(ours(x, y)[std::size_t(c)] - theirs(x, y)[std::size_t(c)]);
    EXPECT_LT(total / (120.0 * 60 * 3), 1.0) << "mean difference in levels";
}

TEST(SvgDrawing, PartsSkipNearlyInvisibleItemsAndTheOutlineUnitesThem) {
    const auto drawing = drawingOf(
        "<rect width='40' height='40' fill='red'/>"
        "<rect x='20' width='40' height='40' fill='blue'/>"
        "<rect y='50' width='40' height='10' fill='green' opacity='0.0005'/>"
        "<path d='M0 80 L100 80' stroke='black' stroke-width='4' fill='none'/>");
    ASSERT_EQ(drawing->items.size(), 4u) << "the faint item is still drawn";
    const std::vector<SvgDrawing::Part> parts = drawing->parts();
    // The item at opacity 0.0005 is left out here although it stays in the items. The parts
    // therefore have indices of their own, and the stroked line is part 2 but item 3.
    ASSERT_EQ(parts.size(), 3u);
    const canvas::Rect line = parts[2].path.bounds();
    // The line runs along y = 80 with a width of 4, so its outline reaches from 80 - 2 = 78 to 80
    // + 2 = 82.
    EXPECT_NEAR(line.top, 78, 1e-6) << "a stroke's part is its outline";
    EXPECT_NEAR(line.bottom, 82, 1e-6);
    const canvas::Rect all = drawing->outline.bounds();
    EXPECT_NEAR(all.right, 100, 1e-6);
    EXPECT_NEAR(all.top, 0, 1e-6);
}

TEST(SvgDrawing, AFadedDrawingBlendsAsOnePictureAndLargeOnesDrawInBatches) {
    const auto overlap = drawingOf(
        "<rect width='60' height='60' fill='red'/><rect x='20' y='20' width='60' "
        "height='60' fill='blue'/>");
    gpu::Texture target = gpu::createWorkTexture(context(), 100, 100, "test");
    canvas::Canvas canvas(canvas::pixmapOf(target));
    canvas::Paint half;
    half.color.a = 0.5f;
    overlap->draw(canvas, half);
    EXPECT_EQ(canvas.saveCount(), 0) << "every save restored";
    // Where they overlap only the blue shows, at half strength.
    effects::testing::expectNear(target.load(40, 40), {0, 0, 0.5f, 0.5f}, 1e-4f);

    std::string body;
    // The x positions repeat from 0 to 99 three times, so every batch has bounds that can be
    // worked out from its item numbers.
    for (int i = 0; i < 300; ++i) body += "<rect x='" + std::to_string(i % 100) + "' width='1' height='1' fill='red'/>";
    const auto many = drawingOf(body);
    ASSERT_EQ(many->items.size(), 300u);
    gpu::Texture big = gpu::createWorkTexture(context(), 100, 100, "test");
    canvas::Canvas bigCanvas(canvas::pixmapOf(big));
    const std::vector<canvas::Rect> batches = many->batchBounds();
    // Batches hold 128 items: 0 to 127, 128 to 255 and the remaining 44. The last starts at 256 %
    // 100 = 56 and ends with item 299 at x 99, whose right edge is 100.
    ASSERT_EQ(batches.size(), 3u);
    EXPECT_NEAR(batches[0].right, 99 + 1, 1e-6) << "items 0 to 127 reach x 99";
    EXPECT_NEAR(batches[2].left, 56, 1e-6) << "items 256 to 299 start at x 56";
    EXPECT_NEAR(batches[2].right, 100, 1e-6);
    many->draw(bigCanvas, canvas::Paint{});
    EXPECT_EQ(bigCanvas.saveCount(), 0);
    effects::testing::expectNear(big.load(99, 0), {1, 0, 0, 1}, 1e-4f);
    effects::testing::expectNear(big.load(60, 0), {1, 0, 0, 1}, 1e-4f);
    // A drawing this small is not split, and the empty list says so.
    EXPECT_TRUE(drawingOf("<rect width='1' height='1' fill='red'/>")->batchBounds().empty());
}

TEST(SvgDrawing, TheRendererLoadsOnceAndRefusesDamagedFilesWithTheirReason) {
    Renderer r(context());
    const std::string good = writeFile("good.svg",
                                       "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'>"
                                       "<rect width='10' height='10' fill='#00ff00'/></svg>");
    const SvgDrawing* drawing = r.svg(good);
    ASSERT_TRUE(drawing);
    // The same pointer comes back, so the second request is answered from the renderer's cache.
    EXPECT_EQ(r.svg(good), drawing);
    // Starts as a solid layer and is turned into footage by its kind and path. The loop over the
    // damaged files uses this layer again and changes only the path.
    core::SceneLayer layer = solid(0, 0, 10, 10, {});
    layer.kind = core::SceneKind::footage;
    layer.path = good;
    expectPixel(r.render(frameOf(10, 10, {layer}), viewOf(10, 10)), 5, 5, {0, 1, 0, 1});

    const std::string entities =
        writeFile("entity.svg",
                  "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e SYSTEM 'file:///etc/passwd'>]>"
                  "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><text>&e;</text>"
                  "<rect width='10' height='10' fill='red'/></svg>");
    EXPECT_TRUE(r.svg(entities)) << "an external entity is not fetched, the rest is read";
    // The first two are not complete XML. The last two are well formed and are still refused, one
    // with 20000 nested groups and the other with 100001 shapes.
    const std::string damaged[] = {
        writeFile("truncated.svg", "<svg xmlns='http://www.w3.org/2000/svg'><rect width='10"),
        writeFile("text.svg", "this is not XML"),
        writeFile("deep.svg", deeplyNested(20000)),
        writeFile("many.svg",
                  [] {
                      std::string text = "<svg xmlns='http://www.w3.org/2000/svg'>";
                      for (int i = 0; i < 100001; ++i) text += "<rect width='1' height='1'/>";
                      return text + "</svg>";
                  }()),
    };
    for (const std::string& path : damaged) {
        SCOPED_TRACE(path);
        // The file is requested first, since the reason is known once a load has failed. The
        // render that follows must leave the pixel transparent instead of failing as a whole.
        EXPECT_FALSE(r.svg(path));
        EXPECT_FALSE(r.failureReason(path).empty());
        layer.path = path;
        expectPixel(r.render(frameOf(10, 10, {layer}), viewOf(10, 10)), 5, 5, {0, 0, 0, 0});
    }
    // Each damaged path was requested twice, directly and by a render, yet has one entry. The good
    // file and the one with the entity are not among them.
    EXPECT_EQ(r.failedPaths().size(), 4u) << "one entry each, not one per draw";
}

}  // namespace
}  // namespace oxle::render
