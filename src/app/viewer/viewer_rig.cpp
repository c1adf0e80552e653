// The puppet rig on the picture: the pins of the focused layer's rigging
// effects, placing, moving and deleting them, joining them by bones,
// recording a pin's motion while playback runs, and drawing the rig.
#include "app/viewer/viewer_rig.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <variant>

#include "app/state/app_state.h"
#include "app/viewer/viewer_panel.h"
#include "app/viewer/viewer_points.h"
#include "core/catalogue/rig_pins.h"
#include "core/eval/property_eval.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::app {

// The result can hold fewer pins than pinCount reports, because a number without a "position"
// setting is skipped. A pin's place in the list is therefore not its number, and callers have to
// go by pin.pin.
core::rig::SceneRig storedRig(const core::EffectInstance& instance, core::Time t) {
    core::rig::SceneRig rig;
    const std::int32_t count = core::rig::pinCount(instance);
    // Reads one pin setting at t. A setting that is missing, or whose value is not a Vec2, gives
    // the default Vec2 instead of failing.
    const auto vec2 = [&](std::int32_t n, const char* setting) {
        const core::Property* p = instance.param(core::rig::pinRef(n, setting));
        const core::Value v = p ? p->valueAt(t) : core::Value{};
        const core::Vec2* point = std::get_if<core::Vec2>(&v);
        return point ? *point : core::Vec2{};
    };
    // Accepts the std::int64_t alternative of the value and nothing else; any other type gives the
    // fallback. Code that writes "type" or "parent" has to store that exact type, as joinBone
    // does.
    const auto integer = [&](std::int32_t n, const char* setting, std::int64_t fallback) {
        const core::Property* p = instance.param(core::rig::pinRef(n, setting));
        const core::Value v = p ? p->valueAt(t) : core::Value{};
        const std::int64_t* i = std::get_if<std::int64_t>(&v);
        return i ? *i : fallback;
    };
    for (std::int32_t n = 0; n < count; ++n) {
        if (!instance.param(core::rig::pinRef(n, "position"))) continue;
        core::rig::Pin pin;
        pin.pin = n;
        pin.position = vec2(n, "position");
        // A pin without a stored rest counts as undisplaced: its rest becomes its position at t.
        pin.rest = instance.param(core::rig::pinRef(n, "rest")) ? vec2(n, "rest") : pin.position;
        pin.type = static_cast<std::int32_t>(integer(n, "type", 0));
        // The type has to be read before this line, because a pin that is not of type 0 gets -1
        // whatever parent its settings hold.
        pin.parent = pin.type == 0 ? static_cast<std::int32_t>(integer(n, "parent", -1)) : -1;
        rig.pins.push_back(pin);
    }
    return rig;
}

namespace {

// Hit limits in view units, so pins and bones are equally easy to grab at any zoom. The pin limit
// is larger than either drawn pin radius.
constexpr double kPinHit = 9;
constexpr double kBoneHit = 6;
// Upper bound on the steps joinBone takes up the parent links, so that stored parents that already
// form a ring cannot hang it.
constexpr std::int32_t kMaxWalk = 256;
constexpr float kPinRadius = 4.5f;
constexpr float kSelectedPinRadius = 6;
constexpr float kRigUnfocusedOpacity = 0.35f;
constexpr ui::Color kLabelBack = 0xB0000000;
constexpr ui::Color kRigWhite = 0xffffffff;

double rigDistance(core::Vec2 a, ui::Point p) { return std::hypot(a.x - p.x, a.y - p.y); }

// The distance from p to the segment a-b, measured to a for a zero length.
double segmentDistance(ui::Point p, core::Vec2 a, core::Vec2 b) {
    // Projects p on the line through a and b, then clamps to the ends. For a = (0, 0), b = (10,
    // 0), p = (13, 4), s is 130 / 100 = 1.3, clamped to 1, so the nearest point is (10, 0) and the
    // distance is 5.
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double length2 = dx * dx + dy * dy;
    if (length2 <= 0) return rigDistance(a, p);
    const double s = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / length2, 0.0, 1.0);
    return rigDistance({a.x + s * dx, a.y + s * dy}, p);
}

core::Vec2 plus(core::Vec2 a, core::Vec2 b) { return {a.x + b.x, a.y + b.y}; }
core::Vec2 minus(core::Vec2 a, core::Vec2 b) { return {a.x - b.x, a.y - b.y}; }

using viewer_points::toPoint;

// Looks for effect and number together, since two rigging effects on a layer can both have a pin
// 0. The pointer goes into the caller's vector and is valid while that vector lives unchanged;
// null means no such pin.
const ViewerPanel::RigPin* findPin(const std::vector<ViewerPanel::RigPin>& pins, core::ObjectId effect,
                                   std::int32_t pin) {
    const auto it = std::find_if(pins.begin(), pins.end(),
                                 [&](const ViewerPanel::RigPin& p) { return p.effect == effect && p.pin == pin; });
    return it != pins.end() ? &*it : nullptr;
}

// Gives -1 for a reference whose name is not a pin setting; finishSketch tests for that before it
// asks for an offset.
std::int32_t pinNumber(const core::PropertyRef& ref) {
    std::int32_t pin = -1;
    std::string setting;
    return core::rig::pinOf(ref.name, pin, setting) ? pin : -1;
}

// Empty both when the reference does not resolve and when its value is not a Vec2, so callers can
// supply their own fallback with value_or.
std::optional<core::Vec2> vec2At(const core::Project& project, const core::PropertyRef& ref, core::Time t) {
    if (!core::resolve(project, ref)) return std::nullopt;
    const core::Value v = core::propertyValue(project, ref, t);
    if (const core::Vec2* point = std::get_if<core::Vec2>(&v)) return *point;
    return std::nullopt;
}

core::Keyframe linearKey(core::Time t, core::Vec2 v) {
    core::Keyframe key;
    key.t = t;
    key.v = v;
    key.out = core::Interpolation::Linear;
    return key;
}

}  // namespace

// Builds the list anew on each call, in the order of the layer's effects and then of each effect's
// pins. Painting in this order puts later pins on top. The list covers every enabled rigging
// effect of the focused layer, not just the one in focus, so callers that work on one effect have
// to compare the effect id.
std::vector<ViewerPanel::RigPin> ViewerPanel::rigPins() const {
    std::vector<RigPin> pins;
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    core::Mat3 toView;
    if (!layer || !layerToView(app.focusedLayer, toView)) return pins;
    const core::Time t = app.time();
    for (const core::EffectInstance& effect : layer->effects) {
        if (!effect.enabled || effect.effect != "oxle.rigging") continue;
        // The environment may supply its own way to get the rig; without one the core evaluation
        // is used.
        const core::rig::SceneRig rig = environment.rig ? environment.rig(effect, t) : core::rig::evaluate(effect, t);
        for (const core::rig::Pin& pin : rig.pins) {
            RigPin shown;
            shown.ref = {app.activeComp, app.focusedLayer, effect.id, core::rig::pinRef(pin.pin, "position")};
            shown.effect = effect.id;
            shown.pin = pin.pin;
            shown.kind = pin.type;
            // Animate shows the pins where the motion puts them at this time. Setup and Bones show
            // the rest places, which are what those modes edit.
            shown.view = toView.map(app.rigAnimate ? pin.position : pin.rest);
            // Bones run between Position pins, so any other kind reports no parent even if the rig
            // carries one.
            shown.parent = pin.type == 0 ? pin.parent : -1;
            shown.joint = pin.joint;
            pins.push_back(std::move(shown));
        }
    }
    return pins;
}

namespace {

// What a press on the rig works on: the focused layer, its rigging effect
// while that is the viewer focus, and the layer's map to the view.
struct RigTarget {
    // Borrowed from the project, not owned; it is meant for the duration of one press.
    const core::Layer* layer = nullptr;
    core::ObjectId effect;
    core::Mat3 toView;
    core::Vec2 local;  // the press in layer coordinates
};

// Fills the target step by step and stops at the first failure, so its fields are complete only
// when this returns true. An effect id of 0 means the layer has no rigging effect.
bool rigTarget(const ViewerPanel& viewer, const AppState& app, ui::Point p, RigTarget& target) {
    target.layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!target.layer) return false;
    target.effect = app.rigEffect(app.focusedLayer);
    if (target.effect.value == 0 || !app.focusOn(target.effect)) return false;
    if (!viewer.layerToView(app.focusedLayer, target.toView)) return false;
    target.local = target.toView.inverted().map({p.x, p.y});
    return true;
}

}  // namespace

// Returns true when the rig took the press. Bones mode has its own handler; otherwise a pin under
// the pointer is tried first, and only a miss in Setup on the focused layer adds a pin. Each drag
// it starts stores its state at the press, which the move handlers then read.
bool ViewerPanel::rigMouseDown(ui::Point p, const ui::MouseEvent& event) {
    RigTarget target;
    if (!rigTarget(*this, app, p, target)) return false;
    if (app.rigBones) return rigBoneMouseDown(p, *target.layer, target.effect, target.toView);
    rigChain = false;
    const std::vector<RigPin> pins = rigPins();
    // Takes the first pin of the list within reach, not the nearest one.
    const auto hit =
        std::find_if(pins.begin(), pins.end(), [&](const RigPin& pin) { return rigDistance(pin.view, p) <= kPinHit; });
    const core::Vec2 local = target.local;
    const core::Time t = app.time();
    // Records what dragRigPin needs: the value at the press, the grab offset and a copy of the
    // keys. With moveRest the rest value is the base of the drag, as that is the place Setup
    // draws.
    const auto place = [&](const core::PropertyRef& ref, bool moveRest) {
        rigPlace = {};
        rigPlace.ref = ref;
        rigPlace.restRef = {ref.comp, ref.layer, ref.effect, core::rig::pinRef(pinNumber(ref), "rest")};
        rigPlace.moveRest = moveRest;
        const std::optional<core::Vec2> rest = moveRest ? vec2At(app.project, rigPlace.restRef, t) : std::nullopt;
        rigPlace.pressValue = rest ? *rest : vec2At(app.project, ref, t).value_or(local);
        // Keeps the pin from jumping to the pointer. With a press value of (100, 50) and a press
        // at (97, 52) the grab is (3, -2); a pointer moved to (107, 52) then gives (110, 50), the
        // same 10 units of travel.
        rigPlace.grab = minus(rigPlace.pressValue, local);
        if (const core::Property* property = core::resolve(app.project, ref)) rigPlace.savedKeys = property->keys;
        drag = DragRigPin;
    };
    if (hit != pins.end()) {
        rigSelEffect = hit->effect;
        rigSelPin = hit->pin;
        requestFocus();
        const core::Property* property = core::resolve(app.project, hit->ref);
        // The pin is selected, but with no property behind it there is nothing to drag; the press
        // still counts as taken.
        if (!property) return true;
        const bool positionKind = hit->kind == static_cast<std::int32_t>(core::rig::PinType::Position);
        if (!app.rigAnimate) {
            // Begun before the drag state is set and left open on return, so the changes
            // dragRigPin makes fall inside one transaction.
            app.beginTransaction("Place Pin");
            place(hit->ref, positionKind);
        } else if (hit->joint) {
            // A joint's place is computed from its bones, so the press selects it and starts no
            // drag.
            app.say("This joint follows its bones - drag the end of the chain");
        } else if ((event.mods & platform::kModCommand) != 0 && positionKind) {
            sketch = {};
            sketch.ref = hit->ref;
            sketch.current = vec2At(app.project, hit->ref, t).value_or(local);
            sketch.grab = minus(sketch.current, local);
            // Seeds the recording with the value at the press. Because of this entry, finishSketch
            // takes a single sample to mean that nothing was recorded.
            sketch.samples[app.currentFrame] = sketch.current;
            sketch.lastFrame = app.currentFrame;
            const core::EffectInstance* effect = target.layer->effect(hit->effect);
            // The gap between the pin's own value and where the rig shows it, taken once at the
            // press. Painting adds it to each sample, and finishSketch uses it to correct the
            // recorded keys.
            sketch.pinOffset = environment.pinOffset ? environment.pinOffset(*effect, hit->pin, t)
                                                     : core::rig::pinOffset(*effect, hit->pin, t);
            // Must be read before togglePlay changes the state; finishSketch stops playback only
            // if the sketch started it.
            sketch.startedPlayback = !app.playing;
            if (!app.playing) app.togglePlay();
            drag = DragSketch;
            app.say("Puppet Sketch: recording - let go to stop");
        } else {
            app.beginTransaction("Move Pin");
            const core::Vec2 current = vec2At(app.project, hit->ref, t).value_or(local);
            // The first move of an unkeyed pin needs a starting pose to move away from. The rest
            // place is keyed at the layer's in point and the current value at t. When t is the in
            // point itself, just the rest key is written, which avoids two keys at one time.
            if (positionKind && property->keys.empty()) {
                const core::PropertyRef restRef{hit->ref.comp, hit->ref.layer, hit->ref.effect,
                                                core::rig::pinRef(hit->pin, "rest")};
                const core::Time in = target.layer->in;
                std::vector<core::Keyframe> keys{linearKey(in, vec2At(app.project, restRef, t).value_or(current))};
                if (t != in) keys.push_back(linearKey(t, current));
                app.setKeyframes(hit->ref, std::move(keys), t);
            }
            // From here the move runs as a point handle drag on the position property, with the
            // same kind of grab offset that place uses.
            pointHandleRef = hit->ref;
            pointHandleOffset = minus(current, local);
            drag = DragPointHandle;
        }
        return true;
    }
    rigSelPin = -1;
    // Animate moves pins but does not create them. A press where another layer lies on top, or
    // none, is passed on by returning false.
    if (app.rigAnimate || layerAt(p) != app.focusedLayer) return false;
    app.beginTransaction("Add Pin");
    const std::int32_t pin = app.addRigPin(app.activeComp, app.focusedLayer, target.effect, local, local, t, 0);
    // No drag follows a refused pin, so the transaction has to be ended here; on success it stays
    // open for the placing drag.
    if (pin < 0) {
        app.endTransaction();
        app.say("No more pins on this effect");
        return true;
    }
    rigSelEffect = target.effect;
    rigSelPin = pin;
    requestFocus();
    // The new pin goes straight into a placing drag with its rest, so press, drag and release put
    // it down in one gesture.
    place({app.activeComp, app.focusedLayer, target.effect, core::rig::pinRef(pin, "position")}, true);
    return true;
}

// Works from the state saved at the press and the current pointer, not from the previous move, so
// rounding does not build up and moving back restores the start.
void ViewerPanel::dragRigPin(ui::Point p) {
    core::Mat3 toView;
    if (!layerToView(rigPlace.ref.layer, toView)) return;
    const core::Vec2 v = plus(toView.inverted().map({p.x, p.y}), rigPlace.grab);
    const core::Time t = app.time();
    if (rigPlace.moveRest) app.setValue(rigPlace.restRef, v, t);
    // A keyed pin keeps the shape of its motion: all its keys shift by the same amount. Keys at
    // (10, 10) and (20, 10) moved by (5, 0) become (15, 10) and (25, 10). Starting from savedKeys
    // matters, because shifting the live keys would add the whole offset again on every move.
    if (!rigPlace.savedKeys.empty()) {
        std::vector<core::Keyframe> keys = rigPlace.savedKeys;
        const core::Vec2 by = minus(v, rigPlace.pressValue);
        for (core::Keyframe& key : keys) {
            if (core::Vec2* at = std::get_if<core::Vec2>(&key.v)) *at = plus(*at, by);
        }
        app.setKeyframes(rigPlace.ref, std::move(keys), t);
    } else {
        app.setValue(rigPlace.ref, v, t);
    }
}

// Tells the tabs apart by address, not by contents, so the caller has to pass a pointer to the
// panel's own rectangle; a copy would select Setup. At most one of the two mode flags ends up set,
// and neither means Setup.
void ViewerPanel::rigModeTab(const ui::Rect* tab) {
    app.rigAnimate = tab == &animateTabRect;
    app.rigBones = tab == &bonesTabRect;
    rigSelBone = -1;
    if (app.rigAnimate) {
        app.say(
            "Animate: drag a pin to bend the layer (keyed) \xC2\xB7 the joints follow their bones \xC2\xB7 "
            "Ctrl+drag records its move");
    } else if (app.rigBones) {
        app.say(
            "Bones: click a pin, then the next to join them (or drag pin to pin) \xC2\xB7 right-click or Delete "
            "removes a bone \xC2\xB7 Esc: new chain");
    } else {
        app.say("Setup: click the layer to put a pin, drag pins into place \xC2\xB7 right-click or Delete removes one");
    }
}

// Pins are tested before bones, because a bone's ends lie under its pins. With a chain running, a
// click joins the selected pin to the clicked one as parent and child, then selects the clicked
// pin. Clicking pins 0, 1, 2 in turn gives pin 1 the parent 0 and pin 2 the parent 1.
bool ViewerPanel::rigBoneMouseDown(ui::Point p, const core::Layer& layer, core::ObjectId effect,
                                   const core::Mat3& toView) {
    (void)toView;  // the pins carry their view positions
    std::vector<RigPin> pins = rigPins();
    // A parent is stored as a bare pin number within one effect, so pins of other effects must not
    // be offered as partners.
    std::erase_if(pins, [&](const RigPin& pin) { return pin.effect != effect; });
    const auto hit =
        std::find_if(pins.begin(), pins.end(), [&](const RigPin& pin) { return rigDistance(pin.view, p) <= kPinHit; });
    if (hit != pins.end()) {
        requestFocus();
        // Pins of other kinds can be selected here but not joined. A later click does not join
        // from them either, because the selected pin's kind is checked below.
        if (hit->kind != static_cast<std::int32_t>(core::rig::PinType::Position)) {
            rigChain = true;
            rigSelEffect = effect;
            rigSelPin = hit->pin;
            rigSelBone = -1;
            return true;
        }
        const RigPin* selected = rigSelEffect == effect ? findPin(pins, effect, rigSelPin) : nullptr;
        // The selected pin has to be in this effect's current list: a selection left from another
        // effect, or a pin that has since gone, joins nothing.
        if (rigChain && rigSelPin >= 0 && selected && rigSelPin != hit->pin &&
            selected->kind == static_cast<std::int32_t>(core::rig::PinType::Position)) {
            joinBone(layer, effect, rigSelPin, hit->pin);
        }
        rigChain = true;
        rigSelEffect = effect;
        rigSelPin = hit->pin;
        rigSelBone = -1;
        // Arms a drag from this pin to another. boneMoved starts false, so that releasing a plain
        // click in rigBoneMouseUp adds no second bone.
        boneFrom = hit->pin;
        bonePointer = p;
        boneMoved = false;
        drag = DragRigBone;
        return true;
    }
    for (const RigPin& pin : pins) {
        if (pin.parent < 0) continue;
        const RigPin* parent = findPin(pins, effect, pin.parent);
        if (!parent || segmentDistance(p, parent->view, pin.view) > kBoneHit) continue;
        rigSelEffect = effect;
        // A bone is named by its child pin, which is unambiguous because a pin has one parent at
        // most. Selecting it clears the selected pin, so the next pin click starts a new chain.
        rigSelBone = pin.pin;
        rigSelPin = -1;
        requestFocus();
        return true;
    }
    rigSelBone = -1;
    rigSelPin = -1;
    return layerAt(p) == app.focusedLayer;
}

// Joins on release only after a real drag. The target has to be another Position pin of the same
// effect within reach; anything else ends the drag without a change.
void ViewerPanel::rigBoneMouseUp(ui::Point p) {
    drag = DragNone;
    if (!boneMoved || boneFrom < 0) return;
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    if (!layer) return;
    const std::vector<RigPin> pins = rigPins();
    const auto target = std::find_if(pins.begin(), pins.end(), [&](const RigPin& pin) {
        return pin.effect == rigSelEffect && pin.pin != boneFrom && rigDistance(pin.view, p) <= kPinHit;
    });
    if (target == pins.end() || target->kind != static_cast<std::int32_t>(core::rig::PinType::Position)) return;
    if (joinBone(*layer, rigSelEffect, boneFrom, target->pin)) {
        // The child becomes the selected pin, so the chain can go on from it with a click.
        rigSelPin = target->pin;
        rigSelBone = -1;
    }
}

// Stores the bone as the child's "parent" setting, which replaces an earlier parent. Returns
// false, with nothing written, if the bone would close a loop.
bool ViewerPanel::joinBone(const core::Layer& layer, core::ObjectId effect, std::int32_t parent, std::int32_t child) {
    if (parent >= 0) {
        const std::vector<RigPin> pins = rigPins();
        std::int32_t at = parent;
        // Walks from the new parent towards the root and refuses if it meets the child. If pin 2
        // hangs on 1 and 1 on 0, joining 0 under 2 visits 2, 1, 0 and stops there. Joining a pin
        // to itself fails at the first step.
        for (std::int32_t step = 0; step < kMaxWalk && at >= 0; ++step) {
            if (at == child) {
                app.say("That would close a loop - bones form a tree");
                return false;
            }
            const RigPin* pin = findPin(pins, effect, at);
            if (!pin) break;
            at = pin->parent;
        }
    }
    app.beginTransaction("Add Bone");
    app.setValue({app.activeComp, layer.id, effect, core::rig::pinRef(child, "parent")}, std::int64_t{parent},
                 app.time());
    app.endTransaction();
    return true;
}

// Deletes what is under the pointer or, if nothing is, the selected bone or pin of the focused
// effect. Returns false in Animate and when there is nothing to delete.
bool ViewerPanel::rigRightClick(ui::Point p) {
    RigTarget target;
    if (!rigTarget(*this, app, p, target) || app.rigAnimate) return false;
    const std::vector<RigPin> pins = rigPins();
    if (app.rigBones) {
        const RigPin* bone = nullptr;
        for (const RigPin& pin : pins) {
            const RigPin* parent = pin.parent >= 0 ? findPin(pins, pin.effect, pin.parent) : nullptr;
            // Keeps the last match, which is the one paintRig draws on top.
            if (parent && segmentDistance(p, parent->view, pin.view) <= kBoneHit) bone = &pin;
        }
        core::ObjectId effect = bone ? bone->effect : target.effect;
        std::int32_t child = bone ? bone->pin : -1;
        if (!bone && rigSelBone >= 0 && rigSelEffect == target.effect) child = rigSelBone;
        if (child < 0) return false;
        app.beginTransaction("Delete Bone");
        // A bone has no record of its own: writing -1 as the child's parent removes it and leaves
        // both pins in place.
        app.setValue({app.activeComp, app.focusedLayer, effect, core::rig::pinRef(child, "parent")}, std::int64_t{-1},
                     app.time());
        app.endTransaction();
        rigSelBone = -1;
        return true;
    }
    const RigPin* hit = nullptr;
    for (const RigPin& pin : pins) {
        // As with bones, the last pin within reach wins, since it is painted over the others.
        if (rigDistance(pin.view, p) <= kPinHit) hit = &pin;
    }
    core::ObjectId effect = hit ? hit->effect : target.effect;
    std::int32_t pin = hit ? hit->pin : -1;
    if (!hit && rigSelPin >= 0 && rigSelEffect == target.effect) pin = rigSelPin;
    if (pin < 0) return false;
    app.removeRigPin(app.activeComp, app.focusedLayer, effect, pin);
    rigSelPin = -1;
    return true;
}

// Returns true whenever a bone was selected, even if the layer is gone and just the selection is
// cleared.
bool ViewerPanel::deleteSelectedBone() {
    if (rigSelBone < 0) return false;
    if (app.project.layer(app.activeComp, app.focusedLayer)) {
        app.beginTransaction("Delete Bone");
        app.setValue({app.activeComp, app.focusedLayer, rigSelEffect, core::rig::pinRef(rigSelBone, "parent")},
                     std::int64_t{-1}, app.time());
        app.endTransaction();
    }
    rigSelBone = -1;
    return true;
}

// Ends the running chain in Bones mode: without a selected pin the next click joins nothing.
// Returns false if there was nothing to clear, so the key can serve another purpose.
bool ViewerPanel::clearRigSelection() {
    if (!app.rigBones || (rigSelPin < 0 && rigSelBone < 0)) return false;
    rigSelPin = -1;
    rigSelBone = -1;
    return true;
}

// The selection is dropped whether or not the removal succeeds, so it cannot go on naming a pin
// that no longer exists.
bool ViewerPanel::deleteSelectedPin() {
    if (rigSelPin < 0) return false;
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    const bool removed = layer && layer->effect(rigSelEffect) &&
                         app.removeRigPin(app.activeComp, app.focusedLayer, rigSelEffect, rigSelPin);
    rigSelPin = -1;
    return removed;
}

void ViewerPanel::sketchMove(ui::Point p) {
    core::Mat3 toView;
    if (!layerToView(sketch.ref.layer, toView)) return;
    sketch.current = plus(toView.inverted().map({p.x, p.y}), sketch.grab);
    // One sample per frame: several moves within a frame overwrite each other and the last one
    // stays.
    sketch.samples[app.currentFrame] = sketch.current;
}

// Turns the samples into linear keys. They replace the property's keys from the first to the last
// recorded frame, both included, while keys outside that span are kept.
void ViewerPanel::finishSketch() {
    drag = DragNone;
    if (sketch.startedPlayback && app.playing) app.togglePlay();
    const core::Property* property = core::resolve(app.project, sketch.ref);
    if (!property || sketch.samples.size() <= 1) {
        app.say("");
        return;
    }
    const core::Time t0 = app.frameTime(sketch.samples.begin()->first);
    const core::Time t1 = app.frameTime(sketch.samples.rbegin()->first);
    std::vector<core::Keyframe> keys;
    for (const core::Keyframe& key : property->keys) {
        if (key.t < t0 || key.t > t1) keys.push_back(key);
    }
    const core::Layer* layer = app.project.layer(sketch.ref.comp, sketch.ref.layer);
    const core::EffectInstance* effect = layer ? layer->effect(sketch.ref.effect) : nullptr;
    const std::int32_t pin = pinNumber(sketch.ref);
    for (const auto& [frame, sample] : sketch.samples) {
        const core::Time at = app.frameTime(frame);
        core::Vec2 value = sample;
        if (effect && pin >= 0) {
            const core::Vec2 moved = environment.pinOffset ? environment.pinOffset(*effect, pin, at)
                                                           : core::rig::pinOffset(*effect, pin, at);
            // Corrects for an offset that changes while recording, so the pin is shown where it
            // was drawn. For a sample (100, 50), a press offset (10, 0) and an offset of (4, 0) at
            // this frame, the key is (106, 50); adding the 4 gives 110, the same as 100 + 10.
            value = minus(plus(sample, sketch.pinOffset), moved);
        }
        keys.push_back(linearKey(at, value));
    }
    // The kept keys from both sides of the span come before the samples in the list, so it has to
    // be sorted by time before it is set.
    std::stable_sort(keys.begin(), keys.end(),
                     [](const core::Keyframe& a, const core::Keyframe& b) { return a.t < b.t; });
    const std::size_t count = sketch.samples.size();
    app.beginTransaction("Puppet Sketch");
    app.setKeyframes(sketch.ref, std::move(keys), app.time());
    app.endTransaction();
    app.say("Puppet Sketch: " + std::to_string(count) + " frames recorded");
    sketch.samples.clear();
}

// Besides drawing, this advances a running sketch. That comes first, so a recording that ends here
// is already keyed when the pins are read below. The painting order is mesh, bones, drag line,
// pins.
void ViewerPanel::paintRig(ui::Painter& painter) {
    const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer);
    core::Mat3 toView;
    if (!layer || !layerToView(app.focusedLayer, toView)) return;
    const core::ObjectId rigEffect = app.rigEffect(app.focusedLayer);
    const bool focused = rigEffect.value != 0 && app.focusOn(rigEffect);

    if (drag == DragSketch) {
        // A frame number that goes backwards means playback has wrapped round. With 99 as the last
        // frame and 0 as the current one, the recording ends instead of overwriting its own start.
        if (app.currentFrame < sketch.lastFrame) {
            finishSketch();
        } else {
            // Records the held position as well, so frames painted while the pointer rests get a
            // sample without a mouse move.
            sketch.samples[app.currentFrame] = sketch.current;
            sketch.lastFrame = app.currentFrame;
        }
    }
    const ui::Color accent = ui::theme::colors().accent;
    const core::Time t = app.time();

    if (focused && environment.rigMesh) {
        ui::Path mesh;
        for (const core::EffectInstance& effect : layer->effects) {
            if (!effect.enabled || effect.effect != "oxle.rigging") continue;
            const core::Value shown =
                core::propertyValue(app.project, {app.activeComp, layer->id, effect.id, "rig.showMesh"}, t);
            const bool* on = std::get_if<bool>(&shown);
            if (!on || !*on) continue;
            for (const std::array<core::Vec2, 3>& triangle :
                 environment.rigMesh(layer->id, effect.id, app.rigAnimate)) {
                mesh.moveTo(toPoint(toView.map(triangle[0])));
                mesh.lineTo(toPoint(toView.map(triangle[1])));
                mesh.lineTo(toPoint(toView.map(triangle[2])));
                mesh.close();
            }
        }
        // All triangles go into one path and are stroked together, after the loop over the
        // effects.
        if (!mesh.empty()) painter.strokePath(mesh, ui::theme::withAlpha(accent, 0x88), ui::Stroke{.width = 1});
    }

    const std::vector<RigPin> pins = rigPins();
    // Out of the rig's focus only the pins and bones are drawn, faded
    // through a layer; without pins there is nothing to fade.
    if (!focused && pins.empty()) return;
    // Opened and closed under the same condition. No return may be added between here and the
    // endLayer at the end, or the layer would stay open.
    if (!focused) painter.beginLayer();
    for (const RigPin& pin : pins) {
        const RigPin* parent = pin.parent >= 0 ? findPin(pins, pin.effect, pin.parent) : nullptr;
        if (!parent) continue;
        const core::Vec2 from = parent->view, to = pin.view;
        const double length = std::hypot(to.x - from.x, to.y - from.y);
        // Also protects the division below from a zero length when both pins lie on the same spot.
        if (length < 1) continue;
        const core::Vec2 u{(to.x - from.x) / length, (to.y - from.y) / length};
        const core::Vec2 n{-u.y, u.x};
        // The kite is widest close to the parent, so its long point shows the child. A length of
        // 50 gives a half width of 5 at 10 from the parent; a length of 100 reaches both caps, 8
        // and 14.
        const double w = std::clamp(0.1 * length, 3.0, 8.0), h = std::min(0.2 * length, 14.0);
        ui::Path kite;
        kite.moveTo(toPoint(from));
        kite.lineTo(toPoint({from.x + u.x * h + n.x * w, from.y + u.y * h + n.y * w}));
        kite.lineTo(toPoint(to));
        kite.lineTo(toPoint({from.x + u.x * h - n.x * w, from.y + u.y * h - n.y * w}));
        kite.close();
        const bool selected = pin.pin == rigSelBone && pin.effect == rigSelEffect;
        painter.fillPath(kite, ui::theme::withAlpha(accent, selected ? 0xD0 : 0x50));
        painter.strokePath(kite, accent, ui::Stroke{.width = 1.25f});
    }

    if (drag == DragRigBone && boneMoved) {
        if (const RigPin* from = findPin(pins, rigSelEffect, boneFrom)) {
            painter.strokeLine(toPoint(from->view), bonePointer, accent, ui::Stroke{.width = 1.5f});
        }
    }

    const core::Mat3 toLayer = toView.inverted();
    for (const RigPin& pin : pins) {
        const bool sketched = drag == DragSketch && pin.ref == sketch.ref;
        const bool selected = pin.effect == rigSelEffect && pin.pin == rigSelPin;
        float r = selected || sketched ? kSelectedPinRadius : kPinRadius;
        if (pin.joint && app.rigAnimate) r *= 0.75f;
        core::Vec2 at = pin.view;
        // The sketched pin follows the pointer value directly, because its property gets no keys
        // until finishSketch.
        if (sketched) {
            at = toView.map(plus(sketch.current, sketch.pinOffset));
            std::vector<ui::Point> trail;
            for (const auto& [frame, sample] : sketch.samples)
                trail.push_back(toPoint(toView.map(plus(sample, sketch.pinOffset))));
            painter.polyline(trail, accent, ui::Stroke{.width = 1.5f});
        }
        const ui::Point c = toPoint(at);
        if ((selected || sketched) && pin.kind != static_cast<std::int32_t>(core::rig::PinType::Position)) {
            const core::Value extent = core::propertyValue(
                app.project, {pin.ref.comp, pin.ref.layer, pin.effect, core::rig::pinRef(pin.pin, "extent")}, t);
            if (const double* e = std::get_if<double>(&extent)) {
                // Finds the radius in view units by mapping a point one extent along the layer's x
                // axis. At a scale of 2 an extent of 30 gives a ring of 60. The ring is a true
                // circle, so it shows the scale along x.
                const core::Vec2 local = toLayer.map(at);
                const core::Vec2 edge = toView.map({local.x + *e, local.y});
                const float radius = static_cast<float>(std::hypot(edge.x - at.x, edge.y - at.y));
                static constexpr float kDashes[] = {4, 4};
                ui::Path ring;
                ring.arc(c, radius, 0, 2 * std::numbers::pi_v<float>);
                ring.close();
                painter.strokePath(ring, accent, ui::Stroke{.width = 1, .dashes = kDashes});
            }
        }
        // The outline tells the kinds apart: a square for Starch, a diamond for Overlap, a circle
        // for the rest, with an extra arc around Bend.
        ui::Path shape;
        if (pin.kind == static_cast<std::int32_t>(core::rig::PinType::Starch)) {
            shape.moveTo({c.x - r, c.y - r}).lineTo({c.x + r, c.y - r}).lineTo({c.x + r, c.y + r});
            shape.lineTo({c.x - r, c.y + r}).close();
        } else if (pin.kind == static_cast<std::int32_t>(core::rig::PinType::Overlap)) {
            const float d = 1.3f * r;
            shape.moveTo({c.x, c.y - d}).lineTo({c.x + d, c.y}).lineTo({c.x, c.y + d}).lineTo({c.x - d, c.y}).close();
        } else {
            shape.arc(c, r, 0, 2 * std::numbers::pi_v<float>);
            shape.close();
        }
        // In Animate the accent fill marks the pins that can be dragged; joints stay white there,
        // as do all pins in the other modes.
        const ui::Color fill = app.rigAnimate && !pin.joint ? accent : kRigWhite;
        painter.fillPath(shape, fill);
        painter.strokePath(shape, accent, ui::Stroke{.width = 1.5f});
        if (pin.kind == static_cast<std::int32_t>(core::rig::PinType::Bend)) {
            constexpr float kDegree = std::numbers::pi_v<float> / 180;
            ui::Path arc;
            arc.arc(c, r + 3.5f, -150 * kDegree, 120 * kDegree);
            painter.strokePath(arc, accent, ui::Stroke{.width = 1.5f});
        }
        // Labels count from 1 while the stored numbers start at 0, so pin 0 is shown as "1".
        const std::string label = std::to_string(pin.pin + 1);
        const float width = ui::measureText(label, ui::Font::Small) + 8;
        const ui::Rect box = ui::Rect::fromXYWH(c.x + r + 2, c.y - r - 14, width, 14);
        painter.fillRRect(box, 4, kLabelBack);
        painter.text(label, box, ui::Font::Small, selected || sketched ? accent : kRigWhite, ui::Align::Center);
    }
    if (!focused) painter.endLayer(kRigUnfocusedOpacity);
}

}  // namespace oxle::app
