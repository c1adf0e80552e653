/*
 * Contents reads go through contentValue, which finds the property and evaluates it at t; the
 * typed readers then check which type the Value holds. Only numberOf converts between types, and
 * get and contentNumber build on it. No reader here subtracts tShutterOffset.
 */
#include "core/eval/scene_readers.h"

#include "core/model/layer_kinds.h"
#include "core/eval/property_eval.h"

#include <cstdint>
#include <utility>
#include <variant>

namespace oxle::core {

thread_local Time tShutterOffset;

// A NaN double is returned as a number, so a caller's fallback does not replace it.
std::optional<double> numberOf(const Value& v) {
    if (const auto* d = std::get_if<double>(&v)) return *d;
    if (const auto* b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    if (const auto* i = std::get_if<std::int64_t>(&v)) return static_cast<double>(*i);
    return std::nullopt;
}

template <>
double get<double>(const Layer& layer, std::string_view name, Time t, double fallback) {
    const Property* property = layer.transformProperty(name);
    if (!property) return fallback;
    const std::optional<double> number = numberOf(scopedValue(*property, t));
    if (!number) return fallback;
    // The modifier offset is added only to a number that was read: 10 with an offset of 5 gives
    // 15, while a missing property gives the bare fallback.
    if (transform::isZCompanion(name)) return *number + zFromModifiers(layer, *property, t);
    return *number;
}

std::optional<Value> contentValue(const Layer& layer, std::string_view name, Time t) {
    const Property* p = layer.contentsProperty(name);
    if (!p) return std::nullopt;
    return scopedValue(*p, t);
}

double contentNumber(const Layer& layer, std::string_view name, Time t, double fallback) {
    const auto v = contentValue(layer, name, t);
    if (!v) return fallback;
    return numberOf(*v).value_or(fallback);
}

// Nothing is converted: a stored 2.0 gives nothing here but 2 through contentNumber.
std::optional<std::int64_t> contentMenu(const Layer& layer, std::string_view name, Time t) {
    const auto v = contentValue(layer, name, t);
    if (!v) return std::nullopt;
    if (const auto* i = std::get_if<std::int64_t>(&*v)) return *i;
    return std::nullopt;
}

template <>
bool contentAt<bool>(const Layer& layer, std::string_view name, Time t, bool fallback) {
    const auto v = contentValue(layer, name, t);
    if (const auto* b = v ? std::get_if<bool>(&*v) : nullptr) return *b;
    return fallback;
}

template <>
std::string contentAt<std::string>(const Layer& layer, std::string_view name, Time t, std::string fallback) {
    auto v = contentValue(layer, name, t);
    // v is a non-const local so that its string can be moved out, not copied.
    if (auto* s = v ? std::get_if<std::string>(&*v) : nullptr) return std::move(*s);
    return fallback;
}

template <>
Color contentAt<Color>(const Layer& layer, std::string_view name, Time t) {
    const auto v = contentValue(layer, name, t);
    if (const auto* c = v ? std::get_if<Color>(&*v) : nullptr) return *c;
    // Callers cannot tell this white from a stored one; contentValue keeps the difference.
    return Color{1, 1, 1, 1};
}

}  // namespace oxle::core
