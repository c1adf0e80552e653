// The Glow effect on a full-HD float frame, with Speed Mode (the default)
// and without, against FFmpeg's nearest chain on the same frame in the same
// run (the harness of peer.h): the frame split, each copy blurred by gblur
// with the sigma of one of the glow's blurs, and the blurs screened onto the
// frame one after another by blend.
#include <benchmark/benchmark.h>

#include <string>

#include "effects/glow.h"
#include "effects/glow_peer.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The default glow: size 8, eight samples.
std::string glowPeerGraph() { return bench::glowPeerGraph(8, 8, kWidth, kHeight); }

void BM_Glow(benchmark::State& state) { runEffect(state, "oxle.glow", {}, glowPeerGraph()); }
BENCHMARK(BM_Glow)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GlowSpeedModeOff(benchmark::State& state) {
    runEffect(state, "oxle.glow", {{"glow.speedMode", false}}, glowPeerGraph());
}
BENCHMARK(BM_GlowSpeedModeOff)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The same without the peer, so that a profile holds only the effect's
// threads and the frame's time is not shared with FFmpeg's.
void BM_GlowSpeedModeOffAlone(benchmark::State& state) {
    runEffect(state, "oxle.glow", {{"glow.speedMode", false}}, "");
}
BENCHMARK(BM_GlowSpeedModeOffAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

}  // namespace
