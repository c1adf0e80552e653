// MinMax and the Keyer on a full-HD float frame against FFmpeg on the same
// frame in the same run (the harness of peer.h). MinMax dilates with a
// radius of 10 texels, as a Box and as a Circle; its peer is morpho's
// dilation by a 21 x 21 square structure (morpho works on 16-bit planes, so
// FFmpeg converts the frame first). The Color keyer's peer is chromakey with
// the same key colour (it works on YUV, converted likewise).
#include <benchmark/benchmark.h>

#include "effects/keyer.h"
#include "effects/min_max.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

constexpr const char* kDilatePeer =
    "[in]format=gbrap16le[a];color=c=white:s=21x21,format=gbrap16le[s];[a][s]morpho=mode=dilate:structure=first[out]";

void BM_MinMaxBox(benchmark::State& state) { runEffect(state, "oxle.minMax", {{"minMax.amount", 10.0}}, kDilatePeer); }
BENCHMARK(BM_MinMaxBox)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_MinMaxCircle(benchmark::State& state) {
    runEffect(state, "oxle.minMax", {{"minMax.amount", 10.0}, {"minMax.filter", std::int64_t{3}}}, kDilatePeer);
}
BENCHMARK(BM_MinMaxCircle)->UseManualTime()->Unit(benchmark::kMillisecond);

// The keyer's default key colour, (0.15, 0.75, 0.3) in display values.
void BM_KeyerColor(benchmark::State& state) {
    runEffect(state, "oxle.keyer", {{"keyer.type", std::int64_t{1}}},
              "format=yuva444p,chromakey=color=0x26BF4D:similarity=0.1:blend=0.05");
}
BENCHMARK(BM_KeyerColor)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
