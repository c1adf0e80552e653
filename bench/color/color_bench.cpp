// Speed of the ACES 2.0 forward transform and of one whole grade per pixel
// over a 1920 x 1080 float frame, on all cores through the shared
// parallelFor, one row a chunk. No peer does
// the same work on this machine, so each kernel is also run on one core and
// the speed-up is reported beside the pixel rate.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "color/aces2.h"
#include "color/grade.h"
#include "base/parallel.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// A frame of scene-linear AP0 values: a hue sweep across, exposure down.
std::vector<float> sceneFrame() {
    std::vector<float> f(static_cast<std::size_t>(kWidth * kHeight * 3));
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const double h = 6.283185307179586 * x / kWidth;
            const double e = std::exp2(6.0 - 14.0 * y / kHeight) * 0.18;
            float* p = &f[static_cast<std::size_t>((y * kWidth + x) * 3)];
            p[0] = static_cast<float>(e * (0.6 + 0.4 * std::cos(h)));
            p[1] = static_cast<float>(e * (0.6 + 0.4 * std::cos(h - 2.094)));
            p[2] = static_cast<float>(e * (0.6 + 0.4 * std::cos(h + 2.094)));
        }
    return f;
}

// workers 1: every row in order on this thread; otherwise the shared pool.
template <typename Row>
void overRows(int workers, const Row& row) {
    if (workers <= 1) {
        for (int y = 0; y < kHeight; ++y) row(y);
        return;
    }
    oxle::base::parallelFor({0, kHeight}, 1, [&row](oxle::base::IndexRange r) {
        for (std::int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
    });
}

int allCores() { return oxle::base::parallelThreadCount(); }

void forwardFrame(const std::vector<float>& in, std::vector<float>& out, int workers) {
    overRows(workers, [&](int y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>((y * kWidth + x) * 3);
            const auto d = oxle::color::aces2::forward({in[i], in[i + 1], in[i + 2]});
            std::copy(d.begin(), d.end(), out.begin() + static_cast<std::ptrdiff_t>(i));
        }
    });
}

void gradeFrame(const std::vector<float>& in, std::vector<float>& out, int workers) {
    const oxle::color::Profile& profile = *oxle::color::findProfile("slog3-sgamut3cine");
    oxle::color::GradeValues grade;
    grade.exposure = 0.3;
    grade.contrast = 1.1;
    grade.saturation = 1.2;
    grade.lift.master = 0.02;
    grade.gain.x = 0.1;
    overRows(workers, [&](int y) {
        for (int x = 0; x < kWidth; ++x) {
            const auto i = static_cast<std::size_t>((y * kWidth + x) * 3);
            // Code values of the frame's light, roughly as a camera would store them.
            const oxle::color::Rgb code{in[i] * 0.5, in[i + 1] * 0.5, in[i + 2] * 0.5};
            const oxle::color::Rgb d = oxle::color::gradePixel(profile, grade, code, false, 10);
            for (std::size_t c = 0; c < 3; ++c) out[i + c] = static_cast<float>(d[c]);
        }
    });
}

template <void (*Kernel)(const std::vector<float>&, std::vector<float>&, int)>
void run(benchmark::State& state) {
    const std::vector<float> in = sceneFrame();
    std::vector<float> out(in.size());
    (void)oxle::color::aces2::params();
    const int workers = state.range(0) == 0 ? allCores() : 1;
    for (auto _ : state) {
        Kernel(in, out, workers);
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.counters["pixels/s"] =
        benchmark::Counter(static_cast<double>(kWidth) * kHeight, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["workers"] = workers;
}

// Pixel rate on all cores over the rate on one core, measured in the same run.
template <void (*Kernel)(const std::vector<float>&, std::vector<float>&, int)>
void speedUp(benchmark::State& state) {
    const std::vector<float> in = sceneFrame();
    std::vector<float> out(in.size());
    (void)oxle::color::aces2::params();
    double serial = 0;
    double parallel = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        Kernel(in, out, 1);
        const auto t1 = std::chrono::steady_clock::now();
        Kernel(in, out, allCores());
        const auto t2 = std::chrono::steady_clock::now();
        serial += std::chrono::duration<double>(t1 - t0).count();
        parallel += std::chrono::duration<double>(t2 - t1).count();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["speedup"] = serial / parallel;
    state.counters["workers"] = allCores();
}

}  // namespace

BENCHMARK(run<forwardFrame>)->Name("Aces2Forward1080p/allCores")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(run<gradeFrame>)->Name("GradePixel1080p/allCores")->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(speedUp<forwardFrame>)
    ->Name("Aces2Forward1080p/speedUpOverOneCore")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(speedUp<gradeFrame>)
    ->Name("GradePixel1080p/speedUpOverOneCore")
    ->Iterations(2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
