// The built-in effect descriptors, one function per category. Each gives its
// effects as written (own parameters only), with the slider ranges and the
// visibility conditions of its parameters that the registry applies when it
// assembles the catalogue. The registry puts the effects into catalogue order
// and completes them; these functions are called once, during that build.
#pragma once

#include "core/catalogue/effect_catalogue.h"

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

Category blurChannelTimeDepth();      // blur_channel_time_depth.cpp
Category masksTrackingColor();        // masks_tracking_color.cpp
Category stylizeColourAndEdges();     // stylize_colour_and_edges.cpp
Category stylizeHalftoneCrtTracer();  // stylize_halftone_crt_tracer.cpp
Category generatorsLight();           // generators_light.cpp
Category layerStyles();               // layer_styles.cpp
Category glitchRepeat();              // glitch_repeat.cpp
Category distort();                   // distort.cpp
Category textControls();              // text_controls.cpp
Category soundThreeD();               // sound_3d.cpp
Category elementsPhysics();           // elements_physics.cpp

// An effect of the category "Stylize", which two of the files above describe.
EffectDesc stylize(const char* id, const char* name,
                   std::vector<EffectParamDesc> params);  // stylize_colour_and_edges.cpp

}  // namespace oxle::core::builtin
