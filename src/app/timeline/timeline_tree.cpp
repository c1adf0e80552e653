// What a layer shows below its row: the summary marks of a collapsed layer
// on its own row; for an expanded one its solo list, or the full group tree
// (Transform, contents with sub-groups and notes, the text animator summary,
// Geometry, Material, Physics, Character Styling and Effects with their
// parameter groups), each property row drawn by the row painter with its
// keyframe marks, value curve, expression and modifier rows.
#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "core/catalogue/effect_catalogue.h"
#include "core/catalogue/param_conditions.h"
#include "core/eval/availability.h"
#include "core/eval/layer_size.h"
#include "core/eval/property_applies.h"
#include "core/model/keyframes.h"
#include "core/model/retime.h"
#include "core/model/text_animator.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// The step between ordinary rows. Drawing, hit boxes and the advance of y share it, so they stay
// aligned.
constexpr float kRow = 22;
// The height of a row that edits a pair of parameters together, used in effectParams.
constexpr float kRangeRow = 80;
// The height kept under a driven property for its value curve. below reserves it even out of view,
// so the content height does not change with scrolling.
constexpr float kCurveArea = 68;
constexpr ui::theme::Color kTreeComponentColors[3] = {0xffe5675f, 0xff4fb38b, 0xff5e9eff};

bool isThreeD(const core::Layer& layer) { return layer.threeD || core::alwaysThreeD(layer.kind); }

// The group title of a property: the top title and the nested one of "Top/Nested".
std::string_view topOf(std::string_view group) { return group.substr(0, group.find('/')); }

// An empty title matches any property, even one without a group. Otherwise the title must match
// whole or up to a slash: "Fill" takes in "Fill" and "Fill/Edge" but not "Filler". A parent
// group's reset therefore covers its nested groups too.
bool inGroup(const char* group, std::string_view title) {
    if (title.empty()) return true;
    if (!group) return false;
    const std::string_view g(group);
    return g == title || (g.size() > title.size() && g.substr(0, title.size()) == title && g[title.size()] == '/');
}

// Whether the property's value has a curve: a number, a 2D point or a colour.
bool curvedType(const core::Property& property) {
    return std::holds_alternative<double>(property.value) || std::holds_alternative<core::Vec2>(property.value) ||
           std::holds_alternative<core::Color>(property.value);
}

// One expanded layer's pass through its tree.
class Tree {
public:
    // Holds references to the panel, columns and layer, so a Tree must not outlive the paint call
    // that makes it. Time and composition are read once here, so the whole pass judges visibility
    // at one moment. Members are initialised in declaration order, and comp and t need app before
    // them.
    Tree(TimelinePanel& panel, ui::Painter& painter, const TimelinePanel::Columns& c, const core::Layer& layer, float y)
        : panel(panel),
          app(panel.app),
          painter(painter),
          c(c),
          layer(layer),
          comp(app.project.comp(app.activeComp)),
          t(app.time()),
          y(y),
          left(panel.bounds.left),
          valueX(panel.bounds.left + 190) {}

    // Like full, returns the y below the last row, from which the caller can go on.
    float solo(const std::vector<std::string>& list);
    float full();

private:
    // Without an effect id the reference names a property of the layer itself.
    core::PropertyRef ref(const std::string& name, core::ObjectId effect = {}) const {
        return {app.activeComp, layer.id, effect, name};
    }
    // The band at the cursor over the left columns; the track area to the right is left for marks
    // and curves.
    ui::Rect row(float height = kRow) const { return {left, y, c.trackLeft, y + height}; }

    bool groupHeader(const std::string& title, bool disabled, const std::string& infix,
                     const std::vector<core::PropertyRef>& refs, const std::string& shown, float indent);
    void effectHeader(const core::EffectInstance& effect, bool withReset);
    void effectParams(const core::EffectInstance& effect);
    void soloRow(const core::Property& property, core::ObjectId effect);
    void note(const char* reason);
    // The property's keyframe marks and those of the property a reference names.
    void marks(const core::PropertyRef& r, const core::Property& property, float top);
    void marks(const core::PropertyRef* r, float top);
    float below(const core::PropertyRef& r);
    // Whether a band from y down `height` pixels meets the row area.
    bool inView(float top, float height) const {
        // Bands that merely touch the edge of the row area count as out of view.
        return top + height > panel.rowsRect.top && top < panel.rowsRect.bottom;
    }
    // A row out of view keeps its place but is not painted: its record has
    // the reference alone, so nothing of it takes a press.
    PropertyUi::Row paintRow(const core::PropertyRef& r, float indent, const core::PropertyRef* companion) {
        if (!inView(y, kRow)) return unpainted(r);
        return panel.props.paint(painter, app, r, row(), indent, valueX, true, companion);
    }
    static PropertyUi::Row unpainted(const core::PropertyRef& r) {
        PropertyUi::Row out;
        out.ref = r;
        return out;
    }

    void transformGroup();
    void contentsGroup(const std::vector<const core::Property*>& rest);
    void textAnimator();
    void geometryGroup(const std::vector<const core::Property*>& geometry);
    void materialGroup();
    void physicsGroup(const std::vector<const core::Property*>& physics);
    void charStyling();
    void effectsGroup();

    TimelinePanel& panel;
    AppState& app;
    ui::Painter& painter;
    const TimelinePanel::Columns& c;
    const core::Layer& layer;
    const core::CompData* comp;
    core::Time t;
    // The cursor: the top of the next row. Every group advances it by what it used, including rows
    // that are not painted, so later rows and the final height come out the same at any scroll
    // position.
    float y;
    float left;
    float valueX;
};

// Draws a title row, records its hit box and moves y past it, then returns whether the group is
// open. Callers leave out the contents of a closed group and must not advance y for the header
// themselves. A group without a stored key is closed.
bool Tree::groupHeader(const std::string& title, bool disabled, const std::string& infix,
                       const std::vector<core::PropertyRef>& refs, const std::string& shown, float indent) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // The layer id and infix keep equal titles apart. Layer 12 stores "12:Transform", while a
    // group "Edge" of effect 7 on it stores "12:7:Edge", so two effects with the same groups open
    // separately.
    const std::string key = std::to_string(layer.id.value) + ":" + infix + title;
    const bool open = panel.openGroups.count(key) > 0;
    const float g = left + indent;
    const bool hot = ui::rectContains({g - 4, y, g + 140, y + kRow}, panel.hover);
    painter.icon(static_cast<ui::Icon>(open ? 16 : 15), {g, y, g + 14, y + kRow}, hot ? colors.text : colors.text2, 10);
    // shown changes the visible text alone; the key keeps the full title, so nested groups of the
    // same name under different parents do not open together.
    const std::string& text = shown.empty() ? title : shown;
    painter.text(text, {g + 16, y, g + 176, y + kRow}, ui::Font::BodyMedium,
                 disabled ? colors.textDisabled : colors.text, ui::Align::Left);
    // Passing no references is how a caller leaves out the reset button. The button follows the
    // measured title, so it moves with the text's width.
    if (!refs.empty()) {
        const float x = g + 16 + painter.measure(text, ui::Font::BodyMedium) + 6;
        panel.resetButtons.push_back({ui::paintResetButton(painter, x, y, kRow, panel.hover), refs, {}});
    }
    panel.groupRows.push_back({key, {g - 4, y, c.trackLeft, y + kRow}});
    y += kRow;
    return open;
}

// Null and empty reasons take no space, so callers may pass on a lookup's result unchecked. The
// advance is the height paintNote reports.
void Tree::note(const char* reason) {
    if (!reason || !*reason) return;
    y += ui::paintNote(painter, reason, {left + 76, y, c.trackLeft - 8, y + kRow});
}

void Tree::marks(const core::PropertyRef& r, const core::Property& property, float top) {
    if (inView(top, kRow)) panel.paintKeyMarks(painter, r, property, false, top);
}

void Tree::marks(const core::PropertyRef* r, float top) {
    // A null reference stands for a property without a companion, which saves callers the test.
    if (!r) return;
    if (const core::Property* property = core::resolve(app.project, *r)) marks(*r, *property, top);
}

// Lays out what belongs under a property's row: curve area, expression, then modifier rows. It
// needs y already moved past the row itself and leaves it below the last part. A reference that
// does not resolve adds nothing.
float Tree::below(const core::PropertyRef& r) {
    const core::Property* property = core::resolve(app.project, r);
    if (!property) return 0;
    const ui::theme::Colors& colors = ui::theme::colors();
    const float top = y;
    float height = 0;
    // A curve area appears just for values that can change over time: through keys, an enabled
    // expression that is not empty, or modifiers. A constant value gets none.
    const bool driven = !property->keys.empty() || (property->expressionEnabled && !property->expression.empty()) ||
                        property->hasModifiers();
    // Out of view the area keeps its height but skips drawing the curve and fetching its samples.
    if (app.graphs && driven && curvedType(*property) && !inView(top, kCurveArea)) {
        height = kCurveArea;
    } else if (app.graphs && driven && curvedType(*property)) {
        const ui::Rect area{c.trackLeft + 2, top, panel.bounds.right, top + kCurveArea};
        painter.fillRect(area, ui::theme::withAlpha(colors.raised, 0x80));
        painter.fillRect({area.left, top + kCurveArea - 1, area.right, top + kCurveArea}, colors.hairline);
        panel.paintCurve(painter, r, *property, area, 255, true);
        // Without samples the range labels are left out, yet the area keeps its full height.
        if (const TimelinePanel::CurveSamples* samples = panel.curveSamples(r, *property)) {
            const std::int32_t n = samples->components;
            const char* letters[3] = {"X", "Y", "B"};
            // The limit of three matches the size of the letter and colour tables.
            for (std::int32_t i = 0; i < n && i < 3; ++i) {
                const float yi = top + 6 + 18.0f * static_cast<float>(i);
                // A single value needs no letter, so its range starts 16 pixels further left,
                // where the letter would stand.
                if (n > 1) {
                    painter.text(letters[i], {left + 90, yi, left + 104, yi + 16}, ui::Font::Small,
                                 kTreeComponentColors[i], ui::Align::Left);
                }
                char range[96];
                std::snprintf(range, sizeof range, samples->shown ? "%.3f \xE2\x80\x93 %.3f" : "%.4g \xE2\x80\x93 %.4g",
                              samples->lo[static_cast<std::size_t>(i)], samples->hi[static_cast<std::size_t>(i)]);
                const float x = n > 1 ? left + 106 : left + 90;
                painter.text(range, {x, yi, x + 160, yi + 16}, ui::Font::Small, colors.text3, ui::Align::Left);
            }
        }
        height = kCurveArea;
    }
    // height grows by what each part returns, so the next part is placed from top + height, and a
    // part that returns zero leaves no gap.
    height += panel.props.paintExpression(painter, app, r, {left, top + height, c.trackLeft, top + height + kRow}, 52,
                                          {c.trackLeft + 2, top + height, panel.bounds.right, top + height + kRow});
    // The modifiers' setting rows are added to propertyRows by the call itself; the callback
    // paints a setting's keyframe marks at the height of its row.
    height += panel.props.paintModifiers(
        painter, app, r, {left, top + height, c.trackLeft, top + height + kRow}, 52, valueX, true, panel.propertyRows,
        [this](const core::PropertyRef& setting, const core::Property& settingProperty, float rowTop) {
            panel.paintKeyMarks(painter, setting, settingProperty, false, rowTop);
        });
    y = top + height;
    return height;
}

// ---- Solo lists ----

void Tree::soloRow(const core::Property& property, core::ObjectId effect) {
    // The companion is a second property edited on the same row. An effect parameter's descriptor
    // names it; a layer property has one on a 3D layer, its Z part.
    std::optional<core::PropertyRef> companion;
    if (effect.value != 0) {
        const core::EffectParamDesc* desc = core::findEffectParam(property.match);
        // A button parameter has no value row, so nothing is drawn and y stays put.
        if (desc && desc->button) return;
        if (desc && desc->companion && *desc->companion) companion = ref(desc->companion, effect);
    } else if (isThreeD(layer)) {
        if (const char* z = core::transform::zCompanion(property.match)) companion = ref(z);
    }
    const core::PropertyRef r = ref(property.match, effect);
    // The row's top is kept because y moves on before below runs, while the marks of both
    // properties belong on the row itself.
    const float top = y;
    panel.propertyRows.push_back(paintRow(r, 52, companion ? &*companion : nullptr));
    marks(r, property, top);
    marks(companion ? &*companion : nullptr, top);
    y += kRow;
    below(r);
}

// Walks the entries soloProperties stored. The two names starting with "@" stand for groups found
// afresh at each paint; others name a transform property, and a name the layer does not have
// yields no row.
float Tree::solo(const std::vector<std::string>& list) {
    for (const std::string& entry : list) {
        if (entry == "@effects") {
            for (const core::EffectInstance& effect : layer.effects) {
                effectHeader(effect, false);
                // The header stays visible for a collapsed effect, so it can still be opened from
                // the solo display.
                if (panel.collapsedEffects.count(effect.id.value)) continue;
                // props.unavailable is state shared with the row painter. It is set for the
                // effect's rows and cleared right after them, or the rows that follow would be
                // painted as unavailable too.
                panel.props.unavailable = core::effectUnavailable(app.project, layer, effect, t, comp) != nullptr;
                for (const core::Property& p : effect.params) {
                    if (!core::effectParamShown(effect, p.match, t, &layer, &app.project)) continue;
                    if (core::hiddenForRenderer(layer, p.match, comp, t)) continue;
                    soloRow(p, effect.id);
                }
                panel.props.unavailable = false;
            }
        } else if (entry == "@animated") {
            for (const std::vector<core::Property>* list3 : {&layer.contents, &layer.transform, &layer.material}) {
                for (const core::Property& p : *list3) {
                    if (!core::showsAsAnimated(p)) continue;
                    // On a 3D layer the Z part is drawn on its main property's row and gets none
                    // of its own here.
                    if (isThreeD(layer) && core::transform::isZCompanion(p.match)) continue;
                    soloRow(p, {});
                }
            }
            for (const core::EffectInstance& effect : layer.effects) {
                for (const core::Property& p : effect.params) {
                    bool animated = core::showsAsAnimated(p);
                    // A parameter with no animation of its own still counts when its companion is
                    // animated, because the companion's value and marks sit on this parameter's
                    // row.
                    if (!animated) {
                        const core::EffectParamDesc* desc = core::findEffectParam(p.match);
                        if (desc && desc->companion) {
                            const core::Property* other = effect.param(desc->companion);
                            animated = other && core::showsAsAnimated(*other);
                        }
                    }
                    if (animated) soloRow(p, effect.id);
                }
            }
        } else if (const core::Property* p = layer.transformProperty(entry)) {
            // The rotation key's list names three properties; entries meant for 3D alone drop out
            // on a flat layer.
            if (core::transform::is3DOnly(entry) && !isThreeD(layer)) continue;
            soloRow(*p, {});
        }
    }
    return y;
}

// ---- The full tree ----

float Tree::full() {
    // Contents are sorted into three lists first because they are shown in groups that lie apart
    // in the tree. Order within a list follows the layer's own order.
    std::vector<const core::Property*> geometry, physics, rest;
    for (const core::Property& p : layer.contents) {
        if (core::isGeometryProperty(p.match)) {
            geometry.push_back(&p);
        } else if (p.match.starts_with("physics.")) {
            physics.push_back(&p);
        } else {
            rest.push_back(&p);
        }
    }
    // Each call starts at the y the one before left, so the order of calls is the order on screen.
    // A group that does not apply returns without moving y.
    transformGroup();
    contentsGroup(rest);
    textAnimator();
    geometryGroup(geometry);
    materialGroup();
    physicsGroup(physics);
    charStyling();
    effectsGroup();
    return y;
}

void Tree::transformGroup() {
    if (core::isSoundLayer(app.project, layer)) return;
    std::vector<core::PropertyRef> refs;
    // The reset covers the whole transform list, including properties that the loop below leaves
    // out for this layer.
    for (const core::Property& p : layer.transform) refs.push_back(ref(p.match));
    if (!groupHeader("Transform", false, "", refs, "", 44)) return;
    const bool threeD = isThreeD(layer);
    bool first = true;
    for (const core::Property& p : layer.transform) {
        if (!threeD && core::transform::is3DOnly(p.match)) continue;
        if (threeD && core::transform::isZCompanion(p.match)) continue;
        std::optional<core::PropertyRef> companion;
        if (threeD) {
            if (const char* z = core::transform::zCompanion(p.match)) companion = ref(z);
        }
        // Null means the property is usable; otherwise the text says why it is not.
        const char* reason = core::propertyUnavailable(layer, p.match, t, comp);
        const core::PropertyRef r = ref(p.match);
        const float top = y;
        // The flag is raised for the one paint call and lowered before anything else is drawn, so
        // it cannot leak into the next row.
        panel.props.unavailable = reason != nullptr;
        const PropertyUi::Row painted = paintRow(r, 52, companion ? &*companion : nullptr);
        panel.props.unavailable = false;
        marks(r, p, top);
        marks(companion ? &*companion : nullptr, top);
        y += kRow;
        // An unavailable row is drawn but not added to propertyRows, and it gets no curve,
        // expression or modifier rows.
        if (!reason) {
            panel.propertyRows.push_back(painted);
            below(r);
            if (companion) below(*companion);
        } else if (first) {
            note(reason);
        }
        first = false;
    }
}

// Shows the layer's remaining contents under one title, with a header wherever the property group
// changes. Group headers sit at indent 54 inside the title's 44.
void Tree::contentsGroup(const std::vector<const core::Property*>& rest) {
    if (rest.empty()) return;
    const std::string title = layer.adjustment                         ? std::string("Adjustment Layer")
                              : core::isSoundLayer(app.project, layer) ? std::string("Audio")
                                                                       : contentsGroupName(layer);
    std::vector<core::PropertyRef> refs;
    for (const core::Property* p : rest) refs.push_back(ref(p->match));
    if (!groupHeader(title, false, "", refs, "", 44)) return;

    std::string lastGroup;
    bool groupOpen = true;
    std::string lastReason;
    for (const core::Property* p : rest) {
        // Tested before the group change below, so a group whose properties are all hidden gets no
        // header.
        if (!core::propertyApplies(layer, *p, t) || core::hiddenForRenderer(layer, p->match, comp, t)) continue;
        const char* groupText = core::propertyGroup(p->match);
        const std::string group = groupText ? groupText : "";
        // Groups are recognised by a change from the previous shown property, so the properties of
        // a group have to lie next to each other in the list. If they did not, its header would
        // appear twice.
        if (group != lastGroup) {
            lastGroup = group;
            groupOpen = true;
            if (!group.empty()) {
                std::vector<core::PropertyRef> groupRefs;
                for (const core::Property* q : rest) {
                    if (inGroup(core::propertyGroup(q->match), group)) groupRefs.push_back(ref(q->match));
                }
                groupOpen = groupHeader(group, false, "", groupRefs, "", 54);
            }
        }
        if (!groupOpen) continue;
        const char* reason = core::propertyUnavailable(layer, p->match, t, comp);
        const core::PropertyRef r = ref(p->match);
        const float top = y;
        panel.props.unavailable = reason != nullptr;
        // The source text gets a box instead of a row. It is painted without the view test, since
        // its height comes from the painted result.
        const PropertyUi::Row painted = p->match == "text.source"
                                            ? panel.props.paintTextBox(painter, app, r, row(), 52, valueX, true)
                                            : paintRow(r, 52, nullptr);
        panel.props.unavailable = false;
        marks(r, *p, top);
        // A text box can be taller than a row. A row out of view has just its reference in the
        // record, so the minimum gives it the usual height.
        y += std::max(painted.rect.height(), kRow);
        if (reason) {
            // Neighbours with the same reason share one note under the first of them. An available
            // property in between clears lastReason, so the note is written again after it.
            if (*reason && lastReason != reason) note(reason);
            lastReason = reason;
            continue;
        }
        lastReason.clear();
        panel.propertyRows.push_back(painted);
        below(r);
        if (core::isGradientProperty(p->match)) {
            // The gradient editor comes after the rows from below and adds the height it reports;
            // it is indented further inside a group.
            y += panel.props.paintGradient(painter, app, r, {left, y, c.x3D + 33, y + kRow}, group.empty() ? 66 : 84);
        }
    }
}

// One summary row that does not open or close: the caption, then the active sides with their
// follower name and the titles of the parameters switched on.
void Tree::textAnimator() {
    if (!core::oxta::hasAnimator(layer)) return;
    const ui::theme::Colors& colors = ui::theme::colors();
    const ui::Rect zone{left + 40, y, c.trackLeft, y + kRow};
    const char* caption = "Text Animator";
    painter.text(caption, {left + 60, y, left + 220, y + kRow}, ui::Font::BodyMedium,
                 ui::rectContains(zone, panel.hover) ? colors.text : colors.text2, ui::Align::Left);
    const core::oxta::Setup setup = core::oxta::setupOf(layer);
    std::string summary;
    for (int side = 0; side < 2; ++side) {
        const core::oxta::Side& s = side == 0 ? setup.in : setup.out;
        // A side that is not active adds nothing, and the separator is written just when the other
        // side already has text.
        if (!core::oxta::active(s)) continue;
        if (!summary.empty()) summary += "   ";
        summary += side == 0 ? "In: " : "Out: ";
        const std::vector<std::string>& names = core::oxta::followerNames();
        // A follower index outside the name list leaves the name out and keeps the rest of the
        // summary.
        if (s.follower >= 0 && static_cast<std::size_t>(s.follower) < names.size()) {
            summary += names[static_cast<std::size_t>(s.follower)];
        }
        summary += " \xC2\xB7 ";
        bool firstParam = true;
        for (std::int32_t i = 0; i < 10; ++i) {
            if (!s.params[static_cast<std::size_t>(i)].on) continue;
            if (!firstParam) summary += ", ";
            summary += core::oxta::paramTitle(i);
            firstParam = false;
        }
    }
    const float x = left + 60 + painter.measure(caption, ui::Font::BodyMedium) + 10;
    // The summary is cut to the space left of the track area, whatever the number of parameters.
    painter.text(painter.elide(summary, ui::Font::Small, c.trackLeft - 8 - x), {x, y, c.trackLeft - 8, y + kRow},
                 ui::Font::Small, colors.text3, ui::Align::Left);
    // The hit box keeps the layer's id, so a press can be matched to the layer after this pass has
    // ended.
    panel.animatorRows.emplace_back(layer.id, zone);
    y += kRow;
}

void Tree::geometryGroup(const std::vector<const core::Property*>& geometry) {
    if (!isThreeD(layer) || geometry.empty() || core::hiddenInFlat(layer, "geometry.depth", comp, t)) return;
    // Depth stands in for the whole group: its reason applies to every geometry row.
    const char* groupReason = core::propertyUnavailable(layer, "geometry.depth", t, comp);
    std::vector<core::PropertyRef> refs;
    // With the group unavailable the list stays empty, and groupHeader then draws no reset button.
    if (!groupReason) {
        for (const core::Property* p : geometry) refs.push_back(ref(p->match));
    }
    if (!groupHeader("Geometry", groupReason != nullptr, "", refs, "", 44)) return;
    note(groupReason);
    for (const core::Property* p : geometry) {
        if (!core::propertyApplies(layer, *p, t)) continue;
        const core::PropertyRef r = ref(p->match);
        const float top = y;
        panel.props.unavailable = groupReason != nullptr;
        const PropertyUi::Row painted = paintRow(r, 52, nullptr);
        panel.props.unavailable = false;
        marks(r, *p, top);
        y += kRow;
        // The rows of an unavailable group keep their place and marks but are not recorded, so the
        // header's single note speaks for them.
        if (groupReason) continue;
        panel.propertyRows.push_back(painted);
        below(r);
    }
}

// Follows the pattern of contentsGroup, with a reason for the whole group added on top. The
// emission property decides that reason, while the test for flat display is the one geometryGroup
// uses.
void Tree::materialGroup() {
    if (!isThreeD(layer) || layer.material.empty() || core::hiddenInFlat(layer, "geometry.depth", comp, t)) return;
    const char* groupReason = core::propertyUnavailable(layer, "material.emission", t, comp);
    std::vector<core::PropertyRef> refs;
    if (!groupReason) {
        for (const core::Property& p : layer.material) refs.push_back(ref(p.match));
    }
    if (!groupHeader("Material", groupReason != nullptr, "", refs, "", 44)) return;
    note(groupReason);
    std::string lastGroup;
    bool groupOpen = true;
    std::string lastReason;
    for (const core::Property& p : layer.material) {
        if (!core::propertyApplies(layer, p, t) || core::hiddenForRenderer(layer, p.match, comp, t)) continue;
        const char* groupText = core::layerPropertyGroup(layer, p.match);
        const std::string group = groupText ? groupText : "";
        if (group != lastGroup) {
            lastGroup = group;
            groupOpen = true;
            if (!group.empty()) {
                std::vector<core::PropertyRef> groupRefs;
                // As for the title row, sub-groups of an unavailable group get no references and
                // so no reset button.
                if (!groupReason) {
                    for (const core::Property& q : layer.material) {
                        if (inGroup(core::layerPropertyGroup(layer, q.match), group)) groupRefs.push_back(ref(q.match));
                    }
                }
                groupOpen = groupHeader(group, groupReason != nullptr, "", groupRefs, "", 54);
            }
        }
        if (!groupOpen) continue;
        // The group's reason goes before a property's own; the property is asked just when the
        // group as a whole is usable.
        const char* reason = groupReason ? groupReason : core::propertyUnavailable(layer, p.match, t, comp);
        const core::PropertyRef r = ref(p.match);
        const float top = y;
        panel.props.unavailable = reason != nullptr;
        const PropertyUi::Row painted = paintRow(r, 52, nullptr);
        panel.props.unavailable = false;
        marks(r, p, top);
        y += kRow;
        // The group's note is already under the title, so the notes for single properties below
        // are skipped.
        if (groupReason) continue;
        if (reason) {
            if (*reason && lastReason != reason) note(reason);
            lastReason = reason;
            continue;
        }
        lastReason.clear();
        panel.propertyRows.push_back(painted);
        below(r);
    }
}

// Needs physics switched on for the layer as well as physics properties in its contents. Rows are
// recorded directly, with no test for a reason.
void Tree::physicsGroup(const std::vector<const core::Property*>& physics) {
    if (!layer.physics || physics.empty()) return;
    std::vector<core::PropertyRef> refs;
    for (const core::Property* p : physics) refs.push_back(ref(p->match));
    if (!groupHeader("Physics", false, "", refs, "", 44)) return;
    for (const core::Property* p : physics) {
        if (!core::propertyApplies(layer, *p, t)) continue;
        const core::PropertyRef r = ref(p->match);
        const float top = y;
        panel.propertyRows.push_back(paintRow(r, 52, nullptr));
        marks(r, *p, top);
        y += kRow;
        below(r);
    }
}

void Tree::charStyling() {
    if (layer.kind != core::LayerKind::Text) return;
    // The group appears just while this layer's focus is on character styling.
    if (app.focus(layer.id).first != AppState::ViewerFocus::CharStyle) return;
    // Kept because groupHeader moves y, and the reset button below belongs on the header's row.
    const float top = y;
    const bool open = groupHeader("Character Styling", false, "", {}, "", 44);
    const float x = left + 60 + painter.measure("Character Styling", ui::Font::BodyMedium) + 6;
    const core::ObjectId id = layer.id;
    AppState* state = &app;
    CharStyleUi* styles = &panel.charStyles;
    // This reset runs a callback, as there are no property references to restore. The callback
    // outlives this Tree, so it holds the id by value and pointers to the application state and
    // the panel's styles, not the Tree itself.
    panel.resetButtons.push_back({ui::paintResetButton(painter, x, top, kRow, panel.hover), {}, [state, styles, id] {
                                      styles->reset(*state, id);
                                  }});
    if (!open) return;
    y += panel.charStyles.paint(painter, app, layer.id, row(), kRow, 52, valueX);
}

void Tree::effectHeader(const core::EffectInstance& effect, bool withReset) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // Effects are stored when collapsed, the reverse of openGroups, so a new effect starts out
    // open.
    const bool collapsed = panel.collapsedEffects.count(effect.id.value) > 0;
    const ui::Rect twirl{left + 56, y, left + 72, y + kRow};
    painter.icon(static_cast<ui::Icon>(collapsed ? 15 : 16), twirl, colors.text3, 11);
    painter.text("fx", {left + 74, y, left + 94, y + kRow}, ui::Font::MonoSmall,
                 effect.enabled ? colors.value : colors.textDisabled, ui::Align::Left);
    const char* reason = core::effectUnavailable(app.project, layer, effect, t, comp);
    const std::string name = core::effectDisplayName(effect);
    painter.text(name, {left + 94, y, left + 94 + c.labelWidth - 104, y + kRow}, ui::Font::Body,
                 reason ? colors.textDisabled : colors.text, ui::Align::Left);
    const float nameWidth = painter.measure(name, ui::Font::Body);
    // The reason goes into a tooltip over the name's measured width instead of a note row;
    // paintOverlays shows it later in the same collected list.
    if (reason) panel.tips.emplace_back(ui::Rect{left + 94, y, left + 94 + nameWidth, y + kRow}, reason);
    // The solo display passes false and shows the header without a reset button.
    if (withReset) {
        std::vector<core::PropertyRef> refs;
        for (const core::Property& p : effect.params) refs.push_back(ref(p.match, effect.id));
        panel.resetButtons.push_back(
            {ui::paintResetButton(painter, left + 94 + nameWidth + 6, y, kRow, panel.hover), refs, {}});
    }
    // Records both the row and the arrow's box, so a press on the arrow can be told from one on
    // the rest of the row.
    panel.effectRows.push_back({layer.id, effect.id, row(), twirl});
    y += kRow;
}

// Draws an effect's parameters with up to two levels of groups. lastTop and lastGroup follow the
// list as it runs: going from "Light/Edge" to "Light/Core" keeps the "Light" header and adds just
// the nested one.
void Tree::effectParams(const core::EffectInstance& effect) {
    const std::string infix = std::to_string(effect.id.value) + ":";
    auto groupRefs = [&](std::string_view title) {
        std::vector<core::PropertyRef> refs;
        for (const core::Property& p : effect.params) {
            if (inGroup(core::effectParamGroup(p.match), title)) refs.push_back(ref(p.match, effect.id));
        }
        return refs;
    };
    std::string lastGroup, lastTop;
    bool topOpen = true, groupOpen = true;
    float extra = 0;
    for (const core::Property& p : effect.params) {
        if (!core::effectParamShown(effect, p.match, t, &layer, &app.project)) continue;
        if (core::hiddenForRenderer(layer, p.match, comp, t)) continue;
        const char* groupText = core::effectParamGroup(p.match);
        const std::string group = groupText ? groupText : "";
        if (group != lastGroup) {
            lastGroup = group;
            const std::string top(topOf(group));
            if (top != lastTop) {
                lastTop = top;
                // Parameters without a group count as open and get no header, as the test stops
                // before groupHeader is called.
                topOpen = top.empty() || groupHeader(top, false, infix, groupRefs(top), "", 74);
            }
            const bool nested = group.find('/') != std::string::npos;
            extra = nested ? 12.0f : 0.0f;
            groupOpen = topOpen;
            // A nested header is drawn just under an open parent; with the parent closed,
            // groupOpen is false too and its parameters are skipped.
            if (nested && topOpen) {
                // The full "Top/Nested" text goes into the key, and the part after the slash is
                // what the user reads.
                groupOpen = groupHeader(group, false, infix, groupRefs(group), group.substr(group.find('/') + 1), 86);
            }
        }
        if (!groupOpen) continue;
        const core::EffectParamDesc* desc = core::findEffectParam(p.match);
        // Companions and second halves of a pair are drawn on their partner's row, so a row of
        // their own would show them twice.
        if (desc && (desc->isCompanion || desc->button || desc->pairSecond)) continue;
        // Ungrouped parameters stand at 66, grouped ones at 84 and nested ones at 96.
        const float indent = (group.empty() ? 66.0f : 84.0f) + extra;
        const core::PropertyRef r = ref(p.match, effect.id);
        const float top = y;
        // Both values of a pair share one tall row and their marks one line. The row gets no curve
        // or expression rows below it.
        if (desc && desc->pairPartner) {
            const core::PropertyRef partner = ref(desc->pairPartner, effect.id);
            panel.propertyRows.push_back(inView(y, kRangeRow)
                                             ? panel.props.paintRange(painter, app, r, partner,
                                                                      desc->pairLabel ? desc->pairLabel : "",
                                                                      row(kRangeRow), indent, valueX, true)
                                             : unpainted(r));
            marks(r, p, top);
            marks(&partner, top);
            y += kRangeRow;
            continue;
        }
        std::optional<core::PropertyRef> companion;
        if (desc && desc->companion && *desc->companion) companion = ref(desc->companion, effect.id);
        panel.propertyRows.push_back(paintRow(r, indent, companion ? &*companion : nullptr));
        marks(r, p, top);
        marks(companion ? &*companion : nullptr, top);
        y += kRow;
        below(r);
        if (companion) below(*companion);

        // Some parameters carry extra buttons or an editor. They are chosen by name and placed
        // after below, so they follow any curve and expression rows; y grows by the height the
        // call reports.
        const std::string& m = p.match;
        const ui::Rect box{left, y, c.trackLeft, y + 26};
        if (m == "aiMask.view" || m == "tracker.mode") {
            y += panel.props.paintTrackButtons(painter, app, r, box, 66).first;
        } else if (m == "time.interpolation") {
            y += panel.props.paintInterpolateButton(painter, app, r, box, 84);
        } else if (m == "autocut.sensitivity") {
            y += panel.props.paintAutoCutButton(painter, app, r, box, 84);
        } else if (m == "voiceover.speed") {
            y += panel.props.paintVoiceoverButton(painter, app, r, box, 84);
        } else if (m == "captions.language") {
            y += panel.props.paintCaptionsButton(painter, app, r, box, 84);
        } else if (m == "markers.spacing") {
            y += panel.props.paintAutoMarkerButtons(painter, app, r, box, 84);
        } else if (m == "time.curve" && effect.enabled && core::retimeOf(layer).curve) {
            y += panel.props.paintRetimeCurve(painter, app, ref(""), left + 84, y);
        }
        if (desc && desc->gradient) {
            y += panel.props.paintGradient(painter, app, r, {left, y, c.x3D + 33, y + kRow}, indent);
        }
    }
}

void Tree::effectsGroup() {
    if (layer.effects.empty()) return;
    // The title has no reset button; the effects below carry their own.
    if (!groupHeader("Effects", false, "", {}, "", 44)) return;
    for (const core::EffectInstance& effect : layer.effects) {
        effectHeader(effect, true);
        if (panel.collapsedEffects.count(effect.id.value)) continue;
        // Covers all rows of the effect, and is cleared before the next effect's header so that
        // each effect is judged by itself.
        panel.props.unavailable = core::effectUnavailable(app.project, layer, effect, t, comp) != nullptr;
        effectParams(effect);
        panel.props.unavailable = false;
    }
}

}  // namespace

// Puts the keys of all the layer's properties on one line of its own row, so a collapsed layer
// still shows where it is animated.
void TimelinePanel::paintSummaryKeys(ui::Painter& painter, const core::Layer& layer, const LayerRow& row) {
    const float h = row.row.height();
    // Centres a band of 22 pixels, the height of a tree row: in a row 40 pixels high it starts 9
    // below the top.
    const float y = row.row.top + (h - 22) / 2;
    const core::ObjectId comp = app.activeComp;
    for (const std::vector<core::Property>* list : {&layer.contents, &layer.transform, &layer.material}) {
        for (const core::Property& p : *list) {
            if (!p.keys.empty()) paintKeyMarks(painter, {comp, layer.id, {}, p.match}, p, true, y);
        }
    }
    for (const core::EffectInstance& effect : layer.effects) {
        for (const core::Property& p : effect.params) {
            if (!p.keys.empty()) paintKeyMarks(painter, {comp, layer.id, effect.id, p.match}, p, true, y);
        }
    }
}

// Paints the rows below an expanded layer from y down and returns the y below the last one.
float TimelinePanel::paintExpanded(ui::Painter& painter, const Columns& c, const core::Layer& layer, float y) {
    Tree tree(*this, painter, c, layer, y);
    // find is used because indexing would add an empty entry for every layer painted. A solo list
    // with entries replaces the whole tree.
    const auto solo = soloProps.find(layer.id.value);
    if (solo != soloProps.end() && !solo->second.empty()) return tree.solo(solo->second);
    return tree.full();
}

}  // namespace oxle::app
