/*
 * Exercises proxy making from the small helpers (size, name, stamp, halving) up to whole encodes
 * that are opened again and compared with their source. Pictures come from real movies written to
 * a temporary folder or from a fake reader that paints a gradient; makeProxy takes either a path
 * or a reader. It reports progress through a callback that can also stop the work, and builds its
 * result in a ".part" file beside the destination. The tests share one folder, so they stay apart
 * by using different file names. The later ones cover failures, where the part file must go and
 * whatever stood at the destination must stay.
 */
#include "media/proxy_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "media/video_reader.h"
#include "support/run_program.h"
#include "support/temp_folder.h"
#include "support/test_movie.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

// Source movies are shared between tests through this folder; other files here need names of their
// own, or one test would see the leftovers of another.
fs::path tempDir() { return testing::processTempFolder("oxle_proxy_files_test_"); }

// Binary mode keeps the bytes exact. A file that cannot be opened reads as an empty string, so a
// missing proxy fails a comparison with its old content instead of throwing.
std::string readAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A source movie made once per test process.
std::string movie(const std::string& name, const testing::TestMovie& m) {
    const fs::path path = tempDir() / name;
    // The file name is the whole cache key: a second call with the same name but other settings
    // gets the first movie back. Give each distinct TestMovie its own name.
    if (!fs::exists(path)) {
        std::string error;
        // ADD_FAILURE marks the test as failed but does not end it, so the path is still returned
        // and the caller goes on with it.
        if (!testing::writeTestMovie(path.string(), m, &error)) ADD_FAILURE() << error;
    }
    return path.string();
}

// The rate 24000/1001, about 23.976 frames per second, is not a whole number, so a proxy that
// rounded it would be noticed. Four frames make progress steps of exactly one quarter.
std::string movie1080() {
    testing::TestMovie m;
    m.width = 1920;
    m.height = 1080;
    m.frames = 4;
    m.rateNum = 24000;
    m.rateDen = 1001;
    return movie("hd.mp4", m);
}

// 10-bit 4:2:2 ProRes, 1280 x 720, two frames.
std::string movieDeep() {
    testing::TestMovie m;
    m.encoder = "prores_ks";
    m.pixelFormat = AV_PIX_FMT_YUV422P10LE;
    m.width = 1280;
    m.height = 720;
    m.frames = 2;
    return movie("deep.mov", m);
}

// A reader that says what it is told and paints a gradient, counting reads.
class FakeReader : public VideoReader {
public:
    FakeReader(std::int64_t frames, int width, int height, int bitDepth = 8, bool alpha = false) {
        info_.width = width;
        info_.height = height;
        info_.frameCount = frames;
        info_.bitDepth = bitDepth;
        info_.alpha = alpha;
        // Only the numerator is set here; the denominator keeps the default of VideoInfo.
        info_.rateNum = 25;
    }
    bool frame(std::int64_t index, Image& out) override {
        // The refusal comes before the count, so reads holds the number of pictures really
        // delivered.
        if (index == failAt) return false;
        ++reads;
        // Starting from a new Image drops any 16-bit samples the caller's object held, which would
        // otherwise make this 8-bit picture look deep.
        out = Image{};
        out.width = info_.width;
        out.height = info_.height;
        out.pixels.resize(static_cast<std::size_t>(info_.width * info_.height * 4));
        // i / 4 is the pixel number, so the four channels of a pixel are equal. As 1280 is not a
        // multiple of 251, rows do not line up: pixel 1280, the first of the second row, gets 1280
        // % 251 = 25 where the first row began with 0.
        for (std::size_t i = 0; i < out.pixels.size(); ++i) out.pixels[i] = static_cast<std::uint8_t>(i / 4 % 251);
        return true;
    }
    // Frame index to refuse; -1 matches no real frame, so by default each read succeeds.
    std::int64_t failAt = -1;
    int reads = 0;
};

TEST(ProxyFiles, ProxySizeHalvesRoundsUpToEvenAndKeepsTheMinimum) {
    struct Case {
        int w, h, outW, outH;
    };
    // 1921 x 1081 shows the rounding: the halves 960.5 and 540.5 go up to the next even numbers,
    // 962 and 542. 1026 x 578 halves to the odd 513 x 289 and becomes 514 x 290. 300 x 200 would
    // give 150 x 100, so the minimum of 256 x 120 takes over.
    for (const Case c : {Case{1920, 1080, 960, 540}, Case{1921, 1081, 962, 542}, Case{300, 200, 256, 120},
                         Case{3840, 2160, 1920, 1080}, Case{1026, 578, 514, 290}}) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        std::int32_t w = 0, h = 0;
        proxySize(c.w, c.h, w, h);
        EXPECT_EQ(w, c.outW);
        EXPECT_EQ(h, c.outH);
    }
}

// Reaching either limit is enough: 1024 wide passes at a height of 100, and 576 high passes at a
// width of 100, while 1023 x 575 misses both. The 64 x 48 clip with alpha breaks both rules and
// must report the alpha one, which fixes the order of the checks.
TEST(ProxyFiles, ProxyPossibleTurnsDownAlphaFirstThenSmallClips) {
    struct Case {
        const char* label;
        int w, h;
        bool alpha, possible;
        std::string message;
    };
    const std::string small = "The clip is already small: a proxy wouldn't be lighter";
    const std::string alpha = "Clips with transparency keep their original (the proxy format has no alpha)";
    const Case cases[] = {{"wide and low", 1024, 100, false, true, ""},
                          {"narrow and tall", 100, 576, false, true, ""},
                          {"just small", 1023, 575, false, false, small},
                          {"large with alpha", 3840, 2160, true, false, alpha},
                          {"small with alpha", 64, 48, true, false, alpha}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        VideoInfo info;
        info.width = c.w;
        info.height = c.h;
        info.alpha = c.alpha;
        std::string error;
        EXPECT_EQ(proxyPossible(info, &error), c.possible);
        EXPECT_EQ(error, c.message);
    }
}

TEST(ProxyFiles, ProxyFileNameHashesTheNormalAbsolutePath) {
    // The literal pins both the name pattern and the hash. A change to either would give a source
    // a new proxy name, and a proxy made under the old name would no longer be found by it.
    EXPECT_EQ(proxyFileName("/x/y/clip.mov"), "clip e92625b3 Proxy.mov");
    EXPECT_EQ(proxyFileName("/x/./z/../y//clip.mov"), "clip e92625b3 Proxy.mov");
    const fs::path cwd = fs::current_path();
    // A relative path is resolved against the current folder before hashing, so both spellings
    // name one proxy. None of these files exist, so the name must come from the path text alone.
    EXPECT_EQ(proxyFileName("media/./take/../shot 1.mp4"), proxyFileName((cwd / "media/shot 1.mp4").string()));
    const std::string a = proxyFileName("/one/shot.mov");
    const std::string b = proxyFileName("/two/shot.mov");
    // The stem is the same and only the folder differs, so the hash is what keeps two clips of the
    // same name from sharing a proxy.
    EXPECT_NE(a, b);
    EXPECT_EQ(a.substr(0, 5), "shot ");
    EXPECT_EQ(a.size(), b.size());
}

TEST(ProxyFiles, SourceStampIsSizeAndNanosecondsOrEmpty) {
    EXPECT_EQ(sourceStamp((tempDir() / "missing.mov").string()), "");
    const fs::path file = tempDir() / "stamped.mov";
    // The temporary stream closes at the end of this statement. The bytes must be on disk before
    // the time is set below, because a later write would change the time again.
    std::ofstream(file, std::ios::binary) << "12345";
    using namespace std::chrono;
    // The file clock may count from another epoch than the system clock, hence the conversion.
    // 1700000000 s plus 250 ns gives 1700000000000000250 in the stamp, behind the size of 5 bytes.
    // The file system has to store nanoseconds for this to hold.
    fs::last_write_time(file, file_clock::from_sys(sys_seconds{seconds{1700000000}} + nanoseconds{250}));
    EXPECT_EQ(sourceStamp(file.string()), "5:1700000000000000250");
    EXPECT_EQ(sourceStamp(tempDir().string()).empty(), true);  // a folder has no file size
}

TEST(ProxyFiles, HalveImageRoundsAndRepeatsTheLastColumnAndRow) {
    // 3 x 3 sources, one sample value per pixel in every channel.
    const int values8[9] = {10, 21, 40, 11, 20, 41, 200, 201, 255};
    const int values16[9] = {1000, 1001, 65535, 1000, 1001, 65535, 7, 8, 65534};
    // Rounded box averages: (a + b + c + d + 2) / 4 with clamped edges.
    const int expect8[4] = {16, 41, 201, 255};
    // Traced for 8 bits: the top left is (10 + 21 + 11 + 20 + 2) / 4 = 16, and the top right uses
    // column 2 twice, (40 + 40 + 41 + 41 + 2) / 4 = 41. The 65535 case sums to 262142 before the
    // division, which needs more than 16 bits.
    const int expect16[4] = {1001, 65535, 8, 65534};
    for (const bool deep : {false, true}) {
        SCOPED_TRACE(deep ? "16 bits" : "8 bits");
        Image src;
        src.width = 3;
        src.height = 3;
        for (int i = 0; i < 9; ++i)
            for (int c = 0; c < 4; ++c) {
                if (deep) src.pixels16.push_back(static_cast<std::uint16_t>(values16[i]));
                else src.pixels.push_back(static_cast<std::uint8_t>(values8[i]));
            }
        Image dst;
        // Leftovers in both buffers prove that halveImage resizes the one it fills and empties the
        // other. Code such as meanDifference below takes a picture as deep when pixels16 is not
        // empty, so a stale buffer would be misread.
        dst.pixels = {1, 2, 3};
        dst.pixels16 = {1, 2, 3};
        halveImage(src, 2, 2, dst);
        ASSERT_EQ(dst.width, 2);
        ASSERT_EQ(dst.height, 2);
        EXPECT_EQ(deep ? dst.pixels.size() : dst.pixels16.size(), 0u);
        ASSERT_EQ(deep ? dst.pixels16.size() : dst.pixels.size(), 16u);
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 4; ++c) {
                const std::size_t at = static_cast<std::size_t>(i * 4 + c);
                EXPECT_EQ(deep ? dst.pixels16[at] : dst.pixels[at], deep ? expect16[i] : expect8[i]) << i;
            }
    }
}

TEST(ProxyFiles, HalveImageMatchesAPlainLoopOnALargePicture) {
    Image src;
    // Odd sizes make the edge rule matter. The output is 962 x 542, so its column 961 asks for
    // source columns 1922 and 1923, and both fall back to 1920, the last one.
    src.width = 1921;
    src.height = 1081;
    src.pixels.resize(static_cast<std::size_t>(src.width * src.height * 4));
    std::uint32_t seed = 12345;
    for (auto& p : src.pixels) {
        // A linear congruential generator with a fixed seed gives the same picture on each run;
        // the unsigned arithmetic wraps by design. The top byte is used because the low bits of
        // such a generator repeat after short periods.
        seed = seed * 1664525u + 1013904223u;
        p = static_cast<std::uint8_t>(seed >> 24);
    }
    std::int32_t w = 0, h = 0;
    proxySize(src.width, src.height, w, h);
    Image dst;
    halveImage(src, w, h, dst);
    // Plain reference lookup that clamps coordinates to the last column and row.
    const auto at = [&](int x, int y, int c) {
        x = std::min(x, src.width - 1);
        y = std::min(y, src.height - 1);
        return int{src.pixels[static_cast<std::size_t>((y * src.width + x) * 4 + c)]};
    };
    // Mismatches are counted and checked once, since an expectation per sample would mean 962 x
    // 542 x 4, about two million of them.
    int wrong = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 4; ++c) {
                const int want = (at(2 * x, 2 * y, c) + at(2 * x + 1, 2 * y, c) + at(2 * x, 2 * y + 1, c) +
                                  at(2 * x + 1, 2 * y + 1, c) + 2) /
                                 4;
                wrong += dst.pixels[static_cast<std::size_t>((y * w + x) * 4 + c)] != want;
            }
    EXPECT_EQ(wrong, 0);
}

TEST(ProxyFiles, EightBitSourceBecomesAHalfSizeLowBandwidthProxy) {
    const std::string source = movie1080();
    // This test does not create the Proxies folder, so makeProxy has to make the missing parent
    // itself.
    const fs::path dest = tempDir() / "Proxies" / proxyFileName(source);
    std::vector<double> fractions;
    std::string error;
    ASSERT_TRUE(makeProxy(
        source, dest.string(),
        [&](double f) {
            fractions.push_back(f);
            return true;
        },
        &error))
        << error;
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
    // One call per frame with the share done so far. Comparing doubles exactly is fine here
    // because quarters have exact binary forms.
    EXPECT_EQ(fractions, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));

    auto proxy = VideoReader::open(dest.string(), &error);
    ASSERT_TRUE(proxy) << error;
    EXPECT_EQ(proxy->info().width, 960);
    EXPECT_EQ(proxy->info().height, 540);
    EXPECT_EQ(proxy->info().frameCount, 4);
    EXPECT_EQ(proxy->info().rateNum, 24000);
    EXPECT_EQ(proxy->info().rateDen, 1001);
    const auto streams = testing::probeStreams(dest.string());
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("codec_name"), "dnxhd");
    EXPECT_EQ(streams[0].at("profile"), "DNXHR LB");
    EXPECT_EQ(streams[0].at("pix_fmt"), "yuv422p");
    EXPECT_EQ(streams[0].at("nb_read_frames"), "4");

    // Each proxy frame looks like its halved source frame.
    auto original = VideoReader::open(source, &error);
    ASSERT_TRUE(original) << error;
    for (const std::int64_t i : {0, 3}) {
        SCOPED_TRACE(i);
        Image src, half, got;
        ASSERT_TRUE(original->frame(i, src));
        halveImage(src, 960, 540, half);
        ASSERT_TRUE(proxy->frame(i, got));
        ASSERT_EQ(got.pixels.size(), half.pixels.size());
        double diff = 0;
        // Steps over whole pixels and leaves out the fourth channel, as the proxy format carries
        // no alpha.
        for (std::size_t k = 0; k < got.pixels.size(); k += 4)
            for (std::size_t c = 0; c < 3; ++c) diff += std::abs(int{got.pixels[k + c]} - int{half.pixels[k + c]});
        // The encode is lossy, so the samples cannot match exactly; the mean error over 1555200
        // colour samples must stay under 4 codes out of 255.
        EXPECT_LT(diff / (960.0 * 540 * 3), 4.0);
    }
}

TEST(ProxyFiles, TenBitSourceGoesThroughSixteenBitsWithTheHqxProfile) {
    const std::string source = movieDeep();
    const fs::path dest = tempDir() / "deep Proxy.mov";
    std::string error;
    // A null progress callback is allowed and means that nobody can cancel.
    ASSERT_TRUE(makeProxy(source, dest.string(), nullptr, &error)) << error;
    const auto streams = testing::probeStreams(dest.string());
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0].at("profile"), "DNXHR HQX");
    EXPECT_EQ(streams[0].at("pix_fmt"), "yuv422p10le");
    EXPECT_EQ(streams[0].at("width"), "640");
    EXPECT_EQ(streams[0].at("height"), "360");
    EXPECT_EQ(streams[0].at("nb_read_frames"), "2");
    auto proxy = VideoReader::open(dest.string(), &error);
    ASSERT_TRUE(proxy) << error;
    EXPECT_EQ(proxy->info().bitDepth, 10);
}

// A real reader that answers with RGBA pictures only, as sources without
// planes do: proxies made from it take the RGBA path.
class PixelsOnly : public VideoReader {
public:
    // The argument has been moved from by the time the body runs, so the info is copied from the
    // member.
    explicit PixelsOnly(std::unique_ptr<VideoReader> r) : reader_(std::move(r)) { info_ = reader_->info(); }
    // Just the picture call is passed on, so makeProxy cannot reach anything else the wrapped
    // reader offers.
    bool frame(std::int64_t index, Image& out) override { return reader_->frame(index, out); }

private:
    std::unique_ptr<VideoReader> reader_;
};

// Mean absolute difference of the colour channels, in 8-bit codes.
double meanDifference(const Image& a, const Image& b) {
    const auto code = [](const Image& im, std::size_t i) {
        // Dividing by 257 maps 65535 to 255, which puts deep and 8-bit pictures on one scale.
        return im.pixels16.empty() ? static_cast<double>(im.pixels[i]) : im.pixels16[i] / 257.0;
    };
    // The size is taken from the first picture alone, so callers must check beforehand that both
    // have the same size. An empty picture would end in 0 / 0.
    const std::size_t samples = static_cast<std::size_t>(a.width) * static_cast<std::size_t>(a.height) * 4;
    double sum = 0;
    for (std::size_t i = 0; i < samples; i += 4)
        for (std::size_t c = 0; c < 3; ++c) sum += std::abs(code(a, i + c) - code(b, i + c));
    return sum / (static_cast<double>(samples) / 4 * 3);
}

TEST(ProxyFiles, PlanesPathMatchesTheRgbaPath) {
    testing::TestMovie full;
    full.width = 1280;
    full.height = 720;
    full.frames = 2;
    full.colorRange = AVCOL_RANGE_JPEG;
    testing::TestMovie sd = full;  // untagged below 720 lines: BT.601, through RGBA
    sd.width = 1024;
    sd.height = 576;
    sd.colorRange = AVCOL_RANGE_UNSPECIFIED;
    // The four sources vary depth, colour range and size: 8-bit HD, 10-bit, full range, and an
    // untagged one below 720 lines.
    const std::string sources[] = {movie1080(), movieDeep(), movie("full.mp4", full), movie("sd.mp4", sd)};
    for (const std::string& source : sources) {
        SCOPED_TRACE(source);
        const std::string name = fs::path(source).filename().string();
        // The source name is part of both output names, so the eight proxies of this loop do not
        // overwrite each other.
        const fs::path planar = tempDir() / ("planar " + name + " Proxy.mov");
        const fs::path rgba = tempDir() / ("rgba " + name + " Proxy.mov");
        std::string error;
        ASSERT_TRUE(makeProxy(source, planar.string(), nullptr, &error)) << error;
        auto opened = VideoReader::open(source, &error);
        ASSERT_TRUE(opened) << error;
        // Takes over the opened reader; opened is empty from here on.
        PixelsOnly pixels(std::move(opened));
        ASSERT_TRUE(makeProxy(pixels, rgba.string(), nullptr, &error)) << error;

        auto a = VideoReader::open(planar.string(), &error);
        auto b = VideoReader::open(rgba.string(), &error);
        ASSERT_TRUE(a && b) << error;
        ASSERT_EQ(a->info().frameCount, b->info().frameCount);
        EXPECT_EQ(a->info().bitDepth, b->info().bitDepth);
        for (std::int64_t i = 0; i < a->info().frameCount; ++i) {
            Image fa, fb;
            ASSERT_TRUE(a->frame(i, fa) && b->frame(i, fb));
            ASSERT_EQ(fa.width, fb.width);
            ASSERT_EQ(fa.height, fb.height);
            // Both files are separate lossy encodes, so a small mean difference is accepted, but a
            // wrong matrix or range would shift colours over the whole picture.
            EXPECT_LE(meanDifference(fa, fb), 2.0) << "frame " << i;
        }
    }
}

TEST(ProxyFiles, SourceReportingNoFramesStillGivesOneFrame) {
    FakeReader reader(0, 1280, 720);
    const fs::path dest = tempDir() / "zero Proxy.mov";
    std::vector<double> fractions;
    std::string error;
    ASSERT_TRUE(makeProxy(
        reader, dest.string(),
        [&](double f) {
            fractions.push_back(f);
            return true;
        },
        &error))
        << error;
    // A count of zero is treated as one: frame 0 is read once and progress goes straight to 1.0
    // without a division by zero.
    EXPECT_EQ(reader.reads, 1);
    EXPECT_EQ(fractions, std::vector<double>{1.0});
    auto proxy = VideoReader::open(dest.string(), &error);
    ASSERT_TRUE(proxy) << error;
    EXPECT_EQ(proxy->info().frameCount, 1);
}

TEST(ProxyFiles, FailuresLeaveNoPartFileAndKeepTheOldProxy) {
    struct Case {
        const char* label;
        std::int64_t failAt;  // reader refuses this frame
        int cancelAt;         // progress call (1-based) that answers stop; 0 never
        std::string message;
    };
    // Both cases stop at the third frame. Cancelling lets calls 1 and 2 through and answers stop
    // on call 3; the unreadable frame has index 2, so frames 0 and 1 are already written.
    const Case cases[] = {{"cancelled during the third frame", -1, 3, "Cancelled"},
                          {"unreadable frame", 2, 0, "Cannot read frame 2"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        for (const bool existing : {false, true}) {
            const fs::path dest = tempDir() / "failing Proxy.mov";
            // The four runs share one destination, so it is cleared before each to start from a
            // known state.
            fs::remove(dest);
            if (existing) std::ofstream(dest, std::ios::binary) << "old proxy";
            FakeReader reader(6, 1280, 720);
            reader.failAt = c.failAt;
            int calls = 0;
            bool partSeen = false;
            std::string error;
            const bool ok = makeProxy(
                reader, dest.string(),
                [&](double) {
                    // Without this check, the later test for a missing part file would also pass
                    // if none had ever been written.
                    partSeen = partSeen || fs::exists(dest.string() + ".part");
                    if (existing) { EXPECT_EQ(readAll(dest), "old proxy"); }
                    // The count goes up before the comparison, so it runs from 1 and a cancelAt of
                    // 0 never matches.
                    return ++calls != c.cancelAt;
                },
                &error);
            EXPECT_FALSE(ok);
            EXPECT_EQ(error, c.message);
            EXPECT_TRUE(partSeen);
            EXPECT_FALSE(fs::exists(dest.string() + ".part"));
            EXPECT_EQ(fs::exists(dest), existing);
            if (existing) { EXPECT_EQ(readAll(dest), "old proxy"); }
        }
    }
}

TEST(ProxyFiles, ExistingProxyIsReplacedWholeByTheFinalRename) {
    const fs::path dest = tempDir() / "replaced Proxy.mov";
    std::ofstream(dest, std::ios::binary) << "old proxy";
    FakeReader reader(3, 1280, 720);
    std::string error;
    // The callback doubles as a check: if the old bytes changed before the end, it would answer
    // stop and makeProxy would fail.
    ASSERT_TRUE(makeProxy(
        reader, dest.string(), [&](double) { return readAll(dest) == "old proxy"; }, &error))
        << error;
    // The old content was plain text, so opening as a video proves that the new file took its
    // place.
    EXPECT_TRUE(VideoReader::open(dest.string(), &error)) << error;
}

TEST(ProxyFiles, FailedMoveKeepsWhatIsInPlaceAndDeletesThePartFile) {
    // A non-empty folder where the proxy should go cannot be replaced.
    const fs::path dest = tempDir() / "blocked Proxy.mov";
    fs::create_directories(dest / "inside");
    // The encode itself can finish here; what fails is the last step, the move.
    FakeReader reader(2, 1280, 720);
    std::string error;
    EXPECT_FALSE(makeProxy(reader, dest.string(), nullptr, &error));
    EXPECT_EQ(error.rfind("Cannot move the proxy into place: ", 0), 0u) << error;
    // The message must be longer than its prefix, so some reason has to follow it.
    EXPECT_GT(error.size(), std::string("Cannot move the proxy into place: ").size());
    EXPECT_TRUE(fs::is_directory(dest / "inside"));
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

TEST(ProxyFiles, RefusalsCarryTheirMessages) {
    std::string error;
    const std::string missing = (tempDir() / "nothing.mov").string();
    EXPECT_FALSE(makeProxy(missing, (tempDir() / "n Proxy.mov").string(), nullptr, &error));
    EXPECT_EQ(error.rfind("Cannot read " + missing + ": ", 0), 0u) << error;

    FakeReader small(3, 1023, 575);
    EXPECT_FALSE(makeProxy(small, (tempDir() / "s Proxy.mov").string(), nullptr, &error));
    EXPECT_EQ(error, "The clip is already small: a proxy wouldn't be lighter");
    FakeReader alpha(3, 1920, 1080, 8, true);
    EXPECT_FALSE(makeProxy(alpha, (tempDir() / "a Proxy.mov").string(), nullptr, &error));
    EXPECT_EQ(error, "Clips with transparency keep their original (the proxy format has no alpha)");
    // Both clips are refused from their info alone, before a single frame is read.
    EXPECT_EQ(small.reads + alpha.reads, 0);

    // The writer refuses a frame rate of zero.
    struct ZeroRate : FakeReader {
        using FakeReader::FakeReader;
        // The base constructor sets a rate of 25, so it is cleared after construction.
        void clearRate() { info_.rateNum = 0; }
    } zero(3, 1280, 720);
    zero.clearRate();
    const fs::path dest = tempDir() / "z Proxy.mov";
    EXPECT_FALSE(makeProxy(zero, dest.string(), nullptr, &error));
    // The writer's own message is passed on behind a prefix that names the step.
    EXPECT_EQ(error, "Cannot write the proxy: Frame rate must be positive");
    EXPECT_FALSE(fs::exists(dest.string() + ".part"));
}

}  // namespace
}  // namespace oxle::media
