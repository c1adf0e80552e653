#include "ui/color_picker.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <utility>

#include "base/ascii.h"
#include "platform/clipboard.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

// "#" and the digits, built by appending: GCC 12 at -O3 takes "#" + text for
// an overlapping copy (a false -Wrestrict).
std::string hashed(const std::string& digits) {
    std::string text;
    text.reserve(digits.size() + 1);
    text += '#';
    text += digits;
    return text;
}

constexpr float kPickerWidth = 236;
constexpr float kHeightWithAlpha = 290;
constexpr float kPickerHeight = 252;
constexpr float kSquare = 180;
constexpr float kAlphaSpan = 212;
constexpr float kHueLimit = 0.9999f;
constexpr float kPickerGap = 6;
constexpr float kPickerEdge = 8;
constexpr std::size_t kHexDigits = 6;
// Behind alpha: 6 px squares, the top-left one dark.
constexpr float kChecker = 6;
constexpr Color kCheckerDark = 0xFF5E5E5E;
constexpr Color kCheckerLight = 0xFF8C8C8C;
constexpr Color kWhite = 0xFFFFFFFF;

}  // namespace

Hsv rgbToHsv(float r, float g, float b) {
    const float max = std::max({r, g, b});
    const float min = std::min({r, g, b});
    const float delta = max - min;
    Hsv out;
    out.value = max;
    out.saturation = max > 0 ? delta / max : 0;
    if (!(delta > 0)) return out;
    float h = 0;
    if (max == r) {
        h = std::fmod((g - b) / delta, 6.0f);
    } else if (max == g) {
        h = (b - r) / delta + 2;
    } else {
        h = (r - g) / delta + 4;
    }
    h *= 60;
    if (h < 0) h += 360;
    out.hue = h;
    return out;
}

Color4f hsvToRgb(float hue, float saturation, float value) {
    const float h = std::fmod(hue, 360.0f) / 60;
    const float c = value * saturation;
    const float x = c * (1 - std::fabs(std::fmod(h, 2.0f) - 1));
    float r = 0, g = 0, b = 0;
    if (h < 1) {
        r = c, g = x;
    } else if (h < 2) {
        r = x, g = c;
    } else if (h < 3) {
        g = c, b = x;
    } else if (h < 4) {
        g = x, b = c;
    } else if (h < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    const float m = value - c;
    return {r + m, g + m, b + m, 1};
}

std::string hexOf(const Color4f& color) {
    const Color c = toColor(color);
    char text[8];
    std::snprintf(text, sizeof text, "%02X%02X%02X", (c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF);
    return text;
}

std::function<void(ColorPicker::ColorCallback)>& ColorPicker::eyedropper() {
    static std::function<void(ColorCallback)> hook;
    return hook;
}

ColorPicker::ColorPicker(Color4f colour, ColorCallback change, std::function<void()> close)
    : onChange(std::move(change)), onClose(std::move(close)) {
    const Hsv hsv = rgbToHsv(colour.r, colour.g, colour.b);
    hue = hsv.hue;
    saturation = hsv.saturation;
    value = hsv.value;
    alpha = colour.a;
}

ColorPicker::~ColorPicker() {
    if (onClose) {
        const auto close = std::move(onClose);
        close();
    }
}

Color4f ColorPicker::color() const {
    Color4f c = hsvToRgb(hue, saturation, value);
    c.a = alpha;
    return c;
}

std::string ColorPicker::hexNow() const { return hexOf(color()); }

float ColorPicker::height() const { return showAlpha ? kHeightWithAlpha : kPickerHeight; }

float ColorPicker::rowY() const { return bounds.top + (showAlpha ? 234 : 206); }

Rect ColorPicker::svRect() const { return {bounds.left + 12, bounds.top + 12, bounds.left + 192, bounds.top + 192}; }
Rect ColorPicker::hueRect() const { return {bounds.left + 204, bounds.top + 12, bounds.left + 224, bounds.top + 192}; }
Rect ColorPicker::alphaRect() const {
    return {bounds.left + 12, bounds.top + 206, bounds.left + 224, bounds.top + 222};
}
Rect ColorPicker::previewRect() const { return {bounds.left + 12, rowY(), bounds.left + 48, rowY() + 28}; }
Rect ColorPicker::hexField() const { return {bounds.left + 56, rowY(), bounds.left + 148, rowY() + 28}; }
Rect ColorPicker::dropperRect() const { return {bounds.right - 40, rowY(), bounds.right - 12, rowY() + 28}; }

void ColorPicker::placeNear(const Rect& anchor, const Rect& area) {
    const float h = height();
    float y = anchor.bottom + kPickerGap;
    if (y + h > area.bottom - kPickerEdge) y = std::max(anchor.top - h - kPickerGap, kPickerEdge);
    const float x = std::min(area.right - kPickerWidth - kPickerEdge, anchor.left);
    setBounds({x, y, x + kPickerWidth, y + h});
}

void ColorPicker::report() {
    if (onChange) {
        const auto change = onChange;
        change(color());
    }
}

void ColorPicker::update(Point p) {
    switch (dragPart) {
        case 1:
            saturation = std::clamp((p.x - (bounds.left + 12)) / kSquare, 0.0f, 1.0f);
            value = 1 - std::clamp((p.y - (bounds.top + 12)) / kSquare, 0.0f, 1.0f);
            break;
        case 2: hue = 360 * std::clamp((p.y - (bounds.top + 12)) / kSquare, 0.0f, kHueLimit); break;
        case 3: alpha = std::clamp((p.x - (bounds.left + 12)) / kAlphaSpan, 0.0f, 1.0f); break;
        default: return;
    }
    report();
}

void ColorPicker::setRgb(float r, float g, float b) {
    const Hsv hsv = rgbToHsv(r, g, b);
    if (hsv.saturation != 0) hue = hsv.hue;
    saturation = hsv.saturation;
    value = hsv.value;
}

void ColorPicker::beginHex() {
    if (!editing) {
        saved = {hue, saturation, value, alpha};
        hex.text = hexNow();
    }
    editing = true;
    hex.selectAll();
    requestFocus();
}

bool ColorPicker::applyHex() {
    std::string digits = hex.text;
    if (digits.size() == 3) digits = {digits[0], digits[0], digits[1], digits[1], digits[2], digits[2]};
    if (digits.size() != kHexDigits) return false;
    std::uint32_t rgb = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), rgb, 16);
    if (ec != std::errc() || end != digits.data() + digits.size()) return false;
    setRgb(static_cast<float>((rgb >> 16) & 0xFF) / 255, static_cast<float>((rgb >> 8) & 0xFF) / 255,
           static_cast<float>(rgb & 0xFF) / 255);
    report();
    return true;
}

void ColorPicker::endHex(bool apply) {
    if (!editing) return;
    editing = false;
    if (apply) {
        applyHex();
    } else {
        const Hsva now{hue, saturation, value, alpha};
        if (!(saved == now)) {
            hue = saved.hue;
            saturation = saved.saturation;
            value = saved.value;
            alpha = saved.alpha;
            report();
        }
    }
    hex.clear();
    hexDragging = false;
    if (focused()) root()->setFocus(nullptr);
}

std::size_t ColorPicker::hexIndexAt(float x) const {
    return nearestBoundary(hex.text, Font::Mono, bounds.left + 64 + measureText("#", Font::Mono), x);
}

bool ColorPicker::onMouseDown(const MouseEvent& event) {
    const Point p{event.x, event.y};
    const Rect field = hexField();
    if (p.x >= field.left && p.x <= field.right && p.y >= field.top && p.y < field.bottom) {
        if (!editing) {
            beginHex();
        } else if (event.clicks < 2) {
            hex.placeCaret(hexIndexAt(p.x), (event.mods & platform::kModShift) != 0);
            hexDragging = true;
        } else {
            hex.selectAll();
        }
        return true;
    }
    endHex(true);
    if (eyedropper() && rectContains(dropperRect(), p)) {
        // The picker closes first; the hook and the callback run from copies.
        const ColorCallback change = onChange;
        const auto hook = eyedropper();
        if (Root* r = root()) r->closePopup(this);
        hook(change);
        return true;
    }
    const float x = p.x - bounds.left, y = p.y - bounds.top;
    const bool rows = y >= 6 && y < 198;
    if (rows && x >= 6 && x <= 198) {
        dragPart = 1;
    } else if (rows && x >= 198 && x <= 230) {
        dragPart = 2;
    } else if (showAlpha && x >= 8 && x < 228 && y >= 200 && y < 228) {
        dragPart = 3;
    } else {
        return true;
    }
    update(p);
    return true;
}

void ColorPicker::onMouseMove(const MouseEvent& event) {
    if (hexDragging && editing) hex.placeCaret(hexIndexAt(event.x), true);
    if (dragPart != 0) update({event.x, event.y});
}

void ColorPicker::onMouseUp(const MouseEvent&) {
    dragPart = 0;
    hexDragging = false;
}

bool ColorPicker::onKey(const KeyEvent& event) {
    using platform::Key;
    if (!editing) return false;
    const bool shift = (event.mods & platform::kModShift) != 0;
    switch (event.key) {
        case Key::Escape: endHex(false); return true;
        case Key::Enter: endHex(true); return true;
        case Key::Delete: hex.del(false); return true;
        case Key::Backspace: hex.backspace(false); return true;
        case Key::Left: hex.left(shift, false); return true;
        case Key::Right: hex.right(shift, false); return true;
        case Key::Home: hex.home(shift); return true;
        case Key::End: hex.end(shift); return true;
        default: break;
    }
    if (commandLetter(event, 'A')) {
        hex.selectAll();
    } else if (commandLetter(event, 'C')) {
        platform::setClipboardText(hashed(hex.text.empty() ? hexNow() : hex.text));
    } else if (commandLetter(event, 'V')) {
        hex.selectAll();
        onText(platform::clipboardText());
    }
    return true;
}

bool ColorPicker::onText(const std::string& typed) {
    if (!editing) return false;
    hex.eraseSelection();
    bool inserted = false;
    for (const char c : typed) {
        const bool digit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (!digit || hex.text.size() >= kHexDigits) continue;
        const char upper = base::upperAscii(c);
        hex.insert(std::string_view(&upper, 1));
        inserted = true;
    }
    // Live update once six digits stand; a dropped seventh changes nothing.
    if (inserted && hex.text.size() == kHexDigits) applyHex();
    return true;
}

void ColorPicker::onFocus(bool gained) {
    setTextInput(*this, gained);
    if (!gained) endHex(true);
}

void ColorPicker::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    const Color current = toColor(color());
    p.popup(bounds, 12);

    // Saturation across, value down, on the pure hue; rounded corners.
    const Rect sv = svRect();
    p.save();
    p.beginLayer();
    p.clipRRect(sv, 6);
    p.fillRect(sv, toColor(hsvToRgb(hue, 1, 1)));
    const std::array<Color4f, 2> whites{{{1, 1, 1, 1}, {1, 1, 1, 0}}};
    p.gradient(sv, {sv.left, sv.top}, {sv.right, sv.top}, whites, 0);
    const std::array<Color4f, 2> blacks{{{0, 0, 0, 0}, {0, 0, 0, 1}}};
    p.gradient(sv, {sv.left, sv.top}, {sv.left, sv.bottom}, blacks, 0);
    p.endLayer();
    p.restore();
    const Point marker{bounds.left + 12 + saturation * kSquare, bounds.top + 12 + (1 - value) * kSquare};
    p.circle(marker, 7, 0x66000000);
    p.circle(marker, 6, kWhite);
    p.circle(marker, 4.5f, current);

    const Rect hueBar = hueRect();
    const std::array<Color4f, 7> hues{
        {{1, 0, 0, 1}, {1, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}, {1, 0, 0.0016665459f, 1}}};
    p.gradient(hueBar, {hueBar.left, hueBar.top}, {hueBar.left, hueBar.bottom}, hues, 6);
    const float hueY = bounds.top + 12 + hue / 360 * kSquare;
    p.strokeRRect({bounds.left + 202, hueY - 4, bounds.left + 226, hueY + 4}, 4, kWhite, 2);

    if (showAlpha) {
        const Rect bar = alphaRect();
        p.checkerboard(bar, kChecker, kCheckerDark, kCheckerLight, 5);
        Color4f clear = color(), opaque = color();
        clear.a = 0;
        opaque.a = 1;
        const std::array<Color4f, 2> ramp{clear, opaque};
        p.gradient(bar, {bar.left, bar.top}, {bar.right, bar.top}, ramp, 5);
        p.strokeRRect(bar, 5, c.hairline, 1);
        const float x = bounds.left + 12 + alpha * kAlphaSpan;
        p.strokeRRect({x - 4, bounds.top + 204, x + 4, bounds.top + 224}, 4, kWhite, 2);
    }

    const Rect preview = previewRect();
    if (showAlpha) p.checkerboard(preview, kChecker, kCheckerDark, kCheckerLight, 6);
    p.fillRRect(preview, 6, current);
    p.strokeRRect(preview, 6, c.hairline, 1);

    const Rect field = hexField();
    p.fillRRect(field, 6, c.control);
    if (editing) p.strokeRRect(field, 6, c.accent, 1);
    const Rect textRoom{bounds.left + 64, rowY(), bounds.left + 144, rowY() + 28};
    p.text(hashed(editing ? hex.text : hexNow()), textRoom, Font::Mono, c.text, Align::Left);
    if (editing) {
        const float origin = textRoom.left + measureText("#", Font::Mono);
        const float midY = field.centerY();
        const auto xAt = [&](std::size_t i) {
            return origin + measureText(std::string_view(hex.text).substr(0, i), Font::Mono);
        };
        if (hex.hasSelection()) {
            p.fillRRect({xAt(hex.selectionStart()) - 2, midY - 9, xAt(hex.selectionEnd()) + 2, midY + 9}, 3,
                        theme::withAlpha(c.accent, 0x66));
        } else {
            const float x = xAt(static_cast<std::size_t>(hex.caret));
            p.fillRect({x + 1, midY - 8, x + 2.5f, midY + 8}, c.text);
        }
    }

    if (showAlpha) {
        char percent[16];
        std::snprintf(percent, sizeof percent, "%d %%", static_cast<int>(std::lround(alpha * 100)));
        p.text(percent, {bounds.right - 144, rowY(), bounds.right - 44, rowY() + 28}, Font::Mono, c.value,
               Align::Right);
    }

    if (eyedropper()) {
        const Rect dropper = dropperRect();
        p.fillRRect(dropper, 6, c.control);
        p.icon(Icon::Brush, dropper, c.text, 15);
    }
}

}  // namespace oxle::ui
