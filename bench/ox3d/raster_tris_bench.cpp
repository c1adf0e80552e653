// Speed of turning a frame's triangles into raster triangles (vertices to
// clip space, then the chunks of triangle set-up on the shared pool) against
// the same work on one thread and against copying the bytes of the finished
// triangle list.
#include "base/parallel.h"
#include "ox3d/raster_tris.h"
#include "raster_grid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

size_t rasterize(const ox3d::Frame& frame, std::vector<ox3d::vec4>& clip) {
    ox3d::mat4 viewProj;  // the grid already lies in clip space
    viewProj.m[14] = 0.5f;
    ox3d::projectVertices(frame.positions, viewProj, clip);
    const ox3d::RasterSetup setup{&frame, clip, frame.sampleWidth, frame.sampleHeight, true, false, {}, {}};
    const std::vector<ox3d::Part> parts = ox3d::setupChunks(setup);
    size_t kept = 0;
    for (const ox3d::Part& part : parts) kept += part.tris.size();
    return kept;
}

// 180,000 triangles set up on the pool, against one thread and against
// a copy of as many finished raster triangles.
void BM_SetupRasterTris(benchmark::State& state) {
    ox3d::Frame frame;
    oxle::bench::fillGrid(frame, 300);
    std::vector<ox3d::vec4> clip;
    const std::vector<ox3d::RTri> finished(frame.triMaterials.size());
    double pool = 0, serial = 0, copy = 0;
    size_t kept = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kept = rasterize(frame, clip);
        const double p = std::chrono::duration<double>(Clock::now() - t0).count();
        {
            oxle::base::SerialScope one;
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(rasterize(frame, clip));
            serial += std::chrono::duration<double>(Clock::now() - t1).count();
        }
        const auto t2 = Clock::now();
        std::vector<ox3d::RTri> out(finished.size());
        std::memcpy(static_cast<void*>(out.data()), finished.data(), out.size() * sizeof(ox3d::RTri));
        benchmark::DoNotOptimize(out.data());
        copy += std::chrono::duration<double>(Clock::now() - t2).count();
        pool += p;
        state.SetIterationTime(p);
    }
    state.counters["triangles_kept"] = static_cast<double>(kept);
    state.counters["speedup_vs_one_thread"] = serial / pool;
    state.counters["time_vs_memcpy"] = pool / copy;
}
BENCHMARK(BM_SetupRasterTris)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
