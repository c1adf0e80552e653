// The install questions for extension and plug-in packages, the installs
// on confirmation and the uninstall of an extension, in the main window over
// a temporary home with packages signed by keys made here.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/project_dialogs.h"
#include "app/kit/panel_kit.h"
#include "app/scripting/extensions.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/state/app_state.h"
#include "app/temporary_home.h"
#include "app/test_signing_key.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "script/pkg/package.h"
#include "ui/button.h"
#include "ui/dock.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Lines = std::vector<std::string>;
using test::TemporaryHome;
using test::TestKey;

const TestKey& ada() {
    // Made once per run, so all packages signed with ada() share one key. The update tests depend
    // on this, since a second key under the same name would be a different developer.
    static const TestKey key("Ada", "Analytical");
    return key;
}
const TestKey& bob() {
    // A second key, for packages that claim an id already installed under ada(). It has no
    // organisation.
    static const TestKey key("Bob");
    return key;
}

// Builds the package bytes in memory. A null key passes neither signer nor secret, which makes an
// unsigned package. A packing error is recorded as a failure without stopping the test, which then
// goes on with empty bytes.
std::string pack(std::map<std::string, std::string> files, const TestKey* key) {
    std::string error;
    std::string bytes =
        script::pkg::pack(files, key ? &key->signer : nullptr, key ? &key->secret : nullptr, &error, false);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

std::string extension(const Json& manifest, const TestKey* key) {
    // The smallest extension these tests need: the manifest under test and a script that does
    // nothing.
    return pack({{"manifest.json", manifest.dump()}, {"main.js", "1;"}}, key);
}

std::string plugin(const std::string& version, const TestKey* key) {
    // The built test library is read from disk once and reused for each package; OXP_TEST_PLUGIN
    // is its path, set by the build.
    static const std::string library = [] {
        std::ifstream in(OXP_TEST_PLUGIN, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    // The double braces around the linux entry matter: with a single pair the JSON library would
    // build an array of two strings instead of an object.
    const Json manifest = {{"id", "com.test.fx"},
                           {"name", "Test Fx"},
                           {"version", version},
                           {"type", "plugin"},
                           {"libraries", {{"linux", "linux/fx.so"}}}};
    return pack({{"manifest.json", manifest.dump()}, {"linux/fx.so", library}}, key);
}

std::string readAll(const fs::path& path) {
    // Binary mode keeps the bytes exact for comparison with the packed string. A file that can't
    // be opened reads as empty, so comparing with a real package also proves that the file exists.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every file under the folder, relative to it.
std::vector<std::string> filesIn(const fs::path& folder) {
    std::vector<std::string> names;
    // With the error code a missing folder ends the loop at once instead of throwing, so a folder
    // never created and an empty one both give an empty list.
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(folder, error); !error && it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_regular_file()) names.push_back(fs::relative(it->path(), folder).string());
    // Directory order is unspecified; sorting makes the list comparable.
    std::sort(names.begin(), names.end());
    return names;
}

// Drives installs the way the application does: drop() writes a package to the temporary home,
// ask() sends its path through the install hook and returns the dialog on top, and the test then
// confirms or dismisses it. The results are read from the package folders, the dock and the status
// text. Dialogs belong to the root's popups, so the pointers handed out are borrowed.
class PackageInstallTest : public kit::PanelKit {
protected:
    void SetUp() override {
        // The home has to be emptied before the application and window are set up, or they could
        // find packages a previous test installed.
        TemporaryHome::empty();
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
    }
    void TearDown() override {
        // The flag is static, so a test that turned it on must not pass it on to later suites.
        ScriptPanel::developerMode = false;
        PanelKit::TearDown();
    }

    // Writes the package where a user keeps it and returns its path.
    static std::string drop(const std::string& name, const std::string& bytes) {
        const fs::path path = TemporaryHome::home() / "Downloads" / name;
        fs::create_directories(path.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the bytes are on
        // disk before the path is handed out. A package of the same name is overwritten.
        std::ofstream(path, std::ios::binary) << bytes;
        return path.string();
    }
    ConfirmDialog* question() const {
        // Looks only at the topmost popup and gives null when there is none or it is another kind
        // of widget, which is why tests assert on the result first.
        return root.popups().empty() ? nullptr : dynamic_cast<ConfirmDialog*>(root.popups().back().widget.get());
    }
    // Asks through the application state's hook and returns the question.
    ConfirmDialog* ask(const std::string& path) {
        AppState::callHook(app->installPackageHook, path);
        return question();
    }
    // Closes the question unconfirmed; the root lets go of it at the next frame.
    void dismiss(ConfirmDialog* dialog) {
        // The dialog pointer must not be used after this call, as the repaint runs the frame in
        // which the root drops it.
        root.closePopup(dialog);
        repaint();
    }
    static fs::path extensionsFolder() { return installedExtensionsDir(); }
    // The name is appended as plain text, so this relies on prefDir() ending in a separator.
    static fs::path pluginsFolder() { return platform::prefDir() + "Plug-ins"; }
    int panelsWithId(const std::string& id) const {
        // Counts entries rather than testing for one, so that a panel registered twice is noticed.
        return static_cast<int>(std::count(window->extensionIds.begin(), window->extensionIds.end(), id));
    }

    MainWindow* window = nullptr;
};

// None of these files exists, so each request ends in a report whose title shows which installer
// received it. Only a name ending in exactly .oxp goes to the plug-ins; a different case, or a
// name that is nothing but the ending, goes to the extensions.
TEST_F(PackageInstallTest, RoutesByTheExactLowerCaseEnding) {
    const struct {
        const char* name;
        const char* title;
    } cases[] = {
        {"a.oxp", "Can't Install Plug-in"}, {".oxp", "Can't Install Extension"}, {"A.OXP", "Can't Install Extension"}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        // The bare ending is passed without a folder; the others get a path in a folder that was
        // never made.
        ConfirmDialog* dialog = ask(name == ".oxp" ? name : (TemporaryHome::home() / "missing" / name).string());
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_EQ(dialog->title, c.title) << c.name;
        dismiss(dialog);
    }
}

TEST_F(PackageInstallTest, ExtensionQuestionLines) {
    // One row for each wording. The permission has to be exactly "files" to bring the warning
    // about reading and writing files: "Files" and "file" get the harmless line, and "net" adds no
    // line of its own.
    const struct {
        const char* what;
        bool signedByAda;
        bool developer;
        Json permissions;
        const char* title;
        Lines lines;
    } cases[] = {
        {"unsigned, developer mode off",
         false,
         false,
         Json::array(),
         "Unsigned Extension",
         {"Clock isn't signed, so nobody vouches for it.", "Unsigned extensions only run in Developer Mode",
          "(Developer \u25b8 Developer Mode)."}},
        {"unsigned, developer mode on",
         false,
         true,
         Json::array(),
         "Install Extension?",
         {"Clock 1.2", "Unsigned (Developer Mode)", "It works in Oxle Zenthary only (files: just those you pick)."}},
        {"files",
         true,
         false,
         Json::array({"net", "files"}),
         "Install Extension?",
         {"Clock 1.2", "Signed by Ada (Analytical)", "It may read and write files on this computer."}},
        {"Files",
         true,
         false,
         Json::array({"Files"}),
         "Install Extension?",
         {"Clock 1.2", "Signed by Ada (Analytical)", "It works in Oxle Zenthary only (files: just those you pick)."}},
        {"file",
         true,
         false,
         Json::array({"file"}),
         "Install Extension?",
         {"Clock 1.2", "Signed by Ada (Analytical)", "It works in Oxle Zenthary only (files: just those you pick)."}},
    };
    for (const auto& c : cases) {
        // Set for each row, since the previous one may have left it on; it decides whether an
        // unsigned package gets a question or only a report.
        ScriptPanel::developerMode = c.developer;
        const Json manifest = {{"id", "clock"}, {"name", "Clock"}, {"version", "1.2"}, {"permissions", c.permissions}};
        ConfirmDialog* dialog = ask(drop("clock.oxlex", extension(manifest, c.signedByAda ? &ada() : nullptr)));
        ASSERT_NE(dialog, nullptr) << c.what;
        EXPECT_EQ(dialog->title, c.title) << c.what;
        EXPECT_EQ(dialog->lines, c.lines) << c.what;
        dismiss(dialog);
        // Cancelling (or a report) leaves the package folders as they were.
        EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{}) << c.what;
        EXPECT_EQ(filesIn(pluginsFolder()), std::vector<std::string>{}) << c.what;
    }
}

TEST_F(PackageInstallTest, ReaderErrorsAreShownAndTheIdCannotLeaveTheFolder) {
    // The package is signed, so the refusal must be due to the id and not to a missing signature.
    ConfirmDialog* dialog = ask(drop("evil.oxlex", extension({{"id", "../evil"}}, &ada())));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Can't Install Extension");
    ASSERT_EQ(dialog->lines.size(), 2u);
    // Only a fragment is matched, because the rest of the sentence is the reader's own wording.
    EXPECT_NE(dialog->lines[0].find("its manifest"), std::string::npos) << dialog->lines[0];
    EXPECT_EQ(dialog->lines[1], "Ask its publisher for a new copy.");
    // Joined to a folder directly inside the preferences folder, the id "../evil" would lead to
    // this path.
    EXPECT_FALSE(fs::exists(fs::path(platform::prefDir()) / "evil.oxlex"));
    EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{});
}

// A folder named like a package is met with the report, in the reader's
// words, not with a crash.
TEST_F(PackageInstallTest, AFolderNamedLikeAPackageIsReported) {
    const fs::path downloads = TemporaryHome::home() / "Downloads";
    fs::create_directories(downloads / "x.oxlex");
    fs::create_directories(downloads / "x.oxp");
    // Both kinds refuse, but in different words: the extension report has the reader's reason and
    // a line of advice, the plug-in report a single sentence.
    const struct {
        const char* name;
        const char* title;
        Lines lines;
    } cases[] = {
        {"x.oxlex",
         "Can't Install Extension",
         {"the package can't be read: it's a folder, not a file", "Ask its publisher for a new copy."}},
        {"x.oxp", "Can't Install Plug-in", {"The package can't be read."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ConfirmDialog* dialog = ask((downloads / c.name).string());
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title, c.title);
        EXPECT_EQ(dialog->lines, c.lines);
        dismiss(dialog);
    }
    EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{});
}

TEST_F(PackageInstallTest, InstallsInStandardWithTheHintAndInCustomByPlacing) {
    const std::string bytes = extension({{"id", "clock"}, {"name", "Clock"}, {"version", "1.0"}}, &ada());
    ConfirmDialog* dialog = ask(drop("clock.oxlex", bytes));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Install Extension?");
    dialog->confirm();
    // The installed file is the package itself, byte for byte, not an unpacked or repacked form.
    EXPECT_EQ(readAll(extensionsFolder() / "clock.oxlex"), bytes);
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{"clock.oxlex"});
    auto* panel = dynamic_cast<ScriptPanel*>(window->dockPanel("ext:clock"));
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->manifest.path, (extensionsFolder() / "clock.oxlex").string());
    // In the Standard workspace the panel is created but belongs to no dock group, hence the
    // status telling the user where to open it.
    EXPECT_EQ(window->dock->groupOf(panel), nullptr);
    EXPECT_EQ(status(),
              "Clock installed - switch to the Custom workspace and open it from Developer \u25b8 Extensions");

    // In the Custom workspace the same install goes one step further: the dock is left placing the
    // new panel, waiting for the user's click.
    window->applyWorkspace(MainWindow::kCustom);
    ask(drop("timer.oxlex", extension({{"id", "timer"}, {"name", "Timer"}}, &ada())))->confirm();
    EXPECT_EQ(status(), "Timer installed - click where its panel goes");
    EXPECT_EQ(window->dock->placing, window->dockPanel("ext:timer"));
}

TEST_F(PackageInstallTest, ALoadedExtensionIsReplacedOnDiskOnly) {
    ask(drop("clock.oxlex", extension({{"id", "clock"}, {"name", "Clock"}, {"version", "1.0"}}, &ada())))->confirm();
    // Kept to compare identity later: the update must leave this very panel in place.
    const ScriptPanel* running = dynamic_cast<ScriptPanel*>(window->dockPanel("ext:clock"));
    ASSERT_NE(running, nullptr);

    const std::string newer = extension({{"id", "clock"}, {"name", "Clock"}, {"version", "2.0"}}, &ada());
    // The update arrives under another file name and still replaces clock.oxlex, because the
    // installed name follows the manifest's id.
    ConfirmDialog* dialog = ask(drop("clock-2.oxlex", newer));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->lines.back(), "It replaces the version installed now (after a restart).");
    dialog->confirm();
    EXPECT_EQ(readAll(extensionsFolder() / "clock.oxlex"), newer);
    EXPECT_EQ(status(), "Clock 2.0 installed - it starts with the next start of Oxle Zenthary");
    // Only the disk has changed. The panel is the same object, still reports version 1.0 and is
    // registered once; the new version waits for the next start.
    EXPECT_EQ(window->dockPanel("ext:clock"), running);
    EXPECT_EQ(running->manifest.version, "1.0");
    EXPECT_EQ(panelsWithId("ext:clock"), 1);
}

TEST_F(PackageInstallTest, UpdatesMustComeFromTheSameKey) {
    ask(drop("clock.oxlex", extension({{"id", "clock"}, {"name", "Clock"}}, &ada())))->confirm();
    const std::string installed = readAll(extensionsFolder() / "clock.oxlex");
    // With Developer Mode on, being unsigned is no reason to refuse, so the unsigned case below
    // fails on the change of signer alone.
    ScriptPanel::developerMode = true;
    const struct {
        const TestKey* key;
        const char* first;
    } cases[] = {{&bob(), "Clock is signed by Bob,"}, {nullptr, "Clock is signed by nobody,"}};
    // The id and name match the installed extension and only the key differs. Both another key and
    // no key are refused with a report that names the two signers.
    for (const auto& c : cases) {
        ConfirmDialog* dialog = ask(drop("other.oxlex", extension({{"id", "clock"}, {"name", "Clock"}}, c.key)));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title, "Can't Install Extension");
        EXPECT_EQ(dialog->lines,
                  (Lines{c.first, "the installed version by Ada.", "Updates must come from the same developer."}));
        dismiss(dialog);
    }
    // Neither refused package may have touched the installed file or left another beside it.
    EXPECT_EQ(readAll(extensionsFolder() / "clock.oxlex"), installed);
    EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{"clock.oxlex"});
}

TEST_F(PackageInstallTest, TheCheckedCopyIsWhatGetsInstalled) {
    const std::string checked = extension({{"id", "clock"}, {"name", "Clock"}}, &ada());
    const std::string path = drop("clock.oxlex", checked);
    ConfirmDialog* dialog = ask(path);
    ASSERT_NE(dialog, nullptr);
    // Swapped on disk while the question is open.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << "not a package";
    dialog->confirm();
    EXPECT_EQ(readAll(extensionsFolder() / "clock.oxlex"), checked);
    EXPECT_EQ(filesIn(extensionsFolder()), std::vector<std::string>{"clock.oxlex"});
}

TEST_F(PackageInstallTest, UninstallTakesTheGroupAndTheFileAndAReinstallKeepsOnePanel) {
    ask(drop("clock.oxlex", extension({{"id", "clock"}, {"name", "Clock"}}, &ada())))->confirm();
    auto* panel = dynamic_cast<ScriptPanel*>(window->dockPanel("ext:clock"));
    ASSERT_NE(panel, nullptr);
    // Shares a tab group with the viewer: the whole group leaves.
    ASSERT_TRUE(window->dock->addTab(panel, window->dockPanel("viewer")));
    ASSERT_NE(window->dock->groupOf(panel), nullptr);

    window->uninstallExtension(panel);
    ConfirmDialog* dialog = question();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Uninstall Clock?");
    // The lines promise that the panel and file go while the settings stay; the checks after
    // confirm() cover the panel and the file.
    EXPECT_EQ(dialog->lines,
              (Lines{"Its panel goes now, its file at once.", "Its settings stay, in case you install it again."}));
    dialog->confirm();
    EXPECT_EQ(window->dock->groupOf(panel), nullptr);
    // The viewer loses its place too, since it is the group that is taken out and not just the
    // extension's tab.
    EXPECT_EQ(window->dock->groupOf(window->dockPanel("viewer")), nullptr);
    EXPECT_FALSE(fs::exists(extensionsFolder() / "clock.oxlex"));
    // The id leaves the window's list although the panel object lives on, as the reinstall below
    // shows.
    EXPECT_EQ(panelsWithId("ext:clock"), 0);
    EXPECT_EQ(status(), "Clock uninstalled");

    ask(drop("clock.oxlex", extension({{"id", "clock"}, {"name", "Clock"}, {"version", "1.1"}}, &ada())))->confirm();
    EXPECT_TRUE(fs::exists(extensionsFolder() / "clock.oxlex"));
    EXPECT_EQ(panelsWithId("ext:clock"), 1);
    // The reinstall brings back the same panel object instead of making a second one. That is why
    // the status speaks of the next start: version 1.1 doesn't run in the old panel.
    EXPECT_EQ(window->dockPanel("ext:clock"), panel);
    EXPECT_EQ(status(), "Clock 1.1 installed - it starts with the next start of Oxle Zenthary");
}

TEST_F(PackageInstallTest, PluginQuestionsAndInstalls) {
    ConfirmDialog* dialog = ask(drop("fx.oxp", plugin("1.0", &ada())));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Install Plug-in?");
    EXPECT_EQ(dialog->okButton->label, "Install");
    EXPECT_EQ(dialog->lines, (Lines{"Test Fx 1.0", "Signed by Ada", "A native plug-in: it runs inside Oxle Zenthary.",
                                    "It's there after a restart of Oxle Zenthary."}));
    // Dismissing comes first, to show that the question alone writes nothing; the same package is
    // then asked for again and confirmed.
    dismiss(dialog);
    EXPECT_EQ(filesIn(pluginsFolder()), std::vector<std::string>{});
    ask(drop("fx.oxp", plugin("1.0", &ada())))->confirm();
    EXPECT_EQ(status(), "Test Fx 1.0 installed - restart Oxle Zenthary to use it");
    // An empty error means the installed package was found under its id and could be read back.
    EXPECT_TRUE(oxp::installedPackage(pluginsFolder().string(), "com.test.fx").error.empty());

    // The last line tells the same version, "copy of 1.0", from a different one, "version 1.0".
    // Both questions are dismissed, so 1.0 stays installed for the second row and for the real
    // update after the loop.
    const struct {
        const char* version;
        const char* last;
    } updates[] = {{"1.0", "It replaces the installed copy of 1.0 (after a restart)."},
                   {"2.0", "It replaces the installed version 1.0 (after a restart)."}};
    for (const auto& u : updates) {
        dialog = ask(drop("fx.oxp", plugin(u.version, &ada())));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title, "Update Plug-in?");
        EXPECT_EQ(dialog->okButton->label, "Update");
        EXPECT_EQ(dialog->lines.back(), u.last);
        dismiss(dialog);
    }
    ask(drop("fx.oxp", plugin("2.0", &ada())))->confirm();
    EXPECT_EQ(status(), "Test Fx 2.0 installed over 1.0 - restart Oxle Zenthary to use it");

    // Lets the unsigned package get past the signature rule, so that the comparison with the
    // installed signer is what refuses it.
    ScriptPanel::developerMode = true;
    const struct {
        const TestKey* key;
        const char* first;
    } refused[] = {{&bob(), "Test Fx is signed by Bob,"}, {nullptr, "Test Fx is signed by nobody,"}};
    for (const auto& r : refused) {
        // Version 3.0 is newer than the installed 2.0, so the version can't be the reason for the
        // refusal.
        dialog = ask(drop("fx.oxp", plugin("3.0", r.key)));
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->title, "Can't Install Plug-in");
        EXPECT_EQ(dialog->lines,
                  (Lines{r.first, "the installed version by Ada.", "Updates must come from the same developer."}));
        dismiss(dialog);
    }
    // Read back from disk: after both refusals the confirmed 2.0 is still the one installed.
    EXPECT_EQ(oxp::installedPackage(pluginsFolder().string(), "com.test.fx").version, "2.0");
}

TEST_F(PackageInstallTest, UnsignedPluginOutsideDeveloperModeIsReported) {
    // Developer Mode is off from the set-up. An unsigned plug-in then gets a report of one line,
    // and no install question.
    ConfirmDialog* dialog = ask(drop("fx.oxp", plugin("1.0", nullptr)));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Can't Install Plug-in");
    EXPECT_EQ(dialog->lines, (Lines{"Test Fx isn't signed - unsigned plug-ins only load in Developer Mode."}));
}

TEST_F(PackageInstallTest, ASignedExtensionEndToEnd) {
    // The file name has a space and differs from the id; the package is still stored as
    // clock.oxlex.
    ask(drop("Clock Pack.oxlex", extension({{"id", "clock"}, {"name", "Clock"}}, &ada())))->confirm();
    EXPECT_TRUE(fs::is_regular_file(extensionsFolder() / "clock.oxlex"));
    // Opening by name is done in the Custom workspace, the one the install hint sends users to,
    // and must end with the panel really shown and not merely registered.
    window->applyWorkspace(MainWindow::kCustom);
    window->openByName("ext:clock");
    EXPECT_TRUE(window->panelShown("ext:clock"));
}

}  // namespace
}  // namespace oxle::app
