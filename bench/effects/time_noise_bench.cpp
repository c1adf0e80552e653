// Zoom Blur at 100 samples and the Noise Field at detail 10 on the full-HD
// float frame of peer.h. FFmpeg has no filter doing the same work, so they
// run without a peer and report our time alone.
#include <benchmark/benchmark.h>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_ZoomBlur(benchmark::State& state) {
    runEffect(state, "oxle.zoomBlur", {{"zoomBlur.strength", 0.5}, {"zoomBlur.samples", double(state.range(0))}}, "");
}
BENCHMARK(BM_ZoomBlur)->Arg(100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_NoiseField(benchmark::State& state) {
    runEffect(state, "oxle.noiseField", {{"noiseField.detail", double(state.range(0))}}, "");
}
BENCHMARK(BM_NoiseField)->Arg(10)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Mosaic(benchmark::State& state) { runEffect(state, "oxle.mosaic", {{"mosaic.size", 20.0}}, ""); }
BENCHMARK(BM_Mosaic)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Flicker(benchmark::State& state) { runEffect(state, "oxle.flicker", {}, ""); }
BENCHMARK(BM_Flicker)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
