// How dragging a number with the mouse changes it: the DragSpec of a
// property (value units per pixel, linear, logarithmic or exponential
// movement, whole numbers, the typical range a drag of about 400 pixels
// sweeps), the value reached after a drag, and the scale that dragging a
// corner of a layer's box gives.
//
// Threads: safe on any thread. The table of typical ranges and the set of
// built-in parameter ids are built once on first use and only read afterwards.
#pragma once

#include "core/model/project.h"

#include <cstdint>

namespace oxle::core {

struct DragSpec {
    std::int32_t kind = 0;  // 0 linear, 1 logarithmic, 2 exponential
    double step = 1;        // value units per pixel of a linear drag; the value's precision for every kind
    double scale = 1;       // logarithmic: the knee of the mapping in value units
    double rate = 0;        // logarithmic: mapped units per pixel
    bool whole = false;     // the dragged value is rounded to whole numbers
    double low = 0;         // the typical range
    double high = 0;

    bool operator==(const DragSpec&) const = default;
};

// The drag of a property, from its id, label, limits and effect parameter.
DragSpec dragSpec(const Property& property);
// The drag of a modifier setting on the property the modifier acts on.
DragSpec modifierDragSpec(const Property& setting, const Property& target);

// The value after dragging `px` pixels (signed) from `start`.
double dragValue(const DragSpec& spec, double start, double px);
// The pixels a drag takes to sweep the typical range.
double typicalSweep(const DragSpec& spec);

// The scale after dragging a corner of a layer's box from `corner` to
// `pointer` while `fixed` stays put; uniform unless `free`.
Vec2 scaleFromCorner(Vec2 fixed, Vec2 corner, Vec2 pointer, Vec2 scale, bool free);

// Tidy steps: the first of 0.0001, 0.00025, 0.0005, 0.001 ... 0.5, 1, 2, 5, 10
// that is not below x (with a little slack); 10 beyond.
double niceStep(double x);
// The first of p, 2p, 5p, 10p (p the power of ten at or below x) not below x; 1 for x <= 0.
double niceUp(double x);

}  // namespace oxle::core
