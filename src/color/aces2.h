// The ACES 2.0 output transform for a 100-nit Rec.709 display: the CAM16-based
// JMh model with its tone scale, chroma compression and gamut compression, and
// its exact inverse, in single precision. The hue tables are built once on
// first use under the standard one-time static initialisation and are
// read-only afterwards; every function may run on any thread.
#pragma once

#include <array>
#include <vector>

namespace oxle::color::aces2 {

using Float3 = std::array<float, 3>;
using Mat3f = std::array<float, 9>;  // row-major

// The JMh model of one set of primaries (41 floats, the layout the colour
// grade's shader reads).
struct JMhParams {
    Mat3f rgbToCone{};  // RGB to adapted, luminance-scaled CAM16 cone space
    Mat3f coneToRgb{};
    Mat3f coneToAab{};  // compressed cone responses to (A, a, b)
    Mat3f aabToCone{};
    float FLn = 0;  // luminance-level factor over the reference luminance
    float cz = 0;   // the model's J exponent
    float invCz = 0;
    float AwJ = 0;  // achromatic response of the reference white
    float invAwJ = 0;
};
static_assert(sizeof(JMhParams) == 41 * sizeof(float));

// Hue tables: index 0 wraps from hue 359, 1..360 are the nominal entries,
// 361 and 362 repeat the first two entries one turn up.
constexpr int kTableSize = 363;

// One entry of the gamut cusp table.
struct Cusp {
    float J = 0;
    float M = 0;
    float gammaTopInv = 0;  // inverse of the upper hull gamma
};

struct Params {
    JMhParams input;   // AP0
    JMhParams output;  // Rec.709, also the limiting gamut
    JMhParams reach;   // AP1, used while building the tables
    // Tone scale.
    float peak = 100;
    float nR = 100;
    float g = 1.15f;
    float t1 = 0.04f;
    float displayGrey = 0;
    float s2 = 0;
    float u2 = 0;
    float m2 = 0;
    float inverseLimit = 0;
    // Chroma compression.
    float compression = 0;
    float expansion = 0;
    float expansionThreshold = 0;
    float normaliserScale = 0;
    // Gamut compression.
    float limitJ = 0;
    float midJ = 0;
    float gammaInv = 0;
    float focusDistance = 0;
    float lowerHullGammaInv = 0;
    int hueSearchLower = 0;
    int hueSearchUpper = 1;
    std::array<float, kTableSize> reachM{};
    std::array<float, kTableSize> hue{};
    std::array<Cusp, kTableSize> cusp{};
};

// The per-pixel values of a hue that the compressions share.
struct Resolved {
    float limitJ = 0;
    float gammaInv = 0;
    float reachM = 0;
};

// The per-pixel values of a hue that the gamut compression uses.
struct GamutCompress {
    float cuspJ = 0;
    float cuspM = 0;
    float gammaTopInv = 0;
    float focusJ = 0;
    float threshold = 0;  // the focus gain grows above this J
};

// The parameter block, built on first call.
const Params& params();

Resolved resolve(float hue);
GamutCompress gamutCompressAt(float hue);

// Scene-linear ACES2065-1 to display-linear Rec.709; the colourfulness factor
// multiplies the input's M before the chroma compression.
Float3 forward(const Float3& ap0, float colourfulness);
Float3 forward(const Float3& ap0);
// Display-linear Rec.709 back to ACES2065-1.
Float3 inverse(const Float3& rec709);

// (J, M, h in degrees) of an AP0 colour in the input model, and back.
Float3 toJMh(const Float3& ap0);
Float3 fromJMh(const Float3& jmh);

// The whole parameter block as the colour grade's shader reads it (1,915 floats).
constexpr int kGpuTableSize = 1915;
std::vector<float> gpuTable();

}  // namespace oxle::color::aces2
