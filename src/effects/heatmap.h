// The Heatmap layer style: a thermal-camera look. The layer's colours are
// replaced by a palette looked up through a field (a radial ramp from a
// centre, brightened near the layer's inner edges by an inner glow), and an
// outer glow of the same palette spreads beyond the layer's shape. The
// palette is a texture: a vertical ramp over the layer bent by turbulent
// noise, cycled through a preset palette or the effect's own gradient, then
// optionally blurred.
//
// Thread rule: an instance belongs to its registry's renderer thread; the
// free functions are pure and safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kHeatmapId = "oxle.heatmap";

std::unique_ptr<Effect> makeHeatmap(gpu::Context& context);
std::span<const ParamSpec> heatmapParams();

// The preset palettes (0 Thermal .. 6 Black Hot; others clamp into that
// range) at t, cyclic in t: display-encoded RGB, alpha 1.
gpu::Float4 heatmapPalette(std::int32_t palette, float t);
// Three-dimensional simplex noise, about -1 .. 1.
float heatmapSimplex(float x, float y, float z, float seed);
// Fractal sum of 1 .. 8 octaves of the noise, normalised by the amplitudes.
float heatmapFbm(float x, float y, float z, float seed, std::int32_t octaves);
// heatmapFbm at count points that share the seed and the octaves, each
// with heatmapFbm's bits (eight points at a time where the processor has
// AVX2).
void heatmapFbmMany(const float* x, const float* y, const float* z, float seed, std::int32_t octaves, float* out,
                    std::int64_t count);
// The noise octaves of a complexity value: value + 0.5 truncated, 1 .. 8;
// NaN counts as the fallback complexity, 2.
std::int32_t heatmapOctaves(double complexity);

class Heatmap final : public Effect {
public:
    // The blur passes' uniform (16 bytes).
    struct BlurParams {
        float sigma = 0;              // texels
        std::int32_t horizontal = 1;  // 1 horizontal, 0 vertical
        std::int32_t box = 0;         // 1 box, 0 Gaussian
        std::int32_t alphaOnly = 0;   // 1: alpha alone, kept as floats between the passes
    };
    // The stepped blur passes' uniform (16 bytes): samples every `step`
    // texels, sample i at texel (i - 1) x step. Packed passes blur alpha
    // alone and keep four samples of a row in one texel (sample i in lane
    // i % 4 of texel i / 4); the fill then writes 0, 0, 0, alpha.
    struct SteppedParams {
        float sigma = 0;              // texels
        std::int32_t horizontal = 1;  // 1 along rows, 0 along columns
        std::int32_t step = 1;
        std::int32_t packed = 0;  // 1: alpha alone, four samples a texel
    };
    // The palette texture pass's uniform (48 bytes).
    struct TextureParams {
        float originX = 0, originY = 0;  // the layer's top-left corner, texels
        float layerH = 2;                // the layer's height, texels
        float dispAmt = 0, dispSize = 1, dispEvo = 0;
        float cycles = 1, phase = 0;
        std::int32_t dispOct = 1;
        std::int32_t palette = 0;
        std::int32_t pad0 = 0, pad1 = 0;
    };
    // Whether the palette texture samples the effect's own gradient (16
    // bytes).
    struct Custom {
        std::int32_t on = 0;
        std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    };
    // The final pass's uniform (64 bytes).
    struct FinalParams {
        float cx = 0, cy = 0;  // the field's centre, texels
        float radiusPx = 1;
        float rampStart = 1, rampEnd = 0;
        float igSoft = 1, igStr = 1, ogSoft = 1, ogStr = 1;
        float originY = 0, layerH = 2;
        std::int32_t showTex = 0, showField = 0;
        std::int32_t pad0 = 0, pad1 = 0, pad2 = 0;
    };
    // What one encode works with, sizes in texels.
    struct Settings {
        TextureParams texture;
        Custom custom;
        FinalParams final;
        float innerSigma = 0, outerSigma = 0, paletteSigma = 0;
        bool paletteBox = false;
    };

    explicit Heatmap(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    double styleReach(const core::SceneEffect& effect) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    static Settings read(const core::SceneEffect& effect);
    // The tap reach of a blur: ceil(3.5 sigma) (Gaussian) or ceil(1.73
    // sigma) (box), at least 1; 0 for a copy.
    static std::int64_t blurRadius(float sigma, bool box);
    // The tap weights of a blur, taps -R .. R, followed by their running
    // sums: entry 2R + 1 + j is the sum of the weights of taps below j.
    static void tapWeights(float sigma, bool box, std::vector<float>& out);
    // Gaussians this wide or wider are worked out at every step-th texel of
    // each axis and filled in by cubic interpolation, which stays within
    // 5e-5 of the full blur of steps of full height; 1 for the full blur.
    static constexpr float kSteppedSigma = 16;
    static std::int32_t blurStep(float sigma, bool box);
    // The textures of the stepped Gaussian blur of a width x height texture:
    // the row pass writes columns x height, the column pass columns x rows
    // (alpha alone keeps four samples of a row to a texel).
    struct SteppedLayout {
        std::int32_t step = 1;
        int columns = 0, rows = 0;
    };
    static SteppedLayout steppedLayout(int width, int height, float sigma, bool alphaOnly);

private:
    // Source blurred horizontally into the temporary, then vertically into
    // the destination; a copy for sigma 0.
    void blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
              const gpu::Texture& destination, float sigma, bool box, std::size_t step, bool alphaOnly);
    const Bind& weightsOf(float sigma, bool box, std::size_t step);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel texture_;
    gpu::ComputeKernel final_;
    gpu::ComputeKernel stepped_;
    gpu::ComputeKernel fill_;
    // Tap weights of the three blurs, kept while the next encode asks for
    // the same ones.
    struct Weights {
        float sigma = -1;
        bool box = false;
        Bind bind;
    };
    Weights weights_[3];
    std::vector<float> weightScratch_;
};

}  // namespace oxle::effects
