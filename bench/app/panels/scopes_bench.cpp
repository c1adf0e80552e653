// One rebuild of the colour corrector's scopes: the Parade and the
// Vectorscope pictures, made into pictures to draw, from a 384 x 216
// premultiplied RGBA8 layer render (a grey ramp, a red patch and skin
// tones). It runs inside a paint, so it has to stay well under one display
// period. Beside it FFmpeg's waveform filter in parade display and its
// vectorscope filter run on the same frame, fed as planar RGB and as YUV
// 4:4:4 (the conversion counts in their time, as the un-premultiplying
// counts in ours).
#include <benchmark/benchmark.h>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/frame.h>
#include <libavutil/mem.h>
#include <libavutil/pixfmt.h>
}

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/scopes.h"
#include "base/parallel.h"
#include "ui/canvas.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 384, kHeight = 216;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The frame, opaque, so that premultiplied and straight agree.
std::vector<std::uint8_t> frame() {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(kWidth) * kHeight * 4);
    const std::uint8_t skin[3][3] = {{224, 172, 138}, {198, 134, 100}, {141, 85, 54}};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* o = &px[(static_cast<std::size_t>(y) * kWidth + x) * 4];
            if (y < kHeight / 2) {
                o[0] = o[1] = o[2] = static_cast<std::uint8_t>(x * 255 / (kWidth - 1));
            } else if (x < kWidth / 2) {
                o[0] = static_cast<std::uint8_t>(200 + x % 40);
                o[1] = 28;
                o[2] = 24;
            } else {
                const std::uint8_t* tone = skin[(x - kWidth / 2) * 3 / (kWidth / 2)];
                for (int i = 0; i < 3; ++i)
                    o[i] = static_cast<std::uint8_t>(std::max(tone[i] - (y - kHeight / 2) / 3, 0));
            }
            o[3] = 255;
        }
    }
    return px;
}

// The picture as the panel makes it: premultiplied RGBA swizzled to BGRA.
ui::Image picture(const std::vector<std::uint8_t>& rgba, int width, int height, std::vector<std::uint8_t>& bgra) {
    bgra.resize(rgba.size());
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bgra[i] = rgba[i + 2];
        bgra[i + 1] = rgba[i + 1];
        bgra[i + 2] = rgba[i];
        bgra[i + 3] = rgba[i + 3];
    }
    return ui::Image::fromPixels(bgra, width, height, static_cast<std::size_t>(width) * 4);
}

struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};

// One FFmpeg filter graph over the RGBA frame, kept configured.
class Peer {
public:
    Peer(const std::string& filter, const std::vector<std::uint8_t>& rgba) {
        graph_.reset(avfilter_graph_alloc());
        graph_->nb_threads = base::parallelThreadCount();
        const std::string args = "video_size=" + std::to_string(kWidth) + "x" + std::to_string(kHeight) +
                                 ":pix_fmt=" + std::to_string(AV_PIX_FMT_RGBA) + ":time_base=1/25:pixel_aspect=1/1";
        if (avfilter_graph_create_filter(&source_, avfilter_get_by_name("buffer"), "in", args.c_str(), nullptr,
                                         graph_.get()) < 0 ||
            avfilter_graph_create_filter(&sink_, avfilter_get_by_name("buffersink"), "out", nullptr, nullptr,
                                         graph_.get()) < 0) {
            return;
        }
        AVFilterInOut* outputs = avfilter_inout_alloc();
        AVFilterInOut* inputs = avfilter_inout_alloc();
        outputs->name = av_strdup("in");
        outputs->filter_ctx = source_;
        inputs->name = av_strdup("out");
        inputs->filter_ctx = sink_;
        const int parsed = avfilter_graph_parse_ptr(graph_.get(), filter.c_str(), &inputs, &outputs, nullptr);
        avfilter_inout_free(&inputs);
        avfilter_inout_free(&outputs);
        if (parsed < 0 || avfilter_graph_config(graph_.get(), nullptr) < 0) return;
        frame_.reset(av_frame_alloc());
        frame_->format = AV_PIX_FMT_RGBA;
        frame_->width = kWidth;
        frame_->height = kHeight;
        if (av_frame_get_buffer(frame_.get(), 0) < 0) return;
        for (int y = 0; y < kHeight; ++y) {
            std::copy_n(rgba.data() + static_cast<std::size_t>(y) * kWidth * 4, kWidth * 4,
                        frame_->data[0] + y * frame_->linesize[0]);
        }
        got_.reset(av_frame_alloc());
        ok_ = true;
    }
    bool ok() const { return ok_; }
    // Seconds for the frame through the graph.
    double run() {
        std::unique_ptr<AVFrame, FrameDeleter> in(av_frame_clone(frame_.get()));
        in->pts = pts_++;
        const auto start = Clock::now();
        if (av_buffersrc_add_frame(source_, in.get()) < 0) return 0;
        while (av_buffersink_get_frame(sink_, got_.get()) >= 0) av_frame_unref(got_.get());
        return seconds(start);
    }

private:
    std::unique_ptr<AVFilterGraph, GraphDeleter> graph_;
    AVFilterContext* source_ = nullptr;
    AVFilterContext* sink_ = nullptr;
    std::unique_ptr<AVFrame, FrameDeleter> frame_;
    std::unique_ptr<AVFrame, FrameDeleter> got_;
    std::int64_t pts_ = 0;
    bool ok_ = false;
};

void BM_ScopeRebuild(benchmark::State& state) {
    const std::vector<std::uint8_t> px = frame();
    app::scopes::Work work;
    std::vector<std::uint8_t> parade, vectorscope, bgra;
    const auto rebuild = [&] {
        const auto start = Clock::now();
        app::scopes::buildParade(px, kWidth, kHeight, work, parade);
        const ui::Image a = picture(parade, app::scopes::kParadeWidth, app::scopes::kParadeHeight, bgra);
        app::scopes::buildVectorscope(px, kWidth, kHeight, work, vectorscope);
        const ui::Image b = picture(vectorscope, app::scopes::kVectorscopeSide, app::scopes::kVectorscopeSide, bgra);
        benchmark::DoNotOptimize(a.surface());
        benchmark::DoNotOptimize(b.surface());
        return seconds(start);
    };
    rebuild();  // warm: the working buffers
    Peer waveform("format=gbrp,waveform=display=parade:components=7", px);
    Peer scope("format=yuv444p,vectorscope", px);
    if (!waveform.ok() || !scope.ok()) {
        state.SkipWithError("FFmpeg cannot run waveform and vectorscope");
        return;
    }
    waveform.run();
    scope.run();
    double mine = 0, theirs = 0;
    for (auto _ : state) {
        const double t = rebuild();
        mine += t;
        theirs += waveform.run() + scope.run();
        state.SetIterationTime(t);
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["ours_ms"] = mine / n * 1e3;
    state.counters["ffmpeg_ms"] = theirs / n * 1e3;
    state.counters["ratio"] = theirs / mine;
}
BENCHMARK(BM_ScopeRebuild)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
