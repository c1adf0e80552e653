// The base of the layer styles: effects that draw around, under or on a
// layer's shape (outline, box, shadow, glow ...). A style reads the layer
// through the render context the renderer fills for it, works on
// display-encoded premultiplied values and writes the layer together with
// its style. The base gives the padding every style shares, the plain copy a
// style ends with when it has nothing to draw, and a separable blur of the
// alpha with inversion and a read offset.
//
// Thread rule: an instance belongs to its registry's renderer thread; encode
// only records work and may not overlap another encode on the same instance.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/prelude.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

// Sigmas of the alpha blur stop here (texels): taps then reach the largest
// texture side three times over.
constexpr double kMaxStyleSigma = 16384;

class Style : public Effect {
public:
    // The uniform of "style-alpha-blur" (32 bytes).
    struct BlurParams {
        float sigma = 0;  // texels
        std::int32_t horizontal = 1;
        std::int32_t invert = 0;
        // Horizontal pass: alpha read as the display encode keeps it (0 at or
        // below 1e-6), so a blur of linear texels is that of their display copy.
        std::int32_t displayAlpha = 0;
        float offX = 0, offY = 0;  // read offset in texels, horizontal pass only
        // The blurred alpha as one float per texel from each row's start (the
        // horizontal pass writes it so, the vertical pass reads and writes it
        // so) instead of in all four channels.
        std::int32_t packed = 0;
        float pad2 = 0;
    };
    static_assert(sizeof(BlurParams) == 32);

    // ceil(styleReach x scale) + 2 texels.
    int padding(const core::SceneEffect& effect, double scale) const final;

    // The taps' reach of a blur: ceil(3 sigma), 0 for sigma <= 0.
    static std::int32_t blurReach(float sigma);
    // The normalised weights of taps -R .. R of a blur of that sigma, with
    // kWeightMargin zeros before and after them.
    static void blurWeights(float sigma, std::vector<float>& out);
    static constexpr std::int32_t kWeightMargin = 16;

    // The inverse of layerToTexture (texels to layer pixels, the identity
    // when it is singular) into a record's a, b, c, d and tx, ty fields; the
    // last two of `translation` are left alone.
    static void textureToLayer(const core::SceneEffect& effect, float (&matrix)[4], float (&translation)[4]);

protected:
    explicit Style(gpu::Context& context);

    // Records the copy of the whole source into the destination.
    void copyThrough(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination) const;
    // The alpha of the source blurred by sigma (texels) into the destination
    // via the temporary, in all four channels (or, packed, as one float per
    // texel from each row's start); inverted and read at an offset of
    // (offX, offY) texels in the first pass; with displayAlpha, alpha at or
    // below 1e-6 reads as 0, as in the source's display copy.
    void alphaBlur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                   const gpu::Texture& destination, float sigma, bool invert, float offX, float offY,
                   bool displayAlpha = false, bool packed = false);
    // One dispatch of a 16 x 16 kernel over the texture.
    void run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel, std::initializer_list<Bind> binds,
             const gpu::Texture& over) const;

    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel alphaBlur_;

private:
    // Weight buffers by sigma, kept while later blurs ask for the same; a new
    // sigma replaces the oldest (work already recorded keeps its buffer).
    static constexpr std::size_t kWeightBuffers = 8;
    struct Weights {
        float sigma = -1;
        Bind bind;
    };
    const Bind& weightsOf(float sigma);
    std::vector<Weights> weights_;
    std::size_t nextWeights_ = 0;
    std::vector<float> scratch_;
};

}  // namespace oxle::effects
