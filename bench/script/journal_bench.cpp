// One action-journal step on a project of many compositions and layers,
// against copying that project once, which every step does at the least.
// The counter "perCopy" is how many project copies take the time of a step:
// the readable path (one property dragged) and the restore path (a layer
// renamed, so its composition is written out) each.
#include "script/run/journal.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <variant>

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

constexpr int kComps = 20;
constexpr int kLayersPerComp = 50;

core::Project bigProject() {
    core::Project project;
    std::uint64_t id = 1;
    for (int c = 0; c < kComps; ++c) {
        core::CompData comp;
        for (int l = 0; l < kLayersPerComp; ++l) {
            core::Layer layer;
            layer.id = core::ObjectId{id++};
            layer.name = "Layer " + std::to_string(l);
            layer.transform = {core::makeProperty("transform.opacity", "Opacity", 100.0, 0.0, 100.0),
                               core::makeProperty("transform.position", "Position", core::Vec2{10, 20}),
                               core::makeProperty("transform.rotation", "Rotation", 0.0)};
            layer.transform[1].keys = {core::Keyframe{core::Time{0}, core::Vec2{0, 0}},
                                       core::Keyframe{core::Time{core::kTicksPerSecond}, core::Vec2{100, 50}}};
            comp.layers.push_back(std::move(layer));
        }
        project.items.push_back(core::Item{core::ObjectId{id++}, "Comp " + std::to_string(c), {}, std::move(comp)});
    }
    project.nextId = id;
    return project;
}

core::Layer& middleLayer(core::Project& p) {
    return std::get<core::CompData>(p.items[kComps / 2].data).layers[kLayersPerComp / 2];
}

template <typename Change>
void stepAgainstCopy(benchmark::State& state, Change change) {
    core::Project current = bigProject();
    script::Journal journal(current);
    double stepSeconds = 0;
    double copySeconds = 0;
    std::size_t written = 0;
    int n = 0;
    for (auto _ : state) {
        change(current, ++n);
        auto start = Clock::now();
        written += journal.step(current, "Edit").size();
        stepSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        start = Clock::now();
        core::Project copy = current;
        benchmark::DoNotOptimize(copy);
        copySeconds += std::chrono::duration<double>(Clock::now() - start).count();
    }
    benchmark::DoNotOptimize(written);
    state.counters["perCopy"] = copySeconds > 0 ? stepSeconds / copySeconds : 0;
}

void BM_JournalReadableStep(benchmark::State& state) {
    stepAgainstCopy(state,
                    [](core::Project& p, int n) { middleLayer(p).transform[0].value = static_cast<double>(n % 100); });
}

void BM_JournalRestoreStep(benchmark::State& state) {
    stepAgainstCopy(state, [](core::Project& p, int n) { middleLayer(p).name = "Renamed " + std::to_string(n); });
}

BENCHMARK(BM_JournalReadableStep);
BENCHMARK(BM_JournalRestoreStep);

}  // namespace
