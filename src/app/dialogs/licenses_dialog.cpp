#include "app/dialogs/licenses_dialog.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/dialogs/dialog_areas.h"
#include "base/file_read.h"
#include "base/utf8.h"
#include "platform/desktop.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/inline_controls.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

constexpr float kLicenseLineHeight = 15;
constexpr float kTextInset = 8;
constexpr std::size_t kMinColumns = 20;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The lines of a text split at LF, each without one trailing CR.
std::vector<std::string_view> splitLines(std::string_view text) {
    // The views point into the caller's buffer, so that buffer has to outlive the result. Empty
    // text gives one empty line, and text ending in LF gives an empty last line: "a\r\nb\n"
    // becomes "a", "b" and "".
    std::vector<std::string_view> out;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (line.ends_with('\r')) line.remove_suffix(1);
        out.push_back(line);
        // The test comes after the push, so the piece behind the last LF is kept. It also guards
        // the next step, where end + 1 would wrap to 0 for npos and the loop would not end.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return out;
}

// Where to cut a line longer than `columns` bytes.
std::size_t breakAt(std::string_view line, std::size_t columns) {
    // The line must be longer than `columns`, because line[columns] is read below. A space before
    // the halfway mark is refused, as it would leave a very short line: with 10 columns a last
    // space at 7 cuts there, one at 3 does not. A space at index 10 itself counts too, since the
    // 10 bytes before it still fit.
    const std::size_t half = columns / 2;
    const std::size_t space = line.rfind(' ', columns);
    if (space != std::string_view::npos && space >= half) return space;
    // A cut inside a character moves back to its start; invalid bytes are
    // cut where they lie.
    std::size_t start = columns;
    while (start > 0 && columns - start < 3 && base::isUtf8Continuation(line[start])) --start;
    // Moves the cut only if the character really reaches past it. With 10 columns and a three-byte
    // character starting at byte 9, its length 3 exceeds the 1 byte left, so the cut is 9.
    // Requiring start > 0 keeps this cut from being empty, which would stall the loop in
    // wrapNotice.
    if (start > 0 && start < columns && base::utf8CharLength(line, start) > columns - start) return start;
    return columns;
}

}  // namespace

std::vector<LicenseEntry> parseLicenseIndex(std::string_view text) {
    std::vector<LicenseEntry> entries;
    for (std::string_view line : splitLines(text)) {
        const std::size_t space = line.find(' ');
        // A file name alone, with no space behind it, is skipped as well, even if it ends in
        // ".txt".
        if (space == std::string_view::npos) continue;
        const std::string_view file = line.substr(0, space);
        if (!file.ends_with(".txt")) continue;
        // Runs of spaces may separate the columns: in "a.txt  Name" the search starts at 5 and
        // finds the title at 7.
        const std::size_t titleStart = line.find_first_not_of(' ', space);
        const std::string_view title = titleStart == std::string_view::npos ? file : line.substr(titleStart);
        entries.push_back({std::string(file), std::string(title)});
    }
    return entries;
}

std::string readNotice(const std::string& path) {
    // A failed read and an empty file look the same to callers: the index then has no entries, and
    // a notice shows as one blank line.
    std::string bytes = base::readRegularFile(path).value_or(std::string());
    if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
    return bytes;
}

std::vector<std::string> wrapNotice(std::string_view text, std::size_t columns) {
    // Zero columns would give empty cuts and an endless loop, so at least one byte is taken per
    // line.
    columns = std::max<std::size_t>(columns, 1);
    std::vector<std::string> out;
    for (std::string_view source : splitLines(text)) {
        std::string line(source);
        std::replace(line.begin(), line.end(), '\t', ' ');
        std::string_view rest = line;
        while (rest.size() > columns) {
            const std::size_t cut = breakAt(rest, columns);
            out.emplace_back(rest.substr(0, cut));
            // Drops the one space the line was cut at; further spaces stay and begin the next
            // line. With one column the cut can be 0 at a space, and removing that space is what
            // still moves the loop forward.
            rest.remove_prefix(rest[cut] == ' ' ? cut + 1 : cut);
        }
        out.emplace_back(rest);
    }
    return out;
}

LicensesDialog::LicensesDialog() : LicensesDialog(platform::executableDir() + "assets/licenses/") {}

LicensesDialog::LicensesDialog(std::string folderPath) : folder(std::move(folderPath)) {
    title = "Third-Party Licenses";
    size = {880, 640};
    // File names are appended to the folder directly, here and in select(), which is why the path
    // has to bring its own trailing slash.
    entries = parseLicenseIndex(readNotice(folder + "index.txt"));
    openFolder = add<ui::Button>();
    openFolder->label = "Open Folder";
    openFolder->style = ui::ButtonStyle::Flat;
    // Each attempt overwrites the previous message, so a successful one clears the error that
    // paint() shows.
    openFolder->onClick = [this] {
        std::string why;
        openProblem =
            platform::openFolder(folder, &why) ? std::string() : "Can't open it: " + why + ". It is " + folder;
    };
    done = add<ui::Button>();
    done->label = "Done";
    done->style = ui::ButtonStyle::Accent;
    done->onClick = [this] { close(); };
    // Without entries nothing is selected: `selected` stays 0 and `text` empty, so code that
    // indexes `entries` must check the size first.
    if (!entries.empty()) select(0);
}

void LicensesDialog::select(std::size_t i) {
    if (i >= entries.size()) return;
    selected = i;
    text = readNotice(folder + entries[i].file);
    // No real area width equals -1, so the comparison in paint() fails and `lines` is rebuilt.
    // Until then `lines` still holds the previous notice. Wrapping waits for paint() because it
    // needs a painter to measure the font.
    wrapWidth = -1;
    textScroll = 0;
}

// Both rectangles come from one split of the content, so the arguments here and in textRect() must
// stay the same.
ui::Rect LicensesDialog::listRect() const { return listDialogAreas(content(), 40, 300).list; }

ui::Rect LicensesDialog::textRect() const { return listDialogAreas(content(), 40, 300).text; }

void LicensesDialog::layout() {
    const ui::Rect r = content();
    openFolder->setBounds({r.left, r.bottom - 32, r.left + openFolder->preferredWidth(), r.bottom});
    done->setBounds({r.right - 96, r.bottom - 32, r.right, r.bottom});
}

void LicensesDialog::paint(ui::Painter& painter) {
    ui::Dialog::paint(painter);
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect r = content();
    painter.text(
        "Oxle Zenthary includes the following software, fonts and AI models of others, each under its own "
        "license.",
        {r.left, r.top, r.right, r.top + 18}, ui::Font::Small, c.text3, ui::Align::Left);
    painter.text("Thank you to their authors.", {r.left, r.top + 18, r.right, r.top + 36}, ui::Font::Small, c.text3,
                 ui::Align::Left);

    const ui::Rect list = listRect();
    paintAreaEdges(painter, list);
    // Clamped before the rows are placed, because the list height can have changed since the last
    // wheel event.
    listScroll = clampScroll(listScroll, static_cast<float>(entries.size()) * kListRowHeight, list.height());
    listHits.clear();
    painter.save();
    painter.clipRect(list);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const float top = list.top + static_cast<float>(i) * kListRowHeight - listScroll;
        // Rows wholly above the list are skipped and the first one below it ends the loop, so
        // `listHits` holds just the rows on screen, with their entry index.
        if (top + kListRowHeight <= list.top) continue;
        if (top >= list.bottom) break;
        const ui::Rect row{list.left, top, list.right, top + kListRowHeight};
        const bool isSelected = i == selected;
        if (isSelected) painter.fillRect(row, c.selection);
        const std::string shown = painter.elide(entries[i].title, ui::Font::Body, row.width() - 20);
        painter.text(shown, {row.left + 10, row.top, row.right - 10, row.bottom}, ui::Font::Body,
                     isSelected ? c.text : c.text2, ui::Align::Left);
        listHits.push_back({row, i});
    }
    painter.restore();
    if (entries.empty()) {
        painter.text("The license files are missing (assets/licenses).",
                     {list.left, list.top + 12, list.right, list.top + 32}, ui::Font::Body, c.text3, ui::Align::Left);
    }

    const ui::Rect area = textRect();
    paintAreaEdges(painter, area);
    // Wrapping a long notice at every paint would be wasteful, so it is redone when the width
    // changes or select() has reset it.
    if (area.width() != wrapWidth) {
        wrapWidth = area.width();
        // Width without both insets, divided by the width of one monospaced character: a 500 px
        // area and a 7 px "M" give 484 / 7, cut to 69 columns. The inner maximum prevents a
        // division by zero, the outer one keeps narrow areas at 20 columns. Columns count bytes,
        // so lines with multi-byte characters end earlier.
        const float columns =
            std::max((area.width() - 2 * kTextInset) / std::max(painter.measure("M", ui::Font::MonoSmall), 1.0f),
                     static_cast<float>(kMinColumns));
        lines = wrapNotice(text, static_cast<std::size_t>(columns));
    }
    // Has to follow the wrapping, since the scroll range depends on the new line count.
    textScroll =
        clampScroll(textScroll, static_cast<float>(lines.size()) * kLicenseLineHeight + 2 * kTextInset, area.height());
    painter.save();
    painter.clipRect(area);
    for (auto i = static_cast<std::size_t>(std::floor(textScroll / kLicenseLineHeight)); i < lines.size(); ++i) {
        const float y = area.top + kTextInset + static_cast<float>(i) * kLicenseLineHeight - textScroll;
        if (y > area.bottom) break;
        painter.text(lines[i], {area.left + kTextInset, y, area.right - kTextInset, y + kLicenseLineHeight},
                     ui::Font::MonoSmall, c.text2, ui::Align::Left);
    }
    painter.restore();
    if (!openProblem.empty()) {
        // Between the two buttons, wrapped: the whole reason and the folder show.
        const ui::Rect note{openFolder->bounds.right + 12, r.bottom - 34, done->bounds.left - 12, r.bottom};
        ui::paintWrapped(painter, openProblem, note, c.danger);
    }
}

bool LicensesDialog::onMouseDown(const ui::MouseEvent& event) {
    const ui::Point p{event.x, event.y};
    // Hit rectangles of partly scrolled rows reach beyond the list, so the point is tested against
    // the list first.
    if (!ui::rectContains(listRect(), p)) return true;
    for (const ListHit& hit : listHits) {
        if (ui::rectContains(hit.rect, p)) {
            select(hit.index);
            break;
        }
    }
    return true;
}

bool LicensesDialog::onWheel(const ui::MouseEvent& event) {
    // A positive wheel value lowers the offset and so moves towards the start. Anywhere outside
    // the list the wheel scrolls the notice, even over the buttons.
    const float step = event.wheel * kWheelStep;
    const ui::Rect list = listRect();
    if (ui::rectContains(list, {event.x, event.y})) {
        listScroll = clampScroll(listScroll - step, static_cast<float>(entries.size()) * kListRowHeight, list.height());
    } else {
        textScroll =
            clampScroll(textScroll - step, static_cast<float>(lines.size()) * kLicenseLineHeight + 2 * kTextInset,
                        textRect().height());
    }
    return true;
}

bool LicensesDialog::onKey(const ui::KeyEvent& event) {
    switch (event.key) {
        case platform::Key::Escape:
        case platform::Key::Enter: close(); return true;
        case platform::Key::Up:
            if (selected > 0) select(selected - 1);
            return true;
        case platform::Key::Down:
            // Written as an addition because entries.size() - 1 would wrap around for an empty
            // list.
            if (selected + 1 < entries.size()) select(selected + 1);
            return true;
        default: return false;
    }
}

}  // namespace oxle::app
