// Turns decoded YUV planes into an RGBA picture with one compute pass, so
// that the CPU neither converts nor scales chroma. The result is straight
// alpha RGB in the video's own encoding, tagged sRGB: 8-bit channels for
// sources of up to 8 bits, half floats for deeper ones. Matrix, range and
// chroma filter are those of media::yuvToRgba, the CPU fall-back.
//
// Thread rule: a converter belongs to one thread (its renderer's). The
// kernels it registers are process-wide and safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <tuple>

#include "gpu/context.h"
#include "gpu/image.h"
#include "gpu/textures.h"
#include "media/image.h"

namespace oxle::render {

// The kernels' parameter block, bound as the uniform at binding 0.
struct YuvParams {
    std::uint32_t size[2] = {};   // the picture
    std::uint32_t csize[2] = {};  // the chroma planes
    std::uint32_t shift[2] = {};
    std::uint32_t alpha = 0;     // 1 with an alpha plane
    std::uint32_t upsample = 0;  // chroma filter: 0 nearest, 1 linear, 2 cubic
    float ymin = 0;              // luma code of black
    float yrange = 0;            // luma code of white minus black
    float cmid = 0;              // chroma code of 0
    float crange = 0;            // chroma span of -0.5 .. 0.5
    float amax = 0;              // alpha code of opaque
    float sitex = 0;             // chroma sample 0 from pixel 0's centre, in pixels
    float sitey = 0;
    float cubicC = 0;
    float r[4] = {};  // rows of the matrix from (Y', U, V) to RGB
    float g[4] = {};
    float b[4] = {};
};
static_assert(sizeof(YuvParams) == 112);

class YuvConverter {
public:
    explicit YuvConverter(gpu::Context& context);
    YuvConverter(const YuvConverter&) = delete;
    YuvConverter& operator=(const YuvConverter&) = delete;

    // The pipeline for 8-bit (false) or deeper (true) sources, built on the
    // first call; null when it did not build. Each is attempted once.
    const gpu::ComputePipeline* kernel(bool deep);
    // Both kernels build.
    bool valid();
    // A cached or new plane texture; the cache is emptied before a new key
    // when it holds more than 16. Null when the device refuses the size.
    gpu::Texture planeTexture(int plane, int width, int height, gpu::TextureFormat format);
    // The frame as an sRGB unpremultiplied image ("video frame"), or null for
    // planes the kernels do not take: a picture without pixels, subsampling
    // other than none or half, a bit depth outside 8 to 16, a plane shorter
    // than its size, or a kernel that did not build. The picture is written
    // into `reuse` when nothing else holds it and it has the picture's size
    // and format; otherwise into the last picture made when nobody holds that
    // any more, or else into a new texture.
    gpu::Image convert(const media::YuvPlanes& planes, gpu::Texture reuse = {});
    // The parameter block convert binds for these planes.
    YuvParams parameters(const media::YuvPlanes& planes) const;

    int upsample = 2;     // chroma by cubic filter
    float cubicC = 0.6f;  // the cubic's C; its B is 0
    float siteX = 0.5f;   // where chroma sample 0 sits on a subsampled axis
    float siteY = 0.5f;

private:
    using PlaneKey = std::tuple<int, int, int, gpu::TextureFormat>;

    gpu::Context& context_;
    std::array<std::unique_ptr<gpu::ComputeKernel>, 2> kernels_;
    std::array<bool, 2> tried_ = {false, false};
    gpu::Buffer params_;
    gpu::Texture noAlpha_;
    std::map<PlaneKey, gpu::Texture> planes_;
    gpu::Texture output_;  // the last picture made, reused once nobody holds it
};

}  // namespace oxle::render
