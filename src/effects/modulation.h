// The Modulation Glitch effect: redraws the layer as a field of parallel
// lines of light whose phase the picture's brightness shifts, so the lines
// bend around shapes like contour lines and run straight where the picture
// is flat. They slide, drift on a slow current and shiver with a noise that
// changes every frame, keep a constant width however crowded, and are shown
// like light on an overexposed sensor with a chromatic fringe: light on black
// wherever the layer is.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// pool slots are reused by every encode, so encodes on one instance never
// overlap.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kModulationId = "oxle.modulation";

std::unique_ptr<Effect> makeModulation(gpu::Context& context);
std::span<const ParamSpec> modulationParams();

class Modulation final : public Effect {
public:
    // The lines pass's uniform (112 bytes, uniform layout).
    struct LinesParams {
        float spacing = 10;  // texels between lines
        float displace = 0;  // texels a full-bright point shifts its lines
        float thick = 1;     // core width, texels
        float exposure = 1;
        float color[4] = {1, 1, 1, 1};  // linear, Solid mode
        float slide = 0;                // field offset in lines
        float flow = 0;                 // lines the current shifts the phase
        float flowScale = 1;            // texels
        float flowTime = 0;
        std::int32_t colorMode = 0;  // 0 Solid, 1 by Brightness, 2 by Line, 3 Across
        float repeat = 1;            // lines per gradient cycle
        float gradOffset = 0;        // cycles
        float width = 1;             // texels, Across
        float softness = 1;          // falloff width, texels
        float jitter = 0;            // texels
        float pxScale = 1;           // texels per layer pixel
        float frame = 0;             // frame number
        float noise = 0;
        float colorNoise = 0;
        float byImage = 0;                // 0..1
        std::int32_t vertical = 0;        // 0 lines along x, 1 along y
        std::int32_t origin[2] = {0, 0};  // the layer's corner in the texture
        std::int32_t pad0 = 0, pad1 = 0;
    };
    struct FinalParams {
        float fringe = 0;  // texels
        std::int32_t vertical = 0;
        std::int32_t pad0 = 0, pad1 = 0;
    };

    explicit Modulation(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The lines uniform of an encode over a w x h source.
    static LinesParams linesParams(const core::SceneEffect& effect, double scale, int w, int h);

private:
    void run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel, std::initializer_list<Bind> binds,
             const gpu::Texture& over);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel lines_;
    gpu::ComputeKernel final_;
};

// The lines kernel's helpers. hash2: a hash of an integer point in 0..1;
// vnoise: value noise of a point in -0.5..0.5.
float modulationHash(std::int32_t x, std::int32_t y, std::uint32_t salt);
float modulationNoise(float x, float y, std::uint32_t salt);

}  // namespace oxle::effects
