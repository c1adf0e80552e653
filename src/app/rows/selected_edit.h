// Edits across the selected layers: a change of a layer property made in one
// row goes, as one undo step, to the same property of the other selected
// layers of the active composition. Effect parameters and composition
// settings never spread. The font and style edits keep every target's font
// and style a pair that exists, asking a styles function (a family's style
// names) that the caller passes. UI thread, like every document edit.
#pragma once

#include "core/document/document.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace oxle::app::selected_edit {

// The style names of a font family.
using StylesOf = std::function<std::vector<std::string>(const std::string& family)>;

// The same property on the other selected layers, in selection order: only
// for a layer property of `comp` whose layer is among at least two selected
// layers, and only where it resolves with the edited property's value type.
std::vector<core::PropertyRef> others(const core::Project& project, core::ObjectId comp,
                                      const std::vector<core::ObjectId>& selected, const core::PropertyRef& ref);
// The edited reference followed by `others`.
std::vector<core::PropertyRef> targets(const core::Project& project, core::ObjectId comp,
                                       const std::vector<core::ObjectId>& selected, const core::PropertyRef& ref);

// The property's text at t; empty when it is not a text or does not resolve.
std::string textOf(const core::Project& project, const core::PropertyRef& ref, core::Time t);

// The style property that goes with a font property: "text.style" for a
// layer's "text.font"; for an effect's font parameter the parameter of the
// same effect whose descriptor names it as its family.
std::optional<core::PropertyRef> stylePartner(const core::Project& project, const core::PropertyRef& font);
// The font property that goes with a style property: "text.font" for a
// layer's "text.style"; for an effect's style parameter the parameter its
// descriptor names, "text.font" when it names none.
std::optional<core::PropertyRef> fontPartner(const core::Project& project, const core::PropertyRef& style);

// Writes the value to every target: alone as the document's own step, else
// as one step under `name`.
void setValue(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
              const core::PropertyRef& ref, core::Value value, core::Time t, const std::string& name);
// Writes the family to every target in one step "Change Font", and gives a
// target whose style the family lacks "Regular", else the family's first
// style. Without a styles function only the family is written.
void setFont(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
             const core::PropertyRef& ref, const std::string& family, core::Time t, const StylesOf& styles);
// Writes the style in one step "Change Style" to the edited property and to
// those other targets whose font has it; without a styles function to all.
void setStyle(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
              const core::PropertyRef& ref, const std::string& style, core::Time t, const StylesOf& styles);

}  // namespace oxle::app::selected_edit
