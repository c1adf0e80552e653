// The float canvas against Cairo on an 8-bit surface, drawing the same
// 1,000 anti-aliased paths (each filled, then stroked) into a 1920 x 1080
// frame, the compositing rate of a full-frame layer with a blend mode, and a
// frame-sized shape with a soft edge of sigma 64 to 4000 against the same
// shape at sigma 256 (where wider blurs start to draw their mask reduced).
// The sRGB-encoded blend rows also run on a title card's picture, mostly
// transparent, against memcpy of the same destination rows ("ratio": memcpy's
// time over ours, below 1 we take longer).
#include <benchmark/benchmark.h>
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <cstring>
#include <random>

#include "canvas/canvas.h"
#include "canvas/coverage.h"

namespace {

using namespace oxle::canvas;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kPathCount = 1000;

struct Shape {
    Path path;
    Color4f color;
};

// Stars and curved blobs, 20 to 120 pixels across, all over the frame.
std::vector<Shape> makeShapes() {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<Shape> shapes;
    for (int i = 0; i < kPathCount; ++i) {
        const Point c{u(rng) * kWidth, u(rng) * kHeight};
        const double r = 10 + u(rng) * 50;
        Path p;
        const int n = 5 + i % 4;
        for (int k = 0; k < 2 * n; ++k) {
            const double a = std::numbers::pi * k / n;
            const double rr = k % 2 ? r * 0.5 : r;
            const Point q{c.x + rr * std::cos(a), c.y + rr * std::sin(a)};
            if (k == 0) p.moveTo(q);
            else if (i % 2) p.quadTo({c.x + rr * 1.2 * std::cos(a - 0.3), c.y + rr * 1.2 * std::sin(a - 0.3)}, q);
            else p.lineTo(q);
        }
        p.close();
        shapes.push_back(
            {std::move(p), {static_cast<float>(u(rng)), static_cast<float>(u(rng)), static_cast<float>(u(rng)), 0.7f}});
    }
    return shapes;
}

void drawCairo(cairo_t* cr, const std::vector<Shape>& shapes) {
    for (const Shape& s : shapes) {
        sendPath(cr, s.path);
        cairo_set_source_rgba(cr, s.color.r, s.color.g, s.color.b, s.color.a);
        cairo_fill_preserve(cr);
        cairo_set_source_rgba(cr, 0, 0, 0, 1);
        cairo_set_line_width(cr, 3);
        cairo_stroke(cr);
    }
}

void drawCanvas(Canvas& canvas, const std::vector<Shape>& shapes) {
    Paint fill, stroke;
    stroke.style = PaintStyle::Stroke;
    stroke.stroke.width = 3;
    for (const Shape& s : shapes) {
        fill.color = s.color;
        canvas.drawPath(s.path, fill);
        canvas.drawPath(s.path, stroke);
    }
}

void BM_FillAndStroke1000PathsVsCairo(benchmark::State& state) {
    const std::vector<Shape> shapes = makeShapes();
    Bitmap target(kWidth, kHeight);
    Canvas canvas(pixmapOf(target));
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kWidth, kHeight);
    cairo_t* cr = cairo_create(surface);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
    double ours = 0, peer = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        drawCanvas(canvas, shapes);
        auto t1 = std::chrono::steady_clock::now();
        drawCairo(cr, shapes);
        cairo_surface_flush(surface);
        auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(target.pixels.data());
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    // Time of the float canvas over Cairo's 8-bit time for the same paths.
    state.counters["float_over_cairo"] = ours / peer;
    state.counters["paths_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()) * kPathCount / ours);
}
BENCHMARK(BM_FillAndStroke1000PathsVsCairo)->Unit(benchmark::kMillisecond)->UseRealTime();

void compositeLayer(benchmark::State& state, Blender blender) {
    Bitmap target(kWidth, kHeight);
    std::fill(target.pixels.begin(), target.pixels.end(), 0.5f);
    Canvas canvas(pixmapOf(target));
    Paint layerPaint;
    layerPaint.color.a = 0.8f;
    layerPaint.blender = blender;
    Paint fill;
    fill.color = {0.9f, 0.4f, 0.2f, 0.9f};
    for (auto _ : state) {
        canvas.saveLayer(nullptr, &layerPaint);
        canvas.drawPaint(fill);
        canvas.restore();
        benchmark::DoNotOptimize(target.pixels.data());
    }
    // Pixels composited per second (the layer's fill and its restore).
    state.counters["pixels_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
}

void BM_CompositeFullFrameLayerGammaMultiply(benchmark::State& state) { compositeLayer(state, gammaBlend(2)); }
void BM_CompositeFullFrameLayerMultiply(benchmark::State& state) {
    compositeLayer(state, modeBlender(BlendMode::Multiply));
}
void BM_CompositeFullFrameLayerSrcOver(benchmark::State& state) { compositeLayer(state, Blender{}); }
BENCHMARK(BM_CompositeFullFrameLayerGammaMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeFullFrameLayerMultiply)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CompositeFullFrameLayerSrcOver)->Unit(benchmark::kMillisecond)->UseRealTime();

// A title card's layer picture: transparent but for a band of letter-like
// blocks across the middle, opaque inside with a partial texel at each edge.
std::vector<Float4> titleCard() {
    std::vector<Float4> p(std::size_t{kWidth} * kHeight);
    const Float4 ink{0.9f, 0.6f, 0.2f, 1};
    for (int y = 420; y < 660; ++y)
        for (int x = 300; x < 1620; ++x) {
            const int k = (x - 300) % 60;
            if (k > 40) continue;
            p[std::size_t(y) * kWidth + std::size_t(x)] = k == 0 || k == 40 ? ink * 0.5f : ink;
        }
    return p;
}

// A backdrop of a different colour in every pixel, as footage or a
// gradient gives it.
std::vector<Float4> backdrop() {
    std::vector<Float4> p(std::size_t{kWidth} * kHeight);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            p[std::size_t(y) * kWidth + std::size_t(x)] = {0.1f + 0.8f * float(x) / kWidth,
                                                           0.1f + 0.8f * float(y) / kHeight, 0.3f, 1};
    return p;
}

// The card blended over the backdrop row by row, against memcpy putting the
// backdrop back in the same rows.
void blendTitleCard(benchmark::State& state, Blender blender) {
    const std::vector<Float4> src = titleCard(), back = backdrop();
    std::vector<Float4> dst = back;
    double ours = 0, peer = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < kHeight; ++y) {
            const std::size_t row = std::size_t(y) * kWidth;
            blendRow(blender, src.data() + row, dst.data() + row, nullptr, kWidth);
        }
        benchmark::DoNotOptimize(dst.data());
        const auto t1 = std::chrono::steady_clock::now();
        for (int y = 0; y < kHeight; ++y) {
            const std::size_t row = std::size_t(y) * kWidth;
            std::memcpy(dst.data() + row, back.data() + row, kWidth * sizeof(Float4));
        }
        benchmark::DoNotOptimize(dst.data());
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        peer += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = ours / n * 1e3;
    state.counters["memcpy_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer / ours;
}

void BM_BlendTitleCardGammaNormal(benchmark::State& state) { blendTitleCard(state, gammaBlend(0)); }
void BM_BlendTitleCardGammaMultiply(benchmark::State& state) { blendTitleCard(state, gammaBlend(2)); }
void BM_BlendTitleCardScreen(benchmark::State& state) { blendTitleCard(state, modeBlender(BlendMode::Screen)); }
BENCHMARK(BM_BlendTitleCardGammaNormal)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BlendTitleCardGammaMultiply)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_BlendTitleCardScreen)->Unit(benchmark::kMillisecond)->UseManualTime();

// A frame-sized ellipse drawn with a mask blur; the counter is its time over
// the same ellipse at sigma 256, measured side by side.
void BM_SoftEdgedFrameShape(benchmark::State& state) {
    constexpr double kReferenceSigma = 256;
    Bitmap target(kWidth, kHeight);
    Canvas canvas(pixmapOf(target));
    Path ellipse;
    ellipse.addOval({100, 80, kWidth - 100.0, kHeight - 80.0});
    Paint soft;
    soft.color = {0.9f, 0.4f, 0.2f, 1};
    const auto draw = [&](double sigma) {
        soft.blurSigma = sigma;
        const auto t0 = std::chrono::steady_clock::now();
        canvas.drawPath(ellipse, soft);
        benchmark::DoNotOptimize(target.pixels.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    };
    const double sigma = static_cast<double>(state.range(0));
    draw(sigma);
    draw(kReferenceSigma);
    double own = 0, reference = 0;
    for (auto _ : state) {
        const double t = draw(sigma);
        own += t;
        reference += draw(kReferenceSigma);
        state.SetIterationTime(t);
    }
    state.counters["over_sigma256"] = own / reference;
}
BENCHMARK(BM_SoftEdgedFrameShape)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1000)
    ->Arg(4000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

}  // namespace
