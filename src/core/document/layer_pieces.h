// The pieces of one layer a user copies for pasting onto other layers:
// whole effects, single properties, modifiers, expressions and a text
// animator. Plain values; the application state keeps one as its clipboard.
#pragma once

#include "core/model/boxed.h"
#include "core/model/project.h"

#include <string>
#include <vector>

namespace oxle::core {

// A property as copied; `effect` is the catalogue id of the effect instance
// that held it, empty for a property of the layer itself.
struct CopiedProperty {
    std::string effect;
    Property property;

    bool operator==(const CopiedProperty&) const = default;
};

// A modifier with the match name of the property it sat on.
struct CopiedModifier {
    std::string effect;
    std::string match;
    Modifier modifier;

    bool operator==(const CopiedModifier&) const = default;
};

// An expression text with the match name of the property it sat on.
struct CopiedExpression {
    std::string effect;
    std::string match;
    std::string expression;

    bool operator==(const CopiedExpression&) const = default;
};

struct LayerPieces {
    std::vector<EffectInstance> effects;
    std::vector<CopiedProperty> properties;
    std::vector<CopiedModifier> modifiers;
    std::vector<CopiedExpression> expressions;
    OptionalBox<oxta::Setup> textAnimator;
    Time layerIn;  // the source layer's in point when it was copied

    bool operator==(const LayerPieces&) const = default;
};

}  // namespace oxle::core
