// SVG footage as a drawing: the document's shapes turned once into paths
// with ready paints (fills before strokes, solid colours and gradients),
// drawn at any scale, with one flat colour per item for the coloured parts
// of extruded layers and the united outline of everything visible.
// Thread rule: a drawing is immutable once loaded and may be shared.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/path.h"
#include "core/file/svg_reader.h"

namespace oxle::render {

// The text after the last "." of the path, lower-cased, is "svg".
bool isSvgFile(const std::string& path);

// Sets the paint's colour or gradient for the document's paint at the
// shape's opacity, in the document's sRGB-encoded values (SVG interpolates
// and blends in sRGB; `SvgDrawing::draw` decodes the drawing to linear light
// once its items are drawn); false when the paint draws nothing (none, a
// gradient without stops, or one whose transform cannot be inverted).
bool setPaint(canvas::Paint& paint, const core::svg::Paint& svgPaint, double opacity);
// One straight-alpha colour standing for the paint, in the document's
// sRGB-encoded values as model colours hold them: a gradient gives the
// average of its stops.
canvas::Color4f flatColor(const core::svg::Paint& svgPaint, double opacity);

class SvgDrawing {
public:
    struct Item {
        canvas::Path path;
        canvas::Paint paint;
        canvas::Color4f flat;
    };
    // A filled area (strokes as their outlines) with its item's flat colour.
    struct Part {
        canvas::Path path;
        canvas::Color4f color;
    };

    // Null when the file cannot be read or parsed; the reason in *error.
    static std::shared_ptr<SvgDrawing> load(const std::string& path, std::string* error = nullptr);
    // The same from a parsed document.
    static std::shared_ptr<SvgDrawing> fromDrawing(const core::svg::Drawing& drawing);

    // Every item with its own paint, blended in sRGB-encoded values in a
    // layer that is decoded to linear light as it is laid down; a paint that
    // is not plain blends the drawing as one picture.
    void draw(canvas::Canvas& canvas, const canvas::Paint& paint) const;
    std::vector<Part> parts() const;
    // The bounds of the layers the items are drawn in, 128 items each, when
    // there are more than 128; empty otherwise.
    std::vector<canvas::Rect> batchBounds() const;

    std::vector<Item> items;
    canvas::Path outline;  // the union of the parts
    float width = 0;
    float height = 0;
};

}  // namespace oxle::render
