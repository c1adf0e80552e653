// Texture formats of the compute device and the conversions between their
// stored texels and the four floats a kernel works with.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace oxle::gpu {

enum class TextureFormat : std::uint32_t {
    Undefined,
    R8Uint,
    R16Uint,
    R32Float,
    RGBA8Unorm,
    BGRA8Unorm,
    RGBA16Float,
    RGBA32Float,
    Depth32Float,
};

// Bytes of one texel; 0 for Undefined.
int bytesPerTexel(TextureFormat format);
const char* formatName(TextureFormat format);

// Four floats, the value a kernel reads from and writes to a texel (red,
// green, blue, alpha; or the depth or integer value in x).
struct Float4 {
    float x = 0, y = 0, z = 0, w = 0;
    friend bool operator==(const Float4&, const Float4&) = default;
};
inline Float4 operator+(Float4 a, Float4 b) { return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w}; }
inline Float4 operator-(Float4 a, Float4 b) { return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w}; }
inline Float4 operator*(Float4 a, Float4 b) { return {a.x * b.x, a.y * b.y, a.z * b.z, a.w * b.w}; }
inline Float4 operator*(Float4 a, float s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

// IEEE half floats, round to nearest even; NaN stays NaN, overflow becomes
// infinity.
std::uint16_t floatToHalf(float value);
float halfToFloat(std::uint16_t half);
// A 0..1 value as an 8-bit unorm channel, rounded; NaN and below 0 become 0.
std::uint8_t toUnorm8(float v);

// Reads one stored texel of the format as four floats: unorm channels become
// 0..1, integer and single-channel formats fill x and leave the rest 0 (w 1
// for the unorm and integer formats, as a shader's textureLoad sees them).
Float4 decodeTexel(TextureFormat format, const std::byte* texel);
// Writes four floats as one stored texel: unorm channels are clamped to 0..1
// and rounded (NaN becomes 0), integers are clamped to their range.
void encodeTexel(TextureFormat format, Float4 value, std::byte* texel);

}  // namespace oxle::gpu
