/*
 * Narrows a list of strings by a typed query and lets one of them be chosen by mouse or keyboard.
 * The constructor ties the search field to filter(), which rebuilds shown from items; row numbers
 * elsewhere index shown, not items. listRect() is the common source of the rows' geometry for hit
 * testing, scrolling and painting, so the three agree. A mouse press and Enter both end in pick(),
 * which closes the popup before it calls onPick.
 */
#include "ui/list_picker.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/painter.h"
#include "ui/root.h"
#include "ui/theme.h"
#include "base/ascii.h"
#include "base/utf8.h"

namespace oxle::ui {
namespace {

constexpr float kListWidth = 300;
constexpr float kMaxHeight = 440;
constexpr float kListEdge = 8;
constexpr float kListGap = 6;
constexpr float kPickRow = 30;
constexpr float kPickWheelStep = 40;
constexpr float kPreviewSize = 14;
constexpr float kTextInset = 12;

}  // namespace

ListPicker::ListPicker(std::vector<std::string> choices, std::string currentChoice,
                       std::function<void(const std::string&)> pick, TypefaceFor faceFor)
    : items(std::move(choices)),
      current(std::move(currentChoice)),
      onPick(std::move(pick)),
      typefaceFor(std::move(faceFor)) {
    search = add<SearchField>();
    search->placeholder = "Search";
    search->searchStyle = true;
    search->onChange = [this](const std::string& text) { filter(text); };
    // Fills shown and sets scroll to 0, so the loop that scrolls to the current choice has to
    // follow it. The highlight stays on the first row.
    filter("");
    for (std::size_t i = 0; i < shown.size(); ++i) {
        // Leaves four rows of 30 above the current one: row 10 gives 300 - 120 = 180, while rows 0
        // to 4 give 0. With duplicates the last match decides.
        if (shown[i] == current) scroll = std::max(kPickRow * static_cast<float>(i) - 120, 0.0f);
    }
}

void ListPicker::filter(const std::string& query) {
    const std::string needle = base::lowerAscii(query);
    shown.clear();
    for (const std::string& item : items) {
        if (needle.empty() || base::lowerAscii(item).find(needle) != std::string::npos) shown.push_back(item);
    }
    // Scroll and highlight refer to positions in the old shown, so both are reset. -1 marks an
    // empty result, which pick() ignores.
    scroll = 0;
    highlight = shown.empty() ? -1 : 0;
}

void ListPicker::placeNear(const Rect& anchor, const Rect& area) {
    // The height does not depend on the number of rows, so the popup keeps its size while the user
    // filters.
    const float height = std::min(area.bottom - area.top - 2 * kListEdge, kMaxHeight);
    const float x = std::min(area.right - kListWidth - kListEdge, anchor.left);
    float y = anchor.bottom + kListGap;
    // With an area from 0 to 600 and a height of 440, an anchor ending at 300 gives y = 306; the
    // bottom at 746 passes 592, so y becomes 152.
    if (y + height > area.bottom - kListEdge) y = std::max(area.bottom - kListEdge - height, kListEdge);
    setBounds({x, y, x + kListWidth, y + height});
}

Rect ListPicker::listRect() const { return {bounds.left + 6, bounds.top + 48, bounds.right - 6, bounds.bottom - 6}; }

float ListPicker::maxScroll() const {
    // 20 rows in a list 386 tall give 600 - 386 = 214. The floor of 0 also keeps std::clamp in
    // onWheel() valid, as its upper limit must not lie below the lower one.
    return std::max(kPickRow * static_cast<float>(shown.size()) - listRect().height(), 0.0f);
}

void ListPicker::layout() {
    search->setBounds({bounds.left + 10, bounds.top + 10, bounds.right - 10, bounds.top + 40});
    if (Root* r = root()) r->setFocus(search);
}

int listRowAt(const Rect& list, Point p, float scroll, float rowHeight, std::size_t count) {
    if (!rectContains(list, p)) return -1;
    const float row = std::floor((p.y - list.top + scroll) / rowHeight);
    // The range is checked before the cast, because converting a float that does not fit an int is
    // undefined; the negated test also rejects NaN. With p.y 100, list.top 48 and scroll 20, 72 /
    // 30 = 2.4 gives row 2.
    if (!(row >= 0) || row >= static_cast<float>(count)) return -1;
    return static_cast<int>(row);
}

float scrollToRow(float scroll, int row, float rowHeight, float height) {
    const float top = rowHeight * static_cast<float>(row);
    if (top < scroll) return top;
    // Puts the row's bottom at the view's bottom: row 15 of 30 in a view 386 tall ends at 480, so
    // the scroll becomes 94.
    if (top + rowHeight > scroll + height) return top + rowHeight - height;
    return scroll;
}

int ListPicker::indexAt(Point p) const { return listRowAt(listRect(), p, scroll, kPickRow, shown.size()); }

void ListPicker::pick(int i) {
    if (i < 0 || static_cast<std::size_t>(i) >= shown.size()) return;
    // The text and the callback are copied first, so nothing of this picker is read once
    // closePopup() has run.
    const std::string chosen = shown[static_cast<std::size_t>(i)];
    const auto report = onPick;
    if (Root* r = root()) r->closePopup(this);
    if (report) report(chosen);
}

Typeface ListPicker::previewTypeface(const std::string& row) const {
    if (!typefaceFor) return nullptr;
    Typeface face = typefaceFor(row);
    if (!face) return nullptr;
    // The row is repaired before it is decoded, and nextCodePoint() moves i forward itself. Glyph
    // 0 is a font's missing-glyph slot, so one uncovered character rejects the face.
    const std::string text = base::repairUtf8(row);
    for (std::size_t i = 0; i < text.size();) {
        const char32_t cp = base::nextCodePoint(text, i);
        if (cp != U' ' && glyphIndex(face, cp) == 0) return nullptr;
    }
    return face;
}

bool ListPicker::onMouseDown(const MouseEvent& event) {
    const int row = indexAt({event.x, event.y});
    if (row >= 0) pick(row);
    return true;
}

void ListPicker::onMouseMove(const MouseEvent& event) {
    const int row = indexAt({event.x, event.y});
    if (row >= 0) highlight = row;
}

bool ListPicker::onWheel(const MouseEvent& event) {
    scroll = std::clamp(scroll - kPickWheelStep * event.wheel, 0.0f, maxScroll());
    return true;
}

bool ListPicker::onKey(const KeyEvent& event) {
    using platform::Key;
    if (event.key == Key::Enter) {
        // With no match highlight is -1 and pick() does nothing, but the key still counts as
        // handled.
        pick(highlight);
        return true;
    }
    if (event.key != Key::Up && event.key != Key::Down) return false;
    if (shown.empty()) return true;
    const int last = static_cast<int>(shown.size()) - 1;
    // Stops at either end instead of wrapping round as Menu does.
    highlight = event.key == Key::Down ? std::min(highlight + 1, last) : std::clamp(highlight - 1, 0, last);
    scroll = scrollToRow(scroll, highlight, kPickRow, listRect().height());
    return true;
}

void ListPicker::paint(Painter& p) {
    const theme::Colors& c = theme::colors();
    p.popup(bounds, 12);
    const Rect list = listRect();
    p.save();
    p.clipRect(list);
    const int rows = static_cast<int>(shown.size());
    const int first = std::max(static_cast<int>(scroll / kPickRow), 0);
    // Two more than the whole rows that fit, for those cut at the top and bottom: at scroll 95 and
    // a height of 386, rows 3 to 16 are drawn.
    const int stop = std::min(first + static_cast<int>(list.height() / kPickRow) + 2, rows);
    for (int i = first; i < stop; ++i) {
        const float top = list.top + kPickRow * static_cast<float>(i) - scroll;
        const Rect row{list.left, top, list.right, top + kPickRow};
        const std::string& label = shown[static_cast<std::size_t>(i)];
        if (i == highlight) {
            p.fillRRect(row, 7, c.control);
        } else if (label == current) {
            p.fillRRect(row, 7, c.selection);
        }
        if (Typeface face = previewTypeface(label)) {
            const SizedFont sized{face, kPreviewSize};
            const FontMetrics m = fontMetrics(sized);
            p.textAt(label, {row.left + kTextInset, row.centerY() - (m.ascent + m.descent) / 2}, sized, c.text);
        } else {
            p.text(label, {row.left + kTextInset, row.top, row.right - kTextInset, row.bottom}, Font::Body, c.text,
                   Align::Left);
        }
    }
    if (rows == 0) {
        p.text("No match", {list.left + kTextInset, list.top, list.right - kTextInset, list.bottom}, Font::Body,
               c.text3, Align::Left);
    }
    p.restore();
    // Comes after restore(), because the search box lies above the list and the list's clip would
    // hide it.
    paintChildren(p);
}

}  // namespace oxle::ui
