#include "effects/edge_detect.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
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
    "struct Params { source: i32, frame: i32, packed: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kEdgeDetectBlurKernel{
    "edge-blur",
    {16, 16, 1},
    "struct Params { sigma: f32, horizontal: i32, packed: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kGradientKernel{
    "edge-gradient",
    {16, 16, 1},
    "struct Params { threshold: f32, strength: f32, gain: f32, packed: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kNmsKernel{
    "edge-nms",
    {16, 16, 1},
    "struct Params { low: f32, high: f32, gain: f32, packed: i32 }; "
    "struct Blur { sigma: f32, horizontal: i32, packed: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params, "
    "3 V: uniform Blur"};
constexpr KernelSignature kHysteresisKernel{
    "edge-hysteresis",
    {16, 16, 1},
    "struct Params { last: i32, steps: i32, pad1: i32, pad2: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kXdogKernel{
    "edge-xdog",
    {16, 16, 1},
    "struct Params { sharpness: f32, threshold: f32, softness: f32, packed: i32 }; "
    "0 fine: texture_2d<f32>, 1 coarse: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params"};
constexpr KernelSignature kCompositeKernel{
    "edge-composite",
    {16, 16, 1},
    "struct Params { line: vec4f, background: vec4f, output: i32, invert: i32, blend: f32, pad: f32 }; "
    "struct Dilate { radius: f32, frame: i32, round: i32, pad1: i32, rect: vec4i }; "
    "0 src: texture_2d<f32>, 1 lines: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 P: uniform Params, 4 D: uniform Dilate"};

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

// Row y of a plane (see EdgeDetect): its floats, or its bytes.
float* edgeDetectPlane(const TexelView& t, std::int64_t y) {
    return reinterpret_cast<float*>(t.base) + static_cast<std::size_t>(y * t.w);
}
std::uint8_t* edgeDetectBytes(const TexelView& t, std::int64_t y) {
    return reinterpret_cast<std::uint8_t*>(t.base) + static_cast<std::size_t>(y * t.w);
}

void runSource(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::SourceParams>(2);
    const std::int64_t x0 = std::clamp<std::int64_t>(P.rect[0], 0, src.w - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(P.rect[1], 0, src.h - 1);
    const std::int64_t x1 = std::clamp<std::int64_t>(P.rect[2], x0, src.w - 1);
    const std::int64_t y1 = std::clamp<std::int64_t>(P.rect[3], y0, src.h - 1);
    const Tile t = tileOf(wg, dst);
    const bool frame = P.frame == 1, packed = P.packed == 1;
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        const Float4* row = src.texels(std::clamp<std::int64_t>(frame ? std::clamp(y, y0, y1) : y, 0, src.h - 1));
        float* plane = edgeDetectPlane(dst, y);
        Float4* texels = dst.texels(y);
        for (std::int64_t x = t.x0; x < t.x0 + t.nx; ++x) {
            const Float4 raw = row[std::clamp<std::int64_t>(frame ? std::clamp(x, x0, x1) : x, 0, src.w - 1)];
            if (P.source == kSourceAlpha) {
                // toDisplay keeps the alpha, or gives 0 for none; no curve needed.
                const float a = displayAlphaOf(raw.w);
                if (packed) plane[x] = a;
                else texels[x] = {a, a, a, a};
                continue;
            }
            const Float4 c = toDisplay(raw);
            const Float4 rgb{clampf(c.x, 0, 1) * c.w, clampf(c.y, 0, 1) * c.w, clampf(c.z, 0, 1) * c.w, 0};
            if (P.source == 1) {
                texels[x] = {rgb.x, rgb.y, rgb.z, c.w};
                continue;
            }
            const float v = luma709(rgb);
            if (packed) plane[x] = v;
            else texels[x] = {v, v, v, c.w};
        }
    }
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

// 4 x Groups outputs of the vertical edge blur of a plane: output i sums
// w[k] x rows[k][i] from 0 in tap order, then scales by norm (the inverse
// weight sum), four outputs side by side in each register.
template <int Groups>
void edgeDetectColumnSums(const float* const* rows, const float* w, std::int64_t taps, float norm, float* out) {
    Lanes sums[Groups] = {};
    for (std::int64_t k = 0; k < taps; ++k) {
        const float wk = w[k];
        for (int g = 0; g < Groups; ++g) sums[g] += loadLanes(rows[k] + 4 * g) * wk;
    }
    for (int g = 0; g < Groups; ++g) {
        const Lanes v = sums[g] * norm;
        std::memcpy(out + 4 * g, &v, sizeof v);
    }
}

// The sixteen outputs of the horizontal edge blur of a plane from p on (its
// taps from p - R): rowTapSums16's sums, scaled by norm, into out.
void edgeDetectRowSums16(const float* p, const float* w, std::int64_t taps, float norm, float* out) {
    Lanes sums[4] = {};
    rowTapSums16(p, w, taps, sums);
    for (int g = 0; g < 4; ++g) {
        const Lanes v = sums[g] * norm;
        std::memcpy(out + 4 * g, &v, sizeof v);
    }
}

// The edge blur of a plane, as runEdgeBlur blurs each channel: every output
// sums w[t] x (its t-th tap) from 0 in tap order, edges repeated, and is then
// scaled by the weights' inverse sum; sixteen outputs side by side in
// registers where the tile is whole.
void edgeDetectBlurPlane(const TexelView& in, const TexelView& out, const EdgeDetect::BlurParams& P, const Tile& t) {
    if (!(P.sigma > kCopySigma)) {
        for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y)
            std::memcpy(edgeDetectPlane(out, y) + t.x0, edgeDetectPlane(in, y) + t.x0, sizeof(float) * t.nx);
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(P.sigma, w);
    const std::int64_t taps = 2 * R + 1;
    const float norm = 1 / w[taps];
    // One row's taps with the edge repeated: columns x0 - R .. x0 + 15 + R.
    float line[kEdgeDetectGroup + 2 * kEdgeDetectMaxReach];
    const float* rows[2 * kEdgeDetectMaxReach + 1];
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        float* target = edgeDetectPlane(out, y) + t.x0;
        if (P.horizontal != 0) {
            const float* src = edgeDetectPlane(in, y);
            const float* p = src + t.x0 - R;
            if (t.x0 - R < 0 || t.x0 + kEdgeDetectGroup + R > in.w) {
                for (std::int64_t k = 0; k < t.nx + 2 * R; ++k)
                    line[k] = src[std::clamp<std::int64_t>(t.x0 - R + k, 0, in.w - 1)];
                p = line;
            }
            if (t.nx == kEdgeDetectGroup) {
                edgeDetectRowSums16(p, w, taps, norm, target);
            } else {
                for (std::int64_t i = 0; i < t.nx; ++i) {
                    float sum = 0;
                    for (std::int64_t k = 0; k < taps; ++k) sum = sum + p[i + k] * w[k];
                    target[i] = sum * norm;
                }
            }
            continue;
        }
        for (std::int64_t k = 0; k < taps; ++k)
            rows[k] = edgeDetectPlane(in, std::clamp<std::int64_t>(y - R + k, 0, in.h - 1)) + t.x0;
        if (t.nx == kEdgeDetectGroup) {
            edgeDetectColumnSums<kEdgeDetectGroup / 4>(rows, w, taps, norm, target);
        } else {
            for (std::int64_t i = 0; i < t.nx; ++i) {
                float sum = 0;
                for (std::int64_t k = 0; k < taps; ++k) sum = sum + rows[k][i] * w[k];
                target[i] = sum * norm;
            }
        }
    }
}

void runEdgeDetectBlur(const gpu::Workgroup& wg) {
    const auto& P = *wg.buffer<const EdgeDetect::BlurParams>(2);
    if (P.packed != 1) {
        runEdgeBlur(wg);
        return;
    }
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    Tile t = tileOf(wg, out);
    t.nx = std::clamp<std::int64_t>(std::min(out.w, in.w) - t.x0, 0, kEdgeDetectGroup);
    t.ny = std::clamp<std::int64_t>(std::min(out.h, in.h) - t.y0, 0, kEdgeDetectGroup);
    if (t.nx > 0 && t.ny > 0) edgeDetectBlurPlane(in, out, P, t);
}

// The vertical half of the edge blur where suppression finishes it from the
// horizontal half's plane: weights w of taps -R .. R and their inverse sum,
// or no blur (the plane is the blurred picture).
struct EdgeDetectVertical {
    bool blur = false;
    std::int64_t R = 0;
    float norm = 1;
    float w[2 * kEdgeDetectMaxReach + 2];

    explicit EdgeDetectVertical(float sigma) {
        if (!(sigma > kCopySigma)) return;
        blur = true;
        R = gaussianTaps(sigma, w);
        norm = 1 / w[2 * R + 1];
    }
};

// The blurred value of a plane's texel (x, y) (inside the texture), as the
// vertical blur pass sums it.
float edgeDetectBlurredAt(const TexelView& in, const EdgeDetectVertical& v, std::int64_t x, std::int64_t y) {
    if (!v.blur) return edgeDetectPlane(in, y)[x];
    float sum = 0;
    for (std::int64_t k = 0; k <= 2 * v.R; ++k)
        sum = sum + edgeDetectPlane(in, std::clamp<std::int64_t>(y - v.R + k, 0, in.h - 1))[x] * v.w[k];
    return sum * v.norm;
}

// The blurred picture round a tile, two texels beyond each side, read with
// edge repeat: C channels a texel (1 from a plane, blurred vertically here
// when asked; 3, red, green and blue, from texels).
constexpr std::int64_t kEdgeDetectPatch = kEdgeDetectGroup + 4;
template <int C>
struct EdgeDetectPatch {
    float v[C][kEdgeDetectPatch][kEdgeDetectPatch];

    void fill(const TexelView& in, const Tile& t, const EdgeDetectVertical& vertical) {
        const bool whole = t.x0 >= 2 && t.x0 + kEdgeDetectPatch - 2 <= in.w;
        const float* rows[2 * kEdgeDetectMaxReach + 1];
        for (std::int64_t ly = 0; ly < kEdgeDetectPatch; ++ly) {
            const std::int64_t y = std::clamp<std::int64_t>(t.y0 - 2 + ly, 0, in.h - 1);
            if constexpr (C == 1) {
                if (vertical.blur && whole) {
                    const std::int64_t taps = 2 * vertical.R + 1;
                    for (std::int64_t k = 0; k < taps; ++k)
                        rows[k] =
                            edgeDetectPlane(in, std::clamp<std::int64_t>(y - vertical.R + k, 0, in.h - 1)) + t.x0 - 2;
                    edgeDetectColumnSums<kEdgeDetectPatch / 4>(rows, vertical.w, taps, vertical.norm, v[0][ly]);
                    continue;
                }
                if (whole) {
                    std::memcpy(v[0][ly], edgeDetectPlane(in, y) + t.x0 - 2, sizeof v[0][ly]);
                    continue;
                }
            }
            for (std::int64_t lx = 0; lx < kEdgeDetectPatch; ++lx) {
                const std::int64_t x = std::clamp<std::int64_t>(t.x0 - 2 + lx, 0, in.w - 1);
                if constexpr (C == 1) {
                    v[0][ly][lx] = edgeDetectBlurredAt(in, vertical, x, y);
                } else {
                    const Float4 c = in.texels(y)[x];
                    v[0][ly][lx] = c.x;
                    v[1][ly][lx] = c.y;
                    v[2][ly][lx] = c.z;
                }
            }
        }
    }
};

// The gradient at one texel: its magnitude (gain included) and the
// unnormalised direction of the channel with the strongest edge.
struct EdgeDetectSlope {
    float mag, gx, gy;
};

// at(c, i, j) is channel c of the neighbour at offset (i, j), edges repeated.
// The Scharr sums per channel; with one channel it is the channel of three
// equal ones that the choice below keeps.
template <int C, class At>
EdgeDetectSlope edgeDetectSlopeOf(At&& at, float gain) {
    float m[C], gxs[C], gys[C];
    for (int c = 0; c < C; ++c) {
        const float tl = at(c, -1, -1), t = at(c, 0, -1), tr = at(c, 1, -1);
        const float l = at(c, -1, 0), r = at(c, 1, 0);
        const float bl = at(c, -1, 1), b = at(c, 0, 1), br = at(c, 1, 1);
        gxs[c] = ((tr + br - tl - bl) * 3.0f + (r - l) * 10.0f) * (1.0f / 16);
        gys[c] = ((bl + br - tl - tr) * 3.0f + (b - t) * 10.0f) * (1.0f / 16);
        m[c] = std::sqrt(gxs[c] * gxs[c] + gys[c] * gys[c]) * gain;
    }
    if constexpr (C == 3) {
        if (m[1] > m[0] && m[1] >= m[2]) return {m[1], gxs[1], gys[1]};
        if (m[2] > m[0] && m[2] > m[1]) return {m[2], gxs[2], gys[2]};
    }
    return {m[0], gxs[0], gys[0]};
}

// The gradient at texel (x, y) of the texture, for reads a patch misses.
template <int C>
EdgeDetectSlope edgeDetectSlopeAt(const TexelView& in, const EdgeDetectVertical& vertical, std::int64_t x,
                                  std::int64_t y, float gain) {
    return edgeDetectSlopeOf<C>(
        [&](int c, int i, int j) {
            const std::int64_t qx = std::clamp<std::int64_t>(x + i, 0, in.w - 1);
            const std::int64_t qy = std::clamp<std::int64_t>(y + j, 0, in.h - 1);
            if constexpr (C == 1) return edgeDetectBlurredAt(in, vertical, qx, qy);
            const Float4 v = in.texels(qy)[qx];
            return c == 0 ? v.x : c == 1 ? v.y : v.z;
        },
        gain);
}

template <int C>
EdgeDetectSlope edgeDetectSlopeIn(const EdgeDetectPatch<C>& p, std::int64_t lx, std::int64_t ly, float gain) {
    return edgeDetectSlopeOf<C>([&](int c, int i, int j) { return p.v[c][ly + j][lx + i]; }, gain);
}

// Gradient: the thresholded line of the gradient magnitude, as a plane.
template <int C>
void edgeDetectGradientTile(const TexelView& in, const TexelView& out, const EdgeDetect::GradientParams& P,
                            const Tile& t) {
    EdgeDetectPatch<C> patch;
    patch.fill(in, t, EdgeDetectVertical(0));
    const float lineScale = P.strength / std::max(1 - P.threshold, 1e-3f);
    for (std::int64_t y = 0; y < t.ny; ++y) {
        float* target = edgeDetectPlane(out, t.y0 + y) + t.x0;
        for (std::int64_t x = 0; x < t.nx; ++x) {
            const float mag = edgeDetectSlopeIn(patch, x + 2, y + 2, P.gain).mag;
            target[x] = clampf((mag - P.threshold) * lineScale, 0, 1);
        }
    }
}

void runGradient(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::GradientParams>(2);
    const Tile t = tileOf(wg, dst);
    if (t.nx == 0 || t.ny == 0) return;
    if (P.packed == 1) edgeDetectGradientTile<1>(src, dst, P, t);
    else edgeDetectGradientTile<3>(src, dst, P, t);
}

// The magnitudes and unnormalised directions over the tile and one texel
// round it: local (i, j) is texel (x0 - 1 + i, y0 - 1 + j).
constexpr std::int64_t kEdgeDetectRing = kEdgeDetectGroup + 2;
struct EdgeDetectSlopes {
    float mag[kEdgeDetectRing][kEdgeDetectRing];
    float gx[kEdgeDetectRing][kEdgeDetectRing], gy[kEdgeDetectRing][kEdgeDetectRing];
};

// Fills the slopes from the patch: one channel four texels at a time in
// registers, each lane the operations edgeDetectSlopeOf makes in its order.
template <int C>
[[gnu::always_inline]] inline void edgeDetectFillSlopes(const EdgeDetectPatch<C>& p, float gain, EdgeDetectSlopes& s) {
    for (std::int64_t j = 0; j < kEdgeDetectRing; ++j) {
        std::int64_t i = 0;
#if defined(__x86_64__)
        if constexpr (C == 1) {
            const float *up = p.v[0][j], *mid = p.v[0][j + 1], *down = p.v[0][j + 2];
            for (; i + 4 <= kEdgeDetectRing; i += 4) {
                const Lanes tl = loadLanes(up + i), t = loadLanes(up + i + 1), tr = loadLanes(up + i + 2);
                const Lanes l = loadLanes(mid + i), r = loadLanes(mid + i + 2);
                const Lanes bl = loadLanes(down + i), b = loadLanes(down + i + 1), br = loadLanes(down + i + 2);
                const Lanes gx = ((tr + br - tl - bl) * 3.0f + (r - l) * 10.0f) * (1.0f / 16);
                const Lanes gy = ((bl + br - tl - tr) * 3.0f + (b - t) * 10.0f) * (1.0f / 16);
                const Lanes m = Lanes(_mm_sqrt_ps(__m128(gx * gx + gy * gy))) * gain;
                std::memcpy(&s.mag[j][i], &m, sizeof m);
                std::memcpy(&s.gx[j][i], &gx, sizeof gx);
                std::memcpy(&s.gy[j][i], &gy, sizeof gy);
            }
        }
#endif
        for (; i < kEdgeDetectRing; ++i) {
            const EdgeDetectSlope e = edgeDetectSlopeIn(p, i + 1, j + 1, gain);
            s.mag[j][i] = e.mag;
            s.gx[j][i] = e.gx;
            s.gy[j][i] = e.gy;
        }
    }
}

#if defined(__x86_64__)
// Suppression of the eight texels i0 .. i0 + 7 of tile row j from the
// slopes, in the lanes of one register: each lane the scalar loop's
// operations in its order (no fused multiply-add), the ring's magnitudes
// gathered. False, with nothing written, when a texel that needs them reads
// magnitudes outside the ring; the caller then takes the scalar loop.
[[gnu::target("avx2")]] bool edgeDetectSuppressEight(const EdgeDetectSlopes& s, const Tile& t, std::int64_t j,
                                                     std::int64_t i0, float low, float high, std::uint8_t* target) {
    const float* mags = &s.mag[0][0];
    const __m256 m = _mm256_loadu_ps(&s.mag[j + 1][i0 + 1]);
    const __m256 inv = _mm256_div_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(1e-6f), m));
    const __m256 dx = _mm256_mul_ps(_mm256_loadu_ps(&s.gx[j + 1][i0 + 1]), inv);
    const __m256 dy = _mm256_mul_ps(_mm256_loadu_ps(&s.gy[j + 1][i0 + 1]), inv);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256 cx =
        _mm256_add_ps(_mm256_cvtepi32_ps(_mm256_add_epi32(lane, _mm256_set1_epi32(static_cast<int>(t.x0 + i0)))),
                      _mm256_set1_ps(0.5f));
    const __m256 cy = _mm256_set1_ps(static_cast<float>(t.y0 + j) + 0.5f);
    const __m256 needed = _mm256_cmp_ps(m, _mm256_set1_ps(low), _CMP_GE_OQ);
    const __m256i neededBits = _mm256_castps_si256(needed);
    const __m256i ringX = _mm256_set1_epi32(static_cast<int>(t.x0 - 1)),
                  ringY = _mm256_set1_epi32(static_cast<int>(t.y0 - 1));
    const __m256i lastCorner = _mm256_set1_epi32(static_cast<int>(kEdgeDetectRing - 2));
    __m256 sampled[2];
    for (int side = 0; side < 2; ++side) {
        const __m256 u = side == 0 ? _mm256_add_ps(cx, dx) : _mm256_sub_ps(cx, dx);
        const __m256 v = side == 0 ? _mm256_add_ps(cy, dy) : _mm256_sub_ps(cy, dy);
        const __m256 fx = _mm256_sub_ps(u, _mm256_set1_ps(0.5f)), fy = _mm256_sub_ps(v, _mm256_set1_ps(0.5f));
        const __m256 bx = _mm256_floor_ps(fx), by = _mm256_floor_ps(fy);
        const __m256 ax = _mm256_sub_ps(fx, bx), ay = _mm256_sub_ps(fy, by);
        // Ring corners; NaN and huge coordinates convert to a value far out.
        const __m256i col = _mm256_sub_epi32(_mm256_cvttps_epi32(bx), ringX);
        const __m256i row = _mm256_sub_epi32(_mm256_cvttps_epi32(by), ringY);
        const __m256i outside = _mm256_or_si256(
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), col), _mm256_cmpgt_epi32(col, lastCorner)),
            _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_setzero_si256(), row), _mm256_cmpgt_epi32(row, lastCorner)));
        if (!_mm256_testz_si256(outside, neededBits)) return false;
        const __m256i index = _mm256_and_si256(
            _mm256_add_epi32(_mm256_mullo_epi32(row, _mm256_set1_epi32(static_cast<int>(kEdgeDetectRing))), col),
            neededBits);
        const __m256 a = _mm256_i32gather_ps(mags, index, 4);
        const __m256 b = _mm256_i32gather_ps(mags + 1, index, 4);
        const __m256 c = _mm256_i32gather_ps(mags + kEdgeDetectRing, index, 4);
        const __m256 d = _mm256_i32gather_ps(mags + kEdgeDetectRing + 1, index, 4);
        const __m256 top = _mm256_add_ps(a, _mm256_mul_ps(_mm256_sub_ps(b, a), ax));
        const __m256 bottom = _mm256_add_ps(c, _mm256_mul_ps(_mm256_sub_ps(d, c), ax));
        sampled[side] = _mm256_add_ps(top, _mm256_mul_ps(_mm256_sub_ps(bottom, top), ay));
    }
    const __m256 edge = _mm256_and_ps(
        needed, _mm256_and_ps(_mm256_cmp_ps(m, sampled[0], _CMP_GE_OQ), _mm256_cmp_ps(m, sampled[1], _CMP_GT_OQ)));
    const auto edgeBits = static_cast<unsigned>(_mm256_movemask_ps(edge));
    const auto strongBits =
        static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(m, _mm256_set1_ps(high), _CMP_GE_OQ)));
    for (int l = 0; l < 8; ++l) {
        const bool isEdge = (edgeBits >> l & 1u) != 0, isStrong = (strongBits >> l & 1u) != 0;
        target[l] = !isEdge ? EdgeDetect::kNoEdge : isStrong ? EdgeDetect::kStrongEdge : EdgeDetect::kWeakEdge;
    }
    return true;
}
#endif

// Non-maximum suppression straight from the blurred picture: the gradient's
// magnitude over the tile and one texel round it (beyond the texture, that
// of the clamped texel), then per texel the bilinear reads of the magnitude
// one step along the direction and one step against it, as sampleEdge with
// EDGE_REPEAT reads them; a read outside the ring works its magnitudes out
// from the picture.
template <int C, bool Eights>
[[gnu::always_inline]] inline void edgeDetectNmsBody(const TexelView& in, const TexelView& out,
                                                     const EdgeDetect::NmsParams& P, const EdgeDetectVertical& vertical,
                                                     const Tile& t) {
    EdgeDetectPatch<C> patch;
    patch.fill(in, t, vertical);
    EdgeDetectSlopes s;
    edgeDetectFillSlopes(patch, P.gain, s);
    constexpr std::int64_t kSide = kEdgeDetectRing;
    if (t.x0 == 0 || t.y0 == 0 || t.x0 + kEdgeDetectGroup >= in.w || t.y0 + kEdgeDetectGroup >= in.h) {
        for (std::int64_t j = 0; j < kSide; ++j) {
            const std::int64_t cy = std::clamp<std::int64_t>(t.y0 - 1 + j, 0, in.h - 1) - (t.y0 - 1);
            for (std::int64_t i = 0; i < kSide; ++i) {
                const std::int64_t cx = std::clamp<std::int64_t>(t.x0 - 1 + i, 0, in.w - 1) - (t.x0 - 1);
                if (cx != i || cy != j) s.mag[j][i] = s.mag[cy][cx];
            }
        }
    }
    const auto magAt = [&](std::int64_t x, std::int64_t y) {
        const std::int64_t i = x - (t.x0 - 1), j = y - (t.y0 - 1);
        if (i >= 0 && j >= 0 && i < kSide && j < kSide) return s.mag[j][i];
        return edgeDetectSlopeAt<C>(in, vertical, std::clamp<std::int64_t>(x, 0, in.w - 1),
                                    std::clamp<std::int64_t>(y, 0, in.h - 1), P.gain)
            .mag;
    };
    const auto sample = [&](float u, float v) {
        const float fx = u - 0.5f, fy = v - 0.5f;
        const float bx = std::floor(fx), by = std::floor(fy);
        const float ax = fx - bx, ay = fy - by;
        const auto x = static_cast<std::int64_t>(bx), y = static_cast<std::int64_t>(by);
        const float a = magAt(x, y), b = magAt(x + 1, y);
        const float c = magAt(x, y + 1), d = magAt(x + 1, y + 1);
        const float top = a + (b - a) * ax, bottom = c + (d - c) * ax;
        return top + (bottom - top) * ay;
    };
    for (std::int64_t j = 0; j < t.ny; ++j) {
        const std::int64_t y = t.y0 + j;
        std::uint8_t* target = edgeDetectBytes(out, y) + t.x0;
        const float cy = static_cast<float>(y) + 0.5f;
        for (std::int64_t i = 0; i < t.nx; ++i) {
#if defined(__x86_64__)
            if constexpr (Eights) {
                if (i % 8 == 0 && i + 8 <= t.nx && edgeDetectSuppressEight(s, t, j, i, P.low, P.high, target + i)) {
                    i += 7;
                    continue;
                }
            }
#endif
            const float m = s.mag[j + 1][i + 1];
            std::uint8_t v = EdgeDetect::kNoEdge;
            if (m >= P.low) {
                const float inv = 1 / std::max(m, 1e-6f);
                const float dx = s.gx[j + 1][i + 1] * inv, dy = s.gy[j + 1][i + 1] * inv;
                const float cx = static_cast<float>(t.x0 + i) + 0.5f;
                if (m >= sample(cx + dx, cy + dy) && m > sample(cx - dx, cy - dy))
                    v = m >= P.high ? EdgeDetect::kStrongEdge : EdgeDetect::kWeakEdge;
            }
            target[i] = v;
        }
    }
}

template <int C>
void edgeDetectNmsPlain(const TexelView& in, const TexelView& out, const EdgeDetect::NmsParams& P,
                        const EdgeDetectVertical& vertical, const Tile& t) {
    edgeDetectNmsBody<C, false>(in, out, P, vertical, t);
}

#if defined(__x86_64__)
// The same with the processor's own floor and wider registers: the same
// operations, no fused multiply-add.
template <int C>
[[gnu::target("avx2")]] void edgeDetectNmsAvx2(const TexelView& in, const TexelView& out,
                                               const EdgeDetect::NmsParams& P, const EdgeDetectVertical& vertical,
                                               const Tile& t) {
    edgeDetectNmsBody<C, true>(in, out, P, vertical, t);
}
#endif

void runNms(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::NmsParams>(2);
    const Tile t = tileOf(wg, dst);
    if (t.nx == 0 || t.ny == 0) return;
    // A plane is the horizontal half of the blur: the vertical half is
    // summed here (binding 3, the blur's parameters).
    const EdgeDetectVertical vertical(P.packed == 1 ? wg.buffer<const EdgeDetect::BlurParams>(3)->sigma : 0.0f);
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        if (P.packed == 1) edgeDetectNmsAvx2<1>(src, dst, P, vertical, t);
        else edgeDetectNmsAvx2<3>(src, dst, P, vertical, t);
        return;
    }
#endif
    if (P.packed == 1) edgeDetectNmsPlain<1>(src, dst, P, vertical, t);
    else edgeDetectNmsPlain<3>(src, dst, P, vertical, t);
}

// `steps` growth steps at once on suppression's bytes: a weak texel next to
// a strong one becomes strong, texels beyond the texture counting as none.
// Each step reads its 3 x 3 neighbours, so the workgroup works on its tile
// and a margin of `steps` texels and writes the tile: a texel's value after
// s steps depends only on texels within s of it, so the tile holds what as
// many passes of one step each would write (the margin, missing its outer
// neighbours, may lag, never lead). Most texels are none or strong and never
// change, so only the weak ones are listed and visited; a step first finds
// which of them reach a strong neighbour and then makes them strong, so each
// step reads the state the last one left. The last pass writes the lines as
// a float plane: 1 where strong, else 0.
void runHysteresis(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const EdgeDetect::HysteresisParams>(2);
    constexpr std::int64_t kMargin = EdgeDetect::kFusedHysteresisSteps, kSide = kEdgeDetectGroup + 2 * kMargin;
    constexpr std::uint8_t kWeak = EdgeDetect::kWeakEdge, kStrong = EdgeDetect::kStrongEdge;
    const std::int64_t steps = std::clamp<std::int64_t>(P.steps, 1, kMargin);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kEdgeDetectGroup, y0 = std::int64_t{wg.id.y} * kEdgeDetectGroup;
    const std::int64_t x1 = std::min({x0 + kEdgeDetectGroup, dst.w, src.w}),
                       y1 = std::min({y0 + kEdgeDetectGroup, dst.h, src.h});
    if (x1 <= x0 || y1 <= y0) return;
    const bool last = P.last == 1;
    const auto put = [&](std::int64_t y, const std::uint8_t* from) {
        if (last) {
            float* out = edgeDetectPlane(dst, y);
            for (std::int64_t x = x0; x < x1; ++x) out[x] = from[x] == kStrong ? 1.0f : 0.0f;
        } else {
            std::memcpy(edgeDetectBytes(dst, y) + x0, from + x0, static_cast<std::size_t>(x1 - x0));
        }
    };
    // Only weak texels change: a tile without any keeps its values, whatever
    // its margin holds.
    bool anyWeak = false;
    for (std::int64_t y = y0; y < y1 && !anyWeak; ++y)
        anyWeak = std::memchr(edgeDetectBytes(src, y) + x0, kWeak, static_cast<std::size_t>(x1 - x0)) != nullptr;
    if (!anyWeak) {
        for (std::int64_t y = y0; y < y1; ++y) put(y, edgeDetectBytes(src, y));
        return;
    }
    // The tile and its margin, first texel at (x0 - steps, y0 - steps), with
    // a ring of none round it so that every listed texel has 8 neighbours.
    const std::int64_t side = kEdgeDetectGroup + 2 * steps, gx = x0 - steps, gy = y0 - steps, pitch = side + 2;
    std::uint8_t a[(kSide + 2) * (kSide + 2)];
    // One more entry each: the lists are appended to without a branch.
    std::uint16_t weak[kSide * kSide + 1], rising[kSide * kSide + 1];
    std::int64_t weakCount = 0;
    std::fill(a, a + pitch, EdgeDetect::kNoEdge);
    std::fill(a + (side + 1) * pitch, a + (side + 2) * pitch, EdgeDetect::kNoEdge);
#if defined(__x86_64__)
    const bool wholeReads = src.w * src.h >= 4;
    const __m128i weakBytes = _mm_set1_epi8(static_cast<char>(kWeak));
#endif
    // Columns of the margin inside the texture.
    const std::int64_t lx0 = std::max<std::int64_t>(0, -gx), lx1 = std::min<std::int64_t>(side, src.w - gx);
    for (std::int64_t ly = 0; ly < side; ++ly) {
        std::uint8_t* line = a + (ly + 1) * pitch;
        const std::int64_t y = gy + ly;
        if (y < 0 || y >= src.h || lx1 <= lx0) {
            std::fill(line, line + pitch, EdgeDetect::kNoEdge);
            continue;
        }
        // The list is read from the texture's row, not from the copy just
        // stored (reading that back would wait on the stores).
        const std::uint8_t* row = edgeDetectBytes(src, y);
        std::fill(line, line + 1 + lx0, EdgeDetect::kNoEdge);
        std::memcpy(line + 1 + lx0, row + gx + lx0, static_cast<std::size_t>(lx1 - lx0));
        std::fill(line + 1 + lx1, line + pitch, EdgeDetect::kNoEdge);
#if defined(__x86_64__)
        // Sixteen bytes at a time; the reads past the row stay inside the
        // texture (its memory holds sixteen bytes a texel) and are masked off.
        if (wholeReads) {
            const std::uint8_t* from = row + gx + lx0;
            const std::int64_t n = lx1 - lx0;
            for (std::int64_t c = 0; c < n; c += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + c));
                auto bits = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, weakBytes)));
                if (n - c < 16) bits &= (1u << (n - c)) - 1;
                for (; bits != 0; bits &= bits - 1)
                    weak[weakCount++] =
                        static_cast<std::uint16_t>((ly + 1) * pitch + lx0 + c + __builtin_ctz(bits) + 1);
            }
            continue;
        }
#endif
        for (std::int64_t lx = lx0; lx < lx1; ++lx) {
            weak[weakCount] = static_cast<std::uint16_t>((ly + 1) * pitch + lx + 1);
            weakCount += row[gx + lx] == kWeak ? 1 : 0;
        }
    }
    // A step that changes nothing leaves a state the next steps keep too.
    for (std::int64_t s = 1; s <= steps && weakCount > 0; ++s) {
        std::int64_t risen = 0, kept = 0;
        for (std::int64_t k = 0; k < weakCount; ++k) {
            const std::uint16_t c = weak[k];
            const std::uint8_t* n = a + c;
            const bool strong = n[-pitch - 1] == kStrong || n[-pitch] == kStrong || n[-pitch + 1] == kStrong ||
                                n[-1] == kStrong || n[1] == kStrong || n[pitch - 1] == kStrong || n[pitch] == kStrong ||
                                n[pitch + 1] == kStrong;
            rising[risen] = c;
            weak[kept] = c;
            risen += strong ? 1 : 0;
            kept += strong ? 0 : 1;
        }
        if (risen == 0) break;
        for (std::int64_t k = 0; k < risen; ++k) a[rising[k]] = kStrong;
        weakCount = kept;
    }
    for (std::int64_t y = y0; y < y1; ++y) put(y, a + (y - gy + 1) * pitch + 1 - gx);
}

void runXdog(const gpu::Workgroup& wg) {
    const TexelView fine(wg.texture(0)), coarse(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::XdogParams>(3);
    const Tile t = tileOf(wg, dst);
    const auto ink = [&](float u) {
        const float paper = u < P.threshold ? 1 + std::tanh(P.softness * (u - P.threshold)) : 1.0f;
        return clampf(1 - paper, 0, 1);
    };
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        float* target = edgeDetectPlane(dst, y);
        const std::int64_t fy = std::clamp<std::int64_t>(y, 0, fine.h - 1),
                           cy = std::clamp<std::int64_t>(y, 0, coarse.h - 1);
        for (std::int64_t x = t.x0; x < t.x0 + t.nx; ++x) {
            const std::int64_t fx = std::clamp<std::int64_t>(x, 0, fine.w - 1),
                               cx = std::clamp<std::int64_t>(x, 0, coarse.w - 1);
            if (P.packed == 1) {
                // One channel of three equal ones: the smallest is itself.
                const float f = edgeDetectPlane(fine, fy)[fx], c = edgeDetectPlane(coarse, cy)[cx];
                target[x] = ink(f * (1 + P.sharpness) - c * P.sharpness);
                continue;
            }
            const Float4 f = fine.texels(fy)[fx], c = coarse.texels(cy)[cx];
            const Float4 d = f * (1 + P.sharpness) - c * P.sharpness;
            target[x] = ink(std::min(d.x, std::min(d.y, d.z)));
        }
    }
}

// Offsets of the dilation disc listed once a workgroup up to this reach;
// wider discs weigh their offsets per texel.
constexpr std::int64_t kEdgeDetectListedReach = 15;
// The composite's lines round a tile: two texels beyond each side for
// Canny's rounding blur.
constexpr std::int64_t kEdgeDetectRound = 2;
constexpr std::int64_t kEdgeDetectLinesSide = kEdgeDetectGroup + 2 * kEdgeDetectRound;

// The thickened lines of texels rx0 .. rx0 + rw - 1 by ry0 .. ry0 + rh - 1
// (which must lie inside the texture) into out, rw floats a row: the best of the disc's
// weighted line values, a line value being 0 outside the texture and,
// framed, outside rect.
void edgeDetectThicken(const TexelView& src, const EdgeDetect::DilateParams& P, std::int64_t rx0, std::int64_t ry0,
                       std::int64_t rw, std::int64_t rh, float* out) {
    const bool frame = P.frame == 1;
    const auto value = [&](std::int64_t x, std::int64_t y) {
        if (frame && (x < P.rect[0] || y < P.rect[1] || x > P.rect[2] || y > P.rect[3])) return 0.0f;
        return x < 0 || y < 0 || x >= src.w || y >= src.h ? 0.0f : edgeDetectPlane(src, y)[x];
    };
    const float r = std::max(P.radius, 0.0f);
    const auto n = static_cast<std::int64_t>(std::ceil(r + 0.5f));
    const auto weight = [&](std::int64_t i, std::int64_t j) {
        const auto fi = static_cast<float>(i), fj = static_cast<float>(j);
        return clampf(r + 0.5f - std::sqrt(fi * fi + fj * fj), 0, 1);
    };
    if (!(r > 0)) {
        // The lines as they are: each row's span inside rect copied, zeros
        // round it.
        const std::int64_t cx0 = frame ? std::clamp<std::int64_t>(std::int64_t{P.rect[0]} - rx0, 0, rw) : 0;
        const std::int64_t cx1 = frame ? std::clamp<std::int64_t>(std::int64_t{P.rect[2]} + 1 - rx0, cx0, rw) : rw;
        for (std::int64_t y = 0; y < rh; ++y) {
            float* o = out + y * rw;
            const std::int64_t gy = ry0 + y;
            if (frame && (gy < P.rect[1] || gy > P.rect[3])) {
                std::fill(o, o + rw, 0.0f);
                continue;
            }
            std::fill(o, o + cx0, 0.0f);
            std::memcpy(o + cx0, edgeDetectPlane(src, gy) + rx0 + cx0,
                        sizeof(float) * static_cast<std::size_t>(cx1 - cx0));
            std::fill(o + cx1, o + rw, 0.0f);
        }
        return;
    }
    if (n > kEdgeDetectListedReach) {
        for (std::int64_t y = 0; y < rh; ++y)
            for (std::int64_t x = 0; x < rw; ++x) {
                float best = value(rx0 + x, ry0 + y);
                for (std::int64_t j = -n; j <= n; ++j)
                    for (std::int64_t i = -n; i <= n; ++i) {
                        const float w = weight(i, j);
                        if (w > 0) best = std::max(best, value(rx0 + x + i, ry0 + y + j) * w);
                    }
                out[y * rw + x] = best;
            }
        return;
    }
    // The disc's offsets in the order above, and the line values of the
    // rectangle and its margin of n.
    constexpr std::int64_t kDisc = (2 * kEdgeDetectListedReach + 1) * (2 * kEdgeDetectListedReach + 1);
    constexpr std::int64_t kSide = kEdgeDetectLinesSide + 2 * kEdgeDetectListedReach;
    std::int32_t offset[kDisc];
    float weights[kDisc];
    float v[kSide * kSide];
    const std::int64_t pitch = rw + 2 * n;
    std::int64_t count = 0;
    for (std::int64_t j = -n; j <= n; ++j)
        for (std::int64_t i = -n; i <= n; ++i) {
            const float w = weight(i, j);
            if (!(w > 0)) continue;
            offset[count] = static_cast<std::int32_t>(j * pitch + i);
            weights[count++] = w;
        }
    for (std::int64_t ly = 0; ly < rh + 2 * n; ++ly)
        for (std::int64_t lx = 0; lx < pitch; ++lx) v[ly * pitch + lx] = value(rx0 - n + lx, ry0 - n + ly);
    for (std::int64_t y = 0; y < rh; ++y)
        for (std::int64_t x = 0; x < rw; ++x) {
            const float* c = v + (y + n) * pitch + x + n;
            float best = *c;
            for (std::int64_t k = 0; k < count; ++k) best = std::max(best, c[offset[k]] * weights[k]);
            out[y * rw + x] = best;
        }
}

// The line strength of the tile's texels, rows of kEdgeDetectGroup: the
// detector's lines thickened and, for Canny, rounded by the edge blur of
// kRoundingSigma (horizontally, then vertically, edges repeated, each output
// summed from 0 in tap order and scaled by the inverse weight sum, as the
// blur passes sum).
void edgeDetectLinesOf(const TexelView& lines, const EdgeDetect::DilateParams& P, const Tile& t, float* m) {
    if (P.round != 1) {
        float thick[kEdgeDetectGroup * kEdgeDetectGroup];
        edgeDetectThicken(lines, P, t.x0, t.y0, t.nx, t.ny, thick);
        for (std::int64_t y = 0; y < t.ny; ++y)
            for (std::int64_t x = 0; x < t.nx; ++x) m[y * kEdgeDetectGroup + x] = thick[y * t.nx + x];
        return;
    }
    float w[2 * kEdgeDetectMaxReach + 2];
    const std::int64_t R = gaussianTaps(kRoundingSigma, w);
    OXLE_CHECK(R <= kEdgeDetectRound, "the rounding blur reaches past the composite's margin");
    const float norm = 1 / w[2 * R + 1];
    // The thickened lines of the texels round the tile that lie inside the
    // texture; reads beyond it repeat its edge.
    const std::int64_t rx0 = std::max<std::int64_t>(t.x0 - R, 0), ry0 = std::max<std::int64_t>(t.y0 - R, 0);
    const std::int64_t rx1 = std::min<std::int64_t>(t.x0 + t.nx + R, lines.w),
                       ry1 = std::min<std::int64_t>(t.y0 + t.ny + R, lines.h);
    const std::int64_t rw = rx1 - rx0, rh = ry1 - ry0;
    float thick[kEdgeDetectLinesSide * kEdgeDetectLinesSide];
    edgeDetectThicken(lines, P, rx0, ry0, rw, rh, thick);
    const auto at = [&](std::int64_t x, std::int64_t y) {
        return thick[(std::clamp<std::int64_t>(y, 0, lines.h - 1) - ry0) * rw +
                     (std::clamp<std::int64_t>(x, 0, lines.w - 1) - rx0)];
    };
    // Horizontal: rows t.y0 - R .. t.y0 + ny - 1 + R (clamped), the tile's
    // columns.
    float across[kEdgeDetectLinesSide][kEdgeDetectGroup];
    const std::int64_t taps = 2 * R + 1;
    if (t.nx == kEdgeDetectGroup && t.ny == kEdgeDetectGroup && rx0 == t.x0 - R && ry0 == t.y0 - R &&
        rw == kEdgeDetectGroup + 2 * R && rh == kEdgeDetectGroup + 2 * R) {
        // A tile with its margin inside: the sums sixteen at a time in
        // registers, each output's in the order of the loops below.
        for (std::int64_t ly = 0; ly < rh; ++ly) edgeDetectRowSums16(thick + ly * rw, w, taps, norm, across[ly]);
        const float* rows[2 * kEdgeDetectRound + 1];
        for (std::int64_t y = 0; y < kEdgeDetectGroup; ++y) {
            for (std::int64_t k = 0; k < taps; ++k) rows[k] = across[y + k];
            edgeDetectColumnSums<kEdgeDetectGroup / 4>(rows, w, taps, norm, m + y * kEdgeDetectGroup);
        }
        return;
    }
    for (std::int64_t ly = 0; ly < t.ny + 2 * R; ++ly) {
        const std::int64_t y = t.y0 - R + ly;
        for (std::int64_t x = 0; x < t.nx; ++x) {
            float sum = 0;
            for (std::int64_t k = 0; k < taps; ++k) sum = sum + at(t.x0 + x - R + k, y) * w[k];
            across[ly][x] = sum * norm;
        }
    }
    for (std::int64_t y = 0; y < t.ny; ++y)
        for (std::int64_t x = 0; x < t.nx; ++x) {
            float sum = 0;
            for (std::int64_t k = 0; k < taps; ++k) sum = sum + across[y + k][x] * w[k];
            m[y * kEdgeDetectGroup + x] = sum * norm;
        }
}

void runComposite(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), lines(wg.texture(1)), dst(wg.texture(2));
    const auto& P = *wg.buffer<const EdgeDetect::CompositeParams>(3);
    const auto& D = *wg.buffer<const EdgeDetect::DilateParams>(4);
    const Float4 line{P.line[0], P.line[1], P.line[2], P.line[3]};
    const Float4 back{P.background[0], P.background[1], P.background[2], P.background[3]};
    Tile t = tileOf(wg, dst);
    t.nx = std::min(t.nx, std::clamp<std::int64_t>(lines.w - t.x0, 0, kEdgeDetectGroup));
    t.ny = std::min(t.ny, std::clamp<std::int64_t>(lines.h - t.y0, 0, kEdgeDetectGroup));
    if (t.nx == 0 || t.ny == 0) return;
    float strength[kEdgeDetectGroup * kEdgeDetectGroup];
    edgeDetectLinesOf(lines, D, t, strength);
    Float4 raw[kEdgeDetectGroup], c[kEdgeDetectGroup];
    for (std::int64_t y = t.y0; y < t.y0 + t.ny; ++y) {
        for (std::int64_t i = 0; i < t.nx; ++i) raw[i] = src.clamped(t.x0 + i, y);
        // Over Image mixes the display colour in; the other outputs need
        // only its alpha, which the encode keeps (0 for none).
        if (P.output == kOverImage) {
            convertTexels(Display::LinearToDisplayStraight, raw, c, t.nx);
        } else {
            for (std::int64_t i = 0; i < t.nx; ++i) c[i] = {0, 0, 0, displayAlphaOf(raw[i].w)};
        }
        for (std::int64_t i = 0; i < t.nx; ++i) {
            float m = clampf(strength[(y - t.y0) * kEdgeDetectGroup + i], 0, 1);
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
      blur_(kernel(context, kEdgeDetectBlurKernel, runEdgeDetectBlur)),
      gradient_(kernel(context, kGradientKernel, runGradient)),
      nms_(kernel(context, kNmsKernel, runNms)),
      hysteresis_(kernel(context, kHysteresisKernel, runHysteresis)),
      xdog_(kernel(context, kXdogKernel, runXdog)),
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

void EdgeDetect::blur(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& temporary,
                      const gpu::Texture& destination, float sigma, bool packed) {
    BlurParams p;
    p.sigma = sigma;
    p.horizontal = 1;
    p.packed = packed ? 1 : 0;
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
    // Luminance and Alpha are one value: a plane up to the detectors.
    const bool packed = sp.source != 1;
    sp.packed = packed ? 1 : 0;
    std::copy(rect.begin(), rect.end(), sp.rect);
    run(encoder, source_, {source, slot[0], uniform(ctx_, sp)}, slot[0]);

    // The detectors leave their lines as a plane in slot 3, or (Canny's
    // hysteresis, an odd number of passes) in slot 4.
    int lines = 3;
    double sigma = atLeast(kEdgeDetectSmoothing(effect), 0) * scale;
    if (mode <= kCanny) {
        const float gain = static_cast<float>(std::max(kGainPerSigma * sigma, 1.0));
        if (mode == kCanny) {
            // Over a plane suppression sums the blur's vertical half itself,
            // from the horizontal half in slot 4.
            BlurParams bp;
            bp.sigma = static_cast<float>(sigma);
            bp.packed = 1;
            if (packed) {
                bp.horizontal = 1;
                run(encoder, blur_, {slot[0], slot[4], uniform(ctx_, bp)}, slot[4]);
            } else {
                blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), false);
            }
            NmsParams np;
            np.low = static_cast<float>(clamp01(kEdgeDetectLow(effect)));
            np.high = std::max(static_cast<float>(clamp01(kEdgeDetectHigh(effect))), np.low);
            np.gain = gain;
            np.packed = sp.packed;
            run(encoder, nms_, {packed ? slot[4] : slot[1], slot[3], uniform(ctx_, np), uniform(ctx_, bp)}, slot[3]);
            // kHysteresisSteps steps, at most kFusedHysteresisSteps a pass,
            // between slots 3 and 4 by turns.
            const int passes = (kHysteresisSteps + kFusedHysteresisSteps - 1) / kFusedHysteresisSteps;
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
            lines = passes % 2 == 1 ? 4 : 3;
        } else {
            blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), packed);
            GradientParams gp;
            gp.threshold = static_cast<float>(clamp01(kEdgeDetectThreshold(effect)));
            gp.strength = static_cast<float>(atLeast(kEdgeDetectStrength(effect), 0));
            gp.gain = gain;
            gp.packed = sp.packed;
            run(encoder, gradient_, {slot[1], slot[3], uniform(ctx_, gp)}, slot[3]);
        }
    } else {
        sigma += atLeast(kEdgeDetectDetail(effect), 0.3) * scale;
        blur(encoder, slot[0], slot[4], slot[1], static_cast<float>(sigma), packed);
        blur(encoder, slot[0], slot[4], slot[2], static_cast<float>(kCoarseFactor * sigma), packed);
        XdogParams xp;
        xp.sharpness = static_cast<float>(atLeast(kSharpness(effect), 0));
        xp.threshold = static_cast<float>(kLineThreshold(effect));
        xp.softness = static_cast<float>(atLeast(kEdgeDetectSoftness(effect), 0.1));
        xp.packed = sp.packed;
        run(encoder, xdog_, {slot[1], slot[2], slot[3], uniform(ctx_, xp)}, slot[3]);
    }

    // The composite thickens the lines (and rounds Canny's) as it reads them.
    DilateParams dp;
    dp.radius = dilateRadius(atLeast(kEdgeDetectThickness(effect), 0) * scale);
    dp.frame = sp.frame;
    dp.round = mode == kCanny ? 1 : 0;
    std::copy(rect.begin(), rect.end(), dp.rect);

    CompositeParams cp;
    const std::array<float, 4> line = colorOf(kLineColor(effect)), back = colorOf(kBackground(effect));
    std::copy(line.begin(), line.end(), cp.line);
    std::copy(back.begin(), back.end(), cp.background);
    cp.output = static_cast<std::int32_t>(std::clamp<std::int64_t>(kEdgeDetectOutput(effect), 0, 2));
    cp.invert = kEdgeDetectInvert(effect) ? 1 : 0;
    cp.blend = static_cast<float>(clamp01(kEdgeDetectBlend(effect) / 100));
    run(encoder, composite_, {source, slot[lines], destination, uniform(ctx_, cp), uniform(ctx_, dp)}, destination);
}

}  // namespace oxle::effects
