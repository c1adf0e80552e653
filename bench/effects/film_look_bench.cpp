// The film look effects on a full-HD float frame against FFmpeg's nearest
// filters on the same frame in the same run (the harness of peer.h): film
// grain against `noise` (temporal, uniform, all planes), halation at size 20
// and 200 against `gblur` at the sigma of its widest Gaussian, and the
// vignette against `vignette`. FFmpeg's noise and vignette work on 8-bit
// planes only, so their graphs start with the conversion to gbrp, and
// FFmpeg's time includes it.
//
// `noise` only adds a noise table made once at start-up, read from a random
// offset each frame, so BM_FilmGrainLikeForLike times the nearest FFmpeg
// chain to the grain's work: per frame, a plane of uniform noise per colour
// channel, blurred by gblur at the three cloud sizes the grain sees at the
// defaults (their deviation with the aperture and scan softness, in texels),
// the three mixed in the grain's shares and laid over the picture by the
// overlay blend (which, like the grain's response, depends on the picture's
// brightness). What it still leaves out: the noise is white noise on the
// texel grid, not a Poisson scatter of clouds on the film (so it does not
// follow the film's size, zoom or format), a single size set for all three
// channels, no darkening in density (a pow per channel), and 8-bit planes
// instead of float.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "effects/film_grain.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

void BM_FilmGrain(benchmark::State& state) {
    runEffect(state, "oxle.filmGrain", {}, "format=gbrp,noise=alls=20:allf=t+u");
}
BENCHMARK(BM_FilmGrain)->UseManualTime()->Unit(benchmark::kMillisecond);

// The deviations, in texels, of the grain's three cloud sizes (0.6, 1 and
// 1.6 times the green layer's) as the default aperture and softness see
// them on this frame.
std::string grainPeer() {
    core::SceneEffect e;
    e.effect = "oxle.filmGrain";
    e.layerSize = {kWidth, kHeight};
    const effects::FilmGrain::Params p = effects::FilmGrain::params(e, 1);
    const double a = 0.35 * p.umPerTexel;
    const double aperture2 = a * a + double(p.softUm) * p.softUm;
    const double s = std::max(double(p.grainUm[1]), std::sqrt(aperture2) / 3);
    double sigma[3];
    const double sizes[3] = {0.6, 1.0, 1.6};
    for (int k = 0; k < 3; ++k) sigma[k] = std::sqrt(sizes[k] * sizes[k] * s * s + aperture2) / p.umPerTexel;
    char graph[512];
    std::snprintf(graph, sizeof graph,
                  "format=gbrp,split=2[pic][g];[g]lutrgb=r=128:g=128:b=128,noise=alls=40:allf=t+u,split=3[n0][n1][n2];"
                  "[n0]gblur=sigma=%.3f[b0];[n1]gblur=sigma=%.3f[b1];[n2]gblur=sigma=%.3f[b2];"
                  "[b0][b1][b2]mix=inputs=3:weights='0.3 0.45 0.25'[n];[pic][n]blend=all_mode=overlay",
                  sigma[0], sigma[1], sigma[2]);
    return graph;
}

void BM_FilmGrainLikeForLike(benchmark::State& state) { runEffect(state, "oxle.filmGrain", {}, grainPeer()); }
BENCHMARK(BM_FilmGrainLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond);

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

// Like for like: the gblur above only blurs. Halation keeps the highlights
// of a luminance over a threshold, blurs them at four widths, weighs the
// four, tints them and adds them to the picture. The chain does that much
// at full size: the luminance into all three channels (colorchannelmixer,
// our weights), the threshold's linear part (exposure's black level at the
// default threshold, 0.65 displayed, 0.3787 linear), the four Gaussians at
// the red channel's sigmas (size x 0.25 x 0.5, 1.1, 2.2, 4.4), mixed in our
// weights, tinted by the default colour and added (blend addition). It
// still leaves out the soft knee, the narrower green and blue Gaussians
// (twelve blurs in ours, four here), taking off the kept highlights and
// the alpha of the glow.
std::string halationLikePeer(double size) {
    const double x = size * 0.25;
    char graph[640];
    std::snprintf(graph, sizeof graph,
                  "split[pic][e];[e]colorchannelmixer=rr=0.55:rg=0.35:rb=0.1:gr=0.55:gg=0.35:gb=0.1:br=0.55:bg=0.35:"
                  "bb=0.1,exposure=black=0.3787,split=4[a][b][c][d];[a]gblur=sigma=%.4f[a1];[b]gblur=sigma=%.4f[b1];"
                  "[c]gblur=sigma=%.4f[c1];[d]gblur=sigma=%.4f[d1];[a1][b1][c1][d1]mix=inputs=4:weights="
                  "'0.0655 0.3018 0.5494 0.0833',colorchannelmixer=rr=1:gg=0.3:bb=0.06[h];[pic][h]blend=all_mode="
                  "addition",
                  x * 0.5, x * 1.1, x * 2.2, x * 4.4);
    return graph;
}

void BM_HalationLikeForLike(benchmark::State& state) {
    const double size = double(state.range(0));
    runEffect(state, "oxle.halation", {{"halation.size", size}}, halationLikePeer(size));
}
BENCHMARK(BM_HalationLikeForLike)->Arg(20)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Vignette(benchmark::State& state) { runEffect(state, "oxle.vignette", {}, "format=gbrp,vignette"); }
BENCHMARK(BM_Vignette)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
