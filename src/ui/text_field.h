// The single-line fields over LineEdit: SearchField, the persistent filter
// box that reports every change, and TextField, the short-lived inline
// editor that finishes exactly once (commit on Enter or focus loss, cancel
// on Escape). Both start text input on the window while focused.
// Thread rule: UI thread only.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "ui/line_edit.h"
#include "ui/widget.h"

namespace oxle::ui {

// Thread rule: UI thread only.
class SearchField : public Widget {
public:
    // The text's room: inside the magnifier and the clear cross with
    // searchStyle, else 10 px in from each side.
    Rect textRect() const;
    // The boundary nearest to a pointer x, in font role Body.
    std::size_t caretAt(float x) const;
    void changed();
    // Flattened to one line; handed to onText when not empty.
    void paste(std::string_view s);

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(Point) const override { return platform::Cursor::Text; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    // Only while focused; Enter, Up and Down are left to the owner.
    bool onKey(const KeyEvent& event) override;
    bool onText(const std::string& typed) override;
    void onFocus(bool gained) override;

    std::function<void()> onEscape;
    std::string placeholder;
    LineEdit edit;
    std::function<void(const std::string&)> onChange;
    bool searchStyle = false;
    bool dragging = false;
    float scroll = 0;  // recomputed on every paint
};

// Thread rule: UI thread only.
class TextField : public Widget {
public:
    // The whole initial text starts selected.
    TextField(std::string text, std::function<void(const std::string&)> commit, std::function<void()> cancel);

    // The boundary nearest to a pointer x, in font role BodyMedium.
    std::size_t indexAt(float x) const;
    void paste(std::string_view s);

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(Point) const override { return platform::Cursor::Text; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    bool onKey(const KeyEvent& event) override;
    bool onText(const std::string& typed) override;
    // Losing the focus commits, unless the field is already done.
    void onFocus(bool gained) override;

    LineEdit edit;
    float scroll = 0;
    bool dragging = false;
    bool done = false;  // committed or cancelled; all further input is ignored
    std::function<void(const std::string&)> onCommit;
    std::function<void()> onCancel;

private:
    void finish(bool commit);
};

// The horizontal text offset that keeps the caret 2 px inside a text room
// of `width`, from the last offset; 0 when the whole text fits.
float scrollToCaret(float scroll, float caretX, float fullWidth, float width);

// The key is the letter ('A' to 'Z') with Command held.
bool commandLetter(const KeyEvent& event, char letter);

// Starts or stops text input on the widget's window, when it has one.
void setTextInput(const Widget& widget, bool on);

}  // namespace oxle::ui
