/*
 * Holds the per-colour maths of the grade: the ACES 2.0 output transform in both directions, the
 * ACEScct pair and the camera curve decoders. outputFwd takes a colour from RGB to Aab and JMh,
 * tone-maps J, compresses chroma and then gamut, and returns to RGB; outputInv undoes these stages
 * in reverse order. Hue stays fixed throughout, so quantities that depend on it are found once and
 * handed down. The functions keep no state and read their constants from the table A at fixed
 * indices.
 */
#include "effects/grade_kernel.h"

#include <algorithm>
#include <cmath>

namespace oxle::effects::gradefx {
namespace {

constexpr float kGradeKernelPi = 3.14159265358979f;
constexpr float kGradeKernelDegrees = 180.0f / kGradeKernelPi;
constexpr float kConeOffset = 27.13f;  // CAM_NL_OFFSET
constexpr float kConeExponent = 0.42f;
constexpr float kConeCap = 0.99f;
constexpr float kSmoothCusps = 0.12f;
constexpr float kCuspMidBlend = 1.3f;
constexpr float kFocusGainBlend = 0.3f;
constexpr float kCompressionThreshold = 0.75f;

// Table entries of the tone scale, chroma and gamut compressions.
constexpr int kS2 = 82, kM2 = 83, kG = 84, kT1 = 85, kOutScale = 86, kInverseLimit = 87;
// These indices are the table's layout, so they must agree with the code that fills it.
constexpr int kLimitJ = 88, kGammaInv = 89, kExpansion = 90, kExpansionThreshold = 91, kCompression = 92;
constexpr int kNormScale = 93, kMidJ = 94, kFocusDistance = 95, kLowerHullGammaInv = 96;
constexpr int kSearchLower = 97, kSearchUpper = 98;

// x^y for x > 0, else 0.
float spow(float x, float y) { return x > 0.0f ? std::pow(x, y) : 0.0f; }
float lerp(float a, float b, float t) { return a + t * (b - a); }

// Applies the row-major 3x3 matrix whose nine floats start at A[j].
Vec3 m3(const float* A, int j, const Vec3& v) {
    const float* m = A + j;
    return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
            m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// A colour model block starts at j and takes 41 floats: RGB to cone at 0, its inverse at 9, cone
// to Aab at 18, its inverse at 27, then five scalars from 36. Passing kJIn or kJOut as j selects
// the block.
float fln(const float* A, int j) { return A[j + 36]; }
float cz(const float* A, int j) { return A[j + 37]; }
float invCz(const float* A, int j) { return A[j + 38]; }
float awJ(const float* A, int j) { return A[j + 39]; }
float invAwJ(const float* A, int j) { return A[j + 40]; }

// The hue direction of an (A, a, b) colour: (a, b) / M, or (1, 0).
std::array<float, 2> hueDirection(const Vec3& aab, float M) {
    // A colour without chroma has no direction, and dividing by M would give NaN. (1, 0) matches
    // the hue 0 that aabToJMh reports for it.
    if (aab[0] <= 0.0f || M <= 0.0f) return {1.0f, 0.0f};
    return {aab[1] / M, aab[2] / M};
}

}  // namespace

// Expects x of 0 or more. The two cuts are the tangents of 67.5 and 22.5 degrees; each reduction
// leaves t within about 0.414 of zero, where the short polynomial is accurate. For x = 1, t is 0
// and the base alone gives a quarter of pi.
float atanPos(float x) {
    float base = 0.0f;
    float t = x;
    if (x > 2.414213562373095f) {
        base = kGradeKernelPi / 2;
        t = -1.0f / x;
    } else if (x > 0.4142135623730950f) {
        base = kGradeKernelPi / 4;
        t = (x - 1.0f) / (x + 1.0f);
    }
    const float z = t * t;
    return base + (((0.0805374449538f * z - 0.138776856032f) * z + 0.199777106478f) * z - 0.333329491539f) * z * t + t;
}

float atan2Precise(float y, float x) {
    // Handled apart because y / x would divide by zero; (0, 0) gives 0.
    if (x == 0.0f) return y > 0.0f ? kGradeKernelPi / 2 : (y < 0.0f ? -kGradeKernelPi / 2 : 0.0f);
    const float a = atanPos(std::fabs(y / x));
    if (x > 0.0f) return y < 0.0f ? -a : a;
    // Left of the axis the angle is measured back from pi. For y = 1 and x = -1, a is pi / 4 and
    // the result is 3 pi / 4.
    return y >= 0.0f ? kGradeKernelPi - a : a - kGradeKernelPi;
}

// Compresses a response of 0 or more into 0 to 1. Callers with signed values pass the magnitude
// and restore the sign.
float coneFwd1(float r) {
    const float f = spow(r, kConeExponent);
    return f / (kConeOffset + f);
}

float coneInv1(float r) {
    // The forward curve only approaches 1, where the next line would divide by zero. The cap
    // limits the term before the power to 27.13 * 99, about 2686.
    const float c = std::min(r, kConeCap);
    return spow(kConeOffset * c / (1.0f - c), 1.0f / kConeExponent);
}

Vec3 rgbToAab(const float* A, const Vec3& rgb, int j) {
    Vec3 c = m3(A, j, rgb);
    // The sign is kept so that out-of-gamut colours with negative responses survive the round
    // trip.
    for (float& v : c) v = std::copysign(coneFwd1(std::fabs(v)), v);
    return m3(A, j + 18, c);
}

Vec3 aabToRgb(const float* A, const Vec3& aab, int j) {
    Vec3 c = m3(A, j + 27, aab);
    for (float& v : c) v = std::copysign(coneInv1(std::fabs(v)), v);
    return m3(A, j + 9, c);
}

// The exponent makes J of 100 match an achromatic value of 1. Zero and negative input gives 0
// through spow.
float achromaticToJ(const float* A, float a, int j) { return 100.0f * spow(a, cz(A, j)); }
float jToAchromatic(const float* A, float J, int j) { return spow(J / 100.0f, invCz(A, j)); }
float aToY(const float* A, float a, int j) { return coneInv1(awJ(A, j) * a) / fln(A, j); }
// The reverse of jToYabs below. Both go through the cone curve, scaling the luminance by fln and
// the response by awJ or its reciprocal, so a change to one needs the same in the other.
float yToJabs(const float* A, float Y, int j) { return achromaticToJ(A, coneFwd1(Y * fln(A, j)) * invAwJ(A, j), j); }
float jToYabs(const float* A, float J, int j) { return aToY(A, jToAchromatic(A, J, j), j); }

Vec3 aabToJMh(const float* A, const Vec3& aab, int j) {
    // With no positive achromatic value, M is dropped too, so later stages can test M alone before
    // dividing by J.
    if (aab[0] <= 0.0f) return {0.0f, 0.0f, 0.0f};
    float h = atan2Precise(aab[2], aab[1]) * kGradeKernelDegrees;
    // Moves the hue into 0 to 360, which the table lookups index by.
    if (h < 0.0f) h += 360.0f;
    return {achromaticToJ(A, aab[0], j), std::sqrt(aab[1] * aab[1] + aab[2] * aab[2]), h};
}

// Takes the direction as c and s instead of computing it from jmh[2]. The hue does not change
// between the two conversions, so the caller reuses the direction found on the way in.
Vec3 jmhToAab(const float* A, const Vec3& jmh, float c, float s, int j) {
    return {jToAchromatic(A, jmh[0], j), jmh[1] * c, jmh[1] * s};
}

float tonescaleFwd(const float* A, float Y) {
    // At Y = 0 the power is 0, so f is 0 and the result is 0.
    const float f = A[kM2] * spow(Y / (Y + A[kS2]), A[kG]);
    return std::max(0.0f, f * f / (f + A[kT1])) * A[kOutScale];
}

float tonescaleInv(const float* A, float Y) {
    const float Z = std::clamp(Y / 100.0f, 0.0f, A[kInverseLimit]);
    // The positive root of f * f - Z * f - Z * t1 = 0, which undoes f * f / (f + t1).
    const float f = (Z + std::sqrt(Z * (4.0f * A[kT1] + Z))) / 2.0f;
    // The divisor is zero when f equals A[kM2], so the inverse limit in the table has to stop
    // short of that. For Y = 0, f is 0, the quotient is infinite and the result is 0.
    return A[kS2] / (std::pow(A[kM2] / f, 1.0f / A[kG]) - 1.0f);
}

// Takes the cosine and sine of the hue and gets those of two and three times the hue from the
// multiple-angle identities, without trigonometric calls. At hue 0 all cosines are 1 and all sines
// 0, so the sum is 112.82247 before scaling.
float chromaNorm(const float* A, float c1, float s1) {
    const float c2 = 2.0f * c1 * c1 - 1.0f;
    const float s2 = 2.0f * c1 * s1;
    const float c3 = 4.0f * c1 * c1 * c1 - 3.0f * c1;
    const float s3 = 3.0f * s1 - 4.0f * s1 * s1 * s1;
    return A[kNormScale] * (11.34072f * c1 + 16.46899f * c2 + 7.88380f * c3 + 14.66441f * s1 - 6.37224f * s2 +
                            9.19364f * s3 + 77.12896f);
}

namespace {

struct Toe {
    float k1, k2, k3;
};

Toe toeConstants(float limit, float k1in, float k2in) {
    // The floor keeps k1 and k2 above zero, so the divisions here and in toeInv hold up when both
    // limit and x are 0.
    const float k2 = std::max(k2in, 0.001f);
    const float k1 = std::sqrt(k1in * k1in + k2 * k2);
    // This k3 makes the toe return limit at x = limit, so the curve meets the unchanged part above
    // it without a jump.
    return {k1, k2, (limit + k1) / (limit + k2)};
}

}  // namespace

// Pulls values between 0 and limit down while keeping both ends. It is the positive root of y * y
// - b * y - k2 * k3 * x = 0. With limit 1, k1in 0.3 and k2in 0.4, the constants are 0.5, 0.4 and
// about 1.071, and 0.5 becomes about 0.481.
float toeFwd(float x, float limit, float k1in, float k2in) {
    if (x > limit) return x;
    const Toe k = toeConstants(limit, k1in, k2in);
    const float b = k.k3 * x - k.k1;
    return 0.5f * (b + std::sqrt(b * b + 4.0f * k.k2 * k.k3 * x));
}

// Exact inverse of toeFwd for the same limit and constants, so both directions must derive these
// from the same J.
float toeInv(float x, float limit, float k1in, float k2in) {
    if (x > limit) return x;
    const Toe k = toeConstants(limit, k1in, k2in);
    return (x * x + k.k1 * x) / (k.k3 * (x + k.k2));
}

Resolved resolve(const float* A, float h) {
    const float f = std::floor(h);
    // The reach table has one entry in front of hue 0. Hue 30.25 blends entries 31 and 32 with
    // weight 0.25, and a hue just under 360 reads up to entry 361.
    const int i = kReachM + 1 + static_cast<int>(f);
    return {A[kLimitJ], A[kGammaInv], lerp(A[i], A[i + 1], h - f)};
}

namespace {

// The quantities chroma compression derives from the tone-mapped J.
struct ChromaFrame {
    // nJ is the tone-mapped J as a share of the limit, snJ what remains up to it, not below 0, and
    // limit the reach chroma at this J in the same normalised units as M.
    float nJ, snJ, limit;
};

ChromaFrame chromaFrame(float Jts, float Mnorm, const Resolved& r) {
    const float nJ = Jts / r.limitJ;
    return {nJ, std::max(0.0f, 1.0f - nJ), spow(nJ, r.gammaInv) * r.reachM / Mnorm};
}

}  // namespace

Vec3 chromaFwd(const float* A, const Vec3& jmh, float Jts, float Mnorm, const Resolved& r) {
    float M = jmh[1];
    // Greys skip the work. This also covers black, where jmh[0] is 0 and the ratio below would be
    // undefined.
    if (M != 0.0f) {
        const ChromaFrame q = chromaFrame(Jts, Mnorm, r);
        // First scales M by the change that tone mapping made to J, then normalises it by hue.
        M = M * spow(Jts / jmh[0], r.gammaInv) / Mnorm;
        // Applies the toe to the distance from the limit. Shrinking that distance raises M, so
        // this step expands chroma, more strongly in dark colours, where snJ is large.
        M = q.limit - toeFwd(q.limit - M, q.limit - 0.001f, q.snJ * A[kExpansion],
                             std::sqrt(q.nJ * q.nJ + A[kExpansionThreshold]));
        // The second toe acts on M itself and lowers it. The two toes do not commute, so chromaInv
        // has to undo this one first.
        M = toeFwd(M, q.limit, q.nJ * A[kCompression], q.snJ);
        M *= Mnorm;
    }
    return {Jts, M, jmh[2]};
}

Vec3 chromaInv(const float* A, const Vec3& jmh, float J, float Mnorm, const Resolved& r) {
    const float Jts = jmh[0];
    float M = jmh[1];
    // A colour whose scene J is not above 0 has no chroma to restore.
    if (M != 0.0f && J > 0.0f) {
        const ChromaFrame q = chromaFrame(Jts, Mnorm, r);
        M /= Mnorm;
        M = toeInv(M, q.limit, q.nJ * A[kCompression], q.snJ);
        M = q.limit - toeInv(q.limit - M, q.limit - 0.001f, q.snJ * A[kExpansion],
                             std::sqrt(q.nJ * q.nJ + A[kExpansionThreshold]));
        M = M * Mnorm * std::pow(Jts / J, -r.gammaInv);
    }
    return {J, M, jmh[2]};
}

HueParams hueParams(const float* A, float h) {
    const float* hue = A + kHues;
    const int guess = 1 + static_cast<int>(std::floor(h));
    // The hues in the table are not evenly spaced. The guess is the index they would have if they
    // were one degree apart, and the two search values say how far the true interval can lie from
    // it.
    int lo = std::max(0, guess + static_cast<int>(A[kSearchLower]));
    int hi = std::min(361, guess + static_cast<int>(A[kSearchUpper]));
    int i = guess;
    // Halves the range until lo and hi are neighbours with h between them. This relies on the hues
    // rising and on the starting range containing h.
    while (lo + 1 < hi) {
        if (h > hue[i]) lo = i;
        else hi = i;
        i = (lo + hi) / 2;
    }
    // hi - 1 is read next, so hi must be at least 1.
    hi = std::max(1, hi);
    const float t = (h - hue[hi - 1]) / (hue[hi] - hue[hi - 1]);
    // Each cusp entry is three floats, J, M and the reciprocal of the upper hull's gamma, and
    // shares its index with the hue table.
    const float* a = A + kCusps + 3 * (hi - 1);
    const float* b = a + 3;
    HueParams p;
    p.cuspJ = lerp(a[0], b[0], t);
    p.cuspM = lerp(a[1], b[1], t);
    p.gammaTopInv = lerp(a[2], b[2], t);
    const float limitJ = A[kLimitJ];
    // The focus moves from the cusp towards the mid J. A cusp at 0.5 of the limit goes 0.8 of the
    // way; at 0.3 or lower the weight is capped at 1.
    p.focusJ = lerp(p.cuspJ, A[kMidJ], std::min(1.0f, kCuspMidBlend - p.cuspJ / limitJ));
    p.threshold = lerp(p.cuspJ, limitJ, kFocusGainBlend);
    return p;
}

// A larger gain gives flatter compression lines. Above the threshold it grows as J nears the
// limit: with limit 100 and threshold 65, J 96.5 gives a ratio of 10 and doubles the gain. The
// floor in the divisor covers J at the limit.
float focusGain(float J, float threshold, float limitJ, float focusDistance) {
    float gain = limitJ * focusDistance;
    if (J > threshold) {
        const float adjust = std::log10((limitJ - threshold) / std::max(0.0001f, limitJ - J));
        gain *= adjust * adjust + 1.0f;
    }
    return gain;
}

// Finds where the compression line through (J, M) meets the axis M = 0. It solves the line of
// compressionSlope for its start, with one quadratic on each side of focusJ. This form of the root
// does not divide by a, so it also holds for M = 0, where a is 0 and the answer is J.
float solveJIntersect(float J, float M, float focusJ, float maxJ, float slopeGain) {
    const float ms = M / slopeGain;
    const float a = ms / focusJ;
    if (J < focusJ) {
        const float b = 1.0f - ms;
        const float c = -J;
        return -2.0f * c / (b + std::sqrt(b * b - 4.0f * a * c));
    }
    const float b = -(1.0f + ms + maxJ * a);
    const float c = maxJ * ms + J;
    return -2.0f * c / (b - std::sqrt(b * b - 4.0f * a * c));
}

// The change of J per unit of M, 0 at the focus and at both ends of the axis. With focus 50, limit
// 100 and gain 100, an axis point at 25 gives -0.125, so removing 8 units of M raises J by 1
// towards the focus.
float compressionSlope(float Ji, float focusJ, float limitJ, float slopeGain) {
    const float d = Ji < focusJ ? Ji : limitJ - Ji;
    return d * (Ji - focusJ) / (focusJ * slopeGain);
}

float lineBoundaryM(float jAxis, float slope, float invGamma, float jMax, float mMax, float jRef) {
    return jRef * spow(jAxis / jRef, invGamma) * mMax / (jMax - slope * mMax);
}

float gamutBoundary(const float* A, const HueParams& hp, float limitJ, float Jis, float Jic, float slope) {
    const float lower = lineBoundaryM(Jis, slope, A[kLowerHullGammaInv], hp.cuspJ, hp.cuspM, Jic);
    // The upper hull is the lower one seen from the limit: every J becomes its distance from
    // limitJ and the slope changes sign.
    const float upper = lineBoundaryM(limitJ - Jis, -slope, hp.gammaTopInv, limitJ - hp.cuspJ, hp.cuspM, limitJ - Jic);
    const float s = kSmoothCusps * hp.cuspM;
    // A smooth minimum that rounds the corner where the hulls meet. It acts where they differ by
    // less than s; where they are equal it lowers the result by s / 6. A cusp M of 50 gives s = 6,
    // so at most 1.
    const float h = std::max(s - std::fabs(lower - upper), 0.0f) / s;
    return std::min(lower, upper) - h * h * h * s / 6.0f;
}

// Leaves M alone up to a threshold and squeezes the rest so that the reach boundary rb lands on
// the gamut boundary gb. With gb 40 and rb 80 the threshold is 30 and the scale 12.5: M 80 becomes
// 40, M 42.5 becomes 36.25.
float remapM(float M, float gb, float rb, bool inverse) {
    const float proportion = std::max(gb / rb, kCompressionThreshold);
    const float thr = proportion * gb;
    // A gamut boundary at or beyond the reach needs no compression; past this test rb is above gb,
    // which keeps the divisor for scale positive.
    if (M <= thr || proportion >= 1.0f) return M;
    const float mo = M - thr;
    const float go = gb - thr;
    const float ro = rb - thr;
    const float scale = ro / (ro / go - 1.0f);
    const float nd = mo / scale;
    if (!inverse) return thr + scale * nd / (1.0f + nd);
    // The forward curve only approaches thr + scale, so a larger M has no source and is held
    // there.
    if (nd >= 1.0f) return thr + scale;
    return thr + scale * -(nd / (nd - 1.0f));
}

// Moves a colour along its compression line. Jx sets the steepness and is passed apart from
// jmh[0], because the line belongs to the uncompressed colour, whose J the inverse does not have
// at first.
Vec3 compressGamut(const float* A, const Vec3& jmh, float Jx, bool inverse, const Resolved& r, const HueParams& hp) {
    const float J = jmh[0];
    const float M = jmh[1];
    const float limitJ = r.limitJ;
    const float slopeGain = focusGain(Jx, hp.threshold, limitJ, A[kFocusDistance]);
    const float Jis = solveJIntersect(J, M, hp.focusJ, limitJ, slopeGain);
    const float slope = compressionSlope(Jis, hp.focusJ, limitJ, slopeGain);
    // The axis point of the cusp's own line, the reference from which both hulls are scaled.
    const float Jic = solveJIntersect(hp.cuspJ, hp.cuspM, hp.focusJ, limitJ, slopeGain);
    const float gb = gamutBoundary(A, hp, limitJ, Jis, Jic, slope);
    if (gb <= 0.0f) return {J, 0.0f, jmh[2]};
    const float rb = lineBoundaryM(Jis, slope, r.gammaInv, limitJ, r.reachM, limitJ);
    const float m = remapM(M, gb, rb, inverse);
    // J follows M along the line, so the colour moves towards the focus and not straight across.
    return {Jis + m * slope, m, jmh[2]};
}

namespace {

// The guards both directions share; true when the colour needs compressing.
bool gamutGuard(const Vec3& jmh, const Resolved& r, Vec3& out) {
    if (jmh[0] <= 0.0f) {
        out = {0.0f, 0.0f, jmh[2]};
        return false;
    }
    if (jmh[1] <= 0.0f || jmh[0] > r.limitJ) {
        // Above the limit, or without chroma, the colour is a grey with its J kept.
        out = {jmh[0], 0.0f, jmh[2]};
        return false;
    }
    return true;
}

}  // namespace

Vec3 gamutFwd(const float* A, const Vec3& jmh, const Resolved& r) {
    Vec3 out;
    if (!gamutGuard(jmh, r, out)) return out;
    return compressGamut(A, jmh, jmh[0], false, r, hueParams(A, jmh[2]));
}

Vec3 gamutInv(const float* A, const Vec3& jmh, const Resolved& r) {
    Vec3 out;
    if (!gamutGuard(jmh, r, out)) return out;
    const HueParams hp = hueParams(A, jmh[2]);
    float Jx = jmh[0];
    // Above the threshold the gain depends on the uncompressed J, so a first pass with the
    // compressed J estimates it and the second uses the estimate. At or below it focusGain ignores
    // J and one pass is enough.
    if (Jx > hp.threshold) Jx = compressGamut(A, jmh, Jx, true, r, hp)[0];
    return compressGamut(A, jmh, Jx, true, r, hp);
}

Vec3 outputFwd(const float* A, const Vec3& ap0) {
    const Vec3 aab = rgbToAab(A, ap0, kJIn);
    const Vec3 jmh = aabToJMh(A, aab, kJIn);
    const Resolved r = resolve(A, jmh[2]);
    const auto [c1, s1] = hueDirection(aab, jmh[1]);
    const float Mnorm = chromaNorm(A, c1, s1);
    // Tone mapping works on luminance: A becomes Y, goes through the curve and comes back as J.
    // The input block serves both conversions; the output block is used only for the final step to
    // RGB.
    const float Jts = std::copysign(yToJabs(A, tonescaleFwd(A, aToY(A, aab[0], kJIn)), kJIn), aab[0]);
    const Vec3 out = gamutFwd(A, chromaFwd(A, jmh, Jts, Mnorm, r), r);
    // The RGB is not clamped here; callers that need display range do that.
    return aabToRgb(A, jmhToAab(A, out, c1, s1, kJOut), kJOut);
}

Vec3 outputInv(const float* A, const Vec3& rec709) {
    const Vec3 aab = rgbToAab(A, rec709, kJOut);
    const Vec3 jmh = aabToJMh(A, aab, kJOut);
    const Resolved r = resolve(A, jmh[2]);
    const auto [c1, s1] = hueDirection(aab, jmh[1]);
    const float Mnorm = chromaNorm(A, c1, s1);
    // Gamut compression was the last stage forward, so it is undone first. Chroma then needs the
    // scene J, which is why the tone scale is inverted before chromaInv.
    const Vec3 t = gamutInv(A, jmh, r);
    const float J = std::copysign(yToJabs(A, tonescaleInv(A, jToYabs(A, std::fabs(t[0]), kJIn)), kJIn), t[0]);
    const Vec3 scene = chromaInv(A, t, J, Mnorm, r);
    return aabToRgb(A, jmhToAab(A, scene, c1, s1, kJIn), kJIn);
}

float codeValue(float v, std::int32_t bitDepth) {
    // Fewer than 8 bits would make the scale below smaller than 1. At 10 bits, 0 maps to 64 / 1023
    // and 1 to 940 / 1023.
    const float b = static_cast<float>(std::max(bitDepth, 8));
    const float s = std::exp2(b - 8.0f);
    return (v * 219.0f * s + 16.0f * s) / (std::exp2(b) - 1.0f);
}

float toCct(float y) {
    // The straight part also takes zero and negative light, for which the logarithm has no value.
    // It meets the logarithm at 2 to the power of -7, where both give about 0.155; 0.18 becomes
    // about 0.414.
    if (y <= 0.0078125f) return 10.5402377416545f * y + 0.0729055341958355f;
    return (std::log2(y) + 9.72f) / 17.52f;
}

float fromCct(float y) {
    constexpr float kTop = 1.4679964372930456f;  // (log2 65504 + 9.72) / 17.52
    if (y <= 0.155251141552511f) return (y - 0.0729055341958355f) / 10.5402377416545f;
    if (y < kTop) return std::exp2(17.52f * y - 9.72f);
    // Reached for values at or above the top, and also for NaN, since both comparisons above are
    // then false.
    return 65504.0f;
}

namespace {

float exp10(float x) { return std::pow(10.0f, x); }

}  // namespace

// Turns an encoded value into scene-linear light. The numbers are those of a profile's curve
// field, so renumbering a case needs the profiles changed too. The cases with a break treat values
// near black apart from the logarithmic part, and both pieces must keep meeting at the break.
float decode(std::int32_t curve, float v) {
    switch (curve) {
        case 1: {  // S-Log3
            constexpr float kBreak = 171.2102946929f;
            // The formula counts in 10-bit codes: code 420 gives 0.19 - 0.01 = 0.18.
            if (v >= kBreak / 1023.0f) return exp10((1023.0f * v - 420.0f) / 261.5f) * 0.19f - 0.01f;
            return (1023.0f * v - 95.0f) * 0.01125f / (kBreak - 95.0f);
        }
        case 2: {  // S-Log2
            constexpr float kLinear = 0.030001222851889303f;
            const float x = (1023.0f * v - 64.0f) / 876.0f;
            const float s = v >= (kLinear * 876.0f + 64.0f) / 1023.0f ? exp10((x - 0.646596f) / 0.432699f) - 0.037584f
                                                                      : (x - kLinear) / 5.0f;
            return 219.0f * s * 0.9f / 155.0f;
        }
        case 3:  // ARRI LogC3, EI 800
            if (v > 5.367655f * 0.010591f + 0.092809f)
                return (exp10((v - 0.385537f) / 0.247190f) - 0.052272f) / 5.555556f;
            return (v - 0.092809f) / 5.367655f;
        case 4: {  // ARRI LogC4
            constexpr float a = (262144.0f - 16.0f) / 117.45f;
            constexpr float b = (1023.0f - 95.0f) / 1023.0f;
            constexpr float c = 95.0f / 1023.0f;
            if (v >= 0.0f) return (std::exp2(14.0f * (v - c) / b + 6.0f) - 64.0f) / a;
            // Below 0 the curve continues as its tangent there: s is the slope at v = 0 and t the
            // value.
            const float s = 7.0f * 0.69314718f * std::exp2(7.0f - 14.0f * c / b) / (a * b);
            const float t = (std::exp2(14.0f * (-c / b) + 6.0f) - 64.0f) / a;
            return v * s + t;
        }
        case 5:  // Canon Log 2
            // The two branches mirror each other about the code for zero light, so codes below it
            // give negative light.
            if (v < 0.092864125f) return -0.9f * (exp10((0.092864125f - v) / 0.24136077f) - 1.0f) / 87.099375f;
            return 0.9f * (exp10((v - 0.092864125f) / 0.24136077f) - 1.0f) / 87.099375f;
        case 6:  // Canon Log 3
            if (v < 0.097465473f) return -0.9f * (exp10((0.12783901f - v) / 0.36726845f) - 1.0f) / 14.98325f;
            if (v <= 0.15277891f) return 0.9f * (v - 0.12512219f) / 1.9754798f;
            return 0.9f * (exp10((v - 0.12240537f) / 0.36726845f) - 1.0f) / 14.98325f;
        case 7:  // V-Log
            if (v < 0.181f) return (v - 0.125f) / 5.6f;
            return exp10((v - 0.598206f) / 0.241514f) - 0.00873f;
        case 8:  // F-Log
            if (v < 0.100537775223865f) return (v - 0.092864f) / 8.735631f;
            return exp10((v - 0.790453f) / 0.344676f) / 0.555556f - 0.009468f / 0.555556f;
        case 9:  // F-Log2
            if (v < 0.100686685370811f) return (v - 0.092864f) / 8.799461f;
            return exp10((v - 0.384316f) / 0.245281f) / 5.555556f - 0.064829f / 5.555556f;
        case 10:  // N-Log
            // A cube near black and an exponential above it; code 619 gives exactly 1.
            if (v < 452.0f / 1023.0f) {
                const float q = v / (650.0f / 1023.0f);
                return q * q * q - 0.0075f;
            }
            return std::exp((v - 619.0f / 1023.0f) / (150.0f / 1023.0f));
        case 11:  // D-Log
            if (v <= 0.14f) return (v - 0.0929f) / 6.025f;
            return (exp10(3.89616f * v - 2.27752f) - 0.0108f) / 0.9892f;
        case 12: {  // Apple Log
            constexpr float kR0 = -0.05641088f;
            constexpr float kGain = 47.28711236f;
            // The code at which linear light is 0.01, where the square-root piece ends. Codes
            // below 0 hold at kR0.
            constexpr float kPt = kGain * (0.01f - kR0) * (0.01f - kR0);
            if (v >= kPt) return std::exp2((v - 0.69336945f) / 0.08550479f) - 0.00964052f;
            if (v >= 0.0f) return std::sqrt(v / kGain) + kR0;
            return kR0;
        }
        case 13:  // Blackmagic Film Gen 5
            if (v < 8.283605932402494f * 0.005f + 0.09246575342465753f)
                return (v - 0.09246575342465753f) / 8.283605932402494f;
            return std::exp((v - 0.5300133392291939f) / 0.08692876065491224f) - 0.005494072432257808f;
        case 14:  // RED Log3G10
            if (v < 0.0f) return v / 15.1927f - 0.01f;
            // For v = 1/3 the power is about 30.6, which gives 0.18.
            return (exp10(v / 0.224282f) - 1.0f) / 155.975327f - 0.01f;
        case 15:  // DaVinci Intermediate
            if (v <= 0.02740668f) return v / 10.44426855f;
            return std::exp2(v / 0.07329248f - 7.0f) - 0.0075f;
        case 16:  // ACEScct
            return fromCct(v);
        case 17: {  // HLG, reference grey 0.38 at scene 0.18
            // The two pieces meet at v = 0.5, where both give 1/12.
            const float E = v > 0.5f ? (std::exp((v - 0.55991073f) / 0.17883277f) + 0.28466892f) / 12.0f : v * v / 3.0f;
            return E * 0.18f / (0.38f * 0.38f / 3.0f);
        }
        // Unknown numbers, and 0, pass through as linear.
        default: return v;
    }
}

}  // namespace oxle::effects::gradefx
