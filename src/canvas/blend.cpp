#include "canvas/blend.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "canvas/curve_table.h"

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

// The encode's power segment at kEncodeSteps points an octave from 2^-9 (below
// the linear foot) up to 2, indexed by the float's exponent and top mantissa
// bits; the decode's at kDecodeSteps evenly spaced points a unit from 0 to 2.
constexpr int kEncodeOctaves = 10;
constexpr int kEncodeFirstOctave = -9;
constexpr int kEncodeStepBits = 8;
constexpr int kEncodeSteps = 1 << kEncodeStepBits;
constexpr int kFractionBits = 23 - kEncodeStepBits;
constexpr float kTableEnd = 2;
constexpr int kDecodeSteps = 1024;

// The power segments as srgbEncode and srgbDecode work them out, so that the
// tables are exact at their samples (white stays white: blend functions such
// as colour burn step at 1).
float encodePower(float c) { return 1.055f * std::pow(c, 1 / 2.4f) - 0.055f; }
float decodePower(float c) { return std::pow((c + 0.055f) / 1.055f, 2.4f); }

const std::array<float, kEncodeOctaves* kEncodeSteps + 1> kEncodeTable = [] {
    std::array<float, kEncodeOctaves * kEncodeSteps + 1> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
        const int k = static_cast<int>(i);
        const double x =
            std::ldexp(1.0 + (k % kEncodeSteps) / double{kEncodeSteps}, k / kEncodeSteps + kEncodeFirstOctave);
        t[i] = encodePower(static_cast<float>(x));
    }
    return t;
}();

const std::array<float, 2 * kDecodeSteps + 1> kDecodeTable = [] {
    std::array<float, 2 * kDecodeSteps + 1> t{};
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = decodePower(static_cast<float>(i) / kDecodeSteps);
    return t;
}();

inline float encodeByTable(float c) {
    c = std::max(c, 0.0f);
    if (c < 0.0031308f) return 12.92f * c;
    if (!(c < kTableEnd)) return srgbEncode(c);  // HDR, infinity, NaN
    const auto bits = std::bit_cast<std::uint32_t>(c);
    // The exponent and the top mantissa bits together count the steps from 1
    // at 2^0 (the exponent's bias and the first octave folded in).
    const int i = static_cast<int>(bits >> kFractionBits) - ((127 + kEncodeFirstOctave) << kEncodeStepBits);
    const float f =
        static_cast<float>(static_cast<int>(bits & ((1u << kFractionBits) - 1))) * (1.0f / (1u << kFractionBits));
    const float* t = kEncodeTable.data() + i;
    return t[0] + (t[1] - t[0]) * f;
}

inline float decodeByTable(float c) {
    c = std::max(c, 0.0f);
    if (c < 0.04045f) return c / 12.92f;
    if (!(c < kTableEnd)) return srgbDecode(c);  // HDR, infinity, NaN
    const float x = c * kDecodeSteps;
    const int i = static_cast<int>(x);
    const float f = x - static_cast<float>(i);
    const float* t = kDecodeTable.data() + i;
    return t[0] + (t[1] - t[0]) * f;
}

#if defined(__x86_64__)
const auto kEncodeWithSteps = tableSteps(kEncodeTable);
const auto kDecodeWithSteps = tableSteps(kDecodeTable);

// The two table reads on eight values at a time, the same steps in the same
// order (the tables read by gathers). An eight holding a value past the
// tables (2 and up, infinities, NaN) goes through the one-value loop.
[[gnu::target("avx2")]] void encodeRunAvx2(float* v, int n) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 foot = _mm256_set1_ps(0.0031308f);
    const __m256 end = _mm256_set1_ps(kTableEnd);
    const __m256 slope = _mm256_set1_ps(12.92f);
    const __m256 fractionScale = _mm256_set1_ps(1.0f / (1u << kFractionBits));
    const __m256i fractionBits = _mm256_set1_epi32((1 << kFractionBits) - 1);
    const __m256i first = _mm256_set1_epi32((127 + kEncodeFirstOctave) << kEncodeStepBits);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        // max with 0 first keeps NaN, as std::max(c, 0.0f) does.
        const __m256 c = _mm256_max_ps(zero, _mm256_loadu_ps(v + i));
        const __m256 onFoot = _mm256_cmp_ps(c, foot, _CMP_LT_OQ);
        if (_mm256_movemask_ps(_mm256_cmp_ps(c, end, _CMP_LT_OQ)) != 0xFF) {
            for (int k = i; k < i + 8; ++k) v[k] = encodeByTable(v[k]);
            continue;
        }
        // The foot's lanes read the table at 1, to stay inside it.
        const __m256i bits = _mm256_castps_si256(_mm256_blendv_ps(c, _mm256_set1_ps(1.0f), onFoot));
        const __m256i index = _mm256_sub_epi32(_mm256_srli_epi32(bits, kFractionBits), first);
        const __m256 f = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bits, fractionBits)), fractionScale);
        const __m256 curve = readBetween(kEncodeWithSteps.data(), index, f);
        _mm256_storeu_ps(v + i, _mm256_blendv_ps(curve, _mm256_mul_ps(slope, c), onFoot));
    }
    for (; i < n; ++i) v[i] = encodeByTable(v[i]);
}

[[gnu::target("avx2")]] void decodeRunAvx2(float* v, int n) {
    const __m256 zero = _mm256_setzero_ps();
    const __m256 foot = _mm256_set1_ps(0.04045f);
    const __m256 end = _mm256_set1_ps(kTableEnd);
    const __m256 slope = _mm256_set1_ps(12.92f);
    const __m256 steps = _mm256_set1_ps(float{kDecodeSteps});
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 c = _mm256_max_ps(zero, _mm256_loadu_ps(v + i));
        if (_mm256_movemask_ps(_mm256_cmp_ps(c, end, _CMP_LT_OQ)) != 0xFF) {
            for (int k = i; k < i + 8; ++k) v[k] = decodeByTable(v[k]);
            continue;
        }
        // Every lane below 2 indexes the table, the foot's included.
        const __m256 x = _mm256_mul_ps(c, steps);
        const __m256i index = _mm256_cvttps_epi32(x);
        const __m256 f = _mm256_sub_ps(x, _mm256_cvtepi32_ps(index));
        const __m256 curve = readBetween(kDecodeWithSteps.data(), index, f);
        const __m256 onFoot = _mm256_cmp_ps(c, foot, _CMP_LT_OQ);
        // The foot's division only where a lane is on it.
        _mm256_storeu_ps(
            v + i, _mm256_movemask_ps(onFoot) == 0 ? curve : _mm256_blendv_ps(curve, _mm256_div_ps(c, slope), onFoot));
    }
    for (; i < n; ++i) v[i] = decodeByTable(v[i]);
}

#endif

// The encode's or the decode's table reads on n values in place.
void tableRun(bool encode, float* v, int n) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        (encode ? encodeRunAvx2 : decodeRunAvx2)(v, n);
        return;
    }
#endif
    for (int i = 0; i < n; ++i) v[i] = encode ? encodeByTable(v[i]) : decodeByTable(v[i]);
}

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

// The fast rows of the sRGB-encoded blenders: blendPixel's steps in the same
// order, with the transfer curves by table, over a chunk of pixels at a time
// and one loop per step, so that the arithmetic runs as vector code.
constexpr int kGammaChunk = 64;

template <int F>
void mixChannels(const float* cb, const float* cs, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = channel(F, cb[i], cs[i]);
}
using MixChannels = void (*)(const float*, const float*, float*, int);
template <std::size_t... F>
constexpr std::array<MixChannels, sizeof...(F)> mixChannelsTable(std::index_sequence<F...>) {
    return {mixChannels<static_cast<int>(F)>...};
}
// The separable functions, kNormal up to kExclusion.
constexpr auto kMixChannels = mixChannelsTable(std::make_index_sequence<kHue>{});

#if defined(__x86_64__)
// The same loops eight values at a time (no fused multiply-adds: each value
// goes through the same operations as above).
template <int F>
[[gnu::target("avx2")]] void mixChannelsAvx2(const float* cb, const float* cs, float* out, int n) {
    for (int i = 0; i < n; ++i) out[i] = channel(F, cb[i], cs[i]);
}
template <std::size_t... F>
constexpr std::array<MixChannels, sizeof...(F)> mixChannelsAvx2Table(std::index_sequence<F...>) {
    return {mixChannelsAvx2<static_cast<int>(F)>...};
}
constexpr auto kMixChannelsAvx2 = mixChannelsAvx2Table(std::make_index_sequence<kHue>{});
#endif

// One channel of n values at one place; `cs`, `cb` and `mixed` hold each of
// the three colour channels in a plane of its own (the plane of channel c
// from c x n on), so that each step runs along contiguous values.

// Whether the n pixels hold the same bits.
bool sameTexelsPlain(const Float4* p, int n) {
    for (int i = 1; i < n; ++i)
        if (std::memcmp(&p[i], &p[0], sizeof(Float4)) != 0) return false;
    return true;
}

// What a pixel of an sRGB-encoded row needs: nothing (the destination stays
// as it is), the source copied in, or the curves.
struct Settling {
    bool keepUnderClear = false;   // a transparent source leaves the destination
    bool copyOpaque = false;       // an opaque source replaces the destination
    bool keepOpaqueBelow = false;  // an opaque destination stays on top
};

Settling settlingOf(const Blender& b, int function) {
    return {keepsDestinationUnderTransparent(b), b.kind == Blender::Kind::Gamma && function == kNormal,
            b.kind == Blender::Kind::GammaUnder};
}

// Whether two texels hold nothing but zero bits.
inline bool zeroBits(const Float4* p) {
    std::uint64_t w[4];
    std::memcpy(w, p, sizeof w);
    return (w[0] | w[1] | w[2] | w[3]) == 0;
}

// Zero in every channel (negative zeros included; NaN is not).
inline bool clearTexel(const Float4& p) { return (p.x == 0) & (p.y == 0) & (p.z == 0) & (p.w == 0); }

// The steps of gammaRow that move between pixels and planes, one value at a
// time (PlainSteps) or eight (WideSteps, the same operations on each value).
struct PlainSteps {
    static bool sameTexels(const Float4* p, int n) { return sameTexelsPlain(p, n); }
    // Whether any of the n pixels might be settled without the curves (true
    // may be said of pixels that are not; false never of pixels that are).
    static bool anySettled(const Settling& k, const Float4* s, const Float4* d, const float* cov, int n) {
        bool any = false;
        for (int i = 0; i < n; ++i) {
            const float c = cov ? cov[i] : 1.0f;
            any |= (c == 0) | (k.keepUnderClear & (c == 1) & clearTexel(s[i])) | (k.keepOpaqueBelow & (d[i].w == 1)) |
                   (k.copyOpaque & (s[i].w == 1));
        }
        return any;
    }
    static bool oneValue(const float* v, int n) {
        for (int i = 1; i < n; ++i)
            if (v[i] != v[0]) return false;
        return true;
    }
    // The alphas of n premultiplied pixels into `alpha`, their straight
    // colours into the three planes of `planes`.
    static void straight(const Float4* p, int n, float* alpha, float* planes) { straightFrom(0, p, n, alpha, planes); }
    static void straightFrom(int from, const Float4* p, int n, float* alpha, float* planes) {
        for (int i = from; i < n; ++i) {
            const Float4 q = p[i];
            const float qs = 1 / q.w;
            alpha[i] = q.w;
            planes[i] = q.w > 0 ? q.x * qs : 0.0f;
            planes[n + i] = q.w > 0 ? q.y * qs : 0.0f;
            planes[2 * n + i] = q.w > 0 ? q.z * qs : 0.0f;
        }
    }
    // The decoded straight result premultiplied by its alpha, mixed into d
    // by coverage (1 without).
    static void store(const float* mixed, const float* alpha, const float* cov, Float4* d, int n) {
        storeFrom(0, mixed, alpha, cov, d, n);
    }
    static void storeFrom(int from, const float* mixed, const float* alpha, const float* cov, Float4* d, int n) {
        for (int i = from; i < n; ++i) {
            const float a = alpha[i];
            const bool shown = a > 0;
            const Float4 r = shown ? Float4{mixed[i] * a, mixed[n + i] * a, mixed[2 * n + i] * a, a} : Float4{};
            const float c = cov ? cov[i] : 1.0f;
            d[i] = d[i] + (r - d[i]) * c;
        }
    }
};

#if defined(__x86_64__)
struct WideSteps {
    // Pixels p and p + 4 in one register.
    [[gnu::target("avx2")]] static __m256 pair(const Float4* p) {
        return _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(&p[0].x)), _mm_loadu_ps(&p[4].x), 1);
    }
    // Eight pixels as four planes of eight (x, y, z, w), and back.
    [[gnu::target("avx2")]] static void toPlanes(const Float4* p, __m256& x, __m256& y, __m256& z, __m256& w) {
        const __m256 m0 = pair(p), m1 = pair(p + 1), m2 = pair(p + 2), m3 = pair(p + 3);
        const __m256 t0 = _mm256_unpacklo_ps(m0, m1), t1 = _mm256_unpackhi_ps(m0, m1);
        const __m256 t2 = _mm256_unpacklo_ps(m2, m3), t3 = _mm256_unpackhi_ps(m2, m3);
        x = _mm256_shuffle_ps(t0, t2, 0x44);
        y = _mm256_shuffle_ps(t0, t2, 0xEE);
        z = _mm256_shuffle_ps(t1, t3, 0x44);
        w = _mm256_shuffle_ps(t1, t3, 0xEE);
    }
    [[gnu::target("avx2")]] static void fromPlanes(__m256 x, __m256 y, __m256 z, __m256 w, Float4* p) {
        const __m256 t0 = _mm256_unpacklo_ps(x, y), t1 = _mm256_unpackhi_ps(x, y);
        const __m256 t2 = _mm256_unpacklo_ps(z, w), t3 = _mm256_unpackhi_ps(z, w);
        const __m256 m[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xEE)};
        for (int k = 0; k < 4; ++k) {
            _mm_storeu_ps(&p[k].x, _mm256_castps256_ps128(m[k]));
            _mm_storeu_ps(&p[k + 4].x, _mm256_extractf128_ps(m[k], 1));
        }
    }
    // The compare masks of eight pixels side by side, a nibble a pixel: of
    // the channels but their signs against zero (a clear pixel's nibble is
    // full), or of the channels against one (an opaque pixel's top bit).
    [[gnu::target("avx2")]] static std::uint32_t fourPairMasks(const Float4* p, bool zeros) {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
        std::uint32_t m = 0;
        for (int q = 0; q < 4; ++q) {
            const __m256 v = _mm256_loadu_ps(&p[2 * q].x);
            const __m256 c = zeros ? _mm256_cmp_ps(_mm256_and_ps(v, magnitude), zero, _CMP_EQ_OQ)
                                   : _mm256_cmp_ps(v, one, _CMP_EQ_OQ);
            m |= static_cast<std::uint32_t>(_mm256_movemask_ps(c)) << (8 * q);
        }
        return m;
    }
    // anySettled eight pixels at a time: any coverage of 0, any pixel whose
    // bits but the signs are zero, any alpha of 1 where that settles.
    [[gnu::target("avx2")]] static bool anySettled(const Settling& k, const Float4* s, const Float4* d,
                                                   const float* cov, int n) {
        const __m256 zero = _mm256_setzero_ps();
        int i = 0;
        if (cov) {
            for (; i + 8 <= n; i += 8)
                if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(cov + i), zero, _CMP_EQ_OQ)) != 0) return true;
            for (; i < n; ++i)
                if (cov[i] == 0) return true;
        }
        constexpr std::uint32_t kFirstBits = 0x11111111u, kAlphaBits = 0x88888888u;
        for (i = 0; i + 8 <= n; i += 8) {
            if (k.keepUnderClear) {
                const std::uint32_t m = fourPairMasks(s + i, true);
                if ((m & (m >> 1) & (m >> 2) & (m >> 3) & kFirstBits) != 0) return true;
            }
            if (k.copyOpaque && (fourPairMasks(s + i, false) & kAlphaBits) != 0) return true;
            if (k.keepOpaqueBelow && (fourPairMasks(d + i, false) & kAlphaBits) != 0) return true;
        }
        return i < n && PlainSteps::anySettled(k, s + i, d + i, cov ? cov + i : nullptr, n - i);
    }
    // sameTexels four pixels at a time, by their bits.
    [[gnu::target("avx2")]] static bool sameTexels(const Float4* p, int n) {
        const __m256i first = _mm256_castps_si256(_mm256_broadcast_ps(reinterpret_cast<const __m128*>(&p[0].x)));
        int i = 0;
        for (; i + 4 <= n; i += 4) {
            const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&p[i].x));
            const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(&p[i + 2].x));
            const __m256i same = _mm256_and_si256(_mm256_cmpeq_epi32(a, first), _mm256_cmpeq_epi32(b, first));
            if (_mm256_movemask_epi8(same) != -1) return false;
        }
        for (; i < n; ++i)
            if (std::memcmp(&p[i], &p[0], sizeof(Float4)) != 0) return false;
        return true;
    }
    [[gnu::target("avx2")]] static bool oneValue(const float* v, int n) {
        const __m256 first = _mm256_set1_ps(v[0]);
        int i = 0;
        for (; i + 8 <= n; i += 8)
            if (_mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(v + i), first, _CMP_EQ_OQ)) != 0xFF) return false;
        for (; i < n; ++i)
            if (v[i] != v[0]) return false;
        return true;
    }
    [[gnu::target("avx2")]] static void straight(const Float4* p, int n, float* alpha, float* planes) {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            __m256 x, y, z, w;
            toPlanes(p + i, x, y, z, w);
            const __m256 scale = _mm256_div_ps(one, w);
            const __m256 shown = _mm256_cmp_ps(w, zero, _CMP_GT_OQ);
            _mm256_storeu_ps(alpha + i, w);
            _mm256_storeu_ps(planes + i, _mm256_and_ps(shown, _mm256_mul_ps(x, scale)));
            _mm256_storeu_ps(planes + n + i, _mm256_and_ps(shown, _mm256_mul_ps(y, scale)));
            _mm256_storeu_ps(planes + 2 * n + i, _mm256_and_ps(shown, _mm256_mul_ps(z, scale)));
        }
        PlainSteps::straightFrom(i, p, n, alpha, planes);
    }
    [[gnu::target("avx2")]] static void store(const float* mixed, const float* alpha, const float* cov, Float4* d,
                                              int n) {
        const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1.0f);
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            const __m256 a = _mm256_loadu_ps(alpha + i);
            const __m256 shown = _mm256_cmp_ps(a, zero, _CMP_GT_OQ);
            const __m256 c = cov ? _mm256_loadu_ps(cov + i) : one;
            const __m256 r[4] = {_mm256_and_ps(shown, _mm256_mul_ps(_mm256_loadu_ps(mixed + i), a)),
                                 _mm256_and_ps(shown, _mm256_mul_ps(_mm256_loadu_ps(mixed + n + i), a)),
                                 _mm256_and_ps(shown, _mm256_mul_ps(_mm256_loadu_ps(mixed + 2 * n + i), a)),
                                 _mm256_and_ps(shown, a)};
            __m256 q[4];
            toPlanes(d + i, q[0], q[1], q[2], q[3]);
            for (int k = 0; k < 4; ++k) q[k] = _mm256_add_ps(q[k], _mm256_mul_ps(_mm256_sub_ps(r[k], q[k]), c));
            fromPlanes(q[0], q[1], q[2], q[3], d + i);
        }
        PlainSteps::storeFrom(i, mixed, alpha, cov, d, n);
    }
};
#endif

// The three planes of n straight colours, encoded; a colour the same
// throughout is encoded once.
template <class Steps>
void encodePlanes(float* planes, int n) {
    if (Steps::oneValue(planes, n) && Steps::oneValue(planes + n, n) && Steps::oneValue(planes + 2 * n, n)) {
        float three[3] = {planes[0], planes[n], planes[2 * n]};
        tableRun(true, three, 3);
        for (int c = 0; c < 3; ++c) std::fill_n(planes + c * n, n, three[c]);
        return;
    }
    tableRun(true, planes, 3 * n);
}

// Settles the pixels from `from` on that need no curves and lists the first
// (up to kGammaChunk) that do in `listed`; returns where it stopped. Each
// pixel is settled by itself alone, so a pixel's result never depends on its
// neighbours: untouched under a transparent source at no or full coverage
// (without the curves it comes back bit for bit, through them within the
// tables' error), the source itself where it is opaque in Normal mode,
// untouched where an opaque destination stays on top, and untouched where
// nothing covers it.
template <class Steps>
int settlePixels(const Settling& k, const Float4* src, Float4* dst, const float* coverage, int from, int count,
                 int* listed, int& n) {
    // Whole chunks that settle alike (an opaque layer in Normal mode, the
    // background under an opaque frame) and chunks with nothing to settle (a
    // picture drawn all over) are found by a quick look first; each pixel
    // ends as the loop below would leave it.
    const int ahead = std::min(kGammaChunk, count - from);
    const auto opaque = [](const Float4& p) { return p.w == 1; };
    n = 0;
    if (k.copyOpaque && std::all_of(src + from, src + from + ahead, opaque)) {
        for (int i = from; i < from + ahead; ++i) {
            const float c = coverage ? coverage[i] : 1.0f;
            if (c != 0) dst[i] = c == 1 ? src[i] : dst[i] + (src[i] - dst[i]) * c;
        }
        return from + ahead;
    }
    if (k.keepOpaqueBelow && std::all_of(dst + from, dst + from + ahead, opaque)) return from + ahead;
    if (!Steps::anySettled(k, src + from, dst + from, coverage ? coverage + from : nullptr, ahead)) {
        for (int i = 0; i < ahead; ++i) listed[i] = from + i;
        n = ahead;
        return from + ahead;
    }
    int i = from;
    for (; i < count && n < kGammaChunk; ++i) {
        if (!coverage) {
            // Without coverage, runs of transparent texels (all bits zero)
            // pass two at a time, and opaque sources are copied as a run.
            if (k.keepUnderClear)
                while (i + 2 <= count && zeroBits(src + i)) i += 2;
            if (k.copyOpaque)
                for (; i < count && src[i].w == 1; ++i) dst[i] = src[i];
            if (i == count) break;
        }
        const float c = coverage ? coverage[i] : 1.0f;
        if (c == 0) continue;
        const Float4& s = src[i];
        if (k.keepUnderClear && c == 1 && clearTexel(s)) continue;
        if (k.keepOpaqueBelow && dst[i].w == 1) continue;
        if (k.copyOpaque && s.w == 1) {
            dst[i] = c == 1 ? s : dst[i] + (s - dst[i]) * c;
            continue;
        }
        listed[n++] = i;
    }
    return i;
}

// The curves on n pixels; inlined into a plain and a wide copy below.
template <class Steps>
[[gnu::always_inline]] inline void gammaChunkWith(const std::array<MixChannels, kHue>& mix, const Blender& b,
                                                  int function, const Float4* s, Float4* d, const float* cov, int n) {
    const float t = b.t;
    // Straight colours (encoded in place), a plane per channel.
    float cs[3 * kGammaChunk], cb[3 * kGammaChunk], mixed[3 * kGammaChunk];
    float sa[kGammaChunk], da[kGammaChunk], alpha[kGammaChunk], ks[kGammaChunk], kb[kGammaChunk], km[kGammaChunk];
    // One colour throughout (a solid, a fill, the background, or the
    // destination under the first layers): encoded once. A destination of
    // one texel throughout, bit for bit, is made straight once too.
    Steps::straight(s, n, sa, cs);
    encodePlanes<Steps>(cs, n);
    if (Steps::sameTexels(d, n)) {
        float one[3];
        PlainSteps::straight(d, 1, da, one);
        tableRun(true, one, 3);
        std::fill_n(da, n, da[0]);
        for (int c = 0; c < 3; ++c) std::fill_n(cb + c * n, n, one[c]);
    } else {
        Steps::straight(d, n, da, cb);
        encodePlanes<Steps>(cb, n);
    }
    // The encoded result before it is divided by alpha, into mixed.
    if (b.kind == Blender::Kind::GammaMix) {
        for (int i = 0; i < n; ++i) {
            alpha[i] = sa[i] * t + da[i] * (1 - t);
            ks[i] = sa[i] * t;
            kb[i] = da[i] * (1 - t);
        }
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i) mixed[c * n + i] = cs[c * n + i] * ks[i] + cb[c * n + i] * kb[i];
    } else if (b.kind == Blender::Kind::GammaUnder) {
        for (int i = 0; i < n; ++i) {
            alpha[i] = sa[i] + da[i] - sa[i] * da[i];
            ks[i] = sa[i] * (1 - da[i]);
        }
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i) mixed[c * n + i] = cb[c * n + i] * da[i] + cs[c * n + i] * ks[i];
    } else {
        // B(cb, cs) into mixed; Normal's is the source itself, read from cs.
        const float* blended = function == kNormal ? cs : mixed;
        if (function > kNormal && function < kHue) {
            mix[static_cast<std::size_t>(function)](cb, cs, mixed, 3 * n);
        } else if (function >= kHue) {
            for (int i = 0; i < n; ++i) {
                const Rgb m =
                    blendFunction(function, {cb[i], cb[n + i], cb[2 * n + i]}, {cs[i], cs[n + i], cs[2 * n + i]});
                mixed[i] = m.r;
                mixed[n + i] = m.g;
                mixed[2 * n + i] = m.b;
            }
        }
        for (int i = 0; i < n; ++i) {
            alpha[i] = sa[i] + da[i] - sa[i] * da[i];
            ks[i] = sa[i] * (1 - da[i]);
            kb[i] = da[i] * (1 - sa[i]);
            km[i] = sa[i] * da[i];
        }
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < n; ++i)
                mixed[c * n + i] = cs[c * n + i] * ks[i] + cb[c * n + i] * kb[i] + blended[c * n + i] * km[i];
    }
    for (int i = 0; i < n; ++i) ks[i] = 1 / alpha[i];
    for (int c = 0; c < 3; ++c)
        for (int i = 0; i < n; ++i) mixed[c * n + i] = mixed[c * n + i] * ks[i];
    tableRun(false, mixed, 3 * n);
    Steps::store(mixed, alpha, cov, d, n);
}

// The row: pixels settled one by one, the rest through the curves a chunk
// at a time, in place where they lie side by side and gathered where
// settled pixels lie between them.
template <class Steps>
[[gnu::always_inline]] inline void gammaRowWith(const std::array<MixChannels, kHue>& mix, const Blender& b,
                                                const Float4* src, Float4* dst, const float* coverage, int count) {
    const int function = layerFunction(b.gammaMode);
    const Settling settling = settlingOf(b, function);
    int listed[kGammaChunk];
    // Plain floats, so that the buffers are not cleared on every call.
    alignas(16) float gatheredTexels[2 * 4 * kGammaChunk];
    Float4* const gatheredSrc = reinterpret_cast<Float4*>(gatheredTexels);
    Float4* const gatheredDst = gatheredSrc + kGammaChunk;
    float gatheredCov[kGammaChunk];
    for (int x = 0; x < count;) {
        int n = 0;
        x = settlePixels<Steps>(settling, src, dst, coverage, x, count, listed, n);
        if (n == 0) continue;
        const int first = listed[0];
        if (listed[n - 1] - first == n - 1) {
            gammaChunkWith<Steps>(mix, b, function, src + first, dst + first, coverage ? coverage + first : nullptr, n);
            continue;
        }
        for (int i = 0; i < n; ++i) {
            gatheredSrc[i] = src[listed[i]];
            gatheredDst[i] = dst[listed[i]];
            if (coverage) gatheredCov[i] = coverage[listed[i]];
        }
        gammaChunkWith<Steps>(mix, b, function, gatheredSrc, gatheredDst, coverage ? gatheredCov : nullptr, n);
        for (int i = 0; i < n; ++i) dst[listed[i]] = gatheredDst[i];
    }
}

void gammaRowPlain(const Blender& b, const Float4* src, Float4* dst, const float* coverage, int count) {
    gammaRowWith<PlainSteps>(kMixChannels, b, src, dst, coverage, count);
}

#if defined(__x86_64__)
// The plane loops eight values at a time: the same operations on each value
// (no fused multiply-adds), so the same results.
[[gnu::target("avx2")]] void gammaRowAvx2(const Blender& b, const Float4* src, Float4* dst, const float* coverage,
                                          int count) {
    gammaRowWith<WideSteps>(kMixChannelsAvx2, b, src, dst, coverage, count);
}
#endif

void gammaRow(const Blender& b, const Float4* src, Float4* dst, const float* coverage, int count) {
#if defined(__x86_64__)
    if (hasAvx2()) {
        gammaRowAvx2(b, src, dst, coverage, count);
        return;
    }
#endif
    gammaRowPlain(b, src, dst, coverage, count);
}

}  // namespace

Float4 premultiply(Color4f c) {
    const float a = std::clamp(finite(c.a), 0.0f, 1.0f);
    return {finite(c.r) * a, finite(c.g) * a, finite(c.b) * a, a};
}

bool keepsDestinationUnderTransparent(const Blender& b) {
    switch (b.kind) {
        case Blender::Kind::Gamma:
        case Blender::Kind::GammaUnder:
        case Blender::Kind::CappedOver: return true;
        case Blender::Kind::GammaMix: return false;  // the crossfade fades the destination too
        case Blender::Kind::Mode: break;
    }
    switch (b.mode) {
        case BlendMode::Clear:
        case BlendMode::Src:
        case BlendMode::SrcIn:
        case BlendMode::DstIn:
        case BlendMode::SrcOut:
        case BlendMode::DstATop:
        case BlendMode::Modulate: return false;
        default: return true;
    }
}

float srgbEncode(float c) {
    c = std::max(c, 0.0f);
    return c < 0.0031308f ? 12.92f * c : encodePower(c);
}

float srgbDecode(float c) {
    c = std::max(c, 0.0f);
    return c < 0.04045f ? c / 12.92f : decodePower(c);
}

float srgbEncodeByTable(float c) { return encodeByTable(c); }
float srgbDecodeByTable(float c) { return decodeByTable(c); }
void srgbEncodeByTable(float* values, int count) { tableRun(true, values, count); }
void srgbDecodeByTable(float* values, int count) { tableRun(false, values, count); }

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
    if (b.kind == Blender::Kind::Mode && (b.mode == BlendMode::Src || b.mode == BlendMode::Clear)) {
        // Clearing and copying: the source (or nothing) where fully covered.
        const bool clear = b.mode == BlendMode::Clear;
        for (int i = 0; i < count; ++i) {
            const float c = coverage ? coverage[i] : 1.0f;
            const Float4 s = clear ? Float4{} : src[i];
            dst[i] = c == 1 ? s : dst[i] + (s - dst[i]) * c;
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
    if (b.kind == Blender::Kind::Gamma || b.kind == Blender::Kind::GammaMix || b.kind == Blender::Kind::GammaUnder) {
        gammaRow(b, src, dst, coverage, count);
        return;
    }
    if (!keepsDestinationUnderTransparent(b)) {
        blendRowReference(b, src, dst, coverage, count);
        return;
    }
    // The pixels a transparent source leaves as they are (at no or full
    // coverage) are passed over; the runs between go through the reference.
    const auto passed = [&](int i) {
        const float c = coverage ? coverage[i] : 1.0f;
        return c == 0 || (c == 1 && clearTexel(src[i]));
    };
    for (int i = 0; i < count;) {
        while (i < count && passed(i)) ++i;
        int end = i;
        while (end < count && !passed(end)) ++end;
        blendRowReference(b, src + i, dst + i, coverage ? coverage + i : nullptr, end - i);
        i = end;
    }
}

}  // namespace oxle::canvas
