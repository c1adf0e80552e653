// Magic Particles, Debanding and Mirror on a full-HD float frame, with the
// render context of a layer that fills the frame. Debanding runs against
// FFmpeg's `deband` (on 8-bit planes, so its graph starts with the
// conversion to gbrp and FFmpeg's time includes it); Mirror at 0 degrees
// against the same reflection built from FFmpeg's crop, hflip and hstack.
// Magic Particles has no FFmpeg peer.
//
// One deband pass reads one cross of four whole texels per plane at offsets
// drawn once at start-up; Debanding makes two iterations (radius 8 then 16,
// threshold 3 then 1.5 8-bit steps), each of four bilinear samples in
// display values, with the largest gap of the three channels deciding, then
// adds a triangular grain. BM_DebandLikeForLike runs FFmpeg's chain of the
// same steps: deband at each iteration's range and threshold with the
// planes coupled, then noise of one to two 8-bit steps, new every frame.
// What it still leaves out: offsets drawn per texel and frame, bilinear
// samples, the soft threshold (deband switches), the conversion back to
// linear light and float planes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

effects::RenderContext frameContext() {
    effects::RenderContext rc;
    rc.layerRect = {0, 0, kWidth, kHeight};
    rc.centerTexel = {kWidth / 2.0, kHeight / 2.0};
    return rc;
}

void BM_MagicParticles(benchmark::State& state) {
    const effects::RenderContext rc = frameContext();
    runEffect(state, "oxle.magicParticles",
              {{"mp.count", double(state.range(0))},
               {"mp.style", std::int64_t{2}},
               {"mp.rotation", 90.0},
               {"mp.regionW", 100.0},
               {"mp.regionH", 100.0}},
              "", {}, &rc);
}
BENCHMARK(BM_MagicParticles)->Arg(15)->Arg(1000)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Deband(benchmark::State& state) { runEffect(state, "oxle.deband", {}, "format=gbrp,deband"); }
BENCHMARK(BM_Deband)->UseManualTime()->Unit(benchmark::kMillisecond);

// The default iterations: radius 16 x i / 2 and threshold 3 / i steps of 255.
std::string debandChain() {
    std::string graph = "format=gbrp";
    for (int i = 1; i <= 2; ++i) {
        const double t = 3.0 / i / 255;
        char step[160];
        std::snprintf(step, sizeof step, ",deband=1thr=%.5f:2thr=%.5f:3thr=%.5f:range=%d:coupling=1", t, t, t, 8 * i);
        graph += step;
    }
    return graph + ",noise=alls=2:allf=t+u";
}

void BM_DebandLikeForLike(benchmark::State& state) { runEffect(state, "oxle.deband", {}, debandChain()); }
BENCHMARK(BM_DebandLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Mirror(benchmark::State& state) {
    const effects::RenderContext rc = frameContext();
    runEffect(state, "oxle.mirror", {}, "split[a][b];[a]crop=iw/2:ih:0:0[l];[b]crop=iw/2:ih:0:0,hflip[r];[l][r]hstack",
              {}, &rc);
}
BENCHMARK(BM_Mirror)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
