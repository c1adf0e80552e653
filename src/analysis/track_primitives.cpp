/*
 * Supplies the picture and geometry steps of feature tracking. pyramid builds ever smaller levels
 * with their gradients, corners picks well-textured points from one level, and lucasKanade follows
 * a point from one pyramid to another, coarse to fine. ransacInliers finds the point pairs that
 * agree on one motion, using fitSimilarity for its trials, and fitSimilarity can then fit the
 * motion to the pairs found. Nothing is kept between calls and the random draws start from a fixed
 * seed, so equal input gives equal results. The parallel loops split by rows, and each row writes
 * its own part of the output.
 */
#include "analysis/track_primitives.h"

#include "base/parallel.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace oxle::core::track {

namespace {

using base::IndexRange;

// Rows per parallelFor chunk: about this many samples of work each.
constexpr std::int64_t kSamplesPerChunk = 16384;

// A width of 1920 gives 8 rows per chunk; rows wider than a chunk go one by one, and width 0
// counts as 1 to avoid dividing by zero.
std::int64_t rowGrain(std::int32_t width) { return std::max<std::int64_t>(1, kSamplesPerChunk / std::max(width, 1)); }

std::size_t at(std::int32_t x, std::int32_t y, std::int32_t width) {
    // Widened before multiplying so that large pictures do not overflow 32 bits. Both coordinates
    // must be 0 or more, as a negative one would turn into a huge index.
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
}

Gray blank(std::int32_t w, std::int32_t h) {
    Gray g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0.0f);
    return g;
}

// A whole-numbered coordinate as an index. Far outside the picture every
// sample is an edge sample, so the conversion only has to stay in range.
std::int32_t toIndex(double v) {
    constexpr double kFar = 1e9;
    // NaN is caught first because clamp would pass it through to the cast. The limit also leaves
    // room for the window offsets that callers add to the index.
    return std::isnan(v) ? 0 : static_cast<std::int32_t>(std::clamp(v, -kFar, kFar));
}

constexpr std::int32_t kHalfWindow = 7;  // Lucas-Kanade window: 15 x 15
constexpr std::size_t kTaps = (2 * kHalfWindow + 1) * (2 * kHalfWindow + 1);
using Taps = std::array<float, kTaps>;

// Bilinear samples of the 15 x 15 window centred on (x, y), row by row:
// first along x, then along y, edges repeated. All taps share one fraction,
// so only the four neighbours of each tap are read.
void sampleWindow(const Gray& g, double x, double y, Taps& out) {
    // floor rather than a cast, so the fraction stays between 0 and 1 left of the picture too: x =
    // -0.25 gives index -1 and fraction 0.75.
    const double fx0 = std::floor(x);
    const double fy0 = std::floor(y);
    const std::int32_t x0 = toIndex(fx0);
    const std::int32_t y0 = toIndex(fy0);
    const auto fx = static_cast<float>(x - fx0);
    const auto fy = static_cast<float>(y - fy0);
    // The extra 1 is for the right and lower neighbours that the blend reads. In a picture 100
    // wide, x0 may run from 7 to 91 on the direct path.
    const bool inside = x0 - kHalfWindow >= 0 && y0 - kHalfWindow >= 0 && x0 + kHalfWindow + 1 < g.width &&
                        y0 + kHalfWindow + 1 < g.height;
    std::size_t t = 0;
    for (std::int32_t j = -kHalfWindow; j <= kHalfWindow; ++j) {
        if (inside) {
            const float* row = g.pixels.data() + at(x0 - kHalfWindow, y0 + j, g.width);
            const float* below = row + g.width;
            for (std::int32_t i = 0; i <= 2 * kHalfWindow; ++i, ++t) {
                const float top = row[i] + (row[i + 1] - row[i]) * fx;
                const float bottom = below[i] + (below[i + 1] - below[i]) * fx;
                out[t] = top + (bottom - top) * fy;
            }
        } else {
            for (std::int32_t i = -kHalfWindow; i <= kHalfWindow; ++i, ++t) {
                const std::int32_t u = x0 + i, v = y0 + j;
                const float top = sampleAt(g, u, v) + (sampleAt(g, u + 1, v) - sampleAt(g, u, v)) * fx;
                const float bottom = sampleAt(g, u, v + 1) + (sampleAt(g, u + 1, v + 1) - sampleAt(g, u, v + 1)) * fx;
                out[t] = top + (bottom - top) * fy;
            }
        }
    }
}

// One binomial (1, 4, 6, 4, 1) / 16 filter and decimation by 2 in each
// direction: rows first, then columns. Output sample i reads the inputs
// 2i - 2 .. 2i + 2, edges repeated.
Gray reduced(const Gray& g) {
    // The weights sum to 1, so brightness is kept from level to level. Output sample i is centred
    // on input 2i, which is why lucasKanade can turn a point into level coordinates by plain
    // halving.
    constexpr std::array<float, 5> kWeights = {1.0f / 16, 4.0f / 16, 6.0f / 16, 4.0f / 16, 1.0f / 16};
    const std::int32_t w2 = std::max(1, g.width / 2);
    const std::int32_t h2 = std::max(1, g.height / 2);
    // The clamped input indices are worked out once per axis and shared by the rows and columns
    // that need them.
    const auto clampedTaps = [](std::int32_t count, std::int32_t size) {
        std::vector<std::int32_t> taps(static_cast<std::size_t>(count) * 5);
        for (std::int32_t i = 0; i < count; ++i)
            for (std::int32_t k = 0; k < 5; ++k)
                taps[static_cast<std::size_t>(i * 5 + k)] = std::clamp(2 * i - 2 + k, 0, size - 1);
        return taps;
    };
    const std::vector<std::int32_t> colTaps = clampedTaps(w2, g.width);
    const std::vector<std::int32_t> rowTaps = clampedTaps(h2, g.height);
    // Already half as wide but still of full height. Filtering the axes one after the other takes
    // 5 + 5 reads per sample in place of 25.
    Gray rows = blank(w2, g.height);
    base::parallelFor({0, g.height}, rowGrain(g.width), [&](IndexRange r) {
        for (auto y = static_cast<std::int32_t>(r.begin); y < r.end; ++y) {
            const float* src = g.pixels.data() + at(0, y, g.width);
            float* dst = rows.pixels.data() + at(0, y, w2);
            // Columns whose taps all lie inside read them directly.
            const std::int32_t first = 1, last = (g.width - 3) / 2;
            for (std::int32_t i = 0; i < w2; ++i) {
                // With a width of 10 the last direct column is 3, reading inputs 4 to 8; column 4
                // would reach input 10, past the row, and takes the clamped path.
                if (i >= first && i <= last) {
                    const float* p = src + 2 * i - 2;
                    dst[i] = kWeights[0] * p[0] + kWeights[1] * p[1] + kWeights[2] * p[2] + kWeights[3] * p[3] +
                             kWeights[4] * p[4];
                    continue;
                }
                const std::int32_t* tap = colTaps.data() + static_cast<std::size_t>(i) * 5;
                float sum = 0;
                for (std::size_t k = 0; k < 5; ++k) sum += kWeights[k] * src[tap[k]];
                dst[i] = sum;
            }
        }
    });
    Gray out = blank(w2, h2);
    // A separate loop, because an output row reads up to five rows that different chunks of the
    // first pass may have written.
    base::parallelFor({0, h2}, rowGrain(w2), [&](IndexRange r) {
        for (auto j = static_cast<std::int32_t>(r.begin); j < r.end; ++j) {
            std::array<const float*, 5> src{};
            for (std::size_t k = 0; k < 5; ++k)
                src[k] = rows.pixels.data() + at(0, rowTaps[static_cast<std::size_t>(j) * 5 + k], w2);
            float* dst = out.pixels.data() + at(0, j, w2);
            for (std::int32_t x = 0; x < w2; ++x) {
                float sum = 0;
                for (std::size_t k = 0; k < 5; ++k) sum += kWeights[k] * src[k][x];
                dst[x] = sum;
            }
        }
    });
    return out;
}

// Scharr gradients of image, divided by 32, edges repeated.
Level withGradients(Gray image) {
    Level level;
    level.gradX = blank(image.width, image.height);
    level.gradY = blank(image.width, image.height);
    const Gray& g = image;
    const std::int32_t w = g.width;
    base::parallelFor({0, g.height}, rowGrain(w), [&](IndexRange r) {
        for (auto y = static_cast<std::int32_t>(r.begin); y < r.end; ++y) {
            const float* up = g.pixels.data() + at(0, std::max(y - 1, 0), w);
            const float* mid = g.pixels.data() + at(0, y, w);
            const float* down = g.pixels.data() + at(0, std::min(y + 1, g.height - 1), w);
            float* gxRow = level.gradX.pixels.data() + at(0, y, w);
            float* gyRow = level.gradY.pixels.data() + at(0, y, w);
            // The neighbours' columns are passed in so that the first and last column can name
            // themselves as the missing neighbour.
            const auto one = [&](std::int32_t x, std::int32_t l, std::int32_t rt) {
                // A ramp rising by 1 per pixel gives (6 + 20 + 6) / 32 = 1. Gradients are thus per
                // pixel, and the steps lucasKanade solves for come out in pixels.
                gxRow[x] = (3 * (up[rt] - up[l]) + 10 * (mid[rt] - mid[l]) + 3 * (down[rt] - down[l])) / 32;
                gyRow[x] = (3 * (down[l] - up[l]) + 10 * (down[x] - up[x]) + 3 * (down[rt] - up[rt])) / 32;
            };
            one(0, 0, std::min(1, w - 1));
            for (std::int32_t x = 1; x < w - 1; ++x) one(x, x - 1, x + 1);
            // A picture one column wide was finished by the first call, and w - 2 would be -1
            // here.
            if (w > 1) one(w - 1, w - 2, w - 1);
        }
    });
    // Moved only now, since g refers to image and the loops above read through it.
    level.image = std::move(image);
    return level;
}

}  // namespace

bool wellFormed(const Gray& g) {
    // Code that indexes pixels directly depends on this: the buffer must hold exactly width times
    // height samples.
    return g.width > 0 && g.height > 0 &&
           g.pixels.size() == static_cast<std::size_t>(g.width) * static_cast<std::size_t>(g.height);
}

float sampleAt(const Gray& g, std::int32_t x, std::int32_t y) {
    // Also keeps clamp from being called with an upper bound of -1, which is undefined.
    if (g.pixels.empty()) return 0.0f;
    return g.pixels[at(std::clamp(x, 0, g.width - 1), std::clamp(y, 0, g.height - 1), g.width)];
}

Gray crop(const Gray& g, std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
    // A negative size gives an empty picture. The rectangle may lie partly or wholly outside g,
    // where the nearest edge sample is repeated.
    Gray out = blank(std::max(w, 0), std::max(h, 0));
    base::parallelFor({0, out.height}, rowGrain(out.width), [&](IndexRange r) {
        for (auto j = static_cast<std::int32_t>(r.begin); j < r.end; ++j)
            for (std::int32_t i = 0; i < out.width; ++i) out.pixels[at(i, j, out.width)] = sampleAt(g, x + i, y + j);
    });
    return out;
}

Gray halved(const Gray& g) {
    // Each output sample is the mean of a 2 x 2 block. An odd last row or column is dropped, so
    // width 5 gives 2, but a size of 1 stays 1.
    Gray out = blank(std::max(1, g.width / 2), std::max(1, g.height / 2));
    base::parallelFor({0, out.height}, rowGrain(out.width), [&](IndexRange r) {
        for (auto j = static_cast<std::int32_t>(r.begin); j < r.end; ++j)
            for (std::int32_t i = 0; i < out.width; ++i)
                out.pixels[at(i, j, out.width)] = (sampleAt(g, 2 * i, 2 * j) + sampleAt(g, 2 * i + 1, 2 * j) +
                                                   sampleAt(g, 2 * i, 2 * j + 1) + sampleAt(g, 2 * i + 1, 2 * j + 1)) /
                                                  4;
    });
    return out;
}

std::vector<Level> pyramid(const Gray& picture, std::int32_t levels) {
    // A level narrower or lower than this is the last one.
    constexpr std::int32_t kSmallest = 24;
    std::vector<Level> out;
    if (levels <= 0 || !wellFormed(picture)) return out;
    out.reserve(static_cast<std::size_t>(std::min(levels, 16)));
    out.push_back(withGradients(picture));
    // A picture 100 wide yields 100, 50, 25 and 12: 25 may still be halved, 12 may not. The result
    // can therefore have fewer levels than asked for.
    while (static_cast<std::int32_t>(out.size()) < levels && out.back().image.width >= kSmallest &&
           out.back().image.height >= kSmallest)
        out.push_back(withGradients(reduced(out.back().image)));
    return out;
}

// Scores a grid of points inside the turned box by their texture, then keeps the strongest ones
// that are not too close together. region and the returned points share one coordinate system;
// origin is where the level's top left sample lies in it, and is subtracted only to look up
// gradients.
std::vector<Vec2> corners(const Level& level, const Sample& region, Vec2 size, Vec2 origin, std::size_t count) {
    constexpr double kStep = 2;              // every second pixel
    constexpr double kMargin = 3;            // the box is shrunk by this much
    constexpr std::int32_t kTensorHalf = 3;  // 7 x 7 structure tensor
    constexpr double kRelativeFloor = 0.02;
    constexpr double kAbsoluteFloor = 1e-7;
    constexpr double kSpacing = 6;
    constexpr std::int64_t kCandidatesPerChunk = 256;
    std::vector<Vec2> out;
    if (count == 0 || !wellFormed(level.gradX) || !wellFormed(level.gradY) || level.gradX.width != level.gradY.width ||
        level.gradX.height != level.gradY.height)
        return out;
    const double hx = size.x * region.scale / 2;
    const double hy = size.y * region.scale / 2;
    // Half the diagonal, so the square scanned below covers the box at any rotation.
    const double r = std::hypot(hx, hy);
    const double theta = region.rotation * std::numbers::pi / 180;
    const double c = std::cos(theta);
    const double s = std::sin(theta);
    // Must come before the loops below, which would not end with an infinite radius.
    if (!std::isfinite(r) || !std::isfinite(c) || !std::isfinite(region.position.x) ||
        !std::isfinite(region.position.y))
        return out;

    std::vector<double> ys;
    for (double y = region.position.y - r; y <= region.position.y + r; y += kStep) ys.push_back(y);
    std::vector<double> xs;
    for (double x = region.position.x - r; x <= region.position.x + r; x += kStep) xs.push_back(x);

    struct Candidate {
        double score = 0;
        Vec2 at;
        bool inside = false;
    };
    // One slot per grid point lets the rows be filled in parallel without a lock and keeps the
    // order of candidates the same however the work is split.
    std::vector<Candidate> grid(ys.size() * xs.size());
    const std::int64_t grain = std::max<std::int64_t>(
        1, kCandidatesPerChunk / std::max<std::int64_t>(static_cast<std::int64_t>(xs.size()), 1));
    base::parallelFor({0, static_cast<std::int64_t>(ys.size())}, grain, [&](IndexRange rows) {
        for (auto row = rows.begin; row < rows.end; ++row) {
            const double y = ys[static_cast<std::size_t>(row)];
            for (std::size_t col = 0; col < xs.size(); ++col) {
                const double x = xs[col];
                const double dx = x - region.position.x;
                const double dy = y - region.position.y;
                // Turns the offset back into the box's own axes. At 90 degrees, a point 10 below
                // the centre lies 10 along the box's width.
                if (std::abs(c * dx + s * dy) > hx - kMargin || std::abs(c * dy - s * dx) > hy - kMargin) continue;
                const std::int32_t px = toIndex(std::round(x - origin.x));
                const std::int32_t py = toIndex(std::round(y - origin.y));
                const bool inside = px - kTensorHalf >= 0 && py - kTensorHalf >= 0 &&
                                    px + kTensorHalf < level.gradX.width && py + kTensorHalf < level.gradX.height;
                double sxx = 0, syy = 0, sxy = 0;
                for (std::int32_t v = py - kTensorHalf; v <= py + kTensorHalf; ++v)
                    for (std::int32_t u = px - kTensorHalf; u <= px + kTensorHalf; ++u) {
                        const std::size_t i = inside ? at(u, v, level.gradX.width) : 0;
                        const double gx = inside ? level.gradX.pixels[i] : sampleAt(level.gradX, u, v);
                        const double gy = inside ? level.gradY.pixels[i] : sampleAt(level.gradY, u, v);
                        sxx += gx * gx;
                        syy += gy * gy;
                        sxy += gx * gy;
                    }
                const double half = (sxx + syy) / 2;
                // The smaller eigenvalue of the gradient tensor, large only where the picture
                // changes in two directions. Sums 5, 3 and 0 give 4 - 1 = 3, while a straight edge
                // with 8, 0 and 0 gives 4 - 4 = 0. The max stops rounding from putting a negative
                // number under the root.
                const double score = half - std::sqrt(std::max(half * half - (sxx * syy - sxy * sxy), 0.0));
                grid[static_cast<std::size_t>(row) * xs.size() + col] = {score, {x, y}, true};
            }
        }
    });

    std::vector<Candidate> found;
    for (const Candidate& k : grid)
        if (k.inside) found.push_back(k);
    if (found.empty()) return out;
    // Stable, so equal scores stay in grid order and the choice is repeatable.
    std::stable_sort(found.begin(), found.end(),
                     [](const Candidate& p, const Candidate& q) { return p.score > q.score; });
    // The relative part drops points much weaker than the best; the absolute part makes a flat
    // picture, whose best score is 0, yield no corners.
    const double floor = std::max(kRelativeFloor * found.front().score, kAbsoluteFloor);
    for (const Candidate& k : found) {
        if (!(k.score > floor) || out.size() >= count) break;
        // Stronger points were placed first, so of two close ones the weaker gives way.
        const bool crowded = std::any_of(out.begin(), out.end(), [&](const Vec2& kept) {
            return std::hypot(kept.x - k.at.x, kept.y - k.at.y) < kSpacing;
        });
        if (!crowded) out.push_back(k.at);
    }
    return out;
}

// Finds where the window around point in a has moved to in b, starting from guess. Returns false
// when the window has too little texture or the result is not finite; shift is written only on
// success.
bool lucasKanade(const std::vector<Level>& a, const std::vector<Level>& b, Vec2 point, Vec2 guess, Vec2& shift) {
    constexpr int kIterations = 20;
    constexpr double kMinDeterminant = 1e-9;
    constexpr double kConverged = 1e-4;
    const std::size_t levels = std::min(a.size(), b.size());
    if (levels == 0) return false;
    // The guess is scaled down to the coarsest level: with 4 levels top is 8, so a guess of 16
    // pixels starts as 2.
    const double top = std::ldexp(1.0, static_cast<int>(levels) - 1);
    Vec2 g{guess.x / top, guess.y / top};
    // The template and its gradients are sampled once per level.
    Taps tI, tX, tY, cur;
    for (std::size_t k = levels; k-- > 0;) {
        const Level& la = a[k];
        const Level& lb = b[k];
        if (!wellFormed(la.image) || !wellFormed(lb.image)) return false;
        const double scale = std::ldexp(1.0, static_cast<int>(k));
        const Vec2 q{point.x / scale, point.y / scale};
        sampleWindow(la.image, q.x, q.y, tI);
        sampleWindow(la.gradX, q.x, q.y, tX);
        sampleWindow(la.gradY, q.x, q.y, tY);
        double gxx = 0, gxy = 0, gyy = 0;
        for (std::size_t t = 0; t < kTaps; ++t) {
            gxx += static_cast<double>(tX[t]) * tX[t];
            gxy += static_cast<double>(tX[t]) * tY[t];
            gyy += static_cast<double>(tY[t]) * tY[t];
        }
        const double det = gxx * gyy - gxy * gxy;
        // Near zero for a flat window or a single straight edge, where the shift cannot be solved.
        // The negated test rejects NaN as well.
        if (!(det >= kMinDeterminant)) return false;
        Vec2 v;
        for (int it = 0; it < kIterations; ++it) {
            // g is the shift brought from the coarser level and v the correction found at this
            // one. The template stays fixed, so its sums and det serve every iteration.
            sampleWindow(lb.image, q.x + g.x + v.x, q.y + g.y + v.y, cur);
            double bx = 0, by = 0;
            for (std::size_t t = 0; t < kTaps; ++t) {
                const double e = tI[t] - cur[t];
                bx += e * tX[t];
                by += e * tY[t];
            }
            // Solves the 2 x 2 system for the step that best explains the remaining difference.
            const double dx = (gyy * bx - gxy * by) / det;
            const double dy = (gxx * by - gxy * bx) / det;
            v.x += dx;
            v.y += dy;
            // Compares the squared length, so the loop ends once a step is shorter than 0.01
            // pixel. Running out of iterations is not a failure; the last v is used.
            if (dx * dx + dy * dy < kConverged) break;
        }
        if (!std::isfinite(v.x) || !std::isfinite(v.y)) return false;
        g.x += v.x;
        g.y += v.y;
        // One pixel here is two on the next finer level. Level 0 is already in full-size pixels
        // and must not be doubled.
        if (k > 0) g = {2 * g.x, 2 * g.y};
    }
    shift = g;
    return true;
}

std::vector<std::size_t> ransacInliers(const std::vector<Vec2>& from, const std::vector<Vec2>& to, double threshold) {
    constexpr std::uint32_t kSeed = 12345;
    constexpr int kTrials = 200;
    std::vector<std::size_t> best;
    const std::size_t n = from.size();
    if (n < 2 || to.size() != n) return best;
    std::uint32_t state = kSeed;
    const auto draw = [&state] {
        // The unsigned arithmetic wraps at 32 bits, which this generator depends on.
        state = 1664525u * state + 1013904223u;
        return state;
    };
    std::vector<std::size_t> pair(2);
    std::vector<std::size_t> inliers;
    for (int trial = 0; trial < kTrials; ++trial) {
        const std::uint32_t x1 = draw();
        const std::uint32_t x2 = draw();
        // The lowest bits of such a generator repeat after short cycles, so 8 are dropped before
        // taking the remainder.
        pair[0] = (x1 >> 8) % n;
        pair[1] = (x2 >> 8) % n;
        // A motion needs two different points. A skipped trial still counts, so the result can be
        // empty if no draw gives a fit.
        if (pair[0] == pair[1]) continue;
        const std::optional<Similarity> s = fitSimilarity(from, to, pair);
        if (!s) continue;
        inliers.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const Vec2 m = apply(*s, from[k]);
            if (std::hypot(m.x - to[k].x, m.y - to[k].y) < threshold) inliers.push_back(k);
        }
        // Only a strictly larger set replaces the best, so the earliest wins a tie.
        if (inliers.size() > best.size()) best = inliers;
    }
    return best;
}

// Least-squares fit of turn, uniform scale and shift over the listed pairs. Gives nothing for
// fewer than two indices, an index out of range, or from points that practically coincide.
std::optional<Similarity> fitSimilarity(const std::vector<Vec2>& from, const std::vector<Vec2>& to,
                                        const std::vector<std::size_t>& indices) {
    constexpr double kMinSpread = 1e-9;
    if (indices.size() < 2) return std::nullopt;
    for (std::size_t i : indices)
        if (i >= from.size() || i >= to.size()) return std::nullopt;
    Vec2 mf, mt;
    for (std::size_t i : indices) {
        mf = {mf.x + from[i].x, mf.y + from[i].y};
        mt = {mt.x + to[i].x, mt.y + to[i].y};
    }
    const auto count = static_cast<double>(indices.size());
    mf = {mf.x / count, mf.y / count};
    mt = {mt.x / count, mt.y / count};
    double sa = 0, sb = 0, v = 0;
    for (std::size_t i : indices) {
        const double dx = from[i].x - mf.x, dy = from[i].y - mf.y;
        const double ex = to[i].x - mt.x, ey = to[i].y - mt.y;
        // Dot and cross products about the means give scale times cosine and scale times sine.
        // Mapping (0, 0) and (2, 0) to (5, 5) and (5, 9) sums to sa = 0, sb = 4 and v = 2, so a =
        // 0 and b = 2: a quarter turn at double size.
        sa += dx * ex + dy * ey;
        sb += dx * ey - dy * ex;
        v += dx * dx + dy * dy;
    }
    if (!(v >= kMinSpread)) return std::nullopt;
    Similarity s;
    s.a = sa / v;
    s.b = sb / v;
    // Chosen so that the mean of from lands on the mean of to.
    s.tx = mt.x - (s.a * mf.x - s.b * mf.y);
    s.ty = mt.y - (s.b * mf.x + s.a * mf.y);
    return s;
}

// The result applies second to a point and then first, so the order of arguments matters. If first
// doubles and second shifts by (3, 0), the point (1, 0) goes to (4, 0) and then to (8, 0).
Similarity compose(const Similarity& first, const Similarity& second) {
    return {first.a * second.a - first.b * second.b, second.a * first.b + first.a * second.b,
            first.tx + first.a * second.tx - first.b * second.ty, first.ty + first.b * second.tx + first.a * second.ty};
}

Vec2 apply(const Similarity& s, Vec2 p) { return {s.a * p.x - s.b * p.y + s.tx, s.b * p.x + s.a * p.y + s.ty}; }

double scaleOf(const Similarity& s) { return std::hypot(s.a, s.b); }

// In radians from -pi to pi, whereas Sample holds degrees. A turn beyond half a circle wraps
// round.
double angleOf(const Similarity& s) { return std::atan2(s.b, s.a); }

}  // namespace oxle::core::track
