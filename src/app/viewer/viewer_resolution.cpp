// The viewer's resolution levels: their names and scales, the automatic
// choice with its playback ladder, and the resolution menu.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_panel.h"
#include "ui/menu.h"
#include "ui/root.h"

namespace oxle::app {

const char* resolutionName(std::int32_t level) {
    switch (level) {
        case 1: return "Half";
        case 2: return "Third";
        case 3: return "Quarter";
        default: return "Full";
    }
}

// Level 0 gives 1, level 1 gives 1/2 and level 3 gives 1/4. Levels outside 0 to 3 are clamped
// first, which also rules out a division by zero.
double resolutionScale(std::int32_t level) { return 1.0 / (std::clamp(level, 0, 3) + 1); }

// With the preview enabled the level follows the zoom. Otherwise it is full in the space view and
// when stopped, and during playback it steps by measured speed, keeping its state in the auto
// members between calls.
std::int32_t ViewerPanel::autoResolutionNow(double devicePerComp) {
    Preview* preview = app.preview.get();
    if (preview && preview->enabled) {
        const double x = devicePerComp - 1e-6;
        // Takes the coarsest level that still covers the device pixels: 0.4 gives Half, 0.3 gives
        // Third. The loop below then prefers a finer level if frames for it already exist.
        const std::int32_t base = x <= 0.25 ? 3 : x <= 1.0 / 3 ? 2 : x <= 0.5 ? 1 : 0;
        for (std::int32_t level = 0; level < base; ++level) {
            if (preview->hasFrames(level)) return level;
        }
        return base;
    }
    if (spaceView()) return 0;
    if (!app.playing) {
        // Stopping forgets the ladder. The far past in autoFinerAt keeps the first drop of the
        // next playback from counting as a failed refinement.
        autoLevel = autoFloor = 0;
        autoChangedAt = -1;
        autoFinerAt = -1e9;
        return 0;
    }
    const double t = now();
    const double measured = preview ? preview->status().fps : 0;
    const core::FrameRate rate = app.frameRate();
    const double compRate = rate.den > 0 ? double(rate.num) / double(rate.den) : 30;
    const double target = std::min(compRate, 30.0);
    if (autoChangedAt < 0) autoChangedAt = t;
    if (t - autoChangedAt < 1) return autoLevel;
    // For 60 frames per second the target is 30: below 25.5 the level gets coarser, at 29.1 or
    // more it may get finer after 3 seconds, and between them it holds.
    if (measured < 0.85 * target && autoLevel < 3) {
        ++autoLevel;
        // A drop within 3 seconds of a refinement shows the finer level was too slow, so the floor
        // bars it until playback stops and the level cannot swing back and forth.
        if (t - autoFinerAt < 3) autoFloor = autoLevel;
        autoChangedAt = t;
    } else if (measured >= 0.97 * target && t - autoChangedAt >= 3 && autoLevel > autoFloor) {
        --autoLevel;
        autoFinerAt = autoChangedAt = t;
    }
    return autoLevel;
}

void ViewerPanel::openResolutionMenu() {
    ui::Root* r = root();
    if (!r) return;
    const std::int32_t shown = app.autoResolution ? app.resolutionLevel : autoResolutionNow(pixelDensity() * zoom);
    std::vector<ui::MenuItem> items;
    ui::MenuItem automatic;
    automatic.label = std::string("Auto  (") + resolutionName(shown) + ")";
    automatic.checked = app.autoResolution;
    automatic.action = [this] { app.autoResolution = true; };
    items.push_back(std::move(automatic));
    items.push_back(ui::menuSeparator());
    for (std::int32_t level = 0; level < 4; ++level) {
        ui::MenuItem item;
        item.label = resolutionName(level);
        item.checked = !app.autoResolution && app.resolutionLevel == level;
        item.action = [this, level] {
            app.autoResolution = false;
            app.resolutionLevel = level;
        };
        items.push_back(std::move(item));
    }
    items.push_back(ui::menuSeparator());
    ui::MenuItem adaptive;
    adaptive.label = "Adaptive Resolution";
    adaptive.switchStyle = true;
    adaptive.checked = app.adaptiveResolution;
    adaptive.action = [this] { app.adaptiveResolution = !app.adaptiveResolution; };
    items.push_back(std::move(adaptive));
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeAbove(resolutionRect, {0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

}  // namespace oxle::app
