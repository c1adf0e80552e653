// One viewer paint pass over a cached 1920 x 1080 picture, fitted into a
// 1280 x 760 panel at density 1 and 2: the transparency grid and the picture
// (from the copy the viewer keeps at the device's pixels once the first pass
// made it), the guides, the focused layer's box and the four glass cards
// (bar, back, top and status). Beside it the bare picture draw of
// the same pass, Cairo alone: pass_over_bare says what the viewer adds, and
// budget_ratio is the pass over a 60 Hz frame (16.7 ms).
// And the magnifier filling a 1440 x 900 view (density 1 and 2) from a
// 1920 x 1080 picture at magnify 8, beside Cairo enlarging the same picture
// into the same place with nearest sampling: magnifier_over_cairo.

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_magnifier.h"
#include "app/viewer/viewer_panel.h"
#include "gpu/context.h"
#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/root.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace oxle::app {
namespace {

constexpr float kWidth = 1280;
constexpr float kHeight = 760;
constexpr double kFrameBudget = 1.0 / 60;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

gpu::Image gradientPicture(const gpu::Context& context, int w, int h) {
    gpu::TextureDescriptor d;
    d.width = std::uint32_t(w);
    d.height = std::uint32_t(h);
    d.format = gpu::TextureFormat::RGBA8Unorm;
    d.usage = gpu::TextureUsage::CopySrc | gpu::TextureUsage::TextureBinding;
    gpu::Image image;
    image.texture = context.device().createTexture(d);
    image.colorSpace = gpu::srgbColorSpace();
    for (int y = 0; y < h; ++y) {
        auto* row = image.texture.row<std::uint8_t>(std::uint32_t(y));
        for (int x = 0; x < w; ++x) {
            row[x * 4 + 0] = std::uint8_t(x * 255 / w);
            row[x * 4 + 1] = std::uint8_t(y * 255 / h);
            row[x * 4 + 2] = std::uint8_t((x ^ y) & 0xff);
            row[x * 4 + 3] = 255;
        }
    }
    return image;
}

void BM_ViewerPass(benchmark::State& state) {
    const auto density = static_cast<float>(state.range(0));
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    std::string error;
    const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    AppState app;
    app.newProject();
    const core::ObjectId parent = app.createComp("Main", 1920, 1080, core::FrameRate{30, 1}, app.frameTime(300),
                                                 core::Color{0, 0, 0, 1}, 2, false);
    const core::ObjectId comp = app.createComp("Shot", 1920, 1080, core::FrameRate{30, 1}, app.frameTime(300),
                                               core::Color{0, 0, 0, 1}, 2, false);
    app.activeComp = comp;
    app.parentComps = {parent};
    const core::ObjectId text = app.addTextLayer(comp, "Title", "Headline", 120, 0);
    app.focusedLayer = text;
    app.selectedLayers = {text};
    app.transparencyGrid = true;
    app.viewerFlagB = true;  // the guides
    // Made before the context is set: no render thread replaces the picture.
    app.preview = std::make_unique<Preview>(app);
    app.gpu = context.get();
    app.preview->enabled = true;
    app.preview->diskCache = false;
    app.preview->shownImage = gradientPicture(*context, 1920, 1080);
    app.preview->shownScale = 1;

    ui::Root root;
    auto owned = std::make_unique<ViewerPanel>(app);
    ViewerPanel* viewer = owned.get();
    viewer->environment.density = [density] { return density; };
    root.setContent(std::move(owned));
    root.setSize(kWidth, kHeight);
    root.content()->setBounds({0, 0, kWidth, kHeight});
    ui::Canvas canvas(static_cast<int>(kWidth * density), static_cast<int>(kHeight * density));
    root.paint(canvas.context(), density);  // reads the picture back once
    if (!viewer->picture) {
        state.SkipWithError("no picture shown");
        return;
    }

    double passSeconds = 0;
    std::int64_t passes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        root.paint(canvas.context(), density);
        passSeconds += since(start);
        ++passes;
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }

    // The bare draw: the same picture into the same placement on the same canvas.
    const ViewerPanel::Picture shown = viewer->picture;
    const auto start = std::chrono::steady_clock::now();
    for (std::int64_t i = 0; i < passes; ++i) {
        ui::Painter painter(canvas);
        painter.scale(density, density);
        painter.image(shown.image, shown.placement, ui::Sampling::Smooth);
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
    }
    const double bareSeconds = since(start);
    if (passes > 0 && bareSeconds > 0) {
        state.counters["pass_ms"] = passSeconds / double(passes) * 1000;
        state.counters["pass_over_bare"] = passSeconds / bareSeconds;
        state.counters["budget_ratio"] = passSeconds / double(passes) / kFrameBudget;
    }
    app.preview.reset();
}
BENCHMARK(BM_ViewerPass)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

void BM_MagnifyEightTimes(benchmark::State& state) {
    constexpr float kViewWidth = 1440, kViewHeight = 900;
    constexpr double kMagnify = 8;
    const auto density = static_cast<int>(state.range(0));
    std::string error;
    const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, &error);
    std::unique_ptr<Magnifier> magnifier = context ? Magnifier::create(*context) : nullptr;
    if (!magnifier) {
        state.SkipWithError(context ? "no magnifier kernel" : error.c_str());
        return;
    }
    const gpu::Image device = gradientPicture(*context, 1920, 1080);
    std::vector<std::uint8_t> bgra;
    if (!context->readAs(device, gpu::ColorType::BGRA8888, 4, true, bgra)) {
        state.SkipWithError("no readback");
        return;
    }
    const ui::Image picture = ui::Image::fromPixels(bgra, 1920, 1080, 1920 * 4);
    // The picture's corner a third of a pixel off the device grid, its middle in view.
    MagnifierTarget target;
    target.scaleX = target.scaleY = target.magnify = kMagnify * density;
    target.left = -(960 * target.scaleX) + kViewWidth * density / 2 + 0.3;
    target.top = -(540 * target.scaleY) + kViewHeight * density / 2 + 0.3;
    target.width = static_cast<int>(kViewWidth) * density;
    target.height = static_cast<int>(kViewHeight) * density;
    ui::Canvas canvas(target.width, target.height);
    const ui::Rect placement =
        ui::Rect::fromXYWH(static_cast<float>(target.left), static_cast<float>(target.top),
                           static_cast<float>(1920 * target.scaleX), static_cast<float>(1080 * target.scaleY));
    double own = 0, cairo = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        {
            ui::Painter painter(canvas);
            painter.imageAtDevicePixels(magnifier->draw(picture, target), {0, 0});
        }
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
        own += since(start);
        start = std::chrono::steady_clock::now();
        {
            ui::Painter painter(canvas);
            painter.image(picture, placement, ui::Sampling::Nearest);
        }
        benchmark::DoNotOptimize(canvas.pixel(0, 0));
        cairo += since(start);
    }
    if (cairo > 0) {
        state.counters["magnifier_ms"] = own / double(state.iterations()) * 1000;
        state.counters["magnifier_over_cairo"] = own / cairo;
    }
}
BENCHMARK(BM_MagnifyEightTimes)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace
}  // namespace oxle::app
