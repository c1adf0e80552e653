// The readers of extension panel props, colours and number texts.
#include "app/scripting/script_panel_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace oxle::app {
namespace {

using nlohmann::json;

// The prop, or null when the props are not an object or lack it.
const json* propOf(const json& props, std::string_view key) {
    if (!props.is_object()) return nullptr;
    const auto found = props.find(key);
    // The pointer leads into props and must not outlive it.
    return found == props.end() ? nullptr : &*found;
}

// The value of the hexadecimal digits at the start of the text, as far as
// they are valid.
std::uint32_t leadingHex(std::string_view text) {
    std::uint32_t value = 0;
    for (const char c : text) {
        std::uint32_t digit = 0;
        if (c >= '0' && c <= '9') digit = static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f') digit = static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') digit = static_cast<std::uint32_t>(c - 'A' + 10);
        else break;
        // Each digit shifts the earlier ones up by four bits: "1f" gives 1 * 16 + 15 = 31. Eight
        // digits fill the 32 bits, the most that colorOf passes.
        value = value << 4 | digit;
    }
    return value;
}

std::uint32_t channel(const json& v) {
    const double x = v.is_number() ? v.get<double>() : 0.0;
    // clamp would let NaN through, and converting NaN to an integer is undefined, so it becomes 0
    // first.
    const double clamped = std::isnan(x) ? 0.0 : std::clamp(x, 0.0, 1.0);
    // Rounds to the nearest step: 0.5 gives 127.5 + 0.5, so 128, and 1 gives 255.
    return static_cast<std::uint32_t>(std::floor(clamped * 255 + 0.5));
}

}  // namespace

double numberOf(const json& props, std::string_view key, double fallback) {
    const json* v = propOf(props, key);
    return v && v->is_number() ? v->get<double>() : fallback;
}

std::string textOfValue(const json& value) {
    // dump would put quotes around a string and escape it, so strings are returned directly.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return {};
    return value.dump();
}

std::string textOf(const json& props, std::string_view key) {
    const json* v = propOf(props, key);
    return v ? textOfValue(*v) : std::string();
}

std::int32_t fontOf(const json& props, std::string_view key) {
    const json* v = propOf(props, key);
    return v ? fontOfValue(*v) : 0;
}

std::int32_t fontOfValue(const json& value) {
    // Names are compared exactly, so "Title" gives 0. The panel casts the result to ui::Font, so
    // these numbers must stay in step with that enum.
    if (!value.is_string()) return 0;
    const std::string& name = value.get_ref<const std::string&>();
    if (name == "medium") return 1;
    if (name == "semibold") return 2;
    if (name == "title") return 3;
    if (name == "caption") return 4;
    if (name == "mono") return 5;
    return 0;
}

bool flagOf(const json& props, std::string_view key, bool fallback) {
    const json* v = propOf(props, key);
    return v && v->is_boolean() ? v->get<bool>() : fallback;
}

std::string wordOf(const json& props, std::string_view key, std::string_view fallback) {
    const json* v = propOf(props, key);
    return v && v->is_string() ? v->get<std::string>() : std::string(fallback);
}

const json& valueOf(const json& props, std::string_view key) {
    // The result is a reference, so the null value has to outlive the call. Otherwise the
    // reference leads into props, and the caller must keep those alive.
    static const json kNull;
    const json* v = propOf(props, key);
    return v ? *v : kNull;
}

bool hasProp(const json& props, std::string_view key) { return propOf(props, key) != nullptr; }

ui::theme::Color colorOf(const json& value, ui::theme::Color fallback) {
    if (value.is_array() && value.size() >= 3) {
        // Without a fourth entry the colour is opaque. Alpha goes into the top byte: [1, 0.5, 0]
        // gives 0xFFFF8000.
        const std::uint32_t alpha = value.size() >= 4 ? channel(value[3]) : 255;
        return alpha << 24 | channel(value[0]) << 16 | channel(value[1]) << 8 | channel(value[2]);
    }
    if (!value.is_string()) return fallback;
    const std::string& text = value.get_ref<const std::string&>();
    ui::theme::Color named = 0;
    // Theme names are tried before the "#" forms.
    if (ui::theme::colorByName(text, &named)) return named;
    if (text.size() == 7 && text[0] == '#') return 0xFF000000u | leadingHex(std::string_view(text).substr(1));
    if (text.size() == 9 && text[0] == '#') {
        const std::uint32_t rgba = leadingHex(std::string_view(text).substr(1));
        // The text has alpha last and the colour has it first, so the low byte moves to the top
        // and the rest down by eight bits: "#11223380" becomes 0x80112233.
        return (rgba & 0xFFu) << 24 | rgba >> 8;
    }
    return fallback;
}

std::string formatNumber(double value, int decimals) {
    // Large enough for any double: the longest has a sign, 309 digits, a point and 6 decimals, 317
    // characters in all.
    char text[400];
    const auto [end, failure] =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, std::clamp(decimals, 0, 6));
    if (failure != std::errc()) return {};
    // to_chars writes no terminating zero, so the end pointer sets the length.
    return std::string(text, end);
}

std::size_t countOf(const json& value) {
    if (value.is_array() || value.is_object()) return value.size();
    return value.is_null() ? 0 : 1;
}

std::string entryText(const json& value, std::size_t i) {
    if (!value.is_array() || i >= value.size()) return {};
    return textOfValue(value[i]);
}

float labelWidth(const std::string& type, const json& props, const ui::Rect& rect) {
    if (type == "checkbox" || type == "button" || !hasProp(props, "label")) return 0;
    // The column takes 38 percent of the width up to 110 px: 76 of 200, and the full 110 from
    // about 290 on.
    return std::min(rect.width() * 0.38f, 110.0f);
}

ui::Rect controlRect(const std::string& type, const json& props, const ui::Rect& rect) {
    // The same test as in labelWidth. Without a label column the 6 px gap must go too, so the
    // rectangle is returned whole. With one, a control 200 wide at left 10 starts at 10 + 76 + 6 =
    // 92.
    if (type == "checkbox" || type == "button" || !hasProp(props, "label")) return rect;
    const float w = labelWidth(type, props, rect);
    return {rect.left + w + 6, rect.top, rect.right, rect.bottom};
}

std::array<double, 4> curveValue(const json& props) {
    std::array<double, 4> out{0.33, 0.33, 0.67, 0.67};
    const json* v = propOf(props, "value");
    // A list of any other length is ignored as a whole, whereas in a list of four a single entry
    // that is not a number only keeps its own default.
    if (!v || !v->is_array() || v->size() != 4) return out;
    for (std::size_t i = 0; i < 4; ++i)
        if ((*v)[i].is_number()) out[i] = (*v)[i].get<double>();
    return out;
}

std::array<float, 4> curveBox(const ui::Rect& rect, double yMin, double yMax) {
    const double range = yMax - yMin;
    // s is the pixel length of one unit on both axes, the largest that fits the width and the y
    // range with 8 px left on each side, but at least 20. yMax must be above yMin, as their
    // difference is the divisor. A rectangle of 200 by 200 with y from -0.5 to 1.5 gives min(184,
    // 184 / 2) = 92.
    const double s = std::max(std::min(static_cast<double>(rect.width()) - 16, (rect.height() - 16) / range), 20.0);
    const double x0 = rect.centerX() - s / 2;
    // The y range is centred in the height, and y = 0 lies yMax units below its top: in that
    // example 8 + 1.5 * 92 = 146 below the rectangle's top, with y = 1 at 54.
    const double y0 = rect.top + (rect.height() - range * s) / 2 + yMax * s;
    return {static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(s), static_cast<float>(s / 2)};
}

}  // namespace oxle::app
