#include "effects/deband.h"

#include <algorithm>
#include <cmath>

#include "canvas/curve_table.h"
#include "effects/display_convert.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kDebandThreshold{kDebandId, "deband.threshold", 3};
constexpr NumberParam kDebandRadius{kDebandId, "deband.radius", 16};
constexpr NumberParam kDebandIterations{kDebandId, "deband.iterations", 2};
constexpr NumberParam kGrain{kDebandId, "deband.grain", 1};
constexpr FlagParam kAnimatedGrain{kDebandId, "deband.animatedGrain", true};
constexpr FlagParam kDebandColorGrain{kDebandId, "deband.colorGrain", false};
constexpr ChoiceParam kDebandOutput{kDebandId, "deband.output", 0};
constexpr auto kDebandParams = paramTable(kDebandThreshold, kDebandRadius, kDebandIterations, kGrain, kAnimatedGrain,
                                          kDebandColorGrain, kDebandOutput);

constexpr KernelSignature kDebandDebandKernel{
    "deband",
    {16, 16, 1},
    "struct Params { threshold: f32, radius: f32, iterations: i32, grain: f32, frame: u32, colorGrain: i32, "
    "showMask: i32, pad: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Deband::Params) == 32);

constexpr std::int64_t kBandingMask = 1;
constexpr double kStep = 255;           // 8-bit steps per display unit
constexpr double kDebandMaxSteps = 1e6;   // far beyond any picture's range, and finite
constexpr double kDebandMinRadius = 0.5;  // texels
constexpr double kMaxRadius = 1 << 20;  // texels; reads beyond repeat the edge anyway
constexpr double kDebandMaxFrame = 4294967295.0;
constexpr float kDebandTwoPi = 6.2831853f;
constexpr float kMinThreshold = 1e-6f;
constexpr std::uint32_t kGrainBase = 101;

// The PCG output hash.
std::uint32_t pcg(std::uint32_t v) {
    const std::uint32_t s = v * 747796405u + 2891336453u;
    const std::uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    return (w >> 22) ^ w;
}

// A value in [0, 1) for texel (x, y) and stream k.
float rand(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return static_cast<float>(pcg(x * 1973u + y * 9277u + k * 26699u + pcg(k)) & 0xFFFFFFu) / 16777216.0f;
}

// A workgroup row's texels at a time: each texel's own display values and
// those of its samples are encoded together by the table encode's vector
// run (within 1e-5 of the curve, a 400th of an 8-bit code), and its result
// goes back to linear light by the table decode of the display conversions
// (within 2e-6 below 1).
constexpr int kRowTexels = 16;
constexpr int kDebandSamples = 1 + 4 * Deband::kMaxIterations;  // the texel, then four a iteration

// Eight lanes of texels' hashes and offsets at a time.
using DebandUints8 = std::uint32_t __attribute__((vector_size(32)));
using DebandInts8 = std::int32_t __attribute__((vector_size(32)));
using DebandFloats8 = float __attribute__((vector_size(32)));

// rand for texels (x[0 .. 7], y) and stream k, bit for bit (the sum is the
// same modulo 2^32 in any order), pcg on eight lanes.
inline void debandRand8(const DebandUints8& x, std::uint32_t y, std::uint32_t k, DebandFloats8& out) {
    const DebandUints8 v = x * 1973u + (y * 9277u + k * 26699u + pcg(k));
    const DebandUints8 s = v * 747796405u + 2891336453u;
    const DebandUints8 w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    const DebandUints8 h = ((w >> 22) ^ w) & 0xFFFFFFu;
    out = __builtin_convertvector(__builtin_convertvector(h, DebandInts8), DebandFloats8) / 16777216.0f;
}

// Where each of a workgroup row's texels reads its samples: for sample s
// (iteration s / 4, turn s % 4) and texel t, the bilinear read's columns,
// rows and weights, each worked out for the row's texels side by side.
constexpr int kDebandTaps = 4 * Deband::kMaxIterations;

struct DebandTaps {
    std::int32_t left[kDebandTaps][kRowTexels], right[kDebandTaps][kRowTexels];
    std::int32_t upper[kDebandTaps][kRowTexels], lower[kDebandTaps][kRowTexels];
    float ax[kDebandTaps][kRowTexels], ay[kDebandTaps][kRowTexels];
};

// The bilinear read's place at (u, v) for tap s of texel t, edges repeated,
// as TexelView::sampleEdge finds it (coordinates stay far inside 32 bits:
// the radius is at most 2^20 texels).
inline void debandTapAt(const TexelView& src, float u, float v, int s, int t, DebandTaps& o) {
    const float fx = u - 0.5f, fy = v - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    o.ax[s][t] = fx - bx;
    o.ay[s][t] = fy - by;
    const auto x = static_cast<std::int32_t>(bx), y = static_cast<std::int32_t>(by);
    const auto w1 = static_cast<std::int32_t>(src.w - 1), h1 = static_cast<std::int32_t>(src.h - 1);
    o.left[s][t] = std::clamp(x, 0, w1);
    o.right[s][t] = std::clamp(x + 1, 0, w1);
    o.upper[s][t] = std::clamp(y, 0, h1);
    o.lower[s][t] = std::clamp(y + 1, 0, h1);
}

inline void debandTaps(const TexelView& src, const Deband::Params& P, int n, std::int64_t from, std::int64_t y,
                       DebandTaps& o) {
    const auto py = static_cast<std::uint32_t>(y);
    const float cy = static_cast<float>(y) + 0.5f;
    for (int half = 0; half < kRowTexels; half += 8) {
        DebandUints8 px;
        for (int l = 0; l < 8; ++l) px[l] = static_cast<std::uint32_t>(from + half + l);
        for (int i = 1; i <= n; ++i) {
            const auto k = static_cast<std::uint32_t>(2 * i);
            const float r = P.radius * static_cast<float>(i) / static_cast<float>(n);
            DebandFloats8 ang, q;
            debandRand8(px, py, k, ang);
            ang *= kDebandTwoPi;
            debandRand8(px, py, k + 1, q);
            float ox[8], oy[8];
            for (int l = 0; l < 8; ++l) {
                const float dist = r * std::sqrt(std::max(q[l], 0.02f));
                ox[l] = std::cos(ang[l]) * dist;
                oy[l] = std::sin(ang[l]) * dist;
            }
            const int s = 4 * (i - 1);
            for (int l = 0; l < 8; ++l) {
                const int t = half + l;
                const float cx = static_cast<float>(from + t) + 0.5f;
                debandTapAt(src, cx + ox[l], cy + oy[l], s, t, o);
                debandTapAt(src, cx - ox[l], cy - oy[l], s + 1, t, o);
                debandTapAt(src, cx - oy[l], cy + ox[l], s + 2, t, o);
                debandTapAt(src, cx + oy[l], cy - ox[l], s + 3, t, o);
            }
        }
    }
}

// Straight colour of a premultiplied texel, ready for the encode: 0 where
// alpha is at or below 1e-6 (which the encode keeps 0).
inline void straightOf(Lanes c, float* out) {
    const bool shown = !(c[3] <= 1e-6f);
    const Lanes q = c / Lanes{c[3], c[3], c[3], c[3]};
    out[0] = shown ? q[0] : 0.0f;
    out[1] = shown ? q[1] : 0.0f;
    out[2] = shown ? q[2] : 0.0f;
}

// The straight linear colours of texel (x, y) and its samples, into
// values[0 .. 3 x kDebandSamples); t is the texel's place in the taps.
inline void gatherSamples(const TexelView& src, int n, std::int64_t x, std::int64_t y, const DebandTaps& o, int t,
                          float* values) {
    straightOf(lanes(src.texels(y)[x]), values);
    for (int s = 0; s < 4 * n; ++s) {
        const gpu::Float4* upper = src.texels(o.upper[s][t]);
        const gpu::Float4* lower = src.texels(o.lower[s][t]);
        const std::int32_t left = o.left[s][t], right = o.right[s][t];
        const float ax = o.ax[s][t], ay = o.ay[s][t];
        const Lanes a = lanes(upper[left]), b = lanes(upper[right]);
        const Lanes c = lanes(lower[left]), d = lanes(lower[right]);
        const Lanes top = a + (b - a) * ax, bottom = c + (d - c) * ax;
        straightOf(top + (bottom - top) * ay, values + 3 * (1 + s));
    }
}

float largestGap(const float (&a)[3], const float (&b)[3]) {
    return std::max({std::abs(a[0] - b[0]), std::abs(a[1] - b[1]), std::abs(a[2] - b[2])});
}

// The debanded display colour of texel (x, y) from its encoded values, into
// res; the largest smoothing weight is returned (the Banding Mask).
float debandValues(const Deband::Params& P, int n, std::int64_t x, std::int64_t y, const float* values,
                   float (&res)[3]) {
    res[0] = values[0];
    res[1] = values[1];
    res[2] = values[2];
    float smoothed = 0;
    for (int i = 1; i <= n; ++i) {
        const float* v = values + 3 * (1 + 4 * (i - 1));
        float avg[3];
        for (int c = 0; c < 3; ++c) avg[c] = (((v[c] + v[3 + c]) + v[6 + c]) + v[9 + c]) * 0.25f;
        const float thr = std::max(P.threshold / static_cast<float>(i), kMinThreshold);
        // Soft rather than a hard switch, so the smoothed area has no edge.
        const float w = 1 - smoothstep(0.5f * thr, thr, largestGap(avg, res));
        res[0] += (avg[0] - res[0]) * w;
        res[1] += (avg[1] - res[1]) * w;
        res[2] += (avg[2] - res[2]) * w;
        smoothed = std::max(smoothed, w);
    }
    if (P.grain > 0) {
        const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
        // The sum of two uniform numbers minus 1: triangular in -1..1.
        const std::uint32_t k = P.frame * 7 + kGrainBase;
        if (P.colorGrain != 0) {
            for (std::uint32_t c = 0; c < 3; ++c)
                res[c] += (rand(px, py, k + 2 * c) + rand(px, py, k + 2 * c + 1) - 1) * P.grain;
        } else {
            const float g = (rand(px, py, k) + rand(px, py, k + 1) - 1) * P.grain;
            for (float& c : res) c += g;
        }
    }
    return smoothed;
}

inline void debandRows(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Deband::Params>(2);
    const int n = std::clamp(P.iterations, 1, Deband::kMaxIterations);
    const std::int64_t x0 = std::int64_t{wg.id.x} * wg.size.x, y0 = std::int64_t{wg.id.y} * wg.size.y;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + wg.size.x, dst.w);
    const std::int64_t y1 = std::min<std::int64_t>(y0 + wg.size.y, dst.h);
    float values[kRowTexels * 3 * kDebandSamples];
    float out[kRowTexels * 4];
    DebandTaps taps;
    for (std::int64_t y = y0; y < y1; ++y) {
        const gpu::Float4* row = src.texels(y);
        gpu::Float4* target = dst.texels(y);
        for (std::int64_t from = x0; from < x1; from += kRowTexels) {
            const int count = static_cast<int>(std::min<std::int64_t>(kRowTexels, x1 - from));
            debandTaps(src, P, n, from, y, taps);
            for (int t = 0; t < count; ++t)
                gatherSamples(src, n, from + t, y, taps, t, values + t * 3 * kDebandSamples);
            displayEncodeRun(values, count * 3 * kDebandSamples);
            for (int t = 0; t < count; ++t) {
                const gpu::Float4 raw = row[from + t];
                float res[3];
                const float smoothed = debandValues(P, n, from + t, y, values + t * 3 * kDebandSamples, res);
                float* o = out + t * 4;
                o[0] = res[0];
                o[1] = res[1];
                o[2] = res[2];
                o[3] = raw.w;
                if (P.showMask != 0) o[0] = o[1] = o[2] = smoothed;
            }
            if (P.showMask == 0) convertRun(Display::DisplayStraightToLinear, out, out, count);
            for (int t = 0; t < count; ++t) {
                const gpu::Float4 raw = row[from + t];
                const float* o = out + t * 4;
                if (!(raw.w > 0)) target[from + t] = raw;
                else if (P.showMask != 0) target[from + t] = gpu::Float4{o[0], o[1], o[2], 1} * raw.w;
                else target[from + t] = gpu::Float4{o[0], o[1], o[2], o[3]};
            }
        }
    }
}

#if defined(__x86_64__)
// The same steps with the processor's eight-lane instructions (no fused
// multiply-add, so the same bits) and every helper inlined.
[[gnu::target("avx2"), gnu::flatten]] void debandRowsAvx2(const gpu::Workgroup& wg) { debandRows(wg); }
#endif

void runDebandDeband(const gpu::Workgroup& wg) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        debandRowsAvx2(wg);
        return;
    }
#endif
    debandRows(wg);
}

}  // namespace

std::unique_ptr<Effect> makeDeband(gpu::Context& context) { return std::make_unique<Deband>(context); }

std::span<const ParamSpec> debandParams() { return kDebandParams; }

Deband::Deband(gpu::Context& context) : ctx_(context), deband_(kernel(context, kDebandDebandKernel, runDebandDeband)) {}

Deband::Params Deband::params(const core::SceneEffect& effect, double scale) {
    Params p;
    p.threshold = static_cast<float>(std::min(atLeast(kDebandThreshold(effect), 0), kDebandMaxSteps) / kStep);
    p.radius = static_cast<float>(std::min(atLeast(kDebandRadius(effect) * scale, kDebandMinRadius), kMaxRadius));
    p.iterations = static_cast<std::int32_t>(wholeIn(kDebandIterations(effect), 2, 1, kMaxIterations));
    p.grain = static_cast<float>(std::min(atLeast(kGrain(effect), 0), kDebandMaxSteps) / kStep);
    if (kAnimatedGrain(effect)) {
        // Frames before the layer's start count as its first frame.
        const double frame = std::floor(effect.layerTime * effect.frameRate + 0.001);
        p.frame = static_cast<std::uint32_t>(std::isnan(frame) ? 0.0 : std::clamp(frame, 0.0, kDebandMaxFrame));
    }
    p.colorGrain = kDebandColorGrain(effect) ? 1 : 0;
    p.showMask = kDebandOutput(effect) == kBandingMask ? 1 : 0;
    return p;
}

void Deband::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, deband_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
