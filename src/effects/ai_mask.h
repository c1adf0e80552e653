// The AI mask: cuts a layer out to an object mask that a segmentation model
// produced earlier and the AI mask store keeps per mask key and frame. The
// effect runs no model: it turns the stored frame's 256 x 256 logits into a
// soft coverage over the layer's content, optionally grows or shrinks and
// feathers it, and writes the layer cut out, the coverage itself, or the
// tinted overlay shown while the user picks the object. The logits of up to
// eight (key, frame) pairs stay uploaded, replaced in turn.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// texture pool and upload cache are reused by every encode, so two encodes
// on one instance must not overlap. Logits are uploaded while the encode is
// recorded, before the recorded passes run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ai/mask_store.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/mask_kernels.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kAiMaskId = "oxle.aiMask";

std::unique_ptr<Effect> makeAiMask(gpu::Context& context);
std::span<const ParamSpec> aiMaskParams();

class AiMask final : public Effect {
public:
    // The uniform of "ai-mask-alpha" (32 bytes).
    struct Alpha {
        float origin[2] = {0, 0};  // the layer's content in the texture, texels
        float size[2] = {0, 0};    // its size, texels
        std::int32_t ready = 0;
        std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    };
    // The uniform of "ai-mask-comp" (16 bytes).
    struct Comp {
        std::int32_t view = 0;  // 0 final, 1 mask
        std::int32_t invert = 0;
        std::int32_t overlay = 0;
        std::int32_t picked = 0;
    };
    // The uniform of "ai-mask-fill-comp" (32 bytes): the composite reading
    // the feathered coverage straight from the stepped blur's samples (a
    // plane of `samplesW` x `samplesH` floats, one every `step` texels).
    struct FillComp {
        Comp comp;
        std::int32_t step = 2;
        std::int32_t samplesW = 0, samplesH = 0;
        std::int32_t pad0 = 0;
    };

    static constexpr int kCacheEntries = 8;
    static constexpr int kLogitSide = 256;

    // One uploaded mask frame: the text naming it (key "#" frame) and the
    // frame object its logits came from.
    struct CacheEntry {
        std::string text;
        std::shared_ptr<const core::aimask::MaskFrame> frame;
    };

    explicit AiMask(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The stored mask the effect shows: null unless ready is set and the
    // store holds a frame with a score above 0 and a full set of logits.
    static std::shared_ptr<const core::aimask::MaskFrame> maskOf(const core::SceneEffect& effect);
    // The alpha pass's uniform over a w x h texture.
    static Alpha alpha(const core::SceneEffect& effect, double scale, int w, int h, bool ready);
    static Comp comp(const core::SceneEffect& effect);

    // Horizontal pass into slot 2, vertical into slot 8 or 7 by turns.
    gpu::Texture blur(const gpu::Texture& texture, float sigma, int width, int height);

    // The upload cache, for tests and tools.
    const CacheEntry& cacheEntry(int entry) const { return cache_[static_cast<std::size_t>(entry)]; }
    int lastEntry() const { return last_; }
    // Logit uploads so far.
    std::int64_t uploads() const { return uploads_; }
    // A mask without expansion and a feather wide enough for the stepped
    // blur goes through planes of one float a texel and ends in one pass
    // that fills in the blur and composites. Off, it takes the texture
    // passes, which give the same bits; for tests comparing the two.
    void setPlaneRoute(bool on) { planeRoute_ = on; }

private:
    // The slot holding the mask's logits, uploading them when no entry has
    // them yet.
    gpu::Texture logitsOf(const core::SceneEffect& effect, const std::shared_ptr<const core::aimask::MaskFrame>& mask);
    // The plane route (see setPlaneRoute): coverage, stepped blur at sigma
    // and the fill with the composite.
    void encodePlanes(const gpu::Texture& source, const gpu::Texture& logits, const gpu::Texture& destination,
                      const Alpha& A, const Comp& C, float sigma, int W, int H);
    void dispatchOver(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::CommandEncoder* encoder_ = nullptr;
    gpu::ComputeKernel alpha_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel shape_;
    gpu::ComputeKernel comp_;
    gpu::ComputeKernel alphaPlane_;
    gpu::ComputeKernel planeBlur_;
    gpu::ComputeKernel fillComp_;
    MaskBlur blurPasses_;
    bool planeRoute_ = true;
    std::array<CacheEntry, kCacheEntries> cache_;
    int last_ = kCacheEntries - 1;  // so that the first upload fills entry 0
    std::int64_t uploads_ = 0;
    std::vector<float> upload_;  // the texels of one upload, kept for the next
};

}  // namespace oxle::effects
