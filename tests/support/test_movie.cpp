#include "test_movie.h"

#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace oxle::testing {

namespace {

struct OutputDeleter {
    void operator()(AVFormatContext* c) const {
        if (c->pb) avio_closep(&c->pb);
        avformat_free_context(c);
    }
};
struct CodecDeleter {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameDeleter {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketDeleter {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

void store(AVFrame& f, int plane, int x, int y, int value, int depth) {
    std::uint8_t* row = f.data[plane] + static_cast<std::ptrdiff_t>(y) * f.linesize[plane];
    if (depth > 8) {
        const auto v = static_cast<std::uint16_t>(value);
        std::memcpy(row + 2 * x, &v, 2);
    } else {
        row[x] = static_cast<std::uint8_t>(value);
    }
}

bool fail(std::string* error, const std::string& what, int code) {
    char text[64] = {};
    av_strerror(code, text, sizeof text);
    if (error) *error = what + ": " + text;
    return false;
}

}  // namespace

int numberedLuma(int n) { return 16 + (3 * n) % 219; }

void paintNumbered(int index, AVFrame& f) {
    const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(static_cast<AVPixelFormat>(f.format));
    const int depth = d->comp[0].depth;
    const int scale = 1 << (depth - 8);
    const int luma = numberedLuma(index);
    if (d->flags & AV_PIX_FMT_FLAG_RGB) {
        // Packed RGB: bars above, the numbered grey below.
        const int channels = d->nb_components;
        for (int y = 0; y < f.height; ++y)
            for (int x = 0; x < f.width; ++x)
                for (int c = 0; c < channels; ++c) {
                    const int bar = ((x * 8 / f.width + index + c) % 2) ? 230 : 40;
                    f.data[0][y * f.linesize[0] + x * channels + c] =
                        static_cast<std::uint8_t>(y < f.height / 2 ? bar : luma);
                }
        return;
    }
    const int cw = AV_CEIL_RSHIFT(f.width, d->log2_chroma_w);
    const int ch = AV_CEIL_RSHIFT(f.height, d->log2_chroma_h);
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const int top = 60 + ((x * 160 / f.width + 5 * index) % 160);
            store(f, 0, x, y, (y < f.height / 2 ? top : luma) * scale, depth);
            if (d->flags & AV_PIX_FMT_FLAG_ALPHA)
                store(f, 3, x, y, (128 + x * 127 / (f.width > 1 ? f.width - 1 : 1)) * scale, depth);
        }
    for (int y = 0; y < ch; ++y)
        for (int x = 0; x < cw; ++x) {
            const bool top = (y << d->log2_chroma_h) < f.height / 2;
            const int u = top ? 40 + ((x * 8 / cw + index) % 8) * 22 : 128;
            const int v = top ? 216 - ((x * 8 / cw) % 8) * 22 : 128;
            store(f, 1, x, y, u * scale, depth);
            store(f, 2, x, y, v * scale, depth);
        }
}

bool writeTestMovie(const std::string& path, const TestMovie& m, std::string* error) {
    AVFormatContext* made = nullptr;
    int r = avformat_alloc_output_context2(&made, nullptr, nullptr, path.c_str());
    if (r < 0 || !made) return fail(error, "no container for " + path, r);
    std::unique_ptr<AVFormatContext, OutputDeleter> out(made);
    const AVCodec* codec = avcodec_find_encoder_by_name(m.encoder.c_str());
    if (!codec) {
        if (error) *error = "no encoder " + m.encoder;
        return false;
    }
    AVStream* stream = avformat_new_stream(out.get(), nullptr);
    std::unique_ptr<AVCodecContext, CodecDeleter> ctx(avcodec_alloc_context3(codec));
    ctx->width = m.width;
    ctx->height = m.height;
    ctx->pix_fmt = m.pixelFormat;
    ctx->time_base = AVRational{m.rateDen, m.rateNum};
    ctx->framerate = AVRational{m.rateNum, m.rateDen};
    ctx->gop_size = m.gop;
    ctx->color_range = m.colorRange;
    ctx->color_trc = m.transfer;
    if (m.encoder == "libx264") {
        ctx->max_b_frames = 2;
        av_opt_set(ctx->priv_data, "preset", "ultrafast", 0);
        if (m.lossless) av_opt_set(ctx->priv_data, "qp", "0", 0);
    }
    if (out->oformat->flags & AVFMT_GLOBALHEADER) ctx->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    r = avcodec_open2(ctx.get(), codec, nullptr);
    if (r < 0) return fail(error, "cannot open encoder " + m.encoder, r);
    avcodec_parameters_from_context(stream->codecpar, ctx.get());
    stream->time_base = ctx->time_base;
    if (!(out->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&out->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return fail(error, "cannot write " + path, r);
    }
    r = avformat_write_header(out.get(), nullptr);
    if (r < 0) return fail(error, "cannot write header", r);

    std::unique_ptr<AVPacket, PacketDeleter> packet(av_packet_alloc());
    auto drain = [&]() {
        while (avcodec_receive_packet(ctx.get(), packet.get()) >= 0) {
            if (packet->duration == 0) packet->duration = 1;  // one frame, so the last one has its length
            av_packet_rescale_ts(packet.get(), ctx->time_base, stream->time_base);
            packet->stream_index = stream->index;
            av_interleaved_write_frame(out.get(), packet.get());
        }
    };
    for (int i = 0; i < m.frames; ++i) {
        std::unique_ptr<AVFrame, FrameDeleter> frame(av_frame_alloc());
        frame->format = m.pixelFormat;
        frame->width = m.width;
        frame->height = m.height;
        frame->color_range = m.colorRange;
        frame->color_trc = m.transfer;
        r = av_frame_get_buffer(frame.get(), 0);
        if (r < 0) return fail(error, "no frame", r);
        if (m.paint) m.paint(i, *frame);
        else paintNumbered(i, *frame);
        frame->pts = i;
        r = avcodec_send_frame(ctx.get(), frame.get());
        if (r < 0) return fail(error, "cannot encode", r);
        drain();
    }
    avcodec_send_frame(ctx.get(), nullptr);
    drain();
    r = av_write_trailer(out.get());
    if (r < 0) return fail(error, "cannot finish " + path, r);
    return true;
}

}  // namespace oxle::testing
