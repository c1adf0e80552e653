// Presses on the rows themselves and the value drag: the feature buttons
// with their engine calls, the expression badges, and the elements of a
// property row (reset, stopwatch, Z field, keyframe navigator, size link,
// eyedropper and the value fields). A press on a number field only arms a
// drag; 3 px of movement opens the step "Change " + label, every further
// move edits at the press time, and a release without that movement opens
// the typing field instead. Every gesture is at most one undo step.
#include "app/rows/row_painter.h"
#include "app/rows/selected_edit.h"
#include "app/rows/value_components.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "app/state/engines.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/setting_properties.h"
#include "platform/event.h"
#include "platform/window.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace oxle::app {
namespace {

using ui::Point;
using ui::Rect;

// Measured horizontally; a movement of exactly 3 px already starts the drag.
constexpr float kDragThreshold = 3;
// Width of the zone at the right end of a filled preset field where a press clears it.
constexpr float kPresetClearReach = 20;

// The frame of the latest key before `frame` (later: the earliest after it),
// or -1 when there is none.
std::int64_t neighbourKeyFrame(const core::Property& property, std::int64_t frame, core::FrameRate rate, bool later) {
    std::int64_t found = -1;
    for (const core::Keyframe& key : property.keys) {
        // Keys are compared by frame, not by time, so a key within the current frame counts as
        // neither earlier nor later. With keys on frames 10, 20 and 30 and the playhead on 20, the
        // answers are 10 and 30.
        const std::int64_t f = timeToFrame(key.t, rate);
        if (later ? f > frame && (found < 0 || f < found) : f < frame && f > found) found = f;
    }
    return found;
}

}  // namespace

// An empty box holds no point, even with a margin, so parts that a row did not paint cannot be
// pressed. Right and bottom edges are outside, so boxes that touch do not share a point.
bool boxHolds(const Rect& box, Point p, float margin) {
    return !box.isEmpty() && p.x >= box.left - margin && p.x < box.right + margin && p.y >= box.top - margin &&
           p.y < box.bottom + margin;
}

// Runs the action number stored with the button when it was painted. A press on a button is always
// taken, even when its number has no case here, so it never reaches the row underneath.
bool PropertyUi::pressFeatureButton(AppState& state, Point p) {
    const auto button =
        std::find_if(buttonHits.begin(), buttonHits.end(), [p](const ButtonHit& hit) { return boxHolds(hit.box, p); });
    if (button == buttonHits.end()) return false;
    const core::ObjectId L = button->layer, E = button->effect;
    Engines& engines = state.engines();
    switch (button->action) {
        case 0:
        case 1:
        case 5: {
            // Actions 0 and 1 are passed on unchanged as the direction, and action 5 becomes
            // direction 2.
            const std::int32_t direction = button->action == 5 ? 2 : button->action;
            if (button->mask) engines.startMaskTrack(L, E, direction);
            else engines.startTrack(L, E, direction);
            break;
        }
        case 2:
            if (button->mask) engines.clearMask(L, E);
            else engines.clearTrack(L, E);
            break;
        case 3:
            if (button->mask) engines.cancelMaskTrack();
            else engines.cancelTrack();
            break;
        case 4: state.toggleMaskPick(L, E); break;
        case 10:
            // A second press for the effect already being drawn on stops the drawing and goes back
            // to tool 0. A button with effect id 0 does not take this branch, so it starts drawing
            // each time.
            if (E.value != 0 && state.maskDrawEffect == E) {
                state.stopMaskDraw();
                state.tool = 0;
            } else {
                state.startMaskDraw(L, E);
            }
            break;
        case 11: {
            core::Document::AutoTransaction step(state, "Clear Mask");
            state.setValue({state.activeComp, L, E, "polyMask.path"}, core::Value{core::Path{}}, state.time());
            break;
        }
        case 12: {
            // Has to be read before the lines below, which overwrite the tool, the focus and the
            // edited effect it tests. It tells whether this very path is already being edited, so
            // the button works as a toggle.
            const bool editing = state.pathEditLayer == L && state.focusedLayer == L && state.tool == 0 &&
                                 state.pathFocus(L).first && state.pathEditEffect == E;
            state.stopMaskDraw();
            state.tool = 0;
            // The selection is replaced only when this layer is not part of it, so pressing the
            // button keeps a selection of several layers.
            if (!state.isSelected(L)) state.selectedLayers = {L};
            state.focusedLayer = L;
            state.pathEditEffect = E;
            // An empty id ends the path editing; otherwise it starts on this layer.
            state.pathEditLayer = editing ? core::ObjectId{} : L;
            break;
        }
        case 20: engines.startAiFrames(L); break;
        case 21: engines.runAutoCut(L); break;
        case 22: engines.generateVoiceover(L, E); break;
        case 23: engines.cancelVoiceover(); break;
        case 24: engines.generateCaptions(L, E); break;
        case 25: engines.cancelCaptions(); break;
        case 26: state.runAutoMarkers(L, E); break;
        case 27: state.replaceAutoMarkers(state.activeComp, L, {}); break;
        default: break;
    }
    return true;
}

bool PropertyUi::pressExpressionBadge(AppState& state, Point p) {
    const auto row =
        std::find_if(exprRows.begin(), exprRows.end(), [p](const ExprRow& r) { return boxHolds(r.toggle, p); });
    if (row == exprRows.end()) return false;
    // A badge whose property has gone still takes the press but changes nothing.
    if (const core::Property* property = core::resolve(state.project, row->ref))
        state.setExpressionEnabled(row->ref, !property->expressionEnabled);
    return true;
}

// Tests the parts of the row in a fixed order, with the value fields last. Once the row's property
// resolves, a press anywhere in the row is taken, even between its parts; false is returned only
// when no row lies under the pointer or its property is gone.
bool PropertyUi::pressRow(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e) {
    const Point p{e.x, e.y};
    const auto row = std::find_if(rows.begin(), rows.end(), [p](const Row& r) { return boxHolds(r.rect, p); });
    if (row == rows.end()) return false;
    const core::Property* property = core::resolve(state.project, row->ref);
    if (!property) return false;
    const core::PropertyRef& ref = row->ref;
    const core::Time t = state.time();
    const bool hasZ = !row->zRef.name.empty();
    const core::Property* z = hasZ ? core::resolve(state.project, row->zRef) : nullptr;

    if (boxHolds(row->resetBox, p)) {
        // The targets for the Z property are added to the same list, so one resetProperties call
        // covers the row's main value and its Z.
        std::vector<core::PropertyRef> list =
            selected_edit::targets(state.project, state.activeComp, state.selectedLayers, ref);
        if (hasZ) {
            const std::vector<core::PropertyRef> zs =
                selected_edit::targets(state.project, state.activeComp, state.selectedLayers, row->zRef);
            list.insert(list.end(), zs.begin(), zs.end());
        }
        state.resetProperties(list, t);
        return true;
    }

    const bool isBool = std::holds_alternative<bool>(property->value);
    // On a bool row a plain press on this box is not taken here and goes on to the later parts;
    // only with Option does it reach the expression toggle.
    if (boxHolds(row->keyBox, p) && (!isBool || (e.mods & platform::kModOption))) {
        // Setting properties are neither animated nor given an expression from here; the press is
        // just swallowed.
        if (core::isSettingProperty(property->match)) return true;
        if (e.mods & platform::kModOption) {
            toggleExpression(state, ref);
            return true;
        }
        // Read once before any change, because setAnimated alters the keys. Z follows the state of
        // the main property and not its own, so both end up animated or both not.
        const bool noKeysYet = property->keys.empty();
        core::Document::AutoTransaction step(state, noKeysYet ? "Animate" : "Remove Animation");
        state.setAnimated(ref, noKeysYet, t);
        if (z) state.setAnimated(row->zRef, noKeysYet, t);
        return true;
    }

    if (hasZ && boxHolds(row->zBox, p)) {
        // Z is a property of its own with a single number, hence component 0. The last argument
        // leaves the other selected layers out of this drag.
        if (z) armDrag(state, row->zRef, *z, 0, e.x, row->zBox, false);
        return true;
    }

    if (boxHolds(row->navBox, p)) {
        // The box is split by the share of its width: the middle third toggles a key, the left
        // part goes to the previous key and the right part to the next. In a box 60 wide, a press
        // 15 in gives 0.25 and goes back, 30 gives 0.5 and toggles, 45 gives 0.75 and goes on.
        const float f = (e.x - row->navBox.left) / row->navBox.width();
        if (f > 0.33f && f < 0.67f) {
            // Whether the main property has a key here decides for Z as well, so the pair gains or
            // loses its keys together in one step.
            const bool hasKey = property->keyframeAt(t) != nullptr;
            core::Document::AutoTransaction step(state, hasKey ? "Remove Keyframe" : "Add Keyframe");
            for (const core::PropertyRef* each : {&ref, z ? &row->zRef : nullptr}) {
                if (!each) continue;
                const core::Property* keyed = core::resolve(state.project, *each);
                if (!keyed) continue;
                if (hasKey) state.removeKeyframe(*each, t);
                else state.setKeyframe(*each, t, keyed->valueAt(t));
            }
            return true;
        }
        const std::int64_t frame = neighbourKeyFrame(*property, state.currentFrame, state.frameRate(), f >= 0.67f);
        // With no key on that side the playhead stays where it is, and the press still counts as
        // taken.
        if (frame >= 0) state.setFrame(frame);
        return true;
    }

    if (boxHolds(row->linkBox, p)) {
        // The link is optional and may not resolve; the press is then taken without opening a
        // step.
        if (const std::optional<core::PropertyRef> link = sizeLinkRef(ref);
            link && core::resolve(state.project, *link)) {
            const bool on = sizeLinked(state, ref, t);
            core::Document::AutoTransaction step(state, on ? "Unlink Size" : "Link Size");
            state.setValue(*link, core::Value{!on}, t);
        }
        return true;
    }

    if (boxHolds(row->dropperBox, p)) {
        const std::string label = property->name;
        // A running eyedropper cancels its own step; end it before this one opens.
        if (state.eyedropperPick) state.abortEyedropper();
        state.beginTransaction("Pick " + label);
        // Writes each previewed colour into the step that is already open. The reference is
        // copied, since the callbacks run after this press is over; the state is captured by
        // reference and must outlive the pick.
        const auto preview = [&state, ref](core::Color c) { state.setValue(ref, core::Value{c}, state.time()); };
        state.startEyedropper(
            [&state, preview](core::Color c) {
                preview(c);
                state.endTransaction();
            },
            "a colour for " + label, {}, false, preview, [&state] { state.cancelTransaction(); });
        // If no pick is running after the call, no callback is left to close the step, so it is
        // cancelled here and does not stay open.
        if (!state.eyedropperPick) state.cancelTransaction();
        return true;
    }

    for (std::size_t i = 0; i < row->fields.size(); ++i)
        if (boxHolds(row->fields[i], p)) return pressField(state, *row, *property, i, e);
    return true;
}

// Chooses the editor first by the type of the value and then by the property's id, and the order
// matters. Buttons come before the whole-number menu because they may hold a whole number too, and
// the named text fields come before the plain string case, which would otherwise take them. What
// remains is treated as a number and arms a drag.
bool PropertyUi::pressField(AppState& state, const Row& row, const core::Property& property, std::size_t index,
                            const ui::MouseEvent& e) {
    const core::PropertyRef& ref = row.ref;
    const Rect& field = row.fields[index];
    // Fields are counted from the row's first component: with firstComponent 2 the second field
    // edits component 3.
    const std::int32_t c = row.firstComponent + static_cast<std::int32_t>(index);
    const core::Time t = state.time();
    const core::Value v = property.valueAt(t);
    const std::string& id = property.match;
    const core::EffectParamDesc* desc = core::findEffectParam(id);

    if (std::holds_alternative<core::Path>(v) && c == 0) {
        const std::string key = pathKey(ref);
        // erase returns 0 when the path was folded, and then the key is added, so each press
        // toggles it.
        if (!state.expandedPaths.erase(key)) state.expandedPaths.insert(key);
    } else if (desc && desc->button) {
        const auto* menuIndex = std::get_if<std::int64_t>(&v);
        // A button stores a changed value to signal the press: a whole number goes up by one, say
        // from 4 to 5, so pressing again is a change again. Otherwise 1 is written, as a whole
        // number if the property's own value is one.
        const core::Value pressed = menuIndex ? core::Value{*menuIndex + 1}
                                    : std::holds_alternative<std::int64_t>(property.value)
                                        ? core::Value{std::int64_t{1}}
                                        : core::Value{1.0};
        selected_edit::setValue(state, state.activeComp, state.selectedLayers, ref, pressed, t, property.name);
    } else if (std::holds_alternative<core::Color>(v)) {
        openColorPicker(state, ref, field);
    } else if (std::holds_alternative<std::int64_t>(v)) {
        openEnumMenu(state, ref, field);
    } else if (const auto* on = std::get_if<bool>(&v)) {
        selected_edit::setValue(state, state.activeComp, state.selectedLayers, ref, core::Value{!*on}, t,
                                "Change " + property.name);
    } else if (std::holds_alternative<std::string>(v) && isTextMenu(property)) {
        openEnumMenu(state, ref, field);
    } else if (id == "text.font" || (desc && desc->fontPicker == 1)) {
        openFontPicker(state, ref, field);
    } else if (id == "text.style" || (desc && desc->fontPicker == 2)) {
        openStyleMenu(state, ref, field);
    } else if (id == "light.hdri") {
        openHdriMenu(state, ref, field);
    } else if (id == "model.file") {
        state.modelFieldTarget = ref;
        if (state.window) state.window->openFileDialog(5, false, {{"glTF model", "glb;gltf"}});
    } else if (isPresetField(id)) {
        const auto* text = std::get_if<std::string>(&v);
        // Only a field with text has the clearing zone: with its right edge at 200, a press from
        // 180 on empties it. An empty field opens the menu wherever it is pressed.
        if (text && !text->empty() && e.x >= field.right - kPresetClearReach)
            state.setValue(ref, core::Value{std::string()}, t);
        else openPresetMenu(state, ref, field);
    } else if (std::holds_alternative<std::string>(v)) {
        startEdit(state, ref, 0, field);
    } else {
        armDrag(state, ref, property, c, e.x, field, true);
    }
    return true;
}

// Records the value, the time and the pointer position of the press, from which moveDrag computes
// every edit. It changes nothing in the project and opens no step, so a mere click leaves no trace
// in the undo history.
void PropertyUi::armDrag(AppState& state, const core::PropertyRef& ref, const core::Property& property, std::int32_t c,
                         float x, const Rect& field, bool withOthers) {
    const core::Time t = state.time();
    drag = {};
    drag.pending = true;
    drag.ref = ref;
    drag.component = c;
    drag.pressX = x;
    // The whole value is kept beside the dragged number, because withSide is given the value at
    // the press and not the one edited last.
    drag.valueAtPress = property.valueAt(t);
    drag.startValue = component(drag.valueAtPress, c);
    drag.field = field;
    drag.time = t;
    if (!withOthers) return;
    for (const core::PropertyRef& other :
         selected_edit::others(state.project, state.activeComp, state.selectedLayers, ref)) {
        const core::Property* p = core::resolve(state.project, other);
        if (!p) continue;
        // Each other property keeps its own start, so differences survive the drag: if the spec
        // adds 5, values of 10 and 40 become 15 and 45.
        core::Value value = p->valueAt(t);
        drag.others.emplace_back(other, component(value, c));
        drag.othersAtPress.push_back(std::move(value));
    }
}

void PropertyUi::moveDrag(AppState& state, const ui::MouseEvent& e) {
    // Moves arrive here whenever no other gesture is running, so without an armed field there is
    // nothing to do.
    if (!drag.pending && !drag.active) return;
    const core::Property* property = core::resolve(state.project, drag.ref);
    if (!property) return;
    if (drag.pending) {
        if (std::abs(e.x - drag.pressX) < kDragThreshold) return;
        // Pending turns into active just once, so the transaction is opened once per drag;
        // releaseDrag ends it only when active is set.
        drag.pending = false;
        drag.active = true;
        platform::beginEndlessDrag();
        state.beginTransaction("Change " + property->name);
    }

    // The distance is counted from the press and not from the previous move, so nothing
    // accumulates. The modifiers scale all of it: 40 px count as 4 with Command and 400 with
    // Shift, and changing the key during the drag rescales the whole movement. Command wins over
    // Shift.
    double d = e.x - drag.pressX;
    if (e.mods & platform::kModCommand) d *= 0.1;
    else if (e.mods & platform::kModShift) d *= 10;
    // For the second component of a point that has an extent the direction is reversed, so
    // dragging to the right lowers the number.
    if (drag.component == 1 && std::holds_alternative<core::Vec2>(property->value) &&
        pointExtent(state, drag.ref, *property))
        d = -d;

    const core::DragSpec spec = dragSpecOf(state, drag.ref, *property);
    const bool points = pointAmount(state, drag.ref);
    // Point amounts move by 0.002 per pixel, so 50 px make 0.1; other values follow their drag
    // spec. A spec for whole numbers rounds the result, not the distance, so slow drags still add
    // up.
    const auto dragged = [&](double start) {
        const double v = points ? start + 0.002 * d : core::dragValue(spec, start, d);
        return spec.whole ? std::round(v) : v;
    };

    const std::optional<core::Value> value =
        withSide(state, drag.ref, *property, drag.time, drag.component, drag.valueAtPress, dragged(drag.startValue));
    // Without a value for the pressed property nothing is written, for the other layers either.
    if (!value) return;
    state.setValue(drag.ref, *value, drag.time);
    for (std::size_t i = 0; i < drag.others.size(); ++i) {
        const auto& [ref, start] = drag.others[i];
        const core::Property* other = core::resolve(state.project, ref);
        // A property that has gone since the press is skipped, and the remaining ones still
        // follow.
        if (!other) continue;
        if (const std::optional<core::Value> side =
                withSide(state, ref, *other, drag.time, drag.component, drag.othersAtPress[i], dragged(start)))
            state.setValue(ref, *side, drag.time);
    }
}

void PropertyUi::releaseDrag(AppState& state) {
    // The record is moved out and reset before anything else runs, so startEdit begins with no
    // drag armed. An active drag closes its transaction; one still pending was a click and opens
    // the typing field with the field and component from the press.
    const Drag ended = std::move(drag);
    drag = {};
    if (ended.active) state.endTransaction();
    else if (ended.pending) startEdit(state, ended.ref, ended.component, ended.field);
}

}  // namespace oxle::app
