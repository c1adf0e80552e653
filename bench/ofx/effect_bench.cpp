// An OpenFX plug-in that copies a full-HD frame, rendered through the
// adapter as the renderer would, against the bridge's read and write of the
// same frame in the same encodings alone: the ratio is what the OpenFX
// actions and the plug-in's loop add to the copies every CPU effect pays.
#include <benchmark/benchmark.h>

#include "compute_bench.h"
#include "plugin_bench.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "ofx/effect_adapter.h"

namespace {

using namespace oxle;

constexpr int kWidth = 1920, kHeight = 1080;

using bench::benchContext;

void BM_OfxIdentityVsBridge(benchmark::State& state) {
    gpu::Context& ctx = benchContext();
    ofx::PluginInfo info;
    info.binary = OFX_BENCH_PLUGIN;
    info.index = 1;  // copies its source
    info.id = "com.test.render.actions";
    const auto fx = ofx::makeOfxEffect(ctx, info);
    const gpu::Texture src = gpu::createWorkTexture(ctx, kWidth, kHeight, "src");
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "dst");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) src.store(x, y, {0.2f, float(x) / kWidth, float(y) / kHeight, 0.8f});
    core::SceneEffect e;
    e.id.value = 1;
    e.frameRate = 30;
    e.layerSize = {kWidth, kHeight};
    if (fx->padding(e, 1) != 0) {
        state.SkipWithError("the plug-in did not load or pads");
        return;
    }
    bench::timePluginAgainstBridge(state, *fx, e, src, dst, effects::Display::LinearToDisplayPremultiplied,
                                   effects::Display::DisplayPremultipliedToLinear, true);
}
BENCHMARK(BM_OfxIdentityVsBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
