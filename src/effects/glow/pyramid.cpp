// Glow's pyramid: the half-size reduction (whole 2 x 2 blocks on lanes
// beside the plain mean of the texels a block has, for the last row and
// column), the levels' sizes over the whole padded picture or a window of it,
// the level a blur runs on, and the levels an encode builds and blurs on.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "effects/glow.h"
#include "effects/glow/passes.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr float kLevelRadius = 16;    // half the largest radius a level blurs at
constexpr int kMinLevelSide = 14;     // no pyramid at or below this size
constexpr int kLastReducedSide = 29;  // the level reduced last is narrower

}  // namespace

// Each texel the average of the texels of its 2 x 2 block that exist.
void halfSizeLevelRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView in(base.texture(0)), out(base.texture(1));
    forEachRowRun(base, first, last, out, [&](std::int64_t y, std::int64_t x0, std::int64_t x1) {
        Float4* o = out.texels(y);
        std::int64_t x = x0;
        // Whole blocks, the four texels summed in the order of the loop
        // below and scaled by the same 1 / 4 (the same bits).
        if (2 * y + 1 < in.h) {
            const Float4* r0 = in.texels(2 * y);
            const Float4* r1 = in.texels(2 * y + 1);
            for (const std::int64_t whole = std::min(x1, in.w / 2); x < whole; ++x) {
                const Lanes sum = Lanes{0, 0, 0, 0} + lanes(r0[2 * x]) + lanes(r0[2 * x + 1]) + lanes(r1[2 * x]) +
                                  lanes(r1[2 * x + 1]);
                const Lanes v = sum * (1 / 4.0f);
                o[x] = {v[0], v[1], v[2], v[3]};
            }
        }
        for (; x < x1; ++x) {
            Float4 sum{};
            float n = 0;
            for (std::int64_t dy = 0; dy < 2; ++dy)
                for (std::int64_t dx = 0; dx < 2; ++dx) {
                    const std::int64_t sx = 2 * x + dx, sy = 2 * y + dy;
                    if (sx < in.w && sy < in.h) {
                        sum = sum + in.texels(sy)[sx];
                        n += 1;
                    }
                }
            o[x] = n > 0 ? sum * (1 / n) : Float4{};
        }
    });
}

void halfSizeLevel(const gpu::Workgroup& wg) { halfSizeLevelRange(wg, linearIndex(wg), linearIndex(wg) + 1); }

Glow::Levels Glow::levelSizes(int w, int h) {
    Levels l;
    l.width[0] = w;
    l.height[0] = h;
    if (w <= kMinLevelSide || h <= kMinLevelSide) return l;
    while (l.count < kMaxLevels) {
        const int a = l.width[l.count - 1], b = l.height[l.count - 1];
        l.width[l.count] = (a + 1) / 2;
        l.height[l.count] = (b + 1) / 2;
        ++l.count;
        if (a < kLastReducedSide || b < kLastReducedSide) break;
    }
    return l;
}

int Glow::levelFor(float X, int reducedLevels) {
    if (reducedLevels <= 0) return 0;
    for (int j = 0; j < reducedLevels; ++j) {
        if (X / std::ldexp(1.0f, j + 1) < kLevelRadius) return j;
    }
    return reducedLevels;
}

void Glow::releaseUnusedSince(double) {
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
    levelDiagonal_.clear();
}

Glow::Levels Glow::windowLevelSizes(int w, int h, int fullWidth, int fullHeight) {
    Levels l = levelSizes(fullWidth, fullHeight);
    l.width[0] = w;
    l.height[0] = h;
    for (int k = 1; k < l.count; ++k) {
        l.width[k] = (l.width[k - 1] + 1) / 2;
        l.height[k] = (l.height[k - 1] + 1) / 2;
    }
    return l;
}

int Glow::buildMips(const gpu::Texture& level0, int width, int height) {
    const Levels sizes = windowLevelSizes(width, height, window_.fullWidth, window_.fullHeight);
    const Levels full = levelSizes(window_.fullWidth, window_.fullHeight);
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
    levelDiagonal_.clear();
    for (int k = 0; k < full.count; ++k) levelDiagonal_.push_back(diagonalOf(full.width[k], full.height[k]));
    levels_.push_back(level0);
    levelW_.push_back(width);
    levelH_.push_back(height);
    for (int k = 1; k < sizes.count; ++k) {
        const gpu::Texture next = pool_.get(glow::kSlotPyramid + k, sizes.width[k], sizes.height[k]);
        run(down_, {levels_.back(), next}, next);
        levels_.push_back(next);
        levelW_.push_back(sizes.width[k]);
        levelH_.push_back(sizes.height[k]);
    }
    return sizes.count - 1;
}

gpu::Texture Glow::blurOnLevel(int j, float X, float M, int temporarySlot, int outputSlot, Acc* screenInto) {
    const int w = levelW_[j], h = levelH_[j];
    const float Xj = X / std::ldexp(1.0f, j);
    return blur(levels_[j], temporarySlot, outputSlot, w, h, reach(Xj, M, levelDiagonal_[j]), Xj, screenInto);
}

}  // namespace oxle::effects
