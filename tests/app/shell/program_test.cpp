// The program as a person meets it: started on a private X server with a
// home and XDG folders of its own, it opens its window on the start page
// with the logo, and the window's close request ends it with exit code 0
// after the session log's closing line and the layout file are written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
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

constexpr const char* kTitle = "Oxle Zenthary";

// The logo's tile at the start page's top left: warm pixels, red well above blue.
int warmPixels(const testing::WindowPicture& picture, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t c = picture.at(x, y);
            const int r = static_cast<int>(c >> 16), b = static_cast<int>(c & 0xFF);
            if (r > 180 && r > b + 40) ++count;
        }
    }
    return count;
}

TEST(Program, OpensOnTheStartPageAndClosesWithExitCodeZero) {
    platform::testing::Xvfb server("1920x1080x24");
    if (!server.running()) GTEST_SKIP() << "Xvfb is not available";
    platform::TempFolder home("oxle_program_home");
    testing::usePrivateHome(home.path());

    const std::vector<std::string> args = {OXLE_PROGRAM};
    std::string error;
    std::optional<platform::Process> program =
        platform::Process::start(args, platform::Process::Streams::Inherit, &error);
    ASSERT_TRUE(program) << error;

    testing::XDrive drive(server.display());
    ASSERT_TRUE(drive.connected());
    unsigned long window = drive.waitForWindow(kTitle, 60);
    ASSERT_NE(window, 0u) << "no window titled " << kTitle;

    // The first pictures may still be on their way, and the window may be
    // made anew while the program sets up its drawing: look it up each time
    // and wait for the logo.
    testing::WindowPicture picture;
    for (int turn = 0; turn < 400; ++turn) {
        window = drive.waitForWindow(kTitle, 5);
        picture = drive.capture(window);
        if (warmPixels(picture, 40, 19, 66, 45) > 100) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string shot = ::testing::TempDir() + "oxle_start_page.png";
    ASSERT_TRUE(testing::XDrive::writePng(picture, shot));
    std::printf("the window's picture: %s\n", shot.c_str());
    EXPECT_EQ(picture.width, 1440);
    EXPECT_EQ(picture.height, 900);
    EXPECT_GT(warmPixels(picture, 40, 19, 66, 45), 100) << "no logo on the start page";
    EXPECT_EQ(warmPixels(picture, 400, 300, 1400, 880), 0);  // the rest of the page is the window colour

    ASSERT_TRUE(drive.requestClose(window));
    const std::optional<platform::ExitStatus> status = testing::waitForExit(*program, 30);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
    // The session log's last line, and the layout file written at quit.
    const std::string log = testing::sessionLog(home.path());
    EXPECT_NE(testing::lastLine(log).find("Oxle Zenthary closed normally"), std::string::npos) << log;
    EXPECT_TRUE(std::filesystem::is_regular_file(testing::prefFolder(home.path()) / "layout.json"));
}

}  // namespace
}  // namespace oxle
