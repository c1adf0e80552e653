// Layer retiming: the model's reading of a layer's retime effect
// ("oxle.retime") and the mapping between composition time and the source
// time and footage frame a layer shows, the rate and speed at a time, and
// the length of the clip on the timeline. Layer::retimeEffect and
// Layer::timeProperty are defined here too. Pure functions, safe on any
// thread.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace oxle::core {

struct RetimeSettings {
    double speed = 100;  // percent, at least 1
    bool curve = false;  // the speed follows curveA and curveB
    bool reverse = false;
    bool freeze = false;
    double freezeFrame = 0;  // a source frame index, at least 0
    EaseHandle curveA{1.0 / 3.0, 1.0 / 3.0};
    EaseHandle curveB{2.0 / 3.0, 2.0 / 3.0};

    bool operator==(const RetimeSettings&) const = default;
};

// The layer's retime settings; defaults where the effect or a parameter is
// missing or of another type.
RetimeSettings retimeOf(const Layer& layer);
// The id begins with "time." and has at least 5 characters.
bool isRetimeProperty(std::string_view id);
// Video footage layers, and sound-only footage layers with a retime effect.
bool isRetimable(const Project& project, const Layer& layer);
// Footage layers of video or sound-only footage may take a retime effect.
bool canRetime(const Project& project, const Layer& layer);

// The source's own duration; -1 when not known.
Time sourceDuration(const Project& project, const Layer& layer);
// The footage frame rate of a video footage layer; 0 for any other layer.
double sourceFps(const Project& project, const Layer& layer);
// The length the layer's clip occupies in the composition; -1 when not known.
Time clipLength(const Project& project, const Layer& layer);

// Source seconds shown at composition time t.
double sourceSecondsAt(const Project& project, const Layer& layer, Time t);
// Source seconds per composition second at t (negative when reversed).
double rateAt(const Project& project, const Layer& layer, Time t);
// Playback speed in percent at t.
double speedAt(const Project& project, const Layer& layer, Time t);
// The composition time at which the layer shows source second s, or nothing.
std::optional<Time> compTimeOfSource(const Project& project, const Layer& layer, double s);

// The footage frame a layer shows at composition time t, and the way from it
// to the next one (0 below 0.001 and on the last frame).
struct ShownFrame {
    std::int64_t frame = -1;  // -1: the layer shows no footage picture
    double blend = 0;
};
ShownFrame shownFrame(const Project& project, const Layer& layer, Time t);

}  // namespace oxle::core
