// The push button and the segmented control: plain widgets that paint
// themselves in the theme's colours. Owners set the fields, ask for
// preferredWidth and set the bounds.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/icons.h"
#include "ui/widget.h"

namespace oxle::ui {

// The looks of a button; owners store the integer in Button::style.
struct ButtonStyle {
    enum : std::int32_t { Accent = 0, Contrast = 1, Normal = 2, Flat = 3, Toggle = 4 };
};

// Thread rule: UI thread only.
class Button : public Widget {
public:
    // 30 without a label; else the label's width plus the margins.
    float preferredWidth() const;

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;

    std::string label;
    Icon icon = Icon::Pointer;
    bool hasIcon = false;
    std::string tip;  // read by owners, not painted
    std::function<void()> onClick;
    std::int32_t style = ButtonStyle::Normal;
    bool on = false;  // the Toggle style's state
    bool enabled = true;
    bool pressed = false;  // between a left press and its release
};

// A row of mutually exclusive choices.
// Thread rule: UI thread only.
class Segmented : public Widget {
public:
    float preferredWidth() const;
    Rect segmentRect(int index) const;
    // The segment whose rectangle, widened by the 2 px gap after it, holds x;
    // -1 when none.
    int indexAt(float x) const;

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    // Selects the segment under the pointer and reports it, even when it was
    // already selected.
    bool onMouseDown(const MouseEvent& event) override;

    std::vector<std::string> labels;
    std::int32_t selected = 0;
    std::function<void(int)> onChange;
};

}  // namespace oxle::ui
