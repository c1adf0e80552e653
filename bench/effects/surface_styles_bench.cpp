// Real Shadow on a full-HD float frame with 100 samples and blur 20, the
// light at the frame's top-left corner. FFmpeg has no zoom smear towards a
// point, so its peer is only the blur stage (gblur of sigma 20 on the alpha
// plane, the harness of peer.h): the ratio is that stage's time over our
// whole style's.
#include <benchmark/benchmark.h>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_RealShadow(benchmark::State& state) {
    runEffect(state, "oxle.realShadow",
              {{"realShadow.samples", 100.0}, {"realShadow.blur", 20.0}, {"realShadow.length", 0.55}},
              "gblur=sigma=20:planes=8");
}
BENCHMARK(BM_RealShadow)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
