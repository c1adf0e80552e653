// The shape masks: one effect class for the rectangle (rounded corners), the
// ellipse and the closed bezier path mask. Consecutive masks on a layer form
// a run; scene evaluation gives the first mask of a run copies of the
// others as children and marks the others "masks.@inRun". The first mask
// combines the coverage of the whole run, each mask with its mode, invert,
// opacity, expansion and feather, and cuts the layer out to it; every
// follower copies its input, so the run is applied once. Rectangles and
// ellipses are worked out from their distance fields (feathered with a
// Gaussian edge); paths are filled anti-aliased on the CPU canvas, then
// grown or shrunk and feathered by blurring. A path without expansion is
// filled into a plane of one float a texel over its box only and blurred
// only where its coverage reaches; when every mask of a run is such a path,
// a rectangle or an ellipse, the run is combined and the layer cut out in a
// single pass, else mask by mask into a plane of the run's coverage. Either
// way every value is the one the texture passes mask by mask give.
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

namespace oxle::canvas {
struct Mask;
}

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

    // The uniform of "shape-mask-fill-combine" (64 bytes), which combines one
    // mask into the run's coverage, a plane of floats (see MaskPlanePass)
    // read and written in place. The mask's coverage (0 outside `box`): with
    // source 0 read from a plane, which with step above 1 holds the stepped
    // blur's samples (samplesW x samplesH) whose cubic fill is the coverage;
    // with 1 the red of a texture; with 2 the distance field of binding 4's
    // Coverage. With `whole` every texel is combined, else the box's alone
    // (where a coverage of 0 leaves the run's coverage as it is). A start of
    // 0 or more stands for the run's coverage so far (the run's first mask).
    // 16 x 16 workgroups from tile (tiles[0], tiles[1]) on.
    struct FillCombine {
        std::int32_t step = 0;
        std::int32_t samplesW = 0, samplesH = 0;
        std::int32_t whole = 1;
        std::int32_t box[4] = {0, 0, 0, 0};  // x0, y0, x1, y1 (texels)
        std::int32_t tiles[2] = {0, 0};
        std::int32_t source = 0;
        float start = -1;
        std::int32_t width = 0, height = 0;  // the run's texels
        std::int32_t pad0 = 0, pad1 = 0;
    };

    // One mask of "shape-mask-run" (96 bytes), a storage array of them: a
    // path's coverage as FillCombine reads it (source 0; step, samples and
    // box), from its rows of the stacked planes (from firstRow on: the
    // coverage planes with step 0 or 1, else the samples), or a rectangle's
    // or ellipse's distance field (source 2); and its combine. Tiles outside
    // the box of a path whose combine keeps a coverage of 0 pass it over.
    struct RunMask {
        std::int32_t source = 0;
        std::int32_t step = 0;
        std::int32_t samplesW = 0, samplesH = 0;
        std::int32_t box[4] = {0, 0, 0, 0};
        std::int32_t firstRow = 0;
        std::int32_t keepsZero = 0;  // 1: a coverage of 0 leaves the run's as it is
        std::int32_t pad[2] = {0, 0};
        Combine combine;
        Coverage coverage;
    };
    // The uniform of "shape-mask-run" (16 bytes): the masks, the run's start
    // value and its texels.
    struct RunParams {
        std::int32_t count = 0;
        float start = 0;
        std::int32_t width = 0, height = 0;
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
    ~ShapeMask() override;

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
    // Whether the path mask goes through its coverage plane (no expansion;
    // a hard edge or a stepped blur), and that route: the path's coverage
    // drawn into a plane over its box only, its blur worked out where it is
    // not 0, and the result combined into acc in place.
    static bool planeRoute(const Mask& mask);
    // The coverage bytes of path mask `index` into its plane, from row
    // firstRow of `planes` on; the box they cover (empty for none).
    std::array<std::int32_t, 4> drawPlane(const Mask& mask, std::size_t index, const Mapping& mapping,
                                          const gpu::Texture& planes, int firstRow, int width, int height);
    // The run in three passes (every path's blur rows, then its samples, then
    // the combines and the cut-out in one), when every mask allows it.
    bool encodeRun(const std::vector<Mask>& masks, const Mapping& mapping, const gpu::Texture& source,
                   const gpu::Texture& destination, int width, int height);
    void combinePlanePath(const Mask& mask, std::size_t index, const Combine& combine, FillCombine f,
                          const Mapping& mapping, const gpu::Texture& acc, int width, int height);

    gpu::Context& ctx_;
    TexturePool pool_;
    gpu::CommandEncoder* encoder_ = nullptr;
    gpu::ComputeKernel cov_;
    gpu::ComputeKernel combine_;
    gpu::ComputeKernel covCombine_;
    gpu::ComputeKernel apply_;
    gpu::ComputeKernel blur_;
    gpu::ComputeKernel shape_;
    gpu::ComputeKernel planeBlur_;
    gpu::ComputeKernel fillCombine_;
    gpu::ComputeKernel planeApply_;
    gpu::ComputeKernel run_;
    std::vector<RunMask> runMasks_;  // kept between frames, as are the passes'
    std::vector<MaskPlanePass> rowPasses_, columnPasses_;
    int stackedPaths_ = 0;  // the paths the stacked planes have room for
    MaskBlur blurPasses_;
    std::vector<canvas::Mask> pathCoverage_;  // each path mask's 8-bit coverage, kept between frames
};

}  // namespace oxle::effects
