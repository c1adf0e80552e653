// The choice menus of property rows: text choices (with the stored text that
// is no longer offered), numbered choices in their display order, the four
// layer pickers of modifier settings and the generic layer picker with its
// physics and material filters. Every entry's action owns copies of what it
// writes, so it outlives the row that opened the menu.
#include "app/rows/row_painter.h"
#include "app/rows/selected_edit.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/materials.h"
#include "core/eval/option_tables.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "core/model/physics_model.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

// Empty choices, options and layers are all built here; a ticked entry stays enabled, so choosing
// it again writes the same value once more.
ui::MenuItem choice(std::string label, bool checked, std::function<void()> action) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.checked = checked;
    item.action = std::move(action);
    return item;
}

ui::MenuItem menuSeparator() {
    ui::MenuItem item;
    item.separator = true;
    return item;
}

// A disabled entry with no action, used to explain something inside the menu.
ui::MenuItem notice(std::string sentence) {
    ui::MenuItem item;
    item.label = std::move(sentence);
    item.enabled = false;
    return item;
}

// Accepts a number held as an integer or as a double. A double is cut toward zero, so 2.9 gives 2,
// and other types give 0, which layerChoices ticks as the empty choice.
std::int64_t integerOf(const core::Value& value) {
    if (const auto* i = std::get_if<std::int64_t>(&value)) return *i;
    if (const auto* d = std::get_if<double>(&value)) return static_cast<std::int64_t>(*d);
    return 0;
}

// Writes through the selected-layer edit, read at the moment of the choice.
std::function<void()> spreadingWrite(AppState& state, const core::PropertyRef& ref, core::Value value,
                                     std::string name) {
    // state is held by reference and has to outlive the menu. Time, active comp and selected
    // layers are read from it when the entry is chosen, so a selection changed while the menu is
    // open counts.
    return [&state, ref, value = std::move(value), name = std::move(name)] {
        selected_edit::setValue(state, state.activeComp, state.selectedLayers, ref, value, state.time(), name);
    };
}

// Compares the stored text with the menu's values, not with the names it shows, and writes the
// value back.
std::vector<ui::MenuItem> textChoices(AppState& state, const core::PropertyRef& ref, const core::Property& property,
                                      const std::string& current) {
    std::vector<ui::MenuItem> items;
    bool anyChecked = false;
    if (const std::optional<core::ParamMenu> menu = core::effectParamMenu(ref.effect.value, property.match)) {
        const std::string name = "Change " + property.name;
        // A name and a value belong together by index, so the loop ends with the shorter list.
        for (std::size_t i = 0; i < menu->names.size() && i < menu->values.size(); ++i) {
            const bool checked = menu->values[i] == current;
            anyChecked = anyChecked || checked;
            items.push_back(
                choice(menu->names[i], checked, spreadingWrite(state, ref, core::Value{menu->values[i]}, name)));
        }
    }
    // Also reached when the effect has no menu for this property: the stored text is then shown
    // alone, ticked and disabled, above a separator. An empty text gets no such line.
    if (!anyChecked && !current.empty()) {
        ui::MenuItem gone = notice(current + " (not available)");
        gone.checked = true;
        std::vector<ui::MenuItem> withGone;
        withGone.push_back(std::move(gone));
        withGone.push_back(menuSeparator());
        for (ui::MenuItem& item : items) withGone.push_back(std::move(item));
        items = std::move(withGone);
    }
    return items;
}

// The number written is the option's index in names, not its place in the menu: the entry for
// index 1 shows names[1] and writes 1 wherever the display order puts it. Options offered by the
// plugin replace both the names and the order of the built-in tables.
std::vector<ui::MenuItem> numberedChoices(AppState& state, const core::PropertyRef& ref, const core::Property& property,
                                          const core::EffectParamDesc* desc, std::int64_t current) {
    core::ParamMenu menu;
    std::optional<core::ParamMenu> plugin;
    if (ref.effect.value != 0) plugin = core::pluginParamOptions(ref.effect.value, property.match);
    if (plugin) {
        menu.names = plugin->names;
        menu.order = plugin->order;
    } else {
        menu.names = core::enumOptions(property.match);
        if (desc) menu.order = desc->optionOrder;
        else if (property.match == "renderer.engine") menu.order = {1, 2, 0};
    }
    std::vector<ui::MenuItem> items;
    const std::string name = "Change " + property.name;
    // names is indexed directly, so the display order has to hold indexes inside names.
    for (const std::uint64_t index : core::menuDisplayOrder(menu)) {
        const auto value = static_cast<std::int64_t>(index);
        items.push_back(
            choice(menu.names[index], value == current, spreadingWrite(state, ref, core::Value{value}, name)));
    }
    return items;
}

// How a layer picker names its empty choice, which layers it offers, what it
// says when it offers none and how it writes.
struct LayerPick {
    std::string none = "None";
    // Asked while the menu is being built, after the property's own layer has been skipped.
    std::function<bool(const core::Layer&)> fits;
    // When this is left empty, a menu without layers shows just the empty choice and the
    // separator.
    std::string whenEmpty;
    std::string stepName;  // empty: the document's own step, for this property only
};

// The returned fits may refer to state.project, so a pick must not outlive state.
LayerPick layerPickOf(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                      const core::EffectParamDesc* desc) {
    const core::Project& project = state.project;
    const std::string& id = property.match;
    LayerPick pick;
    if (id == "track.layer") {
        std::string_view target, setting;
        std::size_t index = 0;
        if (!core::splitModifierSettingRef(ref.name, target, index, setting)) target = {};
        // target is a view of text owned elsewhere, so the lambda keeps its own string.
        pick.fits = [&project, ref, target = std::string(target)](const core::Layer& l) {
            return core::trackerFits(project, ref.comp, l.id, ref.layer, target);
        };
        pick.whenEmpty =
            target == "transform.position" ? "No layer has a Tracker" : "No Tracker tracks rotation and scale";
        pick.stepName = "Change Tracker Layer";
    } else if (id == "audio.layer") {
        pick.none = "Comp Audio";
        pick.fits = [&project](const core::Layer& l) { return core::layerHasSound(project, l); };
        pick.stepName = "Change Audio Layer";
    } else if (id == "proximity.target") {
        pick.fits = [](const core::Layer&) { return true; };
        pick.stepName = "Change Target Layer";
    } else if (id == "polyline.layer") {
        pick.fits = [](const core::Layer& l) { return l.kind == core::LayerKind::Shape; };
        pick.stepName = "Change Polyline Layer";
    } else {
        if (desc && desc->extraEntryLabel) pick.none = desc->extraEntryLabel;
        const bool physicsOnly = desc && desc->extraEntry;
        const bool materialSlot = core::isMaterialSlotLayer(id);
        // Where both filters apply, a layer has to pass both; where neither does, each layer fits.
        // stepName stays empty in this branch, which makes layerChoices write to this one property
        // instead of spreading the choice over the selected layers.
        pick.fits = [physicsOnly, materialSlot](const core::Layer& l) {
            if (physicsOnly && (!l.physics || core::physics::lettersApart(l))) return false;
            return !materialSlot || core::fitsMaterialTexture(l);
        };
        pick.whenEmpty = physicsOnly ? "No physics layers in this comp" : "No other layers in this comp";
    }
    return pick;
}

// A choice is stored as the layer's id, with 0 for the empty choice, while the label shows the
// layer's place in the comp. Skipped layers keep their number: in a comp of three where the
// property sits on the second, the menu lists 1 and 3.
std::vector<ui::MenuItem> layerChoices(AppState& state, const core::PropertyRef& ref, const core::Property& property,
                                       const core::EffectParamDesc* desc, std::int64_t current) {
    const LayerPick pick = layerPickOf(state, ref, property, desc);
    // The references to ref and pick are used while the menu is built; the function returned holds
    // copies of ref and id, because it runs after this call has ended.
    const auto write = [&state, &ref, &pick](std::int64_t id) -> std::function<void()> {
        if (!pick.stepName.empty()) return spreadingWrite(state, ref, core::Value{id}, pick.stepName);
        return [&state, ref, id] { state.setValue(ref, core::Value{id}, state.time()); };
    };
    std::vector<ui::MenuItem> items;
    items.push_back(choice(pick.none, current == 0, write(0)));
    items.push_back(menuSeparator());
    bool anyLayer = false;
    // A comp that is not found offers no layers and ends in the same notice as a comp where none
    // fits.
    if (const core::CompData* comp = state.project.comp(ref.comp)) {
        for (std::size_t i = 0; i < comp->layers.size(); ++i) {
            const core::Layer& l = comp->layers[i];
            if (l.id == ref.layer || !pick.fits(l)) continue;
            const auto id = static_cast<std::int64_t>(l.id.value);
            items.push_back(choice(std::to_string(i + 1) + ". " + l.name, id == current, write(id)));
            anyLayer = true;
        }
    }
    if (!anyLayer && !pick.whenEmpty.empty()) items.push_back(notice(pick.whenEmpty));
    return items;
}

}  // namespace

// Root takes ownership of the menu. The anchor has to be in root coordinates, since the area given
// for placement starts at 0, 0.
void PropertyUi::openMenuBelow(ui::Root& root, std::vector<ui::MenuItem> items, const ui::Rect& anchor) {
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(anchor, {0, 0, root.width(), root.height()});
    root.openPopup(std::move(menu), false);
}

// Opens nothing when the property does not resolve or when there is no host with a root to hold
// the popup.
void PropertyUi::openEnumMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    if (!property || !root) return;
    const core::EffectParamDesc* desc = core::findEffectParam(property->match);
    // Taken at the current time, so on a keyframed property the tick follows the playhead.
    const core::Value value = property->valueAt(state.time());
    const std::string& id = property->match;
    std::vector<ui::MenuItem> items;
    // The text test comes first and needs both listed option values and a value held as text; a
    // parameter that stores a number goes on to the layer or numbered menus.
    if (desc && !desc->optionValues.empty() && std::holds_alternative<std::string>(value)) {
        items = textChoices(state, ref, *property, std::get<std::string>(value));
    } else if (id == "track.layer" || id == "audio.layer" || id == "proximity.target" || id == "polyline.layer" ||
               isLayerPicker(id)) {
        items = layerChoices(state, ref, *property, desc, integerOf(value));
    } else {
        items = numberedChoices(state, ref, *property, desc, integerOf(value));
    }
    openMenuBelow(*root, std::move(items), anchor);
}

}  // namespace oxle::app
