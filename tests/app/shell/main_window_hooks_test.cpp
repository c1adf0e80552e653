/*
 * Checks the callbacks that the main window puts into the application state, through which other
 * code asks questions, opens panels, finds what lies under a point and picks colours. Most tests
 * mount a window on the panel kit's root, call a hook directly, and then look at the popups, the
 * saved dock layout or the undo steps. The hooks depend on the window: one without a root answers
 * with fallbacks, and destroying a mounted one removes them. The eyedropper tests build on the
 * same fixture and add a GPU context.
 */
#include "app/shell/main_window_hooks.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <optional>
#include <variant>
#include <string>
#include <vector>

#include "app/dialogs/comp_settings_dialog.h"
#include "app/dialogs/project_dialogs.h"
#include "app/dialogs/render_dialog.h"
#include "app/kit/panel_kit.h"
#include "app/scripting/script_panel.h"
#include "app/shell/main_window.h"
#include "app/timeline/timeline_panel.h"
#include "gpu/context.h"
#include "ui/button.h"
#include "ui/color_picker.h"
#include "ui/dialog.h"
#include "ui/dock.h"

namespace oxle::app {
namespace {

using Json = nlohmann::json;

gpu::Context& computeDevice() {
    // Made on the first call and shared by later ones. No surface source is passed, so the context
    // belongs to no window. Creation has to succeed, because the result is dereferenced.
    static const std::unique_ptr<gpu::Context> context = [] {
        std::string error;
        auto made = gpu::Context::create(nullptr, &error);
        EXPECT_TRUE(made) << error;
        return made;
    }();
    return *context;
}

ExtensionManifest manifestOf(const std::string& id) {
    ExtensionManifest m;
    m.id = id;
    m.name = id;
    m.version = "1.0";
    return m;
}

class MainWindowHooksTest : public kit::PanelKit {
protected:
    void SetUp() override {
        // The flag is static and outlives a test, so it is reset before the window is built and
        // again in TearDown().
        ScriptPanel::developerMode = false;
        PanelKit::SetUp();
        window = mount(std::make_unique<MainWindow>(*app), 1440, 900);
    }
    void TearDown() override {
        ScriptPanel::developerMode = false;
        PanelKit::TearDown();
    }

    std::size_t popupCount() const { return root.popups().size(); }
    template <class D>
    D* topPopup() const {
        // Null stands both for no popup at all and for a top popup of another type. Only the
        // topmost one is looked at.
        return root.popups().empty() ? nullptr : dynamic_cast<D*>(root.popups().back().widget.get());
    }
    // The tab lists of the row above the timeline, left to right.
    std::vector<std::vector<std::string>> row() const {
        // Read from the dock's saved JSON: the first child of the root is the upper row, and each
        // of its children is a tab group. at() throws if the layout has another shape.
        const Json upper = Json::parse(window->dock->saveLayout()).at("root").at("children").at(0);
        std::vector<std::vector<std::string>> tabs;
        for (const Json& group : upper.at("children")) tabs.push_back(group.at("tabs").get<std::vector<std::string>>());
        return tabs;
    }
    static core::Vec2 centre(const ui::Widget& w) {
        return {(w.bounds.left + w.bounds.right) / 2, (w.bounds.top + w.bounds.bottom) / 2};
    }

    // Borrowed: the root owns the window as its content, so a test that removes the content must
    // clear this pointer too.
    MainWindow* window = nullptr;
};

TEST(AutosaveTimeText, ReadsTheStampAtTheEndOfTheStem) {
    // The stamp is read from the end of the stem, so the project name before it is optional.
    // "14-07-55" becomes "14:07", without the seconds, and a stem with no stamp comes back as it
    // is.
    const std::pair<const char*, const char*> cases[] = {
        {"/p/Autosaves/Film 2026-05-03 14-07-55.oxle", "14:07 on 2026-05-03"},
        {"/p/2026-05-03 14-07-55.oxle", "14:07 on 2026-05-03"},
        {"/p/Intro.oxle", "Intro"}};
    for (const auto& c : cases) EXPECT_EQ(autosaveTimeText(c.first), c.second) << c.first;
}

TEST_F(MainWindowHooksTest, TheRestoreQuestionNamesTheTimeAndCancelKeepsTheProject) {
    const std::string before = app->projectPath;
    // Remembered besides the path, because a project swapped in under the same path would not show
    // in the path alone.
    const std::uint64_t generation = app->projectGeneration;
    app->newerAutosaveHook("/p/Autosaves/Film 2026-05-03 14-07-55.oxle");
    auto* dialog = topPopup<ConfirmDialog>();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->title, "Restore Autosave?");
    EXPECT_EQ(dialog->okButton->label, "Restore");
    ASSERT_EQ(dialog->lines.size(), 3u);
    EXPECT_EQ(dialog->lines[0], "This project has an autosave from 14:07 on 2026-05-03 that is newer than its");
    EXPECT_EQ(dialog->lines[1], "last save - Oxle Zenthary may have closed unexpectedly.");
    key(platform::Key::Escape);
    EXPECT_EQ(popupCount(), 0u);
    EXPECT_EQ(app->projectPath, before);
    EXPECT_EQ(app->projectGeneration, generation);
}

TEST_F(MainWindowHooksTest, QuestionsAnswerOnceEach) {
    std::vector<bool> answers;
    // Both questions are open at once. confirm() answers the upper one with true and Escape the
    // lower one with false, which gives the expected order; a question that answered twice would
    // add an entry.
    for (int i = 0; i < 2; ++i) {
        app->confirmHook("Remove?", {"line"}, "Remove", [&answers](bool yes) { answers.push_back(yes); });
    }
    ASSERT_EQ(popupCount(), 2u);
    topPopup<ConfirmDialog>()->confirm();
    repaint();
    key(platform::Key::Escape);
    EXPECT_EQ(popupCount(), 0u);
    EXPECT_EQ(answers, (std::vector<bool>{true, false}));

    std::vector<std::optional<std::string>> texts;
    auto record = [&texts](std::optional<std::string> t) { texts.push_back(std::move(t)); };
    app->promptHook("Name", "first", "placeholder", "OK", record);
    auto* name = topPopup<NameDialog>();
    ASSERT_NE(name, nullptr);
    name->accept();
    repaint();
    app->promptHook("Name", "", "placeholder", "OK", record);
    key(platform::Key::Escape);
    // A cancelled prompt delivers nullopt and not an empty string, so a caller can tell it from an
    // accepted empty text.
    EXPECT_EQ(texts, (std::vector<std::optional<std::string>>{std::string("first"), std::nullopt}));

    int runs = 0;
    // This form has no answer to deliver: the action runs on confirmation and cancelling simply
    // leaves it out.
    app->confirmActionHook("Uninstall?", {"x"}, "Uninstall", [&runs] { ++runs; });
    key(platform::Key::Escape);
    EXPECT_EQ(runs, 0);
    app->newProjectHook();
    EXPECT_NE(topPopup<NewProjectDialog>(), nullptr);
}

TEST_F(MainWindowHooksTest, WithoutARootTheQuestionsDegrade) {
    AppState other;
    other.newProject();
    MainWindow loose(other);
    // This and the text below start with values other than the expected ones, so a hook that never
    // called back would fail the test.
    bool answered = true;
    other.confirmHook("t", {}, "OK", [&answered](bool yes) { answered = yes; });
    EXPECT_FALSE(answered);
    std::optional<std::string> text = "unchanged";
    other.promptHook("t", "x", "p", "OK", [&text](std::optional<std::string> t) { text = std::move(t); });
    EXPECT_FALSE(text);
    int runs = 0;
    other.confirmActionHook("t", {}, "OK", [&runs] { ++runs; });
    EXPECT_EQ(runs, 0);
    // With no dialog to show, nobody could answer the question, so the hook lets the quit go on
    // and clears the open flag itself.
    other.savePromptOpen = true;
    other.askToSaveHook();
    EXPECT_TRUE(other.quitRequested);
    EXPECT_FALSE(other.savePromptOpen);
    // Neither call has a result to check; they only have to return without a root.
    other.newProjectHook();
    other.showPanelHook("@shortcuts");
}

TEST_F(MainWindowHooksTest, HoldMakesOneStepOnlyWithSelectedKeys) {
    const core::PropertyRef position{fixture.comp, fixture.solid, {}, "transform.position"};
    const std::size_t steps = app->undoSteps.size();
    app->panelCommandHook("anim.hold");
    EXPECT_EQ(app->undoSteps.size(), steps);
    // Two keys of one property are selected, at zero and at two seconds. Holding both must add one
    // undo step and not one per key.
    app->keySelectionSetHook({{position, core::Time{}}, {position, kit::fixtureSeconds(2)}});
    EXPECT_EQ(app->keySelectionGetHook().size(), 2u);
    app->panelCommandHook("anim.hold");
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    // An unknown command is ignored, even while keys are selected.
    app->panelCommandHook("anim.nothing");
    EXPECT_EQ(app->undoSteps.size(), steps + 1);
    app->clearKeySelectionHook();
    EXPECT_TRUE(app->keySelectionGetHook().empty());
}

TEST_F(MainWindowHooksTest, OpenByNameFollowsItsTable) {
    app->showPanelHook("@compsettings");
    EXPECT_NE(topPopup<CompSettingsDialog>(), nullptr);
    key(platform::Key::Escape);
    // Names are matched with their case, so "@Render" opens nothing, and an unknown name is
    // ignored.
    for (const char* name : {"@Render", "@RENDER", "Timeline", "@nothing"}) {
        app->showPanelHook(name);
        EXPECT_EQ(popupCount(), 0u) << name;
    }
    // Composition settings need an active composition; without one the call neither opens a dialog
    // nor leaves a status message.
    app->activeComp = {};
    app->showPanelHook("@compsettings");
    EXPECT_EQ(popupCount(), 0u);
    EXPECT_TRUE(status().empty());
    for (const char* name : {"@plugins", "@licenses", "@shortcuts", "@ofxplugins", "@expressions"}) {
        app->showPanelHook(name);
        EXPECT_EQ(popupCount(), 1u) << name;
        // Closed before the next name is tried, since each must bring the count from zero to one.
        root.closePopup(nullptr);
        repaint();
    }

    // An extension panel goes right of the viewer; the second call only activates it.
    window->addExtension(manifestOf("clock"));
    app->showPanelHook("ext:clock");
    const auto placed = row();
    // The new panel gets a group of its own directly after the viewer's, at index 3 of six.
    ASSERT_EQ(placed.size(), 6u);
    EXPECT_EQ(placed[2], std::vector<std::string>{"viewer"});
    EXPECT_EQ(placed[3], std::vector<std::string>{"ext:clock"});
    app->showPanelHook("ext:clock");
    EXPECT_EQ(row(), placed);

    // A hidden built-in panel stays hidden; Effect Controls comes to the front.
    window->setPanelShown("curves", false);
    app->showPanelHook("curves");
    EXPECT_FALSE(window->panelShown("curves"));
    // Activating the project panel hides Effect Controls behind it. Without this step the panel
    // could already be in front and the last check would prove nothing.
    window->dock->activate(window->dockPanel("project"));
    repaint();
    EXPECT_FALSE(window->dockPanel("effectControls")->visible);
    app->showPanelHook("effectControls");
    repaint();
    EXPECT_TRUE(window->dockPanel("effectControls")->visible);
}

TEST_F(MainWindowHooksTest, PointsFindPanelsAndLayers) {
    // Over Effect Controls the hook answers with the focused layer, so the result depends on this
    // field and not only on the point.
    app->focusedLayer = fixture.solid;
    const ui::Panel& controls = *window->dockPanel("effectControls");
    const ui::Panel& timeline = *window->dockPanel("timeline");
    EXPECT_EQ(app->layerAtPointHook(centre(controls)), fixture.solid);
    EXPECT_EQ(app->layerAtPointHook({720, 20}), core::ObjectId{});  // the top bar
    EXPECT_EQ(app->layerAtPointHook({timeline.bounds.left + 4, timeline.bounds.top + 4}), core::ObjectId{});
    EXPECT_TRUE(app->overViewerHook(centre(*window->dockPanel("viewer"))));
    EXPECT_FALSE(app->overViewerHook(centre(controls)));
    // An id that names no layer of the project is answered with the empty id instead of being
    // passed on.
    app->focusedLayer = core::ObjectId{987654};
    EXPECT_EQ(app->layerAtPointHook(centre(controls)), core::ObjectId{});

    // The panels keep their bounds on the start page, so the hooks have to turn down points that
    // they accepted before.
    app->home = true;
    repaint();
    EXPECT_EQ(app->timelineDropIndexHook(centre(timeline)), -1);
    EXPECT_FALSE(app->overViewerHook(centre(*window->dockPanel("viewer"))));
}

// ---- The eyedropper ----

class EyedropperHookTest : public MainWindowHooksTest {
protected:
    void SetUp() override {
        MainWindowHooksTest::SetUp();
        // Picking needs a GPU context: with none set the eyedropper does not start, as the last
        // test shows.
        app->gpu = &computeDevice();
    }
    // The delivered colours are recorded and each one becomes an edit of
    // the solid's opacity.
    ui::ColorPicker::ColorCallback recorder() {
        return [this](ui::Color4f c) {
            delivered.push_back(c);
            // Red times 100 becomes the opacity, so a red of 0.5 sets 50. It is written at time
            // zero, where opacityNow() reads it.
            app->setValue(opacity(), core::Value{static_cast<double>(c.r) * 100}, core::Time{});
        };
    }
    core::PropertyRef opacity() const { return {fixture.comp, fixture.solid, {}, "transform.opacity"}; }
    double opacityNow() const {
        return std::get<double>(app->project.layer(fixture.comp, fixture.solid)
                                    ->transformProperty("transform.opacity")
                                    ->valueAt(core::Time{}));
    }

    std::vector<ui::Color4f> delivered;
};

TEST_F(EyedropperHookTest, HoverThenEscapeUndoesEverythingAndAPickIsOneStep) {
    const double before = opacityNow();
    const std::size_t steps = app->undoSteps.size();
    ui::ColorPicker::eyedropper()(recorder());
    ASSERT_TRUE(app->eyedropperPick) << status();
    // The hover really edits the project, setting the opacity to 50. Aborting must therefore
    // restore the old value, close the transaction and leave no step behind.
    app->eyedropperHover({0.5, 0.2, 0.1, 0.3});
    EXPECT_NE(opacityNow(), before);
    app->abortEyedropper();
    EXPECT_EQ(app->depth, 0);
    EXPECT_EQ(app->undoSteps.size(), steps);
    EXPECT_EQ(opacityNow(), before);

    ui::ColorPicker::eyedropper()(recorder());
    app->eyedropperHover({0.3, 0.2, 0.1, 0.5});
    // Copied first, so that the pick can still be delivered after cancelEyedropper() has ended the
    // session in the application state.
    auto pick = app->eyedropperPick;
    app->cancelEyedropper();
    pick({0.4, 0.2, 0.1, 0.25});
    EXPECT_EQ(app->depth, 0);
    // The hover and the pick end up in one step together, not one each.
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Pick Color");
    // The colours went in with alpha 0.3, 0.5 and 0.25, but each is delivered opaque.
    for (const ui::Color4f& c : delivered) EXPECT_EQ(c.a, 1.0f);
}

TEST_F(EyedropperHookTest, InsideAnOpenGestureThePickJoinsIt) {
    const std::size_t steps = app->undoSteps.size();
    app->beginTransaction("Text Animator Color");
    ui::ColorPicker::eyedropper()(recorder());
    ASSERT_TRUE(app->eyedropperPick);
    EXPECT_FALSE(app->eyedropperHover);  // no live colour inside the gesture
    app->abortEyedropper();
    // Aborting ends only the eyedropper; the surrounding gesture belongs to its caller and must
    // stay open, with a depth of 1.
    EXPECT_EQ(app->depth, 1);
    ui::ColorPicker::eyedropper()(recorder());
    auto pick = app->eyedropperPick;
    app->cancelEyedropper();
    pick({0.5, 0.5, 0.5, 1});
    // Only the final pick arrives: the aborted session delivered nothing.
    EXPECT_EQ(delivered.size(), 1u);
    EXPECT_EQ(app->depth, 1);
    app->endTransaction();
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Text Animator Color");
}

TEST_F(EyedropperHookTest, NoStartLeavesNoTransactionOpenAndAGoneWindowNoHooks) {
    app->gpu = nullptr;
    ui::ColorPicker::eyedropper()(recorder());
    EXPECT_FALSE(app->eyedropperPick);
    EXPECT_EQ(app->depth, 0);

    // Removing the content destroys the window. Its hooks must go with it, since a later call
    // would otherwise reach a window that no longer exists.
    root.setContent(nullptr);
    window = nullptr;
    EXPECT_FALSE(ui::ColorPicker::eyedropper());
    EXPECT_FALSE(app->showPanelHook);
    EXPECT_FALSE(app->confirmHook);
    EXPECT_FALSE(app->layerAtPointHook);
    EXPECT_FALSE(app->easeHook);
    EXPECT_FALSE(app->newerAutosaveHook);
    AppState::callHook(app->panelCommandHook, std::string("anim.hold"));
    // callHook() on an empty hook gives a default value, here 0, and not the -1 that the window's
    // own hook returns on the start page.
    EXPECT_EQ(AppState::callHook(app->timelineDropIndexHook, core::Vec2{1, 1}), 0);
}

}  // namespace
}  // namespace oxle::app
