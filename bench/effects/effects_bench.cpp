// Display conversion of a full-HD work frame against a memcpy of the same
// bytes, and a warm texture-pool cycle.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compute_bench.h"
#include "effects/display_convert.h"
#include "effects/texture_pool.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace {

using namespace oxle;

constexpr int kWidth = 1920, kHeight = 1080;

using bench::benchContext;
using bench::secondsOf;

// Times conversion and copy back to back in each iteration and sums them separately, so both meet
// the same machine conditions.
void BM_DisplayConvertVsMemcpy(benchmark::State& state) {
    gpu::Context& ctx = benchContext();
    const effects::DisplayConvert convert(ctx);
    const gpu::Texture src = gpu::createWorkTexture(ctx, kWidth, kHeight, "src");
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "dst");
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) src.store(x, y, {0.2f, float(x) / kWidth, float(y) / kHeight, 0.8f});
    // Sixteen bytes a texel, four 32-bit floats: 1920 x 1080 x 16 = 33,177,600 bytes. The copy
    // reads that many in one run from src.data(), so the size must follow the texture format.
    const std::size_t bytes = std::size_t{kWidth} * kHeight * 16;
    std::vector<std::byte> copy(bytes);
    double convertTime = 0, copyTime = 0;
    for (auto _ : state) {
        // The span covers recording, finishing and submitting the commands; building the converter
        // and textures stays outside.
        convertTime += secondsOf([&] {
            gpu::CommandEncoder e = ctx.device().createCommandEncoder();
            convert.encode(e, src, dst, effects::Display::LinearToDisplayStraight, true, {});
            ctx.queue().submit(e.finish());
        });
        copyTime += secondsOf([&] { std::memcpy(copy.data(), src.data(), bytes); });
        // Marks the result as used, so the compiler cannot drop the memcpy as dead work.
        benchmark::DoNotOptimize(copy.data());
        benchmark::DoNotOptimize(dst.data());
    }
    // A ratio of totals, so the iteration count cancels: 2 means converting took twice as long as
    // copying.
    state.counters["convert_over_memcpy"] = convertTime / copyTime;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes));
}
// The reported wall time spans conversion and copy together; only the counter separates them.
BENCHMARK(BM_DisplayConvertVsMemcpy)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TexturePoolCycle(benchmark::State& state) {
    effects::TexturePool pool(benchContext());
    // Requests the full-size texture once before timing, so its first request is not measured.
    pool.get(0, kWidth, kHeight);
    for (auto _ : state) {
        benchmark::DoNotOptimize(pool.get(0, kWidth, kHeight));
        benchmark::DoNotOptimize(pool.get(1, 64, 64));
        benchmark::DoNotOptimize(pool.releaseUnusedSince(0));
    }
}
BENCHMARK(BM_TexturePoolCycle);

}  // namespace
