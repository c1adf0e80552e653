// Walking through compositions: opening one as the active composition (as a
// tab, or nested from the active one with the parent stack), going back to
// the parent, and deleting project items, which closes their tabs first.
#include "app/state/app_state.h"
#include "app/state/counted_text.h"

#include <algorithm>

namespace oxle::app {

void AppState::openComp(core::ObjectId comp, bool nested, core::Time time) {
    const core::CompData* data = project.comp(comp);
    if (!data) return;
    if (std::find(openTabs.begin(), openTabs.end(), comp) == openTabs.end()) openTabs.push_back(comp);
    std::int64_t start = 0;
    if (nested) {
        if (project.comp(activeComp) && activeComp != comp) parentComps.push_back(activeComp);
        start = std::max<std::int64_t>(timeToFrame(time, data->frameRate), 0);
    } else {
        parentComps.clear();
    }
    focusedItem = comp;
    activeComp = comp;
    focusedLayer = {};
    playing = false;
    currentFrame = std::min(start, frameCount() - 1);
}

void AppState::openParentComp() {
    while (!parentComps.empty() && !project.comp(parentComps.back())) parentComps.pop_back();
    if (parentComps.empty()) return;
    const core::ObjectId parent = parentComps.back();
    parentComps.pop_back();
    const core::ObjectId child = activeComp;
    focusedItem = parent;
    activeComp = parent;
    focusedLayer = {};
    // Back in the parent, the layer that shows the composition we came from is focused.
    for (const core::Layer& layer : project.comp(parent)->layers) {
        if (layer.kind == core::LayerKind::Comp && layer.source == child) {
            focusedLayer = layer.id;
            break;
        }
    }
}

void AppState::deleteItem(core::ObjectId id) {
    const core::Item* item = project.item(id);
    if (!item) return;
    const std::string name = item->name;
    if (std::holds_alternative<core::CompData>(item->data)) closeComp(id);
    const std::int32_t layers = removeItem(id);
    if (focusedItem == id) focusedItem = {};
    dropStaleFocusedLayer();
    std::string text = "Deleted " + name;
    if (layers >= 1) text += " and " + countedText(layers, "layer", "layers") + " using it";
    say(text + " · Ctrl+Z brings it back");
}

void AppState::deleteItems(const std::vector<core::ObjectId>& ids) {
    if (ids.empty()) return;
    if (ids.size() == 1) {
        deleteItem(ids.front());
        return;
    }
    std::int64_t items = 0;
    std::int64_t layers = 0;
    {
        AutoTransaction transaction(*this, "Delete Items");
        for (const core::ObjectId id : ids) {
            // An earlier id may have taken this one along (a folder's contents).
            const core::Item* item = project.item(id);
            if (!item) continue;
            if (std::holds_alternative<core::CompData>(item->data)) closeComp(id);
            layers += removeItem(id);
            ++items;
        }
    }
    focusedItem = {};
    selectedItems.clear();
    dropStaleFocusedLayer();
    std::string text = "Deleted " + std::to_string(items) + " items";
    if (layers >= 1) text += " and " + countedText(layers, "layer", "layers") + " using them";
    say(text + " · Ctrl+Z brings them back");
}

}  // namespace oxle::app
