// The View, Layer, Tools and Window menus of the main window over the
// fixture project: their rows, shown and enabled rules, what their actions
// change and the undo steps they leave.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/dialogs/update_check.h"
#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/state/shortcuts.h"
#include "app/timeline/timeline_panel.h"
#include "app/viewer/viewer_panel.h"
#include "core/eval/text_hooks.h"
#include "core/model/retime.h"
#include "ui/dock.h"
#include "ui/menu.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using Rows = std::vector<ui::MenuItem>;
using Labels = std::vector<std::string>;

// Gives a pointer into rows, which must outlive it. Null is often the expected answer here, since
// many Layer rows are left out and not just disabled when they do not apply.
const ui::MenuItem* menusViewRowOf(const Rows& rows, const std::string& label) {
    for (const ui::MenuItem& row : rows) {
        if (row.label == label) return &row;
    }
    return nullptr;
}

// A separator becomes "-", so comparing with an expected list checks the grouping too.
Labels menusViewLabelsOf(const Rows& rows) {
    Labels labels;
    for (const ui::MenuItem& row : rows) labels.push_back(row.separator ? "-" : row.label);
    return labels;
}

Labels menusViewCheckedOf(const Rows& rows) {
    Labels labels;
    for (const ui::MenuItem& row : rows) {
        if (row.checked) labels.push_back(row.label);
    }
    return labels;
}

// Mounts a MainWindow over the kit's fixture project. The Layer rows are worked out from app's
// active composition, focused layer and selection, so a test sets these first and then asks for
// the rows.
class MenusViewTest : public kit::PanelKit {
protected:
    void SetUp() override {
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
        window->layoutReady = true;
    }
    // These settings live outside app and would reach the next test. Resetting them here also
    // covers a test that an ASSERT ended early, for instance with developer mode still on.
    void TearDown() override {
        ScriptPanel::developerMode = false;
        setUpdateChecker({});
        resetAllShortcuts();
        PanelKit::TearDown();
    }

    Rows menu(const std::string& title) const { return window->menuItems(title); }
    // Goes one level down and returns a copy of the submenu, because the rows it was found in are
    // gone when this returns. A missing label records a failure and gives an empty list.
    Rows sub(const std::string& title, const std::string& label) const {
        const Rows rows = menu(title);
        const ui::MenuItem* row = menusViewRowOf(rows, label);
        if (!row) {
            ADD_FAILURE() << "no row " << label;
            return {};
        }
        return row->submenu;
    }
    // A failed ASSERT ends only this function, so the calling test goes on with the state
    // unchanged. The enabled flag is checked because the action is called without a menu that
    // would hold it back.
    static void choose(const Rows& rows, const std::string& label) {
        const ui::MenuItem* row = menusViewRowOf(rows, label);
        ASSERT_TRUE(row) << label;
        ASSERT_TRUE(row->enabled) << label;
        ASSERT_TRUE(row->action) << label;
        row->action();
    }
    // Kept apart from the parsing so that a test can ask whether anything was saved yet: a file
    // that does not exist reads as empty text.
    static std::string layoutText() {
        std::ifstream in(layoutFilePath(), std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    static Json layoutFile() {
        const std::string text = layoutText();
        // Parsing empty text would throw, so it becomes a null value.
        return text.empty() ? Json() : Json::parse(text);
    }
    // Sets focus and selection together, as a click on a single layer would, because the Layer
    // rows look at both: linking, for instance, depends on how many layers are selected. The
    // active composition is left as it is.
    void focus(core::ObjectId layer) {
        app->focusedLayer = layer;
        app->selectedLayers = {layer};
    }

    MainWindow* window = nullptr;
};

// ---- View ----

TEST_F(MenusViewTest, ResolutionRowsChangeTheStateAndWaitForTheNextSave) {
    // While Auto is on it is the only checked resolution, whatever level is stored; the 2 set here
    // shows up nowhere. Choosing Half switches Auto off and stores level 1.
    app->autoResolution = true;
    app->resolutionLevel = 2;
    EXPECT_EQ(menusViewCheckedOf(sub("View", "Resolution")), Labels{"Auto"});
    choose(sub("View", "Resolution"), "Half");
    EXPECT_FALSE(app->autoResolution);
    EXPECT_EQ(app->resolutionLevel, 1);
    EXPECT_EQ(menusViewCheckedOf(sub("View", "Resolution")), Labels{"Half"});
    EXPECT_TRUE(layoutText().empty());  // nothing saved yet

    // Choosing Auto changes the switch alone. The stored level, 3 here, stays as it was.
    app->resolutionLevel = 3;
    choose(sub("View", "Resolution"), "Auto");
    EXPECT_TRUE(app->autoResolution);
    EXPECT_EQ(app->resolutionLevel, 3);
    const bool adaptive = app->adaptiveResolution;
    choose(sub("View", "Resolution"), "Adaptive Resolution");
    EXPECT_EQ(app->adaptiveResolution, !adaptive);
    EXPECT_TRUE(layoutText().empty());

    choose(menu("View"), "Show Frame Rate");  // a row that saves at once
    // The resolution settings reach the file through the save of an unrelated row, which shows
    // that the rows above changed the state and merely left the writing to a later save.
    EXPECT_EQ(layoutFile()["resolution"], "Auto");
    EXPECT_EQ(layoutFile()["adaptiveResolution"], !adaptive);
}

TEST_F(MenusViewTest, ViewSwitchesSayTheirStateAndSave) {
    // The table holds pointers to app's own switches, so one loop can set and read them all. A
    // null text marks a row whose status line is not checked.
    const struct {
        const char* row;
        bool* setting;
        const char* key;
        const char* on;
        const char* off;
    } cases[] = {
        {"Zoom Shows Comp Pixels", &app->compPixels, "compPixels",
         "Zoomed in, the viewer shows the comp's own pixels, as the video will have them",
         "Zoomed in, the viewer renders sharp at screen size (finer than the video)"},
        {"Use Proxies", &app->useProxies, "useProxies",
         "The viewer shows proxies where a video has one (export always uses the originals)",
         "The viewer shows the original videos"},
        {"Show Frame Rate", &app->showFrameRate, "showFrameRate", nullptr, nullptr},
        {"Show Physics Joints", &app->showJoints, "showJoints", nullptr, nullptr},
    };
    for (const auto& c : cases) {
        // The switch is forced to the opposite value first, so the result of the toggle is known
        // whatever the default is, and both directions are tried.
        for (const bool to : {true, false}) {
            SCOPED_TRACE(std::string(c.row) + (to ? " on" : " off"));
            *c.setting = !to;
            // Cleared so that the message read below has to come from this choice.
            app->statusText.clear();
            const Rows view = menu("View");
            EXPECT_EQ(menusViewRowOf(view, c.row)->checked, !to);
            choose(view, c.row);
            EXPECT_EQ(*c.setting, to);
            EXPECT_EQ(layoutFile()[c.key], to);
            if (c.on) { EXPECT_EQ(status(), to ? c.on : c.off); }
        }
    }
}

TEST_F(MenusViewTest, FitRunsThroughItsLabelWithAndWithoutAChord) {
    ViewerPanel* viewer = window->viewer();
    // The hook is called directly below, and calling an empty one would throw.
    ASSERT_TRUE(app->panelCommandHook);
    for (const bool bound : {true, false}) {
        SCOPED_TRACE(bound ? "bound" : "unbound");
        // In the second round the command has no chord. The row then shows no text, but the
        // command still has to run when called by its id.
        if (!bound) setShortcutKeys("view.fit", {});
        EXPECT_EQ(menusViewRowOf(menu("View"), "Fit Composition in Viewer")->detail, shortcutLabel("view.fit"));
        EXPECT_EQ(shortcutLabel("view.fit").empty(), !bound);
        // A marker value. The test asks only that fitting replaces it, not which zoom the viewer
        // ends up with.
        viewer->zoom = 7.5f;
        app->panelCommandHook("view.fit");
        EXPECT_NE(viewer->zoom, 7.5f);
    }
}

// ---- Layer ----

TEST_F(MenusViewTest, LayerRowsFollowTheFocusedLayer) {
    const core::ObjectId inner = app->createComp("Inner", 64, 64, core::FrameRate{30, 1}, kit::fixtureSeconds(2),
                                                 core::Color{0, 0, 0, 1}, 2, false);
    const core::ObjectId precomp = app->addLayer(fixture.comp, inner, 0);
    // The link is written straight into the layer, without an edit or an undo step, to get a
    // linked layer for the second case.
    app->project.layer(fixture.comp, precomp)->link = fixture.null;
    // These rows are present or absent depending on the layer. The loop checks both ways: a label
    // not named in a case must not be there, so "Retime", the two split rows and "Show Layer" must
    // be missing from all five.
    const std::vector<std::string> conditional = {"Dissolve Pre-comp", "Unlink Picture and Sound",
                                                  "Link Layers",       "Retime",
                                                  "Split into Words",  "Split into Letters",
                                                  "Open Pre-comp",     "Adjustment Layer",
                                                  "Hide Layer",        "Show Layer"};
    // "Link Layers" wants exactly two unlinked layers: it is there for solid and shape and goes
    // when the null is selected as well. A camera can be hidden but not made an adjustment layer.
    const struct {
        const char* what;
        core::ObjectId comp;
        core::ObjectId focused;
        std::vector<core::ObjectId> selected;
        std::vector<std::string> present;
    } cases[] = {
        {"no composition", {}, {}, {}, {}},
        {"linked pre-comp",
         fixture.comp,
         precomp,
         {precomp},
         {"Dissolve Pre-comp", "Unlink Picture and Sound", "Open Pre-comp", "Hide Layer"}},
        {"two unlinked",
         fixture.comp,
         fixture.solid,
         {fixture.solid, fixture.shape},
         {"Link Layers", "Adjustment Layer", "Hide Layer"}},
        {"three unlinked",
         fixture.comp,
         fixture.solid,
         {fixture.solid, fixture.shape, fixture.null},
         {"Adjustment Layer", "Hide Layer"}},
        {"camera", fixture.comp, fixture.camera, {fixture.camera}, {"Hide Layer"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        app->activeComp = c.comp;
        app->focusedLayer = c.focused;
        app->selectedLayers = c.selected;
        const Rows rows = menu("Layer");
        for (const std::string& label : conditional) {
            const bool wanted = std::find(c.present.begin(), c.present.end(), label) != c.present.end();
            EXPECT_EQ(menusViewRowOf(rows, label) != nullptr, wanted) << label;
        }
        // An id of 0 means no composition. The rows below are present in all cases, and a
        // composition is enough to enable them.
        const bool comp = c.comp.value != 0;
        for (const char* label : {"New Solid", "New Adjustment Layer", "New Camera", "New Light", "New 3D Model…"}) {
            EXPECT_EQ(menusViewRowOf(rows, label)->enabled, comp) << label;
        }
        for (const char* label :
             {"Rename", "Pre-compose", "Split Layer", "Send Layer Backward", "Remove All Effects", "Delete Layer"}) {
            EXPECT_EQ(menusViewRowOf(rows, label)->enabled, comp) << label;
        }
    }
    EXPECT_EQ(menusViewRowOf(menu("Layer"), "Rename")->detail, "Enter");
}

TEST_F(MenusViewTest, StackingRowsAtTheTopAndTheBottom) {
    const core::CompData* comp = app->project.comp(fixture.comp);
    // The layer list runs from top to bottom, so the first entry lies above the others.
    const core::ObjectId top = comp->layers.front().id;
    const core::ObjectId bottom = comp->layers.back().id;
    focus(top);
    EXPECT_FALSE(menusViewRowOf(menu("Layer"), "Bring Layer Forward")->enabled);
    focus(bottom);
    // The two ends behave differently: forward at the top is disabled, while backward at the
    // bottom can be chosen but changes nothing and must leave no undo step.
    const std::size_t steps = app->undoSteps.size();
    choose(menu("Layer"), "Send Layer Backward");
    EXPECT_EQ(app->undoSteps.size(), steps);
    choose(menu("Layer"), "Bring Layer Forward");
    EXPECT_EQ(lastUndoName(), "Move Layer");
    // One place up from the end: in a list of 5 layers the bottom one goes from index 4 to index
    // 3.
    EXPECT_EQ(app->project.layerIndex(fixture.comp, bottom), static_cast<std::int32_t>(comp->layers.size()) - 2);
}

TEST_F(MenusViewTest, TextSplitRowsFollowTheWordAndLetterCounts) {
    // A split is enabled when it would give more than one part. "Hello" is one word of five
    // letters, so just the letters row is enabled; "A" enables neither. Without any text both rows
    // are left out.
    const struct {
        const char* text;
        bool shown;
        bool words;
        bool letters;
    } cases[] = {{"Hello", true, false, true},
                 {"A", true, false, false},
                 {"", false, false, false},
                 {"Two words", true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        focus(app->addTextLayer(fixture.comp, "T", c.text, 24, 0));
        const Rows rows = menu("Layer");
        // ASSERT here, because both rows are dereferenced below when they should be there.
        ASSERT_EQ(menusViewRowOf(rows, "Split into Words") != nullptr, c.shown);
        ASSERT_EQ(menusViewRowOf(rows, "Split into Letters") != nullptr, c.shown);
        if (!c.shown) continue;
        EXPECT_EQ(menusViewRowOf(rows, "Split into Words")->enabled, c.words);
        EXPECT_EQ(menusViewRowOf(rows, "Split into Letters")->enabled, c.letters);
    }
    focus(fixture.solid);
    EXPECT_FALSE(menusViewRowOf(menu("Layer"), "Split into Words"));

    // The split selects the new layers and focuses the first; every byte is
    // a glyph 10 wide here.
    core::setGlyphLayout([](const core::TextStyle& style) {
        std::vector<core::GlyphBox> glyphs;
        for (std::size_t i = 0; i < style.text.size(); ++i) {
            core::GlyphBox g;
            g.index = static_cast<std::int64_t>(i);
            g.x = 10.0 * static_cast<double>(i);
            g.advance = 10;
            glyphs.push_back(g);
        }
        return glyphs;
    });
    focus(app->addTextLayer(fixture.comp, "Word", "Hey", 24, 0));
    choose(menu("Layer"), "Split into Letters");
    EXPECT_EQ(lastUndoName(), "Split into Letters");
    ASSERT_EQ(app->selectedLayers.size(), 3u);
    EXPECT_EQ(app->focusedLayer, app->selectedLayers.front());
    for (const core::ObjectId id : app->selectedLayers) EXPECT_TRUE(app->project.layer(fixture.comp, id));
    // The layout is set through a free function and TearDown does not touch it, so the test clears
    // it itself.
    core::setGlyphLayout({});
}

TEST_F(MenusViewTest, RemoveAllEffectsIsOneStep) {
    // The same effect three times: the copies count one by one, yet removing them is a single
    // step, so one undo brings back all three.
    for (const char* effect : {"oxle.rectMask", "oxle.rectMask", "oxle.rectMask"}) {
        app->addEffect(fixture.comp, fixture.solid, effect);
    }
    // Looks the layer up at each call, so no pointer to it is kept across the edits and the undo.
    const auto effects = [this] { return app->project.layer(fixture.comp, fixture.solid)->effects.size(); };
    ASSERT_EQ(effects(), 3u);
    focus(fixture.solid);
    choose(menu("Layer"), "Remove All Effects");
    EXPECT_EQ(effects(), 0u);
    EXPECT_EQ(lastUndoName(), "Remove All Effects");
    app->undo();
    EXPECT_EQ(effects(), 3u);

    // Through the shortcut command, the same; on a layer without effects no step.
    app->panelCommandHook("effect.removeAll");
    EXPECT_EQ(effects(), 0u);
    const std::size_t steps = app->undoSteps.size();
    // The layer is already empty after the first command, so this one has nothing to do and the
    // list of steps must not grow.
    app->panelCommandHook("effect.removeAll");
    EXPECT_EQ(app->undoSteps.size(), steps);
}

TEST_F(MenusViewTest, RetimeRowsAndResetSpeed) {
    core::FootageData clip;
    clip.path = "/nowhere/clip.mov";
    clip.width = 320;
    clip.height = 180;
    clip.video = true;
    clip.rate = core::FrameRate{30, 1};
    clip.duration = kit::fixtureSeconds(4);
    // Despite its name, precomp is a layer that shows the four-second clip and not a composition.
    const core::ObjectId precomp = app->addLayer(fixture.comp, app->importFootage("clip.mov", clip), 0);
    focus(precomp);
    EXPECT_FALSE(menusViewRowOf(menu("Layer"), "Retime"));
    // The Retime submenu is missing until the layer has a retime effect, which this call gives it.
    // The id is needed below to address the speed of that effect.
    const core::ObjectId effect = app->retimeEffect(fixture.comp, precomp, true);
    ASSERT_NE(effect.value, 0u);
    EXPECT_EQ(menusViewLabelsOf(sub("Layer", "Retime")), (Labels{"Freeze", "Reverse", "Reset Speed"}));

    // The switches read the layer when chosen: a second choice puts it back.
    const Rows retime = sub("Layer", "Retime");
    const std::size_t before = app->undoSteps.size();
    choose(retime, "Reverse");
    EXPECT_TRUE(core::retimeOf(*app->project.layer(fixture.comp, precomp)).reverse);
    EXPECT_EQ(app->undoSteps.size(), before + 1);  // one step, named by the document's retime edits
    choose(retime, "Reverse");
    EXPECT_FALSE(core::retimeOf(*app->project.layer(fixture.comp, precomp)).reverse);

    // Moves the speed away from its normal value so that the reset has something to do: 50 goes
    // back to 100, as one step of its own.
    app->setValue({fixture.comp, precomp, effect, "time.speed"}, core::Value{50.0}, app->time());
    const std::size_t steps = app->undoSteps.size();
    choose(sub("Layer", "Retime"), "Reset Speed");
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Reset Speed");
    EXPECT_DOUBLE_EQ(core::retimeOf(*app->project.layer(fixture.comp, precomp)).speed, 100);

    // A sound-only layer has no Freeze.
    core::FootageData sound;
    // Marked as sound without picture, so there is no frame to freeze; the other two rows still
    // apply.
    sound.path = "/nowhere/voice.wav";
    sound.audio = true;
    sound.audioOnly = true;
    const core::ObjectId voice = app->addLayer(fixture.comp, app->importFootage("voice.wav", sound), 0);
    app->retimeEffect(fixture.comp, voice, true);
    focus(voice);
    EXPECT_EQ(menusViewLabelsOf(sub("Layer", "Retime")), (Labels{"Reverse", "Reset Speed"}));
}

TEST_F(MenusViewTest, TheTimelinesContextMenuDropsTheNewRows) {
    TimelinePanel* timeline = window->timeline();
    focus(fixture.solid);
    // The row rectangles used below are read after a repaint, so that they match the window as it
    // is laid out now.
    repaint();
    const TimelinePanel::LayerRow* row = nullptr;
    for (const auto& r : timeline->layerRows) {
        if (r.id == fixture.solid) row = &r;
    }
    ASSERT_TRUE(row);
    ui::MouseEvent e;
    // Aims at the middle of the solid's row, so that the menu opens for this layer and not for a
    // neighbour.
    e.x = (row->row.left + row->row.right) / 2;
    e.y = (row->row.top + row->row.bottom) / 2;
    e.button = 3;
    timeline->openContextMenu(e);
    ASSERT_FALSE(root.popups().empty());
    // The cast gives null if the topmost popup is something other than a menu, which the ASSERT
    // below catches.
    const auto* open = dynamic_cast<const ui::Menu*>(root.popups().back().widget.get());
    ASSERT_TRUE(open);
    bool removeAll = false;
    for (const ui::MenuItem& item : open->items) {
        // The timeline's own "New Layer" submenu stays; the menu's creation rows go.
        EXPECT_FALSE(item.label.starts_with("New ") && item.label != "New Layer") << item.label;
        removeAll = removeAll || item.label == "Remove All Effects";
    }
    EXPECT_TRUE(removeAll);
}

// ---- Tools ----

TEST_F(MenusViewTest, ScriptsAreListedInByteOrder) {
    // With no scripts there are just the two fixed rows and no separator above them.
    EXPECT_EQ(menusViewLabelsOf(sub("Tools", "Scripts")), (Labels{"Run Script File…", "Open Scripts Folder"}));
    const fs::path dir = app->scriptsDir();
    // Written out of order, with a text file among them: the list has to be sorted, takes the .js
    // files alone and shows them without their ending. The files are empty, as none of them is
    // run.
    for (const char* name : {"b.js", "a.js", "notes.txt"}) write(dir / name, "");
    EXPECT_EQ(menusViewLabelsOf(sub("Tools", "Scripts")),
              (Labels{"a", "b", "-", "Run Script File…", "Open Scripts Folder"}));
    EXPECT_EQ(menusViewLabelsOf(menu("Tools")), (Labels{"Scripts", "Extension Commands", "-", "Expression Reference…",
                                                        "Check for Updates…", "Third-Party Licenses…"}));
    for (const ui::MenuItem& row : menu("Tools")) EXPECT_EQ(row.detail, "") << row.label;
}

TEST_F(MenusViewTest, ExtensionCommandsByPanel) {
    // An empty submenu is avoided by one disabled row that says there is nothing.
    const Rows none = sub("Tools", "Extension Commands");
    ASSERT_EQ(none.size(), 1u);
    EXPECT_EQ(none[0].label, "No extension commands");
    EXPECT_FALSE(none[0].enabled);

    ExtensionManifest first;
    first.id = "com.example.first";
    first.name = "First";
    first.version = "1.0.0";
    // Copied for the version, then given its own id and name, so that the window holds two
    // separate extensions.
    ExtensionManifest second = first;
    second.id = "com.example.second";
    second.name = "Second";
    window->addExtension(first);
    ScriptPanel* panel = window->addExtension(second);
    // The commands are set by hand, without a script that registers them. First gets none and so
    // has no entry in the submenu; Second keeps the order given here, Stagger before Align.
    panel->commands = {{"stagger", "Stagger"}, {"align", "Align"}};
    // The command is entered in the shortcut table first, and the chord is then set under the id
    // that the panel gives for it. Align gets no chord, so its row shows no text.
    ASSERT_TRUE(addExtensionShortcut(second.id, "stagger", "Stagger", "Second"));
    setShortcutKeys(panel->commandShortcutId("stagger"), {Chord{platform::Key::F9, 7}});
    const Rows rows = sub("Tools", "Extension Commands");
    ASSERT_EQ(menusViewLabelsOf(rows), Labels{panel->title});
    EXPECT_EQ(menusViewLabelsOf(rows[0].submenu), (Labels{"Stagger", "Align"}));
    EXPECT_EQ(rows[0].submenu[0].detail, shortcutLabel(panel->commandShortcutId("stagger")));
    // Rules out that the comparison above passed with both texts empty.
    EXPECT_FALSE(rows[0].submenu[0].detail.empty());
    EXPECT_EQ(rows[0].submenu[1].detail, "");
}

TEST_F(MenusViewTest, CheckForUpdatesDuringAnAutomaticCheckStartsNoSecond) {
    // Both are atomic because the checker runs on another thread while the test goes on. They are
    // locals captured by reference, so the test may not return before the check has ended.
    std::atomic<int> started = 0;
    std::atomic<bool> release = false;
    setUpdateChecker([&started, &release] {
        ++started;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return UpdateCheck{};
    });
    checkForUpdates(*app, false);
    ASSERT_TRUE(updateCheckRunning());
    choose(menu("Tools"), "Check for Updates…");
    // Let go only after the menu row was chosen, so the first check is certain to be still running
    // at that moment.
    release = true;
    // Keeps calling tickUpdates from the test's own thread until the check is over; after that
    // started can be read as the final count.
    while (updateCheckRunning()) {
        tickUpdates(*app, root);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(started, 1);
}

// ---- Window ----

TEST_F(MenusViewTest, WindowMenuRowsAndWorkspaces) {
    EXPECT_EQ(menusViewLabelsOf(menu("Window")),
              (Labels{"Project / Effect Controls", "Color Corrector", "Curve Animator / Text Animator", "Effects", "-",
                      "Workspace: Standard", "Workspace: 3D Space", "Workspace: Cut", "Workspace: Custom",
                      "Reset Workspace"}));
    for (const ui::MenuItem& row : menu("Window")) EXPECT_EQ(row.detail, "") << row.label;
    // In developer mode the last column also holds the plugin console, and the label of its switch
    // grows by that panel's title.
    window->setDeveloperMode(true);
    EXPECT_EQ(menu("Window")[3].label, "Effects / " + window->dockPanel("pluginConsole")->title);
    window->setDeveloperMode(false);

    window->applyWorkspace(MainWindow::kCut);
    Rows rows = menu("Window");
    // Takes off the four column switches and the separator. Columns that are shown are checked as
    // well and would mix with the workspace marks.
    rows.erase(rows.begin(), rows.begin() + 5);  // the column switches
    EXPECT_EQ(menusViewCheckedOf(rows), Labels{"Workspace: Cut"});
    choose(menu("Window"), "Workspace: Standard");
    EXPECT_EQ(window->workspace, MainWindow::kStandard);
    EXPECT_NE(layoutText().find("\"workspace\":"), std::string::npos);
}

TEST_F(MenusViewTest, ColumnSwitchShowsAColumnWhoseFirstPanelIsHidden) {
    // Leaves out curves but keeps textAnimator, so the column is on screen while its first panel
    // is not. The check mark follows the first panel and is therefore off.
    window->buildLayout({"project", "effectControls", "colorGrade", "textAnimator", "effects"});
    ASSERT_FALSE(window->panelShown("curves"));
    ASSERT_TRUE(window->panelShown("textAnimator"));
    const Rows rows = menu("Window");
    EXPECT_FALSE(menusViewRowOf(rows, "Curve Animator / Text Animator")->checked);
    choose(rows, "Curve Animator / Text Animator");
    EXPECT_TRUE(window->panelShown("curves"));
    // A second choice from the same open menu hides it again.
    choose(rows, "Curve Animator / Text Animator");
    EXPECT_FALSE(window->panelShown("curves"));
}

TEST_F(MenusViewTest, ResetWorkspaceInCustomForgetsTheArrangement) {
    window->applyWorkspace(MainWindow::kCustom);
    // Entering the custom workspace has filled customDock, and at this point it holds the default
    // arrangement to compare with at the end.
    const std::string defaults = window->customDock;
    window->dock->removeTab(window->dockPanel("effects"));
    // Stores the changed arrangement by hand. The ASSERT below makes sure that it differs from the
    // default; otherwise the last comparison would prove nothing.
    window->customDock = window->dock->saveLayout();
    ASSERT_NE(window->customDock, defaults);
    choose(menu("Window"), "Reset Workspace");
    // The reset keeps the workspace on Custom, brings the removed panel back and also replaces the
    // stored arrangement, so the old one does not return later.
    EXPECT_EQ(window->workspace, MainWindow::kCustom);
    EXPECT_TRUE(window->panelShown("effects"));
    EXPECT_EQ(window->customDock, defaults);
}

}  // namespace
}  // namespace oxle::app
