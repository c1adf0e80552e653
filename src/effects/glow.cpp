#include "effects/glow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>

#include "base/check.h"
#include "effects/blur_shared.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr LayerParam kMask{kGlowId, "glow.mask"};
constexpr FlagParam kEnable{kGlowId, "glow.enable", true};
constexpr FlagParam kSpeedMode{kGlowId, "glow.speedMode", true};
constexpr FlagParam kShadow{kGlowId, "glow.shadow", false};
constexpr FlagParam kDeband{kGlowId, "glow.deband", false};
constexpr ChoiceParam kAlgorithm{kGlowId, "glow.algorithm", 0};
constexpr NumberParam kSamples{kGlowId, "glow.samples", 8};
constexpr NumberParam kGain{kGlowId, "glow.gain", 1};
constexpr NumberParam kGamma{kGlowId, "glow.gamma", 1};
constexpr NumberParam kSize{kGlowId, "glow.size", 8};
constexpr NumberParam kShadowSoftness{kGlowId, "glow.shadowSoftness", 0.4};
constexpr FlagParam kColorEnable{kGlowId, "glow.colorEnable", false};
constexpr ColorParam kColor{kGlowId, "glow.color", {1, 0, 0, 1}};
constexpr FlagParam kBehind{kGlowId, "glow.behind", false};
constexpr FlagParam kLumaThreshold{kGlowId, "glow.lumaThreshold", true};
constexpr NumberParam kThreshold{kGlowId, "glow.threshold", 0};
constexpr NumberParam kShadowStrength{kGlowId, "glow.shadowStrength", 2};
constexpr ChoiceParam kDebandMode{kGlowId, "glow.debandMode", 0};
constexpr NumberParam kDebandStrength{kGlowId, "glow.debandStrength", 0.5};
constexpr auto kParams = paramTable(kMask, kEnable, kSpeedMode, kShadow, kDeband, kAlgorithm, kSamples, kGain, kGamma,
                                    kSize, kShadowSoftness, kColorEnable, kColor, kBehind, kLumaThreshold, kThreshold,
                                    kShadowStrength, kDebandMode, kDebandStrength);

constexpr int kMaxSamples = 16;
constexpr double kMinSize = 0.25;       // texels
constexpr double kSoftnessUnit = 1000;  // layer pixels per unit of softness
constexpr double kMaxPadding = 1400;    // texels
constexpr float kMinRadius = 0.5f;      // texels
constexpr float kPedestal = 8.3333f;    // exp(-k (i / R)^2): sigma R / 4.08
constexpr float kShadowReach = 1.05f;   // the shadow blurs' reach per radius
constexpr float kLevelRadius = 16;      // half the largest radius a level blurs at
constexpr float kDebandScale = 0.03f;
constexpr int kMinLevelSide = 14;     // no pyramid at or below this size
constexpr int kLastReducedSide = 29;  // the level reduced last is narrower

// Pool slots. Every texture a pass writes lives in a slot whose earlier
// work has been read: a blur's two textures become the sum it starts, the
// composite takes the extraction's slot, the gate a spare slot of the sum,
// the debanded picture the display source's.
constexpr int kSlotDisplay = 0;
constexpr int kSlotExtract = 3;
constexpr int kSlotBlurTemp = 4;  // then the glow's sum
constexpr int kSlotBlurOut = 5;   // then the glow's sum
constexpr int kSlotMoreTemp = 6;  // further full-size blurs, and the shadow's
constexpr int kSlotMoreOut = 7;
constexpr int kSlotShadowAcc = 8;  // and 9
constexpr int kSlotZero = 13;      // one transparent texel
constexpr int kSlotMask = 17;
constexpr int kSlotPyramid = 20;
constexpr int kSlotLevelTemp = 40;  // then level j's sum
constexpr int kSlotLevelOut = 60;   // then level j's sum
constexpr int kSlotLevelMore = 82;  // further blurs on level j: 82 + 2(j - 1), 83 + 2(j - 1)

// Combine modes.
constexpr std::int32_t kScreen = 0;
constexpr std::int32_t kAdd = 1;
constexpr std::int32_t kScreenSmaller = 2;
constexpr std::int32_t kAddSmaller = 3;
constexpr std::int32_t kClear = 5;

// Extract modes.
constexpr std::int32_t kEmission = 0;
constexpr std::int32_t kSilhouette = 1;

// The glow library in front of every glow kernel: the two uniform records
// and the helpers below.
constexpr const char* kGlowLibrary =
    "struct Params { W: i32, H: i32, glowType: i32, samples: i32, colorEnable: i32, glowBehind: i32, "
    "threshSrc: i32, maskOn: i32, shadowOn: i32, deband: i32, debandMode: i32, pad0: i32, gain: f32, gamInv: f32, "
    "threshold: f32, soft: f32, colR: f32, colG: f32, colB: f32, rMax: f32, shadowStr: f32, debandAmp: f32, "
    "pad1: f32, pad2: f32 }; struct Pass { R: f32, sr: i32, horizontal: i32, mode: i32, w: vec4f }; "
    "fn metricLuma; fn max3; fn bilin4v; fn loadClamped; fn tpdfCh;";

constexpr KernelSignature kExtractKernel{"glow-extract",
                                         {16, 16, 1},
                                         "0 src: texture_2d<f32>, 1 mask: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params, "
                                         "4 pass: uniform Pass"};
constexpr KernelSignature kBlurKernel{"glow-blur",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                      "2 pass: uniform Pass, 3 W: storage array<f32>"};
constexpr KernelSignature kCombineKernel{"glow-combine",
                                         {16, 16, 1},
                                         "0 acc: texture_2d<f32>, 1 incoming: texture_2d<f32>, "
                                         "2 dst: texture_storage_2d<rgba32float, write>, 3 pass: uniform Pass"};
constexpr KernelSignature kDownKernel{
    "glow-down", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kCompKernel{"glow-comp",
                                      {16, 16, 1},
                                      "0 src: texture_2d<f32>, 1 glow: texture_2d<f32>, 2 shadow: texture_2d<f32>, "
                                      "3 dst: texture_storage_2d<rgba32float, write>, "
                                      "4 gate: texture_storage_2d<rgba32float, write>, 5 P: uniform Params"};
constexpr KernelSignature kDebandKernel{"glow-deband",
                                        {16, 16, 1},
                                        "0 src: texture_2d<f32>, 1 gate: texture_2d<f32>, "
                                        "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform Params"};

constexpr std::int64_t kGroup = 16;
static_assert(kBlurKernel.workgroupSize.x == kGroup && kBlurKernel.workgroupSize.y == kGroup);

// A glow kernel: the library, a line break and the pass's own declarations.
gpu::ComputeKernel withLib(gpu::Context& context, const KernelSignature& signature, gpu::KernelFunction run) {
    const std::string text = std::string(kGlowLibrary) + "\n" + signature.bindings;
    return kernel(context, {signature.label, signature.workgroupSize, text.c_str()}, std::move(run));
}

// Library helpers.
inline float metricLuma(Float4 c) { return 0.2126f * c.x + 0.7152f * c.y + 0.0722f * c.z; }
inline float max3(Float4 c) { return std::max(c.x, std::max(c.y, c.z)); }
inline Float4 loadClamped(const TexelView& t, std::int64_t x, std::int64_t y) { return t.clamped(x, y); }
// Bilinear read with texel centres on integers, each corner clamped.
inline Float4 bilin4v(const TexelView& t, float u, float v) {
    const float fx = std::floor(u), fy = std::floor(v);
    const float ax = u - fx, ay = v - fy;
    const auto x = static_cast<std::int64_t>(fx), y = static_cast<std::int64_t>(fy);
    const Float4 a = loadClamped(t, x, y), b = loadClamped(t, x + 1, y);
    const Float4 c = loadClamped(t, x, y + 1), d = loadClamped(t, x + 1, y + 1);
    const Float4 top = a + (b - a) * ax, bottom = c + (d - c) * ax;
    return top + (bottom - top) * ay;
}
inline Float4 maxZero(Float4 c) { return {std::max(c.x, 0.0f), std::max(c.y, 0.0f), std::max(c.z, 0.0f), c.w}; }

float rnd01(std::uint32_t x, std::uint32_t y, std::uint32_t c, std::uint32_t k) {
    std::uint32_t a = x * 668265263u + y * 2246822519u + c * 3266489917u + k * 374761393u;
    a ^= a >> 17;
    a *= 0xed5ad4bbu;
    a ^= a >> 11;
    a *= 0xac4c1b51u;
    a ^= a >> 15;
    a *= 0x31848babu;
    a ^= a >> 14;
    return static_cast<float>(a & 0xffffffu) / 16777216.0f;
}

void runExtract(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), mask(wg.texture(1)), dst(wg.texture(2));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(3);
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(4);
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x >= W || y >= H) return;
        const Float4 s = src.load(x, y);
        if (pass.mode == kSilhouette) {
            const float a = std::clamp(s.w, 0.0f, 1.0f);
            dst.texels(y)[x] = {a, a, a, a};
            return;
        }
        const Float4 rgb = maxZero(s);
        float t = 1;
        if (P.threshSrc != 0) {
            const float m = metricLuma(rgb), hw = P.soft / 2;
            if (hw < 1e-4f) {
                t = m >= P.threshold ? 1.0f : 0.0f;
            } else {
                t = std::clamp((m - (P.threshold - hw)) / (2 * hw), 0.0f, 1.0f);
                t = t * t * (3 - 2 * t);
            }
        }
        float k = t * P.gain;
        if (P.maskOn != 0) {
            // A mask smaller than the source lets nothing through beyond it.
            const Float4 m = mask.load(x, y);
            k *= std::clamp(std::max(metricLuma(m), m.w), 0.0f, 1.0f);
        }
        dst.texels(y)[x] = {rgb.x * k, rgb.y * k, rgb.z * k, max3(rgb) * k};
    });
}

// The blur: taps -sr .. sr in order, each neighbour clamped to the texture,
// weighted by W and divided by the weights' sum (W[2 sr + 1]).
void runBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(2);
    const float* W = wg.buffer<const float>(3);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kGroup, y0 = std::int64_t{wg.id.y} * kGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kGroup);
    if (nx == 0 || ny == 0) return;
    const std::int64_t sr = pass.sr;
    if (pass.R < kMinRadius || sr < 1) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    const float total = W[2 * sr + 1];
    const auto store = [&](Float4* target, const Lanes* sums) {
        for (std::int64_t i = 0; i < nx; ++i) {
            target[i] = total <= 1e-8f
                            ? Float4{}
                            : Float4{sums[i][0] / total, sums[i][1] / total, sums[i][2] / total, sums[i][3] / total};
        }
    };
    Lanes sums[kGroup];
    if (pass.horizontal != 0) {
        const bool inside = x0 - sr >= 0 && x0 + kGroup - 1 + sr < in.w;
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* line = in.row(y);
            for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
            if (inside) {
                const Float4* p = line + (x0 - sr);
                for (std::int64_t j = 0; j <= 2 * sr; ++j) {
                    const float w = W[j];
                    for (std::int64_t i = 0; i < kGroup; ++i) sums[i] += lanes(p[i + j]) * w;
                }
            } else {
                for (std::int64_t j = 0; j <= 2 * sr; ++j) {
                    const float w = W[j];
                    for (std::int64_t i = 0; i < nx; ++i)
                        sums[i] += lanes(line[std::clamp<std::int64_t>(x0 + i - sr + j, 0, in.w - 1)]) * w;
                }
            }
            store(out.row(y) + x0, sums);
        }
        return;
    }
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
        for (std::int64_t j = 0; j <= 2 * sr; ++j) {
            const Float4* p = in.texels(std::clamp<std::int64_t>(y - sr + j, 0, in.h - 1)) + x0;
            const float w = W[j];
            if (nx == kGroup) {
                for (std::int64_t i = 0; i < kGroup; ++i) sums[i] += lanes(p[i]) * w;
            } else {
                for (std::int64_t i = 0; i < nx; ++i) sums[i] += lanes(p[i]) * w;
            }
        }
        store(out.row(y) + x0, sums);
    }
}

inline float screen(float a, float v) { return 1 - (1 - a) * (1 - std::min(v, 1.0f)); }

void runCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), incoming(wg.texture(1)), dst(wg.texture(2));
    const Glow::Pass& pass = *wg.buffer<const Glow::Pass>(3);
    const float D = static_cast<float>(std::max(pass.sr, 1));
    const float offset = (D - 1) / 2;
    const Float4 w{pass.w[0], pass.w[1], pass.w[2], pass.w[3]};
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        if (pass.mode == kClear) return {};
        const Float4 a = acc.clamped(x, y);
        const Float4 v = pass.mode <= kAdd ? incoming.clamped(x, y)
                                           : bilin4v(incoming, (static_cast<float>(x) - offset) / D,
                                                     (static_cast<float>(y) - offset) / D);
        switch (pass.mode) {
            case kScreen:
            case kScreenSmaller: return {screen(a.x, v.x), screen(a.y, v.y), screen(a.z, v.z), screen(a.w, v.w)};
            case kAddSmaller: return a + v;
            default:  // kAdd, and 4: added from a smaller level with weights
                return a + v * w;
        }
    });
}

}  // namespace

// Each texel the average of the texels of its 2 x 2 block that exist.
void halfSizeLevel(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    storeEachTexel(wg, out, [&](std::int64_t x, std::int64_t y) -> Float4 {
        Float4 sum{};
        float n = 0;
        for (std::int64_t dy = 0; dy < 2; ++dy)
            for (std::int64_t dx = 0; dx < 2; ++dx) {
                const std::int64_t sx = 2 * x + dx, sy = 2 * y + dy;
                if (sx < in.w && sy < in.h) {
                    sum = sum + in.texels(sy)[sx];
                    n += 1;
                }
            }
        return n > 0 ? sum * (1 / n) : Float4{};
    });
}

namespace {

void runComp(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), glow(wg.texture(1)), shadow(wg.texture(2));
    const TexelView dst(wg.texture(3)), gate(wg.texture(4));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(5);
    const std::int64_t W = std::min<std::int64_t>(P.W, dst.w), H = std::min<std::int64_t>(P.H, dst.h);
    gpu::forEachInvocation(wg, [&](const gpu::Invocation& inv) {
        const std::int64_t x = inv.global.x, y = inv.global.y;
        if (x >= W || y >= H) return;
        const Float4 s = src.load(x, y), acc = glow.load(x, y);
        Float4 ag{std::pow(std::max(acc.x, 0.0f), P.gamInv), std::pow(std::max(acc.y, 0.0f), P.gamInv),
                  std::pow(std::max(acc.z, 0.0f), P.gamInv), 0};
        if (P.colorEnable != 0) ag = ag * Float4{P.colR, P.colG, P.colB, 0};
        ag = {std::min(ag.x, 1.0f), std::min(ag.y, 1.0f), std::min(ag.z, 1.0f), 0};
        const float glowCov = std::min(std::pow(std::max(acc.w, 0.0f), P.gamInv), 1.0f);
        const float glowA = max3(ag);
        const float srcA = std::clamp(s.w, 0.0f, 1.0f);
        const Float4 c = maxZero(s);
        Float4 rgb =
            P.glowBehind != 0
                ? Float4{c.x + ag.x * (1 - srcA), c.y + ag.y * (1 - srcA), c.z + ag.z * (1 - srcA), 0}
                : Float4{1 - (1 - c.x) * (1 - ag.x), 1 - (1 - c.y) * (1 - ag.y), 1 - (1 - c.z) * (1 - ag.z), 0};
        const float fgA = srcA + glowCov * (1 - srcA);
        float outA = fgA;
        if (P.shadowOn != 0) {
            const float shA = 1 - std::exp(-4 * std::max(shadow.load(x, y).x * P.shadowStr, 0.0f));
            outA = fgA + shA * (1 - fgA);
            if (outA > 1e-6f) rgb = rgb * (fgA / outA);
        }
        dst.texels(y)[x] = {std::clamp(rgb.x, 0.0f, 1.0f), std::clamp(rgb.y, 0.0f, 1.0f), std::clamp(rgb.z, 0.0f, 1.0f),
                            std::clamp(outA, 0.0f, 1.0f)};
        const float g = P.deband != 0 ? std::min(glowA * 128, 1.0f) : 0.0f;
        gate.texels(y)[x] = {g, g, g, g};
    });
}

void runDeband(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), gate(wg.texture(1)), dst(wg.texture(2));
    const Glow::Params& P = *wg.buffer<const Glow::Params>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 c = src.clamped(x, y);
        const float a = gate.clamped(x, y).x * P.debandAmp;
        if (!(a > 0)) return c;
        const auto ux = static_cast<std::uint32_t>(x), uy = static_cast<std::uint32_t>(y);
        Float4 n;
        if (P.debandMode == 0) {
            const float v = tpdfCh(ux, uy, 0, a);
            n = {v, v, v, 0};
        } else {
            n = {tpdfCh(ux, uy, 0, a), tpdfCh(ux, uy, 1, a), tpdfCh(ux, uy, 2, a), 0};
        }
        return {std::clamp(c.x + n.x, 0.0f, 1.0f), std::clamp(c.y + n.y, 0.0f, 1.0f), std::clamp(c.z + n.z, 0.0f, 1.0f),
                c.w};
    });
}

// Clears a flag when the encode ends, however it ends.
struct EncodeScope {
    std::atomic<bool>& busy;
    gpu::CommandEncoder*& encoder;
    ~EncodeScope() {
        encoder = nullptr;
        busy.store(false);
    }
};

}  // namespace

float tpdfCh(std::uint32_t x, std::uint32_t y, std::uint32_t c, float amp) {
    return (rnd01(x, y, c, 0) + rnd01(x, y, c, 1) - 1) * amp;
}

Glow::Glow(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      convert_(context),
      extract_(withLib(context, kExtractKernel, runExtract)),
      blur_(withLib(context, kBlurKernel, runBlur)),
      combine_(withLib(context, kCombineKernel, runCombine)),
      down_(withLib(context, kDownKernel, halfSizeLevel)),
      comp_(withLib(context, kCompKernel, runComp)),
      deband_(withLib(context, kDebandKernel, runDeband)) {}

Glow::Settings Glow::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    s.glow = kEnable(effect);
    s.speedMode = kSpeedMode(effect);
    s.shadow = kShadow(effect);
    s.deband = kDeband(effect);
    s.algorithm = kAlgorithm(effect) == 1 ? 1 : 0;
    const double samples = std::round(kSamples(effect));
    s.samples = samples >= 2 ? static_cast<std::int32_t>(std::min(samples, double{kMaxSamples})) : 1;  // NaN too
    s.gain = static_cast<float>(kGain(effect));
    s.gamma = static_cast<float>(kGamma(effect));
    s.gamInv = s.gamma > 0.01f ? 1 / s.gamma : 100.0f;
    const double size = kSize(effect) * scale;
    s.size = static_cast<float>(size > kMinSize ? size : kMinSize);
    const double softness = kShadowSoftness(effect) * kSoftnessUnit * scale;
    s.shadowSoftness = static_cast<float>(softness > 0 ? softness : 0);
    return s;
}

int Glow::padding(const core::SceneEffect& effect, double scale) const {
    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) return 0;
    double e = 0;
    if (s.glow) {
        const double g = std::max(0.9 * std::sqrt(std::max(double{s.gamma}, 1.0)), 1.0);
        const double f = s.algorithm == 1 ? std::ldexp(1.0, s.samples - 1) : static_cast<double>(s.samples) * s.samples;
        e = s.size * g * f;
    }
    if (s.shadow) e = std::max(e, 2.0 * s.shadowSoftness);
    if (!(e >= 1)) return 0;
    return static_cast<int>(std::round(std::min(e, kMaxPadding)));
}

Glow::Pass Glow::passUniform(std::int32_t sr, std::int32_t horizontal, std::int32_t mode, float R,
                             std::array<float, 4> w) {
    Pass p;
    p.R = R;
    p.sr = sr;
    p.horizontal = horizontal;
    p.mode = mode;
    std::copy(w.begin(), w.end(), p.w);
    return p;
}

float Glow::blurRadius(const Settings& s, int k) {
    return s.algorithm == 1 ? s.size * std::ldexp(1.0f, k - 1) : s.size * static_cast<float>(k * k);
}

std::int32_t Glow::reach(float R, float M, float limit) {
    return static_cast<std::int32_t>(std::min(limit, R * M) + 0.5f);
}

float Glow::reachFactor(float gamma) { return std::max(1.05f * std::sqrt(std::max(gamma, 1.0f)), 1.0f); }

Glow::Levels Glow::levelSizes(int w, int h) {
    Levels l;
    l.width[0] = w;
    l.height[0] = h;
    if (w <= kMinLevelSide || h <= kMinLevelSide) return l;
    while (l.count < kMaxLevels) {
        const int a = l.width[l.count - 1], b = l.height[l.count - 1];
        l.width[l.count] = (a + 1) / 2;
        l.height[l.count] = (b + 1) / 2;
        ++l.count;
        if (a < kLastReducedSide || b < kLastReducedSide) break;
    }
    return l;
}

int Glow::levelFor(float X, int reducedLevels) {
    if (reducedLevels <= 0) return 0;
    for (int j = 0; j < reducedLevels; ++j) {
        if (X / std::ldexp(1.0f, j + 1) < kLevelRadius) return j;
    }
    return reducedLevels;
}

void Glow::tapWeights(float R, std::int32_t sr, std::vector<float>& out) {
    out.resize(static_cast<std::size_t>(2 * std::max(sr, 0) + 2));
    const float edge = sr / R;
    const float e = std::exp(-kPedestal * edge * edge);
    float total = 0;
    for (std::int32_t i = -sr; i <= sr; ++i) {
        const float q = static_cast<float>(i) / R;
        const float w = std::max(std::exp(-kPedestal * q * q) - e, 0.0f);
        out[static_cast<std::size_t>(i + sr)] = w;
        total += w;
    }
    out.back() = total;
}

void Glow::releaseUnusedSince(double) {
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
}

void Glow::run(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, const gpu::Texture& over) {
    dispatch(ctx_, *encoder_, k, binds, groups16(over.width()), groups16(over.height()));
}

int Glow::buildMips(const gpu::Texture& level0, int width, int height) {
    const Levels sizes = levelSizes(width, height);
    levels_.clear();
    levelW_.clear();
    levelH_.clear();
    levels_.push_back(level0);
    levelW_.push_back(width);
    levelH_.push_back(height);
    for (int k = 1; k < sizes.count; ++k) {
        const gpu::Texture next = pool_.get(kSlotPyramid + k, sizes.width[k], sizes.height[k]);
        run(down_, {levels_.back(), next}, next);
        levels_.push_back(next);
        levelW_.push_back(sizes.width[k]);
        levelH_.push_back(sizes.height[k]);
    }
    return sizes.count - 1;
}

const Bind& Glow::weightsOf(float R, std::int32_t sr) {
    if (weightsUsed_ == weights_.size()) weights_.emplace_back();
    Weights& slot = weights_[weightsUsed_++];
    // A buffer in use by recorded work is never rewritten: other weights get
    // a buffer of their own.
    if (slot.R != R || slot.sr != sr || !slot.bind.buffer) {
        tapWeights(R, sr, weightScratch_);
        const std::size_t bytes = weightScratch_.size() * sizeof(float);
        slot.bind = Bind(storageBuffer(ctx_, weightScratch_.data(), bytes), bytes);
        slot.R = R;
        slot.sr = sr;
    }
    return slot.bind;
}

gpu::Texture Glow::blur(const gpu::Texture& source, int temporarySlot, int outputSlot, int width, int height,
                        std::int32_t sr, float R) {
    if (R < 0.01f || sr < 1) return source;
    const Bind& w = weightsOf(R, sr);
    const gpu::Texture temporary = pool_.get(temporarySlot, width, height);
    const gpu::Texture output = pool_.get(outputSlot, width, height);
    run(blur_, {source, temporary, uniform(ctx_, passUniform(sr, 1, 0, R, {0, 0, 0, 0})), w}, temporary);
    run(blur_, {temporary, output, uniform(ctx_, passUniform(sr, 0, 0, R, {0, 0, 0, 0})), w}, output);
    return output;
}

gpu::Texture Glow::blurOnLevel(int j, float X, float M, int temporarySlot, int outputSlot) {
    const int w = levelW_[j], h = levelH_[j];
    const float Xj = X / std::ldexp(1.0f, j);
    const float diagonal = std::sqrt(static_cast<float>(w) * w + static_cast<float>(h) * h);
    return blur(levels_[j], temporarySlot, outputSlot, w, h, reach(Xj, M, diagonal), Xj);
}

// The first combine reads the zero texture (read clamped, it is zero at every
// texel, as a cleared texture would be) and writes the first slot; later ones
// ping-pong. So a sum takes its textures only when written, and a blur's
// slots can become the sum the blur starts.
void Glow::combine(Acc& acc, const gpu::Texture& incoming, std::int32_t mode, std::int32_t D) {
    const Bind pass = uniform(ctx_, passUniform(D, 0, mode, 0, {1, 1, 1, 1}));
    if (!acc.started) {
        acc.tex[0] = pool_.get(acc.slot[0], acc.width, acc.height);
        run(combine_, {zero_, incoming, acc.tex[0], pass}, acc.tex[0]);
        acc.current = 0;
        acc.started = true;
        return;
    }
    const int next = 1 - acc.current;
    if (!acc.tex[next]) acc.tex[next] = pool_.get(acc.slot[next], acc.width, acc.height);
    run(combine_, {acc.tex[acc.current], incoming, acc.tex[next], pass}, acc.tex[next]);
    acc.current = next;
}

Glow::Acc Glow::makeAcc(int firstSlot, int secondSlot, int width, int height) {
    Acc acc;
    acc.slot[0] = firstSlot;
    acc.slot[1] = secondSlot;
    acc.width = width;
    acc.height = height;
    return acc;
}

const gpu::Texture& Glow::sumOf(const Acc& acc) const { return acc.started ? acc.tex[acc.current] : zero_; }

int Glow::spareSlot(const Acc& acc) { return acc.slot[acc.started ? 1 - acc.current : 0]; }

// The emission blurred with growing radii and screened into the glow
// accumulator; in Speed Mode the large blurs run on the pyramid.
void Glow::emission(const Settings& s, const gpu::Texture& display, const gpu::Texture& mask,
                    const gpu::Texture& extracted, Acc& glowAcc, int W, int H) {
    run(extract_, {display, mask, extracted, params_, uniform(ctx_, passUniform(0, 0, kEmission, 0, {}))}, extracted);
    const float M = reachFactor(s.gamma);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    // Level j's sum starts in the slots of its first blur; its later blurs
    // run through slots of their own.
    std::array<Acc, kMaxLevels> levelAcc;
    for (int k = 1; k <= n; ++k) levelAcc[k] = makeAcc(kSlotLevelTemp + k, kSlotLevelOut + k, levelW_[k], levelH_[k]);
    for (int k = 1; k <= s.samples; ++k) {
        const float X = std::clamp(blurRadius(s, k), kMinRadius, std::max(rMax_, kMinRadius));
        const int j = s.speedMode ? levelFor(X, n) : 0;
        if (j == 0) {
            const bool first = !glowAcc.started;
            const gpu::Texture b = blur(extracted, first ? kSlotBlurTemp : kSlotMoreTemp,
                                        first ? kSlotBlurOut : kSlotMoreOut, W, H, reach(X, M, rMax_), X);
            combine(glowAcc, b, kScreen, 1);
            continue;
        }
        const bool first = !levelAcc[j].started;
        const int more = kSlotLevelMore + 2 * (j - 1);
        combine(levelAcc[j],
                blurOnLevel(j, X, M, first ? kSlotLevelTemp + j : more, first ? kSlotLevelOut + j : more + 1), kScreen,
                1);
    }
    for (int k = n; k >= 1; --k) {
        Acc& into = k == 1 ? glowAcc : levelAcc[k - 1];
        combine(into, sumOf(levelAcc[k]), kScreenSmaller, 2);
    }
}

// The alpha silhouette blurred three times and added into the shadow
// accumulator.
void Glow::shadow(const Settings& s, const gpu::Texture& display, const gpu::Texture& extracted, Acc& shadowAcc, int W,
                  int H) {
    run(extract_, {display, display, extracted, params_, uniform(ctx_, passUniform(0, 0, kSilhouette, 0, {}))},
        extracted);
    const int n = s.speedMode ? buildMips(extracted, W, H) : 0;
    for (int k = 0; k <= 2; ++k) {
        const float r = std::min(rMax_, s.shadowSoftness * std::ldexp(1.0f, k));
        const int j = s.speedMode ? levelFor(r, n) : 0;
        // The glow's sum holds the full-size blur slots; the levels' sums
        // have been screened into it, so their slots are free.
        if (j == 0) {
            const gpu::Texture b =
                r >= kMinRadius ? blur(extracted, kSlotMoreTemp, kSlotMoreOut, W, H, reach(r, kShadowReach, rMax_), r)
                                : extracted;
            combine(shadowAcc, b, kAdd, 1);
            continue;
        }
        combine(shadowAcc, blurOnLevel(j, r, kShadowReach, kSlotLevelTemp + j, kSlotLevelOut + j), kAddSmaller, 1 << j);
    }
}

void Glow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                  const gpu::Texture& source, const gpu::Texture& destination, const InputMap& inputs) {
    if (!source || !destination) return;
    OXLE_CHECK(!encoding_.exchange(true), "two glow encodes overlap on one instance");
    encoder_ = &encoder;
    const EncodeScope scope{encoding_, encoder_};
    weightsUsed_ = 0;

    const Settings s = read(effect, scale);
    if (!s.glow && !s.shadow) {
        copyWhole(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    rMax_ = std::sqrt(static_cast<float>(W) * static_cast<float>(W) + static_cast<float>(H) * static_cast<float>(H));
    const gpu::Texture* mask = kMask.texture(inputs);

    Params p;
    p.W = W;
    p.H = H;
    p.glowType = s.algorithm;
    p.samples = s.samples;
    p.colorEnable = kColorEnable(effect) ? 1 : 0;
    p.glowBehind = kBehind(effect) ? 1 : 0;
    p.threshSrc = kLumaThreshold(effect) ? 1 : 0;
    p.maskOn = mask ? 1 : 0;
    p.shadowOn = s.shadow ? 1 : 0;
    p.deband = s.deband ? 1 : 0;
    p.debandMode = kDebandMode(effect) == 1 ? 1 : 0;
    p.gain = s.gain;
    p.gamInv = s.gamInv;
    p.threshold = static_cast<float>(kThreshold(effect));
    p.soft = 1;
    const core::Color tint = kColor(effect);
    p.colR = static_cast<float>(tint.r);
    p.colG = static_cast<float>(tint.g);
    p.colB = static_cast<float>(tint.b);
    p.rMax = rMax_;
    p.shadowStr = static_cast<float>(kShadowStrength(effect));
    p.debandAmp = static_cast<float>(kDebandStrength(effect)) * kDebandScale;
    params_ = uniform(ctx_, p);

    const gpu::Texture display = pool_.get(kSlotDisplay, W, H);
    convert_.encode(encoder, source, display, Display::LinearToDisplayPremultiplied, false, {});
    gpu::Texture maskDisplay = display;
    if (mask) {
        maskDisplay = pool_.get(kSlotMask, static_cast<int>(mask->width()), static_cast<int>(mask->height()));
        convert_.encode(encoder, *mask, maskDisplay, Display::LinearToDisplayPremultiplied, false, {});
    }
    const gpu::Texture extracted = pool_.get(kSlotExtract, W, H);
    zero_ = pool_.get(kSlotZero, 1, 1);
    run(combine_, {display, display, zero_, uniform(ctx_, passUniform(1, 0, kClear, 0, {1, 1, 1, 1}))}, zero_);
    Acc glowAcc = makeAcc(kSlotBlurTemp, kSlotBlurOut, W, H);

    if (s.glow) emission(s, display, maskDisplay, extracted, glowAcc, W, H);

    Acc shadowAcc = glowAcc;
    if (s.shadow) {
        shadowAcc = makeAcc(kSlotShadowAcc, kSlotShadowAcc + 1, W, H);
        shadow(s, display, extracted, shadowAcc, W, H);
    }

    // The extraction and the sums' spare slots are free now.
    const gpu::Texture composite = pool_.get(kSlotExtract, W, H);
    const gpu::Texture gate = pool_.get(spareSlot(glowAcc), W, H);
    run(comp_, {display, sumOf(glowAcc), sumOf(shadowAcc), composite, gate, params_}, composite);
    gpu::Texture result = composite;
    if (s.deband) {
        result = pool_.get(kSlotDisplay, W, H);
        run(deband_, {composite, gate, result, params_}, result);
    }
    convert_.encode(encoder, result, destination, Display::DisplayPremultipliedToLinear, false, {});
    params_ = Bind();
    zero_ = gpu::Texture{};
}

std::unique_ptr<Effect> makeGlow(gpu::Context& context) { return std::make_unique<Glow>(context); }

std::span<const ParamSpec> glowParams() { return kParams; }

}  // namespace oxle::effects
