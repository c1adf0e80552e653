// One timeline paint pass at 1920 x 800 over a composition of 1,000 layers,
// each with five keyed properties and an effect, 20 of them expanded with
// value curves on; beside it the same pass over 20 such layers, all
// expanded. The collapsed layers out of view cost only their row records, so
// pass_ms of the two stays close; budget_ratio is the pass over a 60 Hz
// frame (16.7 ms). And scrubbing: a 200-step playhead drag over the
// 1,000 layers, each step a move event, a timeline paint and a viewer paint
// from a preview that renders nothing, as milliseconds per step.

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "platform/event.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

namespace oxle::app {
namespace {

// Both benchmarks use this size for the timeline panel and for its canvas, which is painted at
// scale 1, so one panel unit is one pixel.
constexpr float kWidth = 1920;
constexpr float kHeight = 800;
// In seconds, like the result of `since`, so a quotient of the two is a plain ratio: a pass of
// 0.00833 s gives a budget_ratio of about 0.5.
constexpr double kFrameBudget = 1.0 / 60;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A 10 s composition of `count` solids, each a copy of one with five keyed
// transform properties and a blur; the first 20 expanded in the panel.
core::ObjectId buildComp(AppState& app, std::int64_t count) {
    const core::ObjectId comp = app.createComp("Many", 1920, 1080, core::FrameRate{30, 1}, app.frameTime(300),
                                               core::Color{0, 0, 0, 1}, 2, false);
    // The benchmarks ignore the returned id and look the composition up through `app.activeComp`,
    // so it has to be opened here.
    app.openComp(comp, false, core::Time{});
    const core::ObjectId first = app.addSolidLayer(comp, "Solid", core::Color{0.8, 0.3, 0.2, 1}, {200, 100}, 0);
    const char* keyed[5] = {"transform.position", "transform.scale", "transform.rotation", "transform.opacity",
                            "transform.anchorPoint"};
    for (const char* name : keyed) {
        const core::PropertyRef ref{comp, first, {}, name};
        const core::Property* p = core::resolve(app.project, ref);
        // A path that does not resolve is skipped, leaving the model with fewer keyed properties.
        if (!p) continue;
        // Keys land on frames 0, 70, 140 and 210, inside the 300 frames of the composition, each
        // given the property's present value.
        for (int k = 0; k < 4; ++k) app.setKeyframe(ref, app.frameTime(k * 70), p->value);
    }
    app.addEffect(comp, first, "oxle.gaussianBlur");
    core::CompData& data = *app.project.comp(comp);
    // A copy, not a reference: the `push_back` calls below may reallocate `data.layers`, which
    // would leave a reference to its front dangling. The model itself stays as the first layer, so
    // a `count` of 1,000 adds 999 copies.
    const core::Layer model = data.layers.front();
    for (std::int64_t i = 1; i < count; ++i) {
        core::Layer copy = model;
        // The layers are written straight into the project, so each copy has to draw its own ids
        // from `nextId`, for itself and for its effects. The panel's expanded set is keyed by
        // layer id; with a shared id, expanding one layer would expand its copies too.
        copy.id = core::ObjectId{app.project.nextId++};
        for (core::EffectInstance& e : copy.effects) e.id = core::ObjectId{app.project.nextId++};
        copy.name = "Solid " + std::to_string(i);
        data.layers.push_back(std::move(copy));
    }
    return comp;
}

void BM_TimelinePaint(benchmark::State& state) {
    // Being static, this runs on the first call only; later runs of this benchmark reuse the
    // result.
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    AppState app;
    app.newProject();
    buildComp(app, state.range(0));
    app.graphs = true;

    ui::Root root;
    auto owned = std::make_unique<TimelinePanel>(app);
    // Taken before ownership moves to `root`, and still needed afterwards to read `layerRows` for
    // the counters.
    TimelinePanel* timeline = owned.get();
    const core::CompData& data = *app.project.comp(app.activeComp);
    for (std::size_t i = 0; i < data.layers.size() && i < 20; ++i) {
        const core::Layer& layer = data.layers[i];
        timeline->expandedLayers.insert(layer.id.value);
        // A group's key is the layer id, a colon and the group's title, such as "12:Transform" for
        // layer 12.
        timeline->openGroups.insert(std::to_string(layer.id.value) + ":Transform");
        timeline->openGroups.insert(std::to_string(layer.id.value) + ":Effects");
    }
    root.setContent(std::move(owned));
    root.setSize(kWidth, kHeight);
    root.content()->setBounds({0, 0, kWidth, kHeight});
    ui::Canvas canvas(static_cast<int>(kWidth), static_cast<int>(kHeight));
    root.paint(canvas.context(), 1);  // samples the curves once

    double seconds = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        root.paint(canvas.context(), 1);
        // The sum covers the paint alone; the pixel read below falls outside it, so pass_ms can be
        // less than the time the library reports.
        seconds += since(start);
        ++passes;
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    if (passes > 0) {
        state.counters["pass_ms"] = seconds / double(passes) * 1000;
        state.counters["budget_ratio"] = seconds / double(passes) / kFrameBudget;
        state.counters["rows"] = static_cast<double>(timeline->layerRows.size());
    }
}
// A preview that renders nothing, so the viewer's paint is its own cost.
class IdlePreview : public Preview {
public:
    // `hooks()` is static because it runs before the `Preview` base is constructed, when no member
    // may be relied on.
    explicit IdlePreview(AppState& app) : Preview(app, hooks()) {}
    void tick(double) override {}

private:
    static PreviewHooks hooks() {
        PreviewHooks h;
        // Fixed figures, 8 GiB and 4 GiB here and 100 GiB for the disk, so the preview gets the
        // same answers on every machine.
        h.memory = [] { return platform::MemoryStatus{std::uint64_t{8} << 30, std::uint64_t{4} << 30}; };
        h.freeSpace = [](const std::string&) { return std::uint64_t{100} << 30; };
        return h;
    }
};

platform::Event pointer(platform::EventKind kind, float x, float y) {
    platform::Event e;
    e.kind = kind;
    e.x = x;
    e.y = y;
    // A move carries button 0; press and release both carry button 1, so they pair up as one drag.
    e.button = kind == platform::EventKind::MouseMove ? 0 : 1;
    return e;
}

void BM_TimelineScrub(benchmark::State& state) {
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    AppState app;
    app.newProject();
    buildComp(app, 1000);
    app.graphs = true;
    app.scrubAudio = false;
    app.preview = std::make_unique<IdlePreview>(app);

    ui::Root timelineRoot;
    auto owned = std::make_unique<TimelinePanel>(app);
    TimelinePanel* timeline = owned.get();
    const core::CompData& data = *app.project.comp(app.activeComp);
    // No size check is needed with 1,000 layers. Unlike the paint benchmark, this one opens no
    // groups by hand.
    for (std::size_t i = 0; i < 20; ++i) timeline->expandedLayers.insert(data.layers[i].id.value);
    timelineRoot.setContent(std::move(owned));
    timelineRoot.setSize(kWidth, kHeight);
    timelineRoot.content()->setBounds({0, 0, kWidth, kHeight});
    ui::Canvas timelineCanvas(static_cast<int>(kWidth), static_cast<int>(kHeight));
    timelineRoot.paint(timelineCanvas.context(), 1);

    ui::Root viewerRoot;
    // The viewer has a root of its own, so the pointer events sent to the timeline reach it only
    // through the shared `app` state.
    viewerRoot.setContent(std::make_unique<ViewerPanel>(app));
    viewerRoot.setSize(1280, 720);
    viewerRoot.content()->setBounds({0, 0, 1280, 720});
    ui::Canvas viewerCanvas(1280, 720);

    constexpr int kSteps = 200;
    // Read once the panel has its bounds and a first paint. The small insets keep the whole drag
    // inside the ruler.
    const float y = timeline->rulerRect.bottom - 4;
    const float x0 = timeline->rulerRect.left + 2, x1 = timeline->rulerRect.right - 2;
    // `seconds` spans whole steps and the other two parts of them, so step_ms less move_ms and
    // timeline_ms is roughly the viewer's paint.
    double seconds = 0, moveSeconds = 0, timelineSeconds = 0;
    std::int64_t steps = 0;
    for (auto _ : state) {
        // The press starts the drag that the moves continue. It is sent before the clock starts,
        // as the release is sent after it stops.
        timelineRoot.dispatch(pointer(platform::EventKind::MouseDown, x0, y));
        const auto start = std::chrono::steady_clock::now();
        for (int i = 1; i <= kSteps; ++i) {
            // Step 100 lands midway between `x0` and `x1`, and step 200 on `x1`. Counting from 1
            // avoids a first move that stays at the press position.
            const float x = x0 + (x1 - x0) * static_cast<float>(i) / kSteps;
            const auto a = std::chrono::steady_clock::now();
            timelineRoot.dispatch(pointer(platform::EventKind::MouseMove, x, y));
            moveSeconds += since(a);
            const auto b = std::chrono::steady_clock::now();
            timelineRoot.paint(timelineCanvas.context(), 1);
            timelineSeconds += since(b);
            viewerRoot.paint(viewerCanvas.context(), 1);
        }
        seconds += since(start);
        steps += kSteps;
        // Ends the drag where the last move left it, so a further iteration would begin with a
        // fresh press.
        timelineRoot.dispatch(pointer(platform::EventKind::MouseUp, x1, y));
        benchmark::DoNotOptimize(app.currentFrame);
    }
    if (steps > 0) {
        state.counters["step_ms"] = seconds / double(steps) * 1000;
        state.counters["move_ms"] = moveSeconds / double(steps) * 1000;
        state.counters["timeline_ms"] = timelineSeconds / double(steps) * 1000;
        state.counters["budget_ratio"] = seconds / double(steps) / kFrameBudget;
    }
    // Destroys the preview while the `AppState` it was built on is still whole, rather than during
    // that object's own destruction.
    app.preview.reset();
}
// One iteration is already a drag of 200 steps, and the counters are averages over those steps.
BENCHMARK(BM_TimelineScrub)->Unit(benchmark::kMillisecond)->Iterations(1);

// With 20 layers every one is expanded; with 1,000 the same number are, and the other 980 stay
// collapsed.
BENCHMARK(BM_TimelinePaint)->Arg(20)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace oxle::app
