// Edge Detect's composite: the detector's lines thickened by an
// anti-aliased disc (and Canny's rounded by a small blur) as they are read,
// laid out on the background, over the picture or alone.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/check.h"
#include "effects/display_convert.h"
#include "effects/edge_detect.h"
#include "effects/edge_detect/passes.h"
#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::edge_detect {
namespace {

constexpr std::int32_t kLinesOnly = 0;
constexpr std::int32_t kOverImage = 1;
constexpr float kRoundingSigma = 0.45f;  // rounds Canny's one-pixel lines

// The composite converts to and from display values a tile row at a time by
// the display converter's row code (the shared table curves, within 1e-5 of
// the exact curve up to 1, as the display conversions go) instead of a pow
// per channel and texel.
void convertTexels(Display mode, const Float4* in, Float4* out, std::int64_t n) {
    convertRun(mode, reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), static_cast<int>(n));
}

// Offsets of the dilation disc listed once a workgroup up to this reach;
// wider discs weigh their offsets per texel.
constexpr std::int64_t kEdgeDetectListedReach = 15;
// The composite's lines round a tile: two texels beyond each side for
// Canny's rounding blur.
constexpr std::int64_t kEdgeDetectRound = 2;
constexpr std::int64_t kEdgeDetectLinesSide = kEdgeDetectGroup + 2 * kEdgeDetectRound;

// The thickened lines of texels rx0 .. rx0 + rw - 1 by ry0 .. ry0 + rh - 1
// (which must lie inside the texture) into out, rw floats a row: the best of the disc's
// weighted line values, a line value being 0 outside the texture and,
// framed, outside rect.
void edgeDetectThicken(const TexelView& src, const EdgeDetect::DilateParams& P, std::int64_t rx0, std::int64_t ry0,
                       std::int64_t rw, std::int64_t rh, float* out) {
    const bool frame = P.frame == 1;
    const auto value = [&](std::int64_t x, std::int64_t y) {
        if (frame && (x < P.rect[0] || y < P.rect[1] || x > P.rect[2] || y > P.rect[3])) return 0.0f;
        return x < 0 || y < 0 || x >= src.w || y >= src.h ? 0.0f : edgeDetectPlane(src, y)[x];
    };
    const float r = std::max(P.radius, 0.0f);
    const auto n = static_cast<std::int64_t>(std::ceil(r + 0.5f));
    const auto weight = [&](std::int64_t i, std::int64_t j) {
        const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
        return clampf(r + 0.5f - std::sqrt(fi * fi + fj * fj), 0, 1);
    };
    if (!(r > 0)) {
        // The lines as they are: each row's span inside rect copied, zeros
        // round it.
        const std::int64_t cx0 = frame ? std::clamp<std::int64_t>(std::int64_t{P.rect[0]} - rx0, 0, rw) : 0;
        const std::int64_t cx1 = frame ? std::clamp<std::int64_t>(std::int64_t{P.rect[2]} + 1 - rx0, cx0, rw) : rw;
        for (std::int64_t y = 0; y < rh; ++y) {
            float* o = out + y * rw;
            const std::int64_t gy = ry0 + y;
            if (frame && (gy < P.rect[1] || gy > P.rect[3])) {
                std::fill(o, o + rw, 0.0f);
                continue;
            }
            std::fill(o, o + cx0, 0.0f);
            std::memcpy(o + cx0, edgeDetectPlane(src, gy) + rx0 + cx0,
                        sizeof(float) * static_cast<std::size_t>(cx1 - cx0));
            std::fill(o + cx1, o + rw, 0.0f);
        }
        return;
    }
    if (n > kEdgeDetectListedReach) {
        for (std::int64_t y = 0; y < rh; ++y)
            for (std::int64_t x = 0; x < rw; ++x) {
                float best = value(rx0 + x, ry0 + y);
                for (std::int64_t j = -n; j <= n; ++j)
                    for (std::int64_t i = -n; i <= n; ++i) {
                        const float w = weight(i, j);
                        if (w > 0) best = std::max(best, value(rx0 + x + i, ry0 + y + j) * w);
                    }
                out[y * rw + x] = best;
            }
        return;
    }
    // The disc's offsets in the order above, and the line values of the
    // rectangle and its margin of n.
    constexpr std::int64_t kDisc = (2 * kEdgeDetectListedReach + 1) * (2 * kEdgeDetectListedReach + 1);
    constexpr std::int64_t kSide = kEdgeDetectLinesSide + 2 * kEdgeDetectListedReach;
    std::int32_t offset[kDisc];
    float weights[kDisc];
    float v[kSide * kSide];
    const std::int64_t pitch = rw + 2 * n;
    std::int64_t count = 0;
    for (std::int64_t j = -n; j <= n; ++j)
        for (std::int64_t i = -n; i <= n; ++i) {
            const float w = weight(i, j);
            if (!(w > 0)) continue;
            offset[count] = static_cast<std::int32_t>(j * pitch + i);
            weights[count++] = w;
        }
    for (std::int64_t ly = 0; ly < rh + 2 * n; ++ly)
        for (std::int64_t lx = 0; lx < pitch; ++lx) v[ly * pitch + lx] = value(rx0 - n + lx, ry0 - n + ly);
    for (std::int64_t y = 0; y < rh; ++y)
        for (std::int64_t x = 0; x < rw; ++x) {
            const float* c = v + (y + n) * pitch + x + n;
            float best = *c;
            for (std::int64_t k = 0; k < count; ++k) best = std::max(best, c[offset[k]] * weights[k]);
            out[y * rw + x] = best;
        }
}

// The line strength of the tile's texels, rows of kEdgeDetectGroup: the
// detector's lines thickened and, for Canny, rounded by the edge blur of
// kRoundingSigma (horizontally, then vertically, edges repeated, each output
// summed from 0 in tap order and scaled by the inverse weight sum, as the
// blur passes sum).
void edgeDetectLinesOf(const TexelView& lines, const EdgeDetect::DilateParams& P, const Tile& t, float* m) {
    if (P.round != 1) {
        float thick[kEdgeDetectGroup * kEdgeDetectGroup];
        edgeDetectThicken(lines, P, t.x0, t.y0, t.nx, t.ny, thick);
        for (std::int64_t y = 0; y < t.ny; ++y)
            for (std::int64_t x = 0; x < t.nx; ++x) m[y * kEdgeDetectGroup + x] = thick[y * t.nx + x];
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(kRoundingSigma, w);
    OXLE_CHECK(R <= kEdgeDetectRound, "the rounding blur reaches past the composite's margin");
    const float norm = 1 / w[2 * R + 1];
    // The thickened lines of the texels round the tile that lie inside the
    // texture; reads beyond it repeat its edge.
    const std::int64_t rx0 = std::max<std::int64_t>(t.x0 - R, 0), ry0 = std::max<std::int64_t>(t.y0 - R, 0);
    const std::int64_t rx1 = std::min<std::int64_t>(t.x0 + t.nx + R, lines.w),
                       ry1 = std::min<std::int64_t>(t.y0 + t.ny + R, lines.h);
    const std::int64_t rw = rx1 - rx0, rh = ry1 - ry0;
    float thick[kEdgeDetectLinesSide * kEdgeDetectLinesSide];
    edgeDetectThicken(lines, P, rx0, ry0, rw, rh, thick);
    const auto at = [&](std::int64_t x, std::int64_t y) {
        return thick[(std::clamp<std::int64_t>(y, 0, lines.h - 1) - ry0) * rw +
                     (std::clamp<std::int64_t>(x, 0, lines.w - 1) - rx0)];
    };
    // Horizontal: rows t.y0 - R .. t.y0 + ny - 1 + R (clamped), the tile's
    // columns.
    float across[kEdgeDetectLinesSide][kEdgeDetectGroup];
    const std::int64_t taps = 2 * R + 1;
    if (t.nx == kEdgeDetectGroup && t.ny == kEdgeDetectGroup && rx0 == t.x0 - R && ry0 == t.y0 - R &&
        rw == kEdgeDetectGroup + 2 * R && rh == kEdgeDetectGroup + 2 * R) {
        // A tile with its margin inside: the sums sixteen at a time in
        // registers, each output's in the order of the loops below.
        for (std::int64_t ly = 0; ly < rh; ++ly) edgeDetectRowSums16(thick + ly * rw, w, taps, norm, across[ly]);
        const float* rows[2 * kEdgeDetectRound + 1];
        for (std::int64_t y = 0; y < kEdgeDetectGroup; ++y) {
            for (std::int64_t k = 0; k < taps; ++k) rows[k] = across[y + k];
            edgeDetectColumnSums<kEdgeDetectGroup / 4>(rows, w, taps, norm, m + y * kEdgeDetectGroup);
        }
        return;
    }
    for (std::int64_t ly = 0; ly < t.ny + 2 * R; ++ly) {
        const std::int64_t y = t.y0 - R + ly;
        for (std::int64_t x = 0; x < t.nx; ++x) {
            float sum = 0;
            for (std::int64_t k = 0; k < taps; ++k) sum = sum + at(t.x0 + x - R + k, y) * w[k];
            across[ly][x] = sum * norm;
        }
    }
    for (std::int64_t y = 0; y < t.ny; ++y)
        for (std::int64_t x = 0; x < t.nx; ++x) {
            float sum = 0;
            for (std::int64_t k = 0; k < taps; ++k) sum = sum + across[y + k][x] * w[k];
            m[y * kEdgeDetectGroup + x] = sum * norm;
        }
}

}  // namespace

void runComposite(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), lines(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::CompositeParams>(3);
    const auto& D = *wg.buffer<const EdgeDetect::DilateParams>(4);
    const Float4 line{P.line[0], P.line[1], P.line[2], P.line[3]};
    const Float4 back{P.background[0], P.background[1], P.background[2], P.background[3]};
    Tile t = tileOf(wg, dst);
    t.nx = std::min(t.nx, std::clamp<std::int64_t>(lines.w - t.x0, 0, kEdgeDetectGroup));
    t.ny = std::min(t.ny, std::clamp<std::int64_t>(lines.h - t.y0, 0, kEdgeDetectGroup));
    if (t.nx == 0 || t.ny == 0) return;
    float strength[kEdgeDetectGroup * kEdgeDetectGroup];
    edgeDetectLinesOf(lines, D, t, strength);
    Float4 raw[kEdgeDetectGroup], c[kEdgeDetectGroup];
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        for (std::int64_t i = 0; i < t.nx; ++i) raw[i] = src.clamped(t.x0 + i, y);
        // Over Image mixes the display colour in; the other outputs need
        // only its alpha, which the encode keeps (0 for none).
        if (P.output == kOverImage) {
            convertTexels(Display::LinearToDisplayStraight, raw, c, t.nx);
        } else {
            for (std::int64_t i = 0; i < t.nx; ++i) c[i] = {0, 0, 0, displayAlphaOf(raw[i].w)};
        }
        for (std::int64_t i = 0; i < t.nx; ++i) {
            float m = clampf(strength[(y - t.y0) * kEdgeDetectGroup + i], 0, 1);
            if (P.invert != 0) m = (1 - m) * c[i].w;
            Float4 out;
            if (P.output == kLinesOnly) {
                const float k = m * line.w, bgA = c[i].w * back.w;
                const float a = std::max(bgA, k);
                out = (line * k + back * (bgA * (1 - k))) * (1 / std::max(a, 1e-6f));
                out.w = a;
            } else if (P.output == kOverImage) {
                const float k = m * line.w;
                const float a = k + c[i].w * (1 - k);
                out = (line * k + c[i] * (c[i].w * (1 - k))) * (1 / std::max(a, 1e-6f));
                out.w = a;
            } else {
                out = {line.x, line.y, line.z, m * line.w};
            }
            c[i] = out;
        }
        convertTexels(Display::DisplayStraightToLinear, c, c, t.nx);
        Float4* target = dst.row(y) + t.x0;
        for (std::int64_t i = 0; i < t.nx; ++i) target[i] = c[i] + (raw[i] - c[i]) * P.blend;
    }
}

}  // namespace oxle::effects::edge_detect
