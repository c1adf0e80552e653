// The application state as a whole: frame and time conversions, the monitor
// volume, the turn's steps in order (the autosave timer, the document's
// notice, finished auto-marker analyses, vanished tabs, the preview), hooks
// left empty, and the order in which the owned parts are deleted.
#include "app/app_state_fixture.h"

#include "analysis/marker_analysis.h"
#include "app/state/engines.h"
#include "app/state/project_library.h"
#include "audio/clip_library.h"
#include "audio/player.h"

#include <algorithm>
#include <limits>

namespace oxle::app::test {
namespace {

// The literal tick numbers below follow from this: a frame at 30 fps is 23,520,000 ticks, and
// three of them are 70,560,000.
constexpr std::int64_t kStateSecond = core::kTicksPerSecond;

// Takes whole seconds and returns the new composition's id. Tests that need it as the active one
// assign it to activeComp themselves.
core::ObjectId makeComp(AppState& app, core::FrameRate rate, std::int64_t seconds) {
    return app.createComp("Comp", 1920, 1080, rate, core::Time{seconds * kStateSecond}, core::Color{0, 0, 0, 1}, 2,
                          false);
}

TEST_F(AppStateTest, WithoutACompositionTheQueriesUseThirtyFramesAndOneFrame) {
    // An empty id stands for no composition. The queries must still give usable values, so the
    // length is one frame and not zero, and setFrame has a frame 0 to stop at.
    app->activeComp = {};
    EXPECT_EQ(app->frameRate(), (core::FrameRate{30, 1}));
    EXPECT_EQ(app->frameCount(), 1);
    EXPECT_EQ(app->workFrames(), (std::pair<std::int64_t, std::int64_t>{0, 1}));
    EXPECT_EQ(app->frameTime(3).ticks, 70'560'000);
    app->setFrame(100);
    EXPECT_EQ(app->currentFrame, 0);
    EXPECT_EQ(app->time().ticks, 0);
}

TEST_F(AppStateTest, FrameAndTimeConversionsTruncateAndRoundDown) {
    struct Case {
        core::FrameRate rate;
        std::int64_t frame;
        std::int64_t ticks;  // frame to time
    };
    // Frame to time cuts toward zero, so a frame and its negative give the same ticks with
    // opposite signs. At 24000/1001 a frame is 705,600,000 x 1001 / 24000 = 29,429,400 ticks.
    const Case toTime[] = {
        {{24000, 1001}, 1, 29'429'400}, {{24000, 1001}, -1, -29'429'400},
        {{7919, 1}, 1, 89'102},    // 89,102.66 truncated
        {{7919, 1}, -1, -89'102},  // toward zero
        {{0, 1}, 3, 70'560'000},   // a zero numerator counts as 30/1
        // 100 hours at 119.88 fps: the product passes 64 bits, the result does not.
        {{120000, 1001}, 43'156'843, 254'015'999'076'840},
        // A result beyond the 64-bit range is held at its end.
        {{30, 1}, std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::max()},
        {{30, 1}, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const Case& c : toTime) {
        EXPECT_EQ(frameToTime(c.frame, c.rate).ticks, c.ticks) << c.rate.num << "/" << c.rate.den << " " << c.frame;
    }
    struct Back {
        std::int64_t ticks;
        std::int64_t frame;
    };
    // Time to frame rounds down instead, not toward zero: one tick before the start already
    // belongs to frame -1, and one tick before the start of frame -1 belongs to frame -2.
    const Back toFrame[] = {{0, 0}, {23'519'999, 0}, {23'520'000, 1}, {-1, -1}, {-23'520'000, -1}, {-23'520'001, -2}};
    for (const Back& b : toFrame) {
        EXPECT_EQ(timeToFrame(core::Time{b.ticks}, core::FrameRate{30, 1}), b.frame) << b.ticks;
    }
    // 100 hours at 5,885,880 ticks a frame is about 43,156,843.16 frames. Rounding down gives
    // 43,156,843 on the positive side but -43,156,844 on the negative one.
    EXPECT_EQ(timeToFrame(core::Time{254'016'000'000'000}, core::FrameRate{120000, 1001}), 43'156'843);
    EXPECT_EQ(timeToFrame(core::Time{-254'016'000'000'000}, core::FrameRate{120000, 1001}), -43'156'844);

    app->activeComp = makeComp(*app, {24000, 1001}, 10);
    EXPECT_EQ(app->frameTime(1).ticks, 29'429'400);
    EXPECT_EQ(app->frameCount(), 239);  // 10 s x 23.976 rounded down
    // Frames count from 0, so the last of 239 is 238. A request outside the range is held at the
    // nearer end and not refused.
    app->setFrame(1000);
    EXPECT_EQ(app->currentFrame, 238);
    app->setFrame(-5);
    EXPECT_EQ(app->currentFrame, 0);
}

TEST_F(AppStateTest, WorkFramesFollowTheWorkAreaAndStayInsideTheComposition) {
    app->activeComp = makeComp(*app, {30, 1}, 5);
    // The end is exclusive: 5 seconds at 30 fps are frames 0 to 149, given as the pair 0 and 150.
    EXPECT_EQ(app->workFrames(), (std::pair<std::int64_t, std::int64_t>{0, 150}));
    ASSERT_TRUE(app->setWorkArea(app->activeComp, core::Time{kStateSecond}, core::Time{2 * kStateSecond}));
    EXPECT_EQ(app->workFrames(), (std::pair<std::int64_t, std::int64_t>{30, 60}));
}

TEST_F(AppStateTest, AShortenedCompositionClampsThePlayheadOnTheNextTick) {
    // The next line makes sure the composition is long enough for frame 140; otherwise the clamp
    // would have happened here already.
    app->setFrame(140);
    ASSERT_EQ(app->currentFrame, 140);
    core::Document::CompSettings settings;
    settings.duration = core::Time{2 * kStateSecond};
    ASSERT_TRUE(app->setCompSettings(app->activeComp, settings));
    // Changing the settings doesn't touch the current frame. Until the next tick it can lie beyond
    // the end, so code that runs in between can't rely on it being in range.
    EXPECT_EQ(app->currentFrame, 140);
    app->tick(1.0);
    // Two seconds at 30 fps are 60 frames, so the last one is 59.
    EXPECT_EQ(app->currentFrame, 59);
    app->tick(2.0);
    EXPECT_EQ(app->playhead.ticks, app->frameTime(59).ticks);
}

TEST_F(AppStateTest, MonitorVolumeIsClampedAndHeardSquared) {
    struct Case {
        float volume;
        bool muted;
        float stored;
        float gain;
    };
    // The stored volume is held between 0 and 1, and the gain is its square, so 0.5 is heard as
    // 0.25. Muting only sets the gain to 0 and keeps the stored volume, which can therefore return
    // when the sound is switched on again.
    const Case cases[] = {{1.5f, false, 1.0f, 1.0f},
                          {0.5f, false, 0.5f, 0.25f},
                          {-1.0f, false, 0.0f, 0.0f},
                          {0.5f, true, 0.5f, 0.0f},
                          {1.0f, true, 1.0f, 0.0f}};
    ASSERT_NE(app->player, nullptr);
    for (const Case& c : cases) {
        // These are plain fields, so setting them has no effect on the player until
        // applyMonitorVolume is called.
        app->volume = c.volume;
        app->muted = c.muted;
        app->applyMonitorVolume();
        EXPECT_FLOAT_EQ(app->volume, c.stored) << c.volume << " " << c.muted;
        EXPECT_FLOAT_EQ(app->player->gain(), c.gain) << c.volume << " " << c.muted;
    }
}

TEST_F(AppStateTest, SayLogsKeepsTheTextAndStampsIt) {
    // Read before the message, since the stamp has to be strictly later than the one already
    // there.
    const double before = app->statusTime;
    app->say("Hello");
    EXPECT_EQ(app->statusText, "Hello");
    EXPECT_GT(app->statusTime, before);
}

// ---- The autosave timer ----

class AutosaveTimerTest : public AppStateTest {
protected:
    // Gives the project a path and a file on disk, because the autosaves are looked up by the
    // project's path.
    void SetUp() override {
        AppStateTest::SetUp();
        app->projectPath = (folder("work") / "proj.oxle").string();
        ASSERT_TRUE(core::saveProject(app->project, app->projectPath));
    }
    // Lists the autosaves anew on every call, so it counts what exists now and not what the app
    // believes it wrote.
    std::size_t autosaveCount() const { return library::autosaves(app->projectPath).size(); }
    // tick takes the time as an argument, so the tests step through minutes without waiting. The
    // start is well away from 0.
    static constexpr double t0 = 1000.0;
};

TEST_F(AutosaveTimerTest, ASnapshotIsDueAfterTheIntervalWithChanges) {
    change();
    app->tick(t0);
    // The first tick only starts the timer. Nothing is written, although there is already a
    // change.
    EXPECT_EQ(app->autosaveTimerStart, t0);
    app->tick(t0 + 299.9);
    EXPECT_EQ(autosaveCount(), 0u);
    app->tick(t0 + 300);
    // The interval is five minutes by default: 299.9 seconds are too few, and exactly 300 are
    // enough.
    EXPECT_EQ(autosaveCount(), 1u);
    // The snapshot records which state it holds. This serial is separate from the mark for a real
    // save, so the project still counts as unsaved.
    EXPECT_EQ(app->autosaveSerial, app->changeSerial());
    EXPECT_EQ(app->autosaveTimerStart, t0 + 300);
    EXPECT_TRUE(app->unsaved());  // an autosave is not a save

    app->autosaveMinutes = 1;
    change();
    // The timer restarted at t0 + 300, so with one minute the next snapshot is due at t0 + 360. At
    // t0 + 359 only 59 seconds have passed.
    app->tick(t0 + 359);
    EXPECT_EQ(autosaveCount(), 1u);
}

TEST_F(AutosaveTimerTest, TheTimerRestartsWhileNothingChanged) {
    app->tick(t0);
    // The interval is over but there is nothing to write, so the timer starts again here. A change
    // made afterwards gets a full interval, due at t0 + 700, and at t0 + 600 only 200 seconds have
    // gone by.
    app->tick(t0 + 400);
    EXPECT_EQ(app->autosaveTimerStart, t0 + 400);
    change();
    app->tick(t0 + 600);
    EXPECT_EQ(autosaveCount(), 0u);
    app->tick(t0 + 700);
    EXPECT_EQ(autosaveCount(), 1u);
}

TEST_F(AutosaveTimerTest, TheTimerIsHeldDuringAGestureAnExportAndOnTheStartPage) {
    change();
    app->tick(t0);

    // An open transaction stands for a drag in progress. The snapshot is put off and the timer
    // keeps its start, so the time spent waiting still counts.
    app->beginTransaction("Drag");
    change();
    app->tick(t0 + 400);
    app->endTransaction();
    EXPECT_EQ(autosaveCount(), 0u);
    EXPECT_EQ(app->autosaveTimerStart, t0);

    // The exporter reports that it is running, which holds the snapshot just like a gesture. It is
    // replaced by an idle one below, so the later cases are held by their own reason only.
    app->exporter = std::make_unique<FakeExporter>(true);
    app->tick(t0 + 401);
    EXPECT_EQ(autosaveCount(), 0u);
    EXPECT_EQ(app->autosaveTimerStart, t0);
    app->exporter = std::make_unique<FakeExporter>(false);

    app->home = true;
    app->tick(t0 + 402);
    EXPECT_EQ(autosaveCount(), 0u);
    EXPECT_EQ(app->autosaveTimerStart, t0);
    app->home = false;

    // Switching autosave off doesn't restart the timer either: the tick one second after it is on
    // again writes the snapshot.
    app->autosave = false;
    app->tick(t0 + 403);
    EXPECT_EQ(autosaveCount(), 0u);
    app->autosave = true;

    // All holds are gone and the timer still starts at t0, so 404 seconds have passed and the
    // overdue snapshot is written at the first chance.
    app->tick(t0 + 404);
    EXPECT_EQ(autosaveCount(), 1u);
}

TEST_F(AutosaveTimerTest, AFailedSnapshotSaysSoAndRetriesAfterTheInterval) {
    // An ordinary file stands where the project's folder should be, so nothing can be created
    // below it and the snapshot has to fail.
    const fs::path blocker = folder("work") / "file";
    write(blocker, "not a folder");
    app->projectPath = (blocker / "proj.oxle").string();
    change();
    const std::uint64_t before = app->autosaveSerial;
    app->tick(t0);
    app->tick(t0 + 300);
    EXPECT_TRUE(app->statusText.starts_with("Autosave failed: ")) << app->statusText;
    // The serial stays as it was, so the changes still count as not yet snapshotted and a later
    // attempt is made.
    EXPECT_EQ(app->autosaveSerial, before);

    app->statusText.clear();
    // The failure restarts the timer at t0 + 300. One second later nothing is tried, so the
    // message isn't repeated on every turn; the next attempt comes at t0 + 600.
    app->tick(t0 + 301);
    EXPECT_EQ(app->statusText, "");
    app->tick(t0 + 600);
    EXPECT_TRUE(app->statusText.starts_with("Autosave failed: ")) << app->statusText;
}

TEST_F(AutosaveTimerTest, OnlyTheNewestTenAutosavesRemain) {
    const fs::path dir = library::autosaveDir(app->projectPath);
    // The seconds run from 10 to 21, which keeps them two digits wide and makes twelve older
    // autosaves.
    for (int i = 10; i < 22; ++i) write(dir / ("proj 2020-01-01 00-00-" + std::to_string(i) + ".oxle"), "{}");
    ASSERT_EQ(autosaveCount(), 12u);
    change();
    // Calls the snapshot directly, without the timer. Thirteen files would then exist, so the
    // three oldest, 10 to 12, must go, and 13 is the oldest one kept.
    app->autosaveSnapshot(t0);
    const std::vector<library::Entry> kept = library::autosaves(app->projectPath);
    ASSERT_EQ(kept.size(), 10u);
    EXPECT_FALSE(kept.front().name.starts_with("proj 2020"));  // the new one, newest
    EXPECT_EQ(kept.back().name, "proj 2020-01-01 00-00-13");
}

// ---- The rest of the turn ----

class RecordingEngines : public Engines {
public:
    // Keeps a reference to the caller's list, so the list must outlive these engines. Each
    // override adds its name, which turns the order of calls into something that can be compared.
    explicit RecordingEngines(std::vector<std::string>& calls) : calls_(calls) {}
    void tickMaskTrack() override { calls_.push_back("mask"); }
    void tickAiFrames() override { calls_.push_back("aiFrames"); }
    void tickAutoCut() override { calls_.push_back("autoCut"); }
    void tickTrack() override { calls_.push_back("track"); }
    void tickVoiceover() override { calls_.push_back("voiceover"); }
    void tickCaptions() override { calls_.push_back("captions"); }

private:
    std::vector<std::string>& calls_;
};

class RecordingPreview : public Preview {
public:
    // Enables itself at once, because the turn passes a tick on only to a preview that is enabled.
    RecordingPreview(AppState& app, std::vector<double>& ticks) : Preview(app), ticks_(ticks) { enabled = true; }
    void tick(double now) override { ticks_.push_back(now); }

private:
    std::vector<double>& ticks_;
};

TEST_F(AppStateTest, TheTurnRunsTheEnginesInOrderTakesTheNoticeAndHandsOverToThePreview) {
    std::vector<std::string> calls;
    std::vector<double> previewTicks;
    app->setEngines(std::make_unique<RecordingEngines>(calls));
    auto preview = std::make_unique<RecordingPreview>(*app, previewTicks);
    // Ownership moves to the app on the next line. The raw pointer stays valid as long as
    // app->preview holds this object, and it is used to switch the preview off later.
    RecordingPreview* previewPtr = preview.get();
    app->preview = std::move(preview);
    app->notice = "Adjusted the layer";

    app->tick(5.0);
    // The exact comparison requires each engine once per turn, in this order, with no call left
    // out or repeated.
    EXPECT_EQ(calls, (std::vector<std::string>{"mask", "aiFrames", "autoCut", "track", "voiceover", "captions"}));
    EXPECT_EQ(app->statusText, "Adjusted the layer");
    // The notice is moved into the status text and emptied, so the next turn doesn't show it
    // again.
    EXPECT_TRUE(app->notice.empty());
    EXPECT_EQ(previewTicks, (std::vector<double>{5.0}));

    previewPtr->enabled = false;
    app->tick(6.0);
    // Still one entry: the tick at 6.0 didn't reach the disabled preview.
    EXPECT_EQ(previewTicks.size(), 1u);

    app->setEngines(nullptr);  // back to the engines that do nothing
    // engines() returns something usable even after a null was set. With no real engines nothing
    // is running, frames count as ready and there is no total, so callers need no null check.
    EXPECT_FALSE(app->engines().trackRunning(core::ObjectId{1}));
    EXPECT_TRUE(app->engines().aiFramesReady(core::ObjectId{1}));
    EXPECT_FALSE(app->engines().aiFramesTotal(core::ObjectId{1}).has_value());
}

TEST_F(AppStateTest, TabsOfDeletedCompositionsCloseOnTheNextTick) {
    const core::ObjectId first = app->activeComp;
    const core::ObjectId second = makeComp(*app, {30, 1}, 5);
    const core::ObjectId third = makeComp(*app, {30, 1}, 5);
    app->openTabs = {first, second, third};
    app->activeComp = second;
    app->parentComps = {second};
    // Removing the item leaves the tabs, the active composition and the parent list to the tick
    // that follows.
    app->removeItem(second);
    app->tick(1.0);
    EXPECT_EQ(app->openTabs, (std::vector<core::ObjectId>{first, third}));
    // The closed tab was at position 1 of three. Afterwards that position holds the third
    // composition, which becomes the active one.
    EXPECT_EQ(app->activeComp, third);  // the tab that moved into its place
    EXPECT_TRUE(app->parentComps.empty());

    app->removeItem(first);
    app->removeItem(third);
    app->tick(2.0);
    EXPECT_TRUE(app->openTabs.empty());
    // With no tab left the active composition is the empty id, the state in which the queries fall
    // back to their defaults.
    EXPECT_EQ(app->activeComp, core::ObjectId{});
}

std::shared_ptr<AppState::MarkerJob> finishedJob(core::ObjectId comp, core::ObjectId layer,
                                                 std::shared_ptr<const audio::MarkerAnalysis> analysis) {
    auto job = std::make_shared<AppState::MarkerJob>();
    job->comp = comp;
    job->layer = layer;
    job->analysis = std::move(analysis);
    // Set for every job, but reported only when the analysis is null, as the first case below
    // shows.
    job->error = "no sound in the layer";
    // The worker captures a plain pointer, since a shared one would make the job own itself
    // through its thread. The job must therefore outlive the worker. The release store makes what
    // was written before it visible to a thread that reads the flag with acquire.
    job->worker = std::thread([j = job.get()] { j->done.store(true, std::memory_order_release); });
    return job;
}

TEST_F(AppStateTest, FinishedAutoMarkerAnalysesBecomeMarkersAndAMessage) {
    const core::ObjectId comp = app->activeComp;
    const core::ObjectId layer = app->addSolidLayer(comp, "Beat", core::Color{1, 1, 1, 1}, core::Vec2{10, 10}, 0);

    app->markerJob = finishedJob(comp, layer, nullptr);
    // Joining first guarantees that the done flag is set when tick looks at it, so the result
    // doesn't depend on how fast the thread starts.
    app->markerJob->worker.join();
    app->tick(1.0);
    EXPECT_EQ(app->markerJob, nullptr);
    EXPECT_EQ(app->statusText, "Auto Marker: no sound in the layer");

    // Kick, snare and drops are on by default; a hit after the end is dropped.
    auto analysis = std::make_shared<audio::MarkerAnalysis>();
    // The hit at 1.5 is of kind 3, which isn't switched on, so it gives no marker. The one at 2.02
    // seconds falls into frame 60 (60.6 rounded down) and lands at exactly 2 seconds.
    analysis->hits = {{1.0, 1, 10}, {1.5, 3, 10}, {2.02, 2, 10}, {100.0, 6, 10}};
    // The tempo is shown as a whole number: 120.4 becomes 120 BPM in the message.
    analysis->bpm = 120.4;
    app->markerJob = finishedJob(comp, layer, analysis);
    app->markerJob->worker.join();
    app->tick(2.0);
    EXPECT_EQ(app->statusText, "Auto Marker: 1 Kick, 1 Snare (120 BPM)");
    const std::vector<core::Marker>& markers = app->project.comp(comp)->markers;
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(markers[0].t.ticks, kStateSecond);
    EXPECT_EQ(markers[1].t.ticks, 2 * kStateSecond);  // snapped to the start of its frame
    EXPECT_EQ(markers[1].kind, 2);
    EXPECT_EQ(markers[1].source, layer);

    auto nothing = std::make_shared<audio::MarkerAnalysis>();
    // The only hit is of a kind that is off. The run still counts as a new result for the layer,
    // so the two markers from the run before are removed.
    nothing->hits = {{1.5, 3, 10}};
    app->markerJob = finishedJob(comp, layer, nothing);
    app->markerJob->worker.join();
    app->tick(3.0);
    EXPECT_EQ(app->statusText, "Auto Marker: nothing found with these settings");
    EXPECT_TRUE(app->project.comp(comp)->markers.empty());

    app->statusText.clear();
    // No layer has this id. The job is dropped without markers and without a message, as when a
    // layer is deleted during its analysis.
    app->markerJob = finishedJob(comp, core::ObjectId{999}, analysis);
    app->markerJob->worker.join();
    app->tick(4.0);
    EXPECT_EQ(app->markerJob, nullptr);
    EXPECT_EQ(app->statusText, "");
}

TEST_F(AppStateTest, EveryHookCallSiteRunsWithNoHookInstalled) {
    // The lifecycle steps that call hooks: the composition settings after a
    // new project, the newer-autosave offer, the save question on quitting.
    const std::string path = (folder("hooks") / "proj.oxle").string();
    app->createProject("proj", path);
    EXPECT_EQ(app->statusText, "New project \"proj\"");
    // The name is appended to the folder as plain text, with no separator added, so autosaveDir
    // has to end with one.
    const fs::path autosave = library::autosaveDir(path) + "proj 2030-01-01 00-00-00.oxle";
    fs::create_directories(autosave.parent_path());
    ASSERT_TRUE(core::saveProject(app->project, autosave));
    // Both modification times are set by hand, which makes the autosave newer than the project
    // whatever order the files were written in. With no hook to offer it, the project itself is
    // opened.
    setModified(path, 1'000'000);
    setModified(autosave, 2'000'000);
    app->openPath(path, "");
    EXPECT_EQ(app->statusText, "Opened " + path);
    // An unsaved change is needed here, since otherwise quitting would have no reason to ask.
    change();
    app->requestQuit();
    EXPECT_TRUE(app->quitRequested);  // nobody to ask
    EXPECT_FALSE(app->savePromptOpen);
    app->tick(1.0);
    // An empty hook gives the default value of its return type: 0 for an index, no value for an
    // optional and an empty list.
    EXPECT_EQ(AppState::callHook(app->timelineDropIndexHook, core::Vec2{1, 2}), 0);
    EXPECT_FALSE(AppState::callHook(app->pickedPiecesHook).has_value());
    EXPECT_TRUE(AppState::callHook(app->selectedKeyTracksHook).empty());
}

TEST_F(AppStateTest, TheOwnedPartsAreDeletedAfterWhatDrawsWithThem) {
    // Lives in the test body, so the destructors that run inside app.reset() can still write to
    // it.
    struct Seen {
        bool previewGone = false;
        bool previewSawPlayer = false;
        bool exporterSawPreview = false;
    } seen;
    class WatchedPreview : public Preview {
    public:
        WatchedPreview(AppState& app, Seen& seen) : Preview(app), app_(app), seen_(seen) {}
        ~WatchedPreview() override {
            // Looks at the app while it is being torn down. The player and the audio library must
            // still be there, so both have to be released after the preview.
            seen_.previewSawPlayer = app_.player != nullptr && app_.audioLibrary != nullptr;
            seen_.previewGone = true;
        }

    private:
        AppState& app_;
        Seen& seen_;
    };
    class WatchedExporter : public Exporter {
    public:
        explicit WatchedExporter(Seen& seen) : seen_(seen) {}
        // Sees the preview as still present only if the exporter goes first. Together with the
        // check above, the order is exporter, preview, then player and library.
        ~WatchedExporter() override { seen_.exporterSawPreview = !seen_.previewGone; }
        bool running() const override { return false; }

    private:
        Seen& seen_;
    };
    app->preview = std::make_unique<WatchedPreview>(*app, seen);
    app->exporter = std::make_unique<WatchedExporter>(seen);
    // Destroys the app here and not in the fixture's teardown, so the recorded order can be
    // checked below.
    app.reset();
    EXPECT_TRUE(seen.previewGone);
    EXPECT_TRUE(seen.previewSawPlayer);
    EXPECT_TRUE(seen.exporterSawPreview);
}

}  // namespace
}  // namespace oxle::app::test
