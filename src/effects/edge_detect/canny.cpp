// Edge Detect's Canny: non-maximum suppression of the blurred picture's
// gradient into weak and strong edges (eight texels at a time on AVX2, with
// the plain loop's bits) and hysteresis growing strong edges into the weak.
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/edge_detect.h"
#include "effects/edge_detect/passes.h"
#include "effects/edge_detect/slopes.h"
#include "effects/kernels/lanes.h"
#include "effects/texel_view.h"

namespace oxle::effects::edge_detect {
namespace {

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

}  // namespace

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

}  // namespace oxle::effects::edge_detect
