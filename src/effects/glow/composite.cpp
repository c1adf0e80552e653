// Glow's composite of the source with the glow and the shadow, decoded into
// the destination a row at a time (beside the decode of one texel, which the
// dither uses), and the dither with its noise.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "canvas/blend.h"
#include "effects/glow.h"
#include "effects/glow/passes.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"
#include "gpu/kernel.h"

namespace oxle::effects::glow {
namespace {

float rnd01(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t k) {
    std::uint32_t a = x * 668265263u + y * 2246822519u + c * 3266489917u + k * 374761393u;
    a ^= a >> 17;
    a *= 0xed5ad4bbu;
    a ^= a >> 11;
    a *= 0xac4c1b51u;
    a ^= a >> 15;
    a *= 0x31848babu;
    a ^= a >> 14;
    return static_cast<float>(a & 0xffffffu) / 16777216.0f;
}

// A composited texel (display-encoded, premultiplied, every channel in
// 0 .. 1) as the linear work texel the display decode gives for it, the
// decode read from the canvas's table: within 3e-6 of the power function.
inline Float4 decodedTexel(Float4 c) {
    if (!(c.w > 1e-6f)) return {};
    const float a = std::min(c.w, 1.0f);
    return {canvas::srgbDecodeByTable(c.x / c.w) * a, canvas::srgbDecodeByTable(c.y / c.w) * a,
            canvas::srgbDecodeByTable(c.z / c.w) * a, a};
}

// decodedTexel on n texels at once, the decode run over the row.
inline void decodeRow(const Float4* in, float* straight, Float4* out, int n) {
    for (int i = 0; i < n; ++i) {
        const Float4 c = in[i];
        const bool shown = c.w > 1e-6f;
        straight[3 * i] = shown ? c.x / c.w : 0.0f;
        straight[3 * i + 1] = shown ? c.y / c.w : 0.0f;
        straight[3 * i + 2] = shown ? c.z / c.w : 0.0f;
    }
    canvas::srgbDecodeByTable(straight, 3 * n);
    for (int i = 0; i < n; ++i) {
        const Float4 c = in[i];
        if (!(c.w > 1e-6f)) {
            out[i] = {};
            continue;
        }
        const float a = std::min(c.w, 1.0f);
        out[i] = {straight[3 * i] * a, straight[3 * i + 1] * a, straight[3 * i + 2] * a, a};
    }
}

// The glow's power: x itself for the common gamma of 1, exactly as pow gives it.
inline float gammaPower(float x, float gamInv) { return gamInv == 1 ? x : std::pow(x, gamInv); }

// The composite of the source and the glow (and shadow). With P.linearOut
// and no deband it goes straight into the destination as a linear work
// texel; otherwise it stays display-encoded and the gate of the deband is
// written beside it (only when the deband runs).
template <bool Up>
void compose(const gpu::Workgroup& wg) {
    constexpr int k = Up ? 1 : 0;  // the bindings after the glow's sum move up by one
    const TexelView src(wg.texture(0)), glow(wg.texture(1)), smaller(wg.texture(Up ? 2 : 1));
    const TexelView shadow(wg.texture(2 + k)), dst(wg.texture(3 + k)), gate(wg.texture(4 + k));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(5 + k);
    const bool linear = P.linearOut != 0 && P.deband == 0;
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kGroup, y0 = std::int64_t{wg.id.y} * kGroup;
    const std::int64_t x1 = std::min(x0 + kGroup, W), y1 = std::min(y0 + kGroup, H);
    // A row's composites, and their straight values for the decode.
    Float4 row[kGroup];
    float straight[3 * kGroup];
    for (std::int64_t y = y0; y < y1; ++y) {
        // The smaller level's two rows and weight for this row, as bilin4v
        // reads them.
        const float v = (static_cast<float>(y) - 0.5f) / 2;
        const float fy = floorOf(v), ay = v - fy;
        const auto iy = static_cast<std::int64_t>(fy);
        const Float4* above = smaller.texels(std::clamp<std::int64_t>(iy, 0, smaller.h - 1));
        const Float4* below = smaller.texels(std::clamp<std::int64_t>(iy + 1, 0, smaller.h - 1));
        for (std::int64_t x = x0; x < x1; ++x) {
            const Float4 s = src.load(x, y);
            Float4 acc = glow.load(x, y);
            if constexpr (Up) {
                // As kScreenSmaller from a level half the size.
                const float u = (static_cast<float>(x) - 0.5f) / 2;
                const float fx = floorOf(u), ax = u - fx;
                const auto ix = static_cast<std::int64_t>(fx);
                const std::int64_t l = std::clamp<std::int64_t>(ix, 0, smaller.w - 1);
                const std::int64_t r = std::clamp<std::int64_t>(ix + 1, 0, smaller.w - 1);
                // The four channels at once, each as Float4's operators give it.
                const Lanes aboveL = lanes(above[l]), belowL = lanes(below[l]);
                const Lanes top = aboveL + (lanes(above[r]) - aboveL) * ax;
                const Lanes bottom = belowL + (lanes(below[r]) - belowL) * ax;
                const Lanes t = screen(lanes(acc), top + (bottom - top) * ay);
                std::memcpy(static_cast<void*>(&acc), &t, sizeof t);
            }
            Float4 ag{gammaPower(std::max(acc.x, 0.0f), P.gamInv), gammaPower(std::max(acc.y, 0.0f), P.gamInv),
                      gammaPower(std::max(acc.z, 0.0f), P.gamInv), 0};
            if (P.colorEnable != 0) ag = ag * Float4{P.colR, P.colG, P.colB, 0};
            ag = {std::min(ag.x, 1.0f), std::min(ag.y, 1.0f), std::min(ag.z, 1.0f), 0};
            const float glowCov = std::min(gammaPower(std::max(acc.w, 0.0f), P.gamInv), 1.0f);
            const float glowA = max3(ag);
            const float srcA = std::clamp(s.w, 0.0f, 1.0f);
            const Float4 c = maxZero(s);
            Float4 rgb =
                P.glowBehind != 0
                    ? Float4{c.x + ag.x * (1 - srcA), c.y + ag.y * (1 - srcA), c.z + ag.z * (1 - srcA), 0}
                    : Float4{1 - (1 - c.x) * (1 - ag.x), 1 - (1 - c.y) * (1 - ag.y), 1 - (1 - c.z) * (1 - ag.z), 0};
            const float fgA = srcA + glowCov * (1 - srcA);
            float outA = fgA;
            if (P.shadowOn != 0) {
                const float shA = 1 - std::exp(-4 * std::max(shadow.load(x, y).x * P.shadowStr, 0.0f));
                outA = fgA + shA * (1 - fgA);
                if (outA > 1e-6f) rgb = rgb * (fgA / outA);
            }
            const Float4 o{std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f),
                           std::clamp(outA, 0.0f, 1.0f)};
            if (linear) {
                row[x - x0] = o;
                continue;
            }
            dst.texels(y)[x] = o;
            if (P.deband != 0) {
                const float g = std::min(glowA * 128, 1.0f);
                gate.texels(y)[x] = {g, g, g, g};
            }
        }
        if (linear) decodeRow(row, straight, dst.texels(y) + x0, static_cast<int>(x1 - x0));
    }
}

}  // namespace

void runComp(const gpu::Workgroup& wg) { compose<false>(wg); }
void runCompUp(const gpu::Workgroup& wg) { compose<true>(wg); }

// The dither over the composite, where the gate lets it; with P.linearOut
// the result goes into the destination as a linear work texel.
void runDeband(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), gate(wg.texture(1)), dst(wg.texture(2));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(3);
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x >= W || y >= H) return;
        const Float4 c = src.clamped(x, y);
        const float a = gate.clamped(x, y).x * P.debandAmp;
        Float4 o = c;
        if (a > 0) {
            // The noise follows the texel's place in the whole padded picture.
            const auto ux = static_cast<std::uint32_t>(x + P.originX), uy = static_cast<std::uint32_t>(y + P.originY);
            Float4 n;
            if (P.debandMode == 0) {
                const float v = tpdfCh(ux, uy, 0, a);
                n = {v, v, v, 0};
            } else {
                n = {tpdfCh(ux, uy, 0, a), tpdfCh(ux, uy, 1, a), tpdfCh(ux, uy, 2, a), 0};
            }
            o = {std::clamp(c.x + n.x, 0.0f, 1.0f), std::clamp(c.y + n.y, 0.0f, 1.0f),
                 std::clamp(c.z + n.z, 0.0f, 1.0f), c.w};
        }
        dst.texels(y)[x] = P.linearOut != 0 ? decodedTexel(o) : o;
    });
}

}  // namespace oxle::effects::glow

namespace oxle::effects {

float tpdfCh(std::uint32_t x, std::uint32_t y, std::uint32_t c, float amp) {
    return (glow::rnd01(x, y, c, 0) + glow::rnd01(x, y, c, 1) - 1) * amp;
}

}  // namespace oxle::effects
