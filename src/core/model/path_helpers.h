// Helpers over the model's bezier paths: exact bounds, automatic smooth
// tangents, depth tangents and the sampling of a path in three dimensions
// into spines (the seventh value of a vertex is its depth). The in-between
// path of two path keys is `lerp` in keyframes.h. Pure functions, safe on any
// thread.
#pragma once

#include "core/model/value.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace oxle::core {

// The axis-aligned box of a path; `empty` (with min and max at 0) only for a
// path without vertices.
struct PathBounds {
    Vec2 min;
    Vec2 max;
    bool empty = true;

    bool operator==(const PathBounds&) const = default;
};

// One continuous sampled stretch of a path.
struct Spine {
    std::vector<Vec3> points;   // x, y and depth
    std::vector<double> along;  // each point's distance along the whole path / its total length
    bool closed = false;        // the stretch is the whole of a closed path

    bool operator==(const Spine&) const = default;
};

// The box of every vertex and of every segment's extreme points (the closing
// segment too when the path is closed).
PathBounds pathBounds(const Path& path);

// Grows the box by one cubic segment: its end points and the points where
// the curve turns on either axis (not its control points).
void growByCubic(PathBounds& box, Vec2 p0, Vec2 c1, Vec2 c2, Vec2 p3);

// Sets smooth tangents on vertex `index` of `target` from the positions in
// `source`; does nothing unless both have the same count n > 1 and index < n.
void smoothVertex(Path& target, const Path& source, std::size_t index);

// A copy with smooth tangents on every vertex; positions and depths are kept.
Path smoothed(const Path& path);

// One (in, out) pair of depth tangents per vertex, so that the depth follows
// the same cubic as x and y.
std::vector<std::pair<double, double>> pathDepthTangents(const Path& path);

// The path sampled in 3D and cut to the stretch from `start` to `end`
// (fractions of its length), shifted by `offset` and wrapped; a stretch that
// wraps past the end continues in the same spine on a closed path and in a
// second one on an open path.
std::vector<Spine> pathSpine(const Path& path, double start, double end, double offset);

}  // namespace oxle::core
