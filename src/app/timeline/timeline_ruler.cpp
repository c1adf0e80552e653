// The time ruler (navigator, work area bar, the shade past an automatic
// composition's end, markers, cache bars, ticks and labels), the automatic
// scroll of a layer band, and what is drawn over the rows and the panel:
// the empty-composition text, the insert line, the bands, the playhead, the
// work area shading, the snap line, the tooltip, the whip line and the drop
// line of a dragged project item.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/timeline/timeline_panel.h"
#include "platform/clock.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

using ui::theme::withAlpha;

constexpr ui::theme::Color kDiskRun = 0xff3f8cff;
constexpr ui::theme::Color kMemoryRun = 0xff2fc977;

bool between(float v, float lo, float hi) { return v >= lo && v <= hi; }

}  // namespace

// A clock set on the panel replaces the platform's time; autoScroll measures its steps with it.
double TimelinePanel::now() const { return clock ? clock() : platform::nowSeconds(); }

// Picks the distance in frames between labelled ticks by doubling until they are far enough apart.
// It starts at one second and wants 70 pixels: at 30 fps and 1 pixel per frame, 30 and 60 are too
// tight, so major is 120 and minor 24. Both fps and p must be above zero, or the doubling would
// not end.
TimelinePanel::TickSteps TimelinePanel::tickSteps(std::int64_t fps, double p) {
    TickSteps steps;
    std::int64_t major = fps;
    while (p * static_cast<double>(major) < 70) major *= 2;
    // A second wider than 280 pixels has room for labels inside it, so the search restarts at one
    // frame with a 50 pixel minimum. At 30 fps and 10 pixels per frame it tries 1, 2 and 4 and
    // stops at 8.
    if (p * static_cast<double>(fps) > 280) {
        major = 1;
        while (p * static_cast<double>(major) < 50) major *= 2;
    }
    steps.major = major;
    // The minimum of one frame keeps paintRuler's tick loop moving, since a small major would
    // divide to zero.
    steps.minor = p * static_cast<double>(major) > 240 ? std::max<std::int64_t>(major / 10, 1)
                                                       : std::max<std::int64_t>(major / 5, 1);
    return steps;
}

std::string TimelinePanel::tickLabel(std::int64_t tick, std::int64_t fps, std::int64_t major) {
    char text[48];
    // A major step shorter than a second needs the frame in the label: frame 75 at 30 fps reads
    // "2:15" here and "2s" in the other branch.
    if (major < fps) {
        std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(tick / fps),
                      static_cast<long long>(tick % fps));
    } else {
        std::snprintf(text, sizeof text, "%llds", static_cast<long long>(tick / fps));
    }
    return text;
}

void TimelinePanel::paintRuler(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float rl = rulerRect.left, rt = rulerRect.top, rr = rulerRect.right, rb = rulerRect.bottom;
    const core::FrameRate rate = app.frameRate();

    // The navigator.
    navRect = {rl, rt + 7, rr, rt + 15};
    float l = navX(viewStart), r = navX(viewEnd);
    // A thumb under 28 pixels is widened around its middle and held inside the track. The inner
    // max keeps the clamp's bounds in order when the track itself is narrower than that.
    if (r - l < 28) {
        l = std::clamp((l + r) / 2 - 14, navRect.left, std::max(navRect.left, navRect.right - 28));
        r = l + 28;
    }
    navThumb = {l, navRect.top - 1, r, navRect.bottom + 1};
    const bool navHover = hover.x >= navRect.left && hover.x < navRect.right && hover.y >= navRect.top - 4 &&
                          hover.y < navRect.bottom + 4;
    const bool thumbHot = navHover || dragMode == DragNavLeft || dragMode == DragNavRight || dragMode == DragNavThumb;
    painter.fillRRect(navRect, 4, colors.raised);
    painter.fillRRect(navThumb, 5, thumbHot ? colors.controlHover : colors.control);
    for (const float gx : {navThumb.left + 5, navThumb.left + 7, navThumb.right - 7, navThumb.right - 5}) {
        painter.fillRect({gx, navThumb.top + 3, gx + 1, navThumb.bottom - 3}, thumbHot ? colors.text2 : colors.text3);
    }

    // The work area bar.
    const auto [workStart, workEnd] = app.workFrames();
    const float xs = xOfFrame(static_cast<double>(workStart)), xe = xOfFrame(static_cast<double>(workEnd));
    // workBar keeps the full extent, even past the ruler's edges; shown is the part in view, used
    // for the fill and the hover test.
    workBar = {xs, rt + 21, xe, rt + 31};
    const ui::Rect shown{std::max(xs, rl), workBar.top, std::min(rr, xe), workBar.bottom};
    // The range test relies on the work area modes standing side by side in the drag mode
    // enumeration, as does the one in snapFrame.
    const bool workHot =
        (between(hover.x, shown.left - 8, shown.right + 8) && between(hover.y, workBar.top - 3, workBar.bottom + 3)) ||
        (dragMode >= DragWorkStart && dragMode <= DragWorkArea);
    if (!shown.isEmpty()) painter.fillRRect(shown, 3, withAlpha(colors.accent, workHot ? 0x4d : 0x2e));
    if (between(xs, rl - 3, rr)) painter.fillRRect({xs, workBar.top - 1, xs + 4, workBar.bottom + 1}, 2, colors.accent);
    if (between(xe, rl, rr + 3)) painter.fillRRect({xe - 4, workBar.top - 1, xe, workBar.bottom + 1}, 2, colors.accent);

    // Past the end of an automatic composition.
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (comp && comp->autoDuration) {
        const float end = xOfFrame(static_cast<double>(app.frameCount()));
        // An end left of the ruler shades its whole width; an end past the right edge shades
        // nothing.
        if (rr > end)
            painter.fillRect({std::max(end, rl), rt + 17, rr, rowsRect.bottom}, withAlpha(colors.window, 0x80));
        if (end >= rl) painter.fillRect({end - 0.5f, rt + 17, end + 0.5f, rowsRect.bottom}, colors.hairline);
    }

    // Markers.
    markerHits.clear();
    if (comp) {
        for (const core::Marker& marker : comp->markers) {
            const float x = xOfFrame(static_cast<double>(timeToFrame(marker.t, rate)));
            if (x < rl - 6 || x > rr + 6) continue;
            const core::Color& c = marker.color;
            const ui::theme::Color color =
                c.r > 0.99 && c.g > 0.99 && c.b > 0.99
                    ? colors.inverse
                    : ui::toColor({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1});
            ui::Path head;
            head.moveTo({x - 5, rt + 36}).lineTo({x + 5, rt + 36}).lineTo({x + 5, rb - 6}).lineTo({x, rb - 1});
            head.lineTo({x - 5, rb - 6}).close();
            painter.fillPath(head, color);
            painter.fillRect({x - 0.5f, rb, x + 0.5f, bounds.bottom}, withAlpha(color, 0x38));
            // The hit box is 2 pixels wider than the head on both sides and carries the marker's
            // time, the value snapFrame compares with selectedMarker.
            markerHits.emplace_back(ui::Rect{x - 7, rt + 34, x + 7, rb + 1}, marker.t);
        }
    }

    // Cache bars: disk runs, then memory runs over them.
    if (app.preview) {
        auto runs = [&](const std::vector<Preview::FrameRange>& list, ui::theme::Color color) {
            for (const Preview::FrameRange& run : list) {
                // A run is cut to the ruler, and one wholly outside leaves no width and is
                // skipped. The bar ends where frame run.second begins.
                const ui::Rect bar{std::max(xOfFrame(static_cast<double>(run.first)), rl), rt + 32,
                                   std::min(xOfFrame(static_cast<double>(run.second)), rr), rt + 34.5f};
                if (!bar.isEmpty()) painter.fillRect(bar, color);
            }
        };
        runs(app.preview->diskRuns, kDiskRun);
        runs(app.preview->ramRuns, kMemoryRun);
    }

    // paintPanelFeedback hangs the playhead's handle on timeBar.top, so the ruler has to be
    // painted first.
    timeBar = {rl, rt + 34, rr, rb};

    // Ticks and labels.
    painter.save();
    // Labels reach up to 30 pixels to either side of their tick, so the clip lets those near the
    // edges spill past the ruler.
    painter.clipRect({rl - 30, rt, rr + 14, rb});
    // Rates such as 29.97 count as 30. The minimum of 1 protects the doubling in tickSteps and the
    // division in tickLabel from a zero.
    const std::int64_t fps = std::max<std::int64_t>(std::llround(core::framesPerSecond(rate)), 1);
    const TickSteps steps = tickSteps(fps, pxPerFrame());
    const std::int64_t m = steps.minor;
    const std::int64_t last = static_cast<std::int64_t>(viewEnd) + 1;
    const double total = std::ceil(viewTotal());
    const ui::theme::Color tickColor = withAlpha(colors.text3, 0x70);
    // Starts at the minor step at or before the view's left edge, so ticks stay tied to frame 0
    // while the view scrolls: with viewStart 47 and m 6 the first tick is 42.
    for (std::int64_t tick = std::max<std::int64_t>(0, m * static_cast<std::int64_t>(viewStart / m));
         tick <= last && static_cast<double>(tick) < total; tick += m) {
        const float x = xOfFrame(static_cast<double>(tick));
        if (x < rl - 1 || x > rr + 1) continue;
        const bool major = tick % steps.major == 0;
        painter.fillRect({x, rb - (major ? 10.0f : 5.0f), x + 1, rb}, tickColor);
        if (major) {
            painter.text(tickLabel(tick, fps, steps.major), {x - 30, rt + 35, x + 30, rt + 47}, ui::Font::MonoSmall,
                         colors.text3, ui::Align::Center);
        }
    }
    painter.restore();
}

// Scrolls the rows while a layer band is dragged above or below them, faster the further out the
// pointer is. The step comes from elapsed time, so the scroll goes on only while this is called
// repeatedly.
void TimelinePanel::autoScroll() {
    if (dragMode != DragLayerBand) return;
    const double t = now();
    const float y = bandTo.y;
    const float over = y < rowsRect.top ? y - rowsRect.top : y > rowsRect.bottom ? y - rowsRect.bottom : 0;
    // Refreshing scrollTime inside the rows lets the first step after leaving them start from a
    // recent time.
    if (over == 0) {
        scrollTime = t;
        return;
    }
    // After a stall one call scrolls at most 160 pixels, 0.1 seconds at the top speed. The lower
    // bound ignores a clock that steps back.
    const double dt = std::clamp(t - scrollTime, 0.0, 0.1);
    scrollTime = t;
    // 50 pixels out gives 800 pixels per second; the limit of 1600 is reached at about 117.
    const double speed = std::clamp(std::abs(over) * 12.0 + 200, 200.0, 1600.0);
    scrollY = std::clamp(scrollY + static_cast<float>((over > 0 ? 1 : -1) * speed * dt), 0.0f,
                         std::max(contentHeight - rowsRect.height(), 0.0f));
}

void TimelinePanel::paintRowFeedback(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (comp && comp->layers.empty()) {
        painter.text("Drop images into the window or double-click an item in the Project panel",
                     {rowsRect.left + 20, rowsRect.top, rowsRect.right - 20, rowsRect.bottom}, ui::Font::Body,
                     colors.text3, ui::Align::Center);
    }
    // dropIndex is an insertion place: an index past the last row puts the line under that row,
    // and a negative one draws none.
    if (dragMode == DragReorder && dropIndex >= 0 && !layerRows.empty()) {
        const std::size_t i = static_cast<std::size_t>(dropIndex);
        const float y = i < layerRows.size() ? layerRows[i].row.top : layerRows.back().row.bottom;
        painter.fillRect({bounds.left + 6, y - 1, bounds.right - 6, y + 1}, colors.accent);
    }
    if (dragMode == DragKeyBand) {
        painter.fillRect(bandRect, withAlpha(colors.accent, 0x22));
        painter.strokeRRect(bandRect, 0, withAlpha(colors.accentHover, 0x99), 1);
    }
}

void TimelinePanel::paintPanelFeedback(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    if (dragMode == DragLayerBand) {
        painter.save();
        painter.clipRect({bounds.left, headRect.top, bounds.right, bounds.bottom});
        painter.fillRect(bandRect, withAlpha(colors.accent, 0x22));
        painter.strokeRRect(bandRect, 0, withAlpha(colors.accentHover, 0x99), 1);
        painter.restore();
    }
    const float x = xOfFrame(static_cast<double>(app.currentFrame));
    // A playhead scrolled out of the ruler's span is left out, or it would run through the columns
    // beside the tracks.
    if (between(x, rulerRect.left - 1, rulerRect.right + 1)) {
        painter.fillRect({x, timeBar.top + 4, x + 1, bounds.bottom}, colors.accent);
        painter.fillRRect({x - 5.5f, timeBar.top, x + 5.5f, timeBar.top + 13}, 3, colors.accent);
    }
    const auto [workStart, workEnd] = app.workFrames();
    const float a = columns().trackLeft + 1;
    // Clamping to the track area keeps the shade off the left columns. A work area that reaches
    // past one side lands on that side and leaves nothing to shade there.
    const float xs = std::clamp(xOfFrame(static_cast<double>(workStart)), a, bounds.right);
    const float xe = std::clamp(xOfFrame(static_cast<double>(workEnd)), a, bounds.right);
    const ui::theme::Color shade = withAlpha(colors.panel, 0x99);
    if (a < xs) painter.fillRect({a, rulerRect.bottom, xs, bounds.bottom}, shade);
    if (bounds.right > xe) painter.fillRect({xe, rulerRect.bottom, bounds.right, bounds.bottom}, shade);
    // A negative snapLine means no snap, while 0 is a valid target.
    if (dragMode != DragNone && snapLine >= 0) {
        const float sx = std::round(xOfFrame(static_cast<double>(snapLine)));
        if (between(sx, rulerRect.left - 1, rulerRect.right + 1)) {
            painter.fillRect({sx - 0.5f, rulerRect.top, sx + 0.5f, bounds.bottom}, colors.text);
        }
    }
}

void TimelinePanel::paintOverlays(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // Cleared first, so it stays empty when no tooltip is shown.
    tipBubble = {};
    if (dragMode == DragNone) {
        // The first zone under the pointer wins. Zones have to be collected before this runs, as
        // Tree::effectHeader does for effects with a reason.
        for (const auto& [zone, text] : tips) {
            const bool inside =
                hover.x >= zone.left && hover.x <= zone.right && hover.y >= zone.top && hover.y < zone.bottom;
            if (!inside) continue;
            const float w = painter.measure(text, ui::Font::Body) + 20;
            // The bubble is centred on the pointer but kept 8 pixels inside the panel. For text
            // wider than the panel the inner max keeps the bounds in order, and the bubble starts
            // at the left margin.
            const float x =
                std::clamp(hover.x - w / 2, bounds.left + 8, std::max(bounds.left + 8, bounds.right - 8 - w));
            const ui::Rect bubble{x, zone.bottom + 8, x + w, zone.bottom + 34};
            painter.popup(bubble, 8);
            tipBubble = bubble;
            painter.text(text, bubble, ui::Font::Body, colors.text, ui::Align::Center);
            break;
        }
    }
    if (dragMode == DragWhip) {
        painter.strokeLine(whipFrom, whipTo, colors.accent, ui::Stroke{1.5f});
        painter.pickWhip({whipTo.x - 7, whipTo.y - 7, whipTo.x + 7, whipTo.y + 7}, colors.accent);
    }
    if (app.draggingItem) {
        float y = 0;
        const ui::Point at{static_cast<float>(app.dragItemPos.x), static_cast<float>(app.dragItemPos.y)};
        // dropIndexAt hands back the line's height through y; a negative result means there is no
        // drop place here.
        if (dropIndexAt(at, &y) >= 0) {
            painter.fillRRect({rowsRect.left + 6, y - 1.5f, rowsRect.right - 6, y + 1.5f}, 1.5f, colors.accent);
            painter.circle({rowsRect.left + 6, y}, 4, colors.window);
        }
    }
}

}  // namespace oxle::app
