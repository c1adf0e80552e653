// Modulation Glitch at its defaults on a full-HD float frame. FFmpeg has no
// filter doing comparable work, so it runs without a peer.
#include <benchmark/benchmark.h>

#include "effects/modulation.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_Modulation(benchmark::State& state) { runEffect(state, "oxle.modulation", {}, ""); }
BENCHMARK(BM_Modulation)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
