/*
 * Drives a searchable popup list through the root widget, as the window would: keys, text, wheel
 * and pointer events go to Root::dispatch, which passes them to the open popup. The tests then
 * read the picker's public state, the root's popup list and the recorded picks. A pick both calls
 * back and closes the popup, so the picker must not be touched after it. Placement and typeface
 * choice are checked on pickers that are never opened.
 */
#include "ui/list_picker.h"

#include <gtest/gtest.h>

#include "ui/canvas.h"
#include "widget_probe.h"

namespace oxle::ui {
namespace {

using platform::Key;

// The window is declared before the root, so it is destroyed after it and the root's raw
// platformWindow pointer stays valid for the root's whole life.
class ListPickerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(initFonts(OXLE_TEST_FONTS_DIR, &error)) << error << " (run scripts/setup.sh)";
    }
    void SetUp() override {
        window = platform::Window::create("test", 800, 600);
        root.platformWindow = window.get();
        root.setContent(std::make_unique<Widget>());
        root.setSize(800, 600);
    }
    // The root takes ownership of the picker; the returned pointer is good only while the popup is
    // open. It is placed before it is opened, under a small anchor near the top left of the 800 by
    // 600 area.
    ListPicker* open(std::vector<std::string> items, const std::string& current = "",
                     ListPicker::TypefaceFor faces = {}) {
        auto picker = std::make_unique<ListPicker>(
            std::move(items), current, [this](const std::string& s) { picks.push_back(s); }, std::move(faces));
        picker->placeNear({40, 20, 140, 44}, {0, 0, 800, 600});
        ListPicker* raw = picker.get();
        root.openPopup(std::move(picker), false);
        return raw;
    }
    bool press(Key k) { return root.dispatch(test::key(k)); }
    // Rows are 30 points high and move up by the scroll offset: with scroll 60, the centre of row
    // 3 is 30 * 3 + 15 - 60 = 45 points below the list's top. The result can lie outside the
    // visible list.
    Point rowCenter(const ListPicker* p, int i) const {
        const Rect list = p->listRect();
        return {list.centerX(), list.top + 30 * static_cast<float>(i) + 15 - p->scroll};
    }

    std::unique_ptr<platform::Window> window;
    Root root;
    std::vector<std::string> picks;
};

TEST_F(ListPickerTest, TypingFiltersAndResetsTheView) {
    ListPicker* p = open({"Arial", "Garamond", "Courier"});
    EXPECT_EQ(root.focus(), p->search);  // layout gave the search box the focus
    EXPECT_EQ(p->search->placeholder, "Search");
    EXPECT_TRUE(p->search->searchStyle);
    // Highlight and scroll are moved off zero first, so that the reset by typing can be seen.
    press(Key::Down);
    p->scroll = 10;
    // Case is ignored and a match may lie inside a name: "AR" finds Garamond as well as Arial. The
    // q typed next makes the search "ARq", which matches nothing.
    root.dispatch(test::text("AR"));
    EXPECT_EQ(p->shown, (std::vector<std::string>{"Arial", "Garamond"}));
    EXPECT_EQ(p->highlight, 0);
    EXPECT_EQ(p->scroll, 0);
    root.dispatch(test::text("q"));
    EXPECT_TRUE(p->shown.empty());
    EXPECT_EQ(p->highlight, -1);
    // With no rows, Enter and Down are still consumed, but nothing is picked and the popup stays
    // open.
    EXPECT_TRUE(press(Key::Enter));
    EXPECT_TRUE(press(Key::Down));
    EXPECT_TRUE(picks.empty());
    EXPECT_EQ(root.popups().size(), 1u);
    p->filter("\xC3\xA9");  // bytes beyond ASCII match as they are
    EXPECT_TRUE(p->shown.empty());
    // The first Escape clears the search and gives up the focus; the next closes.
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_EQ(p->shown.size(), 3u);
    EXPECT_EQ(root.focus(), nullptr);
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(press(Key::Escape));
    EXPECT_TRUE(root.popups().empty());
    EXPECT_TRUE(picks.empty());
}

TEST_F(ListPickerTest, KeysMoveTheHighlightAndEnterPicks) {
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) items.push_back("Font " + std::to_string(i));
    ListPicker* p = open(items);
    const float height = p->listRect().height();
    p->highlight = -1;
    EXPECT_TRUE(press(Key::Up));  // from none: row 0
    EXPECT_EQ(p->highlight, 0);
    for (int i = 0; i < 20; ++i) press(Key::Down);
    EXPECT_EQ(p->highlight, 20);
    // Row 20 ends at 30 * 21 = 630 points, so the list scrolls just far enough to show it whole.
    EXPECT_FLOAT_EQ(p->scroll, 30 * 21 - height);  // its bottom at the bottom of the view
    for (int i = 0; i < 30; ++i) press(Key::Down);
    EXPECT_EQ(p->highlight, 39);  // stays on the last row
    for (int i = 0; i < 39; ++i) press(Key::Up);
    EXPECT_EQ(p->highlight, 0);
    EXPECT_EQ(p->scroll, 0);
    // Two steps down from row 0 reach row 2, hence "Font 2".
    press(Key::Down);
    press(Key::Down);
    EXPECT_TRUE(press(Key::Enter));
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(picks, std::vector<std::string>{"Font 2"});
}

TEST_F(ListPickerTest, PointerWheelAndCurrentChoice) {
    std::vector<std::string> items;
    for (int i = 0; i < 40; ++i) items.push_back("Row " + std::to_string(i));
    ListPicker* p = open(items, "Row 10");
    // The current row opens 120 points below the top of the view: row 10 starts at 300, so the
    // scroll is 180. Three wheel units then take off 120, 40 each, which leaves 60.
    EXPECT_EQ(p->scroll, 30 * 10 - 120);
    const float height = p->listRect().height();
    root.dispatch(test::wheel(p->listRect().centerX(), p->listRect().centerY(), 0, 3));
    EXPECT_EQ(p->scroll, 60);
    // A large turn stops at the content's height less the view's, where the last row touches the
    // bottom.
    root.dispatch(test::wheel(p->listRect().centerX(), p->listRect().centerY(), 0, -100));
    EXPECT_FLOAT_EQ(p->scroll, 30 * 40 - height);
    const Point r = rowCenter(p, 35);
    EXPECT_EQ(p->indexAt(r), 35);
    EXPECT_EQ(p->indexAt({r.x, p->listRect().bottom + 1}), -1);
    root.dispatch(test::moveTo(r.x, r.y));
    EXPECT_EQ(p->highlight, 35);
    root.dispatch(test::moveTo(p->bounds.left + 2, r.y));  // outside the list: unchanged
    EXPECT_EQ(p->highlight, 35);
    // The press alone picks; no release is sent.
    root.dispatch(test::press(r.x, r.y));
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(picks, std::vector<std::string>{"Row 35"});
}

TEST_F(ListPickerTest, ThreeRowsCannotScroll) {
    ListPicker* p = open({"A", "B", "C"});
    // The popup keeps its full height even though three rows fill only 90 points. The scroll limit
    // must therefore stop at 0 and not go negative.
    EXPECT_EQ(p->bounds.height(), 440);
    root.dispatch(test::wheel(p->listRect().centerX(), p->listRect().centerY(), 0, -5));
    EXPECT_EQ(p->scroll, 0);
    root.dispatch(test::press(p->listRect().centerX(), p->listRect().bottom - 10));  // below the rows
    EXPECT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(picks.empty());
}

TEST_F(ListPickerTest, PlaceNearShiftsUpInsideTheArea) {
    ListPicker p({}, "", nullptr);
    // Below the anchor the popup would run past the area, so it moves up until 8 points remain
    // under it: 600 - 8 = 592.
    p.placeNear({100, 500, 200, 524}, {0, 0, 800, 600});
    EXPECT_EQ(p.bounds.bottom, 592);
    EXPECT_EQ(p.bounds.height(), 440);
    // An area of 200 points cannot hold 440, so the height shrinks to 200 - 2 * 8 = 184. The width
    // stays 300, which puts the left edge at 492 instead of the anchor's 700.
    p.placeNear({700, 300, 760, 324}, {0, 0, 800, 200});
    EXPECT_EQ(p.bounds.top, 8);
    EXPECT_EQ(p.bounds.height(), 184);
    EXPECT_EQ(p.bounds.left, 800 - 300 - 8);
}

TEST_F(ListPickerTest, RowsUseTheirFaceOnlyWhenEveryGlyphExists) {
    const Typeface ui = font(Font::Body).typeface;
    // The callback may return null for a row, which then has no face of its own; a picker without
    // a callback gives null for every row.
    ListPicker p({}, "", nullptr, [ui](const std::string& row) { return row == "none" ? nullptr : ui; });
    EXPECT_EQ(p.previewTypeface("Geist Sans"), ui);
    EXPECT_EQ(p.previewTypeface("none"), nullptr);
    EXPECT_EQ(p.previewTypeface("Stars \xE2\x98\x85"), nullptr);  // ★ is not in the face
    ListPicker plain({}, "", nullptr);
    EXPECT_EQ(plain.previewTypeface("Geist"), nullptr);
}

TEST_F(ListPickerTest, NoMatchIsPainted) {
    ListPicker* p = open({"Arial"});
    p->filter("zzz");
    Canvas empty(800, 600);
    // Painted at density 1, so points equal canvas pixels and the list's rectangle can be used
    // below as pixel positions.
    root.paint(empty.context(), 1);
    p->filter("");
    Canvas one(800, 600);
    root.paint(one.context(), 1);
    // "No match" and "Arial" both start at the text inset of the first row;
    // the pictures differ there.
    const Rect list = p->listRect();
    bool differs = false;
    for (int x = static_cast<int>(list.left + 12); x < static_cast<int>(list.left + 60); ++x) {
        for (int y = static_cast<int>(list.top); y < static_cast<int>(list.top + 30); ++y) {
            differs = differs || empty.pixel(x, y) != one.pixel(x, y);
        }
    }
    EXPECT_TRUE(differs);
}

}  // namespace
}  // namespace oxle::ui
