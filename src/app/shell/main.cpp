// The program's entry: the window, the compute device over the window's
// presenter, the application state and the main window as the root's
// content, then one turn after another until the window is asked to close.
#include <cairo.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "app/shell/global_shortcuts.h"
#include "app/shell/main_window.h"
#include "app/shell/top_bar.h"
#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "gpu/context.h"
#include "gpu/swap_chain.h"
#include "gpu/window_presenter.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "render/renderer.h"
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

int fail(const std::string& message) {
    std::fprintf(stderr, "oxle: %s\n", message.c_str());
    return 1;
}

// Paints the whole tree into the swap chain's image: a Cairo surface over
// the image's own bytes (BGRA, which is Cairo's ARGB32 on this machine).
void paintInto(const gpu::PaintSurface& image, ui::Root& root, float density) {
    const gpu::Texture& texture = image.texture;
    const int width = static_cast<int>(texture.width());
    const int height = static_cast<int>(texture.height());
    const int stride = static_cast<int>(texture.rowPitch());
    if (stride != cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, width)) return;
    cairo_surface_t* surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(texture.data()),
                                                                   CAIRO_FORMAT_ARGB32, width, height, stride);
    cairo_t* cr = cairo_create(surface);
    root.paint(cr, density);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
}

}  // namespace

int main() {
    const std::string folder = platform::executableDir();
    std::string error;
    if (!ui::initFonts(folder + "assets/fonts/", &error)) return fail(error);
    platform::diag::start(platform::prefDir() + "logs");

    std::unique_ptr<platform::Window> window = platform::Window::create(kTitle, kWidth, kHeight, &error);
    if (!window) return fail("the window could not be made: " + error);
    gpu::WindowPresenter presenter(*window);
    const gpu::SurfaceSource source{&presenter};
    std::unique_ptr<gpu::Context> context = gpu::Context::create(&source, &error);
    if (!context) return fail("the compute device could not be made: " + error);
    gpu::SwapChain chain;
    chain.context = context.get();
    int pixelWidth = 0, pixelHeight = 0;
    window->pixelSize(&pixelWidth, &pixelHeight);
    chain.configure(pixelWidth, pixelHeight);

    {
        render::Renderer renderer(*context);
        {
            app::AppState state;
            state.gpu = context.get();
            state.uiRenderer = &renderer;
            state.window = window.get();
            state.executableFolder = folder;
            state.preview = std::make_unique<app::Preview>(state);
            state.newProject();

            ui::Root root;
            root.platformWindow = window.get();
            auto owned = std::make_unique<app::MainWindow>(state);
            app::MainWindow* mainWindow = owned.get();
            root.setContent(std::move(owned));
            root.overlay = [mainWindow](ui::Painter& painter) { mainWindow->paintOverlay(painter); };
            root.shortcutHandler = [&state](const ui::KeyEvent& event) { return app::runGlobalShortcut(state, event); };
            state.home = true;
            mainWindow->loadLayout();
            mainWindow->layoutReady = true;

            while (!state.quitRequested) {
                const double turnStart = platform::nowSeconds();
                platform::diag::heartbeat();
                platform::Event event;
                while (window->poll(event)) {
                    if (event.kind == platform::EventKind::Quit) {
                        state.requestQuit();
                    } else {
                        if (event.kind != platform::EventKind::Resize) state.preview->noteInput(platform::nowSeconds());
                        root.dispatch(event);
                    }
                }
                if (state.quitRequested) break;
                state.tick(platform::nowSeconds());

                window->pixelSize(&pixelWidth, &pixelHeight);
                if (pixelWidth != chain.width || pixelHeight != chain.height) chain.configure(pixelWidth, pixelHeight);
                const float density = window->pixelDensity();
                const float logicalWidth = static_cast<float>(pixelWidth) / density;
                const float logicalHeight = static_cast<float>(pixelHeight) / density;
                if (root.width() != logicalWidth || root.height() != logicalHeight) {
                    root.setSize(logicalWidth, logicalHeight);
                    mainWindow->setBounds({0, 0, logicalWidth, logicalHeight});
                }
                const gpu::PaintSurface image = chain.acquire();
                if (image) {
                    paintInto(image, root, density);
                    chain.present();
                    state.preview->afterPresent();
                }
                // One turn per display refresh, at least 30 a second.
                const double turn = 1.0 / std::max(static_cast<double>(window->refreshRate()), 30.0);
                const double left = turnStart + turn - platform::nowSeconds();
                if (left > 0.0005) std::this_thread::sleep_for(std::chrono::duration<double>(left));
            }
            mainWindow->saveLayout();
        }
    }
    platform::diag::stop();
    return 0;
}
