/*
 * Evaluates visibility conditions by cutting the text into views at each "&" and testing the
 * clauses from left to right, stopping at the first that fails. effectParamShown picks the source
 * of the answer and hands descriptor text to paramConditionHolds, which calls clauseHolds per
 * clause. Parameter values are reduced to one double at the requested time, so an animated
 * parameter can show or hide rows as time moves.
 */
#include "core/catalogue/param_conditions.h"

#include "core/catalogue/effect_catalogue.h"
#include "core/model/project.h"
#include "core/catalogue/rig_pins.h"

#include <charconv>
#include <optional>
#include <system_error>

namespace oxle::core {

namespace {

// A parameter's value as the number a condition tests.
double conditionNumber(const Value& v) {
    // Switches become 1 or 0 and a string counts as 1 unless empty. Any other kind of value gives
    // 0, so a bare clause on it fails.
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1 : 0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    if (const auto* s = std::get_if<std::string>(&v)) return s->empty() ? 0 : 1;
    return 0;
}

// A list item read as a whole decimal number; nothing for any other text.
std::optional<double> listNumber(std::string_view item) {
    double x = 0;
    const char* last = item.data() + item.size();
    const auto [end, ec] = std::from_chars(item.data(), last, x);
    // Parsing "2px" succeeds but stops at the "p", so the end check is what rejects it.
    if (ec != std::errc() || end != last) return std::nullopt;
    return x;
}

// Compares exactly, without tolerance: "1|3" holds for 3 but not for 2.5. Empty items are skipped,
// so "1||3" reads the same as "1|3".
bool listHolds(std::string_view list, double x) {
    while (!list.empty()) {
        const std::size_t bar = list.find('|');
        const std::string_view item = list.substr(0, bar);
        if (!item.empty()) {
            if (const std::optional<double> n = listNumber(item); n && *n == x) return true;
        }
        // Must come before the prefix is removed: npos + 1 wraps to 0, which would leave the list
        // unchanged and loop forever.
        if (bar == std::string_view::npos) break;
        list.remove_prefix(bar + 1);
    }
    return false;
}

bool clauseHolds(std::string_view clause, const EffectInstance& instance, Time t, const Layer* layer,
                 const Project* project) {
    const bool negated = clause.starts_with('!');
    if (negated) clause.remove_prefix(1);
    if (clause.empty()) return true;
    if (clause == "@picture") {
        if (!layer || !project) return true;
        // For a sound layer the plain clause gives true == false and fails, while the negated one
        // gives true == true and holds.
        return isSoundLayer(*project, *layer) == negated;
    }
    if (clause == "@text") {
        if (!layer) return true;
        return (layer->kind == LayerKind::Text) != negated;
    }
    const std::size_t eq = clause.find('=');
    const Property* p = instance.param(clause.substr(0, eq));
    // Returns before the negation is applied, so "!id" also holds when the parameter is missing.
    if (!p) return true;
    const double x = conditionNumber(p->valueAt(t));
    const bool holds = eq == std::string_view::npos ? x != 0 : listHolds(clause.substr(eq + 1), x);
    return holds != negated;
}

}  // namespace

// The word "never" is special only as the whole text. Inside a longer condition it is looked up as
// a parameter id.
bool paramConditionHolds(std::string_view condition, const EffectInstance& instance, Time t, const Layer* layer,
                         const Project* project) {
    if (condition == "never") return false;
    while (true) {
        const std::size_t amp = condition.find('&');
        if (!clauseHolds(condition.substr(0, amp), instance, t, layer, project)) return false;
        if (amp == std::string_view::npos) return true;
        condition.remove_prefix(amp + 1);
    }
}

bool effectParamShown(const EffectInstance& instance, std::string_view paramId, Time t, const Layer* layer,
                      const Project* project) {
    if (const ParamVisibilityHook& hook = paramVisibilityHook()) {
        if (const std::optional<bool> answer = hook(instance, paramId)) return *answer;
    }
    // Only ids with a known pin setting take this branch; others go on to the descriptor lookup.
    if (rig::pinTemplate(paramId)) return rig::pinSettingShown(instance, paramId, t);
    const EffectParamDesc* p = findEffectParam(paramId);
    if (!p || !p->condition || !*p->condition) return true;
    return paramConditionHolds(p->condition, instance, t, layer, project);
}

}  // namespace oxle::core
