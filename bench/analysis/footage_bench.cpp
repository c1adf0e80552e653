// Speed of the footage analysis beside FFmpeg's own scene-change detection
// on the same movie in the same run: the scdet filter and select on the
// scene score, each run by the ffmpeg program over the whole movie (decoding
// included, as ours is). Counters named "ratio" are FFmpeg's time divided by
// ours (above 1 we are faster); "fps" is our frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "analysis/analysis_jobs.h"
#include "media/switches.h"
#include "media/video_reader.h"
#include "media/video_writer.h"
#include "support/run_program.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int kFrames = 120;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// An H.264 movie of noisy scenes with a cut every 40 frames.
const std::string& moviePath() {
    static const std::string path = [] {
        const auto dir = std::filesystem::temp_directory_path() / "oxle_footage_bench";
        std::filesystem::create_directories(dir);
        const std::string p = (dir / "scenes.mp4").string();
        oxle::media::VideoSettings s;
        s.width = kWidth;
        s.height = kHeight;
        auto writer = oxle::media::VideoWriter::create(p, s);
        if (!writer) return p;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth * kHeight * 4));
        std::mt19937 rng(3);
        for (int f = 0; f < kFrames; ++f) {
            const int scene = f / 40;
            const std::uint8_t base[3] = {static_cast<std::uint8_t>(60 + 70 * scene),
                                          static_cast<std::uint8_t>(200 - 60 * scene), 90};
            for (std::size_t i = 0; i < px.size(); i += 4) {
                const int n = static_cast<int>(rng() % 21) - 10;
                for (std::size_t k = 0; k < 3; ++k) px[i + k] = static_cast<std::uint8_t>(base[k] + n);
                px[i + 3] = 255;
            }
            writer->addFrame(px.data());
        }
        writer->finish();
        return p;
    }();
    return path;
}

double ours() {
    const auto start = Clock::now();
    auto reader = oxle::media::VideoReader::openSequential(moviePath(), true);
    if (reader) benchmark::DoNotOptimize(oxle::ai::analyseReader(*reader, {}));
    return seconds(start);
}

double ffmpeg(const std::string& filter) {
    const auto start = Clock::now();
    oxle::testing::runProgram(
        {"ffmpeg", "-v", "error", "-nostdin", "-threads", "1", "-i", moviePath(), "-vf", filter, "-f", "null", "-"});
    return seconds(start);
}

void compare(benchmark::State& state, const std::string& filter) {
    oxle::media::setGpuVideoConversion(state.range(0) != 0);
    moviePath();  // written once, outside the timing
    double mine = 0;
    double peer = 0;
    for (auto _ : state) {
        mine += ours();
        peer += ffmpeg(filter);
    }
    state.counters["ratio"] = peer / mine;
    state.counters["fps"] = kFrames * static_cast<double>(state.iterations()) / mine;
}

// Argument 1: sampled planes; 0: full RGBA frames.
void BM_AnalysisVsScdet(benchmark::State& state) { compare(state, "scdet=threshold=10"); }
void BM_AnalysisVsSelectScene(benchmark::State& state) { compare(state, "select='gt(scene,0.3)'"); }
BENCHMARK(BM_AnalysisVsScdet)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_AnalysisVsSelectScene)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
