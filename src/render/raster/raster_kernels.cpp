/*
 * Decodes a frame's bound buffers into typed values and computes the sampling, lighting and
 * display terms that shading is built from. A bind group is first sorted into a RasterFrame of
 * non-owning views; the small accessors then turn record indices into word positions through the
 * offsets in the parameter block. Texture, environment, BRDF-table and shadow lookups sit on those
 * accessors, each going from a single fetch up to a filtered sample. No function here writes to
 * the frame, so results depend on the bound data and the arguments alone. Empty, out-of-range or
 * non-finite input mostly ends in a neutral value (white, black, lit or zero), and the checks that
 * do this come before the casts and divisions they protect.
 */
#include "render/raster/raster_kernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu/texel.h"
#include "ox3d/texture.h"
#include "render/raster/raster_wgpu.h"

namespace oxle::render {

using namespace ox3d;

namespace {

// A projected w at or below this counts as behind the projector, which also keeps the perspective
// divide finite.
constexpr float kMinW = 1e-6f;
constexpr float kOrthoBias = 1.5e-3f;
constexpr float kPerspectiveBias = 2e-4f;
// Below this filter radius shadowWeight uses the plain hat, since its general form divides by
// twice the radius.
constexpr float kMinSoftness = 0.01f;
// A blend fraction under this skips the second level, saving its four fetches for a change of
// under one percent.
constexpr float kMinMipBlend = 0.01f;
// Depths from here up stand for no surface and get no blur.
constexpr float kNoDepth = 1e29f;

template <class T>
T at(std::span<const T> words, std::int64_t i) {
    // The bounds are those of the whole span, not of one array in it: a record index of -1 can
    // still land on a neighbouring array's words. Callers therefore test a "none" index before
    // reading through it.
    return i >= 0 && i < static_cast<std::int64_t>(words.size()) ? words[static_cast<std::size_t>(i)] : T{};
}

// The word of field `field` of record `index` in the array of offset slot `slot`.
std::int64_t word(const RasterFrame& f, int slot, std::int32_t index, int stride, int field) {
    // Widened to 64 bits before the multiply, so a large or negative index cannot overflow on its
    // way to the bounds test in at().
    return std::int64_t{off(f, slot)} + std::int64_t{index} * stride + field;
}

vec4 mix4(const vec4& a, const vec4& b, float t) {
    return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t, a.w + (b.w - a.w) * t};
}
vec3 mix3(const vec3& a, const vec3& b, float t) { return a + (b - a) * t; }
vec2 mix2(const vec2& a, const vec2& b, float t) { return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t}; }

// The texel index of a floored coordinate, brought into int range first so
// that far coordinates keep their place in the repeat.
std::int32_t floorIndex(float floored, std::int32_t n) {
    // fmod keeps the sign, so the result lies strictly between -n and n: -1 with n = 256 stays -1,
    // and wrapi later makes it 255. An infinite coordinate or n = 0 gives NaN, which must not
    // reach the integer cast.
    const double r = std::fmod(static_cast<double>(floored), static_cast<double>(n));
    return std::isfinite(r) ? static_cast<std::int32_t>(r) : 0;
}

// The row of a floored coordinate, kept within two rows of the level.
std::int32_t floorRow(float floored, std::int32_t n) {
    // clamp would pass NaN through to the cast, which is undefined for it.
    if (std::isnan(floored)) return 0;
    // The limits do not change the picture. From row -2 the cubic filter reads rows -3 to 0, which
    // all clamp to row 0, and from n + 1 it reads rows that all clamp to the last one.
    return static_cast<std::int32_t>(std::clamp(floored, -2.0f, static_cast<float>(n) + 1));
}

template <class T>
std::span<const T> wordsOf(std::span<std::byte> bytes) {
    return {reinterpret_cast<const T*>(bytes.data()), bytes.size() / sizeof(T)};
}

float unorm8(std::uint32_t w, int shift) { return static_cast<float>((w >> shift) & 0xffu) / 255.0f; }

void bindSlot(RasterFrame& f, const gpu::BindGroup& g, std::size_t slot, int number) {
    const std::span<std::byte> bytes = g.bytes(static_cast<std::uint32_t>(slot));
    switch (number) {
        case 0:
            // A buffer shorter than the block leaves params null, and P and off then answer 0
            // instead of reading past its end.
            if (bytes.size() >= sizeof(RasterParams)) f.params = reinterpret_cast<const RasterParams*>(bytes.data());
            break;
        case 1: f.scene = wordsOf<std::uint32_t>(bytes); break;
        case 2: f.texels = wordsOf<std::uint32_t>(bytes); break;
        case 3: f.env = wordsOf<float>(bytes); break;
        case 4: f.shadows = wordsOf<float>(bytes); break;
        case 13: f.cards = wordsOf<std::uint32_t>(bytes); break;
        // Numbers without a field in RasterFrame are passed over, so a kernel's own bindings may
        // stand in the same table.
        default: break;
    }
}

}  // namespace

// The frame holds views into the bind group's memory and must not outlive it.
RasterFrame rasterFrame(const gpu::Workgroup& wg, std::span<const int> numbers) {
    RasterFrame f;
    for (std::size_t slot = 0; slot < numbers.size(); ++slot) bindSlot(f, wg.group(0), slot, numbers[slot]);
    return f;
}

RasterFrame rasterFrame(const gpu::Workgroup& wg, std::span<const Binding> table) {
    RasterFrame f;
    for (std::size_t slot = 0; slot < table.size(); ++slot) bindSlot(f, wg.group(0), slot, table[slot].number);
    return f;
}

// Accessors.

float P(const RasterFrame& f, int slot) {
    return f.params && slot >= 0 && slot < kParamSlots ? f.params->p[static_cast<std::size_t>(slot)] : 0.0f;
}
std::uint32_t off(const RasterFrame& f, int slot) {
    return f.params && slot >= 0 && slot < kOffsetSlots ? f.params->o[static_cast<std::size_t>(slot)] : 0u;
}
float fs(const RasterFrame& f, std::int64_t w) { return std::bit_cast<float>(at(f.scene, w)); }
// The conversion keeps the bit pattern, so a stored 0xffffffff reads as -1, the kind of negative
// index matteAt takes as "no texture".
std::int32_t isc(const RasterFrame& f, std::int64_t w) { return static_cast<std::int32_t>(at(f.scene, w)); }

float TF(const RasterFrame& f, std::int32_t tri, int field) { return fs(f, word(f, O_TRIF, tri, kTriFloats, field)); }
std::int32_t TI(const RasterFrame& f, std::int32_t tri, int field) {
    return isc(f, word(f, O_TRII, tri, kTriInts, field));
}
float MF(const RasterFrame& f, std::int32_t mat, int field) { return fs(f, word(f, O_MATF, mat, kMatFloats, field)); }
std::int32_t MI(const RasterFrame& f, std::int32_t mat, int field) {
    return isc(f, word(f, O_MATI, mat, kMatInts, field));
}
std::int32_t LV(const RasterFrame& f, std::int32_t level, int field) {
    return isc(f, word(f, O_TEXLV, level, kLevelInts, field));
}
std::int32_t TINFO(const RasterFrame& f, std::int32_t tex, int field) {
    return isc(f, word(f, O_TEXINFO, tex, kTextureInts, field));
}
vec3 VPOS(const RasterFrame& f, std::int32_t v) {
    const std::int64_t w = word(f, O_VPOS, v, kVertexFloats, 0);
    return {fs(f, w), fs(f, w + 1), fs(f, w + 2)};
}
vec3 VNRM(const RasterFrame& f, std::int32_t v) {
    const std::int64_t w = word(f, O_VNRM, v, kVertexFloats, 0);
    return {fs(f, w), fs(f, w + 1), fs(f, w + 2)};
}
vec2 VUV(const RasterFrame& f, std::int32_t v) {
    const std::int64_t w = word(f, O_VUV, v, kUVFloats, 0);
    return {fs(f, w), fs(f, w + 1)};
}
float LT(const RasterFrame& f, std::int32_t light, int field) {
    return fs(f, word(f, O_LIGHTS, light, kLightFloats, field));
}
float SHI(const RasterFrame& f, std::int32_t record, int field) {
    return fs(f, word(f, O_SHINFO, record, kShadowFloats, field));
}
std::int32_t ELV(const RasterFrame& f, std::int32_t level, int field) {
    return isc(f, word(f, O_ENVLV, level, kLevelInts, field));
}
float ESH(const RasterFrame& f, int coefficient) { return fs(f, std::int64_t{off(f, O_ENVSH)} + coefficient); }
float BRDF(const RasterFrame& f, int entry) { return fs(f, std::int64_t{off(f, O_BRDF)} + entry); }

// Colour transfer.

float s2l(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }
float l2s(float c) {
    // Clamping first keeps the result in 0 to 1, so brighter values clip here. For example 0.5
    // encodes to about 0.735.
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
float saturatef(float x) { return std::clamp(x, 0.0f, 1.0f); }
// C++ remainders take the sign of the dividend, hence the second step: -1 with n = 4 gives -1,
// then 3. A size of zero or less gives 0 instead of dividing by zero.
std::int32_t wrapi(std::int32_t i, std::int32_t n) { return n > 0 ? ((i % n) + n) % n : 0; }

// Textures.

vec4 texFetch(const RasterFrame& f, std::int32_t level, std::int32_t x, std::int32_t y, std::int32_t mode) {
    const std::int32_t w = LV(f, level, LV_WIDTH), h = LV(f, level, LV_HEIGHT);
    // A level without a size reads as opaque white, which changes nothing when multiplied in.
    if (w < 1 || h < 1) return {1, 1, 1, 1};
    // Counted in texels, row by row from the level's offset; the card branch doubles it because a
    // card texel takes two words.
    const std::int64_t i = std::int64_t{LV(f, level, LV_OFFSET)} + std::int64_t{wrapi(y, h)} * w + wrapi(x, w);
    if (mode == kTexCard) {
        const std::uint32_t rg = at(f.cards, 2 * i), ba = at(f.cards, 2 * i + 1);
        return {gpu::halfToFloat(static_cast<std::uint16_t>(rg & 0xffffu)),
                gpu::halfToFloat(static_cast<std::uint16_t>(rg >> 16)),
                gpu::halfToFloat(static_cast<std::uint16_t>(ba & 0xffffu)),
                gpu::halfToFloat(static_cast<std::uint16_t>(ba >> 16))};
    }
    const std::uint32_t t = at(f.texels, i);
    if (mode == kTexRgba8Srgb) {
        // A static local is initialised exactly once even when several threads arrive together, so
        // the table is filled before its first read.
        static const bool lutReady = (initColorLUTs(), true);
        (void)lutReady;
        // Only the colour channels go through the sRGB table; alpha is stored linear.
        return {g_srgbLUT[t & 0xffu], g_srgbLUT[(t >> 8) & 0xffu], g_srgbLUT[(t >> 16) & 0xffu], unorm8(t, 24)};
    }
    return {unorm8(t, 0), unorm8(t, 8), unorm8(t, 16), unorm8(t, 24)};
}

vec4 texBilinear(const RasterFrame& f, std::int32_t level, float u, float v, std::int32_t mode) {
    const std::int32_t w = LV(f, level, LV_WIDTH), h = LV(f, level, LV_HEIGHT);
    if (w < 1 || h < 1) return {1, 1, 1, 1};
    // Texel centres lie at half coordinates. With w = 4, u = 0.5 gives 1.5, an even blend of
    // texels 1 and 2, while u = 0 gives -0.5, an even blend of texels 3 and 0 across the seam.
    const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    // The fractions are taken before wrapping, and x0 + 1 may equal w here because texFetch wraps
    // again.
    const std::int32_t x0 = wrapi(floorIndex(x0f, w), w), y0 = wrapi(floorIndex(y0f, h), h);
    // Texels arrive already decoded, so sRGB pictures are blended in linear light.
    const vec4 top = mix4(texFetch(f, level, x0, y0, mode), texFetch(f, level, x0 + 1, y0, mode), tx);
    const vec4 bottom = mix4(texFetch(f, level, x0, y0 + 1, mode), texFetch(f, level, x0 + 1, y0 + 1, mode), tx);
    return mix4(top, bottom, ty);
}

vec4 texSample(const RasterFrame& f, std::int32_t tex, float u, float v, float lod) {
    const std::int32_t first = TINFO(f, tex, TX_FIRST), n = TINFO(f, tex, TX_COUNT), mode = TINFO(f, tex, TX_MODE);
    if (n < 1) return {1, 1, 1, 1};
    // NaN picks the sharpest level; the clamp keeps the row inside this texture's run of levels.
    const float l = std::isnan(lod) ? 0.0f : std::clamp(lod, 0.0f, static_cast<float>(n - 1));
    // l is never negative, so truncation is floor: 2.25 with four levels mixes level 2 with a
    // quarter of level 3.
    const auto l0 = static_cast<std::int32_t>(l);
    const float t = l - static_cast<float>(l0);
    const vec4 c = texBilinear(f, first + l0, u, v, mode);
    if (t < kMinMipBlend || l0 + 1 >= n) return c;
    return mix4(c, texBilinear(f, first + l0 + 1, u, v, mode), t);
}

float texLodTerm(const RasterFrame& f, std::int32_t tex) {
    const std::int32_t first = TINFO(f, tex, TX_FIRST);
    // Converted to float before the product so large sizes cannot overflow an integer. A 1024 x
    // 256 level gives 9. A zero size gives minus infinity, and a lod offset from it by a finite
    // amount clamps to level 0 in texSample.
    return 0.5f * std::log2(static_cast<float>(LV(f, first, LV_WIDTH)) * static_cast<float>(LV(f, first, LV_HEIGHT)));
}

float matteAt(const RasterFrame& f, std::int32_t mat, const vec3& p) {
    const std::int32_t tex = MI(f, mat, MI_MATTE);
    if (tex < 0) return 1;
    // Each row is four floats of a projective matrix, applied to (p, 1); the three rows yield u, v
    // and w before the divide.
    const auto row = [&](int r) {
        const int k = M_MATTEXF + 4 * r;
        return MF(f, mat, k) * p.x + MF(f, mat, k + 1) * p.y + MF(f, mat, k + 2) * p.z + MF(f, mat, k + 3);
    };
    const float hu = row(0), hv = row(1), hw = row(2);
    // Written as a negated comparison so that NaN is also rejected; the same holds for the range
    // test on u and v below.
    if (!(hw > kMinW)) return 0;
    const float u = hu / hw, v = hv / hw;
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1)) return MF(f, mat, M_MATTEOUT);
    return texSample(f, tex, u, v, 0).w;
}

// Environment.

vec3 envFetch(const RasterFrame& f, std::int32_t level, std::int32_t x, std::int32_t y) {
    const std::int32_t w = ELV(f, level, LV_WIDTH), h = ELV(f, level, LV_HEIGHT);
    // A level without a size is black, so a missing environment adds no light.
    if (w < 1 || h < 1) return {0, 0, 0};
    const std::int64_t i =
        4 * (std::int64_t{ELV(f, level, LV_OFFSET)} + std::int64_t{std::clamp(y, 0, h - 1)} * w + wrapi(x, w));
    return {at(f.env, i), at(f.env, i + 1), at(f.env, i + 2)};
}

vec3 envBilinear(const RasterFrame& f, std::int32_t level, float u, float v) {
    const std::int32_t w = ELV(f, level, LV_WIDTH), h = ELV(f, level, LV_HEIGHT);
    if (w < 1 || h < 1) return {0, 0, 0};
    const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const float tx = fx - x0f, ty = fy - y0f;
    // Columns wrap round the horizon, but the row stays unwrapped so that envFetch can clamp it at
    // the poles.
    const std::int32_t x0 = wrapi(floorIndex(x0f, w), w), y0 = floorRow(y0f, h);
    const vec3 top = mix3(envFetch(f, level, x0, y0), envFetch(f, level, x0 + 1, y0), tx);
    const vec3 bottom = mix3(envFetch(f, level, x0, y0 + 1), envFetch(f, level, x0 + 1, y0 + 1), tx);
    return mix3(top, bottom, ty);
}

std::array<float, 4> cubicW(float t) {
    // The weights belong to texels -1, 0, 1 and 2 around the sample and sum to 1. At t = 0 they
    // are 0, 1, 0, 0, so a texel centre is reproduced; at t = 0.5 they are -0.0625, 0.5625,
    // 0.5625, -0.0625.
    const float t2 = t * t, t3 = t2 * t;
    return {-0.5f * t3 + t2 - 0.5f * t, 1.5f * t3 - 2.5f * t2 + 1, -1.5f * t3 + 2 * t2 + 0.5f * t,
            0.5f * t3 - 0.5f * t2};
}

vec3 envCubic(const RasterFrame& f, std::int32_t level, float u, float v) {
    const std::int32_t w = ELV(f, level, LV_WIDTH), h = ELV(f, level, LV_HEIGHT);
    if (w < 1 || h < 1) return {0, 0, 0};
    const float fx = u * static_cast<float>(w) - 0.5f, fy = v * static_cast<float>(h) - 0.5f;
    const float x0f = std::floor(fx), y0f = std::floor(fy);
    const std::array<float, 4> wx = cubicW(fx - x0f), wy = cubicW(fy - y0f);
    const std::int32_t x0 = floorIndex(x0f, w), y0 = floorRow(y0f, h);
    vec3 sum;
    for (int r = 0; r < 4; ++r) {
        vec3 line;
        for (int c = 0; c < 4; ++c)
            line = line + envFetch(f, level, x0 - 1 + c, y0 - 1 + r) * wx[static_cast<std::size_t>(c)];
        sum = sum + line * wy[static_cast<std::size_t>(r)];
    }
    // The negative outer weights can undershoot beside a bright texel, and negative light must not
    // get out.
    return {std::max(0.0f, sum.x), std::max(0.0f, sum.y), std::max(0.0f, sum.z)};
}

vec2 dirToEquirect(const vec3& d, float rotation) {
    // With no rotation, direction (0, 0, -1) falls on the picture's centre, u = 0.5, v = 0.5, and
    // straight up on v = 0.
    const float a = (std::atan2(d.x, -d.z) + rotation) / (2 * kRasterPi) + 0.5f;
    // Taking off the floor brings any rotation back into one turn. The clamp guards acos against a
    // unit vector whose y has rounded just past 1.
    return {a - std::floor(a), std::acos(std::clamp(d.y, -1.0f, 1.0f)) / kRasterPi};
}

vec3 envSpecular(const RasterFrame& f, const vec3& d, float roughness, float rotation, std::int32_t levels) {
    if (levels < 1) return {0, 0, 0};
    const vec2 uv = dirToEquirect(d, rotation);
    // Roughness spreads linearly over the levels: 0.5 with six levels gives 2.5, an even mix of
    // levels 2 and 3.
    const float lf =
        (std::isnan(roughness) ? 0.0f : std::clamp(roughness, 0.0f, 1.0f)) * static_cast<float>(levels - 1);
    const auto l0 = static_cast<std::int32_t>(lf);
    const float t = lf - static_cast<float>(l0);
    // Near-mirror reflections show the base level's texels, so they get the smoother cubic filter;
    // blurrier levels make do with bilinear.
    const vec3 c = l0 == 0 && lf < 0.5f ? envCubic(f, 0, uv.x, uv.y) : envBilinear(f, l0, uv.x, uv.y);
    if (t < kMinMipBlend || l0 + 1 >= levels) return c;
    return mix3(c, envBilinear(f, l0 + 1, uv.x, uv.y), t);
}

vec3 envIrradiance(const RasterFrame& f, const vec3& n, float rotation) {
    constexpr float c1 = 0.429043f, c2 = 0.511664f, c3 = 0.743125f, c4 = 0.886227f, c5 = 0.247708f;
    const float s = std::sin(rotation), c = std::cos(rotation);
    // This turns the normal about y by the same angle and in the same sense as dirToEquirect. The
    // two must change together, or diffuse light and reflections would come from different sides.
    const float x = n.x * c - n.z * s, y = n.y, z = n.x * s + n.z * c;
    std::array<float, 3> e{};
    for (int ch = 0; ch < 3; ++ch) {
        const auto L = [&](int k) { return ESH(f, 3 * k + ch); };
        const float v = c1 * L(8) * (x * x - y * y) + c3 * L(6) * z * z + c4 * L(0) - c5 * L(6) +
                        2 * c1 * (L(4) * x * y + L(7) * x * z + L(5) * y * z) +
                        2 * c2 * (L(3) * x + L(1) * y + L(2) * z);
        // The nine-term polynomial can dip below zero facing away from a strong light.
        e[static_cast<std::size_t>(ch)] = std::max(0.0f, v);
    }
    return {e[0], e[1], e[2]};
}

vec2 lut(const RasterFrame& f, std::int32_t roughness, std::int32_t angle) {
    // The table has 32 rows of 32 pairs: roughness row 2, angle column 3 starts at entry (64 + 3)
    // * 2 = 134.
    const int i = (32 * std::clamp(roughness, 0, 31) + std::clamp(angle, 0, 31)) * 2;
    return {BRDF(f, i), BRDF(f, i + 1)};
}

vec2 envBRDF(const RasterFrame& f, float cosView, float roughness) {
    const auto unit = [](float x) { return std::isnan(x) ? 0.0f : std::clamp(x, 0.0f, 1.0f); };
    // The end entries stand for exactly 0 and 1, so there are 31 steps. At 1 both neighbours are
    // entry 31 and the blend has no effect.
    const float fr = unit(roughness) * 31, fv = unit(cosView) * 31;
    const auto r0 = static_cast<std::int32_t>(fr), v0 = static_cast<std::int32_t>(fv);
    const std::int32_t r1 = std::min(r0 + 1, 31), v1 = std::min(v0 + 1, 31);
    const float tr = fr - static_cast<float>(r0), tv = fv - static_cast<float>(v0);
    return mix2(mix2(lut(f, r0, v0), lut(f, r0, v1), tv), mix2(lut(f, r1, v0), lut(f, r1, v1), tv), tr);
}

// Shadows.

vec3 shadowPush(const RasterFrame& f, std::int32_t light, const vec3& p, const vec3& n, float softness, float nDotL) {
    // Counted in shadow texels: a wider filter and a more grazing light both need more distance to
    // keep a surface from shadowing itself. Softness 2 with nDotL 0.5 gives 1.5 + 2 + 1.5 = 5
    // texels.
    const float push = 1.5f + std::max(0.0f, softness) + 3 * (1 - saturatef(nDotL));
    return p + n * (push * SHI(f, light, SH_TEXEL));
}

float shadowFactor(const RasterFrame& f, std::int32_t light, const vec3& p, const vec3& n, float softness,
                   float strength, float nDotL) {
    const vec3 q = shadowPush(f, light, p, n, softness, nDotL);
    std::int32_t record = light;
    if (SHI(f, light, SH_CUBE) >= 0.5f) {
        // The face is chosen from the pushed point, the same one that is projected later, so face
        // and lookup agree near cube edges.
        const vec3 d = q - vec3{LT(f, light, L_POS), LT(f, light, L_POS + 1), LT(f, light, L_POS + 2)};
        const float ax = std::fabs(d.x), ay = std::fabs(d.y), az = std::fabs(d.z);
        int face;
        // The axis of greatest magnitude picks the face, ties going to x, then y. An offset of (1,
        // -3, 2) gives face 3, the negative y side.
        if (ax >= ay && ax >= az) face = d.x >= 0 ? 0 : 1;
        else if (ay >= az) face = d.y >= 0 ? 2 : 3;
        else face = d.z >= 0 ? 4 : 5;
        record = static_cast<std::int32_t>(SHI(f, light, SH_FACE0)) + face;
        // A face without a map shadows nothing.
        if (SHI(f, record, SH_SIZE) < 0.5f) return 1;
    }
    const float lit = shadowMapFactor(f, record, q, softness);
    // Strength fades the shadow towards lit: a lit share of 0.25 at strength 0.5 gives 0.625.
    return 1 + (lit - 1) * saturatef(strength);
}

float shadowMapFactor(const RasterFrame& f, std::int32_t record, const vec3& p, float softness) {
    const auto row = [&](int r) {
        const int k = SH_VP + 4 * r;
        return SHI(f, record, k) * p.x + SHI(f, record, k + 1) * p.y + SHI(f, record, k + 2) * p.z +
               SHI(f, record, k + 3);
    };
    const float cx = row(0), cy = row(1), cz = row(2), cw = row(3);
    if (!(cw > kMinW)) return 1;
    const float u = cx / cw * 0.5f + 0.5f, v = cy / cw * 0.5f + 0.5f, z = cz / cw;
    // Points outside the map's picture or beyond its far depth count as lit, and so does NaN,
    // which would otherwise reach the integer casts.
    if (!(u >= 0 && u <= 1 && v >= 0 && v <= 1 && z <= 1)) return 1;
    const auto size = static_cast<std::int32_t>(SHI(f, record, SH_SIZE));
    if (size < 1) return 1;
    const float test = z - (SHI(f, record, SH_PERSP) >= 0.5f ? kPerspectiveBias : kOrthoBias);
    const float fx = static_cast<float>(size) * u - 0.5f, fy = static_cast<float>(size) * v - 0.5f;
    const float rho = std::max(0.0f, softness);
    // The filter reaches rho + 1 texels either way, and this range covers each texel with weight.
    // For fx = 10.25 and rho = 1 it runs from 9 to 12.
    const auto x0 = static_cast<std::int32_t>(std::floor(fx - rho)),
               x1 = static_cast<std::int32_t>(std::ceil(fx + rho));
    const auto y0 = static_cast<std::int32_t>(std::floor(fy - rho)),
               y1 = static_cast<std::int32_t>(std::ceil(fy + rho));
    // No division follows the loops, because the weights along each axis sum to 1. In that example
    // they are 0.140625, 0.484375, 0.359375 and 0.015625.
    float lit = 0;
    for (std::int32_t y = y0; y <= y1; ++y) {
        const float wy = shadowWeight(fy, rho, y);
        if (!(wy > 0)) continue;
        for (std::int32_t x = x0; x <= x1; ++x) {
            const float wx = shadowWeight(fx, rho, x);
            if (!(wx > 0)) continue;
            lit += wx * wy * shadowCmp(f, record, x, y, test);
        }
    }
    return lit;
}

float hatIntegral(float u) {
    // The pieces meet at 0.5 for u = 0 and reach 1 at u = 1, so the differences taken in
    // shadowWeight stay continuous.
    if (u <= -1) return 0;
    if (u <= 0) return 0.5f * (u + 1) * (u + 1);
    if (u < 1) return 1 - 0.5f * (1 - u) * (1 - u);
    return 1;
}

float shadowWeight(float x, float rho, std::int32_t i) {
    const float d = x - static_cast<float>(i);
    if (rho < kMinSoftness) return std::max(0.0f, 1 - std::fabs(d));
    // The average of the unit hat over a box from d - rho to d + rho, which amounts to bilinear
    // filtering smeared over the softness.
    return (hatIntegral(d + rho) - hatIntegral(d - rho)) / (2 * rho);
}

float shadowCmp(const RasterFrame& f, std::int32_t record, std::int32_t x, std::int32_t y, float z) {
    const auto size = static_cast<std::int32_t>(SHI(f, record, SH_SIZE));
    // Filter texels that hang over the map's border count as lit, which matches the treatment of
    // points outside it.
    if (x < 0 || y < 0 || x >= size || y >= size) return 1;
    const auto first = static_cast<std::int64_t>(SHI(f, record, SH_OFFSET));
    const std::int64_t area = std::int64_t{size} * size;
    // The main depth is tested first: whatever it hides is fully dark, whether or not a fading
    // cell lies there too.
    if (z > at(f.shadows, first + std::int64_t{y} * size + x)) return 0;
    if (SHI(f, record, SH_FADING) >= 0.5f) {
        const auto fx0 = static_cast<std::int32_t>(SHI(f, record, SH_FADEX0));
        const auto fy0 = static_cast<std::int32_t>(SHI(f, record, SH_FADEY0));
        const auto fw = static_cast<std::int32_t>(SHI(f, record, SH_FADEW));
        const auto fh = static_cast<std::int32_t>(SHI(f, record, SH_FADEH));
        const std::int32_t rx = x - fx0, ry = y - fy0;
        if (rx >= 0 && ry >= 0 && rx < fw && ry < fh) {
            // The fading rectangle follows the size x size depths as fw x fh depths and then as
            // many shadow amounts. With first 0, size 4, fw 2, fh 3, the cell rx = 1, ry = 2 has
            // its depth at 16 + 4 + 1 = 21 and its amount at 27.
            const std::int64_t cell = first + area + std::int64_t{ry} * fw + rx;
            if (z > at(f.shadows, cell)) return 1 - at(f.shadows, cell + std::int64_t{fw} * fh);
        }
    }
    return 1;
}

// BRDF terms.

float fresnelTerm(float c, float metalness) {
    // For metals the cosine is kept at 0.1 or above; at metalness 0 it passes unchanged.
    const float ct = c + (std::max(c, 0.1f) - c) * metalness;
    // Without metalness this is Schlick's fifth power, 0.03125 at c = 0.5. For a full metal at the
    // same cosine the second term is larger, about 0.065, so the floor at 0 is needed.
    return std::max(std::pow(1 - ct, 5.0f) - metalness * 8.34f * ct * std::pow(1 - ct, 6.0f), 0.0f);
}

float D_GGX(float nDotH, float a2) {
    const float d = nDotH * nDotH * (a2 - 1) + 1;
    // The small constant keeps the peak finite when a2 is 0. At nDotH = 1 the value is close to 1
    // / (pi * a2), or 1.27 for a2 = 0.25.
    return a2 / (kRasterPi * d * d + 1e-7f);
}

float V_Smith(float nDotV, float nDotL, float a2) {
    const float gv = nDotL * std::sqrt(nDotV * nDotV * (1 - a2) + a2);
    const float gl = nDotV * std::sqrt(nDotL * nDotL * (1 - a2) + a2);
    // The specular denominator 4 * nDotL * nDotV is already contained: with a2 = 0 this is close
    // to its reciprocal. A caller multiplies by the result and must not divide again.
    return 0.5f / (gv + gl + 1e-6f);
}

// Picture placement.

vec2 texUV(const vec2& uv, float scale, float rotation) {
    // The early return hands back the coordinates bit for bit, without rounding from the round
    // trip through the centre.
    if (scale == 1 && rotation == 0) return uv;
    const float x = (uv.x - 0.5f) * scale, y = (uv.y - 0.5f) * scale;
    const float c = std::cos(rotation), s = std::sin(rotation);
    return {x * c - y * s + 0.5f, x * s + y * c + 0.5f};
}

// Maps a canvas point back into the picture, so the placement is undone: offset first, then
// rotation, then size. With size 2 and nothing else set, c.x = 1 gives 0.75, and the picture
// appears twice as large.
vec2 basePlace(const RasterFrame& f, std::int32_t mat, const vec2& c, float aspect) {
    const float ox = MF(f, mat, M_BASEXF), oy = MF(f, mat, M_BASEXF + 1);
    const float size = MF(f, mat, M_BASEXF + 2), r = MF(f, mat, M_BASEXF + 3);
    if (size == 1 && r == 0 && ox == 0 && oy == 0) return c;
    const float a = std::max(1e-4f, aspect);
    // x is stretched by the aspect so that the rotation works in square units, and divided by it
    // again at the end; otherwise a turned picture would shear.
    const float px = (c.x - (0.5f + ox)) * a, py = c.y - (0.5f + oy);
    const float cr = std::cos(r), sr = std::sin(r), z = std::max(1e-4f, size);
    const float qx = (px * cr + py * sr) / z, qy = (-px * sr + py * cr) / z;
    return {qx / a + 0.5f, qy + 0.5f};
}

float baseAspect(const RasterFrame& f, std::int32_t tex) {
    const std::int32_t first = TINFO(f, tex, TX_FIRST);
    return static_cast<float>(LV(f, first, LV_WIDTH)) / static_cast<float>(std::max(1, LV(f, first, LV_HEIGHT)));
}

// The display transform.

vec3 toneMap(const vec3& c, std::int32_t mode) {
    const auto filmic = [](float x) { return saturatef(x * (2.51f * x + 0.03f) / (x * (2.43f * x + 0.59f) + 0.14f)); };
    if (mode == 1) return {filmic(c.x), filmic(c.y), filmic(c.z)};
    // Brings unbounded light under 1: a value of 3 becomes 0.75.
    if (mode == 2) return {c.x / (1 + c.x), c.y / (1 + c.y), c.z / (1 + c.z)};
    return c;
}

vec3 encodeC(const vec3& c, std::int32_t mode) {
    // A negative base with a fractional exponent would give NaN.
    const auto power = [](float x) { return std::pow(std::max(x, 0.0f), 1.0f / 2.4f); };
    if (mode == 1) return {l2s(c.x), l2s(c.y), l2s(c.z)};
    if (mode == 2) return {power(c.x), power(c.y), power(c.z)};
    return c;
}

vec4 displayTransform(const RasterFrame& f, const vec4& c) {
    // The curves are not linear, so they must see straight colour: 0.25 at alpha 0.5 is treated as
    // 0.5 and multiplied by alpha again afterwards. Zero alpha gives black without a division.
    const vec3 straight = c.w > 0 ? vec3{c.x, c.y, c.z} * (1 / c.w) : vec3{};
    const vec3 shown = encodeC(toneMap(straight * P(f, P_EXPOSURE), static_cast<std::int32_t>(P(f, P_TONEMAP))),
                               static_cast<std::int32_t>(P(f, P_ENCODING))) *
                       c.w;
    return {shown.x, shown.y, shown.z, c.w};
}

// Depth of field.

float cocOf(const RasterFrame& f, float depth) {
    if (depth >= kNoDepth) return 0;
    // Amount and largest radius are given for a picture 1080 pixels high, so at 2160 both double
    // and the blur keeps its relative size.
    const float scale = P(f, P_H) / 1080, maxR = P(f, P_MAXR) * scale, focus = P(f, P_FOCUS);
    const float mode = P(f, P_DOFMODE);
    // Mode 1 keeps what is nearer than the focus sharp, mode 2 what is farther.
    if (mode == 1 && depth < focus) return 0;
    if (mode == 2 && depth > focus) return 0;
    // With amount 20, scale 1, focus 4 and depth 8 the radius is 20 * 4 / 8 = 10, unless maxR is
    // smaller. The floor on depth keeps the division finite at the camera.
    return std::clamp(P(f, P_AMOUNT) * scale * std::fabs(depth - focus) / std::max(depth, 1e-3f), 0.0f, maxR);
}

// A disk no larger than the cell keeps everything, so a radius of 0 gives 1; radius 2 with area 1
// gives about 0.08.
float ownShare(float coc, float area) { return std::min(1.0f, area / std::max(kRasterPi * coc * coc, area)); }

float smooth01(float a, float b, float x) {
    // a and b must differ, since equal ends can divide zero by zero. With a above b the step falls
    // instead of rising.
    const float t = saturatef((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

}  // namespace oxle::render
