// The default Heatmap on a full-HD float frame against FFmpeg on the same
// frame in the same run (the harness of peer.h). Its work is three Gaussian
// blurs at the default sizes (inner glow sigma 30, outer glow sigma 100, the
// palette blur sigma 30), the outer one by far the largest; the peer runs
// gblur at those sigmas.
//
// gblur only blurs, so BM_HeatmapLikeForLike runs the nearest FFmpeg chain
// to the whole effect's work: the two glows as gblurs of alpha alone
// (sigma 30 and 100), the palette texture as a smooth noise field made each
// frame (uniform noise blurred at sigma 20, standing for the two octaves of
// simplex noise that bend our ramp) coloured by pseudocolor's turbo palette
// and blurred at sigma 30, and the final mix as the two glows screened
// together into one mask that lays the palette over the layer by
// maskedmerge. What it still leaves out: the ramp itself and its bending
// (the noise is coloured directly), the radial field and the inner glow's
// and outer glow's softness (pow), two palette reads a texel at the field's
// and the glow's values, the conversion back to linear light, and float
// planes (it runs on 8-bit ones).
#include <benchmark/benchmark.h>

#include "effects/heatmap.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The three blurs one after another, each over the whole frame.
constexpr const char* kPeerGraph = "gblur=sigma=30,gblur=sigma=100,gblur=sigma=30";

void BM_Heatmap(benchmark::State& state) { runEffect(state, "oxle.heatmap", {}, kPeerGraph); }
BENCHMARK(BM_Heatmap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The outer glow alone against one gblur of the same sigma.
void BM_HeatmapOuterBlur(benchmark::State& state) {
    runEffect(state, "oxle.heatmap", {{"heatmap.innerSize", 0.0}, {"heatmap.blurSize", 0.0}}, "gblur=sigma=100");
}
BENCHMARK(BM_HeatmapOuterBlur)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr const char* kLikeForLikeGraph =
    "format=gbrap,split=3[s][i][o];[i]alphaextract,gblur=sigma=30[ig];[o]alphaextract,gblur=sigma=100[og];"
    "[ig][og]blend=all_mode=screen,format=gbrp[m];[s]format=gbrp,split[base][t];"
    "[t]noise=alls=60:allf=t+u,gblur=sigma=20,pseudocolor=p=turbo,gblur=sigma=30[pal];[base][pal][m]maskedmerge";

void BM_HeatmapLikeForLike(benchmark::State& state) { runEffect(state, "oxle.heatmap", {}, kLikeForLikeGraph); }
BENCHMARK(BM_HeatmapLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
