// What a text layer shows: its source text, or the running clock or counting
// number of an enabled Timer effect ("oxle.textTimer"), plus the font morphs
// of its Font Morph effects ("oxle.textFontMorph"). `timer::format` turns one
// number into the timer's text. Pure functions; safe on any thread.
#pragma once

#include "core/model/project.h"
#include "core/model/text_records.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace oxle::core {

// Gives a property's value at the time being evaluated; the scene builder's
// evaluator applies expressions and modifiers.
using PropertyEvaluator = std::function<Value(const Property&)>;

namespace timer {

// The formatting choices of a timer.
struct Settings {
    std::int32_t type = 0;      // 1 counter, any other value clock
    std::int32_t format = 0;    // clock layout: 0 MM:SS, 1 HH:MM:SS, 2 SS, 3 MM:SS:FF, 4 HH:MM:SS:FF, 5 D:HH:MM:SS
    std::int32_t decimals = 0;  // digits after the decimal point
    bool leadingZeros = true;   // the clock's first field has at least two digits
    std::int32_t numberFormat =
        1;                       // counter separators: 0 1000.5, 1 1,000.5, 2 1.000,5, 3 1 000,5, 4 1'000.5, 5 1000,5
    std::int32_t minDigits = 0;  // counter: least number of integer digits
    bool plus = false;           // "+" before positive values
    bool countDown = false;      // the clock rounds up instead of down
    std::string prefix;
    std::string suffix;

    bool operator==(const Settings&) const = default;
};

// What a timer shows.
struct Shown {
    std::string text;
    bool tabularDigits = true;
    std::string widestText;  // the widest text shown during the layer, digits written as "0"

    bool operator==(const Shown&) const = default;
};

// The text of a value: prefix, sign, number, suffix. A value that is not
// finite shows as zero; a value that rounds to zero shows no sign.
std::string format(const Settings& settings, double value, double fps);

// The timer of a layer at a composition time; nothing when the layer has no
// enabled Timer effect. `fps` is the composition's frames per second.
std::optional<Shown> shownText(const Layer& layer, Time t, double fps, const PropertyEvaluator& evaluate);

}  // namespace timer

// Replaces the style's text by the layer's timer text (keeping the style of a
// run that starts at byte 0) and adds the font morphs of its enabled Font
// Morph effects. A layer without either keeps the style as it is.
void displayedText(const Layer& layer, Time t, double fps, const PropertyEvaluator& evaluate, TextStyle& style);

}  // namespace oxle::core
