// The fields and pickers in a root, put into their states by injected
// pointer, key and text events, as a user would.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/event.h"
#include "scenes.h"
#include "ui/color_picker.h"
#include "ui/list_picker.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"

namespace oxle::uishot {
namespace {

using ui::Align;
using ui::Font;
using ui::Painter;
using ui::Rect;

// Puts text fields, a colour picker and a list picker into particular states with injected events
// and paints each result once. A scene builds a root, adds widgets to a Stage or opens a popup,
// sends clicks and text through the root, and sets an overlay that captions the outcome. Positions
// to click are worked out from live bounds and measured text, so widgets must be placed before
// they are clicked. The colour picker scene paints two roots onto one canvas and switches a shared
// eyedropper hook between them, which makes its order of steps matter.
void click(ui::Root& root, float x, float y, int clicks = 1) {
    root.dispatch(pointer(platform::EventKind::MouseDown, x, y, clicks));
    root.dispatch(pointer(platform::EventKind::MouseUp, x, y, clicks));
}

// Sends the whole string as one Text event and names no target. The caller must first make the
// right widget ready for input: the hex entry is clicked, while the list picker is typed into as
// soon as it is open.
void typeText(ui::Root& root, const std::string& text) {
    platform::Event e;
    e.kind = platform::EventKind::Text;
    e.text = text;
    root.dispatch(e);
}

// `y` is the top of a line box 16 high, not the baseline, and `width` is added to `x` to get the
// right edge.
void caption(Painter& p, const std::string& text, float x, float y, float width) {
    p.text(text, {x, y, x + width, y + 16}, Font::Small, ui::theme::colors().text3, Align::Left);
}

// The appearance value is used directly as an index, so the list of names must keep the order of
// the appearance values and have an entry for each.
std::string appearanceName() { return ui::theme::appearanceNames()[static_cast<std::size_t>(ui::theme::appearance())]; }

// A panel to stand the widgets on.
class Stage : public ui::Widget {
public:
    explicit Stage(std::string heading) : title(std::move(heading)) {}
    void paint(Painter& p) override {
        const ui::theme::Colors& c = ui::theme::colors();
        p.fillRect(bounds, c.panel);
        p.text(title + " \xE2\x80\x94 " + appearanceName(), {24, 12, bounds.right - 24, 40}, Font::Title, c.text,
               Align::Left);
        // Children come last, since the panel fill above covers the whole bounds and would hide
        // them.
        paintChildren(p);
    }
    std::string title;
};

void paintFields(Painter& p, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<Stage>("Fields"));
    root.setSize(width, height);
    auto* focused = root.content()->add<ui::SearchField>();
    focused->searchStyle = true;
    focused->placeholder = "Search";
    focused->edit.text = "motion blur sample";
    // Edges again: 24 to 284 is a field 260 wide and 28 high, the same width its caption gets. The
    // right column starts 20 further on, at 304.
    focused->setBounds({24, 76, 284, 104});
    auto* elided = root.content()->add<ui::SearchField>();
    elided->searchStyle = true;
    elided->edit.text = "a long filter that does not fit into the field at all";
    elided->setBounds({24, 146, 284, 174});
    auto* empty = root.content()->add<ui::SearchField>();
    empty->placeholder = "Filter effects";
    empty->setBounds({304, 146, width - 24, 174});
    auto* rename = root.content()->add<ui::TextField>("Main Comp 1", nullptr, nullptr);
    rename->setBounds({304, 76, width - 24, 102});
    // The rename field first: a press elsewhere takes the search field's focus.
    // The rename field: the caret after "Main Comp", by a click.
    rename->edit.caret = rename->edit.anchor = 0;
    // The click lands where the measured text ends, counting on the text starting 6 inside the
    // field. The font must be the one the field draws with, or the caret would land beside another
    // letter.
    const float compX = rename->bounds.left + 6 + ui::measureText("Main Comp", Font::BodyMedium);
    click(root, compX, rename->bounds.centerY());
    // Double click on "blur" in the focused search field.
    const float blurX = focused->textRect().left + ui::measureText("motion bl", Font::Body);
    // The x measured for "motion bl" falls inside the word "blur", clear of its edges. A single
    // press and release with a click count of 2 stands for the double click.
    click(root, blurX, focused->bounds.centerY(), 2);
    root.overlay = [&](Painter& painter) {
        caption(painter, "search, focused, \"blur\" double-clicked", 24, 56, 260);
        caption(painter, "text field, caret after \"Main Comp\"", 304, 56, 260);
        caption(painter, "search, unfocused, elided", 24, 126, 260);
        caption(painter, "plain, empty: the placeholder", 304, 126, 260);
    };
    root.paint(p, 1);
}

void paintColorPicker(Painter& p, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<Stage>("Colour picker"));
    root.setSize(width, height);
    // eyedropper() returns a reference to a hook shared by the pickers. A callback that does
    // nothing is enough for the button to appear; it is set before the picker is built.
    ui::ColorPicker::eyedropper() = [](ui::ColorPicker::ColorCallback) {};
    auto picker = std::make_unique<ui::ColorPicker>(ui::Color4f{0.93f, 0.42f, 0.16f, 0.72f}, nullptr, nullptr);
    picker->showAlpha = true;
    picker->placeNear({24, 40, 124, 50}, {0, 0, width, height});
    ui::ColorPicker* editing = picker.get();
    root.openPopup(std::move(picker), false);
    // Into the hex entry, then three digits typed.
    const Rect hex = editing->hexField();
    // The entry's rectangle is asked of the picker after it has been placed, and the click has to
    // come before the text so that the digits go to the hex entry.
    click(root, hex.centerX(), hex.centerY());
    typeText(root, "3a8");
    root.overlay = [&](Painter& painter) {
        caption(painter, "alpha bar, hex entry being edited, eyedropper", 24, editing->bounds.bottom + 10, 300);
    };
    // Painted before the hook is cleared below, so this picker is still drawn with its eyedropper.
    root.paint(p, 1);

    // A second picker without the alpha bar and without the eyedropper.
    ui::ColorPicker::eyedropper() = nullptr;
    ui::Root second;
    // A bare widget instead of a Stage: a Stage fills its whole bounds and would paint over the
    // first picker, which is already on the canvas.
    second.setContent(std::make_unique<ui::Widget>());
    second.setSize(width, height);
    auto plain = std::make_unique<ui::ColorPicker>(ui::Color4f{0.25f, 0.55f, 0.95f, 1}, nullptr, nullptr);
    plain->placeNear({300, 40, 400, 50}, {0, 0, width, height});
    ui::ColorPicker* shown = plain.get();
    second.openPopup(std::move(plain), false);
    second.overlay = [&](Painter& painter) {
        caption(painter, "no alpha, no eyedropper", 300, shown->bounds.bottom + 10, 236);
    };
    second.paint(p, 1);
}

void paintListPicker(Painter& p, float width, float height) {
    ui::Root root;
    root.setContent(std::make_unique<Stage>("List picker"));
    root.setSize(width, height);
    const std::string stars = "Open Sans \xE2\x98\x85 Stars";
    std::vector<std::string> families{"DejaVu Sans", "DejaVu Sans Mono", "DejaVu Serif", "Geist",
                                      "Geist Mono",  "Open Sans",        stars,          "Open Sans Condensed"};
    // `stars` is captured by value, so the picker's copy of this function does not depend on the
    // local string. The Geist names take their faces from the UI's fonts; the starred name is
    // looked up as plain Open Sans, and the rest go by their own name.
    const auto faceFor = [stars](const std::string& family) -> ui::Typeface {
        if (family == "Geist") return ui::font(Font::Body).typeface;
        if (family == "Geist Mono") return ui::font(Font::Mono).typeface;
        if (family == stars) return ui::systemTypeface("Open Sans");  // has no star: drawn in the UI font
        return ui::systemTypeface(family);
    };
    auto picker = std::make_unique<ui::ListPicker>(std::move(families), "Open Sans", nullptr, faceFor);
    // The 40 kept free at the bottom holds the two captions: the lower one starts 20 below the
    // picker and is 16 high, so it ends at 36.
    picker->placeNear({24, 40, 124, 50}, {0, 0, width, height - 40});  // below the title when it fits
    ui::ListPicker* list = picker.get();
    root.openPopup(std::move(picker), false);
    typeText(root, "sans");
    // Read after typing, so it describes the filtered list. Five of the eight names contain
    // "sans", ignoring case.
    const Rect rows = list->listRect();
    // 30 + 15 aims at the middle of the second row, counting on rows 30 high, to show it hovered.
    root.dispatch(pointer(platform::EventKind::MouseMove, rows.centerX(), rows.top + 30 + 15));
    root.overlay = [&](Painter& painter) {
        caption(painter, "filtered by \"sans\", each row in its own face,", 24, list->bounds.bottom + 6, width - 48);
        caption(painter, "the starred one in the UI font: its face has no star", 24, list->bounds.bottom + 20,
                width - 48);
    };
    root.paint(p, 1);
}

}  // namespace

std::vector<Scene> fieldScenes() {
    return {
        {"fields", "search fields focused with a selection, elided and empty; a text field", 560, 200, paintFields},
        {"colorpicker", "the colour picker with alpha and an edited hex entry; one without", 580, 400,
         paintColorPicker},
        {"listpicker", "font families filtered, each row in its own face", 360, 560, paintListPicker},
    };
}

}  // namespace oxle::uishot
