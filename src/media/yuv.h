// YUV planes and picture conversion: the table of planar pixel formats the
// media layer keeps as planes, planes built from a decoded frame (whole, or
// point-sampled small), and CPU conversions between planes and RGBA pictures
// through swscale.
// Thread rule: free functions without shared state, safe on any thread; a
// cached scaler belongs to its caller and is used by one thread at a time.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "media/image.h"

struct AVFrame;
struct SwsContext;

namespace oxle::media {

// One planar format. `format` is FFmpeg's pixel format number. An alias row
// is the full-range twin of the row above it.
struct PlanarFormat {
    int format = -1;
    int shiftW = 0;
    int shiftH = 0;
    int bits = 8;
    bool alpha = false;
    bool alias = false;
};

inline constexpr int kPlanarCount = 16;
extern const std::array<PlanarFormat, kPlanarCount> kPlanar;

// The row of a pixel format, or null when it is not in the table.
const PlanarFormat* planarFormat(int format);
// The non-alias row with this layout, or null.
const PlanarFormat* planarLayout(int shiftW, int shiftH, int bits, bool alpha);

// swscale's coefficient sets, chosen by number.
inline constexpr int kSws709 = 1;
inline constexpr int kSws601 = 6;  // BT.601, SMPTE 170M
inline constexpr int kSws2020 = 9;
inline constexpr int kSwsDefault = 5;  // the RGB side

// swscale's coefficient set of a plane matrix: 601 -> 6, 2020 -> 9, else 1.
int swsColorSpace(int matrix);
// The plane matrix (601, 709, 2020) of a frame's FFmpeg colour space.
int planeMatrix(int colorSpace, int frameHeight);

// A decoded frame in memory, as the plane builders read it. The numbers are
// FFmpeg's: pixel format, colour space and colour range.
struct FrameData {
    std::array<const std::uint8_t*, 4> data{};
    std::array<int, 4> lineSize{};
    int width = 0;
    int height = 0;
    int format = -1;
    int colorSpace = 2;  // unspecified
    int colorRange = 0;  // unspecified
};

// The planes and facts of a decoded frame in memory.
FrameData frameDataOf(const AVFrame& frame);

// True when frame planes can be built from frames of this format: a table
// row, NV12 or P010.
bool canStayPlanar(int format);

// The whole frame as packed planes; null when its format cannot stay planar
// or its size is not positive.
std::shared_ptr<YuvPlanes> framePlanes(const FrameData& frame);
// The same into planes the caller keeps for reuse: planes that already have
// the frame's layout are overwritten without being cleared first. False (out
// untouched) when framePlanes would give null.
bool fillFramePlanes(const FrameData& frame, YuvPlanes& out);

// The same without a copy: the planes point into the frame's memory, which
// `owner` keeps alive and nobody writes to while it does. Only for table
// rows whose every plane is packed (its line size is its row length); false
// (out untouched) otherwise.
bool borrowFramePlanes(const FrameData& frame, const std::shared_ptr<const void>& owner, YuvPlanes& out);

// A width x height 4:4:4 copy point-sampled from the frame; null when the
// format cannot stay planar or a size is below 1.
std::shared_ptr<YuvPlanes> sampledPlanes(const FrameData& frame, int width, int height);

// Converts planes of a pixel format to RGBA (RGBA16 when out16) in dst,
// reusing and updating *scaler. colorSpace is swscale's coefficient set of
// the source. Without source alpha the result is opaque. False only when
// swscale cannot make a context for the formats.
bool convertPlanes(const std::uint8_t* const planes[4], const int lineSizes[4], int format, int width, int height,
                   int colorSpace, bool fullRange, bool out16, bool sourceAlpha, Image& dst, SwsContext** scaler);

// Where swscale reads the planes: each plane's first sample and row length
// in bytes, and the table row of their layout. Null when no row has the
// layout, a size is below 1 or a plane is shorter than the layout says.
const PlanarFormat* planeView(const YuvPlanes& planes, const std::uint8_t* data[4], int lineSizes[4]);

// The CPU path of the renderer for planes.
bool yuvToRgba(const YuvPlanes& planes, Image& dst, std::string* error = nullptr);

// An opaque picture to full-range Rec.709 planes, chroma subsampled per flag
// (positive: subsampled). On failure dst is untouched.
bool rgbaToYuv(const Image& src, int subsampleW, int subsampleH, YuvPlanes& dst, std::string* error = nullptr);

}  // namespace oxle::media
