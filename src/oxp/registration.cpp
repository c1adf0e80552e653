// What a declared entry becomes in the catalogues, and the functions the
// core calls for plug-in ids: the temporal hook and the modifier function.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include "core/eval/scene.h"
#include "oxp/detail.h"

namespace oxle::oxp::detail {
namespace {

// Turns declared plug-in entries into catalogue descriptors, and calls the plug-ins' functions
// while a scene is evaluated. The descriptors carry ids built from the entry, and the evaluation
// functions use those ids to find the entry again in the shared maps, under the state lock. Calls
// into a plug-in go through guarded() with a CallSite, and a fault is reported through crashed().
// After a failure evaluation carries on without the plug-in's contribution: temporalOffsets
// returns no offsets and modifyValue returns the value it was given.
constexpr int kMaxFrameOffsets = 64;
constexpr const char* kPercentUnit = " %";

// Both limits at zero mean that no range was declared, so -5 to 0 is a range and 0 to 0 is none.
bool hasRange(double min, double max) { return min != 0 || max != 0; }

// A slash separates category levels, so one inside the plug-in's text is replaced to keep a single
// level: "Blur/Soft" becomes "Plugins/Blur-Soft". Null or empty text gives plain "Plugins".
std::string category(const char* text) {
    std::string c = text ? text : "";
    std::replace(c.begin(), c.end(), '/', '-');
    return c.empty() ? "Plugins" : "Plugins/" + c;
}

// Builds the catalogue's description of one effect parameter. The type of defaultValue matters as
// much as its number, since it selects the kind of value held. ranges may be null, in which case
// slider ranges are dropped.
core::EffectParamDesc paramDescriptor(const Entry& entry, const OxleParamDesc& p,
                                      std::vector<core::ExternalParamRange>* ranges) {
    core::EffectParamDesc d;
    d.id = entry.param(p.name);
    d.label = p.label ? p.label : "";
    d.decimals = -1;
    d.dragStep = 0;
    switch (p.type) {
        case OXLE_PARAM_NUMBER:
        case OXLE_PARAM_INTEGER:
        case OXLE_PARAM_ANGLE:
        case OXLE_PARAM_PERCENT:
            d.defaultValue = p.value[0];
            if (hasRange(p.min, p.max)) {
                d.min = p.min;
                d.max = p.max;
            }
            // Integers get 0 decimals. For the other types 2 stays 2, while 0 or less becomes -1,
            // so a plug-in can't ask for zero decimals except by using the integer type.
            d.decimals = p.type == OXLE_PARAM_INTEGER ? 0 : (p.decimals > 0 ? p.decimals : -1);
            d.angle = p.type == OXLE_PARAM_ANGLE;
            if (p.type == OXLE_PARAM_PERCENT) d.unit = kPercentUnit;
            // Comes after the percent default so that a unit given by the plug-in replaces it.
            if (p.unit) d.unit = core::keepString(p.unit);
            if (p.type == OXLE_PARAM_NUMBER && (p.paramFlags & OXLE_PARAM_LAYER_SIZED)) d.layerSizeMode = 2;
            d.exponentialScrub = (p.paramFlags & OXLE_PARAM_EXPONENTIAL) != 0;
            // The slider range is passed on separately and doesn't narrow the min and max set
            // above.
            if (ranges && hasRange(p.sliderMin, p.sliderMax)) ranges->push_back({d.id, p.sliderMin, p.sliderMax});
            break;
        case OXLE_PARAM_CHECKBOX: d.defaultValue = p.value[0] != 0; break;
        case OXLE_PARAM_MENU:
            d.defaultValue = static_cast<std::int64_t>(std::llround(p.value[0]));
            // A null option becomes an empty entry instead of being skipped, so the later options
            // keep their index.
            for (std::int32_t i = 0; i < p.optionCount; ++i) d.options.emplace_back(p.options[i] ? p.options[i] : "");
            break;
        case OXLE_PARAM_COLOR: d.defaultValue = core::Color{p.value[0], p.value[1], p.value[2], p.value[3]}; break;
        case OXLE_PARAM_POINT:
            d.defaultValue = core::Vec2{p.value[0], p.value[1]};
            d.point = true;
            break;
        case OXLE_PARAM_LAYER:
            d.defaultValue = std::int64_t{0};
            d.layerPicker = true;
            break;
        // Types without a case of their own are treated as a plain number, without range, unit or
        // decimals.
        default: d.defaultValue = p.value[0]; break;
    }
    if (p.group && *p.group) d.group = core::keepString(p.group);
    // The plug-in writes conditions with its own parameter names, while the catalogue knows the
    // parameters by their match names.
    if (p.condition && *p.condition) d.condition = core::keepString(rewriteCondition(entry, p.condition));
    return d;
}

// One `OxleModify` call: the record the plug-in sees, then what `valueAt` needs.
struct ModifyCall {
    // Must stay the first member: valueAt gets a pointer to this record and casts it back to the
    // enclosing ModifyCall.
    OxleModify record;
    const core::Property* property = nullptr;
    double inPoint = 0;  // seconds of the layer's in point on the composition clock
};

// Clears the output first, so a value that is neither number nor point, or a point where count is
// 1, reads as zero. A number with count 2 gives (n, 0).
void writeValue(const core::Value& value, std::int32_t count, double* out) {
    for (std::int32_t i = 0; i < count; ++i) out[i] = 0;
    if (const auto* number = std::get_if<double>(&value)) out[0] = *number;
    else if (const auto* point = std::get_if<core::Vec2>(&value); point && count > 1) {
        out[0] = point->x;
        out[1] = point->y;
    }
}

// Called by the plug-in during modify, with t in seconds from the layer's in point. With an in
// point of 2 s, t = 0.5 samples the property at 2.5 s. Either output pointer may be null.
void valueAt(const OxleModify* record, double t, double* value, double* velocity) {
    const auto* call = reinterpret_cast<const ModifyCall*>(record);
    const core::Time time{static_cast<std::int64_t>(std::llround((call->inPoint + t) * core::kTicksPerSecond))};
    const std::int32_t count = record->count;
    if (value) writeValue(call->property->valueAt(time), count, value);
    if (velocity) {
        const std::optional<core::Value> rate = call->property->velocityAt(time);
        writeValue(rate ? *rate : core::Value{}, count, velocity);
    }
}

// Raises an atomic maximum without a lock. A failed exchange reloads seen, so the loop ends as
// soon as this thread has stored its value or another has stored one at least as large.
void raiseMax(std::atomic<std::uint64_t>& max, std::uint64_t value) {
    std::uint64_t seen = max.load();
    while (seen < value && !max.compare_exchange_weak(seen, value)) {}
}

// The lock covers only the lookup. Callers use the returned entry after it is released, so a
// registered entry has to stay alive at the same address.
Entry* findEntry(const std::map<std::string, Entry*, std::less<>>& map, std::string_view id) {
    State& s = state();
    std::lock_guard lock(s.lock);
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

}  // namespace

// Replaces each parameter name in a condition by its match name and keeps the operators.
// "!mode=2&on" becomes "!", the match name of mode, "=2&" and the match name of on.
std::string rewriteCondition(const Entry& entry, std::string_view condition) {
    std::string result;
    std::size_t start = 0;
    while (true) {
        // min() turns "not found" into the end of the text, so the last clause needs no special
        // case. The same is done for "=" below, where a clause without it is all name.
        const std::size_t end = std::min(condition.find('&', start), condition.size());
        std::string_view clause = condition.substr(start, end - start);
        if (start > 0) result += '&';
        if (clause.starts_with('!')) {
            result += '!';
            clause.remove_prefix(1);
        }
        const std::size_t equals = std::min(clause.find('='), clause.size());
        result += paramMatchName(entry.id, clause.substr(0, equals));
        result += clause.substr(equals);
        if (end == condition.size()) break;
        start = end + 1;
    }
    return result;
}

core::EffectDesc effectDescriptor(const Entry& entry, std::vector<core::ExternalParamRange>* ranges) {
    core::EffectDesc d;
    d.id = entry.id;
    d.name = entry.effect.name ? entry.effect.name : "";
    d.category = category(entry.effect.category);
    d.isFilter = true;
    d.kind = core::EffectKind::Effect;
    for (const OxleParamDesc& p : entry.params) d.params.push_back(paramDescriptor(entry, p, ranges));
    return d;
}

core::ModifierDesc modifierDescriptor(const Entry& entry) {
    core::ModifierDesc d;
    d.type = entry.id;
    d.name = entry.modifier.name ? entry.modifier.name : "";
    // Bits other than these two are dropped, so unknown flags from a plug-in don't reach the
    // catalogue.
    d.fits = static_cast<std::int32_t>(entry.modifier.fits & (OXLE_FITS_NUMBER | OXLE_FITS_POINT));
    for (const OxleParamDesc& p : entry.params) {
        core::Property setting;
        setting.match = entry.param(p.name);
        setting.name = p.label ? p.label : "";
        // A checkbox setting holds a bool; every other type is stored as a double, with limits
        // only when a range was declared.
        if (p.type == OXLE_PARAM_CHECKBOX) {
            setting.value = p.value[0] != 0;
        } else {
            setting.value = p.value[0];
            if (hasRange(p.min, p.max)) {
                setting.min = p.min;
                setting.max = p.max;
            }
        }
        setting.expressionEnabled = true;
        // Per-axis settings are also listed by match name, which tells them apart from ordinary
        // numbers.
        if (p.type == OXLE_PARAM_PER_AXIS) d.componentSettings.push_back(setting.match);
        d.settings.push_back(std::move(setting));
    }
    return d;
}

// Asks the plug-in which other frames an effect needs. An unknown id, an entry without
// framesNeeded and a crashed plug-in all give an empty list.
std::vector<double> temporalOffsets(const core::SceneEffect& effect) {
    Entry* entry = findEntry(state().effects, effect.effect);
    if (!entry || !entry->effect.framesNeeded || !entry->bundle || entry->bundle->crashed.load()) return {};
    ParamsView view;
    view.entry = entry;
    view.values = &effect.params;
    view.key = effect.id.value;
    double offsets[kMaxFrameOffsets] = {};
    std::int32_t count = 0;
    const auto framesNeeded = entry->effect.framesNeeded;
    const CallSite site{entry->bundle, entry, "framesNeeded", effect.id.value};
    const std::uint32_t code = guarded(
        [&] {
            count =
                framesNeeded(hostSuite(), view.handle(), effect.layerTime, effect.frameRate, offsets, kMaxFrameOffsets);
        },
        &site);
    if (code != 0) {
        crashed(*entry->bundle, "framesNeeded", code, effect.id.value, entry->displayName());
        return {};
    }
    if (entry->bundle->crashed.load()) return {};  // a fault in its parallelFor
    if (count < 1) return {};
    // The returned count may exceed the buffer, so it is clamped before use: 100 yields the 64
    // offsets that fit.
    return std::vector<double>(offsets, offsets + std::min(count, kMaxFrameOffsets));
}

core::Value modifyValue(const core::Modifier& modifier, const core::Property& property, core::Value value,
                        const core::ModifierTime& time) {
    Entry* entry = findEntry(state().modifiers, modifier.type);
    if (!entry) return value;
    const bool isPoint = std::holds_alternative<core::Vec2>(value);
    Values settings;
    settings.reserve(modifier.settings.size());
    for (const core::Property& setting : modifier.settings) {
        core::Value v = setting.valueAt(time.time);
        // Point settings are scaled only when the modified value is a point too. With a scale of
        // (2, 1), a setting of (10, 10) becomes (20, 10); for a number it stays (10, 10).
        if (auto* point = std::get_if<core::Vec2>(&v); point && isPoint) {
            point->x *= time.pointScale.x;
            point->y *= time.pointScale.y;
        }
        settings.emplace_back(setting.match, std::move(v));
    }
    double numbers[2] = {0, 0};
    std::int32_t count = 0;
    if (const auto* number = std::get_if<double>(&value)) {
        numbers[0] = *number;
        count = 1;
    } else if (const auto* point = std::get_if<core::Vec2>(&value)) {
        numbers[0] = point->x;
        numbers[1] = point->y;
        count = 2;
    } else {
        // Only numbers and points can be modified; other values come back before the plug-in is
        // involved.
        return value;
    }
    ParamsView view;
    view.entry = entry;
    view.values = &settings;
    ModifyCall call;
    // Fields not assigned below reach the plug-in as zero.
    std::memset(&call.record, 0, sizeof call.record);
    call.property = &property;
    // At 5 s with 3 s since the in point this gives 2 s, so a key at 2.5 s is handed over as 0.5.
    // valueAt adds the same offset back, which keeps both on one clock.
    call.inPoint = core::toSeconds(time.time) - time.seconds;
    std::vector<OxleModifyKey> keys;
    keys.reserve(property.keys.size());
    for (const core::Keyframe& key : property.keys) {
        OxleModifyKey k{};
        k.time = core::toSeconds(key.t) - call.inPoint;
        if (const auto* number = std::get_if<double>(&key.v)) {
            k.x = *number;
        } else if (const auto* point = std::get_if<core::Vec2>(&key.v)) {
            k.x = point->x;
            k.y = point->y;
        }
        keys.push_back(k);
    }
    OxleModify& record = call.record;
    record.size = sizeof record;
    record.host = hostSuite();
    record.params = view.handle();
    record.count = count;
    // Input and output at once: the plug-in overwrites numbers in place, while value keeps the
    // original for the failure paths.
    record.value = numbers;
    record.sinceIn = time.seconds;
    record.length = time.span;
    record.frameRate = time.fps;
    record.seed = time.seed;
    // Points into the local vector, so keys must not change until modify has returned.
    record.keys = keys.data();
    record.keyCount = static_cast<std::uint32_t>(keys.size());
    record.valueAt = valueAt;

    if (!entry->bundle || entry->bundle->crashed.load()) return value;
    const auto modify = entry->modifier.modify;
    // Starts as a failure; only a return of 0 from the plug-in accepts the new numbers.
    std::int32_t result = 1;
    const auto start = std::chrono::steady_clock::now();
    const CallSite site{entry->bundle, entry, "modify", 0};
    const std::uint32_t code = guarded([&] { result = modify(&record); }, &site);
    if (code != 0) {
        crashed(*entry->bundle, "modify", code, 0, entry->displayName());
        return value;
    }
    if (entry->bundle->crashed.load()) return value;  // a fault in its parallelFor
    const auto elapsed = static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count());
    // Calls that ended in a fault have returned above and aren't counted, whereas a call that
    // returns non-zero is.
    entry->calls.fetch_add(1);
    entry->totalNs.fetch_add(elapsed);
    raiseMax(entry->maxNs, elapsed);
    // One NaN or infinite component rejects the whole result, so a point is never half modified.
    // The second number is tested only for points.
    if (result != 0 || !std::isfinite(numbers[0]) || (count == 2 && !std::isfinite(numbers[1]))) return value;
    if (count == 1) return numbers[0];
    return core::Vec2{numbers[0], numbers[1]};
}

}  // namespace oxle::oxp::detail
