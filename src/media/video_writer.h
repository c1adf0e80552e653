// The movie file writer of an export: RGBA frames (or YUV planes) in display
// order and interleaved stereo float sound at 48,000 Hz into MP4 (H.264 or
// HEVC with AAC) or QuickTime (ProRes or DNxHR with 24-bit PCM), over FFmpeg.
// Thread rule: a writer has no lock and is used by one thread at a time (the
// exporter's encoder thread); the free functions have no state.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace oxle::media {

struct YuvPlanes;

enum class VideoCodec : std::int32_t { H264 = 0, Hevc = 1, ProRes = 2, DnxHr = 3 };

struct VideoSettings {
    std::int32_t width = 1920;
    std::int32_t height = 1080;
    std::int32_t rateNum = 30;
    std::int32_t rateDen = 1;
    VideoCodec codec = VideoCodec::H264;
    std::int32_t profile = 0;      // ProRes and DNxHR profile table index, clamped
    bool alpha = false;            // ProRes 4444 and 4444 XQ only
    std::int32_t bitrateKbps = 0;  // H.264 and HEVC; 0 or less: chosen from size and rate
    bool audio = false;
};

class VideoWriter {
public:
    // Null with a sentence in *error when the settings are refused or the
    // file cannot be set up.
    static std::unique_ptr<VideoWriter> create(const std::string& path, const VideoSettings& settings,
                                               std::string* error = nullptr);

    // Finishes the file when that was not done.
    virtual ~VideoWriter() = default;

    // One frame of width x height pixels, rows of width x 4 bytes, no gaps.
    virtual bool addFrame(const std::uint8_t* rgba, std::string* error = nullptr) = 0;
    // The same with 16-bit channels, rows of width x 8 bytes.
    virtual bool addFrame16(const std::uint16_t* rgba, std::string* error = nullptr) = 0;
    // One frame as planes of any size, scaled to width x height by averaging
    // the samples each pixel covers and converted to the encoder's layout and
    // depth in one pass, without going through RGB. Rec.709 planes without
    // alpha only: others are refused.
    virtual bool addPlanes(const YuvPlanes& planes, std::string* error = nullptr) = 0;
    // Interleaved stereo sample frames at 48,000 Hz; nothing without a sound track.
    virtual bool addAudio(const float* samples, std::int64_t frames, std::string* error = nullptr) = 0;
    // Flushes the encoders and writes the trailer; later calls return true.
    virtual bool finish(std::string* error = nullptr) = 0;
    // The encoder in use, as the user reads it.
    virtual std::string encoder() const = 0;
};

// The one implementation, over FFmpeg; create() checks the settings first.
std::unique_ptr<VideoWriter> createFfmpegWriter(const std::string& path, const VideoSettings& settings,
                                                std::string* error);

// True when the codec is known and its encoder is in this FFmpeg.
bool videoExportSupported(VideoCodec codec);
// ".mov" for ProRes and DNxHR, ".mp4" for the others.
std::string videoExtension(VideoCodec codec);

// The rate control chosen for H.264 and HEVC, in bit/s and frames.
struct RateControl {
    std::int64_t bitRate = 0;
    std::int64_t maxRate = 0;
    std::int64_t bufferSize = 0;
    int gop = 1;
};
RateControl rateControl(const VideoSettings& settings);

}  // namespace oxle::media
