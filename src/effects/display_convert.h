// Conversion between work textures (premultiplied, linear light) and the
// display-encoded pictures plug-ins expect, optionally turned upside down
// and cut to a rectangle.
//
// Thread rule: used on the thread of the owning effect's renderer; encode
// only records and is const.
#pragma once

#include <cstdint>

#include "gpu/context.h"
#include "gpu/textures.h"

namespace oxle::effects {

enum class Display : std::int32_t {
    LinearToDisplayPremultiplied = 0,
    LinearToDisplayStraight = 1,
    DisplayPremultipliedToLinear = 2,
    DisplayStraightToLinear = 3,
    Unchanged = 4,
};

struct PixelRect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

// The parameter record of the "display-convert" kernel.
struct DisplayConvertParams {
    std::int32_t mode = 0;
    std::int32_t flip = 0;
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    std::int32_t keep[4] = {0, 0, 0, 0};  // x, y, w, h; w <= 0 keeps everything
};
static_assert(sizeof(DisplayConvertParams) == 32);

// The display encode of one linear value, as srgbEncodeHdr (0 below 0,
// growing past 1) but faster: within 1e-5 of the exact curve up to 1, and
// within a relative 1e-5 above.
float displayEncode(float linear);
// The way back, as srgbDecode (0 below 0) but by table: within a relative
// 1e-5 of the exact curve, within 2e-6 up to 1. The display conversions
// back to linear light use it.
float displayDecode(float display);
// displayEncode on n values in place, eight at a time where the processor
// can (the same values as one by one).
void displayEncodeRun(float* values, int n);

// One converted texel: c is the source texel at q (the flipped position),
// already known to lie inside the kept rectangle.
gpu::Float4 convertTexel(std::int32_t mode, gpu::Float4 c);

// n float texels (RGBA, four floats each) converted as convertTexel(mode)
// converts each, by the row code of the kernel; in and out may be the same
// run. For kernels that convert on their way in or out themselves.
void convertRun(Display mode, const float* in, float* out, int n);

// n premultiplied linear texels (RGBA) to premultiplied display values, as
// convertRun(LinearToDisplayPremultiplied) converts them, but stored as four
// planes `stride` floats apart (red at planes[i], green at planes[stride + i],
// blue and alpha after them; n at most stride), for a caller that works on
// them a channel at a time. Eight texels at a time where the processor can.
void encodeRunToPlanes(const float* in, float* planes, int stride, int n);
// The way back: n texels of premultiplied display values in planes laid out
// as above to premultiplied linear texels, as
// convertRun(DisplayPremultipliedToLinear) converts them.
void decodeRunFromPlanes(const float* planes, int stride, float* out, int n);
// n premultiplied linear texels in four planes laid out as above to their
// straight display values, in place in the first three planes: each channel
// divided by alpha and encoded as displayEncode encodes it, 0 where alpha is
// at or below 1e-6 (a NaN alpha divides). Eight texels at a time where the
// processor can (the same values as one by one).
void encodePlanesToStraight(float* planes, int stride, int n);
// n texels of straight display values in planes laid out as above to
// premultiplied linear texels, as convertRun(DisplayStraightToLinear)
// converts them.
void decodeStraightFromPlanes(const float* planes, int stride, float* out, int n);

class DisplayConvert {
public:
    explicit DisplayConvert(gpu::Context& context);

    // Records one dispatch over the destination; texels of the destination
    // outside the source's size are not written.
    void encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination, Display mode,
                bool flip, PixelRect keep) const;
    // The same with the parameter record in a uniform buffer the caller
    // wrote once (a DisplayConvertParams), for a caller that converts every
    // frame without allocating.
    void encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                const gpu::Buffer& params) const;

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
