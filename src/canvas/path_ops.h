// Area operations on paths: stroke outlines (caps, joins, miter limit),
// booleans and offsets. Curves are flattened and the polygons worked on in
// integer coordinates, scaled so that about a thousandth of a unit survives.
// Thread rule: pure functions, safe on any thread.
#pragma once

#include <vector>

#include "canvas/path.h"

namespace oxle::canvas {

enum class Cap { Butt, Round, Square };
enum class Join { Miter, Round, Bevel };

struct StrokeStyle {
    double width = 1;  // 0 is a hairline: one target pixel wide, with no outline
    Cap cap = Cap::Butt;
    Join join = Join::Miter;
    double miterLimit = 4;  // longest miter as a multiple of the width
};

// The area the stroke covers, as a path to fill (non-zero winding). resScale
// > 1 makes curves and round parts finer for outlines drawn enlarged. A
// zero-length contour gives a dot with round caps, a square with square caps
// and nothing with butt caps. Hairlines, non-finite paths and non-finite or
// negative widths give an empty path.
Path strokeOutline(const Path& path, const StrokeStyle& style, double resScale = 1);

enum class PathOp { Difference, Intersect, Union, Xor, ReverseDifference };
// a op b, each under its own fill type; the result uses non-zero winding.
// False (and result left alone) for non-finite inputs.
bool pathOp(const Path& a, const Path& b, PathOp op, Path& result);
// The union of all paths in order.
bool unionAll(const std::vector<Path>& paths, Path& result);

enum class OffsetJoin { Miter, Round, Square };
// The filled area grown (delta > 0) or shrunk (delta < 0) by |delta|.
bool offsetPath(const Path& path, double delta, OffsetJoin join, double miterLimit, Path& result);

}  // namespace oxle::canvas
