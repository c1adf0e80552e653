// What the tests of the editing commands share: the application-state
// fixture with a 20 s composition of 30 frames a second, layers made in it,
// and recording fakes of the timeline's key selection and the effect
// controls' picked pieces.
#pragma once

#include "app/app_state_fixture.h"

#include <string>
#include <vector>

namespace oxle::app::test {

constexpr std::int64_t kSecond = core::kTicksPerSecond;

inline core::Time seconds(double s) { return core::Time{static_cast<std::int64_t>(s * static_cast<double>(kSecond))}; }

class EditingTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        comp = app->activeComp;
        app->setCompSettings(comp, core::Document::CompSettings{1920, 1080, {30, 1}, seconds(20)});
        app->undoSteps.clear();
        app->selectedKeyTracksHook = [this] { return keyTracks; };
        app->deleteSelectedKeysHook = [this] { ++keyDeletes; };
        app->pickedPiecesHook = [this] { return picked; };
    }

    // A solid added on top; the new layer is index 0.
    core::ObjectId solid(const std::string& name, core::ObjectId in = {}) {
        return app->addSolidLayer(in == core::ObjectId{} ? comp : in, name, core::Color{1, 0, 0, 1},
                                  core::Vec2{100, 100}, 0);
    }

    // Layers named L0 (top) to L(n-1), in layer order.
    std::vector<core::ObjectId> solids(int count) {
        std::vector<core::ObjectId> ids(static_cast<std::size_t>(count));
        for (int i = count - 1; i >= 0; --i) ids[static_cast<std::size_t>(i)] = solid("L" + std::to_string(i));
        return ids;
    }

    core::ObjectId makeComp(const std::string& name) {
        return app->createComp(name, 1920, 1080, core::FrameRate{30, 1}, seconds(2), core::Color{0, 0, 0, 1}, 2, false);
    }

    void select(std::vector<core::ObjectId> layers) {
        app->focusedLayer = layers.empty() ? core::ObjectId{} : layers.front();
        app->selectedLayers = std::move(layers);
    }

    std::vector<std::string> stepNames() const {
        std::vector<std::string> names;
        for (const auto& step : app->undoSteps) names.push_back(step.name);
        return names;
    }

    const core::CompData& data() const { return *app->project.comp(comp); }

    core::ObjectId comp;
    // The fakes' state: what the timeline and the effect controls hand over.
    std::vector<AppState::KeyTrack> keyTracks;
    int keyDeletes = 0;
    std::optional<core::LayerPieces> picked;
};

}  // namespace oxle::app::test
