// One turn of the program's main loop over the panel kit's fixture project
// in the Standard workspace, in a 1440 x 900 window at density 1 and 2: the
// whole window painted into the swap chain's image and presented, with the
// turn's tick and housekeeping around it. No window is opened: the swap
// chain presents to a presenter that keeps a copy of each picture, as the
// window's presenter copies it to the window surface.
//
// Arguments: the density, whether a status line is shown (it is painted
// through a layer over the whole window while it shows), and the length of
// the text layer's name (0 keeps the fixture's; 20,000 is a name pasted by
// mistake, elided in every panel that shows it).
// Counters: ms_per_turn, share_60hz (the turn over a 60 Hz period, 16.7 ms;
// the aim is well under 1 at density 1), paint_present_ms (acquire to
// present alone) and vs_plain_copy (the turn over a plain copy of a finished
// frame of that size to a window-sized surface, the least any presenting
// program pays per frame).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/kit/fixture_project.h"
#include "app/shell/main_loop.h"
#include "app/shell/main_window.h"
#include "app/shell/turn_image.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/viewer/viewer_panel.h"
#include "gpu/context.h"
#include "gpu/surface.h"
#include "gpu/swap_chain.h"
#include "platform/clock.h"
#include "platform/window.h"
#include "render/renderer.h"
#include "ui/fonts.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

constexpr int kWidth = 1440;
constexpr int kHeight = 900;
constexpr double kPeriod = 1.0 / 60;

double since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// HOME and the XDG folders in a fresh temporary folder, so no layout file,
// extension or cache of the user's is read or written; the folder goes when
// the benchmark program ends.
class PrivateHome {
public:
    PrivateHome() {
        std::string pattern = (std::filesystem::temp_directory_path() / "oxle-turn-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) return;
        folder_ = pattern;
        ::setenv("HOME", folder_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (folder_ + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (folder_ + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (folder_ + "/.cache").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (folder_ + "/Documents").c_str(), 1);
    }
    ~PrivateHome() {
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    PrivateHome(const PrivateHome&) = delete;
    PrivateHome& operator=(const PrivateHome&) = delete;

private:
    std::string folder_;
};

// The turn's world: the real clock, no events, no sleeping (the benchmark
// measures the work, not the pacing), the swap chain over the presenter.
class BenchHost : public TurnHost {
public:
    BenchHost(gpu::SwapChain& chain, int width, int height, float density)
        : chain_(chain), width_(width), height_(height), density_(density) {}

    double now() override { return platform::nowSeconds(); }
    void sleep(std::int64_t) override {}
    bool poll(platform::Event&) override { return false; }
    void pixelSize(int* width, int* height) override {
        *width = width_;
        *height = height_;
    }
    float pixelDensity() override { return density_; }
    float refreshRate() override { return 60; }
    bool mailbox() override { return false; }
    void configure(int width, int height) override { chain_.configure(width, height); }
    bool acquire(TurnImage& image) override {
        acquired_ = std::chrono::steady_clock::now();
        image_ = chain_.acquire();
        if (!image_) return false;
        image = app::turnImageOf(image_);
        return true;
    }
    void present() override {
        image_ = {};
        chain_.present();
        paintPresent += since(acquired_);
        ++presented;
    }

    double paintPresent = 0;
    std::int64_t presented = 0;

private:
    gpu::SwapChain& chain_;
    int width_, height_;
    float density_;
    gpu::PaintSurface image_;
    std::chrono::steady_clock::time_point acquired_;
};

// Seconds for one plain copy of a finished frame of `width` x `height` to a
// window-sized surface, row by row as a window surface is written.
double plainCopySeconds(int width, int height) {
    const std::size_t row = static_cast<std::size_t>(width) * 4;
    std::vector<std::uint8_t> frame(row * static_cast<std::size_t>(height), 0x5A);
    std::vector<std::uint8_t> surface(frame.size());
    constexpr int kCopies = 50;
    const auto start = std::chrono::steady_clock::now();
    for (int copy = 0; copy < kCopies; ++copy) {
        for (int y = 0; y < height; ++y) {
            std::memcpy(surface.data() + row * static_cast<std::size_t>(y),
                        frame.data() + row * static_cast<std::size_t>(y), row);
        }
        benchmark::DoNotOptimize(surface.data());
        benchmark::ClobberMemory();
    }
    return since(start) / kCopies;
}

void BM_Turn(benchmark::State& state) {
    const auto density = static_cast<float>(state.range(0));
    static const bool fonts = ui::initFonts(OXLE_BENCH_FONTS_DIR, nullptr);
    if (!fonts) {
        state.SkipWithError("no fonts (run scripts/setup.sh)");
        return;
    }
    static const PrivateHome home;
    const int width = static_cast<int>(kWidth * density);
    const int height = static_cast<int>(kHeight * density);

    gpu::HeadlessPresenter presenter;
    presenter.size = {static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
    const gpu::SurfaceSource source{&presenter};
    std::string error;
    std::unique_ptr<gpu::Context> context = gpu::Context::create(&source, &error);
    if (!context) {
        state.SkipWithError(("no compute device: " + error).c_str());
        return;
    }
    gpu::SwapChain chain;
    chain.context = context.get();
    chain.configure(width, height);
    {
        render::Renderer renderer(*context);
        AppState app;
        app.gpu = context.get();
        app.uiRenderer = &renderer;
        app.preview = std::make_unique<Preview>(app);
        app.preview->diskCache = false;
        app.newProject();
        const kit::FixtureProject fixture = kit::buildFixtureProject(app);
        app.setFrame(36);
        if (const std::int64_t chars = state.range(2); chars > 0) {
            std::string name = "Title ";
            while (static_cast<std::int64_t>(name.size()) < chars) name += "long name ";
            name.resize(static_cast<std::size_t>(chars));
            app.renameLayer(fixture.comp, fixture.text, name);
        }
        app.focusedLayer = fixture.text;
        app.selectedLayers = {fixture.text};

        ui::Root root;
        auto owned = std::make_unique<MainWindow>(app);
        MainWindow* window = owned.get();
        root.setContent(std::move(owned));
        root.overlay = [window](ui::Painter& painter) { window->paintOverlay(painter); };
        window->applyWorkspace(0);  // Standard
        app.home = false;
        app.statusText.clear();

        BenchHost host(chain, width, height, density);
        MainLoop loop(app, root, host);
        loop.begin();
        // Turns until the viewer shows the current frame, complete.
        for (int turn = 0; turn < 2000; ++turn) {
            loop.turn();
            const ViewerPanel* viewer = window->viewer();
            if (viewer && viewer->picture && viewer->picture.frame == app.currentFrame &&
                app.preview->liveInfo.complete && turn > 10) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }

        host.paintPresent = 0;
        host.presented = 0;
        // The warm-up turns may leave a line on the status line, which shows
        // for four seconds: cleared, or shown on every turn, so that no run
        // paints it on some turns and not on others.
        const bool status = state.range(1) != 0;
        app.statusText = status ? "Saved \"Fixture.oxle\"" : "";
        double seconds = 0;
        for (auto _ : state) {
            if (status) app.statusTime = app.clockNow();
            const auto start = std::chrono::steady_clock::now();
            loop.turn();
            seconds += since(start);
        }
        const double turns = static_cast<double>(state.iterations());
        const double perTurn = seconds / turns;
        state.counters["ms_per_turn"] = perTurn * 1e3;
        state.counters["share_60hz"] = perTurn / kPeriod;
        state.counters["paint_present_ms"] =
            host.presented > 0 ? host.paintPresent / static_cast<double>(host.presented) * 1e3 : 0;
        state.counters["vs_plain_copy"] = perTurn / plainCopySeconds(width, height);
        app.preview.reset();
    }
}
BENCHMARK(BM_Turn)
    ->ArgNames({"density", "status", "name"})
    ->Args({1, 0, 0})
    ->Args({2, 0, 0})
    ->Args({1, 1, 0})
    ->Args({2, 1, 0})
    ->Args({1, 0, 20000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(3);

}  // namespace
}  // namespace oxle::app
