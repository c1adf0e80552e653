// Helpers shared between the document's edit sources; not part of the
// document's interface. UI thread only, like the document.
#pragma once

#include "core/model/project.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core::document_detail {

// The memory a record holds, itself and what it owns, as the undo history
// counts it against its budget (document_memory.cpp).
std::size_t heldBytes(const Property& property);
std::size_t heldBytes(const EffectInstance& effect);
std::size_t heldBytes(const StyleRun& run);
std::size_t heldBytes(const Marker& marker);
std::size_t heldBytes(const Time& time);
std::size_t heldBytes(const Layer& layer);
std::size_t heldBytes(const Item& item);
std::size_t heldBytes(const std::vector<Item>& items);

// What an edit changed on one layer, kept in place of two whole copies: the
// changed properties of its contents, transform and material lists by
// position, its effects when they changed, its timing, and the rest of the
// layer (with those lists left empty) when more than its timing changed. Lists that changed shape are
// kept whole, as the rest.
struct LayerPatch {
    struct PropertyChange {
        std::vector<Property> Layer::*list;
        std::size_t index;
        Property before;
        Property after;
    };
    ObjectId layer;
    std::vector<PropertyChange> properties;
    std::optional<std::vector<EffectInstance>> effectsBefore;
    std::optional<std::vector<EffectInstance>> effectsAfter;
    // When the rest changed only in its timing, that alone is kept.
    struct Timing {
        Time in, out, start, sourceIn, sourceOut;
    };
    std::optional<Timing> timingBefore;
    std::optional<Timing> timingAfter;
    std::unique_ptr<Layer> restBefore;  // on the heap: most patches have none
    std::unique_ptr<Layer> restAfter;
    bool whole = false;  // the rest holds the whole layer
};

// The patch from a layer to its edited form; empty (no properties, effects or
// rest) when they are equal.
LayerPatch diffLayer(const Layer& before, Layer after);
bool emptyPatch(const LayerPatch& patch);
// Puts the patch's after state on the layer, or its before state.
void applyLayerPatch(Layer& layer, const LayerPatch& patch, bool forward);
std::size_t heldBytes(const LayerPatch& patch);

// A property that is a setting: it cannot be keyed, given an expression or
// given a modifier. Renderer settings of a composition (layer 0) never are.
bool settingRef(const PropertyRef& ref);

// Trims a retimed video layer to new in and out points, moving its source
// span with them and stopping at the source's ends; false, leaving the layer
// as it was, when less than one source frame would remain.
bool trimVideo(const Project& project, Layer& layer, Time in, Time out);

// Gives copied layers new ids (each layer, then its effects, in order) and
// redirects the layer references inside them: to the copy when the id names
// another copied layer, else kept when `keep` says so, else 0.
void remapCopies(Project& project, std::vector<Layer>& layers, const std::function<bool(ObjectId)>& keep);

// A composition's width and height.
Vec2 compSize(const CompData& comp);

// Keeps a layer's place relative to the frame's centre when its composition
// changes size from oldSize to newSize; a full-frame solid stays full-frame.
void refitLayer(Layer& layer, Vec2 oldSize, Vec2 newSize);

// Moves every key of the property, and of its modifiers' settings, by offset.
void shiftKeys(Property& property, Time offset);

// The name of a duplicated composition: the name without a trailing " (n)",
// then " (1)", " (2)" ... for the first that no composition item has.
std::string duplicateCompName(const Project& project, std::string_view name);

// The name of a duplicated layer in the composition: the name without a
// trailing " n", then one more than the highest such number in use ("Box 2").
std::string duplicateLayerName(const CompData& comp, std::string_view name);

// A composition name no composition item of the project and no name in
// `taken` has: the name itself, else the name, " " and 2, 3 ... ("Title 2").
std::string freeCompName(const Project& project, std::string_view name, const std::vector<std::string>& taken);

// The samples a bake keeps as keys: n samples of `dims` components each
// (values holds them one after another), at the given times in seconds.
// The first and the last are always kept; a span gets another key where a
// sample strays more than `tolerance` from the straight line between the
// span's kept ends. Returns the kept indices in order.
std::vector<std::size_t> thinKeys(const std::vector<double>& values, std::size_t dims,
                                  const std::vector<double>& seconds, double tolerance);

// The length of a hanging rope between ends `distance` apart whose length
// setting is `percent` of that distance, with a little slack.
double ropeLength(double distance, double percent);

// How far below the middle of a and b the control point of the quadratic
// bezier from a to b lies so that the curve is `length` long; 0 when the
// rope is (nearly) taut.
double ropeSag(Vec2 a, Vec2 b, double length);

}  // namespace oxle::core::document_detail
