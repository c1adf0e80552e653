// The export readback of a full-HD work frame to straight sRGB RGBA, 8 and
// 16 bits a channel, against the context's own readback of the same frame
// in the same run (a whole-texture copy converted on the CPU), which the
// exporter falls back to. Counters: ours_ms and context_ms per frame, and
// "ratio", the context's time divided by ours (above 1 we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "gpu/context.h"
#include "gpu/textures.h"
#include "render/export/frame_readback.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

gpu::Context& benchContext() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

const gpu::Image& frame() {
    static const gpu::Image image = [] {
        gpu::Texture t = gpu::createWorkTexture(benchContext(), kWidth, kHeight, "bench-frame");
        for (int y = 0; y < kHeight; ++y) {
            for (int x = 0; x < kWidth; ++x) {
                const float a = 0.75f + 0.25f * std::sin(static_cast<float>(x) * 0.01f);
                t.store(x, y,
                        {a * static_cast<float>(x % 97) / 60, a * static_cast<float>(y % 61) / 61,
                         a * (0.5f + 0.5f * std::sin(static_cast<float>(x * y) * 1e-4f)), a});
            }
        }
        return gpu::wrapAsImage(benchContext(), t);
    }();
    return image;
}

template <class Value, class Ours, class Theirs>
void runReadback(benchmark::State& state, Ours ours, Theirs theirs) {
    render::FrameReadback readback(benchContext());
    std::vector<Value> mineOut, theirOut;
    ours(readback, mineOut);  // warm: the work texture and the buffers
    theirs(theirOut);
    double mine = 0, peer = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        if (!ours(readback, mineOut)) state.SkipWithError("the readback failed");
        const double t = seconds(start);
        mine += t;
        start = Clock::now();
        theirs(theirOut);
        peer += seconds(start);
        state.SetIterationTime(t);
        benchmark::DoNotOptimize(mineOut.data());
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["context_ms"] = peer / n * 1e3;
    state.counters["ratio"] = peer / mine;
    state.counters["Mpx_per_s"] = static_cast<double>(kWidth) * kHeight * n / mine / 1e6;
}

void BM_Readback8(benchmark::State& state) {
    runReadback<std::uint8_t>(
        state, [](render::FrameReadback& r, std::vector<std::uint8_t>& out) { return r.read(frame(), out); },
        [](std::vector<std::uint8_t>& out) { return benchContext().readPixels(frame(), out, false); });
}
BENCHMARK(BM_Readback8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_Readback16(benchmark::State& state) {
    runReadback<std::uint16_t>(
        state, [](render::FrameReadback& r, std::vector<std::uint16_t>& out) { return r.read16(frame(), out); },
        [](std::vector<std::uint16_t>& out) { return benchContext().readPixels16(frame(), out); });
}
BENCHMARK(BM_Readback16)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
