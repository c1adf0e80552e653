#include "effects/shape_mask.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <utility>
#include <variant>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "canvas/canvas.h"
#include "canvas/path.h"
#include "effects/blur_shared.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

// The settings every shape mask has, under its own prefix.
struct MaskSettings {
    ChoiceParam mode;
    FlagParam invert;
    NumberParam feather;
    NumberParam expansion;
    NumberParam opacity;
};
constexpr MaskSettings settings(std::string_view id, const char* mode, const char* invert, const char* feather,
                                const char* expansion, const char* opacity) {
    return {{id, mode, 0}, {id, invert, false}, {id, feather, 0}, {id, expansion, 0}, {id, opacity, 100}};
}
constexpr MaskSettings kRect = settings(kRectMaskId, "rectMask.mode", "rectMask.invert", "rectMask.feather",
                                        "rectMask.expansion", "rectMask.opacity");
constexpr MaskSettings kShapeMaskCircle = settings(kCircleMaskId, "circleMask.mode", "circleMask.invert",
                                                   "circleMask.feather", "circleMask.expansion", "circleMask.opacity");
constexpr MaskSettings kPoly = settings(kPolyMaskId, "polyMask.mode", "polyMask.invert", "polyMask.feather",
                                        "polyMask.expansion", "polyMask.opacity");
constexpr PointParam kRectCenter{kRectMaskId, "rectMask.center"};
constexpr PointParam kRectSize{kRectMaskId, "rectMask.size"};
constexpr NumberParam kRectRoundness{kRectMaskId, "rectMask.roundness", 0};
constexpr PointParam kCircleCenter{kCircleMaskId, "circleMask.center"};
constexpr PointParam kCircleSize{kCircleMaskId, "circleMask.size"};
constexpr const char* kPathId = "polyMask.path";
constexpr ParamSpec kPathSpec{kPolyMaskId, kPathId, core::ValueType::Path};
// Hidden: set by scene evaluation on every mask of a run but its first.
constexpr FlagParam kInRun{kRectMaskId, "masks.@inRun", false};

constexpr auto kRectParams = paramTable(kRectCenter, kRectSize, kRectRoundness, kRect.mode, kRect.invert, kRect.feather,
                                        kRect.expansion, kRect.opacity);
constexpr auto kCircleParams =
    paramTable(kCircleCenter, kCircleSize, kShapeMaskCircle.mode, kShapeMaskCircle.invert, kShapeMaskCircle.feather,
               kShapeMaskCircle.expansion, kShapeMaskCircle.opacity);
constexpr std::array<ParamSpec, 6> kPolyParams{
    kPathSpec,           kPoly.mode.spec(), kPoly.invert.spec(), kPoly.feather.spec(), kPoly.expansion.spec(),
    kPoly.opacity.spec()};

constexpr KernelSignature kCovKernel{
    "shape-mask-cov",
    {16, 16, 1},
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "0 dst: texture_storage_2d<rgba32float, write>, 1 C: uniform Cov"};
constexpr KernelSignature kShapeMaskCombineKernel{
    "shape-mask-combine",
    {16, 16, 1},
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "0 acc: texture_2d<f32>, 1 cov: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 M: uniform Combine"};
constexpr KernelSignature kCovCombineKernel{
    "shape-mask-cov-combine",
    {16, 16, 1},
    "struct Cov { center: vec2f, halfSize: vec2f, roundness: f32, expansion: f32, sigma: f32, kind: i32 }; "
    "struct Combine { mode: i32, invert: i32, opacity: f32, pad: i32 }; "
    "0 acc: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 C: uniform Cov, "
    "3 M: uniform Combine"};
constexpr KernelSignature kApplyKernel{
    "shape-mask-apply",
    {16, 16, 1},
    "struct Apply { start: f32, pad0: f32, pad1: f32, pad2: f32 }; "
    "0 src: texture_2d<f32>, 1 acc: texture_2d<f32>, 2 dst: texture_storage_2d<rgba32float, write>, "
    "3 A: uniform Apply"};
constexpr KernelSignature kShapeMaskBlurKernel{"shape-mask-blur", {16, 16, 1}, kMaskBlurBindings};
constexpr KernelSignature kShapeMaskShapeKernel{"shape-mask-shape", {16, 16, 1}, kMaskShapeBindings};

static_assert(sizeof(ShapeMask::Coverage) == 32);
static_assert(sizeof(ShapeMask::Combine) == 16);
static_assert(sizeof(ShapeMask::Apply) == 16);

// Pool slots.
constexpr int kSlotAcc = 1;  // and 2: the run's coverage, by turns
constexpr int kSlotOther = 2;
constexpr int kShapeMaskSlotGrown = 5;
constexpr int kShapeMaskSlotBlurScratch = 6;
constexpr int kSlotPlaceholder = 9;
constexpr int kSlotPath = 20;  // + the mask's place in the run

constexpr float kGaussianEdgeSigma = 0.25f;  // texels; below it the edge stays hard
constexpr float kMinEllipseRadius = 0.001f;
constexpr double kPathTolerance = 0.05;  // texels

// The logistic approximation of the normal distribution's integral. Far
// inside, exp(t) is below half of 1's last bit, so the sum rounds to 1; far
// outside it overflows to infinity: both ends skip the exp for the same bits.
inline float gaussianEdgeOfT(float t) {
    if (t < -17) return 1;  // exp(-17) < 2^-24
    if (t > 89) return 0;   // exp overflows from 88.73 on
    return 1 / (1 + std::exp(t));
}

float gaussianEdge(float d, float sigma) {
    const float x = std::clamp(-d / sigma, -20.0f, 20.0f);
    return gaussianEdgeOfT(-1.5976f * x - 0.070566f * x * x * x);
}

float roundedBoxDistance(float px, float py, float hx, float hy, float roundness) {
    const float rr = std::min({std::max(roundness, 0.0f), hx, hy});
    const float qx = std::abs(px) - hx + rr, qy = std::abs(py) - hy + rr;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - rr;
}

// hypot of two floats as the C library works it out (the squares and their
// sum in double precision, the square root rounded to float: the same bits
// for every finite pair, an infinity where either side is one), inlined
// instead of called twice a texel.
inline float shapeMaskHypot(float x, float y) {
    if (std::isinf(x) || std::isinf(y)) return std::numeric_limits<float>::infinity();
    return static_cast<float>(std::sqrt(double{x} * x + double{y} * y));
}

float ellipseDistance(float px, float py, float hx, float hy) {
    const float rx = std::max(hx, kMinEllipseRadius), ry = std::max(hy, kMinEllipseRadius);
    const float k0 = shapeMaskHypot(px / rx, py / ry);
    const float k1 = shapeMaskHypot(px / (rx * rx), py / (ry * ry));
    return k1 < 1e-6f ? -std::min(rx, ry) : k0 * (k0 - 1) / k1;
}

// The coverage of a rectangle or ellipse at texel (x, y) (red of
// "shape-mask-cov"); a shape of no size covers nothing.
float coverageAt(const ShapeMask::Coverage& C, std::int64_t x, std::int64_t y) {
    const float hx = std::max(C.halfSize[0], 0.0f), hy = std::max(C.halfSize[1], 0.0f);
    if (!(C.halfSize[0] > 0 && C.halfSize[1] > 0)) return 0;
    const float px = static_cast<float>(x) + 0.5f - C.center[0], py = static_cast<float>(y) + 0.5f - C.center[1];
    float d = C.kind == 1 ? ellipseDistance(px, py, hx, hy) : roundedBoxDistance(px, py, hx, hy, C.roundness);
    d -= C.expansion;
    return C.sigma > kGaussianEdgeSigma ? gaussianEdge(d, C.sigma) : std::clamp(0.5f - d, 0.0f, 1.0f);
}

// coverageAt for texels x0 .. x0 + n - 1 (n at most 16) of row y into out.
// With AVX2 the distances and the edge's polynomial are worked out eight
// texels at a time by the same operations in the same order (no fused
// multiply-add; each min and max picks what std::min and std::max pick), so
// the coverage keeps its bits; the exp of the texels inside the soft edge
// stays the library's.
void coverageRowPlain(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y, std::int64_t n, float* out) {
    for (std::int64_t i = 0; i < n; ++i) out[i] = coverageAt(C, x0 + i, y);
}

#if defined(__x86_64__)
// std::max(a, b) and std::min(a, b) as the processor's max and min: both
// give a when they are equal or either is NaN.
__attribute__((target("avx2"))) inline __m256 shapeMaskMax(__m256 a, __m256 b) { return _mm256_max_ps(b, a); }
__attribute__((target("avx2"))) inline __m256 shapeMaskMin(__m256 a, __m256 b) { return _mm256_min_ps(b, a); }

// The square root of a^2 + b^2 in double precision, rounded to float, on four pairs.
__attribute__((target("avx2"))) inline __m128 shapeMaskHypot4(__m128 a, __m128 b) {
    const __m256d ad = _mm256_cvtps_pd(a), bd = _mm256_cvtps_pd(b);
    return _mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ad, ad), _mm256_mul_pd(bd, bd))));
}

// shapeMaskHypot on eight pairs.
__attribute__((target("avx2"))) inline __m256 shapeMaskHypot8(__m256 x, __m256 y) {
    const __m256 h = _mm256_set_m128(shapeMaskHypot4(_mm256_extractf128_ps(x, 1), _mm256_extractf128_ps(y, 1)),
                                     shapeMaskHypot4(_mm256_castps256_ps128(x), _mm256_castps256_ps128(y)));
    const __m256 inf = _mm256_set1_ps(std::numeric_limits<float>::infinity());
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 infinite = _mm256_or_ps(_mm256_cmp_ps(_mm256_and_ps(x, magnitude), inf, _CMP_EQ_OQ),
                                         _mm256_cmp_ps(_mm256_and_ps(y, magnitude), inf, _CMP_EQ_OQ));
    return _mm256_blendv_ps(h, inf, infinite);
}

__attribute__((target("avx2"))) void coverageRowAvx2(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y,
                                                     std::int64_t n, float* out) {
    if (!(C.halfSize[0] > 0 && C.halfSize[1] > 0)) {
        std::fill(out, out + n, 0.0f);
        return;
    }
    const float hx = std::max(C.halfSize[0], 0.0f), hy = std::max(C.halfSize[1], 0.0f);
    const float py = static_cast<float>(y) + 0.5f - C.center[1];
    const __m256 lane = _mm256_set_ps(7, 6, 5, 4, 3, 2, 1, 0);
    const __m256 zero = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        // The texels' x as floats (exact: below 2^24) plus 0.5, as coverageAt adds them.
        const __m256 xs = _mm256_add_ps(_mm256_set1_ps(static_cast<float>(x0 + i)), lane);
        const __m256 px = _mm256_sub_ps(_mm256_add_ps(xs, _mm256_set1_ps(0.5f)), _mm256_set1_ps(C.center[0]));
        __m256 d;
        if (C.kind == 1) {
            const float rx = std::max(hx, kMinEllipseRadius), ry = std::max(hy, kMinEllipseRadius);
            const __m256 k0 = shapeMaskHypot8(_mm256_div_ps(px, _mm256_set1_ps(rx)), _mm256_set1_ps(py / ry));
            const __m256 k1 =
                shapeMaskHypot8(_mm256_div_ps(px, _mm256_set1_ps(rx * rx)), _mm256_set1_ps(py / (ry * ry)));
            const __m256 far = _mm256_div_ps(_mm256_mul_ps(k0, _mm256_sub_ps(k0, _mm256_set1_ps(1))), k1);
            d = _mm256_blendv_ps(far, _mm256_set1_ps(-std::min(rx, ry)),
                                 _mm256_cmp_ps(k1, _mm256_set1_ps(1e-6f), _CMP_LT_OQ));
        } else {
            const float rr = std::min({std::max(C.roundness, 0.0f), hx, hy});
            const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
            const __m256 qx =
                _mm256_add_ps(_mm256_sub_ps(_mm256_and_ps(px, magnitude), _mm256_set1_ps(hx)), _mm256_set1_ps(rr));
            const float qy = std::abs(py) - hy + rr;
            const __m256 ox = shapeMaskMax(qx, zero);
            const float oy = std::max(qy, 0.0f);
            const __m256 length = _mm256_sqrt_ps(_mm256_add_ps(_mm256_mul_ps(ox, ox), _mm256_set1_ps(oy * oy)));
            const __m256 inside = shapeMaskMin(shapeMaskMax(qx, _mm256_set1_ps(qy)), zero);
            d = _mm256_sub_ps(_mm256_add_ps(length, inside), _mm256_set1_ps(rr));
        }
        d = _mm256_sub_ps(d, _mm256_set1_ps(C.expansion));
        alignas(32) float v[8];
        if (C.sigma > kGaussianEdgeSigma) {
            const __m256 minusD = _mm256_xor_ps(d, _mm256_set1_ps(-0.0f));
            const __m256 x = shapeMaskMax(
                shapeMaskMin(_mm256_div_ps(minusD, _mm256_set1_ps(C.sigma)), _mm256_set1_ps(20)), _mm256_set1_ps(-20));
            const __m256 cube = _mm256_mul_ps(_mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.070566f), x), x), x);
            const __m256 t = _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(-1.5976f), x), cube);
            _mm256_store_ps(v, t);
            for (int k = 0; k < 8; ++k) out[i + k] = gaussianEdgeOfT(v[k]);
        } else {
            const __m256 c =
                shapeMaskMax(shapeMaskMin(_mm256_sub_ps(_mm256_set1_ps(0.5f), d), _mm256_set1_ps(1)), zero);
            _mm256_storeu_ps(out + i, c);
        }
    }
    for (; i < n; ++i) out[i] = coverageAt(C, x0 + i, y);
}
#else
void coverageRowAvx2(const ShapeMask::Coverage&, std::int64_t, std::int64_t, std::int64_t, float*) {}
#endif

void coverageRow(const ShapeMask::Coverage& C, std::int64_t x0, std::int64_t y, std::int64_t n, float* out) {
    if (canvas::hasAvx2()) coverageRowAvx2(C, x0, y, n, out);
    else coverageRowPlain(C, x0, y, n, out);
}

// The run's coverage a with one mask's coverage c combined into it.
float combined(const ShapeMask::Combine& M, float a, float c) {
    float m = std::clamp(c, 0.0f, 1.0f);
    if (M.invert != 0) m = 1 - m;
    m *= M.opacity;
    switch (static_cast<ShapeMask::Mode>(M.mode)) {
        case ShapeMask::Mode::Add: return std::min(a + m, 1.0f);
        case ShapeMask::Mode::Subtract: return std::max(a - m, 0.0f);
        case ShapeMask::Mode::Intersect: return std::min(a, m);
        default: return std::abs(a - m);
    }
}

// The 16 x 16 tile of a workgroup, when every texture has the size of the
// destination: each row of it through f(y, x0, n), so that the per-texel
// work runs over plain rows; otherwise false, and the caller goes texel by
// texel.
template <typename F>
bool eachTileRow(const gpu::Workgroup& wg, const TexelView& dst, std::initializer_list<const TexelView*> inputs,
                 F&& f) {
    for (const TexelView* t : inputs)
        if (t->w != dst.w || t->h != dst.h) return false;
    if (wg.size.x != 16 || wg.size.y != 16) return false;
    const std::int64_t x0 = std::int64_t{wg.id.x} * 16, y0 = std::int64_t{wg.id.y} * 16;
    const std::int64_t nx = std::clamp<std::int64_t>(dst.w - x0, 0, 16), y1 = std::min<std::int64_t>(y0 + 16, dst.h);
    for (std::int64_t y = y0; y < y1 && nx > 0; ++y) f(y, x0, nx);
    return true;
}

// combined over a row: out[i] = combined(M, a[i].x, c[i]), red 0 0 1, the
// mode chosen once for the row (the same operations texel by texel).
template <ShapeMask::Mode kMode>
void combineRowAs(const ShapeMask::Combine& M, const Float4* a, const float* c, std::int64_t n, Float4* out) {
    for (std::int64_t i = 0; i < n; ++i) {
        float m = std::clamp(c[i], 0.0f, 1.0f);
        if (M.invert != 0) m = 1 - m;
        m *= M.opacity;
        const float v = a[i].x;
        float r;
        if constexpr (kMode == ShapeMask::Mode::Add) {
            r = std::min(v + m, 1.0f);
        } else if constexpr (kMode == ShapeMask::Mode::Subtract) {
            r = std::max(v - m, 0.0f);
        } else if constexpr (kMode == ShapeMask::Mode::Intersect) {
            r = std::min(v, m);
        } else {
            r = std::abs(v - m);
        }
        out[i] = {r, 0, 0, 1};
    }
}

void combineRow(const ShapeMask::Combine& M, const Float4* a, const float* c, std::int64_t n, Float4* out) {
    switch (static_cast<ShapeMask::Mode>(M.mode)) {
        case ShapeMask::Mode::Add: combineRowAs<ShapeMask::Mode::Add>(M, a, c, n, out); return;
        case ShapeMask::Mode::Subtract: combineRowAs<ShapeMask::Mode::Subtract>(M, a, c, n, out); return;
        case ShapeMask::Mode::Intersect: combineRowAs<ShapeMask::Mode::Intersect>(M, a, c, n, out); return;
        default: combineRowAs<ShapeMask::Mode::Difference>(M, a, c, n, out); return;
    }
}

void runCoverage(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const auto& C = *wg.buffer<const ShapeMask::Coverage>(1);
    const bool rows = eachTileRow(wg, dst, {}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        float c[16];
        coverageRow(C, x0, y, n, c);
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t i = 0; i < n; ++i) out[i] = {c[i], 0, 0, 1};
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 { return {coverageAt(C, x, y), 0, 0, 1}; });
}

void runShapeMaskCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), cov(wg.texture(1)), dst(wg.texture(2));
    const auto& M = *wg.buffer<const ShapeMask::Combine>(3);
    const bool rows = eachTileRow(wg, dst, {&acc, &cov}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        const Float4* a = acc.texels(y) + x0;
        const Float4* c = cov.texels(y) + x0;
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t i = 0; i < n; ++i) out[i] = {combined(M, a[i].x, c[i].x), 0, 0, 1};
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        return {combined(M, acc.load(x, y).x, cov.load(x, y).x), 0, 0, 1};
    });
}

// The two in one pass for a rectangle or ellipse, whose coverage no other
// pass reads: the same values without writing and reading it back.
void runCovCombine(const gpu::Workgroup& wg) {
    const TexelView acc(wg.texture(0)), dst(wg.texture(1));
    const auto& C = *wg.buffer<const ShapeMask::Coverage>(2);
    const auto& M = *wg.buffer<const ShapeMask::Combine>(3);
    const bool rows = eachTileRow(wg, dst, {&acc}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        float c[16];
        coverageRow(C, x0, y, n, c);
        combineRow(M, acc.texels(y) + x0, c, n, dst.texels(y) + x0);
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        return {combined(M, acc.load(x, y).x, coverageAt(C, x, y)), 0, 0, 1};
    });
}

void runApply(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), acc(wg.texture(1)), dst(wg.texture(2));
    const auto& A = *wg.buffer<const ShapeMask::Apply>(3);
    const bool rows = eachTileRow(wg, dst, {&src, &acc}, [&](std::int64_t y, std::int64_t x0, std::int64_t n) {
        const Float4* s = src.texels(y) + x0;
        const Float4* a = acc.texels(y) + x0;
        Float4* out = dst.texels(y) + x0;
        if (A.start >= 0) {
            for (std::int64_t i = 0; i < n; ++i) out[i] = {A.start, 0, 0, 1};
        } else {
            for (std::int64_t i = 0; i < n; ++i) out[i] = s[i] * std::clamp(a[i].x, 0.0f, 1.0f);
        }
    });
    if (rows) return;
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        if (A.start >= 0) return {A.start, 0, 0, 1};
        return src.load(x, y) * std::clamp(acc.load(x, y).x, 0.0f, 1.0f);
    });
}

const MaskSettings& settingsOf(ShapeMask::Kind kind) {
    return kind == ShapeMask::Kind::Rect ? kRect : kind == ShapeMask::Kind::Ellipse ? kShapeMaskCircle : kPoly;
}

// A closed path of at least three vertices, or null.
const core::Path* validPath(const core::SceneEffect& e) {
    const core::Value* v = e.param(kPathId);
    const core::Path* p = v ? std::get_if<core::Path>(v) : nullptr;
    return p && p->closed && p->v.size() >= 3 ? p : nullptr;
}

}  // namespace

std::unique_ptr<Effect> makeShapeMask(gpu::Context& context) { return std::make_unique<ShapeMask>(context); }

std::span<const ParamSpec> rectMaskParams() { return kRectParams; }
std::span<const ParamSpec> circleMaskParams() { return kCircleParams; }
std::span<const ParamSpec> polyMaskParams() { return kPolyParams; }

ShapeMask::ShapeMask(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      cov_(kernel(context, kCovKernel, runCoverage)),
      combine_(kernel(context, kShapeMaskCombineKernel, runShapeMaskCombine)),
      covCombine_(kernel(context, kCovCombineKernel, runCovCombine)),
      apply_(kernel(context, kApplyKernel, runApply)),
      blur_(kernel(context, kShapeMaskBlurKernel, runMaskBlur)),
      shape_(kernel(context, kShapeMaskShapeKernel, runMaskShape)),
      blurPasses_(context, pool_, blur_, kShapeMaskSlotBlurScratch) {}

std::vector<ShapeMask::Mask> ShapeMask::masksOf(const core::SceneEffect& effect, double scale) {
    std::vector<Mask> masks;
    if (kInRun(effect)) return masks;
    const auto add = [&](const core::SceneEffect& e) {
        Mask m;
        m.effect = &e;
        if (e.effect == kRectMaskId) {
            m.kind = Kind::Rect;
        } else if (e.effect == kCircleMaskId) {
            m.kind = Kind::Ellipse;
        } else if (e.effect == kPolyMaskId && validPath(e)) {
            m.kind = Kind::Path;
        } else {
            return;
        }
        const MaskSettings& s = settingsOf(m.kind);
        const std::int64_t mode = s.mode(e);
        m.mode = mode >= 0 && mode <= 3 ? static_cast<Mode>(mode) : Mode::Difference;
        m.invert = s.invert(e);
        m.opacity = clamp01(s.opacity(e) / 100);
        m.expansion = std::clamp(finiteOr(s.expansion(e) * scale, 0), -kMaxBlurTexels, kMaxBlurTexels);
        m.feather = blurAmount(s.feather(e) * scale);
        masks.push_back(m);
    };
    add(effect);
    for (const core::SceneEffect& child : effect.children) add(child);
    return masks;
}

ShapeMask::Mapping ShapeMask::mapping(const core::SceneEffect& effect, double scale, int w, int h) {
    Mapping m;
    m.scale = scale;
    m.origin = effect.layerOrigin;
    m.offset = {std::floor((w - std::ceil(effect.layerSize.x * scale)) * 0.5),
                std::floor((h - std::ceil(effect.layerSize.y * scale)) * 0.5)};
    return m;
}

ShapeMask::Coverage ShapeMask::coverage(const Mask& mask, const Mapping& mapping) {
    const core::SceneEffect& e = *mask.effect;
    const bool rect = mask.kind == Kind::Rect;
    const core::Vec2 half{e.layerSize.x * 0.5, e.layerSize.y * 0.5};
    const core::Vec2 center =
        (rect ? kRectCenter : kCircleCenter)(e, {e.layerOrigin.x + half.x, e.layerOrigin.y + half.y});
    const core::Vec2 size = (rect ? kRectSize : kCircleSize)(e, half);
    Coverage c;
    const core::Vec2 at = mapping.map(center);
    c.center[0] = static_cast<float>(at.x);
    c.center[1] = static_cast<float>(at.y);
    c.halfSize[0] = static_cast<float>(std::abs(size.x) * mapping.scale * 0.5);
    c.halfSize[1] = static_cast<float>(std::abs(size.y) * mapping.scale * 0.5);
    if (rect) {
        const double percent = std::clamp(finiteOr(kRectRoundness(e), 0), 0.0, 100.0);
        c.roundness =
            static_cast<float>(mapping.scale * std::min(std::abs(size.x), std::abs(size.y)) * percent / 100 * 0.5);
    }
    c.expansion = static_cast<float>(mask.expansion);
    c.sigma = static_cast<float>(mask.feather * 0.5);
    c.kind = rect ? 0 : 1;
    return c;
}

void ShapeMask::dispatchOver(const gpu::ComputeKernel& k, std::initializer_list<Bind> binds, int w, int h) {
    dispatch(ctx_, *encoder_, k, binds, groups16(static_cast<std::uint32_t>(w)),
             groups16(static_cast<std::uint32_t>(h)));
}

void ShapeMask::copy(gpu::CommandEncoder& encoder, const gpu::Texture& source, const gpu::Texture& destination,
                     int width, int height) {
    encoder.copyTextureToTexture({source}, {destination},
                                 {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)});
}

void ShapeMask::applyPass(const gpu::Texture& source, const gpu::Texture& acc, const gpu::Texture& destination,
                          float start, int width, int height) {
    Apply a;
    a.start = start;
    if (start >= 0) {
        const gpu::Texture placeholder = pool_.get(kSlotPlaceholder, 1, 1);
        dispatchOver(apply_, {placeholder, placeholder, destination, uniform(ctx_, a)}, width, height);
    } else {
        dispatchOver(apply_, {source, acc, destination, uniform(ctx_, a)}, width, height);
    }
}

gpu::Texture ShapeMask::blur(const gpu::Texture& texture, float sigma, int width, int height) {
    return blurPasses_.run(*encoder_, texture, sigma, width, height);
}

void ShapeMask::drawPath(const core::Path& path, const Mapping& mapping, const gpu::Texture& target) {
    // The mapping is affine, so the curves' control points map exactly.
    canvas::Path bezier;
    const auto at = [&](double x, double y) {
        const core::Vec2 p = mapping.map({x, y});
        return canvas::Point{p.x, p.y};
    };
    const std::size_t n = path.v.size();
    bezier.moveTo(at(path.v[0].x, path.v[0].y));
    for (std::size_t i = 1; i <= n; ++i) {
        const core::PathVertex& a = path.v[i - 1];
        const core::PathVertex& b = path.v[i % n];
        if (a.outX == 0 && a.outY == 0 && b.inX == 0 && b.inY == 0) {
            bezier.lineTo(at(b.x, b.y));
        } else {
            bezier.cubicTo(at(a.x + a.outX, a.y + a.outY), at(b.x + b.inX, b.y + b.inY), at(b.x, b.y));
        }
    }
    bezier.close();
    const canvas::Path flat = canvas::pathOf(canvas::flatten(bezier, kPathTolerance), canvas::FillType::Winding);
    canvas::Canvas c(canvas::pixmapOf(target));
    c.clear({0, 0, 0, 0});
    canvas::Paint white;
    white.color = {1, 1, 1, 1};
    white.antiAlias = true;
    c.drawPath(flat, white);
}

void ShapeMask::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
    const std::vector<Mask> masks = masksOf(effect, scale);
    if (masks.empty()) {
        copy(encoder, source, destination, W, H);
        return;
    }
    encoder_ = &encoder;
    const Mapping m = mapping(effect, scale, W, H);
    gpu::Texture acc = pool_.get(kSlotAcc, W, H);
    gpu::Texture other = pool_.get(kSlotOther, W, H);
    const bool startFull = masks.front().mode == Mode::Subtract || masks.front().mode == Mode::Intersect;
    applyPass(source, acc, acc, startFull ? 1.0f : 0.0f, W, H);
    for (std::size_t i = 0; i < masks.size(); ++i) {
        const Mask& mask = masks[i];
        Combine c;
        c.mode = static_cast<std::int32_t>(mask.mode);
        c.invert = mask.invert ? 1 : 0;
        c.opacity = static_cast<float>(mask.opacity);
        if (mask.kind != Kind::Path) {
            // A rectangle's or ellipse's coverage is worked out where it is combined.
            dispatchOver(covCombine_, {acc, other, uniform(ctx_, coverage(mask, m)), uniform(ctx_, c)}, W, H);
            std::swap(acc, other);
            continue;
        }
        gpu::Texture cov = pool_.get(kSlotPath + static_cast<int>(i), W, H);
        drawPath(*validPath(*mask.effect), m, cov);
        if (std::abs(mask.expansion) >= kMinMaskTexels) {
            const EdgeShift shift = edgeShift(mask.expansion);
            const gpu::Texture blurred = blur(cov, shift.sigma, W, H);
            const gpu::Texture grown = pool_.get(kShapeMaskSlotGrown, W, H);
            dispatchOver(shape_, {cov, blurred, grown, uniform(ctx_, shift.shape)}, W, H);
            cov = grown;
        }
        if (mask.feather >= kMinMaskTexels) cov = blur(cov, static_cast<float>(mask.feather * 0.5), W, H);
        dispatchOver(combine_, {acc, cov, other, uniform(ctx_, c)}, W, H);
        std::swap(acc, other);
    }
    applyPass(source, acc, destination, -1, W, H);
    encoder_ = nullptr;
}

}  // namespace oxle::effects
