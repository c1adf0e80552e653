#include "effects/film_grain/shading.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "canvas/curve_table.h"
#include "effects/display_convert.h"
#include "effects/film_grain/lane_math.h"
#include "effects/film_grain/tile_sums.h"
#include "effects/prelude.h"

namespace oxle::effects::film_grain {
namespace {

constexpr float kFilmBase = 0.004f;  // the base's light under black
constexpr float kLn10 = 2.302585f;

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

}  // namespace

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

}  // namespace oxle::effects::film_grain

namespace oxle::effects {

Float4 FilmGrain::grainTexel(const Params& p, Float4 raw, std::int64_t x, std::int64_t y) {
    const float px = (static_cast<float>(x) + 0.5f) * p.umPerTexel, py = (static_cast<float>(y) + 0.5f) * p.umPerTexel;
    return film_grain::shade(p, raw, [&](int layer) { return layerNoise(p, px, py, p.grainUm[layer], layer); });
}

}  // namespace oxle::effects
