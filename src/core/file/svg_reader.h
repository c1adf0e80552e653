// Reads an SVG document into shapes of cubic bezier paths with their fill
// and stroke paints, in document pixels (96 dots per inch), for every part
// of the program that needs SVG geometry: extruded SVG meshes, the 2D
// renderer's SVG drawings and outlines. Supported: svg, g, path (every
// command, arcs included), rect (rounded), circle, ellipse, line, polyline
// and polygon; transforms, the viewBox, presentation attributes and the
// style attribute; solid colours and linear and radial gradients. Text,
// images, use, markers, masks, clip paths, filters and style sheets are not
// read; what sits inside defs, clipPath, mask, pattern, marker and symbol is
// never drawn.
//
// The XML parser never loads external entities, DTDs or anything from the
// network, so an SVG file cannot make the reader open other files.
// Threads: safe on any thread; the documents are plain values.
#pragma once

#include "core/model/geometry.h"
#include "core/model/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace oxle::core::svg {

enum class PaintKind : std::int32_t { None = 0, Color = 1, LinearGradient = 2, RadialGradient = 3 };
enum class Spread : std::int32_t { Pad = 0, Reflect = 1, Repeat = 2 };
enum class LineCap : std::int32_t { Butt = 0, Round = 1, Square = 2 };
enum class LineJoin : std::int32_t { Miter = 0, Round = 1, Bevel = 2 };
enum class FillRule : std::int32_t { NonZero = 0, EvenOdd = 1 };

struct GradientStop {
    Color color;        // straight alpha, the paint's opacity already applied
    double offset = 0;  // 0..1

    bool operator==(const GradientStop&) const = default;
};

struct Paint {
    PaintKind kind = PaintKind::None;
    Color color;  // for PaintKind::Color; alpha includes fill- or stroke-opacity
    // Gradients: the map from document coordinates into the gradient's unit
    // space, where a linear gradient runs from (0, 0) to (0, 1) and a radial
    // one is the circle of radius 1 around (0, 0) with its focal point at `focal`.
    Affine2 transform;
    Vec2 focal;
    Spread spread = Spread::Pad;
    std::vector<GradientStop> stops;

    bool operator==(const Paint&) const = default;
};

// One subpath: points[0] is the start, then each cubic segment adds its two
// control points and its end point. A closed subpath ends on its start.
struct SubPath {
    std::vector<Vec2> points;
    bool closed = false;

    bool operator==(const SubPath&) const = default;
};

struct Shape {
    std::string id;
    Paint fill;
    Paint stroke;
    double opacity = 1;      // the product of the element's and its groups' opacity
    double strokeWidth = 1;  // scaled with the shape's transform
    double dashOffset = 0;
    std::vector<double> dashes;
    LineJoin join = LineJoin::Miter;
    LineCap cap = LineCap::Butt;
    double miterLimit = 4;
    FillRule fillRule = FillRule::NonZero;
    bool visible = true;         // false for display none and visibility hidden
    std::vector<SubPath> paths;  // in document coordinates

    bool operator==(const Shape&) const = default;
};

struct Drawing {
    double width = 0;  // pixels
    double height = 0;
    std::vector<Shape> shapes;  // in document order

    bool operator==(const Drawing&) const = default;
};

// Parses SVG text. Empty, with a sentence in `error`, when the text is not
// well-formed XML or its root is not an svg element. Malformed path data
// keeps what was read before the fault, as SVG viewers do.
std::optional<Drawing> readSvgText(std::string_view text, std::string* error = nullptr);

// Reads a whole file and parses it.
std::optional<Drawing> readSvgFile(const std::string& path, std::string* error = nullptr);

}  // namespace oxle::core::svg
