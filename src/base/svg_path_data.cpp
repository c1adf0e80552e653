/*
 * Turns the text of an SVG path into absolute move, line, cubic and close commands.
 * parseSvgPathData walks the text with one position that the number, flag and point readers share
 * and advance, and hands each finished segment to Writer, which appends the command and tracks the
 * pen. Relative coordinates and reflected control points are worked out from that pen, so a
 * segment's arguments must all be read before it is written. Arcs go through appendSvgArc, which
 * also works alone, as does the number reader.
 */
#include "base/svg_path_data.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace oxle::base {
namespace {

using Vec = PointT<double>;

constexpr double kPi = std::numbers::pi;

// The characters the C locale counts as white space.
constexpr bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }
constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool startsNumber(char c) { return isDigit(c) || c == '-' || c == '+' || c == '.'; }
constexpr char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Emits the commands and keeps the pen where SVG keeps it: at the end of the
// last segment, and back at the subpath's start after a close.
class Writer {
public:
    explicit Writer(std::vector<PathCommand>& out) : out_(out) {}

    Vec at() const { return at_; }
    void moveTo(Vec p) {
        out_.push_back({PathVerb::Move, {p}});
        at_ = start_ = p;
    }
    void lineTo(Vec p) {
        out_.push_back({PathVerb::Line, {p}});
        at_ = p;
    }
    void cubicTo(Vec c1, Vec c2, Vec p) {
        out_.push_back({PathVerb::Cubic, {c1, c2, p}});
        at_ = p;
    }
    // The quadratic as the cubic it is: controls two thirds of the way to q.
    void quadTo(Vec q, Vec p) { cubicTo(at_ + (q - at_) * (2.0 / 3.0), p + (q - p) * (2.0 / 3.0), p); }
    void arcTo(double rx, double ry, double angle, bool large, bool sweep, Vec p) {
        const std::size_t before = out_.size();
        appendSvgArc(at_, rx, ry, angle, large, sweep, p, out_);
        if (out_.size() != before) at_ = p;  // an arc onto the pen draws nothing and leaves it
    }
    void close() {
        out_.push_back({PathVerb::Close, {}});
        at_ = start_;
    }

private:
    std::vector<PathCommand>& out_;
    Vec at_;
    Vec start_;
};

}  // namespace

void skipSvgSeparators(std::string_view s, std::size_t& pos) {
    while (pos < s.size() && (isSpace(s[pos]) || s[pos] == ',')) ++pos;
}

// Finds the end of the number by hand first, so from_chars sees only text of this grammar. Because
// a second point ends a number, "1.5.5" reads as 1.5 and then .5. The sign is taken off
// beforehand, as from_chars accepts no plus.
bool readSvgNumber(std::string_view s, std::size_t& pos, double& out) {
    std::size_t i = pos;
    const std::size_t n = s.size();
    bool negative = false;
    if (i < n && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    const std::size_t start = i;
    std::size_t digits = 0;
    while (i < n && isDigit(s[i])) ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && isDigit(s[i])) ++i, ++digits;
    }
    // Digits on either side of the point will do: "5." and ".5" are numbers, a lone "." or "-" is
    // not.
    if (digits == 0) return false;
    // An exponent needs digits after it; "1e" stops before the "e".
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && isDigit(s[j])) {
            while (j < n && isDigit(s[j])) ++j;
            i = j;
        }
    }
    double v = 0;
    const auto r = std::from_chars(s.data() + start, s.data() + i, v);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small for a double reads as 0; too large (it would be infinite)
        // is no number this reader accepts.
        const std::string_view text = s.substr(start, i - start);
        // from_chars reports both extremes with the same error, so the sign of the exponent tells
        // them apart: 1e-400 becomes 0, 1e400 is refused.
        const std::size_t e = text.find_first_of("eE");
        if (e == std::string_view::npos || e + 1 >= text.size() || text[e + 1] != '-') return false;
        v = 0;
    } else if (r.ec != std::errc() || r.ptr != s.data() + i) {
        return false;
    }
    if (!std::isfinite(v)) return false;
    out = negative ? -v : v;
    // The position moves only here, after the last check, which is what leaves it unchanged on
    // failure.
    pos = i;
    return true;
}

// Works in a frame centred between the end points and turned with the ellipse, finds the centre
// there, then the start angle and the signed turn, and cuts the turn into cubics. From (1,0) to
// (0,1) with radii 1, sweep set and largeArc clear, the centre is (0,0), the start angle 0 and the
// turn a quarter, so one cubic results.
void appendSvgArc(Vec from, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, Vec to,
                  std::vector<PathCommand>& out) {
    const Vec p0 = from;
    const Vec p = to;
    if (p0.x == p.x && p0.y == p.y) return;
    const auto line = [&] { out.push_back({PathVerb::Line, {p}}); };
    rx = std::abs(rx);
    ry = std::abs(ry);
    // Both radii are divisors below, so a vanishing one has to leave here.
    if (rx < 1e-12 || ry < 1e-12) return line();
    const double phi = rotationDegrees * kPi / 180;
    const double cp = std::cos(phi);
    const double sp = std::sin(phi);
    const double dx = (p0.x - p.x) / 2;
    const double dy = (p0.y - p.y) / 2;
    const double x1 = cp * dx + sp * dy;
    const double y1 = -sp * dx + cp * dy;
    const double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    // Above 1 the ellipse can't span the chord. With radii 1 and end points 4 apart lambda is 4,
    // so both radii double to 2 and just reach.
    if (lambda > 1) {
        const double s = std::sqrt(lambda);
        rx *= s;
        ry *= s;
    }
    const double num = rx * rx * ry * ry - rx * rx * y1 * y1 - ry * ry * x1 * x1;
    const double den = rx * rx * y1 * y1 + ry * ry * x1 * x1;
    // When the radii only just reach, num is 0 or rounds to slightly below it; the centre is then
    // the chord's midpoint and no root of a negative is taken.
    double coef = den > 0 && num > 0 ? std::sqrt(num / den) : 0;
    // Two ellipses of this size pass through both points, with centres on opposite sides of the
    // chord. The two flags together choose the side.
    if (largeArc == sweep) coef = -coef;
    const double cx1 = coef * rx * y1 / ry;
    const double cy1 = -coef * ry * x1 / rx;
    const double cx = cp * cx1 - sp * cy1 + (p0.x + p.x) / 2;
    const double cy = sp * cx1 + cp * cy1 + (p0.y + p.y) / 2;
    // End points too far apart for doubles (about 1e154 and more) overflow
    // the radius correction; such an arc is drawn as its chord.
    if (!std::isfinite(rx) || !std::isfinite(ry) || !std::isfinite(cx) || !std::isfinite(cy)) return line();
    // The signed angle from u to v, from their cross and dot products, within half a turn either
    // way.
    const auto angleOf = [](double ux, double uy, double vx, double vy) {
        return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    };
    const double theta1 = angleOf(1, 0, (x1 - cx1) / rx, (y1 - cy1) / ry);
    double delta = angleOf((x1 - cx1) / rx, (y1 - cy1) / ry, (-x1 - cx1) / rx, (-y1 - cy1) / ry);
    // The angle found may run against the sweep flag; a full turn added or taken away gives the
    // same end point in the wanted direction. A quarter turn forward becomes three quarters
    // backward when sweep is clear.
    if (!sweep && delta > 0) delta -= 2 * kPi;
    if (sweep && delta < 0) delta += 2 * kPi;
    if (!std::isfinite(theta1) || !std::isfinite(delta)) return line();
    // The small subtraction keeps a quarter turn that rounds slightly high from being cut in two.
    // A half turn gives 2 segments.
    const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (kPi / 2) - 1e-9)));
    const double step = delta / segments;
    // Scales the derivative at each end to the length of a cubic's handle, about 0.5523 for a
    // quarter turn. It takes the sign of step, so backward arcs need no case of their own.
    const double handle = 4.0 / 3.0 * std::tan(step / 4);
    const auto pointAt = [&](double t) {
        const double ex = rx * std::cos(t);
        const double ey = ry * std::sin(t);
        return Vec{cp * ex - sp * ey + cx, sp * ex + cp * ey + cy};
    };
    const auto derivAt = [&](double t) {
        const double ex = -rx * std::sin(t);
        const double ey = ry * std::cos(t);
        return Vec{cp * ex - sp * ey, sp * ex + cp * ey};
    };
    double t = theta1;
    for (int i = 0; i < segments; ++i) {
        const double t2 = t + step;
        const Vec a = pointAt(t);
        // The last end point is the given one, not a computed one, so rounding leaves no gap
        // before the next segment.
        const Vec b = i == segments - 1 ? p : pointAt(t2);
        out.push_back({PathVerb::Cubic, {a + derivAt(t) * handle, b - derivAt(t2) * handle, b}});
        t = t2;
    }
}

SvgPathData parseSvgPathData(std::string_view d, std::string* error) {
    SvgPathData data;
    Writer w(data.commands);
    // Moves the result out, commands included, so the caller has to return at once and write
    // nothing more through w.
    const auto fail = [&](const char* why) {
        data.complete = false;
        if (error) *error = why;
        return std::move(data);
    };
    std::size_t pos = 0;
    char cmd = 0;
    Vec lastCubic;  // the second control point of the previous C or S
    Vec lastQuad;   // the control point of the previous Q or T
    char previous = 0;
    const auto number = [&](double& v) {
        skipSvgSeparators(d, pos);
        return readSvgNumber(d, pos, v);
    };
    // Arc flags are one digit each and may run together with what follows.
    const auto flag = [&](bool& v) {
        skipSvgSeparators(d, pos);
        if (pos >= d.size() || (d[pos] != '0' && d[pos] != '1')) return false;
        // Takes exactly one character: in "A5 5 0 0110 5" the flags are 0 and 1, and the end point
        // is (10,5).
        v = d[pos++] == '1';
        return true;
    };
    const auto point = [&](Vec& p, bool relative) {
        if (!number(p.x) || !number(p.y)) return false;
        // The pen stays put until the segment is written, so all points of a relative curve are
        // measured from where the curve starts.
        if (relative) p = p + w.at();
        return true;
    };
    bool started = false;
    // Each pass reads one set of arguments. Without a new letter cmd stays in force, so "L1 2 3 4"
    // draws two lines.
    for (;;) {
        skipSvgSeparators(d, pos);
        if (pos >= d.size()) break;
        const char c = d[pos];
        if (isLetter(c)) {
            cmd = c;
            ++pos;
            if (std::string_view("MLHVCSQTAZ").find(upper(cmd)) == std::string_view::npos) {
                return fail("The path has a character that is not a command or a number.");
            }
            if (!started && cmd != 'M' && cmd != 'm') return fail("The path does not start with a move.");
            started = true;
            if (cmd == 'Z' || cmd == 'z') {
                w.close();
                previous = 'Z';
                cmd = 0;  // no implicit repeat after a close
                continue;
            }
        } else if (cmd == 0 || !startsNumber(c)) {
            return fail("The path has a character that is not a command or a number.");
        }
        const bool rel = cmd >= 'a';
        const char up = upper(cmd);
        Vec p, c1, c2;
        switch (up) {
            case 'M':
                if (!point(p, rel)) return fail("A move needs two numbers.");
                w.moveTo(p);
                // "m1 2 3 4" is thus a move to (1,2) and a line to (4,6).
                cmd = rel ? 'l' : 'L';  // further pairs are lines
                break;
            case 'L':
                if (!point(p, rel)) return fail("A line needs two numbers.");
                w.lineTo(p);
                break;
            case 'H': {
                double x = 0;
                if (!number(x)) return fail("A horizontal line needs a number.");
                w.lineTo({rel ? w.at().x + x : x, w.at().y});
                break;
            }
            case 'V': {
                double y = 0;
                if (!number(y)) return fail("A vertical line needs a number.");
                w.lineTo({w.at().x, rel ? w.at().y + y : y});
                break;
            }
            case 'C':
                if (!point(c1, rel) || !point(c2, rel) || !point(p, rel)) return fail("A curve needs six numbers.");
                w.cubicTo(c1, c2, p);
                lastCubic = c2;
                break;
            case 'S': {
                const bool follows = previous == 'C' || previous == 'S';
                // Mirrors the last control point through the pen: pen (10,0) and control (8,3)
                // give (12,-3). After any other command the control is the pen itself.
                c1 = follows ? w.at() * 2 - lastCubic : w.at();
                if (!point(c2, rel) || !point(p, rel)) return fail("A smooth curve needs four numbers.");
                w.cubicTo(c1, c2, p);
                lastCubic = c2;
                break;
            }
            case 'Q':
                if (!point(c1, rel) || !point(p, rel)) return fail("A quadratic curve needs four numbers.");
                w.quadTo(c1, p);
                lastQuad = c1;
                break;
            case 'T': {
                const bool follows = previous == 'Q' || previous == 'T';
                c1 = follows ? w.at() * 2 - lastQuad : w.at();
                if (!point(p, rel)) return fail("A smooth quadratic curve needs two numbers.");
                w.quadTo(c1, p);
                // Keeps the mirrored control, not one from the text, so that a chain of T commands
                // goes on mirroring.
                lastQuad = c1;
                break;
            }
            case 'A': {
                double rx = 0, ry = 0, angle = 0;
                bool large = false, sweep = false;
                if (!number(rx) || !number(ry) || !number(angle) || !flag(large) || !flag(sweep) || !point(p, rel)) {
                    return fail("An arc needs seven values.");
                }
                w.arcTo(rx, ry, angle, large, sweep, p);
                break;
            }
            default: return fail("The path has a character that is not a command or a number.");
        }
        // Holds the command just drawn, in upper case, even where cmd has changed for the repeat.
        // S and T rely on it to tell whether the stored control point is still current.
        previous = up;
    }
    return data;
}

}  // namespace oxle::base
