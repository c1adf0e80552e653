#include "effects/halation.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/display_color.h"
#include "effects/glow.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kHalationAmount{kHalationId, "halation.amount", 1};
constexpr NumberParam kHalationSize{kHalationId, "halation.size", 20};
constexpr NumberParam kHalationThreshold{kHalationId, "halation.threshold", 0.65};
constexpr NumberParam kHalationSoftness{kHalationId, "halation.softness", 0.3};
constexpr ColorParam kHalationColor{kHalationId, "halation.color", {1, 0.3, 0.06, 1}};
constexpr FlagParam kKeepHighlights{kHalationId, "halation.keepHighlights", true};
constexpr ChoiceParam kHalationView{kHalationId, "halation.view", 0};
constexpr auto kHalationParams = paramTable(kHalationAmount, kHalationSize, kHalationThreshold, kHalationSoftness,
                                            kHalationColor, kKeepHighlights, kHalationView);

constexpr KernelSignature kHalationExtractKernel{
    "halation-extract",
    {16, 16, 1},
    "struct Extract { threshold: f32, knee: f32, pad0: f32, pad1: f32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 E: uniform Extract"};
constexpr KernelSignature kHalationDownKernel{
    "halation-down", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kHalationBlurKernel{
    "halation-blur",
    {16, 16, 1},
    "struct Pass { sigma: vec4f, sr: i32, horizontal: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 pass: uniform Pass"};
constexpr KernelSignature kHalationCompKernel{
    "halation-comp",
    {16, 16, 1},
    "struct Params { weights: vec4f, color: vec4f, level: vec4f, keep: i32, view: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 h0: texture_2d<f32>, 2 b0: texture_2d<f32>, 3 b1: texture_2d<f32>, "
    "4 b2: texture_2d<f32>, 5 b3: texture_2d<f32>, 6 dst: texture_storage_2d<rgba32float, write>, "
    "7 P: uniform Params"};

static_assert(sizeof(Halation::Extract) == 16);
static_assert(sizeof(Halation::Pass) == 32);
static_assert(sizeof(Halation::Params) == 64);

constexpr double kSizeUnit = 0.25;  // texels of the base width per unit of size and scale
// 2.5 times the widest Gaussian's width factor 4.4, as a float.
constexpr double kPaddingReach = 11.000000238418579;
constexpr double kHalationMaxPadding = 1000;
constexpr float kWidthFactors[Halation::kGaussians] = {0.5f, 1.1f, 2.2f, 4.4f};
constexpr float kWeights[Halation::kGaussians] = {0.0655f, 0.3018f, 0.5494f, 0.0833f};
constexpr float kMinLevelSigma = 2;         // texels a Gaussian keeps at its level
constexpr float kNoBlurSigma = 0.3f;        // below this a level is used as it is
constexpr int kHalationMinLevelSide = 15;   // no level is reduced below this
constexpr float kHalationMaxSigma = 16384;  // texels
constexpr float kLumaWeights[3] = {0.55f, 0.35f, 0.10f};

// Pool slots.
constexpr int kSlotExtracted = 0;
constexpr int kHalationSlotLevel = 1;  // levels 1 .. 7 in slots 1 .. 7
constexpr int kHalationSlotBlur = 20;  // Gaussian k: 20 + 2k horizontal, 21 + 2k final

// A destination this large is written past the caches: it would not stay
// there for whoever reads it next, and lines written whole need not be
// fetched first.
constexpr std::size_t kHalationStreamBytes = std::size_t{16} << 20;
bool halationStreams(const TexelView& dst) {
    return dst.pitch * static_cast<std::size_t>(dst.h) >= kHalationStreamBytes;
}

// Orders the streamed stores before whatever tells other threads the pass
// is done.
void halationStreamsDone(bool stream) {
#if defined(__x86_64__)
    if (stream) _mm_sfence();
#endif
}

// The highlight a texel keeps.
inline float halationHighlight(const Halation::Extract& E, const Float4& c) {
    float h = 0;
    if (c.w > 1e-6f) {
        const float e = std::max(c.x / c.w, 0.0f) * kLumaWeights[0] + std::max(c.y / c.w, 0.0f) * kLumaWeights[1] +
                        std::max(c.z / c.w, 0.0f) * kLumaWeights[2];
        float k = std::clamp(e - E.threshold + E.knee, 0.0f, 2 * E.knee);
        k = k * k / std::max(4 * E.knee, 1e-5f);
        h = std::max(k, e - E.threshold) * c.w;
    }
    return h;
}

#if defined(__x86_64__)
// halationHighlight of eight neighbouring texels, stored as (h, h, h, 0):
// the same operations lane by lane (no fused multiply-add; each max and min
// picks what std::max and std::min pick, the first operand when the two
// are equal or either is NaN), so the same bits. With `stream` the texels
// go past the caches, out aligned to 32 bytes.
__attribute__((target("avx2"))) void halationHighlightsAvx2(const Halation::Extract& E, const Float4* texels,
                                                            Float4* out, bool stream) {
    const auto* f = reinterpret_cast<const float*>(texels);
    const __m256 r0 = _mm256_loadu_ps(f), r1 = _mm256_loadu_ps(f + 8);
    const __m256 r2 = _mm256_loadu_ps(f + 16), r3 = _mm256_loadu_ps(f + 24);
    // Channels of texels 0 2 4 6 | 1 3 5 7.
    const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
    const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
    const __m256 x = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 y = _mm256_shuffle_ps(t0, t2, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 z = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(1, 0, 1, 0));
    const __m256 w = _mm256_shuffle_ps(t1, t3, _MM_SHUFFLE(3, 2, 3, 2));
    const __m256 zero = _mm256_setzero_ps();
    // std::max(a, b) is the processor's max of (b, a).
    const __m256 e = _mm256_add_ps(
        _mm256_add_ps(_mm256_mul_ps(_mm256_max_ps(zero, _mm256_div_ps(x, w)), _mm256_set1_ps(kLumaWeights[0])),
                      _mm256_mul_ps(_mm256_max_ps(zero, _mm256_div_ps(y, w)), _mm256_set1_ps(kLumaWeights[1]))),
        _mm256_mul_ps(_mm256_max_ps(zero, _mm256_div_ps(z, w)), _mm256_set1_ps(kLumaWeights[2])));
    const __m256 over = _mm256_sub_ps(e, _mm256_set1_ps(E.threshold));
    // std::clamp(v, 0, 2 knee) is std::max(std::min(v, 2 knee), 0).
    __m256 k =
        _mm256_max_ps(zero, _mm256_min_ps(_mm256_set1_ps(2 * E.knee), _mm256_add_ps(over, _mm256_set1_ps(E.knee))));
    k = _mm256_div_ps(_mm256_mul_ps(k, k), _mm256_set1_ps(std::max(4 * E.knee, 1e-5f)));
    const __m256 lit = _mm256_mul_ps(_mm256_max_ps(over, k), w);
    const __m256 kept = _mm256_and_ps(lit, _mm256_cmp_ps(w, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
    // Lane k of each half holds texels 2k and 2k + 1: spread each to a pair.
    const __m256 pairs[4] = {
        _mm256_permute_ps(kept, _MM_SHUFFLE(0, 0, 0, 0)), _mm256_permute_ps(kept, _MM_SHUFFLE(1, 1, 1, 1)),
        _mm256_permute_ps(kept, _MM_SHUFFLE(2, 2, 2, 2)), _mm256_permute_ps(kept, _MM_SHUFFLE(3, 3, 3, 3))};
    for (int p = 0; p < 4; ++p) {
        const __m256 texel = _mm256_blend_ps(pairs[p], zero, 0x88);
        if (stream) _mm256_stream_ps(&out[2 * p].x, texel);
        else _mm256_storeu_ps(&out[2 * p].x, texel);
    }
}
#else
void halationHighlightsAvx2(const Halation::Extract&, const Float4*, Float4*, bool) {}
#endif

// The highlights of texels x0 .. x1 - 1 of row y, the source 0 outside.
void extractRow(const Halation::Extract& E, const TexelView& src, const TexelView& dst, std::int64_t y, std::int64_t x0,
                std::int64_t x1, bool stream) {
    Float4* out = dst.texels(y);
    const std::int64_t inside = y < src.h ? std::clamp(src.w, x0, x1) : x0;
    std::int64_t x = x0;
    if (x < inside) {
        const Float4* in = src.texels(y);
        const bool streamed = stream && reinterpret_cast<std::uintptr_t>(out + x) % 32 == 0;
        if (canvas::hasAvx2())
            for (; x + 8 <= inside; x += 8) halationHighlightsAvx2(E, in + x, out + x, streamed);
        for (; x < inside; ++x) {
            const float h = halationHighlight(E, in[x]);
            out[x] = {h, h, h, 0};
        }
    }
    const float none = halationHighlight(E, Float4{});
    for (; x < x1; ++x) out[x] = {none, none, none, 0};
}

void runHalationExtractRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView src(base.texture(0)), dst(base.texture(1));
    const auto& E = *base.buffer<const Halation::Extract>(2);
    const bool stream = halationStreams(dst);
    forEachRowRun(base, first, last, dst, [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        extractRow(E, src, dst, y, x0, x1, stream);
    });
    halationStreamsDone(stream);
}

void runHalationExtract(const gpu::Workgroup& wg) { runHalationExtractRange(wg, linearIndex(wg), linearIndex(wg) + 1); }

#if defined(__x86_64__)
// The eight sums of one abreast run of runHalationBlur, two texels to a
// register: each lane takes the same products and sums in the same order,
// so the same bits. `step` is the distance between two taps, in texels.
__attribute__((target("avx2"))) void halationBlurEightAvx2(const Float4* first, std::int64_t step, const Float4* taps,
                                                           std::int64_t count, Lanes norm, Float4* out, bool stream) {
    __m256 sum[4] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
    const float* t = &first->x;
    for (std::int64_t i = 0; i < count; ++i, t += 4 * step) {
        const __m128 w4 = _mm_loadu_ps(&taps[i].x);
        const __m256 w = _mm256_set_m128(w4, w4);
        for (int k = 0; k < 4; ++k) sum[k] = _mm256_add_ps(sum[k], _mm256_mul_ps(w, _mm256_loadu_ps(t + 8 * k)));
    }
    __m128 n4;
    std::memcpy(&n4, &norm, sizeof n4);
    const __m256 n = _mm256_set_m128(n4, n4);
    // Alpha comes out 0.
    const __m256 keep = _mm256_castsi256_ps(_mm256_set_epi32(0, -1, -1, -1, 0, -1, -1, -1));
    for (int k = 0; k < 4; ++k) {
        const __m256 texels = _mm256_and_ps(_mm256_mul_ps(sum[k], n), keep);
        if (stream) _mm256_stream_ps(&out[2 * k].x, texels);
        else _mm256_storeu_ps(&out[2 * k].x, texels);
    }
}
#else
void halationBlurEightAvx2(const Float4*, std::int64_t, const Float4*, std::int64_t, Lanes, Float4*, bool) {}
#endif

// The tap weights of a blur pass per channel and the factor that divides by
// their sum, samples outside included. The weights are kept per thread, so
// that warm dispatches allocate nothing.
struct BlurTaps {
    const Float4* taps = nullptr;  // 2 sr + 1 of them, from -sr
    std::int64_t sr = 0;
    Lanes norm{};
};

BlurTaps blurTaps(const Halation::Pass& P) {
    thread_local std::vector<Float4> taps;
    const std::int64_t sr = std::max(P.sr, 0);
    taps.resize(static_cast<std::size_t>(2 * sr + 1));
    float inv[3];
    for (int c = 0; c < 3; ++c) inv[c] = -0.5f / std::max(P.sigma[c] * P.sigma[c], 1e-4f);
    Lanes total = {0, 0, 0, 0};
    for (std::int64_t i = -sr; i <= sr; ++i) {
        const auto i2 = static_cast<float>(i * i);
        const Float4 w{std::exp(i2 * inv[0]), std::exp(i2 * inv[1]), std::exp(i2 * inv[2]), 0};
        taps[static_cast<std::size_t>(i + sr)] = w;
        total += lanes(w);
    }
    return {taps.data(), sr,
            Lanes{1 / std::max(total[0], 1e-8f), 1 / std::max(total[1], 1e-8f), 1 / std::max(total[2], 1e-8f), 0}};
}

// One texel of a pass, from the taps that lie inside the source.
Float4 blurTexel(const TexelView& src, const BlurTaps& T, bool horizontal, std::int64_t x, std::int64_t y) {
    const std::int64_t at = horizontal ? x : y, n = horizontal ? src.w : src.h;
    const std::int64_t first = std::max(-T.sr, -at), last = std::min(T.sr, n - 1 - at);
    Lanes sum = {0, 0, 0, 0};
    for (std::int64_t i = first; i <= last; ++i) {
        const Float4& t = horizontal ? src.texels(y)[x + i] : src.texels(y + i)[x];
        sum += lanes(T.taps[i + T.sr]) * lanes(t);
    }
    sum *= T.norm;
    return {sum[0], sum[1], sum[2], 0};
}

// Texels x0 .. x1 - 1 of row y of a pass whose source is the destination's
// size. Runs of eight texels whose every tap lies inside are summed side by
// side, each in its own sum with its taps in blurTexel's order (the same
// bits, but for which of two NaNs a sum keeps); the others texel by texel.
void blurRow(const TexelView& src, const TexelView& dst, const BlurTaps& T, bool horizontal, std::int64_t y,
             std::int64_t x0, std::int64_t x1, bool stream) {
    constexpr std::int64_t kAbreast = 8;
    Float4* out = dst.texels(y);
    const std::int64_t sr = T.sr;
    std::int64_t x = x0;
    if (horizontal || (y - sr >= 0 && y + sr < src.h)) {
        // Where every tap lies inside: from lo up to hi.
        const std::int64_t lo = horizontal ? std::min(std::max(x0, sr), x1) : x0;
        const std::int64_t hi = horizontal ? std::min(x1, src.w - sr) : x1;
        for (; x < lo; ++x) out[x] = blurTexel(src, T, horizontal, x, y);
        const std::int64_t step = horizontal ? 1 : static_cast<std::int64_t>(src.pitch / sizeof(Float4));
        const bool avx2 = canvas::hasAvx2();
        const bool streamed = stream && reinterpret_cast<std::uintptr_t>(out + x) % 32 == 0;
        for (; x + kAbreast <= hi; x += kAbreast) {
            const Float4* t = horizontal ? src.texels(y) + x - sr : src.texels(y - sr) + x;
            if (avx2) {
                halationBlurEightAvx2(t, step, T.taps, 2 * sr + 1, T.norm, out + x, streamed);
                continue;
            }
            Lanes sum[kAbreast] = {};
            for (std::int64_t i = 0; i <= 2 * sr; ++i, t += step) {
                const Lanes w = lanes(T.taps[i]);
                for (std::int64_t k = 0; k < kAbreast; ++k) sum[k] += w * lanes(t[k]);
            }
            for (std::int64_t k = 0; k < kAbreast; ++k) {
                const Lanes v = sum[k] * T.norm;
                out[x + k] = {v[0], v[1], v[2], 0};
            }
        }
    }
    for (; x < x1; ++x) out[x] = blurTexel(src, T, horizontal, x, y);
}

void runHalationBlurRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView src(base.texture(0)), dst(base.texture(1));
    const auto& P = *base.buffer<const Halation::Pass>(2);
    const BlurTaps T = blurTaps(P);
    const bool horizontal = P.horizontal != 0;
    if (src.w != dst.w || src.h != dst.h) {
        forEachWorkgroup(base, first, last, [&](const gpu::Workgroup& wg) {
            storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
                return x < src.w && y < src.h ? blurTexel(src, T, horizontal, x, y) : Float4{};
            });
        });
        return;
    }
    const bool stream = halationStreams(dst);
    forEachRowRun(base, first, last, dst, [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        blurRow(src, dst, T, horizontal, y, x0, x1, stream);
    });
    halationStreamsDone(stream);
}

void runHalationBlur(const gpu::Workgroup& wg) { runHalationBlurRange(wg, linearIndex(wg), linearIndex(wg) + 1); }

// The texels and the fraction of a bilinear read with the repeat edge mode
// along one axis, at texel coordinate (i + 0.5) / divisor: what sampleEdge
// works out, once per column or row of a workgroup.
struct Taps {
    std::int64_t first = 0, second = 0;
    float fraction = 0;
};
Taps tapsAt(std::int64_t i, float divisor, std::int64_t n) {
    const float f = (static_cast<float>(i) + 0.5f) / divisor - 0.5f;
    const float base = std::floor(f);
    const auto t = static_cast<std::int64_t>(base);
    return {std::clamp<std::int64_t>(t, 0, n - 1), std::clamp<std::int64_t>(t + 1, 0, n - 1), f - base};
}

#if defined(__x86_64__)
// The weighted halo sums of texels i and j of a row (columns[k][i] and
// columns[k][j] of each copy k, its rows top and bottom at fraction fy), two
// texels to a register: each lane takes the same operations in the same
// order as the texel-by-texel sum, so the same bits.
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256 halationHaloPair(
    const Float4* const* top, const Float4* const* bottom, const float* fy, const Taps* const* columns, std::int64_t i,
    std::int64_t j, const float* weights) {
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < Halation::kGaussians; ++k) {
        const Taps& p = columns[k][i];
        const Taps& q = columns[k][j];
        const __m256 a = _mm256_loadu2_m128(&top[k][q.first].x, &top[k][p.first].x);
        const __m256 b = _mm256_loadu2_m128(&top[k][q.second].x, &top[k][p.second].x);
        const __m256 c = _mm256_loadu2_m128(&bottom[k][q.first].x, &bottom[k][p.first].x);
        const __m256 d = _mm256_loadu2_m128(&bottom[k][q.second].x, &bottom[k][p.second].x);
        const __m256 fx = _mm256_set_m128(_mm_set1_ps(q.fraction), _mm_set1_ps(p.fraction));
        const __m256 upper = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), fx));
        const __m256 lower = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), fx));
        const __m256 v = _mm256_add_ps(upper, _mm256_mul_ps(_mm256_sub_ps(lower, upper), _mm256_set1_ps(fy[k])));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(v, _mm256_set1_ps(weights[k])));
    }
    return sum;
}

__attribute__((target("avx2"))) void halationHaloPairAvx2(const Float4* const* top, const Float4* const* bottom,
                                                          const float* fy, const Taps* const* columns, std::int64_t i,
                                                          std::int64_t j, const float* weights, float* sums) {
    _mm256_storeu_ps(sums, halationHaloPair(top, bottom, fy, columns, i, j, weights));
}

// halationComposite of two texels from their halo sums (the composite, not
// the halo alone): the same operations lane by lane, so the same bits.
// std::max(a, b) is the processor's max of (b, a), std::min(a, b) its min
// of (b, a).
[[gnu::always_inline]] inline __attribute__((target("avx2"))) __m256 halationCompositePair(const Halation::Params& P,
                                                                                           __m256 add,
                                                                                           const Float4* light,
                                                                                           const Float4* in) {
    const __m128 tint4 = _mm_setr_ps(P.color[0], P.color[1], P.color[2], 0);
    if (P.keep != 0) add = _mm256_sub_ps(add, _mm256_loadu_ps(&light->x));
    add = _mm256_mul_ps(add, _mm256_set_m128(tint4, tint4));
    const __m256 c = _mm256_loadu_ps(&in->x);
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    const __m256 rgb = _mm256_max_ps(zero, _mm256_add_ps(c, add));
    // lit = std::clamp(std::max(r, std::max(g, b)), 0, 1), that clamp being
    // std::min(std::max(v, 0), 1).
    const __m256 r = _mm256_permute_ps(add, _MM_SHUFFLE(0, 0, 0, 0));
    const __m256 g = _mm256_permute_ps(add, _MM_SHUFFLE(1, 1, 1, 1));
    const __m256 b = _mm256_permute_ps(add, _MM_SHUFFLE(2, 2, 2, 2));
    const __m256 lit = _mm256_min_ps(one, _mm256_max_ps(zero, _mm256_max_ps(_mm256_max_ps(b, g), r)));
    const __m256 w = _mm256_permute_ps(c, _MM_SHUFFLE(3, 3, 3, 3));
    const __m256 alpha = _mm256_add_ps(w, _mm256_mul_ps(_mm256_sub_ps(one, w), lit));
    return _mm256_blend_ps(rgb, alpha, 0x88);
}

// The composite of texels x0 .. x0 + n - 1 of a row, two at a time while
// both exist, the halo kept in registers; returns how many it did. With
// `stream` the texels go past the caches, out aligned to 32 bytes.
__attribute__((target("avx2"))) std::int64_t halationCompositeRowAvx2(
    const Halation::Params& P, const Float4* const* top, const Float4* const* bottom, const float* fy,
    const Taps* const* columns, const Float4* light, const Float4* in, Float4* out, std::int64_t n, bool stream) {
    std::int64_t i = 0;
    for (; i + 1 < n; i += 2) {
        const __m256 texels = halationCompositePair(P, halationHaloPair(top, bottom, fy, columns, i, i + 1, P.weights),
                                                    light + i, in + i);
        if (stream) _mm256_stream_ps(&out[i].x, texels);
        else _mm256_storeu_ps(&out[i].x, texels);
    }
    return i;
}
#else
void halationHaloPairAvx2(const Float4* const*, const Float4* const*, const float*, const Taps* const*, std::int64_t,
                          std::int64_t, const float*, float*) {}
std::int64_t halationCompositeRowAvx2(const Halation::Params&, const Float4* const*, const Float4* const*, const float*,
                                      const Taps* const*, const Float4*, const Float4*, Float4*, std::int64_t, bool) {
    return 0;
}
#endif

// One texel of the composite from its halo (the weighted sum of the four
// copies), as runHalationComp works it out.
[[gnu::always_inline]] inline Float4 halationComposite(const Halation::Params& P, const Float4& tint, Float4 halo,
                                                       Float4 light, Float4 c) {
    Float4 add = halo;
    if (P.keep != 0) add = add - light;
    add = add * tint;
    if (P.view == 1) {
        const Float4 h = halo * tint;
        return {std::max(h.x, 0.0f), std::max(h.y, 0.0f), std::max(h.z, 0.0f), 1};
    }
    const float lit = std::clamp(std::max(add.x, std::max(add.y, add.z)), 0.0f, 1.0f);
    return {std::max(c.x + add.x, 0.0f), std::max(c.y + add.y, 0.0f), std::max(c.z + add.z, 0.0f),
            c.w + (1 - c.w) * lit};
}

// What the composite reads.
struct CompViews {
    TexelView src, h0, dst;
    std::array<TexelView, Halation::kGaussians> copies;
};

CompViews compViews(const gpu::Workgroup& wg) {
    return {TexelView(wg.texture(0)),
            TexelView(wg.texture(1)),
            TexelView(wg.texture(6)),
            {TexelView(wg.texture(2)), TexelView(wg.texture(3)), TexelView(wg.texture(4)), TexelView(wg.texture(5))}};
}

// Texels x0 .. x1 - 1 of row y of the composite; columns[k][i] holds copy
// k's column taps of texel x0 + i.
void compRow(const CompViews& v, const Halation::Params& P, const Taps* const* columns, std::int64_t y, std::int64_t x0,
             std::int64_t x1, bool stream) {
    const Float4 tint{P.color[0], P.color[1], P.color[2], 0};
    Taps rows[Halation::kGaussians];
    const Float4* top[Halation::kGaussians];
    const Float4* bottom[Halation::kGaussians];
    float fy[Halation::kGaussians];
    for (int k = 0; k < Halation::kGaussians; ++k) {
        rows[k] = tapsAt(y, P.level[k], v.copies[k].h);
        top[k] = v.copies[k].texels(rows[k].first);
        bottom[k] = v.copies[k].texels(rows[k].second);
        fy[k] = rows[k].fraction;
    }
    Float4* out = v.dst.texels(y);
    // Texels inside the source and the extracted light alike, two at a time.
    if (canvas::hasAvx2() && v.src.w >= x1 && v.src.h > y && v.h0.w >= x1 && v.h0.h > y) {
        const Float4* in = v.src.texels(y);
        const Float4* light = v.h0.texels(y);
        const bool streamed = stream && reinterpret_cast<std::uintptr_t>(out + x0) % 32 == 0;
        std::int64_t x = x0;
        if (P.view != 1)
            x +=
                halationCompositeRowAvx2(P, top, bottom, fy, columns, light + x0, in + x0, out + x0, x1 - x0, streamed);
        // The halo alone, and a last texel without a neighbour.
        for (; x < x1; x += 2) {
            const std::int64_t i = x - x0, j = std::min(x + 1, x1 - 1) - x0;
            float sums[8];
            halationHaloPairAvx2(top, bottom, fy, columns, i, j, P.weights, sums);
            out[x] = halationComposite(P, tint, {sums[0], sums[1], sums[2], sums[3]}, light[x], in[x]);
            if (x + 1 < x1)
                out[x + 1] = halationComposite(P, tint, {sums[4], sums[5], sums[6], sums[7]}, light[x + 1], in[x + 1]);
        }
        return;
    }
    for (std::int64_t x = x0; x < x1; ++x) {
        // Lane by lane as Float4's operators, in registers.
        Lanes sum{};
        for (int k = 0; k < Halation::kGaussians; ++k) {
            const Taps& cx = columns[k][x - x0];
            const Lanes a = lanes(top[k][cx.first]), b = lanes(top[k][cx.second]);
            const Lanes c = lanes(bottom[k][cx.first]), d = lanes(bottom[k][cx.second]);
            const Lanes upper = a + (b - a) * cx.fraction, lower = c + (d - c) * cx.fraction;
            sum = sum + (upper + (lower - upper) * fy[k]) * P.weights[k];
        }
        out[x] = halationComposite(P, tint, {sum[0], sum[1], sum[2], sum[3]}, v.h0.load(x, y), v.src.load(x, y));
    }
}

void runHalationCompRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const CompViews v = compViews(base);
    const auto& P = *base.buffer<const Halation::Params>(7);
    // Each copy's column taps of a run's texels, worked out once per run;
    // kept per thread, so that warm dispatches allocate nothing.
    thread_local std::vector<Taps> taps;
    const Taps* columns[Halation::kGaussians] = {};
    std::int64_t runX0 = -1, runX1 = -1;
    const bool stream = halationStreams(v.dst);
    forEachRowRun(base, first, last, v.dst, [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        if (x0 != runX0 || x1 != runX1) {
            const auto n = static_cast<std::size_t>(x1 - x0);
            taps.resize(n * Halation::kGaussians);
            for (int k = 0; k < Halation::kGaussians; ++k) {
                Taps* c = taps.data() + n * static_cast<std::size_t>(k);
                for (std::int64_t x = x0; x < x1; ++x) c[x - x0] = tapsAt(x, P.level[k], v.copies[k].w);
                columns[k] = c;
            }
            runX0 = x0;
            runX1 = x1;
        }
        compRow(v, P, columns, y, x0, x1, stream);
    });
    halationStreamsDone(stream);
}

void runHalationComp(const gpu::Workgroup& wg) { runHalationCompRange(wg, linearIndex(wg), linearIndex(wg) + 1); }

// The base width of the Gaussians in texels.
double baseWidth(const core::SceneEffect& effect, double scale) {
    const double x = atLeast(kHalationSize(effect), 0) * atLeast(scale, 0) * kSizeUnit;
    return std::isfinite(x) ? x : 0.0;
}

}  // namespace

std::unique_ptr<Effect> makeHalation(gpu::Context& context) { return std::make_unique<Halation>(context); }

std::span<const ParamSpec> halationParams() { return kHalationParams; }

Halation::Halation(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      extract_(kernel(context, kHalationExtractKernel, runHalationExtract, runHalationExtractRange)),
      down_(kernel(context, kHalationDownKernel, halfSizeLevel, halfSizeLevelRange)),
      blur_(kernel(context, kHalationBlurKernel, runHalationBlur, runHalationBlurRange)),
      comp_(kernel(context, kHalationCompKernel, runHalationComp, runHalationCompRange)) {}

int Halation::padding(const core::SceneEffect& effect, double scale) const {
    return static_cast<int>(std::ceil(std::min(baseWidth(effect, scale) * kPaddingReach, kHalationMaxPadding)));
}

Halation::Extract Halation::extract(const core::SceneEffect& effect) {
    Extract e;
    e.threshold = static_cast<float>(decodeDisplay(clamp01(kHalationThreshold(effect))));
    const float soft = static_cast<float>(clamp01(kHalationSoftness(effect)));
    e.knee = std::max(std::max(e.threshold, 0.02f) * soft * 0.9f, 0.0001f);
    return e;
}

int Halation::levelCount(int w, int h) {
    int n = 0;
    while (w >= kHalationMinLevelSide && h >= kHalationMinLevelSide && n < kMaxLevels) {
        w = (w + 1) / 2;
        h = (h + 1) / 2;
        ++n;
    }
    return n;
}

int Halation::levelFor(float K, int levels) {
    if (levels <= 0 || !(K / 2 >= kMinLevelSigma)) return 0;
    int n = 1;
    while (n < levels && K / std::ldexp(1.0f, n + 1) >= kMinLevelSigma) ++n;
    return n;
}

Halation::Plan Halation::plan(const core::SceneEffect& effect, double scale, int w, int h) {
    Plan p;
    p.levels = levelCount(w, h);
    const auto x = static_cast<float>(baseWidth(effect, scale));
    for (int k = 0; k < kGaussians; ++k) {
        const float K = x * kWidthFactors[k];
        const int n = levelFor(K, p.levels);
        p.level[k] = n;
        p.sigma[k] = std::min(K / std::ldexp(1.0f, n), kHalationMaxSigma);
        p.blurred[k] = p.sigma[k] >= kNoBlurSigma;
    }
    return p;
}

Halation::Params Halation::params(const core::SceneEffect& effect, const Plan& plan) {
    Params p;
    const std::array<double, 3> c = linearRgb(kHalationColor(effect));
    const double amount = atLeast(kHalationAmount(effect), 0);
    for (int i = 0; i < 3; ++i) p.color[i] = static_cast<float>(c[static_cast<std::size_t>(i)] * amount);
    for (int k = 0; k < kGaussians; ++k) {
        p.weights[k] = kWeights[k];
        p.level[k] = std::ldexp(1.0f, plan.level[static_cast<std::size_t>(k)]);
    }
    p.keep = kKeepHighlights(effect) ? 1 : 0;
    p.view = kHalationView(effect) == 1 ? 1 : 0;
    return p;
}

void Halation::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                      const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const auto run = [&](const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h) {
        dispatch(ctx_, encoder, k, binds, groups16(static_cast<std::uint32_t>(w)),
                 groups16(static_cast<std::uint32_t>(h)));
    };

    const gpu::Texture extracted = pool_.get(kSlotExtracted, W, H);
    run(extract_, {source, extracted, uniform(ctx_, extract(effect))}, W, H);

    const Plan p = plan(effect, scale, W, H);
    std::array<gpu::Texture, kMaxLevels + 1> levels;
    std::array<int, kMaxLevels + 1> lw{}, lh{};
    levels[0] = extracted;
    lw[0] = W;
    lh[0] = H;
    // Levels past the last one a Gaussian reads would change no texel.
    const int made = *std::max_element(p.level.begin(), p.level.end());
    for (int n = 1; n <= made; ++n) {
        lw[n] = (lw[n - 1] + 1) / 2;
        lh[n] = (lh[n - 1] + 1) / 2;
        levels[n] = pool_.get(kHalationSlotLevel + n - 1, lw[n], lh[n]);
        run(down_, {levels[n - 1], levels[n]}, lw[n], lh[n]);
    }

    std::array<gpu::Texture, kGaussians> copies;
    for (int k = 0; k < kGaussians; ++k) {
        const int n = p.level[k];
        if (!p.blurred[k]) {
            copies[k] = levels[n];
            continue;
        }
        const float s = p.sigma[k];
        Pass pass;
        pass.sigma[0] = s;
        pass.sigma[1] = 0.714f * s;
        pass.sigma[2] = 0.5f * s;
        pass.sr = static_cast<std::int32_t>(std::ceil(3 * s));
        pass.horizontal = 1;
        const gpu::Texture across = pool_.get(kHalationSlotBlur + 2 * k, lw[n], lh[n]);
        const gpu::Texture done = pool_.get(kHalationSlotBlur + 2 * k + 1, lw[n], lh[n]);
        run(blur_, {levels[n], across, uniform(ctx_, pass)}, lw[n], lh[n]);
        pass.horizontal = 0;
        run(blur_, {across, done, uniform(ctx_, pass)}, lw[n], lh[n]);
        copies[k] = done;
    }

    run(comp_,
        {source, extracted, copies[0], copies[1], copies[2], copies[3], destination, uniform(ctx_, params(effect, p))},
        W, H);
}

}  // namespace oxle::effects
