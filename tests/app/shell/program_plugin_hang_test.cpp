// An OpenFX effect whose render never returns, in the running program: a
// project whose red solid carries it is opened. After the time limit of
// plug-in calls (10 s) the status line names the effect and says it is
// turned off, the viewer shows the solid without it, and the window's close
// request ends the program with exit code 0 within 15 s. The effect is
// either one that spins in its own code, which the host stops, or one that
// waits in a system call, whose thread is left behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;
using testing::WindowPicture;

constexpr const char* kHangTitle = "hang - Oxle Zenthary";
// From the close request to the end of the program.
constexpr double kQuitSeconds = 15;

// A 320 x 180 composition, two seconds at 30 fps, filled by a red solid that
// carries the effect.
std::string hangProject(const std::string& effect) {
    return R"({"format": "oxle-studio-project", "formatVersion": 2, "nextId": 20, "items": [
  {"id": 1, "name": "Hang", "parent": 0, "type": "comp", "comp": {
    "background": [0, 0, 0, 1], "duration": 1411200000, "frameRate": [30, 1], "width": 320, "height": 180,
    "layers": [{"id": 10, "name": "Red", "kind": "solid", "in": 0, "out": 1411200000, "start": 0,
      "matte": 0, "matteMode": "Alpha", "mode": "Normal", "visible": true,
      "contents": [{"match": "solid.color", "type": "color", "value": [1, 0, 0, 1]},
                   {"match": "solid.size", "type": "vec2", "value": [320, 180]}],
      "transform": [{"match": "transform.anchorPoint", "type": "vec2", "value": [0, 0]},
                    {"match": "transform.position", "type": "vec2", "value": [0, 0]}],
      "effects": [{"id": 11, "effect": ")" +
           effect + R"(", "enabled": true, "params": []}]}]}}]})";
}

// The hang plug-ins in a bundle of their own, as discovery finds plug-ins.
void installBundle(const fs::path& folder) {
    const fs::path binary = folder / "Hang.ofx.bundle" / "Contents" / "Linux-x86-64" / "Hang.ofx";
    fs::create_directories(binary.parent_path());
    fs::copy_file(OFX_HANG_PLUGIN, binary, fs::copy_options::overwrite_existing);
}

// Pure red pixels of the window: the solid drawn in the viewer.
int redPixels(const WindowPicture& picture) {
    int count = 0;
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const std::uint32_t p = picture.at(x, y);
            count += ((p >> 16) & 0xFF) > 200 && ((p >> 8) & 0xFF) < 40 && (p & 0xFF) < 40 ? 1 : 0;
        }
    return count;
}

// The session log once it holds the text, or as it is after `seconds`.
std::string logWith(const fs::path& home, const std::string& text, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string log;
    while (std::chrono::steady_clock::now() < end) {
        log = testing::sessionLog(home);
        if (log.find(text) != std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return log;
}

TEST(ProgramPluginHang, TheEffectIsTurnedOffTheLayerDrawnAndQuitEnds) {
    struct Case {
        const char* id;
        const char* label;
        bool leftBehind;  // its thread cannot be stopped
    };
    for (const Case& c :
         {Case{"com.test.hang.spin", "Endless Spin", false}, Case{"com.test.hang.wait", "Endless Wait", true}}) {
        SCOPED_TRACE(c.label);
        testing::ProgramRun run("oxle_program_plugin_hang");
        if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
        installBundle(run.home() / "ofx");
        ::setenv("OFX_PLUGIN_PATH", (run.home() / "ofx").c_str(), 1);
        const fs::path project = run.home() / "hang.oxle";
        std::ofstream(project) << hangProject(std::string("ofx.") + c.id);
        const bool started = run.start({project.string()});
        ::unsetenv("OFX_PLUGIN_PATH");
        ASSERT_TRUE(started);
        ASSERT_NE(run.window(kHangTitle), 0u) << testing::sessionLog(run.home());

        const std::string said = std::string("status: ") + c.label +
                                 ": did not finish OfxImageEffectActionRender within 10 s and is turned off until "
                                 "the next start";
        const std::string log = logWith(run.home(), said, 90);
        ASSERT_NE(log.find(said), std::string::npos) << log;
        const WindowPicture shown = run.waitForPicture(kHangTitle, std::string("oxle_plugin_hang_") + c.id + ".png",
                                                       [](const WindowPicture& p) { return redPixels(p) > 5000; });
        EXPECT_GT(redPixels(shown), 5000) << "the viewer does not show the red solid";

        const auto asked = std::chrono::steady_clock::now();
        const std::optional<platform::ExitStatus> status = run.close(kHangTitle, kQuitSeconds);
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        ASSERT_TRUE(status) << "still running " << kQuitSeconds << " s after the close request";
        EXPECT_EQ(status->signal, 0);
        EXPECT_EQ(status->code, 0);
        std::printf("%s: ended %.1f s after the close request\n", c.label, took);
        const std::string last = testing::sessionLog(run.home());
        EXPECT_NE(last.find("Oxle Zenthary closed normally"), std::string::npos) << last;
        EXPECT_EQ(last.find("shutdown: 1 thread is stuck in plug-in code") != std::string::npos, c.leftBehind) << last;
    }
}

}  // namespace
}  // namespace oxle
