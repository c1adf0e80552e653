// The engines this program brings for the tracker's buttons and for Auto
// Cut: motion tracking of a footage layer's region with the region tracker
// on a thread of its own, written into the Tracker effect's track data when
// it ends; and the automatic cut, which splits a video layer where the
// footage analysis finds its shots change and marks each cut. The AI masks,
// AI frames, captions and voiceover keep the base's answers.
// Thread rule: UI thread only. A tracking thread reads only what it was
// handed when it started and publishes through its job's atomics.
#pragma once

#include "app/state/engines.h"

#include <cstdint>
#include <memory>

namespace oxle::app {

class AppState;

class AnalysisEngines : public Engines {
public:
    explicit AnalysisEngines(AppState& app);
    ~AnalysisEngines() override;

    // Direction 0 tracks backwards from the current frame, 1 forwards, 2 both
    // ways; over the source frames the layer shows.
    void startTrack(core::ObjectId layer, core::ObjectId effect, std::int32_t direction) override;
    // Stops the tracking; what was tracked so far is kept.
    void cancelTrack() override;
    void clearTrack(core::ObjectId layer, core::ObjectId effect) override;
    bool trackRunning(core::ObjectId effect) const override;
    double trackProgress() const override;
    void releaseTrackResult() override;
    void tickTrack() override;

    void runAutoCut(core::ObjectId layer) override;
    bool autoCutRunning() const override;
    double autoCutProgress() const override;
    void tickAutoCut() override;

    struct TrackJob;
    struct CutJob;

private:
    void beginAutoCut(core::ObjectId comp, core::ObjectId layer);
    void stopTrackJob();

    AppState& app_;
    std::shared_ptr<TrackJob> track_;
    std::unique_ptr<CutJob> cut_;
};

}  // namespace oxle::app
