// The layout of the Duplicate effect: from the effect's evaluated parameters,
// one place per copy of the layer, laid out along a line, around a circle or
// in a grid, each copy turned, scaled, faded, tinted, shifted in time and
// jittered a step further than the one before.
//
// Threads: pure functions, safe on any thread.
#pragma once

#include "core/model/geometry.h"
#include "core/model/value.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace oxle::core::duplicate {

// The most copies one Duplicate effect (and one layer) draws.
constexpr int kMaxCopies = 1000;

// One copy.
struct Place {
    Affine2 matrix;          // in the space of the anchor and position parameters
    double opacity = 1;      // 0..1
    std::int32_t index = 0;  // the copy's number, 0 for the first
    double timeOffset = 0;   // seconds added to the layer's time (0 or negative)
    bool tinted = false;
    Color tint{0, 0, 0, 1};
    std::int32_t blend = 0;  // 0 replace, 1 multiply

    bool operator==(const Place&) const = default;
};

// The places of one Duplicate effect, given its evaluated parameters (the
// first pair with an id counts) and the composition's frames per second.
// Missing parameters and values of another type take their defaults; zero
// copies give an empty list. With "Below Original" (the default) the list
// runs from the highest index down.
std::vector<Place> places(const std::vector<std::pair<std::string, Value>>& params, double fps);

}  // namespace oxle::core::duplicate
