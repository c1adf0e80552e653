#include "effects/drop_shadow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "canvas/curve_table.h"
#include "effects/display_convert.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ColorParam kDropShadowColor{kDropShadowId, "dropShadow.color", {0, 0, 0, 1}};
constexpr NumberParam kDropShadowOpacity{kDropShadowId, "dropShadow.opacity", 50};
constexpr NumberParam kDropShadowDirection{kDropShadowId, "dropShadow.direction", 135};
constexpr ChoiceParam kDropShadowLight{kDropShadowId, "dropShadow.light", 0};
constexpr NumberParam kDistance{kDropShadowId, "dropShadow.distance", 5};
constexpr NumberParam kDropShadowSoftness{kDropShadowId, "dropShadow.softness", 0};
constexpr FlagParam kShadowOnly{kDropShadowId, "dropShadow.shadowOnly", false};
constexpr auto kDropShadowParams = paramTable(kDropShadowColor, kDropShadowOpacity, kDropShadowDirection,
                                              kDropShadowLight, kDistance, kDropShadowSoftness, kShadowOnly);

constexpr const char* kShadowBindings =
    "0 src: texture_2d<f32>, 1 shadow: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform ShadowParams";

constexpr double kDropShadowMinOpacity = 0.0001;
constexpr std::int64_t kDropShadowMovesWithLayer = 1;

// The horizontal half of the shadow's blur, as the style's first blur pass
// sums it (the same bits), but with the alphas of four columns packed in
// one texel: texel q of a row holds columns 4q .. 4q + 3 (0 past the
// layer). A workgroup covers 64 columns (16 texels) of 16 rows.
constexpr KernelSignature kShadowRowsKernel{"drop-shadow-rows",
                                            {16, 16, 1},
                                            "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                            "2 P: uniform BlurParams, 3 weights: storage array<f32>"};

// Drop Shadow's own pass: the vertical half of the shadow's blur (over the
// packed horizontal half in `rows`, as the style's blur sums it), the layer
// taken to display values and laid over its shadow there, and the result
// taken back to linear light, in one pass.
constexpr KernelSignature kLinearShadowKernel{
    "drop-shadow-linear",
    {16, 16, 1},
    "0 src: texture_2d<f32>, 1 rows: texture_2d<f32>, "
    "2 dst: texture_storage_2d<rgba32float, write>, 3 P: uniform ShadowParams, "
    "4 blur: uniform BlurParams, 5 weights: storage array<f32>"};
constexpr std::int64_t kDropShadowGroup = 16;
static_assert(kLinearShadowKernel.workgroupSize.x == kDropShadowGroup &&
              kLinearShadowKernel.workgroupSize.y == kDropShadowGroup);
// Read offsets stop here, as the style's blur clamps them.
constexpr float kMaxOffset = 1 << 24;
// Columns of a workgroup of the packed horizontal pass.
constexpr std::int64_t kRowsColumns = 4 * kDropShadowGroup;
// The longest line of the horizontal pass held on the stack (with its two
// source rows, 96 KB).
constexpr std::size_t kDropShadowStackLine = 8192;
constexpr int kDropShadowLaneGroups = kDropShadowGroup / 4;

// Pool slots.
constexpr int kSlotBlurRows = 1;

// The layer (premultiplied display values) over its shadow.
inline Float4 overShadow(const DropShadow::ShadowParams& P, Float4 s, float shadowAlpha) {
    const float a = std::clamp(shadowAlpha, 0.0f, 1.0f) * P.opacity;
    const Float4 sh{P.r * a, P.g * a, P.b * a, a};
    if (P.shadowOnly != 0) return sh;
    return s + sh * (1 - s.w);
}

void runShadow(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), shadow(wg.texture(1)), dst(wg.texture(2));
    const DropShadow::ShadowParams& P = *wg.buffer<const DropShadow::ShadowParams>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        return overShadow(P, src.load(x, y), shadow.load(x, y).w);
    });
}

using DropShadowEight = float __attribute__((vector_size(32), may_alias));

// Outputs of the horizontal half worked out at once by the 256-bit sums.
constexpr std::int64_t kDropShadowWideRun = 64;

// Outputs 0 .. kDropShadowWideRun - 1 of a row of the horizontal half into
// out: output i adds w[t] * p[i + t] for t = 0 .. taps - 1 in tap order, as
// rowTapSums16 does, eight outputs to a register in eight sums that do not
// wait on each other (no fused multiply-add, so the same bits).
#if defined(__x86_64__)
__attribute__((target("avx2"))) void dropShadowTapSumsAvx2(const float* p, const float* w, std::int64_t taps,
                                                           float* out) {
    constexpr int kRegs = kDropShadowWideRun / 8;
    DropShadowEight acc[kRegs] = {};
    for (std::int64_t t = 0; t < taps; ++t) {
        const float wt = w[t];
        for (int c = 0; c < kRegs; ++c) {
            DropShadowEight v;
            std::memcpy(&v, p + t + 8 * c, sizeof v);
            acc[c] += v * wt;
        }
    }
    std::memcpy(out, acc, sizeof acc);
}
#else
void dropShadowTapSumsAvx2(const float*, const float*, std::int64_t, float*) {}
#endif

// Columns xs .. xe - 1 (xs a multiple of 4) of rows y0 .. y0 + ny - 1 of the
// horizontal half, into the packed rows: per row, the offset alpha of every
// column the taps reach worked out once into a line, and each output summing
// its taps over the line in order, 16 at a time, as the style's pass does.
void packedRows(const TexelView& in, const TexelView& out, const Style::BlurParams& P, const float* W, std::int64_t xs,
                std::int64_t xe, std::int64_t y0, std::int64_t ny) {
    const float fx = -P.offX, fy = -P.offY;
    const float bxf = std::floor(fx), byf = std::floor(fy);
    const float ax = fx - bxf, ay = fy - byf;
    const auto bx = static_cast<std::int64_t>(bxf), by = static_cast<std::int64_t>(byf);
    const bool blur = P.sigma > 0;
    const std::int64_t R = blur ? Style::blurReach(P.sigma) : 0;
    const std::int64_t n = xe - xs;
    const std::int64_t padded = (n + kDropShadowGroup - 1) / kDropShadowGroup * kDropShadowGroup;
    const std::size_t length = static_cast<std::size_t>(padded + 2 * R + 1);
    // The line and, for the bilinear reads, the alphas of the two source
    // rows they read (columns c0 .. c0 + n + 2R), the lower row becoming the
    // next output row's upper one.
    float local[3 * kDropShadowStackLine];
    float* v = local;
    if (length > kDropShadowStackLine) {
        thread_local std::vector<float> wide;
        if (wide.size() < 3 * length) wide.resize(3 * length);
        v = wide.data();
    }
    float* upper = v + length;
    float* lower = upper + length;
    const std::int64_t c0 = xs - R + bx, count = n + 2 * R;
    const auto alphaRow = [&](std::int64_t r, float* a) {
        if (r < 0 || r >= in.h) {
            std::fill(a, a + count + 1, 0.0f);
            return;
        }
        const Float4* texels = in.texels(r);
        for (std::int64_t j = 0; j <= count; ++j) {
            const std::int64_t c = c0 + j;
            a[j] = c < 0 || c >= in.w ? 0.0f : texels[c].w;
        }
    };
    std::int64_t upperRow = y0 + by, lowerRow = upperRow + 1;
    alphaRow(upperRow, upper);
    alphaRow(lowerRow, lower);
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        const std::int64_t r0 = y + by;
        if (r0 != upperRow) {  // one row down
            std::swap(upper, lower);
            upperRow = lowerRow;
            lowerRow = r0 + 1;
            alphaRow(lowerRow, lower);
        }
        // v[j]: the bilinear read at (xs - R + j + 0.5 - offX, y + 0.5 - offY).
        for (std::int64_t j = 0; j < count; ++j) {
            const float a = upper[j], b = upper[j + 1];
            const float cc = lower[j], d = lower[j + 1];
            const float top = a + (b - a) * ax, bottom = cc + (d - cc) * ax;
            v[j] = top + (bottom - top) * ay;
        }
        float* target = reinterpret_cast<float*>(out.texels(y)) + xs;
        const std::int64_t stored = std::min(out.w * 4 - xs, (n + 3) / 4 * 4);
        if (!blur) {
            for (std::int64_t i = 0; i < stored; ++i) target[i] = i < n ? v[i] : 0.0f;
            continue;
        }
        std::fill(v + n + 2 * R, v + padded + 2 * R + 1, 0.0f);
        std::int64_t b = 0;
        if (canvas::hasAvx2()) {
            for (; b + kDropShadowWideRun <= n; b += kDropShadowWideRun)
                dropShadowTapSumsAvx2(v + b, W, 2 * R + 1, target + b);
        }
        for (; b < n; b += kDropShadowGroup) {
            Lanes sums[kDropShadowLaneGroups] = {};
            rowTapSums16(v + b, W, 2 * R + 1, sums);
            for (std::int64_t i = b; i < std::min(b + kDropShadowGroup, stored); ++i)
                target[i] = i < n ? sums[(i - b) / 4][(i - b) % 4] : 0.0f;
        }
    }
}

// The width of the packed rows for a layer `width` texels wide: whole cache
// lines (four texels each), an odd number of them, so that the rows the
// vertical half reads at once spread over all of the first-level cache's
// sets instead of crowding a few (a row of 1920 columns is 120 lines; 7,680
// bytes apart, 76 rows fell into 32 of its 64 sets).
int dropShadowRowsWidth(int width) {
    const int lines = ((width + 3) / 4 + 3) / 4;
    return 4 * (lines % 2 == 0 ? lines + 1 : lines);
}

// Workgroups first .. last - 1 of the packed horizontal pass, each stretch
// of neighbouring workgroups in a row of them as one line.
void runShadowRowsRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView in(base.texture(0)), out(base.texture(1));
    const Style::BlurParams& P = *base.buffer<const Style::BlurParams>(2);
    const float* W = base.buffer<const float>(3) + Style::kWeightMargin;
    const std::int64_t perRow = base.count.x;
    // The layer's columns the packed rows hold.
    const std::int64_t w = std::min(in.w, out.w * 4), h = std::min(out.h, in.h);
    for (std::int64_t i = first; i < last;) {
        const std::int64_t gy = i / perRow, gx = i % perRow;
        const std::int64_t end = std::min(last, (gy + 1) * perRow);
        const std::int64_t xs = gx * kRowsColumns, xe = std::min(w, (end - gy * perRow) * kRowsColumns);
        const std::int64_t y0 = gy * kDropShadowGroup, ny = std::clamp<std::int64_t>(h - y0, 0, kDropShadowGroup);
        if (xs < xe && ny > 0) packedRows(in, out, P, W, xs, xe, y0, ny);
        i = end;
    }
}

void runShadowRows(const gpu::Workgroup& wg) {
    const std::int64_t index = wg.id.x + std::int64_t{wg.count.x} * (wg.id.y + std::int64_t{wg.count.y} * wg.id.z);
    runShadowRowsRange(wg, index, index + 1);
}

constexpr int kPiece = 64;

// Reaches of the vertical half whose source rows' addresses are listed on
// the stack.
constexpr std::int64_t kDropShadowMaxStackReach = 512;

// The vertical half for kPiece columns of rows 0 .. ny - 1 into
// alpha[r * kPiece + i], where lines[k] is the packed row of source row
// k - R (rows counted from the first output row): each output adds its
// source rows in order, skipping zero weights, eight columns to a register,
// as the narrow loop below adds them row by row (no fused multiply-add, so
// the same bits).
#if defined(__x86_64__)
__attribute__((target("avx2"))) void dropShadowColumnsAvx2(const float* const* lines, const float* W, std::int64_t R,
                                                           std::int64_t ny, float* alpha) {
    constexpr int kRegs = kPiece / 8;
    for (std::int64_t r = 0; r < ny; ++r) {
        DropShadowEight acc[kRegs] = {};
        // lines[r + t], source row r + t - R, weighs W[2R - t] into output row r.
        for (std::int64_t t = 0; t <= 2 * R; ++t) {
            const float wr = W[2 * R - t];
            if (wr == 0) continue;
            const float* a = lines[r + t];
            for (int c = 0; c < kRegs; ++c) {
                DropShadowEight v;
                std::memcpy(&v, a + 8 * c, sizeof v);
                acc[c] += v * wr;
            }
        }
        std::memcpy(alpha + r * kPiece, acc, sizeof acc);
    }
}
#else
void dropShadowColumnsAvx2(const float* const*, const float*, std::int64_t, std::int64_t, float*) {}
#endif

// The shadow's alpha at rows y0 .. y0 + ny - 1 and columns x0 .. x0 + nx - 1
// (nx at most kPiece) into alpha[r * kPiece + i]: each source row (clamped
// into the texture) added into the output rows it weighs into, in order,
// skipping zero weights, as the style's vertical pass adds them (the same
// sums, so the same bits).
void verticalAlpha(const TexelView& rows, const Style::BlurParams& B, const float* W, std::int64_t x0, std::int64_t nx,
                   std::int64_t y0, std::int64_t ny, float* alpha) {
    // The packed alphas of a row from column x0 (a multiple of 4) on.
    const auto packed = [&](std::int64_t y) { return reinterpret_cast<const float*>(rows.texels(y)) + x0; };
    if (!(B.sigma > 0)) {
        for (std::int64_t r = 0; r < ny; ++r) std::memcpy(alpha + r * kPiece, packed(y0 + r), sizeof(float) * nx);
        return;
    }
    const std::int64_t R = Style::blurReach(B.sigma);
    if (nx == kPiece && x0 + kPiece <= rows.w * 4 && canvas::hasAvx2()) {
        const float* lines[kDropShadowGroup + 2 * kDropShadowMaxStackReach + 1];
        const std::int64_t count = ny + 2 * R;
        if (count <= static_cast<std::int64_t>(std::size(lines))) {
            for (std::int64_t k = 0; k < count; ++k)
                lines[k] = packed(std::clamp<std::int64_t>(y0 - R + k, 0, rows.h - 1));
            dropShadowColumnsAvx2(lines, W, R, ny, alpha);
            return;
        }
    }
    std::fill(alpha, alpha + kDropShadowGroup * kPiece, 0.0f);
    float a[kPiece] = {};
    for (std::int64_t k = y0 - R; k <= y0 + ny - 1 + R; ++k) {
        std::memcpy(a, packed(std::clamp<std::int64_t>(k, 0, rows.h - 1)), sizeof(float) * nx);
        const float* w = W + (R - (k - y0));
        for (std::int64_t r = 0; r < ny; ++r) {
            const float wr = w[r];
            if (wr == 0) continue;
            float* sum = alpha + r * kPiece;
            for (std::int64_t i = 0; i < kPiece; ++i) sum[i] += a[i] * wr;
        }
    }
}

// overShadow on n texels of display values held as planes kPiece floats
// apart (red, green, blue, alpha), in place: the same operations in the
// same order, a channel at a time so that they run as vector code.
void dropShadowOverPlanes(const DropShadow::ShadowParams& P, const float* shadowAlpha, float* planes, int n) {
    float* red = planes;
    float* green = planes + kPiece;
    float* blue = planes + 2 * kPiece;
    float* cover = planes + 3 * kPiece;
    if (P.shadowOnly != 0) {
        for (int k = 0; k < n; ++k) {
            const float a = std::clamp(shadowAlpha[k], 0.0f, 1.0f) * P.opacity;
            red[k] = P.r * a;
            green[k] = P.g * a;
            blue[k] = P.b * a;
            cover[k] = a;
        }
        return;
    }
    for (int k = 0; k < n; ++k) {
        const float a = std::clamp(shadowAlpha[k], 0.0f, 1.0f) * P.opacity;
        const float rest = 1 - cover[k];
        red[k] += P.r * a * rest;
        green[k] += P.g * a * rest;
        blue[k] += P.b * a * rest;
        cover[k] += a * rest;
    }
}

// Workgroups first .. last - 1, each stretch of neighbouring workgroups in a
// row of them in pieces of kPiece columns: the shadow's alpha, then each row
// of the piece's layer texels converted by the display conversion's row
// code, composited and converted back.
void runLinearShadowRange(const gpu::Workgroup& base, std::int64_t first, std::int64_t last) {
    const TexelView src(base.texture(0)), rows(base.texture(1)), dst(base.texture(2));
    const DropShadow::ShadowParams& P = *base.buffer<const DropShadow::ShadowParams>(3);
    const Style::BlurParams& B = *base.buffer<const Style::BlurParams>(4);
    const float* W = base.buffer<const float>(5) + Style::kWeightMargin;
    const std::int64_t perRow = base.count.x;
    const std::int64_t w = std::min(dst.w, rows.w * 4), h = std::min(dst.h, rows.h);
    float alpha[kDropShadowGroup * kPiece];
    float planes[4 * kPiece];
    Float4 line[kPiece];
    for (std::int64_t i = first; i < last;) {
        const std::int64_t gy = i / perRow, gx = i % perRow;
        const std::int64_t end = std::min(last, (gy + 1) * perRow);
        const std::int64_t xs = gx * kDropShadowGroup, xe = std::min(w, (end - gy * perRow) * kDropShadowGroup);
        const std::int64_t y0 = gy * kDropShadowGroup, ny = std::clamp<std::int64_t>(h - y0, 0, kDropShadowGroup);
        for (std::int64_t x0 = xs; x0 < xe && ny > 0; x0 += kPiece) {
            const std::int64_t nx = std::min<std::int64_t>(kPiece, xe - x0);
            // Columns past nx sum zeros, never read.
            verticalAlpha(rows, B, W, x0, nx, y0, ny, alpha);
            for (std::int64_t r = 0; r < ny; ++r) {
                const std::int64_t y = y0 + r;
                // The piece of the next row is fetched while this one is worked
                // on: rows lie a texture's pitch apart, which the processor's own
                // prefetch does not follow across the short runs of a piece.
                if (y + 1 < src.h && x0 + nx <= src.w) {
                    const auto* next = reinterpret_cast<const char*>(src.texels(y + 1) + x0);
                    for (std::int64_t b = 0; b < nx * static_cast<std::int64_t>(sizeof(Float4)); b += 64)
                        __builtin_prefetch(next + b);
                }
                const int n = static_cast<int>(nx);
                const Float4* layer = nullptr;
                if (y < src.h && x0 + nx <= src.w) {
                    layer = src.texels(y) + x0;
                } else {  // past the layer: transparent
                    for (std::int64_t k = 0; k < nx; ++k) line[k] = src.load(x0 + k, y);
                    layer = line;
                }
                encodeRunToPlanes(&layer->x, planes, kPiece, n);
                dropShadowOverPlanes(P, alpha + r * kPiece, planes, n);
                decodeRunFromPlanes(planes, kPiece, &dst.texels(y)[x0].x, n);
            }
        }
        i = end;
    }
}

void runLinearShadow(const gpu::Workgroup& wg) {
    const std::int64_t index = wg.id.x + std::int64_t{wg.count.x} * (wg.id.y + std::int64_t{wg.count.y} * wg.id.z);
    runLinearShadowRange(wg, index, index + 1);
}

}  // namespace

DropShadow::Settings DropShadow::read(const core::SceneEffect& effect, double scale) {
    Settings s;
    const core::Color c = kDropShadowColor(effect);
    s.params.r = static_cast<float>(c.r);
    s.params.g = static_cast<float>(c.g);
    s.params.b = static_cast<float>(c.b);
    s.params.opacity = static_cast<float>(clamp01(kDropShadowOpacity(effect) / 100));
    s.params.shadowOnly = kShadowOnly(effect) ? 1 : 0;
    const double turn = kDropShadowLight(effect) == kDropShadowMovesWithLayer ? 0.0 : layerRotation(effect);
    double angle = kDropShadowDirection(effect) * std::numbers::pi / 180 - turn;
    if (!std::isfinite(angle)) angle = 0;
    const double dist = std::min(atLeast(kDistance(effect), 0) * scale, kMaxStyleSigma);
    s.offX = static_cast<float>(std::sin(angle) * dist);
    s.offY = static_cast<float>(-std::cos(angle) * dist);
    s.sigma = static_cast<float>(std::min(atLeast(kDropShadowSoftness(effect), 0) / 3 * scale, kMaxStyleSigma));
    return s;
}

gpu::ComputeKernel shadowComposite(gpu::Context& context, const char* label) {
    return kernel(context, KernelSignature{label, {16, 16, 1}, kShadowBindings}, runShadow);
}

DropShadow::DropShadow(gpu::Context& context)
    : Style(context),
      rows_(kernel(context, kShadowRowsKernel, runShadowRows, runShadowRowsRange)),
      shadow_(kernel(context, kLinearShadowKernel, runLinearShadow, runLinearShadowRange)) {}

double DropShadow::styleReach(const core::SceneEffect& effect) const {
    return atLeast(kDistance(effect), 0) + atLeast(kDropShadowSoftness(effect), 0) + 2;
}

void DropShadow::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                        const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (!source || !destination) return;
    const Settings s = read(effect, scale);
    if (s.params.opacity <= kDropShadowMinOpacity && s.params.shadowOnly == 0) {
        copyThrough(encoder, source, destination);
        return;
    }
    const int W = static_cast<int>(destination.width()), H = static_cast<int>(destination.height());
    const gpu::Texture rows = pool_.get(kSlotBlurRows, dropShadowRowsWidth(W), H);
    // The shadow is the layer's alpha, which its display values keep (but
    // for alphas at or below 1e-6, which they take to 0), so the blur reads
    // the layer itself: the horizontal half into packed rows (a quarter of
    // the texels), then one pass for the vertical half and the composite in
    // display values.
    const float sigma = s.sigma > 0 ? std::min(s.sigma, float{kMaxStyleSigma}) : 0.0f;
    if (weightsSigma_ != sigma || !weights_.buffer) {
        blurWeights(sigma, weightsScratch_);
        const std::size_t bytes = weightsScratch_.size() * sizeof(float);
        weights_ = Bind(storageBuffer(ctx_, weightsScratch_.data(), bytes), bytes);
        weightsSigma_ = sigma;
    }
    const auto offset = [](float v) { return std::isfinite(v) ? std::clamp(v, -kMaxOffset, kMaxOffset) : 0.0f; };
    BlurParams horizontal;
    horizontal.sigma = sigma;
    horizontal.offX = offset(s.offX);
    horizontal.offY = offset(s.offY);
    BlurParams vertical;
    vertical.sigma = sigma;
    vertical.horizontal = 0;
    dispatch(ctx_, encoder, rows_, {source, rows, uniform(ctx_, horizontal), weights_},
             static_cast<std::uint32_t>((W + kRowsColumns - 1) / kRowsColumns), groups16(destination.height()));
    run(encoder, shadow_, {source, rows, destination, uniform(ctx_, s.params), uniform(ctx_, vertical), weights_},
        destination);
}

std::unique_ptr<Effect> makeDropShadow(gpu::Context& context) { return std::make_unique<DropShadow>(context); }

std::span<const ParamSpec> dropShadowParams() { return kDropShadowParams; }

}  // namespace oxle::effects
