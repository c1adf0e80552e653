/*
 * Paints property rows and remembers where their parts landed, so that hover, clicks and tips can
 * be matched against the boxes of the latest paint. beginFrame empties those lists and hides the
 * text widgets, the rows are painted, and endFrame then lets go of widgets whose row did not come
 * back. paint wraps paintRow: the inner call draws the row and claims a pick whip hovering over
 * it, and the outer one narrows that claim to a single component once the field positions are
 * known. The mouse position and the drag state are shared by the painters and decide what is lit.
 */
#include "app/rows/row_painter.h"

#include "app/rows/value_components.h"
#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/eval/layer_size.h"
#include "core/eval/property_eval.h"
#include "core/eval/setting_properties.h"
#include "core/model/modifier_settings.h"
#include "core/model/modifiers.h"
#include "ui/painter.h"
#include "ui/theme.h"
#include "ui/widget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace oxle::app {
namespace {

using ui::Align;
using ui::Font;
using ui::Icon;
using ui::Rect;
using ui::theme::Color;

using ui::theme::withAlpha;

// "N. Name" of the layer a picker's value names in the comp; empty when it names none.
std::string numberedLayer(const core::Project& project, core::ObjectId comp, const core::Value& value) {
    const auto* id = std::get_if<std::int64_t>(&value);
    // Ids of zero or less are turned away before the cast, where -1 would become a huge unsigned
    // id.
    if (!id || *id <= 0) return {};
    const core::ObjectId layerId{static_cast<std::uint64_t>(*id)};
    const core::Layer* layer = project.layer(comp, layerId);
    if (!layer) return {};
    // The index counts from 0, so the first layer reads "1. Name", in the form the layer menu
    // uses.
    return std::to_string(project.layerIndex(comp, layerId) + 1) + ". " + layer->name;
}

// Looks for both kinds of slash, so paths written on Windows and elsewhere are cut alike. Text
// without a slash comes back whole, and text ending in one comes back empty.
std::string afterLastSlash(const std::string& text) {
    const std::size_t slash = text.find_last_of("/\\");
    return slash == std::string::npos ? text : text.substr(slash + 1);
}

// Whether the property, or its Z companion, has a default and leaves it.
struct DefaultState {
    // True once at least one of the properties looked at has a default; differs is set only
    // together with it.
    bool has = false;
    bool differs = false;
};

// Adds to out and leaves earlier findings in place, so calling it for a property and then for its
// Z companion gives one joint answer.
void noteDefault(const AppState& state, const core::PropertyRef& ref, DefaultState& out) {
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return;
    const std::optional<core::Value> def = state.propertyDefault(ref);
    if (!def) return;
    out.has = true;
    // Keyframes count as leaving the default even when their values equal it.
    if (!property->keys.empty() || !(property->value == *def)) out.differs = true;
}

}  // namespace

// The comp is not compared; where it matters the caller checks it too, as paint does for the whip.
bool sameProperty(const core::PropertyRef& a, const core::PropertyRef& b) {
    return a.layer == b.layer && a.effect == b.effect && a.name == b.name;
}

// Starts from the menu name or the formatted value, then lets layer pickers and file fields
// replace it. The result can still be empty for an ordinary field, which paintRow allows for.
std::string fieldText(const AppState& state, const core::PropertyRef& ref, const core::Property& property,
                      const core::Value& value) {
    const std::string& id = property.match;
    std::string text;
    if (std::optional<std::string> menuText = effectMenuText(ref, property, value))
        text = std::move(*menuText);
    else
        text = formatValue(property, value, 0);
    if (id == "track.layer") {
        std::string_view propertyId = id, settingId;
        std::size_t index = 0;
        // Replaces propertyId with the property the modifier sits on, which is what trackerFits
        // has to judge.
        core::splitModifierSettingRef(ref.name, propertyId, index, settingId);
        const std::string numbered = numberedLayer(state.project, ref.comp, value);
        const auto* layerValue = std::get_if<std::int64_t>(&value);
        // A layer that exists but does not fit as a tracker for this property reads "None" as
        // well; the stored id is left as it is.
        const bool fits = !numbered.empty() && layerValue &&
                          core::trackerFits(state.project, ref.comp,
                                            core::ObjectId{static_cast<std::uint64_t>(*layerValue)}, ref.layer,
                                            propertyId);
        return fits ? numbered : "None";
    }
    if (id == "audio.layer") {
        const std::string numbered = numberedLayer(state.project, ref.comp, value);
        return numbered.empty() ? "Comp Audio" : numbered;
    }
    if (isLayerPicker(id) || id == "polyline.layer" || id == "proximity.target") {
        const std::string numbered = numberedLayer(state.project, ref.comp, value);
        if (!numbered.empty()) return numbered;
        const core::EffectParamDesc* desc = core::findEffectParam(id);
        // The same label that layerPickOf gives the empty choice, so the field and its menu agree.
        return desc && desc->extraEntryLabel ? desc->extraEntryLabel : "None";
    }
    const bool preset = isPresetField(id);
    const bool hdri = id == "light.hdri";
    if (!preset && !hdri && id != "model.file") return text;
    // Presets and light images lose folder and extension, while a model file loses just its
    // folder: "a/chair.obj" stays "chair.obj".
    text = preset || hdri ? fileDisplayName(text, preset) : afterLastSlash(text);
    if (text.empty()) text = preset ? "None" : "Choose\xE2\x80\xA6";
    return text;
}

// "maps/wood_4k.png" becomes "wood_4k", and for a texture set "wood", since everything from the
// first underscore on is dropped. The folder goes first, so that dots and underscores in folder
// names do not cut the result.
std::string fileDisplayName(std::string_view text, bool textureSet) {
    std::string name = afterLastSlash(std::string(text));
    if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos) name.resize(dot);
    if (textureSet) {
        if (const std::size_t underscore = name.find('_'); underscore != std::string::npos) name.resize(underscore);
    }
    return name;
}

Rect tipBox(const Rect& area, float width, ui::Point mouse, const Rect& clip) {
    const float low = clip.left + 8;
    // Centred on the mouse but kept 8 inside the clip: with a clip from 0 to 200, a width of 60
    // and the mouse at 190, x comes down from 160 to 132. The inner max covers a tip wider than
    // the clip, because std::clamp needs its upper bound to be no less than the lower.
    const float x = std::clamp(mouse.x - width / 2, low, std::max(low, clip.right - 8 - width));
    const Rect below{x, area.bottom + 8, x + width, area.bottom + 34};
    // Flips above the area when the tip would come closer than 4 to the bottom of the clip. Both
    // places give the same height of 26.
    if (below.bottom > clip.bottom - 4) return {x, area.top - 34, x + width, area.top - 8};
    return below;
}

bool PropertyUi::under(const Rect& box, float margin) const {
    return ui::rectContains(box.outset(margin), mouse);
}

// Joins comp, layer, effect and name, as in "1:7:0:transform.position". The effect id keeps the
// same parameter of two effects on one layer apart; expanded paths and collapsed modifiers are
// looked up by this key, so its form must stay the same wherever it is used.
std::string PropertyUi::pathKey(const core::PropertyRef& ref) {
    return std::to_string(ref.comp.value) + ":" + std::to_string(ref.layer.value) + ":" +
           std::to_string(ref.effect.value) + ":" + ref.name;
}

std::string PropertyUi::exprKey(const core::PropertyRef& ref) { return pathKey(ref); }

// Leaves out the effect id, unlike pathKey, so the two kinds of key cannot be exchanged.
std::string PropertyUi::textKey(const core::PropertyRef& ref) {
    return std::to_string(ref.comp.value) + ":" + std::to_string(ref.layer.value) + ":" + ref.name;
}

// Just notes the request under the box's key; nothing takes focus here.
void PropertyUi::focusText(const core::PropertyRef& ref) { pendingTextFocus = textKey(ref); }

// Call it before the rows of a frame are painted. Widgets are hidden, not released, so a row that
// is painted again can go on using its own; endFrame sorts out the rest.
void PropertyUi::beginFrame() {
    // Done before painting, because paintRow places the editor in its row for as long as it
    // exists.
    if (editClosed && editor) dropTypingField();
    for (auto& [key, box] : textBoxes) {
        box.painted = false;
        if (box.widget) box.widget->visible = false;
    }
    for (auto& [key, box] : exprBoxes) {
        box.painted = false;
        if (box.widget) box.widget->visible = false;
    }
    // These boxes describe the previous paint; keeping them would let clicks land on rows that
    // have since moved or gone.
    exprRows.clear();
    modRows.clear();
    oneFrameHits.clear();
    curveHits.clear();
    buttonHits.clear();
    tips.clear();
    retimeGraphs.clear();
    gradientHits.clear();
    rangeHits.clear();
}

// Call it after the rows are painted. A box that was not painted is dropped unless its widget has
// focus, so scrolling a row out of view does not cut off someone who is typing.
void PropertyUi::endFrame(AppState& state) {
    for (auto it = textBoxes.begin(); it != textBoxes.end();) {
        TextBox& box = it->second;
        if (box.painted || (box.widget && box.widget->focused())) {
            ++it;
            continue;
        }
        // A box may still have an undo step open. It is closed before the box goes, as nothing
        // would be left to close it afterwards.
        if (box.stepOpen) state.endTransaction();
        if (box.widget && host) host->release(box.widget);
        // erase returns the next entry, which is why the loop head does not advance the iterator.
        it = textBoxes.erase(it);
    }
    for (auto it = exprBoxes.begin(); it != exprBoxes.end();) {
        ExprBox& box = it->second;
        if (box.painted || (box.widget && box.widget->focused())) {
            ++it;
            continue;
        }
        if (box.widget && host) host->release(box.widget);
        it = exprBoxes.erase(it);
    }
}

// Paints the row and then settles which of its components the whip points at. Rows with fewer than
// two fields keep the whole-row target that paintRow chose.
PropertyUi::Row PropertyUi::paint(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                  const Rect& rect, float indent, float valueX, bool nav, const core::PropertyRef* z) {
    Row row = paintRow(painter, state, ref, rect, indent, valueX, nav, z);
    AppState::ExprWhip& whip = state.whip;
    // paintRow stamps the whip with the current pass when it lies over a row, so an older stamp
    // means the target was left by an earlier paint.
    if (!whip.active || whip.passStamp != static_cast<std::uint64_t>(state.paintPass)) return row;
    if (!(whip.target.comp == ref.comp && sameProperty(whip.target, ref)) || row.fields.size() < 2) return row;
    const float x = whip.x;
    std::int32_t component = 0;
    // The last field starting at or left of x wins, with 3 of tolerance. With fields at 100 and
    // 149, an x of 147 picks component 1 and 145 picks component 0, so most of the gap belongs to
    // the field on its left; an x before the first field also gives 0.
    for (std::size_t i = 0; i < row.fields.size(); ++i)
        if (row.fields[i].left - 3 <= x) component = static_cast<std::int32_t>(i);
    core::PropertyRef target = ref;
    // The Z field is a property of its own, so the target itself changes and -1 stands for the
    // whole of it.
    if (z && !row.zBox.isEmpty() && x >= row.zBox.left - 3) {
        target = *z;
        component = -1;
    }
    if (component != whip.targetComponent || !(target == whip.target)) {
        whip.target = target;
        whip.targetComponent = component;
        // Cleared before the new lookup, so that a message from the whole-row attempt does not
        // stay beside the component's result.
        whip.message.clear();
        whip.link = core::expressionLink(state.project, whip.source, target, component, &whip.message);
    }
    return row;
}

// Draws from left to right: stopwatch, label, whip, value by type, Z field, reset and keyframe
// arrows. The returned row holds the boxes for hit tests, and parts that were not drawn mostly
// leave theirs empty. A property that does not resolve gives a row with just its ref and rect, and
// nothing is painted.
PropertyUi::Row PropertyUi::paintRow(ui::Painter& painter, AppState& state, const core::PropertyRef& ref,
                                     const Rect& rect, float indent, float valueX, bool nav,
                                     const core::PropertyRef* z) {
    Row row;
    row.ref = ref;
    row.rect = rect;
    const core::Property* property = core::resolve(state.project, ref);
    if (!property) return row;
    const ui::theme::Colors& colors = ui::theme::colors();
    const float L = rect.left, T = rect.top, R = rect.right, B = rect.bottom;
    const float mid = (T + B) / 2;
    const float a = indent, b = valueX;
    const core::Time time = state.time();
    const core::EffectParamDesc* desc = core::findEffectParam(property->match);

    // Button parameters have no value to show, so they return before the stopwatch, the whip and
    // the reset. The width follows the name but stops short of the row's right edge.
    if (desc && desc->button) {
        const float width = std::min(painter.measure(property->name, Font::Body) + 28, R - L - a - 32);
        const Rect box{L + a + 24, T + 2, L + a + 24 + width, B - 2};
        painter.fillRRect(box, 6, under(box) ? colors.control : colors.raised);
        painter.text(property->name, box, Font::Body, colors.text, Align::Center);
        row.fields.push_back(box);
        return row;
    }

    const std::string& id = property->match;
    // The variant's index is cast straight to the type, so ValueType has to list its entries in
    // the order of the alternatives of core::Value.
    const core::ValueType type = static_cast<core::ValueType>(property->value.index());
    // Set even where no stopwatch is drawn, because paintRowReset measures free room from its
    // right edge.
    row.keyBox = {L + a, T, L + a + 18, B};
    if (type != core::ValueType::Bool && !core::isSettingProperty(id)) {
        const Color color = !property->keys.empty() ? colors.accent : under(row.keyBox) ? colors.text : colors.text3;
        painter.icon(Icon::Stopwatch, row.keyBox, color, 13);
    }

    std::string label = property->name;
    const core::Layer* layer = state.project.layer(ref.comp, ref.layer);
    if (id == "transform.rotation" && layer && layer->threeD) label = "Z Rotation";

    // Depends on there being expression text, not on the expression being enabled, so a
    // switched-off expression still has its whip.
    const bool showWhip = !unavailable && !property->expression.empty() && type != core::ValueType::Path &&
                          !core::isGradientProperty(id);
    const bool exprOn = property->expressionEnabled && !property->expression.empty();
    const bool modified = property->hasModifiers();
    // valueAt gives the property's own value at this time; propertyValue is used when an
    // expression or modifiers can change it, so the row shows the result. In the colours an active
    // expression takes precedence over modifiers.
    const core::Value value = exprOn || modified ? core::propertyValue(state.project, ref, *property, time)
                                                 : property->valueAt(time);
    const Color valueColor = exprOn ? colors.dangerSoft : modified ? colors.accent : colors.value;

    const float labelLeft = L + a + 24;
    // The label ends 6 before the value column, or 26 before it when the whip needs that room.
    const float labelRight = b - (showWhip ? 26 : 6);
    painter.text(painter.elide(label, Font::Body, std::max(0.0f, labelRight - labelLeft)),
                 {labelLeft, T, std::max(labelLeft, labelRight), B}, Font::Body, colors.text2, Align::Left);

    AppState::ExprWhip& whip = state.whip;
    if (showWhip) {
        row.whipBox = {b - 22, mid - 7, b - 8, mid + 7};
        const bool lit = (whip.active && whip.source == ref) || under(row.whipBox, 3);
        painter.pickWhip(row.whipBox, lit ? colors.accent : colors.dangerSoft);
    }

    // Claims the whole row, with -1 for no particular component, and stamps the pass so that paint
    // knows the claim is fresh. An empty link means the connection cannot be made, and the row is
    // tinted in the danger colour.
    if (whip.active && ui::rectContains(rect, {whip.x, whip.y})) {
        whip.target = ref;
        whip.targetComponent = -1;
        whip.passStamp = static_cast<std::uint64_t>(state.paintPass);
        whip.message.clear();
        whip.link = core::expressionLink(state.project, whip.source, ref, -1, &whip.message);
        painter.fillRRect(rect.inset(2, 1), 6, withAlpha(whip.link.empty() ? colors.danger : colors.accent, 0x38));
    }

    // Leaves 6 between the field and the reset button, which starts 80 from the right edge with
    // keyframe arrows and 24 without. Change these numbers together with those in paintRowReset.
    const float fieldEnd = R - (nav ? 86 : 30);
    const bool typingHere = editor && sameProperty(editRef, ref);
    if (type == core::ValueType::Bool) {
        const Rect box{b, mid - 7, b + 14, mid + 7};
        const auto* on = std::get_if<bool>(&value);
        painter.checkbox(box, on && *on, under(box, 4));
        row.fields.push_back(box);
    } else if (type == core::ValueType::Path) {
        const std::string text = formatValue(*property, value, 0);
        const Rect field{b, T + 2, b + painter.measure(text, Font::Body) + 30, B - 2};
        painter.fillRRect(field, 6, under(field) ? colors.control : colors.raised);
        painter.text(text, {field.left + 7, field.top, field.right - 18, field.bottom}, Font::Body, colors.text2,
                     Align::Left);
        const bool open = state.expandedPaths.count(pathKey(ref)) > 0;
        painter.icon(open ? Icon::DisclosureOpen : Icon::DisclosureClosed,
                     {field.right - 18, field.top, field.right - 4, field.bottom}, colors.text3, 9);
        row.fields.push_back(field);
    } else if (type == core::ValueType::Color) {
        const core::Color c = std::holds_alternative<core::Color>(value) ? std::get<core::Color>(value) : core::Color{};
        const Rect swatch{b, T + 4, b + 30, B - 4};
        painter.fillRRect(swatch, 6, ui::toColor({static_cast<float>(c.r), static_cast<float>(c.g),
                                                  static_cast<float>(c.b), static_cast<float>(c.a)}));
        painter.strokeRRect(swatch, 6, under(swatch) ? colors.text3 : colors.hairline, 1);
        row.dropperBox = {b + 34, mid - 10, b + 54, mid + 10};
        painter.icon(Icon::Brush, row.dropperBox, under(row.dropperBox) ? colors.text : colors.text3, 14);
        // Clamped first, so that colours beyond 0 to 1 still give two digits per channel. 0.5
        // gives 127.5, rounds to 128 and prints as 80.
        const auto byte = [](double v) { return static_cast<unsigned>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
        char hex[16];
        std::snprintf(hex, sizeof hex, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
        const Rect hexBox{row.dropperBox.right + 6, T, fieldEnd, B};
        // Left out as a whole when it does not fit, not shortened like other texts.
        if (painter.measure(hex, Font::Mono) <= hexBox.width())
            painter.text(hex, hexBox, Font::Mono, colors.text3, Align::Left);
        row.fields.push_back(swatch);
    } else if (type == core::ValueType::String && core::isGradientProperty(id)) {
        const auto* text = std::get_if<std::string>(&value);
        // 140 wide where there is room and 40 at the least, even if that passes fieldEnd.
        const Rect strip{b, T + 5, std::max(b + 40, std::min(fieldEnd, b + 140)), B - 5};
        paintGradientStrip(painter, strip, core::parseGradient(text ? *text : std::string()), gradientSpace(state, ref),
                           6);
        painter.strokeRRect(strip, 6, colors.hairline, 1);
    } else if (type == core::ValueType::String && id == "text.source") {
        // The text box is painted by the text rows.
    } else if (type == core::ValueType::Float || type == core::ValueType::Vec2) {
        // A uniform pair shows one field, for component 0.
        const int count = type == core::ValueType::Vec2 && !core::isUniformVec2(id) ? 2 : 1;
        float x = b;
        for (int i = 0; i < count; ++i) {
            const std::string text = displayText(state, ref, *property, value, i);
            const float w = std::max(44.0f, painter.measure(text, Font::Mono) + 14);
            const Rect field{x, T + 3, x + w, B - 3};
            if (typingHere && editComponent == i) {
                // The editor is at least 64 wide and a little wider than the text, but the field
                // keeps its normal width, so the fields after it do not shift when typing starts.
                editor->setBounds({x, T + 3, x + std::max(64.0f, w + 16), B - 3});
            } else {
                const bool dragged = drag.active && sameProperty(drag.ref, ref) && drag.component == i;
                painter.fillRRect(field, 6, under(field) || dragged ? colors.control : colors.raised);
                painter.text(text, {x + 7, T + 3, x + w - 7, B - 3}, Font::Mono, valueColor, Align::Right);
            }
            row.fields.push_back(field);
            x += w + 5;
        }
        if (const std::optional<core::PropertyRef> link = sizeLinkRef(ref)) {
            // x already stands past the last field and its gap, so the link button follows one
            // field or two alike.
            row.linkBox = {x, mid - 9, x + 18, mid + 9};
            const Color color = sizeLinked(state, ref, time) ? colors.accent
                                : under(row.linkBox)         ? colors.text
                                                             : colors.text3;
            painter.icon(Icon::Link, row.linkBox, color, 12);
        }
    } else {
        const bool hdri = id == "light.hdri";
        const bool modelFile = id == "model.file";
        const bool preset = isPresetField(id);
        // Decides whether the field gets an arrow and how much room its text has. Text-valued
        // settings count when they have a fixed list, an effect menu or a file to choose.
        const bool menu = type == core::ValueType::Enum || id == "text.font" || id == "text.style" || hdri ||
                          modelFile || (desc && !desc->options.empty()) ||
                          (ref.effect.value != 0 && core::effectParamMenu(ref.effect.value, id)) ||
                          isTextMenu(*property);
        // With b at 200 and fieldEnd at 500 the field ends at 380, or at 340 for a preset. In a
        // narrow column it keeps 60, even beyond fieldEnd.
        const Rect field{b, T + 2, std::max(b + 60, std::min(fieldEnd, b + (preset ? 140.0f : 180.0f))), B - 2};
        if (typingHere) {
            editor->setBounds(field);
        } else {
            painter.fillRRect(field, 6, under(field) ? colors.control : colors.raised);
            std::string text = fieldText(state, ref, *property, value);
            if ((preset || hdri) && !unavailable) {
                const Rect clip = painter.clipBounds();
                // A field whose centre is scrolled out of the clip takes no drops. The entry
                // carries the paint pass, which ties it to this painting of the row.
                if (ui::rectContains(clip, {field.centerX(), field.centerY()}))
                    state.dropFields.push_back(
                        {field.left, field.top, field.right, field.bottom, ref, state.paintPass});
            }
            const auto* stored = std::get_if<std::string>(&value);
            // A filled preset field shows a clearing cross where the arrow would be; an empty one
            // shows the arrow.
            const bool cross = preset && stored && !stored->empty();
            if (text.empty()) text = " ";
            // 26 keeps the text clear of the cross or arrow, and 12 is just the padding at both
            // sides.
            const float room = field.width() - (cross || menu ? 26 : 12);
            painter.text(painter.elide(text, Font::Body, std::max(0.0f, room)),
                         {field.left + 6, T + 2, field.right - 6, B - 2}, Font::Body,
                         exprOn || modified ? colors.dangerSoft : colors.text, Align::Left);
            if (cross) {
                const Rect crossBox{field.right - 20, field.top, field.right - 2, field.bottom};
                painter.icon(Icon::Close, crossBox, under(crossBox) ? colors.text : colors.text3, 9);
            } else if (menu || preset) {
                painter.icon(Icon::DisclosureOpen, {field.right - 20, field.top, field.right - 4, field.bottom},
                             colors.text3, 10);
            }
        }
        row.fields.push_back(field);
    }

    if (z) {
        if (const core::Property* zProperty = core::resolve(state.project, *z)) {
            // Set only when the companion resolves, so a non-empty name in zRef tells
            // paintRowReset that there is a second property to check.
            row.zRef = *z;
            const std::string text = formatValue(*zProperty, zProperty->valueAt(time), 0);
            float x = b;
            // Starts 5 after the rightmost field, or at the value column if the row has none.
            for (const Rect& field : row.fields) x = std::max(x, field.right + 5);
            const float w = std::max(44.0f, painter.measure(text, Font::Mono) + 14);
            row.zBox = {x, T + 3, x + w, B - 3};
            if (editor && sameProperty(editRef, *z)) {
                editor->setBounds({x, T + 3, x + std::max(64.0f, w + 16), B - 3});
            } else {
                painter.fillRRect(row.zBox, 6, under(row.zBox) ? colors.control : colors.raised);
                painter.text(text, {x + 7, row.zBox.top, row.zBox.right - 7, row.zBox.bottom}, Font::Mono,
                             colors.value, Align::Right);
            }
        }
    }

    // Has to come after the value and Z parts, since it reads their boxes to see whether the
    // button fits.
    row.resetBox = paintRowReset(painter, state, row, rect, nav);

    if (unavailable) {
        // Painted last, so the veil dims all that was drawn from the indent on; such a row gets no
        // keyframe arrows.
        painter.fillRect({L + a, T, R, B}, withAlpha(colors.panel, 0xb0));
    } else if (nav && !property->keys.empty()) {
        row.navBox = {R - 58, T, R - 4, B};
        painter.icon(Icon::TriangleLeft, {R - 58, T, R - 42, B}, colors.text2, 8);
        // The diamond lights up when a keyframe sits at the current time.
        const bool atKey = property->keyframeAt(time) != nullptr;
        painter.diamond({row.navBox.centerX(), row.navBox.centerY()}, 10, atKey ? colors.keyframe : colors.neutral,
                        0);
        painter.icon(Icon::TriangleRight, {R - 20, T, R - 4, B}, colors.text2, 8);
    }
    return row;
}

// Returns an empty box when the row is unavailable, has no room or has no default. A property
// already at its default gets the icon in the disabled colour, and its box is still returned.
Rect PropertyUi::paintRowReset(ui::Painter& painter, const AppState& state, const Row& row, const Rect& rect,
                               bool nav) const {
    if (unavailable) return {};
    const float mid = (rect.top + rect.bottom) / 2;
    const float left = rect.right - (nav ? 80 : 24);
    const Rect box{left, mid - 9, left + 18, mid + 9};
    float h = row.keyBox.right;
    const auto raise = [&](const Rect& r) {
        // Boxes that start at or below the row's bottom edge do not compete for its room.
        if (!r.isEmpty() && r.top < rect.bottom) h = std::max(h, r.right);
    };
    for (const Rect& field : row.fields) raise(field);
    raise(row.zBox);
    raise(row.dropperBox);
    raise(row.linkBox);
    // With the row ending at 300 and no arrows the button starts at 276: a field ending at 274
    // leaves enough room, one ending at 275 does not.
    if (box.left < h + 2) return {};
    DefaultState defaults;
    noteDefault(state, row.ref, defaults);
    if (!row.zRef.name.empty()) noteDefault(state, row.zRef, defaults);
    if (!defaults.has) return {};
    const ui::theme::Colors& colors = ui::theme::colors();
    if (defaults.differs) {
        const bool hot = under(box);
        if (hot) painter.fillRRect(box, 4, colors.controlHover);
        painter.icon(Icon::Undo, box, hot ? colors.text : colors.text3, 11);
    } else {
        painter.icon(Icon::Undo, box, colors.textDisabled, 11);
    }
    return box;
}

// Looks for a "space" setting beside the gradient, so "fill.gradient" reads "fill.space". A name
// without a dot, a missing setting or a value that is not an integer gives 0.
std::int32_t PropertyUi::gradientSpace(const AppState& state, const core::PropertyRef& ref) {
    const std::size_t dot = ref.name.rfind('.');
    if (dot == std::string::npos) return 0;
    core::PropertyRef sibling = ref;
    sibling.name = ref.name.substr(0, dot) + ".space";
    const core::Property* space = core::resolve(state.project, sibling);
    if (!space) return 0;
    const core::Value value = space->valueAt(state.time());
    const auto* choice = std::get_if<std::int64_t>(&value);
    if (!choice) return 0;
    // Kept within 0 to 3 because paintGradientStrip casts the number straight to
    // core::GradientSpace.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(*choice, 0, 3));
}

void PropertyUi::paintGradientStrip(ui::Painter& painter, const Rect& r, const std::vector<core::GradientStop>& stops,
                                    std::int32_t space, float radius) {
    painter.save();
    painter.clipRRect(r, radius);
    // Lies under the colours so that transparent stops can be seen as such.
    painter.checkerboard(r, 6, 0xff5e5e5e, 0xff8c8c8c);
    // At least 1, so that an empty strip does not lead to a division by zero.
    const float width = std::max(r.width(), 1.0f);
    for (float x = r.left; x < r.right; x += 2) {
        // Columns are 2 apart and take the colour at their centre: in a strip 100 wide the first
        // samples 0.01. Each is painted 2.5 wide to overlap the next, which leaves no seams, and
        // the clip trims the last one.
        const core::Color c = core::sampleGradient(stops, (x + 1 - r.left) / width, core::GradientSpace{space});
        painter.fillRect({x, r.top, x + 2.5f, r.bottom},
                         ui::toColor({static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b),
                                      static_cast<float>(c.a)}));
    }
    painter.restore();
}

// Meant to run after the rows, so the tip lies on top of them. It stays silent during drags, when
// a popup would cover what is being moved.
void PropertyUi::paintTips(ui::Painter& painter, const Rect& clip) {
    if (drag.active || handleDragOn || stopDragOn || rangeDragOn || whipping || retimeDragOn) return;
    // Where areas overlap, the tip added first is the one shown.
    const auto tip = std::find_if(tips.begin(), tips.end(),
                                  [&](const std::pair<Rect, std::string>& t) { return ui::rectContains(t.first, mouse); });
    if (tip == tips.end()) return;
    const Rect& area = tip->first;
    const float w = painter.measure(tip->second, Font::Body) + 20;
    const Rect box = tipBox(area, w, mouse, clip);
    painter.popup(box, 8);
    painter.text(tip->second, box, Font::Body, ui::theme::colors().text, Align::Center);
}

// Works from the headers of the latest paint. ref, index and onControl are written only on a hit,
// so the caller has to look at the result before using them.
bool PropertyUi::modifierHeadAt(ui::Point p, core::PropertyRef& ref, std::size_t& index, bool& onControl) const {
    for (const ModRow& mod : modRows) {
        if (!ui::rectContains(mod.headerBox, p)) continue;
        ref = mod.ref;
        index = mod.index;
        // onControl tells a press on the chevron, box or cross from one on the rest of the header.
        // The enable box has the same margin of 4 as its hover test, so what lights up is also
        // what reacts.
        onControl = ui::rectContains(mod.chevronBox, p) || ui::rectContains(mod.enableBox.outset(4), p) ||
                    ui::rectContains(mod.removeBox, p);
        return true;
    }
    return false;
}

}  // namespace oxle::app
