#include "effects/min_max.h"

#include <algorithm>
#include <cmath>

#include "effects/blur_shared.h"
#include "effects/display_convert.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

constexpr FlagParam kLock{kMinMaxId, "minMax.lock", true};
constexpr NumberParam kMinMaxAmount{kMinMaxId, "minMax.amount", 0};
constexpr NumberParam kMinMaxAmountX{kMinMaxId, "minMax.amountX", 0};
constexpr NumberParam kMinMaxAmountY{kMinMaxId, "minMax.amountY", 0};
constexpr ChoiceParam kFilter{kMinMaxId, "minMax.filter", 0};
constexpr auto kMinMaxParams = paramTable(kLock, kMinMaxAmount, kMinMaxAmountX, kMinMaxAmountY, kFilter);

constexpr std::int64_t kMinMaxCircle = 3;
constexpr double kNoRadius = 0.001;  // texels; smaller radii on both axes copy the picture
constexpr float kMinMaxClear = 1e-6f;
constexpr int kSlotPass = 0;
constexpr std::int64_t kMinMaxGroup = 16;

constexpr KernelSignature kPassKernel{
    "min-max",
    {16, 16, 1},
    "struct Params { horizontal: i32, dilate: i32, shape: i32, pad0: i32, radius: f32, pad1: f32, pad2: f32, "
    "pad3: f32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};
constexpr KernelSignature kDisplayKernel{
    "min-max-display", {16, 16, 1}, "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>"};
constexpr KernelSignature kCircleKernel{
    "min-max-circle",
    {16, 16, 1},
    "struct Params { dilate: i32, displayed: i32, pad1: i32, pad2: i32, rx: f32, ry: f32, pad3: f32, pad4: f32 };\n"
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(MinMax::PassParams) == 32);
static_assert(sizeof(MinMax::CircleParams) == 32);

// An amount in texels; not a number counts as none.
double minMaxTexels(double amount, double scale) {
    const double v = amount * scale;
    return v == v ? v : 0.0;
}

struct Radii {
    double x = 0, y = 0;
};

// The two radii in texels: the locked amount on both axes, or one each.
Radii radii(const core::SceneEffect& effect, double scale) {
    if (kLock(effect)) {
        const double both = minMaxTexels(kMinMaxAmount(effect), scale);
        return {both, both};
    }
    return {minMaxTexels(kMinMaxAmountX(effect), scale), minMaxTexels(kMinMaxAmountY(effect), scale)};
}

// The premultiplied display value of a work texel: toDisplay through the
// shared table curve (within 1e-5 of the exact curve up to 1, as the display
// conversions go) rather than a pow per channel.
Lanes premultipliedDisplay(const Float4& raw) {
    if (raw.w <= 1e-6f) return Lanes{0, 0, 0, 0};
    const Float4 s{displayEncode(raw.x / raw.w), displayEncode(raw.y / raw.w), displayEncode(raw.z / raw.w), raw.w};
    return Lanes{s.x * s.w, s.y * s.w, s.z * s.w, s.w};
}

// fromDisplay through the table decode (within 2e-6 of the curve below 1).
Float4 fromPremultipliedDisplay(const Lanes& e) {
    if (!(e[3] > kMinMaxClear)) return {};
    const float a = std::clamp(e[3], 0.0f, 1.0f);
    return {displayDecode(std::max(e[0] / e[3], 0.0f)) * a, displayDecode(std::max(e[1] / e[3], 0.0f)) * a,
            displayDecode(std::max(e[2] / e[3], 0.0f)) * a, a};
}

// The componentwise maximum (dilate) or minimum of two values, lane by lane
// in one instruction.
template <bool Dilate>
inline Lanes extreme(const Lanes& a, const Lanes& b) {
    if constexpr (Dilate) {
        return a > b ? a : b;
    } else {
        return a < b ? a : b;
    }
}

// The tap's value mixed towards the texel's own by the weight, as WGSL's mix.
inline Lanes mixed(const Lanes& own, const Lanes& tap, float w) { return own * (1 - w) + tap * w; }

// Whole texels of reach: the radius rounded up and held to 0 .. bound (0 for
// not a number).
std::int64_t minMaxReach(float radius, std::int64_t bound) {
    const float r = std::ceil(radius);
    return r > 0 ? static_cast<std::int64_t>(std::min(r, static_cast<float>(bound))) : 0;
}

// The premultiplied display values of one line of outputs and their reach,
// and the tap weights, live on the stack: the loop bounds cap their sizes,
// and nothing is allocated while a kernel runs. A horizontal pass works on
// runs of up to kSegment outputs of a row, so neighbouring workgroups
// convert the texels they share once.
constexpr std::int64_t kSegment = 256;
constexpr std::int64_t kMaxLine = kSegment + 2 * kMinMaxMaxTaps;
constexpr std::int64_t kMaxCircleRow = kMinMaxGroup + 2 * kMinMaxMaxCircleTaps;

template <bool Dilate>
void separable(const TexelView& src, const TexelView& dst, const MinMax::PassParams& P, std::int64_t x0,
               std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    const std::int64_t r = minMaxReach(P.radius, kMinMaxMaxTaps);
    float w[kMinMaxMaxTaps + 1];  // by |k|
    // The weights fall with the distance; lastPositive is the farthest tap
    // that counts.
    std::int64_t lastPositive = 0;
    for (std::int64_t k = 0; k <= r; ++k) {
        w[k] = MinMax::weight(P.shape, P.radius, k);
        if (k > 0 && w[k] > 0) lastPositive = k;
    }
    // Along the pass's axis and across it.
    const bool horizontal = P.horizontal != 0;
    const std::int64_t n = horizontal ? src.w : src.h;
    const std::int64_t a0 = horizontal ? x0 : y0, na = horizontal ? nx : ny;
    const std::int64_t l0 = horizontal ? y0 : x0, nl = horizontal ? ny : nx;
    const std::int64_t L = lastPositive;
    // A line holds the outputs and the taps that count either side,
    // transparent beyond the texture; tap by tap over all outputs, so that
    // the outputs' extremes build up side by side.
    Lanes line[kMaxLine];
    Lanes ext[kSegment];
    for (std::int64_t j = 0; j < nl; ++j) {
        for (std::int64_t t = 0; t < na + 2 * L; ++t) {
            const std::int64_t p = a0 - L + t;
            line[t] = p < 0 || p >= n
                          ? Lanes{}
                          : premultipliedDisplay(horizontal ? src.texels(l0 + j)[p] : src.texels(p)[l0 + j]);
        }
        const Lanes* own = line + L;
        for (std::int64_t i = 0; i < na; ++i) ext[i] = own[i];
        for (std::int64_t k = 1; k <= L; ++k) {
            const float wk = w[k];
            for (std::int64_t i = 0; i < na; ++i) ext[i] = extreme<Dilate>(ext[i], mixed(own[i], own[i - k], wk));
            for (std::int64_t i = 0; i < na; ++i) ext[i] = extreme<Dilate>(ext[i], mixed(own[i], own[i + k], wk));
        }
        for (std::int64_t i = 0; i < na; ++i) {
            const Float4 out = fromPremultipliedDisplay(ext[i]);
            if (horizontal) {
                dst.texels(l0 + j)[a0 + i] = out;
            } else {
                dst.texels(a0 + i)[l0 + j] = out;
            }
        }
    }
}

// The outputs from (x0, y0) on, nx along a row (at most kSegment) and ny
// down, within both textures.
void passBlock(const TexelView& src, const TexelView& dst, const MinMax::PassParams& P, std::int64_t x0,
               std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    nx = std::clamp<std::int64_t>(std::min(dst.w, src.w) - x0, 0, nx);
    ny = std::clamp<std::int64_t>(std::min(dst.h, src.h) - y0, 0, ny);
    if (nx == 0 || ny == 0) return;
    if (!(P.radius > 0)) {
        for (std::int64_t y = y0; y < y0 + ny; ++y) std::copy_n(src.row(y) + x0, nx, dst.row(y) + x0);
        return;
    }
    if (P.dilate != 0) {
        separable<true>(src, dst, P, x0, y0, nx, ny);
    } else {
        separable<false>(src, dst, P, x0, y0, nx, ny);
    }
}

void runPass(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const MinMax::PassParams& P = *wg.buffer<const MinMax::PassParams>(2);
    passBlock(src, dst, P, std::int64_t{wg.id.x} * kMinMaxGroup, std::int64_t{wg.id.y} * kMinMaxGroup, kMinMaxGroup,
              kMinMaxGroup);
}

// A run of workgroups: those of one workgroup row are done together as
// segments of whole rows by a horizontal pass, one at a time otherwise.
void runPassRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView src(base.texture(0)), dst(base.texture(1));
    const MinMax::PassParams& P = *base.buffer<const MinMax::PassParams>(2);
    std::int64_t i = first;
    while (i < last) {
        const gpu::UInt3 id = gpu::workgroupId(base.count, i);
        const std::int64_t x0 = std::int64_t{id.x} * kMinMaxGroup, y0 = std::int64_t{id.y} * kMinMaxGroup;
        if (P.horizontal == 0) {
            passBlock(src, dst, P, x0, y0, kMinMaxGroup, kMinMaxGroup);
            ++i;
            continue;
        }
        const std::int64_t run = std::min<std::int64_t>(last - i, std::int64_t{base.count.x} - id.x);
        const std::int64_t end = x0 + run * kMinMaxGroup;
        for (std::int64_t x = x0; x < end; x += kSegment)
            passBlock(src, dst, P, x, y0, std::min(kSegment, end - x), kMinMaxGroup);
        i += run;
    }
}

// The premultiplied display values of every texel, for the Circle pass: its
// taps reach each source texel from many workgroups, so each is worked out
// once rather than in each of them.
void runDisplay(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const Lanes v = premultipliedDisplay(src.clamped(x, y));
        return Float4{v[0], v[1], v[2], v[3]};
    });
}

template <bool Dilate>
void circle(const TexelView& src, const TexelView& dst, float rx, float ry, bool displayed, std::int64_t x0,
            std::int64_t y0, std::int64_t nx, std::int64_t ny) {
    const auto value = [displayed](const Float4& t) { return displayed ? lanes(t) : premultipliedDisplay(t); };
    const std::int64_t ix = minMaxReach(rx, kMinMaxMaxCircleTaps), iy = minMaxReach(ry, kMinMaxMaxCircleTaps);
    Lanes own[kMinMaxGroup][kMinMaxGroup], ext[kMinMaxGroup][kMinMaxGroup];
    for (std::int64_t j = 0; j < ny; ++j)
        for (std::int64_t i = 0; i < nx; ++i) own[j][i] = ext[j][i] = value(src.texels(y0 + j)[x0 + i]);
    // The weights are symmetric in dx and dy and fall with the distance: per
    // |dy|, the taps out to extent[|dy|] count. One quadrant of them is kept
    // when it fits, else a row is worked out when it is used.
    constexpr std::int64_t kTable = 4096;
    float table[kTable];
    float w[kMinMaxMaxCircleTaps + 1];
    std::int64_t extent[kMinMaxMaxCircleTaps + 1];
    const bool tabled = (ix + 1) * (iy + 1) <= kTable;
    for (std::int64_t ady = 0; ady <= iy; ++ady) {
        extent[ady] = -1;
        for (std::int64_t adx = 0; adx <= ix; ++adx) {
            const float wk = MinMax::circleWeight(rx, ry, adx, ady);
            if (tabled) table[ady * (ix + 1) + adx] = wk;
            if (wk > 0) extent[ady] = adx;
        }
    }
    // Every source row the taps reach is converted once, transparent beyond
    // the texture, and applied to each output row within reach of it, tap by
    // tap over the row's outputs, so that they build up side by side.
    Lanes row[kMaxCircleRow];
    const std::int64_t width = nx + 2 * ix;
    for (std::int64_t yy = y0 - iy; yy < y0 + ny + iy; ++yy) {
        const bool inside = yy >= 0 && yy < src.h;
        for (std::int64_t u = 0; u < width; ++u) {
            const std::int64_t x = x0 - ix + u;
            row[u] = inside && x >= 0 && x < src.w ? value(src.texels(yy)[x]) : Lanes{};
        }
        const std::int64_t jLo = std::max<std::int64_t>(0, yy - y0 - iy), jHi = std::min(ny - 1, yy - y0 + iy);
        for (std::int64_t j = jLo; j <= jHi; ++j) {
            const std::int64_t dy = yy - y0 - j, ady = dy < 0 ? -dy : dy;
            const std::int64_t e = extent[ady];
            // Only a kept quadrant is indexed: past the table the row is worked out.
            const float* weights = tabled ? table + ady * (ix + 1) : w;
            if (!tabled)
                for (std::int64_t adx = 0; adx <= e; ++adx) w[adx] = MinMax::circleWeight(rx, ry, adx, ady);
            const auto apply = [&](std::int64_t t, float wk) {
                for (std::int64_t i = 0; i < nx; ++i)
                    ext[j][i] = extreme<Dilate>(ext[j][i], mixed(own[j][i], row[i + t], wk));
            };
            if (dy != 0 && e >= 0) apply(ix, weights[0]);
            for (std::int64_t adx = 1; adx <= e; ++adx) {
                apply(ix - adx, weights[adx]);
                apply(ix + adx, weights[adx]);
            }
        }
    }
    for (std::int64_t j = 0; j < ny; ++j)
        for (std::int64_t i = 0; i < nx; ++i) dst.texels(y0 + j)[x0 + i] = fromPremultipliedDisplay(ext[j][i]);
}

void runCircle(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const MinMax::CircleParams& P = *wg.buffer<const MinMax::CircleParams>(2);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kMinMaxGroup, y0 = std::int64_t{wg.id.y} * kMinMaxGroup;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(dst.w, src.w) - x0, 0, kMinMaxGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(dst.h, src.h) - y0, 0, kMinMaxGroup);
    if (nx == 0 || ny == 0) return;
    const float rx = P.rx > 0 ? P.rx : 0, ry = P.ry > 0 ? P.ry : 0;
    if (P.dilate != 0) {
        circle<true>(src, dst, rx, ry, P.displayed != 0, x0, y0, nx, ny);
    } else {
        circle<false>(src, dst, rx, ry, P.displayed != 0, x0, y0, nx, ny);
    }
}

}  // namespace

std::unique_ptr<Effect> makeMinMax(gpu::Context& context) { return std::make_unique<MinMax>(context); }
std::span<const ParamSpec> minMaxParams() { return kMinMaxParams; }

MinMax::MinMax(gpu::Context& context)
    : ctx_(context),
      pool_(context),
      pass_(kernel(context, kPassKernel, runPass, runPassRange)),
      circle_(kernel(context, kCircleKernel, runCircle)),
      display_(kernel(context, kDisplayKernel, runDisplay)) {}

float MinMax::weight(std::int32_t shape, float radius, std::int64_t k) {
    const float d = static_cast<float>(k < 0 ? -k : k);
    switch (shape) {
        case 1: return std::clamp(1 - d / (radius + 1), 0.0f, 1.0f);
        case 2: {
            const float sigma = std::max(radius * 0.5f, 0.5f);
            const float q = d / sigma;
            return std::exp(-0.5f * q * q);
        }
        default: return std::clamp(radius - d + 1, 0.0f, 1.0f);
    }
}

float MinMax::circleWeight(float rx, float ry, std::int64_t dx, std::int64_t dy) {
    const float edge = std::max(std::min(rx, ry), 1.0f);
    const float ex = rx > 0 ? static_cast<float>(dx) / rx : 0, ey = ry > 0 ? static_cast<float>(dy) / ry : 0;
    return std::clamp((1 - std::sqrt(ex * ex + ey * ey)) * edge + 1, 0.0f, 1.0f);
}

int MinMax::padding(const core::SceneEffect& effect, double scale) const {
    const Radii r = radii(effect, scale);
    // Only a dilating radius grows the layer, and never beyond the taps'
    // reach.
    const double grow = std::max({0.0, r.x, r.y});
    return static_cast<int>(std::ceil(std::min(grow, static_cast<double>(kMinMaxMaxTaps))));
}

MinMax::Plan MinMax::plan(const core::SceneEffect& effect, double scale) {
    const auto [x, y] = radii(effect, scale);
    Plan p;
    if (std::abs(x) < kNoRadius && std::abs(y) < kNoRadius) return p;
    const std::int64_t filter = std::clamp<std::int64_t>(kFilter(effect), 0, kMinMaxCircle);
    if (filter < kMinMaxCircle || (x >= 0) != (y >= 0)) {
        p.kind = Plan::Kind::Separable;
        const auto pass = [&](double radius, bool horizontal) {
            PassParams q;
            q.horizontal = horizontal ? 1 : 0;
            q.dilate = radius > 0 ? 1 : 0;
            q.shape = static_cast<std::int32_t>(filter == kMinMaxCircle ? 0 : filter);
            q.radius = static_cast<float>(std::abs(radius));
            return q;
        };
        p.horizontal = pass(x, true);
        p.vertical = pass(y, false);
        return p;
    }
    p.kind = Plan::Kind::Circle;
    p.circle.dilate = x + y > 0 ? 1 : 0;
    p.circle.rx = static_cast<float>(std::abs(x));
    p.circle.ry = static_cast<float>(std::abs(y));
    return p;
}

void MinMax::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                    const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    const Plan p = plan(effect, scale);
    const std::uint32_t gx = groups16(source.width()), gy = groups16(source.height());
    switch (p.kind) {
        case Plan::Kind::Copy: copyWhole(encoder, source, destination); return;
        case Plan::Kind::Circle: {
            const gpu::Texture& displayed =
                pool_.get(kSlotPass, static_cast<int>(source.width()), static_cast<int>(source.height()));
            dispatch(ctx_, encoder, display_, {source, displayed}, gx, gy);
            CircleParams q = p.circle;
            q.displayed = 1;
            dispatch(ctx_, encoder, circle_, {displayed, destination, uniform(ctx_, q)}, gx, gy);
            return;
        }
        case Plan::Kind::Separable: {
            const gpu::Texture& between =
                pool_.get(kSlotPass, static_cast<int>(source.width()), static_cast<int>(source.height()));
            dispatch(ctx_, encoder, pass_, {source, between, uniform(ctx_, p.horizontal)}, gx, gy);
            dispatch(ctx_, encoder, pass_, {between, destination, uniform(ctx_, p.vertical)}, gx, gy);
            return;
        }
    }
}

}  // namespace oxle::effects
