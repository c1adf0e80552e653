// What the user has selected: project items and layers. Both follow one
// rule: a focused id plus an ordered multi-selection that counts only while
// it holds the focused id. Clicks on layers change the selection here, with
// linked layers following while the link setting is on.
#include "app/state/app_state.h"

#include <algorithm>
#include <unordered_set>

namespace oxle::app {

namespace {

using IdSet = std::unordered_set<core::ObjectId>;

bool contains(const std::vector<core::ObjectId>& ids, core::ObjectId id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Whether id is selected under the focused id and the multi-selection.
bool selectedUnder(core::ObjectId focused, const std::vector<core::ObjectId>& multi, core::ObjectId id) {
    if (id == core::ObjectId{} || focused == core::ObjectId{}) return false;
    if (id == focused) return true;
    return contains(multi, focused) && contains(multi, id);
}

}  // namespace

std::vector<core::ObjectId> AppState::itemSelection() const {
    if (focusedItem == core::ObjectId{}) return {};
    IdSet multi;
    if (contains(selectedItems, focusedItem)) multi.insert(selectedItems.begin(), selectedItems.end());
    std::vector<core::ObjectId> selected;
    for (const core::Item& item : project.items) {
        if (item.id == focusedItem || multi.contains(item.id)) selected.push_back(item.id);
    }
    return selected;
}

bool AppState::isItemSelected(core::ObjectId item) const { return selectedUnder(focusedItem, selectedItems, item); }

bool AppState::isSelected(core::ObjectId layer) const { return selectedUnder(focusedLayer, selectedLayers, layer); }

void AppState::selectLayer(core::ObjectId layer, bool add, bool range) {
    if (!project.comp(activeComp)) return;
    std::vector<core::ObjectId> picked = selection();

    if (range && focusedLayer != core::ObjectId{}) {
        const std::int32_t from = project.layerIndex(activeComp, focusedLayer);
        const std::int32_t to = project.layerIndex(activeComp, layer);
        if (from >= 0 && to >= 0) {
            const IdSet already(picked.begin(), picked.end());
            const std::vector<core::Layer>& layers = project.comp(activeComp)->layers;
            for (std::int32_t i = std::min(from, to); i <= std::max(from, to); ++i) {
                const core::ObjectId id = layers[static_cast<std::size_t>(i)].id;
                if (!already.contains(id)) picked.push_back(id);
            }
        }
        selectedLayers = std::move(picked);
        focusedLayer = layer;
        includeLinked();
        return;
    }
    if (add) {
        const auto it = std::find(picked.begin(), picked.end(), layer);
        if (it == picked.end()) {
            picked.push_back(layer);
            selectedLayers = std::move(picked);
            focusedLayer = layer;
            includeLinked();
        } else {
            // Toggled off: linked layers stay as they are.
            picked.erase(it);
            focusedLayer = picked.empty() ? core::ObjectId{} : picked.back();
            selectedLayers = std::move(picked);
        }
        return;
    }
    selectedLayers.clear();
    focusedLayer = layer;
    includeLinked();
}

void AppState::includeLinked() {
    if (!linked) return;
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return;
    std::vector<core::ObjectId> picked = selection();
    IdSet in(picked.begin(), picked.end());
    const std::size_t count = picked.size();
    for (std::size_t i = 0; i < count; ++i) {
        const core::Layer* layer = comp->layer(picked[i]);
        if (!layer || layer->link == core::ObjectId{} || !comp->layer(layer->link)) continue;
        if (in.insert(layer->link).second) picked.push_back(layer->link);
    }
    if (picked.size() >= 2) selectedLayers = std::move(picked);
}

void AppState::deselectLayers() {
    focusedLayer = {};
    selectedLayers.clear();
}

void AppState::selectAllLayers() {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp || comp->layers.empty()) return;
    selectedLayers.clear();
    selectedLayers.reserve(comp->layers.size());
    for (const core::Layer& layer : comp->layers) selectedLayers.push_back(layer.id);
    // A focused id that names no layer here (left from an earlier state) counts as none.
    if (!comp->layer(focusedLayer)) focusedLayer = comp->layers.front().id;
}

void AppState::dropStaleFocusedLayer() {
    if (!project.layer(activeComp, focusedLayer)) focusedLayer = {};
}

}  // namespace oxle::app
