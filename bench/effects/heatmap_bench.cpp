// The default Heatmap on a full-HD float frame against FFmpeg on the same
// frame in the same run (the harness of peer.h). Its work is three Gaussian
// blurs at the default sizes (inner glow sigma 30, outer glow sigma 100, the
// palette blur sigma 30), the outer one by far the largest; the peer runs
// gblur at those sigmas.
#include <benchmark/benchmark.h>

#include "effects/heatmap.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The three blurs one after another, each over the whole frame.
constexpr const char* kPeerGraph = "gblur=sigma=30,gblur=sigma=100,gblur=sigma=30";

void BM_Heatmap(benchmark::State& state) { runEffect(state, "oxle.heatmap", {}, kPeerGraph); }
BENCHMARK(BM_Heatmap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The outer glow alone against one gblur of the same sigma.
void BM_HeatmapOuterBlur(benchmark::State& state) {
    runEffect(state, "oxle.heatmap", {{"heatmap.innerSize", 0.0}, {"heatmap.blurSize", 0.0}}, "gblur=sigma=100");
}
BENCHMARK(BM_HeatmapOuterBlur)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
