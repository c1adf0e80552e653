// The timeline's column area: the rectangles of a pass, the column heads and
// each layer's row with its switches, label chip, name, menus and whips.
#include <algorithm>
#include <string>

#include "app/state/app_state.h"
#include "app/timeline/timeline_panel.h"
#include "core/eval/availability.h"
#include "core/eval/comp_helpers.h"
#include "ui/painter.h"

namespace oxle::app {
namespace {

// Lays out and paints the timeline's column heads and layer rows, and stores the rectangles it
// used so that other code can match the pointer against them. paintColumnHeads must run first,
// because it sets the rowsRect from which paintLayerRows takes its start and its clipping limits.
// For each layer in view, paintLayerRow fills a LayerRow with rectangles, draws into them, and
// empties those of controls the layer doesn't have. Disabled controls leave their reason in tips,
// with the zone it applies to. Hover and drag state is only read here, to choose colours.
ui::Icon rowIcon(std::int32_t number) { return static_cast<ui::Icon>(number); }

// The zone in which a row's check box counts as hovered and shows its tip.
ui::Rect switchZone(const ui::Rect& box) { return {box.left - 5, box.top - 4, box.right + 5, box.bottom + 4}; }

// Left and right edges included, bottom excluded.
bool insideField(const ui::Rect& r, ui::Point p) {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y < r.bottom;
}

}  // namespace

void TimelinePanel::paintColumnHeads(ui::Painter& painter, const Columns& c) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float left = bounds.left, top = bounds.top, right = bounds.right, bottom = bounds.bottom;
    // These four rectangles share edges: with bounds.top at 100, the head band runs from 134 to
    // 186 and the rows start at 186. The ruler is inset from the track area by 12 on the left and
    // 14 on the right.
    rulerRect = {c.trackLeft + 12, top + 34, right - 14, top + 86};
    trackRect = {c.trackLeft, top + 86, right, bottom};
    rowsRect = {left, top + 86, right, bottom};
    headRect = {left, top + 34, c.trackLeft, top + 86};
    painter.fillRect({left, top + 86, right, top + 87}, colors.hairline);
    painter.fillRect({c.trackLeft, top + 34, c.trackLeft + 1, bottom}, colors.hairline);

    const float y0 = top + 62, y1 = top + 86;
    painter.text("#", {left + 68, y0, left + 84, y1}, ui::Font::Small, colors.text3, ui::Align::Right);
    painter.text("Layer Name", {left + 104, y0, left + 224, y1}, ui::Font::Small, colors.text3, ui::Align::Left);
    // The compact layout has no columns between name and track. The shared rectangles are already
    // set by now, so leaving early affects only the captions.
    if (app.compactTimeline) return;
    painter.text("3D", {c.x3D, y0, c.x3D + 24, y1}, ui::Font::Small, colors.text3, ui::Align::Center);
    painter.text("Mode", {c.xMode + 6, y0, c.xMode + 86, y1}, ui::Font::Small, colors.text3, ui::Align::Left);
    painter.text("Track Matte", {c.xMatte + 2, y0, c.xMatte + 108, y1}, ui::Font::Small, colors.text3, ui::Align::Left);
    painter.text("Parent", {c.xParent + 2, y0, c.xParent + 108, y1}, ui::Font::Small, colors.text3, ui::Align::Left);
}

// Returns the y just below the last painted content, still in scrolled coordinates. With
// rowsRect.top at 186 and scrollY at 30, the first row starts at 157, and three collapsed rows of
// 22 return 223. Rows are appended to layerRows, so the list has to be empty when a pass begins or
// layers appear in it twice.
float TimelinePanel::paintLayerRows(ui::Painter& painter, const Columns& c) {
    const core::CompData* comp = app.project.comp(app.activeComp);
    // The extra 1 keeps an unscrolled first row clear of the hairline that paintColumnHeads draws
    // along the top of rowsRect.
    float y = rowsRect.top + 1 - scrollY;
    if (!comp) return y;
    const float h = app.tallTimeline ? 44.0f : 22.0f;
    layerRows.reserve(comp->layers.size());
    std::int32_t index = 0;
    for (const core::Layer& layer : comp->layers) {
        // Counted before the skip below, so a row's number stays its place in the comp however far
        // the list is scrolled.
        ++index;
        LayerRow row;
        row.id = layer.id;
        row.row = {bounds.left, y, bounds.right, y + h};
        const bool expanded = showsExpanded(layer.id);
        // A row wholly outside the view is stored with just its id and outer rectangle, which
        // keeps layerRows at one entry per layer in layer order. An expanded layer is never
        // skipped, since its own line can be above the view while the content under it is still
        // visible.
        if (!expanded && (y + h <= rowsRect.top || y >= rowsRect.bottom)) {
            layerRows.push_back(row);
            y += h;
            continue;
        }
        // This call fills in the row's rectangles, so it comes before the bar and key painters
        // that receive the row. The row is moved into the list only after its last use.
        paintLayerRow(painter, c, layer, index, y, row);
        paintLayerBar(painter, layer, row, y, h);
        if (!expanded) paintSummaryKeys(painter, layer, row);
        layerRows.push_back(std::move(row));
        y += h;
        if (expanded) y = paintExpanded(painter, c, layer, y);
    }
    return y;
}

// Works in two stages: every rectangle is laid out first, then the ones that don't apply are
// emptied as their controls are reached. The height expression must stay the same as in
// paintLayerRows, which advances by its own copy and ignores the value returned here.
float TimelinePanel::paintLayerRow(ui::Painter& painter, const Columns& c, const core::Layer& layer, std::int32_t index,
                                   float y, LayerRow& row) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const core::Project& project = app.project;
    const core::CompData* comp = project.comp(app.activeComp);
    const float left = bounds.left, right = bounds.right;
    const bool compact = app.compactTimeline;
    const float h = app.tallTimeline ? 44.0f : 22.0f;
    // Centres a 22-high band of controls in the row: the offset is 11 in a 44-high row and 0 in a
    // 22-high one.
    const float cy = y + (h - 22) / 2;

    row.row = {left, y, right, y + h};
    row.eye = {left + 8, cy, left + 30, cy + 22};
    row.audio = {left + 28, cy, left + 48, cy + 22};
    row.twirl = {left + 86, cy, left + 102, cy + 22};
    row.name = {left + 104, cy, compact ? c.trackLeft - 8 : c.x3D - 8, cy + 22};
    if (!compact) {
        row.threeD = {c.x3D + 5, cy + 4, c.x3D + 19, cy + 18};
        row.physics = {c.x3D + 15, cy + 4, c.x3D + 29, cy + 18};
        row.mode = {c.xMode, cy + 2, c.xMode + 84, cy + 20};
        row.matte = {c.xMatte + 18, cy + 2, c.xMatte + 108, cy + 20};
        row.parent = {c.xParent + 18, cy + 2, c.xParent + 108, cy + 20};
        row.matteWhip = {c.xMatte, cy + 4, c.xMatte + 14, cy + 18};
        // A physics layer gets no parent whip, in line with its parent menu, which is disabled
        // further down.
        if (!layer.physics) row.parentWhip = {c.xParent, cy + 4, c.xParent + 14, cy + 18};
    }

    // Highlights under the content.
    const ui::Rect highlight{left + 6, y + 1, right - 6, y + h - 1};
    if (app.isSelected(layer.id)) painter.fillRRect(highlight, 8, colors.selection);
    if (dragMode == DragWhip && whipTarget == layer.id) {
        painter.fillRect(row.row, ui::theme::withAlpha(colors.accent, 0x30));
    }
    if (app.draggingEffect) {
        const ui::Point at{static_cast<float>(app.dragEffectPos.x), static_cast<float>(app.dragEffectPos.y)};
        // The second test matters for a row partly scrolled under the heads: its rectangle reaches
        // beyond the rows area, and a pointer there must not light it up.
        if (ui::rectContains(row.row, at) && ui::rectContains(rowsRect, at)) {
            painter.fillRRect(highlight, 8, ui::theme::withAlpha(colors.accent, 0x38));
        }
    }

    const bool picture = hasPicture(layer);
    const bool sound = hasSound(layer);
    const ui::theme::Color dim = ui::theme::withAlpha(colors.text, 0x40);
    // Off takes precedence over hover, so a switched-off icon keeps its disabled colour under the
    // pointer.
    auto switchColor = [&](bool on, const ui::Rect& r) {
        if (!on) return colors.textDisabled;
        return ui::rectContains(r, hover) ? colors.text : colors.text2;
    };
    painter.icon(rowIcon(17), row.eye, picture ? switchColor(layer.visible, row.eye) : dim, 14);
    // Emptied only after the icon is drawn, because the dim icon still needs the rectangle for its
    // position.
    if (!picture) row.eye = {};
    painter.icon(rowIcon(43), row.audio, sound ? switchColor(layer.audio, row.audio) : dim, 14);
    if (!sound) row.audio = {};

    const float m = y + h / 2;
    const std::uint8_t type = core::layerType(project, layer);
    // Types above 14 share the last label colour used here: type 20 is drawn with entry 14.
    painter.fillRRect({left + 52, m - 5, left + 62, m + 5}, 3, colors.labels[std::min<std::size_t>(type, 14)]);
    painter.text(std::to_string(index), {left + 64, cy, left + 84, cy + 22}, ui::Font::Body, colors.text3,
                 ui::Align::Right);
    painter.icon(rowIcon(showsExpanded(layer.id) ? 16 : 15), row.twirl,
                 ui::rectContains(row.twirl, hover) ? colors.text : colors.text3, 11);

    // The name, or the rename field over it.
    if (nameField && nameLayer == layer.id) {
        // The bounds are set again on each paint, so the field follows its row when the list
        // scrolls or the columns change.
        nameField->setBounds({row.name.left - 4, cy + 3, row.name.right, cy + 19});
    } else {
        float textLeft = row.name.left;
        // Adjustment wins over Comp when both apply. With -1 no icon is drawn and the name starts
        // at the left edge instead of 20 further in.
        const std::int32_t glyph = layer.adjustment ? 30 : layer.kind == core::LayerKind::Comp ? 21 : -1;
        if (glyph >= 0) {
            painter.icon(rowIcon(glyph), {textLeft, cy, textLeft + 14, cy + 22}, colors.text2, 13);
            textLeft += 20;
        }
        // A narrow column can leave less than the icon's 20: a width of 15 would give -5, so the
        // room is held at 0.
        const float room = std::max(row.name.right - textLeft, 0.0f);
        painter.text(painter.elide(layer.name, ui::Font::BodyMedium, room), {textLeft, cy, row.name.right, cy + 22},
                     ui::Font::BodyMedium, layer.visible ? colors.text : colors.text3, ui::Align::Left);
    }
    if (compact) return h;

    // The 3D switch, or what stands in its place.
    if (!picture) {
        row.threeD = row.mode = row.matte = row.parent = row.matteWhip = row.parentWhip = {};
    } else if (core::isCameraOrLight(layer.kind)) {
        const bool camera = layer.kind == core::LayerKind::Camera;
        painter.icon(rowIcon(camera ? 31 : 32), {c.x3D + 2, cy, c.x3D + 22, cy + 22}, colors.text3, 13);
        row.threeD = row.mode = row.matte = row.matteWhip = {};
    } else if (layer.lineOf.value != 0) {
        painter.checkboxDisabled(row.threeD, false);
        tips.emplace_back(switchZone(row.threeD), "A joint's line lies where its joint is: 2D");
    } else if (layer.physics) {
        painter.checkboxDisabled(row.threeD, false);
        tips.emplace_back(switchZone(row.threeD), "Physics is 2D: turn Physics off to make it 3D");
    } else if (layer.adjustment) {
        row.threeD = {};
    } else if (core::alwaysThreeD(layer.kind)) {
        painter.checkboxDisabled(row.threeD, true);
        tips.emplace_back(switchZone(row.threeD), "Models, 3D Shapes and Particles exist in 3D only");
    } else {
        painter.checkbox(row.threeD, layer.threeD, ui::rectContains(switchZone(row.threeD), hover));
    }
    // Stands after the chain because a null still goes through it for its 3D switch. It keeps its
    // parent controls too.
    if (layer.kind == core::LayerKind::Null) row.mode = row.matte = row.matteWhip = {};

    // Pick whips.
    auto paintWhip = [&](const ui::Rect& r, bool parentWhip) {
        if (r.isEmpty()) return;
        const bool dragged = dragMode == DragWhip && whipLayer == layer.id && whipParent == parentWhip;
        painter.pickWhip(r, dragged || ui::rectContains(r.outset(3), hover) ? colors.accent : colors.text3);
    };
    paintWhip(row.matteWhip, false);
    paintWhip(row.parentWhip, true);

    // Menu fields.
    if (!row.mode.isEmpty()) {
        paintMenuField(painter, row.mode, std::string(core::blendModeName(layer.mode)),
                       layer.mode != core::BlendMode::Normal, core::blendModeUnavailable(layer, comp));
    }
    if (!row.matte.isEmpty()) {
        const bool set = layer.matte.value != 0;
        paintMenuField(painter, row.matte, set ? layerLabel(layer.matte) : std::string("No Matte"), set, nullptr);
    }
    if (!row.parent.isEmpty()) {
        const bool set = layer.parent.value != 0;
        // Tested in the same order as the 3D switch, so both controls give a joint's line the
        // joint's reason even if physics is on.
        const char* reason = layer.lineOf.value != 0 ? "A joint's line lies where its joint is: no parent"
                             : layer.physics         ? "A physics layer moves by itself: turn Physics off to parent it"
                                                     : nullptr;
        paintMenuField(painter, row.parent, set ? layerLabel(layer.parent) : std::string("None"), set, reason);
    }

    // The physics switch.
    if (!picture) {
        row.physics = {};
    } else if (layer.lineOf.value != 0) {
        painter.checkboxDisabled(row.physics, false);
        tips.emplace_back(switchZone(row.physics), "Drawn by a physics joint (its Line): set it there");
    } else {
        painter.checkbox(row.physics, layer.physics, ui::rectContains(switchZone(row.physics), hover));
    }
    return h;
}

// A null reason means the field is enabled. Any other value greys it, turns off its hover look and
// becomes its tip.
void TimelinePanel::paintMenuField(ui::Painter& painter, const ui::Rect& field, const std::string& text,
                                   bool highlighted, const char* reason) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool hovered = !reason && insideField(field, hover);
    painter.fillRRect(field, 6, hovered ? colors.control : colors.raised);
    const ui::theme::Color textColor = reason                   ? colors.textDisabled
                                       : highlighted || hovered ? colors.text
                                                                : colors.text3;
    // The 24 covers the left inset of 6, the 16 kept for the chevron and 2 to spare: an 84-wide
    // field gives the text 60.
    painter.text(painter.elide(text, ui::Font::Body, field.width() - 24),
                 {field.left + 6, field.top, field.right - 16, field.bottom}, ui::Font::Body, textColor,
                 ui::Align::Left);
    const ui::theme::Color chevron = reason ? colors.textDisabled : hovered ? colors.text2 : colors.text3;
    painter.icon(rowIcon(16), {field.right - 15, field.top, field.right - 3, field.bottom}, chevron, 9);
    if (reason) tips.emplace_back(field, reason);
}

// Sound-only layers are ruled out first, whatever their kind. A comp layer then depends on what
// its source comp holds, and every other kind counts as having a picture.
bool TimelinePanel::hasPicture(const core::Layer& layer) const {
    if (layer.streams == core::StreamsSound || core::isSoundLayer(app.project, layer)) return false;
    return layer.kind != core::LayerKind::Comp || core::compHasPicture(app.project, layer.source);
}

bool TimelinePanel::hasSound(const core::Layer& layer) const { return core::layerHasSound(app.project, layer); }

// Starts 2 past the track edge, clear of the 1-wide divider. Its top and bottom come from
// rowsRect, so they are those of the latest paintColumnHeads.
ui::Rect TimelinePanel::timeClip() const {
    return {columns().trackLeft + 2, rowsRect.top, bounds.right, rowsRect.bottom};
}

std::string TimelinePanel::layerLabel(core::ObjectId layer) const {
    const core::Layer* found = app.project.layer(app.activeComp, layer);
    if (!found) return "None";
    // The added 1 matches the numbers painted in the rows: a layer at index 2 named Sky reads "3.
    // Sky".
    return std::to_string(app.project.layerIndex(app.activeComp, layer) + 1) + ". " + found->name;
}

}  // namespace oxle::app
