// Replacing, opening and saving the project: new and created projects,
// save-as names, autosaves of untitled projects and the offer of a newer
// autosave, restoring one, failed opens, old files and files without a
// composition, remembered tabs, quitting and the start page, and the
// thumbnail with its write that never leaves half a file.
#include <fstream>

#include "app/app_state_fixture.h"

#include "app/state/library_settings.h"
#include "app/state/project_library.h"
#include "base/atomic_write.h"
#include "base/utf8.h"
#include "gpu/context.h"
#include "media/still_image.h"
#include "render/renderer.h"
#include "support/on_scope_exit.h"

namespace oxle::app::test {
namespace {

// Empty on purpose: it adds nothing to the base fixture and only gives these tests their own suite
// name. Tests that need a project already on disk use OpenTest further down.
class LifecycleTest : public AppStateTest {};

TEST_F(LifecycleTest, ANewProjectHoldsMainCompOutsideTheHistory) {
    const std::uint64_t generation = app->projectGeneration;
    // The change and the open tab give newProject something to clear. Without them, the checks for
    // an empty history, no unsaved work and no tabs could pass on a state that was that way from
    // the start.
    change();
    app->openTabs = {app->activeComp};
    app->newProject();
    EXPECT_EQ(app->projectGeneration, generation + 1);
    ASSERT_EQ(app->project.items.size(), 1u);
    EXPECT_EQ(app->project.items[0].name, "Main Comp");
    const core::CompData* comp = app->project.comp(app->activeComp);
    // Fatal, because the pointer is read on the next lines. It also proves that activeComp names
    // the one item of the new project and not a composition of the project left.
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->width, 1920);
    EXPECT_EQ(comp->duration.ticks, 3'528'000'000);
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_FALSE(app->unsaved());
    EXPECT_TRUE(app->openTabs.empty());
    EXPECT_EQ(app->focusedItem, app->activeComp);
    // A project without a path shows the bare program name. Once it has a file, the file's name
    // without its extension goes in front, as in "Spot - Oxle Zenthary".
    EXPECT_EQ(app->titleText(), "Oxle Zenthary");
}

TEST_F(LifecycleTest, CreatingAProjectSavesItAndOpensItsCompositionSettings) {
    std::vector<std::string> shown;
    // Records the panel ids in the order they are asked for, so the comparison below also fails on
    // a second or a wrong panel.
    app->showPanelHook = [&](const std::string& id) { shown.push_back(id); };
    app->home = true;
    // The test makes neither "new" nor "deep", so createProject has to create the missing parent
    // folders itself before it can save.
    const std::string path = (TemporaryHome::home() / "new" / "deep" / "Spot.oxle").string();
    app->createProject("Spot", path);
    EXPECT_TRUE(fs::exists(path));
    EXPECT_FALSE(app->home);
    EXPECT_FALSE(app->unsaved());
    EXPECT_EQ(app->statusText, "New project \"Spot\"");
    EXPECT_EQ(shown, (std::vector<std::string>{"@compsettings"}));
    EXPECT_EQ(app->titleText(), "Spot - Oxle Zenthary");
    EXPECT_EQ(library::loadList().front(), path);

    // A plain file stands where the project's folder would have to be. Creating that folder must
    // fail whatever the user's rights are, which makes this a dependable way to force the error.
    const fs::path blocker = folder("blocked") / "file";
    write(blocker, "x");
    app->createProject("Nope", (blocker / "Nope.oxle").string());
    EXPECT_TRUE(app->statusText.starts_with("Couldn't create the project: ")) << app->statusText;
    // Spot was open with a path just before, so the empty path shows that a failed create doesn't
    // leave the new project tied to Spot's file.
    EXPECT_TRUE(app->projectPath.empty());
}

TEST_F(LifecycleTest, SaveAsAddsTheExtensionOnlyWhenItIsMissing) {
    struct Case {
        std::string chosen;
        std::string saved;
    };
    const fs::path dir = folder("saves");
    // The extension is compared with its case: "clip" becomes "clip.oxle", "clip.oxle" stays as it
    // is, and "clip.OXLE" doesn't count as having it and becomes "clip.OXLE.oxle".
    const Case cases[] = {{"clip", "clip.oxle"}, {"clip.oxle", "clip.oxle"}, {"clip.OXLE", "clip.OXLE.oxle"}};
    for (const Case& c : cases) {
        // A new change in every round, so that unsaved() has something to clear. The second round
        // writes over the file of the first, which makes the path check the one that tells them
        // apart.
        change();
        app->saveAs((dir / c.chosen).string());
        EXPECT_EQ(app->projectPath, (dir / c.saved).string());
        EXPECT_TRUE(fs::exists(dir / c.saved)) << c.saved;
        EXPECT_FALSE(app->unsaved());
        EXPECT_EQ(app->statusText, "Saved " + app->projectPath);
    }
    EXPECT_FALSE(fs::exists(dir / "clip.oxle.oxle"));
}

TEST_F(LifecycleTest, SavingAnUntitledProjectAsksForANameInstead) {
    change();
    // With no path there is nowhere to write, so save() must leave both the path and the unsaved
    // mark alone until a name is chosen.
    app->save();
    EXPECT_TRUE(app->projectPath.empty());
    EXPECT_TRUE(app->unsaved());
}

TEST_F(LifecycleTest, AutoSaveGivesAnUntitledProjectAFreeLibraryName) {
    app->autoSave();  // nothing changed: nothing written
    EXPECT_TRUE(app->projectPath.empty());

    change();
    app->autoSave();
    // Unlike save(), autoSave doesn't wait for a name: it takes one in the library and makes that
    // the project's path, so later saves go to the same file.
    EXPECT_EQ(app->projectPath, library::libraryPath("Untitled Project"));
    EXPECT_TRUE(fs::exists(app->projectPath));
    EXPECT_FALSE(app->unsaved());

    // Drops the path, so the next autosave has to pick a name again. "Untitled Project" is now
    // taken on disk, which is why the second one gets " 2".
    app->newProject();
    change();
    app->autoSave();
    EXPECT_EQ(app->projectPath, library::libraryPath("Untitled Project 2"));
    EXPECT_TRUE(fs::exists(app->projectPath));
}

// Starts each test with a project file at open/proj.oxle that holds one layer. The file is written
// straight through core, so the app itself still has no path and its change still counts as
// unsaved. Tests that need the file open call openPath first.
class OpenTest : public AppStateTest {
protected:
    void SetUp() override {
        AppStateTest::SetUp();
        path = (folder("open") / "proj.oxle").string();
        change();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its file.
        ASSERT_TRUE(core::saveProject(app->project, path));
    }
    // Creates the autosave folder but only returns the file's path; the caller writes the file.
    // The name is the project's name, a space and the stamp, and restoreAutosave shows that stamp
    // in its status text.
    fs::path autosave(const std::string& stamp) const {
        fs::create_directories(library::autosaveDir(path));
        return fs::path(library::autosaveDir(path)) / ("proj " + stamp + ".oxle");
    }
    std::string path;
};

TEST_F(OpenTest, OpeningOffersAnAutosaveOnlyWhenItIsMoreThanASecondNewer) {
    std::vector<std::string> offered;
    app->newerAutosaveHook = [&](const std::string& file) { offered.push_back(file); };
    const fs::path newer = autosave("2030-01-01 00-00-00");
    ASSERT_TRUE(core::saveProject(app->project, newer));

    // One second apart is not enough for an offer; two seconds, further down, are. The name says
    // 2030 in both rounds, so the decision comes from the modification times and not from the
    // stamp in the name.
    setModified(path, 1'000'000);
    setModified(newer, 1'000'001);
    app->openPath(path, "");
    EXPECT_TRUE(offered.empty());
    EXPECT_EQ(app->statusText, "Opened " + path);
    EXPECT_FALSE(app->unsaved());
    EXPECT_EQ(app->projectPath, path);
    EXPECT_TRUE(app->missingCheckPending);

    setModified(newer, 1'000'002);
    app->openPath(path, "");
    EXPECT_EQ(offered, (std::vector<std::string>{newer.string()}));
}

TEST_F(OpenTest, ARestoredAutosaveStandsInForTheRealProject) {
    app->openPath(path, "");
    change();
    const fs::path file = autosave("2020-01-01 00-00-05");
    ASSERT_TRUE(core::saveProject(app->project, file));
    const std::size_t layers = app->project.comp(app->activeComp)->layers.size();
    // Takes the open project back to one layer while the autosave holds two, so the layer count
    // below can only come from the restored file.
    app->undo();

    app->restoreAutosave(file.string());
    // The path stays that of the real project, never that of the autosave. Otherwise the save
    // below would write into the autosave folder and leave proj.oxle old.
    EXPECT_EQ(app->projectPath, path);
    EXPECT_EQ(app->titleText(), "proj - Oxle Zenthary");
    // The restored content differs from what proj.oxle holds, so it must count as unsaved until
    // the save below writes it there.
    EXPECT_TRUE(app->unsaved());
    EXPECT_EQ(app->statusText, "Restored the autosave of 2020-01-01 00-00-05 - Save keeps it");
    EXPECT_EQ(app->project.comp(app->activeComp)->layers.size(), layers);
    // The state left behind was changed by the undo, so it was kept as an autosave first.
    EXPECT_EQ(library::autosaves(path).size(), 2u);

    app->save();
    EXPECT_FALSE(app->unsaved());
    core::Project saved;
    ASSERT_TRUE(core::loadProject(path, saved));
    EXPECT_EQ(saved.comp(app->activeComp)->layers.size(), layers);
}

TEST_F(OpenTest, AFailedOpenChangesNothing) {
    app->openPath(path, "");
    change();
    // A full copy, so that the comparison after the failed open covers the whole project and not
    // just a few fields.
    const core::Project before = app->project;
    const std::uint64_t generation = app->projectGeneration;
    const std::uint64_t serial = app->changeSerial();
    const std::string missing = (folder("open") / "missing.oxle").string();
    app->openPath(missing, "");
    EXPECT_TRUE(app->statusText.starts_with("Open failed: ")) << app->statusText;
    EXPECT_EQ(app->project, before);
    EXPECT_EQ(app->projectPath, path);
    // The generation and the change serial must both stand still: a failed open is neither a new
    // project nor an edit, even though the open project was saved on the way.
    EXPECT_EQ(app->projectGeneration, generation);
    EXPECT_EQ(app->changeSerial(), serial);
    EXPECT_FALSE(app->unsaved());  // saved before the other file was tried
}

TEST_F(OpenTest, AFailedOpenSaysItsReasonInUtf8) {
    // The reader quotes the byte it stopped at; random bytes need not be UTF-8.
    const std::string junk = (folder("open") / "junk.oxle").string();
    {
        // The inner block closes the stream, so the bytes are on disk before openPath reads them.
        std::ofstream out(junk, std::ios::binary);
        // 0xA5 is a continuation byte in UTF-8 and never starts a character, so one such byte
        // quoted raw would already make the status text invalid.
        out << "\xA5\xA5\xA5\xA5";
    }
    app->openPath(junk, "");
    EXPECT_TRUE(app->statusText.starts_with("Open failed: ")) << app->statusText;
    EXPECT_TRUE(base::isValidUtf8(app->statusText)) << app->statusText;
}

TEST_F(OpenTest, OpeningAnotherProjectAutosavesTheOneLeftButReopeningDoesNot) {
    app->openPath(path, "");
    change();
    app->openPath(path, "");  // the same project: its changes are dropped, not saved
    core::Project onDisk;
    ASSERT_TRUE(core::loadProject(path, onDisk));
    // One layer is what SetUp wrote. Two would mean that reopening had saved the change first.
    EXPECT_EQ(onDisk.comp(app->activeComp)->layers.size(), 1u);

    const std::string other = (folder("open") / "other.oxle").string();
    ASSERT_TRUE(core::saveProject(app->project, other));
    // Made while proj.oxle is still the open project; the copy in other.oxle was written before
    // it. The second layer can therefore reach proj.oxle only through the save that happens on
    // leaving.
    change();
    app->openPath(other, "");
    ASSERT_TRUE(core::loadProject(path, onDisk));
    // Looks up the composition through the loaded file's own first item, since activeComp now
    // belongs to the other project.
    EXPECT_EQ(onDisk.comp(onDisk.items[0].id)->layers.size(), 2u);
}

TEST_F(OpenTest, TabsAreRememberedPerProjectAndComeBack) {
    app->openPath(path, "");
    const core::ObjectId first = app->activeComp;
    const core::ObjectId second = app->createComp("Second", 640, 360, core::FrameRate{25, 1},
                                                  core::Time{core::kTicksPerSecond}, core::Color{0, 0, 0, 1}, 2, false);
    // The second composition has to be in the file, or its tab would have nothing to point at
    // after the reopen.
    app->save();
    // No item has the id 777, so this tab must be gone after the reopen, while the other two keep
    // their order with the second composition first.
    app->openTabs = {second, first, core::ObjectId{777}};
    app->activeComp = second;
    app->newProject();  // remembers the tabs of the project left

    app->openPath(path, "");
    EXPECT_EQ(app->openTabs, (std::vector<core::ObjectId>{second, first}));
    EXPECT_EQ(app->activeComp, second);
    EXPECT_EQ(app->focusedItem, second);
}

TEST_F(OpenTest, AProjectWithoutACompositionKeepsItsItemsAndGetsMainComp) {
    core::Project bare;
    bare.items.push_back(core::Item{core::ObjectId{5}, "Red", {}, core::SolidData{core::Color{1, 0, 0, 1}, 10, 10}});
    // One above the only id in use, 5, so the composition added on opening can't get the id of the
    // solid.
    bare.nextId = 6;
    const std::string file = (folder("open") / "bare.oxle").string();
    ASSERT_TRUE(core::saveProject(bare, file));
    app->openPath(file, "");
    ASSERT_EQ(app->project.items.size(), 2u);
    EXPECT_EQ(app->project.items[0].name, "Red");
    const core::CompData* comp = app->project.comp(app->activeComp);
    ASSERT_NE(comp, nullptr);
    // The added composition takes its size from the current defaults for new compositions, since
    // the file has none to go by.
    EXPECT_EQ(comp->width, app->newCompDefaults.width);
    // Adding Main Comp is no step the user could undo, yet the project is unsaved because the file
    // on disk doesn't contain the composition.
    EXPECT_TRUE(app->undoSteps.empty());
    EXPECT_TRUE(app->unsaved());
    EXPECT_EQ(app->focusedItem, app->activeComp);
}

TEST_F(OpenTest, OldVideoItemsWithoutABitDepthGetOne) {
    core::FootageData video;
    video.path = (folder("open") / "gone.mp4").string();
    video.video = true;
    // Zero stands for an item saved without a bit depth. The file it names doesn't exist, so the 8
    // expected below is a fallback and not a value read from the video.
    video.bitDepth = 0;
    video.legalRange = false;
    app->importFootage("gone", video);
    const std::string file = (folder("open") / "old.oxle").string();
    ASSERT_TRUE(core::saveProject(app->project, file));
    app->openPath(file, "");
    // Points into the project's own items, so it stays valid only as long as the list isn't
    // changed.
    const core::FootageData* footage = nullptr;
    for (const core::Item& item : app->project.items) {
        if (const auto* f = std::get_if<core::FootageData>(&item.data)) footage = f;
    }
    ASSERT_NE(footage, nullptr);
    EXPECT_EQ(footage->bitDepth, 8);
    EXPECT_FALSE(footage->legalRange);  // the video could not be opened: nothing else is read
}

TEST_F(LifecycleTest, QuittingAsksOnceWaitsForTheRenderAndOtherwiseQuits) {
    int asked = 0;
    app->askToSaveHook = [&] { ++asked; };
    app->requestQuit();  // nothing to save
    EXPECT_TRUE(app->quitRequested);
    EXPECT_EQ(asked, 0);

    app->quitRequested = false;
    change();
    app->requestQuit();
    // The first request opened the question, so the second must not ask again: the count stays at
    // one.
    app->requestQuit();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(app->savePromptOpen);
    EXPECT_FALSE(app->quitRequested);

    app->savePromptOpen = false;
    // The change is still unsaved, but a running render is looked at first: the user gets the
    // message to wait and no second question.
    app->exporter = std::make_unique<FakeExporter>(true);
    app->requestQuit();
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(app->quitRequested);
    EXPECT_EQ(app->statusText, "Wait for the render to finish (or cancel it with Esc)");
}

TEST_F(OpenTest, TheSystemsQuitKeepsTheWorkAsAnAutosaveThatTheNextOpenOffers) {
    app->openPath(path, "");
    // Sets the file's time far back, so the autosave written below is certainly more than a second
    // newer. With both written in the same moment, the next open would offer nothing.
    setModified(path, 1'000'000);
    change();
    int asked = 0;
    app->askToSaveHook = [&] { ++asked; };
    app->requestQuit();  // the question is open when the system's request comes
    ASSERT_TRUE(app->savePromptOpen);

    // Neither asks again nor waits for the open question: it writes the work to an autosave and
    // quits. The project's own file must stay untouched, as the user never said to save.
    app->quitKeepingWork();
    EXPECT_TRUE(app->quitRequested);
    EXPECT_EQ(asked, 1);
    core::Project onDisk;
    ASSERT_TRUE(core::loadProject(path, onDisk));
    EXPECT_EQ(onDisk.comp(app->activeComp)->layers.size(), 1u) << "the saved file stays as it was";
    const std::vector<library::Entry> kept = library::autosaves(path);
    ASSERT_EQ(kept.size(), 1u);
    ASSERT_TRUE(core::loadProject(kept.front().path, onDisk));
    EXPECT_EQ(onDisk, app->project);
    app->quitKeepingWork();  // nothing changed since: no second autosave
    EXPECT_EQ(library::autosaves(path).size(), 1u);

    // A second application state plays the next start of the program. It shares only the files on
    // disk with the first, so the offer must come from those.
    AppState next;
    next.newProject();
    std::vector<std::string> offered;
    next.newerAutosaveHook = [&](const std::string& file) { offered.push_back(file); };
    next.openPath(path, "");
    EXPECT_EQ(offered, (std::vector<std::string>{kept.front().path}));
}

TEST_F(LifecycleTest, TheSystemsQuitSavesUntitledWorkInTheLibraryAndWaitsForNoRender) {
    app->home = true;
    app->quitKeepingWork();  // the start page: nothing to keep
    EXPECT_TRUE(app->quitRequested);
    EXPECT_FALSE(fs::exists(library::libraryPath("Untitled Project")));

    app->home = false;
    app->quitRequested = false;
    change();
    // The same running render makes requestQuit and goHome refuse; the system's request must go
    // through regardless.
    app->exporter = std::make_unique<FakeExporter>(true);
    app->quitKeepingWork();
    EXPECT_TRUE(app->quitRequested);
    // With no project file there is no autosave folder to use, so the work gets a library name
    // just as autoSave would give it.
    EXPECT_EQ(app->projectPath, library::libraryPath("Untitled Project"));
    core::Project onDisk;
    ASSERT_TRUE(core::loadProject(app->projectPath, onDisk));
    EXPECT_EQ(onDisk, app->project);
}

TEST_F(LifecycleTest, GoingHomeSavesTheProjectUnlessARenderRuns) {
    app->exporter = std::make_unique<FakeExporter>(true);
    EXPECT_FALSE(app->goHome());
    EXPECT_EQ(app->statusText, "Wait for the render to finish (or cancel it with Esc)");
    EXPECT_FALSE(app->home);

    app->exporter.reset();
    change();
    // Set by hand so that the check below can see going home stop the playback.
    app->playing = true;
    EXPECT_TRUE(app->goHome());
    EXPECT_TRUE(app->home);
    EXPECT_FALSE(app->playing);
    EXPECT_TRUE(fs::exists(library::libraryPath("Untitled Project")));
    // The work was saved under a library name first, and only then was the project let go, so
    // nothing is lost by the empty path.
    EXPECT_TRUE(app->projectPath.empty());
    EXPECT_EQ(app->titleText(), "Oxle Zenthary");
}

TEST(ThumbnailSize, KeepsTheAspectInsideFourHundredByTwoHundredTwentyFive) {
    struct Case {
        std::int32_t w, h, outW, outH;
    };
    // The smaller of 400/w and 225/h is the scale. 1000x4000 gives 225/4000 = 0.05625, so the
    // width is 56.25 and becomes 56. 100000x1 gives a height of 0.004, which is raised to 1
    // because an image needs at least one row; 1x100000 is the same for the width.
    const Case cases[] = {{4000, 1000, 400, 100},
                          {1000, 4000, 56, 225},
                          {1920, 1080, 400, 225},
                          {100000, 1, 400, 1},
                          {1, 100000, 1, 225}};
    for (const Case& c : cases) {
        EXPECT_EQ(thumbnailSize(c.w, c.h), (std::pair<std::int32_t, std::int32_t>{c.outW, c.outH}))
            << c.w << "x" << c.h;
    }
}

TEST_F(LifecycleTest, AnInterruptedWriteLeavesThePreviousFileReadable) {
    const fs::path dir = folder("thumbs");
    const std::string target = (dir / "thumb.png").string();
    media::Image old;
    old.width = 2;
    old.height = 1;
    // Four bytes per pixel, red, green, blue and alpha: one red and one green pixel.
    old.pixels = {255, 0, 0, 255, 0, 255, 0, 255};
    ASSERT_TRUE(base::replaceFile(
        target, [&](const std::string& tmp, std::string* error) { return media::writePng(tmp, old, error); }));

    std::string error;
    EXPECT_FALSE(base::replaceFile(
        target,
        [](const std::string& tmp, std::string*) {
            // The stream is a temporary and closes at the end of this statement, so the half file
            // really is on disk when the writer reports its failure.
            std::ofstream(tmp, std::ios::binary) << "\x89PNG half";  // stops before it is whole
            return false;
        },
        &error));
    // The writer ignored its error argument, so this text must come from replaceFile itself.
    EXPECT_FALSE(error.empty());
    media::Image read;
    ASSERT_TRUE(media::decodeImage(target, read));
    EXPECT_EQ(read.width, 2);
    EXPECT_EQ(read.pixels, old.pixels);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);  // no temporary left

    EXPECT_TRUE(base::replaceFile(target, std::string_view("bytes")));
    EXPECT_EQ(platform::readFile(target), "bytes");
    // The parent folder is missing and replaceFile doesn't create it, so the write fails. Callers
    // have to make the folder first.
    EXPECT_FALSE(base::replaceFile((dir / "missing" / "x").string(), std::string_view("bytes"), &error));
}

TEST_F(LifecycleTest, SavingWritesAThumbnailOfTheComposition) {
    std::string error;
    const std::unique_ptr<gpu::Context> context = gpu::Context::create(nullptr, &error);
    ASSERT_NE(context, nullptr) << error;
    app->gpu = context.get();
    // The renderer goes before the context it draws on, also after a failure.
    const oxle::testing::OnScopeExit dropRenderer([this] {
        // Locals are destroyed in reverse order, so this runs before the context declared above it
        // goes. The app outlives both, which is why its raw pointer is cleared as well.
        app->thumbnailRenderer.reset();
        app->gpu = nullptr;
    });
    core::Document::CompSettings wide;
    wide.width = 4000;
    wide.height = 1000;
    wide.background = core::Color{0, 0, 1, 1};
    ASSERT_TRUE(app->setCompSettings(app->activeComp, wide));
    // Half as wide as the composition and centred, it covers x from 1000 to 3000, which is 100 to
    // 300 in the thumbnail at a tenth of the size. That puts x = 200 on red and x = 10 on the blue
    // background.
    app->addSolidLayer(app->activeComp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{2000, 1000}, 0);
    app->saveAs((folder("thumbs") / "wide").string());

    media::Image thumb;
    // The name was given without an extension, so the thumbnail is looked up by the path the app
    // settled on and not by the one passed in.
    ASSERT_TRUE(media::decodeImage(library::thumbnailPath(app->projectPath), thumb));
    EXPECT_EQ(thumb.width, 400);
    EXPECT_EQ(thumb.height, 100);
    // Rows are 400 pixels of four bytes without padding, so pixel (200, 50) starts at byte (50 *
    // 400 + 200) * 4 = 80800. Index 0 is red and index 2 is blue.
    const auto pixel = [&](int x, int y) { return &thumb.pixels[static_cast<std::size_t>((y * 400 + x) * 4)]; };
    EXPECT_GT(pixel(200, 50)[0], 200);  // the solid in the middle
    EXPECT_GT(pixel(10, 50)[2], 200);   // the background at the side
}

}  // namespace
}  // namespace oxle::app::test
