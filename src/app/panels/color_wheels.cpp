// The colour wheels of the colour corrector: Lift, Gamma, Gain and Offset,
// each a disc with a hue ring, a puck for the colour (a point of the unit
// disc) and a value row for the master level.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "app/panels/color_grade_panel.h"
#include "platform/event.h"
#include "ui/painter.h"
#include "ui/painter_steps.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

using Id = ColorGradePanel::Id;

// 72 steps of 5 degrees plus the first colour again, so that the sweep closes without a seam.
constexpr int kRingColors = 73;

ui::Point wheelCentre(const ui::Rect& r) { return {r.centerX(), r.centerY()}; }

// Any id other than the first three gets the Offset label.
const char* wheelLabel(Id id) {
    switch (id) {
        case Id::Lift: return "Lift";
        case Id::Gamma: return "Gamma";
        case Id::Gain: return "Gain";
        default: return "Offset";
    }
}

// The hue ring's colours, one every 5 degrees clockwise from the right:
// the Rec.709 colour differences of that direction on the vectorscope
// (red-difference up, blue-difference right), scaled so the largest
// difference reaches 0.62 around a mid grey.
std::array<ui::theme::Color, kRingColors> ringColors(bool enabled) {
    std::array<ui::theme::Color, kRingColors> out{};
    for (int k = 0; k < kRingColors; ++k) {
        // Negative because the angle is measured with y upwards while the ring runs clockwise: k =
        // 18 is -90 degrees, straight down.
        const double t = -2 * std::numbers::pi * k / 72;
        const double cr = std::sin(t), cb = std::cos(t);
        const double d[3] = {1.5748 * cr, -0.1873 * cb - 0.4681 * cr, 1.8556 * cb};
        // Never zero, since the sine and cosine cannot vanish together.
        const double m = std::max({std::fabs(d[0]), std::fabs(d[1]), std::fabs(d[2])});
        std::uint32_t rgb = 0;
        for (int c = 0; c < 3; ++c) {
            // At k = 0 the differences are 0, -0.1873 and 1.8556. Divided by the largest they give
            // 0.5, 0.437 and 1.12, which is clamped to 1: the bytes 128, 112 and 255.
            const double v = std::clamp(0.5 + 0.62 * d[c] / m, 0.0, 1.0);
            // Shifting before each channel leaves red in the highest of the three bytes.
            rgb = (rgb << 8) | static_cast<std::uint32_t>(std::lround(v * 255));
        }
        const std::uint32_t alpha = enabled ? 255 : static_cast<std::uint32_t>(std::lround(0.25 * 255));
        out[static_cast<std::size_t>(k)] = (alpha << 24) | rgb;
    }
    return out;
}

}  // namespace

void ColorGradePanel::paintWheels(ui::Painter& p) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool any = !targets().empty();
    // A mutable copy because wheelOf takes a non-const grade; painting changes nothing in it.
    core::grade::Grade g = current();
    const auto ring = ringColors(any);
    for (const WheelSlot& slot : wheels) {
        const ui::Point z = wheelCentre(slot.wheelRect);
        const float r = slot.wheelRect.width() / 2;
        p.text(wheelLabel(slot.id), slot.labelRect, ui::Font::Small, any ? colors.text3 : colors.textDisabled,
               ui::Align::Center);
        p.circle(z, r, colors.raised);
        ui::strokeSweepCircle(p, z, r - 3, 3.5f, ring);
        const ui::theme::Color cross = any ? colors.hairline : colors.textDisabled;
        p.hairline({z.x - (r - 10), z.y}, {z.x + (r - 10), z.y}, cross);
        p.hairline({z.x, z.y - (r - 10)}, {z.x, z.y + (r - 10)}, cross);

        // The result is dereferenced directly, so a slot must carry one of the four wheel ids.
        const core::grade::Wheel& wheel = *wheelOf(g, slot.id);
        // The unit disc is scaled to r - 9 px, with y turned upwards. For r = 40, a puck at (0.5,
        // 0.5) sits 15.5 px right of and above the centre.
        const ui::Point puck{z.x + (r - 9) * static_cast<float>(wheel.x), z.y - (r - 9) * static_cast<float>(wheel.y)};
        if (wheel.x != 0 || wheel.y != 0) {
            p.strokeLine(z, puck, any ? colors.text3 : colors.textDisabled, {.width = 1});
        }
        // A dragged puck stays highlighted after the pointer leaves its wheel.
        const bool hot = ui::rectContains(slot.wheelRect, pointer) || (dragKind == 2 && dragId == slot.id);
        // A puck on which the targets disagree is drawn dimmer, since it shows the first target's
        // position only.
        const ui::theme::Color puckColor = !any                  ? colors.textDisabled
                                           : wheelMoved(slot.id) ? colors.text3
                                                                 : colors.text;
        p.circle(puck, hot ? 6.5f : 5.5f, puckColor);
        // The smaller inner circle turns the puck into a 2 px thick ring.
        p.circle(puck, hot ? 4.5f : 3.5f, colors.raised);

        // The text entry covers this value row. The skip has to come after the disc and puck,
        // which are still wanted.
        if (entry->visible && editWheel && editId == slot.id) continue;
        const bool lit = any && (ui::rectContains(slot.valueRect, pointer) || (dragKind == 3 && dragId == slot.id));
        p.fillRRect(slot.valueRect, 6, lit ? colors.control : colors.raised);
        std::string shown = "Mixed";
        if (!mixed(slot.id)) {
            char buffer[32];
            // Without this a small negative master such as -0.004 would print as "-0.00".
            const double m = std::fabs(wheel.master) < 0.005 ? 0.0 : wheel.master;
            std::snprintf(buffer, sizeof buffer, "%.2f", m);
            shown = buffer;
        }
        p.text(shown, slot.valueRect, ui::Font::Mono, any ? colors.value : colors.textDisabled, ui::Align::Center);
    }
}

bool ColorGradePanel::pressWheels(const ui::MouseEvent& event) {
    const ui::Point at{event.x, event.y};
    for (const WheelSlot& slot : wheels) {
        const ui::Point z = wheelCentre(slot.wheelRect);
        const float r = slot.wheelRect.width() / 2;
        const Id wheelId = slot.id;
        // A round test, so the corners of the wheel's square do not count as the disc.
        if (std::hypot(at.x - z.x, at.y - z.y) <= r) {
            if (event.clicks == 2) {
                // Centres the puck in every target and leaves the master alone.
                change(
                    [wheelId](core::grade::Grade& g) {
                        core::grade::Wheel* w = wheelOf(g, wheelId);
                        w->x = 0;
                        w->y = 0;
                    },
                    "Color Corrector");
            } else {
                // The press only records where the first target's puck was; dragPuck works out
                // each later position from this start, so rounding does not build up over a drag.
                core::grade::Grade g = current();
                const core::grade::Wheel& w = *wheelOf(g, wheelId);
                dragKind = 2;
                dragId = wheelId;
                pressPoint = at;
                dragStart[0] = w.x;
                dragStart[1] = w.y;
                dragMoved = false;
            }
            return true;
        }
        if (ui::rectContains(slot.valueRect, at)) {
            if (event.clicks == 2) {
                // For a wheel id the value is the master, so the puck keeps its place.
                setValue(wheelId, 0);
            } else {
                dragKind = 3;
                dragId = wheelId;
                pressPoint = at;
                // A master has one number, so the second start value is not used for this kind of
                // drag.
                dragStart[0] = value(current(), wheelId);
                dragMoved = false;
            }
            return true;
        }
    }
    return false;
}

void ColorGradePanel::dragPuck(const ui::MouseEvent& event) {
    // Command gives fine and Shift coarse movement; Command wins when both are held.
    const double f = (event.mods & platform::kModCommand) ? 0.1 : (event.mods & platform::kModShift) ? 4.0 : 1.0;
    double travel = 2.5;
    for (const WheelSlot& slot : wheels) {
        // The pointer travels 2.5 times as far as the puck. For a wheel of radius 40 the puck
        // reaches the edge after 77.5 px, or about 19 px with Shift. The minimum of 20 keeps a
        // small wheel from becoming too sensitive.
        if (slot.id == dragId) travel = 2.5 * std::max(slot.wheelRect.width() / 2 - 9, 20.0f);
    }
    double x = dragStart[0] + f * (pointer.x - pressPoint.x) / travel;
    // Subtracted because screen y grows downwards and the puck's y upwards.
    double y = dragStart[1] - f * (pointer.y - pressPoint.y) / travel;
    const double length = std::hypot(x, y);
    // Beyond the unit disc the puck is pulled back to its edge in the same direction: (1.2, 0.9)
    // has length 1.5 and becomes (0.8, 0.6).
    if (length > 1) {
        x /= length;
        y /= length;
    }
    const Id wheelId = dragId;
    // Writes the same absolute position to every target, so targets that disagreed agree after the
    // first move.
    change(
        [wheelId, x, y](core::grade::Grade& g) {
            core::grade::Wheel* w = wheelOf(g, wheelId);
            w->x = x;
            w->y = y;
        },
        "Color Corrector");
}

}  // namespace oxle::app
