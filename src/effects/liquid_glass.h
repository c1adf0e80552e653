// The Liquid Glass layer style: the layer's shape becomes a pane of glass
// over the picture below the layer ("@backdrop"). The glass bends the
// backdrop along a bezel made from the blurred shape, magnifies or shrinks it
// towards the layer's centre, frosts it with a blur kept inside the part of
// the backdrop that holds picture, splits red and blue into a fringe, tints
// it milky, lights its inner rim with a glow and its edge with two specular
// highlights, and lays it over a soft black shadow. All glass maths runs on
// display-encoded premultiplied values with texel centres at integers.
//
// Pool slots (all of the source's size): 0 the display-encoded backdrop,
// 1 the blurs' temporary, 2 the shape's alpha blurred by the bezel sigma,
// 3 by the highlight sigma, 4 by the shadow sigma, 5 by the glow sigma, 6 the
// backdrop blurred by the frost sigma, 7 a texture that is only ever read:
// new textures are zero-filled, so it is the transparent backdrop used when
// there is none.
//
// Thread rule: an instance belongs to its registry's renderer thread; encode
// only records work and may not overlap another encode on the same instance.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kLiquidGlassId = "oxle.liquidGlass";

std::unique_ptr<Effect> makeLiquidGlass(gpu::Context& context);
std::span<const ParamSpec> liquidGlassParams();

class LiquidGlass final : public Effect {
public:
    // The uniform of "liquid-glass-blur" (16 bytes): the tap range [lo, hi]
    // in the pass's direction when lo >= 0 and hi > lo, else the whole
    // texture.
    struct BlurParams {
        float sigma = 0;  // texels; 0 or less copies
        std::int32_t horizontal = 1;
        std::int32_t lo = -1;
        std::int32_t hi = -1;
    };
    static_assert(sizeof(BlurParams) == 16);

    // The uniform of "liquid-glass-shape-blur" (32 bytes): the four blurs
    // of the shape's alpha at once, bezel, highlight, shadow and glow in
    // red, green, blue and alpha of the result; a sigma of 0 or less copies.
    // With `planar` the horizontal pass writes each lane's row as a run of
    // its own (lane k's texel x of row y at float k x width + x of the row)
    // and the vertical pass reads them so, each lane summing only its own
    // taps; a lane whose sigma equals an earlier lane's is written and read
    // as that lane's run. The result is the same either way.
    struct ShapeBlurParams {
        float sigma[4] = {0, 0, 0, 0};  // texels
        std::int32_t horizontal = 1;
        std::int32_t planar = 0;
        std::int32_t pad1 = 0, pad2 = 0;
    };
    static_assert(sizeof(ShapeBlurParams) == 32);

    // The uniform of "liquid-glass" (160 bytes).
    struct Params {
        float edgeSigma = 0, refr = 0, magZ = 0, ca = 0, milk = 0;
        float glowInt = 0, glowSoft = 1;
        float hiInt = 0, hiThick = 0, hiWidth = 0, hiSoft = 0, hiSec = 0;
        float lightX = 0, lightY = 0;  // towards the light, texels, y down
        float shOp = 0, shOffX = 0, shOffY = 0;
        float magCX = 0, magCY = 0;  // the zoom's centre, texels
        float pad0 = 0;
        std::int32_t edgeMode = 0;    // 0 round, 1 sharp
        std::int32_t refrMode = 0;    // 0 Pull In, 1 Push Out
        std::int32_t shapeBlurs = 0;  // 1: the shape blurs are channels 0 .. 3 of binding 2, else alpha of 2 .. 5
        std::int32_t plain = 0;       // 1: texel by texel, the form the eight-texel one is checked against
        gpu::Float4 tint, glowTint, hiTint;  // display values, alpha 1
        gpu::Float4 frame;                   // x0, y0, x1, y1: where the backdrop holds picture, texels
    };
    static_assert(sizeof(Params) == 160);

    // What an encode works with at `scale`, before the frame is known (the
    // frame stays zero).
    struct Settings {
        Params params;
        float bezelSigma = 0.75f, highlightSigma = 0.5f, shadowSigma = 0.25f, glowSigma = 0.5f, frostSigma = 0;
    };
    static Settings read(const core::SceneEffect& effect, double scale);
    // The frame of a w x h work texture: the valid backdropRect held inside
    // the texture, else the whole texture.
    static gpu::Float4 frame(const core::SceneEffect& effect, int w, int h);

    // The pool slots.
    // kSlotBezel holds the four shape blurs side by side (see
    // ShapeBlurParams) unless one reaches past the kernels' weight table;
    // then each has its own slot and the glass reads their alpha.
    static constexpr int kSlotBackdrop = 0, kSlotTemporary = 1, kSlotBezel = 2, kSlotHighlight = 3, kSlotShadow = 4,
                         kSlotGlow = 5, kSlotFrost = 6, kSlotTransparent = 7;
    static constexpr double kMaxPadding = 2048;  // texels

    explicit LiquidGlass(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsBackdrop() const override { return true; }

    // The pool, for tests that look at the slots.
    TexturePool& pool() { return pool_; }

private:
    // The separable blur of source into destination through slot 1, the
    // taps held inside the frame when bounded.
    void blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination, float sigma,
              const gpu::Float4* bound);
    void run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel, std::initializer_list<Bind> binds,
             const gpu::Texture& over) const;

    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel shapeBlur_;
    gpu::ComputeKernel glass_;
};

}  // namespace oxle::effects
