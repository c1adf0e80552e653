#include "canvas/blend.h"

#include <algorithm>
#include <cmath>

namespace oxle::canvas {

namespace {

struct Rgb {
    float r = 0, g = 0, b = 0;
};
Rgb operator+(Rgb a, Rgb b) { return {a.r + b.r, a.g + b.g, a.b + b.b}; }
Rgb operator*(Rgb a, float s) { return {a.r * s, a.g * s, a.b * s}; }

// The blend functions B(cb, cs) on unpremultiplied colours, numbered as the
// layer blend modes are.
enum Function {
    kNormal,
    kDarken,
    kMultiply,
    kColorBurn,
    kAdd,
    kLighten,
    kScreen,
    kColorDodge,
    kOverlay,
    kSoftLight,
    kHardLight,
    kDifference,
    kExclusion,
    kHue,
    kSaturation,
    kColor,
    kLuminosity,
};

float hard(float b, float s) { return s <= 0.5f ? b * 2 * s : b + (2 * s - 1) - b * (2 * s - 1); }

float channel(int f, float cb, float cs) {
    switch (f) {
        case kDarken: return std::min(cb, cs);
        case kMultiply: return cb * cs;
        case kColorBurn:
            if (cb >= 1) return 1;
            if (cs <= 0) return 0;
            return 1 - std::min(1.0f, (1 - cb) / cs);
        case kAdd: return cb + cs;
        case kLighten: return std::max(cb, cs);
        case kScreen: return cb + cs - cb * cs;
        case kColorDodge:
            if (cb <= 0) return 0;
            if (cs >= 1) return 1;
            return std::min(1.0f, cb / (1 - cs));
        case kOverlay: return hard(cs, cb);
        case kSoftLight: {
            const float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(std::max(cb, 0.0f));
            return cs <= 0.5f ? cb - (1 - 2 * cs) * cb * (1 - cb) : cb + (2 * cs - 1) * (d - cb);
        }
        case kHardLight: return hard(cb, cs);
        case kDifference: return std::abs(cs - cb);
        case kExclusion: return cs + cb - 2 * cs * cb;
        default: return cs;
    }
}

float lum(Rgb c) { return 0.3f * c.r + 0.59f * c.g + 0.11f * c.b; }
float minOf(Rgb c) { return std::min({c.r, c.g, c.b}); }
float maxOf(Rgb c) { return std::max({c.r, c.g, c.b}); }
float sat(Rgb c) { return maxOf(c) - minOf(c); }

Rgb clipColor(Rgb c) {
    const float l = lum(c), n = minOf(c), x = maxOf(c);
    auto step = [&](float v) {
        if (n < 0) v = l + (v - l) * l / (l - n);
        if (x > 1) v = l + (v - l) * (1 - l) / (x - l);
        return v;
    };
    return {step(c.r), step(c.g), step(c.b)};
}
Rgb setLum(Rgb c, float l) {
    const float d = l - lum(c);
    return clipColor({c.r + d, c.g + d, c.b + d});
}
Rgb setSat(Rgb c, float s) {
    const float mn = minOf(c), mx = maxOf(c);
    if (!(mx > mn)) return {};
    auto f = [&](float v) { return (v - mn) * s / (mx - mn); };
    return {f(c.r), f(c.g), f(c.b)};
}

Rgb blendFunction(int f, Rgb cb, Rgb cs) {
    switch (f) {
        case kHue: return setLum(setSat(cs, sat(cb)), lum(cb));
        case kSaturation: return setLum(setSat(cb, sat(cs)), lum(cb));
        case kColor: return setLum(cs, lum(cb));
        case kLuminosity: return setLum(cb, lum(cs));
        default: return {channel(f, cb.r, cs.r), channel(f, cb.g, cs.g), channel(f, cb.b, cs.b)};
    }
}

int layerFunction(float mode) {
    // Chosen by comparing against k + 0.5 in order, so anything above 15.5
    // (and NaN) is Luminosity.
    for (int k = 0; k < kLuminosity; ++k)
        if (mode < static_cast<float>(k) + 0.5f) return k;
    return kLuminosity;
}

Rgb rgb(Float4 p) { return {p.x, p.y, p.z}; }
Rgb unpremul(Float4 p) { return p.w > 0 ? rgb(p) * (1 / p.w) : Rgb{}; }
Rgb encode(Rgb c) { return {srgbEncode(c.r), srgbEncode(c.g), srgbEncode(c.b)}; }

// (dec(g / a) * a, a), or transparent black for a <= 0.
Float4 decodeOut(Rgb g, float a) {
    if (!(a > 0)) return {};
    const float inv = 1 / a;
    return {srgbDecode(g.r * inv) * a, srgbDecode(g.g * inv) * a, srgbDecode(g.b * inv) * a, a};
}

int modeFunction(BlendMode m) {
    switch (m) {
        case BlendMode::Screen: return kScreen;
        case BlendMode::Overlay: return kOverlay;
        case BlendMode::Darken: return kDarken;
        case BlendMode::Lighten: return kLighten;
        case BlendMode::ColorDodge: return kColorDodge;
        case BlendMode::ColorBurn: return kColorBurn;
        case BlendMode::HardLight: return kHardLight;
        case BlendMode::SoftLight: return kSoftLight;
        case BlendMode::Difference: return kDifference;
        case BlendMode::Exclusion: return kExclusion;
        case BlendMode::Multiply: return kMultiply;
        case BlendMode::Hue: return kHue;
        case BlendMode::Saturation: return kSaturation;
        case BlendMode::Color: return kColor;
        case BlendMode::Luminosity: return kLuminosity;
        default: return -1;
    }
}

Float4 porterDuff(BlendMode m, Float4 s, Float4 d) {
    const float sa = s.w, da = d.w;
    switch (m) {
        case BlendMode::Clear: return {};
        case BlendMode::Src: return s;
        case BlendMode::Dst: return d;
        case BlendMode::SrcOver: return s + d * (1 - sa);
        case BlendMode::DstOver: return d + s * (1 - da);
        case BlendMode::SrcIn: return s * da;
        case BlendMode::DstIn: return d * sa;
        case BlendMode::SrcOut: return s * (1 - da);
        case BlendMode::DstOut: return d * (1 - sa);
        case BlendMode::SrcATop: return s * da + d * (1 - sa);
        case BlendMode::DstATop: return d * sa + s * (1 - da);
        case BlendMode::Xor: return s * (1 - da) + d * (1 - sa);
        case BlendMode::Plus: return s + d;
        case BlendMode::Modulate: return s * d;
        default: break;
    }
    // The separable and non-separable modes of the PDF blend model:
    // s(1 - da) + d(1 - sa) + sa da B(d / da, s / sa), alpha by source-over.
    const Rgb mixed = blendFunction(modeFunction(m), unpremul(d), unpremul(s));
    const Rgb c = rgb(s) * (1 - da) + rgb(d) * (1 - sa) + mixed * (sa * da);
    return {c.r, c.g, c.b, sa + da - sa * da};
}

float finite(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

Float4 premultiply(Color4f c) {
    const float a = std::clamp(finite(c.a), 0.0f, 1.0f);
    return {finite(c.r) * a, finite(c.g) * a, finite(c.b) * a, a};
}

float srgbEncode(float c) {
    c = std::max(c, 0.0f);
    return c < 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1 / 2.4f) - 0.055f;
}

float srgbDecode(float c) {
    c = std::max(c, 0.0f);
    return c < 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

Float4 blendPixel(const Blender& b, Float4 s, Float4 d) {
    switch (b.kind) {
        case Blender::Kind::Mode: return porterDuff(b.mode, s, d);
        case Blender::Kind::Gamma: {
            const Rgb cs = encode(unpremul(s)), cb = encode(unpremul(d));
            const float a = s.w + d.w - s.w * d.w;
            const Rgb g = cs * (s.w * (1 - d.w)) + cb * (d.w * (1 - s.w)) +
                          blendFunction(layerFunction(b.gammaMode), cb, cs) * (s.w * d.w);
            return decodeOut(g, a);
        }
        case Blender::Kind::GammaMix: {
            const Rgb cs = encode(unpremul(s)), cb = encode(unpremul(d));
            const float a = s.w * b.t + d.w * (1 - b.t);
            return decodeOut(cs * (s.w * b.t) + cb * (d.w * (1 - b.t)), a);
        }
        case Blender::Kind::GammaUnder: {
            const Rgb cs = encode(unpremul(s)), cb = encode(unpremul(d));
            const float a = s.w + d.w - s.w * d.w;
            return decodeOut(cb * d.w + cs * (s.w * (1 - d.w)), a);
        }
        case Blender::Kind::CappedOver: {
            const Float4 o = s + d * (1 - s.w);
            const float cap = std::max(s.w, d.w);
            return o.w > cap ? o * (cap / o.w) : o;
        }
    }
    return s;
}

void blendRowReference(const Blender& b, const Float4* src, Float4* dst, const float* coverage, int count) {
    for (int i = 0; i < count; ++i) {
        const float c = coverage ? coverage[i] : 1.0f;
        const Float4 r = blendPixel(b, src[i], dst[i]);
        dst[i] = dst[i] + (r - dst[i]) * c;
    }
}

void blendRow(const Blender& b, const Float4* src, Float4* dst, const float* coverage, int count) {
    if (b.kind == Blender::Kind::Mode && b.mode == BlendMode::SrcOver) {
        // Source-over with coverage folds the coverage into the source.
        for (int i = 0; i < count; ++i) {
            const float c = coverage ? coverage[i] : 1.0f;
            if (c == 0) continue;
            const Float4 s = src[i];
            const float k = 1 - s.w * c;
            Float4& d = dst[i];
            d = {s.x * c + d.x * k, s.y * c + d.y * k, s.z * c + d.z * k, s.w * c + d.w * k};
        }
        return;
    }
    if (b.kind == Blender::Kind::Mode && (b.mode == BlendMode::DstIn || b.mode == BlendMode::DstOut)) {
        const bool in = b.mode == BlendMode::DstIn;
        for (int i = 0; i < count; ++i) {
            const float c = coverage ? coverage[i] : 1.0f;
            const float keep = in ? src[i].w : 1 - src[i].w;
            dst[i] = dst[i] * (1 + (keep - 1) * c);
        }
        return;
    }
    blendRowReference(b, src, dst, coverage, count);
}

}  // namespace oxle::canvas
