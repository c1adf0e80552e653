/*
 * Blurs a layer by gathering, for each texel, a spiral of taps in the shape of a lens opening,
 * with bright taps weighted up. lensBlurRecord turns the effect's parameters into a bounded
 * uniform, encode dispatches the kernel with it, and runLensBlur builds the tap table that
 * lensBlurTexel then walks. The table holds offsets for a radius of 1 in fractions of the content
 * width, so it serves every texel whatever the mask makes of the radius. Colour is averaged
 * display-encoded and unpremultiplied, alpha on its own.
 */
#include "effects/lens_blur.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <variant>

#include "effects/effect_params.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr RealParam kLensBlurStrength{kLensBlurId, "lensBlur.strength", 0.5};
constexpr RealParam kLensBlurHighlights{kLensBlurId, "lensBlur.highlights", 5};
constexpr RealParam kRingStrength{kLensBlurId, "lensBlur.ringStrength", 0};
constexpr RealParam kRingEdge{kLensBlurId, "lensBlur.ringEdge", 1};
constexpr RealParam kCatEye{kLensBlurId, "lensBlur.catEye", 0};
constexpr RealParam kLensBlurSamples{kLensBlurId, "lensBlur.samples", 50};
// The shape is a choice in the catalogue, read as a number so that a float
// value counts as well.
constexpr NumberParam kLensBlurShape{kLensBlurId, "lensBlur.shape", 0, core::ValueType::Enum};
constexpr FlagParam kLensBlurRepeatEdges{kLensBlurId, "lensBlur.repeatEdgePixels", true};
constexpr LayerParam kLensBlurMask{kLensBlurId, "lensBlur.mask"};
constexpr auto kLensBlurParams = paramTable(kLensBlurStrength, kLensBlurHighlights, kRingStrength, kRingEdge, kCatEye,
                                            kLensBlurSamples, kLensBlurShape, kLensBlurRepeatEdges, kLensBlurMask);

// One invocation per texel, each gathering the whole spiral.
constexpr KernelSignature kLensKernel{"lens-blur",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 P: uniform LensBlurParams, 3 mask: texture_2d<f32>"};

constexpr float kLensBlurPi = std::numbers::pi_v<float>;
// In radians, about 137.5 degrees; turning each tap by this angle keeps the taps from lining up in
// spokes.
constexpr float kGoldenAngle = 2.3999632f;

// The sRGB encoding, clamped first, so linear values above 1 count as 1.
float enc(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.0031308f ? 12.92f * c : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
}
// The inverse of enc without a clamp: its argument is a weighted mean of encoded values and
// already lies in 0 .. 1.
float dec(float c) { return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f); }

// The texel index reflected into the content span [origin, origin + size).
std::int64_t reflectInto(std::int64_t i, float origin, float size) {
    const auto lo = static_cast<std::int64_t>(std::floor(origin));
    const std::int64_t n = std::max<std::int64_t>(1, std::llround(size));
    if (n <= 1) return lo;
    // The pattern repeats every 2n texels, with the edge texel doubled. For origin 10 and size 4,
    // i = 14 gives k = 4 and texel 13, while i = 9 gives k = -1, raised to 7, and texel 10.
    std::int64_t k = (i - lo) % (2 * n);
    if (k < 0) k += 2 * n;
    return k < n ? lo + k : lo + 2 * n - 1 - k;
}

Float4 tapTexel(const LensBlurParams& P, const TexelView& src, std::int64_t x, std::int64_t y) {
    // Reflection is done for each corner of the bilinear read, so a tap across the border blends
    // content texels only.
    if (P.mirror != 0) {
        x = reflectInto(x, P.originX, P.width);
        y = reflectInto(y, P.originY, P.height);
    }
    return src.load(x, y);
}

Float4 bilinear(const LensBlurParams& P, const TexelView& src, float u, float v) {
    // Texel centres lie at halves: u = 3.25 gives fx = 2.75, so a quarter of column 2 and three
    // quarters of column 3.
    const float fx = u - 0.5f, fy = v - 0.5f;
    const float bx = std::floor(fx), by = std::floor(fy);
    const float ax = fx - bx, ay = fy - by;
    const auto ix = static_cast<std::int64_t>(bx), iy = static_cast<std::int64_t>(by);
    const Float4 a = tapTexel(P, src, ix, iy), b = tapTexel(P, src, ix + 1, iy);
    const Float4 c = tapTexel(P, src, ix, iy + 1), d = tapTexel(P, src, ix + 1, iy + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}

void runLensBlur(const gpu::Workgroup& wg) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const LensBlurParams& P = *wg.buffer<const LensBlurParams>(2);
    const TexelView in(src), out(dst), mask(wg.texture(3));
    // The spiral is the same for every texel: worked out once per workgroup.
    LensTaps taps;
    lensBlurTaps(P, taps);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) { return lensBlurTexel(P, taps, in, mask, x, y); });
}

class LensBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    explicit LensBlur(gpu::Context& context) : ctx(context), kernel_(kernel(context, kLensKernel, runLensBlur)) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        // Reflected taps stay on the content, so they need no room around it.
        if (kLensBlurRepeatEdges(effect)) return 0;
        // Only radius and shape are used from this record, and neither depends on the texture
        // size, so 1 x 1 will do.
        const LensBlurParams p = lensBlurRecord(effect, scale, 1, 1, false);
        // The heart's outline reaches up to twice the radius; the circle and the polygons stay
        // within it.
        const double k = p.shape == 4 ? 2 : 1;
        // The reach is a share of the layer's width on both axes: strength 0.5 on a layer 1000
        // wide at scale 1 gives 10 + 2 = 12 texels.
        return static_cast<int>(std::ceil(k * p.radius * 0.02 * std::max(effect.layerSize.x, 1.0) * scale)) + 2;
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const gpu::Texture* mask = kLensBlurMask.texture(inputs);
        const bool hasMask = mask != nullptr;
        const LensBlurParams record =
            lensBlurRecord(effect, scale, static_cast<int>(source.width()), static_cast<int>(source.height()), hasMask);
        // The kernel's mask binding has to be filled even without a mask; hasMask = 0 then keeps
        // lensBlurTexel from reading this texture.
        if (!noMask_) noMask_ = gpu::createWorkTexture(ctx, 1, 1, "lens-blur-no-mask");
        dispatch(ctx, encoder, kernel_, {source, destination, uniform(ctx, record), hasMask ? *mask : noMask_},
                 groups16(source.width()), groups16(source.height()));
    }

private:
    gpu::Context& ctx;
    gpu::ComputeKernel kernel_;
    gpu::Texture noMask_;
};

}  // namespace

std::unique_ptr<Effect> makeLensBlur(gpu::Context& context) { return std::make_unique<LensBlur>(context); }

std::span<const ParamSpec> lensBlurParams() { return kLensBlurParams; }

LensBlurParams lensBlurRecord(const core::SceneEffect& effect, double scale, int w, int h, bool hasMask) {
    constexpr double kMaxStrength = 100;
    constexpr double kMaxSamples = 200;
    constexpr std::int64_t kHeart = 4;
    LensBlurParams p;
    const double strength = kLensBlurStrength(effect);
    // std::clamp lets NaN through, so it is tested first; an infinite strength ends at the limit.
    p.radius = static_cast<float>(std::isnan(strength) ? 0.0 : std::clamp(strength, 0.0, kMaxStrength));
    // A value that is not a finite number counts as absent.
    const auto finite = [&](const RealParam& param, double fallback) {
        const double v = param(effect);
        return static_cast<float>(std::isfinite(v) ? v : fallback);
    };
    p.highlights = finite(kLensBlurHighlights, 5);
    p.ringStrength = finite(kRingStrength, 0);
    p.ringEdge = finite(kRingEdge, 1);
    const double cat = kCatEye(effect);
    p.cateye = static_cast<float>(std::isnan(cat) ? 0.0 : std::clamp(cat, 0.0, 1.0));
    const double samples = std::round(kLensBlurSamples(effect));
    // NaN and anything below 2 fail the test and give 1, which still makes 10 taps; infinity is
    // cut to 200 before the cast.
    p.samples = samples >= 2 ? static_cast<std::int32_t>(std::min(samples, kMaxSamples)) : 1;
    const double shape = kLensBlurShape(effect);
    // Fractions are dropped, so 2.9 selects shape 2, and values out of range go to the nearest
    // end.
    p.shape = std::isnan(shape) ? 0 : static_cast<std::int32_t>(std::clamp<double>(std::trunc(shape), 0, kHeart));
    p.mirror = kLensBlurRepeatEdges(effect) ? 1 : 0;
    // The content is the scaled layer centred in the texture: 100 texels in a texture 104 wide put
    // originX at 2. The lower bound of 1 keeps the divisions by width and height defined.
    const double cw = std::clamp(effect.layerSize.x * scale, 1.0, double(std::max(w, 1)));
    const double ch = std::clamp(effect.layerSize.y * scale, 1.0, double(std::max(h, 1)));
    p.width = static_cast<float>(cw);
    p.height = static_cast<float>(ch);
    p.originX = static_cast<float>((w - cw) / 2);
    p.originY = static_cast<float>((h - ch) / 2);
    p.hasMask = hasMask ? 1 : 0;
    return p;
}

void lensBlurTaps(const LensBlurParams& P, LensTaps& taps) {
    const int total = std::clamp(P.samples * 10, 1, kMaxLensTaps);
    const int sides = P.shape == 1 ? 3 : P.shape == 2 ? 5 : 6;
    const float seg = 2 * kLensBlurPi / static_cast<float>(sides);
    const float polygonScale = std::cos(kLensBlurPi / static_cast<float>(sides));
    taps.count = total;
    for (int i = 0; i < total; ++i) {
        // The square root spreads the taps evenly over the area: the first half of them lies
        // within 0.707 of the radius.
        const float normR = std::sqrt(static_cast<float>(i) / static_cast<float>(total));
        float reach = normR * 0.02f;
        const float theta = static_cast<float>(i) * kGoldenAngle;
        if (P.shape >= 1 && P.shape <= 3) {
            const float adj = theta + kLensBlurPi / 2;
            // The angle from the middle of the polygon's nearest side, within half a segment
            // either way. For a triangle the factor below is 0.5 at phi = 0 and 0.5 / cos(60
            // degrees) = 1 at a corner.
            const float phi = adj - std::floor(adj / seg) * seg - seg / 2;
            reach *= polygonScale / std::cos(phi);
        } else if (P.shape == 4) {
            const float hs = std::sin(theta + kLensBlurPi), hc = std::cos(theta + kLensBlurPi);
            // The factor is 2 where hs = -1, which padding allows for; hs + 1.4 never falls below
            // 0.4, so the division is defined.
            reach *= ((hs * std::sqrt(std::abs(hc))) / (hs + 1.4f) - 2 * hs + 2) * 0.5f;
        }
        taps.x[i] = std::cos(theta) * reach;
        taps.y[i] = std::sin(theta) * reach;
        // With a ringStrength of 2 and a ringEdge of 1, a tap halfway out weighs 1 + 2 x 0.5 = 2.
        taps.ring[i] = 1 + P.ringStrength * std::pow(normR, P.ringEdge);
    }
}

Float4 lensBlurTexel(const LensBlurParams& P, const LensTaps& taps, const TexelView& source, const TexelView& mask,
                     std::int64_t x, std::int64_t y) {
    const Float4 here = source.at(x, y);
    float radius = std::clamp(P.radius, 0.0f, 100.0f);
    if (P.hasMask == 1) radius *= enc(mask.clamped(x, y).x);
    // A radius too small to matter, or NaN, returns the source texel unchanged.
    if (!(radius >= 0.001f)) return here;
    const float pcx = static_cast<float>(x) + 0.5f, pcy = static_cast<float>(y) + 0.5f;
    const float u = (pcx - P.originX) / P.width, v = 1 - (pcy - P.originY) / P.height;
    const float aspect = P.width / P.height;
    const float cvx = u - 0.5f, cvy = v - 0.5f;
    const float distC = std::hypot(cvx, cvy);
    const float dirX = distC > 0.0001f ? cvx / distC : 0.0f, dirY = distC > 0.0001f ? cvy / distC : 0.0f;
    // Offsets shrink along the line to the centre as the texel nears the border: at the middle of
    // an edge distC is 0.5, so a cateye of 0.5 halves that component.
    const float deform = P.cateye * distC * 2;
    float acc[3] = {}, div[3] = {};
    float accA = 0, divA = 0;
    for (int i = 0; i < taps.count; ++i) {
        float ox = taps.x[i] * radius, oy = taps.y[i] * radius;
        const float along = (ox * dirX + oy * dirY) * deform;
        ox -= dirX * along;
        oy -= dirY * along;
        // Offsets are in content widths but v counts in heights. For 200 x 100 an offset of 0.01
        // is 2 texels across, and 0.01 x 2 x 100 = 2 texels down.
        oy *= aspect;
        const float qx = u + ox, qy = v + oy;
        const Float4 s = bilinear(P, source, P.originX + qx * P.width, P.originY + (1 - qy) * P.height);
        const float ring = taps.ring[i];
        const float c[3] = {s.x, s.y, s.z};
        for (int k = 0; k < 3; ++k) {
            const float rgb = s.w > 0.00001f ? enc(c[k] / s.w) : 0.0f;
            // Each channel has its own weight. With highlights at 5, a value of 1 weighs 1 and 0.5
            // weighs 1/32, so an even mix of the two averages about 0.985. The lower bound lets
            // black taps still count, and the alpha factor drops transparent ones.
            const float w = std::clamp(std::pow(rgb, P.highlights) * ring, 0.0001f, 1000.0f) * s.w;
            acc[k] += rgb * w;
            div[k] += w;
        }
        // Alpha takes the ring weight alone, so bright taps do not change the coverage.
        accA += s.w * ring;
        divA += ring;
    }
    const float alpha = std::clamp(accA / std::max(divA, 0.0001f), 0.0f, 1.0f);
    Float4 out{};
    float* o[3] = {&out.x, &out.y, &out.z};
    // The mean is decoded to linear and multiplied by the blurred alpha, which makes the result
    // premultiplied again.
    for (int k = 0; k < 3; ++k) *o[k] = dec(acc[k] / std::max(div[k], 0.0001f)) * alpha;
    out.w = alpha;
    return out;
}

}  // namespace oxle::effects
