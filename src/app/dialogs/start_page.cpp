/*
 * Shows the project library as a scrolling grid of tiles under a title band, with a search, and
 * starts the actions on a clicked project. refresh() loads the entries and drops cached thumbnails
 * whose file has changed. paint() filters the entries, lays out the grid and records a rectangle
 * for each tile, the first being the New Project tile. Mouse presses and the cursor are resolved
 * through those recorded tiles, whose index points into the entries. Menu and dialog actions that
 * change the library call refresh(), so the next paint shows the result.
 */
#include "app/dialogs/start_page.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <utility>

#include <sys/stat.h>

#include "app/dialogs/dialog_areas.h"
#include "app/dialogs/dialog_controls.h"
#include "app/dialogs/project_dialogs.h"
#include "app/state/app_state.h"
#include "app/state/device_picture.h"
#include "app/state/library_settings.h"
#include "base/ascii.h"
#include "media/still_image.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/menu.h"
#include "ui/painter.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/theme.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

constexpr float kSide = 40;       // the page's left and right margins
constexpr float kBand = 64;       // the title band's height
constexpr float kHeader = 54;     // the "Projects" header above the grid
constexpr float kGap = 22;        // between columns
constexpr float kMinTile = 230;   // the narrowest tile
constexpr float kTextBelow = 54;  // the two lines under a thumbnail
constexpr float kRowGap = 26;     // between rows
constexpr float kBottom = 20;     // below the last row
constexpr float kThumbRadius = 10;

// The last-write time of a file in nanoseconds since the Unix epoch as the
// file system reports it; -1 when it cannot be read. (The standard library's
// file clock counts from an epoch after today, so its ticks are negative.)
std::int64_t stampOf(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return -1;
    // The seconds are widened to 64 bits before the multiplication, so the product is computed in
    // that width.
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

// A decoded picture as a painter image; null without a GPU context.
std::shared_ptr<const ui::Image> upload(const gpu::Context* gpu, const media::Image& picture) {
    if (!gpu) return nullptr;
    ui::Image image = uiImageOfDecoded(picture);
    if (!image) return nullptr;
    return std::make_shared<const ui::Image>(std::move(image));
}

// Null when the file can't be decoded as well as when there is no GPU context, so callers need a
// single test.
std::shared_ptr<const ui::Image> loadPicture(const gpu::Context* gpu, const std::string& path) {
    media::Image picture;
    if (!media::decodeImage(path, picture)) return nullptr;
    return upload(gpu, picture);
}

// The grid of a tile area `width` wide.
struct Grid {
    int columns = 1;
    float tileWidth = 0;
    float thumbHeight = 0;
    float tileHeight = 0;
    float pitch = 0;
};

// Fits as many columns as keep tiles at least kMinTile wide, then stretches them to fill the row.
// A width of 1000 gives 1022 / 252, so 4 columns, each (1000 - 66) / 4 = 233.5 wide. An area
// narrower than kMinTile still gets one column, with a narrower tile.
Grid gridFor(float width) {
    Grid g;
    // n columns need n tiles but only n - 1 gaps; adding one gap to the width lets a plain
    // division count them.
    g.columns = std::max(1, static_cast<int>((width + kGap) / (kMinTile + kGap)));
    g.tileWidth = (width - static_cast<float>(g.columns - 1) * kGap) / static_cast<float>(g.columns);
    // Thumbnails have a 16:9 shape; the pitch below is the distance from one row's top to the
    // next.
    g.thumbHeight = g.tileWidth * 9 / 16;
    g.tileHeight = g.thumbHeight + kTextBelow;
    g.pitch = g.tileHeight + kRowGap;
    return g;
}

}  // namespace

// Takes the time in seconds since the Unix epoch and gives an empty text for zero, negative or
// unconvertible times. Days are compared by the local calendar, not by 24 hours: at 00:10 a
// project saved twenty minutes earlier reads "Yesterday, 23:50".
std::string projectDateText(std::int64_t modified, std::time_t now) {
    if (modified <= 0) return {};
    const std::time_t then = static_cast<std::time_t>(modified);
    std::tm when{};
    std::tm today{};
    if (!::localtime_r(&then, &when) || !::localtime_r(&now, &today)) return {};
    std::tm yesterday = today;
    yesterday.tm_mday -= 1;
    // mktime normalises the date and recomputes the year and the day of the year, which are
    // compared below. On 1 January the day becomes 0, which turns into 31 December of the year
    // before.
    std::mktime(&yesterday);
    const char* format = "%d %b %Y";
    if (when.tm_year == today.tm_year && when.tm_yday == today.tm_yday) {
        format = "Today, %H:%M";
    } else if (when.tm_year == yesterday.tm_year && when.tm_yday == yesterday.tm_yday) {
        format = "Yesterday, %H:%M";
    }
    std::array<char, 64> buffer{};
    const std::size_t length = std::strftime(buffer.data(), buffer.size(), format, &when);
    std::string text(buffer.data(), length);
    // Drops the zero %d puts before a one-digit day: "05 Mar 2024" becomes "5 Mar 2024". The Today
    // and Yesterday forms begin with a letter and keep the zero of their hour.
    if (text.size() > 1 && text[0] == '0') text.erase(0, 1);
    return text;
}

std::string projectDetailText(const library::Entry& entry, std::time_t now) {
    std::string detail = projectDateText(entry.modified, now);
    // The escaped bytes are a middle dot in UTF-8. The folder is added only for external entries.
    if (entry.external) detail += "  \xC2\xB7  " + library::folderOf(entry.path);
    return detail;
}

StartPage::StartPage(AppState& state) : app(state) {
    search = add<ui::SearchField>();
    search->placeholder = "Search projects";
    search->searchStyle = true;
    // Filtering changes the number of rows, so the results are shown from the top.
    search->onChange = [this](const std::string&) { scroll = 0; };
    openButton = addButton(*this, "Open\xE2\x80\xA6", ui::ButtonStyle::Normal, [this] { app.showOpenDialog(); });
    openButton->icon = ui::Icon::Folder;
    openButton->hasIcon = true;
}

StartPage::~StartPage() = default;

// Run this after a change to the library. A thumbnail stays cached while its file's stamp is
// unchanged; a missing file keeps matching its stored -1, and once the file appears the stamps
// differ and the entry goes.
void StartPage::refresh() {
    items = library::projects();
    for (auto it = thumbs.begin(); it != thumbs.end();) {
        if (stampOf(library::thumbnailPath(it->first)) != it->second.stamp) {
            it = thumbs.erase(it);
        } else {
            ++it;
        }
    }
}

// Returns positions in `items`, not copies, in the order of `items`. With the second and fifth
// entry matching the result is {1, 4}. A search of spaces alone is trimmed to nothing and shows
// every project.
std::vector<std::int32_t> StartPage::shown() const {
    const std::string query = base::lowerAscii(trimSpaces(search->edit.text));
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (query.empty() || base::lowerAscii(items[i].name).find(query) != std::string::npos) {
            out.push_back(static_cast<std::int32_t>(i));
        }
    }
    return out;
}

// Loads on first use and caches the outcome, a null image included, so a missing or undecodable
// picture is not tried again on each paint. refresh() is what clears an outdated entry.
std::shared_ptr<const ui::Image> StartPage::thumbnail(const library::Entry& entry) {
    if (auto it = thumbs.find(entry.path); it != thumbs.end()) return it->second.image;
    const std::string file = library::thumbnailPath(entry.path);
    Thumb thumb;
    // Taken before the picture is read: if the file is replaced in between, the older stamp no
    // longer matches and the next refresh() drops the entry.
    thumb.stamp = stampOf(file);
    if (thumb.stamp >= 0) thumb.image = loadPicture(app.gpu, file);
    auto image = thumb.image;
    thumbs.emplace(entry.path, std::move(thumb));
    return image;
}

std::string StartPage::countText() const {
    return std::to_string(items.size()) + (items.size() == 1 ? " project" : " projects");
}

// Empty when the library itself has no projects, so the message appears only when the search hides
// them all.
std::string StartPage::noMatchText() const {
    if (items.empty() || !shown().empty()) return {};
    return "No project matches \"" + trimSpaces(search->edit.text) + "\"";
}

ui::Rect StartPage::tileArea() const {
    return {bounds.left + kSide, bounds.top + kBand, bounds.right - kSide, bounds.bottom};
}

// Returns a position in `tiles`, where 0 is the New Project tile, or -1. The area is tested first
// because scrolled tiles keep rectangles that reach up under the title band.
int StartPage::tileAt(ui::Point p) const {
    if (!ui::rectContains(tileArea(), p)) return -1;
    for (std::size_t i = 0; i < tiles.size(); ++i) {
        if (ui::rectContains(tiles[i].rect, p)) return static_cast<int>(i);
    }
    return -1;
}

// The button is placed first, since the search field is laid out leftwards from its edge.
void StartPage::layout() {
    const float width = openButton->preferredWidth() + 8;
    const float right = bounds.right - kSide;
    openButton->setBounds({right - width, bounds.top + 16, right, bounds.top + 48});
    const float searchRight = openButton->bounds.left - 10;
    search->setBounds({searchRight - 260, bounds.top + 16, searchRight, bounds.top + 48});
}

// Called from every paint but loads once. Without a GPU context the flag stays unset, so a later
// paint tries again; once set, a logo that failed to load is not retried.
void StartPage::loadLogos() {
    if (logosLoaded || !app.gpu) return;
    logosLoaded = true;
    const fs::path folder =
        fs::path(app.executableFolder.empty() ? platform::executableDir() : app.executableFolder) / "assets" / "brand";
    logo = loadPicture(app.gpu, (folder / "logo.png").string());
    logoLight = loadPicture(app.gpu, (folder / "logo_light.png").string());
}

void StartPage::paint(ui::Painter& p) {
    const auto& c = ui::theme::colors();
    const float L = bounds.left, T = bounds.top;
    p.fillRect(bounds, c.window);
    loadLogos();

    // The title band.
    float titleX = L + kSide;
    // The light logo needs both the light theme and a loaded picture; otherwise the standard one
    // is used, which may be null and is then left out.
    const auto& mark = ui::theme::isLight() && logoLight ? logoLight : logo;
    if (mark && mark->height() > 0) {
        // Scaled to a height of 26, keeping the shape: a 200 by 100 picture becomes 52 wide. The
        // 19 above and below centre it in the band of 64.
        const float width = static_cast<float>(mark->width()) * 26 / static_cast<float>(mark->height());
        p.image(*mark, {L + kSide, T + 19, L + kSide + width, T + 45}, ui::Sampling::Smooth);
        titleX += width + 9;
    }
    p.text("Oxle Zenthary", {titleX, T, titleX + 200, T + kBand}, ui::Font::Title, c.text, ui::Align::Left);

    // The grid.
    const ui::Rect A = tileArea();
    const Grid g = gridFor(A.width());
    const std::vector<std::int32_t> visible = shown();
    const int n = static_cast<int>(visible.size());
    // Rounds up the n projects plus the New Project tile to full rows. With 4 columns, 3 projects
    // give 7 / 4 = 1 row and 4 projects give 8 / 4 = 2.
    const int rows = (g.columns + n) / g.columns;
    contentHeight = static_cast<float>(rows) * g.pitch + kHeader + kBottom;
    // Clamped before drawing, so a resized window or a shorter result never paints with an offset
    // past the end.
    scroll = clampScroll(scroll, contentHeight, A.height());

    p.save();
    p.clipRect(A);
    const float top = A.top - scroll;
    p.text("Projects", {A.left, top + 8, A.left + 200, top + 38}, ui::Font::Title, c.text, ui::Align::Left);
    const float countX = A.left + p.measure("Projects", ui::Font::Title) + 10;
    p.text(countText(), {countX, top + 8, countX + 200, top + 38}, ui::Font::Body, c.text3, ui::Align::Left);

    tiles.clear();
    const std::time_t now = std::time(nullptr);
    // Tile 0 is New Project with index -1, so project tiles sit one place after their position in
    // `visible`.
    for (int i = 0; i <= n; ++i) {
        Tile tile;
        tile.index = i == 0 ? -1 : visible[static_cast<std::size_t>(i - 1)];
        const float x = A.left + static_cast<float>(i % g.columns) * (g.tileWidth + kGap);
        const float y = top + kHeader + static_cast<float>(i / g.columns) * g.pitch;
        tile.rect = {x, y, x + g.tileWidth, y + g.tileHeight};
        tiles.push_back(tile);
        // The tile is recorded before this test, so `tiles` covers the whole grid. Skipping the
        // painting also puts off decoding a thumbnail until its tile comes into view.
        if (tile.rect.bottom < A.top || tile.rect.top > A.bottom) continue;
        if (tile.index < 0) {
            paintNewTile(p, tile.rect, g.thumbHeight);
        } else {
            paintProjectTile(p, items[static_cast<std::size_t>(tile.index)], tile.rect, g.thumbHeight, now);
        }
    }
    // The New Project tile is then alone in the first row, so the text goes where the second row
    // would start.
    if (n == 0 && !items.empty()) {
        const float y1 = top + kHeader + g.tileHeight + kRowGap;
        p.text(noMatchText(), {A.left, y1, A.right, y1 + 24}, ui::Font::Body, c.text3, ui::Align::Left);
    }
    p.restore();
    // After restore(), so that the search field and the button in the title band are not cut off
    // by the grid's clip.
    paintChildren(p);
}

void StartPage::paintNewTile(ui::Painter& p, const ui::Rect& r, float h) {
    const auto& c = ui::theme::colors();
    // Only the top `h` of the tile is the thumbnail; the two text lines use the kTextBelow under
    // it.
    const ui::Rect thumb{r.left, r.top, r.right, r.top + h};
    p.fillRRect(thumb, kThumbRadius, c.panel);
    const ui::Point centre{thumb.centerX(), thumb.centerY()};
    p.circle(centre, 23, c.accent);
    p.icon(ui::Icon::Plus, {centre.x - 23, centre.y - 23, centre.x + 23, centre.y + 23}, c.onAccent, 20);
    const float x = r.left, y = r.top;
    p.text("New Project", {x + 2, y + h + 8, x + 2 + r.width(), y + h + 30}, ui::Font::BodyMedium, c.text,
           ui::Align::Left);
    p.text("Name it, then set up the composition", {x + 2, y + h + 28, x + 2 + r.width(), y + h + 46}, ui::Font::Small,
           c.text3, ui::Align::Left);
}

void StartPage::paintProjectTile(ui::Painter& p, const library::Entry& entry, const ui::Rect& r, float h,
                                 std::time_t now) {
    const auto& c = ui::theme::colors();
    const ui::Rect thumb{r.left, r.top, r.right, r.top + h};
    p.fillRRect(thumb, kThumbRadius, c.panel);
    if (const auto image = thumbnail(entry); image && image->width() > 0 && image->height() > 0) {
        p.save();
        p.clipRRect(thumb, kThumbRadius);
        // An opaque black ground, which shows through where the picture is transparent.
        p.fillRect(thumb, 0xFF000000);
        const double iw = image->width(), ih = image->height();
        // The larger ratio makes the picture cover the thumbnail, and the clip cuts the excess
        // evenly. A 100 by 100 picture in a 240 by 135 thumbnail is scaled by 2.4 to 240 by 240,
        // losing 52.5 at the top and at the bottom.
        const double s = std::max(static_cast<double>(thumb.width()) / iw, static_cast<double>(thumb.height()) / ih);
        const double cx = (static_cast<double>(thumb.left) + thumb.right) / 2;
        const double cy = (static_cast<double>(thumb.top) + thumb.bottom) / 2;
        const double halfW = iw * s / 2, halfH = ih * s / 2;
        p.image(*image,
                {static_cast<float>(cx - halfW), static_cast<float>(cy - halfH), static_cast<float>(cx + halfW),
                 static_cast<float>(cy + halfH)},
                ui::Sampling::Smooth);
        p.restore();
    } else {
        const ui::Point centre{thumb.centerX(), thumb.centerY()};
        p.icon(ui::Icon::Film, {centre.x - 20, centre.y - 20, centre.x + 20, centre.y + 20}, c.text3, 26);
    }
    const float x = r.left, y = r.top, w = r.width();
    // The text starts 2 in from the left and ends 2 before the right edge, hence the 4 taken off
    // the width it is shortened to.
    p.text(p.elide(entry.name, ui::Font::BodyMedium, w - 4), {x + 2, y + h + 8, x + 2 + w - 4, y + h + 30},
           ui::Font::BodyMedium, c.text, ui::Align::Left);
    p.text(p.elide(projectDetailText(entry, now), ui::Font::Small, w - 4),
           {x + 2, y + h + 28, x + 2 + w - 4, y + h + 46}, ui::Font::Small, c.text3, ui::Align::Left);
}

platform::Cursor StartPage::cursorAt(ui::Point p) const {
    return tileAt(p) >= 0 ? platform::Cursor::Hand : platform::Cursor::Arrow;
}

// A press on the page takes the focus from the search field, even when it meets no tile. Button 3
// opens the menu on a project tile and does nothing on New Project; other buttons open the project
// or call the new project hook, if set.
bool StartPage::onMouseDown(const ui::MouseEvent& event) {
    if (ui::Root* r = root()) r->setFocus(nullptr);
    const int hit = tileAt({event.x, event.y});
    if (hit < 0) return true;
    const std::int32_t index = tiles[static_cast<std::size_t>(hit)].index;
    if (event.button == 3) {
        if (index >= 0) openMenu(index, {event.x, event.y});
    } else if (index >= 0) {
        app.openPath(items[static_cast<std::size_t>(index)].path, "");
    } else if (app.newProjectHook) {
        app.newProjectHook();
    }
    return true;
}

bool StartPage::onWheel(const ui::MouseEvent& event) {
    // The height without the title band equals the tile area's height, so this clamp agrees with
    // the one in paint().
    scroll = clampScroll(scroll - kWheelStep * event.wheel, contentHeight, bounds.height() - kBand);
    return true;
}

// Builds the rows for one entry of `items`; an index outside the list opens nothing.
void StartPage::openMenu(std::int32_t index, ui::Point p) {
    ui::Root* r = root();
    if (!r || index < 0 || static_cast<std::size_t>(index) >= items.size()) return;
    // A copy, which the actions capture in turn: they run later, when refresh() may have replaced
    // `items`.
    const library::Entry entry = items[static_cast<std::size_t>(index)];
    std::vector<ui::MenuItem> rows;
    const auto item = [&rows](std::string label, std::function<void()> action) {
        ui::MenuItem row;
        row.label = std::move(label);
        row.action = std::move(action);
        rows.push_back(std::move(row));
    };
    item("Open", [this, entry] { app.openPath(entry.path, ""); });
    item("Rename\xE2\x80\xA6", [this, entry] { renameDialog(entry); });
    item("Duplicate", [this, entry] {
        std::string error;
        // duplicate() signals failure by an empty result and explains it in `error`. The list is
        // reloaded in both cases.
        if (library::duplicate(entry.path, &error).empty()) app.say("Couldn't duplicate: " + error);
        refresh();
    });
    item("Show in Explorer", [this, entry] { app.revealFile(entry.path); });
    ui::MenuItem separator;
    separator.separator = true;
    rows.push_back(separator);
    // An external entry can only be taken off the list, at once and without a question; the others
    // get the delete dialog.
    if (entry.external) {
        item("Remove from List", [this, entry] {
            library::forget(entry.path);
            refresh();
        });
    } else {
        item("Delete\xE2\x80\xA6", [this, entry] { deleteDialog(entry); });
    }
    auto menu = std::make_unique<ui::Menu>(std::move(rows));
    // Falls back to the whole root when it has no content widget.
    const ui::Rect area = r->content() ? r->content()->bounds : ui::Rect{0, 0, r->width(), r->height()};
    menu->placeAt(p, area);
    r->openPopup(std::move(menu), false);
}

namespace {

void openCentred(ui::Root& root, std::unique_ptr<ui::Dialog> dialog) {
    const ui::Rect area = root.content() ? root.content()->bounds : ui::Rect{0, 0, root.width(), root.height()};
    dialog->centerIn(area);
    root.openPopup(std::move(dialog), true);
}

}  // namespace

void StartPage::renameDialog(const library::Entry& entry) {
    ui::Root* r = root();
    if (!r) return;
    const std::string path = entry.path;
    // Gives back the error text when the rename fails, and an empty string once it has succeeded
    // and the list is reloaded. The path is captured by value, so the check doesn't depend on
    // `entry` outliving this call.
    auto check = [this, path](const std::string& typed) -> std::string {
        std::string error;
        if (library::rename(path, trimSpaces(typed), &error).empty()) return error;
        refresh();
        return {};
    };
    openCentred(*r, std::make_unique<NameDialog>("Rename Project", entry.name, "Rename", std::move(check), "Name"));
}

void StartPage::deleteDialog(const library::Entry& entry) {
    ui::Root* r = root();
    if (!r) return;
    const std::string path = entry.path;
    std::vector<std::string> lines{"\"" + entry.name + "\" and its folder go to the recycle bin.",
                                   "You can restore them from there."};
    // The deletion runs from the dialog's action, after this method has returned, hence the copied
    // path. A failure is reported, and the list is reloaded either way.
    openCentred(*r, std::make_unique<ConfirmDialog>("Delete Project", std::move(lines), "Delete", [this, path] {
        std::string error;
        if (!library::remove(path, &error)) app.say(error);
        refresh();
    }));
}

}  // namespace oxle::app
