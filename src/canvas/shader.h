// What a paint fills with: gradients (linear, radial, sweep) with tile modes
// and images sampled through projective matrices, nearest, bilinear or
// mipmapped. Images are linear premultiplied RGBA float pictures.
// Thread rule: plain values and pure functions; an Image shares its pixels
// and mipmap levels read-only, safe to read on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "canvas/blend.h"
#include "canvas/geometry.h"
#include "gpu/device.h"

namespace oxle::canvas {

// A colour with straight (not premultiplied) alpha, linear light.
struct Color4f {
    float r = 0, g = 0, b = 0, a = 1;
    friend bool operator==(const Color4f&, const Color4f&) = default;
};
// Premultiplied; non-finite channels count as 0 and alpha is clamped to 0..1.
Float4 premultiply(Color4f c);

enum class TileMode : std::uint8_t { Clamp, Repeat, Mirror, Decal };

// A read-only view of RGBA float pixels, four floats per pixel, rows
// `rowFloats` floats apart.
struct ImageView {
    const float* pixels = nullptr;
    int width = 0;
    int height = 0;
    std::int64_t rowFloats = 0;
    explicit operator bool() const { return pixels != nullptr && width > 0 && height > 0; }
    Float4 at(int x, int y) const {
        const float* p = pixels + y * rowFloats + std::int64_t{x} * 4;
        return {p[0], p[1], p[2], p[3]};
    }
};
// The pixels of an RGBA32Float texture; an empty view for other formats.
ImageView viewOf(const gpu::Texture& texture);

// Pixels owned by value.
struct Bitmap {
    int width = 0;
    int height = 0;
    std::vector<float> pixels;  // width * height * 4
    Bitmap() = default;
    Bitmap(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 4, 0.0f) {}
    ImageView view() const { return {pixels.data(), width, height, std::int64_t{width} * 4}; }
    float* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * width * 4; }
};

// An image and, when made with mipmaps, its halved levels down to 1x1. The
// base view must outlive the image.
struct Image {
    ImageView base;
    std::shared_ptr<const std::vector<Bitmap>> levels;  // level 1, 2, ...
    int width() const { return base.width; }
    int height() const { return base.height; }
};
Image imageOf(ImageView view);
// Levels made by averaging 2x2 blocks (odd edges repeat their last texel).
Image withMipmaps(ImageView view);

enum class FilterMode : std::uint8_t { Nearest, Linear };
enum class MipmapMode : std::uint8_t { None, Nearest, Linear };
struct Sampling {
    FilterMode filter = FilterMode::Linear;
    MipmapMode mipmap = MipmapMode::None;
};

// The image at (u, v) in its pixel space (texel centres at half
// integers), tiled by tx and ty; lod picks the mipmap level (log2 of the
// texels per pixel) when the sampling and the image have levels.
Float4 sampleImage(const Image& image, const Sampling& sampling, TileMode tx, TileMode ty, double u, double v,
                   double lod = 0);

struct LinearGradient {
    Point start, end;
};
struct RadialGradient {
    Point centre;
    double radius = 1;
};
// Angles in degrees, clockwise from the positive x axis on a y-down plane.
struct SweepGradient {
    Point centre;
    double startAngle = 0;
    double endAngle = 360;
};

// Colours at positions 0..1 (empty positions: evenly spaced); positions are
// clamped to 0..1 and made non-decreasing. The colours are interpolated with
// straight alpha and premultiplied afterwards.
struct Gradient {
    std::variant<LinearGradient, RadialGradient, SweepGradient> geometry;
    std::vector<Color4f> colors;
    std::vector<float> positions;
    TileMode tile = TileMode::Clamp;
};

struct ImageShader {
    Image image;
    TileMode tileX = TileMode::Decal;
    TileMode tileY = TileMode::Decal;
    Sampling sampling;
};

// A shader maps its own space through localMatrix into the canvas's local
// space.
struct Shader {
    std::variant<Gradient, ImageShader> source;
    Matrix localMatrix;
};

// The gradient's parameter t at a point of its own space, before tiling;
// NaN where it is undefined (a zero-length linear gradient, a zero radius).
double gradientParameter(const Gradient& gradient, Point p);
// The premultiplied colour at t after tiling; transparent for Decal outside
// 0..1 and for NaN.
Float4 gradientColor(const Gradient& gradient, double t);

}  // namespace oxle::canvas
