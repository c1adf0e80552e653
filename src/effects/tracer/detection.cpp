/*
 * Finds bright or dark regions in a picture, gives them ids that last across frames, and draws
 * them. Each frame is reduced to a coarse luminance grid, blurred, and thresholded into a mask
 * whose connected cells become blobs measured in canvas pixels. The largest blobs are kept and
 * matched against the tracks in InstanceState, the only data carried from one frame to the next
 * and guarded by its lock. renderCore runs these steps in order, lays down the base picture or the
 * mask, and then has the overlay drawn from the numbered blobs. Parameters are read beforehand by
 * readParams, which also brings pixel lengths to canvas scale.
 */
#include "effects/tracer/detection.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string_view>

#include "effects/toolkit.h"
#include "effects/tracer/row_pool.h"
#include "effects/tracer/overlays.h"

namespace oxle::effects::tracer {
namespace {

// The weights add up to 1, so a grey pixel keeps its own value and the thresholds apply to it
// directly.
constexpr float kLumR = 0.2126f, kLumG = 0.7152f, kLumB = 0.0722f;
// Tracks survive gaps of up to this many frames between tracked frames.
constexpr std::int64_t kMaxFrameGap = 10;
// A track last seen in frame 10 is kept through frame 18 and dropped in frame 19. Matching runs
// before the dropping, so after a jump of 9 or 10 frames an old track can still be picked up.
constexpr std::int32_t kTrackLife = 8;
// Part of the matching distance, as a share of the canvas width: 60 pixels on a canvas 1000 wide.
constexpr float kMatchWidthFraction = 0.06f;

std::string text(const core::SceneEffect& effect, const char* id, const char* fallback) {
    const core::Value* v = effect.param(id);
    if (v) {
        if (const auto* s = std::get_if<std::string>(v)) return *s;
    }
    return fallback;
}

// Alpha is dropped; the opacity settings are separate parameters.
Rgb8 colour(const core::SceneEffect& effect, const char* id, core::Color fallback) {
    const core::Color c = color(effect, id, fallback);
    return {quantise8(c.r), quantise8(c.g), quantise8(c.b)};
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN becomes 0, and the clamp comes
// before the cast because converting a double outside the 32-bit range is undefined.
std::int32_t rounded(double v) {
    const double r = std::round(v);
    if (!(r == r)) return 0;
    return static_cast<std::int32_t>(std::clamp(r, -2147483648.0, 2147483647.0));
}

double msSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Root of a label, halving the path on the way.
std::int32_t findRoot(std::vector<std::int32_t>& parent, std::int32_t x) {
    while (parent[x] != x) {
        parent[x] = parent[parent[x]];
        x = parent[x];
    }
    return x;
}

// The mask cell under canvas column or row v, in the draw kernel's maths.
std::int32_t maskCell(std::int32_t v, std::int32_t cells, std::int32_t size) {
    // With 4 cells across 10 pixels, column 9 gives 9 x 0.4 = 3.6, hence cell 3. The clamp below
    // catches a product that rounds up to the cell count. Keep this in float: another precision
    // could pick a different cell at a boundary than the draw kernel does.
    const float at = static_cast<float>(v) * (static_cast<float>(cells) / static_cast<float>(size));
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(cells - 1, std::max<std::int64_t>(0, static_cast<std::int64_t>(at))));
}

}  // namespace

// Snaps a channel to the nearest of 256 levels: 0.5 becomes 127.5, rounds to 128 and returns
// 128/255, about 0.502. NaN counts as 0, and values outside 0 to 1 are clamped, so highlights
// above 1 are lost.
float quantise8(double channel) {
    const double c = std::isnan(channel) ? 0.0 : std::clamp(channel, 0.0, 1.0);
    return static_cast<float>(std::round(c * 255.0) / 255.0);
}

// `scale` is canvas pixels per layer pixel. It multiplies the lengths given in layer pixels, such
// as thickness, dash, gap and marker sizes, while fractions and counts pass through unchanged. A
// new length parameter needs the same factor, or its size on the layer would vary with the render
// resolution.
TRParams readParams(const core::SceneEffect& e, double scale) {
    TRParams p;
    const core::Color white{1, 1, 1, 1}, black{0, 0, 0, 1};
    p.footage = static_cast<std::int32_t>(choice(e, "tracer.footage", 0));
    p.viewMask = flag(e, "tracer.viewMask", false);
    p.blobCount = rounded(number(e, "tracer.blobCount", 8));
    p.minBlobSize = number(e, "tracer.minBlobSize", 0);
    p.resolution = number(e, "tracer.resolution", 0.2);
    (void)choice(e, "tracer.tracking", 0);  // luminance is the only mode
    p.detectionMode = 0;
    p.threshMin = number(e, "tracer.threshMin", 0.5);
    p.threshMax = number(e, "tracer.threshMax", 1);
    p.blur = number(e, "tracer.blur", 40);
    p.aiConfidence = number(e, "tracer.aiConfidence", 0.7);
    p.occlusionBias = number(e, "tracer.occlusionBias", 0.05);
    p.text = flag(e, "tracer.text", true);
    p.font = text(e, "tracer.font", "Consolas");
    p.fontStyle = text(e, "tracer.fontStyle", "Regular");
    p.textSize = number(e, "tracer.textSize", 0.02);
    p.placement = static_cast<std::int32_t>(choice(e, "tracer.placement", 0));
    p.anchor = static_cast<std::int32_t>(choice(e, "tracer.anchor", 0));
    p.justify = static_cast<std::int32_t>(choice(e, "tracer.justify", 0));
    p.metadata = static_cast<std::int32_t>(choice(e, "tracer.metadata", 0));
    p.customLabel = text(e, "tracer.customLabel", "TRK ##ID##");
    p.decimals = static_cast<std::int32_t>(wholeIn(number(e, "tracer.decimals", 2), 2, 0, kMaxDecimals));
    p.lineSpacing = number(e, "tracer.lineSpacing", 0.9);
    p.textColor = colour(e, "tracer.textColor", white);
    p.box = flag(e, "tracer.box", false);
    p.boxColor = colour(e, "tracer.boxColor", black);
    p.boxOpacity = number(e, "tracer.boxOpacity", 0.7);
    p.boxSize = number(e, "tracer.boxSize", 2) * scale;
    p.lines = flag(e, "tracer.lines", true);
    p.connection = static_cast<std::int32_t>(choice(e, "tracer.connection", 0));
    p.connectThreshold = number(e, "tracer.connectThreshold", 0.5);
    p.kCount = rounded(number(e, "tracer.kCount", 2));
    p.lineShape = static_cast<std::int32_t>(choice(e, "tracer.lineShape", 0));
    p.lineStyle = static_cast<std::int32_t>(choice(e, "tracer.lineStyle", 0));
    p.arrow = flag(e, "tracer.arrow", false);
    p.splineGuides = flag(e, "tracer.splineGuides", false);
    p.lineThickness = number(e, "tracer.lineThickness", 1) * scale;
    p.curvature = number(e, "tracer.curvature", 0.5);
    p.gapLength = number(e, "tracer.gapLength", 10) * scale;
    p.dashLength = number(e, "tracer.lineLength", 10) * scale;
    p.lineColor = colour(e, "tracer.lineColor", white);
    p.rectangles = flag(e, "tracer.rectangles", true);
    p.rectShape = static_cast<std::int32_t>(choice(e, "tracer.rectShape", 0));
    p.cornerWidth = number(e, "tracer.cornerWidth", 0.15);
    p.rectThickness = number(e, "tracer.rectThickness", 1) * scale;
    p.rectColor = colour(e, "tracer.rectColor", white);
    p.cross = flag(e, "tracer.cross", true);
    p.crossShape = static_cast<std::int32_t>(choice(e, "tracer.crossShape", 0));
    p.crossThickness = number(e, "tracer.crossThickness", 1) * scale;
    p.crossSize = number(e, "tracer.crossSize", 10) * scale;
    p.crossColor = colour(e, "tracer.crossColor", white);
    p.fixPoints = flag(e, "tracer.fixPoints", false);
    p.fixCount = rounded(number(e, "tracer.fixCount", 2));
    p.fixConnect = static_cast<std::int32_t>(choice(e, "tracer.fixConnect", 0));
    p.fixBlobLines = flag(e, "tracer.fixBlobLines", false);
    p.fixShape = static_cast<std::int32_t>(choice(e, "tracer.fixShape", 1));
    p.fixSize = number(e, "tracer.fixSize", 6) * scale;
    // Default places as fractions of the layer bounds, in the same order as the ids below; the two
    // arrays are read with one index.
    static constexpr std::array<std::array<double, 2>, 8> kFixFractions{
        {{0, 1}, {1, 0}, {0.05, 0.05}, {0.95, 0.05}, {0.5, 0.95}, {0.5, 0.05}, {0.05, 0.5}, {0.95, 0.5}}};
    static constexpr std::array<const char*, 8> kFixIds{"tracer.fixPoint1", "tracer.fixPoint2", "tracer.fixPoint3",
                                                        "tracer.fixPoint4", "tracer.fixPoint5", "tracer.fixPoint6",
                                                        "tracer.fixPoint7", "tracer.fixPoint8"};
    const core::Vec2 origin = boundsOrigin(e), size = boundsSize(e);
    for (std::size_t i = 0; i < kFixIds.size(); ++i) {
        const core::Vec2 fallback{origin.x + size.x * kFixFractions[i][0], origin.y + size.y * kFixFractions[i][1]};
        const core::Vec2 v = point(e, kFixIds[i], fallback);
        // Moves the point from layer coordinates to the canvas, whose origin is the corner of the
        // bounds. For bounds of 200 x 100 at (0, 0) and scale 0.5, the fifth default (0.5, 0.95)
        // is (100, 95) in the layer and (50, 47.5) here.
        p.fixPoint[i] = {static_cast<float>((v.x - origin.x) * scale), static_cast<float>((v.y - origin.y) * scale)};
    }
    return p;
}

// fx and fy are the exact canvas pixels per cell after rounding down, used for sampling, while k
// is the nominal cell size, used for measuring blobs. A width of 101 at resolution 0.2 gives 20
// cells, fx = 5.05 and k = 5. A NaN resolution means full size, and each side has at least one
// cell, so the divisions never meet zero.
GridSize gridSize(std::int32_t cw, std::int32_t ch, double resolution) {
    const double g = std::clamp(std::isnan(resolution) ? 1.0 : resolution, 0.001, 1.0);
    GridSize s;
    s.gw = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(static_cast<double>(cw) * g)));
    s.gh = std::max<std::int32_t>(1, static_cast<std::int32_t>(std::floor(static_cast<double>(ch) * g)));
    s.fx = static_cast<float>(cw) / static_cast<float>(s.gw);
    s.fy = static_cast<float>(ch) / static_cast<float>(s.gh);
    s.k = static_cast<float>(1.0 / g);
    return s;
}

// Expects the picture already reduced to this grid, four floats per cell row by row and at least
// gw x gh of them; the span's length is not checked. Alpha plays no part.
void luminanceFromGrid(std::span<const float> rgba, const GridSize& grid, std::vector<float>& lum) {
    const std::size_t n = static_cast<std::size_t>(grid.gw) * static_cast<std::size_t>(grid.gh);
    lum.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float* px = rgba.data() + i * 4;
        lum[i] = kLumR * px[0] + kLumG * px[1] + kLumB * px[2];
    }
}

// Takes one canvas pixel per cell without averaging. With fx = 5.05, cell 19 reads column 95
// (95.95 cut down), and the min keeps float rounding from stepping past the last row or column.
// Each task writes only its own grid row, so the rows can run in parallel.
void luminanceFromPlanes(const FootagePlanes& planes, std::int32_t cw, std::int32_t ch, const GridSize& grid,
                         std::vector<float>& lum) {
    lum.resize(static_cast<std::size_t>(grid.gw) * static_cast<std::size_t>(grid.gh));
    parallelRows(grid.gh, [&](std::int32_t y) {
        const std::int32_t row = std::min(ch - 1, static_cast<std::int32_t>(grid.fy * static_cast<float>(y)));
        for (std::int32_t x = 0; x < grid.gw; ++x) {
            const std::int32_t col = std::min(cw - 1, static_cast<std::int32_t>(grid.fx * static_cast<float>(x)));
            const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(cw) + col;
            lum[static_cast<std::size_t>(y) * grid.gw + x] =
                kLumR * planes.r[i] + kLumG * planes.g[i] + kLumB * planes.b[i];
        }
    });
}

// Blurs rows into scratch and then columns back into lum, which together equal a square window of
// 2r + 1 cells a side. The running sum makes the cost per cell independent of r.
void boxBlur(std::vector<float>& lum, std::int32_t gw, std::int32_t gh, std::int32_t r, std::vector<float>& scratch) {
    if (r <= 0) return;
    scratch.resize(lum.size());
    const float norm = 1.0f / static_cast<float>(2 * r + 1);
    // One line of n samples at `stride` apart from src into dst, the window
    // kept as a running sum.
    const auto line = [r, norm](const float* src, float* dst, std::int32_t n, std::size_t stride) {
        // Reading past either end repeats the edge sample, so the window always has 2r + 1 terms
        // and borders do not darken.
        const auto at = [&](std::int32_t i) { return src[static_cast<std::size_t>(std::clamp(i, 0, n - 1)) * stride]; };
        float sum = 0;
        for (std::int32_t i = -r; i <= r; ++i) sum += at(i);
        for (std::int32_t i = 0; i < n; ++i) {
            // Stores first, then slides the window by one: the sample entering on the right is
            // added and the one leaving on the left is taken off. For 3, 0, 0 with r = 1 the sums
            // are 6, 3, 0 and the output is 2, 1, 0.
            dst[static_cast<std::size_t>(i) * stride] = sum * norm;
            sum += at(i + r + 1) - at(i - r);
        }
    };
    const auto w = static_cast<std::size_t>(gw);
    parallelRows(gh, [&](std::int32_t y) { line(lum.data() + y * w, scratch.data() + y * w, gw, 1); });
    // Reads what the row pass wrote, so that pass must be complete before this one starts. Columns
    // are w samples apart, and each task touches just its own.
    parallelRows(gw, [&](std::int32_t x) { line(scratch.data() + x, lum.data() + x, gh, w); });
}

// Labels in two passes. The first hands out provisional labels and notes which ones meet, and the
// second replaces them with 1 to count. Only cells sharing a side connect; two that touch at a
// corner stay separate.
std::int32_t labelCells(std::span<const std::uint8_t> set, std::int32_t gw, std::int32_t gh,
                        std::vector<std::int32_t>& labels) {
    const auto w = static_cast<std::size_t>(gw);
    labels.assign(set.size(), 0);
    // Entry 0 stands for background, so real labels start at 1 and 0 can mean no label.
    std::vector<std::int32_t> parent{0};
    for (std::int32_t y = 0; y < gh; ++y) {
        for (std::int32_t x = 0; x < gw; ++x) {
            const std::size_t i = y * w + x;
            if (!set[i]) continue;
            const std::int32_t left = x > 0 && set[i - 1] ? labels[i - 1] : 0;
            const std::int32_t up = y > 0 && set[i - w] ? labels[i - w] : 0;
            if (left && up) {
                labels[i] = left;
                if (left != up) {
                    // Two provisional labels turn out to be one region. In a U shape with top row
                    // 1 0 1 and bottom row 1 1 1, the arms get labels 1 and 2, and the last bottom
                    // cell joins 2 to 1.
                    const std::int32_t a = findRoot(parent, left), b = findRoot(parent, up);
                    if (a != b) parent[b] = a;
                }
            } else if (left || up) {
                labels[i] = left ? left : up;
            } else {
                labels[i] = static_cast<std::int32_t>(parent.size());
                parent.push_back(labels[i]);
            }
        }
    }
    std::vector<std::int32_t> number(parent.size(), 0);
    std::int32_t count = 0;
    for (std::int32_t& l : labels) {
        if (!l) continue;
        const std::int32_t root = findRoot(parent, l);
        // Numbers follow the first cell of each region in reading order, without gaps. This fixes
        // the order of equally large blobs later on.
        if (!number[root]) number[root] = ++count;
        l = number[root];
    }
    return count;
}

// Gathers sums and bounds in cells and scales by k at the end. The far edge is one past the last
// cell, so a single cell in column 2 with k = 5 has minX 10, maxX 15, width 5 and area 25.
std::vector<Blob> blobStats(std::span<const std::int32_t> labels, std::int32_t count, std::span<const float> lum,
                            std::int32_t gw, std::int32_t gh, float k) {
    struct Sums {
        std::int64_t n = 0;
        double sx = 0, sy = 0, sl = 0;
        std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    };
    // Indexed by label directly; slot 0, the background, is never filled.
    std::vector<Sums> sums(static_cast<std::size_t>(count) + 1);
    for (std::int32_t y = 0; y < gh; ++y) {
        for (std::int32_t x = 0; x < gw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * gw + x;
            const std::int32_t l = labels[i];
            if (!l) continue;
            Sums& s = sums[l];
            // The first cell seeds the bounds. Without this the zero defaults would stretch each
            // box to the top left corner.
            if (s.n == 0) {
                s.x0 = s.x1 = x;
                s.y0 = s.y1 = y;
            }
            ++s.n;
            s.sx += x;
            s.sy += y;
            s.sl += lum[i];
            s.x0 = std::min(s.x0, x);
            s.x1 = std::max(s.x1, x);
            s.y0 = std::min(s.y0, y);
            s.y1 = std::max(s.y1, y);
        }
    }
    std::vector<Blob> blobs;
    blobs.reserve(count);
    for (std::int32_t l = 1; l <= count; ++l) {
        const Sums& s = sums[l];
        // At least 1, because labelCells gives out a number only when it meets a cell of that
        // region, so the means below never divide by zero.
        const auto n = static_cast<double>(s.n);
        Blob b;
        b.area = static_cast<float>(n) * k * k;
        b.cx = static_cast<float>(s.sx / n) * k;
        b.cy = static_cast<float>(s.sy / n) * k;
        b.minX = static_cast<float>(s.x0) * k;
        b.minY = static_cast<float>(s.y0) * k;
        b.maxX = static_cast<float>(s.x1 + 1) * k;
        b.maxY = static_cast<float>(s.y1 + 1) * k;
        b.width = static_cast<float>(s.x1 - s.x0 + 1) * k;
        b.height = static_cast<float>(s.y1 - s.y0 + 1) * k;
        b.value = static_cast<float>(s.sl / n);
        blobs.push_back(b);
    }
    return blobs;
}

// The grid is preferred when both sources are given, and with neither the picture counts as black.
// The mask returned shows every cell within the thresholds, including those of blobs that the
// count or size limit removes.
Detection detectBlobs(const std::vector<float>* grid, const FootagePlanes* planes, std::int32_t cw, std::int32_t ch,
                      const TRParams& params) {
    const auto start = std::chrono::steady_clock::now();
    Detection d;
    d.grid = gridSize(cw, ch, params.resolution);
    const GridSize& g = d.grid;
    std::vector<float> lum, scratch;
    if (grid) {
        luminanceFromGrid(*grid, g, lum);
    } else if (planes) {
        luminanceFromPlanes(*planes, cw, ch, g, lum);
    } else {
        lum.assign(static_cast<std::size_t>(g.gw) * g.gh, 0.0f);
    }
    const double res = 1.0 / static_cast<double>(g.k);
    // Converts the blur from canvas pixels to a half-width in cells. At resolution 0.2, a blur of
    // 40 gives 0.2 x 40 x 0.5 + 0.5 = 4.5, hence 4 cells each way and a window of 9.
    const auto r = static_cast<std::int32_t>(std::clamp(res * params.blur * 0.5 + 0.5, 0.0, 1e6));
    boxBlur(lum, g.gw, g.gh, r, scratch);
    // Takes the two thresholds in either order, so a minimum set above the maximum still describes
    // a range.
    const float lo = static_cast<float>(std::min(params.threshMin, params.threshMax));
    const float hi = static_cast<float>(std::max(params.threshMin, params.threshMax));
    d.mask.resize(lum.size());
    parallelRows(g.gh, [&](std::int32_t y) {
        for (std::int32_t x = 0; x < g.gw; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * g.gw + x;
            // Both ends are included. A NaN luminance fails the comparison and stays outside the
            // mask.
            d.mask[i] = lo <= lum[i] && lum[i] <= hi ? 1 : 0;
        }
    });
    std::vector<std::int32_t> labels;
    const std::int32_t count = labelCells(d.mask, g.gw, g.gh, labels);
    d.blobs = blobStats(labels, count, lum, g.gw, g.gh, g.k);
    // Stable, so that blobs of equal area keep their numbering order.
    std::stable_sort(d.blobs.begin(), d.blobs.end(), [](const Blob& a, const Blob& b) { return a.area > b.area; });
    // A negative count keeps nothing; without the max, the cast to size_t would turn it into a
    // huge limit.
    const auto keep = static_cast<std::size_t>(std::max(params.blobCount, 0));
    if (d.blobs.size() > keep) d.blobs.resize(keep);
    d.detectMs = msSince(start);
    if (params.minBlobSize > 0) {
        // The setting is the side of a square as a fraction of canvas width: 0.05 at width 1000
        // gives a side of 50 and a least area of 2500. As the blobs are sorted by area, filtering
        // after the count limit leaves the same ones as filtering before it.
        const double side = params.minBlobSize * cw;
        const auto limit = static_cast<float>(side * side);
        std::erase_if(d.blobs, [limit](const Blob& b) { return b.area < limit; });
    }
    return d;
}

// Pairs blobs with tracks greedily, closest pair first, and gives each leftover blob a new id.
// Rendering the same frame again reads the tracks but does not change them, so repeated draws find
// the same positions to match.
void assignTrackIds(InstanceState& state, std::vector<Blob>& blobs, std::int32_t frame, std::int32_t cw) {
    const std::lock_guard hold(state.lock);
    // In 64 bits: the first frame's difference from the smallest value does
    // not fit in 32.
    const std::int64_t gap = static_cast<std::int64_t>(frame) - state.lastFrame;
    // Going back in time or jumping too far starts over with id 1. After frame 20, frame 30 still
    // continues the tracks, while 31 or 19 resets them.
    if (gap < 0 || gap > kMaxFrameGap) {
        state.tracks.clear();
        state.nextId = 1;
    }
    const bool newFrame = frame != state.lastFrame;
    struct Candidate {
        float d;
        std::size_t blob, track;
    };
    std::vector<Candidate> candidates;
    for (std::size_t b = 0; b < blobs.size(); ++b) {
        // A larger blob may move further and still match. At width 1000, a blob of 80 x 40 reaches
        // 60 + 40 = 100 pixels from its centre.
        const float reach =
            kMatchWidthFraction * static_cast<float>(cw) + 0.5f * std::max(blobs[b].width, blobs[b].height);
        for (std::size_t t = 0; t < state.tracks.size(); ++t) {
            const float d = std::hypot(blobs[b].cx - state.tracks[t].cx, blobs[b].cy - state.tracks[t].cy);
            if (d <= reach) candidates.push_back({d, b, t});
        }
    }
    // Stable, so that ties keep blob and track order and ids do not change
    // between runs.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.d < b.d; });
    std::vector<std::uint8_t> blobTaken(blobs.size(), 0), trackTaken(state.tracks.size(), 0);
    for (const Candidate& c : candidates) {
        // A blob and a track are each used once; a pair whose partner went to a closer match is
        // passed over, and the blob may still find another track further down the list.
        if (blobTaken[c.blob] || trackTaken[c.track]) continue;
        blobTaken[c.blob] = trackTaken[c.track] = 1;
        Blob& b = blobs[c.blob];
        Track& t = state.tracks[c.track];
        b.id = t.id;
        if (newFrame) t = {t.id, b.cx, b.cy, b.width, b.height, frame};
    }
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (blobTaken[i]) continue;
        Blob& b = blobs[i];
        b.id = state.nextId++;
        // New tracks are added only after matching, so the track indices held by the candidates
        // stay valid and no blob can match a track born in this call.
        if (newFrame) state.tracks.push_back({b.id, b.cx, b.cy, b.width, b.height, frame});
    }
    if (newFrame) {
        // Tracks matched or added in this call have lastSeen equal to frame and always stay.
        // Missing ones keep their last position until they expire, which lets a blob that vanishes
        // briefly get its id back.
        std::erase_if(state.tracks,
                      [frame](const Track& t) { return static_cast<std::int64_t>(frame) - t.lastSeen > kTrackLife; });
        state.lastFrame = frame;
    }
}

bool DepthEngine::compute(std::span<const float> /*r*/, std::span<const float> /*g*/, std::span<const float> /*b*/,
                          std::int32_t /*cw*/, std::int32_t /*ch*/, std::vector<float>& /*depth*/) {
    return false;
}

// Returns the blobs with their ids, largest first. `times` may be null, and `state` is used only
// for the ids.
std::vector<Blob> renderCore(const FootagePlanes* planes, std::int32_t cw, std::int32_t ch, Canvas& canvas,
                             const TRParams& params, std::int32_t frame, InstanceState& state,
                             const std::vector<float>* grid, CoreTimes* times) {
    const auto start = std::chrono::steady_clock::now();
    Detection d = detectBlobs(grid, planes, cw, ch, params);
    const auto drawStart = std::chrono::steady_clock::now();
    assignTrackIds(state, d.blobs, frame, cw);
    // The base: the detection mask, the footage or transparent black.
    const GridSize& g = d.grid;
    if (canvas.recording()) {
        Recorder& rec = *canvas.recorder;
        // The mask view takes precedence over the footage choice. While recording, only the kind
        // of base is noted and no pixels are written here.
        rec.base = params.viewMask ? kBaseMask : params.footage == 1 ? kBaseTransparent : kBaseFootage;
        if (params.viewMask) {
            // Copied at grid resolution together with its size, so whoever draws the recording has
            // to map canvas pixels to cells as maskCell does.
            rec.mask.assign(d.mask.begin(), d.mask.end());
            rec.maskWidth = g.gw;
            rec.maskHeight = g.gh;
        }
    } else if (params.viewMask || (params.footage == 0 && planes)) {
        // Reached only for the mask or for footage with planes. Otherwise the pixels are not
        // touched, so a transparent base depends on the canvas arriving cleared.
        const auto w = static_cast<std::size_t>(cw);
        parallelRows(ch, [&](std::int32_t y) {
            float* row = canvas.pixels.data() + static_cast<std::size_t>(y) * w * 4;
            const std::int32_t my = maskCell(y, g.gh, ch);
            for (std::int32_t x = 0; x < cw; ++x) {
                float* px = row + static_cast<std::size_t>(x) * 4;
                if (params.viewMask) {
                    const std::int32_t mx = maskCell(x, g.gw, cw);
                    const float v = d.mask[static_cast<std::size_t>(my) * g.gw + mx] ? 1.0f : 0.0f;
                    px[0] = px[1] = px[2] = v;
                    px[3] = 1;
                } else {
                    const std::size_t i = static_cast<std::size_t>(y) * w + x;
                    px[0] = planes->r[i];
                    px[1] = planes->g[i];
                    px[2] = planes->b[i];
                    px[3] = planes->a[i];
                }
            }
        });
    }
    // Ids must be assigned by now, since the overlay receives the blobs as they are. The mask view
    // is shown without any overlay.
    if (!params.viewMask) drawOverlay(canvas, d.blobs, params, planes, cw, ch, textRaster());
    if (times) {
        // The minimum-size step after the keep counts as drawing.
        const double detected = std::chrono::duration<double, std::milli>(drawStart - start).count();
        times->detect = d.detectMs;
        // If detection took 5.0 ms up to drawStart and detectMs is 4.6, the remaining 0.4 is added
        // here, so that detect and draw together cover nearly the whole total.
        times->draw = msSince(drawStart) + (detected - d.detectMs);
        times->total = msSince(start);
    }
    return d.blobs;
}

}  // namespace oxle::effects::tracer
