/*
 * Lays random specks of one colour over the source, afresh for each frame number. Dirt::params
 * turns the effect's settings into the uniform, and encode dispatches runDirt over the source's
 * size. For each texel the kernel finds its cell in two grids and asks speckCoverage whether a
 * speck lies there and how strongly it covers. Everything random comes from dirtHash of cell and
 * seed, with no stored state, so neighbouring texels agree on a speck and a frame renders the same
 * again.
 */
#include "effects/dirt.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "effects/display_color.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kDirtAmount{kDirtId, "dirt.amount", 0.1};
constexpr NumberParam kDirtSize{kDirtId, "dirt.size", 1.5};
constexpr ColorParam kDirtColor{kDirtId, "dirt.color", {1, 1, 1, 1}};
constexpr auto kDirtParams = paramTable(kDirtAmount, kDirtSize, kDirtColor);

constexpr double kReferenceHeight = 1080;
constexpr double kDirtMinSize = 0.25;
constexpr double kDirtMinScale = 0.000001;

// The two speck layers: large sparse specks and small denser ones.
struct SpeckLayer {
    // Scales the cell and the speck radius alike, so a smaller layer has more cells over the same
    // area.
    float size;
    float chance;  // per cell, times the amount
};
constexpr SpeckLayer kLayers[] = {{1.0f, 0.00216f}, {0.45f, 0.00336f}};
constexpr float kCell = 26;  // layer units at size 1
constexpr std::uint32_t kLayerSeed = 0xD057, kLayerStep = 0x9E37;
constexpr std::uint32_t kRadiusSalt = 0x0D50, kCentreXSalt = 0x1D50, kCentreYSalt = 0x2D50;
constexpr std::uint32_t kAngleSalt = 0x4D50, kAspectSalt = 0x5D50, kWobbleSalt = 0x77AA;
constexpr float kDirtPi = 3.14159f;

constexpr KernelSignature kDirtKernel{
    "dirt",
    {16, 16, 1},
    "struct Params { originX: f32, originY: f32, scale: f32, amount: f32, dirtScale: f32, r: f32, g: f32, b: f32, "
    "frame: i32, pad0: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Must match the kernel's Params struct: twelve four-byte fields, in the same order.
static_assert(sizeof(Dirt::Params) == 48);

// The integer cell of a coordinate, held to the i32 range.
std::int32_t cellOf(float v) {
    // The upper bound is the largest float below 2^31; 2147483647 itself would round up to 2^31
    // and overflow the cast.
    return static_cast<std::int32_t>(std::clamp(std::floor(v), -2147483648.0f, 2147483520.0f));
}

// The coverage of one layer's speck in its cell at (px, py) layer units.
float speckCoverage(const Dirt::Params& P, const SpeckLayer& layer, std::uint32_t sd, float px, float py) {
    // At dirtScale 1.5 the large layer's cells are 39 units wide, about 1363 of them on a 1920 by
    // 1080 layer. With amount 0.1 each holds a speck with chance 0.000216, so roughly one frame in
    // three shows a large speck.
    const float cell = kCell * P.dirtScale * layer.size;
    const std::int32_t cx = cellOf(px / cell), cy = cellOf(py / cell);
    if (!(dirtHash(cx, cy, sd) < P.amount * layer.chance)) return 0;
    const float h1 = dirtHash(cx, cy, sd ^ kRadiusSalt);
    // Squaring the hash favours small specks: 0.5 gives 0.8 + 1.375 = 2.175 units before scaling,
    // where 1 gives 6.3.
    const float rad = (0.8f + 5.5f * h1 * h1) * P.dirtScale * layer.size;
    const float m = rad + 1;
    // The centre keeps at least m from each side of the cell. At small sizes the fixed 1 in m can
    // use up the whole cell, and then the speck is dropped.
    const float room = cell - 2 * m;
    if (room <= 0) return 0;
    const float fx = static_cast<float>(cx), fy = static_cast<float>(cy);
    const float centreX = cell * fx + m + dirtHash(cx, cy, sd ^ kCentreXSalt) * room;
    const float centreY = cell * fy + m + dirtHash(cx, cy, sd ^ kCentreYSalt) * room;
    const float angle = dirtHash(cx, cy, sd ^ kAngleSalt) * kDirtPi;
    const float aspect = 0.35f + 0.65f * dirtHash(cx, cy, sd ^ kAspectSalt);
    const float dx = px - centreX, dy = py - centreY;
    const float c = std::cos(angle), s = std::sin(angle);
    // Offsets are turned into the speck's own axes; dividing by an aspect of 0.35 to 1 narrows it
    // across.
    const float xr = c * dx + s * dy, yr = (-s * dx + c * dy) / aspect;
    // All cells of a layer share the noise seed, so the cell index shifts the lookup to give
    // specks different outlines. The noise lies in -1 to 1, which keeps the factor between 0.5 and
    // 1.5.
    const float wobble =
        1 + 0.5f * dirtValueNoise(xr / rad * 1.3f + fx * 7.1f, yr / rad * 1.3f + fy * 3.3f, sd ^ kWobbleSalt);
    // t is 0 at the centre and 1 at the rim; coverage falls smoothly from 0.85 to 0, with 0.2125
    // at t = 0.5.
    const float t = (xr * xr + yr * yr) / (rad * rad) * wobble;
    return t < 1 ? 0.85f * (1 - t) * (1 - t) : 0.0f;
}

void runDirt(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const Dirt::Params>(2);
    const auto frame = static_cast<std::uint32_t>(P.frame);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 raw = src.clamped(x, y);
        // Nearly transparent texels pass through unchanged, which also keeps the division by alpha
        // below away from zero.
        if (raw.w <= 0.000001f || P.amount <= 0) return raw;
        // Texel centres are taken back to unscaled layer units, so specks keep their place when
        // the render scale changes.
        const float px = (static_cast<float>(x) + 0.5f - P.origin[0]) / P.scale;
        const float py = (static_cast<float>(y) + 0.5f - P.origin[1]) / P.scale;
        float coverage = 0;
        // Each layer gets its own seed, mixed with the frame number; otherwise both would draw the
        // same random values per cell.
        for (std::uint32_t l = 0; l < 2; ++l)
            coverage += speckCoverage(P, kLayers[l], frame ^ (kLayerSeed + l * kLayerStep), px, py);
        if (coverage <= 0) return raw;
        // Two overlapping specks can add up to 1.7.
        coverage = std::min(coverage, 1.0f);
        const float inv = 1 / raw.w;
        const float k = 1 - coverage;
        // Colour is mixed unpremultiplied and multiplied back, leaving alpha alone. Red 0.2 at
        // alpha 0.5 is 0.4; half covered by white it becomes 0.7, stored as 0.35.
        return {(raw.x * inv * k + P.color[0] * coverage) * raw.w, (raw.y * inv * k + P.color[1] * coverage) * raw.w,
                (raw.z * inv * k + P.color[2] * coverage) * raw.w, raw.w};
    });
}

}  // namespace

// Multiplies and shifts wrap in unsigned arithmetic, so negative cells are fine. The result runs
// from 0 to 1, both ends included.
float dirtHash(std::int32_t x, std::int32_t y, std::uint32_t seed) {
    std::uint32_t h =
        (static_cast<std::uint32_t>(x) * 1664525u) ^ (static_cast<std::uint32_t>(y) * 22695477u) ^ (seed * 2246822519u);
    h ^= h >> 16;
    h *= 0x45d9f3bu;
    h ^= h >> 16;
    return static_cast<float>(h >> 1) / static_cast<float>(0x7FFFFFFF);
}

float dirtValueNoise(float x, float y, std::uint32_t seed) {
    const float bx = std::floor(x), by = std::floor(y);
    const float fx = x - bx, fy = y - by;
    const std::int32_t ix = cellOf(bx), iy = cellOf(by);
    const auto corner = [&](std::int32_t dx, std::int32_t dy) {
        // Adding as unsigned wraps at the end of the i32 range, where a signed sum would overflow.
        return dirtHash(static_cast<std::int32_t>(static_cast<std::uint32_t>(ix) + static_cast<std::uint32_t>(dx)),
                        static_cast<std::int32_t>(static_cast<std::uint32_t>(iy) + static_cast<std::uint32_t>(dy)),
                        seed) *
                   2 -
               1;
    };
    // Smoothstep weights flatten the slope at lattice points, so no creases show between noise
    // cells.
    const float wx = fx * fx * (3 - 2 * fx), wy = fy * fy * (3 - 2 * fy);
    const float top = corner(0, 0) + (corner(1, 0) - corner(0, 0)) * wx;
    const float bottom = corner(0, 1) + (corner(1, 1) - corner(0, 1)) * wx;
    return top + (bottom - top) * wy;
}

std::unique_ptr<Effect> makeDirt(gpu::Context& context) { return std::make_unique<Dirt>(context); }

std::span<const ParamSpec> dirtParams() { return kDirtParams; }

Dirt::Dirt(gpu::Context& context) : ctx_(context), dirt_(kernel(context, kDirtKernel, runDirt)) {}

Dirt::Params Dirt::params(const core::SceneEffect& effect, double scale, std::uint32_t width, std::uint32_t height) {
    const double s = std::isfinite(scale) ? atLeast(scale, kDirtMinScale) : 1.0;
    const core::Color c = kDirtColor(effect);
    const auto origin = [&](std::uint32_t size, double content) {
        // The content is taken as centred in a possibly padded source: width 1100 with content 500
        // at scale 2 gives (1100 - 1000) / 2 = 50.
        const double o = std::floor((double(size) - std::ceil(atLeast(content, 0) * s)) * 0.5);
        return std::isfinite(o) ? static_cast<float>(o) : 0.0f;
    };
    Params p;
    p.origin[0] = origin(width, effect.layerSize.x);
    p.origin[1] = origin(height, effect.layerSize.y);
    p.scale = static_cast<float>(std::min(s, 1e30));
    p.amount = static_cast<float>(clamp01(kDirtAmount(effect)));
    // Speck size follows the layer's height, so the look holds across resolutions: size 1.5 gives
    // 1.5 at 1080 and 3 at 2160.
    p.dirtScale = static_cast<float>(
        std::min(atLeast(kDirtSize(effect), kDirtMinSize) * atLeast(effect.layerSize.y, 1) / kReferenceHeight, 1e30));
    // The chosen colour is display-encoded; the specks are laid in linear light.
    const std::array<double, 3> rgb =
        linearRgb({std::clamp(c.r, -1e9, 1e9), std::clamp(c.g, -1e9, 1e9), std::clamp(c.b, -1e9, 1e9), 1});
    for (std::size_t i = 0; i < rgb.size(); ++i) p.color[i] = static_cast<float>(rgb[i]);
    // Rounding gives one seed per frame, as 2 seconds at 24 frames per second gives 48; a result
    // that is not finite uses frame 0.
    const double frame = std::round(effect.layerTime * atLeast(effect.frameRate, 1));
    p.frame = std::isfinite(frame) ? static_cast<std::int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0)) : 0;
    return p;
}

void Dirt::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                  const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    // An empty source records no work and leaves the destination untouched.
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, dirt_,
             {source, destination, uniform(ctx_, params(effect, scale, source.width(), source.height()))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
