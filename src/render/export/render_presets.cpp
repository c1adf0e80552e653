/*
 * Holds a fixed table of upload presets and suggests a bitrate in kbit/s from one of them. The
 * preset's rate is scaled by the output's pixel count against the preset's own, held between a
 * floor and a cap, then rounded.
 */
#include "render/export/render_presets.h"

#include <algorithm>
#include <cmath>

namespace oxle::render {
namespace {

// Frame rates above this take a preset's higher rate.
constexpr double kHighFpsThreshold = 30.5;
// Without a cap of its own, a preset allows six times its rate.
constexpr double kDefaultCapFactor = 6;
// Suggested rates never fall below a quarter of the preset's rate.
constexpr double kFloorFraction = 0.25;
constexpr double kBitrateStep = 500;

}  // namespace

const std::vector<RenderPreset>& renderPresets() {
    static const std::vector<RenderPreset> presets = {
        {"Custom", 0, 0, 0, 0, 0, 0, ""},
        {"YouTube", 1920, 1080, 12000, 18000, 0, 0,
         "H.264 High · at 1080p 12 Mbit/s (18 above 30 fps), more than YouTube's 8 / 12; 4K about 45 / 68 · AAC 48 "
         "kHz · 1440p and 4K uploads get YouTube's better stream"},
        {"YouTube Shorts", 1080, 1920, 12000, 18000, 0, 60,
         "Shown 9:16 vertical · H.264 High · 12 Mbit/s at 1080 × 1920 (18 above 30 fps) · up to 3 minutes"},
        {"TikTok", 1080, 1920, 10000, 12000, 0, 60,
         "Shown 9:16 vertical · H.264 · 10 Mbit/s at 1080 × 1920 (12 above 30 fps) · 30 fps ideal, at most 60 · up "
         "to 287 MB in the app"},
        {"Instagram Reels", 1080, 1920, 10000, 12000, 25000, 60,
         "Shown 9:16 vertical · H.264 · 10 Mbit/s at 1080 × 1920 (12 above 30 fps), at most 25 · 30 fps ideal, at "
         "most 60"},
        {"Instagram Feed", 1080, 1350, 8000, 10000, 25000, 60,
         "Shown up to 4:5 portrait · H.264 · 8 Mbit/s at 1080 × 1350 (10 above 30 fps) · 30 fps ideal"},
    };
    return presets;
}

std::int32_t presetBitrate(const RenderPreset& preset, std::int32_t width, std::int32_t height, double fps) {
    // Custom has no size, so this also keeps the division below from dividing by zero;
    // ExportSettings::bitrate reads 0 as the video writer's choice.
    if (preset.width < 1 || preset.height < 1) return 0;
    const double rate = fps > kHighFpsThreshold ? preset.bitrateHighFps : preset.bitrate;
    const double scaled =
        static_cast<double>(width) * height * rate / (static_cast<double>(preset.width) * preset.height);
    const double cap = preset.bitrateCap > 0 ? preset.bitrateCap : kDefaultCapFactor * rate;
    const double floor = rate * kFloorFraction;
    // A width or height of 0 ends at the floor. Instagram Reels at 2160 x 3840 and 30 fps scales
    // to 40000 and is held at 25000.
    const double kept = scaled < floor ? floor : std::min(scaled, cap);
    // YouTube at 1280 x 720 and 30 fps scales to about 5333 and gives 5500. The table's floors and
    // caps are multiples of the step, so rounding cannot leave them.
    return static_cast<std::int32_t>(std::round(kept / kBitrateStep) * kBitrateStep);
}

}  // namespace oxle::render
