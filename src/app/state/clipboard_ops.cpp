// The application's own copy buffer: the effective layer selection, copying
// layers (with the items they need), keyframes or picked pieces, cutting,
// the three forms of paste, duplicating and deleting the selected layers.
// The clipboard never touches the system's; it lives across project changes.
#include "app/state/app_state.h"
#include "app/state/counted_text.h"

#include <algorithm>
#include <limits>
#include <unordered_set>

namespace oxle::app {

namespace {

using IdSet = std::unordered_set<core::ObjectId>;

bool emptyPieces(const core::LayerPieces& pieces) {
    return pieces.effects.empty() && pieces.properties.empty() && pieces.modifiers.empty() &&
           pieces.expressions.empty() && !pieces.textAnimator;
}

// The picked pieces, when the effect controls lend some that are not empty.
std::optional<core::LayerPieces> pickedPieces(const AppState& app) {
    std::optional<core::LayerPieces> picked = AppState::callHook(app.pickedPiecesHook);
    // An empty pick becomes no pick, so copy() and cut() move on to keyframes and then layers.
    if (picked && emptyPieces(*picked)) picked.reset();
    return picked;
}

// "a, b and c".
std::string joinedWithAnd(const std::vector<std::string>& parts) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        // The whole conditional is what gets appended. With three parts, i = 1 adds ", " and i = 2
        // adds " and "; with two parts only " and " appears.
        if (i > 0) text += i + 1 == parts.size() ? " and " : ", ";
        text += parts[i];
    }
    return text;
}

// The earliest key time of the tracks, when any track has keys.
std::optional<core::Time> earliestKey(const std::vector<AppState::KeyTrack>& tracks) {
    std::optional<core::Time> earliest;
    for (const AppState::KeyTrack& track : tracks) {
        for (const core::Keyframe& key : track.keys) {
            // Every key is compared, so the result doesn't depend on the order of keys or tracks.
            if (!earliest || key.t < *earliest) earliest = key.t;
        }
    }
    return earliest;
}

// The effect instance on the target layer that a track's keys go to: the
// track's own instance on its own layer while it is still there, else the
// first instance of the same catalogue effect; 0 when there is none.
core::ObjectId targetEffect(const core::Layer& target, core::ObjectId comp, const AppState::KeyTrack& track) {
    if (track.ref.comp == comp && track.ref.layer == target.id && target.effect(track.ref.effect)) {
        return track.ref.effect;
    }
    // If the target holds several instances of the effect, the first in its list gets the keys. An
    // empty result makes pasteKeyTracks() skip this layer.
    for (const core::EffectInstance& effect : target.effects) {
        if (effect.effect == track.effectId) return effect.id;
    }
    return {};
}

}  // namespace

// The ids come back in the composition's layer order, not in the order they were picked, and
// callers use front() as the first layer in that order. With layers 1, 2, 3, focus on 3 and picks
// {3, 1}, the result is 1, 3; with focus on 2 and the same picks it is just 2.
std::vector<core::ObjectId> AppState::selection() const {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp || focusedLayer == core::ObjectId{}) return {};
    // One walk over the layers; the multi-selection counts only while it holds the focused layer.
    IdSet multi;
    if (std::find(selectedLayers.begin(), selectedLayers.end(), focusedLayer) != selectedLayers.end()) {
        multi.insert(selectedLayers.begin(), selectedLayers.end());
    }
    std::vector<core::ObjectId> selected;
    for (const core::Layer& layer : comp->layers) {
        // Only layers of the active composition are walked, so ids that are no longer in it drop
        // out without a separate check.
        if (layer.id == focusedLayer || multi.contains(layer.id)) selected.push_back(layer.id);
    }
    return selected;
}

// Tries picked pieces first, then selected keyframes, then whole layers, and stops at the first
// that has content. The result tells cut() whether anything was stored and may now be deleted.
bool AppState::copy() {
    if (std::optional<core::LayerPieces> picked = pickedPieces(*this)) {
        copyPieces(std::move(*picked));
        return true;
    }
    if (selectedKeyTracksHook) {
        std::vector<KeyTrack> tracks = selectedKeyTracksHook();
        if (!tracks.empty()) {
            std::int64_t keys = 0;
            for (const KeyTrack& track : tracks) keys += static_cast<std::int64_t>(track.keys.size());
            // Starting from a blank clipboard drops the earlier pieces or layers. paste() looks
            // for pieces before keys, so leftover pieces would be pasted instead of these keys.
            clipboard = Clipboard{};
            clipboard.keys = std::move(tracks);
            say("Copied " + countedText(keys, "keyframe", "keyframes"));
            return true;
        }
    }
    return copyLayers();
}

// Empty pieces leave the earlier clipboard content as it was. The parts of the message are counted
// before the pieces are moved into the clipboard.
void AppState::copyPieces(core::LayerPieces pieces) {
    if (emptyPieces(pieces)) return;
    std::vector<std::string> parts;
    const auto part = [&parts](std::size_t count, std::string_view one, std::string_view many) {
        if (count > 0) parts.push_back(countedText(static_cast<std::int64_t>(count), one, many));
    };
    part(pieces.effects.size(), "effect", "effects");
    part(pieces.properties.size(), "property", "properties");
    part(pieces.modifiers.size(), "modifier", "modifiers");
    part(pieces.expressions.size(), "expression", "expressions");
    if (pieces.textAnimator) parts.emplace_back("the Text Animator");
    clipboard = Clipboard{};
    clipboard.pieces = std::move(pieces);
    say("Copied " + joinedWithAnd(parts));
}

// Gathers everything in a local clipboard and swaps it in at the end, so the early returns leave
// the earlier content in place.
bool AppState::copyLayers() {
    const core::CompData* comp = project.comp(activeComp);
    if (!comp) return false;
    const std::vector<core::ObjectId> selected = selection();
    if (selected.empty()) return false;

    Clipboard copied;
    const IdSet wanted(selected.begin(), selected.end());
    copied.layers.reserve(selected.size());
    std::vector<core::ObjectId> stack;
    // Walking the composition rather than the selected ids keeps the copies in layer order.
    for (const core::Layer& layer : comp->layers) {
        if (!wanted.contains(layer.id)) continue;
        copied.layers.push_back(layer);
        stack.push_back(layer.source);
    }
    // The items the layers show and, inside compositions, what their layers
    // show, to any depth: depth first from the last copied layer.
    IdSet collected;
    while (!stack.empty()) {
        const core::ObjectId id = stack.back();
        stack.pop_back();
        // An item shown by several layers is pushed once for each but collected once. The same
        // test ends the walk if compositions should lead back to one another.
        if (id == core::ObjectId{} || collected.contains(id)) continue;
        const core::Item* item = project.item(id);
        // A source that is not in the project is passed over; the layer showing it is still
        // copied.
        if (!item) continue;
        collected.insert(id);
        copied.items.push_back(*item);
        if (const auto* nested = std::get_if<core::CompData>(&item->data)) {
            for (const core::Layer& layer : nested->layers) stack.push_back(layer.source);
        }
    }
    // Remembers which project the layers came from; pasteClipboardLayers() compares it to decide
    // whether the items must come along.
    copied.copiedGeneration = projectGeneration;
    const std::int64_t count = static_cast<std::int64_t>(copied.layers.size());
    clipboard = std::move(copied);
    say("Copied " + countedText(count, "layer", "layers"));
    return true;
}

void AppState::cut() {
    if (std::optional<core::LayerPieces> picked = pickedPieces(*this)) {
        // Cut pieces are only copied: they stay on their layers.
        copyPieces(std::move(*picked));
        return;
    }
    if (selectedKeyTracksHook) {
        // Asked before copying, because copy() also prefers selected keys to layers: what is
        // deleted afterwards has to be the kind that was copied.
        const bool keysSelected = !selectedKeyTracksHook().empty();
        // When nothing could be copied, nothing is deleted either.
        if (!copy()) return;
        if (keysSelected) {
            callHook(deleteSelectedKeysHook);
        } else {
            deleteSelectedLayer();
        }
        return;
    }
    if (copy()) deleteSelectedLayer();
}

void AppState::deleteSelectedLayer() {
    // The ids are taken before the first removal, since selection() reads the very layers that are
    // about to go.
    const std::vector<core::ObjectId> selected = selection();
    if (selected.empty()) return;
    {
        AutoTransaction transaction(*this, selected.size() == 1 ? "Delete Layer" : "Delete Layers");
        for (const core::ObjectId layer : selected) removeLayer(activeComp, layer);
    }
    // Cleared after the removals so that neither the focus nor the multi-selection names a deleted
    // layer.
    focusedLayer = {};
    selectedLayers.clear();
}

void AppState::duplicate() {
    const std::vector<core::ObjectId> selected = selection();
    if (selected.empty()) return;
    std::vector<core::ObjectId> copies = duplicateLayers(activeComp, selected);
    if (copies.empty()) return;
    // The first copy is read here because the next line moves the list away. When no copies were
    // made, the old selection stays.
    focusedLayer = copies.front();
    selectedLayers = std::move(copies);
}

// Each copy replaces the whole clipboard, so at most one branch has content. With an empty
// clipboard, or without an active composition, nothing happens.
void AppState::paste() {
    if (!project.comp(activeComp)) return;
    if (clipboard.pieces) {
        pasteOntoSelection(*clipboard.pieces);
    } else if (!clipboard.keys.empty()) {
        pasteKeyTracks();
    } else if (!clipboard.layers.empty()) {
        pasteClipboardLayers();
    }
}

void AppState::pasteOntoSelection(const core::LayerPieces& pieces) {
    const std::vector<core::ObjectId> selected = selection();
    if (selected.empty()) {
        say("Select the layers to paste onto");
        return;
    }
    std::vector<std::string> notes;
    std::int64_t pasted = 0;
    {
        AutoTransaction transaction(*this, "Paste");
        for (const core::ObjectId layer : selected) pasted += pastePieces(activeComp, layer, pieces, &notes);
    }
    // Notes take precedence over the count: three notes show the first followed by "(and 2 more)".
    // A paste that worked without notes stays silent.
    if (notes.empty()) {
        if (pasted == 0) say("Nothing to paste onto the selected layers");
    } else if (notes.size() == 1) {
        say(notes.front());
    } else {
        say(notes.front() + " (and " + std::to_string(notes.size() - 1) + " more)");
    }
}

// Puts the earliest copied key at the playhead and moves all tracks by that one offset, which
// keeps their spacing. Keys at 10 and 25 with the playhead at 100 get an offset of 90 and land at
// 100 and 115.
void AppState::pasteKeyTracks() {
    const core::Time playhead = time();
    const std::optional<core::Time> anchor = earliestKey(clipboard.keys);
    const core::Time offset = anchor ? playhead - *anchor : core::Time{};
    const std::vector<core::ObjectId> selected = selection();
    std::int64_t pasted = 0;
    {
        AutoTransaction transaction(*this, "Paste Keyframes");
        for (const KeyTrack& track : clipboard.keys) {
            if (track.keys.empty()) continue;
            std::vector<core::ObjectId> targets = selected;
            // Without a selection a track goes back to the layer it was copied from, but only
            // while that layer's composition is the active one.
            if (targets.empty() && track.ref.comp == activeComp) targets.push_back(track.ref.layer);
            for (const core::ObjectId target : targets) {
                const core::Layer* layer = project.layer(activeComp, target);
                if (!layer) continue;
                // The effect id stays empty for a property of the layer itself; a track with an
                // effect id gets it filled in below.
                core::PropertyRef ref{activeComp, target, core::ObjectId{}, track.ref.name};
                if (!track.effectId.empty()) {
                    ref.effect = targetEffect(*layer, activeComp, track);
                    if (ref.effect == core::ObjectId{}) continue;
                }
                const core::Property* property = core::resolve(project, ref);
                // A key of another value type never lands (a vector on a number).
                if (!property || track.keys.front().v.index() != property->value.index()) continue;
                // Starts from the keys already there, because setKeyframes() is handed the
                // complete list and not just the pasted part.
                std::vector<core::Keyframe> keys = property->keys;
                for (const core::Keyframe& key : track.keys) {
                    core::Keyframe moved = key;
                    moved.t = key.t + offset;
                    // A pasted key replaces one at the same time, so two keys never share a moment
                    // after the merge.
                    std::erase_if(keys, [&moved](const core::Keyframe& k) { return k.t == moved.t; });
                    keys.push_back(std::move(moved));
                    ++pasted;
                }
                // The pasted keys were appended at the end, so the list has to be put back in time
                // order before it is set.
                std::stable_sort(keys.begin(), keys.end(),
                                 [](const core::Keyframe& a, const core::Keyframe& b) { return a.t < b.t; });
                setKeyframes(ref, std::move(keys), playhead);
            }
        }
    }
    if (pasted == 0) say("Nothing to paste the keyframes into: select a layer with that property");
}

void AppState::pasteClipboardLayers() {
    const std::vector<core::ObjectId> selected = selection();
    // Copies go in at the index of the first selected layer, or at 0 without a selection; the max
    // turns a negative index into 0.
    const std::int32_t index = selected.empty() ? 0 : std::max(project.layerIndex(activeComp, selected.front()), 0);
    // Starts at the largest time so that the first layer's in point replaces it. This relies on
    // paste() coming here only with at least one layer.
    core::Time anchor{std::numeric_limits<std::int64_t>::max()};
    for (const core::Layer& layer : clipboard.layers) anchor = std::min(anchor, layer.in);
    const core::Time playhead = time();

    std::vector<core::ObjectId> added;
    {
        AutoTransaction transaction(*this, clipboard.layers.size() == 1 ? "Paste Layer" : "Paste Layers");
        // Layers of this project keep using its items; after a project
        // change the items they need come along.
        if (clipboard.copiedGeneration == projectGeneration) {
            added = insertLayerCopies(activeComp, clipboard.layers, index);
        } else {
            added = pasteLayersFrom(activeComp, clipboard.layers, clipboard.items, index);
        }
        if (anchor != playhead) {
            // All copies move by the same amount, so their stagger survives. In points 30 and 50
            // with the playhead at 100 shift by 70, to 100 and 120; a playhead before the anchor
            // shifts them back.
            for (const core::ObjectId layer : added) shiftLayerTime(activeComp, layer, playhead - anchor);
        }
    }
    if (added.empty()) {
        say("Can't paste a composition into itself");
        return;
    }
    focusedLayer = added.front();
    selectedLayers = std::move(added);
}

}  // namespace oxle::app
