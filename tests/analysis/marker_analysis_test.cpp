/*
 * Checks analyseMarkers end to end on stereo sounds synthesised in memory, so the right answers
 * are known beforehand. A Sound starts silent, each instrument call mixes into the same buffer,
 * and analyse hands that buffer over as it stands at that moment. The tests split the returned
 * hits by kind and compare times, strengths and tempo with what was played. Noise comes from one
 * fixed-seed generator per Sound, so the order of instrument calls is part of the input. The trace
 * test runs in child processes that report through their exit status.
 */
#include "analysis/marker_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <regex>
#include <sstream>
#include <vector>

namespace {

using namespace oxle::audio;

// Used both to synthesise and to analyse, so times in seconds agree on the two sides. The highest
// tone played, 9000 Hz, stays well below half this rate.
constexpr int kRate = 48000;
constexpr double kTwoPi = 2 * std::numbers::pi;

// A stereo test sound built from synthetic instruments at known times.
struct Sound {
    std::vector<float> samples;
    std::mt19937 random{7};

    // Two interleaved floats per frame: one second gives 48000 frames and 96000 samples.
    explicit Sound(double seconds) : samples(2 * static_cast<std::size_t>(std::lround(seconds * kRate)), 0.0f) {}
    std::size_t frames() const { return samples.size() / 2; }

    // Adds to what is there, so instruments overlap, and drops frames past the end, so a tail may
    // run over the end of the sound.
    void add(std::size_t frame, double v) {
        if (frame >= frames()) return;
        samples[2 * frame] += static_cast<float>(v);
        samples[2 * frame + 1] += static_cast<float>(v);
    }
    template <typename F>
    void shape(double at, double length, F&& f) {
        // f gets the time since the onset, not the time in the sound. It is called once per frame
        // in rising order, even for frames that add drops, which the noise generator and the
        // filter state rely on.
        const auto start = static_cast<std::size_t>(std::lround(at * kRate));
        const auto count = static_cast<std::size_t>(std::lround(length * kRate));
        for (std::size_t i = 0; i < count; ++i) add(start + i, f(static_cast<double>(i) / kRate));
    }
    double noise() { return std::uniform_real_distribution<double>(-1, 1)(random); }

    // A decaying low sine burst.
    void kick(double at, double gain = 0.8, double hz = 55) {
        // With a 40 ms time constant the burst has fallen to exp(-10), about 0.00005 of its gain,
        // when it is cut at 0.4 s, so the cut makes no click.
        shape(at, 0.4, [&](double t) { return gain * std::exp(-t / 0.04) * std::sin(kTwoPi * hz * t); });
    }
    // A short burst of noise: broadband when hz is 0, else band-passed around hz.
    void burst(double at, double length, double gain, double hz = 0) {
        // A new filter for each burst, so no ringing carries over from the one before.
        Bandpass band(hz);
        shape(at, length, [&](double t) {
            const double x = noise();
            return gain * std::exp(-t / (length / 3)) * (hz > 0 ? band.run(x) : x);
        });
    }
    // A decaying high sine tick.
    void tick(double at, double gain = 0.3, double hz = 9000) {
        shape(at, 0.03, [&](double t) { return gain * std::exp(-t / 0.008) * std::sin(kTwoPi * hz * t); });
    }
    // A held note.
    void note(double at, double length, double gain = 0.5, double hz = 100) {
        // The last factor fades the final 10 ms linearly to zero. An abrupt stop would be a click
        // of its own and could look like another onset.
        shape(at, length,
              [&](double t) { return gain * std::sin(kTwoPi * hz * t) * std::min(1.0, (length - t) / 0.01); });
    }
    void steadyNoise(double at, double length, double gain) {
        shape(at, length, [&](double) { return gain * noise(); });
    }

    struct Bandpass {  // a resonant band-pass of one octave
        // The middle input coefficient of this band-pass is zero, so there is no b1. x1 and x2
        // hold the last two inputs, y1 and y2 the last two outputs.
        double b0 = 1, b2 = 0, a1 = 0, a2 = 0, x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        explicit Bandpass(double hz) {
            if (hz <= 0) return;
            // The factor 1 is the bandwidth in octaves. For 3000 Hz, w is about 0.393 and alpha
            // about 0.139.
            const double w = kTwoPi * hz / kRate,
                         alpha = std::sin(w) * std::sinh(std::log(2.0) / 2 * 1 * w / std::sin(w));
            const double a0 = 1 + alpha;
            b0 = alpha / a0;
            b2 = -alpha / a0;
            a1 = -2 * std::cos(w) / a0;
            a2 = (1 - alpha) / a0;
        }
        double run(double x) {
            const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
            // The older values must be shifted before the newer ones are overwritten, or both
            // delays would hold the same sample.
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            // The filter has unit gain at its centre; the factor makes up for part of the level
            // that noise loses outside the band.
            return y * 3;
        }
    };

    MarkerAnalysis analyse() const { return analyseMarkers(samples, kRate); }
};

// Kinds are 1 kick, 2 snare, 3 hi-hat, 4 bass, 5 beat and 6 drop. The order of a.hits is kept, so
// the result is in time order whenever the analysis is.
std::vector<Hit> ofKind(const MarkerAnalysis& a, int kind) {
    std::vector<Hit> out;
    for (const Hit& h : a.hits) {
        if (h.kind == kind) out.push_back(h);
    }
    return out;
}

// The limit is inclusive, so a tolerance of 0 asks for exactly the same time. An empty list gives
// false.
bool hitNear(const std::vector<Hit>& hits, double time, double within) {
    return std::any_of(hits.begin(), hits.end(), [&](const Hit& h) { return std::abs(h.time - time) <= within; });
}

TEST(MarkerAnalysis, LessThanOneSecondGivesNothingAndOneSecondIsAnalysed) {
    Sound sound(1.0);
    sound.kick(0.2);
    sound.kick(0.6);
    EXPECT_FALSE(sound.analyse().hits.empty());
    // Two samples are one stereo frame, which leaves 47999 frames, just short of a second.
    const std::vector<float> shorter(sound.samples.begin(), sound.samples.end() - 2);
    const MarkerAnalysis none = analyseMarkers(shorter, kRate);
    EXPECT_TRUE(none.hits.empty());
    EXPECT_EQ(none.bpm, 0);
    // A lone last sample is ignored; no rate, no analysis.
    std::vector<float> odd = sound.samples;
    odd.push_back(1.0f);
    EXPECT_EQ(analyseMarkers(odd, kRate).hits.size(), sound.analyse().hits.size());
    EXPECT_TRUE(analyseMarkers(sound.samples, 0).hits.empty());
    // At a rate of 40 these 48000 frames would last 1200 seconds, so it is the rate and not the
    // length that is refused here.
    EXPECT_TRUE(analyseMarkers(sound.samples, 40).hits.empty());
}

TEST(MarkerAnalysis, SilenceHasNoHitsAndNoTempo) {
    for (const double seconds : {1.0, 3.5, 9.0}) {
        SCOPED_TRACE(seconds);
        const MarkerAnalysis a = Sound(seconds).analyse();
        EXPECT_TRUE(a.hits.empty());
        EXPECT_EQ(a.bpm, 0);
    }
}

TEST(MarkerAnalysis, ClicksGiveTheirTempoAndBeatsOnTheGrid) {
    struct Case {
        double period;
        double bpm;
    };
    for (const Case c : {Case{0.5, 120}, Case{0.6, 100}}) {
        SCOPED_TRACE(c.period);
        Sound sound(12);
        // Each click is 5 ms of broadband noise. A period of 0.5 s means 60 / 0.5 = 120 beats a
        // minute.
        for (double t = 0.3; t < 12; t += c.period) sound.burst(t, 0.005, 0.6);
        const MarkerAnalysis a = sound.analyse();
        EXPECT_NEAR(a.bpm, c.bpm, 1e-9);
        // The beat path may start before the first click; from it on, beats
        // follow the clicks.
        std::vector<Hit> beats = ofKind(a, 5);
        // The cut lies 10 ms before the first click, so a beat placed one block early still counts
        // as the first.
        std::erase_if(beats, [](const Hit& h) { return h.time < 0.29; });
        ASSERT_GT(beats.size(), 10u);
        // Beats fall on 10 ms blocks, so a time may be one block off; the extra 0.0001 absorbs
        // rounding.
        EXPECT_NEAR(beats[0].time, 0.3, 0.0101);
        for (std::size_t i = 1; i < beats.size(); ++i) EXPECT_NEAR(beats[i].time - beats[i - 1].time, c.period, 0.0101);
        for (const Hit& b : ofKind(a, 5)) {
            EXPECT_GE(b.strength, 1);
            EXPECT_LE(b.strength, 2);
        }
    }
}

TEST(MarkerAnalysis, FindsEachInstrumentAtItsOnsets) {
    struct Case {
        const char* label;
        int kind;
        void (*play)(Sound&, double);
    };
    const Case cases[] = {
        {"55 Hz bursts are kicks", 1, [](Sound& s, double t) { s.kick(t); }},
        {"3 kHz noise bursts are snares", 2, [](Sound& s, double t) { s.burst(t, 0.08, 0.5, 3000); }},
        // Each band is judged against its own loudest moment, so the quiet pad
        // of a mix keeps a tick's leak into the snare band from counting.
        {"9 kHz ticks over a pad are hi-hats", 3,
         [](Sound& s, double t) {
             // The exact comparison works because 0.5 is the first entry of onsets, passed on
             // unchanged. It lays the pad once under the whole sound instead of once per tick.
             if (t == 0.5) s.note(0, 6.5, 0.02, 2000);
             s.tick(t);
         }},
        {"held 100 Hz notes are bass", 4, [](Sound& s, double t) { s.note(t, 0.4); }},
    };
    // The smallest gap is 0.63 s, so a bass note of 0.4 s ends before the next one starts.
    const double onsets[] = {0.5, 1.13, 1.77, 2.5, 3.21, 3.9, 4.55, 5.2};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Sound sound(6.5);
        for (const double t : onsets) c.play(sound, t);
        const std::vector<Hit> found = ofKind(sound.analyse(), c.kind);
        for (const double t : onsets) EXPECT_TRUE(hitNear(found, t, 0.03)) << t;
        // The onsets are too far apart for one hit to match two of them, so eight matches and at
        // most eight hits mean one hit each, with no extras.
        EXPECT_LE(found.size(), std::size(onsets));
    }
}

TEST(MarkerAnalysis, AKickTooCloseToTheEndIsDroppedButBassIsKept) {
    Sound kicks(3);
    for (const double t : {0.5, 1.5, 2.92}) kicks.kick(t);
    const std::vector<Hit> k = ofKind(kicks.analyse(), 1);
    EXPECT_TRUE(hitNear(k, 1.5, 0.03));
    // The wider window also rules out a kick reported somewhat early or late, from 2.82 s to the
    // end.
    EXPECT_FALSE(hitNear(k, 2.92, 0.1));

    Sound bass(3);
    // The last note is shortened to 0.079 s, so its fade-out still fits inside the sound.
    for (const double t : {0.5, 1.5, 2.92}) bass.note(t, std::min(0.4, 2.999 - t));
    EXPECT_TRUE(hitNear(ofKind(bass.analyse(), 4), 2.92, 0.03));
}

TEST(MarkerAnalysis, DropsNeedMoreThanSixSeconds) {
    Sound sound(6);
    sound.steadyNoise(0, 3, 0.003);
    // A hundredfold step in amplitude is 40 dB, yet a sound of exactly six seconds gives no drop.
    sound.steadyNoise(3, 3, 0.3);
    EXPECT_TRUE(ofKind(sound.analyse(), 6).empty());
}

TEST(MarkerAnalysis, ALoudSectionAfterQuietHiHatsDropsOnTheNearestKick) {
    Sound sound(30);
    for (double t = 0.1; t < 20; t += 0.25) sound.tick(t, 0.01);
    for (double t = 20; t < 30; t += 0.25) sound.kick(t, 0.8, 55);
    const MarkerAnalysis a = sound.analyse();
    const std::vector<Hit> drops = ofKind(a, 6);
    ASSERT_EQ(drops.size(), 1u);
    EXPECT_NEAR(drops[0].time, 20, 0.03);
    EXPECT_TRUE(hitNear(ofKind(a, 1), drops[0].time, 0)) << "the drop lands on a kick";
}

TEST(MarkerAnalysis, OfTwoDropsCloserThanEightSecondsTheLargerWins) {
    Sound sound(20);
    sound.steadyNoise(0, 10, 0.001);
    sound.steadyNoise(10, 5, 0.01);  // 20 dB up
    sound.steadyNoise(15, 5, 0.03);  // about 10 dB further, five seconds later
    const std::vector<Hit> drops = ofKind(sound.analyse(), 6);
    ASSERT_EQ(drops.size(), 1u);
    // The drop starts where the rise first reaches nine tenths of its best,
    // at most a second before the change.
    EXPECT_GE(drops[0].time, 9.0);
    EXPECT_LE(drops[0].time, 10.05);
    EXPECT_NEAR(drops[0].strength, 20.0 / 6, 0.1);  // r / 6, r the 20 dB rise
}

TEST(MarkerAnalysis, StrengthsOfEachInstrumentHaveTheirUpperQuartileAtOne) {
    Sound sound(10);
    for (int i = 0; i < 20; ++i) {
        const double t = 0.25 + i * 0.5;
        // (i * 7) % 5 runs through 0, 2, 4, 1, 3, so the accents cycle through 0.3, 0.65, 1.0,
        // 0.475 and 0.825 and the strengths have a real spread.
        const double accent = 0.3 + 0.7 * ((i * 7) % 5) / 4.0;
        sound.kick(t, 0.8 * accent);
        // Ticks fall halfway between kicks. The last one would start at 10.0 s, the very end, so
        // add drops all of it.
        sound.tick(t + 0.25, 0.2 * accent);
        if (i % 2 == 1) sound.burst(t, 0.08, 0.4 * accent, 3000);
        if (i % 4 == 0) sound.note(t + 0.1, 0.6, 0.4 * accent, 100);
    }
    const MarkerAnalysis a = sound.analyse();
    for (const int kind : {1, 2, 3, 4}) {
        SCOPED_TRACE(kind);
        std::vector<double> s;
        for (const Hit& h : ofKind(a, kind)) s.push_back(h.strength);
        ASSERT_FALSE(s.empty());
        std::sort(s.begin(), s.end());
        // For 20 hits the index is 15, the sixteenth smallest; the min keeps the index inside
        // short lists. The comparison is exact, so the scaling must leave this hit at 1 without
        // rounding error.
        EXPECT_EQ(s[std::min(s.size() - 1, static_cast<std::size_t>(0.75 * static_cast<double>(s.size())))], 1.0);
    }
    for (const Hit& h : ofKind(a, 5)) {
        EXPECT_GE(h.strength, 1);
        EXPECT_LE(h.strength, 2);
    }
    // The strict comparison accepts equal times, which occur when instruments sound together.
    EXPECT_TRUE(
        std::is_sorted(a.hits.begin(), a.hits.end(), [](const Hit& x, const Hit& y) { return x.time < y.time; }));
}

// The trace flag is read once per process, so each case runs in a fresh
// child process of its own.
void analyseWithTrace(bool on) {
    if (on) {
        // Must happen before the first analysis in this process, since later changes to the
        // variable are not seen.
        setenv("OXLE_DEBUG_MARKERS", "1", 1);
    } else {
        // The child inherits the parent's environment, where the variable may be set.
        unsetenv("OXLE_DEBUG_MARKERS");
    }
    Sound sound(6.5);  // blocks 400 to 449 are examined: one trace line, at 4.0 s
    sound.steadyNoise(0, 6.5, 0.01);
    testing::internal::CaptureStderr();
    (void)sound.analyse();
    const std::string trace = testing::internal::GetCapturedStderr();
    // regex_match has to cover the whole text, so a second trace line or any other output on
    // stderr fails the check.
    const std::regex line(R"(drop 4\.0 s: before -?\d+\.\d after -?\d+\.\d lowBefore -?\d+\.\d lowAfter -?\d+\.\d )"
                          R"(loudest -?\d+\.\d r -?\d+\.\d\n)");
    const bool ok = on ? std::regex_match(trace, line) : trace.empty();
    // Stderr has been captured, so a mismatching trace is shown on stdout; the exit status carries
    // the verdict to the parent.
    if (!ok) std::fputs(trace.c_str(), stdout);
    std::exit(ok ? 0 : 1);
}

TEST(MarkerAnalysisDeathTest, TracesTheDropSearchOnlyWhenAsked) {
    // This style starts the test program anew for each child. A plain fork would inherit a flag
    // that an earlier test had already caused to be read.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(analyseWithTrace(true), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(analyseWithTrace(false), testing::ExitedWithCode(0), "");
}

}  // namespace
