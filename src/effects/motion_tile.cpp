/*
 * Repeats the content's rectangle over the whole texture by mapping each output texel, one axis at
 * a time, to a position inside the content and reading the source there. On the host side, padding
 * widens the texture until the composition's corners fit, and params snaps the content rectangle
 * to whole texels for the kernel. Both take their geometry from the effect's render context, and
 * encode passes the record on in a single dispatch.
 */
#include "effects/motion_tile.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr ChoiceParam kEdgeMode{kMotionTileId, "motionTile.edgeMode", 0};
constexpr auto kMotionTileParams = paramTable(kEdgeMode);

// Mode 1 has no constant because tileRead treats a mode that is neither of these two as plain
// repetition.
constexpr std::int32_t kMirror = 0;
constexpr std::int32_t kDuplicate = 2;
constexpr double kMotionTileMaxReach = 1e6;  // texels of padding at most, before the margin
constexpr int kMargin = 6;         // texels beyond the composition's corners
constexpr double kMotionTileMaxTexel = 1 << 24;
constexpr float kMinTile = 0.001f;

constexpr KernelSignature kTileKernel{
    "motion-tile",
    {16, 16, 1},
    "struct Params { centre: vec2f, tile: vec2f, lo: vec2f, hi: vec2f, mode: i32, pad0: i32, pad1: i32, pad2: i32 "
    "}; 0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// The struct text in the kernel signature describes the same bytes, so both must change together.
static_assert(sizeof(MotionTile::Params) == 48);

// Where the texel centre c of one axis reads from inside the content.
float tileRead(float c, float centre, float tile, float first, float last, std::int32_t mode) {
    // d counts tiles from the central tile's near edge, so 0 to 1 is the content itself. With
    // content from 40 to 60, c = 62.5 gives d = 1.125: Wrap keeps u = 0.125 and reads at 42.5,
    // Mirror flips it to 0.875 and reads at 57.5, and Duplicate stops at u = 1 and reads the last
    // centre, 59.5.
    const float d = (c - centre) / std::max(tile, kMinTile) + 0.5f;
    float u;
    if (mode == kDuplicate) {
        u = std::clamp(d, 0.0f, 1.0f);
    } else {
        const float i = std::floor(d);
        u = d - i;
        // fmod keeps the sign, so an odd tile on the negative side gives -1; testing against 0
        // catches both signs.
        if (mode == kMirror && std::fmod(i, 2.0f) != 0) u = 1 - u;
    }
    // u spans the content's outer edges, half a texel beyond the end centres. The clamp back to
    // those centres keeps the filtered read from blending in texels outside the content.
    const float a = first - 0.5f, b = last + 0.5f;
    return std::clamp(a + (b - a) * u, first, last);
}

void runTile(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const MotionTile::Params>(2);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float qx = tileRead(static_cast<float>(x) + 0.5f, P.centre[0], P.tile[0], P.lo[0], P.hi[0], P.mode);
        const float qy = tileRead(static_cast<float>(y) + 0.5f, P.centre[1], P.tile[1], P.lo[1], P.hi[1], P.mode);
        return src.sampleEdge(qx, qy, EDGE_REPEAT);
    });
}

// Rounded to the nearest whole texel, halves away from zero, kept in a
// range floats hold exactly.
double wholeTexel(double v) {
    // NaN is the one value unequal to itself; it would pass through the clamp, so it becomes 0
    // here.
    return v == v ? std::clamp(std::round(v), -kMotionTileMaxTexel, kMotionTileMaxTexel) : 0.0;
}

}  // namespace

std::unique_ptr<Effect> makeMotionTile(gpu::Context& context) { return std::make_unique<MotionTile>(context); }

std::span<const ParamSpec> motionTileParams() { return kMotionTileParams; }

MotionTile::MotionTile(gpu::Context& context) : ctx_(context), tile_(kernel(context, kTileKernel, runTile)) {}

int MotionTile::padding(const core::SceneEffect& effect, double scale) const {
    const core::Affine2& toLayer = compToLayer(effect);
    const core::Vec2 size = effect.compSize, origin = boundsOrigin(effect), bounds = boundsSize(effect);
    const std::array<core::Vec2, 4> corners = {core::Vec2{0, 0}, core::Vec2{size.x, 0}, core::Vec2{size.x, size.y},
                                               core::Vec2{0, size.y}};
    double reach = 0;
    // reach is the farthest any mapped corner lies beyond the layer's bounds, in layer units, and
    // stays 0 when all are inside. Bounds from 100 to 300 with corners at 0 and 640 give 340,
    // which at scale 0.5 is 170 texels plus the margin.
    for (const core::Vec2& corner : corners) {
        const core::Vec2 p = toLayer.map(corner);
        reach =
            std::max({reach, origin.x - p.x, p.x - (origin.x + bounds.x), origin.y - p.y, p.y - (origin.y + bounds.y)});
    }
    const double texels = reach * scale;
    // The limit comes before the conversion because a double too large for int has no defined
    // result.
    return static_cast<int>(std::ceil(texels > 0 ? std::min(texels, kMotionTileMaxReach) : 0.0)) + kMargin;
}

MotionTile::Params MotionTile::params(const core::SceneEffect& effect) {
    const core::Affine2& m = layerToTexture(effect);
    const std::array<double, 4> r = layerRect(effect);
    // Two opposite corners are enough to span the rectangle; min and max put them in order when
    // the map flips an axis.
    const core::Vec2 a = m.map({r[0], r[1]}), b = m.map({r[0] + r[2], r[1] + r[3]});
    const double lo[2] = {wholeTexel(std::min(a.x, b.x)), wholeTexel(std::min(a.y, b.y))};
    double hi[2] = {wholeTexel(std::max(a.x, b.x)), wholeTexel(std::max(a.y, b.y))};
    Params p;
    for (int k = 0; k < 2; ++k) {
        // At least one texel wide, so that lo never exceeds hi, which the clamp in tileRead
        // requires. Edges 40 and 60 give centre 50, tile 20, lo 40.5 and hi 59.5.
        hi[k] = std::max(hi[k], lo[k] + 1);
        p.centre[k] = static_cast<float>((lo[k] + hi[k]) / 2);
        p.tile[k] = static_cast<float>(hi[k] - lo[k]);
        p.lo[k] = static_cast<float>(lo[k] + 0.5);
        p.hi[k] = static_cast<float>(hi[k] - 0.5);
    }
    p.mode = static_cast<std::int32_t>(std::clamp<std::int64_t>(kEdgeMode(effect), 0, 2));
    return p;
}

void MotionTile::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, tile_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

}  // namespace oxle::effects
