/*
 * Carries one pixel from its input encoding to a graded, 2.4-encoded Rec.709 value. gradePixel
 * drives the chain: a profile with a curve is decoded to scene light, one without is taken back
 * through the tone mapping, and both routes meet in linear AP1. White balance, wheels and contrast
 * then act per channel, while look treats the pixel as a whole in JMh. Nothing is kept between
 * calls, so the parameters are worked out again for each pixel.
 */
#include "color/grade.h"

#include <algorithm>
#include <cmath>

#include "color/aces2.h"

namespace oxle::color {

namespace {

constexpr double kDisplayGamma = 2.4;  // BT.1886

// Clamps into lo..hi and sends NaN to lo, so that no NaN reaches the display.
double clampTo(double x, double lo, double hi) { return std::min(hi, std::max(lo, x)); }

bool wheelNeutral(const Wheel& w) { return w.x == 0 && w.y == 0 && w.master == 0; }

aces2::Float3 toFloat(const Rgb& c) {
    return {static_cast<float>(c[0]), static_cast<float>(c[1]), static_cast<float>(c[2])};
}

Rgb toDouble(const aces2::Float3& c) { return {c[0], c[1], c[2]}; }

bool classic(const GradeValues& values) { return values.toneMapping == kToneMappingClassic; }

}  // namespace

// An empty mesh counts as still, which agrees with warpAt giving no change when points are
// missing.
bool WarpMesh::still() const {
    return std::all_of(points.begin(), points.end(), [](const WarpPoint& p) { return p.shift == 0 && p.factor == 1; });
}

// The tests are exact, so even 1e-9 counts as a change. pivot is left out because a contrast of 1
// cancels it.
bool GradeValues::neutral() const {
    return exposure == 0 && contrast == 1 && saturation == 1 && hue == 0 && blackPoint == 0 && whitePoint == 1 &&
           temperature == 0 && tint == 0 && wheelNeutral(lift) && wheelNeutral(gamma) && wheelNeutral(gain) &&
           wheelNeutral(offset) && warp.still();
}

bool GradeValues::lookNeutral() const { return saturation == 1 && hue == 0 && warp.still(); }

std::array<double, 12> wheelRgb(const GradeValues& values) {
    std::array<double, 12> out{};
    // Rec.709 colour-difference weights with no luma of their own: y = 1 gives 1.5748, -0.4681 and
    // 0, which balance out in Rec.709 luma.
    const auto weights = [](const Wheel& w) { return Rgb{1.5748 * w.y, -0.1873 * w.x - 0.4681 * w.y, 1.8556 * w.x}; };
    const Rgb lw = weights(values.lift);
    const Rgb mw = weights(values.gamma);
    const Rgb gw = weights(values.gain);
    const Rgb ow = weights(values.offset);
    for (std::size_t c = 0; c < 3; ++c) {
        out[c] = values.lift.master / 4.0 + 0.05 * lw[c];
        // A power of two keeps gamma positive, and gradePixel divides by it: a master of 1 gives
        // 2^0.75, about 1.68.
        out[3 + c] = std::exp2(0.75 * values.gamma.master + 0.2 * mw[c]);
        out[6 + c] = (1.0 + 0.5 * values.gain.master) * (1.0 + 0.05 * gw[c]);
        out[9 + c] = values.offset.master / 4.0 + 0.04 * ow[c];
    }
    return out;
}

// Temperature pushes red and blue apart, tint sets green against both. Temperature 100 gives
// 1.414, 1 and 0.707 before the division by L (1.097), and 1.289, 0.912 and 0.645 after it.
Rgb whiteBalance(double temperature, double tint) {
    if (temperature == 0 && tint == 0) return {1, 1, 1};
    const double a = std::clamp(temperature, -100.0, 100.0) / 100.0 * 0.5;
    const double b = std::clamp(tint, -100.0, 100.0) / 100.0;
    const double e = 0.175 * b;
    const double r = std::exp2(a + e);
    const double g = std::exp2(-0.35 * b);
    const double bl = std::exp2(e - a);
    // AP1 luminance weights.
    const double L = 0.2722287168 * r + 0.6740817658 * g + 0.0536895174 * bl;
    return {r / L, g / L, bl / L};
}

// Each end bends along a quadratic that meets the untouched middle without a kink. Black 0.1 gives
// k = 0.3, so 0 becomes 0.1, 0.15 becomes 0.175 and 0.3 stays. The lower bound 3 * black on k
// keeps the curve rising.
double softPoints(double v, double blackPoint, double whitePoint) {
    const double black = std::clamp(blackPoint, -0.1, 0.2);
    if (black > 0) {
        const double k = std::max(3.0 * black, 0.2);
        if (v < k) v += black * (1.0 - v / k) * (1.0 - v / k);
    } else if (black < 0 && v < 0.3) {
        // A negative black point darkens the shadows but leaves 0 at 0; the cap of 0.9 keeps a
        // slope of 0.1 there, so tones stay in order.
        const double t = 1.0 - v / 0.3;
        v -= std::min(-9.0 * black, 0.9) * v * t * t;
    }
    const double white = std::clamp(whitePoint, 0.8, 1.0);
    if (white < 1) {
        const double d = 1.0 - white;
        const double k = std::max(3.0 * d, 0.2);
        if (v > 1.0 - k) {
            const double t = 1.0 - (1.0 - v) / k;
            v -= d * t * t;
        }
    }
    return v;
}

double warpScale(double x) {
    constexpr std::array<double, 7> kRings{0, 0.15, 0.3, 0.5, 0.75, 1.05, 1.4};
    x = clampTo(x, 0.0, 1.0) * 6.0;
    // x = 1 scales to 6, so the cap keeps it on the last segment and i + 1 inside the table. An x
    // of 0.25 becomes 1.5 and gives 0.225.
    const auto i = std::min(static_cast<std::size_t>(x), std::size_t{5});
    return kRings[i] + (x - static_cast<double>(i)) * (kRings[i + 1] - kRings[i]);
}

double warpSaturation(double J, double M) { return J > 0.0001 ? M / J : 0.0; }

WarpPoint warpAt(const WarpMesh& mesh, double hue, double s) {
    const WarpPoint none;
    if (mesh.cols < 1 || mesh.rows < 1) return none;
    const auto cols = static_cast<std::size_t>(mesh.cols);
    const auto rows = static_cast<std::size_t>(mesh.rows);
    // !(s > 0) catches greys, negative values and NaN in one test.
    if (mesh.points.size() < cols * rows || !(s > 0) || !std::isfinite(hue) || !std::isfinite(s)) return none;

    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360.0;
    const double p = hue / (360.0 / static_cast<double>(cols));
    const double whole = std::floor(p);
    const double t = p - whole;
    // A tiny negative hue can round to exactly 360 above, making whole equal to cols; the modulo
    // brings it back to column 0. With 6 columns, hue 330 lies halfway between columns 5 and 0.
    const std::size_t j0 = static_cast<std::size_t>(whole) % cols;
    const std::size_t j1 = (j0 + 1) % cols;
    const auto ring = [&](std::size_t k) {
        const WarpPoint& a = mesh.points[k * cols + j0];
        const WarpPoint& b = mesh.points[k * cols + j1];
        return WarpPoint{a.shift + (b.shift - a.shift) * t, a.factor + (b.factor - a.factor) * t};
    };
    const auto saturationOf = [&](std::size_t k) {
        return warpScale(static_cast<double>(k + 1) / static_cast<double>(rows));
    };

    // Inside the first ring the effect fades to nothing at grey. With 4 rows that ring sits at
    // 0.225, so s = 0.1125 gets half its shift.
    const double s0 = saturationOf(0);
    if (s <= s0) {
        const double u = s / s0;
        const WarpPoint r0 = ring(0);
        return {r0.shift * u, 1.0 + (r0.factor - 1.0) * u};
    }
    for (std::size_t k = 1; k < rows; ++k) {
        const double sk = saturationOf(k);
        if (sk >= s) {
            const double sPrev = saturationOf(k - 1);
            const WarpPoint a = ring(k - 1);
            const WarpPoint b = ring(k);
            const double f = (s - sPrev) / (sk - sPrev);
            return {a.shift + (b.shift - a.shift) * f, a.factor + (b.factor - a.factor) * f};
        }
    }
    // Beyond the outermost ring its values hold, rather than being extrapolated.
    return ring(rows - 1);
}

WarpMesh resampleWarp(const WarpMesh& mesh, std::int32_t columns, std::int32_t rows) {
    WarpMesh out;
    out.cols = std::clamp(columns, 3, 12);
    out.rows = std::clamp(rows, 1, 6);
    // A default mesh already holds 24 points, and the new ones must start at index 0.
    out.points.clear();
    out.points.reserve(static_cast<std::size_t>(out.cols * out.rows));
    for (std::int32_t k = 0; k < out.rows; ++k)
        for (std::int32_t j = 0; j < out.cols; ++j)
            out.points.push_back(warpAt(mesh, j * 360.0 / out.cols, warpScale((k + 1.0) / out.rows)));
    return out;
}

Rgb look(const GradeValues& values, const Rgb& ap0) {
    if (values.lookNeutral()) return ap0;
    const aces2::Float3 jmh = aces2::toJMh(toFloat(ap0));
    if (jmh[0] <= 0) return ap0;
    // The mesh is read at the pixel's own hue and saturation, so the global hue and saturation do
    // not change which points apply.
    const WarpPoint w = warpAt(values.warp, jmh[2], warpSaturation(jmh[0], jmh[1]));
    const double m = values.saturation * w.factor * jmh[1];
    const double h = jmh[2] + w.shift + values.hue;
    return toDouble(aces2::fromJMh({jmh[0], static_cast<float>(m), static_cast<float>(h)}));
}

Rgb gradePixel(const Profile& profile, const GradeValues& values, const Rgb& colour, bool legalRange,
               std::int32_t bitDepth) {
    // 1. Into scene-linear AP1.
    Rgb ap1{};
    if (profile.curve != Curve::None) {
        Rgb decoded{};
        for (std::size_t c = 0; c < 3; ++c) {
            double v = colour[c];
            if (profile.legalCodes && legalRange) v = codeValueFromLegal(v, bitDepth);
            decoded[c] = decode(profile.curve, v);
        }
        ap1 = mul(inputToAP1(profile), decoded);
    } else {
        // Returning here avoids rounding and clamping. A profile with a curve has no such exit,
        // since its values still need decoding and tone mapping.
        if (values.neutral()) return colour;
        Rgb display{};
        for (std::size_t c = 0; c < 3; ++c) display[c] = std::pow(clampTo(colour[c], 0.0, 1.0), kDisplayGamma);
        // The inverse must match the tone mapping applied at the end, or an otherwise small grade
        // would shift the whole picture.
        const Rgb ap0 = classic(values) ? classicInverse(display) : toDouble(aces2::inverse(toFloat(display)));
        ap1 = mul(kAP0toAP1, ap0);
    }

    // 2. Exposure, white balance and the wheels in ACEScct.
    const double exposure = std::exp2(values.exposure);
    const Rgb wb = whiteBalance(values.temperature, values.tint);
    const std::array<double, 12> wheels = wheelRgb(values);
    Rgb lin{};
    for (std::size_t c = 0; c < 3; ++c) {
        double x = toACEScct(exposure * ap1[c] * wb[c]);
        x += wheels[9 + c];
        // Lift weighs by distance from 1: a lift of 0.1 takes 0 to 0.1 and leaves 1 alone. Offset
        // has already been added, so it changes that distance.
        x += wheels[c] * (1.0 - x);
        x *= wheels[6 + c];
        // A fractional power of a negative number is NaN, so values at or below 0 skip gamma.
        if (x > 0) x = std::pow(x, 1.0 / wheels[3 + c]);
        x = values.pivot + (x - values.pivot) * values.contrast;
        lin[c] = clampTo(fromACEScct(x), 0.0, ap1UpperBound());
    }

    // 3 to 5. The look in JMh, then the tone mapping to display-linear Rec.709.
    const Rgb ap0 = look(values, mul(kAP1toAP0, lin));
    const Rgb display = classic(values) ? classicForward(ap0) : toDouble(aces2::forward(toFloat(ap0)));

    // 6. Display encoding and the soft ends.
    Rgb out{};
    // The clamp comes before the power for the same reason, and the soft ends come after it
    // because they are defined on encoded values.
    for (std::size_t c = 0; c < 3; ++c)
        out[c] = softPoints(std::pow(clampTo(display[c], 0.0, 1.0), 1.0 / kDisplayGamma), values.blackPoint,
                            values.whitePoint);
    return out;
}

}  // namespace oxle::color
