#include "test_scene.h"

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

}  // namespace oxle::canvas::testing
