// The built-in evaluators that change a value over time: Shake (smooth
// noise), Bounce (an overshoot after each key), Motion (an eased travel from
// a start value), One Frame (offsets on single frames), Linear (a constant
// rate), Anim Curves (a curve over the layer's length) and Audio Reactivity
// (the sound level). Each has the core's evaluator signature; safe on any
// thread.
#pragma once

#include "core/model/modifiers.h"

namespace oxle::modifiers {

// Adds "Amplitude" times noise passing "Frequency" random turns a second,
// one noise per component (both components of a uniform point share one);
// with "Consecutive Frames" on, each run of "Hold Frames" frames holds one
// value.
core::Value shake(const core::Modifier& modifier, const core::Property& property, core::Value value,
                  const core::ModifierTime& context);

// After each key but the first, the speed the property loses there (the
// speed it arrives with less the speed it leaves with) carries on into a
// wave of "Frequency" per second that dies away with "Damping"; "Amplitude"
// 100 keeps the whole of it. "Elastic" swings to and fro through the
// keyframed motion; "Floor" bounces back from it, never through it. Needs
// two keys.
core::Value bounce(const core::Modifier& modifier, const core::Property& property, core::Value value,
                   const core::ModifierTime& context);

// Adds "Start Value" plus "Scale Value" times the share of the chosen curve
// reached at the frame since the in point ("Animation Start", "Animation
// End" and "Animation Duration" count frames).
core::Value motion(const core::Modifier& modifier, const core::Property& property, core::Value value,
                   const core::ModifierTime& context);

// On the frame each entry names, counted from the layer's first or last
// frame, adds that entry's "Value" for that frame alone.
core::Value oneFrame(const core::Modifier& modifier, const core::Property& property, core::Value value,
                     const core::ModifierTime& context);

// Adds "Rate per Second" times the seconds since the in point.
core::Value linear(const core::Modifier& modifier, const core::Property& property, core::Value value,
                   const core::ModifierTime& context);

// Adds "Start Value" plus "Scale Value" times the curve through the two
// handles at the share of the layer's length reached; with "Mirror" the
// curve runs out over the first half and back over the second.
core::Value animCurves(const core::Modifier& modifier, const core::Property& property, core::Value value,
                       const core::ModifierTime& context);

// Adds "Max Value" times the sound level of the chosen layer and band, read
// through the audio level provider (builtin_modifiers.h says how).
core::Value audioReactivity(const core::Modifier& modifier, const core::Property& property, core::Value value,
                            const core::ModifierTime& context);

}  // namespace oxle::modifiers
