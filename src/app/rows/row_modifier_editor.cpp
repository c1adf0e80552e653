// The modifier rows under a property: a header line per modifier (collapse
// chevron, enable box, name, remove cross) and, while it is enabled and
// expanded, its setting rows, the entries of a One Frame modifier and the
// curve editor of an Anim Curves modifier; and removing a modifier with the
// collapse flags of the ones after it.
#include "app/rows/row_painter.h"
#include "app/state/app_state.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "ui/painter.h"
#include "ui/theme.h"

#include <algorithm>
#include <optional>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Icon;
using ui::Rect;

// Swaps just the name, so the setting stays on the same comp, layer and effect as the property it
// modifies.
core::PropertyRef settingRef(const core::PropertyRef& ref, std::size_t index, std::string_view setting) {
    core::PropertyRef out = ref;
    out.name = core::modifierSettingRef(ref.name, index, setting);
    return out;
}

}  // namespace

// The key names a position in the list, not a particular modifier: "1:7:0:transform.position#2" is
// whatever stands third. This is why removeModifier has to move the flags.
std::string PropertyUi::modifierKey(const core::PropertyRef& ref, std::size_t index) {
    return pathKey(ref) + "#" + std::to_string(index);
}

void PropertyUi::removeModifier(AppState& state, const core::PropertyRef& ref, std::size_t index) {
    const core::Property* property = core::resolve(state.project, ref);
    // Counted before the removal, which shortens the list and may leave the property pointer
    // stale. A property that does not resolve gives 0, and no flags move.
    const std::size_t count = property ? property->modifiers.size() : 0;
    state.removeModifier(ref, index);
    // Runs upward so that each flag is read before it is overwritten. With three modifiers and
    // index 0, slot 0 takes the flag of slot 1, slot 1 that of slot 2, and slot 2 that of the
    // unused slot 3, which clears it.
    for (std::size_t j = index; j < count; ++j) {
        if (state.collapsedModifiers.count(modifierKey(ref, j + 1)))
            state.collapsedModifiers.insert(modifierKey(ref, j));
        else
            state.collapsedModifiers.erase(modifierKey(ref, j));
    }
}

// Returns the height used, so the caller can go on below it; the path points painted first count
// even when there are no modifiers. Setting rows are added to rows, while headers, frame buttons
// and curve squares go into the hit lists that beginFrame empties.
float PropertyUi::paintModifiers(
    ui::Painter& painter, AppState& state, const core::PropertyRef& ref, const Rect& rect, float indent, float valueX,
    bool nav, std::vector<Row>& rows,
    const std::function<void(const core::PropertyRef&, const core::Property&, float)>& onSetting) {
    const float L = rect.left, R = rect.right, J = rect.height();
    const float e = indent;
    float y = rect.top + paintPathPoints(painter, state, ref, rect, indent, valueX, rows);
    const core::Property* property = core::resolve(state.project, ref);
    if (!property || property->modifiers.empty()) return y - rect.top;
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::Time time = state.time();
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    // Z settings are paired up just for a property of a 3D layer itself, not of an effect on it.
    const bool zSettings = layer && layer->threeD && ref.effect.value == 0 && core::hasZSettings(property->match);

    // Setting rows append to `rows` and may change the modifier list's
    // storage through the host callback; copies keep this pass steady.
    const std::vector<core::Modifier> modifiers = property->modifiers;
    // Read before the loop because property is not used again after this line, for the same reason
    // as the copy above.
    const std::size_t keyCount = property->keys.size();
    for (std::size_t i = 0; i < modifiers.size(); ++i) {
        const core::Modifier& modifier = modifiers[i];
        const core::ModifierDesc* desc = core::findModifier(modifier.type);
        // A type without a description still gets a header, under its raw type name, so it can be
        // switched off or removed.
        const std::string shown = desc ? desc->name : modifier.type;
        const bool collapsed = state.collapsedModifiers.count(modifierKey(ref, i)) > 0;

        ModRow head;
        head.ref = ref;
        head.index = i;
        head.headerBox = {L, y, R, y + J};
        const float mid = y + J / 2;
        head.chevronBox = {L + e, y, L + e + 16, y + J};
        painter.icon(collapsed ? Icon::DisclosureClosed : Icon::DisclosureOpen, head.chevronBox, colors.text3, 10);
        head.enableBox = {head.chevronBox.right + 2, mid - 7, head.chevronBox.right + 16, mid + 7};
        painter.checkbox(head.enableBox, modifier.enabled, under(head.enableBox, 4));
        const std::string label = "Modifier: " + shown;
        const Rect labelBox{head.enableBox.right + 8, y, R - 30, y + J};
        painter.text(label, labelBox, Font::BodyMedium, modifier.enabled ? colors.accent : colors.text3, Align::Left);
        // The hint starts 12 after the label. If a long label pushes it past R - 30, the box
        // collapses to zero width instead of turning inside out.
        if (modifier.type == "bounce" && keyCount < 2) {
            const float x = labelBox.left + painter.measure(label, Font::BodyMedium) + 12;
            painter.text("Needs keyframes", {x, y, std::max(x, R - 30), y + J}, Font::Small, colors.text3, Align::Left);
        }
        head.removeBox = {R - 26, y, R - 6, y + J};
        painter.icon(Icon::Close, head.removeBox, under(head.removeBox) ? colors.text : colors.text3, 10);
        // Recorded before the skip below, so disabled and collapsed modifiers can still be
        // clicked.
        modRows.push_back(head);
        y += J;
        if (!modifier.enabled || collapsed) continue;

        const bool oneFrame = modifier.type == "oneFrame";
        // entries is the total, known before painting, and decides whether frames get a cross;
        // entryCount is the running number shown in the headings.
        const std::size_t entries = oneFrame ? core::one_frame::keys(modifier).size() : 0;
        std::int32_t entryCount = 0;
        for (const core::Property& setting : modifier.settings) {
            // Z settings get no row of their own; they are painted beside their companion through
            // z below.
            if (core::isZSetting(setting.match) || !core::modifierSettingShown(modifier, setting.match, time)) continue;
            std::int32_t entry = 0;
            std::string field;
            // The frame setting opens an entry, so a heading line is put before it. The heading
            // counts 1, 2, 3 in list order, while the hit keeps the parsed entry number: entries 1
            // and 4 would read "Frame 1" and "Frame 2" but are removed as 1 and 4.
            if (oneFrame && core::one_frame::parse(setting.match, entry, field) && field == "frame") {
                ++entryCount;
                painter.text("Frame " + std::to_string(entryCount), {L + e + 26, y, R - 30, y + J}, Font::Small,
                             colors.text2, Align::Left);
                // With a single frame left there is no cross, so the last one cannot be removed
                // from here.
                if (entries >= 2) {
                    const Rect cross{R - 26, y, R - 6, y + J};
                    painter.icon(Icon::Close, cross, under(cross) ? colors.text : colors.text3, 9);
                    oneFrameHits.push_back({ref, i, entry, cross});
                }
                y += J;
            }
            const core::PropertyRef sref = settingRef(ref, i, setting.match);
            std::optional<core::PropertyRef> z;
            if (zSettings) {
                const std::string zId = core::zSetting(setting.match);
                if (modifier.setting(zId)) z = settingRef(ref, i, zId);
            }
            // The pointer to z is good just for this call; the row keeps its own copy of the ref.
            rows.push_back(paint(painter, state, sref, {L, y, R, y + J}, e + 18, valueX, nav, z ? &*z : nullptr));
            // Called before y moves on, so the host receives the top of the row just painted.
            if (onSetting) onSetting(sref, setting, y);
            y += J;
        }

        if (oneFrame) {
            // At most 22 high and otherwise 4 less than the row: a row of 20 gives a button of 16,
            // centred with 2 above and below.
            const float b = std::min(22.0f, J - 4);
            const Rect button{L + e + 26, y + (J - b) / 2, L + e + 136, y + (J - b) / 2 + b};
            painter.fillRRect(button, 8, under(button) ? colors.control : colors.raised);
            painter.icon(Icon::Plus, {button.left + 8, button.top, button.left + 22, button.bottom}, colors.text, 10);
            painter.text("Add Frame", {button.left + 26, button.top, button.right - 6, button.bottom}, Font::BodyMedium,
                         colors.text, Align::Left);
            // Entry 0 marks the add button in the list it shares with the remove crosses.
            oneFrameHits.push_back({ref, i, 0, button});
            y += J;
        }

        if (modifier.type == "animCurves") {
            const core::Property* first = modifier.setting("animCurves.handle1");
            const core::Property* second = modifier.setting("animCurves.handle2");
            const auto* v1 = first ? std::get_if<core::Vec2>(&first->value) : nullptr;
            const auto* v2 = second ? std::get_if<core::Vec2>(&second->value) : nullptr;
            // Both handles must exist and hold points; otherwise neither the square nor its height
            // is added.
            if (v1 && v2) {
                const core::Value a = first->valueAt(time), b = second->valueAt(time);
                // The handles can be animated, so they are read at the current time, with the
                // stored value used if that reading is not a point.
                const core::Vec2 h1 = std::get_if<core::Vec2>(&a) ? std::get<core::Vec2>(a) : *v1;
                const core::Vec2 h2 = std::get_if<core::Vec2>(&b) ? std::get<core::Vec2>(b) : *v2;
                const core::PropertyRef r1 = settingRef(ref, i, "animCurves.handle1");
                const core::PropertyRef r2 = settingRef(ref, i, "animCurves.handle2");
                const Rect square{L + e + 30, y + 10, L + e + 122, y + 102};
                // Several curves can be on screen while one drag is going on; comparing the first
                // handle's ref keeps the active handle to its own square.
                const bool draggingThis = handleDragOn && handle1Ref == r1;
                // Stays at -1 while the time is outside the layer. The layer's start counts and
                // its end does not: from 2 s to 6 s, a time of 3 s gives 0.25. Asking for out > in
                // also keeps the division away from zero.
                double dot = -1;
                if (layer && layer->out > layer->in && time >= layer->in && time < layer->out)
                    dot = (core::toSeconds(time) - core::toSeconds(layer->in)) /
                          (core::toSeconds(layer->out) - core::toSeconds(layer->in));
                paintEaseSquare(painter, square, {h1.x, h1.y}, {h2.x, h2.y}, draggingThis ? handleIndex : 0, dot);
                const float lx = square.left + 110;
                painter.text("x: clip start \u2192 end", {lx, square.top, lx + 150, square.top + 16}, Font::Small,
                             colors.text3, Align::Left);
                painter.text("y: share of Scale Value", {lx, square.top + 18, lx + 150, square.top + 34}, Font::Small,
                             colors.text3, Align::Left);
                painter.text("Shift: snap to quarters", {lx, square.top + 36, lx + 150, square.top + 52}, Font::Small,
                             colors.text3, Align::Left);
                curveHits.push_back({r1, square, r2});
                // The square is 92 high, with 10 above and 10 below.
                y += 112;
            }
        }
    }
    return y - rect.top;
}

}  // namespace oxle::app
