#include "canvas/pixel_pass.h"

#include <gtest/gtest.h>

#include <cmath>

#include "canvas/canvas.h"
#include "support/counting_allocator.h"

namespace oxle::canvas {
namespace {

struct Stripes {
    float period;
    Float4 color;
};

// Vertical stripes of the uniform's period, the input picture showing
// through the gaps.
Float4 stripes(const PixelPass& pass, Point p) {
    const auto& u = pass.uniforms<Stripes>();
    if (std::fmod(std::floor(p.x / u.period), 2.0) == 0) return u.color;
    return pass.sample(0, p);
}

struct Weight {
    float t;
};

// The larger of source and destination per channel, mixed by t, darker on
// the right half of an 8-pixel-wide target.
Float4 lighterMix(const PixelPass& pass, Point p, Float4 s, Float4 d) {
    const float t = pass.uniforms<Weight>().t * (p.x < 4 ? 1.0f : 0.5f);
    const Float4 m{std::max(s.x, d.x), std::max(s.y, d.y), std::max(s.z, d.z), std::max(s.w, d.w)};
    return d + (m - d) * t;
}

std::shared_ptr<Shader> stripeShader(const Bitmap& input) {
    auto shader = std::make_shared<Shader>();
    PixelShader pass;
    pass.fn = stripes;
    pass.setUniforms(Stripes{2, {0, 0.5f, 0, 0.5f}});
    pass.inputs.push_back({imageOf(input.view()), TileMode::Clamp, TileMode::Clamp, {FilterMode::Nearest}});
    shader->source = std::move(pass);
    shader->localMatrix = Matrix::translate(1, 0);
    return shader;
}

TEST(PixelPass, RunsAsAShaderWithItsInputsAndUniforms) {
    Bitmap input(8, 2);
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 2; ++y) input.row(y)[x * 4] = input.row(y)[x * 4 + 3] = 1;
    for (const bool reference : {false, true}) {
        Bitmap b(9, 2);
        Canvas c(pixmapOf(b), {reference});
        Paint p;
        p.color.a = 0.5f;  // scales the shader's colour
        p.shader = stripeShader(input);
        p.blender = modeBlender(BlendMode::Src);
        c.drawRect({0, 0, 9, 2}, p);
        for (int x = 0; x < 9; ++x) {
            // Pixel centre x + 0.5 is x - 0.5 in the shader's space.
            const bool stripe = std::fmod(std::floor((x - 0.5) / 2), 2.0) == 0;
            const Float4 want = stripe ? Float4{0, 0.25f, 0, 0.25f} : Float4{0.5f, 0, 0, 0.5f};
            EXPECT_EQ(b.view().at(x, 1), want) << x << (reference ? " reference" : "");
        }
    }
}

TEST(PixelPass, RunsAsABlenderWithThePixelPosition) {
    auto blender = std::make_shared<PixelBlender>();
    blender->fn = lighterMix;
    blender->setUniforms(Weight{0.5f});
    Bitmap b(8, 3);
    Canvas c(pixmapOf(b));
    c.clear({0.2f, 0.8f, 0, 1});
    Paint p;
    p.color = {0.6f, 0.4f, 1, 1};
    p.pixelBlender = blender;
    c.drawRect({0, 0, 8, 2.5}, p);
    const Float4 d{0.2f, 0.8f, 0, 1}, m{0.6f, 0.8f, 1, 1};
    EXPECT_EQ(b.view().at(1, 0), d + (m - d) * 0.5f);
    EXPECT_EQ(b.view().at(6, 0), d + (m - d) * 0.25f);
    // Half-covered pixels get half of the change.
    const Float4 half = b.view().at(1, 2), full = d + (m - d) * 0.5f;
    EXPECT_NEAR(half.z, full.z * 0.5f, 0.02f);
    // A layer's blender composites the layer.
    Paint layer;
    layer.pixelBlender = blender;
    c.saveLayer(nullptr, &layer);
    c.clear({1, 0, 0, 1});
    c.restore();
    EXPECT_EQ(b.view().at(5, 0).x, (d + (m - d) * 0.25f).x + (1 - (d + (m - d) * 0.25f).x) * 0.25f);
}

TEST(PixelPass, AllocatesNothingPerPixel) {
    Bitmap input(8, 2);
    const auto shader = stripeShader(input);
    Bitmap b(512, 512);
    Canvas c(pixmapOf(b));
    Paint p;
    p.shader = shader;
    auto draw = [&](double size) {
        const long before = testing::allocationCount();
        c.drawRect({0, 0, size, size}, p);
        return testing::allocationCount() - before;
    };
    draw(512);  // warm: the canvas's mask reaches its full size
    const long small = draw(16), large = draw(512);
    EXPECT_LE(large, small + 8);
}

}  // namespace
}  // namespace oxle::canvas
