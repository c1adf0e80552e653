#include "effects/gaussian_blur.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#if defined(__x86_64__)
// GCC 12's AVX-512 intrinsics leave their unused pass-through operands
// uninitialised on purpose, which -Wuninitialized reports where they inline.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#include <immintrin.h>
#pragma GCC diagnostic pop
#endif

#include "effects/blur_map.h"
#include "effects/kernels/cubic_axis.h"
#include "effects/kernels/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"
#include "effects/toolkit.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr NumberParam kGaussianBlurAmount{kGaussianBlurId, "amount", 0};
constexpr NumberParam kGaussianBlurAmountX{kGaussianBlurId, "blur.amountX", 0};
constexpr NumberParam kGaussianBlurAmountY{kGaussianBlurId, "blur.amountY", 0};
constexpr FlagParam kGaussianBlurSeparate{kGaussianBlurId, "blur.separate", false};
constexpr FlagParam kGaussianBlurRepeatEdges{kGaussianBlurId, "repeatEdgePixels", false};
constexpr LayerParam kGaussianBlurMap{kGaussianBlurId, "blur.map"};
constexpr auto kGaussianBlurParams = paramTable(kGaussianBlurAmount, kGaussianBlurAmountX, kGaussianBlurAmountY,
                                                kGaussianBlurSeparate, kGaussianBlurRepeatEdges, kGaussianBlurMap);

// One row pass: workgroup (g, row) works out outputs 256 g .. 256 g + 255 of
// the row, output o at texel o x step + origin, from the taps -R .. R summed
// in order with the weights W; a row read turned is a column of the source,
// and a row written turned lands in a column of the destination. The
// workgroup holds 256 texels of the row's window at a time.
constexpr KernelSignature kRowKernel{"blur-gaussian",
                                     {256, 1, 1},
                                     "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
                                     "2 P: uniform GaussianParams, 3 W: storage array<f32>; "
                                     "workgroup tile: array<vec4f, 256>"};

// The cubic fill of a stepped blur's samples: one invocation per texel.
constexpr KernelSignature kGaussianBlurFillKernel{
    "blur-fill",
    {16, 16, 1},
    "0 samples: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, "
    "2 P: uniform BlurFillParams"};

constexpr int kRowGroup = 256;
static_assert(kRowKernel.workgroupSize.x == kRowGroup);
// Texels of a row's window held at once (the workgroup holds 256 at a time;
// a longer stretch only means fewer seams, the taps are added in the same
// order).
constexpr std::int64_t kStretch = 1024;
// The longest window held whole (256 KB of texels).
constexpr std::int64_t kWholeWindow = 16384;
// Rows of a pass worked out before they are stored. Written turned, the rows
// of a tile land side by side, so the stores fill whole cache lines instead
// of one texel of a line far from the last.
constexpr std::int64_t kRowTile = 8;
// Destinations of this many bytes and more are written past the caches.
constexpr std::int64_t kStreamBytes = std::int64_t{16} << 20;
// Invocations summed side by side where their taps overlap.
constexpr std::size_t kSideBySide = 8;

// Adds taps from .. to of neighbouring invocations (one for each K) to their
// sums: tap j of invocation k is window[k x step + j] times weight j, each
// sum taking its taps in the order of j.
template <std::size_t... K>
inline void addTapsSideBySide(const Lanes* window, std::int64_t step, const float* weights, std::int64_t from,
                              std::int64_t to, Lanes* sums, std::index_sequence<K...>) {
    Lanes acc[] = {sums[K]...};
    const Lanes* t[] = {(window + static_cast<std::int64_t>(K) * step)...};
    for (std::int64_t j = from; j <= to; ++j) {
        const float w = weights[j];
        ((acc[K] = acc[K] + t[K][j] * w), ...);
    }
    ((sums[K] = acc[K]), ...);
}

// The registers that sum a row's taps: 128 bits (always), or 256 or 512 bits
// where the processor has them. 512-bit sums are taken where neighbouring
// invocations read neighbouring texels (step 1).
enum class TapRegisters : std::uint8_t { Narrow, Avx, Avx512 };
// Invocations summed side by side in 256-bit registers (two to a register) and
// in 512-bit ones (four to a register).
constexpr std::size_t kAvxSideBySide = 16;
constexpr std::size_t kAvx512SideBySide = 32;

#if defined(__x86_64__)
TapRegisters tapRegisters() {
    static const TapRegisters r = __builtin_cpu_supports("avx512f") ? TapRegisters::Avx512
                                  : __builtin_cpu_supports("avx")   ? TapRegisters::Avx
                                                                    : TapRegisters::Narrow;
    return r;
}

// As addTapsSideBySide for kAvxSideBySide invocations: the same products and
// sums, lane by lane, in the same order of j (AVX has no fused multiply-add).
__attribute__((target("avx"))) void addTapsAvx(const Lanes* window, std::int64_t step, const float* weights,
                                               std::int64_t from, std::int64_t to, Lanes* sums) {
    constexpr std::size_t kPairs = kAvxSideBySide / 2;
    __m256 acc[kPairs];
    const float* t[kPairs];
    for (std::size_t p = 0; p < kPairs; ++p) {
        acc[p] = _mm256_loadu_ps(reinterpret_cast<const float*>(sums + 2 * p));
        t[p] = reinterpret_cast<const float*>(window + static_cast<std::int64_t>(2 * p) * step);
    }
    if (step == 1) {
        // Invocations 2p and 2p + 1 read neighbouring texels.
        for (std::int64_t j = from; j <= to; ++j) {
            const __m256 w = _mm256_set1_ps(weights[j]);
#pragma GCC unroll 8
            for (std::size_t p = 0; p < kPairs; ++p)
                acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(_mm256_loadu_ps(t[p] + 4 * j), w));
        }
    } else {
        const std::int64_t next = 4 * step;
        for (std::int64_t j = from; j <= to; ++j) {
            const __m256 w = _mm256_set1_ps(weights[j]);
#pragma GCC unroll 8
            for (std::size_t p = 0; p < kPairs; ++p) {
                const __m256 v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_loadu_ps(t[p] + 4 * j)),
                                                      _mm_loadu_ps(t[p] + 4 * j + next), 1);
                acc[p] = _mm256_add_ps(acc[p], _mm256_mul_ps(v, w));
            }
        }
    }
    for (std::size_t p = 0; p < kPairs; ++p) _mm256_storeu_ps(reinterpret_cast<float*>(sums + 2 * p), acc[p]);
}

// The same for kAvx512SideBySide invocations at step 1, four to a register.
// The products and sums name their rounding, so that they are never fused
// into one multiply-add (AVX-512 has it): each rounds as the narrow ones do.
__attribute__((target("avx512f"))) void addTapsAvx512(const Lanes* window, const float* weights, std::int64_t from,
                                                      std::int64_t to, Lanes* sums) {
    constexpr std::size_t kQuads = kAvx512SideBySide / 4;
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    __m512 acc[kQuads];
    const float* t = reinterpret_cast<const float*>(window);
    for (std::size_t q = 0; q < kQuads; ++q) acc[q] = _mm512_loadu_ps(reinterpret_cast<const float*>(sums + 4 * q));
    for (std::int64_t j = from; j <= to; ++j) {
        const __m512 w = _mm512_set1_ps(weights[j]);
#pragma GCC unroll 8
        for (std::size_t q = 0; q < kQuads; ++q)
            acc[q] = _mm512_add_round_ps(acc[q], _mm512_mul_round_ps(_mm512_loadu_ps(t + 16 * q + 4 * j), w, kRound),
                                         kRound);
    }
    for (std::size_t q = 0; q < kQuads; ++q) _mm512_storeu_ps(reinterpret_cast<float*>(sums + 4 * q), acc[q]);
}
#else
TapRegisters tapRegisters() { return TapRegisters::Narrow; }
void addTapsAvx(const Lanes*, std::int64_t, const float*, std::int64_t, std::int64_t, Lanes*) {}
void addTapsAvx512(const Lanes*, const float*, std::int64_t, std::int64_t, Lanes*) {}
#endif

// Stores a tile's column of kRowTile sums (`gap` sums apart) as texels
// line .. line + kRowTile - 1 past the cache: they fill whole cache lines
// that this pass never reads, so the lines need not be fetched first. False
// when the line is not aligned for it.
bool streamTile([[maybe_unused]] gpu::Float4* line, [[maybe_unused]] const Lanes* sums,
                [[maybe_unused]] std::int64_t gap) {
#if defined(__x86_64__)
    if (reinterpret_cast<std::uintptr_t>(line) % 64 != 0) return false;
    auto* out = reinterpret_cast<float*>(line);
    for (std::int64_t k = 0; k < kRowTile; ++k) { _mm_stream_ps(out + 4 * k, sums[k * gap]); }
    return true;
#else
    return false;
#endif
}
// Orders the streamed stores before whatever tells other threads the pass is done.
void finishStreams() {
#if defined(__x86_64__)
    _mm_sfence();
#endif
}

// One row of a Gaussian pass: its texels lie `stride` bytes apart (along a
// row of the texture, or down a column when the pass reads turned), and a
// read outside it is the clamped edge texel or 0.
struct PassLine {
    const std::byte* first;
    std::size_t stride;
    std::int64_t length;
    bool repeat;

    Float4 texel(std::int64_t x) const {
        Float4 v;
        std::memcpy(&v, first + static_cast<std::size_t>(x) * stride, sizeof v);
        return v;
    }
    Float4 tap(std::int64_t x) const {
        if (x >= 0 && x < length) return texel(x);
        return repeat ? texel(std::clamp<std::int64_t>(x, 0, length - 1)) : Float4{};
    }
    // Taps from .. from + count - 1 where they lie in the texture, or null
    // when they reach past the row or are not neighbours.
    const Lanes* inPlace(std::int64_t from, std::int64_t count) const {
        if (stride != sizeof(Lanes) || from < 0 || from + count > length) return nullptr;
        const std::byte* p = first + static_cast<std::size_t>(from) * stride;
        if (reinterpret_cast<std::uintptr_t>(p) % alignof(Lanes) != 0) return nullptr;
        return reinterpret_cast<const Lanes*>(p);
    }
    // Taps from .. from + count - 1 into tile.
    void load(std::int64_t from, std::int64_t count, Lanes* tile) const {
        const std::int64_t inside0 = std::clamp<std::int64_t>(-from, 0, count);
        const std::int64_t inside1 = std::clamp<std::int64_t>(length - from, inside0, count);
        const Lanes before = lanes(tap(-1)), after = lanes(tap(length));
        for (std::int64_t i = 0; i < inside0; ++i) tile[i] = before;
        // The texture is addressed only where the window overlaps it.
        if (inside0 < inside1) {
            const std::byte* p = first + static_cast<std::size_t>(from + inside0) * stride;
            for (std::int64_t i = inside0; i < inside1; ++i, p += stride) std::memcpy(tile + i, p, sizeof(Lanes));
        }
        for (std::int64_t i = inside1; i < count; ++i) tile[i] = after;
    }
};

// The sums of the first `active` invocations of workgroup g along one row of
// a Gaussian pass.
void gaussianRow(const GaussianParams& P, const float* weights, std::int64_t g, std::int64_t active,
                 const PassLine& line, Lanes* sum) {
    const std::int64_t step = P.step, R = P.radius;
    if (R == 0 || weights == nullptr) {
        for (std::int64_t i = 0; i < active; ++i) sum[i] = lanes(line.tap((kRowGroup * g + i) * step + P.origin));
        return;
    }
    for (std::int64_t i = 0; i < active; ++i) sum[i] = Lanes{};
    const std::int64_t start = kRowGroup * g * step + P.origin - R;
    // Invocations whose output lies beyond the row write nothing, so they are
    // not run, nor is the part of the window only they would read.
    const std::int64_t needed = (active - 1) * step + 1 + 2 * R;
    // The whole window is held at once when it fits: with no seams between
    // stretches every invocation's taps lie in one, and neighbours sum side
    // by side throughout (wide steps and radii would otherwise cross a seam
    // in almost every invocation).
    // Windows up to a stretch live on the stack; a wider whole window takes a
    // buffer of the pool thread, made once at its largest size.
    struct alignas(Lanes) Texel {
        float lanes[4];
    };
    const std::int64_t stretch = needed <= kWholeWindow ? needed : kStretch;
    Texel local[kStretch];
    Texel* held = local;
    if (stretch > kStretch) {
        thread_local std::vector<Texel> wide;
        if (wide.empty()) wide.resize(static_cast<std::size_t>(kWholeWindow));
        held = wide.data();
    }
    Lanes* tile = reinterpret_cast<Lanes*>(held);
    for (std::int64_t base = 0; base < needed; base += stretch) {
        const std::int64_t loads = std::min(stretch, needed - base);
        // A stretch inside a row of neighbouring texels is read where it lies;
        // others are gathered into the tile with their edge taps.
        const Lanes* window = line.inPlace(start + base, loads);
        if (!window) {
            line.load(start + base, loads, tile);
            window = tile;
        }
        // Tap j of invocation i is tile[i x step + j - base] times weight j, for
        // j in the part of 0..2R that this stretch holds. Neighbouring
        // invocations share the middle of their ranges, where their sums run
        // side by side.
        const auto lowTap = [&](std::int64_t i) { return std::max<std::int64_t>(0, base - i * step); };
        const auto highTap = [&](std::int64_t i) { return std::min<std::int64_t>(2 * R, base + loads - 1 - i * step); };
        const auto addTaps = [&](std::int64_t i, std::int64_t from, std::int64_t to) {
            addTapsSideBySide(window + (i * step - base), step, weights, from, to, sum + i, std::index_sequence<0>{});
        };
        const TapRegisters regs =
            step == 1 || tapRegisters() != TapRegisters::Avx512 ? tapRegisters() : TapRegisters::Avx;
        const auto n = static_cast<std::int64_t>(regs == TapRegisters::Avx512 ? kAvx512SideBySide
                                                 : regs == TapRegisters::Avx  ? kAvxSideBySide
                                                                              : kSideBySide);
        std::int64_t i = 0;
        for (; i + n <= active; i += n) {
            // The first invocation starts last and the last ends first.
            const std::int64_t shared0 = lowTap(i), shared1 = highTap(i + n - 1);
            if (shared0 > shared1) {
                for (std::int64_t q = i; q < i + n; ++q) addTaps(q, lowTap(q), highTap(q));
                continue;
            }
            for (std::int64_t q = i; q < i + n; ++q) addTaps(q, lowTap(q), shared0 - 1);
            if (regs == TapRegisters::Avx512) {
                addTapsAvx512(window + (i * step - base), weights, shared0, shared1, sum + i);
            } else if (regs == TapRegisters::Avx) {
                addTapsAvx(window + (i * step - base), step, weights, shared0, shared1, sum + i);
            } else {
                addTapsSideBySide(window + (i * step - base), step, weights, shared0, shared1, sum + i,
                                  std::make_index_sequence<kSideBySide>{});
            }
            for (std::int64_t q = i; q < i + n; ++q) addTaps(q, shared1 + 1, highTap(q));
        }
        for (; i < active; ++i) addTaps(i, lowTap(i), highTap(i));
    }
}

// Workgroups first .. last - 1 of a Gaussian pass, a tile of rows at a time.
void runGaussianRange(const gpu::Workgroup& wg, std::int64_t first, std::int64_t last) {
    const gpu::Texture& src = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const GaussianParams& P = *wg.buffer<const GaussianParams>(2);
    const float* weights = wg.buffer<const float>(3);
    const TexelView in(src), out(dst);
    const bool turned = P.readTurned == 1;
    const std::int64_t passW = turned ? in.h : in.w;
    const std::int64_t groups = wg.count.x;
    // Rows whose workgroup g is one of first .. last - 1.
    const auto rowsFrom = [&](std::int64_t index, std::int64_t g) {
        return index <= g ? 0 : (index - g + groups - 1) / groups;
    };
    Lanes sums[kRowTile][kRowGroup];
    // A picture larger than the caches is written past them; a smaller one
    // stays cached for the pass that reads it next.
    const bool stream = static_cast<std::int64_t>(out.pitch) * out.h >= kStreamBytes;
    for (std::int64_t g = 0; g < groups; ++g) {
        const std::int64_t active = std::clamp<std::int64_t>(std::int64_t{P.cols} - kRowGroup * g, 0, kRowGroup);
        const std::int64_t o0 = kRowGroup * g;
        const std::int64_t rowsEnd = rowsFrom(last, g);
        for (std::int64_t r0 = rowsFrom(first, g); r0 < rowsEnd && active > 0;) {
            const std::int64_t r1 = std::min(rowsEnd, (r0 / kRowTile + 1) * kRowTile);
            for (std::int64_t row = r0; row < r1; ++row) {
                const PassLine line{turned ? in.base + static_cast<std::size_t>(row) * sizeof(Float4)
                                           : in.base + static_cast<std::size_t>(row) * in.pitch,
                                    turned ? in.pitch : sizeof(Float4), passW, P.repeatEdges != 0};
                gaussianRow(P, weights, g, active, line, sums[row - r0]);
            }
            const auto texel = [&](std::int64_t row, std::int64_t i) {
                const Lanes& s = sums[row - r0][i];
                return Float4{s[0], s[1], s[2], s[3]};
            };
            if (P.writeTurned == 1) {
                const std::int64_t rows = std::min(r1, out.w) - r0;
                for (std::int64_t i = 0; i < active && o0 + i < out.h; ++i) {
                    Float4* line = out.row(o0 + i) + r0;
                    if (stream && rows == kRowTile && streamTile(line, sums[0] + i, kRowGroup)) continue;
                    for (std::int64_t k = 0; k < rows; ++k) line[k] = texel(r0 + k, i);
                }
            } else {
                for (std::int64_t row = r0; row < std::min(r1, out.h); ++row) {
                    Float4* line = out.row(row) + o0;
                    for (std::int64_t i = 0; i < active && o0 + i < out.w; ++i) line[i] = texel(row, i);
                }
            }
            r0 = r1;
        }
    }
    finishStreams();
}

void runGaussian(const gpu::Workgroup& wg) {
    const std::int64_t index = (std::int64_t{wg.id.z} * wg.count.y + wg.id.y) * wg.count.x + wg.id.x;
    runGaussianRange(wg, index, index + 1);
}

// Where one axis of a fill reads its samples: the clamped indices of the
// samples at -1 .. 2 around the texel and their weights, cubic or not.
struct FillAxis {
    bool cubic = false;
    float w[4] = {0, 1, 0, 0};
    std::int64_t at[4] = {};
};

FillAxis fillAxis(std::int64_t p, std::int64_t step, std::int64_t margin, std::int64_t samples) {
    FillAxis a;
    const std::int64_t cell = p / step;
    const float t = static_cast<float>(p - cell * step) / static_cast<float>(step);
    a.cubic = step > 1 && t > 0;
    if (a.cubic) cubicWeights(t, a.w);
    for (int i = 0; i < 4; ++i) a.at[i] = std::clamp<std::int64_t>(cell + margin + i - 1, 0, samples - 1);
    return a;
}

// Four columns of a fill row in one 512-bit register: the sums of the narrow
// loops below, lane by lane in the same order, the products and sums rounded
// on their own (never fused). A column that is not cubic takes its one
// sample alone: its lanes leave the other three taps out.
#if defined(__x86_64__)
__attribute__((target("avx512f"))) void fillFourAvx512(const Float4* const* lines, int j0, int j1, const float* wy,
                                                       const FillAxis* c, Float4* out) {
    constexpr int kRound = _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC;
    constexpr __mmask16 kAll = 0xffff;
    // Column k's weight in lanes 4k .. 4k + 3.
    const __m512i spread = _mm512_set_epi32(3, 3, 3, 3, 2, 2, 2, 2, 1, 1, 1, 1, 0, 0, 0, 0);
    __m512 wx[4];
    __mmask16 taps[4];
    for (int i = 0; i < 4; ++i) {
        taps[i] = 0;
        for (int k = 0; k < 4; ++k)
            if (c[k].cubic || i == 1) taps[i] = static_cast<__mmask16>(taps[i] | 0xf << (4 * k));
    }
    for (int i = 0; i < 4; ++i)
        wx[i] = _mm512_permutexvar_ps(spread,
                                      _mm512_broadcast_f32x4(_mm_set_ps(c[3].w[i], c[2].w[i], c[1].w[i], c[0].w[i])));
    __m512 sum = _mm512_setzero_ps();
    for (int j = j0; j <= j1; ++j) {
        const auto* line = reinterpret_cast<const float*>(lines[j]);
        const __m512 vy = _mm512_set1_ps(wy[j]);
        for (int i = 0; i < 4; ++i) {
            __m512 v = _mm512_broadcast_f32x4(_mm_loadu_ps(line + 4 * c[0].at[i]));
            v = _mm512_insertf32x4(v, _mm_loadu_ps(line + 4 * c[1].at[i]), 1);
            v = _mm512_insertf32x4(v, _mm_loadu_ps(line + 4 * c[2].at[i]), 2);
            v = _mm512_insertf32x4(v, _mm_loadu_ps(line + 4 * c[3].at[i]), 3);
            const __m512 k = _mm512_maskz_mul_round_ps(kAll, wx[i], vy, kRound);
            sum = _mm512_mask_add_round_ps(sum, taps[i], sum, _mm512_maskz_mul_round_ps(kAll, v, k, kRound), kRound);
        }
    }
    _mm512_storeu_ps(reinterpret_cast<float*>(out), sum);
}
#else
void fillFourAvx512(const Float4* const*, int, int, const float*, const FillAxis*, Float4*) {}
#endif

// The fill's workgroups are kFillSide x kFillSide.
constexpr std::uint32_t kFillSide = 16;
static_assert(kGaussianBlurFillKernel.workgroupSize.x == kFillSide &&
              kGaussianBlurFillKernel.workgroupSize.y == kFillSide);

void runGaussianBlurFill(const gpu::Workgroup& wg) {
    const gpu::Texture& samples = wg.texture(0);
    const gpu::Texture& dst = wg.texture(1);
    const BlurFillParams& P = *wg.buffer<const BlurFillParams>(2);
    const TexelView in(samples), out(dst);
    const std::int64_t sx = std::max(1, P.stepX), sy = std::max(1, P.stepY);
    const std::int64_t x0 = std::int64_t{wg.id.x} * kFillSide, y0 = std::int64_t{wg.id.y} * kFillSide;
    const std::int64_t nx = std::clamp<std::int64_t>(out.w - x0, 0, kFillSide);
    const std::int64_t ny = std::clamp<std::int64_t>(out.h - y0, 0, kFillSide);
    // The weights and sample indices depend on the column and on the row
    // alone, so they are worked out once for each.
    const bool wide = tapRegisters() == TapRegisters::Avx512;
    FillAxis columns[kFillSide];
    for (std::int64_t x = 0; x < nx; ++x) columns[x] = fillAxis(x0 + x, sx, P.marginX, in.w);
    for (std::int64_t y = 0; y < ny; ++y) {
        const FillAxis ay = fillAxis(y0 + y, sy, P.marginY, in.h);
        const int j0 = ay.cubic ? 0 : 1, j1 = ay.cubic ? 3 : 1;
        const Float4* lines[4];
        for (int j = j0; j <= j1; ++j) lines[j] = in.row(ay.at[j]);
        Float4* target = out.row(y0 + y) + x0;
        const auto store = [&](std::int64_t x, Lanes sum) { target[x] = {sum[0], sum[1], sum[2], sum[3]}; };
        for (std::int64_t x = 0; x < nx;) {
            // Four cubic columns side by side: four independent sums, each in the
            // order of a single texel's.
            if (wide && x + 4 <= nx) {
                fillFourAvx512(lines, j0, j1, ay.w, columns + x, target + x);
                x += 4;
                continue;
            }
            if (x + 4 <= nx && columns[x].cubic && columns[x + 1].cubic && columns[x + 2].cubic &&
                columns[x + 3].cubic) {
                const FillAxis* c = columns + x;
                Lanes s0{}, s1{}, s2{}, s3{};
                for (int j = j0; j <= j1; ++j) {
                    const Float4* line = lines[j];
                    const float wy = ay.w[j];
                    for (int i = 0; i < 4; ++i) {
                        s0 = s0 + lanes(line[c[0].at[i]]) * (c[0].w[i] * wy);
                        s1 = s1 + lanes(line[c[1].at[i]]) * (c[1].w[i] * wy);
                        s2 = s2 + lanes(line[c[2].at[i]]) * (c[2].w[i] * wy);
                        s3 = s3 + lanes(line[c[3].at[i]]) * (c[3].w[i] * wy);
                    }
                }
                store(x, s0);
                store(x + 1, s1);
                store(x + 2, s2);
                store(x + 3, s3);
                x += 4;
                continue;
            }
            const FillAxis& ax = columns[x];
            const int i0 = ax.cubic ? 0 : 1, i1 = ax.cubic ? 3 : 1;
            Lanes sum{};
            for (int j = j0; j <= j1; ++j) {
                for (int i = i0; i <= i1; ++i) sum = sum + lanes(lines[j][ax.at[i]]) * (ax.w[i] * ay.w[j]);
            }
            store(x, sum);
            ++x;
        }
    }
}

class GaussianBlur final : public Effect {
public:
    bool followsItsParameters(const core::SceneEffect& /*effect*/) const override { return true; }
    GaussianBlur(gpu::Context& context, BlurOptions options)
        : ctx_(context),
          options_(options),
          pool_(context),
          rows_(kernel(context, kRowKernel, runGaussian, runGaussianRange)),
          fill_(kernel(context, kGaussianBlurFillKernel, runGaussianBlurFill)),
          map_(context) {}

    int padding(const core::SceneEffect& effect, double scale) const override {
        if (kGaussianBlurRepeatEdges(effect)) return 0;
        const auto [x, y] = sides(effect);
        double r = std::min(std::max(x, y) * scale, kMaxBlurTexels);
        if (!(r >= 0)) r = 0;
        return static_cast<int>(std::ceil(r));
    }

    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override {
        if (!source || !destination) return;
        const bool repeat = kGaussianBlurRepeatEdges(effect);
        const gpu::Texture* map = kGaussianBlurMap.texture(inputs);
        if (!map) {
            separable(encoder, effect, 1.0, scale, repeat, source, destination, 0);
            return;
        }
        map_.encode(encoder, pool_, source, *map, destination, [&](double f, int level, const gpu::Texture& target) {
            separable(encoder, effect, f, scale, repeat, source, target, level);
        });
    }

private:
    std::pair<double, double> sides(const core::SceneEffect& effect) const {
        if (kGaussianBlurSeparate(effect))
            return {blurAmount(kGaussianBlurAmountX(effect)), blurAmount(kGaussianBlurAmountY(effect))};
        const double a = blurAmount(kGaussianBlurAmount(effect));
        return {a, a};
    }

    // The blur at f of the amount; a side too narrow to matter is left out.
    void separable(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double f, double scale, bool repeat,
                   const gpu::Texture& source, const gpu::Texture& destination, int level) {
        const auto [x, y] = sides(effect);
        const double wx = std::min(x * f * scale, kMaxBlurTexels), wy = std::min(y * f * scale, kMaxBlurTexels);
        if (wx == wy) {
            gaussian(encoder, wx, true, true, repeat, source, destination, level);
        } else if (wx / 3 < kNegligibleSigma || wy / 3 < kNegligibleSigma) {
            gaussian(encoder, std::max(wx, wy), wx > wy, wx <= wy, repeat, source, destination, level);
        } else {
            const gpu::Texture between =
                pool_.get(kSlotSeparateX + level, static_cast<int>(source.width()), static_cast<int>(source.height()));
            gaussian(encoder, wx, true, false, repeat, source, between, level);
            gaussian(encoder, wy, false, true, repeat, between, destination, level + 4);
        }
    }

    const Bind& weights(double sigma, int R) {
        if (weightsBuffer_ && weightsSigma_ == sigma && weightsRadius_ == R) return weightsBind_;
        std::vector<double> w(static_cast<std::size_t>(2 * R + 1));
        double total = 0;
        for (int i = -R; i <= R; ++i) {
            w[static_cast<std::size_t>(i + R)] = std::exp(-double(i) * i / (2 * sigma * sigma));
            total += w[static_cast<std::size_t>(i + R)];
        }
        std::vector<float> f(w.size());
        for (std::size_t i = 0; i < w.size(); ++i) f[i] = static_cast<float>(w[i] / total);
        weightsBytes_ = f.size() * sizeof(float);
        weightsBuffer_ = storageBuffer(ctx_, f.data(), weightsBytes_);
        weightsSigma_ = sigma;
        weightsRadius_ = R;
        weightsBind_ = Bind(weightsBuffer_, weightsBytes_);
        return weightsBind_;
    }

    void rowPass(gpu::CommandEncoder& encoder, const gpu::Texture& input, const gpu::Texture& output, bool readTurned,
                 bool writeTurned, int cols, int R, bool repeat, int step, const Bind& w) {
        GaussianParams record;
        record.radius = R;
        record.repeatEdges = repeat ? 1 : 0;
        record.readTurned = readTurned ? 1 : 0;
        record.writeTurned = writeTurned ? 1 : 0;
        record.step = step;
        record.origin = step == 1 ? 0 : -step;
        record.cols = cols;
        const std::uint32_t rows = readTurned ? input.width() : input.height();
        dispatch(ctx_, encoder, rows_, {input, output, uniform(ctx_, record), w},
                 (static_cast<std::uint32_t>(cols) + kRowGroup - 1) / kRowGroup, rows);
    }

    void gaussian(gpu::CommandEncoder& encoder, double radius, bool horizontal, bool vertical, bool repeat,
                  const gpu::Texture& source, const gpu::Texture& destination, int a) {
        const GaussianPlan plan = planGaussian(radius, options_.gaussianStepped);
        if ((!horizontal && !vertical) || radius <= 0 || plan.halfWidth < 1) {
            copyWhole(encoder, source, destination);
            return;
        }
        const int R = plan.halfWidth, step = plan.step;
        const Bind& w = weights(plan.sigma, R);
        const int W = static_cast<int>(source.width()), H = static_cast<int>(source.height());
        if (step == 1) {
            if (horizontal && vertical) {
                const gpu::Texture turned = pool_.get(kSlotTurned, H, W);
                rowPass(encoder, source, turned, false, true, W, R, repeat, 1, w);
                rowPass(encoder, turned, destination, false, true, H, R, repeat, 1, w);
            } else if (horizontal) {
                rowPass(encoder, source, destination, false, false, W, R, repeat, 1, w);
            } else {
                rowPass(encoder, source, destination, true, true, H, R, repeat, 1, w);
            }
            return;
        }
        const int sx = (W - 1) / step + 4, sy = (H - 1) / step + 4;
        gpu::Texture samples;
        if (horizontal && vertical) {
            const gpu::Texture turned = pool_.get(kSlotSteppedTurned + 2 * a, H, sx);
            samples = pool_.get(kSlotSteppedSamples + 2 * a, sx, sy);
            rowPass(encoder, source, turned, false, true, sx, R, repeat, step, w);
            rowPass(encoder, turned, samples, false, true, sy, R, repeat, step, w);
        } else if (horizontal) {
            samples = pool_.get(kSlotSteppedSamples + 2 * a, sx, H);
            rowPass(encoder, source, samples, false, false, sx, R, repeat, step, w);
        } else {
            samples = pool_.get(kSlotSteppedSamples + 2 * a, W, sy);
            rowPass(encoder, source, samples, true, true, sy, R, repeat, step, w);
        }
        BlurFillParams fill;
        fill.stepX = horizontal ? step : 1;
        fill.stepY = vertical ? step : 1;
        fill.marginX = horizontal ? 1 : 0;
        fill.marginY = vertical ? 1 : 0;
        dispatch(ctx_, encoder, fill_, {samples, destination, uniform(ctx_, fill)}, groups16(destination.width()),
                 groups16(destination.height()));
    }

    gpu::Context& ctx_;
    BlurOptions options_;
    TexturePool pool_;
    gpu::ComputeKernel rows_;
    gpu::ComputeKernel fill_;
    BlurMap map_;
    gpu::Buffer weightsBuffer_;
    std::size_t weightsBytes_ = 0;
    double weightsSigma_ = -1.0;
    int weightsRadius_ = -1;
    Bind weightsBind_;
};

}  // namespace

std::unique_ptr<Effect> makeGaussianBlur(gpu::Context& context, BlurOptions options) {
    return std::make_unique<GaussianBlur>(context, options);
}

std::span<const ParamSpec> gaussianBlurParams() { return kGaussianBlurParams; }

GaussianPlan planGaussian(double radius, bool stepped) {
    GaussianPlan plan;
    if (!(radius > 0)) return plan;
    plan.sigma = std::min(radius, kMaxBlurTexels) / 3;
    plan.halfWidth = plan.sigma < kNegligibleSigma ? 0 : static_cast<int>(std::ceil(3 * plan.sigma));
    if (!stepped || plan.sigma < 8) {
        plan.step = 1;
    } else if (plan.sigma < 16) {
        plan.step = 2;
    } else if (plan.sigma < 32) {
        plan.step = 4;
    } else if (plan.sigma < 64) {
        plan.step = 8;
    } else if (plan.sigma < 128) {
        plan.step = 16;
    } else {
        plan.step = 32;
    }
    return plan;
}

}  // namespace oxle::effects
