/*
 * Draws evenly spaced lines that bend with the brightness of the picture and glow on the layer's
 * own alpha. An encode blurs the source in two passes, turns the blurred luminance into a phase
 * field whose whole numbers are the line centres, shades those lines as unbounded light, then tone
 * maps that light into the destination. The passes hand over through pool slots 0, 1 and 2, so
 * their order is fixed. The final pass also reads the unblurred source, for its alpha. Everything
 * that moves is computed from the layer time, so the same time gives the same picture.
 */
#include "effects/modulation.h"

#include <algorithm>
#include <cmath>

#include "effects/edge_detect.h"
#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// Lengths such as spacing, displacement, thickness and jitter are in layer pixels and get
// multiplied by the encode's scale. Exposure, flow, gradient offset, the noises and
// brightnessByImage are percentages, divided by 100 in linesParams, so the default exposure of 300
// becomes a gain of 3.
constexpr NumberParam kModulationSmoothing{kModulationId, "mod.smoothing", 3};
constexpr NumberParam kLineSpacing{kModulationId, "mod.lineSpacing", 10};
constexpr NumberParam kDisplacement{kModulationId, "mod.displacement", 80};
constexpr NumberParam kModulationThickness{kModulationId, "mod.thickness", 1};
constexpr NumberParam kExposure{kModulationId, "mod.exposure", 300};
constexpr ColorParam kModulationColor{kModulationId, "mod.color", {0.55, 0.3, 1, 1}};
constexpr NumberParam kLineSpeed{kModulationId, "mod.lineSpeed", 1};
constexpr NumberParam kFlow{kModulationId, "mod.flow", 30};
constexpr NumberParam kFlowScale{kModulationId, "mod.flowScale", 250};
constexpr NumberParam kFlowSpeed{kModulationId, "mod.flowSpeed", 0.3};
constexpr ChoiceParam kColorMode{kModulationId, "mod.colorMode", 0};
constexpr GradientTextParam kModulationGradient{kModulationId, "mod.gradient"};
constexpr NumberParam kGradientRepeat{kModulationId, "mod.gradientRepeat", 12};
constexpr NumberParam kGradientOffset{kModulationId, "mod.gradientOffset", 0};
constexpr NumberParam kGradientSpeed{kModulationId, "mod.gradientSpeed", 0};
constexpr NumberParam kModulationSoftness{kModulationId, "mod.softness", 1};
constexpr NumberParam kJitter{kModulationId, "mod.jitter", 1.5};
constexpr NumberParam kNoise{kModulationId, "mod.noise", 30};
constexpr NumberParam kColorNoise{kModulationId, "mod.colorNoise", 60};
constexpr NumberParam kByImage{kModulationId, "mod.brightnessByImage", 60};
constexpr ChoiceParam kModulationDirection{kModulationId, "mod.direction", 0};
constexpr NumberParam kFringe{kModulationId, "mod.fringe", 1};
constexpr auto kModulationParams = paramTable(
    kModulationSmoothing, kLineSpacing, kDisplacement, kModulationThickness, kExposure, kModulationColor, kLineSpeed,
    kFlow, kFlowScale, kFlowSpeed, kColorMode, kModulationGradient, kGradientRepeat, kGradientOffset, kGradientSpeed,
    kModulationSoftness, kJitter, kNoise, kColorNoise, kByImage, kModulationDirection, kFringe);

constexpr double kFallbackFrameRate = 30;  // frames per second when the layer has none

// Values of mod.colorMode. The fourth value, 3, has no name here: the kernel's last branch handles
// it by running the gradient along the line.
constexpr std::int32_t kSolid = 0;
constexpr std::int32_t kByBrightness = 1;
constexpr std::int32_t kByLine = 2;

constexpr const char* kLinesBindings =
    "struct Params { spacing: f32, displace: f32, thick: f32, exposure: f32, color: vec4f, slide: f32, flow: f32, "
    "flowScale: f32, flowTime: f32, colorMode: i32, repeat: f32, gradOffset: f32, width: f32, softness: f32, "
    "jitter: f32, pxScale: f32, frame: f32, noise: f32, colorNoise: f32, byImage: f32, vertical: i32, "
    "origin: vec2i, pad0: i32, pad1: i32 }; fn lum; fn hash2; fn vnoise; fn current; fn ac; fn jitterAt; "
    "fn phaseAt; 0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 stops: uniform GradientStops";
constexpr KernelSignature kModulationBlurKernel{"modulation-blur", {16, 16, 1}, kEdgeBlurBindings};
constexpr KernelSignature kModulationLinesKernel{"modulation-lines", {16, 16, 1}, kLinesBindings};
constexpr KernelSignature kModulationFinalKernel{
    "modulation-final",
    {16, 16, 1},
    "struct Params { fringe: f32, vertical: i32, pad0: i32, pad1: i32 }; "
    "0 lines: texture_2d<f32>, 1 src: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};

// The kernels read these structs straight from the uniform buffer, so field order and size must
// match the binding strings. Four floats precede color in LinesParams to put the vec4f on a 16
// byte boundary; the pads fill the last row.
static_assert(sizeof(Modulation::LinesParams) == 112);
static_assert(sizeof(Modulation::FinalParams) == 16);

inline float mixf(float a, float b, float t) { return a + (b - a) * t; }
inline float modulationMax3(Float4 c) { return std::max(c.x, std::max(c.y, c.z)); }

struct Point {
    float x = 0, y = 0;
};

// What the lines kernel reads at every texel: the uniform and the blurred
// source.
struct LinesField {
    const Modulation::LinesParams& P;
    const TexelView& src;

    // Clamped reads let the caller ask for texels one step outside the picture. Multiplying by
    // alpha makes transparent areas count as dark, so they do not displace the lines.
    float lum(std::int64_t x, std::int64_t y) const {
        const Float4 d = toDisplay(src.clamped(x, y));
        return clampf(0.2126f * d.x + 0.7152f * d.y + 0.0722f * d.z, 0, 1) * clampf(d.w, 0, 1);
    }
    // (along, across).
    Point ac(Point p) const { return P.vertical != 0 ? Point{p.y, p.x} : p; }
    // Result is in lines. Each noise lies within about half a unit of zero, so the sum stays
    // within 0.75 and the result within 1.2 times flow: 0.36 of a spacing at the default 30
    // percent. The two layers drift in different directions, which makes the pattern change shape
    // instead of just sliding.
    float current(Point p) const {
        if (P.flow == 0) return 0;
        const float s = 1 / std::max(P.flowScale, 1.0f), t = P.flowTime;
        const Point q{p.x * s, p.y * s};
        return (modulationNoise(q.x + 0.6f * t, q.y + 0.25f * t, 11) +
                0.5f * modulationNoise(2.1f * q.x - 0.4f * t, 2.1f * q.y + 0.7f * t, 23)) *
               P.flow * 1.6f;
    }
    // Result is in texels, so the caller divides by the spacing before adding it to a phase. Noise
    // cells are short along the line and three spacings wide across it, so neighbouring lines
    // waver alike. The salt follows the frame number, giving a new pattern on each frame. Dark
    // areas keep a quarter of the strength.
    float jitterAt(Point p, float l) const {
        if (P.jitter == 0) return 0;
        const Point a = ac(p);
        const Point q{a.x / std::max(P.pxScale * 1.6f, 0.5f), a.y / std::max(P.spacing * 3, 1.0f)};
        const std::uint32_t salt = frameNumber() * 0x9e37u + 5u;
        return (modulationNoise(q.x, q.y, salt) + 0.5f * modulationNoise(q.x * 2.7f, q.y, salt + 1)) * P.jitter *
               (0.25f + 0.75f * l);
    }
    // Subtracting the origin ties the pattern to the layer, so a texture with more padding does
    // not shift the lines. The half addresses texel centres.
    Point local(std::int64_t x, std::int64_t y) const {
        return {static_cast<float>(x - P.origin[0]) + 0.5f, static_cast<float>(y - P.origin[1]) + 0.5f};
    }
    // The phase at a texel of luminance l, without the jitter.
    float phaseAt(std::int64_t x, std::int64_t y, float l) const {
        const Point pf = local(x, y);
        return (ac(pf).y + l * P.displace) / std::max(P.spacing, 0.5f) + P.slide + current(pf);
    }
    std::uint32_t frameNumber() const {
        // The clamp comes first because converting an out of range float to an integer is
        // undefined. Going through the signed type lets negative frames wrap to valid salts.
        return static_cast<std::uint32_t>(static_cast<std::int32_t>(clampf(P.frame, -2.0e9f, 2.0e9f)));
    }
};

constexpr std::int64_t kModulationTile = 16;
constexpr std::int64_t kSpan = kModulationTile + 2;  // the tile and one texel around it
static_assert(kModulationLinesKernel.workgroupSize.x == kModulationTile &&
              kModulationLinesKernel.workgroupSize.y == kModulationTile);

void runModulationLines(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Modulation::LinesParams>(2);
    const auto& stops = *wg.buffer<const GradientStops>(3);
    const LinesField f{P, src};
    const std::int64_t x0 = std::int64_t{wg.id.x} * kModulationTile, y0 = std::int64_t{wg.id.y} * kModulationTile;
    // Tiles on the right and bottom edges are cut to the part both textures cover; a tile wholly
    // outside has a zero count and is skipped.
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(dst.w, src.w) - x0, 0, kModulationTile);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(dst.h, src.h) - y0, 0, kModulationTile);
    if (nx == 0 || ny == 0) return;
    // Workgroup memory: the luminance and the phase without jitter of the
    // tile and its neighbours, each worked out once.
    float lumAt[kSpan * kSpan], phaseAt[kSpan * kSpan];
    for (std::int64_t j = 0; j < ny + 2; ++j)
        for (std::int64_t i = 0; i < nx + 2; ++i) {
            // Entry (0, 0) is the texel up and left of the tile, hence the minus one here and the
            // plus one in the lookup below. Outside the picture the luminance repeats the edge but
            // the position goes on counting, so slopes at the border still include the line
            // spacing.
            const std::int64_t x = x0 + i - 1, y = y0 + j - 1;
            const float l = f.lum(x, y);
            lumAt[j * kSpan + i] = l;
            phaseAt[j * kSpan + i] = f.phaseAt(x, y, l);
        }
    const float spacing = std::max(P.spacing, 0.5f);
    const float soft = std::max(P.softness, 0.01f);
    const float invSoft2 = 1 / (soft * soft);
    const Float4 solid{P.color[0], P.color[1], P.color[2], 1};
    const std::uint32_t grainSalt = f.frameNumber() * 0x51u + 9u;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const std::int64_t at = (y - y0 + 1) * kSpan + (x - x0 + 1);
        const float l = lumAt[at];
        const Point pf = f.local(x, y);
        // Only the phase itself gets the jitter. The slopes below use the stored phases without
        // it, so the fine noise does not make the line width flicker.
        const float phase = phaseAt[at] + f.jitterAt(pf, l) / spacing;
        const float gx = (phaseAt[at + 1] - phaseAt[at - 1]) / 2;
        const float gy = (phaseAt[at + kSpan] - phaseAt[at - kSpan]) / 2;
        // Phase change per texel, by central differences. Dividing by it turns a phase distance
        // into texels, which keeps lines equally thick where displacement squeezes or stretches
        // them. The floor avoids a division by zero where the field is flat.
        const float g = std::max(std::sqrt(gx * gx + gy * gy), 1e-4f);
        const float line = std::rint(phase);
        float profile = 0;
        for (int k = -1; k <= 1; ++k) {
            const float d = std::abs(phase - (line + static_cast<float>(k))) / g;
            profile += 2 * clampf(P.thick / 2 + 0.5f - d, 0, 1) + 0.35f * std::exp(-d * d * invSoft2);
        }
        Float4 colour = solid;
        if (P.colorMode != kSolid) {
            float t = 0;
            if (P.colorMode == kByBrightness) {
                // Without an offset the luminance is clamped, not wrapped, so full white takes the
                // end of the gradient instead of jumping back to its start.
                t = P.gradOffset != 0 ? fract(l + P.gradOffset) : clampf(l, 0, 1);
            } else if (P.colorMode == kByLine) {
                t = fract(line / std::max(P.repeat, 1.0f) + P.gradOffset);
            } else {
                t = fract(f.ac(pf).x / std::max(P.width, 1.0f) + P.gradOffset);
            }
            Float4 c = sampleStops(stops, t);
            c.w = 1;
            colour = fromDisplay(c);
        }
        const float a = clampf(src.texels(y)[x].w, 0, 1);
        // With byImage 0.6 and luminance 0.5 the brightness factor is 1 - 0.6 * 0.5 = 0.7. The
        // light may go far above 1; the final pass compresses it.
        Float4 light = colour * (profile * P.exposure * mixf(1, l, P.byImage) * a);
        if (P.noise > 0) {
            const auto qx = static_cast<std::int32_t>(x - P.origin[0]), qy = static_cast<std::int32_t>(y - P.origin[1]);
            const float n = modulationHash(qx, qy, grainSalt) - 0.5f;
            const float n1 = modulationHash(qx, qy, grainSalt + 1) - 0.5f;
            const float n2 = modulationHash(qx, qy, grainSalt + 2) - 0.5f;
            // At colorNoise 0 the three channels share one grain value and the noise is grey; at 1
            // they are independent. The gain lies between 1 - noise and 1 + noise, centred on 1.
            const float gr = n, gg = mixf(n, n1, P.colorNoise), gb = mixf(n, n2, P.colorNoise);
            light.x *= std::max(0.0f, 1 + 2 * gr * P.noise);
            light.y *= std::max(0.0f, 1 + 2 * gg * P.noise);
            light.z *= std::max(0.0f, 1 + 2 * gb * P.noise);
        }
        light.w = clampf(profile * a, 0, 1);
        return light;
    });
}

void runModulationFinal(const gpu::Workgroup& wg) {
    const TexelView lines(wg.texture(0)), src(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const Modulation::FinalParams>(3);
    // The fringe runs across the lines: along y for horizontal lines, along x for vertical ones.
    // Red and blue are sampled on opposite sides of the texel while green stays in place.
    const float ox = P.vertical != 0 ? P.fringe : 0.0f, oy = P.vertical != 0 ? 0.0f : P.fringe;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        Float4 light = lines.texels(y)[x];
        if (P.fringe != 0) {
            const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
            light.x = lines.sampleEdge(cx - ox, cy - oy, EDGE_TRANSPARENT).x;
            light.z = lines.sampleEdge(cx + ox, cy + oy, EDGE_TRANSPARENT).z;
        }
        const Float4 h{std::max(light.x, 0.0f), std::max(light.y, 0.0f), std::max(light.z, 0.0f), 0};
        // Light above 1 in the brightest channel pulls all three towards white. A pure red of 3
        // has excess 2 and white 0.59, so its empty green and blue rise to 0.59 while red reaches
        // about 0.98.
        const float excess = std::max(modulationMax3(h) - 1, 0.0f);
        const float white = 1 - std::exp(-0.45f * excess);
        const auto shown = [&](float v) { return mixf(1 - std::exp(-v), 1, white); };
        Float4 out{shown(h.x), shown(h.y), shown(h.z), 0};
        const float back = clampf(src.clamped(x, y).w, 0, 1);
        // The result never falls below the brightest channel, as premultiplied colour requires,
        // nor below the source's alpha. Light outside the layer thus brings its own opacity: alpha
        // 0 with a channel of 0.4 gives 0.4.
        out.w = clampf(back + (1 - back) * modulationMax3(out), 0, 1);
        return out;
    });
}

}  // namespace

// Multiplication wraps in unsigned arithmetic, so negative coordinates are fine. Keeping the top
// 24 bits makes the conversion to float exact and the result at least 0 and below 1.
float modulationHash(std::int32_t x, std::int32_t y, std::uint32_t salt) {
    std::uint32_t h = (static_cast<std::uint32_t>(x) * 0x8da6b343u) ^ (static_cast<std::uint32_t>(y) * 0xd8163841u) ^
                      (salt * 0xcb1ab31fu);
    h ^= h >> 16;
    h *= 0x7feb352du;
    h ^= h >> 15;
    return static_cast<float>(h >> 8) / 16777216.0f;
}

// Blends the hashes of the four surrounding lattice points with a smoothstep and centres the
// result on zero. floor, unlike truncation, keeps negative positions continuous: -0.25 is cell -1
// at fraction 0.75. The clamp to 2.0e9 leaves room for the plus one on the cell index.
float modulationNoise(float x, float y, std::uint32_t salt) {
    const float bx = std::floor(x), by = std::floor(y);
    const float fx = x - bx, fy = y - by;
    const auto ix = static_cast<std::int32_t>(clampf(bx, -2.0e9f, 2.0e9f));
    const auto iy = static_cast<std::int32_t>(clampf(by, -2.0e9f, 2.0e9f));
    const float a = modulationHash(ix, iy, salt), b = modulationHash(ix + 1, iy, salt);
    const float c = modulationHash(ix, iy + 1, salt), d = modulationHash(ix + 1, iy + 1, salt);
    const float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    return mixf(mixf(a, b, ux), mixf(c, d, ux), uy) - 0.5f;
}

std::unique_ptr<Effect> makeModulation(gpu::Context& context) { return std::make_unique<Modulation>(context); }

std::span<const ParamSpec> modulationParams() { return kModulationParams; }

Modulation::Modulation(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      blur_(kernel(context, kModulationBlurKernel, runEdgeBlur)),
      lines_(kernel(context, kModulationLinesKernel, runModulationLines)),
      final_(kernel(context, kModulationFinalKernel, runModulationFinal)) {}

int Modulation::padding(const core::SceneEffect& effect, double scale) const {
    // At three times the softness the glow has fallen to exp(-9), about 0.0001, and the fringe can
    // move it further. The defaults at scale 1 give 3 + 1, plus 2 spare texels, so 6. The cap
    // keeps the conversion to int in range.
    const double reach = atLeast(kModulationSoftness(effect), 0) * 3 + atLeast(kFringe(effect), 0);
    return static_cast<int>(std::ceil(std::min(reach * scale, 1.0e6))) + 2;
}

Modulation::LinesParams Modulation::linesParams(const core::SceneEffect& effect, double scale, int w, int h) {
    const double s = scale, t = effect.layerTime;
    LinesParams p;
    p.spacing = static_cast<float>(atLeast(kLineSpacing(effect) * s, 0.5));
    p.displace = static_cast<float>(kDisplacement(effect) * s);
    p.thick = static_cast<float>(atLeast(kModulationThickness(effect) * s, 0.05));
    p.exposure = static_cast<float>(atLeast(kExposure(effect) / 100, 0));
    const core::Color c = kModulationColor(effect);
    p.color[0] = srgbDecode(static_cast<float>(c.r));
    p.color[1] = srgbDecode(static_cast<float>(c.g));
    p.color[2] = srgbDecode(static_cast<float>(c.b));
    p.color[3] = 1;
    // Measured in lines. The minus sign moves lines towards larger coordinates at positive speeds:
    // at speed 1 and time 2.5 they have advanced two and a half spacings.
    p.slide = static_cast<float>(-t * kLineSpeed(effect));
    p.flow = static_cast<float>(atLeast(kFlow(effect) / 100, 0));
    p.flowScale = static_cast<float>(atLeast(kFlowScale(effect) * s, 1));
    p.flowTime = static_cast<float>(t * kFlowSpeed(effect));
    p.colorMode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kColorMode(effect), 0, 3));
    p.repeat = static_cast<float>(atLeast(kGradientRepeat(effect), 1));
    p.gradOffset = static_cast<float>(kGradientOffset(effect) / 100 + t * kGradientSpeed(effect));
    p.softness = static_cast<float>(atLeast(kModulationSoftness(effect) * s, 0.01));
    p.jitter = static_cast<float>(atLeast(kJitter(effect), 0) * s);
    p.pxScale = static_cast<float>(std::max(s, 0.001));
    const double rate = effect.frameRate > 0 ? effect.frameRate : kFallbackFrameRate;
    // The small addition keeps a time that rounding left just under a frame boundary in the right
    // frame: 6.9999 counts as frame 7, not 6.
    p.frame = static_cast<float>(std::floor(t * rate + 0.001));
    p.noise = static_cast<float>(clamp01(kNoise(effect) / 100));
    p.colorNoise = static_cast<float>(clamp01(kColorNoise(effect) / 100));
    p.byImage = static_cast<float>(clamp01(kByImage(effect) / 100));
    p.vertical = kModulationDirection(effect) == 1 ? 1 : 0;
    const core::Vec2 size = boundsSize(effect);
    const double bx = std::ceil(atLeast(size.x * s, 1)), by = std::ceil(atLeast(size.y * s, 1));
    // The layer bounds are taken to be centred in the texture: 200 texels of bounds in a texture
    // 212 wide start at 6. The origin is negative when the bounds are larger than the texture.
    p.origin[0] = static_cast<std::int32_t>(std::clamp(std::floor((w - bx) / 2), -1.0e9, 1.0e9));
    p.origin[1] = static_cast<std::int32_t>(std::clamp(std::floor((h - by) / 2), -1.0e9, 1.0e9));
    // The extent along the lines, which the kernel uses to spread one gradient over the layer's
    // length in mode 3.
    p.width = static_cast<float>(p.vertical != 0 ? by : bx);
    return p;
}

void Modulation::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                     const gpu::Texture& over) {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

void Modulation::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    if (W <= 0 || H <= 0) return;
    // Three separate slots, because each pass reads the texture the one before it wrote: s0 holds
    // the horizontal blur, s1 the full blur and s2 the lines.
    const gpu::Texture s0 = pool_.get(0, W, H), s1 = pool_.get(1, W, H), s2 = pool_.get(2, W, H);
    EdgeDetect::BlurParams bp;
    bp.sigma = static_cast<float>(atLeast(kModulationSmoothing(effect), 0) * scale);
    bp.horizontal = 1;
    run(encoder, blur_, {source, s0, uniform(ctx_, bp)}, s0);
    bp.horizontal = 0;
    run(encoder, blur_, {s0, s1, uniform(ctx_, bp)}, s1);
    const LinesParams lp = linesParams(effect, scale, W, H);
    run(encoder, lines_, {s1, s2, uniform(ctx_, lp), gradientStops(ctx_, effect, kModulationGradient.id(), nullptr)},
        s2);
    FinalParams fp;
    fp.fringe = static_cast<float>(atLeast(kFringe(effect), 0) * scale);
    // Taken from the lines pass so that both passes agree on the axis.
    fp.vertical = lp.vertical;
    run(encoder, final_, {s2, source, destination, uniform(ctx_, fp)}, destination);
}

}  // namespace oxle::effects
