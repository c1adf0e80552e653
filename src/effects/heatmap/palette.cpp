// Heatmap's palette texture: the seven preset palettes and their cyclic
// lookup, and the pass that writes the texture, a vertical ramp over the
// layer bent by the noise and cycled through a preset palette or the
// effect's own gradient.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <span>

#include "effects/heatmap.h"
#include "effects/heatmap/passes.h"
#include "effects/kernel_math.h"
#include "effects/prelude.h"
#include "effects/texel_view.h"

namespace oxle::effects {
namespace heatmap {
namespace {

// Computes the palette texture on the CPU, one workgroup per call, and looks up colours in the
// preset palettes. For each texel the height within the layer becomes a value from 0 to 1, noise
// shifts it, and cycles and phase turn it into a palette position. That position goes to the
// effect's own gradient or to the preset lookup, which wraps it into one cycle and blends the two
// stops around it. Noise is computed a row at a time before that row's colours are written.
constexpr float kNoiseSeed = 11;

// One palette stop: position and display-encoded RGB.
struct Stop {
    float pos, r, g, b;
};
// The lookup relies on positions that rise from 0 to 1. Every preset also ends in the colour it
// starts with, so the wrap from one cycle to the next shows no seam.
constexpr Stop kThermal[] = {{0, 0, 0, 0},
                             {0.15f, 0.01f, 0.02f, 0.28f},
                             {0.35f, 0.03f, 0.23f, 0.90f},
                             {0.50f, 0.25f, 0.63f, 1},
                             {0.62f, 0.85f, 0.92f, 0.95f},
                             {0.75f, 1, 0.80f, 0.20f},
                             {0.86f, 1, 0.40f, 0.02f},
                             {0.94f, 0.45f, 0.04f, 0.03f},
                             {1, 0, 0, 0}};
constexpr Stop kIronbow[] = {{0, 0, 0, 0},
                             {0.18f, 0.12f, 0.02f, 0.35f},
                             {0.40f, 0.55f, 0.05f, 0.55f},
                             {0.58f, 0.90f, 0.25f, 0.15f},
                             {0.72f, 1, 0.55f, 0.02f},
                             {0.84f, 1, 0.85f, 0.15f},
                             {0.92f, 1, 1, 1},
                             {1, 0, 0, 0}};
constexpr Stop kJet[] = {{0, 0, 0, 0.5f},  {0.125f, 0, 0, 1},       {0.375f, 0, 1, 1}, {0.625f, 1, 1, 0},
                         {0.85f, 1, 0, 0}, {0.93f, 0.5f, 0, 0.25f}, {1, 0, 0, 0.5f}};
constexpr Stop kPlasma[] = {{0, 0.05f, 0.03f, 0.53f},     {0.22f, 0.42f, 0.00f, 0.66f}, {0.44f, 0.69f, 0.16f, 0.56f},
                            {0.62f, 0.88f, 0.39f, 0.38f}, {0.76f, 0.99f, 0.66f, 0.19f}, {0.88f, 0.94f, 0.97f, 0.13f},
                            {1, 0.05f, 0.03f, 0.53f}};
constexpr Stop kTurbo[] = {{0, 0.19f, 0.07f, 0.23f},     {0.18f, 0.27f, 0.51f, 0.99f}, {0.38f, 0.15f, 0.90f, 0.62f},
                           {0.56f, 0.83f, 0.99f, 0.24f}, {0.74f, 0.98f, 0.56f, 0.05f}, {0.88f, 0.48f, 0.02f, 0.01f},
                           {1, 0.19f, 0.07f, 0.23f}};
constexpr Stop kWhiteHot[] = {{0, 0, 0, 0}, {0.5f, 1, 1, 1}, {1, 0, 0, 0}};
constexpr Stop kBlackHot[] = {{0, 1, 1, 1}, {0.5f, 0, 0, 0}, {1, 1, 1, 1}};
// The position in this array is the preset number stored with the effect, so reordering it changes
// existing looks. Its length is tied to the clamp in heatmapPalette and to kLastPreset.
constexpr std::array<std::span<const Stop>, 7> kHeatmapPalettes = {kThermal, kIronbow,  kJet,     kPlasma,
                                                                   kTurbo,   kWhiteHot, kBlackHot};

}  // namespace

void runTexture(const gpu::Workgroup& wg) {
    const TexelView dst(wg.texture(0));
    const Heatmap::TextureParams& P = *wg.buffer<const Heatmap::TextureParams>(1);
    const Heatmap::Custom& C = *wg.buffer<const Heatmap::Custom>(2);
    const GradientStops& G = *wg.buffer<const GradientStops>(3);
    // When this is false the noise array is never filled, so every read of it must stay behind the
    // same flag.
    const bool displace = P.dispAmt > 0.0001f && P.dispSize > 0;
    const std::int64_t x0 = std::int64_t{wg.id.x} * kHeatmapGroup, y0 = std::int64_t{wg.id.y} * kHeatmapGroup;
    // Groups at the right and bottom edges are cut to the texture: at a width of 100, group 6
    // covers 96 to 99. A group wholly outside returns on the next line.
    const std::int64_t x1 = std::min(x0 + kHeatmapGroup, dst.w), y1 = std::min(y0 + kHeatmapGroup, dst.h);
    if (x0 >= x1 || y0 >= y1) return;
    const std::int64_t nx = x1 - x0;
    // A row's noise at once, the workgroup's texels side by side.
    float px[kHeatmapGroup], py[kHeatmapGroup], pz[kHeatmapGroup], noise[kHeatmapGroup];
    for (std::int64_t y = y0; y < y1; ++y) {
        const float ly = static_cast<float>(y) - P.originY;
        if (displace) {
            for (std::int64_t i = 0; i < nx; ++i) {
                const float lx = static_cast<float>(x0 + i) - P.originX;
                // The constant offsets keep the layer's corner away from the noise's origin. Time
                // enters only through the third coordinate, so the pattern changes in place and
                // does not slide.
                px[i] = lx / P.dispSize + 311.7f;
                py[i] = ly / P.dispSize + 137.3f;
                pz[i] = P.dispEvo;
            }
            heatmapFbmMany(px, py, pz, kNoiseSeed, P.dispOct, noise, nx);
        }
        Float4* target = dst.row(y);
        for (std::int64_t i = 0; i < nx; ++i) {
            // The layer's first row gives 0 and its last gives 1: with a height of 1080, row 1079
            // is 1079 / 1079.
            float tf = ly / std::max(P.layerH - 1, 1.0f);
            // The noise lies within -1 to 1, so the shift is at most the amount. Amount 0.2 with
            // noise -0.5 moves 0.5 to 0.4.
            if (displace) tf += P.dispAmt * noise[i];
            // Rows in the margin above or below the layer hold the ramp's end value instead of
            // running on into further cycles.
            tf = std::clamp(tf, 0.0f, 1.0f);
            const float t = tf * P.cycles + P.phase;
            if (C.on != 0) {
                const Float4 c = sampleStops(G, fract(t));
                target[x0 + i] = Float4{c.x, c.y, c.z, 1};
            } else {
                target[x0 + i] = heatmapPalette(P.palette, t);
            }
        }
    }
}

}  // namespace heatmap

Float4 heatmapPalette(std::int32_t palette, float t) {
    const std::span<const heatmap::Stop> stops =
        heatmap::kHeatmapPalettes[static_cast<std::size_t>(std::clamp(palette, 0, 6))];
    // Wraps negatives upward too: -0.25 becomes 0.75.
    float u = t - std::floor(t);
    // A tiny negative position can also round to exactly 1 after the subtraction, and it is sent
    // to 0 here.
    if (!(u >= 0 && u < 1)) u = 0;  // NaN and infinities
    for (std::size_t i = 1; i < stops.size(); ++i) {
        const heatmap::Stop& b = stops[i];
        // Finds the first stop beyond u, with the stop at 1 closing the search. In the first
        // preset u = 0.55 falls between 0.50 and 0.62, so f is about 0.417 and red is 0.25 + 0.60
        // * 0.417 = 0.50.
        if (b.pos > u || b.pos >= 1) {
            const heatmap::Stop& a = stops[i - 1];
            // The lower limit on the gap avoids a division by zero if two stops share a position.
            const float f = std::clamp((u - a.pos) / std::max(b.pos - a.pos, 1e-6f), 0.0f, 1.0f);
            return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, 1};
        }
    }
    const heatmap::Stop& last = stops.back();
    return {last.r, last.g, last.b, 1};
}

}  // namespace oxle::effects
