// The colour grade of a layer for one pixel: input profile to scene-linear
// AP1, exposure and white balance, the wheels and contrast in ACEScct, the
// look (hue, saturation and the Color Warper) in ACES 2.0 JMh, a tone mapping
// to display-linear Rec.709 and a 2.4 power encoding with soft black and
// white points. The colour-grade effect runs the same maths per pixel with
// parameters from these functions. Pure functions; safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "color/color.h"

namespace oxle::color {

// One point of the Color Warper: hue shift in degrees and colourfulness
// factor; (0, 1) changes nothing.
struct WarpPoint {
    double shift = 0;
    double factor = 1;
};

// The Color Warper mesh: `cols` hue positions (3 to 12) by `rows` rings of
// growing saturation (1 to 6). Point (ring k, column j) is at k * cols + j;
// column j sits at hue j * 360 / cols, ring k at warpScale((k + 1) / rows).
struct WarpMesh {
    std::int32_t cols = 6;
    std::int32_t rows = 4;
    std::vector<WarpPoint> points = std::vector<WarpPoint>(24);

    // Every point is (0, 1).
    bool still() const;
};

// A colour wheel; all 0 when neutral. x drives the blue-difference axis, y the
// red-difference axis.
struct Wheel {
    double x = 0;
    double y = 0;
    double master = 0;
};

constexpr std::int32_t kToneMappingAces2 = 0;
constexpr std::int32_t kToneMappingClassic = 1;

// The numeric grade. The caller fills it from the layer's grade record.
struct GradeValues {
    double exposure = 0;                // stops
    double contrast = 1;                // factor around pivot
    double pivot = 0.4135884024924423;  // ACEScct of 18 % grey
    double saturation = 1;
    double hue = 0;          // degrees
    double blackPoint = 0;   // -0.1 to 0.2
    double whitePoint = 1;   // 0.8 to 1
    double temperature = 0;  // -100 (cooler) to 100 (warmer)
    double tint = 0;         // -100 (green) to 100 (magenta)
    Wheel lift;
    Wheel gamma;
    Wheel gain;
    Wheel offset;
    WarpMesh warp;
    std::int32_t toneMapping = kToneMappingAces2;  // kToneMappingClassic for Classic, anything else ACES 2.0

    // Nothing changes the picture (pivot and tone mapping are not looked at).
    bool neutral() const;
    // The look (saturation, hue, warp) changes nothing.
    bool lookNeutral() const;
};

// One pixel through the whole grade, display-encoded. Alpha takes no part.
Rgb gradePixel(const Profile& profile, const GradeValues& values, const Rgb& colour, bool legalRange,
               std::int32_t bitDepth);

// Lift r, g, b; gamma r, g, b; gain r, g, b; offset r, g, b.
std::array<double, 12> wheelRgb(const GradeValues& values);

// Per-channel factors of a temperature and tint that keep a grey's AP1 luminance.
Rgb whiteBalance(double temperature, double tint);

// Moves the black and white ends of a display-encoded value softly.
double softPoints(double value, double blackPoint, double whitePoint);

// The look on a linear AP0 colour.
Rgb look(const GradeValues& values, const Rgb& ap0);

// Saturation of a ring position 0..1 (the outermost ring sits at 1.4).
double warpScale(double x);
// M / J, or 0 for J at or below 0.0001.
double warpSaturation(double J, double M);
// The mesh's point at a hue in degrees and a saturation, interpolated.
WarpPoint warpAt(const WarpMesh& mesh, double hue, double saturation);
// A mesh of the new size (clamped to 3..12 by 1..6) with the old one's effect.
WarpMesh resampleWarp(const WarpMesh& mesh, std::int32_t columns, std::int32_t rows);

}  // namespace oxle::color
