// Edge Detect on a full-HD float frame: Canny (the default) against FFmpeg's
// edgedetect with the same low and high thresholds on the same frame in the
// same run (the harness of peer.h; edgedetect works on 8-bit grey, so the
// frame is converted first, as our Luminance source does), and Line Art,
// which has no peer.
#include <benchmark/benchmark.h>

#include "effects/edge_detect.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_EdgeDetectCanny(benchmark::State& state) {
    runEffect(state, "oxle.edgeDetect", {}, "format=gray,edgedetect=low=0.05:high=0.15:mode=wires");
}
BENCHMARK(BM_EdgeDetectCanny)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_EdgeDetectLineArt(benchmark::State& state) {
    runEffect(state, "oxle.edgeDetect", {{"edge.mode", std::int64_t{2}}}, "");
}
BENCHMARK(BM_EdgeDetectLineArt)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
