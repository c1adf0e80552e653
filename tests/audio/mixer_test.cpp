/*
 * Checks the stereo mixer by building small plans in memory, rendering blocks of them and
 * comparing samples at chosen frames. Clips come from readyClip, entries from entryOf, and effects
 * are added by addFx, which sizes its curves from the gains and so must run after them. Output is
 * interleaved, so frame i sits at 2 * i and 2 * i + 1. Effects keep their history in a MixState
 * between blocks, keyed by track: a block that starts where the last one ended continues the
 * chain, and any other start time restarts it with a pre-roll.
 */
#include "audio/mixer.h"

#include "signals.h"
#include "support/counting_allocator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

namespace oxle::audio {
namespace {

using test::kRate;

std::shared_ptr<Clip> readyClip(std::vector<float> samples) {
    auto c = std::make_shared<Clip>();
    c->samples = std::move(samples);
    c->ready = true;
    return c;
}

// An entry playing the clip from `from` to `to` at unity gain, source time 0 at `from`.
MixPlan::Entry entryOf(std::shared_ptr<Clip> clip, double from, double to) {
    MixPlan::Entry e;
    e.clip = std::move(clip);
    e.origin = e.from = from;
    e.to = to;
    // One gain per 10 ms step plus one for the closing edge: an entry from 0 to 1 s gets 101. The
    // clamp keeps an entry with `to` before `from` from casting a negative number to an unsigned
    // size; it gets a single gain.
    const auto n = static_cast<std::size_t>(std::max(std::ceil((to - from) / 0.01), 0.0)) + 1;
    e.gains.assign(n, 1.0f);
    return e;
}

// Each parameter becomes a constant curve with as many points as the gains have now, so resize the
// gains first. The entry keeps the longest tail of its effects, not their sum. The default track 7
// is the key the tests look up in the state.
void addFx(MixPlan::Entry& e, const std::string& id, std::vector<float> params, double tail, std::uint64_t track = 7) {
    MixPlan::Entry::SoundFx fx{id, {}};
    for (float v : params) fx.params.emplace_back(e.gains.size(), v);
    e.effects.push_back(std::move(fx));
    e.tail = std::max(e.tail, tail);
    e.track = track;
}

std::vector<float> render(const MixPlan& plan, double t, int frames, MixState* state) {
    // The buffer starts at 123 rather than 0, so a mix that added to old contents or skipped
    // silent stretches would fail the tests.
    std::vector<float> out(2 * static_cast<std::size_t>(frames), 123.0f);
    mix(plan, t, frames, out.data(), state);
    return out;
}

TEST(Mixer, PlaysTheClipWithItsGainsWhereTheEntrySounds) {
    MixPlan plan;
    auto e = entryOf(readyClip(std::vector<float>(2 * 48000, 0.5f)), 0.01, 0.5);
    e.gains[0] = 0.0f;  // ramps to 1 over the first 10 ms
    plan.entries.push_back(e);
    const auto out = render(plan, 0, 1024, nullptr);
    EXPECT_EQ(out[2 * 479], 0.0f);               // before `from`
    EXPECT_EQ(out[2 * 480], 0.0f);               // gain 0 at `from`
    EXPECT_NEAR(out[2 * 720 + 1], 0.25f, 1e-3);  // halfway up the ramp
    EXPECT_NEAR(out[2 * 1000], 0.5f, 1e-6);
    // Past `to` and out of range: silence, never NaN.
    for (double t :
         {0.5, 1e300, -1e300, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()})
        for (float v : render(plan, t, 256, nullptr)) ASSERT_EQ(v, 0.0f) << t;
}

TEST(Mixer, ClipStillDecodingIsSilentUntilReady) {
    auto clip = std::make_shared<Clip>();
    clip->samples.assign(2 * 48000, 0.25f);
    MixPlan plan;
    plan.entries.push_back(entryOf(clip, 0, 1));
    plan.entries.push_back(entryOf(clip, 0, 1));
    addFx(plan.entries[1], "oxle.eq", {}, 0.05);
    MixState state;
    for (float v : render(plan, 0.1, 512, &state)) ASSERT_EQ(v, 0.0f);
    clip->ready = true;
    const auto out = render(plan, 0.1, 512, &state);
    // Both entries play 0.25, one dry and one through the equalizer, so together they reach 0.5.
    // The tolerance leaves room for the effect's path.
    EXPECT_NEAR(out[100], 0.5f, 0.02);
}

TEST(Mixer, VoiceReplacesTheSoundByItsAmount) {
    MixPlan plan;
    auto e = entryOf(readyClip(std::vector<float>(2 * 48000, 1.0f)), 0, 1);
    auto voice = readyClip(std::vector<float>(2 * 4800, 0.0f));
    // The voice holds 4800 frames from frame 4800 on, so it covers frames 4800 to 9599. Inside,
    // the result is 1 * (1 - 0.75) + 0 * 0.75 = 0.25; outside, the clip plays untouched.
    voice->firstFrame = 4800;
    e.voice = voice;
    e.voiceAmounts.assign(e.gains.size(), 0.75f);
    plan.entries.push_back(e);
    const auto out = render(plan, 0, 12000, nullptr);
    EXPECT_FLOAT_EQ(out[2 * 100], 1.0f);    // before the voice window
    EXPECT_FLOAT_EQ(out[2 * 5000], 0.25f);  // inside it
    EXPECT_FLOAT_EQ(out[2 * 11000], 1.0f);  // after it
}

// A voice of amount 0 changes nothing but sends an entry through the general
// per-frame loop, which the quicker reads at normal speed must match.
TEST(Mixer, PlainReadsMatchTheGeneralLoop) {
    auto clip = readyClip(test::noise(30000, 0.5));  // 0.625 s, ending inside the entry
    // With origin -0.21 the clip runs out at 0.415 s, inside the entry. With 0.3 it begins only
    // after the entry has, and outlasts it.
    for (double origin : {-0.21, 0.3}) {
        auto plain = entryOf(clip, 0.0123, 0.73);
        plain.origin = origin;
        for (std::size_t j = 0; j < plain.gains.size(); ++j)
            plain.gains[j] = 0.5f + 0.5f * std::sin(0.7f * static_cast<float>(j));
        auto general = plain;
        general.voice = readyClip(std::vector<float>(2 * 48000, 0.0f));
        general.voiceAmounts.assign(general.gains.size(), 0.0f);
        // A block lasts about 21 ms. These starts put one block wholly before the entry, others
        // across its start at 0.0123, the clip's start at 0.3, the clip's end at 0.415 and the
        // entry's end at 0.73; one start falls between two frames.
        for (double t : {-0.2, 0.0, 0.01 + 0.3 / kRate, 0.29, 0.4, 0.7, 0.7299})
            for (bool gains : {true, false}) {
                SCOPED_TRACE(::testing::Message() << origin << " " << t << " " << gains);
                std::vector<float> a(2 * 1000, 0.0f), b(2 * 1000, 0.0f);
                addSound(plain, t, 1000, a.data(), gains);
                addSound(general, t, 1000, b.data(), gains);
                for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-6) << i;
            }
    }
}

TEST(Mixer, RetimedReadsInterpolateAndStopBeforeTheLastFrame) {
    std::vector<float> ramp(2 * 100);
    // A frame's value is its own index, so the output tells which source position was read.
    for (int i = 0; i < 100; ++i) ramp[2 * i] = ramp[2 * i + 1] = static_cast<float>(i);
    MixPlan plan;
    auto e = entryOf(readyClip(ramp), 0, 0.1);
    struct Case {
        double source, value;
    } cases[] = {{10.25, 10.25}, {98.5, 98.5}, {99, 0}, {-0.5, 0}};
    // Position 98.5 blends frames 98 and 99. Position 99 has no following frame to blend with and
    // is silent, as is anything before 0.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        e.sourceTimes.assign(e.gains.size(), c.source / kRate);
        plan.entries = {e};
        EXPECT_NEAR(render(plan, 0, 64, nullptr)[2 * 10], c.value, 1e-3);
    }
}

TEST(Mixer, ConsecutiveBlocksContinueAndJumpsPreRoll) {
    MixPlan plan;
    auto e = entryOf(readyClip(test::noise(48000 * 8, 0.3)), 0, 8);
    addFx(e, "oxle.reverb", {60, 1, 20}, 1.22);
    plan.entries.push_back(e);

    // Two 512-frame blocks equal one 1024-frame block.
    MixState a, b;
    const auto whole = render(plan, 0, 1024, &a);
    auto first = render(plan, 0, 512, &b);
    const auto second = render(plan, 512 / kRate, 512, &b);
    first.insert(first.end(), second.begin(), second.end());
    for (std::size_t i = 0; i < whole.size(); ++i) ASSERT_NEAR(first[i], whole[i], 1e-6) << i;

    // A block at 5 s after a block ending near 0 restarts the chain: it equals
    // a fresh chain run on from the pre-roll start (5 s minus the tail).
    const auto jumped = render(plan, 5, 512, &b);
    MixState::Track fresh;
    fresh.chain.push_back(makeSoundProcessor("oxle.reverb"));
    // With no output and 0 frames, this run from 3.78 s to 5 s only builds up the reverb's
    // history.
    runEffects(plan.entries[0], fresh, 5 - 1.22, 5, nullptr, 0);
    std::vector<float> continuous(2 * 512, 0.0f);
    runEffects(plan.entries[0], fresh, 5, 5 + 512 / kRate, continuous.data(), 512);
    for (int i = 0; i < 2 * 512; ++i) ASSERT_NEAR(jumped[i], continuous[i], 1e-6) << i;
    EXPECT_EQ(b.tracks.at(7)->lastEnd, 5 + 512 / kRate);
    // Two silent blocks would also match, so this makes sure there was sound to compare.
    EXPECT_GT(std::abs(jumped[100]), 0.0f);
}

TEST(Mixer, ReverbRingsOnAfterTheDrySoundStops) {
    MixPlan plan;
    auto e = entryOf(readyClip(test::noise(48000, 0.5)), 0, 0.5);
    e.gains.push_back(1.0f);  // hold the gain past `to`
    addFx(e, "oxle.reverb", {60, 1, 20}, 1.22);
    plan.entries.push_back(e);
    MixState state;
    std::vector<float> out(2 * 48000 * 2);
    // This makes 187 whole blocks, ending near 1.995 s. The last 256 frames of the buffer keep
    // their initial zeros, and the energy windows stop before them.
    for (int b = 0; b < 2 * 48000 / 512; ++b) mix(plan, b * 512 / kRate, 512, out.data() + 2 * 512 * b, &state);
    auto energy = [&](double from, double to) {
        double sum = 0;
        for (auto i = static_cast<std::size_t>(from * kRate); i < static_cast<std::size_t>(to * kRate); ++i)
            sum += out[2 * i] * out[2 * i];
        return sum;
    };
    EXPECT_GT(energy(0.6, 1.0), 1e-3);
    // The tail ends at 0.5 + 1.22 = 1.72 s, in a block that runs to 1.728 s, so the window also
    // starts after that block.
    EXPECT_EQ(energy(1.73, 1.99), 0.0);  // past to + tail
}

TEST(Mixer, LimiterOutputLinesUpWithTheDrySound) {
    MixPlan dry;
    dry.entries.push_back(entryOf(readyClip(test::sine(440, 48000, 0.05)), 0, 1));
    MixPlan wet = dry;
    addFx(wet.entries[0], "oxle.limiter", {}, 0.006);
    MixState state;
    const auto a = render(dry, 0.2, 2048, nullptr);
    const auto b = render(wet, 0.2, 2048, &state);
    ASSERT_EQ(state.tracks.at(7)->chain[0]->latency(), 240);
    // The latency of 240 frames is 5 ms, or 2.2 periods of 440 Hz. Left uncorrected, it would give
    // differences up to about 0.06, far over the tolerance.
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 2e-3) << i;
}

TEST(Mixer, UnknownEffectKeepsANullSlot) {
    MixPlan plan;
    auto e = entryOf(readyClip(test::sine(440, 48000, 0.5)), 0, 1);
    addFx(e, "oxle.unknownSound", {1, 2}, 0);
    addFx(e, "oxle.filter", {}, 0.05);
    plan.entries.push_back(e);
    MixState state;
    const auto out = render(plan, 0.1, 1024, &state);
    const MixState::Track& track = *state.tracks.at(7);
    EXPECT_EQ(track.signature, "oxle.unknownSound|oxle.filter|");
    ASSERT_EQ(track.chain.size(), 2u);
    // The null slot keeps chain indexes in step with the entry's effects, and the filter after it
    // still gets the sound.
    EXPECT_EQ(track.chain[0], nullptr);
    EXPECT_NE(track.chain[1], nullptr);
    EXPECT_GT(test::amplitudeAt(out, 440, 0), 0.01);
}

TEST(Mixer, NullStateEqualsAFreshState) {
    MixPlan plan;
    auto e = entryOf(readyClip(test::noise(48000, 0.3)), 0, 1);
    addFx(e, "oxle.compressor", {}, 0);
    addFx(e, "oxle.reverb", {}, 1.22);
    plan.entries.push_back(e);
    for (double t : {0.0, 0.3, 0.9}) {
        MixState fresh;
        EXPECT_EQ(render(plan, t, 700, nullptr), render(plan, t, 700, &fresh)) << t;
    }
}

TEST(Mixer, NoBlockIsWrittenPastItsEnd) {
    constexpr int kFrames = 100, kGuard = 64;
    // Fractional starts test the rounding to frames: 99.6 is nearest to frame 100, one past the
    // block's last frame, 99.
    for (double start : {10.49, 10.5, 10.5000001, 10.51, 99.6, 99.5}) {
        SCOPED_TRACE(start);
        MixPlan plan;
        auto e = entryOf(readyClip(std::vector<float>(2 * 4800, 0.5f)), start / kRate, 0.05);
        addFx(e, "oxle.eq", {}, 0.05);
        plan.entries.push_back(e);
        std::vector<float> buffer(2 * (kFrames + kGuard), 7.0f);
        mix(plan, 0, kFrames, buffer.data(), nullptr);
        MixState state;
        mix(plan, 0, kFrames, buffer.data(), &state);
        for (int i = 2 * kFrames; i < 2 * (kFrames + kGuard); ++i) ASSERT_EQ(buffer[i], 7.0f) << i;
    }
}

TEST(Mixer, PreparedMixAllocatesNothing) {
    MixPlan plan;
    for (std::uint64_t k = 1; k <= 4; ++k) {
        auto e = entryOf(readyClip(test::noise(48000, 0.2)), 0, 1);
        addFx(e, "oxle.eq", {}, 0.05, k);
        addFx(e, "oxle.reverb", {}, 1.22, k);
        plan.entries.push_back(e);
    }
    plan.entries.push_back(entryOf(readyClip(test::noise(48000, 0.2)), 0, 1));
    MixState state;
    std::vector<float> out(2 * 512);
    // The first mix may allocate while it sets up the four tracks' chains, so it runs before
    // counting starts.
    mix(plan, 0, 512, out.data(), &state);
    long allocations = 0;
    {
        const testing::ThreadAllocations counter;
        mix(plan, 512 / kRate, 512, out.data(), &state);  // continuation
        mix(plan, 0.5, 512, out.data(), &state);          // a jump with pre-roll
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0);
}

// Run under ThreadSanitizer: a clip becomes ready on another thread while two
// mixers, each with its own state, play the same plan.
TEST(Mixer, ClipsBecomeReadyWhileMixing) {
    auto clip = std::make_shared<Clip>();
    MixPlan plan;
    plan.entries.push_back(entryOf(clip, 0, 1));
    plan.entries.push_back(entryOf(clip, 0, 1));
    addFx(plan.entries[1], "oxle.reverb", {}, 1.22);
    std::atomic<bool> heard[2] = {false, false};
    auto player = [&](int index) {
        MixState state;
        std::vector<float> out(2 * 256);
        // The cap turns a clip that is never heard into a failed check instead of a hang.
        for (long b = 0; b < 10'000'000 && !heard[index]; ++b) {  // ends once the clip sounds
            mix(plan, 0.25, 256, out.data(), &state);
            if (out[10] != 0.0f) heard[index] = true;
            std::this_thread::yield();
        }
    };
    std::thread p0(player, 0), p1(player, 1);
    clip->samples.assign(2 * 48000, 0.5f);
    // The samples must be complete before this release store, so that a mixer which sees the flag
    // with an acquiring load also sees them. They must not change afterwards.
    clip->ready.store(true, std::memory_order_release);
    p0.join();
    p1.join();
    EXPECT_TRUE(heard[0]);
    EXPECT_TRUE(heard[1]);
}

}  // namespace
}  // namespace oxle::audio
