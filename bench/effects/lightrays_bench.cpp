// Lightrays on a full-HD float frame, the light in the middle and at a
// corner: the streak gathers up to the distance to the light per texel, so
// the corner costs about twice the middle. FFmpeg has no filter doing
// comparable work, so it runs without a peer and reports pixels per second.
#include <benchmark/benchmark.h>

#include "effects/lightrays.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_LightraysMiddle(benchmark::State& state) {
    runEffect(state, "oxle.lightrays", {{"lightrays.position", core::Vec2{kWidth / 2.0, kHeight / 2.0}}}, "");
}
BENCHMARK(BM_LightraysMiddle)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_LightraysCorner(benchmark::State& state) {
    runEffect(state, "oxle.lightrays", {{"lightrays.position", core::Vec2{0, 0}}}, "");
}
BENCHMARK(BM_LightraysCorner)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
