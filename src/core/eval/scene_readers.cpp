#include "core/eval/scene_readers.h"

#include "core/model/layer_kinds.h"
#include "core/eval/property_eval.h"

#include <cstdint>
#include <variant>

namespace oxle::core {

thread_local Time tShutterOffset;

template <>
double get<double>(const Layer& layer, std::string_view name, Time t, double fallback) {
    const Property* property = layer.transformProperty(name);
    if (!property) return fallback;
    const Value v = scopedValue(*property, t);
    double number = 0;
    if (const auto* d = std::get_if<double>(&v)) {
        number = *d;
    } else if (const auto* b = std::get_if<bool>(&v)) {
        number = *b ? 1 : 0;
    } else if (const auto* i = std::get_if<std::int64_t>(&v)) {
        number = static_cast<double>(*i);
    } else {
        return fallback;
    }
    if (transform::isZCompanion(name)) number += zFromModifiers(layer, *property, t);
    return number;
}

}  // namespace oxle::core
