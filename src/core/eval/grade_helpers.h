// Which layers can carry a colour grade, the grade a layer effectively has,
// whether it changes the picture at all, the input colour space it starts
// from, and the process-wide before-and-after bypass of every grade.
//
// Threads: everything but the bypass pair is a pure function, safe on any
// thread. The bypass is one atomic flag: the UI thread sets it, scene
// evaluation reads it on any thread.
#pragma once

#include "core/model/project.h"

#include <string>

namespace oxle::core::grade {

// An adjustment layer that is not a composition layer, or a footage layer
// that is not sound only and shows footage without audioOnly.
bool canGrade(const Project& project, const Layer& layer);

// The input colour space id the grade works from: "rec709" for an adjustment
// layer, the grade's own input unless it is "auto", else the footage's
// colour profile when it has one, else "rec709".
std::string resolvedInput(const Project& project, const Layer& layer, const Grade& grade);

// The before-and-after switch; false at start.
void setBypass(bool on);
bool bypassed();

// The layer's grade (a default one when it has none). While bypassed, a
// neutral grade that keeps the input, the tone mapping, the mesh size and
// the number of warp points, so the picture still gets its input transform.
Grade effective(const Layer& layer);

// Whether the colour corrector must run on the layer: it can be graded, and
// its effective grade corrects something or its input is not "rec709".
bool active(const Project& project, const Layer& layer);

}  // namespace oxle::core::grade
