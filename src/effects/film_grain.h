// The Film Grain effect: grain modelled on film. In each emulsion layer (red,
// green, blue) dye clouds of a few µm lie scattered at random on the film;
// the picture is dimmed in density by a shot noise of Gaussian clouds of
// three sizes scattered by a Poisson process over film cells, each texel
// seeing them through its own aperture on the film and the scan's softness.
// The grain is tied to the film, so it stays the same at any resolution and
// zoom, only seen more or less finely, and never forms a grid or a tile.
// Its strength follows the stock's granularity by Selwyn's law and the
// picture's brightness through the print's response.
//
// Thread rule: an instance belongs to its registry's renderer thread; it
// holds no textures, so encodes only share the kernel.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "effects/effect.h"
#include "effects/effect_params.h"
#include "effects/toolkit.h"

namespace oxle::effects {

constexpr std::string_view kFilmGrainId = "oxle.filmGrain";

std::unique_ptr<Effect> makeFilmGrain(gpu::Context& context);
std::span<const ParamSpec> filmGrainParams();

class FilmGrain final : public Effect {
public:
    // The kernel's uniform (80 bytes, uniform layout).
    struct Params {
        float umPerTexel = 1;  // film under one texel, µm
        float softUm = 0;      // the scan's softness, µm
        std::int32_t frame = 0;
        std::int32_t seed = 0;
        float grainUm[4] = {0, 0, 0, 0};   // cloud size of the red, green and blue layers, µm
        float sigma[4] = {0, 0, 0, 0};     // density deviation of each layer at a texel, times the amount
        float response[4] = {0, 0, 0, 0};  // shadows, midtones, highlights weights; colour grain 0..1
        float density = 6;                 // clouds per squared cloud size of film
        std::int32_t mono = 0;             // 1: one layer for all channels
        std::int32_t pad0 = 0, pad1 = 0;
    };

    // One row of the film stock table.
    struct Stock {
        double size;         // cloud size, µm
        double granularity;  // RMS granularity x 1000
        bool blackAndWhite;
    };
    static constexpr std::array<Stock, 7> kStocks = {{
        {4.0, 5.0, false},
        {5.5, 7.0, false},
        {5.0, 6.0, false},
        {6.5, 8.0, false},
        {8.0, 11.0, false},
        {5.0, 9.0, true},
        {7.5, 13.0, true},
    }};
    // The width of the film frame of each format, mm.
    static constexpr std::array<double, 8> kFormatWidthMm = {4.8, 5.79, 10.26, 12.52, 21.95, 24.89, 52.48, 70.41};
    // The Poisson count of clouds in one film cell never exceeds this.
    static constexpr int kMaxClouds = 41;

    explicit FilmGrain(gpu::Context& context);

    int padding(const core::SceneEffect&, double) const override { return 0; }
    void encode(gpu::CommandEncoder& encoder, const core::SceneEffect& effect, double scale, const gpu::Texture& source,
                const gpu::Texture& destination, const InputMap& inputs) override;

    // The uniform of an encode at `scale` texels per layer unit.
    static Params params(const core::SceneEffect& effect, double scale);

    // The noise pieces, on 32-bit wrapping arithmetic.
    static std::uint32_t hash(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    // 0 <= unit < 1 from the top 24 bits.
    static float unit(std::uint32_t h);
    // A Poisson-distributed count of mean lambda drawn from h.
    static int poisson(float lambda, std::uint32_t h);
    // The normalised shot noise of one emulsion layer at a film position
    // (µm), for clouds of `size` µm.
    static float layerNoise(const Params& p, float x, float y, float size, int layer);
    // The graded texel at texel (x, y), as the kernel works it out.
    static gpu::Float4 grainTexel(const Params& p, gpu::Float4 raw, std::int64_t x, std::int64_t y);

private:
    gpu::Context& ctx_;
    gpu::ComputeKernel grain_;
};

}  // namespace oxle::effects
