// The effect controls panel's picks, its copy and paste menus and its
// pointer handling.
#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "app/panels/effect_controls_panel.h"
#include "app/state/app_state.h"
#include "core/model/text_animator.h"
#include "platform/event.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

constexpr float kReorderStart = 4;  // pixels a pressed effect header travels before it is dragged
constexpr std::uint32_t kPickTint = 0x2c;
constexpr std::uint32_t kCmd = platform::kModCommand;

template <class T>
bool holds(const std::vector<T>& list, const T& item) {
    return std::find(list.begin(), list.end(), item) != list.end();
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The catalogue id of the layer's effect instance that a reference names;
// empty for a layer property or a gone instance.
std::string sourceEffect(const core::Layer& layer, const core::PropertyRef& ref) {
    if (ref.effect == core::ObjectId{}) return {};
    const core::EffectInstance* instance = layer.effect(ref.effect);
    return instance ? instance->effect : std::string();
}

// Works for row types with a "row" rectangle. The pointer leads into the vector and dies when the
// rows are rebuilt, so copy what is needed before calling code that may do that. Null means no row
// holds the point.
template <class T>
const T* firstHolding(const std::vector<T>& rows, ui::Point p) {
    const auto it = std::find_if(rows.begin(), rows.end(), [&](const T& r) { return ui::rectContains(r.row, p); });
    return it == rows.end() ? nullptr : &*it;
}

// The part of a row left of its first value field (or its right edge) less
// 4 px, without its stopwatch box grown by 4 px.
bool inLabelArea(const PropertyUi::Row& row, ui::Point p) {
    // With a first field at 200 the area ends at 196; without fields and with a right edge of 300
    // it ends at 296.
    const float end = (row.fields.empty() ? row.rect.right : row.fields.front().left) - 4;
    if (!ui::rectContains({row.rect.left, row.rect.top, end, row.rect.bottom}, p)) return false;
    return row.keyBox.isEmpty() || !ui::rectContains(row.keyBox.outset(4), p);
}

}  // namespace

// ---- Picks ----

void EffectControlsPanel::picksChanged() { AppState::callHook(app.clearKeySelectionHook); }

// Extending toggles the item, after dropping all picks if they belong to another layer, so the
// lists keep to one layer. Otherwise the item becomes the sole pick. clearPicks() empties list as
// well, so item must not refer into a pick list.
template <class T>
static void pickInto(EffectControlsPanel& panel, std::vector<T>& list, const T& item, bool extend) {
    if (extend) {
        if (panel.pickLayer != panel.app.focusedLayer) panel.clearPicks();
        panel.pickLayer = panel.app.focusedLayer;
        const auto it = std::find(list.begin(), list.end(), item);
        if (it != list.end()) {
            list.erase(it);
        } else {
            list.push_back(item);
        }
    } else {
        panel.clearPicks();
        panel.pickLayer = panel.app.focusedLayer;
        list.push_back(item);
    }
}

// This and the three overloads below differ only in the type of the list. The hook runs after each
// call, also when the item was toggled off.
void EffectControlsPanel::pick(std::vector<core::ObjectId>& list, core::ObjectId item, bool extend) {
    pickInto(*this, list, item, extend);
    picksChanged();
}
void EffectControlsPanel::pick(std::vector<std::string>& list, const std::string& item, bool extend) {
    pickInto(*this, list, item, extend);
    picksChanged();
}
void EffectControlsPanel::pick(std::vector<core::PropertyRef>& list, const core::PropertyRef& item, bool extend) {
    pickInto(*this, list, item, extend);
    picksChanged();
}
void EffectControlsPanel::pick(std::vector<ModifierPick>& list, const ModifierPick& item, bool extend) {
    pickInto(*this, list, item, extend);
    picksChanged();
}

// Does not run the hook; callers that need it call picksChanged() themselves.
void EffectControlsPanel::clearPicks() {
    pickedEffects.clear();
    pickedGroups.clear();
    pickedProps.clear();
    pickedModifiers.clear();
    pickLayer = {};
}

// The key is read after the lists are emptied, so it must not refer into pickedGroups.
void EffectControlsPanel::pickGroupAlone(const std::string& key) {
    clearPicks();
    pickLayer = app.focusedLayer;
    pickedGroups.push_back(key);
    picksChanged();
}

// Copies what is picked, looked up afresh in the project, so picks whose target is gone drop out.
// There is no result without picks or when their layer no longer exists, but a result with empty
// lists is possible when only stale picks remain.
std::optional<core::LayerPieces> EffectControlsPanel::picked() const {
    if (pickedEffects.empty() && pickedGroups.empty() && pickedProps.empty() && pickedModifiers.empty()) {
        return std::nullopt;
    }
    const core::Layer* layer = app.project.layer(app.activeComp, pickLayer);
    if (!layer) return std::nullopt;

    core::LayerPieces pieces;
    // Walking the layer's own list gives the effects in layer order, whatever order they were
    // picked in.
    for (const core::EffectInstance& effect : layer->effects) {
        if (holds(pickedEffects, effect.id)) pieces.effects.push_back(effect);
    }
    // Properties of picked groups come first, then single picks not yet listed. A group holding A
    // and B, with B also picked alone, gives A and B, not B twice.
    std::vector<core::PropertyRef> refs;
    for (const NestRow& nest : nestRows) {
        if (!holds(pickedGroups, nest.key)) continue;
        refs.insert(refs.end(), nest.props.begin(), nest.props.end());
        // The text animator is a field of the layer rather than a property reference, so a picked
        // contents group takes it along here.
        if (endsWith(nest.key, ":contents") && layer->kind == core::LayerKind::Text &&
            core::oxta::hasAnimator(*layer)) {
            pieces.textAnimator = layer->textAnimator;
        }
    }
    for (const core::PropertyRef& ref : pickedProps) {
        if (!holds(refs, ref)) refs.push_back(ref);
    }
    for (const core::PropertyRef& ref : refs) {
        if (const core::Property* property = core::resolve(app.project, ref)) {
            pieces.properties.push_back({sourceEffect(*layer, ref), *property});
        }
    }
    for (const auto& [ref, index] : pickedModifiers) {
        const core::Property* property = core::resolve(app.project, ref);
        // The index was stored at pick time, and the modifier list may have become shorter since.
        if (property && property->modifiers.size() > index) {
            pieces.modifiers.push_back({sourceEffect(*layer, ref), ref.name, property->modifiers[index]});
        }
    }
    pieces.layerIn = layer->in;
    return pieces;
}

void EffectControlsPanel::paintPicks(ui::Painter& painter) {
    if (pickedEffects.empty() && pickedGroups.empty() && pickedProps.empty() && pickedModifiers.empty()) return;
    if (pickLayer != app.focusedLayer) return;
    const ui::theme::Color tint = ui::theme::withAlpha(ui::theme::colors().accent, kPickTint);
    for (const FxRow& fx : fxRows) {
        if (holds(pickedEffects, fx.id)) painter.fillRect(fx.row, tint);
    }
    for (const NestRow& nest : nestRows) {
        if (holds(pickedGroups, nest.key)) painter.fillRect(nest.row, tint);
    }
    for (const PropertyUi::Row& row : propertyRows) {
        if (holds(pickedProps, row.ref)) painter.fillRect(row.rect, tint);
    }
    for (const PropertyUi::ModRow& mod : props.modRows) {
        if (holds(pickedModifiers, ModifierPick{mod.ref, mod.index})) painter.fillRect(mod.headerBox, tint);
    }
}

// ---- Copy and paste menus ----

std::vector<ui::MenuItem> EffectControlsPanel::copyPasteItems(bool withAllEffects) {
    // The actions capture the state pointer instead of the panel, so they do not depend on the
    // panel at the click; the state must outlive the menu.
    AppState* state = &app;
    std::vector<ui::MenuItem> items;
    ui::MenuItem copy;
    copy.label = "Copy";
    copy.detail = "Ctrl+C";
    copy.action = [state] { state->copy(); };
    items.push_back(std::move(copy));

    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (withAllEffects && layer && !layer->effects.empty()) {
        ui::MenuItem all;
        all.label = "Copy All Effects";
        // Only the id is held. The layer is looked up at the click, so the effects copied are
        // those it has then, and a deleted layer copies nothing.
        all.action = [state, id = layer->id] {
            const core::Layer* source = state->project.layer(state->activeComp, id);
            if (!source) return;
            core::LayerPieces pieces;
            pieces.effects = source->effects;
            pieces.layerIn = source->in;
            state->copyPieces(std::move(pieces));
        };
        items.push_back(std::move(all));
    }

    ui::MenuItem paste;
    paste.label = "Paste";
    paste.detail = "Ctrl+V";
    paste.enabled = app.clipboard.pieces.has_value();
    paste.action = [state] { state->paste(); };
    items.push_back(std::move(paste));
    return items;
}

// A negative index means the property row itself, otherwise the modifier at that index. The row
// becomes the sole pick unless it is already picked, so a menu on one of several picked rows keeps
// them all. A row of another layer gets no items.
std::vector<ui::MenuItem> EffectControlsPanel::rowMenuItems(const core::PropertyRef& ref, int index) {
    if (ref.layer != app.focusedLayer) return {};
    if (index < 0) {
        if (!holds(pickedProps, ref)) {
            clearPicks();
            pickLayer = ref.layer;
            pickedProps = {ref};
        }
    } else {
        const ModifierPick item{ref, static_cast<std::uint64_t>(index)};
        if (!holds(pickedModifiers, item)) {
            clearPicks();
            pickLayer = ref.layer;
            pickedModifiers = {item};
        }
    }
    std::vector<ui::MenuItem> items = copyPasteItems(false);
    const core::Property* property = index < 0 ? core::resolve(app.project, ref) : nullptr;
    const core::Layer* layer = app.project.layer(ref.comp, ref.layer);
    if (property && layer && !property->expression.empty()) {
        core::LayerPieces pieces;
        pieces.expressions.push_back({sourceEffect(*layer, ref), ref.name, property->expression});
        pieces.layerIn = layer->in;
        ui::MenuItem only;
        only.label = "Copy Expression Only";
        only.action = [state = &app, pieces] { state->copyPieces(pieces); };
        // copyPasteItems() puts Copy first, so index 1 gives the order Copy, Copy Expression Only,
        // Paste.
        items.insert(items.begin() + 1, std::move(only));
    }
    return items;
}

void EffectControlsPanel::openPanelMenu(ui::Point at) {
    ui::Root* r = root();
    if (!r) return;
    auto menu = std::make_unique<ui::Menu>(copyPasteItems(true));
    const ui::Rect area = r->content() ? r->content()->bounds : bounds;
    menu->placeAt(at, area);
    r->openPopup(std::move(menu), false);
}

// ---- Pointer ----

bool EffectControlsPanel::onMouseDown(const ui::MouseEvent& e) {
    const ui::Point p{e.x, e.y};
    const bool cmd = (e.mods & kCmd) != 0;
    // The first test that takes the press ends the method, so the order of the tests decides where
    // areas overlap.
    if (props.grabWhip(app, propertyRows, e)) return true;

    if (e.button == 3) {
        if (const FxRow* fx = firstHolding(fxRows, p)) {
            // A right click on an effect already picked keeps the whole pick, so with three
            // effects picked the menu's Copy still covers all three. Any other effect becomes the
            // sole pick.
            if (!holds(pickedEffects, fx->id) || pickLayer != app.focusedLayer) pick(pickedEffects, fx->id, false);
            openPanelMenu(p);
            return true;
        }
        if (const NestRow* nest = firstHolding(nestRows, p)) {
            if (!holds(pickedGroups, nest->key) || pickLayer != app.focusedLayer) pickGroupAlone(nest->key);
            openPanelMenu(p);
            return true;
        }
        if (props.contextMenu(app, propertyRows, e)) return true;
        openPanelMenu(p);
        return true;
    }

    if (e.button == 1 && cmd) {
        if (const NestRow* nest = firstHolding(nestRows, p)) {
            pick(pickedGroups, nest->key, true);
            return true;
        }
        // The badge and the remove box are left out, so a command click on them goes on to the
        // tests below.
        if (const FxRow* fx = firstHolding(fxRows, p);
            fx && !ui::rectContains(fx->badge, p) && !ui::rectContains(fx->remove, p)) {
            pick(pickedEffects, fx->id, true);
            return true;
        }
    }
    if (e.button == 1) {
        core::PropertyRef modRef;
        std::size_t modIndex = 0;
        bool onControl = false;
        // A press on a control in the modifier's head is not a pick and goes on to the handlers
        // below.
        if (props.modifierHeadAt(p, modRef, modIndex, onControl) && !onControl) {
            pick(pickedModifiers, ModifierPick{modRef, modIndex}, cmd);
            return true;
        }
        const auto row = std::find_if(propertyRows.begin(), propertyRows.end(),
                                      [&](const PropertyUi::Row& r) { return inLabelArea(r, p); });
        if (row != propertyRows.end()) {
            pick(pickedProps, row->ref, cmd);
            return true;
        }
    }
    const auto reset = std::find_if(resetButtons.begin(), resetButtons.end(),
                                    [&](const ResetButton& b) { return ui::rectContains(b.box, p); });
    if (reset != resetButtons.end()) {
        if (reset->onClick) {
            // Copied first so that the function stays alive if its call rebuilds resetButtons.
            const std::function<void()> action = reset->onClick;
            action();
        } else {
            app.resetProperties(reset->refs, app.time());
        }
        return true;
    }
    if (const GroupRow* group = firstHolding(groupRows, p)) {
        const std::string key = group->key;
        // erase() gives 0 when the key was absent, and only then is it inserted, so each click
        // flips the group.
        if (!toggledGroups.erase(key)) toggledGroups.insert(key);
        // Painting and copying find picked groups through nestRows, so a group without a row there
        // is only toggled.
        if (std::any_of(nestRows.begin(), nestRows.end(), [&](const NestRow& n) { return n.key == key; })) {
            pickGroupAlone(key);
        }
        return true;
    }
    if (pressEffectRow(e)) return true;
    if (charStyles.mouseDown(app, e) || props.mouseDown(app, propertyRows, e)) return true;
    // No handler took the press, so it counts as a click on empty space and drops the picks.
    clearPicks();
    return false;
}

// Tests the remove box, then the badge, then the rest of the row; false means only that no effect
// row lies there. A left press on the rest picks and focuses the effect and arms a drag, and
// onMouseUp() then decides between moving the effect and opening or closing it.
bool EffectControlsPanel::pressEffectRow(const ui::MouseEvent& e) {
    const ui::Point p{e.x, e.y};
    const FxRow* fx = firstHolding(fxRows, p);
    if (!fx) return false;
    const core::ObjectId effect = fx->id;
    if (ui::rectContains(fx->remove, p)) {
        app.removeEffect(app.activeComp, app.focusedLayer, effect);
    } else if (ui::rectContains(fx->badge, p)) {
        const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
        if (const core::EffectInstance* instance = layer ? layer->effect(effect) : nullptr) {
            app.setEffectEnabled(app.activeComp, app.focusedLayer, effect, !instance->enabled);
        }
    } else if (e.button == 1) {
        const std::int32_t index = fx->index;
        pick(pickedEffects, effect, false);
        app.focusEffect(app.focusedLayer, effect);
        dragEffect = effect;
        dragIndex = index;
        pressY = dragY = e.y;
        effectPressed = true;
        dragStarted = false;
    }
    return true;
}

void EffectControlsPanel::onMouseMove(const ui::MouseEvent& e) {
    hover = {e.x, e.y};
    if (effectPressed) {
        dragY = e.y;
        if (dragStarted) return;
        // Travel must exceed the limit: after a press at y 100, a move to 104 is still a click and
        // 105 starts the drag. From then on moves no longer reach the property and character style
        // handlers.
        if (std::fabs(dragY - pressY) > kReorderStart) {
            dragStarted = true;
            return;
        }
    }
    props.mouse = hover;
    props.mouseMove(app, e);
    charStyles.mouse = hover;
    charStyles.mouseMove(app, e);
}

void EffectControlsPanel::onMouseUp(const ui::MouseEvent&) {
    if (effectPressed) {
        if (dragStarted) {
            const std::int32_t s = dropSlot();
            // The slot counts positions with the dragged effect still in place, so a slot past it
            // shrinks by one. Dragging index 1 to slot 3 gives 2, slot 0 gives 0, and slots 1 and
            // 2 both leave it at 1.
            app.moveEffect(app.activeComp, app.focusedLayer, dragEffect, dragIndex < s ? s - 1 : s);
        } else if (!openEffects.erase(dragEffect)) {
            openEffects.insert(dragEffect);
        }
        // Cleared only now because the move and the toggle above still read these fields.
        dragEffect = {};
        dragIndex = 0;
        pressY = dragY = 0;
        effectPressed = false;
        dragStarted = false;
    }
    props.mouseUp(app);
    charStyles.mouseUp(app);
}

}  // namespace oxle::app
