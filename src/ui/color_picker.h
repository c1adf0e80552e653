// The colour picker popup: a saturation/value square, a hue bar, an
// optional alpha bar, a preview swatch, a hex entry and an optional
// eyedropper button. It edits in HSV and reports every change at once as
// unpremultiplied RGBA; its owner turns the reports into undo steps.
// Thread rule: UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "ui/geometry.h"
#include "ui/line_edit.h"
#include "ui/widget.h"

namespace oxle::ui {

struct Hsv {
    float hue = 0;  // degrees, 0 to 360
    float saturation = 0;
    float value = 0;
};

// Hue 0 for greys; hue and saturation 0 for black.
Hsv rgbToHsv(float r, float g, float b);
// The alpha of the result is 1.
Color4f hsvToRgb(float hue, float saturation, float value);
// 8-bit sRGB channels as "RRGGBB", upper case, without alpha.
std::string hexOf(const Color4f& color);

// Thread rule: UI thread only.
class ColorPicker : public Widget {
public:
    using ColorCallback = std::function<void(Color4f)>;
    // Installed by the application: takes the callback to call later with the
    // colour picked from the screen. Empty: no eyedropper button.
    static std::function<void(ColorCallback)>& eyedropper();

    // No callback is called.
    ColorPicker(Color4f colour, ColorCallback change, std::function<void()> close);
    // Calls onClose.
    ~ColorPicker() override;

    Color4f color() const;
    std::string hexNow() const;
    float height() const;
    // Below the anchor, or above it when it would pass the area's bottom.
    void placeNear(const Rect& anchor, const Rect& area);
    // Applies the pointer to dragPart and reports.
    void update(Point p);
    void beginHex();
    // False, and no change, unless the entry holds 3 or 6 digits.
    bool applyHex();
    void endHex(bool apply);
    std::size_t hexIndexAt(float x) const;

    Rect svRect() const;
    Rect hueRect() const;
    Rect alphaRect() const;
    Rect previewRect() const;
    Rect hexField() const;
    Rect dropperRect() const;

    void paint(Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override;
    void onMouseMove(const MouseEvent& event) override;
    void onMouseUp(const MouseEvent& event) override;
    // Only while the hex entry is being edited.
    bool onKey(const KeyEvent& event) override;
    bool onText(const std::string& typed) override;
    void onFocus(bool gained) override;

    float hue = 0;
    float saturation = 0;
    float value = 0;
    float alpha = 1;
    bool showAlpha = false;
    std::int32_t dragPart = 0;  // 0 none, 1 square, 2 hue bar, 3 alpha bar
    bool editing = false;
    LineEdit hex;  // digits without "#", while editing
    bool hexDragging = false;
    struct Hsva {
        float hue = 0;
        float saturation = 0;
        float value = 1;
        float alpha = 1;
        bool operator==(const Hsva&) const = default;
    };
    Hsva saved;
    ColorCallback onChange;
    std::function<void()> onClose;

private:
    float rowY() const;
    void report();
    void setRgb(float r, float g, float b);
};

}  // namespace oxle::ui
