// Speed of extruding a long line of bevelled letters with buildGlyphParts
// split into parallel pieces, against the same call with the split turned
// off (one serial buildGlyph over every outline), on the same outlines.
#include "ox3d/bevel.h"
#include "ox3d/mesh.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <numbers>

namespace {

using Clock = std::chrono::steady_clock;

// Sixty letter-like pieces one unit apart: a ring with a counter, a third
// of them with a separate dot above, as in a line of text.
ox3d::PathsD longLine() {
    constexpr int kLetters = 60;
    constexpr int kSides = 40;
    ox3d::PathsD paths;
    for (int l = 0; l < kLetters; ++l) {
        const double cx = l * 1.0;
        ox3d::PathD outer, hole;
        for (int k = 0; k < kSides; ++k) {
            const double a = 2 * std::numbers::pi * k / kSides;
            outer.push_back({cx + 0.4 * std::cos(a), 0.5 * std::sin(a)});
            hole.push_back({cx + 0.2 * std::cos(-a), 0.3 * std::sin(-a)});
        }
        paths.push_back(outer);
        paths.push_back(hole);
        if (l % 3 == 0) paths.push_back({{cx - 0.1, 0.7}, {cx + 0.1, 0.7}, {cx + 0.1, 0.9}, {cx - 0.1, 0.9}});
    }
    return paths;
}

void BM_GlyphPartsParallelAgainstSerial(benchmark::State& state) {
    const ox3d::PathsD paths = longLine();
    ox3d::TextParams params;
    params.bevelWidth = 0.05f;
    params.bevelDepth = 0.05f;
    const ox3d::ExtrudeProfile profile = ox3d::standardRings(params);
    const double frontZ = profile.rings.back().z;
    auto run = [&] {
        ox3d::Builder b;
        ox3d::buildGlyphParts(b, paths, profile.rings, profile.bevel, frontZ, 60);
        benchmark::DoNotOptimize(b.mesh.positions.data());
    };
    double serialSeconds = 0, parallelSeconds = 0;
    for (auto _ : state) {
        ox3d::setMeshPartsParallel(false);
        const auto t0 = Clock::now();
        run();
        const auto t1 = Clock::now();
        ox3d::setMeshPartsParallel(true);
        run();
        const auto t2 = Clock::now();
        serialSeconds += std::chrono::duration<double>(t1 - t0).count();
        const double p = std::chrono::duration<double>(t2 - t1).count();
        parallelSeconds += p;
        state.SetIterationTime(p);
    }
    state.counters["speedup_vs_serial"] = serialSeconds / parallelSeconds;
}
BENCHMARK(BM_GlyphPartsParallelAgainstSerial)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
