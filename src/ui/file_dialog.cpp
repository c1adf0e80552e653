/*
 * Runs an in-app dialog that picks files, names a file to save or chooses a folder, and answers
 * its caller once, with an empty list when nothing was chosen. openFolder starts a worker thread
 * that reads and sorts a folder; takeListing, polled from paint, moves the result into entries,
 * and refilter derives rows_ from it. The selection, cursor and anchor are indices into rows_, so
 * they are reset whenever it is rebuilt. The path bar, places and file list draw this state and
 * send clicks back. accept ends in finish, which takes the callback before closing.
 */
#include "ui/file_dialog.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <utility>

#include "base/ascii.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/list_picker.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/text_layout.h"
#include "ui/theme.h"

namespace oxle::ui {
namespace {

namespace fs = std::filesystem;

// The size wanted; openFileDialog shrinks it to the window less kWindowMargin on each side, down
// to a floor of 520 by 360.
constexpr float kDialogWidth = 820;
constexpr float kDialogHeight = 540;
constexpr float kWindowMargin = 16;
constexpr float kBar = 30;
constexpr float kDialogGap = 12;
constexpr float kPlacesWidth = 160;
constexpr float kDialogHeader = 26;
constexpr float kDialogRow = 28;
constexpr float kDialogWheelStep = 40;
// The list's columns are measured from its right edge: the date first, then a gap of 16, then the
// size; the name gets what is left.
constexpr float kSizeColumn = 90;
constexpr float kDateColumn = 130;
constexpr float kNameFieldWidth = 300;
constexpr float kFilterWidth = 190;
constexpr float kFilterLabelInset = 42;  // the button's icon on the left and margin on the right
constexpr float kProblemLine = 20;
constexpr std::size_t kRecentPlaces = 6;

// Newest first, without repeats, at most kRecentPlaces long. It lives as long as the process, so a
// dialog opened later starts where an earlier one ended.
std::vector<std::string>& recentList() {
    static std::vector<std::string> places;
    return places;
}

// Folders are held with a "/" at the end throughout the dialog, so a name can be appended directly
// and two folders compared as strings. An empty path becomes "/".
std::string withSlash(std::string path) {
    if (path.empty() || path.back() != '/') path += '/';
    return path;
}

// The folder as a path ending in "/" when it exists, else empty.
std::string existingFolder(const std::string& path) {
    // Without this test an empty setting could not be told from the root, which is what withSlash
    // makes of an empty string.
    if (path.empty()) return {};
    std::error_code error;
    // The overload with an error code reports an unreadable or missing path as false instead of
    // throwing.
    return fs::is_directory(fs::path(path), error) ? withSlash(path) : std::string();
}

// What a chosen folder is answered as: no "/" at the end but for the root,
// as the desktop helper answers.
std::string answerPath(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

// Works on the form without the final "/": "/home/ann/" becomes "/home/ann", whose last slash is
// at 5, giving "/home/". The root is its own parent, and so is the answer for a path with no
// slash.
std::string parentOf(const std::string& folder) {
    const std::string path = answerPath(folder);
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path == "/") return "/";
    return path.substr(0, slash + 1);
}

// "/home/ann/" gives "ann" and the root gives "/". openParent compares the result with entry
// names, so it must carry no slash.
std::string lastName(const std::string& folder) {
    const std::string path = answerPath(folder);
    if (path == "/") return "/";
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool hiddenName(const std::string& name) { return !name.empty() && name[0] == '.'; }

// Goes by the text after the last dot, in lower case, so "shot.EXR" is an image. Icon::Solid
// stands for "no known kind" here, and the file list draws paintPage's sheet instead of that icon.
Icon iconFor(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos) return Icon::Solid;
    const std::string extension = base::lowerAscii(std::string_view(name).substr(dot + 1));
    static constexpr std::array<std::string_view, 11> kImages{"png", "jpg", "jpeg", "exr", "tif", "tiff",
                                                              "bmp", "gif", "webp", "svg", "hdr"};
    static constexpr std::array<std::string_view, 8> kMovies{"mp4", "mov", "mkv", "avi", "webm", "m4v", "mxf", "mpg"};
    static constexpr std::array<std::string_view, 8> kSounds{"wav", "mp3", "aac", "flac", "ogg", "m4a", "aif", "aiff"};
    static constexpr std::array<std::string_view, 2> kModels{"gltf", "glb"};
    const auto in = [&extension](const auto& list) {
        return std::find(list.begin(), list.end(), extension) != list.end();
    };
    if (in(kImages)) return Icon::Image;
    if (in(kMovies)) return Icon::Film;
    if (in(kSounds)) return Icon::Waveform;
    if (in(kModels)) return Icon::Cube;
    return Icon::Solid;
}

// A sheet with a folded corner on the icons' 16-unit grid, for files of no
// known kind.
void paintPage(Painter& p, const Rect& r, Color color) {
    // The top left corner of a 16 by 16 square centred in the rectangle; the path's coordinates
    // count from it.
    const float x = r.centerX() - 8;
    const float y = r.centerY() - 8;
    Path page;
    page.moveTo({x + 3.5f, y + 1.5f})
        .lineTo({x + 9.5f, y + 1.5f})
        .lineTo({x + 12.5f, y + 4.5f})
        .lineTo({x + 12.5f, y + 14.5f})
        .lineTo({x + 3.5f, y + 14.5f})
        .close()
        .moveTo({x + 9.5f, y + 1.5f})
        .lineTo({x + 9.5f, y + 4.5f})
        .lineTo({x + 12.5f, y + 4.5f});
    Stroke stroke;
    stroke.width = 1.3f;
    stroke.join = LineJoin::Round;
    stroke.cap = LineCap::Round;
    p.strokePath(page, color, stroke);
}

// A strict order that std::sort can rely on: lower-cased bytes first, then length, then the exact
// bytes. Two names compare as equal only when they are identical, so names differing just in case
// keep a fixed order.
bool lessIgnoringCase(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const char x = base::lowerAscii(a[i]);
        const char y = base::lowerAscii(b[i]);
        // Compared as unsigned so that the bytes of UTF-8 letters beyond ASCII sort after ASCII
        // ones, whether or not char is signed.
        if (x != y) return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    }
    // Reached when one name is the start of the other, ignoring case: "file" goes before "File1".
    // At equal length the raw bytes decide, so "A.txt" goes before "a.txt".
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

// The question asked before a save replaces a file.
class ReplaceQuestion : public Dialog {
public:
    ReplaceQuestion(const std::string& name, std::function<void(bool)> answer) : onAnswer(std::move(answer)) {
        title = "Replace \xE2\x80\x9C" + name + "\xE2\x80\x9D?";
        size = {440, 170};
        cancelButton = add<Button>();
        cancelButton->label = "Cancel";
        cancelButton->onClick = [this] { reply(false); };
        replaceButton = add<Button>();
        replaceButton->label = "Replace";
        replaceButton->style = ButtonStyle::Accent;
        replaceButton->onClick = [this] { reply(true); };
    }

    void layout() override {
        const Rect c = content();
        const float replaceWidth = std::max(replaceButton->preferredWidth(), 90.0f);
        const float cancelWidth = std::max(cancelButton->preferredWidth(), 90.0f);
        // Placed from the right edge inward: Replace in the corner, Cancel 8 to its left, each at
        // least 90 wide.
        replaceButton->setBounds({c.right - replaceWidth, c.bottom - kBar, c.right, c.bottom});
        cancelButton->setBounds(
            {c.right - replaceWidth - 8 - cancelWidth, c.bottom - kBar, c.right - replaceWidth - 8, c.bottom});
    }

    void paint(Painter& p) override {
        Dialog::paint(p);
        const Rect c = content();
        const theme::Colors& colors = theme::colors();
        p.text("A file with this name already exists in this folder.", {c.left, c.top, c.right, c.top + 20}, Font::Body,
               colors.text2, Align::Left);
        p.text("Replacing it overwrites what it holds.", {c.left, c.top + 20, c.right, c.top + 40}, Font::Body,
               colors.text2, Align::Left);
    }

    // Enter and Escape go through reply like the two buttons, so the question is closed and
    // answered the same way. Other keys are reported as not handled.
    bool onKey(const KeyEvent& event) override {
        if (event.key == platform::Key::Enter) {
            reply(true);
            return true;
        }
        if (event.key == platform::Key::Escape) {
            reply(false);
            return true;
        }
        return false;
    }

    // Closes first, then answers from a copy.
    void reply(bool replace) {
        // Closing may destroy this object, so nothing of it is used after close(). Clearing the
        // member first also makes a second reply answer nothing.
        const auto answer = onAnswer;
        onAnswer = nullptr;
        close();
        if (answer) answer(replace);
    }

    std::function<void(bool)> onAnswer;
    Button* cancelButton = nullptr;
    Button* replaceButton = nullptr;
};

}  // namespace

// The default reader, run on the dialog's worker thread; it touches nothing but its arguments.
// When cancelled it returns the entries gathered so far, which stopReading throws away. A file
// whose details can't be read is still listed.
FolderListing readFolder(const std::string& folder, const std::atomic<bool>& cancel) {
    FolderListing listing;
    std::error_code error;
    // When the folder can't be opened, this constructor sets the error and leaves an end iterator,
    // so the loop is skipped and the message below is made. The iterator leaves out "." and "..".
    fs::directory_iterator it(fs::path(folder), error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (cancel.load(std::memory_order_relaxed)) return listing;
        FolderEntry entry;
        entry.name = it->path().filename().string();
        std::error_code detail;
        // Follows symbolic links, so a link to a folder is listed, sorted and entered as a folder.
        entry.folder = it->is_directory(detail);
        if (!entry.folder && it->is_regular_file(detail)) {
            const std::uintmax_t size = it->file_size(detail);
            // On failure file_size returns the largest value of its type, which must not reach the
            // size column.
            entry.size = detail ? 0 : static_cast<std::uint64_t>(size);
        }
        const fs::file_time_type written = it->last_write_time(detail);
        if (!detail) {
            // The file clock may count from another epoch than the system clock; after the
            // conversion the figure is in seconds since 1970, as formatModified expects.
            const auto since = std::chrono::file_clock::to_sys(written).time_since_epoch();
            entry.modified = std::chrono::duration_cast<std::chrono::seconds>(since).count();
        }
        listing.entries.push_back(std::move(entry));
    }
    // A failure halfway through also lands here. The entries read up to then are dropped, because
    // the file list shows the message only when it has no rows.
    if (error) {
        listing.entries.clear();
        listing.error = "This folder can't be read (" + error.message() + ").";
    }
    return listing;
}

// Folders come before files, each group by name ignoring case: a folder "b" stands above a file
// "A.txt". refilter keeps this order, so rows need no sorting of their own.
void sortEntries(std::vector<FolderEntry>& entries) {
    std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
        if (a.folder != b.folder) return a.folder;
        return lessIgnoringCase(a.name, b.name);
    });
}

// Splits the pattern at semicolons and strips blanks, then "*.", then a leading dot, so "*.png;
// .jpg;exr" names png, jpg and exr. "*" and "*.*" both come down to "*" and match everything. Case
// is ignored.
bool matchesFilter(std::string_view name, const platform::FileFilter& filter) {
    std::string_view rest = filter.pattern;
    bool any = false;
    while (true) {
        const std::size_t semicolon = rest.find(';');
        std::string_view extension = rest.substr(0, semicolon);
        while (!extension.empty() && (extension.front() == ' ' || extension.front() == '\t'))
            extension.remove_prefix(1);
        while (!extension.empty() && (extension.back() == ' ' || extension.back() == '\t')) extension.remove_suffix(1);
        if (extension.starts_with("*.")) extension.remove_prefix(2);
        if (extension.starts_with(".")) extension.remove_prefix(1);
        if (extension == "*") return true;
        if (!extension.empty()) {
            any = true;
            // The name needs at least one character before the dot, so ".png" does not match png
            // while "a.png" does. The length test comes first because it also keeps the index from
            // wrapping below zero. Extensions with a dot inside work too: "x.tar.gz" matches
            // "tar.gz".
            if (name.size() > extension.size() + 1 && name[name.size() - extension.size() - 1] == '.' &&
                base::endsWithIgnoringAsciiCase(name, extension)) {
                return true;
            }
        }
        if (semicolon == std::string_view::npos) break;
        rest.remove_prefix(semicolon + 1);
    }
    // A pattern that names no extension, such as an empty one or " ; ", hides nothing.
    return !any;
}

// Units are powers of 1000, with one decimal from 1000 bytes up: 1500 gives "1.5 KB". 999949 bytes
// still read "999.9 KB", while 999950 reach the limit and read "1.0 MB". PB is the last unit, so
// larger values just grow in it.
std::string formatSize(std::uint64_t bytes) {
    if (bytes == 1) return "1 byte";
    if (bytes < 1000) return std::to_string(bytes) + " bytes";
    static constexpr std::array<const char*, 5> kUnits{"KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes) / 1000;
    std::size_t unit = 0;
    // Moves up a unit before the rounded figure would read 1000.0.
    while (value >= 999.95 && unit + 1 < kUnits.size()) {
        value /= 1000;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

// Local time, to the minute. A negative time, or one that can't be converted, gives an empty
// string, so the column stays blank.
std::string formatModified(std::int64_t seconds) {
    if (seconds < 0) return {};
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm local{};
    if (!localtime_r(&time, &local)) return {};
    char text[32];
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local) == 0) return {};
    return text;
}

// The live list, not a copy: rememberPlace changes it, so it must not be called while looping over
// this.
const std::vector<std::string>& recentPlaces() { return recentList(); }

// Moves the folder to the front, or adds it there, and drops the oldest beyond the limit: with a
// to f stored, c gives c, a, b, d, e, f and a new g gives g, a, b, c, d, e. The argument must not
// refer to a string inside the list, since erasing shifts those.
void rememberPlace(const std::string& folder) {
    if (folder.empty()) return;
    std::vector<std::string>& places = recentList();
    places.erase(std::remove(places.begin(), places.end(), folder), places.end());
    places.insert(places.begin(), folder);
    if (places.size() > kRecentPlaces) places.resize(kRecentPlaces);
}

// What the worker hands back: written before `finished` turns true, read only
// after.
struct FileDialog::Reading {
    // Set by the dialog and read by the worker between entries. Relaxed order is enough, as no
    // other data is handed over with it.
    std::atomic<bool> cancel{false};
    // Stored with release and loaded with acquire; that pair is what makes the worker's writes to
    // listing visible to the dialog's thread.
    std::atomic<bool> finished{false};
    FolderListing listing;
};

// The folders from the root down to the shown one, each a button-like
// segment; the front gives way to "…" when they don't fit.
class FileDialog::PathBar : public Widget {
public:
    explicit PathBar(FileDialog& dialog) : dialog_(dialog) {}

    // The path ends in "/" and can be passed to openFolder as it is; the rectangle is in the same
    // coordinates as the bar's bounds.
    struct Segment {
        std::string label;
        std::string path;
        Rect rect;
    };

    // Worked out afresh for each paint and each click from the dialog's folder and the bar's
    // bounds, so a click is tested against the same places that are drawn.
    std::vector<Segment> segments() const {
        std::vector<Segment> list;
        list.push_back({"/", "/", {}});
        const std::string& folder = dialog_.folder;
        std::size_t start = 1;
        while (start < folder.size()) {
            const std::size_t slash = folder.find('/', start);
            if (slash == std::string::npos) break;
            // For "/home/ann/" the first round finds the slash at 5 and adds "home" with the path
            // "/home/"; the next adds "ann" with the whole path. Doubled slashes would give an
            // empty label and are passed over.
            if (slash > start) list.push_back({folder.substr(start, slash - start), folder.substr(0, slash + 1), {}});
            start = slash + 1;
        }
        // Laid out from the end, so the shown folder always fits.
        constexpr float kPad = 16, kSeparator = 14, kEllipsis = 22;
        float right = bounds.right;
        for (std::size_t i = list.size(); i-- > 0;) {
            // No segment is wider than the bar; paint shortens a label that doesn't fit.
            const float width = std::min(measureText(list[i].label, Font::BodyMedium) + kPad, bounds.width());
            // With a bar from 0 to 200 and the last two segments 80 and 90 wide, the last takes
            // 120 to 200 and the next would begin at 16, inside the 22 kept for the "…", so it and
            // all before it go. The last segment is exempt. The erase is followed by a break
            // because the indices are stale after it.
            if (right - width < bounds.left + (i > 0 ? kEllipsis : 0) && i + 1 < list.size()) {
                list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(i + 1));
                break;
            }
            list[i].rect = {right - width, bounds.top, right, bounds.bottom};
            right -= width + kSeparator;
        }
        // Moved left, to start at the bar's left edge (after the "…").
        const bool cut = !list.empty() && list.front().path != "/";
        // In that example the remaining segment starts at 120 and is shifted by 98, to 22. The
        // lower bound of 0 means segments are never pushed to the right.
        const float shift =
            list.empty() ? 0 : std::max(list.front().rect.left - bounds.left - (cut ? kEllipsis : 0), 0.0f);
        for (Segment& s : list) {
            s.rect.left -= shift;
            s.rect.right -= shift;
        }
        return list;
    }

    void paint(Painter& p) override {
        const theme::Colors& c = theme::colors();
        const std::vector<Segment> list = segments();
        // A list that doesn't begin with the root was cut by segments(). The 22 here and the 14 of
        // the arrow below repeat kEllipsis and kSeparator there and have to change with them.
        if (!list.empty() && list.front().path != "/") {
            p.text("\xE2\x80\xA6", {bounds.left, bounds.top, bounds.left + 22, bounds.bottom}, Font::Body, c.text3,
                   Align::Center);
        }
        for (std::size_t i = 0; i < list.size(); ++i) {
            const Segment& s = list[i];
            const bool last = i + 1 == list.size();
            if (last) p.fillRRect(s.rect, 7, c.control);
            p.text(p.elide(s.label, Font::BodyMedium, s.rect.width() - 12), s.rect, Font::BodyMedium,
                   last ? c.text : c.text2, Align::Center);
            if (!last)
                p.icon(Icon::ChevronRight, {s.rect.right, bounds.top, s.rect.right + 14, bounds.bottom}, c.text3, 10);
        }
    }

    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override {
        for (const Segment& s : segments()) {
            if (rectContains(s.rect, {event.x, event.y})) {
                // The segments are copies, so the path stays valid while openFolder replaces the
                // dialog's folder.
                dialog_.openFolder(s.path);
                return true;
            }
        }
        return true;
    }

private:
    FileDialog& dialog_;
};

// Home, the documents folder and the recent places, one row each.
class FileDialog::Places : public Widget {
public:
    // recent marks the rows that belong under the "Recent" heading; the constructor adds them
    // last, and rowRect and paint count on that order.
    struct Place {
        std::string label;
        std::string path;
        bool recent = false;
    };

    // Filled once, when the dialog is made, and folders that no longer exist are left out.
    // Documents is skipped when it is the home folder itself, which the string comparison can tell
    // because both end in "/".
    explicit Places(FileDialog& dialog) : dialog_(dialog) {
        const std::string home = existingFolder(platform::homeFolder());
        const std::string documents = existingFolder(platform::documentsDir());
        if (!home.empty()) places.push_back({"Home", home});
        if (!documents.empty() && documents != home) places.push_back({"Documents", documents});
        for (const std::string& recent : recentPlaces()) {
            const std::string path = existingFolder(recent);
            if (!path.empty()) places.push_back({lastName(path), path, true});
        }
    }

    // i must be a valid row, which also keeps places[k + 1] in range. With Home, Documents and one
    // recent place, row 2 starts at 26 + 28 + 28 + 26 = 108 below the top, and paint writes
    // "Recent" in the 26 above it.
    Rect rowRect(std::size_t i) const {
        float top = bounds.top + kDialogHeader;
        for (std::size_t k = 0; k < i; ++k) {
            top += kDialogRow;
            if (!places[k].recent && places[k + 1].recent) top += kDialogHeader;
        }
        // The loop counted the "Recent" header above a first recent row past
        // the top; one at the very top is counted here.
        if (i == 0 && places[0].recent) top += kDialogHeader;
        return {bounds.left, top, bounds.right, top + kDialogRow};
    }

    void paint(Painter& p) override {
        const theme::Colors& c = theme::colors();
        p.text("Places", {bounds.left + 10, bounds.top, bounds.right, bounds.top + kDialogHeader}, Font::Small, c.text3,
               Align::Left);
        for (std::size_t i = 0; i < places.size(); ++i) {
            const Rect r = rowRect(i);
            if (places[i].recent && (i == 0 || !places[i - 1].recent)) {
                p.text("Recent", {bounds.left + 10, r.top - kDialogHeader, bounds.right, r.top}, Font::Small, c.text3,
                       Align::Left);
            }
            // Both paths end in "/", so equal strings mean the same spelling of a folder. A
            // subfolder of a place does not light it up.
            if (places[i].path == dialog_.folder) p.fillRRect(r, 7, c.selection);
            p.icon(Icon::Folder, {r.left + 6, r.top, r.left + 28, r.bottom}, c.text2, 15);
            p.text(p.elide(places[i].label, Font::Body, r.width() - 40), {r.left + 34, r.top, r.right - 6, r.bottom},
                   Font::Body, c.text, Align::Left);
        }
    }

    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override {
        for (std::size_t i = 0; i < places.size(); ++i) {
            if (rectContains(rowRect(i), {event.x, event.y})) {
                dialog_.openFolder(places[i].path);
                break;
            }
        }
        return true;
    }

    std::vector<Place> places;

private:
    FileDialog& dialog_;
};

// The folder's rows under a header; only the rows in view are painted.
class FileDialog::FileList : public Widget {
public:
    explicit FileList(FileDialog& dialog) : dialog_(dialog) {}

    void paint(Painter& p) override {
        const theme::Colors& c = theme::colors();
        FileDialog& d = dialog_;
        p.fillRRect(bounds, 10, c.panel);
        const Rect list = d.listRect();
        // These two edges fix the columns for the header and the rows alike, so headings stay
        // above their figures.
        const float dateLeft = list.right - kDateColumn;
        const float sizeRight = dateLeft - 16;
        const Rect header{list.left, bounds.top, list.right, bounds.top + kDialogHeader};
        p.text("Name", {header.left + 36, header.top, sizeRight - kSizeColumn, header.bottom}, Font::Small, c.text3,
               Align::Left);
        // A folder dialog lists no files, so the size column would have nothing in it.
        if (d.request.kind != platform::DialogKind::Folder) {
            p.text("Size", {sizeRight - kSizeColumn, header.top, sizeRight, header.bottom}, Font::Small, c.text3,
                   Align::Right);
        }
        p.text("Modified", {dateLeft, header.top, list.right - 8, header.bottom}, Font::Small, c.text3, Align::Left);
        p.hairline({bounds.left + 8, header.bottom}, {bounds.right - 8, header.bottom}, c.hairline);

        const auto message = [&](const std::string& text, Color color) {
            p.text(p.elide(text, Font::Body, list.width() - 24),
                   {list.left + 12, list.top + 12, list.right - 12, list.top + 12 + kDialogRow}, Font::Body, color,
                   Align::Center);
        };
        // One message takes the place of the rows: still reading, then a failure, then nothing to
        // show, where entries tells an empty folder from one whose items are all hidden or
        // filtered out. These returns come before p.save(), so the save and restore below stay
        // paired.
        if (d.loading() && d.rows_.empty()) {
            message("Reading the folder\xE2\x80\xA6", c.text3);
            return;
        }
        if (!d.error.empty() && d.rows_.empty()) {
            message(d.error, c.danger);
            return;
        }
        if (d.rows_.empty()) {
            message(d.entries.empty() ? "This folder is empty." : "No items match.", c.text3);
            return;
        }
        p.save();
        p.clipRect(list);
        const int rows = static_cast<int>(d.rows_.size());
        // The 2 extra rows cover one cut off at the top and one at the bottom. With a height of
        // 290 and a scroll of 27, first is 0 and stop is 12; row 11 starts at 308, just before the
        // visible end at 317.
        const int first = std::max(static_cast<int>(d.scroll / kDialogRow), 0);
        const int stop = std::min(first + static_cast<int>(list.height() / kDialogRow) + 2, rows);
        for (int i = first; i < stop; ++i) {
            const FolderEntry& e = d.rows_[static_cast<std::size_t>(i)];
            const float top = list.top + kDialogRow * static_cast<float>(i) - d.scroll;
            const Rect row{list.left, top, list.right, top + kDialogRow};
            if (d.isSelected(i)) p.fillRRect(row, 7, c.selection);
            const Rect iconRect{row.left + 6, row.top, row.left + 30, row.bottom};
            if (e.folder) {
                p.icon(Icon::Folder, iconRect, c.accent, 16);
            } else if (const Icon icon = iconFor(e.name); icon != Icon::Solid) {
                p.icon(icon, iconRect, c.text2, 16);
            } else {
                paintPage(p, iconRect, c.text2);
            }
            p.text(p.elide(e.name, Font::Body, sizeRight - kSizeColumn - row.left - 44),
                   {row.left + 36, row.top, sizeRight - kSizeColumn - 8, row.bottom}, Font::Body, c.text, Align::Left);
            if (!e.folder) {
                p.text(formatSize(e.size), {sizeRight - kSizeColumn, row.top, sizeRight, row.bottom}, Font::Small,
                       c.text2, Align::Right);
            }
            p.text(formatModified(e.modified), {dateLeft, row.top, row.right - 8, row.bottom}, Font::Small, c.text2,
                   Align::Left);
        }
        p.restore();
        // The scroll thumb, when the rows do not fit.
        const float total = kDialogRow * static_cast<float>(rows);
        if (total > list.height()) {
            // The thumb is to the list as the list is to all rows, but at least 24 long. With 20
            // rows (560) in a height of 280 it is 140 long, and a scroll of 140, half the range,
            // puts it 70 down. The test above also rules out dividing by zero.
            const float thumb = std::max(list.height() * list.height() / total, 24.0f);
            const float top = list.top + (list.height() - thumb) * d.scroll / (total - list.height());
            p.fillRRect({list.right + 2, top, list.right + 6, top + thumb}, 2, c.text3);
        }
    }

    bool acceptsMouse() const override { return true; }
    bool onMouseDown(const MouseEvent& event) override {
        // Other buttons are swallowed without changing the selection.
        if (event.button != 1) return true;
        dialog_.clickRow(dialog_.rowAt({event.x, event.y}), event.mods, event.clicks);
        return true;
    }

private:
    FileDialog& dialog_;
};

// The widgets are made before the first openFolder, which updates the buttons and starts the
// worker. The start folder is the one passed in, else the default name's, the newest recent place
// that still exists, the documents folder, the home folder and finally the root.
FileDialog::FileDialog(platform::DialogRequest dialogRequest, platform::DialogDone done, std::string startFolder,
                       Reader reader)
    : request(std::move(dialogRequest)), done_(std::move(done)), reader_(std::move(reader)) {
    using platform::DialogKind;
    // Another reader can be passed in place of the disk. It runs on the worker thread and should
    // watch the cancel flag, since stopReading waits for it.
    if (!reader_) reader_ = readFolder;
    if (request.title.empty()) {
        switch (request.kind) {
            case DialogKind::Open: title = request.allowMany ? "Open Files" : "Open File"; break;
            case DialogKind::Save: title = "Save File"; break;
            case DialogKind::Folder: title = "Choose a Folder"; break;
        }
    } else {
        title = request.title;
    }
    size = {kDialogWidth, kDialogHeight};

    std::string defaultName = request.defaultName;
    if (startFolder.empty() && request.kind == DialogKind::Save) {
        // A default name with a folder in it starts there.
        if (const std::size_t slash = defaultName.rfind('/'); slash != std::string::npos) {
            // The folder part is cut from the name even if that folder doesn't exist:
            // "/gone/a.png" then leaves "a.png" and the search goes on with the recent places.
            startFolder = existingFolder(defaultName.substr(0, slash + 1));
            defaultName = defaultName.substr(slash + 1);
        }
    }
    if (startFolder.empty()) {
        for (const std::string& recent : recentPlaces()) {
            startFolder = existingFolder(recent);
            if (!startFolder.empty()) break;
        }
    }
    if (startFolder.empty()) startFolder = existingFolder(platform::documentsDir());
    if (startFolder.empty()) startFolder = existingFolder(platform::homeFolder());
    if (startFolder.empty()) startFolder = "/";

    upButton = add<Button>();
    upButton->hasIcon = true;
    upButton->icon = Icon::ChevronLeft;
    upButton->tip = "Enclosing Folder";
    upButton->onClick = [this] { openParent(); };
    pathBar_ = add<PathBar>(*this);
    hiddenButton = add<Button>();
    hiddenButton->label = "Hidden Files";
    hiddenButton->style = ButtonStyle::Toggle;
    hiddenButton->onClick = [this] { setShowHidden(!showHidden); };
    places_ = add<Places>(*this);
    list_ = add<FileList>(*this);
    if (request.kind == DialogKind::Save) {
        nameField = add<SearchField>();
        nameField->placeholder = "Name";
        nameField->edit.insert(defaultName);
        // The name without its extension is selected, ready to be typed over.
        const std::size_t dot = defaultName.rfind('.');
        nameField->edit.anchor = 0;
        // "shot.png" puts the caret at 4 and selects "shot"; "a.tar.gz" selects "a.tar". With no
        // dot, or only a leading one as in ".profile", the whole name is selected.
        nameField->edit.caret = dot == std::string::npos || dot == 0 ? defaultName.size() : dot;
        // Typing takes back an earlier move to a folder row, so that Enter saves under the typed
        // name instead of entering that folder.
        nameField->onChange = [this](const std::string&) {
            nameProblem.clear();
            folderRowPicked_ = false;
            updateButtons();
        };
        nameField->onEscape = [this] { cancel(); };
    }
    if (request.kind != DialogKind::Folder && !request.filters.empty()) {
        filterButton = add<Button>();
        filterButton->hasIcon = true;
        filterButton->icon = Icon::DisclosureOpen;
        filterButton->onClick = [this] { openFilterMenu(); };
        // This reaches updateButtons through refilter before the accept button exists, which is
        // why updateButtons returns early without it.
        setFilter(0);
    }
    cancelButton = add<Button>();
    cancelButton->label = "Cancel";
    cancelButton->onClick = [this] { cancel(); };
    acceptButton = add<Button>();
    acceptButton->style = ButtonStyle::Accent;
    acceptButton->label = request.kind == DialogKind::Save     ? "Save"
                          : request.kind == DialogKind::Folder ? "Choose"
                                                               : "Open";
    acceptButton->onClick = [this] { accept(); };
    // Comes last because it updates the buttons and, in a save dialog, reads the name field.
    openFolder(startFolder);
}

// The worker is joined first, since destroying a thread that is still joinable ends the program.
FileDialog::~FileDialog() {
    stopReading();
    if (auto* question = static_cast<ReplaceQuestion*>(question_)) {
        // The question's answer captures this dialog, so it is removed before the question is
        // closed and can't be called later.
        question->onAnswer = nullptr;
        question->close();
    }
    // Still set only if finish never ran, as when the dialog is removed from outside. The caller
    // then gets the empty answer of a cancel.
    if (done_) {
        const platform::DialogDone done = std::move(done_);
        done_ = nullptr;
        done({});
    }
}

// The part of the list that holds rows, below the header. The 10 kept on the right is where the
// scroll thumb goes, 2 to 6 past this rectangle's edge.
Rect FileDialog::listRect() const {
    const Rect b = list_->bounds;
    return {b.left + 4, b.top + kDialogHeader + 4, b.right - 10, b.bottom - 4};
}

// One less than the whole rows in view, so a page step keeps one row in sight, and at least 1 so
// the keys still move in a very low list. A height of 290 holds 10 whole rows and gives 9.
float FileDialog::pageRows() const { return std::max(std::floor(listRect().height() / kDialogRow) - 1, 1.0f); }

void FileDialog::layout() {
    const Rect c = content();
    upButton->setBounds({c.left, c.top, c.left + kBar, c.top + kBar});
    const float hiddenWidth = hiddenButton->preferredWidth();
    hiddenButton->setBounds({c.right - hiddenWidth, c.top, c.right, c.top + kBar});
    pathBar_->setBounds({c.left + kBar + 8, c.top, c.right - hiddenWidth - kDialogGap, c.top + kBar});
    const float middleTop = c.top + kBar + kDialogGap;
    // A save dialog keeps a line above its name field for what is wrong with
    // the name.
    const float middleBottom = c.bottom - kBar - kDialogGap - (nameField ? kProblemLine : 0);
    places_->setBounds({c.left, middleTop, c.left + kPlacesWidth, middleBottom});
    list_->setBounds({c.left + kPlacesWidth + kDialogGap, middleTop, c.right, middleBottom});
    const float acceptWidth = std::max(acceptButton->preferredWidth(), 90.0f);
    const float cancelWidth = std::max(cancelButton->preferredWidth(), 90.0f);
    acceptButton->setBounds({c.right - acceptWidth, c.bottom - kBar, c.right, c.bottom});
    cancelButton->setBounds(
        {c.right - acceptWidth - 8 - cancelWidth, c.bottom - kBar, c.right - acceptWidth - 8, c.bottom});
    float left = c.left;
    if (nameField) {
        const float width = std::min(kNameFieldWidth, cancelButton->bounds.left - kDialogGap - left);
        nameField->setBounds({left, c.bottom - kBar, left + width, c.bottom});
        left += width + kDialogGap;
    }
    if (filterButton && static_cast<std::size_t>(filterIndex) < request.filters.size()) {
        // As wide as its name, in the room left of the buttons; a name wider
        // than that is shortened here (the filter menu shows it whole).
        const std::string& name = request.filters[static_cast<std::size_t>(filterIndex)].name;
        // The whole name goes back first, since an earlier layout may have left a shortened one
        // and the width has to be measured from the full text.
        filterButton->label = name;
        const float room = cancelButton->bounds.left - kDialogGap - left;
        const float width = std::min(std::max(kFilterWidth, filterButton->preferredWidth()), room);
        filterButton->setBounds({left, c.bottom - kBar, left + width, c.bottom});
        filterButton->label = elideText(name, Font::BodyMedium, width - kFilterLabelInset);
    }
    // Once shown, the keys are the dialog's, not those of a field behind it.
    if (Root* r = root(); r && !focusTaken_) {
        r->setFocus(nameField ? static_cast<Widget*>(nameField) : this);
        // Done once, at the first layout with a root; later layouts leave the focus where the user
        // has put it.
        focusTaken_ = true;
    }
    // A new height can leave the cursor row outside the view.
    keepCursorVisible();
}

// Any reading under way is stopped first, so there is at most one worker. Rows and selection are
// emptied at once, and the file list shows its reading message until takeListing brings the new
// entries.
void FileDialog::openFolder(const std::string& path) {
    stopReading();
    folder = withSlash(path);
    comeFrom_.clear();
    folderRowPicked_ = false;
    error.clear();
    entries.clear();
    rows_.clear();
    selected_.clear();
    cursor = anchor_ = -1;
    scroll = 0;
    updateButtons();
    reading_ = std::make_shared<Reading>();
    // The worker holds its own copies of the reader and the path and a share of the Reading, and
    // nothing of the dialog. finished is stored last, after sorting, because the dialog may take
    // the listing from then on.
    worker_ = std::thread([reading = reading_, reader = reader_, path = folder] {
        reading->listing = reader(path, reading->cancel);
        sortEntries(reading->listing.entries);  // sorted here, off the UI thread
        reading->finished.store(true, std::memory_order_release);
    });
}

void FileDialog::openParent() {
    if (folder == "/") return;
    const std::string from = lastName(folder);
    openFolder(parentOf(folder));
    // Set after openFolder, which clears it. The listing can't have been taken in between, as that
    // happens on this same thread during paint.
    comeFrom_ = from;
}

// Blocks until the worker has ended, which with readFolder is at its next entry, and discards its
// result. Does nothing when no reading is pending.
void FileDialog::stopReading() {
    if (!reading_) return;
    reading_->cancel.store(true, std::memory_order_relaxed);
    if (worker_.joinable()) worker_.join();
    reading_.reset();
}

// Never waits for a reading: it returns false until finished is set, and the join after that is
// for a worker with nothing left to do. Returns true once per reading, when the entries have been
// replaced.
bool FileDialog::takeListing() {
    if (!reading_ || !reading_->finished.load(std::memory_order_acquire)) return false;
    if (worker_.joinable()) worker_.join();
    FolderListing listing = std::move(reading_->listing);
    reading_.reset();
    error = std::move(listing.error);
    entries = std::move(listing.entries);
    // Has to run before the cursor is placed below, because it sizes selected_ and resets the
    // cursor.
    refilter();
    // Back in the parent, the folder just left is the cursor row.
    if (!comeFrom_.empty()) {
        for (std::size_t i = 0; i < rows_.size(); ++i) {
            // If the folder just left is hidden from the rows, nothing matches and no row is
            // selected. folderRowPicked_ stays false, so in a save dialog Enter still saves the
            // name rather than going back down.
            if (rows_[i].folder && rows_[i].name == comeFrom_) {
                cursor = anchor_ = static_cast<int>(i);
                selected_[i] = 1;
                keepCursorVisible();
            }
        }
        comeFrom_.clear();
    }
    return true;
}

// Copies the entries that pass into rows_, in their sorted order, without reading the disk again.
// Folders ignore the file filter so that they can still be entered. Old row numbers mean nothing
// afterwards, so selection, cursor, anchor and scroll are all reset.
void FileDialog::refilter() {
    using platform::DialogKind;
    rows_.clear();
    const platform::FileFilter* filter =
        filterButton && filterIndex >= 0 && static_cast<std::size_t>(filterIndex) < request.filters.size()
            ? &request.filters[static_cast<std::size_t>(filterIndex)]
            : nullptr;
    for (const FolderEntry& e : entries) {
        if (!showHidden && hiddenName(e.name)) continue;
        if (request.kind == DialogKind::Folder && !e.folder) continue;
        if (!e.folder && filter && !matchesFilter(e.name, *filter)) continue;
        rows_.push_back(e);
    }
    selected_.assign(rows_.size(), 0);
    cursor = anchor_ = -1;
    scroll = 0;
    updateButtons();
}

void FileDialog::setShowHidden(bool on) {
    showHidden = on;
    hiddenButton->on = on;
    refilter();
}

// An index out of range is ignored. The label is set in full here; layout shortens it to the room
// there is.
void FileDialog::setFilter(int index) {
    if (!filterButton || index < 0 || static_cast<std::size_t>(index) >= request.filters.size()) return;
    filterIndex = index;
    filterButton->label = request.filters[static_cast<std::size_t>(index)].name;
    refilter();
}

void FileDialog::openFilterMenu() {
    Root* r = root();
    if (!r || !filterButton) return;
    std::vector<MenuItem> items;
    for (std::size_t i = 0; i < request.filters.size(); ++i) {
        MenuItem item;
        item.label = request.filters[i].name;
        item.checked = static_cast<int>(i) == filterIndex;
        // i is captured by value, as the action runs after this loop has ended.
        item.action = [this, i] { setFilter(static_cast<int>(i)); };
        items.push_back(std::move(item));
    }
    auto menu = std::make_unique<Menu>(std::move(items));
    menu->placeAbove(filterButton->bounds, {0, 0, r->width(), r->height()});
    r->openPopup(std::move(menu), false);
}

int FileDialog::rowAt(Point p) const { return listRowAt(listRect(), p, scroll, kDialogRow, rows_.size()); }

// Takes any number, including the -1 of a missing cursor, and answers false outside the rows.
bool FileDialog::isSelected(int row) const {
    return row >= 0 && static_cast<std::size_t>(row) < selected_.size() && selected_[static_cast<std::size_t>(row)];
}

void FileDialog::keepCursorVisible() {
    if (cursor < 0 || !list_) return;
    const float height = listRect().height();
    // The clamp holds the scroll between 0 and the height of the rows that don't fit: 20 rows
    // (560) in 280 allow up to 280. When all rows fit the upper limit is 0, never negative, as
    // std::clamp requires.
    scroll = std::clamp(scrollToRow(scroll, cursor, kDialogRow, height), 0.0f,
                        std::max(kDialogRow * static_cast<float>(rows_.size()) - height, 0.0f));
}

// Moves by rows and sets the selection to match. clickRow uses it too, with a delta of 0 to select
// the row already under the cursor.
void FileDialog::moveCursor(int delta, bool extend) {
    if (rows_.empty()) return;
    const int last = static_cast<int>(rows_.size()) - 1;
    // Without a cursor row, going down starts above the first row and going
    // up below the last.
    const int from = cursor >= 0 ? cursor : delta > 0 ? -1 : last + 1;
    // The clamp also serves Home and End, which pass the row count as the delta: with 10 rows and
    // the cursor at 4, End gives 14, held to 9, and Home gives -6, held to 0.
    cursor = std::clamp(from + delta, 0, last);
    const bool many = request.kind == platform::DialogKind::Open && request.allowMany;
    std::fill(selected_.begin(), selected_.end(), 0);
    // The anchor stays put while a range is extended, so going back shrinks it: from anchor 3,
    // rows 3 to 5 become 3 to 4. Where only one row may be chosen, Shift changes nothing.
    if (extend && many && anchor_ >= 0) {
        for (int i = std::min(anchor_, cursor); i <= std::max(anchor_, cursor); ++i) {
            selected_[static_cast<std::size_t>(i)] = 1;
        }
    } else {
        selected_[static_cast<std::size_t>(cursor)] = 1;
        anchor_ = cursor;
    }
    const FolderEntry& row = rows_[static_cast<std::size_t>(cursor)];
    folderRowPicked_ = row.folder;
    // In a save dialog a file row offers its name for reuse. A folder row leaves the typed name
    // alone, so it survives a walk through the folders.
    if (nameField && !row.folder) {
        nameField->edit.clear();
        nameField->edit.insert(row.name);
        nameProblem.clear();
    }
    keepCursorVisible();
    updateButtons();
}

// A negative row means the click hit no row, and clears the selection. Command or Control toggles
// a row and Shift extends the range, both only where several files may be chosen; otherwise the
// row alone is selected, and a double click opens it.
void FileDialog::clickRow(int row, std::uint32_t mods, int clicks) {
    if (row < 0) {
        std::fill(selected_.begin(), selected_.end(), 0);
        cursor = anchor_ = -1;
        updateButtons();
        return;
    }
    const bool many = request.kind == platform::DialogKind::Open && request.allowMany;
    const std::size_t index = static_cast<std::size_t>(row);
    if (many && (mods & (platform::kModCommand | platform::kModControl)) && clicks == 1) {
        selected_[index] = !selected_[index];
        // The row becomes the anchor even when the click deselected it, so a following Shift click
        // counts from here.
        cursor = anchor_ = row;
        updateButtons();
        return;
    }
    if (many && (mods & platform::kModShift) && anchor_ >= 0 && clicks == 1) {
        // Starting again from the anchor makes the new range replace the old one: with the anchor
        // at 2, a click on row 5 moves by 3 and selects 2 to 5. Rows above the anchor give a
        // negative step.
        cursor = anchor_;
        moveCursor(row - anchor_, true);
        return;
    }
    cursor = row;
    moveCursor(0, false);
    if (clicks < 2) return;
    const FolderEntry& entry = rows_[index];
    if (entry.folder) {
        // The path is built before openFolder empties rows_, after which entry no longer refers to
        // anything.
        openFolder(folder + entry.name + "/");
    } else {
        accept();
    }
}

// Enter comes straight here, even while the button is disabled, so each kind has to cope with
// having nothing to accept: Open does nothing, Save reports the empty name, and Folder answers
// with the folder shown.
void FileDialog::accept() {
    using platform::DialogKind;
    switch (request.kind) {
        case DialogKind::Open: {
            std::vector<std::string> chosen;
            int onlyFolder = -1;
            int count = 0;
            for (std::size_t i = 0; i < rows_.size(); ++i) {
                if (!selected_[i]) continue;
                ++count;
                if (rows_[i].folder) {
                    onlyFolder = static_cast<int>(i);
                } else {
                    chosen.push_back(folder + rows_[i].name);
                }
            }
            // A folder selected alone is entered. Among several rows folders are passed over: one
            // folder and two files answer the two files, and two folders answer nothing.
            if (count == 1 && onlyFolder >= 0) {
                openFolder(folder + rows_[static_cast<std::size_t>(onlyFolder)].name + "/");
                return;
            }
            if (!chosen.empty()) finish(std::move(chosen));
            return;
        }
        case DialogKind::Folder: {
            // The selected row wins over the folder shown. After going up, the folder just left is
            // selected, so accepting then answers that one. Both forms come without a "/" at the
            // end.
            if (cursor >= 0 && isSelected(cursor)) {
                finish({folder + rows_[static_cast<std::size_t>(cursor)].name});
            } else {
                finish({answerPath(folder)});
            }
            return;
        }
        case DialogKind::Save:
            // A folder row just moved to is entered; otherwise the name is saved.
            if (folderRowPicked_ && isSelected(cursor)) {
                openFolder(folder + rows_[static_cast<std::size_t>(cursor)].name + "/");
            } else {
                saveAs(nameField->edit.text);
            }
            return;
    }
}

void FileDialog::saveAs(const std::string& typed) {
    if (typed.empty()) {
        nameProblem = "Type a name for the file.";
        return;
    }
    // A name starting with "/" is taken as a full path, anything else from the folder shown. "."
    // and ".." are resolved on the text alone: "../c.png" typed in "/a/b/" becomes "/a/c.png".
    const fs::path target = fs::path(typed.front() == '/' ? typed : folder + typed).lexically_normal();
    std::error_code failure;
    if (fs::is_directory(target, failure)) {
        // A typed folder is shown, as a click on it would.
        openFolder(target.string());
        // typed can be the field's own text, so it must not be used after this.
        nameField->edit.clear();
        return;
    }
    const std::string name = target.filename().string();
    const std::string parent = withSlash(target.parent_path().string());
    // A name ending in "/" that is no existing folder arrives here: "new/" leaves an empty file
    // name. Folders are not created.
    if (name.empty() || name == "." || name == "..") {
        nameProblem = "There is no folder \xE2\x80\x9C" + typed + "\xE2\x80\x9D.";
        return;
    }
    if (!fs::is_directory(fs::path(parent), failure)) {
        nameProblem = "There is no folder \xE2\x80\x9C" + answerPath(parent) + "\xE2\x80\x9D.";
        return;
    }
    // Looks at a link itself, not at what it points to, so a link with a missing target also
    // brings up the question.
    if (fs::exists(fs::symlink_status(target, failure))) {
        askReplace(target.string());
        return;
    }
    finish({target.string()});
}

// Leaves the dialog open underneath: Replace finishes it with the path, and Cancel gives the keys
// back to the name field so another name can be typed. Without a root it does nothing.
void FileDialog::askReplace(const std::string& path) {
    Root* r = root();
    if (!r) return;
    auto question = std::make_unique<ReplaceQuestion>(fs::path(path).filename().string(), [this, path](bool replace) {
        // By now the question has closed itself, so the pointer is dropped before anything else;
        // finish may lead to the destructor, which would use it.
        question_ = nullptr;
        if (replace) {
            finish({path});
        } else if (Root* owner = root()) {
            owner->setFocus(nameField);
        }
    });
    question->centerIn({0, 0, r->width(), r->height()});
    // Taken before ownership moves to the root, so the destructor can still reach the question.
    question_ = question.get();
    r->openPopup(std::move(question), true);
    // Its keys are its own while it is up.
    r->setFocus(question_);
}

void FileDialog::cancel() { finish({}); }

// The one way to an answer while the dialog is open, with an empty list for a cancel. done_ is
// emptied first, so a second call returns at once and the destructor doesn't answer again.
void FileDialog::finish(std::vector<std::string> chosen) {
    if (!done_) return;
    const platform::DialogDone done = std::move(done_);
    done_ = nullptr;
    stopReading();
    // Only a real choice is remembered. The place stored is the folder on show, also when a typed
    // path led to another one.
    if (!chosen.empty()) rememberPlace(folder);
    close();
    // Called from a local copy and last, because close() may have destroyed the dialog and the
    // callback may open another.
    done(std::move(chosen));
}

void FileDialog::updateButtons() {
    using platform::DialogKind;
    if (!acceptButton) return;  // still being made
    switch (request.kind) {
        case DialogKind::Open:
            // Any selected row counts, folders included, since accepting a single folder enters
            // it.
            acceptButton->enabled = std::find(selected_.begin(), selected_.end(), 1) != selected_.end();
            break;
        case DialogKind::Save: acceptButton->enabled = !nameField->edit.text.empty(); break;
        // The folder on show is an answer by itself, so no row needs to be selected.
        case DialogKind::Folder: acceptButton->enabled = true; break;
    }
    upButton->enabled = folder != "/";
}

void FileDialog::paint(Painter& p) {
    // The worker doesn't notify the dialog; each paint looks whether it has finished. This comes
    // first so that the same pass draws the new rows, and the buttons are updated next because a
    // row may just have been selected.
    takeListing();
    updateButtons();
    Dialog::paint(p);
    // What is wrong with a typed name sits beside the buttons.
    if (!nameProblem.empty()) {
        const Rect c = content();
        // Lies in the strip layout keeps free in a save dialog: the list ends 62 above the
        // content's bottom, the text runs from 54 to 34 above it, and the name field starts at 30.
        const Rect r{c.left + 4, c.bottom - kBar - kProblemLine - 4, c.right, c.bottom - kBar - 4};
        p.text(p.elide(nameProblem, Font::Small, r.width()), r, Font::Small, theme::colors().danger, Align::Left);
    }
}

bool FileDialog::onKey(const KeyEvent& event) {
    using platform::Key;
    const bool shift = (event.mods & platform::kModShift) != 0;
    switch (event.key) {
        case Key::Escape: cancel(); return true;
        case Key::Enter: accept(); return true;
        case Key::Up: moveCursor(-1, shift); return true;
        case Key::Down: moveCursor(1, shift); return true;
        case Key::PageUp: moveCursor(-static_cast<int>(pageRows()), shift); return true;
        case Key::PageDown: moveCursor(static_cast<int>(pageRows()), shift); return true;
        case Key::Home: moveCursor(-static_cast<int>(rows_.size()), shift); return true;
        case Key::End: moveCursor(static_cast<int>(rows_.size()), shift); return true;
        case Key::Backspace: openParent(); return true;
        default: return false;
    }
}

bool FileDialog::onWheel(const MouseEvent& event) {
    // The wheel elsewhere over the dialog is swallowed without scrolling.
    if (!rectContains(list_->bounds, {event.x, event.y})) return true;
    const float height = listRect().height();
    const float most = std::max(kDialogRow * static_cast<float>(rows_.size()) - height, 0.0f);
    // With 20 rows in a height of 280 the limit is 280, so a step down from 260 stops there
    // instead of at 300.
    scroll = std::clamp(scroll - kDialogWheelStep * event.wheel, 0.0f, most);
    return true;
}

// A window of 800 by 600 gives 768 by 540. The minimum wins over the margin, so in a window
// narrower than 520 the dialog is wider than the window. The root owns the dialog; the returned
// pointer is good only while it is open.
FileDialog* openFileDialog(Root& root, platform::DialogRequest request, platform::DialogDone done) {
    auto dialog = std::make_unique<FileDialog>(std::move(request), std::move(done));
    dialog->size = {std::max(std::min(kDialogWidth, root.width() - 2 * kWindowMargin), 520.0f),
                    std::max(std::min(kDialogHeight, root.height() - 2 * kWindowMargin), 360.0f)};
    dialog->centerIn({0, 0, root.width(), root.height()});
    FileDialog* raw = dialog.get();
    root.openPopup(std::move(dialog), true);
    return raw;
}

// The handler keeps the bare pointer, so the root must outlive it: call this with null before the
// root goes away, which installs an empty handler.
void installFileDialogs(Root* root) {
    if (!root) {
        platform::setInAppDialog({});
        return;
    }
    platform::setInAppDialog([root](platform::DialogRequest request, platform::DialogDone done) {
        openFileDialog(*root, std::move(request), std::move(done));
    });
}

}  // namespace oxle::ui
