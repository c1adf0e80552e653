// The shape masks: one effect class for the rectangle (rounded corners), the
// ellipse and the closed bezier path mask. Consecutive masks on a layer form
// a run; scene evaluation gives the first mask of a run copies of the
// others as children and marks the others "masks.@inRun". The first mask
// combines the coverage of the whole run, each mask with its mode, invert,
// opacity, expansion and feather, and cuts the layer out to it; every
// follower copies its input, so the run is applied once. Rectangles and
// ellipses are worked out from their distance fields (feathered with a
// Gaussian edge); paths are filled anti-aliased on the CPU canvas, then
// grown or shrunk and feathered by blurring.
//
// Thread rule: an instance belongs to its registry's renderer thread; its
// texture pool is reused by every encode, so two encodes on one instance
// must not overlap. Path masks are drawn into their pool slots while the
// encode is recorded, before the recorded passes run.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/mask_kernels.h"
#include "effects/texture_pool.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kRectMaskId = "oxle.rectMask";
constexpr std::string_view kCircleMaskId = "oxle.circleMask";
constexpr std::string_view kPolyMaskId = "oxle.polyMask";

// One factory for all three ids.
std::unique_ptr<Effect> makeShapeMask(gpu::Context& context);
std::span<const ParamSpec> rectMaskParams();
std::span<const ParamSpec> circleMaskParams();
std::span<const ParamSpec> polyMaskParams();

class ShapeMask final : public Effect {
public:
    enum class Kind : std::int32_t { Rect = 0, Ellipse = 1, Path = 2 };
    enum class Mode : std::int32_t { Add = 0, Subtract = 1, Intersect = 2, Difference = 3 };

    // The uniform of "shape-mask-cov" (32 bytes).
    struct Coverage {
        float center[2] = {0, 0};    // texels
        float halfSize[2] = {0, 0};  // texels
        float roundness = 0;         // corner radius, texels
        float expansion = 0;         // texels; minus shrinks
        float sigma = 0;             // texels; 0 hard
        std::int32_t kind = 0;       // 0 rectangle, 1 ellipse
    };
    // The uniform of "shape-mask-combine" (16 bytes).
    struct Combine {
        std::int32_t mode = 0;  // Mode
        std::int32_t invert = 0;
        float opacity = 1;  // 0 .. 1
        std::int32_t pad = 0;
    };
    // The uniform of "shape-mask-apply" (16 bytes).
    struct Apply {
        float start = -1;  // >= 0: fill red with it; < 0: the source cut out
        float pad0 = 0, pad1 = 0, pad2 = 0;
    };

    // One mask of a run as the encode reads it.
    struct Mask {
        const core::SceneEffect* effect = nullptr;
        Kind kind = Kind::Rect;
        Mode mode = Mode::Add;
        bool invert = false;
        double opacity = 1;    // 0 .. 1
        double expansion = 0;  // texels
        double feather = 0;    // texels, >= 0
    };

    // Where a run's masks land in the texture: layer units to texels.
    struct Mapping {
        core::Vec2 offset;  // texels of the content's top-left corner
        core::Vec2 origin;  // the content origin, layer units
        double scale = 1;
        core::Vec2 map(core::Vec2 p) const {
            return {offset.x + (p.x - origin.x) * scale, offset.y + (p.y - origin.y) * scale};
        }
    };

    explicit ShapeMask(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The masks of the run that starts at the effect (empty for a follower):
    // the effect and its children in order, invalid path masks left out.
    static std::vector<Mask> masksOf(const core::SceneEffect& effect, double scale);
    // The mapping of a w x h texture over the effect's content.
    static Mapping mapping(const core::SceneEffect& effect, double scale, int w, int h);
    // The coverage uniform of a rectangle or ellipse mask.
    static Coverage coverage(const Mask& mask, const Mapping& mapping);

    // A texture-to-texture copy of width x height texels.
    void copy(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination, int width,
              int height);
    // start >= 0: fills the destination's red with start (the slot-9
    // placeholder bound as source and acc); start < 0: the source times
    // clamp(acc.red, 0, 1).
    void applyPass(const gpu::Texture& source, const gpu::Texture& acc, const gpu::Texture& destination, float start,
                   int width, int height);
    // Horizontal pass into slot 6, vertical into slot 8 or 7 by turns.
    gpu::Texture blur(const gpu::Texture& texture, float sigma, int width, int height);

private:
    // Fills the path anti-aliased, non-zero, into the slot's texture (red
    // is the coverage).
    void drawPath(const core::Path& path, const Mapping& mapping, const gpu::Texture& target);
    void dispatchOver(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::CommandEncoder* encoder_ = nullptr;
    gpu::ComputeKernel cov_;
    gpu::ComputeKernel combine_;
    gpu::ComputeKernel covCombine_;
    gpu::ComputeKernel apply_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel shape_;
    MaskBlur blurPasses_;
};

}  // namespace oxle::effects
