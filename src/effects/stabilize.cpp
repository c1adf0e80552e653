#include "effects/stabilize.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "effects/blur_shared.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// Hidden parameters the scene evaluation adds; the catalogue does not hold
// them, so they stay out of the parameter table.
constexpr FlagParam kActive{kTrackerId, "tracker.@active", false};
constexpr ColorParam kMatrix{kTrackerId, "tracker.@matrix", {1, 0, 0, 1}};  // r, g: x axis; b, a: y axis
constexpr PointParam kStabilizeOffset{kTrackerId, "tracker.@offset"};       // layer pixels

constexpr KernelSignature kStabilizeWarpKernel{
    "affine-warp",
    {16, 16, 1},
    "struct Params { row0: vec4f, row1: vec4f }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(Stabilize::Params) == 32);

constexpr double kIdentityLinear = 1e-9;
constexpr double kIdentityOffset = 1e-6;  // layer pixels
constexpr double kSingular = 1e-12;
constexpr double kStabilizeMaxReach = 4000;  // texels on each side
constexpr int kStabilizeReachMargin = 2;     // texels

bool isIdentity(const Stabilize::Transform& s) {
    return std::abs(s.r - 1) <= kIdentityLinear && std::abs(s.g) <= kIdentityLinear &&
           std::abs(s.b) <= kIdentityLinear && std::abs(s.a - 1) <= kIdentityLinear &&
           std::abs(s.tx) <= kIdentityOffset && std::abs(s.ty) <= kIdentityOffset;
}

void runStabilizeWarp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Stabilize::Params>(2);
    // Reads further out than one texel are transparent anyway; testing them
    // first keeps huge or non-finite places away from the integer conversion.
    const float maxX = static_cast<float>(src.w) + 1, maxY = static_cast<float>(src.h) + 1;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float ux = static_cast<float>(x) + 0.5f, uy = static_cast<float>(y) + 0.5f;
        const float sx = P.row0[0] * ux + P.row0[1] * uy + P.row0[2];
        const float sy = P.row1[0] * ux + P.row1[1] * uy + P.row1[2];
        if (!(sx >= -1 && sx <= maxX && sy >= -1 && sy <= maxY)) return Float4{};
        return src.sampleEdge(sx, sy, EDGE_TRANSPARENT);
    });
}

}  // namespace

std::unique_ptr<Effect> makeStabilize(gpu::Context& context) { return std::make_unique<Stabilize>(context); }

std::span<const ParamSpec> trackerParams() { return {}; }

Stabilize::Stabilize(gpu::Context& context)
    : ctx_(context), warp_(kernel(context, kStabilizeWarpKernel, runStabilizeWarp)) {}

std::optional<Stabilize::Transform> Stabilize::warp(const core::SceneEffect& effect) {
    if (!kActive(effect)) return std::nullopt;
    const core::Color m = kMatrix(effect);
    const core::Vec2 t = kStabilizeOffset(effect, {0, 0});
    const Transform s{m.r, m.g, m.b, m.a, t.x, t.y};
    for (double v : {s.r, s.g, s.b, s.a, s.tx, s.ty})
        if (!std::isfinite(v)) return std::nullopt;
    if (isIdentity(s)) return std::nullopt;
    return s;
}

int Stabilize::padding(const core::SceneEffect& effect, double scale) const {
    const std::optional<Transform> s = warp(effect);
    if (!s || !(scale > 0)) return 0;
    const core::Vec2 origin = boundsOrigin(effect), size = boundsSize(effect);
    const double l = origin.x, t = origin.y, r = l + size.x, b = t + size.y;
    double reach = 0;
    for (const auto& [x0, y0] : {std::pair{l, t}, std::pair{r, t}, std::pair{l, b}, std::pair{r, b}}) {
        const double x = s->r * x0 + s->b * y0 + s->tx, y = s->g * x0 + s->a * y0 + s->ty;
        reach = std::max({reach, l - x, x - r, t - y, y - b});
    }
    // Not a number (from a non-finite bounds or scale) counts as the cap.
    const double texels = reach * scale;
    return static_cast<int>(std::ceil(texels < kStabilizeMaxReach ? texels : kStabilizeMaxReach)) +
           kStabilizeReachMargin;
}

Stabilize::Params Stabilize::params(const core::SceneEffect& effect, const Transform& s, double scale, int w, int h) {
    // The layer's content in texels: centred in the texture.
    const core::Vec2 origin = boundsOrigin(effect), size = boundsSize(effect);
    const auto extent = [&](double v, int n) {
        return static_cast<int>(std::clamp(std::ceil(finiteOr(v * scale, 1)), 1.0, static_cast<double>(n)));
    };
    const double offX = (w - extent(size.x, w)) / 2, offY = (h - extent(size.y, h)) / 2;

    // S's inverse; a singular S leaves the picture where it is.
    double l00 = 1, l01 = 0, l10 = 0, l11 = 1, t0 = 0, t1 = 0;
    const double det = s.r * s.a - s.g * s.b;
    if (std::abs(det) >= kSingular) {
        l00 = s.a / det;
        l01 = -s.b / det;
        l10 = -s.g / det;
        l11 = s.r / det;
        t0 = (s.b * s.ty - s.a * s.tx) / det;
        t1 = (s.g * s.tx - s.r * s.ty) / det;
    }
    // Texel u is layer point A(u) = origin + (u - off) / scale; the map
    // A⁻¹ ∘ S⁻¹ ∘ A keeps S⁻¹'s linear part and carries the rest here.
    const double px = l00 * origin.x + l01 * origin.y + t0 - origin.x;
    const double py = l10 * origin.x + l11 * origin.y + t1 - origin.y;
    Params p;
    p.row0[0] = static_cast<float>(l00);
    p.row0[1] = static_cast<float>(l01);
    p.row0[2] = static_cast<float>(offX - l00 * offX - l01 * offY + scale * px);
    p.row1[0] = static_cast<float>(l10);
    p.row1[1] = static_cast<float>(l11);
    p.row1[2] = static_cast<float>(offY - l10 * offX - l11 * offY + scale * py);
    return p;
}

void Stabilize::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const std::optional<Transform> s = warp(effect);
    if (!s || !(scale > 0)) {
        copyWhole(encoder, source, destination);
        return;
    }
    const int w = static_cast<int>(source.width()), h = static_cast<int>(source.height());
    dispatch(ctx_, encoder, warp_, {source, destination, uniform(ctx_, params(effect, *s, scale, w, h))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
