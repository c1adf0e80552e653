#include "effects/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <span>
#include <vector>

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
    thread_local std::vector<float> lines;  // grows on a thread's first wide blurs, then no allocation
    lines.resize(4 * static_cast<std::size_t>(last - first + 1));
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* row = in.row(y);
        const auto alpha = [&](std::int64_t k) { return k >= 0 && k < n ? row[k].w : 0.0f; };
        for (std::int64_t m = first; m <= last; ++m) {
            float* l = lines.data() + 4 * (m - first);
            for (int j = 0; j < 4; ++j) l[j] = alpha(m + j * step);
        }
        Float4* target = out.row(y);
        const auto tapsOf = [&](std::int64_t i) { return lines.data() + 4 * ((4 * i - 1) * step - R - first); };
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
        // each other; each takes its taps in order as alone.
        std::int64_t i = x0;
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
        for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
        const auto add = [&](std::int64_t row, float w) {
            const Float4* t = in.row(row) + x0;
            for (std::int64_t i = 0; i < x1 - x0; ++i) sums[i] += lanes(t[i]) * w;
        };
        const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
        for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - p + R]);
        if (p - R < 0) add(0, cumAt(std::min(R - p, 2 * R + 1)));
        if (p + R > n - 1) add(n - 1, total - cumAt(n - p + R));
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
    for (std::int64_t y = y0; y < y1; ++y) {
        const Axis r = axis(y, in.h);
        const Float4* rows[4] = {in.row(r.at[0]), in.row(r.at[1]), in.row(r.at[2]), in.row(r.at[3])};
        Float4* target = out.row(y);
        if (packed) {
            // The alpha lane of the sums below, from the packed samples.
            const auto sample = [](const Float4* row, std::int64_t i) { return lanes(row[i / 4])[i % 4]; };
            for (std::int64_t x = x0; x < x1; ++x) {
                const Axis& c = cols[x - x0];
                float v = 0;
                for (int j = 0; j < 4; ++j) {
                    float line = sample(rows[j], c.at[0]) * c.w[0];
                    for (int i = 1; i < 4; ++i) line += sample(rows[j], c.at[i]) * c.w[i];
                    v += line * r.w[j];
                }
                target[x] = Float4{0, 0, 0, v};
            }
            continue;
        }
        for (std::int64_t x = x0; x < x1; ++x) {
            const Axis& c = cols[x - x0];
            Lanes v{};
            for (int j = 0; j < 4; ++j) {
                Lanes line = lanes(rows[j][c.at[0]]) * c.w[0];
                for (int i = 1; i < 4; ++i) line += lanes(rows[j][c.at[i]]) * c.w[i];
                v += line * r.w[j];
            }
            target[x] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

void runTexture(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const Heatmap::TextureParams& P = *wg.buffer<const Heatmap::TextureParams>(1);
    const Heatmap::Custom& C = *wg.buffer<const Heatmap::Custom>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    const bool displace = P.dispAmt > 0.0001f && P.dispSize > 0;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float lx = static_cast<float>(x) - P.originX, ly = static_cast<float>(y) - P.originY;
        float tf = ly / std::max(P.layerH - 1, 1.0f);
        if (displace)
            tf += P.dispAmt *
                  heatmapFbm(lx / P.dispSize + 311.7f, ly / P.dispSize + 137.3f, P.dispEvo, kNoiseSeed, P.dispOct);
        tf = std::clamp(tf, 0.0f, 1.0f);
        const float t = tf * P.cycles + P.phase;
        if (C.on != 0) {
            const Float4 c = sampleStops(G, fract(t));
            return Float4{c.x, c.y, c.z, 1};
        }
        return heatmapPalette(P.palette, t);
    });
}

// The palette texture at column x and a fractional row, rows mixed
// linearly, each clamped to the texture.
inline Float4 paletteRow(const TexelView& tex, std::int64_t x, float row) {
    const float r0 = std::floor(row);
    const float f = row - r0;
    const auto y = static_cast<std::int64_t>(std::clamp(r0, -1.0f, static_cast<float>(tex.h)));
    const Float4 a = tex.clamped(x, y), b = tex.clamped(x, y + 1);
    return a + (b - a) * f;
}

// pow, skipped for the softness of 1 (the default), where it gives x.
inline float power(float x, float e) { return e == 1 ? x : std::pow(x, e); }

inline float decodeNonNegative(float c) { return srgbDecode(std::max(c, 0.0f)); }

void runHeatmapFinal(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), inner(wg.texture(1)), outer(wg.texture(2)), tex(wg.texture(3)),
        dst(wg.texture(4));
    const Heatmap::FinalParams& P = *wg.buffer<const Heatmap::FinalParams>(5);
    const float floorV = std::pow(kTailFloor, P.ogSoft);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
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
    });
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
    const gpu::Texture inner = pool_.get(kSlotInner, W, H);
    const gpu::Texture outer = pool_.get(kSlotOuter, W, H);
    const gpu::Texture palette = pool_.get(kSlotPalette, W, H);
    // The final pass reads the glows' alpha alone.
    blur(encoder, source, temp, inner, s.innerSigma, false, kStepInner, true);
    blur(encoder, source, temp, outer, s.outerSigma, false, kStepOuter, true);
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
