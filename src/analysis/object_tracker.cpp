/*
 * Reduces a grid of presence logits to a centre, area and axis angle, and uses these to keep a
 * region tracker from drifting off its object. start stores the first view as the anchor along
 * with the region's offset from it. Each step runs the region tracker, works out from the anchor
 * where the region should be, and restarts the tracker there when it is lost or too far away.
 * Without a view the tracker's own result stands, or else the last one is repeated.
 */
#include "analysis/object_tracker.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace oxle::core::track {

ObjectView objectView(const std::vector<std::int8_t>& logits, std::int32_t n, float score, std::int32_t width,
                      std::int32_t height) {
    constexpr double kLogitScale = 8;
    constexpr double kSkipBelow = -2;
    constexpr double kLeastPresence = 3;
    ObjectView view;
    if (n < 1 || width < 1 || height < 1) return view;
    const auto cells = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    if (logits.size() < cells) return view;
    const double cellW = static_cast<double>(width) / n;
    const double cellH = static_cast<double>(height) / n;
    // Sums weighted by presence: total weight, then first and second moments, from which the mean
    // and covariance follow.
    double w = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (std::int32_t i = 0; i < n; ++i)
        for (std::int32_t j = 0; j < n; ++j) {
            const double logit =
                logits[static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j)] /
                kLogitScale;
            // Cells with a raw value under -16, a presence below about 0.12, are left out so a
            // large faint background cannot pull the centre.
            if (logit < kSkipBelow) continue;
            const double p = 1 / (1 + std::exp(-logit));
            const double x = (j + 0.5) * cellW;
            const double y = (i + 0.5) * cellH;
            w += p;
            sx += p * x;
            sy += p * y;
            sxx += p * x * x;
            syy += p * y * y;
            sxy += p * x * y;
        }
    if (!(score > 0) || w < kLeastPresence) return view;
    const double mx = sx / w, my = sy / w;
    const double vx = sxx / w - mx * mx;
    const double vy = syy / w - my * my;
    const double cxy = sxy / w - mx * my;
    view.found = true;
    view.center = {mx, my};
    view.area = w * cellW * cellH;
    // The direction of greatest spread, from -90 to 90 degrees. An axis has no front or back,
    // which is why onObject has to unwrap it.
    view.angle = 0.5 * std::atan2(2 * cxy, vx - vy) * 180 / std::numbers::pi;
    return view;
}

// Begins with a fresh tracker so no velocity or key frame survives. The options must be set before
// start, which reads them.
void ObjectTracker::restart(const Gray& picture, const Sample& initial) {
    tracker = RegionTracker{};
    tracker.options = options;
    tracker.start(picture, initial);
    trackerOn = tracker.usable;
}

void ObjectTracker::start(const Gray& picture, const Sample& initial, const ObjectView& view) {
    restart(picture, initial);
    anchor = view;
    lastAngle = view.angle;
    offset = view.found ? Vec2{initial.position.x - view.center.x, initial.position.y - view.center.y} : Vec2{};
    last = initial;
    last.valid = true;
}

// Updates lastAngle, so it belongs once per frame, in order.
Sample ObjectTracker::onObject(const ObjectView& view) {
    // Bring the angle within 90 degrees of the last one: the main axis has
    // no direction, so a turn past the vertical must not read as a flip.
    constexpr double kHalfTurn = 180;
    constexpr double kQuarterTurn = 90;
    // With a last angle of 80 and a view of -85, the difference of -165 adds one half turn, giving
    // 95: a turn of 15 degrees.
    double theta = view.angle;
    if (theta - lastAngle > kQuarterTurn)
        theta -= kHalfTurn * std::ceil((theta - lastAngle - kQuarterTurn) / kHalfTurn);
    if (theta - lastAngle < -kQuarterTurn)
        theta += kHalfTurn * std::ceil((-kQuarterTurn - (theta - lastAngle)) / kHalfTurn);
    lastAngle = theta;

    double f = 1, rho = 0;
    if (anchor.found) {
        constexpr double kLeastArea = 1e-9;
        // Area grows with the square of size, so four times the anchor's area means a scale of 2.
        if (anchor.area > 0) f = std::sqrt(std::max(view.area, kLeastArea) / anchor.area);
        if (options.mode == 1) rho = theta - anchor.angle;
    }
    const double r = rho * std::numbers::pi / 180;
    const double c = std::cos(r), s = std::sin(r);
    Sample out;
    // The offset grows with the object in either mode, but turns with it in mode 1 alone.
    out.position = {view.center.x + f * (c * offset.x - s * offset.y),
                    view.center.y + f * (s * offset.x + c * offset.y)};
    out.rotation = options.mode == 1 ? rho : 0;
    out.scale = options.mode == 1 ? f : 1;
    out.confidence = 0.5;
    out.valid = true;
    return out;
}

Sample ObjectTracker::step(const Gray& picture, const ObjectView& view) {
    const Sample r = trackerOn ? tracker.step(picture) : Sample{};
    // If the object was not seen at the start, the first view that finds it becomes the anchor,
    // with the offset taken from the last result; onObject then gives that same position for this
    // frame.
    if (!anchor.found && view.found) {
        anchor = view;
        lastAngle = view.angle;
        offset = {last.position.x - view.center.x, last.position.y - view.center.y};
    }
    Sample result;
    if (view.found && anchor.found) {
        const Sample o = onObject(view);
        // The region tracker may wander by a quarter of the box diagonal
        // (at least 4 pixels) from where the object puts the region.
        constexpr double kDriftShare = 0.25;
        constexpr double kLeastDrift = 4;
        const double s = options.mode == 1 ? o.scale : 1;
        // A 60 x 80 box has a diagonal of 100 and may drift 25 pixels, or 50 at scale 2.
        const double allowed = std::max(s * std::hypot(options.size.x, options.size.y) * kDriftShare, kLeastDrift);
        const double drift = std::hypot(r.position.x - o.position.x, r.position.y - o.position.y);
        // Confidence 0 marks a region tracker that is coasting, so a visible object takes over at
        // once. The negated comparison also catches a NaN drift.
        if (!r.valid || !(r.confidence > 0) || !(drift < allowed)) {
            restart(picture, o);
            result = o;
        } else {
            result = r;
        }
    } else if (!r.valid) {
        // Neither source knows the position: hold the last one and mark it with confidence 0.
        result = last;
        result.confidence = 0;
        result.valid = true;
    } else {
        result = r;
    }
    last = result;
    return result;
}

}  // namespace oxle::core::track
