#include "effects/layer_glow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "canvas/curve_table.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kLayerGlowType{kLayerGlowId, "layerGlow.type", LayerGlow::Outer};
constexpr ColorParam kLayerGlowColor{kLayerGlowId, "layerGlow.color", {1, 1, 1, 1}};
constexpr NumberParam kLayerGlowStrength{kLayerGlowId, "layerGlow.strength", 5};
constexpr NumberParam kLayerGlowSize{kLayerGlowId, "layerGlow.size", 2};
constexpr FlagParam kGlowOnly{kLayerGlowId, "layerGlow.glowOnly", false};
constexpr auto kLayerGlowParams =
    paramTable(kLayerGlowType, kLayerGlowColor, kLayerGlowStrength, kLayerGlowSize, kGlowOnly);

constexpr KernelSignature kGlowKernel{"layer-glow",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 blur1: texture_2d<f32>, 2 blur3: texture_2d<f32>, "
                                      "3 blur8: texture_2d<f32>, 4 blur21: texture_2d<f32>, "
                                      "5 dst: texture_storage_2d<rgba32float, write>, 6 P: uniform GlowParams"};
constexpr KernelSignature kSteppedRowsKernel{"layer-glow-stepped-rows",
                                             {16, 16, 1},
                                             "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                             "2 P: uniform SteppedParams, 3 weights: storage array<f32>"};
constexpr KernelSignature kSteppedColumnsKernel{"layer-glow-stepped-columns",
                                                {16, 16, 1},
                                                "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, "
                                                "write>, 2 P: uniform SteppedParams, 3 weights: storage array<f32>"};
constexpr std::int64_t kLayerGlowGroup = 16;
static_assert(kGlowKernel.workgroupSize.x == kLayerGlowGroup && kGlowKernel.workgroupSize.y == kLayerGlowGroup);
static_assert(Style::kWeightMargin >= 4);

constexpr double kMaxSize = 100;  // layer pixels
constexpr double kMaxStrength = 5;
constexpr double kLayerGlowMinSize = 0.01;
constexpr float kFieldScale = 0.1f;  // per unit of strength and blurred alpha
constexpr float kLayerGlowMinAlpha = 0.0001f;
constexpr double kSigmasOfReach = 3;

// Pool slots: the blurs go into slots 2 .. 5.
constexpr int kLayerGlowSlotDisplay = 0;
constexpr int kLayerGlowSlotBlurTemp = 1;
constexpr int kLayerGlowSlotBlur = 2;
constexpr int kLayerGlowSlotResult = 6;
constexpr int kSlotSteppedRows = 7;               // .. 10
constexpr int kLayerGlowSlotSteppedSamples = 11;  // .. 14

// The stepped row pass's line on the stack (32 KB), and the taps it
// takes at a time.
constexpr std::int64_t kLayerGlowStackLine = 8192;
constexpr std::int64_t kLayerGlowChunk = 2048;

// dotLanes of four lists `stride` floats apart against the same taps, side
// by side in eight-lane registers: each list's lanes take the same sums in
// the same order as dotLanes, so each result is its bits.
#if defined(__x86_64__)
using LayerGlowLanes8 = float __attribute__((vector_size(32), may_alias));

[[gnu::target("avx2")]] void layerGlowDots4Avx2(const float* a, std::int64_t stride, const float* w, std::int64_t n,
                                                float* out) {
    LayerGlowLanes8 lo[4] = {}, hi[4] = {};
    std::int64_t t = 0;
    for (; t + 16 <= n; t += 16) {
        LayerGlowLanes8 w0, w1;
        std::memcpy(&w0, w + t, sizeof w0);
        std::memcpy(&w1, w + t + 8, sizeof w1);
        for (int s = 0; s < 4; ++s) {
            LayerGlowLanes8 a0, a1;
            std::memcpy(&a0, a + s * stride + t, sizeof a0);
            std::memcpy(&a1, a + s * stride + t + 8, sizeof a1);
            lo[s] += a0 * w0;
            hi[s] += a1 * w1;
        }
    }
    for (int s = 0; s < 4; ++s) {
        float halves[16];
        std::memcpy(halves, &lo[s], sizeof lo[s]);
        std::memcpy(halves + 8, &hi[s], sizeof hi[s]);
        Lanes s0 = loadLanes(halves);
        const Lanes s1 = loadLanes(halves + 4), s2 = loadLanes(halves + 8), s3 = loadLanes(halves + 12);
        for (std::int64_t u = t; u < n; u += 4) s0 += loadLanes(a + s * stride + u) * loadLanes(w + u);
        const Lanes sum = (s0 + s1) + (s2 + s3);
        out[s] = (sum[0] + sum[1]) + (sum[2] + sum[3]);
    }
}
#endif

// The (inverted) alpha of columns c0 .. c0 + length - 1 of a row into
// line, `outside` past the texture's sides.
void steppedLine(const Float4* row, std::int64_t w, std::int64_t c0, std::int64_t length, bool shown, bool invert,
                 float* line) {
    const float outside = invert ? 1.0f : 0.0f;  // outside the texture counts as transparent
    const std::int64_t in0 = std::clamp<std::int64_t>(-c0, 0, length),
                       in1 = std::clamp<std::int64_t>(w - c0, in0, length);
    std::fill(line, line + in0, outside);
    if (shown) {
        for (std::int64_t j = in0; j < in1; ++j) line[j] = displayAlphaOf(row[c0 + j].w);
    } else {
        for (std::int64_t j = in0; j < in1; ++j) line[j] = row[c0 + j].w;
    }
    if (invert)
        for (std::int64_t j = in0; j < in1; ++j) line[j] = 1 - line[j];
    std::fill(line + in1, line + length, outside);
}

// The samples [i0, i1) of rows [y0, y1) with taps of at most
// kLayerGlowChunk whose whole line fits the stack: each row's line is read
// once for all of them.
void steppedRowsWhole(const TexelView& in, const TexelView& out, const LayerGlow::SteppedParams& P, const float* W,
                      std::int64_t i0, std::int64_t i1, std::int64_t y0, std::int64_t y1) {
    const std::int64_t R = Style::blurReach(P.sigma), step = std::max(P.step, 1), n = 2 * R + 1;
    const std::int64_t c0 = (i0 - 1) * step - R, length = (i1 - 1 - i0) * step + n;
#if defined(__x86_64__)
    const bool wide = canvas::hasAvx2();
#endif
    float line[kLayerGlowStackLine];
    std::fill(line + length, line + length + 4, 0.0f);
    for (std::int64_t y = y0; y < y1; ++y) {
        steppedLine(in.texels(y), in.w, c0, length, P.displayAlpha != 0, P.invert != 0, line);
        Float4* target = out.texels(y);
        std::int64_t i = i0;
#if defined(__x86_64__)
        if (wide) {
            for (; i + 4 <= i1; i += 4) {
                float dots[4];
                layerGlowDots4Avx2(line + (i - i0) * step, step, W, n, dots);
                for (int d = 0; d < 4; ++d) {
                    const float v = 0.0f + dots[d];
                    target[i + d] = {v, v, v, v};
                }
            }
        }
#endif
        for (; i < i1; ++i) {
            const float v = 0.0f + dotLanes(line + (i - i0) * step, W, n);
            target[i] = {v, v, v, v};
        }
    }
}

// Sample i of a stepped blur of R taps a side lies at texel (i - 1) x step.
// A workgroup takes 16 rows and an equal share of the samples (16 when the
// dispatch has a workgroup per 16). The taps go kLayerGlowChunk at a time
// and the samples in groups, so that the line stays on the stack at any
// sigma.
void runSteppedRows(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const LayerGlow::SteppedParams& P = *wg.buffer<const LayerGlow::SteppedParams>(2);
    const float* W = wg.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t R = Style::blurReach(P.sigma), step = std::max(P.step, 1);
    const std::int64_t share =
        (out.w + std::max<std::int64_t>(wg.count.x, 1) - 1) / std::max<std::int64_t>(wg.count.x, 1);
    const std::int64_t s0 = std::int64_t{wg.id.x} * share, y0 = std::int64_t{wg.id.y} * kLayerGlowGroup;
    const std::int64_t s1 = std::min(s0 + share, out.w), y1 = std::min({y0 + kLayerGlowGroup, out.h, in.h});
    if (s0 >= s1 || y0 >= y1) return;
    if (2 * R + 1 <= kLayerGlowChunk && (s1 - 1 - s0) * step + 2 * R + 1 + 4 <= kLayerGlowStackLine) {
        steppedRowsWhole(in, out, P, W, s0, s1, y0, y1);
        return;
    }
    const bool invert = P.invert != 0, shown = P.displayAlpha != 0;
#if defined(__x86_64__)
    const bool wide = canvas::hasAvx2();
#endif
    float line[kLayerGlowStackLine];
    for (std::int64_t i0 = s0; i0 < s1; i0 += kLayerGlowGroup) {
        const std::int64_t i1 = std::min(i0 + kLayerGlowGroup, s1);
        float acc[kLayerGlowGroup][kLayerGlowGroup] = {};
        for (std::int64_t t0 = 0; t0 <= 2 * R; t0 += kLayerGlowChunk) {
            const std::int64_t n = std::min(kLayerGlowChunk, 2 * R + 1 - t0);
            const std::int64_t group =
                std::clamp<std::int64_t>((kLayerGlowStackLine - n - 4) / step + 1, 1, kLayerGlowGroup);
            for (std::int64_t g0 = i0; g0 < i1; g0 += group) {
                // The (inverted) alpha of every column the group's taps of the
                // chunk reach, then four zeros for the last group of four taps.
                const std::int64_t g1 = std::min(g0 + group, i1);
                const std::int64_t c0 = (g0 - 1) * step - R + t0, length = (g1 - 1 - g0) * step + n;
                std::fill(line + length, line + length + 4, 0.0f);
                for (std::int64_t y = y0; y < y1; ++y) {
                    steppedLine(in.texels(y), in.w, c0, length, shown, invert, line);
                    std::int64_t i = g0;
#if defined(__x86_64__)
                    if (wide) {
                        for (; i + 4 <= g1; i += 4) {
                            float dots[4];
                            layerGlowDots4Avx2(line + (i - g0) * step, step, W + t0, n, dots);
                            for (int d = 0; d < 4; ++d) acc[y - y0][i - i0 + d] += dots[d];
                        }
                    }
#endif
                    for (; i < g1; ++i) acc[y - y0][i - i0] += dotLanes(line + (i - g0) * step, W + t0, n);
                }
            }
        }
        for (std::int64_t y = y0; y < y1; ++y) {
            Float4* target = out.texels(y);
            for (std::int64_t i = i0; i < i1; ++i) {
                const float v = acc[y - y0][i - i0];
                target[i] = {v, v, v, v};
            }
        }
    }
}

// The column blur of the row pass's samples at rows (j - 1) x step, 16
// columns side by side: each row the taps reach is read once and added into
// the workgroup's outputs it weighs into.
void runSteppedColumns(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const LayerGlow::SteppedParams& P = *wg.buffer<const LayerGlow::SteppedParams>(2);
    const float* W = wg.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t R = Style::blurReach(P.sigma), step = std::max(P.step, 1);
    const std::int64_t i0 = std::int64_t{wg.id.x} * kLayerGlowGroup, j0 = std::int64_t{wg.id.y} * kLayerGlowGroup;
    const std::int64_t i1 = std::min({i0 + kLayerGlowGroup, out.w, in.w}), j1 = std::min(j0 + kLayerGlowGroup, out.h);
    if (i0 >= i1 || j0 >= j1 || in.h < 1) return;
    constexpr int kLaneGroups = kLayerGlowGroup / 4;
    Lanes sums[kLayerGlowGroup][kLaneGroups] = {};
    const std::int64_t first = (j0 - 1) * step - R, last = (j1 - 2) * step + R;
    for (std::int64_t k = first; k <= last; ++k) {
        const Float4* p = in.texels(std::clamp<std::int64_t>(k, 0, in.h - 1)) + i0;
        Lanes a[kLaneGroups] = {};
        for (std::int64_t i = 0; i < i1 - i0; ++i) a[i / 4][i % 4] = p[i].x;
        for (std::int64_t r = 0; r < j1 - j0; ++r) {
            const std::int64_t t = k - ((j0 + r - 1) * step - R);
            if (t < 0 || t > 2 * R) continue;
            const float w = W[t];
            for (int g = 0; g < kLaneGroups; ++g) sums[r][g] += a[g] * w;
        }
    }
    for (std::int64_t r = 0; r < j1 - j0; ++r) {
        Float4* target = out.texels(j0 + r);
        for (std::int64_t i = 0; i < i1 - i0; ++i) {
            const float v = sums[r][i / 4][i % 4];
            target[i0 + i] = {v, v, v, v};
        }
    }
}

Float4 glowTexel(const LayerGlow::Params& P, const Float4& s, float sum) {
    const Float4 col{P.r, P.g, P.b, 1};
    const float sa = s.w;
    const float ga = std::clamp(kFieldScale * P.strength * sum, 0.0f, 1.0f);
    if (P.glowOnly != 0) {
        const float w = P.glowType == LayerGlow::Inner ? ga * sa : ga * (1 - sa);
        return {col.x * w, col.y * w, col.z * w, w};
    }
    if (P.glowType != LayerGlow::Inner) {
        const float w = ga * (1 - sa);  // a coloured layer under the layer
        return {s.x + col.x * w, s.y + col.y * w, s.z + col.z * w, sa + w};
    }
    if (!(sa > kLayerGlowMinAlpha)) return s;
    const Float4 straight = s * (1 / sa);
    const Float4 mixed = straight + (col - straight) * ga;
    return {mixed.x * sa, mixed.y * sa, mixed.z * sa, sa};
}

// A stepped blur's samples are filled in by the cubic across, then down.
// The across fills of a row of samples serve every texel row of the
// workgroup that reads it, so each is worked out once per workgroup and
// the rows only weigh them: the same sums in the same order as per texel.
constexpr std::int64_t kLayerGlowFillRows = kLayerGlowGroup;  // step >= 2 reaches at most 12

void runGlow(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(5));
    const TexelView blurs[4] = {TexelView(wg.texture(1)), TexelView(wg.texture(2)), TexelView(wg.texture(3)),
                                TexelView(wg.texture(4))};
    const LayerGlow::Params& P = *wg.buffer<const LayerGlow::Params>(6);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLayerGlowGroup, y0 = std::int64_t{wg.id.y} * kLayerGlowGroup;
    const std::int64_t x1 = std::min(x0 + kLayerGlowGroup, dst.w), y1 = std::min(y0 + kLayerGlowGroup, dst.h);
    if (x0 >= x1 || y0 >= y1) return;
    const std::int64_t n = x1 - x0;
    std::int64_t steps[4];
    bool grid[4] = {};              // a stepped blur with samples to read
    std::int64_t firstRow[4] = {};  // the sample row across[k][0] holds
    float across[4][kLayerGlowFillRows][kLayerGlowGroup];
    for (int k = 0; k < 4; ++k) {
        steps[k] = std::max(P.step[k], 1);
        const TexelView& b = blurs[k];
        if (steps[k] <= 1 || b.w < 1 || b.h < 1) continue;
        grid[k] = true;
        CubicAxis cols[kLayerGlowGroup];
        for (std::int64_t x = x0; x < x1; ++x) cols[x - x0] = cubicAxisAt(x, steps[k], b.w);
        firstRow[k] = std::clamp<std::int64_t>(y0 / steps[k], 0, b.h - 1);
        const std::int64_t lastRow = std::clamp<std::int64_t>((y1 - 1) / steps[k] + 3, 0, b.h - 1);
        OXLE_CHECK(lastRow - firstRow[k] < kLayerGlowFillRows, "layer glow fill rows out of range");
        for (std::int64_t r = firstRow[k]; r <= lastRow; ++r) {
            const Float4* line = b.texels(r);
            float* a = across[k][r - firstRow[k]];
            for (std::int64_t i = 0; i < n; ++i) {
                const CubicAxis& c = cols[i];
                a[i] = line[c.at[0]].x * c.w[0] + line[c.at[1]].x * c.w[1] + line[c.at[2]].x * c.w[2] +
                       line[c.at[3]].x * c.w[3];
            }
        }
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        float sum[kLayerGlowGroup] = {};
        for (int k = 0; k < 4; ++k) {
            const TexelView& b = blurs[k];
            if (steps[k] <= 1) {
                if (y >= b.h) continue;  // reads as 0
                const std::int64_t inside = std::clamp<std::int64_t>(b.w - x0, 0, n);
                if (P.packed != 0) {
                    const float* alphas = reinterpret_cast<const float*>(b.texels(y)) + x0;
                    for (std::int64_t i = 0; i < inside; ++i) sum[i] += alphas[i];
                } else {
                    const Float4* row = b.texels(y) + x0;
                    for (std::int64_t i = 0; i < inside; ++i) sum[i] += row[i].w;
                }
                continue;
            }
            if (!grid[k]) continue;  // an empty grid reads as 0
            const CubicAxis rows = cubicAxisAt(y, steps[k], b.h);
            const float* a[4];
            for (int j = 0; j < 4; ++j) a[j] = across[k][rows.at[j] - firstRow[k]];
            for (std::int64_t i = 0; i < n; ++i) {
                float v = 0;
                for (int j = 0; j < 4; ++j) v += a[j][i] * rows.w[j];
                sum[i] += v;
            }
        }
        Float4* target = dst.texels(y);
        if (P.fromLinear == 0) {
            for (std::int64_t i = 0; i < n; ++i) target[x0 + i] = glowTexel(P, src.load(x0 + i, y), sum[i]);
            continue;
        }
        // The source's display texels as its display conversion gives them
        // (the source covers the destination), the glow, then the way back.
        float shown[kLayerGlowGroup * 4];  // written whole by the conversion
        const int count = static_cast<int>(n);
        convertRun(Display::LinearToDisplayPremultiplied, &src.texels(y)[x0].x, shown, count);
        for (std::int64_t i = 0; i < n; ++i) {
            float* t = shown + 4 * i;
            const Float4 g = glowTexel(P, {t[0], t[1], t[2], t[3]}, sum[i]);
            t[0] = g.x;
            t[1] = g.y;
            t[2] = g.z;
            t[3] = g.w;
        }
        convertRun(Display::DisplayPremultipliedToLinear, shown, &target[x0].x, count);
    }
}

}  // namespace

LayerGlow::Settings LayerGlow::read(const core::SceneEffect& effect) {
    Settings s;
    s.size = std::clamp(atLeast(kLayerGlowSize(effect), 0), 0.0, kMaxSize);
    s.params.glowType = kLayerGlowType(effect) == Inner ? Inner : Outer;
    s.params.glowOnly = kGlowOnly(effect) ? 1 : 0;
    s.params.strength = static_cast<float>(std::clamp(atLeast(kLayerGlowStrength(effect), 0), 0.0, kMaxStrength));
    const core::Color c = kLayerGlowColor(effect);
    s.params.r = static_cast<float>(c.r);
    s.params.g = static_cast<float>(c.g);
    s.params.b = static_cast<float>(c.b);
    return s;
}

LayerGlow::LayerGlow(gpu::Context& context)
    : Style(context),
      glow_(kernel(context, kGlowKernel, runGlow)),
      steppedRows_(kernel(context, kSteppedRowsKernel, runSteppedRows)),
      steppedColumns_(kernel(context, kSteppedColumnsKernel, runSteppedColumns)) {}

std::int32_t LayerGlow::blurStep(float sigma) {
    if (!(sigma >= kSteppedSigma)) return 1;
    return static_cast<std::int32_t>(std::min(sigma, float{kMaxStyleSigma}) / 8);
}

void LayerGlow::steppedBlur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& rows,
                            const gpu::Texture& samples, float sigma, std::int32_t step, bool invert, bool displayAlpha,
                            std::size_t k) {
    const float s = std::min(sigma, float{kMaxStyleSigma});
    Weights& w = weights_[k];
    if (w.sigma != s) {
        Style::blurWeights(s, scratch_);
        const std::size_t bytes = scratch_.size() * sizeof(float);
        w.bind = Bind(storageBuffer(ctx_, scratch_.data(), bytes), bytes);
        w.sigma = s;
    }
    SteppedParams p;
    p.sigma = s;
    p.step = step;
    p.invert = invert ? 1 : 0;
    p.displayAlpha = displayAlpha ? 1 : 0;
    const Bind params = uniform(ctx_, p);
    // A workgroup takes about kSharedSamples samples of its rows, each row's
    // line read once for them.
    constexpr std::uint32_t kSharedSamples = 256;
    const std::uint32_t shares = (rows.width() + kSharedSamples - 1) / kSharedSamples;
    dispatch(ctx_, encoder, steppedRows_, {source, rows, params, w.bind}, std::max(shares, 1u),
             groups16(rows.height()));
    dispatch(ctx_, encoder, steppedColumns_, {rows, samples, params, w.bind}, groups16(samples.width()),
             groups16(samples.height()));
}

double LayerGlow::styleReach(const core::SceneEffect& effect) const {
    const Settings s = read(effect);
    if (s.params.glowType == Inner) return 0;
    return s.size * kWidths.back() * 0.5 * kSigmasOfReach;
}

void LayerGlow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect);
    if (s.params.glowOnly == 0 && (s.size <= kLayerGlowMinSize || s.params.strength <= 0)) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    // Where the source covers the destination texel for texel, the blurs
    // read its alpha as its display copy has it, and the glow pass converts
    // on its way in and out: no display copy or result is stored.
    const bool fused = source.width() == destination.width() && source.height() == destination.height() &&
                       source.format() == gpu::TextureFormat::RGBA32Float &&
                       destination.format() == gpu::TextureFormat::RGBA32Float;
    const gpu::Texture display = fused ? source : pool_.get(kLayerGlowSlotDisplay, W, H);
    const gpu::Texture temporary = pool_.get(kLayerGlowSlotBlurTemp, W, H);
    if (!fused) convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // The inner glow grows inward from the edge: the alpha is inverted, and
    // outside the texture counts as outside the layer.
    const bool invert = s.params.glowType == Inner;
    Params params = s.params;
    params.fromLinear = fused ? 1 : 0;
    params.packed = 1;
    std::array<gpu::Texture, kWidths.size()> blurs;
    for (std::size_t k = 0; k < blurs.size(); ++k) {
        const auto sigma = static_cast<float>(s.size * kWidths[k] * 0.5 * scale);
        const int slot = static_cast<int>(k);
        const std::int32_t step = blurStep(sigma);
        params.step[k] = step;
        if (step > 1) {
            const int columns = (W - 1) / step + 4, rows = (H - 1) / step + 4;
            const gpu::Texture line = pool_.get(kSlotSteppedRows + slot, columns, H);
            blurs[k] = pool_.get(kLayerGlowSlotSteppedSamples + slot, columns, rows);
            steppedBlur(encoder, display, line, blurs[k], sigma, step, invert, fused, k);
        } else {
            blurs[k] = pool_.get(kLayerGlowSlotBlur + slot, W, H);
            alphaBlur(encoder, display, temporary, blurs[k], sigma, invert, 0, 0, fused, true);
        }
    }
    if (fused) {
        run(encoder, glow_, {source, blurs[0], blurs[1], blurs[2], blurs[3], destination, uniform(ctx_, params)},
            destination);
        return;
    }
    const gpu::Texture result = pool_.get(kLayerGlowSlotResult, W, H);
    run(encoder, glow_, {display, blurs[0], blurs[1], blurs[2], blurs[3], result, uniform(ctx_, params)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeLayerGlow(gpu::Context& context) { return std::make_unique<LayerGlow>(context); }

std::span<const ParamSpec> layerGlowParams() { return kLayerGlowParams; }

}  // namespace oxle::effects
