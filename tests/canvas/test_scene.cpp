#include "test_scene.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace oxle::canvas::testing {

namespace {

std::shared_ptr<Shader> gradientShader(Gradient g) {
    auto s = std::make_shared<Shader>();
    s->source = std::move(g);
    return s;
}

}  // namespace

Bitmap sceneImage() {
    Bitmap b(32, 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            float* p = b.row(y) + 4 * x;
            const bool dark = ((x / 4) + (y / 4)) % 2 == 0;
            p[0] = dark ? 0.1f : static_cast<float>(x) / 31;
            p[1] = dark ? 0.1f : static_cast<float>(y) / 31;
            p[2] = dark ? 0.3f : 0.9f;
            p[3] = 1;
        }
    return b;
}

void drawScene(Canvas& canvas, const Image& image) {
    canvas.clear({0.9f, 0.9f, 0.85f, 1});

    // Gradients: linear (repeat), radial (mirror), sweep.
    Paint g;
    g.shader = gradientShader({LinearGradient{{10, 0}, {60, 0}}, {{1, 0, 0, 1}, {0, 0, 1, 1}}, {}, TileMode::Repeat});
    canvas.drawRect({10, 10, 150, 70}, g);
    g.shader = gradientShader(
        {RadialGradient{{200, 40}, 20}, {{1, 1, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0, 0}}, {0, 0.5f, 1}, TileMode::Mirror});
    canvas.drawRect({160, 10, 240, 70}, g);
    g.shader = gradientShader({SweepGradient{{290, 40}, 0, 360},
                               {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 0, 0, 1}},
                               {},
                               TileMode::Clamp});
    Path circle;
    circle.addCircle({290, 40}, 30);
    canvas.drawPath(circle, g);

    // Strokes: caps, joins and a dash on a zig-zag.
    Path zig;
    zig.addPolygon({{20, 130}, {50, 90}, {80, 130}, {110, 90}}, false);
    Paint s;
    s.style = PaintStyle::Stroke;
    s.color = {0.1f, 0.2f, 0.6f, 1};
    s.stroke = {10, Cap::Butt, Join::Miter, 4};
    canvas.drawPath(zig, s);
    canvas.save();
    canvas.translate(110, 0);
    s.stroke = {10, Cap::Round, Join::Round, 4};
    canvas.drawPath(zig, s);
    canvas.translate(110, 0);
    s.stroke = {10, Cap::Square, Join::Bevel, 4};
    canvas.drawPath(zig, s);
    canvas.translate(110, 0);
    s.stroke = {4, Cap::Round, Join::Miter, 4};
    s.dashIntervals = {8, 6};
    canvas.drawPath(zig, s);
    canvas.restore();

    // A projective image.
    const auto quad = Matrix::squareToQuad({Point{30, 170}, Point{150, 160}, Point{170, 290}, Point{10, 270}});
    if (quad) {
        canvas.save();
        canvas.concat(*quad * Matrix::scale(1.0 / image.width(), 1.0 / image.height()));
        canvas.drawImage(image, 0, 0, {FilterMode::Linear, MipmapMode::Linear});
        canvas.restore();
    }

    // A half-opacity group of overlapping discs: the overlap does not show.
    Paint half;
    half.color.a = 0.5f;
    canvas.saveLayer(nullptr, &half);
    Paint red;
    red.color = {0.9f, 0.1f, 0.1f, 1};
    Path discs;
    discs.addCircle({220, 220}, 35);
    canvas.drawPath(discs, red);
    Path disc2;
    disc2.addCircle({255, 240}, 35);
    red.color = {0.1f, 0.6f, 0.1f, 1};
    canvas.drawPath(disc2, red);
    canvas.restore();

    // Blend modes: a blurred bar, then squares in several layer modes over it.
    Paint bar;
    bar.color = {0.2f, 0.5f, 0.9f, 1};
    bar.blurSigma = 3;
    canvas.drawRect({310, 170, 470, 200}, bar);
    const float modes[] = {2, 6, 11, 13};  // Multiply, Screen, Difference, Hue
    for (int i = 0; i < 4; ++i) {
        Paint p;
        p.color = {1, 0.6f, 0.1f, 1};
        p.blender = gammaBlend(modes[i]);
        canvas.drawRect({315.0 + 40 * i, 160, 345.0 + 40 * i, 210}, p);
    }

    // A clip and a vertex-coloured mesh.
    canvas.save();
    Path clip;
    clip.addCircle({390, 270}, 40);
    canvas.clipPath(clip);
    Vertices v;
    v.positions = {{340, 230}, {440, 230}, {440, 310}, {340, 310}};
    v.colors = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 0.2f}};
    v.indices = {0, 1, 2, 0, 2, 3};
    canvas.drawVertices(v, Paint{});
    canvas.restore();
}

std::vector<std::byte> sceneImageBytes() {
    const Bitmap b = sceneImage();
    std::vector<std::byte> bytes(32 * 32 * 4);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const float v = b.pixels[i];
        const float e = i % 4 == 3 ? v : srgbEncode(v);
        bytes[i] = std::byte(static_cast<std::uint8_t>(std::clamp(e, 0.0f, 1.0f) * 255 + 0.5f));
    }
    return bytes;
}

namespace {

struct Rings {
    Point centre;
    float spacing;
};

// Rings around a centre, showing the input picture through every other one.
Float4 rings(const PixelPass& pass, Point p) {
    const auto& u = pass.uniforms<Rings>();
    const double d = length(p - u.centre) / u.spacing;
    if (static_cast<int>(d) % 2 == 0) return pass.sample(0, (p - u.centre) * 0.5 + Point{16, 16});
    return {0.05f, 0.05f, 0.1f, 1};
}

// Keeps the brighter channel of source and destination, by channel.
Float4 lighterOf(const PixelPass&, Point, Float4 s, Float4 d) {
    return {std::max(s.x, d.x), std::max(s.y, d.y), std::max(s.z, d.z), std::max(s.w, d.w)};
}

}  // namespace

void drawPictureScene(Canvas& canvas, const ImageView& still, bool wideLight) {
    canvas.clear({0.15f, 0.15f, 0.17f, 1});
    const Image image = withMipmaps(still);

    // A floor tiled with the still, far edge narrow: left linear mipmaps,
    // right anisotropic.
    for (int side = 0; side < 2; ++side) {
        const double x0 = 10 + side * 235;
        const auto quad =
            Matrix::squareToQuad({Point{x0 + 95, 10}, Point{x0 + 130, 10}, Point{x0 + 225, 150}, Point{x0, 150}});
        if (!quad) continue;
        canvas.save();
        canvas.concat(*quad);
        auto shader = std::make_shared<Shader>();
        shader->source =
            ImageShader{image, TileMode::Repeat, TileMode::Repeat,
                        side == 0 ? Sampling{FilterMode::Linear, MipmapMode::Linear} : Sampling::anisotropic(16)};
        shader->localMatrix = Matrix::scale(1.0 / (32 * 6), 1.0 / (32 * 24));
        Paint floor;
        floor.shader = shader;
        canvas.drawRect({0, 0, 1, 1}, floor);
        canvas.restore();
    }

    // Colour filters on the still: as it is, desaturated, tinted, and as a
    // luma matte over an orange square.
    const double y = 170;
    canvas.drawImageRect(image, {10, y, 74, y + 64}, {FilterMode::Nearest});
    ColorMatrix grey;
    for (int r = 0; r < 3; ++r) {
        grey.m[static_cast<std::size_t>(r) * 5 + 0] = 0.2126f;
        grey.m[static_cast<std::size_t>(r) * 5 + 1] = 0.7152f;
        grey.m[static_cast<std::size_t>(r) * 5 + 2] = 0.0722f;
    }
    Paint p;
    p.colorFilter = matrixFilter(grey);
    canvas.drawImageRect(image, {84, y, 148, y + 64}, {FilterMode::Nearest}, &p);
    p.colorFilter = modeFilter({1, 0.3f, 0, 0.6f}, BlendMode::SrcATop);
    canvas.drawImageRect(image, {158, y, 222, y + 64}, {FilterMode::Linear}, &p);
    // The matte keeps the square where the still is bright, inside a layer of
    // its own as a layer with a track matte is drawn.
    const Rect bounds{232, y, 296, y + 64};
    canvas.saveLayer(&bounds, nullptr);
    Paint orange;
    orange.color = {1, 0.5f, 0, 1};
    canvas.drawRect(bounds, orange);
    Paint matte;
    matte.blender = modeBlender(BlendMode::DstIn);
    matte.colorFilter = lumaToAlphaFilter();
    canvas.saveLayer(&bounds, &matte);
    canvas.drawImageRect(image, bounds, {FilterMode::Linear});
    canvas.restore();
    canvas.restore();

    // A per-pixel shader of rings over the still, and a per-pixel blender.
    Paint ringPaint;
    auto shader = std::make_shared<Shader>();
    PixelShader pass;
    pass.fn = rings;
    pass.setUniforms(Rings{{350, y + 32}, 6});
    pass.inputs.push_back({image, TileMode::Mirror, TileMode::Mirror, {FilterMode::Linear}});
    shader->source = std::move(pass);
    ringPaint.shader = shader;
    Path disc;
    disc.addCircle({350, y + 32}, 32);
    canvas.drawPath(disc, ringPaint);
    auto blender = std::make_shared<PixelBlender>();
    blender->fn = lighterOf;
    Paint lighter;
    lighter.color = {0.1f, 0.3f, 0.9f, 1};
    lighter.pixelBlender = blender;
    canvas.drawImageRect(image, {396, y, 460, y + 64}, {FilterMode::Linear});
    Path ring;
    ring.addCircle({428, y + 32}, 24);
    canvas.drawPath(ring, lighter);

    // Image filters: a glow (a blur, then a colour matrix that brightens)
    // under a sharp star, and a wide soft light of sigma 96.
    Path star;
    for (int k = 0; k < 10; ++k) {
        const double a = k * 3.14159265358979 / 5, r = k % 2 ? 12 : 28;
        const Point q{60 + r * std::sin(a), 280 - r * std::cos(a)};
        if (k == 0) star.moveTo(q);
        else star.lineTo(q);
    }
    star.close();
    ColorMatrix bright;
    bright.m[0] = bright.m[6] = bright.m[12] = 3;
    auto glow = std::make_shared<ImageFilter>();
    glow->sigmaX = glow->sigmaY = 6;
    glow->colorFilter = matrixFilter(bright);
    Paint glowing;
    glowing.color = {1, 0.6f, 0.1f, 1};
    glowing.imageFilter = glow;
    glowing.blender = modeBlender(BlendMode::Screen);
    canvas.drawPath(star, glowing);
    Paint sharp;
    sharp.color = {1, 0.8f, 0.3f, 1};
    canvas.drawPath(star, sharp);
    if (!wideLight) return;
    auto soft = std::make_shared<ImageFilter>();
    soft->sigmaX = soft->sigmaY = 96;
    Paint light;
    light.color = {2, 4, 8, 1};  // bright light: its sum spreads thin
    light.imageFilter = soft;
    light.blender = modeBlender(BlendMode::Plus);
    canvas.drawRect({250, 255, 330, 315}, light);
}

}  // namespace oxle::canvas::testing
