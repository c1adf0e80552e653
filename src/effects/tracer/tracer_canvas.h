// The Tracer's drawing surface: a canvas that either blends anti-aliased
// primitives into a CPU picture at once, or records them as 64-byte records
// for the "tracer-draw" kernel to replay. Both ways use the coverage maths
// below, so they give the same pixels. Colours are premultiplied
// display-encoded RGBA floats; the primitives take straight colours.
//
// Thread rule: a canvas belongs to one thread at a time; the coverage
// functions are pure and safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "gpu/texel.h"

namespace oxle::effects::tracer {

// Primitive kinds of a record.
constexpr std::uint32_t kKindLine = 1;
constexpr std::uint32_t kKindPieces = 2;
constexpr std::uint32_t kKindDot = 3;
constexpr std::uint32_t kKindRing = 4;
constexpr std::uint32_t kKindGlyph = 5;
constexpr std::uint32_t kKindInvert = 6;
constexpr std::uint32_t kKindWindow = 7;

// What the kernel starts each canvas pixel from.
constexpr std::int32_t kBaseFootage = 0;
constexpr std::int32_t kBaseTransparent = 1;
constexpr std::int32_t kBaseMask = 3;

constexpr float kDefaultOcclusionBias = 0.05f;

// One primitive as the kernel reads it. Per kind: line a = (x0, y0, x1, y1),
// b.x = thickness; pieces a.x = piece count, aux = the first piece's offset;
// dot a = (cx, cy, radius, 0); ring a = (cx, cy, radius, thickness); glyph
// a = (left, top, width, height), aux = the coverage's offset; invert and
// window a = (x0, y0, x1, y1), integer bounds, inclusive.
struct Prim {
    std::array<float, 4> a{};
    std::array<float, 4> b{};
    std::array<float, 4> col{};  // straight colour and alpha
    std::uint32_t kind = 0;
    std::uint32_t aux = 0;
    std::uint32_t occ = 0;  // depth occlusion; unused without a depth map
    float occRef = 0;
};
static_assert(sizeof(Prim) == 64);

// Pixels a primitive may touch, inclusive; empty when x1 < x0 or y1 < y0.
struct Box {
    std::int32_t x0 = 0, y0 = 0, x1 = -1, y1 = -1;
    bool empty() const { return x1 < x0 || y1 < y0; }
    friend bool operator==(const Box&, const Box&) = default;
};

// The box from floor(x0, y0) to ceil(x1, y1), clamped while still floating
// point so that huge coordinates stay far outside any canvas; empty when a
// coordinate is NaN.
Box pixelBox(double x0, double y0, double x1, double y1);

// The recording of a canvas, replayed by the draw kernel.
struct Recorder {
    std::vector<Prim> ops;   // in drawing order
    std::vector<Box> boxes;  // one per record
    // Rectangles of filled pieces (x0, y0, x1, y1 each) and glyph coverage.
    std::vector<float> aux;
    std::int32_t base = kBaseFootage;
    std::vector<float> depthMap;  // empty in this system
    std::vector<float> guide;     // empty in this system
    std::int32_t depthSize = 0;
    std::vector<float> mask;  // the detection mask, 0 or 1, maskWidth x maskHeight
    std::int32_t maskWidth = 0, maskHeight = 0;
    float occlusionBias = kDefaultOcclusionBias;

    // Appends `count` rectangles (4 floats each) to aux and one kind-2
    // record covering them; nothing for a count of 0 or less.
    void pieces(const float* rects, std::int32_t count, float r, float g, float b, float alpha);
    // Appends a record: a.xyzw, b.x and col.rgba from the nine values (b.yzw
    // are 0), and its box.
    void add(std::uint32_t kind, const std::array<float, 9>& values, std::uint32_t auxOffset, Box box,
             bool occlude = false);
};

// A CPU picture (width x height RGBA floats, row by row) or a recording.
struct Canvas {
    std::int32_t width = 0, height = 0;
    std::vector<float> pixels;  // empty when recording
    std::optional<Recorder> recorder;

    bool recording() const { return recorder.has_value(); }
    gpu::Float4 at(std::int32_t x, std::int32_t y) const;  // inside the canvas
};

// A picture of transparent black, or a recording; negative sizes count as 0.
Canvas cpuCanvas(std::int32_t width, std::int32_t height);
Canvas recordingCanvas(std::int32_t width, std::int32_t height);

// The footage under a CPU canvas, one plane per channel, width x height
// floats each: what a window region shows.
struct FootagePlanes {
    std::span<const float> r, g, b, a;
};

// Nothing when the length is 0.000001 or less. Butt caps.
void drawLine(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness, float r, float g, float b,
              float alpha);
// A frame of filled pieces around the box, alpha 1; with a positive corner
// length only the corners, joined into full bands where they meet. Nothing
// when the thickness is not positive.
void drawRectFrame(Canvas& canvas, float x0, float y0, float x1, float y1, float thickness, float r, float g, float b,
                   float cornerLength);
// Nothing when the radius is not positive.
void drawDot(Canvas& canvas, float cx, float cy, float radius, float r, float g, float b, float alpha);
// Two lines back from (x, y) at 0.6 radians either side of (dx, dy), length
// 3 x thickness + 6, alpha 1; nothing for a direction shorter than 0.000001.
void drawArrowWings(Canvas& canvas, float x, float y, float dx, float dy, float thickness, float r, float g, float b);
// Nothing when the radius or the thickness is not positive.
void drawRing(Canvas& canvas, float cx, float cy, float radius, float thickness, float r, float g, float b,
              float alpha);
// Rectangles (x0, y0, x1, y1 each) whose summed overlap with a pixel is its
// coverage.
void fillPieces(Canvas& canvas, const float* rects, std::int32_t count, float r, float g, float b, float alpha);
// A glyph mask at (left, top): width x height coverage values, row by row,
// each the alpha of its pixel.
void drawGlyph(Canvas& canvas, std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height,
               std::span<const float> coverage, float r, float g, float b);
// Inverts the premultiplied colour inside the bounds: rgb = max(0, a - rgb).
void invertRegion(Canvas& canvas, Box bounds);
// The footage replaces the pixels inside the bounds. A recording ignores
// `footage` (the kernel reads its own); a CPU canvas without it is left as
// it is.
void windowRegion(Canvas& canvas, Box bounds, const FootagePlanes* footage);
// Blends a straight colour at alpha over one CPU pixel; pixels outside the
// canvas, and a recording canvas, are left alone.
void blendPx(Canvas& canvas, std::int32_t x, std::int32_t y, float r, float g, float b, float alpha);

// The pieces of a rectangle frame into `out`; returns how many.
constexpr int kMaxFramePieces = 8;
int rectFramePieces(float x0, float y0, float x1, float y1, float thickness, float cornerLength,
                    std::array<float, 4 * kMaxFramePieces>& out);

// Coverage maths shared by the CPU canvas and the draw kernel. A pixel
// (x, y) is the square [x, x + 1] x [y, y + 1].
float lineCoverage(const Prim& p, std::int32_t x, std::int32_t y);
float piecesCoverage(std::span<const float> rects, std::int32_t x, std::int32_t y);
float dotCoverage(const Prim& p, std::int32_t x, std::int32_t y);
float ringCoverage(const Prim& p, std::int32_t x, std::int32_t y);
// False when the record cannot cover any pixel of the inclusive rectangle
// x0..x1 x y0..y1: a conservative test that lets whole blocks of a long
// line's or a ring's box be skipped without changing a pixel.
bool mayCover(const Prim& p, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);
// The straight colour at alpha a over dst; dst when a <= 0.000001.
gpu::Float4 blendOver(gpu::Float4 dst, float r, float g, float b, float a);
// The record applied to the pixel (x, y) of the canvas holding dst; aux is
// the recorder's aux and footage the pixel a window shows there.
gpu::Float4 applyPrim(const Prim& p, gpu::Float4 dst, std::int32_t x, std::int32_t y, std::span<const float> aux,
                      gpu::Float4 footage);

}  // namespace oxle::effects::tracer
