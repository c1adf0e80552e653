// A plug-in effect encoded over a frame, timed against the CPU bridge's read
// and write of the same frame alone, with the frames per second of each and
// their ratio as counters.
#pragma once

#include <benchmark/benchmark.h>

#include "compute_bench.h"
#include "effects/cpu_bridge.h"
#include "effects/effect.h"

namespace oxle::bench {

inline void timePluginAgainstBridge(benchmark::State& state, effects::Effect& fx, const core::SceneEffect& e,
                                    const gpu::Texture& src, const gpu::Texture& dst, effects::Display readMode,
                                    effects::Display writeMode, bool flip) {
    gpu::Context& ctx = benchContext();
    effects::CpuBridge bridge(ctx);
    const effects::PixelRect whole{0, 0, static_cast<int>(src.width()), static_cast<int>(src.height())};
    double pluginTime = 0, bridgeTime = 0;
    for (auto _ : state) {
        pluginTime += secondsOf([&] {
            gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
            fx.encode(enc, e, 1, src, dst, {});
            ctx.queue().submit(enc.finish());
        });
        bridgeTime += secondsOf([&] {
            const effects::MappedPixels in = bridge.read(src, whole, readMode, flip);
            gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
            bridge.write(enc, in.data, in.stride, whole, writeMode, flip, dst);
            bridge.release();
            ctx.queue().submit(enc.finish());
        });
        benchmark::DoNotOptimize(dst.data());
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames / pluginTime;
    state.counters["bridge_fps"] = frames / bridgeTime;
    state.counters["plugin_over_bridge"] = pluginTime / bridgeTime;
}

}  // namespace oxle::bench
