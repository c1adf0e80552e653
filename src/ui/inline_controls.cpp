#include "ui/inline_controls.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "ui/icons.h"
#include "ui/painter.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace oxle::ui {
namespace {

constexpr float kNoteLine = 15;
constexpr float kNotePad = 8;

}  // namespace

float paintNote(Painter& painter, const std::string& text, const Rect& rect) {
    return paintWrapped(painter, text, rect, theme::colors().text3);
}

float paintWrapped(Painter& painter, const std::string& text, const Rect& rect, theme::Color color) {
    std::vector<std::string> lines;
    std::string current;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find(' ', start);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(start, end - start);
        start = end + 1;
        if (word.empty()) continue;
        if (current.empty()) {
            current = word;
        } else if (painter.measure(current + " " + word, Font::Small) <= rect.width()) {
            current += " " + word;
        } else {
            lines.push_back(std::move(current));
            current = word;
        }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const float top = rect.top + 3 + kNoteLine * static_cast<float>(k);
        painter.text(lines[k], {rect.left, top, rect.right, top + 15}, Font::Small, color, Align::Left);
    }
    return kNoteLine * static_cast<float>(lines.size()) + kNotePad;
}

Rect paintResetButton(Painter& painter, float x, float y, float height, Point mouse) {
    const float s = std::min(height, 20.0f);
    const float top = y + (height - s) / 2;
    const Rect box{x, top, x + s, top + s};
    const theme::Colors& colors = theme::colors();
    if (rectContains(box, mouse)) {
        painter.fillRRect(box, 4, colors.controlHover);
        painter.icon(Icon::Undo, box, colors.text, 11);
    } else {
        painter.icon(Icon::Undo, box, colors.text3, 11);
    }
    return box;
}

}  // namespace oxle::ui
