// The searchable list popup for long choices, above all font families with
// each row drawn in its own typeface. A search box at the top filters the
// rows as the user types and keeps the keyboard focus; Enter, Up and Down
// reach the picker through it.
// Thread rule: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/fonts.h"
#include "ui/text_field.h"
#include "ui/widget.h"

namespace oxle::ui {

// Thread rule: UI thread only.
class ListPicker : public Widget {
public:
    using TypefaceFor = std::function<Typeface(const std::string&)>;

    ListPicker(std::vector<std::string> choices, std::string currentChoice,
               std::function<void(const std::string&)> pick, TypefaceFor faceFor = {});

    // Rows whose text contains the query, ignoring ASCII case; back to the top
    // with the first row highlighted.
    void filter(const std::string& query);
    // Below the anchor, pushed up to fit the area, never above y = 8.
    void placeNear(const Rect& anchor, const Rect& area);
    Rect listRect() const;
    // The shown row under p, or -1.
    int indexAt(Point p) const;
    // Closes the popup, then reports row i.
    void pick(int i);
    // The face a row is previewed in: typefaceFor's, when it has a glyph for
    // every character but spaces; null otherwise (the row uses the UI font).
    Typeface previewTypeface(const std::string& row) const;

    void layout() override;
    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    bool onWheel(const MouseEvent& event) override;
    bool onKey(const KeyEvent& event) override;

    std::vector<std::string> items;
    std::vector<std::string> shown;
    std::string current;
    std::function<void(const std::string&)> onPick;
    TypefaceFor typefaceFor;
    SearchField* search = nullptr;  // a child
    float scroll = 0;
    std::int32_t highlight = -1;

private:
    float maxScroll() const;
};

// The row under p of `count` rows `rowHeight` tall, listed from list.top and
// scrolled up by `scroll`; -1 when p is outside the list or below its rows.
int listRowAt(const Rect& list, Point p, float scroll, float rowHeight, std::size_t count);
// The scroll, changed as little as possible, that shows row i whole in a
// view `height` tall.
float scrollToRow(float scroll, int row, float rowHeight, float height);

}  // namespace oxle::ui
