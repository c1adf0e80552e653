// Typing a value into a row: the one-line field over a value field, opened
// with the number its row shows (units dropped) or the property's text. A
// commit writes the typed text or number as one named undo step; a number
// goes back from the share or normalised point the field shows, is rounded
// for whole-number properties and spreads to the other selected layers.
#include "app/rows/row_painter.h"
#include "app/rows/selected_edit.h"
#include "app/rows/value_components.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "ui/text_field.h"
#include "ui/widget.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

// The shown text without its trailing unit or suffix ("50.0 %" -> "50.0").
std::string withoutUnit(std::string text) {
    while (!text.empty() && text.back() != '.' && (text.back() < '0' || text.back() > '9')) text.pop_back();
    return text;
}

// The stored number for the number n typed into component c of the property.
double storedNumber(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                    core::Time t, int c, double n) {
    if (std::holds_alternative<core::Vec2>(property.valueAt(t))) {
        if (const std::optional<LayerShare> share = layerShare(state, ref, property))
            return n * (c == 0 ? share->width : share->height);
        if (const std::optional<PointExtent> extent = pointExtent(state, ref, property)) {
            if (c == 0) return extent->x + n * std::max(extent->width, 1.0);
            return extent->y + (1 - n) * std::max(extent->height, 1.0);
        }
    }
    return dragSpecOf(state, ref, property).whole ? std::round(n) : n;
}

void commitText(AppState& state, const core::PropertyRef& ref, const std::string& text, core::Time t) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property || !std::holds_alternative<std::string>(property->valueAt(t))) return;
    const std::string before = std::get<std::string>(property->valueAt(t));
    const std::string name = property->name;
    const bool source = property->match == "text.source";
    core::Document::AutoTransaction step(state, "Edit " + name);
    state.setValue(ref, core::Value{text}, t);
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    if (source && !text.empty() && layer && layer->name == before) state.renameLayer(ref.comp, ref.layer, text);
}

void commitNumber(AppState& state, const core::PropertyRef& ref, int c, const std::string& text, core::Time t) {
    const std::optional<double> typed = typedNumber(text);
    const core::Property* property = core::resolve(state.project, ref);
    if (!typed || !property) return;
    core::Document::AutoTransaction step(state, "Change " + property->name);
    std::vector<core::PropertyRef> written{ref};
    for (core::PropertyRef& other : selected_edit::others(state.project, state.activeComp, state.selectedLayers, ref))
        written.push_back(std::move(other));
    for (const core::PropertyRef& target : written) {
        const core::Property* p = core::resolve(state.project, target);
        if (!p) continue;
        const double v = storedNumber(state, target, *p, t, c, *typed);
        if (std::optional<core::Value> value = withSide(state, target, *p, t, c, std::nullopt, v))
            state.setValue(target, std::move(*value), t);
    }
}

}  // namespace

void PropertyUi::dropTypingField() {
    if (editor && host) host->release(editor);
    editor = nullptr;
    editRef = {};
    editComponent = 0;
    editClosed = false;
    editTime = {};
}

void PropertyUi::startEdit(AppState& state, const core::PropertyRef& ref, int component, const ui::Rect& field) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property || !host) return;
    dropTypingField();

    const core::Time t = state.time();
    const core::Value value = property->valueAt(t);
    const bool isText = std::holds_alternative<std::string>(value);
    std::string initial =
        isText ? std::get<std::string>(value) : withoutUnit(displayText(state, ref, *property, value, component));
    editRef = ref;
    editComponent = component;
    editTime = t;

    // The callbacks run from the field, which the host owns; this object
    // outlives it, since the host removes the field through beginFrame.
    auto commit = [this, &state, ref, component, isText](const std::string& text) {
        if (isText)
            commitText(state, ref, text, state.time());
        else
            commitNumber(state, ref, component, text, editTime);
        editClosed = true;
    };
    auto typing = std::make_unique<ui::TextField>(std::move(initial), std::move(commit), [this] { editClosed = true; });
    typing->setBounds(field);
    editor = typing.get();
    host->adopt(std::move(typing));
    editor->requestFocus();
}

}  // namespace oxle::app
