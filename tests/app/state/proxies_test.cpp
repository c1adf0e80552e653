// Proxies on the application side: the refusals, queueing and attaching
// finished proxies (with the real maker once, else a fake one the test
// holds back), the storage rules, the project folder's clean and the
// source checks.
#include "app/footage_fixture.h"
#include "app/state/proxy_storage.h"
#include "media/proxy_files.h"
#include "media/proxy_job.h"
#include "platform/clock.h"

#include <condition_variable>

namespace oxle::app::test {
namespace {

// Unsigned 64-bit, so that products such as 100 * kProxiesGiB don't overflow.
constexpr std::uint64_t kProxiesGiB = 1ULL << 30;

// A proxy maker that writes a small file once the test lets it go; with
// `honourCancel` it also gives up when asked to stop.
struct FakeMaker {
    // Guards the gate between the test's thread and the worker that runs make().
    std::mutex mutex;
    std::condition_variable wake;
    bool open = false;
    // The tests set this, sawCancel and failure without the lock, so they must do it while no task
    // is running: before createProxy or after waitIdle.
    bool honourCancel = true;
    bool sawCancel = false;
    std::string failure;  // fails with this text once let go

    // Closes the gate for the next make(). One that has already passed the loop isn't stopped by
    // it.
    void hold() {
        const std::lock_guard lock(mutex);
        open = false;
    }

    // The gate stays open until hold() is called, so one release lets through the waiting task and
    // those queued after it.
    void release() {
        {
            const std::lock_guard lock(mutex);
            open = true;
        }
        wake.notify_all();
    }

    // Runs on the worker's thread. It waits at the gate, reporting half progress all the while,
    // then either fails with the set text or writes the target. A false from progress means the
    // task should stop.
    bool make(const std::string& target, const std::function<bool(double)>& progress, std::string* error) {
        std::unique_lock lock(mutex);
        while (!open) {
            // progress is foreign code and is called without the lock, so it can't block release()
            // or deadlock on a lock of its own.
            lock.unlock();
            const bool goOn = progress(0.5);
            lock.lock();
            if (!goOn && honourCancel) {
                sawCancel = true;
                *error = "Cancelled";
                return false;
            }
            // The time limit makes the loop ask progress again every 2 ms, so a cancel is noticed
            // although nobody notifies. Early wake-ups do no harm, since the loop checks the gate
            // again.
            wake.wait_for(lock, std::chrono::milliseconds(2));
        }
        // Checked only after the gate opens, so a failing task can be held like any other. It
        // leaves no file behind.
        if (!failure.empty()) {
            *error = failure;
            return false;
        }
        fs::create_directories(fs::path(target).parent_path());
        // The temporary stream closes at the end of the statement, so the file is complete before
        // success is reported.
        std::ofstream(target, std::ios::binary) << "proxy";
        return true;
    }
};

// Puts a fake disk and a fake maker behind the app's hooks, so the tests decide how much space is
// free and when a proxy is finished. Attaching happens in tick(), so a test has to tick before it
// sees a result.
class ProxiesTest : public FootageTest {
protected:
    void SetUp() override {
        FootageTest::SetUp();
        // Reads the member on every call, so a test can change the free space between two requests
        // just by assigning it.
        app->freeSpaceHook = [this](const std::string&) { return free; };
        // Captures its own shared pointer, so the maker stays alive as long as the hook does, even
        // if the worker outlasts a line of the test. The source path is ignored: the fake never
        // opens the video.
        app->proxyMakerHook = [fake = fake](const std::string&, const std::string& target,
                                            const std::function<bool(double)>& progress, std::string* error) {
            return fake->make(target, progress, error);
        };
    }

    std::string saveProject(const std::string& name = "Show") {
        // A second call with another name acts as a save-as, which one test uses to change the
        // project's path. The path returned has the extension added.
        app->saveAs((folder("work") / name).string());
        return app->projectPath;
    }

    // A video item whose proxy is possible without opening a file.
    core::ObjectId clip(const std::string& path, int width = 3840, int height = 2160) {
        core::FootageData data;
        data.path = path;
        data.width = width;
        data.height = height;
        data.video = true;
        // An empty text means that nothing speaks against a proxy. With the answer already cached,
        // a path such as /gone/a.mp4 works although no such file exists.
        app->proxyPossibleCache[path] = "";
        return app->importFootage(fileName(path), data);
    }

    // A clip of a saved project with its proxy made and attached.
    core::ObjectId readyClip(const std::string& video) {
        saveProject();
        const core::ObjectId item = clip(video);
        // The gate is left open, so a test that wants to stop a later proxy midway has to call
        // hold() first.
        fake->release();
        EXPECT_TRUE(app->createProxy(item));
        tickUntil(item, 3);
        return item;
    }

    // Ticks until the item reaches the state.
    void tickUntil(core::ObjectId item, std::int32_t state, int seconds = 20) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        // Ticks on every round, because a finished proxy is attached by the tick and not by the
        // worker; without it, state 3 would never come.
        while (std::chrono::steady_clock::now() < until) {
            app->tick(platform::nowSeconds());
            // In these tests 0 is no proxy, 1 queued, 2 being made, 3 ready and 4 attached with
            // its file missing. The match is exact, so waiting for 2 needs a held maker, or the
            // task could be past it before the first look.
            if (app->proxyState(item).state == state) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "state " << app->proxyState(item).state << " instead of " << state;
    }

    // Waits until the worker has finished the item's task, without a tick.
    void waitIdle(core::ObjectId item) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // Status is asked for the current project path, and after a save-as it no longer shows a
        // task started under the old one. The targets in use still do, so both conditions are
        // needed.
        while (app->proxyJob->status(item, app->projectPath).activity != media::ProxyJob::Activity::None ||
               app->proxyJob->targetsInUse().size() > 0) {
            // A fatal failure leaves only this helper; the calling test goes on.
            ASSERT_LT(std::chrono::steady_clock::now(), until);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    std::shared_ptr<FakeMaker> fake = std::make_shared<FakeMaker>();
    // Well above the 20 GB the app keeps free. An empty value stands for a query that failed.
    std::optional<std::uint64_t> free = 100 * kProxiesGiB;
};

TEST_F(ProxiesTest, RefusalsSayWhyAndQueueNothing) {
    const std::string video = movie(folder("media") / "shot.mp4", 1280, 720);
    // Imported while the project has no path. The same item is used again after the save, so its
    // first refusal can only be due to the missing project file.
    const core::ObjectId unsaved = app->importFootage("shot.mp4", *app->probeFootage(video));
    std::string error;
    EXPECT_FALSE(app->createProxy(unsaved, &error));
    EXPECT_EQ(error, "Save the project first: proxies go into its folder");
    EXPECT_EQ(app->statusText, error);
    EXPECT_FALSE(app->proxyJob) << "no worker starts";
    EXPECT_EQ(app->proxyTarget(video), "");

    saveProject();
    const core::ObjectId voice = footage(sound(folder("media") / "voice.wav", 480), true);
    core::FootageData still;
    still.path = picture(folder("media") / "still.png", 32, 24);
    // Larger than the 1080p limit for heavy clips, so the refusal must come from its being a
    // picture and not from its size.
    still.width = 3000;
    still.height = 2000;
    const core::ObjectId image = app->importFootage("still.png", still);

    struct Case {
        const char* name;
        core::ObjectId item;
        std::optional<std::uint64_t> free;
        std::string error;  // empty: queued
    };
    // The cases with a full disk use the video that is otherwise accepted. The last one has no
    // known free space: that doesn't count as a full disk, so the proxy is queued.
    const std::vector<Case> cases = {
        {"sound", voice, 100 * kProxiesGiB, "Only videos have proxies"},
        {"image", image, 100 * kProxiesGiB, "Only videos have proxies"},
        {"19.9 GiB", unsaved, static_cast<std::uint64_t>(19.9 * static_cast<double>(kProxiesGiB)),
         "Not enough disk space for a proxy (19.9 GB free; Oxle Zenthary keeps 20 GB free)"},
        {"800 MiB", unsaved, 800ULL << 20,
         "Not enough disk space for a proxy (800 MB free; Oxle Zenthary keeps 20 GB free)"},
        {"failing query", unsaved, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        free = c.free;
        // The text of the case before would otherwise still be there and fail the last case, which
        // expects none.
        error.clear();
        const bool queued = app->createProxy(c.item, &error);
        EXPECT_EQ(queued, c.error.empty());
        EXPECT_EQ(error, c.error);
        if (!c.error.empty()) {
            EXPECT_EQ(app->statusText, c.error);
        }
    }
    EXPECT_EQ(app->statusText, "Making a proxy of shot.mp4");
    // At least 1, since the worker may have taken the task out of the queue by now; the held maker
    // keeps it from finishing.
    EXPECT_GE(app->proxyState(unsaved).state, 1);
    app->statusText.clear();
    EXPECT_TRUE(app->createProxy(unsaved)) << "already queued or being made";
    EXPECT_EQ(app->statusText, "") << "and nothing is said";
    fake->release();
}

TEST_F(ProxiesTest, RealProxyGoesFromQueuedToReadyWithoutUndoStep) {
    // Without the hook, the real maker encodes the video. That is also why the wait below allows
    // 60 seconds.
    app->proxyMakerHook = nullptr;
    saveProject();
    const std::string video = movie(folder("media") / "wide.mp4", 1280, 720);
    const core::ObjectId item = app->importFootage("wide.mp4", *app->probeFootage(video));
    // Counted after the import, so a step made by the import itself doesn't disturb the
    // comparison.
    const std::size_t steps = app->undoSteps.size();
    ASSERT_TRUE(app->createProxy(item));
    EXPECT_GE(app->proxyState(item).state, 1);
    tickUntil(item, 3, 60);
    const std::string target = app->proxyTarget(video);
    EXPECT_TRUE(target.starts_with((folder("work") / "Proxies").string()));
    EXPECT_EQ(data(item).proxy, target);
    EXPECT_EQ(data(item).proxyStamp, media::sourceStamp(video));
    EXPECT_EQ(app->undoSteps.size(), steps) << "attaching a made proxy is no undo step";
    EXPECT_EQ(app->statusText, "Proxy of wide.mp4 ready");
    EXPECT_GT(app->proxyBytes(), 0u);
    // The source's stamp is kept twice, in the item and in the storage's index. The index is what
    // still knows it once the item is detached.
    EXPECT_EQ(app->proxyStorage->store.sourceStampOf(target), media::sourceStamp(video));
}

TEST_F(ProxiesTest, EarlierFileIsAttachedWhenItsStampMatchesElseReplaced) {
    const std::string video = movie(folder("media") / "take.mp4", 64, 48);
    const core::ObjectId item = readyClip(video);
    // Detaching only removes the reference and is an undo step. The file stays, and the next
    // createProxy finds it with a matching stamp and attaches it at once, this time as an undo
    // step because the user asked for it directly.
    app->detachProxy(item);
    EXPECT_EQ(app->statusText, "Proxy removed - its file is deleted when the project is saved");
    EXPECT_EQ(app->undoSteps.back().name, "Detach Proxy");
    EXPECT_EQ(app->proxyState(item).state, 0);

    ASSERT_TRUE(app->createProxy(item));
    EXPECT_EQ(app->statusText, "Proxy of take.mp4 attached (it was made before)");
    EXPECT_EQ(app->undoSteps.back().name, "Attach Proxy");
    EXPECT_EQ(app->proxyState(item).state, 3);

    // Another stamp: the old file goes and a new proxy is made.
    app->detachProxy(item);
    // The target's name is made from the source's path, so the changed video leads to the same
    // file. Only the stamp can tell that its content is out of date.
    setModified(video, 1000000);
    const std::string target = app->proxyTarget(video);
    // readyClip left the gate open. Closed again, it keeps the new proxy from being written before
    // the check that the old file is gone.
    fake->hold();
    ASSERT_TRUE(app->createProxy(item));
    EXPECT_EQ(app->statusText, "Making a proxy of take.mp4");
    EXPECT_FALSE(fs::exists(target));
    fake->release();
    tickUntil(item, 3);
    EXPECT_EQ(data(item).proxyStamp, media::sourceStamp(video));
}

TEST_F(ProxiesTest, FinishedProxyWaitsForTheOpenTransaction) {
    saveProject();
    const core::ObjectId item = clip(movie(folder("media") / "drag.mp4", 64, 48));
    ASSERT_TRUE(app->createProxy(item));
    app->beginTransaction("Drag");
    fake->release();
    // Makes sure the proxy is finished without ticking, so the empty proxy below is due to the
    // open transaction and not to a slow worker.
    waitIdle(item);
    for (int i = 0; i < 3; ++i) app->tick(platform::nowSeconds());
    EXPECT_EQ(data(item).proxy, "");
    app->endTransaction();
    // The result wasn't thrown away while the transaction was open: the first tick after its end
    // attaches it.
    app->tick(platform::nowSeconds());
    EXPECT_EQ(app->proxyState(item).state, 3);
}

TEST_F(ProxiesTest, ProxiesOfAnotherProjectAreDroppedWithoutAWord) {
    // The maker now finishes even when told to stop, so a completed proxy really does arrive after
    // its project has gone.
    fake->honourCancel = false;
    for (const bool viaSaveAs : {false, true}) {
        SCOPED_TRACE(viaSaveAs ? "save as" : "another project");
        fake->hold();
        saveProject(viaSaveAs ? "Before" : "First");
        const std::string video = movie(folder("media") / "a.mp4", 64, 48);
        const core::ObjectId item = clip(video);
        ASSERT_TRUE(app->createProxy(item));
        if (viaSaveAs) {
            saveProject("After");
            // Tasks are matched by item and project path together, so the same item shows none
            // under the new path.
            EXPECT_EQ(app->proxyState(item).state, 0) << "the task belongs to the old path";
        } else {
            app->newProject();
            saveProject("Second");
            app->proxyPossibleCache[video] = "";
            // The same video goes into the second project, so matching a late result by its source
            // path alone would attach it there.
            clip(video);
        }
        // A marker: whatever the app says about the late result would replace it.
        app->statusText = "quiet";
        fake->release();
        waitIdle(item);
        app->tick(platform::nowSeconds());
        EXPECT_EQ(app->statusText, "quiet");
        EXPECT_EQ(app->proxyState(item).state, 0);
    }
}

TEST_F(ProxiesTest, CancelIsSilentAndQuittingJoinsTheWorker) {
    saveProject();
    const core::ObjectId first = clip(movie(folder("media") / "one.mp4", 64, 48));
    const core::ObjectId second = clip(movie(folder("media") / "two.mp4", 64, 48));
    ASSERT_TRUE(app->createProxy(first));
    ASSERT_TRUE(app->createProxy(second));
    // The worker handles one task at a time, so while the first is being made the second must
    // still be queued. This gives one task in each state to cancel.
    tickUntil(first, 2);
    EXPECT_EQ(app->proxyState(second).state, 1);
    app->cancelProxy(second);
    EXPECT_EQ(app->proxyState(second).state, 0) << "a queued task leaves the queue";
    // A task being made can't just be taken out of the queue: the maker has to see progress return
    // false and give up, hence the wait before the tick.
    app->cancelProxy(first);
    waitIdle(first);
    app->statusText = "quiet";
    app->tick(platform::nowSeconds());
    EXPECT_EQ(app->statusText, "quiet");
    EXPECT_EQ(app->proxyState(first).state, 0);
    EXPECT_TRUE(fake->sawCancel);

    // Quitting while a proxy is made stops it and joins the worker.
    fake->sawCancel = false;
    ASSERT_TRUE(app->createProxy(first));
    tickUntil(first, 2);
    app.reset();
    // Can be read without the lock, since destroying the app has joined the worker.
    EXPECT_TRUE(fake->sawCancel);
}

TEST_F(ProxiesTest, FailuresAndChangedSourcesAreReported) {
    saveProject();
    const std::string video = movie(folder("media") / "clip.mp4", 64, 48);
    const core::ObjectId item = clip(video);

    fake->failure = "Cannot read frame 3";
    ASSERT_TRUE(app->createProxy(item));
    // The wait and the tick are inside the captured part, because the failure is logged on the way
    // from the worker's result to the status text.
    const std::string log = logOf([&] {
        fake->release();
        waitIdle(item);
        app->tick(platform::nowSeconds());
    });
    EXPECT_EQ(app->statusText, "No proxy for clip.mp4: Cannot read frame 3");
    EXPECT_NE(log.find("proxy: clip.mp4 failed: Cannot read frame 3"), std::string::npos);

    // The source replaced while its proxy is made.
    fake->failure.clear();
    fake->hold();
    ASSERT_TRUE(app->createProxy(item));
    // Rewritten with another width while the maker is held, so the source's stamp at the end
    // differs from the one at the start. The finished file then shows the old video and must not
    // be attached.
    movie(video, 80, 48);
    fake->release();
    waitIdle(item);
    app->tick(platform::nowSeconds());
    EXPECT_EQ(app->statusText, "The original of clip.mp4 changed while its proxy was made - right-click ▸ Create "
                               "Proxy to make it again");
    EXPECT_FALSE(fs::exists(app->proxyTarget(video)));
    EXPECT_EQ(app->proxyState(item).state, 0);

    // The source of a ready proxy edited: the next check detaches it.
    ASSERT_TRUE(app->createProxy(item));
    tickUntil(item, 3);
    setModified(video, 2000000);
    // Marks a check as just done, so the next tick skips it although the video's time has changed.
    app->lastSourceCheck = platform::nowSeconds();
    app->tick(platform::nowSeconds());
    EXPECT_EQ(data(item).proxy, app->proxyTarget(video)) << "checks run at most every 3 s";
    // Moves the last check 3.1 s into the past instead of sleeping, which is just over the 3 s
    // between checks.
    app->lastSourceCheck = platform::nowSeconds() - 3.1;
    app->tick(platform::nowSeconds());
    EXPECT_EQ(data(item).proxy, "");
    EXPECT_EQ(app->statusText, "The video clip.mp4 changed: its old proxy isn't shown any more - right-click ▸ "
                               "Create Proxy for a new one");
}

TEST_F(ProxiesTest, StorageRulesDeleteOtherProjectsOldestFirst) {
    const std::string mine = saveProject();
    const fs::path elsewhere = folder("other") / "Proxies";
    // Writes a ten-byte proxy and enters it in the index with its project and time. Those of the
    // open project go into its own folder, the others elsewhere.
    const auto record = [&](const std::string& name, const std::string& projectFile, std::int64_t time) {
        const fs::path file = (projectFile == mine ? folder("work") / "Proxies" : elsewhere) / name;
        write(file, "0123456789");
        app->proxyBytes();
        app->proxyStorage->store.touch(file.string(), projectFile, time, "1:1");
        return file;
    };
    // The lowest time of the four, so going by age alone would delete this one first.
    const fs::path own = record("own 00000000 Proxy.mov", mine, 50);
    const fs::path oldest = record("a 00000001 Proxy.mov", "/other/Other.oxle", 100);
    const fs::path older = record("b 00000002 Proxy.mov", "/other/Other.oxle", 200);
    const fs::path newest = record("c 00000003 Proxy.mov", "/other/Other.oxle", 300);
    // Fifteen bytes short. Deleting a gives back 10, b makes it 20, and there it stops, so c
    // stays. The hook keeps answering with the same number, so the freed bytes have to be added up
    // from the sizes.
    free = (20 * kProxiesGiB) - 15;
    const std::string log = logOf([&] { app->enforceProxyStorage(); });
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_FALSE(fs::exists(older));
    EXPECT_TRUE(fs::exists(newest));
    EXPECT_TRUE(fs::exists(own)) << "the open project's proxies are never deleted";
    EXPECT_EQ(app->statusText,
              "2 old proxies of other projects deleted to stay within 50 GB (they're made again when needed)");
    EXPECT_NE(log.find("proxy: storage limit / free space - 2 proxies of other projects deleted (oldest first)"),
              std::string::npos);
    EXPECT_TRUE(fs::exists(ProxyStorage::indexFile()));
    // A fresh storage reads the index from disk. It should hold the two files left, own and c,
    // which shows that the deletions were written back.
    ProxyStorage reloaded;
    EXPECT_EQ(reloaded.store.records.size(), 2u);
}

TEST_F(ProxiesTest, OpeningCountsMissingProxyFiles) {
    const std::string path = saveProject();
    const core::ObjectId a = clip("/gone/a.mp4");
    const core::ObjectId b = clip("/gone/b.mp4");
    const core::ObjectId c = clip("/gone/c.mp4");
    // Only c gets a file on disk; a and b point at proxies that were never written, as if they had
    // been cleaned up.
    app->attachFootageProxyQuietly(a, (folder("work") / "Proxies" / "a 00000000 Proxy.mov").string(), "1:1");
    app->attachFootageProxyQuietly(b, (folder("work") / "Proxies" / "b 00000000 Proxy.mov").string(), "1:1");
    write(folder("work") / "Proxies" / "c 00000000 Proxy.mov", "kept");
    app->attachFootageProxyQuietly(c, (folder("work") / "Proxies" / "c 00000000 Proxy.mov").string(), "1:1");
    app->save();
    app->newProject();
    const std::string log = logOf([&] { app->openPath(path, ""); });
    // Looked for in the log, as statusText holds only the latest message.
    EXPECT_NE(log.find("status: 2 proxies were cleaned up to save space - the originals play; right-click a clip ▸ "
                       "Create Proxy to make it again"),
              std::string::npos);
    // The reference is kept although its file is gone, so the item shows state 4 and not 0.
    EXPECT_EQ(app->proxyState(a).state, 4);
    EXPECT_EQ(app->proxyState(b).state, 4);
    EXPECT_EQ(app->proxyState(c).state, 3);
}

TEST_F(ProxiesTest, SaveCleansOnlyFilesThisProgramMade) {
    const std::string video = movie(folder("media") / "take.mp4", 64, 48);
    const core::ObjectId item = readyClip(video);
    const fs::path proxies = folder("work") / "Proxies";
    // Near misses that belong to the user: no pattern at all, hex digits in upper case, and a
    // .part ending without the rest of the name.
    const std::vector<std::string> users = {"holiday.mov", "notes.txt", "trip 0123ABCD Proxy.mov", "x.part"};
    for (const std::string& name : users) write(proxies / name, "mine");
    // These two fit the names the app gives, a finished proxy and an unfinished one, and no item
    // uses them, so the save should remove both.
    write(proxies / "old 0123abcd Proxy.mov", "left over");
    write(proxies / "old 0123abcd Proxy.mov.part", "left over");

    app->detachProxy(item);
    EXPECT_TRUE(fs::exists(app->proxyTarget(video))) << "the file stays until the next save";
    app->save();
    EXPECT_FALSE(fs::exists(app->proxyTarget(video)));
    EXPECT_FALSE(fs::exists(proxies / "old 0123abcd Proxy.mov"));
    EXPECT_FALSE(fs::exists(proxies / "old 0123abcd Proxy.mov.part"));
    for (const std::string& name : users) {
        EXPECT_TRUE(fs::exists(proxies / name)) << name;
    }
}

TEST(ProxyNames, MadeNamesAndSizes) {
    EXPECT_TRUE(madeProxyName(media::proxyFileName("/a/My Clip.mp4")));
    EXPECT_TRUE(madeProxyName(media::proxyFileName("/a/My Clip.mp4") + ".part"));
    // Each name breaks one rule or more: g is no hex digit, the space before the digits is
    // missing, there are seven digits instead of eight, "proxy" is in lower case, or the ending is
    // neither .mov nor .mov.part.
    for (const char* name : {"holiday.mov", "notes.txt", "a 0123abcg Proxy.mov", "a0123abcd Proxy.mov",
                             "a 0123abc Proxy.mov", "a 0123abcd proxy.mov", "a 0123abcd Proxy.mov.tmp"}) {
        EXPECT_FALSE(madeProxyName(name)) << name;
    }
    EXPECT_EQ(gb(1ULL << 30), "1.0 GB");
    // One byte below a GB is 1023.999 MB. It is cut down and not rounded, as "1024 MB" would look
    // wrong beside "1.0 GB".
    EXPECT_EQ(gb((1ULL << 30) - 1), "1023 MB");
    EXPECT_EQ(gb(0), "0 MB");
    EXPECT_EQ(nameOf("/x/y/clip.mp4"), "clip.mp4");
}

TEST_F(ProxiesTest, HeavyClipsAreThoseOver1080p) {
    saveProject();
    clip("/m/full.mp4", 1920, 1080);
    // One pixel over in either direction is enough. Exactly 1920x1080, as above, isn't heavy.
    std::vector<core::ObjectId> heavy = {clip("/m/wide.mp4", 1921, 1080), clip("/m/tall.mp4", 1920, 1081)};
    EXPECT_EQ(app->createProxiesForHeavyClips(), 2);
    EXPECT_EQ(app->statusText, "Making 2 proxies");
    for (const core::ObjectId id : heavy) {
        EXPECT_GE(app->proxyState(id).state, 1);
    }

    // A new project with only the 1080p clip, so the count of 0 isn't merely due to heavy clips
    // that are already queued.
    app->newProject();
    saveProject("Light");
    clip("/m/full.mp4", 1920, 1080);
    EXPECT_EQ(app->createProxiesForHeavyClips(), 0);
    EXPECT_EQ(app->statusText, "No videos over 1080p without a proxy");
    fake->release();
}

TEST_F(ProxiesTest, ImportQueuesHeavyVideosWhenAutomatic) {
    saveProject();
    // Set before the import, as that is the moment the heavy videos are queued.
    app->autoProxies = true;
    const std::string video = movie(folder("media") / "big.mp4", 1922, 1082);
    app->import({video});
    // Fatal, because front() on an empty list is undefined.
    ASSERT_EQ(app->importProxyItems.size(), 1u);
    EXPECT_GE(app->proxyState(app->importProxyItems.front()).state, 1);
    EXPECT_EQ(app->statusText, "Making a proxy of big.mp4");
    fake->release();
}

}  // namespace
}  // namespace oxle::app::test
