/*
 * Turns the effect's settings into uniforms and a chain of compute passes that draws the outlines
 * found in a picture. encode runs the chain: the source pass writes the values to be searched, one
 * of three detectors leaves line strengths in a pooled texture, and the composite colours them
 * against the untouched source. The passes share five scratch textures that are overwritten as the
 * chain goes on, so their order matters. The kernels' signatures and the uniform structs describe
 * the same memory twice and have to change together.
 */
#include "effects/edge_detect.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/edge_detect/passes.h"
#include "effects/prelude.h"

namespace oxle::effects {
namespace {

constexpr ChoiceParam kEdgeDetectMode{kEdgeDetectId, "edge.mode", 1};
constexpr ChoiceParam kSource{kEdgeDetectId, "edge.source", 0};
// Smoothing, detail and thickness are lengths, which encode multiplies by the scale; thresholds,
// strength, sharpness and softness go to the kernels unscaled.
constexpr NumberParam kEdgeDetectSmoothing{kEdgeDetectId, "edge.smoothing", 1.5};
constexpr NumberParam kEdgeDetectThreshold{kEdgeDetectId, "edge.threshold", 0.08};
constexpr NumberParam kEdgeDetectStrength{kEdgeDetectId, "edge.strength", 2};
constexpr NumberParam kEdgeDetectLow{kEdgeDetectId, "edge.low", 0.05};
constexpr NumberParam kEdgeDetectHigh{kEdgeDetectId, "edge.high", 0.15};
constexpr NumberParam kEdgeDetectDetail{kEdgeDetectId, "edge.detail", 1};
constexpr NumberParam kSharpness{kEdgeDetectId, "edge.sharpness", 20};
constexpr NumberParam kLineThreshold{kEdgeDetectId, "edge.lineThreshold", 0.02};
constexpr NumberParam kEdgeDetectSoftness{kEdgeDetectId, "edge.softness", 60};
constexpr NumberParam kEdgeDetectThickness{kEdgeDetectId, "edge.thickness", 1};
constexpr ColorParam kLineColor{kEdgeDetectId, "edge.lineColor", {0, 0, 0, 1}};
constexpr ColorParam kBackground{kEdgeDetectId, "edge.background", {1, 1, 1, 1}};
constexpr ChoiceParam kEdgeDetectOutput{kEdgeDetectId, "edge.output", 0};
constexpr FlagParam kEdgeDetectInvert{kEdgeDetectId, "edge.invert", false};
constexpr NumberParam kEdgeDetectBlend{kEdgeDetectId, "edge.blend", 0};
constexpr auto kEdgeDetectParams =
    paramTable(kEdgeDetectMode, kSource, kEdgeDetectSmoothing, kEdgeDetectThreshold, kEdgeDetectStrength,
               kEdgeDetectLow, kEdgeDetectHigh, kEdgeDetectDetail, kSharpness, kLineThreshold, kEdgeDetectSoftness,
               kEdgeDetectThickness, kLineColor, kBackground, kEdgeDetectOutput, kEdgeDetectInvert, kEdgeDetectBlend);

constexpr std::int64_t kEdgeDetectGradient = 0;
constexpr std::int64_t kCanny = 1;

// The gain grows with sigma because a wider blur flattens an edge: sigma 1.5 gives about 3.76.
// Without it the same thresholds would find fewer lines as smoothing or scale rises.
constexpr double kGainPerSigma = 2.5066;  // sqrt(2 pi): a blurred step's peak slope
constexpr double kCoarseFactor = 1.6;     // the Line Art coarse blur's sigma per fine sigma
constexpr double kFlatLine = 1.05;        // texels; up to this width lines stay as found

// The binding numbers are the order of the bind list in encode and the indices the kernel function
// passes to wg.texture and wg.buffer, so a binding moved here has to move in both.
constexpr KernelSignature kSourceKernel{
    "edge-source",
    {16, 16, 1},
    "struct Params { source: i32, frame: i32, packed: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kEdgeDetectBlurKernel{
    "edge-blur",
    {16, 16, 1},
    "struct Params { sigma: f32, horizontal: i32, packed: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kGradientKernel{
    "edge-gradient",
    {16, 16, 1},
    "struct Params { threshold: f32, strength: f32, gain: f32, packed: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kNmsKernel{
    "edge-nms",
    {16, 16, 1},
    "struct Params { low: f32, high: f32, gain: f32, packed: i32 }; "
    "struct Blur { sigma: f32, horizontal: i32, packed: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 V: uniform Blur"};
constexpr KernelSignature kHysteresisKernel{
    "edge-hysteresis",
    {16, 16, 1},
    "struct Params { last: i32, steps: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kXdogKernel{
    "edge-xdog",
    {16, 16, 1},
    "struct Params { sharpness: f32, threshold: f32, softness: f32, packed: i32 }; "
    "0 fine: texture_2d<f32>, 1 coarse: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};
constexpr KernelSignature kCompositeKernel{
    "edge-composite",
    {16, 16, 1},
    "struct Params { line: vec4f, background: vec4f, output: i32, invert: i32, blend: f32, pad: f32 }; "
    "struct Dilate { radius: f32, frame: i32, round: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 lines: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params, 4 D: uniform Dilate"};

// The sizes follow from the signatures: four 4-byte scalars make 16 bytes, and a vec4 adds 16
// more. The asserts catch a field added on one side, but not two fields of equal size swapped.
static_assert(sizeof(EdgeDetect::SourceParams) == 32);
static_assert(sizeof(EdgeDetect::BlurParams) == 16);
static_assert(sizeof(EdgeDetect::GradientParams) == 16);
static_assert(sizeof(EdgeDetect::NmsParams) == 16);
static_assert(sizeof(EdgeDetect::HysteresisParams) == 16);
static_assert(sizeof(EdgeDetect::XdogParams) == 16);
static_assert(sizeof(EdgeDetect::DilateParams) == 32);
static_assert(sizeof(EdgeDetect::CompositeParams) == 48);

std::array<float, 4> colorOf(const core::Color& c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

}  // namespace

std::unique_ptr<Effect> makeEdgeDetect(gpu::Context& context) { return std::make_unique<EdgeDetect>(context); }

// The span views a namespace constant, so it stays valid after the call.
std::span<const ParamSpec> edgeDetectParams() { return kEdgeDetectParams; }

EdgeDetect::EdgeDetect(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      source_(kernel(context, kSourceKernel, edge_detect::runSource)),
      blur_(kernel(context, kEdgeDetectBlurKernel, edge_detect::runEdgeDetectBlur)),
      gradient_(kernel(context, kGradientKernel, edge_detect::runGradient)),
      nms_(kernel(context, kNmsKernel, edge_detect::runNms)),
      hysteresis_(kernel(context, kHysteresisKernel, edge_detect::runHysteresis)),
      xdog_(kernel(context, kXdogKernel, edge_detect::runXdog)),
      composite_(kernel(context, kCompositeKernel, edge_detect::runComposite)) {}

// Texels the result may reach beyond the picture. The rounded-up half thickness equals the
// composite's disc reach, ceil(r + 0.5) with r = (t - 1) / 2, and the 2 covers the rounding blur
// of Canny's lines, which reaches two texels at most. Thickness 3 at scale 2 gives 3 + 2 = 5.
int EdgeDetect::padding(const core::SceneEffect& effect, double scale) const {
    return static_cast<int>(std::ceil(atLeast(kEdgeDetectThickness(effect), 0) * 0.5 * scale)) + 2;
}

// Maps two opposite corners of the layer into the texture and returns them as left, top, right,
// bottom with both ends included, as the composite's frame test compares them. A layer covering
// texels 0 to 100 comes out as 0 .. 99.
std::array<std::int32_t, 4> EdgeDetect::frameRect(const core::SceneEffect& effect) {
    const core::Affine2& m = layerToTexture(effect);
    const std::array<double, 4> r = layerRect(effect);
    const double x = r[0], y = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
    const auto texel = [](double v) {
        // The lower limit is one above the smallest int32, which leaves room for the - 1 taken
        // from the far corner below.
        return static_cast<std::int32_t>(std::clamp(std::rint(v), -2147483647.0, 2147483647.0));
    };
    return {texel(m.tx + x * m.a + y * m.c), texel(m.ty + x * m.b + y * m.d), texel(m.tx + x1 * m.a + y1 * m.c) - 1,
            texel(m.ty + x1 * m.b + y1 * m.d) - 1};
}

// A found line is already about a texel wide, so only the excess is split between its two sides: 3
// texels give radius 1. Radius 0 makes the composite copy the lines instead of searching a disc.
float EdgeDetect::dilateRadius(double texels) {
    const double t = atLeast(texels, 0);
    return t > kFlatLine ? static_cast<float>((t - 1) / 2) : 0.0f;
}

// The size of `over` alone sets how many workgroups run; it need not be the texture written, as
// long as the sizes match.
void EdgeDetect::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                     const gpu::Texture& over) {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

// Separable blur, rows first, then columns. The temporary is overwritten and has to differ from
// both other textures; the source is left as it was, which lets Line Art blur it twice.
void EdgeDetect::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                      const gpu::Texture& destination, float sigma, bool packed) {
    BlurParams p;
    p.sigma = sigma;
    p.horizontal = 1;
    p.packed = packed ? 1 : 0;
    run(encoder, blur_, {source, temporary, uniform(ctx_, p)}, temporary);
    p.horizontal = 0;
    run(encoder, blur_, {temporary, destination, uniform(ctx_, p)}, destination);
}

void EdgeDetect::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    if (W <= 0 || H <= 0) return;
    // Slot 0 holds the source values, 1 the blurred picture, 2 Line Art's coarse blur, 3 the
    // detector's lines. Slot 4 takes the blur's horizontal half and later serves hysteresis.
    gpu::Texture slot[5];
    for (int k = 0; k < 5; ++k) slot[k] = pool_.get(k, W, H);

    const std::array<double, 4> bounds = layerRect(effect);
    // An empty layer rectangle turns framing off; its right edge would lie left of its left one,
    // and the composite would count every line value as outside.
    const bool frame = pictureLayer(effect) && bounds[2] > 0 && bounds[3] > 0;
    const std::array<std::int32_t, 4> rect = frameRect(effect);
    // Negative modes fall back to Gradient, and whatever lies above Canny runs as Line Art.
    const std::int64_t mode = std::max<std::int64_t>(kEdgeDetectMode(effect), kEdgeDetectGradient);

    SourceParams sp;
    sp.source = static_cast<std::int32_t>(std::clamp<std::int64_t>(kSource(effect), 0, 2));
    sp.frame = frame ? 1 : 0;
    // Luminance and Alpha are one value: a plane up to the detectors.
    const bool packed = sp.source != 1;
    // A plane stores one float a texel in rows of the texture's width, inside a texture declared
    // with four channels. Each pass that reads slot data has to be told the same flag, or it would
    // take neighbouring texels for channels.
    sp.packed = packed ? 1 : 0;
    std::copy(rect.begin(), rect.end(), sp.rect);
    run(encoder, source_, {source, slot[0], uniform(ctx_, sp)}, slot[0]);

    // The detectors leave their lines as a plane in slot 3, or (Canny's
    // hysteresis, an odd number of passes) in slot 4.
    int lines = 3;
    double sigma = atLeast(kEdgeDetectSmoothing(effect), 0) * scale;
    if (mode <= kCanny) {
        const float gain = static_cast<float>(std::max(kGainPerSigma * sigma, 1.0));
        if (mode == kCanny) {
            // Over a plane suppression sums the blur's vertical half itself,
            // from the horizontal half in slot 4.
            BlurParams bp;
            bp.sigma = static_cast<float>(sigma);
            bp.packed = 1;
            if (packed) {
                bp.horizontal = 1;
                run(encoder, blur_, {slot[0], slot[4], uniform(ctx_, bp)}, slot[4]);
            } else {
                // Three channels get both halves of the blur here, so suppression reads slot 1
                // rather than the half-blurred slot 4.
                blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), false);
            }
            NmsParams np;
            np.low = static_cast<float>(clamp01(kEdgeDetectLow(effect)));
            // High never falls below low: low 0.3 with high 0.1 runs as 0.3 for both.
            np.high = std::max(static_cast<float>(clamp01(kEdgeDetectHigh(effect))), np.low);
            np.gain = gain;
            np.packed = sp.packed;
            run(encoder, nms_, {packed ? slot[4] : slot[1], slot[3], uniform(ctx_, np), uniform(ctx_, bp)}, slot[3]);
            // kHysteresisSteps steps, at most kFusedHysteresisSteps a pass,
            // between slots 3 and 4 by turns.
            const int passes = (kHysteresisSteps + kFusedHysteresisSteps - 1) / kFusedHysteresisSteps;
            int done = 0;
            for (int pass = 1; pass <= passes; ++pass) {
                HysteresisParams hp;
                const int left = passes - pass + 1;
                // Shares the remaining steps evenly over the passes left, rounding up, so no pass
                // exceeds the fused limit and the sum is exact. For instance, 20 steps at 8 a pass
                // would take 3 passes of 7, 7 and 6.
                hp.steps = (kHysteresisSteps - done + left - 1) / left;
                done += hp.steps;
                hp.last = pass == passes ? 1 : 0;
                const bool odd = pass % 2 == 1;
                // The first pass reads suppression's result in slot 3 and overwrites slot 4, whose
                // blur half has been used by then.
                run(encoder, hysteresis_, {odd ? slot[3] : slot[4], odd ? slot[4] : slot[3], uniform(ctx_, hp)},
                    slot[3]);
            }
            // Has to follow the alternation above: an odd last pass wrote slot 4, an even one slot
            // 3.
            lines = passes % 2 == 1 ? 4 : 3;
        } else {
            blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), packed);
            GradientParams gp;
            // The kernel scales what exceeds the threshold by strength / (1 - threshold). With
            // 0.08 and 2, a line starts at magnitude 0.08 and is full at 0.54.
            gp.threshold = static_cast<float>(clamp01(kEdgeDetectThreshold(effect)));
            gp.strength = static_cast<float>(atLeast(kEdgeDetectStrength(effect), 0));
            gp.gain = gain;
            gp.packed = sp.packed;
            run(encoder, gradient_, {slot[1], slot[3], uniform(ctx_, gp)}, slot[3]);
        }
    } else {
        // The detail's floor of 0.3 keeps sigma above zero even without smoothing, so that the two
        // blurs can differ. Smoothing 1.5 and detail 1 at scale 1 give a fine sigma of 2.5 and a
        // coarse one of 4.
        sigma += atLeast(kEdgeDetectDetail(effect), 0.3) * scale;
        blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), packed);
        blur(encoder, slot[0], slot[4], slot[2], static_cast<float>(kCoarseFactor * sigma), packed);
        XdogParams xp;
        // The kernel takes fine * (1 + sharpness) - coarse * sharpness, which on flat areas is the
        // picture itself. At sharpness 20, fine 0.5 against coarse 0.53 gives -0.1, below a
        // threshold of 0.02, and so draws ink.
        xp.sharpness = static_cast<float>(atLeast(kSharpness(effect), 0));
        xp.threshold = static_cast<float>(kLineThreshold(effect));
        // Softness 0 would make the kernel's tanh zero everywhere and leave no ink at all, hence
        // the floor.
        xp.softness = static_cast<float>(atLeast(kEdgeDetectSoftness(effect), 0.1));
        xp.packed = sp.packed;
        run(encoder, xdog_, {slot[1], slot[2], slot[3], uniform(ctx_, xp)}, slot[3]);
    }

    // The composite thickens the lines (and rounds Canny's) as it reads them.
    DilateParams dp;
    dp.radius = dilateRadius(atLeast(kEdgeDetectThickness(effect), 0) * scale);
    dp.frame = sp.frame;
    dp.round = mode == kCanny ? 1 : 0;
    std::copy(rect.begin(), rect.end(), dp.rect);

    CompositeParams cp;
    const std::array<float, 4> line = colorOf(kLineColor(effect)), back = colorOf(kBackground(effect));
    std::copy(line.begin(), line.end(), cp.line);
    std::copy(back.begin(), back.end(), cp.background);
    cp.output = static_cast<std::int32_t>(std::clamp<std::int64_t>(kEdgeDetectOutput(effect), 0, 2));
    cp.invert = kEdgeDetectInvert(effect) ? 1 : 0;
    // The setting is a percentage: 0 shows the effect alone, 100 the source.
    cp.blend = static_cast<float>(clamp01(kEdgeDetectBlend(effect) / 100));
    // Binds the source itself, not slot 0, because the composite needs the picture's own colour
    // and alpha.
    run(encoder, composite_, {source, slot[lines], destination, uniform(ctx_, cp), uniform(ctx_, dp)}, destination);
}

}  // namespace oxle::effects
