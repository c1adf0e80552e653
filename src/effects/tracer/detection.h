// The Tracer's parameters as the engine uses them, its detection of bright
// blobs on a reduced luminance grid, and the tracking that gives each blob a
// track id that stays the same from frame to frame.
//
// Thread rule: the records are plain values; detectBlobs uses the row pool
// and may run on any thread; assignTrackIds takes the instance's lock.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "core/eval/scene.h"
#include "effects/tracer/tracer_canvas.h"

namespace oxle::effects::tracer {

// A colour quantised to 8 bits per channel, straight.
struct Rgb8 {
    float r = 1, g = 1, b = 1;
};

// Every parameter of the effect; lengths marked "x scale" are in texels.
struct TRParams {
    std::int32_t footage = 0;  // 0 "Original", 1 "Transparent"
    bool viewMask = false;
    std::int32_t blobCount = 8;
    double minBlobSize = 0;
    double resolution = 0.2;  // clamped to 0.001..1
    std::int32_t detectionMode = 0;
    double threshMin = 0.5, threshMax = 1;
    double blur = 40;
    double aiConfidence = 0.7, occlusionBias = 0.05;
    bool text = true;
    std::string font = "Consolas", fontStyle = "Regular";
    double textSize = 0.02;
    std::int32_t placement = 0, anchor = 0, justify = 0, metadata = 0;
    std::string customLabel = "TRK ##ID##";
    std::int32_t decimals = 2;
    double lineSpacing = 0.9;
    Rgb8 textColor;
    bool box = false;
    Rgb8 boxColor{0, 0, 0};
    double boxOpacity = 0.7, boxSize = 2;
    bool lines = true;
    std::int32_t connection = 0;
    double connectThreshold = 0.5;
    std::int32_t kCount = 2, lineShape = 0, lineStyle = 0;
    bool arrow = false, splineGuides = false;
    double lineThickness = 1, curvature = 0.5, gapLength = 10, dashLength = 10;
    Rgb8 lineColor;
    bool rectangles = true;
    std::int32_t rectShape = 0;
    double cornerWidth = 0.15, rectThickness = 1;
    Rgb8 rectColor;
    bool cross = true;
    std::int32_t crossShape = 0;
    double crossThickness = 1, crossSize = 10;
    Rgb8 crossColor;
    bool fixPoints = false;
    std::int32_t fixCount = 2, fixConnect = 0;
    bool fixBlobLines = false;
    std::int32_t fixShape = 1;
    double fixSize = 6;
    std::array<std::array<float, 2>, 8> fixPoint{};  // canvas pixels
};

constexpr std::int32_t kRectShapeDepthMap = 7;

// round(clamp(c, 0, 1) x 255) / 255.
float quantise8(double channel);
// The parameters of a scene effect at `scale` texels per layer pixel.
TRParams readParams(const core::SceneEffect& effect, double scale);

struct Blob {
    float area = 0;
    float cx = 0, cy = 0;
    float minX = 0, minY = 0, maxX = 0, maxY = 0;
    float width = 0, height = 0;
    float value = 0;  // mean blurred luminance
    std::int32_t id = 0;
    float depth = 0;
};

struct Track {
    std::int32_t id = 0;
    float cx = 0, cy = 0, width = 0, height = 0;
    std::int32_t lastSeen = 0;
};

// The tracking state of one effect instance.
struct InstanceState {
    std::mutex lock;
    std::vector<Track> tracks;
    std::int32_t nextId = 1;
    std::int32_t lastFrame = std::numeric_limits<std::int32_t>::min();
};

// The detection grid of a cw x ch canvas.
struct GridSize {
    std::int32_t gw = 1, gh = 1;
    float fx = 1, fy = 1;  // canvas pixels per cell
    float k = 1;           // 1 / resolution
};
GridSize gridSize(std::int32_t cw, std::int32_t ch, double resolution);

// What detection gives: the set cells (1 or 0, gw x gh) and the blobs, the
// largest first, at most the blob count, the small ones dropped.
struct Detection {
    GridSize grid;
    std::vector<std::uint8_t> mask;
    std::vector<Blob> blobs;
    double detectMs = 0;  // up to the keep step
};

// Luminance per cell, from a readback grid (gw x gh RGBA floats) or from
// the colour planes of the canvas (exactly one of them).
void luminanceFromGrid(std::span<const float> rgba, const GridSize& grid, std::vector<float>& lum);
void luminanceFromPlanes(const FootagePlanes& planes, std::int32_t cw, std::int32_t ch, const GridSize& grid,
                         std::vector<float>& lum);
// A running-sum box of 2r + 1 cells along rows then columns, edges repeated.
void boxBlur(std::vector<float>& lum, std::int32_t gw, std::int32_t gh, std::int32_t r, std::vector<float>& scratch);
// Labels the set cells 4-connected; labels[i] is 0 for an unset cell, else
// its number 1, 2, ... in order of first appearance. Returns the count.
std::int32_t labelCells(std::span<const std::uint8_t> set, std::int32_t gw, std::int32_t gh,
                        std::vector<std::int32_t>& labels);
// One blob per number, in numbering order.
std::vector<Blob> blobStats(std::span<const std::int32_t> labels, std::int32_t count, std::span<const float> lum,
                            std::int32_t gw, std::int32_t gh, float k);

// The whole detection from the grid or the planes.
Detection detectBlobs(const std::vector<float>* grid, const FootagePlanes* planes, std::int32_t cw, std::int32_t ch,
                      const TRParams& params);

// Gives each blob a track id for frame index `frame` on a canvas cw wide.
void assignTrackIds(InstanceState& state, std::vector<Blob>& blobs, std::int32_t frame, std::int32_t cw);

// The depth estimator: fills a 518 x 518 map and reports whether it did.
// This system's produces no depth.
struct DepthEngine {
    static constexpr std::int32_t kSize = 518;
    static bool compute(std::span<const float> r, std::span<const float> g, std::span<const float> b, std::int32_t cw,
                        std::int32_t ch, std::vector<float>& depth);
};

// Times of one CPU pass in milliseconds.
struct CoreTimes {
    double detect = 0, draw = 0, total = 0;
};

// The CPU pass: detection, tracking, the base of the canvas and the overlay
// (labels through the installed text hooks). Exactly one
// of planes and grid is given. Returns the tracked blobs.
std::vector<Blob> renderCore(const FootagePlanes* planes, std::int32_t cw, std::int32_t ch, Canvas& canvas,
                             const TRParams& params, std::int32_t frame, InstanceState& state,
                             const std::vector<float>* grid, CoreTimes* times = nullptr);

}  // namespace oxle::effects::tracer
