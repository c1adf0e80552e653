// The widget gallery: controls in a root, with hover and press states made
// by injected pointer events, as a user would make them.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "scenes.h"
#include "ui/button.h"
#include "ui/dialog.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_area.h"
#include "ui/text_layout.h"

namespace oxle::uishot {
namespace {

using ui::Align;
using ui::Font;
using ui::Painter;
using ui::Rect;

// Shared by the column heads and notes of the button scene, so they keep one small font and one
// dim colour; the text starts at the left edge of r unless the caller passes another alignment.
void caption(Painter& p, const std::string& text, const Rect& r, Align align = Align::Left) {
    p.text(text, r, Font::Small, ui::theme::colors().text3, align);
}

// The order matters: paintButtons casts its column index straight to this type, so 0 to 3 must
// stay in step with its two arrays of state names and with its test for the disabled column.
enum class State { Normal, Hovered, Pressed, Disabled };

// One control in a root of its own, so that each keeps its own hover and
// press; the states come from events injected at the control's centre.
void paintInState(Painter& p, std::unique_ptr<ui::Widget> widget, State state, float width, float height) {
    // The root covers the whole scene rather than just the control, so the bounds set by the
    // caller are scene coordinates and serve unchanged for both the pointer events and the
    // painting.
    ui::Root root;
    root.setContent(std::make_unique<ui::Widget>());
    root.setSize(width, height);
    // The move leaves the parameter empty, so from here on the control is reached through the
    // pointer that adopt returns.
    ui::Widget* w = root.content()->adopt(std::move(widget));
    const float cx = w->bounds.centerX(), cy = w->bounds.centerY();
    // Disabled gets this move too, so that column shows a disabled control with the pointer over
    // it, not one left alone.
    if (state != State::Normal) root.dispatch(pointer(platform::EventKind::MouseMove, cx, cy));
    // The press follows the move to the same point, as with a real mouse, and no release is sent,
    // so the button is still held down when the root paints.
    if (state == State::Pressed) root.dispatch(pointer(platform::EventKind::MouseDown, cx, cy));
    root.paint(p, 1);
}

// Draws a grid of button styles against states, once per form, then a line of segmented controls
// beneath. Each button is built, placed and painted on its own through paintInState, so one cell's
// hover or press can't reach another.
void paintButtons(Painter& p, float width, float height) {
    const ui::theme::Colors& c = ui::theme::colors();
    p.fillRect({0, 0, width, height}, c.panel);
    p.text("Buttons \xE2\x80\x94 " + ui::theme::appearanceNames()[static_cast<std::size_t>(ui::theme::appearance())],
           {24, 12, width - 24, 40}, Font::Title, c.text, Align::Left);

    struct Row {
        const char* name;
        std::int32_t style;
        bool on;
    };
    // The style name doubles as the row's caption and as the label on its buttons. Toggle appears
    // twice because its look also depends on the on flag, which the other rows leave false.
    const std::array<Row, 6> rows{{{"Accent", ui::ButtonStyle::Accent, false},
                                   {"Contrast", ui::ButtonStyle::Contrast, false},
                                   {"Normal", ui::ButtonStyle::Normal, false},
                                   {"Flat", ui::ButtonStyle::Flat, false},
                                   {"Toggle off", ui::ButtonStyle::Toggle, false},
                                   {"Toggle on", ui::ButtonStyle::Toggle, true}}};
    const std::array<const char*, 4> states{"normal", "hovered", "pressed", "disabled"};
    // Shorter words for the icon form, whose columns are just 50 wide; they must keep the order of
    // the longer names.
    const std::array<const char*, 4> shortStates{"idle", "hover", "press", "off"};
    // left is the x of the first state column, column the step to the next one, and button the
    // width of the control itself, which has to stay below column to leave a gap. The icon form,
    // for example, puts 30 wide buttons at 1106, 1156, 1206 and 1256.
    struct Form {
        const char* name;
        float left;
        float column;
        float button;
        bool label;
        bool icon;
    };
    const std::array<Form, 3> forms{{{"label", 130, 110, 96, true, false},
                                     {"icon and label", 590, 124, 110, true, true},
                                     {"icon", 1106, 50, 30, false, true}}};
    // Row r starts at kTop + r * kRow, so the six rows begin at 80, 124 and so on up to 300, with
    // 14 free between them. The segmented controls take their position from the same numbers: sy
    // is 80 + 6 * 44 + 20 = 364.
    constexpr float kTop = 80, kRow = 44, kHeight = 30;
    for (const Form& f : forms) {
        caption(p, f.name, {f.left, 42, f.left + 4 * f.column, 56});
        for (std::size_t s = 0; s < states.size(); ++s) {
            const float x = f.left + static_cast<float>(s) * f.column;
            caption(p, f.label ? states[s] : shortStates[s], {x, 58, x + f.column, 72});
        }
    }
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const float y = kTop + static_cast<float>(r) * kRow;
        p.text(rows[r].name, {24, y, 124, y + kHeight}, Font::Body, c.text2, Align::Left);
        for (const Form& f : forms) {
            for (std::size_t s = 0; s < states.size(); ++s) {
                auto b = std::make_unique<ui::Button>();
                b->style = rows[r].style;
                b->on = rows[r].on;
                if (f.label) b->label = rows[r].name;
                b->hasIcon = f.icon;
                b->icon = ui::Icon::Plus;
                // Column 3 is State::Disabled. That state is set here on the button, since
                // paintInState has no event that could produce it.
                b->enabled = s != 3;
                const float x = f.left + static_cast<float>(s) * f.column;
                b->setBounds({x, y, x + f.button, y + kHeight});
                paintInState(p, std::move(b), static_cast<State>(s), width, height);
            }
        }
    }

    // Segmented controls: chosen by a click, in a wider track, and without labels.
    const float sy = kTop + static_cast<float>(rows.size()) * kRow + 20;
    caption(p, "segmented: third segment clicked; stretched to 420; no labels", {24, sy, 600, sy + 14});
    {
        // These three share one root, since just one of them receives events.
        ui::Root root;
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(width, height);
        auto* clicked = root.content()->add<ui::Segmented>();
        clicked->labels = {"Full", "Half", "Third", "Quarter"};
        // The labels are set before the width is asked for, and the bounds before segmentRect
        // below, which has to return the place where the segment is really drawn.
        clicked->setBounds({24, sy + 22, 24 + clicked->preferredWidth(), sy + 54});
        // Segments count from 0, so 2 is "Third". Its selection comes from the press and release
        // below, while the next control has its own set directly.
        const Rect third = clicked->segmentRect(2);
        root.dispatch(pointer(platform::EventKind::MouseDown, third.centerX(), third.centerY()));
        root.dispatch(pointer(platform::EventKind::MouseUp, third.centerX(), third.centerY()));
        auto* wide = root.content()->add<ui::Segmented>();
        wide->labels = {"Composition", "Layer", "Footage"};
        wide->selected = 1;
        // From 24 to 444 past the first control's right edge, which makes it 420 wide whatever its
        // labels would need.
        wide->setBounds({clicked->bounds.right + 24, sy + 22, clicked->bounds.right + 444, sy + 54});
        auto* empty = root.content()->add<ui::Segmented>();
        // No labels are given, so this shows how the control paints when it has no segments; the
        // width of 120 is fixed for that reason.
        empty->setBounds({wide->bounds.right + 24, sy + 22, wide->bounds.right + 144, sy + 54});
        root.paint(p, 1);
    }
}

// A settings dialog: a few value rows, a segmented choice and the two
// buttons at the bottom right.
class SettingsDialog : public ui::Dialog {
public:
    SettingsDialog() {
        title = "Composition Settings";
        size = {420, 264};
        resolution = add<ui::Segmented>();
        resolution->labels = {"Full", "Half", "Third", "Quarter"};
        resolution->selected = 1;
        cancel = add<ui::Button>();
        cancel->label = "Cancel";
        ok = add<ui::Button>();
        ok->label = "OK";
        ok->style = ui::ButtonStyle::Accent;
    }
    // Places the children within the dialog's content rectangle. The segmented control sits 84
    // below the top, just under the three text rows of 28 that paint() draws, so a change to the
    // rows must be made in both methods.
    void layout() override {
        const Rect c = content();
        resolution->setBounds({c.left + 110, c.top + 84, c.left + 110 + resolution->preferredWidth(), c.top + 114});
        // OK is at least 72 wide, so its short label doesn't make a tiny button; it is placed
        // first because Cancel is measured leftwards from its left edge.
        const float okWidth = std::max(ok->preferredWidth(), 72.0f);
        ok->setBounds({c.right - okWidth, c.bottom - 32, c.right, c.bottom});
        cancel->setBounds(
            {ok->bounds.left - 8 - cancel->preferredWidth(), c.bottom - 32, ok->bounds.left - 8, c.bottom});
    }
    // The base class paints first, so the row texts land on top of what it draws. The names and
    // values are plain text rather than child widgets.
    void paint(Painter& p) override {
        ui::Dialog::paint(p);
        const ui::theme::Colors& col = ui::theme::colors();
        const Rect c = content();
        const std::array<std::pair<const char*, const char*>, 3> rows{
            {{"Name", "Main Comp"}, {"Size", "1920 x 1080"}, {"Duration", "0:00:10:00"}}};
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const float y = c.top + static_cast<float>(i) * 28;
            p.text(rows[i].first, {c.left, y, c.left + 100, y + 24}, Font::Body, col.text2, Align::Left);
            // The name is ordinary text, while the size and duration are figures and use the
            // monospaced font.
            p.text(rows[i].second, {c.left + 110, y, c.right, y + 24}, i == 0 ? Font::Body : Font::Mono, col.text,
                   Align::Left);
        }
        p.text("Resolution", {c.left, c.top + 84, c.left + 100, c.top + 114}, Font::Body, col.text2, Align::Left);
    }
    // Kept so that layout() can place the children and paintDialog can find Cancel; the
    // constructor sets all three.
    ui::Segmented* resolution = nullptr;
    ui::Button* cancel = nullptr;
    ui::Button* ok = nullptr;
};

// Something to dim behind the dialog: a panel with a toolbar and rows.
class Backdrop : public ui::Widget {
public:
    // The coordinates count from 0, and bounds gives just the right and bottom edges, so this
    // widget is meant to sit at the origin.
    void paint(Painter& p) override {
        const ui::theme::Colors& c = ui::theme::colors();
        p.fillRect(bounds, c.window);
        p.card({12, 12, bounds.right - 12, bounds.bottom - 12}, 12, c.panel, true);
        p.text("Project", {28, 20, 300, 48}, Font::Heading, c.text, Align::Left);
        for (int i = 0; i < 8; ++i) {
            const float y = 96 + static_cast<float>(i) * 30;
            // Marks the third row, "Layer 3", as selected; it is drawn before the icon and text so
            // they stay visible. The bar ends at 420, or 24 short of the right edge in a narrow
            // scene.
            if (i == 2) p.fillRRect({24, y, std::min(bounds.right - 24, 420.0f), y + 26}, 6, c.selection);
            p.icon(i % 2 ? ui::Icon::Film : ui::Icon::Folder, {32, y, 52, y + 26}, c.text2, 14);
            p.text("Layer " + std::to_string(i + 1), {60, y, 400, y + 26}, Font::Body, c.text, Align::Left);
        }
        // The Import button and the text areas are children of this widget in their scenes;
        // painting them last keeps them above the card.
        paintChildren(p);
    }
};

void paintDialog(Painter& p, float width, float height) {
    ui::Root root;
    auto backdrop = std::make_unique<Backdrop>();
    auto* add = backdrop->add<ui::Button>();
    add->label = "Import";
    add->hasIcon = true;
    add->icon = ui::Icon::Plus;
    // The width depends on the label and icon, so both are set first. The right edge stays 40 from
    // the scene's edge.
    add->setBounds({width - 40 - add->preferredWidth(), 20, width - 40, 50});
    root.setContent(std::move(backdrop));
    root.setSize(width, height);
    auto dialog = std::make_unique<SettingsDialog>();
    // Taken before openPopup moves the dialog away; the hover below needs it to find Cancel, whose
    // bounds are set in the dialog's layout().
    SettingsDialog* d = dialog.get();
    dialog->centerIn({0, 0, width, height});
    root.openPopup(std::move(dialog), true);
    // The pointer rests on Cancel.
    root.dispatch(pointer(platform::EventKind::MouseMove, d->cancel->bounds.centerX(), d->cancel->bounds.centerY()));
    root.paint(p, 1);
}

ui::MenuItem item(const char* label, const char* detail = "") {
    ui::MenuItem m;
    m.label = label;
    m.detail = detail;
    return m;
}

void paintMenu(Painter& p, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<Backdrop>());
    root.setSize(width, height);
    std::vector<ui::MenuItem> rows;
    rows.push_back(item("New Composition", "Ctrl+N"));
    rows.push_back(item("Duplicate", "Ctrl+D"));
    ui::MenuItem off = item("Paste Keyframes", "Ctrl+V");
    off.enabled = false;
    rows.push_back(off);
    // One separator is enough: push_back copies it, so the same item is added three times.
    ui::MenuItem sep;
    sep.separator = true;
    rows.push_back(sep);
    ui::MenuItem check = item("Show Grid");
    check.checked = true;
    rows.push_back(check);
    ui::MenuItem on = item("Snapping", "S");
    on.switchStyle = true;
    on.checked = true;
    rows.push_back(on);
    ui::MenuItem offSwitch = item("Loop Playback");
    offSwitch.switchStyle = true;
    rows.push_back(offSwitch);
    rows.push_back(sep);
    for (const char* q : {"Full", "Half"}) {
        ui::MenuItem r = item(q);
        r.radio = true;
        // Compared as a std::string, because comparing two char pointers would test addresses
        // instead of the text.
        r.checked = std::string(q) == "Half";
        rows.push_back(r);
    }
    rows.push_back(sep);
    ui::MenuItem swatch = item("Label Colour");
    swatch.hasSwatch = true;
    swatch.swatch = {0.94f, 0.58f, 0.31f, 1};
    rows.push_back(swatch);
    ui::MenuItem motion = item("Motion Blur");
    motion.showsState = true;
    motion.stateOn = true;
    rows.push_back(motion);
    ui::MenuItem shy = item("Shy Layers");
    shy.showsState = true;
    rows.push_back(shy);
    ui::MenuItem more = item("Blend Mode");
    more.submenu = {item("Normal"), item("Multiply"), item("Screen"), item("Overlay"), item("Add", "+")};
    more.submenu[0].checked = true;
    // This row must stay last, since its submenu is found below by taking the final index.
    rows.push_back(more);
    auto menu = std::make_unique<ui::Menu>(std::move(rows));
    ui::Menu* m = menu.get();
    // The left edge is 290 from the right of the scene, 470 at a width of 760, which leaves little
    // room on that side for the submenu.
    m->placeAt({width - 290, 70}, {0, 0, width, height});
    root.openPopup(std::move(menu), false);
    // Onto the submenu's row (it opens to the left at the edge), then into it.
    const int moreRow = static_cast<int>(m->items.size()) - 1;
    const Rect r = m->itemRect(moreRow);
    root.dispatch(pointer(platform::EventKind::MouseMove, r.centerX(), r.centerY()));
    // The submenu is expected to open from the hover alone. If none is open, the scene is still
    // painted, just without it.
    if (ui::Menu* sub = m->openSubmenuMenu()) {
        // Index 2 is "Screen", so the highlight falls on a different row from the checked
        // "Normal".
        const Rect s = sub->itemRect(2);
        root.dispatch(pointer(platform::EventKind::MouseMove, s.centerX(), s.centerY()));
    }
    root.paint(p, 1);
}

void paintTextArea(Painter& p, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<Backdrop>());
    root.setSize(width, height);
    const ui::theme::Colors& c = ui::theme::colors();
    auto* editing = root.content()->add<ui::TextArea>();
    editing->font = Font::Mono;
    editing->minLines = 4;
    editing->text = "const speed = 4.5;\nwiggle(speed, 30)\n  + [0, time * 10];\n// position";
    editing->setBounds({width - 380, 96, width - 40, 96 + editing->preferredHeight()});
    auto* note = root.content()->add<ui::TextArea>();
    // The text has five lines, so this limit shows the cut. It is set before preferredHeight() is
    // asked, and no event is sent to this area, so it doesn't take the focus.
    note->maxLinesUnfocused = 3;
    note->text =
        "Notes for the client:\nswap the logo at 0:04\nwarmer grade on shot 3\nmusic fades at the end\ncheck captions";
    note->setBounds({width - 380, 240, width - 40, 240 + note->preferredHeight()});
    // Drag from "speed" on the second line into the third, then right-click
    // inside the selection.
    const auto pointAt = [editing](std::size_t line, const char* before) {
        return ui::Point{editing->bounds.left + editing->padX + ui::measureText(before, editing->font),
                         editing->bounds.top + editing->padY + 19 * static_cast<float>(line) + 9};
    };
    // Each string must repeat the start of its line in the text above, spaces included. The third
    // point lies after the first on the same line, so it falls inside the selection.
    const ui::Point from = pointAt(1, "wiggle("), to = pointAt(2, "  + [0, time"), inside = pointAt(1, "wiggle(spe");
    root.dispatch(pointer(platform::EventKind::MouseDown, from.x, from.y));
    root.dispatch(pointer(platform::EventKind::MouseMove, to.x, to.y));
    // The release ends the drag before the right button goes down, so that press isn't taken as
    // part of the selecting.
    root.dispatch(pointer(platform::EventKind::MouseUp, to.x, to.y));
    platform::Event right = pointer(platform::EventKind::MouseDown, inside.x, inside.y);
    right.button = 3;
    root.dispatch(right);
    // The captions are drawn from within root.paint. The lambda uses the colours and the two
    // areas, all of which are still alive at that call.
    root.overlay = [&c, editing, note](Painter& painter) {
        painter.text("focused, two lines selected, context menu",
                     {editing->bounds.left, editing->bounds.top - 22, editing->bounds.right, editing->bounds.top - 4},
                     Font::Small, c.text3, Align::Left);
        painter.text("unfocused, three of five lines",
                     {note->bounds.left, note->bounds.top - 22, note->bounds.right, note->bounds.top - 4}, Font::Small,
                     c.text3, Align::Left);
    };
    root.paint(p, 1);
}

}  // namespace

// Each entry gives a name, a description, the width and height, and the paint function. The sizes
// fit the fixed positions above: the last button column ends at 1306 of 1330, and the menu's place
// is what makes its submenu flip.
std::vector<Scene> widgetScenes() {
    return {
        {"buttons", "every button style in every state, icon and label forms, segmented controls", 1330, 460,
         paintButtons},
        {"dialog", "a modal dialog with title over content, the scrim behind it", 900, 600, paintDialog},
        {"menu", "every menu row kind, a disabled and a highlighted row, a submenu flipped left", 760, 560, paintMenu},
        {"textarea", "a focused text area with a selection and its menu; an unfocused one cut to three lines", 760, 420,
         paintTextArea},
    };
}

}  // namespace oxle::uishot
