// The Liquid Glass of one texel, the plain form the kernel's eight texels at
// a time are checked against: the bezel's bend and zoom of the frosted
// backdrop, the red and blue fringe, the shadow, milk, glow and highlights,
// and the glass over its shadow; and the workgroup's tile texel by texel.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/kernels/lanes.h"
#include "effects/liquid_glass.h"
#include "effects/liquid_glass/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::liquid_glass {

constexpr float kLiquidGlassTiny = 1e-6f;
constexpr float kLiquidGlassPi = 3.1415927f;
constexpr float kMaxSoftening = 96;
constexpr int kAberrationTaps = 6;
constexpr float kAberrationSpread = 0.35f;

// v held to 0..hi; not a number gives 0.
inline float clampCoord(float v, float hi) { return v > 0 ? (v < hi ? v : hi) : 0; }

// Bilinear read with texel centres on integers, clamped into the texture.
[[gnu::always_inline]] inline Float4 bilin(const TexelView& t, float x, float y) {
    x = clampCoord(x, static_cast<float>(t.w - 1));
    y = clampCoord(y, static_cast<float>(t.h - 1));
    const float fx = std::floor(x), fy = std::floor(y);
    const auto x0 = static_cast<std::int64_t>(fx), y0 = static_cast<std::int64_t>(fy);
    const std::int64_t x1 = std::min(x0 + 1, t.w - 1), y1 = std::min(y0 + 1, t.h - 1);
    const float ax = x - fx, ay = y - fy;
    const Float4* r0 = t.texels(y0);
    const Float4* r1 = t.texels(y1);
    // Lane by lane as Float4's operators, in registers.
    const Lanes a = lanes(r0[x0]), b = lanes(r0[x1]), c = lanes(r1[x0]), d = lanes(r1[x1]);
    const Lanes top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    const Lanes v = top + (bottom - top) * ay;
    return {v[0], v[1], v[2], v[3]};
}

// A sample coordinate that slows down smoothly before the frame's edge and
// never passes it, so strong refraction near the edge does not mirror.
[[gnu::always_inline]] inline float soften(float v, float lo, float hi) {
    const float m = std::min(kMaxSoftening, std::max(hi - lo, 0.0f) * 0.25f);
    if (m < 1) return std::clamp(v, lo, std::max(lo, hi));
    if (v > hi - m) return hi - m + m * std::tanh((v - (hi - m)) / m);
    if (v < lo + m) return lo + m - m * std::tanh((lo + m - v) / m);
    return v;
}

inline float powSafe(float b, float e) { return b > 0 ? std::pow(b, e) : 0.0f; }

inline float channelOf(const Float4& v, int c) { return c == 0 ? v.x : c == 1 ? v.y : c == 2 ? v.z : v.w; }

// The alpha of t at (x, y) and its central differences, neighbours clamped
// into the texture.
struct Slope {
    float a, gx, gy, length;
};
[[gnu::always_inline]] inline Slope slopeAt(const TexelView& t, int channel, std::int64_t x, std::int64_t y) {
    const auto at = [&](std::int64_t u, std::int64_t v) { return channelOf(t.clamped(u, v), channel); };
    const float gx = at(x + 1, y) - at(x - 1, y);
    const float gy = at(x, y + 1) - at(x, y - 1);
    return {channelOf(t.texels(y)[x], channel), gx, gy, std::sqrt(gx * gx + gy * gy)};
}

// The textures the glass reads; the four shape blurs are channels bsC ..
// glwC of theirs: 0 .. 3 of one texture, or alpha of four.
struct GlassViews {
    TexelView bg, src, bs, hb, shd, glw, blb;
    int bsC = 3, hbC = 3, shdC = 3, glwC = 3;
};

[[gnu::always_inline]] inline Float4 glassTexel(const GlassViews& v, const LiquidGlass::Params& P, std::int64_t x,
                                                std::int64_t y) {
    const float cx = static_cast<float>(x), cy = static_cast<float>(y);
    const float S = v.src.texels(y)[x].w;
    float sA = 0;
    if (P.shOp > kMinShadow)
        sA = std::clamp(P.shOp * channelOf(bilin(v.shd, cx - P.shOffX, cy - P.shOffY), v.shdC), 0.0f, 1.0f);
    if (!(S >= kMinShape)) return sA > kLiquidGlassTiny ? fromDisplay({0, 0, 0, sA}) : Float4{};

    // The bezel: the blurred shape is a height field whose slope bends the
    // backdrop along the rim.
    const Slope bezel = slopeAt(v.bs, v.bsC, x, y);
    const float nx = bezel.length > kLiquidGlassTiny ? -bezel.gx / bezel.length : 0;
    const float ny = bezel.length > kLiquidGlassTiny ? -bezel.gy / bezel.length : 0;
    const float t = std::clamp((1 - bezel.a) * 2, 0.0f, 1.0f);
    const float profile = P.edgeMode == 1 ? (t < 0.08f ? 12.5f * t : 1.0f) : powSafe(t, 1.7f);
    const float dir = P.refrMode == 1 ? -1.0f : 1.0f;
    const float wE = std::min(bezel.length * P.edgeSigma * 2.5f, 1.0f);
    float vx = nx * P.refr * profile * dir * wE, vy = ny * P.refr * profile * dir * wE;
    if (P.magZ != 0) {
        vx += (P.magCX - cx) * P.magZ;
        vy += (P.magCY - cy) * P.magZ;
    }
    const auto frost = [&](float px, float py) {
        return bilin(v.blb, soften(px, P.frame.x, P.frame.z), soften(py, P.frame.y, P.frame.w));
    };
    const Float4 cC = frost(cx + vx, cy + vy);
    float aR = cC.w;
    Float4 g = aR > kLiquidGlassTiny ? cC * (1 / aR) : Float4{};
    if (P.ca > kMinAberration) {
        // Red is pushed further along the displacement and blue less; each
        // fringe keeps the coverage it was found with, so a fringe over a
        // see-through backdrop does not overshoot its colour.
        float red = 0, redA = 0, blue = 0, blueA = 0;
        for (int i = 0; i < kAberrationTaps; ++i) {
            const float f = kAberrationSpread * P.ca * (static_cast<float>(i) + 0.5f) / kAberrationTaps;
            const Float4 r = frost(cx + vx * (1 + f), cy + vy * (1 + f));
            const Float4 b = frost(cx + vx * (1 - f), cy + vy * (1 - f));
            red += r.x;
            redA += r.w;
            blue += b.z;
            blueA += b.w;
        }
        constexpr float kInv = 1.0f / kAberrationTaps;
        aR = std::max({cC.w, redA * kInv, blueA * kInv});
        g = aR > kLiquidGlassTiny ? Float4{red * kInv / aR, cC.y / aR, blue * kInv / aR, 1} : Float4{};
    }
    // The shadow seen through the glass.
    g = g * (1 - sA);
    aR = aR + sA * (1 - aR);
    g = g * (1 - P.milk) + P.tint * P.milk;

    float sg = 0;
    if (P.glowInt > kMinGlow) {
        const float raw = std::clamp(1 - channelOf(v.glw.texels(y)[x], v.glwC), 0.0f, 1.0f);
        // pow(raw, 1) is raw to the bit, and 1 is the usual softness.
        const float glow = P.glowInt * (P.glowSoft == 1 ? (raw > 0 ? raw : 0.0f) : powSafe(raw, P.glowSoft));
        sg = glow / (1 + glow);
        g = g + (P.glowTint - g) * sg;
    }
    float hlOp = 0;
    if (P.hiInt > 0) {
        const Slope h = slopeAt(v.hb, v.hbC, x, y);
        const float wH = std::min(h.length * P.hiThick * 2.5f, 1.0f);
        if (h.length > kLiquidGlassTiny && wH > 0.001f) {
            const float hnx = -h.gx / h.length, hny = -h.gy / h.length;
            const float th = std::clamp((1 - h.a) * 2, 0.0f, 1.0f);
            // 0 where the edge faces the light, pi where it faces away.
            const float phi = std::acos(std::clamp(hnx * P.lightX + hny * P.lightY, -1.0f, 1.0f));
            const float e = 0.25f + P.hiSoft * 3;
            const float mr = powSafe(th, e);
            const float wMax = std::max(P.hiWidth * kLiquidGlassPi, 0.05f);
            float ma = 0;
            if (phi < wMax) ma += std::pow(1 - phi / wMax, e);
            if (kLiquidGlassPi - phi < wMax) ma += P.hiSec * std::pow(1 - (kLiquidGlassPi - phi) / wMax, e);
            const float spec = std::max(P.hiInt * mr * ma * wH, 0.0f);
            hlOp = 1 - std::exp(-spec);
            g = g + (P.hiTint - g) * hlOp;
        }
    }
    // The glass over its black shadow.
    const float aG = std::max(std::min(P.milk + sg + hlOp, 1.0f), aR);
    const float eA = S * aG;
    const float a = eA + sA * (1 - eA);
    if (!(a > kLiquidGlassTiny)) return {};
    const float k = eA / a;
    return fromDisplay({g.x * k, g.y * k, g.z * k, a});
}

// The views of one glass workgroup; the shape blurs are channels 0 .. 3 of
// one texture when they were made side by side.
[[gnu::always_inline]] inline GlassViews glassViewsOf(const gpu::Workgroup& wg, const LiquidGlass::Params& P) {
    GlassViews v{TexelView(wg.texture(0)), TexelView(wg.texture(1)), TexelView(wg.texture(2)), TexelView(wg.texture(3)),
                 TexelView(wg.texture(4)), TexelView(wg.texture(5)), TexelView(wg.texture(6))};
    if (P.shapeBlurs != 0) v.bsC = 0, v.hbC = 1, v.shdC = 2, v.glwC = 3;
    return v;
}

[[gnu::always_inline]] inline void liquidGlassTile(const gpu::Workgroup& wg) {
    const auto& P = *wg.buffer<const LiquidGlass::Params>(8);
    const GlassViews v = glassViewsOf(wg, P);
    const TexelView dst(wg.texture(7));
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLiquidGlassTile, y0 = std::int64_t{wg.id.y} * kLiquidGlassTile;
    const std::int64_t x1 = std::min(x0 + kLiquidGlassTile, dst.w), y1 = std::min(y0 + kLiquidGlassTile, dst.h);
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4* out = dst.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) out[x] = glassTexel(v, P, x, y);
    }
}

}  // namespace oxle::effects::liquid_glass
