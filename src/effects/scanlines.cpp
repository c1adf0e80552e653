/*
 * Mixes the line colour into the picture texel by texel in a compute kernel, steered by a small
 * uniform worked out on the CPU. encode has params turn layer pixels and percentages into texels
 * and fractions, and runScanlinesLines reads that record beside the source. A line's place follows
 * from the texel's coordinate, the layer's corner and the shift alone, so no workgroup depends on
 * another. The struct, the kernel's declaration text and the binding order in encode have to
 * agree.
 */
#include "effects/scanlines.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kScanlinesDirection{kScanlinesId, "scanlines.direction", 0};
constexpr NumberParam kSpacing{kScanlinesId, "scanlines.spacing", 4};
constexpr NumberParam kScanlinesWidth{kScanlinesId, "scanlines.width", 50};
constexpr NumberParam kScanlinesSoftness{kScanlinesId, "scanlines.softness", 30};
constexpr NumberParam kScanlinesOpacity{kScanlinesId, "scanlines.opacity", 50};
constexpr NumberParam kScanlinesOffset{kScanlinesId, "scanlines.offset", 0};
constexpr NumberParam kScanlinesSpeed{kScanlinesId, "scanlines.speed", 0};
constexpr ColorParam kScanlinesColor{kScanlinesId, "scanlines.color", {0, 0, 0, 1}};
constexpr auto kScanlinesParams = paramTable(kScanlinesDirection, kSpacing, kScanlinesWidth, kScanlinesSoftness,
                                             kScanlinesOpacity, kScanlinesOffset, kScanlinesSpeed, kScanlinesColor);

constexpr std::int64_t kVertical = 1;
constexpr float kMinSpacing = 0.5f;  // texels
constexpr float kMinEdge = 0.5f;     // texels of fade at least, so lines are anti-aliased

constexpr KernelSignature kScanlinesLinesKernel{
    "scanlines",
    {16, 16, 1},
    "struct Params { origin: vec2f, spacing: f32, width: f32, softness: f32, opacity: f32, shift: f32, "
    "vertical: i32, color: vec4f }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Scanlines::Params) == 48);

void runScanlinesLines(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Scanlines::Params>(2);
    const float sp = std::max(P.spacing, kMinSpacing);
    const float width = std::clamp(P.width, 0.0f, 1.0f);
    const float half = 0.5f * width * sp;
    // The fade straddles the line's edge: coverage is 1 up to half - edge / 2 from the centre, 0.5
    // at half and 0 from half + edge / 2 on.
    const float edge = std::max(std::clamp(P.softness, 0.0f, 1.0f) * half, kMinEdge);
    const float opacity = std::clamp(P.opacity, 0.0f, 1.0f);
    const Float4 line{P.color[0], P.color[1], P.color[2], 1};
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 raw = src.clamped(x, y);
        // The negated test also catches a NaN alpha.
        if (!(raw.w > 0)) return raw;
        const float across = (P.vertical != 0 ? static_cast<float>(x) + 0.5f - P.origin[0]
                                              : static_cast<float>(y) + 0.5f - P.origin[1]) +
                             P.shift;
        const float t = across / sp;
        // Distance in texels to the line's centre, which lies in the middle of each period. With
        // spacing 4, width 0.5, softness 0.3 and no shift, half is 1 and edge 0.5: the first texel
        // from the corner has d = 1.5 and stays clear, the second has d = 0.5 and is covered.
        const float d = std::abs(t - std::floor(t) - 0.5f) * sp;
        // At width 0 the edge is still 0.5, which would leave a coverage of 0.5 at d = 0.
        const float coverage = width > 0 ? std::clamp((half + edge / 2 - d) / edge, 0.0f, 1.0f) : 0.0f;
        const float k = coverage * opacity;
        Float4 c = toDisplay(raw);
        const float a = c.w;
        c = c * (1 - k) + line * k;
        // line has alpha 1, so the mix alone would raise a translucent texel's alpha.
        c.w = a;
        return fromDisplay(c);
    });
}

}  // namespace

std::unique_ptr<Effect> makeScanlines(gpu::Context& context) { return std::make_unique<Scanlines>(context); }

std::span<const ParamSpec> scanlinesParams() { return kScanlinesParams; }

Scanlines::Scanlines(gpu::Context& context)
    : ctx_(context), lines_(kernel(context, kScanlinesLinesKernel, runScanlinesLines)) {}

Scanlines::Params Scanlines::params(const core::SceneEffect& effect, double scale) {
    const std::array<double, 4> r = layerRect(effect);
    const core::Vec2 origin = layerToTexture(effect).map({r[0], r[1]});
    const core::Color c = kScanlinesColor(effect);
    Params p;
    p.origin[0] = static_cast<float>(origin.x);
    p.origin[1] = static_cast<float>(origin.y);
    const double spacing = kSpacing(effect) * scale;
    // A NaN spacing fails the comparison and takes the minimum too.
    p.spacing = spacing > kMinSpacing ? static_cast<float>(spacing) : kMinSpacing;
    p.width = static_cast<float>(clamp01(kScanlinesWidth(effect) / 100));
    p.softness = static_cast<float>(clamp01(kScanlinesSoftness(effect) / 100));
    p.opacity = static_cast<float>(clamp01(kScanlinesOpacity(effect) / 100));
    // The kernel adds this to the coordinate, so a growing shift moves the lines towards smaller x
    // or y. Offset 2, speed 10, time 1.5 and scale 2 give 34 texels.
    p.shift = static_cast<float>(
        finiteOr((kScanlinesOffset(effect) + effect.layerTime * kScanlinesSpeed(effect)) * scale, 0));
    p.vertical = kScanlinesDirection(effect) == kVertical ? 1 : 0;
    p.color[0] = static_cast<float>(c.r);
    p.color[1] = static_cast<float>(c.g);
    p.color[2] = static_cast<float>(c.b);
    p.color[3] = 1;
    return p;
}

void Scanlines::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, lines_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
