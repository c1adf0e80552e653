/*
 * Paints the property panel of the focused layer: its own property groups first, then its effect
 * stack. A paint pass walks down the panel with one running y position, and each painter draws at
 * that position and moves it on by the height it used. While drawing, the pass rebuilds the lists
 * of row, group and reset-button rectangles, so those lists describe the last frame only. Which
 * groups are unfolded is kept between frames in sets of string keys and effect ids. The content
 * height measured by one pass is what the next pass and the wheel clamp the scroll offset against.
 * The constructor also installs hooks into the shared application state, and the destructor takes
 * them out again.
 */
#include "app/panels/effect_controls_panel.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string_view>

#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/eval/availability.h"
#include "core/eval/layer_size.h"
#include "core/eval/property_applies.h"
#include "core/model/layer_kinds.h"
#include "core/model/retime.h"
#include "core/model/text_animator.h"
#include "ofx/loading.h"
#include "ofx/ofx_install.h"
#include "oxp/console.h"
#include "oxp/loader.h"
#include "ui/icons.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"

namespace oxle::app {

namespace {

constexpr float kHeaderStrip = 34;  // the strip with the composition and layer names
constexpr float kGroupRow = 26;
constexpr float kRow = 22;
// The range row is advanced by this fixed amount, not by a height the row reports, so it has to
// match what paintRange draws.
constexpr float kRangeRow = 80;
constexpr float kNoteStep = 22;
constexpr float kWheelStep = 40;

// Stands for "no pointer": so far off that no rectangle on screen contains it, which lets hover
// tests run without a separate flag.
const ui::Point kOutside{-1e9f, -1e9f};

// substr clamps to the text's length, so a text shorter than the prefix compares unequal instead
// of reading past its end.
bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }
bool endsWithText(std::string_view text, std::string_view suffix) {
    // The size check must come first: without it the subtraction would wrap around for a text
    // shorter than the suffix, and substr would throw.
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The hooks the panel installs into the application state, as named types
// so that the destructor can tell whether they are still its own.
struct PickedHook {
    EffectControlsPanel* panel;
    std::optional<core::LayerPieces> operator()() const { return panel->picked(); }
};
struct ClearPicksHook {
    EffectControlsPanel* panel;
    void operator()() const { panel->clearPicks(); }
};
struct TextEditHook {
    EffectControlsPanel* panel;
    void operator()(core::ObjectId layer) const { panel->startTextEdit(layer); }
};

}  // namespace

// The running state of one paint pass.
struct EffectControlsPanel::Pass {
    const core::Layer* layer = nullptr;  // a copy the pass owns, safe against edits while painting
    const core::CompData* comp = nullptr;
    core::ObjectId compId;
    core::Time t;
    float left = 0, top = 0, right = 0, bottom = 0;
    // The top of the next thing to draw, in panel coordinates with the scroll offset already
    // subtracted, so it may lie above the visible area.
    float y = 0;
    // The x at which the value column starts, shared by all rows of the pass so that the values
    // line up.
    float valueX = 0;

    // Leaving the effect id at its default addresses a property of the layer itself; parameters of
    // an effect pass that effect's id.
    core::PropertyRef ref(std::string_view match, core::ObjectId effect = {}) const {
        return {compId, layer->id, effect, std::string(match)};
    }
    // Fold keys start with the layer id, as in "12:contents" for layer 12, so unfolding a group on
    // one layer leaves other layers alone. startTextEdit builds the same form by hand and must
    // stay in step.
    std::string key(std::string_view name) const { return std::to_string(layer->id.value) + ":" + std::string(name); }
};

EffectControlsPanel::EffectControlsPanel(AppState& state) : app(state) {
    id = "effectControls";
    title = "Effect Controls";
    props.host = this;
    charStyles.host = this;
    props.mouse = kOutside;
    charStyles.mouse = kOutside;
    // The hooks and the menu callback hold a bare pointer to this panel, so the panel must not be
    // moved or copied while they are installed.
    app.pickedPiecesHook = PickedHook{this};
    app.clearPicksHook = ClearPicksHook{this};
    props.extraMenu = [this](const core::PropertyRef& ref, int index) { return rowMenuItems(ref, index); };
    app.textEditHook = TextEditHook{this};
}

EffectControlsPanel::~EffectControlsPanel() {
    // Hooks of a panel that is gone must not be called.
    if (const auto* hook = app.pickedPiecesHook.target<PickedHook>(); hook && hook->panel == this) {
        app.pickedPiecesHook = nullptr;
    }
    if (const auto* hook = app.clearPicksHook.target<ClearPicksHook>(); hook && hook->panel == this) {
        app.clearPicksHook = nullptr;
    }
    if (const auto* hook = app.textEditHook.target<TextEditHook>(); hook && hook->panel == this) {
        app.textEditHook = nullptr;
    }
}

void EffectControlsPanel::startTextEdit(core::ObjectId layer) {
    AppState::callHook(app.showPanelHook, std::string("effectControls"));
    // The contents group is closed unless its key is in the set. Inserting the key, as opposed to
    // toggling it, keeps a group that is already open from closing.
    toggledGroups.insert(std::to_string(layer.value) + ":contents");
    // Contents sits near the top of the list, so going back to the start brings the text row
    // towards view before it is given the focus.
    scrollY = 0;
    props.focusText({app.activeComp, layer, {}, "text.source"});
}

// ---- Scrolling and the paint pass ----

void EffectControlsPanel::clampScroll() {
    // The inner max covers content shorter than the view, where the difference is negative. With
    // 500 of content and 300 visible the offset stays within 0 to 200; with 200 of content it is
    // held at 0.
    scrollY = std::max(0.0f, std::min(scrollY, std::max(contentHeight - visibleHeight(), 0.0f)));
}

bool EffectControlsPanel::onWheel(const ui::MouseEvent& e) {
    // A positive wheel value scrolls towards the top: from an offset of 100, a value of 1 leads to
    // 60. The clamp right after keeps the offset valid for code that runs before the next paint.
    scrollY -= e.wheel * kWheelStep;
    clampScroll();
    return true;
}

void EffectControlsPanel::onHover(bool inside) {
    // Only leaving matters here. All three pointer positions have to be moved out together, or a
    // row or reset button would stay highlighted after the pointer has gone.
    if (inside) return;
    hover = kOutside;
    props.mouse = kOutside;
    charStyles.mouse = kOutside;
}

void EffectControlsPanel::paint(ui::Painter& painter) {
    // The content or the panel may have shrunk since the offset was last set, so it is brought
    // back into range before anything is placed by it.
    clampScroll();
    painter.save();
    painter.clipRect(bounds);
    paintContent(painter);
    paintPicks(painter);
    props.paintTips(painter, bounds);
    props.endFrame(app);
    painter.restore();

    // Scrolled rows can run up under the header strip, so the strip is filled and its texts are
    // drawn again on top of them. The layer is looked up afresh because painting the rows may have
    // edited the project.
    if (const core::Layer* layer = app.project.layer(app.activeComp, app.focusedLayer)) {
        painter.fillRect({bounds.left, bounds.top, bounds.right, bounds.top + kHeaderStrip + 1},
                         ui::theme::colors().panel);
        paintHeaderTexts(painter, *layer);
    }
    painter.save();
    // Child widgets are drawn last and would cover the header, so they get a clip that starts just
    // below its hairline.
    painter.clipRect({bounds.left, bounds.top + kHeaderStrip + 1, bounds.right, bounds.bottom});
    paintChildren(painter);
    painter.restore();
}

void EffectControlsPanel::paintHeaderTexts(ui::Painter& painter, const core::Layer& layer) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = bounds.left, t = bounds.top, r = bounds.right;
    const core::Item* item = app.project.item(app.activeComp);
    const std::string compName = (item ? item->name : std::string()) + " \u00b7 ";
    // painter.text returns the width it used, and the layer name starts right after it. If the
    // composition's item isn't found, the name part is empty and only the separator is drawn.
    const float w =
        painter.text(compName, {l + 14, t, r - 14, t + kHeaderStrip}, ui::Font::Body, c.text2, ui::Align::Left);
    painter.text(layer.name, {l + 14 + w, t, r - 14, t + kHeaderStrip}, ui::Font::BodyMedium, c.text, ui::Align::Left);
    painter.fillRect({l, t + kHeaderStrip, r, t + kHeaderStrip + 1}, c.hairline);
}

void EffectControlsPanel::paintContent(ui::Painter& painter) {
    // The lists are emptied before the early return below, so that with no layer selected no
    // rectangle of the previous frame remains to be hit.
    fxRows.clear();
    propertyRows.clear();
    groupRows.clear();
    nestRows.clear();
    resetButtons.clear();
    // Picks belong to one layer. They are dropped as soon as another layer has the focus; a
    // default id means there are none to drop.
    if (pickLayer != core::ObjectId{} && pickLayer != app.focusedLayer) clearPicks();
    props.beginFrame();
    charStyles.beginFrame();

    const ui::theme::Colors& c = ui::theme::colors();
    const core::Layer* found = app.project.layer(app.activeComp, app.focusedLayer);
    if (!found) {
        // A height of zero makes the next clamp set the scroll offset back to the top.
        contentHeight = 0;
        listEnd = bounds.top;
        painter.text("No layer selected", {bounds.left + 14, bounds.top, bounds.right - 14, bounds.bottom},
                     ui::Font::Body, c.text3, ui::Align::Center);
        return;
    }
    paintHeaderTexts(painter, *found);

    // Rows and editors may edit the project while they paint; the pass reads its own copy.
    const core::Layer layer = *found;
    Pass pass;
    pass.layer = &layer;
    pass.compId = app.activeComp;
    pass.comp = app.project.comp(app.activeComp);
    pass.t = app.time();
    pass.left = bounds.left;
    pass.top = bounds.top;
    pass.right = bounds.right;
    pass.bottom = bounds.bottom;
    // The 40 is the header strip of 34, its hairline of 1 and a gap of 5. paintEffectStack uses
    // the same 40 to measure the content and to tell whether anything was drawn, so the two must
    // change together.
    pass.y = bounds.top + 40 - scrollY;
    const float width = bounds.width();
    // Wide panels give the names 55 percent of the width, narrower ones keep 260 for the values,
    // and the names never get less than 150. At a width of 600 the offset is 330, at 500 it is
    // 240, and at 400 the floor lifts 140 to 150.
    pass.valueX = bounds.left + std::max(std::min(width - 260, 0.55f * width), 150.0f);

    paintLayerGroups(painter, pass);
    if (layer.kind == core::LayerKind::Text && app.charSelection.layer != 0) paintCharStyling(painter, pass);
    paintEffectStack(painter, pass);
}

// ---- The layer's own groups ----

void EffectControlsPanel::paintLayerGroups(ui::Painter& painter, Pass& pass) {
    const core::Layer& layer = *pass.layer;
    const core::Time t = pass.t;
    auto applies = [&](const core::Property* p) { return core::propertyApplies(layer, *p, t); };
    // Collects the names for a group's reset button. The full list is passed in, so a reset also
    // reaches properties whose rows don't apply at the moment.
    auto matches = [](const std::vector<const core::Property*>& list) {
        std::vector<std::string> names;
        for (const core::Property* p : list) names.push_back(p->match);
        return names;
    };

    // Transform.
    if (!core::isSoundLayer(app.project, layer)) {
        std::vector<const core::Property*> rows;
        std::vector<std::string> all;
        for (const core::Property& p : layer.transform) {
            // The name is recorded before the row may be skipped, so resetting Transform includes
            // the properties left out of the rows.
            all.push_back(p.match);
            // On a 3D layer the Z companions get no row of their own, because paintGroupRows draws
            // each in the row of its partner. On a flat layer everything that is 3D only is left
            // out.
            const bool skip =
                layer.threeD ? core::transform::isZCompanion(p.match) : core::transform::is3DOnly(p.match);
            if (!skip) rows.push_back(&p);
        }
        if (!rows.empty() && paintGroupHeader(painter, pass, "transform", "Transform", false, all)) {
            paintGroupRows(painter, pass, rows, nullptr, nullptr, true);
        }
    }

    // Contents.
    std::vector<const core::Property*> contents, geometry, physics;
    // One stored list feeds three groups. The order of the tests decides: geometry first, then the
    // "physics." prefix, and whatever is left goes to the contents.
    for (const core::Property& p : layer.contents) {
        if (core::isGeometryProperty(p.match)) {
            geometry.push_back(&p);
        } else if (startsWith(p.match, "physics.")) {
            physics.push_back(&p);
        } else {
            contents.push_back(&p);
        }
    }
    // A group in which no property applies gets no header at all, so an empty group can't be
    // unfolded.
    if (std::any_of(contents.begin(), contents.end(), applies)) {
        // The adjustment flag is tested first and wins over the layer's kind.
        const std::string title = layer.adjustment                         ? "Adjustment Layer"
                                  : core::isSoundLayer(app.project, layer) ? "Audio"
                                                                           : contentsGroupName(layer);
        if (paintGroupHeader(painter, pass, "contents", title, false, matches(contents))) {
            paintGroupRows(painter, pass, contents, nullptr, nullptr, false);
        }
    }

    // Geometry and Material, for 3D layers their renderer draws in depth.
    const bool solid3D = layer.threeD && !core::hiddenInFlat(layer, "geometry.depth", pass.comp, t);
    if (solid3D && std::any_of(geometry.begin(), geometry.end(), applies)) {
        // One property answers for the whole group: null means usable, while any text dims the
        // header and is handed to the rows as the note they share.
        const char* note = core::propertyUnavailable(layer, "geometry.depth", t, pass.comp);
        // The title is also passed to the rows, so that properties whose sub-group is itself
        // called "Geometry" don't get a second heading of that name. Physics does the same.
        if (paintGroupHeader(painter, pass, "Geometry", "Geometry", note != nullptr, matches(geometry))) {
            paintGroupRows(painter, pass, geometry, note, "Geometry", false);
        }
    }
    if (solid3D && !layer.material.empty()) {
        std::vector<const core::Property*> material;
        for (const core::Property& p : layer.material) material.push_back(&p);
        // As with Geometry, a single property's answer stands for the group.
        const char* note = core::propertyUnavailable(layer, "material.emission", t, pass.comp);
        if (paintGroupHeader(painter, pass, "Material", "Material", note != nullptr, matches(material))) {
            paintGroupRows(painter, pass, material, note, nullptr, false);
        }
    }

    // Physics.
    if (layer.physics && std::any_of(physics.begin(), physics.end(), applies)) {
        if (paintGroupHeader(painter, pass, "Physics", "Physics", false, matches(physics))) {
            paintGroupRows(painter, pass, physics, nullptr, "Physics", false);
        }
    }
}

// Draws the header, records its rectangles, moves the position down and returns whether the group
// is open; the caller paints the rows only then.
bool EffectControlsPanel::paintGroupHeader(ui::Painter& painter, Pass& pass, const std::string& keyName,
                                           const std::string& groupTitle, bool dimmed,
                                           const std::vector<std::string>& resetNames) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = pass.left, r = pass.right, y = pass.y;
    const std::string key = pass.key(keyName);
    // The set holds the groups that were switched away from their default, and only Transform is
    // open by default. With "12:transform" absent, false != true gives open; once it is in the
    // set, true != true gives closed. For "12:contents" absence means closed.
    const bool open = toggledGroups.contains(key) != endsWithText(key, ":transform");
    const ui::Rect row{l, y, r, y + kGroupRow};
    painter.fillRect(row, c.hoverTint);
    painter.icon(open ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed, {l + 8, y, l + 24, y + kGroupRow},
                 c.text3, 11);
    painter.text(groupTitle, {l + 28, y, r, y + kGroupRow}, ui::Font::BodyMedium, dimmed ? c.textDisabled : c.text,
                 ui::Align::Left);
    std::vector<core::PropertyRef> refs;
    for (const std::string& name : resetNames) refs.push_back(pass.ref(name));
    // A dimmed group offers no reset, but it is still recorded below and can be folded.
    if (!dimmed && !refs.empty()) {
        const float x = l + 28 + painter.measure(groupTitle, ui::Font::BodyMedium) + 8;
        resetButtons.push_back({ui::paintResetButton(painter, x, y, kGroupRow, hover), refs, {}});
    }
    groupRows.push_back({key, row});
    // This is the last use of refs, so it may be moved here; the reset button above took a copy
    // and has to come first.
    nestRows.push_back({key, groupTitle, row, std::move(refs)});
    pass.y += kGroupRow;
    return open;
}

void EffectControlsPanel::paintGroupRows(ui::Painter& painter, Pass& pass,
                                         const std::vector<const core::Property*>& list, const char* groupNote,
                                         const char* groupTitle, bool transform) {
    // groupNote has three meanings: null lets each property be judged by itself, a text marks all
    // rows unavailable and is printed once at the top, and an empty string marks them unavailable
    // without printing anything.
    const ui::theme::Colors& c = ui::theme::colors();
    const core::Layer& layer = *pass.layer;
    const float l = pass.left, r = pass.right;
    auto note = [&](const char* text) {
        pass.y += ui::paintNote(painter, text, {l + 38, pass.y, r - 12, pass.y + kRow});
    };
    // The sub-group heading of a property; the group's own title counts as none.
    auto subOf = [&](const core::Property& p) -> std::optional<std::string> {
        const char* sub = core::layerPropertyGroup(layer, p.match);
        if (!sub || (groupTitle && std::string_view(sub) == groupTitle)) return std::nullopt;
        return std::string(sub);
    };
    // Two nulls count as the same and null differs from any text. Otherwise the words are
    // compared, since equal notes may come from different pointers.
    auto sameNote = [](const char* a, const char* b) {
        return a == b || (a && b && std::string_view(a) == std::string_view(b));
    };

    if (groupNote && *groupNote) note(groupNote);
    // Sub-groups are found as runs of neighbouring rows: a heading is drawn whenever the sub-group
    // differs from that of the last row that applied. Properties of one sub-group must therefore
    // stand together in the list, or the heading is drawn again.
    std::optional<std::string> previousSub;
    const char* previousNote = groupNote;
    bool subOpen = true;
    for (const core::Property* p : list) {
        // Skipped before the sub-group is looked at, so a sub-group whose properties are all
        // hidden leaves no heading behind.
        if (!core::propertyApplies(layer, *p, pass.t) || core::hiddenForRenderer(layer, p->match, pass.comp, pass.t)) {
            continue;
        }
        const std::optional<std::string> sub = subOf(*p);
        const char* rowNote = groupNote ? groupNote : core::propertyUnavailable(layer, p->match, pass.t, pass.comp);
        if (sub == previousSub) {
            if (!subOpen) continue;
        } else {
            // The heading prints the note of its first row itself, so that note is taken as
            // already seen and the row doesn't repeat it.
            previousNote = rowNote;
            previousSub = sub;
            subOpen = true;
            if (sub) {
                const float y = pass.y;
                const std::string key = pass.key(*sub);
                // Sub-groups are closed until toggled, with no exception such as Transform has.
                subOpen = toggledGroups.contains(key);
                const bool noted = rowNote && *rowNote;
                painter.icon(subOpen ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed,
                             {l + 16, y + 2, l + 32, y + 24}, c.text2, 10);
                painter.text(*sub, {l + 36, y + 2, r - 14, y + 24}, ui::Font::BodyMedium,
                             noted ? c.textDisabled : c.text, ui::Align::Left);
                if (!noted) {
                    std::vector<core::PropertyRef> refs;
                    for (const core::Property* q : list) {
                        // Goes through the whole list and not only the rows being shown, so hidden
                        // members of the sub-group are reset too.
                        if (subOf(*q) == sub) refs.push_back(pass.ref(q->match));
                    }
                    const float x = l + 36 + painter.measure(*sub, ui::Font::BodyMedium) + 8;
                    resetButtons.push_back({ui::paintResetButton(painter, x, y + 2, 22, hover), refs, {}});
                }
                groupRows.push_back({key, {l, y + 2, r, y + 24}});
                pass.y += kGroupRow;
                if (subOpen && noted && !sameNote(rowNote, groupNote)) note(rowNote);
            }
            if (!subOpen) continue;
        }

        const core::PropertyRef ref = pass.ref(p->match);
        const ui::Rect rect{l, pass.y, r - 8, pass.y + kRow};
        const float indent = sub ? 24 : 14;
        std::optional<core::PropertyRef> z;
        if (transform && layer.threeD) {
            // The depth value is shown in the same row as the property it belongs to; a property
            // without a companion leaves z empty.
            if (const char* companion = core::transform::zCompanion(p->match)) z = pass.ref(companion);
        }
        // This flag is shared with the effect parameters and has to be cleared again after the
        // row, or later rows would be drawn as unavailable.
        props.unavailable = rowNote != nullptr;
        const PropertyUi::Row row =
            p->match == "text.source"
                ? props.paintTextBox(painter, app, ref, rect, indent, pass.valueX, false)
                : props.paint(painter, app, ref, rect, indent, pass.valueX, false, z ? &*z : nullptr);
        // The height is taken from the row that was painted, because a text box needn't be as tall
        // as an ordinary row.
        pass.y += row.rect.height();
        props.unavailable = false;
        // Unavailable rows are drawn but not recorded in propertyRows, and they get neither a
        // gradient editor nor modifier rows.
        if (!rowNote) {
            propertyRows.push_back(row);
            if (core::isGradientProperty(p->match)) {
                pass.y += props.paintGradient(painter, app, ref, {l, pass.y, r - 8, pass.y + kRow}, indent + 10);
            }
            pass.y += props.paintModifiers(painter, app, ref, {l, pass.y, r - 8, pass.y + kRow}, indent, pass.valueX,
                                           false, propertyRows, {});
        }
        // The note goes below its row, and only where it differs from the one before: three
        // neighbouring rows with the same note show it once, under the first.
        if (rowNote && *rowNote && !sameNote(rowNote, previousNote)) note(rowNote);
        previousNote = rowNote;
    }
    pass.y += 4;
}

void EffectControlsPanel::paintCharStyling(ui::Painter& painter, Pass& pass) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = pass.left, r = pass.right, y = pass.y;
    const std::string key = pass.key("charStyling");
    const bool open = toggledGroups.contains(key);
    const ui::Rect row{l, y, r, y + kGroupRow};
    painter.fillRect(row, c.hoverTint);
    painter.icon(open ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed, {l + 8, y, l + 24, y + kGroupRow},
                 c.text3, 11);
    const char* label = "Character Styling";
    painter.text(label, {l + 28, y, r, y + kGroupRow}, ui::Font::BodyMedium, c.text, ui::Align::Left);
    const float x = l + 28 + painter.measure(label, ui::Font::BodyMedium) + 8;
    const core::ObjectId layer = pass.layer->id;
    AppState* state = &app;
    CharStyleUi* styles = &charStyles;
    // The button outlives this pass, so the callback captures the layer id and plain pointers by
    // value, never the pass. Its reference list stays empty because the character styles are reset
    // through the callback.
    resetButtons.push_back({ui::paintResetButton(painter, x, y, kGroupRow, hover), {}, [state, styles, layer] {
                                styles->reset(*state, layer);
                            }});
    groupRows.push_back({key, row});
    pass.y += kGroupRow;
    if (open) {
        pass.y += charStyles.paint(painter, app, layer, {l, pass.y, r - 8, pass.y + kRow}, kRow, 14, pass.valueX);
    }
    pass.y += 4;
}

// ---- The effect stack ----

void EffectControlsPanel::paintEffectStack(ui::Painter& painter, Pass& pass) {
    const ui::theme::Colors& c = ui::theme::colors();
    const core::Layer& layer = *pass.layer;
    const float start = pass.top + 40;
    if (layer.effects.empty()) {
        listEnd = pass.y;
        // Adding the scroll offset back makes the height independent of scrolling. With the top at
        // 0, an offset of 100 and a last position of 340, it is 340 + 100 - 40 + 8 = 408.
        contentHeight = pass.y + scrollY - start + 8;
        // The position is still where paintContent started it only if no group drew anything. A
        // layer without effects but with groups thus shows no message.
        if (pass.y == start - scrollY) {
            const float mid = ((pass.top + 34) + pass.bottom) / 2;
            painter.text("No effects on this layer", {pass.left, mid - 20, pass.right, mid}, ui::Font::BodyMedium,
                         c.text2, ui::Align::Center);
            painter.text("Double-click or drag one from Effects.", {pass.left, mid, pass.right, mid + 20},
                         ui::Font::Body, c.text3, ui::Align::Center);
        }
        return;
    }
    for (std::size_t i = 0; i < layer.effects.size(); ++i) {
        const core::EffectInstance& effect = layer.effects[i];
        // The header and the notes are painted for closed effects too, so a problem shows without
        // unfolding; only the parameters wait for the effect to be open.
        paintEffectHeader(painter, pass, effect, static_cast<std::int32_t>(i));
        const char* reason = core::effectUnavailable(app.project, layer, effect, pass.t, pass.comp);
        for (const Note& note : notesFor(effect, reason)) {
            const std::string shown = painter.elide(note.text, ui::Font::Small, bounds.width() - 40);
            painter.text(shown, {pass.left + 30, pass.y, pass.right - 10, pass.y + 20}, ui::Font::Small, note.color,
                         ui::Align::Left);
            pass.y += kNoteStep;
        }
        if (openEffects.contains(effect.id)) paintEffectParams(painter, pass, effect, reason != nullptr);
    }
    // Has to be set before the drop marker is drawn, as dropSlot measures against it.
    listEnd = pass.y;
    if (dragStarted) {
        const std::int32_t s = dropSlot();
        // A slot equal to the number of rows means "after the last effect" and has no row to take
        // its top from, so the end of the list is used.
        const float slotY = s < static_cast<std::int32_t>(fxRows.size()) ? fxRows[s].row.top : listEnd;
        painter.fillRect({pass.left + 4, slotY - 1, pass.right - 4, slotY + 1}, c.accent);
    }
    contentHeight = listEnd + scrollY - start + 8;
}

void EffectControlsPanel::paintEffectHeader(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect,
                                            std::int32_t index) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = pass.left, r = pass.right, y = pass.y;
    const ui::Rect row{l, y, r, y + kGroupRow};
    painter.fillRect(row, dragStarted && effect.id == dragEffect ? c.control : c.hoverTint);
    const bool open = openEffects.contains(effect.id);
    const ui::Rect twirl{l + 8, y, l + 24, y + kGroupRow};
    painter.icon(open ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed, twirl, c.text3, 11);
    const ui::Rect badge{l + 28, y + 5, l + 50, y + 21};
    painter.fillRRect(badge, 4, effect.enabled ? c.accent : c.controlHover);
    painter.text("fx", badge, ui::Font::MonoSmall, effect.enabled ? c.onAccent : c.text3, ui::Align::Center);

    // The name is drawn bright only if the effect is installed, usable on this layer at this time
    // and switched on. The badge shows the switch alone.
    const bool works = core::findEffect(effect.effect) &&
                       !core::effectUnavailable(app.project, *pass.layer, effect, pass.t, pass.comp);
    const std::string name = core::effectDisplayName(effect);
    painter.text(name, {l + 58, y, r - 36, y + kGroupRow}, ui::Font::BodyMedium,
                 effect.enabled && works ? c.text : c.text3, ui::Align::Left);
    const ui::Rect remove{r - 30, y + 2, r - 8, y + 24};
    painter.icon(ui::Icon::Close, remove, c.text3, 11);

    std::vector<core::PropertyRef> refs;
    for (const core::Property& p : effect.params) refs.push_back(pass.ref(p.match, effect.id));
    const float x = l + 58 + painter.measure(name, ui::Font::BodyMedium) + 8;
    resetButtons.push_back({ui::paintResetButton(painter, x, y, kGroupRow, hover), std::move(refs), {}});
    // One entry is added per effect, in stack order, whether it is open or not. dropSlot relies on
    // this when it uses positions in fxRows as places in the stack.
    fxRows.push_back({effect.id, row, twirl, badge, remove, index});
    pass.y += kGroupRow;
}

std::vector<EffectControlsPanel::Note> EffectControlsPanel::notesFor(const core::EffectInstance& effect,
                                                                     const char* reason) const {
    const ui::theme::Colors& c = ui::theme::colors();
    std::vector<Note> notes;
    // The notes come in a fixed order: not installed, then a message from the plug-in, then the
    // reason it can't be used here. More than one can appear at once.
    if (!core::findEffect(effect.effect)) {
        std::string text = "Not installed. Its settings are kept.";
        if (startsWith(effect.effect, "ofx.")) {
            // Drops the four characters of "ofx.", so "ofx.blur" is looked up as "blur". If no
            // known plug-in has that id, the general text above stays.
            const std::string pluginId = effect.effect.substr(4);
            for (const ofx::PluginInfo& plugin : ofx::knownPlugins()) {
                if (plugin.id != pluginId) continue;
                text = ofx::pluginEnabled(pluginId) ? "Can't be used: " + plugin.error
                                                    : "Turned off in Developer > OFX Plug-ins. Its settings are kept.";
            }
        } else if (oxp::isOxp(effect.effect)) {
            for (const oxp::BundleInfo& bundle : oxp::bundles()) {
                // The closing dot keeps one id from matching a longer one: bundle "ab" matches
                // "oxp.ab.glow" but not "oxp.abc.glow". Bundles without an id are passed over.
                if (bundle.id.empty() || !startsWith(effect.effect, "oxp." + bundle.id + ".")) continue;
                text = !bundle.error.empty() ? "Can't be used: " + bundle.error
                                             : "Turned off in Developer > Plug-ins. Its settings are kept.";
            }
        }
        notes.push_back({text, c.text3});
    }

    oxp::PluginMessage message = ofx::persistentMessage(effect.id.value);
    // The second host is asked only if the first has no text for this effect, so at most one
    // message is shown.
    if (message.text.empty()) message = oxp::persistentMessage(effect.id.value);
    if (!message.text.empty()) {
        const bool severe = message.level == "Error" || message.level == "Fatal";
        // The level is put in front only when there is one, which avoids a note that starts with a
        // bare colon.
        notes.push_back(
            {message.level.empty() ? message.text : message.level + ": " + message.text, severe ? c.danger : c.text2});
    }

    if (reason) notes.push_back({reason, c.text3});
    return notes;
}

bool EffectControlsPanel::paintParamGroupHeader(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect,
                                                const std::string& path, const std::string& groupTitle, float x) {
    const ui::theme::Colors& c = ui::theme::colors();
    const float l = pass.left, r = pass.right, y = pass.y;
    // The effect's id and the full path form the key, so groups of the same name in two effects,
    // or in two parents, fold separately.
    const std::string key = std::to_string(effect.id.value) + ":" + path;
    const bool open = toggledGroups.contains(key);
    painter.icon(open ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed, {l + 16 + x, y + 2, l + 32 + x, y + 24},
                 c.text2, 10);
    painter.text(groupTitle, {l + 36 + x, y + 2, r - 14, y + 24}, ui::Font::BodyMedium, c.text, ui::Align::Left);
    std::vector<core::PropertyRef> refs;
    for (const core::Property& p : effect.params) {
        const char* group = core::effectParamGroup(p.match);
        // A group's reset includes the groups nested in it. The slash matters: for "Edge" it takes
        // "Edge" and "Edge/Glow" but not "Edges".
        if (group && (group == path || startsWith(group, path + "/"))) refs.push_back(pass.ref(p.match, effect.id));
    }
    const float resetX = l + 36 + x + painter.measure(groupTitle, ui::Font::BodyMedium) + 8;
    resetButtons.push_back({ui::paintResetButton(painter, resetX, y + 2, 22, hover), std::move(refs), {}});
    groupRows.push_back({key, {l, y + 2, r, y + 24}});
    pass.y += kGroupRow;
    return open;
}

void EffectControlsPanel::paintEffectParams(ui::Painter& painter, Pass& pass, const core::EffectInstance& effect,
                                            bool dimmed) {
    const core::Layer& layer = *pass.layer;
    const float l = pass.left, r = pass.right;
    // Holds for all parameters of the effect and is cleared at the end, so that the next effect
    // starts afresh.
    props.unavailable = dimmed;
    std::optional<std::string> previousGroup;
    std::string lastTop;
    bool topOpen = true, groupOpen = true;
    float extra = 0;
    for (const core::Property& p : effect.params) {
        if (!core::effectParamShown(effect, p.match, pass.t, &layer, &app.project)) continue;
        if (core::hiddenForRenderer(layer, p.match, pass.comp, pass.t)) continue;
        const char* groupText = core::effectParamGroup(p.match);
        const std::optional<std::string> group = groupText ? std::optional<std::string>(groupText) : std::nullopt;
        // Within a run of the same group the answer from its header still holds. Hidden parameters
        // were skipped earlier, so they neither start a group nor end one.
        if (group == previousGroup) {
            if (!groupOpen) continue;
        } else {
            previousGroup = group;
            const std::string whole = group.value_or("");
            // Paths are split at the first slash: "Edge/Glow" gives the outer group "Edge" and the
            // inner title "Glow". Without a slash, npos makes substr return the whole name and
            // there is no inner group.
            const std::size_t slash = whole.find('/');
            const std::string top = whole.substr(0, slash);
            const bool sub = slash != std::string::npos;
            if (top != lastTop) {
                lastTop = top;
                // Parameters outside any group have an empty top name; they get no header and
                // always count as open.
                topOpen = top.empty() || paintParamGroupHeader(painter, pass, effect, top, top, 0);
            }
            // The inner header is drawn only inside an open outer group. Otherwise the inner group
            // takes over the closed state and its parameters are skipped.
            if (sub && topOpen) {
                groupOpen = paintParamGroupHeader(painter, pass, effect, whole, whole.substr(slash + 1), 12);
                extra = 12;
            } else {
                groupOpen = topOpen;
                extra = sub ? 12 : 0;
            }
            if (!groupOpen) continue;
        }

        const core::PropertyRef ref = pass.ref(p.match, effect.id);
        const core::EffectParamDesc* desc = core::findEffectParam(p.match);
        const float indent = extra + (group ? 24.0f : 14.0f);
        const ui::Rect rect{l, pass.y, r - 8, pass.y + kRow};
        // The second half of a pair has no row, since the first half draws both in its range row.
        if (desc && desc->pairSecond) continue;
        if (desc && desc->pairPartner) {
            const core::PropertyRef partner = pass.ref(desc->pairPartner, effect.id);
            propertyRows.push_back(props.paintRange(painter, app, ref, partner, desc->pairLabel ? desc->pairLabel : "",
                                                    rect, indent, pass.valueX, false));
            pass.y += kRangeRow;
            // A range row ends here, so it gets no feature rows, gradient or modifiers.
            continue;
        }
        std::optional<core::PropertyRef> companion;
        if (desc && desc->companion && *desc->companion) companion = pass.ref(desc->companion, effect.id);
        propertyRows.push_back(
            props.paint(painter, app, ref, rect, indent, pass.valueX, false, companion ? &*companion : nullptr));
        pass.y += kRow;

        // The feature rows some parameters carry.
        auto box = [&](float h) { return ui::Rect{l, pass.y, r - 8, pass.y + h}; };
        const std::string& m = p.match;
        if (m == "polyMask.path") {
            pass.y += props.paintMaskDrawButtons(painter, app, ref, box(26), 14);
        } else if (m == "aiMask.view" || m == "tracker.mode") {
            pass.y += props.paintTrackButtons(painter, app, ref, box(26), 14).first;
        } else if (m == "time.curve") {
            // The curve is drawn only while the effect is switched on and the layer's retiming
            // actually uses a curve; otherwise no height is added.
            if (effect.enabled && core::retimeOf(layer).curve) {
                pass.y += props.paintRetimeCurve(painter, app, pass.ref(""), l + 40, pass.y);
            }
        } else if (m == "time.interpolation") {
            pass.y += props.paintInterpolateButton(painter, app, ref, box(26), 24);
        } else if (m == "autocut.sensitivity") {
            pass.y += props.paintAutoCutButton(painter, app, ref, box(26), 24);
        } else if (m == "voiceover.speed") {
            pass.y += props.paintVoiceoverButton(painter, app, ref, box(26), 24);
        } else if (m == "voice.amount") {
            pass.y += props.paintVoiceNote(painter, app, ref, box(22), 24);
        } else if (m == "captions.language") {
            pass.y += props.paintCaptionsButton(painter, app, ref, box(26), 24);
        } else if (m == "markers.spacing") {
            pass.y += props.paintAutoMarkerButtons(painter, app, ref, box(26), 24);
        }
        if (desc && desc->gradient) pass.y += props.paintGradient(painter, app, ref, box(kRow), indent);
        pass.y += props.paintModifiers(painter, app, ref, box(kRow), indent, pass.valueX, false, propertyRows, {});
    }
    props.unavailable = false;
    pass.y += 4;
}

std::int32_t EffectControlsPanel::dropSlot() const {
    // Finds the gap nearest to the dragged position, counting the end of the list as one more gap
    // after the last row. With tops at 100 and 126, the end at 152 and a drag at 120, the
    // distances are 20, 6 and 32, so the slot is 1.
    std::int32_t best = 0;
    float bestDistance = 0;
    for (std::size_t i = 0; i <= fxRows.size(); ++i) {
        const float y = i < fxRows.size() ? fxRows[i].row.top : listEnd;
        const float distance = std::fabs(y - dragY);
        // The first gap is taken unconditionally to seed the search. The strict comparison gives a
        // tie to the upper gap: a drag at 113 between tops 100 and 126 yields slot 0.
        if (i == 0 || distance < bestDistance) {
            best = static_cast<std::int32_t>(i);
            bestDistance = distance;
        }
    }
    return fxRows.empty() ? 0 : best;
}

}  // namespace oxle::app
