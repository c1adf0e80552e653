// The Dispersion effect: a spectral chromatic aberration. Every output pixel
// gathers taps along a short line (towards the centre for Radial, the line
// growing with the distance from it; horizontal and centred on the pixel for
// Directional), each tap weighted by one hue of a spectrum. The channels are
// normalised separately, so white stays white, and the alpha is the largest
// of the channels' footprints. An optional strength map scales the effect
// per pixel. It works on display-encoded premultiplied values.
//
// Thread rule: an instance belongs to its registry's renderer thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/display_convert.h"
#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kDispersionId = "oxle.dispersion";

std::unique_ptr<Effect> makeDispersion(gpu::Context& context);
std::span<const ParamSpec> dispersionParams();

// The taps of a samples value: value + 0.5 truncated, 2 .. 256; NaN counts
// as the fallback, 100.
std::int32_t dispersionTaps(double samples);

class Dispersion final : public Effect {
public:
    // The kernel's uniform (80 bytes).
    struct Params {
        float separation = 0;  // texels
        float power = 2.1f;
        float hueShift = 0;                                           // turns
        float ccx = 0, ccy = 0;                                       // the centre, texels, less 0.5
        float lyrX = 0, lyrY = 0, lyrW = 1, lyrH = 1;                 // the layer's box inside the world, texels
        std::int32_t worldX = 0, worldY = 0, worldW = 1, worldH = 1;  // the world inside the texture
        std::int32_t samples = 100;
        std::int32_t mode = 0;  // 0 Rainbow, 1 Red Blue Shift
        std::int32_t reverse = 0;
        std::int32_t ctype = 0;  // 0 Radial, 1 Directional
        std::int32_t showMap = 0;
        std::int32_t hasMask = 0;
        std::int32_t pad0 = 0;
    };

    explicit Dispersion(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform over a width x height source; hasMask is left 0.
    static Params read(const core::SceneEffect& effect, double scale, int width, int height);

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel kernel_;
};

}  // namespace oxle::effects
