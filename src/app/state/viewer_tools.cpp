// The viewer's focus for each layer (the layer, its path, its character
// style or an effect with on-screen controls) and the viewer tool states
// tied to it: drawing a polygon mask, picking AI mask points, editing a
// path and setting up a rig.
#include "app/state/app_state.h"
#include "app/state/engines.h"

#include "ai/mask_texts.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/rig_pins.h"
#include "core/eval/scene.h"
#include "core/model/retime.h"
#include "ofx/overlay.h"

#include <algorithm>
#include <array>
#include <map>
#include <string_view>

namespace oxle::app {

namespace {

using Focus = AppState::ViewerFocus;

constexpr std::string_view kPolyMaskEffect = "oxle.polyMask";
constexpr std::string_view kRiggingEffect = "oxle.rigging";
constexpr std::string_view kAiMaskEffect = "oxle.aiMask";
constexpr std::string_view kPrompts = "aiMask.prompts";
// Effects whose controls the viewer always draws.
constexpr std::array<std::string_view, 6> kViewerEffects{"oxle.aiMask",   "oxle.tracker",  "oxle.rigging",
                                                         "oxle.polyMask", "oxle.rectMask", "oxle.circleMask"};

}  // namespace

// The order matters to focus(): the layer comes first, then its path or character style if it has
// one, then the enabled effects with viewer controls as they stand on the layer. An id that is not
// in the active composition gets just the Layer entry.
std::vector<AppState::FocusOwner> AppState::focusOwners(core::ObjectId layerId) const {
    std::vector<FocusOwner> owners{{Focus::Layer, {}, "Layer"}};
    const core::Layer* layer = project.layer(activeComp, layerId);
    if (!layer) return owners;
    if (layer->kind == core::LayerKind::Shape || layer->kind == core::LayerKind::Polyline3d) {
        owners.push_back({Focus::Path, {}, "Path"});
    } else if (layer->kind == core::LayerKind::Text) {
        owners.push_back({Focus::CharStyle, {}, "Character Style"});
    }
    // Counted by plain display name, so three effects called Blur read Blur, Blur 2 and Blur 3.
    // Skipped effects use up no number.
    std::map<std::string, int> uses;
    for (const core::EffectInstance& instance : layer->effects) {
        if (!instance.enabled || !hasViewerControls(instance)) continue;
        std::string label = core::effectDisplayName(instance);
        const int use = ++uses[label];
        if (use > 1) label += " " + std::to_string(use);
        owners.push_back({Focus::Effect, instance.id, std::move(label)});
    }
    return owners;
}

// A stored choice counts only while focusOwners offers it. One whose effect is disabled stays in
// the map and applies again once the effect is enabled. Otherwise the last listed effect wins,
// then the path or character style, then the layer.
AppState::FocusChoice AppState::focus(core::ObjectId layer) const {
    const std::vector<FocusOwner> owners = focusOwners(layer);
    if (const auto it = viewerFocus.find(layer); it != viewerFocus.end()) {
        const bool offered = std::any_of(owners.begin(), owners.end(), [&](const FocusOwner& o) {
            return o.kind == it->second.first && o.effect == it->second.second;
        });
        if (offered) return it->second;
    }
    const auto last =
        std::find_if(owners.rbegin(), owners.rend(), [](const FocusOwner& o) { return o.kind == Focus::Effect; });
    if (last != owners.rend()) return {Focus::Effect, last->effect};
    if (owners.size() >= 2) return {owners[1].kind, owners[1].effect};
    return {Focus::Layer, {}};
}

void AppState::setFocus(core::ObjectId layer, ViewerFocus kind, core::ObjectId effect) {
    if (layer == core::ObjectId{}) return;
    // The old focus is read before the map is written; afterwards focus() could already give the
    // new choice, and the old effect's tool states would not be ended.
    const FocusChoice old = focus(layer);
    const FocusChoice chosen{kind, effect};
    viewerFocus[layer] = chosen;
    if (chosen == old) return;
    if (old.first == Focus::Effect && old.second != core::ObjectId{}) {
        // The pair now being picked is passed back, so the toggle takes its off branch and tells
        // the engine.
        if (old.second == maskPickEffect) toggleMaskPick(maskPickLayer, maskPickEffect);
        if (old.second == maskDrawEffect) stopMaskDraw();
    }
    // pathFocus already sees the choice stored above, so this asks about the new focus.
    if (layer == pathEditLayer && !pathFocus(layer).first) pathEditLayer = {};
    if (kind == Focus::Effect && effect != core::ObjectId{} && effect == rigEffect(layer)) {
        rigAnimate = false;
        rigBones = false;
    }
}

void AppState::focusEffect(core::ObjectId layerId, core::ObjectId effect) {
    const core::Layer* layer = project.layer(activeComp, layerId);
    const core::EffectInstance* instance = layer ? layer->effect(effect) : nullptr;
    if (!instance || !instance->enabled || !hasViewerControls(*instance)) return;
    setFocus(layerId, Focus::Effect, effect);
}

bool AppState::focusOn(core::ObjectId effect) const {
    if (effect == core::ObjectId{}) return false;
    return focus(focusedLayer) == FocusChoice{Focus::Effect, effect};
}

// An effect qualifies by the fixed list, as an OFX plug-in with an overlay, or by a parameter
// described as a point. Pin templates are left out of that last test.
bool AppState::hasViewerControls(const core::EffectInstance& instance) const {
    const std::string_view id = instance.effect;
    if (std::find(kViewerEffects.begin(), kViewerEffects.end(), id) != kViewerEffects.end()) return true;
    if (id.starts_with("ofx.") && ofx::hasOverlay(id)) return true;
    return std::any_of(instance.params.begin(), instance.params.end(), [](const core::Property& param) {
        const core::EffectParamDesc* desc = core::findEffectParam(param.match);
        return desc && (desc->point || desc->compPoint) && !core::rig::pinTemplate(param.match);
    });
}

// True when the focus is on the layer's own path or on a polygon mask. The id is then empty for
// the layer's path and set for the mask effect. With false the id is merely that of the focused
// effect, if there is one, so test the flag first.
std::pair<bool, core::ObjectId> AppState::pathFocus(core::ObjectId layerId) const {
    const FocusChoice current = focus(layerId);
    if (current.first == Focus::Path) return {true, current.second};
    if (current.first == Focus::Effect) {
        const core::Layer* layer = project.layer(activeComp, layerId);
        const core::EffectInstance* instance = layer ? layer->effect(current.second) : nullptr;
        if (instance && instance->effect == kPolyMaskEffect) return {true, current.second};
    }
    return {false, current.second};
}

// pathEditLayer may stay set while this is false: another layer can have the focus, or a tool
// other than 0 can be chosen.
bool AppState::pathEditing() const {
    return pathEditLayer != core::ObjectId{} && pathEditLayer == focusedLayer && tool == 0 &&
           pathFocus(pathEditLayer).first;
}

core::ObjectId AppState::rigEffect(core::ObjectId layerId) const {
    const core::Layer* layer = project.layer(activeComp, layerId);
    if (!layer) return {};
    const auto it = std::find_if(layer->effects.begin(), layer->effects.end(),
                                 [](const core::EffectInstance& e) { return e.enabled && e.effect == kRiggingEffect; });
    return it == layer->effects.end() ? core::ObjectId{} : it->id;
}

void AppState::startMaskDraw(core::ObjectId layer, core::ObjectId effect) {
    // The focus moves first, because setFocus may end a drawing on the previous effect by clearing
    // the pair that is filled in below.
    setFocus(layer, Focus::Effect, effect);
    maskDrawLayer = layer;
    maskDrawEffect = effect;
    pathEditEffect = effect;
    pathEditLayer = {};
    tool = 7;
    say("Draw the mask: click = a corner, drag = a curve, click the first point to close");
}

void AppState::stopMaskDraw() {
    maskDrawLayer = {};
    maskDrawEffect = {};
}

void AppState::startRigSetup() {
    rigAnimate = false;
    rigBones = false;
    pathEditLayer = {};
    tool = 0;
    say("Rigging - Setup: click the layer to put pins, drag them into place \u00b7 Animate: drag pins to bend it");
}

// During setup the focused layer's pins are shown at rest. Only the evaluated frame passed in is
// changed, not the project, and nothing happens unless the rig itself has the focus.
void AppState::showRigAtRest(core::SceneFrame& frame) const {
    if (rigAnimate) return;
    const core::ObjectId rig = rigEffect(focusedLayer);
    if (rig == core::ObjectId{}) return;
    if (focus(focusedLayer) != FocusChoice{Focus::Effect, rig}) return;
    for (core::SceneLayer& layer : frame.layers) {
        if (layer.id != focusedLayer) continue;
        for (core::rig::Pin& pin : layer.rig.pins) pin.position = pin.rest;
    }
}

// The engine behind the AI mask hears every start and end of a pick, so its
// own state never outlives the pair here.
void AppState::toggleMaskPick(core::ObjectId layerId, core::ObjectId effect) {
    // Ending a pick does not look at the project, so it works even after the effect is gone. The
    // ids came in by value, so the engine still gets the old pair when setFocus passes these very
    // fields.
    if (maskPickLayer == layerId && maskPickEffect == effect) {
        maskPickLayer = {};
        maskPickEffect = {};
    } else {
        const core::Layer* layer = project.layer(activeComp, layerId);
        const core::EffectInstance* instance = layer ? layer->effect(effect) : nullptr;
        // Refused before anything is written and without telling the engine, so a running pick on
        // another effect stays as it was.
        if (!instance || instance->effect != kAiMaskEffect) return;
        maskPickLayer = layerId;
        maskPickEffect = effect;
    }
    engines().toggleMaskPick(layerId, effect);
}

// Replaces one frame's points inside the encoded text and keeps the other frames. An empty list
// removes the entry: with points at frames 10 and 20, an empty list for 10 leaves just 20. A
// missing or non-text property opens no transaction.
void AppState::setMaskClicks(core::ObjectId layer, core::ObjectId effect, std::int64_t frame,
                             const std::vector<core::aimask::Point>& points) {
    const core::PropertyRef ref{activeComp, layer, effect, std::string(kPrompts)};
    const core::Property* stored = core::resolve(project, ref);
    if (!stored || !std::holds_alternative<std::string>(stored->value)) return;
    core::aimask::Prompts prompts = core::aimask::decodePrompts(std::get<std::string>(stored->value));
    if (points.empty()) {
        prompts.erase(frame);
    } else {
        prompts[frame] = points;
    }
    AutoTransaction transaction(*this, "Mask Points");
    mutateProperty(ref, [&prompts](core::Property& property) {
        property.value = core::aimask::encodePrompts(prompts);
        return true;
    });
}

// The playhead time is turned into seconds of the layer's source and then into a footage frame, so
// the result does not count composition frames. Without footage it is 0.
std::int64_t AppState::maskFrameAt(const core::Layer& layer) const {
    const core::FootageData* footage = core::layerFootage(project, layer);
    if (!footage) return 0;
    return footage->frameAt(core::fromSeconds(core::sourceSecondsAt(project, layer, time())));
}

}  // namespace oxle::app
