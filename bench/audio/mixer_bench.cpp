// Speed of the mixer: 16 stereo tracks of one minute at 48 kHz, mixed in
// 512-frame blocks. "x_realtime" is seconds of sound mixed per second of
// work. BM_MixWithEffects gives half of the tracks an EQ, a compressor and a
// reverb, for 16 and for 32 tracks. BM_MixPlainVsFfmpeg mixes the tracks without effects and, in the
// same run, has FFmpeg's amix filter mix the same 16 inputs with the same
// gains in the same blocks; its "ratio" is FFmpeg's time divided by ours (1
// is even, above 1 we are faster).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "audio/mixer.h"
#include "filter_graph.h"

namespace {

using namespace oxle::bench;

using Clock = std::chrono::steady_clock;
constexpr int kTracks = 16;
constexpr int kMostTracks = 32;
constexpr double kSeconds = 60;
constexpr int kRate = 48000;
constexpr int kBlock = 512;
constexpr float kGain = 0.5f;
constexpr auto kFrames = static_cast<std::int64_t>(kSeconds * kRate);

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The tracks of noise, made once and shared by both benchmarks.
const std::vector<std::shared_ptr<oxle::audio::Clip>>& clips() {
    static const auto made = [] {
        std::vector<std::shared_ptr<oxle::audio::Clip>> c;
        std::mt19937 rng(5);
        std::uniform_real_distribution<float> d(-0.3f, 0.3f);
        for (int t = 0; t < kMostTracks; ++t) {
            auto clip = std::make_shared<oxle::audio::Clip>();
            clip->samples.resize(2 * kFrames);
            for (auto& v : clip->samples) v = d(rng);
            clip->ready = true;
            c.push_back(std::move(clip));
        }
        return c;
    }();
    return made;
}

oxle::audio::MixPlan makePlan(bool effects, int tracks = kTracks) {
    oxle::audio::MixPlan plan;
    for (int t = 0; t < tracks; ++t) {
        oxle::audio::MixPlan::Entry e;
        e.clip = clips()[static_cast<std::size_t>(t)];
        e.to = kSeconds;
        e.gains.assign(static_cast<std::size_t>(kSeconds / e.step) + 1, kGain);
        if (effects && t % 2 == 0) {
            for (const char* id : {"oxle.eq", "oxle.compressor", "oxle.reverb"}) e.effects.push_back({id, {}});
            e.track = static_cast<std::uint64_t>(t + 1);
        }
        plan.entries.push_back(std::move(e));
    }
    return plan;
}

double ours(const oxle::audio::MixPlan& plan, std::vector<float>& out) {
    oxle::audio::MixState state;
    const auto start = Clock::now();
    for (std::int64_t f = 0; f < kFrames; f += kBlock)
        oxle::audio::mix(plan, static_cast<double>(f) / kRate, kBlock, out.data(), &state);
    benchmark::DoNotOptimize(out.data());
    return seconds(start);
}

// FFmpeg's amix over the same tracks, fed and drained in 512-frame blocks;
// the seconds spent in the graph.
double theirs(std::vector<float>& out) {
    std::string description, pads, weights;
    for (int t = 0; t < kTracks; ++t) {
        const std::string pad = "[in" + std::to_string(t) + "]";
        description.append("abuffer=sample_rate=48000:sample_fmt=flt:channel_layout=stereo:time_base=1/48000");
        description.append(pad).append(";");
        pads.append(pad);
        if (t) weights.append(" ");
        weights.append(std::to_string(kGain));
    }
    description += pads + "amix=inputs=" + std::to_string(kTracks) + ":normalize=0:weights='" + weights +
                   "',aformat=sample_fmts=flt:channel_layouts=stereo,abuffersink";
    const GraphPtr graph = makeGraph(description);
    const auto sources = filtersOf(*graph, "abuffer");
    const auto sinks = filtersOf(*graph, "abuffersink");
    if (sources.size() != static_cast<std::size_t>(kTracks) || sinks.size() != 1) fail("filter graph without ends");
    AVFilterContext* sink = sinks[0];

    FramePtr frame(av_frame_alloc());
    FramePtr got(av_frame_alloc());
    std::int64_t produced = 0;
    const auto start = Clock::now();
    auto drain = [&] {
        while (av_buffersink_get_frame(sink, got.get()) >= 0) {
            const auto* data = reinterpret_cast<const float*>(got->data[0]);
            std::memcpy(out.data(), data, sizeof(float) * 2 * std::min<std::size_t>(got->nb_samples, kBlock));
            produced += got->nb_samples;
            av_frame_unref(got.get());
        }
    };
    for (std::int64_t at = 0; at < kFrames; at += kBlock) {
        const int n = static_cast<int>(std::min<std::int64_t>(kBlock, kFrames - at));
        for (int t = 0; t < kTracks; ++t) {
            fillFrame(*frame, clips()[static_cast<std::size_t>(t)]->samples.data() + 2 * at, n, at);
            if (av_buffersrc_add_frame(sources[static_cast<std::size_t>(t)], frame.get()) < 0)
                fail("cannot feed filter graph");
        }
        drain();
    }
    for (AVFilterContext* s : sources)
        if (av_buffersrc_add_frame(s, nullptr) < 0) fail("cannot end the filter input");
    drain();
    const double spent = seconds(start);
    if (produced != kFrames) fail("amix gave a different length");
    benchmark::DoNotOptimize(out.data());
    return spent;
}

void BM_MixWithEffects(benchmark::State& state) {
    const auto plan = makePlan(true, static_cast<int>(state.range(0)));
    std::vector<float> out(2 * kBlock);
    double total = 0;
    for (auto _ : state) {
        const double t = ours(plan, out);
        state.SetIterationTime(t);
        total += t;
    }
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / total;
}
BENCHMARK(BM_MixWithEffects)
    ->Arg(kTracks)
    ->Arg(kMostTracks)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_MixPlainVsFfmpeg(benchmark::State& state) {
    const auto plan = makePlan(false);
    std::vector<float> out(2 * kBlock);
    double mine = 0, peer = 0;
    for (auto _ : state) {
        const double t = ours(plan, out);
        state.SetIterationTime(t);
        mine += t;
        peer += theirs(out);
    }
    state.counters["x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / mine;
    state.counters["ffmpeg_x_realtime"] = kSeconds * static_cast<double>(state.iterations()) / peer;
    state.counters["ratio"] = peer / mine;
}
BENCHMARK(BM_MixPlainVsFfmpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
