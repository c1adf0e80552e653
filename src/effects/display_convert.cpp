#include "effects/display_convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include "effects/prelude.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

// The display encode of linear values, by table: the sRGB power curve
// sampled at 64 points an octave from 2^-9 up to 1 and read between them
// linearly (within 1e-5 of the exact curve, a 400th of an 8-bit code). The
// linear foot, values from 1 up (HDR) and NaN take the exact formula.
constexpr int kOctaves = 9;
constexpr int kStepsPerOctave = 64;
constexpr int kMantissaShift = 23 - 6;  // the top 6 mantissa bits pick the step
constexpr float kLinearFoot = 0.0031308f;

float exactEncode(double x) { return static_cast<float>(1.055 * std::pow(x, 1 / 2.4) - 0.055); }

const std::array<float, kOctaves* kStepsPerOctave + 1> kEncodeTable = [] {
    std::array<float, kOctaves * kStepsPerOctave + 1> t{};
    for (int i = 0; i < kOctaves * kStepsPerOctave; ++i) {
        const double octave = std::ldexp(1.0, i / kStepsPerOctave - kOctaves);
        t[static_cast<std::size_t>(i)] = exactEncode(octave * (1 + (i % kStepsPerOctave) / double{kStepsPerOctave}));
    }
    t.back() = exactEncode(1);
    return t;
}();

inline float encodeDisplay(float x) {
    if (x <= kLinearFoot) return x > 0 ? 12.92f * x : 0.0f;
    if (!(x < 1)) return exactEncode(x);  // HDR, infinity and NaN
    const auto bits = std::bit_cast<std::uint32_t>(x);
    const int exponent = static_cast<int>(bits >> 23) - 127;
    const auto index = static_cast<std::size_t>(((exponent + kOctaves) << 6) | ((bits >> kMantissaShift) & 63));
    const float frac = static_cast<float>(bits & ((1u << kMantissaShift) - 1)) * (1.0f / (1u << kMantissaShift));
    return kEncodeTable[index] + (kEncodeTable[index + 1] - kEncodeTable[index]) * frac;
}

// As toDisplay (straight display values of a premultiplied linear texel),
// with the table encode.
inline gpu::Float4 encodeToDisplay(gpu::Float4 c) {
    if (c.w <= 1e-6f) return {};
    const float unmultiply = 1 / c.w;
    return {encodeDisplay(c.x * unmultiply), encodeDisplay(c.y * unmultiply), encodeDisplay(c.z * unmultiply), c.w};
}

// convertTexel for one mode, inlined into the row loops: the two display
// encodes (the viewer's and the plug-ins' common case), or any mode.
constexpr int kAnyMode = -1;
template <int Mode>
inline gpu::Float4 convertAs(std::int32_t mode, gpu::Float4 c) {
    if constexpr (Mode == 0) {
        const gpu::Float4 s = encodeToDisplay(c);
        return {s.x * s.w, s.y * s.w, s.z * s.w, s.w};
    } else if constexpr (Mode == 1) {
        return encodeToDisplay(c);
    } else {
        return convertTexel(mode, c);
    }
}

// One invocation per texel.
constexpr KernelSignature kConvertKernel{"display-convert",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                         "2 P: uniform DisplayConvertParams"};

void run(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const DisplayConvertParams& P = *wg.buffer<const DisplayConvertParams>(2);
    const std::int64_t w = src.width(), h = src.height();
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& i) {
        const std::int64_t px = i.global.x, py = i.global.y;
        if (px >= w || py >= h) return;
        const std::int64_t qx = px, qy = P.flip == 1 ? h - 1 - py : py;
        if (P.keep[2] > 0 && (qx < P.keep[0] || qx >= std::int64_t{P.keep[0]} + P.keep[2] || qy < P.keep[1] ||
                              qy >= std::int64_t{P.keep[1]} + P.keep[3])) {
            dst.store(px, py, {});
            return;
        }
        dst.store(px, py, convertTexel(P.mode, src.load(qx, qy)));
    });
}

// A unorm byte as the device stores it: clamped, NaN as 0, rounded half
// away from zero (the difference to the whole part is exact in floats).
std::uint8_t unorm8(float v) {
    if (!(v > 0)) return 0;
    if (v >= 1) return 255;
    const float x = v * 255.0f;
    const auto whole = static_cast<std::uint32_t>(x);
    return static_cast<std::uint8_t>(whole + (x - static_cast<float>(whole) >= 0.5f ? 1 : 0));
}

// One row piece of at most kMaxPiece texels in the display encodes (Mode 0
// or 1) into 8-bit BGRA, in three passes so that the first and the last run
// as vector code: unpremultiply, encode by table, then premultiply and
// pack. Every step is the one convertTexel takes, in the same order, so the
// bytes are those of convertTexel's texels stored by the device. Texels
// outside [keepFrom, keepTo) become 0.
constexpr int kMaxPiece = 64;
static_assert(kConvertKernel.workgroupSize.x <= kMaxPiece);

template <int Mode>
void encodeRowPiece(const float* in, std::uint8_t* out, int n, int keepFrom, int keepTo) {
    float straight[kMaxPiece * 3];
    float alpha[kMaxPiece];
    for (int i = 0; i < n; ++i) {
        const float* t = in + i * 4;
        // Alpha at or below 1e-6 (or NaN, or not kept) gives the zero texel.
        const bool shown = t[3] > 1e-6f && i >= keepFrom && i < keepTo;
        const float unmultiply = shown ? 1 / t[3] : 0.0f;
        alpha[i] = shown ? t[3] : 0.0f;
        straight[i * 3 + 0] = t[0] * unmultiply;
        straight[i * 3 + 1] = t[1] * unmultiply;
        straight[i * 3 + 2] = t[2] * unmultiply;
    }
    for (int i = 0; i < n * 3; ++i) straight[i] = encodeDisplay(straight[i]);
    for (int i = 0; i < n; ++i) {
        const float a = alpha[i];
        const float m = Mode == 0 ? a : 1.0f;
        std::uint8_t* o = out + i * 4;
        o[0] = unorm8(straight[i * 3 + 2] * m);
        o[1] = unorm8(straight[i * 3 + 1] * m);
        o[2] = unorm8(straight[i * 3 + 0] * m);
        o[3] = unorm8(a);
    }
}

// The rows of a run of workgroups, float texels in, 8-bit BGRA or float out.
template <int Mode, bool Bgra>
void convertRows(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const DisplayConvertParams& P = *base.buffer<const DisplayConvertParams>(2);
    const std::int64_t w = src.width(), h = src.height();
    // Texels past the destination are dropped, as its stores would drop them.
    const std::int64_t cols = std::min<std::int64_t>(w, dst.width()), rows = std::min<std::int64_t>(h, dst.height());
    const bool keepAll = P.keep[2] <= 0;
    const std::int64_t kx0 = P.keep[0], kx1 = std::int64_t{P.keep[0]} + P.keep[2];
    const std::int64_t ky0 = P.keep[1], ky1 = std::int64_t{P.keep[1]} + P.keep[3];
    for (std::int64_t i = first; i < last; ++i) {
        const gpu::UInt3 id = gpu::workgroupId(base.count, i);
        const std::int64_t x0 = std::int64_t{id.x} * base.size.x, y0 = std::int64_t{id.y} * base.size.y;
        const std::int64_t x1 = std::min<std::int64_t>(x0 + base.size.x, cols);
        const std::int64_t y1 = std::min<std::int64_t>(y0 + base.size.y, rows);
        for (std::int64_t py = y0; py < y1; ++py) {
            const std::int64_t qy = P.flip == 1 ? h - 1 - py : py;
            const bool rowKept = keepAll || (qy >= ky0 && qy < ky1);
            const float* in = src.row<const float>(static_cast<std::uint32_t>(qy));
            std::uint8_t* bytes = Bgra ? dst.row<std::uint8_t>(static_cast<std::uint32_t>(py)) : nullptr;
            float* floats = Bgra ? nullptr : dst.row<float>(static_cast<std::uint32_t>(py));
            if constexpr (Bgra && Mode != kAnyMode) {
                const auto clampTo = [&](std::int64_t v) {
                    return static_cast<int>(std::clamp<std::int64_t>(v - x0, 0, x1 - x0));
                };
                const int from = rowKept ? (keepAll ? 0 : clampTo(kx0)) : 0;
                const int to = rowKept ? (keepAll ? static_cast<int>(x1 - x0) : clampTo(kx1)) : 0;
                encodeRowPiece<Mode>(in + x0 * 4, bytes + x0 * 4, static_cast<int>(x1 - x0), from, to);
                continue;
            }
            for (std::int64_t px = x0; px < x1; ++px) {
                const bool kept = rowKept && (keepAll || (px >= kx0 && px < kx1));
                gpu::Float4 c{};
                if (kept) {
                    const float* t = in + px * 4;
                    c = convertAs<Mode>(P.mode, {t[0], t[1], t[2], t[3]});
                }
                if constexpr (Bgra) {
                    std::uint8_t* out = bytes + px * 4;
                    out[0] = unorm8(c.z);
                    out[1] = unorm8(c.y);
                    out[2] = unorm8(c.x);
                    out[3] = unorm8(c.w);
                } else {
                    float* out = floats + px * 4;
                    out[0] = c.x;
                    out[1] = c.y;
                    out[2] = c.z;
                    out[3] = c.w;
                }
            }
        }
    }
}

template <int Mode>
void convertRowsTo(bool bgra, const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    if (bgra) {
        convertRows<Mode, true>(base, first, last);
    } else {
        convertRows<Mode, false>(base, first, last);
    }
}

// The kernel over a run of workgroups, a row of each at a time with the
// texels read and written in place, for the formats the viewer and the
// plug-ins use (float work texels in; float or 8-bit BGRA out). Any other
// pair goes through the kernel as written above. Both give the same texels.
void runRows(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = base.texture(0);
    const gpu::Texture& dst = base.texture(1);
    const bool bgra = dst.format() == gpu::TextureFormat::BGRA8Unorm;
    if (src.format() != gpu::TextureFormat::RGBA32Float || !(bgra || dst.format() == gpu::TextureFormat::RGBA32Float)) {
        gpu::Workgroup wg = base;
        for (std::int64_t i = first; i < last; ++i) {
            wg.id = gpu::workgroupId(base.count, i);
            run(wg);
        }
        return;
    }
    const DisplayConvertParams& P = *base.buffer<const DisplayConvertParams>(2);
    switch (P.mode) {
        case 0: convertRowsTo<0>(bgra, base, first, last); break;
        case 1: convertRowsTo<1>(bgra, base, first, last); break;
        default: convertRowsTo<kAnyMode>(bgra, base, first, last);
    }
}

}  // namespace

float displayEncode(float linear) { return encodeDisplay(linear); }

gpu::Float4 convertTexel(std::int32_t mode, gpu::Float4 c) {
    switch (mode) {
        case 0: return convertAs<0>(mode, c);
        case 1: return convertAs<1>(mode, c);
        case 2: {
            if (!(c.w > 1e-6f)) return {};
            const float a = std::min(c.w, 1.0f);
            const gpu::Float4 l = srgbDecode(
                gpu::Float4{std::max(c.x / c.w, 0.0f), std::max(c.y / c.w, 0.0f), std::max(c.z / c.w, 0.0f), 0});
            return {l.x * a, l.y * a, l.z * a, a};
        }
        case 3: return fromDisplay(c);
        default: return c;
    }
}

DisplayConvert::DisplayConvert(gpu::Context& context)
    : ctx_(context), kernel_(kernel(context, kConvertKernel, run, runRows)) {}

void DisplayConvert::encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                            Display mode, bool flip, PixelRect keep) const {
    if (!source || !destination) return;
    DisplayConvertParams p;
    p.mode = static_cast<std::int32_t>(mode);
    p.flip = flip ? 1 : 0;
    p.keep[0] = keep.x;
    p.keep[1] = keep.y;
    p.keep[2] = keep.width;
    p.keep[3] = keep.height;
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, p)}, groups16(destination.width()),
             groups16(destination.height()));
}

void DisplayConvert::encode(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                            const gpu::Buffer& params) const {
    if (!source || !destination || !params) return;
    dispatch(ctx_, encoder, kernel_, {source, destination, Bind(params, sizeof(DisplayConvertParams))},
             groups16(destination.width()), groups16(destination.height()));
}

}  // namespace oxle::effects
