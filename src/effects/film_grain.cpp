#include "effects/film_grain.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "effects/lanes.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

using gpu::Float4;

constexpr ChoiceParam kStock{kFilmGrainId, "grain.stock", 3};
constexpr ChoiceParam kFormat{kFilmGrainId, "grain.format", 5};
constexpr NumberParam kSize{kFilmGrainId, "grain.size", 100};
constexpr NumberParam kSoftness{kFilmGrainId, "grain.softness", 100};
constexpr NumberParam kAmount{kFilmGrainId, "grain.amount", 100};
constexpr FlagParam kAnimated{kFilmGrainId, "grain.animated", true};
constexpr NumberParam kSeed{kFilmGrainId, "grain.seed", 0};
constexpr NumberParam kShadows{kFilmGrainId, "grain.shadows", 100};
constexpr NumberParam kMidtones{kFilmGrainId, "grain.midtones", 100};
constexpr NumberParam kHighlights{kFilmGrainId, "grain.highlights", 100};
constexpr NumberParam kColorGrain{kFilmGrainId, "grain.color", 100};
constexpr NumberParam kClumping{kFilmGrainId, "grain.clumping", 50};
constexpr auto kParams = paramTable(kFormat, kStock, kAmount, kSize, kShadows, kMidtones, kHighlights, kColorGrain,
                                    kSoftness, kClumping, kAnimated, kSeed);

constexpr KernelSignature kGrainKernel{
    "film-grain",
    {16, 16, 1},
    "struct Params { umPerTexel: f32, softUm: f32, frame: i32, seed: i32, grainUm: vec4f, sigma: vec4f, "
    "response: vec4f, density: f32, mono: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

static_assert(sizeof(FilmGrain::Params) == 80);

constexpr double kPi = 3.14159265358979;
constexpr double kMeasuringArea = 1809.5573684677192;  // a 48 µm aperture, µm^2: 576 pi
constexpr double kDefaultCompWidth = 1920;
constexpr double kSoftnessUm = 3;    // µm of scan softness at 100 %
constexpr double kStrength = 2.5;    // density deviation per unit of granularity, size and amount
constexpr float kFilmBase = 0.004f;  // the base's light under black
constexpr float kLn10 = 2.302585f;
constexpr float kPoissonExact = 12;  // below this mean the count is drawn exactly
// Film under a texel and cloud sizes are held to a metre, so that the
// noise's single-precision sums stay finite at any scale.
constexpr double kMaxUm = 1e6;

// The three cloud sizes of a layer as multiples of its size, their shares
// and how far a cloud reaches in effective deviations.
constexpr float kSizes[3] = {0.6f, 1.0f, 1.6f};
constexpr float kShares[3] = {0.3f, 0.45f, 0.25f};
constexpr float kReach = 2.5f;

// What the noise of one layer needs, worked out once per layer and
// workgroup; a texel's noise is the sum over the clouds of the cells round
// it.
struct LayerSetup {
    float limit2[3];   // squared distance within which a cloud of size k counts
    float weight[3];   // a cloud's peak as the aperture sees it
    float halfInv[3];  // -0.5 / its effective variance
    float mean = 0;
    float invDeviation = 1;
    float reach = 0;   // µm: the widest cloud's reach
    float cell = 1;    // µm: a film cell's side
    float lambda = 0;  // clouds per cell
    std::uint32_t key = 0;
};

LayerSetup setupLayer(const FilmGrain::Params& p, float size, int layer) {
    LayerSetup L;
    const float a = 0.35f * p.umPerTexel;
    const float aperture2 = a * a + p.softUm * p.softUm;
    const float s = std::max(size, std::sqrt(aperture2) / 3);
    const float pi = static_cast<float>(kPi);
    const float rho = p.density / (pi * s * s);
    float mean = 0, variance = 0, eff2Largest = aperture2;
    for (int k = 0; k < 3; ++k) {
        const float sk = kSizes[k] * s;
        const float sk2 = sk * sk;
        const float eff2 = sk2 + aperture2;
        mean += kShares[k] * 2 * pi * sk2 * (1 - std::exp(-0.5f * kReach * kReach));
        variance += kShares[k] * pi * sk2 * sk2 / eff2 * (1 - std::exp(-kReach * kReach));
        L.limit2[k] = kReach * kReach * eff2;
        L.weight[k] = sk2 / eff2;
        L.halfInv[k] = -0.5f / eff2;
        eff2Largest = eff2;
    }
    L.mean = mean * rho;
    L.invDeviation = 1 / std::sqrt(std::max(variance * rho, 1e-12f));
    L.reach = kReach * std::sqrt(eff2Largest);
    L.cell = 2 * 1.6f * s;
    L.lambda = rho * L.cell * L.cell;
    L.key = static_cast<std::uint32_t>(p.frame) * 0x9e3779b9u ^ static_cast<std::uint32_t>(p.seed) * 0x85ebca6bu ^
            static_cast<std::uint32_t>(layer) * 0xc2b2ae35u;
    return L;
}

// The cells round a film position, first to last on one axis.
struct CellSpan {
    std::int64_t first, last;
};
CellSpan cellsAround(const LayerSetup& L, float pos) {
    return {static_cast<std::int64_t>(std::floor((pos - L.reach) / L.cell)),
            static_cast<std::int64_t>(std::floor((pos + L.reach) / L.cell))};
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

// A cell's clouds as the sums read them: four at a time, the last group
// filled with clouds that never count.
struct CellClouds {
    std::vector<float> x, y, limit2, halfInv, weight;

    void clear() {
        x.clear();
        y.clear();
        limit2.clear();
        halfInv.clear();
        weight.clear();
    }
    std::size_t size() const { return x.size(); }
    void add(const LayerSetup& L, float cx, float cy, std::int32_t k) {
        x.push_back(cx);
        y.push_back(cy);
        limit2.push_back(k < 0 ? -1.0f : L.limit2[k]);
        halfInv.push_back(k < 0 ? 0.0f : L.halfInv[k]);
        weight.push_back(k < 0 ? 0.0f : L.weight[k]);
    }
    // Appends the clouds of cell (cx, cy).
    void addCell(const LayerSetup& L, std::int64_t cx, std::int64_t cy) {
        forEachCloud(L, cx, cy, [&](const Cloud& c) { add(L, c.x, c.y, c.k); });
        while (size() % 4 != 0) add(L, 0, 0, -1);
    }
};

// exp(t) for -3.2 <= t <= 0 (a cloud within its reach), four at a time:
// 2^n times a polynomial of the fraction, within 2e-7 relative.
inline Lanes expNear(Lanes t) {
    using Ints = std::int32_t __attribute__((vector_size(16)));
    const Lanes u = t * 1.44269504088896341f;
    const Ints n = __builtin_convertvector(u - 0.5f, Ints);  // towards zero: u - n in (-0.5, 0.5]
    const Lanes f = u - __builtin_convertvector(n, Lanes);
    Lanes p = f * 1.535336188319500e-4f + 1.339887440266574e-3f;
    p = p * f + 9.618437357674640e-3f;
    p = p * f + 5.550332471162809e-2f;
    p = p * f + 2.402264791363012e-1f;
    p = p * f + 6.931472028550421e-1f;
    p = p * f + 1.0f;
    const Ints bits = (n + 127) << 23;
    Lanes scale;
    std::memcpy(&scale, &bits, sizeof scale);
    return p * scale;
}

// Adds the clouds [first, last) (a multiple of four) seen from (px, py).
inline void sumClouds(const CellClouds& c, std::size_t first, std::size_t last, float px, float py, Lanes& sum) {
    for (std::size_t i = first; i < last; i += 4) {
        const Lanes dx = loadLanes(&c.x[i]) - px, dy = loadLanes(&c.y[i]) - py;
        const Lanes r2 = dx * dx + dy * dy;
        Lanes t = r2 * loadLanes(&c.halfInv[i]);
        t = t < -3.2f ? Lanes{} - 3.2f : t;
        const Lanes e = expNear(t) * loadLanes(&c.weight[i]);
        sum += r2 < loadLanes(&c.limit2[i]) ? e : Lanes{};
    }
}

// Whether no cloud of cell (cx, cy) can reach (x, y): the cell's nearest
// point lies beyond the widest cloud's reach (with a margin for rounding).
// Skipping such a cell leaves the sum exactly as it is.
inline bool outOfReach(const LayerSetup& L, std::int64_t cx, std::int64_t cy, float x, float y) {
    const float left = static_cast<float>(cx) * L.cell, top = static_cast<float>(cy) * L.cell;
    const float dx = std::max(std::max(left - x, x - (left + L.cell)), 0.0f);
    const float dy = std::max(std::max(top - y, y - (top + L.cell)), 0.0f);
    return dx * dx + dy * dy > L.reach * L.reach * 1.001f;
}

inline float normalised(const LayerSetup& L, Lanes sum) {
    return ((sum[0] + sum[1]) + (sum[2] + sum[3]) - L.mean) * L.invDeviation;
}

float noiseAt(const LayerSetup& L, float x, float y) {
    const CellSpan sx = cellsAround(L, x), sy = cellsAround(L, y);
    thread_local CellClouds cell;
    Lanes sum{};
    for (std::int64_t cy = sy.first; cy <= sy.last; ++cy)
        for (std::int64_t cx = sx.first; cx <= sx.last; ++cx) {
            if (outOfReach(L, cx, cy, x, y)) continue;
            cell.clear();
            cell.addCell(L, cx, cy);
            sumClouds(cell, 0, cell.size(), x, y, sum);
        }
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
    const float l = std::clamp(luma709(srgbEncodeHdr(lin)), 0.0f, 1.0f);
    const float w = p.response[0] * (1 - l) * (1 - l) + p.response[1] * 2 * l * (1 - l) + p.response[2] * l * l;
    float out[3] = {lin.x, lin.y, lin.z};
    for (int c = 0; c < 3; ++c) {
        if (out[c] < 0) continue;  // left as it is
        const float sw = p.sigma[c] * w;
        out[c] =
            std::max((out[c] + kFilmBase) * std::pow(10.0f, -sw * n[c] - 0.5f * kLn10 * sw * sw) - kFilmBase, 0.0f);
    }
    return {out[0] * raw.w, out[1] * raw.w, out[2] * raw.w, raw.w};
}

// The clouds of every cell that some texel of one workgroup looks at, cell
// by cell, worked out once for the workgroup.
struct TileClouds {
    LayerSetup L;
    std::int64_t cx0 = 0, cy0 = 0, nx = 0;
    CellClouds clouds;
    std::vector<std::uint32_t> start;  // per cell, and one past the last

    void build(const FilmGrain::Params& p, float size, int layer, float x0, float x1, float y0, float y1) {
        L = setupLayer(p, size, layer);
        const CellSpan sx{cellsAround(L, x0).first, cellsAround(L, x1).last};
        const CellSpan sy{cellsAround(L, y0).first, cellsAround(L, y1).last};
        cx0 = sx.first;
        cy0 = sy.first;
        nx = sx.last - sx.first + 1;
        clouds.clear();
        start.clear();
        for (std::int64_t cy = sy.first; cy <= sy.last; ++cy)
            for (std::int64_t cx = sx.first; cx <= sx.last; ++cx) {
                start.push_back(static_cast<std::uint32_t>(clouds.size()));
                clouds.addCell(L, cx, cy);
            }
        start.push_back(static_cast<std::uint32_t>(clouds.size()));
    }

    // The same sum as noiseAt, in the same order.
    float noise(float x, float y) const {
        const CellSpan sx = cellsAround(L, x), sy = cellsAround(L, y);
        Lanes sum{};
        for (std::int64_t cy = sy.first; cy <= sy.last; ++cy) {
            const std::size_t row = static_cast<std::size_t>((cy - cy0) * nx - cx0);
            for (std::int64_t cx = sx.first; cx <= sx.last; ++cx) {
                if (outOfReach(L, cx, cy, x, y)) continue;
                const std::size_t cell = row + static_cast<std::size_t>(cx);
                sumClouds(clouds, start[cell], start[cell + 1], x, y, sum);
            }
        }
        return normalised(L, sum);
    }
};

void runGrain(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const FilmGrain::Params>(2);
    const std::int64_t x0 = std::int64_t{wg.id.x} * wg.size.x, y0 = std::int64_t{wg.id.y} * wg.size.y;
    const std::int64_t x1 = std::min<std::int64_t>(x0 + wg.size.x, dst.w) - 1;
    const std::int64_t y1 = std::min<std::int64_t>(y0 + wg.size.y, dst.h) - 1;
    if (x1 < x0 || y1 < y0) return;
    if (!anyGrain(P)) {
        storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) { return src.clamped(x, y); });
        return;
    }
    // Kept per thread, so that warm dispatches allocate nothing.
    thread_local TileClouds tiles[3];
    const auto at = [&](std::int64_t i) { return (static_cast<float>(i) + 0.5f) * P.umPerTexel; };
    const bool own = ownLayers(P);
    for (int layer = 0; layer < 3; ++layer) {
        if (layer != 1 && !own) continue;
        tiles[layer].build(P, P.grainUm[layer], layer, at(x0), at(x1), at(y0), at(y1));
    }
    storeEachTexel(wg, dst, [&](std::int64_t x, std::int64_t y) {
        const float px = at(x), py = at(y);
        return shade(P, src.clamped(x, y), [&](int layer) { return tiles[layer].noise(px, py); });
    });
}

}  // namespace

std::unique_ptr<Effect> makeFilmGrain(gpu::Context& context) { return std::make_unique<FilmGrain>(context); }

std::span<const ParamSpec> filmGrainParams() { return kParams; }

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
                    std::cos(2 * static_cast<float>(kPi) * unit(hash(h, 0x2545f4u, 7)));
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
    const double G = atLeast(kSize(effect), 0) / 100;
    const double K = atLeast(kAmount(effect), 0) / 100;
    const double compWidth =
        effect.compSize.x > 0 && std::isfinite(effect.compSize.x) ? effect.compSize.x : kDefaultCompWidth;
    const core::Affine2& m = compToLayer(effect);
    const double det = std::abs(m.a * m.d - m.b * m.c);
    const double k = det > 1e-12 && std::isfinite(det) ? 1 / std::sqrt(det) : 1.0;
    const double um = std::min(formatWidth * 1000 / compWidth * k / atLeast(scale, 0.000001), kMaxUm);

    Params p;
    p.umPerTexel = static_cast<float>(um);
    const double soft = std::min(atLeast(kSoftness(effect), 0) * kSoftnessUm / 100, kMaxUm);
    p.softUm = static_cast<float>(soft);

    const double H = std::min(G * stock.size, kMaxUm);
    const bool bw = stock.blackAndWhite;
    const double sizes[3] = {H, bw ? H : 0.9 * H, bw ? H : 1.3 * H};
    const double factors[3] = {bw ? 1.0 : 1.1, 1.0, bw ? 1.0 : 1.4};
    const double F = stock.granularity / 1000;
    const double base = um * um + 12.56637061435916 * soft * soft;
    for (int c = 0; c < 3; ++c) {
        p.grainUm[c] = static_cast<float>(sizes[c]);
        const double sigma =
            std::sqrt(kMeasuringArea / (base + kPi * sizes[c] * sizes[c])) * F * G * kStrength * K * factors[c];
        p.sigma[c] = std::isfinite(sigma) ? static_cast<float>(sigma) : 0.0f;
    }

    p.response[0] = static_cast<float>(atLeast(kShadows(effect), 0) * 0.9 / 100);
    p.response[1] = static_cast<float>(atLeast(kMidtones(effect), 0) * 1.375 / 100);
    p.response[2] = static_cast<float>(atLeast(kHighlights(effect), 0) * 0.35 / 100);
    const double M = std::clamp(atLeast(kColorGrain(effect) / 100, 0), 0.0, 2.0);
    p.response[3] = static_cast<float>(M <= 1 ? 0.45 * M : 0.45 + 0.55 * (M - 1));

    const double N = kClumping(effect) / 100;
    p.density = static_cast<float>(N < 0 ? 6.0 : 6 * (1 - 0.85 * std::min(N, 1.0)));
    if (!std::isfinite(p.density)) p.density = 6;

    if (kAnimated(effect)) {
        const double frame = std::round(effect.layerTime * atLeast(effect.frameRate, 1));
        p.frame = std::isfinite(frame) ? static_cast<std::int32_t>(std::clamp(frame, -2147483648.0, 2147483647.0)) : 0;
    }
    const double seed = std::round(kSeed(effect));
    p.seed = std::isfinite(seed) ? static_cast<std::int32_t>(std::clamp(seed, -2147483648.0, 2147483647.0)) : 0;
    p.mono = bw ? 1 : 0;
    return p;
}

void FilmGrain::encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale,
                       const gpu::Texture& source, const gpu::Texture& destination, const InputMap&) {
    if (source.width() == 0 || source.height() == 0) return;
    dispatch(ctx_, encoder, grain_, {source, destination, uniform(ctx_, params(effect, scale))},
             groups16(source.width()), groups16(source.height()));
}

}  // namespace oxle::effects
