/*
 * Draws a lattice of straight lines over a layer, or alone on transparency, texel by texel.
 * Grid::encode has Grid::params turn the settings into texel units, then dispatches runGrid over
 * the source's size. Inside the content, runGrid turns the distance to the nearest line into
 * coverage and mixes the line colour with the layer in display space. The uniform's layout is
 * written twice, in the kernel's signature and in Grid::Params, so the two must change together.
 */
#include "effects/grid.h"

#include <algorithm>
#include <cmath>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr PointParam kAnchor{kGridId, "grid.anchor"};
constexpr PointParam kGridSize{kGridId, "grid.size"};
constexpr ColorParam kGridColor{kGridId, "grid.color", {0, 0, 0, 1}};
constexpr NumberParam kGridOpacity{kGridId, "grid.opacity", 100};
constexpr NumberParam kBorder{kGridId, "grid.border", 2};
constexpr NumberParam kGridFeather{kGridId, "grid.feather", 0};
constexpr FlagParam kGridInvert{kGridId, "grid.invert", false};
constexpr ChoiceParam kGridBlend{kGridId, "grid.blend", 0};
constexpr auto kGridParams =
    paramTable(kAnchor, kGridSize, kGridColor, kGridOpacity, kBorder, kGridFeather, kGridInvert, kGridBlend);

constexpr core::Vec2 kDefaultSize{100, 100};
constexpr double kMinCell = 1;  // layer units
constexpr float kMinCellTexels = 0.001f;
constexpr std::int64_t kGridOnly = 1;
constexpr float kGridClear = 1e-6f;

constexpr KernelSignature kGridKernel{
    "grid",
    {16, 16, 1},
    "struct Params { origin: vec2f, layer: vec2f, anchor: vec2f, cell: vec2f, color: vec4f, border: f32, "
    "feather: f32, invert: i32, gridOnly: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Four pairs take 32 bytes, the colour 16 and the four scalars 16. This checks the size alone:
// swapping two fields of equal size would still pass.
static_assert(sizeof(Grid::Params) == 64);

// The distance of x to the nearest of the lines through a every cell.
float lineDistance(float x, float a, float cell) {
    const float c = std::max(cell, kMinCellTexels);
    // Using floor keeps m in 0 .. c left of the anchor too: x 7.5, a 50 and cell 20 give -42.5 +
    // 60 = 17.5, so the nearest line, at 10, is 2.5 away.
    const float m = (x - a) - std::floor((x - a) / c) * c;
    return std::min(m, c - m);
}

void runGrid(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const Grid::Params& P = *wg.buffer<const Grid::Params>(2);
    // The 0.5 keeps the ramp at least one texel wide, so its two edges never meet. Border 2
    // without feather is full up to 0.5 from the line's middle and gone at 1.5.
    const float half = P.border / 2, soft = 0.5f + P.feather / 2;
    const float thin = std::clamp(P.border, 0.0f, 1.0f);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const Float4 raw = src.load(x, y);
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        if (cx < P.origin[0] || cy < P.origin[1] || cx >= P.origin[0] + P.layer[0] || cy >= P.origin[1] + P.layer[1])
            return P.gridOnly != 0 ? Float4{} : raw;
        const float d = std::min(lineDistance(cx, P.anchor[0], P.cell[0]), lineDistance(cy, P.anchor[1], P.cell[1]));
        float cover = (1 - smoothstep(half - soft, half + soft, d)) * thin;
        // Inverting comes after the thinning, so a border of 0 draws nothing, or inverted covers
        // the whole content.
        if (P.invert != 0) cover = 1 - cover;
        const float a = std::clamp(cover * P.color[3], 0.0f, 1.0f);
        Float4 under{};
        if (P.gridOnly == 0) {
            const Float4 s = toDisplay(raw);
            // Premultiplied here so that the mix below weighs the layer by its own alpha.
            under = Float4{s.x * s.w, s.y * s.w, s.z * s.w, s.w};
        }
        const Float4 m{P.color[0] * a + under.x * (1 - a), P.color[1] * a + under.y * (1 - a),
                       P.color[2] * a + under.z * (1 - a), a + under.w * (1 - a)};
        // Avoids dividing by an alpha near zero; written negated, the test also catches NaN.
        if (!(m.w > kGridClear)) return Float4{};
        return fromDisplay(Float4{m.x / m.w, m.y / m.w, m.z / m.w, m.w});
    });
}

}  // namespace

std::unique_ptr<Effect> makeGrid(gpu::Context& context) { return std::make_unique<Grid>(context); }
std::span<const ParamSpec> gridParams() { return kGridParams; }

Grid::Grid(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kGridKernel, runGrid)) {}

Grid::Params Grid::params(const core::SceneEffect& effect, double scale, std::int64_t width, std::int64_t height) {
    const core::Vec2 size = boundsSize(effect), origin = boundsOrigin(effect);
    // Centres the content on a whole texel: width 109 with 100 texels of content gives 4.5,
    // floored to 4.
    const double ox = std::floor((static_cast<double>(width) - std::ceil(size.x * scale)) * 0.5);
    const double oy = std::floor((static_cast<double>(height) - std::ceil(size.y * scale)) * 0.5);
    const core::Vec2 anchor = kAnchor(effect, {origin.x + size.x / 2, origin.y + size.y / 2});
    const core::Vec2 cell = kGridSize(effect, kDefaultSize);
    const core::Color color = kGridColor(effect);
    Params p;
    p.origin[0] = static_cast<float>(ox);
    p.origin[1] = static_cast<float>(oy);
    p.layer[0] = static_cast<float>(size.x * scale);
    p.layer[1] = static_cast<float>(size.y * scale);
    // The anchor is in layer coordinates, so the content's origin comes off before scaling.
    p.anchor[0] = static_cast<float>(ox + (anchor.x - origin.x) * scale);
    p.anchor[1] = static_cast<float>(oy + (anchor.y - origin.y) * scale);
    p.cell[0] = static_cast<float>(atLeast(cell.x, kMinCell) * scale);
    p.cell[1] = static_cast<float>(atLeast(cell.y, kMinCell) * scale);
    p.color[0] = static_cast<float>(color.r);
    p.color[1] = static_cast<float>(color.g);
    p.color[2] = static_cast<float>(color.b);
    // Opacity comes from the percentage alone; the colour's own alpha is not read.
    p.color[3] = static_cast<float>(clamp01(kGridOpacity(effect) / 100));
    p.border = static_cast<float>(atLeast(kBorder(effect), 0) * scale);
    p.feather = static_cast<float>(atLeast(kGridFeather(effect), 0) * scale);
    p.invert = kGridInvert(effect) ? 1 : 0;
    p.gridOnly = kGridBlend(effect) == kGridOnly ? 1 : 0;
    return p;
}

void Grid::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                  const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    dispatch(ctx_, encoder, kernel_,
             {source, destination, uniform(ctx_, params(effect, scale, source.width(), source.height()))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
