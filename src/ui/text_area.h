// The multi-line plain-text editor: UTF-8 text broken only at line feeds,
// a selection between anchor and caret (byte offsets on character
// boundaries), keys, pointer, clipboard and a context menu.
// Thread rule: UI thread only.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/fonts.h"
#include "ui/widget.h"

namespace oxle::ui {

// Thread rule: UI thread only.
class TextArea : public Widget {
public:
    struct LineRange {
        std::size_t start = 0;
        std::size_t end = 0;  // exclusive: at the line feed or the end of the text
    };

    std::vector<LineRange> lines() const;
    std::size_t lineOf(std::size_t offset) const;
    float preferredHeight() const;
    // The character boundary nearest to p on the line under it.
    std::size_t posAt(Point p) const;
    // Ignored while focused, so an edit in progress is not overwritten.
    void setText(const std::string& s);
    void selectRange(std::size_t newAnchor, std::size_t newCaret);
    std::string selectedText() const;
    // False when the selection was empty.
    bool eraseSelection();
    void insert(std::string_view s);
    // Tabs become spaces, CR LF and lone CR line feeds, other control bytes
    // are dropped; then inserted.
    void paste(std::string_view s);
    void changed();
    void openMenu(Point p);

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(Point) const override { return platform::Cursor::Text; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    bool onKey(const KeyEvent& event) override;
    bool onText(const std::string& typed) override;
    void onFocus(bool gained) override;

    float padX = 8;
    float padY = 6;
    std::int32_t minLines = 1;
    Font font = Font::Body;
    std::int32_t maxLinesUnfocused = 0;  // > 0: unfocused, count at most this many lines
    std::string text;
    std::size_t caret = 0;
    std::size_t anchor = 0;
    bool dragging = false;
    std::function<void(const std::string&)> onChange;
    std::function<void()> onBlur;

private:
    std::size_t selectionStart() const { return std::min(caret, anchor); }
    std::size_t selectionEnd() const { return std::max(caret, anchor); }
    std::size_t snap(std::size_t offset) const;
    std::size_t nextBoundary(std::size_t offset) const;
    std::size_t previousBoundary(std::size_t offset) const;
    float widthTo(const LineRange& line, std::size_t offset) const;
    void copySelection() const;
    void cutSelection();
    void moveVertically(int direction);
};

}  // namespace oxle::ui
