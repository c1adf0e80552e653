/*
 * Checks the list of render presets and the bitrate worked out from a preset, a frame size and a
 * frame rate. The bitrate cases find their preset by name through a small lookup, so they do not
 * depend on the list's order. One test fixes that order, and the last sweeps odd sizes and rates
 * over the whole list.
 */
#include "render/export/render_presets.h"

#include <gtest/gtest.h>

#include <string>

namespace oxle::render {
namespace {

const RenderPreset& preset(const std::string& name) {
    for (const RenderPreset& p : renderPresets())
        if (p.name == name) return p;
    // This marks the test as failed without stopping it, so a reference must still be returned;
    // the first preset serves, which needs a list that is not empty.
    ADD_FAILURE() << "no preset " << name;
    return renderPresets().front();
}

TEST(RenderPresets, ListsCustomThenThePlatformsOnce) {
    const std::vector<RenderPreset>& presets = renderPresets();
    // Both calls must give the same vector, not a copy.
    EXPECT_EQ(&presets, &renderPresets());
    const char* names[] = {"Custom", "YouTube", "YouTube Shorts", "TikTok", "Instagram Reels", "Instagram Feed"};
    ASSERT_EQ(presets.size(), std::size(names));
    for (std::size_t i = 0; i < presets.size(); ++i) EXPECT_EQ(std::string(presets[i].name), names[i]);
    EXPECT_EQ(std::string(presets[0].description), "");
    EXPECT_EQ(std::string(presets[5].description),
              "Shown up to 4:5 portrait · H.264 · 8 Mbit/s at 1080 × 1350 (10 above 30 fps) · 30 fps ideal");
    EXPECT_EQ(presets[1].maxFps, 0);
    EXPECT_EQ(presets[4].bitrateCap, 25000);
}

TEST(RenderPresets, BitrateScalesByAreaBetweenTheFloorAndTheCap) {
    struct Case {
        const char* preset;
        std::int32_t width, height;
        double fps;
        std::int32_t kbps;
    };
    // YouTube at 3840 x 2160 has four times the area of 1920 x 1080, so 4 x 18000 = 72000. At 7680
    // x 4320 the area is 16 times as large, but the factor stops at 6.
    const Case cases[] = {
        {"Custom", 1920, 1080, 30, 0},
        {"Custom", 3840, 2160, 60, 0},
        {"YouTube", 1920, 1080, 30, 12000},
        {"YouTube", 1920, 1080, 30.5, 12000},  // exactly the threshold takes the lower rate
        {"YouTube", 1920, 1080, 30.6, 18000},
        {"YouTube", 3840, 2160, 60, 72000},          // four times the area, below 6 x 18000
        {"YouTube", 7680, 4320, 60, 108000},         // no cap of its own: six times the rate
        {"Instagram Reels", 3840, 2160, 30, 25000},  // the preset's cap
        {"TikTok", 320, 240, 30, 2500},              // a quarter of the rate at least
        {"YouTube Shorts", 100, 100, 60, 4500},
        {"Instagram Feed", 1080, 1350, 24, 8000},
        {"YouTube", 1280, 720, 30, 5500},  // 5333.3 rounds to the nearest 500
        {"YouTube", 1260, 720, 30, 5500},  // 5250: halves round away from zero
        {"YouTube", 1240, 720, 30, 5000},  // 5166.7
    };
    for (const Case& c : cases)
        EXPECT_EQ(presetBitrate(preset(c.preset), c.width, c.height, c.fps), c.kbps)
            << c.preset << " " << c.width << "x" << c.height << " at " << c.fps;
}

TEST(RenderPresets, BitrateIsAlwaysAMultipleOf500) {
    // Sizes reach down to 1 x 1 and up past the Instagram Reels cap, so the limits must be
    // multiples of 500 too. Custom passes with 0.
    for (const RenderPreset& p : renderPresets())
        for (const std::int32_t w : {1, 333, 1279, 1921, 4097})
            for (const std::int32_t h : {1, 241, 719, 1081, 2161})
                for (const double fps : {12.0, 23.976, 29.97, 59.94, 120.0})
                    EXPECT_EQ(presetBitrate(p, w, h, fps) % 500, 0) << p.name << " " << w << "x" << h << " " << fps;
}

}  // namespace
}  // namespace oxle::render
