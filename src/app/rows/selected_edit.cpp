/*
 * Turns one edit of a layer property into writes on the matching properties of the selected
 * layers. The target list is built before the first write, with the edited reference at its head,
 * and each writer then loops over it. The font and style writers also find a property's partner,
 * through two fixed names on a layer and through the effect catalogue on an effect, and compare it
 * with the style names the caller's function returns. No state is kept between calls; the writes
 * go through the document, grouped in a transaction where there can be several.
 */
#include "app/rows/selected_edit.h"

#include "core/catalogue/effect_catalogue.h"

#include <algorithm>
#include <string_view>

namespace oxle::app::selected_edit {
namespace {

constexpr std::string_view kFont = "text.font";
constexpr std::string_view kStyle = "text.style";

// The family a style parameter's descriptor names; null when the parameter is no style picker.
const char* familyOfStyle(std::string_view styleParam) {
    const core::EffectParamDesc* desc = core::findEffectParam(styleParam);
    // A fontPicker of 2 marks a style parameter; other values, and names the catalogue doesn't
    // know, give null.
    if (!desc || desc->fontPicker != 2) return nullptr;
    // data() can serve as a C string here because kFont views a whole literal, so a terminating
    // zero follows it. A view cut from a longer text would not do.
    return desc->fontParam ? desc->fontParam : kFont.data();
}

// Only the name changes, so the partner sits on the same composition, layer and effect as the
// reference it came from.
core::PropertyRef renamed(const core::PropertyRef& ref, std::string_view name) {
    return core::PropertyRef{ref.comp, ref.layer, ref.effect, std::string(name)};
}

bool holds(const std::vector<std::string>& list, const std::string& name) {
    return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

std::vector<core::PropertyRef> others(const core::Project& project, core::ObjectId comp,
                                      const std::vector<core::ObjectId>& selected, const core::PropertyRef& ref) {
    std::vector<core::PropertyRef> out;
    if (ref.effect.value != 0) return out;
    // A zero layer id means a composition setting, which has no counterpart on other layers.
    if (ref.layer.value == 0 || ref.comp != comp) return out;
    if (selected.size() < 2) return out;
    // Editing a row of a layer outside the selection changes that layer alone, even when several
    // others are selected.
    if (std::find(selected.begin(), selected.end(), ref.layer) == selected.end()) return out;
    const core::Property* edited = core::resolve(project, ref);
    if (!edited) return out;
    for (const core::ObjectId layer : selected) {
        if (layer == ref.layer) continue;
        core::PropertyRef other{comp, layer, core::ObjectId{}, ref.name};
        const core::Property* property = core::resolve(project, other);
        // Equal variant indexes mean both properties hold the same type, so one value can be
        // written to both. A layer that lacks the property is left out without stopping the
        // search.
        if (property && property->value.index() == edited->value.index()) out.push_back(std::move(other));
    }
    return out;
}

std::vector<core::PropertyRef> targets(const core::Project& project, core::ObjectId comp,
                                       const std::vector<core::ObjectId>& selected, const core::PropertyRef& ref) {
    // The edited reference goes in unchecked, so the list is never empty, and a size of 1 means
    // nothing spreads.
    std::vector<core::PropertyRef> list{ref};
    std::vector<core::PropertyRef> rest = others(project, comp, selected, ref);
    list.insert(list.end(), std::make_move_iterator(rest.begin()), std::make_move_iterator(rest.end()));
    return list;
}

std::string textOf(const core::Project& project, const core::PropertyRef& ref, core::Time t) {
    const core::Property* property = core::resolve(project, ref);
    if (!property) return {};
    // valueAt's result is held in a local variable so that the text can be moved out of it below.
    core::Value value = property->valueAt(t);
    auto* text = std::get_if<std::string>(&value);
    return text ? std::move(*text) : std::string();
}

std::optional<core::PropertyRef> stylePartner(const core::Project& project, const core::PropertyRef& font) {
    if (font.effect.value == 0) {
        if (font.name == kFont) return renamed(font, kStyle);
        return std::nullopt;
    }
    const core::Layer* layer = project.layer(font.comp, font.layer);
    const core::EffectInstance* effect = layer ? layer->effect(font.effect) : nullptr;
    if (!effect) return std::nullopt;
    // The catalogue link runs from style to font only, so the way back is a search through the
    // effect's parameters. The first style parameter that names this font wins.
    for (const core::Property& param : effect->params) {
        const char* family = familyOfStyle(param.match);
        if (family && font.name == family) return renamed(font, param.match);
    }
    return std::nullopt;
}

// The answer comes from the name and the catalogue alone, without looking into the project, so the
// returned reference may not resolve. textOf then reads it as an empty text.
std::optional<core::PropertyRef> fontPartner(const core::Project&, const core::PropertyRef& style) {
    if (style.effect.value == 0) {
        if (style.name == kStyle) return renamed(style, kFont);
        return std::nullopt;
    }
    const char* family = familyOfStyle(style.name);
    if (!family) return std::nullopt;
    return renamed(style, family);
}

void setValue(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
              const core::PropertyRef& ref, core::Value value, core::Time t, const std::string& name) {
    const std::vector<core::PropertyRef> list = targets(document.project, comp, selected, ref);
    // A single target needs no surrounding transaction, and the value can be moved because nothing
    // reads it afterwards.
    if (list.size() == 1) {
        document.setValue(ref, std::move(value), t);
        return;
    }
    // The transaction object must outlive the loop, since its scope is what joins the writes into
    // one step. The value is passed as a copy on each pass because the next target needs it again.
    const core::Document::AutoTransaction step(document, name);
    for (const core::PropertyRef& target : list) document.setValue(target, value, t);
}

void setFont(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
             const core::PropertyRef& ref, const std::string& family, core::Time t, const StylesOf& styles) {
    const std::vector<core::PropertyRef> list = targets(document.project, comp, selected, ref);
    // One query serves the whole loop, as each target receives the same family. An empty list
    // turns off the style correction below.
    const std::vector<std::string> familyStyles = styles ? styles(family) : std::vector<std::string>{};
    const core::Document::AutoTransaction step(document, "Change Font");
    for (const core::PropertyRef& target : list) {
        document.setValue(target, core::Value{family}, t);
        const std::optional<core::PropertyRef> partner = stylePartner(document.project, target);
        // The family is already written at this point; only the style step is skipped when there
        // is no partner, no known style or no such property on the target.
        if (!partner || familyStyles.empty() || !core::resolve(document.project, *partner)) continue;
        // A style the new family also has stays as it is, so no extra write is made for it.
        if (holds(familyStyles, textOf(document.project, *partner, t))) continue;
        // For a family with Light and Bold, a target set to Italic gets Light, the front of the
        // list; if the family also had Regular, it would get Regular.
        const std::string fallback = holds(familyStyles, "Regular") ? std::string("Regular") : familyStyles.front();
        document.setValue(*partner, core::Value{fallback}, t);
    }
}

void setStyle(core::Document& document, core::ObjectId comp, const std::vector<core::ObjectId>& selected,
              const core::PropertyRef& ref, const std::string& style, core::Time t, const StylesOf& styles) {
    const std::vector<core::PropertyRef> list = targets(document.project, comp, selected, ref);
    const core::Document::AutoTransaction step(document, "Change Style");
    for (const core::PropertyRef& target : list) {
        // The edited property skips the test and always takes the style. Other layers may use
        // different fonts, so each one's own font at t is looked up, and a layer whose font lacks
        // the style keeps its old one.
        if (target.layer != ref.layer && styles) {
            const std::optional<core::PropertyRef> partner = fontPartner(document.project, target);
            const std::string font = partner ? textOf(document.project, *partner, t) : std::string();
            if (!holds(styles(font), style)) continue;
        }
        document.setValue(target, core::Value{style}, t);
    }
}

}  // namespace oxle::app::selected_edit
