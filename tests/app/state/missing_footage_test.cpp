// The missing-footage check on its thread and the three repairs, on real
// small files in the test's home and the recording fake of the dialogs.
#include "app/footage_fixture.h"

#include "app/state/preview.h"

namespace oxle::app::test {
namespace {

using MissingFootageTest = FootageTest;
using RelinkTest = FootageTest;

// Runs the same project through a real save and open with two, one and no files gone. The same
// missing files are then checked again without an announcement.
TEST_F(MissingFootageTest, AnOpenAnnouncesTheCountAndAFocusCheckDoesNot) {
    const fs::path dir = folder("open");
    const std::string present = picture(dir / "here.png", 4, 4);
    struct Case {
        int missing;
        std::string said;
    };
    // Each text is only the beginning of the expected message. With nothing missing, the message
    // of the open itself has to remain.
    for (const Case& c : {Case{2, "2 files are missing - right-click a red item in the Project panel to relink"},
                          Case{1, "1 file is missing - right-click a red item in the Project panel to relink"},
                          Case{0, "Opened "}}) {
        SCOPED_TRACE(c.missing);
        app->newProject();
        // One file that exists is in each project, so a check has footage to look at even in the
        // round without missing files.
        footage(present);
        for (int i = 0; i < c.missing; ++i) footage((dir / ("gone" + std::to_string(i) + ".mov")).string());
        const std::string path = (dir / "job.oxle").string();
        ASSERT_TRUE(core::saveProject(app->project, path));

        app->openPath(path, "");
        // The check runs on its own thread, so its result and its message can't be tested before
        // it has been taken in.
        settle();
        EXPECT_TRUE(app->statusText.starts_with(c.said)) << app->statusText;
        EXPECT_EQ(app->missingFootage().size(), static_cast<std::size_t>(c.missing));
        // The wish to announce is used up by the check that answered it. Left set, it would make
        // the next quiet check speak.
        EXPECT_FALSE(app->announceMissing);

        // Cleared so that a message from the second check would be seen.
        app->statusText.clear();
        app->requestMissingCheck(false);
        settle();
        EXPECT_EQ(app->statusText, "");
    }
}

TEST_F(MissingFootageTest, WithoutFootageNoCheckStartsAndTheAnnouncementIsDropped) {
    // The request alone only leaves a note of what is wanted. checkMissingFootage is what starts a
    // check or, as here with no footage in the project, drops the request.
    app->requestMissingCheck(true);
    app->checkMissingFootage();
    EXPECT_FALSE(app->missingCheck);
    EXPECT_FALSE(app->missingCheckPending);
    // If this stayed set, the first quiet check after footage is added would announce its count.
    EXPECT_FALSE(app->announceMissing);
}

TEST_F(MissingFootageTest, FoldersAndEmptyPathsCountAsMissingAndLinksAreFollowed) {
    const fs::path dir = folder("kinds");
    // A folder with the name of a movie: the path exists, but it is not a file that can be read as
    // footage.
    fs::create_directories(dir / "a.mov");
    const std::string file = picture(dir / "b.png", 4, 4);
    // A link counts by what it points to, so this one is present and the next, which leads
    // nowhere, is missing.
    fs::create_symlink(file, dir / "link.png");
    fs::create_symlink(dir / "nowhere.png", dir / "broken.png");
    const core::ObjectId folderItem = footage((dir / "a.mov").string());
    const core::ObjectId fileItem = footage(file);
    const core::ObjectId link = footage((dir / "link.png").string());
    const core::ObjectId broken = footage((dir / "broken.png").string());
    const core::ObjectId empty = footage("");
    const core::ObjectId comp = app->activeComp;

    app->requestMissingCheck(false);
    settle();
    EXPECT_TRUE(app->footageMissing(folderItem));
    EXPECT_FALSE(app->footageMissing(fileItem));
    EXPECT_FALSE(app->footageMissing(link));
    EXPECT_TRUE(app->footageMissing(broken));
    EXPECT_TRUE(app->footageMissing(empty));
    // An item that is not footage is not reported as missing.
    EXPECT_FALSE(app->footageMissing(comp));
    // The list follows the order in which the items were added.
    EXPECT_EQ(app->missingFootage(), (std::vector<core::ObjectId>{folderItem, broken, empty}));
}

TEST_F(MissingFootageTest, AFileComingBackIsLoggedAndThePreviewPurged) {
    // Only the folder is made here. The picture is written later in the test, which is how the
    // file comes back.
    const fs::path path = folder("back") / "a.png";
    const core::ObjectId item = footage(path.string());
    app->preview = std::make_unique<Preview>(*app);
    app->requestMissingCheck(false);
    settle();
    ASSERT_TRUE(app->footageMissing(item));
    // A value put in by hand as a witness: a purge sets it to 0, so it shows whether one took
    // place.
    app->preview->cachedFraction = 0.5;

    // Still missing: nothing is purged.
    app->requestMissingCheck(false);
    settle();
    EXPECT_EQ(app->preview->cachedFraction, 0.5);

    // The same path now holds a file, so the next check sees the item change from missing to
    // present. That change, not the check itself, is what triggers the log line and the purge.
    picture(path, 4, 4);
    app->requestMissingCheck(false);
    // The log is captured around settle because the line is written when the result is taken in,
    // not when the check is requested.
    const std::string log = logOf([&] { settle(); });
    EXPECT_NE(log.find("footage back: " + path.string() + "\n"), std::string::npos) << log;
    EXPECT_FALSE(app->footageMissing(item));
    EXPECT_EQ(app->preview->cachedFraction, 0);
}

// The check is stepped by hand instead of through settle, so the moment between two checks can be
// looked at.
TEST_F(MissingFootageTest, ARequestDuringACheckWaitsAndKeepsTheAnnouncement) {
    footage((folder("wait") / "gone.mov").string());
    app->requestMissingCheck(true);
    app->checkMissingFootage();
    ASSERT_TRUE(app->missingCheck);
    // Asks for a quiet check while an announcing one is running. The false must not cancel the
    // announcement already owed.
    app->requestMissingCheck(false);
    while (!app->missingCheck->done.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // One call does two things: it takes in the finished result and starts the check that was
    // waiting.
    app->checkMissingFootage();
    // The finished check was taken in, the waiting one started, nothing said yet.
    EXPECT_TRUE(app->missingCheck);
    // The owed announcement passes on to the second check, so the user gets one message, from the
    // latest result.
    EXPECT_TRUE(app->announceMissing);
    EXPECT_NE(app->statusText.find("1 file is missing"), 0u);
    settle();
    EXPECT_TRUE(app->statusText.starts_with("1 file is missing")) << app->statusText;
}

// The job folder moved from home/old to home/new: a.mov, b.mov and
// audio/c.wav are there now, and three missing items still name the old place.
class MovedJobTest : public FootageTest {
protected:
    // The base set-up has to run first, since it provides the application and the temporary home
    // used here.
    void SetUp() override {
        FootageTest::SetUp();
        // The qualified name is needed because the member home hides the function of the same
        // name.
        home = TemporaryHome::home();
        movie(home / "new/Job/footage/a.mov", 64, 48);
        movie(home / "new/Job/footage/b.mov", 64, 48);
        sound(home / "new/Job/audio/c.wav", 4800);
        // Nothing is ever written under old, so these three items are missing from the start.
        a = footage((home / "old/Job/footage/a.mov").string());
        b = footage((home / "old/Job/footage/b.mov").string());
        c = footage((home / "old/Job/audio/c.wav").string(), true);
    }

    // The path of a file in the job folder's new place, as the text that relinking stores.
    std::string moved(const std::string& rest) const { return (home / "new/Job" / rest).string(); }

    fs::path home;
    core::ObjectId a, b, c;
};

TEST_F(MovedJobTest, OneRelinkMovesTheOthersAlongInOneStep) {
    // Relinking takes the others along from the list of missing items, so a check has to fill that
    // list first.
    app->requestMissingCheck(false);
    settle();
    ASSERT_EQ(app->missingFootage().size(), 3u);
    const std::size_t steps = app->undoSteps.size();

    // Only a is named, but three are relinked. c lies in another folder than the chosen file, so
    // looking beside that file would not find it: the change from old to new in the path has to be
    // carried over.
    EXPECT_EQ(app->relinkFootage(a, moved("footage/a.mov")), 3);
    EXPECT_EQ(app->statusText, "Relinked 3 files");
    EXPECT_EQ(data(b).path, moved("footage/b.mov"));
    EXPECT_EQ(data(c).path, moved("audio/c.wav"));
    // The sound item keeps its kind when it is moved along.
    EXPECT_TRUE(data(c).audioOnly);
    // The list is already up to date without another check, though one is also asked for below.
    EXPECT_TRUE(app->missingFootage().empty());
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(app->undoSteps.back().name, "Relink Footage");
    EXPECT_TRUE(app->missingCheckPending);

    // One undo brings back the old paths of the items that were moved along too, since all changes
    // are in one step.
    app->undo();
    EXPECT_EQ(data(b).path, (home / "old/Job/footage/b.mov").string());
}

TEST_F(MovedJobTest, AFileBesideTheChosenOneIsFoundAndTheRestStayMissing) {
    // d was never under old/Job, so the change of folder does not lead to it. It is found by its
    // file name beside the chosen a.mov.
    picture(home / "new/Job/footage/d.png", 4, 4);
    const core::ObjectId d = footage((home / "elsewhere/d.png").string());
    const core::ObjectId e = footage((home / "old/Job/footage/e.mov").string());  // nowhere
    app->requestMissingCheck(false);
    settle();
    std::string error;
    // a, b and c follow the move and d is found beside a, which makes 4. e has no file in either
    // place and stays missing without failing the rest.
    EXPECT_EQ(app->relinkFootage(a, moved("footage/a.mov"), &error), 4);
    EXPECT_EQ(app->statusText, "Relinked 4 files · 1 still missing");
    EXPECT_EQ(error, "");
    EXPECT_EQ(data(d).path, moved("footage/d.png"));
    EXPECT_EQ(app->missingFootage(), std::vector<core::ObjectId>{e});
}

TEST_F(RelinkTest, AnotherKindOfFileIsRefused) {
    const fs::path dir = folder("kind");
    const std::string clip = movie(dir / "clip.mov", 64, 48);
    // The item's file does not exist, but its kind is known from the item, and that is what the
    // chosen file is compared with.
    const core::ObjectId voice = footage((dir / "voice.wav").string(), true);
    std::string error;
    // The count 0 means refused. The same reason goes to the status text and to the caller's
    // error, and the item keeps its path.
    EXPECT_EQ(app->relinkFootage(voice, clip, &error), 0);
    EXPECT_EQ(app->statusText, "Cannot relink clip.mov: not the same kind of file");
    EXPECT_EQ(error, app->statusText);
    EXPECT_EQ(data(voice).path, (dir / "voice.wav").string());
    // A composition has no file to relink, so it also gives 0.
    EXPECT_EQ(app->relinkFootage(app->activeComp, clip, &error), 0);

    // Replacing has the same rule on kinds as relinking but words its refusals by what the item
    // needs.
    EXPECT_FALSE(app->replaceFootage(voice, clip, &error));
    EXPECT_EQ(error, "A sound item needs a sound file");
    const core::ObjectId video = footage((dir / "v.mov").string());
    EXPECT_FALSE(app->replaceFootage(video, sound(dir / "s.wav", 480), &error));
    EXPECT_EQ(error, "This item needs a video or an image, not a sound file");
    // The ending is right but the content is no picture, so the refusal comes from trying to read
    // the file and not from its name.
    write(dir / "bad.png", "x");
    EXPECT_FALSE(app->replaceFootage(video, (dir / "bad.png").string(), &error));
    EXPECT_TRUE(error.starts_with("Cannot use bad.png: ")) << error;
}

TEST_F(RelinkTest, AFolderSearchRelinksWhatItFinds) {
    const fs::path found = folder("found");
    // One file lies a folder deeper and the other differs in upper and lower case from the name
    // looked for. Both have to be found.
    movie(found / "deep/a.mov", 64, 48);
    picture(found / "B.PNG", 4, 4);
    footage("/lost/a.mov");
    footage("/lost/b.png");
    footage("/lost/c.mov");
    app->requestMissingCheck(false);
    settle();
    app->relinkFromFolder(found.string());
    // a.mov and b.png are found, c.mov is not.
    EXPECT_EQ(app->statusText, "Relinked 2 files · 1 still missing");
    EXPECT_EQ(app->missingFootage().size(), 1u);

    // The message names just the last part of the chosen folder's path.
    app->relinkFromFolder(folder("empty").string());
    EXPECT_EQ(app->statusText, "None of the missing files is in empty or its folders");
}

TEST_F(RelinkTest, NamesFollowTheFileUnlessTheItemWasRenamed) {
    const fs::path dir = folder("names");
    const std::string target = picture(dir / "new.png", 4, 4);
    const core::ObjectId named = footage((dir / "old.png").string());
    const core::ObjectId renamed = footage((dir / "old2.png").string());
    // An item whose name no longer matches its file was named by the user, and that name must
    // survive a relink.
    app->renameItem(renamed, "Hero");
    EXPECT_EQ(followName(*app->project.item(named), data(named), target), "new.png");
    EXPECT_EQ(followName(*app->project.item(renamed), data(renamed), target), "");

    // Two items may be given the same file, and both count. They get the same path but differ in
    // their names.
    EXPECT_EQ(app->applyRelinks({{named, target}, {renamed, target}}), 2);
    EXPECT_EQ(app->project.item(named)->name, "new.png");
    EXPECT_EQ(app->project.item(renamed)->name, "Hero");
}

TEST_F(RelinkTest, ReplacingKeepsTheItemAndDropsTheProxy) {
    const fs::path dir = folder("replace");
    const core::ObjectId item = footage(movie(dir / "a.mov", 64, 48));
    ASSERT_TRUE(app->setFootageProxy(item, (dir / "a_proxy.mov").string(), "stamp"));
    // One entry belongs to the item to be replaced and one to another item, to show that only the
    // first goes.
    app->aiFramesStamps = {{item, "x"}, {app->activeComp, "y"}};
    const std::size_t items = app->project.items.size();

    EXPECT_TRUE(app->replaceFootage(item, picture(dir / "b.png", 4, 4)));
    EXPECT_EQ(app->statusText, "Replaced a.mov with b.png");
    // The item is changed in place, so its id stays valid and layers that use it need no change.
    EXPECT_EQ(app->project.items.size(), items);
    EXPECT_EQ(data(item).path, (dir / "b.png").string());
    // The proxy was made from the old file and would show the wrong picture if it were kept.
    EXPECT_TRUE(data(item).proxy.empty());
    // The facts about the file are read again: a movie has become a still.
    EXPECT_FALSE(data(item).video);
    EXPECT_EQ(app->project.item(item)->name, "b.png");
    ASSERT_EQ(app->aiFramesStamps.size(), 1u);
    EXPECT_EQ(app->aiFramesStamps[0].item, app->activeComp);
    EXPECT_EQ(app->undoSteps.back().name, "Replace Footage");
    // Only footage can be replaced, so a composition is refused.
    EXPECT_FALSE(app->replaceFootage(app->activeComp, (dir / "b.png").string()));
}

TEST_F(RelinkTest, TheDialogsOfferTheirFiltersAndRemember) {
    withWindow();
    const core::ObjectId missing = footage("/lost/a.MOV");
    const core::ObjectId present = footage(picture(folder("dlg") / "p.png", 4, 4));

    // No check has run yet, so the list of missing items is still empty and both dialogs decline,
    // although a.MOV is not there.
    app->showRelinkDialog({});
    EXPECT_EQ(app->statusText, "No footage is missing");
    app->showRelinkToFileDialog({});
    EXPECT_EQ(app->statusText, "No footage is missing");
    EXPECT_TRUE(dialogs->pending().empty());

    app->requestMissingCheck(false);
    settle();
    // Without an item, the dialog takes one from the missing list, here the only entry, a.MOV.
    app->showRelinkToFileDialog({});
    app->showRelinkDialog(missing);
    app->showReplaceFootageDialog(present);
    // A composition opens no dialog, so four calls leave three requests.
    app->showReplaceFootageDialog(app->activeComp);
    // This is the text of the folder dialog. The replace calls after it leave it in place.
    EXPECT_EQ(app->statusText, "Choose the folder the missing files are in now - its folders are searched too");
    const std::vector<platform::DialogRequest> shown = dialogs->pending();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0].id, 10);
    EXPECT_FALSE(shown[0].allowMany);
    ASSERT_EQ(shown[0].filters.size(), 2u);
    EXPECT_EQ(shown[0].filters[0].name, "Find a.MOV");
    // The ending is offered as the missing file spells it, in capitals.
    EXPECT_EQ(shown[0].filters[0].pattern, "MOV");
    EXPECT_EQ(shown[0].filters[1].name, "Videos, sound and images");
    EXPECT_EQ(shown[1].id, 15);
    EXPECT_EQ(shown[1].kind, platform::DialogKind::Folder);
    EXPECT_EQ(shown[2].id, 11);
    ASSERT_EQ(shown[2].filters.size(), 1u);
    EXPECT_EQ(shown[2].filters[0].pattern, AppState::kFootageFilter[0].pattern);
    // The dialog answers later, so the item it was opened for is remembered. The call with the
    // composition has not overwritten it.
    EXPECT_EQ(app->relinkTarget, present);
}

TEST_F(RelinkTest, PathsThatAreNotUtf8KeepTheirBytes) {
    const fs::path dir = folder("bytes");
    // A lone E9 byte is not valid UTF-8, though it is allowed in a Linux file name. The escape
    // ends at the dot, because a dot is not a hexadecimal digit.
    const std::string odd = (dir / "caf\xE9.png").string();
    picture(odd, 4, 4);
    app->import({odd});
    const core::ObjectId item = app->focusedItem;
    // The stored path has to keep the exact bytes, otherwise the file could not be opened again.
    EXPECT_EQ(data(item).path, odd);
    // For display the bad byte is replaced by U+FFFD, which is EF BF BD in UTF-8.
    EXPECT_EQ(app->statusText, "Imported caf\xEF\xBF\xBD.png");
}

}  // namespace
}  // namespace oxle::app::test
