/*
 * Follows a box through pictures by matching corner features and fitting a similarity (shift, turn
 * and scale) to them. step first matches the previous picture to the current one, then refines the
 * result against a key picture so that small errors do not add up frame by frame. When a frame
 * cannot be matched, coast extrapolates for a few frames while the previous picture and state stay
 * as they were. start must come first, followed by one step per frame in order. Inside, positions
 * are in working pixels, which may be half size; reported converts them back.
 */
#include "analysis/region_tracker.h"

#include "base/parallel.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

namespace oxle::core::track {

namespace {

constexpr std::int32_t kHalfSizeAbove = 2400;  // wider pictures are tracked at half size
constexpr std::size_t kCornerCount = 80;
constexpr std::size_t kUsableCorners = 6;
constexpr double kBoxMargin = 18;
// After this many lost frames in a row coast gives up and returns an empty sample.
constexpr std::int32_t kCoastFrames = 8;

// The pixel rectangle x0 .. x0 + w - 1 by y0 .. y0 + h - 1 of a picture.
struct Window {
    std::int32_t x0 = 0;
    std::int32_t y0 = 0;
    std::int32_t w = 1;
    std::int32_t h = 1;
    Vec2 origin() const { return {static_cast<double>(x0), static_cast<double>(y0)}; }
};

std::int32_t clampedIndex(double v, std::int32_t lo, std::int32_t hi) {
    // Converting a NaN or an out-of-range double to an integer is undefined, so both are dealt
    // with before the cast.
    if (std::isnan(v)) return lo;
    return static_cast<std::int32_t>(std::clamp(v, static_cast<double>(lo), static_cast<double>(hi)));
}

// The window of radius r around c inside a width x height picture; never empty.
Window windowAround(Vec2 c, double r, std::int32_t width, std::int32_t height) {
    Window win;
    win.x0 = clampedIndex(std::floor(c.x - r), 0, width - 1);
    win.y0 = clampedIndex(std::floor(c.y - r), 0, height - 1);
    // The right and bottom ends are exclusive, hence the limit of width and not width - 1. For a
    // centre far outside, x0 + 1 still leaves a strip one pixel wide.
    const std::int32_t x1 = std::max(clampedIndex(std::ceil(c.x + r), 0, width), win.x0 + 1);
    const std::int32_t y1 = std::max(clampedIndex(std::ceil(c.y + r), 0, height), win.y0 + 1);
    win.w = x1 - win.x0;
    win.h = y1 - win.y0;
    return win;
}

Gray cropped(const Gray& g, const Window& win) { return crop(g, win.x0, win.y0, win.w, win.h); }

Vec2 operator+(Vec2 p, Vec2 q) { return {p.x + q.x, p.y + q.y}; }
Vec2 operator-(Vec2 p, Vec2 q) { return {p.x - q.x, p.y - q.y}; }
Vec2 operator-(Vec2 p) { return {-p.x, -p.y}; }
Vec2 operator*(Vec2 p, double k) { return {p.x * k, p.y * k}; }
double length(Vec2 p) { return std::hypot(p.x, p.y); }

double degrees(double radians) { return radians * 180 / std::numbers::pi; }

// Levels that keep the motion within about 10.5 pixels at the coarsest one.
std::int32_t levelsFor(double reach) {
    // Each level halves the motion: a reach of 40 becomes 20, then 10, so 3 levels are used.
    // Beyond 336 pixels the cap of 6 levels leaves more than 10.5.
    constexpr double kPerLevel = 10.5;
    constexpr std::int32_t kMostLevels = 6;
    std::int32_t levels = 1;
    while (levels < kMostLevels && reach / std::ldexp(1.0, levels - 1) > kPerLevel) ++levels;
    return levels;
}

// One feature followed forward and checked backward.
struct RegionTrack {
    Vec2 from;
    Vec2 to;
    double error = 0;  // forward-backward distance
};

// Follows every point of `points` (picture coordinates) from pyramid a to
// pyramid b; the points are offset by aOrigin in a and the results by
// bOrigin. guess gives the starting shift of each point; keep decides which
// forward shifts count. Tracks come back in the order of the points.
template <class Guess, class Keep>
std::vector<RegionTrack> followAll(const std::vector<Vec2>& points, const std::vector<Level>& a,
                                   const std::vector<Level>& b, Vec2 aOrigin, Vec2 bOrigin, Guess guess, Keep keep) {
    // Each index fills its own slot and the gaps are squeezed out afterwards, which keeps the
    // order fixed however the work is split.
    std::vector<std::optional<RegionTrack>> slots(points.size());
    base::parallelFor({0, static_cast<std::int64_t>(points.size())}, 1, [&](base::IndexRange r) {
        for (auto i = r.begin; i < r.end; ++i) {
            const Vec2 p = points[static_cast<std::size_t>(i)];
            const Vec2 l = p - aOrigin;
            Vec2 d, back;
            if (!lucasKanade(a, b, l, guess(p, l), d)) continue;
            // The way back starts from -d. A good track returns to its origin, so d + back is near
            // zero; d = (5, 0) and back = (-4.6, 0.3) give an error of 0.5.
            if (!lucasKanade(b, a, l + d, -d, back) || !keep(d)) continue;
            slots[static_cast<std::size_t>(i)] = RegionTrack{p, l + d + bOrigin, length(d + back)};
        }
    });
    std::vector<RegionTrack> tracks;
    for (const auto& t : slots)
        if (t) tracks.push_back(*t);
    return tracks;
}

// Entry i of both lists belongs to the same track, which the inlier indices rely on.
void splitPairs(const std::vector<RegionTrack>& tracks, std::vector<Vec2>& from, std::vector<Vec2>& to) {
    from.clear();
    to.clear();
    for (const RegionTrack& t : tracks) {
        from.push_back(t.from);
        to.push_back(t.to);
    }
}

// The radius around a state that holds its whole turned box and some margin.
double boxRadius(const RegionTracker::Options& work, const Sample& s) {
    return std::hypot(work.size.x, work.size.y) * s.scale / 2 + kBoxMargin;
}

}  // namespace

Gray RegionTracker::working(const Gray& picture) const {
    if (!wellFormed(picture)) return {};
    return factor == 2 ? halved(picture) : picture;
}

// factor is set first because working reads it. Sizes, search reach and position are then divided
// by it: in a picture 3840 wide, (1000, 600) becomes (500, 300). options itself stays in full
// picture pixels.
void RegionTracker::start(const Gray& picture, const Sample& initial) {
    factor = picture.width <= kHalfSizeAbove ? 1 : 2;
    prev = working(picture);
    work = options;
    work.size = work.size * (1.0 / factor);
    work.search = options.search / factor;
    state = initial;
    state.position = initial.position * (1.0 / factor);
    state.valid = true;
    velocity = {};
    lost = 0;
    keyCorners.clear();
    if (wellFormed(prev)) key(prev, state);
    usable = keyCorners.size() >= kUsableCorners;
}

// Makes a picture the new reference, with the region's state in it and its corners in picture
// coordinates. keyToPrev is reset because step makes this same picture the previous one.
void RegionTracker::key(const Gray& picture, const Sample& s) {
    keyImage = picture;
    keySample = s;
    keyToPrev = {};
    keyCorners.clear();
    if (!wellFormed(picture)) return;
    const Window win = windowAround(s.position, boxRadius(work, s), picture.width, picture.height);
    const std::vector<Level> levels = pyramid(cropped(picture, win), 1);
    if (!levels.empty()) keyCorners = corners(levels.front(), s, work.size, win.origin(), kCornerCount);
}

// state keeps the measured rotation and scale even when the mode hides them here, since the box
// and search window depend on them.
Sample RegionTracker::reported(const Sample& s) const {
    Sample out = s;
    out.position = s.position * factor;
    if (options.mode != 1) {
        out.rotation = 0;
        out.scale = 1;
    }
    return out;
}

// Leaves state and prev untouched, so the next step can still match against the last good picture.
// With a velocity of (3, 0), the second lost frame reports a position 6 working pixels further on.
Sample RegionTracker::coast() {
    if (!usable || lost >= kCoastFrames) return {};
    ++lost;
    Sample out = state;
    out.position = state.position + velocity * lost;
    out.confidence = 0;
    out.valid = true;
    return reported(out);
}

Sample RegionTracker::step(const Gray& picture) {
    if (!state.valid || prev.pixels.empty()) return {};
    Gray cur = working(picture);
    if (cur.width != prev.width || cur.height != prev.height) return {};

    // The number of frames between prev and this picture. The search reach grows with it.
    const std::int32_t n = lost + 1;
    const double reach = work.search * n;
    const double diag = std::hypot(work.size.x, work.size.y) * state.scale;
    // Halfway along the expected motion, so one window takes in both the old and the new place.
    // Cutting both pictures with the same window also makes a shift in the crops equal to a shift
    // in the picture.
    const Vec2 centre = state.position + velocity * (n * 0.5);
    const Window win = windowAround(centre, reach + diag / 2 + kBoxMargin, cur.width, cur.height);
    const std::int32_t levels = levelsFor(reach);
    const std::vector<Level> p = pyramid(cropped(prev, win), levels);
    const std::vector<Level> c = pyramid(cropped(cur, win), levels);
    if (p.empty() || c.empty()) return coast();

    // Corners are found anew in the previous picture each step, so features that leave or get
    // covered are replaced.
    std::vector<Vec2> points = corners(p.front(), state, work.size, win.origin(), kCornerCount);
    if (points.size() < kUsableCorners) {
        // A 3 x 3 grid over the box keeps a nearly textureless region tracked.
        constexpr double kGridStep = 0.25;
        for (int j = -1; j <= 1; ++j)
            for (int i = -1; i <= 1; ++i)
                points.push_back(state.position + Vec2{i * work.size.x, j * work.size.y} * (state.scale * kGridStep));
    }

    // 1.2% of the box diagonal, but at least 0.8 pixels, so that small boxes do not reject
    // ordinary subpixel error.
    const double tolerance = std::max(0.012 * diag, 0.8);
    const Vec2 guess = velocity * n;
    const std::vector<RegionTrack> tracks = followAll(
        points, p, c, win.origin(), win.origin(), [&](Vec2, Vec2) { return guess; },
        [&](Vec2 d) { return length(d) <= 1.5 * reach; });

    std::vector<RegionTrack> kept;
    for (const RegionTrack& t : tracks)
        if (t.error <= tolerance) kept.push_back(t);
    constexpr std::size_t kFewPairs = 8;
    if (kept.size() < kFewPairs) {
        // Too few passed the tolerance: take the better half of all tracks,
        // at least 8, within a looser bound.
        std::vector<RegionTrack> sorted = tracks;
        std::stable_sort(sorted.begin(), sorted.end(),
                         [](const RegionTrack& l, const RegionTrack& r) { return l.error < r.error; });
        kept.clear();
        const std::size_t m = sorted.size();
        // Of 30 tracks the best 15 are looked at, of 12 the best 8, and of 5 all of them.
        const std::size_t walk = std::min(m, std::max(m / 2, kFewPairs));
        for (std::size_t i = 0; i < walk; ++i)
            if (sorted[i].error <= 0.04 * diag) kept.push_back(sorted[i]);
    }
    if (kept.size() <= 2) return coast();

    const double threshold = std::max(0.03 * diag, 1.5);
    std::vector<Vec2> from, to;
    splitPairs(kept, from, to);
    const std::vector<std::size_t> inliers = ransacInliers(from, to, threshold);
    if (inliers.size() < 3) return coast();
    const std::optional<Similarity> fit = fitSimilarity(from, to, inliers);
    // A doubling or halving between two matched pictures is taken as a failed fit. Coasting then
    // keeps the old state from being spoiled.
    if (!fit || !(scaleOf(*fit) > 0.5 && scaleOf(*fit) < 2)) return coast();
    const Similarity s = *fit;

    // First key to previous, then previous to current: total maps key picture points into this
    // picture and serves as the starting guess below.
    Similarity total = compose(s, keyToPrev);
    bool refined = false;
    if (keyCorners.size() >= kUsableCorners) {
        const double keyRadius = boxRadius(work, keySample);
        const Window keyWin = windowAround(keySample.position, keyRadius, keyImage.width, keyImage.height);
        // Widened when the region has grown since the key picture, plus 8 pixels for error in the
        // guess.
        const Window curWin = windowAround(apply(total, keySample.position),
                                           keyRadius * std::max(scaleOf(total), 1.0) + 8, cur.width, cur.height);
        constexpr std::int32_t kKeyLevels = 3;
        const std::vector<Level> kp = pyramid(cropped(keyImage, keyWin), kKeyLevels);
        const std::vector<Level> cp = pyramid(cropped(cur, curWin), kKeyLevels);
        // The two crops have different origins, so the guess is a shift in crop coordinates. With
        // q = (110, 50), l = (10, 10), a predicted (130, 55) and a current origin of (115, 45), it
        // is (5, 0).
        std::vector<RegionTrack> pairs = followAll(
            keyCorners, kp, cp, keyWin.origin(), curWin.origin(),
            [&](Vec2 q, Vec2 l) { return apply(total, q) - curWin.origin() - l; }, [](Vec2) { return true; });
        std::erase_if(pairs, [&](const RegionTrack& t) { return t.error > tolerance; });
        // 30% of the key corners but no fewer than 6: 24 of 80, or 6 of 15. Both the pairs and
        // their inliers must reach it, or the key match is ignored.
        const std::size_t need = std::max<std::size_t>(3 * keyCorners.size() / 10, kUsableCorners);
        if (pairs.size() >= need) {
            std::vector<Vec2> keyFrom, keyTo;
            splitPairs(pairs, keyFrom, keyTo);
            const std::vector<std::size_t> inliers2 = ransacInliers(keyFrom, keyTo, threshold);
            if (inliers2.size() >= need) {
                if (const std::optional<Similarity> s2 = fitSimilarity(keyFrom, keyTo, inliers2)) {
                    total = *s2;
                    refined = true;
                }
            }
        }
    }

    constexpr double kSmallestScale = 0.15;
    constexpr double kLargestScale = 6;
    Sample next;
    bool rekey = true;
    if (refined) {
        // Small changes since the key frame keep it; larger ones re-key so
        // the features stay comparable.
        constexpr double kKeepLogScale = 0.15;
        constexpr double kKeepDegrees = 12;
        // Measured from the key sample, not the previous state, so errors of the frames between do
        // not enter.
        next.position = apply(total, keySample.position);
        next.rotation = keySample.rotation + degrees(angleOf(total));
        next.scale = std::clamp(scaleOf(total) * keySample.scale, kSmallestScale, kLargestScale);
        // Keeps the key for scale changes between about 0.86 and 1.16 and turns up to 12 degrees.
        // total becomes keyToPrev because this picture is about to become prev.
        if (std::abs(std::log(scaleOf(total))) <= kKeepLogScale && std::abs(degrees(angleOf(total))) <= kKeepDegrees) {
            keyToPrev = total;
            rekey = false;
        }
    } else {
        // Without a usable key match the motion is added to the last state, and rekey stays true
        // so that the next step gets a fresh reference.
        next.position = apply(s, state.position);
        next.rotation = state.rotation + degrees(angleOf(s));
        next.scale = std::clamp(scaleOf(s) * state.scale, kSmallestScale, kLargestScale);
    }
    next.valid = true;
    // Must come before cur is moved into prev.
    if (rekey) key(cur, next);

    // The share of kept tracks that agree with the frame-to-frame fit: 30 of 40 gives 0.75.
    // Counting at least 6 tracks holds 3 out of 3 to 0.5. With 3 or more inliers it stays above 0,
    // the value coast reports.
    next.confidence =
        std::min(1.0, static_cast<double>(inliers.size()) / static_cast<double>(std::max<std::size_t>(kept.size(), 6)));
    // Per frame, so a move of 12 pixels over 3 frames gives 4. It needs the old state and the old
    // lost count, so it comes before both are replaced.
    velocity = (next.position - state.position) * (1.0 / n);
    lost = 0;
    state = next;
    prev = std::move(cur);
    return reported(state);
}

}  // namespace oxle::core::track
