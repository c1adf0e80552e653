/*
 * Runs Sharpen and Invert as one compute pass each, from source to destination. For either effect,
 * encode turns the scene's parameters into a small uniform through the static params, which also
 * brings them into range, and the kernel function reads that uniform back by binding number. Both
 * kernels convert a texel to display values, change it and convert it back.
 */
#include "effects/sharpen_invert.h"

#include <algorithm>

#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr NumberParam kSharpenInvertAmount{kSharpenId, "sharpen.amount", 0};
constexpr auto kSharpenParams = paramTable(kSharpenInvertAmount);
constexpr ChoiceParam kChannel{kInvertId, "invert.channel", 0};
constexpr auto kInvertParams = paramTable(kChannel);

constexpr float kSharpenInvertClear = 1e-6f;  // alpha at or below which a texel counts as transparent
constexpr std::int32_t kAlphaChannel = 4;

constexpr KernelSignature kSharpenKernel{
    "sharpen",
    {16, 16, 1},
    "struct Params { amount: f32, pad0: f32, pad1: f32, pad2: f32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kInvertKernel{
    "invert",
    {16, 16, 1},
    "struct Params { channel: i32, pad0: i32, pad1: i32, pad2: i32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// The pad fields in the signatures bring each uniform to 16 bytes; the structs must match them
// field for field.
static_assert(sizeof(Sharpen::Params) == 16);
static_assert(sizeof(Invert::Params) == 16);

void runSharpen(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const float amount = wg.buffer<const Sharpen::Params>(2)->amount;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const Float4 raw = src.load(x, y);
        const Float4 c = toDisplay(raw);
        // Returning the raw texel rather than the converted one keeps untouched texels exact, with
        // no round trip through display values. The negated comparison also catches a NaN amount.
        if (c.w <= kSharpenInvertClear || !(amount > 0)) return raw;
        // A transparent neighbour counts as the texel itself, so the layer's
        // edge gets no dark rim.
        const auto neighbour = [&](std::int64_t nx, std::int64_t ny) {
            // Coordinates past the border are clamped, so at x = 0 the left neighbour is the texel
            // itself.
            const Float4 n = toDisplay(src.clamped(nx, ny));
            return n.w <= kSharpenInvertClear ? c : n;
        };
        const Float4 sum = neighbour(x - 1, y) + neighbour(x + 1, y) + neighbour(x, y - 1) + neighbour(x, y + 1);
        // With an amount of 1, a value of 0.6 over a mean of 0.5 becomes 0.7, while 0.1 over the
        // same mean would reach -0.3 and is held at 0. There is no upper limit, so bright edges
        // may exceed 1. Alpha is passed on unchanged.
        const auto sharpened = [&](float v, float mean) { return std::max(v + (v - mean) * amount, 0.0f); };
        return fromDisplay(
            Float4{sharpened(c.x, sum.x / 4), sharpened(c.y, sum.y / 4), sharpened(c.z, sum.z / 4), c.w});
    });
}

void runInvert(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const std::int32_t channel = wg.buffer<const Invert::Params>(2)->channel;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        Float4 s = toDisplay(src.load(x, y));
        // Values above 1 would turn negative, so they stop at 0: 0.25 gives 0.75 and 1.5 gives 0.
        const auto inverted = [](float v) { return std::max(1 - v, 0.0f); };
        if (channel == kAlphaChannel) {
            // Alpha is limited to 0 to 1 before the flip, so the result stays in that range too.
            s.w = 1 - std::clamp(s.w, 0.0f, 1.0f);
        } else {
            if (channel == 0 || channel == 1) s.x = inverted(s.x);
            if (channel == 0 || channel == 2) s.y = inverted(s.y);
            if (channel == 0 || channel == 3) s.z = inverted(s.z);
        }
        return fromDisplay(s);
    });
}

}  // namespace

std::unique_ptr<Effect> makeSharpen(gpu::Context& context) { return std::make_unique<Sharpen>(context); }
std::span<const ParamSpec> sharpenParams() { return kSharpenParams; }
std::unique_ptr<Effect> makeInvert(gpu::Context& context) { return std::make_unique<Invert>(context); }
std::span<const ParamSpec> invertParams() { return kInvertParams; }

Sharpen::Sharpen(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kSharpenKernel, runSharpen)) {}

Sharpen::Params Sharpen::params(const core::SceneEffect& effect) {
    Params p;
    // The setting is in percent and has no upper limit here: 150 becomes 1.5, and -50 becomes 0,
    // which makes the kernel return its input.
    p.amount = static_cast<float>(atLeast(kSharpenInvertAmount(effect), 0) / 100);
    return p;
}

void Sharpen::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                     const gpu::Texture& destination, const InputMap&) {
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

Invert::Invert(gpu::Context& context) : ctx_(context), kernel_(kernel(context, kInvertKernel, runInvert)) {}

Invert::Params Invert::params(const core::SceneEffect& effect) {
    Params p;
    // The clamp works on the 64-bit value before narrowing, so a huge number cannot wrap into a
    // valid channel. Out-of-range choices take the nearest end: -3 inverts RGB and 7 inverts
    // alpha.
    p.channel = static_cast<std::int32_t>(std::clamp<std::int64_t>(kChannel(effect), 0, kAlphaChannel));
    return p;
}

void Invert::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double, const gpu::Texture& source,
                    const gpu::Texture& destination, const InputMap&) {
    dispatch(ctx_, encoder, kernel_, {source, destination, uniform(ctx_, params(effect))}, groups16(source.width()),
             groups16(source.height()));
}

}  // namespace oxle::effects
