// Edge Detect's gradient: the blurred picture round a tile (the vertical
// half of the blur summed here over a plane), and the Scharr gradient of a
// texel from it, or from the texture where a read leaves the patch.
//
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "effects/edge_detect/passes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects::edge_detect {

// The vertical half of the edge blur where suppression finishes it from the
// horizontal half's plane: weights w of taps -R .. R and their inverse sum,
// or no blur (the plane is the blurred picture).
struct EdgeDetectVertical {
    bool blur = false;
    std::int64_t R = 0;
    float norm = 1;
    float w[2 * kEdgeDetectMaxReach + 2];

    explicit EdgeDetectVertical(float sigma) {
        if (!(sigma > kCopySigma)) return;
        blur = true;
        R = gaussianTaps(sigma, w);
        norm = 1 / w[2 * R + 1];
    }
};

// The blurred value of a plane's texel (x, y) (inside the texture), as the
// vertical blur pass sums it.
inline float edgeDetectBlurredAt(const TexelView& in, const EdgeDetectVertical& v, std::int64_t x, std::int64_t y) {
    if (!v.blur) return edgeDetectPlane(in, y)[x];
    float sum = 0;
    for (std::int64_t k = 0; k <= 2 * v.R; ++k)
        sum = sum + edgeDetectPlane(in, std::clamp<std::int64_t>(y - v.R + k, 0, in.h - 1))[x] * v.w[k];
    return sum * v.norm;
}

// The blurred picture round a tile, two texels beyond each side, read with
// edge repeat: C channels a texel (1 from a plane, blurred vertically here
// when asked; 3, red, green and blue, from texels).
constexpr std::int64_t kEdgeDetectPatch = kEdgeDetectGroup + 4;
template <int C>
struct EdgeDetectPatch {
    float v[C][kEdgeDetectPatch][kEdgeDetectPatch];

    void fill(const TexelView& in, const Tile& t, const EdgeDetectVertical& vertical) {
        const bool whole = t.x0 >= 2 && t.x0 + kEdgeDetectPatch - 2 <= in.w;
        const float* rows[2 * kEdgeDetectMaxReach + 1];
        for (std::int64_t ly = 0; ly < kEdgeDetectPatch; ++ly) {
            const std::int64_t y = std::clamp<std::int64_t>(t.y0 - 2 + ly, 0, in.h - 1);
            if constexpr (C == 1) {
                if (vertical.blur && whole) {
                    const std::int64_t taps = 2 * vertical.R + 1;
                    for (std::int64_t k = 0; k < taps; ++k)
                        rows[k] =
                            edgeDetectPlane(in, std::clamp<std::int64_t>(y - vertical.R + k, 0, in.h - 1)) + t.x0 - 2;
                    edgeDetectColumnSums<kEdgeDetectPatch / 4>(rows, vertical.w, taps, vertical.norm, v[0][ly]);
                    continue;
                }
                if (whole) {
                    std::memcpy(v[0][ly], edgeDetectPlane(in, y) + t.x0 - 2, sizeof v[0][ly]);
                    continue;
                }
            }
            for (std::int64_t lx = 0; lx < kEdgeDetectPatch; ++lx) {
                const std::int64_t x = std::clamp<std::int64_t>(t.x0 - 2 + lx, 0, in.w - 1);
                if constexpr (C == 1) {
                    v[0][ly][lx] = edgeDetectBlurredAt(in, vertical, x, y);
                } else {
                    const Float4 c = in.texels(y)[x];
                    v[0][ly][lx] = c.x;
                    v[1][ly][lx] = c.y;
                    v[2][ly][lx] = c.z;
                }
            }
        }
    }
};

// The gradient at one texel: its magnitude (gain included) and the
// unnormalised direction of the channel with the strongest edge.
struct EdgeDetectSlope {
    float mag, gx, gy;
};

// at(c, i, j) is channel c of the neighbour at offset (i, j), edges repeated.
// The Scharr sums per channel; with one channel it is the channel of three
// equal ones that the choice below keeps.
template <int C, class At>
EdgeDetectSlope edgeDetectSlopeOf(At&& at, float gain) {
    float m[C], gxs[C], gys[C];
    for (int c = 0; c < C; ++c) {
        const float tl = at(c, -1, -1), t = at(c, 0, -1), tr = at(c, 1, -1);
        const float l = at(c, -1, 0), r = at(c, 1, 0);
        const float bl = at(c, -1, 1), b = at(c, 0, 1), br = at(c, 1, 1);
        gxs[c] = ((tr + br - tl - bl) * 3.0f + (r - l) * 10.0f) * (1.0f / 16);
        gys[c] = ((bl + br - tl - tr) * 3.0f + (b - t) * 10.0f) * (1.0f / 16);
        m[c] = std::sqrt(gxs[c] * gxs[c] + gys[c] * gys[c]) * gain;
    }
    if constexpr (C == 3) {
        if (m[1] > m[0] && m[1] >= m[2]) return {m[1], gxs[1], gys[1]};
        if (m[2] > m[0] && m[2] > m[1]) return {m[2], gxs[2], gys[2]};
    }
    return {m[0], gxs[0], gys[0]};
}

// The gradient at texel (x, y) of the texture, for reads a patch misses.
template <int C>
EdgeDetectSlope edgeDetectSlopeAt(const TexelView& in, const EdgeDetectVertical& vertical, std::int64_t x,
                                  std::int64_t y, float gain) {
    return edgeDetectSlopeOf<C>(
        [&](int c, int i, int j) {
            const std::int64_t qx = std::clamp<std::int64_t>(x + i, 0, in.w - 1);
            const std::int64_t qy = std::clamp<std::int64_t>(y + j, 0, in.h - 1);
            if constexpr (C == 1) return edgeDetectBlurredAt(in, vertical, qx, qy);
            const Float4 v = in.texels(qy)[qx];
            return c == 0 ? v.x : c == 1 ? v.y : v.z;
        },
        gain);
}

template <int C>
EdgeDetectSlope edgeDetectSlopeIn(const EdgeDetectPatch<C>& p, std::int64_t lx, std::int64_t ly, float gain) {
    return edgeDetectSlopeOf<C>([&](int c, int i, int j) { return p.v[c][ly + j][lx + i]; }, gain);
}

}  // namespace oxle::effects::edge_detect
