// Gaussian blurs of a 1920 x 1080 frame: the mask blur (one channel, in
// place) and the picture blur (premultiplied RGBA), at sigma 32 (direct
// convolution), 96 and 200 (halved, blurred, doubled back), and the time of
// sigma 200 over sigma 32 measured side by side in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "canvas/blur.h"

namespace {

using namespace oxle::canvas;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// Hard-edged rectangles of random values, as masks and layers hold them.
std::vector<float> frame(int channels) {
    std::vector<float> v(static_cast<std::size_t>(kWidth) * kHeight * channels, 0.0f);
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> x(0, kWidth - 1), y(0, kHeight - 1), size(20, 400);
    std::uniform_real_distribution<float> value(0, 1);
    for (int k = 0; k < 200; ++k) {
        const int x0 = x(rng), y0 = y(rng), x1 = std::min(kWidth, x0 + size(rng)),
                  y1 = std::min(kHeight, y0 + size(rng));
        const float a = value(rng);
        for (int yy = y0; yy < y1; ++yy)
            for (int xx = x0; xx < x1; ++xx)
                for (int c = 0; c < channels; ++c)
                    v[(static_cast<std::size_t>(yy) * kWidth + xx) * channels + c] =
                        c == 3 || channels == 1 ? a : a * value(rng);
    }
    return v;
}

// One blur of each kind, restoring the mask's input first (outside the time).
struct Blurs {
    std::vector<float> coverage = frame(1), rgba = frame(4), work, out = std::vector<float>(rgba.size()), scratch;
    double blurMask(double sigma) {
        work = coverage;
        const auto t0 = std::chrono::steady_clock::now();
        gaussianBlur(work.data(), kWidth, kHeight, sigma, scratch);
        benchmark::DoNotOptimize(work.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    double blurRgba(double sigma) {
        const auto t0 = std::chrono::steady_clock::now();
        blurPicture(ImageView::ofFloats(rgba.data(), kWidth, kHeight, std::int64_t{kWidth} * 4), out.data(),
                    std::int64_t{kWidth} * 4, sigma, sigma, scratch);
        benchmark::DoNotOptimize(out.data());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
};

void BM_MaskBlur(benchmark::State& state) {
    Blurs b;
    const double sigma = static_cast<double>(state.range(0));
    b.blurMask(sigma);  // warm the scratch
    for (auto _ : state) state.SetIterationTime(b.blurMask(sigma));
}
void BM_PictureBlur(benchmark::State& state) {
    Blurs b;
    const double sigma = static_cast<double>(state.range(0));
    b.blurRgba(sigma);
    for (auto _ : state) state.SetIterationTime(b.blurRgba(sigma));
}
BENCHMARK(BM_MaskBlur)->Arg(32)->Arg(96)->Arg(200)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PictureBlur)->Arg(32)->Arg(96)->Arg(200)->Unit(benchmark::kMillisecond)->UseManualTime();

// Sigma 200 and sigma 32 in turn on the same frame; the counter is the time
// of the wide blur over the narrow one.
template <bool Picture>
void wideOverNarrow(benchmark::State& state) {
    Blurs b;
    const auto run = [&](double sigma) { return Picture ? b.blurRgba(sigma) : b.blurMask(sigma); };
    run(200);
    run(32);
    double wide = 0, narrow = 0;
    for (auto _ : state) {
        const double w = run(200), n = run(32);
        wide += w;
        narrow += n;
        state.SetIterationTime(w + n);
    }
    state.counters["sigma200_over_sigma32"] = wide / narrow;
}
void BM_MaskBlurSigma200OverSigma32(benchmark::State& state) { wideOverNarrow<false>(state); }
void BM_PictureBlurSigma200OverSigma32(benchmark::State& state) { wideOverNarrow<true>(state); }
BENCHMARK(BM_MaskBlurSigma200OverSigma32)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PictureBlurSigma200OverSigma32)->Unit(benchmark::kMillisecond)->UseManualTime();

}  // namespace
