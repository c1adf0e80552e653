// Colour-science floor of the colour grade: RGB primaries and white points,
// 3 x 3 matrix arithmetic, RGB-to-RGB conversion with chromatic adaptation,
// the input profiles (display Rec.709, camera log encodings, HLG, ACEScct)
// with the decoding of every transfer curve to scene-linear light, and the
// Classic tone curve. Everything here is pure and double precision; the only
// state is the immutable profile list. Safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace oxle::color {

// CIE xy chromaticities of red, green, blue and white.
struct Primaries {
    double rx = 0, ry = 0;
    double gx = 0, gy = 0;
    double bx = 0, by = 0;
    double wx = 0, wy = 0;
};

inline constexpr Primaries kAP0{0.7347, 0.2653, 0.0, 1.0, 0.0001, -0.077, 0.32168, 0.33767};
inline constexpr Primaries kAP1{0.713, 0.293, 0.165, 0.83, 0.128, 0.044, 0.32168, 0.33767};
inline constexpr Primaries kRec709{0.64, 0.33, 0.3, 0.6, 0.15, 0.06, 0.3127, 0.329};
inline constexpr Primaries kRec2020{0.708, 0.292, 0.17, 0.797, 0.131, 0.046, 0.3127, 0.329};
inline constexpr Primaries kSGamut{0.73, 0.28, 0.14, 0.855, 0.1, -0.05, 0.3127, 0.329};
inline constexpr Primaries kSGamut3{0.73, 0.28, 0.14, 0.855, 0.1, -0.05, 0.3127, 0.329};
inline constexpr Primaries kSGamut3Cine{0.766, 0.275, 0.225, 0.8, 0.089, -0.087, 0.3127, 0.329};
inline constexpr Primaries kAWG3{0.684, 0.313, 0.221, 0.848, 0.0861, -0.102, 0.3127, 0.329};
inline constexpr Primaries kAWG4{0.7347, 0.2653, 0.1424, 0.8576, 0.0991, -0.0308, 0.3127, 0.329};
inline constexpr Primaries kCinemaGamut{0.74, 0.27, 0.17, 1.14, 0.08, -0.1, 0.3127, 0.329};
inline constexpr Primaries kVGamut{0.73, 0.28, 0.165, 0.84, 0.1, -0.03, 0.3127, 0.329};
inline constexpr Primaries kRWG{0.780308, 0.304253, 0.121595, 1.493994, 0.095612, -0.084589, 0.3127, 0.329};
inline constexpr Primaries kDGamut{0.71, 0.31, 0.21, 0.88, 0.09, -0.08, 0.3127, 0.329};
inline constexpr Primaries kBmdWideGamut5{0.7177215, 0.3171181,  0.228041, 0.861569,
                                          0.1005841, -0.0820452, 0.312717, 0.3290312};
inline constexpr Primaries kDWG{0.8, 0.313, 0.1682, 0.9877, 0.079, -0.1155, 0.3127, 0.329};

enum class Adaptation : std::int32_t { None = 0, Bradford = 1, Cat02 = 2 };

// The input transfer curve. The colour-grade shader receives the same numbers;
// a number outside 1..17 means the values are used as they are.
enum class Curve : std::int32_t {
    None = 0,
    SLog3 = 1,
    SLog2 = 2,
    LogC3 = 3,
    LogC4 = 4,
    CanonLog2 = 5,
    CanonLog3 = 6,
    VLog = 7,
    FLog = 8,
    FLog2 = 9,
    NLog = 10,
    DLog = 11,
    AppleLog = 12,
    BmdFilm5 = 13,
    Log3G10 = 14,
    DaVinciIntermediate = 15,
    ACEScct = 16,
    HLG = 17,
};

// One input profile a grade can take a picture's colours from.
struct Profile {
    std::string id;
    std::string label;
    std::string shortLabel;
    Curve curve = Curve::None;
    const Primaries* primaries = nullptr;      // null: the values stay in their own space
    Adaptation adaptation = Adaptation::None;  // used when converting to AP1
    bool legalCodes = false;                   // the curve is defined on code values (see codeValueFromLegal)
};

// Row-major 3 x 3 matrix and an (r, g, b) colour.
using Mat3 = std::array<double, 9>;
using Rgb = std::array<double, 3>;

inline constexpr Mat3 kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

constexpr Mat3 multiply(const Mat3& a, const Mat3& b) {
    Mat3 r{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i * 3 + j] = a[i * 3] * b[j] + a[i * 3 + 1] * b[3 + j] + a[i * 3 + 2] * b[6 + j];
    return r;
}

// Inverse by the adjugate over the determinant; a singular matrix gives
// infinities or NaN.
constexpr Mat3 inverse(const Mat3& m) {
    const double c00 = m[4] * m[8] - m[5] * m[7];
    const double c01 = m[5] * m[6] - m[3] * m[8];
    const double c02 = m[3] * m[7] - m[4] * m[6];
    const double det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    const double k = 1.0 / det;
    return {c00 * k, (m[2] * m[7] - m[1] * m[8]) * k, (m[1] * m[5] - m[2] * m[4]) * k,
            c01 * k, (m[0] * m[8] - m[2] * m[6]) * k, (m[2] * m[3] - m[0] * m[5]) * k,
            c02 * k, (m[1] * m[6] - m[0] * m[7]) * k, (m[0] * m[4] - m[1] * m[3]) * k};
}

constexpr Rgb mul(const Mat3& m, const Rgb& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// XYZ of a chromaticity with Y = 1.
constexpr Rgb xyToXyz(double x, double y) { return {x / y, 1.0, (1.0 - x - y) / y}; }

// The RGB-to-XYZ matrix of the primaries, scaled so that RGB (1, 1, 1) is the
// white point with Y = 1.
constexpr Mat3 rgbToXyz(const Primaries& p) {
    const Rgb r = xyToXyz(p.rx, p.ry);
    const Rgb g = xyToXyz(p.gx, p.gy);
    const Rgb b = xyToXyz(p.bx, p.by);
    const Mat3 columns{r[0], g[0], b[0], r[1], g[1], b[1], r[2], g[2], b[2]};
    const Rgb s = mul(inverse(columns), xyToXyz(p.wx, p.wy));
    Mat3 out = columns;
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) out[row * 3 + col] *= s[col];
    return out;
}

// Cone responses of the two adaptation models.
inline constexpr Mat3 kBradford{0.8951, 0.2664, -0.1614, -0.7502, 1.7135, 0.0367, 0.0389, -0.0685, 1.0296};
inline constexpr Mat3 kCat02{0.7328, 0.4296, -0.1624, -0.7036, 1.6975, 0.0061, 0.0030, 0.0136, 0.9834};

// The matrix from linear RGB in the source primaries to linear RGB in the
// destination primaries, with von Kries adaptation between the white points
// in the chosen cone space.
constexpr Mat3 conversion(const Primaries& source, const Primaries& destination, Adaptation adaptation) {
    Mat3 adapt = kIdentity;
    if (adaptation != Adaptation::None) {
        const Mat3& cone = adaptation == Adaptation::Bradford ? kBradford : kCat02;
        const Rgb src = mul(cone, xyToXyz(source.wx, source.wy));
        const Rgb dst = mul(cone, xyToXyz(destination.wx, destination.wy));
        const Mat3 scale{dst[0] / src[0], 0, 0, 0, dst[1] / src[1], 0, 0, 0, dst[2] / src[2]};
        adapt = multiply(inverse(cone), multiply(scale, cone));
    }
    return multiply(inverse(rgbToXyz(destination)), multiply(adapt, rgbToXyz(source)));
}

inline constexpr Mat3 kAP0toAP1 = conversion(kAP0, kAP1, Adaptation::None);
inline constexpr Mat3 kAP1toAP0 = conversion(kAP1, kAP0, Adaptation::None);
inline constexpr Mat3 kAP0toDWG = conversion(kAP0, kDWG, Adaptation::Cat02);
inline constexpr Mat3 kDWGtoAP0 = conversion(kDWG, kAP0, Adaptation::Cat02);
inline constexpr Mat3 kDWGto709 = conversion(kDWG, kRec709, Adaptation::None);
inline constexpr Mat3 kRec709toDWG = conversion(kRec709, kDWG, Adaptation::None);

// The built-in profiles in menu order.
std::span<const Profile> profiles();
// The profile whose id equals the text byte for byte, or null.
const Profile* findProfile(std::string_view id);
// Linear RGB of the profile's primaries to AP1; the identity without primaries.
Mat3 inputToAP1(const Profile& profile);

// Upper clamp of graded AP1 values (the ACES 2.0 transform's AP1 clamp for a
// 100-nit display).
constexpr double ap1UpperBound() { return 1024.0; }

// Puts a legal-range value (video black at 0, white at 1) back to its full
// range code value for the given bit depth.
double codeValueFromLegal(double value, std::int32_t bitDepth);

double toACEScct(double x);
double fromACEScct(double y);

// Scene-linear light of a normalised code value.
double decode(Curve curve, double codeValue);
// The normalised code value of scene-linear light; the inverse of decode
// (HLG has no code value for negative light and gives 0 there).
double encode(Curve curve, double linear);

// The Classic tone curve: odd-symmetric, rising from 0 towards about 1.0083.
double classicCurve(double x);
double classicCurveInverse(double y);
// Linear AP0 to display-linear Rec.709 through the Classic curve, and back.
Rgb classicForward(const Rgb& ap0);
Rgb classicInverse(const Rgb& rec709);

}  // namespace oxle::color
