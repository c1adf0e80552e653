/*
 * Turns lines, frames, dots, rings, glyphs and region operations into Prim records, then either
 * appends them to a Recorder or blends them at once into the float pixels of a CPU canvas. The
 * drawing functions drop degenerate input, work out an inclusive pixel box and go through draw(),
 * or branch on recording() themselves when they carry auxiliary floats. On the CPU path paint()
 * clips the box, walks it in blocks, drops those mayCover rules out and runs applyPrim on the
 * rest. applyPrim reads the pixel left by earlier primitives, so the order of calls is the drawing
 * order in both modes.
 */
#include "effects/tracer/tracer_canvas.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <initializer_list>

#include "base/check.h"

namespace oxle::effects::tracer {
namespace {

using gpu::Float4;

constexpr float kTracerCanvasMinLength = 0.000001f;  // shorter lines and directions draw nothing
constexpr float kTracerCanvasMinAlpha = 0.000001f;   // fainter blends change nothing
constexpr float kWingAngle = 0.6f;       // radians either side of the arrow's direction
// Box coordinates are clamped to this before they become integers: far
// outside any canvas, and tile maths on it cannot overflow.
constexpr double kBoxLimit = 1 << 30;
// Pixels a side of the blocks the CPU picture skips or paints at once.
constexpr std::int32_t kBlock = 16;
// Slack of the cover test over the rounding of the float coverage maths.
constexpr double kCoverSlack = 1;

// One NaN or infinity makes this false, so a primitive can be dropped before its coordinates reach
// the box and coverage maths.
bool tracerCanvasFinite(std::initializer_list<float> values) {
    return std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); });
}

// |(x, y)| without overflow for any float, and faster than std::hypot.
float norm(float x, float y) {
    // Squaring in double keeps the sum finite: 3e38 squared is 9e76, where a float would already
    // be infinite.
    const double dx = x, dy = y;
    return static_cast<float>(std::sqrt(dx * dx + dy * dy));
}

// The caller has to filter out NaN, as pixelBox does: std::clamp lets it through, and converting
// it to an integer is undefined.
std::int32_t boxCoord(double v) { return static_cast<std::int32_t>(std::clamp(v, -kBoxLimit, kBoxLimit)); }

// Floats to a whole pixel index without converting out of range.
std::int32_t pixelIndex(float v) {
    // Fractions are cut toward zero, so 5.9 gives 5, and an infinity ends at plus or minus 2^30.
    return std::isnan(v) ? 0 : static_cast<std::int32_t>(std::clamp<double>(v, -kBoxLimit, kBoxLimit));
}

// A box wholly outside comes back inverted: 12..20 on a canvas 10 wide becomes 12..9, which
// empty() reports.
Box clampToCanvas(Box b, const Canvas& c) {
    return {std::max(b.x0, 0), std::max(b.y0, 0), std::min(b.x1, c.width - 1), std::min(b.y1, c.height - 1)};
}

// Expects a box already clipped to the canvas, because it indexes the pixels without a bounds
// test.
void paintBlock(Canvas& canvas, const Prim& p, Box b, std::span<const float> aux, const FootagePlanes* footage);

// Blends the record into every pixel of the CPU picture in its box, block
// by block, skipping the blocks it cannot cover.
void paint(Canvas& canvas, const Prim& p, Box box, std::span<const float> aux, const FootagePlanes* footage) {
    // Clipping has to come before the block walk: blockEnd rounds down to a block start correctly
    // for values of 0 or more.
    const Box b = clampToCanvas(box, canvas);
    if (b.empty()) return;
    const auto blockEnd = [](std::int32_t v, std::int32_t last) {
        // Blocks are aligned to multiples of 16 on the canvas, not to the box. From 5 to 40 the
        // ends are 15, 31 and 40, so the first and last block may be partial.
        return std::min(last, v / kBlock * kBlock + kBlock - 1);
    };
    for (std::int32_t by = b.y0; by <= b.y1; by = blockEnd(by, b.y1) + 1) {
        for (std::int32_t bx = b.x0; bx <= b.x1; bx = blockEnd(bx, b.x1) + 1) {
            const Box block{bx, by, blockEnd(bx, b.x1), blockEnd(by, b.y1)};
            if (mayCover(p, block.x0, block.y0, block.x1, block.y1)) paintBlock(canvas, p, block, aux, footage);
        }
    }
}

void paintBlock(Canvas& canvas, const Prim& p, Box b, std::span<const float> aux, const FootagePlanes* footage) {
    for (std::int32_t y = b.y0; y <= b.y1; ++y) {
        float* row = canvas.pixels.data() + static_cast<std::size_t>(y) * canvas.width * 4;
        for (std::int32_t x = b.x0; x <= b.x1; ++x) {
            float* px = row + static_cast<std::size_t>(x) * 4;
            // Of all kinds, the window alone reads this value, so other primitives pass null
            // planes and leave it at its default.
            Float4 shown;
            if (footage) {
                const std::size_t i = static_cast<std::size_t>(y) * canvas.width + x;
                shown = {footage->r[i], footage->g[i], footage->b[i], footage->a[i]};
            }
            const Float4 out = applyPrim(p, {px[0], px[1], px[2], px[3]}, x, y, aux, shown);
            px[0] = out.x;
            px[1] = out.y;
            px[2] = out.z;
            px[3] = out.w;
        }
    }
}

// Records the primitive, or draws it into the CPU picture.
void draw(Canvas& canvas, std::uint32_t kind, const std::array<float, 9>& values, Box box) {
    if (canvas.recording()) {
        // The nine values keep the slot order of Recorder::add: 0 to 3 are the geometry, 4 the
        // thickness, 5 to 8 the colour. The offset is 0 because the kinds that come through here
        // have no auxiliary floats.
        canvas.recorder->add(kind, values, 0, box);
        return;
    }
    Prim p;
    p.kind = kind;
    p.a = {values[0], values[1], values[2], values[3]};
    p.b[0] = values[4];
    p.col = {values[5], values[6], values[7], values[8]};
    paint(canvas, p, box, {}, nullptr);
}

// The record values of a region: its integer bounds as the geometry.
std::array<float, 9> boundsValues(Box b) {
    // The thickness and colour slots stay zero, as the region kinds read nothing but their bounds.
    std::array<float, 9> v{};
    v[0] = static_cast<float>(b.x0);
    v[1] = static_cast<float>(b.y0);
    v[2] = static_cast<float>(b.x1);
    v[3] = static_cast<float>(b.y1);
    return v;
}

}  // namespace

Box pixelBox(double x0, double y0, double x1, double y1) {
    // The default Box ends at -1 and starts at 0, so it counts as empty and paints nothing.
    if (std::isnan(x0) || std::isnan(y0) || std::isnan(x1) || std::isnan(y1)) return {};
    // Rounding goes outward: 1.2 to 4.1 becomes 1..5. A whole far edge is kept too, so a rectangle
    // from 1 to 4 gets 1..4 although its area stops before pixel 4; that column merely receives
    // zero coverage.
    return {boxCoord(std::floor(x0)), boxCoord(std::floor(y0)), boxCoord(std::ceil(x1)), boxCoord(std::ceil(y1))};
}

void Recorder::pieces(const float* rects, std::int32_t count, float r, float g, float b, float alpha) {
    if (count <= 0) return;
    // Taken before the rectangles are appended, so it names the first float that belongs to this
    // record.
    const auto offset = static_cast<std::uint32_t>(aux.size());
    // Seeding from the first rectangle is possible because the count was tested above; an empty
    // list would have nothing to read here.
    double minX = rects[0], minY = rects[1], maxX = rects[2], maxY = rects[3];
    for (std::int32_t i = 0; i < count; ++i) {
        const float* q = rects + static_cast<std::ptrdiff_t>(i) * 4;
        minX = std::min<double>(minX, q[0]);
        minY = std::min<double>(minY, q[1]);
        maxX = std::max<double>(maxX, q[2]);
        maxY = std::max<double>(maxY, q[3]);
        aux.insert(aux.end(), q, q + 4);
    }
    // The count travels as a float, which is exact for whole numbers up to 16777216.
    add(kKindPieces, {static_cast<float>(count), 0, 0, 0, 0, r, g, b, alpha}, offset, pixelBox(minX, minY, maxX, maxY));
}

void Recorder::add(std::uint32_t kind, const std::array<float, 9>& v, std::uint32_t auxOffset, Box box, bool occlude) {
    Prim p;
    p.a = {v[0], v[1], v[2], v[3]};
    p.b = {v[4], 0, 0, 0};
    p.col = {v[5], v[6], v[7], v[8]};
    p.kind = kind;
    p.aux = auxOffset;
    p.occ = occlude ? 1 : 0;
    // ops and boxes grow together, so that entry i of one describes entry i of the other.
    ops.push_back(p);
    boxes.push_back(box);
}

Float4 Canvas::at(std::int32_t x, std::int32_t y) const {
    // A recording is refused as well, because its pixel vector is empty.
    OXLE_CHECK(!recording() && x >= 0 && y >= 0 && x < width && y < height, "canvas pixel out of range");
    const float* px = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
    return {px[0], px[1], px[2], px[3]};
}

Canvas cpuCanvas(std::int32_t width, std::int32_t height) {
    Canvas c;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    // Casting the first factor makes the whole product size_t; 40000 x 40000 x 4 would not fit in
    // 32 bits.
    c.pixels.assign(static_cast<std::size_t>(c.width) * c.height * 4, 0.0f);
    return c;
}

Canvas recordingCanvas(std::int32_t width, std::int32_t height) {
    Canvas c;
    c.width = std::max(width, 0);
    c.height = std::max(height, 0);
    // Engaging the optional is what switches recording() on; the pixels are left empty.
    c.recorder.emplace();
    return c;
}

void drawLine(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness, float r, float g, float b,
              float alpha) {
    if (!tracerCanvasFinite({x0, y0, x1, y1, thickness}) || norm(x1 - x0, y1 - y0) <= kTracerCanvasMinLength) return;
    // Coverage fades to nothing half a pixel beyond the line's edge, so one extra pixel is enough.
    // A horizontal line at y = 10 with thickness 3 has a reach of 2.5 and box rows 7..13, while
    // rows 8..11 receive coverage.
    const double reach = 0.5 * thickness + 1;
    const Box box = pixelBox(std::min(x0, x1) - reach, std::min(y0, y1) - reach, std::max(x0, x1) + reach,
                             std::max(y0, y1) + reach);
    draw(canvas, kKindLine, {x0, y0, x1, y1, thickness, r, g, b, alpha}, box);
}

void drawRectFrame(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness, float r, float g, float b,
                   float cornerLength) {
    std::array<float, 4 * kMaxFramePieces> rects{};
    // Rejected input gives a count of 0, on which fillPieces returns before it reads the array.
    const int count = rectFramePieces(x0, y0, x1, y1, thickness, cornerLength, rects);
    fillPieces(canvas, rects.data(), count, r, g, b, 1);
}

void drawDot(Canvas& canvas, float cx, float cy, float radius, float r, float g, float b, float alpha) {
    if (!tracerCanvasFinite({cx, cy, radius}) || !(radius > 0)) return;
    // dotCoverage reaches zero at radius + 0.5 from the centre, inside this reach.
    const double reach = static_cast<double>(radius) + 1;
    draw(canvas, kKindDot, {cx, cy, radius, 0, 0, r, g, b, alpha},
         pixelBox(cx - reach, cy - reach, cx + reach, cy + reach));
}

void drawArrowWings(Canvas& canvas, float x, float y, float dx, float dy, float thickness, float r, float g, float b) {
    // The position and thickness are not tested here; drawLine drops a wing whose end points are
    // not finite.
    if (!tracerCanvasFinite({dx, dy}) || norm(dx, dy) < kTracerCanvasMinLength) return;
    const float theta = std::atan2(dy, dx);
    const float length = 3 * thickness + 6;
    for (const float side : {kWingAngle, -kWingAngle}) {
        // Subtracting makes the wings point backwards. For direction (1, 0) and thickness 2 the
        // length is 12, so they end about 9.9 to the left of the tip and 6.8 above and below it.
        drawLine(canvas, x, y, x - length * std::cos(theta + side), y - length * std::sin(theta + side), thickness, r,
                 g, b, 1);
    }
}

void drawRing(Canvas& canvas, float cx, float cy, float radius, float thickness, float r, float g, float b,
              float alpha) {
    if (!tracerCanvasFinite({cx, cy, radius, thickness}) || !(radius > 0) || !(thickness > 0)) return;
    // The outer edge lies half the thickness beyond the radius: radius 20 and thickness 4 give a
    // reach of 23, and coverage ends at 22.5.
    const double reach = static_cast<double>(radius) + 0.5 * thickness + 1;
    draw(canvas, kKindRing, {cx, cy, radius, thickness, 0, r, g, b, alpha},
         pixelBox(cx - reach, cy - reach, cx + reach, cy + reach));
}

void fillPieces(Canvas& canvas, const float* rects, std::int32_t count, float r, float g, float b, float alpha) {
    if (count <= 0) return;
    if (canvas.recording()) {
        canvas.recorder->pieces(rects, count, r, g, b, alpha);
        return;
    }
    const std::span<const float> all(rects, static_cast<std::size_t>(count) * 4);
    double minX = rects[0], minY = rects[1], maxX = rects[2], maxY = rects[3];
    for (std::size_t i = 0; i < all.size(); i += 4) {
        minX = std::min<double>(minX, all[i]);
        minY = std::min<double>(minY, all[i + 1]);
        maxX = std::max<double>(maxX, all[i + 2]);
        maxY = std::max<double>(maxY, all[i + 3]);
    }
    // The aux offset stays 0 because the span handed to paint starts with this call's own
    // rectangles, whereas in a recording many records share one array.
    Prim p;
    p.kind = kKindPieces;
    p.a[0] = static_cast<float>(count);
    p.col = {r, g, b, alpha};
    // The box spans all pieces, including the hollow middle of a frame. mayCover does not skip
    // blocks for this kind, so the middle is visited, gets zero coverage and keeps its pixels.
    paint(canvas, p, pixelBox(minX, minY, maxX, maxY), all, nullptr);
}

void drawGlyph(Canvas& canvas, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
               std::span<const float> coverage, float r, float g, float b) {
    // Too few values reject the whole glyph, so that each index inside width x height is backed by
    // a float; surplus values are ignored.
    if (width <= 0 || height <= 0 || coverage.size() < static_cast<std::size_t>(width) * height) return;
    const double x0 = left, y0 = top;
    // Doubles keep left + width from overflowing an int32. The box is inclusive, hence the minus
    // 1: left 10 and width 4 give 10..13.
    const Box box = pixelBox(x0, y0, x0 + width - 1, y0 + height - 1);
    const std::array<float, 9> values{static_cast<float>(left),
                                      static_cast<float>(top),
                                      static_cast<float>(width),
                                      static_cast<float>(height),
                                      0,
                                      r,
                                      g,
                                      b,
                                      1};
    if (canvas.recording()) {
        Recorder& rec = *canvas.recorder;
        const auto offset = static_cast<std::uint32_t>(rec.aux.size());
        // Copies exactly width x height floats, since applyPrim finds a row by multiplying with
        // the width.
        rec.aux.insert(rec.aux.end(), coverage.begin(), coverage.begin() + std::ptrdiff_t{width} * height);
        rec.add(kKindGlyph, values, offset, box);
        return;
    }
    Prim p;
    p.kind = kKindGlyph;
    p.a = {values[0], values[1], values[2], values[3]};
    p.col = {r, g, b, 1};
    paint(canvas, p, box, coverage, nullptr);
}

void invertRegion(Canvas& canvas, Box bounds) {
    const std::array<float, 9> values = boundsValues(bounds);
    // The bounds serve twice: as the geometry applyPrim tests pixels against, and as the box to
    // visit.
    draw(canvas, kKindInvert, values, bounds);
}

void windowRegion(Canvas& canvas, Box bounds, const FootagePlanes* footage) {
    const std::array<float, 9> values = boundsValues(bounds);
    if (canvas.recording()) {
        canvas.recorder->add(kKindWindow, values, 0, bounds);
        return;
    }
    const std::size_t n = static_cast<std::size_t>(canvas.width) * canvas.height;
    // The planes are indexed by canvas position, so all four must span the whole canvas even when
    // the bounds are small.
    if (!footage || footage->r.size() < n || footage->g.size() < n || footage->b.size() < n || footage->a.size() < n) {
        return;
    }
    Prim p;
    p.kind = kKindWindow;
    p.a = {values[0], values[1], values[2], values[3]};
    paint(canvas, p, bounds, {}, footage);
}

void blendPx(Canvas& canvas, std::int32_t x, std::int32_t y, float r, float g, float b, float alpha) {
    // Unlike Canvas::at, a position outside is ignored here, so a shape plotted pixel by pixel may
    // run off the edge.
    if (canvas.recording() || x < 0 || y < 0 || x >= canvas.width || y >= canvas.height) return;
    float* px = canvas.pixels.data() + (static_cast<std::size_t>(y) * canvas.width + x) * 4;
    const Float4 out = blendOver({px[0], px[1], px[2], px[3]}, r, g, b, alpha);
    px[0] = out.x;
    px[1] = out.y;
    px[2] = out.z;
    px[3] = out.w;
}

// Half the thickness lies on either side of the box edge. The horizontal bands take the corners
// and the vertical ones fit between them, so pieces do not overlap; piecesCoverage adds areas and
// would count an overlap twice.
int rectFramePieces(float x0, float y0, float x1, float y1, float thickness, float cornerLength,
                    std::array<float, 4 * kMaxFramePieces>& out) {
    if (!tracerCanvasFinite({x0, y0, x1, y1, thickness}) || !(thickness > 0)) return 0;
    const float left = std::min(x0, x1), right = std::max(x0, x1);
    const float top = std::min(y0, y1), bottom = std::max(y0, y1);
    const float e = thickness / 2;
    // A box from 10 to 50 with thickness 4 has its outer edges at 8 and 52 and its inner ones at
    // 12 and 48.
    const float oL = left - e, oR = right + e, oT = top - e, oB = bottom + e;
    float iT = top + e, iB = bottom - e;
    // A box flatter than the thickness has no hollow, so the bands meet in the middle. With top
    // 10, bottom 12 and thickness 4 the inner edges would cross at 12 and 10; both become 11, and
    // the vertical bands vanish for lack of height.
    if (bottom - e < top + e) iT = iB = (top + bottom) / 2;
    float iL = left + e, iR = right - e;
    if (right - e < left + e) iL = iR = (left + right) / 2;

    int count = 0;
    const auto piece = [&](float a, float b, float c, float d) {
        // Pieces without area are dropped, so the count may be lower than the number of calls.
        if (!(c > a && d > b)) return;
        out[static_cast<std::size_t>(count) * 4] = a;
        out[static_cast<std::size_t>(count) * 4 + 1] = b;
        out[static_cast<std::size_t>(count) * 4 + 2] = c;
        out[static_cast<std::size_t>(count) * 4 + 3] = d;
        ++count;
    };
    const auto horizontalBands = [&] {
        piece(oL, oT, oR, iT);
        piece(oL, iB, oR, oB);
    };
    const auto verticalBands = [&] {
        piece(oL, iT, iL, iB);
        piece(iR, iT, oR, iB);
    };
    // Zero, negative and NaN corner lengths all give the full frame.
    if (!(cornerLength > 0)) {
        horizontalBands();
        verticalBands();
        return count;
    }
    const float c = cornerLength;
    // Corners are measured from the box, not from its outer edge. For 10..50, thickness 4 and
    // corner length 10 the pieces are 8..20 and 40..52; at length 20 both limits are 30, so they
    // join into one band.
    const float hL = std::max(oL, right - c), hR = std::min(left + c, oR);
    if (hL <= hR) {
        horizontalBands();
    } else {
        piece(oL, oT, hR, iT);
        piece(hL, oT, oR, iT);
        piece(oL, iB, hR, oB);
        piece(hL, iB, oR, oB);
    }
    // Limited to the inner edges because the horizontal pieces own the corners. A corner length
    // below half the thickness leaves no height here, and piece() drops the result.
    const float vT = std::max(iT, bottom - c), vB = std::min(top + c, iB);
    if (vT <= vB) {
        verticalBands();
    } else {
        piece(oL, iT, iL, vB);
        piece(oL, vT, iL, iB);
        piece(iR, iT, oR, vB);
        piece(iR, vT, oR, iB);
    }
    return count;
}

float lineCoverage(const Prim& p, std::int32_t x, std::int32_t y) {
    const float dx = p.a[2] - p.a[0], dy = p.a[3] - p.a[1];
    const float length = norm(dx, dy);
    if (!(length > kTracerCanvasMinLength)) return 0;
    const float nx = dx / length, ny = dy / length;
    const float qx = static_cast<float>(x) + 0.5f - p.a[0], qy = static_cast<float>(y) + 0.5f - p.a[1];
    // t is the distance along the line from its start, and d below is the distance from its axis.
    const float t = qx * nx + qy * ny;
    // The ends are cut hard: a pixel centre is either within the length or gets nothing.
    if (t < 0 || t > length) return 0;
    const float d = std::abs(qx * ny - qy * nx);
    const float half = p.b[0] / 2;
    // The long edges fade over one pixel. With thickness 2, a distance of 0.5 gives 1, 1.0 gives
    // 0.5 and 1.5 gives 0. A line of thickness 0.5 never exceeds 0.75.
    if (d <= half - 0.5f) return 1;
    if (d <= half + 0.5f) return std::clamp(half + 0.5f - d, 0.0f, 1.0f);
    return 0;
}

float piecesCoverage(std::span<const float> rects, std::int32_t x, std::int32_t y) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    float sum = 0;
    // An incomplete rectangle at the end of the span is ignored.
    for (std::size_t i = 0; i + 3 < rects.size(); i += 4) {
        const float w = std::min(fx + 1, rects[i + 2]) - std::max(fx, rects[i]);
        const float h = std::min(fy + 1, rects[i + 3]) - std::max(fy, rects[i + 1]);
        if (w > 0 && h > 0) sum += w * h;
    }
    // Pieces that meet inside a pixel add up, such as 0.4 + 0.6 = 1, so the joint leaves no seam;
    // the clamp holds overlapping input to 1.
    return std::clamp(sum, 0.0f, 1.0f);
}

float dotCoverage(const Prim& p, std::int32_t x, std::int32_t y) {
    const float d = norm(static_cast<float>(x) + 0.5f - p.a[0], static_cast<float>(y) + 0.5f - p.a[1]);
    // Radius 5 gives full coverage up to distance 4.5, half at 5 and none from 5.5.
    return std::clamp(0.5f - (d - p.a[2]), 0.0f, 1.0f);
}

float ringCoverage(const Prim& p, std::int32_t x, std::int32_t y) {
    const float d = norm(static_cast<float>(x) + 0.5f - p.a[0], static_cast<float>(y) + 0.5f - p.a[1]);
    // Measures from the middle of the band: radius 20 and thickness 4 are solid from 18.5 to 21.5
    // and gone at 17.5 and 22.5.
    return std::clamp(0.5f - (std::abs(d - p.a[2]) - p.a[3] / 2), 0.0f, 1.0f);
}

namespace {
double distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
}  // namespace

bool mayCover(const Prim& p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    // Every pixel centre of the rectangle lies within `reach` of its middle.
    const double left = x0, top = y0, right = x1, bottom = y1;
    // The + 1 accounts for the inclusive end: pixels 0..15 have their middle at 8.
    const double mx = 0.5 * (left + right + 1), my = 0.5 * (top + bottom + 1);
    const double reach =
        0.5 * std::sqrt((right - left) * (right - left) + (bottom - top) * (bottom - top)) + kCoverSlack;
    switch (p.kind) {
        case kKindLine: {
            const double dx = double{p.a[2]} - p.a[0], dy = double{p.a[3]} - p.a[1];
            const double length = std::sqrt(dx * dx + dy * dy);
            if (!(length > kTracerCanvasMinLength)) return false;
            const double qx = mx - p.a[0], qy = my - p.a[1];
            const double t = (qx * dx + qy * dy) / length;
            // Moving from the middle to any pixel centre changes t by less than reach, so beyond
            // these limits all of them miss the line's ends.
            if (t < -reach || t > length + reach) return false;
            return std::abs(qx * dy - qy * dx) / length <= 0.5 * p.b[0] + 0.5 + reach;
        }
        case kKindDot: return distance(mx - p.a[0], my - p.a[1]) - reach <= double{p.a[2]} + 0.5;
        case kKindRing: {
            const double d = distance(mx - p.a[0], my - p.a[1]);
            const double band = 0.5 * p.a[3] + 0.5;
            // The first test drops blocks outside the ring, the second drops blocks lying wholly
            // in its hole.
            return d - reach <= p.a[2] + band && d + reach >= p.a[2] - band;
        }
        // The remaining kinds are not tested by block; applyPrim decides for each pixel.
        default: return true;
    }
}

Float4 blendOver(Float4 dst, float r, float g, float b, float a) {
    // Written so that a NaN alpha also leaves dst alone.
    if (!(a > kTracerCanvasMinAlpha)) return dst;
    const float keep = 1 - a;
    // The straight colour is premultiplied here. White at 0.5 over opaque black gives 0.5 in each
    // colour channel and alpha 1.
    return {r * a + dst.x * keep, g * a + dst.y * keep, b * a + dst.z * keep, a + dst.w * keep};
}

Float4 applyPrim(const Prim& p, Float4 dst, std::int32_t x, std::int32_t y, std::span<const float> aux,
                 Float4 footage) {
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    const auto inside = [&] { return fx >= p.a[0] && fx <= p.a[2] && fy >= p.a[1] && fy <= p.a[3]; };
    const auto over = [&](float coverage) { return blendOver(dst, p.col[0], p.col[1], p.col[2], p.col[3] * coverage); };
    switch (p.kind) {
        case kKindLine: return over(lineCoverage(p, x, y));
        case kKindPieces: {
            // The range is limited while still a double: a negative or NaN count becomes 0 and a
            // huge one stops at the aux size, so the conversion below is defined.
            const double wanted = p.a[0] > 0 ? std::min<double>(p.a[0], static_cast<double>(aux.size())) : 0;
            const auto count = static_cast<std::size_t>(wanted);
            // The first test keeps the subtraction from wrapping, and dividing by 4 avoids
            // multiplying a large count.
            if (p.aux > aux.size() || count > (aux.size() - p.aux) / 4) return dst;
            return over(piecesCoverage(aux.subspan(p.aux, count * 4), x, y));
        }
        case kKindDot: return over(dotCoverage(p, x, y));
        case kKindRing: return over(ringCoverage(p, x, y));
        case kKindGlyph: {
            // Differences and the row offset are formed in 64 bits, so far-off positions do not
            // overflow.
            const std::int64_t ix = std::int64_t{x} - pixelIndex(p.a[0]), iy = std::int64_t{y} - pixelIndex(p.a[1]);
            const std::int64_t w = pixelIndex(p.a[2]), h = pixelIndex(p.a[3]);
            if (ix < 0 || iy < 0 || ix >= w || iy >= h) return dst;
            const auto i = static_cast<std::size_t>(p.aux) + static_cast<std::size_t>(iy * w + ix);
            if (i >= aux.size() || !(aux[i] > 0)) return dst;
            return over(aux[i]);
        }
        case kKindInvert:
            if (!inside()) return dst;
            // In premultiplied colour the alpha is a channel's maximum: (0.1, 0.5, 0, 0.5) becomes
            // (0.4, 0, 0.5, 0.5).
            return {std::max(0.0f, dst.w - dst.x), std::max(0.0f, dst.w - dst.y), std::max(0.0f, dst.w - dst.z), dst.w};
        // A replacement, not a blend: the footage's alpha is taken over too.
        case kKindWindow: return inside() ? footage : dst;
        default: return dst;
    }
}

}  // namespace oxle::effects::tracer
