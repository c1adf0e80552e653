/*
 * Measures, paints and handles presses for two widgets. The width constants used for measuring
 * must agree with the offsets used for painting, since owners size the widgets by preferredWidth.
 * In Segmented, painting and hit testing both go through segmentRect, so a click lands on the
 * segment that is drawn there. Callbacks run from a local copy and come last, because they may
 * destroy the widget.
 */
#include "ui/button.h"

#include <algorithm>

#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

constexpr float kIconOnlyWidth = 30;
constexpr float kLabelWithIconMargin = 46;
constexpr float kLabelMargin = 28;
constexpr float kStrongRadius = 9;  // Accent and Contrast
constexpr float kRadius = 8;
constexpr float kAccentPressedShade = 0.85f;
constexpr float kContrastHoverShade = 0.92f;
constexpr float kContrastPressedShade = 0.8f;
constexpr float kSmallIconSize = 14;
constexpr float kIconSize = 16;

constexpr float kSegmentMargin = 20;
constexpr float kSegmentGap = 2;
constexpr float kTrackInset = 3;
constexpr float kTrackRadius = 10;
constexpr float kSegmentRadius = 8;

struct ButtonLook {
    Color fill = 0;
    Color text = 0;
    float radius = kRadius;
};

// Picks the colours from the style and state. Pressed wins over hover for Contrast, and a disabled
// button never counts as hovered.
ButtonLook lookOf(const Button& b) {
    const theme::Colors& c = theme::colors();
    const bool hover = b.enabled && b.hovered();
    ButtonLook look;
    switch (b.style) {
        case ButtonStyle::Accent:
            look = {b.pressed ? theme::shade(c.accent, kAccentPressedShade) : c.accent, c.onAccent, kStrongRadius};
            break;
        case ButtonStyle::Contrast: {
            Color fill = c.inverse;
            if (b.pressed) {
                fill = theme::shade(c.inverse, kContrastPressedShade);
            } else if (hover) {
                fill = theme::shade(c.inverse, kContrastHoverShade);
            }
            look = {fill, c.onInverse, kStrongRadius};
            break;
        }
        case ButtonStyle::Normal: look = {hover ? c.controlHover : c.control, c.text, kRadius}; break;
        // Colour 0 stands for no fill; Button::paint then skips the background.
        case ButtonStyle::Flat: look = {hover ? c.hoverTint : Color{0}, c.text2, kRadius}; break;
        case ButtonStyle::Toggle:
            if (b.on) {
                look = {c.control, c.text, kRadius};
            } else {
                look = {hover ? c.hoverTint : Color{0}, c.text2, kRadius};
            }
            break;
        // The style is a plain integer, so values outside the enum can arrive and get bare text.
        default: look = {0, c.text, kRadius}; break;
    }
    // Comes after the switch so that it overrides the text colour of whichever style was chosen.
    if (!b.enabled) look.text = c.textDisabled;
    return look;
}

}  // namespace

float Button::preferredWidth() const {
    if (label.empty()) return kIconOnlyWidth;
    return measureText(label, Font::BodyMedium) + (hasIcon ? kLabelWithIconMargin : kLabelMargin);
}

void Button::paint(Painter& painter) {
    const ButtonLook look = lookOf(*this);
    if (look.fill != 0) painter.fillRRect(bounds, look.radius, look.fill);
    const Rect& b = bounds;
    if (!label.empty() && hasIcon) {
        // The icon's box is 16 wide and starts at 10, and the label runs from 30 to 12 before the
        // right edge. That takes 42 besides the label, within the 46 that preferredWidth adds.
        painter.icon(icon, {b.left + 10, b.top, b.left + 26, b.bottom}, look.text, kSmallIconSize);
        painter.text(label, {b.left + 30, b.top, b.right - 12, b.bottom}, Font::BodyMedium, look.text, Align::Left);
    } else if (!label.empty()) {
        painter.text(label, b, Font::BodyMedium, look.text, Align::Center);
    } else if (hasIcon) {
        painter.icon(icon, b, look.text, kIconSize);
    }
}

bool Button::onMouseDown(const MouseEvent& event) {
    if (event.button != 1 || !enabled) return false;
    pressed = true;
    return true;
}

void Button::onMouseUp(const MouseEvent& event) {
    pressed = false;
    // Releasing outside the button drops the click, though pressed is cleared either way.
    if (!rectContains(bounds, {event.x, event.y}) || !onClick) return;
    // Last, from a copy: the action may delete this button.
    const auto action = onClick;
    action();
}

// Each label adds its margin and one gap, the last one too. Labels 40 and 60 wide need 6 + 62 + 82
// = 150.
float Segmented::preferredWidth() const {
    float w = 2 * kTrackInset;
    for (const std::string& l : labels) w += measureText(l, Font::Body) + kSegmentMargin + kSegmentGap;
    return w;
}

Rect Segmented::segmentRect(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= labels.size()) return {};
    // Width beyond the preferred one is shared equally. At 170, labels 40 and 60 wide get 10 more
    // each and span 3 to 73 and 75 to 165 from the left edge. Bounds that are too narrow make this
    // negative and shrink the segments.
    const float extra = (bounds.width() - preferredWidth()) / static_cast<float>(labels.size());
    float x = bounds.left + kTrackInset;
    for (int j = 0; j < index; ++j) {
        x += measureText(labels[static_cast<std::size_t>(j)], Font::Body) + kSegmentMargin + extra + kSegmentGap;
    }
    const float natural = measureText(labels[static_cast<std::size_t>(index)], Font::Body) + kSegmentMargin;
    return {x, bounds.top + kTrackInset, x + natural + extra, bounds.bottom - kTrackInset};
}

int Segmented::indexAt(float x) const {
    for (int i = 0; static_cast<std::size_t>(i) < labels.size(); ++i) {
        const Rect r = segmentRect(i);
        // Both ends are inclusive and the first match wins, so with segments at 3 to 73 and 75 to
        // 165, x = 75 still selects segment 0.
        if (r.left <= x && x <= r.right + kSegmentGap) return i;
    }
    return -1;
}

void Segmented::paint(Painter& painter) {
    const theme::Colors& c = theme::colors();
    painter.fillRRect(bounds, kTrackRadius, c.raised);
    const int count = static_cast<int>(labels.size());
    // An index out of range draws no highlight.
    if (selected >= 0 && selected < count) painter.fillRRect(segmentRect(selected), kSegmentRadius, c.control);
    for (int i = 0; i < count; ++i) {
        const bool chosen = i == selected;
        painter.text(labels[static_cast<std::size_t>(i)], segmentRect(i), chosen ? Font::BodyMedium : Font::Body,
                     chosen ? c.text : c.text2, Align::Center);
    }
}

bool Segmented::onMouseDown(const MouseEvent& event) {
    const int index = indexAt(event.x);
    if (index < 0) return false;
    selected = index;
    if (onChange) {
        const auto report = onChange;
        report(index);
    }
    return true;
}

}  // namespace oxle::ui
