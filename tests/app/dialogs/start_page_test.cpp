// The start page in a headless root over an application state and a library
// in the test's temporary home: its grid, filter, texts, scrolling, presses,
// the project menu with its dialogs, thumbnails and logos.
#include "app/dialogs/start_page.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "app/dialogs/project_dialogs.h"
#include "app/gpu_app_fixture.h"
#include "app/library_ui_fixture.h"
#include "app/state/library_settings.h"
#include "media/still_image.h"
#include "ui/menu.h"
#include "ui/text_field.h"
#include "ui/widget_probe.h"

namespace oxle::app::test {
namespace {

using ui::test::press;
using ui::test::release;

// A 4 x 2 opaque picture.
void writePicture(const std::string& path) {
    media::Image image;
    image.width = 4;
    image.height = 2;
    image.pixels.assign(4 * 2 * 4, 200);
    // The target may lie in folders that do not exist yet, and the write below is asserted to
    // succeed.
    fs::create_directories(fs::path(path).parent_path());
    ASSERT_TRUE(media::writePng(path, image));
}

// Gives the time stamp of a local calendar time. It depends on the time zone in force at the call,
// so set TZ before using it.
std::time_t localTime(int year, int month, int day, int hour, int minute) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0: March 2025 is 125 and 2.
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    // A negative value lets mktime work out whether daylight saving time applies on that date.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// Puts a StartPage over the fixture's application into the root as its content. Tests write
// project files below lib, call refresh() so that the page lists them, and paint before they read
// the tiles.
class StartPageTest : public LibraryUiTest {
protected:
    void SetUp() override {
        // Comes first, because the page is built on the app that the base fixture sets up.
        LibraryUiTest::SetUp();
        auto owned = std::make_unique<StartPage>(*app);
        // The root owns the page from setContent on; this pointer is for looking inside.
        page = owned.get();
        root.setContent(std::move(owned));
        resize(900, 600);
    }

    void resize(float w, float h) {
        root.setSize(w, h);
        // The bounds are set by hand along with the root's size, and the paint then lays out the
        // tiles for the new width.
        page->setBounds({0, 0, w, h});
        paint();
    }
    std::string project(const std::string& name) {
        // A project has a folder of its own name: project("A") writes A/A.oxle below lib. The
        // content is a dummy, enough for a listing but not for opening. The returned path is also
        // the key into page->thumbs.
        const std::string path = lib + name + "/" + name + ".oxle";
        write(path, "project");
        return path;
    }
    void search(const std::string& text) {
        // Replaces the whole query. Writing to the edit directly bypasses the text events, so
        // changed() is called by hand to apply the filter.
        page->search->edit.text = text;
        page->search->edit.end(false);
        page->search->changed();
        paint();
    }
    void rightClick(const ui::Rect& r) {
        // 3 is the right mouse button here. Nothing is painted afterwards, so a test that goes on
        // to read tiles paints first.
        root.dispatch(press(r.centerX(), r.centerY(), 3));
        root.dispatch(release(r.centerX(), r.centerY(), 3));
    }
    // Looks at the topmost popup and gives null if there is none or if it is not a menu, such as a
    // dialog.
    ui::Menu* menu() const {
        if (root.popups().empty()) return nullptr;
        return dynamic_cast<ui::Menu*>(root.popups().back().widget.get());
    }
    // Runs the menu item with that label.
    void choose(const std::string& label) {
        ui::Menu* m = menu();
        ASSERT_NE(m, nullptr);
        for (std::size_t i = 0; i < m->items.size(); ++i) {
            if (m->items[i].label == label) {
                // Returns at once, since running an item takes the menu off the popup stack and m
                // must not be used after that.
                m->activate(static_cast<int>(i));
                return;
            }
        }
        FAIL() << "no item " << label;
    }
    // The dialog a menu item of that project's tile opened, alone on the stack.
    template <typename T>
    T* fromMenu(const std::string& name, const std::string& label) {
        rightClick(tileOf(name).rect);
        choose(label);
        paint();
        // One popup means that the menu has gone and the dialog has taken its place. Any other
        // number, or a dialog of another type, gives null, so callers assert the result before
        // using it.
        if (root.popups().size() != 1) return nullptr;
        return dynamic_cast<T*>(root.popups()[0].widget.get());
    }
    const StartPage::Tile& tileOf(const std::string& name) const {
        for (const auto& t : page->tiles) {
            // The tile for a new project has a negative index and no entry in items, so the index
            // is tested before it is used.
            if (t.index >= 0 && page->items[static_cast<std::size_t>(t.index)].name == name) return t;
        }
        ADD_FAILURE() << "no tile " << name;
        // A reference has to be returned even after the failure. The first tile is there even with
        // no projects, and the test goes on, already marked as failed.
        return page->tiles.front();
    }

    StartPage* page = nullptr;
};

TEST_F(StartPageTest, ColumnsFillTheAreaFrom482Pixels) {
    project("A");
    project("B");
    page->refresh();
    // 562 less 40 on either side is 482, which is exactly two tiles of 230 and a gap of 22.
    resize(562, 600);  // a tile area 482 wide
    // The new-project tile comes first, then the two projects, so the third tile begins the second
    // row.
    ASSERT_EQ(page->tiles.size(), 3u);
    EXPECT_FLOAT_EQ(page->tiles[0].rect.width(), 230);
    EXPECT_FLOAT_EQ(page->tiles[1].rect.left, 40 + 230 + 22);
    EXPECT_FLOAT_EQ(page->tiles[1].rect.right, 562 - 40);
    EXPECT_FLOAT_EQ(page->tiles[2].rect.top, page->tiles[0].rect.bottom + 26);
    EXPECT_FLOAT_EQ(page->tiles[0].rect.top, 64 + 54);
    // The height follows the width: 230 * 9 / 16 is 129.375, plus 54 makes 183.375.
    EXPECT_FLOAT_EQ(page->tiles[0].rect.height(), 230.f * 9 / 16 + 54);
    // One pixel less leaves 481, too little for two columns, so a single tile takes the full width
    // and the second one starts at the left edge below it.
    resize(561, 600);
    EXPECT_FLOAT_EQ(page->tiles[0].rect.width(), 481);
    EXPECT_FLOAT_EQ(page->tiles[1].rect.left, 40);
}

TEST_F(StartPageTest, SearchFiltersByNameAndTheCountKeepsAll) {
    EXPECT_EQ(page->countText(), "0 projects");
    // The new-project tile alone.
    EXPECT_EQ(page->tiles.size(), 1u);
    EXPECT_EQ(page->noMatchText(), "");
    project("My Demo");
    page->refresh();
    EXPECT_EQ(page->countText(), "1 project");
    project("Trailer");
    page->refresh();
    const struct {
        std::string query;
        std::vector<std::string> names;
        std::string noMatch;
    } cases[] = {
        {"dem", {"My Demo"}, ""},
        {" DEM  ", {"My Demo"}, ""},
        {"   ", {"My Demo", "Trailer"}, ""},
        {"ai", {"Trailer"}, ""},
        {"  xyz ", {}, "No project matches \"xyz\""},
    };
    // The query is trimmed and compared without regard to case, and a blank one matches all
    // projects.
    for (const auto& c : cases) {
        search(c.query);
        std::vector<std::string> names;
        // shown() gives indices into items, not entries.
        for (const std::int32_t i : page->shown()) names.push_back(page->items[static_cast<std::size_t>(i)].name);
        // Sorted because the order of the listing is not what this test is about.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.names) << c.query;
        // The extra one is the new-project tile, which stays even when no project matches.
        EXPECT_EQ(page->tiles.size(), c.names.size() + 1) << c.query;
        EXPECT_EQ(page->noMatchText(), c.noMatch) << c.query;
        EXPECT_EQ(page->countText(), "2 projects") << c.query;
    }
}

TEST_F(StartPageTest, DateAndDetailTexts) {
    const char* previous = std::getenv("TZ");
    // Copied before the setenv, which may invalidate the text that getenv returned. Afterwards
    // previous serves just to tell an unset variable from an empty one.
    const std::string saved = previous ? previous : "";
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // A fixed present, taken after tzset so that it is in UTC, keeps the texts independent of the
    // day the test runs.
    const std::time_t now = localTime(2025, 3, 20, 12, 0);
    const struct {
        std::time_t modified;
        std::string text;
    } cases[] = {
        {localTime(2025, 3, 20, 9, 5), "Today, 09:05"},
        {localTime(2025, 3, 19, 23, 59), "Yesterday, 23:59"},
        {localTime(2025, 3, 5, 8, 0), "5 Mar 2025"},
        {localTime(2024, 3, 20, 9, 5), "20 Mar 2024"},
        {0, ""},
        {-5, ""},
    };
    // Days are calendar days, not spans of 24 hours: 23:59 on the 19th is 12 hours and 1 minute
    // before now and still reads as yesterday. The same day a year earlier gets a full date, and
    // zero or negative times give no text.
    for (const auto& c : cases) EXPECT_EQ(projectDateText(c.modified, now), c.text) << c.modified;
    // The first of a month: yesterday is the last day of the one before.
    EXPECT_EQ(projectDateText(localTime(2025, 2, 28, 18, 30), localTime(2025, 3, 1, 8, 0)), "Yesterday, 18:30");

    // The last value marks the project as external, which adds its folder to the text; clearing it
    // below leaves the date alone.
    library::Entry outside{"/films/Ad.oxle", "Ad", localTime(2025, 3, 5, 8, 0), true};
    EXPECT_EQ(projectDetailText(outside, now), "5 Mar 2025  \xC2\xB7  /films");
    outside.external = false;
    EXPECT_EQ(projectDetailText(outside, now), "5 Mar 2025");
    // The time zone belongs to the whole process, so it is put back for the tests that follow.
    if (previous) {
        ::setenv("TZ", saved.c_str(), 1);
    } else {
        ::unsetenv("TZ");
    }
    ::tzset();
}

TEST_F(StartPageTest, WheelStopsAtBothEndsAndSearchResetsTheScroll) {
    root.dispatch(ui::test::wheel(450, 300, 0, -3));
    EXPECT_EQ(page->scroll, 0);  // content shorter than the area
    for (int i = 0; i < 12; ++i) project("P" + std::to_string(i));
    page->refresh();
    // The size is the same as before; the call is for its new layout and paint, which the content
    // height read next depends on.
    resize(900, 600);
    // The scrolling area is the window's 600 less the 64 above it.
    const float bottom = page->contentHeight - (600 - 64);
    // Leaves room for the single step of 40 below, so that its result is not cut short by the end
    // of the content.
    ASSERT_GT(bottom, 80);
    root.dispatch(ui::test::wheel(450, 300, 0, -1));
    EXPECT_EQ(page->scroll, 40);
    // Five steps up from 40 would end at -160, and the scroll stops at 0.
    root.dispatch(ui::test::wheel(450, 300, 0, 5));
    EXPECT_EQ(page->scroll, 0);
    root.dispatch(ui::test::wheel(450, 300, 0, -1000));
    EXPECT_EQ(page->scroll, bottom);
    // Painting again must not move a scroll that already stands at the end.
    paint();
    EXPECT_EQ(page->scroll, bottom);
    search("P1");
    EXPECT_EQ(page->scroll, 0);
}

TEST_F(StartPageTest, PressesOpenCreateAndTheTitleBandHitsNothing) {
    const std::string path = lib + "Spot/Spot.oxle";
    fs::create_directories(lib + "Spot");
    // A real save rather than project(), because the press at the end of the test opens this file.
    app->saveAs(path);
    ASSERT_TRUE(fs::is_regular_file(path)) << app->statusText;
    // Leaves the saved project and goes back to the start page, so the path and the home flag
    // checked at the end are the work of the press.
    app->newProject();
    app->home = true;
    page->refresh();
    paint();
    int newProjects = 0;
    app->newProjectHook = [&] { ++newProjects; };

    ASSERT_EQ(page->tiles.size(), 2u);
    // A copy, as the tile's own rectangle is overwritten further down.
    const ui::Rect newTile = page->tiles[0].rect;
    EXPECT_EQ(page->cursorAt({newTile.centerX(), newTile.centerY()}), platform::Cursor::Hand);
    // 30 lies in the title band, above the 64 where the tiles' area starts.
    EXPECT_EQ(page->cursorAt({newTile.centerX(), 30}), platform::Cursor::Arrow);

    page->search->requestFocus();
    root.dispatch(press(60, 30));
    // A press on the empty band takes the focus away from the search field.
    EXPECT_EQ(root.focus(), nullptr);
    EXPECT_EQ(page->tileAt({60, 30}), -1);
    EXPECT_EQ(newProjects, 0);

    // Scrolled under the band, a tile is not hit there.
    page->tiles[0].rect = {40, 10, 300, 200};
    EXPECT_EQ(page->tileAt({100, 40}), -1);
    // Lays the tiles out again, replacing the rectangle forced above, before the presses below
    // rely on them.
    paint();

    // The right button neither opens a menu on the new-project tile nor creates a project.
    rightClick(newTile);
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(newProjects, 0);
    // The press alone acts; no release is sent.
    root.dispatch(press(newTile.centerX(), newTile.centerY()));
    EXPECT_EQ(newProjects, 1);

    const ui::Rect spot = tileOf("Spot").rect;
    root.dispatch(press(spot.centerX(), spot.centerY()));
    EXPECT_EQ(app->projectPath, path);
    EXPECT_FALSE(app->home);
}

TEST_F(StartPageTest, TheMenuDependsOnWhereTheProjectLies) {
    project("Inside");
    const fs::path outside = folder("Away") / "Outside.oxle";
    write(outside, "project");
    // A file outside the library folder gets onto the page through the remembered list.
    library::remember(outside.string());
    page->refresh();
    paint();

    const auto labels = [&] {
        std::vector<std::string> out;
        for (const auto& item : menu()->items) out.push_back(item.separator ? "-" : item.label);
        return out;
    };
    rightClick(tileOf("Inside").rect);
    // labels() uses the menu without a check of its own, so the test stops here if none opened.
    ASSERT_NE(menu(), nullptr);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open", "Rename\xE2\x80\xA6", "Duplicate", "Show in Explorer", "-",
                                                  "Delete\xE2\x80\xA6"}));
    // Takes the first menu off the stack, so that menu() finds the one belonging to the next tile.
    root.closePopup(nullptr);
    paint();
    rightClick(tileOf("Outside").rect);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Open", "Rename\xE2\x80\xA6", "Duplicate", "Show in Explorer", "-",
                                                  "Remove from List"}));
    choose("Remove from List");
    EXPECT_EQ(page->items.size(), 1u);
    // Just the entry in the list goes; the project file stays on disk.
    EXPECT_TRUE(fs::exists(outside));
    EXPECT_TRUE(library::loadList().empty());
}

TEST_F(StartPageTest, RenameDuplicateAndDeleteThroughTheMenu) {
    const std::string first = project("First");
    project("Second");
    page->refresh();
    paint();

    auto* rename = fromMenu<NameDialog>("First", "Rename\xE2\x80\xA6");
    ASSERT_NE(rename, nullptr);
    EXPECT_EQ(rename->title, "Rename Project");
    EXPECT_EQ(rename->field->edit.text, "First");
    // The spaces are trimmed, so this is the name of the other project and the rename is refused.
    rename->field->edit.text = " Second ";
    rename->accept();
    std::string expected;
    // The same refused rename, made directly, supplies the message to compare with. It fails
    // without touching the project, so the dialog's second attempt still finds it.
    EXPECT_TRUE(library::rename(first, "Second", &expected).empty());
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(rename->error, expected);
    // After an error the dialog stays open and can be used again with another name.
    EXPECT_EQ(root.popups().size(), 1u);
    rename->field->edit.text = "Opening";
    rename->accept();
    paint();
    EXPECT_TRUE(root.popups().empty());
    // Both the folder and the file in it take the new name.
    EXPECT_TRUE(fs::is_regular_file(lib + "Opening/Opening.oxle"));
    EXPECT_EQ(tileOf("Opening").index >= 0, true);

    // A duplicate of a file gone since the listing fails on the status line.
    fs::remove(lib + "Opening/Opening.oxle");
    rightClick(tileOf("Opening").rect);
    choose("Duplicate");
    std::string error;
    // Repeats the failing call to learn its message, so the test does not depend on the wording.
    library::duplicate(lib + "Opening/Opening.oxle", &error);
    EXPECT_EQ(app->statusText, "Couldn't duplicate: " + error);
    paint();
    // The listing was renewed although the duplicate failed: the vanished project is gone and
    // Second is left.
    EXPECT_EQ(page->items.size(), 1u);

    auto* confirm = fromMenu<ConfirmDialog>("Second", "Delete\xE2\x80\xA6");
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->title, "Delete Project");
    EXPECT_EQ(confirm->lines, (std::vector<std::string>{"\"Second\" and its folder go to the recycle bin.",
                                                        "You can restore them from there."}));
    confirm->confirm();
    paint();
    EXPECT_TRUE(page->items.empty());
    EXPECT_FALSE(fs::exists(lib + "Second"));
}

TEST_F(StartPageTest, ThumbnailsLoadOnceAndAgainAfterARefreshSeesThemChange) {
    app->gpu = &computeDevice();
    const std::string path = project("Shot");
    page->refresh();
    paint();
    ASSERT_EQ(page->thumbs.count(path), 1u);
    // -1 records that there was no thumbnail file. The entry itself keeps later paints from
    // looking again, until a refresh drops it.
    EXPECT_EQ(page->thumbs[path].stamp, -1);
    EXPECT_EQ(page->thumbs[path].image, nullptr);

    const std::string file = library::thumbnailPath(path);
    writePicture(file);
    paint();
    EXPECT_EQ(page->thumbs[path].image, nullptr);  // not before a refresh
    page->refresh();
    paint();
    ASSERT_NE(page->thumbs[path].image, nullptr) << page->thumbs[path].stamp << " " << file;
    EXPECT_EQ(page->thumbs[path].image->width(), 4);

    // Corrupt and truncated files show the film strip.
    const std::string whole = platform::readFile(file);
    // Half of more than 20 bytes is at least 10, so the truncated copy below still holds the 8
    // bytes of the PNG signature.
    ASSERT_GT(whole.size(), 20u);
    for (const std::string& bytes : {std::string("\x89PNG\r\n\x1a\nnot really"), whole.substr(0, whole.size() / 2)}) {
        write(file, bytes);
        // Moves the file's time 10 to 16 seconds ahead, 14 for the 18 bytes of the first case, so
        // the refresh sees a change even if both writes fall within the same second.
        setModified(file, std::time(nullptr) + (bytes.size() % 7) + 10);
        page->refresh();
        // The refresh drops the outdated entry, and the next paint makes the new one.
        EXPECT_EQ(page->thumbs.count(path), 0u);
        paint();
        ASSERT_EQ(page->thumbs.count(path), 1u);
        // Unlike the -1 of a missing file, the stamp shows that a file was found, although no
        // picture came out of it.
        EXPECT_GE(page->thumbs[path].stamp, 0);
        EXPECT_EQ(page->thumbs[path].image, nullptr);
    }
}

TEST_F(StartPageTest, LogosAreTriedOnceAndOnlyWithAGpuContext) {
    const fs::path exe = folder("program");
    writePicture((exe / "assets/brand/logo.png").string());
    // One good and one damaged file show that a failure with one logo does not affect the other.
    write(exe / "assets/brand/logo_light.png", "damaged");
    app->executableFolder = exe.string();
    paint();
    // A paint without a device does not count as a try, so the logos can still load later.
    EXPECT_FALSE(page->logosLoaded);
    app->gpu = &computeDevice();
    paint();
    // Set although one logo failed, so later paints do not try the damaged file again.
    EXPECT_TRUE(page->logosLoaded);
    ASSERT_NE(page->logo, nullptr);
    EXPECT_EQ(page->logo->width(), 4);
    EXPECT_EQ(page->logoLight, nullptr);
}

}  // namespace
}  // namespace oxle::app::test
