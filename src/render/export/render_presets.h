// The fixed render presets for video platforms that the render dialog lists,
// and the bitrate a preset suggests for a composition. A preset never changes
// the output size; its reference size only scales its bitrate.
// Thread rule: the list is built once, is immutable, and may be read from any
// thread; presetBitrate is pure.
#pragma once

#include <cstdint>
#include <vector>

namespace oxle::render {

struct RenderPreset {
    const char* name = "";
    std::int32_t width = 0;  // reference frame size of the platform
    std::int32_t height = 0;
    std::int32_t bitrate = 0;         // kbit/s at the reference size up to 30.5 fps
    std::int32_t bitrateHighFps = 0;  // kbit/s at the reference size above 30.5 fps
    std::int32_t bitrateCap = 0;      // upper limit in kbit/s; 0: six times the chosen rate
    std::int32_t maxFps = 0;          // highest frame rate the platform takes; 0: no limit
    const char* description = "";     // the line shown under the preset
};

// "Custom" (which sets nothing) first, then the platforms; alive until the
// program ends.
const std::vector<RenderPreset>& renderPresets();

// The suggested bitrate in kbit/s for a composition of that size and frame
// rate: the preset's rate scaled by area, at least a quarter of the rate, at
// most the cap, rounded to a multiple of 500. 0 for "Custom".
std::int32_t presetBitrate(const RenderPreset& preset, std::int32_t width, std::int32_t height, double fps);

}  // namespace oxle::render
