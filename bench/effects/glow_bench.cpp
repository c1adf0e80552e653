// The Glow effect on a full-HD float frame, with Speed Mode (the default)
// and without, against FFmpeg's nearest chain on the same frame in the same
// run (the harness of peer.h): the frame split, each copy blurred by gblur
// with the sigma of one of the glow's blurs, and the blurs screened onto the
// frame one after another by blend.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "effects/glow.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The default glow's blur radii (8 k^2 texels, k = 1 .. 8) as gblur sigmas:
// the glow's blur is a Gaussian of sigma R / 4.08.
std::string glowPeerGraph() {
    constexpr int kSamples = 8;
    constexpr double kSize = 8, kSigmaPerRadius = 1 / 4.08;
    const double diagonal = std::sqrt(double(kWidth) * kWidth + double(kHeight) * kHeight);
    std::string graph = "split=" + std::to_string(kSamples + 1);
    char part[96];
    for (int k = 0; k <= kSamples; ++k) {
        std::snprintf(part, sizeof part, "[s%d]", k);
        graph += part;
    }
    for (int k = 1; k <= kSamples; ++k) {
        std::snprintf(part, sizeof part, ";[s%d]gblur=sigma=%.4f[b%d]", k,
                      std::min(kSize * k * k, diagonal) * kSigmaPerRadius, k);
        graph += part;
    }
    // Screened one after another onto the frame: [s0][b1] -> [m1], [m1][b2] -> [m2] ...
    for (int k = 1; k <= kSamples; ++k) {
        if (k == 1) {
            std::snprintf(part, sizeof part, ";[s0][b1]blend=all_mode=screen");
        } else {
            std::snprintf(part, sizeof part, ";[m%d][b%d]blend=all_mode=screen", k - 1, k);
        }
        graph += part;
        if (k < kSamples) {
            std::snprintf(part, sizeof part, "[m%d]", k);
            graph += part;
        }
    }
    return graph;
}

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
