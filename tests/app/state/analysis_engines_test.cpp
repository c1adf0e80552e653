/*
 * Runs the tracking and cut-finding jobs of AnalysisEngines from start to finish on small movies
 * painted by the tests, so the right answers are known in numbers. A movie is written to the
 * temporary home, described by hand as footage and put into the fixture's composition. A test then
 * starts a job, turns app->tick until the job is no longer running, and reads the outcome from the
 * project, the undo steps and the status text. Results reach the project only through those ticks,
 * so checks on them must come after the wait. Undo steps are cleared after each preparation, which
 * leaves only the job's own steps to compare.
 */
#include "app/state/analysis_engines.h"

#include "analysis/track_data.h"
#include "app/editing_fixture.h"
#include "core/eval/property_eval.h"
#include "support/test_movie.h"

#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>

namespace oxle::app::test {
namespace {

// Thirty frames at 30 fps make one second. The composition in SetUp gets the same size, rate and
// length as a full movie.
constexpr int kWidth = 320, kHeight = 240, kFrames = 30;
constexpr int kBlock = 96;  // side of the textured square
// The motion keeps the whole square in the picture: over 30 frames the centre goes from (100, 80)
// to (187, 138), so with half a side of 48 the square covers x from 52 to 234 and y from 32 to
// 185.
constexpr double kStartX = 100, kStartY = 80;
constexpr double kStepX = 3, kStepY = 2;  // its motion, pixels a frame

// A grey picture with a square of random 4 x 4 cells whose centre moves by
// (kStepX, kStepY) a frame from (kStartX, kStartY).
void paintMovingSquare(int index, AVFrame& frame) {
    // Start and step are whole numbers, so the cast loses nothing: frame 12 has its centre at
    // (136, 104).
    const int cx = static_cast<int>(kStartX + kStepX * index), cy = static_cast<int>(kStartY + kStepY * index);
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            // u and v count from the square's own corner, so the texture travels with it. In frame
            // 12 the left edge is at x = 88, where u is 0.
            const int u = x - (cx - kBlock / 2), v = y - (cy - kBlock / 2);
            int level = 110;
            if (u >= 0 && v >= 0 && u < kBlock && v < kBlock) {
                // A fixed hash of the cell gives the same pattern in every frame and every run.
                // The range check above keeps the cell numbers within 0 to 23, so the larger
                // product is at most 1,698,690,139 and fits a 32-bit int.
                std::uint32_t h = static_cast<std::uint32_t>((u / 4) * 73856093 ^ (v / 4) * 19349663);
                h ^= h >> 13;
                h *= 0x5bd1e995u;
                // Levels run from 30 to 229, on both sides of the background's 110, which gives
                // the tracker contrast inside the square.
                level = 30 + static_cast<int>((h >> 7) % 200);
            }
            // Rows are addressed through linesize because a frame's rows may be padded beyond its
            // width.
            frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(level);
        }
    }
    // 128 in both colour planes is neutral, so the picture is grey. These planes have half the
    // size, rounded up for odd sizes.
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < (frame.height + 1) / 2; ++y) {
            for (int x = 0; x < (frame.width + 1) / 2; ++x) frame.data[plane][y * frame.linesize[plane] + x] = 128;
        }
    }
}

// Three shots of ten frames: a dark, a light and a mid-grey picture, each
// with a little grain so that neighbouring frames differ a bit.
void paintThreeShots(int index, AVFrame& frame) {
    // The level jumps from 40 to 200 at frame 10 and from 200 to 120 at frame 20, which are the
    // two cuts the auto cut test expects.
    const int base = index < 10 ? 40 : index < 20 ? 200 : 120;
    for (int y = 0; y < frame.height; ++y) {
        for (int x = 0; x < frame.width; ++x) {
            const int grain = ((x * 7 + y * 13 + index * 5) % 5) - 2;
            frame.data[0][y * frame.linesize[0] + x] = static_cast<std::uint8_t>(base + grain);
        }
    }
    for (int plane = 1; plane < 3; ++plane) {
        for (int y = 0; y < (frame.height + 1) / 2; ++y) {
            for (int x = 0; x < (frame.width + 1) / 2; ++x) frame.data[plane][y * frame.linesize[plane] + x] = 128;
        }
    }
}

class AnalysisEnginesTest : public EditingTest {
protected:
    void SetUp() override {
        // The base SetUp must run first, since app and comp are used right after it.
        EditingTest::SetUp();
        app->setCompSettings(comp, core::Document::CompSettings{kWidth, kHeight, {30, 1}, app->frameTime(kFrames)});
        app->setEngines(std::make_unique<AnalysisEngines>(*app));
        app->undoSteps.clear();
    }

    // A footage layer of a movie painted by `paint`, made in the home.
    core::ObjectId movieLayer(const std::string& name, void (*paint)(int, AVFrame&), int frames = kFrames) {
        testing::TestMovie spec;
        spec.width = kWidth;
        spec.height = kHeight;
        spec.frames = frames;
        spec.rateNum = 30;
        spec.paint = paint;
        // The name becomes the file name, so two movies in one home need different names.
        const std::string path = (TemporaryHome::home() / (name + ".mp4")).string();
        std::string error;
        EXPECT_TRUE(testing::writeTestMovie(path, spec, &error)) << error;
        // The footage is described by hand and not read from the file, so size, rate and length
        // here must agree with the spec above.
        core::FootageData footage;
        footage.path = path;
        footage.width = kWidth;
        footage.height = kHeight;
        footage.video = true;
        footage.rate = {30, 1};
        footage.duration = app->frameTime(frames);
        const core::ObjectId layer = app->addLayer(comp, app->importFootage(name + ".mp4", footage), 0);
        app->undoSteps.clear();
        return layer;
    }

    // Turns the main loop until nothing runs any more.
    void settle() {
        // A limit in real time, so a stuck job fails the test after a minute instead of hanging
        // the run.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until) {
            // The time given to tick stays 0, so timers driven by that argument don't advance
            // while the job is worked off.
            app->tick(0);
            if (!app->engines().autoCutRunning() && !running) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ADD_FAILURE() << "the job never finished";
    }

    // Waits for one effect's track. The question comes before the tick, so a track that has
    // already ended costs no turn, and a timeout shows up in the last check.
    void settleTrack(core::ObjectId effect) {
        running = true;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < until && app->engines().trackRunning(effect)) {
            app->tick(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        running = false;
        EXPECT_FALSE(app->engines().trackRunning(effect)) << "the track never finished";
    }

    // Returns an empty string both for an empty track and for a value that isn't text, so the
    // checks for "" can't tell the two apart.
    std::string trackText(core::ObjectId layer, core::ObjectId effect) {
        const core::Value v = core::propertyValue(app->project, {comp, layer, effect, "tracker.data"}, core::Time{});
        const std::string* text = std::get_if<std::string>(&v);
        return text ? *text : std::string();
    }

    bool running = false;
};

TEST_F(AnalysisEnginesTest, TracksAMovingRegionBothWaysWithinAPixel) {
    const core::ObjectId layer = movieLayer("square", paintMovingSquare);
    const core::ObjectId tracker = app->addEffect(comp, layer, "oxle.tracker");
    // The box around the square where it is at frame 12; tracked both ways.
    const int start = 12;
    app->setFrame(start);
    // The box is centred on the square at (136, 104). At 80 pixels a side it stays 8 pixels inside
    // the square's edges, so it holds texture only.
    ASSERT_TRUE(app->setValue({comp, layer, tracker, "tracker.center"},
                              core::Vec2{kStartX + kStepX * start, kStartY + kStepY * start}, app->time()));
    ASSERT_TRUE(app->setValue({comp, layer, tracker, "tracker.size"}, core::Vec2{80, 80}, app->time()));
    app->undoSteps.clear();

    app->engines().startTrack(layer, tracker, 2);
    EXPECT_TRUE(app->engines().trackRunning(tracker));
    // The running state belongs to one effect: another id must not report it.
    EXPECT_FALSE(app->engines().trackRunning(core::ObjectId{tracker.value + 1}));
    EXPECT_EQ(app->statusText, "Tracking " + app->project.layer(comp, layer)->name + "\u2026");
    // The second start is refused without disturbing the first, whose complete result is checked
    // below.
    app->engines().startTrack(layer, tracker, 1);
    EXPECT_EQ(app->statusText, "A track is already running");
    settleTrack(tracker);

    ASSERT_EQ(stepNames(), std::vector<std::string>{"Track Motion"});
    // 12 frames back to frame 0 and 17 forward to frame 29 make 29. The start frame is the
    // reference and isn't counted, though it has a sample of its own.
    EXPECT_EQ(app->statusText, "Tracked 29 frames of " + app->project.layer(comp, layer)->name);
    const core::track::Data data = core::track::decode(trackText(layer, tracker));
    EXPECT_EQ(data.refFrame, start);
    ASSERT_EQ(data.samples.size(), std::size_t{kFrames});
    for (int f = 0; f < kFrames; ++f) {
        SCOPED_TRACE(f);
        const core::track::Sample& s = data.samples[static_cast<std::size_t>(f)];
        ASSERT_TRUE(s.valid);
        // Sample f belongs to frame f. floor mirrors the cast in the painting, and a deviation of
        // up to one pixel is allowed.
        EXPECT_NEAR(s.position.x, std::floor(kStartX + kStepX * f), 1.0);
        EXPECT_NEAR(s.position.y, std::floor(kStartY + kStepY * f), 1.0);
        EXPECT_EQ(s.rotation, 0);
        EXPECT_EQ(s.scale, 1);
    }

    // Undo takes the whole track back; Clear empties it as its own step.
    app->undo();
    EXPECT_EQ(trackText(layer, tracker), "");
    app->redo();
    // The redo before this restores the samples, so there is something to clear.
    app->engines().clearTrack(layer, tracker);
    EXPECT_EQ(trackText(layer, tracker), "");
    EXPECT_EQ(stepNames().back(), "Clear Track");
}

TEST_F(AnalysisEnginesTest, ATrackThatCannotStartSaysWhy) {
    const core::ObjectId still = solid("Plate");
    const core::ObjectId onSolid = app->addEffect(comp, still, "oxle.tracker");
    app->engines().startTrack(still, onSolid, 1);
    EXPECT_FALSE(app->engines().trackRunning(onSolid));
    EXPECT_EQ(app->statusText, "The tracker follows video footage: add it to a video layer");

    // Four frames are enough, since no check here depends on a finished track.
    const core::ObjectId layer = movieLayer("ai", paintMovingSquare, 4);
    const core::ObjectId tracker = app->addEffect(comp, layer, "oxle.tracker");
    ASSERT_TRUE(app->setValue({comp, layer, tracker, "tracker.method"}, core::Value{std::int64_t{1}}, app->time()));
    app->engines().startTrack(layer, tracker, 1);
    EXPECT_FALSE(app->engines().trackRunning(tracker));
    EXPECT_EQ(app->statusText, "AI tracking needs the AI model, which isn't installed: choose the Classic method");

    // A layer that is gone by the time the track ends gets nothing.
    ASSERT_TRUE(app->setValue({comp, layer, tracker, "tracker.method"}, core::Value{std::int64_t{0}}, app->time()));
    app->engines().startTrack(layer, tracker, 1);
    // Without a running track the rest would prove nothing, hence the fatal check.
    ASSERT_TRUE(app->engines().trackRunning(tracker));
    app->newProject();
    // The new project ends the track at once, before any tick. The tick after it gives a late
    // result the chance to arrive, and it must leave no step.
    EXPECT_FALSE(app->engines().trackRunning(tracker));
    app->tick(0);
    EXPECT_TRUE(app->undoSteps.empty());
}

TEST_F(AnalysisEnginesTest, AutoCutSplitsTheLayerAndMarksEachCut) {
    const core::ObjectId layer = movieLayer("shots", paintThreeShots);
    app->addEffect(comp, layer, "oxle.autoCut");
    app->undoSteps.clear();
    app->engines().runAutoCut(layer);
    EXPECT_TRUE(app->engines().autoCutRunning());
    EXPECT_EQ(app->statusText, "Looking for cuts in " + app->project.layer(comp, layer)->name + "\u2026");
    settle();

    ASSERT_EQ(stepNames(), std::vector<std::string>{"Auto Cut"}) << app->statusText;
    EXPECT_EQ(app->statusText, "Auto Cut: " + app->project.layer(comp, layer)->name + " cut into 3 shots");
    std::vector<core::Time> cuts;
    // Filtering by source shows that both markers carry the id of the layer that was cut, not that
    // of a new piece.
    for (const core::Marker& m : data().markers) {
        if (m.source == layer) cuts.push_back(m.t);
    }
    EXPECT_EQ(cuts, (std::vector<core::Time>{app->frameTime(10), app->frameTime(20)}));
    ASSERT_EQ(data().layers.size(), 3u);
    std::vector<std::pair<core::Time, core::Time>> spans;
    for (const core::Layer& piece : data().layers) spans.emplace_back(piece.in, piece.out);
    // The order of layers in the composition is not the order in time, so the spans are sorted by
    // start before comparing.
    std::sort(spans.begin(), spans.end());
    // Each piece starts exactly where the one before it ends, so the three cover the 30 frames
    // with no gap and no overlap.
    EXPECT_EQ(spans, (std::vector<std::pair<core::Time, core::Time>>{{core::Time{}, app->frameTime(10)},
                                                                     {app->frameTime(10), app->frameTime(20)},
                                                                     {app->frameTime(20), app->frameTime(30)}}));
    // One undo takes back the splits and the markers together.
    app->undo();
    EXPECT_EQ(data().layers.size(), 1u);
    EXPECT_TRUE(data().markers.empty());

    // Only video layers are cut.
    const core::ObjectId plate = solid("Plate");
    app->engines().runAutoCut(plate);
    EXPECT_FALSE(app->engines().autoCutRunning());
    EXPECT_EQ(app->statusText, "Auto Cut works on video layers only");
}

}  // namespace
}  // namespace oxle::app::test
