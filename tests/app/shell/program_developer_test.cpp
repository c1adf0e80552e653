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
#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramDeveloperTitle = "Oxle Zenthary";
constexpr const char* kProgramDeveloperProjectTitle = "Untitled Project - Oxle Zenthary";

class ProgramDeveloper : public ::testing::Test {
protected:
    testing::WindowPicture settled(const char* title) { return testing::settledPicture(*drive, title); }
    static void keep(const testing::WindowPicture& picture, const std::string& name) {
        testing::keepPicture(picture, name);
    }

    std::optional<platform::testing::Xvfb> server;
    std::optional<testing::XDrive> drive;
};

TEST_F(ProgramDeveloper, DeveloperMenuOpensThePluginsDialog) {
    server.emplace("1920x1080x24");
    if (!server->running()) GTEST_SKIP() << "Xvfb is not available";
    platform::TempFolder home("oxle_program_developer_home");
    testing::usePrivateHome(home.path());
    const fs::path layout = home.path() / ".local/share/Oxle Studios/Oxle Zenthary/layout.json";
    fs::create_directories(layout.parent_path());
    std::ofstream(layout) << "{\"extensionDeveloperMode\":true}";

    std::string error;
    std::optional<platform::Process> program =
        platform::Process::start(std::vector<std::string>{OXLE_PROGRAM}, platform::Process::Streams::Inherit, &error);
    ASSERT_TRUE(program) << error;
    drive.emplace(server->display());
    ASSERT_TRUE(drive->connected());
    ASSERT_NE(drive->waitForWindow(kProgramDeveloperTitle, 60), 0u);
    settled(kProgramDeveloperTitle);
    // A new project through the start page's card, the dialog's default
    // answer and the composition settings' OK.
    drive->click(drive->waitForWindow(kProgramDeveloperTitle, 5), 167, 189);
    settled(kProgramDeveloperTitle);
    drive->pressKey(drive->waitForWindow(kProgramDeveloperTitle, 5), "Return");
    const unsigned long window = drive->waitForWindow(kProgramDeveloperProjectTitle, 60);
    ASSERT_NE(window, 0u) << "no project window";
    settled(kProgramDeveloperProjectTitle);
    drive->click(window, 909, 623);
    const testing::WindowPicture start = settled(kProgramDeveloperProjectTitle);

    drive->click(window, 544, 26);
    const testing::WindowPicture menu = settled(kProgramDeveloperProjectTitle);
    keep(menu, "oxle_developer_menu.png");
    EXPECT_GT(testing::changedPixels(start, menu, 530, 45, 800, 400), 5000) << "no Developer menu under the title";
    drive->click(window, 580, 156);
    const testing::WindowPicture plugins = settled(kProgramDeveloperProjectTitle);
    keep(plugins, "oxle_plugins_dialog.png");
    // A dark dialog over dark panels changes few pixels besides its texts and
    // controls; without it nothing changes at all.
    EXPECT_GT(testing::changedPixels(start, plugins, 660, 300, 1260, 780), 2000) << "no plug-ins dialog";

    program->kill();
    program->wait();
}

}  // namespace
}  // namespace oxle
