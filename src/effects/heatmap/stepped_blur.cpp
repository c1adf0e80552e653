// Heatmap's stepped blur of wide Gaussians, one axis a pass: the blur at
// every step-th texel of a row, or of a column, of the taps over the whole
// radius. Samples side by side where their taps stay on the line, sixteen to
// two registers on AVX2, and alpha alone four samples to a texel, each with
// the bits of the sample's blur taken alone.
#include <algorithm>
#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects::heatmap {
namespace {

// At least n elements of a per-thread buffer that only grows: blurs of
// other sizes in turn neither allocate nor write it over.
template <class T>
T* heatmapScratch(std::vector<T>& v, std::size_t n) {
    if (v.size() < n) v.resize(n);
    return v.data();
}

// The blur of a line of n texels at texel p, which may lie off the line:
// taps p - R .. p + R with the neighbour clamped to the line, the taps
// beyond each end summed as one with the running sums of the weights.
// at(k) reads texel k of the line.
template <class At>
Lanes heatmapBlurAt(At&& at, std::int64_t n, std::int64_t p, std::int64_t R, const float* W) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
    const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
    Lanes s{};
    for (std::int64_t k = lo; k <= hi; ++k) s += at(k) * W[k - p + R];
    if (p - R < 0) s += at(0) * cumAt(std::min(R - p, 2 * R + 1));
    if (p + R > n - 1) s += at(n - 1) * (total - cumAt(n - p + R));
    return total <= 0 ? Lanes{} : s / total;
}

#if defined(__x86_64__)
// Tap sums of sixteen outputs, two to a register, from their taps laid out
// in pairs: output 2q's lanes at tap t are floats 8 (q stride + t) .. + 3 of
// p, output 2q + 1's the next four; each adds w[t] times them in tap order
// from zero, as a Lanes sum would; no fused multiply-add, so the same bits.
[[gnu::target("avx2")]] void heatmapTapSumsAvx2(const float* p, std::int64_t stride, const float* w, std::int64_t taps,
                                                Lanes (&sums)[16]) {
    __m256 acc[8];
    for (__m256& v : acc) v = _mm256_setzero_ps();
    for (std::int64_t t = 0; t < taps; ++t) {
        const __m256 wt = _mm256_set1_ps(w[t]);
        for (int q = 0; q < 8; ++q)
            acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(_mm256_loadu_ps(p + 8 * (q * stride + t)), wt));
    }
    for (int q = 0; q < 8; ++q) {
        _mm_storeu_ps(reinterpret_cast<float*>(&sums[2 * q]), _mm256_castps256_ps128(acc[q]));
        _mm_storeu_ps(reinterpret_cast<float*>(&sums[2 * q + 1]), _mm256_extractf128_ps(acc[q], 1));
    }
}

// Tap sums of sixteen outputs, two to a register, from a line of four-float
// quads: output 2q reads quad q stride + t at tap t, output 2q + 1 quad
// q stride + partner + t, each adding w[t] times them in tap order from
// zero, as heatmapTapSumsAvx2 adds them. The two quads of each tap are
// first laid side by side, once for all taps.
[[gnu::target("avx2")]] void heatmapTapPairsAvx2(const float* quads, std::int64_t stride, std::int64_t partner,
                                                 const float* w, std::int64_t taps, Lanes (&sums)[16]) {
    const std::int64_t count = 7 * stride + taps;
    thread_local std::vector<float> pairs;  // grows on a thread's first wide blurs, then no allocation
    float* p = heatmapScratch(pairs, 8 * static_cast<std::size_t>(count));
    for (std::int64_t m = 0; m < count; ++m)
        _mm256_storeu_ps(p + 8 * m, _mm256_loadu2_m128(quads + 4 * (m + partner), quads + 4 * m));
    heatmapTapSumsAvx2(p, stride, w, taps, sums);
}

// lines[8m + j] = a[m + j step] for m from 0 to count - 1 and j from 0 to
// 7, eight m at a time (an 8 x 8 transpose); a holds 7 step + 8 floats past
// count, lines room for a run of eight past it.
[[gnu::target("avx2")]] void heatmapInterleave8Avx2(const float* a, std::int64_t step, std::int64_t count,
                                                    float* lines) {
    for (std::int64_t m = 0; m < count; m += 8) {
        __m256 r[8];
        for (int j = 0; j < 8; ++j) r[j] = _mm256_loadu_ps(a + m + j * step);
        const __m256 t0 = _mm256_unpacklo_ps(r[0], r[1]), t1 = _mm256_unpackhi_ps(r[0], r[1]);
        const __m256 t2 = _mm256_unpacklo_ps(r[2], r[3]), t3 = _mm256_unpackhi_ps(r[2], r[3]);
        const __m256 t4 = _mm256_unpacklo_ps(r[4], r[5]), t5 = _mm256_unpackhi_ps(r[4], r[5]);
        const __m256 t6 = _mm256_unpacklo_ps(r[6], r[7]), t7 = _mm256_unpackhi_ps(r[6], r[7]);
        // u k holds column k (low half) and k + 4 (high half) of rows 0 .. 3, v k of rows 4 .. 7.
        const __m256 u[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xee),
                             _mm256_shuffle_ps(t1, t3, 0x44), _mm256_shuffle_ps(t1, t3, 0xee)};
        const __m256 v[4] = {_mm256_shuffle_ps(t4, t6, 0x44), _mm256_shuffle_ps(t4, t6, 0xee),
                             _mm256_shuffle_ps(t5, t7, 0x44), _mm256_shuffle_ps(t5, t7, 0xee)};
        float* l = lines + 8 * m;
        for (int k = 0; k < 4; ++k) {
            _mm256_storeu_ps(l + 8 * k, _mm256_permute2f128_ps(u[k], v[k], 0x20));
            _mm256_storeu_ps(l + 8 * (k + 4), _mm256_permute2f128_ps(u[k], v[k], 0x31));
        }
    }
}

// sums[i] += row[i] * w for sixteen texels, two to a register.
[[gnu::target("avx2")]] inline void heatmapAddRow16Avx2(const gpu::Float4* row, float w, __m256 (&acc)[8]) {
    const __m256 wt = _mm256_set1_ps(w);
    const float* f = reinterpret_cast<const float*>(row);
    for (int q = 0; q < 8; ++q) acc[q] = _mm256_add_ps(acc[q], _mm256_mul_ps(_mm256_loadu_ps(f + 8 * q), wt));
}

// The column pass's sums of sixteen columns at sample position p: rows lo
// .. hi with their weights, then the ends' terms, each texel's lanes in
// the order of the Lanes loop.
[[gnu::target("avx2")]] void heatmapColumns16Avx2(const TexelView& in, std::int64_t x0, std::int64_t p, std::int64_t R,
                                                  const float* W, Lanes (&sums)[16]) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t t) { return cum[std::clamp<std::int64_t>(t, 0, 2 * R + 1)]; };
    const std::int64_t n = in.h;
    __m256 acc[8];
    for (__m256& v : acc) v = _mm256_setzero_ps();
    const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
    for (std::int64_t k = lo; k <= hi; ++k) heatmapAddRow16Avx2(in.row(k) + x0, W[k - p + R], acc);
    if (p - R < 0) heatmapAddRow16Avx2(in.row(0) + x0, cumAt(std::min(R - p, 2 * R + 1)), acc);
    if (p + R > n - 1) heatmapAddRow16Avx2(in.row(n - 1) + x0, total - cumAt(n - p + R), acc);
    for (int q = 0; q < 8; ++q) _mm256_storeu_ps(reinterpret_cast<float*>(&sums[2 * q]), acc[q]);
}
#endif

// The horizontal stepped pass of alpha alone, four samples side by side:
// lane j of output texel (i, y) is heatmapBlurAt's alpha of sample 4i + j of row
// y. Each lane adds its taps in heatmapBlurAt's order; taps off the row read 0,
// which leaves the sum as it is, and the ends' terms are 0 for lanes whose
// taps stay on the row, so every lane has the bits of the four-channel
// pass's alpha at a quarter of its multiply-adds.
void packedAlphaRows(const TexelView& in, const TexelView& out, std::int64_t x0, std::int64_t x1, std::int64_t y0,
                     std::int64_t y1, std::int64_t step, std::int64_t R, const float* W) {
    const float* cum = W + 2 * R + 1;
    const float total = cum[2 * R + 1];
    const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
    const std::int64_t n = in.w;
    // A part group on AVX2 is summed as a whole one, its texels past x1 on
    // the zeros past the row and left unwritten, which still beats four
    // texels at a time.
#if defined(__x86_64__)
    const bool wide = canvas::hasAvx2();
#else
    const bool wide = false;
#endif
    const std::int64_t xEnd = wide ? x0 + kHeatmapGroup : x1;
    // lines[m - first]: the alphas at m, m + step, m + 2 step and m + 3 step.
    const std::int64_t first = (4 * x0 - 1) * step - R;
    const std::int64_t last = (4 * (xEnd - 1) - 1) * step + R;
    // alphas[k - first]: the row's alpha at k, 0 off the row, as far as the
    // last line reads and a run of eight past it.
    const std::int64_t span = last - first + 1;
    // The whole group's sums read the alphas eight lines at a time: lines[8m
    // + j] is the alpha at m + j step, for the taps of every sample from the
    // first's.
    const std::int64_t count8 = 7 * 8 * step + 2 * R + 1;
    const auto size = static_cast<std::size_t>(span + 3 * step + 16);
    thread_local std::vector<float> lines, alphas;  // grow on a thread's first wide blurs, then no allocation
    float* const l4 =
        heatmapScratch(lines, wide ? 8 * static_cast<std::size_t>(count8 + 8) : 4 * static_cast<std::size_t>(span + 8));
    float* const as = heatmapScratch(alphas, size);
    const std::int64_t onFrom = std::clamp<std::int64_t>(-first, 0, static_cast<std::int64_t>(size));
    const std::int64_t onTo = std::clamp<std::int64_t>(n - first, onFrom, static_cast<std::int64_t>(size));
    for (std::int64_t y = y0; y < y1; ++y) {
        const Float4* row = in.row(y);
        const auto alpha = [&](std::int64_t k) { return k >= 0 && k < n ? row[k].w : 0.0f; };
        std::fill(as, as + onFrom, 0.0f);
        for (std::int64_t k = onFrom; k < onTo; ++k) as[k] = row[first + k].w;
        std::fill(as + onTo, as + size, 0.0f);
        Float4* target = out.row(y);
        const auto store = [&](std::int64_t i, Lanes s) {
            const std::int64_t p0 = (4 * i - 1) * step;
            Lanes low{}, high{};
            for (int j = 0; j < 4; ++j) {
                const std::int64_t p = p0 + j * step;
                if (p - R < 0) low[j] = alpha(0) * cumAt(std::min(R - p, 2 * R + 1));
                if (p + R > n - 1) high[j] = alpha(n - 1) * (total - cumAt(n - p + R));
            }
            s += low;
            s += high;
            const Lanes v = total <= 0 ? Lanes{} : s / total;
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        };
#if defined(__x86_64__)
        if (wide) {
            // Sixteen texels, two to a register: texel x0 + 2q's taps start
            // 8q step lines on, and its neighbour's are the high halves.
            Lanes s[kHeatmapGroup];
            heatmapInterleave8Avx2(as, step, count8, l4);
            heatmapTapSumsAvx2(l4, 8 * step, W, 2 * R + 1, s);
            for (std::int64_t o = 0; o < x1 - x0; ++o) store(x0 + o, s[o]);
            continue;
        }
#endif
        for (std::int64_t m = 0; m < span; ++m) {
            float* l = l4 + 4 * m;
            for (int j = 0; j < 4; ++j) l[j] = as[m + j * step];
        }
        const auto tapsOf = [&](std::int64_t i) { return l4 + 4 * ((4 * i - 1) * step - R - first); };
        // Four output texels at a time, so that their sums do not wait on
        // each other; each takes its taps in order as alone.
        std::int64_t i = x0;
        for (; i + 4 <= x1; i += 4) {
            const float* taps[4] = {tapsOf(i), tapsOf(i + 1), tapsOf(i + 2), tapsOf(i + 3)};
            Lanes s[4] = {};
            for (std::int64_t t = 0; t <= 2 * R; ++t) {
                const float w = W[t];
                for (int o = 0; o < 4; ++o) s[o] += loadLanes(taps[o] + 4 * t) * w;
            }
            for (int o = 0; o < 4; ++o) store(i + o, s[o]);
        }
        for (; i < x1; ++i) {
            const float* taps = tapsOf(i);
            Lanes s{};
            for (std::int64_t t = 0; t <= 2 * R; ++t) s += loadLanes(taps + 4 * t) * W[t];
            store(i, s);
        }
    }
}

}  // namespace

// One axis of a stepped blur: output texel (i, y) of a horizontal pass is
// the row blur of source row y at texel (i - 1) x step; output (x, j) of a
// vertical pass the column blur of source column x at (j - 1) x step.
void runHeatmapSteppedBlur(const gpu::Workgroup& wg) {
    const TexelView in(wg.texture(0)), out(wg.texture(1));
    const Heatmap::SteppedParams& P = *wg.buffer<const Heatmap::SteppedParams>(2);
    const float* W = wg.buffer<const float>(3);
    const std::int64_t R = Heatmap::blurRadius(P.sigma, false), step = std::max(P.step, 1);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, out.w), y1 = std::min(y0 + kHeatmapGroup, out.h);
    if (P.horizontal != 0 && P.packed != 0) {
        if (y1 > in.h) return;
        packedAlphaRows(in, out, x0, x1, y0, y1, step, R, W);
        return;
    }
    if (P.horizontal != 0) {
        if (y1 > in.h) return;
        const float total = W[2 * R + 1 + 2 * R + 1];
        for (std::int64_t y = y0; y < y1; ++y) {
            const Float4* line = in.row(y);
            Float4* target = out.row(y);
            const auto alone = [&](std::int64_t i) {
                const Lanes v =
                    heatmapBlurAt([&](std::int64_t k) { return lanes(line[k]); }, in.w, (i - 1) * step, R, W);
                target[i] = Float4{v[0], v[1], v[2], v[3]};
            };
            std::int64_t i = x0;
            // Four samples whose taps all lie on the row at a time, so that
            // their sums do not wait on each other: each adds its taps in
            // heatmapBlurAt's order, and neither end's term applies.
#if defined(__x86_64__)
            // Sixteen, two to a register, where the processor has AVX2. Near
            // the row's ends the taps read a copy of the row with zeros past
            // it: a sum starts at +0 and so is never -0, and adding +0 leaves
            // it as it is; the ends' terms follow, as in heatmapBlurAt.
            if (x1 - x0 == kHeatmapGroup && canvas::hasAvx2()) {
                const std::int64_t first = (x0 - 1) * step, n = in.w;
                const std::int64_t lo = first - R, hi = first + (kHeatmapGroup - 1) * step + R;
                const Float4* base = nullptr;
                if (lo >= 0 && hi <= n - 1) {
                    base = line + lo;
                } else {
                    thread_local std::vector<Float4> padded;  // grows once per thread, then stays
                    Float4* copy = heatmapScratch(padded, static_cast<std::size_t>(hi - lo + 1));
                    for (std::int64_t k = lo; k <= hi; ++k) copy[k - lo] = k >= 0 && k < n ? line[k] : Float4{};
                    base = copy;
                }
                const float* cum = W + 2 * R + 1;
                const auto cumAt = [&](std::int64_t j) { return cum[std::clamp<std::int64_t>(j, 0, 2 * R + 1)]; };
                // Sample o's taps start o step texels on.
                Lanes sums[kHeatmapGroup];
                heatmapTapPairsAvx2(reinterpret_cast<const float*>(base), 2 * step, step, W, 2 * R + 1, sums);
                for (int o = 0; o < kHeatmapGroup; ++o) {
                    const std::int64_t p = first + o * step;
                    Lanes sum = sums[o];
                    if (p - R < 0) sum += lanes(line[0]) * cumAt(std::min(R - p, 2 * R + 1));
                    if (p + R > n - 1) sum += lanes(line[n - 1]) * (total - cumAt(n - p + R));
                    const Lanes v = total <= 0 ? Lanes{} : sum / total;
                    target[x0 + o] = Float4{v[0], v[1], v[2], v[3]};
                }
                i = x1;
            }
#endif
            for (; i + 4 <= x1; i += 4) {
                const std::int64_t p0 = (i - 1) * step;
                if (p0 - R < 0 || p0 + 3 * step + R > in.w - 1) {
                    for (int o = 0; o < 4; ++o) alone(i + o);
                    continue;
                }
                Lanes sums[4] = {};
                for (std::int64_t t = 0; t <= 2 * R; ++t) {
                    const float w = W[t];
                    for (int o = 0; o < 4; ++o) sums[o] += lanes(line[p0 + o * step - R + t]) * w;
                }
                for (int o = 0; o < 4; ++o) {
                    const Lanes v = total <= 0 ? Lanes{} : sums[o] / total;
                    target[i + o] = Float4{v[0], v[1], v[2], v[3]};
                }
            }
            for (; i < x1; ++i) alone(i);
        }
        return;
    }
    if (x1 > in.w) return;
    const std::int64_t n = in.h;
    Lanes sums[kHeatmapGroup];
    for (std::int64_t j = y0; j < y1; ++j) {
        // The column blurs of the workgroup's columns side by side, row by row.
        const std::int64_t p = (j - 1) * step;
        const float* cum = W + 2 * R + 1;
        const float total = cum[2 * R + 1];
        const auto cumAt = [&](std::int64_t t) { return cum[std::clamp<std::int64_t>(t, 0, 2 * R + 1)]; };
        bool done = false;
#if defined(__x86_64__)
        if (x1 - x0 == kHeatmapGroup && canvas::hasAvx2()) {
            heatmapColumns16Avx2(in, x0, p, R, W, sums);
            done = true;
        }
#endif
        if (!done) {
            for (std::int64_t i = 0; i < kHeatmapGroup; ++i) sums[i] = Lanes{};
            const auto add = [&](std::int64_t row, float w) {
                const Float4* t = in.row(row) + x0;
                for (std::int64_t i = 0; i < x1 - x0; ++i) sums[i] += lanes(t[i]) * w;
            };
            const std::int64_t lo = std::max<std::int64_t>(0, p - R), hi = std::min(n - 1, p + R);
            for (std::int64_t k = lo; k <= hi; ++k) add(k, W[k - p + R]);
            if (p - R < 0) add(0, cumAt(std::min(R - p, 2 * R + 1)));
            if (p + R > n - 1) add(n - 1, total - cumAt(n - p + R));
        }
        Float4* target = out.row(j) + x0;
        for (std::int64_t i = 0; i < x1 - x0; ++i) {
            const Lanes v = total <= 0 ? Lanes{} : sums[i] / total;
            target[i] = Float4{v[0], v[1], v[2], v[3]};
        }
    }
}

}  // namespace oxle::effects::heatmap
