// The menu bar in the running program: on a private X server, a new project
// made through the start page's dialog, then the File menu opened by a click
// on its title and its "Render…" row chosen, then the Window menu's
// "Workspace: Cut". The window's pictures are written to the test's
// temporary folder for a look.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "platform/temp_folder.h"
#include "platform/xdrive.h"
#include "platform/xvfb.h"
#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHomeTitle = "Oxle Zenthary";
constexpr const char* kProjectTitle = "Untitled Project - Oxle Zenthary";

class ProgramMenus : public ::testing::Test {
protected:
    testing::WindowPicture settled(const char* title) { return testing::settledPicture(*drive, title); }
    void click(const char* title, int x, int y) {
        const unsigned long window = drive->waitForWindow(title, 10);
        ASSERT_NE(window, 0u) << title;
        drive->click(window, x, y);
    }
    static void keep(const testing::WindowPicture& picture, const std::string& name) {
        testing::keepPicture(picture, name);
    }

    // The driver closes its connection before the server stops.
    std::optional<platform::testing::Xvfb> server;
    std::optional<testing::XDrive> drive;
};

TEST_F(ProgramMenus, FileOpensRenderAndWindowSwitchesToCut) {
    server.emplace("1920x1080x24");
    if (!server->running()) GTEST_SKIP() << "Xvfb is not available";
    platform::TempFolder home("oxle_program_menus_home");
    testing::usePrivateHome(home.path());

    const std::vector<std::string> args = {OXLE_PROGRAM};
    std::string error;
    std::optional<platform::Process> program =
        platform::Process::start(args, platform::Process::Streams::Inherit, &error);
    ASSERT_TRUE(program) << error;
    drive.emplace(server->display());
    ASSERT_TRUE(drive->connected());
    ASSERT_NE(drive->waitForWindow(kHomeTitle, 60), 0u);
    settled(kHomeTitle);

    // The start page's New Project card, the dialog's default answer, then
    // the composition settings' OK.
    click(kHomeTitle, 167, 189);
    settled(kHomeTitle);
    drive->pressKey(drive->waitForWindow(kHomeTitle, 5), "Return");
    ASSERT_NE(drive->waitForWindow(kProjectTitle, 60), 0u) << "no project window";
    settled(kProjectTitle);
    click(kProjectTitle, 909, 623);
    const testing::WindowPicture project = settled(kProjectTitle);

    // "File", then its "Render…" row.
    click(kProjectTitle, 176, 26);
    const testing::WindowPicture file = settled(kProjectTitle);
    keep(file, "oxle_file_menu.png");
    EXPECT_GT(testing::changedPixels(project, file, 160, 45, 455, 425), 5000) << "no File menu under the title";
    click(kProjectTitle, 212, 374);
    const testing::WindowPicture render = settled(kProjectTitle);
    keep(render, "oxle_render_dialog.png");
    // The dialog's dark card over the dark viewer changes few pixels besides
    // its texts and controls; without it nothing changes at all.
    EXPECT_GT(testing::changedPixels(project, render, 440, 180, 1000, 720), 2000) << "no render dialog";

    // Cancel, then "Window" and "Workspace: Cut", which the layout file keeps.
    click(kProjectTitle, 840, 694);
    settled(kProjectTitle);
    click(kProjectTitle, 418, 26);
    keep(settled(kProjectTitle), "oxle_window_menu.png");
    click(kProjectTitle, 462, 226);
    keep(settled(kProjectTitle), "oxle_cut.png");
    std::string layout;
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
        if (entry.path().filename() == "layout.json") {
            std::ifstream in(entry.path(), std::ios::binary);
            layout.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
    }
    EXPECT_NE(layout.find("\"workspace\":2"), std::string::npos) << layout;

    program->kill();
    program->wait();
}

}  // namespace
}  // namespace oxle
