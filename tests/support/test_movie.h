// Small movies made with FFmpeg's encoders for the media tests and
// benchmarks: a few frames of known, numbered pictures in a chosen codec,
// pixel format and size, written where the caller says.
#pragma once

#include <functional>
#include <string>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

namespace oxle::testing {

struct TestMovie {
    std::string encoder = "libx264";
    int width = 64;
    int height = 48;
    int frames = 10;
    AVPixelFormat pixelFormat = AV_PIX_FMT_YUV420P;
    int rateNum = 25;
    int rateDen = 1;
    int gop = 12;
    bool lossless = true;  // libx264 only: qp 0
    AVColorRange colorRange = AVCOL_RANGE_UNSPECIFIED;
    AVColorTransferCharacteristic transfer = AVCOL_TRC_UNSPECIFIED;
    // Paints frame `index`; paintNumbered when empty.
    std::function<void(int index, AVFrame& frame)> paint;
};

// The luma level (at 8 bits) of frame n in numbered movies.
int numberedLuma(int n);

// The bottom half of the picture at numberedLuma(n) with neutral chroma; the
// top half colour bars that move with n; alpha, where there is one, a ramp
// from left to right at half level and up. RGB formats get the same levels.
void paintNumbered(int index, AVFrame& frame);

// Writes the movie; the container comes from the path's extension.
bool writeTestMovie(const std::string& path, const TestMovie& movie, std::string* error);

}  // namespace oxle::testing
