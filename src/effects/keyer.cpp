/*
 * Keys one layer texel by texel on straight, display-encoded colour. Keyer::encode turns the
 * effect's settings into a uniform through Keyer::params and dispatches the kernel over the
 * source. runKeyer undoes the premultiplication and encodes colours a row at a time, while
 * Keyer::texel does so for a single texel; both end in Keyer::keyShown, which holds the keying
 * maths and converts back. The two routes share the same alpha cut-off, so a change to one needs
 * the other.
 */
#include "effects/keyer.h"

#include <algorithm>
#include <cmath>

#include "effects/display_convert.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr ColorParam kKeyerColor{kKeyerId, "keyer.color", {0.15, 0.75, 0.3, 1}};
constexpr ChoiceParam kKeyerType{kKeyerId, "keyer.type", 0};
constexpr FlagParam kKeyerInvert{kKeyerId, "keyer.invert", false};
constexpr ChoiceParam kKeyerView{kKeyerId, "keyer.view", 0};
constexpr NumberParam kKeyerLow{kKeyerId, "keyer.low", 0};
constexpr NumberParam kKeyerHigh{kKeyerId, "keyer.high", 1};
constexpr NumberParam kLowSoftness{kKeyerId, "keyer.lowSoftness", 0};
constexpr NumberParam kHighSoftness{kKeyerId, "keyer.highSoftness", 0};
constexpr NumberParam kTolerance{kKeyerId, "keyer.tolerance", 20};
constexpr NumberParam kKeyerSoftness{kKeyerId, "keyer.softness", 10};
constexpr NumberParam kDespill{kKeyerId, "keyer.despill", 50};
constexpr auto kKeyerParams = paramTable(kKeyerColor, kKeyerType, kKeyerInvert, kKeyerView, kKeyerLow, kKeyerHigh,
                                         kLowSoftness, kHighSoftness, kTolerance, kKeyerSoftness, kDespill);

constexpr std::int64_t kMatteView = 1;
// The default tolerance of 20 becomes a distance of 0.08 and the default softness of 10 becomes
// 0.04.
constexpr double kPercentToDistance = 0.4 / 100;  // tolerance and softness in chroma distance
constexpr float kHard = 1e-6f;                    // softnesses at or below this give a hard edge
constexpr float kNoChroma = 0.0001f;
// Rec. 709 luma weights and the chroma scales of its YCbCr.
constexpr float kR = 0.2126f, kG = 0.7152f, kB = 0.0722f;
// Each is twice one minus the matching luma weight, so Cb and Cr stay within -0.5 to 0.5 for
// colours in 0 to 1.
constexpr float kCb = 1.8556f, kCr = 1.5748f;

constexpr KernelSignature kKeyerKernel{
    "keyer",
    {16, 16, 1},
    "struct Params { key: vec4f, kind: i32, invert: i32, showMatte: i32, pad0: i32, low: f32, high: f32, "
    "lowSoft: f32, highSoft: f32, tolerance: f32, softness: f32, despill: f32, pad1: f32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Four floats, four ints and eight floats, pads included, must line up with the Params text in the
// kernel signature.
static_assert(sizeof(Keyer::Params) == 64);

struct YCbCr {
    float y, cb, cr;
};

YCbCr ycbcr(float r, float g, float b) {
    const float y = kR * r + kG * g + kB * b;
    return {y, (b - y) / kCb, (r - y) / kCr};
}

// A row of a workgroup at a time: the row's straight colours are encoded
// together, eight at a time where the processor can (the same values as one
// by one), then each texel is keyed.
void runKeyer(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const Keyer::Params& P = *wg.buffer<const Keyer::Params>(2);
    constexpr std::uint32_t kRow = 16;
    // The stack arrays below hold 16 texels, so wider workgroups are keyed one texel at a time.
    if (wg.size.x > kRow) {
        storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return Keyer::texel(P, src.load(x, y)); });
        return;
    }
    const std::int64_t x0 = std::int64_t{wg.id.x} * wg.size.x, y0 = std::int64_t{wg.id.y} * wg.size.y;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + wg.size.x, dst.w);
    const std::int64_t y1 = std::min<std::int64_t>(y0 + wg.size.y, dst.h);
    float shown[3 * kRow];
    Float4 raw[kRow];
    for (std::int64_t y = y0; y < y1; ++y) {
        const int n = static_cast<int>(x1 - x0);
        for (int i = 0; i < n; ++i) {
            const Float4 c = src.load(x0 + i, y);
            raw[i] = c;
            // Nearly transparent texels skip the division, which would blow up at zero alpha.
            const bool shows = c.w > 1e-6f;
            shown[3 * i] = shows ? c.x / c.w : 0.0f;
            shown[3 * i + 1] = shows ? c.y / c.w : 0.0f;
            shown[3 * i + 2] = shows ? c.z / c.w : 0.0f;
        }
        // Only the three colour channels are encoded; alpha waits in raw.
        displayEncodeRun(shown, 3 * n);
        Float4* out = dst.texels(y);
        for (int i = 0; i < n; ++i) {
            const Float4 s =
                raw[i].w <= 1e-6f ? Float4{} : Float4{shown[3 * i], shown[3 * i + 1], shown[3 * i + 2], raw[i].w};
            out[x0 + i] = Keyer::keyShown(P, s);
        }
    }
}

}  // namespace

std::unique_ptr<Effect> makeKeyer(gpu::Context& context) { return std::make_unique<Keyer>(context); }
std::span<const ParamSpec> keyerParams() { return kKeyerParams; }

Keyer::Keyer(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kKeyerKernel, runKeyer)) {}

Keyer::Params Keyer::params(const core::SceneEffect& effect) {
    const core::Color key = kKeyerColor(effect);
    Params p;
    p.key[0] = static_cast<float>(key.r);
    p.key[1] = static_cast<float>(key.g);
    p.key[2] = static_cast<float>(key.b);
    p.key[3] = 1;
    // Zero or less picks Luma, and every positive choice picks Color.
    p.kind = kKeyerType(effect) > 0 ? 1 : 0;
    p.invert = kKeyerInvert(effect) ? 1 : 0;
    p.showMatte = kKeyerView(effect) == kMatteView ? 1 : 0;
    p.low = static_cast<float>(kKeyerLow(effect));
    p.high = static_cast<float>(kKeyerHigh(effect));
    p.lowSoft = static_cast<float>(atLeast(kLowSoftness(effect), 0));
    p.highSoft = static_cast<float>(atLeast(kHighSoftness(effect), 0));
    p.tolerance = static_cast<float>(atLeast(kTolerance(effect), 0) * kPercentToDistance);
    p.softness = static_cast<float>(atLeast(kKeyerSoftness(effect), 0) * kPercentToDistance);
    p.despill = static_cast<float>(clamp01(kDespill(effect) / 100));
    return p;
}

gpu::Float4 Keyer::texel(const Params& p, gpu::Float4 raw) {
    // toDisplay with the table encode (within 1e-5 of the curve, a 400th of
    // an 8-bit code), which spares three pow per texel.
    const Float4 s = raw.w <= 1e-6f ? Float4{}
                                    : Float4{displayEncode(raw.x / raw.w), displayEncode(raw.y / raw.w),
                                             displayEncode(raw.z / raw.w), raw.w};
    return keyShown(p, s);
}

gpu::Float4 Keyer::keyShown(const Params& p, gpu::Float4 s) {
    // Clamped copies drive the matte, while rgb starts from the unclamped colour, so values above
    // 1 survive unless spill suppression rebuilds them.
    const float r = std::clamp(s.x, 0.0f, 1.0f), g = std::clamp(s.y, 0.0f, 1.0f), b = std::clamp(s.z, 0.0f, 1.0f);
    Float4 rgb{s.x, s.y, s.z, 0};
    float m = 1;
    if (p.kind == 0) {
        const float luma = kR * r + kG * g + kB * b;
        // The ramps lie outside the low to high range: with low 0.3 and lowSoft 0.1, luma 0.25
        // gives smoothstep(0.2, 0.3, 0.25) = 0.5. The kHard test avoids a ramp of zero width.
        const float keepLow = p.lowSoft > kHard ? smoothstep(p.low - p.lowSoft, p.low, luma) : (luma >= p.low ? 1 : 0);
        const float keepHigh =
            p.highSoft > kHard ? 1 - smoothstep(p.high, p.high + p.highSoft, luma) : (luma <= p.high ? 1 : 0);
        m = keepLow * keepHigh;
    } else {
        const YCbCr px = ycbcr(r, g, b), key = ycbcr(p.key[0], p.key[1], p.key[2]);
        // Brightness counts half in the difference.
        const float dy = (px.y - key.y) * 0.5f, dcb = px.cb - key.cb, dcr = px.cr - key.cr;
        const float d = std::sqrt(dy * dy + dcb * dcb + dcr * dcr);
        // Colours near the key go to 0. With the defaults, distance 0.08 gives 0, 0.1 gives 0.5
        // and 0.12 gives 1.
        m = p.softness > kHard ? smoothstep(p.tolerance, p.tolerance + p.softness, d) : (d >= p.tolerance ? 1 : 0);
        const float keyChroma = std::sqrt(key.cb * key.cb + key.cr * key.cr);
        // A grey key has no hue direction, and normalising it would divide by almost zero.
        if (keyChroma > kNoChroma && p.despill > 0) {
            const float ux = key.cb / keyChroma, uy = key.cr / keyChroma;
            // The texel's chroma projected on the key's hue; zero or negative means no tint of the
            // key, and the colour stays as it is.
            const float along = px.cb * ux + px.cr * uy;
            if (along > 0) {
                // Removes the despill share of that projection: 0.2 along the key at despill 0.5
                // leaves 0.1. The matte plays no part, so fully kept texels are changed too.
                const float cb = px.cb - ux * along * p.despill, cr = px.cr - uy * along * p.despill;
                const float nr = px.y + kCr * cr, nb = px.y + kCb * cb;
                // Green is solved from the luma equation, which preserves brightness until
                // negative channels are cut to 0.
                const float ng = (px.y - kR * nr - kB * nb) / kG;
                rgb = Float4{std::max(nr, 0.0f), std::max(ng, 0.0f), std::max(nb, 0.0f), 0};
            }
        }
    }
    // Inverting before the source alpha is applied keeps transparent texels transparent.
    if (p.invert != 0) m = 1 - m;
    const float a = std::clamp(s.w * m, 0.0f, 1.0f);
    // The matte shown includes the layer's own alpha, so a fully kept texel at alpha 0.5 appears
    // as display grey 0.5.
    if (p.showMatte != 0) return fromDisplay(Float4{a, a, a, 1});
    return fromDisplay(Float4{rgb.x, rgb.y, rgb.z, a});
}

void Keyer::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                   const gpu::Texture& destination, const InputMap&) {
    // The resources are listed in the kernel's binding order: source, destination, uniform.
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

}  // namespace oxle::effects
