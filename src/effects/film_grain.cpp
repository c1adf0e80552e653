#include "effects/film_grain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>
#include <type_traits>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "canvas/curve_table.h"
#include "effects/display_convert.h"
#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kStock{kFilmGrainId, "grain.stock", 3};
constexpr ChoiceParam kFormat{kFilmGrainId, "grain.format", 5};
constexpr NumberParam kFilmGrainSize{kFilmGrainId, "grain.size", 100};
constexpr NumberParam kFilmGrainSoftness{kFilmGrainId, "grain.softness", 100};
constexpr NumberParam kFilmGrainAmount{kFilmGrainId, "grain.amount", 100};
constexpr FlagParam kAnimated{kFilmGrainId, "grain.animated", true};
constexpr NumberParam kFilmGrainSeed{kFilmGrainId, "grain.seed", 0};
constexpr NumberParam kShadows{kFilmGrainId, "grain.shadows", 100};
constexpr NumberParam kMidtones{kFilmGrainId, "grain.midtones", 100};
constexpr NumberParam kFilmGrainHighlights{kFilmGrainId, "grain.highlights", 100};
constexpr NumberParam kFilmGrainColorGrain{kFilmGrainId, "grain.color", 100};
constexpr NumberParam kClumping{kFilmGrainId, "grain.clumping", 50};
constexpr auto kFilmGrainParams =
    paramTable(kFormat, kStock, kFilmGrainAmount, kFilmGrainSize, kShadows, kMidtones, kFilmGrainHighlights,
               kFilmGrainColorGrain, kFilmGrainSoftness, kClumping, kAnimated, kFilmGrainSeed);

constexpr KernelSignature kGrainKernel{
    "film-grain",
    {32, 32, 1},
    "struct Params { umPerTexel: f32, softUm: f32, frame: i32, seed: i32, grainUm: vec4f, sigma: vec4f, "
    "response: vec4f, density: f32, mono: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(FilmGrain::Params) == 80);

constexpr double kFilmGrainPi = 3.14159265358979;
constexpr double kMeasuringArea = 1809.5573684677192;  // a 48 µm aperture, µm^2: 576 pi
constexpr double kDefaultCompWidth = 1920;
constexpr double kSoftnessUm = 3;           // µm of scan softness at 100 %
constexpr double kFilmGrainStrength = 2.5;  // density deviation per unit of granularity, size and amount
constexpr float kFilmBase = 0.004f;         // the base's light under black
constexpr float kLn10 = 2.302585f;
constexpr float kPoissonExact = 12;  // below this mean the count is drawn exactly
// Film under a texel and cloud sizes are held to a metre, so that the
// noise's single-precision sums stay finite at any scale.
constexpr double kMaxUm = 1e6;

// The three cloud sizes of a layer as multiples of its size, their shares
// and how far a cloud reaches in effective deviations.
constexpr float kSizes[3] = {0.6f, 1.0f, 1.6f};
constexpr float kShares[3] = {0.3f, 0.45f, 0.25f};
constexpr float kFilmGrainReach = 2.5f;

// What the noise of one layer needs, worked out once per layer and
// workgroup; a texel's noise is the sum of the clouds that reach it.
struct LayerSetup {
    float limit2[3];   // squared distance within which a cloud of size k counts
    float bound[3];    // that distance with a margin for rounding, µm
    float weight[3];   // a cloud's peak as the aperture sees it
    float halfInv[3];  // -0.5 / its effective variance
    float mean = 0;
    float invDeviation = 1;
    float span = 0;    // µm: the widest cloud's reach with a margin for rounding
    float cell = 1;    // µm: a film cell's side
    float lambda = 0;  // clouds per cell
    std::uint32_t key = 0;
};

LayerSetup setupLayer(const FilmGrain::Params& p, float size, int layer) {
    LayerSetup L;
    const float a = 0.35f * p.umPerTexel;
    const float aperture2 = a * a + p.softUm * p.softUm;
    const float s = std::max(size, std::sqrt(aperture2) / 3);
    const float pi = static_cast<float>(kFilmGrainPi);
    const float rho = p.density / (pi * s * s);
    float mean = 0, variance = 0, eff2Largest = aperture2;
    for (int k = 0; k < 3; ++k) {
        const float sk = kSizes[k] * s;
        const float sk2 = sk * sk;
        const float eff2 = sk2 + aperture2;
        mean += kShares[k] * 2 * pi * sk2 * (1 - std::exp(-0.5f * kFilmGrainReach * kFilmGrainReach));
        variance += kShares[k] * pi * sk2 * sk2 / eff2 * (1 - std::exp(-kFilmGrainReach * kFilmGrainReach));
        L.limit2[k] = kFilmGrainReach * kFilmGrainReach * eff2;
        L.bound[k] = 1.01f * std::sqrt(L.limit2[k]);
        L.weight[k] = sk2 / eff2;
        L.halfInv[k] = -0.5f / eff2;
        eff2Largest = eff2;
    }
    L.mean = mean * rho;
    L.invDeviation = 1 / std::sqrt(std::max(variance * rho, 1e-12f));
    L.span = 1.01f * kFilmGrainReach * std::sqrt(eff2Largest);
    L.cell = 2 * 1.6f * s;
    L.lambda = rho * L.cell * L.cell;
    L.key = static_cast<std::uint32_t>(p.frame) * 0x9e3779b9u ^ static_cast<std::uint32_t>(p.seed) * 0x85ebca6bu ^
            static_cast<std::uint32_t>(layer) * 0xc2b2ae35u;
    return L;
}

// The cells that hold every cloud that can reach positions from lo to hi on
// one axis, first to last.
struct CellSpan {
    std::int64_t first, last;
};
CellSpan cellsAround(const LayerSetup& L, float lo, float hi) {
    return {static_cast<std::int64_t>(std::floor((lo - L.span) / L.cell)),
            static_cast<std::int64_t>(std::floor((hi + L.span) / L.cell))};
}

// One cloud: its centre on the film (µm) and its size index.
struct Cloud {
    float x, y;
    std::int32_t k;
};

template <class F>
void forEachCloud(const LayerSetup& L, std::int64_t cx, std::int64_t cy, F&& f) {
    const std::uint32_t h0 = FilmGrain::hash(static_cast<std::uint32_t>(cx), static_cast<std::uint32_t>(cy), L.key);
    const int n = FilmGrain::poisson(L.lambda, h0);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t h = FilmGrain::hash(h0, static_cast<std::uint32_t>(i), 0x68e31da4u);
        const float x = (static_cast<float>(cx) + FilmGrain::unit(h)) * L.cell;
        const float y = (static_cast<float>(cy) + FilmGrain::unit(FilmGrain::hash(h, 1, 2))) * L.cell;
        const float pick = FilmGrain::unit(FilmGrain::hash(h, 3, 4));
        f(Cloud{x, y, pick < 0.3f ? 0 : (pick < 0.75f ? 1 : 2)});
    }
}

using Ints = std::int32_t __attribute__((vector_size(16)));
using FilmGrainLanes8 = float __attribute__((vector_size(32)));
using FilmGrainLanes16 = float __attribute__((vector_size(64)));

#if defined(__x86_64__)
// a x b + c rounded once on eight lanes. Not forced inline: it is inlined
// where its target allows it, in the kernels built for these lanes only.
[[gnu::target("avx2,fma")]] inline void filmGrainFma8(const FilmGrainLanes8& a, const FilmGrainLanes8& b, float c,
                                                      FilmGrainLanes8& out) {
    __m256 x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    const __m256 r = _mm256_fmadd_ps(x, y, _mm256_set1_ps(c));
    std::memcpy(&out, &r, sizeof out);
}
#endif

// a x b + c rounded once, lane by lane (4 or 8 lanes): the same value on
// every path, with the instruction or without it.
template <class V>
[[gnu::always_inline]] inline void filmGrainFma(const V& a, const V& b, float c, V& out) {
#if defined(__x86_64__)
    if constexpr (sizeof(V) == 32) {
        filmGrainFma8(a, b, c, out);
        return;
    }
#endif
    constexpr int N = sizeof(V) / sizeof(float);
    for (int j = 0; j < N; ++j) out[j] = std::fma(a[j], b[j], c);
}

// The polynomial of 2^f for |f| <= 0.5, highest power first: p = f k0 + k1,
// then p = p f + k for each further k, each step a fused multiply-add, so
// that every path and the plain loop round it alike.
constexpr float kExp2Fraction[] = {1.535336188319500e-4f,
                                   1.339887440266574e-3f,
                                   9.618437357674640e-3f,
                                   5.550332471162809e-2f,
                                   2.402264791363012e-1f,
                                   6.931472028550421e-1f,
                                   1.0f};
constexpr int kExp2Steps = sizeof(kExp2Fraction) / sizeof(float);

template <class V>
[[gnu::always_inline]] inline void filmGrainExp2Fraction(const V& f, V& p) {
    filmGrainFma(f, V{} + kExp2Fraction[0], kExp2Fraction[1], p);
    for (int k = 2; k < kExp2Steps; ++k) filmGrainFma(p, f, kExp2Fraction[k], p);
}

// exp(t) for -3.2 <= t <= 0 (one axis of a cloud within its reach), lane by
// lane on four or eight lanes: 2^n times the polynomial of the fraction,
// within 2e-7 relative. t is first held to -3.2. Vectors go by reference so
// that the eight-lane form compiles inside kernels built for AVX only.
template <class V, class I>
[[gnu::always_inline]] inline void expNear(const V& t, V& out) {
    const V held = t < -3.2f ? V{} - 3.2f : t;
    const V u = held * 1.44269504088896341f;
    const I n = __builtin_convertvector(u - 0.5f, I);  // towards zero: u - n in (-0.5, 0.5]
    const V f = u - __builtin_convertvector(n, V);
    V p;
    filmGrainExp2Fraction(f, p);
    const I bits = (n + 127) << 23;
    V scale;
    std::memcpy(&scale, &bits, sizeof scale);
    out = p * scale;
}

#if defined(__x86_64__)
// Every lane of sixteen. The sixteen-lane steps below take their zero-masked
// forms with it: the same instructions as the unmasked ones, whose undefined
// pass-through value GCC reports as uninitialised in some builds.
constexpr __mmask16 kAllLanes16 = 0xFFFF;

// expNear on M runs of sixteen lanes in fewer steps, with the same bits: t
// is held by one maximum, the integer part is rounded towards zero in place
// (the same value as the round trip through an integer, for |u| < 2^31) and
// the power of two is applied by scaling, exact here as the product is (the
// result is never subnormal). Not forced inline: it is inlined where its
// target allows it, in the sixteen-lane kernel only.
template <int M>
[[gnu::target("avx512f,avx512dq,fma")]] inline void filmGrainExpMany16(const FilmGrainLanes16 (&t)[M],
                                                                       FilmGrainLanes16 (&out)[M]) {
    using V = FilmGrainLanes16;
    V f[M], whole[M];
    __m512 p[M];
    for (int m = 0; m < M; ++m) {
        // Held to -3.2 by one maximum: it gives its second operand where
        // either is NaN, t here, as the selection does.
        __m512 tm;
        std::memcpy(&tm, &t[m], sizeof tm);
        const __m512 h = _mm512_maskz_max_ps(kAllLanes16, _mm512_set1_ps(-3.2f), tm);
        V held;
        std::memcpy(&held, &h, sizeof held);
        const V u = held * 1.44269504088896341f;
        __m512 below;
        const V shifted = u - 0.5f;
        std::memcpy(&below, &shifted, sizeof below);
        const __m512 n = _mm512_maskz_roundscale_ps(kAllLanes16, below, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
        std::memcpy(&whole[m], &n, sizeof n);
        f[m] = u - whole[m];
    }
    // The steps of filmGrainExp2Fraction, across the runs.
    __m512 x[M];
    for (int m = 0; m < M; ++m) std::memcpy(&x[m], &f[m], sizeof x[m]);
    for (int m = 0; m < M; ++m)
        p[m] = _mm512_fmadd_ps(x[m], _mm512_set1_ps(kExp2Fraction[0]), _mm512_set1_ps(kExp2Fraction[1]));
    for (int k = 2; k < kExp2Steps; ++k)
        for (int m = 0; m < M; ++m) p[m] = _mm512_fmadd_ps(p[m], x[m], _mm512_set1_ps(kExp2Fraction[k]));
    for (int m = 0; m < M; ++m) {
        __m512 n;
        std::memcpy(&n, &whole[m], sizeof n);
        const __m512 e = _mm512_maskz_scalef_ps(kAllLanes16, p[m], n);
        std::memcpy(&out[m], &e, sizeof e);
    }
}
#endif

// expNear on M runs at once, step by step across the runs, so that their
// chains overlap instead of each waiting on its own last step (the same
// operations lane by lane, so the same bits).
template <class V, class I, int M>
[[gnu::always_inline]] inline void filmGrainExpMany(const V (&t)[M], V (&out)[M]) {
#if defined(__x86_64__)
    if constexpr (sizeof(V) == 64) {
        filmGrainExpMany16<M>(t, out);
        return;
    }
#endif
    V f[M], p[M];
    I bits[M];
    for (int m = 0; m < M; ++m) {
        const V held = t[m] < -3.2f ? V{} - 3.2f : t[m];
        const V u = held * 1.44269504088896341f;
        const I n = __builtin_convertvector(u - 0.5f, I);
        f[m] = u - __builtin_convertvector(n, V);
        bits[m] = (n + 127) << 23;
    }
    for (int m = 0; m < M; ++m) filmGrainFma(f[m], V{} + kExp2Fraction[0], kExp2Fraction[1], p[m]);
    for (int k = 2; k < kExp2Steps; ++k)
        for (int m = 0; m < M; ++m) filmGrainFma(p[m], f[m], kExp2Fraction[k], p[m]);
    for (int m = 0; m < M; ++m) {
        V scale;
        std::memcpy(&scale, &bits[m], sizeof scale);
        out[m] = p[m] * scale;
    }
}

// The same on one value.
inline float expNearOne(float t) {
    const float held = t < -3.2f ? -3.2f : t;
    const float u = held * 1.44269504088896341f;
    const std::int32_t n = static_cast<std::int32_t>(u - 0.5f);
    const float f = u - static_cast<float>(n);
    float p = std::fma(f, kExp2Fraction[0], kExp2Fraction[1]);
    for (int k = 2; k < kExp2Steps; ++k) p = std::fma(p, f, kExp2Fraction[k]);
    const std::int32_t bits = (n + 127) << 23;
    float scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// What cloud c adds to the noise at (x, y): its Gaussian, the product of its
// two axes, where it reaches; 0 elsewhere.
inline float cloudAt(const LayerSetup& L, const Cloud& c, float x, float y) {
    const float dx = c.x - x, dy = c.y - y;
    const float dx2 = dx * dx, dy2 = dy * dy;
    if (!(dx2 + dy2 < L.limit2[c.k])) return 0;
    return expNearOne(dx2 * L.halfInv[c.k]) * (expNearOne(dy2 * L.halfInv[c.k]) * L.weight[c.k]);
}

inline float normalised(const LayerSetup& L, float sum) { return (sum - L.mean) * L.invDeviation; }

// The plain per-position sum: every cloud of the cells round (x, y), cell
// row by cell row; the kernel adds the same clouds in the same order.
float noiseAt(const LayerSetup& L, float x, float y) {
    const CellSpan sx = cellsAround(L, x, x), sy = cellsAround(L, y, y);
    float sum = 0;
    for (std::int64_t cy = sy.first; cy <= sy.last; ++cy)
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx)
            forEachCloud(L, cx, cy, [&](const Cloud& c) { sum += cloudAt(L, c, x, y); });
    return normalised(L, sum);
}

bool anyGrain(const FilmGrain::Params& p) { return p.sigma[0] > 0 || p.sigma[1] > 0 || p.sigma[2] > 0; }

// Whether red and blue have noise layers of their own.
bool ownLayers(const FilmGrain::Params& p) { return p.mono == 0 && p.response[3] > 0; }

// The texel darkened in density by the noise of its layers; noise(layer)
// gives the noise of layer 0 (red), 1 (green) or 2 (blue) at the texel.
template <class Noise>
Float4 shade(const FilmGrain::Params& p, Float4 raw, Noise&& noise) {
    if (!(raw.w > 0.000001f) || !anyGrain(p)) return raw;
    const Float4 lin{raw.x / raw.w, raw.y / raw.w, raw.z / raw.w, 1};
    const float g = noise(1);
    float n[3] = {g, g, g};
    if (ownLayers(p)) {
        const float c = p.response[3];
        const float q = 1 / std::sqrt((1 - c) * (1 - c) + c * c);
        n[0] = ((1 - c) * g + c * noise(0)) * q;
        n[2] = ((1 - c) * g + c * noise(2)) * q;
    }
    // The brightness the response follows, by the table encode (within 1e-5
    // of the curve): only the grain's strength depends on it.
    const float l =
        std::clamp(luma709(Float4{displayEncode(lin.x), displayEncode(lin.y), displayEncode(lin.z), 1}), 0.0f, 1.0f);
    const float w = p.response[0] * (1 - l) * (1 - l) + p.response[1] * 2 * l * (1 - l) + p.response[2] * l * l;
    float out[3] = {lin.x, lin.y, lin.z};
    for (int c = 0; c < 3; ++c) {
        if (out[c] < 0) continue;  // left as it is
        const float sw = p.sigma[c] * w;
        out[c] =
            std::max((out[c] + kFilmBase) * std::exp(kLn10 * (-sw * n[c] - 0.5f * kLn10 * sw * sw)) - kFilmBase, 0.0f);
    }
    return {out[0] * raw.w, out[1] * raw.w, out[2] * raw.w, raw.w};
}

// The texels a workgroup covers on each side (four times its invocations':
// the larger the tile, the fewer clouds of the cells round it are drawn by
// two workgroups), and the row stride of its sums (room for a last run of
// eight lanes past the side).
constexpr std::int64_t kFilmGrainTile = 128;
constexpr std::int64_t kStride = kFilmGrainTile + 8;

// Rows past the tile's that the runs of a cloud's box may write into (their
// sums are never read), so that a box takes a fixed number of rows.
constexpr std::int64_t kFilmGrainSpareRows = 7;

// One layer's noise sums over a workgroup's texels, row by row.
struct TileSums {
    float v[(kFilmGrainTile + kFilmGrainSpareRows) * kStride];
};

template <class V>
[[gnu::always_inline]] inline void loadRun(const float* p, V& v) {
    std::memcpy(&v, p, sizeof v);
}

// The first and last index (0 to n - 1) of the texel centres from lo to hi
// (film positions over the texel pitch, less the first centre's); false
// where there are none (or lo or hi is NaN).
inline bool boxIndices(float lo, float hi, std::int64_t n, std::int64_t& first, std::int64_t& last) {
    lo = std::ceil(lo);
    hi = std::floor(hi);
    if (!(hi >= 0 && lo < static_cast<float>(n) && lo <= hi)) return false;
    first = lo > 0 ? static_cast<std::int64_t>(lo) : 0;
    last = hi < static_cast<float>(n - 1) ? static_cast<std::int64_t>(hi) : n - 1;
    return true;
}

// Adds cloud c to the sums of the texels it reaches, on runs of N lanes (4
// or 8): the cloud's Gaussian is the product of its two axes, so it takes
// one exp per column and row of its box instead of one per texel. Texels of
// the box it does not reach add 0, which leaves their sums as they are. xs
// and ys hold the film positions of the workgroup's columns and rows; the
// box is found with a margin (bound), the reach itself decides.
template <class V, class I>
[[gnu::always_inline]] inline void addCloud(const LayerSetup& L, const Cloud& c, const float* xs, const float* ys,
                                            std::int64_t w, std::int64_t h, float firstX, float firstY, float perUm,
                                            float* sums) {
    constexpr std::int64_t N = sizeof(V) / sizeof(float);
    const float b = L.bound[c.k], lim = L.limit2[c.k], half = L.halfInv[c.k], weight = L.weight[c.k];
    std::int64_t c0 = 0, c1 = 0, r0 = 0, r1 = 0;
    if (!boxIndices((c.x - b) * perUm - firstX, (c.x + b) * perUm - firstX, w, c0, c1) ||
        !boxIndices((c.y - b) * perUm - firstY, (c.y + b) * perUm - firstY, h, r0, r1))
        return;
    if constexpr (N == 8) {
        // A box of up to 4 x 4 texels (most clouds): the exps of its columns
        // and rows side by side in one run.
        if (c1 - c0 < 4 && r1 - r0 < 4) {
            Lanes x, y;
            loadRun(xs + c0, x);
            loadRun(ys + r0, y);
            const Lanes dx = c.x - x, dy = c.y - y;
            const Lanes dx2 = dx * dx, dy2 = dy * dy;
            const V d2 = __builtin_shufflevector(dx2, dy2, 0, 1, 2, 3, 4, 5, 6, 7);
            V e;
            expNear<V, I>(d2 * half, e);
            const Lanes ex = __builtin_shufflevector(e, e, 0, 1, 2, 3);
            const Lanes ey = __builtin_shufflevector(e, e, 4, 5, 6, 7);
            const Lanes wy = ey * weight;
            // All four rows without a branch: a row past the box lies past
            // the reach (or past the tile, in the spare rows), so its lanes
            // add 0.
            float* row = sums + r0 * kStride + c0;
            for (int i = 0; i < 4; ++i, row += kStride) {
                const Lanes r2 = dx2 + dy2[i];
                const Lanes add = ex * wy[i];
                Lanes s;
                loadRun(row, s);
                s += r2 < lim ? add : Lanes{};
                std::memcpy(row, &s, sizeof s);
            }
            return;
        }
        // A box of up to 8 x 8 texels (the largest clouds at the usual
        // zooms): one run of exps for its columns and one for its rows, and
        // all eight rows without a branch, as above.
        if (c1 - c0 < 8 && r1 - r0 < 8) {
            V x, y;
            loadRun(xs + c0, x);
            loadRun(ys + r0, y);
            const V dx = c.x - x, dy = c.y - y;
            const V dx2 = dx * dx, dy2 = dy * dy;
            V ex, ey;
            expNear<V, I>(dx2 * half, ex);
            expNear<V, I>(dy2 * half, ey);
            const V wy = ey * weight;
            float* row = sums + r0 * kStride + c0;
            for (int i = 0; i < 8; ++i, row += kStride) {
                const V r2 = dx2 + dy2[i];
                const V add = ex * wy[i];
                V s;
                loadRun(row, s);
                s += r2 < lim ? add : V{};
                std::memcpy(row, &s, sizeof s);
            }
            return;
        }
    }
    float dy2[kStride], wy[kStride];
    for (std::int64_t r = r0; r <= r1; r += N) {
        V y;
        loadRun(ys + r, y);
        const V dy = c.y - y, d2 = dy * dy;
        V e;
        expNear<V, I>(d2 * half, e);
        const V we = e * weight;
        std::memcpy(dy2 + r, &d2, sizeof d2);
        std::memcpy(wy + r, &we, sizeof we);
    }
    for (std::int64_t cb = c0; cb <= c1; cb += N) {
        V x;
        loadRun(xs + cb, x);
        const V dx = c.x - x, dx2 = dx * dx;
        V ex;
        expNear<V, I>(dx2 * half, ex);
        for (std::int64_t r = r0; r <= r1; ++r) {
            if (!(dy2[r] < lim)) continue;  // no texel of the row is reached
            const V r2 = dx2 + dy2[r];
            const V e = ex * wy[r];
            float* row = sums + r * kStride + cb;
            V s;
            loadRun(row, s);
            s += r2 < lim ? e : V{};
            std::memcpy(row, &s, sizeof s);
        }
    }
}

// FilmGrain::hash on N lanes (4 or 8), lane by lane.
template <class U>
[[gnu::always_inline]] inline void hashRun(const U& a, const U& b, std::uint32_t c, U& out) {
    U h = (a * 0x8da6b343u) ^ (b * 0xd8163841u) ^ (c * 0xcb1ab31fu);
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    out = h ^ (h >> 16);
}

// FilmGrain::unit on N lanes: the top 24 bits are exact in a signed int.
template <class V, class I, class U>
[[gnu::always_inline]] inline void unitRun(const U& h, V& out) {
    out = __builtin_convertvector(__builtin_convertvector(h >> 8, I), V) / 16777216.0f;
}

// The clouds of one run of N lanes: each lane's cloud `at` of the cell
// whose hash is h0 and whose column is cellX, in cell row cellY.
template <class V, class I, class U>
[[gnu::always_inline]] inline void cloudRun(const LayerSetup& L, const U& h0, const U& at, const V& cellX, float cellY,
                                            float* xs, float* ys, std::int32_t* ks) {
    U h, hy, hk;
    hashRun<U>(h0, at, 0x68e31da4u, h);
    hashRun<U>(h, U{} + 1u, 2, hy);
    hashRun<U>(h, U{} + 3u, 4, hk);
    V ux, uy, pick;
    unitRun<V, I, U>(h, ux);
    unitRun<V, I, U>(hy, uy);
    unitRun<V, I, U>(hk, pick);
    const V x = (cellX + ux) * L.cell, y = (cellY + uy) * L.cell;
    // Each comparison goes straight into a selection: one kept as a
    // register of integers is taken apart lane by lane on sixteen lanes.
    const I k = pick < 0.3f ? I{} : (pick < 0.75f ? I{} + 1 : I{} + 2);
    std::memcpy(xs, &x, sizeof x);
    std::memcpy(ys, &y, sizeof y);
    std::memcpy(ks, &k, sizeof k);
}

// The clouds of cell (cx, cy), as forEachCloud makes them, N at a time; n
// of them, with room for a run past the last.
constexpr int kCellRoom = 48;
static_assert(FilmGrain::kMaxClouds + 7 <= kCellRoom);
// The clouds of two neighbouring cells of a row, one after the other, and a
// run of eight past the last.
constexpr int kFilmGrainPairRoom = 2 * kCellRoom;
static_assert(2 * FilmGrain::kMaxClouds + 8 <= kFilmGrainPairRoom);
// The same with a run of sixteen past the last.
constexpr int kFilmGrainPairRoom16 = 112;
static_assert(2 * FilmGrain::kMaxClouds + 16 <= kFilmGrainPairRoom16 &&
              FilmGrain::kMaxClouds + kCellRoom <= kFilmGrainPairRoom16);

template <class V, class I, class U>
[[gnu::always_inline]] inline int cellClouds(const LayerSetup& L, std::int64_t cx, std::int64_t cy, std::uint32_t h0,
                                             int n, float* xs, float* ys, std::int32_t* ks) {
    constexpr int N = sizeof(V) / sizeof(float);
    U index;
    for (int j = 0; j < N; ++j) index[j] = static_cast<std::uint32_t>(j);
    const V fx = V{} + static_cast<float>(cx);
    const float fy = static_cast<float>(cy);
    for (int i = 0; i < n; i += N) {
        cloudRun<V, I, U>(L, U{} + h0, index + static_cast<std::uint32_t>(i), fx, fy, xs + i, ys + i, ks + i);
    }
    return n;
}

// The clouds of `cells` neighbouring cells of a row from (cx, cy) (hashes
// and counts as grainCounts draws them), as forEachCloud makes them, each
// cell's right after the last's, so that the runs of N lanes go across
// cells with none left empty; first[j] is where cell j's clouds start,
// first[cells] past the last. Two runs past the last hold clouds at the
// film's origin, worked out and never added.
constexpr int kFilmGrainRowRoom = 32 * FilmGrain::kMaxClouds + 64;

template <class V, class I, class U>
[[gnu::always_inline]] inline void filmGrainRowClouds(const LayerSetup& L, std::int64_t cx, std::int64_t cy, int cells,
                                                      const std::uint32_t* hashes, const std::int32_t* counts,
                                                      std::int32_t* first, float* xs, float* ys, std::int32_t* ks) {
    constexpr int N = sizeof(V) / sizeof(float);
    static_assert(32 * FilmGrain::kMaxClouds + 3 * N <= kFilmGrainRowRoom);
    // Each lane's cell hash, index in its cell and cell column.
    std::uint32_t laneHash[kFilmGrainRowRoom], laneIndex[kFilmGrainRowRoom];
    float laneCell[kFilmGrainRowRoom];
    U index;
    for (int j = 0; j < N; ++j) index[j] = static_cast<std::uint32_t>(j);
    int total = 0;
    for (int c = 0; c < cells; ++c) {
        first[c] = total;
        const U h = U{} + hashes[c];
        const V fc = V{} + static_cast<float>(cx + c);
        for (int i = 0; i < counts[c]; i += N) {
            const U at = index + static_cast<std::uint32_t>(i);
            std::memcpy(laneHash + total + i, &h, sizeof h);
            std::memcpy(laneIndex + total + i, &at, sizeof at);
            std::memcpy(laneCell + total + i, &fc, sizeof fc);
        }
        total += counts[c];
    }
    first[cells] = total;
    for (int i = 0; i < 2 * N; i += N) {
        const U none{};
        const V origin{};
        std::memcpy(laneHash + total + i, &none, sizeof none);
        std::memcpy(laneIndex + total + i, &none, sizeof none);
        std::memcpy(laneCell + total + i, &origin, sizeof origin);
    }
    const float fy = static_cast<float>(cy);
    for (int i = 0; i < total + N; i += N) {
        U h0, at;
        V fc;
        std::memcpy(&h0, laneHash + i, sizeof h0);
        std::memcpy(&at, laneIndex + i, sizeof at);
        std::memcpy(&fc, laneCell + i, sizeof fc);
        cloudRun<V, I, U>(L, h0, at, fc, fy, xs + i, ys + i, ks + i);
    }
}

// Whether any lane of v (4 or 8) is not 0: its halves or'ed together until
// one lane is left.
template <class I>
[[gnu::always_inline]] inline bool filmGrainAnyLane(const I& v) {
    I o = v;
    if constexpr (sizeof(I) == 32) {
        o |= __builtin_shufflevector(o, o, 4, 5, 6, 7, 0, 1, 2, 3);
        o |= __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5);
        o |= __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6);
    } else {
        o |= __builtin_shufflevector(o, o, 2, 3, 0, 1);
        o |= __builtin_shufflevector(o, o, 1, 0, 3, 2);
    }
    return o[0] != 0;
}

// The hashes and cloud counts of the kFilmGrainCountRuns x N cells from
// (cx, cy) along the row, as forEachCloud draws them (those past the
// `cells` the row still needs may be left out): below the exact draw's
// limit the draws run side by side, one step of each at a time, each lane
// with FilmGrain::poisson's operations in its order (the steps' index is
// the same in every lane), several runs at once so that their chains of
// hashes overlap; larger means take FilmGrain::poisson per cell.
constexpr int kFilmGrainCountRuns = 4;

// The runs drawn at once on N lanes: two of sixteen, as a tile's row of
// cells (about ninety at the defaults) is then split with little to spare.
template <class V>
constexpr int filmGrainCountRuns() {
    return sizeof(V) == 64 ? 2 : kFilmGrainCountRuns;
}

#if defined(__x86_64__)
// Whether any of sixteen lanes is above `limit`, by one comparison into a
// mask.
[[gnu::target("avx512f")]] inline bool filmGrainAnyAbove16(const FilmGrainLanes16& v, float limit) {
    __m512 x;
    std::memcpy(&x, &v, sizeof x);
    return _mm512_cmp_ps_mask(x, _mm512_set1_ps(limit), _CMP_GT_OQ) != 0;
}

// A value in all sixteen lanes, loaded once.
[[gnu::target("avx512f")]] inline void filmGrainSplat16(const float& v, FilmGrainLanes16& out) {
    const __m512 x = _mm512_set1_ps(v);
    std::memcpy(&out, &x, sizeof out);
}
#endif

// Whether any of sixteen lanes is above `limit`: the largest, halves
// against halves.
template <class V>
[[gnu::always_inline]] inline bool filmGrainAnyAbove(const V& v, float limit) {
#if defined(__x86_64__)
    return filmGrainAnyAbove16(v, limit);
#else
    V o = v;
    V t = __builtin_shufflevector(o, o, 8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 4, 5, 6, 7, 0, 1, 2, 3, 12, 13, 14, 15, 8, 9, 10, 11);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    o = t > o ? t : o;
    t = __builtin_shufflevector(o, o, 1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    o = t > o ? t : o;
    return o[0] > limit;
#endif
}

template <class V, class I, class U>
[[gnu::always_inline]] inline void grainCounts(const LayerSetup& L, std::int64_t cx, std::int64_t cy,
                                               std::int64_t cells, std::uint32_t* hashes, std::int32_t* counts) {
    constexpr int N = sizeof(V) / sizeof(float), M = filmGrainCountRuns<V>();
    U h0[M];
    for (int m = 0; m < M; ++m) {
        U col;
        for (int j = 0; j < N; ++j) col[j] = static_cast<std::uint32_t>(cx + m * N + j);
        hashRun<U>(col, U{} + static_cast<std::uint32_t>(cy), L.key, h0[m]);
        std::memcpy(hashes + m * N, &h0[m], sizeof h0[m]);
    }
    if (!(L.lambda < kPoissonExact)) {
        for (int j = 0; j < M * N && j < cells; ++j) counts[j] = FilmGrain::poisson(L.lambda, hashes[j]);
        return;
    }
    const float limit = std::exp(-L.lambda);
    if constexpr (sizeof(V) == 64) {
        // The product only falls (each unit is below 1), so a lane's count
        // is the number of steps whose product is still above the limit, up
        // to the last step the exact draw takes: the same counts, with each
        // comparison straight into a selection (see cloudRun).
        V p[M];
        I n[M];
        U s[M];
        for (int m = 0; m < M; ++m) {
            p[m] = V{} + 1.0f;
            n[m] = I{};
            s[m] = h0[m];
        }
        for (int k = 0; k < FilmGrain::kMaxClouds; ++k) {
            V highest = V{} + limit;
            for (int m = 0; m < M; ++m) {
                hashRun<U>(s[m], U{} + 0x51ed27u, static_cast<std::uint32_t>(k), s[m]);
                V u;
                unitRun<V, I, U>(s[m], u);
                p[m] *= u;
                n[m] += p[m] > limit ? I{} + 1 : I{};
                highest = p[m] > highest ? p[m] : highest;
            }
            if (!filmGrainAnyAbove(highest, limit)) break;
        }
        for (int m = 0; m < M; ++m) std::memcpy(counts + m * N, &n[m], sizeof n[m]);
    } else {
        V p[M];
        I open[M], n[M];  // open: -1 while the lane's draw goes on
        U s[M];
        for (int m = 0; m < M; ++m) {
            p[m] = V{} + 1.0f;
            open[m] = I{} - 1;
            n[m] = I{};
            s[m] = h0[m];
        }
        for (int k = 0;; ++k) {
            I anyOpen{};
            for (int m = 0; m < M; ++m) {
                hashRun<U>(s[m], U{} + 0x51ed27u, static_cast<std::uint32_t>(k), s[m]);
                V u;
                unitRun<V, I, U>(s[m], u);
                p[m] *= u;
                const I stop = (p[m] <= limit) | (I{} + k > FilmGrain::kMaxClouds - 1);
                n[m] = (open[m] & stop) ? I{} + k : n[m];
                open[m] &= ~stop;
                anyOpen |= open[m];
            }
            if (!filmGrainAnyLane(anyOpen)) break;
        }
        for (int m = 0; m < M; ++m) std::memcpy(counts + m * N, &n[m], sizeof n[m]);
    }
}

// The clouds of one cell, eight at a time: which of them have a box of at
// most 4 x 4 texels, where it starts, and the exps of its columns and rows,
// as addCloud's first path works them out (the same operations lane by
// lane), so that the exps of eight clouds run side by side.
struct FilmGrainSmallBoxes {
    std::int32_t small[kCellRoom];  // -1: a box of at most 4 x 4 texels
    std::int32_t c0[kCellRoom], r0[kCellRoom];
    float lim[kCellRoom];
    float ex[kCellRoom][4], dx2[kCellRoom][4];  // per cloud, its four columns
    float wy[4][kCellRoom], dy2[4][kCellRoom];  // per row of the box, all clouds
};

// floor and ceil lane by lane for |v| < 2^22 (the caller keeps to that).
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainFloorCeil(const V& v, V& floor, V& ceil) {
    const V t = __builtin_convertvector(__builtin_convertvector(v, I), V);  // towards zero
    floor = t > v ? t - 1.0f : t;
    ceil = t < v ? t + 1.0f : t;
}

// boxIndices on eight lanes: first and last index as floats and whether
// the box holds texel centres; lanes whose positions are out of the range
// the lane floor keeps to are marked not valid.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBoxRun(const V& lo, const V& hi, float n, V& first, V& last, I& valid) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22
    const I inRange = (lo > -kLaneRange) & (lo < kLaneRange) & (hi > -kLaneRange) & (hi < kLaneRange);
    const V l = inRange ? lo : V{}, u = inRange ? hi : V{};
    V lf, lc, uf, uc;
    filmGrainFloorCeil<V, I>(l, lf, lc);
    filmGrainFloorCeil<V, I>(u, uf, uc);
    valid = inRange & (uf >= 0) & (lc < n) & (lc <= uf);
    first = lc > 0 ? lc : V{};
    last = uf < n - 1 ? uf : V{} + (n - 1);
}

// Eight clouds from i: their places, and which of the three sizes each has.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainCloudsAt(const float* cloudX, const float* cloudY,
                                                     const std::int32_t* cloudK, int i, V& x, V& y, I& k0, I& k1) {
    I k;
    loadRun(cloudX + i, x);
    loadRun(cloudY + i, y);
    std::memcpy(&k, cloudK + i, sizeof k);
    k0 = k == 0;
    k1 = k == 1;
}

// Each lane's value of a setting held per size.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBySize(const I& k0, const I& k1, const float (&v)[3], V& out) {
    out = k0 ? V{} + v[0] : (k1 ? V{} + v[1] : V{} + v[2]);
}

template <class V, class I>
[[gnu::always_inline]] inline void filmGrainBoxes(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                  const std::int32_t* cloudK, int n, std::int64_t x0, std::int64_t y0,
                                                  std::int64_t w, std::int64_t h, float um, float firstX, float firstY,
                                                  float perUm, FilmGrainSmallBoxes& out) {
    for (int i = 0; i < n; i += 8) {
        V x, y;
        I k0, k1;
        filmGrainCloudsAt<V, I>(cloudX, cloudY, cloudK, i, x, y, k0, k1);
        V b;
        filmGrainBySize<V, I>(k0, k1, L.bound, b);
        V lim;
        filmGrainBySize<V, I>(k0, k1, L.limit2, lim);
        V half;
        filmGrainBySize<V, I>(k0, k1, L.halfInv, half);
        V weight;
        filmGrainBySize<V, I>(k0, k1, L.weight, weight);
        V c0, c1, r0, r1;
        I validX, validY;
        filmGrainBoxRun<V, I>((x - b) * perUm - firstX, (x + b) * perUm - firstX, static_cast<float>(w), c0, c1,
                              validX);
        filmGrainBoxRun<V, I>((y - b) * perUm - firstY, (y + b) * perUm - firstY, static_cast<float>(h), r0, r1,
                              validY);
        const I small = validX & validY & (c1 - c0 < 4.0f) & (r1 - r0 < 4.0f);
        const I ic0 = small ? __builtin_convertvector(c0, I) : I{};
        const I ir0 = small ? __builtin_convertvector(r0, I) : I{};
        std::memcpy(out.small + i, &small, sizeof small);
        std::memcpy(out.c0 + i, &ic0, sizeof ic0);
        std::memcpy(out.r0 + i, &ir0, sizeof ir0);
        std::memcpy(out.lim + i, &lim, sizeof lim);
        V ex[4], dx2[4];
        const I cx = ic0 + static_cast<std::int32_t>(x0), ry = ir0 + static_cast<std::int32_t>(y0);
        for (int j = 0; j < 4; ++j) {
            // The positions of xs and ys in sumTile, worked out the same way.
            const V px = (__builtin_convertvector(cx + j, V) + 0.5f) * um;
            const V py = (__builtin_convertvector(ry + j, V) + 0.5f) * um;
            const V dx = x - px, dy = y - py;
            dx2[j] = dx * dx;
            const V dy2 = dy * dy;
            V e, f;
            expNear<V, I>(dx2[j] * half, e);
            expNear<V, I>(dy2 * half, f);
            ex[j] = e;
            const V wy = f * weight;
            std::memcpy(out.wy[j] + i, &wy, sizeof wy);
            std::memcpy(out.dy2[j] + i, &dy2, sizeof dy2);
        }
        // Each cloud's four columns side by side: a 4 x 4 transpose in each
        // half.
        const auto transposeOut = [&](const V* v, float(*dst)[4]) {
            const V t0 = __builtin_shufflevector(v[0], v[1], 0, 8, 1, 9, 4, 12, 5, 13);
            const V t1 = __builtin_shufflevector(v[0], v[1], 2, 10, 3, 11, 6, 14, 7, 15);
            const V t2 = __builtin_shufflevector(v[2], v[3], 0, 8, 1, 9, 4, 12, 5, 13);
            const V t3 = __builtin_shufflevector(v[2], v[3], 2, 10, 3, 11, 6, 14, 7, 15);
            const V u[4] = {__builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15),
                            __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13),
                            __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15)};
            for (int j = 0; j < 4; ++j) {
                const Lanes lo = __builtin_shufflevector(u[j], u[j], 0, 1, 2, 3);
                const Lanes hi = __builtin_shufflevector(u[j], u[j], 4, 5, 6, 7);
                std::memcpy(dst[i + j], &lo, sizeof lo);
                std::memcpy(dst[i + j + 4], &hi, sizeof hi);
            }
        };
        transposeOut(ex, out.ex);
        transposeOut(dx2, out.dx2);
    }
}

// Adds a small-box cloud worked out by filmGrainBoxes to the sums: all four
// rows without a branch, as addCloud's first path does.
[[gnu::always_inline]] inline void filmGrainAddSmallBox(const FilmGrainSmallBoxes& b, int i, float* sums) {
    Lanes ex, dx2;
    std::memcpy(&ex, b.ex[i], sizeof ex);
    std::memcpy(&dx2, b.dx2[i], sizeof dx2);
    const float lim = b.lim[i];
    float* row = sums + std::int64_t{b.r0[i]} * kStride + b.c0[i];
    for (int j = 0; j < 4; ++j, row += kStride) {
        const Lanes r2 = dx2 + b.dy2[j][i];
        const Lanes add = ex * b.wy[j][i];
        Lanes s;
        loadRun(row, s);
        s += r2 < lim ? add : Lanes{};
        std::memcpy(row, &s, sizeof s);
    }
}

// The texels all clouds of a cell can reach, as a block of at most 8 x 8
// (the union of the boxes addCloud works out for them, lane by lane by
// filmGrainBoxRun): its first column and row, and whether any cloud reaches
// the tile at all. False where the block is larger or a cloud lies outside
// the lane floor's range: the cell then takes the per-cloud paths.
template <class V, class I>
[[gnu::always_inline]] inline bool grainCellBlockOf(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                    const std::int32_t* cloudK, int n, std::int64_t w, std::int64_t h,
                                                    float firstX, float firstY, float perUm, std::int32_t& col,
                                                    std::int32_t& row, bool& any) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22, as filmGrainBoxRun
    constexpr float kNone = 1e9f;
    V c0min = V{} + kNone, r0min = V{} + kNone, c1max = V{} - kNone, r1max = V{} - kNone;
    I outside = I{};
    I lane;
    for (int j = 0; j < 8; ++j) lane[j] = j;
    for (int i = 0; i < n; i += 8) {
        V x, y;
        I k0, k1;
        filmGrainCloudsAt<V, I>(cloudX, cloudY, cloudK, i, x, y, k0, k1);
        const I real = lane < n - i;
        V b;
        filmGrainBySize<V, I>(k0, k1, L.bound, b);
        const V lx = (x - b) * perUm - firstX, hx = (x + b) * perUm - firstX;
        const V ly = (y - b) * perUm - firstY, hy = (y + b) * perUm - firstY;
        const I inRange = (lx > -kLaneRange) & (lx < kLaneRange) & (hx > -kLaneRange) & (hx < kLaneRange) &
                          (ly > -kLaneRange) & (ly < kLaneRange) & (hy > -kLaneRange) & (hy < kLaneRange);
        outside |= real & ~inRange;
        V c0, c1, r0, r1;
        I validX, validY;
        filmGrainBoxRun<V, I>(lx, hx, static_cast<float>(w), c0, c1, validX);
        filmGrainBoxRun<V, I>(ly, hy, static_cast<float>(h), r0, r1, validY);
        const I valid = real & validX & validY;
        c0min = (valid & (c0 < c0min)) ? c0 : c0min;
        r0min = (valid & (r0 < r0min)) ? r0 : r0min;
        c1max = (valid & (c1 > c1max)) ? c1 : c1max;
        r1max = (valid & (r1 > r1max)) ? r1 : r1max;
    }
    float a = kNone, b = kNone, c = -kNone, d = -kNone;
    bool out = false;
    for (int j = 0; j < 8; ++j) {
        a = std::min(a, c0min[j]);
        b = std::min(b, r0min[j]);
        c = std::max(c, c1max[j]);
        d = std::max(d, r1max[j]);
        out |= outside[j] != 0;
    }
    if (out) return false;
    any = c >= a;
    if (!any) return true;
    if (c - a > 7 || d - b > 7) return false;
    col = static_cast<std::int32_t>(a);
    row = static_cast<std::int32_t>(b);
    return true;
}

// The texels from first to last on one axis that the clouds of cell c can
// reach: cellClouds puts them from c x cell to (c + the largest unit) x
// cell, each reaching no farther than the widest size's bound, and the
// float steps of filmGrainBoxRun never decrease as their inputs grow, so
// the span holds the box addCloud works out for every cloud of the cell.
// False where the span lies outside the lane floor's range (or is NaN).
struct FilmGrainSpan {
    float first = 0, last = -1;  // first > last: no texel of the tile
};
inline bool filmGrainCellSpan(const LayerSetup& L, std::int64_t c, std::int64_t n, float firstTexel, float perUm,
                              FilmGrainSpan& out) {
    constexpr float kLaneRange = 4194304.0f;  // 2^22, as filmGrainBoxRun
    constexpr float kLargestUnit = 16777215.0f / 16777216.0f;
    const float fc = static_cast<float>(c), b = L.bound[2];
    const float lo = (fc * L.cell - b) * perUm - firstTexel;
    const float hi = ((fc + kLargestUnit) * L.cell + b) * perUm - firstTexel;
    if (!(lo > -kLaneRange && hi < kLaneRange)) return false;
    out.first = std::max(std::ceil(lo), 0.0f);
    out.last = std::min(std::floor(hi), static_cast<float>(n - 1));
    return true;
}

// Adds the n clouds of a cell (or of two neighbouring cells of a row, the
// first's then the second's) to the 8 x H texels from (col, row) (H at
// most 8), in their order, as addCloud adds each: the block's sums stay in
// registers from the first cloud to the last. Texels of the block a cloud
// does not reach add 0; those past the tile lie in the spare columns and
// rows of the sums.
template <class V, class I, int H>
[[gnu::always_inline]] inline void grainAddCellBlock(const LayerSetup& L, const float* cloudX, const float* cloudY,
                                                     const std::int32_t* cloudK, int n, const float* xs,
                                                     const float* ys, std::int32_t col, std::int32_t row, float* sums) {
    static_assert(H >= 1 && H <= 8);
    // First the exps of every cloud (independent of each other, so they run
    // side by side): per cloud its eight columns, per row of the block all
    // clouds eight at a time (cellClouds fills whole runs of eight, so the
    // clouds past n are whole clouds too, worked out and never added). Then
    // the sums, cloud after cloud.
    struct alignas(32) Columns {
        float dx2[8], ex[8];
    };
    Columns columns[kFilmGrainPairRoom];
    alignas(32) float rowDy2[H][kFilmGrainPairRoom], rowWy[H][kFilmGrainPairRoom];
    float lims[kFilmGrainPairRoom];
    V x;
    loadRun(xs + col, x);
    constexpr int kAtOnce = 4;
    static_assert(kFilmGrainPairRoom % 8 == 0 && 8 % kAtOnce == 0);
    for (int i = 0; i < n; i += kAtOnce) {
        V t[kAtOnce], e[kAtOnce], dx2[kAtOnce];
        for (int j = 0; j < kAtOnce; ++j) {
            const std::int32_t k = cloudK[i + j];
            lims[i + j] = L.limit2[k];
            const V dx = cloudX[i + j] - x;
            dx2[j] = dx * dx;
            t[j] = dx2[j] * L.halfInv[k];
        }
        filmGrainExpMany<V, I, kAtOnce>(t, e);
        for (int j = 0; j < kAtOnce; ++j) {
            std::memcpy(columns[i + j].dx2, &dx2[j], sizeof dx2[j]);
            std::memcpy(columns[i + j].ex, &e[j], sizeof e[j]);
        }
    }
    for (int i = 0; i < n; i += 8) {
        V y;
        I k;
        loadRun(cloudY + i, y);
        std::memcpy(&k, cloudK + i, sizeof k);
        const I k0 = k == 0, k1 = k == 1;
        V half;
        filmGrainBySize<V, I>(k0, k1, L.halfInv, half);
        V weight;
        filmGrainBySize<V, I>(k0, k1, L.weight, weight);
        V t[H], e[H];
        for (int r = 0; r < H; ++r) {
            const V dy = y - ys[row + r];
            const V dy2 = dy * dy;
            std::memcpy(rowDy2[r] + i, &dy2, sizeof dy2);
            t[r] = dy2 * half;
        }
        filmGrainExpMany<V, I, H>(t, e);
        for (int r = 0; r < H; ++r) {
            const V wy = e[r] * weight;
            std::memcpy(rowWy[r] + i, &wy, sizeof wy);
        }
    }
    float* base = sums + std::int64_t{row} * kStride + col;
    V s[H];
    for (int r = 0; r < H; ++r) loadRun(base + r * kStride, s[r]);
    for (int i = 0; i < n; ++i) {
        const float lim = lims[i];
        V dx2, ex;
        loadRun(columns[i].dx2, dx2);
        loadRun(columns[i].ex, ex);
        for (int r = 0; r < H; ++r) {
            const V r2 = dx2 + rowDy2[r][i];
            const V e = ex * rowWy[r][i];
            s[r] += r2 < lim ? e : V{};
        }
    }
    for (int r = 0; r < H; ++r) std::memcpy(base + r * kStride, &s[r], sizeof s[r]);
}

// grainAddCellBlock for a block of `rows` rows (1 to 8).
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainAddBlockRows(int rows, const LayerSetup& L, const float* cloudX,
                                                         const float* cloudY, const std::int32_t* cloudK, int n,
                                                         const float* xs, const float* ys, std::int32_t col,
                                                         std::int32_t row, float* sums) {
    if (rows <= 4) grainAddCellBlock<V, I, 4>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 5) grainAddCellBlock<V, I, 5>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 6) grainAddCellBlock<V, I, 6>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else if (rows == 7) grainAddCellBlock<V, I, 7>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    else grainAddCellBlock<V, I, 8>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
}

using Ints8 = std::int32_t __attribute__((vector_size(32)));
using Ints16 = std::int32_t __attribute__((vector_size(64)));
using FilmGrainPairs16 = double __attribute__((vector_size(64)));

// Two values side by side in every pair of sixteen lanes (a and b, a and b
// ...): one 64-bit load, broadcast.
[[gnu::always_inline]] inline void filmGrainPairRun(const float* pair, FilmGrainLanes16& out) {
    double d;
    std::memcpy(&d, pair, sizeof d);
    const FilmGrainPairs16 v = {d, d, d, d, d, d, d, d};
    std::memcpy(&out, &v, sizeof out);
}

// v's lanes A and A + 1, each in eight lanes of sixteen.
template <int A>
[[gnu::always_inline]] inline void filmGrainPairOf(const FilmGrainLanes8& v, FilmGrainLanes16& out) {
    out = __builtin_shufflevector(v, v, A, A, A, A, A, A, A, A, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1, A + 1);
}

#if defined(__x86_64__)
// Each lane's value of a setting held per size (k is 0, 1 or 2 in every
// lane), by one permutation of the three values, on eight and on sixteen
// lanes.
[[gnu::target("avx2")]] inline void filmGrainBySize8(const Ints8& k, const float (&v)[3], FilmGrainLanes8& out) {
    __m256i index;
    std::memcpy(&index, &k, sizeof index);
    const __m256 r = _mm256_permutevar8x32_ps(_mm256_setr_ps(v[0], v[1], v[2], 0, 0, 0, 0, 0), index);
    std::memcpy(&out, &r, sizeof out);
}

[[gnu::target("avx512f")]] inline void filmGrainBySize16(const Ints16& k, const float (&v)[3], FilmGrainLanes16& out) {
    __m512i index;
    std::memcpy(&index, &k, sizeof index);
    const __m512 r = _mm512_maskz_permutexvar_ps(
        kAllLanes16, index, _mm512_setr_ps(v[0], v[1], v[2], 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    std::memcpy(&out, &r, sizeof out);
}

// The rows' part of filmGrainAddPairBlock for the n clouds of a run of
// cells of a row (all of whose blocks start at the same texel row): per
// pair of rows, per cloud, the two rows' squared distances and exps times
// the weight, side by side, sixteen clouds a register, all rows at once (the
// clouds past n, to the next run of sixteen, are whole clouds too).
struct FilmGrainPairRows {
    alignas(64) float dy2[4][2 * kFilmGrainRowRoom];
    alignas(64) float wy[4][2 * kFilmGrainRowRoom];
};

template <int H>
[[gnu::always_inline]] inline void filmGrainPairRowsOf(const LayerSetup& L, const float* cloudY,
                                                       const std::int32_t* cloudK, int n, const float* ys,
                                                       std::int32_t row, FilmGrainPairRows& out) {
    using V = FilmGrainLanes16;
    using I = Ints16;
    static_assert(H >= 4 && H <= 8);
    constexpr int P = (H + 1) / 2;
    for (int i = 0; i < n; i += 16) {
        V y;
        I k;
        loadRun(cloudY + i, y);
        std::memcpy(&k, cloudK + i, sizeof k);
        V half, weight;
        filmGrainBySize16(k, L.halfInv, half);
        filmGrainBySize16(k, L.weight, weight);
        // Rows from H to 2P lie past every cloud's reach.
        V t[H], e[H], dy2[2 * P];
        for (int r = 0; r < H; ++r) {
            const V dy = y - ys[row + r];
            dy2[r] = dy * dy;
            t[r] = dy2[r] * half;
        }
        filmGrainExpMany<V, I, H>(t, e);
        for (int p = 0; p < P; ++p) {
            const V a = dy2[2 * p], b = 2 * p + 1 < H ? dy2[2 * p + 1] : V{} + INFINITY;
            const V wa = e[2 * p] * weight, wb = 2 * p + 1 < H ? e[2 * p + 1] * weight : V{};
            const V lo = __builtin_shufflevector(a, b, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const V hi = __builtin_shufflevector(a, b, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            const V wlo = __builtin_shufflevector(wa, wb, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
            const V whi = __builtin_shufflevector(wa, wb, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
            std::memcpy(out.dy2[p] + 2 * i, &lo, sizeof lo);
            std::memcpy(out.dy2[p] + 2 * i + 16, &hi, sizeof hi);
            std::memcpy(out.wy[p] + 2 * i, &wlo, sizeof wlo);
            std::memcpy(out.wy[p] + 2 * i + 16, &whi, sizeof whi);
        }
    }
}

// filmGrainPairRowsOf for blocks of `rows` rows (1 to 8).
[[gnu::always_inline]] inline void filmGrainPairRowsFor(int rows, const LayerSetup& L, const float* cloudY,
                                                        const std::int32_t* cloudK, int n, const float* ys,
                                                        std::int32_t row, FilmGrainPairRows& out) {
    if (rows <= 4) filmGrainPairRowsOf<4>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 5) filmGrainPairRowsOf<5>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 6) filmGrainPairRowsOf<6>(L, cloudY, cloudK, n, ys, row, out);
    else if (rows == 7) filmGrainPairRowsOf<7>(L, cloudY, cloudK, n, ys, row, out);
    else filmGrainPairRowsOf<8>(L, cloudY, cloudK, n, ys, row, out);
}

// grainAddCellBlock on sixteen lanes, for a block of 8 columns and H rows
// (4 to 8): each register holds two rows of the block, interleaved (lane
// 2j + h is column j of row 2p + h), so that a cloud takes one step a pair
// of rows. The same values lane by lane as grainAddCellBlock: each column's
// and row's exp, each texel's product and reach, the clouds added in their
// order. A row past the block (the last pair's second where H is odd) lies
// past every cloud's reach, or past the tile in its spare rows, and adds 0.
template <int H>
[[gnu::always_inline]] inline void filmGrainAddPairBlock(const LayerSetup& L, const float* cloudX,
                                                         const std::int32_t* cloudK, int n, const float* xs,
                                                         const FilmGrainPairRows& rowsOf, int at, std::int32_t col,
                                                         std::int32_t row, float* sums) {
    using V = FilmGrainLanes16;
    using I = Ints16;
    using H8 = FilmGrainLanes8;
    static_assert(H >= 4 && H <= 8);
    constexpr int P = (H + 1) / 2;
    // Per cloud, its eight columns' squared distances and exps, each twice
    // (for the two rows of a register); the rows' are in rowsOf from at.
    alignas(64) float colDx2[kFilmGrainPairRoom16][16], colEx[kFilmGrainPairRoom16][16];
    float lims[kFilmGrainPairRoom16];
    const float* pairDy2[P];
    const float* pairWy[P];
    for (int p = 0; p < P; ++p) {
        pairDy2[p] = rowsOf.dy2[p] + 2 * at;
        pairWy[p] = rowsOf.wy[p] + 2 * at;
    }
    H8 x8;
    loadRun(xs + col, x8);
    const V x = __builtin_shufflevector(x8, x8, 0, 1, 2, 3, 4, 5, 6, 7, 0, 1, 2, 3, 4, 5, 6, 7);
    // Two clouds a register, four registers at once (runs of eight clouds:
    // those past n are whole clouds, worked out and never added).
    for (int i = 0; i < n; i += 8) {
        H8 x8s, halves8;
        Ints8 k8;
        loadRun(cloudX + i, x8s);
        std::memcpy(&k8, cloudK + i, sizeof k8);
        H8 lims8;
        filmGrainBySize8(k8, L.halfInv, halves8);
        filmGrainBySize8(k8, L.limit2, lims8);
        std::memcpy(lims + i, &lims8, sizeof lims8);
        V c[4], half[4];
        filmGrainPairOf<0>(x8s, c[0]);
        filmGrainPairOf<2>(x8s, c[1]);
        filmGrainPairOf<4>(x8s, c[2]);
        filmGrainPairOf<6>(x8s, c[3]);
        filmGrainPairOf<0>(halves8, half[0]);
        filmGrainPairOf<2>(halves8, half[1]);
        filmGrainPairOf<4>(halves8, half[2]);
        filmGrainPairOf<6>(halves8, half[3]);
        V t[4], e[4], dx2[4];
        for (int j = 0; j < 4; ++j) {
            const V dx = c[j] - x;
            dx2[j] = dx * dx;
            t[j] = dx2[j] * half[j];
        }
        filmGrainExpMany<V, I, 4>(t, e);
        for (int j = 0; j < 4; ++j) {
            const int a = i + 2 * j;
            const V d0 = __builtin_shufflevector(dx2[j], dx2[j], 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            const V d1 =
                __builtin_shufflevector(dx2[j], dx2[j], 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
            const V e0 = __builtin_shufflevector(e[j], e[j], 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7);
            const V e1 =
                __builtin_shufflevector(e[j], e[j], 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14, 15, 15);
            std::memcpy(colDx2[a], &d0, sizeof d0);
            std::memcpy(colDx2[a + 1], &d1, sizeof d1);
            std::memcpy(colEx[a], &e0, sizeof e0);
            std::memcpy(colEx[a + 1], &e1, sizeof e1);
        }
    }
    float* base = sums + std::int64_t{row} * kStride + col;
    V s[P];
    for (int p = 0; p < P; ++p) {
        H8 a, b;
        loadRun(base + 2 * p * kStride, a);
        loadRun(base + (2 * p + 1) * kStride, b);
        s[p] = __builtin_shufflevector(a, b, 0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    }
    for (int i = 0; i < n; ++i) {
        V lim;
        filmGrainSplat16(lims[i], lim);
        V dx2, ex;
        loadRun(colDx2[i], dx2);
        loadRun(colEx[i], ex);
        for (int p = 0; p < P; ++p) {
            V dy2, wy;
            filmGrainPairRun(pairDy2[p] + 2 * i, dy2);
            filmGrainPairRun(pairWy[p] + 2 * i, wy);
            const V r2 = dx2 + dy2;
            const V e = ex * wy;
            s[p] += r2 < lim ? e : V{};
        }
    }
    for (int p = 0; p < P; ++p) {
        const H8 a = __builtin_shufflevector(s[p], s[p], 0, 2, 4, 6, 8, 10, 12, 14);
        const H8 b = __builtin_shufflevector(s[p], s[p], 1, 3, 5, 7, 9, 11, 13, 15);
        std::memcpy(base + 2 * p * kStride, &a, sizeof a);
        std::memcpy(base + (2 * p + 1) * kStride, &b, sizeof b);
    }
}

#endif

// The block of `rows` rows (1 to 8) for sumTile's lanes: two rows a
// register on sixteen lanes, one on eight.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainAddBlock(int rows, const LayerSetup& L, const float* cloudX,
                                                     const float* cloudY, const std::int32_t* cloudK, int n,
                                                     const float* xs, const float* ys,
                                                     [[maybe_unused]] const FilmGrainPairRows* rowsOf,
                                                     [[maybe_unused]] int at, std::int32_t col, std::int32_t row,
                                                     float* sums) {
    if constexpr (sizeof(V) == 64) {
#if defined(__x86_64__)
        const FilmGrainPairRows& r = *rowsOf;
        if (rows <= 4) filmGrainAddPairBlock<4>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 5) filmGrainAddPairBlock<5>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 6) filmGrainAddPairBlock<6>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else if (rows == 7) filmGrainAddPairBlock<7>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
        else filmGrainAddPairBlock<8>(L, cloudX, cloudK, n, xs, r, at, col, row, sums);
#endif
    } else {
        filmGrainAddBlockRows<V, I>(rows, L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
    }
}

// The noise sums of layer L over the w x h texels from (x0, y0), in sums:
// the clouds of the cells that can reach them, cell row by cell row, as
// noiseAt adds them.
template <class V, class I, class U>
[[gnu::always_inline]] inline void sumTile(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w,
                                           std::int64_t h, float um, float* sums) {
    float xs[kStride], ys[kStride];
    for (std::int64_t i = 0; i < kStride; ++i) {
        xs[i] = (static_cast<float>(x0 + i) + 0.5f) * um;
        ys[i] = (static_cast<float>(y0 + i) + 0.5f) * um;
    }
    std::fill(sums, sums + h * kStride, 0.0f);
    const float perUm = 1 / um;
    const float firstX = static_cast<float>(x0) + 0.5f, firstY = static_cast<float>(y0) + 0.5f;
    const CellSpan sx = cellsAround(L, xs[0], xs[w - 1]), sy = cellsAround(L, ys[0], ys[h - 1]);
    // On sixteen lanes the cells that take the per-cloud paths take them on
    // eight.
    using B = std::conditional_t<sizeof(V) == 64, FilmGrainLanes8, V>;
    using BI = std::conditional_t<sizeof(V) == 64, Ints8, I>;
    float cellX[kFilmGrainPairRoom16], cellY[kFilmGrainPairRoom16];
    std::int32_t cellK[kFilmGrainPairRoom16];
    FilmGrainSmallBoxes boxes;
    // The clouds of a run of cells of a row (on eight or sixteen lanes),
    // and on sixteen the rows' part of their blocks.
    float rowX[kFilmGrainRowRoom], rowY[kFilmGrainRowRoom];
    std::int32_t rowK[kFilmGrainRowRoom];
    thread_local std::unique_ptr<FilmGrainPairRows> keptRows;
    FilmGrainPairRows* pairRows = nullptr;
    if constexpr (sizeof(V) == 64) {
        if (!keptRows) keptRows = std::make_unique<FilmGrainPairRows>();
        pairRows = keptRows.get();
    }
    constexpr std::int64_t N = sizeof(V) / sizeof(float), M = filmGrainCountRuns<V>();
    std::uint32_t hashes[M * N];
    std::int32_t counts[M * N], first[M * N + 1];
    // The columns each cell of a row reaches, the same in every row: worked
    // out once where the tile's cells fit the table.
    constexpr std::int64_t kSpanRoom = 512;
    FilmGrainSpan colSpans[kSpanRoom];
    bool colKnown[kSpanRoom];
    const bool tabled = sizeof(V) >= 32 && sx.last - sx.first < kSpanRoom;
    if (tabled)
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx)
            colKnown[cx - sx.first] = filmGrainCellSpan(L, cx, w, firstX, perUm, colSpans[cx - sx.first]);
    const auto columnsOf = [&](std::int64_t cx, FilmGrainSpan& out) {
        if (!tabled) return filmGrainCellSpan(L, cx, w, firstX, perUm, out);
        out = colSpans[cx - sx.first];
        return colKnown[cx - sx.first];
    };
    for (std::int64_t cy = sy.first; cy <= sy.last; ++cy) {
        FilmGrainSpan rows;
        const bool rowsKnown = filmGrainCellSpan(L, cy, h, firstY, perUm, rows);
        if (rowsKnown && rows.first > rows.last) continue;  // no cloud of the row reaches the tile
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx) {
            // The counts of the next cells of the row at once, and their
            // clouds.
            const std::int64_t lane = (cx - sx.first) % (M * N);
            if (lane == 0) {
                grainCounts<V, I, U>(L, cx, cy, sx.last - cx + 1, hashes, counts);
                if constexpr (sizeof(V) >= 32) {
                    const int cells = static_cast<int>(std::min(M * N, sx.last - cx + 1));
                    filmGrainRowClouds<V, I, U>(L, cx, cy, cells, hashes, counts, first, rowX, rowY, rowK);
#if defined(__x86_64__)
                    // On sixteen lanes the rows' part of the blocks of the
                    // run, all at once: every block of the row starts at
                    // the same texel row.
                    if constexpr (sizeof(V) == 64)
                        if (rowsKnown && rows.last - rows.first <= 7)
                            filmGrainPairRowsFor(static_cast<int>(rows.last - rows.first) + 1, L, rowY, rowK,
                                                 first[cells], ys, static_cast<std::int32_t>(rows.first), *pairRows);
#endif
                }
            }
            if constexpr (sizeof(V) >= 32) {
                // Where the cell's reach fits a block of 8 x 8 texels (the
                // usual zooms), its clouds go there; where it misses the
                // tile, they are left out.
                FilmGrainSpan cols;
                const bool known = rowsKnown && columnsOf(cx, cols);
                if (known && cols.first > cols.last) continue;
                const float* cloudX = rowX + first[lane];
                const float* cloudY = rowY + first[lane];
                const std::int32_t* cloudK = rowK + first[lane];
                int n = counts[lane];
                const bool fits = known && cols.last - cols.first <= 7 && rows.last - rows.first <= 7;
                // Where the next cell of the row (its count drawn in the
                // same run) reaches the tile and both fit one block, its
                // clouds, which follow, go in the same block, as noiseAt adds
                // them.
                FilmGrainSpan next;
                if (fits && lane + 1 < M * N && cx < sx.last && columnsOf(cx + 1, next) && next.first <= next.last &&
                    next.last - cols.first <= 7) {
                    n += counts[lane + 1];
                    ++cx;
                }
                if (n == 0) continue;
                if (fits) {
                    filmGrainAddBlock<V, I>(static_cast<int>(rows.last - rows.first) + 1, L, cloudX, cloudY, cloudK, n,
                                            xs, ys, pairRows, first[lane], static_cast<std::int32_t>(cols.first),
                                            static_cast<std::int32_t>(rows.first), sums);
                    continue;
                }
                std::int32_t col = 0, row = 0;
                bool reaches = false;
                if (grainCellBlockOf<B, BI>(L, cloudX, cloudY, cloudK, n, w, h, firstX, firstY, perUm, col, row,
                                            reaches)) {
                    if (reaches) grainAddCellBlock<B, BI, 8>(L, cloudX, cloudY, cloudK, n, xs, ys, col, row, sums);
                    continue;
                }
                filmGrainBoxes<B, BI>(L, cloudX, cloudY, cloudK, n, x0, y0, w, h, um, firstX, firstY, perUm, boxes);
                for (int i = 0; i < n; ++i) {
                    if (boxes.small[i]) filmGrainAddSmallBox(boxes, i, sums);
                    else
                        addCloud<B, BI>(L, Cloud{cloudX[i], cloudY[i], cloudK[i]}, xs, ys, w, h, firstX, firstY, perUm,
                                        sums);
                }
            } else {
                const int n = cellClouds<V, I, U>(L, cx, cy, hashes[lane], counts[lane], cellX, cellY, cellK);
                for (int i = 0; i < n; ++i)
                    addCloud<V, I>(L, Cloud{cellX[i], cellY[i], cellK[i]}, xs, ys, w, h, firstX, firstY, perUm, sums);
            }
        }
    }
}

using Uints = std::uint32_t __attribute__((vector_size(16)));
using Uints8 = std::uint32_t __attribute__((vector_size(32)));
using Uints16 = std::uint32_t __attribute__((vector_size(64)));

#if defined(__x86_64__)
[[gnu::target("avx2,fma")]] void sumTileAvx2(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w,
                                             std::int64_t h, float um, float* sums) {
    sumTile<FilmGrainLanes8, Ints8, Uints8>(L, x0, y0, w, h, um, sums);
}

// The file is built without products and sums fused by the compiler, which
// would round them differently here than on the narrower paths and in the
// plain loop; the exps' polynomial is fused on every path as written.
[[gnu::target("avx512f,avx512dq,fma")]] void sumTileAvx512(const LayerSetup& L, std::int64_t x0, std::int64_t y0,
                                                           std::int64_t w, std::int64_t h, float um, float* sums) {
    sumTile<FilmGrainLanes16, Ints16, Uints16>(L, x0, y0, w, h, um, sums);
}

bool filmGrainHasAvx512() {
    static const bool avx512 =
        __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("fma");
    return avx512;
}

bool filmGrainHasAvx2() {
    static const bool avx2 = canvas::hasAvx2() && __builtin_cpu_supports("fma");
    return avx2;
}
#endif

void sumLayer(const LayerSetup& L, std::int64_t x0, std::int64_t y0, std::int64_t w, std::int64_t h, float um,
              float* sums) {
#if defined(__x86_64__)
    if (filmGrainHasAvx512()) {
        sumTileAvx512(L, x0, y0, w, h, um, sums);
        return;
    }
    if (filmGrainHasAvx2()) {
        sumTileAvx2(L, x0, y0, w, h, um, sums);
        return;
    }
#endif
    sumTile<Lanes, Ints, Uints>(L, x0, y0, w, h, um, sums);
}

// shade on n texels of a tile row (n at most kFilmGrainTile), N at a time
// (4 or 8): the same operations lane by lane, the encode by
// displayEncodeRun (the same values as displayEncode one by one) and libm's
// exp per value, so the same bits as shade texel by texel. noise[layer]
// holds the row's sums of each layer drawn.
template <class V, class I>
[[gnu::always_inline]] inline void filmGrainShadeRow(const FilmGrain::Params& p, const LayerSetup* setups,
                                                     const float* const* noise, bool own, const Float4* in, Float4* out,
                                                     std::int64_t n) {
    constexpr std::int64_t N = sizeof(V) / sizeof(float);
    // Straight colour (0 where the texel is left as it is), its encode,
    // then the exps' arguments and values, channel by channel.
    alignas(32) float lin[3][kStride], enc[3][kStride], arg[3][kStride];
    for (std::int64_t i = 0; i < n; i += N) {
        V r, g, b, a;
        for (std::int64_t j = 0; j < N; ++j) {
            const Float4 t = i + j < n ? in[i + j] : Float4{};
            r[j] = t.x;
            g[j] = t.y;
            b[j] = t.z;
            a[j] = t.w;
        }
        const I shaded = a > 0.000001f;
        const V c[3] = {shaded ? r / a : V{}, shaded ? g / a : V{}, shaded ? b / a : V{}};
        for (int k = 0; k < 3; ++k) {
            std::memcpy(lin[k] + i, &c[k], sizeof c[k]);
            std::memcpy(enc[k] + i, &c[k], sizeof c[k]);
        }
    }
    for (int k = 0; k < 3; ++k) displayEncodeRun(enc[k], static_cast<int>(n));
    const float mix = p.response[3];
    const float q = 1 / std::sqrt((1 - mix) * (1 - mix) + mix * mix);
    for (std::int64_t i = 0; i < n; i += N) {
        V sum;
        loadRun(noise[1] + i, sum);
        const V g = (sum - setups[1].mean) * setups[1].invDeviation;
        V nk[3] = {g, g, g};
        if (own) {
            V s0, s2;
            loadRun(noise[0] + i, s0);
            loadRun(noise[2] + i, s2);
            nk[0] = ((1 - mix) * g + mix * ((s0 - setups[0].mean) * setups[0].invDeviation)) * q;
            nk[2] = ((1 - mix) * g + mix * ((s2 - setups[2].mean) * setups[2].invDeviation)) * q;
        }
        V er, eg, eb;
        loadRun(enc[0] + i, er);
        loadRun(enc[1] + i, eg);
        loadRun(enc[2] + i, eb);
        const V luma = 0.2126f * er + 0.7152f * eg + 0.0722f * eb;  // luma709
        const V l = luma < 0.0f ? V{} : (1.0f < luma ? V{} + 1.0f : luma);
        const V w = p.response[0] * (1 - l) * (1 - l) + p.response[1] * 2 * l * (1 - l) + p.response[2] * l * l;
        for (int k = 0; k < 3; ++k) {
            const V sw = p.sigma[k] * w;
            const V t = kLn10 * (-sw * nk[k] - 0.5f * kLn10 * sw * sw);
            std::memcpy(arg[k] + i, &t, sizeof t);
        }
    }
    for (int k = 0; k < 3; ++k)
        for (std::int64_t i = 0; i < n; ++i) arg[k][i] = std::exp(arg[k][i]);
    for (std::int64_t i = 0; i < n; i += N) {
        V a;
        for (std::int64_t j = 0; j < N; ++j) a[j] = i + j < n ? in[i + j].w : 0.0f;
        V res[3];
        for (int k = 0; k < 3; ++k) {
            V c, e;
            loadRun(lin[k] + i, c);
            loadRun(arg[k] + i, e);
            const V t = (c + kFilmBase) * e - kFilmBase;
            const V graded = t < 0.0f ? V{} : t;
            res[k] = (c < 0.0f ? c : graded) * a;  // negative channels stay as they are
        }
        const I shaded = a > 0.000001f;
        for (std::int64_t j = 0; j < N && i + j < n; ++j)
            out[i + j] = shaded[j] ? Float4{res[0][j], res[1][j], res[2][j], a[j]} : in[i + j];
    }
}

#if defined(__x86_64__)
[[gnu::target("avx2")]] void filmGrainShadeRowAvx2(const FilmGrain::Params& p, const LayerSetup* setups,
                                                   const float* const* noise, bool own, const Float4* in, Float4* out,
                                                   std::int64_t n) {
    filmGrainShadeRow<FilmGrainLanes8, Ints8>(p, setups, noise, own, in, out, n);
}
#endif

void filmGrainShadeRowAny(const FilmGrain::Params& p, const LayerSetup* setups, const float* const* noise, bool own,
                          const Float4* in, Float4* out, std::int64_t n) {
#if defined(__x86_64__)
    if (canvas::hasAvx2()) {
        filmGrainShadeRowAvx2(p, setups, noise, own, in, out, n);
        return;
    }
#endif
    filmGrainShadeRow<Lanes, Ints>(p, setups, noise, own, in, out, n);
}

void runGrain(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const FilmGrain::Params>(2);
    // A workgroup covers kFilmGrainTile x kFilmGrainTile texels, each invocation sixteen of
    // them: fewer cells round the tile to draw the clouds of.
    const std::int64_t x0 = std::int64_t{wg.id.x} * kFilmGrainTile, y0 = std::int64_t{wg.id.y} * kFilmGrainTile;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + kFilmGrainTile, dst.w) - 1;
    const std::int64_t y1 = std::min<std::int64_t>(y0 + kFilmGrainTile, dst.h) - 1;
    if (x1 < x0 || y1 < y0) return;
    if (!anyGrain(P)) {
        for (std::int64_t y = y0; y <= y1; ++y)
            for (std::int64_t x = x0; x <= x1; ++x) dst.texels(y)[x] = src.clamped(x, y);
        return;
    }
    // Kept per thread, made on a thread's first tile: no allocation per
    // dispatch.
    thread_local std::unique_ptr<std::array<TileSums, 3>> kept;
    if (!kept) kept = std::make_unique<std::array<TileSums, 3>>();
    std::array<TileSums, 3>& sums = *kept;
    LayerSetup setups[3];
    const bool own = ownLayers(P);
    for (int layer = 0; layer < 3; ++layer) {
        if (layer != 1 && !own) continue;
        setups[layer] = setupLayer(P, P.grainUm[layer], layer);
        sumLayer(setups[layer], x0, y0, x1 - x0 + 1, y1 - y0 + 1, P.umPerTexel, sums[layer].v);
    }
    Float4 in[kFilmGrainTile];
    for (std::int64_t y = y0; y <= y1; ++y) {
        if (x1 < src.w && y < src.h)  // the row as it is, no texel clamped
            std::memcpy(in, src.texels(y) + x0, static_cast<std::size_t>(x1 - x0 + 1) * sizeof(Float4));
        else
            for (std::int64_t x = x0; x <= x1; ++x) in[x - x0] = src.clamped(x, y);
        const std::int64_t at = (y - y0) * kStride;
        const float* noise[3] = {sums[0].v + at, sums[1].v + at, sums[2].v + at};
        filmGrainShadeRowAny(P, setups, noise, own, in, dst.texels(y) + x0, x1 - x0 + 1);
    }
}

}  // namespace

std::unique_ptr<Effect> makeFilmGrain(gpu::Context& context) { return std::make_unique<FilmGrain>(context); }

std::span<const ParamSpec> filmGrainParams() { return kFilmGrainParams; }

FilmGrain::FilmGrain(gpu::Context& context) : ctx_(context), grain_(kernel(context, kGrainKernel, runGrain)) {}

std::uint32_t FilmGrain::hash(std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t h = (a * 0x8da6b343u) ^ (b * 0xd8163841u) ^ (c * 0xcb1ab31fu);
    h = (h ^ (h >> 16)) * 0x7feb352du;
    h = (h ^ (h >> 15)) * 0x846ca68bu;
    return h ^ (h >> 16);
}

float FilmGrain::unit(std::uint32_t h) { return static_cast<float>(h >> 8) / 16777216.0f; }

int FilmGrain::poisson(float lambda, std::uint32_t h) {
    if (lambda < kPoissonExact) {
        const float limit = std::exp(-lambda);
        float p = 1;
        int k = -1;
        std::uint32_t s = h;
        do {
            ++k;
            s = hash(s, 0x51ed27u, static_cast<std::uint32_t>(k));
            p *= unit(s);
        } while (!(p <= limit || k > kMaxClouds - 1));
        return k;
    }
    const float g = std::sqrt(-2 * std::log(std::max(unit(h), 1e-7f))) *
                    std::cos(2 * static_cast<float>(kFilmGrainPi) * unit(hash(h, 0x2545f4u, 7)));
    const float n = std::round(lambda + std::sqrt(lambda) * g);
    // The normal tail is cut where the exact draw stops.
    return n > 0 ? static_cast<int>(std::min(n, static_cast<float>(kMaxClouds))) : 0;
}

float FilmGrain::layerNoise(const Params& p, float x, float y, float size, int layer) {
    return noiseAt(setupLayer(p, size, layer), x, y);
}

Float4 FilmGrain::grainTexel(const Params& p, Float4 raw, std::int64_t x, std::int64_t y) {
    const float px = (static_cast<float>(x) + 0.5f) * p.umPerTexel, py = (static_cast<float>(y) + 0.5f) * p.umPerTexel;
    return shade(p, raw, [&](int layer) { return layerNoise(p, px, py, p.grainUm[layer], layer); });
}

FilmGrain::Params FilmGrain::params(const core::SceneEffect& effect, double scale) {
    const Stock& stock = kStocks[static_cast<std::size_t>(std::clamp<std::int64_t>(kStock(effect), 0, 6))];
    const double formatWidth =
        kFormatWidthMm[static_cast<std::size_t>(std::clamp<std::int64_t>(kFormat(effect), 0, 7))];
    const double G = atLeast(kFilmGrainSize(effect), 0) / 100;
    const double K = atLeast(kFilmGrainAmount(effect), 0) / 100;
    const double compWidth =
        effect.compSize.x > 0 && std::isfinite(effect.compSize.x) ? effect.compSize.x : kDefaultCompWidth;
    const core::Affine2& m = compToLayer(effect);
    const double det = std::abs(m.a * m.d - m.b * m.c);
    const double k = det > 1e-12 && std::isfinite(det) ? 1 / std::sqrt(det) : 1.0;
    const double um = std::min(formatWidth * 1000 / compWidth * k / atLeast(scale, 0.000001), kMaxUm);

    Params p;
    p.umPerTexel = static_cast<float>(um);
    const double soft = std::min(atLeast(kFilmGrainSoftness(effect), 0) * kSoftnessUm / 100, kMaxUm);
    p.softUm = static_cast<float>(soft);

    const double H = std::min(G * stock.size, kMaxUm);
    const bool bw = stock.blackAndWhite;
    const double sizes[3] = {H, bw ? H : 0.9 * H, bw ? H : 1.3 * H};
    const double factors[3] = {bw ? 1.0 : 1.1, 1.0, bw ? 1.0 : 1.4};
    const double F = stock.granularity / 1000;
    const double base = um * um + 12.56637061435916 * soft * soft;
    for (int c = 0; c < 3; ++c) {
        p.grainUm[c] = static_cast<float>(sizes[c]);
        const double sigma = std::sqrt(kMeasuringArea / (base + kFilmGrainPi * sizes[c] * sizes[c])) * F * G *
                             kFilmGrainStrength * K * factors[c];
        p.sigma[c] = std::isfinite(sigma) ? static_cast<float>(sigma) : 0.0f;
    }

    p.response[0] = static_cast<float>(atLeast(kShadows(effect), 0) * 0.9 / 100);
    p.response[1] = static_cast<float>(atLeast(kMidtones(effect), 0) * 1.375 / 100);
    p.response[2] = static_cast<float>(atLeast(kFilmGrainHighlights(effect), 0) * 0.35 / 100);
    const double M = std::clamp(atLeast(kFilmGrainColorGrain(effect) / 100, 0), 0.0, 2.0);
    p.response[3] = static_cast<float>(M <= 1 ? 0.45 * M : 0.45 + 0.55 * (M - 1));

    const double N = kClumping(effect) / 100;
    p.density = static_cast<float>(N < 0 ? 6.0 : 6 * (1 - 0.85 * std::min(N, 1.0)));
    if (!std::isfinite(p.density)) p.density = 6;

    if (kAnimated(effect)) {
        const double frame = std::round(effect.layerTime * atLeast(effect.frameRate, 1));
        p.frame = std::isfinite(frame) ? static_cast<std::int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0)) : 0;
    }
    const double seed = std::round(kFilmGrainSeed(effect));
    p.seed = std::isfinite(seed) ? static_cast<std::int32_t>(std::clamp(seed, -2147483648.0, 2147483647.0)) : 0;
    p.mono = bw ? 1 : 0;
    return p;
}

void FilmGrain::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, grain_, {source, destination, uniform(ctx_, params(effect, scale))},
             static_cast<std::uint32_t>((source.width() + kFilmGrainTile - 1) / kFilmGrainTile),
             static_cast<std::uint32_t>((source.height() + kFilmGrainTile - 1) / kFilmGrainTile));
}

}  // namespace oxle::effects
