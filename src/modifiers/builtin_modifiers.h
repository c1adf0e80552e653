// The evaluators of the ten built-in modifier types, installed into the
// core's evaluator table under their type names ("shake", "bounce",
// "motion", "oneFrame", "linear", "animCurves", "audioReactivity",
// "proximity", "track", "polyline"). Every program that evaluates scenes
// installs them before it evaluates: the application at start-up and every
// Renderer through its hooks, so the tools and the exporter change values as
// the application does.
//
// Each evaluator returns its property's value changed by an amount that
// depends on the settings, the time and the per-property seed alone, so a
// document gives the same values on every thread; Polyline places a
// position on its path instead, and Tracker scales a scale. On a z
// companion every one works as an offset from 0.
//
// Audio Reactivity reads the core's audio level provider with: the project,
// the composition, the sound layer (0: the composition's whole sound), the
// band (0 Full, 1 Bass, 2 Mids, 3 Highs), the composition time in seconds,
// and the release and smoothing as shares of 0 to 1. It takes the answer as
// a level from 0 (silence) to 1 and adds that share of "Max Value"; without
// a provider it leaves the value as it is.
//
// install is safe on any thread and installs once per process.
#pragma once

namespace oxle::modifiers {

void install();

}  // namespace oxle::modifiers
