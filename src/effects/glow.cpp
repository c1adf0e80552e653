#include "effects/glow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "base/parallel.h"
#include "canvas/blend.h"
#include "effects/blur_shared.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr LayerParam kMask{kGlowId, "glow.mask"};
constexpr FlagParam kEnable{kGlowId, "glow.enable", true};
constexpr FlagParam kSpeedMode{kGlowId, "glow.speedMode", true};
constexpr FlagParam kShadow{kGlowId, "glow.shadow", false};
constexpr FlagParam kDeband{kGlowId, "glow.deband", false};
constexpr ChoiceParam kAlgorithm{kGlowId, "glow.algorithm", 0};
constexpr NumberParam kSamples{kGlowId, "glow.samples", 8};
constexpr NumberParam kGain{kGlowId, "glow.gain", 1};
constexpr NumberParam kGamma{kGlowId, "glow.gamma", 1};
constexpr NumberParam kSize{kGlowId, "glow.size", 8};
constexpr NumberParam kShadowSoftness{kGlowId, "glow.shadowSoftness", 0.4};
constexpr FlagParam kColorEnable{kGlowId, "glow.colorEnable", false};
constexpr ColorParam kColor{kGlowId, "glow.color", {1, 0, 0, 1}};
constexpr FlagParam kBehind{kGlowId, "glow.behind", false};
constexpr FlagParam kLumaThreshold{kGlowId, "glow.lumaThreshold", true};
constexpr NumberParam kThreshold{kGlowId, "glow.threshold", 0};
constexpr NumberParam kShadowStrength{kGlowId, "glow.shadowStrength", 2};
constexpr ChoiceParam kDebandMode{kGlowId, "glow.debandMode", 0};
constexpr NumberParam kDebandStrength{kGlowId, "glow.debandStrength", 0.5};
constexpr auto kParams = paramTable(kMask, kEnable, kSpeedMode, kShadow, kDeband, kAlgorithm, kSamples, kGain, kGamma,
                                    kSize, kShadowSoftness, kColorEnable, kColor, kBehind, kLumaThreshold, kThreshold,
                                    kShadowStrength, kDebandMode, kDebandStrength);

constexpr int kMaxSamples = 16;
constexpr double kMinSize = 0.25;       // texels
constexpr double kSoftnessUnit = 1000;  // layer pixels per unit of softness
constexpr double kMaxPadding = 1400;    // texels
constexpr float kMinRadius = 0.5f;      // texels
constexpr float kPedestal = 8.3333f;    // exp(-k (i / R)^2): sigma R / 4.08
constexpr float kShadowReach = 1.05f;   // the shadow blurs' reach per radius
constexpr float kLevelRadius = 16;      // half the largest radius a level blurs at
constexpr float kDebandScale = 0.03f;
constexpr int kMinLevelSide = 14;     // no pyramid at or below this size
constexpr int kLastReducedSide = 29;  // the level reduced last is narrower

// Pool slots. Every texture a pass writes lives in a slot whose earlier
// work has been read: a sum's first blur runs through the sum's second slot
// and is screened into its first, the composite (with the deband) takes the
// extraction's slot and the gate a spare slot of the sum.
constexpr int kSlotDisplay = 0;
constexpr int kSlotExtract = 3;
constexpr int kSlotBlurTemp = 4;  // then the glow's sum
constexpr int kSlotBlurOut = 5;   // then the glow's sum
constexpr int kSlotMoreTemp = 6;  // further full-size blurs, and the shadow's
constexpr int kSlotMoreOut = 7;
constexpr int kSlotShadowAcc = 8;  // and 9
constexpr int kSlotZero = 13;      // one transparent texel
constexpr int kSlotMask = 17;
constexpr int kSlotPyramid = 20;
constexpr int kSlotLevelTemp = 40;  // then level j's sum
constexpr int kSlotLevelOut = 60;   // then level j's sum
constexpr int kSlotLevelMore = 82;  // further blurs on level j: 82 + 2(j - 1), 83 + 2(j - 1)

// Combine modes.
constexpr std::int32_t kScreen = 0;
constexpr std::int32_t kAdd = 1;
constexpr std::int32_t kScreenSmaller = 2;
constexpr std::int32_t kAddSmaller = 3;
constexpr std::int32_t kAddWeighted = 4;  // from a smaller level, times the pass's weights
constexpr std::int32_t kClear = 5;

// Extract modes.
constexpr std::int32_t kEmission = 0;
constexpr std::int32_t kSilhouette = 1;

// The glow library in front of every glow kernel: the two uniform records
// and the helpers below.
constexpr const char* kGlowLibrary =
    "struct Params { W: i32, H: i32, glowType: i32, samples: i32, colorEnable: i32, glowBehind: i32, "
    "threshSrc: i32, maskOn: i32, shadowOn: i32, deband: i32, debandMode: i32, linearOut: i32, gain: f32, "
    "gamInv: f32, "
    "threshold: f32, soft: f32, colR: f32, colG: f32, colB: f32, rMax: f32, shadowStr: f32, debandAmp: f32, "
    "originX: i32, originY: i32 }; struct Pass { R: f32, sr: i32, horizontal: i32, mode: i32, w: vec4f }; "
    "fn metricLuma; fn max3; fn bilin4v; fn loadClamped; fn tpdfCh;";

constexpr KernelSignature kExtractKernel{"glow-extract",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 mask: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params, "
                                         "4 pass: uniform Pass"};
constexpr KernelSignature kBlurKernel{"glow-blur",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 pass: uniform Pass, 3 W: storage array<f32>, "
                                      "4 groups: storage array<atomic<u32>>"};
// The blur's second pass with the screen onto a sum folded in.
constexpr KernelSignature kBlurScreenKernel{"glow-blur-screen",
                                            {16, 16, 1},
                                            "0 src: texture_2d<f32>, 1 sum: texture_2d<f32>, "
                                            "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass, "
                                            "4 W: storage array<f32>, 5 groups: storage array<atomic<u32>>"};
// The blur's second pass screened onto a sum beside the next blur's first.
constexpr KernelSignature kBlurPairKernel{
    "glow-blur-pair",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 sum: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass, "
    "4 W: storage array<f32>, 5 next: texture_2d<f32>, "
    "6 nextDst: texture_storage_2d<rgba32float, write>, 7 nextPass: uniform Pass, "
    "8 nextW: storage array<f32>, 9 groups: storage array<atomic<u32>>"};
constexpr KernelSignature kCombineKernel{"glow-combine",
                                         {16, 16, 1},
                                         "0 acc: texture_2d<f32>, 1 incoming: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass"};
constexpr KernelSignature kDownKernel{
    "glow-down", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kCompKernel{"glow-comp",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 glow: texture_2d<f32>, 2 shadow: texture_2d<f32>, "
                                      "3 dst: texture_storage_2d<rgba32float, write>, "
                                      "4 gate: texture_storage_2d<rgba32float, write>, 5 P: uniform Params"};
// The composite with the last screen of the pyramid folded in: the glow's
// sum screened with the first level's, read bilinearly, as glow-combine
// would have written it.
constexpr KernelSignature kCompUpKernel{"glow-comp-up",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 glow: texture_2d<f32>, 2 smaller: texture_2d<f32>, "
                                        "3 shadow: texture_2d<f32>, 4 dst: texture_storage_2d<rgba32float, write>, "
                                        "5 gate: texture_storage_2d<rgba32float, write>, 6 P: uniform Params"};
constexpr KernelSignature kDebandKernel{"glow-deband",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 gate: texture_2d<f32>, "
                                        "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params"};

constexpr std::int64_t kGroup = 16;
constexpr std::uint32_t kBlurGroups = 1024;  // workgroups a blur pass aims at: small, so threads end a pass together
static_assert(kBlurKernel.workgroupSize.x == kGroup && kBlurKernel.workgroupSize.y == kGroup);

// The most texels an extended row copy of a blur workgroup holds (on the
// stack, twice); a workgroup whose rows need more runs tile by tile.
constexpr std::int64_t kGlowRowCopy = 4096;

// The workgroups of a blur's two passes over a width x height picture, for a
// reach of sr: each takes a run of tiles along the blur, as long as leaves
// about kBlurGroups workgroups a pass and, for a long reach, at least about
// as long as the reach (while its row copy stays within kGlowRowCopy): each
// row a workgroup reads is copied with the reach on either side, so shorter
// runs copy the same texels many times over. (The longest blur of the
// default glow on a full-HD frame: 4 workgroups a row instead of 15, which
// copy 64 % fewer texels.) The first pass runs along the rows (rowGroups x
// down workgroups), the second along the columns (columnGroups x across).
struct GlowBlurGrid {
    std::uint32_t across = 1, down = 1;
    std::int32_t spanRows = 1, spanColumns = 1;
    std::uint32_t rowGroups = 1, columnGroups = 1;
};
GlowBlurGrid glowBlurGrid(int width, int height, std::int32_t sr) {
    GlowBlurGrid g;
    g.across = groups16(static_cast<std::uint32_t>(width));
    g.down = groups16(static_cast<std::uint32_t>(height));
    const std::int64_t reachTiles = std::min<std::int64_t>(
        (std::max(sr, 0) + kGroup - 1) / kGroup, (kGlowRowCopy - 2 * std::int64_t{std::max(sr, 0)}) / kGroup - 1);
    const auto spanOf = [&](std::uint32_t along, std::uint32_t lines) {
        const std::uint32_t runs = std::max<std::uint32_t>(1, (kBlurGroups + lines - 1) / lines);
        const std::uint32_t even = (along + runs - 1) / runs;
        return std::clamp<std::uint32_t>(std::max<std::int64_t>(even, reachTiles), 1, std::max(along, 1u));
    };
    const std::uint32_t spanRows = spanOf(g.across, g.down), spanColumns = spanOf(g.down, g.across);
    g.spanRows = static_cast<std::int32_t>(spanRows);
    g.spanColumns = static_cast<std::int32_t>(spanColumns);
    g.rowGroups = (g.across + spanRows - 1) / spanRows;
    g.columnGroups = (g.down + spanColumns - 1) / spanColumns;
    return g;
}

// A glow kernel: the library, a line break and the pass's own declarations.
gpu::ComputeKernel withLib(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run,
                           gpu::KernelRangeFunction runRange = {}) {
    const std::string text = std::string(kGlowLibrary) + "\n" + signature.bindings;
    return kernel(context, {signature.label, signature.workgroupSize, text.c_str()}, std::move(run),
                  std::move(runRange));
}

// Library helpers.
inline float metricLuma(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline float max3(Float4 c) { return std::max(c.x, std::max(c.y, c.z)); }
inline Float4 loadClamped(const TexelView& t, std::int64_t x, std::int64_t y) { return t.clamped(x, y); }
// Bilinear read with texel centres on integers, each corner clamped.
// std::floor of a float within the int range, without a call into the
// maths library (the build targets processors without a rounding
// instruction).
inline float floorOf(float u) {
    const auto i = static_cast<float>(static_cast<std::int32_t>(u));
    return i > u ? i - 1 : i;
}
[[maybe_unused]] inline Float4 bilin4v(const TexelView& t, float u, float v) {
    const float fx = floorOf(u), fy = floorOf(v);
    const float ax = u - fx, ay = v - fy;
    const auto x = static_cast<std::int64_t>(fx), y = static_cast<std::int64_t>(fy);
    const Float4 a = loadClamped(t, x, y), b = loadClamped(t, x + 1, y);
    const Float4 c = loadClamped(t, x, y + 1), d = loadClamped(t, x + 1, y + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}
inline Float4 maxZero(Float4 c) { return {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), c.w}; }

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

void runExtract(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), mask(wg.texture(1)), dst(wg.texture(2));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(3);
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(4);
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x >= W || y >= H) return;
        const Float4 s = src.load(x, y);
        if (pass.mode == kSilhouette) {
            const float a = std::clamp(s.w, 0.0f, 1.0f);
            dst.texels(y)[x] = {a, a, a, a};
            return;
        }
        const Float4 rgb = maxZero(s);
        float t = 1;
        if (P.threshSrc != 0) {
            const float m = metricLuma(rgb), hw = P.soft / 2;
            if (hw < 1e-4f) {
                t = m >= P.threshold ? 1.0f : 0.0f;
            } else {
                t = std::clamp((m - (P.threshold - hw)) / (2 * hw), 0.0f, 1.0f);
                t = t * t * (3 - 2 * t);
            }
        }
        float k = t * P.gain;
        if (P.maskOn != 0) {
            // A mask smaller than the source lets nothing through beyond it.
            const Float4 m = mask.load(x, y);
            k *= std::clamp(std::max(metricLuma(m), m.w), 0.0f, 1.0f);
        }
        dst.texels(y)[x] = {rgb.x * k, rgb.y * k, rgb.z * k, max3(rgb) * k};
    });
}

// The blur's sums over one strip of kGroup texels: sums[i] += tap(j)[i] W[j]
// for the taps j in order, added to what the sums hold. Tap j of a row strip
// starts j texels after `p`; tap j of a column strip is row `first` + j,
// clamped to the texture, from texel x0 on.
struct RowTaps {
    const Float4* p;
    const Float4* at(std::int64_t j) const { return p + j; }
};
struct ColumnTaps {
    const TexelView* in;
    std::int64_t first, x0;
    const Float4* at(std::int64_t j) const {
        return in->texels(std::clamp<std::int64_t>(first + j, 0, in->h - 1)) + x0;
    }
};

template <class Taps>
void stripSums(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
    for (std::int64_t j = 0; j < count; ++j) {
        const float w = W[j];
        const Float4* q = taps.at(j);
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] += lanes(q[i]) * w;
    }
}

#if defined(__x86_64__)
// The sums of one strip, two texels to a register, and one tap added to
// them with fused multiply-adds: the 16 texels from q times the tap's
// weight, each sum rounded once per tap instead of twice.
struct GlowStripSums {
    __m256 s0, s1, s2, s3, s4, s5, s6, s7;

    [[gnu::target("avx2,fma"), gnu::always_inline]] inline explicit GlowStripSums(const float* in)
        : s0(_mm256_loadu_ps(in + 0)),
          s1(_mm256_loadu_ps(in + 8)),
          s2(_mm256_loadu_ps(in + 16)),
          s3(_mm256_loadu_ps(in + 24)),
          s4(_mm256_loadu_ps(in + 32)),
          s5(_mm256_loadu_ps(in + 40)),
          s6(_mm256_loadu_ps(in + 48)),
          s7(_mm256_loadu_ps(in + 56)) {}
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void tap(const float* q, const float* weight) {
        const __m256 w = _mm256_broadcast_ss(weight);
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 0), w, s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 8), w, s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 16), w, s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 24), w, s3);
        s4 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 32), w, s4);
        s5 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 40), w, s5);
        s6 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 48), w, s6);
        s7 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 56), w, s7);
    }
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void store(float* out) const {
        _mm256_storeu_ps(out + 0, s0);
        _mm256_storeu_ps(out + 8, s1);
        _mm256_storeu_ps(out + 16, s2);
        _mm256_storeu_ps(out + 24, s3);
        _mm256_storeu_ps(out + 32, s4);
        _mm256_storeu_ps(out + 40, s5);
        _mm256_storeu_ps(out + 48, s6);
        _mm256_storeu_ps(out + 56, s7);
    }
    // Each sum divided by `total`, as Lanes / float divides it.
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void storeDivided(float* out, float total) const {
        const __m256 t = _mm256_set1_ps(total);
        _mm256_storeu_ps(out + 0, _mm256_div_ps(s0, t));
        _mm256_storeu_ps(out + 8, _mm256_div_ps(s1, t));
        _mm256_storeu_ps(out + 16, _mm256_div_ps(s2, t));
        _mm256_storeu_ps(out + 24, _mm256_div_ps(s3, t));
        _mm256_storeu_ps(out + 32, _mm256_div_ps(s4, t));
        _mm256_storeu_ps(out + 40, _mm256_div_ps(s5, t));
        _mm256_storeu_ps(out + 48, _mm256_div_ps(s6, t));
        _mm256_storeu_ps(out + 56, _mm256_div_ps(s7, t));
    }
};

// stripSums with GlowStripSums: the same taps in the same order.
template <class Taps>
[[gnu::target("avx2,fma")]] void stripSumsAvx2(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
    float* out = reinterpret_cast<float*>(sums);
    GlowStripSums s(out);
    for (std::int64_t j = 0; j < count; ++j) s.tap(reinterpret_cast<const float*>(taps.at(j)), W + j);
    s.store(out);
}

bool hasAvx2Fma() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
#endif

template <class Taps>
void sumStrip(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
#if defined(__x86_64__)
    if (hasAvx2Fma()) {
        stripSumsAvx2(taps, W, count, sums);
        return;
    }
#endif
    stripSums(taps, W, count, sums);
}

// The blurred strip: its sums divided by their weights' sum `total` (zero
// where that is not above 1e-8).
inline void glowDivide(Lanes* sums, float total) {
    for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = total <= 1e-8f ? Lanes{} : sums[i] / total;
}

#if defined(__x86_64__)
// stripSumsAvx2 over a row held twice, `even` from the strip's first tap
// texel and `odd` one texel further, both 32-byte aligned: the even taps
// read `even`, the odd ones `odd`, so that no two-texel load straddles a
// cache line. The same taps in the same order as stripSumsAvx2, and
// glowDivide's quotients by `total` stored instead of the sums.
[[gnu::target("avx2,fma")]] void glowPairedSumsAvx2(const Float4* even, const Float4* odd, const float* W,
                                                    std::int64_t count, float total, Lanes* sums) {
    float* out = reinterpret_cast<float*>(sums);
    GlowStripSums s(out);
    const auto* e = reinterpret_cast<const float*>(even);
    const auto* o = reinterpret_cast<const float*>(odd);
    std::int64_t j = 0;
    for (; j + 1 < count; j += 2) {
        s.tap(e + 4 * j, W + j);
        s.tap(o + 4 * j, W + j + 1);
    }
    if (j < count) s.tap(e + 4 * j, W + j);
    if (total <= 1e-8f) {
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
    } else {
        s.storeDivided(out, total);
    }
}
#endif

// sumStrip of a row strip whose taps start at `even` (32-byte aligned), with
// the same texels from one further in `odd` (aligned too), then divided by
// `total` as glowDivide divides it.
void glowSumPairedStrip(const Float4* even, const Float4* odd, const float* W, std::int64_t count, float total,
                        Lanes* sums) {
#if defined(__x86_64__)
    if (hasAvx2Fma()) {
        glowPairedSumsAvx2(even, odd, W, count, total, sums);
        return;
    }
#endif
    (void)odd;
    stripSums(RowTaps{even}, W, count, sums);
    glowDivide(sums, total);
}

// The taps of a row strip that reaches past the texture are copied with the
// edge texels repeated, this many at a time.
constexpr std::int64_t kPaddedTaps = 256;

// The directions of a blur pass (Pass::horizontal). The transposed ones run
// along rows and store the result transposed (the output's texel (y, x) is
// the sum at the input's (x, y)); the texture named holds its picture
// transposed and packed tight, height texels a row, which its memory has
// room for. Two of them blur both ways reading rows only, as columns of a
// wide texture are slow to read.
constexpr std::int32_t kColumns = 0;
[[maybe_unused]] constexpr std::int32_t kRows = 1;  // the plain row pass, which the passes name by number
constexpr std::int32_t kRowsTransposedOut = 2;      // the output is transposed
constexpr std::int32_t kRowsTransposedIn = 3;       // the input is transposed

TexelView transposedView(const gpu::Texture& t) {
    TexelView v(t);
    v.w = v.h;
    v.h = static_cast<std::int64_t>(t.width());
    v.pitch = static_cast<std::size_t>(v.w) * sizeof(Float4);
    OXLE_CHECK(t.rowPitch() >= t.width() * sizeof(Float4), "a work texture's rows are packed");
    return v;
}

// The screen of v onto a, 1 - (1 - a) (1 - min(v, 1)), in the four channels
// at once, each operation rounded as it is on one channel alone.
inline Lanes screen(Lanes a, Lanes v) {
    const Lanes one = {1, 1, 1, 1};
#if defined(__x86_64__)
    // minps(1, v) is (1 < v ? 1 : v), as std::min(v, 1) (a NaN v stays).
    const Lanes m = reinterpret_cast<Lanes>(_mm_min_ps(reinterpret_cast<__m128>(one), reinterpret_cast<__m128>(v)));
#else
    Lanes m = v;
    for (int c = 0; c < 4; ++c) m[c] = std::min(v[c], 1.0f);
#endif
    return one - (one - a) * (one - m);
}
inline Float4 screen(Float4 a, Float4 v) {
    const Lanes q = screen(lanes(a), lanes(v));
    Float4 t;
    std::memcpy(static_cast<void*>(&t), &q, sizeof q);
    return t;
}

// The blur of one kGroup x kGroup tile from (x0, y0): taps -sr .. sr in
// order, each neighbour clamped to the texture, weighted by W and divided by
// the weights' sum (W[2 sr + 1]). With `sum`, a transposed result is
// screened onto that sum (read clamped) as it is stored, as kScreen would.
void blurTile(const TexelView& in, const TexelView& out, const Glow::Pass& pass, const float* W, std::int64_t x0,
              std::int64_t y0, const TexelView* sum) {
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(transposed ? out.h : out.w, in.w) - x0, 0, kGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(transposed ? out.w : out.h, in.h) - y0, 0, kGroup);
    if (nx == 0 || ny == 0) return;
    const std::int64_t sr = pass.sr;
    // A transposed tile is gathered here and stored column by column (the
    // buffers below are written before they are read, so left uninitialised).
    Lanes tile[kGroup * kGroup];
    const auto tileRow = [&](std::int64_t r) { return reinterpret_cast<Float4*>(tile + r * kGroup); };
    const auto finish = [&] {
        if (!transposed) return;
        for (std::int64_t i = 0; i < nx; ++i) {
            Float4* column = out.row(x0 + i) + y0;
            if (sum) {
                for (std::int64_t r = 0; r < ny; ++r) column[r] = screen(sum->clamped(y0 + r, x0 + i), tileRow(r)[i]);
            } else {
                for (std::int64_t r = 0; r < ny; ++r) column[r] = tileRow(r)[i];
            }
        }
    };
    if (pass.R < kMinRadius || sr < 1) {
        for (std::int64_t y = y0; y < y0 + ny; ++y)
            std::memcpy(transposed ? tileRow(y - y0) : out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        finish();
        return;
    }
    const float total = W[2 * sr + 1];
    const std::int64_t taps = 2 * sr + 1;
    const auto store = [&](Float4* target, const Lanes* sums) {
        for (std::int64_t i = 0; i < nx; ++i) {
            const Lanes q = total <= 1e-8f ? Lanes{} : sums[i] / total;
            std::memcpy(static_cast<void*>(target + i), &q, sizeof q);
        }
    };
    Lanes sums[kGroup];
    if (pass.horizontal != kColumns) {
        Lanes padding[kGroup + kPaddedTaps];
        auto* padded = reinterpret_cast<Float4*>(padding);
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* line = in.row(y);
            for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
            for (std::int64_t j0 = 0; j0 < taps; j0 += kPaddedTaps) {
                const std::int64_t count = std::min(kPaddedTaps, taps - j0);
                // The texels this run of taps reads: from `from`, kGroup - 1
                // + count of them; those past the row repeat its end texels.
                const std::int64_t from = x0 - sr + j0, n = kGroup - 1 + count;
                if (from >= 0 && from + n <= in.w) {
                    sumStrip(RowTaps{line + from}, W + j0, count, sums);
                    continue;
                }
                const std::int64_t left = std::clamp<std::int64_t>(-from, 0, n);
                const std::int64_t mid = std::clamp<std::int64_t>(in.w - std::max<std::int64_t>(from, 0), 0, n - left);
                std::fill(padded, padded + left, line[0]);
                if (mid > 0) std::memcpy(padded + left, line + from + left, sizeof(Float4) * mid);
                std::fill(padded + left + mid, padded + n, line[in.w - 1]);
                sumStrip(RowTaps{padded}, W + j0, count, sums);
            }
            store(transposed ? tileRow(y - y0) : out.row(y) + x0, sums);
        }
        finish();
        return;
    }
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
        if (nx == kGroup) {
            sumStrip(ColumnTaps{&in, y - sr, x0}, W, taps, sums);
        } else {
            for (std::int64_t j = 0; j < taps; ++j) {
                const Float4* p = in.texels(std::clamp<std::int64_t>(y - sr + j, 0, in.h - 1)) + x0;
                const float w = W[j];
                for (std::int64_t i = 0; i < nx; ++i) sums[i] += lanes(p[i]) * w;
            }
        }
        store(out.row(y) + x0, sums);
    }
}

// The row blur of one strip of kGroup texels from (x0, y), as blurTile works
// out that row of its tile, stored in place or transposed (screened onto
// `sum` when given) as blurTile stores it. Tap j of the strip's texel i is
// even[i + j] = odd[i + j - 1], the row's texels with its end texels repeated
// past either end, in two 32-byte aligned copies one texel apart.
void glowRowStrip(const Float4* even, const Float4* odd, const TexelView& out, const Glow::Pass& pass, const float* W,
                  std::int64_t x0, std::int64_t nx, std::int64_t y, const TexelView* sum) {
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t sr = pass.sr;
    if (sum) {
        // The sum's texels this strip is screened onto, asked for ahead of
        // the taps, and the output texels they are stored to.
        for (std::int64_t i = 0; i < nx; ++i) {
            const std::int64_t r = std::min(x0 + i, sum->h - 1);
            __builtin_prefetch(sum->texels(r) + std::min(y, sum->w - 1), 0, 2);
            __builtin_prefetch(out.row(x0 + i) + y, 1, 2);
        }
    }
    Lanes blurred[kGroup];
    for (std::int64_t i = 0; i < kGroup; ++i) blurred[i] = Lanes{};
    glowSumPairedStrip(even, odd, W, 2 * sr + 1, W[2 * sr + 1], blurred);
    for (std::int64_t i = 0; i < nx; ++i) {
        Lanes v = blurred[i];
        Float4* target = transposed ? out.row(x0 + i) + y : out.row(y) + x0 + i;
        if (sum) v = screen(lanes(sum->clamped(y, x0 + i)), v);
        std::memcpy(static_cast<void*>(target), &v, sizeof v);
    }
}

// The texels [lo, hi) of a row, those before it as its first texel and
// those after it as its last: the row itself where it holds them all,
// otherwise a copy in `scratch`, which has room for hi - lo texels.
const Float4* glowExtendedRow(const Float4* line, std::int64_t w, std::int64_t lo, std::int64_t hi, Float4* scratch) {
    if (lo >= 0 && hi <= w) return line + lo;
    const std::int64_t left = std::clamp<std::int64_t>(-lo, 0, hi - lo);
    const std::int64_t mid = std::clamp<std::int64_t>(w - std::max<std::int64_t>(lo, 0), 0, hi - lo - left);
    std::fill(scratch, scratch + left, line[0]);
    if (mid > 0) std::memcpy(static_cast<void*>(scratch + left), line + lo + left, sizeof(Float4) * mid);
    std::fill(scratch + left + mid, scratch + (hi - lo), line[w - 1]);
    return scratch;
}

// glowExtendedRow at a 32-byte aligned address: the row itself where it is
// aligned there, otherwise a copy in `scratch` (aligned).
constexpr std::uintptr_t kGlowRowAlign = 32;
const Float4* glowAlignedRow(const Float4* line, std::int64_t w, std::int64_t lo, std::int64_t hi, Float4* scratch) {
    const Float4* row = glowExtendedRow(line, w, lo, hi, scratch);
    if (reinterpret_cast<std::uintptr_t>(row) % kGlowRowAlign == 0) return row;
    std::memcpy(static_cast<void*>(scratch), row, sizeof(Float4) * static_cast<std::size_t>(hi - lo));
    return scratch;
}

// What one blur pass reads and writes: the source, the sum its result is
// screened onto (null without), the destination, the pass and the weights.
struct GlowBlurJob {
    const gpu::Texture* source;
    const gpu::Texture* sum;
    const gpu::Texture* destination;
    const Glow::Pass* pass;
    const float* weights;
};

// Workgroup (tx, ty) of a blur pass. It covers `pass.mode` tiles (at least
// one) along the blur's direction, one after another, so that the taps one
// tile reads are still in the cache for the next.
void glowBlurGroup(const GlowBlurJob& job, std::int64_t tx, std::int64_t ty) {
    const Glow::Pass& pass = *job.pass;
    const TexelView in = pass.horizontal == kRowsTransposedIn ? transposedView(*job.source) : TexelView(*job.source);
    const TexelView out =
        pass.horizontal == kRowsTransposedOut ? transposedView(*job.destination) : TexelView(*job.destination);
    const TexelView sumView(job.sum ? *job.sum : *job.source);
    const TexelView* sum = job.sum && pass.horizontal == kRowsTransposedIn ? &sumView : nullptr;
    const float* W = job.weights;
    const std::int64_t span = std::max<std::int64_t>(pass.mode, 1);
    // Row by row through the workgroup's tiles, each row's taps read from
    // one extended copy where they reach past it, so that they stay in the
    // nearest cache from one strip to the next.
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t w = std::min(transposed ? out.h : out.w, in.w);
    const std::int64_t h = std::min(transposed ? out.w : out.h, in.h);
    const std::int64_t first = tx * span * kGroup, band = ty * kGroup;
    const std::int64_t last =
        std::min(first + (span - 1) * kGroup, (std::max<std::int64_t>(w, 1) - 1) / kGroup * kGroup);
    const std::int64_t lo = first - pass.sr, hi = last + kGroup + pass.sr;
    if (pass.horizontal != kColumns && pass.R >= kMinRadius && pass.sr >= 1 && hi - lo <= kGlowRowCopy) {
        if (first >= w || band >= h) return;
        // Written before they are read. The strips start 16 texels apart,
        // so each keeps the copies' alignment.
        alignas(kGlowRowAlign) Lanes evenCopy[kGlowRowCopy];
        alignas(kGlowRowAlign) Lanes oddCopy[kGlowRowCopy];
        for (std::int64_t y = band; y < std::min(band + kGroup, h); ++y) {
            const Float4* even = glowAlignedRow(in.row(y), in.w, lo, hi, reinterpret_cast<Float4*>(evenCopy));
            const Float4* odd = glowAlignedRow(in.row(y), in.w, lo + 1, hi, reinterpret_cast<Float4*>(oddCopy));
            for (std::int64_t x0 = first; x0 <= last; x0 += kGroup)
                glowRowStrip(even + (x0 - first), odd + (x0 - first), out, pass, W, x0, std::min(kGroup, w - x0), y,
                             sum);
        }
        return;
    }
    for (std::int64_t k = 0; k < span; ++k) {
        const std::int64_t x0 = (pass.horizontal != kColumns ? tx * span + k : tx) * kGroup;
        const std::int64_t y0 = (pass.horizontal != kColumns ? ty : ty * span + k) * kGroup;
        if (x0 >= in.w || y0 >= in.h) break;
        blurTile(in, out, pass, W, x0, y0, sum);
    }
}

// Runs group(tx, ty) for every workgroup of the dispatch, in runs of
// workgroups taken from a counter the dispatch's workgroups share: long runs
// first, so that a thread's workgroups share the rows they read, and
// shorter ones as fewer are left, down to one, so that the threads end a
// pass within about one workgroup of each other rather than within one of
// the fixed runs the device hands each thread. The counters' second word
// counts the workgroups that found none left: the last one sets both back
// to zero for the next dispatch (dispatches run one after another).
template <class F>
void glowEachGroup(const gpu::Workgroup& wg, std::uint32_t* counters, F&& group) {
    const std::uint32_t groups = wg.count.x * wg.count.y * std::max<std::uint32_t>(wg.count.z, 1);
    const auto share = static_cast<std::uint32_t>(2 * std::max(base::parallelThreadCount(), 1));
    std::atomic_ref<std::uint32_t> next(counters[0]), finished(counters[1]);
    std::uint32_t taken = next.load(std::memory_order_relaxed);
    for (;;) {
        if (taken >= groups) break;
        const std::uint32_t run = std::max<std::uint32_t>(1, (groups - taken) / share);
        if (!next.compare_exchange_weak(taken, taken + run, std::memory_order_relaxed)) continue;
        for (std::uint32_t g = taken; g < taken + run; ++g)
            group(static_cast<std::int64_t>(g % wg.count.x), static_cast<std::int64_t>(g / wg.count.x % wg.count.y));
        taken = next.load(std::memory_order_relaxed);
    }
    if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == groups) {
        next.store(0, std::memory_order_relaxed);
        finished.store(0, std::memory_order_release);
    }
}

// glow-blur: source, destination, pass, weights, workgroup counters.
void runBlur(const gpu::Workgroup& wg) {
    const GlowBlurJob job{&wg.texture(0), nullptr, &wg.texture(1), wg.buffer<const Glow::Pass>(2),
                          wg.buffer<const float>(3)};
    glowEachGroup(wg, wg.buffer<std::uint32_t>(4),
                  [&](std::int64_t tx, std::int64_t ty) { glowBlurGroup(job, tx, ty); });
}

// glow-blur-screen: source, the sum screened onto, destination, pass,
// weights, workgroup counters.
void runBlurScreen(const gpu::Workgroup& wg) {
    const GlowBlurJob job{&wg.texture(0), &wg.texture(1), &wg.texture(2), wg.buffer<const Glow::Pass>(3),
                          wg.buffer<const float>(4)};
    glowEachGroup(wg, wg.buffer<std::uint32_t>(5),
                  [&](std::int64_t tx, std::int64_t ty) { glowBlurGroup(job, tx, ty); });
}

// glow-blur-pair: the second pass of one blur, screened onto a sum
// (bindings 0 to 4 as glow-blur-screen), beside the first pass of the next
// blur (bindings 5 to 8 as glow-blur), so that the two share one wait for
// the slowest workgroup; binding 9 the workgroup counters. The screened pass
// takes the first rows of workgroups, one for each tile across the picture
// (its source, a transposed temporary, is as wide as the picture); the next
// blur's pass the rows after.
void runBlurPair(const gpu::Workgroup& wg) {
    const GlowBlurJob screened{&wg.texture(0), &wg.texture(1), &wg.texture(2), wg.buffer<const Glow::Pass>(3),
                               wg.buffer<const float>(4)};
    const GlowBlurJob next{&wg.texture(5), nullptr, &wg.texture(6), wg.buffer<const Glow::Pass>(7),
                           wg.buffer<const float>(8)};
    const std::int64_t split = groups16(wg.texture(0).width());
    glowEachGroup(wg, wg.buffer<std::uint32_t>(9), [&](std::int64_t tx, std::int64_t ty) {
        if (ty < split) {
            glowBlurGroup(screened, tx, ty);
        } else {
            glowBlurGroup(next, tx, ty - split);
        }
    });
}

// The combine of one row piece [x0, x1) of row y, for one mode: the sum so
// far (read clamped) with the incoming texel, same-sized or read bilinearly
// from a level D times smaller, as bilin4v reads it.
template <std::int32_t Mode>
void combineRow(const TexelView& acc, const TexelView& incoming, Float4* out, std::int64_t x0, std::int64_t x1,
                std::int64_t y, float D, Float4 w) {
    const Float4* a = acc.texels(std::clamp<std::int64_t>(y, 0, acc.h - 1));
    const auto accAt = [&](std::int64_t x) { return a[std::min(x, acc.w - 1)]; };
    if constexpr (Mode == kScreen || Mode == kAdd) {
        const Float4* v = incoming.texels(std::clamp<std::int64_t>(y, 0, incoming.h - 1));
        for (std::int64_t x = x0; x < x1; ++x) {
            const Float4 s = accAt(x), t = v[std::min(x, incoming.w - 1)];
            if constexpr (Mode == kScreen) {
                out[x] = screen(s, t);
            } else {
                out[x] = s + t * w;
            }
        }
        return;
    } else {
        const float offset = (D - 1) / 2;
        const float v = (static_cast<float>(y) - offset) / D;
        const float fy = floorOf(v), ay = v - fy;
        const auto iy = static_cast<std::int64_t>(fy);
        const Float4* top = incoming.texels(std::clamp<std::int64_t>(iy, 0, incoming.h - 1));
        const Float4* bottom = incoming.texels(std::clamp<std::int64_t>(iy + 1, 0, incoming.h - 1));
        for (std::int64_t x = x0; x < x1; ++x) {
            const float u = (static_cast<float>(x) - offset) / D;
            const float fx = floorOf(u), ax = u - fx;
            const auto ix = static_cast<std::int64_t>(fx);
            const std::int64_t l = std::clamp<std::int64_t>(ix, 0, incoming.w - 1);
            const std::int64_t r = std::clamp<std::int64_t>(ix + 1, 0, incoming.w - 1);
            const Float4 t = top[l] + (top[r] - top[l]) * ax, b = bottom[l] + (bottom[r] - bottom[l]) * ax;
            const Float4 in = t + (b - t) * ay;
            const Float4 s = accAt(x);
            if constexpr (Mode == kScreenSmaller) {
                out[x] = screen(s, in);
            } else if constexpr (Mode == kAddSmaller) {
                out[x] = s + in;
            } else {
                out[x] = s + in * w;
            }
        }
    }
}

void runCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), incoming(wg.texture(1)), dst(wg.texture(2));
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(3);
    const float D = static_cast<float>(std::max(pass.sr, 1));
    const Float4 w{pass.w[0], pass.w[1], pass.w[2], pass.w[3]};
    const std::int64_t x0 = std::int64_t{wg.id.x} * kGroup, y0 = std::int64_t{wg.id.y} * kGroup;
    const std::int64_t x1 = std::min(x0 + kGroup, dst.w), y1 = std::min(y0 + kGroup, dst.h);
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4* out = dst.texels(y);
        switch (pass.mode) {
            case kClear: std::fill(out + x0, out + x1, Float4{}); break;
            case kScreen: combineRow<kScreen>(acc, incoming, out, x0, x1, y, D, w); break;
            case kScreenSmaller: combineRow<kScreenSmaller>(acc, incoming, out, x0, x1, y, D, w); break;
            case kAddSmaller: combineRow<kAddSmaller>(acc, incoming, out, x0, x1, y, D, w); break;
            case kAdd: combineRow<kAdd>(acc, incoming, out, x0, x1, y, D, w); break;
            default:  // added from a smaller level with weights
                combineRow<kAddWeighted>(acc, incoming, out, x0, x1, y, D, w);
        }
    }
}

}  // namespace

// Each texel the average of the texels of its 2 x 2 block that exist.
void halfSizeLevelRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView in(base.texture(0)), out(base.texture(1));
    forEachRowRun(base, first, last, out, [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        Float4* o = out.texels(y);
        std::int64_t x = x0;
        // Whole blocks, the four texels summed in the order of the loop
        // below and scaled by the same 1 / 4 (the same bits).
        if (2 * y + 1 < in.h) {
            const Float4* r0 = in.texels(2 * y);
            const Float4* r1 = in.texels(2 * y + 1);
            for (const std::int64_t whole = std::min(x1, in.w / 2); x < whole; ++x) {
                const Lanes sum = Lanes{0, 0, 0, 0} + lanes(r0[2 * x]) + lanes(r0[2 * x + 1]) + lanes(r1[2 * x]) +
                                  lanes(r1[2 * x + 1]);
                const Lanes v = sum * (1 / 4.0f);
                o[x] = {v[0], v[1], v[2], v[3]};
            }
        }
        for (; x < x1; ++x) {
            Float4 sum{};
            float n = 0;
            for (std::int64_t dy = 0; dy < 2; ++dy)
                for (std::int64_t dx = 0; dx < 2; ++dx) {
                    const std::int64_t sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx < in.w && sy < in.h) {
                        sum = sum + in.texels(sy)[sx];
                        n += 1;
                    }
                }
            o[x] = n > 0 ? sum * (1 / n) : Float4{};
        }
    });
}

void halfSizeLevel(const gpu::Workgroup& wg) { halfSizeLevelRange(wg, linearIndex(wg), linearIndex(wg) + 1); }

namespace {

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

// Clears a flag when the encode ends, however it ends.
struct EncodeScope {
    std::atomic<bool>& busy;
    gpu::CommandEncoder*& encoder;
    ~EncodeScope() {
        encoder = nullptr;
        busy.store(false);
    }
};

}  // namespace

float tpdfCh(std::uint32_t x, std::uint32_t y, std::uint32_t c, float amp) {
    return (rnd01(x, y, c, 0) + rnd01(x, y, c, 1) - 1) * amp;
}

Glow::Glow(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      extract_(withLib(context, kExtractKernel, runExtract)),
      blur_(withLib(context, kBlurKernel, runBlur)),
      blurScreen_(withLib(context, kBlurScreenKernel, runBlurScreen)),
      blurPair_(withLib(context, kBlurPairKernel, runBlurPair)),
      combine_(withLib(context, kCombineKernel, runCombine)),
      down_(withLib(context, kDownKernel, halfSizeLevel, halfSizeLevelRange)),
      comp_(withLib(context, kCompKernel, runComp)),
      compUp_(withLib(context, kCompUpKernel, runCompUp)),
      deband_(withLib(context, kDebandKernel, runDeband)) {
    const std::uint32_t zero[2] = {0, 0};
    groups_ = Bind(storageBuffer(context, zero, sizeof zero), sizeof zero);
}

Glow::Settings Glow::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    s.glow = kEnable(effect);
    s.speedMode = kSpeedMode(effect);
    s.shadow = kShadow(effect);
    s.deband = kDeband(effect);
    s.algorithm = kAlgorithm(effect) == 1 ? 1 : 0;
    const double samples = std::round(kSamples(effect));
    s.samples = samples >= 2 ? static_cast<std::int32_t>(std::min(samples, double{kMaxSamples})) : 1;  // NaN too
    s.gain = static_cast<float>(kGain(effect));
    s.gamma = static_cast<float>(kGamma(effect));
    s.gamInv = s.gamma > 0.01f ? 1 / s.gamma : 100.0f;
    const double size = kSize(effect) * scale;
    s.size = static_cast<float>(size > kMinSize ? size : kMinSize);
    const double softness = kShadowSoftness(effect) * kSoftnessUnit * scale;
    s.shadowSoftness = static_cast<float>(softness > 0 ? softness : 0);
    return s;
}

int Glow::padding(const core::SceneEffect& effect, double scale) const {
    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) return 0;
    double e = 0;
    if (s.glow) {
        const double g = std::max(0.9 * std::sqrt(std::max(double{s.gamma}, 1.0)), 1.0);
        const double f = s.algorithm == 1 ? std::ldexp(1.0, s.samples - 1) : static_cast<double>(s.samples) * s.samples;
        e = s.size * g * f;
    }
    if (s.shadow) e = std::max(e, 2.0 * s.shadowSoftness);
    if (!(e >= 1)) return 0;
    return static_cast<int>(std::round(std::min(e, kMaxPadding)));
}

Glow::Pass Glow::passUniform(std::int32_t sr, std::int32_t horizontal, std::int32_t mode, float R,
                             std::array<float, 4> w) {
    Pass p;
    p.R = R;
    p.sr = sr;
    p.horizontal = horizontal;
    p.mode = mode;
    std::copy(w.begin(), w.end(), p.w);
    return p;
}

float Glow::blurRadius(const Settings& s, int k) {
    return s.algorithm == 1 ? s.size * std::ldexp(1.0f, k - 1) : s.size * static_cast<float>(k * k);
}

std::int32_t Glow::reach(float R, float M, float limit) {
    return static_cast<std::int32_t>(std::min(limit, R * M) + 0.5f);
}

float Glow::reachFactor(float gamma) { return std::max(1.05f * std::sqrt(std::max(gamma, 1.0f)), 1.0f); }

Glow::Levels Glow::levelSizes(int w, int h) {
    Levels l;
    l.width[0] = w;
    l.height[0] = h;
    if (w <= kMinLevelSide || h <= kMinLevelSide) return l;
    while (l.count < kMaxLevels) {
        const int a = l.width[l.count - 1], b = l.height[l.count - 1];
        l.width[l.count] = (a + 1) / 2;
        l.height[l.count] = (b + 1) / 2;
        ++l.count;
        if (a < kLastReducedSide || b < kLastReducedSide) break;
    }
    return l;
}

int Glow::levelFor(float X, int reducedLevels) {
    if (reducedLevels <= 0) return 0;
    for (int j = 0; j < reducedLevels; ++j) {
        if (X / std::ldexp(1.0f, j + 1) < kLevelRadius) return j;
    }
    return reducedLevels;
}

void Glow::tapWeights(float R, std::int32_t sr, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(2 * std::max(sr, 0) + 2));
    const float edge = sr / R;
    const float e = std::exp(-kPedestal * edge * edge);
    float total = 0;
    for (std::int32_t i = -sr; i <= sr; ++i) {
        const float q = static_cast<float>(i) / R;
        const float w = std::max(std::exp(-kPedestal * q * q) - e, 0.0f);
        out[static_cast<std::size_t>(i + sr)] = w;
        total += w;
    }
    out.back() = total;
}

void Glow::releaseUnusedSince(double) {
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
    levelDiagonal_.clear();
}

void Glow::run(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, const gpu::Texture& over) {
    dispatch(ctx_, *encoder_, k, binds, groups16(over.width()), groups16(over.height()));
}

Glow::Levels Glow::windowLevelSizes(int w, int h, int fullWidth, int fullHeight) {
    Levels l = levelSizes(fullWidth, fullHeight);
    l.width[0] = w;
    l.height[0] = h;
    for (int k = 1; k < l.count; ++k) {
        l.width[k] = (l.width[k - 1] + 1) / 2;
        l.height[k] = (l.height[k - 1] + 1) / 2;
    }
    return l;
}

int Glow::buildMips(const gpu::Texture& level0, int width, int height) {
    const Levels sizes = windowLevelSizes(width, height, window_.fullWidth, window_.fullHeight);
    const Levels full = levelSizes(window_.fullWidth, window_.fullHeight);
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
    levelDiagonal_.clear();
    for (int k = 0; k < full.count; ++k) levelDiagonal_.push_back(diagonalOf(full.width[k], full.height[k]));
    levels_.push_back(level0);
    levelW_.push_back(width);
    levelH_.push_back(height);
    for (int k = 1; k < sizes.count; ++k) {
        const gpu::Texture next = pool_.get(kSlotPyramid + k, sizes.width[k], sizes.height[k]);
        run(down_, {levels_.back(), next}, next);
        levels_.push_back(next);
        levelW_.push_back(sizes.width[k]);
        levelH_.push_back(sizes.height[k]);
    }
    return sizes.count - 1;
}

const Bind& Glow::weightsOf(float R, std::int32_t sr) {
    if (weightsUsed_ == weights_.size()) weights_.emplace_back();
    Weights& slot = weights_[weightsUsed_++];
    // A buffer in use by recorded work is never rewritten: other weights get
    // a buffer of their own.
    if (slot.R != R || slot.sr != sr || !slot.bind.buffer) {
        tapWeights(R, sr, weightScratch_);
        const std::size_t bytes = weightScratch_.size() * sizeof(float);
        slot.bind = Bind(storageBuffer(ctx_, weightScratch_.data(), bytes), bytes);
        slot.R = R;
        slot.sr = sr;
    }
    return slot.bind;
}

gpu::Texture Glow::blur(const gpu::Texture& source, int temporarySlot, int outputSlot, int width, int height,
                        std::int32_t sr, float R, Acc* screenInto) {
    if (R < 0.01f || sr < 1) {
        if (!screenInto) return source;
        combine(*screenInto, source, kScreen, 1);
        return sumOf(*screenInto);
    }
    const Bind w = weightsOf(R, sr);
    const gpu::Texture temporary = pool_.get(temporarySlot, width, height);
    gpu::Texture sum, output;
    if (screenInto) {
        sum = sumOf(*screenInto);
        output = nextSum(*screenInto);
    } else {
        output = pool_.get(outputSlot, width, height);
    }
    const GlowBlurGrid g = glowBlurGrid(width, height, sr);
    // The rows, into the temporary transposed; then its rows, the columns,
    // back into place.
    dispatch(ctx_, *encoder_, blur_,
             {source, temporary, uniform(ctx_, passUniform(sr, kRowsTransposedOut, g.spanRows, R, {0, 0, 0, 0})), w,
              groups_},
             g.rowGroups, g.down);
    const Bind columns = uniform(ctx_, passUniform(sr, kRowsTransposedIn, g.spanColumns, R, {0, 0, 0, 0}));
    if (screenInto) {
        dispatch(ctx_, *encoder_, blurScreen_, {temporary, sum, output, columns, w, groups_}, g.columnGroups, g.across);
    } else {
        dispatch(ctx_, *encoder_, blur_, {temporary, output, columns, w, groups_}, g.columnGroups, g.across);
    }
    return output;
}

gpu::Texture Glow::nextSum(Acc& acc) {
    const int next = acc.started ? 1 - acc.current : 0;
    if (!acc.tex[next]) acc.tex[next] = pool_.get(acc.slot[next], acc.width, acc.height);
    acc.current = next;
    acc.started = true;
    return acc.tex[next];
}

void Glow::screenBlurs(const gpu::Texture& source, std::span<const float> R, std::span<const std::int32_t> sr, Acc& acc,
                       int width, int height) {
    const std::size_t n = R.size();
    const bool blurs = std::all_of(R.begin(), R.end(), [](float r) { return r >= 0.01f; }) &&
                       std::all_of(sr.begin(), sr.end(), [](std::int32_t s) { return s >= 1; });
    if (n < 2 || !blurs) {
        for (std::size_t k = 0; k < n; ++k)
            blur(source, acc.started ? kSlotMoreTemp : kSlotBlurOut, 0, width, height, sr[k], R[k], &acc);
        return;
    }
    // Blur k's first pass writes its temporary in slot kSlotMoreTemp or
    // kSlotMoreOut by turns, beside the second pass of blur k - 1, which
    // reads the other one. Each blur's passes have their own runs of tiles
    // (its grid); a pair dispatch covers the workgroups of both, and those
    // past one pass's end do nothing.
    struct Stage {
        GlowBlurGrid g;
        Bind weights, rows, columns;
        gpu::Texture temporary;
    };
    const auto stage = [&](std::size_t k) {
        Stage st;
        st.g = glowBlurGrid(width, height, sr[k]);
        st.weights = weightsOf(R[k], sr[k]);
        st.rows = uniform(ctx_, passUniform(sr[k], kRowsTransposedOut, st.g.spanRows, R[k], {0, 0, 0, 0}));
        st.columns = uniform(ctx_, passUniform(sr[k], kRowsTransposedIn, st.g.spanColumns, R[k], {0, 0, 0, 0}));
        st.temporary = pool_.get(k % 2 == 0 ? kSlotMoreTemp : kSlotMoreOut, width, height);
        return st;
    };
    Stage current = stage(0);
    dispatch(ctx_, *encoder_, blur_, {source, current.temporary, current.rows, current.weights, groups_},
             current.g.rowGroups, current.g.down);
    for (std::size_t k = 0; k < n; ++k) {
        const gpu::Texture sum = sumOf(acc);
        const gpu::Texture output = nextSum(acc);
        if (k + 1 == n) {
            dispatch(ctx_, *encoder_, blurScreen_,
                     {current.temporary, sum, output, current.columns, current.weights, groups_},
                     current.g.columnGroups, current.g.across);
            break;
        }
        Stage next = stage(k + 1);
        dispatch(ctx_, *encoder_, blurPair_,
                 {current.temporary, sum, output, current.columns, current.weights, source, next.temporary, next.rows,
                  next.weights, groups_},
                 std::max(current.g.columnGroups, next.g.rowGroups), current.g.across + current.g.down);
        current = std::move(next);
    }
}

gpu::Texture Glow::blurOnLevel(int j, float X, float M, int temporarySlot, int outputSlot, Acc* screenInto) {
    const int w = levelW_[j], h = levelH_[j];
    const float Xj = X / std::ldexp(1.0f, j);
    return blur(levels_[j], temporarySlot, outputSlot, w, h, reach(Xj, M, levelDiagonal_[j]), Xj, screenInto);
}

// The first combine reads the zero texture (read clamped, it is zero at every
// texel, as a cleared texture would be) and writes the first slot; later ones
// ping-pong. So a sum takes its textures only when written, and a blur's
// slots can become the sum the blur starts.
void Glow::combine(Acc& acc, const gpu::Texture& incoming, std::int32_t mode, std::int32_t D) {
    const Bind pass = uniform(ctx_, passUniform(D, 0, mode, 0, {1, 1, 1, 1}));
    if (!acc.started) {
        acc.tex[0] = pool_.get(acc.slot[0], acc.width, acc.height);
        run(combine_, {zero_, incoming, acc.tex[0], pass}, acc.tex[0]);
        acc.current = 0;
        acc.started = true;
        return;
    }
    const int next = 1 - acc.current;
    if (!acc.tex[next]) acc.tex[next] = pool_.get(acc.slot[next], acc.width, acc.height);
    run(combine_, {acc.tex[acc.current], incoming, acc.tex[next], pass}, acc.tex[next]);
    acc.current = next;
}

Glow::Acc Glow::makeAcc(int firstSlot, int secondSlot, int width, int height) {
    Acc acc;
    acc.slot[0] = firstSlot;
    acc.slot[1] = secondSlot;
    acc.width = width;
    acc.height = height;
    return acc;
}

const gpu::Texture& Glow::sumOf(const Acc& acc) const { return acc.started ? acc.tex[acc.current] : zero_; }

int Glow::spareSlot(const Acc& acc) { return acc.slot[acc.started ? 1 - acc.current : 0]; }

// The emission blurred with growing radii and screened into the glow
// accumulator; in Speed Mode the large blurs run on the pyramid.
void Glow::emission(const Settings& s, const gpu::Texture& display, const gpu::Texture& mask,
                    const gpu::Texture& extracted, Acc& glowAcc, int W, int H, gpu::Texture* lastLevel) {
    run(extract_, {display, mask, extracted, params_, uniform(ctx_, passUniform(0, 0, kEmission, 0, {}))}, extracted);
    const float M = reachFactor(s.gamma);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    // Level j's sum starts in the slots of its first blur; its later blurs
    // run through slots of their own.
    std::array<Acc, kMaxLevels> levelAcc;
    for (int k = 1; k <= n; ++k) levelAcc[k] = makeAcc(kSlotLevelTemp + k, kSlotLevelOut + k, levelW_[k], levelH_[k]);
    // The full-size blurs, run together after the levels' blurs (their sums
    // are apart, so the order between them does not matter).
    std::array<float, kMaxSamples> fullR{};
    std::array<std::int32_t, kMaxSamples> fullReach{};
    std::size_t full = 0;
    for (int k = 1; k <= s.samples; ++k) {
        const float X = std::clamp(blurRadius(s, k), kMinRadius, std::max(rMax_, kMinRadius));
        const int j = s.speedMode ? levelFor(X, n) : 0;
        // Each blur is screened onto its sum as its last pass stores it. The
        // first blur of a sum runs through the sum's second slot, as the sum
        // starts in its first.
        if (j == 0) {
            fullR[full] = X;
            fullReach[full++] = reach(X, M, rMax_);
            continue;
        }
        const int more = kSlotLevelMore + 2 * (j - 1);
        blurOnLevel(j, X, M, levelAcc[j].started ? more : kSlotLevelOut + j, 0, &levelAcc[j]);
    }
    screenBlurs(extracted, std::span(fullR).first(full), std::span(fullReach).first(full), glowAcc, W, H);
    for (int k = n; k >= 1; --k) {
        if (k == 1 && lastLevel) {
            *lastLevel = sumOf(levelAcc[1]);
            break;
        }
        Acc& into = k == 1 ? glowAcc : levelAcc[k - 1];
        combine(into, sumOf(levelAcc[k]), kScreenSmaller, 2);
    }
}

// The alpha silhouette blurred three times and added into the shadow
// accumulator.
void Glow::shadow(const Settings& s, const gpu::Texture& display, const gpu::Texture& extracted, Acc& shadowAcc, int W,
                  int H) {
    run(extract_, {display, display, extracted, params_, uniform(ctx_, passUniform(0, 0, kSilhouette, 0, {}))},
        extracted);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    for (int k = 0; k <= 2; ++k) {
        const float r = std::min(rMax_, s.shadowSoftness * std::ldexp(1.0f, k));
        const int j = s.speedMode ? levelFor(r, n) : 0;
        // The glow's sum holds the full-size blur slots; the levels' sums
        // have been screened into it, so their slots are free.
        if (j == 0) {
            const gpu::Texture b =
                r >= kMinRadius ? blur(extracted, kSlotMoreTemp, kSlotMoreOut, W, H, reach(r, kShadowReach, rMax_), r)
                                : extracted;
            combine(shadowAcc, b, kAdd, 1);
            continue;
        }
        combine(shadowAcc, blurOnLevel(j, r, kShadowReach, kSlotLevelTemp + j, kSlotLevelOut + j), kAddSmaller, 1 << j);
    }
}

float Glow::diagonalOf(int w, int h) {
    return std::sqrt(static_cast<float>(w) * static_cast<float>(w) + static_cast<float>(h) * static_cast<float>(h));
}

std::optional<WindowReach> Glow::windowReach(const core::SceneEffect& effect, double scale, int fullWidth,
                                             int fullHeight) const {
    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) return WindowReach{};
    const float rMax = diagonalOf(fullWidth, fullHeight);
    const Levels full = levelSizes(fullWidth, fullHeight);
    const int n = s.speedMode ? full.count - 1 : 0;
    // The farthest tap of a blur, in full-size texels: on a level, its reach
    // there and the block of the texel it reads.
    int farthest = 0, top = 0;
    const auto blurOf = [&](float X, float M) {
        const int j = s.speedMode ? levelFor(X, n) : 0;
        if (j == 0) {
            farthest = std::max(farthest, reach(X, M, rMax));
            return;
        }
        const float Xj = X / std::ldexp(1.0f, j);
        const float diagonal = diagonalOf(full.width[j], full.height[j]);
        farthest = std::max(farthest, (reach(Xj, M, diagonal) + 1) << j);
        top = std::max(top, j);
    };
    if (s.glow) {
        for (int k = 1; k <= s.samples; ++k)
            blurOf(std::clamp(blurRadius(s, k), kMinRadius, std::max(rMax, kMinRadius)), reachFactor(s.gamma));
    }
    if (s.shadow) {
        for (int k = 0; k <= 2; ++k) {
            const float r = std::min(rMax, s.shadowSoftness * std::ldexp(1.0f, k));
            if (r >= kMinRadius) blurOf(r, kShadowReach);
        }
    }
    // The levels' sums are screened back up from two texels of each level;
    // a window on the grid of the largest level used holds whole blocks of
    // it, as the whole picture does.
    WindowReach w;
    w.edge = (4 << top) + 2;
    w.reach = farthest + w.edge;
    w.border = (1 << top) + 2;
    w.align = 1 << top;
    return w;
}

void Glow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                  const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    encodeWindow(encoder, effect, scale, {0, 0, W, H}, source, destination, inputs);
}

void Glow::encodeWindow(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const WorkWindow& window, const gpu::Texture& source, const gpu::Texture& destination,
                        const InputMap& inputs) {
    if (!source || !destination) return;
    OXLE_CHECK(!encoding_.exchange(true), "two glow encodes overlap on one instance");
    encoder_ = &encoder;
    const EncodeScope scope{encoding_, encoder_};
    weightsUsed_ = 0;

    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) {
        copyWhole(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    // Radii and the pyramid follow the whole padded picture, whatever part
    // of it the textures hold.
    window_ = window;
    window_.fullWidth = std::max(window.fullWidth, W);
    window_.fullHeight = std::max(window.fullHeight, H);
    rMax_ = diagonalOf(window_.fullWidth, window_.fullHeight);
    const gpu::Texture* mask = kMask.texture(inputs);

    Params p;
    p.W = W;
    p.H = H;
    p.glowType = s.algorithm;
    p.samples = s.samples;
    p.colorEnable = kColorEnable(effect) ? 1 : 0;
    p.glowBehind = kBehind(effect) ? 1 : 0;
    p.threshSrc = kLumaThreshold(effect) ? 1 : 0;
    p.maskOn = mask ? 1 : 0;
    p.shadowOn = s.shadow ? 1 : 0;
    p.deband = s.deband ? 1 : 0;
    p.debandMode = kDebandMode(effect) == 1 ? 1 : 0;
    p.linearOut = 1;
    p.gain = s.gain;
    p.gamInv = s.gamInv;
    p.threshold = static_cast<float>(kThreshold(effect));
    p.soft = 1;
    const core::Color tint = kColor(effect);
    p.colR = static_cast<float>(tint.r);
    p.colG = static_cast<float>(tint.g);
    p.colB = static_cast<float>(tint.b);
    p.rMax = rMax_;
    p.originX = window.x;
    p.originY = window.y;
    p.shadowStr = static_cast<float>(kShadowStrength(effect));
    p.debandAmp = static_cast<float>(kDebandStrength(effect)) * kDebandScale;
    params_ = uniform(ctx_, p);

    const gpu::Texture display = pool_.get(kSlotDisplay, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    gpu::Texture maskDisplay = display;
    if (mask) {
        maskDisplay = pool_.get(kSlotMask, static_cast<int>(mask->width()), static_cast<int>(mask->height()));
        convert_.encode(encoder, *mask, maskDisplay, Display::LinearToDisplayPremultiplied, false, {});
    }
    const gpu::Texture extracted = pool_.get(kSlotExtract, W, H);
    zero_ = pool_.get(kSlotZero, 1, 1);
    run(combine_, {display, display, zero_, uniform(ctx_, passUniform(1, 0, kClear, 0, {1, 1, 1, 1}))}, zero_);
    Acc glowAcc = makeAcc(kSlotBlurTemp, kSlotBlurOut, W, H);

    // Without the shadow, whose blurs take the levels' slots, the first
    // level's sum is screened up by the composite itself.
    gpu::Texture firstLevel;
    if (s.glow) emission(s, display, maskDisplay, extracted, glowAcc, W, H, s.shadow ? nullptr : &firstLevel);

    Acc shadowAcc = glowAcc;
    if (s.shadow) {
        shadowAcc = makeAcc(kSlotShadowAcc, kSlotShadowAcc + 1, W, H);
        shadow(s, display, extracted, shadowAcc, W, H);
    }

    // The last pass decodes into the destination itself. Without the
    // deband that is the composite; with it, the composite and its gate take
    // the extraction's and a spare slot of the sum, whose work is done.
    const auto compose = [&](const gpu::Texture& target, const gpu::Texture& gate) {
        if (firstLevel) {
            run(compUp_, {display, sumOf(glowAcc), firstLevel, sumOf(shadowAcc), target, gate, params_}, display);
        } else {
            run(comp_, {display, sumOf(glowAcc), sumOf(shadowAcc), target, gate, params_}, display);
        }
    };
    if (!s.deband) {
        compose(destination, display);
    } else {
        const gpu::Texture composite = pool_.get(kSlotExtract, W, H);
        const gpu::Texture gate = pool_.get(spareSlot(glowAcc), W, H);
        compose(composite, gate);
        run(deband_, {composite, gate, destination, params_}, composite);
    }
    params_ = Bind();
    zero_ = gpu::Texture{};
}

std::unique_ptr<Effect> makeGlow(gpu::Context& context) { return std::make_unique<Glow>(context); }

std::span<const ParamSpec> glowParams() { return kParams; }

}  // namespace oxle::effects
