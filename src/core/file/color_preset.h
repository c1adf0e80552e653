// A saved colour look: a grade and a list of effects taken from a layer,
// with every layer reference cleared so the look can go onto any layer.
// Pure functions; safe on any thread.
#pragma once

#include "core/model/project.h"

#include <optional>
#include <vector>

namespace oxle::core {

struct ColorPreset {
    std::optional<grade::Grade> grade;    // empty when the source layer had none
    std::vector<EffectInstance> effects;  // in the layer's order, layer references cleared to 0

    bool operator==(const ColorPreset&) const = default;
};

// The same test as grade::canGrade.
bool canHoldColorPreset(const Project& project, const Layer& layer);

// The layer's grade with its input set to "auto" (a look never carries the
// source's colour space) and copies of its effects pointing at no layer.
ColorPreset makeColorPreset(const Layer& layer);

}  // namespace oxle::core
