// SVG path data ("M5 3v10l8-5Z") read into plain move, line, cubic and close
// commands: every command, absolute and relative, with implicit repeats,
// quadratics and elliptical arcs turned into cubics. Also the number grammar
// that path data shares with the other SVG attributes.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/geometry.h"

namespace oxle::base {

enum class PathVerb { Move, Line, Cubic, Close };

template <class T>
struct PathCommandT {
    using Verb = PathVerb;
    Verb verb = Verb::Move;
    // Move and Line use points[0]; Cubic uses two controls then the end point.
    std::array<PointT<T>, 3> points{};

    friend bool operator==(const PathCommandT&, const PathCommandT&) = default;
};
using PathCommand = PathCommandT<double>;

struct SvgPathData {
    std::vector<PathCommand> commands;  // everything read before the first fault
    bool complete = true;               // false when reading stopped at a fault
};

// Reads path data up to its first fault. At a fault `complete` is false and
// *error says what was wrong; the commands read before it are kept, since SVG
// viewers still draw them. Empty text is a complete path of no commands.
SvgPathData parseSvgPathData(std::string_view text, std::string* error = nullptr);

// Appends the elliptical arc from `from` to `to` in SVG's endpoint form as
// cubics of at most a quarter turn each, the last ending exactly on `to`.
// Radii too small to reach `to` are scaled up; a zero radius, or end points
// too far apart for doubles, give the chord as one line; from == to gives nothing.
void appendSvgArc(PointT<double> from, double rx, double ry, double rotationDegrees, bool largeArc, bool sweep,
                  PointT<double> to, std::vector<PathCommand>& out);

// Reads one number of the SVG grammar at `pos` (sign, digits, fraction,
// exponent; no inf or nan) and moves `pos` past it. A number too large for a
// double is no number; one too small reads as 0. False leaves `pos` as it was.
bool readSvgNumber(std::string_view text, std::size_t& pos, double& out);

// Moves `pos` past white space and commas.
void skipSvgSeparators(std::string_view text, std::size_t& pos);

}  // namespace oxle::base
