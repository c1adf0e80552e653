// The font morph of a 40-character line from Open Sans into Geist: a frame
// of an animated progress (contours and plans cached, only the points move
// and the curves are built) and a cold morph (a size not seen, so every
// outline is sampled and paired). The counter `x_plain` is the time against
// the plain shaping of the same line at a size not seen; there is no peer
// that morphs fonts.
#include "render/text/font_library.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace {

using oxle::render::FontLibrary;

const char* const kLine = "Motion graphics and compositing in Oxle.";

FontLibrary& library() {
    static FontLibrary lib([] {
        FontLibrary::Options options;
        options.fontsFolder = "/usr/share/fonts/truetype/open-sans";
        options.systemFolders = {OXLE_FONT_CACHE};  // Geist, as scripts/setup.sh fetched it
        return options;
    }());
    return lib;
}

oxle::core::TextStyle line(double size, double progress) {
    oxle::core::TextStyle style;
    style.text = kLine;
    style.font = "Open Sans";
    style.size = size;
    if (progress > 0) style.morphs = {{"Geist", "Regular", progress}};
    return style;
}

// Seconds per plain shaping of the line at sizes not seen before.
double plainSeconds() {
    FontLibrary& lib = library();
    static double size = 30;
    constexpr int kRounds = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) benchmark::DoNotOptimize(lib.shape(line(size += 0.001, 0)));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kRounds;
}

void report(benchmark::State& state, std::chrono::steady_clock::duration spent) {
    const double each = std::chrono::duration<double>(spent).count() / static_cast<double>(state.iterations());
    state.counters["x_plain"] = each / plainSeconds();
}

void BM_MorphFrame(benchmark::State& state) {
    FontLibrary& lib = library();
    lib.shape(line(48, 0.5));  // contours and plans made once
    static std::size_t frame = 0;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const double progress = 0.1 + 0.8 * static_cast<double>(frame++ % 100000) / 100000;
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lib.shape(line(48, progress)));
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
}
BENCHMARK(BM_MorphFrame)->Unit(benchmark::kMicrosecond);

void BM_MorphCold(benchmark::State& state) {
    FontLibrary& lib = library();
    static double size = 60;
    std::chrono::steady_clock::duration spent{};
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(lib.shape(line(size += 0.001, 0.5)));
        spent += std::chrono::steady_clock::now() - start;
    }
    report(state, spent);
}
BENCHMARK(BM_MorphCold)->Unit(benchmark::kMillisecond);

}  // namespace
