// The timeline's bars and rows: above, tall layers with picture and sound
// fades (the pointer on the solid's bar shows its grips and curve handles)
// and the waveform of a sound file the scene writes; below, the solid
// expanded with its transform, contents and a blur, keys of every shape and
// the value curves.
#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "audio/clip_library.h"
#include "fixture_project.h"
#include "media/sound_writer.h"
#include "scenes.h"
#include "timeline_dock.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::uishot {
namespace {

// Three seconds of a tone whose loudness swells and fades, one loud burst clipping.
std::string writeTone() {
    // The name is fixed, so a later run writes to the same path in the temporary folder.
    const std::string path = (std::filesystem::temp_directory_path() / "ui-shot-timeline-tone.wav").string();
    auto writer = media::AudioWriter::create(path, media::AudioCodec::Wav, nullptr);
    if (!writer) return {};
    const std::int64_t frames = 48000 * 3;
    // Two channels interleaved: 144000 frames take 288000 floats, with the left sample at 2i and
    // the right at 2i + 1.
    std::vector<float> samples(static_cast<std::size_t>(frames * 2));
    for (std::int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / 48000;
        // The slow sine gives the swell and the fast one a flutter between 0.2 and 1 times its
        // height. The level therefore stays between 0.15 and 0.70, below full scale.
        double level = 0.15 + 0.55 * std::pow(std::sin(t * 2.1), 2) * (0.6 + 0.4 * std::sin(t * 23));
        // For 0.15 seconds the level goes past full scale, which is 1, so the waveform has a
        // clipped part to show.
        if (t > 2.2 && t < 2.35) level = 1.4;
        const float v = static_cast<float>(level * std::sin(t * 2 * 3.14159265 * 220));
        samples[static_cast<std::size_t>(2 * i)] = v;
        samples[static_cast<std::size_t>(2 * i + 1)] = v;
    }
    // The writer counts frames, not single samples. The path is returned only after finish()
    // succeeds, so the caller doesn't read a half-written file.
    if (!writer->addAudio(samples.data(), frames, nullptr) || !writer->finish(nullptr)) return {};
    return path;
}

void tallLayers(ui::Painter& p, float width, float height, const ui::Rect& frame) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.tallTimeline = true;
    state.setFrame(50);
    state.mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) {
        l.pictureFade = {1.0, 0.8, 0.6, -0.4};
        return true;
    });
    state.mutateLayer(fixture.comp, fixture.text, [](core::Layer& l) {
        l.pictureFade = {0.5, 0, 0, 0};
        return true;
    });
    const std::string tone = writeTone();
    // If the tone can't be probed, the sound layer is left out and the rest of the picture is
    // still drawn.
    if (const auto data = state.probeFootage(tone, nullptr)) {
        const core::ObjectId item = state.importFootage("tone.wav", *data);
        const core::ObjectId sound = state.addLayer(fixture.comp, item, 2);
        state.mutateLayer(fixture.comp, sound, [](core::Layer& l) {
            l.soundFade = {0.4, 0.7, 0, 0.5};
            return true;
        });
        // The clip becomes ready while this thread sleeps, and painting too early could miss the
        // waveform. The wait is at most 300 x 10 ms, about 3 seconds, and then the scene paints
        // with whatever is there.
        for (int i = 0; i < 300 && !state.audioLibrary->clip(tone)->ready.load(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    state.selectLayer(fixture.solid, false, false);
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, frame);
    // This paint comes before the rows are read, as the bar's position is needed to aim the
    // pointer.
    root.paint(p, 1);
    for (const app::TimelinePanel::LayerRow& row : timeline->layerRows) {
        if (row.id != fixture.solid) continue;
        root.dispatch(
            pointer(platform::EventKind::MouseMove, row.bar.left + row.bar.width() * 0.6f, row.bar.centerY() + 6));
    }
    root.paint(p, 1);
}

void expandedRows(ui::Painter& p, float width, float height, const ui::Rect& frame) {
    app::AppState state;
    state.newProject();
    const app::kit::FixtureProject fixture = app::kit::buildFixtureProject(state);
    state.graphs = true;
    state.setFrame(36);
    const core::PropertyRef opacity{fixture.comp, fixture.solid, {}, "transform.opacity"};
    using I = core::Interpolation;
    // One entry per key, for the side leaving it. The first four shape the curve up to the next
    // key; the last has no key after it.
    const I outs[5] = {I::Linear, I::Bezier, I::Linear, I::Linear, I::Hold};
    const double values[5] = {100, 30, 80, 60, 20};
    std::vector<core::Keyframe> keys;
    for (int i = 0; i < 5; ++i) {
        core::Keyframe k;
        // Keys are 0.7 seconds apart, at 0.3, 1.0, 1.7, 2.4 and 3.1 seconds.
        k.t = app::kit::fixtureSeconds(0.3 + 0.7 * i);
        k.v = values[i];
        k.out = outs[i];
        keys.push_back(k);
    }
    state.setKeyframes(opacity, keys, core::Time{});
    // The effect has to be added first, since its id is part of the reference that the blur's keys
    // are set through.
    const core::ObjectId blur = state.addEffect(fixture.comp, fixture.solid, "oxle.gaussianBlur");
    const core::PropertyRef blurriness{fixture.comp, fixture.solid, blur, "amount"};
    state.setKeyframe(blurriness, core::Time{}, 0.0);
    state.setKeyframe(blurriness, app::kit::fixtureSeconds(2.5), 40.0);
    state.selectLayer(fixture.solid, false, false);
    ui::Root root;
    app::TimelinePanel* timeline = dockTimeline(root, state, width, height, frame);
    const std::string id = std::to_string(fixture.solid.value);
    timeline->expandedLayers.insert(fixture.solid.value);
    // Open groups are stored as text, the layer's id and the group's name joined by a colon, so
    // both parts must match exactly.
    for (const char* g : {"Transform", "Effects"}) timeline->openGroups.insert(id + ":" + g);
    // The time is taken from the key itself, the one at 1.7 seconds, so the selection names the
    // same tick and not a value rounded a second time.
    timeline->keySelection.insert({fixture.solid, {}, "transform.opacity", keys[2].t});
    // Set before the only paint, so the rows are drawn already scrolled.
    timeline->scrollY = 44;
    root.paint(p, 1);
}

void paintTimelineRows(ui::Painter& p, float width, float height) {
    p.fillRect({0, 0, width, height}, ui::theme::colors().window);
    // The bottom edge of the upper timeline, not its height. The lower one starts 8 pixels below
    // it and, in a scene 1000 high, runs from 338 to 992.
    const float top = 330;
    tallLayers(p, width, height, {8, 8, width - 8, top});
    expandedRows(p, width, height, {8, top + 8, width - 8, height - 8});
}

}  // namespace

std::vector<Scene> timelineRowsScenes() {
    return {{"timeline-rows",
             "tall layers with fades and a waveform; an expanded layer with groups, an effect, keys of each shape and "
             "value curves",
             1400, 1000, paintTimelineRows}};
}

}  // namespace oxle::uishot
