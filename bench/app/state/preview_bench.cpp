// The first frame the preview shows after a seek, on the CPU compute device:
// a 1920 x 1080 composition of a solid, text, shapes and a blur. Each turn
// sets the playhead to a frame not shown yet and asks for its picture until
// it is shown, with the frame rendered afresh (cold), loaded from the disk
// cache or taken from the RAM cache. The same turn renders the same
// evaluated frame with a renderer of its own and reads it back: that is all
// the preview cannot avoid, so preview_over_render says what it adds.

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "core/eval/scene_eval.h"
#include "gpu/context.h"
#include "gpu/textures.h"
#include "render/renderer.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kFrames = 240;
enum Source : std::int64_t { kCold = 0, kDisk = 1, kRam = 2 };

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The composition: a background solid, a headline, two shapes with moving
// positions (so each frame differs) and a blurred top layer.
void buildScene(AppState& app) {
    const core::ObjectId comp = app.createComp("Seek", 1920, 1080, core::FrameRate{30, 1},
                                               app.frameTime(kFrames), core::Color{0, 0, 0, 1}, 2, false);
    app.activeComp = comp;
    app.addSolidLayer(comp, "Back", core::Color{0.1f, 0.2f, 0.4f, 1}, core::Vec2{1920, 1080}, 0);
    const core::ObjectId text = app.addTextLayer(comp, "Title", "Headline of the frame", 120, 0);
    const core::ObjectId box = app.addShapeLayer(comp, core::LayerKind::Rectangle, "Box", core::Vec2{600, 300}, 0);
    const core::ObjectId disc = app.addShapeLayer(comp, core::LayerKind::Ellipse, "Disc", core::Vec2{400, 400}, 0);
    for (const core::ObjectId layer : {text, box, disc}) {
        const core::PropertyRef position{comp, layer, core::ObjectId{}, "transform.position"};
        app.setKeyframe(position, core::Time{0}, core::Vec2{200, 200});
        app.setKeyframe(position, app.frameTime(kFrames), core::Vec2{1700, 900});
    }
    app.addEffect(comp, disc, "oxle.gaussianBlur");
}

void BM_FirstFrameAfterSeek(benchmark::State& state) {
    const auto source = static_cast<Source>(state.range(0));
    std::string error;
    const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::string folder = (fs::temp_directory_path() / "oxle_preview_bench_XXXXXX").string();
    if (!::mkdtemp(folder.data())) {
        state.SkipWithError("no temporary folder");
        return;
    }
    ::setenv("OXLE_DISK_CACHE_DIR", folder.c_str(), 1);

    AppState app;
    app.gpu = context.get();
    buildScene(app);
    app.preview = std::make_unique<Preview>(app);
    Preview& preview = *app.preview;
    preview.cacheIdle = false;
    preview.setEnabled(true);
    preview.setDiskCache(source == kDisk, 4);

    // Shows the frame: the preview's own work until the full picture is up.
    const auto show = [&](std::int64_t frame, const core::SceneFrame& scene) {
        app.currentFrame = frame;
        for (int turn = 0; turn < 10'000; ++turn) {
            if (preview.image(scene) && preview.shownKey.frame == frame && preview.shownComplete) return true;
            preview.renderThread->waitResult(5);
        }
        return false;
    };

    std::vector<core::SceneFrame> scenes;
    for (std::int64_t f = 0; f < kFrames; ++f) scenes.push_back(core::evaluate(app.project, app.activeComp, app.frameTime(f)));
    if (source != kCold) {
        // Every frame rendered once, into the RAM cache and (when on) the disk cache.
        for (std::int64_t f = 0; f < kFrames; ++f) show(f, scenes[static_cast<std::size_t>(f)]);
        if (source == kDisk) std::this_thread::sleep_for(std::chrono::seconds(2));  // the stores reach the disk
    }

    render::Renderer renderer(*context);
    const render::View view = preview.compView(0);
    const gpu::Texture texture = gpu::createWorkTexture(*context, view.width, view.height, "bench frame");
    const gpu::PaintSurface surface = gpu::wrapAsSurface(*context, texture);
    std::vector<std::uint8_t> pixels;

    double ours = 0;
    double peer = 0;
    std::int64_t frame = 0;
    for (auto _ : state) {
        frame = (frame + 7) % kFrames;
        const core::SceneFrame& scene = scenes[static_cast<std::size_t>(frame)];
        state.PauseTiming();
        if (source == kCold) preview.purge(false);
        if (source == kDisk) preview.frames.clear();
        preview.shownKey = {};
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!show(frame, scene)) {
            state.SkipWithError("the frame was never shown");
            break;
        }
        const double took = since(start);
        ours += took;
        state.SetIterationTime(took);

        const auto peerStart = std::chrono::steady_clock::now();
        renderer.renderInto(surface, scene, view);
        context->readPixels(gpu::wrapAsImage(*context, texture), pixels, true);
        peer += since(peerStart);
    }
    app.preview.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    const auto n = static_cast<double>(state.iterations());
    if (n == 0) return;
    state.counters["preview_ms"] = ours * 1e3 / n;
    state.counters["render_ms"] = peer * 1e3 / n;
    state.counters["preview_over_render"] = ours / peer;
    state.counters["disk_loads"] = static_cast<double>(preview.diskLoads);
}
BENCHMARK(BM_FirstFrameAfterSeek)
    ->ArgName("cold0_disk1_ram2")
    ->Arg(kCold)
    ->Arg(kDisk)
    ->Arg(kRam)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

}  // namespace
}  // namespace oxle::app
