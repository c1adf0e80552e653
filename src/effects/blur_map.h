// The Blur Map of the Gaussian and Fast Box blurs: the source blurred to four
// levels (a quarter, a half, three quarters and all of the amount) and mixed
// texel by texel by the map's luma, black keeping the source. The per-texel
// mix is exposed for tests.
//
// Thread rule: a BlurMap belongs to its effect instance, on the renderer
// thread that records it.
#pragma once

#include <cstdint>

#include "effects/blur_shared.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

// Record of the Blur Map mix (16 bytes).
struct MapMixParams {
    std::int32_t nearest = 0;
    std::int32_t pad0 = 0;
    std::int32_t pad1 = 0;
    std::int32_t pad2 = 0;
};
static_assert(sizeof(MapMixParams) == 16);

// One Blur Map level mix: level0 is the source, level[4] the full blur.
gpu::Float4 mapMixTexel(const gpu::Float4 levels[5], gpu::Float4 map, bool nearest);

// The mix kernel's bindings and function, for an effect that registers the
// same kernel under a label of its own.
extern const char* const kMapMixBindings;
void runMapMix(const gpu::Workgroup& wg);

class BlurMap {
public:
    explicit BlurMap(gpu::Context& context);

    // Records blurLevel(f, level, target) for the four levels, f = 0.25 ..
    // 1, into the pool's level slots, then their mix with the source into the
    // destination by the map.
    template <class BlurLevel>
    void encode(gpu::CommandEncoder& encoder, TexturePool& pool, const gpu::Texture& source, const gpu::Texture& map,
                const gpu::Texture& destination, BlurLevel&& blurLevel) {
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        for (int i = 0; i < 4; ++i) {
            const double f = (i + 1) * 0.25;
            const gpu::Texture level = pool.get(kSlotLevel + i, w, h);  // a handle: later gets may move the slots
            blurLevel(f, i, level);
        }
        mix(encoder, pool, source, map, destination);
    }

private:
    void mix(gpu::CommandEncoder& encoder, TexturePool& pool, const gpu::Texture& source, const gpu::Texture& map,
             const gpu::Texture& destination);

    gpu::Context& ctx_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
