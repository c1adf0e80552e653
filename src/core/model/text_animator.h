// The text layer's text animator: an In side (entry at the start of the
// layer) and an Out side (exit at its end), each animating up to ten
// parameters of the characters one unit after another. The settings, their
// names, presets and one-line text form, the split of a text into letters,
// words and lines, the easing curves and the per-character states at a time.
// Plain values and pure functions; safe on any thread. The text records
// (TextUnits, CharState) are complete in core/text_records.h.
#pragma once

#include "core/model/value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {
struct Layer;
struct StyleRun;
}  // namespace oxle::core

namespace oxle::core::oxta {

struct TextUnits;
struct CharState;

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
    double value = 0;                     // the offset at full effect; its unit depends on the parameter
    Color color = kDefaultAnimatorColor;  // the target colour; read by the Color parameter only
    std::int32_t curve = CurveLinear;
    double damping = 6;     // decay rate of the Ease and Elastic curves
    double frequency = 10;  // angular frequency of the Elastic curve, radians per unit of progress
    double duration = 60;   // length of one unit's animation, in frames

    bool operator==(const ParamSettings&) const = default;
};

// One side. A default-made Side is plain; `defaultSide` gives the real
// defaults of each side.
struct Side {
    std::int32_t follower = FollowLetter;
    double delay = 2;           // frames between the starts of consecutive units
    std::int32_t delayPer = 1;  // 1: in Word and Line modes the delay counts letters; 0: units
    bool spoken = false;        // In side, Word mode: words start when they are spoken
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

// Parameter vocabulary. Indices outside 0..9 give empty texts and false.
std::string_view paramKey(std::int32_t index);    // "opacity", "x" ... "z"
std::string_view paramTitle(std::int32_t index);  // "Opacity", "X Position" ...
// The display order of the parameters: 0, 1, 2, 9, 3, 4, 5, 6, 7, 8.
const std::vector<std::int32_t>& paramOrder();
// Z Position works on 3D layers only.
bool needsThreeD(std::int32_t index);
// Opacity, Color and Blur: their easing stays within 0..1.
bool clamped(std::int32_t index);

// "Letter", "Word", "Line", "Random Letter", "Random Word",
// "In and Out Letter", "Out and In Letter", "None".
const std::vector<std::string>& followerNames();
// The curve names offered for a parameter of a side (out false: In side);
// name n describes curve value n + 1. Clamped parameters offer two curves.
const std::vector<std::string>& curveNames(bool out, std::int32_t index);

// The eight built-in preset names of a side.
const std::vector<std::string>& presetNames(bool out);
// Rewrites one side by the preset's name; "" and "Default" change nothing.
void applyPreset(Setup& setup, bool out, std::string_view name);

// One side as one comma-separated line, and back. Reading starts from the
// side's defaults and keeps them for missing or unreadable fields.
std::string sideToCsv(const Side& side, bool out);
Side sideFromCsv(std::string_view text, bool out);

// A side is active when it follows units and animates at least one parameter.
bool active(const Side& side);
bool active(const Setup& setup);
// A text layer with an active stored setup.
bool hasAnimator(const Layer& layer);

// The split of a UTF-8 text into letters, words and lines. Bytes that do not
// start a valid sequence count as characters of one byte.
TextUnits textUnits(std::string_view text);

// How much of a parameter's offset applies at progress t of one unit's
// animation: the In side fades the offset out, the Out side grows it in.
double inAmount(double t, std::int32_t curve, double damping, double frequency, bool isClamped);
double outAmount(double t, std::int32_t curve, double damping, double frequency, bool isClamped);

// One state per entry of `units.chars` at the composition time: the In side,
// then the Out side of the layer's setup applied to the rest states. `seed`
// fixes the order of the random modes; `textColor` is the rest colour unless
// a style run at the character sets one; `compSize` is the composition's
// width and height in pixels; `runs` may be null.
std::vector<CharState> characterStates(const Layer& layer, const TextUnits& units, Time time, FrameRate rate,
                                       std::int32_t seed, Color textColor, Vec2 compSize,
                                       const std::vector<StyleRun>* runs);

}  // namespace oxle::core::oxta
