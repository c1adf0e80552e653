// The texts of a property row's value fields: a value as its field shows it,
// the number fields' texts (shares of the layer size and normalised points
// where a row shows those), the labels of effect menus, and which rows pick
// from menus, material presets or layers. Pure functions over the project and
// the effect catalogue; numbers always read with "." as the decimal sign,
// whatever the process locale. UI thread (the catalogue's menu hooks).
#pragma once

#include "core/model/project.h"

#include <optional>
#include <string>
#include <string_view>

namespace oxle::app {

class AppState;

// The text of a value in a field. `component` picks the coordinate of a Vec2
// (0 x, else y) or, for a path, the whole path (0) or one vertex field
// (c >= 1: vertex (c - 1) / 3, field (c - 1) % 3 of x, y and z).
std::string formatValue(const core::Property& property, const core::Value& value, int component);

// The text of one number field of a row: the effect menu's label, a point
// amount of a modifier, a share of the layer size, a point normalised in its
// space (y counting upwards), else formatValue.
std::string displayText(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                        const core::Value& value, int component);

// The label of an effect parameter's current menu choice: a text parameter's
// catalogue menu, or a plug-in's menu of a choice; nothing otherwise.
std::optional<std::string> effectMenuText(const core::PropertyRef& ref, const core::Property& property,
                                          const core::Value& value);

// The number at the start of a typed text, read as strtod would in the C
// locale, with "," as a decimal sign too: leading blanks, a sign, decimals and
// an exponent; trailing text is ignored. Nothing without a finite number.
std::optional<double> typedNumber(std::string text);

// A text property that picks from its catalogue parameter's menu.
bool isTextMenu(const core::Property& property);
// "material.preset" or its slot form.
bool isPresetField(std::string_view id);
// A property whose value names a layer.
bool isLayerPicker(std::string_view id);
// The caption of the layer's contents group ("Solid", "Text", "SVG", ...).
std::string contentsGroupName(const core::Layer& layer);

}  // namespace oxle::app
