/*
 * Streaks light from a layer's bright areas or edges along lines through a light point. encode()
 * converts the source to display values, lets a pre-pass extract what should glow, gathers that
 * along each texel's line to the light, combines it with the layer and converts back. read() turns
 * the effect's parameters into one record that both kernels share, including the layer's frame
 * centred in the texture. Positions inside the kernels are frame coordinates with y pointing up;
 * LightraysReader maps them back to texture rows. Three pool textures carry the intermediates, so
 * the passes depend on their order.
 */
#include "effects/lightrays.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "base/check.h"
#include "effects/kernel_math.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kLightraysMode{kLightraysId, "lightrays.mode", 0};
constexpr ChoiceParam kApply{kLightraysId, "lightrays.apply", 1};
constexpr ChoiceParam kEdgesFrom{kLightraysId, "lightrays.edgesFrom", 0};
constexpr FlagParam kColorFromSource{kLightraysId, "lightrays.colorFromSource", true};
constexpr NumberParam kLightraysThreshold{kLightraysId, "lightrays.threshold", 0};
constexpr NumberParam kEdgeThickness{kLightraysId, "lightrays.edgeThickness", 3};
constexpr NumberParam kEdgeBrightness{kLightraysId, "lightrays.edgeBrightness", 2};
constexpr NumberParam kLightraysStrength{kLightraysId, "lightrays.strength", 1};
constexpr NumberParam kLightraysLength{kLightraysId, "lightrays.length", 1};
constexpr NumberParam kFalloff{kLightraysId, "lightrays.falloff", 0.1};
constexpr PointParam kLightraysPosition{kLightraysId, "lightrays.position"};
constexpr NumberParam kDispersion{kLightraysId, "lightrays.dispersion", 0};
constexpr FlagParam kShimmer{kLightraysId, "lightrays.shimmer", false};
constexpr NumberParam kShimmerAmount{kLightraysId, "lightrays.shimmerAmount", 0.5};
constexpr NumberParam kShimmerFrequency{kLightraysId, "lightrays.shimmerFrequency", 40};
constexpr NumberParam kShimmerSpeed{kLightraysId, "lightrays.shimmerSpeed", 1};
constexpr NumberParam kShimmerSeed{kLightraysId, "lightrays.shimmerSeed", 0};
constexpr ColorParam kLightraysColor{kLightraysId, "lightrays.color", {1, 1, 1, 1}};
constexpr auto kLightraysParams =
    paramTable(kLightraysMode, kApply, kEdgesFrom, kColorFromSource, kLightraysThreshold, kEdgeThickness,
               kEdgeBrightness, kLightraysStrength, kLightraysLength, kFalloff, kLightraysPosition, kDispersion,
               kShimmer, kShimmerAmount, kShimmerFrequency, kShimmerSpeed, kShimmerSeed, kLightraysColor);

// 28 fields of 4 bytes, in the order of the struct text in kLightraysLibrary; the kernels read
// this record directly.
static_assert(sizeof(Lightrays::Params) == 112);

constexpr double kLightraysMaxLength = 5;
constexpr double kMinShimmerFrequency = 2;
constexpr double kMaxShimmerFrequency = 65536;
constexpr double kShimmerPhaseRate = 0.15;  // phase per frame at speed 1
// Bounds the per-texel loop and also keeps the float step count within the range of the integer
// cast.
constexpr float kLightraysMaxSteps = 65536;  // a streak's steps at most
constexpr float kMinThickness = 0.25f;
// At dispersion 1 the red streak is 1.35 times the length and the blue one 0.65 times.
constexpr float kSpreadPerDispersion = 0.35f;
// The falloff parameter is multiplied by this to give the exponent: 0.1 becomes 0.8.
constexpr float kFalloffExponent = 8;

// kEdgeRays is a value of `mode`; the four below are values of `combine`, and read() clamps to the
// first and last of them.
constexpr std::int32_t kEdgeRays = 1;
constexpr std::int32_t kLightraysAdd = 0;
constexpr std::int32_t kLightraysScreen = 1;
constexpr std::int32_t kRaysOnly = 2;
constexpr std::int32_t kShowPrePass = 3;

constexpr int kLightraysSlotDisplay = 0;
constexpr int kSlotPre = 1;
constexpr int kSlotStreak = 2;

// The library in front of both kernels: the uniform record and the helpers
// below.
constexpr const char* kLightraysLibrary =
    "struct Params { ox: i32, oy: i32, w: i32, h: i32, mode: i32, combine: i32, edgeSource: i32, "
    "colorFromSource: i32, threshold: f32, softness: f32, edgeThickness: f32, edgeGain: f32, intensity: f32, "
    "length: f32, falloff: f32, posx: f32, posy: f32, dispersion: f32, shimmerAmp: f32, shimmerFreq: f32, "
    "shimmerPhase: f32, shimmerSeed: f32, r: f32, g: f32, b: f32, pad0: f32, pad1: f32, pad2: f32 }; "
    "fn luma709; fn smoothstep1; fn frameRead; fn hash11; fn hash2; fn valueNoise;";

constexpr KernelSignature kPreKernel{
    "lightrays-pre",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kStreakKernel{"lightrays-streak",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 pre: texture_2d<f32>, "
                                        "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params"};

// A Lightrays kernel: the library, a line break and the pass's own
// declarations.
gpu::ComputeKernel lightraysWithLib(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run) {
    const std::string text = std::string(kLightraysLibrary) + "\n" + signature.bindings;
    return kernel(context, {signature.label, signature.workgroupSize, text.c_str()}, std::move(run));
}

inline float lightraysLuma709(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline float lightraysMax3(Float4 c) { return std::max(c.x, std::max(c.y, c.z)); }
// The floor on the width avoids dividing by zero when both edges coincide.
inline float smoothstep1(float e0, float e1, float x) {
    const float t = std::clamp((x - e0) / std::max(e1 - e0, 1e-6f), 0.0f, 1.0f);
    return t * t * (3 - 2 * t);
}

// Takes texture coordinates. The sums are widened to 64 bits so that origin plus size cannot
// overflow.
inline bool insideFrame(const Lightrays::Params& P, std::int64_t x, std::int64_t y) {
    return x >= P.ox && y >= P.oy && x < std::int64_t{P.ox} + P.w && y < std::int64_t{P.oy} + P.h;
}

// The bilinear frame read: frame coordinates land on texel centres, held
// to the frame's first and last texel, so a read at a texel's own
// coordinates returns that texel.
struct LightraysReader {
    // Keeps a reference to the view, which must outlive the reader. The frame must have passed
    // frameFits() before any read: a width or height below 1 would give std::clamp a lower bound
    // above its upper one.
    LightraysReader(const TexelView& t, const Lightrays::Params& P)
        : view(t),
          ox(P.ox),
          oy(P.oy),
          w1(P.w - 1),
          h1(P.h - 1),
          lastX(static_cast<float>(std::max(P.w - 1, 0))),
          lastY(static_cast<float>(std::max(P.h - 1, 0))) {}

    Float4 operator()(float sx, float sy) const {
        // Not a number reads the first texel.
        const float ix = sx > 0 ? std::min(sx, lastX) : 0.0f;
        // Flips y: in a frame 100 high, sy = 0 reads the last row and sy = 99 the first.
        const float iy = lastY - (sy > 0 ? std::min(sy, lastY) : 0.0f);
        const float bx = std::floor(ix), by = std::floor(iy);
        const float ax = ix - bx, ay = iy - by;
        const auto x = static_cast<std::int64_t>(bx), y = static_cast<std::int64_t>(by);
        // At the last texel x + 1 would leave the frame, so it is clamped back. Neighbours
        // therefore never come from the padding around the frame.
        const std::int64_t x0 = std::clamp<std::int64_t>(x, 0, w1) + ox,
                           x1 = std::clamp<std::int64_t>(x + 1, 0, w1) + ox;
        const std::int64_t y0 = std::clamp<std::int64_t>(y, 0, h1) + oy,
                           y1 = std::clamp<std::int64_t>(y + 1, 0, h1) + oy;
        const Float4* r0 = view.texels(y0);
        const Float4* r1 = view.texels(y1);
        const Float4 top = r0[x0] + (r0[x1] - r0[x0]) * ax, bottom = r1[x0] + (r1[x1] - r1[x0]) * ax;
        return top + (bottom - top) * ay;
    }

    const TexelView& view;
    std::int64_t ox, oy, w1, h1;
    float lastX, lastY;
};

// A frame that fits the texture: the kernels read only inside it.
bool frameFits(const Lightrays::Params& P, const TexelView& t) {
    // Callers test this once per workgroup. If it fails, the pre-pass writes empty texels and the
    // streak pass copies its source.
    return P.w >= 1 && P.h >= 1 && P.ox >= 0 && P.oy >= 0 && std::int64_t{P.ox} + P.w <= t.w &&
           std::int64_t{P.oy} + P.h <= t.h;
}

// Depends on nothing but its input, so neighbouring workgroups get the same value at a shared
// noise corner.
inline float hash11(float x) {
    float q = fract(0.1031f * x);
    q = q * (q + 33.33f);
    q = q * (q + q);
    return fract(q);
}
inline float hash2(float x, float y, float seed) { return hash11(127.1f * x + 269.5f * y + 419.2f * seed + 0.731f); }

// Writes the glow: colour in x, y, z and its strength in w. Brightness mode passes luma through a
// soft threshold; edge mode does so with the length of a central difference.
void runPre(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const Lightrays::Params& P = *wg.buffer<const Lightrays::Params>(2);
    const bool fits = frameFits(P, src);
    const LightraysReader read(src, P);
    // Keeping the threshold below 1 leaves a positive width for the ramp in brightness mode.
    const float thr = std::clamp(P.threshold, 0.0f, 0.999f), soft = std::max(P.softness, 0.001f);
    // At least a quarter texel, so the two taps of each difference stay apart even at thickness 0
    // or a small scale.
    const float o = std::max(P.edgeThickness, kMinThickness);
    const auto value = [&](Float4 c) { return P.edgeSource == 1 ? c.w : lightraysLuma709(c); };
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        if (!fits || !insideFrame(P, x, y)) return {};
        // The same flip as in the reader, so read(fx, fy) returns exactly this texel.
        const auto fx = static_cast<float>(x - P.ox), fy = static_cast<float>(P.h - 1 - (y - P.oy));
        const Float4 s = read(fx, fy);
        float knee;
        if (P.mode == kEdgeRays) {
            const float gx = value(read(fx + o, fy)) - value(read(fx - o, fy));
            const float gy = value(read(fx, fy + o)) - value(read(fx, fy - o));
            knee = smoothstep1(thr, thr + soft + 1e-4f, std::sqrt(gx * gx + gy * gy) * P.edgeGain);
        } else {
            // The ramp is squeezed into the room above the threshold: with threshold 0.5 and
            // softness 1 it runs from 0.5 to about 1, and a luma of 0.75 gives a knee near 0.5.
            knee = smoothstep1(thr, thr + soft * (1 - thr) + 1e-4f, lightraysLuma709(s));
        }
        if (P.colorFromSource == 0) return {knee, knee, knee, knee};
        const float l = lightraysLuma709(s);
        // Rescales the colour so its luma equals the knee: luma 0.25 with knee 0.5 doubles it.
        // Near black the factor is 0, since the division would blow up tiny values.
        const float k = l > 1e-4f ? knee / l : 0.0f;
        return {s.x * k, s.y * k, s.z * k, knee};
    });
}

// For each texel, averages pre-pass samples on the way to the light, then blends the result over
// the display source.
void runStreak(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), pre(wg.texture(1)), dst(wg.texture(2));
    const Lightrays::Params& P = *wg.buffer<const Lightrays::Params>(3);
    const bool fits = frameFits(P, src) && frameFits(P, pre);
    const LightraysReader read(src, P), gather(pre, P);
    // The light in frame coordinates. Nothing holds it inside the frame, so rays may head for a
    // point beyond the border.
    const float lx = P.posx * static_cast<float>(P.w - 1), ly = P.posy * static_cast<float>(P.h - 1);
    const float expo = kFalloffExponent * P.falloff;
    const float spread = kSpreadPerDispersion * P.dispersion;
    const float L = P.length, Lr = L * (1 + spread), Lb = L * (1 - spread);
    const bool dispersed = P.dispersion > 1e-4f;
    // The longest of the three channel streaks sets the step count, so none is sampled more
    // coarsely than about one texel until the step cap applies. Absolute values matter because a
    // spread above 1 turns the blue length negative.
    const float reach = std::max(std::abs(L), std::max(std::abs(Lr), std::abs(Lb)));
    const bool shimmer = P.shimmerAmp > 1e-4f;
    // Noise cells per texel: a frequency of 40 on a frame 400 wide gives 0.1. The same factor
    // serves y, which keeps the cells square.
    const float cell = P.shimmerFreq / static_cast<float>(std::max(P.w, 1));
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        // Padding around the frame passes through unchanged, still as display values.
        if (!fits || !insideFrame(P, x, y)) return src.clamped(x, y);
        const auto fx = static_cast<float>(x - P.ox), fy = static_cast<float>(P.h - 1 - (y - P.oy));
        const Float4 s = read(fx, fy);
        if (P.combine == kShowPrePass) {
            const Float4 e = gather(fx, fy);
            return {e.x, e.y, e.z, s.w};
        }
        // Zero, negative or NaN strength returns the source before the costly loop.
        if (!(P.intensity > 0)) return s;
        const float dx = lx - fx, dy = ly - fy;
        // The small addend keeps the direction finite for a texel exactly at the light; its steps
        // then all stay in place.
        const float dist = std::sqrt(dx * dx + dy * dy) + 1e-6f;
        const float ux = dx / dist, uy = dy / dist;
        const std::int32_t n = lightraysSteps(dist, reach);
        const float invN = 1.0f / static_cast<float>(n);
        float sr = 0, sg = 0, sb = 0;
        // Starts at 1, so t runs from one step away up to the full length.
        for (std::int32_t i = 1; i <= n; ++i) {
            const float t = static_cast<float>(i) * invN;
            // The addend keeps the base above zero at t = 1. With exponent 0.8 the weight halfway
            // along is about 0.57.
            float weight = expo > 0 ? std::pow(1 - t + 1e-4f, expo) : 1.0f;
            // Length 1 ends at the light and length 2 goes as far again beyond it. Samples past
            // the frame repeat its border texel.
            const float reachG = dist * t * L;
            const float gx = fx + ux * reachG, gy = fy + uy * reachG;
            if (shimmer) {
                // Noise is taken at the green sample and its weight is shared by all channels.
                // Amplitude 0.5 scales the weight between 0.5 and 1.5; the floor at 0 stops larger
                // amplitudes from subtracting light. The two phase factors differ, so the pattern
                // drifts diagonally.
                const float noise =
                    lightraysNoise(gx * cell + P.shimmerPhase, gy * cell + 0.618f * P.shimmerPhase, P.shimmerSeed);
                weight *= std::max(1 + P.shimmerAmp * (2 * noise - 1), 0.0f);
            }
            const Float4 g = gather(gx, gy);
            sg += g.y * weight;
            // Without dispersion the channels share one sample, which saves two bilinear reads per
            // step.
            if (!dispersed) {
                sr += g.x * weight;
                sb += g.z * weight;
                continue;
            }
            const float reachR = dist * t * Lr, reachB = dist * t * Lb;
            sr += gather(fx + ux * reachR, fy + uy * reachR).x * weight;
            sb += gather(fx + ux * reachB, fy + uy * reachB).z * weight;
        }
        // Divides by the step count and not by the summed weights, so more falloff dims the ray as
        // well as shortening it.
        const float k = invN * P.intensity;
        const Float4 ray{sr * k * P.r, sg * k * P.g, sb * k * P.b, 0};
        // The strongest channel counts as the ray's coverage, which fills part of the remaining
        // transparency: alpha 0.5 with cover 0.5 gives 0.75.
        const float cover = std::clamp(lightraysMax3(ray), 0.0f, 1.0f);
        const float rayA = s.w + cover * (1 - std::clamp(s.w, 0.0f, 1.0f));
        switch (P.combine) {
            case kLightraysAdd: return {s.x + ray.x, s.y + ray.y, s.z + ray.z, rayA};
            case kRaysOnly: return {ray.x, ray.y, ray.z, cover};
            case kLightraysScreen:
            default: {
                // Screen adds light in proportion to the room left: 0.8 with a ray of 0.5 gives
                // 0.9. The clamp leaves a value above 1 as it is, where a bare 1 - c would darken
                // it.
                const auto over = [](float c, float r) { return c + r * (1 - std::clamp(c, 0.0f, 1.0f)); };
                return {over(s.x, ray.x), over(s.y, ray.y), over(s.z, ray.z), rayA};
            }
        }
    });
}

}  // namespace

// The reader does no frame check of its own, so this entry point makes it first.
Float4 lightraysRead(const TexelView& t, const Lightrays::Params& P, float sx, float sy) {
    OXLE_CHECK(frameFits(P, t), "lightrays frame outside the texture");
    return LightraysReader(t, P)(sx, sy);
}

// Blends the hashes of the four surrounding integer corners. The smoothed fractions flatten the
// slope at cell borders, which hides the grid; at integer coordinates the result is that corner's
// hash.
float lightraysNoise(float x, float y, float seed) {
    const float ix = std::floor(x), iy = std::floor(y);
    const float fx = x - ix, fy = y - iy;
    const float ux = fx * fx * (3 - 2 * fx), uy = fy * fy * (3 - 2 * fy);
    const float a = hash2(ix, iy, seed), b = hash2(ix + 1, iy, seed);
    const float c = hash2(ix, iy + 1, seed), d = hash2(ix + 1, iy + 1, seed);
    const float top = a + (b - a) * ux, bottom = c + (d - c) * ux;
    return top + (bottom - top) * uy;
}

// About one step per texel of the longest streak: distance 100 with reach 1.35 gives 135. Very
// short streaks still take one step, so the caller can divide by the count.
std::int32_t lightraysSteps(float dist, float reach) {
    const float n = std::floor(dist * reach + 0.5f);
    if (!(n >= 1)) return 1;  // NaN too
    return static_cast<std::int32_t>(std::min(n, kLightraysMaxSteps));
}

Lightrays::Lightrays(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      pre_(lightraysWithLib(context, kPreKernel, runPre)),
      streak_(lightraysWithLib(context, kStreakKernel, runStreak)) {}

// Every size and offset here is in texels of the source texture, while the light is stored as a
// fraction of the layer.
Lightrays::Params Lightrays::read(const core::SceneEffect& effect, double scale, int W, int H) {
    Params p;
    const core::Vec2 size = boundsSize(effect), origin = boundsOrigin(effect);
    // Rounds up so a partly covered texel counts, 100.2 becoming 101, then limits the side to the
    // texture.
    const auto side = [](double extent, int limit) {
        const double v = std::ceil(extent);
        if (!(v > 0)) return 1;  // NaN too
        return static_cast<std::int32_t>(std::clamp(v, 1.0, double(std::max(limit, 1))));
    };
    p.w = side(size.x * scale, W);
    p.h = side(size.y * scale, H);
    // Centres the frame: a layer 100 wide in a texture of 120 starts at 10. An odd remainder
    // leaves the extra texel on the far side.
    p.ox = std::max((W - p.w) / 2, 0);
    p.oy = std::max((H - p.h) / 2, 0);
    p.mode = kLightraysMode(effect) == kEdgeRays ? kEdgeRays : 0;
    p.combine = static_cast<std::int32_t>(std::clamp<std::int64_t>(kApply(effect), kLightraysAdd, kShowPrePass));
    p.edgeSource = kEdgesFrom(effect) == 1 ? 1 : 0;
    p.colorFromSource = kColorFromSource(effect) ? 1 : 0;
    p.threshold = static_cast<float>(kLightraysThreshold(effect));
    p.softness = 1;
    p.edgeThickness = static_cast<float>(kEdgeThickness(effect) * scale);
    p.edgeGain = static_cast<float>(kEdgeBrightness(effect));
    p.intensity = static_cast<float>(kLightraysStrength(effect));
    p.length = static_cast<float>(std::clamp(finiteOr(kLightraysLength(effect), 1), 0.0, kLightraysMaxLength));
    p.falloff = static_cast<float>(kFalloff(effect));
    const core::Vec2 centre{origin.x + size.x / 2, origin.y + size.y / 2};
    const core::Vec2 light = kLightraysPosition(effect, centre);
    // For bounds at the origin of size 200 x 100, a light at (50, 25) gives posx 0.25 and posy
    // 0.75; y is flipped to match the kernels' upward axis. The divisor of at least 1 covers empty
    // bounds.
    p.posx = static_cast<float>((light.x - origin.x) / std::max(size.x, 1.0));
    p.posy = static_cast<float>(1 - (light.y - origin.y) / std::max(size.y, 1.0));
    p.dispersion = static_cast<float>(kDispersion(effect));
    const bool shimmer = kShimmer(effect);
    // Amplitude 0 makes runStreak skip the noise entirely.
    p.shimmerAmp = shimmer ? static_cast<float>(kShimmerAmount(effect)) : 0.0f;
    const double frequency = std::floor(finiteOr(kShimmerFrequency(effect), 40) + 0.5);
    p.shimmerFreq = static_cast<float>(std::clamp(frequency, kMinShimmerFrequency, kMaxShimmerFrequency));
    // Time times frame rate is the frame position, so animation depends on layer time and not on
    // how often encode() runs: 2 seconds at 30 frames per second and speed 1 give a phase of 9.
    p.shimmerPhase =
        shimmer ? static_cast<float>(effect.layerTime * effect.frameRate * kShimmerSpeed(effect) * kShimmerPhaseRate)
                : 0.0f;
    p.shimmerSeed = shimmer ? static_cast<float>(kShimmerSeed(effect)) : 0.0f;
    const core::Color tint = kLightraysColor(effect);
    p.r = static_cast<float>(tint.r);
    p.g = static_cast<float>(tint.g);
    p.b = static_cast<float>(tint.b);
    return p;
}

// No border is requested, since runStreak draws rays only inside the layer's frame.
int Lightrays::padding(const core::SceneEffect&, double) const { return 0; }

void Lightrays::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const Params p = read(effect, scale, W, H);
    const gpu::Texture display = pool_.get(kLightraysSlotDisplay, W, H);
    const gpu::Texture pre = pool_.get(kSlotPre, W, H);
    const gpu::Texture streak = pool_.get(kSlotStreak, W, H);
    // The glow and the blending both work on display values, so conversion comes first and its
    // inverse last. The streak pass still needs `display` after the pre-pass, hence three separate
    // slots.
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    const std::uint32_t gx = groups16(static_cast<std::uint32_t>(W)), gy = groups16(static_cast<std::uint32_t>(H));
    // Both dispatches get the same record; a different frame in either would shift the glow
    // against the layer.
    dispatch(ctx_, encoder, pre_, {display, pre, uniform(ctx_, p)}, gx, gy);
    dispatch(ctx_, encoder, streak_, {display, pre, streak, uniform(ctx_, p)}, gx, gy);
    convert_.encode(encoder, streak, destination, Display::DisplayPremultipliedToLinear, false, {});
}

std::unique_ptr<Effect> makeLightrays(gpu::Context& context) { return std::make_unique<Lightrays>(context); }

std::span<const ParamSpec> lightraysParams() { return kLightraysParams; }

}  // namespace oxle::effects
