/*
 * Drives the frame-cache preview on figures the tests set themselves and checks its RAM budget,
 * frame keys, disk salt, disk cache, handling of render results, purging and uploads. The hooks
 * read the fixture's fields, so a test changes memory or time by assigning a field, and the
 * preview sees it at its next reading. Where a rendered picture is needed, a job goes to the real
 * render thread under the key the preview itself would use, and the results are taken in until
 * nothing is pending. Only then are counters and caches compared, since the thread finishes in its
 * own time. Disk work is waited for separately in the same way.
 */
#include "app/state/preview.h"

#include "app/gpu_app_fixture.h"
#include "gpu/textures.h"
#include "render/render_fixture.h"
#include "support/scoped_env.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>

namespace oxle::app::test {
namespace {

using render::FrameKey;
using render::RenderThread;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;
constexpr std::uint64_t kPreviewGiB = std::uint64_t{1} << 30;

// Builds a frame of w x h pixels at four bytes each, every byte set to the value. The tests that
// use it care about its size or its presence in the cache, not about what it shows.
std::shared_ptr<const render::CachedFrame> frameOfSize(std::int32_t w, std::int32_t h, std::uint8_t value = 0) {
    auto frame = std::make_shared<render::CachedFrame>();
    frame->width = w;
    frame->height = h;
    frame->pixels.assign(std::size_t(w) * std::size_t(h) * 4, value);
    return frame;
}

// The hooks capture the fixture by pointer, so a preview must not outlive it. The tests keep each
// preview in a local variable, which is destroyed before TearDown runs.
class PreviewTest : public GpuAppTest {
protected:
    // A preview on the test's memory figures, clock and render clock.
    std::unique_ptr<Preview> make(std::function<void(render::Renderer&)> prepare = {}) {
        PreviewHooks hooks;
        hooks.memory = [this] { return memory; };
        hooks.freeSpace = [](const std::string&) { return ~std::uint64_t{0}; };
        hooks.clock = [this] { return clock; };
        // Each reading moves this clock on by renderStep and returns the new time. A render's
        // measured duration is therefore the number of readings times the step, whatever the speed
        // of the machine; with a step of 0 every duration is 0.
        hooks.render.clock = [this] { return renderClock += renderStep.load(); };
        hooks.render.note = [this](std::string_view text) {
            // The note comes from the render thread, which is why the flag is atomic and why a
            // test has to poll it.
            if (text == "clear footage") footageCleared = true;
        };
        hooks.render.prepare = std::move(prepare);
        return std::make_unique<Preview>(*app, std::move(hooks));
    }

    // A render job of the frame as the preview keys it, drawing one solid of the colour.
    RenderThread::Job job(Preview& preview, std::int64_t frame, core::Color color, bool keep = true) {
        RenderThread::Job j;
        j.request = preview.nextJobId++;
        // The key comes from the document while the scene below is a fixed solid. The result thus
        // lands where cached(frame) and find() look for that frame, though its colour has nothing
        // to do with the document.
        j.key = preview.key(frame, preview.hashOf(frame));
        j.view = preview.compView(-1);
        j.view.drawBackground = false;
        j.scene = render::testing::frameOf(64, 48, {render::testing::solid(0, 0, 64, 48, color)});
        // Without a kept copy the result can still be shown, but nothing goes into the frame
        // cache.
        j.keepCopy = keep;
        j.frameNumber = frame;
        return j;
    }

    // Takes results in until nothing handed to the render thread is pending.
    static void drain(Preview& preview) {
        for (int turn = 0; turn < 500; ++turn) {
            preview.renderThread->waitResult(20);
            // The fixed time 1.0 is what the preview records for these results, so the tests
            // expect exactly 1.0 in lastIdleResult and in the times of failed keys.
            preview.collect(1.0);
            if (preview.renderThread->cacheOutstanding() == 0 && !preview.renderThread->showOutstanding()) return;
        }
        ADD_FAILURE() << "the render thread did not finish";
    }

    // Installed memory first, then available memory.
    platform::MemoryStatus memory{16 * kPreviewGiB, 8 * kPreviewGiB};
    double clock = 100;
    std::atomic<double> renderClock{0};
    std::atomic<double> renderStep{0};  // seconds each reading of the render clock moves on
    std::atomic<bool> footageCleared{false};
};

TEST_F(PreviewTest, TheRamBudgetFollowsInstalledAndAvailableMemory) {
    struct Case {
        std::uint64_t installed;
        std::int32_t reserved;
        std::uint64_t budget;
    };
    // Reserved memory is in GiB. Reserving all 64 of 64 leaves nothing, so the floor of 512 MiB
    // applies; reserving 0 of 16 gives half, 8 GiB; an installed size of 0 gives 2 GiB; reserving
    // 4 of 16 leaves 12 GiB.
    for (const Case c : {Case{64 * kPreviewGiB, 64, 512 * kMiB}, Case{16 * kPreviewGiB, 0, 8 * kPreviewGiB},
                         Case{0, 0, 2 * kPreviewGiB}, Case{16 * kPreviewGiB, 4, 12 * kPreviewGiB}}) {
        memory = {c.installed, c.installed};
        auto preview = make();
        preview->ramReserved = c.reserved;
        EXPECT_EQ(preview->installedBytes(), c.installed);
        EXPECT_EQ(preview->configuredBudget(), c.budget) << c.installed << " " << c.reserved;
    }

    memory = {16 * kPreviewGiB, 0};
    auto preview = make();
    // A new preview starts with the configured budget even with no memory available; the cap comes
    // with updateBudget.
    EXPECT_EQ(preview->frames.budget(), 8 * kPreviewGiB);
    ASSERT_TRUE(preview->frames.put(FrameKey{1, 0, 0, 1}, frameOfSize(8, 8)));
    preview->updateBudget(1.0);
    EXPECT_EQ(preview->frames.budget(), preview->frames.used());  // nothing available: capped at what is held
    EXPECT_EQ(preview->frames.count(), 1u);

    memory = {16 * kPreviewGiB, 3 * kPreviewGiB};
    preview->updateBudget(1.2);  // within a quarter second: not taken
    EXPECT_EQ(preview->frames.budget(), preview->frames.used());
    // Exactly 0.25 s after the update at 1.0, so the limit itself counts as due. The call at 1.2
    // must not have restarted the interval.
    preview->updateBudget(1.25);
    // Of the 3 GiB available, 1 GiB is left to the rest of the system and 2 GiB are added to what
    // the cache already holds. The sum stays below the configured 8 GiB, which would otherwise cap
    // it.
    EXPECT_EQ(preview->frames.budget(), preview->frames.used() + 2 * kPreviewGiB);
}

TEST_F(PreviewTest, KeysCarryTheLevelAndTheGridAndProxyVariants) {
    auto preview = make();
    const std::uint64_t hash = preview->hashOf(3);
    EXPECT_EQ(preview->hashOf(3), hash);
    ASSERT_TRUE(preview->frames.put(preview->key(3, hash), frameOfSize(4, 4)));
    EXPECT_TRUE(preview->cached(3));
    EXPECT_TRUE(preview->hasFrames(0));
    EXPECT_FALSE(preview->hasFrames(1));

    const std::uint64_t plain = preview->key(3, hash).hash;
    // Flipping a flag hides the stored frame and flipping it back finds it again: the variants
    // have separate keys, and a change of flag evicts nothing.
    for (bool* flag : {&app->transparencyGrid, &app->useProxies}) {
        *flag = !*flag;
        EXPECT_NE(preview->key(3, hash).hash, plain);
        EXPECT_FALSE(preview->cached(3));
        *flag = !*flag;
        EXPECT_TRUE(preview->cached(3));
    }
    app->useProxies = false;
    app->transparencyGrid = true;
    // Each flag mixes its own constant into the hash by XOR, so neither, either or both of them
    // give four different keys for the same scene.
    EXPECT_EQ(preview->key(3, hash).hash, hash ^ 0x7a3c9e51d2b4f681ULL);
    EXPECT_FALSE(preview->compView(0).drawBackground);
    app->useProxies = true;
    EXPECT_EQ(preview->key(3, hash).hash, hash ^ 0x7a3c9e51d2b4f681ULL ^ 0x51d2b4f6817a3c9eULL);
    EXPECT_TRUE(preview->compView(0).useProxies);

    struct Level {
        std::int32_t level;
        std::int32_t width, height;
        double scale;
    };
    // The view clamps the level to 0..3 and scales by 1 / (level + 1). Level 7 acts as 3, so 64 x
    // 48 becomes 16 x 12; level -2 acts as 0, full size; level 2 gives 21.33 x 16, and the width
    // is rounded up to 22.
    for (const Level l : {Level{7, 16, 12, 0.25}, Level{-2, 64, 48, 1.0}, Level{2, 22, 16, 1.0 / 3.0}}) {
        app->resolutionLevel = l.level;
        // The key carries the level as it was set, not the clamped one the view uses.
        EXPECT_EQ(preview->key(3, hash).resolution, l.level);
        const render::View view = preview->compView(-1);
        EXPECT_EQ(view.width, l.width) << l.level;
        EXPECT_EQ(view.height, l.height) << l.level;
        EXPECT_DOUBLE_EQ(view.resolution, l.scale);
        EXPECT_DOUBLE_EQ(view.transform[0], l.scale);
        // Four bytes a pixel plus a fixed 32: at 22 x 16 that is 1408 + 32 = 1440.
        EXPECT_EQ(frameCost(view), 4u * l.width * l.height + 32);
    }

    // Without an active composition the view falls back to 1 x 1 instead of an empty size, which
    // costs 4 + 32 = 36.
    app->activeComp = {};
    const render::View none = preview->compView(0);
    EXPECT_EQ(none.width, 1);
    EXPECT_EQ(none.height, 1);
    EXPECT_EQ(frameCost(none), 36u);
    EXPECT_TRUE(preview->keepable());
    EXPECT_FALSE(preview->hasFrames(0));
}

TEST_F(PreviewTest, TheHashMemoHoldsForOneChangeSerial) {
    auto preview = make();
    const std::uint64_t before = preview->hashOf(0);
    solid("Red");
    EXPECT_NE(preview->hashOf(0), before);
    // The memo's serial is signed so that -1 can mean that nothing is remembered, the value a
    // purge leaves behind.
    EXPECT_EQ(preview->memoSerial, static_cast<std::int64_t>(app->changeSerial()));
}

TEST_F(PreviewTest, TheSaltFollowsReferencedFilesWithinFiveSeconds) {
    const fs::path clip = folder("media") / "clip.mov";
    write(clip, "frames");
    // Modification times are set by hand, so the test doesn't depend on how finely the file system
    // records them.
    setModified(clip, 1'000'000);
    app->importFootage("clip", clip.string(), 10, 10);
    auto preview = make();
    const std::uint64_t first = preview->diskSalt();
    EXPECT_NE(preview->saltBase, 0u);
    // With the lowest bit set the base can never be 0.
    EXPECT_EQ(preview->saltBase & 1, 1u);

    setModified(clip, 2'000'000);
    clock += 4;
    EXPECT_EQ(preview->diskSalt(), first);  // not yet looked at again
    // Now 5.5 s after the first look, past the five seconds for which the files' state is reused.
    clock += 1.5;
    const std::uint64_t touched = preview->diskSalt();
    EXPECT_NE(touched, first);

    write(clip, "more frames");  // the size alone
    // Writing moved the modification time, so it is set back; only the length, 6 bytes before and
    // 11 now, can change the salt.
    setModified(clip, 2'000'000);
    clock += 6;
    EXPECT_NE(preview->diskSalt(), touched);

    // Files that cannot be read still count by their paths.
    app->importFootage("a", (TemporaryHome::home() / "missing-a.mov").string(), 10, 10);
    const std::uint64_t withA = preview->diskSalt();  // a change of the document: at once
    // A second preview has nothing remembered and still arrives at the same salt, so the salt
    // depends on the document and its files and not on the instance. Frames on disk could not be
    // found again in a later run otherwise.
    auto other = make();
    EXPECT_EQ(other->diskSalt(), withA);
    fs::remove(clip);
    clock += 6;
    EXPECT_NE(preview->diskSalt(), withA);
}

TEST_F(PreviewTest, TheDiskCacheLivesWhileWantedAndKeepsSlowFramesAcrossRuns) {
    const std::string cacheFolder = freshFolder("disk-cache");
    // Declared before the preview, so the folder setting is still in force when the preview is
    // destroyed.
    const oxle::testing::ScopedEnv env{{"OXLE_DISK_CACHE_DIR", cacheFolder.c_str()}};
    auto preview = make();
    preview->ensureDisk();
    EXPECT_FALSE(preview->disk);  // the frame cache is off
    preview->setEnabled(true);
    preview->setDiskCache(false, 0);
    EXPECT_FALSE(preview->disk);
    // A size of 0 GB is raised to 1.
    EXPECT_EQ(preview->diskCacheGB, 1);
    preview->setDiskCache(true, 0);
    ASSERT_TRUE(preview->disk);
    EXPECT_EQ(preview->diskCacheGB, 1);

    renderStep = 0.004;  // every render takes at least 8 ms
    preview->renderThread->queue(job(*preview, 2, {1, 0, 0, 1}));
    drain(*preview);
    EXPECT_EQ(preview->diskStores, 1u);
    renderStep = 0;  // and now none takes any time
    preview->renderThread->queue(job(*preview, 4, {0, 1, 0, 1}));
    drain(*preview);
    EXPECT_EQ(preview->diskStores, 1u);
    EXPECT_TRUE(preview->cached(2));
    EXPECT_TRUE(preview->cached(4));
    // Stores are written in the background; the frame has to be on disk before the preview is
    // replaced.
    ASSERT_TRUE(preview->disk->waitIdle(std::chrono::seconds(10)));
    const FrameKey slow = preview->key(2, preview->hashOf(2));
    const FrameKey fast = preview->key(4, preview->hashOf(4));
    EXPECT_FALSE(preview->fromDisk(slow));  // held in RAM

    // Destroyed first on purpose: assigning make() directly would build the second preview while
    // the first still existed with the same folder open.
    preview.reset();
    preview = make();
    preview->setEnabled(true);
    preview->ensureDisk();
    ASSERT_TRUE(preview->disk);
    EXPECT_EQ(preview->disk->count(), 1u);
    EXPECT_FALSE(preview->fromDisk(fast));
    // True means only that a load has begun. The pixels reach the RAM cache once the disk is idle
    // and collectDisk has taken them in.
    ASSERT_TRUE(preview->fromDisk(slow));
    ASSERT_TRUE(preview->disk->waitIdle(std::chrono::seconds(10)));
    preview->collectDisk();
    EXPECT_EQ(preview->diskLoads, 1u);
    EXPECT_TRUE(preview->cached(2));
    const auto back = preview->frames.find(slow);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixels[0], 255);

    // Filled by hand so that the purge has something to clear.
    preview->diskRuns = {{2, 3}};
    preview->purgeDisk();
    EXPECT_EQ(preview->disk->count(), 0u);
    EXPECT_TRUE(preview->diskRuns.empty());
    preview->setEnabled(false);
    preview->ensureDisk();  // the next turn's look finds the frame cache off
    EXPECT_FALSE(preview->disk);

    bool logged = false;
    for (const std::string& line : logLines()) logged = logged || line == "disk cache: 1 frames, 0 MB in " + cacheFolder;
    EXPECT_TRUE(logged);
}

TEST_F(PreviewTest, RenderResultsGoIntoTheCacheAndIncompleteKeptOnesAreRemembered) {
    auto preview = make([](render::Renderer& renderer) {
        // Registers an effect that reports its picture as incomplete, as a layer still waiting for
        // its source would.
        render::testing::addFake(renderer, "test.incomplete")->incomplete = true;
    });
    ASSERT_TRUE(preview->renderThread);

    // Two jobs under one key: the second result replaces the first, and the cache still counts one
    // frame.
    preview->renderThread->queue(job(*preview, 1, {1, 0, 0, 1}));
    preview->renderThread->queue(job(*preview, 1, {0, 0, 1, 1}));
    drain(*preview);
    const auto kept = preview->frames.find(preview->key(1, preview->hashOf(1)));
    ASSERT_TRUE(kept);
    EXPECT_EQ(preview->frames.count(), 1u);
    EXPECT_EQ(kept->pixels[0], 0);  // the later, blue one
    EXPECT_EQ(kept->pixels[2], 255);

    preview->renderThread->queue(job(*preview, 5, {1, 1, 1, 1}, false));  // nothing to keep
    drain(*preview);
    EXPECT_TRUE(preview->failedKeys.empty());
    EXPECT_LT(preview->cacheMs, 50);
    EXPECT_EQ(preview->lastIdleResult, 1.0);

    const auto incomplete = [&](std::int64_t frame) {
        RenderThread::Job j = job(*preview, frame, {1, 1, 1, 1});
        j.scene.layers[0].effects.push_back(render::testing::effectOf("test.incomplete"));
        return j;
    };
    preview->renderThread->queue(incomplete(6));
    drain(*preview);
    ASSERT_EQ(preview->failedKeys.size(), 1u);
    EXPECT_EQ(preview->failedKeys.begin()->first, preview->key(6, preview->hashOf(6)));
    EXPECT_EQ(preview->failedKeys.begin()->second.time, 1.0);

    // The loop runs on the map's size, not on i, because frame 6 is already in it. At 4096 entries
    // a new failure is still added, making 4097; the next one finds the map over the limit, clears
    // it and leaves only itself. The map therefore can't grow without bound while frames keep
    // failing.
    for (std::int64_t i = 0; preview->failedKeys.size() < 4096; ++i) preview->failedKeys[FrameKey{9, 0, i, 0}] = {};
    preview->renderThread->queue(incomplete(7));
    drain(*preview);
    EXPECT_EQ(preview->failedKeys.size(), 4097u);
    preview->renderThread->queue(incomplete(8));
    drain(*preview);
    EXPECT_EQ(preview->failedKeys.size(), 1u);
}

TEST_F(PreviewTest, ShowAndLiveResultsAndPurging) {
    resize(200, 100, 30);  // 0.02 megapixels: enough to measure the cost per megapixel
    auto preview = make();
    renderStep = 0.001;
    RenderThread::Job shown = job(*preview, 0, {1, 0, 0, 1}, false);
    // Copied out now, because the job is moved into the render thread on the next line.
    const FrameKey shownKey = shown.key;
    preview->renderThread->show(std::move(shown));
    drain(*preview);
    EXPECT_TRUE(preview->shownImage);
    EXPECT_EQ(preview->shownKey, shownKey);
    EXPECT_TRUE(preview->shownComplete);
    EXPECT_GT(preview->showMs, 3);  // 0.7 x 10 + 0.3 x a few ms
    EXPECT_GT(preview->msPerMegapixel, 0);

    RenderThread::Job live = job(*preview, 0, {0, 1, 0, 1}, false);
    live.live = true;
    // A live job has no cache key of its own: this field holds the request's hash, which comes
    // back as liveHash, while the real frame number travels in frameNumber and comes back in
    // liveInfo.
    live.key.frame = 77;  // the request hash
    live.frameNumber = 12;
    // Zoom, horizontal pan, vertical pan and render scale, in that order.
    live.placement = {2, 10, 20, 0.5};
    preview->renderThread->show(std::move(live));
    drain(*preview);
    EXPECT_TRUE(preview->liveShown);
    EXPECT_EQ(preview->liveHash, 77u);
    EXPECT_EQ(preview->liveResults, 1u);
    EXPECT_EQ(preview->liveInfo.frame, 12);
    EXPECT_EQ(preview->liveInfo.panY, 20);
    EXPECT_EQ(preview->liveInfo.renderScale, 0.5);
    EXPECT_EQ(preview->shownKey, shownKey);  // a live picture leaves the frame-cache one

    preview->frames.put(preview->key(3, preview->hashOf(3)), frameOfSize(64, 48));
    preview->purge(false);
    EXPECT_TRUE(preview->shownImage);
    // The picture stays on screen, but its key is emptied so that it no longer counts as the
    // answer to a request for that frame.
    EXPECT_EQ(preview->shownKey, FrameKey{});
    EXPECT_EQ(preview->frames.count(), 0u);
    EXPECT_EQ(preview->memoSerial, -1);
    EXPECT_FALSE(footageCleared);

    preview->purge(true);
    EXPECT_FALSE(preview->shownImage);
    EXPECT_FALSE(preview->liveShown);
    EXPECT_EQ(preview->liveInfo.frame, -1);
    // The footage is cleared on the render thread some time after purge returns, so the flag is
    // polled for about a second at least before the check fails.
    for (int turn = 0; turn < 500 && !footageCleared; ++turn) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_TRUE(footageCleared);

    app->playing = true;
    preview->setEnabled(true);
    EXPECT_TRUE(preview->enabled);
    EXPECT_FALSE(app->playing);  // playback never runs on across the switch
    EXPECT_FALSE(preview->shownImage);
    EXPECT_EQ(preview->retiredTextures.size(), 1u);
}

TEST_F(PreviewTest, AnUploadedFrameReadsItsPixelsAndHasABoxFilteredChain) {
    auto preview = make();
    auto frame = std::make_shared<render::CachedFrame>();
    frame->width = 4;
    frame->height = 2;
    frame->pixels.assign(32, 0);
    for (std::size_t i = 0; i < 32; i += 4) frame->pixels[i + 3] = 255;
    frame->pixels[0] = 255;  // the top-left texel red
    const gpu::Image image = preview->uploadFrame(frame);
    ASSERT_TRUE(image);
    // The texture points straight into the frame's own pixels without a copy, so the image must
    // share ownership of the frame. Dropping the test's reference further down checks that.
    EXPECT_EQ(image.texture.data(), reinterpret_cast<const std::byte*>(frame->pixels.data()));
    EXPECT_EQ(image.colorType, gpu::ColorType::RGBA8888);
    const std::vector<gpu::Texture>& levels = gpu::mipLevels(image);
    // The chain leaves out the full-size picture: 4 x 2 is followed by 2 x 1 and 1 x 1.
    ASSERT_EQ(levels.size(), 2u);
    EXPECT_EQ(levels[0].width(), 2u);
    EXPECT_EQ(levels[0].height(), 1u);
    EXPECT_EQ(levels[1].width(), 1u);
    // One red texel in a block of four averages to 1/4; the next level averages that with the
    // black half beside it, giving 1/8. The tolerance covers rounding to 8 bits.
    EXPECT_NEAR(levels[0].load(0, 0).x, 0.25f, 0.01f);
    EXPECT_NEAR(levels[1].load(0, 0).x, 0.125f, 0.01f);
    EXPECT_EQ(&gpu::mipLevels(image), &levels);  // built once

    frame.reset();  // the image keeps the pixels alive
    EXPECT_EQ(image.texture.load(0, 0).x, 1.0f);
    // A missing frame gives an empty image, and so does a missing device below, so callers have to
    // test the result before drawing it.
    EXPECT_FALSE(preview->uploadFrame(nullptr));
    app->gpu = nullptr;
    EXPECT_FALSE(preview->uploadFrame(frameOfSize(2, 2)));
}

}  // namespace
}  // namespace oxle::app::test
