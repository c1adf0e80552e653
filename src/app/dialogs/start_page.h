// The start page shown while no project is open: a title band with the
// logo, a search field and "Open…", and a grid of tiles for the projects of
// the library and the recent list, the New Project tile first. A click opens
// a project or starts a new one; a right click opens a project's menu.
// Thread rule: UI thread only; thumbnails and logos are decoded while
// painting.
#pragma once

#include <cstdint>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/state/project_library.h"
#include "ui/widget.h"

namespace oxle::ui {
class Button;
class Image;
class SearchField;
}  // namespace oxle::ui

namespace oxle::app {

class AppState;

// "Today, 14:05", "Yesterday, 09:30" or "5 Mar 2025" for a time of change in
// seconds since the Unix epoch, in local time, seen at `now`; empty for a
// time of 0 or less.
std::string projectDateText(std::int64_t modified, std::time_t now);
// A tile's second line: the date text, and for a project outside the
// library "  ·  " and its folder.
std::string projectDetailText(const library::Entry& entry, std::time_t now);

// Thread rule: UI thread only.
class StartPage : public ui::Widget {
public:
    struct Tile {
        ui::Rect rect;            // page coordinates
        std::int32_t index = -1;  // into items; -1 the New Project tile
    };
    struct Thumb {
        std::int64_t stamp = -1;  // the file's last-write ticks; -1 when it could not be read
        std::shared_ptr<const ui::Image> image;
    };

    explicit StartPage(AppState& state);
    ~StartPage() override;

    // Reads the listing anew and drops thumbnails whose file changed.
    void refresh();
    // Indices into items that pass the search, in items order.
    std::vector<std::int32_t> shown() const;
    // The entry's thumbnail, loaded on first use; null when there is none.
    std::shared_ptr<const ui::Image> thumbnail(const library::Entry& entry);
    // The position in tiles of the tile at p, or -1.
    int tileAt(ui::Point p) const;
    // The header's count of all listed projects ("1 project", "3 projects").
    std::string countText() const;
    // The line shown when projects exist but none matches; empty otherwise.
    std::string noMatchText() const;
    void openMenu(std::int32_t index, ui::Point p);

    void layout() override;
    void paint(ui::Painter& painter) override;
    bool acceptsMouse() const override { return true; }
    platform::Cursor cursorAt(ui::Point p) const override;
    bool onMouseDown(const ui::MouseEvent& event) override;
    bool onWheel(const ui::MouseEvent& event) override;

    AppState& app;
    ui::SearchField* search = nullptr;
    ui::Button* openButton = nullptr;
    std::vector<library::Entry> items;
    std::vector<Tile> tiles;  // rebuilt by every paint
    float scroll = 0;
    float contentHeight = 0;
    std::map<std::string, Thumb> thumbs;  // by project path
    std::shared_ptr<const ui::Image> logo;
    std::shared_ptr<const ui::Image> logoLight;
    bool logosLoaded = false;

private:
    ui::Rect tileArea() const;
    void loadLogos();
    void paintNewTile(ui::Painter& p, const ui::Rect& r, float thumbHeight);
    void paintProjectTile(ui::Painter& p, const library::Entry& entry, const ui::Rect& r, float thumbHeight,
                          std::time_t now);
    void renameDialog(const library::Entry& entry);
    void deleteDialog(const library::Entry& entry);
};

}  // namespace oxle::app
