/*
 * Converts between stored texels and four floats on the CPU, choosing by format. `decodeTexel` and
 * `encodeTexel` mirror each other case by case, so a change of channel order or width in one needs
 * the same change in the other and in `bytesPerTexel`. The half-float and unorm helpers do the
 * numeric work with explicit rounding. Nothing here keeps state, and texel pointers must reach as
 * many bytes as `bytesPerTexel` gives for the format.
 */
#include "gpu/texel.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace oxle::gpu {

// The switch has no default, so compilers can warn when a new format lacks a case; the return
// after it covers values outside the enumerators.
int bytesPerTexel(TextureFormat format) {
    switch (format) {
        case TextureFormat::Undefined: return 0;
        case TextureFormat::R8Uint: return 1;
        case TextureFormat::R16Uint: return 2;
        case TextureFormat::R32Float: return 4;
        case TextureFormat::RGBA8Unorm: return 4;
        case TextureFormat::BGRA8Unorm: return 4;
        case TextureFormat::RGBA16Float: return 8;
        case TextureFormat::RGBA32Float: return 16;
        case TextureFormat::Depth32Float: return 4;
    }
    return 0;
}

const char* formatName(TextureFormat format) {
    switch (format) {
        case TextureFormat::Undefined: return "Undefined";
        case TextureFormat::R8Uint: return "R8Uint";
        case TextureFormat::R16Uint: return "R16Uint";
        case TextureFormat::R32Float: return "R32Float";
        case TextureFormat::RGBA8Unorm: return "RGBA8Unorm";
        case TextureFormat::BGRA8Unorm: return "BGRA8Unorm";
        case TextureFormat::RGBA16Float: return "RGBA16Float";
        case TextureFormat::RGBA32Float: return "RGBA32Float";
        case TextureFormat::Depth32Float: return "Depth32Float";
    }
    return "Undefined";
}

std::uint16_t floatToHalf(float value) {
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    const std::uint16_t sign = static_cast<std::uint16_t>((bits >> 16) & 0x8000u);
    const std::uint32_t exponent = (bits >> 23) & 0xffu;
    std::uint32_t mantissa = bits & 0x7fffffu;
    if (exponent == 0xff) {  // infinity or NaN (keep NaN quiet and non-zero)
        return static_cast<std::uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    }
    // Moves the exponent from float bias 127 to half bias 15: 1.0f has exponent 127, so e is 15
    // and the result is 0x3c00.
    const int e = static_cast<int>(exponent) - 127 + 15;
    // Finite values of 65536 and above are too large for a half and become infinity with their
    // sign.
    if (e >= 31) return static_cast<std::uint16_t>(sign | 0x7c00u);
    if (e <= 0) {  // subnormal half or zero
        // Below 2^-25, less than half the smallest subnormal half, so the value rounds to a zero
        // that keeps its sign. This also keeps the shift below at 24 or less.
        if (e < -10) return sign;
        // Subnormal halves have no implicit leading one, so the float's own is made explicit
        // before shifting.
        mantissa |= 0x800000u;
        // Subnormal halves count in steps of 2^-24. For 2^-24 itself e is -9, the shift is 23 and
        // 0x800000 >> 23 gives 1.
        const int shift = 14 - e;
        std::uint32_t half = mantissa >> shift;
        const std::uint32_t rest = mantissa & ((1u << shift) - 1u);
        const std::uint32_t halfway = 1u << (shift - 1);
        // A tie goes to the even neighbour. Rounding 0x3ff up gives 0x400, which is already the
        // correct encoding of the smallest normal half.
        if (rest > halfway || (rest == halfway && (half & 1u))) ++half;
        return static_cast<std::uint16_t>(sign | half);
    }
    std::uint32_t half = (static_cast<std::uint32_t>(e) << 10) | (mantissa >> 13);
    const std::uint32_t rest = mantissa & 0x1fffu;
    // 65520 shows the carry: it lies halfway above 0x7bff, which is odd, so it rounds up to
    // 0x7c00.
    if (rest > 0x1000u || (rest == 0x1000u && (half & 1u))) ++half;  // may carry into infinity, as it should
    return static_cast<std::uint16_t>(sign | half);
}

float halfToFloat(std::uint16_t half) {
    const std::uint32_t sign = (half & 0x8000u) << 16;
    const std::uint32_t exponent = (half >> 10) & 0x1fu;
    const std::uint32_t mantissa = half & 0x3ffu;
    if (exponent == 0) {
        // Zero and subnormals are the mantissa times 2^-24, exact in a float. Negating the result,
        // instead of testing for zero, turns 0x8000 into -0.
        const float v = std::ldexp(static_cast<float>(mantissa), -24);
        return sign ? -v : v;
    }
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7f800000u | (mantissa << 13));
    // 112 is 127 - 15, the difference of the biases: 0x3c00 has exponent 15, which becomes 127,
    // giving 1.0f.
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
}

std::uint8_t toUnorm8(float v) {
    if (!(v > 0)) return 0;  // also NaN
    // Caught before `lround`, whose result is unspecified for infinity and huge values. Below 1,
    // halves round up: 0.5 gives 127.5 and then 128.
    if (v >= 1) return 255;
    return static_cast<std::uint8_t>(std::lround(v * 255.0f));
}

namespace {

// Copies bytes because the pointer need not be aligned for T, nor point to an object of type T.
template <class T>
T loadAs(const std::byte* p) {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
void storeAs(std::byte* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Drops the fraction, so 2.9 becomes 2, and turns NaN and negatives into 0. The range is checked
// before the cast because converting an out-of-range float to an integer is undefined.
template <class T>
T toUint(float v) {
    if (!(v > 0)) return 0;
    // `~T{0}` is computed as int and gives -1; the inner cast brings it back to 255 or 65535, both
    // exact as floats.
    constexpr float kMax = static_cast<float>(static_cast<T>(~T{0}));
    return v >= kMax ? static_cast<T>(~T{0}) : static_cast<T>(v);
}

}  // namespace

Float4 decodeTexel(TextureFormat format, const std::byte* t) {
    constexpr float k255 = 1.0f / 255.0f;
    switch (format) {
        case TextureFormat::Undefined: return {};
        case TextureFormat::R8Uint: return {static_cast<float>(loadAs<std::uint8_t>(t)), 0, 0, 1};
        case TextureFormat::R16Uint: return {static_cast<float>(loadAs<std::uint16_t>(t)), 0, 0, 1};
        case TextureFormat::R32Float:
        case TextureFormat::Depth32Float: return {loadAs<float>(t), 0, 0, 1};
        case TextureFormat::RGBA8Unorm: {
            const auto* b = reinterpret_cast<const std::uint8_t*>(t);
            return {b[0] * k255, b[1] * k255, b[2] * k255, b[3] * k255};
        }
        case TextureFormat::BGRA8Unorm: {
            const auto* b = reinterpret_cast<const std::uint8_t*>(t);
            // Blue is stored first, so bytes 10, 20, 30, 255 decode to x = 30/255, y = 20/255, z =
            // 10/255, w = 1.
            return {b[2] * k255, b[1] * k255, b[0] * k255, b[3] * k255};
        }
        case TextureFormat::RGBA16Float: {
            std::uint16_t h[4];
            std::memcpy(h, t, sizeof h);
            return {halfToFloat(h[0]), halfToFloat(h[1]), halfToFloat(h[2]), halfToFloat(h[3])};
        }
        case TextureFormat::RGBA32Float: return loadAs<Float4>(t);
    }
    return {};
}

void encodeTexel(TextureFormat format, Float4 v, std::byte* t) {
    switch (format) {
        case TextureFormat::Undefined: return;
        case TextureFormat::R8Uint: storeAs(t, toUint<std::uint8_t>(v.x)); return;
        case TextureFormat::R16Uint: storeAs(t, toUint<std::uint16_t>(v.x)); return;
        case TextureFormat::R32Float:
        case TextureFormat::Depth32Float: storeAs(t, v.x); return;
        case TextureFormat::RGBA8Unorm: {
            const std::uint8_t b[4] = {toUnorm8(v.x), toUnorm8(v.y), toUnorm8(v.z), toUnorm8(v.w)};
            std::memcpy(t, b, 4);
            return;
        }
        case TextureFormat::BGRA8Unorm: {
            const std::uint8_t b[4] = {toUnorm8(v.z), toUnorm8(v.y), toUnorm8(v.x), toUnorm8(v.w)};
            std::memcpy(t, b, 4);
            return;
        }
        case TextureFormat::RGBA16Float: {
            const std::uint16_t h[4] = {floatToHalf(v.x), floatToHalf(v.y), floatToHalf(v.z), floatToHalf(v.w)};
            std::memcpy(t, h, sizeof h);
            return;
        }
        case TextureFormat::RGBA32Float: storeAs(t, v); return;
    }
}

}  // namespace oxle::gpu
