// The text animator panel's input: presses on toggles, dropdowns, the
// swatch, numbers and chips, number drags with their undo step, the inline
// number editor, keys, the wheel, the cursor, the dropdown menus and Remove.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "app/panels/text_animator_values.h"
#include "app/state/app_state.h"
#include "platform/event.h"
#include "platform/window.h"
#include "ui/color_picker.h"
#include "ui/menu.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::app {

namespace oxta = core::oxta;
using Kind = TextAnimatorPanel::Kind;
using Id = TextAnimatorPanel::Id;

namespace {

constexpr float kClickSlop = 2;  // a press that moves no further is a click
constexpr double kFine = 0.1;    // the drag's step with the command key
constexpr double kCoarse = 10;   // its speed with Shift

// Popups are kept within the content's bounds, or within the whole root when it has no content.
ui::Rect placeArea(const ui::Root& root) {
    return root.content() ? root.content()->bounds : ui::Rect{0, 0, root.width(), root.height()};
}

// The number at the start of the text (leading white space and a "+"
// allowed, a comma read as the decimal point); empty when none is there or
// it is not finite.
std::optional<double> leadingNumber(std::string text) {
    // "1,5" reads as 1.5, and "1,234" as 1.234, not as a thousand.
    std::replace(text.begin(), text.end(), ',', '.');
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin != end && (*begin == ' ' || (*begin >= '\t' && *begin <= '\r'))) ++begin;
    // std::from_chars refuses a leading "+", so it is skipped here. In front of a "-" or at the
    // end of the text it stays, and "+-5" or a lone "+" then fails to parse.
    if (begin != end && *begin == '+' && begin + 1 != end && *(begin + 1) != '-') ++begin;
    double v = 0;
    // Stops at the first character that does not belong to the number, so "12 px" gives 12.
    const auto [stop, error] = std::from_chars(begin, end, v);
    // std::from_chars also accepts "inf" and "nan", which the finite test turns away. An overflow
    // such as "1e999" arrives as an error.
    if (error != std::errc{} || stop == begin || !std::isfinite(v)) return std::nullopt;
    return v;
}

}  // namespace

// Commits an open edit before anything else, whichever button was pressed, then looks for the row
// or chip under the pointer. A false return means the press hit nothing here.
bool TextAnimatorPanel::onMouseDown(const ui::MouseEvent& event) {
    // Read before endEdit, which clears editRow.
    const bool wasEditing = editRow != -1;
    endEdit(true);
    // The committed value may change which rows exist or are enabled, so the hit test below needs
    // fresh rectangles.
    if (wasEditing) layout();
    if (event.button != 1) return false;
    const ui::Point p{event.x, event.y};
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& row = rows[i];
        if (!row.enabled || row.kind == Kind::Header) continue;
        // A toggle takes presses over its whole row, label included; the other kinds take them on
        // the control alone.
        if (!ui::rectContains(row.kind == Kind::Toggle ? row.rect : row.control, p)) continue;
        switch (row.kind) {
            case Kind::Toggle: {
                // toggleOn is true only when all targets are on, so pressing a mixed toggle first
                // turns all of them on.
                const bool on = !toggleOn(row.id);
                const bool spoken = row.id == Id::Spoken;
                const std::size_t pi = static_cast<std::size_t>(shownParam());
                change(
                    [on, spoken, pi](oxta::Side& s) {
                        if (spoken) {
                            s.spoken = on;
                        } else {
                            s.params[pi].on = on;
                        }
                    },
                    "Text Animator");
                return true;
            }
            case Kind::Dropdown: openDropdown(static_cast<int>(i)); return true;
            case Kind::Swatch: pressSwatch(row); return true;
            // Arms the row without changing anything. onMouseMove turns the press into a drag, or
            // onMouseUp turns it into an edit. With several layers the drag starts from the first
            // one's value.
            case Kind::Number: {
                const std::vector<oxta::Setup> all = setups();
                pressedRow = static_cast<std::int32_t>(i);
                dragStartX = event.x;
                dragStartValue = all.empty() ? 0 : number(sideOf(all.front(), outSide()), row.id);
                dragging = false;
                return true;
            }
            case Kind::Header: break;
        }
    }
    // Without a text layer the chips are still laid out but take no press.
    if (targets().empty()) return false;
    for (const Chip& chip : chips) {
        if (!ui::rectContains(chip.rect, p)) continue;
        pressChip(chip);
        return true;
    }
    return false;
}

// Opens the colour picker on the first target's colour and joins all picks made in it into one
// transaction, which the closing callback ends.
void TextAnimatorPanel::pressSwatch(const Row& row) {
    ui::Root* r = root();
    if (!r) return;
    const std::vector<oxta::Setup> all = setups();
    ui::Color4f start{0, 0, 0, 1};
    if (!all.empty()) {
        const core::Color& c = sideOf(all.front(), outSide()).params[oxta::ParamColor].color;
        start = {static_cast<float>(c.r), static_cast<float>(c.g), static_cast<float>(c.b), 1};
    }
    // Opened only when none is running. colorTransaction records that this panel owns it, so
    // neither the callback nor the destructor ends one begun elsewhere.
    if (app.depth < 1) {
        app.beginTransaction("Text Animator Color");
        colorTransaction = true;
    }
    // The picker may outlive the panel. The destructor sets the shared pointer to null, and both
    // callbacks test it before touching the panel.
    const std::shared_ptr<TextAnimatorPanel*> handle = self_;
    auto picked = [handle](ui::Color4f c) {
        TextAnimatorPanel* panel = *handle;
        if (!panel) return;
        panel->change(
            [c](oxta::Side& s) {
                s.params[oxta::ParamColor].color = core::Color{c.r, c.g, c.b, 1};
            },
            "Text Animator");
    };
    auto closed = [handle] {
        TextAnimatorPanel* panel = *handle;
        if (!panel || !panel->colorTransaction) return;
        // Cleared before the transaction ends, so a second call of this callback returns early.
        panel->colorTransaction = false;
        if (panel->app.depth > 0) panel->app.endTransaction();
    };
    auto picker = std::make_unique<ui::ColorPicker>(start, std::move(picked), std::move(closed));
    picker->placeNear(row.control, placeArea(*r));
    r->openPopup(std::move(picker), false);
}

// On the User tab chip.index is a place in the user list for this side; on the Standard tab it
// indexes presetNames directly.
void TextAnimatorPanel::pressChip(const Chip& chip) {
    if (presetTab[side] == 1) {
        applyUser(chip.index);
        return;
    }
    const bool out = outSide();
    const std::vector<std::string>& names = oxta::presetNames(out);
    if (chip.index < 0 || chip.index >= static_cast<std::int32_t>(names.size())) return;
    const std::string name = names[static_cast<std::size_t>(chip.index)];
    change(
        [out, &name](oxta::Side& s) {
            // applyPreset works on a whole Setup while change hands over one Side. The side is
            // copied into a temporary setup, changed there and copied back, so the layer's other
            // side stays untouched.
            oxta::Setup setup;
            sideOf(setup, out) = s;
            oxta::applyPreset(setup, out, name);
            s = sideOf(setup, out);
        },
        "Text Animator Preset");
}

// Turns an armed press into a drag once it leaves the click distance, then sets the value from the
// total distance since the press.
void TextAnimatorPanel::onMouseMove(const ui::MouseEvent& event) {
    mouse = {event.x, event.y};
    // The rows are rebuilt on layout, so the stored index is checked against the present list.
    if (pressedRow < 0 || pressedRow >= static_cast<std::int32_t>(rows.size())) return;
    const float d = event.x - dragStartX;
    // Once set, dragging holds until release, even if the pointer comes back within 2 units of the
    // start.
    if (std::fabs(d) > kClickSlop && !dragging) {
        dragging = true;
        platform::beginEndlessDrag();
        // Begun at the first real movement, so a plain click leaves no empty step behind.
        if (app.depth < 1) {
            app.beginTransaction("Text Animator");
            dragTransaction = true;
        }
    }
    if (!dragging) return;
    const Id which = rows[static_cast<std::size_t>(pressedRow)].id;
    const SliderSpec spec = sliderSpec(which);
    const double fine = (event.mods & platform::kModCommand) != 0 ? kFine : 1;
    // Shift wins over command for the speed, while the rounding step below still follows command.
    const double speed = (event.mods & platform::kModShift) != 0 ? kCoarse : fine;
    const double quantum = spec.step * fine;
    // Rounds to whole steps from the start value, so errors do not add up over the drag. Delay
    // starting at 1.0 and moved 7 gives 1.7 plain, 1.07 with command and 8.0 with Shift. The step
    // must not be zero; the Number rows all have one in sliderSpec.
    const double v = quantum * std::round((dragStartValue + spec.step * static_cast<double>(d) * speed) / quantum);
    setValue(which, std::clamp(v, spec.min, spec.max));
}

// A release without a drag opens the inline editor on the pressed row. This runs before pressedRow
// is cleared, as beginEdit needs it.
void TextAnimatorPanel::onMouseUp(const ui::MouseEvent&) {
    if (pressedRow >= 0 && pressedRow < static_cast<std::int32_t>(rows.size()) && !dragging) beginEdit(pressedRow);
    // Ends only the transaction this drag began, and only if one is still open.
    if (dragTransaction) {
        dragTransaction = false;
        if (app.depth > 0) app.endTransaction();
    }
    pressedRow = -1;
    dragging = false;
}

bool TextAnimatorPanel::onWheel(const ui::MouseEvent& event) {
    // With content 500 high in a panel of 300, scroll stays within 0 to 200. The inner max keeps
    // the upper limit at 0 when everything fits, as std::clamp needs ordered limits.
    scroll = std::clamp(scroll - 40 * event.wheel, 0.0f, std::max(contentHeight - bounds.height(), 0.0f));
    return true;
}

void TextAnimatorPanel::onHover(bool in) {
    // Parks the pointer far outside, so no row or chip still tests as hovered.
    if (!in) mouse = {-1e9f, -1e9f};
}

platform::Cursor TextAnimatorPanel::cursorAt(ui::Point p) const {
    // Holds the resize cursor through a drag, even when the pointer has left the number.
    if (pressedRow >= 0 && pressedRow < static_cast<std::int32_t>(rows.size())) {
        return platform::Cursor::ResizeHorizontal;
    }
    for (const Row& row : rows) {
        if (row.enabled && row.kind == Kind::Number && ui::rectContains(row.control, p)) {
            return platform::Cursor::ResizeHorizontal;
        }
    }
    return platform::Cursor::Arrow;
}

// Handles Enter and Escape and leaves other keys to the caller. Naming a preset comes before an
// open number edit.
bool TextAnimatorPanel::onKey(const ui::KeyEvent& event) {
    const bool enter = event.key == platform::Key::Enter;
    if (!enter && event.key != platform::Key::Escape) return false;
    if (naming) {
        if (enter) {
            commitName();
        } else {
            naming = false;
        }
        return true;
    }
    if (editRow != -1) {
        endEdit(enter);
        return true;
    }
    return false;
}

// ---- The inline editor ----

void TextAnimatorPanel::beginEdit(int row) {
    if (row < 0 || row >= static_cast<int>(rows.size())) return;
    const Row& r = rows[static_cast<std::size_t>(row)];
    editRow = row;
    // Mixed values start from an empty text, so Enter without typing parses to nothing and leaves
    // the layers as they are.
    valueEditor->edit.text = mixed(r.id) ? std::string() : text(r.id);
    valueEditor->edit.caret = valueEditor->edit.anchor = valueEditor->edit.text.size();
    valueEditor->setBounds(r.control);
    valueEditor->visible = true;
    // The editor must hold the focus: paint commits and closes an edit whose editor has lost it.
    valueEditor->requestFocus();
}

// Closes the editor, and with commit set writes the number typed. Text that does not begin with a
// number changes nothing.
void TextAnimatorPanel::endEdit(bool commit) {
    if (editRow == -1) return;
    const int row = editRow;
    // Cleared before the focus moves, so a call that comes back here through the focus change
    // returns at once.
    editRow = -1;
    valueEditor->visible = false;
    // Gives the focus back to the panel only if the editor held it, so a focus moved elsewhere is
    // not pulled back.
    if (valueEditor->focused()) {
        if (ui::Root* r = root()) r->setFocus(this);
    }
    // The list may have become shorter since the edit began.
    if (!commit || row >= static_cast<int>(rows.size())) return;
    if (const std::optional<double> v = leadingNumber(valueEditor->edit.text)) {
        setValue(rows[static_cast<std::size_t>(row)].id, *v);
    }
}

// ---- Menus ----

void TextAnimatorPanel::openDropdown(int row) {
    ui::Root* r = root();
    if (!r || row < 0 || row >= static_cast<int>(rows.size())) return;
    const Row& dropdown = rows[static_cast<std::size_t>(row)];
    const Id which = dropdown.id;
    // When the layers differ no entry is checked. Param is the panel's own choice of what to show
    // and cannot be mixed.
    const bool mix = which != Id::Param && mixed(which);
    const std::vector<oxta::Setup> all = setups();
    const oxta::Setup first = all.empty() ? oxta::defaultSetup() : all.front();
    const bool out = outSide();
    const oxta::Side& s = sideOf(first, out);
    const std::int32_t pi = shownParam();
    const std::shared_ptr<TextAnimatorPanel*> handle = self_;
    // Wraps a setter into a menu action that goes through the shared handle, so a choice made
    // after the panel is gone does nothing.
    auto edit = [handle](std::function<void(oxta::Side&)> setter) {
        return [handle, setter = std::move(setter)] {
            if (TextAnimatorPanel* panel = *handle) panel->change(setter, "Text Animator");
        };
    };

    std::vector<ui::MenuItem> items;
    auto entry = [&](std::string label, bool checked, std::function<void()> action) {
        ui::MenuItem item;
        item.label = std::move(label);
        item.checked = checked;
        item.action = std::move(action);
        items.push_back(std::move(item));
    };
    switch (which) {
        case Id::Follower: {
            const std::vector<std::string>& names = oxta::followerNames();
            for (std::size_t i = 0; i < names.size(); ++i) {
                const auto mode = static_cast<std::int32_t>(i);
                entry(names[i], !mix && s.follower == mode, edit([mode](oxta::Side& side) { side.follower = mode; }));
            }
            break;
        }
        case Id::DelayPer: {
            const char* labels[] = {"per Follower", "per Letter"};
            for (std::int32_t i = 0; i < 2; ++i) {
                entry(labels[i], !mix && s.delayPer == i, edit([i](oxta::Side& side) { side.delayPer = i; }));
            }
            break;
        }
        case Id::Curve: {
            const std::vector<std::string>& names = oxta::curveNames(out, pi);
            const std::int32_t current = s.params[static_cast<std::size_t>(pi)].curve;
            for (std::size_t i = 0; i < names.size(); ++i) {
                // Curves are stored counting from 1, so the first name stands for curve 1; text()
                // takes the 1 off again.
                const auto curve = static_cast<std::int32_t>(i) + 1;
                entry(names[i], !mix && current == curve,
                      edit([curve, pi](oxta::Side& side) { side.params[static_cast<std::size_t>(pi)].curve = curve; }));
            }
            break;
        }
        // Switches which parameter the panel shows and edits no layer, so there is no call to
        // change. The side is captured when the menu opens and the choice goes to that side.
        case Id::Param: {
            const int shown = side;
            for (const std::int32_t index : oxta::paramOrder()) {
                entry(std::string(oxta::paramTitle(index)), index == pi, [handle, shown, index] {
                    if (TextAnimatorPanel* panel = *handle) panel->param[shown] = index;
                });
                items.back().showsState = true;
                // std::all_of is true for an empty list, hence the test in front. The mark shows
                // whether the parameter is on in all target layers.
                items.back().stateOn = !all.empty() && std::all_of(all.begin(), all.end(), [&](const oxta::Setup& x) {
                    return sideOf(x, out).params[static_cast<std::size_t>(index)].on;
                });
            }
            break;
        }
        default: return;
    }
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(dropdown.control, placeArea(*r));
    r->openPopup(std::move(menu), false);
}

// ---- Remove ----

void TextAnimatorPanel::remove() {
    const std::vector<core::ObjectId> ids = targets();
    if (ids.empty()) {
        app.say("Select the text layer(s) to clean up");
        return;
    }
    // The returned count picks the message, including the singular for one layer.
    const int n = app.removeTextAnimator(app.activeComp, ids);
    if (n == 0) {
        app.say("Nothing to remove");
    } else if (n == 1) {
        app.say("Text Animator removed from 1 layer");
    } else {
        app.say("Text Animator removed from " + std::to_string(n) + " layers");
    }
}

}  // namespace oxle::app
