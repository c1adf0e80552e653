#include "effects/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "canvas/curve_table.h"
#include "effects/blur_shared.h"
#include "effects/cubic_axis.h"
#include "effects/kernel_math.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/simplex_corner.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kHeatmapPalette{kHeatmapId, "heatmap.palette", 0};
constexpr GradientTextParam kHeatmapColors{kHeatmapId, "heatmap.colors"};
constexpr NumberParam kCycles{kHeatmapId, "heatmap.cycles", 1};
constexpr NumberParam kPhase{kHeatmapId, "heatmap.phase", 0};
constexpr NumberParam kHeatmapSpeed{kHeatmapId, "heatmap.speed", 0.5};
constexpr NumberParam kDisplaceAmount{kHeatmapId, "heatmap.displaceAmount", 0.2};
constexpr NumberParam kDisplaceSize{kHeatmapId, "heatmap.displaceSize", 1};
constexpr NumberParam kDisplaceSpeed{kHeatmapId, "heatmap.displaceSpeed", 0.2};
constexpr double kDisplaceComplexityFallback = 2;
constexpr NumberParam kDisplaceComplexity{kHeatmapId, "heatmap.displaceComplexity", kDisplaceComplexityFallback};
constexpr ChoiceParam kBlurType{kHeatmapId, "heatmap.blurType", 0};
constexpr NumberParam kBlurSize{kHeatmapId, "heatmap.blurSize", 30};
constexpr PointParam kHeatmapCenter{kHeatmapId, "heatmap.center"};
constexpr NumberParam kHeatmapRadius{kHeatmapId, "heatmap.radius", 0.5};
constexpr NumberParam kRampStart{kHeatmapId, "heatmap.rampStart", 1};
constexpr NumberParam kRampEnd{kHeatmapId, "heatmap.rampEnd", 0};
constexpr NumberParam kInnerSize{kHeatmapId, "heatmap.innerSize", 30};
constexpr NumberParam kInnerStrength{kHeatmapId, "heatmap.innerStrength", 1};
constexpr NumberParam kInnerSoftness{kHeatmapId, "heatmap.innerSoftness", 1};
constexpr NumberParam kOuterSize{kHeatmapId, "heatmap.outerSize", 100};
constexpr NumberParam kOuterStrength{kHeatmapId, "heatmap.outerStrength", 1};
constexpr NumberParam kOuterSoftness{kHeatmapId, "heatmap.outerSoftness", 1};
constexpr FlagParam kShowTexture{kHeatmapId, "heatmap.showTexture", false};
constexpr FlagParam kShowField{kHeatmapId, "heatmap.showField", false};
constexpr auto kHeatmapParams = paramTable(
    kHeatmapPalette, kHeatmapColors, kCycles, kPhase, kHeatmapSpeed, kDisplaceAmount, kDisplaceSize, kDisplaceSpeed,
    kDisplaceComplexity, kBlurType, kBlurSize, kHeatmapCenter, kHeatmapRadius, kRampStart, kRampEnd, kInnerSize,
    kInnerStrength, kInnerSoftness, kOuterSize, kOuterStrength, kOuterSoftness, kShowTexture, kShowField);

constexpr std::int64_t kOwnGradient = 7;
constexpr std::int64_t kLastPreset = 6;
constexpr double kMinCycles = 0.05;
constexpr double kMinDisplaceSize = 0.01;
constexpr double kDisplaceUnit = 1000;  // layer pixels per unit of displace size
constexpr double kHeatmapMinRadius = 0.01;
constexpr double kMinSoftness = 0.1;
constexpr double kOuterOff = 0.001;  // outer strength at or below which the outer glow is off
constexpr double kMinSigma = 0.01;   // texels; smaller blurs do nothing
constexpr double kReachPerSigma = 3.5;
constexpr double kHeatmapMaxReach = 4000;
constexpr float kBoxPerSigma = 1.73f;
constexpr std::int32_t kHeatmapMaxOctaves = 8;
constexpr float kNoiseSeed = 11;
constexpr float kTailFloor = 0.0005f;  // the blurred alpha below which the outer glow is cut

// Pool slots.
constexpr int kSlotTemp = 0;
constexpr int kSlotInner = 1;
constexpr int kSlotOuter = 2;
constexpr int kSlotPalette = 3;
constexpr int kSlotPaletteBlur = 4;
constexpr int kSlotHeatRows = 5;     // 5, 7, 9: one per blur step
constexpr int kSlotHeatSamples = 6;  // 6, 8, 10

// Blur steps, each with its own tap weights.
constexpr std::size_t kStepInner = 0;
constexpr std::size_t kStepOuter = 1;
constexpr std::size_t kStepPalette = 2;

constexpr KernelSignature kHeatmapBlurKernel{
    "heatmap-blur",
    {16, 16, 1},
    "struct BlurParams { sigma: f32, horizontal: i32, box: i32, alphaOnly: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform BlurParams, 3 W: storage array<f32>"};
constexpr KernelSignature kSteppedKernel{
    "heatmap-stepped-blur",
    {16, 16, 1},
    "struct SteppedParams { sigma: f32, horizontal: i32, step: i32, packed: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform SteppedParams, 3 W: storage array<f32>"};
constexpr KernelSignature kHeatmapFillKernel{
    "heatmap-stepped-fill",
    {16, 16, 1},
    "struct SteppedParams { sigma: f32, horizontal: i32, step: i32, packed: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform SteppedParams"};
constexpr KernelSignature kTextureKernel{
    "heatmap-texture",
    {16, 16, 1},
    "struct Params { originX: f32, originY: f32, layerH: f32, dispAmt: f32, dispSize: f32, dispEvo: f32, "
    "cycles: f32, phase: f32, dispOct: i32, palette: i32, pad0: i32, pad1: i32 };\n"
    "struct Custom { on: i32, pad0: i32, pad1: i32, pad2: i32 };\n"
    "fn simplex3; fn fbm; fn palette;\n"
    "0 dst: texture_storage_2d<rgba32float, write>, 1 P: uniform Params, 2 C: uniform Custom, "
    "3 G: uniform GradientStops"};
constexpr KernelSignature kHeatmapFinalKernel{
    "heatmap-final",
    {16, 16, 1},
    "struct Params { cx: f32, cy: f32, radiusPx: f32, rampStart: f32, rampEnd: f32, igSoft: f32, igStr: f32, "
    "ogSoft: f32, ogStr: f32, originY: f32, layerH: f32, showTex: i32, showField: i32, pad0: i32, pad1: i32, "
    "pad2: i32 };\n"
    "0 src: texture_2d<f32>, 1 inner: texture_2d<f32>, 2 outer: texture_2d<f32>, 3 tex: texture_2d<f32>, "
    "4 dst: texture_storage_2d<rgba32float, write>, 5 P: uniform Params"};

constexpr std::int64_t kHeatmapGroup = 16;
static_assert(kHeatmapBlurKernel.workgroupSize.x == kHeatmapGroup &&
              kHeatmapBlurKernel.workgroupSize.y == kHeatmapGroup);

static_assert(sizeof(Heatmap::BlurParams) == 16);
static_assert(sizeof(Heatmap::SteppedParams) == 16);
static_assert(sizeof(Heatmap::TextureParams) == 48);
static_assert(sizeof(Heatmap::Custom) == 16);
static_assert(sizeof(Heatmap::FinalParams) == 64);

// At least lo; lo for NaN.

// One palette stop: position and display-encoded RGB.
struct Stop {
    float pos, r, g, b;
};
constexpr Stop kThermal[] = {{0, 0, 0, 0},
                             {0.15f, 0.01f, 0.02f, 0.28f},
                             {0.35f, 0.03f, 0.23f, 0.90f},
                             {0.50f, 0.25f, 0.63f, 1},
                             {0.62f, 0.85f, 0.92f, 0.95f},
                             {0.75f, 1, 0.80f, 0.20f},
                             {0.86f, 1, 0.40f, 0.02f},
                             {0.94f, 0.45f, 0.04f, 0.03f},
                             {1, 0, 0, 0}};
constexpr Stop kIronbow[] = {{0, 0, 0, 0},
                             {0.18f, 0.12f, 0.02f, 0.35f},
                             {0.40f, 0.55f, 0.05f, 0.55f},
                             {0.58f, 0.90f, 0.25f, 0.15f},
                             {0.72f, 1, 0.55f, 0.02f},
                             {0.84f, 1, 0.85f, 0.15f},
                             {0.92f, 1, 1, 1},
                             {1, 0, 0, 0}};
constexpr Stop kJet[] = {{0, 0, 0, 0.5f},  {0.125f, 0, 0, 1},       {0.375f, 0, 1, 1}, {0.625f, 1, 1, 0},
                         {0.85f, 1, 0, 0}, {0.93f, 0.5f, 0, 0.25f}, {1, 0, 0, 0.5f}};
constexpr Stop kPlasma[] = {{0, 0.05f, 0.03f, 0.53f},     {0.22f, 0.42f, 0.00f, 0.66f}, {0.44f, 0.69f, 0.16f, 0.56f},
                            {0.62f, 0.88f, 0.39f, 0.38f}, {0.76f, 0.99f, 0.66f, 0.19f}, {0.88f, 0.94f, 0.97f, 0.13f},
                            {1, 0.05f, 0.03f, 0.53f}};
constexpr Stop kTurbo[] = {{0, 0.19f, 0.07f, 0.23f},     {0.18f, 0.27f, 0.51f, 0.99f}, {0.38f, 0.15f, 0.90f, 0.62f},
                           {0.56f, 0.83f, 0.99f, 0.24f}, {0.74f, 0.98f, 0.56f, 0.05f}, {0.88f, 0.48f, 0.02f, 0.01f},
                           {1, 0.19f, 0.07f, 0.23f}};
constexpr Stop kWhiteHot[] = {{0, 0, 0, 0}, {0.5f, 1, 1, 1}, {1, 0, 0, 0}};
constexpr Stop kBlackHot[] = {{0, 1, 1, 1}, {0.5f, 0, 0, 0}, {1, 1, 1, 1}};
constexpr std::array<std::span<const Stop>, 7> kHeatmapPalettes = {kThermal, kIronbow,  kJet,     kPlasma,
                                                                   kTurbo,   kWhiteHot, kBlackHot};

// The contribution of one simplex corner at offset d from it.
float corner(float ix, float iy, float iz, float seed, float dx, float dy, float dz) {
    float t = 0.6f - (dx * dx + dy * dy + dz * dz);
    if (t <= 0) return 0;
    const float h = simplexCornerHash<6>(ix * 12.9898f + iy * 78.2330f + iz * 37.7190f + seed);
    // Below 0 or NaN only for arguments out of the sine's range; index 0 then.
    const float k = std::floor(12 * h);
    const int index = k >= 0 ? static_cast<int>(std::min(k, 11.0f)) : 0;
    const float* g = kSimplexGradients[index];
    t *= t;
    return t * t * (g[0] * dx + g[1] * dy + g[2] * dz);
}

// At least n elements of a per-thread buffer that only grows: blurs of
// other sizes in turn neither allocate nor write it over.
template <class T>
T* heatmapScratch(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

#if defined(__x86_64__)
// The noise eight points to a register: lane by lane the operations of
// corner, heatmapSimplex and heatmapFbm in their order, with no fused
// multiply-add, so each lane has the single noise's bits.
constexpr int kHeatmapLanes = 8;

// heatmapFbm for count points (up to 8) from x, y, z, each into out.
[[gnu::target("avx2")]] void heatmapFbmAvx2(const float* x, const float* y, const float* z, float seed,
                                            std::int32_t octaves, float* out, int count) {
    alignas(32) float bx[kHeatmapLanes] = {}, by[kHeatmapLanes] = {}, bz[kHeatmapLanes] = {}, bo[kHeatmapLanes];
    for (int l = 0; l < count; ++l) bx[l] = x[l], by[l] = y[l], bz[l] = z[l];
    const __m256 X = _mm256_load_ps(bx), Y = _mm256_load_ps(by), Z = _mm256_load_ps(bz);
    const __m256 lo = _mm256_set1_ps(-1), hi = _mm256_set1_ps(1);
    const std::int32_t n = std::clamp(octaves, 1, kHeatmapMaxOctaves);
    __m256 sum = _mm256_setzero_ps();
    float norm = 0, f = 1, a = 1;
    for (std::int32_t o = 0; o < n; ++o) {
        const float fo = static_cast<float>(o);
        const __m256 v =
            simplexNoiseAvx2<6>(_mm256_add_ps(_mm256_mul_ps(X, _mm256_set1_ps(f)), _mm256_set1_ps(19.19f * fo)),
                                _mm256_add_ps(_mm256_mul_ps(Y, _mm256_set1_ps(f)), _mm256_set1_ps(7.77f * fo)),
                                _mm256_mul_ps(Z, _mm256_set1_ps(1 + 0.5f * fo)), _mm256_set1_ps(seed + 17 * fo));
        // std::clamp: lo below lo, hi above hi, else v itself (NaN and -0 kept).
        const __m256 c =
            simplexSelect(_mm256_cmp_ps(v, lo, _CMP_LT_OQ), lo, simplexSelect(_mm256_cmp_ps(hi, v, _CMP_LT_OQ), hi, v));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(a), c));
        norm += a;
        f *= 2;
        a *= 0.5f;
    }
    _mm256_store_ps(bo, _mm256_div_ps(sum, _mm256_set1_ps(norm)));
    for (int l = 0; l < count; ++l) out[l] = bo[l];
}
#endif

// The alpha of row y of a texture as a row of floats: the alpha blur's
// horizontal pass writes its texture this way, one float per texel from the
// row's start, and its vertical pass reads it back.
inline float* alphaRow(const TexelView& t, std::int64_t y) { return reinterpret_cast<float*>(t.texels(y)); }

// The blur of alpha alone, for the glows, which read nothing else: the same
// sums as runHeatmapBlur's alpha lane, in the same order, four texels to a register.
void runHeatmapAlphaBlur(const TexelView& in, const TexelView& out, const float* W, std::int64_t R, bool horizontal,
                         std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    float sums[kHeatmapGroup];
    if (horizontal) {
        const std::int64_t n = in.w;
        const bool inside = x0 - R >= 0 && x0 + kHeatmapGroup - 1 + R < n;
        thread_local std::vector<float> line;  // grows once per thread, then stays
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* texels = in.row(y);
            if (inside) {
                const std::int64_t width = kHeatmapGroup + 2 * R;
                line.resize(static_cast<std::size_t>(width));
                const Float4* p = texels + (x0 - R);
                for (std::int64_t k = 0; k < width; ++k) line[static_cast<std::size_t>(k)] = p[k].w;
                Lanes acc[kHeatmapGroup / 4] = {};
                for (std::int64_t j = 0; j <= 2 * R; ++j) {
                    const float w = W[j];
                    const float* a = line.data() + j;
                    for (std::int64_t q = 0; q < kHeatmapGroup / 4; ++q) acc[q] += loadLanes(a + 4 * q) * w;
                }
                std::memcpy(sums, acc, sizeof sums);
            } else {
                for (std::int64_t i = 0; i < nx; ++i) {
                    const std::int64_t x = x0 + i, lo = std::max<std::int64_t>(0, x - R);
                    const std::int64_t hi = std::min(n - 1, x + R);
                    float s = 0;
                    for (std::int64_t k = lo; k <= hi; ++k) s += texels[k].w * W[k - x + R];
                    if (x - R < 0) s += texels[0].w * cum[R - x];
                    if (x + R > n - 1) s += texels[n - 1].w * (total - cum[n - x + R]);
                    sums[i] = s;
                }
            }
            float* target = alphaRow(out, y) + x0;
            for (std::int64_t i = 0; i < nx; ++i) target[i] = total <= 0 ? 0.0f : sums[i] / total;
        }
        return;
    }
    const std::int64_t n = in.h;
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        Lanes acc[kHeatmapGroup / 4] = {};
        const auto add = [&](std::int64_t row, float w) {
            const float* a = alphaRow(in, row) + x0;
            if (nx == kHeatmapGroup) {
                for (std::int64_t q = 0; q < kHeatmapGroup / 4; ++q) acc[q] += loadLanes(a + 4 * q) * w;
            } else {
                for (std::int64_t i = 0; i < nx; ++i) acc[i / 4][i % 4] += a[i] * w;
            }
        };
        const std::int64_t lo = std::max<std::int64_t>(0, y - R), hi = std::min(n - 1, y + R);
        for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - y + R]);
        if (y - R < 0) add(0, cum[R - y]);
        if (y + R > n - 1) add(n - 1, total - cum[n - y + R]);
        std::memcpy(sums, acc, sizeof sums);
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) target[i] = Float4{0, 0, 0, total <= 0 ? 0.0f : sums[i] / total};
    }
}

// Separable blur over one workgroup: taps -R .. R along the direction with
// the neighbour clamped to the texture, divided by the sum of the weights.
// Taps beyond the texture all read its edge texel, so they are summed as
// one tap with the running sums of the weights: the work stays bounded by
// the texture's side whatever the radius.
void runHeatmapBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::BlurParams& P = *wg.buffer<const Heatmap::BlurParams>(2);
    const float* W = wg.buffer<const float>(3);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kHeatmapGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kHeatmapGroup);
    if (nx == 0 || ny == 0) return;
    const std::int64_t R = Heatmap::blurRadius(P.sigma, P.box != 0);
    if (P.alphaOnly != 0 && R > 0) {
        runHeatmapAlphaBlur(in, out, W, R, P.horizontal != 0, x0, y0, nx, ny);
        return;
    }
    if (R == 0) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    const float* cum = W + 2 * R + 1;  // cum[j]: the weights of taps 0 .. j - 1
    const float total = cum[2 * R + 1];
    const auto store = [&](Float4* target, const Lanes* sums) {
        for (std::int64_t i = 0; i < nx; ++i) {
            target[i] = total <= 0
                            ? Float4{}
                            : Float4{sums[i][0] / total, sums[i][1] / total, sums[i][2] / total, sums[i][3] / total};
        }
    };
    Lanes sums[kHeatmapGroup];
    if (P.horizontal != 0) {
        const std::int64_t n = in.w;
        const bool inside = x0 - R >= 0 && x0 + kHeatmapGroup - 1 + R < n;
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* line = in.row(y);
            for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
            if (inside) {
                const Float4* p = line + (x0 - R);
                for (std::int64_t j = 0; j <= 2 * R; ++j) {
                    const float w = W[j];
                    for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] += lanes(p[i + j]) * w;
                }
            } else {
                for (std::int64_t i = 0; i < nx; ++i) {
                    const std::int64_t x = x0 + i, lo = std::max<std::int64_t>(0, x - R);
                    const std::int64_t hi = std::min(n - 1, x + R);
                    Lanes s{};
                    for (std::int64_t k = lo; k <= hi; ++k) s += lanes(line[k]) * W[k - x + R];
                    if (x - R < 0) s += lanes(line[0]) * cum[R - x];
                    if (x + R > n - 1) s += lanes(line[n - 1]) * (total - cum[n - x + R]);
                    sums[i] = s;
                }
            }
            store(out.row(y) + x0, sums);
        }
        return;
    }
    const std::int64_t n = in.h;
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
        const auto add = [&](std::int64_t row, float w) {
            const Float4* p = in.texels(row) + x0;
            if (nx == kHeatmapGroup) {
                for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] += lanes(p[i]) * w;
            } else {
                for (std::int64_t i = 0; i < nx; ++i) sums[i] += lanes(p[i]) * w;
            }
        };
        const std::int64_t lo = std::max<std::int64_t>(0, y - R), hi = std::min(n - 1, y + R);
        for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - y + R]);
        if (y - R < 0) add(0, cum[R - y]);
        if (y + R > n - 1) add(n - 1, total - cum[n - y + R]);
        store(out.row(y) + x0, sums);
    }
}

// The blur of a line of n texels at texel p, which may lie off the line:
// taps p - R .. p + R with the neighbour clamped to the line, the taps
// beyond each end summed as one with the running sums of the weights.
// at(k) reads texel k of the line.
template <class At>
Lanes heatmapBlurAt(At&& at, std::int64_t n, std::int64_t p, std::int64_t R, const float* W) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
    const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
    Lanes s{};
    for (std::int64_t k = lo; k <= hi; ++k) s += at(k) * W[k - p + R];
    if (p - R < 0) s += at(0) * cumAt(std::min(R - p, 2 * R + 1));
    if (p + R > n - 1) s += at(n - 1) * (total - cumAt(n - p + R));
    return total <= 0 ? Lanes{} : s / total;
}

#if defined(__x86_64__)
// Tap sums of sixteen outputs, two to a register, from a line of four-float
// quads: output 2q reads quad q stride + t at tap t, output 2q + 1 quad
// q stride + partner + t, each adding w[t] times them in tap order from
// zero, as a Lanes sum would; no fused multiply-add, so the same bits. The
// two quads of each tap are first laid side by side, once for all taps.
[[gnu::target("avx2")]] void heatmapTapPairsAvx2(const float* quads, std::int64_t stride, std::int64_t partner,
                                                 const float* w, std::int64_t taps, Lanes (&sums)[16]) {
    const std::int64_t count = 7 * stride + taps;
    thread_local std::vector<float> pairs;  // grows on a thread's first wide blurs, then no allocation
    float* p = heatmapScratch(pairs, 8 * static_cast<std::size_t>(count));
    for (std::int64_t m = 0; m < count; ++m)
        _mm256_storeu_ps(p + 8 * m, _mm256_loadu2_m128(quads + 4 * (m + partner), quads + 4 * m));
    __m256 acc[8];
    for (__m256& v : acc) v = _mm256_setzero_ps();
    for (std::int64_t t = 0; t < taps; ++t) {
        const __m256 wt = _mm256_set1_ps(w[t]);
        for (int q = 0; q < 8; ++q)
            acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(_mm256_loadu_ps(p + 8 * (q * stride + t)), wt));
    }
    for (int q = 0; q < 8; ++q) {
        _mm_storeu_ps(reinterpret_cast<float*>(&sums[2 * q]), _mm256_castps256_ps128(acc[q]));
        _mm_storeu_ps(reinterpret_cast<float*>(&sums[2 * q + 1]), _mm256_extractf128_ps(acc[q], 1));
    }
}

// lines[4m + j] = a[m + j step] for m from 0 to count - 1 and j from 0 to
// 3, eight m at a time (a 4 x 8 transpose); a holds 3 step + 8 floats past
// count, lines room for a run of eight past it.
[[gnu::target("avx2")]] void heatmapInterleave4Avx2(const float* a, std::int64_t step, std::int64_t count,
                                                    float* lines) {
    for (std::int64_t m = 0; m < count; m += 8) {
        const __m256 r0 = _mm256_loadu_ps(a + m), r1 = _mm256_loadu_ps(a + m + step),
                     r2 = _mm256_loadu_ps(a + m + 2 * step), r3 = _mm256_loadu_ps(a + m + 3 * step);
        const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
        const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
        const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xee);
        const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xee);
        float* l = lines + 4 * m;
        _mm256_storeu_ps(l, _mm256_permute2f128_ps(u0, u1, 0x20));
        _mm256_storeu_ps(l + 8, _mm256_permute2f128_ps(u2, u3, 0x20));
        _mm256_storeu_ps(l + 16, _mm256_permute2f128_ps(u0, u1, 0x31));
        _mm256_storeu_ps(l + 24, _mm256_permute2f128_ps(u2, u3, 0x31));
    }
}

// sums[i] += row[i] * w for sixteen texels, two to a register.
[[gnu::target("avx2")]] inline void heatmapAddRow16Avx2(const gpu::Float4* row, float w, __m256 (&acc)[8]) {
    const __m256 wt = _mm256_set1_ps(w);
    const float* f = reinterpret_cast<const float*>(row);
    for (int q = 0; q < 8; ++q) acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(_mm256_loadu_ps(f + 8 * q), wt));
}

// The column pass's sums of sixteen columns at sample position p: rows lo
// .. hi with their weights, then the ends' terms, each texel's lanes in
// the order of the Lanes loop.
[[gnu::target("avx2")]] void heatmapColumns16Avx2(const TexelView& in, std::int64_t x0, std::int64_t p, std::int64_t R,
                                                  const float* W, Lanes (&sums)[16]) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t t) { return cum[std::clamp<std::int64_t>(t, 0, 2 * R + 1)]; };
    const std::int64_t n = in.h;
    __m256 acc[8];
    for (__m256& v : acc) v = _mm256_setzero_ps();
    const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
    for (std::int64_t k = lo; k <= hi; ++k) heatmapAddRow16Avx2(in.row(k) + x0, W[k - p + R], acc);
    if (p - R < 0) heatmapAddRow16Avx2(in.row(0) + x0, cumAt(std::min(R - p, 2 * R + 1)), acc);
    if (p + R > n - 1) heatmapAddRow16Avx2(in.row(n - 1) + x0, total - cumAt(n - p + R), acc);
    for (int q = 0; q < 8; ++q) _mm256_storeu_ps(reinterpret_cast<float*>(&sums[2 * q]), acc[q]);
}
#endif

// The horizontal stepped pass of alpha alone, four samples side by side:
// lane j of output texel (i, y) is heatmapBlurAt's alpha of sample 4i + j of row
// y. Each lane adds its taps in heatmapBlurAt's order; taps off the row read 0,
// which leaves the sum as it is, and the ends' terms are 0 for lanes whose
// taps stay on the row, so every lane has the bits of the four-channel
// pass's alpha at a quarter of its multiply-adds.
void packedAlphaRows(const TexelView& in, const TexelView& out, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                     std::int64_t y1, std::int64_t step, std::int64_t R, const float* W) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
    const std::int64_t n = in.w;
    // lines[m - first]: the alphas at m, m + step, m + 2 step and m + 3 step.
    const std::int64_t first = (4 * x0 - 1) * step - R;
    const std::int64_t last = (4 * (x1 - 1) - 1) * step + R;
    // alphas[k - first]: the row's alpha at k, 0 off the row, as far as the
    // last line reads and a run of eight past it.
    const std::int64_t span = last - first + 1;
    const auto size = static_cast<std::size_t>(span + 3 * step + 8);
    thread_local std::vector<float> lines, alphas;  // grow on a thread's first wide blurs, then no allocation
    float* const l4 = heatmapScratch(lines, 4 * static_cast<std::size_t>(span + 8));
    float* const as = heatmapScratch(alphas, size);
    const std::int64_t onFrom = std::clamp<std::int64_t>(-first, 0, static_cast<std::int64_t>(size));
    const std::int64_t onTo = std::clamp<std::int64_t>(n - first, onFrom, static_cast<std::int64_t>(size));
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* row = in.row(y);
        const auto alpha = [&](std::int64_t k) { return k >= 0 && k < n ? row[k].w : 0.0f; };
        std::fill(as, as + onFrom, 0.0f);
        for (std::int64_t k = onFrom; k < onTo; ++k) as[k] = row[first + k].w;
        std::fill(as + onTo, as + size, 0.0f);
        std::int64_t m = 0;
#if defined(__x86_64__)
        if (canvas::hasAvx2()) {
            heatmapInterleave4Avx2(as, step, span, l4);
            m = span;
        }
#endif
        for (; m < span; ++m) {
            float* l = l4 + 4 * m;
            for (int j = 0; j < 4; ++j) l[j] = as[m + j * step];
        }
        Float4* target = out.row(y);
        const auto tapsOf = [&](std::int64_t i) { return l4 + 4 * ((4 * i - 1) * step - R - first); };
        const auto store = [&](std::int64_t i, Lanes s) {
            const std::int64_t p0 = (4 * i - 1) * step;
            Lanes low{}, high{};
            for (int j = 0; j < 4; ++j) {
                const std::int64_t p = p0 + j * step;
                if (p - R < 0) low[j] = alpha(0) * cumAt(std::min(R - p, 2 * R + 1));
                if (p + R > n - 1) high[j] = alpha(n - 1) * (total - cumAt(n - p + R));
            }
            s += low;
            s += high;
            const Lanes v = total <= 0 ? Lanes{} : s / total;
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        };
        // Four output texels at a time, so that their sums do not wait on
        // each other; each takes its taps in order as alone. Sixteen at a
        // time, two to a register, where the processor has AVX2.
        std::int64_t i = x0;
#if defined(__x86_64__)
        if (x1 - x0 == kHeatmapGroup && canvas::hasAvx2()) {
            // Texel x0 + 2q's taps start 8q step quads on, and its neighbour's 4 step further.
            Lanes s[kHeatmapGroup];
            heatmapTapPairsAvx2(tapsOf(x0), 8 * step, 4 * step, W, 2 * R + 1, s);
            for (int o = 0; o < kHeatmapGroup; ++o) store(x0 + o, s[o]);
            i = x1;
        }
#endif
        for (; i + 4 <= x1; i += 4) {
            const float* taps[4] = {tapsOf(i), tapsOf(i + 1), tapsOf(i + 2), tapsOf(i + 3)};
            Lanes s[4] = {};
            for (std::int64_t t = 0; t <= 2 * R; ++t) {
                const float w = W[t];
                for (int o = 0; o < 4; ++o) s[o] += loadLanes(taps[o] + 4 * t) * w;
            }
            for (int o = 0; o < 4; ++o) store(i + o, s[o]);
        }
        for (; i < x1; ++i) {
            const float* taps = tapsOf(i);
            Lanes s{};
            for (std::int64_t t = 0; t <= 2 * R; ++t) s += loadLanes(taps + 4 * t) * W[t];
            store(i, s);
        }
    }
}

// One axis of a stepped blur: output texel (i, y) of a horizontal pass is
// the row blur of source row y at texel (i - 1) x step; output (x, j) of a
// vertical pass the column blur of source column x at (j - 1) x step.
void runHeatmapSteppedBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::SteppedParams& P = *wg.buffer<const Heatmap::SteppedParams>(2);
    const float* W = wg.buffer<const float>(3);
    const std::int64_t R = Heatmap::blurRadius(P.sigma, false), step = std::max(P.step, 1);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, out.w), y1 = std::min(y0 + kHeatmapGroup, out.h);
    if (P.horizontal != 0 && P.packed != 0) {
        if (y1 > in.h) return;
        packedAlphaRows(in, out, x0, x1, y0, y1, step, R, W);
        return;
    }
    if (P.horizontal != 0) {
        if (y1 > in.h) return;
        const float total = W[2 * R + 1 + 2 * R + 1];
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* line = in.row(y);
            Float4* target = out.row(y);
            const auto alone = [&](std::int64_t i) {
                const Lanes v =
                    heatmapBlurAt([&](std::int64_t k) { return lanes(line[k]); }, in.w, (i - 1) * step, R, W);
                target[i] = Float4{v[0], v[1], v[2], v[3]};
            };
            std::int64_t i = x0;
            // Four samples whose taps all lie on the row at a time, so that
            // their sums do not wait on each other: each adds its taps in
            // heatmapBlurAt's order, and neither end's term applies.
#if defined(__x86_64__)
            // Sixteen, two to a register, where the processor has AVX2. Near
            // the row's ends the taps read a copy of the row with zeros past
            // it: a sum starts at +0 and so is never -0, and adding +0 leaves
            // it as it is; the ends' terms follow, as in heatmapBlurAt.
            if (x1 - x0 == kHeatmapGroup && canvas::hasAvx2()) {
                const std::int64_t first = (x0 - 1) * step, n = in.w;
                const std::int64_t lo = first - R, hi = first + (kHeatmapGroup - 1) * step + R;
                const Float4* base = nullptr;
                if (lo >= 0 && hi <= n - 1) {
                    base = line + lo;
                } else {
                    thread_local std::vector<Float4> padded;  // grows once per thread, then stays
                    Float4* copy = heatmapScratch(padded, static_cast<std::size_t>(hi - lo + 1));
                    for (std::int64_t k = lo; k <= hi; ++k) copy[k - lo] = k >= 0 && k < n ? line[k] : Float4{};
                    base = copy;
                }
                const float* cum = W + 2 * R + 1;
                const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
                // Sample o's taps start o step texels on.
                Lanes sums[kHeatmapGroup];
                heatmapTapPairsAvx2(reinterpret_cast<const float*>(base), 2 * step, step, W, 2 * R + 1, sums);
                for (int o = 0; o < kHeatmapGroup; ++o) {
                    const std::int64_t p = first + o * step;
                    Lanes sum = sums[o];
                    if (p - R < 0) sum += lanes(line[0]) * cumAt(std::min(R - p, 2 * R + 1));
                    if (p + R > n - 1) sum += lanes(line[n - 1]) * (total - cumAt(n - p + R));
                    const Lanes v = total <= 0 ? Lanes{} : sum / total;
                    target[x0 + o] = Float4{v[0], v[1], v[2], v[3]};
                }
                i = x1;
            }
#endif
            for (; i + 4 <= x1; i += 4) {
                const std::int64_t p0 = (i - 1) * step;
                if (p0 - R < 0 || p0 + 3 * step + R > in.w - 1) {
                    for (int o = 0; o < 4; ++o) alone(i + o);
                    continue;
                }
                Lanes sums[4] = {};
                for (std::int64_t t = 0; t <= 2 * R; ++t) {
                    const float w = W[t];
                    for (int o = 0; o < 4; ++o) sums[o] += lanes(line[p0 + o * step - R + t]) * w;
                }
                for (int o = 0; o < 4; ++o) {
                    const Lanes v = total <= 0 ? Lanes{} : sums[o] / total;
                    target[i + o] = Float4{v[0], v[1], v[2], v[3]};
                }
            }
            for (; i < x1; ++i) alone(i);
        }
        return;
    }
    if (x1 > in.w) return;
    const std::int64_t n = in.h;
    Lanes sums[kHeatmapGroup];
    for (std::int64_t j = y0; j < y1; ++j) {
        // The column blurs of the workgroup's columns side by side, row by row.
        const std::int64_t p = (j - 1) * step;
        const float* cum = W + 2 * R + 1;
        const float total = cum[2 * R + 1];
        const auto cumAt = [&](std::int64_t t) { return cum[std::clamp<std::int64_t>(t, 0, 2 * R + 1)]; };
        bool done = false;
#if defined(__x86_64__)
        if (x1 - x0 == kHeatmapGroup && canvas::hasAvx2()) {
            heatmapColumns16Avx2(in, x0, p, R, W, sums);
            done = true;
        }
#endif
        if (!done) {
            for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
            const auto add = [&](std::int64_t row, float w) {
                const Float4* t = in.row(row) + x0;
                for (std::int64_t i = 0; i < x1 - x0; ++i) sums[i] += lanes(t[i]) * w;
            };
            const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
            for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - p + R]);
            if (p - R < 0) add(0, cumAt(std::min(R - p, 2 * R + 1)));
            if (p + R > n - 1) add(n - 1, total - cumAt(n - p + R));
        }
        Float4* target = out.row(j) + x0;
        for (std::int64_t i = 0; i < x1 - x0; ++i) {
            const Lanes v = total <= 0 ? Lanes{} : sums[i] / total;
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

// The full-size blur from a stepped blur's samples: texel x lies between
// samples x / step + 1 and the next; a texel on a sample takes it alone.
void runHeatmapSteppedFill(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::SteppedParams& P = *wg.buffer<const Heatmap::SteppedParams>(2);
    const std::int64_t step = std::max(P.step, 1);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, out.w), y1 = std::min(y0 + kHeatmapGroup, out.h);
    struct Axis {
        float w[4];
        std::int64_t at[4];
    };
    const auto axis = [&](std::int64_t p, std::int64_t samples) {
        Axis a;
        const std::int64_t cell = p / step;
        const float t = static_cast<float>(p - cell * step) / static_cast<float>(step);
        cubicWeights(t, a.w);
        for (int k = 0; k < 4; ++k) a.at[k] = std::clamp<std::int64_t>(cell + k, 0, samples - 1);
        return a;
    };
    Axis cols[kHeatmapGroup];
    const bool packed = P.packed != 0;
    for (std::int64_t x = x0; x < x1; ++x) cols[x - x0] = axis(x, packed ? 4 * in.w : in.w);
    // The fill across each sample row the workgroup's rows read, worked out
    // once for all of them: across[r - lo][x - x0] is the cubic over row r's
    // samples at column x, which each texel then weighs down the column.
    if (x1 <= x0 || y1 <= y0) return;
    const std::int64_t lo = axis(y0, in.h).at[0], hi = axis(y1 - 1, in.h).at[3];
    constexpr std::int64_t kRows = kHeatmapGroup + 3;  // 16 cells at most (a step of 1) and 3 more
    OXLE_CHECK(hi - lo < kRows, "stepped fill rows out of range");
    const std::int64_t nx = x1 - x0;
    if (packed) {
        float across[kRows][kHeatmapGroup];
        // The alpha lane of the four-channel sums below, from the packed samples.
        const auto sample = [](const Float4* row, std::int64_t i) { return lanes(row[i / 4])[i % 4]; };
        for (std::int64_t r = lo; r <= hi; ++r) {
            const Float4* row = in.row(r);
            float* a = across[r - lo];
            for (std::int64_t i = 0; i < nx; ++i) {
                const Axis& c = cols[i];
                float line = sample(row, c.at[0]) * c.w[0];
                for (int k = 1; k < 4; ++k) line += sample(row, c.at[k]) * c.w[k];
                a[i] = line;
            }
            for (std::int64_t i = nx; i < kHeatmapGroup; ++i) a[i] = 0;
        }
        for (std::int64_t y = y0; y < y1; ++y) {
            const Axis r = axis(y, in.h);
            float v[kHeatmapGroup] = {};
            for (int j = 0; j < 4; ++j) {
                const float* a = across[r.at[j] - lo];
                const float w = r.w[j];
                for (std::int64_t i = 0; i < kHeatmapGroup; ++i) v[i] += a[i] * w;
            }
            Float4* target = out.row(y) + x0;
            for (std::int64_t i = 0; i < nx; ++i) target[i] = Float4{0, 0, 0, v[i]};
        }
        return;
    }
    Lanes across[kRows][kHeatmapGroup];
    for (std::int64_t r = lo; r <= hi; ++r) {
        const Float4* row = in.row(r);
        Lanes* a = across[r - lo];
        for (std::int64_t i = 0; i < nx; ++i) {
            const Axis& c = cols[i];
            Lanes line = lanes(row[c.at[0]]) * c.w[0];
            for (int k = 1; k < 4; ++k) line += lanes(row[c.at[k]]) * c.w[k];
            a[i] = line;
        }
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        const Axis r = axis(y, in.h);
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) {
            Lanes v{};
            for (int j = 0; j < 4; ++j) v += across[r.at[j] - lo][i] * r.w[j];
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

void runTexture(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const Heatmap::TextureParams& P = *wg.buffer<const Heatmap::TextureParams>(1);
    const Heatmap::Custom& C = *wg.buffer<const Heatmap::Custom>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    const bool displace = P.dispAmt > 0.0001f && P.dispSize > 0;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, dst.w), y1 = std::min(y0 + kHeatmapGroup, dst.h);
    if (x0 >= x1 || y0 >= y1) return;
    const std::int64_t nx = x1 - x0;
    // A row's noise at once, the workgroup's texels side by side.
    float px[kHeatmapGroup], py[kHeatmapGroup], pz[kHeatmapGroup], noise[kHeatmapGroup];
    for (std::int64_t y = y0; y < y1; ++y) {
        const float ly = static_cast<float>(y) - P.originY;
        if (displace) {
            for (std::int64_t i = 0; i < nx; ++i) {
                const float lx = static_cast<float>(x0 + i) - P.originX;
                px[i] = lx / P.dispSize + 311.7f;
                py[i] = ly / P.dispSize + 137.3f;
                pz[i] = P.dispEvo;
            }
            heatmapFbmMany(px, py, pz, kNoiseSeed, P.dispOct, noise, nx);
        }
        Float4* target = dst.row(y);
        for (std::int64_t i = 0; i < nx; ++i) {
            float tf = ly / std::max(P.layerH - 1, 1.0f);
            if (displace) tf += P.dispAmt * noise[i];
            tf = std::clamp(tf, 0.0f, 1.0f);
            const float t = tf * P.cycles + P.phase;
            if (C.on != 0) {
                const Float4 c = sampleStops(G, fract(t));
                target[x0 + i] = Float4{c.x, c.y, c.z, 1};
            } else {
                target[x0 + i] = heatmapPalette(P.palette, t);
            }
        }
    }
}

// The palette texture at column x and a fractional row, rows mixed
// linearly, each clamped to the texture. A NaN row reads the first row
// (and mixes to NaN).
inline Float4 paletteRow(const TexelView& tex, std::int64_t x, float row) {
    const float r0 = std::floor(row);
    const float f = row - r0;
    const float held = std::clamp(r0, -1.0f, static_cast<float>(tex.h));
    const auto y = std::isnan(held) ? std::int64_t{-1} : static_cast<std::int64_t>(held);
    const Float4 a = tex.clamped(x, y), b = tex.clamped(x, y + 1);
    return a + (b - a) * f;
}

// pow, skipped for the softness of 1 (the default), where it gives x.
inline float power(float x, float e) { return e == 1 ? x : std::pow(x, e); }

inline float decodeNonNegative(float c) { return srgbDecode(std::max(c, 0.0f)); }

#if defined(__x86_64__)
// std::clamp(v, 0, 1) on eight lanes: 0 below 0, 1 above 1, else v itself
// (NaN and -0 kept).
[[gnu::target("avx2")]] inline __m256 heatmapClamp01(__m256 v) {
    const __m256 zero = _mm256_setzero_ps(), one = _mm256_set1_ps(1);
    return simplexSelect(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero,
                         simplexSelect(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v));
}

// pow lane by lane, skipped for the exponent 1 as power does.
[[gnu::target("avx2")]] inline __m256 heatmapPower8(__m256 v, float e) {
    if (e == 1) return v;
    alignas(32) float f[kHeatmapLanes];
    _mm256_store_ps(f, v);
    for (float& x : f) x = std::pow(x, e);
    return _mm256_load_ps(f);
}

// The final pass's palette mix (neither view flag set) for the eight texels
// from (x, y) on: the field, the glows and the mix's weights eight to a
// register in runHeatmapFinal's operations and order; hypot, pow, the
// palette's rows and the decode stay one texel at a time.
[[gnu::target("avx2")]] void heatmapFinal8Avx2(const TexelView& src, const TexelView& inner, const TexelView& outer,
                                               const TexelView& tex, const Heatmap::FinalParams& P, float floorV,
                                               std::int64_t x, std::int64_t y, Float4* target) {
    alignas(32) float h[kHeatmapLanes], iw[kHeatmapLanes], sw[kHeatmapLanes], ow[kHeatmapLanes];
    const float py = static_cast<float>(y);
    for (int l = 0; l < kHeatmapLanes; ++l) {
        const float px = static_cast<float>(x + l);
        h[l] = std::hypot(px - P.cx, py - P.cy);
        iw[l] = inner.clamped(x + l, y).w;
        sw[l] = src.clamped(x + l, y).w;
        ow[l] = outer.clamped(x + l, y).w;
    }
    const __m256 one = _mm256_set1_ps(1), zero = _mm256_setzero_ps();
    __m256 d = _mm256_div_ps(_mm256_load_ps(h), _mm256_set1_ps(P.radiusPx));
    d = simplexSelect(_mm256_cmp_ps(one, d, _CMP_LT_OQ), one, d);  // std::min(d, 1)
    __m256 field =
        _mm256_add_ps(_mm256_set1_ps(P.rampStart), _mm256_mul_ps(_mm256_set1_ps(P.rampEnd - P.rampStart), d));
    const __m256 g = heatmapClamp01(_mm256_mul_ps(
        heatmapPower8(heatmapClamp01(_mm256_sub_ps(one, _mm256_load_ps(iw))), P.igSoft), _mm256_set1_ps(P.igStr)));
    field = heatmapClamp01(_mm256_sub_ps(one, _mm256_mul_ps(_mm256_sub_ps(one, field), _mm256_sub_ps(one, g))));
    const __m256 a = heatmapClamp01(_mm256_load_ps(sw));
    __m256 v = heatmapPower8(heatmapClamp01(_mm256_load_ps(ow)), P.ogSoft);
    v = _mm256_div_ps(_mm256_sub_ps(v, _mm256_set1_ps(floorV)), _mm256_set1_ps(1 - floorV));
    v = simplexSelect(_mm256_cmp_ps(v, zero, _CMP_LT_OQ), zero, v);  // std::max(v, 0)
    v = _mm256_mul_ps(v, _mm256_set1_ps(P.ogStr));
    v = simplexSelect(_mm256_cmp_ps(one, v, _CMP_LT_OQ), one, v);  // std::min(v, 1)
    const __m256 share = _mm256_mul_ps(v, _mm256_sub_ps(one, a));
    const __m256 A = _mm256_add_ps(a, share);
    const __m256 span = _mm256_set1_ps(P.layerH - 1), origin = _mm256_set1_ps(P.originY);
    alignas(32) float as[kHeatmapLanes], shares[kHeatmapLanes], As[kHeatmapLanes], invs[kHeatmapLanes],
        rin[kHeatmapLanes], rog[kHeatmapLanes];
    _mm256_store_ps(as, a);
    _mm256_store_ps(shares, share);
    _mm256_store_ps(As, A);
    _mm256_store_ps(invs, _mm256_div_ps(one, A));
    _mm256_store_ps(rin, _mm256_add_ps(_mm256_mul_ps(field, span), origin));
    _mm256_store_ps(rog, _mm256_add_ps(_mm256_mul_ps(v, span), origin));
    const int shown = _mm256_movemask_ps(_mm256_cmp_ps(A, _mm256_set1_ps(1e-6f), _CMP_GT_OQ));
    for (int l = 0; l < kHeatmapLanes; ++l) {
        if ((shown >> l & 1) == 0) {
            target[l] = Float4{};
            continue;
        }
        const Float4 tin = paletteRow(tex, x + l, rin[l]);
        const Float4 tog = paletteRow(tex, x + l, rog[l]);
        const Float4 c = (tin * as[l] + tog * shares[l]) * invs[l];
        const float Al = As[l];
        target[l] = Float4{decodeNonNegative(c.x) * Al, decodeNonNegative(c.y) * Al, decodeNonNegative(c.z) * Al, Al};
    }
}
#endif

void runHeatmapFinal(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), inner(wg.texture(1)), outer(wg.texture(2)), tex(wg.texture(3)),
        dst(wg.texture(4));
    const Heatmap::FinalParams& P = *wg.buffer<const Heatmap::FinalParams>(5);
    const float floorV = std::pow(kTailFloor, P.ogSoft);
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        const float px = static_cast<float>(x), py = static_cast<float>(y);
        const float d = std::min(std::hypot(px - P.cx, py - P.cy) / P.radiusPx, 1.0f);
        float field = P.rampStart + (P.rampEnd - P.rampStart) * d;
        const float g =
            std::clamp(power(std::clamp(1 - inner.clamped(x, y).w, 0.0f, 1.0f), P.igSoft) * P.igStr, 0.0f, 1.0f);
        field = std::clamp(1 - (1 - field) * (1 - g), 0.0f, 1.0f);
        const float a = std::clamp(src.clamped(x, y).w, 0.0f, 1.0f);
        float v = power(std::clamp(outer.clamped(x, y).w, 0.0f, 1.0f), P.ogSoft);
        v = std::max((v - floorV) / (1 - floorV), 0.0f);
        v = std::min(v * P.ogStr, 1.0f);
        if (P.showTex != 0) {
            const Float4 c = tex.clamped(x, y);
            return Float4{decodeNonNegative(c.x), decodeNonNegative(c.y), decodeNonNegative(c.z), 1};
        }
        if (P.showField != 0) {
            const float grey = decodeNonNegative(field * a + v * (1 - a));
            return Float4{grey, grey, grey, 1};
        }
        const float A = a + v * (1 - a);
        if (!(A > 1e-6f)) return Float4{};
        const Float4 tin = paletteRow(tex, x, field * (P.layerH - 1) + P.originY);
        const Float4 tog = paletteRow(tex, x, v * (P.layerH - 1) + P.originY);
        const Float4 c = (tin * a + tog * (v * (1 - a))) * (1 / A);
        return Float4{decodeNonNegative(c.x) * A, decodeNonNegative(c.y) * A, decodeNonNegative(c.z) * A, A};
    };
#if defined(__x86_64__)
    if (P.showTex == 0 && P.showField == 0 && canvas::hasAvx2()) {
        const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
        const std::int64_t x1 = std::min(x0 + kHeatmapGroup, dst.w), y1 = std::min(y0 + kHeatmapGroup, dst.h);
        for (std::int64_t y = y0; y < y1; ++y) {
            Float4* target = dst.row(y);
            std::int64_t x = x0;
            for (; x + kHeatmapLanes <= x1; x += kHeatmapLanes)
                heatmapFinal8Avx2(src, inner, outer, tex, P, floorV, x, y, target + x);
            for (; x < x1; ++x) target[x] = texel(x, y);
        }
        return;
    }
#endif
    storeEachTexel(wg, dst, texel);
}

}  // namespace

Float4 heatmapPalette(std::int32_t palette, float t) {
    const std::span<const Stop> stops = kHeatmapPalettes[static_cast<std::size_t>(std::clamp(palette, 0, 6))];
    float u = t - std::floor(t);
    if (!(u >= 0 && u < 1)) u = 0;  // NaN and infinities
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const Stop& b = stops[i];
        if (b.pos > u || b.pos >= 1) {
            const Stop& a = stops[i - 1];
            const float f = std::clamp((u - a.pos) / std::max(b.pos - a.pos, 1e-6f), 0.0f, 1.0f);
            return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1};
        }
    }
    const Stop& last = stops.back();
    return {last.r, last.g, last.b, 1};
}

float heatmapSimplex(float x, float y, float z, float seed) {
    constexpr float F3 = 0.3333333f, G3 = 0.1666667f;
    const float s = (x + y + z) * F3;
    const float i = std::floor(x + s), j = std::floor(y + s), k = std::floor(z + s);
    const float t = (i + j + k) * G3;
    const float x0 = x - (i - t), y0 = y - (j - t), z0 = z - (k - t);
    float i1, j1, k1, i2, j2, k2;  // the two middle corners
    if (x0 >= y0) {
        if (y0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        } else if (x0 >= z0) {
            i1 = 1, j1 = 0, k1 = 0, i2 = 1, j2 = 0, k2 = 1;
        } else {
            i1 = 0, j1 = 0, k1 = 1, i2 = 1, j2 = 0, k2 = 1;
        }
    } else {
        if (y0 < z0) {
            i1 = 0, j1 = 0, k1 = 1, i2 = 0, j2 = 1, k2 = 1;
        } else if (x0 < z0) {
            i1 = 0, j1 = 1, k1 = 0, i2 = 0, j2 = 1, k2 = 1;
        } else {
            i1 = 0, j1 = 1, k1 = 0, i2 = 1, j2 = 1, k2 = 0;
        }
    }
    float n = corner(i, j, k, seed, x0, y0, z0);
    n += corner(i + i1, j + j1, k + k1, seed, x0 - i1 + G3, y0 - j1 + G3, z0 - k1 + G3);
    n += corner(i + i2, j + j2, k + k2, seed, x0 - i2 + 2 * G3, y0 - j2 + 2 * G3, z0 - k2 + 2 * G3);
    n += corner(i + 1, j + 1, k + 1, seed, x0 - 1 + 3 * G3, y0 - 1 + 3 * G3, z0 - 1 + 3 * G3);
    return 32 * n;
}

void heatmapFbmMany(const float* x, const float* y, const float* z, float seed, std::int32_t octaves, float* out,
                    std::int64_t count) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        for (std::int64_t i = 0; i < count; i += kHeatmapLanes) {
            heatmapFbmAvx2(x + i, y + i, z + i, seed, octaves, out + i,
                           static_cast<int>(std::min<std::int64_t>(kHeatmapLanes, count - i)));
        }
        return;
    }
#endif
    for (std::int64_t i = 0; i < count; ++i) out[i] = heatmapFbm(x[i], y[i], z[i], seed, octaves);
}

float heatmapFbm(float x, float y, float z, float seed, std::int32_t octaves) {
    const std::int32_t n = std::clamp(octaves, 1, kHeatmapMaxOctaves);
    float sum = 0, norm = 0, f = 1, a = 1;
    for (std::int32_t o = 0; o < n; ++o) {
        const float fo = static_cast<float>(o);
        const float v = heatmapSimplex(x * f + 19.19f * fo, y * f + 7.77f * fo, z * (1 + 0.5f * fo), seed + 17 * fo);
        sum += a * std::clamp(v, -1.0f, 1.0f);
        norm += a;
        f *= 2;
        a *= 0.5f;
    }
    return sum / norm;
}

std::int32_t heatmapOctaves(double complexity) {
    if (std::isnan(complexity)) complexity = kDisplaceComplexityFallback;
    const double v = complexity + 0.5;
    if (!(v >= 1)) return 1;
    if (v >= kHeatmapMaxOctaves) return kHeatmapMaxOctaves;
    return static_cast<std::int32_t>(v);
}

Heatmap::Heatmap(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      blur_(kernel(context, kHeatmapBlurKernel, runHeatmapBlur)),
      texture_(kernel(context, kTextureKernel, runTexture)),
      final_(kernel(context, kHeatmapFinalKernel, runHeatmapFinal)),
      stepped_(kernel(context, kSteppedKernel, runHeatmapSteppedBlur)),
      fill_(kernel(context, kHeatmapFillKernel, runHeatmapSteppedFill)) {}

Heatmap::Settings Heatmap::read(const core::SceneEffect& effect) {
    Settings s;
    const double scale = texelScale(effect);
    const std::array<double, 4> rect = layerRect(effect);
    const core::Affine2& toTexture = layerToTexture(effect);
    const double layerH = std::round(atLeast(rect[3] * scale, 2));
    const double time = effect.layerTime;
    const core::Vec2 origin = toTexture.map({rect[0], rect[1]});

    TextureParams& t = s.texture;
    t.originX = static_cast<float>(origin.x);
    t.originY = static_cast<float>(origin.y);
    t.layerH = static_cast<float>(layerH);
    t.dispAmt = static_cast<float>(atLeast(kDisplaceAmount(effect), 0));
    t.dispSize = static_cast<float>(scale * atLeast(kDisplaceSize(effect), kMinDisplaceSize) * kDisplaceUnit);
    t.dispEvo = static_cast<float>(time * kDisplaceSpeed(effect));
    t.cycles = static_cast<float>(atLeast(kCycles(effect), kMinCycles));
    t.phase = static_cast<float>(kPhase(effect) / 360 + time * kHeatmapSpeed(effect));
    t.dispOct = heatmapOctaves(kDisplaceComplexity(effect));
    const std::int64_t palette = kHeatmapPalette(effect);
    t.palette = static_cast<std::int32_t>(std::clamp<std::int64_t>(palette, 0, kLastPreset));
    s.custom.on = palette == kOwnGradient ? 1 : 0;

    FinalParams& f = s.final;
    const core::Vec2 centre = toTexture.map(kHeatmapCenter(effect, {rect[0] + 0.3 * rect[2], rect[1] + 0.3 * rect[3]}));
    f.cx = static_cast<float>(centre.x);
    f.cy = static_cast<float>(centre.y);
    f.radiusPx = static_cast<float>(
        atLeast(atLeast(kHeatmapRadius(effect), kHeatmapMinRadius) * std::min(rect[2], rect[3]) * scale, 1));
    f.rampStart = static_cast<float>(kRampStart(effect));
    f.rampEnd = static_cast<float>(kRampEnd(effect));
    f.igSoft = static_cast<float>(atLeast(kInnerSoftness(effect), kMinSoftness));
    f.igStr = static_cast<float>(atLeast(kInnerStrength(effect), 0));
    f.ogSoft = static_cast<float>(atLeast(kOuterSoftness(effect), kMinSoftness));
    f.ogStr = static_cast<float>(atLeast(kOuterStrength(effect), 0));
    f.originY = t.originY;
    f.layerH = t.layerH;
    f.showTex = kShowTexture(effect) ? 1 : 0;
    f.showField = kShowField(effect) ? 1 : 0;

    // Blurs wider than the largest texture count as that wide.
    const auto sigma = [&](double size) {
        return static_cast<float>(std::min(scale * atLeast(size, 0), kMaxBlurTexels));
    };
    s.innerSigma = sigma(kInnerSize(effect));
    s.outerSigma = atLeast(kOuterStrength(effect), 0) > kOuterOff ? sigma(kOuterSize(effect)) : 0;
    s.paletteSigma = sigma(kBlurSize(effect));
    s.paletteBox = kBlurType(effect) == 1;
    return s;
}

int Heatmap::padding(const core::SceneEffect& effect, double scale) const {
    const double sigma = atLeast(kOuterSize(effect), 0) * scale;
    if (!(atLeast(kOuterStrength(effect), 0) > kOuterOff) || !(sigma > kMinSigma)) return 2;
    return static_cast<int>(std::round(std::min(kReachPerSigma * sigma + 2, kHeatmapMaxReach))) + 2;
}

double Heatmap::styleReach(const core::SceneEffect& effect) const {
    const double size = atLeast(kOuterSize(effect), 0);
    if (!(atLeast(kOuterStrength(effect), 0) > kOuterOff) || !(size > kMinSigma)) return 0;
    return std::round(std::min(kReachPerSigma * size + 2, kHeatmapMaxReach));
}

std::int64_t Heatmap::blurRadius(float sigma, bool box) {
    if (!(sigma > 0)) return 0;
    const float s = std::min(sigma, static_cast<float>(kMaxBlurTexels));
    const float r = std::ceil(box ? kBoxPerSigma * s : static_cast<float>(kReachPerSigma) * s);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(r));
}

std::int32_t Heatmap::blurStep(float sigma, bool box) {
    if (box || !(sigma >= kSteppedSigma)) return 1;
    return static_cast<std::int32_t>(std::min(sigma, static_cast<float>(kMaxBlurTexels)) / 8);
}

void Heatmap::tapWeights(float sigma, bool box, std::vector<float>& out) {
    const std::int64_t R = blurRadius(sigma, box);
    const auto taps = static_cast<std::size_t>(2 * R + 1);
    out.resize(2 * taps + 1);
    const float twoSigma2 = 2 * sigma * sigma;
    float sum = 0;
    for (std::int64_t i = -R; i <= R; ++i) {
        const auto j = static_cast<std::size_t>(i + R);
        const float fi = static_cast<float>(i);
        out[j] = box ? 1.0f : std::exp(-fi * fi / twoSigma2);
        out[taps + j] = sum;
        sum += out[j];
    }
    out[2 * taps] = sum;
}

const Bind& Heatmap::weightsOf(float sigma, bool box, std::size_t step) {
    Weights& w = weights_[step];
    // A buffer that recorded work may still read is never rewritten: new
    // weights get a buffer of their own.
    if (w.sigma != sigma || w.box != box || !w.bind.buffer) {
        tapWeights(sigma, box, weightScratch_);
        const std::size_t bytes = weightScratch_.size() * sizeof(float);
        w.bind = Bind(storageBuffer(ctx_, weightScratch_.data(), bytes), bytes);
        w.sigma = sigma;
        w.box = box;
    }
    return w.bind;
}

void Heatmap::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                   const gpu::Texture& destination, float sigma, bool box, std::size_t step, bool alphaOnly) {
    const Bind& w = weightsOf(sigma, box, step);
    const std::int32_t every = blurStep(sigma, box);
    if (every > 1) {
        const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
        const int sy = (H - 1) / every + 4;
        // Alpha alone takes four samples a texel.
        const int sx = alphaOnly ? ((W - 1) / every + 7) / 4 : (W - 1) / every + 4;
        const int slot = 2 * static_cast<int>(step);
        const gpu::Texture rows = pool_.get(kSlotHeatRows + slot, sx, static_cast<int>(source.height()));
        const gpu::Texture samples = pool_.get(kSlotHeatSamples + slot, sx, sy);
        SteppedParams q;
        q.sigma = sigma;
        q.step = every;
        q.packed = alphaOnly ? 1 : 0;
        q.horizontal = 1;
        dispatch(ctx_, encoder, stepped_, {source, rows, uniform(ctx_, q), w}, groups16(rows.width()),
                 groups16(rows.height()));
        q.horizontal = 0;
        dispatch(ctx_, encoder, stepped_, {rows, samples, uniform(ctx_, q), w}, groups16(samples.width()),
                 groups16(samples.height()));
        dispatch(ctx_, encoder, fill_, {samples, destination, uniform(ctx_, q)}, groups16(destination.width()),
                 groups16(destination.height()));
        return;
    }
    BlurParams p;
    p.sigma = sigma;
    p.box = box ? 1 : 0;
    p.alphaOnly = alphaOnly ? 1 : 0;
    p.horizontal = 1;
    dispatch(ctx_, encoder, blur_, {source, temporary, uniform(ctx_, p), w}, groups16(temporary.width()),
             groups16(temporary.height()));
    p.horizontal = 0;
    dispatch(ctx_, encoder, blur_, {temporary, destination, uniform(ctx_, p), w}, groups16(destination.width()),
             groups16(destination.height()));
}

void Heatmap::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                     const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect);
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const gpu::Texture temp = pool_.get(kSlotTemp, W, H);
    const gpu::Texture palette = pool_.get(kSlotPalette, W, H);
    // The final pass reads the glows' alpha alone. A glow of no width is the
    // source itself (its blur copies every texel), read in place.
    const auto glow = [&](int slot, float sigma, std::size_t step) {
        if (blurRadius(sigma, false) == 0) return source;
        const gpu::Texture out = pool_.get(slot, W, H);
        blur(encoder, source, temp, out, sigma, false, step, true);
        return out;
    };
    const gpu::Texture inner = glow(kSlotInner, s.innerSigma, kStepInner);
    const gpu::Texture outer = glow(kSlotOuter, s.outerSigma, kStepOuter);
    dispatch(ctx_, encoder, texture_,
             {palette, uniform(ctx_, s.texture), uniform(ctx_, s.custom),
              gradientStops(ctx_, effect, kHeatmapColors.id(), nullptr)},
             groups16(palette.width()), groups16(palette.height()));
    gpu::Texture paletteTex = palette;
    if (s.paletteSigma > kMinSigma) {
        paletteTex = pool_.get(kSlotPaletteBlur, W, H);
        blur(encoder, palette, temp, paletteTex, s.paletteSigma, s.paletteBox, kStepPalette, false);
    }
    dispatch(ctx_, encoder, final_, {source, inner, outer, paletteTex, destination, uniform(ctx_, s.final)},
             groups16(destination.width()), groups16(destination.height()));
}

std::unique_ptr<Effect> makeHeatmap(gpu::Context& context) { return std::make_unique<Heatmap>(context); }

std::span<const ParamSpec> heatmapParams() { return kHeatmapParams; }

}  // namespace oxle::effects
