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

#include <iterator>
#include <vector>

#include "effects/heatmap.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The three blurs one after another, each over the whole frame.
constexpr const char* kPeerGraph = "gblur=sigma=30,gblur=sigma=100,gblur=sigma=30";

void BM_Heatmap(benchmark::State& state) { runEffect(state, "oxle.heatmap", {}, kPeerGraph); }
BENCHMARK(BM_Heatmap)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// The outer glow's blur alone, as the effect runs it at the default size
// (the alpha blurred at sigma 100: the row pass at every twelfth texel, the
// column pass over those samples and the fill back to full size), against
// gblur of the alpha plane alone at the same sigma. Each reads the frame and
// writes a whole frame of the blurred alpha (gblur passes the other planes
// through; our fill writes them as zeros).
void BM_HeatmapOuterBlur(benchmark::State& state) {
    using effects::Heatmap;
    gpu::Context& ctx = benchContext();
    const Heatmap heatmap(ctx);  // registers its kernels
    constexpr float kSigma = 100;
    const Heatmap::SteppedLayout layout = Heatmap::steppedLayout(kWidth, kHeight, kSigma, true);
    std::vector<float> weights;
    Heatmap::tapWeights(kSigma, false, weights);
    const gpu::Buffer taps = effects::storageBuffer(ctx, weights.data(), weights.size() * sizeof(float));
    Heatmap::SteppedParams p;
    p.sigma = kSigma;
    p.step = layout.step;
    p.packed = 1;
    p.horizontal = 1;
    const gpu::Buffer across = effects::uniformBuffer(ctx, &p, sizeof p);
    p.horizontal = 0;
    const gpu::Buffer down = effects::uniformBuffer(ctx, &p, sizeof p);
    const gpu::Texture& src = sourceTexture();
    const gpu::Texture rows = gpu::createWorkTexture(ctx, layout.columns, kHeight, "bench-rows");
    const gpu::Texture samples = gpu::createWorkTexture(ctx, layout.columns, layout.rows, "bench-samples");
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-destination");
    struct Pass {
        const char* kernel;
        std::vector<gpu::BindGroupEntry> entries;
        const gpu::Texture& out;
    };
    const Pass passes[] = {
        {"heatmap-stepped-blur",
         {gpu::textureEntry(0, src), gpu::textureEntry(1, rows), gpu::bufferEntry(2, across),
          gpu::bufferEntry(3, taps)},
         rows},
        {"heatmap-stepped-blur",
         {gpu::textureEntry(0, rows), gpu::textureEntry(1, samples), gpu::bufferEntry(2, down),
          gpu::bufferEntry(3, taps)},
         samples},
        {"heatmap-stepped-fill",
         {gpu::textureEntry(0, samples), gpu::textureEntry(1, dst), gpu::bufferEntry(2, down)},
         dst},
    };
    std::vector<gpu::ComputePipeline> pipelines;
    std::vector<gpu::BindGroup> groups;
    for (const Pass& pass : passes) {
        pipelines.push_back(ctx.device().createComputePipeline({pass.kernel, pass.kernel}));
        groups.push_back(ctx.device().createBindGroup({pass.kernel, pass.entries}));
        if (!pipelines.back().valid()) {
            state.SkipWithError("no Heatmap blur kernel");
            return;
        }
    }
    const auto frame = [&] {
        const auto start = Clock::now();
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        for (std::size_t i = 0; i < std::size(passes); ++i) {
            gpu::ComputePass c = enc.beginComputePass();
            c.setPipeline(pipelines[i]);
            c.setBindGroup(0, groups[i]);
            c.dispatchWorkgroups(effects::groups16(passes[i].out.width()), effects::groups16(passes[i].out.height()));
            c.end();
        }
        ctx.queue().submit(enc.finish());
        benchmark::DoNotOptimize(dst.data());
        return seconds(start);
    };
    runFrames(state, frame, "gblur=sigma=100:planes=8");
}
BENCHMARK(BM_HeatmapOuterBlur)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

constexpr const char* kLikeForLikeGraph =
    "format=gbrap,split=3[s][i][o];[i]alphaextract,gblur=sigma=30[ig];[o]alphaextract,gblur=sigma=100[og];"
    "[ig][og]blend=all_mode=screen,format=gbrp[m];[s]format=gbrp,split[base][t];"
    "[t]noise=alls=60:allf=t+u,gblur=sigma=20,pseudocolor=p=turbo,gblur=sigma=30[pal];[base][pal][m]maskedmerge";

void BM_HeatmapLikeForLike(benchmark::State& state) { runEffect(state, "oxle.heatmap", {}, kLikeForLikeGraph); }
BENCHMARK(BM_HeatmapLikeForLike)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
