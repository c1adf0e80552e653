#include "effects/mask_kernels.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr std::int64_t kSide = 16;    // workgroup side
constexpr std::int64_t kChunk = 256;  // tap weights worked out at a time

constexpr float kOutsideLevel = 0.0668f;  // the blurred coverage 1.5 sigma outside an edge
constexpr float kInsideLevel = 0.9332f;   // and 1.5 sigma inside it
constexpr double kSigmaPerTexel = 1 / 1.5;
constexpr double kWidthScale = 0.13 * 0.75;
constexpr double kMinWidthSigma = 0.5;
constexpr double kMinWidth = 0.002, kMaxWidth = 0.2;

// Adds weights[0 .. n) times the texels of a row to the sums of the nx
// texels from x on: sum[i] takes the texels x + i + first .. x + i + first +
// n - 1, the end texels repeating past the row's `len`. Tap by tap across
// the run, so that the sums do not wait on each other.
void addRowTaps(const Float4* row, std::int64_t len, std::int64_t x, std::int64_t nx, std::int64_t first,
                std::int64_t n, const float* weights, Lanes* sum) {
    const std::int64_t lo = x + first, hi = x + nx - 1 + first + n - 1;
    if (lo >= 0 && hi < len) {
        for (std::int64_t k = 0; k < n; ++k) {
            const Float4* t = row + lo + k;
            const float w = weights[k];
            for (std::int64_t i = 0; i < nx; ++i) sum[i] += lanes(t[i]) * w;
        }
        return;
    }
    for (std::int64_t k = 0; k < n; ++k) {
        const float w = weights[k];
        for (std::int64_t i = 0; i < nx; ++i)
            sum[i] += lanes(row[std::clamp<std::int64_t>(lo + k + i, 0, len - 1)]) * w;
    }
}

// Row y of a red-only horizontal result: one float per texel.
inline float* redRow(const TexelView& t, std::int64_t y) { return reinterpret_cast<float*>(t.texels(y)); }

// sum[i] += rows[k][i] * weights[k] for k = 0 .. n - 1 and i = 0 .. 15, k
// by k: the taps of sixteen texels side by side. The AVX form makes the same
// products and sums (AVX has no fused multiply-add), eight to a register.
void addTaps16Narrow(const float* const* rows, const float* weights, std::int64_t n, float* sum) {
    Lanes acc[4];
    std::memcpy(acc, sum, sizeof acc);
    for (std::int64_t k = 0; k < n; ++k) {
        const float w = weights[k];
        for (int q = 0; q < 4; ++q) acc[q] += loadLanes(rows[k] + 4 * q) * w;
    }
    std::memcpy(sum, acc, sizeof acc);
}

#if defined(__x86_64__)
__attribute__((target("avx"))) void addTaps16Avx(const float* const* rows, const float* weights, std::int64_t n,
                                                 float* sum) {
    __m256 a0 = _mm256_loadu_ps(sum), a1 = _mm256_loadu_ps(sum + 8);
    for (std::int64_t k = 0; k < n; ++k) {
        const __m256 w = _mm256_set1_ps(weights[k]);
        a0 = _mm256_add_ps(a0, _mm256_mul_ps(_mm256_loadu_ps(rows[k]), w));
        a1 = _mm256_add_ps(a1, _mm256_mul_ps(_mm256_loadu_ps(rows[k] + 8), w));
    }
    _mm256_storeu_ps(sum, a0);
    _mm256_storeu_ps(sum + 8, a1);
}
bool hasAvx() {
    static const bool avx = __builtin_cpu_supports("avx");
    return avx;
}
#else
void addTaps16Avx(const float* const* rows, const float* weights, std::int64_t n, float* sum) {
    addTaps16Narrow(rows, weights, n, sum);
}
bool hasAvx() { return false; }
#endif

void addTaps16(const float* const* rows, const float* weights, std::int64_t n, float* sum) {
    if (hasAvx()) {
        addTaps16Avx(rows, weights, n, sum);
    } else {
        addTaps16Narrow(rows, weights, n, sum);
    }
}

// The red-only passes: runMaskBlur's sums for red, tap by tap in the same
// order, sixteen texels side by side.
void runRedBlur(const TexelView& src, const TexelView& dst, const MaskBlurPass& P, std::int64_t x0, std::int64_t y0,
                std::int64_t nx, std::int64_t ny) {
    const std::int64_t radius = std::max(P.radius, 0);
    const float inv = -0.5f / std::max(P.sigma * P.sigma, 1e-4f);
    const bool horizontal = P.horizontal != 0;
    float acc[kSide * kSide] = {};
    float weights[kChunk];
    float line[kSide + kChunk];
    const float* rows[kChunk];
    float edge[kSide] = {};  // a short row's red, padded
    float total = 0;
    for (std::int64_t first = -radius; first <= radius; first += kChunk) {
        const std::int64_t n = std::min(kChunk, radius - first + 1);
        for (std::int64_t k = 0; k < n; ++k) {
            const auto i = static_cast<float>(first + k);
            weights[k] = std::exp(i * i * inv);
            total += weights[k];
        }
        for (std::int64_t y = 0; y < ny; ++y) {
            float* sum = acc + y * kSide;
            if (horizontal) {
                // Red of the texels x0 + first .. x0 + kSide - 1 + first + n - 1, edges repeated.
                const Float4* row = src.texels(y0 + y);
                for (std::int64_t k = 0; k < kSide - 1 + n; ++k)
                    line[k] = row[std::clamp<std::int64_t>(x0 + first + k, 0, src.w - 1)].x;
                for (std::int64_t k = 0; k < n; ++k) rows[k] = line + k;
                addTaps16(rows, weights, n, sum);
                continue;
            }
            for (std::int64_t k = 0; k < n; ++k)
                rows[k] = redRow(src, std::clamp<std::int64_t>(y0 + y + first + k, 0, src.h - 1)) + x0;
            if (nx == kSide) {
                addTaps16(rows, weights, n, sum);
            } else {
                for (std::int64_t k = 0; k < n; ++k) {
                    std::copy(rows[k], rows[k] + nx, edge);
                    addTaps16Narrow(std::array<const float*, 1>{edge}.data(), weights + k, 1, sum);
                }
            }
        }
    }
    const float norm = 1 / std::max(total, 1e-8f);
    for (std::int64_t y = 0; y < ny; ++y) {
        const float* sum = acc + y * kSide;
        if (horizontal) {
            float* out = redRow(dst, y0 + y) + x0;
            for (std::int64_t x = 0; x < nx; ++x) out[x] = sum[x] * norm;
        } else {
            Float4* out = dst.texels(y0 + y) + x0;
            for (std::int64_t x = 0; x < nx; ++x) out[x] = {sum[x] * norm, 0, 0, 1};
        }
    }
}

// The longest line of a stepped horizontal pass (floats on the stack).
constexpr std::int64_t kStackLine = 4096;

// Taps k0 .. k0 + n - 1 of the pass's weights (not yet normalised) into w,
// then four zeros; returns their sum.
float chunkWeights(float sigma, std::int64_t k0, std::int64_t n, float* w) {
    const float inv = -0.5f / std::max(sigma * sigma, 1e-4f);
    float total = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        const auto i = static_cast<float>(k0 + k);
        w[k] = std::exp(i * i * inv);
        total += w[k];
    }
    std::fill(w + n, w + n + 4, 0.0f);
    return total;
}

// Bit j of bits (j from 1 to n - 1): whether line[j] differs from line[j -
// 1]. With AVX2 eight comparisons at a time, the same bits.
void maskChangeBitsPlain(const float* line, std::int64_t n, std::uint64_t* bits) {
    std::fill(bits, bits + (n + 63) / 64, std::uint64_t{0});
    for (std::int64_t j = 1; j < n; ++j)
        if (line[j] != line[j - 1]) bits[j / 64] |= std::uint64_t{1} << (j % 64);
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void maskChangeBitsAvx2(const float* line, std::int64_t n, std::uint64_t* bits) {
    std::fill(bits, bits + (n + 63) / 64, std::uint64_t{0});
    std::int64_t j = 1;
    for (; j + 8 <= n; j += 8) {
        const auto m = static_cast<std::uint64_t>(static_cast<unsigned>(
            _mm256_movemask_ps(_mm256_cmp_ps(_mm256_loadu_ps(line + j), _mm256_loadu_ps(line + j - 1), _CMP_NEQ_UQ))));
        bits[j / 64] |= m << (j % 64);
        if (j % 64 > 56) bits[j / 64 + 1] |= m >> (64 - j % 64);
    }
    for (; j < n; ++j)
        if (line[j] != line[j - 1]) bits[j / 64] |= std::uint64_t{1} << (j % 64);
}
#else
void maskChangeBitsAvx2(const float* line, std::int64_t n, std::uint64_t* bits) { maskChangeBitsPlain(line, n, bits); }
#endif

void maskChangeBits(const float* line, std::int64_t n, std::uint64_t* bits) {
    if (canvas::hasAvx2()) maskChangeBitsAvx2(line, n, bits);
    else maskChangeBitsPlain(line, n, bits);
}

// Whether any bit in [lo, hi) is set.
bool maskAnyBit(const std::uint64_t* bits, std::int64_t lo, std::int64_t hi) {
    if (lo >= hi) return false;
    const std::int64_t first = lo / 64, last = (hi - 1) / 64;
    for (std::int64_t w = first; w <= last; ++w) {
        std::uint64_t m = bits[w];
        if (w == first) m &= ~std::uint64_t{0} << (lo % 64);
        if (w == last) m &= ~std::uint64_t{0} >> (63 - (hi - 1) % 64);
        if (m != 0) return true;
    }
    return false;
}

// The dot products of one chunk's weights w (n of them, zeros past n) with
// the taps of `count` samples along a line, sample i's from line[i x step]
// on, added to sums[i]. A sample whose taps all read one value takes the dot
// product of n copies of it, worked out once for the chunk (zeros add
// nothing): most samples of a mask lie wholly inside or outside it. The
// line's values are coverages, finite, so whatever lies past a sample's taps
// adds zero either way: the same bits as dotLanes over the line.
struct MaskFlatDot {
    float value = 0, dot = 0;
    float flat[kChunk + 4];
};
void maskAddSamples(const float* line, std::int64_t length, std::int64_t count, std::int64_t step, const float* w,
                    std::int64_t n, MaskFlatDot& cache, std::uint64_t* changes, float* sums) {
    maskChangeBits(line, length, changes);
    for (std::int64_t i = 0; i < count; ++i) {
        const std::int64_t at = i * step;
        if (maskAnyBit(changes, at + 1, at + n)) {
            sums[i] += dotLanes(line + at, w, n);
            continue;
        }
        const float v = line[at];
        if (v == 0) continue;
        if (v != cache.value) {
            std::fill(cache.flat, cache.flat + n + 4, v);
            cache.value = v;
            cache.dot = dotLanes(cache.flat, w, n);
        }
        sums[i] += cache.dot;
    }
}

// The stepped rows pass's sums of rows y0 .. y1 - 1 and samples i0 .. i1 - 1
// into acc[y - y0][i - i0], and the weights' total: per chunk of taps and
// group of samples, fillLine(y, c0, length, line) writes the line of the
// columns c0 .. c0 + length - 1 that the group's taps reach, and the
// samples' dot products are taken over it.
template <class FillLine>
float maskRowSums(float sigma, std::int64_t step, std::int64_t R, std::int64_t i0, std::int64_t i1, std::int64_t y0,
                  std::int64_t y1, float (&acc)[kSide][kSide], FillLine fillLine) {
    float w[kChunk + 4];
    float line[kStackLine];
    std::uint64_t changes[kStackLine / 64 + 1];
    float total = 0;
    const std::int64_t group = std::clamp<std::int64_t>((kStackLine - kChunk - 4) / step + 1, 1, kSide);
    for (std::int64_t k0 = -R; k0 <= R; k0 += kChunk) {
        const std::int64_t n = std::min(kChunk, R - k0 + 1);
        total += chunkWeights(sigma, k0, n, w);
        MaskFlatDot cache;
        for (std::int64_t g0 = i0; g0 < i1; g0 += group) {
            const std::int64_t g1 = std::min(g0 + group, i1);
            const std::int64_t c0 = (g0 - 1) * step + k0, length = (g1 - 1 - g0) * step + n;
            std::fill(line + length, line + length + 4, 0.0f);
            for (std::int64_t y = y0; y < y1; ++y) {
                fillLine(y, c0, length, line);
                maskAddSamples(line, length, g1 - g0, step, w, n, cache, changes, &acc[y - y0][g0 - i0]);
            }
        }
    }
    return total;
}

// The taps go kChunk at a time, so that weights and lines stay on the stack
// at any sigma; the sums are normalised at the end.
void runSteppedBlur(const TexelView& src, const TexelView& dst, const MaskBlurPass& P, std::int64_t i0,
                    std::int64_t j0) {
    const std::int64_t step = P.step, R = std::max(P.radius, 0);
    const std::int64_t i1 = std::min(i0 + kSide, dst.w), j1 = std::min(j0 + kSide, dst.h);
    if (i0 >= i1 || j0 >= j1 || src.w < 1 || src.h < 1) return;
    if (P.horizontal != 0) {
        // Per row, the red of every column a group of samples' taps of the
        // chunk reach, edges repeated, then the samples' dot products over it.
        if (j1 > src.h) return;
        float acc[kSide][kSide] = {};
        const float total = maskRowSums(P.sigma, step, R, i0, i1, j0, j1, acc,
                                        [&](std::int64_t y, std::int64_t c0, std::int64_t length, float* line) {
                                            const std::int64_t in0 = std::clamp<std::int64_t>(-c0, 0, length),
                                                               in1 = std::clamp<std::int64_t>(src.w - c0, in0, length);
                                            const Float4* row = src.texels(y);
                                            for (std::int64_t j = 0; j < in0; ++j) line[j] = row[0].x;
                                            for (std::int64_t j = in0; j < in1; ++j) line[j] = row[c0 + j].x;
                                            for (std::int64_t j = in1; j < length; ++j) line[j] = row[src.w - 1].x;
                                        });
        const float norm = 1 / std::max(total, 1e-8f);
        for (std::int64_t y = j0; y < j1; ++y) {
            Float4* out = dst.texels(y);
            for (std::int64_t i = i0; i < i1; ++i) out[i] = {acc[y - j0][i - i0] * norm, 0, 0, 1};
        }
        return;
    }
    // Columns: each row a chunk's taps reach is read once and added into the
    // workgroup's outputs it weighs into, sixteen columns side by side.
    if (i1 > src.w) return;
    float w[kChunk + 4];
    float total = 0;
    constexpr int kGroups = kSide / 4;
    Lanes sums[kSide][kGroups] = {};
    for (std::int64_t k0 = -R; k0 <= R; k0 += kChunk) {
        const std::int64_t n = std::min(kChunk, R - k0 + 1);
        total += chunkWeights(P.sigma, k0, n, w);
        const std::int64_t first = (j0 - 1) * step + k0, last = (j1 - 2) * step + k0 + n - 1;
        for (std::int64_t k = first; k <= last; ++k) {
            const Float4* p = src.texels(std::clamp<std::int64_t>(k, 0, src.h - 1)) + i0;
            Lanes a[kGroups] = {};
            for (std::int64_t i = 0; i < i1 - i0; ++i) a[i / 4][i % 4] = p[i].x;
            for (std::int64_t r = 0; r < j1 - j0; ++r) {
                const std::int64_t t = k - ((j0 + r - 1) * step + k0);
                if (t < 0 || t >= n) continue;
                for (int g = 0; g < kGroups; ++g) sums[r][g] += a[g] * w[t];
            }
        }
    }
    const float norm = 1 / std::max(total, 1e-8f);
    for (std::int64_t r = 0; r < j1 - j0; ++r) {
        Float4* out = dst.texels(j0 + r);
        for (std::int64_t i = 0; i < i1 - i0; ++i) out[i0 + i] = {sums[r][i / 4][i % 4] * norm, 0, 0, 1};
    }
}

// A coverage plane: float texel (x, y) at base[y * stride + x].
struct MaskPlaneView {
    float* base;
    std::int64_t stride;
    MaskPlaneView(const gpu::Texture& t, std::int64_t firstRow)
        : base(reinterpret_cast<float*>(t.data()) + firstRow * maskPlaneStride(t)), stride(maskPlaneStride(t)) {}
    float* row(std::int64_t y) const { return base + y * stride; }
};

// runSteppedBlur's horizontal pass over the rows y0 .. y1 - 1 and samples
// i0 .. i1 - 1 of a plane that holds its coverage inside the box: the same
// lines (zeros outside the box, edges repeated) and dot products.
void maskPlaneRows(const MaskPlaneView& src, const MaskPlaneView& dst, const MaskPlanePass& P, std::int64_t i0,
                   std::int64_t i1, std::int64_t y0, std::int64_t y1) {
    const std::int64_t step = P.step, R = std::max(P.radius, 0), W = P.width;
    const std::int64_t bx0 = P.box[0], bx1 = P.box[2];
    float acc[kSide][kSide] = {};
    const float total = maskRowSums(
        P.sigma, step, R, i0, i1, y0, y1, acc, [&](std::int64_t y, std::int64_t c0, std::int64_t length, float* line) {
            // The line's columns c0 + j inside the box, and those past the
            // plane's sides, which repeat its edge columns.
            const std::int64_t in0 = std::clamp<std::int64_t>(bx0 - c0, 0, length),
                               in1 = std::clamp<std::int64_t>(bx1 - c0, in0, length);
            const std::int64_t left = bx0 == 0 ? std::clamp<std::int64_t>(-c0, 0, length) : 0;
            const std::int64_t right = bx1 == W ? std::clamp<std::int64_t>(W - c0, 0, length) : length;
            const float* row = src.row(y);
            std::fill(line, line + in0, 0.0f);
            std::copy(row + c0 + in0, row + c0 + in1, line + in0);
            std::fill(line + in1, line + length, 0.0f);
            std::fill(line, line + left, row[0]);
            std::fill(line + right, line + length, row[W - 1]);
        });
    const float norm = 1 / std::max(total, 1e-8f);
    for (std::int64_t y = y0; y < y1; ++y) {
        float* out = dst.row(y);
        for (std::int64_t i = i0; i < i1; ++i) out[i] = acc[y - y0][i - i0] * norm;
    }
}

// sums[r][i] += a[i] * weight for the sixteen columns of a row: the products
// and sums of runSteppedBlur's columns, eight to a register with AVX2 (no
// fused multiply-add).
void maskAddColumns16Plain(const float* a, float weight, float* sums) {
    for (int i = 0; i < kSide; ++i) sums[i] += a[i] * weight;
}
#if defined(__x86_64__)
__attribute__((target("avx2"))) void maskAddColumns16Avx2(const float* a, float weight, float* sums) {
    const __m256 w = _mm256_set1_ps(weight);
    _mm256_storeu_ps(sums, _mm256_add_ps(_mm256_loadu_ps(sums), _mm256_mul_ps(_mm256_loadu_ps(a), w)));
    _mm256_storeu_ps(sums + 8, _mm256_add_ps(_mm256_loadu_ps(sums + 8), _mm256_mul_ps(_mm256_loadu_ps(a + 8), w)));
}
#else
void maskAddColumns16Avx2(const float* a, float weight, float* sums) { maskAddColumns16Plain(a, weight, sums); }
#endif

// runSteppedBlur's vertical pass over the samples i0 .. i1 - 1 and j0 .. j1
// - 1: each source row the taps reach is read once, in order, and added
// into the outputs it weighs into; rows outside the box hold zeros and are
// passed over (adding zeros changes no sum).
void maskPlaneColumns(const MaskPlaneView& src, const MaskPlaneView& dst, const MaskPlanePass& P, std::int64_t i0,
                      std::int64_t i1, std::int64_t j0, std::int64_t j1) {
    const std::int64_t step = P.step, R = std::max(P.radius, 0), H = P.height;
    const std::int64_t bx0 = P.box[0], by0 = P.box[1], bx1 = P.box[2], by1 = P.box[3];
    const bool avx2 = canvas::hasAvx2();
    float w[kChunk + 4];
    float total = 0;
    float sums[kSide][kSide] = {};
    for (std::int64_t k0 = -R; k0 <= R; k0 += kChunk) {
        const std::int64_t n = std::min(kChunk, R - k0 + 1);
        total += chunkWeights(P.sigma, k0, n, w);
        const std::int64_t first = (j0 - 1) * step + k0, last = (j1 - 2) * step + k0 + n - 1;
        for (std::int64_t k = first; k <= last; ++k) {
            const std::int64_t r = std::clamp<std::int64_t>(k, 0, H - 1);
            if (r < by0 || r >= by1) continue;
            const float* p = src.row(r);
            float a[kSide] = {};
            for (std::int64_t i = std::max(i0, bx0); i < std::min(i1, bx1); ++i) a[i - i0] = p[i];
            for (std::int64_t o = 0; o < j1 - j0; ++o) {
                const std::int64_t t = k - ((j0 + o - 1) * step + k0);
                if (t < 0 || t >= n) continue;
                if (avx2) maskAddColumns16Avx2(a, w[t], sums[o]);
                else maskAddColumns16Plain(a, w[t], sums[o]);
            }
        }
    }
    const float norm = 1 / std::max(total, 1e-8f);
    for (std::int64_t o = 0; o < j1 - j0; ++o) {
        float* out = dst.row(j0 + o);
        for (std::int64_t i = i0; i < i1; ++i) out[i] = sums[o][i - i0] * norm;
    }
}

// Each output sums four rows' column reads (cubic across, then down). The
// rows' column reads depend on the source row and the column only, so each
// source row the tile's outputs read is read across once, for every column
// of the tile, and the outputs sum those in the same order: the same bits.
void runSteppedFill(const TexelView& src, const TexelView& dst, const MaskBlurPass& P, std::int64_t x0,
                    std::int64_t y0) {
    const std::int64_t step = P.step;
    const std::int64_t x1 = std::min(x0 + kSide, dst.w), y1 = std::min(y0 + kSide, dst.h);
    if (x0 >= x1 || y0 >= y1 || src.w < 1 || src.h < 1 || step < 2) return;
    CubicAxis cols[kSide];
    for (std::int64_t x = x0; x < x1; ++x) cols[x - x0] = cubicAxisAt(x, step, src.w);
    // Source rows first .. first + count - 1: at most 15 / step + 4 of them.
    const std::int64_t first = cubicAxisAt(y0, step, src.h).at[0];
    const std::int64_t count = cubicAxisAt(y1 - 1, step, src.h).at[3] - first + 1;
    if (count > kSide) return;
    float across[kSide][kSide];
    for (std::int64_t k = 0; k < count; ++k) {
        const Float4* line = src.texels(first + k);
        for (std::int64_t x = x0; x < x1; ++x) {
            const CubicAxis& c = cols[x - x0];
            across[k][x - x0] = line[c.at[0]].x * c.w[0] + line[c.at[1]].x * c.w[1] + line[c.at[2]].x * c.w[2] +
                                line[c.at[3]].x * c.w[3];
        }
    }
    for (std::int64_t y = y0; y < y1; ++y) {
        const CubicAxis r = cubicAxisAt(y, step, src.h);
        const float* rows[4] = {across[r.at[0] - first], across[r.at[1] - first], across[r.at[2] - first],
                                across[r.at[3] - first]};
        Float4* out = dst.texels(y) + x0;
        for (std::int64_t i = 0; i < x1 - x0; ++i) {
            float v = 0;
            for (int j = 0; j < 4; ++j) v += rows[j][i] * r.w[j];
            out[i] = {v, 0, 0, 1};
        }
    }
}

}  // namespace

void runMaskBlur(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const MaskBlurPass>(2);
    if (P.step > 1) {
        if (wg.size.x != kSide || wg.size.y != kSide) return;
        const std::int64_t x0 = std::int64_t{wg.id.x} * kSide, y0 = std::int64_t{wg.id.y} * kSide;
        if (P.fill != 0) {
            runSteppedFill(src, dst, P, x0, y0);
        } else {
            runSteppedBlur(src, dst, P, x0, y0);
        }
        return;
    }
    if (wg.size.x > kSide || wg.size.y > kSide || src.w != dst.w || src.h != dst.h) return;
    const std::int64_t x0 = std::int64_t{wg.id.x} * wg.size.x, y0 = std::int64_t{wg.id.y} * wg.size.y;
    const std::int64_t nx = std::min<std::int64_t>(wg.size.x, dst.w - x0);
    const std::int64_t ny = std::min<std::int64_t>(wg.size.y, dst.h - y0);
    if (nx <= 0 || ny <= 0) return;
    if (P.redOnly != 0) {
        runRedBlur(src, dst, P, x0, y0, nx, ny);
        return;
    }
    const std::int64_t radius = std::max(P.radius, 0);
    const float inv = -0.5f / std::max(P.sigma * P.sigma, 1e-4f);
    const bool horizontal = P.horizontal != 0;
    Lanes acc[kSide * kSide];
    for (Lanes& a : acc) a = Lanes{0, 0, 0, 0};
    float weights[kChunk];
    float total = 0;
    for (std::int64_t first = -radius; first <= radius; first += kChunk) {
        const std::int64_t n = std::min(kChunk, radius - first + 1);
        for (std::int64_t k = 0; k < n; ++k) {
            const auto i = static_cast<float>(first + k);
            weights[k] = std::exp(i * i * inv);
            total += weights[k];
        }
        if (horizontal) {
            for (std::int64_t y = 0; y < ny; ++y)
                addRowTaps(src.texels(y0 + y), src.w, x0, nx, first, n, weights, acc + y * kSide);
            continue;
        }
        for (std::int64_t y = 0; y < ny; ++y) {
            Lanes* sum = acc + y * kSide;
            for (std::int64_t k = 0; k < n; ++k) {
                const Float4* row = src.texels(std::clamp<std::int64_t>(y0 + y + first + k, 0, src.h - 1)) + x0;
                const float w = weights[k];
                for (std::int64_t i = 0; i < nx; ++i) sum[i] += lanes(row[i]) * w;
            }
        }
    }
    const float norm = 1 / std::max(total, 1e-8f);
    for (std::int64_t y = 0; y < ny; ++y) {
        Float4* out = dst.texels(y0 + y);
        for (std::int64_t x = 0; x < nx; ++x) {
            const Lanes a = acc[y * kSide + x] * norm;
            out[x0 + x] = {a[0], a[1], a[2], a[3]};
        }
    }
}

void runMaskPlaneBlur(const gpu::Workgroup& wg) {
    const MaskPlanePass* passes = wg.buffer<const MaskPlanePass>(2);
    const std::int64_t per = std::max(passes[0].groupRows, 0);
    const std::int64_t which = per > 0 ? wg.id.y / per : 0, tileY = per > 0 ? wg.id.y % per : wg.id.y;
    const MaskPlanePass& P = passes[which];
    if (wg.size.x != kSide || wg.size.y != kSide || P.step < 2 || P.width < 1 || P.height < 1) return;
    const gpu::Texture &from = wg.texture(0), &to = wg.texture(1);
    const std::int64_t x0 = P.out[0] + std::int64_t{wg.id.x} * kSide, y0 = P.out[1] + tileY * kSide;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + kSide, P.out[2]),
                       y1 = std::min<std::int64_t>(y0 + kSide, P.out[3]);
    if (x0 >= x1 || y0 >= y1) return;
    // The pass stays inside its mask's rows of both textures.
    const auto rowsOf = [](const gpu::Texture& t) { return static_cast<std::int64_t>(t.height()); };
    if (P.sourceRow < 0 || P.outRow < 0 || P.sourceRow + std::int64_t{P.height} > rowsOf(from) ||
        P.outRow + y1 > rowsOf(to) || P.width > maskPlaneStride(from) || x1 > maskPlaneStride(to))
        return;
    const MaskPlaneView src(from, P.sourceRow), dst(to, P.outRow);
    if (P.horizontal != 0) {
        maskPlaneRows(src, dst, P, x0, x1, y0, y1);
    } else {
        maskPlaneColumns(src, dst, P, x0, x1, y0, y1);
    }
}

void runMaskShape(const gpu::Workgroup& wg) {
    const TexelView base(wg.texture(0)), blurred(wg.texture(1)), dst(wg.texture(2));
    const auto& S = *wg.buffer<const MaskShapeParams>(3);
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) -> Float4 {
        const float r = smoothstep(S.level - S.width, S.level + S.width, blurred.load(x, y).x);
        return {r, base.load(x, y).y, 0, 1};
    });
}

EdgeShift edgeShift(double expansion) {
    EdgeShift e;
    const double sigma = std::abs(expansion) * kSigmaPerTexel;
    e.sigma = static_cast<float>(sigma);
    e.shape.level = expansion > 0 ? kOutsideLevel : kInsideLevel;
    e.shape.width = static_cast<float>(
        std::clamp(kWidthScale / std::max(static_cast<double>(e.sigma), kMinWidthSigma), kMinWidth, kMaxWidth));
    return e;
}

std::int32_t MaskBlur::step(float sigma) {
    if (!(sigma >= kSteppedSigma)) return 1;
    return static_cast<std::int32_t>(std::min(sigma, 1e6f) / 8);
}

gpu::Texture MaskBlur::run(gpu::CommandEncoder& encoder, const gpu::Texture& texture, float sigma, int width,
                           int height) {
    last_ = last_ == 8 ? 7 : 8;
    const gpu::Texture out = pool_.get(last_, width, height);
    MaskBlurPass pass;
    pass.sigma = sigma;
    pass.radius = static_cast<std::int32_t>(std::ceil(3 * sigma));
    const std::int32_t every = step(sigma);
    if (every > 1) {
        const int columns = (width - 1) / every + 4, rows = (height - 1) / every + 4;
        const gpu::Texture line = pool_.get(kSlotSteppedRows, columns, height);
        const gpu::Texture samples = pool_.get(kSlotSteppedSamples, columns, rows);
        pass.step = every;
        pass.redOnly = 1;
        const auto over = [](int n) { return groups16(static_cast<std::uint32_t>(n)); };
        pass.horizontal = 1;
        dispatch(ctx_, encoder, kernel_, {texture, line, uniform(ctx_, pass)}, over(columns), over(height));
        pass.horizontal = 0;
        dispatch(ctx_, encoder, kernel_, {line, samples, uniform(ctx_, pass)}, over(columns), over(rows));
        pass.fill = 1;
        dispatch(ctx_, encoder, kernel_, {samples, out, uniform(ctx_, pass)}, over(width), over(height));
        return out;
    }
    const gpu::Texture across = pool_.get(scratch_, width, height);
    pass.horizontal = 1;
    pass.redOnly = 1;
    const std::uint32_t gx = groups16(static_cast<std::uint32_t>(width)),
                        gy = groups16(static_cast<std::uint32_t>(height));
    dispatch(ctx_, encoder, kernel_, {texture, across, uniform(ctx_, pass)}, gx, gy);
    pass.horizontal = 0;
    dispatch(ctx_, encoder, kernel_, {across, out, uniform(ctx_, pass)}, gx, gy);
    return out;
}

}  // namespace oxle::effects
