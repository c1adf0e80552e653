/*
 * Creates textures, wraps them as surfaces and images with a matching colour space, and builds mip
 * chains on demand. `withMipmaps` only attaches an empty chain that remembers the device; the
 * first `mipLevels` call fills it by halving level after level on the CPU. Copies of an image
 * share their chain, so the work is done once for all of them. Creation failures travel back as
 * null textures, which the wrappers turn into null results.
 */
#include "gpu/textures.h"

#include "base/parallel.h"

#include <algorithm>
#include <mutex>

namespace oxle::gpu {

// One object for the whole process, made on first use; the language makes that initialisation
// thread-safe.
std::shared_ptr<const ColorSpace> workColorSpace() {
    static const auto space = std::make_shared<const ColorSpace>(ColorSpace{ColorSpace::Transfer::Linear});
    return space;
}

std::shared_ptr<const ColorSpace> srgbColorSpace() {
    static const auto space = std::make_shared<const ColorSpace>(ColorSpace{ColorSpace::Transfer::Srgb});
    return space;
}

int bytesPerPixel(ColorType type) {
    switch (type) {
        case ColorType::RGBA8888:
        case ColorType::BGRA8888: return 4;
        case ColorType::RGBA_F16:
        case ColorType::R16G16B16A16_unorm: return 8;
        case ColorType::RGBA_F32: return 16;
    }
    return 0;
}

Texture createTexture(Context& context, int width, int height, TextureFormat format, std::uint64_t usage,
                      std::string_view label) {
    TextureDescriptor d;
    d.label = std::string(label);
    // Clamped while still signed: -1 cast directly to unsigned would ask for 4294967295 texels.
    d.width = static_cast<std::uint32_t>(std::max(width, 1));
    d.height = static_cast<std::uint32_t>(std::max(height, 1));
    d.format = format;
    d.usage = usage;
    return context.device().createTexture(d);
}

Texture createWorkTexture(Context& context, int width, int height, std::string_view label) {
    return createTexture(context, width, height, TextureFormat::RGBA32Float, kWorkTextureUsage, label);
}

Texture createWorkTextureForOverwrite(Context& context, int width, int height, std::string_view label) {
    TextureDescriptor d;
    d.label = std::string(label);
    d.width = static_cast<std::uint32_t>(std::max(width, 1));
    d.height = static_cast<std::uint32_t>(std::max(height, 1));
    d.format = TextureFormat::RGBA32Float;
    d.usage = kWorkTextureUsage;
    // Skips clearing the texels, which differs from `createWorkTexture`; a caller that leaves some
    // unwritten would read unspecified values.
    d.zeroed = false;
    return context.device().createTexture(d);
}

PaintSurface wrapAsSurface(Context&, const Texture& texture) {
    if (!texture) return {};
    return {texture, workColorSpace(), kUnknownPixelGeometry};
}

Image wrapAsImage(Context&, const Texture& texture) {
    if (!texture) return {};
    switch (texture.format()) {
        case TextureFormat::RGBA32Float: return {texture, ColorType::RGBA_F32, workColorSpace(), true};
        case TextureFormat::RGBA16Float: return {texture, ColorType::RGBA_F16, workColorSpace(), true};
        case TextureFormat::BGRA8Unorm: return {texture, ColorType::BGRA8888, srgbColorSpace(), true};
        default: return {texture, ColorType::RGBA8888, srgbColorSpace(), true};
    }
}

// State shared by the copies of one mipmapped image. The device is kept because `mipLevels` gets
// no context, and `levels` must be touched only through `built`.
struct MipChain {
    Device device;
    std::once_flag built;
    std::vector<Texture> levels;
};

Image withMipmaps(Context& context, Image image) {
    if (!image) return {};
    // A fresh chain replaces the one the image came with, so calling this twice on an image builds
    // the levels twice.
    image.mips = std::make_shared<MipChain>();
    image.mips->device = context.device();
    return image;
}

namespace {

// One level of half the size of `from`, each texel the mean of the 2 x 2
// texels below it (the last row or column repeated on odd sides).
Texture halfLevel(const Device& device, const Texture& from) {
    TextureDescriptor d;
    d.label = from.label() + " mip";
    d.width = std::max(1u, from.width() / 2);
    d.height = std::max(1u, from.height() / 2);
    d.format = from.format();
    d.usage = TextureUsage::TextureBinding | TextureUsage::CopySrc | TextureUsage::CopyDst;
    Texture to = device.createTexture(d);
    if (!to) return {};
    const std::int64_t lastX = from.width() - 1;
    const std::int64_t lastY = from.height() - 1;
    const std::int64_t width = d.width;
    // Rows can be worked on in parallel because each result depends only on `from` and goes to its
    // own texel.
    base::parallelFor({0, std::int64_t{d.height}}, 16, [&](base::IndexRange rows) {
        for (std::int64_t y = rows.begin; y < rows.end; ++y) {
            const std::int64_t y0 = std::min(2 * y, lastY);
            // The clamp matters when a side is 1: a 4 x 1 level becomes 2 x 1, with row 0 read
            // twice, so each result is the mean of two texels.
            const std::int64_t y1 = std::min(2 * y + 1, lastY);
            for (std::int64_t x = 0; x < width; ++x) {
                const std::int64_t x0 = std::min(2 * x, lastX);
                const std::int64_t x1 = std::min(2 * x + 1, lastX);
                const Float4 a = from.load(x0, y0), b = from.load(x1, y0);
                const Float4 c = from.load(x0, y1), e = from.load(x1, y1);
                to.store(x, y,
                         Float4{(a.x + b.x + c.x + e.x) / 4, (a.y + b.y + c.y + e.y) / 4, (a.z + b.z + c.z + e.z) / 4,
                                (a.w + b.w + c.w + e.w) / 4});
            }
        }
    });
    return to;
}

}  // namespace

const std::vector<Texture>& mipLevels(const Image& image) {
    // Static, so the returned reference stays valid. A reference to real levels lasts only as long
    // as some image holds the chain.
    static const std::vector<Texture> none;
    if (!image.mips || !image.texture) return none;
    MipChain& chain = *image.mips;
    // Concurrent first callers wait here until the levels are complete, so no thread sees a
    // half-filled vector. A failed build returns normally and counts as done, so it is not tried
    // again.
    std::call_once(chain.built, [&] {
        Texture level = image.texture;
        // An 8 x 3 image gets 4 x 1, 2 x 1 and 1 x 1; a 1 x 1 image gets none.
        while (level.width() > 1 || level.height() > 1) {
            level = halfLevel(chain.device, level);
            if (!level) {
                // Drops the levels already made, so callers see a full chain or an empty one.
                chain.levels.clear();
                return;
            }
            chain.levels.push_back(level);
        }
    });
    return chain.levels;
}

ComputeKernel::ComputeKernel(Context& context, std::string_view source, std::string_view label) {
    if (source.empty()) return;
    ComputePipelineDescriptor d;
    d.label = std::string(label);
    // The label is also the lookup key, so renaming it selects a different kernel; the source text
    // is not passed on.
    d.kernel = std::string(label);
    pipeline = context.device().createComputePipeline(d);
}

}  // namespace oxle::gpu
