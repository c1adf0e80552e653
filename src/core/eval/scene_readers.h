// Per-thread state and typed property readers shared by scene evaluation.
// tShutterOffset is thread-local: each evaluating thread has its own.
#pragma once

#include "core/model/project.h"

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

}  // namespace oxle::core
