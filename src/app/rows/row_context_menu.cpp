// The right-click menu of the property rows: a modifier header's items, or
// the property's point list switch, expression items and the "Modify with"
// submenu of the built-in modifiers that fit it (hidden plug-in modifiers
// left out), after the host's own items. The actions own copies of the
// references they edit, so they outlive the rows that opened them.
#include "app/rows/row_painter.h"
#include "app/rows/selected_edit.h"
#include "app/state/app_state.h"
#include "core/eval/setting_properties.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "oxp/loader.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

// The detail is the extra text of an entry, such as a shortcut. The action may be null for an
// entry that just carries a submenu.
ui::MenuItem item(std::string label, std::function<void()> action, std::string detail = {}) {
    ui::MenuItem entry;
    entry.label = std::move(label);
    entry.detail = std::move(detail);
    entry.action = std::move(action);
    return entry;
}

ui::MenuItem separator() {
    ui::MenuItem entry;
    entry.separator = true;
    return entry;
}

}  // namespace

// Looks for a modifier header first, then an expression area, then a property row, so the first
// kind that holds the point decides the menu. Returns true when a menu was opened, and false when
// nothing was hit, the target no longer resolves or there is no root to show it.
bool PropertyUi::contextMenu(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e) {
    const ui::Point p{e.x, e.y};
    std::vector<ui::MenuItem> items;
    // The host gets the modifier's index, or -1 when the property itself was clicked. The
    // separator is added just when the host returned items, so the menu can't start with a stray
    // line.
    const auto addExtra = [&](const core::PropertyRef& ref, int index) {
        if (!extraMenu) return;
        std::vector<ui::MenuItem> extra = extraMenu(ref, index);
        if (extra.empty()) return;
        for (ui::MenuItem& entry : extra) items.push_back(std::move(entry));
        items.push_back(separator());
    };

    const auto mod =
        std::find_if(modRows.begin(), modRows.end(), [p](const ModRow& m) { return boxHolds(m.headerBox, p); });
    if (mod != modRows.end()) {
        // The header boxes come from an earlier paint, so the property may be gone or have fewer
        // modifiers by now. The index is checked before it is used.
        const core::Property* property = core::resolve(state.project, mod->ref);
        if (!property || mod->index >= property->modifiers.size()) return false;
        const core::PropertyRef ref = mod->ref;
        const std::size_t index = mod->index;
        // The state at opening fixes both the label and the action: the click sets what the label
        // promised instead of flipping whatever holds by then.
        const bool on = property->modifiers[index].enabled;
        addExtra(ref, static_cast<int>(index));
        items.push_back(item(on ? "Disable Modifier" : "Enable Modifier",
                             [&state, ref, index, on] { state.setModifierEnabled(ref, index, !on); }));
        items.push_back(item("Remove Modifier", [&state, ref, index] { removeModifier(state, ref, index); }));
    } else {
        // There is no break here, so among overlapping expression areas the last one wins; among
        // the property rows below, the first does.
        const core::PropertyRef* under = nullptr;
        for (const ExprRow& row : exprRows)
            if (boxHolds(row.area, p)) under = &row.ref;
        if (!under)
            for (const Row& row : rows)
                if (boxHolds(row.rect, p)) {
                    under = &row.ref;
                    break;
                }
        if (!under) return false;
        const core::PropertyRef ref = *under;
        const core::Property* property = core::resolve(state.project, ref);
        // Settings, including those of modifiers, get no menu from here, not even the host's
        // items.
        if (!property || core::isSettingProperty(property->match) || core::isModifierSettingRef(ref.name)) return false;

        addExtra(ref, -1);
        // Offered for values that hold a path. The key is a string copy, so the action needs
        // neither the row nor the property.
        if (std::holds_alternative<core::Path>(property->value)) {
            const std::string key = pathKey(ref);
            const bool shown = state.expandedPaths.count(key) > 0;
            items.push_back(item(shown ? "Hide Point Positions" : "Show Point Positions", [&state, key, shown] {
                if (shown) state.expandedPaths.erase(key);
                else state.expandedPaths.insert(key);
            }));
        }
        // An expression that is switched off still counts as present, so it can be enabled or
        // removed. Removing writes empty text, the state this test reads as having none.
        if (!property->expression.empty()) {
            const bool on = property->expressionEnabled;
            items.push_back(item(on ? "Disable Expression" : "Enable Expression",
                                 [&state, ref, on] { state.setExpressionEnabled(ref, !on); }));
            items.push_back(item("Remove Expression", [&state, ref] { state.setExpression(ref, std::string()); }));
        } else {
            // The one action that holds this, so the PropertyUi must live as long as the menu.
            items.push_back(item(
                "Add Expression", [this, &state, ref] { toggleExpression(state, ref); }, "Alt+Click Stopwatch"));
        }
        // The targets are gathered when the menu is built, so a selection changed afterwards
        // doesn't alter which properties get the modifier.
        if (core::canModify(*property)) {
            const std::vector<core::PropertyRef> targets =
                selected_edit::targets(state.project, state.activeComp, state.selectedLayers, ref);
            ui::MenuItem modify = item("Modify with", nullptr);
            for (const core::ModifierDesc* desc : core::builtinModifiers()) {
                if (!core::modifierFits(desc->type, *property) || oxp::modifierHidden(desc->type)) continue;
                modify.submenu.push_back(item(desc->name, [&state, targets, type = desc->type, name = desc->name] {
                    // Spans the loop, so adding the modifier to three targets makes one step, not
                    // three.
                    core::Document::AutoTransaction step(state, "Add " + name);
                    for (const core::PropertyRef& target : targets) state.addModifier(target, type);
                }));
            }
            items.push_back(separator());
            items.push_back(std::move(modify));
        }
    }

    ui::Root* root = host ? host->root() : nullptr;
    if (!root) return false;
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeAt(p, {0, 0, root->width(), root->height()});
    root->openPopup(std::move(menu), false);
    return true;
}

}  // namespace oxle::app
