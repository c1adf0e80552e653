/*
 * Checks a library that hands out shared clips at once and fills them in the background, along
 * with the helpers that compute peaks, voice stretches and cache names. Tests write small sound
 * files to a folder of their own, request a clip, wait until it is ready and only then read its
 * samples, peaks and failed flag. Voice clips also pass through a hook that each test supplies,
 * often one that counts its calls or blocks to hold the work at a known point.
 */
#include "audio/clip_library.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "audio/signals.h"
#include "audio/sound_files.h"
#include "media/sound_reader.h"
#include "media/sound_writer.h"

namespace oxle::audio {
namespace {

namespace fs = std::filesystem;

using test::waitReady;

class ClipLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the path, so tests of this fixture do not share files.
        dir_ = fs::temp_directory_path() /
               ("oxle_clip_library_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // An earlier run that was cut short may have left the same folder behind, and its files
        // would disturb the cache checks.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    std::string wav(const std::string& name, const std::vector<float>& samples) {
        const std::string path = (dir_ / name).string();
        test::writeWav(path, samples);
        return path;
    }

    fs::path dir_;
};

// Samples are interleaved stereo, so these are 1000 frames in windows of 256, the fourth holding
// the last 232. Frame 300 falls in window 1 and frame 999 in window 3. A peak is the largest
// absolute value of either channel, so -0.7 on the right gives 0.7. A lone sample is not a whole
// frame and yields no peak.
TEST(ClipPeaks, OnePerTwoHundredFiftySixFrames) {
    std::vector<float> s(2 * 1000, 0.1f);
    s[2 * 300 + 1] = -0.7f;
    s[2 * 999] = 0.9f;
    const auto peaks = clipPeaks(s);
    ASSERT_EQ(peaks.size(), 4u);
    EXPECT_FLOAT_EQ(peaks[0], 0.1f);
    EXPECT_FLOAT_EQ(peaks[1], 0.7f);
    EXPECT_FLOAT_EQ(peaks[3], 0.9f);
    EXPECT_TRUE(clipPeaks(std::vector<float>{0.5f}).empty());
    EXPECT_EQ(clipPeaks(std::vector<float>{0.5f, -0.25f}).size(), 1u);
}

// Both ends move outwards to even seconds with a margin, so 4 to 6 becomes 2 to 8 although both
// are even already. Swapped ends give the same stretch as ordered ones. The start is held at 0,
// and times before it or a NaN still give the two seconds 0 to 2.
TEST(VoiceStretch, WholeEvenSecondsWithMargin) {
    struct Case {
        double from, to;
        std::int64_t first, end;
    };
    const Case cases[] = {{3.2, 7.9, 2, 10}, {4, 6, 2, 8},    {0.3, 0.4, 0, 2},       {7.9, 3.2, 2, 10},
                          {-5, -4, 0, 2},    {10, 10, 8, 12}, {std::nan(""), 1, 0, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.from);
        const auto s = voiceStretch(c.from, c.to);
        EXPECT_EQ(s.first, c.first);
        EXPECT_EQ(s.end, c.end);
    }
    EXPECT_EQ(voiceKey(0, "/m/a.wav", 2, 10), "0|/m/a.wav|2|10");
}

// The names are pinned exactly: with any other hashing, files already in a cache folder would no
// longer be found. Negative times and models must give a name too.
TEST(VoiceCacheName, HashOfPathSizeTimeModelAndSeconds) {
    EXPECT_EQ(voiceCacheName("/m/a.wav", 1000, 1700000000123456789, 0, 2, 10), "voice-d339c08c3a8c8b1c.f32");
    EXPECT_EQ(voiceCacheName("x", 0, -5, -1, 0, 2), "voice-87984c0cca056a31.f32");
}

TEST_F(ClipLibrary, DecodesInTheBackground) {
    const auto input = test::sine(440, 1000, 0.5);
    const std::string path = wav("a.wav", input);
    Library library;
    const auto clip = library.clip(path);
    // A second request gets the same clip whether or not decoding has finished, so a file is not
    // decoded twice.
    EXPECT_EQ(library.clip(path), clip);
    ASSERT_TRUE(waitReady(*clip));
    EXPECT_FALSE(clip->failed);
    ASSERT_EQ(clip->samples.size(), 2000u);
    EXPECT_NEAR(clip->samples[2 * 10], input[2 * 10], 1e-5);
    ASSERT_EQ(clip->peaks.size(), 4u);
    float last = 0;
    // The last window starts at frame 3 * 256 = 768. The peak comes from these very samples, so it
    // is compared exactly.
    for (std::size_t i = 2 * 768; i < 2000; ++i) last = std::max(last, std::abs(clip->samples[i]));
    EXPECT_EQ(clip->peaks[3], last);
    EXPECT_EQ(clip->firstFrame, 0);
}

TEST_F(ClipLibrary, UnreadableFileEndsReadyAndFailed) {
    const std::string junk = (dir_ / "junk.wav").string();
    // The temporary stream closes at the end of this statement, so the text is on disk before the
    // library opens the file.
    std::ofstream(junk) << "not a sound file at all";
    Library library;
    for (const std::string& path : {junk, (dir_ / "missing.wav").string()}) {
        const auto clip = library.clip(path);
        ASSERT_TRUE(waitReady(*clip));
        EXPECT_TRUE(clip->failed);
        EXPECT_TRUE(clip->samples.empty());
        EXPECT_TRUE(clip->peaks.empty());
    }
}

TEST_F(ClipLibrary, WithoutAHookAVoiceClipFailsAtOnce) {
    Library library;
    // The last argument tells whether work may be started. With false the call only looks for an
    // existing stretch and returns null when there is none.
    EXPECT_EQ(library.isolated("/m/a.wav", 0, 3.2, 7.9, false), nullptr);
    const auto voice = library.isolated("/m/a.wav", 0, 3.2, 7.9, true);
    ASSERT_TRUE(voice);
    EXPECT_TRUE(voice->ready.load());
    EXPECT_TRUE(voice->failed);
    // 3.2 to 7.9 s widens to seconds 2 to 10, and a clip's first frame counts from the start of
    // the file.
    EXPECT_EQ(voice->firstFrame, 2 * 48000);
    // The stretch 2..10 covers a later 4..6 s request (seconds 2..8).
    EXPECT_EQ(library.isolated("/m/a.wav", 0, 4, 6, false), voice);
    EXPECT_EQ(library.isolated("/m/a.wav", 0, 4, 6, true), voice);
    EXPECT_EQ(library.isolated("/m/a.wav", 1, 4, 6, false), nullptr);
    // 0.3 to 0.4 s needs seconds 0 to 2, which the stretch from 2 to 10 does not cover, so this is
    // a new clip.
    EXPECT_EQ(library.isolated("/m/a.wav", 0, 0.3, 0.4, true)->firstFrame, 0);
    // Once a hook is there, the failed stretch is tried again.
    library.setVoiceIsolator([](std::span<const float>, std::int32_t, std::vector<float>&,
                                const std::function<bool(double)>&) { return false; });
    const auto again = library.isolated("/m/a.wav", 0, 4, 6, true);
    ASSERT_TRUE(again);
    EXPECT_NE(again, voice);
    ASSERT_TRUE(waitReady(*again));
    EXPECT_TRUE(again->failed);
    // Progress reaches 1 on failure as well, so it shows that the work has ended and not that it
    // succeeded.
    EXPECT_EQ(again->progress.load(), 1.0f);
}

TEST_F(ClipLibrary, IsolatesWithTheHookAndReportsProgress) {
    const auto input = test::sine(300, 3 * 48000, 0.5);
    const std::string path = wav("voice.wav", input);
    Library library;
    std::promise<void> release;
    // The hook captures its own copy of the future, which a plain std::future would not allow.
    auto released = release.get_future().share();
    std::atomic<int> calls{0};
    std::atomic<std::size_t> inputSize{0};
    library.setVoiceIsolator([&, released](std::span<const float> in, std::int32_t model, std::vector<float>& out,
                                           const std::function<bool(double)>& progress) {
        ++calls;
        inputSize = in.size();
        progress(0.5);
        // The hook stops here until the test lets it go, which keeps the clip in progress while
        // the list of running work is checked.
        released.wait();
        out.assign(in.begin(), in.end());
        for (auto& v : out) v *= 0.5f * static_cast<float>(model);
        return true;
    });
    const auto voice = library.isolated(path, 1, 0.5, 1.0, true);
    while (voice->progress.load() < 0.5f) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto busy = library.isolating();
    ASSERT_EQ(busy.size(), 1u);
    EXPECT_EQ(busy[0].first, "voice.wav");
    EXPECT_DOUBLE_EQ(busy[0].second, 0.5);
    // This must come before the wait below, because the clip cannot become ready while the hook is
    // blocked.
    release.set_value();
    ASSERT_TRUE(waitReady(*voice));
    EXPECT_FALSE(voice->failed);
    EXPECT_TRUE(library.isolating().empty());
    EXPECT_EQ(calls.load(), 1);
    // The request widens to seconds 0 to 2, so the hook gets two channels of 96000 frames and not
    // the whole 3 s file.
    EXPECT_EQ(inputSize.load(), 2u * 2 * 48000);
    const auto source = library.clip(path);
    ASSERT_EQ(voice->samples.size(), 2u * 2 * 48000);
    EXPECT_FLOAT_EQ(voice->samples[2 * 1000], source->samples[2 * 1000] * 0.5f);
    // 96000 frames make exactly 96000 / 256 = 375 windows, with none left partly filled.
    EXPECT_EQ(voice->peaks.size(), 375u);
    EXPECT_EQ(voice->progress.load(), 1.0f);
}

TEST_F(ClipLibrary, StretchPastTheEndIsCutAndAnEmptyOneFails) {
    const std::string path = wav("short.wav", test::sine(300, 48000 + 100, 0.5));
    Library library;
    library.setVoiceIsolator(
        [](std::span<const float> in, std::int32_t, std::vector<float>& out, const std::function<bool(double)>&) {
            out.assign(in.begin(), in.end());
            return true;
        });
    // The stretch is seconds 0 to 2 but the file ends after 48100 frames, so the clip has just
    // those. The request for 5 to 6 s below starts past the end and leaves nothing to isolate.
    const auto tail = library.isolated(path, 0, 0.2, 0.5, true);
    ASSERT_TRUE(waitReady(*tail));
    EXPECT_EQ(tail->samples.size(), 2u * (48000 + 100));
    const auto beyond = library.isolated(path, 0, 5, 6, true);
    ASSERT_TRUE(waitReady(*beyond));
    EXPECT_TRUE(beyond->failed);
}

TEST_F(ClipLibrary, CacheFileIsWrittenReadAndRewrittenWhenItsSizeIsWrong) {
    const std::string path = wav("talk.wav", test::noise(3 * 48000, 0.4));
    const std::string cache = (dir_ / "cache" / "voices").string();
    std::atomic<int> calls{0};
    const VoiceIsolator hook = [&calls](std::span<const float> in, std::int32_t, std::vector<float>& out,
                                        const std::function<bool(double)>&) {
        ++calls;
        out.assign(in.begin(), in.end());
        // Inverting the samples makes the result differ from the source, so a cached voice cannot
        // be mistaken for the plain clip.
        for (auto& v : out) v = -v;
        return true;
    };
    auto isolate = [&] {
        // Every call uses a new library, so no clip is remembered in memory and only the cache
        // file can spare a call of the hook.
        Library library;
        library.setVoiceIsolator(hook);
        library.setCacheDir(cache);
        auto voice = library.isolated(path, 3, 0.5, 1.0, true);
        EXPECT_TRUE(waitReady(*voice));
        EXPECT_FALSE(voice->failed);
        return voice;
    };
    const auto first = isolate();
    EXPECT_EQ(calls.load(), 1);

    const auto sys = std::chrono::file_clock::to_sys(fs::last_write_time(path));
    // The name depends on the file's time in nanoseconds since the system clock's epoch, so the
    // test has to convert it in the same way to find the file.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(sys.time_since_epoch()).count();
    const fs::path file = fs::path(cache) / voiceCacheName(path, fs::file_size(path), ns, 3, 0, 2);
    ASSERT_TRUE(fs::exists(file));
    // A frame is two 4-byte floats, so 96000 frames take 768000 bytes.
    EXPECT_EQ(fs::file_size(file), 8u * 2 * 48000);
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    const auto second = isolate();
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(second->samples, first->samples);

    // A file of 100 bytes cannot hold the stretch. It must be ignored and written anew, which the
    // second hook call and the restored size show.
    fs::resize_file(file, 100);
    const auto third = isolate();
    EXPECT_EQ(calls.load(), 2);
    EXPECT_EQ(third->samples, first->samples);
    EXPECT_EQ(fs::file_size(file), 8u * 2 * 48000);
}

TEST_F(ClipLibrary, ForgetUnusedKeepsHeldClips) {
    const std::string a = wav("a.wav", test::sine(200, 500));
    const std::string b = wav("b.wav", test::sine(200, 500));
    Library library;
    auto held = library.clip(a);
    // A weak pointer lets the test watch this clip without keeping it alive, while a is held for
    // real.
    const std::weak_ptr<Clip> dropped = library.clip(b);
    const auto voice = library.isolated("/m/x.wav", 0, 1, 2, true);
    ASSERT_TRUE(waitReady(*held));
    ASSERT_TRUE(waitReady(*dropped.lock()));
    // Wait for b's decoder to let go of it, so that the library alone holds it.
    for (int i = 0; i < 500 && dropped.use_count() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_EQ(dropped.use_count(), 1);
    library.forgetUnused();
    EXPECT_TRUE(dropped.expired());
    EXPECT_EQ(library.clip(a), held);
    EXPECT_EQ(library.isolated("/m/x.wav", 0, 1, 2, false), voice);
    const auto fresh = library.clip(b);
    ASSERT_TRUE(waitReady(*fresh));
}

// The library is destroyed while its jobs may still be running, and both clips must become ready
// all the same. The 0 to 2 s stretch is cut to the one-second file and the hook copies its input,
// so the two clips end up with equal samples.
TEST_F(ClipLibrary, LibraryMayGoWhileWorkRuns) {
    const std::string path = wav("a.wav", test::sine(200, 48000));
    std::shared_ptr<Clip> clip, voice;
    {
        Library library;
        library.setVoiceIsolator(
            [](std::span<const float> in, std::int32_t, std::vector<float>& out, const std::function<bool(double)>&) {
                out.assign(in.begin(), in.end());
                return true;
            });
        clip = library.clip(path);
        voice = library.isolated(path, 0, 0, 0.5, true);
    }
    ASSERT_TRUE(waitReady(*clip));
    ASSERT_TRUE(waitReady(*voice));
    EXPECT_EQ(voice->samples, clip->samples);
}

}  // namespace
}  // namespace oxle::audio
