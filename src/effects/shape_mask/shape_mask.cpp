/*
 * Multiplies no pixels itself but records the GPU passes that gather rectangle, ellipse and path
 * masks into one accumulated coverage and apply it to a layer. An effect's own mask and those of
 * its direct children form an ordered run, read into plain values by masksOf and placed in the
 * texture by mapping. encode offers the run to encodeRun first; if that declines, it combines the
 * masks one after another in a pooled plane and finishes with one apply pass. The helper passes
 * record through encoder_, which encode sets before calling them and clears before it returns.
 */
#include "effects/shape_mask.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <utility>
#include <variant>

#include "canvas/coverage.h"
#include "effects/blur_shared.h"
#include "effects/prelude.h"
#include "effects/shape_mask/passes.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// The settings every shape mask has, under its own prefix.
struct MaskSettings {
    ChoiceParam mode;
    FlagParam invert;
    NumberParam feather;
    NumberParam expansion;
    NumberParam opacity;
};
// Feather and expansion are multiplied by the render scale when read, while opacity is a
// percentage: masksOf divides it by 100, so the 100 given here becomes 1.
constexpr MaskSettings settings(std::string_view id, const char* mode, const char* invert, const char* feather,
                                const char* expansion, const char* opacity) {
    return {{id, mode, 0}, {id, invert, false}, {id, feather, 0}, {id, expansion, 0}, {id, opacity, 100}};
}
constexpr MaskSettings kRect = settings(kRectMaskId, "rectMask.mode", "rectMask.invert", "rectMask.feather",
                                        "rectMask.expansion", "rectMask.opacity");
constexpr MaskSettings kShapeMaskCircle = settings(kCircleMaskId, "circleMask.mode", "circleMask.invert",
                                                   "circleMask.feather", "circleMask.expansion", "circleMask.opacity");
constexpr MaskSettings kPoly = settings(kPolyMaskId, "polyMask.mode", "polyMask.invert", "polyMask.feather",
                                        "polyMask.expansion", "polyMask.opacity");
constexpr PointParam kRectCenter{kRectMaskId, "rectMask.center"};
constexpr PointParam kRectSize{kRectMaskId, "rectMask.size"};
constexpr NumberParam kRectRoundness{kRectMaskId, "rectMask.roundness", 0};
constexpr PointParam kCircleCenter{kCircleMaskId, "circleMask.center"};
constexpr PointParam kCircleSize{kCircleMaskId, "circleMask.size"};
constexpr const char* kPathId = "polyMask.path";
constexpr ParamSpec kPathSpec{kPolyMaskId, kPathId, core::ValueType::Path};
// Hidden: set by scene evaluation on every mask of a run but its first.
constexpr FlagParam kInRun{kRectMaskId, "masks.@inRun", false};

constexpr auto kRectParams = paramTable(kRectCenter, kRectSize, kRectRoundness, kRect.mode, kRect.invert, kRect.feather,
                                        kRect.expansion, kRect.opacity);
constexpr auto kCircleParams =
    paramTable(kCircleCenter, kCircleSize, kShapeMaskCircle.mode, kShapeMaskCircle.invert, kShapeMaskCircle.feather,
               kShapeMaskCircle.expansion, kShapeMaskCircle.opacity);
// Written out by hand because the path is a bare ParamSpec with no typed reader; validPath looks
// it up by kPathId instead. The array's length must follow any setting added to MaskSettings.
constexpr std::array<ParamSpec, 6> kPolyParams{
    kPathSpec,           kPoly.mode.spec(), kPoly.invert.spec(), kPoly.feather.spec(), kPoly.expansion.spec(),
    kPoly.opacity.spec()};

// The numbers in a signature's text are binding slots, and dispatchOver passes its binds in that
// same order. Reordering either side alone would hand a kernel the wrong resource.
constexpr KernelSignature kCovKernel{
    "shape-mask-cov",
    {16, 16, 1},
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "0 dst: texture_storage_2d<rgba32float, write>, 1 C: uniform Cov"};
constexpr KernelSignature kShapeMaskCombineKernel{
    "shape-mask-combine",
    {16, 16, 1},
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "0 acc: texture_2d<f32>, 1 cov: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 M: uniform Combine"};
constexpr KernelSignature kCovCombineKernel{
    "shape-mask-cov-combine",
    {16, 16, 1},
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "0 acc: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 C: uniform Cov, "
    "3 M: uniform Combine"};
constexpr KernelSignature kApplyKernel{
    "shape-mask-apply",
    {16, 16, 1},
    "struct Apply { start: f32, pad0: f32, pad1: f32, pad2: f32 }; "
    "0 src: texture_2d<f32>, 1 acc: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 A: uniform Apply"};
// Here the accumulator is a single read_write binding, where the combine kernels above read acc
// and write a separate dst. That is what lets encode keep one accumulator for the whole run
// instead of swapping two.
constexpr KernelSignature kMaskFillCombineKernel{
    "shape-mask-fill-combine",
    {16, 16, 1},
    "struct Fill { step: i32, samplesW: i32, samplesH: i32, whole: i32, box: vec4i, tiles: vec2i, source: i32, "
    "start: f32, width: i32, height: i32, pad0: i32, pad1: i32 }; "
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "0 plane: texture_2d<f32>, 1 acc: texture_storage_2d<rgba32float, read_write>, 2 F: uniform Fill, "
    "3 M: uniform Combine, 4 C: uniform Cov"};
constexpr KernelSignature kMaskPlaneApplyKernel{
    "shape-mask-plane-apply",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 acc: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kMaskRunKernel{
    "shape-mask-run",
    {16, 16, 1},
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "struct Mask { source: i32, step: i32, samplesW: i32, samplesH: i32, box: vec4i, firstRow: i32, keepsZero: i32, "
    "pad: vec2i, "
    "combine: Combine, coverage: Cov }; "
    "struct Run { count: i32, start: f32, width: i32, height: i32 }; "
    "0 planes: texture_2d<f32>, 1 samples: texture_2d<f32>, 2 src: texture_2d<f32>, "
    "3 dst: texture_storage_2d<rgba32float, write>, 4 masks: storage array<Mask>, 5 R: uniform Run"};
constexpr KernelSignature kMaskPlaneBlurKernel{"shape-mask-plane-blur", {16, 16, 1}, kMaskPlaneBlurBindings};
constexpr KernelSignature kShapeMaskBlurKernel{"shape-mask-blur", {16, 16, 1}, kMaskBlurBindings};
constexpr KernelSignature kShapeMaskShapeKernel{"shape-mask-shape", {16, 16, 1}, kMaskShapeBindings};

// These sizes tie the C++ structs to the layouts spelled out in the signatures. RunMask, for
// example, is 16 bytes of source, step and sample counts, 16 of box, 16 of firstRow, keepsZero and
// pad, 16 of Combine and 32 of Coverage: 96. A field added on one side alone shifts what the
// kernel reads.
static_assert(sizeof(ShapeMask::Coverage) == 32);
static_assert(sizeof(ShapeMask::Combine) == 16);
static_assert(sizeof(ShapeMask::Apply) == 16);
static_assert(sizeof(ShapeMask::FillCombine) == 64);
static_assert(sizeof(ShapeMask::RunMask) == 96);
static_assert(sizeof(ShapeMask::RunParams) == 16);

const MaskSettings& settingsOf(ShapeMask::Kind kind) {
    return kind == ShapeMask::Kind::Rect ? kRect : kind == ShapeMask::Kind::Ellipse ? kShapeMaskCircle : kPoly;
}

}  // namespace

namespace shape_mask {

// A closed path of at least three vertices, or null.
const core::Path* validPath(const core::SceneEffect& e) {
    // A parameter holding some other type gives null just as a missing one does. masksOf drops
    // path masks that fail this test, so encode can dereference the result without checking again.
    const core::Value* v = e.param(kPathId);
    const core::Path* p = v ? std::get_if<core::Path>(v) : nullptr;
    return p && p->closed && p->v.size() >= 3 ? p : nullptr;
}

}  // namespace shape_mask

std::unique_ptr<Effect> makeShapeMask(gpu::Context& context) { return std::make_unique<ShapeMask>(context); }

std::span<const ParamSpec> rectMaskParams() { return kRectParams; }
std::span<const ParamSpec> circleMaskParams() { return kCircleParams; }
std::span<const ParamSpec> polyMaskParams() { return kPolyParams; }

// blurPasses_ is handed pool_ and blur_. Members are built in the class's declaration order, not
// in this list's, so those two have to stay declared ahead of it.
ShapeMask::ShapeMask(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      cov_(kernel(context, kCovKernel, shape_mask::runCoverage)),
      combine_(kernel(context, kShapeMaskCombineKernel, shape_mask::runShapeMaskCombine)),
      covCombine_(kernel(context, kCovCombineKernel, shape_mask::runCovCombine)),
      apply_(kernel(context, kApplyKernel, shape_mask::runApply)),
      blur_(kernel(context, kShapeMaskBlurKernel, runMaskBlur)),
      shape_(kernel(context, kShapeMaskShapeKernel, runMaskShape)),
      planeBlur_(kernel(context, kMaskPlaneBlurKernel, runMaskPlaneBlur)),
      fillCombine_(kernel(context, kMaskFillCombineKernel, shape_mask::maskFillCombine)),
      planeApply_(kernel(context, kMaskPlaneApplyKernel, shape_mask::maskPlaneApply)),
      run_(kernel(context, kMaskRunKernel, shape_mask::maskRunPass)),
      blurPasses_(context, pool_, blur_, shape_mask::kShapeMaskSlotBlurScratch) {}

ShapeMask::~ShapeMask() = default;

// An effect flagged as inside a run gives an empty list, which encode turns into a plain copy. The
// flag is tested on the effect itself but not on its children, so flagged children still join the
// run. The order is the effect first, then its children, one level deep.
std::vector<ShapeMask::Mask> ShapeMask::masksOf(const core::SceneEffect& effect, double scale) {
    std::vector<Mask> masks;
    if (kInRun(effect)) return masks;
    const auto add = [&](const core::SceneEffect& e) {
        Mask m;
        // The mask points into the caller's effect tree and owns nothing, so the list must not
        // outlive the effect it was read from.
        m.effect = &e;
        if (e.effect == kRectMaskId) {
            m.kind = Kind::Rect;
        } else if (e.effect == kCircleMaskId) {
            m.kind = Kind::Ellipse;
        } else if (e.effect == kPolyMaskId && shape_mask::validPath(e)) {
            m.kind = Kind::Path;
        } else {
            // An unknown effect or an unusable path is left out altogether instead of counting as
            // empty coverage. An Intersect path with two vertices therefore leaves the run's
            // result alone rather than wiping it, and the next mask may become the first.
            return;
        }
        const MaskSettings& s = settingsOf(m.kind);
        const std::int64_t mode = s.mode(e);
        // Mode numbers outside 0 to 3 all end up as Difference, so the cast never sees a number
        // from outside that range: both 4 and -1 give Difference.
        m.mode = mode >= 0 && mode <= 3 ? static_cast<Mode>(mode) : Mode::Difference;
        m.invert = s.invert(e);
        m.opacity = clamp01(s.opacity(e) / 100);
        // The finite check has to come before the clamp, because NaN fails both of the clamp's
        // comparisons and would pass through. Negative values are kept, since they shrink the
        // shape. An expansion of 10 at scale 0.5 becomes 5 texels.
        m.expansion = std::clamp(finiteOr(s.expansion(e) * scale, 0), -kMaxBlurTexels, kMaxBlurTexels);
        m.feather = blurAmount(s.feather(e) * scale);
        masks.push_back(m);
    };
    add(effect);
    for (const core::SceneEffect& child : effect.children) add(child);
    return masks;
}

ShapeMask::Mapping ShapeMask::mapping(const core::SceneEffect& effect, double scale, int w, int h) {
    Mapping m;
    m.scale = scale;
    m.origin = effect.layerOrigin;
    m.offset = {std::floor((w - std::ceil(effect.layerSize.x * scale)) * 0.5),
                std::floor((h - std::ceil(effect.layerSize.y * scale)) * 0.5)};
    return m;
}

// Meant for rectangles and ellipses; anything that is not a rectangle is read through the circle's
// parameters, so a path must not come here. With no centre or size set, the shape sits at the
// layer's centre and is half as large: a layer 200 wide at scale 1 gives a width of 100 and a
// halfSize of 50.
ShapeMask::Coverage ShapeMask::coverage(const Mask& mask, const Mapping& mapping) {
    const core::SceneEffect& e = *mask.effect;
    const bool rect = mask.kind == Kind::Rect;
    const core::Vec2 half{e.layerSize.x * 0.5, e.layerSize.y * 0.5};
    const core::Vec2 center =
        (rect ? kRectCenter : kCircleCenter)(e, {e.layerOrigin.x + half.x, e.layerOrigin.y + half.y});
    const core::Vec2 size = (rect ? kRectSize : kCircleSize)(e, half);
    Coverage c;
    const core::Vec2 at = mapping.map(center);
    c.center[0] = static_cast<float>(at.x);
    c.center[1] = static_cast<float>(at.y);
    // The sign of a size is dropped, so a negative width gives the same shape as its positive
    // twin.
    c.halfSize[0] = static_cast<float>(std::abs(size.x) * mapping.scale * 0.5);
    c.halfSize[1] = static_cast<float>(std::abs(size.y) * mapping.scale * 0.5);
    if (rect) {
        // Roundness is a percentage of half the shorter side, so 100 gives fully round ends. A 200
        // by 100 rectangle at 50 % and scale 1 gets a radius of 100 * 50 / 100 * 0.5 = 25 texels.
        const double percent = std::clamp(finiteOr(kRectRoundness(e), 0), 0.0, 100.0);
        c.roundness =
            static_cast<float>(mapping.scale * std::min(std::abs(size.x), std::abs(size.y)) * percent / 100 * 0.5);
    }
    c.expansion = static_cast<float>(mask.expansion);
    // Feather is a width in texels and the blur wants a sigma, which is half of it; encode halves
    // a path's feather the same way, so all kinds soften alike.
    c.sigma = static_cast<float>(mask.feather * 0.5);
    c.kind = rect ? 0 : 1;
    return c;
}

// Sizes are given in texels and turned into groups of 16 by 16, the workgroup size every signature
// above declares. encoder_ is dereferenced unchecked, so this may run only while encode has it
// set.
void ShapeMask::dispatchOver(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h) {
    dispatch(ctx_, *encoder_, k, binds, groups16(static_cast<std::uint32_t>(w)),
             groups16(static_cast<std::uint32_t>(h)));
}

void ShapeMask::copy(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                     int width, int height) {
    encoder.copyTextureToTexture({source}, {destination},
                                 {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
}

void ShapeMask::applyPass(const gpu::Texture& source, const gpu::Texture& acc, const gpu::Texture& destination,
                          float start, int width, int height) {
    Apply a;
    a.start = start;
    if (start >= 0) {
        const gpu::Texture placeholder = pool_.get(shape_mask::kSlotPlaceholder, 1, 1);
        dispatchOver(apply_, {placeholder, placeholder, destination, uniform(ctx_, a)}, width, height);
    } else {
        dispatchOver(apply_, {source, acc, destination, uniform(ctx_, a)}, width, height);
    }
}

gpu::Texture ShapeMask::blur(const gpu::Texture& texture, float sigma, int width, int height) {
    return blurPasses_.run(*encoder_, texture, sigma, width, height);
}

void ShapeMask::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    // An empty source records nothing and leaves the destination as it was.
    if (source.width() == 0 || source.height() == 0) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const std::vector<Mask> masks = masksOf(effect, scale);
    if (masks.empty()) {
        copy(encoder, source, destination, W, H);
        return;
    }
    encoder_ = &encoder;
    const Mapping m = mapping(effect, scale, W, H);
    // A true result means the run is already in the destination, so encode stops here. The early
    // return has to clear encoder_ too, or it would keep pointing at the caller's encoder.
    if (encodeRun(masks, m, source, destination, W, H)) {
        encoder_ = nullptr;
        return;
    }
    // The run's coverage, one float a texel, combined into in place; the
    // first mask combines with the start value instead of reading it.
    const gpu::Texture acc = pool_.get(shape_mask::kSlotAcc, maskPlaneTexels(W), H);
    // Subtracting from nothing or intersecting with nothing would always leave nothing, so a run
    // opening with either starts from full coverage; a leading Subtract circle keeps everything
    // but the circle. Other modes start from 0.
    const bool startFull = masks.front().mode == Mode::Subtract || masks.front().mode == Mode::Intersect;
    float start = startFull ? 1.0f : 0.0f;
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const Mask& mask = masks[i];
        Combine c;
        c.mode = static_cast<std::int32_t>(mask.mode);
        c.invert = mask.invert ? 1 : 0;
        c.opacity = static_cast<float>(mask.opacity);
        FillCombine f;
        // Hands the start value to the first mask and -1 to the rest: a run opening with Intersect
        // sends 1, -1, -1. acc is not cleared beforehand, so the first mask's pass must be the one
        // carrying the start value, whichever branch below records it.
        f.start = std::exchange(start, -1.0f);
        f.width = W;
        f.height = H;
        if (mask.kind != Kind::Path) {
            // A rectangle's or ellipse's coverage is worked out where it is combined.
            f.source = 2;
            const gpu::Texture placeholder = pool_.get(shape_mask::kSlotPlaceholder, 1, 1);
            dispatchOver(fillCombine_,
                         {placeholder, acc, uniform(ctx_, f), uniform(ctx_, c), uniform(ctx_, coverage(mask, m))}, W,
                         H);
            continue;
        }
        if (planeRoute(mask)) {
            combinePlanePath(mask, i, c, f, m, acc, W, H);
            continue;
        }
        // Each path takes a slot numbered by its place in the run, so the slots from kSlotPath
        // upwards belong to paths; a fixed slot placed above it could collide in a long run.
        gpu::Texture cov = pool_.get(shape_mask::kSlotPath + static_cast<int>(i), W, H);
        drawPath(*shape_mask::validPath(*mask.effect), m, cov);
        // Expansion comes before feather so that the edge is moved while still sharp and only then
        // softened. The size is compared without its sign because a negative expansion shrinks;
        // shifts below kMinMaskTexels skip both passes.
        if (std::abs(mask.expansion) >= kMinMaskTexels) {
            const EdgeShift shift = edgeShift(mask.expansion);
            const gpu::Texture blurred = blur(cov, shift.sigma, W, H);
            const gpu::Texture grown = pool_.get(shape_mask::kShapeMaskSlotGrown, W, H);
            dispatchOver(shape_, {cov, blurred, grown, uniform(ctx_, shift.shape)}, W, H);
            cov = grown;
        }
        // blurred has been read by the shape pass by now, so this second blur may reuse the same
        // scratch slot.
        if (mask.feather >= kMinMaskTexels) cov = blur(cov, static_cast<float>(mask.feather * 0.5), W, H);
        f.source = 1;
        // The path's coverage is already in the plane, so the default Coverage only fills its
        // binding.
        dispatchOver(fillCombine_, {cov, acc, uniform(ctx_, f), uniform(ctx_, c), uniform(ctx_, Coverage{})}, W, H);
    }
    dispatchOver(planeApply_, {source, acc, destination}, W, H);
    encoder_ = nullptr;
}

}  // namespace oxle::effects
