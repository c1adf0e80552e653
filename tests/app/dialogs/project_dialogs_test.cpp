// The project dialogs in a headless root over an application state and a
// library in the test's temporary home.
#include "app/dialogs/project_dialogs.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app/library_ui_fixture.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "ui/button.h"
#include "ui/text_field.h"
#include "ui/widget_probe.h"

namespace oxle::app::test {
namespace {

using ui::test::key;
using ui::test::press;
using ui::test::release;

// Fixture shared by the dialog tests. The root's popup stack owns each opened dialog, and the
// tests hold raw pointers to it. A closed dialog stays alive until the next paint, so read its
// fields before that paint and not after it.
class ProjectDialogs : public LibraryUiTest {
protected:
    void SetUp() override {
        LibraryUiTest::SetUp();
        root.setContent(std::make_unique<ui::Widget>());
        root.content()->setBounds({0, 0, 900, 600});
        root.setSize(900, 600);
    }

    template <typename T>
    T* open(std::unique_ptr<T> dialog) {
        // The raw pointer is taken before the move hands ownership to the popup stack; afterwards
        // the unique_ptr is null.
        T* raw = dialog.get();
        dialog->centerIn({0, 0, 900, 600});
        root.openPopup(std::move(dialog), true);
        paint();
        return raw;
    }
    NewProjectDialog* openNew() { return open(std::make_unique<NewProjectDialog>(*app)); }

    bool isOpen() const { return !root.popups().empty(); }
    // Sends press and release through the root at the widget's centre, so the popup stack takes
    // part as it does for real input. It does not paint, so a test that looks at state renewed by
    // painting must call paint() itself.
    void click(const ui::Widget& w) {
        const float x = w.bounds.centerX(), y = w.bounds.centerY();
        root.dispatch(press(x, y));
        root.dispatch(release(x, y));
    }
    // Puts the text straight into the edit state, without key events, and moves the caret to its
    // end.
    void type(ui::SearchField& field, const std::string& text) {
        field.edit.text = text;
        field.edit.end(false);
    }
    // Everything the library folder holds, one level down.
    std::vector<std::string> libraryListing() const {
        std::vector<std::string> out;
        // The walk goes through all depths, so a project file inside a newly made folder would
        // show up as well as the folder itself.
        for (const auto& e : fs::recursive_directory_iterator(lib)) out.push_back(e.path().string());
        return out;
    }
};

TEST_F(ProjectDialogs, NewProjectStartsWithAFreeUntitledName) {
    EXPECT_EQ(openNew()->nameField->edit.text, "Untitled Project");
    root.closePopup(nullptr);
    // The name is picked when a dialog is built, so the folder is made between the two openings.
    // With "Untitled Project" taken, counting goes on at 2, not 1.
    write(lib + "Untitled Project/Untitled Project.oxle", "x");
    EXPECT_EQ(openNew()->nameField->edit.text, "Untitled Project 2");
}

TEST_F(ProjectDialogs, NewProjectRefusesBadAndTakenNamesAndCreatesNothing) {
    write(lib + "Demo/Demo.oxle", "x");
    // A folder without a project file in it takes the name as well.
    fs::create_directories(lib + "Shelf");
    const std::string forbidden = "A name without < > : \" / \\ | ? *";
    const struct {
        std::string typed;
        std::string error;
    } cases[] = {
        {"", "Give the project a name"},
        {"    ", "Give the project a name"},
        {"a/b", forbidden},
        {"a:b", forbidden},
        {"Demo", "A project called \"Demo\" already exists there"},
        {"  Shelf ", "A project called \"Shelf\" already exists there"},
    };
    NewProjectDialog* d = openNew();
    // Listed after the dialog is open, so the comparison at the end covers just the refused
    // attempts.
    const std::vector<std::string> before = libraryListing();
    for (const auto& c : cases) {
        // One dialog serves all the cases, so each refusal has to replace the message of the one
        // before. Outer spaces are dropped first: four spaces count as no name, and "  Shelf " is
        // reported as "Shelf".
        type(*d->nameField, c.typed);
        root.dispatch(key(platform::Key::Enter));
        EXPECT_EQ(d->error, c.error) << c.typed;
        EXPECT_TRUE(isOpen()) << c.typed;
    }
    EXPECT_EQ(libraryListing(), before);
    EXPECT_TRUE(app->projectPath.empty());
}

TEST_F(ProjectDialogs, LocationAnswersSwitchBetweenLibraryAndCustomFolder) {
    NewProjectDialog* d = openNew();
    // Opening the dialog installs this hook. The assertion ends the test before the loop could
    // call an empty one.
    ASSERT_TRUE(app->projectLocationHook);
    const std::string elsewhere = (TemporaryHome::home() / "Elsewhere").string();
    // A path of the form library/Reel/Reel.oxle is the layout the dialog makes by itself, so it
    // leaves customFolder empty. Loose.oxle lies directly in the library, which does not fit that
    // layout, so the library root becomes the custom folder, stored without its trailing slash.
    const struct {
        std::string chosen;
        std::string folder;  // customFolder afterwards
        std::string name;
        std::string target;
    } cases[] = {
        {elsewhere + "/Film.oxle", elsewhere, "Film", elsewhere + "/Film.oxle"},
        {lib + "Reel/Reel.oxle", "", "Reel", lib + "Reel/Reel.oxle"},
        {lib + "Loose.oxle", lib.substr(0, lib.size() - 1), "Loose", lib + "Loose.oxle"},
    };
    for (const auto& c : cases) {
        // Planted so that the empty error below proves that an answer clears an old message.
        d->error = "stale";
        app->projectLocationHook(c.chosen);
        paint();
        EXPECT_EQ(d->customFolder, c.folder) << c.chosen;
        EXPECT_EQ(d->nameField->edit.text, c.name) << c.chosen;
        EXPECT_EQ(d->nameField->edit.caret, c.name.size()) << c.chosen;
        EXPECT_EQ(d->target(), c.target) << c.chosen;
        EXPECT_TRUE(d->error.empty());
        EXPECT_EQ(d->useLibraryButton->visible, !c.folder.empty()) << c.chosen;
    }
    // Going back to the library drops the folder but keeps the name, so the target moves from
    // Loose.oxle in the library root to Loose/Loose.oxle.
    click(*d->useLibraryButton);
    paint();
    EXPECT_TRUE(d->customFolder.empty());
    EXPECT_FALSE(d->useLibraryButton->visible);
    EXPECT_EQ(d->target(), lib + "Loose/Loose.oxle");
}

TEST_F(ProjectDialogs, CreateSavesInTheCustomFolderOrInAFolderOfItsOwn) {
    std::vector<std::string> panels;
    app->showPanelHook = [&](const std::string& name) { panels.push_back(name); };
    const fs::path custom = folder("Shared");
    // Raised first, so that finding it false later shows that creating the project leaves the home
    // screen.
    app->home = true;
    NewProjectDialog* d = openNew();
    // The answer supplies both folder and name, so Create can be clicked without typing. The file
    // then goes straight into the chosen folder, with no subfolder of its own.
    app->projectLocationHook((custom / "Spot.oxle").string());
    click(*d->createButton);
    EXPECT_FALSE(isOpen());
    EXPECT_TRUE(fs::is_regular_file(custom / "Spot.oxle"));
    EXPECT_EQ(app->projectPath, (custom / "Spot.oxle").string());
    EXPECT_FALSE(app->home);
    EXPECT_EQ(panels, std::vector<std::string>{"@compsettings"});

    paint();  // the closed dialog is deleted and takes its hook along
    EXPECT_FALSE(app->projectLocationHook);
    // A new dialog starts in the library again: the custom folder of the first one is not carried
    // over, and " Trailer " loses its outer spaces before it becomes a folder and file name.
    d = openNew();
    type(*d->nameField, " Trailer ");
    root.dispatch(key(platform::Key::Enter));
    EXPECT_TRUE(fs::is_regular_file(lib + "Trailer/Trailer.oxle"));
}

TEST_F(ProjectDialogs, ChangeAsksForRequestSevenAndALateAnswerReachesNothing) {
    // The backend owns the fake from the next line on. This pointer is good only until the
    // previous backend is put back at the end of the test.
    auto* fakes = new platform::FakeDialogs;
    auto previous = platform::setDialogBackend(std::unique_ptr<platform::DialogBackend>(fakes));
    auto window = platform::Window::create("test", 100, 80);
    ASSERT_TRUE(window);
    app->window = window.get();
    NewProjectDialog* d = openNew();
    click(*d->changeButton);
    const std::vector<platform::DialogRequest> asked = fakes->pending();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].id, 7);
    EXPECT_EQ(asked[0].kind, platform::DialogKind::Save);
    // The proposed file lies directly in the library, without the folder that the project would
    // get if the location were left alone.
    EXPECT_EQ(asked[0].defaultName, lib + "Untitled Project.oxle");
    ASSERT_EQ(asked[0].filters.size(), 1u);
    EXPECT_EQ(asked[0].filters[0].name, "Oxle Zenthary project");
    EXPECT_EQ(asked[0].filters[0].pattern, "oxle");

    const std::string custom = folder("Out").string();
    app->projectLocationHook(custom + "/Ad.oxle");
    click(*d->changeButton);
    // Nobody has answered the first request, so it is still pending and the new one is at index 1.
    ASSERT_EQ(fakes->pending().size(), 2u);
    EXPECT_EQ(fakes->pending()[1].defaultName, custom + "/Ad.oxle");

    root.dispatch(key(platform::Key::Escape));
    paint();
    EXPECT_FALSE(isOpen());
    // The hook goes away with the dialog, so an answer that arrives later finds nothing to call.
    EXPECT_FALSE(app->projectLocationHook);
    // The app only borrows the window, so its pointer is cleared before the window is destroyed.
    app->window = nullptr;
    window.reset();
    platform::setDialogBackend(std::move(previous));
}

TEST_F(ProjectDialogs, SaveChangesQuitsOnlyWhenNothingIsLost) {
    change();
    auto* d = open(std::make_unique<SaveChangesDialog>(*app));
    EXPECT_EQ(d->name, "Untitled Project");
    // Raised by hand because the test opens the dialog directly; it has to be down again after the
    // closed dialog's last paint.
    app->savePromptOpen = true;
    click(*d->dontSaveButton);
    EXPECT_TRUE(app->quitRequested);
    paint();
    EXPECT_FALSE(app->savePromptOpen);

    // A save that fails closes without quitting.
    app->quitRequested = false;
    const fs::path blocker = TemporaryHome::home() / "blocker";
    // A regular file stands where the project's folder would have to be, so the save cannot
    // succeed.
    write(blocker, "file");
    app->projectPath = (blocker / "Held.oxle").string();
    d = open(std::make_unique<SaveChangesDialog>(*app));
    EXPECT_EQ(d->name, "Held");
    root.dispatch(key(platform::Key::Enter));
    EXPECT_FALSE(isOpen());
    EXPECT_FALSE(app->quitRequested);
    EXPECT_TRUE(app->unsaved());

    // An untitled project is saved into the library, then the program quits.
    app->projectPath.clear();
    // The change from the start of the test is still unsaved here, as neither Don't Save nor the
    // failed save cleared it.
    d = open(std::make_unique<SaveChangesDialog>(*app));
    click(*d->saveButton);
    EXPECT_TRUE(app->quitRequested);
    EXPECT_FALSE(app->unsaved());
    EXPECT_TRUE(fs::is_regular_file(lib + "Untitled Project/Untitled Project.oxle"));
}

TEST_F(ProjectDialogs, NameDialogShowsTheCheckAndEscapeCancels) {
    std::vector<std::string> seen;
    int cancels = 0;
    // An empty result accepts the name; any other text is shown as the error and keeps the dialog
    // open.
    auto check = [&](const std::string& typed) -> std::string {
        seen.push_back(typed);
        return typed == "taken" ? "That name is taken" : "";
    };
    auto* d = open(std::make_unique<NameDialog>("Rename", "taken", "Rename", check, "Name"));
    d->onCancel = [&] { ++cancels; };
    EXPECT_EQ(d->okButton->label, "Rename");
    EXPECT_EQ(d->field->placeholder, "Name");
    click(*d->okButton);
    EXPECT_EQ(d->error, "That name is taken");
    EXPECT_TRUE(isOpen());
    paint();
    type(*d->field, " fresh ");
    root.dispatch(key(platform::Key::Enter));
    // The check ran once per attempt and got the text as typed, outer spaces included. Trimming,
    // if wanted, is up to the check or its caller.
    EXPECT_EQ(seen, (std::vector<std::string>{"taken", " fresh "}));
    EXPECT_FALSE(isOpen());
    paint();
    // Looked at after the paint that deletes the dialog, so neither accepting nor deletion may
    // count as a cancel.
    EXPECT_EQ(cancels, 0);

    d = open(std::make_unique<NameDialog>("Ask", "", "OK", check, ""));
    d->onCancel = [&] { ++cancels; };
    root.dispatch(key(platform::Key::Escape));
    paint();
    EXPECT_FALSE(isOpen());
    EXPECT_EQ(cancels, 1);
}

TEST_F(ProjectDialogs, ConfirmRunsItsActionAfterLeavingTheStack) {
    int cancels = 0;
    std::vector<std::size_t> stackDuringAction;
    ConfirmDialog* d = nullptr;
    d = open(std::make_unique<ConfirmDialog>("Replace", std::vector<std::string>{"one", "two", "three"}, "Replace",
                                             [&] {
                                                 // A size of 0 shows that the dialog has left the
                                                 // stack before its action runs, so a dialog opened
                                                 // by the action is the sole popup.
                                                 stackDuringAction.push_back(root.popups().size());
                                                 root.openPopup(std::make_unique<ConfirmDialog>(
                                                                    "Next", std::vector<std::string>{"again"}, "OK",
                                                                    [] {}),
                                                                true);
                                             }));
    d->onCancel = [&] { ++cancels; };
    // The height grows with the lines: 180 for three here and 140 for the single line of the next
    // dialog, which makes 20 a line.
    EXPECT_EQ(d->bounds.height(), 180);
    root.dispatch(key(platform::Key::Enter));
    EXPECT_EQ(stackDuringAction, std::vector<std::size_t>{0});
    ASSERT_EQ(root.popups().size(), 1u);
    auto* next = dynamic_cast<ConfirmDialog*>(root.popups()[0].widget.get());
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->size.height, 140);
    EXPECT_TRUE(d->confirmed);  // closed, alive until the next paint
    paint();
    EXPECT_EQ(cancels, 0);

    bool ran = false;
    next->onCancel = [&] { ++cancels; };
    // Both callbacks are replaced while the dialog is open, so Escape must use the new ones.
    next->action = [&] { ran = true; };
    root.dispatch(key(platform::Key::Escape));
    paint();
    EXPECT_FALSE(ran);
    EXPECT_EQ(cancels, 1);
    EXPECT_TRUE(root.popups().empty());
}

}  // namespace
}  // namespace oxle::app::test
