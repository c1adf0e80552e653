/*
 * Turns gradient text into a sorted list of stops and back, and mixes two neighbouring stops into
 * one colour. Reading goes from parseGradient through readStop to readNumber, which moves a shared
 * offset along the segment. Sampling finds the pair of stops around t, turns t into a share f of
 * their distance, converts both colours to the chosen space, mixes there and converts back. It
 * needs stops in ascending position, which parseGradient provides and formatGradient does not
 * check.
 */
#include "core/model/gradient.h"
#include "core/model/ascii.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

namespace oxle::core {

namespace {

// Chroma, largest channel or stop distance up to this size counts as zero, which keeps the
// divisions below finite.
constexpr double kTiny = 1e-9;

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Reads one number the way a C-locale stream does: leading white space is
// skipped, an optional sign, digits with an optional point and exponent.
// Words such as "inf" or "nan" and out-of-range values do not read.
bool readNumber(std::string_view text, std::size_t& at, double& out) {
    while (at < text.size() && isAsciiSpace(text[at])) ++at;
    // The sign is read by hand because from_chars accepts no leading plus. On failure `at` may
    // have moved past white space, but never past part of a number.
    std::size_t begin = at;
    bool negative = false;
    if (begin < text.size() && (text[begin] == '+' || text[begin] == '-')) {
        negative = text[begin] == '-';
        ++begin;
    }
    // The mantissa must start with a digit, or a point followed by a digit.
    if (begin >= text.size()) return false;
    // This check also stops a second sign: without it "+-5" would read as -5, since from_chars
    // accepts a minus itself.
    const bool digitFirst = isDigit(text[begin]);
    const bool pointFirst = text[begin] == '.' && begin + 1 < text.size() && isDigit(text[begin + 1]);
    if (!digitFirst && !pointFirst) return false;
    double value = 0;
    const char* first = text.data() + begin;
    const char* last = text.data() + text.size();
    const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
    if (ec != std::errc{}) return false;
    out = negative ? -value : value;
    // The next call goes on exactly where this number ended, so no separator is needed: "1-2"
    // reads as 1 and then -2.
    at = static_cast<std::size_t>(end - text.data());
    return true;
}

// The five numbers at the start of a segment; text after them is ignored.
bool readStop(std::string_view segment, GradientStop& stop) {
    // All five numbers are read before the stop is written, so a segment that fails halfway leaves
    // it unchanged.
    std::array<double, 5> n{};
    std::size_t at = 0;
    for (double& v : n) {
        if (!readNumber(segment, at, v)) return false;
    }
    stop.pos = std::clamp(n[0], 0.0, 1.0);
    stop.color = Color{n[1], n[2], n[3], n[4]};
    return true;
}

// Keeps four significant digits, so 0.123456 is written as 0.1235 and a text round trip can change
// a value slightly.
void appendNumber(std::string& out, double v) {
    std::array<char, 32> buffer{};
    const auto [end, ec] =
        std::to_chars(buffer.data(), buffer.data() + buffer.size(), v, std::chars_format::general, 4);
    // 32 characters hold any "%.4g" result, so the conversion cannot fail.
    if (ec == std::errc{}) out.append(buffer.data(), end);
}

struct Triple {
    double x = 0;
    double y = 0;
    double z = 0;
};

// Hue in 0..1 of a colour with chroma c > 1e-9 and largest channel mx.
double hueOf(const Color& c, double mx, double chroma) {
    double h6 = 0;
    // The exact comparison works because mx is a copy of one of the channels. On a tie red wins
    // over green, and green over blue.
    if (mx == c.r) {
        // Adding 6 before fmod keeps the hue positive when blue exceeds green: magenta (1, 0, 1)
        // gives -1 + 6 = 5, a hue of 5/6.
        h6 = std::fmod((c.g - c.b) / chroma + 6, 6);
    } else if (mx == c.g) {
        h6 = (c.b - c.r) / chroma + 2;
    } else {
        h6 = (c.r - c.g) / chroma + 4;
    }
    return h6 / 6;
}

// Hue, lightness, saturation.
Triple toHls(const Color& c) {
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double l = (mx + mn) / 2;
    const double chroma = mx - mn;
    if (chroma <= kTiny) return {0, l, 0};
    // Divides by the largest chroma possible at this lightness: (1, 0.5, 0.5) has l = 0.75 and
    // chroma 0.5, so its saturation is about 1. The added kTiny keeps the divisor above zero at l
    // = 0 and l = 1.
    return {hueOf(c, mx, chroma), l, chroma / (1 - std::abs(2 * l - 1) + kTiny)};
}

// Hue, saturation, value.
Triple toHsv(const Color& c) {
    const double mx = std::max({c.r, c.g, c.b});
    const double mn = std::min({c.r, c.g, c.b});
    const double chroma = mx - mn;
    const double s = mx > kTiny ? chroma / mx : 0;
    const double h = chroma <= kTiny ? 0 : hueOf(c, mx, chroma);
    return {h, s, mx};
}

// Hue mixed the shorter way around the circle, reduced to 0..1.
double mixHue(double a, double b, double f) {
    // From 0.9 to 0.1 the plain difference is -0.8, which becomes 0.2, so the halfway hue is 1.0
    // and wraps to 0 instead of passing through 0.5.
    double dh = b - a;
    if (dh > 0.5) dh -= 1;
    if (dh < -0.5) dh += 1;
    const double h = a + f * dh;
    return h - std::floor(h);
}

double mix(double a, double b, double f) { return a + f * (b - a); }

// The sRGB transfer curve and its inverse. Negative values take the linear branch, so pow never
// sees a negative base.
double decode(double c) { return c > 0.04045 ? std::pow((c + 0.055) / 1.055, 2.4) : c / 12.92; }
double encode(double c) { return c > 0.0031308 ? 1.055 * std::pow(c, 1 / 2.4) - 0.055 : 12.92 * c; }

// The cube root of CIE Lab with its straight part near zero; labG undoes it, and its threshold is
// the cube root of the one here.
double labF(double t) { return t > 0.008856 ? std::cbrt(t) : 7.787 * t + 16.0 / 116.0; }
double labG(double t) { return t > 0.206893 ? t * t * t : (t - 16.0 / 116.0) / 7.787; }

// CIE L*a*b* (D65) of a display-encoded colour.
Triple rgbToLab(const Color& c) {
    const double r = decode(c.r);
    const double g = decode(c.g);
    const double b = decode(c.b);
    // Dividing by the white point brings white to about 1 on each axis, which gives L = 100 with a
    // and b near 0.
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    return {116 * labF(y) - 16, 500 * (labF(x) - labF(y)), 200 * (labF(y) - labF(z))};
}

// Writes red, green and blue only; the alpha that sampleGradient has already mixed stays in place.
void labToRgb(const Triple& lab, Color& out) {
    const double fy = (lab.x + 16) / 116;
    const double fx = lab.y / 500 + fy;
    const double fz = fy - lab.z / 200;
    const double x = 0.95047 * labG(fx);
    const double y = labG(fy);
    const double z = 1.08883 * labG(fz);
    out.r = encode(3.2406 * x - 1.5372 * y - 0.4986 * z);
    out.g = encode(-0.9689 * x + 1.8758 * y + 0.0415 * z);
    out.b = encode(0.0557 * x - 0.204 * y + 1.057 * z);
}

// One channel of the hue wheel: clamp(|H - 3| - 1) for red, clamp(2 - |H - k|)
// for green (k = 2) and blue (k = 4).
double wheelRed(double h6) { return std::clamp(std::abs(h6 - 3) - 1, 0.0, 1.0); }
// At h6 = 1 red is |1 - 3| - 1 = 1, green is 2 - |1 - 2| = 1 and blue is clamped from -1 to 0,
// which is yellow.
double wheel(double h6, double k) { return std::clamp(2 - std::abs(h6 - k), 0.0, 1.0); }

}  // namespace

const std::vector<std::string>& gradientSpaceNames() {
    static const std::vector<std::string> names{"RGB", "HLS", "HSV", "LAB"};
    return names;
}

std::vector<GradientStop> parseGradient(std::string_view text) {
    std::vector<GradientStop> stops;
    std::size_t at = 0;
    // Only readable stops count towards the limit. The cut comes before sorting, so the first 32
    // in text order survive, not the 32 lowest positions.
    while (at < text.size() && stops.size() < kMaxGradientStops) {
        std::size_t end = text.find(';', at);
        if (end == std::string_view::npos) end = text.size();
        GradientStop stop;
        if (readStop(text.substr(at, end - at), stop)) stops.push_back(stop);
        at = end + 1;
    }
    if (stops.empty()) {
        stops.push_back({0, {0, 0, 0, 1}});
        stops.push_back({1, {1, 1, 1, 1}});
    }
    // Stops at the same position keep their text order, which fixes the direction of a hard colour
    // step. Clamping can create such ties, for example from 1 and 1.2.
    std::stable_sort(stops.begin(), stops.end(),
                     [](const GradientStop& a, const GradientStop& b) { return a.pos < b.pos; });
    return stops;
}

std::string formatGradient(const std::vector<GradientStop>& stops) {
    std::string out;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        const GradientStop& s = stops[i];
        if (i > 0) out += ';';
        appendNumber(out, s.pos);
        for (double v : {s.color.r, s.color.g, s.color.b, s.color.a}) {
            out += ' ';
            appendNumber(out, v);
        }
    }
    return out;
}

Color sampleGradient(const std::vector<GradientStop>& stops, double t, GradientSpace space) {
    if (stops.empty()) return Color{0, 0, 0, 1};
    // A t that is not a number picks no pair; it shows the start like t <= 0.
    if (std::isnan(t) || t <= stops.front().pos) return stops.front().color;
    if (t >= stops.back().pos) return stops.back().color;

    // At least two stops remain here, because a single stop would have met one of the returns
    // above. With positions 0, 0.5 and 1, t = 0.7 ends at i = 2 and gives f = 0.2 / 0.5 = 0.4.
    std::size_t i = 1;
    while (i + 1 < stops.size() && stops[i].pos < t) ++i;
    const GradientStop& a = stops[i - 1];
    const GradientStop& b = stops[i];
    const double span = b.pos - a.pos;
    // Stops that practically coincide have no usable distance to divide by, so the later one is
    // shown.
    const double f = span > kTiny ? (t - a.pos) / span : 1;

    Color out;
    out.a = mix(a.color.a, b.color.a, f);
    switch (space) {
        case GradientSpace::Rgb:
            out.r = mix(a.color.r, b.color.r, f);
            out.g = mix(a.color.g, b.color.g, f);
            out.b = mix(a.color.b, b.color.b, f);
            break;
        case GradientSpace::Hls: {
            const Triple ha = toHls(a.color);
            const Triple hb = toHls(b.color);
            // A grey end has hue 0 and is mixed like any other hue, so halfway from grey to blue
            // (2/3) the hue is 5/6.
            const double h6 = 6 * mixHue(ha.x, hb.x, f);
            const double l = mix(ha.y, hb.y, f);
            // Undoes the division in toHls: the mixed saturation is scaled back to a chroma that
            // fits the mixed lightness.
            const double c = (1 - std::abs(2 * l - 1)) * mix(ha.z, hb.z, f);
            out.r = l + c * (wheelRed(h6) - 0.5);
            out.g = l + c * (wheel(h6, 2) - 0.5);
            out.b = l + c * (wheel(h6, 4) - 0.5);
            break;
        }
        case GradientSpace::Hsv: {
            const Triple ha = toHsv(a.color);
            const Triple hb = toHsv(b.color);
            const double h6 = 6 * mixHue(ha.x, hb.x, f);
            const double s = mix(ha.y, hb.y, f);
            const double v = mix(ha.z, hb.z, f);
            // With s = 0 each channel becomes v; with s = 1 it becomes v times the wheel value.
            out.r = v * (s * (wheelRed(h6) - 1) + 1);
            out.g = v * (s * (wheel(h6, 2) - 1) + 1);
            out.b = v * (s * (wheel(h6, 4) - 1) + 1);
            break;
        }
        case GradientSpace::Lab: {
            const Triple la = rgbToLab(a.color);
            const Triple lb = rgbToLab(b.color);
            labToRgb({mix(la.x, lb.x, f), mix(la.y, lb.y, f), mix(la.z, lb.z, f)}, out);
            break;
        }
        default: out.r = out.g = out.b = 0; break;
    }
    return out;
}

}  // namespace oxle::core
