#include "media/sound_reader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <new>
#include <string_view>

#include "base/ascii.h"
#include "base/file_read.h"
#include "media/av_handles.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

namespace oxle::media {

namespace {

constexpr int kOutRate = 48000;
constexpr std::size_t kReserveSlack = 4096;
constexpr int kFlushSlack = 32;
// The container's duration only sizes the first reservation, and a damaged
// file may claim years: never reserve ahead for more than this.
constexpr double kMaxReservedSeconds = 10 * 60;

constexpr std::array<const char*, 10> kSoundExtensions{"flac", "opus", "aiff", "wav", "mp3",
                                                       "aac",  "m4a",  "ogg",  "aif", "wma"};

bool fail(std::string* error, const char* text) {
    if (error) *error = text;
    return false;
}

// The layout of a chunked sound container: its magic, its form type, the
// byte order of its chunk sizes and the chunk that holds the sound.
struct ChunkedContainer {
    std::string_view magic, form, soundChunk;
    bool littleEndian;
};

constexpr std::array<ChunkedContainer, 5> kChunkedContainers{{
    {"RIFF", "WAVE", "data", true},
    {"RF64", "WAVE", "data", true},
    {"BW64", "WAVE", "data", true},
    {"FORM", "AIFF", "SSND", false},
    {"FORM", "AIFC", "SSND", false},
}};

// False when a chunk of a WAV or AIFF file claims more bytes than the file
// holds after its header. The demuxer allocates some chunks (text tags
// among them) at their claimed size before reading them, so a few bytes
// could claim gigabytes. The sound chunk alone may run past the end: a
// recording cut short, or one whose writer never filled its size in, is
// read as far as it goes. Other files, and files that cannot be read, are
// left to the demuxer.
bool chunksFitFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return true;
    const auto end = static_cast<std::uint64_t>(std::max<std::streamoff>(in.tellg(), 0));
    std::array<char, 12> head{};
    if (!in.seekg(0) || !in.read(head.data(), head.size())) return true;
    const std::string_view magic(head.data(), 4), form(head.data() + 8, 4);
    const auto container = std::find_if(kChunkedContainers.begin(), kChunkedContainers.end(),
                                        [&](const ChunkedContainer& c) { return c.magic == magic && c.form == form; });
    if (container == kChunkedContainers.end()) return true;
    std::uint64_t at = head.size();
    std::array<unsigned char, 8> chunk{};
    while (at + chunk.size() <= end && in.seekg(static_cast<std::streamoff>(at)) &&
           in.read(reinterpret_cast<char*>(chunk.data()), chunk.size())) {
        std::uint32_t size = 0;
        for (int i = 0; i < 4; ++i) {
            const int byte = container->littleEndian ? 7 - i : 4 + i;
            size = size << 8 | chunk[static_cast<std::size_t>(byte)];
        }
        const std::uint64_t next = at + chunk.size() + size;
        if (next > end)
            return std::string_view(reinterpret_cast<const char*>(chunk.data()), 4) == container->soundChunk;
        at = next + (size & 1);  // chunks are padded to an even length
    }
    return true;
}

// A demuxer on the file with its best sound stream, when there is one.
struct Input {
    InputPtr format;
    int stream = -1;
    const AVCodec* decoder = nullptr;

    bool open(const std::string& path, std::string* error) {
        // The demuxer would read a folder as an error and wait on a pipe for a writer.
        if (std::string problem = base::notAFile(path); !problem.empty())
            return fail(error, ("cannot open: " + problem).c_str());
        if (!chunksFitFile(path)) return fail(error, "cannot open: a chunk runs past the end of the file");
        AVFormatContext* made = nullptr;
        if (avformat_open_input(&made, path.c_str(), nullptr, nullptr) < 0) return fail(error, "cannot open");
        format.reset(made);
        if (avformat_find_stream_info(format.get(), nullptr) < 0) return fail(error, "no stream info");
        stream = av_find_best_stream(format.get(), AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
        return true;
    }
    bool hasSound() const { return stream >= 0 && decoder; }
};

// The shape of the sound a resampler takes in.
struct SoundShape {
    AVChannelLayout layout{};
    AVSampleFormat format = AV_SAMPLE_FMT_NONE;
    int rate = 0;
};

bool sameShape(const SoundShape& shape, const AVFrame& frame) {
    return shape.format == frame.format && shape.rate == frame.sample_rate &&
           av_channel_layout_compare(&shape.layout, &frame.ch_layout) == 0;
}

// The highest sample rate read. A damaged header can claim any rate, and the
// resampler's filter grows with the ratio of the rates: from two billion
// samples a second it asks for gigabytes.
constexpr int kMaxInRate = 768000;

// A resampler from the given sound to stereo float at the output rate; a
// single channel goes to each side at full level. Null when FFmpeg refuses
// the shape (no channels, no rate, an unknown format) or the rate is above
// kMaxInRate.
ResamplerPtr makeResampler(const SoundShape& from) {
    if (from.rate > kMaxInRate) return nullptr;
    AVChannelLayout inLayout{};
    if (from.layout.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&inLayout, std::max(from.layout.nb_channels, 1));
    else if (av_channel_layout_copy(&inLayout, &from.layout) < 0) return nullptr;
    AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
    SwrContext* made = nullptr;
    const int setUp =
        swr_alloc_set_opts2(&made, &stereo, AV_SAMPLE_FMT_FLT, kOutRate, &inLayout, from.format, from.rate, 0, nullptr);
    ResamplerPtr swr(made);
    const bool mono = inLayout.nb_channels == 1;
    av_channel_layout_uninit(&inLayout);
    if (setUp < 0 || !swr) return nullptr;
    if (mono) {
        const double both[2] = {1.0, 1.0};
        if (swr_set_matrix(swr.get(), both, 1) < 0) return nullptr;
    }
    if (swr_init(swr.get()) < 0) return nullptr;
    return swr;
}

// Converts decoded frames and appends them. A stream may change its channels,
// rate or sample format between frames (joined files, damaged headers): the
// tail of the old resampler is flushed and a new one made for the new shape.
// A failure (an allocation, a shape FFmpeg refuses, a frame missing a plane)
// ends the decode with its reason instead of the process.
class Collector {
public:
    explicit Collector(std::vector<float>& out) : out_(out) {}
    ~Collector() { av_channel_layout_uninit(&shape_.layout); }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    // Sets the resampler up for the given shape; false when it cannot be.
    bool reset(const AVChannelLayout& layout, AVSampleFormat format, int rate) {
        swr_.reset();
        av_channel_layout_uninit(&shape_.layout);
        if (av_channel_layout_copy(&shape_.layout, &layout) < 0) return false;
        shape_.format = format;
        shape_.rate = rate;
        swr_ = makeResampler(shape_);
        return swr_ != nullptr;
    }

    // Converts one frame, or with null flushes what the resampler holds.
    bool convert(const AVFrame* frame, std::string* error) {
        if (frame && frame->nb_samples > 0) {
            if (!sameShape(shape_, *frame)) {
                if (!flush()) return fail(error, "out of memory");
                if (!reset(frame->ch_layout, static_cast<AVSampleFormat>(frame->format), frame->sample_rate))
                    return fail(error, "cannot resample audio");
            }
            if (!hasEveryPlane(*frame)) return fail(error, "damaged audio frame");
            if (!run(frame->extended_data, frame->nb_samples)) return fail(error, "out of memory");
            return true;
        }
        if (!frame && !flush()) return fail(error, "out of memory");
        return true;
    }

private:
    static bool hasEveryPlane(const AVFrame& frame) {
        if (!frame.extended_data) return false;
        const int planes =
            av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame.format)) ? frame.ch_layout.nb_channels : 1;
        for (int i = 0; i < planes; ++i)
            if (!frame.extended_data[i]) return false;
        return true;
    }

    bool flush() { return run(nullptr, 0); }

    bool run(const std::uint8_t* const* in, int inCount) {
        if (!swr_) return true;
        const int room = swr_get_out_samples(swr_.get(), inCount) + kFlushSlack;
        if (room <= 0) return true;
        try {
            scratch_.resize(static_cast<std::size_t>(room) * 2);
            std::uint8_t* dst = reinterpret_cast<std::uint8_t*>(scratch_.data());
            const int got = swr_convert(swr_.get(), &dst, room, const_cast<const std::uint8_t**>(in), inCount);
            if (got > 0) out_.insert(out_.end(), scratch_.begin(), scratch_.begin() + 2 * got);
        } catch (const std::bad_alloc&) { return false; }
        return true;
    }

    std::vector<float>& out_;
    SoundShape shape_;
    ResamplerPtr swr_;
    std::vector<float> scratch_;
};

}  // namespace

bool isAudioFile(const std::string& path) {
    const std::size_t dot = path.rfind('.');
    const std::string ext = base::lowerAscii(dot == std::string::npos ? path : path.substr(dot + 1));
    return std::find(kSoundExtensions.begin(), kSoundExtensions.end(), ext) != kSoundExtensions.end();
}

AudioInfo probeAudio(const std::string& path, std::string* error) {
    Input in;
    AudioInfo info;
    if (!in.open(path, error) || !in.hasSound()) return info;
    const AVStream* s = in.format->streams[in.stream];
    info.found = true;
    info.channels = s->codecpar->ch_layout.nb_channels;
    info.sampleRate = s->codecpar->sample_rate;
    info.codec = in.decoder->name;
    if (s->duration >= 1) info.duration = static_cast<double>(s->duration) * av_q2d(s->time_base);
    else if (in.format->duration > 0) info.duration = static_cast<double>(in.format->duration) / AV_TIME_BASE;
    return info;
}

bool decodeAudio(const std::string& path, std::vector<float>& out, std::string* error) {
    out.clear();
    Input in;
    if (!in.open(path, error)) return false;
    if (!in.hasSound()) return fail(error, "no audio stream");
    CodecContextPtr codec(avcodec_alloc_context3(in.decoder));
    if (!codec || avcodec_parameters_to_context(codec.get(), in.format->streams[in.stream]->codecpar) < 0 ||
        avcodec_open2(codec.get(), in.decoder, nullptr) < 0)
        return fail(error, "cannot decode audio");

    Collector collect(out);
    if (!collect.reset(codec->ch_layout, codec->sample_fmt, codec->sample_rate))
        return fail(error, "cannot resample audio");

    const double seconds = in.format->duration > 0 ? static_cast<double>(in.format->duration) / AV_TIME_BASE : 0;
    const double reserve = std::min(seconds, kMaxReservedSeconds) * kOutRate * 2;
    try {
        out.reserve(static_cast<std::size_t>(reserve) + kReserveSlack);
    } catch (const std::bad_alloc&) {
        // Decoding still works; the vector grows as it goes.
    }

    FramePtr frame(av_frame_alloc());
    PacketPtr packet(av_packet_alloc());
    if (!frame || !packet) return false;
    bool ok = true;
    std::string why;
    const auto drain = [&] {
        while (ok && avcodec_receive_frame(codec.get(), frame.get()) >= 0) {
            ok = collect.convert(frame.get(), &why);
            av_frame_unref(frame.get());
        }
    };
    while (ok && av_read_frame(in.format.get(), packet.get()) >= 0) {
        if (packet->stream_index == in.stream && avcodec_send_packet(codec.get(), packet.get()) >= 0) drain();
        av_packet_unref(packet.get());
    }
    if (ok) {
        avcodec_send_packet(codec.get(), nullptr);
        drain();
    }
    if (ok) ok = collect.convert(nullptr, &why);
    if (!ok) {
        out.clear();
        out.shrink_to_fit();
        return fail(error, why.c_str());
    }
    return !out.empty();
}

}  // namespace oxle::media
