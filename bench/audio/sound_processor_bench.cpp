// Speed of the built-in sound processors against FFmpeg's audio filters
// doing the same work on the same ten seconds of stereo noise in the same
// run. Counters named "ratio" are FFmpeg's time divided by ours: 1 is even,
// above 1 we are faster. The reverb has no like in FFmpeg and reports sample
// frames per second.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/sound_processor.h"
#include "filter_graph.h"

namespace {

using namespace oxle::bench;

using Clock = std::chrono::steady_clock;

constexpr std::int64_t kFrames = 48000 * 10;
constexpr std::int64_t kMixChunk = 480;  // the mixer's effect chunk
constexpr int kFfmpegFrame = 1024;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

const std::vector<float>& input() {
    static const std::vector<float> made = [] {
        std::mt19937 rng(11);
        std::uniform_real_distribution<float> d(-0.7f, 0.7f);
        std::vector<float> s(2 * kFrames);
        for (auto& v : s) v = d(rng);
        return s;
    }();
    return made;
}

// Runs the input through an FFmpeg filter chain, packed float stereo in and
// out; returns the seconds spent feeding and draining the graph.
double theirs(const std::string& chain, std::vector<float>& out) {
    const GraphPtr graph =
        makeGraph("abuffer=sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000," + chain +
                  ",aformat=sample_fmts=flt:channel_layouts=stereo,abuffersink");
    const auto sources = filtersOf(*graph, "abuffer");
    const auto sinks = filtersOf(*graph, "abuffersink");
    if (sources.size() != 1 || sinks.size() != 1) fail("filter graph without ends");
    AVFilterContext* source = sources[0];
    AVFilterContext* sink = sinks[0];

    FramePtr frame(av_frame_alloc());
    FramePtr got(av_frame_alloc());
    out.clear();
    const auto start = Clock::now();
    auto drain = [&] {
        while (av_buffersink_get_frame(sink, got.get()) >= 0) {
            const auto* data = reinterpret_cast<const float*>(got->data[0]);
            out.insert(out.end(), data, data + 2 * got->nb_samples);
            av_frame_unref(got.get());
        }
    };
    for (std::int64_t at = 0; at < kFrames; at += kFfmpegFrame) {
        const int n = static_cast<int>(std::min<std::int64_t>(kFfmpegFrame, kFrames - at));
        fillFrame(*frame, input().data() + 2 * at, n, at);
        if (av_buffersrc_add_frame(source, frame.get()) < 0) fail("cannot feed filter graph");
        drain();
    }
    if (av_buffersrc_add_frame(source, nullptr) < 0) fail("cannot end the filter input");
    drain();
    return seconds(start);
}

double ours(const char* id, const std::vector<float>& params, std::vector<float>& out) {
    auto p = oxle::audio::makeSoundProcessor(id);
    out = input();
    const auto start = Clock::now();
    for (std::int64_t at = 0; at < kFrames; at += kMixChunk)
        p->process(out.data() + 2 * at, std::min(kMixChunk, kFrames - at), params);
    return seconds(start);
}

void runPair(benchmark::State& state, const char* id, const std::vector<float>& params, const std::string& chain) {
    input();
    std::vector<float> a, b;
    double mine = 0, peer = 0;
    for (auto _ : state) {
        const double t = ours(id, params, a);
        peer += theirs(chain, b);
        mine += t;
        benchmark::DoNotOptimize(a.data());
        benchmark::DoNotOptimize(b.data());
        state.SetIterationTime(t);
    }
    state.counters["ratio"] = peer / mine;
    state.counters["frames_per_s"] = static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / mine;
}

// Five sections: low cut, low shelf, bell, high shelf, high cut.
void BM_EqVsFfmpeg(benchmark::State& state) {
    runPair(state, "oxle.eq", {1, 80, 120, 3, 1000, -4, 1, 8000, 2, 1, 16000},
            "highpass=f=80,lowshelf=f=120:g=3,equalizer=f=1000:t=q:w=1:g=-4,highshelf=f=8000:g=2,lowpass=f=16000");
}
BENCHMARK(BM_EqVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// A 24 dB/octave low-pass: two sections.
void BM_FilterVsFfmpeg(benchmark::State& state) {
    runPair(state, "oxle.filter", {0, 1000, 0.7071f, 1, 100}, "lowpass=f=1000:p=2,lowpass=f=1000:p=2");
}
BENCHMARK(BM_FilterVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_CompressorVsFfmpeg(benchmark::State& state) {
    runPair(state, "oxle.compressor", {-18, 4, 10, 120, 6, 0, 100},
            "acompressor=threshold=0.125893:ratio=4:attack=10:release=120:knee=2:detection=peak");
}
BENCHMARK(BM_CompressorVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LimiterVsFfmpeg(benchmark::State& state) {
    runPair(state, "oxle.limiter", {0, -1, 100}, "alimiter=limit=0.891251:attack=5:release=100:level=0");
}
BENCHMARK(BM_LimiterVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Reverb(benchmark::State& state) {
    std::vector<float> out;
    double total = 0;
    for (auto _ : state) {
        const double t = ours("oxle.reverb", {60, 2, 20, 50, 120, 9000, 100, 25}, out);
        benchmark::DoNotOptimize(out.data());
        total += t;
        state.SetIterationTime(t);
    }
    state.counters["frames_per_s"] = static_cast<double>(kFrames) * static_cast<double>(state.iterations()) / total;
}
BENCHMARK(BM_Reverb)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
