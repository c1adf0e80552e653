#include "canvas/color_filter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "canvas/canvas.h"

namespace oxle::canvas {
namespace {

void colorFilterExpectNear(Float4 a, Float4 b, float tol) {
    EXPECT_NEAR(a.x, b.x, tol);
    EXPECT_NEAR(a.y, b.y, tol);
    EXPECT_NEAR(a.z, b.z, tol);
    EXPECT_NEAR(a.w, b.w, tol);
}

// Swaps red and blue, halves green, adds 0.1 to red and keeps alpha.
ColorMatrix swapMatrix(bool clamp) {
    ColorMatrix m;
    m.m = {0, 0, 1, 0, 0.1f, 0, 0.5f, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1, 0};
    m.clamp = clamp;
    return m;
}

TEST(ColorFilter, EachFilterFollowsItsFormula) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    const Float4 c{0.2f, 0.3f, 0.4f, 0.5f};  // straight (0.4, 0.6, 0.8)
    struct Case {
        const char* name;
        std::shared_ptr<const ColorFilter> filter;
        Float4 in;
        Float4 want;
    };
    const Case cases[] = {
        // Straight: r' = b + 0.1 = 0.9, g' = 0.3, b' = r = 0.4; premultiplied by 0.5.
        {"matrix", matrixFilter(swapMatrix(true)), c, {0.45f, 0.15f, 0.2f, 0.5f}},
        // Clamped to 1 before premultiplying; unclamped it keeps 2.1.
        {"matrix clamps", matrixFilter(swapMatrix(true)), {0.5f, 0, 1, 0.5f}, {0.5f, 0, 0.5f, 0.5f}},
        {"matrix unclamped", matrixFilter(swapMatrix(false)), {0.5f, 0, 1, 0.5f}, {1.05f, 0, 0.5f, 0.5f}},
        // Transparent input: its colour is taken as black.
        {"matrix on transparent", matrixFilter(swapMatrix(true)), {}, {0, 0, 0, 0}},
        {"luma to alpha", lumaToAlphaFilter(), c, {0, 0, 0, 0.2126f * 0.2f + 0.7152f * 0.3f + 0.0722f * 0.4f}},
        {"luma of bright light is capped", lumaToAlphaFilter(), {4, 4, 4, 1}, {0, 0, 0, 1}},
        {"luma of NaN", lumaToAlphaFilter(), {kNaN, 0, 0, 1}, {0, 0, 0, 0}},
        // Half-transparent red over the input.
        {"tint src-over",
         modeFilter({1, 0, 0, 0.5f}, BlendMode::SrcOver),
         c,
         {0.5f + 0.2f * 0.5f, 0.15f, 0.2f, 0.5f + 0.5f * 0.5f}},
        {"tint src-in", modeFilter({0, 1, 0, 1}, BlendMode::SrcIn), c, {0, 0.5f, 0, 0.5f}},
        // Outer after inner: luma of the tinted colour, not a tint of the luma.
        {"composed",
         compose(lumaToAlphaFilter(), modeFilter({0, 1, 0, 1}, BlendMode::SrcIn)),
         c,
         {0, 0, 0, 0.7152f * 0.5f}},
        {"composed the other way",
         compose(modeFilter({0, 1, 0, 1}, BlendMode::SrcIn), lumaToAlphaFilter()),
         c,
         {0, 0.2126f * 0.2f + 0.7152f * 0.3f + 0.0722f * 0.4f, 0, 0.2126f * 0.2f + 0.7152f * 0.3f + 0.0722f * 0.4f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        colorFilterExpectNear(filterPixel(*k.filter, k.in), k.want, 1e-6f);
        Float4 row[3] = {k.in, k.in, k.in};
        filterRow(*k.filter, row, 3);
        for (const Float4& r : row) EXPECT_EQ(r, filterPixel(*k.filter, k.in));
    }
    EXPECT_EQ(compose(nullptr, lumaToAlphaFilter())->kind.index(), lumaToAlphaFilter()->kind.index());
    EXPECT_EQ(compose(nullptr, nullptr), nullptr);
}

TEST(ColorFilter, PaintsLayersAndImagesAreFilteredBeforeBlending) {
    for (const bool reference : {false, true}) {
        SCOPED_TRACE(reference ? "reference" : "fast");
        Bitmap b(12, 4);
        Canvas c(pixmapOf(b), {reference});
        c.clear({0, 0, 1, 1});
        // A solid paint: luma to alpha makes a black veil of the colour's luma.
        Paint solid;
        solid.color = {1, 1, 1, 1};
        solid.colorFilter = lumaToAlphaFilter();
        c.drawRect({0, 0, 4, 4}, solid);
        colorFilterExpectNear(b.view().at(1, 1), {0, 0, 1 - 1.0f, 1}, 1e-6f);
        // An image through a tint.
        Bitmap img(4, 4);
        for (float& v : img.pixels) v = 0.5f;
        Paint tint;
        tint.colorFilter = modeFilter({1, 0, 0, 1}, BlendMode::Multiply);
        c.drawImage(imageOf(img.view()), 4, 0, {FilterMode::Nearest}, &tint);
        // Multiply of opaque red over (0.5 grey at alpha 0.5): red 0.5, the rest 0.
        const Float4 tinted = filterPixel(*tint.colorFilter, {0.5f, 0.5f, 0.5f, 0.5f});
        const Float4 blue{0, 0, 1, 1};
        colorFilterExpectNear(b.view().at(5, 1), blendPixel(Blender{}, tinted, blue), 1e-6f);
        // A layer whose paint filters it on the way out: a luma matte.
        Paint matte;
        matte.blender = modeBlender(BlendMode::DstIn);
        matte.colorFilter = lumaToAlphaFilter();
        c.saveLayer(nullptr, &matte);
        Paint grey;
        grey.color = {0.25f, 0.25f, 0.25f, 1};
        c.drawRect({8, 0, 12, 4}, grey);
        c.restore();
        colorFilterExpectNear(b.view().at(9, 1), {0, 0, 0.25f, 0.25f}, 1e-5f);
        colorFilterExpectNear(b.view().at(1, 1), {}, 0);  // outside the matte's shape
    }
}

}  // namespace
}  // namespace oxle::canvas
