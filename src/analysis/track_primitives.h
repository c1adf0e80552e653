// The building blocks of the trackers: single-channel pictures, image
// pyramids with gradients, the corner finder, pyramidal Lucas-Kanade and the
// similarity fit with RANSAC. Pure functions on values, safe on any thread;
// the per-pixel loops spread over the shared parallelFor.
#pragma once

#include "analysis/track_data.h"
#include "core/model/value.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace oxle::core::track {

// A single-channel picture: width x height samples, rows from the top, no
// padding. The value range is the caller's choice.
struct Gray {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<float> pixels;
};

// One pyramid level: the picture and its horizontal and vertical gradients.
struct Level {
    Gray image;
    Gray gradX;
    Gray gradY;
};

// Maps (x, y) to (a x - b y + tx, b x + a y + ty): a shift, a turn and a
// uniform scale.
struct Similarity {
    double a = 1;
    double b = 0;
    double tx = 0;
    double ty = 0;
};

// The picture has a size and exactly width x height samples.
bool wellFormed(const Gray& g);

// The sample at (x, y), repeating the nearest edge sample outside.
float sampleAt(const Gray& g, std::int32_t x, std::int32_t y);

// The w x h picture whose sample (i, j) is g's sample (x + i, y + j).
Gray crop(const Gray& g, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h);
// Half the size (at least 1 x 1); each sample is the mean of a 2 x 2 block.
Gray halved(const Gray& g);
// Level 0 is the picture; each further level is binomially filtered and
// decimated by 2. Stops at `levels` levels or after the first level narrower
// or lower than 24 samples.
std::vector<Level> pyramid(const Gray& picture, std::int32_t levels);

// Shi-Tomasi corners inside the region's turned box (shrunk by 3 pixels), at
// least 6 pixels apart, strongest first, at most count. The level covers the
// picture area whose top-left corner is origin; the region and the corners
// are in picture coordinates.
std::vector<Vec2> corners(const Level& level, const Sample& region, Vec2 size, Vec2 origin, std::size_t count);

// Follows point from pyramid a into pyramid b starting from guess; on success
// the point lies at point + shift in b. Fails on a textureless patch or when
// the iteration diverges.
bool lucasKanade(const std::vector<Level>& a, const std::vector<Level>& b, Vec2 point, Vec2 guess, Vec2& shift);

// The largest set of pairs that one similarity carries from `from` to `to`
// within threshold, found by a repeatable random search; empty when no
// similarity could be fitted.
std::vector<std::size_t> ransacInliers(const std::vector<Vec2>& from, const std::vector<Vec2>& to, double threshold);
// The least-squares similarity over the chosen pairs; none for fewer than two
// pairs or when the from-points coincide.
std::optional<Similarity> fitSimilarity(const std::vector<Vec2>& from, const std::vector<Vec2>& to,
                                        const std::vector<std::size_t>& indices);
// second, then first.
Similarity compose(const Similarity& first, const Similarity& second);

Vec2 apply(const Similarity& s, Vec2 p);
double scaleOf(const Similarity& s);
// Radians.
double angleOf(const Similarity& s);

}  // namespace oxle::core::track
