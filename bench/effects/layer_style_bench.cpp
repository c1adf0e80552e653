// The layer styles on a full-HD float frame: Drop Shadow with softness 30,
// Layer Glow at size 20 (four wide blurs of the alpha) and a 10 px Stroke.
// The blurring styles run against FFmpeg's gblur on the alpha plane at the
// same sigmas on the same frame in the same run (the harness of peer.h);
// BM_LayerGlowLikeForLike gives the peer the glow's sum and composite too.
// The stroke has no FFmpeg peer.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// gblur on the alpha plane only (plane 3 of planar RGBA), one per sigma.
std::string alphaBlurs(std::initializer_list<double> sigmas) {
    std::string graph;
    char part[64];
    for (const double s : sigmas) {
        std::snprintf(part, sizeof part, "%sgblur=sigma=%.4f:planes=8", graph.empty() ? "" : ",", s);
        graph += part;
    }
    return graph;
}

// Softness 30: one blur of sigma 10.
void BM_DropShadow(benchmark::State& state) {
    runEffect(state, "oxle.dropShadow", {{"dropShadow.softness", 30.0}, {"dropShadow.distance", 10.0}},
              alphaBlurs({10}));
}
BENCHMARK(BM_DropShadow)->UseManualTime()->Unit(benchmark::kMillisecond);

// Size 20: blurs of sigma 20 x (1, 3, 8, 21) / 2.
void BM_LayerGlow(benchmark::State& state) {
    runEffect(state, "oxle.layerGlow", {{"layerGlow.size", 20.0}}, alphaBlurs({10, 30, 80, 210}));
}
BENCHMARK(BM_LayerGlow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Like for like: gblur only blurs the alpha plane. The chain does the
// glow's other steps on that plane too: the alpha taken out once
// (extractplanes), four blurs of their own copies summed (blend addition,
// standing for the sum and its strength), and the sum put back with the
// frame (alphamerge, standing for the composite under the layer). It still
// leaves out the display conversions on the way in and out, the glow's
// colour and the clamp of the sum.
std::string layerGlowChain(std::initializer_list<double> sigmas) {
    std::string graph = "split=2[s][t];[t]extractplanes=a,split=" + std::to_string(sigmas.size());
    char part[96];
    for (std::size_t k = 1; k <= sigmas.size(); ++k) {
        std::snprintf(part, sizeof part, "[a%zu]", k);
        graph += part;
    }
    std::size_t k = 1;
    for (const double s : sigmas) {
        std::snprintf(part, sizeof part, ";[a%zu]gblur=sigma=%.4f[b%zu]", k, s, k);
        graph += part;
        ++k;
    }
    std::string sum = "b1";
    for (std::size_t j = 2; j <= sigmas.size(); ++j) {
        std::snprintf(part, sizeof part, ";[%s][b%zu]blend=all_mode=addition[c%zu]", sum.c_str(), j, j);
        graph += part;
        sum = "c" + std::to_string(j);
    }
    return graph + ";[s][" + sum + "]alphamerge";
}

void BM_LayerGlowLikeForLike(benchmark::State& state) {
    runEffect(state, "oxle.layerGlow", {{"layerGlow.size", 20.0}}, layerGlowChain({10, 30, 80, 210}));
}
BENCHMARK(BM_LayerGlowLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Stroke(benchmark::State& state) { runEffect(state, "oxle.stroke", {{"stroke.size", 10.0}}, ""); }
BENCHMARK(BM_Stroke)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
