/*
 * Checks a RenderThread from outside, by the results it hands back, the notes its hooks record and
 * the lines it adds to the timing log. Most tests hand work to a Worker while its gate is shut,
 * open the gate, collect the results and then compare requests, sequence numbers or notes, so the
 * order of jobs does not hang on thread timing. The clock is the test's own and moves only when a
 * test or an effect sets it. The stuck-worker tests use a bare RenderThread with an effect that
 * blocks, and the timing tests share one log file for the whole process.
 */
#include "render/render_thread.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <unistd.h>
#include <vector>

#include "gpu/textures.h"
#include "platform/crash_guard.h"
#include "render/render_fixture.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

using namespace testing;
using Job = RenderThread::Job;
using Result = RenderThread::Result;

// The timing log is named once per process, before any job renders: every
// test of this program appends to this file, which goes at exit.
struct TimingFile {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("oxle_render_thread_timing_" + std::to_string(::getpid()) + ".log");
    // The third argument lets the path replace a value inherited from the shell, so the tests read
    // the file that the jobs write to.
    TimingFile() { ::setenv("OXLE_3D_TIMING", path.c_str(), 1); }
    ~TimingFile() {
        // The error code overload keeps remove from throwing out of a destructor, and a log that
        // was never written is no error.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Gives an empty string while no job has logged yet. Tests take its size first and later look
    // only at what lies beyond it, since earlier tests leave their lines in the file.
    std::string text() const {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};
const TimingFile kTiming;

// The longest a test waits for another thread before it fails; a passing test ends its waits much
// sooner.
constexpr auto kPatience = std::chrono::seconds(20);

// A render thread on the test's clock whose worker waits at a gate before
// its first turn, so that everything handed in before `open` is there when
// it first looks; what the worker does is recorded as notes.
class Worker {
public:
    // The hooks run on the worker's thread and capture this, so the object may neither move nor be
    // copied. The test's own prepare runs before the wait at the gate, so its fake effects are
    // registered before the first job is drawn.
    explicit Worker(std::function<void(Renderer&)> prepare = {}) {
        RenderThreadHooks hooks;
        hooks.clock = [this] { return clock.load(); };
        hooks.prepare = [this, prepare](Renderer& renderer) {
            if (prepare) prepare(renderer);
            gate_.wait();
        };
        hooks.note = [this](std::string_view text) {
            std::lock_guard lock(mutex_);
            notes_.emplace_back(text);
        };
        thread = std::make_unique<RenderThread>(context(), std::move(hooks));
    }
    // The gate opens first, because a worker still waiting there could not end. The thread is then
    // reset by hand: the gate, the mutex and the notes are declared after it and would otherwise
    // be destroyed before it, while the worker's hooks still use them.
    ~Worker() {
        open();
        thread.reset();
    }
    Worker(const Worker&) = delete;
    Worker& operator=(const Worker&) = delete;

    void open() {
        // A promise may be fulfilled once and throws the second time. Tests open the gate
        // themselves and the destructor does so again, so the call has to be repeatable.
        std::call_once(opened_, [this] { opener_.set_value(); });
    }
    // The notes so far that start with the prefix.
    std::vector<std::string> notes(std::string_view prefix = "") const {
        // The worker may be adding a note at this moment, so the matches are copied out under the
        // lock and the caller gets a list of its own.
        std::lock_guard lock(mutex_);
        std::vector<std::string> out;
        for (const std::string& n : notes_)
            if (n.starts_with(prefix)) out.push_back(n);
        return out;
    }
    // Waits until `count` notes start with the prefix.
    void awaitNotes(std::string_view prefix, std::size_t count) const {
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (notes(prefix).size() < count) {
            // A failed ASSERT leaves only this function; the calling test runs on with the failure
            // recorded.
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waiting for " << prefix;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    // Collects results until `count` have come.
    std::vector<Result> collect(std::size_t count) {
        // Waits in slices of 50 ms, so the deadline is checked even when nothing comes. One round
        // may bring several results, or none before time runs out; the mismatch is then reported
        // but the list is still returned, which is why tests assert its size before they index
        // into it.
        std::vector<Result> out;
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        while (out.size() < count && std::chrono::steady_clock::now() < deadline) {
            thread->waitResult(50);
            for (Result& r : thread->results()) out.push_back(std::move(r));
        }
        EXPECT_EQ(out.size(), count);
        return out;
    }

    // Atomic because the worker reads it while the test sets it. It stands at 100 until changed,
    // and the housekeeping steps count from that value.
    std::atomic<double> clock{100};
    std::unique_ptr<RenderThread> thread;

private:
    std::promise<void> opener_;
    // Built from opener_, so it must stay declared after it.
    std::shared_future<void> gate_ = opener_.get_future().share();
    std::once_flag opened_;
    mutable std::mutex mutex_;
    std::vector<std::string> notes_;
};

// Different requests get different keys: request 2 gives {7, 0, 2, 62}. A result can therefore be
// matched to its job by key as well as by number.
FrameKey keyOf(std::uint64_t request) { return {7, 0, std::int64_t(request), request * 31}; }

Job jobOf(std::uint64_t request, int w, int h, std::vector<core::SceneLayer> layers = {}) {
    // With no layers given, the left half is opaque red and the right half is blue at alpha 0.5.
    // For a width of 16 the border lies at x = 8.
    if (layers.empty()) layers = {solid(0, 0, w / 2.0, h, {1, 0, 0, 1}), solid(w / 2.0, 0, w / 2.0, h, {0, 0, 1, 0.5})};
    Job job;
    job.request = request;
    job.key = keyOf(request);
    job.scene = frameOf(w, h, std::move(layers));
    job.view = viewOf(w, h);
    job.frameNumber = std::int64_t(request);
    return job;
}

// The id must have been registered with addFake in the worker's prepare for the fake to be the
// effect that runs.
core::SceneLayer withEffect(core::SceneLayer layer, const std::string& id) {
    layer.effects.push_back(effectOf(id));
    return layer;
}

std::vector<std::uint64_t> requestsOf(const std::vector<Result>& results) {
    std::vector<std::uint64_t> out;
    for (const Result& r : results) out.push_back(r.request);
    return out;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Only the latest show job waits. The second one pushes out the first, which still gets a result,
// so whoever handed it in hears of it.
TEST(RenderThreadJobs, TwoShowsBeforeTheWorkerWakesGiveADroppedAndARenderedResultInOrder) {
    Worker w;
    Job first = jobOf(1, 16, 8);
    // Values unlike the defaults tell apart what a dropped result carries over (placement and
    // live) from what it leaves at its default (the camera, whose zoom comes back as 1 and not 7).
    first.placement = {2, 3, 4, 5};
    first.live = true;
    first.scene.camera.zoom = 7;
    w.thread->show(std::move(first));
    Job second = jobOf(2, 16, 8);
    second.scene.camera.zoom = 9;
    w.thread->show(std::move(second));
    w.open();
    const std::vector<Result> results = w.collect(2);
    ASSERT_EQ(results.size(), 2u);

    const Result& dropped = results[0];
    EXPECT_EQ(dropped.request, 1u);
    EXPECT_TRUE(dropped.dropped);
    EXPECT_TRUE(dropped.show);
    EXPECT_TRUE(dropped.live);
    EXPECT_EQ(dropped.key, keyOf(1));
    EXPECT_EQ(dropped.placement, (std::array<double, 4>{2, 3, 4, 5}));
    EXPECT_EQ(dropped.camera.zoom, 1);  // a default camera
    EXPECT_FALSE(dropped.texture);
    EXPECT_FALSE(dropped.complete);
    EXPECT_EQ(dropped.ms, 0);

    const Result& shown = results[1];
    EXPECT_EQ(shown.request, 2u);
    EXPECT_FALSE(shown.dropped);
    EXPECT_GT(shown.seq, dropped.seq);
    EXPECT_TRUE(shown.complete);
    EXPECT_EQ(shown.camera.zoom, 9);
    ASSERT_TRUE(shown.texture);
    EXPECT_EQ(shown.texture.label(), "render-thread frame");
    EXPECT_EQ(shown.texture.width(), 16u);
    EXPECT_EQ(shown.texture.height(), 8u);
    EXPECT_EQ(shown.texture.format(), gpu::TextureFormat::RGBA32Float);
    EXPECT_FALSE(shown.copy);  // no copy asked for
    // The dropped job never reached the renderer, so one job note is all there is.
    EXPECT_EQ(w.notes("job"), (std::vector<std::string>{"job show 2"}));
}

// Job 1 is held inside its effect while the show job arrives. The running job is not interrupted,
// but the show job then overtakes jobs 2 and 3, which gives 1, 9, 2, 3.
TEST(RenderThreadJobs, AShowJobHandedInDuringARenderGoesBeforeEveryQueuedJob) {
    // These are declared before the worker because its effect refers to them and they have to
    // outlive it.
    std::promise<void> entered, release;
    std::shared_future<void> released = release.get_future().share();
    std::once_flag once;
    Worker w([&](Renderer& renderer) {
        FakeEffect* block = addFake(renderer, "test.block");
        block->run = [&, released](const gpu::Texture&, const gpu::Texture&) {
            // Guards the promise, which would throw if the effect were run again and fulfilled it
            // a second time.
            std::call_once(once, [&] { entered.set_value(); });
            released.wait();
        };
    });
    w.thread->queue(jobOf(1, 16, 16, {withEffect(solid(0, 0, 8, 8, {1, 1, 1, 1}), "test.block")}));
    w.thread->queue(jobOf(2, 16, 16));
    w.thread->queue(jobOf(3, 16, 16));
    w.open();
    // Without this wait the show job could arrive before job 1 had started and would then be drawn
    // first.
    entered.get_future().wait();
    w.thread->show(jobOf(9, 16, 16));
    release.set_value();
    EXPECT_EQ(requestsOf(w.collect(4)), (std::vector<std::uint64_t>{1, 9, 2, 3}));
}

TEST(RenderThreadJobs, DropQueuedGivesOneDroppedResultPerQueuedJobInOrder) {
    Worker w;
    w.thread->dropQueued();
    EXPECT_FALSE(w.thread->waitResult(0));  // nothing queued: nothing to report
    for (std::uint64_t r : {1, 2, 3}) w.thread->queue(jobOf(r, 8, 8));
    w.thread->dropQueued();
    // No waiting is needed: the worker is still at its gate, so the dropped results were posted by
    // the dropQueued call itself.
    const std::vector<Result> results = w.thread->results();
    EXPECT_EQ(requestsOf(results), (std::vector<std::uint64_t>{1, 2, 3}));
    for (std::size_t i = 0; i < results.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(results[i].dropped);
        EXPECT_FALSE(results[i].show);
        // Sequence numbers start at 1 and follow the order of handing in, so the earlier
        // dropQueued on an empty queue used none up.
        EXPECT_EQ(results[i].seq, i + 1);
        EXPECT_EQ(results[i].key, keyOf(i + 1));
    }
    EXPECT_EQ(w.thread->cacheOutstanding(), 0u);
    w.open();
    // Gives the worker something to do whose note shows that it has got past the gate and taken a
    // turn.
    w.thread->clearFootage();
    w.awaitNotes("clear footage", 1);
    EXPECT_TRUE(w.notes("job").empty());
    EXPECT_FALSE(w.thread->waitResult(0));
}

TEST(RenderThreadBookkeeping, AJobStaysOutstandingUntilItsResultIsCollected) {
    Worker w;
    w.thread->show(jobOf(1, 8, 8));
    w.thread->queue(jobOf(2, 8, 8));
    w.thread->queue(jobOf(3, 8, 8));
    // The first of the pair tells of a show job with this key, the second of a queued one.
    EXPECT_EQ(w.thread->outstanding(keyOf(1)), std::make_pair(true, false));
    EXPECT_EQ(w.thread->outstanding(keyOf(2)), std::make_pair(false, true));
    EXPECT_EQ(w.thread->outstanding(keyOf(4)), std::make_pair(false, false));
    EXPECT_EQ(w.thread->cacheOutstanding(), 2u);
    EXPECT_TRUE(w.thread->showOutstanding());

    // Job 3 starts only once job 2's result is posted: jobs 1 and 2 have
    // finished and stay outstanding until collected.
    w.open();
    // The show job goes first, then 2, then 3, so this note means that two results are ready while
    // nobody has collected them.
    w.awaitNotes("job queued 3", 1);
    EXPECT_EQ(w.thread->outstanding(keyOf(2)), std::make_pair(false, true));
    EXPECT_EQ(w.thread->cacheOutstanding(), 2u);
    EXPECT_TRUE(w.thread->showOutstanding());
    EXPECT_TRUE(w.thread->waitResult(0));

    w.collect(3);
    EXPECT_EQ(w.thread->outstanding(keyOf(1)), std::make_pair(false, false));
    EXPECT_EQ(w.thread->outstanding(keyOf(2)), std::make_pair(false, false));
    EXPECT_EQ(w.thread->cacheOutstanding(), 0u);
    EXPECT_FALSE(w.thread->showOutstanding());
    const VideoPrefetch::Stats stats = w.thread->prefetchStats();
    EXPECT_EQ(stats.hits + stats.misses + stats.decoded, 0u);  // no video in these frames
}

// Age counts from the clock reading at hand-in, not from the order of the calls. With the clock
// set back from 50 to 40, jobs 2 and 3 are older than job 1: at 60 the ages are 10, 20 and 20, and
// job 2 wins the tie by its lower sequence number.
TEST(RenderThreadBookkeeping, OldestIsTheEarliestHandedInAndTheLowerSequenceOnTies) {
    Worker w;
    RenderThread::Oldest none = w.thread->oldest();
    EXPECT_EQ(none.age, 0);
    EXPECT_EQ(none.seq, 0u);
    EXPECT_EQ(none.key, FrameKey{});
    w.clock = 50;
    w.thread->queue(jobOf(1, 8, 8));
    w.clock = 40;
    w.thread->queue(jobOf(2, 8, 8));
    w.thread->show(jobOf(3, 8, 8));
    w.clock = 60;
    RenderThread::Oldest oldest = w.thread->oldest();
    EXPECT_EQ(oldest.age, 20);
    EXPECT_EQ(oldest.seq, 2u);
    EXPECT_EQ(oldest.key, keyOf(2));
    EXPECT_FALSE(oldest.show);

    w.thread->dropQueued();
    // Collecting the two dropped results ends their jobs, which leaves the show job as the oldest.
    EXPECT_EQ(w.thread->results().size(), 2u);
    oldest = w.thread->oldest();
    EXPECT_EQ(oldest.seq, 3u);
    EXPECT_TRUE(oldest.show);
}

TEST(RenderThreadTextures, RecycleKeepsFourSparesIgnoresNullAndJobsReuseOnlyTheirSize) {
    Worker w;
    std::vector<gpu::Texture> spares;
    // Every spare has its own size, so a job can match at most one of them and the test can tell
    // which was taken.
    for (int side : {8, 9, 10, 11, 12}) spares.push_back(gpu::createWorkTexture(context(), side, side, "spare"));
    w.thread->recycle(spares[0]);
    w.thread->recycle(spares[1]);
    w.thread->recycle({});
    // The null texture takes no place: 8, 9, 10 and 11 fill the four, and 12 is one too many.
    for (int i = 2; i < 5; ++i) w.thread->recycle(spares[std::size_t(i)]);
    w.open();

    struct Case {
        int side;
        int spare;  // the recycled texture the job draws into, -1 for a new one
    };
    // The fifth was released; taking the 8 x 8 spare leaves the 9 x 9 one.
    for (const Case c : {Case{12, -1}, Case{8, 0}, Case{9, 1}, Case{11, 3}}) {
        SCOPED_TRACE(c.side);
        // A show job hands its texture out with the result, so it does not come back as a spare
        // and the set only shrinks during the loop.
        w.thread->show(jobOf(std::uint64_t(c.side), c.side, c.side));
        const std::vector<Result> results = w.collect(1);
        ASSERT_EQ(results.size(), 1u);
        ASSERT_TRUE(results[0].texture);
        if (c.spare < 0) {
            EXPECT_FALSE(results[0].texture == spares[4]);
            EXPECT_EQ(results[0].texture.label(), "render-thread frame");
        } else {
            EXPECT_TRUE(results[0].texture == spares[std::size_t(c.spare)]);
        }
    }
    EXPECT_EQ(w.notes("texture"), (std::vector<std::string>{"texture new 12x12", "texture spare 8x8",
                                                            "texture spare 9x9", "texture spare 11x11"}));
}

// Each queued job leaves its texture for the next one of the same size. The first of the 12 makes
// it and the other 11 reuse it.
TEST(RenderThreadTextures, SteadyPlaybackOfQueuedJobsMakesOneTexture) {
    Worker w;
    w.open();
    for (std::uint64_t r = 1; r <= 12; ++r) w.thread->queue(jobOf(r, 32, 24));
    for (const Result& r : w.collect(12)) EXPECT_FALSE(r.texture);  // queued jobs keep theirs as spares
    EXPECT_EQ(w.notes("texture new").size(), 1u);
    EXPECT_EQ(w.notes("texture spare").size(), 11u);
}

TEST(RenderThreadCopies, AnIncompleteFrameHasNoCopyAndACompleteOneHoldsThePicture) {
    Worker w([](Renderer& renderer) { addFake(renderer, "test.incomplete")->incomplete = true; });
    w.open();
    Job incomplete = jobOf(1, 16, 12, {withEffect(solid(0, 0, 8, 8, {1, 1, 1, 1}), "test.incomplete")});
    incomplete.keepCopy = true;
    w.thread->queue(std::move(incomplete));
    std::vector<Result> results = w.collect(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].complete);
    EXPECT_FALSE(results[0].copy);
    EXPECT_FALSE(results[0].texture);

    Job complete = jobOf(2, 16, 12);
    complete.keepCopy = true;
    // Taken before the job is moved away, so that the reference renderer below draws the very same
    // scene.
    const core::SceneFrame scene = complete.scene;
    w.thread->queue(std::move(complete));
    results = w.collect(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].complete);
    ASSERT_TRUE(results[0].copy);
    // The incomplete job gives its texture back too, and the second job draws into it. The
    // comparison that follows therefore also shows that nothing of the first picture is left over.
    EXPECT_EQ(w.notes("texture"), (std::vector<std::string>{"texture new 16x12", "texture spare 16x12"}));

    Renderer reference(context());
    reference.render(scene, viewOf(16, 12));
    std::vector<std::uint8_t> want;
    ASSERT_TRUE(context().readPixels(gpu::wrapAsImage(context(), reference.renderTarget().texture), want, true));
    const CachedFrame& copy = *results[0].copy;
    EXPECT_EQ(copy.width, 16);
    EXPECT_EQ(copy.height, 12);
    EXPECT_EQ(copy.pixels, want);
    // Opaque red on the left; half-transparent blue, premultiplied, on the right.
    EXPECT_EQ(std::vector<std::uint8_t>(copy.pixels.begin(), copy.pixels.begin() + 4),
              (std::vector<std::uint8_t>{255, 0, 0, 255}));
    // The pixel at x = 12, y = 5 starts at byte (5 * 16 + 12) * 4 = 368. Blue is 255 * 0.5, about
    // 128, like alpha: the copy multiplies the encoded colour by alpha. Encoding the linear 0.5
    // instead would give about 188.
    const std::size_t right = (std::size_t(5) * 16 + 12) * 4;
    EXPECT_EQ(copy.pixels[right + 0], 0);
    EXPECT_NEAR(copy.pixels[right + 2], 128, 1);
    EXPECT_NEAR(copy.pixels[right + 3], 128, 1);
}

// Everything is handed in before the gate opens, in another order than it is served, so the notes
// show the worker's own order within a turn.
TEST(RenderThreadService, HousekeepingWarmingClearingShowThenQueuedJobs) {
    Worker w;
    core::UpcomingVideo clip;
    clip.path = "/nonexistent/clip.mov";
    w.thread->warm({clip});
    w.thread->clearFootage();
    w.thread->queue(jobOf(1, 8, 8));
    w.thread->show(jobOf(2, 8, 8));
    w.open();
    EXPECT_EQ(requestsOf(w.collect(2)), (std::vector<std::uint64_t>{2, 1}));
    std::vector<std::string> order;
    // Texture notes come in between the job notes and say nothing about this order.
    for (const std::string& n : w.notes())
        if (!n.starts_with("texture")) order.push_back(n);
    EXPECT_EQ(order,
              (std::vector<std::string>{"housekeeping 1", "warm 1", "clear footage", "job show 2", "job queued 1"}));

    // Housekeeping waits for 2 seconds of the clock and frees sooner under
    // memory pressure.
    struct Step {
        double clock;
        bool pressure;
        const char* housekeeping;  // null: none this turn
    };
    // One clear note is already there from above. Housekeeping last ran at 100, so 101.9 is too
    // early and 102 is just due. Under pressure it runs at 104.5, 2.5 seconds later, with the
    // shorter age of 0.1, but not at 105, only half a second after that.
    std::size_t clears = 1;
    for (const Step s : {Step{101.9, false, nullptr}, Step{102, false, "housekeeping 1"},
                         Step{104.5, true, "housekeeping 0.1"}, Step{105, true, nullptr}}) {
        SCOPED_TRACE(s.clock);
        const std::size_t before = w.notes("housekeeping").size();
        context().setMemoryPressure(s.pressure);
        // Set before clearFootage, which gives the worker a reason to take a turn. Housekeeping
        // comes before clearing in a turn, so once the clear note is there the decision for this
        // clock value has been made.
        w.clock = s.clock;
        w.thread->clearFootage();
        w.awaitNotes("clear footage", ++clears);
        const std::vector<std::string> housekeeping = w.notes("housekeeping");
        if (s.housekeeping) {
            ASSERT_EQ(housekeeping.size(), before + 1);
            EXPECT_EQ(housekeeping.back(), s.housekeeping);
        } else {
            EXPECT_EQ(housekeeping.size(), before);
        }
    }
    // The context is shared by the tests of this process, so the pressure must not stay on for the
    // next one.
    context().setMemoryPressure(false);
}

TEST(RenderThreadService, AnEmptyWarmListIsIgnoredAndTheLatestListWins) {
    Worker w;
    core::UpcomingVideo a, b;
    a.path = "/nonexistent/a.mov";
    b.path = "/nonexistent/b.mov";
    w.thread->warm({});
    w.thread->warm({a});
    w.thread->warm({a, b});
    w.thread->warm({});
    w.thread->clearFootage();  // served after the warm list
    w.open();
    w.awaitNotes("clear footage", 1);
    // The note gives the length of the list that was served. It is 2, so {a, b} replaced {a}, and
    // the empty list after it did not wipe it out.
    EXPECT_EQ(w.notes("warm"), (std::vector<std::string>{"warm 2"}));

    Worker idle;
    idle.thread->warm({});
    idle.thread->clearFootage();
    idle.open();
    idle.awaitNotes("clear footage", 1);
    EXPECT_TRUE(idle.notes("warm").empty());
}

TEST(RenderThreadService, WaitResultWithNoTimeReturnsAtOnce) {
    Worker w;
    EXPECT_FALSE(w.thread->waitResult(0));
    EXPECT_FALSE(w.thread->waitResult(-5));
    w.thread->show(jobOf(1, 8, 8));
    w.thread->show(jobOf(2, 8, 8));  // the first becomes a dropped result at once
    EXPECT_TRUE(w.thread->waitResult(0));
}

TEST(RenderThreadTiming, EachRenderedJobAppendsOneLineShowJobsMarked) {
    const std::size_t before = kTiming.text().size();
    Worker w;
    Job replaced = jobOf(1, 16, 8);
    // Frame numbers unlike the request numbers show which of the two the log prints.
    replaced.frameNumber = 11;
    w.thread->show(std::move(replaced));  // dropped: nothing logged for it
    Job shown = jobOf(2, 16, 8);
    shown.frameNumber = 12;
    w.thread->show(std::move(shown));
    Job queued = jobOf(3, 16, 8);
    queued.frameNumber = 13;
    queued.keepCopy = true;
    w.thread->queue(std::move(queued));
    w.open();
    // The dropped job counts here as well. Reading the log straight afterwards relies on each line
    // being written before its result is posted.
    w.collect(3);

    // The test clock stands still, so every time is 0.
    const std::vector<std::string> logged = lines(kTiming.text().substr(before));
    EXPECT_EQ(logged, (std::vector<std::string>{"frame 12 16x8 show: draw 0.0, cache copy 0.0, flush 0.0 ms",
                                                "frame 13 16x8: draw 0.0, cache copy 0.0, flush 0.0 ms"}));
}

// A frame 20000 pixels wide gets no texture. Its job still comes back, as an undropped result with
// neither picture nor copy, so that a caller waiting for it is not left hanging.
TEST(RenderThreadTiming, AWideJobWithoutTextureIsNotLogged) {
    const std::size_t before = kTiming.text().size();
    Worker w;
    w.open();
    Job wide = jobOf(1, 20000, 1);
    wide.keepCopy = true;
    w.thread->show(std::move(wide));
    const std::vector<Result> results = w.collect(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0].dropped);
    EXPECT_FALSE(results[0].texture);
    EXPECT_FALSE(results[0].copy);
    EXPECT_FALSE(results[0].complete);
    EXPECT_EQ(kTiming.text().size(), before);
}

TEST(RenderThreadTiming, ALogThatCannotBeOpenedIsSkipped) {
    // A folder where the file should be cannot be opened for appending.
    const std::string kept = kTiming.text();
    // The file has to go first, since no folder can be made where a file of that name stands. The
    // earlier content is put back at the end for tests that run later in this process.
    std::filesystem::remove(kTiming.path);
    std::filesystem::create_directory(kTiming.path);
    Worker w;
    w.open();
    w.thread->show(jobOf(1, 8, 8));
    const std::vector<Result> results = w.collect(1);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results[0].texture);
    EXPECT_TRUE(results[0].complete);
    std::filesystem::remove(kTiming.path);
    std::ofstream(kTiming.path, std::ios::binary) << kept;
}

// Between 40 and 60 ms the state stays as it was, so 50 gives false after false and true after
// true. Both limits belong to this band: 60 does not switch it on and 40 does not switch it off.
TEST(RenderThreadThrottle, OnAboveSixtyMillisecondsOffBelowForty) {
    struct Case {
        bool throttled;
        double ms;
        bool want;
    };
    for (const Case c : {Case{false, 60, false}, Case{false, 60.1, true}, Case{false, 50, false}, Case{true, 40, true},
                         Case{true, 50, true}, Case{true, 39.9, false}}) {
        SCOPED_TRACE(::testing::Message() << c.throttled << " " << c.ms);
        EXPECT_EQ(throttleAfter(c.throttled, c.ms), c.want);
    }

    // The worker's own measure: a draw that takes as long as the test says.
    std::atomic<double> drawSeconds{0};
    // The effect needs the worker's clock, but the worker is still being constructed when the
    // lambda is made. The pointer is filled in before the gate opens, and no job is drawn before
    // that.
    Worker* self = nullptr;
    Worker w([&](Renderer& renderer) {
        addFake(renderer, "test.slow")->run = [&](const gpu::Texture&, const gpu::Texture&) {
            self->clock = self->clock.load() + drawSeconds.load();
        };
    });
    self = &w;
    w.open();
    std::uint64_t request = 0;
    // The draws measure 70, 50, 30 and 50 ms. The first switches throttling on, the second keeps
    // it, the third switches it off and the last keeps it off, hence two notes for four jobs.
    for (double seconds : {0.07, 0.05, 0.03, 0.05}) {
        drawSeconds = seconds;
        w.thread->queue(jobOf(++request, 8, 8, {withEffect(solid(0, 0, 8, 8, {1, 1, 1, 1}), "test.slow")}));
        const std::vector<Result> results = w.collect(1);
        ASSERT_EQ(results.size(), 1u);
        EXPECT_NEAR(results[0].ms, seconds * 1000, 1e-6);
    }
    EXPECT_EQ(w.notes("throttle"), (std::vector<std::string>{"throttle on", "throttle off"}));
}

// A plug-in effect that waits in a system call the first time it renders,
// on whichever worker: the crash guard's time limit never makes it leave, so
// that worker is stuck for good until the test lets it go.
struct StuckPlugin {
    // Set by the first call into the effect. Later calls, on a new worker too, find it set and
    // return at once.
    std::atomic<bool> entered{false};
    std::atomic<bool> letGo{false};
    // Counts the calls that got out of the wait, so zero means that the first worker is still
    // held.
    std::atomic<int> cameBack{0};
};

// A pause ends only when a signal handler has returned. The loop then looks at letGo and, while it
// is false, waits again, so a signal alone does not free the thread.
void waitInTheSystem(void* plugin) {
    while (!static_cast<StuckPlugin*>(plugin)->letGo.load()) ::pause();
}

RenderThreadHooks stuckHooks(const std::shared_ptr<StuckPlugin>& plugin) {
    RenderThreadHooks hooks;
    // The hooks live as long as the last worker, stuck or not.
    hooks.prepare = [plugin](Renderer& renderer) {
        addFake(renderer, "test.plugin")->run = [plugin](const gpu::Texture&, const gpu::Texture&) {
            if (plugin->entered.exchange(true)) return;
            // A null name makes dlopen return the handle of the program itself, so the range is
            // that of the test program, while the thread waits inside the system library's pause.
            const platform::CallLimit limit{nullptr, nullptr, platform::codeRangeOf(::dlopen(nullptr, RTLD_NOW))};
            platform::guardedRun(waitInTheSystem, plugin.get(), limit);
            ++plugin->cameBack;
        };
    };
    return hooks;
}

Job pluginJob(std::uint64_t request) {
    return jobOf(request, 8, 8, {withEffect(solid(0, 0, 8, 8, {1, 1, 1, 1}), "test.plugin")});
}

// Lets the stuck worker go and waits until every worker has ended: then
// the test's pointer is the last one.
void letGo(const std::shared_ptr<StuckPlugin>& plugin) {
    // Each worker's hooks hold a copy of the pointer, so its use count shows whether one is still
    // alive. This works only after the RenderThread itself is gone and the test has kept no other
    // copy.
    plugin->letGo = true;
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (plugin.use_count() > 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(plugin.use_count(), 1) << "a worker left behind never ended";
}

TEST(RenderThreadStuck, AWorkerStuckInPluginCodeIsReplacedAndItsJobComesBackDropped) {
    // The limit holds for the whole process, so the test puts it back to 0 when it is done.
    platform::setForeignCallLimit(0.2);
    const auto plugin = std::make_shared<StuckPlugin>();
    {
        RenderThread thread(context(), stuckHooks(plugin));
        thread.show(pluginJob(1));
        // Asked right after the job was handed in, well inside the 0.2 seconds a plug-in call may
        // take.
        EXPECT_FALSE(thread.replaceStuckWorker());  // still within its time
        const auto deadline = std::chrono::steady_clock::now() + kPatience;
        bool replaced = false;
        while (!replaced && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            replaced = thread.replaceStuckWorker();
        }
        ASSERT_TRUE(replaced);
        EXPECT_FALSE(thread.replaceStuckWorker());  // the new one is not stuck
        // The replacement itself posts the dropped result for the job the old worker was on, so it
        // can be read without waiting.
        std::vector<Result> results = thread.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].request, 1u);
        EXPECT_TRUE(results[0].dropped);
        EXPECT_FALSE(thread.showOutstanding());
        // The new worker draws the next job, with the plug-in effect.
        thread.show(pluginJob(2));
        EXPECT_TRUE(thread.waitResult(20'000));
        results = thread.results();
        ASSERT_EQ(results.size(), 1u);
        EXPECT_EQ(results[0].request, 2u);
        EXPECT_FALSE(results[0].dropped);
    }
    // The RenderThread has been destroyed by now, yet the first worker is still in its wait. It
    // comes back only once letGo has released it.
    EXPECT_EQ(plugin->cameBack, 0);
    letGo(plugin);
    EXPECT_EQ(plugin->cameBack, 1);
    platform::setForeignCallLimit(0);
}

TEST(RenderThreadStuck, TheDestructorDoesNotWaitForAStuckWorker) {
    platform::setForeignCallLimit(0.2);
    const auto plugin = std::make_shared<StuckPlugin>();
    const auto start = std::chrono::steady_clock::now();
    {
        RenderThread thread(context(), stuckHooks(plugin));
        thread.show(pluginJob(1));
        while (!plugin->entered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The time covers starting the thread and reaching the effect as well as the destructor. The
    // bound is the call limit plus the grace for stopping, with 5 seconds to spare for a slow
    // machine.
    EXPECT_LT(took, 0.2 + platform::kStopGraceSeconds + 5);
    letGo(plugin);
    platform::setForeignCallLimit(0);
}

}  // namespace
}  // namespace oxle::render
