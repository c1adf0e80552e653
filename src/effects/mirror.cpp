#include "effects/mirror.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr PointParam kMirrorCenter{kMirrorId, "mirror.center"};  // layer pixels; layerRect's centre when absent
constexpr NumberParam kMirrorAngle{kMirrorId, "mirror.angle", 0};
constexpr auto kMirrorParams = paramTable(kMirrorCenter, kMirrorAngle);

constexpr KernelSignature kMirrorKernel{
    "mirror",
    {16, 16, 1},
    "struct Params { centre: vec2f, normal: vec2f }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Mirror::Params) == 16);

constexpr double kMirrorMaxTexel = 1 << 24;  // centres beyond this read only transparent texels anyway
constexpr float kReadMargin = 4;       // texels beyond the edges a clamped read may land

void runMirror(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Mirror::Params>(2);
    const float maxX = static_cast<float>(src.w) + kReadMargin, maxY = static_cast<float>(src.h) + kReadMargin;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float qx = static_cast<float>(x) + 0.5f, qy = static_cast<float>(y) + 0.5f;
        const float d = (qx - P.centre[0]) * P.normal[0] + (qy - P.centre[1]) * P.normal[1];
        if (d <= 0) return src.texels(y)[x];
        // Reads far outside are transparent all the same; the clamp keeps
        // the texel index in range.
        const float u = std::clamp(qx - 2 * d * P.normal[0], -kReadMargin, maxX);
        const float v = std::clamp(qy - 2 * d * P.normal[1], -kReadMargin, maxY);
        return src.sampleEdge(u, v, EDGE_TRANSPARENT);
    });
}

// v, or the fallback when it is not a finite number; held to +-kMirrorMaxTexel.
double finiteTexel(double v, double fallback) {
    return std::isfinite(v) ? std::clamp(v, -kMirrorMaxTexel, kMirrorMaxTexel) : fallback;
}

}  // namespace

std::unique_ptr<Effect> makeMirror(gpu::Context& context) { return std::make_unique<Mirror>(context); }

std::span<const ParamSpec> mirrorParams() { return kMirrorParams; }

Mirror::Mirror(gpu::Context& context) : ctx_(context), mirror_(kernel(context, kMirrorKernel, runMirror)) {}

Mirror::Params Mirror::params(const core::SceneEffect& effect) {
    const std::array<double, 4> rect = layerRect(effect);
    const core::Vec2 middle{rect[0] + rect[2] / 2, rect[1] + rect[3] / 2};
    const core::Affine2& m = layerToTexture(effect);
    const core::Vec2 fallback = m.map(middle), c = m.map(kMirrorCenter(effect, middle));
    const double angle = kMirrorAngle(effect);
    // Texel space points y down, so positive angles turn clockwise on screen.
    const double a = std::isfinite(angle) ? std::fmod(angle, 360.0) * std::numbers::pi / 180 : 0.0;
    Params p;
    p.centre[0] = static_cast<float>(finiteTexel(c.x, finiteTexel(fallback.x, 0)));
    p.centre[1] = static_cast<float>(finiteTexel(c.y, finiteTexel(fallback.y, 0)));
    p.normal[0] = static_cast<float>(std::cos(a));
    p.normal[1] = static_cast<float>(std::sin(a));
    return p;
}

void Mirror::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                    const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, mirror_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

}  // namespace oxle::effects
