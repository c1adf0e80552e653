/*
 * Reads the style of the marked characters for six rows and writes gestures on those rows back as
 * style runs. In each pass beginFrame empties the hit list before paint refills it; mouseDown
 * looks a press up there and either opens a picker or arms the number gesture that mouseMove and
 * mouseUp carry on. Values come from baseOf and shownOf, where a character's own attribute wins
 * over the layer's. The typing field, the pickers and the menu outlive the press, so their
 * callbacks hold copies of the ids and byte ranges plus a reference to the state, which must
 * outlive them.
 */
#include "app/rows/char_style_rows.h"

#include "app/rows/value_text.h"
#include "app/state/app_state.h"
#include "core/eval/text_hooks.h"
#include "core/model/char_styles.h"
#include "platform/window.h"
#include "render/text/font_library.h"
#include "ui/color_picker.h"
#include "ui/fonts.h"
#include "ui/icons.h"
#include "ui/list_picker.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <utility>

namespace oxle::app {

namespace {

using Field = CharStyleUi::Field;
using ByteRanges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
using ui::Align;
using ui::Font;
using ui::Rect;

// Indexed by the enum value, so the order here and in the undo names must follow Field.
constexpr std::array<std::string_view, CharStyleUi::kFieldCount> kLabels{"Font",  "Style",    "Size",
                                                                         "Color", "Tracking", "Baseline Shift"};
constexpr std::array<std::string_view, CharStyleUi::kFieldCount> kUndoNames{
    "Change Character Font",  "Change Character Style",    "Change Character Size",
    "Change Character Color", "Change Character Tracking", "Change Baseline Shift"};
// The floor that setNumber puts under a size: a size of 12 dragged down by 40 ends at 0.1, not at
// -28.
constexpr double kSmallestSize = 0.1;

std::size_t indexOf(Field field) { return static_cast<std::size_t>(field); }

// Number fields share one kind of box that can be dragged or typed into; the other three open a
// popup instead.
bool isNumber(Field field) { return field == Field::Size || field == Field::Tracking || field == Field::BaselineShift; }

// The number a style gives a number field, when it sets it.
std::optional<double> numberOf(const core::CharStyle& style, Field field) {
    switch (field) {
        case Field::Size: return style.size;
        case Field::Tracking: return style.tracking;
        case Field::BaselineShift: return style.baselineShift;
        default: return std::nullopt;
    }
}

// The number a run starts from: its own, else the base style's (0 for baseline shift).
double effectiveNumber(const core::CharStyle& style, const core::TextStyle& base, Field field) {
    // An own value counts even when it equals the base. With a base size of 40, a run without a
    // size starts from 40 and a run with 12 starts from 12.
    if (const std::optional<double> own = numberOf(style, field)) return *own;
    if (field == Field::Size) return base.size;
    if (field == Field::Tracking) return base.tracking;
    return 0;
}

// Makes the number the style's own, so it no longer follows the base. Size alone has a floor;
// tracking and baseline shift may go negative. The other fields are left alone.
void setNumber(core::CharStyle& style, Field field, double v) {
    if (field == Field::Size) style.size = std::max(kSmallestSize, v);
    if (field == Field::Tracking) style.tracking = v;
    if (field == Field::BaselineShift) style.baselineShift = v;
}

// The marked ranges of the layer as byte offsets, negative ends at 0.
ByteRanges markedRanges(const AppState& state, core::ObjectId layer) {
    // Empty when another layer holds the marks. The ends are not cut at the text's length here, so
    // a caller that indexes the text or edits runs directly has to do that itself.
    ByteRanges out;
    if (state.charSelection.layer != layer.value) return out;
    for (const auto& [begin, end] : state.charSelection.ranges)
        out.emplace_back(static_cast<std::uint64_t>(std::max<std::int64_t>(0, begin)),
                         static_cast<std::uint64_t>(std::max<std::int64_t>(0, end)));
    return out;
}

// Applies the edit to copies of `runs` over each range cut at the text's length.
std::vector<core::StyleRun> editedRuns(std::vector<core::StyleRun> runs, const ByteRanges& ranges, std::uint64_t length,
                                       const std::function<void(core::CharStyle&)>& edit) {
    // With a length of 6, the range 3 to 10 becomes 3 to 6, and 8 to 10 collapses to 6 to 6. The
    // runs come in by value, so a caller can pass the same snapshot again for the next step of a
    // gesture.
    for (const auto& [begin, end] : ranges)
        core::changeCharStyle(runs, std::min(begin, length), std::min(end, length), edit);
    return runs;
}

// One decimal, so 12.34 reads 12.3. The typing field starts from this text too and doesn't see the
// digits beyond it.
std::string numberText(double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// Channels are clamped to 0 to 1 before scaling, which keeps each at two hex digits: 0.5 gives
// 127.5, rounds to 128 and prints as 80. Alpha is not part of the text.
std::string colorText(const core::Color& c) {
    const auto byte = [](double v) { return static_cast<int>(std::lround(std::clamp(v, 0.0, 1.0) * 255)); };
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "#%02X%02X%02X", byte(c.r), byte(c.g), byte(c.b));
    return buffer;
}

// The whole root area, which the popups get as the space to place themselves in.
Rect screenOf(const ui::Root& root) { return {0, 0, root.width(), root.height()}; }

}  // namespace

std::string_view CharStyleUi::label(Field field) { return kLabels[indexOf(field)]; }

std::string_view CharStyleUi::undoName(Field field) { return kUndoNames[indexOf(field)]; }

// The zero test keeps an unset layer id from matching a selection that has no layer either.
bool CharStyleUi::active(const AppState& state, core::ObjectId layer) {
    return layer.value != 0 && state.charSelection.layer == layer.value && !state.charSelection.ranges.empty();
}

// Evaluates the layer at the current time, so animated text and colour show their value at the
// playhead. The colour stays the white default of Base when the layer has no text colour property
// or its value is not a colour.
std::optional<CharStyleUi::Base> CharStyleUi::baseOf(const AppState& state, core::ObjectId layer) {
    const core::Layer* l = state.project.layer(state.activeComp, layer);
    if (l == nullptr || l->kind != core::LayerKind::Text) return std::nullopt;
    const core::Time t = state.time();
    Base base;
    base.style = core::textStyleAt(*l, t);
    if (const core::Property* color = l->contentsProperty("text.color")) {
        const core::Value v = color->valueAt(t);
        if (const auto* c = std::get_if<core::Color>(&v)) base.color = *c;
    }
    return base;
}

// Walks the marked bytes and folds one reading per character into the result. With two characters
// of size 12 and one of 20, the value is 12 and mixed is set. The walk runs for each field of each
// active paint.
CharStyleUi::Shown CharStyleUi::shownOf(const AppState& state, core::ObjectId layer, Field field) {
    Shown shown;
    if (!active(state, layer)) return shown;
    const std::optional<Base> base = baseOf(state, layer);
    if (!base) return shown;
    const std::string& text = base->style.text;
    for (const auto& [begin, end] : markedRanges(state, layer)) {
        // The marks may reach past the text, for instance when it got shorter at the current time.
        // A range that begins at or after the cut is not read at all.
        const std::uint64_t stop = std::min<std::uint64_t>(end, text.size());
        for (std::uint64_t i = begin; i < stop; ++i) {
            const auto byte = static_cast<unsigned char>(text[i]);
            // Continuation bytes are skipped so that a character of several bytes is read once, at
            // its lead byte. Newlines are skipped so that their style can't turn a row to Mixed.
            if ((byte >= 0x80 && byte <= 0xBF) || byte == '\n') continue;
            const core::CharStyle style = core::charStyleAt(base->style.charStyles, i);
            // The switch fills just the member that belongs to the field. The others keep their
            // defaults in both readings, so the comparison below can test all three without
            // knowing the field.
            Shown one;
            switch (field) {
                case Field::Font:
                    one.overridden = style.font.has_value();
                    one.text = style.font.value_or(base->style.font);
                    break;
                case Field::Style:
                    one.overridden = style.style.has_value();
                    one.text = style.style.value_or(base->style.style);
                    break;
                case Field::Color:
                    one.overridden = style.color.has_value();
                    one.color = style.color.value_or(base->color);
                    break;
                default:
                    one.overridden = numberOf(style, field).has_value();
                    one.value = effectiveNumber(style, base->style, field);
                    break;
            }
            // One character with its own value is enough, even when the rest inherit.
            shown.overridden = shown.overridden || one.overridden;
            // The first character read sets what is shown, and later ones are compared with it.
            // What counts is the resulting value, so an own size of 12 beside an inherited 12 is
            // not mixed. Numbers closer than 1e-9 are the same.
            if (!shown.has) {
                shown.has = true;
                shown.value = one.value;
                shown.text = one.text;
                shown.color = one.color;
            } else if (std::abs(one.value - shown.value) > 1e-9 || one.text != shown.text || one.color != shown.color) {
                shown.mixed = true;
            }
        }
    }
    return shown;
}

void CharStyleUi::beginFrame() {
    // The field's callbacks just set the flag, because releasing the field inside its own callback
    // would destroy it while it is still running. The removal waits for the next pass.
    if (editor != nullptr && editFinished) {
        if (host != nullptr) host->release(editor);  // destroyed here
        editor = nullptr;
        editFinished = false;
    }
    rows.clear();
}

bool CharStyleUi::under(const Rect& box) const { return ui::rectContains(box, mouse); }

// Lays the rows out downwards from the top of the area. Without marked characters a hint takes one
// more row above the six, so at a row height of 22 the result is 154 instead of 132.
float CharStyleUi::paint(ui::Painter& painter, AppState& state, core::ObjectId layer, const Rect& area, float rowHeight,
                         float indent, float valueX) {
    const ui::theme::Colors& colors = ui::theme::colors();
    const float L = area.left;
    const float R = area.right;
    const float H = rowHeight;
    const float X = valueX;
    const float labelLeft = L + indent + 24;
    const bool on = active(state, layer);
    float y = area.top;
    if (!on) {
        const std::string hint =
            painter.elide("Mark characters in the viewer with Style", Font::Body, std::max(0.0f, R - L - indent - 30));
        painter.text(hint, {labelLeft, y, R - 6, y + H}, Font::Body, colors.text3, Align::Left);
        y += H;
    }
    const bool hasBase = baseOf(state, layer).has_value();
    for (std::int32_t i = 0; i < kFieldCount; ++i, y += H) {
        const auto field = static_cast<Field>(i);
        painter.text(painter.elide(label(field), Font::Body, std::max(0.0f, X - labelLeft - 6)),
                     {labelLeft, y, X - 6, y + H}, Font::Body, on ? colors.text2 : colors.textDisabled, Align::Left);
        // Without a base the default Shown is used, so no row reads a layer that is gone or is not
        // text.
        const Shown shown = on && hasBase ? shownOf(state, layer, field) : Shown{};
        std::string value = "\xE2\x80\x93";
        if (on) {
            if (shown.mixed) {
                value = "Mixed";
            } else if (isNumber(field)) {
                value = numberText(shown.value);
            } else if (field == Field::Color) {
                value = colorText(shown.color);
            } else {
                value = shown.text;
            }
        }
        // Accent marks a value that some marked character sets itself; the dimmer ink means it is
        // inherited throughout.
        const ui::theme::Color ink = !on ? colors.textDisabled : shown.overridden ? colors.accent : colors.text3;
        Rect box;
        if (isNumber(field)) {
            // At least 44 wide, else the measured text plus the 7 of inset on both sides.
            const float w = std::max(44.0f, painter.measure(value, Font::Mono) + 14);
            box = {X, y + 3, X + w, y + H - 3};
            // The open typing field stands in for the drawn box. Its bounds are set again in each
            // pass so that it follows the row when the layout moves.
            if (editor != nullptr && editRow.layer == layer && editRow.field == field) {
                editor->setBounds({X, box.top, X + std::max(64.0f, w + 16), box.bottom});
            } else {
                // The dragged row stays lit although the pointer leaves its box during the drag.
                const bool hot = on && (under(box) || (dragging && pressRow.layer == layer && pressRow.field == field));
                painter.fillRRect(box, 6, hot ? colors.control : colors.raised);
                painter.text(value, {box.left + 7, box.top, box.right - 7, box.bottom}, Font::Mono, ink, Align::Right);
            }
        } else if (field == Field::Color) {
            // The hit box is the swatch alone; the hex text to its right doesn't take presses. A
            // mixed row gets the neutral fill, since no single colour stands for it.
            box = {X, y + 4, X + 30, y + H - 4};
            painter.fillRRect(box, 6,
                              on && !shown.mixed
                                  ? ui::toColor({static_cast<float>(shown.color.r), static_cast<float>(shown.color.g),
                                                 static_cast<float>(shown.color.b), static_cast<float>(shown.color.a)})
                                  : colors.raised);
            painter.strokeRRect(box, 6, under(box) ? colors.text3 : colors.hairline, 1);
            painter.text(value, {box.right + 8, y, box.right + 88, y + H}, Font::Mono, ink, Align::Left);
        } else {
            // Up to 180 wide and ending 8 before the right edge, but never under 60. With the
            // value column at 200 and the right edge at 300 the box ends at 292; with the edge at
            // 250 the minimum wins and it ends at 260.
            box = {X, y + 2, std::max(X + 60, std::min(R - 8, X + 180)), y + H - 2};
            painter.fillRRect(box, 6, on && under(box) ? colors.control : colors.raised);
            const ui::theme::Color textInk = !on ? colors.textDisabled : shown.overridden ? colors.text : colors.text3;
            painter.text(painter.elide(value.empty() ? " " : value, Font::Body, std::max(0.0f, box.width() - 26)),
                         {box.left + 6, box.top, box.right - 6, box.bottom}, Font::Body, textInk, Align::Left);
            painter.icon(ui::Icon::DisclosureOpen, {box.right - 20, box.top, box.right - 4, box.bottom}, colors.text3,
                         10);
        }
        // Rows are recorded just while characters are marked, which is what makes the disabled
        // rows ignore presses.
        if (on) rows.push_back({layer, field, box});
    }
    return y - area.top;
}

// Popups open on the press itself, while a number row waits for the release to tell a click from a
// drag.
bool CharStyleUi::mouseDown(AppState& state, const ui::MouseEvent& event) {
    if (event.button != 1) return false;
    const ui::Point p{event.x, event.y};
    const auto hit =
        std::find_if(rows.begin(), rows.end(), [p](const Row& row) { return ui::rectContains(row.rect, p); });
    if (hit == rows.end()) return false;
    const Row row = *hit;  // the pickers may outlive this pass's list
    switch (row.field) {
        case Field::Color: openColorPicker(state, row); break;
        case Field::Style: openStyleMenu(state, row); break;
        case Field::Font: openFontPicker(state, row); break;
        default: {
            // The old gesture is cleared before the layer is looked up, so a layer that is gone
            // leaves nothing armed for mouseMove.
            pressed = false;
            dragging = false;
            pressRuns.clear();
            const core::Layer* l = state.project.layer(state.activeComp, row.layer);
            if (l == nullptr) break;  // the layer went away: swallowed
            pressed = true;
            pressRow = row;
            pressX = event.x;
            // The drag computes each step from this copy, not from the runs it has already
            // changed.
            pressRuns = l->charStyles;
            break;
        }
    }
    return true;
}

void CharStyleUi::mouseMove(AppState& state, const ui::MouseEvent& event) {
    if (!pressed) return;
    const float dx = event.x - pressX;
    if (!dragging) {
        // Under 3 units of travel the press still counts as a click, and the release opens the
        // typing field.
        if (std::abs(dx) < 3) return;
        dragging = true;
        platform::beginEndlessDrag();
        // Opened once, on the move that starts the drag, and closed by mouseUp, so all the steps
        // between fall into one transaction.
        state.beginTransaction(std::string(undoName(pressRow.field)));
    }
    // The change is measured from the press. A drag of 20 adds 10 to a size or 40 to tracking;
    // with Shift the size gains 100, with Command 1. A modifier pressed midway rescales the whole
    // distance, not just the part that follows.
    double change = dx * (pressRow.field == Field::Tracking ? 2.0 : 0.5);
    if ((event.mods & platform::kModShift) != 0) {
        change *= 10;
    } else if ((event.mods & platform::kModCommand) != 0) {
        change *= 0.1;
    }
    const std::optional<Base> base = baseOf(state, pressRow.layer);
    if (!base) return;
    const Field field = pressRow.field;
    const core::TextStyle& style = base->style;
    // Each character moves from its own start, so a mixed selection keeps its differences: sizes
    // 10 and 20 with a change of 5 become 15 and 25. Starting from the pressed runs keeps the
    // moves from adding up.
    std::vector<core::StyleRun> runs =
        editedRuns(pressRuns, markedRanges(state, pressRow.layer), style.text.size(),
                   [&](core::CharStyle& s) { setNumber(s, field, effectiveNumber(s, style, field) + change); });
    state.setCharStyles(state.activeComp, pressRow.layer, std::move(runs), std::string(undoName(field)));
}

// Ends the transaction of a drag, or turns a press that never became one into typing. The
// transaction must be closed before the flags are cleared, as dragging is the record that it is
// open.
void CharStyleUi::mouseUp(AppState& state) {
    if (dragging) {
        state.endTransaction();
    } else if (pressed) {
        startEdit(state, pressRow);
    }
    pressed = false;
    dragging = false;
    pressRuns.clear();
    pressRuns.shrink_to_fit();
}

// Replaces the number with a typing field that the host owns; editor is a plain pointer to it and
// has to be cleared whenever the field is released.
void CharStyleUi::startEdit(AppState& state, const Row& row) {
    if (host == nullptr) return;
    if (editor != nullptr) {
        host->release(editor);
        editor = nullptr;
    }
    // A finished field may not have been swept yet. If the flag stayed set, the next beginFrame
    // would release the new field.
    editFinished = false;
    const Shown shown = shownOf(state, row.layer, row.field);
    // A mixed selection starts empty, since the first character's number would not hold for the
    // rest.
    const std::string initial = shown.mixed ? std::string() : numberText(shown.value);
    const core::ObjectId comp = state.activeComp;
    // Fixed when the field opens, so the commit edits the characters marked then, even if the
    // marks have changed since.
    const ByteRanges ranges = markedRanges(state, row.layer);
    const Field field = row.field;
    const core::ObjectId layer = row.layer;
    // Gives the marked characters one common number, unlike a drag, which shifts each by the same
    // amount. Text that typedNumber turns down changes nothing but still closes the field. The
    // callback holds this, so the rows must outlive the field.
    auto commit = [this, &state, comp, layer, field, ranges](const std::string& text) {
        if (const std::optional<double> v = typedNumber(text))
            state.changeCharStyle(
                comp, layer, ranges, [field, v](core::CharStyle& s) { setNumber(s, field, *v); },
                std::string(undoName(field)));
        editFinished = true;
    };
    auto typing = std::make_unique<ui::TextField>(initial, std::move(commit), [this] { editFinished = true; });
    typing->setBounds(
        {row.rect.left, row.rect.top, row.rect.left + std::max(64.0f, row.rect.width() + 16), row.rect.bottom});
    // Taken before the move below leaves the unique pointer empty.
    editor = typing.get();
    editRow = row;
    host->adopt(std::move(typing));
    editor->requestFocus();
}

// Returned by value and without a reference to this object, so a callback can keep it after the
// rows are gone.
selected_edit::StylesOf CharStyleUi::styles() const {
    if (stylesOf) return stylesOf;
    return [](const std::string& family) { return render::FontLibrary::get().styles(family); };
}

void CharStyleUi::openFontPicker(AppState& state, const Row& row) {
    ui::Root* root = host != nullptr ? host->root() : nullptr;
    if (root == nullptr) return;
    const Shown shown = shownOf(state, row.layer, row.field);
    std::vector<std::string> families = familiesOf ? familiesOf() : render::FontLibrary::get().families();
    const selected_edit::StylesOf styles = this->styles();  // the picker may outlive these rows
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId layer = row.layer;
    const ByteRanges ranges = markedRanges(state, row.layer);
    auto pick = [&state, comp, layer, ranges, styles](const std::string& family) {
        // baseOf reads the active composition, so a pick made after switching to another one is
        // dropped.
        if (comp != state.activeComp) return;
        // Read at the pick rather than at the opening, so the fallback below starts from the style
        // the layer has by then.
        const std::optional<Base> base = baseOf(state, layer);
        if (!base) return;
        const std::vector<std::string> familyStyles = styles(family);
        const std::string baseStyle = base->style.style;
        state.changeCharStyle(
            comp, layer, ranges,
            [&](core::CharStyle& s) {
                s.font = family;
                if (familyStyles.empty()) return;  // nothing to fall back to: the style stays
                // The character keeps its style when the new family has it. Otherwise it takes
                // Regular, or the family's first: an Italic character goes to Regular in a family
                // of Bold and Regular, and to Light in one that lists Light and Bold.
                const std::string current = s.style.value_or(baseStyle);
                if (std::find(familyStyles.begin(), familyStyles.end(), current) != familyStyles.end()) return;
                const bool regular =
                    std::find(familyStyles.begin(), familyStyles.end(), "Regular") != familyStyles.end();
                s.style = regular ? std::string("Regular") : familyStyles.front();
            },
            std::string(undoName(Field::Font)));
    };
    auto picker =
        std::make_unique<ui::ListPicker>(std::move(families), shown.mixed ? std::string() : shown.text, std::move(pick),
                                         [](const std::string& family) { return ui::systemTypeface(family); });
    picker->placeNear(row.rect, screenOf(*root));
    root->openPopup(std::move(picker), false);
}

void CharStyleUi::openStyleMenu(AppState& state, const Row& row) {
    ui::Root* root = host != nullptr ? host->root() : nullptr;
    // The active test also guarantees at least one range, which the front call below relies on.
    if (root == nullptr || !active(state, row.layer)) return;
    const std::optional<Base> base = baseOf(state, row.layer);
    if (!base) return;
    const ByteRanges ranges = markedRanges(state, row.layer);
    // The menu lists the styles of one family, that of the first marked byte, even when the marks
    // span several fonts.
    const std::string family =
        core::charStyleAt(base->style.charStyles, ranges.front().first).font.value_or(base->style.font);
    const Shown shown = shownOf(state, row.layer, Field::Style);
    const core::ObjectId comp = state.activeComp;
    const core::ObjectId layer = row.layer;
    std::vector<ui::MenuItem> items;
    for (const std::string& style : styles()(family)) {
        ui::MenuItem item;
        item.label = style;
        // Nothing is ticked while the marked characters differ.
        item.checked = !shown.mixed && style == shown.text;
        item.action = [&state, comp, layer, ranges, style] {
            state.changeCharStyle(
                comp, layer, ranges, [&style](core::CharStyle& s) { s.style = style; },
                std::string(undoName(Field::Style)));
        };
        items.push_back(std::move(item));
    }
    auto menu = std::make_unique<ui::Menu>(std::move(items));
    menu->placeBelow(row.rect, screenOf(*root));
    root->openPopup(std::move(menu), false);
}

// Opens the picker on the first marked character's colour, also when the colours are mixed. The
// picker reports each change and its closing through the two callbacks.
void CharStyleUi::openColorPicker(AppState& state, const Row& row) {
    ui::Root* root = host != nullptr ? host->root() : nullptr;
    if (root == nullptr) return;
    const core::ObjectId comp = state.activeComp;
    const core::Layer* l = state.project.layer(comp, row.layer);
    if (l == nullptr) return;
    const Shown shown = shownOf(state, row.layer, Field::Color);
    const core::ObjectId layer = row.layer;
    const ByteRanges ranges = markedRanges(state, layer);
    const std::uint64_t length = core::textStyleAt(*l, state.time()).text.size();
    // Each change is applied to this copy and replaces the layer's runs as a whole, so a later
    // colour doesn't build on an earlier one.
    const std::vector<core::StyleRun> snapshot = l->charStyles;
    const std::string name(undoName(Field::Color));
    // Stays open until the picker's closing callback ends it, which joins all the colours tried
    // into one transaction. The early returns have to come before it, or the transaction would be
    // left open.
    state.beginTransaction(name);
    auto change = [&state, comp, layer, ranges, length, snapshot, name](ui::Color4f c) {
        const core::Color color{c.r, c.g, c.b, c.a};
        state.setCharStyles(
            comp, layer, editedRuns(snapshot, ranges, length, [&color](core::CharStyle& s) { s.color = color; }), name);
    };
    const core::Color& start = shown.color;
    auto picker =
        std::make_unique<ui::ColorPicker>(ui::Color4f{static_cast<float>(start.r), static_cast<float>(start.g),
                                                      static_cast<float>(start.b), static_cast<float>(start.a)},
                                          std::move(change), [&state] { state.endTransaction(); });
    picker->placeNear(row.rect, screenOf(*root));
    root->openPopup(std::move(picker), false);
}

// An empty CharStyle sets no attribute, so the characters fall back to the layer's style. For a
// layer other than the marked one the range list is empty, which is how the whole text is asked
// for.
void CharStyleUi::reset(AppState& state, core::ObjectId layer) {
    state.changeCharStyle(
        state.activeComp, layer, markedRanges(state, layer), [](core::CharStyle& s) { s = core::CharStyle{}; },
        "Reset Character Styling");
}

// Without a host the rows could open neither the typing field nor a popup.
CharStyleHost::CharStyleHost(AppState& s) : state(s) { ui.host = this; }

void CharStyleHost::paint(ui::Painter& painter) {
    painter.save();
    painter.clipRect(bounds);
    // Must come before the rows are painted: it drops a finished field and clears the last pass's
    // hit records.
    ui.beginFrame();
    used = ui.paint(painter, state, layer, bounds, 22, indent, bounds.left + valueX);
    painter.restore();
    // After the restore, so the typing field lies over the rows and outside their clip.
    paintChildren(painter);
}

bool CharStyleHost::onMouseDown(const ui::MouseEvent& event) { return ui.mouseDown(state, event); }

void CharStyleHost::onMouseMove(const ui::MouseEvent& event) {
    // Kept for the hover highlight, which paint tests against each box.
    ui.mouse = {event.x, event.y};
    ui.mouseMove(state, event);
}

void CharStyleHost::onMouseUp(const ui::MouseEvent&) { ui.mouseUp(state); }

void CharStyleHost::onHover(bool in) {
    // Moves the remembered point far outside, so no box stays lit once the pointer has left.
    if (!in) ui.mouse = {-1e9f, -1e9f};
}

}  // namespace oxle::app
