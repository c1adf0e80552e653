// The geometry questions asked about items and layers: an item's pixel size,
// a layer's content size at a time, the outline of shape, 3D polyline and
// star layers, four predicates on property ids and file paths, and the
// completion of a layer that shows an SVG still with the properties that let
// it be styled, extruded, simulated and lit.
//
// Threads: everything but ensureSvgGeometry only reads its arguments and is
// safe on any thread that evaluates a composition; property values are read
// through scopedValue, so they follow the thread's ExpressionScope.
// ensureSvgGeometry changes the layer it is given; its caller owns it.
#pragma once

#include "core/model/project.h"

#include <string_view>

namespace oxle::core {

// The pixel size of a composition, footage or solid; (0, 0) for a folder.
Vec2 itemSize(const Item& item);

// The size of the layer's content at t, in pixels of its own space. Never
// throws: a property of an unexpected type takes the fallback the layer kind
// gives for a missing one, so render threads can call it on any project.
Vec2 layerSize(const Project& project, const Layer& layer, Time t);

// The layer's "shape.path" at t, smoothed when "shape.smooth" is true; an
// empty open path when the layer has no path.
Path layerPath(const Layer& layer, Time t);

// The closed outline of a star layer centred on its origin, with its points
// and notches rounded by "shape.starOuterRound" and "shape.starInnerRound".
Path starPath(const Layer& layer, Time t);

// Ids that begin with "geometry.": the extrusion and primitive settings.
bool isGeometryProperty(std::string_view id);
// Properties whose text value is a gradient.
bool isGradientProperty(std::string_view id);
// "shape.fillColor", the colour that recolours an SVG layer.
bool isSvgStyleProperty(std::string_view id);
// True when the text after the last "." is "svg" in any letter case.
bool isSvgPath(std::string_view path);

// Gives a footage layer that shows an SVG still the SVG style, extrusion,
// physics and material properties it lacks, and removes the shape-style
// properties an SVG layer does not use. Any other layer is left unchanged; a
// second call changes nothing.
void ensureSvgGeometry(const Project& project, Layer& layer);

}  // namespace oxle::core
