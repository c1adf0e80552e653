// The pictures the canvas reads: views of pixels in any of the formats the
// renderer receives (RGBA 32-bit and 16-bit float, RGBA and BGRA 8-bit;
// straight or premultiplied; linear or sRGB-encoded), decoded texel by texel
// to linear premultiplied floats as they are sampled, never converted whole.
// An Image is such a view with its optional mipmap levels; made from a device
// texture it keeps the texture alive and reads its memory in place, so the
// canvas and the effect chain share one picture without a copy.
// Thread rule: plain values and pure functions; an Image shares its pixels and
// levels read-only and may be read on any thread. A ReusedRows keeps state for
// its own thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "canvas/blend.h"
#include "gpu/device.h"
#include "gpu/image.h"

namespace oxle::canvas {

enum class PixelFormat : std::uint8_t { RGBA32F, RGBA16F, RGBA8, BGRA8 };
enum class AlphaType : std::uint8_t { Premultiplied, Straight };
// How stored colour values relate to linear light.
enum class Transfer : std::uint8_t { Linear, Srgb };

constexpr int bytesPerPixel(PixelFormat format) {
    switch (format) {
        case PixelFormat::RGBA32F: return 16;
        case PixelFormat::RGBA16F: return 8;
        case PixelFormat::RGBA8:
        case PixelFormat::BGRA8: return 4;
    }
    return 0;
}

// A read-only view of pixels, rows `rowBytes` apart.
struct ImageView {
    const std::byte* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t rowBytes = 0;
    PixelFormat format = PixelFormat::RGBA32F;
    AlphaType alpha = AlphaType::Premultiplied;
    Transfer transfer = Transfer::Linear;

    // Linear premultiplied RGBA floats, rows `rowFloats` floats apart.
    static ImageView ofFloats(const float* pixels, int width, int height, std::int64_t rowFloats) {
        return {reinterpret_cast<const std::byte*>(pixels), width, height,
                rowFloats * static_cast<std::int64_t>(sizeof(float))};
    }
    explicit operator bool() const { return pixels != nullptr && width > 0 && height > 0; }
    const std::byte* row(int y) const { return pixels + y * rowBytes; }
    // The texel as linear premultiplied floats; (x, y) must lie inside.
    Float4 at(int x, int y) const;
};
// The texels of a device texture of one of the four formats (premultiplied;
// the float formats linear, the 8-bit ones sRGB-encoded, as the device's
// pictures are); an empty view for other formats.
ImageView viewOf(const gpu::Texture& texture);

// Linear premultiplied float pixels owned by value.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;  // width * height * 4
    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    ImageView view() const { return ImageView::ofFloats(pixels.data(), width, height, std::int64_t{width} * 4); }
    float* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
};

// A picture to draw from and, when made with mipmaps, its halved levels down
// to 1x1. A view of borrowed memory must outlive the image; an image of a
// texture holds the texture.
struct Image {
    ImageView base;
    std::shared_ptr<const std::vector<Bitmap>> levels;  // level 1, 2, ...
    gpu::Texture texture;                               // null for borrowed memory
    int width() const { return base.width; }
    int height() const { return base.height; }
    explicit operator bool() const { return static_cast<bool>(base); }
};
Image imageOf(ImageView view);
// The device picture read in place: its colour type gives the format, its
// colour space the transfer; null for a null picture or an unsupported type.
Image imageOf(const gpu::Image& image);
// Levels made by averaging 2x2 blocks of decoded texels (odd edges repeat
// their last texel); the base stays as it is.
Image withMipmaps(const Image& image);
inline Image withMipmaps(ImageView view) { return withMipmaps(imageOf(view)); }

enum class TileMode : std::uint8_t { Clamp, Repeat, Mirror, Decal };
enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class MipmapMode : std::uint8_t { None, Nearest, Linear };
struct Sampling {
    FilterMode filter = FilterMode::Linear;
    MipmapMode mipmap = MipmapMode::None;
    // Above 1: up to this many taps along the longer axis of a stretched
    // pixel footprint, each at the level of the shorter axis (strong
    // perspective stays sharp across and smooth along). Needs mipmaps.
    int maxAnisotropy = 1;
    static Sampling anisotropic(int taps) { return {FilterMode::Linear, MipmapMode::Linear, taps}; }
};

// An image as a paint's source, or an input of a per-pixel pass.
struct ImageShader {
    Image image;
    TileMode tileX = TileMode::Decal;
    TileMode tileY = TileMode::Decal;
    Sampling sampling;
};

// The image at (u, v) in its pixel space (texel centres at half integers),
// tiled by tx and ty; lod picks the mipmap level (log2 of the texels per
// pixel) when the sampling and the image have levels.
Float4 sampleImage(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                   double lod = 0);

// n samples along a line of the image's pixel space, the i-th at
// (u + i du, v + i dv), at the base level: the values sampleImage gives at
// those points, with the tiling and the format decided once for the span.
void sampleSpan(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v, double du,
                double dv, int n, Float4* out);

// While one lives on a thread, bilinear spans of straight 8-bit sRGB images
// (video frames sampled in place) on that thread keep each texel row they
// decode for the span one row below, so that a draw going down the rows
// decodes each row once; the samples are the same. The images read must not
// change while it lives: one draw's task holds one.
class ReusedRows {
public:
    ReusedRows();
    ~ReusedRows();
    ReusedRows(const ReusedRows&) = delete;
    ReusedRows& operator=(const ReusedRows&) = delete;
};

// The change of image coordinates from one pixel to the next along x and
// along y: what decides the mipmap level and the anisotropic taps.
struct Footprint {
    double dux = 0, dvx = 0, duy = 0, dvy = 0;
};
// sampleImage over the footprint: one sample at the level of its longer side,
// or, with maxAnisotropy above 1, taps along the longer side at the level of
// the shorter side.
Float4 sampleFootprint(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                       const Footprint& footprint);

}  // namespace oxle::canvas
