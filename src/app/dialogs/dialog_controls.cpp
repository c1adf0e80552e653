/*
 * Creates buttons, text fields and menu rows and fills them in, so that dialogs need only pass
 * texts and callbacks; the parent widget's add makes the controls.
 */
#include "app/dialogs/dialog_controls.h"

#include <utility>

#include "ui/button.h"
#include "ui/text_field.h"

namespace oxle::app {

ui::Button* addButton(ui::Widget& parent, const std::string& label, std::int32_t style, std::function<void()> click) {
    auto* b = parent.add<ui::Button>();
    b->label = label;
    b->style = style;
    b->onClick = std::move(click);
    return b;
}

ui::SearchField* addPlainField(ui::Widget& parent, const std::string& placeholder, const std::string& text,
                               std::function<void(const std::string&)> change) {
    auto* f = parent.add<ui::SearchField>();
    f->placeholder = placeholder;
    f->onChange = std::move(change);
    f->searchStyle = false;
    // Sets the starting text through the same helper that dialogs use later, so the caret rule is
    // kept in one place.
    setFieldText(*f, text);
    return f;
}

void setFieldText(ui::SearchField& field, const std::string& text) {
    field.edit.text = text;
    field.edit.caret = text.size();
    // Caret and anchor at the same offset leave nothing selected.
    field.edit.anchor = text.size();
}

ui::MenuItem menuChoice(std::string label, bool checked, std::function<void()> action) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.checked = checked;
    item.action = std::move(action);
    return item;
}

}  // namespace oxle::app
