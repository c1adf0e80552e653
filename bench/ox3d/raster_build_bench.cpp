// Speed of the frame-wide raster steps and the glow: buildRasterTris over a
// grid that crosses the near plane and the guard band, then binning into the
// CPU tiles; and the glow of a full HD picture with two groups. Each against
// the same work on one thread and against copying the bytes it produces.
#include "base/parallel.h"
#include "ox3d/bloom.h"
#include "ox3d/raster_build.h"
#include "raster_grid.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The benchmark grid pushed past the view and the guard band and tilted in
// depth, so that a tenth of it lies behind the near plane and one column
// reaches far past the guard band.
void fillClippedGrid(ox3d::Frame& frame, int side) {
    oxle::bench::fillGrid(frame, side);
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            ox3d::vec3& p = frame.positions[static_cast<size_t>(y * (side + 1) + x)];
            const float v = static_cast<float>(y) / static_cast<float>(side);
            p = {x == side ? 12.0f : 1.2f * p.x, 1.2f * p.y, 0.9f - 2.1f * v};
        }
}

size_t buildAndBin(ox3d::Frame& frame, std::vector<ox3d::RTri>& tris, std::vector<std::vector<uint32_t>>& bins) {
    const size_t vertices = frame.positions.size();
    ox3d::buildRasterTris(frame, ox3d::mat4{}, frame.sampleWidth, frame.sampleHeight, true, tris, false);
    const ox3d::TileGrid g = ox3d::cpuTileGrid(frame.sampleWidth, frame.sampleHeight, frame.ss, 1);
    ox3d::binTiles(tris, g.tileSize, g.tilesX, g.tilesY, bins, g.margin);
    // Take the clipped pieces' vertices off again for the next run.
    frame.positions.resize(vertices);
    frame.normals.resize(vertices);
    frame.uvs.resize(vertices);
    return tris.size();
}

// 180,000 triangles built and binned on the pool, against one thread and
// against a copy of as many finished raster triangles.
void BM_BuildAndBinRasterTris(benchmark::State& state) {
    ox3d::Frame frame;
    fillClippedGrid(frame, 300);
    std::vector<ox3d::RTri> tris;
    std::vector<std::vector<uint32_t>> bins;
    const std::vector<ox3d::RTri> finished(frame.triMaterials.size());
    double pool = 0, serial = 0, copy = 0;
    size_t kept = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        kept = buildAndBin(frame, tris, bins);
        const double p = seconds(t0);
        {
            oxle::base::SerialScope one;
            const auto t1 = Clock::now();
            benchmark::DoNotOptimize(buildAndBin(frame, tris, bins));
            serial += seconds(t1);
        }
        const auto t2 = Clock::now();
        std::vector<ox3d::RTri> out(finished.size());
        std::memcpy(static_cast<void*>(out.data()), finished.data(), out.size() * sizeof(ox3d::RTri));
        benchmark::DoNotOptimize(out.data());
        copy += seconds(t2);
        pool += p;
        state.SetIterationTime(p);
    }
    state.counters["triangles_kept"] = static_cast<double>(kept);
    state.counters["speedup_vs_one_thread"] = serial / pool;
    state.counters["time_vs_memcpy"] = pool / copy;
}
BENCHMARK(BM_BuildAndBinRasterTris)->UseManualTime()->Unit(benchmark::kMillisecond);

// The glow of a 1920 x 1080 picture with two groups (radii 64 and 200),
// against one thread and against copying the picture's bytes.
void BM_BloomFullHd(benchmark::State& state) {
    constexpr int w = 1920, h = 1080;
    const size_t floats = 4 * static_cast<size_t>(w) * h;
    std::vector<float> source(floats, 0.0f);
    for (size_t i = 0; i < floats; i += 4) {
        const size_t pixel = i / 4;
        if (pixel % 97 < 20) {
            source[i] = source[i + 1] = source[i + 2] = 0.8f;
            source[i + 3] = static_cast<float>(1 + (pixel / 4096) % 2);
        }
    }
    const std::vector<float> base(floats, 0.25f);
    std::vector<float> picture;
    const float radii[] = {64, 200};
    const float strengths[] = {1, 0.5f};
    double pool = 0, serial = 0, copy = 0;
    for (auto _ : state) {
        picture = base;
        const auto t0 = Clock::now();
        ox3d::bloomPicture(picture.data(), source.data(), w, h, radii, strengths);
        const double p = seconds(t0);
        {
            oxle::base::SerialScope one;
            picture = base;
            const auto t1 = Clock::now();
            ox3d::bloomPicture(picture.data(), source.data(), w, h, radii, strengths);
            serial += seconds(t1);
        }
        const auto t2 = Clock::now();
        std::memcpy(picture.data(), base.data(), floats * sizeof(float));
        benchmark::DoNotOptimize(picture.data());
        copy += seconds(t2);
        pool += p;
        state.SetIterationTime(p);
    }
    state.counters["speedup_vs_one_thread"] = serial / pool;
    state.counters["time_vs_memcpy"] = pool / copy;
}
BENCHMARK(BM_BloomFullHd)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
