// Extruded shapes: the parametric outlines (ellipse, triangle, rectangle,
// arrow head, star, regular polygon) and the filled areas of an SVG file,
// rounded and extruded with the depth and bevel of the text parameters, kept
// in the shape cache. Safe on any thread.
#pragma once

#include "ox3d/mesh_cache.h"
#include "ox3d/polygon.h"
#include "ox3d/scene.h"

namespace oxle::core::svg {
struct Drawing;
}

namespace ox3d {

// ShapeParams::type values; any other value draws an ellipse.
enum ShapeType : int {
    kShapeEllipse = 0,
    kShapeTriangle = 1,
    kShapeRectangle = 2,
    kShapeArrow = 3,
    kShapeStar = 4,
    kShapePolygon = 5,
    kShapeSvg = 6,
};

// The united, rounded outline of a shape, centred on the origin with y up,
// in a box of max(width, 0.001) x max(height, 0.001). Out-of-range
// parameters are clamped. An SVG shape whose file is missing, unreadable or
// has no visible filled shape gives no paths.
PathsD shapeOutline(const ShapeParams& shape);

// The union of the visible filled shapes of drawing, each under its own
// fill rule, centred and scaled to fit width x height, with y flipped up.
PathsD svgOutline(const oxle::core::svg::Drawing& drawing, double width, double height);

// The cached extruded mesh of shape. Never null; an empty outline gives an
// empty mesh, cached like any other. With OX3D_DEBUG set in the environment
// every built outline is reported on the standard error stream.
MeshPtr buildShapeMesh(const ShapeParams& shape, const TextParams& text);

}  // namespace ox3d
