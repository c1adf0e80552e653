/*
 * Smears each texel along its ray through a centre by averaging weighted bilinear taps. An encode
 * makes three passes in a fixed order: the source is converted to display values in one pooled
 * texture, the kernel blurs that into a second, and the result is converted back to linear in the
 * destination. zoomBlurRecord turns the effect's values into the record the kernel reads, with the
 * centre as a fraction of the picture, so the kernel needs no layer geometry.
 */
#include "effects/zoom_blur.h"

#include <algorithm>
#include <cmath>

#include "effects/display_convert.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/texture_pool.h"

namespace oxle::effects {
namespace {

constexpr PointParam kZoomBlurCenter{kZoomBlurId, "zoomBlur.center"};  // layer units; the content's centre when absent
constexpr NumberParam kZoomBlurStrength{kZoomBlurId, "zoomBlur.strength", 0};
constexpr NumberParam kZoomBlurSamples{kZoomBlurId, "zoomBlur.samples", 100};
constexpr ChoiceParam kZoomBlurDirection{kZoomBlurId, "zoomBlur.direction", 0};
constexpr LayerParam kZoomBlurMap{kZoomBlurId, "zoomBlur.map"};
constexpr auto kZoomBlurParams =
    paramTable(kZoomBlurCenter, kZoomBlurStrength, kZoomBlurSamples, kZoomBlurDirection, kZoomBlurMap);

constexpr int kZoomBlurMaxSamples = 500;
constexpr int kSlotEncoded = 0;
constexpr int kZoomBlurSlotBlurred = 1;

// The binding numbers are the indices runZoom reads and the order of the resource list in encode;
// change all three together.
constexpr KernelSignature kZoomKernel{"zoom-blur",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 P: uniform ZoomBlurParams, 3 map: texture_2d<f32>"};

void runZoom(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), out(wg.texture(1)), map(wg.texture(3));
    const ZoomBlurParams& P = *wg.buffer<const ZoomBlurParams>(2);
    // The first texel is 0 and the last is 1, so positions divide by size - 1; the lower bound
    // avoids dividing by zero in a picture one texel wide or high.
    const float spanX = std::max(P.sizeX - 1, 1.0f), spanY = std::max(P.sizeY - 1, 1.0f);
    // Taps stay inside the picture: uv is clamped and the texel past the
    // last repeats it, so only the right and bottom neighbours need a bound.
    const float lastX = P.sizeX - 1, lastY = P.sizeY - 1;
    // Bilinear read at a 0..1 position: u times size - 1 gives back a texel index, whose fraction
    // blends the neighbours. In a picture 101 wide, u = 0.255 reads 25.5, half of texel 25 and
    // half of 26.
    const auto tap = [&](float u, float v) {
        const float fx = std::clamp(u, 0.0f, 1.0f) * lastX, fy = std::clamp(v, 0.0f, 1.0f) * lastY;
        const float bx = std::floor(fx), by = std::floor(fy);
        const float ax = fx - bx, ay = fy - by;
        const auto x0 = static_cast<std::int64_t>(bx), y0 = static_cast<std::int64_t>(by);
        const std::int64_t x1 = std::min(x0 + 1, src.w - 1);
        const Float4* r0 = src.texels(y0);  // y0 and x0 lie in the picture: uv was clamped
        const Float4* r1 = src.texels(std::min(y0 + 1, src.h - 1));
        const Float4 top = r0[x0] + (r0[x1] - r0[x0]) * ax, bottom = r1[x0] + (r1[x1] - r1[x0]) * ax;
        return top + (bottom - top) * ay;
    };
    // The tap weights, the same for every texel: worked out once per workgroup.
    const int n = std::clamp(P.samples, 1, kZoomBlurMaxSamples);
    // Indexed from 1 like the taps, hence the extra element. Slot 0 is not used, since the texel
    // itself counts with weight 1. The clamp of n above keeps the index within the array whatever
    // the record holds.
    float weights[kZoomBlurMaxSamples + 1];
    // The weights fall from near 1 to almost 0 along a quarter cosine, so the smear fades out
    // rather than ending in a hard edge. 1.57 is just under half pi, which keeps the last weight
    // positive; n = 2 gives about 0.707 and 0.0008.
    for (int i = 1; i <= n; ++i) weights[i] = std::cos(static_cast<float>(i) / static_cast<float>(n) * 1.57f);
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) {
        const Float4 c0 = src.at(x, y);
        if (P.strength == 0) return c0;
        const float u = static_cast<float>(x) / spanX, v = static_cast<float>(y) / spanY;
        float dx = u - P.centerX, dy = v - P.centerY;
        // The small addition keeps the division finite at the centre itself, where the direction
        // becomes 0 and every tap reads the same texel.
        const float dist = std::sqrt(dx * dx + dy * dy) + 0.000001f;
        dx /= dist;
        dy /= dist;
        // The map is read at the picture's own texel coordinates, not stretched to fit. Its
        // display-encoded brightness scales the reach: black leaves the texel as it is, white
        // gives the full reach.
        const float k = P.hasMap ? std::clamp(luma709(srgbEncode(map.clamped(x, y))), 0.0f, 1.0f) : 1.0f;
        // The last tap lies at 0.4 x strength x distance, so the blur grows outward from the
        // centre: strength 0.5 at distance 0.5 reaches 0.1 of the picture. The sample count
        // changes only the spacing of the taps, not their reach.
        const float step = std::abs(P.strength) * dist * 0.4f * k / static_cast<float>(n);
        Float4 acc = c0;
        float weight = 1;
        for (int i = 1; i <= n; ++i) {
            const float ox = dx * step * static_cast<float>(i), oy = dy * step * static_cast<float>(i);
            const float w = weights[i];
            if (P.direction == 0) {
                // Taps come in mirrored pairs, so the sign of the strength makes no difference in
                // this mode.
                acc = acc + (tap(u + ox, v + oy) + tap(u - ox, v - oy)) * w;
                weight += 2 * w;
            } else {
                // A positive strength pushes the picture away from the centre.
                acc = acc + (P.strength > 0 ? tap(u - ox, v - oy) : tap(u + ox, v + oy)) * w;
                weight += w;
            }
        }
        // Dividing by the summed weights keeps a flat area at its own value for any sample count
        // or strength.
        return acc * (1 / weight);
    });
}

class ZoomBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    explicit ZoomBlur(gpu::Context& context)
        : ctx_(context), pool_(context), convert_(context), kernel_(kernel(context, kZoomKernel, runZoom)) {}

    int padding(const core::SceneEffect& /*effect*/, double /*scale*/) const override { return 0; }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
        const gpu::Texture* map = kZoomBlurMap.texture(inputs);
        // The kernel's fourth binding needs a texture even without a map. This one texel fills it
        // and is kept for later encodes; hasMap is 0 then, so its content is never read.
        if (!noMap_) noMap_ = gpu::createWorkTexture(ctx_, 1, 1, "zoom-blur-no-map");
        const ZoomBlurParams record = zoomBlurRecord(effect, scale, w, h, map != nullptr);
        const gpu::Texture encoded = pool_.get(kSlotEncoded, w, h);  // handles: a later get may move the slots
        // A second texture is needed because the kernel reads texels all along the ray while it
        // writes others.
        const gpu::Texture blurred = pool_.get(kZoomBlurSlotBlurred, w, h);
        convert_.encode(encoder, source, encoded, Display::LinearToDisplayPremultiplied, false, {});
        dispatch(ctx_, encoder, kernel_, {encoded, blurred, uniform(ctx_, record), map ? *map : noMap_}, groups16(w),
                 groups16(h));
        convert_.encode(encoder, blurred, destination, Display::DisplayPremultipliedToLinear, false, {});
    }

private:
    gpu::Context& ctx_;
    TexturePool pool_;
    DisplayConvert convert_;
    gpu::ComputeKernel kernel_;
    gpu::Texture noMap_;
};

}  // namespace

ZoomBlurParams zoomBlurRecord(const core::SceneEffect& effect, double scale, int width, int height, bool hasMap) {
    const core::Vec2 size = effect.layerSize, origin = effect.layerOrigin;
    const core::Vec2 c = kZoomBlurCenter(effect, {origin.x + size.x / 2, origin.y + size.y / 2});
    // The centre's texel in the margin-padded texture, as a fraction of size - 1.
    const auto axis = [&](double n, double s, double cv, double o) {
        // Content start plus the scaled offset gives the centre in texels; the half moves it to
        // texel-centre positions. Content of 100 centred in 200 texels, with its middle as centre,
        // gives (50 + 50 - 0.5) / 199 = 0.5. The result is not clamped, so a centre may lie
        // outside the picture.
        return (std::floor((n - std::ceil(s * scale)) * 0.5) + (cv - o) * scale - 0.5) / (std::max(n, 2.0) - 1);
    };
    ZoomBlurParams p;
    p.sizeX = static_cast<float>(width);
    p.sizeY = static_cast<float>(height);
    p.centerX = static_cast<float>(axis(width, size.x, c.x, origin.x));
    p.centerY = static_cast<float>(axis(height, size.y, c.y, origin.y));
    const double strength = kZoomBlurStrength(effect);
    // A strength that is not finite becomes 0, for which the kernel returns each texel unchanged.
    p.strength = std::isfinite(strength) ? static_cast<float>(strength) : 0.0f;
    p.samples = static_cast<std::int32_t>(
        std::clamp(std::round(atLeast(kZoomBlurSamples(effect), 1)), 1.0, double(kZoomBlurMaxSamples)));
    p.direction = kZoomBlurDirection(effect) > 0 ? 1 : 0;
    p.hasMap = hasMap ? 1 : 0;
    return p;
}

std::unique_ptr<Effect> makeZoomBlur(gpu::Context& context) { return std::make_unique<ZoomBlur>(context); }

std::span<const ParamSpec> zoomBlurParams() { return kZoomBlurParams; }

}  // namespace oxle::effects
