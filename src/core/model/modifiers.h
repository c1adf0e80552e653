// The modifier system: the process-wide catalogue of modifier types (the ten
// built-in types, then the types plug-ins register), the table of modifier
// evaluators, the audio level provider, and the application of a property's
// modifiers to a value.
//
// Threads: everything here is safe on any thread. Registration may happen
// while other threads evaluate: the catalogue and the evaluator table are
// guarded by reader-writer locks, and an evaluator runs outside the lock.
// Descriptors never move and are never removed, so a pointer handed out stays
// valid for the life of the process. Evaluators must themselves be safe to
// call from several threads at once.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core {

// One modifier type.
struct ModifierDesc {
    std::string type;                            // stored in Modifier::type; unique in the catalogue
    std::string name;                            // display name
    std::vector<Property> settings;              // a new modifier's settings, in display order
    std::int32_t fits = 0;                       // bit 0 numbers, bit 1 points; 0: the built-in rules decide
    std::vector<std::string> componentSettings;  // plug-in settings that follow the property's components

    bool operator==(const ModifierDesc&) const = default;
};

// The context handed to every modifier evaluator; only withModifiers builds it.
struct ModifierTime {
    Time time;               // the composition time evaluated
    double seconds = 0;      // since the layer's in point (composition time without a layer)
    double span = 0;         // the layer's length; the composition's without a layer; 0 without either
    double fps = 30;         // the composition's frame rate
    std::uint64_t seed = 0;  // per-property random seed
    Vec2 pointScale{1, 1};   // the reference size of point amounts, (width, -height)
    bool uniform = false;    // the property is a uniform point ("transform.scale")
    const Project* project = nullptr;
    ObjectId comp;
    ObjectId layer;
};

// Computes a modifier's result from its settings, its property, the value so
// far and the context.
using ModifierFn = std::function<Value(const Modifier&, const Property&, Value, const ModifierTime&)>;

// The sound level source of audio-reactive evaluators: the project, two ids,
// a band and three real parameters whose meaning the evaluator and the
// provider agree on.
using AudioLevelProvider =
    std::function<double(const Project&, ObjectId, ObjectId, std::int32_t, double, double, double)>;

// All descriptors, built-in first, then registered ones in registration order.
std::vector<const ModifierDesc*> builtinModifiers();
// The descriptor of exactly that type, or null.
const ModifierDesc* findModifier(std::string_view type);
// The property's value is a number or a point.
bool canModify(const Property& property);
// Whether a type may be put on a property.
bool modifierFits(std::string_view type, const Property& property);
// Appends plug-in descriptors; a type already present keeps its first descriptor.
void registerModifiers(std::vector<ModifierDesc> descriptors);

// Stores an evaluator under a key, replacing the one stored there. A
// modifier is served by the first key, in ascending order, that is a prefix
// of its type and holds a function.
void setExternalModifier(std::string key, ModifierFn evaluator);
void setAudioLevelProvider(AudioLevelProvider provider);
// A copy of the provider as set; empty when none is.
AudioLevelProvider audioLevelProvider();

// "Linear", "Ease Out", "Ease Out Elastic", "Easy Ease", "Ease In", "Ease In Elastic".
const std::vector<std::string>& motionCurveNames();

// The layer's first "oxle.tracker" instance (enabled or not), or null.
const EffectInstance* trackerOf(const Layer& layer);
// Whether the tracker on the tracker layer can drive that property of the layer.
bool trackerFits(const Project& project, ObjectId comp, ObjectId trackerLayer, ObjectId layer,
                 std::string_view propertyId);

// The value passed through the property's enabled modifiers in order, then
// limited to its range. Values of other types than number and point pass
// unchanged and unlimited; a type no evaluator serves leaves the value as it is.
Value applyModifiers(const Property& property, Value value, const ModifierTime& context);

// The z companion carrying the modifiers that the point property's enabled
// modifiers (other than polyline and track) give its z part, or nothing.
// Only unit.x is used, to scale a shake amplitude given in point units.
std::optional<Property> zModifiers(const Property& point, const Property& zCompanion, Vec2 unit);

}  // namespace oxle::core
