// The title card of title_card.h in playback: its 150 frames, in order, each
// evaluated on the calling thread and handed to the preview's render thread
// as a full-resolution interactive frame whose picture is read back for the
// frame cache, one after another, as the viewer plays the composition (the
// render thread's own renderer, so kept pictures, pools and the video
// prefetcher act as in playback; the first frame is drawn once before, as
// it is shown before playback starts). Counters: cpu_s (user and system
// seconds of the whole process a frame), fps (frames a second, wall time),
// realtime (fps over the card's 30), threads (the pool's, under which the
// renderer's kernels run; `taskset -c 0-7` for eight) and incomplete (frames
// drawn before all their sources were ready, as playback may).
//
// BM_TitleCardItemAlone draws each item by itself on the card's background
// and BM_TitleCardWithoutItem the card without it, so that each item's share
// of a frame shows; the item is named in the label. These play the first
// two seconds, as BM_TitleCardPlayback/frames:60 does for the whole card.
//
// BM_VideoChainVsFfmpeg: the 1280 x 720 movie with Gaussian Blur 15, Drop
// Shadow (distance 20, softness 30) and Glow (size 10), in a composition of
// its size, drawn as an export draws it, against the ffmpeg program decoding
// the same movie through its nearest filters in float (gblur of sigma 5, a
// gblur of sigma 10 on the alpha plane for the shadow, the glow's split,
// blurs and screens) on as many threads. Both decode the movie. "ratio" is
// FFmpeg's CPU seconds a frame over ours: above 1 we take fewer.
#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "compute_bench.h"
#include "core/eval/scene_eval.h"
#include "effects/glow_peer.h"
#include "ffmpeg_pipe.h"
#include "gpu/context.h"
#include "render/render_thread.h"
#include "render/renderer.h"
#include "title_card.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

using bench::Comp;
using bench::kCardFrames;
using bench::kRate;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::benchContext;
using bench::cpuSeconds;

const bench::CardMedia& cardMedia() {
    static const bench::BenchFolder folder("oxle_title_card_");
    static const bench::CardMedia media = [] {
        bench::CardMedia m;
        if (!bench::cardMedia(folder.dir, m)) std::exit(1);
        return m;
    }();
    return media;
}

struct Played {
    double wall = 0;  // seconds a frame
    double cpu = 0;   // CPU seconds a frame
    int incomplete = 0;
};

// The frame the render thread hands back for the job, waiting for it.
render::RenderThread::Result awaitResult(render::RenderThread& thread) {
    while (true) {
        std::vector<render::RenderThread::Result> results = thread.results();
        if (!results.empty()) return std::move(results.back());
        thread.waitResult(1000);
    }
}

// Draws frame `frame` through the render thread as the preview's playback
// does; whether it came back complete.
bool playFrame(render::RenderThread& thread, const Comp& c, int frame) {
    const core::Time t = bench::cardTime(frame);
    thread.warm(core::upcomingVideos(c.doc.project, c.comp, t, core::Time{t.ticks + core::kTicksPerSecond}));
    render::RenderThread::Job job;
    job.request = std::uint64_t(frame) + 1;
    job.key = {c.comp.value, 0, frame, 0};
    job.scene = core::evaluate(c.doc.project, c.comp, t);
    job.view.width = bench::kWidth;
    job.view.height = bench::kHeight;
    job.view.interactive = true;
    job.keepCopy = true;
    job.live = true;
    job.frameNumber = frame;
    thread.show(std::move(job));
    render::RenderThread::Result result = awaitResult(thread);
    benchmark::DoNotOptimize(result.copy);
    thread.recycle(std::move(result.texture));
    return result.complete && result.copy;
}

// Plays the first `frames` frames.
Played play(const Comp& c, int frames) {
    render::RenderThread thread(benchContext());
    playFrame(thread, c, 0);
    Played p;
    const double c0 = cpuSeconds();
    const auto start = Clock::now();
    for (int f = 0; f < frames; ++f)
        if (!playFrame(thread, c, f)) ++p.incomplete;
    p.wall = seconds(start) / frames;
    p.cpu = (cpuSeconds() - c0) / frames;
    return p;
}

// The item cases play the first two seconds (both eases and the start of
// every drift), for time; BM_TitleCardPlayback gives the whole card both ways.
constexpr int kItemFrames = 2 * kRate;

void playCard(benchmark::State& state, unsigned items, const char* label, int frames = kItemFrames) {
    const std::unique_ptr<Comp> c = bench::titleCard(cardMedia(), items);
    Played sum;
    for (auto _ : state) {
        const Played p = play(*c, frames);
        sum.wall += p.wall;
        sum.cpu += p.cpu;
        sum.incomplete += p.incomplete;
        state.SetIterationTime(p.wall * frames);
    }
    const double n = double(state.iterations());
    state.counters["fps"] = n / sum.wall;
    state.counters["realtime"] = n / sum.wall / kRate;
    state.counters["cpu_s"] = sum.cpu / n;
    state.counters["threads"] = base::parallelThreadCount();
    state.counters["incomplete"] = sum.incomplete / n;
    state.SetLabel(label);
}

void BM_TitleCardPlayback(benchmark::State& state) { playCard(state, bench::kCardAll, "card", int(state.range(0))); }
BENCHMARK(BM_TitleCardPlayback)
    ->Arg(kCardFrames)
    ->Arg(kItemFrames)
    ->ArgName("frames")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TitleCardItemAlone(benchmark::State& state) {
    const unsigned item = 1u << state.range(0);
    playCard(state, item, bench::cardItemName(item));
}
BENCHMARK(BM_TitleCardItemAlone)
    ->DenseRange(0, bench::kCardItemCount - 1)
    ->ArgName("item")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_TitleCardWithoutItem(benchmark::State& state) {
    const unsigned item = 1u << state.range(0);
    playCard(state, bench::kCardAll & ~item, bench::cardItemName(item));
}
BENCHMARK(BM_TitleCardWithoutItem)
    ->DenseRange(0, bench::kCardItemCount - 1)
    ->ArgName("item")
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The card's background alone, what every case above includes.
void BM_TitleCardEmpty(benchmark::State& state) { playCard(state, 0, "background"); }
BENCHMARK(BM_TitleCardEmpty)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

constexpr double kChainBlur = 15, kChainShadowDistance = 20, kChainShadowSoftness = 30, kChainGlowSize = 10;
constexpr int kChainGlowSamples = 8;  // the glow's default

// The movie with the chain, in a composition of the movie's size.
std::unique_ptr<Comp> videoChain() {
    auto c = std::make_unique<Comp>();
    core::Document& d = c->doc;
    c->comp = d.createComp("Chain", bench::kCardVideoWidth, bench::kCardVideoHeight, {kRate, 1},
                           bench::cardTime(kCardFrames), {0, 0, 0, 1}, core::renderer::kFlat, false);
    const core::ObjectId video =
        d.addLayer(c->comp, d.importFootage("Footage", bench::probedMovie(cardMedia().movie)), 0);
    const core::ObjectId blur = d.addEffect(c->comp, video, "oxle.gaussianBlur");
    bench::set(*c, bench::ref(*c, video, blur, "amount"), kChainBlur);
    const core::ObjectId shadow = d.addEffect(c->comp, video, "oxle.dropShadow");
    bench::set(*c, bench::ref(*c, video, shadow, "dropShadow.distance"), kChainShadowDistance);
    bench::set(*c, bench::ref(*c, video, shadow, "dropShadow.softness"), kChainShadowSoftness);
    const core::ObjectId glow = d.addEffect(c->comp, video, "oxle.glow");
    bench::set(*c, bench::ref(*c, video, glow, "glow.size"), kChainGlowSize);
    return c;
}

// The ffmpeg program's CPU seconds for the chain over the movie; negative
// when it failed.
double ffmpegChainCpu(double& wall) {
    char filters[128];
    // Gaussian Blur's amount is three sigmas; Drop Shadow's softness too.
    std::snprintf(filters, sizeof filters, "format=gbrapf32le,gblur=sigma=%.4f,gblur=sigma=%.4f:planes=8,",
                  kChainBlur / 3, kChainShadowSoftness / 3);
    const std::string graph = filters + bench::glowPeerGraph(kChainGlowSize, kChainGlowSamples, bench::kCardVideoWidth,
                                                             bench::kCardVideoHeight);
    const std::string threads = std::to_string(base::parallelThreadCount());
    std::vector<std::string> args = {
        "ffmpeg",          "-v",    "error", "-nostdin", "-threads", threads, "-i", cardMedia().movie,
        "-filter_threads", threads, "-vf",   graph,      "-f",       "null",  "-"};
    const double c0 = cpuSeconds(RUSAGE_CHILDREN);
    wall = bench::pipeToFfmpeg(std::move(args), {});
    return wall < 0 ? -1 : cpuSeconds(RUSAGE_CHILDREN) - c0;
}

void BM_VideoChainVsFfmpeg(benchmark::State& state) {
    const std::unique_ptr<Comp> c = videoChain();
    render::Renderer renderer(benchContext());
    render::View view;
    view.width = bench::kCardVideoWidth;
    view.height = bench::kCardVideoHeight;
    view.interactive = false;  // every movie frame decoded, as the export draws it
    const auto draw = [&](int f) {
        benchmark::DoNotOptimize(
            renderer.render(core::evaluate(c->doc.project, c->comp, bench::cardTime(f)), view).base.pixels);
    };
    draw(0);
    double ours = 0, oursCpu = 0, theirs = 0, theirsCpu = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        const auto start = Clock::now();
        for (int f = 0; f < kCardFrames; ++f) draw(f);
        const double t = seconds(start);
        oursCpu += cpuSeconds() - c0;
        ours += t;
        state.SetIterationTime(t);
        double wall = 0;
        const double cpu = ffmpegChainCpu(wall);
        if (cpu < 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
        theirs += wall;
        theirsCpu += cpu;
    }
    const double n = kCardFrames * double(state.iterations());
    state.counters["cpu_s"] = oursCpu / n;
    state.counters["ffmpeg_cpu_s"] = theirsCpu / n;
    state.counters["ratio"] = theirsCpu / oursCpu;
    state.counters["fps"] = n / ours;
    state.counters["ffmpeg_fps"] = n / theirs;
    state.counters["threads"] = base::parallelThreadCount();
}
BENCHMARK(BM_VideoChainVsFfmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
