// The engines the application state reaches without owning them: motion
// tracking, AI masks, AI frames, captions, voiceover and the automatic cut.
// The base class is what runs when none is installed: every command does
// nothing and every query answers as if no job had ever run. An engine
// derives from it and overrides what it provides; the application state
// owns the one installed (AppState::setEngines).
// Thread rule: UI thread only.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <optional>

namespace oxle::app {

class Engines {
public:
    Engines() = default;
    Engines(const Engines&) = delete;
    Engines& operator=(const Engines&) = delete;
    virtual ~Engines() = default;

    // Motion tracking.
    virtual void startTrack(core::ObjectId /*layer*/, core::ObjectId /*effect*/, std::int32_t /*direction*/) {}
    virtual void cancelTrack() {}
    virtual void clearTrack(core::ObjectId /*layer*/, core::ObjectId /*effect*/) {}
    virtual bool trackRunning(core::ObjectId /*effect*/) const { return false; }
    virtual double trackProgress() const { return 0; }
    // Drops the finished tracking result (the project it belonged to is gone).
    virtual void releaseTrackResult() {}

    // AI masks.
    virtual void startMaskTrack(core::ObjectId /*layer*/, core::ObjectId /*effect*/, std::int32_t /*direction*/) {}
    virtual void cancelMaskTrack() {}
    virtual void clearMask(core::ObjectId /*layer*/, core::ObjectId /*effect*/) {}
    virtual void toggleMaskPick(core::ObjectId /*layer*/, core::ObjectId /*effect*/) {}
    virtual bool maskTracking(core::ObjectId /*effect*/) const { return false; }
    virtual bool maskTrackingAny() const { return false; }
    virtual double maskProgress() const { return 0; }
    // Whether the mask engine is at work at all (tracking or reading points).
    virtual bool maskBusy() const { return false; }

    // AI frames.
    virtual void startAiFrames(core::ObjectId /*layer*/) {}
    virtual bool aiFramesReady(core::ObjectId /*layer*/) const { return true; }
    virtual bool aiFramesRunning() const { return false; }
    virtual std::optional<std::int64_t> aiFramesMissing(core::ObjectId /*layer*/) const { return std::nullopt; }
    virtual std::optional<std::int64_t> aiFramesTotal(core::ObjectId /*layer*/) const { return std::nullopt; }

    // Captions.
    virtual void generateCaptions(core::ObjectId /*layer*/, core::ObjectId /*effect*/) {}
    virtual void cancelCaptions() {}
    virtual bool captionsRunning(core::ObjectId /*layer*/) const { return false; }
    virtual double captionProgress() const { return 0; }
    // Whether a captions job runs for any layer.
    virtual bool captionsRunningAny() const { return false; }

    // Voiceover.
    virtual void generateVoiceover(core::ObjectId /*layer*/, core::ObjectId /*effect*/) {}
    virtual void cancelVoiceover() {}
    virtual bool voiceoverRunning(core::ObjectId /*layer*/) const { return false; }
    virtual double voiceoverProgress() const { return 0; }

    // The automatic cut.
    virtual void runAutoCut(core::ObjectId /*layer*/) {}
    virtual bool autoCutRunning() const { return false; }
    virtual double autoCutProgress() const { return 0; }

    // The per-turn steps, called by AppState::tick in its order: mask
    // tracking, AI frames and the automatic cut before the missing-footage
    // check, motion tracking after the document's notice, voiceover and
    // captions after the auto-marker results.
    virtual void tickMaskTrack() {}
    virtual void tickAiFrames() {}
    virtual void tickAutoCut() {}
    virtual void tickTrack() {}
    virtual void tickVoiceover() {}
    virtual void tickCaptions() {}
};

}  // namespace oxle::app
