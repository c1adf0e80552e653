// The File, Edit and Composition menus of the main window, built over the
// fixture project: their rows, what the rows' actions change in the
// application state, the status line and the layout file.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/shell/menu_rows.h"
#include "app/state/project_library.h"
#include "app/state/shortcuts.h"
#include "ui/menu.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Rows = std::vector<ui::MenuItem>;

// The pointer reaches into rows, so the vector must outlive it; a lookup in a temporary list is
// good only until the end of that full expression. The first row with the label wins, and null
// means that no row has it.
const ui::MenuItem* rowOf(const Rows& rows, const std::string& label) {
    for (const ui::MenuItem& row : rows) {
        if (row.label == label) return &row;
    }
    return nullptr;
}

// Separators come out as "-", so one comparison of vectors checks the order of the rows and the
// places where the groups break.
std::vector<std::string> labelsOf(const Rows& rows) {
    std::vector<std::string> labels;
    for (const ui::MenuItem& row : rows) labels.push_back(row.separator ? "-" : row.label);
    return labels;
}

// The labels of the checked rows.
std::vector<std::string> checkedOf(const Rows& rows) {
    std::vector<std::string> labels;
    for (const ui::MenuItem& row : rows) {
        if (row.checked) labels.push_back(row.label);
    }
    return labels;
}

// Gives a test the kit's fixture project with a MainWindow mounted over it. Tests read rows
// through menu and sub, run them through choose, or open a real popup with open when the behaviour
// of an open menu matters.
class MenusTest : public kit::PanelKit {
protected:
    void SetUp() override {
        // The flag is static and so outlives a single test; it is cleared before the window is
        // built.
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
        window->layoutReady = true;
    }
    // The theme and the shortcut table are reached through free functions and do not belong to
    // app, so a change made by one test would carry into the next. AppearanceAndOutlinesSave, for
    // one, expects to start in "Dark".
    void TearDown() override {
        ui::theme::setAppearance("Dark");
        ui::theme::setAccent(ui::theme::accentNames().front());
        ui::theme::setOutlines(false);
        resetAllShortcuts();
        PanelKit::TearDown();
    }

    // Asks the window for the rows at each call. Rows kept from an earlier call hold the labels,
    // checks and enabled flags of that moment, so a test that changes the state calls this again
    // to see the effect.
    Rows menu(const std::string& title) const { return window->menuItems(title); }
    // The rows of the submenu found by following the labels.
    Rows sub(const std::string& title, const std::vector<std::string>& path) const {
        // Goes down one level per label: {"Proxies", "Storage Limit"} replaces the File rows with
        // those of Proxies, and these with the sizes. An empty path gives the menu itself. A
        // missing label records a failure and gives no rows.
        Rows rows = menu(title);
        for (const std::string& label : path) {
            const ui::MenuItem* row = rowOf(rows, label);
            if (!row) {
                ADD_FAILURE() << "no row " << label;
                return {};
            }
            // Assigning row->submenu straight to rows would overwrite the vector that owns the row
            // being read, so the submenu is copied out first and moved in afterwards.
            Rows inner = row->submenu;  // row lives in rows
            rows = std::move(inner);
        }
        return rows;
    }
    // Runs the action of the row found by its label.
    void choose(const Rows& rows, const std::string& label) const {
        // The action is called directly, without an open menu, so the enabled flag has to be
        // checked here. A failed ASSERT leaves only this function: the calling test goes on with
        // the action not run.
        const ui::MenuItem* row = rowOf(rows, label);
        ASSERT_TRUE(row) << label;
        ASSERT_TRUE(row->enabled) << label;
        ASSERT_TRUE(row->action) << label;
        row->action();
    }
    static Json layoutFile() {
        // A file that cannot be opened reads as empty text. The extra parentheses around the first
        // iterator below keep that line from being parsed as a function declaration.
        std::ifstream in(layoutFilePath(), std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Json::parse throws on empty text, so a file not yet written becomes a null value
        // instead; looking up a key in it gives null, and the comparison fails without ending the
        // test by an exception.
        return text.empty() ? Json() : Json::parse(text);
    }
    // Opens the menu as the top bar does and returns it.
    ui::Menu* open(const std::string& title) {
        auto owned = std::make_unique<ui::Menu>(menu(title));
        // Taken before the move below, which leaves owned null. From then on the popup list owns
        // the menu, and raw may be used only as long as the popup stays open.
        ui::Menu* raw = owned.get();
        raw->placeAt({100, 60}, {0, 0, 1440, 900});
        root.openPopup(std::move(owned), false);
        return raw;
    }
    // The menu's activate and openSubmenu take a position, so labels are turned into one here. A
    // missing label records a failure and gives -1.
    static int indexOf(const ui::Menu& m, const std::string& label) {
        for (std::size_t i = 0; i < m.items.size(); ++i) {
            if (m.items[i].label == label) return static_cast<int>(i);
        }
        ADD_FAILURE() << "no row " << label;
        return -1;
    }
    // The child is read back from its parent after opening. One call goes down one level, so
    // deeper menus are reached by nesting calls, as in Edit, Preferences, Accent.
    static ui::Menu* openSub(ui::Menu& m, const std::string& label) {
        m.openSubmenu(indexOf(m, label));
        return m.openSubmenuMenu();
    }

    // Saving gives the project a path, which the autosave and proxy rows depend on.
    void saveProject(const std::string& name) { app->saveAs((folder("work") / name).string()); }

    // Set by mount in SetUp, which takes over the ownership; the fixture only looks at the window.
    MainWindow* window = nullptr;
};

TEST_F(MenusTest, TitlesAreComparedExactlyAndShortcutTextsComeFromTheTable) {
    // An unknown or empty title gives an empty list, not an error. Case and a trailing space
    // count: "file" and "FILE" find nothing although "File" has rows.
    for (const char* name : {"file", "Help", "", "FILE", "Developer "}) EXPECT_TRUE(menu(name).empty()) << name;
    for (const char* name : {"File", "Edit", "Composition", "View", "Layer", "Tools", "Window"}) {
        EXPECT_FALSE(menu(name).empty()) << name;
    }

    // Rows without a command id show nothing; rows with one show its chord.
    const Rows file = menu("File");
    EXPECT_EQ(rowOf(file, "Projects (Start Page)")->detail, "");
    EXPECT_EQ(rowOf(file, "Autosave")->detail, "");
    // Without this check the comparison below could pass with both texts empty.
    ASSERT_FALSE(shortcutLabel("file.save").empty());
    EXPECT_EQ(rowOf(file, "Save")->detail, shortcutLabel("file.save"));
    EXPECT_EQ(rowOf(file, "Render…")->detail, shortcutLabel("file.render"));
    // An empty chord list unbinds the command. The File menu is then fetched again, because the
    // rows in file still hold the text from before.
    setShortcutKeys("file.save", {});
    EXPECT_EQ(rowOf(menu("File"), "Save")->detail, "");
    EXPECT_EQ(rowOf(menu("Composition"), "Composition Settings…")->detail, shortcutLabel("comp.settings"));
}

// The lists are compared whole, so a row that is added, renamed or moved has to be changed here
// too. The labels end in the single character "…", not in three dots.
TEST_F(MenusTest, FileMenuHoldsItsRowsInOrder) {
    EXPECT_EQ(
        labelsOf(menu("File")),
        (std::vector<std::string>{"New Project…", "Open Project…", "Projects (Start Page)", "-", "Save", "Save As…",
                                  "Autosave", "Restore Autosave", "-", "Import File…", "Replace Footage…",
                                  "Relink Missing Footage…", "Proxies", "-", "Render…", "-", "Quit"}));
    EXPECT_EQ(labelsOf(sub("File", {"Autosave"})),
              (std::vector<std::string>{"Autosave On", "-", "Every 1 Minute", "Every 2 Minutes", "Every 5 Minutes",
                                        "Every 10 Minutes", "Every 15 Minutes", "Every 30 Minutes", "-",
                                        "Show Autosave Folder"}));
    EXPECT_EQ(labelsOf(sub("File", {"Proxies", "Storage Limit"})),
              (std::vector<std::string>{"10 GB", "25 GB", "50 GB", "100 GB", "200 GB", "500 GB"}));
    // No limit has been chosen yet, so this is also the check on the default of 50 GB.
    EXPECT_EQ(checkedOf(sub("File", {"Proxies", "Storage Limit"})), std::vector<std::string>{"50 GB"});

    // "New Project…" runs the hook the window installed; "Render…" opens the dialog.
    int newProjects = 0;
    // The hook is replaced after the window was mounted and before the menu is built, so the row
    // has to reach the hook that is set now and not one remembered from the window's construction.
    app->newProjectHook = [&newProjects] { ++newProjects; };
    choose(menu("File"), "New Project…");
    EXPECT_EQ(newProjects, 1);
    choose(menu("File"), "Render…");
    // An ASSERT, because back() on an empty list would be undefined.
    ASSERT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(root.popups().back().modal);
}

// Takes one project through three stages: no path, a path, and a path with folders on disk.
// Creating proxies needs just the path, while the two "Show" rows wait until there is a folder to
// show.
TEST_F(MenusTest, FileMenuFollowsTheProjectsState) {
    // Never saved.
    EXPECT_FALSE(rowOf(sub("File", {"Autosave"}), "Show Autosave Folder")->enabled);
    EXPECT_FALSE(rowOf(sub("File", {"Proxies"}), "Create Proxies Now (Videos over 1080p)")->enabled);
    EXPECT_FALSE(rowOf(sub("File", {"Proxies"}), "Show Proxies Folder")->enabled);
    Rows restore = sub("File", {"Restore Autosave"});
    // The list is indexed right after this. With nothing to restore the submenu still has one row,
    // a disabled one that says so.
    ASSERT_EQ(restore.size(), 1u);
    EXPECT_EQ(restore[0].label, "No autosaves yet");
    EXPECT_FALSE(restore[0].enabled);

    // Saved, no autosaves yet, no proxies folder.
    saveProject("Film");
    ASSERT_FALSE(app->projectPath.empty());
    EXPECT_FALSE(rowOf(sub("File", {"Autosave"}), "Show Autosave Folder")->enabled);
    EXPECT_TRUE(rowOf(sub("File", {"Proxies"}), "Create Proxies Now (Videos over 1080p)")->enabled);
    EXPECT_FALSE(rowOf(sub("File", {"Proxies"}), "Show Proxies Folder")->enabled);
    EXPECT_EQ(labelsOf(sub("File", {"Restore Autosave"})), std::vector<std::string>{"No autosaves yet"});

    // Two autosaves, newest first; the proxies folder made.
    const fs::path dir = library::autosaveDir(app->projectPath);
    write(dir / "Film 2025-03-04 09-05-07.oxle", "{}");
    write(dir / "Film 2025-03-05 10-00-00.oxle", "{}");
    // Only the parent folder of the proxy's path is made and no proxy file, which shows that the
    // row depends on the folder alone.
    fs::create_directories(fs::path(app->proxyTarget("x.mp4")).parent_path());
    EXPECT_TRUE(rowOf(sub("File", {"Autosave"}), "Show Autosave Folder")->enabled);
    EXPECT_TRUE(rowOf(sub("File", {"Proxies"}), "Show Proxies Folder")->enabled);
    restore = sub("File", {"Restore Autosave"});
    EXPECT_EQ(labelsOf(restore), (std::vector<std::string>{"2025-03-05  10:00:00", "2025-03-04  09:05:07"}));
    EXPECT_TRUE(restore[1].enabled);
}

TEST_F(MenusTest, AutosaveLabelsReformatTheTrailingStamp) {
    // The stamp is the last 19 characters: 10 for the date, a space, and 8 for the time. "Film
    // 2025-03-04 09-05-07" has 24, so the first 5 are dropped, the time gets colons and the gap
    // becomes two spaces. A shorter name comes back as it is.
    const struct {
        std::string name;
        std::string label;
    } cases[] = {
        {"Film 2025-03-04 09-05-07", "2025-03-04  09:05:07"},
        {"2025-03-04 09-05-07", "2025-03-04  09:05:07"},  // exactly 19 characters
        {"025-03-04 09-05-07", "025-03-04 09-05-07"},     // 18: unchanged
        {"Film", "Film"},
    };
    for (const auto& c : cases) EXPECT_EQ(menus::autosaveLabel(c.name), c.label) << c.name;
}

TEST_F(MenusTest, ReplaceAndRelinkFollowTheFocusedItemAndMissingFootage) {
    const core::ObjectId clip = app->importFootage("clip.mov", "/nowhere/clip.mov", 1920, 1080);
    // A solid layer has a project item as its source, and it is this item, not the layer, that
    // gets the focus below.
    const core::ObjectId solidItem = app->project.layer(fixture.comp, fixture.solid)->source;
    const core::ObjectId folderItem = app->createFolder("Bin", {});
    const struct {
        const char* what;
        core::ObjectId item;
        bool enabled;
    } cases[] = {
        {"footage", clip, true},     {"composition", fixture.comp, false},
        {"solid", solidItem, false}, {"folder", folderItem, false},
        {"nothing", {}, false},
    };
    for (const auto& c : cases) {
        // The menu is built again for each case, since the enabled flag is worked out while
        // building. An empty id stands for nothing focused.
        app->focusedItem = c.item;
        EXPECT_EQ(rowOf(menu("File"), "Replace Footage…")->enabled, c.enabled) << c.what;
    }

    // Kept in a variable because relink points into it and is used over several statements.
    const Rows before = menu("File");
    const ui::MenuItem* relink = rowOf(before, "Relink Missing Footage…");
    ASSERT_TRUE(relink);
    EXPECT_FALSE(relink->enabled);
    for (const char* path : {"/nowhere/a.mov", "/nowhere/b.mov"}) app->importFootage("x", path, 64, 64);
    // The flags are set by hand, so the count does not wait for a look at the disk. The clip
    // imported at the top counts as well: clip, a and b make the 3 in the label.
    for (const char* path : {"/nowhere/clip.mov", "/nowhere/a.mov", "/nowhere/b.mov"}) app->missingFlags[path] = true;
    const Rows file = menu("File");
    // The count is part of the label, so the plain label is gone once something is missing; with
    // nothing missing the row keeps the plain label and is disabled.
    EXPECT_FALSE(rowOf(file, "Relink Missing Footage…"));
    ASSERT_TRUE(rowOf(file, "Relink Missing Footage (3)…"));
    EXPECT_TRUE(rowOf(file, "Relink Missing Footage (3)…")->enabled);
}

TEST_F(MenusTest, AutosaveRowsChangeTheSettingsAndRewriteTheLayoutFile) {
    // With autosave off no interval is checked, not even the 5 minutes that are set. Choosing an
    // interval then does two things: it sets the minutes and switches autosave on.
    app->autosave = false;
    app->autosaveMinutes = 5;
    Rows rows = sub("File", {"Autosave"});
    EXPECT_TRUE(checkedOf(rows).empty());
    choose(rows, "Every 10 Minutes");
    EXPECT_TRUE(app->autosave);
    EXPECT_EQ(app->autosaveMinutes, 10);
    Json file = layoutFile();
    EXPECT_EQ(file["autosave"], true);
    EXPECT_EQ(file["autosaveMinutes"], 10);
    EXPECT_EQ(checkedOf(sub("File", {"Autosave"})), (std::vector<std::string>{"Autosave On", "Every 10 Minutes"}));

    // The same row switches in both directions; autosave is on by now through the interval chosen
    // above, so this turns it off.
    choose(sub("File", {"Autosave"}), "Autosave On");
    EXPECT_FALSE(app->autosave);
    EXPECT_EQ(layoutFile()["autosave"], false);

    choose(sub("File", {"Proxies"}), "Create Proxies for Heavy Clips on Import");
    EXPECT_TRUE(app->autoProxies);
    EXPECT_EQ(layoutFile()["autoProxies"], true);
}

TEST_F(MenusTest, ProxyUsageAndStorageLimit) {
    // One byte less than 1 GiB is still given in megabytes, rounded down to 1023. From 1 GiB on,
    // the text changes to gigabytes with one decimal.
    EXPECT_EQ(menus::proxyUsageText(1'073'741'823, 50), "Proxies use 1023 MB of 50 GB (all projects)");
    EXPECT_EQ(menus::proxyUsageText(std::uint64_t{1} << 30, 50), "Proxies use 1.0 of 50 GB (all projects)");
    EXPECT_EQ(menus::proxyUsageText(0, 10), "Proxies use 0 MB of 10 GB (all projects)");
    // The 64-bit type is needed, as 600 << 30 does not fit in 32 bits. Usage above the limit is
    // shown as it is and not cut to 500.
    EXPECT_EQ(menus::proxyUsageText(std::uint64_t{600} << 30, 500), "Proxies use 600.0 of 500 GB (all projects)");
    const Rows proxies = sub("File", {"Proxies"});
    EXPECT_EQ(proxies[0].label, "Proxies use 0 MB of 50 GB (all projects)");
    EXPECT_FALSE(proxies[0].enabled);

    choose(sub("File", {"Proxies", "Storage Limit"}), "25 GB");
    EXPECT_EQ(app->proxyLimitGB, 25);
    EXPECT_EQ(layoutFile()["proxyLimitGB"], 25);
    EXPECT_EQ(checkedOf(sub("File", {"Proxies", "Storage Limit"})), std::vector<std::string>{"25 GB"});
}

// ---- Edit ----

TEST_F(MenusTest, UndoAndRedoNameTheirSteps) {
    // A new project has no steps, so both rows show the bare verb and are disabled.
    app->newProject();
    Rows edit = menu("Edit");
    EXPECT_EQ(edit[0].label, "Undo");
    EXPECT_FALSE(edit[0].enabled);
    EXPECT_EQ(edit[1].label, "Redo");
    EXPECT_FALSE(edit[1].enabled);

    // The new project replaced the fixture's, so it is built again to get ids that exist. Building
    // leaves steps of its own; they are cleared so that the opacity change is the only one, and a
    // single undo empties the list.
    fixture = kit::buildFixtureProject(*app);
    app->undoSteps.clear();
    app->setValue({fixture.comp, fixture.solid, {}, "transform.opacity"}, core::Value{50.0}, core::Time{});
    ASSERT_EQ(lastUndoName(), "Change Value");
    edit = menu("Edit");
    EXPECT_EQ(edit[0].label, "Undo Change Value");
    EXPECT_TRUE(edit[0].enabled);
    EXPECT_EQ(edit[1].label, "Redo");
    choose(edit, "Undo Change Value");
    edit = menu("Edit");
    EXPECT_EQ(edit[1].label, "Redo Change Value");
    EXPECT_TRUE(edit[1].enabled);
    EXPECT_FALSE(edit[0].enabled);
}

TEST_F(MenusTest, PurgeRowsSayWhatTheyDid) {
    // Comes first because the next line writes through app->preview.
    installFakePreview();
    app->preview->diskCache = true;
    const Rows purge = sub("Edit", {"Purge"});
    // The sizes are part of the labels. The cases below can look rows up by "(0.0 GB)" because the
    // caches are empty here and a purge keeps them so.
    EXPECT_EQ(labelsOf(purge),
              (std::vector<std::string>{"All Memory", "Image Cache Memory (0.0 GB)", "Disk Cache (0.0 GB)"}));
    EXPECT_EQ(purge[0].detail, shortcutLabel("edit.purge"));
    const struct {
        const char* row;
        const char* says;
    } cases[] = {{"Image Cache Memory (0.0 GB)", "Purged the image cache"},
                 {"Disk Cache (0.0 GB)", "Purged the disk cache"},
                 {"All Memory", "Purged all memory"}};
    for (const auto& c : cases) {
        choose(sub("Edit", {"Purge"}), c.row);
        EXPECT_EQ(status(), c.says);
    }
}

// With the switch off the size rows cannot be chosen, yet the check stays at 100 GB, so the chosen
// size is still there when the cache is switched on again.
TEST_F(MenusTest, DiskCacheOffDisablesItsRowsAndKeepsTheSize) {
    installFakePreview();
    app->preview->diskCache = false;
    app->preview->diskCacheGB = 100;
    ASSERT_FALSE(app->preview->disk);
    EXPECT_FALSE(rowOf(sub("Edit", {"Purge"}), "Disk Cache (0.0 GB)")->enabled);
    const Rows sizes = sub("Edit", {"Preferences", "Memory (Preview Cache)", "Disk Cache Size"});
    EXPECT_EQ(sizes[0].label, "Uses 0.0 GB now");
    EXPECT_FALSE(sizes[0].enabled);
    // Starts at 1 because row 0 is the line about current use, checked above.
    for (std::size_t i = 1; i < sizes.size(); ++i) EXPECT_FALSE(sizes[i].enabled) << sizes[i].label;
    EXPECT_EQ(checkedOf(sizes), std::vector<std::string>{"100 GB"});

    // Switching the disk cache on with the menu open leaves the size rows as built.
    ui::Menu* edit = open("Edit");
    ui::Menu* memory = openSub(*openSub(*edit, "Preferences"), "Memory (Preview Cache)");
    ASSERT_TRUE(memory);
    // Goes through the open menu and not through choose, so that the change of the check mark in
    // the rows already on screen can be seen.
    memory->activate(indexOf(*memory, "Disk Cache"));
    EXPECT_TRUE(app->preview->diskCache);
    EXPECT_EQ(app->preview->diskCacheGB, 100);
    EXPECT_TRUE(memory->items[static_cast<std::size_t>(indexOf(*memory, "Disk Cache"))].checked);
    EXPECT_EQ(layoutFile()["diskCache"], true);
    // These rows were made when the Edit menu was opened, with the cache still off, so the first
    // size is still disabled although the switch is on.
    ui::Menu* shown = openSub(*memory, "Disk Cache Size");
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->items[1].enabled);
    // Submenus hang from their parent and are not popups of the root, so the count is 1 with three
    // levels open. It also shows that the switch did not close the menu.
    ASSERT_EQ(root.popups().size(), 1u);

    // Opened again, they follow the switch; a size row sets the size.
    choose(sub("Edit", {"Preferences", "Memory (Preview Cache)", "Disk Cache Size"}), "25 GB");
    EXPECT_EQ(app->preview->diskCacheGB, 25);
    EXPECT_EQ(layoutFile()["diskCacheGB"], 25);
}

TEST_F(MenusTest, ReserveRowsFitTheInstalledMemory) {
    installFakePreview();  // 8 GiB installed
    const Rows memory = sub("Edit", {"Preferences", "Memory (Preview Cache)"});
    // The budget is asked from the preview instead of being written out, so this checks the
    // wording and not how the budget is worked out.
    EXPECT_EQ(memory[3].label,
              "Installed RAM: 8.0 GB · Cache may use " + menus::gigabytes(app->preview->configuredBudget()));
    EXPECT_FALSE(memory[3].enabled);
    // A reservation has to be smaller than the installed memory: of 8 GB, 6 can be reserved, while
    // 8 and more are shown but disabled.
    const struct {
        const char* label;
        bool enabled;
    } cases[] = {{"RAM Reserved for Other Apps: Automatic", true}, {"RAM Reserved for Other Apps: 2 GB", true},
                 {"RAM Reserved for Other Apps: 6 GB", true},      {"RAM Reserved for Other Apps: 8 GB", false},
                 {"RAM Reserved for Other Apps: 12 GB", false},    {"RAM Reserved for Other Apps: 16 GB", false},
                 {"RAM Reserved for Other Apps: 24 GB", false}};
    for (const auto& c : cases) {
        const ui::MenuItem* row = rowOf(memory, c.label);
        ASSERT_TRUE(row) << c.label;
        EXPECT_EQ(row->enabled, c.enabled) << c.label;
    }
    EXPECT_EQ(checkedOf(memory), (std::vector<std::string>{"Disk Cache", "RAM Reserved for Other Apps: Automatic"}));
    choose(memory, "RAM Reserved for Other Apps: 6 GB");
    EXPECT_EQ(app->preview->ramReserved, 6);
    EXPECT_EQ(layoutFile()["ramReserved"], 6);
}

TEST_F(MenusTest, AccentStaysOpenAndAllMemoryClosesTheMenus) {
    installFakePreview();
    // TearDown leaves the first accent set, so the third one is a real change. at() throws if
    // there are fewer than three names.
    const std::string other = ui::theme::accentNames().at(2);
    ui::Menu* edit = open("Edit");
    ui::Menu* accent = openSub(*openSub(*edit, "Preferences"), "Accent");
    ASSERT_TRUE(accent);
    accent->activate(indexOf(*accent, other));
    EXPECT_EQ(ui::theme::accentName(), other);
    // The popup is still there and its check mark has moved to the new accent, so colours can be
    // tried one after another.
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_EQ(checkedOf(accent->items), std::vector<std::string>{other});
    EXPECT_EQ(layoutFile()["accent"], other);

    // Opened from the same Edit menu, which the accent row left open. Once All Memory has run, the
    // popups are gone, so edit, accent and purge may not be used below it.
    ui::Menu* purge = openSub(*edit, "Purge");
    ASSERT_TRUE(purge);
    purge->activate(indexOf(*purge, "All Memory"));
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(status(), "Purged all memory");
}

TEST_F(MenusTest, AppearanceAndOutlinesSave) {
    Rows prefs = sub("Edit", {"Preferences"});
    // The submenu has to list the theme's own names in the theme's order, so a new appearance
    // needs no change here.
    EXPECT_EQ(labelsOf(rowOf(prefs, "Appearance")->submenu), ui::theme::appearanceNames());
    EXPECT_EQ(checkedOf(rowOf(prefs, "Appearance")->submenu), std::vector<std::string>{"Dark"});
    choose(rowOf(prefs, "Appearance")->submenu, "Light");
    EXPECT_TRUE(ui::theme::isLight());
    EXPECT_EQ(layoutFile()["appearance"], "Light");
    // Outlines are off at the start, so one choice turns them on. TearDown puts them back, along
    // with the appearance.
    choose(sub("Edit", {"Preferences"}), "Panel Outlines");
    EXPECT_TRUE(ui::theme::outlines());
    EXPECT_EQ(layoutFile()["panelOutlines"], true);
}

TEST_F(MenusTest, KeyboardShortcutsAndCompositionSettingsOpenByName) {
    std::vector<std::string> opened;
    // Replaces the window's hook, so the names are recorded and nothing opens. Both dialogs go
    // through the hook for panels, under names that begin with "@".
    app->showPanelHook = [&opened](const std::string& name) { opened.push_back(name); };
    choose(menu("Edit"), "Keyboard Shortcuts…");
    choose(menu("Composition"), "Composition Settings…");
    EXPECT_EQ(opened, (std::vector<std::string>{"@shortcuts", "@compsettings"}));
}

// ---- Composition ----

TEST_F(MenusTest, CompositionMenu) {
    // With no active composition just the settings row loses its use; a new composition can still
    // be made, which the end of this test does in that state.
    app->activeComp = {};
    Rows comp = menu("Composition");
    EXPECT_EQ(labelsOf(comp), (std::vector<std::string>{"New Composition", "Composition Settings…", "-", "Preview"}));
    EXPECT_FALSE(rowOf(comp, "Composition Settings…")->enabled);
    EXPECT_TRUE(rowOf(comp, "New Composition")->enabled);
    EXPECT_EQ(rowOf(comp, "New Composition")->detail, shortcutLabel("comp.new"));

    installFakePreview();
    // The starting values are read and not assumed, so the test holds whatever the defaults are.
    const bool idle = app->preview->cacheIdle;
    const bool before = app->preview->cacheBeforePlayback;
    choose(sub("Composition", {"Preview"}), "Cache Frames When Idle");
    EXPECT_EQ(app->preview->cacheIdle, !idle);
    EXPECT_EQ(layoutFile()["cacheIdle"], !idle);
    choose(sub("Composition", {"Preview"}), "Cache Before Playback");
    EXPECT_EQ(app->preview->cacheBeforePlayback, !before);
    EXPECT_EQ(layoutFile()["cacheBeforePlayback"], !before);

    const std::size_t comps = app->project.items.size();
    choose(menu("Composition"), "New Composition");
    // Greater-than leaves open how many project items a new composition brings with it.
    EXPECT_GT(app->project.items.size(), comps);
}

}  // namespace
}  // namespace oxle::app
