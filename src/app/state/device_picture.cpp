/*
 * Turns pictures from the renderer or the media decoder into toolkit images of tightly packed,
 * premultiplied BGRA bytes. A device picture is read through the context when one is given, and
 * otherwise texel by texel on the CPU. A decoded picture needs only a channel swap and a
 * multiplication by alpha. Input that can't be read gives an empty image, not an error.
 */
#include "app/state/device_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "gpu/context.h"
#include "gpu/texel.h"
#include "media/image.h"

namespace oxle::app {
namespace {

// Clamping would let NaN through to the rounding, so non-finite values become 0 first. 0.5 gives
// 127.5 and rounds to 128.
std::uint8_t unorm8(float v) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(std::isfinite(v) ? v : 0.0f, 0.0f, 1.0f) * 255.0f));
}

float srgbEncode(float v) {
    // The negated test also sends NaN down this branch, away from pow; unorm8() later makes it 0.
    // Negative values become 0 here.
    if (!(v > 0.0031308f)) return std::max(v, 0.0f) * 12.92f;
    return 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

// Read from the texture's memory on the compute device: 8-bit textures hold
// sRGB values, float textures linear light, both premultiplied or straight
// as the picture says.
std::vector<std::uint8_t> readTexture(const gpu::Image& picture) {
    const gpu::Texture& t = picture.texture;
    const std::uint32_t w = t.width(), h = t.height();
    const int texelBytes = gpu::bytesPerTexel(t.format());
    std::vector<std::uint8_t> out;
    // The empty result fails the size check in uiImageOf(), which then returns an empty image.
    if (texelBytes <= 0 || !t.data()) return out;
    const bool linear = picture.colorSpace && picture.colorSpace->transfer == gpu::ColorSpace::Transfer::Linear;
    out.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y) {
        // Source rows are stepped by the texture's pitch, which may include padding, while the
        // output rows are packed.
        const std::byte* row = t.data() + std::size_t{y} * t.rowPitch();
        std::uint8_t* dst = out.data() + std::size_t{y} * w * 4;
        for (std::uint32_t x = 0; x < w; ++x, dst += 4) {
            const gpu::Float4 c = gpu::decodeTexel(t.format(), row + std::size_t{x} * std::size_t(texelBytes));
            float a = std::clamp(c.w, 0.0f, 1.0f);
            float rgb[3] = {c.x, c.y, c.z};
            for (float& v : rgb) {
                // The sRGB curve applies to straight colour, so alpha is divided out, the value
                // encoded, and alpha multiplied back. Linear 0.25 at alpha 0.5 becomes 0.5, then
                // about 0.735, then 0.368, stored as 94. Zero alpha gives black instead of a
                // division by zero.
                if (picture.premultiplied) v = a > 0 ? v / a : 0;
                if (linear) v = srgbEncode(v);
                v *= a;
            }
            dst[0] = unorm8(rgb[2]);
            dst[1] = unorm8(rgb[1]);
            dst[2] = unorm8(rgb[0]);
            dst[3] = unorm8(a);
        }
    }
    return out;
}

}  // namespace

ui::Image uiImageOf(const gpu::Image& picture, gpu::Context* context) {
    if (!picture) return {};
    const int w = static_cast<int>(picture.texture.width());
    const int h = static_cast<int>(picture.texture.height());
    std::vector<std::uint8_t> pixels;
    if (context) {
        if (!context->readAs(picture, gpu::ColorType::BGRA8888, 4, true, pixels)) return {};
    } else {
        pixels = readTexture(picture);
    }
    if (pixels.size() != std::size_t(w) * std::size_t(h) * 4) return {};
    return ui::Image::fromPixels(pixels, w, h, std::size_t(w) * 4);
}

ui::Image uiImageOfDecoded(const media::Image& picture) {
    if (picture.width < 1 || picture.height < 1) return {};
    const std::size_t count = static_cast<std::size_t>(picture.width) * static_cast<std::size_t>(picture.height);
    // Extra bytes are tolerated; too few would make the loop read past the end.
    if (picture.pixels.size() < count * 4) return {};
    std::vector<std::uint8_t> bgra(count * 4);
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = &picture.pixels[i * 4];
        const unsigned a = s[3];
        // Adding 127 rounds to the nearest value: 200 at alpha 128 gives 25727 / 255 = 100. Alpha
        // 255 leaves the value unchanged.
        const auto premultiply = [a](unsigned v) { return static_cast<std::uint8_t>((v * a + 127) / 255); };
        bgra[i * 4 + 0] = premultiply(s[2]);
        bgra[i * 4 + 1] = premultiply(s[1]);
        bgra[i * 4 + 2] = premultiply(s[0]);
        bgra[i * 4 + 3] = static_cast<std::uint8_t>(a);
    }
    return ui::Image::fromPixels(bgra, picture.width, picture.height, static_cast<std::size_t>(picture.width) * 4);
}

}  // namespace oxle::app
