// Speed of the heaviest texel work of the 3D assets: turning an environment
// picture into lighting (glossy prefiltering on the shared workers) and
// building a texture's mip chain, each against the same work run serially
// in the same run (the ratio is the counter).
#include "base/parallel.h"
#include "ox3d/environment.h"
#include "ox3d/texture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

template <class Work>
void timeAgainstSerial(benchmark::State& state, Work&& work) {
    double serialSeconds = 0, parallelSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        {
            oxle::base::SerialScope serial;
            work();
        }
        const auto t1 = Clock::now();
        work();
        const auto t2 = Clock::now();
        serialSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double p = std::chrono::duration<double>(t2 - t1).count();
        parallelSeconds += p;
        state.SetIterationTime(p);
    }
    state.counters["speedup_vs_serial"] = serialSeconds / parallelSeconds;
    state.counters["threads"] = oxle::base::parallelThreadCount();
}

void BM_BuildStudioLighting(benchmark::State& state) {
    const ox3d::EnvLevel studio = ox3d::studioPicture();
    timeAgainstSerial(state, [&] { benchmark::DoNotOptimize(ox3d::buildIBL(studio)); });
}
BENCHMARK(BM_BuildStudioLighting)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BuildMips4K(benchmark::State& state) {
    ox3d::Texture tex;
    tex.levels.push_back({4096, 4096, std::vector<uint8_t>(size_t{4096} * 4096 * 4, 77)});
    timeAgainstSerial(state, [&] {
        tex.buildMips();
        benchmark::DoNotOptimize(tex.levels.back().rgba.data());
    });
}
BENCHMARK(BM_BuildMips4K)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
