// The text block of a text layer's scene layer: its style and displayed
// text, the text scramble, the colour and metrics, the text animator's
// per-character states, the text effects, and the letter poses of text
// layers that the physics simulation drives. Steps of sceneLayer.
//
// Threads: safe on any thread, several at once; they read the project only.
#pragma once

#include "core/model/project.h"
#include "core/model/text_animator.h"
#include "core/eval/scene.h"

#include <cstdint>
#include <string>

namespace oxle::core {

// One text scramble, its parameters read.
struct ScrambleSettings {
    double progress = 1;          // 0..1; letters revealed up to here stay
    std::int32_t characters = 0;  // 0 letters, 1 letters and digits, 2 digits, 3 symbols, 4 binary
    bool randomOrder = false;     // letters are revealed in random order, not left to right
    std::uint64_t step = 0;       // the replacement pattern changes with every step
    std::uint64_t base = 0;       // the seed sum of the effect instance
};

// Replaces the ASCII bytes not yet revealed by characters of the set, in
// place. Spaces and line breaks stay, and so does every byte of 0x80 and
// above, so multi-byte characters (and broken UTF-8) keep their bytes and
// the text's length and offsets never change.
void scrambleText(std::string& text, const ScrambleSettings& settings);

// The grouping of animated characters a setup asks for: the last of the
// Out and In sides (in that order) that is active and animates size or a
// rotation decides: 1 words, 2 lines, 0 single characters.
std::int32_t animatorGrouping(const oxta::Setup& setup);

// Fills `out.text` and `out.size` for a text layer at its evaluation time te.
void fillText(const Project& project, const CompData& comp, const Layer& layer, Time te, const SceneCamera& camera,
              SceneLayer& out);

// The poses the physics simulation gives the letters of a text layer with
// the physics switch, once `out.matrix` is set; nothing for other layers or
// a projective matrix.
void letterPoses(const CompData& comp, const Layer& layer, Time te, SceneLayer& out);

}  // namespace oxle::core
