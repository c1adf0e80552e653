// The arithmetic the play clocks share: frame seconds, the sound clock's
// frame and the mix plan of the active composition.
// Thread rule: UI thread only.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <memory>

namespace oxle::audio {
struct MixPlan;
}  // namespace oxle::audio

namespace oxle::app {

class AppState;

// The seconds at which a frame starts: its truncated time divided by the tick rate.
double frameSeconds(const AppState& app, std::int64_t frame);
// The frame the sound is at: the seconds as ticks rounded half away from
// zero, then the frame that holds them, rounding toward minus infinity.
std::int64_t soundFrame(double seconds, core::FrameRate rate);
// A fresh mix plan of every layer of the active composition.
std::shared_ptr<const audio::MixPlan> activeMixPlan(AppState& app);

}  // namespace oxle::app
