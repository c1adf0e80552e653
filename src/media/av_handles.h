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
#include <libavutil/dict.h>
#include <libswresample/swresample.h>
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
struct ResamplerDeleter {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
// An output context with the file it opened, closed before the context goes.
struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb && !(c->oformat->flags & AVFMT_NOFILE)) avio_closep(&c->pb);
        avformat_free_context(c);
    }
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
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

// An option dictionary handed to an open call; FFmpeg takes out what it uses.
class Dictionary {
public:
    Dictionary() = default;
    ~Dictionary() { av_dict_free(&items_); }
    Dictionary(const Dictionary&) = delete;
    Dictionary& operator=(const Dictionary&) = delete;
    void set(const char* key, const char* value) { av_dict_set(&items_, key, value, 0); }
    AVDictionary** get() { return &items_; }

private:
    AVDictionary* items_ = nullptr;
};

// av_strerror's text for an FFmpeg error code.
inline std::string avErrorText(int code) {
    constexpr int kErrorTextSize = 64;
    char text[kErrorTextSize] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

}  // namespace oxle::media
