// The Layer Glow layer style: a glow of the layer's shape outside it or
// growing inward from its edge, made of four blurs of the alpha with widths
// of 1, 3, 8 and 21 times half the size.
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kLayerGlowId = "oxle.layerGlow";

std::unique_ptr<Effect> makeLayerGlow(gpu::Context& context);
std::span<const ParamSpec> layerGlowParams();

class LayerGlow final : public Style {
public:
    enum Type : std::int32_t { Outer = 0, Inner = 1 };

    // The uniform of "layer-glow" (48 bytes). A blur of step 1 is read at
    // each texel; one of a larger step is a grid of its samples (see
    // SteppedParams), filled in by the four-point cubic.
    // With fromLinear the kernel reads the linear source and writes the
    // linear result, converting each texel on the way in and out as the
    // display conversions do; otherwise both are display-encoded. With
    // packed, the blurs of step 1 hold their alpha as one float per texel
    // from each row's start (Style::BlurParams::packed).
    struct Params {
        std::int32_t glowType = Outer;
        std::int32_t glowOnly = 0;
        std::int32_t fromLinear = 0;
        std::int32_t packed = 0;
        float strength = 5;
        float r = 1, g = 1, b = 1;
        std::int32_t step[4] = {1, 1, 1, 1};
    };
    static_assert(sizeof(Params) == 48);

    // The uniform of the stepped blur passes (16 bytes): the blur of the
    // (inverted) alpha at every step-th texel, sample i at texel
    // (i - 1) x step. "layer-glow-stepped-rows" blurs each row at the
    // samples' columns (outside the texture counts as transparent, as in the
    // style's alpha blur); "layer-glow-stepped-columns" blurs those along the
    // columns at the samples' rows (rows held inside the texture).
    struct SteppedParams {
        float sigma = 0;  // texels
        std::int32_t step = 1;
        std::int32_t invert = 0;
        std::int32_t displayAlpha = 0;  // alpha read as displayAlphaOf keeps it
    };

    // The blurs' widths in halves of the size.
    static constexpr std::array<float, 4> kWidths = {1, 3, 8, 21};
    // Blurs this wide or wider (texels) are worked out at every
    // (sigma / 8)-th texel of each axis and filled in by the cubic, within
    // 2.5e-4 of the full blur; 1 for the full blur.
    static constexpr float kSteppedSigma = 16;
    static std::int32_t blurStep(float sigma);

    // The uniform, and the size (layer pixels, clamped) it goes with.
    struct Settings {
        Params params;
        double size = 2;
    };
    static Settings read(const core::SceneEffect& effect);

    explicit LayerGlow(gpu::Context& context);

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    double styleReach(const core::SceneEffect& effect) const override;

private:
    // The stepped blur of sigma and step into `samples` (a grid of
    // (W - 1) / step + 4 columns and (H - 1) / step + 4 rows) via `rows`.
    void steppedBlur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& rows,
                     const gpu::Texture& samples, float sigma, std::int32_t step, bool invert, bool displayAlpha,
                     std::size_t k);

    gpu::ComputeKernel glow_;
    gpu::ComputeKernel steppedRows_;
    gpu::ComputeKernel steppedColumns_;
    // The weights of each stepped blur, kept while the next encode asks for
    // the same sigma.
    struct Weights {
        float sigma = -1;
        Bind bind;
    };
    std::array<Weights, 4> weights_;
    std::vector<float> scratch_;
};

}  // namespace oxle::effects
