// Shake at 32 taps, Dirt and Brightness/Contrast on the full-HD float frame
// of peer.h. FFmpeg has no filter doing the same work, so they run without a
// peer and report our time alone.
#include <benchmark/benchmark.h>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_Shake(benchmark::State& state) {
    runEffect(state, "oxle.shake", {{"shake.quality", double(state.range(0))}, {"shake.rotation", true}}, "");
}
BENCHMARK(BM_Shake)->Arg(32)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Dirt(benchmark::State& state) { runEffect(state, "oxle.dirt", {{"dirt.amount", 1.0}}, ""); }
BENCHMARK(BM_Dirt)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BrightnessContrast(benchmark::State& state) {
    runEffect(state, "oxle.brightnessContrast", {{"bc.contrast", 0.4}, {"bc.gamma", 1.8}}, "");
}
BENCHMARK(BM_BrightnessContrast)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
