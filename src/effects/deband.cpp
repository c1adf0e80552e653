#include "effects/deband.h"

#include <algorithm>
#include <cmath>

#include "effects/display_convert.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kThreshold{kDebandId, "deband.threshold", 3};
constexpr NumberParam kRadius{kDebandId, "deband.radius", 16};
constexpr NumberParam kIterations{kDebandId, "deband.iterations", 2};
constexpr NumberParam kGrain{kDebandId, "deband.grain", 1};
constexpr FlagParam kAnimatedGrain{kDebandId, "deband.animatedGrain", true};
constexpr FlagParam kColorGrain{kDebandId, "deband.colorGrain", false};
constexpr ChoiceParam kOutput{kDebandId, "deband.output", 0};
constexpr auto kParams = paramTable(kThreshold, kRadius, kIterations, kGrain, kAnimatedGrain, kColorGrain, kOutput);

constexpr KernelSignature kDebandKernel{
    "deband",
    {16, 16, 1},
    "struct Params { threshold: f32, radius: f32, iterations: i32, grain: f32, frame: u32, colorGrain: i32, "
    "showMask: i32, pad: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Deband::Params) == 32);

constexpr std::int64_t kBandingMask = 1;
constexpr double kStep = 255;           // 8-bit steps per display unit
constexpr double kMaxSteps = 1e6;       // far beyond any picture's range, and finite
constexpr double kMinRadius = 0.5;      // texels
constexpr double kMaxRadius = 1 << 20;  // texels; reads beyond repeat the edge anyway
constexpr double kMaxFrame = 4294967295.0;
constexpr float kTwoPi = 6.2831853f;
constexpr float kMinThreshold = 1e-6f;
constexpr std::uint32_t kGrainBase = 101;

// The PCG output hash.
std::uint32_t pcg(std::uint32_t v) {
    const std::uint32_t s = v * 747796405u + 2891336453u;
    const std::uint32_t w = ((s >> ((s >> 28) + 4)) ^ s) * 277803737u;
    return (w >> 22) ^ w;
}

// A value in [0, 1) for texel (x, y) and stream k.
float rand(std::uint32_t x, std::uint32_t y, std::uint32_t k) {
    return static_cast<float>(pcg(x * 1973u + y * 9277u + k * 26699u + pcg(k)) & 0xFFFFFFu) / 16777216.0f;
}

// toDisplay with the table encode (within 1e-5 of the curve, a 400th of an
// 8-bit code): a texel reads eight samples, which would take 24 pow.
gpu::Float4 toDisplayByTable(gpu::Float4 c) {
    if (c.w <= 1e-6f) return {};
    return {displayEncode(c.x / c.w), displayEncode(c.y / c.w), displayEncode(c.z / c.w), c.w};
}

gpu::Float4 display(const TexelView& src, float u, float v) {
    return toDisplayByTable(src.sampleEdge(u, v, EDGE_REPEAT));
}

float largestGap(gpu::Float4 a, const float (&b)[3]) {
    return std::max({std::abs(a.x - b[0]), std::abs(a.y - b[1]), std::abs(a.z - b[2])});
}

gpu::Float4 debandTexel(const TexelView& src, const Deband::Params& P, std::int64_t x, std::int64_t y) {
    const gpu::Float4 raw = src.texels(y)[x];
    if (!(raw.w > 0)) return raw;
    const gpu::Float4 c0 = toDisplayByTable(raw);
    float res[3] = {c0.x, c0.y, c0.z};
    float smoothed = 0;
    const int n = std::clamp(P.iterations, 1, Deband::kMaxIterations);
    const auto px = static_cast<std::uint32_t>(x), py = static_cast<std::uint32_t>(y);
    const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
    for (int i = 1; i <= n; ++i) {
        const auto k = static_cast<std::uint32_t>(2 * i);
        const float r = P.radius * static_cast<float>(i) / static_cast<float>(n);
        const float ang = rand(px, py, k) * kTwoPi;
        const float dist = r * std::sqrt(std::max(rand(px, py, k + 1), 0.02f));
        const float ox = std::cos(ang) * dist, oy = std::sin(ang) * dist;
        const gpu::Float4 avg = (display(src, cx + ox, cy + oy) + display(src, cx - ox, cy - oy) +
                                 display(src, cx - oy, cy + ox) + display(src, cx + oy, cy - ox)) *
                                0.25f;
        const float thr = std::max(P.threshold / static_cast<float>(i), kMinThreshold);
        // Soft rather than a hard switch, so the smoothed area has no edge.
        const float w = 1 - smoothstep(0.5f * thr, thr, largestGap(avg, res));
        res[0] += (avg.x - res[0]) * w;
        res[1] += (avg.y - res[1]) * w;
        res[2] += (avg.z - res[2]) * w;
        smoothed = std::max(smoothed, w);
    }
    if (P.showMask != 0) return gpu::Float4{smoothed, smoothed, smoothed, 1} * raw.w;
    if (P.grain > 0) {
        // The sum of two uniform numbers minus 1: triangular in -1..1.
        const std::uint32_t k = P.frame * 7 + kGrainBase;
        if (P.colorGrain != 0) {
            for (std::uint32_t c = 0; c < 3; ++c)
                res[c] += (rand(px, py, k + 2 * c) + rand(px, py, k + 2 * c + 1) - 1) * P.grain;
        } else {
            const float g = (rand(px, py, k) + rand(px, py, k + 1) - 1) * P.grain;
            for (float& c : res) c += g;
        }
    }
    return fromDisplay({res[0], res[1], res[2], c0.w});
}

void runDeband(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Deband::Params>(2);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return debandTexel(src, P, x, y); });
}

}  // namespace

std::unique_ptr<Effect> makeDeband(gpu::Context& context) { return std::make_unique<Deband>(context); }

std::span<const ParamSpec> debandParams() { return kParams; }

Deband::Deband(gpu::Context& context) : ctx_(context), deband_(kernel(context, kDebandKernel, runDeband)) {}

Deband::Params Deband::params(const core::SceneEffect& effect, double scale) {
    Params p;
    p.threshold = static_cast<float>(std::min(atLeast(kThreshold(effect), 0), kMaxSteps) / kStep);
    p.radius = static_cast<float>(std::min(atLeast(kRadius(effect) * scale, kMinRadius), kMaxRadius));
    p.iterations = static_cast<std::int32_t>(wholeIn(kIterations(effect), 2, 1, kMaxIterations));
    p.grain = static_cast<float>(std::min(atLeast(kGrain(effect), 0), kMaxSteps) / kStep);
    if (kAnimatedGrain(effect)) {
        // Frames before the layer's start count as its first frame.
        const double frame = std::floor(effect.layerTime * effect.frameRate + 0.001);
        p.frame = static_cast<std::uint32_t>(std::isnan(frame) ? 0.0 : std::clamp(frame, 0.0, kMaxFrame));
    }
    p.colorGrain = kColorGrain(effect) ? 1 : 0;
    p.showMask = kOutput(effect) == kBandingMask ? 1 : 0;
    return p;
}

void Deband::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, deband_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
