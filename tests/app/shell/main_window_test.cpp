/*
 * Checks the main window's shell: how workspaces arrange the dock, what showing and hiding panels
 * changes, developer mode, extension registration, the start page and the render dialog. Each test
 * drives a MainWindow mounted on the kit's app, then reads the result from the window's public
 * fields, the app's flags and the status text. Dock layouts are compared through the text the dock
 * saves: it is parsed into an Arrangement and matched against a list of expected groups and
 * shares. Developer mode and the grade bypass are global state, so the fixture resets both around
 * every test.
 */
#include "app/shell/main_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/start_page.h"
#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/top_bar.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/grade_helpers.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/dock.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// The start page test derives its expected bounds from this size: with a margin of 6 and a bar 52
// high, the dock covers 6, 52 to 1434, 894.
constexpr float kWidth = 1440;
constexpr float kHeight = 900;
// Compared word for word with the status shown after a drag outside Custom, so a change of wording
// in the window has to be made here too.
const char* const kLocked = "Panels can be moved in the Custom workspace (top right: Custom)";
const char* const kDeveloperOn =
    "Developer Mode on: unsigned extensions and plug-ins in development load (after a restart), "
    "Developer \u25b8 Plug-in Console";

// One tab group of the row above the timeline, as the dock's layout JSON has it.
struct Group {
    std::vector<std::string> tabs;
    // The id of the front tab. The layout text stores an index instead, which groupOf resolves.
    std::string active;
    // Fraction of the row's width, from 0 to 1.
    double share = 0;
};

// The arrangement the dock's layout text describes: the row left to right
// and the timeline's share of the height.
struct Arrangement {
    std::vector<Group> row;
    double timeline = 0;
};

// Turns a tab node into a Group. The lookups use at(), so a node without tabs, or an active index
// past the last tab, throws and fails the test instead of giving a half-filled group.
Group groupOf(const Json& node, double share) {
    Group g;
    for (const Json& tab : node.at("tabs")) g.tabs.push_back(tab.get<std::string>());
    g.active = g.tabs.at(node.at("active").get<std::size_t>());
    g.share = share;
    return g;
}

// Expects a vertical split with the row on top and the timeline below. The row is either one tab
// group or a horizontal split of tab groups; a split nested deeper has no "tabs" and makes groupOf
// throw.
Arrangement arrangementOf(const std::string& text) {
    // Has to be a copy: the parsed document is a temporary that is gone after this statement, and
    // the references taken below point into root.
    const Json root = Json::parse(text).at("root");
    Arrangement a;
    EXPECT_EQ(root.at("split"), "v");
    EXPECT_EQ(root.at("children").size(), 2u);
    const Json& timeline = root.at("children").at(1);
    // The share of 0 is a filler, since just the tabs are compared here; the timeline's real share
    // is the second ratio of the root split.
    EXPECT_EQ(groupOf(timeline, 0).tabs, std::vector<std::string>{"timeline"});
    a.timeline = root.at("ratios").at(1).get<double>();
    const Json& upper = root.at("children").at(0);
    // With one group left there is no horizontal split and so no ratios to read; the group has the
    // whole width, a share of 1.
    if (upper.contains("tabs")) {
        a.row.push_back(groupOf(upper, 1));
        return a;
    }
    EXPECT_EQ(upper.at("split"), "h");
    for (std::size_t i = 0; i < upper.at("children").size(); ++i) {
        a.row.push_back(groupOf(upper.at("children").at(i), upper.at("ratios").at(i).get<double>()));
    }
    return a;
}

// A failed size check leaves this helper before the loop can index past the shorter row, but the
// calling test runs on. Shares get a tolerance because they come from sums of fractions and a
// round trip through text.
void expectArrangement(const Arrangement& got, const std::vector<Group>& row, double timeline) {
    EXPECT_NEAR(got.timeline, timeline, 1e-6);
    ASSERT_EQ(got.row.size(), row.size());
    for (std::size_t i = 0; i < row.size(); ++i) {
        SCOPED_TRACE("group " + std::to_string(i));
        EXPECT_EQ(got.row[i].tabs, row[i].tabs);
        EXPECT_EQ(got.row[i].active, row[i].active);
        EXPECT_NEAR(got.row[i].share, row[i].share, 1e-6);
    }
}

// The groups as the fixed workspaces place them. The shares of a row add up to 1, with the viewer
// taking what the others leave: in Standard 0.18 + 0.13 + 0.425 + 0.135 + 0.13.
const Group kProject{{"project", "effectControls"}, "effectControls", 0.18};
const Group kGrade{{"colorGrade"}, "colorGrade", 0.13};
const Group kCurves{{"curves", "textAnimator"}, "curves", 0.135};
const Group kEffects{{"effects"}, "effects", 0.13};
const Group kEffectsConsole{{"effects", "pluginConsole"}, "effects", 0.13};
Group viewerGroup(double share) { return {{"viewer"}, "viewer", share}; }

// The id also serves as the name. Path and signer are empty unless given; the signer decides how
// the extension is logged.
ExtensionManifest manifestOf(const std::string& id, const std::string& version = "1.0", const std::string& path = {},
                             const std::string& signer = {}) {
    ExtensionManifest m;
    m.id = id;
    m.name = id;
    m.version = version;
    m.path = path;
    m.signer = signer;
    return m;
}

// Binary mode keeps the bytes as given on every platform. The stream is a temporary, so the file
// is flushed and closed before the function returns and a window built next can read it.
void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

class MainWindowTest : public kit::PanelKit {
protected:
    void SetUp() override {
        ScriptPanel::developerMode = false;
        core::grade::setBypass(false);
        PanelKit::SetUp();
        // Comes after the kit's SetUp, which has to provide the app the window is built on. The
        // constructor also sets developer mode from the layout file.
        window = mount(std::make_unique<MainWindow>(*app), kWidth, kHeight);
    }
    // Resets the globals here as well, so that a test that stops at a failed assertion does not
    // pass them on to tests outside this fixture.
    void TearDown() override {
        ScriptPanel::developerMode = false;
        core::grade::setBypass(false);
        PanelKit::TearDown();
    }

    // Goes through the saved text rather than the node tree, so each use also covers what the dock
    // would write.
    Arrangement arrangement() const { return arrangementOf(window->dock->saveLayout()); }
    ui::Panel* panel(const char* id) const { return window->dockPanel(id); }
    // The centre of a widget's bounds.
    static ui::Point centre(const ui::Widget& w) {
        return {(w.bounds.left + w.bounds.right) / 2, (w.bounds.top + w.bounds.bottom) / 2};
    }
    void clickOn(const ui::Widget& w) {
        const ui::Point c = centre(w);
        click(c.x, c.y);
    }

    // Does not own the window; the unique_ptr was handed over to mount.
    MainWindow* window = nullptr;
};

// ---- Workspaces ----

// Empty when the arrangement at the window's size keeps every control in
// reach, else what is not: the new-layer group clear of the workspace tabs
// and the tabs of the Render button, the viewer's whole bottom bar with its
// zoom field.
std::string outOfReach(const MainWindow& window) {
    const TopBar& bar = *window.topBar;
    // The group's card ends 3 px after its last button and keeps 12 px
    // before the tabs.
    const float groupRight = bar.newLayerButtons.back().first->bounds.right + 3;
    // For example, a last button ending at 500 gives a group edge of 503, so the tabs have to
    // start at 515 or further right.
    if (groupRight + 12 > bar.workspaceTabs->bounds.left) return "the new-layer group runs into the workspace tabs";
    if (bar.workspaceTabs->bounds.right > bar.renderButton->bounds.left) return "the tabs run under Render";
    const ViewerPanel& viewer = *window.viewer();
    // Checked before the bar's width, because a bar without its zoom field could fit the viewer
    // and still be incomplete.
    if (viewer.zoomRect.isEmpty()) return "the viewer's bar has no zoom field";
    if (viewer.barRect.left < viewer.bounds.left || viewer.barRect.right > viewer.bounds.right) {
        return "the viewer's bar is wider than the viewer";
    }
    return {};
}

TEST_F(MainWindowTest, AtItsMinimumSizeEveryControlIsInReachAndNotOnePixelBelow) {
    const ui::Size least = window->minimumSize();
    EXPECT_LE(least.width, 1440) << "the window opens at 1440 x 900, no smaller than its minimum";
    EXPECT_LE(least.height, 900);
    // That is 700: the dialog's 660 plus 20 above and below.
    EXPECT_GE(least.height, 660 + 2 * 20) << "the expression reference, the tallest dialog, fits with room";
    for (const std::int32_t workspace : {MainWindow::kStandard, MainWindow::kSpace, MainWindow::kCut}) {
        SCOPED_TRACE(workspace);
        window->applyWorkspace(workspace);
        // The resize follows the workspace change, so the bounds that outOfReach reads belong to
        // this arrangement at the minimum size.
        resize(least.width, least.height);
        EXPECT_EQ(outOfReach(*window), "");
        // The renderer button opens its popover with one press.
        const ui::Rect r = window->viewer()->rendererRect;
        click(r.centerX(), r.centerY());
        ASSERT_EQ(root.popups().size(), 1u);
        // The popup has to go before the next workspace, where the count of exactly one would
        // otherwise include it.
        root.closePopup(nullptr);
        repaint();
    }
    window->applyWorkspace(MainWindow::kStandard);
    // Narrows the width alone, and in Standard, the workspace with the most columns. The height is
    // left at its minimum.
    resize(least.width - 1, least.height);
    EXPECT_NE(outOfReach(*window), "") << "the minimum is the smallest size that keeps them";
}

TEST_F(MainWindowTest, WorkspacesArrangeTheDock) {
    struct Case {
        const char* label;
        std::int32_t workspace;
        bool developer;
        std::vector<Group> row;
        double timeline;
    };
    // Developer mode changes the rows that have an effects column. 3D Space has none, so its row
    // is the same in both modes.
    const Case cases[] = {
        {"Standard", 0, false, {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38},
        {"3D Space", 1, false, {kProject, viewerGroup(0.82)}, 0.25},
        {"Cut", 2, false, {kProject, viewerGroup(0.69), kEffects}, 0.45},
        {"Standard, developer mode", 0, true, {kProject, kGrade, viewerGroup(0.425), kCurves, kEffectsConsole}, 0.38},
        {"3D Space, developer mode", 1, true, {kProject, viewerGroup(0.82)}, 0.25},
        {"Cut, developer mode", 2, true, {kProject, viewerGroup(0.69), kEffectsConsole}, 0.45},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Switches on change alone, so the mode flips once, at the fourth case, and stays on for
        // the rest.
        if (ScriptPanel::developerMode != c.developer) window->setDeveloperMode(c.developer);
        window->applyWorkspace(c.workspace);
        expectArrangement(arrangement(), c.row, c.timeline);
        EXPECT_EQ(window->workspace, c.workspace);
        EXPECT_EQ(window->topBar->workspaceTabs->selected, c.workspace);
        EXPECT_EQ(app->viewerFlagA, c.workspace == 1);  // the 3D space view
        EXPECT_EQ(app->compactTimeline, c.workspace == 2);
        EXPECT_FALSE(window->dock->editable);
        // Each arrangement gives the viewer another size, so applying one has to ask for a new
        // fit.
        EXPECT_TRUE(window->viewer()->fitPending);
    }
    // Leaving Cut switches the compact timeline off again.
    window->applyWorkspace(2);
    window->applyWorkspace(0);
    EXPECT_FALSE(app->compactTimeline);
    EXPECT_FALSE(app->viewerFlagA);
}

TEST_F(MainWindowTest, TheFirstStartShowsStandardWithTheConsoleAndExtensionsUnplaced) {
    EXPECT_EQ(window->workspace, 0);
    EXPECT_FALSE(ScriptPanel::developerMode);
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);
    // The console's panel exists without developer mode; it is registered with the dock but sits
    // in no group.
    ASSERT_NE(panel("pluginConsole"), nullptr);
    EXPECT_FALSE(window->panelShown("pluginConsole"));
    EXPECT_FALSE(window->panelShown("nothing"));

    // The panel id is the manifest id with "ext:" in front. Adding registers the panel without
    // placing it, so the layout stays as it was.
    ScriptPanel* extension = window->addExtension(manifestOf("clock"));
    EXPECT_EQ(extension, panel("ext:clock"));
    EXPECT_EQ(extension->title, "clock");
    EXPECT_EQ(window->extensionIds, std::vector<std::string>{"ext:clock"});
    EXPECT_FALSE(window->panelShown("ext:clock"));
    EXPECT_TRUE(window->dock->canStack(extension));
    EXPECT_FALSE(window->dock->canStack(panel("effects")));
    for (const char* id : {"viewer", "timeline"}) EXPECT_FALSE(window->dock->canClose(panel(id))) << id;
    for (const char* id : {"project", "effects", "ext:clock"}) EXPECT_TRUE(window->dock->canClose(panel(id))) << id;
    // Outside Custom, placing it does nothing.
    window->placeExtension(extension);
    // Null means no placement is pending. In Custom the same call leaves the extension here,
    // waiting to be placed.
    EXPECT_EQ(window->dock->placing, nullptr);
    window->applyWorkspace(3);
    window->placeExtension(extension);
    EXPECT_EQ(window->dock->placing, extension);
}

TEST_F(MainWindowTest, HidingAColumnGivesItsShareToTheViewer) {
    window->setPanelShown("colorGrade", false);
    // The viewer takes over the freed share: 0.425 + 0.13 = 0.555. The other columns keep theirs.
    expectArrangement(arrangement(), {kProject, viewerGroup(0.555), kCurves, kEffects}, 0.38);
    EXPECT_FALSE(window->panelShown("colorGrade"));
    EXPECT_EQ(window->workspace, 0);

    window->setPanelShown("colorGrade", true);
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);

    // Showing a panel brings it to the front; choosing the workspace again
    // restores its own arrangement.
    window->setPanelShown("curves", false);
    // Hidden through one tab and shown through the other: the whole column returns with both tabs,
    // and the one asked for is in front.
    window->setPanelShown("textAnimator", true);
    Group textFirst = kCurves;
    textFirst.active = "textAnimator";
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), textFirst, kEffects}, 0.38);
    window->setPanelShown("project", false);
    // Standard is already the current workspace, yet applying it again rebuilds the row; panels
    // hidden in a fixed workspace are not remembered.
    window->applyWorkspace(0);
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);
}

TEST_F(MainWindowTest, CustomKeepsItsOwnLayout) {
    window->applyWorkspace(3);
    EXPECT_TRUE(window->dock->editable);
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);
    // The first visit to Custom starts from Standard and stores that layout at once, before any
    // edit.
    EXPECT_EQ(window->customDock, window->dock->saveLayout());

    // The user rearranges: the dock reports the edit, and Custom keeps it.
    window->dock->removeGroup(panel("colorGrade"));
    // The hook is what copies the dock's layout into customDock, so the test calls it itself after
    // changing the dock directly.
    window->dock->onChanged();
    const std::string rearranged = window->dock->saveLayout();
    EXPECT_EQ(window->customDock, rearranged);

    window->applyWorkspace(0);
    window->dock->onChanged();  // edits outside Custom are not kept
    EXPECT_EQ(window->customDock, rearranged);
    window->applyWorkspace(3);
    EXPECT_EQ(window->dock->saveLayout(), rearranged);

    // A reset shows Standard again and keeps it as the Custom layout.
    window->resetWorkspace();
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);
    EXPECT_EQ(window->customDock, window->dock->saveLayout());
}

TEST_F(MainWindowTest, CustomTextsTheDockRefusesOrThatNameMissingPanels) {
    // Cut off in the middle of an array, so it cannot be parsed. Custom then shows Standard but
    // leaves the stored text untouched.
    window->customDock = "{\"root\": [";
    window->applyWorkspace(3);
    expectArrangement(arrangement(), {kProject, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);
    EXPECT_EQ(window->customDock, "{\"root\": [");

    const std::string named =
        R"({"root":{"children":[{"active":0,"tabs":["viewer","ext:gone"]},{"active":0,"tabs":["timeline"]}],)"
        R"("ratios":[0.7,0.3],"split":"v"},"version":1})";
    // Custom is current already. Applying it again loads this text and does not first save the
    // layout on screen over it.
    window->customDock = named;
    window->applyWorkspace(3);
    const Arrangement got = arrangement();
    ASSERT_EQ(got.row.size(), 1u);
    // "ext:gone" names no registered panel, so that tab is dropped while the rest of the group and
    // the ratios are kept.
    EXPECT_EQ(got.row[0].tabs, std::vector<std::string>{"viewer"});
    EXPECT_NEAR(got.timeline, 0.3, 1e-6);
}

TEST_F(MainWindowTest, CustomShowsAndHidesWholeGroups) {
    window->applyWorkspace(3);
    window->setPanelShown("project", false);
    EXPECT_FALSE(window->panelShown("project"));
    EXPECT_FALSE(window->panelShown("effectControls"));
    EXPECT_EQ(window->customDock, window->dock->saveLayout());

    // Shown again: one group left of the viewer with Effect Controls in front.
    window->setPanelShown("project", true);
    Arrangement got = arrangement();
    // Hiding left four groups, with the viewer at index 1. The returning group goes in directly
    // before it, at index 1, and moves the viewer to 2.
    ASSERT_EQ(got.row.size(), 5u);
    EXPECT_EQ(got.row[1].tabs, kProject.tabs);
    EXPECT_EQ(got.row[1].active, "project");  // the panel asked for comes to the front
    EXPECT_EQ(got.row[2].tabs, std::vector<std::string>{"viewer"});

    // With Effect Controls placed elsewhere, showing Project inserts nothing.
    window->setPanelShown("project", false);
    // Asserted because the next step depends on Effect Controls already sitting in another group.
    ASSERT_TRUE(window->dock->addTab(panel("effectControls"), panel("effects")));
    const std::string before = window->dock->saveLayout();
    window->setPanelShown("project", true);
    // The column is inserted as a whole, and one of its panels is in use elsewhere. Nothing is
    // inserted, so Project stays hidden.
    EXPECT_FALSE(window->panelShown("project"));
    EXPECT_EQ(window->dock->saveLayout(), before);

    // An extension id belongs to no column: nothing moves.
    window->addExtension(manifestOf("clock"));
    window->setPanelShown("ext:clock", true);
    EXPECT_EQ(window->dock->saveLayout(), before);
    EXPECT_FALSE(window->panelShown("ext:clock"));
}

TEST_F(MainWindowTest, DeveloperModeInCustomAddsTheConsoleBesideEffects) {
    window->applyWorkspace(3);
    window->setDeveloperMode(true);
    EXPECT_TRUE(ScriptPanel::developerMode);
    EXPECT_EQ(status(), kDeveloperOn);
    Arrangement got = arrangement();
    ASSERT_EQ(got.row.size(), 5u);
    EXPECT_EQ(got.row[4].tabs, kEffectsConsole.tabs);
    // In Custom the added console comes to the front, unlike in the fixed workspaces, so just the
    // tabs are compared with kEffectsConsole.
    EXPECT_EQ(got.row[4].active, "pluginConsole");
    EXPECT_EQ(window->customDock, window->dock->saveLayout());

    window->setDeveloperMode(false);
    EXPECT_EQ(status(), "Developer Mode off (from the next start, only signed extensions and plug-ins load)");
    EXPECT_FALSE(window->panelShown("pluginConsole"));
    EXPECT_TRUE(window->panelShown("effects"));

    // With the effects browser hidden nothing is added; showing that column
    // later inserts both as one group.
    window->setPanelShown("effects", false);
    window->setDeveloperMode(true);
    EXPECT_FALSE(window->panelShown("pluginConsole"));
    window->setPanelShown("effects", true);
    got = arrangement();
    ASSERT_EQ(got.row.size(), 5u);
    // The group returns at index 3, after the viewer at 2, and pushes Curves to 4; before it was
    // hidden it stood last.
    EXPECT_EQ(got.row[3].tabs, kEffectsConsole.tabs);  // right beside the viewer
    EXPECT_EQ(got.row[3].active, "effects");
}

TEST_F(MainWindowTest, ShowPluginConsoleSwitchesDeveloperModeOn) {
    for (const std::int32_t workspace : {0, 3}) {
        SCOPED_TRACE(workspace);
        // The previous pass left developer mode on, and the test has to see showPluginConsole
        // switch it on itself.
        window->setDeveloperMode(false);
        window->applyWorkspace(workspace);
        window->showPluginConsole();
        EXPECT_TRUE(ScriptPanel::developerMode);
        EXPECT_EQ(status(), kDeveloperOn);
        ui::DockArea::Node* group = window->dock->groupOf(panel("pluginConsole"));
        ASSERT_NE(group, nullptr);
        // The active field is an index into the group's panels, so this checks that the console is
        // in front and not merely present.
        EXPECT_EQ(group->panels.at(static_cast<std::size_t>(group->active)), panel("pluginConsole"));
        EXPECT_EQ(group, window->dock->groupOf(panel("effects")));
    }
    // In Custom with the effects browser hidden the console's column comes back.
    window->setDeveloperMode(false);
    window->setPanelShown("effects", false);
    window->showPluginConsole();
    EXPECT_TRUE(window->panelShown("pluginConsole"));
    EXPECT_TRUE(window->panelShown("effects"));
}

// ---- Construction and the window ----

TEST_F(MainWindowTest, DeveloperModeIsReadFromTheLayoutFileAsBytes) {
    const fs::path file = layoutFilePath();
    struct Case {
        const char* label;
        const char* text;  // null: a folder of that name; empty: no file
        bool on;
    };
    // The setting is matched as an exact run of bytes, not parsed: a blank after the colon is
    // valid JSON with the same meaning, yet reads as off.
    const Case cases[] = {
        {"exact", "{\"workspace\":0,\"extensionDeveloperMode\":true,\"theme\":1}", true},
        {"with a blank", "{\"extensionDeveloperMode\": true}", false},
        {"off", "{\"extensionDeveloperMode\":false}", false},
        {"no file", "", false},
        {"a folder", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Clears whatever the previous case left, be it a file or a folder, and does nothing when
        // the path does not exist.
        fs::remove_all(file);
        if (!c.text) {
            fs::create_directories(file);
        } else if (c.text[0] != '\0') {
            writeFile(file, c.text);
        }
        // Starts from the opposite value, so the constructor has to write the flag in both
        // directions; a flag left alone would fail every case.
        ScriptPanel::developerMode = !c.on;
        MainWindow other(*app);
        EXPECT_EQ(ScriptPanel::developerMode, c.on);
        EXPECT_EQ(other.panelShown("pluginConsole"), c.on);
    }
    fs::remove_all(file);
}

TEST_F(MainWindowTest, ExtensionsAreListedAtConstructionAndLogged) {
    // Written before the window is built, because the constructor reads it. Developer mode is what
    // lets the unsigned folder extension below load.
    writeFile(layoutFilePath(), "{\"extensionDeveloperMode\":true}");
    const fs::path dev = extensionsDir();
    // The id and the name differ in their first letter, so the expected log line shows that the id
    // is what gets logged.
    writeFile(dev / "clock" / "manifest.json", R"({"id": "clock", "name": "Clock", "version": "1.2"})");
    writeFile(dev / "clock" / "main.js", "");
    writeFile(dev / "broken" / "manifest.json", "{");
    std::unique_ptr<MainWindow> other;
    // Construction happens inside the capture because the folder's extensions are logged by the
    // constructor. The pointer lives outside, so the window can still be examined afterwards.
    const std::string log = logOf([&] {
        other = std::make_unique<MainWindow>(*app);
        other->addExtension(manifestOf("signed", "2.0", "/x/signed.oxlex", "Ada (Lab)"));
        other->addExtension(manifestOf("plain", "3.1", "/x/plain.oxlex"));
    });
    // The search starts at the bracket that closes the log line's prefix and ends at the newline,
    // so the whole message has to match and the prefix does not matter.
    EXPECT_NE(log.find("] extension: clock 1.2 (folder)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] extension skipped: "), std::string::npos) << log;
    EXPECT_NE(log.find("] extension: signed 2.0 by Ada (Lab)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("] extension: plain 3.1 (unsigned)\n"), std::string::npos) << log;
    // Extensions found at construction come before those added later, and the broken one gets no
    // id.
    EXPECT_EQ(other->extensionIds, (std::vector<std::string>{"ext:clock", "ext:signed", "ext:plain"}));
    EXPECT_NE(other->dockPanel("ext:clock"), nullptr);
    EXPECT_FALSE(other->panelShown("ext:clock"));
    fs::remove_all(dev);
    fs::remove(layoutFilePath());
}

TEST_F(MainWindowTest, TheStartPageHidesTheBarAndTheDockUntilTheFlagClears) {
    EXPECT_TRUE(window->topBar->visible && window->dock->visible);
    EXPECT_FALSE(window->startPage->visible);
    EXPECT_EQ(window->topBar->bounds, (ui::Rect{6, 0, kWidth - 6, 52}));
    EXPECT_EQ(window->dock->bounds, (ui::Rect{6, 52, kWidth - 6, kHeight - 6}));

    app->home = true;
    // Setting the flag alone changes nothing on screen; the window picks it up in this pass.
    repaint();
    EXPECT_TRUE(window->homeShown);
    EXPECT_FALSE(window->topBar->visible || window->dock->visible);
    EXPECT_TRUE(window->startPage->visible);
    // Input over the bar and the dock reaches the start page, not them.
    for (const ui::Point p : {centre(*window->topBar->renderButton), centre(*window->viewer())}) {
        ui::Widget* hit = window->hitTest(p);
        ASSERT_NE(hit, nullptr);
        // The hit may be a control inside the start page, so this asks for containment rather than
        // the page itself.
        EXPECT_TRUE(hit->isWithin(window->startPage));
    }

    app->home = false;
    repaint();
    EXPECT_TRUE(window->topBar->visible && window->dock->visible);
    EXPECT_FALSE(window->startPage->visible);
}

TEST_F(MainWindowTest, DockHooksSayTheLockAndDeselectForTheirPanels) {
    // A tab dragged outside Custom says why nothing moves.
    const ui::DockArea::Node* group = window->dock->groupOf(panel("project"));
    ASSERT_NE(group, nullptr);
    const ui::Rect tab = window->dock->tabRect(*group).at(0);
    const float x = (tab.left + tab.right) / 2, y = (tab.top + tab.bottom) / 2;
    // The tab lies in the leftmost column, which ends near x = 263, so x - 400 is beyond the
    // window's left edge: far enough to count as a drag and not a click.
    drag(x, y, x - 400, y + 200);
    EXPECT_EQ(status(), kLocked);
    Group pressed = kProject;
    pressed.active = "project";  // the press brought the tab to the front, nothing moved
    expectArrangement(arrangement(), {pressed, kGrade, viewerGroup(0.425), kCurves, kEffects}, 0.38);

    struct Case {
        const char* panel;  // null: no panel
        bool deselects;
    };
    for (const Case c : {Case{nullptr, true}, Case{"timeline", true}, Case{"viewer", true}, Case{"project", false},
                         Case{"effects", false}}) {
        SCOPED_TRACE(c.panel ? c.panel : "none");
        // Set anew for each case, since a case that deselects leaves nothing for the next one to
        // keep.
        app->focusedLayer = fixture.solid;
        app->selectedLayers = {fixture.solid, fixture.text};
        window->dock->onPanelClicked(c.panel ? panel(c.panel) : nullptr);
        EXPECT_EQ(app->selectedLayers.empty(), c.deselects);
        // A default ObjectId stands for no focused layer. Comparing with the flag tests both ways:
        // Project and Effects have to leave the selection and the focus alone.
        EXPECT_EQ(app->focusedLayer == core::ObjectId{}, c.deselects);
    }
}

TEST_F(MainWindowTest, RenderTurnsTheGradeBypassOffEvenWithoutAComposition) {
    core::grade::setBypass(true);
    // No active composition: the bypass is still switched off and reported, but no dialog opens.
    app->activeComp = {};
    window->showRenderDialog();
    EXPECT_FALSE(core::grade::bypassed());
    EXPECT_EQ(status(), "Color Corrector: before / after off for rendering");
    EXPECT_TRUE(root.popups().empty());

    // With a composition the Render button opens the dialog, modal.
    app->activeComp = fixture.comp;
    // Cleared so that the empty text below proves the second call is silent, the bypass being off
    // already.
    app->statusText.clear();
    clickOn(*window->topBar->renderButton);
    ASSERT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(root.popups().back().modal);
    EXPECT_TRUE(app->statusText.empty());
}

TEST_F(MainWindowTest, PanelLookupsFindThemByIdEachTime) {
    EXPECT_EQ(window->timeline(), panel("timeline"));
    EXPECT_EQ(window->viewer(), panel("viewer"));
    EXPECT_EQ(window->dockPanel("nothing"), nullptr);
    // The order in which the panels are registered, which differs from their order on screen. The
    // console is among them even with developer mode off.
    const std::vector<std::string> ids = {"project", "effectControls", "textAnimator",  "colorGrade", "viewer",
                                          "curves",  "effects",        "pluginConsole", "timeline"};
    ASSERT_EQ(window->dock->panels.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(window->dock->panels[i]->id, ids[i]);
    EXPECT_EQ(window->children().size(), 3u);
    EXPECT_EQ(window->children()[0].get(), window->topBar);
    EXPECT_EQ(window->children()[2].get(), window->startPage);
}

}  // namespace
}  // namespace oxle::app
