// The duration entry: a frame count shown as hours, minutes, seconds and
// frames (app/state/timecode.h). One part is active at a time; it changes by
// typed digits, the arrow keys or a sideways drag of 8 px per step.
// Thread rule: UI thread only.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "app/state/timecode.h"
#include "core/model/value.h"
#include "ui/widget.h"

namespace oxle::app {

// Thread rule: UI thread only.
class TimecodeField : public ui::Widget {
public:
    TimecodeField(core::FrameRate rate, std::int64_t count, std::function<void(std::int64_t)> onChange);

    // Sets the rate and the count (at least 1) and drops typed digits; no onChange.
    void set(core::FrameRate rate, std::int64_t count);
    // Replaces one part and joins; a changed count is stored and reported.
    void setPart(int part, std::int64_t value);
    // Turns the typed digits into the active part's value.
    void commit();
    // commit(), then the count.
    std::int64_t frames();
    // What frames() would return, changing nothing.
    std::int64_t preview() const;
    void setEnabled(bool on);
    ui::Rect partRect(int i) const;
    int partAt(float x) const;

    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return enabled; }
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    void onMouseMove(const ui::MouseEvent& event) override;
    void onMouseUp(const ui::MouseEvent& event) override;
    bool onKey(const ui::KeyEvent& event) override;
    bool onText(const std::string& text) override;
    void onFocus(bool gained) override;

    core::FrameRate rate;
    std::int64_t count = 1;
    std::function<void(std::int64_t)> onChange;
    int part = 3;
    std::string typed;
    float hoverX = -1;
    bool enabled = true;
    bool pressed = false;
    bool dragging = false;
    float pressX = 0;
    int dragPart = 0;
    std::int64_t framesAtPress = 0;

private:
    // Stores a joined count and reports it when it differs.
    void store(std::int64_t joined);
    void dropFocus();
};

}  // namespace oxle::app
