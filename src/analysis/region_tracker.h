// The region tracker: follows a track box through consecutive frames by
// tracking corner features frame to frame, checking each forward and
// backward, fitting a similarity with RANSAC and re-anchoring against a key
// frame; it coasts on its last velocity for a few frames when the picture
// gives too little to track.
// A tracker is a plain value used by one thread at a time; different trackers
// are independent.
#pragma once

#include "analysis/track_data.h"
#include "analysis/track_primitives.h"
#include "core/model/value.h"

#include <cstdint>
#include <vector>

namespace oxle::core::track {

class RegionTracker {
public:
    struct Options {
        std::int32_t mode = 0;  // 0 = position only, 1 = position, rotation and scale
        Vec2 size{120, 120};    // the track box, picture pixels
        double search = 60;     // how far the region may move per frame, picture pixels
    };

    // Begins tracking at initial (picture coordinates). Pictures wider than
    // 2,400 samples are tracked at half size.
    void start(const Gray& picture, const Sample& initial);
    // The region in the next frame, in picture coordinates. Not valid with
    // confidence 0 when nothing could be measured or coasted, or when the
    // picture's size differs from the previous one (the state is kept).
    Sample step(const Gray& picture);
    // Makes a working picture the key frame at that state.
    void key(const Gray& picture, const Sample& state);

    Options options;               // as set by the owner
    Options work;                  // at working resolution
    std::int32_t factor = 1;       // down-scaling of the working pictures, 1 or 2
    Gray prev;                     // the previous working picture
    Sample state;                  // working coordinates
    Vec2 velocity;                 // working pixels per frame
    std::int32_t lost = 0;         // frames coasted since the last measured one
    bool usable = true;            // the starting key frame had enough corners
    Gray keyImage;                 // the whole working picture of the key frame
    Sample keySample;              // the state at the key frame
    std::vector<Vec2> keyCorners;  // working coordinates
    Similarity keyToPrev;          // key frame to previous frame

private:
    Gray working(const Gray& picture) const;
    Sample coast();
    Sample reported(const Sample& s) const;
};

}  // namespace oxle::core::track
