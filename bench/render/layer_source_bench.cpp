// A full-HD composition of ten layers drawn by their sources: solids, shapes
// with gradient strokes (one trimmed, one dotted), text, a nested
// composition, a soft-edged (blurred) shape and a layer in a non-Normal blend
// mode. Counters: fps, frames per second of the whole frame. There is no peer
// that draws the same scene; the figure is the speed goal itself.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "core/model/layer_kinds.h"
#include "gpu/context.h"
#include "render/renderer.h"

namespace {

using namespace oxle;

// Times repeated renders of one fixed scene. The scene is assembled once from small layer
// builders, then a single Renderer on a process-wide context draws that unchanged frame in each
// iteration. Building the scene therefore stays outside the measurement, while any setup done by
// the first render falls inside it, as there is no warm-up call.
constexpr int kWidth = 1920, kHeight = 1080;

gpu::Context& benchContext() {
    static std::unique_ptr<gpu::Context> ctx = gpu::Context::create(nullptr, nullptr);
    return *ctx;
}

// The matrix is row by row with the translation in the third and sixth entries, so a box placed at
// 1200, 100 has its local origin there. flatMatrix gets the same value, which keeps the two in
// agreement for an unrotated layer.
core::SceneLayer placed(core::SceneKind kind, double x, double y, double w, double h) {
    core::SceneLayer layer;
    layer.kind = kind;
    layer.size = {w, h};
    layer.matrix.m = {1, 0, x, 0, 1, y, 0, 0, 1};
    layer.flatMatrix = layer.matrix;
    return layer;
}

core::SceneLayer solidLayer(double x, double y, double w, double h, core::Color c) {
    core::SceneLayer layer = placed(core::SceneKind::solid, x, y, w, h);
    layer.solidColor = c;
    return layer;
}

// The two vertices sit at mid-height, 150, and their handles pull in opposite directions, which
// bends the stroke into an S. With fill off, only the gradient stroke is drawn.
core::SceneLayer gradientWave(double x, double y, double width) {
    core::SceneLayer layer = placed(core::SceneKind::path, x, y, 800, 300);
    layer.shape.edit().path.v = {{0, 150, 0, 0, 260, -300}, {800, 150, -260, 300, 0, 0}};
    layer.shape.edit().fill = false;
    layer.shape.edit().stroke = true;
    layer.shape.edit().strokeWidth = width;
    layer.shape.edit().lineCap = 1;
    layer.shape.edit().strokeGradient = {{0, {1, 0.1, 0.1, 1}}, {0.5, {1, 0.9, 0.2, 1}}, {1, {0.2, 0.4, 1, 1}}};
    return layer;
}

core::SceneFrame scene() {
    core::SceneFrame frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.background = {0.05, 0.05, 0.08, 1};
    // Layers are listed bottom first, so this opaque full-frame solid must come first or it would
    // hide the others.
    frame.layers.push_back(solidLayer(0, 0, kWidth, kHeight, {0.1, 0.12, 0.2, 1}));
    frame.layers.push_back(solidLayer(100, 700, 600, 300, {0.8, 0.3, 0.1, 1}));

    core::SceneLayer box = placed(core::SceneKind::rectangle, 1200, 100, 500, 300);
    box.shape.edit().roundness = 60;
    box.shape.edit().fillColor = {0.3, 0.7, 0.9, 1};
    box.shape.edit().stroke = true;
    box.shape.edit().strokeWidth = 12;
    box.shape.edit().lineStyle = 1;
    frame.layers.push_back(box);

    frame.layers.push_back(gradientWave(100, 100, 40));
    core::SceneLayer trimmed = gradientWave(200, 400, 24);
    // Keeps the span from 0.1 to 0.8, seven tenths of the path, before the offset shifts it.
    trimmed.shape.edit().trimStart = 0.1;
    trimmed.shape.edit().trimEnd = 0.8;
    trimmed.shape.edit().trimOffset = 0.2;
    frame.layers.push_back(trimmed);
    core::SceneLayer dotted = gradientWave(900, 600, 16);
    dotted.shape.edit().lineStyle = 2;
    dotted.shape.edit().dashLength = 0;
    dotted.shape.edit().gapLength = 12;
    frame.layers.push_back(dotted);

    core::SceneLayer soft = placed(core::SceneKind::ellipse, 1400, 650, 360, 260);
    soft.shape.edit().fillColor = {0.4, 0.9, 0.4, 1};
    soft.shape.edit().softEdge = 24;
    frame.layers.push_back(soft);

    core::SceneLayer text = placed(core::SceneKind::text, 700, 420, 900, 150);
    text.text.edit().style.text = "Layer sources";
    text.text.edit().style.size = 110;
    text.text.edit().ascent = 100;
    text.text.edit().color = {1, 1, 1, 1};
    frame.layers.push_back(text);

    core::SceneFrame inner;
    inner.width = 400;
    inner.height = 300;
    inner.layers.push_back(solidLayer(0, 0, 400, 300, {0.9, 0.2, 0.6, 1}));
    inner.layers.push_back(gradientWave(0, 0, 20));
    core::SceneLayer nested = placed(core::SceneKind::precomp, 700, 650, 400, 300);
    // Moving empties inner, so its layers must be complete before this line.
    nested.precomp = std::make_shared<core::SceneFrame>(std::move(inner));
    nested.copies.resize(1);  // drawn through its own render, not into the parent
    frame.layers.push_back(nested);

    // Despite the variable's name the blend mode is Multiply. It goes last so that it has the
    // layers below it to blend with.
    core::SceneLayer screen = solidLayer(500, 200, 900, 500, {0.2, 0.3, 0.9, 1});
    screen.blendMode = std::int32_t(core::BlendMode::Multiply);
    screen.opacity = 0.6;
    frame.layers.push_back(screen);
    return frame;
}

void BM_LayerSources(benchmark::State& state) {
    render::Renderer r(benchContext());
    const core::SceneFrame frame = scene();
    render::View view;
    view.width = kWidth;
    view.height = kHeight;
    for (auto _ : state) benchmark::DoNotOptimize(r.render(frame, view));
    // kIsRate divides the count by the elapsed time: 120 iterations in 2 seconds report 60.
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// UseRealTime bases that rate on wall time, so time the calling thread spends waiting counts too.
BENCHMARK(BM_LayerSources)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
