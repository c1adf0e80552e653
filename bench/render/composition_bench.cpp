// The renderer on a full-HD composition of ten layers built through the
// document as a user builds it: a full-frame solid, a 1080p H.264 footage
// layer at 60 % (a movie this benchmark writes first), a solid in Multiply, a
// rectangle, an ellipse with Gaussian Blur 20, a star, a 120 px text with
// Glow, a 60 px text and a bar, every position keyed. Each frame is evaluated
// and drawn at a new time. Counters: fps (frames a second, wall time) and
// cpu_s (CPU seconds of the whole process a frame), on the pool's threads
// (run under `taskset -c 0-7` for eight) and in serial mode (one thread).
//
// The second pair shows cost against layer area: ten layers drawn through
// layer groups (Multiply, and Normal at 70 %) over a full-frame solid, each
// 160 x 100 or each full frame; cpu_s_layer is the CPU seconds one such layer
// adds to the frame. "area_ratio" (printed with the full-frame case) is the
// small layer's cost over the full-frame one's: cost should follow the area.
//
// The third pair is a title card that stands still: a full-frame solid, a
// rectangle with Drop Shadow and Glow and a precomposition of a star and a
// circle with a Gaussian Blur, drawn frame after frame with the renderer's
// kept layer pictures off and on. "keep_ratio" (printed with the kept case)
// is the CPU seconds a frame with keeping over those without.
//
// The next shows what a large Glow costs where its padded picture lies
// mostly beyond the frame, against the same layer in the middle of it.
//
// The last pair is a full-frame solid cut by a small track matte (a 90 px
// text, or a 400 x 120 rectangle) over a background solid: cpu_s_matted is
// the CPU seconds the matted layer adds to the background alone, which
// should follow what the matte lets through, not the solid's size.
// There is no peer that draws the same composition; the figures are the goal.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "compute_bench.h"
#include "core/eval/scene_eval.h"
#include "gpu/context.h"
#include "render/renderer.h"
#include "ten_layers.h"

namespace {

using namespace oxle;
using Clock = std::chrono::steady_clock;

using bench::Comp;
using bench::kFrames;
using bench::kHeight;
using bench::kRate;
using bench::kWidth;

double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

using bench::benchContext;
using bench::cpuSeconds;

// A full-frame solid under ten grouped layers of the given size, or the solid
// alone when size is 0.
std::unique_ptr<Comp> groupedLayers(double w, double h, int count) {
    auto c = bench::newComp();
    core::Document& d = c->doc;
    d.addSolidLayer(c->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);
    for (int i = 0; i < count; ++i) {
        const core::ObjectId l = d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Box", {w, h}, 0);
        if (i % 2 == 0) d.setLayerBlendMode(c->comp, l, core::BlendMode::Multiply);
        else d.setValue(bench::ref(*c, l, {}, "transform.opacity"), 70.0, core::Time{});
        bench::keyPosition(*c, l, {200.0 + 150 * i, 200.0 + 60 * i}, {300.0 + 150 * i, 250.0 + 60 * i});
    }
    return c;
}

struct Measured {
    double wall = 0;  // seconds a frame
    double cpu = 0;   // CPU seconds a frame
};

// `warmFrames` frames are drawn before the timed ones: 2 warms the pools,
// the decoder and the fonts; kFrames also fills the video cache, so that the
// timed frames are those of playback under way.
Measured renderFrames(benchmark::State& state, const Comp& c, bool serial, int warmFrames = 2, bool keeping = true) {
    render::Renderer renderer(benchContext());
    renderer.setKeepingForTests(keeping);
    render::View view;
    view.width = kWidth;
    view.height = kHeight;
    view.interactive = false;  // every footage frame decoded, as the export draws it
    std::unique_ptr<base::SerialScope> scope;
    if (serial) scope = std::make_unique<base::SerialScope>();
    for (int f = 0; f < warmFrames; ++f)
        if (!renderer.render(core::evaluate(c.doc.project, c.comp, core::frameTime(f % kFrames, {kRate, 1})), view)
                 .base)
            state.SkipWithError("the frame could not be rendered");
    int frame = warmFrames % kFrames;
    double wall = 0, cpu = 0;
    for (auto _ : state) {
        const double c0 = cpuSeconds();
        const auto start = Clock::now();
        const core::SceneFrame scene = core::evaluate(c.doc.project, c.comp, core::frameTime(frame, {kRate, 1}));
        const canvas::Image image = renderer.render(scene, view);
        benchmark::DoNotOptimize(image.base.pixels);
        const double t = seconds(start);
        cpu += cpuSeconds() - c0;
        wall += t;
        state.SetIterationTime(t);
        frame = (frame + 1) % kFrames;
    }
    const double n = double(state.iterations());
    return {wall / n, cpu / n};
}

// The ten-layer composition on the pool's threads or serially, after
// `warmFrames` untimed frames.
void tenLayersCase(benchmark::State& state, int warmFrames) {
    const bool serial = state.range(0) == 1;
    const std::unique_ptr<Comp> c = bench::tenLayers();
    const Measured m = renderFrames(state, *c, serial, warmFrames);
    state.counters["fps"] = 1 / m.wall;
    state.counters["cpu_s"] = m.cpu;
    state.counters["threads"] = serial ? 1 : base::parallelThreadCount();
}

void BM_TenLayers(benchmark::State& state) { tenLayersCase(state, 2); }
// Two passes over the frames, each frame counted alike.
BENCHMARK(BM_TenLayers)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("serial")
    ->Iterations(2 * kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The same in playback under way: the video cache full before the timed
// frames, every timed frame a footage frame decoded and uploaded anew into
// the memory of the one the cache lets go. The frames above include the
// cache filling with fresh memory.
void BM_TenLayersPlaying(benchmark::State& state) { tenLayersCase(state, kFrames); }
BENCHMARK(BM_TenLayersPlaying)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("serial")
    ->Iterations(2 * kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// CPU seconds a frame of the composition, over `rounds` warm frames.
double cpuPerFrame(const Comp& c, int rounds) {
    render::Renderer renderer(benchContext());
    render::View view;
    view.width = kWidth;
    view.height = kHeight;
    for (int f = 0; f < 2; ++f)
        renderer.render(core::evaluate(c.doc.project, c.comp, core::frameTime(f, {kRate, 1})), view);
    const double c0 = cpuSeconds();
    for (int i = 0; i < rounds; ++i)
        benchmark::DoNotOptimize(
            renderer.render(core::evaluate(c.doc.project, c.comp, core::frameTime(i % kFrames, {kRate, 1})), view)
                .base.pixels);
    return (cpuSeconds() - c0) / rounds;
}

// CPU seconds a grouped layer of w x h adds to the frame, kept for the ratio.
double layerCost(benchmark::State& state, double w, double h) {
    constexpr int kLayers = 10;
    constexpr int kBaseRounds = 20;
    const Measured with = renderFrames(state, *groupedLayers(w, h, kLayers), false);
    const double base = cpuPerFrame(*groupedLayers(0, 0, 0), kBaseRounds);
    const double each = std::max(with.cpu - base, 1e-6) / kLayers;
    state.counters["fps"] = 1 / with.wall;
    state.counters["cpu_s"] = with.cpu;
    state.counters["cpu_s_base"] = base;
    state.counters["cpu_s_layer"] = each;
    return each;
}

double smallLayerCost = 0;

void BM_GroupedLayer160x100(benchmark::State& state) { smallLayerCost = layerCost(state, 160, 100); }
BENCHMARK(BM_GroupedLayer160x100)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GroupedLayerFullFrame(benchmark::State& state) {
    const double full = layerCost(state, kWidth, kHeight);
    if (smallLayerCost > 0) state.counters["area_ratio"] = smallLayerCost / full;
}
BENCHMARK(BM_GroupedLayerFullFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

// The still title card: nothing keyed.
std::unique_ptr<Comp> stillTitleCard() {
    auto c = bench::newComp();
    core::Document& d = c->doc;
    const core::Time t0{};
    d.addSolidLayer(c->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);

    const core::ObjectId nested = d.createComp("Shapes", 800, 600, {kRate, 1}, core::frameTime(kFrames, {kRate, 1}),
                                               {0, 0, 0, 0}, core::renderer::kFlat, false);
    d.addShapeLayer(nested, core::LayerKind::Star, "Star", {320, 320}, 0);
    const core::ObjectId circle = d.addShapeLayer(nested, core::LayerKind::Ellipse, "Circle", {200, 200}, 0);
    d.setValue(core::PropertyRef{nested, circle, {}, "transform.position"}, core::Vec2{560, 380}, t0);
    const core::ObjectId shapes = d.addLayer(c->comp, nested, 0);
    const core::ObjectId blur = d.addEffect(c->comp, shapes, "oxle.gaussianBlur");
    d.setValue(bench::ref(*c, shapes, blur, "amount"), 30.0, t0);
    d.setValue(bench::ref(*c, shapes, {}, "transform.position"), core::Vec2{1300, 560}, t0);

    const core::ObjectId rect = d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Card", {700, 220}, 0);
    d.addEffect(c->comp, rect, "oxle.dropShadow");
    d.addEffect(c->comp, rect, "oxle.glow");
    d.setValue(bench::ref(*c, rect, {}, "transform.position"), core::Vec2{560, 540}, t0);
    return c;
}

double unkeptCardCpu = 0;

void BM_StillTitleCard(benchmark::State& state) {
    const bool keeping = state.range(0) == 1;
    const std::unique_ptr<Comp> c = stillTitleCard();
    const Measured m = renderFrames(state, *c, false, 2, keeping);
    state.counters["fps"] = 1 / m.wall;
    state.counters["cpu_s"] = m.cpu;
    if (!keeping) unkeptCardCpu = m.cpu;
    else if (unkeptCardCpu > 0) state.counters["keep_ratio"] = m.cpu / unkeptCardCpu;
}
BENCHMARK(BM_StillTitleCard)
    ->Arg(0)
    ->Arg(1)
    ->ArgName("keeping")
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A 640 x 360 rectangle with Glow over a full-frame solid, its glow gain
// keyed so that no frame's picture after the glow is kept; centred in the
// frame (x 960) or with most of its padded picture beyond the frame's edge.
std::unique_ptr<Comp> glowedRectangle(double x) {
    auto c = bench::newComp();
    core::Document& d = c->doc;
    d.addSolidLayer(c->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);
    const core::ObjectId box = d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Box", {640, 360}, 0);
    const core::ObjectId glow = d.addEffect(c->comp, box, "oxle.glow");
    d.setKeyframe(bench::ref(*c, box, glow, "glow.gain"), core::Time{}, 1.0);
    d.setKeyframe(bench::ref(*c, box, glow, "glow.gain"), core::frameTime(kFrames - 1, {kRate, 1}), 2.0);
    d.setValue(bench::ref(*c, box, {}, "transform.position"), core::Vec2{x, 540}, core::Time{});
    return c;
}

// cpu_s: CPU seconds a frame of the glowed rectangle, on the pool's threads.
void BM_GlowedRectangle(benchmark::State& state) {
    const Measured m = renderFrames(state, *glowedRectangle(double(state.range(0))), false);
    state.counters["fps"] = 1 / m.wall;
    state.counters["cpu_s"] = m.cpu;
}
BENCHMARK(BM_GlowedRectangle)
    ->Arg(960)
    ->Arg(1800)
    ->ArgName("x")
    ->Iterations(kFrames)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A full-frame solid under a background solid, matted by a text or a
// rectangle that moves across the frame.
std::unique_ptr<Comp> mattedSolid(bool text) {
    auto c = bench::newComp();
    core::Document& d = c->doc;
    d.addSolidLayer(c->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);
    const core::ObjectId fill = d.addSolidLayer(c->comp, "Fill", {0.95, 0.6, 0.2, 1}, {kWidth, kHeight}, 0);
    const core::ObjectId matte = text ? d.addTextLayer(c->comp, "Title", "Matted title", 90, 0)
                                      : d.addShapeLayer(c->comp, core::LayerKind::Rectangle, "Box", {400, 120}, 0);
    d.setLayerMatte(c->comp, fill, matte, core::MatteMode::Alpha, core::Time{});
    bench::keyPosition(*c, matte, {500, 400}, {1300, 700});
    return c;
}

void mattedSolidCase(benchmark::State& state, bool text) {
    constexpr int kBaseRounds = 20;
    const Measured with = renderFrames(state, *mattedSolid(text), false);
    auto back = bench::newComp();
    back->doc.addSolidLayer(back->comp, "Back", {0.12, 0.14, 0.22, 1}, {kWidth, kHeight}, 0);
    const double base = cpuPerFrame(*back, kBaseRounds);
    state.counters["fps"] = 1 / with.wall;
    state.counters["cpu_s"] = with.cpu;
    state.counters["cpu_s_matted"] = std::max(with.cpu - base, 0.0);
}

void BM_SolidMattedByText(benchmark::State& state) { mattedSolidCase(state, true); }
BENCHMARK(BM_SolidMattedByText)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SolidMattedByRectangle(benchmark::State& state) { mattedSolidCase(state, false); }
BENCHMARK(BM_SolidMattedByRectangle)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
