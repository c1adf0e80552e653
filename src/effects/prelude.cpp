/*
 * Turns Float4 colours from one encoding or colour space to another, and reads texels with a rule
 * for what lies outside the texture. The scalar curves are lifted to whole colours by perChannel,
 * which passes w through. A bilinear read goes from sampleEdge to loadEdge for its four texels and
 * from there, in mirror mode, to mirrorIndex. A gradient lookup finds its two stops in
 * sampleStops, then mixStops converts both to the chosen space, mixes them there and converts
 * back.
 */
#include "effects/prelude.h"

#include <algorithm>
#include <cmath>

#include "effects/kernel_math.h"

namespace oxle::effects {
namespace {

Float4 perChannel(Float4 c, float (*f)(float)) { return {f(c.x), f(c.y), f(c.z), c.w}; }
float mix(float a, float b, float t) { return a + (b - a) * t; }
Float4 mix(Float4 a, Float4 b, float t) {
    return {mix(a.x, b.x, t), mix(a.y, b.y, t), mix(a.z, b.z, t), mix(a.w, b.w, t)};
}

float encodeClamped(float x) { return x <= 0.0031308f ? 12.92f * x : 1.055f * std::pow(x, 1.0f / 2.4f) - 0.055f; }

// The pure colour of hue h as three clamped ramps. They do not repeat outside 0..1, so callers
// wrap h with fract first. h = 1/3 gives 0, 1, 0: green.
Float4 hueToRgb(float h) {
    return {std::clamp(std::abs(6 * h - 3) - 1, 0.0f, 1.0f), std::clamp(2 - std::abs(6 * h - 2), 0.0f, 1.0f),
            std::clamp(2 - std::abs(6 * h - 4), 0.0f, 1.0f), 0};
}

float labF(float t) { return t > 0.008856f ? std::cbrt(std::max(t, 0.0f)) : 7.787f * t + 16.0f / 116.0f; }
// The switch at 0.206893 is the cube root of labF's 0.008856, so each branch undoes its
// counterpart there.
float labFi(float t) { return t > 0.206893f ? t * t * t : (t - 16.0f / 116.0f) / 7.787f; }

}  // namespace

float srgbEncode(float c) { return encodeClamped(std::clamp(c, 0.0f, 1.0f)); }
float srgbEncodeHdr(float c) { return encodeClamped(std::max(c, 0.0f)); }
float srgbDecode(float c) { return c <= 0.04045f ? c / 12.92f : std::pow(std::max((c + 0.055f) / 1.055f, 0.0f), 2.4f); }
Float4 srgbEncode(Float4 c) { return perChannel(c, srgbEncode); }
Float4 srgbDecode(Float4 c) { return perChannel(c, srgbDecode); }
Float4 srgbEncodeHdr(Float4 c) { return perChannel(c, srgbEncodeHdr); }

Float4 toDisplay(Float4 c) {
    // Stops the division from blowing up on almost empty texels. displayAlphaOf uses the same
    // threshold, so the two must change together.
    if (c.w <= 1e-6f) return {};
    const Float4 s = srgbEncodeHdr(Float4{c.x / c.w, c.y / c.w, c.z / c.w, c.w});
    return s;
}

float luma709(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
float luma601(Float4 c) { return 0.299f * c.x + 0.587f * c.y + 0.114f * c.z; }

std::int64_t mirrorIndex(std::int64_t i, std::int64_t n) {
    if (n <= 1) return 0;
    // The pattern has period 2n and shows the edge texel twice. With n = 4, index 4 gives 3, and
    // -1 becomes 7 and gives 0; % keeps the sign in C++, hence the correction below.
    std::int64_t k = i % (2 * n);
    if (k < 0) k += 2 * n;
    return k < n ? k : 2 * n - 1 - k;
}

Float4 loadEdge(const gpu::Texture& t, std::int64_t x, std::int64_t y, std::int32_t edge) {
    const std::int64_t w = t.width(), h = t.height();
    // Repeats the edge texel and does not tile the picture: x = -3 reads column 0.
    if (edge == EDGE_REPEAT)
        return t.load(std::clamp<std::int64_t>(x, 0, w - 1), std::clamp<std::int64_t>(y, 0, h - 1));
    if (edge == EDGE_MIRROR) return t.load(mirrorIndex(x, w), mirrorIndex(y, h));
    return t.load(x, y);  // outside reads as 0
}

Float4 sampleEdge(const gpu::Texture& t, float u, float v, std::int32_t edge) {
    // Moves texel centres onto whole numbers: u = 2.5 reads texel 2 alone, u = 3 mixes 2 and 3
    // equally. floor matters at the border, where u = 0.2 must start at texel -1, not 0.
    const float fx = u - 0.5f, fy = v - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    const float ax = fx - bx, ay = fy - by;
    const auto x = static_cast<std::int64_t>(bx), y = static_cast<std::int64_t>(by);
    const Float4 top = mix(loadEdge(t, x, y, edge), loadEdge(t, x + 1, y, edge), ax);
    const Float4 bottom = mix(loadEdge(t, x, y + 1, edge), loadEdge(t, x + 1, y + 1, edge), ax);
    return mix(top, bottom, ay);
}

Float4 rgbToHsv(Float4 c) {
    const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
    const float d = mx - mn;
    float h = 0;
    if (d > 1e-9f) {
        // Adding 6 before fmod keeps reds that lean to blue positive: (1, 0, 0.5) gives 5.5, then
        // 0.917 after the division. Greys skip this and keep hue 0.
        if (mx == c.x) h = std::fmod((c.y - c.z) / d + 6, 6.0f);
        else if (mx == c.y) h = (c.z - c.x) / d + 2;
        else h = (c.x - c.y) / d + 4;
        h /= 6;
    }
    const float s = mx > 1e-9f ? d / mx : 0;
    return {h, s, mx, c.w};
}

Float4 hsvToRgb(Float4 c) {
    const Float4 k = hueToRgb(fract(c.x));
    return {c.z * (1 + c.y * (k.x - 1)), c.z * (1 + c.y * (k.y - 1)), c.z * (1 + c.y * (k.z - 1)), c.w};
}

Float4 rgbToHls(Float4 c) {
    const float mx = std::max({c.x, c.y, c.z}), mn = std::min({c.x, c.y, c.z});
    const float d = mx - mn;
    const float l = (mx + mn) / 2;
    const float s = d > 1e-9f ? d / (1 - std::abs(2 * l - 1) + 1e-9f) : 0;
    // Lightness goes in y and saturation in z, the order hlsToRgb reads; HSV has saturation in y.
    return {rgbToHsv(c).x, l, s, c.w};
}

Float4 hlsToRgb(Float4 c) {
    const Float4 k = hueToRgb(fract(c.x));
    const float chroma = (1 - std::abs(2 * c.y - 1)) * c.z;
    return {(k.x - 0.5f) * chroma + c.y, (k.y - 0.5f) * chroma + c.y, (k.z - 0.5f) * chroma + c.y, c.w};
}

Float4 rgbToLab(Float4 c) {
    const Float4 lin = srgbDecode(c);
    const float x = (0.4124f * lin.x + 0.3576f * lin.y + 0.1805f * lin.z) / 0.95047f;
    const float y = 0.2126f * lin.x + 0.7152f * lin.y + 0.0722f * lin.z;
    const float z = (0.0193f * lin.x + 0.1192f * lin.y + 0.9505f * lin.z) / 1.08883f;
    return {116 * labF(y) - 16, 500 * (labF(x) - labF(y)), 200 * (labF(y) - labF(z)), c.w};
}

Float4 labToRgb(Float4 c) {
    const float fy = (c.x + 16) / 116, fx = fy + c.y / 500, fz = fy - c.z / 200;
    const float x = labFi(fx) * 0.95047f, y = labFi(fy), z = labFi(fz) * 1.08883f;
    const Float4 lin{3.2406f * x - 1.5372f * y - 0.4986f * z, -0.9689f * x + 1.8758f * y + 0.0415f * z,
                     0.0557f * x - 0.2040f * y + 1.0570f * z, c.w};
    return srgbEncodeHdr(lin);
}

float lerpHue(float a, float b, float t) {
    float d = b - a;
    // Takes the short way round the circle: from 0.9 to 0.1 the difference -0.8 becomes 0.2, so
    // halfway is hue 0, not 0.5.
    if (d > 0.5f) d -= 1;
    else if (d < -0.5f) d += 1;
    return fract(a + d * t);
}

Float4 mixStops(const GradientStops& g, Float4 a, Float4 b, float f) {
    Float4 out = mix(a, b, f);
    if (g.space == 2 || g.space == 1) {
        const bool hsv = g.space == 2;
        const Float4 pa = hsv ? rgbToHsv(a) : rgbToHls(a);
        const Float4 pb = hsv ? rgbToHsv(b) : rgbToHls(b);
        // w is left 0 because alpha is taken from the plain mix above.
        const Float4 m{lerpHue(pa.x, pb.x, f), mix(pa.y, pb.y, f), mix(pa.z, pb.z, f), 0};
        const Float4 rgb = hsv ? hsvToRgb(m) : hlsToRgb(m);
        out = {rgb.x, rgb.y, rgb.z, out.w};
    } else if (g.space == 3) {
        const Float4 rgb = labToRgb(mix(rgbToLab(a), rgbToLab(b), f));
        out = {rgb.x, rgb.y, rgb.z, out.w};
    }
    return out;
}

Float4 sampleStops(const GradientStops& g, float t) {
    // Keeps the index inside the 32 stops; a count of 0 acts as 1. Positions must ascend for the
    // search below.
    const int n = std::clamp(g.count, 1, 32);
    if (t <= g.pos[0].x) return g.color[0];
    if (t >= g.pos[n - 1].x) return g.color[n - 1];
    int i = 1;
    while (i < n - 1 && g.pos[i].x < t) ++i;
    const float a = g.pos[i - 1].x, b = g.pos[i].x;
    const float f = b - a > 1e-9f ? (t - a) / (b - a) : 1.0f;
    return mixStops(g, g.color[i - 1], g.color[i], f);
}

}  // namespace oxle::effects
