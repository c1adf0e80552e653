// Texture making in the program's work format, the views the drawing layer
// paints into and reads from, and compute kernels built for a context.
//
// Work textures are RGBA 32-bit float, premultiplied alpha, linear light in
// linear sRGB (Rec.709 primaries, linear transfer).
//
// Thread rule: safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gpu/context.h"
#include "gpu/image.h"
#include "gpu/kernel.h"

namespace oxle::gpu {

// Copy source, copy destination, texture binding, storage binding and render
// attachment.
constexpr std::uint64_t kWorkTextureUsage = 31;

// A 2D texture of one mip level and one sample; sizes below 1 become 1. Null
// when the device refuses (the reason goes to its error callback).
Texture createTexture(Context& context, int width, int height, TextureFormat format, std::uint64_t usage,
                      std::string_view label);
Texture createWorkTexture(Context& context, int width, int height, std::string_view label);
// The same for callers that write every texel before reading any: the texels
// start unspecified, not cleared (see TextureDescriptor::zeroed).
Texture createWorkTextureForOverwrite(Context& context, int width, int height, std::string_view label);

// A surface drawing into the texture in the work colour space; null for a
// null texture.
PaintSurface wrapAsSurface(Context& context, const Texture& texture);
// A premultiplied image reading the texture: RGBA32Float as F32 and
// RGBA16Float as F16 in the work colour space, every other format as 8-bit
// RGBA in sRGB. Null for a null texture.
Image wrapAsImage(Context& context, const Texture& texture);

// The image with a mip chain: each further level a separate texture of half
// the size (rounded down, at least 1), box-filtered from the one before and
// built on the first call of `mipLevels`. Null for a null image.
Image withMipmaps(Context& context, Image image);
// The levels below the image's own, largest first; empty without a chain or
// when a level cannot be made. Safe on any thread.
const std::vector<Texture>& mipLevels(const Image& image);

// A compute kernel for a context. The kernel is the one registered under the
// label; the source text stands for the shader it implements, and an empty
// source leaves `pipeline` null. An unknown label reports an error through
// the device and leaves an error pipeline that dispatches nothing.
class ComputeKernel {
public:
    ComputeKernel(Context& context, std::string_view source, std::string_view label);
    ComputeKernel(const ComputeKernel&) = delete;
    ComputeKernel& operator=(const ComputeKernel&) = delete;

    ComputePipeline pipeline;
};

}  // namespace oxle::gpu
