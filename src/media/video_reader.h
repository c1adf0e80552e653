// Random access to the pictures of a movie file by frame index, over
// FFmpeg's demuxers and decoders, with hardware decoding where the platform
// has a device and a permanent fall-back to software when it fails.
// Thread rule: a reader has no lock and is used by one thread at a time;
// different readers may be used on different threads at once.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/image.h"

namespace oxle::media {

// The facts of an opened video.
struct VideoInfo {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t rateNum = 30;
    std::int32_t rateDen = 1;
    std::int64_t frameCount = 0;
    double duration = 0;
    bool alpha = false;
    std::int32_t bitDepth = 8;
    std::int32_t chromaShiftW = 1;
    std::int32_t chromaShiftH = 1;
    std::string codec;
    bool fullRange = false;
    std::string colorProfile;  // "hlg", a camera log profile id, or empty
};

struct DecodeTiming {
    double decodeMs = 0;
    double convertMs = 0;
    std::uint64_t framesDecoded = 0;
    std::uint64_t framesConverted = 0;
    std::string decoder;  // "videotoolbox" or "software"
};

class VideoReader {
public:
    // Opens for random access; hardware decoding is tried when the hardware
    // decoding switch is on. Null and a reason in *error on failure.
    static std::unique_ptr<VideoReader> open(const std::string& path, std::string* error = nullptr);
    // The same; never tries hardware when softwareOnly is set.
    static std::unique_ptr<VideoReader> openSequential(const std::string& path, bool softwareOnly,
                                                       std::string* error = nullptr);
    // As open, decoding in software on at most `threads` threads (twice as
    // many for frames above 2.5 million pixels): for a reader that decodes
    // ahead of need on a thread of its own, where more frame threads would
    // each hold pictures of their own for a pace nobody waits for.
    static std::unique_ptr<VideoReader> openWithThreads(const std::string& path, int threads,
                                                        std::string* error = nullptr);

    virtual ~VideoReader() = default;

    // The frame as RGBA8 pixels (8 bits or fewer) or RGBA16 pixels16. The
    // index is clamped to the frames there are. False when no picture can be
    // produced.
    virtual bool frame(std::int64_t index, Image& out) = 0;
    // With the GPU conversion switch on, planar frames come as shared
    // YuvPlanes and no pixels; anything else as from frame().
    virtual bool frameForGpu(std::int64_t index, Image& out) { return frame(index, out); }
    // As frameForGpu with the switch on, whatever the switch says.
    virtual bool frameAsPlanes(std::int64_t index, Image& out) { return frame(index, out); }
    // A width x height 4:4:4 point-sampled copy of the frame as planes.
    virtual bool sampledPlanes(std::int64_t, std::int32_t, std::int32_t, Image&) { return false; }
    virtual DecodeTiming timing() const { return {}; }

    const VideoInfo& info() const { return info_; }

protected:
    VideoInfo info_;
};

// A testing aid: readers copy decoded planes into plane sets of their own
// even where the planes could borrow the decoded frame's memory.
void copyDecodedPlanes(bool on);

}  // namespace oxle::media
