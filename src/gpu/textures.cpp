#include "gpu/textures.h"

#include <algorithm>

namespace oxle::gpu {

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
    d.width = static_cast<std::uint32_t>(std::max(width, 1));
    d.height = static_cast<std::uint32_t>(std::max(height, 1));
    d.format = format;
    d.usage = usage;
    return context.device().createTexture(d);
}

Texture createWorkTexture(Context& context, int width, int height, std::string_view label) {
    return createTexture(context, width, height, TextureFormat::RGBA32Float, kWorkTextureUsage, label);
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

ComputeKernel::ComputeKernel(Context& context, std::string_view source, std::string_view label) {
    if (source.empty()) return;
    ComputePipelineDescriptor d;
    d.label = std::string(label);
    d.kernel = std::string(label);
    pipeline = context.device().createComputePipeline(d);
}

}  // namespace oxle::gpu
