// What is done with the key selection: its keys per property (in `refKey`
// order) for copying, deleting, interpolation and easing, reading and
// replacing it from outside; the panel's keys (Escape in ripple-cut mode,
// Delete, Return); and the inline rename of a layer.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "app/timeline/timeline_panel.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

// A property's keys as they are being edited, by `refKey`.
struct Group {
    // Address for writing the edited list back through `setKeyframes`; the map's string key serves
    // only for grouping and order.
    core::PropertyRef ref;
    // A full copy, unselected keys included, because the callers hand the entire list back in one
    // write.
    std::vector<core::Keyframe> keys;
};

}  // namespace

// Collects the selection per property and edits each copy at the keys' times.
template <class Edit>
static std::map<std::string, Group> editedGroups(const TimelinePanel& panel, Edit edit) {
    // All groups are built before anything is written, so each edit starts from the project as it
    // stood; callers open their transaction after this returns.
    std::map<std::string, Group> groups;
    for (const TimelinePanel::KeyId& key : panel.keySelection) {
        const core::PropertyRef ref = panel.refOf(key);
        const core::Property* property = core::resolve(panel.app.project, ref);
        if (!property) continue;
        // `fresh` holds only for the first selected key of a property, so the list is copied once
        // and later keys edit that same copy. With keys at 0 and 10 selected for deletion, the
        // first pass takes out 0 and the second 10; copying again would bring 0 back.
        auto [it, fresh] = groups.try_emplace(TimelinePanel::refKey(ref));
        if (fresh) it->second = {ref, property->keys};
        edit(it->second.keys, key.t);
    }
    return groups;
}

std::vector<AppState::KeyTrack> TimelinePanel::selectedKeyTracks() const {
    std::map<std::string, AppState::KeyTrack> tracks;
    for (const KeyId& key : keySelection) {
        const core::PropertyRef ref = refOf(key);
        const core::Property* property = core::resolve(app.project, ref);
        if (!property) continue;
        const core::Keyframe* found = property->keyframeAt(key.t);
        // The selection stores times, not keys, so an entry with no key at its time is left out.
        // The track is made only after this test and therefore has at least one key.
        if (!found) continue;
        auto [it, fresh] = tracks.try_emplace(refKey(ref));
        if (fresh) {
            it->second.ref = ref;
            // A nonzero id names one effect instance on the layer. The track also carries that
            // instance's `effect` value, which stays at its default when the layer or the instance
            // isn't found.
            if (key.effect.value != 0) {
                const core::Layer* layer = app.project.layer(app.activeComp, key.layer);
                if (const core::EffectInstance* effect = layer ? layer->effect(key.effect) : nullptr) {
                    it->second.effectId = effect->effect;
                }
            }
        }
        it->second.keys.push_back(*found);
    }
    std::vector<AppState::KeyTrack> out;
    for (auto& [name, track] : tracks) {
        // Keys were gathered in selection order; each track is handed out in time order, and the
        // tracks themselves follow the map's `refKey` order.
        std::stable_sort(track.keys.begin(), track.keys.end(),
                         [](const core::Keyframe& a, const core::Keyframe& b) { return a.t < b.t; });
        out.push_back(std::move(track));
    }
    return out;
}

void TimelinePanel::deleteSelectedKeys() {
    if (keySelection.empty()) return;
    const std::map<std::string, Group> groups =
        editedGroups(*this, [](std::vector<core::Keyframe>& keys, core::Time t) {
            std::erase_if(keys, [t](const core::Keyframe& k) { return k.t == t; });
        });
    app.beginTransaction(keySelection.size() == 1 ? "Delete Keyframe" : "Delete Keyframes");
    // A single transaction spans the writes to all the properties, so keys deleted from several of
    // them make one step.
    for (const auto& [name, group] : groups) app.setKeyframes(group.ref, group.keys, app.time());
    app.endTransaction();
    // Cleared last, since both the grouping and the title above read it; its times now point at
    // removed keys.
    keySelection.clear();
}

// Keeps the selection, because the key times don't change and another edit can follow on the same
// keys.
void TimelinePanel::setSelectedKeysInterpolation(core::Interpolation mode) {
    if (keySelection.empty()) return;
    const std::map<std::string, Group> groups =
        editedGroups(*this, [mode](std::vector<core::Keyframe>& keys, core::Time t) {
            for (core::Keyframe& k : keys) {
                if (k.t != t) continue;
                k.out = mode;
                // A handle at (1/3, 1/3) lies on the diagonal, so a linear key doesn't carry the
                // handle of an earlier curve. Hold leaves the handle as it was.
                if (mode == core::Interpolation::Linear) k.easeOut = {1.0 / 3.0, 1.0 / 3.0};
            }
        });
    app.beginTransaction(mode == core::Interpolation::Hold ? "Hold Keyframes" : "Linear Keyframes");
    for (const auto& [name, group] : groups) app.setKeyframes(group.ref, group.keys, app.time());
    app.endTransaction();
}

std::int32_t TimelinePanel::applyEaseToSelectedKeys(core::EaseHandle out, core::EaseHandle in) {
    return app.applyEaseToKeys(selectedKeys(), out, in, app.time());
}

// Unlike `selectedKeyTracks`, this neither resolves the property nor checks that a key exists at
// the time, so the result mirrors the selection as stored.
std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>> TimelinePanel::selectedKeys() const {
    std::map<std::string, std::pair<core::PropertyRef, std::vector<core::Time>>> groups;
    for (const KeyId& key : keySelection) {
        const core::PropertyRef ref = refOf(key);
        auto [it, fresh] = groups.try_emplace(refKey(ref));
        if (fresh) it->second.first = ref;
        it->second.second.push_back(key.t);
    }
    std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>> out;
    for (auto& [name, group] : groups) {
        std::sort(group.second.begin(), group.second.end());
        out.push_back(std::move(group));
    }
    return out;
}

void TimelinePanel::setSelectedKeys(const std::vector<std::pair<core::PropertyRef, std::vector<core::Time>>>& keys) {
    // Replaces rather than adds: an empty list, or one that only names other comps, ends with
    // nothing selected.
    keySelection.clear();
    for (const auto& [ref, times] : keys) {
        // A `KeyId` holds no comp and `refOf` fills in the active one, so a key from elsewhere
        // would be taken for one of this comp.
        if (ref.comp != app.activeComp) continue;
        for (const core::Time t : times) keySelection.insert({ref.layer, ref.effect, ref.name, t});
    }
}

// Runs at the start of both `onKey` and `paint`, so a marker time chosen in the previous comp is
// dropped before a Delete could apply it to the new one.
void TimelinePanel::noteActiveComp() {
    if (app.activeComp == seenComp) return;
    seenComp = app.activeComp;
    // A negative time means no marker is selected; zero can't serve, as `onKey` accepts a marker
    // at tick 0.
    app.selectedMarker = core::Time{-1};
}

bool TimelinePanel::onKey(const ui::KeyEvent& event) {
    noteActiveComp();
    if (event.key == platform::Key::Escape && app.rippleCutOn) {
        // Escape works in two stages: the first press removes a set mark and stays in the mode,
        // the next one leaves the mode.
        if (app.rippleLayer.value != 0) {
            app.rippleComp = {};
            app.rippleLayer = {};
            app.rippleStart = {};
            app.say("Ripple Cut: mark removed");
        } else {
            app.setRippleCut(false);
        }
        return true;
    }
    if (shortcutMatches("edit.delete", event.key, event.mods)) {
        // One press deletes one kind of thing: the selected marker goes before the selected keys,
        // and the layer is reached only when neither exists.
        if (app.selectedMarker.ticks >= 0) {
            app.removeMarker(app.activeComp, app.selectedMarker);
            app.selectedMarker = core::Time{-1};
        } else if (!keySelection.empty()) {
            deleteSelectedKeys();
        } else {
            app.deleteSelectedLayer();
        }
        return true;
    }
    if (event.key == platform::Key::Enter && app.focusedLayer.value != 0) {
        startRename(app.focusedLayer);
        return true;
    }
    return false;
}

void TimelinePanel::startRename(core::ObjectId id) {
    const core::Layer* layer = app.project.layer(app.activeComp, id);
    if (!layer) return;
    // A rename already under way gives up its field without applying its text, so there is at most
    // one field.
    if (nameField) {
        std::unique_ptr<ui::Widget> dropped = release(nameField);
        nameField = nullptr;
    }
    nameLayer = id;
    // Reset for the new field; a flag left over from the last one would make the next `paint`
    // remove it at once.
    nameDone = false;
    auto field = std::make_unique<ui::TextField>(
        layer->name,
        [this](const std::string& text) {
            if (!text.empty()) app.renameLayer(app.activeComp, nameLayer, text);
            // Only marks the field as finished. `paint` releases it later, because destroying it
            // here would delete the widget while its own callback is running.
            nameDone = true;
        },
        [this] { nameDone = true; });
    nameField = adopt(std::move(field));
    nameField->setBounds({-1000, -1000, -990, -990});
    nameField->requestFocus();
}

}  // namespace oxle::app
