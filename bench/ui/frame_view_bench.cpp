// A full-HD frame shown through the viewer's frame bridge (display
// conversion into the kept picture, then Cairo's draw of it at 1:1) against
// a memcpy of the 8-bit frame, with and without the transparency grid under
// it. The goal: under a third of a 60 Hz frame on all cores.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "compute_bench.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "ui/canvas.h"
#include "ui/frame_view.h"
#include "ui/painter.h"

namespace {

using namespace oxle;

constexpr int kWidth = 1920, kHeight = 1080;
constexpr double kFrame60Hz = 1.0 / 60;

using bench::benchContext;
using bench::secondsOf;

void BM_FrameViewVsMemcpy(benchmark::State& state) {
    const bool grid = state.range(0) != 0;
    gpu::Context& ctx = benchContext();
    const gpu::Texture frame = gpu::createWorkTexture(ctx, kWidth, kHeight, "frame");
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const float a = (x / 64 + y / 64) % 4 == 0 ? 0.5f : 1.0f;
            frame.store(x, y, {a * 0.2f, a * float(x) / kWidth, a * float(y) / kHeight, a});
        }
    }
    ui::FrameView view(ctx);
    ui::Canvas canvas(kWidth, kHeight);
    ui::Painter painter(canvas);
    const std::size_t bytes = std::size_t{kWidth} * kHeight * 4;
    std::vector<std::byte> source(bytes, std::byte{1}), copy(bytes);
    double showTime = 0, copyTime = 0;
    for (auto _ : state) {
        showTime += secondsOf([&] {
            view.show(frame);
            view.draw(painter, {0, 0, kWidth, kHeight}, ui::Sampling::Nearest, grid);
            benchmark::DoNotOptimize(canvas.pixels());
        });
        copyTime += secondsOf([&] { std::memcpy(copy.data(), source.data(), bytes); });
        benchmark::DoNotOptimize(copy.data());
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["bridge_over_memcpy"] = showTime / copyTime;
    state.counters["share_of_60Hz_frame"] = showTime / n / kFrame60Hz;
}
BENCHMARK(BM_FrameViewVsMemcpy)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
