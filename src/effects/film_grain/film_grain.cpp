/*
 * Lays film grain over a texture, tile by tile. encode packs the settings through params into one
 * uniform block and dispatches enough workgroups to cover the source; runGrain reads that block
 * for its tile, sums the noise of the layers it needs, then shades row by row from the source into
 * the destination. Lengths travel in micrometres of film: params works out how much film lies
 * under a texel, so grain size follows the film format and render scale rather than the pixel
 * count.
 */
#include "effects/film_grain.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "effects/film_grain/noise.h"
#include "effects/film_grain/shading.h"
#include "effects/film_grain/tile_sums.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace {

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

// The binding numbers in the text are a contract: runGrain fetches textures 0 and 1 and buffer 2,
// and encode passes its resources in that same order.
constexpr KernelSignature kGrainKernel{
    "film-grain",
    {32, 32, 1},
    "struct Params { umPerTexel: f32, softUm: f32, frame: i32, seed: i32, grainUm: vec4f, sigma: vec4f, "
    "response: vec4f, density: f32, mono: i32, pad0: i32, pad1: i32 }; "
    "0 src: texture_2d<f32>, 1 dst: texture_storage_2d<rgba32float, write>, 2 P: uniform Params"};

// Sixteen bytes of scalars, three four-float vectors and sixteen more bytes make 80. The two pads
// fill the last sixteen, so a new field has to replace a pad or change the signature text too.
static_assert(sizeof(FilmGrain::Params) == 80);

constexpr double kMeasuringArea = 1809.5573684677192;  // a 48 µm aperture, µm^2: 576 pi
constexpr double kDefaultCompWidth = 1920;
constexpr double kSoftnessUm = 3;           // µm of scan softness at 100 %
constexpr double kFilmGrainStrength = 2.5;  // density deviation per unit of granularity, size and amount
// Film under a texel and cloud sizes are held to a metre, so that the
// noise's single-precision sums stay finite at any scale.
constexpr double kMaxUm = 1e6;

}  // namespace

namespace film_grain {
namespace {

void runGrain(const gpu::Workgroup& wg) {
    const TexelView src(wg.texture(0)), dst(wg.texture(1));
    const auto& P = *wg.buffer<const FilmGrain::Params>(2);
    // A workgroup covers kFilmGrainTile x kFilmGrainTile texels, each invocation sixteen of
    // them: fewer cells round the tile to draw the clouds of.
    const std::int64_t x0 = std::int64_t{wg.id.x} * kFilmGrainTile, y0 = std::int64_t{wg.id.y} * kFilmGrainTile;
    // x1 and y1 are inclusive, hence the - 1 here and the + 1 wherever a count is needed. Tiles at
    // the right and bottom edges are cut to the destination, and one wholly outside it ends up
    // with x1 < x0 or y1 < y0 and returns.
    const std::int64_t x1 = std::min<std::int64_t>(x0 + kFilmGrainTile, dst.w) - 1;
    const std::int64_t y1 = std::min<std::int64_t>(y0 + kFilmGrainTile, dst.h) - 1;
    if (x1 < x0 || y1 < y0) return;
    // Without grain the tile is still written, as a plain copy, because the destination is a
    // separate texture.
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
        // When the layers don't differ, layer 1 alone is summed. Entries 0 and 2 of setups are
        // then unset and their sums hold whatever an earlier tile left, so the shading must go by
        // own before it reads them.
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
        // Rows in the sums lie kStride floats apart whatever the tile's width, so a cut tile uses
        // the same offsets as a full one.
        const std::int64_t at = (y - y0) * kStride;
        const float* noise[3] = {sums[0].v + at, sums[1].v + at, sums[2].v + at};
        filmGrainShadeRowAny(P, setups, noise, own, in, dst.texels(y) + x0, x1 - x0 + 1);
    }
}

}  // namespace
}  // namespace film_grain

std::unique_ptr<Effect> makeFilmGrain(gpu::Context& context) { return std::make_unique<FilmGrain>(context); }

// The span is a view of the table above, which has static storage, so it stays valid for the whole
// run.
std::span<const ParamSpec> filmGrainParams() { return kFilmGrainParams; }

FilmGrain::FilmGrain(gpu::Context& context)
    : ctx_(context), grain_(kernel(context, kGrainKernel, film_grain::runGrain)) {}

// Resolves the effect's settings into the numbers the kernel needs. Values are computed in double,
// bounded or tested for being finite, and then narrowed, so extreme input does not reach the noise
// as an infinity.
FilmGrain::Params FilmGrain::params(const core::SceneEffect& effect, double scale) {
    const Stock& stock = kStocks[static_cast<std::size_t>(std::clamp<std::int64_t>(kStock(effect), 0, 6))];
    const double formatWidth =
        kFormatWidthMm[static_cast<std::size_t>(std::clamp<std::int64_t>(kFormat(effect), 0, 7))];
    const double G = atLeast(kFilmGrainSize(effect), 0) / 100;
    const double K = atLeast(kFilmGrainAmount(effect), 0) / 100;
    const double compWidth =
        effect.compSize.x > 0 && std::isfinite(effect.compSize.x) ? effect.compSize.x : kDefaultCompWidth;
    const core::Affine2& m = compToLayer(effect);
    // The determinant is the area a layer unit covers in the composition, so its root is the mean
    // linear scale. A layer enlarged twice has det 4 and k 0.5. A collapsed or non-finite
    // transform falls back to 1.
    const double det = std::abs(m.a * m.d - m.b * m.c);
    const double k = det > 1e-12 && std::isfinite(det) ? 1 / std::sqrt(det) : 1.0;
    // For example, 24 mm of film across 1920 pixels is 12.5 µm per texel at full scale and 25 µm
    // at scale 0.5.
    const double um = std::min(formatWidth * 1000 / compWidth * k / atLeast(scale, 0.000001), kMaxUm);

    Params p;
    p.umPerTexel = static_cast<float>(um);
    const double soft = std::min(atLeast(kFilmGrainSoftness(effect), 0) * kSoftnessUm / 100, kMaxUm);
    p.softUm = static_cast<float>(soft);

    const double H = std::min(G * stock.size, kMaxUm);
    const bool bw = stock.blackAndWhite;
    // On colour stock layer 0 is finer and layer 2 coarser than layer 1, and both are stronger.
    // Black and white stock gives all three the same size and factor.
    const double sizes[3] = {H, bw ? H : 0.9 * H, bw ? H : 1.3 * H};
    const double factors[3] = {bw ? 1.0 : 1.1, 1.0, bw ? 1.0 : 1.4};
    const double F = stock.granularity / 1000;
    // The area the noise is averaged over apart from the grain itself: the texel's square plus 4
    // pi times the softness squared. The loop adds pi times the grain size squared to it.
    const double base = um * um + 12.56637061435916 * soft * soft;
    for (int c = 0; c < 3; ++c) {
        p.grainUm[c] = static_cast<float>(sizes[c]);
        // Granularity is scaled from the measuring aperture to the area in effect here by the root
        // of their ratio, so a quarter of the area doubles the deviation. G also multiplies the
        // result: where grain size dominates the area, it cancels the loss that larger grain would
        // bring.
        const double sigma = std::sqrt(kMeasuringArea / (base + film_grain::kFilmGrainPi * sizes[c] * sizes[c])) * F *
                             G * kFilmGrainStrength * K * factors[c];
        p.sigma[c] = std::isfinite(sigma) ? static_cast<float>(sigma) : 0.0f;
    }

    p.response[0] = static_cast<float>(atLeast(kShadows(effect), 0) * 0.9 / 100);
    p.response[1] = static_cast<float>(atLeast(kMidtones(effect), 0) * 1.375 / 100);
    p.response[2] = static_cast<float>(atLeast(kFilmGrainHighlights(effect), 0) * 0.35 / 100);
    const double M = std::clamp(atLeast(kFilmGrainColorGrain(effect) / 100, 0), 0.0, 2.0);
    // Two straight pieces that meet at 100 %: 50 % gives 0.225, 100 % gives 0.45, 150 % gives
    // 0.725 and 200 % gives 1.
    p.response[3] = static_cast<float>(M <= 1 ? 0.45 * M : 0.45 + 0.55 * (M - 1));

    const double N = kClumping(effect) / 100;
    // More clumping means fewer clouds: 0 % gives 6, 50 % gives 3.45, and 100 % or more gives 0.9.
    // Density thus stays above zero, which the noise needs to have any variance.
    p.density = static_cast<float>(N < 0 ? 6.0 : 6 * (1 - 0.85 * std::min(N, 1.0)));
    if (!std::isfinite(p.density)) p.density = 6;

    if (kAnimated(effect)) {
        // Time is rounded to a whole frame so that every tile of a frame draws the same pattern: 2
        // s at 24 frames per second is frame 48. The clamp comes before the cast because
        // converting an out-of-range double to an integer is undefined.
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
    // Group counts round up, so a source one texel wider than a tile gets a second column of
    // groups.
    dispatch(
        ctx_, encoder, grain_, {source, destination, uniform(ctx_, params(effect, scale))},
        static_cast<std::uint32_t>((source.width() + film_grain::kFilmGrainTile - 1) / film_grain::kFilmGrainTile),
        static_cast<std::uint32_t>((source.height() + film_grain::kFilmGrainTile - 1) / film_grain::kFilmGrainTile));
}

}  // namespace oxle::effects
