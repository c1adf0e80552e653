// The layer commands of the application state on a composition of 10,000
// solid layers with every tenth of them selected: `selection`, copy and
// paste, duplicate and delete. Beside each command the same run times the
// document edit it wraps on the same ids (the copies handed to
// `insertLayerCopies`, `duplicateLayers`, `removeLayer` for each id in one
// transaction) and reports the command's time over the edit's: what the
// command adds (the selection walk, the clipboard, the selection update)
// should be small beside the edit. Each command is checked to be one undo
// step; both sides are undone, untimed, after every iteration.

#include "app/state/app_state.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

namespace oxle::app {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLayers = 10'000;
constexpr int kSelectedEvery = 10;

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// The application state with its composition of solids, every tenth selected.
struct Scene {
    AppState app;
    std::vector<core::ObjectId> selected;

    Scene() {
        app.activeComp = app.createComp("Main", 1920, 1080, core::FrameRate{30, 1},
                                        core::Time{10 * core::kTicksPerSecond}, core::Color{0, 0, 0, 1}, 2, false);
        const core::ObjectId first =
            app.addSolidLayer(app.activeComp, "Solid", core::Color{0, 0.5, 1, 1}, core::Vec2{320, 180}, 0);
        core::CompData& comp = *app.project.comp(app.activeComp);
        const core::Layer model = comp.layers.front();
        comp.layers.clear();
        comp.layers.reserve(kLayers);
        for (int i = 0; i < kLayers; ++i) {
            core::Layer layer = model;
            layer.id = i == 0 ? first : core::ObjectId{app.project.nextId++};
            layer.name = "Solid " + std::to_string(i + 1);
            comp.layers.push_back(std::move(layer));
            if (i % kSelectedEvery == 0) selected.push_back(comp.layers.back().id);
        }
        app.undoSteps.clear();
        reselect();
    }

    void reselect() {
        app.focusedLayer = selected.front();
        app.selectedLayers = selected;
    }

    std::size_t layerCount() const { return app.project.comp(app.activeComp)->layers.size(); }

    // Undoes the newest step, untimed, and checks that the layers are back.
    bool undoStep() {
        const bool undone = app.core::Document::undo();
        return undone && layerCount() == static_cast<std::size_t>(kLayers);
    }
};

// Times a command and its document edit in turn; each is one undo step.
template <class Command, class Edit>
void commandBeside(benchmark::State& state, Scene& scene, Command command, Edit edit) {
    double commands = 0;
    double edits = 0;
    for (auto _ : state) {
        scene.reselect();
        const std::size_t steps = scene.app.undoSteps.size();
        Clock::time_point start = Clock::now();
        command();
        const double commandTime = since(start);
        if (scene.app.undoSteps.size() != steps + 1 || !scene.undoStep()) {
            state.SkipWithError("the command was not one undo step");
            return;
        }
        scene.reselect();
        start = Clock::now();
        edit();
        const double editTime = since(start);
        if (!scene.undoStep()) {
            state.SkipWithError("the edit could not be undone");
            return;
        }
        commands += commandTime;
        edits += editTime;
        state.SetIterationTime(commandTime);
    }
    const auto n = static_cast<double>(state.iterations());
    state.counters["command_ms"] = commands * 1e3 / n;
    state.counters["edit_ms"] = edits * 1e3 / n;
    state.counters["command_over_edit"] = commands / edits;
}

void BM_Selection(benchmark::State& state) {
    Scene scene;
    for (auto _ : state) {
        const std::vector<core::ObjectId> selection = scene.app.selection();
        benchmark::DoNotOptimize(selection.data());
        if (selection.size() != scene.selected.size()) {
            state.SkipWithError("wrong selection");
            return;
        }
    }
    state.counters["layers"] = kLayers;
    state.counters["selected"] = static_cast<double>(scene.selected.size());
}
BENCHMARK(BM_Selection)->Unit(benchmark::kMicrosecond);

void BM_CopyPaste(benchmark::State& state) {
    Scene scene;
    AppState& app = scene.app;
    commandBeside(
        state, scene,
        [&] {
            app.copy();
            app.paste();
        },
        [&] {
            const core::CompData& comp = *app.project.comp(app.activeComp);
            std::vector<core::Layer> copies;
            copies.reserve(scene.selected.size());
            for (const core::ObjectId id : scene.selected) copies.push_back(*comp.layer(id));
            app.insertLayerCopies(app.activeComp, std::move(copies),
                                  app.project.layerIndex(app.activeComp, scene.selected.front()));
        });
}
BENCHMARK(BM_CopyPaste)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_Duplicate(benchmark::State& state) {
    Scene scene;
    AppState& app = scene.app;
    commandBeside(
        state, scene, [&] { app.duplicate(); }, [&] { app.duplicateLayers(app.activeComp, scene.selected); });
}
BENCHMARK(BM_Duplicate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DeleteSelectedLayer(benchmark::State& state) {
    Scene scene;
    AppState& app = scene.app;
    commandBeside(
        state, scene, [&] { app.deleteSelectedLayer(); },
        [&] {
            core::Document::AutoTransaction transaction(app, "Delete Layers");
            for (const core::ObjectId id : scene.selected) app.removeLayer(app.activeComp, id);
        });
}
BENCHMARK(BM_DeleteSelectedLayer)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace oxle::app
