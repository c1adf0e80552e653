/*
 * Opens the update dialog directly in a headless window and checks its texts, its size, its button
 * positions and what each way of closing it does. The fixture's open() gives the dialog to root
 * and paints once before a test reads it; the pointer it returns is good only while the dialog
 * lives. Clicks and keys go through root.dispatch, so the popup handling is tested along with the
 * dialog.
 */
#include "app/dialogs/update_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/update_polling.h"
#include "platform/fake_programs.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

using test::UpdatePolling;
using ui::test::key;
using ui::test::press;
using ui::test::release;

Update withNotes(std::size_t count, std::string date = "2026-12-01") {
    Update update{"2.5.0", std::move(date), {}, "https://updates.example/download"};
    // Counting starts at 1, so the line at index 0 reads "Note 1".
    for (std::size_t i = 1; i <= count; ++i) update.notes.push_back("Note " + std::to_string(i));
    return update;
}

// The polling fixture with fonts and a canvas, for a dialog opened directly.
class UpdateDialogTest : public UpdatePolling {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // Notes are measured and cut to the width, so the fonts must be there before a dialog
        // opens.
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    UpdateDialog* open(Update update) {
        auto dialog = std::make_unique<UpdateDialog>(*app, std::move(update));
        // Taken before the move, which leaves the unique pointer empty.
        UpdateDialog* raw = dialog.get();
        dialog->centerIn({0, 0, 1200, 800});
        root.openPopup(std::move(dialog), true);
        paint();
        return raw;
    }
    void paint() { root.paint(canvas.context(), 1); }
    // The tests pass the bounds of a button inside the dialog by reference, so the dialog must
    // survive the press; it may close on the release.
    void click(const ui::Rect& r) {
        root.dispatch(press(r.centerX(), r.centerY()));
        root.dispatch(release(r.centerX(), r.centerY()));
    }

    // The same size as the rectangle that open() centres in.
    ui::Canvas canvas{1200, 800};
};

TEST(UpdateDialogTitle, DropsAFinalZeroOfThreeNumbersOnly) {
    // The last part goes only when it is exactly "0": 2.10.0 loses it but keeps the zero of its
    // 10, and 2.1.00 stays whole.
    const struct {
        const char* version;
        const char* shown;
    } cases[] = {{"2.1.0", "2.1"},   {"1.2.3", "1.2.3"},   {"1.0", "1.0"}, {"1.2.0.0", "1.2.0.0"},
                 {"2.10.0", "2.10"}, {"2.1.00", "2.1.00"}, {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version);
        EXPECT_EQ(shortVersion(c.version), c.shown);
    }
}

TEST_F(UpdateDialogTest, TitleSizeAndTheFirstEightNotes) {
    Update update = withNotes(12);
    update.version = "2.1.0";
    update.notes[2] = "A note far too long for the dialog: " + std::string(200, 'x');
    UpdateDialog* d = open(update);
    EXPECT_EQ(d->title, std::string(buildSettings().displayName) + " 2.1 is available");
    EXPECT_EQ(d->size.width, 560);
    EXPECT_EQ(d->size.height, 326);
    ASSERT_EQ(d->noteLines.size(), 8u);
    EXPECT_EQ(d->noteLines[0], "\u2022  Note 1");
    EXPECT_EQ(d->noteLines[7], "\u2022  Note 8");
    EXPECT_TRUE(d->noteLines[2].ends_with("\u2026"));
    ui::Painter painter(canvas.context());
    // The cut line is measured with its ellipsis, so the mark itself must fit too.
    EXPECT_LE(painter.measure(d->noteLines[2], ui::Font::Body), d->content().width());

    root.closePopup(d);
    paint();
    // 150 + 3 x 22 = 216; without notes just the 150 remain.
    EXPECT_EQ(open(withNotes(3))->size.height, 216);
    EXPECT_EQ(open(withNotes(0))->size.height, 150);
}

TEST_F(UpdateDialogTest, TheVersionLineNamesTheReleaseDateWhenThereIsOne) {
    const std::string version(buildSettings().version);
    EXPECT_EQ(open(withNotes(1))->summary, "You have " + version + ". Released 2026-12-01.");
    root.closePopup(nullptr);
    paint();
    EXPECT_EQ(open(withNotes(1, ""))->summary, "You have " + version + ".");
}

TEST_F(UpdateDialogTest, ButtonsSitAtTheBottomRight) {
    UpdateDialog* d = open(withNotes(2));
    const ui::Rect k = d->content();
    EXPECT_EQ(d->downloadButton->bounds, (ui::Rect{k.right - 110, k.bottom - 32, k.right, k.bottom}));
    // Later is 206 - 118 = 88 wide and ends 8 to the left of Download, which is 110 wide.
    EXPECT_EQ(d->laterButton->bounds, (ui::Rect{k.right - 206, k.bottom - 32, k.right - 118, k.bottom}));
    EXPECT_EQ(d->downloadButton->label, "Download");
    EXPECT_EQ(d->downloadButton->style, ui::ButtonStyle::Accent);
    EXPECT_EQ(d->laterButton->label, "Later");
    EXPECT_EQ(d->laterButton->style, ui::ButtonStyle::Normal);
}

TEST_F(UpdateDialogTest, DownloadOpensOnlyAnHttpsAddressOnce) {
    platform::testing::FakePrograms programs;
    const std::filesystem::path record = programs.folder() / "opened.txt";
    programs.add("xdg-open", "printf '%s\\nend\\n' \"$1\" >> '" + record.string() + "'");

    // An address of another scheme is refused and logged; the dialog closes.
    Update plain = withNotes(1);
    plain.download = "http://updates.example/download";
    UpdateDialog* refused = open(plain);
    click(refused->downloadButton->bounds);
    EXPECT_TRUE(root.popups().empty());
    paint();

    // Later and Escape close without opening anything.
    click(open(withNotes(1))->laterButton->bounds);
    EXPECT_TRUE(root.popups().empty());
    paint();
    open(withNotes(1));
    EXPECT_TRUE(root.dispatch(key(platform::Key::Escape)));
    EXPECT_TRUE(root.popups().empty());
    paint();

    // Enter downloads like the button, once, and closes.
    open(withNotes(1));
    EXPECT_TRUE(root.dispatch(key(platform::Key::Enter)));
    EXPECT_TRUE(root.popups().empty());
    // The dialog is gone, so nothing takes the second Enter and no further address is opened.
    EXPECT_FALSE(root.dispatch(key(platform::Key::Enter)));
    // The opener is a separate program, so its file may appear a little later.
    EXPECT_EQ(platform::testing::FakePrograms::waitForFile(record), "https://updates.example/download\nend\n");
    // Just the http address leaves a log line; the later closings and the download add none.
    EXPECT_EQ(logLines(), std::vector<std::string>{"update: download address refused"});
}

}  // namespace
}  // namespace oxle::app
