// The components of property values as the rows read, show and replace them:
// sizes shown as shares of their layer, points normalised in the space they
// live in, the link switch of a size, one component read from or replaced in
// a value, and the scrub rule of a property. Pure functions over the project
// and the catalogues; they change nothing. UI thread.
#pragma once

#include "core/eval/drag_specs.h"
#include "core/model/project.h"

#include <optional>

namespace oxle::app {

class AppState;

// The size a mask size is a share of: its layer's content size, each side at least 1.
struct LayerShare {
    double width = 1;
    double height = 1;
};

// The space a point lives in: the layer's content box, or the composition.
struct PointExtent {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
};

// Vertex field `component` of a path: vertex (component - 1) / 3, field
// (component - 1) % 3 of x, y and z; nothing for 0 and past the last vertex.
std::optional<double> pathField(const core::Path& path, int component);

// "rectMask.size" and "circleMask.size" on a layer of the project.
std::optional<LayerShare> layerShare(const AppState& state, const core::PropertyRef& ref,
                                     const core::Property& property);
// A point's space: the layer's content box (layer space) or the composition (parent space).
std::optional<PointExtent> pointExtent(const AppState& state, const core::PropertyRef& ref,
                                       const core::Property& property);

// A component (0 x, 1 y) as its row shows it: a share of the layer size, or
// normalised in the point's space with y counting upwards; else unchanged.
// `converted`, when given, tells which.
double shownComponent(const AppState& state, const core::PropertyRef& ref, const core::Property& property, double x,
                      int component, bool* converted = nullptr);

// The link switch beside a size parameter of an effect ("grid.size",
// "circleMask.size", "rectMask.size"); nothing for other references.
std::optional<core::PropertyRef> sizeLinkRef(const core::PropertyRef& ref);
// That switch exists and is on at t.
bool sizeLinked(const AppState& state, const core::PropertyRef& ref, core::Time t);

// The number a component index reads from a value; 0 where there is none.
double component(const core::Value& value, int c);

// The property's value at t with component c replaced by x: a number whole,
// both coordinates of a uniform Vec2, one coordinate otherwise, a path
// vertex's x, y or z. A linked size keeps the aspect of `valueAtPress` when
// that is a Vec2, else of the current value. Nothing when the component does
// not exist (a vanished vertex, a value without numbers).
std::optional<core::Value> withSide(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                                    core::Time t, int c, const std::optional<core::Value>& valueAtPress, double x);

// How a drag scrubs the property: a modifier setting by the property it modifies.
core::DragSpec dragSpecOf(const AppState& state, const core::PropertyRef& ref, const core::Property& property);

// A modifier setting counted in the modified property's point units.
bool pointAmount(const AppState& state, const core::PropertyRef& ref);

}  // namespace oxle::app
