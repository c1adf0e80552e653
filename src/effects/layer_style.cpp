#include "effects/layer_style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "effects/blur_shared.h"
#include "effects/effect_params.h"
#include "effects/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr KernelSignature kAlphaBlurKernel{"style-alpha-blur",
                                           {16, 16, 1},
                                           "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                           "2 P: uniform BlurParams, 3 weights: storage array<f32>"};
constexpr std::int64_t kLayerStyleGroup = 16;
constexpr int kLayerStyleLaneGroups = kLayerStyleGroup / 4;
static_assert(kAlphaBlurKernel.workgroupSize.x == kLayerStyleGroup &&
              kAlphaBlurKernel.workgroupSize.y == kLayerStyleGroup);
static_assert(Style::kWeightMargin >= kLayerStyleGroup);

// Paddings stop here so that no reach overflows them.
constexpr double kLayerStyleMaxPadding = 1 << 24;

// The longest line of the horizontal pass held on the stack (32 KB).
constexpr std::size_t kLayerStyleStackLine = 8192;

// The horizontal pass over texels xs .. xe - 1 of rows y0 .. y0 + ny - 1:
// per row, the (offset, inverted) alpha of every column the taps reach is
// worked out once into a line, and each output sums its taps over the line
// in order, 16 outputs at a time.
void horizontalRows(const TexelView& in, const TexelView& out, const Style::BlurParams& P, const float* W,
                    std::int64_t xs, std::int64_t xe, std::int64_t y0, std::int64_t ny) {
    const float fx = -P.offX, fy = -P.offY;
    const float bxf = std::floor(fx), byf = std::floor(fy);
    const float ax = fx - bxf, ay = fy - byf;
    const auto bx = static_cast<std::int64_t>(bxf), by = static_cast<std::int64_t>(byf);
    const bool invert = P.invert != 0;
    const bool blur = P.sigma > 0;
    const std::int64_t R = Style::blurReach(P.sigma);
    const std::int64_t n = xe - xs;
    const std::int64_t padded = (n + kLayerStyleGroup - 1) / kLayerStyleGroup * kLayerStyleGroup;
    // Lines up to kLayerStyleStackLine live on the stack, so a warm pass allocates
    // nothing on whichever pool thread runs it; only longer ones (very wide
    // blurs) take a buffer of the thread, grown to the widest line it met.
    const std::size_t length = static_cast<std::size_t>(padded + 2 * R + 1);
    float local[kLayerStyleStackLine];
    float* v = local;
    if (length > kLayerStyleStackLine) {
        thread_local std::vector<float> wide;
        if (wide.size() < length) wide.resize(length);
        v = wide.data();
    }
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        const std::int64_t r0 = y + by;
        // v[j]: the bilinear read at (xs - R + j + 0.5 - offX, y + 0.5 - offY).
        const std::int64_t reach = blur ? R : 0;
        for (std::int64_t j = 0; j < n + 2 * reach; ++j) {
            const std::int64_t c = xs - reach + j + bx;
            const float a = alphaAt(in, c, r0), b = alphaAt(in, c + 1, r0);
            const float cc = alphaAt(in, c, r0 + 1), d = alphaAt(in, c + 1, r0 + 1);
            const float top = a + (b - a) * ax, bottom = cc + (d - cc) * ax;
            const float value = top + (bottom - top) * ay;
            v[j] = invert ? 1 - value : value;
        }
        Float4* target = out.texels(y) + xs;
        if (!blur) {
            for (std::int64_t i = 0; i < n; ++i) target[i] = {v[i], v[i], v[i], v[i]};
            continue;
        }
        std::fill(v + n + 2 * R, v + padded + 2 * R + 1, 0.0f);
        for (std::int64_t b = 0; b < n; b += kLayerStyleGroup) {
            Lanes sums[kLayerStyleLaneGroups] = {};
            rowTapSums16(v + b, W, 2 * R + 1, sums);
            for (std::int64_t i = 0; i < std::min(kLayerStyleGroup, n - b); ++i) {
                const float sum = sums[i / 4][i % 4];
                target[b + i] = {sum, sum, sum, sum};
            }
        }
    }
}

// The vertical pass: each source row (clamped into the texture) is read once
// per workgroup and added into the 16 output rows it weighs into.
void verticalPass(const TexelView& in, const TexelView& out, const Style::BlurParams& P, const float* W,
                  std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    if (!(P.sigma > 0)) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    const std::int64_t R = Style::blurReach(P.sigma);
    Lanes sums[kLayerStyleGroup][kLayerStyleLaneGroups] = {};
    for (std::int64_t k = y0 - R; k <= y0 + ny - 1 + R; ++k) {
        const Float4* p = in.texels(std::clamp<std::int64_t>(k, 0, in.h - 1)) + x0;
        Lanes a[kLayerStyleLaneGroups] = {};
        for (std::int64_t i = 0; i < nx; ++i) a[i / 4][i % 4] = p[i].w;
        const float* w = W + (R - (k - y0));
        for (std::int64_t r = 0; r < ny; ++r) {
            const float wr = w[r];
            if (wr == 0) continue;
            for (int g = 0; g < kLayerStyleLaneGroups; ++g) sums[r][g] += a[g] * wr;
        }
    }
    for (std::int64_t r = 0; r < ny; ++r) {
        Float4* target = out.texels(y0 + r) + x0;
        for (std::int64_t i = 0; i < nx; ++i) {
            const float s = sums[r][i / 4][i % 4];
            target[i] = {s, s, s, s};
        }
    }
}

void runLayerStyleAlphaBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Style::BlurParams& P = *wg.buffer<const Style::BlurParams>(2);
    const float* W = wg.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLayerStyleGroup, y0 = std::int64_t{wg.id.y} * kLayerStyleGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kLayerStyleGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kLayerStyleGroup);
    if (nx == 0 || ny == 0) return;
    if (P.horizontal != 0) {
        horizontalRows(in, out, P, W, x0, x0 + nx, y0, ny);
    } else {
        verticalPass(in, out, P, W, x0, y0, nx, ny);
    }
}

// Workgroups first .. last - 1: a horizontal pass runs each stretch of
// neighbouring workgroups in a row of them as one line.
void runAlphaBlurRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const Style::BlurParams& P = *base.buffer<const Style::BlurParams>(2);
    gpu::Workgroup wg = base;
    if (P.horizontal == 0) {
        for (std::int64_t i = first; i < last; ++i) {
            wg.id = gpu::workgroupId(base.count, i);
            runLayerStyleAlphaBlur(wg);
        }
        return;
    }
    const TexelView in(base.texture(0)), out(base.texture(1));
    const float* W = base.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t perRow = base.count.x;
    const std::int64_t w = std::min(out.w, in.w), h = std::min(out.h, in.h);
    for (std::int64_t i = first; i < last;) {
        const std::int64_t gy = i / perRow, gx = i % perRow;
        const std::int64_t end = std::min(last, (gy + 1) * perRow);
        const std::int64_t xs = gx * kLayerStyleGroup, xe = std::min(w, (end - gy * perRow) * kLayerStyleGroup);
        const std::int64_t y0 = gy * kLayerStyleGroup, ny = std::clamp<std::int64_t>(h - y0, 0, kLayerStyleGroup);
        if (xs < xe && ny > 0) horizontalRows(in, out, P, W, xs, xe, y0, ny);
        i = end;
    }
}

}  // namespace

Style::Style(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      alphaBlur_(kernel(context, kAlphaBlurKernel, runLayerStyleAlphaBlur, runAlphaBlurRange)) {}

int Style::padding(const core::SceneEffect& effect, double scale) const {
    const double reach = atLeast(styleReach(effect) * scale, 0);
    return static_cast<int>(std::min(std::ceil(reach), kLayerStyleMaxPadding)) + 2;
}

std::int32_t Style::blurReach(float sigma) {
    return sigma > 0 ? static_cast<std::int32_t>(std::ceil(3 * std::min(sigma, float{kMaxStyleSigma}))) : 0;
}

void Style::blurWeights(float sigma, std::vector<float>& out) {
    const std::int32_t R = blurReach(sigma);
    out.assign(static_cast<std::size_t>(2 * R + 1 + 2 * kWeightMargin), 0.0f);
    float* w = out.data() + kWeightMargin;
    if (R == 0) {
        w[0] = 1;
        return;
    }
    const float s = std::min(sigma, float{kMaxStyleSigma});
    double total = 0;
    for (std::int32_t i = -R; i <= R; ++i) {
        const float v = std::exp(-static_cast<float>(i) * static_cast<float>(i) / (2 * s * s));
        w[i + R] = v;
        total += v;
    }
    for (std::int32_t i = 0; i <= 2 * R; ++i) w[i] = static_cast<float>(w[i] / total);
}

void Style::textureToLayer(const core::SceneEffect& effect, float (&matrix)[4], float (&translation)[4]) {
    const core::Affine2 inverse = layerToTexture(effect).inverted();
    matrix[0] = static_cast<float>(inverse.a);
    matrix[1] = static_cast<float>(inverse.b);
    matrix[2] = static_cast<float>(inverse.c);
    matrix[3] = static_cast<float>(inverse.d);
    translation[0] = static_cast<float>(inverse.tx);
    translation[1] = static_cast<float>(inverse.ty);
}

void Style::copyThrough(gpu::CommandEncoder& encoder, const gpu::Texture& source,
                        const gpu::Texture& destination) const {
    copyWhole(encoder, source, destination);
}

void Style::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                const gpu::Texture& over) const {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

const Bind& Style::weightsOf(float sigma) {
    for (const Weights& w : weights_) {
        if (w.sigma == sigma) return w.bind;
    }
    if (weights_.size() < kWeightBuffers) weights_.emplace_back();
    Weights& slot = weights_[nextWeights_ % weights_.size()];
    nextWeights_ = (nextWeights_ + 1) % kWeightBuffers;
    blurWeights(sigma, scratch_);
    const std::size_t bytes = scratch_.size() * sizeof(float);
    slot.bind = Bind(storageBuffer(ctx_, scratch_.data(), bytes), bytes);
    slot.sigma = sigma;
    return slot.bind;
}

void Style::alphaBlur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                      const gpu::Texture& destination, float sigma, bool invert, float offX, float offY) {
    const float s = sigma > 0 ? std::min(sigma, float{kMaxStyleSigma}) : 0.0f;
    const Bind& w = weightsOf(s);
    BlurParams first;
    first.sigma = s;
    first.horizontal = 1;
    first.invert = invert ? 1 : 0;
    // Offsets past any texture side read only outside it.
    const auto offset = [](float v) {
        return std::isfinite(v) ? std::clamp(v, -float{kLayerStyleMaxPadding}, float{kLayerStyleMaxPadding}) : 0.0f;
    };
    first.offX = offset(offX);
    first.offY = offset(offY);
    BlurParams second;
    second.sigma = s;
    second.horizontal = 0;
    run(encoder, alphaBlur_, {source, temporary, uniform(ctx_, first), w}, temporary);
    run(encoder, alphaBlur_, {temporary, destination, uniform(ctx_, second), w}, destination);
}

}  // namespace oxle::effects
