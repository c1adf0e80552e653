// The pickers of values that cannot be dragged: the colour picker (its undo
// step open from opening to closing), the font family list, the style menu
// of a font partner, and the environment and material preset menus, whose
// last entries store the row as the pending target of a file dialog.
#include "app/rows/row_painter.h"
#include "app/rows/selected_edit.h"
#include "app/state/app_state.h"
#include "platform/dialogs.h"
#include "platform/window.h"
#include "render/bridge/engine3d.h"
#include "render/text/font_library.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/list_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

// Each number travels with its own member of AppState: kTextureSetRequest with presetFieldTarget,
// kEnvironmentRequest with hdriFieldTarget. Change a number together with its pairing in
// openPresetMenu or openHdriMenu.
constexpr int kTextureSetRequest = 8;
constexpr int kEnvironmentRequest = 9;

ui::Rect areaOf(const ui::Root& root) { return {0, 0, root.width(), root.height()}; }

// The library is asked only when the returned function is called, so the style lookup happens
// during the edit and not when the picker opens.
selected_edit::StylesOf libraryStyles() {
    return [](const std::string& family) { return render::FontLibrary::get().styles(family); };
}

// Reads the property's own value at t, without going through an expression here. A value that is
// not text gives an empty string, which the callers treat as the current name.
std::string textAt(const core::Property& property, core::Time t) {
    const core::Value value = property.valueAt(t);
    const auto* text = std::get_if<std::string>(&value);
    return text ? *text : std::string();
}

// Tells a chosen file from a stored name by its path separator, of either kind: "maps/sky.exr"
// counts as a file, plain "sky.exr" does not.
bool holdsFolder(const std::string& text) { return text.find_first_of("/\\") != std::string::npos; }

// The entries of a menu of stored names: the file chosen earlier (checked,
// without action) and a separator, one entry per name writing it as the
// document's own step, a separator when anything came before, and last the
// entry that asks for a file.
std::vector<ui::MenuItem> fileMenu(AppState& state, const core::PropertyRef& ref, const std::string& current,
                                   bool textureSet, const std::vector<std::string>& names, ui::MenuItem chooser) {
    std::vector<ui::MenuItem> items;
    // With "maps/sky.exr" as current and two names the menu has six entries: the file, a line, the
    // two names, a line and the chooser. With no folder in current and no names it is the chooser
    // alone, with no stray line above it.
    if (holdsFolder(current)) {
        ui::MenuItem chosen;
        chosen.label = fileDisplayName(current, textureSet);
        chosen.checked = true;
        items.push_back(std::move(chosen));
        ui::MenuItem line;
        line.separator = true;
        items.push_back(std::move(line));
    }
    for (const std::string& name : names) {
        ui::MenuItem item;
        item.label = textureSet ? name : fileDisplayName(name, false);
        // Compares the stored name, not the label, since fileDisplayName may make the two differ.
        item.checked = name == current;
        // ref and name are captured by value because the action runs after this loop has ended;
        // state is held by reference and must outlive the menu. The time is read when the entry is
        // picked, so the write goes to the time current at that moment.
        item.action = [&state, ref, name] { state.setValue(ref, core::Value{name}, state.time()); };
        items.push_back(std::move(item));
    }
    if (!items.empty()) {
        ui::MenuItem line;
        line.separator = true;
        items.push_back(std::move(line));
    }
    items.push_back(std::move(chooser));
    return items;
}

// The entry that remembers the row in `target` and asks the window for one file.
ui::MenuItem fileChooser(AppState& state, const core::PropertyRef& ref, std::string label,
                         core::PropertyRef AppState::*target, int request, platform::FileFilter filter) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.action = [&state, ref, target, request, filter = std::move(filter)] {
        // The target is stored before the dialog is requested, so it is already in place when a
        // file comes back. It is stored even when there is no window to ask.
        state.*target = ref;
        if (state.window) state.window->openFileDialog(request, false, {filter});
    };
    return item;
}

}  // namespace

void PropertyUi::openColorPicker(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    // Leaves before the transaction begins; a return after beginTransaction would leave it open,
    // as only the picker's closing callback ends it.
    if (!property || !root) return;
    const core::Value value = property->valueAt(state.time());
    // A property that holds no colour starts the picker from a default Color.
    const core::Color start = std::holds_alternative<core::Color>(value) ? std::get<core::Color>(value) : core::Color{};
    state.beginTransaction("Change " + property->name);
    // Runs for each change while the picker is open, inside the transaction begun above.
    // Selection, active composition and time are read afresh on each call, and the property is
    // passed as a ref, so no pointer from this function is kept.
    auto change = [&state, ref](ui::Color4f c) {
        selected_edit::setValue(state, state.activeComp, state.selectedLayers, ref, core::Color{c.r, c.g, c.b, c.a},
                                state.time(), "Change Value");
    };
    auto picker = std::make_unique<ui::ColorPicker>(
        ui::Color4f{static_cast<float>(start.r), static_cast<float>(start.g), static_cast<float>(start.b),
                    static_cast<float>(start.a)},
        std::move(change), [&state] { state.endTransaction(); });
    // Must come before openPopup, which takes the pointer over and leaves picker empty.
    picker->placeNear(anchor, areaOf(*root));
    root->openPopup(std::move(picker), false);
}

void PropertyUi::openFontPicker(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    if (!property || !root) return;
    // Unlike the colour picker, no transaction is opened here; the edit is left whole to
    // selected_edit::setFont, which is also given the selected layers.
    auto pick = [&state, ref](const std::string& family) {
        selected_edit::setFont(state, state.activeComp, state.selectedLayers, ref, family, state.time(),
                               libraryStyles());
    };
    // The last argument supplies a typeface for a family name, so that the list can show families
    // in their own face.
    auto picker = std::make_unique<ui::ListPicker>(render::FontLibrary::get().families(),
                                                   textAt(*property, state.time()), std::move(pick),
                                                   [](const std::string& family) { return ui::systemTypeface(family); });
    picker->placeNear(anchor, areaOf(*root));
    root->openPopup(std::move(picker), false);
}

void PropertyUi::openStyleMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    if (!property || !root) return;
    const core::Time t = state.time();
    // "Arial" stands only while no font partner is found or it does not resolve. A partner that
    // resolves but holds no text replaces it with an empty family name.
    std::string family = "Arial";
    if (const std::optional<core::PropertyRef> partner = selected_edit::fontPartner(state.project, ref)) {
        if (const core::Property* font = core::resolve(state.project, *partner)) family = textAt(*font, t);
    }
    const std::string current = textAt(*property, t);
    std::vector<ui::MenuItem> items;
    for (const std::string& style : render::FontLibrary::get().styles(family)) {
        ui::MenuItem item;
        item.label = style;
        // A current style that the family does not offer leaves every entry unchecked.
        item.checked = style == current;
        item.action = [&state, ref, style] {
            selected_edit::setStyle(state, state.activeComp, state.selectedLayers, ref, style, state.time(),
                                    libraryStyles());
        };
        items.push_back(std::move(item));
    }
    openMenuBelow(*root, std::move(items), anchor);
}

void PropertyUi::openHdriMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    if (!property || !root) return;
    // The false sends the stored names through fileDisplayName for their labels. The three escaped
    // bytes are the UTF-8 form of an ellipsis; a hex digit typed right after them would be read as
    // part of the last escape.
    openMenuBelow(*root,
                  fileMenu(state, ref, textAt(*property, state.time()), false, render::Engine3D::hdriNames(),
                           fileChooser(state, ref, "Browse\xE2\x80\xA6", &AppState::hdriFieldTarget,
                                       kEnvironmentRequest, {"HDRI", "exr;hdr"})),
                  anchor);
}

void PropertyUi::openPresetMenu(AppState& state, const core::PropertyRef& ref, const ui::Rect& anchor) {
    const core::Property* property = core::resolve(state.project, ref);
    ui::Root* root = host ? host->root() : nullptr;
    if (!property || !root) return;
    // The true shows preset names as they are stored and is also handed to fileDisplayName for a
    // file chosen earlier.
    openMenuBelow(*root,
                  fileMenu(state, ref, textAt(*property, state.time()), true, render::Engine3D::materialPresetNames(),
                           fileChooser(state, ref, "Custom\xE2\x80\xA6", &AppState::presetFieldTarget,
                                       kTextureSetRequest, {"Texture set (zip or image)", "zip;jpg;jpeg;png"})),
                  anchor);
}

}  // namespace oxle::app
