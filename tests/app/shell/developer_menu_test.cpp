// The Developer menu over the main window: its rows, the guide paths, the
// extension switches in Standard and Custom, the uninstall rows and the
// folder rows that create their folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/scripting/extensions.h"
#include "app/scripting/script_panel.h"
#include "app/shell/developer_menu.h"
#include "app/shell/main_window.h"
#include "app/shell/layout_file.h"
#include "app/temporary_home.h"
#include "app/dialogs/project_dialogs.h"
#include "app/state/app_state.h"
#include "platform/dialogs.h"
#include "platform/event.h"
#include "platform/fake_programs.h"
#include "platform/folders.h"
#include "platform/window.h"
#include "ui/dock.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using test::TemporaryHome;
using Labels = std::vector<std::string>;

// A path marks the extension as installed from a package, and the file needn't exist for these
// tests. Without one the manifest gets a folder under the home instead, as an extension in
// development has. An id other than "clock" is named "Timer".
ExtensionManifest manifestOf(const std::string& id, const std::string& path = {}) {
    ExtensionManifest m;
    m.id = id;
    m.name = id == "clock" ? "Clock" : "Timer";
    m.version = "1.0";
    m.path = path;
    if (path.empty()) m.dir = (TemporaryHome::home() / id).string() + "/";
    return m;
}

// Turns rows into a list that one comparison can check for text, order and separators. A separator
// gives "-" whatever its label holds.
Labels labels(const std::vector<ui::MenuItem>& rows) {
    Labels texts;
    for (const ui::MenuItem& row : rows) texts.push_back(row.separator ? "-" : row.label);
    return texts;
}

// Finds the first row with this label and returns a reference into the caller's vector, so that
// vector must outlive the result. If there is none, the test is marked as failed and gets an empty
// static row, which keeps the reference valid while the test goes on.
const ui::MenuItem& row(const std::vector<ui::MenuItem>& rows, const std::string& label) {
    for (const ui::MenuItem& r : rows)
        if (r.label == label) return r;
    ADD_FAILURE() << "no row " << label;
    static const ui::MenuItem none;
    return none;
}

// Builds a whole main window over an empty home for each test, so no extension, layout or folder
// is left from the one before.
class DeveloperMenuTest : public kit::PanelKit {
protected:
    // The home is emptied and the static developer flag cleared before the window is built. The
    // flag belongs to the class and not to a window, so it would otherwise carry over from an
    // earlier test. TearDown clears it again for the tests that follow.
    void SetUp() override {
        TemporaryHome::empty();
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
    }
    void TearDown() override {
        ScriptPanel::developerMode = false;
        PanelKit::TearDown();
    }
    // Builds the menu anew at each call, so the rows show the present state. The submenu is
    // returned as a copy, because the vector that row() refers into is gone once this statement
    // ends.
    std::vector<ui::MenuItem> extensions() { return row(window->menuItems("Developer"), "Extensions").submenu; }

    MainWindow* window = nullptr;
};

// A has only a page, B has both forms and C has neither. C still gets the .html path, so a caller
// can be handed a path to a file that isn't there. The base must end in a slash, as "Guides/" is
// added straight to it.
TEST(GuidePath, ThePdfWinsWhenItIsThere) {
    const fs::path folder = TemporaryHome::home() / "developer";
    fs::create_directories(folder / "Guides");
    std::ofstream(folder / "Guides" / "A.html") << "a";
    std::ofstream(folder / "Guides" / "B.html") << "b";
    std::ofstream(folder / "Guides" / "B.pdf") << "b";
    const std::string base = folder.string() + "/";
    EXPECT_EQ(menus::guidePath(base, "A"), base + "Guides/A.html");
    EXPECT_EQ(menus::guidePath(base, "B"), base + "Guides/B.pdf");
    EXPECT_EQ(menus::guidePath(base, "C"), base + "Guides/C.html");
}

TEST_F(DeveloperMenuTest, TopLevelRowsAndDeveloperMode) {
    const std::vector<ui::MenuItem> rows = window->menuItems("Developer");
    EXPECT_EQ(labels(rows),
              (Labels{"Developer Mode", "Developer Resources", "-", "Plug-in Console", "-", "Plug-ins\u2026",
                      "OFX Plug-ins\u2026", "Install Plug-in\u2026", "Extensions", "Plug-in Folders",
                      "Extension Folders", "Open Scripts Folder", "-", "Show Log Files"}));
    // Separators are in this loop too, so they must be enabled and without detail like the others.
    for (const ui::MenuItem& r : rows) {
        EXPECT_TRUE(r.enabled) << r.label;
        EXPECT_TRUE(r.detail.empty()) << r.label;
    }
    EXPECT_EQ(labels(row(rows, "Developer Resources").submenu),
              (Labels{"Native Plug-in Guide", "OFX Plug-in Guide", "Scripts and Extensions Guide", "-",
                      "Open SDK and Examples"}));
    // The same row is chosen twice. Its checked value was fixed when the rows were built, but the
    // action flips the flag as it stands at that moment: false to true, then true to false.
    const ui::MenuItem& mode = row(rows, "Developer Mode");
    EXPECT_FALSE(mode.checked);
    mode.action();
    EXPECT_TRUE(ScriptPanel::developerMode);
    mode.action();  // read when chosen: back to the first state
    EXPECT_FALSE(ScriptPanel::developerMode);
}

TEST_F(DeveloperMenuTest, NoExtensions) {
    const std::vector<ui::MenuItem> rows = extensions();
    // The indexes below follow this order: 0 is the note, 1 the separator, 2 the install row and 3
    // Uninstall. With nothing installed, Uninstall still has a submenu, which holds one disabled
    // row.
    EXPECT_EQ(labels(rows), (Labels{"No extensions installed", "-", "Install Extension\u2026", "Uninstall"}));
    EXPECT_FALSE(rows[0].enabled);
    EXPECT_EQ(labels(rows[3].submenu), Labels{"No installed extensions"});
    EXPECT_FALSE(rows[3].submenu[0].enabled);
}

TEST_F(DeveloperMenuTest, StandardWithTwoPanelsShowsDisabledSwitches) {
    // The clock comes with a package path and the timer with only a folder. Both get a switch, but
    // the Uninstall submenu tells them apart.
    window->addExtension(manifestOf("clock", "/somewhere/clock.oxlex"));
    window->addExtension(manifestOf("timer"));
    const std::vector<ui::MenuItem> rows = extensions();
    EXPECT_EQ(labels(rows), (Labels{"Extensions live in the Custom workspace", "Clock", "Timer", "-",
                                    "Install Extension\u2026", "Uninstall"}));
    // Row 0 is the note on the Custom workspace, and 1 and 2 are the two switches. No workspace
    // was applied, so the window is still in the one it starts with.
    for (int i : {0, 1, 2}) EXPECT_FALSE(rows[i].enabled) << rows[i].label;
    EXPECT_TRUE(rows[1].switchStyle);
    EXPECT_FALSE(rows[1].checked);
    // Only the one from a package can be uninstalled.
    EXPECT_EQ(labels(rows[5].submenu), Labels{"Clock"});
}

TEST_F(DeveloperMenuTest, OnlyDevelopmentExtensionsHaveNothingToUninstall) {
    window->addExtension(manifestOf("timer"));
    // Uninstall is the last row, hence back(). The text is the same as with no extensions at all.
    EXPECT_EQ(labels(extensions().back().submenu), Labels{"No installed extensions"});
}

TEST_F(DeveloperMenuTest, CustomSwitchPlacesThenRemovesAndSavesTheLayout) {
    // saveLayout writes nothing until this is set, and the end of the test reads the layout file.
    window->layoutReady = true;
    window->applyWorkspace(MainWindow::kCustom);
    ScriptPanel* panel = window->addExtension(manifestOf("clock"));
    // A copy, since the vector that extensions() returns ends with this statement. In the Custom
    // workspace there is no note on top, so the first extension is row 0.
    ui::MenuItem clock = extensions()[0];
    EXPECT_EQ(clock.label, "Clock");
    EXPECT_TRUE(clock.enabled);
    EXPECT_FALSE(clock.checked);
    clock.action();
    // Choosing an unplaced panel doesn't dock it. It only makes it the panel being placed, and the
    // user then picks the spot. The test clears that state and docks the panel beside the viewer
    // itself.
    EXPECT_EQ(window->dock->placing, panel);
    window->dock->placing = nullptr;

    ASSERT_TRUE(window->dock->addTab(panel, window->dockPanel("viewer")));
    // The earlier copy still has checked as false, so the row has to be fetched again after
    // docking.
    clock = extensions()[0];
    EXPECT_TRUE(clock.checked);
    clock.action();
    EXPECT_EQ(window->dock->groupOf(panel), nullptr);
    // The switch stores the layout without the panel as the Custom one and writes it to the file
    // at once. The test never calls saveLayout on the window, so the text found below comes from
    // the action.
    EXPECT_EQ(window->customDock, window->dock->saveLayout());
    std::ifstream in(layoutFilePath());
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(window->customDock), std::string::npos);
}

TEST_F(DeveloperMenuTest, FolderRowsCreateTheirFolder) {
    const std::vector<ui::MenuItem> rows = window->menuItems("Developer");
    const fs::path development = platform::oxleDocumentsDir() + "Plug-ins/";
    // The rows are already built at this point, so this also shows that building the menu creates
    // no folder. Without the check, a folder left from before would let the test pass.
    ASSERT_FALSE(fs::exists(development));
    const std::vector<ui::MenuItem>& folders = row(rows, "Plug-in Folders").submenu;
    EXPECT_EQ(labels(folders), (Labels{"Installed", "In Development"}));
    row(folders, "In Development").action();
    EXPECT_TRUE(fs::is_directory(development));
    row(row(rows, "Extension Folders").submenu, "Installed").action();
    EXPECT_TRUE(fs::is_directory(installedExtensionsDir()));
}

TEST_F(DeveloperMenuTest, InstallRowsAskForRequestFourteenAndTheAnswerReachesTheQuestion) {
    // The backend owns the fake once it is handed over, and this pointer only borrows it. It may
    // be used until the previous backend is put back at the end.
    auto* fakes = new platform::FakeDialogs;
    auto previous = platform::setDialogBackend(std::unique_ptr<platform::DialogBackend>(fakes));
    auto system = platform::Window::create("developer", 100, 80);
    ASSERT_TRUE(system);
    app->window = system.get();

    const std::vector<ui::MenuItem> rows = window->menuItems("Developer");
    row(rows, "Install Plug-in\u2026").action();
    row(row(rows, "Extensions").submenu, "Install Extension\u2026").action();
    const std::vector<platform::DialogRequest> asked = fakes->pending();
    // An assertion that ends the test, because the loop below indexes both requests. Nothing is
    // answered yet, so both dialogs wait at the same time with the same id.
    ASSERT_EQ(asked.size(), 2u);
    const struct {
        const char* name;
        const char* pattern;
    } filters[] = {{"Oxle Zenthary plug-ins", "oxp"}, {"Oxle Zenthary extensions", "oxlex"}};
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(asked[i].id, 14);
        EXPECT_EQ(asked[i].kind, platform::DialogKind::Open);
        EXPECT_FALSE(asked[i].allowMany);
        ASSERT_EQ(asked[i].filters.size(), 1u);
        EXPECT_EQ(asked[i].filters[0].name, filters[i].name);
        EXPECT_EQ(asked[i].filters[0].pattern, filters[i].pattern);
    }

    // The answer comes out of the window's poll, as the main loop hands it on.
    const std::string chosen = (TemporaryHome::home() / "fx.oxp").string();
    // The chosen file was never written, which is why the answer ends in the "Can't Install
    // Plug-in" question and not in an installation.
    ASSERT_TRUE(fakes->answer({chosen}));
    platform::Event event;
    ASSERT_TRUE(system->poll(event));
    ASSERT_EQ(event.kind, platform::EventKind::DialogResult);
    app->onFileChosen(event.dialogId, event.path);
    ASSERT_FALSE(root.popups().empty());
    // The popup is held as a plain widget, so the cast gives null if something other than a
    // question was opened.
    auto* question = dynamic_cast<ConfirmDialog*>(root.popups().back().widget.get());
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->title, "Can't Install Plug-in");

    // The order matters from here on. The dialog still waiting gets an empty answer, the state
    // lets go of the window before the window is destroyed, and the previous backend returns last,
    // which ends the life of the fake.
    fakes->answer({});
    app->window = nullptr;
    system.reset();
    platform::setDialogBackend(std::move(previous));
}

// Where the desktop can't open a folder, its row says so with the folder's
// path instead of doing nothing without a word.
TEST_F(DeveloperMenuTest, FolderRowsSayWhenTheDesktopCantOpenThem) {
    // Stands in for the desktop's opener for as long as this object lives, so it has to be
    // declared before the first row is chosen. Each call of xdg-open then ends with exit code 4.
    platform::testing::FakePrograms programs;
    programs.add("xdg-open", "exit 4");
    const std::vector<ui::MenuItem> rows = window->menuItems("Developer");
    row(rows, "Open Scripts Folder").action();
    EXPECT_EQ(app->statusText, "Can't open the folder " + app->scriptsDir() +
                                   ": the desktop has no program set up to open it (xdg-open couldn't)");
    row(row(rows, "Plug-in Folders").submenu, "Installed").action();
    // rfind with position 0 can only match at the start, so a result of 0 means the text begins
    // with this prefix. The reason after the colon is left open here, and the row above checks it
    // in full.
    EXPECT_EQ(app->statusText.rfind("Can't open the folder " + platform::prefDir() + "Plug-ins/: ", 0), 0u)
        << app->statusText;
    // The Scripts folder is still made, with the typings in it.
    EXPECT_TRUE(fs::is_regular_file(fs::path(app->scriptsDir()) / "oxle.d.ts"));
}

}  // namespace
}  // namespace oxle::app
