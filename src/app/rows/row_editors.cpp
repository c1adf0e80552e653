// The editors of property text inside the rows: the expression row under a
// property with an expression, the multi-line text box of a text property,
// and adding or removing a property's expression. The editors are text
// areas adopted by the host and kept in the row painter between passes.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/property_eval.h"
#include "core/eval/setting_properties.h"
#include "expr/engine.h"
#include "platform/clock.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_area.h"
#include "ui/theme.h"

#include <algorithm>
#include <array>
#include <memory>
#include <string_view>
#include <utility>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Rect;

// These paddings go into the text areas created below, and into nothing else in the painted rows.
constexpr float kExprPadX = 7;
constexpr float kExprPadY = 3;
constexpr std::int32_t kExprLinesUnfocused = 3;
constexpr float kTextPadX = 7;
constexpr float kTextPadY = 2;
// Least height of an expression row. Less 4, it is also the editor height assumed when there is no
// widget to ask: 22 - 4 = 18.
constexpr double kRowHeight = 22;
// Extra row height for an error message. Its text box is 16 high, so 2 remain below it.
constexpr float kErrorLine = 18;

// The scripting names of the transform properties.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kTransformNames{{
    {"transform.anchorPoint", "anchorPoint"},
    {"transform.position", "position"},
    {"transform.scale", "scale"},
    {"transform.rotation", "rotation"},
    {"transform.opacity", "opacity"},
    {"transform.rotationX", "xRotation"},
    {"transform.rotationY", "yRotation"},
    {"transform.positionZ", "zPosition"},
    {"transform.pointOfInterest", "pointOfInterest"},
}};

// The cast is unchecked. It holds because both kinds of box get their widget from a ui::TextArea
// made in this file; adopting another widget type into a box would make it undefined behaviour.
ui::TextArea* area(ui::Widget* widget) { return static_cast<ui::TextArea*>(widget); }

// The text value of a property at the time; empty when it no longer resolves or holds no text.
std::string textValue(const AppState& state, const core::PropertyRef& ref) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return {};
    const core::Value value = property->valueAt(state.time());
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// Gives the editor the keyboard focus and selects all of its text.
void focusAll(ui::TextArea& editor) {
    // An editor outside a widget tree has no root. It then gets no focus, but its text is still
    // selected.
    if (ui::Root* root = editor.root()) root->setFocus(&editor);
    editor.selectRange(0, editor.text.size());
}

// The expression a new one starts with: the property read by its own name.
std::string startingExpression(const AppState& state, const core::PropertyRef& ref, const core::Property& property) {
    // The stored id and the scripting name can differ: "transform.rotationX" gives
    // "transform.xRotation", not the id itself.
    for (const auto& [id, name] : kTransformNames)
        if (property.match == id) return "transform." + std::string(name);
    // An effect id of 0 marks a property of the layer itself. For other ids the result is a lookup
    // by the effect's display name and the property's name, both passed through core::quoted. If
    // the layer or effect is not found, the later cases decide.
    if (ref.effect.value != 0) {
        const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
        if (const core::EffectInstance* effect = layer ? layer->effect(ref.effect) : nullptr)
            return "effect(" + core::quoted(core::effectDisplayName(*effect)) + ")(" + core::quoted(property.name) +
                   ")";
    }
    if (property.match == "text.source") return "text.sourceText";
    return "value";
}

}  // namespace

// Returns the height the row takes, so the caller can continue below it, or 0 without painting
// when the property is gone or has no expression. The editor is created on the first pass that has
// a host, and is then refilled and placed again on each later pass.
float PropertyUi::paintExpression(ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const Rect& name,
                                  float indent, const Rect& valueColumn) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property || property->expression.empty()) return 0;
    const float L = name.left, T = name.top, N = name.right;
    const float C = valueColumn.left, CR = valueColumn.right;
    const std::string key = exprKey(ref);
    ExprBox& box = exprBoxes[key];
    if (!box.widget && host) {
        box.ref = ref;
        auto editor = std::make_unique<ui::TextArea>();
        // Typing writes nothing to the project. The expression is handed over as a whole in
        // onBlur, so half-typed code is not set from here.
        editor->onChange = [](const std::string&) {};
        // The handler outlives this pass, so it keeps the key by value and looks the box up again.
        // An entry removed in the meantime ends the call before anything is written.
        editor->onBlur = [this, &state, key] {
            const auto it = exprBoxes.find(key);
            if (it == exprBoxes.end() || !it->second.widget) return;
            state.setExpression(it->second.ref, area(it->second.widget)->text);
            it->second.blurredAt = platform::nowSeconds();
        };
        editor->padX = kExprPadX;
        editor->padY = kExprPadY;
        editor->minLines = 1;
        editor->font = Font::Mono;
        editor->maxLinesUnfocused = kExprLinesUnfocused;
        box.widget = host->adopt(std::move(editor));
        // toggleExpression leaves its key here because the editor of a new expression does not
        // exist until this pass. The text must be set before focusAll, which selects up to the
        // current text size; in the other order the selection would cover the old text.
        if (pendingExprFocus == key) {
            pendingExprFocus.clear();
            area(box.widget)->setText(property->expression);
            focusAll(*area(box.widget));
        }
    }
    const ui::theme::Colors& colors = ui::theme::colors();
    box.painted = true;
    float h = static_cast<float>(kRowHeight) - 4;
    // The right edge keeps 10 from the column's end but stays at least 120 from its start. With C
    // = 200 and CR = 300 it is max(320, 290) = 320, so a narrow column does not squeeze the
    // editor.
    Rect editorBox{C + 6, T + 2, std::max(C + 120, CR - 10), T + 2 + h};
    if (box.widget) {
        ui::TextArea& editor = *area(box.widget);
        editor.setText(property->expression);
        h = editor.preferredHeight();
        editorBox.bottom = T + 2 + h;
        editor.setBounds(editorBox);
        editor.visible = true;
    }

    const bool enabled = property->expressionEnabled;
    const Rect toggle{L + indent, T + 3, L + indent + 20, T + 19};
    painter.fillRRect(toggle, 5,
                      enabled         ? ui::theme::withAlpha(colors.dangerSoft, 0x30)
                      : under(toggle) ? colors.control
                                      : colors.raised);
    painter.text("=", toggle, Font::Mono, enabled ? colors.dangerSoft : colors.text3, Align::Center);

    // The editor's height plus 4, but at least a normal row: 18 gives 22, and 40 gives 44.
    float H = std::max(h + 4, static_cast<float>(kRowHeight));
    // Recorded before the error line is added to H, so the row's rectangle ends above the message.
    exprRows.push_back({ref, toggle, {L, T, CR, T + H}});

    const float captionLeft = toggle.right + 8;
    const std::string caption = "Expression: " + property->name;
    painter.text(painter.elide(caption, Font::Body, std::max(0.0f, N - captionLeft - 6)),
                 {captionLeft, T, std::max(captionLeft, N - 6), T + static_cast<float>(kRowHeight)}, Font::Body,
                 colors.text3, Align::Left);

    // A disabled expression shows no error, even if expr::lastError still holds one for this
    // property.
    if (enabled) {
        const std::string error = expr::lastError(ref);
        if (!error.empty()) {
            const std::string line = "\xE2\x9A\xA0 " + error;
            painter.text(painter.elide(line, Font::Small, editorBox.width()), {C + 6, T + H, CR - 10, T + H + 16},
                         Font::Small, colors.danger, Align::Left);
            H += kErrorLine;
        }
    }
    return H;
}

// Paints the ordinary row first, then puts the editor in its value column and returns the row
// enlarged to fit. If the property does not resolve or there is no editor, the row comes back as
// paint left it.
PropertyUi::Row PropertyUi::paintTextBox(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                         const Rect& rect, float indent, float valueX, bool nav) {
    Row row = paint(painter, state, ref, rect, indent, valueX, nav, nullptr);
    if (!core::resolve(state.project, ref)) return row;
    const std::string key = textKey(ref);
    TextBox& box = textBoxes[key];
    if (!box.widget && host) {
        box.ref = ref;
        auto editor = std::make_unique<ui::TextArea>();
        editor->onChange = [this, &state, key](const std::string& text) {
            const auto it = textBoxes.find(key);
            if (it == textBoxes.end()) return;
            TextBox& entry = it->second;
            // The first change opens one transaction, and later changes join it until the blur.
            // startText has to be read before setValue below, or it would already hold the new
            // text.
            if (!entry.stepOpen) {
                entry.startText = textValue(state, entry.ref);
                state.beginTransaction("Edit Text");
                entry.stepOpen = true;
            }
            state.setValue(entry.ref, text, state.time());
        };
        editor->onBlur = [this, &state, key] {
            const auto it = textBoxes.find(key);
            // Leaving the editor without a change has opened no transaction, so there is none to
            // end.
            if (it == textBoxes.end() || !it->second.stepOpen) return;
            TextBox& entry = it->second;
            entry.stepOpen = false;
            const std::string& text = area(entry.widget)->text;
            const core::Layer* layer = state.project.layer(entry.ref.comp, entry.ref.layer);
            // A layer still named after its text follows the edit: with name and text both
            // "Title", typing "Hello", a line break and "World" renames it to "Hello". A layer
            // with a name of its own keeps it. The rename comes before endTransaction so that it
            // belongs to the same transaction as the text.
            if (layer && !entry.startText.empty() && layer->name == entry.startText && !text.empty())
                state.renameLayer(entry.ref.comp, entry.ref.layer, text.substr(0, text.find('\n')));
            state.endTransaction();
        };
        editor->padX = kTextPadX;
        editor->padY = kTextPadY;
        editor->minLines = 1;
        box.widget = host->adopt(std::move(editor));
    }
    box.painted = true;
    if (!box.widget) return row;
    ui::TextArea& editor = *area(box.widget);
    editor.setText(textValue(state, ref));
    // Checked on each pass, not just at creation, so an editor that already exists can be given
    // the focus too.
    if (pendingTextFocus == key) {
        pendingTextFocus.clear();
        focusAll(editor);
    }
    const float h = editor.preferredHeight();
    const float b = valueX;
    // The editor ends at most 280 after its start, 64 or 8 before the row's end, and is at least
    // 60 wide. With b = 200, a right edge of 400 and nav set, it ends at min(336, 480) = 336.
    editor.setBounds(
        {b, rect.top + 2, std::max(b + 60, std::min(rect.right - (nav ? 64.0f : 8.0f), b + 280)), rect.top + 2 + h});
    editor.visible = true;
    row.rect = {rect.left, rect.top, rect.right, std::max(rect.bottom, rect.top + h + 6)};
    return row;
}

// Removing works for any property that has an expression. The check for setting properties stands
// only in the way of adding one.
void PropertyUi::toggleExpression(AppState& state, const core::PropertyRef& ref) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return;
    if (!property->expression.empty()) {
        state.setExpression(ref, std::string());
        return;
    }
    if (core::isSettingProperty(property->match)) return;
    // Set before the expression itself, so the pass that first paints the new row finds the key
    // and focuses the fresh editor.
    pendingExprFocus = exprKey(ref);
    state.setExpression(ref, startingExpression(state, ref, *property));
}

}  // namespace oxle::app
