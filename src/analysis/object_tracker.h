// The object tracker: follows a region with the region tracker and keeps it
// anchored to an object found in each frame from a grid of presence logits,
// restarting the region tracker where the object says the region is when
// the two disagree.
// A tracker is a plain value used by one thread at a time; objectView is a
// pure function, safe on any thread.
#pragma once

#include "analysis/region_tracker.h"
#include "analysis/track_data.h"
#include "analysis/track_primitives.h"
#include "core/model/value.h"

#include <cstdint>
#include <vector>

namespace oxle::core::track {

// Where an object is in a picture and how it lies.
struct ObjectView {
    bool found = false;
    Vec2 center;       // picture pixels
    double area = 0;   // square pixels
    double angle = 0;  // degrees, orientation of the main axis
};

// Reduces n x n presence logits (row by row, each the logit times 8) over a
// width x height picture to the object's view; not found for a score not
// above 0, too little presence or a malformed grid.
ObjectView objectView(const std::vector<std::int8_t>& logits, std::int32_t n, float score, std::int32_t width,
                      std::int32_t height);

class ObjectTracker {
public:
    void start(const Gray& picture, const Sample& initial, const ObjectView& view);
    // The sample that the object alone implies; unwraps the object's angle
    // against the last one.
    Sample onObject(const ObjectView& view);
    // One call per frame in order.
    Sample step(const Gray& picture, const ObjectView& view);

    RegionTracker::Options options;  // set by the owner before start
    RegionTracker tracker;
    bool trackerOn = false;  // the region tracker's key frame was usable at its last start
    ObjectView anchor;       // the first view that found the object
    Vec2 offset;             // the tracked point relative to the anchor's centre
    double lastAngle = 0;    // the last object angle, unwrapped
    Sample last;             // the last result

private:
    void restart(const Gray& picture, const Sample& initial);
};

}  // namespace oxle::core::track
