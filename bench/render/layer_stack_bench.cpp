// The adjustment pass on a full-HD frame: a solid under an adjustment layer
// at half opacity whose one effect copies its source, so that what the frame
// costs beyond clearing and filling the solid is the pass itself (the picture
// below copied into a work texture, the crossfade back inside the
// composition's outline). In place the layer is untransformed;
// moved by one pixel it takes the split through the composition-aligned
// picture. The peer in the same run is memcpy moving the frame's bytes in
// and out, the least any such pass moves. Counters: ours_ms, memcpy_ms, and
// "ratio", memcpy's time divided by ours (below 1 we take longer). The frame
// without the adjustment layer is the baseline the pass adds to.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gpu/context.h"
#include "render/renderer.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr const char* kCopyId = "bench.copy";

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

gpu::Context& benchContext() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

class CopyEffect : public effects::Effect {
public:
    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder&, const core::SceneEffect&, double, const gpu::Texture& source,
                const gpu::Texture& destination, const effects::InputMap&) override {
        std::memcpy(destination.data(), source.data(), source.rowPitch() * source.height());
    }
};

// The solid alone when dx is NaN, else under the adjustment layer moved by dx.
core::SceneFrame adjustedFrame(double dx) {
    core::SceneFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    core::SceneLayer below;
    below.kind = core::SceneKind::solid;
    below.size = {kWidth, kHeight};
    below.solidColor = {0.8, 0.4, 0.2, 1};
    core::SceneLayer adjustment;
    adjustment.kind = core::SceneKind::null;
    adjustment.adjustment = true;
    adjustment.origin = {-kWidth / 2.0, -kHeight / 2.0};
    adjustment.size = {kWidth, kHeight};
    adjustment.matrix.m = {1, 0, kWidth / 2.0 + dx, 0, 1, kHeight / 2.0, 0, 0, 1};
    adjustment.opacity = 0.5;
    core::SceneEffect copy;
    copy.effect = kCopyId;
    adjustment.effects.push_back(copy);
    frame.layers = {below};
    if (!std::isnan(dx)) frame.layers.push_back(adjustment);
    return frame;
}

void runAdjustment(benchmark::State& state, double dx) {
    render::Renderer renderer(benchContext());
    renderer.registry().setFactory(kCopyId, [] { return std::make_unique<CopyEffect>(); });
    const core::SceneFrame frame = adjustedFrame(dx);
    render::View view;
    view.width = kWidth;
    view.height = kHeight;
    view.drawBackground = false;
    const std::size_t bytes = std::size_t(kWidth) * kHeight * 16;
    std::vector<std::byte> a(bytes), b(bytes);
    if (!renderer.render(frame, view)) state.SkipWithError("the frame could not be rendered");  // warm the pools
    double mine = 0, peer = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        const canvas::Image image = renderer.render(frame, view);
        const double t = seconds(start);
        mine += t;
        benchmark::DoNotOptimize(image.base.pixels);
        start = Clock::now();
        std::memcpy(b.data(), a.data(), bytes);
        std::memcpy(a.data(), b.data(), bytes);
        peer += seconds(start);
        benchmark::DoNotOptimize(a.data());
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["memcpy_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer / mine;
}

void BM_WithoutAdjustment(benchmark::State& state) { runAdjustment(state, std::nan("")); }
BENCHMARK(BM_WithoutAdjustment)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AdjustmentInPlace(benchmark::State& state) { runAdjustment(state, 0); }
BENCHMARK(BM_AdjustmentInPlace)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AdjustmentMoved(benchmark::State& state) { runAdjustment(state, 1); }
BENCHMARK(BM_AdjustmentMoved)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
