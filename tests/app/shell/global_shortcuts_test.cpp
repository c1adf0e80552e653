/*
 * Sends key presses to runGlobalShortcut and checks what they change in the application state. The
 * tests name commands by id, and the fixture looks up the chord in force, so a changed default key
 * doesn't break them. A result of true means that the key was used, even where nothing happened,
 * and false lets it pass on. Commands that other parts carry out are seen through hooks on the
 * state, which record their calls. The shortcut table is not part of that state, so a test that
 * changes it puts it back before it ends.
 */
#include "app/shell/global_shortcuts.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/state/shortcuts.h"
#include "core/model/retime.h"
#include "ui/widget.h"

namespace oxle::app {
namespace {

// Added to a chord's own modifiers to press the same key with Shift.
constexpr std::uint32_t kShift = 1;

class GlobalShortcutsTest : public kit::PanelKit {
protected:
    // The key press of the command's first chord in force, with extra modifiers.
    bool run(std::string_view id, std::uint32_t extraMods = 0) {
        const std::vector<Chord>& chords = shortcutKeys(id);
        EXPECT_FALSE(chords.empty()) << id << " has no chord";
        // The expectation above records a failure but goes on, and front() on an empty list is
        // undefined, so this has to return.
        if (chords.empty()) return false;
        return runGlobalShortcut(*app, ui::KeyEvent{chords.front().key, chords.front().mods | extraMods, false});
    }
    // Looks the composition up at each call, so the count is right after a command, an undo or a
    // redo has changed the project.
    std::size_t markers() const { return app->project.comp(fixture.comp)->markers.size(); }
};

TEST_F(GlobalShortcutsTest, ChordsRunTheirCommands) {
    // Undo and redo of one change.
    change();
    // The count is compared before and after, so it doesn't matter how many steps the fixture
    // itself left. An undone step leaves this list, and redo brings it back.
    const std::size_t steps = app->undoSteps.size();
    EXPECT_TRUE(run("edit.undo"));
    EXPECT_EQ(app->undoSteps.size(), steps - 1);
    EXPECT_TRUE(run("edit.redo"));
    EXPECT_EQ(app->undoSteps.size(), steps);

    // Save writes the project to its file.
    app->projectPath = (folder("Saved") / "film.oxle").string();
    EXPECT_TRUE(run("file.save"));
    EXPECT_TRUE(std::filesystem::exists(app->projectPath));
    EXPECT_FALSE(app->unsaved());

    // Delete takes only the selected marker while layers are selected.
    const std::size_t layers = app->project.comp(fixture.comp)->layers.size();
    app->selectedLayers = {fixture.solid};
    // A marker is selected by its time, here the fixture's marker at one second. With a layer
    // selected as well, the marker goes first and the layers stay. Afterwards -1 ticks means that
    // no marker is selected.
    app->selectedMarker = kit::fixtureSeconds(1);
    const std::size_t before = markers();
    EXPECT_TRUE(run("edit.delete"));
    EXPECT_EQ(markers(), before - 1);
    EXPECT_EQ(app->project.comp(fixture.comp)->layers.size(), layers);
    EXPECT_EQ(app->selectedMarker.ticks, -1);

    // The work area's end one frame past the last frame.
    const std::int64_t last = app->frameCount() - 1;
    app->setFrame(last);
    EXPECT_TRUE(run("comp.workEnd"));
    // The end of the work area is exclusive. In a composition of 100 frames the last is 99, and
    // the end is the time of frame 100, so the current frame is still inside.
    EXPECT_EQ(core::workArea(*app->project.comp(fixture.comp)).second, app->frameTime(last + 1));

    app->setFrame(3);
    EXPECT_TRUE(run("time.prev10"));
    // Ten frames back from 3 would be -7, and the move stops at the first frame.
    EXPECT_EQ(app->currentFrame, 0);

    std::vector<std::pair<core::EaseHandle, core::EaseHandle>> eases;
    // The hook takes the place of the code that would change keyframes, so only the two handles
    // are checked. They are the outgoing one at a third of the way with value 0 and the incoming
    // one at two thirds with value 1.
    app->easeHook = [&eases](core::EaseHandle out, core::EaseHandle in) {
        eases.emplace_back(out, in);
        return 0;
    };
    EXPECT_TRUE(run("anim.easyEase"));
    ASSERT_EQ(eases.size(), 1u);
    EXPECT_EQ(eases[0].first, (core::EaseHandle{1.0 / 3, 0}));
    EXPECT_EQ(eases[0].second, (core::EaseHandle{2.0 / 3, 1}));

    std::vector<std::pair<char, bool>> solos;
    app->soloPropertiesHook = [&solos](char letter, bool add) { solos.emplace_back(letter, add); };
    EXPECT_TRUE(run("props.position"));
    EXPECT_TRUE(run("props.position", kShift));
    // Shift isn't part of the command's chord. It still reaches the command and turns showing only
    // this property into adding it to those shown.
    EXPECT_EQ(solos, (std::vector<std::pair<char, bool>>{{'P', false}, {'P', true}}));

    // Ripple Cut has no chord of its own until the user gives it one.
    setShortcutKeys("tool.rippleCut", {Chord{platform::Key::F8, 2 | 4}});
    const bool ripple = app->rippleCutOn;
    EXPECT_TRUE(run("tool.rippleCut"));
    EXPECT_EQ(app->rippleCutOn, !ripple);
    // The table is shared by the whole process, so without this the chord would still be there in
    // later tests.
    resetShortcut("tool.rippleCut");

    std::vector<std::string> commands;
    app->panelCommandHook = [&commands](const std::string& id) { commands.push_back(id); };
    EXPECT_TRUE(run("anim.hold"));
    EXPECT_EQ(commands, std::vector<std::string>{"anim.hold"});

    // Purge says so; cancelling with no render running stays quiet.
    EXPECT_TRUE(run("edit.purge"));
    EXPECT_EQ(status(), "Purged all memory");
    EXPECT_TRUE(run("render.cancel"));
    // The line from the purge is still there, which shows that the cancel wrote nothing.
    EXPECT_EQ(status(), "Purged all memory");
}

TEST_F(GlobalShortcutsTest, TheStartPageTakesOnlyFourCommands) {
    // With the start page up, a command that isn't taken there gives false and has no effect. The
    // save therefore leaves neither a file nor a changed serial.
    app->home = true;
    const std::size_t items = app->project.items.size();
    const std::uint64_t serial = app->savedSerial;
    app->projectPath = (folder("Home") / "film.oxle").string();
    EXPECT_FALSE(run("file.save"));
    EXPECT_FALSE(std::filesystem::exists(app->projectPath));
    EXPECT_EQ(app->savedSerial, serial);
    EXPECT_FALSE(run("edit.undo"));

    // With the hooks unset the commands still count as used.
    EXPECT_TRUE(run("comp.new"));
    EXPECT_TRUE(run("file.newProject"));
    int dialogs = 0;
    app->newProjectHook = [&dialogs] { ++dialogs; };
    EXPECT_TRUE(run("comp.new"));
    EXPECT_EQ(dialogs, 1);
    // The hook only counts, and the item count hasn't moved. On the start page these commands ask
    // for the dialog and don't add anything to the project themselves.
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_TRUE(run("file.quit"));
    EXPECT_TRUE(app->quitRequested);
}

TEST_F(GlobalShortcutsTest, EscapeEndsTheEyedropperAndUnknownKeysPass) {
    int cancels = 0;
    // An eyedropper is active while this function is set, so an empty one is enough. Escape calls
    // the cancel function once, clears the pick and removes the hint from the status line.
    app->eyedropperPick = [](core::Color) {};
    app->eyedropperCancel = [&cancels] { ++cancels; };
    app->say("Move over the viewer to pick a colour");
    EXPECT_TRUE(runGlobalShortcut(*app, ui::KeyEvent{platform::Key::Escape, 0, false}));
    EXPECT_EQ(cancels, 1);
    EXPECT_FALSE(app->eyedropperPick);
    EXPECT_TRUE(status().empty());

    // A key bound to nothing passes on.
    EXPECT_FALSE(runGlobalShortcut(*app, ui::KeyEvent{platform::Key::NoKey, 0, false}));

    // An extension command is swallowed without a hook and handed on with one.
    ASSERT_TRUE(
        addExtensionShortcut("clock", "ext.clock.reset", "Reset Clock", "Clock", Chord{platform::Key::F9, 2 | 4}));
    EXPECT_TRUE(run("ext.clock.reset"));
    std::vector<std::string> ran;
    app->extensionCommandHook = [&ran](const std::string& id) { ran.push_back(id); };
    EXPECT_TRUE(run("ext.clock.reset"));
    EXPECT_EQ(ran, std::vector<std::string>{"ext.clock.reset"});
    // Removes by prefix, so it takes the command added above out of the shared table.
    removeExtensionShortcuts("ext.clock.");
}

TEST_F(GlobalShortcutsTest, ReverseFlipsAVideoLayerInOneStepEachTime) {
    // The footage is described by hand and its file doesn't exist. The rate, duration and video
    // flag are what make the layer one that can be retimed.
    core::FootageData clip;
    clip.path = "/nowhere/clip.mov";
    clip.width = 320;
    clip.height = 180;
    clip.video = true;
    clip.rate = core::FrameRate{30, 1};
    clip.duration = kit::fixtureSeconds(4);
    const core::ObjectId layer = app->addLayer(fixture.comp, app->importFootage("clip.mov", clip), 0);
    app->focusedLayer = layer;
    ASSERT_EQ(app->retimeEffect(fixture.comp, layer, false).value, 0u);
    // Taken after the import and the new layer, whose own steps mustn't count. A retime effect of
    // 0 above means the layer has none yet, and the first press has to create it within its one
    // step.
    const std::size_t steps = app->undoSteps.size();

    EXPECT_TRUE(run("layer.reverse"));
    EXPECT_NE(app->retimeEffect(fixture.comp, layer, false).value, 0u);
    EXPECT_TRUE(core::retimeOf(*app->project.layer(fixture.comp, layer)).reverse);
    EXPECT_TRUE(run("layer.reverse"));
    EXPECT_FALSE(core::retimeOf(*app->project.layer(fixture.comp, layer)).reverse);
    // The expected list is the present one cut back to the earlier count with two "Reverse"
    // entries added. Only the new steps are compared, whatever the setup called its own.
    EXPECT_EQ(undoNames(), [&] {
        std::vector<std::string> names = undoNames();
        names.resize(steps);
        names.insert(names.end(), {"Reverse", "Reverse"});
        return names;
    }());

    // A solid cannot be retimed: nothing changes, the key still counts.
    app->focusedLayer = fixture.solid;
    EXPECT_TRUE(run("layer.reverse"));
    EXPECT_EQ(app->undoSteps.size(), steps + 2);
    EXPECT_EQ(app->retimeEffect(fixture.comp, fixture.solid, false).value, 0u);
}

}  // namespace
}  // namespace oxle::app
