#include "effects/edge_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "effects/display_convert.h"
#include "effects/kernel_math.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kEdgeDetectMode{kEdgeDetectId, "edge.mode", 1};
constexpr ChoiceParam kSource{kEdgeDetectId, "edge.source", 0};
constexpr NumberParam kEdgeDetectSmoothing{kEdgeDetectId, "edge.smoothing", 1.5};
constexpr NumberParam kEdgeDetectThreshold{kEdgeDetectId, "edge.threshold", 0.08};
constexpr NumberParam kEdgeDetectStrength{kEdgeDetectId, "edge.strength", 2};
constexpr NumberParam kEdgeDetectLow{kEdgeDetectId, "edge.low", 0.05};
constexpr NumberParam kEdgeDetectHigh{kEdgeDetectId, "edge.high", 0.15};
constexpr NumberParam kEdgeDetectDetail{kEdgeDetectId, "edge.detail", 1};
constexpr NumberParam kSharpness{kEdgeDetectId, "edge.sharpness", 20};
constexpr NumberParam kLineThreshold{kEdgeDetectId, "edge.lineThreshold", 0.02};
constexpr NumberParam kEdgeDetectSoftness{kEdgeDetectId, "edge.softness", 60};
constexpr NumberParam kEdgeDetectThickness{kEdgeDetectId, "edge.thickness", 1};
constexpr ColorParam kLineColor{kEdgeDetectId, "edge.lineColor", {0, 0, 0, 1}};
constexpr ColorParam kBackground{kEdgeDetectId, "edge.background", {1, 1, 1, 1}};
constexpr ChoiceParam kEdgeDetectOutput{kEdgeDetectId, "edge.output", 0};
constexpr FlagParam kEdgeDetectInvert{kEdgeDetectId, "edge.invert", false};
constexpr NumberParam kEdgeDetectBlend{kEdgeDetectId, "edge.blend", 0};
constexpr auto kEdgeDetectParams =
    paramTable(kEdgeDetectMode, kSource, kEdgeDetectSmoothing, kEdgeDetectThreshold, kEdgeDetectStrength,
               kEdgeDetectLow, kEdgeDetectHigh, kEdgeDetectDetail, kSharpness, kLineThreshold, kEdgeDetectSoftness,
               kEdgeDetectThickness, kLineColor, kBackground, kEdgeDetectOutput, kEdgeDetectInvert, kEdgeDetectBlend);

constexpr std::int64_t kEdgeDetectGradient = 0;
constexpr std::int64_t kCanny = 1;
constexpr std::int32_t kSourceAlpha = 2;
constexpr std::int32_t kLinesOnly = 0;
constexpr std::int32_t kOverImage = 1;

constexpr float kCopySigma = 0.05f;                // texels; at or below, a blur copies
constexpr std::int64_t kEdgeDetectMaxReach = 512;  // blur taps on each side at most
constexpr double kGainPerSigma = 2.5066;           // sqrt(2 pi): a blurred step's peak slope
constexpr double kCoarseFactor = 1.6;              // the Line Art coarse blur's sigma per fine sigma
constexpr float kRoundingSigma = 0.45f;            // rounds Canny's one-pixel lines
constexpr double kFlatLine = 1.05;                 // texels; up to this width lines stay as found

constexpr KernelSignature kSourceKernel{
    "edge-source",
    {16, 16, 1},
    "struct Params { source: i32, frame: i32, pad0: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kEdgeDetectBlurKernel{"edge-blur", {16, 16, 1}, kEdgeBlurBindings};
constexpr KernelSignature kGradientKernel{
    "edge-gradient",
    {16, 16, 1},
    "struct Params { threshold: f32, strength: f32, gain: f32, pad: f32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kNmsKernel{
    "edge-nms",
    {16, 16, 1},
    "struct Params { low: f32, high: f32, pad0: f32, pad1: f32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kHysteresisKernel{
    "edge-hysteresis",
    {16, 16, 1},
    "struct Params { last: i32, steps: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kXdogKernel{
    "edge-xdog",
    {16, 16, 1},
    "struct Params { sharpness: f32, threshold: f32, softness: f32, pad: f32 }; "
    "0 fine: texture_2d<f32>, 1 coarse: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};
constexpr KernelSignature kDilateKernel{
    "edge-dilate",
    {16, 16, 1},
    "struct Params { radius: f32, frame: i32, pad0: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kCompositeKernel{
    "edge-composite",
    {16, 16, 1},
    "struct Params { line: vec4f, background: vec4f, output: i32, invert: i32, blend: f32, pad: f32 }; "
    "0 src: texture_2d<f32>, 1 lines: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};

constexpr std::int64_t kEdgeDetectGroup = 16;

static_assert(sizeof(EdgeDetect::SourceParams) == 32);
static_assert(sizeof(EdgeDetect::BlurParams) == 16);
static_assert(sizeof(EdgeDetect::GradientParams) == 16);
static_assert(sizeof(EdgeDetect::NmsParams) == 16);
static_assert(sizeof(EdgeDetect::HysteresisParams) == 16);
static_assert(sizeof(EdgeDetect::XdogParams) == 16);
static_assert(sizeof(EdgeDetect::DilateParams) == 32);
static_assert(sizeof(EdgeDetect::CompositeParams) == 48);

// The tile of a 16 x 16 workgroup, cut to the texture: columns x0 .. x0 + nx,
// rows y0 .. y0 + ny. The composite converts to and from display values a
// tile row at a time by the display converter's row code (the shared table
// curves, within 1e-5 of the exact curve up to 1, as the display
// conversions go) instead of a pow per channel and texel.
struct Tile {
    std::int64_t x0, y0, nx, ny;
};

Tile tileOf(const gpu::Workgroup& wg, const TexelView& out) {
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    return {x0, y0, std::clamp<std::int64_t>(out.w - x0, 0, kEdgeDetectGroup),
            std::clamp<std::int64_t>(out.h - y0, 0, kEdgeDetectGroup)};
}

void convertTexels(Display mode, const Float4* in, Float4* out, std::int64_t n) {
    convertRun(mode, reinterpret_cast<const float*>(in), reinterpret_cast<float*>(out), static_cast<int>(n));
}

void runSource(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::SourceParams>(2);
    const std::int64_t x0 = std::clamp<std::int64_t>(P.rect[0], 0, src.w - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(P.rect[1], 0, src.h - 1);
    const std::int64_t x1 = std::clamp<std::int64_t>(P.rect[2], x0, src.w - 1);
    const std::int64_t y1 = std::clamp<std::int64_t>(P.rect[3], y0, src.h - 1);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        if (P.frame == 1) {
            x = std::clamp(x, x0, x1);
            y = std::clamp(y, y0, y1);
        }
        const Float4 c = toDisplay(src.clamped(x, y));
        const Float4 rgb{clampf(c.x, 0, 1) * c.w, clampf(c.y, 0, 1) * c.w, clampf(c.z, 0, 1) * c.w, 0};
        if (P.source == kSourceAlpha) return {c.w, c.w, c.w, c.w};
        if (P.source == 1) return {rgb.x, rgb.y, rgb.z, c.w};
        const float v = luma709(rgb);
        return {v, v, v, c.w};
    });
}

// Texels of a blur row summed side by side.
constexpr std::int64_t kEdgeDetectAbreast = 8;

// Weights of taps -R .. R, their sum in w[2R + 1].
std::int64_t gaussianTaps(float sigma, float* w) {
    const auto reach = std::min(static_cast<std::int64_t>(std::ceil(3 * sigma)), kEdgeDetectMaxReach);
    const float k = 1 / (2 * sigma * sigma);
    float total = 0;
    for (std::int64_t i = -reach; i <= reach; ++i) {
        const auto f = static_cast<float>(i);
        w[i + reach] = std::exp(-f * f * k);
        total += w[i + reach];
    }
    w[2 * reach + 1] = total;
    return reach;
}

}  // namespace

void runEdgeBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::BlurParams>(2);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - x0, 0, kEdgeDetectGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - y0, 0, kEdgeDetectGroup);
    if (nx == 0 || ny == 0) return;
    if (!(P.sigma > kCopySigma)) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::memcpy(out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(P.sigma, w);
    const float norm = 1 / w[2 * R + 1];
    Float4 sums[kEdgeDetectGroup];
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        // A whole row of the workgroup whose taps all lie inside: eight texels
        // at a time side by side in registers, each summing its taps in the
        // order of the loops below (the same products and sums, so the same
        // bits).
        const bool inside = P.horizontal == 0 || (x0 - R >= 0 && x0 + nx - 1 + R < in.w);
        if (nx == kEdgeDetectGroup && inside) {
            Float4* target = out.row(y) + x0;
            for (std::int64_t half = 0; half < kEdgeDetectGroup; half += kEdgeDetectAbreast) {
                Lanes acc[kEdgeDetectAbreast] = {};
                for (std::int64_t j = -R; j <= R; ++j) {
                    const Float4* p = P.horizontal != 0
                                          ? in.row(y) + x0 + half + j
                                          : in.texels(std::clamp<std::int64_t>(y + j, 0, in.h - 1)) + x0 + half;
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < kEdgeDetectAbreast; ++i) acc[i] = acc[i] + lanes(p[i]) * k;
                }
                for (std::int64_t i = 0; i < kEdgeDetectAbreast; ++i) {
                    const Lanes v = acc[i] * norm;
                    target[half + i] = {v[0], v[1], v[2], v[3]};
                }
            }
            continue;
        }
        for (std::int64_t i = 0; i < nx; ++i) sums[i] = {};
        if (P.horizontal != 0) {
            const Float4* line = in.row(y);
            if (x0 - R >= 0 && x0 + nx - 1 + R < in.w) {
                for (std::int64_t j = -R; j <= R; ++j) {
                    const Float4* p = line + x0 + j;
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < nx; ++i) sums[i] = sums[i] + p[i] * k;
                }
            } else {
                for (std::int64_t j = -R; j <= R; ++j) {
                    const float k = w[j + R];
                    for (std::int64_t i = 0; i < nx; ++i)
                        sums[i] = sums[i] + line[std::clamp<std::int64_t>(x0 + i + j, 0, in.w - 1)] * k;
                }
            }
        } else {
            for (std::int64_t j = -R; j <= R; ++j) {
                const Float4* p = in.texels(std::clamp<std::int64_t>(y + j, 0, in.h - 1)) + x0;
                const float k = w[j + R];
                for (std::int64_t i = 0; i < nx; ++i) sums[i] = sums[i] + p[i] * k;
            }
        }
        Float4* target = out.row(y) + x0;
        for (std::int64_t i = 0; i < nx; ++i) target[i] = sums[i] * norm;
    }
}

namespace {

void runGradient(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::GradientParams>(2);
    const float lineScale = P.strength / std::max(1 - P.threshold, 1e-3f);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 tl = src.clamped(x - 1, y - 1), t = src.clamped(x, y - 1), tr = src.clamped(x + 1, y - 1);
        const Float4 l = src.clamped(x - 1, y), r = src.clamped(x + 1, y);
        const Float4 bl = src.clamped(x - 1, y + 1), b = src.clamped(x, y + 1), br = src.clamped(x + 1, y + 1);
        const Float4 gx = ((tr + br - tl - bl) * 3 + (r - l) * 10) * (1.0f / 16);
        const Float4 gy = ((bl + br - tl - tr) * 3 + (b - t) * 10) * (1.0f / 16);
        const float mr = std::sqrt(gx.x * gx.x + gy.x * gy.x) * P.gain;
        const float mg = std::sqrt(gx.y * gx.y + gy.y * gy.y) * P.gain;
        const float mb = std::sqrt(gx.z * gx.z + gy.z * gy.z) * P.gain;
        float mag = mr, dx = gx.x, dy = gy.x;
        if (mg > mr && mg >= mb) {
            mag = mg;
            dx = gx.y;
            dy = gy.y;
        } else if (mb > mr && mb > mg) {
            mag = mb;
            dx = gx.z;
            dy = gy.z;
        }
        const float inv = 1 / std::max(mag, 1e-6f);
        return {clampf((mag - P.threshold) * lineScale, 0, 1), mag, dx * inv, dy * inv};
    });
}

void runNms(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::NmsParams>(2);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 g = src.texels(y)[x];
        const float mag = g.y;
        const float cx = static_cast<float>(x) + 0.5f, cy = static_cast<float>(y) + 0.5f;
        float v = 0;
        if (mag >= P.low && mag >= src.sampleEdge(cx + g.z, cy + g.w, EDGE_REPEAT).y &&
            mag > src.sampleEdge(cx - g.z, cy - g.w, EDGE_REPEAT).y) {
            v = mag >= P.high ? 1.0f : 0.5f;
        }
        return {v, 0, 0, 1};
    });
}

// `steps` growth steps at once: a weak texel (between 0.25 and 0.75) next
// to a strong one (above 0.75) becomes strong, texels beyond the texture
// counting as 0. Each step reads its 3 x 3 neighbours, so the workgroup
// works on its tile and a margin of `steps` texels and writes the tile: a
// texel's value after s steps depends only on texels within s of it, so
// the tile holds what as many passes of one step each would write (the
// margin, missing its outer neighbours, may lag, never lead). Most texels
// are 0 or 1 and never change, so only the weak ones are listed and
// visited; a step first finds which of them reach a strong neighbour and
// then makes them strong, so each step reads the state the last one left.
void runHysteresis(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::HysteresisParams>(2);
    constexpr std::int64_t kMargin = EdgeDetect::kFusedHysteresisSteps, kSide = kEdgeDetectGroup + 2 * kMargin;
    const std::int64_t steps = std::clamp<std::int64_t>(P.steps, 1, kMargin);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    const std::int64_t x1 = std::min({x0 + kEdgeDetectGroup, dst.w, src.w}),
                       y1 = std::min({y0 + kEdgeDetectGroup, dst.h, src.h});
    if (x1 <= x0 || y1 <= y0) return;
    const bool last = P.last == 1;
    // Only weak texels change: a tile without any keeps its values, whatever
    // its margin holds.
    bool anyWeak = false;
    for (std::int64_t y = y0; y < y1 && !anyWeak; ++y) {
        const Float4* row = src.texels(y);
        for (std::int64_t x = x0; x < x1; ++x) anyWeak = anyWeak || (row[x].x > 0.25f && row[x].x < 0.75f);
    }
    if (!anyWeak) {
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* row = src.texels(y);
            Float4* out = dst.row(y);
            for (std::int64_t x = x0; x < x1; ++x) {
                float v = row[x].x;
                if (last) v = v > 0.75f ? 1.0f : 0.0f;
                out[x] = {v, 0, 0, 1};
            }
        }
        return;
    }
    // The tile and its margin, first texel at (x0 - steps, y0 - steps), with
    // a ring of zeros round it so that every listed texel has 8 neighbours.
    const std::int64_t side = kEdgeDetectGroup + 2 * steps, gx = x0 - steps, gy = y0 - steps, pitch = side + 2;
    float a[(kSide + 2) * (kSide + 2)];
    std::uint16_t weak[kSide * kSide], rising[kSide * kSide];
    std::int64_t weakCount = 0;
    std::fill(a, a + pitch, 0.0f);
    std::fill(a + (side + 1) * pitch, a + (side + 2) * pitch, 0.0f);
    for (std::int64_t ly = 0; ly < side; ++ly) {
        float* line = a + (ly + 1) * pitch;
        line[0] = line[side + 1] = 0;
        const std::int64_t y = gy + ly;
        if (y < 0 || y >= src.h) {
            std::fill(line + 1, line + side + 1, 0.0f);
            continue;
        }
        const Float4* row = src.texels(y);
        for (std::int64_t lx = 0; lx < side; ++lx) {
            const std::int64_t x = gx + lx;
            const float v = x >= 0 && x < src.w ? row[x].x : 0.0f;
            line[lx + 1] = v;
            if (v > 0.25f && v < 0.75f) weak[weakCount++] = static_cast<std::uint16_t>((ly + 1) * pitch + lx + 1);
        }
    }
    // A step that changes nothing leaves a state the next steps keep too.
    for (std::int64_t s = 1; s <= steps && weakCount > 0; ++s) {
        std::int64_t risen = 0, kept = 0;
        for (std::int64_t k = 0; k < weakCount; ++k) {
            const std::uint16_t c = weak[k];
            const float* n = a + c;
            const bool strong = n[-pitch - 1] > 0.75f || n[-pitch] > 0.75f || n[-pitch + 1] > 0.75f || n[-1] > 0.75f ||
                                n[1] > 0.75f || n[pitch - 1] > 0.75f || n[pitch] > 0.75f || n[pitch + 1] > 0.75f;
            if (strong) rising[risen++] = c;
            else weak[kept++] = c;
        }
        if (risen == 0) break;
        for (std::int64_t k = 0; k < risen; ++k) a[rising[k]] = 1;
        weakCount = kept;
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        Float4* out = dst.row(y);
        const float* line = a + (y - gy + 1) * pitch + 1 - gx;
        for (std::int64_t x = x0; x < x1; ++x) {
            float v = line[x];
            if (last) v = v > 0.75f ? 1.0f : 0.0f;
            out[x] = {v, 0, 0, 1};
        }
    }
}

void runXdog(const gpu::Workgroup& wg) {
    const TexelView fine(wg.texture(0)), coarse(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::XdogParams>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const Float4 f = fine.clamped(x, y), c = coarse.clamped(x, y);
        const Float4 d = f * (1 + P.sharpness) - c * P.sharpness;
        const float u = std::min(d.x, std::min(d.y, d.z));
        const float paper = u < P.threshold ? 1 + std::tanh(P.softness * (u - P.threshold)) : 1.0f;
        return {clampf(1 - paper, 0, 1), 0, 0, 1};
    });
}

void runDilate(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::DilateParams>(2);
    const bool frame = P.frame == 1;
    const auto value = [&](std::int64_t x, std::int64_t y) {
        if (frame && (x < P.rect[0] || y < P.rect[1] || x > P.rect[2] || y > P.rect[3])) return 0.0f;
        return src.load(x, y).x;
    };
    const float r = std::max(P.radius, 0.0f);
    const auto n = static_cast<std::int64_t>(std::ceil(r + 0.5f));
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        float best = value(x, y);
        if (r > 0) {
            for (std::int64_t j = -n; j <= n; ++j)
                for (std::int64_t i = -n; i <= n; ++i) {
                    const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
                    const float w = clampf(r + 0.5f - std::sqrt(fi * fi + fj * fj), 0, 1);
                    if (w > 0) best = std::max(best, value(x + i, y + j) * w);
                }
        }
        return {best, 0, 0, 1};
    });
}

void runComposite(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), lines(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::CompositeParams>(3);
    const Float4 line{P.line[0], P.line[1], P.line[2], P.line[3]};
    const Float4 back{P.background[0], P.background[1], P.background[2], P.background[3]};
    const Tile t = tileOf(wg, dst);
    Float4 raw[kEdgeDetectGroup], c[kEdgeDetectGroup];
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        for (std::int64_t i = 0; i < t.nx; ++i) raw[i] = src.clamped(t.x0 + i, y);
        convertTexels(Display::LinearToDisplayStraight, raw, c, t.nx);
        for (std::int64_t i = 0; i < t.nx; ++i) {
            float m = clampf(lines.clamped(t.x0 + i, y).x, 0, 1);
            if (P.invert != 0) m = (1 - m) * c[i].w;
            Float4 out;
            if (P.output == kLinesOnly) {
                const float k = m * line.w, bgA = c[i].w * back.w;
                const float a = std::max(bgA, k);
                out = (line * k + back * (bgA * (1 - k))) * (1 / std::max(a, 1e-6f));
                out.w = a;
            } else if (P.output == kOverImage) {
                const float k = m * line.w;
                const float a = k + c[i].w * (1 - k);
                out = (line * k + c[i] * (c[i].w * (1 - k))) * (1 / std::max(a, 1e-6f));
                out.w = a;
            } else {
                out = {line.x, line.y, line.z, m * line.w};
            }
            c[i] = out;
        }
        convertTexels(Display::DisplayStraightToLinear, c, c, t.nx);
        Float4* target = dst.row(y) + t.x0;
        for (std::int64_t i = 0; i < t.nx; ++i) target[i] = c[i] + (raw[i] - c[i]) * P.blend;
    }
}

std::array<float, 4> colorOf(const core::Color& c) {
    return {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)};
}

}  // namespace

std::unique_ptr<Effect> makeEdgeDetect(gpu::Context& context) { return std::make_unique<EdgeDetect>(context); }

std::span<const ParamSpec> edgeDetectParams() { return kEdgeDetectParams; }

EdgeDetect::EdgeDetect(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      source_(kernel(context, kSourceKernel, runSource)),
      blur_(kernel(context, kEdgeDetectBlurKernel, runEdgeBlur)),
      gradient_(kernel(context, kGradientKernel, runGradient)),
      nms_(kernel(context, kNmsKernel, runNms)),
      hysteresis_(kernel(context, kHysteresisKernel, runHysteresis)),
      xdog_(kernel(context, kXdogKernel, runXdog)),
      dilate_(kernel(context, kDilateKernel, runDilate)),
      composite_(kernel(context, kCompositeKernel, runComposite)) {}

int EdgeDetect::padding(const core::SceneEffect& effect, double scale) const {
    return static_cast<int>(std::ceil(atLeast(kEdgeDetectThickness(effect), 0) * 0.5 * scale)) + 2;
}

std::array<std::int32_t, 4> EdgeDetect::frameRect(const core::SceneEffect& effect) {
    const core::Affine2& m = layerToTexture(effect);
    const std::array<double, 4> r = layerRect(effect);
    const double x = r[0], y = r[1], x1 = r[0] + r[2], y1 = r[1] + r[3];
    const auto texel = [](double v) {
        return static_cast<std::int32_t>(std::clamp(std::rint(v), -2147483647.0, 2147483647.0));
    };
    return {texel(m.tx + x * m.a + y * m.c), texel(m.ty + x * m.b + y * m.d), texel(m.tx + x1 * m.a + y1 * m.c) - 1,
            texel(m.ty + x1 * m.b + y1 * m.d) - 1};
}

float EdgeDetect::dilateRadius(double texels) {
    const double t = atLeast(texels, 0);
    return t > kFlatLine ? static_cast<float>((t - 1) / 2) : 0.0f;
}

void EdgeDetect::run(gpu::CommandEncoder& encoder, const gpu::ComputeKernel& k, std::initializer_list<Bind> binds,
                     const gpu::Texture& over) {
    dispatch(ctx_, encoder, k, binds, groups16(over.width()), groups16(over.height()));
}

void EdgeDetect::copy(gpu::CommandEncoder& encoder, const gpu::Texture& from, const gpu::Texture& to) {
    encoder.copyTextureToTexture({from}, {to}, {from.width(), from.height()});
}

void EdgeDetect::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                      const gpu::Texture& destination, float sigma) {
    BlurParams p;
    p.sigma = sigma;
    p.horizontal = 1;
    run(encoder, blur_, {source, temporary, uniform(ctx_, p)}, temporary);
    p.horizontal = 0;
    run(encoder, blur_, {temporary, destination, uniform(ctx_, p)}, destination);
}

void EdgeDetect::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    if (W <= 0 || H <= 0) return;
    gpu::Texture slot[5];
    for (int k = 0; k < 5; ++k) slot[k] = pool_.get(k, W, H);

    const std::array<double, 4> bounds = layerRect(effect);
    const bool frame = pictureLayer(effect) && bounds[2] > 0 && bounds[3] > 0;
    const std::array<std::int32_t, 4> rect = frameRect(effect);
    const std::int64_t mode = std::max<std::int64_t>(kEdgeDetectMode(effect), kEdgeDetectGradient);

    SourceParams sp;
    sp.source = static_cast<std::int32_t>(std::clamp<std::int64_t>(kSource(effect), 0, 2));
    sp.frame = frame ? 1 : 0;
    std::copy(rect.begin(), rect.end(), sp.rect);
    run(encoder, source_, {source, slot[0], uniform(ctx_, sp)}, slot[0]);

    double sigma = atLeast(kEdgeDetectSmoothing(effect), 0) * scale;
    if (mode <= kCanny) {
        blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma));
        GradientParams gp;
        gp.threshold = static_cast<float>(clamp01(kEdgeDetectThreshold(effect)));
        gp.strength = static_cast<float>(atLeast(kEdgeDetectStrength(effect), 0));
        gp.gain = static_cast<float>(std::max(kGainPerSigma * sigma, 1.0));
        run(encoder, gradient_, {slot[1], slot[2], uniform(ctx_, gp)}, slot[2]);
        if (mode == kCanny) {
            NmsParams np;
            np.low = static_cast<float>(clamp01(kEdgeDetectLow(effect)));
            np.high = std::max(static_cast<float>(clamp01(kEdgeDetectHigh(effect))), np.low);
            run(encoder, nms_, {slot[2], slot[3], uniform(ctx_, np)}, slot[3]);
            // kHysteresisSteps steps, at most kFusedHysteresisSteps a pass,
            // between slots 3 and 4 by turns: an even number of passes, so
            // that the last ends in slot 3 as the steps one by one would.
            static_assert(kHysteresisSteps % 2 == 0);
            int passes = (kHysteresisSteps + kFusedHysteresisSteps - 1) / kFusedHysteresisSteps;
            passes += passes % 2;
            int done = 0;
            for (int pass = 1; pass <= passes; ++pass) {
                HysteresisParams hp;
                const int left = passes - pass + 1;
                hp.steps = (kHysteresisSteps - done + left - 1) / left;
                done += hp.steps;
                hp.last = pass == passes ? 1 : 0;
                const bool odd = pass % 2 == 1;
                run(encoder, hysteresis_, {odd ? slot[3] : slot[4], odd ? slot[4] : slot[3], uniform(ctx_, hp)},
                    slot[3]);
            }
        } else {
            copy(encoder, slot[2], slot[3]);
        }
    } else {
        sigma += atLeast(kEdgeDetectDetail(effect), 0.3) * scale;
        blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma));
        blur(encoder, slot[0], slot[4], slot[2], static_cast<float>(kCoarseFactor * sigma));
        XdogParams xp;
        xp.sharpness = static_cast<float>(atLeast(kSharpness(effect), 0));
        xp.threshold = static_cast<float>(kLineThreshold(effect));
        xp.softness = static_cast<float>(atLeast(kEdgeDetectSoftness(effect), 0.1));
        run(encoder, xdog_, {slot[1], slot[2], slot[3], uniform(ctx_, xp)}, slot[3]);
    }

    DilateParams dp;
    dp.radius = dilateRadius(atLeast(kEdgeDetectThickness(effect), 0) * scale);
    dp.frame = sp.frame;
    std::copy(rect.begin(), rect.end(), dp.rect);
    run(encoder, dilate_, {slot[3], slot[4], uniform(ctx_, dp)}, slot[4]);
    copy(encoder, slot[4], slot[3]);
    if (mode == kCanny) blur(encoder, slot[3], slot[4], slot[3], kRoundingSigma);

    CompositeParams cp;
    const std::array<float, 4> line = colorOf(kLineColor(effect)), back = colorOf(kBackground(effect));
    std::copy(line.begin(), line.end(), cp.line);
    std::copy(back.begin(), back.end(), cp.background);
    cp.output = static_cast<std::int32_t>(std::clamp<std::int64_t>(kEdgeDetectOutput(effect), 0, 2));
    cp.invert = kEdgeDetectInvert(effect) ? 1 : 0;
    cp.blend = static_cast<float>(clamp01(kEdgeDetectBlend(effect) / 100));
    run(encoder, composite_, {source, slot[3], destination, uniform(ctx_, cp)}, destination);
}

}  // namespace oxle::effects
