// The timeline's menus: the context menu of a right press (a property row's
// own menu, the Add Marker button's colours, a marker's colour and delete,
// the layer rows' copy, paste and new layers with the main window's Layer
// menu), the Mode, Track Matte and Parent menus of a layer row, and the
// marker colour entries with their colour picker.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "app/timeline/timeline_panel.h"
#include "core/eval/comp_helpers.h"
#include "core/eval/layer_transform.h"
#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

struct MarkerColor {
    const char* label;
    core::Color color;
};

// The rows appear in the menu in this order. The size is written out, so a row removed without
// lowering the 9 would leave a last entry with a null label, which must not reach `std::string`.
constexpr MarkerColor kMarkerColors[9] = {
    {"White", {1, 1, 1, 1}},        {"Red", {0.95, 0.27, 0.27, 1}},  {"Orange", {1, 0.58, 0.16, 1}},
    {"Yellow", {1, 0.86, 0.22, 1}}, {"Green", {0.3, 0.86, 0.43, 1}}, {"Cyan", {0.25, 0.82, 0.92, 1}},
    {"Blue", {0.3, 0.52, 1, 1}},    {"Purple", {0.66, 0.42, 1, 1}},  {"Pink", {1, 0.45, 0.75, 1}},
};

ui::MenuItem entry(std::string label, std::function<void()> action) {
    ui::MenuItem item;
    item.label = std::move(label);
    item.action = std::move(action);
    return item;
}

// A menu at a point or below an anchor, inside the root's content.
void openMenu(ui::Root& root, std::vector<ui::MenuItem> items, const ui::Point* at, const ui::Rect* below) {
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    // The popup is fitted to the content's bounds, or to the full root when there is no content.
    const ui::Rect area = root.content() ? root.content()->bounds : ui::Rect{0, 0, root.width(), root.height()};
    if (at) {
        menu->placeAt(*at, area);
    } else {
        // `below` is read unchecked, so a caller passes one of the two pointers; `at` wins when
        // both are given.
        menu->placeBelow(*below, area);
    }
    root.openPopup(std::move(menu), false);
}

}  // namespace

// `apply` receives each chosen colour. `grouped` tells whether the changes made in the custom
// picker are held in one transaction, as for a marker in a comp, or applied without one, as for
// the colour kept in the app state.
std::vector<ui::MenuItem> TimelinePanel::markerColorItems(core::Color current, std::function<void(core::Color)> apply,
                                                          const ui::Rect& anchor, bool grouped) {
    std::vector<ui::MenuItem> items;
    for (const MarkerColor& row : kMarkerColors) {
        const core::Color c = row.color;
        ui::MenuItem item = entry(row.label, [apply, c] { apply(c); });
        item.hasSwatch = true;
        item.swatch = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1};
        // Compared with a tolerance because the picker returns floats: 0.27 comes back as a float
        // slightly off the double 0.27, and an exact test would lose the tick. Alpha takes no
        // part.
        item.checked =
            std::abs(current.r - c.r) < 0.01 && std::abs(current.g - c.g) < 0.01 && std::abs(current.b - c.b) < 0.01;
        items.push_back(std::move(item));
    }
    // Runs after the menu's builder has returned, so `current`, `apply` and `anchor` are captured
    // as copies, and the root is looked up at that moment.
    items.push_back(entry("Custom\xE2\x80\xA6", [this, current, apply, anchor, grouped] {
        ui::Root* r = root();
        if (!r) return;
        // Open while the picker holds its grouped step; an undo asked for
        // meanwhile ends the step first (through the state's hook).
        auto open = std::make_shared<bool>(grouped);
        // Stays open across events until the picker closes or the hook below runs, so trying many
        // colours in the picker leaves one step.
        if (grouped) app.beginTransaction("Marker Color");
        AppState* state = &app;
        auto picker = std::make_unique<ui::ColorPicker>(
            ui::Color4f{static_cast<float>(current.r), static_cast<float>(current.g), static_cast<float>(current.b), 1},
            [apply, open, grouped](ui::Color4f c) {
                // Once the step has ended, a late colour is dropped, as it would land outside the
                // transaction. An ungrouped picker starts with `open` false, hence the test on
                // `grouped` as well.
                if (grouped && !*open) return;
                apply(core::Color{c.r, c.g, c.b, 1.0});
            },
            [state, open] {
                // Nothing to end in two cases: an ungrouped picker never began a transaction, and
                // the hook may have ended it already. The shared flag keeps `endTransaction` to
                // one call per begin.
                if (!*open) return;
                *open = false;
                // The hook holds a raw pointer to this picker, so it must not stay set once the
                // picker closes.
                state->closeGroupedPickerHook = nullptr;
                state->endTransaction();
            });
        // Taken before the picker is moved into the popup call, since the hook needs it to name
        // the popup to close.
        ui::ColorPicker* raw = picker.get();
        const ui::Rect area = r->content() ? r->content()->bounds : ui::Rect{0, 0, r->width(), r->height()};
        picker->placeNear(anchor, area);
        r->openPopup(std::move(picker), false);
        if (grouped) {
            // Ends the step before closing the popup. With the flag already false, the picker's
            // close callback finds nothing left to end.
            app.closeGroupedPickerHook = [state, open, r, raw] {
                if (*open) {
                    *open = false;
                    state->endTransaction();
                }
                r->closePopup(raw);
            };
        }
    }));
    return items;
}

void TimelinePanel::openContextMenu(const ui::MouseEvent& event) {
    // Property rows get the press first; a true result means it has been dealt with and no other
    // menu opens.
    if (props.contextMenu(app, propertyRows, event)) return;
    ui::Root* r = root();
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (!r || !comp) return;
    const ui::Point p{event.x, event.y};
    // Captured by value in the marker actions, so they apply to the comp that was pressed even if
    // another one is active when an item is picked.
    const core::ObjectId compId = app.activeComp;

    for (const ToolButton& button : toolButtons) {
        if (button.command != 14 || !ui::rectContains(button.rect, p)) continue;
        // Ungrouped, since this sets the app's own marker colour and changes no marker in the
        // comp.
        std::vector<ui::MenuItem> items = markerColorItems(
            app.markerColor, [this](core::Color c) { app.markerColor = c; }, button.rect, false);
        items.push_back(ui::menuSeparator());
        const std::size_t count = comp->markers.size();
        // One marker gives "Delete the Marker", three give "Delete All 3 Markers"; with none the
        // entry stays visible but disabled.
        ui::MenuItem clear =
            entry(count == 1 ? std::string("Delete the Marker") : "Delete All " + std::to_string(count) + " Markers",
                  [this, compId] {
                      app.clearMarkers(compId);
                      app.selectedMarker = core::Time{-1};
                  });
        clear.enabled = count > 0;
        items.push_back(std::move(clear));
        openMenu(*r, std::move(items), &p, nullptr);
        return;
    }

    for (const auto& [hit, time] : markerHits) {
        if (!ui::rectContains(hit, p)) continue;
        // Copied because `markerHits` is emptied by each paint, while the menu's actions run
        // later.
        const core::Time t = time;
        // The press also selects the marker, so the delete shortcut then acts on it too.
        app.selectedMarker = t;
        // White stands in when no marker is found at that time. The loop doesn't stop early, so
        // the last of several markers at one time decides which colour is ticked.
        core::Color color{1, 1, 1, 1};
        for (const core::Marker& m : comp->markers) {
            if (m.t == t) color = m.color;
        }
        ui::MenuItem colors;
        colors.label = "Color";
        colors.submenu = markerColorItems(
            color, [this, compId, t](core::Color c) { app.setMarkerColor(compId, t, c); }, hit, true);
        std::vector<ui::MenuItem> items;
        items.push_back(std::move(colors));
        items.push_back(entry("Delete Marker", [this, compId, t] {
            app.removeMarker(compId, t);
            app.selectedMarker = core::Time{-1};
        }));
        openMenu(*r, std::move(items), &p, nullptr);
        return;
    }

    // Points into `layerRows`, which the next paint clears, so it is used only within this call
    // and no action captures it.
    const LayerRow* row = nullptr;
    for (const LayerRow& candidate : layerRows) {
        if (ui::rectContains(candidate.row, p)) {
            row = &candidate;
            break;
        }
    }
    std::vector<ui::MenuItem> items;
    ui::MenuItem newLayer;
    newLayer.label = "New Layer";
    newLayer.submenu = app.newLayerItems();
    if (!row) {
        ui::MenuItem paste = entry("Paste", [this] { app.paste(); });
        paste.detail = shortcutLabel("edit.paste");
        // Any one of the three clipboard contents is enough to enable pasting.
        paste.enabled =
            !app.clipboard.layers.empty() || !app.clipboard.keys.empty() || app.clipboard.pieces.has_value();
        items.push_back(std::move(paste));
        items.push_back(ui::menuSeparator());
        items.push_back(std::move(newLayer));
        openMenu(*r, std::move(items), &p, nullptr);
        return;
    }
    // A press on an unselected row selects it first, so Copy takes the layer under the pointer; a
    // press inside the selection keeps all of it.
    if (!app.isSelected(row->id)) app.selectLayer(row->id, false, false);
    ui::MenuItem copy = entry("Copy", [this] { app.copyLayers(); });
    copy.detail = shortcutLabel("edit.copy");
    items.push_back(std::move(copy));
    items.push_back(ui::menuSeparator());
    items.push_back(std::move(newLayer));
    if (app.menuItemsHook) {
        items.push_back(ui::menuSeparator());
        for (ui::MenuItem& item : app.menuItemsHook("Layer")) {
            // Entries starting with "New " are left out, as the New Layer submenu already stands
            // above.
            if (!item.separator && item.label.starts_with("New ")) continue;
            // Leaving entries out can bring two separators together: separator, "New ...",
            // separator becomes a single one. The separator added just before the loop counts too,
            // so a leading one from the hook is dropped.
            if (item.separator && items.back().separator) continue;
            items.push_back(std::move(item));
        }
        // Removes a trailing separator, including the one added above when the hook yields nothing
        // to show. Copy is already in the list, so `back()` is valid.
        if (items.back().separator) items.pop_back();
    }
    openMenu(*r, std::move(items), &p, nullptr);
}

// `which` picks the menu: 0 for blend modes, 1 for mattes, any other value for parents. Ticks show
// the state of the pressed layer alone, while a choice is applied to all `targets`.
void TimelinePanel::openLayerMenu(const LayerRow& row, std::int32_t which) {
    ui::Root* r = root();
    const core::CompData* comp = app.project.comp(app.activeComp);
    const core::Layer* layer = comp ? comp->layer(row.id) : nullptr;
    if (!r || !layer) return;
    const core::ObjectId compId = app.activeComp;
    const std::vector<core::ObjectId> targets = withSelection(app.selectedLayers, layer->id);
    std::vector<ui::MenuItem> items;
    // Numbers count from one: the layer at index 0 reads "1. " and its name.
    auto label = [&](std::size_t i, const core::Layer& l) { return std::to_string(i + 1) + ". " + l.name; };

    if (which == 0) {
        for (const core::BlendMode mode : core::allBlendModes()) {
            ui::MenuItem item = entry(std::string(core::blendModeName(mode)),
                                      [this, compId, targets, mode] { app.setLayersBlendMode(compId, targets, mode); });
            item.checked = layer->mode == mode;
            items.push_back(std::move(item));
            const auto n = static_cast<std::int32_t>(mode);
            // Separators depend on the numeric values of the modes: one follows value 3, the next
            // value 7. Renumbering the enum would shift the groups.
            if (n == 0 || n == 3 || n == 7 || n == 10 || n == 12) items.push_back(ui::menuSeparator());
        }
        openMenu(*r, std::move(items), nullptr, &row.mode);
        return;
    }

    if (which == 1) {
        // An empty id asks for no matte, while `nullopt` marks the half that isn't being set: the
        // layer entries pass no mode, and the mode entries further down pass no matte.
        ui::MenuItem none = entry("No Matte", [this, compId, targets] {
            app.setLayersMatte(compId, targets, core::ObjectId{}, std::nullopt, app.time());
        });
        none.checked = layer->matte.value == 0;
        items.push_back(std::move(none));
        items.push_back(ui::menuSeparator());
        for (std::size_t i = 0; i < comp->layers.size(); ++i) {
            const core::Layer& m = comp->layers[i];
            if (m.id == layer->id) continue;
            const core::ObjectId matte = m.id;
            ui::MenuItem item = entry(label(i, m), [this, compId, targets, matte] {
                app.setLayersMatte(compId, targets, matte, std::nullopt, app.time());
            });
            // A layer without a usable picture stays in the list but can't be chosen, so the
            // numbering doesn't seem to skip it.
            item.enabled = core::hasMattePicture(app.project, m);
            item.checked = layer->matte == m.id;
            items.push_back(std::move(item));
        }
        items.push_back(ui::menuSeparator());
        // Casts 0 to 3 straight to the enum, so the modes must keep these consecutive values, and
        // a fifth would need a higher bound.
        for (std::int32_t n = 0; n < 4; ++n) {
            const auto mode = static_cast<core::MatteMode>(n);
            ui::MenuItem item = entry(std::string(core::matteModeName(mode)), [this, compId, targets, mode] {
                app.setLayersMatte(compId, targets, std::nullopt, mode, app.time());
            });
            item.checked = layer->matteMode == mode;
            items.push_back(std::move(item));
        }
        openMenu(*r, std::move(items), nullptr, &row.matte);
        return;
    }

    // `app.time()` is read inside the action, so the change uses the time current when the item is
    // picked, not when the menu opened.
    ui::MenuItem none =
        entry("None", [this, compId, targets] { app.setLayersParent(compId, targets, core::ObjectId{}, app.time()); });
    none.checked = layer->parent.value == 0;
    items.push_back(std::move(none));
    items.push_back(ui::menuSeparator());
    for (std::size_t i = 0; i < comp->layers.size(); ++i) {
        const core::Layer& candidate = comp->layers[i];
        if (candidate.id == layer->id) continue;
        // Prevents loops: if B already hangs from the pressed layer A, B isn't offered, because A
        // under B would close a circle.
        if (core::isInParentChain(app.project, compId, layer->id, candidate.id)) continue;
        const core::ObjectId parent = candidate.id;
        ui::MenuItem item = entry(label(i, candidate), [this, compId, targets, parent] {
            app.setLayersParent(compId, targets, parent, app.time());
        });
        item.checked = layer->parent == candidate.id;
        items.push_back(std::move(item));
    }
    openMenu(*r, std::move(items), nullptr, &row.parent);
}

}  // namespace oxle::app
