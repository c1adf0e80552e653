// A movie rendered in the running program as a person renders it: the
// fixture project named on the command line, the Render dialog opened with
// its shortcut, H.264 chosen from the format menu, a file name typed and the
// render started with a click. The movie appears in the dialog's folder,
// and FFmpeg's own reader finds H.264 in the composition's size and rate
// with one frame for each frame of the work area.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "program_kit.h"
#include "support/run_program.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;
using testing::WindowPicture;

constexpr const char* kProgramRenderTitle = "fixture - Oxle Zenthary";

// The render dialog's card and its controls in a 1440 x 900 window.
constexpr int kDialog[4] = {440, 180, 1000, 720};
constexpr int kFormatPicker[2] = {660, 285};
constexpr int kFileNameField[2] = {780, 375};
constexpr int kRenderButton[2] = {939, 694};

// Waits for the session log line that begins with `text`; that line, or
// empty after `seconds`.
std::string programRenderWaitForLogLine(const fs::path& home, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        const std::string log = testing::sessionLog(home);
        const std::size_t at = log.find(text);
        if (at != std::string::npos) {
            const std::size_t stop = log.find('\n', at);
            if (stop != std::string::npos) return log.substr(at, stop - at);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return {};
}

int programRenderChangedIn(const WindowPicture& a, const WindowPicture& b, const int (&r)[4]) {
    return testing::changedPixels(a, b, r[0], r[1], r[2], r[3]);
}

TEST(ProgramRender, RendersTheWorkAreaToH264ThroughTheRenderDialog) {
    testing::ProgramRun run("oxle_program_render");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path project = run.home() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    ASSERT_TRUE(run.start({project.string()}));
    ASSERT_NE(run.window(kProgramRenderTitle), 0u) << "no window titled " << kProgramRenderTitle;
    const WindowPicture before = run.settled(kProgramRenderTitle);
    const unsigned long window = run.window(kProgramRenderTitle, 5);

    // A loaded machine may take a while over a turn: the picture may stay
    // as it was for a few captures before a step shows, so each step waits
    // for its change and then for the picture to settle.
    // Ctrl+M, the shortcut of File ▸ Render…
    ASSERT_TRUE(run.drive().pressKey(window, "m", {"Control_L"}));
    run.waitForPicture(kProgramRenderTitle, "oxle_render_dialog_opening.png",
                       [&](const WindowPicture& p) { return programRenderChangedIn(before, p, kDialog) > 2000; });
    const WindowPicture dialog = run.settled(kProgramRenderTitle, "oxle_render_dialog_shortcut.png");
    ASSERT_GT(programRenderChangedIn(before, dialog, kDialog), 2000) << "no render dialog after Ctrl+M";

    // The format menu, then its first row, "H.264 (MP4)".
    run.drive().click(window, kFormatPicker[0], kFormatPicker[1]);
    run.waitForPicture(kProgramRenderTitle, "oxle_render_format_menu_opening.png",
                       [&](const WindowPicture& p) { return programRenderChangedIn(dialog, p, kDialog) > 500; });
    const WindowPicture menu = run.settled(kProgramRenderTitle, "oxle_render_format_menu.png");
    EXPECT_GT(programRenderChangedIn(dialog, menu, kDialog), 500) << "no format menu";
    run.drive().click(window, kFormatPicker[0], kFormatPicker[1] + 34);
    run.waitForPicture(kProgramRenderTitle, "oxle_render_format_chosen.png",
                       [&](const WindowPicture& p) { return programRenderChangedIn(menu, p, kDialog) > 500; });
    const WindowPicture chosen = run.settled(kProgramRenderTitle);

    // A file name of our own: the field (once its focus shows: keys sent
    // before would be lost, as a person's would), its text selected and
    // replaced.
    run.drive().click(window, kFileNameField[0], kFileNameField[1]);
    run.waitForPicture(kProgramRenderTitle, "oxle_render_field_focused.png",
                       [&](const WindowPicture& p) { return programRenderChangedIn(chosen, p, kDialog) > 20; });
    run.settled(kProgramRenderTitle);
    ASSERT_TRUE(run.drive().pressKey(window, "a", {"Control_L"}));
    run.settled(kProgramRenderTitle);
    ASSERT_TRUE(run.drive().typeText(window, "fixture_movie"));
    const WindowPicture ready = run.settled(kProgramRenderTitle, "oxle_render_dialog_ready.png");

    run.drive().click(window, kRenderButton[0], kRenderButton[1]);
    // The dialog closes and the progress shows at the window's foot while
    // the frames are written.
    const WindowPicture progress =
        run.waitForPicture(kProgramRenderTitle, "oxle_render_progress.png",
                           [&](const WindowPicture& p) { return programRenderChangedIn(ready, p, kDialog) > 2000; });
    EXPECT_GT(programRenderChangedIn(ready, progress, kDialog), 2000) << "the render dialog stayed open";

    const std::string done = programRenderWaitForLogLine(run.home(), "status: Rendered ", 300);
    ASSERT_FALSE(done.empty()) << testing::sessionLog(run.home());
    run.settled(kProgramRenderTitle, "oxle_render_done.png");

    fs::path movie;
    for (const auto& entry : fs::recursive_directory_iterator(run.home())) {
        if (entry.path().filename() == "fixture_movie.mp4") movie = entry.path();
    }
    ASSERT_FALSE(movie.empty()) << "no fixture_movie.mp4 below the home folder; " << done;
    EXPECT_NE(done.find(movie.string()), std::string::npos) << done;
    const std::vector<std::map<std::string, std::string>> streams = testing::probeStreams(movie.string());
    ASSERT_FALSE(streams.empty()) << "ffprobe could not read " << movie;
    const std::map<std::string, std::string>& video = streams.front();
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "180");
    EXPECT_EQ(video.at("r_frame_rate"), "30/1");
    EXPECT_EQ(video.at("nb_read_frames"), "60");  // the work area: the first two seconds at 30 fps

    const std::optional<platform::ExitStatus> status = run.close(kProgramRenderTitle);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
}

}  // namespace
}  // namespace oxle
