// The toolkit's file dialog in the SDL window under a private X server, with
// no desktop helper on PATH: the platform layer's first dialog request picks
// the in-app dialog, and the answer comes back through the window's events.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/window.h"
#include "platform/xvfb.h"
#include "ui/canvas.h"
#include "ui/file_dialog.h"
#include "ui/fonts.h"
#include "ui/root.h"

// SDL's D-Bus connection keeps a buffer that the D-Bus library never frees.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

namespace oxle::ui {
namespace {

namespace fs = std::filesystem;

TEST(FileDialogUnderXvfb, OpensInTheWindowWithoutADesktopHelper) {
    platform::testing::Xvfb server;
    if (!server.running()) GTEST_SKIP() << "Xvfb is not available";
    std::string error;
    ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;

    const fs::path folder = fs::path(::testing::TempDir()) / ("oxle_file_dialog_x_" + std::to_string(::getpid()));
    fs::remove_all(folder);
    fs::create_directories(folder / "bin");
    fs::create_directories(folder / "docs");
    std::ofstream(folder / "docs" / "intro.oxle") << "{}";
    std::ofstream(folder / "docs" / "notes.txt") << "x";
    const std::string oldPath = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder / "bin").c_str(), 1);  // no zenity to be found
    ::unsetenv("OXLE_FILE_DIALOGS");
    ::setenv("XDG_DOCUMENTS_DIR", (folder / "docs").c_str(), 1);
    ASSERT_FALSE(platform::desktopDialogHelperFound());

    auto window = platform::Window::create("file dialog", 900, 620, &error);
    ASSERT_NE(window, nullptr) << error;
    int width = 0, height = 0;
    window->pixelSize(&width, &height);
    const float density = window->pixelDensity();
    {
        Root root;
        root.platformWindow = window.get();
        root.setContent(std::make_unique<Widget>());
        root.setSize(static_cast<float>(width) / density, static_cast<float>(height) / density);
        installFileDialogs(&root);
        window->openFileDialog(7, false, {{"Projects", "oxle"}});
        ASSERT_EQ(root.popups().size(), 1u);

        // The main loop's turns: events to the root, then a frame to the window.
        std::vector<platform::Event> results;
        bool keysSent = false;
        bool shown = true;
        for (int turn = 0; turn < 2000 && results.empty(); ++turn) {
            platform::Event event;
            while (window->poll(event)) {
                if (event.kind == platform::EventKind::DialogResult) {
                    results.push_back(event);
                } else {
                    root.dispatch(event);
                }
            }
            Canvas canvas(width, height);
            root.paint(canvas.context(), density);
            shown =
                shown && window->showPicture({canvas.pixels(), canvas.rowBytes() * static_cast<std::size_t>(height)},
                                             width, height, canvas.rowBytes(), platform::PictureFormat::Bgra8);
            auto* dialog =
                root.popups().empty() ? nullptr : dynamic_cast<FileDialog*>(root.popups().front().widget.get());
            if (!keysSent && dialog && !dialog->loading()) {
                ASSERT_EQ(dialog->rows().size(), 1u);  // the filter hides the notes
                platform::Event key;
                key.kind = platform::EventKind::KeyDown;
                key.key = platform::Key::Down;
                window->inject(key);
                key.key = platform::Key::Enter;
                window->inject(key);
                keysSent = true;
            }
        }
        EXPECT_TRUE(shown);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].dialogId, 7);
        EXPECT_EQ(results[0].path, (folder / "docs" / "intro.oxle").string());
        EXPECT_TRUE(root.popups().empty());
        installFileDialogs(nullptr);
    }
    window.reset();
    ::setenv("PATH", oldPath.c_str(), 1);
    fs::remove_all(folder);
}

}  // namespace
}  // namespace oxle::ui
