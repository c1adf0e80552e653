// The project panel's record, layout, rows and painting. The buttons and
// menus live in project_panel_menus.cpp, the input handlers and the rename
// editor in project_panel_input.cpp.
#include "app/panels/project_panel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_map>
#include <variant>

#include "app/state/app_state.h"
#include "app/state/device_picture.h"
#include "canvas/image.h"
#include "gpu/device.h"
#include "gpu/textures.h"
#include "render/renderer.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/painter.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

constexpr float kPreviewRadius = 6;
constexpr float kRowRadius = 6;
constexpr float kIndent = 16;
constexpr float kFolderShift = 14;
// Width kept free for the type at the right end of a row; names are cut off before it.
constexpr float kTypeColumn = 76;
constexpr float kPreviewIconSize = 26;
// Counted in bytes, not characters: signs such as × and · take more than one in UTF-8.
constexpr std::size_t kDetailLength = 95;

bool isFolder(const core::Item& item) { return std::holds_alternative<core::FolderData>(item.data); }

// The seconds of a duration split as the detail line shows them.
std::pair<int, double> minutesAndSeconds(core::Time duration) {
    // Both sides become double before the division, so fractions survive: 75.5 seconds give 1 and
    // 15.5.
    const double seconds = static_cast<double>(duration.ticks) / static_cast<double>(core::kTicksPerSecond);
    return {static_cast<int>(seconds / 60), std::fmod(seconds, 60.0)};
}

// 30000/1001 gives about 29.97. A zero denominator yields 0 instead of a division by zero.
double rateOf(core::FrameRate rate) { return rate.den != 0 ? static_cast<double>(rate.num) / rate.den : 0.0; }

ui::Icon kindIcon(const core::Item& item) {
    if (std::holds_alternative<core::CompData>(item.data)) return ui::Icon::Film;
    if (const auto* footage = std::get_if<core::FootageData>(&item.data)) {
        // Audio-only is tested before video, the same order as in projectItemDetail and
        // projectTypeLabel, so icon, detail and label agree on the kind.
        if (footage->audioOnly) return ui::Icon::Speaker;
        return footage->video ? ui::Icon::FilmStrip : ui::Icon::Image;
    }
    if (std::holds_alternative<core::SolidData>(item.data)) return ui::Icon::Solid;
    return ui::Icon::Folder;
}

}  // namespace

// The last picture shown in the preview box, kept while the renderer hands
// back the same texture for the same file.
struct ProjectPanel::PreviewPicture {
    std::string path;
    gpu::Texture texture;
    ui::Image image;
};

// Builds the text in a fixed buffer; snprintf cuts what doesn't fit and still ends it with a null,
// so long values can't overrun it.
std::string projectItemDetail(const core::Item& item) {
    char text[kDetailLength + 1] = {};
    if (const auto* comp = std::get_if<core::CompData>(&item.data)) {
        std::snprintf(text, sizeof text, "%d × %d · %.2f fps", comp->width, comp->height, rateOf(comp->frameRate));
    } else if (const auto* footage = std::get_if<core::FootageData>(&item.data)) {
        const auto [minutes, seconds] = minutesAndSeconds(footage->duration);
        if (footage->audioOnly) {
            // %04.1f pads the seconds to four characters: 65.2 seconds read "1:05.2", not "1:5.2".
            std::snprintf(text, sizeof text, "Audio · %d:%04.1f", minutes, seconds);
        } else if (footage->video) {
            std::snprintf(text, sizeof text, "%d × %d · %.2f fps · %d:%04.1f", footage->width, footage->height,
                          rateOf(footage->rate), minutes, seconds);
        } else {
            std::snprintf(text, sizeof text, "%d × %d", footage->width, footage->height);
        }
    } else if (const auto* solid = std::get_if<core::SolidData>(&item.data)) {
        std::snprintf(text, sizeof text, "%d × %d · Solid", solid->width, solid->height);
    } else {
        std::snprintf(text, sizeof text, "Folder");
    }
    return text;
}

// Chooses the label from the item's kind first; missing outranks every other state of footage, and
// proxyState and progress count only for footage with video that is present.
ProjectTypeLabel projectTypeLabel(const core::Item& item, bool missing, int proxyState, float progress) {
    const ui::theme::Colors& c = ui::theme::colors();
    if (std::holds_alternative<core::CompData>(item.data)) return {"Comp", c.text3};
    if (std::holds_alternative<core::SolidData>(item.data)) return {"Solid", c.text3};
    if (std::holds_alternative<core::FolderData>(item.data)) return {"Folder", c.text3};
    // Only footage may get this far, because std::get throws for another kind. A new item kind
    // needs its own return above this line.
    const auto& footage = std::get<core::FootageData>(item.data);
    if (missing) return {"Missing", c.danger};
    if (footage.audioOnly) return {"Audio", c.text3};
    if (!footage.video) return {"Image", c.text3};
    switch (proxyState) {
        case 1: return {"Proxy …", c.text3};
        // The cast cuts off the fraction: 0.5 reads 50 %, and 0.999 reads 99 %, so 100 % appears
        // only once progress reaches 1.
        case 2: return {"Proxy " + std::to_string(static_cast<int>(progress * 100)) + " %", c.text3};
        case 3: return {"Proxy", c.text2};
        case 4: return {"No Proxy File", c.text3};
        default: return {"Video", c.text3};
    }
}

// The item count is tested first because an empty project also has no rows, and its hint should be
// the one about importing. With rows to show the result is empty and paint draws no text.
std::string projectEmptyText(std::size_t itemCount, std::size_t rowCount) {
    if (itemCount == 0) return "Drop images here or click Import";
    if (rowCount == 0) return "Nothing matches";
    return {};
}

ProjectPanel::ProjectPanel(AppState& state) : app(state), preview_(std::make_unique<PreviewPicture>()) {
    id = "project";
    title = "Project";
    importButton = add<ui::Button>();
    importButton->label = "Import";
    importButton->icon = ui::Icon::Plus;
    importButton->hasIcon = true;
    newCompButton = add<ui::Button>();
    newCompButton->label = "New Comp";
    newFolderButton = add<ui::Button>();
    newFolderButton->icon = ui::Icon::Folder;
    newFolderButton->hasIcon = true;
    newFolderButton->tip = "New Folder";
    // The shared style is set in one loop, after all three buttons exist.
    for (ui::Button* button : {importButton, newCompButton, newFolderButton}) button->style = ui::ButtonStyle::Normal;
    importButton->onClick = [this] { app.showImportDialog(); };
    newCompButton->onClick = [this] { app.newComp(); };
    newFolderButton->onClick = [this] { newFolder(); };
    search = add<ui::SearchField>();
    search->placeholder = "Search project";
    search->searchStyle = true;
    // A change needs no work here, since query() reads the field's text each time the rows are
    // built.
    search->onChange = [](const std::string&) {};
}

// Defined here because destroying the unique_ptr needs the complete PreviewPicture type, which
// only this source file defines.
ProjectPanel::~ProjectPanel() = default;

// Places the buttons from left to right, each starting 6 pixels after the previous one, so their
// order here matters: a button's position depends on the bounds just set. The vertical offsets
// have to fit those in paint: the search field sits between the line at 88 and the column titles
// at 128, the buttons below the line at 41 from the bottom.
void ProjectPanel::layout() {
    const ui::Rect b = bounds;
    const float top = b.bottom - 34, bottom = b.bottom - 6;
    float x = b.left + 8;
    importButton->setBounds({x, top, x + importButton->preferredWidth(), bottom});
    x = importButton->bounds.right + 6;
    newCompButton->setBounds({x, top, x + newCompButton->preferredWidth(), bottom});
    x = newCompButton->bounds.right + 6;
    newFolderButton->setBounds({x, top, x + 28, bottom});
    search->setBounds({b.left + 8, b.top + 96, b.right - 8, b.top + 124});
}

// Only A to Z are lowered; other bytes, including those of UTF-8 letters, pass unchanged.
// visibleItems folds the item names in the same way, and the two must stay alike or matches get
// lost.
std::string ProjectPanel::query() const {
    std::string text = search->edit.text;
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    }
    return text;
}

// Gives the rows in painting order. With a query they are a flat list of matching items in project
// order, at depth 0 and regardless of open folders; without one they are the folder tree. The rows
// point into app.project.items, so they hold only until that vector changes and are built anew for
// each paint.
std::vector<ProjectPanel::VisibleItem> ProjectPanel::visibleItems() const {
    const std::vector<core::Item>& items = app.project.items;
    std::vector<VisibleItem> rows;
    const std::string q = query();
    if (!q.empty()) {
        for (const core::Item& item : items) {
            std::string name = item.name;
            for (char& ch : name) {
                if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
            }
            // Matches anywhere in the name, folders included.
            if (name.find(q) != std::string::npos) rows.push_back({&item, 0});
        }
        return rows;
    }
    // Effective parents: the parent when it names a folder, else the top level.
    std::unordered_map<std::uint64_t, bool> folderIds;
    // Collected for all items up front, because a child may come before its folder in the list.
    for (const core::Item& item : items) folderIds.emplace(item.id.value, isFolder(item));
    // 0 stands for the top level. An item whose parent is unknown or isn't a folder keeps it, and
    // so shows at the top instead of vanishing from the tree.
    std::vector<std::uint64_t> parents(items.size(), 0);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto found = folderIds.find(items[i].parent.value);
        if (found != folderIds.end() && found->second) parents[i] = items[i].parent.value;
    }
    // Lists one folder's content: subfolders first, each followed by its own content if open, then
    // the other items, both in project order. The lambda receives itself as self because it can't
    // name itself while being defined.
    const auto step = [&](const auto& self, std::uint64_t parent, int depth) -> void {
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (parents[i] != parent || !isFolder(items[i])) continue;
            rows.push_back({&items[i], depth});
            // The depth limit bounds the recursion. A folder beyond it is still listed, but its
            // content is not, even if it is open.
            if (openFolders.contains(items[i].id) && depth <= kMaxOpenDepth) self(self, items[i].id.value, depth + 1);
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (parents[i] == parent && !isFolder(items[i])) rows.push_back({&items[i], depth});
        }
    };
    step(step, 0, 0);
    return rows;
}

core::ObjectId ProjectPanel::folderAt(ui::Point p) const {
    // The hits also hold rows scrolled out of view, whose rectangles can lie over the header or
    // the buttons, so the point must be inside the list first.
    if (!ui::rectContains(listRect, p)) return {};
    for (const Hit& hit : hits) {
        if (hit.folder && ui::rectContains(hit.row, p)) return hit.id;
    }
    return {};
}

// Uses the row count and list rectangle of the last paint; 0 when all rows fit.
float ProjectPanel::maxScroll() const {
    return std::max(static_cast<float>(lastRowCount_) * kRowHeight - listRect.height(), 0.0f);
}

// Fills the preview box whose background paint has already drawn; the box must match the rectangle
// there. Where nothing can be shown, as for audio or without a renderer, the plain background
// remains.
void ProjectPanel::paintPreview(ui::Painter& painter, const core::Item& item) {
    const ui::theme::Colors& c = ui::theme::colors();
    const ui::Rect box{bounds.left + 12, bounds.top + 12, bounds.left + 108, bounds.top + 76};
    const auto icon = [&](ui::Icon which) { painter.icon(which, box, c.text3, kPreviewIconSize); };
    if (std::holds_alternative<core::CompData>(item.data)) {
        icon(ui::Icon::Film);
    } else if (std::holds_alternative<core::FolderData>(item.data)) {
        icon(ui::Icon::Folder);
    } else if (const auto* solid = std::get_if<core::SolidData>(&item.data)) {
        painter.fillRRect(box, kPreviewRadius,
                          ui::toColor({static_cast<float>(solid->color.r), static_cast<float>(solid->color.g),
                                       static_cast<float>(solid->color.b), 1}));
    } else if (const auto* footage = std::get_if<core::FootageData>(&item.data)) {
        // Comes before the renderer is asked for a picture: missing footage gets the icon of its
        // kind instead.
        if (app.footageMissing(item.id)) {
            icon(footage->audioOnly ? ui::Icon::Speaker : footage->video ? ui::Icon::FilmStrip : ui::Icon::Image);
            return;
        }
        if (footage->audioOnly || !app.uiRenderer || !app.gpu) return;
        const canvas::Image picture = footage->video ? app.uiRenderer->videoFrame(footage->path, 0, false, {})
                                                     : app.uiRenderer->footage(footage->path);
        if (!picture || !picture.texture) return;
        // Wraps the texture anew only when the file or texture differs from the last one, or when
        // there is no image yet, so an unchanged picture costs nothing on repeated paints and a
        // failed wrap is tried again.
        if (preview_->path != footage->path || !(preview_->texture == picture.texture) || !preview_->image) {
            preview_->path = footage->path;
            preview_->texture = picture.texture;
            preview_->image = uiImageOf(gpu::wrapAsImage(*app.gpu, picture.texture), app.gpu);
        }
        const ui::Image& image = preview_->image;
        if (!image) return;
        const float w = static_cast<float>(image.width()), h = static_cast<float>(image.height());
        // The larger ratio makes the picture cover the box, with the overhang clipped. For 1920 ×
        // 1080 in the 96 × 64 box the ratios are 0.05 and about 0.059; the second gives about 114
        // × 64, so some 9 pixels go at the left and at the right.
        const float scale = std::max(box.width() / w, box.height() / h);
        const float cx = box.centerX(), cy = box.centerY();
        painter.save();
        painter.clipRRect(box, kPreviewRadius);
        painter.image(image, {cx - w * scale / 2, cy - h * scale / 2, cx + w * scale / 2, cy + h * scale / 2},
                      ui::Sampling::Linear);
        painter.restore();
    }
}

// Draws the rows and records a hit for each one, visible or not; shown only saves the drawing. The
// caller sets listRect, scroll and the clip and empties hits beforehand.
void ProjectPanel::paintRows(ui::Painter& painter, const std::vector<VisibleItem>& rows, bool searching) {
    const ui::theme::Colors& c = ui::theme::colors();
    bool editorPlaced = false;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const core::Item& item = *rows[i].item;
        const float top = listRect.top - scroll + kRowHeight * static_cast<float>(i);
        const ui::Rect row{bounds.left + 6, top, bounds.right - 6, top + kRowHeight};
        const bool folder = isFolder(item);
        const bool selected = app.isItemSelected(item.id);
        const bool missing = app.footageMissing(item.id);
        const bool shown = row.bottom > listRect.top && row.top < listRect.bottom;
        if (shown && selected) painter.fillRRect(row, kRowRadius, c.selection);
        if (shown && folder && dropFolder == item.id) painter.strokeRRect(row.inset(1, 1), kRowRadius, c.accent, 1.5f);

        // A row at depth 2 starts 32 pixels further right than one at depth 0.
        float x = row.left + 6 + kIndent * static_cast<float>(rows[i].depth);
        ui::Rect disclosure;
        // Search results are a flat list with nothing to open, so disclosure stays an empty
        // rectangle there and goes into the hit like that.
        if (folder && !searching) {
            disclosure = {x - 2, row.top, x + 12, row.bottom};
            if (shown) {
                painter.icon(openFolders.contains(item.id) ? ui::Icon::DisclosureOpen : ui::Icon::DisclosureClosed,
                             disclosure, c.text3, 10);
            }
        }
        // Makes room for the disclosure triangle, so a folder's icon starts 14 pixels to the right
        // of another item's at the same depth.
        if (folder) x += kFolderShift;
        if (shown) painter.icon(kindIcon(item), {x, row.top, x + 16, row.bottom}, selected ? c.text : c.text2, 14);

        const float nameLeft = x + 22;
        const float nameRight = row.right - kTypeColumn;
        // Deep nesting or a narrow panel can use up the space before the type column; the name
        // still gets 20 pixels.
        const float nameWidth = std::max(nameRight - nameLeft, 20.0f);
        const ui::Font font = item.id == app.activeComp ? ui::Font::BodyMedium : ui::Font::Body;
        // The editor takes the place of the name. Its bounds are set on every paint because the
        // row moves with scrolling and with changes to the list.
        const bool editing = renameEditor && renameTarget == item.id;
        if (editing) {
            renameEditor->setBounds({nameLeft - 4, row.top + 3, nameRight, row.bottom - 3});
            editorPlaced = true;
        } else if (shown) {
            painter.text(painter.elide(item.name, font, nameWidth),
                         {nameLeft, row.top, nameLeft + nameWidth, row.bottom}, font, missing ? c.danger : c.text,
                         ui::Align::Left);
        }
        // The third value is where the name ends for hit tests: 8 pixels after the full text, but
        // never past the type column.
        hits.push_back(
            {item.id, row, std::min(nameLeft + painter.measure(item.name, font) + 8, nameRight), folder, disclosure});

        if (shown) {
            const AppState::ProxyState proxy = app.proxyState(item.id);
            // Labels up to 70 pixels wide start 70 left of the row's edge, which is 76 left of the
            // panel's edge and so in line with the "Type" title.
            const ProjectTypeLabel type = projectTypeLabel(item, missing, proxy.state, proxy.progress);
            // A label longer than the column ends at the row's edge instead of running past it.
            const float typeLeft = std::min(row.right - 70, row.right - painter.measure(type.text, ui::Font::Body));
            painter.text(type.text, {typeLeft, row.top, row.right, row.bottom}, ui::Font::Body, type.color,
                         ui::Align::Left);
        }
    }
    // The renamed item may have no row, for example when its folder is closed or the search leaves
    // it out. The editor is still a child that paintChildren handles, so it is parked far outside
    // the panel.
    if (renameEditor && !editorPlaced) renameEditor->setBounds({-1000, -1000, -990, -990});
}

// Draws the header with the focused item, then the list, then the child controls, and rebuilds
// listRect and hits on the way.
void ProjectPanel::paint(ui::Painter& painter) {
    // A requested close is carried out before paintRows places the editor and paintChildren runs.
    if (closeEditor && renameEditor) {
        destroyEditor();
        closeEditor = false;
    }
    const ui::theme::Colors& c = ui::theme::colors();
    const float L = bounds.left, T = bounds.top, R = bounds.right, B = bounds.bottom;

    painter.fillRRect({L + 12, T + 12, L + 108, T + 76}, kPreviewRadius, c.control);
    // An id that names no item gives null, and the header then shows just the empty preview box.
    if (const core::Item* focused = app.project.item(app.focusedItem)) {
        paintPreview(painter, *focused);
        const float x0 = L + 118, textWidth = R - 12 - x0;
        painter.text(painter.elide(focused->name, ui::Font::Heading, textWidth), {x0, T + 16, x0 + textWidth, T + 34},
                     ui::Font::Heading, c.text, ui::Align::Left);
        painter.text(projectItemDetail(*focused), {x0, T + 36, x0 + textWidth, T + 52}, ui::Font::Body, c.text2,
                     ui::Align::Left);
        const ui::Rect third{x0, T + 54, x0 + textWidth, T + 70};
        if (app.footageMissing(focused->id)) {
            // Relies on footageMissing being true for footage only; std::get would throw for
            // another kind.
            const std::string path = std::get<core::FootageData>(focused->data).path;
            painter.text(painter.elide("Missing: " + path, ui::Font::Body, textWidth), third, ui::Font::Body, c.danger,
                         ui::Align::Left);
        } else if (focused->id == app.activeComp) {
            painter.text("Active composition", third, ui::Font::Body, c.text3, ui::Align::Left);
        }
    }
    painter.fillRect({L, T + 88, R, T + 89}, c.hairline);
    painter.text("Name", {L + 14, T + 128, L + 114, T + 154}, ui::Font::Small, c.text3, ui::Align::Left);
    painter.text("Type", {R - 76, T + 128, R - 12, T + 154}, ui::Font::Small, c.text3, ui::Align::Left);

    // The order down to the clamp matters: maxScroll reads listRect and lastRowCount_, so both
    // must be new before scroll is limited, and paintRows places the rows by the limited value. A
    // list that has become shorter is thus already drawn at a valid position.
    listRect = {L, T + 154, R, B - 41};
    hits.clear();
    const std::vector<VisibleItem> rows = visibleItems();
    lastRowCount_ = rows.size();
    scroll = std::clamp(scroll, 0.0f, maxScroll());
    painter.save();
    // Rows cut by the list's edges, the drop frame and the marquee all stay inside the list until
    // the restore below.
    painter.clipRect(listRect);
    paintRows(painter, rows, !query().empty());
    const std::string empty = projectEmptyText(app.project.items.size(), rows.size());
    if (!empty.empty()) {
        painter.text(empty, {listRect.left + 14, listRect.top, listRect.right - 14, listRect.bottom}, ui::Font::Body,
                     c.text3, ui::Align::Left);
    }
    if (listDrop) painter.strokeRRect(listRect.inset(3, 1), kRowRadius, c.accent, 1.5f);
    if (marqueeActive) {
        painter.fillRect(marqueeRect, ui::theme::withAlpha(c.accent, 0x22));
        painter.strokeRRect(marqueeRect, 0, ui::theme::withAlpha(c.accentHover, 0x99), 1);
    }
    painter.restore();
    painter.fillRect({L, B - 41, R, B - 40}, c.hairline);
    // Comes after the restore because the search field and the buttons lie outside listRect and
    // would be clipped away.
    paintChildren(painter);
}

}  // namespace oxle::app
