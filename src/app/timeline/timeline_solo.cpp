// Solo properties: a key letter shows only what it names below the target
// layers, or adds it to what they show; repeating it ends the solo display.
#include <algorithm>
#include <string>
#include <vector>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"

namespace oxle::app {
namespace {

// The solo list a key stands for; empty for other characters.
std::vector<std::string> soloList(char key) {
    switch (key) {
        case 'A': return {"transform.anchorPoint"};
        case 'E': return {"@effects"};
        case 'P': return {"transform.position"};
        case 'R': return {"transform.rotationX", "transform.rotationY", "transform.rotation"};
        case 'S': return {"transform.scale"};
        case 'T': return {"transform.opacity"};
        case 'U': return {"@animated"};
        default: return {};
    }
}

}  // namespace

void TimelinePanel::soloProperties(char key, bool add) {
    const std::vector<std::string> list = soloList(key);
    const core::CompData* comp = app.project.comp(app.activeComp);
    if (list.empty() || !comp) return;
    std::vector<core::ObjectId> targets = app.selectedLayers;
    if (targets.empty() && app.focusedLayer.value != 0) targets = {app.focusedLayer};
    if (targets.empty()) {
        for (const core::Layer& layer : comp->layers) targets.push_back(layer.id);
    }
    for (const core::ObjectId id : targets) {
        std::vector<std::string>& entry = soloProps[id.value];
        auto has = [&](const std::string& s) { return std::find(entry.begin(), entry.end(), s) != entry.end(); };
        if (add) {
            if (std::all_of(list.begin(), list.end(), has)) {
                std::erase_if(
                    entry, [&](const std::string& s) { return std::find(list.begin(), list.end(), s) != list.end(); });
            } else {
                for (const std::string& s : list) {
                    if (!has(s)) entry.push_back(s);
                }
            }
        } else if (entry == list) {
            entry.clear();
        } else {
            entry = list;
        }
        if (entry.empty()) {
            soloProps.erase(id.value);
        } else {
            expandedLayers.erase(id.value);
        }
    }
}

}  // namespace oxle::app
