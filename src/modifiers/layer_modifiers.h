// The built-in evaluators that follow other layers of the composition:
// Proximity (the distance to a target layer), Tracker (the track of a
// Tracker effect) and Polyline (a place along a shape layer's path). Each has
// the core's evaluator signature and reads the other layers through the
// core's evaluation; safe on any thread.
//
// Layers can be made to follow each other round in a circle. While one of
// these modifiers works out where the layers it reads are, the same modifier
// met again (the same property of the same layer) leaves its value as it is,
// so the circle is cut there.
#pragma once

#include "core/model/modifiers.h"

namespace oxle::modifiers {

// The distance between the layer and the "Target Layer" (their anchor
// points in composition space, in 3D between 3D layers), as a share of the
// composition's width, is weighed against "Radius" with a soft edge of
// "Falloff": "Add" adds that weight of "Amount"; "Push Away" (a position)
// moves the layer out of the radius, away from the target.
core::Value proximity(const core::Modifier& modifier, const core::Property& property, core::Value value,
                      const core::ModifierTime& context);

// Moves a position by the motion of the "Tracker Layer"'s track since its
// reference frame, carried into the composition by that layer's placement;
// turns a rotation by the track's turn and grows a scale by its growth
// (those two only when the tracker tracks rotation and scale).
core::Value track(const core::Modifier& modifier, const core::Property& property, core::Value value,
                  const core::ModifierTime& context);

// Places a position on the "Polyline Layer"'s path at "Progress" per cent
// of its length (a closed path wraps round), and turns a rotation by the
// path's direction there.
core::Value polyline(const core::Modifier& modifier, const core::Property& property, core::Value value,
                     const core::ModifierTime& context);

}  // namespace oxle::modifiers
