// The range row: two number properties shown as the two knobs of one track,
// with a value field and a caption under each end.
#include "app/rows/row_painter.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"
#include "ui/theme.h"
#include "ui/widget.h"

#include <algorithm>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Icon;
using ui::Rect;

// An enabled expression with empty text counts as off, both for the value shown and for the colour
// of its field.
bool expressionOn(const core::Property& property) {
    return property.expressionEnabled && !property.expression.empty();
}

// The shown value: through the expression and modifiers when they apply.
core::Value shownValue(const AppState& state, const core::PropertyRef& ref, const core::Property& property) {
    const core::Time time = state.time();
    // The full evaluation needs the project and the ref; a plain property is read directly.
    if (expressionOn(property) || property.hasModifiers())
        return core::propertyValue(state.project, ref, property, time);
    return property.valueAt(time);
}

// Anything but a double counts as 0, so a knob can still be placed.
double numberOf(const core::Value& value) {
    const auto* number = std::get_if<double>(&value);
    return number ? *number : 0;
}

}  // namespace

PropertyUi::Row PropertyUi::paintRange(ui::Painter& painter, const AppState& state, const core::PropertyRef& low,
                                       const core::PropertyRef& high, const char* label, const Rect& rect,
                                       float indent, float valueX, bool nav) {
    const float L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    const float H = B - T;
    Row row;
    row.ref = low;
    row.zRef = high;
    // rect is only the label line; the row needs more. With T = 0 and H = 24 the track is centred
    // at 36, the fields span 50 to 70, the captions 71 to 85, and the row ends at 86. Refs and
    // height are set before the check below, so an unresolved pair still takes up its space, with
    // no fields and no entry in rangeHits.
    row.rect = {L, T, R, T + 3 * H + 14};
    const core::Property* lowProperty = core::resolve(state.project, low);
    const core::Property* highProperty = core::resolve(state.project, high);
    if (!lowProperty || !highProperty) return row;
    const ui::theme::Colors& colors = ui::theme::colors();
    const float a = indent, b = valueX;

    const bool keyed = !lowProperty->keys.empty() || !highProperty->keys.empty();
    row.keyBox = {L + a, T, L + a + 18, B};
    painter.icon(Icon::Stopwatch, row.keyBox, keyed ? colors.accent : under(row.keyBox) ? colors.text : colors.text3, 13);

    const std::string name = label ? std::string(label) : lowProperty->name;
    // The right edge never falls left of the left one, so elide gets a width of 0 at worst, not a
    // negative one.
    const float labelLeft = L + a + 24, labelRight = std::max(labelLeft, b - 6);
    painter.text(painter.elide(name, Font::Body, labelRight - labelLeft), {labelLeft, T, labelRight, B}, Font::Body,
                 colors.text2, Align::Left);

    // Both knobs share one scale, taken from the low property's description. A missing description
    // or limit falls back to 0 and 1.
    const core::EffectParamDesc* desc = core::findEffectParam(lowProperty->match);
    const double min = desc && desc->min ? *desc->min : 0;
    const double max = desc && desc->max ? *desc->max : 1;
    const core::Value lowValue = shownValue(state, low, *lowProperty);
    const core::Value highValue = shownValue(state, high, *highProperty);

    // The track stays at least 74 wide, even if a narrow row makes it run past R.
    const Rect track{L + a + 30, B + H / 2 - 1, std::max(L + a + 104, R - 16), B + H / 2 + 1};
    painter.fillRRect(track, 1, colors.control);
    const auto xOf = [&](double v) {
        // With limits 0 and 200, a value of 50 gives 0.25, which on a track from 30 to 230 is x =
        // 80. Values outside the limits stop at the ends, and the 1e-9 floor avoids dividing by
        // zero when the limits are equal.
        const double share = std::clamp((v - min) / std::max(max - min, 1e-9), 0.0, 1.0);
        return track.left + track.width() * static_cast<float>(share);
    };
    const float lowX = xOf(numberOf(lowValue)), highX = xOf(numberOf(highValue));
    // Sorting the two ends keeps the rectangle valid when the low value exceeds the high one.
    painter.fillRect({std::min(lowX, highX), track.top, std::max(lowX, highX), track.bottom}, colors.text3);

    const float centre = track.centerY();
    const auto knob = [&](float x, bool isHigh) {
        // A dragged knob stays lit after the pointer leaves it. The low ref names the row and
        // rangeDragHigh the end, so the other knob is not lit by the drag.
        const bool dragged = rangeDragOn && sameProperty(rangeLow, low) && rangeDragHigh == isHigh;
        const bool hot = dragged || ui::rectContains({x - 8, centre - 9, x + 8, centre + 9}, mouse);
        painter.circle({x, centre}, hot ? 6.5f : 5.5f, hot ? colors.text : colors.text2);
    };
    knob(lowX, false);
    // Painted second, so the high knob covers the low one where they meet.
    knob(highX, true);
    // Records the track exactly as painted, with both refs, so a hit can be matched to this
    // geometry.
    rangeHits.push_back({low, track, high});

    const auto field = [&](const core::PropertyRef& ref, const core::Property& property, const core::Value& value,
                           bool atRight) {
        const std::string text = formatValue(property, value, 0);
        // A text measuring 50 gives a box 64 wide; one measuring 30 gets the minimum of 56. The
        // right box grows leftwards from the track's end.
        const float w = std::max(56.0f, painter.measure(text, Font::Mono) + 14);
        const float x = atRight ? track.right - w : track.left;
        const Rect box{x, B + H + 2, x + w, B + 2 * H - 2};
        // While this value is being typed the open editor takes the place of the painted box and
        // is moved on every paint, so it follows the row. The caption is still painted.
        if (editor && sameProperty(editRef, ref)) {
            editor->setBounds({x, box.top, x + std::max(64.0f, w + 16), box.bottom});
        } else {
            const bool dragged = drag.active && sameProperty(drag.ref, ref);
            painter.fillRRect(box, 6, under(box) || dragged ? colors.control : colors.raised);
            painter.text(text, {x + 7, box.top, box.right - 7, box.bottom}, Font::Mono,
                         expressionOn(property) ? colors.dangerSoft : colors.value, Align::Center);
        }
        painter.text(property.name, {x - 10, box.bottom + 1, x + w + 10, box.bottom + 15}, Font::Small, colors.text3,
                     Align::Center);
        return box;
    };
    // The low box goes into fields and the high one into zBox, matching ref and zRef.
    row.fields.push_back(field(low, *lowProperty, lowValue, false));
    row.zBox = field(high, *highProperty, highValue, true);

    // Called once the boxes are stored, as it receives the row.
    row.resetBox = paintRowReset(painter, state, row, rect, nav);

    if (nav && keyed) {
        const core::Time time = state.time();
        row.navBox = {R - 58, T, R - 4, B};
        painter.icon(Icon::TriangleLeft, {R - 58, T, R - 42, B}, colors.text2, 8);
        // One diamond serves both properties: a key on either at this time lights it.
        const bool atKey = lowProperty->keyframeAt(time) || highProperty->keyframeAt(time);
        painter.diamond({row.navBox.centerX(), row.navBox.centerY()}, 10, atKey ? colors.keyframe : colors.neutral,
                        0);
        painter.icon(Icon::TriangleRight, {R - 20, T, R - 4, B}, colors.text2, 8);
    }
    return row;
}

}  // namespace oxle::app
