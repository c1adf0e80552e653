// Heatmap: its parameters and how a scene effect's values become the
// passes' uniforms, the reach of its glows and blurs and their tap weights,
// and the encode that runs the passes.
#include "effects/heatmap.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "effects/blur_shared.h"
#include "effects/heatmap/passes.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

// Turns a scene effect's values into three uniform blocks and three blur widths, then records the
// passes that draw the effect. The read step does the conversion from layer units to texels;
// encode then makes an inner and an outer glow from the source, draws the palette texture, blurs
// it if asked, and hands everything to the final pass. The blurs share one routine that picks
// between a plain two-pass blur and a stepped one for large widths, with tap weights cached per
// blur step. The two reach methods repeat the outer glow's on/off test, so thresholds must stay
// the same in all three places.
constexpr ChoiceParam kHeatmapPalette{kHeatmapId, "heatmap.palette", 0};
constexpr GradientTextParam kHeatmapColors{kHeatmapId, "heatmap.colors"};
constexpr NumberParam kCycles{kHeatmapId, "heatmap.cycles", 1};
constexpr NumberParam kPhase{kHeatmapId, "heatmap.phase", 0};
constexpr NumberParam kHeatmapSpeed{kHeatmapId, "heatmap.speed", 0.5};
constexpr NumberParam kDisplaceAmount{kHeatmapId, "heatmap.displaceAmount", 0.2};
constexpr NumberParam kDisplaceSize{kHeatmapId, "heatmap.displaceSize", 1};
constexpr NumberParam kDisplaceSpeed{kHeatmapId, "heatmap.displaceSpeed", 0.2};
// Serves both as the parameter's default and as the value heatmapOctaves puts in place of NaN.
constexpr double kDisplaceComplexityFallback = 2;
constexpr NumberParam kDisplaceComplexity{kHeatmapId, "heatmap.displaceComplexity", kDisplaceComplexityFallback};
constexpr ChoiceParam kBlurType{kHeatmapId, "heatmap.blurType", 0};
constexpr NumberParam kBlurSize{kHeatmapId, "heatmap.blurSize", 30};
constexpr PointParam kHeatmapCenter{kHeatmapId, "heatmap.center"};
constexpr NumberParam kHeatmapRadius{kHeatmapId, "heatmap.radius", 0.5};
constexpr NumberParam kRampStart{kHeatmapId, "heatmap.rampStart", 1};
constexpr NumberParam kRampEnd{kHeatmapId, "heatmap.rampEnd", 0};
constexpr NumberParam kInnerSize{kHeatmapId, "heatmap.innerSize", 30};
constexpr NumberParam kInnerStrength{kHeatmapId, "heatmap.innerStrength", 1};
constexpr NumberParam kInnerSoftness{kHeatmapId, "heatmap.innerSoftness", 1};
constexpr NumberParam kOuterSize{kHeatmapId, "heatmap.outerSize", 100};
constexpr NumberParam kOuterStrength{kHeatmapId, "heatmap.outerStrength", 1};
constexpr NumberParam kOuterSoftness{kHeatmapId, "heatmap.outerSoftness", 1};
constexpr FlagParam kShowTexture{kHeatmapId, "heatmap.showTexture", false};
constexpr FlagParam kShowField{kHeatmapId, "heatmap.showField", false};
// This table is what heatmapParams hands out. A parameter declared above but left out here could
// still be read by Heatmap::read, yet would be absent from that list.
constexpr auto kHeatmapParams = paramTable(
    kHeatmapPalette, kHeatmapColors, kCycles, kPhase, kHeatmapSpeed, kDisplaceAmount, kDisplaceSize, kDisplaceSpeed,
    kDisplaceComplexity, kBlurType, kBlurSize, kHeatmapCenter, kHeatmapRadius, kRampStart, kRampEnd, kInnerSize,
    kInnerStrength, kInnerSoftness, kOuterSize, kOuterStrength, kOuterSoftness, kShowTexture, kShowField);

// One past the presets. It is compared with the raw choice, before the clamp to kLastPreset, and
// kLastPreset has to stay the last index of kHeatmapPalettes.
constexpr std::int64_t kOwnGradient = 7;
constexpr std::int64_t kLastPreset = 6;
constexpr double kMinCycles = 0.05;
// Keeps the displacement size above zero, since runTexture divides layer coordinates by it.
constexpr double kMinDisplaceSize = 0.01;
constexpr double kDisplaceUnit = 1000;  // layer pixels per unit of displace size
constexpr double kHeatmapMinRadius = 0.01;
constexpr double kMinSoftness = 0.1;
constexpr double kOuterOff = 0.001;  // outer strength at or below which the outer glow is off
constexpr double kMinSigma = 0.01;   // texels; smaller blurs do nothing
// Gaussian taps reach this many sigmas to each side, and the padding is computed from the same
// factor so that it covers the glow.
constexpr double kReachPerSigma = 3.5;
constexpr double kHeatmapMaxReach = 4000;
// A box of half-width r has a standard deviation of about r divided by the square root of 3, so
// this factor gives a box blur about the same spread as a Gaussian of that sigma.
constexpr float kBoxPerSigma = 1.73f;

// Pool slots.
constexpr int kSlotTemp = 0;
// Each glow has its own slot because both must still hold their results when the final pass reads
// them; only the temporary is shared.
constexpr int kSlotInner = 1;
constexpr int kSlotOuter = 2;
constexpr int kSlotPalette = 3;
constexpr int kSlotPaletteBlur = 4;
// blur adds twice the step index to this slot and the next, so the palette's step 2 uses 9 and 10.
// A new blur step needs two further free slots.
constexpr int kSlotHeatRows = 5;     // 5, 7, 9: one per blur step
constexpr int kSlotHeatSamples = 6;  // 6, 8, 10

// Blur steps, each with its own tap weights.
constexpr std::size_t kStepInner = 0;
// These indices select the cached weights as well as the pool slots. If two blurs of different
// sigma shared one, each would replace the other's weights every frame.
constexpr std::size_t kStepOuter = 1;
constexpr std::size_t kStepPalette = 2;

// The numbered bindings are the order in which blur lists its resources at dispatch. The struct
// text repeats the fields of Heatmap::BlurParams, so a change to one has to be made in the other
// too.
constexpr KernelSignature kHeatmapBlurKernel{
    "heatmap-blur",
    {16, 16, 1},
    "struct BlurParams { sigma: f32, horizontal: i32, box: i32, alphaOnly: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform BlurParams, 3 W: storage array<f32>"};
constexpr KernelSignature kSteppedKernel{
    "heatmap-stepped-blur",
    {16, 16, 1},
    "struct SteppedParams { sigma: f32, horizontal: i32, step: i32, packed: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform SteppedParams, 3 W: storage array<f32>"};
// Fill takes no weights: it only spreads the already blurred samples over the destination, so its
// dispatch lists three resources instead of four.
constexpr KernelSignature kHeatmapFillKernel{
    "heatmap-stepped-fill",
    {16, 16, 1},
    "struct SteppedParams { sigma: f32, horizontal: i32, step: i32, packed: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform SteppedParams"};
constexpr KernelSignature kTextureKernel{
    "heatmap-texture",
    {16, 16, 1},
    "struct Params { originX: f32, originY: f32, layerH: f32, dispAmt: f32, dispSize: f32, dispEvo: f32, "
    "cycles: f32, phase: f32, dispOct: i32, palette: i32, pad0: i32, pad1: i32 };\n"
    "struct Custom { on: i32, pad0: i32, pad1: i32, pad2: i32 };\n"
    "fn simplex3; fn fbm; fn palette;\n"
    "0 dst: texture_storage_2d<rgba32float, write>, 1 P: uniform Params, 2 C: uniform Custom, "
    "3 G: uniform GradientStops"};
constexpr KernelSignature kHeatmapFinalKernel{
    "heatmap-final",
    {16, 16, 1},
    "struct Params { cx: f32, cy: f32, radiusPx: f32, rampStart: f32, rampEnd: f32, igSoft: f32, igStr: f32, "
    "ogSoft: f32, ogStr: f32, originY: f32, layerH: f32, showTex: i32, showField: i32, pad0: i32, pad1: i32, "
    "pad2: i32 };\n"
    "0 src: texture_2d<f32>, 1 inner: texture_2d<f32>, 2 outer: texture_2d<f32>, 3 tex: texture_2d<f32>, "
    "4 dst: texture_storage_2d<rgba32float, write>, 5 P: uniform Params"};

// The workgroup functions step through texels in blocks of kHeatmapGroup, so a different size in
// the signature would leave gaps or overlaps.
static_assert(kHeatmapBlurKernel.workgroupSize.x == heatmap::kHeatmapGroup &&
              kHeatmapBlurKernel.workgroupSize.y == heatmap::kHeatmapGroup);

// The uniform structs are made of 4-byte fields padded to a multiple of 16 bytes. These checks
// catch a field added on the C++ side only, but not two fields swapped.
static_assert(sizeof(Heatmap::BlurParams) == 16);
static_assert(sizeof(Heatmap::SteppedParams) == 16);
static_assert(sizeof(Heatmap::TextureParams) == 48);
static_assert(sizeof(Heatmap::Custom) == 16);
static_assert(sizeof(Heatmap::FinalParams) == 64);

}  // namespace

// Rounds half up and limits the result to 1 through kHeatmapMaxOctaves: 2.4 gives 2, 2.5 gives 3,
// and 0 or a negative gives 1. Both limits are tested before the cast, because converting an
// infinite or huge double to an integer is undefined.
std::int32_t heatmapOctaves(double complexity) {
    if (std::isnan(complexity)) complexity = kDisplaceComplexityFallback;
    const double v = complexity + 0.5;
    if (!(v >= 1)) return 1;
    if (v >= heatmap::kHeatmapMaxOctaves) return heatmap::kHeatmapMaxOctaves;
    return static_cast<std::int32_t>(v);
}

Heatmap::Heatmap(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      blur_(kernel(context, kHeatmapBlurKernel, heatmap::runHeatmapBlur)),
      texture_(kernel(context, kTextureKernel, heatmap::runTexture)),
      final_(kernel(context, kHeatmapFinalKernel, heatmap::runHeatmapFinal)),
      stepped_(kernel(context, kSteppedKernel, heatmap::runHeatmapSteppedBlur)),
      fill_(kernel(context, kHeatmapFillKernel, heatmap::runHeatmapSteppedFill)) {}

// Builds all uniforms from the effect without touching the GPU. Lengths are multiplied by the
// texel scale and points go through the layer-to-texture transform, so the look holds when the
// render resolution changes.
Heatmap::Settings Heatmap::read(const core::SceneEffect& effect) {
    Settings s;
    const double scale = texelScale(effect);
    const std::array<double, 4> rect = layerRect(effect);
    const core::Affine2& toTexture = layerToTexture(effect);
    // At least 2, so that the ramp's division by the height minus one stays at 1 or more.
    const double layerH = std::round(atLeast(rect[3] * scale, 2));
    const double time = effect.layerTime;
    // The layer's corner in texture coordinates. It need not be at zero, and runTexture subtracts
    // it so that the ramp begins at the layer's top and not at the texture's.
    const core::Vec2 origin = toTexture.map({rect[0], rect[1]});

    TextureParams& t = s.texture;
    t.originX = static_cast<float>(origin.x);
    t.originY = static_cast<float>(origin.y);
    t.layerH = static_cast<float>(layerH);
    t.dispAmt = static_cast<float>(atLeast(kDisplaceAmount(effect), 0));
    // Texels per unit of noise: size 1 at scale 0.5 gives 500.
    t.dispSize = static_cast<float>(scale * atLeast(kDisplaceSize(effect), kMinDisplaceSize) * kDisplaceUnit);
    t.dispEvo = static_cast<float>(time * kDisplaceSpeed(effect));
    t.cycles = static_cast<float>(atLeast(kCycles(effect), kMinCycles));
    // Degrees become cycles and the speed adds cycles over time. A phase of 90 at time 2 with
    // speed 0.5 gives 0.25 + 1 = 1.25, which the palette lookup wraps to 0.25.
    t.phase = static_cast<float>(kPhase(effect) / 360 + time * kHeatmapSpeed(effect));
    t.dispOct = heatmapOctaves(kDisplaceComplexity(effect));
    const std::int64_t palette = kHeatmapPalette(effect);
    t.palette = static_cast<std::int32_t>(std::clamp<std::int64_t>(palette, 0, kLastPreset));
    // Tests the unclamped choice. For 7 the clamped preset is 6, but runTexture ignores it while
    // this flag is set; a choice of 9 leaves the flag off and shows preset 6.
    s.custom.on = palette == kOwnGradient ? 1 : 0;

    FinalParams& f = s.final;
    // The fallback centre lies 30% in from the layer's left and top, so a 200 by 100 layer at the
    // origin gives (60, 30) before the transform.
    const core::Vec2 centre = toTexture.map(kHeatmapCenter(effect, {rect[0] + 0.3 * rect[2], rect[1] + 0.3 * rect[3]}));
    f.cx = static_cast<float>(centre.x);
    f.cy = static_cast<float>(centre.y);
    // The radius is a fraction of the shorter side: 0.5 on a 1920 by 1080 layer at scale 1 is 540
    // texels. It never drops below one texel.
    f.radiusPx = static_cast<float>(
        atLeast(atLeast(kHeatmapRadius(effect), kHeatmapMinRadius) * std::min(rect[2], rect[3]) * scale, 1));
    f.rampStart = static_cast<float>(kRampStart(effect));
    f.rampEnd = static_cast<float>(kRampEnd(effect));
    f.igSoft = static_cast<float>(atLeast(kInnerSoftness(effect), kMinSoftness));
    f.igStr = static_cast<float>(atLeast(kInnerStrength(effect), 0));
    f.ogSoft = static_cast<float>(atLeast(kOuterSoftness(effect), kMinSoftness));
    f.ogStr = static_cast<float>(atLeast(kOuterStrength(effect), 0));
    // Copied from the texture pass so that both passes place the layer's top and height alike.
    f.originY = t.originY;
    f.layerH = t.layerH;
    f.showTex = kShowTexture(effect) ? 1 : 0;
    f.showField = kShowField(effect) ? 1 : 0;

    // Blurs wider than the largest texture count as that wide.
    const auto sigma = [&](double size) {
        // A size is a sigma in layer units, so 30 at scale 0.5 becomes 15 texels.
        return static_cast<float>(std::min(scale * atLeast(size, 0), kMaxBlurTexels));
    };
    s.innerSigma = sigma(kInnerSize(effect));
    // A zero sigma makes encode bind the source itself in place of a blurred glow, which saves the
    // whole blur when the strength is negligible.
    s.outerSigma = atLeast(kOuterStrength(effect), 0) > kOuterOff ? sigma(kOuterSize(effect)) : 0;
    s.paletteSigma = sigma(kBlurSize(effect));
    s.paletteBox = kBlurType(effect) == 1;
    return s;
}

// Margin in texels for the outer glow at the given scale. A size of 100 at scale 1 gives 3.5 * 100
// + 2 = 352, plus 2, so 354; with the glow off it is 2. The limit is applied before the cast to
// int, and the negated comparisons send NaN to the small margin.
int Heatmap::padding(const core::SceneEffect& effect, double scale) const {
    const double sigma = atLeast(kOuterSize(effect), 0) * scale;
    if (!(atLeast(kOuterStrength(effect), 0) > kOuterOff) || !(sigma > kMinSigma)) return 2;
    return static_cast<int>(std::round(std::min(kReachPerSigma * sigma + 2, kHeatmapMaxReach))) + 2;
}

// The same reach in layer units, with no scale and no extra 2: size 100 gives 352, and a glow that
// is off gives 0.
double Heatmap::styleReach(const core::SceneEffect& effect) const {
    const double size = atLeast(kOuterSize(effect), 0);
    if (!(atLeast(kOuterStrength(effect), 0) > kOuterOff) || !(size > kMinSigma)) return 0;
    return std::round(std::min(kReachPerSigma * size + 2, kHeatmapMaxReach));
}

// Number of taps on each side of the centre. Sigma 10 gives 35 for the Gaussian and ceil(17.3) =
// 18 for the box. Zero, negative and NaN give 0, which encode reads as "no blur"; any positive
// sigma gives at least 1.
std::int64_t Heatmap::blurRadius(float sigma, bool box) {
    if (!(sigma > 0)) return 0;
    const float s = std::min(sigma, static_cast<float>(kMaxBlurTexels));
    const float r = std::ceil(box ? kBoxPerSigma * s : static_cast<float>(kReachPerSigma) * s);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(r));
}

// Distance between the samples of the stepped blur, an eighth of sigma rounded down, so 100 gives
// 12 once it is past the threshold. A result of 1 means the plain blur, which is what a box always
// gets.
std::int32_t Heatmap::blurStep(float sigma, bool box) {
    if (box || !(sigma >= kSteppedSigma)) return 1;
    return static_cast<std::int32_t>(std::min(sigma, static_cast<float>(kMaxBlurTexels)) / 8);
}

// Fills one array with 2R + 1 weights followed by 2R + 2 running sums that start at 0 and end with
// the total. The weight of any run of taps is then the difference of two sums. A box with R = 1
// gives 1, 1, 1, then 0, 1, 2, 3. The weights are not normalized.
void Heatmap::tapWeights(float sigma, bool box, std::vector<float>& out) {
    const std::int64_t R = blurRadius(sigma, box);
    const auto taps = static_cast<std::size_t>(2 * R + 1);
    out.resize(2 * taps + 1);
    // Sigma has to be positive for the Gaussian, as zero would divide 0 by 0 at the centre tap.
    // The callers skip the blur in that case.
    const float twoSigma2 = 2 * sigma * sigma;
    float sum = 0;
    for (std::int64_t i = -R; i <= R; ++i) {
        const auto j = static_cast<std::size_t>(i + R);
        const float fi = static_cast<float>(i);
        out[j] = box ? 1.0f : std::exp(-fi * fi / twoSigma2);
        out[taps + j] = sum;
        sum += out[j];
    }
    out[2 * taps] = sum;
}

// Size of the coarse sample grid. With step 12 a height of 1080 gives 1079 / 12 + 4 = 93 rows,
// three more than the 90 grid points inside it. A width of 1920 needs 163 columns, and packed four
// to a texel these round up to 41.
Heatmap::SteppedLayout Heatmap::steppedLayout(int width, int height, float sigma, bool alphaOnly) {
    SteppedLayout l;
    l.step = blurStep(sigma, false);
    l.rows = (height - 1) / l.step + 4;
    // Alpha alone takes four samples a texel.
    l.columns = alphaOnly ? ((width - 1) / l.step + 7) / 4 : (width - 1) / l.step + 4;
    return l;
}

// Rebuilds the step's weights only when sigma or the shape differs from the last call, or when
// there is no buffer yet. The returned reference points into the cache, so the next rebuild of the
// same step changes what it refers to.
const Bind& Heatmap::weightsOf(float sigma, bool box, std::size_t step) {
    Weights& w = weights_[step];
    // A buffer that recorded work may still read is never rewritten: new
    // weights get a buffer of their own.
    if (w.sigma != sigma || w.box != box || !w.bind.buffer) {
        tapWeights(sigma, box, weightScratch_);
        const std::size_t bytes = weightScratch_.size() * sizeof(float);
        w.bind = Bind(storageBuffer(ctx_, weightScratch_.data(), bytes), bytes);
        w.sigma = sigma;
        w.box = box;
    }
    return w.bind;
}

// Blurs along rows, then along columns. The plain path goes through the temporary, which has to
// differ from source and destination; the stepped path leaves it alone and uses two pool textures
// of its own.
void Heatmap::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                   const gpu::Texture& destination, float sigma, bool box, std::size_t step, bool alphaOnly) {
    const Bind& w = weightsOf(sigma, box, step);
    if (blurStep(sigma, box) > 1) {
        // Reached only for a Gaussian, which is why the layout can take its step without being
        // told the shape.
        const SteppedLayout l = steppedLayout(static_cast<int>(destination.width()),
                                              static_cast<int>(destination.height()), sigma, alphaOnly);
        const int slot = 2 * static_cast<int>(step);
        // Only the width is reduced here. The horizontal pass must visit every source row, because
        // the vertical pass that follows gathers from all of them.
        const gpu::Texture rows = pool_.get(kSlotHeatRows + slot, l.columns, static_cast<int>(source.height()));
        const gpu::Texture samples = pool_.get(kSlotHeatSamples + slot, l.columns, l.rows);
        SteppedParams q;
        q.sigma = sigma;
        q.step = l.step;
        // Must agree with the flag given to steppedLayout, since it decides how many samples one
        // texel of the grid holds.
        q.packed = alphaOnly ? 1 : 0;
        q.horizontal = 1;
        dispatch(ctx_, encoder, stepped_, {source, rows, uniform(ctx_, q), w}, groups16(rows.width()),
                 groups16(rows.height()));
        // The block is changed between dispatches, so each dispatch makes its own uniform from the
        // current values.
        q.horizontal = 0;
        dispatch(ctx_, encoder, stepped_, {rows, samples, uniform(ctx_, q), w}, groups16(samples.width()),
                 groups16(samples.height()));
        dispatch(ctx_, encoder, fill_, {samples, destination, uniform(ctx_, q)}, groups16(destination.width()),
                 groups16(destination.height()));
        return;
    }
    BlurParams p;
    p.sigma = sigma;
    p.box = box ? 1 : 0;
    p.alphaOnly = alphaOnly ? 1 : 0;
    p.horizontal = 1;
    dispatch(ctx_, encoder, blur_, {source, temporary, uniform(ctx_, p), w}, groups16(temporary.width()),
             groups16(temporary.height()));
    p.horizontal = 0;
    dispatch(ctx_, encoder, blur_, {temporary, destination, uniform(ctx_, p), w}, groups16(destination.width()),
             groups16(destination.height()));
}

// Records the passes in dependency order and nothing at all if either texture is absent. The three
// blurs can share one temporary because each has finished with it before the next one writes.
void Heatmap::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                     const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect);
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const gpu::Texture temp = pool_.get(kSlotTemp, W, H);
    const gpu::Texture palette = pool_.get(kSlotPalette, W, H);
    // The final pass reads the glows' alpha alone. A glow of no width is the
    // source itself (its blur copies every texel), read in place.
    const auto glow = [&](int slot, float sigma, std::size_t step) {
        // Glows are always Gaussian, hence the fixed shape in this test and in the blur call.
        if (blurRadius(sigma, false) == 0) return source;
        const gpu::Texture out = pool_.get(slot, W, H);
        blur(encoder, source, temp, out, sigma, false, step, true);
        return out;
    };
    const gpu::Texture inner = glow(kSlotInner, s.innerSigma, kStepInner);
    const gpu::Texture outer = glow(kSlotOuter, s.outerSigma, kStepOuter);
    // The gradient is bound even for a preset because the signature has a binding for it;
    // runTexture reads it only when the custom flag is set.
    dispatch(ctx_, encoder, texture_,
             {palette, uniform(ctx_, s.texture), uniform(ctx_, s.custom),
              gradientStops(ctx_, effect, kHeatmapColors.id(), nullptr)},
             groups16(palette.width()), groups16(palette.height()));
    gpu::Texture paletteTex = palette;
    // The blur writes to a slot of its own, as it reads the palette while the destination is being
    // prepared. At or below the threshold the sharp palette goes straight to the final pass.
    if (s.paletteSigma > kMinSigma) {
        paletteTex = pool_.get(kSlotPaletteBlur, W, H);
        blur(encoder, palette, temp, paletteTex, s.paletteSigma, s.paletteBox, kStepPalette, false);
    }
    dispatch(ctx_, encoder, final_, {source, inner, outer, paletteTex, destination, uniform(ctx_, s.final)},
             groups16(destination.width()), groups16(destination.height()));
}

std::unique_ptr<Effect> makeHeatmap(gpu::Context& context) { return std::make_unique<Heatmap>(context); }

// The span views a constant with static lifetime, so callers may keep it.
std::span<const ParamSpec> heatmapParams() { return kHeatmapParams; }

}  // namespace oxle::effects
