// The selected layers edited in time and structure: splitting at the
// playhead, the two-click ripple cut, trimming to the playhead,
// pre-composing and dissolving; and dropping a project item into the active
// composition, and which frame of its video a layer shows now. Each edit is
// one undo step; a command given in the wrong situation says why on the
// status line and changes nothing.
#include "app/state/app_state.h"
#include "core/eval/comp_helpers.h"
#include "core/model/retime.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

namespace oxle::app {

// Layers that the playhead does not cut give no piece and are left out of `splits`; the command
// fails only when none was cut.
void AppState::splitSelected() {
    const std::vector<core::ObjectId> layers = selection();
    if (layers.empty()) {
        say("Select a layer to split");
        return;
    }
    const core::ObjectId comp = activeComp;
    const core::Time playhead = time();
    std::vector<std::pair<core::ObjectId, core::ObjectId>> splits;  // (split layer, its new upper piece)
    {
        AutoTransaction transaction(*this, layers.size() == 1 ? "Split Layer" : "Split Layers");
        for (const core::ObjectId layer : layers) {
            const core::ObjectId piece = splitLayer(comp, layer, playhead);
            if (piece != core::ObjectId{}) splits.emplace_back(layer, piece);
        }
        // Two linked layers split together: their new pieces are linked as well, once per couple.
        for (const auto& [layer, piece] : splits) {
            const core::Layer* split = project.layer(comp, layer);
            if (!split || split->link == core::ObjectId{}) continue;
            for (const auto& [other, otherPiece] : splits) {
                // Each couple comes up twice, once from either side, and the id order lets one
                // through. If layers 4 and 5 are linked and their pieces are 8 and 9, then 8 < 9
                // links them and 9 < 8 does not.
                if (other == split->link && piece < otherPiece) linkLayers(comp, piece, otherPiece);
            }
        }
    }
    if (splits.empty()) {
        say("The current time is not inside the selected layer");
        return;
    }
    // The selection moves to the new pieces, and the last of them takes the focus.
    selectedLayers.clear();
    for (const auto& split : splits) selectedLayers.push_back(split.second);
    focusedLayer = splits.back().second;
}

// Switching either way drops a mark already set, so a cut can't start from a mark left by an
// earlier use.
void AppState::setRippleCut(bool on) {
    rippleCutOn = on;
    rippleComp = {};
    rippleLayer = {};
    rippleStart = {};
    say(on ? "Ripple Cut: click a layer to mark the playhead, move it, click the layer again to cut out between"
           : "Ripple Cut off");
}

// Works as a two-step state held in rippleComp, rippleLayer and rippleStart. The first click
// stores the mark and the second click on the same layer in the same composition cuts; a click on
// another layer starts over.
void AppState::rippleClick(core::ObjectId layer) {
    const core::ObjectId comp = activeComp;
    const core::Layer* clicked = project.layer(comp, layer);
    if (!clicked) return;
    selectedLayers.clear();
    focusedLayer = layer;
    includeLinked();

    const core::Time playhead = time();
    if (layer != rippleLayer || rippleComp != comp) {
        // The in point belongs to the layer and the out point does not. A click outside that range
        // also clears an older mark.
        if (playhead < clicked->in || playhead >= clicked->out) {
            rippleComp = {};
            rippleLayer = {};
            rippleStart = {};
            say("The playhead is not inside this layer");
            return;
        }
        rippleComp = comp;
        rippleLayer = layer;
        rippleStart = playhead;
        say("Cut start marked: move the playhead, then click the layer again");
        return;
    }
    // An empty span cuts nothing, so the mark stays and the next click can still finish the cut.
    if (playhead == rippleStart) {
        say("Move the playhead to where the cut should end");
        return;
    }

    // The playhead may have moved backwards: a mark at frame 40 and a playhead at 25 cut from 25
    // to 40.
    const core::Time a = std::min(rippleStart, playhead);
    const core::Time b = std::max(rippleStart, playhead);
    // The partner is read now, like everything else taken from `clicked`, because rippleDelete
    // below edits the layers.
    const core::ObjectId partner = linked ? clicked->link : core::ObjectId{};
    const core::FrameRate rate = frameRate();
    // Counted on the layer as it was; a span that no longer overlaps it cuts nothing.
    const std::int64_t frames = std::max<std::int64_t>(
        0, timeToFrame(std::min(clicked->out, b), rate) - timeToFrame(std::max(clicked->in, a), rate));

    core::ObjectId tail;
    {
        AutoTransaction transaction(*this, "Ripple Delete");
        tail = rippleDelete(comp, layer, a, b);
        // The partner loses the same span within the same undo step, and the two tails are linked
        // to each other so the later parts stay a couple.
        if (partner != core::ObjectId{}) {
            const core::ObjectId partnerTail = rippleDelete(comp, partner, a, b);
            if (tail != core::ObjectId{} && partnerTail != core::ObjectId{}) linkLayers(comp, tail, partnerTail);
        }
    }

    // Selects what is left: the tail if the cut made one, else the layer itself if it still
    // exists, else nothing.
    if (tail != core::ObjectId{}) {
        selectedLayers.clear();
        focusedLayer = tail;
        includeLinked();
    } else if (project.layer(comp, layer)) {
        selectLayer(layer, false, false);
    } else {
        deselectLayers();
    }
    if (linked) includeLinked();
    // The playhead goes to the start of the cut, whichever end was marked first.
    setFrame(timeToFrame(a, rate));
    say("Ripple Delete: " + std::to_string(frames) + (frames == 1 ? " frame" : " frames") + " cut out");
}

void AppState::trimSelected(bool in) {
    const std::vector<core::ObjectId> layers = selection();
    if (layers.empty()) return;
    const core::ObjectId comp = activeComp;
    const core::Time playhead = time();
    // The out point is exclusive, so trimming to the next frame keeps the current one visible. At
    // frame 24 an in trim starts the layer at 24, and an out trim ends it at 25.
    const core::Time afterFrame = frameTime(currentFrame + 1);
    AutoTransaction transaction(*this, in ? "Trim In Point" : "Trim Out Point");
    for (const core::ObjectId id : layers) {
        // Looked up anew on each turn, since the previous turn edited the project; the edge not
        // being trimmed is passed back unchanged.
        const core::Layer* layer = project.layer(comp, id);
        if (!layer) continue;
        if (in) {
            setLayerInOut(comp, id, playhead, layer->out);
        } else {
            setLayerInOut(comp, id, layer->in, afterFrame);
        }
    }
}

void AppState::precomposeSelected() {
    const core::ObjectId comp = activeComp;
    if (!project.layer(comp, focusedLayer)) {
        say("Select a layer to pre-compose");
        return;
    }
    // Counts the compositions whose names start with the prefix: with two of them the new one is
    // "Pre-comp 3".
    std::int64_t number = 1;
    for (const core::Item& item : project.items) {
        if (std::holds_alternative<core::CompData>(item.data) && item.name.starts_with("Pre-comp ")) ++number;
    }
    const std::string name = "Pre-comp " + std::to_string(number);
    const core::ObjectId made = precompose(comp, selection(), name);
    if (made == core::ObjectId{}) return;

    selectedLayers.clear();
    focusedLayer = {};
    // precompose returns the id of the new composition, not of the layer that shows it, so the
    // layer is found by its source.
    for (const core::Layer& layer : project.comp(comp)->layers) {
        if (layer.kind == core::LayerKind::Comp && layer.source == made) {
            focusedLayer = layer.id;
            break;
        }
    }
    includeLinked();
    say("Pre-composed into " + name);
}

void AppState::dissolveSelectedPrecomp() {
    const core::ObjectId comp = activeComp;
    const core::Layer* layer = project.layer(comp, focusedLayer);
    if (!layer || layer->kind != core::LayerKind::Comp) {
        say("Select a precomp layer to dissolve");
        return;
    }
    // Copied before dissolvePrecomp runs, as the messages below need the name after the layer may
    // be gone.
    const std::string name = layer->name;
    std::vector<std::string> leftBehind;
    const std::vector<core::ObjectId> placed = dissolvePrecomp(comp, focusedLayer, &leftBehind);
    if (placed.empty()) {
        say("Nothing to dissolve in " + name);
        return;
    }
    focusedLayer = placed.front();
    selectedLayers = placed;

    std::string message = "Dissolved " + name;
    if (!leftBehind.empty()) {
        message += " - its " + leftBehind.front();
        for (std::size_t i = 1; i < leftBehind.size(); ++i) {
            // Joins the list with commas and a last "and": three entries a, b and c read "its a, b
            // and c didn't come along".
            message += (i + 1 == leftBehind.size() ? " and " : ", ") + leftBehind[i];
        }
        message += " didn't come along";
    }
    say(message);
}

void AppState::dropItem(core::ObjectId item, float x, float y) {
    const core::ObjectId comp = activeComp;
    const core::Item* dropped = project.item(item);
    if (!dropped || !project.comp(comp)) return;

    const core::Vec2 point{x, y};
    // A negative index means the point is not over the timeline, as when no hook is set; the
    // viewer is then asked, and a drop there goes in at index 0.
    int index = -1;
    if (timelineDropIndexHook) index = timelineDropIndexHook(point);
    if (index < 0) {
        if (!callHook(overViewerHook, point)) {
            say("Drop it in the Timeline or the Viewer");
            return;
        }
        index = 0;
    }
    // Checked before addLayer, because a composition that holds the active one would make the
    // nesting endless.
    if (std::holds_alternative<core::CompData>(dropped->data) && core::compUses(project, item, comp)) {
        say("A composition can't go inside itself");
        return;
    }
    const core::ObjectId layer = addLayer(comp, item, index);
    if (layer == core::ObjectId{}) return;
    focusedLayer = layer;
    selectedLayers = {layer};
}

// Returns -1 when the layer has no video; times before the first frame give 0 and times past the
// end give the last frame.
std::int64_t sourceFrameOf(const core::Project& project, const core::Layer& layer, core::Time t) {
    const core::FootageData* footage = core::layerFootage(project, layer);
    if (!footage || !footage->video) return -1;
    const double seconds = core::sourceSecondsAt(project, layer, t);
    // The small addition makes up for rounding in the product: 0.29 seconds at 100 frames per
    // second comes out just below 29 and would otherwise floor to 28.
    const double frame = std::floor(seconds * core::framesPerSecond(footage->rate) + 0.000001);
    const auto last = static_cast<double>(footage->frameCount() - 1);
    // Compared in double so that a NaN or huge product never reaches the conversion.
    if (!(frame > 0)) return 0;
    return frame < last ? static_cast<std::int64_t>(frame) : footage->frameCount() - 1;
}

std::int64_t AppState::sourceFrameAt(core::ObjectId layerId) const {
    const core::Layer* layer = project.layer(activeComp, layerId);
    return layer ? sourceFrameOf(project, *layer, time()) : -1;
}

}  // namespace oxle::app
