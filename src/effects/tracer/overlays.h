// The Tracer's overlay over the base: rectangles, the lines joining blobs
// and fix points, fix-point markers, crosses and labels, drawn through the
// canvas primitives in a fixed order.
//
// Thread rule: pure functions of their arguments; drawing runs on the
// calling thread and touches only the canvas given.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "effects/tracer/detection.h"
#include "effects/tracer/tracer_canvas.h"
#include "effects/tracer/tracer_effect.h"

namespace oxle::effects::tracer {

// Choice values of the parameters the overlay reads.
enum RectShape : std::int32_t {
    kRectangle,
    kCorner,
    kRectangleCross,
    kCircle,
    kCoordSystem,
    kInvert,
    kMask,
    kDepthMap
};
enum ConnectionMode : std::int32_t { kNearestNeighbor, kKNearest, kDelaunay, kCenterStar };
enum LineShape : std::int32_t { kStraight, kCurved, kSpline, kCircuit };
enum LineStyle : std::int32_t { kSolid, kDashed, kDotted, kDashDot };
enum Metadata : std::int32_t { kCoords, kWidthHeight, kTrackId, kArea, kAspect, kValue, kDataBlock, kCustom };

// Digits after the point in label numbers are held to 0..kMaxDecimals.
constexpr std::int32_t kMaxDecimals = 20;
// At most this many fix points are used.
constexpr std::int32_t kMaxFixPoints = 8;
// The style walk takes at most this many dash steps per segment.
constexpr std::int32_t kMaxDashSteps = 4096;
// Dots per segment and samples per curve are held below this, so that a fix
// point far outside the canvas cannot ask for billions of them.
constexpr std::int32_t kMaxSamples = 1 << 16;

struct Pt {
    float x = 0, y = 0;
};

// The blob pairs joined by the connection mode, in drawing order.
std::vector<std::pair<std::int32_t, std::int32_t>> connectionPairs(std::span<const Blob> blobs, const TRParams& params,
                                                                   std::int32_t cw, std::int32_t ch);
// `start`, then the points in nearest-first order (the first of equal
// squared distances wins).
std::vector<Pt> nearestWalk(Pt start, std::vector<Pt> rest);
// The route of one connection from p0 to p1 for the line shape.
std::vector<Pt> connectionPath(Pt p0, Pt p1, const TRParams& params);
// Fix points in use: min(fix count, 8), 0 when negative.
std::int32_t fixPointCount(const TRParams& params);

// The text lines of a blob's label on a canvas cw wide.
std::vector<std::string> labelLines(const Blob& blob, const TRParams& params, std::int32_t cw);

// One connection: its route, style, filled circuit pieces and arrow.
void drawConnection(Canvas& canvas, Pt p0, Pt p1, const TRParams& params);
// A Catmull-Rom path through the points, with guides and arrows.
void drawSplinePath(Canvas& canvas, std::span<const Pt> points, const TRParams& params);

// Everything over the base for the blobs; `footage` is what "Mask" windows
// show on a CPU canvas, `text` the label hooks.
void drawOverlay(Canvas& canvas, std::span<const Blob> blobs, const TRParams& params, const FootagePlanes* footage,
                 std::int32_t cw, std::int32_t ch, const TextRaster& text);

}  // namespace oxle::effects::tracer
