// Playback on the application state's own clock and on the frame-cache
// preview, scrub snippets, and the preview's pictures, over the real render
// thread on the CPU compute device. Time is the test's own clock, stepped
// exactly; the sound device is the fake output, driven by the test.
#include "app/state/preview.h"

#include "app/gpu_app_fixture.h"
#include "audio/player.h"
#include "audio/sound_files.h"
#include "core/eval/scene_eval.h"
#include "platform/audio_out_fake.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace oxle::app::test {
namespace {

constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

class PlaybackTest : public GpuAppTest {
protected:
    void SetUp() override {
        GpuAppTest::SetUp();
        app->clockHook = [this] { return clock; };
        app->player.reset();  // no sound unless a test opens the fake device
        solid("S");
        app->undoSteps.clear();
    }
    void TearDown() override {
        hold = false;
        app->preview.reset();  // its worker reads this fixture's render clock
        GpuAppTest::TearDown();
    }

    void work(std::int64_t start, std::int64_t end) {
        app->setWorkArea(comp, app->frameTime(start), app->frameTime(end));
    }

    void openFakeSound() {
        app->player = std::make_unique<audio::Player>([this](platform::AudioSource source) {
            auto made = std::make_unique<platform::FakeAudioOut>(std::move(source));
            out = made.get();
            return made;
        });
    }
    // The device hears `seconds` of sound.
    void hear(double seconds) {
        out->play(static_cast<int>(seconds * 48000));
        out->advanceClock(seconds);
    }

    // A frame-cache preview on the test's clock; its worker waits before each job while `hold` is set.
    Preview& enablePreview() {
        PreviewHooks hooks;
        hooks.memory = [] { return platform::MemoryStatus{16 * kGiB, 8 * kGiB}; };
        hooks.freeSpace = [](const std::string&) { return ~std::uint64_t{0}; };
        hooks.clock = [this] { return clock; };
        hooks.render.clock = [this] { return renderClock.load(); };
        hooks.render.note = [this](std::string_view text) {
            if (!text.starts_with("job")) return;
            while (hold.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        };
        app->preview = std::make_unique<Preview>(*app, std::move(hooks));
        app->preview->diskCache = false;
        app->preview->setEnabled(true);
        return *app->preview;
    }

    // Takes results in until nothing handed to the render thread is pending.
    static void drain(Preview& preview) {
        for (int turn = 0; turn < 2000; ++turn) {
            preview.renderThread->waitResult(20);
            preview.collect(0);
            if (preview.renderThread->cacheOutstanding() == 0 && !preview.renderThread->showOutstanding()) return;
        }
        ADD_FAILURE() << "the render thread did not finish";
    }

    core::SceneFrame sceneAt(std::int64_t frame) {
        return core::evaluate(app->project, app->activeComp, app->frameTime(frame));
    }

    // Asks for the current frame's picture until the wanted key is shown.
    gpu::Image showUntil(Preview& preview, const core::SceneFrame& scene, std::int32_t level) {
        gpu::Image picture;
        for (int turn = 0; turn < 500; ++turn) {
            picture = preview.image(scene);
            if (picture && preview.shownKey.frame == app->currentFrame && preview.shownKey.resolution == level) {
                return picture;
            }
            preview.renderThread->waitResult(20);
        }
        ADD_FAILURE() << "frame " << app->currentFrame << " never shown at level " << level;
        return picture;
    }

    double clock = 10;
    platform::FakeAudioOut* out = nullptr;
    std::atomic<bool> hold{false};
    std::atomic<double> renderClock{0};
};

// ---- The application state's play clock ----

TEST_F(PlaybackTest, TheWallClockCountsFramesAndWrapsInTheWorkArea) {
    resize(64, 48, 60);
    work(10, 40);
    app->currentFrame = 10;
    app->togglePlay();
    ASSERT_TRUE(app->playing);
    app->tickPlayClock(clock + 1.5);  // 45 frames, wrapped into the 30-frame range
    EXPECT_EQ(app->currentFrame, 25);
    app->togglePlay();
    EXPECT_FALSE(app->playing);

    app->currentFrame = 55;  // after the work area: playback begins at its first frame
    app->togglePlay();
    EXPECT_EQ(app->currentFrame, 10);
    app->togglePlay();

    work(5, 6);  // one frame loops on itself
    app->currentFrame = 5;
    app->togglePlay();
    for (const double later : {0.02, 0.5, 1.7}) {
        app->tickPlayClock(clock + later);
        EXPECT_EQ(app->currentFrame, 5) << later;
    }
}

TEST_F(PlaybackTest, AWorkAreaChangeKeepsThePhaseUnlessThePlayheadJumps) {
    struct Case {
        std::int64_t newStart, newEnd;
        std::int64_t atChange, after;
    } cases[] = {
        {5, 40, 11, 12},   // the playhead stays: 0.8 of frame 11 had passed, so 0.01 s later it is 12
        {20, 30, 20, 20},  // it jumps to 20 and counts from there
    };
    resize(64, 48, 60);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newStart);
        work(10, 40);
        app->currentFrame = 10;
        app->playing = false;
        app->togglePlay();
        app->tickPlayClock(clock + 0.06);  // 1.8 frames
        EXPECT_EQ(app->currentFrame, 11);
        work(c.newStart, c.newEnd);
        app->tickPlayClock(clock + 0.06);
        EXPECT_EQ(app->currentFrame, c.atChange);
        app->tickPlayClock(clock + 0.07);
        EXPECT_EQ(app->currentFrame, c.after);
    }
}

TEST_F(PlaybackTest, TheSoundClockDrivesThePlayheadAndHearsEdits) {
    resize(64, 48, 60);
    openFakeSound();
    work(10, 40);
    app->currentFrame = 10;
    app->togglePlay();
    ASSERT_TRUE(app->player->playing());
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 10);
    hear(0.1);  // three frames
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 13);
    // The tick's time before the clock's reading brings the position back.
    app->tickPlayClock(clock - 0.05);
    EXPECT_EQ(app->currentFrame, 13);  // one or two frames ahead of the clock stays on a long range
    app->currentFrame = 15;
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 15);
    app->currentFrame = 17;  // three ahead: the clock wins
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 13);

    // An edit swaps the plan in without starting over.
    const std::uint64_t before = app->playPlanSerial;
    solid("T");
    const double position = app->player->position();
    app->tickPlayClock(clock);
    EXPECT_NE(app->playPlanSerial, before);
    EXPECT_EQ(app->playPlanSerial, app->changeSerial());
    EXPECT_TRUE(app->player->playing());
    EXPECT_NEAR(app->player->position(), position, 1e-9);
    app->togglePlay();
    EXPECT_FALSE(app->player->playing());
}

TEST_F(PlaybackTest, OnAThreeFrameRangeTheSoundClockLoopsAndAlwaysWins) {
    openFakeSound();
    work(10, 13);
    app->currentFrame = 10;
    app->togglePlay();
    hear(0.05);  // 1.5 frames
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 11);
    app->currentFrame = 12;  // one ahead of the clock, yet the short range follows the clock
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 11);
    hear(0.1);  // 4.5 frames from the start: looped round to frame 11
    app->tickPlayClock(clock);
    EXPECT_EQ(app->currentFrame, 11);
}

TEST_F(PlaybackTest, ScrubbingPlaysOneSnippetPerFrameStep) {
    const std::string path = freshFolder("scrub") + ".wav";
    audio::test::writeWav(path, std::vector<float>(2 * 48000, 0.25f));
    core::FootageData footage;
    footage.path = path;
    footage.audio = true;
    footage.audioOnly = true;
    footage.duration = core::fromSeconds(1);
    app->addLayer(comp, app->importFootage("tone.wav", footage), 0);
    const core::ObjectId silent = makeComp("Silent");
    openFakeSound();

    // Whether this turn's scrub check sounded.
    const auto sounded = [this] {
        out->pause();
        app->tickScrubAudio();
        return !out->paused();
    };
    app->currentFrame = 3;
    app->lastScrubComp = comp;
    EXPECT_TRUE(sounded());
    EXPECT_FALSE(sounded());  // the same frame
    app->currentFrame = 4;
    EXPECT_TRUE(sounded());
    app->scrubAudio = false;
    app->currentFrame = 5;
    EXPECT_FALSE(sounded());
    app->scrubAudio = true;

    app->activeComp = silent;  // a switch of composition at another frame is no scrub
    app->currentFrame = 9;
    EXPECT_FALSE(sounded());
    app->currentFrame = 10;  // and a composition without sound stays silent
    EXPECT_FALSE(sounded());
}

TEST_F(PlaybackTest, AMarkerAtThePlayheadIsOneStepAndSelected) {
    app->currentFrame = 12;
    app->addMarkerAtPlayhead();
    ASSERT_EQ(data().markers.size(), 1u);
    EXPECT_EQ(data().markers[0].t, app->frameTime(12));
    EXPECT_EQ(app->selectedMarker, app->frameTime(12));
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Add Marker"});

    app->activeComp = {};
    app->addMarkerAtPlayhead();
    EXPECT_EQ(stepNames().size(), 1u);
}

// ---- Frame-cache playback ----

TEST_F(PlaybackTest, TheTogglePlaysThePreviewInFrameCacheMode) {
    Preview& preview = enablePreview();
    work(10, 20);
    app->currentFrame = 25;  // after the work area: the range runs on to the end, from the playhead
    app->togglePlay();
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(preview.playStart, 10);
    EXPECT_EQ(preview.playEnd, 30);
    EXPECT_EQ(app->currentFrame, 25);
    app->togglePlay();
    EXPECT_FALSE(app->playing);
}

TEST_F(PlaybackTest, FrameCachePlaybackFollowsTheSoundAndHearsEdits) {
    Preview& preview = enablePreview();
    openFakeSound();
    app->togglePlay();
    ASSERT_TRUE(app->player->playing());
    hear(0.1);
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 3);  // the sound's clock, no wait for frames not cached
    EXPECT_EQ(preview.awaitedFrame, -1);
    solid("T");
    preview.tick(clock);
    EXPECT_EQ(app->playPlanSerial, app->changeSerial());
    EXPECT_TRUE(app->player->playing());
    app->togglePlay();
    EXPECT_FALSE(app->player->playing());
    drain(preview);
}

TEST_F(PlaybackTest, AMissingFrameHoldsThePlayheadUntilItArrives) {
    Preview& preview = enablePreview();
    preview.cacheAhead(0, 1, false);  // frame 0 only
    drain(preview);
    ASSERT_TRUE(preview.cached(0));
    hold = true;
    app->togglePlay();
    clock += 0.1;
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 1);  // stopped on the first frame not cached
    EXPECT_EQ(preview.awaitedFrame, 1);
    EXPECT_EQ(preview.cacheAhead(1, 3, true), 1u);  // now something renders it

    clock += 0.1;
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 1);
    EXPECT_EQ(preview.awaitedFrame, 1);
    EXPECT_EQ(preview.status().code, 3);

    hold = false;
    drain(preview);
    clock += 0.1;
    const double arrived = clock;
    preview.tick(clock);  // the wait ends and the clock restarts
    EXPECT_EQ(preview.awaitedFrame, -1);
    EXPECT_EQ(app->currentFrame, 1);
    clock += 0.2;  // six frames' time, yet one step after a wait
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 2);
    clock = arrived + 0.9;
    EXPECT_EQ(preview.status().code, 3);
    clock = arrived + 1.05;
    EXPECT_EQ(preview.status().code, 2);
}

TEST_F(PlaybackTest, AWaitEndsWhenNothingRendersTheFrame) {
    Preview& preview = enablePreview();
    preview.cacheAhead(0, 1, false);
    drain(preview);
    app->togglePlay();
    clock += 0.1;
    preview.tick(clock);
    ASSERT_EQ(preview.awaitedFrame, 1);
    drain(preview);  // only the frames after it were asked for
    clock += 0.1;
    preview.tick(clock);
    EXPECT_EQ(preview.awaitedFrame, -1);
}

TEST_F(PlaybackTest, WithoutARenderThreadAFrameIsAwaitedForFiveSeconds) {
    app->gpu = nullptr;
    Preview& preview = enablePreview();
    ASSERT_FALSE(preview.renderThread);
    preview.frames.put(preview.key(0, preview.hashOf(0)), std::make_shared<render::CachedFrame>());
    app->togglePlay();
    clock += 0.1;
    preview.tick(clock);
    ASSERT_EQ(preview.awaitedFrame, 1);
    clock += 4.9;
    preview.tick(clock);
    EXPECT_EQ(preview.awaitedFrame, 1);
    clock += 0.2;
    preview.tick(clock);
    EXPECT_EQ(preview.awaitedFrame, -1);
    clock += 0.1;
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 2);  // playback went on
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "preview: frame 1 not rendered after 5 s, playback goes on"), 1);
}

TEST_F(PlaybackTest, PrerollFillsTheRangeBeforePlaying) {
    Preview& preview = enablePreview();
    preview.cacheBeforePlayback = true;
    app->togglePlay();
    ASSERT_TRUE(preview.prerolling);
    EXPECT_EQ(preview.status().code, 1);
    for (int turn = 0; turn < 100 && preview.prerolling; ++turn) {
        clock += 0.5;
        preview.tick(clock);
        EXPECT_LE(preview.renderThread->cacheOutstanding(), 3u);
        drain(preview);
    }
    EXPECT_FALSE(preview.prerolling);
    EXPECT_EQ(preview.cachedFraction, 1.0);
    EXPECT_EQ(app->currentFrame, 0);  // the playhead waited
    clock += 0.11;
    preview.tick(clock);
    EXPECT_EQ(app->currentFrame, 3);
    EXPECT_EQ(preview.status().code, 2);
    app->togglePlay();
    preview.updateRuns(3);
    EXPECT_EQ(preview.status().code, 5);
    EXPECT_EQ(preview.ramRuns, (std::vector<Preview::FrameRange>{{0, 30}}));
}

TEST_F(PlaybackTest, AWorkAreaTooLargeForTheBudgetIsSaidAndPlays) {
    Preview& preview = enablePreview();
    preview.frames.setBudget(100'000);  // a 30-frame range of 64 x 48 needs 368,640 bytes
    app->togglePlay();
    EXPECT_TRUE(app->playing);
    EXPECT_EQ(app->statusText,
              "The work area needs 0.0 GB at this resolution, 0.0 GB of RAM are free for it: shorten it or use a "
              "lower resolution");
}

TEST_F(PlaybackTest, AJobUnansweredForFifteenSecondsIsLoggedOnce) {
    Preview& preview = enablePreview();
    hold = true;
    ASSERT_EQ(preview.cacheAhead(4, 1, false), 1u);
    renderClock = 16;
    clock += 3;
    preview.tick(clock);
    clock += 3;
    preview.tick(clock);
    hold = false;
    drain(preview);
    const std::vector<std::string> lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "render thread: cache job for frame 4 unanswered for 16 s"), 1);
}

TEST_F(PlaybackTest, TheStoppedFrameCacheReportsRenderingAheadOrCached) {
    Preview& preview = enablePreview();
    struct Case {
        double fraction, sinceResult;
        std::int32_t code;
    } cases[] = {{0.5, 0.2, 4}, {0.5, 0.6, 0}, {1.0, 0.2, 5}, {1.0, 9, 5}};
    for (const Case& c : cases) {
        preview.cachedFraction = c.fraction;
        preview.lastIdleResult = clock - c.sinceResult;
        const Preview::Status s = preview.status();
        EXPECT_EQ(s.code, c.code) << c.fraction << " " << c.sinceResult;
        EXPECT_FLOAT_EQ(s.progress, static_cast<float>(c.fraction));
    }
}

TEST_F(PlaybackTest, RenderingAheadSkipsAFailedFrameForOneSecond) {
    Preview& preview = enablePreview();
    hold = true;
    preview.cacheAheadSerial = app->changeSerial();
    preview.failedKeys[preview.key(0, preview.hashOf(0))] = Preview::Failure{clock - 0.5, 0};
    EXPECT_EQ(preview.cacheAhead(0, 1, false), 1u);
    EXPECT_TRUE(preview.renderThread->outstanding(preview.key(1, preview.hashOf(1))).second);
    hold = false;
    drain(preview);
    clock += 0.6;
    EXPECT_EQ(preview.cacheAhead(0, 1, false), 1u);
    drain(preview);
    EXPECT_TRUE(preview.cached(0));
}

// ---- Pictures ----

TEST_F(PlaybackTest, TheShownPictureIsReturnedWithoutTheCaches) {
    Preview& preview = enablePreview();
    const core::SceneFrame scene = sceneAt(0);
    const gpu::Image first = showUntil(preview, scene, 0);
    ASSERT_TRUE(first);
    preview.frames.clear();
    const std::uint64_t jobs = preview.nextJobId;
    EXPECT_EQ(preview.image(scene).texture, first.texture);
    EXPECT_EQ(preview.nextJobId, jobs);
}

TEST_F(PlaybackTest, AnIncompletePictureIsRenderedAgainAtMostEveryFifteenHundredthsOfASecond) {
    Preview& preview = enablePreview();
    const core::SceneFrame scene = sceneAt(0);
    showUntil(preview, scene, 0);
    drain(preview);
    preview.frames.clear();
    preview.shownComplete = false;  // as when a video frame was not decoded yet
    preview.lastRefineJob = clock - 0.1;
    const std::uint64_t jobs = preview.nextJobId;
    EXPECT_TRUE(preview.image(scene));  // the incomplete picture, no job yet
    EXPECT_EQ(preview.nextJobId, jobs);
    clock += 0.06;
    preview.image(scene);
    EXPECT_EQ(preview.nextJobId, jobs + 1);
    EXPECT_EQ(preview.lastRefineJob, clock);
    showUntil(preview, scene, 0);
    drain(preview);
    preview.collect(clock);
    EXPECT_TRUE(preview.shownComplete);
}

TEST_F(PlaybackTest, AFrameFirstShownCoarseIsRefinedWhenThePlayheadReturns) {
    Preview& preview = enablePreview();
    app->adaptiveResolution = true;
    app->mouseHeld = true;
    preview.msPerMegapixel = 100'000;  // 64 x 48 at full size: 307 ms predicted
    showUntil(preview, sceneAt(0), 3);
    app->currentFrame = 1;
    showUntil(preview, sceneAt(1), 3);
    app->currentFrame = 0;
    showUntil(preview, sceneAt(0), 0);
    app->currentFrame = 1;
    showUntil(preview, sceneAt(1), 0);
    drain(preview);
}

TEST_F(PlaybackTest, TheAdaptiveLevelMeetsTheTarget) {
    Preview& preview = enablePreview();
    app->adaptiveResolution = true;
    app->mouseHeld = true;
    struct Case {
        double msPerMegapixel;
        std::int32_t level;
        double pixels;
        std::int32_t want;
    } cases[] = {
        {100, 2, 1e6, 3},   // 100 ms at level 2: the next, 3, without a prediction
        {50, 0, 1e6, 1},    // 50 ms full, 12.5 ms at half size
        {10, 0, 1e6, 0},    // already within 25 ms
        {0, 7, 1e6, 3},     // no measurement: the clamped level
        {0, -2, 1e6, 0},
        {1e6, 0, 1e6, 3},   // nothing qualifies
    };
    for (const Case& c : cases) {
        preview.msPerMegapixel = c.msPerMegapixel;
        EXPECT_EQ(preview.adaptiveResolution(c.level, c.pixels), c.want) << c.msPerMegapixel << " " << c.level;
    }
    app->mouseHeld = false;
    preview.msPerMegapixel = 100;
    EXPECT_EQ(preview.adaptiveResolution(0, 1e6), 0);
}

TEST_F(PlaybackTest, TwoIdenticalLiveRequestsSendOneJob) {
    Preview& preview = enablePreview();
    preview.setEnabled(false);
    const core::SceneFrame scene = sceneAt(0);
    const render::View view = preview.compView(0);
    hold = true;
    const std::uint64_t before = preview.nextJobId;
    preview.liveImage(scene, view, 1, 0, 0, 1);
    preview.liveImage(scene, view, 1, 0, 0, 1);
    EXPECT_EQ(preview.nextJobId, before + 1);
    preview.liveImage(scene, view, 2, 0, 0, 1);  // another zoom is another request
    EXPECT_EQ(preview.nextJobId, before + 2);
    hold = false;
    // The first request's picture may be shown while the second renders; the
    // second's arrives after it.
    Preview::LiveResult live = preview.liveImage(scene, view, 2, 0, 0, 1);
    for (int turn = 0; turn < 500 && !(live.image && live.info.zoom == 2); ++turn) {
        preview.renderThread->waitResult(20);
        live = preview.liveImage(scene, view, 2, 0, 0, 1);
    }
    ASSERT_TRUE(live.image);
    EXPECT_EQ(live.info.zoom, 2);
    drain(preview);
}

TEST_F(PlaybackTest, LiveFramesPerSecondFallWhileNothingIsShown) {
    Preview& preview = enablePreview();
    preview.setEnabled(false);
    app->playing = true;
    for (int i = 0; i <= 30; ++i) preview.noteLiveFrameShown(10 + i / 30.0);
    clock = 11.01;
    Preview::Status s = preview.status();
    EXPECT_EQ(s.code, 2);
    EXPECT_NEAR(s.fps, 30, 1e-6);
    clock = 11.5;  // half a second with nothing new
    s = preview.status();
    EXPECT_EQ(s.code, 3);
    EXPECT_NEAR(s.fps, 20, 1e-6);
    app->playing = false;
    EXPECT_EQ(preview.status().code, 0);
}

}  // namespace
}  // namespace oxle::app::test
