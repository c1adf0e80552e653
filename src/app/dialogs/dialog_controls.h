// The controls the dialogs build their rows from: a push button and a
// one-line field without the search icon, added as children of a dialog,
// and the rows of their pickers' menus.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/menu.h"

namespace oxle::ui {
class Button;
class SearchField;
class Widget;
}  // namespace oxle::ui

namespace oxle::app {

// A button of that label and style (ui::ButtonStyle) that calls `click`.
ui::Button* addButton(ui::Widget& parent, const std::string& label, std::int32_t style, std::function<void()> click);

// A one-line field without the search icon, holding `text` with the caret
// at its end, calling `change` on every edit.
ui::SearchField* addPlainField(ui::Widget& parent, const std::string& placeholder, const std::string& text,
                               std::function<void(const std::string&)> change);

// Sets the field's text with the caret at its end.
void setFieldText(ui::SearchField& field, const std::string& text);

// A menu row that runs `action`, with a check mark when `checked`.
ui::MenuItem menuChoice(std::string label, bool checked, std::function<void()> action);

}  // namespace oxle::app
