#include "render/video_prefetch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <numeric>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::render {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);
constexpr std::int64_t kFrames = 1000;

std::vector<std::int64_t> range(std::int64_t first, std::int64_t last) {
    std::vector<std::int64_t> v(static_cast<std::size_t>(last - first + 1));
    std::iota(v.begin(), v.end(), first);
    return v;
}

// Files of numbered frames. The test decides when an open or a decode
// returns: a held file's opens or decodes wait until the test lets them go.
// Each frame is a 1 x 1 picture whose four bytes hold its number, or, for a
// file given a frame size, shared planes of that many bytes.
class FakeFiles {
public:
    struct File {
        bool failOpen = false;
        bool holdOpen = false;
        bool holdDecodes = false;
        int decodesLetGo = 0;
        int opens = 0;
        int liveReaders = 0;
        std::set<std::int64_t> badFrames;   // decodes of these fail
        std::vector<std::int64_t> decodes;  // in the order they began
        std::shared_ptr<const media::YuvPlanes> planes;
    };

    VideoPrefetch::OpenReader opener() {
        return [this](const std::string& path) -> std::unique_ptr<media::VideoReader> {
            std::unique_lock lock(mutex_);
            File& f = files_[path];
            ++f.opens;
            changed_.notify_all();
            changed_.wait(lock, [&] { return !f.holdOpen || letGoAll_; });
            if (f.failOpen) return nullptr;
            ++f.liveReaders;
            return std::make_unique<Reader>(*this, path);
        };
    }

    template <class F>
    void with(const std::string& path, F&& change) {
        std::lock_guard lock(mutex_);
        change(files_[path]);
        changed_.notify_all();
    }
    // Lets n held decodes of the file return.
    void letGo(const std::string& path, int n) {
        with(path, [&](File& f) { f.decodesLetGo += n; });
    }
    void letGoAll() {
        std::lock_guard lock(mutex_);
        letGoAll_ = true;
        changed_.notify_all();
    }
    // Waits until the file's state satisfies the test; false after a long time.
    template <class F>
    bool waitFor(const std::string& path, F&& test) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, kPatience, [&] { return test(files_[path]); });
    }
    File file(const std::string& path) {
        std::lock_guard lock(mutex_);
        return files_[path];
    }
    // Every decode that began, in order, as (path, frame).
    std::vector<std::pair<std::string, std::int64_t>> order() {
        std::lock_guard lock(mutex_);
        return order_;
    }

private:
    class Reader : public media::VideoReader {
    public:
        Reader(FakeFiles& files, std::string path) : files_(files), path_(std::move(path)) {}
        ~Reader() override {
            files_.with(path_, [](File& f) { --f.liveReaders; });
        }
        bool frame(std::int64_t index, media::Image& out) override {
            std::unique_lock lock(files_.mutex_);
            File& f = files_.files_[path_];
            f.decodes.push_back(index);
            files_.order_.emplace_back(path_, index);
            files_.changed_.notify_all();
            files_.changed_.wait(lock, [&] { return !f.holdDecodes || f.decodesLetGo > 0 || files_.letGoAll_; });
            if (f.holdDecodes && f.decodesLetGo > 0) --f.decodesLetGo;
            out = {};
            if (f.badFrames.contains(index)) return false;
            if (f.planes) {
                out.width = 1;
                out.height = 1;
                out.planes = f.planes;
                return true;
            }
            const auto n = static_cast<std::uint32_t>(index);
            out.width = 1;
            out.height = 1;
            out.pixels.resize(4);
            std::memcpy(out.pixels.data(), &n, 4);
            return true;
        }
        bool frameForGpu(std::int64_t index, media::Image& out) override { return frame(index, out); }

    private:
        FakeFiles& files_;
        std::string path_;
    };

    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, File> files_;
    std::vector<std::pair<std::string, std::int64_t>> order_;
    bool letGoAll_ = false;
};

std::int64_t numberOf(const media::Image& image) {
    std::uint32_t n = 0;
    if (image.pixels.size() == 4) std::memcpy(&n, image.pixels.data(), 4);
    return n;
}

// A prefetcher over fake files. Sources are served in path order, so two
// helper files bracket the file under test ("a"):
// - parking holds the worker in the open of "0 park" (which then fails)
//   while the test gives a sequence of requests, so that the worker sees
//   them all at once;
// - settling adds a fresh source of "~ end" and waits for its open, which
//   comes only once every source before it has nothing more to decode.
struct Rig {
    static constexpr const char* kPark = "0 park";
    static constexpr const char* kEnd = "~ end";
    FakeFiles files;
    VideoPrefetch prefetch{files.opener()};
    int settled = 0;

    ~Rig() { files.letGoAll(); }  // before the prefetcher joins its worker

    void park() {
        files.with(kPark, [](FakeFiles::File& f) {
            f.holdOpen = true;
            f.failOpen = true;
        });
        prefetch.hint(kPark, {1, 0, -1}, 0, kFrames);
        ASSERT_TRUE(files.waitFor(kPark, [](const FakeFiles::File& f) { return f.opens == 1; }));
    }
    void unpark() {
        files.with(kPark, [](FakeFiles::File& f) { f.holdOpen = false; });
    }
    // The requests of a clip of "a", seen by the worker all at once.
    void requestParked(const VideoPrefetch::Clip& clip, const std::vector<std::int64_t>& frames,
                       std::int64_t frameCount) {
        park();
        for (const std::int64_t f : frames) prefetch.hint("a", clip, f, frameCount);
        unpark();
    }
    // warmed: settle behind warmed sources too (a played source settles
    // only the played ones).
    void settle(bool warmed = false) {
        ++settled;
        const VideoPrefetch::Clip clip{static_cast<std::uint64_t>(settled), 0, -1};
        if (warmed) {
            prefetch.warm(kEnd, clip, 0, 1);
        } else {
            prefetch.hint(kEnd, clip, 0, 2);
        }
        const int n = settled;
        ASSERT_TRUE(files.waitFor(kEnd, [n](const FakeFiles::File& f) { return f.opens >= n; }));
    }
    std::vector<std::int64_t> decodes(const std::string& path) { return files.file(path).decodes; }
};

const VideoPrefetch::Clip kClip{7, 0, -1};

TEST(VideoPrefetch, LearnsStepAndDirectionFromRequests) {
    struct Case {
        const char* name;
        std::vector<std::int64_t> requests;
        std::vector<std::int64_t> firstDecodes;
    };
    const Case cases[] = {
        {"unit steps", {10, 11, 12}, {13, 14, 15}},
        {"regular stride", {10, 12, 14}, {16, 18, 20}},
        {"a jump keeps only its sign", {10, 20}, {21, 22, 23}},
        {"a jump back keeps only its sign", {40, 30}, {6, 7, 8}},
        {"one request against the direction", {18, 19, 20, 19}, {20, 21, 22}},
        // Backward: the window behind the playhead is decoded in ascending order.
        {"a second request turns the step", {40, 41, 42, 41, 40}, range(16, 39)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.requestParked(kClip, c.requests, kFrames);
        const std::size_t n = c.firstDecodes.size();
        ASSERT_TRUE(rig.files.waitFor("a", [n](const FakeFiles::File& f) { return f.decodes.size() >= n; }));
        std::vector<std::int64_t> got = rig.decodes("a");
        got.resize(n);
        EXPECT_EQ(got, c.firstDecodes);
    }
}

TEST(VideoPrefetch, NewWindowDiscardsFramesOutsideAndKeepsThoseInside) {
    Rig rig;
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.settle();
    // 24 steps until the first frame's size is known, then 30 for small frames.
    EXPECT_EQ(rig.decodes("a"), range(11, 40));
    // Held from here, so no frame can be decoded again before it is taken.
    rig.files.with("a", [](FakeFiles::File& f) { f.holdDecodes = true; });
    rig.prefetch.hint("a", kClip, 20, kFrames);
    media::Image image;
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 15, image));
    ASSERT_TRUE(rig.prefetch.take("a", kClip.id, 25, image));
    EXPECT_EQ(numberOf(image), 25);
    const VideoPrefetch::Stats stats = rig.prefetch.stats();
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.misses, 1u);
    EXPECT_GE(stats.decoded, 30u);
}

TEST(VideoPrefetch, TakeWaitsForTheFrameBeingDecodedUpTo200Ms) {
    Rig rig;
    rig.files.with("a", [](FakeFiles::File& f) { f.holdDecodes = true; });
    rig.prefetch.hint("a", kClip, 10, kFrames);
    ASSERT_TRUE(rig.files.waitFor("a", [](const FakeFiles::File& f) { return f.decodes.size() == 1; }));
    ASSERT_EQ(rig.decodes("a"), std::vector<std::int64_t>{11});

    // The decode of 11 ends while take waits for it.
    media::Image image;
    std::thread decoder([&] { rig.files.letGo("a", 1); });
    const bool taken = rig.prefetch.take("a", kClip.id, 11, image);
    decoder.join();
    ASSERT_TRUE(taken);
    EXPECT_EQ(numberOf(image), 11);

    // The decode of 12 does not end in time.
    ASSERT_TRUE(rig.files.waitFor("a", [](const FakeFiles::File& f) { return f.decodes.size() == 2; }));
    const auto start = Clock::now();
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 12, image));
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(200));
    const VideoPrefetch::Stats stats = rig.prefetch.stats();
    EXPECT_EQ(stats.hits, 1u);
    EXPECT_EQ(stats.misses, 1u);
}

TEST(VideoPrefetch, FileThatCannotBeOpenedIsTriedOnceThenMissesAtOnce) {
    Rig rig;
    rig.files.with("a", [](FakeFiles::File& f) { f.failOpen = true; });
    // Backward play: a list of frames to decode, of which only the first
    // tries the open.
    rig.requestParked(kClip, {40, 30}, kFrames);
    rig.settle();
    rig.prefetch.hint("a", kClip, 11, kFrames);
    rig.prefetch.hint("a", kClip, 12, kFrames);
    rig.settle();
    EXPECT_EQ(rig.files.file("a").opens, 1);
    media::Image image;
    const auto start = Clock::now();
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 13, image));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(rig.prefetch.stats().misses, 1u);
}

TEST(VideoPrefetch, FrameThatFailsToDecodeIsTriedOnce) {
    Rig rig;
    rig.files.with("a", [](FakeFiles::File& f) { f.badFrames = {12}; });
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.settle();
    rig.prefetch.hint("a", kClip, 11, kFrames);
    rig.settle();
    const std::vector<std::int64_t> decodes = rig.decodes("a");
    EXPECT_EQ(std::count(decodes.begin(), decodes.end(), 12), 1);
    EXPECT_EQ(decodes.back(), 41);  // the rest of the window, thirty frames, was still decoded
    media::Image image;
    EXPECT_TRUE(rig.prefetch.take("a", kClip.id, 13, image));
}

TEST(VideoPrefetch, WarmDecodesAtMostSixFramesAfterPlayedClips) {
    Rig rig;
    rig.park();
    rig.prefetch.warm("a", kClip, 50, kFrames);
    rig.prefetch.hint("b", kClip, 10, kFrames);
    rig.unpark();
    rig.settle(true);
    EXPECT_EQ(rig.decodes("a"), range(50, 55));
    EXPECT_EQ(rig.decodes("b"), range(11, 40));
    const auto order = rig.files.order();
    std::size_t lastPlayed = 0, firstWarmed = order.size();
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].first == "b") lastPlayed = i;
        if (order[i].first == "a") firstWarmed = std::min(firstWarmed, i);
    }
    EXPECT_LT(lastPlayed, firstWarmed);

    // The first hint turns the warmed clip into a played one.
    rig.prefetch.hint("a", kClip, 50, kFrames);
    rig.settle();
    EXPECT_EQ(rig.decodes("a"), range(50, 80));
}

TEST(VideoPrefetch, WarmLeavesAClipBeingPlayedAlone) {
    Rig rig;
    rig.park();
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.prefetch.warm("a", kClip, 50, kFrames);
    rig.unpark();
    rig.settle();
    EXPECT_EQ(rig.decodes("a"), range(11, 40));
}

TEST(VideoPrefetch, LookAheadStaysInsideTheClipAndTheFile) {
    struct Case {
        const char* name;
        VideoPrefetch::Clip clip;
        std::int64_t frameCount;
        std::vector<std::int64_t> requests;
        std::vector<std::int64_t> decodes;
    };
    const Case cases[] = {
        {"to the end of the file", {1, 0, -1}, 100, {95}, {96, 97, 98, 99}},
        {"a last frame beyond the file", {1, 0, 500}, 100, {97}, {98, 99}},
        {"to the clip's last frame", {1, 10, 20}, 100, {15}, range(16, 20)},
        {"back to the clip's first frame", {1, 10, 50}, 100, {14, 13}, {10, 11, 12}},
        {"back to frame 0", {1, -5, -1}, 100, {3, 2}, {0, 1}},
        {"an empty file", {1, 0, -1}, 0, {0}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        rig.requestParked(c.clip, c.requests, c.frameCount);
        rig.settle();
        EXPECT_EQ(rig.decodes("a"), c.decodes);
    }
}

TEST(VideoPrefetch, LookAheadFollowsTheFrameMemory) {
    struct Case {
        const char* name;
        std::size_t frameBytes;
        std::vector<std::int64_t> decodes;
    };
    const Case cases[] = {
        {"frames above 64 MiB keep 4 steps", 67'108'865, range(11, 14)},
        {"30 MiB frames keep 256 MiB / 30 MiB steps", 31'457'280, range(11, 18)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig;
        auto planes = std::make_shared<media::YuvPlanes>();
        planes->planes8[0].resize(c.frameBytes);
        rig.files.with("a", [&](FakeFiles::File& f) { f.planes = planes; });
        rig.prefetch.hint("a", kClip, 10, kFrames);
        rig.settle();
        EXPECT_EQ(rig.decodes("a"), c.decodes);
    }
}

TEST(VideoPrefetch, MostAheadBoundsTheLookAheadAndDropsFramesBeyondIt) {
    Rig rig;
    rig.prefetch.setMostAhead(3);
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.settle();
    EXPECT_EQ(rig.decodes("a"), range(11, 13));

    Rig wide;
    wide.prefetch.hint("a", kClip, 10, kFrames);
    wide.settle();
    EXPECT_EQ(wide.decodes("a"), range(11, 40));
    wide.prefetch.setMostAhead(2);  // frames already decoded beyond the bound go
    media::Image image;
    EXPECT_FALSE(wide.prefetch.take("a", kClip.id, 13, image));
    EXPECT_TRUE(wide.prefetch.take("a", kClip.id, 12, image));
    wide.prefetch.setMostAhead(0);  // the window's own bound again
    wide.prefetch.hint("a", kClip, 11, kFrames);
    wide.settle();
    EXPECT_EQ(wide.decodes("a").back(), 41);
}

TEST(VideoPrefetch, ForgetDuringADecodeRemovesTheSourceWhenTheDecodeReturns) {
    Rig rig;
    rig.files.with("a", [](FakeFiles::File& f) { f.holdDecodes = true; });
    rig.prefetch.hint("a", kClip, 10, kFrames);
    ASSERT_TRUE(rig.files.waitFor("a", [](const FakeFiles::File& f) { return f.decodes.size() == 1; }));
    rig.prefetch.forget("a");

    media::Image image;
    const auto start = Clock::now();
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 13, image));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(200));
    // The frame being decoded: take waits for the decode, then finds the
    // source gone.
    std::thread decoder([&] { rig.files.letGo("a", 1); });
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 11, image));
    decoder.join();
    EXPECT_TRUE(rig.files.waitFor("a", [](const FakeFiles::File& f) { return f.liveReaders == 0; }));
    EXPECT_EQ(rig.prefetch.stats().decoded, 0u);

    // A new hint starts a new source with a reader of its own.
    rig.files.with("a", [](FakeFiles::File& f) { f.holdDecodes = false; });
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.settle();
    EXPECT_EQ(rig.files.file("a").opens, 2);
    ASSERT_TRUE(rig.prefetch.take("a", kClip.id, 11, image));
    EXPECT_EQ(numberOf(image), 11);
}

TEST(VideoPrefetch, ClearDropsEverySource) {
    Rig rig;
    rig.prefetch.hint("a", kClip, 10, kFrames);
    rig.prefetch.hint("b", kClip, 10, kFrames);
    rig.settle();
    rig.prefetch.clear();
    EXPECT_TRUE(rig.files.waitFor("a", [](const FakeFiles::File& f) { return f.liveReaders == 0; }));
    EXPECT_EQ(rig.files.file("b").liveReaders, 0);
    media::Image image;
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 11, image));
}

// The lanes of an export draw alternate frames and share one prefetcher:
// each frame is decoded once, and every lane finds its frames, its first one
// too (which a renderer of its own decodes itself), and also a frame another
// lane took before it (frame blending across lanes); a frame outside the
// window misses at once, and a far one does not stretch the window.
TEST(VideoPrefetch, LanesSharingItFindEveryFrameDecodedOnce) {
    Rig rig;
    rig.prefetch.setLanes(2);
    rig.prefetch.setMostAhead(4);
    constexpr std::int64_t kLast = 41;
    std::atomic<int> missed = 0;
    // As in an export, neither lane gets more than a frame ahead.
    std::barrier step(2);
    std::vector<std::thread> lanes;
    for (int lane = 0; lane < 2; ++lane)
        lanes.emplace_back([&, lane] {
            for (std::int64_t f = lane; f <= kLast; f += 2) {
                rig.prefetch.hint("a", kClip, f, kFrames);
                media::Image image;
                if (!rig.prefetch.take("a", kClip.id, f, image) || numberOf(image) != f) ++missed;
                step.arrive_and_wait();
            }
        });
    for (std::thread& t : lanes) t.join();
    EXPECT_EQ(missed.load(), 0);

    media::Image image;
    rig.prefetch.hint("a", kClip, 42, kFrames);
    ASSERT_TRUE(rig.prefetch.take("a", kClip.id, 42, image));
    rig.prefetch.hint("a", kClip, 42, kFrames);  // the other lane
    ASSERT_TRUE(rig.prefetch.take("a", kClip.id, 42, image));
    EXPECT_EQ(numberOf(image), 42);

    const auto start = Clock::now();
    EXPECT_FALSE(rig.prefetch.take("a", kClip.id, 200, image));
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(2));

    // A frame drawn apart from the export's, far ahead, does not stretch
    // the window back over the frames in between.
    rig.prefetch.hint("a", kClip, 500, kFrames);
    rig.settle();
    EXPECT_LT(rig.decodes("a").size(), 80u);

    std::vector<std::int64_t> decodes = rig.decodes("a");
    std::sort(decodes.begin(), decodes.end());
    EXPECT_EQ(std::adjacent_find(decodes.begin(), decodes.end()), decodes.end()) << "a frame decoded twice";
    for (std::int64_t f = 0; f <= 42; ++f) EXPECT_TRUE(std::binary_search(decodes.begin(), decodes.end(), f)) << f;
}

}  // namespace
}  // namespace oxle::render
