/*
 * Maps AP0 colours to Rec.709 for a display peak and back, working in J (lightness), M
 * (colourfulness) and h (hue). The forward path tone-scales J, compresses M, pulls the colour into
 * the output gamut along a sloped line, and returns to RGB at the same hue; the inverse undoes
 * these steps in reverse order. Both read one Params block that build() fills on first use, in an
 * order that matters because later tables are computed from earlier values. Changing a formula on
 * one path needs the matching change on the other.
 */
#include "color/aces2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "color/color.h"

namespace oxle::color::aces2 {

namespace {

// Viewing conditions and the CAM16 model.
constexpr Primaries kCam16{0.8336, 0.1735, 2.3854, -1.4659, 0.087, -0.125, 0.333, 0.333};
constexpr double kReferenceLuminance = 100.0;
constexpr double kAdaptingLuminance = 100.0;  // L_A
constexpr double kBackground = 20.0;          // Y_b
constexpr double kSurroundC = 0.59;           // dim surround
constexpr double kSurroundNc = 0.9;
constexpr double kConeScale = 400.0;  // scale of the compressed cone responses
constexpr float kConeOffset = 27.13f;
constexpr float kConeExponent = 0.42f;
constexpr float kConeInverseExponent = 1.0f / 0.42f;
// Keeps 1 - c in expandCone away from zero; at the cap the ratio is 27.13 * 99, still finite.
constexpr float kConeInverseCap = 0.99f;
constexpr float kDegrees = static_cast<float>(180.0 / std::numbers::pi);
constexpr float kRadians = static_cast<float>(std::numbers::pi / 180.0);

// Gamut compression.
constexpr float kSmoothCusps = 0.12f;
constexpr float kSmoothM = 0.27f;
constexpr float kCuspMidBlend = 1.3f;
constexpr float kFocusGainBlend = 0.3f;
// Colours below this share of the gamut boundary are left alone by remapM.
constexpr float kCompressionThreshold = 0.75f;

// The matrix is stored row by row.
Float3 apply(const Mat3f& m, const Float3& v) {
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Post-adaptation cone compression (without the 400 scale, which the
// cone-to-Aab matrix carries) and its inverse, both on values >= 0.
float compressCone(float x) {
    // Maps 0 to 0 and approaches 1 for large x.
    const float p = std::pow(x, kConeExponent);
    return p / (p + kConeOffset);
}

float expandCone(float y) {
    const float c = std::min(y, kConeInverseCap);
    return std::pow(kConeOffset * c / (1.0f - c), kConeInverseExponent);
}

// A plain pow of a negative base with a fractional exponent is NaN, so the sign is set aside and
// put back.
float signedPow(float x, float e) { return std::copysign(std::pow(std::fabs(x), e), x); }

Mat3f toFloat(const Mat3& m) {
    Mat3f out{};
    for (std::size_t i = 0; i < 9; ++i) out[i] = static_cast<float>(m[i]);
    return out;
}

// Evaluates to 0.59 * (1.48 + sqrt(0.2)), about 1.137; used as the exponent from A to J, and
// inverted for the way back.
double modelGamma() { return kSurroundC * (1.48 + std::sqrt(kBackground / kReferenceLuminance)); }

// Folds every linear step into one matrix for each direction. The work is done in double and cast
// to float at the end, so the inverses are taken at full precision.
JMhParams makeJMhParams(const Primaries& primaries) {
    const Mat3 m16 = color::inverse(rgbToXyz(kCam16));
    const Mat3 toXyz = rgbToXyz(primaries);
    const Rgb xyzWhite = color::mul(toXyz, Rgb{kReferenceLuminance, kReferenceLuminance, kReferenceLuminance});
    const Rgb rgbWhite = color::mul(m16, xyzWhite);
    const double yWhite = xyzWhite[1];

    const double k = 1.0 / (5.0 * kAdaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double fl =
        0.2 * k4 * (5.0 * kAdaptingLuminance) + 0.1 * (1.0 - k4) * (1.0 - k4) * std::cbrt(5.0 * kAdaptingLuminance);
    const double fln = fl / kReferenceLuminance;

    // Discount the illuminant, scale to the reference luminance and apply the
    // luminance-level factor, so that the white of these primaries lands on F_L.
    Mat3 scale{};
    // Index i * 4 picks the diagonal. Dividing by rgbWhite makes an RGB of (1, 1, 1) give the same
    // value, fln * yWhite, in all three cones, whatever the white of the primaries.
    for (int i = 0; i < 3; ++i) scale[i * 4] = fln * yWhite / rgbWhite[i] * kReferenceLuminance;
    const Mat3 toCone = multiply(scale, multiply(m16, toXyz));

    const double pw = std::pow(fl, 0.42);
    const double awj = pw / (pw + 27.13);  // compressed response of the white, per channel
    const double aw = (2.0 + 1.0 + 0.05) * awj;
    const double ab = kConeScale * 43.0 * kSurroundNc;
    // The first row is divided by aw so that white has A = 1 and so J = 100. The other two rows
    // each sum to zero (1 - 12/11 + 1/11, and 1/9 + 1/9 - 2/9), so equal cones, a neutral, give M
    // = 0.
    const Mat3 toAab{2.0 / aw, 1.0 / aw, 0.05 / aw,      ab, ab * -12.0 / 11.0, ab / 11.0,
                     ab / 9.0, ab / 9.0, ab * -2.0 / 9.0};

    JMhParams p;
    p.rgbToCone = toFloat(toCone);
    p.coneToRgb = toFloat(color::inverse(toCone));
    p.coneToAab = toFloat(toAab);
    p.aabToCone = toFloat(color::inverse(toAab));
    p.FLn = static_cast<float>(fln);
    p.cz = static_cast<float>(modelGamma());
    p.invCz = static_cast<float>(1.0 / modelGamma());
    p.AwJ = static_cast<float>(awj);
    p.invAwJ = static_cast<float>(1.0 / awj);
    return p;
}

// Cone responses can be negative for colours outside the primaries; the curve is applied to the
// magnitude and the sign restored, which aabToRgb mirrors.
Float3 rgbToAab(const Float3& rgb, const JMhParams& p) {
    Float3 c = apply(p.rgbToCone, rgb);
    for (float& v : c) v = std::copysign(compressCone(std::fabs(v)), v);
    return apply(p.coneToAab, c);
}

Float3 aabToRgb(const Float3& aab, const JMhParams& p) {
    Float3 f = apply(p.aabToCone, aab);
    for (float& v : f) v = std::copysign(expandCone(std::fabs(v)), v);
    return apply(p.coneToRgb, f);
}

Float3 aabToJMh(const Float3& aab, const JMhParams& p) {
    // Black, negative and NaN responses all become zero J, M and h, so code that sees M above 0
    // can rely on J being above 0 too.
    if (!(aab[0] > 0.0f)) return {0.0f, 0.0f, 0.0f};
    const float J = 100.0f * std::pow(aab[0], p.cz);
    const float M = std::sqrt(aab[1] * aab[1] + aab[2] * aab[2]);
    float h = std::atan2(aab[2], aab[1]) * kDegrees;
    // A tiny negative angle plus 360 can round to exactly 360 in float, which is why finiteHue
    // accepts 360.
    if (h < 0.0f) h += 360.0f;
    return {J, M, h};
}

Float3 rgbToJMh(const Float3& rgb, const JMhParams& p) { return aabToJMh(rgbToAab(rgb, p), p); }

Float3 jmhToRgb(const Float3& jmh, const JMhParams& p) {
    const float hr = jmh[2] * kRadians;
    const float A = signedPow(jmh[0] / 100.0f, p.invCz);
    return aabToRgb({A, jmh[1] * std::cos(hr), jmh[1] * std::sin(hr)}, p);
}

// Luminance (100 for the reference white) and the model's J, both ways.
float aToY(float A, const JMhParams& p) { return std::copysign(expandCone(p.AwJ * std::fabs(A)) / p.FLn, A); }
// absY must not be negative. A luminance of 100 compresses to AwJ, the product with invAwJ is 1,
// and J comes out as 100.
float yToJ(float absY, const JMhParams& p) { return 100.0f * std::pow(compressCone(absY * p.FLn) * p.invAwJ, p.cz); }
float jToY(float absJ, const JMhParams& p) { return aToY(std::pow(absJ / 100.0f, p.invCz), p); }

// False for NaN as well, since both comparisons fail; the lookups then fall back to hue 0 instead
// of indexing with a bad value.
bool finiteHue(float h) { return h >= 0.0f && h <= 360.0f; }

float reachAt(const Params& p, float h) {
    if (!finiteHue(h)) h = 0.0f;
    // Entry i + 1 holds degree i. Hue 120.25 blends entries 121 and 122 with weight 0.25, and hue
    // 360 reads entries 361 and 362, which the wrap fills.
    const int i = static_cast<int>(std::floor(h));
    return lerp(p.reachM[static_cast<std::size_t>(i + 1)], p.reachM[static_cast<std::size_t>(i + 2)],
                h - static_cast<float>(i));
}

// The upper index of the hue table's interval holding h.
int hueInterval(const Params& p, float h) {
    // The table is nearly uniform, so the search starts at the place a uniform table would use and
    // bisects just the range build() measured. With whole-degree entries, hue 30.5 gives lo 31 and
    // hi 32, the entries for 30 and 31.
    const int guess = 1 + static_cast<int>(std::floor(h));
    int lo = std::max(0, guess + p.hueSearchLower);
    int hi = std::min(kTableSize - 2, guess + p.hueSearchUpper);
    int i = guess;
    while (lo + 1 < hi) {
        if (h > p.hue[static_cast<std::size_t>(i)]) lo = i;
        else hi = i;
        i = (lo + hi) / 2;
    }
    // At least 1, because callers also read the entry below.
    return std::max(1, hi);
}

// The focus is the J at which compression lines run level. Cusps below 30 % of limitJ use midJ
// outright; a cusp at limitJ moves 0.3 of the way towards it.
float focusJFor(float cuspJ, float midJ, float limitJ) {
    return lerp(cuspJ, midJ, std::min(1.0f, kCuspMidBlend - cuspJ / limitJ));
}

// Lies 30 % of the way from the cusp to limitJ; above it focusGain starts to grow.
float thresholdFor(float cuspJ, float limitJ) { return lerp(cuspJ, limitJ, kFocusGainBlend); }

GamutCompress gamutValues(const Params& p, float h) {
    if (!finiteHue(h)) h = 0.0f;
    const auto hi = static_cast<std::size_t>(hueInterval(p, h));
    // Uses the real hues of the two entries, since their spacing is not exactly one degree.
    // Neighbouring entries must differ or this divides by zero.
    const float t = (h - p.hue[hi - 1]) / (p.hue[hi] - p.hue[hi - 1]);
    const Cusp& a = p.cusp[hi - 1];
    const Cusp& b = p.cusp[hi];
    GamutCompress g;
    g.cuspJ = lerp(a.J, b.J, t);
    g.cuspM = lerp(a.M, b.M, t);
    g.gammaTopInv = lerp(a.gammaTopInv, b.gammaTopInv, t);
    g.focusJ = focusJFor(g.cuspJ, p.midJ, p.limitJ);
    g.threshold = thresholdFor(g.cuspJ, p.limitJ);
    return g;
}

// A larger gain makes compression lines flatter. Above the threshold the gain grows with the
// square of the log of the headroom used: with a tenth of it left, adjust is 1 and the gain
// doubles. The 0.0001 floor covers Jx at or above limitJ.
float focusGain(float Jx, float threshold, float limitJ, float focusDistance) {
    float gain = limitJ * focusDistance;
    if (Jx > threshold) {
        const float adjust = std::log10((limitJ - threshold) / std::max(0.0001f, limitJ - Jx));
        gain *= adjust * adjust + 1.0f;
    }
    return gain;
}

// Finds the J where the compression line through (J, M) meets the neutral axis. Putting
// compressionSlope into J = Jis + M * slope gives a quadratic in Jis, with one form on each side
// of focusJ. The root is written with c on top, so M = 0, where a is 0, returns J itself instead
// of dividing by zero.
float solveJIntersect(float J, float M, float focusJ, float limitJ, float slopeGain) {
    const float ms = M / slopeGain;
    const float a = ms / focusJ;
    if (J < focusJ) {
        const float b = 1.0f - ms;
        const float c = -J;
        return -2.0f * c / (b + std::sqrt(b * b - 4.0f * a * c));
    }
    const float b = -(1.0f + ms + limitJ * a);
    const float c = limitJ * ms + J;
    return -2.0f * c / (b - std::sqrt(b * b - 4.0f * a * c));
}

// The slope is zero at focusJ, at 0 and at limitJ. It is negative below the focus and positive
// above, so reducing M moves J towards the focus from either side. It must stay in step with
// solveJIntersect, which is derived from it.
float compressionSlope(float Jis, float focusJ, float limitJ, float slopeGain) {
    const float d = Jis < focusJ ? Jis : limitJ - Jis;
    return d * (Jis - focusJ) / (focusJ * slopeGain);
}

// Approximates the M where the line J = jAxis + slope * M meets a curved hull peaking at (jMax,
// mMax). jRef is the axis point of the line through that peak: for jAxis = jRef the power drops
// out and the answer is mMax.
float lineBoundary(float jAxis, float slope, float gammaInv, float jMax, float mMax, float jRef) {
    const float shifted = jRef * std::pow(jAxis / jRef, gammaInv);
    return shifted * mMax / (jMax - slope * mMax);
}

// Equals the plain minimum once u and v differ by s or more, and dips s / 6 below it when they are
// equal: 10 and 10 with s = 3 give 9.5. s must be above zero.
float smoothMin(float u, float v, float s) {
    const float k = std::max(s - std::fabs(u - v), 0.0f) / s;
    return std::min(u, v) - k * k * k * s / 6.0f;
}

float gamutBoundary(float cuspJ, float cuspM, float gammaTopInv, float lowerGammaInv, float limitJ, float Jis,
                    float Jic, float slope) {
    const float lower = lineBoundary(Jis, slope, lowerGammaInv, cuspJ, cuspM, Jic);
    // The upper hull is the lower one turned over: J is measured down from limitJ and the slope
    // changes sign.
    const float upper = lineBoundary(limitJ - Jis, -slope, gammaTopInv, limitJ - cuspJ, cuspM, limitJ - Jic);
    return smoothMin(lower, upper, kSmoothCusps * cuspM);
}

// Leaves M alone up to thr and bends the rest so that reach lands on boundary. With boundary 80
// and reach 100, thr is 64 and scale 28.8; M = 100 gives nd = 1.25 and 64 + 28.8 * 1.25 / 2.25 =
// 80. The inverse solves the same curve for M.
template <bool kInverse>
float remapM(float M, float boundary, float reach) {
    const float proportion = std::max(boundary / reach, kCompressionThreshold);
    const float thr = proportion * boundary;
    // When reach does not lie beyond the boundary there is nothing to compress, and go would be
    // zero or negative below.
    if (M <= thr || proportion >= 1.0f) return M;
    const float mo = M - thr;
    const float go = boundary - thr;
    const float ro = reach - thr;
    const float scale = ro / (ro / go - 1.0f);
    const float nd = mo / scale;
    if constexpr (kInverse) {
        // The forward curve approaches thr + scale without reaching it, so values from there on
        // have no source and are capped.
        if (nd >= 1.0f) return thr + scale;
        return thr - scale * nd / (nd - 1.0f);
    } else {
        return thr + scale * nd / (1.0f + nd);
    }
}

// Moves a colour along its compression line: finds the line's axis point and slope, measures the
// gamut boundary and the reach on that line, remaps M, and reads J off the line at the new M. Jx
// sets the gain apart from J because the inverse has to estimate the J that the forward path used.
template <bool kInverse>
Float3 compressGamut(const Params& p, const Float3& jmh, float Jx, float reachM, const GamutCompress& g) {
    const float J = jmh[0];
    const float M = jmh[1];
    const float h = jmh[2];
    if (J <= 0.0f) return {0.0f, 0.0f, h};
    // Neutral colours need no compression, and above limitJ the hulls are undefined, so J is kept
    // and M dropped.
    if (M <= 0.0f || J > p.limitJ) return {J, 0.0f, h};
    const float slopeGain = focusGain(Jx, g.threshold, p.limitJ, p.focusDistance);
    const float Jis = solveJIntersect(J, M, g.focusJ, p.limitJ, slopeGain);
    const float slope = compressionSlope(Jis, g.focusJ, p.limitJ, slopeGain);
    // Takes the cusp's axis point with the same gain as the colour, so that both lines belong to
    // one family.
    const float Jic = solveJIntersect(g.cuspJ, g.cuspM, g.focusJ, p.limitJ, slopeGain);
    const float boundary =
        gamutBoundary(g.cuspJ, g.cuspM, g.gammaTopInv, p.lowerHullGammaInv, p.limitJ, Jis, Jic, slope);
    if (boundary <= 0.0f) return {J, 0.0f, h};
    const float reach = lineBoundary(Jis, slope, p.gammaInv, p.limitJ, reachM, p.limitJ);
    const float m = remapM<kInverse>(M, boundary, reach);
    return {Jis + m * slope, m, h};
}

// The chroma-compression normaliser of a hue given by its cosine and sine.
float normaliser(const Params& p, float c, float s) {
    // Double- and triple-angle identities replace further sine and cosine calls, so (c, s) must be
    // a unit vector. At hue 0, where c = 1 and s = 0, the sum below is 112.82247.
    const float c2 = c * c - s * s;
    const float s2 = 2.0f * c * s;
    const float c3 = 4.0f * c * c * c - 3.0f * c;
    const float s3 = 3.0f * s - 4.0f * s * s * s;
    const float m =
        11.34072f * c + 16.46899f * c2 + 7.88380f * c3 + 14.66441f * s - 6.37224f * s2 + 9.19364f * s3 + 77.12896f;
    return m * p.normaliserScale;
}

// Lowers values between 0 and limit while keeping both ends fixed, so the curve joins the
// untouched part above limit without a step. With k1in = 0, k1 equals k2, k3 is 1 and x comes back
// unchanged.
float toe(float x, float limit, float k1in, float k2in) {
    if (x > limit) return x;
    // Keeps k2 above zero when the caller's factor reaches 0; toeInverse needs the same floor to
    // match.
    const float k2 = std::max(k2in, 0.001f);
    const float k1 = std::sqrt(k1in * k1in + k2 * k2);
    const float k3 = (limit + k1) / (limit + k2);
    const float b = k3 * x - k1;
    return 0.5f * (b + std::sqrt(b * b + 4.0f * k2 * k3 * x));
}

float toeInverse(float x, float limit, float k1in, float k2in) {
    if (x > limit) return x;
    const float k2 = std::max(k2in, 0.001f);
    const float k1 = std::sqrt(k1in * k1in + k2 * k2);
    const float k3 = (limit + k1) / (limit + k2);
    // Solves the quadratic behind toe for its input, so it undoes toe when given the same limit
    // and factors.
    return (x * x + k1 * x) / (k3 * (x + k2));
}

// --- Building the tables ---------------------------------------------------

constexpr int kCorners = 6;
using CornerList = std::array<Float3, kCorners + 2>;  // with one wrap entry at each end

// Red, yellow, green, cyan, blue, magenta: the order in which the hues rise.
Float3 cubeCorner(int i) {
    // Index 0 gives (1, 0, 0), index 1 gives (1, 1, 0), index 2 gives (0, 1, 0).
    return {static_cast<float>((i + 1) % kCorners < 3), static_cast<float>((i + 5) % kCorners < 3),
            static_cast<float>((i + 3) % kCorners < 3)};
}

// Rotates the six corners to start at the smallest hue and frames them with
// wrap entries one turn down and up; the RGB list follows the same order.
void arrangeCorners(std::array<Float3, kCorners> jmh, std::array<Float3, kCorners> rgb, CornerList& jmhOut,
                    CornerList& rgbOut) {
    int first = 0;
    for (int i = 1; i < kCorners; ++i)
        if (jmh[static_cast<std::size_t>(i)][2] < jmh[static_cast<std::size_t>(first)][2]) first = i;
    for (int i = 0; i < kCorners; ++i) {
        const auto from = static_cast<std::size_t>((i + first) % kCorners);
        jmhOut[static_cast<std::size_t>(i + 1)] = jmh[from];
        rgbOut[static_cast<std::size_t>(i + 1)] = rgb[from];
    }
    // The wrap entries are copies of the last and first corners. Shifting their hues by a turn
    // makes the list run from below 0 to above 360, so any hue in between has a corner on each
    // side.
    jmhOut[0] = jmhOut[kCorners];
    rgbOut[0] = rgbOut[kCorners];
    jmhOut[kCorners + 1] = jmhOut[1];
    rgbOut[kCorners + 1] = rgbOut[1];
    jmhOut[0][2] -= 360.0f;
    jmhOut[kCorners + 1][2] += 360.0f;
}

// The AP1 cube corners scaled so their achromatic response is that of the peak.
CornerList reachCorners(const JMhParams& reach, float limitJ, float forwardLimit) {
    constexpr float kTolerance = 1e-3f;
    // Inverts J = 100 * A^cz, so the bisection can compare A directly.
    const float limitA = std::pow(limitJ / 100.0f, reach.invCz);
    std::array<Float3, kCorners> jmh{};
    std::array<Float3, kCorners> rgb{};
    for (int i = 0; i < kCorners; ++i) {
        const Float3 corner = cubeCorner(i);
        float lower = 0.0f;
        float upper = forwardLimit;
        while (upper - lower > kTolerance) {
            const float test = (lower + upper) / 2.0f;
            const float A = rgbToAab({corner[0] * test, corner[1] * test, corner[2] * test}, reach)[0];
            if (A < limitA) lower = test;
            else upper = test;
            // An exact hit has already been stored in upper, which is the value used below.
            if (A == limitA) break;
        }
        const auto k = static_cast<std::size_t>(i);
        rgb[k] = {corner[0] * upper, corner[1] * upper, corner[2] * upper};
        jmh[k] = rgbToJMh(rgb[k], reach);
    }
    CornerList jmhOut{};
    CornerList rgbOut{};
    arrangeCorners(jmh, rgb, jmhOut, rgbOut);
    return jmhOut;
}

// With a peak of 100 the scale is 1; the corners are the brightest red, yellow and so on that the
// output can show.
void limitingCorners(const JMhParams& output, float peak, CornerList& jmhOut, CornerList& rgbOut) {
    std::array<Float3, kCorners> jmh{};
    std::array<Float3, kCorners> rgb{};
    const float scale = peak / static_cast<float>(kReferenceLuminance);
    for (int i = 0; i < kCorners; ++i) {
        const Float3 corner = cubeCorner(i);
        const auto k = static_cast<std::size_t>(i);
        rgb[k] = {corner[0] * scale, corner[1] * scale, corner[2] * scale};
        jmh[k] = rgbToJMh(rgb[k], output);
    }
    arrangeCorners(jmh, rgb, jmhOut, rgbOut);
}

// Places the corner hues at their nearest whole degrees and spaces the
// entries between them evenly.
void buildHueTable(const std::vector<float>& corners, std::array<float, kTableSize>& hue) {
    // Expects the corner hues in rising order without repeats. placed[k] is the whole degree given
    // to a corner, whose hue then sits in entry placed[k] + 1.
    constexpr int kNominal = 360;
    const std::size_t n = corners.size();
    std::vector<int> placed(n, 0);
    int last = -1;
    int lowest = corners[0] == 0.0f ? 0 : 1;  // hue 0 keeps an entry of its own
    for (std::size_t k = 0; k < n; ++k) {
        int index = std::clamp(static_cast<int>(std::round(corners[k])), lowest, kNominal - 1);
        // With degrees 98, 100 and another 100, the middle one moves to 99; with 99, 100 and 100,
        // the last one moves to 101.
        if (index == last) {
            // Two corners on one degree: move the previous one down when there is room.
            if (k > 1 && placed[k - 2] != placed[k - 1] - 1) --placed[k - 1];
            else ++index;
        }
        placed[k] = std::min(index, kNominal - 1);
        last = lowest = index;
    }
    // Writes lo and the steps after it but not hi, which the next call writes as its own lo.
    // Corners 20.4 and 57.9 sit on degrees 20 and 58, so entries 21 to 58 rise by 37.5 / 38. A
    // count of zero writes nothing.
    const auto fill = [&hue](int from, int count, float lo, float hi) {
        const float step = (hi - lo) / static_cast<float>(count);
        for (int i = 0; i < count; ++i) hue[static_cast<std::size_t>(1 + from + i)] = lo + static_cast<float>(i) * step;
    };
    fill(0, placed[0], 0.0f, corners[0]);
    for (std::size_t k = 1; k < n; ++k) fill(placed[k - 1], placed[k] - placed[k - 1], corners[k - 1], corners[k]);
    fill(placed[n - 1], kNominal - placed[n - 1], corners[n - 1], 360.0f);
    // The wrapped hues are shifted by a full turn, unlike the tables wrapTable handles, so that
    // the table keeps rising across both ends.
    hue[0] = hue[kNominal] - 360.0f;
    hue[kNominal + 1] = hue[1] + 360.0f;
    hue[kNominal + 2] = hue[2] + 360.0f;
}

// The limiting gamut's cusp at a hue: a point on the cube edge between the two
// corners around the hue, found by bisection along the edge.
std::array<float, 2> cuspForHue(float hue, const CornerList& jmh, const CornerList& rgb, const JMhParams& output,
                                int& previousCorner, float& previousT) {
    constexpr float kTolerance = 1e-7f;
    std::size_t upper = 1;
    for (std::size_t i = 1; i < jmh.size(); ++i) {
        if (jmh[i][2] > hue) {
            upper = i;
            break;
        }
    }
    const std::size_t lower = upper - 1;
    // A hue that is exactly a corner needs no search, and the remembered position stays untouched.
    if (jmh[lower][2] == hue) return {jmh[lower][0], jmh[lower][1]};
    const auto along = [&](float t) {
        return Float3{lerp(rgb[lower][0], rgb[upper][0], t), lerp(rgb[lower][1], rgb[upper][1], t),
                      lerp(rgb[lower][2], rgb[upper][2], t)};
    };
    // Resumes from the last position found on this edge. Hues must therefore be asked for in
    // rising order, as build() does; a lower hue on the same edge would lie before the start of
    // the search.
    float lo = static_cast<int>(upper) == previousCorner ? previousT : 0.0f;
    float hi = 1.0f;
    while (hi - lo > kTolerance) {
        const float t = (lo + hi) / 2.0f;
        float h = rgbToJMh(along(t), output)[2];
        // The edges next to the wrap run across hue 0.
        if (h < jmh[lower][2]) h += 360.0f;
        else if (h >= jmh[upper][2]) h -= 360.0f;
        if (h > hue) hi = t;
        else lo = t;
    }
    const float t = (lo + hi) / 2.0f;
    previousCorner = static_cast<int>(upper);
    previousT = t;
    const Float3 cusp = rgbToJMh(along(t), output);
    return {cusp[0], cusp[1]};
}

// Whether an upper hull gamma keeps every test point's boundary estimate at or
// beyond the top of the limiting cube.
bool gammaFits(const Params& p, float cuspJ, float cuspM, float hue, float gammaTopInv) {
    constexpr std::array<float, 5> kTestPositions{0.01f, 0.1f, 0.5f, 0.8f, 0.99f};
    // Repeats the steps compressGamut takes, including the focus and threshold, so the gamma is
    // tested on the same lines that will use it.
    const float focusJ = focusJFor(cuspJ, p.midJ, p.limitJ);
    const float threshold = thresholdFor(cuspJ, p.limitJ);
    for (float position : kTestPositions) {
        const float testJ = lerp(cuspJ, p.limitJ, position);
        const float slopeGain = focusGain(testJ, threshold, p.limitJ, p.focusDistance);
        const float Jis = solveJIntersect(testJ, cuspM, focusJ, p.limitJ, slopeGain);
        const float slope = compressionSlope(Jis, focusJ, p.limitJ, slopeGain);
        const float Jic = solveJIntersect(cuspJ, cuspM, focusJ, p.limitJ, slopeGain);
        const float m = gamutBoundary(cuspJ, cuspM, gammaTopInv, p.lowerHullGammaInv, p.limitJ, Jis, Jic, slope);
        const Float3 rgb = jmhToRgb({Jis + slope * m, m, hue}, p.output);
        const float scale = static_cast<float>(kReferenceLuminance) / p.peak;
        // At least one channel has to exceed the peak, scaled to 1 here. The negated test also
        // rejects NaN.
        if (!(rgb[0] * scale > 1.0f || rgb[1] * scale > 1.0f || rgb[2] * scale > 1.0f)) return false;
    }
    return true;
}

float upperHullGamma(const Params& p, float cuspJ, float cuspM, float hue) {
    constexpr float kStep = 0.4f;
    constexpr float kMaximum = 5.0f;
    constexpr float kAccuracy = 1e-5f;
    float low = 0.0f;
    float high = kStep;
    // Steps up by 0.4 until a gamma fits, leaving low at the last one that failed, so the
    // bisection below starts from a bracket.
    while (high < kMaximum && !gammaFits(p, cuspJ, cuspM, hue, 1.0f / high)) {
        low = high;
        high += kStep;
    }
    while (high - low > kAccuracy) {
        const float test = (low + high) / 2.0f;
        if (gammaFits(p, cuspJ, cuspM, hue, 1.0f / test)) high = test;
        else low = test;
    }
    // high is the side that passed the test, unless the search ran past kMaximum without a fit.
    return high;
}

// The largest M at J = limitJ whose AP1 colour stays non-negative.
float reachLimit(const JMhParams& reach, float limitJ, float hue) {
    constexpr float kStep = 50.0f;
    constexpr float kMaximum = 1300.0f;
    constexpr float kAccuracy = 1e-2f;
    const auto outside = [&](float m) {
        const Float3 rgb = jmhToRgb({limitJ, m, hue}, reach);
        return rgb[0] < 0.0f || rgb[1] < 0.0f || rgb[2] < 0.0f;
    };
    float low = 0.0f;
    float high = kStep;
    // Walks out in steps of 50 to the first M that leaves AP1, then bisects between the last two;
    // the answer is within 0.01 of the edge.
    while (high < kMaximum && !outside(high)) {
        low = high;
        high += kStep;
    }
    while (high - low > kAccuracy) {
        const float m = (low + high) / 2.0f;
        if (outside(m)) high = m;
        else low = m;
    }
    return high;
}

template <typename T>
void wrapTable(std::array<T, kTableSize>& table) {
    // Entry 0 repeats degree 359, and entries 361 and 362 repeat degrees 0 and 1, so interpolation
    // needs no modulo.
    table[0] = table[360];
    table[361] = table[1];
    table[362] = table[2];
}

// Each stage reads what earlier ones stored: the J limits need the tone scale and input model, the
// reach table needs limitJ, the hue table needs both corner lists, the cusps need the hue table,
// and the upper hull gammas need the cusps along with the focus values.
Params build() {
    Params p;
    p.input = makeJMhParams(kAP0);
    p.output = makeJMhParams(kRec709);
    p.reach = makeJMhParams(kAP1);

    // Tone scale for the peak luminance.
    const double n = p.peak;
    const double nR = p.nR;
    const double g = p.g;
    const double t1 = p.t1;
    constexpr double kGrey = 0.18;
    constexpr double kDisplayGrey = 10.013;  // nits of 18 % grey
    constexpr double kGreyShift = 0.14;
    constexpr double kHitMin = 128.0;
    constexpr double kHitMax = 896.0;
    // Interpolates on the log of the peak. With nR = 100, a peak of 100 gives 128 and a peak of
    // 10000 gives 896.
    const double rHit = kHitMin + (kHitMax - kHitMin) * (std::log(n / nR) / std::log(10000.0 / 100.0));
    const double m0 = n / nR;
    // m1 is the positive root of m1 * m1 / (m1 + t1) = m0, which undoes the toe forward() applies
    // last; gip does the same for the grey level ct.
    const double m1 = 0.5 * (m0 + std::sqrt(m0 * (m0 + 4.0 * t1)));
    const double u = std::pow((rHit / m1) / ((rHit / m1) + 1.0), g);
    const double m = m1 / u;
    const double wi = std::log2(n / 100.0);
    // Each doubling of the peak over 100 lifts the display level of grey by 14 %.
    const double ct = kDisplayGrey / nR * (1.0 + wi * kGreyShift);
    const double gip = 0.5 * (ct + std::sqrt(ct * (ct + 4.0 * t1)));
    const double gipp2 = -(m1 * std::pow(gip / m, 1.0 / g)) / (std::pow(gip / m, 1.0 / g) - 1.0);
    // Chosen so that scene grey, 0.18, comes out at the display grey.
    const double w2 = kGrey / gipp2;
    const double u2 = std::pow((rHit / m1) / ((rHit / m1) + w2), g);
    p.displayGrey = static_cast<float>(ct);
    p.s2 = static_cast<float>(w2 * m1 * kReferenceLuminance);
    p.u2 = static_cast<float>(u2);
    p.m2 = static_cast<float>(m1 / u2);
    p.inverseLimit = static_cast<float>(n / (u2 * nR));
    // Upper end of the search in reachCorners; it has to exceed the scale at which each AP1 corner
    // reaches limitJ.
    const auto forwardLimit = static_cast<float>(8.0 * rHit);
    const double logPeak = std::log10(n / nR);

    // Chroma compression.
    p.compression = static_cast<float>(2.4 + 2.4 * 3.3 * logPeak);
    p.expansion = static_cast<float>(std::max(0.2, 1.3 - 1.3 * 0.69 * logPeak));
    p.expansionThreshold = static_cast<float>(0.5 / n);
    p.normaliserScale = static_cast<float>(std::pow(0.03379 * n, 0.30596) - 0.45135);

    // Gamut compression.
    p.limitJ = yToJ(p.peak, p.input);
    p.midJ = yToJ(p.displayGrey * static_cast<float>(kReferenceLuminance), p.input);
    p.gammaInv = static_cast<float>(1.0 / modelGamma());
    p.focusDistance = static_cast<float>(1.35 + 1.35 * 1.75 * logPeak);
    p.lowerHullGammaInv = static_cast<float>(1.0 / (1.14 + 0.07 * logPeak));

    // Uses p.limitJ, so it must follow the assignment above.
    for (int i = 0; i < 360; ++i)
        p.reachM[static_cast<std::size_t>(i + 1)] = reachLimit(p.reach, p.limitJ, static_cast<float>(i));
    wrapTable(p.reachM);

    // Hue table: nearly uniform, with the exact hues of the reach and limiting corners.
    const CornerList reach = reachCorners(p.reach, p.limitJ, forwardLimit);
    CornerList limitJmh{};
    CornerList limitRgb{};
    limitingCorners(p.output, p.peak, limitJmh, limitRgb);
    std::vector<float> hues;
    // Merges two rising lists into one. A hue found in both advances both, so it is stored once,
    // as buildHueTable requires.
    for (std::size_t r = 1, l = 1; r <= kCorners || l <= kCorners;) {
        const float rh = reach[r][2];  // index kCorners + 1 is the wrap, above every hue
        const float lh = limitJmh[l][2];
        hues.push_back(std::min(rh, lh));
        if (rh <= lh) ++r;
        if (lh <= rh) ++l;
    }
    buildHueTable(hues, p.hue);

    // The search range of the hue lookup: how far an entry sits from the place
    // a uniform table would give its hue, taken so that the starting interval
    // always brackets the hue being looked up.
    p.hueSearchLower = 0;
    p.hueSearchUpper = 1;
    for (int i = 1; i <= 360; ++i) {
        const float h = p.hue[static_cast<std::size_t>(i)];
        // The offsets match the guess made in hueInterval, 1 + floor(h). In a table of whole
        // degrees they stay at 0 and 1; each displaced entry widens them as far as it needs.
        p.hueSearchLower = std::min(p.hueSearchLower, i - 1 - static_cast<int>(std::ceil(h)));
        p.hueSearchUpper = std::max(p.hueSearchUpper, i - static_cast<int>(std::floor(h)));
    }

    int previousCorner = 0;
    float previousT = 0.0f;
    for (std::size_t i = 1; i <= 360; ++i) {
        const auto jm = cuspForHue(p.hue[i], limitJmh, limitRgb, p.output, previousCorner, previousT);
        p.cusp[i].J = jm[0];
        // smoothMin takes up to 0.12 / 6 = 2 % off where the two hulls meet; widening M by 0.27 *
        // 0.12 = 3.24 % beforehand makes up for it.
        p.cusp[i].M = jm[1] * (1.0f + kSmoothM * kSmoothCusps);
    }
    for (std::size_t i = 1; i <= 360; ++i)
        p.cusp[i].gammaTopInv = 1.0f / upperHullGamma(p, p.cusp[i].J, p.cusp[i].M, p.hue[i]);
    wrapTable(p.cusp);
    return p;
}

}  // namespace

const Params& params() {
    // Built on the first call and shared afterwards; C++ makes the initialisation of a local
    // static safe across threads. That first call bears the cost of all the table searches.
    static const Params block = build();
    return block;
}

Resolved resolve(float hue) {
    const Params& p = params();
    return {p.limitJ, p.gammaInv, reachAt(p, hue)};
}

GamutCompress gamutCompressAt(float hue) { return gamutValues(params(), hue); }

// colourfulness scales M ahead of the tone scale and compression, so the result still passes
// through the gamut compression; 0 gives a neutral colour.
Float3 forward(const Float3& ap0, float colourfulness) {
    const Params& p = params();
    const Float3 aab = rgbToAab(ap0, p.input);
    const Float3 jmh = aabToJMh(aab, p.input);
    const float J = jmh[0];
    const float h = jmh[2];
    float M = jmh[1];
    float c = 1.0f;
    float s = 0.0f;
    if (J > 0.0f && M > 0.0f) {
        // Dividing a and b by M gives the cosine and sine of the hue without trigonometry, taken
        // before M is scaled. Neutral colours keep (1, 0).
        c = aab[1] / M;
        s = aab[2] / M;
    }
    M *= colourfulness;

    // Tone scale on luminance.
    const float Y = aToY(aab[0], p.input);
    const float f = p.m2 * std::pow(std::max(0.0f, Y) / (Y + p.s2), p.g);
    // The toe f * f / (f + t1) darkens small values most; nR turns the result back into luminance
    // for yToJ.
    const float Yts = std::max(0.0f, f * f / (f + p.t1)) * p.nR;
    const float Jts = std::copysign(yToJ(Yts, p.input), aab[0]);

    const float reachM = reachAt(p, h);
    // M is zero whenever J is, so the division by J below is guarded too.
    if (M != 0.0f) {
        const float mnorm = normaliser(p, c, s);
        const float nJ = Jts / p.limitJ;
        const float snJ = std::max(0.0f, 1.0f - nJ);
        // The reach at the tone-scaled J, in normalised units: the ceiling that both toe calls
        // work against.
        const float limit = std::pow(nJ, p.gammaInv) * reachM / mnorm;
        M = M * std::pow(Jts / J, p.gammaInv) / mnorm;
        // toe shrinks the distance to the limit, which raises M; the effect fades as nJ nears 1
        // because snJ goes to 0. The next line works on M itself and lowers it.
        M = limit - toe(limit - M, limit - 0.001f, snJ * p.expansion, std::sqrt(nJ * nJ + p.expansionThreshold));
        M = toe(M, limit, nJ * p.compression, snJ);
        M *= mnorm;
    }

    const Float3 out = compressGamut<false>(p, {Jts, M, h}, Jts, reachM, gamutValues(p, h));
    const float A = signedPow(out[0] / 100.0f, p.output.invCz);
    // Reuses the cosine and sine of the input, so the hue passes through the whole transform
    // unchanged.
    return aabToRgb({A, out[1] * c, out[1] * s}, p.output);
}

Float3 forward(const Float3& ap0) { return forward(ap0, 1.0f); }

Float3 inverse(const Float3& rec709) {
    const Params& p = params();
    const Float3 aab = rgbToAab(rec709, p.output);
    const Float3 jmh = aabToJMh(aab, p.output);
    const float h = jmh[2];
    float c = 1.0f;
    float s = 0.0f;
    if (jmh[0] > 0.0f && jmh[1] > 0.0f) {
        c = aab[1] / jmh[1];
        s = aab[2] / jmh[1];
    }
    const float reachM = reachAt(p, h);
    const GamutCompress g = gamutValues(p, h);
    float Jx = jmh[0];
    // The forward path took its focus gain from J before gamut compression, which is not known
    // here. Below the threshold the gain does not depend on J; above it, a first pass supplies an
    // estimate for the real one.
    if (Jx > g.threshold) Jx = compressGamut<true>(p, jmh, Jx, reachM, g)[0];
    const Float3 ungamut = compressGamut<true>(p, jmh, Jx, reachM, g);
    const float Jts = ungamut[0];
    float M = ungamut[1];

    // Inverse tone scale.
    const float Y = jToY(std::fabs(Jts), p.input);
    const float Z = std::max(0.0f, std::min(p.inverseLimit, Y / static_cast<float>(kReferenceLuminance)));
    // The positive root of f * f / (f + t1) = Z, which undoes the toe.
    const float f = (Z + std::sqrt(Z * (4.0f * p.t1 + Z))) / 2.0f;
    // From f = m2 * (Y / (Y + s2))^g follows (m2 / f)^(1 / g) = 1 + s2 / Y, solved here for Y; f =
    // 0 is black and would divide by zero.
    const float Yin = f > 0.0f ? p.s2 / (std::pow(p.m2 / f, 1.0f / p.g) - 1.0f) : 0.0f;
    const float Jin = std::copysign(yToJ(Yin, p.input), Jts);

    if (M != 0.0f && Jin > 0.0f) {
        const float mnorm = normaliser(p, c, s);
        const float nJ = Jts / p.limitJ;
        const float snJ = std::max(0.0f, 1.0f - nJ);
        const float limit = std::pow(nJ, p.gammaInv) * reachM / mnorm;
        M /= mnorm;
        // The two toe steps are undone in the opposite order to forward(), with nJ, limit and
        // factors computed from the same tone-scaled J.
        M = toeInverse(M, limit, nJ * p.compression, snJ);
        M = limit - toeInverse(limit - M, limit - 0.001f, snJ * p.expansion, std::sqrt(nJ * nJ + p.expansionThreshold));
        // The forward factor was (Jts / J)^gammaInv, so the negative exponent removes it.
        M = M * mnorm * std::pow(Jts / Jin, -p.gammaInv);
    }
    const float A = signedPow(Jin / 100.0f, p.input.invCz);
    return aabToRgb({A, M * c, M * s}, p.input);
}

Float3 toJMh(const Float3& ap0) { return rgbToJMh(ap0, params().input); }

Float3 fromJMh(const Float3& jmh) { return jmhToRgb(jmh, params().input); }

std::vector<float> gpuTable() {
    const Params& p = params();
    std::vector<float> t;
    // The order of insertion is the layout that a reader of the table has to follow. Each
    // JMhParams takes 4 * 9 + 5 = 41 floats, and two of them with the 18 scalars make 100, so
    // reachM starts at index 100, followed by the hues and then three floats per cusp.
    t.reserve(kGpuTableSize);
    const auto addJMh = [&t](const JMhParams& j) {
        for (const Mat3f* m : {&j.rgbToCone, &j.coneToRgb, &j.coneToAab, &j.aabToCone})
            t.insert(t.end(), m->begin(), m->end());
        t.insert(t.end(), {j.FLn, j.cz, j.invCz, j.AwJ, j.invAwJ});
    };
    addJMh(p.input);
    addJMh(p.output);
    t.insert(t.end(),
             {p.s2, p.m2, p.g, p.t1, p.nR, p.inverseLimit, p.limitJ, p.gammaInv, p.expansion, p.expansionThreshold,
              p.compression, p.normaliserScale, p.midJ, p.focusDistance, p.lowerHullGammaInv,
              static_cast<float>(p.hueSearchLower), static_cast<float>(p.hueSearchUpper), 0.0f});
    t.insert(t.end(), p.reachM.begin(), p.reachM.end());
    t.insert(t.end(), p.hue.begin(), p.hue.end());
    for (const Cusp& c : p.cusp) t.insert(t.end(), {c.J, c.M, c.gammaTopInv});
    return t;
}

}  // namespace oxle::color::aces2
