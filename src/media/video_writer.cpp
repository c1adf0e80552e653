/*
 * Writes video files through FFmpeg: RGBA pictures or YUV planes go in, are scaled into the
 * encoder's pixel format, encoded and muxed with optional sound. VideoWriter::create checks the
 * settings, then FfVideoWriter::open sets up encoder, streams and file header in the order FFmpeg
 * needs. Each frame passes through a FrameConverter or the plane scaler into an EncoderPicture,
 * and encode numbers it and sends it on. finish drains the encoders and writes the trailer; the
 * destructor does so if the caller did not. Converter and writer both take their pixel format from
 * encoderPixelFormat, so pictures converted elsewhere with the same settings fit.
 */
#include "media/video_writer.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <mutex>
#include <optional>
#include <utility>

#include <sys/prctl.h>

#include "media/av_handles.h"
#include "media/encoding.h"
#include "media/image.h"
#include "media/virtual_machine.h"
#include "media/yuv.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

namespace oxle::media {

namespace {

constexpr std::int64_t kAacBitRate = 320000;
constexpr int kScaleFlags = SWS_BICUBIC | SWS_FULL_CHR_H_INT | SWS_ACCURATE_RND;
// Planes are resized by averaging, as a 2 x 2 box halves RGBA pictures.
constexpr int kPlaneScaleFlags = SWS_AREA | SWS_ACCURATE_RND;

// One encoder per codec. H.264 and HEVC are encoded in software here, and
// the label says so.
struct EncoderRow {
    // The FFmpeg encoder name, which is looked up with avcodec_find_encoder_by_name and shown in
    // error messages.
    const char* name;
    const char* label;
    const char* container;
};
// Indexed by the numeric value of VideoCodec, so the rows must stay in the enum's order. The
// containers must also agree with videoExtension and with the choice of sound codec in openSound.
constexpr std::array<EncoderRow, 4> kEncoders{{
    {"libx264", "x264", "mp4"},
    {"libx265", "x265", "mp4"},
    {"prores_ks", "Apple ProRes", "mov"},
    {"dnxhd", "Avid DNxHR", "mov"},
}};
// Indexed by VideoSettings::profile. From index 4 on the pictures are 4:4:4 and may carry alpha;
// encoderPixelFormat and open both rely on that boundary.
constexpr std::array<const char*, 6> kProResProfiles{"proxy", "lt", "standard", "hq", "4444", "4444xq"};
constexpr std::array<const char*, 5> kDnxHrProfiles{"dnxhr_lb", "dnxhr_sq", "dnxhr_hq", "dnxhr_hqx", "dnxhr_444"};

// Guards encoderRow, which does not check its index: a value cast from outside the enum, such as
// -1 or 4, is refused here.
bool knownCodec(VideoCodec codec) {
    const auto c = static_cast<std::int32_t>(codec);
    return c >= 0 && c < static_cast<std::int32_t>(kEncoders.size());
}

// The codec must have passed knownCodec first; anything else reads outside the table.
const EncoderRow& encoderRow(VideoCodec codec) { return kEncoders[static_cast<std::size_t>(codec)]; }

// Out-of-range profiles are pulled to the nearest end rather than refused: with the six ProRes
// rows, 9 becomes 5 and -1 becomes 0.
int profileIndex(const VideoSettings& s, std::size_t tableSize) {
    return std::clamp(s.profile, 0, static_cast<int>(tableSize) - 1);
}

// rateDen must not be 0. 30000/1001 gives about 29.97.
double framesPerSecond(const VideoSettings& s) { return static_cast<double>(s.rateNum) / s.rateDen; }

// The format must suit the profile name that open passes to the encoder, since both come from the
// same clamped index. DNxHR profile 3 (dnxhr_hqx) gets 10-bit 4:2:2, profile 4 gets 10-bit 4:4:4,
// and the lower ones 8-bit 4:2:2.
AVPixelFormat encoderPixelFormat(const VideoSettings& s, const AVCodec& codec) {
    if (s.codec == VideoCodec::DnxHr) {
        const int p = profileIndex(s, kDnxHrProfiles.size());
        return p == 4 ? AV_PIX_FMT_YUV444P10LE : p == 3 ? AV_PIX_FMT_YUV422P10LE : AV_PIX_FMT_YUV422P;
    }
    if (s.codec == VideoCodec::ProRes) {
        // Alpha is kept only from profile 4 up; for the 4:2:2 profiles settings.alpha has no
        // effect.
        if (profileIndex(s, kProResProfiles.size()) >= 4)
            return s.alpha ? AV_PIX_FMT_YUVA444P10LE : AV_PIX_FMT_YUV444P10LE;
        return AV_PIX_FMT_YUV422P10LE;
    }
    // H.264 and HEVC take what the encoder lists, a list ended by AV_PIX_FMT_NONE: NV12 if it is
    // there, else planar 4:2:0, else the first entry. With no list, or an empty one, planar 4:2:0
    // is assumed.
    if (!codec.pix_fmts) return AV_PIX_FMT_YUV420P;
    for (const AVPixelFormat* f = codec.pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_NV12) return *f;
    for (const AVPixelFormat* f = codec.pix_fmts; *f != AV_PIX_FMT_NONE; ++f)
        if (*f == AV_PIX_FMT_YUV420P) return *f;
    return codec.pix_fmts[0] != AV_PIX_FMT_NONE ? codec.pix_fmts[0] : AV_PIX_FMT_YUV420P;
}

// These tags only describe the pixels and convert nothing. They must match what the scalers
// produce and what open sets on the codec context: BT.709, limited range.
void setVideoColour(AVFrame& f) {
    f.color_range = AVCOL_RANGE_MPEG;
    f.color_primaries = AVCOL_PRI_BT709;
    f.color_trc = AVCOL_TRC_BT709;
    f.colorspace = AVCOL_SPC_BT709;
}

// One scaling pass into the encoder's format, limited range, with
// swscale's own threads.
struct ScaleShape {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    bool fullRange = false;
    bool operator==(const ScaleShape&) const = default;
};

// Sets no matrix coefficients, so on its own it suits YUV to YUV with the same matrix on both
// sides, where only size, layout and range change. RGBA needs makeRgbaScaler.
ScalerPtr makeScaler(const ScaleShape& from, int width, int height, AVPixelFormat to, int flags) {
    ScalerPtr s(sws_alloc_context());
    if (!s) return nullptr;
    av_opt_set_int(s.get(), "srcw", from.width, 0);
    av_opt_set_int(s.get(), "srch", from.height, 0);
    av_opt_set_int(s.get(), "src_format", from.format, 0);
    av_opt_set_int(s.get(), "src_range", from.fullRange ? 1 : 0, 0);
    av_opt_set_int(s.get(), "dstw", width, 0);
    av_opt_set_int(s.get(), "dsth", height, 0);
    av_opt_set_int(s.get(), "dst_format", to, 0);
    // 0 is limited range, matching the AVCOL_RANGE_MPEG tag put on each encoded frame.
    av_opt_set_int(s.get(), "dst_range", 0, 0);
    av_opt_set_int(s.get(), "sws_flags", flags, 0);
    // 0 lets swscale choose the number of threads. It has to be set before sws_init_context, which
    // is why the context is built from options.
    av_opt_set_int(s.get(), "threads", 0, 0);
    if (sws_init_context(s.get(), nullptr, nullptr) < 0) return nullptr;
    return s;
}

// RGBA of either depth, full range, into the encoder's format, BT.709 on
// both sides; the coefficients and ranges are set after the context is made.
ScalerPtr makeRgbaScaler(int width, int height, AVPixelFormat from, AVPixelFormat to) {
    // The source range given here does not matter, as the call below replaces it with full range.
    ScalerPtr s = makeScaler({width, height, from, false}, width, height, to, kScaleFlags);
    if (!s) return nullptr;
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Contrast and saturation are 16.16 fixed point, so 1 << 16 = 65536 means 1.0, no change;
    // brightness stays at 0.
    constexpr int kUnit = 1 << 16;
    // The 1 is full range for the source, the 0 after the second matrix limited range for the
    // destination. Without this call swscale would convert with its default matrix, and colours
    // would not match the BT.709 tags.
    if (sws_setColorspaceDetails(s.get(), bt709, 1, bt709, 0, 0, kUnit, kUnit) < 0) return nullptr;
    return s;
}

// libx264 asks for transparent huge pages for its frames: a few hundred
// megabytes at 1080p, which an encoder fills in its first frames. Inside a
// virtual machine the host may back a huge page only when the guest first
// touches it (and take free ones back, as a balloon that reports free memory
// does): tens of milliseconds a huge page against microseconds for a small
// one, which stalls the encoder for seconds an export. There the process
// takes small pages while an H.264 encoder is open, at a cost of a few
// percent of x264's own time; elsewhere huge pages stay.
bool smallPagesForTheEncoder() {
    // Asked once per process; later calls reuse the answer.
    static const bool inside = insideVirtualMachine();
    return inside;
}

// Small pages for the whole process while one of these lives, where the
// encoder should have them and the process had not refused huge pages
// already; the last one to go gives them back.
class SmallPagesWhileEncoding {
public:
    SmallPagesWhileEncoding() {
        std::lock_guard lock(guard().mutex);
        Shared& s = guard();
        // Only the first holder touches the process setting. The order of the tests matters: if
        // huge pages were already refused, or the process should keep them, switched stays false
        // and the destructor leaves the setting alone. With two writers open the count goes 1, 2,
        // 1, 0, and the setting changes only at the first and last step.
        if (s.holders++ == 0)
            s.switched = prctl(PR_GET_THP_DISABLE, 0, 0, 0, 0) == 0 && smallPagesForTheEncoder() &&
                         prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) == 0;
    }
    ~SmallPagesWhileEncoding() {
        std::lock_guard lock(guard().mutex);
        Shared& s = guard();
        if (--s.holders == 0 && s.switched) {
            prctl(PR_SET_THP_DISABLE, 0, 0, 0, 0);
            s.switched = false;
        }
    }
    // A copy would lower the count without having raised it, and give huge pages back while an
    // encoder still runs.
    SmallPagesWhileEncoding(const SmallPagesWhileEncoding&) = delete;
    SmallPagesWhileEncoding& operator=(const SmallPagesWhileEncoding&) = delete;

private:
    struct Shared {
        std::mutex mutex;
        int holders = 0;
        bool switched = false;  // this guard refused huge pages, and gives them back
    };
    // One count for the process, because the prctl setting is process-wide; read and change it
    // only under its mutex.
    static Shared& guard() {
        static Shared shared;
        return shared;
    }
};

// The free callback of a lent buffer. It does nothing, because the memory stays the caller's.
void keepCallersPixels(void*, std::uint8_t*) {}

// The caller's bytes, lent to swscale for one call as a plane of `frame`.
bool lendPlane(AVFrame& frame, int plane, const std::uint8_t* bytes, std::size_t size, int lineSize) {
    auto* data = const_cast<std::uint8_t*>(bytes);
    frame.buf[plane] = av_buffer_create(data, size, keepCallersPixels, nullptr, AV_BUFFER_FLAG_READONLY);
    frame.data[plane] = data;
    frame.linesize[plane] = lineSize;
    return frame.buf[plane] != nullptr;
}

}  // namespace

EncoderPicture::~EncoderPicture() { av_frame_free(&frame_); }

// The source is left with a null frame, so its destructor frees nothing and empty() is true for
// it.
EncoderPicture::EncoderPicture(EncoderPicture&& other) noexcept : frame_(std::exchange(other.frame_, nullptr)) {}

EncoderPicture& EncoderPicture::operator=(EncoderPicture&& other) noexcept {
    if (this != &other) {
        av_frame_free(&frame_);
        frame_ = std::exchange(other.frame_, nullptr);
    }
    return *this;
}

// A frame that was allocated but never given buffers also counts as empty.
bool EncoderPicture::empty() const { return !frame_ || !frame_->buf[0]; }

// Adds up the allocated buffers, with row padding, rather than the visible pixels; 0 when there is
// no frame.
std::size_t EncoderPicture::bytes() const {
    std::size_t total = 0;
    for (int p = 0; frame_ && p < AV_NUM_DATA_POINTERS && frame_->buf[p]; ++p) total += frame_->buf[p]->size;
    return total;
}

// The encoder's layout and size, and a scaler for each depth of RGBA, each
// made when first needed (each starts threads of its own).
struct FrameConverter::State {
    int width = 0;
    int height = 0;
    AVPixelFormat format = AV_PIX_FMT_NONE;
    ScalerPtr scaler8;
    ScalerPtr scaler16;
    // A reusable shell that borrows the caller's pixels during one conversion and holds none
    // between calls. It and the scalers are shared by all conversions, so one converter does one
    // conversion at a time.
    FramePtr source;
};

FrameConverter::FrameConverter(std::unique_ptr<State> state) : state_(std::move(state)) {}

FrameConverter::~FrameConverter() = default;

std::unique_ptr<FrameConverter> FrameConverter::create(const VideoSettings& settings, std::string* error) {
    if (settings.width < 1 || settings.height < 1) return keepFirstError(error, "Video size must be positive"), nullptr;
    if (!knownCodec(settings.codec)) return keepFirstError(error, "No encoder for this format"), nullptr;
    const AVCodec* codec = avcodec_find_encoder_by_name(encoderRow(settings.codec).name);
    if (!codec) return keepFirstError(error, "No encoder for this format"), nullptr;
    auto state = std::make_unique<State>();
    state->width = settings.width;
    state->height = settings.height;
    // The same function picks the encoder's pix_fmt in open, so pictures from a converter with
    // equal settings pass the check in addConverted.
    state->format = encoderPixelFormat(settings, *codec);
    state->source.reset(av_frame_alloc());
    if (!state->source) return keepFirstError(error, "Out of memory for a frame", AVERROR(ENOMEM)), nullptr;
    return std::unique_ptr<FrameConverter>(new FrameConverter(std::move(state)));
}

// Leaves out with writable buffers in the encoder's layout, reusing what it already has where
// possible. The old pixels may still be there, so the caller must overwrite the whole picture.
bool FrameConverter::prepare(EncoderPicture& out, std::string* error) {
    const State& s = *state_;
    if (!out.frame_) out.frame_ = av_frame_alloc();
    if (!out.frame_) return keepFirstError(error, "Out of memory for a frame", AVERROR(ENOMEM));
    AVFrame& f = *out.frame_;
    // A picture last used for another size or format loses its buffers here and gets new ones
    // below.
    if (f.buf[0] && (f.format != s.format || f.width != s.width || f.height != s.height)) av_frame_unref(&f);
    int r = 0;
    if (!f.buf[0]) {
        f.format = s.format;
        f.width = s.width;
        f.height = s.height;
        r = av_frame_get_buffer(&f, 0);
        if (r < 0) return keepFirstError(error, "Out of memory for a frame", r);
    } else {
        // An encoder may still hold a reference to the last picture sent from this frame. In that
        // case FFmpeg gives the frame buffers of its own, so the new pixels do not overwrite a
        // picture still being encoded.
        r = av_frame_make_writable(&f);
        if (r < 0) return keepFirstError(error, "Frame buffer", r);
    }
    setVideoColour(f);
    return true;
}

bool FrameConverter::convert(const std::uint8_t* rgba, EncoderPicture& out, std::string* error) {
    return convertPixels(rgba, 4, false, out, error);
}

bool FrameConverter::convert16(const std::uint16_t* rgba, EncoderPicture& out, std::string* error) {
    return convertPixels(rgba, 8, true, out, error);
}

// Shared by both depths. The pixels must be tightly packed and exactly the size given to create:
// at 1920 x 1080 a row is 7680 bytes for 8-bit RGBA and 15360 for 16-bit. They are only borrowed
// until the call returns.
bool FrameConverter::convertPixels(const void* pixels, int bytesPerPixel, bool deep, EncoderPicture& out,
                                   std::string* error) {
    State& s = *state_;
    ScalerPtr& scaler = deep ? s.scaler16 : s.scaler8;
    // A scaler that could not be made stays null, so the next call tries again.
    if (!scaler) scaler = makeRgbaScaler(s.width, s.height, deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA, s.format);
    if (!scaler) {
        const char* name = av_get_pix_fmt_name(s.format);
        return keepFirstError(error, "Cannot convert to " + std::string(name ? name : "?"));
    }
    if (!prepare(out, error)) return false;
    AVFrame& source = *s.source;
    const std::size_t stride = static_cast<std::size_t>(s.width) * static_cast<std::size_t>(bytesPerPixel);
    av_frame_unref(&source);
    if (!lendPlane(source, 0, static_cast<const std::uint8_t*>(pixels), stride * static_cast<std::size_t>(s.height),
                   static_cast<int>(stride))) {
        av_frame_unref(&source);
        return keepFirstError(error, "Frame buffer", AVERROR(ENOMEM));
    }
    source.format = deep ? AV_PIX_FMT_RGBA64LE : AV_PIX_FMT_RGBA;
    source.width = s.width;
    source.height = s.height;
    source.color_range = AVCOL_RANGE_JPEG;
    const int r = sws_scale_frame(scaler.get(), out.frame_, &source);
    // Before the result is looked at, so the borrowed pixels are let go on failure as well.
    av_frame_unref(&source);
    if (r < 0) return keepFirstError(error, "Encoding failed", r);
    return true;
}

namespace {

// The writer behind VideoWriter::create. open must succeed before frames are added, and after
// finish they are refused. Frames are numbered in the order they arrive, whichever add method
// brings them.
class FfVideoWriter final : public VideoWriter {
public:
    explicit FfVideoWriter(const VideoSettings& s) : settings_(s) {}
    ~FfVideoWriter() override {
        // A writer dropped without finish still gets its trailer, and so does one whose open
        // failed after the header was written.
        if (headerWritten_ && !finished_) finish(nullptr);
    }
    FfVideoWriter(const FfVideoWriter&) = delete;
    FfVideoWriter& operator=(const FfVideoWriter&) = delete;

    bool open(const std::string& path, std::string* error);

    bool addFrame(const std::uint8_t* rgba, std::string* error) override {
        if (!encoding()) return keepFirstError(error, "Encoding failed");
        return converter_->convert(rgba, picture_, error) && encode(*picture_.frame(), error);
    }
    bool addFrame16(const std::uint16_t* rgba, std::string* error) override {
        if (!encoding()) return keepFirstError(error, "Encoding failed");
        return converter_->convert16(rgba, picture_, error) && encode(*picture_.frame(), error);
    }
    bool addPlanes(const YuvPlanes& planes, std::string* error) override;
    bool addConverted(EncoderPicture& picture, std::string* error) override;
    bool addAudio(const float* samples, std::int64_t frames, std::string* error) override;
    bool finish(std::string* error) override;
    std::string encoder() const override { return label_; }

private:
    bool openSound(std::string* error);
    // Whether frames may go in: the file begun, not finished.
    bool encoding() const { return headerWritten_ && !finished_ && converter_ && video_; }
    // Encodes a frame of the encoder's layout as the next one.
    bool encode(AVFrame& frame, std::string* error);

    // First, so that it goes last, after the encoder has freed its frames.
    std::optional<SmallPagesWhileEncoding> smallPages_;
    VideoSettings settings_;
    OutputPtr output_;
    CodecContextPtr video_;
    CodecContextPtr sound_;
    AVStream* videoStream_ = nullptr;
    AVStream* soundStream_ = nullptr;
    // Built from the same settings as the encoder; its prepare also readies picture_ for
    // addPlanes.
    std::unique_ptr<FrameConverter> converter_;  // for addFrame and addFrame16
    EncoderPicture picture_;                     // the frame those and addPlanes encode
    ScalerPtr planeScaler_;                      // made for the first planes, again when their shape changes
    ScaleShape planeShape_;
    FramePtr source_;
    PacketPtr packet_;
    SoundQueue pending_;
    // The timestamp of the next frame, in ticks of one frame each.
    std::int64_t nextFrame_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
    std::string label_;
};

bool FfVideoWriter::open(const std::string& path, std::string* error) {
    const EncoderRow& row = encoderRow(settings_.codec);
    AVFormatContext* made = nullptr;
    int r = avformat_alloc_output_context2(&made, nullptr, row.container, path.c_str());
    if (r < 0 || !made) return keepFirstError(error, "Cannot set up the file", r < 0 ? r : AVERROR(ENOMEM));
    output_.reset(made);
    // Such containers keep the codec's headers in the file header instead of in the stream. The
    // encoder has to know this before it is opened.
    const bool globalHeader = (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0;

    const AVCodec* codec = avcodec_find_encoder_by_name(row.name);
    if (!codec) return keepFirstError(error, "No encoder for this format");
    video_.reset(avcodec_alloc_context3(codec));
    if (!video_) return keepFirstError(error, "Cannot open " + std::string(row.name), AVERROR(ENOMEM));
    AVCodecContext& c = *video_;
    c.width = settings_.width;
    c.height = settings_.height;
    // The inverse of the frame rate, so one tick is one frame and timestamps are simply 0, 1, 2.
    // At 30000/1001 a tick is 1001/30000 of a second.
    c.time_base = AVRational{settings_.rateDen, settings_.rateNum};
    c.framerate = AVRational{settings_.rateNum, settings_.rateDen};
    c.sample_aspect_ratio = AVRational{1, 1};
    c.pix_fmt = encoderPixelFormat(settings_, *codec);
    c.color_primaries = AVCOL_PRI_BT709;
    c.color_trc = AVCOL_TRC_BT709;
    c.colorspace = AVCOL_SPC_BT709;
    c.color_range = AVCOL_RANGE_MPEG;
    if (globalHeader) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    // Every encoder here runs on the CPU: let it use the cores.
    c.thread_count = 0;

    Dictionary options;
    if (settings_.codec == VideoCodec::ProRes) {
        const int p = profileIndex(settings_, kProResProfiles.size());
        options.set("profile", kProResProfiles[static_cast<std::size_t>(p)]);
        options.set("vendor", "apl0");
        // Follows the same rule as encoderPixelFormat: alpha bits only when the frames have an
        // alpha plane, which takes profile 4 or 5.
        options.set("alpha_bits", settings_.alpha && p > 3 ? "16" : "0");
        c.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else if (settings_.codec == VideoCodec::DnxHr) {
        options.set("profile",
                    kDnxHrProfiles[static_cast<std::size_t>(profileIndex(settings_, kDnxHrProfiles.size()))]);
        c.thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
    } else {
        const bool h264 = settings_.codec == VideoCodec::H264;
        options.set("profile", h264 ? "high" : "main");
        if (!h264) options.set("x265-params", "log-level=error");
        const RateControl rc = rateControl(settings_);
        c.bit_rate = rc.bitRate;
        c.rc_max_rate = rc.maxRate;
        // The cast cannot overflow, as rateControl caps the buffer size at INT_MAX.
        c.rc_buffer_size = static_cast<int>(rc.bufferSize);
        c.gop_size = rc.gop;
        // No picture refers across a keyframe, so every group can be decoded by itself.
        c.flags |= AV_CODEC_FLAG_CLOSED_GOP;
    }
    // Taken before the encoder is opened, because the encoder allocates from that point on.
    if (settings_.codec == VideoCodec::H264) smallPages_.emplace();
    r = avcodec_open2(video_.get(), codec, options.get());
    if (r < 0) {
        video_.reset();
        return keepFirstError(error, "Cannot open " + std::string(row.name), r);
    }
    label_ = row.label;

    videoStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!videoStream_) return keepFirstError(error, "Cannot set up the file", AVERROR(ENOMEM));
    // Must follow avcodec_open2, which fills in the extradata that the muxer needs.
    avcodec_parameters_from_context(videoStream_->codecpar, video_.get());
    videoStream_->time_base = c.time_base;
    videoStream_->avg_frame_rate = c.framerate;
    // The tag that Apple's players expect for HEVC in MP4; the muxer would otherwise choose
    // another.
    if (settings_.codec == VideoCodec::Hevc) videoStream_->codecpar->codec_tag = MKTAG('h', 'v', 'c', '1');

    // All streams have to exist before avformat_write_header, so the sound is opened here, not at
    // the first samples.
    if (settings_.audio && !openSound(error)) return false;

    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return keepFirstError(error, "Cannot create the video file", r);
    }
    Dictionary muxing;
    // Has the muxer move the index to the front of the file when the trailer is written, so
    // playback can start before the whole file has arrived.
    muxing.set("movflags", "+faststart");
    r = avformat_write_header(output_.get(), muxing.get());
    if (r < 0) return keepFirstError(error, "Cannot write the file header", r);
    // From here on the file needs a trailer; the destructor and finish go by this flag, even if a
    // step below fails.
    headerWritten_ = true;

    converter_ = FrameConverter::create(settings_, error);
    if (!converter_) return false;
    source_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!source_ || !packet_) return keepFirstError(error, "Out of memory for a frame", AVERROR(ENOMEM));
    // Allocates the first picture now, so a lack of memory shows up at open and not at the first
    // frame.
    return converter_->prepare(picture_, error);
}

bool FfVideoWriter::openSound(std::string* error) {
    // The MP4 codecs get AAC, the MOV ones 24-bit PCM.
    const bool mp4 = settings_.codec == VideoCodec::H264 || settings_.codec == VideoCodec::Hevc;
    const AVCodec* codec = avcodec_find_encoder(mp4 ? AV_CODEC_ID_AAC : AV_CODEC_ID_PCM_S24LE);
    if (!codec) return keepFirstError(error, "No sound encoder");
    sound_.reset(avcodec_alloc_context3(codec));
    if (!sound_) return keepFirstError(error, "Cannot open the sound encoder", AVERROR(ENOMEM));
    setUpSoundCodec(*sound_, mp4, kAacBitRate, (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    const int r = avcodec_open2(sound_.get(), codec, nullptr);
    if (r < 0) return keepFirstError(error, "Cannot open the sound encoder", r);
    soundStream_ = avformat_new_stream(output_.get(), nullptr);
    if (!soundStream_) return keepFirstError(error, "Cannot set up the file", AVERROR(ENOMEM));
    avcodec_parameters_from_context(soundStream_->codecpar, sound_.get());
    soundStream_->time_base = sound_->time_base;
    pending_.start(sound_.get(), soundStream_, "Cannot write to the video file");
    return true;
}

bool FfVideoWriter::addPlanes(const YuvPlanes& planes, std::string* error) {
    const std::uint8_t* data[4] = {};
    int lines[4] = {};
    const PlanarFormat* row = planeView(planes, data, lines);
    if (!row || planes.alpha || planes.matrix != 709) return keepFirstError(error, "Cannot encode these planes");
    if (!encoding() || !source_) return keepFirstError(error, "Encoding failed");
    const ScaleShape shape{planes.width, planes.height, static_cast<AVPixelFormat>(row->format), planes.fullRange};
    // Making a scaler is costly, so it is kept while the shape stays the same. If making one
    // failed, the null scaler forces another try even for an equal shape.
    if (!planeScaler_ || planeShape_ != shape) {
        planeScaler_ = makeScaler(shape, settings_.width, settings_.height, video_->pix_fmt, kPlaneScaleFlags);
        planeShape_ = shape;
        if (!planeScaler_) return keepFirstError(error, "Cannot convert these planes");
    }
    av_frame_unref(source_.get());
    bool lent = true;
    for (int p = 0; p < 3 && lent; ++p) {
        // Chroma rows round up, so an odd height keeps its last row: with shiftH 1, 1080 luma rows
        // give 540 and 1081 give 541. With shiftH 0 the count is unchanged.
        const int rows = p == 0 ? planes.height : (planes.height + (1 << planes.shiftH) - 1) >> planes.shiftH;
        const std::size_t size = static_cast<std::size_t>(lines[p]) * static_cast<std::size_t>(rows);
        lent = lendPlane(*source_, p, data[p], size, lines[p]);
    }
    if (!lent) {
        av_frame_unref(source_.get());
        return keepFirstError(error, "Frame buffer", AVERROR(ENOMEM));
    }
    source_->format = row->format;
    source_->width = planes.width;
    source_->height = planes.height;
    source_->color_range = planes.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    if (!converter_->prepare(picture_, error)) {
        av_frame_unref(source_.get());
        return false;
    }
    const int r = sws_scale_frame(planeScaler_.get(), picture_.frame(), source_.get());
    av_frame_unref(source_.get());
    if (r < 0) return keepFirstError(error, "Encoding failed", r);
    return encode(*picture_.frame(), error);
}

// For pictures converted beforehand by a separate FrameConverter; they are encoded as they are, so
// layout and size must match the encoder exactly. The fields of f are read only once empty() has
// ruled out a null frame.
bool FfVideoWriter::addConverted(EncoderPicture& picture, std::string* error) {
    if (!encoding()) return keepFirstError(error, "Encoding failed");
    const AVFrame* f = picture.frame();
    if (picture.empty() || f->format != video_->pix_fmt || f->width != video_->width || f->height != video_->height)
        return keepFirstError(error, "Cannot encode this picture");
    return encode(*picture.frame(), error);
}

bool FfVideoWriter::encode(AVFrame& frame, std::string* error) {
    // Repeated here for pictures from addConverted, whose tags this writer did not set itself.
    setVideoColour(frame);
    // The number is used up even if encoding fails, so no two frames get the same timestamp.
    frame.pts = nextFrame_++;
    return encodeAndWrite(*output_, *video_, *videoStream_, *packet_, &frame, 1, "Cannot write to the video file",
                          error);
}

bool FfVideoWriter::addAudio(const float* samples, std::int64_t frames, std::string* error) {
    // Without a started sound queue the samples are dropped and the call succeeds, so callers need
    // not check whether the file has sound.
    if (frames <= 0 || !pending_.started()) return true;
    if (finished_) return keepFirstError(error, "Encoding failed");
    pending_.append(samples, frames);
    return pending_.drain(*output_, *packet_, false, error);
}

bool FfVideoWriter::finish(std::string* error) {
    if (finished_) return true;
    // Set before any work, so a failed finish is not repeated by the destructor. A second call
    // returns true whatever the first one returned.
    finished_ = true;
    if (!headerWritten_) return true;
    bool ok = true;
    // There is no packet when open failed between the header and its allocation. Nothing was
    // encoded then, and only the trailer remains to be written.
    if (packet_) {
        ok = pending_.finish(*output_, *packet_, error);
        // The null frame drains the pictures the encoder still holds. The call stands before && ok
        // so that it runs even when the sound failed.
        ok = encodeAndWrite(*output_, *video_, *videoStream_, *packet_, nullptr, 1, "Cannot write to the video file",
                            error) &&
             ok;
    }
    const int r = av_write_trailer(output_.get());
    if (r < 0) ok = keepFirstError(error, "Cannot finalize the video file", r);
    if (!(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    return ok;
}

}  // namespace

// The frame rate must be valid, as VideoWriter::create checks. Example: H.264 at 1920 x 1080 and
// 30 fps without a set bit rate gives 0.2 * 30 * 2073600 = 12441600 bit/s, a peak of 18662400, a
// buffer of 24883200 bits and a keyframe every 15 frames.
RateControl rateControl(const VideoSettings& s) {
    constexpr double kH264BitsPerPixel = 0.2;
    constexpr double kHevcBitsPerPixel = 0.13;
    constexpr double kMinBitRate = 500000;
    constexpr double kMaxBitRate = 120000000;
    const double fps = framesPerSecond(s);
    RateControl rc;
    // A bit rate set by the user is taken as given; the minimum and maximum apply only to the
    // computed one.
    if (s.bitrateKbps >= 1) {
        rc.bitRate = static_cast<std::int64_t>(s.bitrateKbps) * 1000;
    } else {
        const double bpp = s.codec == VideoCodec::Hevc ? kHevcBitsPerPixel : kH264BitsPerPixel;
        rc.bitRate = static_cast<std::int64_t>(std::clamp(bpp * fps * s.width * s.height, kMinBitRate, kMaxBitRate));
    }
    rc.maxRate = 3 * rc.bitRate / 2;
    rc.bufferSize = std::min<std::int64_t>(2 * rc.bitRate, INT_MAX);
    // Half a second between keyframes, but at least 1: at 0.5 fps the rounding alone would give 0.
    rc.gop = std::max(1, static_cast<int>(std::lround(fps / 2)));
    return rc;
}

std::unique_ptr<VideoWriter> createFfmpegWriter(const std::string& path, const VideoSettings& settings,
                                                std::string* error) {
    auto writer = std::make_unique<FfVideoWriter>(settings);
    if (!writer->open(path, error)) return nullptr;  // the destructor finishes what was begun
    return writer;
}

std::unique_ptr<VideoWriter> VideoWriter::create(const std::string& path, const VideoSettings& s, std::string* error) {
    constexpr int kDnxMinWidth = 256;
    constexpr int kDnxMinHeight = 120;
    const std::string w = std::to_string(s.width);
    const std::string h = std::to_string(s.height);
    if (s.width < 1 || s.height < 1) return keepFirstError(error, "Video size must be positive"), nullptr;
    // 4:2:0 halves the chroma in both directions, so odd sizes do not divide evenly. The rule
    // holds for every codec here, including the 4:4:4 profiles.
    if (s.width % 2 != 0 || s.height % 2 != 0)
        return keepFirstError(error, "Video needs an even width and height (got " + w + "x" + h + ")"), nullptr;
    // Must come before the writer is made, which divides by rateDen and uses both numbers in its
    // time base.
    if (s.rateNum < 1 || s.rateDen < 1) return keepFirstError(error, "Frame rate must be positive"), nullptr;
    if (!knownCodec(s.codec)) return keepFirstError(error, "No encoder for this format"), nullptr;
    if (s.codec == VideoCodec::DnxHr && (s.width < kDnxMinWidth || s.height < kDnxMinHeight))
        return keepFirstError(error, "DNxHR needs at least 256 \u00d7 120 pixels (this is " + w + " \u00d7 " + h + ")"),
               nullptr;
    return createFfmpegWriter(path, s, error);
}

bool videoExportSupported(VideoCodec codec) {
    // knownCodec has to come first, since encoderRow does not check its index. The lookup then
    // tells whether the linked FFmpeg has the encoder.
    return knownCodec(codec) && avcodec_find_encoder_by_name(encoderRow(codec).name) != nullptr;
}

std::string videoExtension(VideoCodec codec) {
    // A value outside the enum also gets ".mp4"; this function does not check the codec.
    return codec == VideoCodec::ProRes || codec == VideoCodec::DnxHr ? ".mov" : ".mp4";
}

}  // namespace oxle::media
