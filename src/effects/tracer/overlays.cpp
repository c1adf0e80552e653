/*
 * Draws the tracer's overlay on a canvas: blob frames, connecting lines, fixed points, centre
 * marks and text labels. drawOverlay sets the layer order and hands the blobs and parameters to
 * one helper per layer. Connections become a polyline, along which StyleWalk lays the solid,
 * dotted or dashed pattern; solid circuits are filled as rectangles instead. The drawing itself
 * ends in canvas primitives, and only the mask shape asks whether the canvas is recording.
 * Positions and sizes are in canvas pixels, except in label text, where positions and lengths are
 * fractions of the canvas width.
 */
#include "effects/tracer/overlays.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <tuple>

#include "effects/effect_params.h"

namespace oxle::effects::tracer {

namespace {

// Segments below this length are skipped, since their direction would come from dividing by almost
// nothing.
constexpr float kMinSegment = 0.000001f;
// Endpoints closer than this count as one point and get no connection.
constexpr float kMinPair = 0.0001f;
// Dash pattern entries below this length are passed over, so a zero gap does not stall the walk.
constexpr float kMinEntry = 0.01f;
constexpr float kGuideAlpha = 0.65f;

float dist(Pt a, Pt b) { return std::hypot(b.x - a.x, b.y - a.y); }
// Squared distance in double, with the differences widened before subtracting. Nearest-point
// searches compare it directly and so need no square root.
double dist2(Pt a, Pt b) {
    const double dx = static_cast<double>(b.x) - a.x, dy = static_cast<double>(b.y) - a.y;
    return dx * dx + dy * dy;
}
Pt centre(const Blob& b) { return {b.cx, b.cy}; }

void line(Canvas& c, Pt a, Pt b, float t, const Rgb8& col, float alpha = 1) {
    drawLine(c, a.x, a.y, b.x, b.y, t, col.r, col.g, col.b, alpha);
}

// Four ticks around (x, y) from 0.6 s to 1.4 s out.
void target(Canvas& c, float x, float y, float s, float t, const Rgb8& col) {
    line(c, {x, y + 0.6f * s}, {x, y + 1.4f * s}, t, col);
    line(c, {x, y - 1.4f * s}, {x, y - 0.6f * s}, t, col);
    line(c, {x - 1.4f * s, y}, {x - 0.6f * s, y}, t, col);
    line(c, {x + 0.6f * s, y}, {x + 1.4f * s, y}, t, col);
}

// The decimals held to 0..kMaxDecimals while still a number.
int decimalsOf(const TRParams& p) {
    return static_cast<int>(wholeIn(static_cast<double>(p.decimals), 2, 0, kMaxDecimals));
}

// Prints v with the given number of decimals. snprintf returns the length it needs without the
// terminator, so a result that fits is copied from the stack buffer and a longer one is printed
// again into a string of the right size. 1e70 with 2 decimals needs 74 characters and takes the
// second way.
std::string fixed(int decimals, double v) {
    std::array<char, 64> buf{};
    // Large values need more than the buffer; ask for the size first.
    const int n = std::snprintf(buf.data(), buf.size(), "%.*f", decimals, v);
    if (n < 0) return {};
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::snprintf(out.data(), out.size(), "%.*f", decimals, v);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Pads to three digits but does not cut: 7 gives 007 and 1234 stays 1234. The longest 32-bit value
// takes 11 characters, which fits the buffer.
std::string id3(std::int32_t id) {
    std::array<char, 16> buf{};
    std::snprintf(buf.data(), buf.size(), "%03d", id);
    return buf.data();
}

// The search resumes after the inserted text, so a replacement that contained the placeholder
// would not loop for ever.
void replaceAll(std::string& s, std::string_view what, const std::string& with) {
    for (std::size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + with.size())) {
        s.replace(at, what.size(), with);
    }
}

// The style walk over one path; the pattern position carries from segment
// to segment.
class StyleWalk {
public:
    StyleWalk(Canvas& canvas, const TRParams& p) : c_(canvas), col_(p.lineColor) {
        t_ = static_cast<float>(p.lineThickness);
        const float gap = static_cast<float>(std::max(p.gapLength, 0.0));
        style_ = p.lineStyle;
        // A dash length that is zero, negative or not a number would leave no dash to draw, so the
        // line turns solid.
        if ((style_ == kDashed || style_ == kDashDot) && !(p.dashLength > 0)) style_ = kSolid;
        // Distance between dot centres. The floor of 0.5 keeps the dot loop moving when thickness
        // and gap are both 0.
        step_ = std::max(2 * t_ + gap, 0.5f);
        // Dash, gap, dot, gap. Plain dashes cycle through the first two entries and dash-dot
        // through all four. The dot is a short dash as long as the line is thick, but at least 1.
        pattern_ = {static_cast<float>(p.dashLength), gap, std::max(t_, 1.0f), gap};
        entries_ = style_ == kDashDot ? 4 : 2;
        remain_ = pattern_[0];
    }

    void segment(Pt a, Pt b) {
        if (style_ == kSolid) {
            line(c_, a, b, t_, col_);
            return;
        }
        // Too short a segment returns before the pattern state is touched, so the next one goes on
        // as if it were not there.
        const float len = dist(a, b);
        if (len < kMinSegment) return;
        const float ux = (b.x - a.x) / len, uy = (b.y - a.y) / len;
        auto at = [&](float s) { return Pt{a.x + ux * s, a.y + uy * s}; };
        if (style_ == kDotted) {
            if (!(t_ > 0)) return;
            // carry_ is the distance from the segment's start to its first dot. With a step of 12
            // and a length of 30, dots fall at 0, 12 and 24; s ends at 36, so the next segment
            // starts its dots at 6.
            float s = carry_;
            for (std::int32_t n = 0; s <= len && n < kMaxSamples; ++n, s += step_) {
                const Pt d = at(s);
                drawDot(c_, d.x, d.y, t_, col_.r, col_.g, col_.b, 1);
            }
            carry_ = s - len;
            return;
        }
        float s = 0;
        // Each turn either draws up to the end of the current entry or the segment, or moves to
        // the next entry. With dash and gap of 10 and a length of 25, it draws 0 to 10 and 20 to
        // 25, and the next segment begins with the 5 left of that dash. The step limit bounds the
        // work for very short patterns.
        for (std::int32_t n = 0; s < len && n < kMaxDashSteps; ++n) {
            // Written as a negation so that a remainder that is not a number is skipped as well.
            if (!(remain_ >= kMinEntry)) {
                next();
                continue;
            }
            const float take = std::min(remain_, len - s);
            // Even entries are drawn and odd entries are gaps, in both the two-entry and the
            // four-entry pattern.
            if (entry_ % 2 == 0) line(c_, at(s), at(s + take), t_, col_);
            s += take;
            remain_ -= take;
            if (remain_ <= 0) next();
        }
    }

private:
    void next() {
        entry_ = (entry_ + 1) % entries_;
        remain_ = pattern_[static_cast<std::size_t>(entry_)];
    }

    Canvas& c_;
    Rgb8 col_;
    float t_ = 1, step_ = 1, carry_ = 0, remain_ = 0;
    std::int32_t style_ = kSolid, entries_ = 2, entry_ = 0;
    std::array<float, 4> pattern_{};
};

void walkPath(Canvas& c, std::span<const Pt> path, const TRParams& p) {
    StyleWalk walk(c, p);
    for (std::size_t i = 1; i < path.size(); ++i) walk.segment(path[i - 1], path[i]);
}

// Arrow wings at half the polyline's length.
void arrowAtHalf(Canvas& c, std::span<const Pt> path, const TRParams& p) {
    double total = 0;
    for (std::size_t i = 1; i < path.size(); ++i) total += dist(path[i - 1], path[i]);
    const double half = total / 2;
    double acc = 0;
    for (std::size_t i = 1; i < path.size(); ++i) {
        const Pt a = path[i - 1], b = path[i];
        const float len = dist(a, b);
        if (len > kMinSegment && acc + len >= half) {
            const auto f = static_cast<float>((half - acc) / len);
            // The wings take the direction of the segment they sit on, not that of the whole path.
            drawArrowWings(c, a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, b.x - a.x, b.y - a.y,
                           static_cast<float>(p.lineThickness), p.lineColor.r, p.lineColor.g, p.lineColor.b);
            return;
        }
        acc += len;
    }
}

// A piece from (x0, y0) to (x1, y1) in any order, when it has area.
void addPiece(std::vector<float>& rects, float x0, float y0, float x1, float y1) {
    const float l = std::min(x0, x1), r = std::max(x0, x1), t = std::min(y0, y1), b = std::max(y0, y1);
    if (r > l && b > t) rects.insert(rects.end(), {l, t, r, b});
}

// Fills a solid circuit line as up to three axis-aligned bars, passed to fillPieces in a single
// call. e is half the thickness. From (0, 0) to (100, 40) with thickness 4, the bars are x 0 to 52
// at y -2 to 2, x 48 to 52 at y 2 to 38, and x 48 to 100 at y 38 to 42.
void circuitPieces(Canvas& c, Pt p0, Pt p1, const TRParams& p) {
    const auto e = static_cast<float>(p.lineThickness / 2);
    if (!(e > 0)) return;
    std::vector<float> rects;
    const float dx = p1.x - p0.x, dy = p1.y - p0.y;
    const Pt m{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    // Less than a pixel of offset on one axis leaves no room for a step, so one straight bar at
    // p0's height or column does.
    if (std::abs(dy) < 1) {
        addPiece(rects, p0.x, p0.y - e, p1.x, p0.y + e);
    } else if (std::abs(dx) < 1) {
        addPiece(rects, p0.x - e, p0.y, p0.x + e, p1.y);
    } else {
        // The signed half thickness points along the direction of travel. It extends the outer
        // bars over the corners and shortens the middle bar by the same amount, so that bars meet
        // edge to edge when the outer ones are at least one thickness apart.
        const float sx = dx > 0 ? e : -e, sy = dy > 0 ? e : -e;
        if (std::abs(dx) >= std::abs(dy)) {
            addPiece(rects, p0.x, p0.y - e, m.x + sx, p0.y + e);
            addPiece(rects, m.x - e, p0.y + sy, m.x + e, p1.y - sy);
            addPiece(rects, m.x - sx, p1.y - e, p1.x, p1.y + e);
        } else {
            addPiece(rects, p0.x - e, p0.y, p0.x + e, m.y + sy);
            addPiece(rects, p0.x + sx, m.y - e, p1.x - sx, m.y + e);
            addPiece(rects, p1.x - e, m.y - sy, p1.x + e, p1.y);
        }
    }
    const Rgb8& col = p.lineColor;
    fillPieces(c, rects.data(), static_cast<std::int32_t>(rects.size() / 4), col.r, col.g, col.b, 1);
}

// Samples of a curve of length `len`: int(len / 2), 4 when below 5.
std::int32_t sampleCount(float len) {
    const float n = std::min(len / 2, static_cast<float>(kMaxSamples));
    const auto whole = n >= 0 ? static_cast<std::int32_t>(n) : 0;
    return whole < 5 ? 4 : whole;
}

// Cubic through p1 at t = 0 and p2 at t = 1; p0 and p3 only shape the tangents there. Neighbouring
// spans therefore join at their shared point.
Pt catmullRom(Pt p0, Pt p1, Pt p2, Pt p3, float t) {
    const float t2 = t * t, t3 = t2 * t;
    auto axis = [&](float a, float b, float c, float d) {
        return 0.5f * (2 * b + (c - a) * t + (2 * a - 5 * b + 4 * c - d) * t2 + (3 * b - a - 3 * c + d) * t3);
    };
    return {axis(p0.x, p1.x, p2.x, p3.x), axis(p0.y, p1.y, p2.y, p3.y)};
}

void drawRectangles(Canvas& c, std::span<const Blob> blobs, const TRParams& p, const FootagePlanes* footage,
                    std::int32_t cw, std::int32_t ch) {
    const auto t = static_cast<float>(p.rectThickness);
    const Rgb8& col = p.rectColor;
    // Rounds outward to whole pixels and then holds the box to the canvas, with inclusive last
    // column and row cw - 1 and ch - 1. The limits are applied before the casts.
    auto bounds = [&](const Blob& b) {
        return Box{static_cast<std::int32_t>(std::max(0.0f, std::floor(b.minX))),
                   static_cast<std::int32_t>(std::max(0.0f, std::floor(b.minY))),
                   static_cast<std::int32_t>(std::min(static_cast<float>(cw - 1), std::ceil(b.maxX))),
                   static_cast<std::int32_t>(std::min(static_cast<float>(ch - 1), std::ceil(b.maxY)))};
    };
    if (p.rectShape == kMask) {
        // A recording canvas has no pixels to clear, so its base is switched to transparent and
        // the replay starts from that. The window regions then bring the footage back inside each
        // blob's box.
        if (c.recording()) {
            c.recorder->base = kBaseTransparent;
        } else {
            std::fill(c.pixels.begin(), c.pixels.end(), 0.0f);
        }
        for (const Blob& b : blobs) windowRegion(c, bounds(b), footage);
        return;
    }
    if (p.rectShape == kDepthMap) {
        // Asked once; this system's estimator gives no depth, so the base stays.
        std::vector<float> depth;
        if (footage) (void)DepthEngine::compute(footage->r, footage->g, footage->b, cw, ch, depth);
        return;
    }
    for (const Blob& b : blobs) {
        const float w = b.maxX - b.minX, h = b.maxY - b.minY;
        switch (p.rectShape) {
            case kRectangle: drawRectFrame(c, b.minX, b.minY, b.maxX, b.maxY, t, col.r, col.g, col.b, 0); break;
            case kCorner:
                drawRectFrame(c, b.minX, b.minY, b.maxX, b.maxY, t, col.r, col.g, col.b,
                              static_cast<float>(p.cornerWidth) * std::min(b.width, b.height));
                break;
            case kRectangleCross:
                drawRectFrame(c, b.minX, b.minY, b.maxX, b.maxY, t, col.r, col.g, col.b, 0);
                line(c, {b.minX, b.minY}, {b.maxX, b.maxY}, t, col);
                line(c, {b.maxX, b.minY}, {b.minX, b.maxY}, t, col);
                break;
            case kCircle: drawRing(c, b.cx, b.cy, 0.5f * std::max(b.width, b.height), t, col.r, col.g, col.b, 1); break;
            case kCoordSystem: {
                // A box without area has no axes to draw.
                if (!(w > 0 && h > 0)) break;
                // The axes cross at the blob's centre and run a quarter of the box size past each
                // edge.
                const float x0 = b.minX - w / 4, x1 = b.maxX + w / 4, y0 = b.minY - h / 4, y1 = b.maxY + h / 4;
                line(c, {x0, b.cy}, {x1, b.cy}, t, col);
                line(c, {b.cx, y0}, {b.cx, y1}, t, col);
                // Ticks are a sixth of the shorter side apart, held to 6 to 40 pixels; a is half a
                // tick's length. The lower limit also keeps the tick count down for small boxes.
                const float s = std::clamp(std::min(w, h) / 6, 6.0f, 40.0f), a = 1.5f * t + 3;
                const float tick = std::max(t / 2, 0.5f);
                // Step k places ticks k spacings either side of the centre on both axes. The
                // centre need not be the middle of the box, so one side may run out first, and the
                // loop ends once none of the four positions lies on an axis. A 120 x 60 box
                // centred on its blob has spacing 10, giving 9 ticks each way across and 4 each
                // way up and down.
                for (std::int32_t k = 1;; ++k) {
                    bool any = false;
                    for (const float sign : {-1.0f, 1.0f}) {
                        const float x = b.cx + sign * static_cast<float>(k) * s;
                        if (x >= x0 && x <= x1) {
                            line(c, {x, b.cy - a}, {x, b.cy + a}, tick, col);
                            any = true;
                        }
                    }
                    for (const float sign : {-1.0f, 1.0f}) {
                        const float y = b.cy + sign * static_cast<float>(k) * s;
                        if (y >= y0 && y <= y1) {
                            line(c, {b.cx - a, y}, {b.cx + a, y}, tick, col);
                            any = true;
                        }
                    }
                    if (!any) break;
                }
                // The end bars reach 2a to each side, twice as far as the ticks.
                line(c, {x0, b.cy - 2 * a}, {x0, b.cy + 2 * a}, t, col);
                line(c, {x1, b.cy - 2 * a}, {x1, b.cy + 2 * a}, t, col);
                line(c, {b.cx - 2 * a, y0}, {b.cx + 2 * a, y0}, t, col);
                line(c, {b.cx - 2 * a, y1}, {b.cx + 2 * a, y1}, t, col);
                break;
            }
            case kInvert: invertRegion(c, bounds(b)); break;
            default: break;
        }
    }
}

// Sorts blob indices into one group per fixed point, then draws each group from its point. m must
// be above 0, because the nearest-point case stores into a group without checking that there is
// one; drawOverlay sees to that.
void drawFixLines(Canvas& c, std::span<const Blob> blobs, const TRParams& p, std::int32_t m) {
    std::vector<std::vector<std::size_t>> groups(static_cast<std::size_t>(m));
    for (std::size_t i = 0; i < blobs.size(); ++i) {
        if (p.fixConnect == 1) {  // "Nearest Point"
            std::size_t best = 0;
            double bestD = 0;
            for (std::size_t f = 0; f < groups.size(); ++f) {
                const double d = dist2(centre(blobs[i]), {p.fixPoint[f][0], p.fixPoint[f][1]});
                // The first point always sets the best distance, and a tie keeps the point with
                // the lower index.
                if (f == 0 || d < bestD) {
                    best = f;
                    bestD = d;
                }
            }
            groups[best].push_back(i);
        } else {
            // Every blob joins every group, so each fixed point is linked to all blobs.
            for (auto& g : groups) g.push_back(i);
        }
    }
    for (std::size_t f = 0; f < groups.size(); ++f) {
        if (groups[f].empty()) continue;
        const Pt fix{p.fixPoint[f][0], p.fixPoint[f][1]};
        // A spline threads the whole group on one curve that starts at the fixed point, while the
        // other shapes draw a separate connection to each blob.
        if (p.lineShape == kSpline) {
            std::vector<Pt> rest;
            for (const std::size_t i : groups[f]) rest.push_back(centre(blobs[i]));
            const std::vector<Pt> path = nearestWalk(fix, std::move(rest));
            drawSplinePath(c, path, p);
        } else {
            for (const std::size_t i : groups[f]) drawConnection(c, fix, centre(blobs[i]), p);
        }
    }
}

void drawFixMarkers(Canvas& c, const TRParams& p, std::int32_t m) {
    if (p.fixShape == 0) return;
    const auto s = static_cast<float>(p.fixSize), t = static_cast<float>(p.lineThickness);
    const Rgb8& col = p.lineColor;
    for (std::int32_t i = 0; i < m; ++i) {
        const float x = p.fixPoint[static_cast<std::size_t>(i)][0], y = p.fixPoint[static_cast<std::size_t>(i)][1];
        switch (p.fixShape) {
            // s is a full size for the dot but a half length for the cross: 6 gives 3 to the dot
            // call and arms of 6 each way.
            case 1: drawDot(c, x, y, s / 2, col.r, col.g, col.b, 1); break;
            case 2:
                line(c, {x - s, y}, {x + s, y}, t, col);
                line(c, {x, y - s}, {x, y + s}, t, col);
                break;
            case 3: target(c, x, y, s, t, col); break;
            default: break;
        }
    }
}

void drawCrosses(Canvas& c, std::span<const Blob> blobs, const TRParams& p) {
    const auto S = static_cast<float>(p.crossSize), t = static_cast<float>(p.crossThickness);
    const Rgb8& col = p.crossColor;
    for (const Blob& b : blobs) {
        const float x = b.cx, y = b.cy;
        switch (p.crossShape) {
            case 0:
                line(c, {x - S, y}, {x + S, y}, t, col);
                line(c, {x, y - S}, {x, y + S}, t, col);
                break;
            case 1: {
                // d is S divided by the square root of 2, so the diagonal arms are as long as the
                // upright ones: S = 10 gives an offset of 7.07 on each axis.
                const float d = 0.70710677f * S;
                line(c, {x - d, y - d}, {x + d, y + d}, t, col);
                line(c, {x - d, y + d}, {x + d, y - d}, t, col);
                break;
            }
            case 2: target(c, x, y, S, t, col); break;
            // The dot is sized by the line thickness; crossSize has no effect on it.
            case 3: drawDot(c, x, y, 5 * t, col.r, col.g, col.b, 1); break;
            default: break;
        }
    }
}

void drawLabels(Canvas& c, std::span<const Blob> blobs, const TRParams& p, std::int32_t cw, const TextRaster& text) {
    // Text size is a fraction of the canvas width, at least 1 pixel, and H is the step from line
    // to line. A textSize of 0.02 on a width of 1920 gives 38.4, and a spacing of 0.9 makes the
    // step 34.56.
    const float P = std::max(static_cast<float>(p.textSize) * static_cast<float>(cw), 1.0f);
    const float H = P * static_cast<float>(std::clamp(finiteOr(p.lineSpacing, 0.5), 0.5, 5.0));
    const TextFont font{p.font, p.fontStyle};
    TextMask mask;
    for (const Blob& b : blobs) {
        const std::vector<std::string> lines = labelLines(b, p, cw);
        if (lines.empty()) continue;
        Pt anchor = centre(b);
        switch (p.placement) {
            case 1: anchor = {b.minX, b.minY}; break;
            case 2: anchor = {b.maxX, b.minY}; break;
            case 3: anchor = {b.minX, b.maxY}; break;
            case 4: anchor = {b.maxX, b.maxY}; break;
            default: break;
        }
        // Left and right justified text is moved 2 pixels away from the anchor; centred text stays
        // on it.
        if (p.justify == 0) anchor.x += 2;
        if (p.justify == 2) anchor.x -= 2;
        const auto k = static_cast<float>(lines.size());
        // Below the anchor the block starts 2 pixels down. Above it, the start is moved up by the
        // whole block height, P plus k - 1 steps, so that the block's bottom ends 2 pixels above
        // the anchor.
        const float top = p.anchor == 1 ? anchor.y + 2 : anchor.y - P - 2 - (k - 1) * H;
        if (p.box) {
            // The box is as wide as the widest line. Without a measuring hook W stays 0 and only
            // the margins are left.
            float W = 0;
            if (text.measure) {
                for (const std::string& l : lines) {
                    if (!l.empty()) W = std::max(W, static_cast<float>(finiteOr(text.measure(font, P, l), 0.0)));
                }
            }
            const auto margin = static_cast<float>(std::clamp(finiteOr(p.boxSize, 0.0), 0.0, 5.0));
            float x0 = anchor.x - margin, x1 = anchor.x + W + margin;
            if (p.justify == 1) {
                x0 = anchor.x - W / 2 - margin;
                x1 = anchor.x + W / 2 + margin;
            } else if (p.justify == 2) {
                x0 = anchor.x - W - margin;
                x1 = anchor.x + margin;
            }
            // Filled before the glyphs so that the text lies on top of it.
            const std::array<float, 4> rect{x0, top - margin, x1, top + (k - 1) * H + P + margin};
            if (rect[2] > rect[0] && rect[3] > rect[1]) {
                fillPieces(c, rect.data(), 1, p.boxColor.r, p.boxColor.g, p.boxColor.b,
                           static_cast<float>(clamp01(p.boxOpacity)));
            }
        }
        if (!text.rasterise) continue;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (lines[i].empty()) continue;
            // Reset for each line so that nothing from the previous line's mask is carried over.
            mask = {};
            if (!text.rasterise(font, P, lines[i], mask) || mask.width <= 0 || mask.height <= 0) continue;
            // Centred and right justified lines are shifted by their own advance, so each line is
            // aligned by itself and not as a block.
            const float a = p.justify == 1 ? mask.advance / 2 : p.justify == 2 ? mask.advance : 0.0f;
            // The pen position is rounded down to a whole pixel before the mask's own offset is
            // added.
            const double left = std::floor(static_cast<double>(anchor.x) - a) + mask.x;
            const double up = std::floor(static_cast<double>(top) + static_cast<double>(i) * H) + mask.y;
            // Far outside the canvas: nothing to draw, and no overflow.
            if (!(std::abs(left) < 1e9 && std::abs(up) < 1e9)) continue;
            drawGlyph(c, static_cast<std::int32_t>(left), static_cast<std::int32_t>(up), mask.width, mask.height,
                      mask.coverage, p.textColor.r, p.textColor.g, p.textColor.b);
        }
    }
}

}  // namespace

// The result bounds the loops that index fixPoint, so the limit must not exceed that array's size.
std::int32_t fixPointCount(const TRParams& params) { return std::clamp(params.fixCount, 0, kMaxFixPoints); }

// Chooses which blobs to join and returns index pairs into blobs, each pair once. Fewer than two
// blobs give no pairs.
std::vector<std::pair<std::int32_t, std::int32_t>> connectionPairs(std::span<const Blob> blobs, const TRParams& p,
                                                                   std::int32_t cw, std::int32_t ch) {
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    const auto n = static_cast<std::int32_t>(blobs.size());
    if (n < 2) return out;
    auto c = [&](std::int32_t i) { return centre(blobs[static_cast<std::size_t>(i)]); };
    switch (p.connection) {
        case kNearestNeighbor: {
            // Joins every pair within reach, not just the closest one. The threshold is a fraction
            // of the canvas width: 0.5 of 1920 reaches 960 pixels.
            const double reach = p.connectThreshold * cw;
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t j = i + 1; j < n; ++j) {
                    if (std::sqrt(dist2(c(i), c(j))) <= reach) out.emplace_back(i, j);
                }
            }
            break;
        }
        case kKNearest: {
            std::vector<std::tuple<double, std::int32_t, std::int32_t>> all;
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t j = i + 1; j < n; ++j) all.emplace_back(std::sqrt(dist2(c(i), c(j))), i, j);
            }
            // Sorting by distance, then by indices, makes the choice the same for equal distances.
            // Pairs are then taken shortest first while both ends have fewer than k links. For
            // centres at 0, 10 and 25 on a line and k = 1, the pair at 0 and 10 is taken and the
            // blob at 25 stays unlinked.
            std::sort(all.begin(), all.end());
            const std::int32_t k = std::max(p.kCount, 0);
            std::vector<std::int32_t> taken(static_cast<std::size_t>(n), 0);
            for (const auto& [d, i, j] : all) {
                auto& ti = taken[static_cast<std::size_t>(i)];
                auto& tj = taken[static_cast<std::size_t>(j)];
                if (ti < k && tj < k) {
                    ++ti;
                    ++tj;
                    out.emplace_back(i, j);
                }
            }
            break;
        }
        case kDelaunay:
            for (std::int32_t i = 0; i < n; ++i) {
                for (std::int32_t j = i + 1; j < n; ++j) {
                    const Pt a = c(i), b = c(j);
                    const Pt m{static_cast<float>((static_cast<double>(a.x) + b.x) / 2),
                               static_cast<float>((static_cast<double>(a.y) + b.y) / 2)};
                    // Joins a pair when no third centre lies strictly inside the circle that has
                    // the pair as its diameter. For (0, 0) and (10, 0) the squared radius is 25: a
                    // centre at (5, 4) blocks the pair, one at (5, 5) on the rim does not. Each
                    // pair may test every other blob, so the cost grows with the cube of the
                    // count.
                    const double r2 = dist2(a, b) / 4;
                    bool empty = true;
                    for (std::int32_t o = 0; o < n && empty; ++o) {
                        if (o != i && o != j && dist2(c(o), m) < r2) empty = false;
                    }
                    if (empty) out.emplace_back(i, j);
                }
            }
            break;
        case kCenterStar: {
            // The hub is the blob nearest to the middle of the canvas, the lower index on a tie,
            // and each other blob is linked to it.
            const Pt mid{static_cast<float>(cw) / 2, static_cast<float>(ch) / 2};
            std::int32_t best = 0;
            for (std::int32_t i = 1; i < n; ++i) {
                if (dist2(c(i), mid) < dist2(c(best), mid)) best = i;
            }
            for (std::int32_t i = 0; i < n; ++i) {
                if (i != best) out.emplace_back(best, i);
            }
            break;
        }
        default: break;
    }
    return out;
}

// Builds a path by going from the last point to the closest one left, the earlier one on a tie.
// The result starts with start and holds each point of rest once; it is a greedy order, not the
// shortest path.
std::vector<Pt> nearestWalk(Pt start, std::vector<Pt> rest) {
    std::vector<Pt> out{start};
    out.reserve(rest.size() + 1);
    while (!rest.empty()) {
        std::size_t best = 0;
        for (std::size_t i = 1; i < rest.size(); ++i) {
            if (dist2(out.back(), rest[i]) < dist2(out.back(), rest[best])) best = i;
        }
        out.push_back(rest[best]);
        rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(best));
    }
    return out;
}

std::vector<Pt> connectionPath(Pt p0, Pt p1, const TRParams& p) {
    const float L = dist(p0, p1);
    const Pt m{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2};
    // Points that coincide, or a distance that is not a number, give the plain two-point path.
    if (!(L >= kMinPair)) return {p0, p1};
    if (p.lineShape == kCircuit) {
        // The circuit turns halfway along its longer axis: (0, 0) to (100, 40) goes through (50,
        // 0) and (50, 40).
        if (std::abs(p1.x - p0.x) >= std::abs(p1.y - p0.y)) return {p0, {m.x, p0.y}, {m.x, p1.y}, p1};
        return {p0, {p0.x, m.y}, {p1.x, m.y}, p1};
    }
    if (p.lineShape == kCurved) {
        const auto k = static_cast<float>(p.curvature);
        // The control point lies off the midpoint at right angles to the chord, by curvature times
        // its length. From (0, 0) to (100, 0) with 0.5 it is (50, 50), and the curve passes
        // through (50, 25), half as far out. A negative curvature bends to the other side.
        const Pt ctl{m.x - k * (p1.y - p0.y), m.y + k * (p1.x - p0.x)};
        const std::int32_t N = sampleCount(L);
        std::vector<Pt> out;
        out.reserve(static_cast<std::size_t>(N) + 1);
        for (std::int32_t i = 0; i <= N; ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(N), u = 1 - t;
            out.push_back(
                {u * u * p0.x + 2 * u * t * ctl.x + t * t * p1.x, u * u * p0.y + 2 * u * t * ctl.y + t * t * p1.y});
        }
        return out;
    }
    return {p0, p1};
}

void drawConnection(Canvas& c, Pt p0, Pt p1, const TRParams& p) {
    // A coincident pair draws nothing, not even a sliver of a circuit piece.
    if (!(dist(p0, p1) >= kMinPair)) return;
    const std::vector<Pt> path = connectionPath(p0, p1, p);
    // Only the solid style is filled as pieces. Dots and dashes follow the centre line instead,
    // and the arrow uses that line in either case.
    if (p.lineShape == kCircuit && p.lineStyle == kSolid) {
        circuitPieces(c, p0, p1, p);
    } else {
        walkPath(c, path, p);
    }
    if (p.arrow) arrowAtHalf(c, path, p);
}

void drawSplinePath(Canvas& c, std::span<const Pt> pts, const TRParams& p) {
    const auto n = static_cast<std::int32_t>(pts.size());
    if (n < 2) return;
    const auto T = static_cast<float>(p.lineThickness);
    const Rgb8& col = p.lineColor;
    // Indices beyond the ends repeat the end point, which gives the first and last spans their
    // missing neighbours.
    auto at = [&](std::int32_t i) { return pts[static_cast<std::size_t>(std::clamp(i, 0, n - 1))]; };
    if (p.splineGuides) {
        for (std::int32_t i = 0; i < n; ++i) {
            const Pt prev = at(i - 1), next = at(i + 1), here = at(i);
            const float span = dist(prev, next);
            // When both neighbours coincide there is no tangent direction, so this point gets no
            // guide.
            if (span < 0.001f) continue;
            const Pt u{(next.x - prev.x) / span, (next.y - prev.y) / span};
            // Each handle reaches 0.8 of the way to the neighbour on its side, at least 20 pixels.
            // An end point has one neighbour, whose distance serves for both sides.
            const float back = std::max(0.8f * dist(here, i == 0 ? next : prev), 20.0f);
            const float fwd = std::max(0.8f * dist(here, i == n - 1 ? prev : next), 20.0f);
            const Pt a{here.x - back * u.x, here.y - back * u.y}, b{here.x + fwd * u.x, here.y + fwd * u.y};
            line(c, a, b, std::max(0.4f * T, 0.5f), col, kGuideAlpha);
            drawDot(c, a.x, a.y, 1.2f * T + 1, col.r, col.g, col.b, kGuideAlpha);
            drawDot(c, b.x, b.y, 1.2f * T + 1, col.r, col.g, col.b, kGuideAlpha);
        }
    }
    // The guides are already drawn, so the curve lies over them. Each span starts at k = 1 because
    // its first point is the last one of the span before, and the spans form one path so that
    // dashes run on through the joints.
    std::vector<Pt> curve{pts[0]};
    for (std::int32_t i = 0; i + 1 < n; ++i) {
        const std::int32_t N = sampleCount(dist(at(i), at(i + 1)));
        for (std::int32_t k = 1; k <= N; ++k) {
            curve.push_back(
                catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), static_cast<float>(k) / static_cast<float>(N)));
        }
    }
    walkPath(c, curve, p);
    if (p.arrow) {
        for (std::int32_t i = 0; i + 1 < n; ++i) {
            // One pair of wings per span, at its parameter midpoint, with the direction taken from
            // the points just before and after it.
            const Pt q = catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), 0.5f);
            const Pt a = catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), 0.45f);
            const Pt b = catmullRom(at(i - 1), at(i), at(i + 1), at(i + 2), 0.55f);
            drawArrowWings(c, q.x, q.y, b.x - a.x, b.y - a.y, T, col.r, col.g, col.b);
        }
    }
}

std::vector<std::string> labelLines(const Blob& b, const TRParams& p, std::int32_t cw) {
    const int D = decimalsOf(p);
    const double u = cw;
    // All four are divided by the width, heights included, so equal values mean equal pixel
    // lengths on both axes. On a 1920 x 1080 canvas y = 540 reads 0.28.
    const double x = b.cx / u, y = b.cy / u, w = (b.maxX - b.minX) / u, h = (b.maxY - b.minY) / u;
    const std::string pos = fixed(D, x) + ", " + fixed(D, y);
    switch (p.metadata) {
        case kCoords: return {"(" + pos + ")"};
        case kWidthHeight: return {"W: " + fixed(D, w) + ", H: " + fixed(D, h)};
        case kTrackId: return {"ID: " + id3(b.id)};
        // The area is that of the bounding box in squared canvas widths, not the blob's own area
        // field.
        case kArea: return {"A: " + fixed(D, w * h)};
        case kAspect: {
            const double bh = static_cast<double>(b.maxY) - b.minY;
            // The ratio is taken from pixel sides; a box without height reads 0 instead of
            // dividing by zero.
            return {"Ratio: " + fixed(D, bh > 0 ? (static_cast<double>(b.maxX) - b.minX) / bh : 0.0) + ":1"};
        }
        case kValue: return {"V: " + fixed(D, b.value)};
        case kDataBlock:
            return {"TRK " + id3(b.id), "POS " + pos, "SIZE " + fixed(D, w) + " x " + fixed(D, h),
                    "VAL " + fixed(D, b.value)};
        case kCustom: {
            std::string s = p.customLabel;
            replaceAll(s, "##ID##", id3(b.id));
            replaceAll(s, "##X##", fixed(D, x));
            replaceAll(s, "##Y##", fixed(D, y));
            replaceAll(s, "##V##", fixed(D, b.value));
            // An empty label returns no lines at all, so drawLabels draws neither text nor box for
            // it.
            if (s.empty()) return {};
            return {s};
        }
        default: return {};
    }
}

void drawOverlay(Canvas& c, std::span<const Blob> blobs, const TRParams& p, const FootagePlanes* footage,
                 std::int32_t cw, std::int32_t ch, const TextRaster& text) {
    // Rectangles come first because the mask shape clears the canvas and the invert shape changes
    // what is already there; later layers would be lost or inverted. Lines, markers, crosses and
    // labels then stack in that order.
    if (p.rectangles && !blobs.empty()) drawRectangles(c, blobs, p, footage, cw, ch);
    // Fixed points replace the links between blobs unless fixBlobLines asks for both.
    if (p.lines && (!p.fixPoints || p.fixBlobLines) && blobs.size() >= 2) {
        if (p.lineShape == kSpline) {
            std::vector<Pt> rest;
            for (std::size_t i = 1; i < blobs.size(); ++i) rest.push_back(centre(blobs[i]));
            // The spline visits every blob once, starting from the first in the list, and the
            // connection mode plays no part in it.
            const std::vector<Pt> path = nearestWalk(centre(blobs[0]), std::move(rest));
            drawSplinePath(c, path, p);
        } else {
            for (const auto& [i, j] : connectionPairs(blobs, p, cw, ch)) {
                drawConnection(c, centre(blobs[static_cast<std::size_t>(i)]),
                               centre(blobs[static_cast<std::size_t>(j)]), p);
            }
        }
    }
    if (p.fixPoints) {
        const std::int32_t m = fixPointCount(p);
        // Lines to the fixed points need blobs, but the markers are drawn even without blobs or
        // with lines turned off. They come second so that they cover the line ends.
        if (p.lines && m > 0 && !blobs.empty()) drawFixLines(c, blobs, p, m);
        if (m > 0) drawFixMarkers(c, p, m);
    }
    if (p.cross) drawCrosses(c, blobs, p);
    if (p.text) drawLabels(c, blobs, p, cw, text);
}

}  // namespace oxle::effects::tracer
