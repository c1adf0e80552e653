/*
 * Lists the expression commands beside their categories and copies an example on a click. The
 * search text and the selected category are the state that shown turns into a list of entries,
 * with the search taking precedence. Each paint lays that list out, records the rectangles of
 * categories and examples, and measures the content height; onMouseDown and onWheel then work from
 * those results, so they refer to what was last painted. Mouse moves only store the pointer, which
 * the next paint uses for hovering.
 */
#include "app/dialogs/expression_reference_dialog.h"

#include <algorithm>

#include "app/dialogs/dialog_areas.h"
#include "base/ascii.h"
#include "expr/reference.h"
#include "platform/clipboard.h"
#include "ui/button.h"
#include "ui/painter.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr float kDescriptionLine = 17;

// The extra row is "All": nine categories make 10 rows of 26, or 260 pixels.
float categoryListHeight() { return static_cast<float>(expr::referenceCategories().size() + 1) * kListRowHeight; }

}  // namespace

// Fills lines greedily. With one unit per character and a width of 4, "a bb ccc" gives "a bb" and
// "ccc". Only spaces separate words, and a run of them shrinks to one. Empty text gives no lines.
std::vector<std::string> wrapWords(std::string_view text, float width,
                                   const std::function<float(std::string_view)>& measure) {
    std::vector<std::string> lines;
    std::string line;
    while (!text.empty()) {
        const std::size_t end = text.find(' ');
        const std::string_view word = text.substr(0, end);
        // The last word has no space after it; npos + 1 would wrap to 0, remove nothing and keep
        // the loop running forever.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (word.empty()) continue;
        std::string joined = line.empty() ? std::string(word) : line + " " + std::string(word);
        if (line.empty() || measure(joined) <= width) {
            line = std::move(joined);
        } else {
            lines.push_back(std::move(line));
            line = std::string(word);
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

ExpressionReferenceDialog::ExpressionReferenceDialog() {
    title = "Expression Reference";
    size = {920, 660};
    search = add<ui::SearchField>();
    search->placeholder = "Search commands";
    search->searchStyle = true;
    // A new search changes the entries, so the old text offset would point into another list.
    search->onChange = [this](const std::string& typed) {
        filter = typed;
        textScroll = 0;
    };
    done = add<ui::Button>();
    done->label = "Done";
    done->style = ui::ButtonStyle::Accent;
    done->onClick = [this] { close(); };
}

ui::Rect ExpressionReferenceDialog::listRect() const { return listDialogAreas(content(), 44, 210).list; }

ui::Rect ExpressionReferenceDialog::textRect() const { return listDialogAreas(content(), 44, 210).text; }

// Returns indexes, not entries, so that a click can be traced back to the reference whatever the
// filter. Any search text switches the category off, and a category index outside the list, kAll
// included, shows every entry.
std::vector<std::size_t> ExpressionReferenceDialog::shown() const {
    const std::vector<expr::Doc>& docs = expr::reference();
    const std::vector<std::string>& categories = expr::referenceCategories();
    std::vector<std::size_t> out;
    const std::string needle = base::lowerAscii(filter);
    const bool byCategory =
        needle.empty() && selectedCategory >= 0 && static_cast<std::size_t>(selectedCategory) < categories.size();
    for (std::size_t i = 0; i < docs.size(); ++i) {
        const expr::Doc& doc = docs[i];
        if (!needle.empty()) {
            const bool match = base::lowerAscii(doc.syntax).find(needle) != std::string::npos ||
                               base::lowerAscii(doc.description).find(needle) != std::string::npos ||
                               base::lowerAscii(doc.name).find(needle) != std::string::npos;
            if (!match) continue;
        } else if (byCategory && categories[static_cast<std::size_t>(selectedCategory)] != doc.category) {
            continue;
        }
        out.push_back(i);
    }
    return out;
}

void ExpressionReferenceDialog::layout() {
    const ui::Rect r = content();
    search->setBounds({r.right - 260, r.top, r.right, r.top + 30});
    done->setBounds({r.right - 96, r.bottom - 32, r.right, r.bottom});
}

void ExpressionReferenceDialog::paint(ui::Painter& painter) {
    ui::Dialog::paint(painter);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect r = content();
    painter.text("Every command an expression can use. Click an example to copy it.",
                 {r.left, r.top + 6, r.right - 280, r.top + 24}, ui::Font::Small, c.text3, ui::Align::Left);

    // The categories, "All" first.
    const std::vector<std::string>& categories = expr::referenceCategories();
    const ui::Rect list = listRect();
    paintAreaEdges(painter, list);
    // The list's height is known beforehand, so its offset is clamped before drawing, unlike that
    // of the entries below.
    listScroll = clampScroll(listScroll, categoryListHeight(), list.height());
    categoryHits.clear();
    painter.save();
    painter.clipRect(list);
    for (std::size_t k = 0; k <= categories.size(); ++k) {
        // Row 0 becomes -1, which is kAll, and row k stands for category k - 1.
        const auto index = static_cast<std::int32_t>(k) - 1;
        const float top = list.top + static_cast<float>(k) * kListRowHeight - listScroll;
        const ui::Rect row{list.left, top, list.right, top + kListRowHeight};
        // A search runs across all categories, so no row is highlighted while there is search
        // text.
        const bool highlighted = filter.empty() && index == selectedCategory;
        if (highlighted) painter.fillRect(row, c.selection);
        painter.text(k == 0 ? std::string_view("All") : std::string_view(categories[k - 1]),
                     {row.left + 10, row.top, row.right - 10, row.bottom}, ui::Font::Body,
                     highlighted ? c.text : c.text2, ui::Align::Left);
        categoryHits.push_back({row, index});
    }
    painter.restore();

    // The entries.
    const ui::Rect area = textRect();
    paintAreaEdges(painter, area);
    exampleHits.clear();
    painter.save();
    painter.clipRect(area);
    const float x = area.left + 12;
    const float width = area.width() - 24;
    float y = area.top + 10 - textScroll;
    // Headings appear when entries of several categories can be mixed; with one category selected,
    // its highlighted row already names it.
    const bool headings = selectedCategory == kAll || !filter.empty();
    const char* lastHeading = nullptr;
    const std::vector<expr::Doc>& docs = expr::reference();
    const std::vector<std::size_t> entries = shown();
    const auto measureBody = [&painter](std::string_view s) { return painter.measure(s, ui::Font::Body); };
    // Entries above or below the area are laid out but not drawn.
    const auto visible = [&area](float top, float bottom) { return bottom > area.top && top < area.bottom; };
    for (std::size_t i : entries) {
        const expr::Doc& doc = docs[i];
        // The texts are compared, not the pointers. A heading is drawn whenever the category
        // differs from the previous entry's, so one would repeat if its entries were not adjacent.
        if (headings && (!lastHeading || std::string_view(lastHeading) != doc.category)) {
            if (visible(y + 4, y + 22)) {
                painter.text(doc.category, {x, y + 4, x + width, y + 22}, ui::Font::BodyMedium, c.text3,
                             ui::Align::Left);
            }
            lastHeading = doc.category;
            y += 26;
        }
        if (visible(y, y + 18))
            painter.text(doc.syntax, {x, y, x + width, y + 18}, ui::Font::Mono, c.text, ui::Align::Left);
        y += 20;
        for (const std::string& line : wrapWords(doc.description, width, measureBody)) {
            if (visible(y, y + kDescriptionLine)) {
                painter.text(line, {x, y, x + width, y + kDescriptionLine}, ui::Font::Body, c.text2, ui::Align::Left);
            }
            y += kDescriptionLine;
        }
        const float chipWidth = std::min(painter.measure(doc.example, ui::Font::MonoSmall) + 20, width);
        const ui::Rect chip{x, y + 4, x + chipWidth, y + 26};
        // The pointer must also be inside the area, or a chip partly scrolled past the edge would
        // light up from outside it.
        const bool hovered = ui::rectContains(chip, pointer) && ui::rectContains(area, pointer);
        // Recorded even when the chip is out of view; onMouseDown therefore tests the text area
        // before these rectangles.
        exampleHits.push_back({chip, i});
        // Has to come before the continue, so that entries out of view still count towards the
        // content height.
        y += 40;
        if (!visible(chip.top, chip.bottom)) continue;
        painter.fillRRect(chip, 6, hovered ? c.control : c.raised);
        painter.text(doc.example, {chip.left + 10, chip.top, chip.right - 10, chip.bottom}, ui::Font::MonoSmall,
                     c.value, ui::Align::Left);
        const ui::Rect note{chip.right + 10, chip.top, chip.right + 130, chip.bottom};
        if (copied >= 0 && static_cast<std::size_t>(copied) == i) {
            painter.text("Copied", note, ui::Font::Small, c.accent, ui::Align::Left);
        } else if (hovered) {
            painter.text("Click to copy", note, ui::Font::Small, c.text3, ui::Align::Left);
        }
    }
    if (entries.empty()) {
        painter.text("No command matches \"" + filter + "\"", {x, area.top + 12, x + width, area.top + 32},
                     ui::Font::Body, c.text3, ui::Align::Left);
    }
    painter.restore();
    // Adding the offset back gives the full height at any scroll position, with 10 of space at the
    // end to match the 10 at the start. The clamp acts from the next paint.
    contentHeight = y + textScroll - area.top + 10;
    textScroll = clampScroll(textScroll, contentHeight, area.height());
}

// Every press counts as handled, also one that hits nothing.
bool ExpressionReferenceDialog::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    if (ui::rectContains(listRect(), p)) {
        for (const CategoryHit& hit : categoryHits) {
            if (!ui::rectContains(hit.rect, p)) continue;
            selectedCategory = hit.category;
            // Both the filter and the field's own text are cleared, because shown reads the
            // filter; otherwise the search would go on hiding the chosen category.
            filter.clear();
            search->edit.clear();
            search->scroll = 0;
            textScroll = 0;
            return true;
        }
    }
    if (ui::rectContains(textRect(), p)) {
        for (const ExampleHit& hit : exampleHits) {
            if (!ui::rectContains(hit.rect, p)) continue;
            platform::setClipboardText(expr::reference()[hit.entry].example);
            // As a reference index this stays with its entry when the search or category changes,
            // and "Copied" moves once another example is clicked.
            copied = static_cast<std::int32_t>(hit.entry);
            return true;
        }
    }
    return true;
}

void ExpressionReferenceDialog::onMouseMove(const ui::MouseEvent& event) { pointer = {event.x, event.y}; }

// The wheel scrolls the categories only over their list; anywhere else in the dialog it moves the
// entries.
bool ExpressionReferenceDialog::onWheel(const ui::MouseEvent& event) {
    const float step = event.wheel * kWheelStep;
    const ui::Rect list = listRect();
    if (ui::rectContains(list, {event.x, event.y})) {
        listScroll = clampScroll(listScroll - step, categoryListHeight(), list.height());
    } else {
        textScroll = clampScroll(textScroll - step, contentHeight, textRect().height());
    }
    return true;
}

// Only Escape is handled here; other keys are reported as unhandled.
bool ExpressionReferenceDialog::onKey(const ui::KeyEvent& event) {
    if (event.key != platform::Key::Escape) return false;
    close();
    return true;
}

}  // namespace oxle::app
