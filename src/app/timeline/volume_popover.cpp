// The monitor volume popover and the wheel step of the monitor volume.
#include "app/timeline/volume_popover.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "app/state/app_state.h"
#include "ui/painter.h"

namespace oxle::app {

// Changes the monitor level from a wheel step or from the popover's slider and mute box. Both
// routes write the application state, then call applyMonitorVolume, so the popover holds no level
// of its own and paint reads the state afresh. Paint also sets the track and mute row rectangles
// that the mouse handlers test, so hits follow the last drawn layout.
constexpr float kWidth = 232;
constexpr float kHeight = 92;

void stepMonitorVolume(AppState& app, float amount) {
    // Just the sign of amount counts, not its size. From 0.98 a step up is clamped to 1.0.
    app.volume = std::clamp(app.volume + (amount > 0 ? 0.05f : -0.05f), 0.0f, 1.0f);
    app.muted = false;
    app.applyMonitorVolume();
}

void VolumePopover::placeBelow(const ui::Rect& anchor, const ui::Rect& screen) {
    float left = anchor.centerX() - kWidth / 2;
    // With the screen starting at 0 and the anchor centred at 100, left would be 100 - 116 = -16
    // and becomes 8.
    if (left < screen.left + 8) {
        left = screen.left + 8;
    } else {
        left = std::min(left, screen.right - 8 - kWidth);
    }
    setBounds({left, anchor.bottom + 6, left + kWidth, anchor.bottom + 6 + kHeight});
}

void VolumePopover::setFrom(float x) {
    // The floor of 1 keeps a zero-width track from dividing by zero. On a 200 px track, 50 px in
    // gives 0.25.
    app.volume = std::clamp((x - track.left) / std::max(track.width(), 1.0f), 0.0f, 1.0f);
    app.muted = false;
    app.applyMonitorVolume();
}

std::string VolumePopover::percentText(float volume) {
    return std::to_string(std::llround(static_cast<double>(volume) * 100)) + " %";
}

void VolumePopover::paint(ui::Painter& painter) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float l = bounds.left, t = bounds.top, r = bounds.right;
    painter.popup(bounds, 14);
    painter.text("Volume", {l + 14, t + 8, l + 134, t + 30}, ui::Font::BodyMedium, colors.text, ui::Align::Left);
    painter.text(percentText(app.volume), {r - 74, t + 8, r - 14, t + 30}, ui::Font::Mono,
                 app.muted ? colors.text3 : colors.value, ui::Align::Right);
    track = {l + 16, t + 42, r - 16, t + 46};
    painter.fillRRect(track, 2, colors.raised);
    const float knob = track.left + track.width() * std::clamp(app.volume, 0.0f, 1.0f);
    painter.fillRRect({track.left, track.top, knob, track.bottom}, 2, app.muted ? colors.text3 : colors.accent);
    painter.circle({knob, track.centerY()}, dragging ? 7.5f : 6.5f, colors.text);
    muteRow = {l + 12, t + 60, r - 12, t + 84};
    const float m = muteRow.centerY();
    painter.checkbox({l + 14, m - 7, l + 28, m + 7}, app.muted, false);
    painter.text("Mute", {l + 36, muteRow.top, l + 116, muteRow.bottom}, ui::Font::Body, colors.text2, ui::Align::Left);
}

bool VolumePopover::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    if (ui::rectContains(muteRow, p)) {
        // The volume itself is left alone, so unmuting returns to the same level.
        app.muted = !app.muted;
        app.applyMonitorVolume();
    } else if (p.x >= track.left - 4 && p.x < track.right + 4 && p.y >= track.top - 10 && p.y < track.bottom + 10) {
        dragging = true;
        setFrom(p.x);
    }
    return true;
}

void VolumePopover::onMouseMove(const ui::MouseEvent& event) {
    // Only x matters here, so a drag goes on when the pointer leaves the thin track vertically.
    if (dragging) setFrom(event.x);
}

void VolumePopover::onMouseUp(const ui::MouseEvent&) { dragging = false; }

}  // namespace oxle::app
