// The Gradient layer style: the layer's shape filled with a colour, a two-
// or four-colour ramp over its bounds or a gradient of stops along an axis
// in one of six shapes, repeated once, over and over or back and forth. The
// layer's alpha stays. For a text layer whose letters have moved, each
// letter carries its part of the fill along ("@rest").
//
// Thread rule: as every layer style (layer_style.h).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect_params.h"
#include "effects/layer_style.h"

namespace oxle::effects {

constexpr std::string_view kGradientId = "oxle.gradient";
// The input of each texel's place at rest: red and green as fractions of the
// content's size, premultiplied by coverage in alpha.
constexpr const char* kRestInput = "@rest";

std::unique_ptr<Effect> makeGradient(gpu::Context& context);
std::span<const ParamSpec> gradientParams();

class GradientFill final : public Style {
public:
    enum Kind : std::int32_t { Solid = 0, Horizontal = 1, Vertical = 2, FourCorner = 3, Stops = 4 };
    enum Shape : std::int32_t { Linear = 0, Reflect = 1, Square = 2, Cross = 3, Radial = 4, Angle = 5 };
    enum Repeat : std::int32_t { Once = 0, Again = 1, PingPong = 2 };

    // The uniform of "gradient-fill" (160 bytes).
    struct Params {
        float toLayer0[4] = {1, 0, 0, 1};  // a, b, c, d of texels to layer pixels
        float toLayer1[4] = {0, 0, 0, 0};  // tx, ty
        float origin[2] = {0, 0};          // the content, layer pixels
        float size[2] = {0, 0};
        float start[2] = {0, 0};  // the gradient's axis, layer pixels
        float end[2] = {0, 0};
        std::int32_t kind = Stops;
        std::int32_t shape = Linear;
        std::int32_t repeatMode = Once;
        std::int32_t hasRest = 0;
        float offset = 0;
        float opacity = 1;
        float pad[2] = {0, 0};
        float corners[4][4] = {};
    };
    static_assert(sizeof(Params) == 160);

    static Params read(const core::SceneEffect& effect);
    // Where a layer point falls along the gradient before repeating.
    static float position(const Params& p, float x, float y);
    // A position repeated by the mode.
    static float repeated(std::int32_t mode, float t);

    explicit GradientFill(gpu::Context& context);

    bool wantsRestMap() const override { return true; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

private:
    gpu::ComputeKernel fill_;
};

}  // namespace oxle::effects
