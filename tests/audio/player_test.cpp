#include "audio/player.h"

#include "platform/audio_out_fake.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <thread>

namespace oxle::audio {
namespace {

constexpr int kRate = 48000;
constexpr float kRampStep = 1e-6f;  // the ramp clip's value grows this much a frame

std::shared_ptr<const MixPlan> planOf(std::vector<float> samples) {
    auto clip = std::make_shared<Clip>();
    const double seconds = static_cast<double>(samples.size() / 2) / kRate;
    clip->samples = std::move(samples);
    clip->ready = true;
    auto plan = std::make_shared<MixPlan>();
    MixPlan::Entry e;
    e.clip = std::move(clip);
    e.to = seconds;
    e.gains.assign(static_cast<std::size_t>(std::ceil(seconds / e.step)) + 1, 1.0f);
    plan->entries.push_back(std::move(e));
    return plan;
}

// Frame k of the clip holds k x kRampStep on the left and the negative on the right.
std::shared_ptr<const MixPlan> rampPlan(double seconds) {
    std::vector<float> s(2 * static_cast<std::size_t>(seconds * kRate));
    for (std::size_t k = 0; k < s.size() / 2; ++k) {
        s[2 * k] = static_cast<float>(k) * kRampStep;
        s[2 * k + 1] = -s[2 * k];
    }
    return planOf(std::move(s));
}

std::shared_ptr<const MixPlan> steadyPlan(double seconds, float value) {
    return planOf(std::vector<float>(2 * static_cast<std::size_t>(seconds * kRate), value));
}

// The first frame of `out` from `first` on that is not the ramp from `sourceFrame`, or -1.
long rampBreak(const std::vector<float>& out, std::size_t first, std::size_t count, long sourceFrame,
               float gain = 1.0f) {
    for (std::size_t i = 0; i < count; ++i) {
        const float want = gain * static_cast<float>(sourceFrame + static_cast<long>(i)) * kRampStep;
        const std::size_t f = first + i;
        if (std::abs(out[2 * f] - want) > 1e-7f || std::abs(out[2 * f + 1] + want) > 1e-7f) return static_cast<long>(f);
    }
    return -1;
}

// A player on the fake output, which the test drives as the device.
struct Fixture {
    platform::FakeAudioOut* out = nullptr;
    Player player{[this](platform::AudioSource source) {
        auto o = std::make_unique<platform::FakeAudioOut>(std::move(source));
        out = o.get();
        return o;
    }};
};

TEST(Player, LoopWrapsInsideOneRequest) {
    Fixture f;
    ASSERT_TRUE(f.player.hasOutput());
    const auto plan = rampPlan(12);
    f.player.start(plan, 9.5, 0, 10);
    EXPECT_FALSE(f.out->paused());
    const auto out = f.out->play(30000);
    EXPECT_EQ(rampBreak(out, 0, 24000, 9.5 * kRate), -1);
    EXPECT_EQ(rampBreak(out, 24000, 6000, 0), -1);
    EXPECT_NEAR(f.player.position(), 0.125, 1e-9);

    // A loop whose end equals its start lasts 1 ms.
    f.player.start(plan, 2, 2, 2);
    const auto tiny = f.out->play(96);
    EXPECT_EQ(rampBreak(tiny, 0, 48, 2 * kRate), -1);
    EXPECT_EQ(rampBreak(tiny, 48, 48, 2 * kRate), -1);
}

TEST(Player, PositionAfterStartIsTheStartAndSubtractsWhatIsQueued) {
    Fixture f;
    f.player.start(rampPlan(5), 3.25, 0, 5);
    EXPECT_EQ(f.player.position(), 3.25);
    f.out->feed(4800);  // 0.1 s mixed ahead of hearing
    EXPECT_EQ(f.out->queuedFrames(), 4800u);
    EXPECT_NEAR(f.player.position(), 3.25, 1e-9);
    f.out->play(2400);
    f.out->advanceClock(0.05);
    EXPECT_NEAR(f.player.position(), 3.30, 1e-9);
}

TEST(Player, PositionEasesSmallErrorsAndJumpsToLargeOnes) {
    struct Case {
        double elapsed, off, reported;
    } cases[] = {
        {0.1, 0.03, 1.11},                      // a third of the way after 0.1 s of 0.3
        {0.3, 0.03, 1.33},                      // all the way after 0.3 s
        {0.1, -0.03, 1.09}, {0.1, 0.08, 1.18},  // too far to ease: taken at once
        {0.1, -0.08, 1.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.off);
        Fixture f;
        f.player.start(rampPlan(5), 1, 0, 5);
        EXPECT_EQ(f.player.position(), 1);
        f.out->advanceClock(c.elapsed);
        f.out->play(static_cast<int>(std::lround((c.elapsed + c.off) * kRate)));
        EXPECT_NEAR(f.player.position(), c.reported, 1e-6);
    }
}

TEST(Player, ErrorAcrossTheLoopSeamIsTheShortWayRound) {
    Fixture f;
    f.player.start(rampPlan(12), 9.9, 0, 10);
    EXPECT_DOUBLE_EQ(f.player.position(), 9.9);
    f.out->advanceClock(0.09);  // predicted 9.99
    f.out->play(5280);          // heard 0.01, past the seam
    // An error of +0.02 s, eased by 0.09 / 0.3, not a jump back by 9.98 s.
    EXPECT_NEAR(f.player.position(), 9.996, 1e-6);
    f.out->advanceClock(0.3);
    f.out->play(static_cast<int>(0.3 * kRate));
    EXPECT_NEAR(f.player.position(), 0.31, 1e-6);  // the report wraps into the loop too
}

TEST(Player, SnippetsFadeInAndOut) {
    Fixture f;
    const auto plan = steadyPlan(3, 1.0f);
    f.player.playSnippet(*plan, 1, 0.01);
    EXPECT_FALSE(f.out->paused());
    const auto out = f.out->play(600);
    for (int i = 0; i < 600; ++i) {
        SCOPED_TRACE(i);
        const double want = i < 96 ? i / 96.0 : i >= 480 ? 0.0 : i >= 240 ? (479 - i) / 240.0 : 1.0;
        ASSERT_NEAR(out[2 * i], want, 1e-6);
        ASSERT_NEAR(out[2 * i + 1], want, 1e-6);
    }
    struct Case {
        double length;
        std::vector<float> frames;
    } cases[] = {{0, {1}}, {3.0 / kRate, {0, 1, 0}}, {4.0 / kRate, {0, 0.5f, 0.5f, 0}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        f.player.playSnippet(*plan, 1, c.length);
        const auto got = f.out->play(static_cast<int>(c.frames.size()) + 1);
        for (std::size_t i = 0; i < c.frames.size(); ++i) EXPECT_FLOAT_EQ(got[2 * i], c.frames[i]);
        EXPECT_EQ(got[2 * c.frames.size()], 0.0f);
    }
}

TEST(Player, SnippetWhilePlayingDoesNothing) {
    Fixture f;
    f.player.start(rampPlan(5), 1, 0, 5);
    f.out->play(480);
    f.player.playSnippet(*steadyPlan(1, 1.0f), 0.5, 0.01);
    EXPECT_EQ(rampBreak(f.out->play(480), 0, 480, kRate + 480), -1);
}

TEST(Player, GainScalesTheOutput) {
    Fixture f;
    EXPECT_EQ(f.player.gain(), 1.0f);
    f.player.setGain(0.5f);
    f.player.start(rampPlan(5), 1, 0, 5);
    EXPECT_EQ(rampBreak(f.out->play(480), 0, 480, kRate, 0.5f), -1);
    f.player.stop();
    f.player.setGain(0.25f);
    f.player.playSnippet(*steadyPlan(1, 1.0f), 0.5, 0.01);
    EXPECT_FLOAT_EQ(f.out->play(200)[2 * 150], 0.25f);
}

TEST(Player, StartStopSetPlanAndSetLoop) {
    Fixture f;
    const auto ramp = rampPlan(10);
    EXPECT_TRUE(f.out->paused());

    // A snippet left over is dropped by start.
    f.player.playSnippet(*steadyPlan(1, 1.0f), 0.5, 0.01);
    f.player.start(ramp, 1, 0, 10);
    EXPECT_TRUE(f.player.playing());
    EXPECT_EQ(rampBreak(f.out->play(100), 0, 100, kRate), -1);

    // Stop pauses and empties the queue; start again empties it too.
    f.out->feed(1000);
    f.player.stop();
    EXPECT_FALSE(f.player.playing());
    EXPECT_TRUE(f.out->paused());
    EXPECT_EQ(f.out->queuedFrames(), 0u);
    EXPECT_EQ(f.out->play(10), std::vector<float>(20, 0.0f));
    f.player.setLoop(0, 1);  // not while stopped
    f.player.start(ramp, 5, 0, 10);
    f.out->feed(100);
    f.player.start(ramp, 5, 0, 10);
    EXPECT_EQ(f.out->queuedFrames(), 0u);

    // A new plan sounds from the next block on.
    f.out->play(480);
    f.player.setPlan(steadyPlan(10, 0.75f));
    EXPECT_EQ(f.out->play(10), std::vector<float>(20, 0.75f));
    f.player.setPlan(ramp);

    // A loop that still holds the place keeps playing without a gap; one that
    // does not jumps to its start.
    f.out->feed(100);
    f.player.setLoop(2, 8);
    EXPECT_EQ(f.out->queuedFrames(), 100u);
    EXPECT_EQ(rampBreak(f.out->play(200), 0, 200, 5 * kRate + 490), -1);
    f.player.setLoop(7, 6);  // an end before the start makes a 1 ms loop
    EXPECT_EQ(f.out->queuedFrames(), 0u);
    const auto wrapped = f.out->play(96);
    EXPECT_EQ(rampBreak(wrapped, 0, 48, 7 * kRate), -1);
    EXPECT_EQ(rampBreak(wrapped, 48, 48, 7 * kRate), -1);
}

TEST(Player, OddInputsNeitherHangNorCrash) {
    Fixture f;
    const auto ramp = rampPlan(2);
    const double inf = std::numeric_limits<double>::infinity();
    f.player.start(ramp, std::nan(""), 0, 1);
    EXPECT_EQ(f.player.position(), 0);
    f.player.start(ramp, -1e300, 0, 1);
    f.out->play(10);
    const double p = f.player.position();
    EXPECT_TRUE(p >= 0 && p < 1) << p;
    f.player.start(ramp, 1e300, 1e300, inf);
    f.out->play(10);
    f.player.position();
    f.player.stop();
    f.player.playSnippet(*ramp, 0.5, inf);
    f.player.playSnippet(*ramp, 0.5, 1e12);  // cut to a sane length
    EXPECT_EQ(f.out->play(10).size(), 20u);
}

TEST(Player, WithoutOutputEveryCallIsANoOp) {
    Player player([](platform::AudioSource) { return nullptr; });
    EXPECT_FALSE(player.hasOutput());
    const auto plan = rampPlan(2);
    player.start(plan, 1, 0, 2);
    EXPECT_FALSE(player.playing());
    player.setLoop(0, 1);
    player.setPlan(plan);
    player.playSnippet(*plan, 1, 0.1);
    player.callback(800, 800);
    EXPECT_EQ(player.position(), 0);
    player.stop();
}

// Sets environment variables for the life of a scope.
class ScopedEnv {
public:
    ScopedEnv(std::initializer_list<std::pair<const char*, std::string>> values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name);
            saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
            setenv(name, value.c_str(), 1);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        for (const auto& [name, value] : saved_) {
            if (value) setenv(name, value->c_str(), 1);
            else unsetenv(name);
        }
    }

private:
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

TEST(PlayerDevice, NoSoundDeviceMakesEveryCallANoOp) {
    const ScopedEnv env{{"SDL_AUDIODRIVER", "oxle-no-such-driver"}};
    Player player;
    EXPECT_FALSE(player.hasOutput());
    player.start(rampPlan(2), 1, 0, 2);
    player.playSnippet(*rampPlan(1), 0.5, 0.1);
    EXPECT_EQ(player.position(), 0);
}

// Waits for a condition for up to ten seconds.
template <typename F>
bool eventually(F condition) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST(PlayerDevice, DummyDriverRunsWithoutDeadlock) {
    const ScopedEnv env{{"SDL_AUDIODRIVER", "dummy"}};
    Player player;
    if (!player.hasOutput()) GTEST_SKIP() << "SDL's dummy sound driver is not here";
    const auto ramp = rampPlan(2), steady = steadyPlan(2, 0.5f);
    player.start(ramp, 0.5, 0, 2);
    EXPECT_TRUE(eventually([&] { return player.position() > 0.5; }));  // the device's thread is mixing
    for (int i = 0; i < 300; ++i) {
        player.start(i % 2 ? ramp : steady, 0.25 * (i % 7), 0, 2);
        player.setLoop(0.1 * (i % 5), 1.5);
        player.setPlan(i % 3 ? ramp : steady);
        player.setGain(static_cast<float>(i % 4) * 0.25f);
        player.position();
        if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        player.stop();
        player.playSnippet(*ramp, 0.01 * (i % 50), 0.005);
        player.position();
    }
    // Changes to a running playback while the device's thread mixes.
    player.setGain(1);
    player.start(ramp, 0, 0, 2);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(250);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        player.setPlan(i % 2 ? ramp : steady);
        player.setLoop(0, i % 3 ? 2 : 1.5);
        player.setGain(0.5f + 0.25f * static_cast<float>(i % 2));
        player.position();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    EXPECT_TRUE(eventually([&] { return player.position() > 0.05; }));
    player.stop();
}

TEST(PlayerDevice, DiskDriverWritesThePlanFromTheStartLooped) {
    const auto folder = oxle::testing::processTempFolder("oxle_player_");
    const std::string file = (folder / "out.raw").string();
    const ScopedEnv env{{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}, {"SDL_DISKAUDIODELAY", "1"}};
    // A sine that never crosses zero, so the device's silence before the start
    // is told apart from the sound.
    std::vector<float> tone(2 * kRate);
    for (std::size_t k = 0; k < tone.size() / 2; ++k)
        tone[2 * k] = tone[2 * k + 1] =
            static_cast<float>(0.5 + 0.4 * std::sin(2 * 3.14159265358979 * 300 * k / kRate));
    const auto plan = planOf(tone);
    constexpr int kCompared = 36000;  // 0.75 s: twice round the loop of 0.25-0.6 s and on
    constexpr std::size_t kLoopFirst = 12000, kLoopEnd = 28800;
    {
        Player player;
        if (!player.hasOutput()) GTEST_SKIP() << "SDL's disk sound driver is not here";
        player.start(plan, 0.5, 0.25, 0.6);
        EXPECT_TRUE(eventually([&] {
            std::error_code ec;
            const auto size = std::filesystem::file_size(file, ec);
            return !ec && size > 4 * kCompared * 8;  // room for the silence before the start
        }));
        player.stop();
    }
    std::ifstream in(file, std::ios::binary);
    std::vector<float> got(std::filesystem::file_size(file) / sizeof(float));
    in.read(reinterpret_cast<char*>(got.data()), static_cast<std::streamsize>(got.size() * sizeof(float)));
    std::size_t first = 0;
    while (first + 1 < got.size() && got[first] == 0.0f && got[first + 1] == 0.0f) first += 2;
    ASSERT_GE(got.size(), first + 2 * kCompared);
    std::size_t worstAt = 0;
    double worst = 0;
    std::size_t source = kRate / 2;  // frame of the plan at 0.5 s
    for (std::size_t i = 0; i < kCompared; ++i, ++source) {
        if (source == kLoopEnd) source = kLoopFirst;
        for (int ch = 0; ch < 2; ++ch) {
            const double d = std::abs(got[first + 2 * i + ch] - tone[2 * source + ch]);
            if (d > worst) {
                worst = d;
                worstAt = i;
            }
        }
    }
    EXPECT_LT(worst, 1e-6) << "at frame " << worstAt;
}

}  // namespace
}  // namespace oxle::audio
