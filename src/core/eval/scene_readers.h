// Per-thread state and typed property readers shared by scene evaluation.
// tShutterOffset is thread-local: each evaluating thread has its own. The
// readers go through scopedValue, so expressions and modifiers apply; they
// never throw and fall back to the given default for a missing property or a
// value of another type. Safe on any thread.
#pragma once

#include "core/model/project.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace oxle::core {

// The offset of the motion-blur sample being evaluated from its frame time
// (sample time - frame time); 0 outside a sample. Layer span tests use
// t - tShutterOffset, so a sample belongs to the frame it is taken for.
extern thread_local Time tShutterOffset;

// A transform property of the layer read as a number at t (through
// scopedValue, so expressions and modifiers apply); a z companion adds the
// z offset of its point's modifiers. The fallback when the property is
// missing or holds no number (bools read as 0 or 1, integers as numbers).
template <typename T>
T get(const Layer& layer, std::string_view name, Time t, T fallback);

template <>
double get<double>(const Layer& layer, std::string_view name, Time t, double fallback);

// A contents property of the layer at t: its value when it is of the result
// type, otherwise the fallback (white for colours).
template <typename T>
T contentAt(const Layer& layer, std::string_view name, Time t, T fallback);
template <typename T>
T contentAt(const Layer& layer, std::string_view name, Time t);

template <>
bool contentAt<bool>(const Layer& layer, std::string_view name, Time t, bool fallback);
template <>
std::string contentAt<std::string>(const Layer& layer, std::string_view name, Time t, std::string fallback);
template <>
Color contentAt<Color>(const Layer& layer, std::string_view name, Time t);

// The value of a contents property at t; nothing when the layer has none.
std::optional<Value> contentValue(const Layer& layer, std::string_view name, Time t);
// A number of a value: doubles, bools as 0 or 1 and integers; nothing otherwise.
std::optional<double> numberOf(const Value& v);
// A contents property as a number (numberOf), or the fallback.
double contentNumber(const Layer& layer, std::string_view name, Time t, double fallback);
// A contents property holding a menu index; nothing when missing or of another type.
std::optional<std::int64_t> contentMenu(const Layer& layer, std::string_view name, Time t);

}  // namespace oxle::core
