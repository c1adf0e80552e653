// The Developer menu in the running program: on a private X server in
// developer mode (from its layout file), the menu opened by a click on its
// title after a new project is made, and its "Plug-ins…" row chosen, which opens the plug-ins dialog.
// The window's pictures are written to the test's temporary folder for a look.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "platform/xdrive.h"
#include "platform/xvfb.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kTitle = "Oxle Zenthary";
constexpr const char* kProjectTitle = "Untitled Project - Oxle Zenthary";

int changedPixels(const testing::WindowPicture& a, const testing::WindowPicture& b, int left, int top, int right,
                  int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) count += a.at(x, y) != b.at(x, y) ? 1 : 0;
    }
    return count;
}

class ProgramDeveloper : public ::testing::Test {
protected:
    testing::WindowPicture settled(const char* title) {
        testing::WindowPicture last;
        for (int turn = 0; turn < 60; ++turn) {
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            testing::WindowPicture now = drive->capture(drive->waitForWindow(title, 5));
            if (turn > 2 && now.width == last.width && now.height == last.height &&
                changedPixels(now, last, 0, 0, now.width, now.height) == 0) {
                return now;
            }
            last = std::move(now);
        }
        return last;
    }
    static void keep(const testing::WindowPicture& picture, const std::string& name) {
        const std::string path = ::testing::TempDir() + name;
        ASSERT_TRUE(testing::XDrive::writePng(picture, path));
        std::printf("the window's picture: %s\n", path.c_str());
    }

    std::optional<platform::testing::Xvfb> server;
    std::optional<testing::XDrive> drive;
};

TEST_F(ProgramDeveloper, DeveloperMenuOpensThePluginsDialog) {
    server.emplace("1920x1080x24");
    if (!server->running()) GTEST_SKIP() << "Xvfb is not available";
    platform::TempFolder home("oxle_program_developer_home");
    const std::string h = home.path().string();
    ::setenv("HOME", h.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
    ::setenv("XDG_DOCUMENTS_DIR", (h + "/Documents").c_str(), 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const fs::path layout = home.path() / ".local/share/Oxle Studios/Oxle Zenthary/layout.json";
    fs::create_directories(layout.parent_path());
    std::ofstream(layout) << "{\"extensionDeveloperMode\":true}";

    std::string error;
    std::optional<platform::Process> program =
        platform::Process::start(std::vector<std::string>{OXLE_PROGRAM}, platform::Process::Streams::Inherit, &error);
    ASSERT_TRUE(program) << error;
    drive.emplace(server->display());
    ASSERT_TRUE(drive->connected());
    ASSERT_NE(drive->waitForWindow(kTitle, 60), 0u);
    settled(kTitle);
    // A new project through the start page's card, the dialog's default
    // answer and the composition settings' OK.
    drive->click(drive->waitForWindow(kTitle, 5), 167, 189);
    settled(kTitle);
    drive->pressKey(drive->waitForWindow(kTitle, 5), "Return");
    const unsigned long window = drive->waitForWindow(kProjectTitle, 60);
    ASSERT_NE(window, 0u) << "no project window";
    settled(kProjectTitle);
    drive->click(window, 909, 623);
    const testing::WindowPicture start = settled(kProjectTitle);

    drive->click(window, 544, 26);
    const testing::WindowPicture menu = settled(kProjectTitle);
    keep(menu, "oxle_developer_menu.png");
    EXPECT_GT(changedPixels(start, menu, 530, 45, 800, 400), 5000) << "no Developer menu under the title";
    drive->click(window, 580, 156);
    const testing::WindowPicture plugins = settled(kProjectTitle);
    keep(plugins, "oxle_plugins_dialog.png");
    // A dark dialog over dark panels changes few pixels besides its texts and
    // controls; without it nothing changes at all.
    EXPECT_GT(changedPixels(start, plugins, 660, 300, 1260, 780), 2000) << "no plug-ins dialog";

    program->kill();
    program->wait();
}

}  // namespace
}  // namespace oxle
