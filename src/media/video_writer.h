// The movie file writer of an export: RGBA frames (or YUV planes) in display
// order and interleaved stereo float sound at 48,000 Hz into MP4 (H.264 or
// HEVC with AAC) or QuickTime (ProRes or DNxHR with 24-bit PCM), over FFmpeg.
// RGBA frames may also be converted to the encoder's layout beforehand, on
// other threads, by a FrameConverter.
// Thread rule: a writer has no lock and is used by one thread at a time (the
// exporter's encoder thread); so is each converter, independently of the
// writer and of other converters; the free functions have no state.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct AVFrame;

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

// One frame in an encoder's own layout and depth (the planes libx264 takes,
// for one), made by a FrameConverter. Its planes are kept for the next
// conversion into it. Moved, never copied.
class EncoderPicture {
public:
    EncoderPicture() = default;
    ~EncoderPicture();
    EncoderPicture(EncoderPicture&& other) noexcept;
    EncoderPicture& operator=(EncoderPicture&& other) noexcept;
    EncoderPicture(const EncoderPicture&) = delete;
    EncoderPicture& operator=(const EncoderPicture&) = delete;

    // True until a conversion gave it planes.
    bool empty() const;
    // The bytes its planes hold.
    std::size_t bytes() const;
    // The frame, null while empty (for the writer).
    AVFrame* frame() const { return frame_; }

private:
    friend class FrameConverter;
    AVFrame* frame_ = nullptr;
};

// The conversion a writer with the same settings applies in addFrame and
// addFrame16 (the same scaler, flags and colour details), run where the
// caller likes: VideoWriter::addConverted of its picture encodes the bytes
// addFrame of the same pixels would.
class FrameConverter {
public:
    // Null with a sentence in *error when the settings have no encoder or
    // no conversion.
    static std::unique_ptr<FrameConverter> create(const VideoSettings& settings, std::string* error = nullptr);
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    // One frame of width x height pixels, rows of width x 4 bytes, no gaps,
    // into `out` (its planes reused when they fit).
    bool convert(const std::uint8_t* rgba, EncoderPicture& out, std::string* error = nullptr);
    // The same with 16-bit channels, rows of width x 8 bytes.
    bool convert16(const std::uint16_t* rgba, EncoderPicture& out, std::string* error = nullptr);
    // Gives `out` writable planes of the encoder's layout, unset.
    bool prepare(EncoderPicture& out, std::string* error = nullptr);

private:
    struct State;
    explicit FrameConverter(std::unique_ptr<State> state);
    bool convertPixels(const void* pixels, int bytesPerPixel, bool deep, EncoderPicture& out, std::string* error);

    std::unique_ptr<State> state_;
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
    // One frame converted by a FrameConverter made with this writer's
    // settings; a picture of another layout or size is refused.
    virtual bool addConverted(EncoderPicture& picture, std::string* error = nullptr) = 0;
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
