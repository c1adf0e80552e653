// The text effects that move, turn, scale, colour and fade the letters of a
// text layer instead of filtering its picture: flicker, random colour,
// random letter, random words, arc, wave and text on path. They edit the
// per-character states of a scene layer's text block after the text
// animator has made them. Their randomness, and the text scramble's, comes
// from one keyed hash of a seed, an index and a channel, so every thread
// draws the same letters for the same document.
//
// Threads: safe on any thread, several at once; reads the project and the
// glyph-layout hook, writes only the scene layer it is given.
#pragma once

#include "core/model/project.h"
#include "core/model/text_records.h"
#include "core/eval/scene.h"

#include <cstdint>

namespace oxle::core {

namespace text_hash {

// The channels of the keyed hash.
enum Channel : std::uint64_t {
    RotX = 0,
    RotY = 1,
    RotZ = 2,
    MoveX = 3,
    MoveY = 4,
    MoveZ = 5,
    Size = 6,
    Colour = 7,
    Flicker = 8,
    ScrambleReveal = 9,
    ScrambleChar = 10,
};

// The splitmix64 finaliser.
std::uint64_t mix(std::uint64_t z);
// The key of unit n on a channel under a seed sum; arithmetic wraps.
std::uint64_t key(std::uint64_t seed, std::uint64_t n, std::uint64_t channel);
// mix(key) as a number in [0, 1).
double unit(std::uint64_t seed, std::uint64_t n, std::uint64_t channel);
// A whole number >= 0 of a double: rounded half away from zero, 0 for NaN
// and negatives, saturated at the top.
std::uint64_t count(double v);
// The seed sum of an effect instance: max(round(seed), 0) + id * 7919.
std::uint64_t seedSum(double seed, ObjectId instance);

}  // namespace text_hash

// The height of a measured text block: ascent + descent plus the line
// height for every line after the first.
double textBlockHeight(const TextMetrics& m);

// An enabled effect instance whose catalogue entry is of the text kind.
bool isEnabledTextEffect(const EffectInstance& effect);

// Splits the text block's style text into units and makes their states with
// the text animator at t; `seed` orders its random modes.
void makeTextStates(const CompData& comp, const Layer& layer, Time t, std::int32_t seed, SceneText& text);

// Applies the layer's enabled text effects, in list order, to the text block
// of `out` (a text layer's scene layer at time t, measured as `metrics`):
// makes units and states when missing, sets the camera zoom and raises the
// reach. A layer with the physics switch, or without a text effect this step
// handles, is left untouched.
void applyTextEffects(const Project& project, const CompData& comp, const Layer& layer, Time t,
                      const SceneCamera& camera, const TextMetrics& metrics, SceneLayer& out);

}  // namespace oxle::core
