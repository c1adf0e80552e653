// The program meets a bad command line with a clear message and never a
// crash: each malformed project file, folder, missing path and odd name
// leaves the start page up (an empty argument is a file to import, which
// fails), each footage file it can't take (a folder, a damaged model, a
// picture too large) is refused with why, the status line and the session
// log say so, and the close request still ends it with exit code 0.
// Also the start-up switches and failures: missing fonts or no display end
// it with exit code 1 and their text, folders in place of the settings
// files read as missing ones, OXLE_NO_OFX and OXLE_NO_OXP set empty skip
// OpenFX and native plug-in discovery, and describe mode writes one
// plug-in's description and nothing else.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"
#include "program_kit.h"

namespace oxle {
namespace {

namespace fs = std::filesystem;

constexpr const char* kProgramBadInputTitle = "Oxle Zenthary";

void writeBytes(const fs::path& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

// Waits until the session log holds `text`; the log's text at the end.
std::string waitForLogLine(const fs::path& home, const std::string& text, double seconds = 60) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string log;
    for (;;) {
        log = testing::sessionLog(home);
        if (log.find(text) != std::string::npos || std::chrono::steady_clock::now() >= end) return log;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

// The start page's logo at its top left: warm pixels, red well above blue.
int programBadInputLogoPixels(const testing::WindowPicture& picture) {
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

struct BadInput {
    const char* name;
    // Makes the argument in `folder`.
    std::function<std::string(const fs::path& folder)> make;
    // What the status line says, as its log line begins.
    const char* status;
    // Whether the start page stays up (nothing was opened); an import
    // leaves the empty project in the window.
    bool startPage = true;
};

const std::vector<BadInput>& badInputs() {
    static const std::vector<BadInput> cases = {
        {"ZeroBytes",
         [](const fs::path& folder) {
             writeBytes(folder / "empty.oxle", "");
             return (folder / "empty.oxle").string();
         },
         "status: Open failed: "},
        {"RandomBytes",
         [](const fs::path& folder) {
             std::mt19937 random(7);
             std::string bytes(4096, '\0');
             for (char& c : bytes) c = static_cast<char>(random() & 0xFF);
             writeBytes(folder / "random.oxle", bytes);
             return (folder / "random.oxle").string();
         },
         "status: Open failed: "},
        {"Truncated",
         [](const fs::path& folder) {
             const fs::path whole = folder / "whole.oxle";
             if (!testing::writeFixtureProject(whole)) return std::string();
             const std::string bytes = testing::readWhole(whole);
             writeBytes(folder / "truncated.oxle", bytes.substr(0, bytes.size() / 2));
             return (folder / "truncated.oxle").string();
         },
         "status: Open failed: "},
        {"WrongShape",
         [](const fs::path& folder) {
             writeBytes(folder / "shaped.oxle",
                        R"({"format":"oxle-studio-project","formatVersion":2,"nextId":"many","items":{"comp":7}})");
             return (folder / "shaped.oxle").string();
         },
         "status: Open failed: "},
        {"FolderNamedLikeAProject",
         [](const fs::path& folder) {
             fs::create_directories(folder / "x.oxle");
             return (folder / "x.oxle").string();
         },
         "status: Open failed: "},
        {"MissingPath", [](const fs::path& folder) { return (folder / "nowhere" / "missing.oxle").string(); },
         "status: Open failed: "},
        {"EmptyArgument", [](const fs::path&) { return std::string(); }, "status: Cannot import ", false},
        {"NameWithANewline",
         [](const fs::path& folder) {
             writeBytes(folder / "two\nlines.oxle", "not a project");
             return (folder / "two\nlines.oxle").string();
         },
         "status: Open failed: "},
        {"FolderNamedLikeFootage",
         [](const fs::path& folder) {
             fs::create_directories(folder / "clip.mp4");
             return (folder / "clip.mp4").string();
         },
         "status: Cannot import clip.mp4: it's a folder, not a file", false},
        {"DamagedModel",
         [](const fs::path& folder) {
             writeBytes(folder / "random.glb", std::string("glTF\x02\0\0\0\xff\xff\xff\xff random bytes", 25));
             return (folder / "random.glb").string();
         },
         "status: Cannot import random.glb: could not parse glTF file", false},
        {"PictureTooLarge",
         [](const fs::path& folder) {
             // A PNG whose header claims 60000 x 60000 pixels.
             writeBytes(folder / "big.png",
                        std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\xea\x60\0\0\xea\x60\x01\0\0\0\0"
                                    "\x00\x00\x00\x00\0\0\0\0IEND\xae\x42\x60\x82",
                                    45));
             return (folder / "big.png").string();
         },
         "status: Cannot import big.png: the picture is too large (60000 x 60000)", false},
    };
    return cases;
}

class ProgramBadInput : public ::testing::TestWithParam<std::size_t> {};

TEST_P(ProgramBadInput, SaysWhyAndQuitsWithZero) {
    const BadInput& input = badInputs()[GetParam()];
    testing::ProgramRun run(std::string("oxle_program_bad_") + input.name);
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path folder = run.home() / "files";
    fs::create_directories(folder);
    const std::string argument = input.make(folder);
    if (std::string(input.name) != "EmptyArgument") { ASSERT_FALSE(argument.empty()); }
    ASSERT_TRUE(run.start({argument}));
    ASSERT_NE(run.window(kProgramBadInputTitle), 0u) << "no window titled " << kProgramBadInputTitle;

    const std::string log = waitForLogLine(run.home(), input.status);
    const std::size_t said = log.find(input.status);
    ASSERT_NE(said, std::string::npos) << log;
    std::printf("%s\n", log.substr(said, log.find('\n', said) - said).c_str());
    const testing::WindowPicture picture =
        run.settled(kProgramBadInputTitle, std::string("oxle_bad_input_") + input.name + ".png");
    EXPECT_EQ(programBadInputLogoPixels(picture) > 100, input.startPage) << "the start page's logo";

    const std::optional<platform::ExitStatus> status = run.close(kProgramBadInputTitle);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
    EXPECT_NE(testing::lastLine(testing::sessionLog(run.home())).find("Oxle Zenthary closed normally"),
              std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Table, ProgramBadInput, ::testing::Range<std::size_t>(0, badInputs().size()),
                         [](const ::testing::TestParamInfo<std::size_t>& param) {
                             return std::string(badInputs()[param.param].name);
                         });

// A copy of the program in a folder without assets/: its fonts are missing.
// With OXLE_NO_ERROR_BOX no box waits for an answer; the sentence goes to
// the error stream (kept in a file here) and the process ends with 1.
TEST(ProgramStartUp, WithoutItsFontsSaysSoAndEndsWithOne) {
    testing::ProgramRun run("oxle_program_no_fonts");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path bare = run.home() / "bare";
    fs::create_directories(bare);
    const fs::path copy = bare / "oxle";
    fs::copy_file(OXLE_PROGRAM, copy);
    fs::permissions(copy, fs::perms::owner_all);
    const fs::path errors = run.home() / "stderr.txt";

    ::setenv("OXLE_NO_ERROR_BOX", "", 1);
    // The shell only sends the error stream to the file; the paths reach it as
    // arguments, never as script text.
    const bool started = run.start({"-c", "exec \"$0\" 2>\"$1\"", copy.string(), errors.string()}, "/bin/sh");
    ::unsetenv("OXLE_NO_ERROR_BOX");
    ASSERT_TRUE(started);
    const std::optional<platform::ExitStatus> status = run.finish(60);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 1);
    EXPECT_NE(testing::readWhole(errors).find("Fonts are missing next to the executable (assets/fonts)."),
              std::string::npos)
        << testing::readWhole(errors);
    EXPECT_FALSE(run.drive().windowExists(kProgramBadInputTitle));
}

// Without a display (no DISPLAY and no WAYLAND_DISPLAY) SDL would find a
// driver that draws nowhere and the program would run on unseen: it says
// there is no display, on the error stream and in the session log, and ends
// with 1 at once.
TEST(ProgramStartUp, WithoutADisplaySaysSoAndEndsWithOne) {
    platform::TempFolder home("oxle_program_no_display");
    testing::usePrivateHome(home.path());
    const char* display = std::getenv("DISPLAY");
    const std::string oldDisplay = display ? display : "";
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::setenv("OXLE_NO_ERROR_BOX", "", 1);
    const fs::path errors = home.path() / "stderr.txt";
    const std::vector<std::string> args = {"/bin/sh", "-c", "exec \"$0\" 2>\"$1\"", OXLE_PROGRAM, errors.string()};
    std::optional<platform::Process> program = platform::Process::start(args, platform::Process::Streams::Inherit);
    ::unsetenv("OXLE_NO_ERROR_BOX");
    if (display) ::setenv("DISPLAY", oldDisplay.c_str(), 1);
    ASSERT_TRUE(program);
    const std::optional<platform::ExitStatus> status = testing::waitForExit(*program, 30);
    ASSERT_TRUE(status) << "the program did not end";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 1);
    const std::string sentence =
        "There is no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).";
    EXPECT_NE(testing::readWhole(errors).find("Oxle Zenthary: " + sentence), std::string::npos)
        << testing::readWhole(errors);
    EXPECT_NE(testing::sessionLog(home.path()).find("start failed: " + sentence), std::string::npos)
        << testing::sessionLog(home.path());
}

// Folders in place of the settings files are read as missing files: the
// program starts, works and ends with 0; only the layout file, which it
// can't replace, gets a line in the session log.
TEST(ProgramStartUp, FoldersInPlaceOfTheSettingsFilesReadAsMissingOnes) {
    testing::ProgramRun run("oxle_program_settings_folders");
    if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
    const fs::path prefs = testing::prefFolder(run.home());
    for (const char* name : {"layout.json", "shortcuts.json", "projects.json", "tabs.json", "proxies.json",
                             "ofx_settings.json", "ofx_plugins.json", "oxp_settings.json"}) {
        fs::create_directories(prefs / name);
    }
    fs::create_directories(run.home() / "Documents" / "OxleEaseForge" / "user_presets.json");
    fs::create_directories(run.home() / "Documents" / "Oxle Zenthary" / "Text Animator" / "user_presets.txt");
    ASSERT_TRUE(run.start({}));
    ASSERT_NE(run.window(kProgramBadInputTitle), 0u);
    const testing::WindowPicture picture = run.settled(kProgramBadInputTitle, "oxle_settings_folders.png");
    EXPECT_GT(programBadInputLogoPixels(picture), 100) << "the start page's logo";
    const std::optional<platform::ExitStatus> status = run.close(kProgramBadInputTitle);
    ASSERT_TRUE(status) << "the program did not end after the close request";
    EXPECT_EQ(status->signal, 0);
    EXPECT_EQ(status->code, 0);
    const std::string log = testing::sessionLog(run.home());
    EXPECT_NE(log.find("layout file not read: " + (prefs / "layout.json").string() + ": it's a folder, not a file"),
              std::string::npos)
        << log;
    EXPECT_NE(testing::lastLine(log).find("Oxle Zenthary closed normally"), std::string::npos) << log;
}

// OpenFX and native plug-in discovery log their "OFX: " and "Plug-ins: "
// summaries; each switch set to the empty text counts as set and skips its
// own step only.
TEST(ProgramStartUp, DiscoverySwitchesSetEmptySkipTheirStep) {
    struct Case {
        const char* variable;  // set to the empty text; none for the plain start
        bool ofxLine;
        bool pluginsLine;
    };
    const Case cases[] = {{nullptr, true, true}, {"OXLE_NO_OFX", false, true}, {"OXLE_NO_OXP", true, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variable ? std::string(c.variable) + " set empty" : std::string("no switch"));
        testing::ProgramRun run("oxle_program_switches");
        if (!run.serverRunning()) GTEST_SKIP() << "Xvfb is not available";
        if (c.variable) ::setenv(c.variable, "", 1);
        const bool started = run.start({});
        if (c.variable) ::unsetenv(c.variable);
        ASSERT_TRUE(started);
        ASSERT_NE(run.window(kProgramBadInputTitle), 0u);
        run.settled(kProgramBadInputTitle);
        const std::optional<platform::ExitStatus> status = run.close(kProgramBadInputTitle);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->code, 0);
        const std::string log = testing::sessionLog(run.home());
        EXPECT_EQ(log.find("OFX: ") != std::string::npos, c.ofxLine) << log;
        EXPECT_EQ(log.find("Plug-ins: ") != std::string::npos, c.pluginsLine) << log;
        EXPECT_NE(log.find("Oxle Zenthary closed normally"), std::string::npos) << log;
    }
}

// The test plug-in in a bundle of its own, as discovery finds plug-ins.
fs::path bundleOf(const fs::path& folder) {
    const fs::path binary = folder / "Describe.ofx.bundle" / "Contents" / "Linux-x86-64" / "Describe.ofx";
    fs::create_directories(binary.parent_path());
    fs::copy_file(OFX_DESCRIBE_PLUGIN, binary, fs::copy_options::overwrite_existing);
    return binary;
}

// Describe mode is the child that discovery starts: it writes the plug-in's
// description, ends with 0 (2 when the output can't be written) and starts
// no session log and no window.
TEST(ProgramStartUp, DescribeModeWritesTheDescriptionAndNothingElse) {
    platform::TempFolder home("oxle_program_describe");
    testing::usePrivateHome(home.path());
    const fs::path binary = bundleOf(home.path() / "plugins");
    struct Case {
        const char* name;
        fs::path output;
        int code;
    };
    const std::vector<Case> cases = {
        {"writable", home.path() / "description.json", 0},
        {"unwritable", home.path() / "no" / "such" / "folder" / "description.json", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> args = {OXLE_PROGRAM, "--ofx-describe", binary.string(), c.output.string()};
        std::optional<platform::Process> program = platform::Process::start(args, platform::Process::Streams::Inherit);
        ASSERT_TRUE(program);
        const std::optional<platform::ExitStatus> status = testing::waitForExit(*program, 60);
        ASSERT_TRUE(status);
        EXPECT_EQ(status->signal, 0);
        EXPECT_EQ(status->code, c.code);
        if (c.code == 0) {
            const std::string description = testing::readWhole(c.output);
            EXPECT_NE(description.find("com.test.full"), std::string::npos) << description;
        }
    }
    EXPECT_FALSE(fs::exists(testing::prefFolder(home.path()) / "logs"));
}

}  // namespace
}  // namespace oxle
