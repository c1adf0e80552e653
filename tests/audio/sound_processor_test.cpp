#include "audio/sound_processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "audio/builtin_processors.h"
#include "audio/signals.h"

namespace oxle::audio {
namespace {

using test::amplitudeAt;
using test::toDb;

std::vector<float> run(const std::string& id, std::vector<float> s, const std::vector<float>& params) {
    auto p = makeSoundProcessor(id);
    EXPECT_TRUE(p) << id;
    if (p) p->process(s.data(), static_cast<std::int64_t>(s.size() / 2), params);
    return s;
}

double maxAbs(const std::vector<float>& s, std::size_t from = 0) {
    double m = 0;
    for (std::size_t i = from; i < s.size(); ++i) m = std::max(m, static_cast<double>(std::abs(s[i])));
    return m;
}

const char* const kIds[] = {"oxle.eq", "oxle.filter", "oxle.compressor", "oxle.limiter", "oxle.reverb"};

TEST(SoundProcessor, MadeForTheFiveBuiltInIdsOnly) {
    for (const char* id : kIds) EXPECT_TRUE(makeSoundProcessor(id)) << id;
    EXPECT_FALSE(makeSoundProcessor("oxle.aiCaptions"));
    EXPECT_FALSE(makeSoundProcessor(""));
    EXPECT_EQ(makeSoundProcessor("oxle.limiter")->latency(), 240);
    EXPECT_EQ(makeSoundProcessor("oxle.reverb")->latency(), 0);
    EXPECT_EQ(makeSoundProcessor("oxle.eq")->latency(), 0);
}

TEST(SoundProcessor, TailsFollowTheEffectAndItsParameters) {
    struct Case {
        const char* id;
        std::vector<float> params;
        double seconds;
    };
    const Case cases[] = {
        {"oxle.eq", {}, 0.05},
        {"oxle.filter", {}, 0.05},
        {"oxle.limiter", {}, 0.006},
        {"oxle.compressor", {}, 0},
        {"oxle.reverb", {60, 40, 900}, 20.7},
        {"oxle.reverb", {}, 2.22},
        {"oxle.reverb", {60, 0.01f, -5}, 0.3},
        {"oxle.reverb", {60, std::numeric_limits<float>::quiet_NaN()}, 2.22},
        {"oxle.aiCaptions", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_NEAR(soundTail(c.id, c.params), c.seconds, 1e-6);
    }
}

// Every processor: silence stays silence; samples that are not finite enter as
// silence, so the output equals that of zeros in their place and stays finite.
TEST(SoundProcessor, SilenceAndBadSamples) {
    constexpr std::int64_t kFrames = 4800;
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        const auto quiet = run(id, std::vector<float>(2 * kFrames, 0.0f), {});
        EXPECT_EQ(maxAbs(quiet), 0.0);

        auto clean = test::sine(440, kFrames);
        auto bad = clean;
        const float nan = std::numeric_limits<float>::quiet_NaN();
        const float inf = std::numeric_limits<float>::infinity();
        for (std::size_t i : {100u, 101u, 2001u, 5000u}) {
            bad[i] = i % 2 ? inf : nan;
            clean[i] = 0;
        }
        bad[7001] = -inf;
        clean[7001] = 0;
        const auto a = run(id, clean, {});
        const auto b = run(id, bad, {});
        EXPECT_TRUE(std::all_of(b.begin(), b.end(), [](float v) { return std::isfinite(v); }));
        EXPECT_EQ(a, b);
    }
}

// With steady parameters the blocks a sound is cut into do not matter: the
// state carries over from block to block.
TEST(SoundProcessor, BlockSizeDoesNotChangeTheResult) {
    constexpr std::int64_t kFrames = 9600;
    const auto input = test::noise(kFrames);
    const std::vector<std::vector<float>> params{{1, 150, 200, 4, 900, -5, 2, 7000, 3, 1, 12000},
                                                 {1, 2500, 4, 1, 80},
                                                 {-24, 3, 2, 50, 6, 2, 90},
                                                 {6, -2, 50},
                                                 {80, 1.5f, 35, 30, 100, 8000, 70, 50}};
    for (std::size_t k = 0; k < std::size(kIds); ++k) {
        SCOPED_TRACE(kIds[k]);
        const auto whole = run(kIds[k], input, params[k]);
        auto cut = input;
        auto p = makeSoundProcessor(kIds[k]);
        std::int64_t at = 0;
        for (std::int64_t size : {1, 15, 17, 480, 1000, 3, 4000}) {
            p->process(cut.data() + 2 * at, size, params[k]);
            at += size;
        }
        p->process(cut.data() + 2 * at, kFrames - at, params[k]);
        for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(whole[i], cut[i], 1e-6) << i;
    }
}

TEST(SoundProcessor, ResetForgetsHistory) {
    const auto input = test::noise(4800);
    for (const char* id : kIds) {
        SCOPED_TRACE(id);
        auto p = makeSoundProcessor(id);
        const std::vector<float> params{};
        auto first = input;
        p->process(first.data(), 4800, params);
        p->reset();
        auto second = input;
        p->process(second.data(), 4800, params);
        EXPECT_EQ(first, second);
    }
}

// ---- EQ

TEST(Eq, FlatWithCutsOffReturnsItsInput) {
    const auto input = test::noise(4800);
    EXPECT_EQ(run("oxle.eq", input, {}), input);
    EXPECT_EQ(run("oxle.eq", input, {0, 300, 200, 0, 3000, 0, 5, 9000, 0, 0.4f, 100}), input);
}

// The level in dB of a 0.5 sine at hz after a processor, measured over
// its second half second, against the expected response.
struct ResponseCase {
    const char* label;
    std::vector<float> params;
    double hz, db, tolerance;
};

void checkResponses(const char* id, std::span<const ResponseCase> cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = run(id, test::sine(c.hz, 96000), c.params);
        EXPECT_NEAR(toDb(amplitudeAt(out, c.hz, 48000) / 0.5), c.db, c.tolerance);
    }
}

TEST(Eq, EachBandActsAtItsFrequency) {
    const ResponseCase cases[] = {
        {"low cut corner", {1, 200}, 200, -3.01, 0.05},
        {"low cut stop band", {1, 400}, 50, -36.1, 0.3},
        {"high cut corner", {0, 80, 120, 0, 1000, 0, 1, 8000, 0, 1, 5000}, 5000, -3.01, 0.05},
        {"bell centre", {0, 80, 120, 0, 2000, 6, 2}, 2000, 6, 0.02},
        {"bell far away", {0, 80, 120, 0, 2000, 6, 2}, 100, 0, 0.05},
        {"low shelf", {0, 80, 300, -9}, 20, -9, 0.1},
        {"high shelf", {0, 80, 120, 0, 1000, 0, 1, 2000, 6}, 20000, 6, 0.1},
    };
    checkResponses("oxle.eq", cases);
}

// A gain change moves 2 % of the way per frame: no jump at the block border,
// all of it a few hundred frames later.
TEST(Eq, GainChangesGlide) {
    auto p = makeSoundProcessor("oxle.eq");
    auto s = test::sine(1000, 48000);
    const std::vector<float> flat{0, 80, 120, 0, 1000, 0, 1};
    const std::vector<float> lifted{0, 80, 120, 0, 1000, 12, 1};
    p->process(s.data(), 24000, flat);
    p->process(s.data() + 48000, 24000, lifted);
    // A quarter period (12 frames) after the change the gain is below 3 dB...
    double early = 0;
    for (int n = 24000; n < 24013; ++n) early = std::max(early, static_cast<double>(std::abs(s[2 * n])));
    EXPECT_LT(toDb(early / 0.5), 3.5);
    // ...and half a second later the full 12 dB have arrived.
    EXPECT_NEAR(toDb(amplitudeAt(s, 1000, 36000) / 0.5), 12, 0.05);
}

// ---- Filter

TEST(Filter, TypesAtTheirFrequency) {
    const ResponseCase cases[] = {
        {"low-pass corner", {0, 1000, 0.7071f}, 1000, -3.01, 0.05},
        {"low-pass 24 dB corner", {0, 1000, 0.7071f, 24}, 1000, -6.02, 0.05},
        {"low-pass stop band", {0, 500, 0.7071f}, 5000, -40.64, 0.05},
        {"high-pass corner", {1, 3000, 0.7071f}, 3000, -3.01, 0.05},
        {"band-pass centre", {2, 3000, 5}, 3000, 0, 0.05},
        {"notch elsewhere", {3, 3000, 2}, 200, 0, 0.05},
        {"mix 0", {0, 100, 1, 0, 0}, 5000, 0, 1e-6},
        {"mix above 100", {0, 1000, 0.7071f, 0, 250}, 1000, -3.01, 0.05},
    };
    checkResponses("oxle.filter", cases);
    const auto notched = run("oxle.filter", test::sine(3000, 96000), {3, 3000, 2});
    EXPECT_LT(toDb(amplitudeAt(notched, 3000, 48000)), -80);
}

TEST(Filter, OutOfRangeSettingsAreClamped) {
    struct Case {
        const char* label;
        std::vector<float> given, meant;
    };
    const Case cases[] = {{"type 7 is a notch", {7, 2000, 2}, {3, 2000, 2}},
                          {"type below 0 is a low-pass", {-3, 2000, 2}, {0, 2000, 2}},
                          {"resonance 0.1 is Q 0.3", {1, 2000, 0.1f}, {1, 2000, 0.3f}},
                          {"5 Hz is 20 Hz", {1, 5, 1}, {1, 20, 1}},
                          {"90 kHz is 20 kHz", {1, 90000, 1}, {1, 20000, 1}}};
    const auto input = test::noise(4800);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto a = run("oxle.filter", input, c.given);
        const auto b = run("oxle.filter", input, c.meant);
        for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
    }
}

// ---- Compressor

double settledGain(const std::vector<float>& params, float level) {
    auto out = run("oxle.compressor", std::vector<float>(2 * 48000, level), params);
    return out.back() / level;
}

TEST(Compressor, SettlesOnItsGainCurve) {
    struct Case {
        const char* label;
        std::vector<float> params;
        float level;
        double db;
    };
    const Case cases[] = {
        // level -6.02 dB, 11.98 dB over the threshold, a quarter of it left.
        {"hard knee", {-18, 4, 10, 120, 0, 0, 100}, 0.5f, -8.9856},
        {"soft knee at the threshold", {-18, 4, 10, 120, 6, 0, 100}, 0.125893f, -0.5625},
        {"below the knee", {-18, 4, 10, 120, 6, 0, 100}, 0.05f, 0},
        {"makeup", {-18, 4, 10, 120, 6, 6, 100}, 0.05f, 6},
        {"half mix", {-18, 4, 10, 120, 0, 0, 50}, 0.5f, toDb((1 + std::pow(10.0, -8.9856 / 20)) / 2)},
        {"ratio below 1", {-18, 0.5f, 10, 120, 0}, 0.5f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_NEAR(toDb(settledGain(c.params, c.level)), c.db, 0.01);
    }
    EXPECT_NEAR(run("oxle.compressor", std::vector<float>(96000, 0.5f), {-18, 4, 10, 120, 0, 0, 100}).back(), 0.1777,
                0.0001);
}

// The gain change follows a one-pole curve with the attack time: after one
// attack time 1 - 1/e of the way.
TEST(Compressor, AttackTime) {
    const auto out = run("oxle.compressor", std::vector<float>(2 * 4800, 0.5f), {-18, 4, 10, 120, 0});
    const double changeDb = toDb(out[2 * 479] / 0.5);
    EXPECT_NEAR(changeDb, -8.9856 * (1 - std::exp(-1.0)), 0.02);
}

// The block loop's base-2 curves against the plain loop's exact logarithm
// and power on the same input: loud and quiet noise, a jump to silence and
// back, bad samples, blocks shorter and longer than its chunks, and settings
// from hard knee to a wide knee with makeup and half mix. Within 0.001 dB.
TEST(Compressor, BlockLoopMatchesThePlainLoop) {
    constexpr int kFrames = 24000;
    auto input = test::noise(kFrames, 1.0, 11);
    for (int n = 0; n < kFrames; ++n) {
        const float level = n / 3000 % 3 == 1 ? 0.0f : 0.05f + 1.5f * static_cast<float>(n / 1100 % 5) / 4;
        input[2 * n] *= level;
        input[2 * n + 1] *= level;
    }
    input[2 * 5000] = std::numeric_limits<float>::quiet_NaN();
    input[2 * 5001 + 1] = -std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> paramSets{
        {}, {-18, 4, 10, 120, 0, 0, 100}, {-30, 20, 0.05f, 1, 24, 9, 50}, {-6, 1, 1, 50, 6, -3, 100}};
    const std::int64_t blocks[] = {1, 255, 256, 257, 700, 4096};
    for (std::size_t k = 0; k < paramSets.size(); ++k) {
        SCOPED_TRACE(k);
        auto fast = makeCompressor();
        auto plain = makeCompressorReference();
        auto a = input, b = input;
        for (std::int64_t at = 0, i = 0; at < kFrames; ++i) {
            const std::int64_t n = std::min<std::int64_t>(blocks[i % std::size(blocks)], kFrames - at);
            fast->process(a.data() + 2 * at, n, paramSets[k]);
            plain->process(b.data() + 2 * at, n, paramSets[k]);
            at += n;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            ASSERT_TRUE(std::isfinite(a[i])) << i;
            ASSERT_NEAR(a[i], b[i], 1.2e-4 * std::abs(b[i]) + 1e-30) << i;
        }
    }
}

// ---- Limiter

TEST(Limiter, BelowTheCeilingIsAPureDelay) {
    const auto input = test::sine(440, 4800, 0.8);
    const auto out = run("oxle.limiter", input, {});
    for (std::size_t i = 0; i < 480; ++i) ASSERT_EQ(out[i], 0.0f) << i;
    for (std::size_t i = 480; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - 480]) << i;
}

TEST(Limiter, NeverAboveTheCeiling) {
    struct Case {
        const char* label;
        std::vector<float> params;
        double ceiling;
    };
    const Case cases[] = {
        {"-1 dB", {0, -1}, 0.8913}, {"+3 dB counts as 0 dB", {0, 3}, 1.0}, {"input gain", {12, -6, 20}, 0.50119}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto out = run("oxle.limiter", test::noise(48000, 3.0), c.params);
        EXPECT_LE(maxAbs(out), c.ceiling + 1e-4);
        EXPECT_GT(maxAbs(out), c.ceiling * 0.98);
    }
}

// A step from silence to 2.0 is met by a gain that has ramped down over the
// 240 look-ahead frames just when the step leaves the delay; when the level
// drops, the gain returns with the release time.
TEST(Limiter, LooksAheadAndReleases) {
    constexpr int kStep = 1000, kDrop = 24000, kFrames = 96000;
    std::vector<float> input(2 * kFrames, 0.0f);
    for (int n = kStep; n < kFrames; ++n) input[2 * n] = input[2 * n + 1] = n < kDrop ? 2.0f : 0.5f;
    const auto out = run("oxle.limiter", input, {0, -1, 100});
    const double ceiling = std::pow(10.0, -1.0 / 20);
    EXPECT_EQ(out[2 * (kStep + 239)], 0.0f);
    EXPECT_NEAR(out[2 * (kStep + 240)], ceiling, 1e-5);
    EXPECT_NEAR(out[2 * (kStep + 5000)], ceiling, 1e-5);
    // Released: 100 ms after the drop has left the window the gain is 1/e of the
    // way from the limited gain, and much later back at 1.
    const double limited = ceiling / 2;
    const double expected = 0.5 * (1 - (1 - limited) * std::exp(-1.0));
    EXPECT_NEAR(out[2 * (kDrop + 240 + 480 + 4800)], expected, 0.01);
    EXPECT_NEAR(out.back(), 0.5, 1e-4);
}

// The limiter's steps written plainly (rings searched whole every frame)
// agree with the processor on loud noise whose level keeps changing.
TEST(Limiter, MatchesAPlainReferenceLoop) {
    constexpr int kFrames = 24000;
    auto input = test::noise(kFrames, 1.0, 3);
    for (int n = 0; n < kFrames; ++n) {
        const float level = 0.3f + 2.5f * static_cast<float>((n / 700) % 4) / 3;
        input[2 * n] *= level;
        input[2 * n + 1] *= level;
    }
    const std::vector<float> params{2, -3, 30};
    const auto out = run("oxle.limiter", input, params);

    const double gainIn = std::pow(10.0, 2.0 / 20), ceiling = std::pow(10.0, -3.0 / 20);
    const double r = std::exp(-1.0 / (30 * 0.001 * 48000));
    std::vector<float> delay(2 * 241, 0.0f), needed(241, 1.0f), averaged(240, 1.0f);
    double sum = 240, gain = 1;
    std::size_t p241 = 0, p240 = 0;
    for (int n = 0; n < kFrames; ++n) {
        const double l = input[2 * n] * gainIn, rr = input[2 * n + 1] * gainIn;
        const double peak = std::max(std::abs(l), std::abs(rr));
        delay[2 * p241] = static_cast<float>(l);
        delay[2 * p241 + 1] = static_cast<float>(rr);
        needed[p241] = peak > ceiling ? static_cast<float>(ceiling / peak) : 1.0f;
        const float m = *std::min_element(needed.begin(), needed.end());
        sum += m - averaged[p240];
        averaged[p240] = m;
        const double average = sum / 240;
        gain = average < gain ? average : r * gain + (1 - r) * average;
        p241 = (p241 + 1) % 241;
        for (int c = 0; c < 2; ++c) {
            const auto expected = static_cast<float>(std::clamp(delay[2 * p241 + c] * gain, -ceiling, ceiling));
            ASSERT_EQ(out[2 * n + c], expected) << n;
        }
        p240 = (p240 + 1) % 240;
    }
}

// ---- Reverb

TEST(Reverb, MixAndWidth) {
    const auto input = test::noise(9600);
    EXPECT_EQ(run("oxle.reverb", input, {60, 2, 20, 50, 120, 9000, 100, 0}), input);
    const auto mono = run("oxle.reverb", input, {60, 2, 20, 50, 120, 9000, 0, 100});
    for (std::size_t n = 0; n < mono.size(); n += 2) ASSERT_EQ(mono[n], mono[n + 1]) << n;
    const auto wide = run("oxle.reverb", input, {60, 2, 20, 50, 120, 9000, 100, 100});
    EXPECT_NE(wide[2 * 5000], wide[2 * 5000 + 1]);
}

TEST(Reverb, PreDelayHoldsTheWetSoundBack) {
    std::vector<float> impulse(2 * 24000, 0.0f);
    impulse[0] = impulse[1] = 1;
    // The first early tap is 7.1 ms x size factor behind the pre-delay.
    const auto out = run("oxle.reverb", impulse, {0, 2, 100, 0, 10, 21600, 100, 100});
    const int preDelay = 4800;
    EXPECT_EQ(maxAbs(std::vector<float>(out.begin(), out.begin() + 2 * preDelay)), 0.0);
    EXPECT_GT(maxAbs(std::vector<float>(out.begin() + 2 * preDelay, out.begin() + 2 * (preDelay + 300))), 0.05);
}

// Schroeder's backward integral of the impulse response: each delay line
// falls 60 dB in the decay time, so the whole response does too.
TEST(Reverb, ImpulseResponseFallsSixtyDecibelsInTheDecayTime) {
    for (double decay : {0.6, 1.2}) {
        SCOPED_TRACE(decay);
        const auto frames = static_cast<std::int64_t>(48000 * decay * 1.6);
        std::vector<float> impulse(static_cast<std::size_t>(2 * frames), 0.0f);
        impulse[0] = impulse[1] = 1;
        const auto out = run("oxle.reverb", impulse, {60, static_cast<float>(decay), 0, 0, 10, 21600, 100, 100});
        std::vector<double> edc(static_cast<std::size_t>(frames) + 1, 0.0);
        for (std::int64_t n = frames - 1; n >= 0; --n)
            edc[n] = edc[n + 1] + out[2 * n] * out[2 * n] + out[2 * n + 1] * out[2 * n + 1];
        // Fit the line between -5 and -25 dB and extend it to -60 dB.
        auto timeAt = [&](double db) {
            std::int64_t n = 0;
            while (n < frames && toDb(edc[n] / edc[0]) / 2 > db) ++n;
            return static_cast<double>(n) / 48000;
        };
        const double t5 = timeAt(-5), t25 = timeAt(-25);
        EXPECT_NEAR((t25 - t5) * 3, decay, decay * 0.15);
    }
}

// The block loop against the plain loop on the same input, bit for bit: blocks
// shorter and longer than its chunks, a size gliding between blocks (down to
// the smallest, where the lines are shortest), the longest pre-delay and size,
// no pre-delay, and samples that are not finite.
TEST(Reverb, BlockLoopMatchesThePlainLoop) {
    constexpr std::int64_t kFrames = 48000;
    auto input = test::noise(kFrames);
    input[2 * 3000] = std::numeric_limits<float>::quiet_NaN();
    input[2 * 3001 + 1] = std::numeric_limits<float>::infinity();
    const std::vector<std::vector<float>> paramSets{{},
                                                    {100, 20, 500, 100, 10, 21600, 100, 100},
                                                    {0, 0.1f, 0, 0, 300, 2000, 30, 60},
                                                    {60, 2, 0.5f, 50, 120, 9000, 0, 100}};
    const std::int64_t blocks[] = {1, 255, 256, 257, 512, 700, 4096};
    for (std::size_t k = 0; k < paramSets.size(); ++k) {
        SCOPED_TRACE(k);
        // The block loop as this processor runs it, and without wide vectors.
        auto fast = makeReverb();
        auto narrow = makeReverbNarrow();
        auto plain = makeReverbReference();
        auto a = input, b = input, c = input;
        std::int64_t at = 0;
        for (std::size_t i = 0; at < kFrames; ++i) {
            const std::int64_t n = std::min(blocks[i % std::size(blocks)], kFrames - at);
            auto params = paramSets[k];
            // Every other parameter set glides its size from block to block.
            if (k % 2 == 0) {
                params.resize(std::max<std::size_t>(params.size(), 1));
                params[0] = static_cast<float>(i % 3 == 0 ? 0 : 100 - i % 50);
            }
            fast->process(a.data() + 2 * at, n, params);
            narrow->process(c.data() + 2 * at, n, params);
            plain->process(b.data() + 2 * at, n, params);
            at += n;
        }
        ASSERT_EQ(a, b);
        ASSERT_EQ(c, b);
    }
}

}  // namespace
}  // namespace oxle::audio
