/*
 * Resamples closed outlines into evenly spaced polygons, decides which polygon of one glyph turns
 * into which polygon of another, and rebuilds curves from point lists. Data passes through
 * contours(), then plan(), and, once a caller has moved the points, build(). For each pair it
 * accepts, plan() calls aligned(), which normalises both polygons, looks for the best starting
 * offset, warps one against the other and smooths the resulting index map. plan() leans on what
 * contours() establishes: polygons with points, with area, and with one shared orientation
 * convention. Nothing is kept between calls.
 */
#include "render/text/text_morph.h"

#include "canvas/path.h"
#include "canvas/path_measure.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace oxle::render::morph {

namespace {

constexpr double kSmallestStep = 0.001;
// The sample bounds are doubles because the clamp runs before the conversion to an integer; a huge
// length divided by a tiny step therefore cannot overflow the count.
constexpr double kFewestSamples = 16;
constexpr double kMostSamples = 768;
constexpr double kLeastArea = 1e-9;
// Keeps a zero-width glyph, such as a combining mark, from dividing by zero in plan(): at size 100
// the advance used there is at least 5.
constexpr double kLeastAdvance = 0.05;  // of the size
// Trades size against place: a contour of twice the area costs 0.35 * ln 2, about 0.24, as much as
// sitting a quarter of an advance away.
constexpr double kSizeWeight = 0.35;
constexpr double kLeastExtent = 1e-6;
constexpr int kOffsetSamples = 64;
constexpr int kSmallestBand = 8;
// Leaves room above it, so adding a distance to an unreachable cell stays finite and still
// compares as unreachable.
constexpr double kUnreachable = 4.494e307;  // a quarter of the largest double
constexpr double kFewestSteps = 0.35;       // of the even spacing, per base point
constexpr double kMostSteps = 2.5;

struct Normal {
    double x = 0;
    double y = 0;
};

// The points brought into their bounding box's unit square around 0.
std::vector<Normal> normalised(const std::vector<OutlinePoint>& points) {
    // Needs at least one point; aligned() returns before the call when a contour is empty.
    double minX = points[0].x, minY = points[0].y, maxX = minX, maxY = minY;
    for (const OutlinePoint& p : points) {
        minX = std::min(minX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxX = std::max(maxX, double(p.x));
        maxY = std::max(maxY, double(p.y));
    }
    // The floor covers contours without width or height: when all x are equal, each one maps to
    // -0.5 instead of 0 / 0.
    const double ex = std::max(maxX - minX, kLeastExtent);
    const double ey = std::max(maxY - minY, kLeastExtent);
    std::vector<Normal> out;
    out.reserve(points.size());
    for (const OutlinePoint& p : points) out.push_back({(p.x - minX) / ex - 0.5, (p.y - minY) / ey - 0.5});
    return out;
}

double distance2(const Normal& a, const Normal& b) {
    const double dx = a.x - b.x, dy = a.y - b.y;
    return dx * dx + dy * dy;
}

// How well `b` matches `a` when b starts at `offset`: the squared distances
// of every `stride`-th base point to the evenly matching target point.
double offsetScore(const std::vector<Normal>& a, const std::vector<Normal>& b, std::size_t offset, std::size_t stride) {
    const std::size_t na = a.size(), nb = b.size();
    double score = 0;
    // Multiplying before dividing keeps the even spacing exact in integers: with 4 base and 8
    // target points, i = 1 meets point 2 past the offset. The modulo wraps around the closed
    // contour.
    for (std::size_t i = 0; i < na; i += stride) score += distance2(a[i], b[(offset + i * nb / na) % nb]);
    return score;
}

// The start of `b` that best matches the start of `a`: a coarse search over
// about 64 offsets, then every offset around the best coarse one.
std::size_t bestOffset(const std::vector<Normal>& a, const std::vector<Normal>& b) {
    const std::size_t na = a.size(), nb = b.size();
    // With 768 points the coarse pass tries every 12th offset and compares every 12th base point.
    // Below 128 points the stride is 1.
    const std::size_t sb = std::max<std::size_t>(nb / kOffsetSamples, 1);
    const std::size_t sa = std::max<std::size_t>(na / kOffsetSamples, 1);
    std::size_t best = 0;
    double bestScore = std::numeric_limits<double>::infinity();
    for (std::size_t o = 0; o < nb; o += sb) {
        const double score = offsetScore(a, b, o, sa);
        if (score < bestScore) {
            bestScore = score;
            best = o;
        }
    }
    std::size_t fine = best;
    // The coarse scores sum fewer points than the full scores below, so the two cannot be compared
    // and the search starts afresh.
    bestScore = std::numeric_limits<double>::infinity();
    const auto n = static_cast<std::ptrdiff_t>(nb);
    for (std::ptrdiff_t d = -static_cast<std::ptrdiff_t>(sb); d <= static_cast<std::ptrdiff_t>(sb); ++d) {
        // The remainder of a negative number is negative in C++, hence the second step: best 2, d
        // -5 and n 100 give -3, then 97.
        const auto o = static_cast<std::size_t>(((static_cast<std::ptrdiff_t>(best) + d) % n + n) % n);
        const double score = offsetScore(a, b, o, 1);
        if (score < bestScore) {
            bestScore = score;
            fine = o;
        }
    }
    return fine;
}

// For every point of `a`, the mean target position (a fractional index into
// `b`) of a banded dynamic time warping of a against b; evenly spaced when
// the band does not reach the last cell.
std::vector<double> warp(const std::vector<Normal>& a, const std::vector<Normal>& b) {
    const std::size_t na = a.size(), nb = b.size();
    // The band is a sixth of the longer contour to either side of the even match, so 300 points
    // allow a drift of 50. It limits how far the warp can slide, and the work done per row.
    const std::size_t w = std::max<std::size_t>(std::max(na, nb) / 6, kSmallestBand);
    std::vector<double> cost(na * nb, kUnreachable);
    auto at = [&](std::size_t i, std::size_t j) -> double& { return cost[i * nb + j]; };
    for (std::size_t i = 0; i < na; ++i) {
        const std::size_t c = nb * i / na;
        const std::size_t lo = c > w ? c - w : 0;
        const std::size_t hi = std::min(c + w, nb - 1);
        for (std::size_t j = lo; j <= hi; ++j) {
            const double d = distance2(a[i], b[j]);
            // Only the first cell may begin a path, which pins the start of a to the start of b.
            // That is why aligned() rotates b first.
            if (i == 0 && j == 0) {
                at(i, j) = d;
                continue;
            }
            double best = kUnreachable;
            if (i > 0) best = std::min(best, at(i - 1, j));
            if (j > 0) best = std::min(best, at(i, j - 1));
            if (i > 0 && j > 0) best = std::min(best, at(i - 1, j - 1));
            at(i, j) = d + best;
        }
    }
    std::vector<double> mapping(na);
    // A short base contour can step past the band: with 2 points against 100 the band is 16, the
    // last row ends at column 66 and column 99 stays unreachable, so the even mapping 0, 50 is
    // used.
    if (at(na - 1, nb - 1) >= kUnreachable) {
        for (std::size_t i = 0; i < na; ++i) mapping[i] = double(nb) * double(i) / double(na);
        return mapping;
    }
    std::vector<double> sum(na, 0);
    std::vector<double> count(na, 0);
    // Infinity outranks even an unreachable cell, so in row 0 the traceback steps in j and in
    // column 0 it steps in i.
    constexpr double kOutside = std::numeric_limits<double>::infinity();
    std::size_t i = na - 1, j = nb - 1;
    for (;;) {
        sum[i] += double(j);
        count[i] += 1;
        if (i == 0 && j == 0) break;
        const double diagonal = i > 0 && j > 0 ? at(i - 1, j - 1) : kOutside;
        const double up = i > 0 ? at(i - 1, j) : kOutside;
        const double left = j > 0 ? at(i, j - 1) : kOutside;
        // Ties go to the diagonal, which favours matching one point to one point.
        if (diagonal <= up && diagonal <= left) {
            --i;
            --j;
        } else if (up <= left) {
            --i;
        } else {
            --j;
        }
    }
    // The path lowers i by at most one per step, so each row was visited and no count is 0. A row
    // matched to columns 4, 5 and 6 maps to 5.
    for (std::size_t k = 0; k < na; ++k) mapping[k] = sum[k] / count[k];
    return mapping;
}

// The target points of base contour `a` on target contour `b`.
std::vector<OutlinePoint> aligned(const std::vector<OutlinePoint>& a, const std::vector<OutlinePoint>& b) {
    // Returns as many points as `a` has, whatever the size of b; plan() and the point-by-point
    // blend depend on that.
    const std::size_t na = a.size(), nb = b.size();
    if (na == 0 || nb == 0) return a;
    const std::vector<Normal> an = normalised(a);
    const std::vector<Normal> bn = normalised(b);
    const std::size_t offset = bestOffset(an, bn);
    std::vector<OutlinePoint> rotated(nb);
    std::vector<Normal> rotatedN(nb);
    for (std::size_t k = 0; k < nb; ++k) {
        rotated[k] = b[(k + offset) % nb];
        rotatedN[k] = bn[(k + offset) % nb];
    }
    const std::vector<double> mapping = warp(an, rotatedN);

    // Cyclic moving mean; a value reached across the end counts one lap on.
    const auto n = static_cast<std::ptrdiff_t>(na);
    // Half the window: 96 points average 9 neighbours, and the minimum of 2 averages 5.
    const std::ptrdiff_t h = std::max<std::ptrdiff_t>(n / 24, 2);
    std::vector<double> v(na);
    for (std::ptrdiff_t k = 0; k < n; ++k) {
        double sum = 0;
        for (std::ptrdiff_t d = -h; d <= h; ++d) {
            std::ptrdiff_t idx = k + d;
            double lap = 0;
            // Keeps the sequence rising across the seam: with nb = 120, an index one lap on that
            // maps to 1 counts as 121, not as a fall back to 1.
            while (idx >= n) {
                idx -= n;
                lap += double(nb);
            }
            while (idx < 0) {
                idx += n;
                lap -= double(nb);
            }
            sum += mapping[static_cast<std::size_t>(idx)] + lap;
        }
        v[static_cast<std::size_t>(k)] = sum / double(2 * h + 1);
    }
    const double s0 = v[0];
    for (double& x : v) x -= s0;
    const double r = double(nb) / double(na);
    // Each value is limited against its already limited predecessor, so positions strictly
    // increase and points neither pile up nor leap ahead. With 100 base and 200 target points a
    // step stays between 0.7 and 5.
    for (std::size_t k = 1; k < na; ++k)
        v[k] = std::clamp(v[k], v[k - 1] + kFewestSteps * r, v[k - 1] + kMostSteps * r);
    const double last = v[na - 1];
    // The limits above can change the total travelled, so the positions are rescaled until the
    // last point lies one even step short of a full lap: 198 of 200 for 100 base points.
    const double factor = last > 0 ? (double(nb) - r) / last : 1;

    std::vector<OutlinePoint> out;
    out.reserve(na);
    for (std::size_t k = 0; k < na; ++k) {
        // s0 can be negative, because its window reaches back over the seam; a negative position
        // could not become an unsigned index.
        const double u = std::max(s0 + factor * v[k], 0.0);
        const double whole = std::floor(u);
        // Positions may run past the end: with nb = 120, u = 121.25 blends points 1 and 2 with a
        // weight of 0.25.
        const auto i0 = static_cast<std::size_t>(std::fmod(whole, double(nb)));
        const std::size_t i1 = (i0 + 1) % nb;
        const auto f = static_cast<float>(u - whole);
        const OutlinePoint& p = rotated[i0];
        const OutlinePoint& q = rotated[i1];
        out.push_back({p.x + (q.x - p.x) * f, p.y + (q.y - p.y) * f});
    }
    return out;
}

}  // namespace

std::vector<Contour> contours(const Outline& path, float step) {
    // The argument order matters: std::max returns its first argument when the comparison fails.
    const double s = std::max(kSmallestStep, double(step));  // a NaN step takes the smallest
    std::vector<Contour> out;
    for (const canvas::ContourMeasure& measure : canvas::measureContours(outlinePath(path), true, 1)) {
        const double length = measure.length();
        if (!(length > 0)) continue;
        // A length of 100 at step 0.5 gives 200 samples; a length of 3 would give 6 and is raised
        // to 16.
        const auto n = static_cast<std::size_t>(std::clamp(std::round(length / s), kFewestSamples, kMostSamples));
        Contour contour;
        contour.points.reserve(n);
        OutlinePoint previous;
        // Dividing by n rather than n - 1 stops one interval short of the end, so the start is not
        // sampled twice. A distance without a position repeats the previous point, which keeps the
        // count at n.
        for (std::size_t i = 0; i < n; ++i) {
            if (const auto pt = measure.posTan(length * double(i) / double(n)))
                previous = {static_cast<float>(pt->position.x), static_cast<float>(pt->position.y)};
            contour.points.push_back(previous);
        }
        double area = 0, cx = 0, cy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            const OutlinePoint& p = contour.points[i];
            const OutlinePoint& q = contour.points[(i + 1) % n];
            // Shoelace sum, twice the signed area, hence the halving below.
            area += double(p.x) * q.y - double(q.x) * p.y;
            cx += p.x;
            cy += p.y;
        }
        contour.area = area / 2;
        contour.centroid = {static_cast<float>(cx / double(n)), static_cast<float>(cy / double(n))};
        if (std::abs(contour.area) > kLeastArea) out.push_back(std::move(contour));
    }
    const Contour* largest = nullptr;
    for (const Contour& c : out)
        if (!largest || std::abs(c.area) > std::abs(largest->area)) largest = &c;
    // All contours are reversed together, never one alone, so holes stay opposite to the contours
    // around them. Moving the start point does no harm, since aligned() searches for it.
    if (largest && largest->area <= 0) {
        for (Contour& c : out) {
            std::reverse(c.points.begin(), c.points.end());
            c.area = -c.area;
        }
    }
    return out;
}

Plan plan(const std::vector<Contour>& base, const std::vector<Contour>& target, float baseAdvance, float targetAdvance,
          float size) {
    Plan result;
    result.targets.resize(base.size());
    const double ba = std::max(double(baseAdvance), kLeastAdvance * size);
    const double ta = std::max(double(targetAdvance), kLeastAdvance * size);
    const double vertical = std::max(0.001, double(size));

    struct Candidate {
        double cost;
        std::size_t base;
        std::size_t target;
    };
    std::vector<Candidate> candidates;
    for (std::size_t i = 0; i < base.size(); ++i) {
        const Contour& b = base[i];
        for (std::size_t j = 0; j < target.size(); ++j) {
            const Contour& t = target[j];
            // Solid parts pair with solid parts and holes with holes; blending opposite
            // orientations would turn a contour inside out on the way.
            if ((b.area > 0) != (t.area > 0)) continue;
            const double place =
                std::hypot(b.centroid.x / ba - t.centroid.x / ta, (b.centroid.y - t.centroid.y) / vertical);
            // The logarithm treats growing and shrinking alike: half the area costs as much as
            // double.
            const double sizes = std::abs(std::log(std::abs(b.area) / std::max(std::abs(t.area), kLeastArea)));
            const double cost = place + kSizeWeight * sizes;
            // Degenerate advances or sizes give no number: such pairs come last.
            candidates.push_back({std::isnan(cost) ? std::numeric_limits<double>::infinity() : cost, i, j});
        }
    }
    // Stable, so pairs of equal cost keep base order and then target order, and the plan is
    // repeatable.
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.cost < y.cost; });
    std::vector<bool> baseTaken(base.size(), false);
    std::vector<bool> targetTaken(target.size(), false);
    // Greedy: the cheapest remaining pair wins, and each contour is used at most once.
    for (const Candidate& c : candidates) {
        if (baseTaken[c.base] || targetTaken[c.target]) continue;
        baseTaken[c.base] = true;
        targetTaken[c.target] = true;
        result.targets[c.base] = aligned(base[c.base].points, target[c.target].points);
    }
    for (std::size_t i = 0; i < base.size(); ++i) {
        if (baseTaken[i]) continue;
        // The centroid is scaled by the advances: x 25 in a glyph 50 wide becomes 50 in one 100
        // wide. The point is repeated once per base point, so the blend needs no special case.
        const OutlinePoint point{static_cast<float>(base[i].centroid.x * ta / ba), base[i].centroid.y};
        result.targets[i].assign(base[i].points.size(), point);
    }
    for (std::size_t j = 0; j < target.size(); ++j)
        if (!targetTaken[j]) result.added.push_back(target[j]);
    return result;
}

Outline build(const std::vector<std::vector<OutlinePoint>>& contours) {
    Outline out;
    auto mid = [](const OutlinePoint& p, const OutlinePoint& q) {
        return OutlinePoint{(p.x + q.x) * 0.5f, (p.y + q.y) * 0.5f};
    };
    std::size_t verbs = 0, points = 0;
    for (const std::vector<OutlinePoint>& c : contours) {
        if (c.size() < 3) continue;
        verbs += c.size() + 2;
        points += 2 * c.size() + 1;
    }
    out.verbs.reserve(verbs);
    out.points.reserve(points);
    for (const std::vector<OutlinePoint>& c : contours) {
        const std::size_t n = c.size();
        if (n < 3) continue;
        // Starting at the midpoint before c[0] makes the last segment end exactly where the first
        // began. For the square (0,0), (4,0), (4,4), (0,4) the curve starts at (0,2) and bends
        // around (0,0) to (2,0). Neighbouring segments share a tangent, because each midpoint lies
        // on the line between its two control points.
        const OutlinePoint start = mid(c[n - 1], c[0]);
        out.moveTo(start.x, start.y);
        for (std::size_t i = 0; i < n; ++i) {
            const OutlinePoint end = mid(c[i], c[(i + 1) % n]);
            out.quadTo(c[i].x, c[i].y, end.x, end.y);
        }
        out.close();
    }
    return out;
}

}  // namespace oxle::render::morph
