/*
 * Blurs the alpha of a layer with a separable Gaussian, run as a 16 x 16 compute kernel on the
 * CPU, and gives the styles built on it their padding and shared helpers. Style::alphaBlur records
 * two dispatches: the horizontal pass applies offset and inversion while it fills the temporary,
 * and the vertical pass turns that into the destination. Both read one weight buffer from a small
 * cache keyed by sigma. blurReach sets the tap count for the weights and for both passes, so they
 * agree on which element is the centre tap.
 */
#include "effects/layer_style.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "canvas/curve_table.h"
#include "effects/blur_shared.h"
#include "effects/effect_params.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// The binding numbers follow the order of the bind lists in alphaBlur. Both passes use this one
// kernel and branch on BlurParams::horizontal.
constexpr KernelSignature kAlphaBlurKernel{"style-alpha-blur",
                                           {16, 16, 1},
                                           "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                           "2 P: uniform BlurParams, 3 weights: storage array<f32>"};
constexpr std::int64_t kLayerStyleGroup = 16;
constexpr int kLayerStyleLaneGroups = kLayerStyleGroup / 4;
// The passes turn a workgroup id into texels by multiplying with this constant and keep sums for
// that many rows, so a kernel of another size would leave gaps or overlap.
static_assert(kAlphaBlurKernel.workgroupSize.x == kLayerStyleGroup &&
              kAlphaBlurKernel.workgroupSize.y == kLayerStyleGroup);
// The vertical loops index the weights by output row without a bounds test. For source rows at
// either end of the reach they touch up to 15 entries before or after the taps, and those have to
// be the margin's zeros.
static_assert(Style::kWeightMargin >= kLayerStyleGroup);

// Paddings stop here so that no reach overflows them.
constexpr double kLayerStyleMaxPadding = 1 << 24;

// The longest line of the horizontal pass held on the stack (32 KB).
constexpr std::size_t kLayerStyleStackLine = 8192;

#if defined(__x86_64__)
// rowTapSums16 for 64 outputs from p on, eight to a register: each output
// adds w[t] * p[i + t] in tap order from zero, as there, so the sums are
// its bits; eight sums in flight instead of four.
constexpr std::int64_t kStyleWideOutputs = 64;
using StyleLanes8 = float __attribute__((vector_size(32), may_alias));

// The caller has to check for AVX2 first, and p must be readable up to p[taps + 62]. The loads go
// through memcpy because p + t has no particular alignment.
[[gnu::target("avx2")]] void styleRowTapSums64Avx2(const float* p, const float* w, std::int64_t taps, float* out) {
    StyleLanes8 sums[8] = {};
    for (std::int64_t t = 0; t < taps; ++t) {
        const float wt = w[t];
        for (int g = 0; g < 8; ++g) {
            StyleLanes8 a;
            std::memcpy(&a, p + t + 8 * g, sizeof a);
            sums[g] += a * wt;
        }
    }
    std::memcpy(out, sums, sizeof sums);
}
#endif

// The horizontal pass over texels xs .. xe - 1 of rows y0 .. y0 + ny - 1:
// per row, the (offset, inverted) alpha of every column the taps reach is
// worked out once into a line, and each output sums its taps over the line
// in order, 16 outputs at a time.
void horizontalRows(const TexelView& in, const TexelView& out, const Style::BlurParams& P, const float* W,
                    std::int64_t xs, std::int64_t xe, std::int64_t y0, std::int64_t ny) {
    // The output at x reads the source at x - offX, split into a whole column and a fraction: offX
    // = 2.25 gives fx = -2.25, bx = -3 and ax = 0.75, so a quarter of column x - 3 and three
    // quarters of column x - 2.
    const float fx = -P.offX, fy = -P.offY;
    const float bxf = std::floor(fx), byf = std::floor(fy);
    const float ax = fx - bxf, ay = fy - byf;
    const auto bx = static_cast<std::int64_t>(bxf), by = static_cast<std::int64_t>(byf);
    const bool invert = P.invert != 0;
    const bool shown = P.displayAlpha != 0, packed = P.packed != 0;
#if defined(__x86_64__)
    const bool avx2 = canvas::hasAvx2();
#endif
    const bool blur = P.sigma > 0;
    const std::int64_t R = Style::blurReach(P.sigma);
    const std::int64_t n = xe - xs;
    // Outputs are summed in whole blocks of 16, so the line is sized for n rounded up: 100 outputs
    // take 112, and the last 12 sums are dropped.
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
    // The alpha of the two source rows a line reads, 0 outside the texture:
    // up[j] and down[j] are columns xs - reach + bx + j of rows y + by and the
    // next (one more column than the line for the bilinear's right side).
    const std::int64_t reach = blur ? R : 0;
    const std::size_t span = static_cast<std::size_t>(n + 2 * reach + 1);
    float upLocal[kLayerStyleStackLine], downLocal[kLayerStyleStackLine];
    float* up = upLocal;
    float* down = downLocal;
    if (span > kLayerStyleStackLine) {
        // This buffer is separate from `wide` because both are in use at once; it holds the two
        // source rows back to back.
        thread_local std::vector<float> rows;
        if (rows.size() < 2 * span) rows.resize(2 * span);
        up = rows.data();
        down = rows.data() + span;
    }
    // Entries in0 .. in1 - 1 of the line fall inside the texture. With xs = 0, no offset and a
    // reach of 3, c0 is -3 and the first three entries are 0; a line wholly outside gets in0 = in1
    // and is all zeros.
    const std::int64_t c0 = xs - reach + bx;
    const std::int64_t in0 = std::clamp<std::int64_t>(-c0, 0, static_cast<std::int64_t>(span));
    const std::int64_t in1 = std::clamp<std::int64_t>(in.w - c0, in0, static_cast<std::int64_t>(span));
    const auto alphaLine = [&](std::int64_t r, float* line) {
        if (r < 0 || r >= in.h) {
            std::fill(line, line + span, 0.0f);
            return;
        }
        const Float4* row = in.texels(r);
        std::fill(line, line + in0, 0.0f);
        for (std::int64_t j = in0; j < in1; ++j) line[j] = shown ? displayAlphaOf(row[c0 + j].w) : row[c0 + j].w;
        std::fill(line + in1, line + span, 0.0f);
    };
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        const std::int64_t r0 = y + by;
        // v[j]: the bilinear read at (xs - R + j + 0.5 - offX, y + 0.5 - offY).
        alphaLine(r0, up);
        alphaLine(r0 + 1, down);
        for (std::int64_t j = 0; j < n + 2 * reach; ++j) {
            const float a = up[j], b = up[j + 1], cc = down[j], d = down[j + 1];
            const float top = a + (b - a) * ax, bottom = cc + (d - cc) * ax;
            const float value = top + (bottom - top) * ay;
            // Inversion comes after the read, so the transparent surroundings turn into 1 here.
            v[j] = invert ? 1 - value : value;
        }
        Float4* target = out.texels(y) + xs;
        // Packed output ignores the texel stride: column x lies 4x bytes from the row's start, not
        // 16x, so the pass that reads it needs the same flag.
        float* alphas = reinterpret_cast<float*>(out.texels(y)) + xs;
        const auto put = [&](std::int64_t i, float sum) {
            if (packed) {
                alphas[i] = sum;
            } else {
                target[i] = {sum, sum, sum, sum};
            }
        };
        // Without a blur the line is already the result, with offset and inversion applied.
        if (!blur) {
            for (std::int64_t i = 0; i < n; ++i) put(i, v[i]);
            continue;
        }
        // The rounded-up outputs read past the last real column; zeros there keep them from
        // summing uninitialised or stale floats.
        std::fill(v + n + 2 * R, v + padded + 2 * R + 1, 0.0f);
        std::int64_t b = 0;
#if defined(__x86_64__)
        if (avx2) {
            // Blocks of 64 run while they fit the padded length, the rest go by 16: for n = 100
            // this loop does outputs 0 to 63, and the one below starts at 64, 80 and 96, storing
            // only 4 from the last.
            for (; b + kStyleWideOutputs <= padded; b += kStyleWideOutputs) {
                float sums[kStyleWideOutputs];
                styleRowTapSums64Avx2(v + b, W, 2 * R + 1, sums);
                for (std::int64_t i = 0; i < std::min(kStyleWideOutputs, n - b); ++i) put(b + i, sums[i]);
            }
        }
#endif
        for (; b < n; b += kLayerStyleGroup) {
            Lanes sums[kLayerStyleLaneGroups] = {};
            rowTapSums16(v + b, W, 2 * R + 1, sums);
            for (std::int64_t i = 0; i < std::min(kLayerStyleGroup, n - b); ++i) put(b + i, sums[i / 4][i % 4]);
        }
    }
}

#if defined(__x86_64__)
// The vertical pass over packed alpha, eight columns to a register: each
// output adds the same products in the same row order as the four-lane
// loop of verticalPass.
[[gnu::target("avx2")]] void stylePackedColumnsAvx2(const TexelView& in, const TexelView& out, const float* W,
                                                    std::int64_t R, std::int64_t x0, std::int64_t y0, std::int64_t nx,
                                                    std::int64_t ny) {
    constexpr int kGroups = kLayerStyleGroup / 8;
    StyleLanes8 sums[kLayerStyleGroup][kGroups] = {};
    for (std::int64_t k = y0 - R; k <= y0 + ny - 1 + R; ++k) {
        const float* p = reinterpret_cast<const float*>(in.texels(std::clamp<std::int64_t>(k, 0, in.h - 1))) + x0;
        // A workgroup at the right edge may have fewer than 16 columns; copying into a zeroed
        // array lets both registers load without reading beyond nx.
        float column[kLayerStyleGroup] = {};
        for (std::int64_t i = 0; i < nx; ++i) column[i] = p[i];
        StyleLanes8 a[kGroups];
        std::memcpy(a, column, sizeof a);
        // w[r] is the weight of source row k in output row y0 + r. With R = 3 and k = y0 - 3, r =
        // 0 gets W[6], the last tap, and r = 1 already falls on a margin zero, which the loop
        // skips.
        const float* w = W + (R - (k - y0));
        for (std::int64_t r = 0; r < ny; ++r) {
            const float wr = w[r];
            if (wr == 0) continue;
            for (int g = 0; g < kGroups; ++g) sums[r][g] += a[g] * wr;
        }
    }
    for (std::int64_t r = 0; r < ny; ++r) {
        float row[kLayerStyleGroup];
        std::memcpy(row, sums[r], sizeof row);
        float* target = reinterpret_cast<float*>(out.row(y0 + r)) + x0;
        for (std::int64_t i = 0; i < nx; ++i) target[i] = row[i];
    }
}
#endif

// The vertical pass: each source row (clamped into the texture) is read once
// per workgroup and added into the 16 output rows it weighs into.
void verticalPass(const TexelView& in, const TexelView& out, const Style::BlurParams& P, const float* W,
                  std::int64_t x0, std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    const bool packed = P.packed != 0;
    const auto alphas = [](const TexelView& t, std::int64_t y) { return reinterpret_cast<float*>(t.row(y)); };
    // The negated test also takes a NaN sigma. The first pass has already offset and inverted the
    // alpha, so a copy is all that remains, of nx floats or nx texels according to the layout.
    if (!(P.sigma > 0)) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            if (packed) {
                std::memcpy(alphas(out, y) + x0, alphas(in, y) + x0, sizeof(float) * nx);
            } else {
                std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
            }
        }
        return;
    }
    const std::int64_t R = Style::blurReach(P.sigma);
#if defined(__x86_64__)
    if (packed && canvas::hasAvx2()) {
        stylePackedColumnsAvx2(in, out, W, R, x0, y0, nx, ny);
        return;
    }
#endif
    Lanes sums[kLayerStyleGroup][kLayerStyleLaneGroups] = {};
    for (std::int64_t k = y0 - R; k <= y0 + ny - 1 + R; ++k) {
        // Rows beyond the top or bottom repeat the edge row, unlike the first pass, where
        // everything outside the texture reads as 0.
        const std::int64_t row = std::clamp<std::int64_t>(k, 0, in.h - 1);
        const Float4* p = in.texels(row) + x0;
        Lanes a[kLayerStyleLaneGroups] = {};
        if (packed) {
            const float* q = alphas(in, row) + x0;
            for (std::int64_t i = 0; i < nx; ++i) a[i / 4][i % 4] = q[i];
        } else {
            // The first pass stored the same value in all four channels, so reading one is enough.
            for (std::int64_t i = 0; i < nx; ++i) a[i / 4][i % 4] = p[i].w;
        }
        const float* w = W + (R - (k - y0));
        for (std::int64_t r = 0; r < ny; ++r) {
            const float wr = w[r];
            if (wr == 0) continue;
            for (int g = 0; g < kLayerStyleLaneGroups; ++g) sums[r][g] += a[g] * wr;
        }
    }
    for (std::int64_t r = 0; r < ny; ++r) {
        Float4* target = out.texels(y0 + r) + x0;
        float* q = alphas(out, y0 + r) + x0;
        for (std::int64_t i = 0; i < nx; ++i) {
            const float s = sums[r][i / 4][i % 4];
            if (packed) {
                q[i] = s;
            } else {
                target[i] = {s, s, s, s};
            }
        }
    }
}

void runLayerStyleAlphaBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Style::BlurParams& P = *wg.buffer<const Style::BlurParams>(2);
    const float* W = wg.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kLayerStyleGroup, y0 = std::int64_t{wg.id.y} * kLayerStyleGroup;
    // The block is cut to the part both textures cover, so a group at the edge may be narrower
    // than 16 or empty.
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
    // Joining neighbours saves working out again the 2R columns their lines would share. With 4
    // groups per row, first = 2 and last = 9 split into groups 2-3, 4-7 and 8, since a line cannot
    // run on into the next row of groups.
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

// The blur kernel gets two entry points, one for a single workgroup and one for a range of them; a
// change to either has to keep their texels equal.
Style::Style(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      alphaBlur_(kernel(context, kAlphaBlurKernel, runLayerStyleAlphaBlur, runAlphaBlurRange)) {}

int Style::padding(const core::SceneEffect& effect, double scale) const {
    // The reach is capped before the cast, so a huge scale cannot overflow the int. A reach of 10
    // at scale 1.5 gives 15 + 2 = 17 texels.
    const double reach = atLeast(styleReach(effect) * scale, 0);
    return static_cast<int>(std::min(std::ceil(reach), kLayerStyleMaxPadding)) + 2;
}

// A sigma of 1.5 gives ceil(4.5) = 5 and so 11 taps. The cap holds the reach to 49152, and NaN
// fails the test and gives 0.
std::int32_t Style::blurReach(float sigma) {
    return sigma > 0 ? static_cast<std::int32_t>(std::ceil(3 * std::min(sigma, float{kMaxStyleSigma}))) : 0;
}

void Style::blurWeights(float sigma, std::vector<float>& out) {
    const std::int32_t R = blurReach(sigma);
    out.assign(static_cast<std::size_t>(2 * R + 1 + 2 * kWeightMargin), 0.0f);
    float* w = out.data() + kWeightMargin;
    // alphaBlur binds a weight buffer even when nothing is to be blurred, so this case still
    // yields one valid tap.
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
    // Dividing by the sum makes up for the tails cut off at R, so an even alpha keeps its value.
    // For sigma 1, R is 3, the total about 2.506 and the centre weight about 0.399.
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

// The size of `over` sets the number of workgroups; alphaBlur hands in the texture each pass
// writes.
void Style::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                const gpu::Texture& over) const {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

// The reference points into weights_ and holds only until the next call, which may grow the vector
// or overwrite the slot. The match is exact, so a sigma differing in its last bit gets its own
// buffer.
const Bind& Style::weightsOf(float sigma) {
    for (const Weights& w : weights_) {
        if (w.sigma == sigma) return w.bind;
    }
    if (weights_.size() < kWeightBuffers) weights_.emplace_back();
    // While the cache fills, nextWeights_ is the index of the entry just added. Once there are
    // eight it wraps, and the ninth sigma replaces slot 0, the oldest.
    Weights& slot = weights_[nextWeights_ % weights_.size()];
    nextWeights_ = (nextWeights_ + 1) % kWeightBuffers;
    blurWeights(sigma, scratch_);
    const std::size_t bytes = scratch_.size() * sizeof(float);
    slot.bind = Bind(storageBuffer(ctx_, scratch_.data(), bytes), bytes);
    slot.sigma = sigma;
    return slot.bind;
}

void Style::alphaBlur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                      const gpu::Texture& destination, float sigma, bool invert, float offX, float offY,
                      bool displayAlpha, bool packed) {
    // Clamping before the lookup lets all sigmas above the limit share one buffer and turns
    // negative and NaN ones into 0, a key that can be found again.
    const float s = sigma > 0 ? std::min(sigma, float{kMaxStyleSigma}) : 0.0f;
    const Bind& w = weightsOf(s);
    BlurParams first;
    first.sigma = s;
    first.horizontal = 1;
    first.invert = invert ? 1 : 0;
    first.displayAlpha = displayAlpha ? 1 : 0;
    first.packed = packed ? 1 : 0;
    // Offsets past any texture side read only outside it.
    const auto offset = [](float v) {
        // The limit also keeps the offset's floor convertible to an integer in horizontalRows; an
        // infinite or NaN offset counts as none.
        return std::isfinite(v) ? std::clamp(v, -float{kLayerStyleMaxPadding}, float{kLayerStyleMaxPadding}) : 0.0f;
    };
    first.offX = offset(offX);
    first.offY = offset(offY);
    // Offset, inversion and display alpha keep their zero defaults here, because the first pass
    // has applied them and a second time would undo or distort the result.
    BlurParams second;
    second.sigma = s;
    second.horizontal = 0;
    second.packed = first.packed;
    // The second dispatch reads the temporary that the first one fills, so this order is fixed.
    run(encoder, alphaBlur_, {source, temporary, uniform(ctx_, first), w}, temporary);
    run(encoder, alphaBlur_, {temporary, destination, uniform(ctx_, second), w}, destination);
}

}  // namespace oxle::effects
