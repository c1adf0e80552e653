#include "media/proxy_job.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "media/video_reader.h"
#include "support/temp_folder.h"
#include "support/test_movie.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A maker that reports progress until its task's source is released or it
// is asked to stop; sources named "fail" fail at once.
struct GatedMaker {
    std::mutex mutex;
    std::condition_variable changed;
    // Failing sources are listed too and nothing is taken out, so this is the full order of starts
    // over a test.
    std::vector<std::string> started;
    // Names stay here, so a release given before its task starts still lets that task through.
    std::vector<std::string> released;

    bool make(const std::string& source, const ProxyProgress& progress, std::string* error) {
        std::unique_lock lock(mutex);
        started.push_back(source);
        changed.notify_all();
        if (source == "fail") {
            *error = "Cannot read frame 0";
            return false;
        }
        while (std::find(released.begin(), released.end(), source) == released.end()) {
            // The callback runs without the gate's mutex, so a test can call release or
            // waitStarted meanwhile and the gate's lock is never held while the job takes its own.
            lock.unlock();
            const bool goOn = progress(0.5);
            lock.lock();
            if (!goOn) {
                *error = "Cancelled";
                return false;
            }
            // The timeout matters: cancelling a job does not notify this condition, so the maker
            // learns of it by calling progress again about every millisecond.
            changed.wait_for(lock, 1ms);
        }
        return progress(1.0);
    }
    void release(const std::string& source) {
        const std::lock_guard lock(mutex);
        released.push_back(source);
        changed.notify_all();
    }
    // Counts starts since the gate was made, not since the last call. Returns false after 10
    // seconds, so a stuck job fails the test instead of hanging it.
    bool waitStarted(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] { return started.size() >= count; });
    }
    ProxyJob::Maker maker() {
        // The lambda keeps a pointer to this gate, so the gate must outlive the job. The tests
        // declare the gate first, which destroys the job before it.
        return [this](const std::string& source, const std::string&, const ProxyProgress& progress,
                      std::string* error) { return make(source, progress, error); };
    }
};

ProxyJob::Task task(std::uint64_t item, const std::string& source, const std::string& project = "/p/a.oxle") {
    return ProxyJob::Task{core::ObjectId{item}, source, "/p/Proxies/" + source + " Proxy.mov", project, "1:2"};
}

// Gathers results over many short polls for at least 10 seconds. It can return fewer than count on
// a timeout, or more if one batch brings extra, so callers check the size before indexing.
std::vector<ProxyJob::Done> waitFinished(ProxyJob& job, std::size_t count) {
    std::vector<ProxyJob::Done> all;
    for (int i = 0; i < 10000 && all.size() < count; ++i) {
        for (auto& d : job.takeFinished()) all.push_back(std::move(d));
        if (all.size() < count) std::this_thread::sleep_for(1ms);
    }
    return all;
}

TEST(ProxyJob, MakesTasksInOrderAndReportsWhatEachIsDoing) {
    GatedMaker gate;
    ProxyJob job(gate.maker());
    job.add(task(1, "one"));
    job.add(task(2, "two"));
    job.add(task(3, "fail", "/p/b.oxle"));
    ASSERT_TRUE(gate.waitStarted(1));
    // A start is recorded before the first progress call, so waitStarted alone doesn't mean that
    // 0.5 has reached the job yet.
    for (int i = 0; i < 1000 && job.status(core::ObjectId{1}, "/p/a.oxle").progress < 0.5f; ++i)
        std::this_thread::sleep_for(1ms);
    const ProxyJob::Status making = job.status(core::ObjectId{1}, "/p/a.oxle");
    EXPECT_EQ(making.activity, ProxyJob::Activity::Making);
    EXPECT_FLOAT_EQ(making.progress, 0.5f);
    // Status goes by item and project together: item 1 is unknown under another project, and item
    // 3 was added under /p/b.oxle.
    EXPECT_EQ(job.status(core::ObjectId{1}, "/p/other.oxle").activity, ProxyJob::Activity::None);
    EXPECT_EQ(job.status(core::ObjectId{2}, "/p/a.oxle").activity, ProxyJob::Activity::Queued);
    EXPECT_EQ(job.status(core::ObjectId{3}, "/p/a.oxle").activity, ProxyJob::Activity::None);
    EXPECT_EQ(job.targetsInUse(), (std::vector<std::string>{"/p/Proxies/one Proxy.mov", "/p/Proxies/two Proxy.mov",
                                                            "/p/Proxies/fail Proxy.mov"}));
    gate.release("one");
    gate.release("two");
    const auto done = waitFinished(job, 3);
    ASSERT_EQ(done.size(), 3u);
    EXPECT_EQ(done[0].task.source, "one");
    EXPECT_TRUE(done[0].ok);
    EXPECT_EQ(done[0].error, "");
    EXPECT_EQ(done[1].task.item, core::ObjectId{2});
    EXPECT_EQ(done[1].task.stamp, "1:2");
    EXPECT_FALSE(done[2].ok);
    EXPECT_FALSE(done[2].cancelled);
    EXPECT_EQ(done[2].error, "Cannot read frame 0");
    EXPECT_EQ(done[2].task.project, "/p/b.oxle");
    EXPECT_TRUE(job.targetsInUse().empty());

    // Put back results come first, ahead of later ones.
    job.putBack({done[1], done[2]});
    job.add(task(4, "four"));
    gate.release("four");
    // The gate counts from the beginning: one, two and fail came before, so four is the fourth
    // start.
    ASSERT_TRUE(gate.waitStarted(4));
    const auto again = waitFinished(job, 3);
    ASSERT_EQ(again.size(), 3u);
    EXPECT_EQ(again[0].task.source, "two");
    EXPECT_EQ(again[1].task.source, "fail");
    EXPECT_EQ(again[2].task.source, "four");
}

TEST(ProxyJob, CancellingStopsTheTaskBeingMadeAndDropsQueuedOnes) {
    GatedMaker gate;
    ProxyJob job(gate.maker());
    job.add(task(1, "one"));
    job.add(task(2, "two"));
    job.add(task(1, "one again", "/p/b.oxle"));
    job.add(task(3, "three"));
    ASSERT_TRUE(gate.waitStarted(1));
    // Cancelling goes by item whatever the project: it stops "one" and also drops the queued "one
    // again" of /p/b.oxle, while items 2 and 3 stay.
    job.cancel(core::ObjectId{1});
    const auto first = waitFinished(job, 1);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_TRUE(first[0].cancelled);
    EXPECT_EQ(first[0].error, "Cancelled");
    ASSERT_TRUE(gate.waitStarted(2));
    EXPECT_EQ(job.status(core::ObjectId{1}, "/p/b.oxle").activity, ProxyJob::Activity::None);
    job.cancelAll();
    const auto second = waitFinished(job, 1);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_EQ(second[0].task.source, "two");
    EXPECT_TRUE(second[0].cancelled);
    // Leaves the job's thread time to start or report "three" if cancelAll had failed to drop it.
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(job.takeFinished().empty());
    const std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, (std::vector<std::string>{"one", "two"}));
}

TEST(ProxyJob, DestroyingTheJobStopsTheTaskBeingMade) {
    GatedMaker gate;
    {
        // "one" is never released, so getting out of this block at all depends on the job's
        // destructor telling the maker to stop.
        ProxyJob job(gate.maker());
        job.add(task(1, "one"));
        job.add(task(2, "two"));
        ASSERT_TRUE(gate.waitStarted(1));
    }
    const std::lock_guard lock(gate.mutex);
    EXPECT_EQ(gate.started, std::vector<std::string>{"one"});
}

TEST(ProxyJob, MakesARealProxyOnItsThread) {
    const fs::path dir = testing::processTempFolder("oxle_proxy_job_test_");
    testing::TestMovie m;
    m.width = 1280;
    m.height = 720;
    m.frames = 3;
    const std::string source = (dir / "clip.mp4").string();
    std::string error;
    ASSERT_TRUE(testing::writeTestMovie(source, m, &error)) << error;
    ProxyJob job;
    const std::string target = (dir / "Proxies" / proxyFileName(source)).string();
    job.add({core::ObjectId{9}, source, target, "/p/a.oxle", sourceStamp(source)});
    const auto done = waitFinished(job, 1);
    ASSERT_EQ(done.size(), 1u);
    EXPECT_TRUE(done[0].ok) << done[0].error;
    auto proxy = VideoReader::open(target, &error);
    ASSERT_TRUE(proxy) << error;
    EXPECT_EQ(proxy->info().width, 640);
    EXPECT_EQ(proxy->info().frameCount, 3);
}

}  // namespace
}  // namespace oxle::media
