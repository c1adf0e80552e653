/*
 * Mixes a source and four blurred copies of it by a map, so that each texel takes its amount of
 * blur from the map's luma. The four level slots of the pool must be filled before the mix is
 * recorded, which is the order BlurMap's encode keeps. The kernel then loads all five levels for
 * each texel and leaves the choice between them to mapMixTexel.
 */
#include "effects/blur_map.h"

#include <algorithm>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr const char* kMapMixBindingsText =
    "0 level0: texture_2d<f32>, 1 level1: texture_2d<f32>, 2 level2: texture_2d<f32>, 3 level3: texture_2d<f32>, "
    "4 level4: texture_2d<f32>, 5 map: texture_2d<f32>, 6 dst: texture_storage_2d<rgba32float, write>, "
    "7 P: uniform MapMixParams";

// One invocation per texel; the levels are the source and the four blurs.
constexpr KernelSignature kMapMixKernel{"blur-map-mix", {16, 16, 1}, kMapMixBindingsText};

}  // namespace

const char* const kMapMixBindings = kMapMixBindingsText;

void runMapMix(const gpu::Workgroup& wg) {
    const TexelView level[5] = {TexelView(wg.texture(0)), TexelView(wg.texture(1)), TexelView(wg.texture(2)),
                                TexelView(wg.texture(3)), TexelView(wg.texture(4))};
    const TexelView map(wg.texture(5)), out(wg.texture(6));
    const MapMixParams& P = *wg.buffer<const MapMixParams>(7);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        Float4 levels[5];
        for (int i = 0; i < 5; ++i) levels[i] = level[i].load(x, y);
        return mapMixTexel(levels, map.clamped(x, y), P.nearest == 1);
    });
}

BlurMap::BlurMap(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kMapMixKernel, runMapMix)) {}

void BlurMap::mix(gpu::CommandEncoder& encoder, TexturePool& pool, const gpu::Texture& source, const gpu::Texture& map,
                  const gpu::Texture& destination) {
    const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
    // Left at its defaults, so nearest is 0 and neighbouring levels are blended.
    const MapMixParams record;
    // The list follows the binding numbers, and the slots and size must be those that encode
    // rendered the levels into.
    dispatch(ctx_, encoder, kernel_,
             {source, pool.get(kSlotLevel, w, h), pool.get(kSlotLevel + 1, w, h), pool.get(kSlotLevel + 2, w, h),
              pool.get(kSlotLevel + 3, w, h), map, destination, uniform(ctx_, record)},
             groups16(destination.width()), groups16(destination.height()));
}

Float4 mapMixTexel(const Float4 levels[5], Float4 map, bool nearest) {
    const float t = std::clamp(luma709(srgbEncode(map)), 0.0f, 1.0f) * 4;
    if (nearest) return levels[static_cast<int>(std::round(t))];
    // A luma of 0.6 gives t = 2.4, so i = 2 and f = 0.4. White gives t = 4; the cap keeps i at 3
    // with f = 1, which reaches levels[4] without reading past the array.
    const int i = std::min(static_cast<int>(std::floor(t)), 3);
    const float f = t - static_cast<float>(i);
    return levels[i] + (levels[i + 1] - levels[i]) * f;
}

}  // namespace oxle::effects
