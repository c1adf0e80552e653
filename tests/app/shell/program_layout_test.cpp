// The program with a layout file of its own: it opens in the file's look
// (Light, an accent, the Cut workspace, a volume) and writes the whole file
// again when it quits, the same bytes when nothing was changed.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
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
constexpr const char* kProgramLayoutTitle = "Oxle Zenthary";

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Each of red, green and blue at least the value.
bool bright(std::uint32_t c, int least) {
    return static_cast<int>((c >> 16) & 0xFF) >= least && static_cast<int>((c >> 8) & 0xFF) >= least &&
           static_cast<int>(c & 0xFF) >= least;
}

// The fixture's solid in the viewer: orange, red well above green and blue.
int orangePixels(const testing::WindowPicture& picture, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t c = picture.at(x, y);
            const int red = static_cast<int>(c >> 16), green = static_cast<int>((c >> 8) & 0xFF),
                      blue = static_cast<int>(c & 0xFF);
            if (red > 200 && green > 120 && green < 215 && blue < 170 && red > blue + 80) ++count;
        }
    }
    return count;
}

// A private X server and a home of its own; the program is started by the test.
class ProgramTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "Xvfb is not available";
        testing::usePrivateHome(home.path());
        layoutFile = home.path() / ".local/share/Oxle Studios/Oxle Zenthary/layout.json";
    }

    void start(const std::vector<std::string>& files = {}, const std::string& title = kProgramLayoutTitle) {
        std::string error;
        std::vector<std::string> args = {OXLE_PROGRAM};
        args.insert(args.end(), files.begin(), files.end());
        program = platform::Process::start(args, platform::Process::Streams::Inherit, &error);
        ASSERT_TRUE(program) << error;
        ASSERT_TRUE(drive.connected());
        title_ = title;
        window = drive.waitForWindow(title, 60);
        ASSERT_NE(window, 0u) << "no window titled " << title;
    }
    // Waits until the picture passes the check (the first frames may still be
    // on their way, and the window may be made anew), writes it and returns it.
    testing::WindowPicture waitForPicture(const std::string& name,
                                          const std::function<bool(const testing::WindowPicture&)>& ready) {
        testing::WindowPicture picture;
        for (int turn = 0; turn < 400; ++turn) {
            window = drive.waitForWindow(title_, 5);
            picture = drive.capture(window);
            if (picture.width > 0 && ready(picture)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const std::string shot = ::testing::TempDir() + name;
        EXPECT_TRUE(testing::XDrive::writePng(picture, shot));
        std::printf("the window's picture: %s\n", shot.c_str());
        return picture;
    }
    void closeAndExpectExitZero() {
        ASSERT_TRUE(drive.requestClose(window));
        const std::optional<platform::ExitStatus> status = testing::waitForExit(*program, 30);
        ASSERT_TRUE(status) << "the program did not end after the close request";
        EXPECT_EQ(status->code, 0);
    }

    platform::testing::Xvfb server{"1920x1080x24"};
    platform::TempFolder home{"oxle_program_layout"};
    testing::XDrive drive{server.display()};
    std::optional<platform::Process> program;
    unsigned long window = 0;
    std::string title_ = kProgramLayoutTitle;
    fs::path layoutFile;
};

TEST_F(ProgramTest, OpensInTheLayoutFilesLookAndRewritesItAtQuit) {
    fs::create_directories(layoutFile.parent_path());
    const std::string written =
        "{\"workspace\":2,\"appearance\":\"Light\",\"accent\":\"Green\",\"accents\":4,\"volume\":0.35}";
    std::ofstream(layoutFile, std::ios::binary) << written;
    start();
    const testing::WindowPicture picture = waitForPicture(
        "oxle_light_start_page.png", [](const testing::WindowPicture& p) { return bright(p.at(700, 600), 200); });
    EXPECT_TRUE(bright(picture.at(700, 600), 200)) << "the start page is not in the light appearance";
    closeAndExpectExitZero();
    const std::string after = readAll(layoutFile);
    EXPECT_NE(after, written);
    EXPECT_EQ(after.rfind("{\"workspace\":2,\"appearance\":\"Light\",\"panelOutlines\":false,\"accent\":\"Green\"", 0),
              0u)
        << after;
    EXPECT_NE(after.find(",\"volume\":0.35,"), std::string::npos) << after;
    EXPECT_EQ(after.back(), '}');

    // The file as the program wrote it: a project opens in the Cut workspace
    // in that look, and the quit writes the same bytes again.
    const fs::path project = home.path() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    start({project.string()}, "fixture - Oxle Zenthary");
    const testing::WindowPicture cut =
        waitForPicture("oxle_light_cut_fixture.png", [](const testing::WindowPicture& p) {
            return bright(p.at(20, 200), 200) && orangePixels(p, 280, 90, 1230, 450) > 300;
        });
    EXPECT_TRUE(bright(cut.at(20, 200), 200)) << "the project's panels are not in the light appearance";
    EXPECT_GT(orangePixels(cut, 280, 90, 1230, 450), 300) << "the Cut workspace's wide viewer shows no picture";
    closeAndExpectExitZero();
    EXPECT_EQ(readAll(layoutFile), after);
}

TEST_F(ProgramTest, ATapAsTheWindowAppearsIsTaken) {
    // The pointer rests where the 3D Space tab will be (the window opens in
    // the middle of the screen) and taps the moment the window is there,
    // with no move of its own.
    constexpr int kLeft = (1920 - 1440) / 2, kTop = (1080 - 900) / 2;
    constexpr int kSpaceTabX = 1163, kSpaceTabY = 25;
    drive.moveTo(0, kLeft + kSpaceTabX, kTop + kSpaceTabY);
    const fs::path project = home.path() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    start({project.string()}, "fixture - Oxle Zenthary");
    drive.tap();
    testing::keepPicture(testing::settledPicture(drive, "fixture - Oxle Zenthary"),
                         "oxle_tap_as_the_window_appears.png");
    closeAndExpectExitZero();
    EXPECT_EQ(readAll(layoutFile).rfind("{\"workspace\":1,", 0), 0u) << "the tap did not choose 3D Space";
}

TEST_F(ProgramTest, TheWindowGoesNoSmallerThanItsLayoutHolds) {
    const fs::path project = home.path() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    start({project.string()}, "fixture - Oxle Zenthary");
    // The title can come with the opened project, before the window has
    // its minimum: wait for the size hints.
    int least = 0, lowest = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!drive.minimumSize(window, &least, &lowest) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_GT(least, 0) << "the window never gave its minimum size";
    EXPECT_GT(least, 1000);
    EXPECT_LE(least, 1440);
    EXPECT_EQ(lowest, 700);
    // No window manager keeps the minimum here: the program asks for it back.
    drive.resize(window, 1000, 600);
    const testing::WindowPicture held = waitForPicture(
        "oxle_window_at_its_minimum.png", [least](const testing::WindowPicture& p) { return p.width == least; });
    EXPECT_EQ(held.width, least);
    EXPECT_EQ(held.height, lowest);
    closeAndExpectExitZero();
}

TEST_F(ProgramTest, CtrlNOnTheStartPageOpensTheNewProjectDialog) {
    start();
    const testing::WindowPicture page = waitForPicture("oxle_dark_start_page.png", [](const testing::WindowPicture& p) {
        return ((p.at(44, 32) >> 16) & 0xFF) > 150;  // the logo is shown
    });
    const std::uint32_t background = page.at(720, 450);
    ASSERT_TRUE(drive.pressKey(window, "n", {"Control_L"}));
    const testing::WindowPicture dialog =
        waitForPicture("oxle_new_project_dialog.png",
                       [background](const testing::WindowPicture& p) { return p.at(720, 450) != background; });
    EXPECT_NE(dialog.at(720, 450), background) << "no dialog in the middle of the window";
    ASSERT_TRUE(drive.pressKey(window, "Escape"));
    const testing::WindowPicture closed =
        waitForPicture("oxle_start_page_again.png",
                       [background](const testing::WindowPicture& p) { return p.at(720, 450) == background; });
    EXPECT_EQ(closed.at(720, 450), background);
    closeAndExpectExitZero();
}

}  // namespace
}  // namespace oxle
