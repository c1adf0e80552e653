// The Edge Detect effect: finds the edges of a layer and draws them as
// lines. Three detectors share one pipeline: Gradient (a thresholded Scharr
// gradient magnitude), Canny (one-pixel lines by non-maximum suppression, a
// double threshold and hysteresis) and Line Art (a sharpened difference of
// two Gaussians, softly thresholded into ink). The lines are thickened with
// an anti-aliased disc and laid out on a background, over the picture or
// alone. Edges are found in display-encoded values with transparency counted
// as black, so a shape's outline is an edge; for a picture layer the layer's
// own bounds are not one (reads repeat its border, lines outside it drop).
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// pool slots are reused by every encode, so encodes on one instance never
// overlap.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kEdgeDetectId = "oxle.edgeDetect";

std::unique_ptr<Effect> makeEdgeDetect(gpu::Context& context);
std::span<const ParamSpec> edgeDetectParams();

// The one-direction Gaussian of the edge blur over all four channels:
// bindings 0 the source, 1 the destination, 2 EdgeDetect::BlurParams (its
// packed field unread). Modulation registers it under its own label; Edge
// Detect's own blur kernel runs it for texels and blurs planes itself.
void runEdgeBlur(const gpu::Workgroup& wg);
constexpr const char* kEdgeBlurBindings =
    "struct Params { sigma: f32, horizontal: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params";

// Between the passes the pool textures hold planes: one float per texel, row
// after row from the start of the texture's memory (its first quarter). The
// source, the blurs and the detectors work on a plane when the source is one
// value (Luminance or Alpha) and on red, green and blue of the texels for
// Color; from the detectors on, the lines are always a plane. Non-maximum
// suppression and the hysteresis passes before the last keep one byte per
// texel the same way instead (kNoEdge, kWeakEdge, kStrongEdge).
class EdgeDetect final : public Effect {
public:
    struct SourceParams {
        std::int32_t source = 0;  // 0 Luminance, 1 Color, 2 Alpha
        std::int32_t frame = 0;   // 1: reads clamped into rect
        std::int32_t packed = 0;  // 1: the one value as a plane (Luminance, Alpha)
        std::int32_t pad1 = 0;
        std::int32_t rect[4] = {0, 0, 0, 0};  // first x, first y, last x, last y (texels)
    };
    struct BlurParams {
        float sigma = 0;
        std::int32_t horizontal = 0;
        std::int32_t packed = 0;  // 1: a plane into a plane (Edge Detect only)
        std::int32_t pad1 = 0;
    };
    struct GradientParams {
        float threshold = 0, strength = 0, gain = 1;
        std::int32_t packed = 0;  // 1: the input is a plane, else its texels' red, green and blue
    };
    // Suppression finds the gradient itself from the blurred picture; over a
    // plane it also sums the blur's vertical half (binding 3, BlurParams).
    struct NmsParams {
        float low = 0, high = 0, gain = 1;
        std::int32_t packed = 0;  // as GradientParams::packed
    };
    struct HysteresisParams {
        std::int32_t last = 0;   // 1: writes the lines (1 strong, else 0) as a float plane
        std::int32_t steps = 1;  // growth steps in this pass, 1 .. kFusedHysteresisSteps
        std::int32_t pad1 = 0, pad2 = 0;
    };
    // Hysteresis steps one pass makes, each workgroup over its tile and a
    // margin of as many texels.
    static constexpr int kFusedHysteresisSteps = 12;
    // The bytes of suppression's plane.
    static constexpr std::uint8_t kNoEdge = 0, kWeakEdge = 1, kStrongEdge = 2;
    struct XdogParams {
        float sharpness = 0, threshold = 0, softness = 1;
        std::int32_t packed = 0;  // as GradientParams::packed
    };
    // The composite's thickening of the lines (binding 4).
    struct DilateParams {
        float radius = 0;
        std::int32_t frame = 0;
        std::int32_t round = 0;  // 1: then Canny's rounding blur
        std::int32_t pad1 = 0;
        std::int32_t rect[4] = {0, 0, 0, 0};
    };
    struct CompositeParams {
        float line[4] = {0, 0, 0, 1};        // display-encoded RGBA
        float background[4] = {1, 1, 1, 1};  // display-encoded RGBA
        std::int32_t output = 0;             // 0 Lines Only, 1 Over Image, 2 Transparent
        std::int32_t invert = 0;
        float blend = 0;  // 0..1
        float pad = 0;
    };

    // Canny's hysteresis steps.
    static constexpr int kHysteresisSteps = 24;

    explicit EdgeDetect(gpu::Context& context);

    int padding(const core::SceneEffect& effect, double scale) const override;
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;
    bool wantsContentRect() const override { return true; }

    // The layer's bounds in texels (first x, first y, last x, last y).
    static std::array<std::int32_t, 4> frameRect(const core::SceneEffect& effect);
    // The dilation radius of a line width t in texels: 0 up to 1.05.
    static float dilateRadius(double texels);

private:
    // "edge-blur" horizontally into the temporary, vertically into the
    // destination; packed: planes.
    void blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
              const gpu::Texture& destination, float sigma, bool packed);
    void run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& kernel, std::initializer_list<Bind> binds,
             const gpu::Texture& over);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::ComputeKernel source_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel gradient_;
    gpu::ComputeKernel nms_;
    gpu::ComputeKernel hysteresis_;
    gpu::ComputeKernel xdog_;
    gpu::ComputeKernel composite_;
};

}  // namespace oxle::effects
