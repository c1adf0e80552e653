// Pointer input on the editors inside the rows: retime curves, range knobs,
// gradient stops (with the stop colour picker and the Colorama presets),
// modifier curve handles, One Frame entries and modifier headers, in the
// order the press, move and release handlers try them around the pick whip,
// the feature buttons and the rows (row_input.cpp, row_whip.cpp). Each
// gesture is one named undo step from its press to its release.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "platform/event.h"
#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/widget.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <string_view>
#include <utility>

namespace oxle::app {
namespace {

using ui::Point;
using ui::Rect;

// Used both as the radius around a handle and as the margin around the curve squares, so that a
// handle on the edge of a square can also be grabbed from outside it.
constexpr float kHandleReach = 12;
// Measured vertically from the middle of the strip, to either side.
constexpr float kStopTearOff = 44;
// At this count a press on the strip is still taken but adds no stop.
constexpr std::size_t kMostStops = 32;

// The gradient text is parsed to find the menu's checked entry and stored as it stands when the
// preset is picked.
struct Preset {
    std::string_view name;
    std::string_view gradient;
};

constexpr std::array<Preset, 11> kColoramaPresets{{
    {"Hue Cycle", "0 1 0 0 1;0.1667 1 1 0 1;0.3333 0 1 0 1;0.5 0 1 1 1;0.6667 0 0 1 1;0.8333 1 0 1 1;1 1 0 0 1"},
    {"Fire", "0 0 0 0 1;0.3 0.75 0.05 0 1;0.55 1 0.4 0 1;0.8 1 0.85 0.15 1;1 1 1 1 1"},
    {"Ramp Grey", "0 0 0 0 1;1 1 1 1 1"},
    {"Ramp Red", "0 0 0 0 1;1 1 0 0 1"},
    {"Ramp Green", "0 0 0 0 1;1 0 1 0 1"},
    {"Ramp Blue", "0 0 0 0 1;1 0 0 1 1"},
    {"Negative", "0 1 1 1 1;1 0 0 0 1"},
    {"Solarize", "0 0 0 0 1;0.5 1 1 1 1;1 0 0 0 1"},
    {"Golden", "0 0 0 0 1;0.3 0.4 0.17 0.02 1;0.6 0.9 0.6 0.08 1;0.82 1 0.86 0.35 1;1 1 0.98 0.82 1"},
    {"Deep Ocean", "0 0 0.01 0.06 1;0.35 0 0.12 0.4 1;0.65 0 0.42 0.7 1;0.87 0.2 0.8 0.9 1;1 0.85 1 1 1"},
    {"Caribbean",
     "0 0 0.16 0.45 1;0.3 0 0.55 0.78 1;0.55 0.1 0.85 0.8 1;0.78 0.55 0.97 0.7 1;0.92 1 0.95 0.6 1;1 1 1 0.92 1"},
}};

// An empty box is never hit, whatever the margin, which is how controls that were not painted
// ignore presses. The right and bottom edges do not count, so without a margin two boxes that
// touch never both claim a point.
bool hits(const Rect& box, Point p, float dx, float dy) {
    return !box.isEmpty() && p.x >= box.left - dx && p.x < box.right + dx && p.y >= box.top - dy &&
           p.y < box.bottom + dy;
}

bool hits(const Rect& box, Point p, float margin = 0) { return hits(box, p, margin, margin); }

float distance(Point a, Point b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The vertical axis is flipped, with 0 at the bottom: in a square 100 wide and high, handle (0.25,
// 1) lies 25 from the left on the top edge.
Point onSquare(const Rect& box, double hx, double hy) {
    return {box.left + box.width() * static_cast<float>(hx), box.bottom - box.height() * static_cast<float>(hy)};
}

// 1 or 2 for the handle within reach of the press (handle 1 on a tie), 0 for none.
std::uint32_t nearerHandle(Point p, Point first, Point second) {
    // When handle 1 is the nearer one but out of reach, handle 2 is out of reach as well, so
    // falling through the second test correctly ends in 0.
    const float d1 = distance(p, first), d2 = distance(p, second);
    if (d1 <= d2 && d1 < kHandleReach) return 1;
    if (d2 < kHandleReach) return 2;
    return 0;
}

// Where a curve square puts the pointer, each coordinate 0..1, snapped with Shift.
core::Vec2 onCurve(const Rect& box, const ui::MouseEvent& e) {
    // Clamping pins the handle to the edge while the pointer is dragged outside the square. The
    // vertical axis is flipped in the same way as in onSquare, so the handle is drawn where the
    // pointer put it.
    double u = std::clamp(static_cast<double>((e.x - box.left) / box.width()), 0.0, 1.0);
    double v = std::clamp(static_cast<double>((box.bottom - e.y) / box.height()), 0.0, 1.0);
    if (e.mods & platform::kModShift) {
        u = snapToQuarters(u, box.width());
        v = snapToQuarters(v, box.height());
    }
    return {u, v};
}

// A property whose value is of another type gives a default Vec2 instead of failing.
core::Vec2 vec2Of(const core::Property& property, core::Time t) {
    const core::Value value = property.valueAt(t);
    const auto* v = std::get_if<core::Vec2>(&value);
    return v ? *v : core::Vec2{};
}

double numberOr(const core::Value& value, double fallback) {
    const auto* number = std::get_if<double>(&value);
    return number ? *number : fallback;
}

// Parses the gradient as it is at the current time, the same value paintGradient shows, so an edit
// starts from what is on screen. A value that is not text is parsed as an empty string.
std::vector<core::GradientStop> stopsOf(const AppState& state, const core::Property& property) {
    const core::Value value = property.valueAt(state.time());
    const auto* text = std::get_if<std::string>(&value);
    return core::parseGradient(text ? *text : std::string());
}

Rect rootArea(const ui::Root& root) { return {0, 0, root.width(), root.height()}; }

}  // namespace

// `extent` turns the distance between fractions into pixels, so the 7 px catch feels the same at
// each size. In a square of 100, 0.27 is 2 px from 0.25 and snaps to it, while 0.35 is 10 px away
// and stays.
double snapToQuarters(double a, float extent) {
    for (const double mark : {0.0, 0.25, 0.5, 0.75, 1.0})
        if (std::abs(a - mark) * extent < 7) return mark;
    return a;
}

// The first area that holds the press takes it, so the order of the blocks is their priority. The
// hit lists come from painting while the project may have changed since, so each reference is
// resolved again here. True is also returned for some presses that change nothing, to keep them
// from reaching what lies below.
bool PropertyUi::mouseDown(AppState& state, const std::vector<Row>& rows, const ui::MouseEvent& e) {
    if (grabWhip(state, rows, e)) return true;
    const Point p{e.x, e.y};
    const core::Time time = state.time();

    for (const RetimeGraph& graph : retimeGraphs) {
        if (!hits(graph.box, p, kHandleReach)) continue;
        const core::Layer* layer = state.project.layer(graph.layer.comp, graph.layer.layer);
        if (!layer) return true;
        const std::uint32_t handle =
            nearerHandle(p, onSquare(graph.box, layer->retimeCurve[0].x, layer->retimeCurve[0].y),
                         onSquare(graph.box, layer->retimeCurve[1].x, layer->retimeCurve[1].y));
        // Inside the square but away from both handles the press is swallowed, so it does not fall
        // through to the row.
        if (handle == 0) return true;
        retimeDragOn = true;
        retimeLayer = graph.layer;
        // The box is copied because the drag goes on after this loop, and mouseMove must not
        // depend on the hit list still holding this entry.
        retimeBox = graph.box;
        retimeHandle = handle;
        // The transaction stays open across the moves, whose edits join it, until mouseUp ends it.
        state.beginTransaction("Retime Curve");
        return true;
    }

    for (const CurveHit& range : rangeHits) {
        if (!hits(range.box, p, 8, 10)) continue;
        const core::Property* low = core::resolve(state.project, range.ref);
        const core::Property* high = core::resolve(state.project, range.high);
        if (!low || !high) return true;
        const core::EffectParamDesc* desc = core::findEffectParam(low->match);
        // A parameter without a description or without a bound is treated as running from 0 to 1;
        // mouseMove uses the same defaults, so knob and pointer agree.
        const double min = desc && desc->min ? *desc->min : 0;
        const double max = desc && desc->max ? *desc->max : 1;
        const auto xOf = [&](const core::Property& property) {
            const double v = numberOr(property.valueAt(time), 0);
            // The lower bound on the divisor avoids a division by zero when min equals max.
            const double share = std::clamp((v - min) / std::max(max - min, 1e-9), 0.0, 1.0);
            return range.box.left + range.box.width() * static_cast<float>(share);
        };
        const float lowX = xOf(*low), highX = xOf(*high);
        const float toLow = std::abs(e.x - lowX), toHigh = std::abs(e.x - highX);
        rangeDragOn = true;
        rangeLow = range.ref;
        rangeHigh = range.high;
        rangeTrack = range.box;
        // The nearer knob is taken. When both are equally near, as when they coincide, the side of
        // the press decides: with both at x = 100, a press at 103 takes the high knob and one at
        // 97 the low knob. Each can then move away from the other, which matters because mouseMove
        // does not let them cross.
        rangeDragHigh = toHigh < toLow || (toHigh == toLow && e.x >= highX);
        state.beginTransaction("Change " + std::string(desc && desc->pairLabel ? desc->pairLabel : low->name));
        // Moves the knob to the pointer at once. It has to come after the drag fields are set and
        // the transaction is open, since mouseMove reads the former and writes into the latter.
        mouseMove(state, e);
        return true;
    }

    for (const GradientHit& gradient : gradientHits) {
        const core::Property* property = core::resolve(state.project, gradient.ref);
        if (!property) continue;
        std::vector<core::GradientStop> stops = stopsOf(state, *property);
        std::int32_t& selectedEntry = selectedStops[exprKey(gradient.ref)];
        selectedEntry = stops.empty() ? 0 : std::clamp(selectedEntry, 0, static_cast<std::int32_t>(stops.size()) - 1);
        const std::int32_t selected = selectedEntry;
        // Records the whole press state for the stop drags in mouseMove. openStep is false when
        // the caller has already opened a transaction, so adding a stop and dragging it on stay
        // one undo step.
        const auto startStopDrag = [&](std::int32_t index, bool onStrip, const std::vector<core::GradientStop>& now,
                                       bool openStep) {
            stopDragOn = true;
            stopDragOnStrip = onStrip;
            stopGradient = gradient.ref;
            stopIndex = index;
            stopPressX = e.x;
            stopStripWidth = std::max(gradient.strip.width(), 1.0f);
            // Not the pointer's y but the middle of the strip, so the tear-off distance is the
            // same wherever on the handle the press landed.
            stopPressY = gradient.strip.centerY();
            stopStartPos = now[static_cast<std::size_t>(index)].pos;
            stopStops = now;
            if (openStep) state.beginTransaction("Move Gradient Stop");
        };

        // The count is checked again on the current stops, since the cross was painted for an
        // earlier state. `selected` was clamped above, so the erase stays within the list.
        if (stops.size() > 2 && hits(gradient.remove, p)) {
            state.beginTransaction("Change Value");
            stops.erase(stops.begin() + selected);
            // With -1 the selection number stays, which selects the stop after the removed one. If
            // the last of three stops, index 2, was removed, the number is clamped to 1.
            writeGradient(state, gradient.ref, std::move(stops), -1);
            state.endTransaction();
            return true;
        }
        if (hits(gradient.presets, p)) {
            openColoramaPresets(state, gradient.ref, gradient.presets);
            return true;
        }
        if (hits(gradient.swatch, p)) {
            openStopColor(state, gradient.ref, selected, stops[static_cast<std::size_t>(selected)].color,
                          gradient.swatch);
            return true;
        }
        // Runs from the last handle to the first: later handles are painted over earlier ones, so
        // where two overlap the press takes the one on top. Handles painted for stops that are
        // gone now are skipped.
        for (std::size_t i = gradient.stops.size(); i-- > 0;) {
            if (i >= stops.size() || !hits(gradient.stops[i], p, 3)) continue;
            selectedEntry = static_cast<std::int32_t>(i);
            startStopDrag(static_cast<std::int32_t>(i), true, stops, true);
            return true;
        }
        // Comes after the handles, whose 3 px margin reaches up to the strip, so a press close to
        // a handle grabs it instead of adding a stop.
        if (hits(gradient.strip, p)) {
            if (stops.size() >= kMostStops) return true;
            const double t =
                std::clamp(static_cast<double>((e.x - gradient.strip.left) / std::max(gradient.strip.width(), 1.0f)),
                           0.0, 1.0);
            // The new stop starts with the colour sampled from the gradient at that point, in the
            // colour space the strip is painted with.
            const core::Color shown =
                core::sampleGradient(stops, t, core::GradientSpace{gradientSpace(state, gradient.ref)});
            stops.push_back({t, shown});
            state.beginTransaction("Add Gradient Stop");
            // The new stop is last in the list, so its index is size - 1. The list is passed as a
            // copy because it still serves as the fallback below.
            writeGradient(state, gradient.ref, stops, static_cast<std::int32_t>(stops.size()) - 1);
            const core::Property* written = core::resolve(state.project, gradient.ref);
            // Storing sorted the stops, so list and index are read back before the drag starts.
            // Stops at 0 and 1 with a press at 0.4 are passed as 0, 1, 0.4 and stored as 0, 0.4,
            // 1; the drag must then use index 1, not 2.
            const std::vector<core::GradientStop> now = written ? stopsOf(state, *written) : stops;
            const std::int32_t index =
                std::clamp(selectedStops[exprKey(gradient.ref)], 0, static_cast<std::int32_t>(now.size()) - 1);
            startStopDrag(index, true, now, false);
            return true;
        }
        if (hits(gradient.position, p)) {
            startStopDrag(selected, false, stops, true);
            return true;
        }
    }

    if (pressFeatureButton(state, p)) return true;

    // Works like the retime graphs above, but the two handles are Vec2 properties of their own, so
    // the drag keeps both references.
    for (const CurveHit& curve : curveHits) {
        if (!hits(curve.box, p, kHandleReach)) continue;
        const core::Property* first = core::resolve(state.project, curve.ref);
        const core::Property* second = core::resolve(state.project, curve.high);
        if (!first || !second) return true;
        const core::Vec2 h1 = vec2Of(*first, time), h2 = vec2Of(*second, time);
        const std::uint32_t handle =
            nearerHandle(p, onSquare(curve.box, h1.x, h1.y), onSquare(curve.box, h2.x, h2.y));
        if (handle == 0) return true;
        handleDragOn = true;
        handle1Ref = curve.ref;
        handle2Ref = curve.high;
        handleIndex = handle;
        handlePad = curve.box;
        state.beginTransaction("Anim Curve");
        return true;
    }

    for (const OneFrameHit& hit : oneFrameHits) {
        if (!hits(hit.box, p)) continue;
        // Entry 0 marks the box that adds an entry; other numbers name the entry to remove.
        if (hit.entry == 0)
            state.addOneFrame(hit.ref, hit.index);
        else
            state.removeOneFrame(hit.ref, hit.index, hit.entry);
        return true;
    }

    for (const ModRow& mod : modRows) {
        if (hits(mod.chevronBox, p)) {
            const std::string key = modifierKey(mod.ref, mod.index);
            // erase returns how many keys it removed, so 0 means the modifier was not collapsed
            // and is added: one press folds, the next unfolds.
            if (!state.collapsedModifiers.erase(key)) state.collapsedModifiers.insert(key);
            return true;
        }
        if (hits(mod.enableBox, p, 4)) {
            const core::Property* property = core::resolve(state.project, mod.ref);
            // The modifier list may have become shorter since the last paint, so the index is
            // checked before it is used. The press is taken either way.
            if (property && mod.index < property->modifiers.size())
                state.setModifierEnabled(mod.ref, mod.index, !property->modifiers[mod.index].enabled);
            return true;
        }
        if (hits(mod.removeBox, p)) {
            removeModifier(state, mod.ref, mod.index);
            return true;
        }
    }
    // Tried before the rows, because pressRow takes a press anywhere inside a row that still
    // resolves and would leave none for the badges.
    if (pressExpressionBadge(state, p)) return true;
    return pressRow(state, rows, e);
}

// Continues the one gesture that mouseDown started, told by its flag. The whip goes first and only
// follows the pointer; without any flag the move goes to moveDrag, which does nothing unless a
// value field was pressed.
void PropertyUi::mouseMove(AppState& state, const ui::MouseEvent& e) {
    if (whipping) {
        state.whip.x = e.x;
        state.whip.y = e.y;
        return;
    }
    const core::Time time = state.time();
    if (retimeDragOn) {
        const core::Layer* layer = state.project.layer(retimeLayer.comp, retimeLayer.layer);
        if (!layer) return;
        const core::Vec2 h = onCurve(retimeBox, e);
        // setRetimeCurve takes both handles, so the one not being dragged is passed back with its
        // current value.
        core::EaseHandle in = layer->retimeCurve[0], out = layer->retimeCurve[1];
        (retimeHandle == 1 ? in : out) = {h.x, h.y};
        state.setRetimeCurve(retimeLayer.comp, retimeLayer.layer, in, out);
        return;
    }
    if (rangeDragOn) {
        const core::Property* low = core::resolve(state.project, rangeLow);
        const core::EffectParamDesc* desc = low ? core::findEffectParam(low->match) : nullptr;
        const double min = desc && desc->min ? *desc->min : 0;
        const double max = desc && desc->max ? *desc->max : 1;
        const core::Property* other = core::resolve(state.project, rangeDragHigh ? rangeLow : rangeHigh);
        // The other end is the limit, so low never passes high: with low at 0.2, dragging the high
        // knob to 0.1 stores 0.2. If the other end does not hold a number, the outer bound of the
        // range stands in for it.
        const double limit = other ? numberOr(other->valueAt(time), rangeDragHigh ? min : max) : 0;
        double w = min + (max - min) * (e.x - rangeTrack.left) / std::max(rangeTrack.width(), 1.0f);
        // Clamped to the range and then rounded to three decimals: 50 px along a track of 150 with
        // a range of 0 to 1 gives 0.333.
        w = std::round(std::clamp(w, min, max) * 1000) / 1000;
        if (rangeDragHigh)
            state.setValue(rangeHigh, core::Value{std::max(w, limit)}, time);
        else
            state.setValue(rangeLow, core::Value{std::min(w, limit)}, time);
        return;
    }
    if (stopDragOn) {
        // Each move starts from the stops as they were at the press, not from the last write.
        // Errors do not add up, stopIndex stays valid although writeGradient sorts, and a stop
        // that was torn off is still there to come back.
        std::vector<core::GradientStop> stops = stopStops;
        if (stops.empty()) return;
        const std::int32_t index = std::clamp(stopIndex, 0, static_cast<std::int32_t>(stops.size()) - 1);
        // On the strip one pixel is one pixel's share of its width, so the stop stays under the
        // pointer: 60 px on a strip of 240 moves it by 0.25.
        double step = 1 / static_cast<double>(stopStripWidth);
        if (stopDragOnStrip) {
            // The stop is left out of the stored gradient while the pointer is too far away, but
            // the drag goes on, and moving back within reach writes it again. A gradient with only
            // two stops is never torn down further.
            if (stops.size() > 2 && std::abs(e.y - stopPressY) > kStopTearOff) {
                stops.erase(stops.begin() + index);
                writeGradient(state, stopGradient, std::move(stops), -1);
                return;
            }
        } else {
            // In the position field the step does not depend on the strip's width: 100 px is 0.2,
            // with Shift 2 before clamping, with Command 0.02. Shift wins when both are held.
            step = (e.mods & platform::kModShift) ? 0.02 : (e.mods & platform::kModCommand) ? 0.0002 : 0.002;
        }
        stops[static_cast<std::size_t>(index)].pos = std::clamp(stopStartPos + step * (e.x - stopPressX), 0.0, 1.0);
        // `index` refers to the snapshot; writeGradient moves the selection to wherever the stop
        // lands after sorting.
        writeGradient(state, stopGradient, std::move(stops), index);
        return;
    }
    if (handleDragOn) {
        const core::Vec2 h = onCurve(handlePad, e);
        state.setValue(handleIndex == 1 ? handle1Ref : handle2Ref, core::Value{h}, time);
        return;
    }
    moveDrag(state, e);
}

// Picks the ending by the gesture in progress: a whip is dropped, a value drag is left to
// releaseDrag, and for the four drags started in mouseDown the transaction opened there is ended.
// It must run once for each of those presses, or the undo step stays open.
void PropertyUi::mouseUp(AppState& state) {
    if (!retimeDragOn && whipping) {
        dropWhip(state);
        return;
    }
    if (!retimeDragOn && !rangeDragOn && !stopDragOn && !handleDragOn) {
        releaseDrag(state);
        return;
    }
    state.endTransaction();
    // The fields of all four drags are reset together, whichever one was running, so the next
    // press finds no leftover flag, reference or snapshot.
    retimeDragOn = false;
    retimeLayer = {};
    retimeBox = {};
    retimeHandle = 1;
    rangeDragOn = false;
    rangeLow = rangeHigh = {};
    rangeTrack = {};
    rangeDragHigh = false;
    stopDragOn = false;
    stopDragOnStrip = false;
    stopGradient = {};
    stopIndex = 0;
    stopPressX = stopPressY = 0;
    stopStripWidth = 1;
    stopStartPos = 0;
    stopStops.clear();
    handleDragOn = false;
    handle1Ref = handle2Ref = {};
    handleIndex = 1;
    handlePad = {};
}

// Does nothing when there is no root to hold the popup or the property is gone.
void PropertyUi::openColoramaPresets(AppState& state, const core::PropertyRef& ref, const Rect& anchor) {
    ui::Root* root = host ? host->root() : nullptr;
    const core::Property* property = core::resolve(state.project, ref);
    if (!root || !property) return;
    const std::string current = core::formatGradient(stopsOf(state, *property));
    std::vector<ui::MenuItem> items;
    for (const Preset& preset : kColoramaPresets) {
        ui::MenuItem item;
        item.label = std::string(preset.name);
        // Both sides go through formatGradient, because a preset may be spelled differently in the
        // table than the text formatGradient produces. Comparing the raw strings could miss a
        // match.
        item.checked = core::formatGradient(core::parseGradient(preset.gradient)) == current;
        // The reference and the text are copied into the action, which runs after this function
        // has returned. The state is held by reference and has to outlive the menu.
        item.action = [&state, ref, text = std::string(preset.gradient)] {
            core::Document::AutoTransaction step(state, "Colorama Preset");
            state.setValue(ref, core::Value{text}, state.time());
        };
        items.push_back(std::move(item));
    }
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(anchor, rootArea(*root));
    root->openPopup(std::move(menu), false);
}

// Opens the undo step together with the picker and leaves it open, so all colours tried in the
// picker become one step, which the picker's last callback ends.
void PropertyUi::openStopColor(AppState& state, const core::PropertyRef& ref, std::int32_t index,
                               const core::Color& start, const Rect& anchor) {
    ui::Root* root = host ? host->root() : nullptr;
    // Has to come before the transaction is opened; without a picker nothing would end it.
    if (!root) return;
    state.beginTransaction("Change Gradient Color");
    // Reads the stops afresh at each change and checks the index again, since the gradient may
    // have changed while the picker is open. Only the colour is replaced, so the order of the
    // stops holds and the sort in writeGradient is not needed.
    auto change = [&state, ref, index](ui::Color4f c) {
        const core::Property* property = core::resolve(state.project, ref);
        if (!property) return;
        std::vector<core::GradientStop> stops = stopsOf(state, *property);
        if (index < 0 || static_cast<std::size_t>(index) >= stops.size()) return;
        stops[static_cast<std::size_t>(index)].color = {c.r, c.g, c.b, c.a};
        state.setValue(ref, core::Value{core::formatGradient(stops)}, state.time());
    };
    auto picker = std::make_unique<ui::ColorPicker>(
        ui::Color4f{static_cast<float>(start.r), static_cast<float>(start.g), static_cast<float>(start.b),
                    static_cast<float>(start.a)},
        std::move(change), [&state] { state.endTransaction(); });
    picker->placeNear(anchor, rootArea(*root));
    root->openPopup(std::move(picker), false);
}

}  // namespace oxle::app
