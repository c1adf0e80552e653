// What the movie writer and the sound file writer share: the first-error
// rule of their messages, the loop that encodes a frame and hands its packets
// to the muxer, the conversions of interleaved stereo floats into the
// encoders' sample formats, and the queue of pending sound that leaves in
// whole encoder frames.
// Thread rule: used by the one thread that owns the writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "media/av_handles.h"

namespace oxle::media {

// Writes text into *error only when one is given and it is still empty, so
// the first failure of a sequence is the one reported. Returns false.
bool keepFirstError(std::string* error, const std::string& text);
// The same with ": " and FFmpeg's text for the code appended.
bool keepFirstError(std::string* error, const std::string& text, int code);

// Sends frame (null flushes) to the encoder and writes every packet that
// comes out, rescaled from the codec's time base to the stream's. Packets
// without a duration get defaultDuration (in codec time base) when it is
// positive. writeFailure is the message when the muxer refuses a packet.
bool encodeAndWrite(AVFormatContext& output, AVCodecContext& codec, AVStream& stream, AVPacket& packet,
                    const AVFrame* frame, std::int64_t defaultDuration, const char* writeFailure, std::string* error);

// Interleaved stereo floats as 24 significant bits in the top of a signed
// 32-bit sample: round half away from zero of min(s, 1) x 8,388,607, at
// least -8,388,607, shifted left by 8; NaN becomes silence. `count` values.
void pcm24FromFloat(const float* in, std::size_t count, std::int32_t* out);
// The same one value at a time, the reference for the loop above.
std::int32_t pcm24Sample(float s);
// Interleaved stereo sample frames into a left and a right plane.
void splitStereo(const float* in, std::size_t frames, float* left, float* right);

// Sets a sound encoder up for 48,000 Hz stereo with a 1/48,000 time base:
// planar float at the given bit rate (AAC, MP3), or packed signed 32-bit
// samples with 24 significant bits (PCM).
void setUpSoundCodec(AVCodecContext& codec, bool planarFloat, std::int64_t bitRate, bool globalHeader);

// The sound side of a writer: interleaved stereo floats wait here until a
// whole encoder frame is pending (or the writer flushes) and then leave as
// frames whose presentation times count the sample frames sent so far.
class SoundQueue {
public:
    // codec must be open; frameSize is its frame size or 1024 when it gives none.
    void start(AVCodecContext* codec, AVStream* stream, std::string writeFailure);
    bool started() const { return codec_ != nullptr; }

    void append(const float* samples, std::int64_t frames);
    // Encodes whole frames, and with flush also a last shorter one.
    bool drain(AVFormatContext& output, AVPacket& packet, bool flush, std::string* error);
    // Drains with flushing, then flushes the encoder.
    bool finish(AVFormatContext& output, AVPacket& packet, std::string* error);

    int frameSize() const { return frameSize_; }
    std::int64_t sentFrames() const { return sent_; }
    std::int64_t pendingFrames() const { return static_cast<std::int64_t>(pending_.size() - offset_) / 2; }

private:
    AVCodecContext* codec_ = nullptr;
    AVStream* stream_ = nullptr;
    std::string writeFailure_;
    FramePtr frame_;
    int frameSize_ = 1024;
    std::int64_t sent_ = 0;
    std::vector<float> pending_;
    std::size_t offset_ = 0;  // floats of pending_ already encoded
};

}  // namespace oxle::media
