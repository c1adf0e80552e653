// Adding catalogue effects to layers: the fit rules, the one undo step of the
// add, and what follows it (the Effect Controls panel, the viewer's focus and
// the tool the new effect needs).
#include "app/state/add_effects.h"

#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/availability.h"
#include "core/model/captions.h"
#include "core/model/physics_model.h"
#include "core/model/retime.h"

#include <string>

namespace oxle::app {

namespace {

using core::EffectKind;

// Ids with rules of their own: the first three are tested in fitsLayer(), the last three start a
// tool in followAdd().
constexpr std::string_view kBallScatter = "oxle.ballScatter";
constexpr std::string_view kRetime = "oxle.retime";
constexpr std::string_view kAutoCut = "oxle.autoCut";
constexpr std::string_view kAiMask = "oxle.aiMask";
constexpr std::string_view kPolyMask = "oxle.polyMask";
constexpr std::string_view kRigging = "oxle.rigging";

// Always returns false, so a fit rule can give its message and its answer in one statement.
bool refuse(AppState& app, const std::string& text) {
    app.say(text);
    return false;
}

// Whether simulated bodies can come from the layer: a layer that physics
// effects fit, with its Physics switch on.
bool takesPhysics(const core::Project& project, const core::Layer& layer) {
    return layer.physics && core::physicsEffectFits(project, layer);
}

// Looks the effect up by id in the active composition; null when the layer or the effect isn't
// there.
const core::EffectInstance* instanceOf(const AppState& app, core::ObjectId layerId, core::ObjectId effect) {
    const core::Layer* layer = app.project.layer(app.activeComp, layerId);
    return layer ? layer->effect(effect) : nullptr;
}

// Adds the effect in one step "Add Effect"; 0 when the fit rules or the document refuse.
core::ObjectId addInOneStep(AppState& app, core::ObjectId layer, const std::string& effect) {
    // Opened before the fit test, because that test may itself switch the layer to 3D. Both
    // changes then belong to one undo step.
    core::Document::AutoTransaction transaction(app, "Add Effect");
    if (!fitsLayer(app, layer, effect)) return {};
    return app.addEffect(app.activeComp, layer, effect);
}

// What follows a successful add: the message, the panel, the focus and the effect's own tool.
void followAdd(AppState& app, core::ObjectId layer, const std::string& effect, core::ObjectId added) {
    // May be null; the message then shows the effect's id instead of its display name, and the
    // viewer focus is skipped.
    const core::EffectInstance* instance = instanceOf(app, layer, added);
    app.say("Applied " + (instance ? core::effectDisplayName(*instance) : effect));
    AppState::callHook(app.showPanelHook, std::string("effectControls"));
    if (instance && instance->enabled && app.hasViewerControls(*instance)) {
        app.setFocus(layer, AppState::ViewerFocus::Effect, added);
    }
    // The call is a toggle, so it is made only while no layer is being picked; otherwise it would
    // end the running pick.
    if (effect == kAiMask && app.maskPickLayer == core::ObjectId{}) app.toggleMaskPick(layer, added);
    if (effect == kPolyMask) app.startMaskDraw(layer, added);
    if (effect == kRigging) app.startRigSetup();
}

}  // namespace

// Tests the rules in order and stops at the first refusal, which it reports to the user. It is
// more than a query: Ball Scatter on a 2D layer changes the layer.
bool fitsLayer(AppState& app, core::ObjectId layerId, std::string_view effect) {
    const core::EffectDesc* desc = core::findEffect(effect);
    const core::Layer* layer = app.project.layer(app.activeComp, layerId);
    // With an unknown effect or layer there is no rule to apply, so the decision is left to
    // addEffect().
    if (!desc || !layer) return true;
    const std::string& name = desc->name;
    const EffectKind kind = desc->kind;

    if (kind == EffectKind::ThreeD && layer->adjustment) {
        return refuse(app, name + " works on 3D layers: adjustment layers are always 2D");
    }
    // Has to stand before the general 3D rule below, which refuses 3D effects on a 2D layer
    // instead of converting it.
    if (effect == kBallScatter && !layer->threeD && !layer->adjustment) {
        // Copied before the edit, since `layer` points into the project that setLayerThreeD()
        // changes.
        const std::string layerName = layer->name;
        app.setLayerThreeD(app.activeComp, layerId, true, app.time());
        app.say(layerName + " is 3D now: Ball Scatter puts its balls in 3D space");
        return true;
    }
    if (kind == EffectKind::ThreeD && !layer->threeD) {
        return refuse(app, name + " works on 3D layers only (switch on the layer's 3D)");
    }
    if (kind == EffectKind::Physics) {
        // Physics effects split in two: forces go on null layers only, while the others need a
        // layer that can supply bodies and has its Physics switch on.
        if (core::physics::isForceEffect(effect)) {
            if (layer->kind != core::LayerKind::Null) {
                return refuse(app, name + " goes on a null layer (Null Object in the toolbar or New Layer)");
            }
        } else if (!takesPhysics(app.project, *layer)) {
            return refuse(app, name + " works on shape, text and SVG layers (with Physics on)");
        }
    }
    if (kind == EffectKind::Text && layer->kind != core::LayerKind::Text) {
        return refuse(app, name + " works on text layers only");
    }
    // This rule and the next go by the effect's id rather than its kind, and ask the core whether
    // the layer's content suits.
    if (effect == kRetime && !core::canRetime(app.project, *layer)) {
        return refuse(app, "Retime works on video and sound layers only");
    }
    if (effect == kAutoCut && !core::hasAutoCutControls(app.project, *layer)) {
        return refuse(app, "Auto Cut works on video layers only");
    }
    if (kind == EffectKind::Sound && !core::isSoundLayer(app.project, *layer)) {
        return refuse(app, name + " works on sound layers only");
    }
    return true;
}

// The selection moves to the layer only after a successful add, so a refused effect leaves it as
// it was. includeLinked() runs once the new selection is in place.
void AppState::addEffectToLayer(core::ObjectId layer, const std::string& effect) {
    const core::ObjectId added = addInOneStep(*this, layer, effect);
    if (added == core::ObjectId{}) return;
    if (project.comp(activeComp)) {
        focusedLayer = layer;
        selectedLayers = {layer};
        includeLinked();
    }
    followAdd(*this, layer, effect, added);
}

// Despite the plural a selection may have, only the focused layer gets the effect, and the
// selected layers are not replaced as in addEffectToLayer().
void AppState::addEffectToSelection(const std::string& effect) {
    if (focusedLayer == core::ObjectId{}) {
        say("Select a layer first");
        return;
    }
    const core::ObjectId layer = focusedLayer;
    const core::ObjectId added = addInOneStep(*this, layer, effect);
    if (added == core::ObjectId{}) return;
    followAdd(*this, layer, effect, added);
}

}  // namespace oxle::app
