// Owners of FFmpeg's handles: one unique_ptr type per kind, each freeing its
// handle with the call FFmpeg gives for it, and FFmpeg's error text.
// Thread rule: plain owners; a handle follows FFmpeg's own rules.
#pragma once

#include <memory>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/buffer.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace oxle::media {

struct InputDeleter {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct CodecContextDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct ScalerDeleter {
    void operator()(SwsContext* s) const { sws_freeContext(s); }
};
struct BufferDeleter {
    void operator()(AVBufferRef* b) const { av_buffer_unref(&b); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScalerPtr = std::unique_ptr<SwsContext, ScalerDeleter>;
using BufferPtr = std::unique_ptr<AVBufferRef, BufferDeleter>;

// av_strerror's text for an FFmpeg error code.
inline std::string avErrorText(int code) {
    constexpr int kErrorTextSize = 64;
    char text[kErrorTextSize] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace oxle::media
