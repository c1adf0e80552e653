// The built-in effect descriptors, one function per category. Each gives its
// effects as written (own parameters only), with the slider ranges and the
// visibility conditions of its parameters that the registry applies when it
// assembles the catalogue. The registry puts the effects into catalogue order
// and completes them; these functions are called once, during that build.
#pragma once

#include "core/effect_catalogue.h"

#include <vector>

namespace oxle::core::builtin {

// A built-in parameter's slider range; used only to derive its drag step.
struct RangeRow {
    const char* id;
    double min;
    double max;
};

// A visibility condition the registry sets on a built-in parameter.
struct ConditionRow {
    const char* id;
    const char* condition;
};

struct Category {
    std::vector<EffectDesc> effects;
    std::vector<RangeRow> ranges;
    std::vector<ConditionRow> conditions;
};

Category blurChannelTimeDepth();  // effects_blur.cpp
Category masksTrackingColor();    // effects_masks.cpp
Category stylizeFirst();          // effects_stylize_a.cpp
Category stylizeSecond();         // effects_stylize_b.cpp
Category generatorsLight();       // effects_generators.cpp
Category layerStyles();           // effects_layer_styles.cpp
Category glitchRepeat();          // effects_glitch.cpp
Category distort();               // effects_distort.cpp
Category textControls();          // effects_text.cpp
Category soundThreeD();           // effects_sound_3d.cpp
Category elementsPhysics();       // effects_elements.cpp

}  // namespace oxle::core::builtin
