/*
 * Gathers many taps along a short line for each texel and weights them by hue, so colours fan out.
 * Dispersion::read turns the effect's parameters and bounds into one uniform, and encode converts
 * the source to display-encoded values, runs the kernel over it and converts the result back.
 * padding and read both take the growth from dispersionReach, so the border asked for and the
 * region that taps read follow the same rule. The kernel works in coordinates of that region, the
 * world, and subtracts its corner from the texture position first.
 */
#include "effects/dispersion.h"

#include <algorithm>
#include <cmath>

#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr LayerParam kStrengthMap{kDispersionId, "dispersion.strengthMap"};
constexpr ChoiceParam kDispersionType{kDispersionId, "dispersion.type", 0};
constexpr ChoiceParam kDispersionMode{kDispersionId, "dispersion.mode", 0};
// Shared by the parameter's default and by dispersionTaps, which puts it in place of NaN, so both
// give 100 taps.
constexpr double kDispersionSamplesFallback = 100;
constexpr NumberParam kDispersionSamples{kDispersionId, "dispersion.samples", kDispersionSamplesFallback};
constexpr NumberParam kSeparation{kDispersionId, "dispersion.separation", 100};
constexpr NumberParam kAttraction{kDispersionId, "dispersion.attraction", 2.1};
constexpr NumberParam kHueShift{kDispersionId, "dispersion.hueShift", 0};
constexpr FlagParam kReverse{kDispersionId, "dispersion.reverse", false};
constexpr PointParam kDispersionCenter{kDispersionId, "dispersion.center"};
constexpr FlagParam kShowMap{kDispersionId, "dispersion.showMap", false};
constexpr auto kDispersionParams =
    paramTable(kStrengthMap, kDispersionType, kDispersionMode, kDispersionSamples, kSeparation, kAttraction, kHueShift,
               kReverse, kDispersionCenter, kShowMap);

constexpr std::int32_t kMinTaps = 2;
constexpr std::int32_t kMaxTaps = 256;
constexpr std::int32_t kDirectional = 1;
constexpr std::int32_t kRedBlueShift = 1;
constexpr double kDispersionMaxPadding = 4000;
// Keeps the exponent above zero: pow(0, 0) is 1, which would give the centre texel the full shift
// instead of none.
constexpr double kMinAttraction = 0.05;
constexpr double kMaxBoxTexels = 1 << 20;  // larger layer boxes count as this
constexpr float kMinShift = 0.0005f;
// The span of hue the taps cover, in turns. Rainbow runs from red at 0 through green at 0.3333 and
// blue at 0.6667 up to 0.8; Red Blue Shift stops at blue.
constexpr float kRainbowRange = 0.8f;
constexpr float kRedBlueRange = 0.6667f;

// Pool slots.
constexpr int kSlotSource = 0;
constexpr int kDispersionSlotResult = 1;
constexpr int kDispersionSlotMask = 2;

// The struct text must list the fields in the order of Dispersion::Params, and the binding numbers
// must match the indices runDispersion uses and the resource list in encode.
constexpr KernelSignature kDispersionKernel{
    "dispersion",
    {16, 16, 1},
    "struct Params { separation: f32, power: f32, hueShift: f32, ccx: f32, ccy: f32, lyrX: f32, lyrY: f32, "
    "lyrW: f32, lyrH: f32, worldX: i32, worldY: i32, worldW: i32, worldH: i32, samples: i32, mode: i32, "
    "reverse: i32, ctype: i32, showMap: i32, hasMask: i32, pad0: i32 };\n"
    "0 src: texture_2d<f32>, 1 mask: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};

// Twenty four-byte fields; pad0 brings the 76 bytes in use up to 80. A field added on one side has
// to be added to the kernel text too.
static_assert(sizeof(Dispersion::Params) == 80);

// At least lo; lo for NaN.

int dispersionReach(const core::SceneEffect& effect, double scale) {
    // Radial taps reach the full separation towards the centre, Directional ones half of it to
    // either side. Two texels of margin are added: separation 100 at scale 1 gives 102 for Radial
    // and 52 for Directional.
    const double k = kDispersionType(effect) == kDirectional ? 0.5 : 1.0;
    const double e = std::min(atLeast(kSeparation(effect), 0) * atLeast(scale, 0) * k + 2, kDispersionMaxPadding);
    return static_cast<int>(e + 0.5);
}

// The world of one dispatch: the region of the texture that taps read.
struct World {
    const TexelView& tex;
    std::int64_t x0, y0, w, h;
    // No bounds check here: callers must pass x in 0 .. w - 1 and y in 0 .. h - 1, which tap does
    // by clamping or mirroring.
    Float4 at(std::int64_t x, std::int64_t y) const { return tex.texels(y0 + y)[x0 + x]; }
};

// A bilinear tap at world coordinates, texel centres on integers, corners
// mirrored at the world's edges. Beyond the world the tap is weighted by the
// alpha of the nearest edge texel when the pixel lies inside the world, and
// is transparent otherwise.
Float4 tap(const World& w, float fx, float fy, bool pixelInside) {
    const float maxX = static_cast<float>(w.w - 1), maxY = static_cast<float>(w.h - 1);
    float weight = 1;
    if (!(fx >= 0 && fx <= maxX && fy >= 0 && fy <= maxY)) {
        if (!pixelInside) return {};
        const auto ex = static_cast<std::int64_t>(std::round(std::clamp(fx, 0.0f, maxX)));
        const auto ey = static_cast<std::int64_t>(std::round(std::clamp(fy, 0.0f, maxY)));
        // Outside the world the mirrored picture is faded by the edge's alpha: an edge texel of
        // alpha 0.5 halves the tap, and a transparent edge ends it early, so a layer that doesn't
        // touch the border gets no reflection.
        weight = std::clamp(w.at(ex, ey).w, 0.0f, 1.0f);
        if (weight == 0) return {};
    }
    const float bx = std::floor(fx), by = std::floor(fy);
    const float ax = fx - bx, ay = fy - by;
    // Held to two world sizes either side before the cast, because converting a float beyond the
    // integer's range is undefined.
    const auto x = static_cast<std::int64_t>(std::clamp(bx, -2.0f * w.w, 2.0f * w.w));
    const auto y = static_cast<std::int64_t>(std::clamp(by, -2.0f * w.h, 2.0f * w.h));
    const std::int64_t xa = mirrorIndex(x, w.w), xb = mirrorIndex(x + 1, w.w);
    const std::int64_t ya = mirrorIndex(y, w.h), yb = mirrorIndex(y + 1, w.h);
    const Float4 a = w.at(xa, ya), b = w.at(xb, ya), c = w.at(xa, yb), d = w.at(xb, yb);
    // Two blends along x, then one along y. All four components are blended together, which is
    // right for premultiplied values.
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return (top + (bottom - top) * ay) * weight;
}

void runDispersion(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), mask(wg.texture(1)), dst(wg.texture(2));
    const Dispersion::Params& P = *wg.buffer<const Dispersion::Params>(3);
    // The world is kept inside the texture whatever the record says.
    const std::int64_t wx = std::clamp<std::int64_t>(P.worldX, 0, src.w - 1);
    const std::int64_t wy = std::clamp<std::int64_t>(P.worldY, 0, src.h - 1);
    const World world{src, wx, wy, std::clamp<std::int64_t>(P.worldW, 1, src.w - wx),
                      std::clamp<std::int64_t>(P.worldH, 1, src.h - wy)};
    // At least two taps, so the n - 1 that divides i below is not zero.
    const std::int32_t n = std::clamp(P.samples, kMinTaps, kMaxTaps);
    const float range = P.mode == kRedBlueShift ? kRedBlueRange : kRainbowRange;
    const float cx = P.ccx - static_cast<float>(wx), cy = P.ccy - static_cast<float>(wy);
    // Half the layer's extent between its first and last texel centres, at least 0.5, so a layer
    // one texel wide doesn't divide by zero.
    const float sx = 0.5f * std::max(P.lyrW - 1, 1.0f), sy = 0.5f * std::max(P.lyrH - 1, 1.0f);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const std::int64_t ix = x - wx, iy = y - wy;
        const bool inside = ix >= 0 && iy >= 0 && ix < world.w && iy < world.h;
        const float px = static_cast<float>(ix), py = static_cast<float>(iy);
        const float dx = px - cx, dy = py - cy;
        // With the centre in the middle, a corner texel lies at (1, 1), whose length 1.414 times
        // 0.7071 gives 1, and the middle of a side gives 0.7071. A centre moved off the middle can
        // push r past 1, so it is capped.
        const float r = std::min(std::hypot(dx / sx, dy / sy) * 0.70710678f, 1.0f);
        // The attraction bends the growth of the shift: at r = 0.5 a power of 2.1 leaves about
        // 0.23 of the separation.
        const float edge = std::pow(r, P.power);
        float m = 1;
        if (P.hasMask != 0) m = std::clamp(luma709(mask.load(x, y)), 0.0f, 1.0f);
        // The map shows the factor that scales the Radial shift, as opaque grey, and needs no
        // taps.
        if (P.showMap != 0) {
            const float v = edge * m;
            return Float4{v, v, v, 1};
        }
        float ux = 1, uy = 0, shift = P.separation * m;
        if (P.ctype != kDirectional) {
            const float len = std::hypot(dx, dy);
            // At the centre itself there is no direction; a zero vector avoids the division, and
            // the taps then all land on the pixel.
            ux = len > 0.0001f ? dx / len : 0.0f;
            uy = len > 0.0001f ? dy / len : 0.0f;
            shift = P.separation * edge * m;
        }
        // A shift too small to see, or NaN, skips the loop. Pixels outside the world become
        // transparent, as their taps there would.
        if (!(shift >= kMinShift)) return inside ? src.texels(y)[x] : Float4{};
        Float4 colour{}, coverage{}, weights{};
        for (std::int32_t i = 0; i < n; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(n - 1);
            float ts = t;
            // Red Blue Shift starts at the blue end, so t = 0 has hue 0.6667 and t = 1 has hue 0.
            // Reverse flips once more, and the two together cancel out.
            if (P.mode == kRedBlueShift) ts = 1 - ts;
            if (P.reverse != 0) ts = 1 - ts;
            // t runs 0 .. 1, so Directional offsets run from -shift / 2 to shift / 2, while Radial
            // ones start on the pixel and move towards the centre.
            const float offset = P.ctype == kDirectional ? shift * (t - 0.5f) : shift * t;
            const float h = fract(ts * range + P.hueShift);
            // The hue as red, green and blue weights: h = 0 gives (1, 0, 0) and h = 0.5 gives (0,
            // 1, 1).
            const Float4 w{std::clamp(std::abs(6 * h - 3) - 1, 0.0f, 1.0f),
                           std::clamp(2 - std::abs(6 * h - 2), 0.0f, 1.0f),
                           std::clamp(2 - std::abs(6 * h - 4), 0.0f, 1.0f), 0};
            const Float4 s = tap(world, px - ux * offset, py - uy * offset, inside);
            colour = colour + Float4{s.x * w.x, s.y * w.y, s.z * w.z, 0};
            // The tap's alpha is summed once per channel with that channel's weight, so a
            // channel's colour and its coverage are divided by the same total.
            coverage = coverage + w * s.w;
            weights = weights + w;
        }
        // A channel may get no weight: two Rainbow taps without a hue shift have hues 0 and 0.8,
        // neither with any green. The guard yields 0 instead of 0 / 0.
        const auto ratio = [](float a, float b) { return b > 0 ? a / b : 0.0f; };
        const float alpha = std::min(
            std::max({ratio(coverage.x, weights.x), ratio(coverage.y, weights.y), ratio(coverage.z, weights.z)}), 1.0f);
        return Float4{ratio(colour.x, weights.x), ratio(colour.y, weights.y), ratio(colour.z, weights.z), alpha};
    });
}

}  // namespace

std::int32_t dispersionTaps(double samples) {
    // Must come before the range tests, since NaN would fail the first one and count as 2.
    if (std::isnan(samples)) samples = kDispersionSamplesFallback;
    const double v = samples + 0.5;
    // Both limits are tested on the double before the cast, so infinities and huge values are held
    // too. 99.6 becomes 100.1 and gives 100.
    if (!(v >= kMinTaps)) return kMinTaps;
    if (v >= kMaxTaps) return kMaxTaps;
    return static_cast<std::int32_t>(v);
}

Dispersion::Dispersion(gpu::Context& context)
    : ctx_(context), pool_(context), convert_(context), kernel_(kernel(context, kDispersionKernel, runDispersion)) {}

int Dispersion::padding(const core::SceneEffect& effect, double scale) const { return dispersionReach(effect, scale); }

Dispersion::Params Dispersion::read(const core::SceneEffect& effect, double scale, int width, int height) {
    Params p;
    const double s = atLeast(scale, 0);
    const core::Vec2 size = boundsSize(effect), origin = boundsOrigin(effect);
    const double lw = std::min(atLeast(size.x * s, 1), kMaxBoxTexels);
    const double lh = std::min(atLeast(size.y * s, 1), kMaxBoxTexels);
    // The box in whole texels places the layer, while the unrounded lw and lh go to the kernel for
    // the distance.
    const auto cw = static_cast<std::int64_t>(std::ceil(lw)), ch = static_cast<std::int64_t>(std::ceil(lh));
    const std::int64_t W = width, H = height;
    const auto halfDown = [](std::int64_t v) { return v >= 0 ? v / 2 : -((-v + 1) / 2); };  // floor(v / 2)
    // The layer's corner when centred in the texture. It is negative when the layer is larger,
    // hence the floor: -3 gives -2, where plain division would give -1.
    const std::int64_t E = halfDown(W - cw), K = halfDown(H - ch);
    // The growth around the layer, held to less than half the texture. For a 100-texel layer with
    // reach 102 in a texture 304 wide and tall, E is 102, G is 102, and the world spans 0 .. 304.
    const std::int64_t G = std::max<std::int64_t>(
        0, std::min({(H - 1) / 2, (W - 1) / 2, static_cast<std::int64_t>(dispersionReach(effect, scale))}));
    const std::int64_t worldX = std::max<std::int64_t>(0, E - G), worldY = std::max<std::int64_t>(0, K - G);
    p.worldX = static_cast<std::int32_t>(worldX);
    p.worldY = static_cast<std::int32_t>(worldY);
    p.worldW = static_cast<std::int32_t>(std::min(cw + 2 * G, W - worldX));
    p.worldH = static_cast<std::int32_t>(std::min(ch + 2 * G, H - worldY));
    p.lyrX = static_cast<float>(E - worldX);
    p.lyrY = static_cast<float>(K - worldY);
    p.lyrW = static_cast<float>(lw);
    p.lyrH = static_cast<float>(lh);
    const core::Vec2 centre = kDispersionCenter(effect, {origin.x + size.x / 2, origin.y + size.y / 2});
    // Less 0.5 because texel centres sit on integers in the kernel. In a layer 100 texels wide
    // whose corner is at 102, the middle becomes 102 + 50 - 0.5 = 151.5, between texels 151 and
    // 152.
    p.ccx = static_cast<float>(static_cast<double>(E) + (centre.x - origin.x) * s - 0.5);
    p.ccy = static_cast<float>(static_cast<double>(K) + (centre.y - origin.y) * s - 0.5);
    p.separation = static_cast<float>(atLeast(kSeparation(effect), 0) * s);
    p.power = static_cast<float>(atLeast(kAttraction(effect), kMinAttraction));
    // Degrees to turns; the kernel takes the fraction, so 370 and 10 degrees act alike.
    p.hueShift = static_cast<float>(kHueShift(effect) / 360);
    p.samples = dispersionTaps(kDispersionSamples(effect));
    p.mode = kDispersionMode(effect) == kRedBlueShift ? kRedBlueShift : 0;
    p.reverse = kReverse(effect) ? 1 : 0;
    p.ctype = kDispersionType(effect) == kDirectional ? kDirectional : 0;
    // Directional ignores the distance from the centre, so there is no map to show and the flag is
    // dropped.
    p.showMap = p.ctype == kDirectional ? 0 : (kShowMap(effect) ? 1 : 0);
    return p;
}

void Dispersion::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    Params p = read(effect, scale, W, H);
    const gpu::Texture display = pool_.get(kSlotSource, W, H);
    const gpu::Texture result = pool_.get(kDispersionSlotResult, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    // The kernel has a mask binding to fill even without a map, so the source stands in; hasMask
    // stays 0 and it is not read.
    gpu::Texture mask = display;
    if (const gpu::Texture* map = kStrengthMap.texture(inputs)) {
        mask = pool_.get(kDispersionSlotMask, static_cast<int>(map->width()), static_cast<int>(map->height()));
        convert_.encode(encoder, *map, mask, Display::LinearToDisplayPremultiplied, false, {});
        p.hasMask = 1;
    }
    dispatch(ctx_, encoder, kernel_, {display, mask, result, uniform(ctx_, p)}, groups16(result.width()),
             groups16(result.height()));
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeDispersion(gpu::Context& context) { return std::make_unique<Dispersion>(context); }

std::span<const ParamSpec> dispersionParams() { return kDispersionParams; }

}  // namespace oxle::effects
