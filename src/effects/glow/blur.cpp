// Glow's separable blur: the taps of a strip summed on lanes, plain and
// with fused multiply-adds on AVX2 in the same order, a tile's blur with its
// neighbours clamped (the plain path, which every workgroup can take) beside
// the row copies most workgroups blur from, the workgroups' runs of tiles
// and the tap weights.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "base/check.h"
#include "base/parallel.h"
#include "effects/glow.h"
#include "effects/glow/passes.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects::glow {
namespace {

constexpr std::uint32_t kBlurGroups = 1024;  // workgroups a blur pass aims at: small, so threads end a pass together

// The most texels an extended row copy of a blur workgroup holds (on the
// stack, twice); a workgroup whose rows need more runs tile by tile.
constexpr std::int64_t kGlowRowCopy = 4096;

}  // namespace

// The workgroups of a blur's two passes over a width x height picture, for a
// reach of sr: each takes a run of tiles along the blur, as long as leaves
// about kBlurGroups workgroups a pass and, for a long reach, at least about
// as long as the reach (while its row copy stays within kGlowRowCopy): each
// row a workgroup reads is copied with the reach on either side, so shorter
// runs copy the same texels many times over. (The longest blur of the
// default glow on a full-HD frame: 4 workgroups a row instead of 15, which
// copy 64 % fewer texels.) The first pass runs along the rows (rowGroups x
// down workgroups), the second along the columns (columnGroups x across).
GlowBlurGrid glowBlurGrid(int width, int height, std::int32_t sr) {
    GlowBlurGrid g;
    g.across = groups16(static_cast<std::uint32_t>(width));
    g.down = groups16(static_cast<std::uint32_t>(height));
    const std::int64_t reachTiles = std::min<std::int64_t>(
        (std::max(sr, 0) + kGroup - 1) / kGroup, (kGlowRowCopy - 2 * std::int64_t{std::max(sr, 0)}) / kGroup - 1);
    const auto spanOf = [&](std::uint32_t along, std::uint32_t lines) {
        const std::uint32_t runs = std::max<std::uint32_t>(1, (kBlurGroups + lines - 1) / lines);
        const std::uint32_t even = (along + runs - 1) / runs;
        return std::clamp<std::uint32_t>(std::max<std::int64_t>(even, reachTiles), 1, std::max(along, 1u));
    };
    const std::uint32_t spanRows = spanOf(g.across, g.down), spanColumns = spanOf(g.down, g.across);
    g.spanRows = static_cast<std::int32_t>(spanRows);
    g.spanColumns = static_cast<std::int32_t>(spanColumns);
    g.rowGroups = (g.across + spanRows - 1) / spanRows;
    g.columnGroups = (g.down + spanColumns - 1) / spanColumns;
    return g;
}

namespace {

// The blur's sums over one strip of kGroup texels: sums[i] += tap(j)[i] W[j]
// for the taps j in order, added to what the sums hold. Tap j of a row strip
// starts j texels after `p`; tap j of a column strip is row `first` + j,
// clamped to the texture, from texel x0 on.
struct RowTaps {
    const Float4* p;
    const Float4* at(std::int64_t j) const { return p + j; }
};
struct ColumnTaps {
    const TexelView* in;
    std::int64_t first, x0;
    const Float4* at(std::int64_t j) const {
        return in->texels(std::clamp<std::int64_t>(first + j, 0, in->h - 1)) + x0;
    }
};

template <class Taps>
void stripSums(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
    for (std::int64_t j = 0; j < count; ++j) {
        const float w = W[j];
        const Float4* q = taps.at(j);
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] += lanes(q[i]) * w;
    }
}

#if defined(__x86_64__)
// The sums of one strip, two texels to a register, and one tap added to
// them with fused multiply-adds: the 16 texels from q times the tap's
// weight, each sum rounded once per tap instead of twice.
struct GlowStripSums {
    __m256 s0, s1, s2, s3, s4, s5, s6, s7;

    [[gnu::target("avx2,fma"), gnu::always_inline]] inline explicit GlowStripSums(const float* in)
        : s0(_mm256_loadu_ps(in + 0)),
          s1(_mm256_loadu_ps(in + 8)),
          s2(_mm256_loadu_ps(in + 16)),
          s3(_mm256_loadu_ps(in + 24)),
          s4(_mm256_loadu_ps(in + 32)),
          s5(_mm256_loadu_ps(in + 40)),
          s6(_mm256_loadu_ps(in + 48)),
          s7(_mm256_loadu_ps(in + 56)) {}
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void tap(const float* q, const float* weight) {
        const __m256 w = _mm256_broadcast_ss(weight);
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 0), w, s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 8), w, s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 16), w, s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 24), w, s3);
        s4 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 32), w, s4);
        s5 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 40), w, s5);
        s6 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 48), w, s6);
        s7 = _mm256_fmadd_ps(_mm256_loadu_ps(q + 56), w, s7);
    }
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void store(float* out) const {
        _mm256_storeu_ps(out + 0, s0);
        _mm256_storeu_ps(out + 8, s1);
        _mm256_storeu_ps(out + 16, s2);
        _mm256_storeu_ps(out + 24, s3);
        _mm256_storeu_ps(out + 32, s4);
        _mm256_storeu_ps(out + 40, s5);
        _mm256_storeu_ps(out + 48, s6);
        _mm256_storeu_ps(out + 56, s7);
    }
    // Each sum divided by `total`, as Lanes / float divides it.
    [[gnu::target("avx2,fma"), gnu::always_inline]] inline void storeDivided(float* out, float total) const {
        const __m256 t = _mm256_set1_ps(total);
        _mm256_storeu_ps(out + 0, _mm256_div_ps(s0, t));
        _mm256_storeu_ps(out + 8, _mm256_div_ps(s1, t));
        _mm256_storeu_ps(out + 16, _mm256_div_ps(s2, t));
        _mm256_storeu_ps(out + 24, _mm256_div_ps(s3, t));
        _mm256_storeu_ps(out + 32, _mm256_div_ps(s4, t));
        _mm256_storeu_ps(out + 40, _mm256_div_ps(s5, t));
        _mm256_storeu_ps(out + 48, _mm256_div_ps(s6, t));
        _mm256_storeu_ps(out + 56, _mm256_div_ps(s7, t));
    }
};

// stripSums with GlowStripSums: the same taps in the same order.
template <class Taps>
[[gnu::target("avx2,fma")]] void stripSumsAvx2(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
    float* out = reinterpret_cast<float*>(sums);
    GlowStripSums s(out);
    for (std::int64_t j = 0; j < count; ++j) s.tap(reinterpret_cast<const float*>(taps.at(j)), W + j);
    s.store(out);
}

bool hasAvx2Fma() {
    static const bool yes = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    return yes;
}
#endif

template <class Taps>
void sumStrip(const Taps& taps, const float* W, std::int64_t count, Lanes* sums) {
#if defined(__x86_64__)
    if (hasAvx2Fma()) {
        stripSumsAvx2(taps, W, count, sums);
        return;
    }
#endif
    stripSums(taps, W, count, sums);
}

// The blurred strip: its sums divided by their weights' sum `total` (zero
// where that is not above 1e-8).
inline void glowDivide(Lanes* sums, float total) {
    for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = total <= 1e-8f ? Lanes{} : sums[i] / total;
}

#if defined(__x86_64__)
// stripSumsAvx2 over a row held twice, `even` from the strip's first tap
// texel and `odd` one texel further, both 32-byte aligned: the even taps
// read `even`, the odd ones `odd`, so that no two-texel load straddles a
// cache line. The same taps in the same order as stripSumsAvx2, and
// glowDivide's quotients by `total` stored instead of the sums.
[[gnu::target("avx2,fma")]] void glowPairedSumsAvx2(const Float4* even, const Float4* odd, const float* W,
                                                    std::int64_t count, float total, Lanes* sums) {
    float* out = reinterpret_cast<float*>(sums);
    GlowStripSums s(out);
    const auto* e = reinterpret_cast<const float*>(even);
    const auto* o = reinterpret_cast<const float*>(odd);
    std::int64_t j = 0;
    for (; j + 1 < count; j += 2) {
        s.tap(e + 4 * j, W + j);
        s.tap(o + 4 * j, W + j + 1);
    }
    if (j < count) s.tap(e + 4 * j, W + j);
    if (total <= 1e-8f) {
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
    } else {
        s.storeDivided(out, total);
    }
}
#endif

// sumStrip of a row strip whose taps start at `even` (32-byte aligned), with
// the same texels from one further in `odd` (aligned too), then divided by
// `total` as glowDivide divides it.
void glowSumPairedStrip(const Float4* even, const Float4* odd, const float* W, std::int64_t count, float total,
                        Lanes* sums) {
#if defined(__x86_64__)
    if (hasAvx2Fma()) {
        glowPairedSumsAvx2(even, odd, W, count, total, sums);
        return;
    }
#endif
    (void)odd;
    stripSums(RowTaps{even}, W, count, sums);
    glowDivide(sums, total);
}

// The taps of a row strip that reaches past the texture are copied with the
// edge texels repeated, this many at a time.
constexpr std::int64_t kPaddedTaps = 256;

TexelView transposedView(const gpu::Texture& t) {
    TexelView v(t);
    v.w = v.h;
    v.h = static_cast<std::int64_t>(t.width());
    v.pitch = static_cast<std::size_t>(v.w) * sizeof(Float4);
    OXLE_CHECK(t.rowPitch() >= t.width() * sizeof(Float4), "a work texture's rows are packed");
    return v;
}

// The blur of one kGroup x kGroup tile from (x0, y0): taps -sr .. sr in
// order, each neighbour clamped to the texture, weighted by W and divided by
// the weights' sum (W[2 sr + 1]). With `sum`, a transposed result is
// screened onto that sum (read clamped) as it is stored, as kScreen would.
void blurTile(const TexelView& in, const TexelView& out, const Glow::Pass& pass, const float* W, std::int64_t x0,
              std::int64_t y0, const TexelView* sum) {
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t nx = std::clamp<std::int64_t>(std::min(transposed ? out.h : out.w, in.w) - x0, 0, kGroup);
    const std::int64_t ny = std::clamp<std::int64_t>(std::min(transposed ? out.w : out.h, in.h) - y0, 0, kGroup);
    if (nx == 0 || ny == 0) return;
    const std::int64_t sr = pass.sr;
    // A transposed tile is gathered here and stored column by column (the
    // buffers below are written before they are read, so left uninitialised).
    Lanes tile[kGroup * kGroup];
    const auto tileRow = [&](std::int64_t r) { return reinterpret_cast<Float4*>(tile + r * kGroup); };
    const auto finish = [&] {
        if (!transposed) return;
        for (std::int64_t i = 0; i < nx; ++i) {
            Float4* column = out.row(x0 + i) + y0;
            if (sum) {
                for (std::int64_t r = 0; r < ny; ++r) column[r] = screen(sum->clamped(y0 + r, x0 + i), tileRow(r)[i]);
            } else {
                for (std::int64_t r = 0; r < ny; ++r) column[r] = tileRow(r)[i];
            }
        }
    };
    if (pass.R < kMinRadius || sr < 1) {
        for (std::int64_t y = y0; y < y0 + ny; ++y)
            std::memcpy(transposed ? tileRow(y - y0) : out.row(y) + x0, in.row(y) + x0, sizeof(Float4) * nx);
        finish();
        return;
    }
    const float total = W[2 * sr + 1];
    const std::int64_t taps = 2 * sr + 1;
    const auto store = [&](Float4* target, const Lanes* sums) {
        for (std::int64_t i = 0; i < nx; ++i) {
            const Lanes q = total <= 1e-8f ? Lanes{} : sums[i] / total;
            std::memcpy(static_cast<void*>(target + i), &q, sizeof q);
        }
    };
    Lanes sums[kGroup];
    if (pass.horizontal != kColumns) {
        Lanes padding[kGroup + kPaddedTaps];
        auto* padded = reinterpret_cast<Float4*>(padding);
        for (std::int64_t y = y0; y < y0 + ny; ++y) {
            const Float4* line = in.row(y);
            for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
            for (std::int64_t j0 = 0; j0 < taps; j0 += kPaddedTaps) {
                const std::int64_t count = std::min(kPaddedTaps, taps - j0);
                // The texels this run of taps reads: from `from`, kGroup - 1
                // + count of them; those past the row repeat its end texels.
                const std::int64_t from = x0 - sr + j0, n = kGroup - 1 + count;
                if (from >= 0 && from + n <= in.w) {
                    sumStrip(RowTaps{line + from}, W + j0, count, sums);
                    continue;
                }
                const std::int64_t left = std::clamp<std::int64_t>(-from, 0, n);
                const std::int64_t mid = std::clamp<std::int64_t>(in.w - std::max<std::int64_t>(from, 0), 0, n - left);
                std::fill(padded, padded + left, line[0]);
                if (mid > 0) std::memcpy(padded + left, line + from + left, sizeof(Float4) * mid);
                std::fill(padded + left + mid, padded + n, line[in.w - 1]);
                sumStrip(RowTaps{padded}, W + j0, count, sums);
            }
            store(transposed ? tileRow(y - y0) : out.row(y) + x0, sums);
        }
        finish();
        return;
    }
    for (std::int64_t y = y0; y < y0 + ny; ++y) {
        for (std::int64_t i = 0; i < kGroup; ++i) sums[i] = Lanes{};
        if (nx == kGroup) {
            sumStrip(ColumnTaps{&in, y - sr, x0}, W, taps, sums);
        } else {
            for (std::int64_t j = 0; j < taps; ++j) {
                const Float4* p = in.texels(std::clamp<std::int64_t>(y - sr + j, 0, in.h - 1)) + x0;
                const float w = W[j];
                for (std::int64_t i = 0; i < nx; ++i) sums[i] += lanes(p[i]) * w;
            }
        }
        store(out.row(y) + x0, sums);
    }
}

// The row blur of one strip of kGroup texels from (x0, y), as blurTile works
// out that row of its tile, stored in place or transposed (screened onto
// `sum` when given) as blurTile stores it. Tap j of the strip's texel i is
// even[i + j] = odd[i + j - 1], the row's texels with its end texels repeated
// past either end, in two 32-byte aligned copies one texel apart.
void glowRowStrip(const Float4* even, const Float4* odd, const TexelView& out, const Glow::Pass& pass, const float* W,
                  std::int64_t x0, std::int64_t nx, std::int64_t y, const TexelView* sum) {
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t sr = pass.sr;
    if (sum) {
        // The sum's texels this strip is screened onto, asked for ahead of
        // the taps, and the output texels they are stored to.
        for (std::int64_t i = 0; i < nx; ++i) {
            const std::int64_t r = std::min(x0 + i, sum->h - 1);
            __builtin_prefetch(sum->texels(r) + std::min(y, sum->w - 1), 0, 2);
            __builtin_prefetch(out.row(x0 + i) + y, 1, 2);
        }
    }
    Lanes blurred[kGroup];
    for (std::int64_t i = 0; i < kGroup; ++i) blurred[i] = Lanes{};
    glowSumPairedStrip(even, odd, W, 2 * sr + 1, W[2 * sr + 1], blurred);
    for (std::int64_t i = 0; i < nx; ++i) {
        Lanes v = blurred[i];
        Float4* target = transposed ? out.row(x0 + i) + y : out.row(y) + x0 + i;
        if (sum) v = screen(lanes(sum->clamped(y, x0 + i)), v);
        std::memcpy(static_cast<void*>(target), &v, sizeof v);
    }
}

// The texels [lo, hi) of a row, those before it as its first texel and
// those after it as its last: the row itself where it holds them all,
// otherwise a copy in `scratch`, which has room for hi - lo texels.
const Float4* glowExtendedRow(const Float4* line, std::int64_t w, std::int64_t lo, std::int64_t hi, Float4* scratch) {
    if (lo >= 0 && hi <= w) return line + lo;
    const std::int64_t left = std::clamp<std::int64_t>(-lo, 0, hi - lo);
    const std::int64_t mid = std::clamp<std::int64_t>(w - std::max<std::int64_t>(lo, 0), 0, hi - lo - left);
    std::fill(scratch, scratch + left, line[0]);
    if (mid > 0) std::memcpy(static_cast<void*>(scratch + left), line + lo + left, sizeof(Float4) * mid);
    std::fill(scratch + left + mid, scratch + (hi - lo), line[w - 1]);
    return scratch;
}

// glowExtendedRow at a 32-byte aligned address: the row itself where it is
// aligned there, otherwise a copy in `scratch` (aligned).
constexpr std::uintptr_t kGlowRowAlign = 32;
const Float4* glowAlignedRow(const Float4* line, std::int64_t w, std::int64_t lo, std::int64_t hi, Float4* scratch) {
    const Float4* row = glowExtendedRow(line, w, lo, hi, scratch);
    if (reinterpret_cast<std::uintptr_t>(row) % kGlowRowAlign == 0) return row;
    std::memcpy(static_cast<void*>(scratch), row, sizeof(Float4) * static_cast<std::size_t>(hi - lo));
    return scratch;
}

// What one blur pass reads and writes: the source, the sum its result is
// screened onto (null without), the destination, the pass and the weights.
struct GlowBlurJob {
    const gpu::Texture* source;
    const gpu::Texture* sum;
    const gpu::Texture* destination;
    const Glow::Pass* pass;
    const float* weights;
};

// Workgroup (tx, ty) of a blur pass. It covers `pass.mode` tiles (at least
// one) along the blur's direction, one after another, so that the taps one
// tile reads are still in the cache for the next.
void glowBlurGroup(const GlowBlurJob& job, std::int64_t tx, std::int64_t ty) {
    const Glow::Pass& pass = *job.pass;
    const TexelView in = pass.horizontal == kRowsTransposedIn ? transposedView(*job.source) : TexelView(*job.source);
    const TexelView out =
        pass.horizontal == kRowsTransposedOut ? transposedView(*job.destination) : TexelView(*job.destination);
    const TexelView sumView(job.sum ? *job.sum : *job.source);
    const TexelView* sum = job.sum && pass.horizontal == kRowsTransposedIn ? &sumView : nullptr;
    const float* W = job.weights;
    const std::int64_t span = std::max<std::int64_t>(pass.mode, 1);
    // Row by row through the workgroup's tiles, each row's taps read from
    // one extended copy where they reach past it, so that they stay in the
    // nearest cache from one strip to the next.
    const bool transposed = pass.horizontal >= kRowsTransposedOut;
    const std::int64_t w = std::min(transposed ? out.h : out.w, in.w);
    const std::int64_t h = std::min(transposed ? out.w : out.h, in.h);
    const std::int64_t first = tx * span * kGroup, band = ty * kGroup;
    const std::int64_t last =
        std::min(first + (span - 1) * kGroup, (std::max<std::int64_t>(w, 1) - 1) / kGroup * kGroup);
    const std::int64_t lo = first - pass.sr, hi = last + kGroup + pass.sr;
    if (pass.horizontal != kColumns && pass.R >= kMinRadius && pass.sr >= 1 && hi - lo <= kGlowRowCopy) {
        if (first >= w || band >= h) return;
        // Written before they are read. The strips start 16 texels apart,
        // so each keeps the copies' alignment.
        alignas(kGlowRowAlign) Lanes evenCopy[kGlowRowCopy];
        alignas(kGlowRowAlign) Lanes oddCopy[kGlowRowCopy];
        for (std::int64_t y = band; y < std::min(band + kGroup, h); ++y) {
            const Float4* even = glowAlignedRow(in.row(y), in.w, lo, hi, reinterpret_cast<Float4*>(evenCopy));
            const Float4* odd = glowAlignedRow(in.row(y), in.w, lo + 1, hi, reinterpret_cast<Float4*>(oddCopy));
            for (std::int64_t x0 = first; x0 <= last; x0 += kGroup)
                glowRowStrip(even + (x0 - first), odd + (x0 - first), out, pass, W, x0, std::min(kGroup, w - x0), y,
                             sum);
        }
        return;
    }
    for (std::int64_t k = 0; k < span; ++k) {
        const std::int64_t x0 = (pass.horizontal != kColumns ? tx * span + k : tx) * kGroup;
        const std::int64_t y0 = (pass.horizontal != kColumns ? ty : ty * span + k) * kGroup;
        if (x0 >= in.w || y0 >= in.h) break;
        blurTile(in, out, pass, W, x0, y0, sum);
    }
}

// Runs group(tx, ty) for every workgroup of the dispatch, in runs of
// workgroups taken from a counter the dispatch's workgroups share: long runs
// first, so that a thread's workgroups share the rows they read, and
// shorter ones as fewer are left, down to one, so that the threads end a
// pass within about one workgroup of each other rather than within one of
// the fixed runs the device hands each thread. The counters' second word
// counts the workgroups that found none left: the last one sets both back
// to zero for the next dispatch (dispatches run one after another).
template <class F>
void glowEachGroup(const gpu::Workgroup& wg, std::uint32_t* counters, F&& group) {
    const std::uint32_t groups = wg.count.x * wg.count.y * std::max<std::uint32_t>(wg.count.z, 1);
    const auto share = static_cast<std::uint32_t>(2 * std::max(base::parallelThreadCount(), 1));
    std::atomic_ref<std::uint32_t> next(counters[0]), finished(counters[1]);
    std::uint32_t taken = next.load(std::memory_order_relaxed);
    for (;;) {
        if (taken >= groups) break;
        const std::uint32_t run = std::max<std::uint32_t>(1, (groups - taken) / share);
        if (!next.compare_exchange_weak(taken, taken + run, std::memory_order_relaxed)) continue;
        for (std::uint32_t g = taken; g < taken + run; ++g)
            group(static_cast<std::int64_t>(g % wg.count.x), static_cast<std::int64_t>(g / wg.count.x % wg.count.y));
        taken = next.load(std::memory_order_relaxed);
    }
    if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == groups) {
        next.store(0, std::memory_order_relaxed);
        finished.store(0, std::memory_order_release);
    }
}

}  // namespace

// glow-blur: source, destination, pass, weights, workgroup counters.
void runBlur(const gpu::Workgroup& wg) {
    const GlowBlurJob job{&wg.texture(0), nullptr, &wg.texture(1), wg.buffer<const Glow::Pass>(2),
                          wg.buffer<const float>(3)};
    glowEachGroup(wg, wg.buffer<std::uint32_t>(4),
                  [&](std::int64_t tx, std::int64_t ty) { glowBlurGroup(job, tx, ty); });
}

// glow-blur-screen: source, the sum screened onto, destination, pass,
// weights, workgroup counters.
void runBlurScreen(const gpu::Workgroup& wg) {
    const GlowBlurJob job{&wg.texture(0), &wg.texture(1), &wg.texture(2), wg.buffer<const Glow::Pass>(3),
                          wg.buffer<const float>(4)};
    glowEachGroup(wg, wg.buffer<std::uint32_t>(5),
                  [&](std::int64_t tx, std::int64_t ty) { glowBlurGroup(job, tx, ty); });
}

// glow-blur-pair: the second pass of one blur, screened onto a sum
// (bindings 0 to 4 as glow-blur-screen), beside the first pass of the next
// blur (bindings 5 to 8 as glow-blur), so that the two share one wait for
// the slowest workgroup; binding 9 the workgroup counters. The screened pass
// takes the first rows of workgroups, one for each tile across the picture
// (its source, a transposed temporary, is as wide as the picture); the next
// blur's pass the rows after.
void runBlurPair(const gpu::Workgroup& wg) {
    const GlowBlurJob screened{&wg.texture(0), &wg.texture(1), &wg.texture(2), wg.buffer<const Glow::Pass>(3),
                               wg.buffer<const float>(4)};
    const GlowBlurJob next{&wg.texture(5), nullptr, &wg.texture(6), wg.buffer<const Glow::Pass>(7),
                           wg.buffer<const float>(8)};
    const std::int64_t split = groups16(wg.texture(0).width());
    glowEachGroup(wg, wg.buffer<std::uint32_t>(9), [&](std::int64_t tx, std::int64_t ty) {
        if (ty < split) {
            glowBlurGroup(screened, tx, ty);
        } else {
            glowBlurGroup(next, tx, ty - split);
        }
    });
}

}  // namespace oxle::effects::glow

namespace oxle::effects {
namespace {

constexpr float kPedestal = 8.3333f;  // exp(-k (i / R)^2): sigma R / 4.08

}  // namespace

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

}  // namespace oxle::effects
