// The per-pixel colour functions of the grade kernel in single precision: a
// float-exact arctangent, the ACES 2.0 output transform for a 100-nit Rec.709
// display (forward and inverse) driven by the table of
// color::aces2::gpuTable(), and the decoders of the camera log curves. The
// table is read by fixed indices (kJIn, kJOut, ...); every function is pure
// and safe on any thread.
#pragma once

#include <array>
#include <cstdint>

namespace oxle::effects::gradefx {

using Vec3 = std::array<float, 3>;

// Positions in the ACES table.
constexpr int kJIn = 0;    // model block of the AP0 input
constexpr int kJOut = 41;  // model block of the Rec.709 output
constexpr int kReachM = 100;
constexpr int kHues = 463;
constexpr int kCusps = 826;
constexpr int kTableFloats = 1915;

// Arctangent of a non-negative x, within about 2e-7 radians.
float atanPos(float x);
// atan2 by atanPos with the quadrant restored; x = 0 gives +-pi/2 or 0.
float atan2Precise(float y, float x);

// One compressed cone response and its inverse (input capped at 0.99).
float coneFwd1(float r);
float coneInv1(float r);
Vec3 rgbToAab(const float* A, const Vec3& rgb, int j);
Vec3 aabToRgb(const float* A, const Vec3& aab, int j);
float achromaticToJ(const float* A, float a, int j);
float jToAchromatic(const float* A, float J, int j);
float aToY(const float* A, float a, int j);
float yToJabs(const float* A, float Y, int j);
float jToYabs(const float* A, float J, int j);
// (J, M, h in degrees); (0, 0, 0) for A <= 0.
Vec3 aabToJMh(const float* A, const Vec3& aab, int j);
// (A, a, b) of (J, M) along the hue direction (c, s).
Vec3 jmhToAab(const float* A, const Vec3& jmh, float c, float s, int j);

float tonescaleFwd(const float* A, float Y);
float tonescaleInv(const float* A, float Y);

float chromaNorm(const float* A, float c1, float s1);
float toeFwd(float x, float limit, float k1in, float k2in);
float toeInv(float x, float limit, float k1in, float k2in);

struct Resolved {
    float limitJ = 0;
    float gammaInv = 0;
    float reachM = 0;
};
Resolved resolve(const float* A, float h);
Vec3 chromaFwd(const float* A, const Vec3& jmh, float Jts, float Mnorm, const Resolved& r);
Vec3 chromaInv(const float* A, const Vec3& jmh, float J, float Mnorm, const Resolved& r);

struct HueParams {
    float cuspJ = 0;
    float cuspM = 0;
    float gammaTopInv = 0;
    float focusJ = 0;
    float threshold = 0;
};
HueParams hueParams(const float* A, float h);
float focusGain(float J, float threshold, float limitJ, float focusDistance);
float solveJIntersect(float J, float M, float focusJ, float maxJ, float slopeGain);
float compressionSlope(float Ji, float focusJ, float limitJ, float slopeGain);
float lineBoundaryM(float jAxis, float slope, float invGamma, float jMax, float mMax, float jRef);
float gamutBoundary(const float* A, const HueParams& hp, float limitJ, float Jis, float Jic, float slope);
float remapM(float M, float gb, float rb, bool inverse);
Vec3 compressGamut(const float* A, const Vec3& jmh, float Jx, bool inverse, const Resolved& r, const HueParams& hp);
Vec3 gamutFwd(const float* A, const Vec3& jmh, const Resolved& r);
Vec3 gamutInv(const float* A, const Vec3& jmh, const Resolved& r);

// Scene-linear AP0 to display-linear Rec.709, and back.
Vec3 outputFwd(const float* A, const Vec3& ap0);
Vec3 outputInv(const float* A, const Vec3& rec709);

// Scene-linear light of one channel's code value for input curve 1..17
// (numbered as color::Curve); any other curve passes the value through.
float decode(std::int32_t curve, float v);

// A legal-range video value (black 0, white 1) as the full-range code value
// of that many bits (8 at least).
float codeValue(float v, std::int32_t bitDepth);

// ACEScct of linear light, and back (saturating at 65504).
float toCct(float y);
float fromCct(float y);

}  // namespace oxle::effects::gradefx
