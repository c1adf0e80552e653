// The stabilising warp, Liquid Flow and Light Sweep on a full-HD float
// frame. Light Sweep's peer is FFmpeg's gblur at the rim's sigma: the same
// separable Gaussian, without the shading pass that ours adds. FFmpeg's
// rotate works on 8- and 16-bit pictures only (it would time a format
// conversion too) and nothing of it draws Liquid Flow's pattern, so those
// two run without a peer and report pixels per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_StabilizeTurn(benchmark::State& state) {
    const double a = 10 * std::numbers::pi / 180, cs = std::cos(a), sn = std::sin(a);
    const double cx = kWidth / 2.0, cy = kHeight / 2.0;
    runEffect(state, "oxle.tracker",
              {{"tracker.@active", true},
               {"tracker.@matrix", core::Color{cs, sn, -sn, cs}},
               {"tracker.@offset", core::Vec2{cx - (cs * cx - sn * cy), cy - (sn * cx + cs * cy)}}},
              "");
}
BENCHMARK(BM_StabilizeTurn)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LiquidFlow(benchmark::State& state) {
    runEffect(state, "oxle.liquidFlow", {{"liquidFlow.preset", std::int64_t{2}}}, "");
}
BENCHMARK(BM_LiquidFlow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LightSweep(benchmark::State& state) {
    runEffect(state, "oxle.lightSweep", {{"lightSweep.thickness", 2.0}}, "gblur=sigma=2");
}
BENCHMARK(BM_LightSweep)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
