/*
 * Exercises the project list from pointer and keyboard input down to the project data, and the
 * functions that make its texts without a panel. Helpers add items through the application state,
 * a repaint turns them into panel->hits, and the point helpers aim clicks from those hits, so
 * tests create, repaint, look up and then act. Selection lives in the application state as
 * focusedItem and selectedItems, while open folders, scrolling and the rename editor belong to the
 * panel. The picture tests reuse the fixture and add a compute device and a renderer.
 */
#include "app/panels/project_panel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/state/shortcuts.h"
#include "gpu/context.h"
#include "media/image.h"
#include "media/still_image.h"
#include "render/renderer.h"
#include "support/test_movie.h"
#include "ui/button.h"
#include "ui/menu.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

using platform::Key;
using platform::kModCommand;
using platform::kModShift;

constexpr float kWidth = 360;
constexpr float kHeight = 600;
constexpr float kListTop = 154;
// That is 559, which makes the list 405 px high: 14 whole rows of 28 px and part of another.
constexpr float kListBottom = kHeight - 41;

core::Time seconds(double s) { return kit::fixtureSeconds(s); }

class ProjectPanelTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        panel = mount(std::make_unique<ProjectPanel>(*app), kWidth, kHeight);
    }
    void TearDown() override { resetAllShortcuts(); }

    // The flags choose the kind: video alone is a silent clip, audioOnly a sound, and neither a
    // still with zero duration. Only the record is made here. No file is written, so a test that
    // needs pixels has to pass the path of a real one.
    core::ObjectId footage(const std::string& name, bool video, bool audioOnly, const std::string& path = {}) {
        core::FootageData data;
        data.path = path.empty() ? (kit::PanelKit::folder("media") / name).string() : path;
        data.width = audioOnly ? 0 : 64;
        data.height = audioOnly ? 0 : 48;
        data.video = video;
        data.audio = audioOnly;
        data.audioOnly = audioOnly;
        data.rate = {25, 1};
        data.duration = seconds(video || audioOnly ? 2 : 0);
        return app->importFootage(name, data);
    }
    core::ObjectId folderItem(const std::string& name, core::ObjectId parent = {}) {
        return app->createFolder(name, parent);
    }

    // The pointer leads into panel->hits and must not be kept across a paint. It is null for an
    // item without a row, for example one inside a closed folder.
    const ProjectPanel::Hit* hitOf(core::ObjectId id) const {
        for (const ProjectPanel::Hit& hit : panel->hits) {
            if (hit.id == id) return &hit;
        }
        return nullptr;
    }
    // A point on the item's name, and one on the empty part of its row.
    ui::Point onName(core::ObjectId id) const {
        const ProjectPanel::Hit* hit = hitOf(id);
        EXPECT_TRUE(hit) << id.value;
        // The expectation above doesn't stop the test, so a missing row gives an empty point in
        // place of a null dereference.
        return hit ? ui::Point{hit->nameRight - 4, hit->row.centerY()} : ui::Point{};
    }
    // 80 px from the row's right edge is just left of the 76 px that the rename editor leaves free
    // there. The name must be short enough to end before this point, or the press lands on it.
    ui::Point onEmptyPart(core::ObjectId id) const {
        const ProjectPanel::Hit* hit = hitOf(id);
        EXPECT_TRUE(hit) << id.value;
        return hit ? ui::Point{hit->row.right - 80, hit->row.centerY()} : ui::Point{};
    }
    std::vector<core::ObjectId> rowIds() const {
        std::vector<core::ObjectId> ids;
        // This asks the panel for its rows directly, so unlike hitOf() it doesn't depend on a
        // paint having happened.
        for (const ProjectPanel::VisibleItem& row : panel->visibleItems()) ids.push_back(row.item->id);
        return ids;
    }
    void typeSearch(const std::string& text) {
        // Replaces whatever was searched for before. No input event is sent, so the repaint is
        // what makes the panel take it up.
        panel->search->edit.text = text;
        repaint();
    }
    ui::Menu* openMenu() const {
        if (root.popups().empty()) return nullptr;
        // The last popup is the topmost one. The cast gives null when it isn't a menu.
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    // The labels of the open menu, "-" for a separator and a "!" before a disabled entry.
    std::vector<std::string> menuLabels() const {
        std::vector<std::string> labels;
        if (ui::Menu* menu = openMenu()) {
            for (const ui::MenuItem& item : menu->items) {
                labels.push_back(item.separator ? "-" : (item.enabled ? "" : "!") + item.label);
            }
        }
        return labels;
    }
    // ASSERT and FAIL leave only this helper, so the calling test goes on after a failure here.
    void choose(const std::string& label) {
        ui::Menu* menu = openMenu();
        ASSERT_TRUE(menu);
        for (std::size_t i = 0; i < menu->items.size(); ++i) {
            if (menu->items[i].label == label) {
                menu->activate(static_cast<int>(i));
                repaint();
                // Returns at once, because activating an entry may close the menu and the loop
                // must not touch it again.
                return;
            }
        }
        FAIL() << "no entry " << label;
    }
    void rightClick(ui::Point p, std::uint32_t mods = 0) {
        press(p.x, p.y, 3, mods);
        release(p.x, p.y, 3, mods);
    }

    ProjectPanel* panel = nullptr;
};

// ---- Record, layout and texts ----

TEST_F(ProjectPanelTest, BuildsItsButtonsAndSearchFieldAndLaysThemOut) {
    EXPECT_EQ(panel->id, "project");
    EXPECT_EQ(panel->title, "Project");
    // Three buttons and the search field.
    ASSERT_EQ(panel->children().size(), 4u);
    EXPECT_EQ(panel->importButton->label, "Import");
    EXPECT_EQ(panel->importButton->icon, ui::Icon::Plus);
    EXPECT_TRUE(panel->importButton->hasIcon);
    EXPECT_EQ(panel->newCompButton->label, "New Comp");
    EXPECT_FALSE(panel->newCompButton->hasIcon);
    EXPECT_TRUE(panel->newFolderButton->label.empty());
    EXPECT_EQ(panel->newFolderButton->icon, ui::Icon::Folder);
    EXPECT_EQ(panel->search->placeholder, "Search project");

    const ui::Rect import = panel->importButton->bounds;
    // The button is as wide as its content asks, so New Comp and the folder button are placed from
    // the right edge of the one before, with 6 px between them.
    EXPECT_EQ(import, (ui::Rect{8, kHeight - 34, 8 + panel->importButton->preferredWidth(), kHeight - 6}));
    EXPECT_FLOAT_EQ(panel->newCompButton->bounds.left, import.right + 6);
    EXPECT_FLOAT_EQ(panel->newFolderButton->bounds.left, panel->newCompButton->bounds.right + 6);
    EXPECT_FLOAT_EQ(panel->newFolderButton->bounds.width(), 28);
    EXPECT_EQ(panel->search->bounds, (ui::Rect{8, 96, kWidth - 8, 124}));
    EXPECT_EQ(panel->listRect, (ui::Rect{0, kListTop, kWidth, kListBottom}));
}

TEST(ProjectPanelTexts, DetailLineDescribesEachKindOfItem) {
    struct Case {
        const char* label;
        core::ItemData data;
        const char* text;
    };
    core::CompData comp;
    comp.width = 1920;
    comp.height = 1080;
    // 30000 / 1001 is 29.97 to two decimals. A whole rate still shows both decimals, as in "25.00
    // fps".
    comp.frameRate = {30000, 1001};
    core::FootageData sound;
    sound.audio = sound.audioOnly = true;
    // 75.5 s becomes "1:15.5". The seconds are padded to two digits, so the 125 s further down
    // become "2:05.0".
    sound.duration = seconds(75.5);
    core::FootageData video;
    video.video = true;
    video.width = 640;
    video.height = 360;
    video.rate = {25, 1};
    video.duration = seconds(125);
    // With the video flag off and no duration, only the size is left to show.
    core::FootageData still;
    still.width = 800;
    still.height = 600;
    const core::SolidData solid{{1, 0, 0, 1}, 100, 50};
    const Case cases[] = {
        {"composition", comp, "1920 × 1080 · 29.97 fps"},
        {"sound only", sound, "Audio · 1:15.5"},
        {"video", video, "640 × 360 · 25.00 fps · 2:05.0"},
        {"still", still, "800 × 600"},
        {"solid", solid, "100 × 50 · Solid"},
        {"folder", core::FolderData{}, "Folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(projectItemDetail(core::Item{{1}, "x", {}, c.data}), c.text);
    }
}

TEST(ProjectPanelTexts, TypeColumnShowsKindMissingAndProxyState) {
    const ui::theme::Colors& c = ui::theme::colors();
    core::FootageData video;
    video.video = true;
    core::FootageData sound;
    sound.audioOnly = true;
    const core::Item videoItem{{1}, "v", {}, video};
    struct Case {
        core::Item item;
        bool missing;
        // Passed straight to projectTypeLabel(). The cases show 0 as no proxy text, 1 as "Proxy
        // …", 2 as a percentage taken from progress, 3 as "Proxy" and 4 as "No Proxy File". A
        // progress of 0.429 gives 42, so the percentage is cut off, not rounded. Missing wins over
        // any proxy state, as the sixth case shows with 3.
        int proxy;
        float progress;
        const char* text;
        ui::theme::Color color;
    };
    const Case cases[] = {
        {videoItem, false, 0, 0, "Video", c.text3},
        {videoItem, false, 1, 0, "Proxy …", c.text3},
        {videoItem, false, 2, 0.429f, "Proxy 42 %", c.text3},
        {videoItem, false, 3, 0, "Proxy", c.text2},
        {videoItem, false, 4, 0, "No Proxy File", c.text3},
        {videoItem, true, 3, 0, "Missing", c.danger},
        {{{2}, "s", {}, sound}, false, 0, 0, "Audio", c.text3},
        {{{3}, "i", {}, core::FootageData{}}, false, 0, 0, "Image", c.text3},
        {{{4}, "c", {}, core::CompData{}}, false, 0, 0, "Comp", c.text3},
        {{{5}, "d", {}, core::SolidData{}}, false, 0, 0, "Solid", c.text3},
        {{{6}, "f", {}, core::FolderData{}}, false, 0, 0, "Folder", c.text3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text);
        const ProjectTypeLabel label = projectTypeLabel(k.item, k.missing, k.proxy, k.progress);
        EXPECT_EQ(label.text, k.text);
        EXPECT_EQ(label.color, k.color);
    }
    // The first number counts the items there are, the second those that are shown. An empty
    // project gets a hint, three items with none shown get "Nothing matches", and one visible row
    // is enough for no text.
    EXPECT_EQ(projectEmptyText(0, 0), "Drop images here or click Import");
    EXPECT_EQ(projectEmptyText(3, 0), "Nothing matches");
    EXPECT_EQ(projectEmptyText(3, 2), "");
}

// ---- Rows ----

TEST_F(ProjectPanelTest, TreeListsFoldersFirstAndOpenContentsIndented) {
    // The fixture's project already has items, so they are recorded before anything is added.
    const std::vector<core::ObjectId> base = rowIds();
    const core::ObjectId clip = footage("clip.mov", true, false);
    const core::ObjectId outer = folderItem("Outer");
    const core::ObjectId inner = folderItem("Inner", outer);
    const core::ObjectId nested = footage("nested.png", false, false);
    app->moveItems({nested}, inner);
    repaint();
    // Closed folders hide their contents; folders come before other items.
    std::vector<core::ObjectId> expected{outer};
    expected.insert(expected.end(), base.begin(), base.end());
    expected.push_back(clip);
    EXPECT_EQ(rowIds(), expected);

    // Both folders must be open to reach the nested item: with the outer one closed, the inner one
    // has no row either.
    panel->openFolders = {outer, inner};
    repaint();
    const std::vector<ProjectPanel::VisibleItem> rows = panel->visibleItems();
    ASSERT_GE(rows.size(), 3u);
    EXPECT_EQ(rows[1].item->id, inner);
    EXPECT_EQ(rows[1].depth, 1);
    EXPECT_EQ(rows[2].item->id, nested);
    EXPECT_EQ(rows[2].depth, 2);
    // The hit list follows the rows, with arrows on folder rows only.
    ASSERT_EQ(panel->hits.size(), rows.size());
    EXPECT_EQ(panel->hits[1].row, (ui::Rect{6, kListTop + 28, kWidth - 6, kListTop + 56}));
    // Each level shifts the row's content by 16 px. At depth 1 the arrow reaches from x = 26 to
    // 40.
    EXPECT_EQ(panel->hits[1].disclosure, (ui::Rect{6 + 6 + 16 - 2, kListTop + 28, 6 + 6 + 16 + 12, kListTop + 56}));
    EXPECT_TRUE(panel->hits[1].folder);
    EXPECT_EQ(panel->hits[2].disclosure, ui::Rect{});
    // The list starts at 154. y = 194 is in the second row (182 to 210), the inner folder. y = 224
    // is in the third, which is no folder, and y = 153 is above the list.
    EXPECT_EQ(panel->folderAt({100, kListTop + 40}), inner);
    EXPECT_EQ(panel->folderAt({100, kListTop + 70}), core::ObjectId{});
    EXPECT_EQ(panel->folderAt({100, kListTop - 1}), core::ObjectId{});
}

TEST_F(ProjectPanelTest, SearchListsMatchesFlatWithoutArrowsButKeepsTheFolderShift) {
    const core::ObjectId outer = folderItem("Shots");
    const core::ObjectId inner = folderItem("Shot Extras", outer);
    const core::ObjectId clip = footage("SHOT_1.mov", true, false);
    app->moveItems({clip}, inner);
    // No folder is open, yet the nested folder and the clip are found: a search looks into closed
    // folders too and ignores upper and lower case.
    typeSearch("shot");
    const std::vector<ProjectPanel::VisibleItem> rows = panel->visibleItems();
    ASSERT_EQ(rows.size(), 3u);
    for (const auto& row : rows) EXPECT_EQ(row.depth, 0);
    EXPECT_EQ(rows[0].item->id, outer);
    EXPECT_EQ(rows[2].item->id, clip);
    for (const ProjectPanel::Hit& hit : panel->hits) EXPECT_EQ(hit.disclosure, ui::Rect{});

    // The editor stands where the name starts: 14 px further on folder rows.
    ASSERT_TRUE(panel->startRename(inner));
    repaint();
    EXPECT_FLOAT_EQ(panel->renameEditor->bounds.left, 6 + 6 + 14 + 22 - 4);
    ASSERT_TRUE(panel->startRename(clip));
    repaint();
    EXPECT_FLOAT_EQ(panel->renameEditor->bounds.left, 6 + 6 + 22 - 4);
    // The clip is the third row, 210 to 238. The editor keeps 3 px free above and below it, so it
    // spans 213 to 235.
    EXPECT_EQ(panel->renameEditor->bounds, (ui::Rect{30, kListTop + 56 + 3, kWidth - 6 - 76, kListTop + 84 - 3}));

    // A search that takes the row away moves the editor off screen; it comes back with the row.
    typeSearch("nothing like it");
    EXPECT_TRUE(panel->visibleItems().empty());
    // The editor is moved away and not removed, so the rename survives while its row is hidden.
    EXPECT_EQ(panel->renameEditor->bounds, (ui::Rect{-1000, -1000, -990, -990}));
    typeSearch("");
    panel->openFolders = {outer, inner};
    repaint();
    // Back in the tree the clip sits two levels deep, so the 32 px are two indents of 16.
    EXPECT_FLOAT_EQ(panel->renameEditor->bounds.left, 6 + 6 + 32 + 22 - 4);
}

TEST_F(ProjectPanelTest, DeepFolderIsListedButNotItsContentsAndStrayParentsGoToTheTop) {
    std::vector<core::ObjectId> chain{folderItem("Level 0")};
    // This makes 34 nested folders at depths 0 to 33, one more than the panel lists.
    for (int i = 1; i <= 33; ++i) chain.push_back(folderItem("Level " + std::to_string(i), chain.back()));
    panel->openFolders.insert(chain.begin(), chain.end());
    std::vector<ProjectPanel::VisibleItem> rows = panel->visibleItems();
    ASSERT_GE(rows.size(), 33u);
    // Folders come first and each holds only the next one, so row 32 is the folder at depth 32. It
    // is the last one listed, although it is open and has a child.
    EXPECT_EQ(rows[32].item->id, chain[32]);
    EXPECT_EQ(rows[32].depth, 32);
    for (const auto& row : rows) EXPECT_NE(row.item->id, chain[33]);

    // A parent that is gone, or is no folder, counts as the top level.
    const core::ObjectId orphan = footage("orphan.png", false, false);
    const core::ObjectId underComp = footage("under.png", false, false);
    // The parents are written straight into the project to create states the other tests don't
    // reach: one id that belongs to no item, and one that belongs to a composition.
    app->project.item(orphan)->parent = core::ObjectId{999999};
    app->project.item(underComp)->parent = fixture.comp;
    rows = panel->visibleItems();
    int found = 0;
    for (const auto& row : rows) {
        if (row.item->id == orphan || row.item->id == underComp) {
            EXPECT_EQ(row.depth, 0);
            ++found;
        }
    }
    // Without this count the loop would also pass if neither item were listed at all.
    EXPECT_EQ(found, 2);
}

TEST_F(ProjectPanelTest, ScrollStaysBetweenTopAndLastRow) {
    wheel(100, 300, 0, -5);
    EXPECT_EQ(panel->scroll, 0) << "all rows fit";
    for (int i = 0; i < 30; ++i) footage("still " + std::to_string(i) + ".png", false, false);
    repaint();
    const float rows = static_cast<float>(panel->visibleItems().size());
    // The limit is the height of all rows less the visible 405 px. Thirty rows alone would give
    // 840 - 405 = 435, and the fixture's own items add 28 each.
    const float limit = rows * 28 - (kListBottom - kListTop);
    EXPECT_TRUE(wheel(100, 300, 0, -100));
    EXPECT_FLOAT_EQ(panel->scroll, limit);
    wheel(100, 300, 0, 1);
    // One wheel step is 40 px, and a positive step scrolls towards the top.
    EXPECT_FLOAT_EQ(panel->scroll, limit - 40);
    wheel(100, 300, 0, 100);
    EXPECT_EQ(panel->scroll, 0);
    // Fewer rows pull the offset back at the next paint.
    wheel(100, 300, 0, -100);
    typeSearch("still 1");
    // Eleven stills match, number 1 and numbers 10 to 19. They take 308 px, less than the 405 px
    // available, so the only valid offset is 0.
    EXPECT_EQ(panel->scroll, 0);
}

// ---- Preview area ----

TEST_F(ProjectPanelTest, PreviewBoxShowsSolidColourAndIconsAndStaysEmptyForPresentSound) {
    const ui::theme::Colors& c = ui::theme::colors();
    const core::ObjectId sound = footage("voice.wav", false, true);
    // The preview shows the focused item, so setting it directly is enough. No click is needed.
    app->focusedItem = sound;
    repaint();
    for (const ui::Point p : {ui::Point{60, 44}, ui::Point{30, 30}}) {
        EXPECT_EQ(canvas->pixel(static_cast<int>(p.x), static_cast<int>(p.y)), c.control);
    }

    // Missing, the same item shows the sound icon and its path in red.
    app->missingFlags[std::get<core::FootageData>(app->project.item(sound)->data).path] = true;
    repaint();
    bool iconDrawn = false;
    for (int y = 30; y < 60 && !iconDrawn; ++y) {
        // Any pixel that differs from the box's plain colour counts, so the test doesn't depend on
        // the icon's exact shape.
        for (int x = 45; x < 75; ++x) iconDrawn |= canvas->pixel(x, y) != c.control;
    }
    EXPECT_TRUE(iconDrawn);
    bool red = false;
    for (int y = 54; y < 70 && !red; ++y) {
        for (int x = 118; x < 200; ++x) {
            const std::uint32_t px = canvas->pixel(x, y);
            // Pixels are ARGB. Smoothed text edges blend with the background, so the test asks for
            // a strong red with little green, not for one exact colour.
            red |= (px >> 24) > 0xc0 && ((px >> 16) & 0xff) > 0xc0 && ((px >> 8) & 0xff) < 0x80;
        }
    }
    EXPECT_TRUE(red);

    const core::ObjectId solid = app->createSolid("Red", {1, 0, 0, 1}, 10, 10);
    app->focusedItem = solid;
    repaint();
    EXPECT_EQ(canvas->pixel(60, 44), 0xffff0000u);
}

// The pictures come from the UI renderer on the compute device.
class ProjectPanelPictureTest : public ProjectPanelTest {
protected:
    // The device is created on the first call and then kept until the program ends, so all tests
    // of this class share it and a fixture can keep a plain pointer to it.
    static gpu::Context& device() {
        static const std::unique_ptr<gpu::Context> context = [] {
            std::string error;
            auto made = gpu::Context::create(nullptr, &error);
            EXPECT_TRUE(made) << error;
            return made;
        }();
        return *context;
    }
    void SetUp() override {
        // The base class must come first, since app is used right after it.
        ProjectPanelTest::SetUp();
        app->gpu = &device();
        renderer = std::make_unique<render::Renderer>(device());
        app->uiRenderer = renderer.get();
    }
    void TearDown() override {
        // The application state holds only a plain pointer. The renderer is a member of this
        // derived class and is destroyed before the base class's members, so the link is cut here
        // while both still exist.
        app->uiRenderer = nullptr;
        ProjectPanelTest::TearDown();
    }
    // The colour at the preview box's centre after a paint with the item focused.
    std::uint32_t boxCentreWith(core::ObjectId item) {
        app->focusedItem = item;
        repaint();
        // The canvas is read straight after the paint, and the caller can go on to read other
        // pixels of the same picture.
        return canvas->pixel(60, 60);
    }

    std::unique_ptr<render::Renderer> renderer;
};

TEST_F(ProjectPanelPictureTest, StillAndVideoCoverThePreviewBox) {
    media::Image red;
    red.width = 40;
    red.height = 20;
    // The pixels are four bytes each in the order red, green, blue, alpha, so this is 800 times
    // opaque red.
    for (int i = 0; i < red.width * red.height; ++i) red.pixels.insert(red.pixels.end(), {255, 0, 0, 255});
    const std::string stillPath = (folder("media") / "red.png").string();
    std::string error;
    // This preview needs a real file, unlike the other tests, where the path is only a label.
    ASSERT_TRUE(media::writePng(stillPath, red, &error)) << error;
    const std::uint32_t still = boxCentreWith(footage("red.png", false, false, stillPath));
    // The limits leave room for small colour changes on the way from the file through the renderer
    // to the canvas.
    EXPECT_GT((still >> 16) & 0xff, 0xf0u);
    EXPECT_LT((still >> 8) & 0xff, 0x10u);
    // Covered edge to edge: the box's corners inside the rounding are red too.
    EXPECT_EQ(canvas->pixel(20, 20), still);

    const std::string moviePath = (folder("media") / "clip.mp4").string();
    testing::TestMovie movie;
    movie.frames = 2;
    ASSERT_TRUE(testing::writeTestMovie(moviePath, movie, &error)) << error;
    const std::uint32_t frame = boxCentreWith(footage("clip.mp4", true, false, moviePath));
    EXPECT_NE(frame, ui::theme::colors().control);
    EXPECT_EQ(frame >> 24, 0xffu);
    // The lower half of the numbered frame is grey.
    EXPECT_NEAR(static_cast<int>((frame >> 16) & 0xff), static_cast<int>(frame & 0xff), 6);

    // A file that cannot be read leaves the box empty.
    EXPECT_EQ(boxCentreWith(footage("gone.png", false, false)), ui::theme::colors().control);
}

// ---- Menus ----

TEST_F(ProjectPanelTest, SingleItemMenusFollowTheKindOfItem) {
    const core::ObjectId still = footage("still.png", false, false);
    const core::ObjectId clip = footage("clip.mov", true, false);
    const core::ObjectId folder = folderItem("Bin");
    const core::ObjectId lost = footage("lost.wav", false, true);
    app->missingFlags[std::get<core::FootageData>(app->project.item(lost)->data).path] = true;
    // Moving the item into a folder is what brings "Move to Top Level" into its menu. The folder
    // must then be open, or there is no row to click.
    app->moveItems({lost}, folder);
    panel->openFolders = {folder};
    repaint();

    rightClick(onName(still));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Replace Footage…", "-", "Rename", "New Folder", "-", "Delete"}));
    // Each menu is closed before the next right click, so that openMenu() finds the new one.
    root.closePopup(nullptr);

    rightClick(onName(clip));
    // The project has no path yet, so the proxy entry is disabled and a second disabled entry
    // gives the reason. The still above gets neither, as proxies are for videos.
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Replace Footage…", "-", "!Create Proxy",
                                                      "!Save the project first: proxies go into its folder", "-",
                                                      "Rename", "New Folder", "-", "Delete"}));
    // Separators count as entries: Rename is number 5, after Replace, a separator, the two proxy
    // entries and another separator.
    EXPECT_EQ(openMenu()->items[5].detail, "Enter");
    root.closePopup(nullptr);

    rightClick(onName(lost));
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"Relink…", "Relink to File…", "Replace Footage…", "-", "Rename",
                                                      "New Folder", "Move to Top Level", "-", "Delete"}));
    choose("Move to Top Level");
    EXPECT_EQ(app->project.item(lost)->parent, core::ObjectId{});
    EXPECT_EQ(lastUndoName(), "Move to Folder");

    // Empty space: the relink entry only while footage is missing.
    rightClick({100, kListBottom - 5});
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"New Folder", "Import…", "-", "Relink Missing Footage…"}));
    root.closePopup(nullptr);
    app->missingFlags.clear();
    rightClick({100, kListBottom - 5});
    EXPECT_EQ(menuLabels(), (std::vector<std::string>{"New Folder", "Import…"}));
}

TEST_F(ProjectPanelTest, RightClickOnAnUnselectedItemSelectsItFirst) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    app->focusedItem = a;
    // Focus and selection are separate fields, so both are set to have a as the selected item.
    app->selectedItems = {a};
    repaint();
    rightClick(onName(b));
    EXPECT_EQ(app->itemSelection(), std::vector<core::ObjectId>{b});
    choose("Rename");
    // The entry acts on the item under the pointer, which works only because the right click moved
    // the selection before the menu was built.
    EXPECT_EQ(panel->renameTarget, b);
    EXPECT_TRUE(panel->renameEditor);
}

TEST_F(ProjectPanelTest, MultiItemMenuCountsVideosThatCanGetAProxy) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    const core::ObjectId clip = footage("clip.mov", true, false);
    repaint();
    click(onName(a).x, onName(a).y);
    click(onName(b).x, onName(b).y, 1, kModCommand);
    // Item b is already selected, so the right click keeps the selection and the menu speaks of
    // two items.
    rightClick(onName(b));
    // Neither item is a video, so the count is 0 and the entry is disabled.
    EXPECT_EQ(menuLabels(),
              (std::vector<std::string>{"!Create Proxies (0 videos)", "Move to New Folder", "-", "Delete 2 Items"}));
    root.closePopup(nullptr);

    // A project path is needed before proxies can be offered, since they go into the project's
    // folder.
    app->projectPath = (folder("project") / "p.oxle").string();
    // The answer for this clip is put into the cache by hand, because its file was never written
    // and can't be examined.
    app->proxyPossibleCache[std::get<core::FootageData>(app->project.item(clip)->data).path] = "";
    click(onName(clip).x, onName(clip).y, 1, kModCommand);
    rightClick(onName(a));
    ASSERT_FALSE(menuLabels().empty());
    // The clip is the one video among three items. The singular is used and the entry is enabled,
    // as there is no "!" before it.
    EXPECT_EQ(menuLabels().front(), "Create Proxies (1 video)");
    choose("Delete 3 Items");
    EXPECT_EQ(app->project.item(a), nullptr);
    EXPECT_EQ(app->project.item(clip), nullptr);
}

TEST_F(ProjectPanelTest, MoveToNewFolderInsideAFolderIsOneStepAndStartsRenaming) {
    const core::ObjectId f = folderItem("F");
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    app->moveItems({a, b}, f);
    panel->openFolders = {f};
    repaint();
    // Counted after the setup moves, so that only the menu entry can add a step.
    const std::size_t steps = app->undoSteps.size();
    click(onName(a).x, onName(a).y);
    click(onName(b).x, onName(b).y, 1, kModShift);
    rightClick(onName(b));
    choose("Move to New Folder");

    // Creating the folder and moving both items is undone together. Two steps would leave an empty
    // folder after the first undo.
    ASSERT_EQ(app->undoSteps.size(), steps + 1);
    EXPECT_EQ(lastUndoName(), "Move to New Folder");
    const core::ObjectId made = app->focusedItem;
    const core::Item* folder = app->project.item(made);
    ASSERT_TRUE(folder);
    // One folder exists already, so the new one is number 2. It is created inside F, where the
    // moved items were.
    EXPECT_EQ(folder->name, "Folder 2");
    EXPECT_EQ(folder->parent, f);
    EXPECT_EQ(app->project.item(a)->parent, made);
    EXPECT_EQ(app->project.item(b)->parent, made);
    EXPECT_TRUE(panel->openFolders.contains(f));
    EXPECT_TRUE(panel->openFolders.contains(made));
    EXPECT_EQ(app->itemSelection(), std::vector<core::ObjectId>{made});
    EXPECT_EQ(panel->renameTarget, made);
    // The editor has the focus, so the user can type the new name right away.
    EXPECT_EQ(root.focus(), panel->renameEditor);
}

TEST_F(ProjectPanelTest, FolderNumbersCountFoldersNotNames) {
    folderItem("Folder 3");
    const core::ObjectId second = folderItem("Other");
    app->focusedItem = second;
    repaint();
    click(panel->newFolderButton->bounds.centerX(), panel->newFolderButton->bounds.centerY());
    const core::Item* made = app->project.item(app->focusedItem);
    ASSERT_TRUE(made);
    // Two folders exist, so the next number is 3, although a folder of that name is already there.
    // Names may occur twice because items are told apart by id.
    EXPECT_EQ(made->name, "Folder 3");
    EXPECT_EQ(made->parent, second) << "a focused folder takes the new folder";
    EXPECT_TRUE(panel->openFolders.contains(second));
    EXPECT_EQ(lastUndoName(), "New Folder");
    EXPECT_EQ(panel->renameTarget, made->id);
}

// ---- Selection ----

TEST_F(ProjectPanelTest, CommandClickTogglesAndShiftSelectsARange) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    const core::ObjectId c = footage("c.png", false, false);
    app->focusedItem = {};  // the fixture leaves its composition focused
    repaint();
    click(onName(b).x, onName(b).y, 1, kModCommand);
    EXPECT_EQ(app->itemSelection(), std::vector<core::ObjectId>{b});
    // A second command click takes the item out again. As it was the only one, the focus is
    // cleared with it.
    click(onName(b).x, onName(b).y, 1, kModCommand);
    EXPECT_TRUE(app->itemSelection().empty());
    EXPECT_EQ(app->focusedItem, core::ObjectId{});
    EXPECT_FALSE(app->draggingItem);

    click(onName(a).x, onName(a).y);
    click(onName(c).x, onName(c).y, 1, kModShift);
    EXPECT_EQ(app->itemSelection(), (std::vector<core::ObjectId>{a, b, c}));
    // The plain click made a the start of the range. The shift click extends the selection to c
    // but leaves the focus on a, so a further shift click would range from the same item.
    EXPECT_EQ(app->focusedItem, a);

    // A focused item hidden in a closed folder leaves nothing to range from.
    const core::ObjectId bin = folderItem("Bin");
    app->moveItems({a}, bin);
    repaint();
    // Item a still has the focus but no row, so there is no start for a range and nothing gets
    // added.
    click(onName(c).x, onName(c).y, 1, kModShift);
    EXPECT_TRUE(app->selectedItems.empty());
}

TEST_F(ProjectPanelTest, RubberBandFromARowsEmptyPartSelectsTheRowsItTouches) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    const core::ObjectId c = footage("c.png", false, false);
    const core::ObjectId d = footage("d.png", false, false);
    repaint();
    const ui::Point start = onEmptyPart(a);
    // The press must miss the name, because a drag from there would move the item. The band goes
    // 40 px to the left and down to c, so it touches the rows of a, b and c.
    drag(start.x, start.y, start.x - 40, onEmptyPart(c).y);
    EXPECT_EQ(app->itemSelection(), (std::vector<core::ObjectId>{a, b, c}));
    EXPECT_FALSE(panel->marqueeActive);

    click(onName(d).x, onName(d).y);
    // With command held the band adds to the selection, so d stays although the band never reaches
    // it. The start point is still right, as no row has moved.
    drag(start.x, start.y, start.x - 40, onEmptyPart(c).y, 1, kModCommand);
    EXPECT_EQ(app->itemSelection(), (std::vector<core::ObjectId>{a, b, c, d}));

    // Empty list space starts the band at once and clears the selection.
    press(100, kListBottom - 4);
    // Below the rows there is no item to click, so the band is active on the press, before any
    // movement.
    EXPECT_TRUE(panel->marqueeActive);
    EXPECT_TRUE(app->itemSelection().empty());
    release(100, kListBottom - 4);
}

TEST_F(ProjectPanelTest, DisclosureAndDoubleClicks) {
    const core::ObjectId bin = folderItem("Bin");
    const core::ObjectId solid = app->createSolid("Backdrop", {0, 0, 1, 1}, 320, 180);
    const core::ObjectId other = app->createComp("Other", 100, 100, {25, 1}, seconds(2), {0, 0, 0, 1}, 2, false);
    repaint();
    const ProjectPanel::Hit* arrow = hitOf(bin);
    ASSERT_TRUE(arrow);
    // The arrow's rectangle is read before the click is sent, since the hit may be replaced by the
    // paint that follows.
    click(arrow->disclosure.centerX(), arrow->disclosure.centerY());
    EXPECT_TRUE(panel->openFolders.contains(bin));
    EXPECT_FALSE(app->isItemSelected(bin)) << "the arrow leaves the selection alone";
    click(onEmptyPart(bin).x, onEmptyPart(bin).y, 2);
    // The arrow had opened the folder, so the double click on its row closes it. Unlike the arrow,
    // it also selects the folder.
    EXPECT_FALSE(panel->openFolders.contains(bin));
    EXPECT_TRUE(app->isItemSelected(bin));

    const std::size_t layers = app->project.comp(fixture.comp)->layers.size();
    click(onName(solid).x, onName(solid).y, 2);
    EXPECT_EQ(app->project.comp(fixture.comp)->layers.size(), layers + 1);
    // The new layer goes to the front of the list and gets the focus.
    EXPECT_EQ(app->project.comp(fixture.comp)->layers.front().id, app->focusedLayer);
    EXPECT_EQ(lastUndoName(), "Add Layer");

    click(onName(other).x, onName(other).y, 2);
    // A composition is opened by the double click and not added as a layer.
    EXPECT_EQ(app->activeComp, other);
    EXPECT_EQ(app->currentFrame, 0);
}

// ---- Item drags ----

TEST_F(ProjectPanelTest, DragStartsOnlyPastFivePixelsAndMovesIntoTheFolderDroppedOn) {
    const core::ObjectId bin = folderItem("Bin");
    const core::ObjectId clip = footage("clip.png", false, false);
    repaint();
    const ui::Point from = onName(clip);
    press(from.x, from.y);
    move(from.x + 3, from.y + 4);
    EXPECT_FALSE(app->draggingItem) << "5 px is not a drag";
    // The distance from the press counts, not the size of one step: (3, 4) is exactly 5 px, (4, 4)
    // about 5.66.
    move(from.x + 4, from.y + 4);
    EXPECT_TRUE(app->draggingItem);
    EXPECT_EQ(app->dragItem, clip);
    EXPECT_EQ(app->dragItemName, "clip.png");

    // The target is worked out before the move, because a paint may replace the hits.
    const ui::Point target{100, hitOf(bin)->row.centerY()};
    move(target.x, target.y);
    EXPECT_EQ(panel->dropFolder, bin);
    release(target.x, target.y);
    EXPECT_EQ(app->project.item(clip)->parent, bin);
    EXPECT_EQ(lastUndoName(), "Move to Folder");
    // The folder opens after the drop, so the moved clip still has a row. The next part relies on
    // that when it presses on the clip again.
    EXPECT_TRUE(panel->openFolders.contains(bin));
    EXPECT_FALSE(app->draggingItem);
    EXPECT_EQ(app->dragItem, core::ObjectId{});
    // Both the application's drag state and the panel's target must be empty after the release, or
    // the next drag would start with old values.
    EXPECT_EQ(panel->dropFolder, core::ObjectId{});

    // Over a row of its own folder there is no target; below the rows, the whole list.
    const core::ObjectId sibling = footage("sibling.png", false, false);
    app->moveItems({sibling}, bin);
    repaint();
    press(onName(clip).x, onName(clip).y);
    move(onName(sibling).x + 10, onName(sibling).y);
    // The sibling is in the folder that already holds the clip, so a drop there would change
    // nothing and no target is offered.
    EXPECT_EQ(panel->dropFolder, core::ObjectId{});
    EXPECT_FALSE(panel->listDrop);
    move(100, kListBottom - 4);
    EXPECT_TRUE(panel->listDrop);
    release(100, kListBottom - 4);
    // Dropping on the list as a whole takes the item out of its folder to the top level.
    EXPECT_EQ(app->project.item(clip)->parent, core::ObjectId{});

    // A plain press on one item of a selection selects it alone, so only it moves.
    const core::ObjectId other = footage("other.png", false, false);
    repaint();
    app->focusedItem = clip;
    app->selectedItems = {clip, other};
    // The press comes before any drag and reduces the selection to the item under the pointer. The
    // clip was selected too but stays where it is.
    drag(onName(other).x, onName(other).y, 100, hitOf(bin)->row.centerY());
    EXPECT_EQ(app->project.item(other)->parent, bin);
    EXPECT_EQ(app->project.item(clip)->parent, core::ObjectId{});
}

TEST_F(ProjectPanelTest, FolderDroppedIntoItsOwnSubFolderMovesNothing) {
    const core::ObjectId outer = folderItem("Outer");
    const core::ObjectId inner = folderItem("Inner", outer);
    panel->openFolders = {outer};
    repaint();
    const std::size_t steps = app->undoSteps.size();
    const ui::Point from = onName(outer);
    drag(from.x, from.y, 100, hitOf(inner)->row.centerY());
    EXPECT_EQ(app->project.item(outer)->parent, core::ObjectId{});
    EXPECT_EQ(app->undoSteps.size(), steps);
    // The drop would make a folder its own ancestor, so it is refused entirely: no new parent, no
    // undo step, and the folder dropped on stays closed.
    EXPECT_FALSE(panel->openFolders.contains(inner));
}

TEST_F(ProjectPanelTest, DropsOutsideTheListGoThroughTheApplicationState) {
    // The hook claims every point for the viewer. The releases below at y = 580 are outside the
    // list, which ends at 559, so they count as drops on the viewer.
    app->overViewerHook = [](core::Vec2) { return true; };
    const core::ObjectId still = footage("still.png", false, false);
    repaint();
    // A full copy, so that the comparison after the refused drop covers every item and not just
    // the composition.
    const core::Project before = app->project;
    const ui::Point comp = onName(fixture.comp);
    drag(comp.x, comp.y, 200, kHeight - 20);
    EXPECT_EQ(app->project.items, before.items);
    EXPECT_EQ(status(), "A composition can't go inside itself");

    const std::size_t layers = app->project.comp(fixture.comp)->layers.size();
    const ui::Point from = onName(still);
    drag(from.x, from.y, 200, kHeight - 20);
    // The same drop with a still is accepted and adds one layer to the fixture's composition.
    EXPECT_EQ(app->project.comp(fixture.comp)->layers.size(), layers + 1);
    EXPECT_FALSE(app->draggingItem);
}

// ---- Keys and rename ----

TEST_F(ProjectPanelTest, ReturnRenamesOneItemAndCommitsInTheEditor) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    repaint();
    click(onName(a).x, onName(a).y);
    click(onName(b).x, onName(b).y, 1, kModCommand);
    // False means the panel did not use the key. Renaming needs exactly one selected item.
    EXPECT_FALSE(key(Key::Enter)) << "two selected items";
    EXPECT_FALSE(panel->renameEditor);

    click(onName(a).x, onName(a).y);
    EXPECT_TRUE(key(Key::Enter));
    ASSERT_TRUE(panel->renameEditor);
    EXPECT_EQ(panel->renameEditor->bounds.top, hitOf(a)->row.top + 3);
    // The text is set in the editor directly. The Enter after it goes to the editor, which has the
    // focus, and not to the panel.
    panel->renameEditor->edit.text = "Renamed";
    key(Key::Enter);
    EXPECT_EQ(app->project.item(a)->name, "Renamed");
    EXPECT_EQ(lastUndoName(), "Rename");
    EXPECT_FALSE(panel->renameEditor) << "gone at the next paint";
    // The focus returns to the panel, so the list's keys work again without a click.
    EXPECT_EQ(root.focus(), panel);

    // An empty name keeps the old one; a press in the list commits the editor.
    ASSERT_TRUE(panel->startRename(a));
    panel->renameEditor->edit.text = "";
    // The click commits the editor before it acts on b. The empty text is ignored, so the earlier
    // name survives.
    click(onName(b).x, onName(b).y);
    EXPECT_EQ(app->project.item(a)->name, "Renamed");
    EXPECT_FALSE(panel->renameEditor);
    // An id without an item can't be renamed, and the caller learns this from the return value.
    EXPECT_FALSE(panel->startRename(core::ObjectId{424242}));

    // Escape leaves the name as it was.
    ASSERT_TRUE(panel->startRename(b));
    panel->renameEditor->edit.text = "Not this";
    key(Key::Escape);
    EXPECT_EQ(app->project.item(b)->name, "b.png");
    EXPECT_FALSE(panel->renameEditor);
}

TEST_F(ProjectPanelTest, DeleteKeyDeletesTheSelection) {
    const core::ObjectId a = footage("a.png", false, false);
    const core::ObjectId b = footage("b.png", false, false);
    // The fixture leaves its composition focused, and a focused item counts as selected. It is
    // cleared so that the first Delete finds nothing to act on.
    app->focusedItem = {};
    repaint();
    EXPECT_FALSE(key(Key::Delete)) << "nothing selected";
    click(onName(a).x, onName(a).y);
    click(onName(b).x, onName(b).y, 1, kModShift);
    EXPECT_TRUE(key(Key::Delete));
    EXPECT_EQ(app->project.item(a), nullptr);
    EXPECT_EQ(app->project.item(b), nullptr);
    // The plural name belongs to a single step that covers both items.
    EXPECT_EQ(lastUndoName(), "Delete Items");
}

}  // namespace
}  // namespace oxle::app
