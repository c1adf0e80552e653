/*
 * Runs the Auto Marker analysis on a synthetic sound and checks the markers, status texts and undo
 * steps it leaves; the last test feeds made-up readings to the idle memory check. A hook stands in
 * for the sound decoder and counts its calls, so an answer from the cache shows as a count that
 * stays put. The analysis is asynchronous: runAutoMarkers starts a job, and its result can be
 * checked once collect has ticked the app until that job is gone.
 */
#include "app/gpu_app_fixture.h"

#include "platform/memory_status.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace oxle::app::test {
namespace {

class AutoMarkers : public GpuAppTest {
protected:
    void SetUp() override {
        GpuAppTest::SetUp();
        resize(64, 48, 300);
        // Kicks at 0.5, 1.5, 2.5 and 3.5 s of a 4 s sound, counted per decode.
        app->decodeSoundHook = [this](const std::string&, std::vector<float>& out, std::string*) {
            ++decodes;
            // Interleaved stereo at 48000 frames a second, so 4 s take 384000 floats. The zeros
            // are the silence between kicks.
            out.assign(2 * 4 * 48000, 0.0f);
            for (const double at : {0.5, 1.5, 2.5, 3.5}) {
                const auto start = static_cast<std::size_t>(at * 48000);
                // A kick lasts 19200 frames. The last one starts at frame 168000 and ends at
                // 187200, within the 192000 frames of the buffer.
                for (std::size_t i = 0; i < 0.4 * 48000; ++i) {
                    const double t = double(i) / 48000;
                    const auto v = static_cast<float>(0.8 * std::exp(-t / 0.04) * std::sin(2 * M_PI * 55 * t));
                    out[2 * (start + i)] = out[2 * (start + i) + 1] = v;
                }
            }
            return true;
        };
    }

    // A footage layer of the file, with the Auto Marker effect.
    std::pair<core::ObjectId, core::ObjectId> soundLayer(const std::string& path) {
        core::FootageData footage;
        footage.path = path;
        footage.audio = true;
        footage.audioOnly = true;
        footage.duration = core::fromSeconds(4);
        const core::ObjectId layer = app->addLayer(comp, app->importFootage("beat.wav", footage), 0);
        const core::ObjectId effect = app->addEffect(comp, layer, "oxle.autoMarker");
        app->undoSteps.clear();
        return {layer, effect};
    }

    // Turns the main loop until the job has been collected.
    void collect() {
        // The sleep of at least 1 ms a turn gives the job some 20 s or more before a hang becomes
        // a failure.
        for (int turn = 0; turn < 20'000 && app->markerJob; ++turn) {
            app->tick(0);
            if (app->markerJob) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_FALSE(app->markerJob) << "the analysis never finished";
    }

    std::size_t markerCount() const { return data().markers.size(); }

    // Atomic, so the count holds whichever thread calls the hook.
    std::atomic<int> decodes{0};
};

TEST_F(AutoMarkers, AnalysesOnceAFileAndPlacesMarkersAsOneStep) {
    const std::string path = (TemporaryHome::home() / "beat-once.wav").string();
    const auto [layer, effect] = soundLayer(path);
    app->runAutoMarkers(layer, effect);
    EXPECT_TRUE(app->autoMarkersRunning(layer));
    EXPECT_FALSE(app->autoMarkersRunning(core::ObjectId{layer.value + 1}));
    EXPECT_EQ(app->statusText, "Listening to " + app->project.layer(comp, layer)->name + "\u2026");
    const core::ObjectId other = solid("Other");
    app->undoSteps.clear();
    // This layer has no sound, yet the answer is about the running job: that check comes before
    // the one on the layer.
    app->runAutoMarkers(other, effect);
    EXPECT_EQ(app->statusText, "Auto Marker is already listening");
    collect();
    EXPECT_FALSE(app->autoMarkersRunning(layer));
    EXPECT_EQ(decodes, 1);
    EXPECT_TRUE(app->statusText.starts_with("Auto Marker: ")) << app->statusText;
    // One of the four kicks may be missed without failing the test.
    EXPECT_GE(markerCount(), 3u) << app->statusText;
    ASSERT_EQ(app->undoSteps.size(), 1u);
    EXPECT_EQ(app->undoSteps.back().name, "Auto Markers");

    // The second run is answered from the cache.
    app->undoSteps.clear();
    app->runAutoMarkers(layer, effect);
    collect();
    EXPECT_EQ(decodes, 1);
    EXPECT_LE(app->undoSteps.size(), 1u);
}

// The status line counts the markers placed, one a frame, not every pick
// the analysis kept: here kicks and bass fall on the same frames.
TEST_F(AutoMarkers, TheStatusLineCountsWhatIsPlaced) {
    const std::string path = (TemporaryHome::home() / "beat-both.wav").string();
    const auto [layer, effect] = soundLayer(path);
    for (const char* kind : {"markers.bass", "markers.snare", "markers.hihat", "markers.beats"})
        ASSERT_TRUE(app->setValue({comp, layer, effect, kind}, core::Value{true}, core::Time{})) << kind;
    app->runAutoMarkers(layer, effect);
    collect();
    const std::string& text = app->statusText;
    ASSERT_TRUE(text.starts_with("Auto Marker: ")) << text;
    // The numbers before each kind's name, up to the tempo.
    std::int64_t counted = 0;
    // "Auto Marker: " is 13 characters long, so this keeps what lies between it and the bracket.
    const std::string list = text.substr(13, text.find(" (") - 13);
    std::size_t at = 0;
    while (at < list.size()) {
        // stoll stops at the first character that isn't a digit: a list like "4 x, 2 y" adds 4,
        // then 2.
        counted += std::stoll(list.substr(at));
        const std::size_t comma = list.find(", ", at);
        at = comma == std::string::npos ? list.size() : comma + 2;
    }
    EXPECT_EQ(counted, static_cast<std::int64_t>(markerCount())) << text;
}

TEST_F(AutoMarkers, LayersWithoutReadableSoundAreRefused) {
    const core::ObjectId plain = solid("Plain");
    app->runAutoMarkers(plain, core::ObjectId{});
    EXPECT_EQ(app->statusText, "Auto Marker works on a layer with its own sound");
    EXPECT_FALSE(app->markerJob);

    app->decodeSoundHook = nullptr;  // the real decoder, on a file without sound
    const std::string silent = (TemporaryHome::home() / "silent.txt").string();
    write(silent, "no sound here");
    // The footage claims to have audio, so the request is accepted and the failure arrives through
    // the job.
    const auto [layer, effect] = soundLayer(silent);
    app->runAutoMarkers(layer, effect);
    collect();
    EXPECT_EQ(app->statusText, "Auto Marker: the sound couldn't be read");
    EXPECT_EQ(markerCount(), 0u);
}

TEST_F(AutoMarkers, IdleMemoryLogsOnlyChangesOfTheSituation) {
    platform::ProcessMemory memory;
    // Captured by reference, so each change to memory below reaches the next call.
    app->processMemoryHook = [&memory] { return memory; };
    app->releaseIdleMemory();  // no limit known
    memory.gpuBytes = 900ull << 20;
    app->releaseIdleMemory();
    EXPECT_FALSE(app->memoryShort);
    EXPECT_FALSE(app->gpu->memoryPressure());

    memory.gpuBudgetBytes = 1000ull << 20;
    // 900 of 1000 MB is 90 %, above the limit. The repeated call finds the same situation and must
    // not log again.
    app->releaseIdleMemory();
    app->releaseIdleMemory();
    EXPECT_TRUE(app->memoryShort);
    EXPECT_TRUE(app->gpu->memoryPressure());
    memory.gpuBytes = 850ull << 20;  // not above 85 %
    app->releaseIdleMemory();
    app->releaseIdleMemory();
    EXPECT_FALSE(app->gpu->memoryPressure());

    std::vector<std::string> memoryLines;
    for (const std::string& line : logLines()) {
        if (line.starts_with("graphics memory")) memoryLines.push_back(line);
    }
    // Six calls leave two lines, one for each change of state.
    ASSERT_EQ(memoryLines.size(), 2u);
    EXPECT_EQ(memoryLines[0], "graphics memory short: 900 of 1000 MB, freed 0 MB");
    EXPECT_EQ(memoryLines[1], "graphics memory fine again: 850 of 1000 MB");
}

}  // namespace
}  // namespace oxle::app::test
