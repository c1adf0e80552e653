/*
 * Checks what happens between the program's arguments and its first screen, without starting the
 * program. An argument list goes through readCommandLine, which sorts it into a project to open, a
 * waiting layer set or package, or files to import; applyCommandLine then acts on that result in
 * an app state and returns whether the start page shows. The tests with files make them in folders
 * from the app fixture and read the outcome from the app's project path and status line. Others
 * check the developer settings and libraries, the log lines, paths, environment switches and
 * failure texts.
 */
#include "app/shell/startup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/app_state_fixture.h"
#include "app/state/app_state.h"
#include "ofx/describe.h"
#include "oxp/loader.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

TEST(CommandLine, OneProjectOpensOnePackageOrLayerSetWaitsAndTheRestIsImported) {
    struct Case {
        std::vector<std::string> files;
        bool opens;
        const char* layerSet;
        const char* package;
        bool importsAll;  // files keeps every argument, for the import
    };
    const std::vector<Case> cases = {
        {{}, false, "", "", true},
        {{"a.oxle"}, true, "", "", true},
        {{".oxle"}, false, "", "", true},
        {{"A.OXLE"}, false, "", "", true},
        {{"a.oxle", "b.oxle"}, false, "", "", true},
        {{"set.oxlayers"}, false, "set.oxlayers", "", false},
        {{".oxlayers"}, false, "", "", true},
        {{"tool.oxlex"}, false, "", "tool.oxlex", false},
        {{"blur.oxp"}, false, "", "blur.oxp", false},
        {{"tool.oxlex", "blur.oxp"}, false, "", "", true},
        {{"clip.mov"}, false, "", "", true},
        // Too short for the describe mode: three files to import.
        {{"--ofx-describe", "x.ofx"}, false, "", "", true},
    };
    for (const Case& c : cases) {
        // front() on an empty list is undefined, so the case without arguments needs a name of its
        // own.
        SCOPED_TRACE(c.files.empty() ? std::string("nothing") : c.files.front());
        const CommandLine line = readCommandLine(c.files);
        EXPECT_EQ(line.openProject, c.opens);
        EXPECT_EQ(line.pendingLayerSet, c.layerSet);
        EXPECT_EQ(line.pendingPackage, c.package);
        // A waiting layer set or package must be gone from the list, or it would count as a file
        // to import as well.
        EXPECT_EQ(line.files, c.importsAll ? c.files : std::vector<std::string>{});
    }
}

// The ending is compared byte for byte, so capitals or a trailing space fail. The name must also
// be longer than the ending: ".oxle" alone is no project.
TEST(CommandLine, ExtensionsNeedACharacterBeforeThemAndExactBytes) {
    EXPECT_TRUE(endsWithExtension("a.oxle", ".oxle"));
    EXPECT_FALSE(endsWithExtension(".oxle", ".oxle"));
    EXPECT_FALSE(endsWithExtension("a.OXLE", ".oxle"));
    EXPECT_FALSE(endsWithExtension("a.oxle ", ".oxle"));
}

// Adds nothing to the app fixture; it gives these tests a suite name of their own.
class CommandLineFiles : public test::AppStateTest {};

TEST_F(CommandLineFiles, AProjectOpensAndTheStartPageStaysHidden) {
    const std::string path = (folder("cl") / "good.oxle").string();
    // Saving makes a good file and the new project lets go of it, so the path expected in
    // projectPath below has to come from the command line.
    app->saveAs(path);
    app->newProject();
    EXPECT_FALSE(applyCommandLine(*app, readCommandLine({path})));
    EXPECT_EQ(app->projectPath, path);
    // The result speaks of the arguments and not of the app: a project is still open here, yet an
    // empty command line asks for the start page. A waiting package does too, since it opens no
    // project.
    EXPECT_TRUE(applyCommandLine(*app, readCommandLine({})));
    EXPECT_TRUE(applyCommandLine(*app, readCommandLine({"tool.oxlex"})));
}

TEST_F(CommandLineFiles, BadFilesAreReportedOnTheStatusLineAndNothingOpens) {
    const fs::path dir = folder("bad");
    const std::string good = (dir / "good.oxle").string();
    app->saveAs(good);
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With at least 21 bytes, half the file is 10 or more, so the truncated case can't turn into
    // the empty one.
    ASSERT_GT(bytes.size(), 20u);
    write(dir / "empty.oxle", "");
    // The length is given because the bytes include a zero; without it the string would end after
    // the first three.
    write(dir / "random.oxle", std::string("\x8f\x01\xfe\x00\x13zq\xff\x7f", 9));
    write(dir / "truncated.oxle", bytes.substr(0, bytes.size() / 2));
    write(dir / "shape.oxle", "{\"items\": 5, \"version\": \"x\"}");
    // The name passes for a project's, but a folder can't be read as a file.
    fs::create_directories(dir / "x.oxle");

    struct Case {
        std::vector<std::string> files;
        bool home;           // the start page shows
        const char* status;  // the beginning of the status line
    };
    // The start page follows the ending and not the failure: a project that fails to open leaves
    // the page up, while a failed import still hides it. An empty argument has no project ending,
    // so it counts as a file to import.
    const std::vector<Case> cases = {
        {{(dir / "empty.oxle").string()}, true, "Open failed: "},
        {{(dir / "random.oxle").string()}, true, "Open failed: "},
        {{(dir / "truncated.oxle").string()}, true, "Open failed: "},
        {{(dir / "shape.oxle").string()}, true, "Open failed: "},
        {{(dir / "x.oxle").string()}, true, "Open failed: "},
        {{(dir / "missing.oxle").string()}, true, "Open failed: "},
        {{(dir / "missing.mov").string()}, false, "Cannot import "},
        {{""}, false, "Cannot import "},
        {{(dir / "line\nbreak.png").string()}, false, "Cannot import "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.files.front());
        // The cases share one app, so project and status are reset; a message left by the case
        // before could otherwise pass for this one's.
        app->newProject();
        app->statusText.clear();
        EXPECT_EQ(applyCommandLine(*app, readCommandLine(c.files)), c.home);
        EXPECT_TRUE(app->projectPath.empty());
        // rfind from position 0 matches at the very beginning or not at all, which leaves the text
        // after the prefix free.
        EXPECT_EQ(app->statusText.rfind(c.status, 0), 0u) << app->statusText;
    }
}

// The setting counts in one spelling, with no space around the colon. The third case means the
// same in JSON but has a space before true, so the mode stays off.
TEST_F(CommandLineFiles, DeveloperModeNeedsTheExactSettingText) {
    const fs::path dir = folder("layout");
    struct Case {
        const char* text;  // null: no file
        bool on;
    };
    const std::vector<Case> cases = {
        {nullptr, false},
        {"{\"theme\":1,\"extensionDeveloperMode\":true,\"x\":2}", true},
        {"{\"extensionDeveloperMode\": true}", false},
        {"{\"extensionDeveloperMode\":false}", false},
        {"{ \"extensionDeveloperMode\" :true}", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "no file");
        const fs::path file = dir / "layout.json";
        // The cases share one path and the null case needs it gone; removing a file that isn't
        // there is no error.
        fs::remove(file);
        if (c.text) write(file, c.text);
        EXPECT_EQ(developerModeIn(file.string()), c.on);
    }
    // A folder in the file's place is an unreadable file: off, and no throw.
    fs::remove(dir / "layout.json");
    // The last case left a file here, which has to go before a folder can take its name.
    fs::create_directories(dir / "layout.json");
    EXPECT_FALSE(developerModeIn((dir / "layout.json").string()));
}

TEST(StartupLines, OpenFxPluginsThatAreNotUsableGetALineEachThenTheSummary) {
    ofx::PluginInfo good;
    good.id = "com.kit.glow";
    ofx::PluginInfo broken = good;
    broken.id = "com.kit.blur";
    broken.error = "it needs OpenGL";
    ofx::PluginInfo nameless;
    nameless.binary = "/ofx/Nameless.ofx.bundle/Contents/Linux-x86-64/Nameless.ofx";
    nameless.error = "it does not load";
    // The usable plug-in gets no line. The broken one is named by its id, and the one without an
    // id by its binary's path. In the summary the 1 is the count passed in, the 2 are the entries
    // with an error, and 12.4 ms shows as 12.
    EXPECT_EQ(openFxLines({good, broken, nameless}, 1, 12.4),
              (std::vector<std::string>{"OFX: com.kit.blur not usable: it needs OpenGL",
                                        "OFX: " + nameless.binary + " not usable: it does not load",
                                        "OFX: 1 plug-ins as effects, 2 not usable, 12 ms"}));
    EXPECT_EQ(openFxLines({}, 0, 0), std::vector<std::string>{"OFX: 0 plug-ins as effects, 0 not usable, 0 ms"});
}

TEST(StartupLines, NativeBundlesCountTheirEffectsWhenUsable) {
    oxp::BundleInfo a;
    a.name = "Glow Kit";
    a.effects = {"glow", "bloom"};
    oxp::BundleInfo b;
    b.name = "Broken Kit";
    b.effects = {"never"};
    b.error = "its record is refused";
    // The effects are counted from the bundles here: Glow Kit gives 2, and the refused Broken Kit
    // adds neither its effect nor itself. 3.6 ms shows as 4, so the time is rounded and not cut.
    EXPECT_EQ(nativeLines({a, b}, 3.6),
              (std::vector<std::string>{"plug-in Broken Kit not usable: its record is refused",
                                        "Plug-ins: 1 bundles, 2 effects, 4 ms"}));
}

TEST_F(CommandLineFiles, DeveloperLibrariesLoadFromPrivateCopiesOrElseFromWhereTheyWereBuilt) {
    const fs::path dir = folder("dev");
    // Plain text will do, because making a candidate copies the file without loading it.
    write(dir / "build" / "libglow.so", "not really a library");
    const std::vector<std::string> libraries = {(dir / "build" / "libglow.so").string()};

    std::vector<std::string> lines;
    const std::vector<oxp::Candidate> copied = developerCandidates(libraries, (dir / "shadow").string(), lines);
    ASSERT_EQ(copied.size(), 1u);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(copied[0].library.rfind((dir / "shadow").string(), 0), 0u) << copied[0].library;
    // Id and name are the file name without its ending; a library straight from a build has no
    // package to give it a version or signer, so those stay empty.
    EXPECT_EQ(copied[0].id, "libglow");
    EXPECT_EQ(copied[0].name, "libglow");
    EXPECT_TRUE(copied[0].version.empty());
    EXPECT_TRUE(copied[0].signer.empty());
    EXPECT_TRUE(copied[0].development);

    // A link planted where the shadow folder should be takes no copies.
    fs::create_directories(dir / "elsewhere");
    fs::create_directory_symlink(dir / "elsewhere", dir / "planted");
    // When the copy is refused the candidate points at the built file, so the library stays
    // available. The first call left lines empty, so the one line counted below comes from this
    // call.
    const std::vector<oxp::Candidate> direct = developerCandidates(libraries, (dir / "planted").string(), lines);
    ASSERT_EQ(direct.size(), 1u);
    EXPECT_EQ(direct[0].library, libraries[0]);
    EXPECT_TRUE(fs::is_empty(dir / "elsewhere"));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], "plug-ins: 1 developer libraries could not be copied into the private folder " +
                            (dir / "planted").string() + " and load from where they were built");
}

TEST(Startup, ExecutablePathFolderAndSwitches) {
    const std::string exe = exePath();
    ASSERT_FALSE(exe.empty());
    EXPECT_EQ(exe.front(), '/');
    EXPECT_EQ(exe, fs::canonical("/proc/self/exe").string());

    // Either kind of slash ends the folder. "/oxle" has nothing before its slash and "oxle" has no
    // slash, so both give an empty string and a caller can't tell them apart.
    EXPECT_EQ(folderOfPath("/a/b/oxle"), "/a/b");
    EXPECT_EQ(folderOfPath("C:\\x\\oxle"), "C:\\x");
    EXPECT_EQ(folderOfPath("/oxle"), "");
    EXPECT_EQ(folderOfPath("oxle"), "");

    ::unsetenv("OXLE_TEST_SWITCH");
    EXPECT_FALSE(switchSet("OXLE_TEST_SWITCH"));
    ::setenv("OXLE_TEST_SWITCH", "", 1);
    // Being set is what counts, not the value: an empty string still turns the switch on.
    EXPECT_TRUE(switchSet("OXLE_TEST_SWITCH"));
    ::unsetenv("OXLE_TEST_SWITCH");
}

TEST(Startup, FailureTexts) {
    // Missing fonts have a fixed text and the detail is dropped. The other two failures show the
    // detail as it is, and fall back to a text of their own when it is empty.
    EXPECT_EQ(failureText(StartFailure::Fonts, "no such file"),
              "Fonts are missing next to the executable (assets/fonts).");
    EXPECT_EQ(failureText(StartFailure::Window, "No available video device"), "No available video device");
    EXPECT_EQ(failureText(StartFailure::Gpu, "no adapter"), "no adapter");
    EXPECT_FALSE(failureText(StartFailure::Window, "").empty());
    EXPECT_FALSE(failureText(StartFailure::Gpu, "").empty());
}

}  // namespace
}  // namespace oxle::app
