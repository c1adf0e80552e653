// What the effect benchmarks share: the full-HD float frame, the compute
// context, and FFmpeg's filter graphs run on the same frame in the same run
// as the peer of an effect (gbrapf32, threaded over as many threads as our
// pool has). Each benchmark reports ours_ms and ffmpeg_ms per frame and
// "ratio", FFmpeg's time divided by ours (above 1 we are faster), and the
// CPU seconds a frame of each (ours_cpu_s, ffmpeg_cpu_s);
// bench/effects/vs_ffmpeg.sh prints them.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include "base/parallel.h"
#include "core/eval/scene.h"
#include "effects/effect.h"
#include "effects/toolkit.h"
#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects_bench {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080;

inline double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// CPU seconds the process has used on all its threads (ours and FFmpeg's).
inline double processCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

inline gpu::Context& benchContext() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

// The frame every effect benchmark and its peer work on: straight colour
// under a varying alpha.
inline gpu::Float4 frameTexel(int x, int y) {
    const float a = 0.75f + 0.25f * std::sin(float(x) * 0.01f);
    return {a * (0.5f + 0.5f * std::sin(float(x * y) * 1e-4f)), a * float(x % 97) / 97, a * float(y % 61) / 61, a};
}

// The frame as a work texture, premultiplied as the renderer hands it over.
inline const gpu::Texture& sourceTexture() {
    static const gpu::Texture t = [] {
        gpu::Texture s = gpu::createWorkTexture(benchContext(), kWidth, kHeight, "bench-source");
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) s.store(x, y, frameTexel(x, y));
        return s;
    }();
    return t;
}

struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// A further input of a peer graph beside the frame: a full-size frame of its
// own pixel format, filled once, under the pad label "in1", "in2" ...
struct PeerInput {
    AVPixelFormat format;
    std::function<void(AVFrame&)> fill;
};

// One FFmpeg filter graph (the frame as input "in" and any further inputs,
// one output, filters separated by ',' and ';' with labelled pads) on the
// same frame as planar float RGBA, kept configured between frames.
class Peer {
public:
    explicit Peer(const std::string& filter, const std::vector<PeerInput>& further = {}) {
        graph_.reset(avfilter_graph_alloc());
        graph_->nb_threads = base::parallelThreadCount();
        const auto args = [](AVPixelFormat format) {
            return "video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                   ":pix_fmt=" + std::to_string(format) + ":time_base=1/25:pixel_aspect=1/1";
        };
        if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in",
                                         args(AV_PIX_FMT_GBRAPF32LE).c_str(), nullptr, graph_.get()) < 0 ||
            avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_.get()) < 0) {
            return;
        }
        for (std::size_t i = 0; i < further.size(); ++i) {
            const std::string name = "in" + std::to_string(i + 1);
            AVFilterContext* source = nullptr;
            if (avfilter_graph_create_filter(&source, avfilter_get_by_name("buffer"), name.c_str(),
                                             args(further[i].format).c_str(), nullptr, graph_.get()) < 0) {
                return;
            }
            std::unique_ptr<AVFrame, FrameDeleter> f(av_frame_alloc());
            f->format = further[i].format;
            f->width = kWidth;
            f->height = kHeight;
            if (av_frame_get_buffer(f.get(), 0) < 0) return;
            further[i].fill(*f);
            furtherSources_.push_back(source);
            furtherFrames_.push_back(std::move(f));
        }
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        AVFilterInOut* last = outputs;
        for (std::size_t i = 0; i < furtherSources_.size(); ++i) {
            last->next = avfilter_inout_alloc();
            last = last->next;
            last->name = av_strdup(("in" + std::to_string(i + 1)).c_str());
            last->filter_ctx = furtherSources_[i];
        }
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        const int parsed = avfilter_graph_parse_ptr(graph_.get(), filter.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(graph_.get(), nullptr) < 0) return;
        frame_.reset(av_frame_alloc());
        frame_->format = AV_PIX_FMT_GBRAPF32LE;
        frame_->width = kWidth;
        frame_->height = kHeight;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) return;
        fillFrame(*frame_, frameTexel);
        got_.reset(av_frame_alloc());
        ok_ = true;
    }

    bool ok() const { return ok_; }

    // Feeds a second frame, of straight colour texel(x, y), in turn with the
    // first from the next run on, for filters that work between frames.
    bool alternateWith(gpu::Float4 (*texel)(int, int)) {
        if (!ok_) return false;
        second_.reset(av_frame_alloc());
        second_->format = AV_PIX_FMT_GBRAPF32LE;
        second_->width = kWidth;
        second_->height = kHeight;
        if (av_frame_get_buffer(second_.get(), 0) < 0) return false;
        fillFrame(*second_, texel);
        return true;
    }

    // Seconds for one frame through the filter.
    double run() {
        const AVFrame* next = second_ && pts_ % 2 ? second_.get() : frame_.get();
        std::unique_ptr<AVFrame, FrameDeleter> in(av_frame_clone(next));
        in->pts = pts_;
        const auto start = Clock::now();
        if (av_buffersrc_add_frame(source_, in.get()) < 0) return 0;
        for (std::size_t i = 0; i < furtherFrames_.size(); ++i) {
            std::unique_ptr<AVFrame, FrameDeleter> more(av_frame_clone(furtherFrames_[i].get()));
            more->pts = pts_;
            if (av_buffersrc_add_frame(furtherSources_[i], more.get()) < 0) return 0;
        }
        ++pts_;
        while (av_buffersink_get_frame(sink_, got_.get()) >= 0) av_frame_unref(got_.get());
        return seconds(start);
    }

private:
    // gbrap planes: 0 green, 1 blue, 2 red, 3 alpha; straight colour.
    static void fillFrame(AVFrame& f, gpu::Float4 (*texel)(int, int)) {
        for (int y = 0; y < kHeight; ++y) {
            auto* g = reinterpret_cast<float*>(f.data[0] + y * f.linesize[0]);
            auto* b = reinterpret_cast<float*>(f.data[1] + y * f.linesize[1]);
            auto* r = reinterpret_cast<float*>(f.data[2] + y * f.linesize[2]);
            auto* a = reinterpret_cast<float*>(f.data[3] + y * f.linesize[3]);
            for (int x = 0; x < kWidth; ++x) {
                const gpu::Float4 t = texel(x, y);
                r[x] = t.x;
                g[x] = t.y;
                b[x] = t.z;
                a[x] = t.w;
            }
        }
    }

    std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVFrame, FrameDeleter> second_;  // fed in turn with frame_ when set
    std::unique_ptr<AVFrame, FrameDeleter> got_;
    std::vector<AVFilterContext*> furtherSources_;
    std::vector<std::unique_ptr<AVFrame, FrameDeleter>> furtherFrames_;
    std::int64_t pts_ = 0;
    bool ok_ = false;
};

// Times frame() (which returns its seconds) and the peer graph, when given,
// in turn, each after a first warming run, and reports ours_ms, ffmpeg_ms,
// ratio (FFmpeg's time over ours), the CPU seconds of each and Mpx_per_s.
inline void runFrames(benchmark::State& state, const std::function<double()>& frame, const std::string& peerFilter,
                      const std::vector<PeerInput>& peerInputs = {}) {
    frame();  // warm: pool slots and weights
    std::unique_ptr<Peer> peer = peerFilter.empty() ? nullptr : std::make_unique<Peer>(peerFilter, peerInputs);
    if (peer && !peer->ok()) {
        state.SkipWithError(("FFmpeg cannot run " + peerFilter).c_str());
        return;
    }
    if (peer) peer->run();
    double mine = 0, theirs = 0;
    double mineCpu = 0, theirsCpu = 0;  // the process's CPU seconds, every thread
    for (auto _ : state) {
        const double c0 = processCpuSeconds();
        const double t = frame();
        const double c1 = processCpuSeconds();
        mine += t;
        mineCpu += c1 - c0;
        if (peer) {
            theirs += peer->run();
            theirsCpu += processCpuSeconds() - c1;
        }
        state.SetIterationTime(t);
    }
    const double n = double(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["ours_cpu_s"] = mineCpu / n;
    if (peer) {
        state.counters["ffmpeg_ms"] = theirs / n * 1e3;
        state.counters["ratio"] = theirs / mine;
        state.counters["ffmpeg_cpu_s"] = theirsCpu / n;
    }
    state.counters["Mpx_per_s"] = benchmark::Counter(double(kWidth) * kHeight * n / mine / 1e6);
}

// Times the effect (and the peer graph, when given) frame by frame, with the
// render context when given (as the renderer fills it) and the nested
// effects of a mask run, as runFrames reports.
inline void runEffect(benchmark::State& state, const char* id, std::vector<std::pair<std::string, core::Value>> params,
                      const std::string& peerFilter, const std::vector<PeerInput>& peerInputs = {},
                      const effects::RenderContext* context = nullptr,
                      const std::vector<core::SceneEffect>& children = {}) {
    gpu::Context& ctx = benchContext();
    effects::Registry registry(ctx);
    effects::Effect* fx = registry.find(id);
    if (!fx) {
        state.SkipWithError("no such effect");
        return;
    }
    core::SceneEffect e;
    e.effect = id;
    e.params = std::move(params);
    e.layerSize = {kWidth, kHeight};
    if (context) effects::setRenderContext(e, *context);
    e.children = children;  // a run of masks led by this effect
    for (core::SceneEffect& child : e.children) child.layerSize = e.layerSize;
    const gpu::Texture& src = sourceTexture();
    const gpu::Texture dst = gpu::createWorkTexture(ctx, kWidth, kHeight, "bench-destination");
    const auto frame = [&] {
        const auto start = Clock::now();
        gpu::CommandEncoder enc = ctx.device().createCommandEncoder();
        fx->encode(enc, e, 1, src, dst, {});
        ctx.queue().submit(enc.finish());
        benchmark::DoNotOptimize(dst.data());
        return seconds(start);
    };
    runFrames(state, frame, peerFilter, peerInputs);
}

}  // namespace oxle::effects_bench
