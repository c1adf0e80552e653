// What a paint fills with: gradients (linear, radial, sweep) with tile modes,
// images sampled through projective matrices (nearest, bilinear, mipmapped
// or anisotropic), and per-pixel passes of our own code.
// Thread rule: plain values and pure functions, safe on any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <variant>
#include <vector>

#include "canvas/blend.h"
#include "canvas/geometry.h"
#include "canvas/image.h"
#include "canvas/pixel_pass.h"

namespace oxle::canvas {

struct LinearGradient {
    Point start, end;
};
struct RadialGradient {
    Point centre;
    double radius = 1;
};
// Angles in degrees, clockwise from the positive x axis on a y-down plane.
struct SweepGradient {
    Point centre;
    double startAngle = 0;
    double endAngle = 360;
};

// Colours at positions 0..1 (empty positions: evenly spaced); positions are
// clamped to 0..1 and made non-decreasing. The colours are interpolated with
// straight alpha and premultiplied afterwards.
struct Gradient {
    std::variant<LinearGradient, RadialGradient, SweepGradient> geometry;
    std::vector<Color4f> colors;
    std::vector<float> positions;
    TileMode tile = TileMode::Clamp;
};

// A shader maps its own space through localMatrix into the canvas's local
// space.
struct Shader {
    std::variant<Gradient, ImageShader, PixelShader> source;
    Matrix localMatrix;
};

// The gradient's parameter t at a point of its own space, before tiling;
// NaN where it is undefined (a zero-length linear gradient, a zero radius).
double gradientParameter(const Gradient& gradient, Point p);
// The premultiplied colour at t after tiling; transparent for Decal outside
// 0..1 and for NaN.
Float4 gradientColor(const Gradient& gradient, double t);

}  // namespace oxle::canvas
