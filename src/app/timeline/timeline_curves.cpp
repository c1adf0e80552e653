// Value curves and keyframe marks: a property's value sampled every 2 px of
// the time axis and cached until the document or the view changes, the
// curve drawn from the samples, and the keyframes drawn by interpolation.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "app/rows/value_components.h"
#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// The colours of a curve's components: x or red, y or green, blue, and a fourth.
constexpr ui::theme::Color kComponentColors[4] = {0xffe5675f, 0xff4fb38b, 0xff5e9eff, 0xffb5b5b5};

}  // namespace

// Layer, effect and property name together form the cache key, for example 12:0:scale.
std::string TimelinePanel::refKey(const core::PropertyRef& ref) {
    return std::to_string(ref.layer.value) + ":" + std::to_string(ref.effect.value) + ":" + ref.name;
}

// Splits a value into the numbers a curve can show, in the order of kComponentColors. A type
// without a case here gives an empty list, which the callers take as no curve.
std::vector<double> TimelinePanel::curveComponents(const core::Value& value) {
    if (const double* number = std::get_if<double>(&value)) return {*number};
    if (const core::Vec2* point = std::get_if<core::Vec2>(&value)) return {point->x, point->y};
    if (const core::Color* color = std::get_if<core::Color>(&value)) return {color->r, color->g, color->b};
    return {};
}

// The pointer leads into curveCache, and the next call for the same property may refill that
// entry, so use it at once and do not keep it. Null means there is no curve to draw.
const TimelinePanel::CurveSamples* TimelinePanel::curveSamples(const core::PropertyRef& ref,
                                                               const core::Property& property) {
    CurveSamples& entry = curveCache[refKey(ref)];
    const std::uint64_t serial = app.changeSerial();
    // Samples hold while the document's change serial, the ruler's edges and the viewed range are
    // all the same; an edit, a scroll or a zoom makes them stale.
    if (entry.serial == serial && entry.left == rulerRect.left && entry.right == rulerRect.right &&
        entry.viewStart == viewStart && entry.viewEnd == viewEnd) {
        // Zero components is a cached answer too, so a property without a curve is not evaluated
        // again until something changes.
        return entry.components > 0 ? &entry : nullptr;
    }
    entry.components = 0;
    entry.xs.clear();
    entry.values.clear();
    entry.lo.clear();
    entry.hi.clear();
    entry.shown = false;
    entry.serial = serial;
    entry.left = rulerRect.left;
    entry.right = rulerRect.right;
    entry.viewStart = viewStart;
    entry.viewEnd = viewEnd;

    const double fps = core::framesPerSecond(app.frameRate());
    // The extra half pixel lets the last sample in when rounding puts it slightly past the right
    // edge. A ruler from 100 to 200 gives 51 samples.
    for (float x = entry.left; x <= entry.right + 0.5f; x += 2) {
        const core::Time t = core::fromSeconds(frameAtX(x) / fps);
        const std::vector<double> parts = curveComponents(core::propertyValue(app.project, ref, property, t));
        if (parts.empty()) return nullptr;
        if (entry.components == 0) {
            entry.components = static_cast<std::int32_t>(parts.size());
            entry.lo.assign(parts.size(), 1e300);
            entry.hi.assign(parts.size(), -1e300);
        }
        entry.xs.push_back(x);
        for (std::size_t i = 0; i < parts.size() && i < entry.lo.size(); ++i) {
            bool converted = false;
            const double v = shownComponent(app, ref, property, parts[i], static_cast<int>(i), &converted);
            entry.shown = entry.shown || converted;
            // The components of a sample lie side by side, so paintCurve finds component c of
            // sample i at i * n + c. The values and their range are kept in shown units.
            entry.values.push_back(v);
            entry.lo[i] = std::min(entry.lo[i], v);
            entry.hi[i] = std::max(entry.hi[i], v);
        }
    }
    return entry.components > 0 ? &entry : nullptr;
}

void TimelinePanel::paintCurve(ui::Painter& painter, const core::PropertyRef& ref, const core::Property& property,
                               const ui::Rect& area, std::uint32_t alpha, bool dots) {
    const CurveSamples* samples = curveSamples(ref, property);
    if (!samples || samples->values.empty()) return;
    const ui::theme::Colors& colors = ui::theme::colors();
    const ui::Rect clip = timeClip();
    // The box only limits the painting. yOf scales by the full area, so a row that is partly
    // scrolled away keeps its curve in place.
    const ui::Rect box{std::max(area.left, clip.left), std::max(area.top, clip.top), std::min(area.right, clip.right),
                       std::min(area.bottom, clip.bottom)};
    if (box.isEmpty()) return;
    const std::size_t count = samples->xs.size();
    const std::size_t n = static_cast<std::size_t>(samples->components);
    auto yOf = [&](std::size_t c, double v) {
        const double lo = samples->lo[c], hi = samples->hi[c];
        // A flat curve has no range to divide by and runs through the middle.
        if (hi - lo < 1e-9) return area.centerY();
        // Each component is scaled to its own range, with 5 px kept free at top and bottom. In an
        // area 40 px high the lowest value lies 35 px down and the highest 5 px down.
        return static_cast<float>(area.top + 5 + (area.height() - 10) * (1 - (v - lo) / (hi - lo)));
    };
    auto colorOf = [&](std::size_t c) {
        return ui::theme::withAlpha(n == 1 ? colors.text : kComponentColors[std::min<std::size_t>(c, 3)], alpha);
    };

    painter.save();
    painter.clipRect(box);
    std::vector<ui::Point> line(count);
    for (std::size_t c = 0; c < n; ++c) {
        for (std::size_t i = 0; i < count; ++i) line[i] = {samples->xs[i], yOf(c, samples->values[i * n + c])};
        painter.polyline(line, colorOf(c), ui::Stroke{dots ? 1.6f : 1.2f, ui::LineCap::Round, ui::LineJoin::Round});
    }
    if (dots) {
        const double fps = core::framesPerSecond(app.frameRate());
        for (const core::Keyframe& key : property.keys) {
            const float x = xOfFrame(core::toSeconds(key.t) * fps);
            // Evaluated at the exact key time, since a key can fall between two samples.
            const std::vector<double> parts = curveComponents(core::propertyValue(app.project, ref, property, key.t));
            for (std::size_t c = 0; c < n && c < parts.size(); ++c) {
                const double v = shownComponent(app, ref, property, parts[c], static_cast<int>(c));
                painter.circle({x, yOf(c, v)}, 3, colorOf(c));
            }
        }
    }
    painter.restore();
}

void TimelinePanel::paintKeyMarks(ui::Painter& painter, const core::PropertyRef& ref, const core::Property& property,
                                  bool summary, float y) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool driven = !property.keys.empty() || (property.expressionEnabled && !property.expression.empty());
    // The faint curve is left out of summary rows and while graphs are on. An expression can drive
    // a value that has no keys, so this must come before the return below.
    if (!summary && !app.graphs && driven && !curveComponents(property.value).empty()) {
        paintCurve(painter, ref, property, {columns().trackLeft + 2, y + 1, bounds.right, y + 21}, 56, false);
    }
    if (property.keys.empty()) return;

    painter.save();
    painter.clipRect(timeClip());
    const float cy = y + 11;
    const float half = summary ? 6.0f : 8.0f;
    const float radius = summary ? 3.0f : 4.0f;
    const core::FrameRate rate = app.frameRate();
    const core::Interpolation* before = nullptr;
    for (const core::Keyframe& key : property.keys) {
        const std::int64_t frame = timeToFrame(key.t, rate);
        const float x = xOfFrame(static_cast<double>(frame));
        // The previous key is noted before the off-screen skip, so the first visible key still
        // knows how the one before it leaves.
        const core::Interpolation* previous = before;
        before = &key.out;
        if (x < rulerRect.left - 8 || x > rulerRect.right + 8) continue;
        const KeyId id{ref.layer, ref.effect, ref.name, key.t};
        const bool selected = !summary && keySelection.count(id) > 0;
        const ui::theme::Color color = selected ? colors.accent : colors.keyframe;
        const bool current = frame == app.currentFrame;
        // A key is round when it leaves with Bezier, or leaves linear after a key that left with
        // Bezier. Keys going Bezier, Linear, Linear are drawn as circle, circle, diamond; a Hold
        // key is a rectangle whatever comes before it.
        const bool round =
            key.out == core::Interpolation::Bezier ||
            (key.out == core::Interpolation::Linear && previous && *previous == core::Interpolation::Bezier);
        if (round) {
            if (current) painter.circle({x, cy}, radius + 1.5f, colors.accent);
            painter.circle({x, cy}, radius, color);
        } else if (key.out == core::Interpolation::Hold) {
            painter.fillRect({x - 3.5f, cy - 4.5f, x + 3.5f, cy + 4.5f}, color);
        } else {
            painter.diamond({x, cy}, half, color, current ? colors.accent : 0);
        }
        // Summary marks are drawn without a hit area, so keyHits holds just the marks of the
        // properties' own rows.
        if (!summary) keyHits.push_back({{x - 6, y + 4, x + 6, y + 18}, id, ref});
    }
    painter.restore();
}

}  // namespace oxle::app
