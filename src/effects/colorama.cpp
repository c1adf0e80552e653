/*
 * Recolours a texture by turning one property of each texel into a position on a repeating
 * gradient. The kernel takes the phase from the display colour, cyclePosition repeats and shifts
 * it, and the stop colour found there is laid over the texel by its own alpha. Encoding supplies
 * the settings and the gradient stops as two separate uniforms.
 */
#include "effects/colorama.h"

#include <algorithm>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr ChoiceParam kPhaseFrom{kColoramaId, "colorama.phaseFrom", 0};
constexpr NumberParam kShift{kColoramaId, "colorama.shift", 0};
constexpr NumberParam kRepetitions{kColoramaId, "colorama.repetitions", 1};
constexpr GradientTextParam kColoramaPalette{kColoramaId, "colorama.palette"};
// Named apart from its parameter because encode also passes the id to gradientStops.
constexpr const char* kColoramaSpaceId = "colorama.space";
constexpr ChoiceParam kColoramaSpace{kColoramaId, kColoramaSpaceId, 0};
constexpr auto kColoramaParams = paramTable(kPhaseFrom, kShift, kRepetitions, kColoramaPalette, kColoramaSpace);

// Must equal the highest case in phaseOf, as params clamps the choice to it.
constexpr std::int64_t kLastPhase = 8;
constexpr float kColoramaClear = 1e-6f;

constexpr KernelSignature kColoramaKernel{
    "colorama",
    {16, 16, 1},
    "struct Params { phaseFrom: i32, pad0: i32, shift: f32, repetitions: f32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 G: uniform GradientStops"};

static_assert(sizeof(Colorama::Params) == 16);

// Colour channels are clamped first, so values above 1 count as 1 here. For (0.2, 0.4, 0.8), case
// 1 gives (0.8 + 0.2) / 2 = 0.5, while the default, the plain mean, gives about 0.467.
float phaseOf(std::int32_t from, const Float4& s) {
    const Float4 c{std::clamp(s.x, 0.0f, 1.0f), std::clamp(s.y, 0.0f, 1.0f), std::clamp(s.z, 0.0f, 1.0f), s.w};
    switch (from) {
        case 1: return (std::max({c.x, c.y, c.z}) + std::min({c.x, c.y, c.z})) / 2;
        case 2: return rgbToHsv(c).x;
        case 3: return rgbToHsv(c).y;
        case 4: return rgbToHsv(c).z;
        case 5: return c.x;
        case 6: return c.y;
        case 7: return c.z;
        case 8: return s.w;
        default: return (c.x + c.y + c.z) / 3;
    }
}

void runColorama(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const Colorama::Params& P = *wg.buffer<const Colorama::Params>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const Float4 raw = src.load(x, y);
        const Float4 s = toDisplay(raw);
        if (s.w <= kColoramaClear) return raw;
        const Float4 col = sampleStops(G, Colorama::cyclePosition(P, phaseOf(P.phaseFrom, s)));
        const float k = std::clamp(col.w, 0.0f, 1.0f);
        // A stop alpha of 0.25 moves a channel of 0.2 a quarter of the way to 1.0, giving 0.4; the
        // texel's own alpha is kept.
        return fromDisplay(Float4{s.x + (col.x - s.x) * k, s.y + (col.y - s.y) * k, s.z + (col.z - s.z) * k, s.w});
    });
}

}  // namespace

std::unique_ptr<Effect> makeColorama(gpu::Context& context) { return std::make_unique<Colorama>(context); }
std::span<const ParamSpec> coloramaParams() { return kColoramaParams; }

Colorama::Colorama(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kColoramaKernel, runColorama)) {}

Colorama::Params Colorama::params(const core::SceneEffect& effect) {
    Params p;
    // Clamped while still 64 bits wide, so a huge choice can't wrap into a valid case when
    // narrowed.
    p.phaseFrom = static_cast<std::int32_t>(std::clamp<std::int64_t>(kPhaseFrom(effect), 0, kLastPhase));
    // From degrees to cycles: 90 becomes 0.25.
    p.shift = static_cast<float>(kShift(effect) / 360);
    // A negative count becomes 0, which gives all texels the position set by the shift.
    p.repetitions = static_cast<float>(atLeast(kRepetitions(effect), 0));
    return p;
}

float Colorama::cyclePosition(const Params& p, float phase) {
    const float x = phase * p.repetitions + p.shift;
    const float t = x - std::floor(x);
    if (!(t >= 0)) return 0;  // not a number, or an infinite phase
    // A positive whole number of cycles lands on the gradient's end, not its start, so phase 1
    // with one repetition and no shift gives 1. An x of 1.15 gives 0.15, and -0.25 wraps to 0.75.
    return t <= 0 && x > 0 ? 1.0f : t;
}

void Colorama::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                      const gpu::Texture& destination, const InputMap&) {
    dispatch(ctx_, encoder, kernel_,
             {source, destination, uniform(ctx_, params(effect)),
              gradientStops(ctx_, effect, kColoramaPalette.id(), kColoramaSpaceId)},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
