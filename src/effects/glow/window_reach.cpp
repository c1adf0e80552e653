// How far Glow's blurs reach: a blur's reach from its radius, and the part
// of the whole padded picture a window's glow reads, its levels' blocks
// included.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "effects/glow.h"
#include "effects/glow/passes.h"

namespace oxle::effects {

std::int32_t Glow::reach(float R, float M, float limit) {
    return static_cast<std::int32_t>(std::min(limit, R * M) + 0.5f);
}

float Glow::reachFactor(float gamma) { return std::max(1.05f * std::sqrt(std::max(gamma, 1.0f)), 1.0f); }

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
            blurOf(std::clamp(blurRadius(s, k), glow::kMinRadius, std::max(rMax, glow::kMinRadius)),
                   reachFactor(s.gamma));
    }
    if (s.shadow) {
        for (int k = 0; k <= 2; ++k) {
            const float r = std::min(rMax, s.shadowSoftness * std::ldexp(1.0f, k));
            if (r >= glow::kMinRadius) blurOf(r, glow::kShadowReach);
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

}  // namespace oxle::effects
