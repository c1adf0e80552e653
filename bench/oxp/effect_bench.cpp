// A CPU plug-in effect that inverts a full-HD frame row by row through the
// host's parallelFor, rendered through the adapter as the renderer would,
// against the bridge's read and write of the same frame alone: the ratio is
// what the plug-in call and its loop add to the copies every CPU effect pays.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "compute_bench.h"
#include "plugin_bench.h"
#include "effects/effect.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "oxp/loader.h"

namespace {

using namespace oxle;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr const char* kInvert = "oxp.com.bench.effects.invert";

using bench::benchContext;

bool loadPlugin() {
    static const bool loaded = [] {
        ::setenv("OXP_EFFECT_ID", "com.bench.effects", 1);
        const std::vector<oxp::BundleInfo> result =
            oxp::installCandidates({{OXP_BENCH_PLUGIN, "com.bench.effects", "", "", "", true}});
        ::unsetenv("OXP_EFFECT_ID");
        if (result.empty() || !result.front().error.empty()) {
            std::fprintf(stderr, "the plug-in did not load: %s\n", result.empty() ? "" : result.front().error.c_str());
            return false;
        }
        return true;
    }();
    return loaded;
}

void BM_CpuPluginInvertVsBridge(benchmark::State& state) {
    if (!loadPlugin()) {
        state.SkipWithError("the plug-in did not load");
        return;
    }
    gpu::Context& ctx = benchContext();
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find(kInvert);
    if (!fx) {
        state.SkipWithError("no plug-in effect");
        return;
    }
    const gpu::Texture src = gpu::createWorkTexture(ctx, kWidth, kHeight, "src");
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "dst");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) src.store(x, y, {0.2f, float(x) / kWidth, float(y) / kHeight, 0.8f});
    core::SceneEffect e;
    e.id.value = 1;
    e.effect = kInvert;
    e.frameRate = 30;
    bench::timePluginAgainstBridge(state, *fx, e, src, dst, effects::Display::Unchanged, effects::Display::Unchanged,
                                   false);
}
BENCHMARK(BM_CpuPluginInvertVsBridge)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
