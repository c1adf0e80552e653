#include "ui/inline_controls.h"

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "ui/icons.h"
#include "ui/painter.h"
#include "ui/text_layout.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace oxle::ui {
namespace {

constexpr float kNoteLine = 15;
constexpr float kNotePad = 8;

// Where the character after the one starting at byte i starts.
std::size_t nextChar(std::string_view text, std::size_t i) {
    ++i;
    while (i < text.size() && base::isUtf8Continuation(text[i])) ++i;
    return i;
}

// Where the character holding byte i starts.
std::size_t charStart(std::string_view text, std::size_t i) {
    while (i > 0 && i < text.size() && base::isUtf8Continuation(text[i])) --i;
    return i;
}

// The shortest of the piece's first 64, 128, 256 ... bytes (cut back to a
// character) that is wider than `width`, or the whole piece: what the next
// line's cut is looked for in, so each line costs about its own length.
std::string_view lineWindow(std::string_view piece, Font role, float width) {
    for (std::size_t span = 64;; span *= 2) {
        if (span >= piece.size()) return piece;
        const std::string_view window = piece.substr(0, charStart(piece, span));
        if (measureText(window, role) > width) return window;
    }
}

// One piece without line breaks, appended to `lines`.
void wrapPiece(std::string_view piece, Font role, float width, std::vector<std::string>& lines) {
    for (;;) {
        const std::size_t first = nextChar(piece, 0);
        if (first >= piece.size()) break;
        // Widths only grow along the text: past a window wider than the line
        // every longer prefix is wider still.
        const std::string_view window = lineWindow(piece, role, width);
        const std::vector<float> widths = prefixWidths(window, role);
        if (widths.back() <= width) break;
        std::size_t fit = window.size();
        while (fit > first && widths[fit] > width) fit = charStart(piece, fit - 1);
        const std::size_t space = piece.rfind(' ', std::min(fit, piece.size() - 1));
        if (space != std::string_view::npos && space > 0) {
            lines.emplace_back(piece.substr(0, space));
            piece.remove_prefix(space + 1);
        } else {
            lines.emplace_back(piece.substr(0, fit));
            piece.remove_prefix(fit);
        }
    }
    lines.emplace_back(piece);
}

}  // namespace

std::vector<std::string> wrapText(std::string_view text, Font role, float width) {
    std::vector<std::string> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        wrapPiece(text.substr(0, end), role, width, lines);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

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
