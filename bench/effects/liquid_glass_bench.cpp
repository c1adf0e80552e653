// Liquid Glass with its defaults on a full-HD float frame: five blurs (the
// bezel, highlight, shadow and glow blurs of the alpha and the frost blur of
// the backdrop) and the glass pass. FFmpeg's gblur runs in the same run on
// the same frame at the frost sigma on all planes and the bezel sigma on the
// alpha plane (the harness of peer.h, which hands no backdrop, so the frost
// blurs a transparent one: the same work).
#include <benchmark/benchmark.h>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_LiquidGlass(benchmark::State& state) {
    effects::RenderContext rc;
    rc.layerRect = {0, 0, double(kWidth), double(kHeight)};
    rc.centerTexel = {kWidth / 2.0, kHeight / 2.0};
    // Frost sigma 5, bezel sigma 50 x 0.5.
    runEffect(state, "oxle.liquidGlass", {}, "gblur=sigma=5,gblur=sigma=25:planes=8", {}, &rc);
}
BENCHMARK(BM_LiquidGlass)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
