// The blur effects on a full-HD float frame, against FFmpeg's filters doing
// the like on the same frame in the same run (the harness of peer.h).
// The Gaussian also reports reads_per_texel, how often its row passes read
// each source texel through workgroup memory. Spin and Lens Blur have no
// like in FFmpeg and report megapixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "effects/gaussian_blur.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_Gaussian(benchmark::State& state) {
    const double radius = double(state.range(0));
    const effects::GaussianPlan plan = effects::planGaussian(radius, true);
    char filter[64];
    std::snprintf(filter, sizeof filter, "gblur=sigma=%.4f", radius / 3);
    runEffect(state, "oxle.gaussianBlur", {{"amount", radius}}, filter);
    const double stretches = std::floor((255.0 * plan.step + 1 + 2 * plan.halfWidth + 255) / 256);
    state.counters["reads_per_texel"] = stretches / plan.step;
    state.counters["step"] = plan.step;
}
BENCHMARK(BM_Gaussian)
    ->Arg(3)
    ->Arg(10)
    ->Arg(23)
    ->Arg(24)
    ->Arg(60)
    ->Arg(150)
    ->Arg(400)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One horizontal and one vertical box pass against avgblur.
void BM_FastBox(benchmark::State& state) {
    const int radius = int(state.range(0));
    runEffect(state, "oxle.fastBoxBlur", {{"fastBox.amount", double(radius)}, {"blur.iterations", 1.0}},
              "avgblur=sizeX=" + std::to_string(radius) + ":sizeY=" + std::to_string(radius));
}
BENCHMARK(BM_FastBox)->Arg(2)->Arg(10)->Arg(50)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

// Three iterations. FFmpeg's boxblur has the like, but its float formats
// crash FFmpeg 5.1 (a heap fault inside the filter), so it runs alone.
void BM_FastBoxThreeIterations(benchmark::State& state) {
    runEffect(state, "oxle.fastBoxBlur", {{"fastBox.amount", double(state.range(0))}, {"blur.iterations", 3.0}}, "");
}
BENCHMARK(BM_FastBoxThreeIterations)->Arg(10)->Arg(50)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Directional(benchmark::State& state) {
    const double length = double(state.range(0));
    char filter[64];
    std::snprintf(filter, sizeof filter, "dblur=angle=45:radius=%.1f", length);
    runEffect(state, "oxle.directionalBlur", {{"directional.length", length}, {"directional.direction", 45.0}}, filter);
}
BENCHMARK(BM_Directional)->Arg(16)->Arg(100)->Arg(400)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Spin(benchmark::State& state) {
    runEffect(state, "oxle.spinBlur", {{"spin.angle", double(state.range(0))}}, "");
}
BENCHMARK(BM_Spin)->Arg(2)->Arg(10)->Arg(45)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LensBlur(benchmark::State& state) {
    runEffect(state, "oxle.lensBlur", {{"lensBlur.strength", 0.5}, {"lensBlur.samples", double(state.range(0))}}, "");
}
BENCHMARK(BM_LensBlur)->Arg(5)->Arg(20)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
