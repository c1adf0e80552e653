// Glow's combine: a sum with an incoming texture, screened or added, the
// incoming one same-sized or read bilinearly from a smaller level.
#include <algorithm>
#include <cstdint>

#include "effects/glow.h"
#include "effects/glow/passes.h"
#include "effects/texel_view.h"

namespace oxle::effects::glow {
namespace {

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

}  // namespace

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

}  // namespace oxle::effects::glow
