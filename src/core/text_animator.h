// The settings of a text layer's text animator: an In side (entry at the
// start of the layer) and an Out side (exit at its end), each animating up to
// ten parameters of the characters one unit after another. Plain values,
// safe on any thread.
#pragma once

#include "core/value.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace oxle::core {
struct Layer;
}

namespace oxle::core::oxta {

// The unit modes of a side (`Side::follower`); None switches the side off.
enum FollowerMode : std::int32_t {
    FollowLetter = 0,
    FollowWord = 1,
    FollowLine = 2,
    FollowRandomLetter = 3,
    FollowRandomWord = 4,
    FollowInAndOutLetter = 5,
    FollowOutAndInLetter = 6,
    FollowNone = 7,
};

// The easing curves of a parameter (`ParamSettings::curve`).
enum AnimatorCurve : std::int32_t {
    CurveLinear = 1,
    CurveEase = 2,
    CurveElastic = 3,
};

// The indices of the ten parameters in `Side::params`.
enum Param : std::int32_t {
    ParamOpacity = 0,
    ParamX = 1,
    ParamY = 2,
    ParamSize = 3,
    ParamRotX = 4,
    ParamRotY = 5,
    ParamRotZ = 6,
    ParamColor = 7,
    ParamBlur = 8,
    ParamZ = 9,
};

constexpr std::size_t kParamCount = 10;

// The default colour of the Color parameter.
constexpr Color kDefaultAnimatorColor{0.0235, 0.4863, 0.9961, 1.0};

// One animated parameter of a side.
struct ParamSettings {
    bool on = false;
    double value = 0;              // the offset at full effect; its unit depends on the parameter
    Color color = kDefaultAnimatorColor;  // the target colour; read by the Color parameter only
    std::int32_t curve = CurveLinear;
    double damping = 6;            // decay rate of the Ease and Elastic curves
    double frequency = 10;         // angular frequency of the Elastic curve, radians per unit of progress
    double duration = 60;          // length of one unit's animation, in frames

    bool operator==(const ParamSettings&) const = default;
};

// One side. A default-made Side is plain; `defaultSide` gives the real
// defaults of each side.
struct Side {
    std::int32_t follower = FollowLetter;
    double delay = 2;              // frames between the starts of consecutive units
    std::int32_t delayPer = 1;     // 1: in Word and Line modes the delay counts letters; 0: units
    bool spoken = false;           // In side, Word mode: words start when they are spoken
    std::array<ParamSettings, kParamCount> params{};

    bool operator==(const Side&) const = default;
};

// The default side: In (out false) or Out (out true). Both have every
// parameter off, blur's value 10, delay 2 counted in letters; the In side
// follows letters with Elastic curves, the Out side is off (None) with Ease
// curves; opacity, color and blur are Linear on both.
Side defaultSide(bool out);

// The text animator's two sides; a default-made Setup holds the default sides.
struct Setup {
    Side in = defaultSide(false);
    Side out = defaultSide(true);

    bool operator==(const Setup&) const = default;
};

// The default In side and the default Out side.
Setup defaultSetup();

// A copy of the layer's stored setup, or the default setup when it has none.
Setup setupOf(const Layer& layer);

}  // namespace oxle::core::oxta
