// Keyframe evaluation: blending of values, the cubic-bezier ease curve of a
// key segment, the range limit of a property and the "is it animated" test.
// Property::valueAt, velocityAt, keyframeAt and hasModifiers (declared with
// Property) are defined here too. Pure functions, safe on any thread.
#pragma once

#include "core/model/project.h"

namespace oxle::core {

// a + (b - a) * t for numbers, points and colours (alpha included); bools,
// integers and texts hold a. Values of different alternatives give a. t is
// not clamped.
Value lerp(const Value& a, const Value& b, double t);

// Paths of the same vertex count and closed flag blend all seven numbers of
// every vertex; any other pair gives a copy of a.
Path lerp(const Path& a, const Path& b, double t);

// The eased share at t (clamped to 0..1) of the curve through (0, 0), p1, p2
// and (1, 1). The x values are clamped to 0..1, the y values are not, so the
// result may overshoot.
double easeAt(EaseHandle p1, EaseHandle p2, double t);

// The slope dy/dx of the same curve at t; +-1,000,000 where the curve runs
// vertically.
double easeSlopeAt(EaseHandle p1, EaseHandle p2, double t);

// Numbers and both components of points limited to the property's min and
// max (min first, so min > max gives max); NaN and other types unchanged.
Value clampToRange(const Property& property, Value v);

// Whether the property rows mark the property as animated: it has keys, an
// expression text (enabled or not), or a modifier setting with keys or an
// expression text.
bool showsAsAnimated(const Property& property);

}  // namespace oxle::core
