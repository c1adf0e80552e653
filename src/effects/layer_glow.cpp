#include "effects/layer_glow.h"

#include <algorithm>
#include <cmath>

#include "effects/cubic_axis.h"
#include "effects/lanes.h"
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
constexpr int kSlotSteppedRows = 7;      // .. 10
constexpr int kLayerGlowSlotSteppedSamples = 11;  // .. 14

// The stepped row pass's line on the stack (32 KB), and the taps it
// takes at a time.
constexpr std::int64_t kLayerGlowStackLine = 8192;
constexpr std::int64_t kLayerGlowChunk = 2048;

// Sample i of a stepped blur of R taps a side lies at texel (i - 1) x step.
// The taps go kLayerGlowChunk at a time and the samples in groups, so that the line
// stays on the stack at any sigma.
void runSteppedRows(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const LayerGlow::SteppedParams& P = *wg.buffer<const LayerGlow::SteppedParams>(2);
    const float* W = wg.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t R = Style::blurReach(P.sigma), step = std::max(P.step, 1);
    const std::int64_t i0 = std::int64_t{wg.id.x} * kLayerGlowGroup, y0 = std::int64_t{wg.id.y} * kLayerGlowGroup;
    const std::int64_t i1 = std::min(i0 + kLayerGlowGroup, out.w), y1 = std::min({y0 + kLayerGlowGroup, out.h, in.h});
    if (i0 >= i1 || y0 >= y1) return;
    const bool invert = P.invert != 0;
    const float outside = invert ? 1.0f : 0.0f;  // outside the texture counts as transparent
    float line[kLayerGlowStackLine];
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
            const std::int64_t in0 = std::clamp<std::int64_t>(-c0, 0, length),
                               in1 = std::clamp<std::int64_t>(in.w - c0, in0, length);
            std::fill(line + length, line + length + 4, 0.0f);
            for (std::int64_t y = y0; y < y1; ++y) {
                const Float4* row = in.texels(y);
                std::fill(line, line + in0, outside);
                if (invert) {
                    for (std::int64_t j = in0; j < in1; ++j) line[j] = 1 - row[c0 + j].w;
                } else {
                    for (std::int64_t j = in0; j < in1; ++j) line[j] = row[c0 + j].w;
                }
                std::fill(line + in1, line + length, outside);
                for (std::int64_t i = g0; i < g1; ++i) {
                    acc[y - y0][i - i0] += dotLanes(line + (i - g0) * step, W + t0, n);
                }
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

void runGlow(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(5));
    const TexelView blurs[4] = {TexelView(wg.texture(1)), TexelView(wg.texture(2)), TexelView(wg.texture(3)),
                                TexelView(wg.texture(4))};
    const LayerGlow::Params& P = *wg.buffer<const LayerGlow::Params>(6);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLayerGlowGroup, y0 = std::int64_t{wg.id.y} * kLayerGlowGroup;
    const std::int64_t x1 = std::min(x0 + kLayerGlowGroup, dst.w), y1 = std::min(y0 + kLayerGlowGroup, dst.h);
    if (x0 >= x1 || y0 >= y1) return;
    std::int64_t steps[4];
    CubicAxis cols[4][kLayerGlowGroup];
    for (int k = 0; k < 4; ++k) {
        steps[k] = std::max(P.step[k], 1);
        if (steps[k] > 1 && blurs[k].w > 0)
            for (std::int64_t x = x0; x < x1; ++x) cols[k][x - x0] = cubicAxisAt(x, steps[k], blurs[k].w);
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        CubicAxis rows[4];
        const Float4* lines[4][4] = {};
        for (int k = 0; k < 4; ++k) {
            if (steps[k] <= 1 || blurs[k].w < 1 || blurs[k].h < 1) continue;
            rows[k] = cubicAxisAt(y, steps[k], blurs[k].h);
            for (int j = 0; j < 4; ++j) lines[k][j] = blurs[k].texels(rows[k].at[j]);
        }
        Float4* target = dst.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) {
                if (steps[k] <= 1) {
                    sum += blurs[k].load(x, y).w;
                    continue;
                }
                if (!lines[k][0]) continue;  // an empty grid reads as 0
                const CubicAxis& c = cols[k][x - x0];
                float v = 0;
                for (int j = 0; j < 4; ++j) {
                    const Float4* line = lines[k][j];
                    const float across = line[c.at[0]].x * c.w[0] + line[c.at[1]].x * c.w[1] +
                                         line[c.at[2]].x * c.w[2] + line[c.at[3]].x * c.w[3];
                    v += across * rows[k].w[j];
                }
                sum += v;
            }
            target[x] = glowTexel(P, src.load(x, y), sum);
        }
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
                            const gpu::Texture& samples, float sigma, std::int32_t step, bool invert, std::size_t k) {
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
    const Bind params = uniform(ctx_, p);
    dispatch(ctx_, encoder, steppedRows_, {source, rows, params, w.bind}, groups16(rows.width()),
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
    const gpu::Texture display = pool_.get(kLayerGlowSlotDisplay, W, H);
    const gpu::Texture temporary = pool_.get(kLayerGlowSlotBlurTemp, W, H);
    const gpu::Texture result = pool_.get(kLayerGlowSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // The inner glow grows inward from the edge: the alpha is inverted, and
    // outside the texture counts as outside the layer.
    const bool invert = s.params.glowType == Inner;
    Params params = s.params;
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
            steppedBlur(encoder, display, line, blurs[k], sigma, step, invert, k);
        } else {
            blurs[k] = pool_.get(kLayerGlowSlotBlur + slot, W, H);
            alphaBlur(encoder, display, temporary, blurs[k], sigma, invert, 0, 0);
        }
    }
    run(encoder, glow_, {display, blurs[0], blurs[1], blurs[2], blurs[3], result, uniform(ctx_, params)}, result);
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeLayerGlow(gpu::Context& context) { return std::make_unique<LayerGlow>(context); }

std::span<const ParamSpec> layerGlowParams() { return kLayerGlowParams; }

}  // namespace oxle::effects
