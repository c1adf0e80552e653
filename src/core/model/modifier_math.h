// Numeric building blocks of modifier evaluators: smooth 1D noise, the share
// curves of the Motion modifier, the proximity falloff and push, the One
// Frame frame index and a path sampler. Pure functions and plain values, safe
// on any thread.
#pragma once

#include "core/model/value.h"

#include <cstdint>
#include <vector>

namespace oxle::core {

// Catmull-Rom noise through hashed lattice values, in [-1, 1]. The same seed
// and x always give the same value.
double shakeNoise(std::uint64_t seed, double x);

// The Motion modifier's settings; start, end and duration share the unit of
// motionShare's time argument.
struct MotionParams {
    std::int32_t curve = 0;  // index into motionCurveNames
    double start = 0;
    double end = 0;
    double duration = 0;
    double damping = 0;
    double frequency = 0;
    bool quickEaseIn = false;
};

// The share of the Motion modifier's travel reached at time t.
double motionShare(const MotionParams& params, double t);

// 1 inside the inner radius, easing to 0 at the radius.
double proximityInfluence(double distance, double radius, double falloff);
// How far a point must move outward to leave the radius, rounded softly near it.
double proximityPush(double distance, double radius, double falloff);

struct PathSample {
    double x = 0;
    double y = 0;
    double angle = 0;  // direction in degrees
};

// The point at a share (per cent) of the path's flattened length; a closed
// path wraps, an open one stops at its ends.
PathSample samplePath(const Path& path, double percent);

// A path flattened once for many samples: `at` gives what samplePath gives,
// without flattening the path again. A plain value; const use is safe from
// several threads.
class PathSampler {
public:
    explicit PathSampler(const Path& path);
    PathSample at(double percent) const;

private:
    std::vector<Vec2> points_;
    std::vector<double> cum_;  // length along the flattened path up to each point
    bool closed_ = false;
};

namespace one_frame {

// The 0-based frame index of a 1-based frame number counted from the start,
// or from the end (frame 1 is the last frame).
std::int64_t targetFrame(std::int64_t frame, bool fromEnd, std::int64_t count);

}  // namespace one_frame

}  // namespace oxle::core
