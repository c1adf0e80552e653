// The program started with a file on its command line, as a person starts
// it: a project opens in the Standard workspace and plays with Space, and
// an extension package is put to the user as an install question; closing
// the window ends the program with exit code 0, after the session log's
// last line and the layout file are written.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;
using testing::WindowPicture;

constexpr const char* kProgramStartHomeTitle = "Oxle Zenthary";
constexpr const char* kFixtureTitle = "fixture - Oxle Zenthary";

// Where the Standard workspace shows the viewer's picture and the
// timeline's timecode in a 1440 x 900 window.
constexpr int kViewer[4] = {470, 90, 1040, 560};
constexpr int kTimecode[4] = {15, 615, 140, 655};

int changedIn(const WindowPicture& a, const WindowPicture& b, const int (&r)[4]) {
    return testing::changedPixels(a, b, r[0], r[1], r[2], r[3]);
}

// The fixture's solid: orange, red well above green and blue.
int programStartOrangePixels(const WindowPicture& picture, const int (&r)[4]) {
    int count = 0;
    for (int y = r[1]; y < r[3]; ++y) {
        for (int x = r[0]; x < r[2]; ++x) {
            const std::uint32_t c = picture.at(x, y);
            const int red = static_cast<int>(c >> 16), green = static_cast<int>((c >> 8) & 0xFF),
                      blue = static_cast<int>(c & 0xFF);
            if (red > 200 && green > 120 && green < 215 && blue < 170 && red > blue + 80) ++count;
        }
    }
    return count;
}

// The logo's tile at the window's top left: warm pixels, red well above blue.
int logoPixels(const WindowPicture& picture) {
    int count = 0;
    for (int y = 19; y < 45; ++y) {
        for (int x = 40; x < 66; ++x) {
            const std::uint32_t c = picture.at(x, y);
            const int red = static_cast<int>(c >> 16), blue = static_cast<int>(c & 0xFF);
            if (red > 180 && red > blue + 40) ++count;
        }
    }
    return count;
}

// Pixels with red, green and blue all above 200.
int brightPixels(const WindowPicture& picture, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            const std::uint32_t c = picture.at(x, y);
            if (((c >> 16) & 0xFF) > 200 && ((c >> 8) & 0xFF) > 200 && (c & 0xFF) > 200) ++count;
        }
    }
    return count;
}

TEST(ProgramStart, OpensTheProjectInStandardAndPlaysWithSpace) {
    testing::ProgramRun run("oxle_program_fixture");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path project = run.home() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    ASSERT_TRUE(run.start({project.string()}));
    ASSERT_NE(run.window(kFixtureTitle), 0u) << "no window titled " << kFixtureTitle;

    // The viewer shows the composition once its first picture is rendered.
    const WindowPicture still =
        run.waitForPicture(kFixtureTitle, "oxle_fixture_standard.png",
                           [](const WindowPicture& p) { return programStartOrangePixels(p, kViewer) > 300; });
    EXPECT_EQ(still.width, 1440);
    EXPECT_EQ(still.height, 900);
    EXPECT_GT(programStartOrangePixels(still, kViewer), 300) << "the viewer does not show the fixture's solid";
    const WindowPicture before = run.settled(kFixtureTitle);

    ASSERT_TRUE(run.drive().pressKey(run.window(kFixtureTitle, 5), "space"));
    // A second later; a machine too busy to start playing by then gets more
    // time rather than a failure.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const WindowPicture playing =
        run.waitForPicture(kFixtureTitle, "oxle_fixture_playing.png", [&before](const WindowPicture& p) {
            return changedIn(before, p, kViewer) > 500 && changedIn(before, p, kTimecode) > 20;
        });
    EXPECT_GT(changedIn(before, playing, kViewer), 500) << "the viewer's picture did not move";
    EXPECT_GT(changedIn(before, playing, kTimecode), 20) << "the timecode did not move";

    const std::optional<platform::ExitStatus> status = run.close(kFixtureTitle);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
    const std::string log = testing::sessionLog(run.home());
    EXPECT_NE(log.find("opened " + project.string()), std::string::npos) << log;
    EXPECT_NE(testing::lastLine(log).find("Oxle Zenthary closed normally"), std::string::npos) << log;
    EXPECT_TRUE(fs::is_regular_file(testing::prefFolder(run.home()) / "layout.json"));
}

// Makes a signing certificate and a signed extension package with the
// package tool; the package's path, or empty when a step failed.
std::string packExtension(const fs::path& folder) {
    const fs::path source = folder / "clock";
    fs::create_directories(source);
    std::ofstream(source / "manifest.json") << R"({"id":"clock","name":"Clock","version":"1.0","main":"main.js"})";
    std::ofstream(source / "main.js") << "1;\n";
    const std::string cert = (folder / "me.oxlecert").string();
    const std::string package = (folder / "tool.oxlex").string();
    const std::vector<std::vector<std::string>> steps = {
        {OXLE_SIGN_TOOL, "cert", "create", "--name", "Ada", "--password", "a long test password", "--out", cert},
        {OXLE_SIGN_TOOL, "pack", source.string(), "--out", package, "--cert", cert, "--password",
         "a long test password"},
    };
    for (const std::vector<std::string>& step : steps) {
        std::optional<platform::Process> tool = platform::Process::start(step, platform::Process::Streams::Inherit);
        if (!tool || tool->wait() != 0) return {};
    }
    return fs::is_regular_file(package) ? package : std::string();
}

// The question over the start page dims it (the logo fades) while its texts
// are bright in the middle of the window; Escape answers "not now", the
// start page comes back, and the close request ends the program with 0.
void answerQuestionWithEscape(testing::ProgramRun& run, const std::string& shot, int brightAtLeast) {
    const WindowPicture question =
        run.waitForPicture(kProgramStartHomeTitle, shot + ".png", [brightAtLeast](const WindowPicture& p) {
            return logoPixels(p) < 50 && brightPixels(p, 420, 250, 1020, 650) > brightAtLeast;
        });
    EXPECT_LT(logoPixels(question), 50) << "nothing dims the start page";
    EXPECT_GT(brightPixels(question, 420, 250, 1020, 650), brightAtLeast) << "nothing in the middle of the window";
    ASSERT_TRUE(run.drive().pressKey(run.window(kProgramStartHomeTitle, 5), "Escape"));
    const WindowPicture page = run.waitForPicture(kProgramStartHomeTitle, shot + "_closed.png",
                                                  [](const WindowPicture& p) { return logoPixels(p) > 100; });
    EXPECT_GT(logoPixels(page), 100);
    const std::optional<platform::ExitStatus> status = run.close(kProgramStartHomeTitle);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
}

TEST(ProgramStart, AnExtensionPackageOnTheCommandLineAsksToInstallIt) {
    testing::ProgramRun run("oxle_program_package");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const std::string package = packExtension(run.home() / "made");
    ASSERT_FALSE(package.empty()) << "the package tool could not make the package";
    ASSERT_TRUE(run.start({package}));
    ASSERT_NE(run.window(kProgramStartHomeTitle), 0u);

    answerQuestionWithEscape(run, "oxle_install_question", 200);
    EXPECT_FALSE(fs::exists(testing::prefFolder(run.home()) / "Extensions" / "clock.oxlex"));
}

// A folder named like a package on the command line meets the report that
// the package can't be read, on the third turn as a package would; the
// program goes on and ends with 0.
TEST(ProgramStart, AFolderNamedLikeAnExtensionIsReported) {
    testing::ProgramRun run("oxle_program_package_folder");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path folder = run.home() / "Downloads" / "x.oxlex";
    fs::create_directories(folder);
    ASSERT_TRUE(run.start({folder.string()}));
    ASSERT_NE(run.window(kProgramStartHomeTitle), 0u);
    answerQuestionWithEscape(run, "oxle_install_folder_report", 100);
    EXPECT_TRUE(fs::is_directory(folder));
}

}  // namespace
}  // namespace oxle
