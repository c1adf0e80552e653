#include "media/encoding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/parallel.h"

extern "C" {
#include <libavutil/channel_layout.h>
}

namespace oxle::media {

namespace {

// Sample values per chunk of the conversion loops; one encoder frame is far
// below it and stays on the calling thread.
constexpr std::int64_t kSampleGrain = 1 << 18;
constexpr double kPcm24Max = 8388607.0;
constexpr int kSoundRate = 48000;
constexpr int kFallbackFrameSize = 1024;

}  // namespace

bool keepFirstError(std::string* error, const std::string& text) {
    if (error && error->empty()) *error = text;
    return false;
}

bool keepFirstError(std::string* error, const std::string& text, int code) {
    if (error && error->empty()) *error = text + ": " + avErrorText(code);
    return false;
}

bool encodeAndWrite(AVFormatContext& output, AVCodecContext& codec, AVStream& stream, AVPacket& packet,
                    const AVFrame* frame, std::int64_t defaultDuration, const char* writeFailure, std::string* error) {
    int r = avcodec_send_frame(&codec, frame);
    if (r < 0 && !(frame == nullptr && r == AVERROR_EOF)) return keepFirstError(error, "Encoding failed", r);
    for (;;) {
        r = avcodec_receive_packet(&codec, &packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
        if (r < 0) return keepFirstError(error, "Encoding failed", r);
        if (packet.duration <= 0 && defaultDuration > 0) packet.duration = defaultDuration;
        av_packet_rescale_ts(&packet, codec.time_base, stream.time_base);
        packet.stream_index = stream.index;
        r = av_interleaved_write_frame(&output, &packet);  // takes the packet's data and resets it
        if (r < 0) return keepFirstError(error, writeFailure, r);
    }
}

std::int32_t pcm24Sample(float s) {
    if (std::isnan(s)) return 0;
    const double v = s < -1.0f ? -kPcm24Max : std::round(std::fmin(static_cast<double>(s), 1.0) * kPcm24Max);
    return static_cast<std::int32_t>(v) * 256;
}

namespace {

// pcm24Sample without calls: in double precision v +- 0.5 is exact, and
// truncating it rounds half away from zero.
void pcm24Loop(const float* __restrict in, std::size_t count, std::int32_t* __restrict out) {
    for (std::size_t i = 0; i < count; ++i) {
        double v = static_cast<double>(in[i]) * kPcm24Max;
        v = v > kPcm24Max ? kPcm24Max : v;
        v = v < -kPcm24Max ? -kPcm24Max : v;
        v = v == v ? v : 0.0;  // NaN
        out[i] = static_cast<std::int32_t>(v + (v < 0 ? -0.5 : 0.5)) * 256;
    }
}

#if defined(__x86_64__)
// Eight samples at a time in single precision, exactly as the loop above. With
// m = |s| held below 1 (1 - 2^-24, which rounds to 8,388,607 as every
// |s| >= 1 must) and a = m x 2^23 (exact), m x 8,388,607 = a - m. Its
// rounding half away from zero is trunc(a), plus one when frac(a) - m >= 1/2,
// minus one when frac(a) - m < -1/2. The steps are exact or cannot change a
// comparison: trunc(a) and frac(a) are exact; frac(a) - 1/2 is exact wherever
// frac(a) >= 1/4 and negative elsewhere; frac(a) - m can be below -1/2 only
// for m >= 1/2, where it is exact. Every one of the 2^32 floats agrees with
// pcm24Sample. The sign is put back last.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i pcm24Eight(const float* in) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
    const __m256 belowOne = _mm256_set1_ps(0.99999994f);
    const __m256 scale = _mm256_set1_ps(8388608.0f);
    const __m256 half = _mm256_set1_ps(0.5f);
    const __m256 minusHalf = _mm256_set1_ps(-0.5f);
    const __m256 s = _mm256_loadu_ps(in);
    // min gives its second operand when that is NaN, which carries through to
    // a whole part of INT32_MIN, which the final shift turns into 0.
    const __m256 m = _mm256_min_ps(belowOne, _mm256_and_ps(s, magnitude));
    const __m256 a = _mm256_mul_ps(m, scale);
    const __m256i whole = _mm256_cvttps_epi32(a);
    const __m256 fraction = _mm256_sub_ps(a, _mm256_cvtepi32_ps(whole));
    const __m256 up = _mm256_cmp_ps(_mm256_sub_ps(fraction, half), m, _CMP_GE_OQ);
    const __m256 down = _mm256_cmp_ps(_mm256_sub_ps(fraction, m), minusHalf, _CMP_LT_OQ);
    __m256i r = _mm256_sub_epi32(whole, _mm256_castps_si256(up));
    r = _mm256_add_epi32(r, _mm256_castps_si256(down));
    r = _mm256_sign_epi32(r, _mm256_castps_si256(s));
    return _mm256_slli_epi32(r, 8);
}

// The input is asked for 8 KB ahead, a cache line per sixteen values:
// without it the loads wait on memory between the steps above. The
// remainder past the last eight goes through the plain loop.
constexpr std::size_t kPrefetchAhead = 2048;

[[gnu::target("avx2")]] void pcm24Avx2(const float* in, std::size_t count, std::int32_t* out) {
    std::size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        // By address: the line asked for may lie past the input's end.
        const std::uintptr_t ahead = reinterpret_cast<std::uintptr_t>(in + i) + kPrefetchAhead * sizeof(float);
        _mm_prefetch(reinterpret_cast<const char*>(ahead), _MM_HINT_T0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pcm24Eight(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 8), pcm24Eight(in + i + 8));
    }
    if (i + 8 <= count) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), pcm24Eight(in + i));
        i += 8;
    }
    pcm24Loop(in + i, count - i, out + i);
}

#endif

}  // namespace

void pcm24FromFloat(const float* in, std::size_t count, std::int32_t* out) {
    // One thread: the loop runs at the speed of memory, which more threads
    // on a busy machine only slow down.
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) {
        pcm24Avx2(in, count, out);
        return;
    }
#endif
    pcm24Loop(in, count, out);
}

void splitStereo(const float* in, std::size_t frames, float* left, float* right) {
    base::parallelFor({0, static_cast<std::int64_t>(frames)}, kSampleGrain / 2, [&](base::IndexRange r) {
        for (std::int64_t i = r.begin; i < r.end; ++i) {
            left[i] = in[2 * i];
            right[i] = in[2 * i + 1];
        }
    });
}

void setUpSoundCodec(AVCodecContext& a, bool planarFloat, std::int64_t bitRate, bool globalHeader) {
    a.sample_rate = kSoundRate;
    av_channel_layout_default(&a.ch_layout, 2);
    a.time_base = AVRational{1, kSoundRate};
    if (planarFloat) {
        a.sample_fmt = AV_SAMPLE_FMT_FLTP;
        a.bit_rate = bitRate;
    } else {
        a.sample_fmt = AV_SAMPLE_FMT_S32;
        a.bits_per_raw_sample = 24;
    }
    if (globalHeader) a.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
}

bool SoundQueue::finish(AVFormatContext& output, AVPacket& packet, std::string* error) {
    if (!codec_) return true;
    const bool drained = drain(output, packet, true, error);
    const bool flushed = encodeAndWrite(output, *codec_, *stream_, packet, nullptr, 0, writeFailure_.c_str(), error);
    return drained && flushed;
}

void SoundQueue::start(AVCodecContext* codec, AVStream* stream, std::string writeFailure) {
    codec_ = codec;
    stream_ = stream;
    writeFailure_ = std::move(writeFailure);
    frame_.reset(av_frame_alloc());
    frameSize_ = codec->frame_size > 0 ? codec->frame_size : kFallbackFrameSize;
}

void SoundQueue::append(const float* samples, std::int64_t frames) {
    if (frames <= 0) return;
    if (offset_ > 0 && offset_ >= pending_.size() / 2) {  // drop what left before growing
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(offset_));
        offset_ = 0;
    }
    pending_.insert(pending_.end(), samples, samples + 2 * frames);
}

bool SoundQueue::drain(AVFormatContext& output, AVPacket& packet, bool flush, std::string* error) {
    if (!codec_) return true;
    bool ok = true;
    while (ok && (pendingFrames() >= frameSize_ || (flush && pendingFrames() > 0))) {
        const int n = static_cast<int>(std::min<std::int64_t>(pendingFrames(), frameSize_));
        av_frame_unref(frame_.get());
        frame_->nb_samples = n;
        frame_->format = codec_->sample_fmt;
        frame_->sample_rate = kSoundRate;
        av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout);
        const int r = av_frame_get_buffer(frame_.get(), 0);
        if (r < 0) return keepFirstError(error, "Sound buffer", r);
        const float* from = pending_.data() + offset_;
        if (codec_->sample_fmt == AV_SAMPLE_FMT_FLTP)
            splitStereo(from, static_cast<std::size_t>(n), reinterpret_cast<float*>(frame_->data[0]),
                        reinterpret_cast<float*>(frame_->data[1]));
        else pcm24FromFloat(from, static_cast<std::size_t>(n) * 2, reinterpret_cast<std::int32_t*>(frame_->data[0]));
        frame_->pts = sent_;
        sent_ += n;
        offset_ += static_cast<std::size_t>(n) * 2;
        ok = encodeAndWrite(output, *codec_, *stream_, packet, frame_.get(), 0, writeFailure_.c_str(), error);
    }
    if (offset_ == pending_.size()) {
        pending_.clear();
        offset_ = 0;
    }
    return ok;
}

}  // namespace oxle::media
