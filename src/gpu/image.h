// Views over device textures for the 2D drawing layer: a PaintSurface is a
// texture to draw into, an Image a texture to read from, each with the colour
// space its values are in. On this device both are the texture's own memory;
// nothing is copied.
// Thread rule: plain values; the texture they refer to follows the device's
// rules.
#pragma once

#include <cstdint>
#include <memory>

#include "gpu/device.h"

namespace oxle::gpu {

// Rec.709 primaries with a linear or the sRGB transfer curve.
struct ColorSpace {
    enum class Transfer { Linear, Srgb };
    Transfer transfer = Transfer::Srgb;
};

// Linear sRGB, the colour space all pictures are composed in; one object for
// the process, made on first use.
std::shared_ptr<const ColorSpace> workColorSpace();
// sRGB with its transfer curve: the window, 8-bit pictures and readbacks.
std::shared_ptr<const ColorSpace> srgbColorSpace();

// How the values of an image are stored, with the names the drawing layer
// uses for them.
enum class ColorType { RGBA8888, BGRA8888, RGBA_F16, RGBA_F32, R16G16B16A16_unorm };
int bytesPerPixel(ColorType type);

// Subpixel order of the display, for text drawn into window surfaces.
enum PixelGeometry : std::int32_t {
    kUnknownPixelGeometry = 0,
    kRGBHorizontalPixelGeometry = 1,
    kBGRHorizontalPixelGeometry = 2
};

struct PaintSurface {
    Texture texture;
    std::shared_ptr<const ColorSpace> colorSpace;
    std::int32_t pixelGeometry = kUnknownPixelGeometry;
    explicit operator bool() const { return static_cast<bool>(texture); }
};

// The smaller levels of a mipmapped image, built on first use.
struct MipChain;

struct Image {
    Texture texture;
    ColorType colorType = ColorType::RGBA8888;
    std::shared_ptr<const ColorSpace> colorSpace;
    bool premultiplied = true;
    std::shared_ptr<MipChain> mips{};  // null when the image has one level
    explicit operator bool() const { return static_cast<bool>(texture); }
};

}  // namespace oxle::gpu
