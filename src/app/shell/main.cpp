// The program's entry: start-up in its fixed order, the main loop on the
// first thread, and the shutdown that saves the layout and the open tabs,
// stops the session log and destroys everything in order (or, while a thread
// is stuck in plug-in code, leaves without destroying anything).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/update_check.h"
#include "app/shell/global_shortcuts.h"
#include "app/shell/main_loop.h"
#include "app/shell/main_window.h"
#include "app/shell/startup.h"
#include "app/shell/turn_image.h"
#include "app/state/analysis_engines.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/state/shortcuts.h"
#include "app/viewer/viewer_panel.h"
#include "audio/clip_library.h"
#include "expr/engine.h"
#include "gpu/context.h"
#include "gpu/shader_cache.h"
#include "gpu/swap_chain.h"
#include "gpu/window_presenter.h"
#include "ofx/discovery.h"
#include "ofx/overlay.h"
#include "platform/cache_trim.h"
#include "platform/call_watch.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/termination.h"
#include "platform/window.h"
#include "render/bridge/engine3d.h"
#include "render/render_hooks.h"
#include "render/renderer.h"
#include "ui/file_dialog.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/root.h"

// SDL's D-Bus connection keeps a buffer that the D-Bus library never frees;
// leak-checking builds are told so.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace {

using namespace oxle;

constexpr const char* kTitle = "Oxle Zenthary";
constexpr int kWidth = 1440;
constexpr int kHeight = 900;

// The turns' window, swap chain and clock.
class WindowHost : public app::TurnHost {
public:
    WindowHost(platform::Window& window, gpu::SwapChain& chain) : window_(window), chain_(chain) {}

    double now() override { return platform::nowSeconds(); }
    void sleep(std::int64_t microseconds) override {
        std::this_thread::sleep_for(std::chrono::microseconds(microseconds));
    }
    bool poll(platform::Event& event) override { return window_.poll(event); }
    void pixelSize(int* width, int* height) override { window_.pixelSize(width, height); }
    float pixelDensity() override { return window_.pixelDensity(); }
    float refreshRate() override { return window_.refreshRate(); }
    bool mailbox() override { return chain_.context->mailboxSupported(); }
    void configure(int width, int height) override { chain_.configure(width, height); }
    bool acquire(app::TurnImage& image) override {
        image_ = chain_.acquire();
        if (!image_) return false;
        image = app::turnImageOf(image_);
        return true;
    }
    void present() override {
        image_ = {};
        chain_.present();
    }

private:
    platform::Window& window_;
    gpu::SwapChain& chain_;
    gpu::PaintSurface image_;
};

std::int32_t pixelGeometryOf(int subpixelOrder) {
    if (subpixelOrder == 1) return gpu::kRGBHorizontalPixelGeometry;
    if (subpixelOrder == 2) return gpu::kBGRHorizontalPixelGeometry;
    return gpu::kUnknownPixelGeometry;
}

// Ends the process without destroying what its threads may still use.
[[noreturn]] void leaveAtOnce(int code) {
    std::fflush(nullptr);
    std::_Exit(code);
}

std::int64_t wholeMillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

// Everything from the swap chain on: the application state, the main
// window, the loop and the shutdown. Returns the exit code.
int runApplication(platform::Window& window, gpu::Context& context, const std::string& executable,
                   const std::string& prefDir, const std::vector<std::string>& arguments) {
    gpu::SwapChain chain;
    chain.context = &context;
    chain.pixelGeometry = pixelGeometryOf(window.subpixelOrder());
    int pixelWidth = 0;
    int pixelHeight = 0;
    window.pixelSize(&pixelWidth, &pixelHeight);
    chain.configure(pixelWidth, pixelHeight);

    render::Renderer renderer(context);
    app::AppState state;
    state.setEngines(std::make_unique<app::AnalysisEngines>(state));
    state.gpu = &context;
    state.uiRenderer = &renderer;
    state.window = &window;
    state.executableFolder = app::folderOfPath(executable);
    state.preview = std::make_unique<app::Preview>(state);
    if (state.audioLibrary) state.audioLibrary->setCacheDir(prefDir + "cache/voice");
    platform::startCacheTrimming(prefDir);
    app::clearUnfinishedSaves();

    state.newProject();
    const app::CommandLine line = app::readCommandLine(arguments);
    const bool home = app::applyCommandLine(state, line);

    ui::Root root;
    root.platformWindow = &window;
    // The toolkit's own file dialog answers wherever no desktop helper does.
    ui::installFileDialogs(&root);
    auto owned = std::make_unique<app::MainWindow>(state);
    app::MainWindow* mainWindow = owned.get();
    root.setContent(std::move(owned));
    root.overlay = [mainWindow](ui::Painter& painter) { mainWindow->paintOverlay(painter); };
    // The layout keeps every control in reach down to this size, so the
    // window goes no smaller.
    const ui::Size least = mainWindow->minimumSize();
    root.setMinimumSize(least);
    window.setMinimumSize(static_cast<int>(least.width), static_cast<int>(least.height));
    app::loadShortcuts();
    root.shortcutHandler = [&state](const ui::KeyEvent& event) { return app::runGlobalShortcut(state, event); };
    mainWindow->loadLayout();
    app::checkForUpdates(state, false);

    WindowHost host(window, chain);
    app::MainLoop loop(state, root, host);
    loop.pendingPackage = line.pendingPackage;
    loop.pendingLayerSet = line.pendingLayerSet;
    loop.shownCounter = [mainWindow] {
        const app::ViewerPanel* viewer = mainWindow->viewer();
        return viewer ? static_cast<std::int64_t>(viewer->frameStats.frameChanges) : std::int64_t{0};
    };
    state.writeScriptTypes();
    state.journalReset();
    mainWindow->layoutReady = true;
    state.home = home;
    state.updateTitle();

    loop.begin();
    loop.run();

    mainWindow->saveLayout();
    state.rememberTabs();
    app::endUpdateChecks();
    // A thread inside a plug-in that never returns cannot be waited for,
    // and what it holds must not be taken down under it: everything to keep
    // is saved, so the program leaves without taking anything down.
    if (const int stuck = platform::threadsStuckInForeignCode(); stuck > 0) {
        platform::diag::log("shutdown: " + std::to_string(stuck) + (stuck == 1 ? " thread is" : " threads are") +
                            " stuck in plug-in code; leaving without waiting for it");
        platform::diag::stop();
        leaveAtOnce(0);
    }
    platform::diag::stop();
    ui::installFileDialogs(nullptr);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const std::optional<int> described = ofx::describeCommand(argc, argv)) return *described;

    platform::migrateRenamedFolders();
    const std::string prefDir = platform::prefDir();
    platform::diag::start(prefDir + "logs");
    platform::catchTermination();
    platform::preciseSleep();
    expr::install();

    const std::string executable = app::exePath();
    if (!app::switchSet("OXLE_NO_OFX")) app::startOpenFx(prefDir, executable);
    if (!app::switchSet("OXLE_NO_OXP")) app::startNativePlugins(prefDir);

    std::string error;
    std::unique_ptr<platform::Window> window = platform::Window::create(kTitle, kWidth, kHeight, &error);
    if (!window) return app::failStartup(app::StartFailure::Window, error);
    gpu::WindowPresenter presenter(*window);
    const gpu::SurfaceSource source{&presenter};
    gpu::Context::setShaderCacheDir(prefDir + "ShaderCache");
    const auto deviceStart = std::chrono::steady_clock::now();
    std::unique_ptr<gpu::Context> context = gpu::Context::create(&source, &error);
    if (!context) return app::failStartup(app::StartFailure::Gpu, error);
    if (const gpu::ShaderCache* cache = context->shaderCache()) {
        platform::diag::log("gpu: device " + std::to_string(wholeMillisecondsSince(deviceStart)) +
                            " ms, shader cache in " + cache->dir);
    }
    ofx::setOverlayGpu(*context);

    const std::string programFolder = platform::executableDir();
    if (!ui::initFonts(programFolder + "assets/fonts/", &error)) {
        return app::failStartup(app::StartFailure::Fonts, error);
    }
    // The font library's measurers, the built-in modifiers' evaluators and
    // the scene's effect hooks (the AI mask store's and the motion tracker's
    // values), before anything evaluates.
    render::installRenderHooks();
    render::installModelMaterials();
    render::Engine3D::setCacheDir(prefDir + "cache/");
    render::Engine3D::setAssetsDir(programFolder + "assets/");

    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const int code = runApplication(*window, *context, executable, prefDir, arguments);
    // A thread that got stuck in plug-in code while everything was taken
    // down was left behind; the process-wide state it may reach stays.
    if (platform::threadsStuckInForeignCode() > 0) leaveAtOnce(code);
    return code;
}
