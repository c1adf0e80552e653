// The tracker box and the AI mask pick over a footage layer rendered live: a
// tracker on a tracked frame with its path (broken by an untracked frame),
// search area, corners and centre; and an AI mask picking with two points on
// the object, one off it and a box around it.
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "ai/mask_store.h"
#include "ai/mask_texts.h"
#include "analysis/track_data.h"
#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "fixture_project.h"
#include "media/still_image.h"
#include "scenes.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

constexpr int kFootageWidth = 320;
constexpr int kFootageHeight = 180;
constexpr std::int64_t kFrame = 24;

// A picture to track and cut out: a dusk gradient with a round object and
// a bright marker, written once per run.
const std::string& footagePicture() {
    static const std::string path = [] {
        media::Image image;
        image.width = kFootageWidth;
        image.height = kFootageHeight;
        image.pixels.resize(std::size_t(kFootageWidth) * kFootageHeight * 4);
        for (int y = 0; y < kFootageHeight; ++y) {
            for (int x = 0; x < kFootageWidth; ++x) {
                const double t = double(y) / kFootageHeight;
                double r = 40 + 90 * t, g = 60 + 50 * t, b = 110 - 30 * t;
                if (std::hypot(x - 210.0, y - 100.0) < 46) {
                    r = 200, g = 150, b = 70;  // the object
                }
                if (std::abs(x - 96) < 9 && std::abs(y - 70) < 9) r = g = b = 235;  // the marker
                std::uint8_t* px = &image.pixels[(std::size_t(y) * kFootageWidth + x) * 4];
                px[0] = std::uint8_t(r);
                px[1] = std::uint8_t(g);
                px[2] = std::uint8_t(b);
                px[3] = 255;
            }
        }
        const std::string file = (std::filesystem::temp_directory_path() / "oxle-ui-shot-footage.png").string();
        media::writePng(file, image);
        return file;
    }();
    return path;
}

// The fixture with the footage filling it on top, focused, at kFrame.
core::ObjectId footageLayer(app::AppState& state) {
    state.newProject();
    app::kit::buildFixtureProject(state);
    core::FootageData data;
    data.path = footagePicture();
    data.width = kFootageWidth;
    data.height = kFootageHeight;
    data.video = true;
    data.rate = {30, 1};
    data.duration = app::kit::fixtureSeconds(4);
    const core::ObjectId item = state.importFootage("street.png", data);
    const core::ObjectId layer = state.addLayer(state.activeComp, item, 0);
    state.setFrame(kFrame);
    state.selectLayer(layer, false, false);
    return layer;
}

void paintTracker(ui::Painter& p, float width, float height) {
    app::AppState state;
    const core::ObjectId layer = footageLayer(state);
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId tracker = state.addEffect(comp, layer, "oxle.tracker");
    // The marker drifting along a wave, on it at kFrame, frame 10 lost.
    core::track::Data track;
    track.refFrame = 0;
    for (std::int64_t f = 0; f <= kFrame + 12; ++f) {
        core::track::Sample s;
        s.position = {96 + 1.5 * double(f - kFrame), 70 + 14 * std::sin(double(f - kFrame) / 7)};
        s.valid = f != 10;
        s.confidence = 1;
        track.samples.push_back(s);
    }
    const core::Time t{};
    state.setValue({comp, layer, tracker, "tracker.data"}, core::track::encode(track), t);
    state.setValue({comp, layer, tracker, "tracker.size"}, core::Vec2{34, 34}, t);
    state.setValue({comp, layer, tracker, "tracker.search"}, 22.0, t);
    state.setValue({comp, layer, tracker, "tracker.stabilize"}, false, t);
    state.focusEffect(layer, tracker);
    startLive(state);
    paintLive(p, state, width, height);
}

void paintPick(ui::Painter& p, float width, float height) {
    app::AppState state;
    const core::ObjectId layer = footageLayer(state);
    const core::ObjectId mask = state.addEffect(state.activeComp, layer, "oxle.aiMask");
    state.focusEffect(layer, mask);
    state.toggleMaskPick(layer, mask);
    const std::int64_t frame = state.maskFrameAt(*state.project.layer(state.activeComp, layer));
    state.setMaskClicks(layer, mask, frame,
                        {{0.62, 0.5, 1}, {0.7, 0.64, 1}, {0.3, 0.7, 0}, {0.49, 0.27, 2}, {0.81, 0.84, 3}});
    // The tinted picture the mask engine asks for while its effect is picked.
    core::aimask::setEditing(mask);
    startLive(state);
    paintLive(p, state, width, height);
    core::aimask::setEditing({});
}

void paintTrack(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    const float column = (width - 12) / 2;
    p.save();
    paintTracker(p, column, height);
    p.translate(column + 12, 0);
    paintPick(p, column, height);
    p.restore();
}

}  // namespace

std::vector<Scene> viewerTrackScenes() {
    return {{"viewer-track",
             "a tracked box with its path, search area and corners; an AI mask pick with two points, an off point "
             "and a box",
             1340, 520, paintTrack}};
}

}  // namespace oxle::uishot
