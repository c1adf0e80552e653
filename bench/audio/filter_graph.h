// FFmpeg filter graphs for the audio benchmarks, which run FFmpeg's filters
// on the same sound as ours: owners for graphs and frames, a graph made and
// configured from its text, and packed float stereo frames at 48 kHz. Any
// failure ends the program with a line on stderr.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavutil/channel_layout.h>
#include <libavutil/frame.h>
}

namespace oxle::bench {

[[noreturn]] inline void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

struct GraphDeleter {
    void operator()(AVFilterGraph* g) const { avfilter_graph_free(&g); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using GraphPtr = std::unique_ptr<AVFilterGraph, GraphDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;

inline GraphPtr makeGraph(const std::string& description) {
    GraphPtr graph(avfilter_graph_alloc());
    AVFilterInOut* ins = nullptr;
    AVFilterInOut* outs = nullptr;
    if (avfilter_graph_parse2(graph.get(), description.c_str(), &ins, &outs) < 0) fail("cannot parse filter graph");
    avfilter_inout_free(&ins);
    avfilter_inout_free(&outs);
    if (avfilter_graph_config(graph.get(), nullptr) < 0) fail("cannot configure filter graph");
    return graph;
}

// The graph's filters of one kind ("abuffer"), in the order of its text.
inline std::vector<AVFilterContext*> filtersOf(AVFilterGraph& graph, const char* kind) {
    std::vector<AVFilterContext*> found;
    for (unsigned i = 0; i < graph.nb_filters; ++i)
        if (std::strcmp(graph.filters[i]->filter->name, kind) == 0) found.push_back(graph.filters[i]);
    return found;
}

// Gives `frame` room for `frames` packed float stereo frames at 48 kHz,
// starting at sample `pts`, and copies them in from `samples`.
inline void fillFrame(AVFrame& frame, const float* samples, int frames, std::int64_t pts) {
    frame.format = AV_SAMPLE_FMT_FLT;
    frame.sample_rate = 48000;
    frame.nb_samples = frames;
    frame.pts = pts;
    av_channel_layout_default(&frame.ch_layout, 2);
    if (av_frame_get_buffer(&frame, 0) < 0) fail("cannot allocate frame");
    std::memcpy(frame.data[0], samples, sizeof(float) * 2 * static_cast<std::size_t>(frames));
}

}  // namespace oxle::bench
