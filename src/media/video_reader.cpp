#include "media/video_reader.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>

#include "base/file_read.h"
#include "base/parallel.h"
#include "media/av_handles.h"
#include "media/camera_profile.h"
#include "media/hw_decode.h"
#include "media/switches.h"
#include "media/yuv.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

namespace oxle::media {

namespace {

// Forward requests up to this many frames ahead decode on without seeking.
constexpr std::int64_t kForwardReach = 30;

// Plane sets a reader keeps for reuse: the one it holds, the one its caller
// holds, and a couple more that a caller may keep a little longer.
constexpr std::size_t kPlanePool = 4;

// Software decoding threads. Each frame thread holds pictures of its own, so
// the decoder's memory grows with their number, while a few already decode a
// full-HD stream many times faster than it is drawn; larger frames get more.
constexpr int kDecodeThreads = 4;
constexpr int kLargeFrameDecodeThreads = 8;
constexpr std::int64_t kLargeFramePixels = 2'500'000;

// `cap` bounds the threads for frames up to kLargeFramePixels, and larger
// frames get twice as many; 0 leaves the defaults.
int decodeThreads(int width, int height, int cap) {
    const bool large = std::int64_t(width) * height > kLargeFramePixels;
    int wanted = large ? kLargeFrameDecodeThreads : kDecodeThreads;
    if (cap > 0) wanted = std::min(wanted, large ? 2 * cap : cap);
    return std::clamp(int(base::usableProcessors()), 1, wanted);
}

std::atomic<bool> copyPlanesAlways{false};

// A new reference to a decoded frame's buffers, as the owner that borrowed
// planes keep alive; null when FFmpeg has no memory for it. The decoder
// writes into a buffer only while it holds the sole reference, so the
// samples stay as they are; FFmpeg's buffer pools are thread-safe, so the
// last holder may let go on any thread, after the reader is gone too.
std::shared_ptr<const void> frameOwner(const AVFrame& frame) {
    if (copyPlanesAlways.load(std::memory_order_relaxed)) return nullptr;
    FramePtr ref(av_frame_clone(&frame));
    if (!ref) return nullptr;
    return std::shared_ptr<const AVFrame>(ref.release(), FrameDeleter{});
}

// A picture held as planes: the size, no pixels, the shared planes.
void answerPlanes(Image& out, int width, int height, std::shared_ptr<const YuvPlanes> planes) {
    out.width = width;
    out.height = height;
    out.pixels.clear();
    out.pixels16.clear();
    out.planes = std::move(planes);
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Which frame operation runs the decoding loop: each empties the cached
// pictures it does not fill.
enum class Want { Pixels, Gpu, Sampled };

class FFmpegReader final : public VideoReader {
public:
    FFmpegReader(const HwDecoding& hw, int threadCap) : hw_(hw), threadCap_(threadCap) {}
    ~FFmpegReader() override {
        sws_freeContext(scaler_);  // the rest frees itself: frames, packet, decoder, demuxer
    }
    FFmpegReader(const FFmpegReader&) = delete;
    FFmpegReader& operator=(const FFmpegReader&) = delete;

    bool init(const std::string& path, bool allowHardware, std::string* error);

    bool frame(std::int64_t index, Image& out) override;
    bool frameForGpu(std::int64_t index, Image& out) override;
    bool frameAsPlanes(std::int64_t index, Image& out) override;
    bool sampledPlanes(std::int64_t index, std::int32_t width, std::int32_t height, Image& out) override;
    DecodeTiming timing() const override { return timing_; }

private:
    bool openCodec(bool allowHardware, std::string* error);
    bool decodeNext();
    bool runLoop(std::int64_t wanted, Want want);
    bool transferHeld();
    void fallBackToSoftware(std::int64_t wanted);
    void seekTo(std::int64_t index);
    void seekIfNeeded(std::int64_t wanted);
    std::int64_t clampIndex(std::int64_t index) const;
    bool convertHeld();
    bool answerPixels(Image& out);
    bool buildGpu(Image& out);
    std::shared_ptr<YuvPlanes> freePlanes();

    const HwDecoding& hw_;
    const int threadCap_;  // 0: the default decoding threads
    InputPtr input_;
    CodecContextPtr context_;
    const AVCodec* decoder_ = nullptr;
    int stream_ = -1;
    AVRational timeBase_{1, 1};
    AVRational rate_{30, 1};
    std::int64_t start_ = 0;

    FramePtr softwareFrame_;
    FramePtr hwFrame_;
    FramePtr heldHwFrame_;
    PacketPtr packet_;
    SwsContext* scaler_ = nullptr;  // convertPlanes replaces it in place

    bool hwInUse_ = false;
    bool hwFailed_ = false;
    bool transferred_ = true;
    bool draining_ = false;
    bool held_ = false;
    std::int64_t current_ = -1;

    Image converted_;
    Image gpu_;
    DecodeTiming timing_;
    // Plane sets handed out before; one that nobody else holds any more is
    // filled again instead of a new one being allocated and zero-filled.
    // A plane set of the pool and whether a picture handed out still holds it.
    struct PooledPlanes {
        YuvPlanes planes;
        std::atomic<bool> lent{false};
    };
    static std::shared_ptr<YuvPlanes> lend(const std::shared_ptr<PooledPlanes>& pooled);
    std::array<std::shared_ptr<PooledPlanes>, kPlanePool> planePool_;
    std::size_t nextPoolSlot_ = 0;
};

bool FFmpegReader::init(const std::string& path, bool allowHardware, std::string* error) {
    // The demuxer would read a folder as an error and wait on a pipe for a writer.
    if (std::string problem = base::notAFile(path); !problem.empty()) {
        if (error) *error = "cannot open: " + problem;
        return false;
    }
    AVFormatContext* opened = nullptr;
    int r = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
    if (r < 0) {
        if (error) *error = "cannot open: " + avErrorText(r);
        return false;
    }
    input_.reset(opened);
    r = avformat_find_stream_info(input_.get(), nullptr);
    if (r < 0) {
        if (error) *error = "no stream info: " + avErrorText(r);
        return false;
    }
    stream_ = av_find_best_stream(input_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, &decoder_, 0);
    if (stream_ < 0 || !decoder_) {
        if (error) *error = "no video stream";
        return false;
    }
    if (!openCodec(allowHardware, error)) return false;
    softwareFrame_.reset(av_frame_alloc());
    hwFrame_.reset(av_frame_alloc());
    heldHwFrame_.reset(av_frame_alloc());
    packet_.reset(av_packet_alloc());
    if (!softwareFrame_ || !hwFrame_ || !heldHwFrame_ || !packet_) {
        if (error) *error = "out of memory";
        return false;
    }

    const AVStream* stream = input_->streams[stream_];
    AVRational rate = stream->avg_frame_rate.num >= 1 ? stream->avg_frame_rate : stream->r_frame_rate;
    if (rate.num < 1 || rate.den < 1) rate = AVRational{30, 1};
    rate_ = rate;
    timeBase_ = stream->time_base;
    info_.rateNum = rate.num;
    info_.rateDen = rate.den;

    info_.width = context_->width;
    info_.height = context_->height;
    info_.codec = decoder_->name;

    if (const AVPixFmtDescriptor* d = av_pix_fmt_desc_get(context_->pix_fmt)) {
        const bool rgb = (d->flags & AV_PIX_FMT_FLAG_RGB) != 0;
        info_.alpha = (d->flags & AV_PIX_FMT_FLAG_ALPHA) != 0;
        info_.bitDepth = d->comp[0].depth;
        info_.chromaShiftW = rgb ? 0 : d->log2_chroma_w;
        info_.chromaShiftH = rgb ? 0 : d->log2_chroma_h;
    } else {
        info_.alpha = false;
        info_.bitDepth = 8;
        info_.chromaShiftW = 0;
        info_.chromaShiftH = 0;
    }

    info_.fullRange = stream->codecpar->color_range == AVCOL_RANGE_JPEG;
    if (stream->codecpar->color_trc == AVCOL_TRC_ARIB_STD_B67) info_.colorProfile = "hlg";
    std::string camera = cameraColorProfile(path);
    if (!camera.empty()) info_.colorProfile = std::move(camera);

    if (stream->duration >= 1) info_.duration = static_cast<double>(stream->duration) * av_q2d(timeBase_);
    else if (input_->duration > 0) info_.duration = static_cast<double>(input_->duration) / 1000000.0;
    else info_.duration = 0;

    if (stream->nb_frames >= 1) {
        info_.frameCount = stream->nb_frames;
    } else {
        const auto estimate = static_cast<std::int64_t>(std::llround(av_q2d(rate_) * info_.duration));
        info_.frameCount = estimate < 1 ? 1 : estimate;
    }
    start_ = stream->start_time == AV_NOPTS_VALUE ? 0 : stream->start_time;

    if (info_.width <= 0 || info_.height <= 0) {
        if (error) *error = "unknown frame size";
        return false;
    }
    return true;
}

bool FFmpegReader::openCodec(bool allowHardware, std::string* error) {
    for (;;) {
        context_.reset(avcodec_alloc_context3(decoder_));
        if (!context_) {
            if (error) *error = std::string("cannot decode ") + decoder_->name + ": out of memory";
            return false;
        }
        int r = avcodec_parameters_to_context(context_.get(), input_->streams[stream_]->codecpar);
        if (r < 0) {
            if (error) *error = std::string("cannot decode ") + decoder_->name + ": " + avErrorText(r);
            return false;
        }
        hwInUse_ = allowHardware && hw_.attach(context_.get(), decoder_);
        if (!hwInUse_) {
            context_->thread_count = decodeThreads(context_->width, context_->height, threadCap_);
            context_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        }
        timing_.decoder = hwInUse_ ? "videotoolbox" : "software";
        r = avcodec_open2(context_.get(), decoder_, nullptr);
        if (r >= 0) return true;
        if (hwInUse_) {
            allowHardware = false;
            continue;
        }
        if (error) *error = std::string("cannot decode ") + decoder_->name + ": " + avErrorText(r);
        return false;
    }
}

bool FFmpegReader::decodeNext() {
    for (;;) {
        // avcodec_receive_frame empties its frame even when it has nothing to
        // give, so frames arrive in a scratch frame and only a received one
        // replaces the held frame: the last frame survives the end of the stream.
        AVFrame* target = hwFrame_.get();
        const int r = avcodec_receive_frame(context_.get(), target);
        if (r == AVERROR_EOF) return false;
        if (r == 0) {
            if (!hwInUse_) {
                av_frame_unref(softwareFrame_.get());
                av_frame_move_ref(softwareFrame_.get(), target);
                return true;
            }
            if (target->format != hw_.deviceFormat() || hwDecodeFailureSimulated()) {
                hwFailed_ = true;
                return false;
            }
            av_frame_unref(heldHwFrame_.get());
            av_frame_move_ref(heldHwFrame_.get(), target);
            transferred_ = false;
            return true;
        }
        if (draining_) return false;
        if (av_read_frame(input_.get(), packet_.get()) < 0) {
            draining_ = true;
            avcodec_send_packet(context_.get(), nullptr);
        } else {
            if (packet_->stream_index == stream_) avcodec_send_packet(context_.get(), packet_.get());
            av_packet_unref(packet_.get());
        }
    }
}

std::int64_t FFmpegReader::clampIndex(std::int64_t index) const {
    const std::int64_t last = info_.frameCount - 1 > 0 ? info_.frameCount - 1 : 0;
    return index < 0 ? 0 : index > last ? last : index;
}

void FFmpegReader::seekTo(std::int64_t index) {
    const double seconds = static_cast<double>(index) / av_q2d(rate_);
    const auto ts = start_ + static_cast<std::int64_t>(seconds / av_q2d(timeBase_));
    // A stream that cannot seek by time (raw streams without timestamps) may
    // be left anywhere, even at its end, by the failed attempt: start again
    // from the first byte and decode forward.
    if (av_seek_frame(input_.get(), stream_, ts, AVSEEK_FLAG_BACKWARD) < 0)
        av_seek_frame(input_.get(), stream_, 0, AVSEEK_FLAG_BYTE);
    avcodec_flush_buffers(context_.get());
    av_frame_unref(heldHwFrame_.get());
    transferred_ = true;
    current_ = -1;
    held_ = false;
    converted_ = Image{};
    gpu_ = Image{};
    draining_ = false;
}

void FFmpegReader::seekIfNeeded(std::int64_t wanted) {
    if (current_ < 0 || wanted < current_ || wanted > current_ + kForwardReach) seekTo(wanted);
}

bool FFmpegReader::transferHeld() {
    if (!hwInUse_ || transferred_) return true;
    av_frame_unref(softwareFrame_.get());
    if (hw_.transfer(softwareFrame_.get(), heldHwFrame_.get()) < 0) return false;
    if (av_frame_copy_props(softwareFrame_.get(), heldHwFrame_.get()) < 0) return false;
    transferred_ = true;
    return true;
}

void FFmpegReader::fallBackToSoftware(std::int64_t wanted) {
    hwFailed_ = false;
    transferred_ = true;
    av_frame_unref(heldHwFrame_.get());
    openCodec(false, nullptr);
    seekTo(wanted);
}

// Decodes until the frame at `wanted` (or the first one after it) is held in
// memory. False at the end of the stream.
bool FFmpegReader::runLoop(std::int64_t wanted, Want want) {
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        const bool got = decodeNext();
        timing_.decodeMs += msSince(started);
        if (!got) {
            if (hwFailed_) {
                fallBackToSoftware(wanted);
                continue;
            }
            return false;
        }
        ++timing_.framesDecoded;
        held_ = true;
        if (want == Want::Pixels) {
            gpu_ = Image{};
        } else {
            converted_ = Image{};
            if (want == Want::Sampled) gpu_ = Image{};
        }
        const AVFrame* f = hwInUse_ ? heldHwFrame_.get() : softwareFrame_.get();
        std::int64_t ts = f->best_effort_timestamp;
        if (ts == AV_NOPTS_VALUE) ts = f->pts;
        if (ts != AV_NOPTS_VALUE) {
            const double index = av_q2d(timeBase_) * static_cast<double>(ts - start_) * av_q2d(rate_) + 0.5;
            if (static_cast<std::int64_t>(std::floor(index)) < wanted) continue;
        } else if (wanted > current_ + 1) {
            continue;
        }
        if (!transferHeld()) {
            fallBackToSoftware(wanted);
            continue;
        }
        if (want != Want::Pixels) current_ = wanted;
        return true;
    }
}

// The software frame into the converted picture.
bool FFmpegReader::convertHeld() {
    const AVFrame* f = softwareFrame_.get();
    constexpr int kHdLines = 720;
    int space = f->colorspace;
    if (space == AVCOL_SPC_UNSPECIFIED) space = f->height < kHdLines ? kSws601 : kSws709;
    return convertPlanes(f->data, f->linesize, f->format, f->width, f->height, space,
                         f->color_range == AVCOL_RANGE_JPEG, info_.bitDepth > 8, info_.alpha, converted_, &scaler_);
}

bool FFmpegReader::answerPixels(Image& out) {
    if (converted_.pixels.empty() && converted_.pixels16.empty()) return false;
    if (&out != &converted_) {
        out.width = converted_.width;
        out.height = converted_.height;
        out.pixels = converted_.pixels;
        out.pixels16 = converted_.pixels16;
        out.planes = converted_.planes;
    }
    return true;
}

bool FFmpegReader::frame(std::int64_t index, Image& out) {
    const std::int64_t wanted = clampIndex(index);
    if (wanted == current_) {
        if (!converted_.pixels.empty() || !converted_.pixels16.empty()) return answerPixels(out);
        if (held_) return convertHeld() && answerPixels(out);
    }
    seekIfNeeded(wanted);
    if (runLoop(wanted, Want::Pixels)) {
        const auto started = std::chrono::steady_clock::now();
        const bool ok = convertHeld();
        timing_.convertMs += msSince(started);
        ++timing_.framesConverted;
        current_ = wanted;
        return ok && answerPixels(out);
    }
    // End of stream: the picture already converted, else the last frame decoded.
    if (converted_.pixels.empty() && converted_.pixels16.empty() && held_) {
        if (!transferHeld()) {
            hwFailed_ = true;
            return false;
        }
        convertHeld();
    }
    return answerPixels(out);
}

// Hands out a pooled set. The picture's last holder, on whatever thread,
// marks it free with a release store, which freePlanes acquires before it
// overwrites the planes; the set itself lives until both have let go.
std::shared_ptr<YuvPlanes> FFmpegReader::lend(const std::shared_ptr<PooledPlanes>& pooled) {
    pooled->lent.store(true, std::memory_order_relaxed);
    return {&pooled->planes, [pooled](YuvPlanes*) { pooled->lent.store(false, std::memory_order_release); }};
}

// A plane set no picture holds any longer, else a new one in the pool's
// next slot (the one it replaces lives on with its pictures).
std::shared_ptr<YuvPlanes> FFmpegReader::freePlanes() {
    for (const std::shared_ptr<PooledPlanes>& p : planePool_)
        if (p && !p->lent.load(std::memory_order_acquire)) return lend(p);
    for (std::shared_ptr<PooledPlanes>& p : planePool_)
        if (!p) return lend(p = std::make_shared<PooledPlanes>());
    std::shared_ptr<PooledPlanes>& slot = planePool_[nextPoolSlot_];
    nextPoolSlot_ = (nextPoolSlot_ + 1) % planePool_.size();
    return lend(slot = std::make_shared<PooledPlanes>());
}

bool FFmpegReader::buildGpu(Image& out) {
    const auto started = std::chrono::steady_clock::now();
    const int format = softwareFrame_->format;
    const PlanarFormat* row = planarFormat(format);
    const bool planar = (row && row->alpha == info_.alpha && (row->bits > 8) == (info_.bitDepth > 8)) ||
                        format == AV_PIX_FMT_NV12 || format == AV_PIX_FMT_P010LE;
    bool ok = false;
    if (planar) {
        gpu_ = Image{};  // lets go of its planes, which may then be refilled
        std::shared_ptr<YuvPlanes> planes = freePlanes();
        const FrameData data = frameDataOf(*softwareFrame_);
        const bool borrowed = row && borrowFramePlanes(data, frameOwner(*softwareFrame_), *planes);
        if (borrowed || fillFramePlanes(data, *planes)) {
            gpu_.width = softwareFrame_->width;
            gpu_.height = softwareFrame_->height;
            gpu_.planes = std::move(planes);
            answerPlanes(out, gpu_.width, gpu_.height, gpu_.planes);
            ok = true;
        }
    } else {
        ok = convertHeld() && answerPixels(out);
    }
    timing_.convertMs += msSince(started);
    ++timing_.framesConverted;
    return ok;
}

bool FFmpegReader::frameForGpu(std::int64_t index, Image& out) {
    if (!gpuVideoConversion()) return frame(index, out);
    return frameAsPlanes(index, out);
}

bool FFmpegReader::frameAsPlanes(std::int64_t index, Image& out) {
    const std::int64_t wanted = clampIndex(index);
    if (wanted == current_) {
        if (gpu_.planes) {
            answerPlanes(out, gpu_.width, gpu_.height, gpu_.planes);
            return true;
        }
        if (held_) return buildGpu(out);
    }
    seekIfNeeded(wanted);
    if (!runLoop(wanted, Want::Gpu)) return frame(index, out);
    return buildGpu(out);
}

bool FFmpegReader::sampledPlanes(std::int64_t index, std::int32_t width, std::int32_t height, Image& out) {
    if (width < 1 || height < 1 || !gpuVideoConversion()) return false;
    const std::int64_t wanted = clampIndex(index);
    if (wanted != current_ || !held_) {
        seekIfNeeded(wanted);
        if (!runLoop(wanted, Want::Sampled)) return false;
    }
    if (!transferHeld()) {
        hwFailed_ = true;
        return false;
    }
    const auto started = std::chrono::steady_clock::now();
    auto planes = media::sampledPlanes(frameDataOf(*softwareFrame_), width, height);
    timing_.convertMs += msSince(started);
    ++timing_.framesConverted;
    if (!planes) return false;
    answerPlanes(out, width, height, std::move(planes));
    return true;
}

}  // namespace

void copyDecodedPlanes(bool on) { copyPlanesAlways.store(on, std::memory_order_relaxed); }

std::unique_ptr<VideoReader> openVideoReader(const std::string& path, bool allowHardware, const HwDecoding& hw,
                                             std::string* error, int threadCap) {
    auto reader = std::make_unique<FFmpegReader>(hw, threadCap);
    if (!reader->init(path, allowHardware, error)) return nullptr;
    return reader;
}

std::unique_ptr<VideoReader> VideoReader::open(const std::string& path, std::string* error) {
    return openVideoReader(path, hwDecode(), videoToolboxDecoding(), error);
}

std::unique_ptr<VideoReader> VideoReader::openSequential(const std::string& path, bool softwareOnly,
                                                         std::string* error) {
    return openVideoReader(path, !softwareOnly && hwDecode(), videoToolboxDecoding(), error);
}

std::unique_ptr<VideoReader> VideoReader::openWithThreads(const std::string& path, int threads, std::string* error) {
    return openVideoReader(path, hwDecode(), videoToolboxDecoding(), error, std::max(threads, 1));
}

}  // namespace oxle::media
