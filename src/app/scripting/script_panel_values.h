// How an extension panel reads its elements' props: numbers, texts, fonts,
// flags and words with their defaults, colours, the value texts of numbers,
// the counts and entry texts of option lists, the label column of a
// control and the ease curve's value and box. Props that are not a JSON
// object read as an empty object; a prop of the wrong kind takes the
// default. Nothing here depends on the locale.
// Thread rule: plain functions; colorOf reads the UI thread's theme.
#pragma once

#include "ui/geometry.h"
#include "ui/theme.h"

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::app {

// The prop when it is a JSON number, else the fallback.
double numberOf(const nlohmann::json& props, std::string_view key, double fallback);
// A string as it is, another non-null value as compact JSON, else empty.
std::string textOf(const nlohmann::json& props, std::string_view key);
// The same for a value itself.
std::string textOfValue(const nlohmann::json& value);
// The index of the UI font role for the prop: "medium" 1, "semibold" 2,
// "title" 3, "caption" 4, "mono" 5, anything else 0.
std::int32_t fontOf(const nlohmann::json& props, std::string_view key);
// The same for a value itself.
std::int32_t fontOfValue(const nlohmann::json& value);
// The prop when it is a bool (a string), else the fallback.
bool flagOf(const nlohmann::json& props, std::string_view key, bool fallback);
std::string wordOf(const nlohmann::json& props, std::string_view key, std::string_view fallback);
// The prop, or a null value when the props are not an object or lack it.
const nlohmann::json& valueOf(const nlohmann::json& props, std::string_view key);
// Whether the props are an object holding the key.
bool hasProp(const nlohmann::json& props, std::string_view key);

// An array of 3 or 4 numbers (0..1), a theme colour name, "#rrggbb" or
// "#rrggbbaa"; anything else gives the fallback.
ui::theme::Color colorOf(const nlohmann::json& value, ui::theme::Color fallback);
// Fixed notation with 0 to 6 decimals.
std::string formatNumber(double value, int decimals);

// The length of an array, 0 for null, the members of an object, 1 otherwise.
std::size_t countOf(const nlohmann::json& value);
// Element i of an array as text; empty for anything else.
std::string entryText(const nlohmann::json& value, std::size_t i);

// The width of the label column a "label" prop gives a control (none for
// checkboxes and buttons); 0 without one.
float labelWidth(const std::string& type, const nlohmann::json& props, const ui::Rect& rect);
// The node's rectangle right of its label column and the 6 px gap.
ui::Rect controlRect(const std::string& type, const nlohmann::json& props, const ui::Rect& rect);

// The ease curve's control points x1, y1, x2, y2.
std::array<double, 4> curveValue(const nlohmann::json& props);
// The left edge x0 and baseline y0 of the curve's unit square in the
// rectangle, its size s and s / 2.
std::array<float, 4> curveBox(const ui::Rect& rect, double yMin, double yMax);

}  // namespace oxle::app
