// Turning one glyph outline into another: outlines sampled into closed point
// contours, the contours of two glyphs paired by place, size and
// orientation and put into point-to-point correspondence, and point contours
// turned back into smooth closed curves. The font library's morph
// (FontLibrary::morphLocked) moves the points; these are its pure parts.
// Thread rule: plain values and pure functions, safe on any thread.
#pragma once

#include "render/text/outline.h"

#include <vector>

namespace oxle::render::morph {

// One closed contour sampled at equal distances.
struct Contour {
    std::vector<OutlinePoint> points;  // 16 to 768 samples, the start not repeated
    OutlinePoint centroid;             // mean of the points
    double area = 0;                   // signed area of the polygon of the points
};

// How one base glyph becomes one target glyph.
struct Plan {
    // Per base contour, in base order, the point each of its points moves to
    // (exactly as many as the base contour has).
    std::vector<std::vector<OutlinePoint>> targets;
    // Target contours no base contour was paired with.
    std::vector<Contour> added;
};

// The closed contours of an outline sampled about every `step` units (at
// least 0.001), each contour with 16 to 768 samples. Contours without area
// are dropped. The contours are ordered so that the largest one has a
// positive area; holes keep the opposite sign.
std::vector<Contour> contours(const Outline& path, float step);

// Pairs the base glyph's contours with the target glyph's (same sign of
// area only, cheapest first by place relative to the advance and the size,
// and by size) and aligns each pair point to point. Unpaired base contours
// shrink into a point at the matching place of the target glyph; unpaired
// target contours come back in `added`.
Plan plan(const std::vector<Contour>& base, const std::vector<Contour>& target, float baseAdvance, float targetAdvance,
          float size);

// Point contours as smooth closed curves: quadratic segments through the
// midpoints of consecutive points, each point a control point. Contours of
// fewer than 3 points are left out.
Outline build(const std::vector<std::vector<OutlinePoint>>& contours);

}  // namespace oxle::render::morph
