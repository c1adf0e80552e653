// The timeline's top: the composition tabs in the panel header with their
// menu, the timecode and frame readout, and the toolbar with its buttons.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>

#include "app/state/app_state.h"
#include "app/state/preview.h"
#include "app/state/shortcuts.h"
#include "app/state/timecode.h"
#include "app/timeline/timeline_panel.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

ui::Icon icon(std::int32_t number) { return static_cast<ui::Icon>(number); }

// The toolbar's buttons in order: icon, command, separator after it.
struct ToolSpec {
    // The icon number is cast to ui::Icon when painted; command is the number that toolOn,
    // toolEnabled and shortcutOf switch on.
    std::int32_t icon;
    std::int32_t command;
    bool gap;
};
// The order must match tipsOf in paintHeaderLine, which is read with the same index. A button
// added or moved here needs its tip changed there too, along with both sizes of 19.
constexpr std::array<ToolSpec, 19> kTools{{
    {43, 15, false}, {58, 17, true},  {51, 14, true},  {50, 13, false}, {59, 18, true},  {40, 5, false}, {41, 6, true},
    {45, 8, false},  {46, 9, false},  {47, 10, true},  {35, 0, false},  {57, 16, false}, {36, 1, true},  {37, 2, false},
    {38, 3, true},   {49, 12, false}, {48, 11, false}, {39, 4, false},  {44, 7, false},
}};

// The shortcut command whose label a toolbar command shows; null for none.
const char* shortcutOf(std::int32_t command) {
    switch (command) {
        case 14: return "comp.marker";
        case 5: return "edit.undo";
        case 6: return "edit.redo";
        case 8: return "edit.copy";
        case 9: return "edit.paste";
        case 10: return "edit.duplicate";
        case 0: return "layer.split";
        case 1: return "layer.precompose";
        case 16: return "tool.rippleCut";
        default: return nullptr;
    }
}

}  // namespace

std::string timelineTimecode(std::int64_t frame, core::FrameRate rate) {
    // The fields are split by the nominal rate, while frameReadout shows the exact one.
    const std::array<std::int64_t, 4> parts = splitTimecode(frame, nominalRate(rate));
    char text[96];
    // The casts make each argument match %lld on platforms where std::int64_t is plain long.
    std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld:%02lld", static_cast<long long>(parts[0]),
                  static_cast<long long>(parts[1]), static_cast<long long>(parts[2]), static_cast<long long>(parts[3]));
    return text;
}

std::string frameReadout(std::int64_t frame, core::FrameRate rate) {
    char text[96];
    // The bytes C2 B7 are the middle dot in UTF-8. A rate of 30000/1001 reads 29.97 fps.
    std::snprintf(text, sizeof text, "Frame %lld \xC2\xB7 %.2f fps", static_cast<long long>(frame),
                  static_cast<double>(rate.num) / static_cast<double>(rate.den));
    return text;
}

// ---- The header line ----

bool TimelinePanel::toolOn(std::int32_t command) const {
    // Gives the lit state of the toggle buttons; a command without a case here is never lit.
    switch (command) {
        case 4: return app.snapping;
        case 7: return app.linked;
        case 11: return app.graphs;
        case 12: return app.preview && app.preview->enabled;
        case 13: return app.compactTimeline;
        case 16: return app.rippleCutOn;
        case 17: return app.scrubAudio;
        case 18: return app.tallTimeline;
        default: return false;
    }
}

bool TimelinePanel::toolEnabled(std::int32_t command) const {
    // The toggles and the volume button work at any time. The others need something to act on: a
    // step to undo or redo, a filled clipboard, or a selection.
    switch (command) {
        case 4:
        case 7:
        case 11:
        case 12:
        case 13:
        case 15:
        case 16:
        case 17:
        case 18: return true;
        case 5: return !app.undoSteps.empty();
        case 6: return !app.redoSteps.empty();
        // Selected keyframes can be copied as well as layers, so either kind of selection is
        // enough.
        case 8: return !app.selection().empty() || !keySelection.empty();
        case 9: return !app.clipboard.layers.empty() || !app.clipboard.keys.empty() || app.clipboard.pieces.has_value();
        default: return !app.selection().empty();
    }
}

// Draws the readouts on the left and the toolbar on the right. Each button painted also gets its
// entry in tips and toolButtons, with the same rectangle as on screen.
void TimelinePanel::paintHeaderLine(ui::Painter& painter, const Columns&) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float left = bounds.left, top = bounds.top, right = bounds.right;
    const core::FrameRate rate = app.frameRate();
    painter.text(timelineTimecode(app.currentFrame, rate), {left + 14, top, left + 174, top + 34}, ui::Font::MonoLarge,
                 colors.text, ui::Align::Left);
    painter.text(frameReadout(app.currentFrame, rate), {left + 150, top, left + 350, top + 34}, ui::Font::Body,
                 colors.text3, ui::Align::Left);

    const bool preview = app.preview && app.preview->enabled;
    // The toggles word their tips by their present state, so the list is built anew at each paint.
    const char* tipsOf[19] = {
        "Volume of what you hear (mouse wheel: louder / quieter)",
        app.scrubAudio ? "Audio scrubbing on: stepping or dragging the playhead plays each frame's sound"
                       : "Audio scrubbing off: the playhead moves silently",
        "Add Marker at the playhead",
        app.compactTimeline ? "Compact on: 3D, Mode, Track Matte and Parent hidden, wide time area"
                            : "Compact: hide 3D, Mode, Track Matte and Parent for a wide time area",
        app.tallTimeline
            ? "Fades on: tall layers - drag a bar's top corners in to fade its picture / sound, the dot on a ramp to "
              "bend it"
            : "Fades: tall layers with handles to fade picture and sound in and out",
        "Undo",
        "Redo",
        "Copy",
        "Paste",
        "Duplicate",
        "Split Layer",
        app.rippleCutOn
            ? "Ripple Cut on: click a layer at the playhead, move the playhead, click it again: cut out, gap closed"
            : "Ripple Cut: cut a stretch out of a layer and close the gap",
        "Pre-compose",
        "Trim In Point to Current Time",
        "Trim Out Point to Current Time",
        preview ? "Caching on: frames play from RAM (green bar)"
                : "Caching off: every frame is rendered live, nothing is kept",
        app.graphs ? "Curves on: animated properties show their value curve"
                   : "Curves off: show the value curves of animated properties",
        app.snapping ? "Snapping on: always snaps" : "Snapping off: hold Shift to snap",
        app.linked ? "Linked selection on: a video's picture and sound move and cut together"
                   : "Linked selection off: picture and sound are edited separately",
    };

    std::int32_t gaps = 0;
    for (const ToolSpec& spec : kTools) gaps += spec.gap ? 1 : 0;
    // The 612 px are 19 buttons of 30 px, 18 spaces of 2 px and 3 px of padding at each end; each
    // separator adds 9 px. With the 7 in kTools the bar is 675 px wide.
    const float width = 612.0f + 9.0f * static_cast<float>(gaps);
    painter.fillRRect({right - 14 - width, top + 3, right - 14, top + 35}, 10, colors.raised);
    float x = right - 14 - width + 3;
    for (std::size_t i = 0; i < kTools.size(); ++i) {
        ToolButton button;
        button.rect = {x, top + 6, x + 30, top + 32};
        button.icon = kTools[i].icon;
        button.tip = tipsOf[i];
        button.command = kTools[i].command;
        button.gap = kTools[i].gap;
        paintTool(painter, button);
        std::string tip = button.tip;
        if (const char* name = shortcutOf(button.command)) {
            const std::string label = shortcutLabel(name);
            if (!label.empty()) tip += "  " + label;
        }
        tips.emplace_back(button.rect, std::move(tip));
        // Moved last, after its rectangle and command were read for the tip; the separator below
        // is looked up in kTools instead.
        toolButtons.push_back(std::move(button));
        x += 32;
        if (kTools[i].gap) {
            // x already stands where the next button would begin, so the line sits within the 9 px
            // that the separator adds.
            painter.fillRect({x + 2.5f, top + 11, x + 3.5f, top + 27}, colors.hairline);
            x += 9;
        }
    }
}

void TimelinePanel::paintTool(ui::Painter& painter, const ToolButton& button) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const bool on = toolOn(button.command);
    const bool enabled = toolEnabled(button.command);
    // A disabled button does not react to the pointer: it gets neither the background nor the
    // brighter icon.
    const bool hovered = enabled && ui::rectContains(button.rect, hover);
    if (hovered || on) painter.fillRRect(button.rect, 8, colors.control);
    const ui::theme::Color color = on        ? colors.accent
                                   : enabled ? (hovered ? colors.text : colors.text2)
                                             : colors.textDisabled;
    painter.icon(icon(button.icon), button.rect, color, 15);
    // The volume button is never lit; a diagonal stroke shows that the sound is off, either muted
    // or with the volume at zero.
    if (button.command == 15 && (app.muted || app.volume <= 0)) {
        const ui::Rect& r = button.rect;
        painter.strokeLine({r.left + 8, r.bottom - 6}, {r.right - 8, r.top + 6}, colors.danger, ui::Stroke{1.6f});
    }
}

// ---- Composition tabs ----

bool TimelinePanel::paintHeader(ui::Painter& painter, const ui::Rect& header) {
    const ui::theme::Colors& colors = ui::theme::colors();
    // The hit areas are rebuilt at each paint, and headerMouseDown tests clicks against this list.
    compTabs.clear();
    std::vector<core::ObjectId>& tabs = app.openTabs;
    // Tabs of compositions that are no longer in the project go first. The active one is then
    // added if it has no tab, so opening it elsewhere is enough to make its tab appear.
    std::erase_if(tabs, [this](core::ObjectId comp) { return app.project.comp(comp) == nullptr; });
    if (app.project.comp(app.activeComp) && std::find(tabs.begin(), tabs.end(), app.activeComp) == tabs.end()) {
        tabs.push_back(app.activeComp);
    }
    if (tabs.empty()) return true;

    float x = header.left + 10;
    for (const core::ObjectId comp : tabs) {
        const core::Item* item = app.project.item(comp);
        const std::string name = item ? item->name : std::string("Comp");
        // Measured in the active tab's font for every tab, so a tab keeps its width when it
        // becomes active. The 54 px cover 28 px before the text, 24 px after it and 2 px to spare.
        // Tabs stop at 220 px, and a longer name is elided.
        const float natural = painter.measure(name, ui::Font::BodyMedium) + 54;
        const float w = std::min(natural, 220.0f);
        // Tabs that do not fit are neither drawn nor added to compTabs, so they cannot be clicked.
        if (x + w > header.right - 10) break;
        const ui::Rect tab{x, header.top + 7, x + w, header.top + 33};
        const bool active = comp == app.activeComp;
        const bool hovered = ui::rectContains(tab, hover);
        if (active) {
            painter.fillRRect(tab, 8, colors.control);
        } else if (hovered) {
            painter.fillRRect(tab, 8, colors.hoverTint);
        }
        painter.icon(icon(21), {x + 8, tab.top, x + 22, tab.bottom}, active ? colors.text : colors.text3, 13);
        const ui::Font font = active ? ui::Font::BodyMedium : ui::Font::Body;
        // A tab at its natural width holds the whole name (w - 54 would lose it to rounding).
        const std::string shown = natural <= w ? name : painter.elide(name, font, w - 54);
        painter.text(shown, {x + 28, tab.top, tab.right - 24, tab.bottom}, font, active ? colors.text : colors.text2,
                     ui::Align::Left);
        const ui::Rect close{tab.right - 22, tab.top + 5, tab.right - 6, tab.top + 21};
        if (active || hovered) {
            if (ui::rectContains(close, hover)) painter.fillRRect(close, 4, colors.controlHover);
            painter.icon(icon(25), close, colors.text3, 9);
        }
        compTabs.push_back({comp, tab, close});
        x += w + 4;
    }
    return true;
}

// Returns true when a tab took the click, even the active tab where nothing changes, and false
// when the pointer is on no tab.
bool TimelinePanel::headerMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    for (const CompTab& tab : compTabs) {
        if (!ui::rectContains(tab.tab, p)) continue;
        // The menu actions run after this call has returned, when compTabs may have been rebuilt,
        // so they capture this copy of the id and not the tab.
        const core::ObjectId comp = tab.comp;
        if (event.button == 3) {
            ui::Root* r = root();
            if (!r) return true;
            std::vector<ui::MenuItem> items;
            ui::MenuItem duplicate;
            duplicate.label = "Duplicate Composition";
            duplicate.action = [this, comp] {
                const core::ObjectId copy = app.duplicateComp(comp);
                // A zero id means that no copy was made, so nothing is opened or reported.
                if (copy.value == 0) return;
                app.openComp(copy, false, core::Time{});
                const core::Item* item = app.project.item(copy);
                app.say("Duplicated as " + (item ? item->name : std::string()));
            };
            items.push_back(std::move(duplicate));
            items.push_back(ui::menuSeparator());
            ui::MenuItem close;
            close.label = "Close";
            close.action = [this, comp] { app.closeComp(comp); };
            items.push_back(std::move(close));
            auto menu = std::make_unique<ui::Menu>(std::move(items));
            // The menu is placed within the content's bounds, or within the whole root when it has
            // no content.
            const ui::Rect area = r->content() ? r->content()->bounds : ui::Rect{0, 0, r->width(), r->height()};
            menu->placeAt(p, area);
            r->openPopup(std::move(menu), false);
            return true;
        }
        // The close box lies inside the tab, so it is tested first; otherwise a click on it in an
        // inactive tab would open the composition.
        if (ui::rectContains(tab.close, p)) {
            app.closeComp(comp);
        } else if (comp != app.activeComp) {
            app.openComp(comp, false, core::Time{});
        }
        return true;
    }
    return false;
}

// Only the position is stored; the tabs and buttons compare against it when they are painted.
void TimelinePanel::headerHover(ui::Point p) { hover = p; }

}  // namespace oxle::app
