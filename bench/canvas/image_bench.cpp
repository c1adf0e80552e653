// Drawing full-frame pictures with the float canvas: an 8-bit sRGB still and
// a half-float video frame against the same picture in 32-bit float, and the
// cost a colour-matrix filter adds to a full-frame draw against one memcpy
// of the float frame, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "canvas/canvas.h"

namespace {

using namespace oxle::canvas;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

struct Pictures {
    std::vector<std::byte> rgba8, half, f32;
    ImageView view8, view16, view32;
};

Pictures makePictures() {
    Pictures p;
    const std::size_t n = std::size_t{kWidth} * kHeight;
    p.rgba8.resize(n * 4);
    p.half.resize(n * 8);
    p.f32.resize(n * 16);
    std::mt19937 rng(5);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t b[4];
        for (auto& v : b) v = static_cast<std::uint8_t>(rng());
        std::memcpy(&p.rgba8[i * 4], b, 4);
        std::uint16_t h[4];
        float f[4];
        for (int k = 0; k < 4; ++k) {
            f[k] = b[k] / 255.0f;
            h[k] = oxle::gpu::floatToHalf(f[k]);
        }
        std::memcpy(&p.half[i * 8], h, 8);
        std::memcpy(&p.f32[i * 16], f, 16);
    }
    p.view8 = {p.rgba8.data(), kWidth, kHeight, kWidth * 4, PixelFormat::RGBA8, AlphaType::Straight, Transfer::Srgb};
    p.view16 = {p.half.data(), kWidth, kHeight, kWidth * 8, PixelFormat::RGBA16F};
    p.view32 = {p.f32.data(), kWidth, kHeight, kWidth * 16, PixelFormat::RGBA32F};
    return p;
}

// One full-frame draw: scaled a little with bilinear sampling, as a layer's
// footage is drawn under the view matrix.
double drawOnce(Canvas& canvas, const Image& image, const Paint* paint) {
    const auto t0 = Clock::now();
    canvas.drawImageRect(image, {0, 0, kWidth, kHeight}, {FilterMode::Linear}, paint);
    return std::chrono::duration<double>(Clock::now() - t0).count();
}

void BM_DrawFullFrameImageByFormat(benchmark::State& state) {
    const Pictures p = makePictures();
    Bitmap target(kWidth, kHeight);
    Canvas canvas(pixmapOf(target));
    const Image i8 = imageOf(p.view8), i16 = imageOf(p.view16), i32 = imageOf(p.view32);
    double t8 = 0, t16 = 0, t32 = 0;
    for (auto _ : state) {
        t32 += drawOnce(canvas, i32, nullptr);
        t8 += drawOnce(canvas, i8, nullptr);
        t16 += drawOnce(canvas, i16, nullptr);
        benchmark::DoNotOptimize(target.pixels.data());
    }
    // Time of the 8-bit and half-float draws over the 32-bit float draw.
    state.counters["rgba8_over_f32"] = t8 / t32;
    state.counters["f16_over_f32"] = t16 / t32;
}
BENCHMARK(BM_DrawFullFrameImageByFormat)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ColorMatrixOnFullFrameDrawVsMemcpy(benchmark::State& state) {
    const Pictures p = makePictures();
    Bitmap target(kWidth, kHeight), copy(kWidth, kHeight);
    Canvas canvas(pixmapOf(target));
    const Image image = imageOf(p.view32);
    Paint filtered;
    ColorMatrix m;
    m.m = {0.9f, 0.1f, 0, 0, 0.02f, 0, 0.8f, 0.2f, 0, 0, 0.1f, 0, 0.9f, 0, 0, 0, 0, 0, 1, 0};
    filtered.colorFilter = matrixFilter(m);
    double plain = 0, withFilter = 0, memcpyTime = 0;
    for (auto _ : state) {
        plain += drawOnce(canvas, image, nullptr);
        withFilter += drawOnce(canvas, image, &filtered);
        const auto t0 = Clock::now();
        std::memcpy(copy.pixels.data(), target.pixels.data(), target.pixels.size() * sizeof(float));
        memcpyTime += std::chrono::duration<double>(Clock::now() - t0).count();
        benchmark::DoNotOptimize(copy.pixels.data());
    }
    // What the filter adds, in memcpys of the float frame.
    state.counters["filter_cost_in_memcpys"] = (withFilter - plain) / memcpyTime;
    state.counters["filtered_over_plain"] = withFilter / plain;
}
BENCHMARK(BM_ColorMatrixOnFullFrameDrawVsMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
