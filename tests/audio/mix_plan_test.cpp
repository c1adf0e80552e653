/*
 * Builds small projects in memory and checks how nested compositions are flattened into a list of
 * timed entries, each with a clip, gains, effects and a track. Nearly all tests name sound files
 * that do not exist, because they look only at the plan and never at decoded samples. The first
 * test goes the whole way: it writes a tone, builds the plan, waits for the clip and compares the
 * mixed output. Gains, effect parameters and source times are sampled 100 times per second from an
 * entry's start, so index 100 is one second in.
 */
#include "audio/mix_plan.h"

#include "audio/mixer.h"
#include "audio/signals.h"
#include "audio/sound_files.h"
#include "core/model/project.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace oxle::audio {
namespace {

using core::fromSeconds;

// Builds small projects: compositions, sound footage and layers placing them.
struct ProjectBuilder {
    core::Project project;

    core::ObjectId add(core::ItemData data) {
        // Items and layers draw from the same counter, so no two of them share an id.
        const core::ObjectId id{project.nextId++};
        project.items.push_back({id, "item", {}, std::move(data)});
        return id;
    }
    core::ObjectId comp(double seconds) {
        core::CompData c;
        c.duration = fromSeconds(seconds);
        return add(c);
    }
    core::ObjectId sound(const std::string& path, bool video = false) {
        core::FootageData f;
        f.path = path;
        f.audio = true;
        f.video = video;
        f.audioOnly = !video;
        // Longer than any layer in these tests, so a result is cut by layers and compositions and
        // not by the end of the file.
        f.duration = fromSeconds(60);
        return add(f);
    }
    // The reference points into the composition's layer list, so adding another layer there may
    // leave it dangling. Use it at once or copy what is needed, such as the id. The composition
    // must already exist in the project.
    core::Layer& layer(core::ObjectId comp, core::ObjectId source, double in, double out, double start = 0) {
        core::Layer l;
        l.id = core::ObjectId{project.nextId++};
        l.kind = project.comp(source) ? core::LayerKind::Comp : core::LayerKind::Footage;
        l.source = source;
        l.in = fromSeconds(in);
        l.out = fromSeconds(out);
        l.start = start == 0 ? core::Time{} : fromSeconds(start);
        // Source times are composition times less the start: a layer from 2 to 4 with start 1
        // shows its source from 1 to 3.
        l.sourceIn = fromSeconds(in - start);
        l.sourceOut = fromSeconds(out - start);
        auto& layers = project.comp(comp)->layers;
        layers.push_back(std::move(l));
        return layers.back();
    }
};

void setLevel(core::Layer& l, double db) { l.contents.push_back(core::makeProperty("audio.levels", "Levels", db)); }

core::EffectInstance& addEffect(core::Layer& l, const std::string& id, std::vector<core::Property> params = {}) {
    core::EffectInstance e;
    // The count is taken before the effect is added, so a layer's effects get 1000, 1001 and so
    // on. Effects on different layers can share an id.
    e.id = core::ObjectId{1000 + l.effects.size()};
    e.effect = id;
    e.params = std::move(params);
    l.effects.push_back(std::move(e));
    return l.effects.back();
}

// A sound file inside a composition layer trimmed to 2-4 s, with levels on
// both layers: the plan plays the file's own samples there, scaled by the
// summed levels, and nothing elsewhere.
TEST(MixPlan, PlaysAWavFileThroughNestedLevelsAndTrim) {
    const auto tone = test::sine(440, 6 * 48000, 0.5);
    const std::string path = (oxle::testing::processTempFolder("oxle_mix_plan_") / "tone.wav").string();
    test::writeWav(path, tone);
    ProjectBuilder b;
    const auto top = b.comp(10), inner = b.comp(10), file = b.sound(path);
    setLevel(b.layer(inner, file, 0, 6), -6);
    setLevel(b.layer(top, inner, 2, 4), -10);
    Library library;
    const MixPlan plan = buildMixPlan(b.project, top, library);
    ASSERT_EQ(plan.entries.size(), 1u);
    const auto& e = plan.entries[0];
    EXPECT_DOUBLE_EQ(e.from, 2);
    EXPECT_DOUBLE_EQ(e.to, 4);
    ASSERT_TRUE(e.clip);
    EXPECT_EQ(library.clip(path), e.clip);
    // The plan already refers to the clip while it is still being decoded, so its samples may be
    // read only after this wait.
    ASSERT_TRUE(test::waitReady(*e.clip));
    ASSERT_FALSE(e.clip->failed);
    EXPECT_EQ(e.clip->samples.size(), tone.size());

    // The levels add in decibels: -6 and -10 make -16, a factor of about 0.158.
    const double gain = std::pow(10.0, -16.0 / 20);
    std::vector<float> out(2 * 19200);  // 0.4 s blocks, each wholly inside or outside
    for (double t : {1.5, 2.3, 3.5, 4.2}) {
        SCOPED_TRACE(t);
        // The blocks do not follow one another, so each starts with a fresh state and carries
        // nothing over from the last.
        MixState state;
        mix(plan, t, static_cast<int>(out.size() / 2), out.data(), &state);
        const bool inside = t > 2 && t < 4;
        double worst = 0;
        // Both layers start at 0, so a time in the composition is the same time in the file.
        // Rounding guards against a product such as 2.3 * 48000 landing just below the whole
        // frame.
        const auto first = static_cast<std::size_t>(std::llround(t * 48000)) * 2;
        for (std::size_t i = 0; i < out.size(); ++i)
            worst = std::max(worst, std::abs(out[i] - (inside ? gain * tone[first + i] : 0.0)));
        EXPECT_LT(worst, 1e-5);
    }
}

TEST(MixPlan, OnlyLayersThatCanSoundContribute) {
    ProjectBuilder b;
    const auto top = b.comp(10), inner = b.comp(10), file = b.sound("/nonexistent/a.wav");
    b.layer(top, file, 0, 5).audio = false;
    b.layer(top, file, 0, 5).streams = core::StreamsPicture;
    b.layer(inner, file, 0, 5);
    b.layer(top, inner, 0, 5).audio = false;  // a muted composition layer silences what it holds
    const auto picture = b.add(core::FootageData{});
    b.layer(top, picture, 0, 5);  // footage without sound
    b.layer(top, file, 3, 3);     // an empty interval
    Library library;
    EXPECT_TRUE(buildMixPlan(b.project, top, library).entries.empty());
    // An id that is not in the project gives an empty plan.
    EXPECT_TRUE(buildMixPlan(b.project, core::ObjectId{999}, library).entries.empty());

    const core::ObjectId plain = b.layer(top, file, 1, 3).id;
    const MixPlan plan = buildMixPlan(b.project, top, library);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(plan.entries[0].from, 1);
    EXPECT_DOUBLE_EQ(plan.entries[0].to, 3);
    // Two seconds at 100 values per second, plus one for the end point.
    EXPECT_EQ(plan.entries[0].gains.size(), 201u);
    EXPECT_TRUE(plan.entries[0].effects.empty());
    // An entry without sound effects has track 0, unlike the entries with effects in the tests
    // below.
    EXPECT_EQ(plan.entries[0].track, 0u);
    // Only-layer and include-muted act on the top composition.
    EXPECT_EQ(buildMixPlan(b.project, top, library, plain).entries.size(), 1u);
    // Include-muted brings in the muted footage layer and the muted composition
    // layer, but never the picture-only layer.
    EXPECT_EQ(buildMixPlan(b.project, top, library, {}, true).entries.size(), 3u);
}

TEST(MixPlan, NestedWindowsClipTheInterval) {
    ProjectBuilder b;
    const auto top = b.comp(10), inner = b.comp(20), file = b.sound("/nonexistent/a.wav");
    b.layer(inner, file, 0, 20, 0.5);
    b.layer(top, inner, 2, 4, 1);  // inner time 0 plays at 1 s
    Library library;
    const MixPlan plan = buildMixPlan(b.project, top, library);
    ASSERT_EQ(plan.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(plan.entries[0].from, 2);
    EXPECT_DOUBLE_EQ(plan.entries[0].to, 4);
    // The file starts 0.5 s into the inner composition, whose own zero plays at 1 s, so the file's
    // zero lies at 1.5 s. The origin may come before the entry's start.
    EXPECT_DOUBLE_EQ(plan.entries[0].origin, 1.5);
}

TEST(MixPlan, NestingDeeperThanSixteenIsSilent) {
    for (int depth : {16, 17}) {
        SCOPED_TRACE(depth);
        ProjectBuilder b;
        const auto file = b.sound("/nonexistent/a.wav");
        std::vector<core::ObjectId> comps;
        // The loop makes depth + 1 compositions, so depth counts the composition layers between
        // the top and the one holding the sound.
        for (int i = 0; i <= depth; ++i) comps.push_back(b.comp(5));
        for (int i = 0; i < depth; ++i) b.layer(comps[i], comps[i + 1], 0, 5);
        b.layer(comps.back(), file, 0, 5);
        Library library;
        EXPECT_EQ(buildMixPlan(b.project, comps[0], library).entries.size(), depth == 16 ? 1u : 0u);
    }
}

// The levels are summed before the result is judged: -90 and -6 reach -96 and give silence, while
// -95.9 still gives a tiny gain. A level that is NaN or infinite gives 0, so it cannot spread into
// the mix.
TEST(MixPlan, LevelsOfEveryEnclosingLayerAdd) {
    struct Case {
        double outer, inner, gain;
    } cases[] = {{-10, -6, std::pow(10.0, -16.0 / 20)},
                 {-90, -6, 0},
                 {-90, -5.9, std::pow(10.0, -95.9 / 20)},
                 {0, std::numeric_limits<double>::quiet_NaN(), 0},
                 {0, std::numeric_limits<double>::infinity(), 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inner);
        ProjectBuilder b;
        const auto top = b.comp(10), inner = b.comp(10), file = b.sound("/nonexistent/a.wav");
        setLevel(b.layer(inner, file, 0, 10), c.inner);
        setLevel(b.layer(top, inner, 0, 10), c.outer);
        Library library;
        const MixPlan plan = buildMixPlan(b.project, top, library);
        ASSERT_EQ(plan.entries.size(), 1u);
        // Index 500 is 5 s, the middle of the layer.
        EXPECT_NEAR(plan.entries[0].gains[500], c.gain, 1e-6);
    }
    EXPECT_NEAR(std::pow(10.0, -16.0 / 20), 0.158, 0.0005);
}

TEST(MixPlan, SoundFadesMultiplyIn) {
    ProjectBuilder b;
    const auto top = b.comp(10), file = b.sound("/nonexistent/a.wav");
    core::Layer& l = b.layer(top, file, 0, 4);
    l.soundFade.inLength = 1;
    Library library;
    const MixPlan plan = buildMixPlan(b.project, top, library);
    ASSERT_EQ(plan.entries.size(), 1u);
    const auto& g = plan.entries[0].gains;
    EXPECT_EQ(g[0], 0.0f);
    // Halfway through the one-second fade the gain only has to lie between 0 and 1, so the shape
    // of the fade is left open. At 2 s it must be back at 1.
    EXPECT_GT(g[50], 0.0f);
    EXPECT_LT(g[50], 1.0f);
    EXPECT_FLOAT_EQ(g[200], 1.0f);
}

TEST(MixPlan, ReverbTailIsCutToTheWindow) {
    struct Case {
        // The layer ends at 4 s. The reverb asks for 3.25 s, which fits into 20 s, is cut to 5 - 4
        // = 1 s in the second case and has no room in the third.
        double compLength, tail;
    } cases[] = {{20, 3.25}, {5, 1}, {4, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.compLength);
        ProjectBuilder b;
        const auto top = b.comp(c.compLength), file = b.sound("/nonexistent/a.wav");
        core::Layer& l = b.layer(top, file, 0, 4);
        addEffect(
            l, "oxle.reverb",
            {core::makeProperty("reverb.decay", "Decay", 3.0), core::makeProperty("reverb.preDelay", "Pre", 50.0)});
        addEffect(l, "oxle.gaussianBlur");  // not a sound effect
        addEffect(l, "oxle.eq").enabled = false;
        Library library;
        const MixPlan plan = buildMixPlan(b.project, top, library);
        ASSERT_EQ(plan.entries.size(), 1u);
        const auto& e = plan.entries[0];
        // Only the reverb is left: the blur makes no sound and the equaliser is disabled.
        ASSERT_EQ(e.effects.size(), 1u);
        EXPECT_EQ(e.effects[0].id, "oxle.reverb");
        EXPECT_NE(e.track, 0u);
        EXPECT_NEAR(e.tail, c.tail, 1e-6);
        ASSERT_GE(e.effects[0].params.size(), 3u);
        EXPECT_FLOAT_EQ(e.effects[0].params[1][0], 3.0f);
        // The first index picks the parameter and the second the time, here 4 s, the very end of
        // the entry.
        EXPECT_FLOAT_EQ(e.effects[0].params[2][400], 50.0f);
        EXPECT_FLOAT_EQ(e.effects[0].params[0][0], 0.0f);  // a parameter the instance lacks
    }
}

TEST(MixPlan, OneLayerPlacedTwiceKeepsTwoTracks) {
    ProjectBuilder b;
    const auto top = b.comp(20), inner = b.comp(5), file = b.sound("/nonexistent/a.wav");
    addEffect(b.layer(inner, file, 0, 5), "oxle.compressor");
    b.layer(top, inner, 0, 5);
    // With start 6 the second placement plays the same inner seconds 0 to 5 again, from 6 to 11.
    b.layer(top, inner, 6, 11, 6);
    Library library;
    const MixPlan plan = buildMixPlan(b.project, top, library);
    ASSERT_EQ(plan.entries.size(), 2u);
    // One layer with one compressor sounds in two places, and sharing a track would mix up the
    // two. The clip holds only samples and can be shared.
    EXPECT_NE(plan.entries[0].track, plan.entries[1].track);
    EXPECT_EQ(plan.entries[0].clip, plan.entries[1].clip);
    // Tracks must come out the same each time the plan is built, or anything kept by track would
    // lose its entry after a rebuild.
    EXPECT_EQ(buildMixPlan(b.project, top, library).entries[1].track, plan.entries[1].track);
}

TEST(MixPlan, RetimedLayersCarrySourceTimes) {
    for (double speed : {100.0, 200.0}) {
        SCOPED_TRACE(speed);
        ProjectBuilder b;
        const auto top = b.comp(10), file = b.sound("/nonexistent/a.wav");
        core::Layer& l = b.layer(top, file, 0, 2);
        addEffect(l, "oxle.retime", {core::makeProperty("time.speed", "Speed", speed)});
        // At 200 % the two seconds of the layer use up four seconds of the source.
        l.sourceOut = fromSeconds(2 * speed / 100);
        Library library;
        const MixPlan plan = buildMixPlan(b.project, top, library);
        ASSERT_EQ(plan.entries.size(), 1u);
        const auto& e = plan.entries[0];
        EXPECT_TRUE(e.effects.empty());  // a retime is not a sound effect
        if (speed == 100) {
            // At normal speed the source times follow from the origin alone, so the list stays
            // empty.
            EXPECT_TRUE(e.sourceTimes.empty());
        } else {
            ASSERT_EQ(e.sourceTimes.size(), e.gains.size());
            // One second into the entry at double speed is second 2 of the source.
            EXPECT_NEAR(e.sourceTimes[100], 2.0, 1e-6);
        }
    }
}

TEST(MixPlan, UsedSourceSecondsFollowTheLayer) {
    ProjectBuilder b;
    const auto top = b.comp(10), file = b.sound("/nonexistent/a.wav");
    const core::Layer& l = b.layer(top, file, 1, 9, 1);
    // The two times are passed in reverse order and still give an ordered range. Less the layer's
    // start of 1, seconds 2 to 5 become 1 to 4.
    const auto [lo, hi] = usedSourceSeconds(b.project, l, fromSeconds(5), fromSeconds(2));
    EXPECT_NEAR(lo, 1, 1e-9);
    EXPECT_NEAR(hi, 4, 1e-9);
}

}  // namespace
}  // namespace oxle::audio
