// Magic Particles, Debanding and Mirror on a full-HD float frame, with the
// render context of a layer that fills the frame. Debanding runs against
// FFmpeg's `deband` (on 8-bit planes, so its graph starts with the
// conversion to gbrp and FFmpeg's time includes it); Mirror at 0 degrees
// against the same reflection built from FFmpeg's crop, hflip and hstack.
// Magic Particles has no FFmpeg peer.
#include <benchmark/benchmark.h>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

effects::RenderContext frameContext() {
    effects::RenderContext rc;
    rc.layerRect = {0, 0, kWidth, kHeight};
    rc.centerTexel = {kWidth / 2.0, kHeight / 2.0};
    return rc;
}

void BM_MagicParticles(benchmark::State& state) {
    const effects::RenderContext rc = frameContext();
    runEffect(state, "oxle.magicParticles",
              {{"mp.count", double(state.range(0))},
               {"mp.style", std::int64_t{2}},
               {"mp.rotation", 90.0},
               {"mp.regionW", 100.0},
               {"mp.regionH", 100.0}},
              "", {}, &rc);
}
BENCHMARK(BM_MagicParticles)->Arg(15)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Deband(benchmark::State& state) { runEffect(state, "oxle.deband", {}, "format=gbrp,deband"); }
BENCHMARK(BM_Deband)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Mirror(benchmark::State& state) {
    const effects::RenderContext rc = frameContext();
    runEffect(state, "oxle.mirror", {}, "split[a][b];[a]crop=iw/2:ih:0:0[l];[b]crop=iw/2:ih:0:0,hflip[r];[l][r]hstack",
              {}, &rc);
}
BENCHMARK(BM_Mirror)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
