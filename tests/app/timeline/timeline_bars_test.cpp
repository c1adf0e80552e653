// Layer bars, fades and the waveform of a sound file the test writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "app/timeline/timeline_kit.h"
#include "audio/clip_library.h"
#include "audio/mix_plan.h"
#include "media/sound_writer.h"

namespace oxle::app {
namespace {

using test::kTimelineWidth;
using test::TimelineTest;

// The handles of a layer in list order, as (sound, handle) pairs.
std::vector<std::pair<bool, std::int32_t>> handlesOf(const TimelinePanel& timeline, core::ObjectId layer) {
    // Handles 0 and 1 are the grips of the fade-in and the fade-out, 2 is the fade-in's ramp. The
    // list order is kept because the tests compare it too.
    std::vector<std::pair<bool, std::int32_t>> out;
    for (const TimelinePanel::FadeHandle& h : timeline.fadeHandles) {
        if (h.layer == layer) out.emplace_back(h.sound, h.handle);
    }
    return out;
}

TEST_F(TimelineTest, TheBarSpansTheLayerAndIsCutAtTheTimeArea) {
    // The row is a reference into the panel, so only its top is copied for use after a repaint;
    // the bar is then fetched again with rowOf.
    const TimelinePanel::LayerRow& row = rowOf(fixture.solid);
    const float y = row.row.top;
    EXPECT_EQ(row.bar, (ui::Rect{timeline->xOfFrame(0), y + 4, timeline->xOfFrame(120), y + 18}));
    // The view from frame 30 to 90 lies inside the layer's 0 to 120, so the bar is cut at both
    // ends: 2 px into the track on the left, at the panel's edge on the right.
    timeline->viewStart = 30;
    timeline->viewEnd = 90;
    repaint();
    const float trackLeft = timeline->columns().trackLeft;
    EXPECT_EQ(rowOf(fixture.solid).bar, (ui::Rect{trackLeft + 2, y + 4, kTimelineWidth, y + 18}));
    // A layer wholly out of the view has no bar to press.
    app->setLayerInOut(fixture.comp, fixture.solid, kit::fixtureSeconds(0), kit::fixtureSeconds(0.5));
    // The layer now covers frames 0 to 15, which all lie before the view's start at 30.
    repaint();
    EXPECT_TRUE(rowOf(fixture.solid).bar.isEmpty());
}

TEST_F(TimelineTest, FadesNeedTallLayersAndKeepGripRecordsWithoutRoom) {
    app->mutateLayer(fixture.comp, fixture.solid, [](core::Layer& l) {
        l.pictureFade.inLength = 10;  // longer than the 4 s layer
        l.pictureFade.outLength = 1;
        return true;
    });
    repaint();
    // The fades are already set on the layer at this point, so the empty list is due to the flat
    // rows alone.
    EXPECT_TRUE(timeline->fadeHandles.empty()) << "no fades without tall layers";

    app->tallTimeline = true;
    repaint();
    // The fade-in ramp covers the layer; the fade-out has no room: no ramp, but both grips.
    using H = std::vector<std::pair<bool, std::int32_t>>;
    EXPECT_EQ(handlesOf(*timeline, fixture.solid), (H{{false, 2}, {false, 0}, {false, 1}}));
    const TimelinePanel::LayerRow& row = rowOf(fixture.solid);
    // Both grips meet at the layer's end. The 10 s fade-in is held to the layer's 4 s and so ends
    // at frame 120; that leaves 0 s for the fade-out, which starts at frame 120 as well.
    const float out = timeline->xOfFrame(120);
    for (const TimelinePanel::FadeHandle& h : timeline->fadeHandles) {
        // Skips the ramp, whose hit area is not centred on the end of the fade.
        if (h.layer != fixture.solid || h.handle > 1) continue;
        EXPECT_FLOAT_EQ(h.hit.centerX(), out) << "grip " << h.handle;
        EXPECT_EQ(h.bar, (ui::Rect{row.bar.left, row.row.top + 4, out, row.row.top + 40}))
            << "a solid has no sound half";
    }
}

TEST_F(TimelineTest, GripsOfEmptyFadesShowOnlyWhileTheBarIsHot) {
    app->tallTimeline = true;
    repaint();
    using H = std::vector<std::pair<bool, std::int32_t>>;
    EXPECT_EQ(handlesOf(*timeline, fixture.solid), (H{{false, 0}, {false, 1}})) << "0 s fades: grips only";
    const auto first = std::find_if(timeline->fadeHandles.begin(), timeline->fadeHandles.end(),
                                    [&](const TimelinePanel::FadeHandle& h) { return h.layer == fixture.solid; });
    ASSERT_NE(first, timeline->fadeHandles.end());
    // A copy, because the pointer move below can make the panel paint again and refill the list
    // that the iterator points into.
    const TimelinePanel::FadeHandle grip = *first;
    // The fade-in grip's square starts at the in point, 7 px wide at the half's top.
    const int gx = static_cast<int>(grip.hit.centerX()) + 3;
    const int gy = static_cast<int>(grip.bar.top) + 3;
    const std::uint32_t cold = canvas->pixel(gx, gy);
    // The pointer goes to the bottom middle of the bar, away from the grip, so it is the hot bar
    // and not a hovered grip that brings the square out.
    move(grip.bar.centerX(), grip.bar.bottom - 4);
    const std::uint32_t hot = canvas->pixel(gx, gy);
    EXPECT_NE(cold, hot);
    EXPECT_GT(hot & 0xff, cold & 0xff) << std::hex << cold << " " << hot;
}

// A sound file of two seconds at a constant level, its layer on top with tall rows.
class TimelineWaveformTest : public TimelineTest {
protected:
    // The order matters: the file must be finished before it is probed, and the clip must be
    // loaded before the last repaint, or there would be no peaks to draw. The fixed Dark
    // appearance keeps the pixel comparisons independent of the user's setting.
    void SetUp() override {
        TimelineTest::SetUp();
        ui::theme::setAppearance("Dark");
        path = (std::filesystem::path(home()) / "tone.wav").string();
        std::string error;
        auto writer = media::AudioWriter::create(path, media::AudioCodec::Wav, &error);
        ASSERT_TRUE(writer) << error;
        const std::int64_t frames = 96000;
        // Two channels, so 96000 frames take 192000 samples. All are 0.25, which makes the peak
        // the same in every column.
        const std::vector<float> samples(static_cast<std::size_t>(frames * 2), 0.25f);
        ASSERT_TRUE(writer->addAudio(samples.data(), frames, &error)) << error;
        ASSERT_TRUE(writer->finish(&error)) << error;
        const auto data = app->probeFootage(path, &error);
        ASSERT_TRUE(data) << error;
        const core::ObjectId item = app->importFootage("tone.wav", *data);
        layer = app->addLayer(fixture.comp, item, 0);
        ASSERT_NE(layer.value, 0u);
        app->tallTimeline = true;
        ASSERT_TRUE(waitFor([&] { return app->audioLibrary->clip(path)->ready.load(); }));
        repaint();
    }

    // Polls for about 4 s at most (400 times 10 ms). The condition is asked once more at the end,
    // also after success, so it must give the same answer when called again.
    static bool waitFor(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return done();
    }

    // HOME must be set, since a string cannot be made from a null pointer.
    std::string home() const { return std::getenv("HOME"); }

    // How many pixels of the column at x differ from the bar's own tint.
    int litPixels(float x) {
        const ui::Rect bar = rowOf(layer).bar;
        // The tint is read at the bar's top row, which a column does not reach: even a full one
        // stays 1.5 px short of the edge.
        const std::uint32_t tint = canvas->pixel(static_cast<int>(x), static_cast<int>(bar.top));
        int lit = 0;
        for (int y = static_cast<int>(bar.top); y < static_cast<int>(bar.bottom); ++y) {
            const std::uint32_t p = canvas->pixel(static_cast<int>(x), y);
            // Compares one colour channel only. The threshold of 24 leaves out faint differences
            // such as softened edges.
            if (std::abs(static_cast<int>((p >> 8) & 0xff) - static_cast<int>((tint >> 8) & 0xff)) > 24) ++lit;
        }
        return lit;
    }
    // The greatest reach of a column to either side of the bar's middle line.
    float halfHeight() { return rowOf(layer).bar.height() / 2 - 1.5f; }

    // Voice isolation on the layer at the amount, and its clip made with the isolator.
    void isolateWith(const audio::VoiceIsolator& isolator, double amount, bool wait) {
        // The isolator has to be in place before the clip is asked for below, as that clip is to
        // be made with it.
        app->audioLibrary->setVoiceIsolator(isolator);
        const core::ObjectId voice = app->addEffect(fixture.comp, layer, "oxle.voiceIsolation");
        ASSERT_NE(voice.value, 0u);
        app->setValue({fixture.comp, layer, voice, "voice.amount"}, amount, core::Time{});
        const core::Layer& l = *app->project.layer(fixture.comp, layer);
        // The source range that the layer uses, with the start held at 0 for a layer that begins
        // before the composition does.
        const auto [s0, s1] = audio::usedSourceSeconds(app->project, l, std::max(l.in, core::Time{}), l.out);
        auto clip = app->audioLibrary->isolated(path, 0, s0, s1, true);
        ASSERT_TRUE(clip);
        // Without waiting, the repaint below happens while the clip is still being made.
        if (wait) {
            ASSERT_TRUE(waitFor([&] { return clip->ready.load(); }));
        }
        repaint();
    }

    std::string path;
    core::ObjectId layer;
};

TEST_F(TimelineWaveformTest, ColumnsGrowWithTheSquareRootOfThePeakAndClipInDanger) {
    const float x = timeline->rulerRect.left + 10;
    // The root of 0.25 is 0.5, so the column reaches half of each half. It is mirrored about the
    // middle line, hence twice this height, with 2.5 px allowed for rounding and soft edges.
    const float d = halfHeight() * std::sqrt(0.25f);
    EXPECT_NEAR(litPixels(x), 2 * d, 2.5);

    // +20 dB: the peak passes 1 and the column fills the half in the danger colour.
    const core::Layer* l = app->project.layer(fixture.comp, layer);
    ASSERT_TRUE(l && l->contentsProperty("audio.levels"));
    // 20 dB is a factor of 10, which takes the peak from 0.25 to 2.5; the height is held at the
    // full half.
    app->setValue({fixture.comp, layer, {}, "audio.levels"}, 20.0, core::Time{});
    repaint();
    EXPECT_NEAR(litPixels(x), 2 * halfHeight(), 2.5);
    const ui::Rect bar = rowOf(layer).bar;
    const std::uint32_t mid = canvas->pixel(static_cast<int>(x), static_cast<int>(bar.centerY()));
    EXPECT_GT((mid >> 16) & 0xff, ((mid >> 8) & 0xff) + 60) << std::hex << mid;
}

TEST_F(TimelineWaveformTest, ABarCutAtTheLeftStartsItsWaveformAtTheRuler) {
    timeline->viewStart = 15;
    timeline->viewEnd = 120;
    repaint();
    const ui::Rect bar = rowOf(layer).bar;
    EXPECT_FLOAT_EQ(bar.left, timeline->columns().trackLeft + 2);
    // The bar starts a little to the left of the ruler. The waveform is there at the ruler's first
    // column, and the check further left, 6 px into the bar, finds none.
    EXPECT_GT(litPixels(timeline->rulerRect.left), 4);
    EXPECT_EQ(litPixels(bar.left + 6), 0) << "nothing between the time area's edge and the ruler";
}

TEST_F(TimelineWaveformTest, VoiceIsolationMixesTheIsolatedPeakByItsAmount) {
    // Gives three times the input, so the isolated peak is 0.75 and a mix with the plain 0.25 can
    // be told from either one alone.
    auto triple = [](std::span<const float> in, std::int32_t, std::vector<float>& out,
                     const std::function<bool(double)>&) {
        out.assign(in.size(), 0);
        for (std::size_t i = 0; i < in.size(); ++i) out[i] = in[i] * 3;
        return true;
    };
    isolateWith(triple, 50, true);
    // (0.75 + 0.25) / 2 = 0.5.
    EXPECT_NEAR(litPixels(timeline->rulerRect.left + 10), 2 * halfHeight() * std::sqrt(0.5f), 2.5);
}

TEST_F(TimelineWaveformTest, AnIsolatedClipStillBeingMadeIsIgnored) {
    // Shared between the test and the isolator's copies, and atomic because the isolator may run
    // on another thread.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto blocked = [release](std::span<const float> in, std::int32_t, std::vector<float>& out,
                             const std::function<bool(double)>& progress) {
        while (!release->load()) {
            // A false from progress asks the isolator to stop, so it can leave this loop even if
            // the test ends before the release.
            if (!progress(0.5)) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        out.assign(in.begin(), in.end());
        return true;
    };
    isolateWith(blocked, 100, false);
    // The factor 0.5 is the root of the plain peak 0.25: at an amount of 100 the column still
    // shows the sound as it is.
    EXPECT_NEAR(litPixels(timeline->rulerRect.left + 10), 2 * halfHeight() * 0.5f, 2.5);
    release->store(true);
    // Lets the work finish before the fixture is taken down.
    waitFor([&] { return app->audioLibrary->isolating().empty(); });
}

}  // namespace
}  // namespace oxle::app
