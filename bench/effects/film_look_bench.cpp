// The film look effects on a full-HD float frame against FFmpeg's nearest
// filters on the same frame in the same run (the harness of peer.h): film
// grain against `noise` (temporal, uniform, all planes), halation at size 20
// and 200 against `gblur` at the sigma of its widest Gaussian, and the
// vignette against `vignette`. FFmpeg's noise and vignette work on 8-bit
// planes only, so their graphs start with the conversion to gbrp, and
// FFmpeg's time includes it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_FilmGrain(benchmark::State& state) {
    runEffect(state, "oxle.filmGrain", {}, "format=gbrp,noise=alls=20:allf=t+u");
}
BENCHMARK(BM_FilmGrain)->UseManualTime()->Unit(benchmark::kMillisecond);

// gblur at the widest Gaussian's full-size sigma: size x 0.25 x 4.4 texels.
std::string halationPeer(double size) {
    char graph[64];
    std::snprintf(graph, sizeof graph, "gblur=sigma=%.4f", size * 0.25 * 4.4);
    return graph;
}

void BM_Halation(benchmark::State& state) {
    const double size = double(state.range(0));
    runEffect(state, "oxle.halation", {{"halation.size", size}}, halationPeer(size));
}
BENCHMARK(BM_Halation)->Arg(20)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vignette(benchmark::State& state) { runEffect(state, "oxle.vignette", {}, "format=gbrp,vignette"); }
BENCHMARK(BM_Vignette)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
