// The passes of the Glow effect (the extraction, the blurs, the combines of
// its sums and the composite with its dither) and what they share with the
// encode: the pool slots, the passes' modes, the workgroup's side and the
// helpers of the kernels' library.
//
// Thread rule: the passes run on the compute device's workers, each on its
// own workgroup; the rest are constants and pure functions.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"
#include "gpu/kernel.h"

namespace oxle::effects::glow {

using gpu::Float4;

constexpr std::int64_t kGroup = 16;
constexpr float kMinRadius = 0.5f;     // texels
constexpr float kShadowReach = 1.05f;  // the shadow blurs' reach per radius

// Pool slots. Every texture a pass writes lives in a slot whose earlier
// work has been read: a sum's first blur runs through the sum's second slot
// and is screened into its first, the composite (with the deband) takes the
// extraction's slot and the gate a spare slot of the sum.
constexpr int kSlotDisplay = 0;
constexpr int kSlotExtract = 3;
constexpr int kSlotBlurTemp = 4;  // then the glow's sum
constexpr int kSlotBlurOut = 5;   // then the glow's sum
constexpr int kSlotMoreTemp = 6;  // further full-size blurs, and the shadow's
constexpr int kSlotMoreOut = 7;
constexpr int kSlotShadowAcc = 8;  // and 9
constexpr int kSlotZero = 13;      // one transparent texel
constexpr int kSlotMask = 17;
constexpr int kSlotPyramid = 20;
constexpr int kSlotLevelTemp = 40;  // then level j's sum
constexpr int kSlotLevelOut = 60;   // then level j's sum
constexpr int kSlotLevelMore = 82;  // further blurs on level j: 82 + 2(j - 1), 83 + 2(j - 1)

// Combine modes.
constexpr std::int32_t kScreen = 0;
constexpr std::int32_t kAdd = 1;
constexpr std::int32_t kScreenSmaller = 2;
constexpr std::int32_t kAddSmaller = 3;
constexpr std::int32_t kAddWeighted = 4;  // from a smaller level, times the pass's weights
constexpr std::int32_t kClear = 5;

// Extract modes.
constexpr std::int32_t kEmission = 0;
constexpr std::int32_t kSilhouette = 1;

// The directions of a blur pass (Pass::horizontal). The transposed ones run
// along rows and store the result transposed (the output's texel (y, x) is
// the sum at the input's (x, y)); the texture named holds its picture
// transposed and packed tight, height texels a row, which its memory has
// room for. Two of them blur both ways reading rows only, as columns of a
// wide texture are slow to read.
constexpr std::int32_t kColumns = 0;
[[maybe_unused]] constexpr std::int32_t kRows = 1;  // the plain row pass, which the passes name by number
constexpr std::int32_t kRowsTransposedOut = 2;      // the output is transposed
constexpr std::int32_t kRowsTransposedIn = 3;       // the input is transposed

// The workgroups of a blur's two passes over a width x height picture, for a
// reach of sr: each takes a run of tiles along the blur (Pass::mode). The
// first pass runs along the rows (rowGroups x down workgroups), the second
// along the columns (columnGroups x across).
struct GlowBlurGrid {
    std::uint32_t across = 1, down = 1;
    std::int32_t spanRows = 1, spanColumns = 1;
    std::uint32_t rowGroups = 1, columnGroups = 1;
};
GlowBlurGrid glowBlurGrid(int width, int height, std::int32_t sr);

// Library helpers.
inline float metricLuma(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline float max3(Float4 c) { return std::max(c.x, std::max(c.y, c.z)); }
inline Float4 loadClamped(const TexelView& t, std::int64_t x, std::int64_t y) { return t.clamped(x, y); }
// Bilinear read with texel centres on integers, each corner clamped.
// std::floor of a float within the int range, without a call into the
// maths library (the build targets processors without a rounding
// instruction).
inline float floorOf(float u) {
    const auto i = static_cast<float>(static_cast<std::int32_t>(u));
    return i > u ? i - 1 : i;
}
[[maybe_unused]] inline Float4 bilin4v(const TexelView& t, float u, float v) {
    const float fx = floorOf(u), fy = floorOf(v);
    const float ax = u - fx, ay = v - fy;
    const auto x = static_cast<std::int64_t>(fx), y = static_cast<std::int64_t>(fy);
    const Float4 a = loadClamped(t, x, y), b = loadClamped(t, x + 1, y);
    const Float4 c = loadClamped(t, x, y + 1), d = loadClamped(t, x + 1, y + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}
inline Float4 maxZero(Float4 c) { return {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), c.w}; }

// The screen of v onto a, 1 - (1 - a) (1 - min(v, 1)), in the four channels
// at once, each operation rounded as it is on one channel alone.
inline Lanes screen(Lanes a, Lanes v) {
    const Lanes one = {1, 1, 1, 1};
#if defined(__x86_64__)
    // minps(1, v) is (1 < v ? 1 : v), as std::min(v, 1) (a NaN v stays).
    const Lanes m = reinterpret_cast<Lanes>(_mm_min_ps(reinterpret_cast<__m128>(one), reinterpret_cast<__m128>(v)));
#else
    Lanes m = v;
    for (int c = 0; c < 4; ++c) m[c] = std::min(v[c], 1.0f);
#endif
    return one - (one - a) * (one - m);
}
inline Float4 screen(Float4 a, Float4 v) {
    const Lanes q = screen(lanes(a), lanes(v));
    Float4 t;
    std::memcpy(static_cast<void*>(&t), &q, sizeof q);
    return t;
}

// "glow-extract": the emission above the threshold or the alpha silhouette.
void runExtract(const gpu::Workgroup& wg);
// "glow-blur", "glow-blur-screen" and "glow-blur-pair": one blur pass, one
// screened onto a sum, and a screened pass beside the next blur's first.
void runBlur(const gpu::Workgroup& wg);
void runBlurScreen(const gpu::Workgroup& wg);
void runBlurPair(const gpu::Workgroup& wg);
// "glow-combine": a sum with an incoming texture, same-sized or smaller.
void runCombine(const gpu::Workgroup& wg);
// "glow-comp" and "glow-comp-up": the composite, without and with the first
// level's sum screened up into it.
void runComp(const gpu::Workgroup& wg);
void runCompUp(const gpu::Workgroup& wg);
// "glow-deband": the dither over the composite.
void runDeband(const gpu::Workgroup& wg);

}  // namespace oxle::effects::glow
