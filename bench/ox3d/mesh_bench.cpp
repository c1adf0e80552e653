// Speed of the 3D engine's fork-join loop against a plain loop on the same
// uneven items, and of finishing a mesh against copying its vectors.
#include "ox3d/mesh.h"
#include "ox3d/parallel.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Work that grows with the index, like glyphs of very different complexity.
double unevenItem(int i) {
    double sum = 0;
    const int steps = 2000 + (i % 17) * 4000;
    for (int k = 0; k < steps; ++k) sum += std::sin(k * 0.001 + i);
    return sum;
}

void BM_ParallelForUnevenItems(benchmark::State& state) {
    constexpr int kItems = 256;
    std::vector<double> out(kItems);
    double serialSeconds = 0, parallelSeconds = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        for (int i = 0; i < kItems; ++i) out[static_cast<size_t>(i)] = unevenItem(i);
        const auto t1 = Clock::now();
        ox3d::parallelFor(kItems, [&](int i) { out[static_cast<size_t>(i)] = unevenItem(i); });
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(out.data());
        serialSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double p = std::chrono::duration<double>(t2 - t1).count();
        parallelSeconds += p;
        state.SetIterationTime(p);
    }
    state.counters["speedup_vs_plain_loop"] = serialSeconds / parallelSeconds;
}
BENCHMARK(BM_ParallelForUnevenItems)->UseManualTime()->Unit(benchmark::kMillisecond);

ox3d::Builder bigBuilder() {
    ox3d::Builder b;
    for (int i = 0; i < 200000; ++i) {
        const float x = static_cast<float>(i);
        b.tri(i % 4, {x, 0, 0}, {x, 1, 0}, {x, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0}, {1, 0}, {0, 1});
    }
    return b;
}

// finishMesh moves the vertex lists; the peer copies them as a copying
// finish would. The ratio is finish time over copy time.
void BM_FinishMeshAgainstCopy(benchmark::State& state) {
    const ox3d::Builder source = bigBuilder();
    double finishSeconds = 0, copySeconds = 0;
    for (auto _ : state) {
        ox3d::Builder b = source;
        const auto t0 = Clock::now();
        auto mesh = ox3d::finishMesh(b);
        const auto t1 = Clock::now();
        ox3d::Mesh copy = source.mesh;
        const auto t2 = Clock::now();
        benchmark::DoNotOptimize(mesh.get());
        benchmark::DoNotOptimize(copy.positions.data());
        const double f = std::chrono::duration<double>(t1 - t0).count();
        finishSeconds += f;
        copySeconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(f);
    }
    state.counters["finish_over_copy"] = finishSeconds / copySeconds;
}
BENCHMARK(BM_FinishMeshAgainstCopy)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
