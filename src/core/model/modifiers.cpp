/*
 * Keeps two process-wide tables, modifier descriptors and evaluator functions, and runs a
 * property's modifiers over a value. The evaluators are stored apart from the descriptors, under
 * key prefixes, so a type can be listed with nothing to compute it. applyModifiers looks up an
 * evaluator for each enabled modifier and feeds its result into the next. zModifiers prepares a
 * matching chain for a point's separate z property by turning per-component settings into plain
 * numbers. Each table has its own lock, and applyModifiers holds neither while an evaluator runs.
 */
#include "core/model/modifiers.h"

#include "core/model/keyframes.h"
#include "core/model/modifier_settings.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <shared_mutex>

namespace oxle::core {

namespace {

// Choices are stored as 64-bit integers because readers such as modifierSettingShown test for
// exactly that alternative.
Value enumValue(std::int64_t v) { return Value{v}; }

// Runs while the catalogue's static instance is being constructed, so nothing called from here may
// reach catalogue() again, as findModifier does.
std::vector<ModifierDesc> builtinTypes() {
    std::vector<ModifierDesc> types;
    auto add = [&types](const char* type, const char* name, std::vector<Property> settings) {
        ModifierDesc desc;
        desc.type = type;
        desc.name = name;
        desc.settings = std::move(settings);
        types.push_back(std::move(desc));
    };
    add("shake", "Shake",
        {makeProperty("shake.amplitude", "Amplitude", 50.0, 0.0),
         makeProperty("shake.frequency", "Frequency", 2.0, 0.0),
         makeProperty("shake.consecutive", "Consecutive Frames", false),
         makeProperty("shake.holdFrames", "Hold Frames", 2.0, 1.0, 100.0)});
    add("bounce", "Bounce",
        {makeProperty("bounce.amplitude", "Amplitude", 100.0, 0.0, 500.0),
         makeProperty("bounce.frequency", "Frequency", 2.0, 0.0, 12.0),
         makeProperty("bounce.damping", "Damping", 4.0, 0.0, 20.0),
         makeProperty("bounce.style", "Style", enumValue(0))});
    add("motion", "Motion",
        {makeProperty("motion.curve", "Curve", enumValue(0)), makeProperty("motion.damping", "Damping", 6.0, 0.0),
         makeProperty("motion.frequency", "Frequency", 10.0, 0.0),
         makeProperty("motion.quickEaseIn", "Quick Ease In", true),
         makeProperty("motion.startValue", "Start Value", 0.0), makeProperty("motion.scaleValue", "Scale Value", 0.0),
         makeProperty("motion.start", "Animation Start", 0.0), makeProperty("motion.endFrame", "Animation End", 100.0),
         makeProperty("motion.duration", "Animation Duration", 60.0, 1.0)});
    add("oneFrame", "One Frame", one_frame::entry(1, Property{}));
    add("linear", "Linear", {makeProperty("linear.rate", "Rate per Second", 0.0)});
    add("animCurves", "Anim Curves",
        {makeProperty("animCurves.start", "Start Value", 0.0), makeProperty("animCurves.scale", "Scale Value", 0.0),
         makeProperty("animCurves.mirror", "Mirror", false),
         makeProperty("animCurves.handle1", "Curve In", Vec2{1.0 / 3.0, 1.0 / 3.0}),
         makeProperty("animCurves.handle2", "Curve Out", Vec2{2.0 / 3.0, 2.0 / 3.0})});
    add("audioReactivity", "Audio Reactivity",
        {makeProperty("audio.layer", "Audio Layer", enumValue(0)), makeProperty("audio.band", "Band", enumValue(0)),
         makeProperty("audio.max", "Max Value", 0.0), makeProperty("audio.release", "Release", 30.0, 0.0, 100.0),
         makeProperty("audio.smoothing", "Smoothing", 0.0, 0.0, 100.0),
         makeProperty("audio.consecutive", "Consecutive Frames", false),
         makeProperty("audio.holdFrames", "Hold Frames", 2.0, 1.0, 100.0)});
    add("proximity", "Proximity",
        {makeProperty("proximity.target", "Target Layer", enumValue(0)),
         makeProperty("proximity.mode", "Mode", enumValue(0)), makeProperty("proximity.amount", "Amount", 0.0),
         makeProperty("proximity.radius", "Radius", 0.25, 0.0),
         makeProperty("proximity.falloff", "Falloff", 50.0, 0.0, 100.0)});
    add("track", "Tracker", {makeProperty("track.layer", "Tracker Layer", enumValue(0))});
    add("polyline", "Polyline",
        {makeProperty("polyline.layer", "Polyline Layer", enumValue(0)),
         makeProperty("polyline.progress", "Progress", 0.0)});
    return types;
}

// The catalogue: a deque, so that appending never moves a descriptor.
struct Catalogue {
    // Built-in types go in first, which fixes their place in the listing and makes
    // registerModifiers drop a plug-in type of the same name.
    Catalogue() {
        for (ModifierDesc& desc : builtinTypes()) types.push_back(std::move(desc));
    }
    std::shared_mutex mutex;
    std::deque<ModifierDesc> types;
};

Catalogue& catalogue() {
    static Catalogue instance;
    return instance;
}

struct EvaluatorTable {
    std::shared_mutex mutex;
    std::map<std::string, std::shared_ptr<const ModifierFn>, std::less<>> byKey;
    AudioLevelProvider audio;
};

EvaluatorTable& evaluators() {
    static EvaluatorTable table;
    return table;
}

// The evaluator serving a type, shared so that it can run outside the lock.
std::shared_ptr<const ModifierFn> evaluatorFor(std::string_view type) {
    EvaluatorTable& table = evaluators();
    std::shared_lock lock(table.mutex);
    // The map is sorted, so a shorter key comes before a longer one that starts with it: with
    // "shake" and "shake2" both filled, type "shake2" is served by "shake". Entries without a
    // function are passed over and the search goes on.
    for (const auto& [key, fn] : table.byKey) {
        if (fn && *fn && type.starts_with(key)) return fn;
    }
    return nullptr;
}

bool isPoint(const Property& p) { return std::holds_alternative<Vec2>(p.value); }
bool isNumber(const Property& p) { return std::holds_alternative<double>(p.value); }

}  // namespace

std::vector<const ModifierDesc*> builtinModifiers() {
    Catalogue& c = catalogue();
    std::shared_lock lock(c.mutex);
    std::vector<const ModifierDesc*> all;
    all.reserve(c.types.size());
    for (const ModifierDesc& desc : c.types) all.push_back(&desc);
    return all;
}

const ModifierDesc* findModifier(std::string_view type) {
    Catalogue& c = catalogue();
    std::shared_lock lock(c.mutex);
    for (const ModifierDesc& desc : c.types) {
        // The pointer outlives the lock because descriptors are only appended: push_back on a
        // deque leaves existing elements in place.
        if (desc.type == type) return &desc;
    }
    return nullptr;
}

bool canModify(const Property& property) { return isNumber(property) || isPoint(property); }

bool modifierFits(std::string_view type, const Property& property) {
    if (!canModify(property)) return false;
    // A nonzero mask overrides the name rules below. With fits 1, a number passes (1 & 1) and a
    // point fails (1 & 2 is 0).
    if (const ModifierDesc* desc = findModifier(type); desc && desc->fits != 0)
        return isPoint(property) ? (desc->fits & 2) != 0 : (desc->fits & 1) != 0;
    const std::string_view match = property.match;
    if (type == "polyline") return match == "transform.position" || match == "transform.rotation";
    if (type == "track")
        return match == "transform.position" || match == "transform.rotation" || match == "transform.scale";
    return true;
}

// One lock covers the whole batch. Each descriptor is also checked against those just appended, so
// of two equal types in one call the first stays.
void registerModifiers(std::vector<ModifierDesc> descriptors) {
    Catalogue& c = catalogue();
    std::unique_lock lock(c.mutex);
    for (ModifierDesc& desc : descriptors) {
        const bool present =
            std::any_of(c.types.begin(), c.types.end(), [&desc](const ModifierDesc& d) { return d.type == desc.type; });
        if (!present) c.types.push_back(std::move(desc));
    }
}

void setExternalModifier(std::string key, ModifierFn evaluator) {
    // A running evaluation holds the old function through its own shared_ptr, so replacing it does
    // not cut off a call in progress. Storing an empty function makes evaluatorFor skip the key.
    auto shared = std::make_shared<const ModifierFn>(std::move(evaluator));
    EvaluatorTable& table = evaluators();
    std::unique_lock lock(table.mutex);
    table.byKey.insert_or_assign(std::move(key), std::move(shared));
}

void setAudioLevelProvider(AudioLevelProvider provider) {
    EvaluatorTable& table = evaluators();
    std::unique_lock lock(table.mutex);
    table.audio = std::move(provider);
}

AudioLevelProvider audioLevelProvider() {
    EvaluatorTable& table = evaluators();
    std::shared_lock lock(table.mutex);
    // Returning a copy lets the caller run the provider after the lock is released.
    return table.audio;
}

// The position in this list is the motion.curve value, and modifierSettingShown tests those
// numbers, so the order must match its tests.
const std::vector<std::string>& motionCurveNames() {
    static const std::vector<std::string> names{"Linear",    "Ease Out", "Ease Out Elastic",
                                                "Easy Ease", "Ease In",  "Ease In Elastic"};
    return names;
}

const EffectInstance* trackerOf(const Layer& layer) {
    for (const EffectInstance& effect : layer.effects) {
        if (effect.effect == "oxle.tracker") return &effect;
    }
    return nullptr;
}

// A layer cannot follow its own tracker. Position needs only a tracker on the other layer; any
// other property also needs tracker.mode to be 1, read from the stored value without regard to
// time. Which properties can take a tracker at all is decided by modifierFits, not here.
bool trackerFits(const Project& project, ObjectId comp, ObjectId trackerLayer, ObjectId layer,
                 std::string_view propertyId) {
    if (trackerLayer == layer) return false;
    const Layer* tracker = project.layer(comp, trackerLayer);
    if (!tracker) return false;
    const EffectInstance* instance = trackerOf(*tracker);
    if (!instance) return false;
    if (propertyId == "transform.position") return true;
    const Property* mode = instance->param("tracker.mode");
    if (!mode) return false;
    const auto* value = std::get_if<std::int64_t>(&mode->value);
    return value && *value == 1;
}

Value applyModifiers(const Property& property, Value value, const ModifierTime& context) {
    if (!canModify(property)) return value;
    for (const Modifier& modifier : property.modifiers) {
        if (!modifier.enabled) continue;
        // fn keeps the function alive for the call and no lock is held, so an evaluator may itself
        // call audioLevelProvider, which locks the same table.
        if (const auto fn = evaluatorFor(modifier.type)) value = (*fn)(modifier, property, value, context);
    }
    // Limiting happens once, after the last modifier, so values in between may leave the range.
    // With a maximum of 100, a chain that reaches 130 and then takes off 50 ends at 80, not at 50.
    return clampToRange(property, std::move(value));
}

std::optional<Property> zModifiers(const Property& point, const Property& zCompanion, Vec2 unit) {
    if (point.modifiers.empty()) return std::nullopt;
    Property z = zCompanion;
    // The companion's own modifiers and expression are dropped, so the result carries only
    // modifiers derived from the point.
    z.modifiers.clear();
    z.expression.clear();
    const double scale = std::abs(unit.x);
    for (const Modifier& modifier : point.modifiers) {
        if (!modifier.enabled || modifier.type == "polyline" || modifier.type == "track") continue;
        Modifier copy;
        copy.type = modifier.type;
        copy.enabled = modifier.enabled;
        for (const Property& s : modifier.settings) {
            if (isZSetting(s.match)) continue;
            if (isComponentSetting(s.match) && std::holds_alternative<Vec2>(s.value)) {
                if (const Property* zs = modifier.setting(zSetting(s.match))) {
                    // The z setting is stored under the base id: a motion.startValue of (10, 20)
                    // with a motion.startValue.z of 5 becomes a plain motion.startValue of 5.
                    Property replaced = *zs;
                    replaced.match = s.match;
                    copy.settings.push_back(std::move(replaced));
                } else {
                    // Without a z setting the z part gets a zero amount; clearing the keys keeps
                    // the animated points out as well.
                    Property zero = s;
                    zero.value = 0.0;
                    zero.keys.clear();
                    copy.settings.push_back(std::move(zero));
                }
            } else if (s.match == "shake.amplitude" && unit.x != 1) {
                // Turns an amplitude in point units into z units: 0.05 with unit.x 1920 gives 96.
                // Keyframe values are scaled along with the stored value so that both stay in the
                // same unit.
                Property scaled = s;
                if (auto* v = std::get_if<double>(&scaled.value)) *v *= scale;
                for (Keyframe& key : scaled.keys) {
                    if (auto* v = std::get_if<double>(&key.v)) *v *= scale;
                }
                copy.settings.push_back(std::move(scaled));
            } else {
                copy.settings.push_back(s);
            }
        }
        z.modifiers.push_back(std::move(copy));
    }
    if (z.modifiers.empty()) return std::nullopt;
    return z;
}

}  // namespace oxle::core
