// The program ended by the system (SIGTERM, as a logout sends it) with
// unsaved changes: it keeps them as an autosave and ends within 5 s with
// exit code 0; the next start takes away what unfinished saves left, and the
// project opened from the start page offers the kept work back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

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

constexpr const char* kQuitFixtureTitle = "fixture - Oxle Zenthary";
constexpr const char* kQuitHomeTitle = "Oxle Zenthary";
// The start page's tile of the first listed project in a 1440 x 900 window.
constexpr int kProjectTile[2] = {444, 189};

// Waits up to `seconds` for the session log over `home` to hold `text`.
bool quitLogShows(const fs::path& home, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (testing::sessionLog(home).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// The markers of the project file's first composition.
std::size_t quitMarkersIn(const fs::path& file) {
    const nlohmann::json project = nlohmann::json::parse(testing::readWhole(file), nullptr, false);
    if (!project.is_object()) return 0;
    for (const nlohmann::json& item : project.value("items", nlohmann::json::array())) {
        if (item.contains("comp")) return item["comp"].value("markers", nlohmann::json::array()).size();
    }
    return 0;
}

std::vector<fs::path> quitAutosavesOf(const fs::path& project) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(project.parent_path() / "Autosave", error), end; !error && it != end;
         it.increment(error)) {
        if (it->path().extension() == ".oxle") found.push_back(it->path());
    }
    return found;
}

// A dialog over the project: the top bar's white Render button dimmed, and
// the dialog's blue default button where the Restore question has it.
bool quitDialogShown(const WindowPicture& picture) {
    if (picture.width < 1440 || ((picture.at(1379, 26) >> 16) & 0xFF) > 200) return false;
    int blue = 0;
    for (int y = 495; y < 512; ++y) {
        for (int x = 900; x < 960; ++x) {
            const std::uint32_t c = picture.at(x, y);
            blue += (c & 0xFF) > 230 && ((c >> 16) & 0xFF) < 40 ? 1 : 0;
        }
    }
    return blue > 300;
}

TEST(ProgramQuit, TheSystemsRequestToEndKeepsUnsavedWorkAndTheNextStartOffersIt) {
    testing::ProgramRun run("oxle_program_sigterm");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path project = run.home() / "fixture.oxle";
    ASSERT_TRUE(testing::writeFixtureProject(project));
    const std::size_t markers = quitMarkersIn(project);
    // Saved a minute ago, so the work kept now is plainly newer.
    fs::last_write_time(project, fs::last_write_time(project) - std::chrono::minutes(1));

    ASSERT_TRUE(run.start({project.string()}));
    ASSERT_NE(run.window(kQuitFixtureTitle), 0u) << "no window titled " << kQuitFixtureTitle;
    run.settled(kQuitFixtureTitle, "oxle_sigterm_before.png");
    ASSERT_TRUE(run.drive().pressKey(run.window(kQuitFixtureTitle, 5), "m"));  // a marker: an unsaved change
    ASSERT_TRUE(quitLogShows(run.home(), "edit: ", 20)) << testing::sessionLog(run.home());

    ASSERT_TRUE(run.terminate());
    const auto asked = std::chrono::steady_clock::now();
    const std::optional<platform::ExitStatus> status = run.finish(5);
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    ASSERT_TRUE(status) << "the program still runs 5 s after SIGTERM";
    std::printf("the program ended %.2f s after SIGTERM\n", took);
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
    const std::string log = testing::sessionLog(run.home());
    EXPECT_NE(log.find("SIGTERM: the system asked Oxle Zenthary to end"), std::string::npos) << log;
    EXPECT_NE(testing::lastLine(log).find("Oxle Zenthary closed normally"), std::string::npos) << log;
    EXPECT_EQ(quitMarkersIn(project), markers) << "the saved file changed without the user saving";
    const std::vector<fs::path> kept = quitAutosavesOf(project);
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(quitMarkersIn(kept.front()), markers + 1);

    // What saves killed part way would have left: gone after the next start.
    const fs::path partial = project.string() + ".tmp";
    const fs::path partialAutosave = project.parent_path() / "Autosave" / "fixture 2020-01-01 00-00-00.oxle.tmp";
    std::ofstream(partial, std::ios::binary) << "{\"format\":";
    std::ofstream(partialAutosave, std::ios::binary) << "{\"format\":";

    // The start page lists the project; opening it offers the kept work.
    ASSERT_TRUE(run.start({}));
    ASSERT_NE(run.window(kQuitHomeTitle), 0u);
    run.settled(kQuitHomeTitle, "oxle_sigterm_start_page.png");
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(partialAutosave));
    EXPECT_NE(testing::sessionLog(run.home()).find("removed an unfinished save: " + partial.string()),
              std::string::npos);
    run.drive().click(run.window(kQuitHomeTitle, 5), kProjectTile[0], kProjectTile[1]);
    const WindowPicture offer =
        run.waitForPicture(kQuitFixtureTitle, "oxle_sigterm_restore_offer.png", quitDialogShown);
    EXPECT_TRUE(quitDialogShown(offer)) << "no question over the opened project";
    ASSERT_TRUE(run.drive().pressKey(run.window(kQuitFixtureTitle, 5), "Return"));
    EXPECT_TRUE(quitLogShows(run.home(), "opened " + kept.front().string(), 20)) << testing::sessionLog(run.home());

    ASSERT_TRUE(run.terminate());
    const std::optional<platform::ExitStatus> second = run.finish(5);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->code, 0);
    EXPECT_EQ(quitAutosavesOf(project).size(), 1u) << "nothing changed since the restore, so nothing more was kept";
}

}  // namespace
}  // namespace oxle
