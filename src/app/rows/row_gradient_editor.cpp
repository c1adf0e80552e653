// The gradient editor of a row: the colour strip with one handle per stop,
// the selected stop's swatch and position, the remove cross and, for the
// colorama palette, its presets button; and storing edited stops back.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "ui/painter.h"
#include "ui/theme.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Icon;
using ui::Rect;
using ui::theme::Color;

// Drops the stop's alpha, so the handles and the left half of the swatch show a stop's colour even
// when its alpha is 0; withRealAlpha keeps it for the half over the checkerboard.
Color opaque(const core::Color& c) {
    return ui::toColor({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1.0f});
}

Color withRealAlpha(const core::Color& c) {
    return ui::toColor(
        {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), static_cast<float>(c.a)});
}

// The stored selection can be larger than the list after stops were removed, so it is pulled back
// to the last index: 5 with 3 stops becomes 2. An empty list also gives 0, which is no valid index
// then, so paintGradient tests for emptiness before it indexes.
std::int32_t clampedSelection(std::int32_t selected, std::size_t count) {
    if (count == 0) return 0;
    return std::clamp(selected, 0, static_cast<std::int32_t>(count) - 1);
}

}  // namespace

// Paints the value at the current time and appends one GradientHit to gradientHits, the list
// mouseDown tests presses against. Returns the height it used, or 0 without a hit record when the
// property no longer resolves.
float PropertyUi::paintGradient(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const Rect& rect,
                                float indent) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return 0;
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::Value value = property->valueAt(state.time());
    const auto* text = std::get_if<std::string>(&value);
    const std::vector<core::GradientStop> stops = core::parseGradient(text ? *text : std::string());

    // A reference, so the clamped index is stored back as the selection of this gradient and not
    // just used for this paint.
    std::int32_t& selectedEntry = selectedStops[exprKey(ref)];
    selectedEntry = clampedSelection(selectedEntry, stops.size());
    const std::int32_t selected = selectedEntry;

    const float L = rect.left, T = rect.top, R = rect.right;
    const float F = L + indent + 6;
    GradientHit hit;
    hit.ref = ref;
    // The strip is at most 240 wide, ends 14 before the row's right edge and is at least 80 wide.
    // With F = 60, R = 200 gives min(300, 186) = 186 as the right edge, while R = 120 gives
    // max(140, 106) = 140.
    hit.strip = {F, T + 3, std::max(F + 80, std::min(F + 240, R - 14)), T + 13};
    paintGradientStrip(painter, hit.strip, stops, gradientSpace(state, ref), 3);
    painter.strokeRRect(hit.strip, 3, under(hit.strip) ? colors.text3 : colors.hairline, 1);

    const float stripRight = hit.strip.right;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        // The handle is 8 wide and centred on its stop: on a strip from 60 to 300 a stop at 0.5
        // lies at 180, so its handle runs from 176 to 184.
        const float x = F + (stripRight - F) * static_cast<float>(stops[i].pos) - 4;
        const Rect handle{x, T + 15, x + 8, T + 24};
        painter.fillRRect(handle, 2, opaque(stops[i].color));
        if (static_cast<std::int32_t>(i) == selected)
            painter.strokeRRect(handle, 2, colors.accent, 1.5f);
        else
            painter.strokeRRect(handle, 2, under(handle, 3) ? colors.text : colors.text3, 1);
        // The handles are stored in stop order, because mouseDown takes the index in this list as
        // the index of the stop.
        hit.stops.push_back(handle);
    }

    const core::Color shown = stops.empty() ? core::Color{} : stops[static_cast<std::size_t>(selected)].color;
    hit.swatch = {F, T + 32, F + 30, T + 46};
    painter.save();
    painter.clipRRect(hit.swatch, 6);
    painter.fillRect(hit.swatch, opaque(shown));
    const Rect half{hit.swatch.centerX(), hit.swatch.top, hit.swatch.right, hit.swatch.bottom};
    painter.checkerboard(half, 4, 0xff8c8c8c, 0xff5e5e5e);
    painter.fillRect(half, withRealAlpha(shown));
    painter.restore();
    painter.strokeRRect(hit.swatch, 6, under(hit.swatch) ? colors.text3 : colors.hairline, 1);

    // With two stops or fewer hit.remove stays empty, and an empty box takes no press, so the
    // cross cannot bring a gradient below two stops.
    if (stops.size() >= 3) {
        hit.remove = {stripRight - 18, T + 30, stripRight, T + 48};
        painter.icon(Icon::Close, hit.remove, under(hit.remove) ? colors.text : colors.text3, 9);
    }

    char position[32];
    std::snprintf(position, sizeof position, "%.3f", stops.empty() ? 0.0 : stops[static_cast<std::size_t>(selected)].pos);
    const float w = std::max(52.0f, painter.measure(position, Font::Mono) + 14);
    const float right = hit.remove.isEmpty() ? stripRight : hit.remove.left - 4;
    hit.position = {right - w, T + 30, right, T + 48};
    // Keeps the field lit while its number is being dragged, even when the pointer has left the
    // box.
    const bool scrubbing = stopDragOn && !stopDragOnStrip && stopGradient == ref;
    painter.fillRRect(hit.position, 6, under(hit.position) || scrubbing ? colors.control : colors.raised);
    painter.text(position, {hit.position.left + 7, hit.position.top, hit.position.right - 7, hit.position.bottom},
                 Font::Mono, colors.value, Align::Right);

    if (property->match == "colorama.palette" && !unavailable) {
        const float left = hit.swatch.right + 8;
        const Rect presets{left, T + 30, left + painter.measure("Presets", Font::Body) + 30, T + 48};
        // Without 6 px of room before the position field the button is left out; hit.presets then
        // stays empty, so nothing invisible can be pressed.
        if (presets.right <= hit.position.left - 6) {
            hit.presets = presets;
            painter.fillRRect(presets, 6, under(presets) ? colors.control : colors.raised);
            painter.text("Presets", {presets.left + 8, presets.top, presets.right - 18, presets.bottom}, Font::Body,
                         colors.text, Align::Left);
            painter.icon(Icon::DisclosureOpen, {presets.right - 18, presets.top, presets.right - 4, presets.bottom},
                         colors.text3, 10);
        }
    }

    const float captionWidth = painter.measure("Position", Font::Body);
    const float captionX = hit.position.left - 8 - captionWidth;
    if (captionX > (hit.presets.isEmpty() ? hit.swatch.right : hit.presets.right) + 8)
        painter.text("Position", {captionX, T + 28, captionX + captionWidth, T + 50}, Font::Body, colors.text3,
                     Align::Left);

    gradientHits.push_back(std::move(hit));
    return 52;
}

// Sorts the stops by position before storing them at the current time. `keep` is the index, in the
// list as passed, of the stop to leave selected; -1 keeps the old selection number, clamped to the
// new length. It opens no undo step itself: the callers here already have one open.
void PropertyUi::writeGradient(AppState& state, const core::PropertyRef& ref, std::vector<core::GradientStop> stops,
                               std::int32_t keep) {
    std::vector<std::size_t> order(stops.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The stable sort leaves stops at the same position in the order they were passed, so two
    // stops at 0.5 do not swap from one write to the next.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return stops[a].pos < stops[b].pos; });
    std::vector<core::GradientStop> sorted;
    sorted.reserve(stops.size());
    std::int32_t kept = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        // Finds where the kept stop ended up. With positions 0.7, 0.5 and 1 and keep = 0 the order
        // is 1, 0, 2, so the selection becomes 1.
        if (keep >= 0 && order[i] == static_cast<std::size_t>(keep)) kept = static_cast<std::int32_t>(i);
        sorted.push_back(stops[order[i]]);
    }
    state.setValue(ref, core::Value{core::formatGradient(sorted)}, state.time());
    std::int32_t& selected = selectedStops[exprKey(ref)];
    selected = kept >= 0 ? kept : clampedSelection(selected, sorted.size());
}

}  // namespace oxle::app
