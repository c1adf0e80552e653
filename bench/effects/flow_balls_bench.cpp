// Frame interpolation and the ball renderer at 1920 x 1080. The
// interpolation of two frames runs beside FFmpeg's minterpolate
// (motion-compensated, one in-between frame per pair) fed the same two frames
// in turn; its graph includes the conversion to the 8-bit YUV that
// minterpolate takes. The ball renderer has no FFmpeg peer.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "effects/ball_renderer.h"
#include "effects/optical_flow.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;

// The frame moved by (3, -2) pixels.
gpu::Float4 movedTexel(int x, int y) { return frameTexel(std::max(x - 3, 0), std::min(y + 2, kHeight - 1)); }

void BM_Interpolate(benchmark::State& state) {
    gpu::Context& ctx = benchContext();
    const gpu::Texture& a = sourceTexture();
    const gpu::Texture b = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-moved");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) b.store(x, y, movedTexel(x, y));
    const gpu::Texture out = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-between");
    effects::OpticalFlow flow(ctx);
    const auto frame = [&] {
        const auto start = Clock::now();
        flow.interpolate(a, b, 0.5f, out);
        return seconds(start);
    };
    frame();  // warm: the pyramid
    Peer peer("format=yuv444p,minterpolate=fps=50:mi_mode=mci:scd=none");
    if (!peer.ok() || !peer.alternateWith(movedTexel)) {
        state.SkipWithError("FFmpeg cannot run minterpolate");
        return;
    }
    peer.run();
    peer.run();
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        const double t = frame();
        mine += t;
        theirs += peer.run();
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(out.data());
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["ffmpeg_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs / mine;
    state.counters["Mpx_per_s"] = benchmark::Counter(double(kWidth) * kHeight * n / mine / 1e6);
}
BENCHMARK(BM_Interpolate)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BallRender(benchmark::State& state) {
    gpu::Context& ctx = benchContext();
    effects::BallRenderer balls(ctx);
    effects::BallLayer layer;
    layer.card = sourceTexture();
    layer.width = kWidth;
    layer.height = kHeight;
    layer.cellSize = 8;
    layer.toCamera[9] = 0.5;  // tilted away down the frame, for the depth of field
    layer.toCamera[11] = 1000;
    effects::BallView view;
    view.width = kWidth;
    view.height = kHeight;
    view.zoom = 1000;
    view.blurAmount = 20;
    view.focus = 1200;
    view.largestRadius = 12;
    const std::vector<effects::BallLayer> layers{layer};
    const auto frame = [&] {
        const auto start = Clock::now();
        const gpu::Texture out = balls.render(layers, view, {}, 1);
        benchmark::DoNotOptimize(out.data());
        return seconds(start);
    };
    frame();  // warm: the ball buffer
    double mine = 0;
    for (auto _ : state) {
        const double t = frame();
        mine += t;
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["Mpx_per_s"] = benchmark::Counter(double(kWidth) * kHeight * n / mine / 1e6);
}
BENCHMARK(BM_BallRender)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
