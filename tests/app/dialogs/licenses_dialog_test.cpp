/*
 * Tests the licenses dialog from its text functions up to the window, and then the notices that
 * ship with the program. An index text is parsed into entries, selecting an entry reads its file
 * into the dialog's text, and the next paint wraps that text into lines for the width of the text
 * area. Tests therefore paint between a selection and a look at the lines. Folders are passed with
 * a trailing slash, and temporary ones are filled before the dialog opens on them.
 */
#include "app/dialogs/licenses_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/utf8.h"
#include "platform/fake_programs.h"
#include "support/temp_folder.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/text_layout.h"
#include "ui/theme.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using ui::test::key;
using ui::test::press;
using ui::test::release;
using ui::test::wheel;

const std::string kFixture = OXLE_TEST_DATA_DIR "app/licenses/";

// Binary mode keeps the line ends as given. The stream is a temporary, so the file is closed and
// complete when this returns.
void write(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A root with one licenses dialog open, painted once.
class Notices : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    // The returned pointer is borrowed from the root and is good only until the popup closes. It
    // can be called again after that, which builds a new dialog.
    LicensesDialog* open(const std::string& folder) {
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(1200, 800);
        auto dialog = std::make_unique<LicensesDialog>(folder);
        LicensesDialog* raw = dialog.get();
        dialog->centerIn({0, 0, 1200, 800});
        root.openPopup(std::move(dialog), true);
        // The first paint fills the row rectangles and wrapped lines that tests read right after
        // opening.
        paint();
        return raw;
    }
    void paint() { root.paint(canvas.context(), 1); }
    void click(float x, float y) {
        root.dispatch(press(x, y));
        root.dispatch(release(x, y));
    }

    ui::Root root;
    ui::Canvas canvas{1200, 800};
};

TEST(LicenseIndex, KeepsOnlyLinesWhoseFirstWordIsATextFile) {
    // Three of the nine lines survive. The title is what follows the spaces after the first word;
    // when nothing follows them, as for b.txt, the file name stands in, but c.txt with no space at
    // all is dropped. The ending is compared with its case, a leading space leaves no first word,
    // and the last line counts without a line end.
    const std::vector<LicenseEntry> entries = parseLicenseIndex(
        "a.txt  Title with  inner spaces  \n"
        "b.txt   \n"
        "c.txt\n"
        "A.TXT x\n"
        "\n"
        "# comment.txt lines\n"
        "notes.md Not a notice\n"
        " lead.txt Leading space\n"
        "fonts/ofl.txt Fonts");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].file, "a.txt");
    EXPECT_EQ(entries[0].title, "Title with  inner spaces  ");  // trailing spaces stay
    EXPECT_EQ(entries[1].file, "b.txt");
    EXPECT_EQ(entries[1].title, "b.txt");
    EXPECT_EQ(entries[2].file, "fonts/ofl.txt");
    EXPECT_EQ(entries[2].title, "Fonts");
}

TEST(LicenseIndex, CrLfAndLfGiveTheSameEntries) {
    const auto lf = parseLicenseIndex("a.txt A\nb.txt  B\n\nc.txt\n");
    const auto crlf = parseLicenseIndex("a.txt A\r\nb.txt  B\r\n\r\nc.txt\r\n");
    ASSERT_EQ(lf.size(), 2u);
    // The sizes must agree before the loop, which indexes both lists with the same i.
    ASSERT_EQ(crlf.size(), lf.size());
    for (std::size_t i = 0; i < lf.size(); ++i) {
        EXPECT_EQ(crlf[i].file, lf[i].file);
        EXPECT_EQ(crlf[i].title, lf[i].title);
    }
}

// A line holds at most 40 bytes. With 30 a's, a space and 30 b's the last space is at 30, in the
// second half, so the cut is there and the space is dropped. In "aaaaa " and 45 b's the space is
// at 5, too early, so the first line is filled with 34 b's and 11 are left.
TEST(LicenseWrap, CutsLongLinesAtTheLastSpaceInTheSecondHalfElseAtTheColumn) {
    const struct {
        const char* label;
        std::string text;
        // Half counts as the second half: a space at 20 is a cut. So does a space at 40, just
        // behind a full line. A text that ends in a line end has an empty last line, and in the
        // same way an empty text gives one empty line.
        std::vector<std::string> lines;
    } cases[] = {
        {"300 without spaces",
         std::string(300, 'x'),
         {std::string(40, 'x'), std::string(40, 'x'), std::string(40, 'x'), std::string(40, 'x'), std::string(40, 'x'),
          std::string(40, 'x'), std::string(40, 'x'), std::string(20, 'x')}},
        {"space in the first half",
         "aaaaa " + std::string(45, 'b'),
         {"aaaaa " + std::string(34, 'b'), std::string(11, 'b')}},
        {"space in the second half",
         std::string(30, 'a') + " " + std::string(30, 'b'),
         {std::string(30, 'a'), std::string(30, 'b')}},
        {"space at the column", std::string(40, 'a') + " " + std::string(5, 'b'), {std::string(40, 'a'), "bbbbb"}},
        {"space at half",
         std::string(20, 'a') + " " + std::string(25, 'b'),
         {std::string(20, 'a'), std::string(25, 'b')}},
        {"exactly the column", std::string(40, 'a'), {std::string(40, 'a')}},
        {"tabs become spaces", "a\tb\t\tc", {"a b  c"}},
        {"empty lines stay", "one\n\ntwo\n", {"one", "", "two", ""}},
        {"CR LF", "one\r\ntwo\r\n", {"one", "two", ""}},
        {"empty", "", {""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        EXPECT_EQ(wrapNotice(c.text, 40), c.lines);
    }
}

TEST(LicenseWrap, NeverSplitsAUtf8Character) {
    // Two-byte letters from byte 0: a cut at the odd column 21 would fall
    // inside one, so each piece ends one byte early.
    std::string accents;
    for (int i = 0; i < 30; ++i) accents += "\xC3\xA9";
    const std::vector<std::string> lines = wrapNotice(accents, 21);
    // The 60 bytes give three lines of 20, because a cut at 21 would leave half a letter on each
    // side.
    ASSERT_EQ(lines.size(), 3u);
    for (const std::string& line : lines) {
        EXPECT_EQ(line.size(), 20u);
        EXPECT_TRUE(base::isValidUtf8(line));
    }
    // A four-byte character across the column moves back whole.
    const std::string emoji = std::string(19, 'a') + "\xF0\x9F\x98\x80" + "bbb";
    // The character covers bytes 19 to 22, so a cut at 20 moves back to 19 and the second line
    // gets its four bytes and the three b's.
    EXPECT_EQ(wrapNotice(emoji, 20), (std::vector<std::string>{std::string(19, 'a'),
                                                               "\xF0\x9F\x98\x80"
                                                               "bbb"}));
    // Invalid bytes are cut where the column lies.
    const std::string broken = std::string(19, 'a') + std::string(4, '\x80');
    // These four are continuation bytes without a lead byte, so there is no character to keep
    // whole: the first line takes 20 bytes with one of them, and three remain.
    EXPECT_EQ(wrapNotice(broken, 20),
              (std::vector<std::string>{std::string(19, 'a') + '\x80', std::string(3, '\x80')}));
}

TEST_F(Notices, ReadsTheIndexAndShowsTheFirstNoticeWithoutItsByteOrderMark) {
    LicensesDialog* d = open(kFixture);
    EXPECT_EQ(d->title, "Third-Party Licenses");
    ASSERT_EQ(d->entries.size(), 4u);
    EXPECT_EQ(d->entries[0].title, "Byte Order Mark");
    // The title equals the file name, as for an index line that gives no title of its own.
    EXPECT_EQ(d->entries[1].title, "plain.txt");
    EXPECT_EQ(d->entries[2].title, "Fonts");
    EXPECT_EQ(d->entries[3].title, "Missing File");
    EXPECT_EQ(d->selected, 0u);
    EXPECT_EQ(d->text, "Notice with a byte order mark\n");
    EXPECT_EQ(d->listHits.size(), 4u);

    d->select(2);  // from the sub-folder
    EXPECT_EQ(d->text, "Font licence\n");
    d->select(3);  // the file is missing
    EXPECT_EQ(d->text, "");
    // The lines are only wrapped at a paint; before it they could still be those of the previous
    // notice.
    paint();
    EXPECT_EQ(d->lines, std::vector<std::string>{""});
    // An index past the end is ignored and leaves the former selection in place.
    d->select(9);  // no such entry
    EXPECT_EQ(d->selected, 3u);
}

TEST_F(Notices, APressOnARowSelectsIt) {
    LicensesDialog* d = open(kFixture);
    const ui::Rect row = d->listHits[1].rect;
    click(row.centerX(), row.centerY());
    EXPECT_EQ(d->selected, 1u);
    EXPECT_EQ(d->text, "Plain notice\n");
    // The four rows don't fill the list, so a press near its bottom edge hits none of them.
    click(row.centerX(), d->listRect().bottom - 2);  // inside the list, below the rows
    EXPECT_EQ(d->selected, 1u);
}

TEST_F(Notices, UpAndDownStopAtTheEndsAndEscapeOrEnterClose) {
    LicensesDialog* d = open(kFixture);
    // The key counts as handled even where the selection can't move any further.
    EXPECT_TRUE(root.dispatch(key(platform::Key::Up)));
    EXPECT_EQ(d->selected, 0u);
    // One press more than needed: three reach the last of the four entries and the others must
    // stay there.
    for (int i = 0; i < 5; ++i) EXPECT_TRUE(root.dispatch(key(platform::Key::Down)));
    EXPECT_EQ(d->selected, 3u);
    EXPECT_TRUE(root.dispatch(key(platform::Key::Up)));
    EXPECT_EQ(d->selected, 2u);

    EXPECT_TRUE(root.dispatch(key(platform::Key::Escape)));
    EXPECT_TRUE(root.popups().empty());
    // The first dialog went away with its popup, so Enter needs a new one and d must not be used
    // again.
    open(kFixture);
    EXPECT_TRUE(root.dispatch(key(platform::Key::Enter)));
    EXPECT_TRUE(root.popups().empty());
}

TEST_F(Notices, WrapsForTheTextAreaAndShowsANewSelectionFromTheTop) {
    const fs::path folder = testing::processTempFolder("oxle_notices_") / "wrap";
    std::string lines;
    // Eighty lines make the notice taller than the text area, so there is something to scroll.
    for (int i = 0; i < 80; ++i) lines += "line " + std::to_string(i) + "\n";
    write(folder / "index.txt", "long.txt Long\nshort.txt Short\n");
    write(folder / "long.txt", std::string(300, 'x') + "\n" + lines);
    write(folder / "short.txt", "short\n");
    LicensesDialog* d = open(folder.string() + "/");

    const float width = d->textRect().width();
    // The width the lines were wrapped for is remembered next to them.
    EXPECT_EQ(d->wrapWidth, width);
    // The padding of 16 is taken off, the rest is divided by the width of one fixed-width letter,
    // and the fraction is dropped. At least 20 columns are kept. A width of 600 and letters 7 wide
    // would give 584 / 7, so 83 columns.
    const auto columns =
        static_cast<std::size_t>(std::max((width - 16) / ui::measureText("M", ui::Font::MonoSmall), 20.0f));
    ASSERT_GT(d->lines.size(), 3u);
    EXPECT_EQ(d->lines[0], std::string(columns, 'x'));
    EXPECT_EQ(d->lines[1], std::string(columns, 'x'));

    // The wheel over the text scrolls the text, clamped to its end.
    const ui::Rect area = d->textRect();
    root.dispatch(wheel(area.centerX(), area.centerY(), 0, -3));
    EXPECT_EQ(d->textScroll, 120);
    EXPECT_EQ(d->listScroll, 0);
    // Each event asks for 120, so a hundred of them go far past the end and only the clamp decides
    // where the text stops.
    for (int i = 0; i < 100; ++i) root.dispatch(wheel(area.centerX(), area.centerY(), 0, -3));
    // A line is 15 high and the padding adds 16; what the area can't show of that sum is the
    // furthest scroll.
    EXPECT_EQ(d->textScroll, static_cast<float>(d->lines.size()) * 15 + 16 - area.height());

    d->select(1);
    EXPECT_EQ(d->textScroll, 0);
    // No area is -1 wide, so this value makes the next paint wrap the new text even though the
    // area kept its width.
    EXPECT_EQ(d->wrapWidth, -1);
    paint();
    EXPECT_EQ(d->lines, (std::vector<std::string>{"short", ""}));
}

TEST_F(Notices, TheWheelOverTheListScrollsTheList) {
    const fs::path folder = testing::processTempFolder("oxle_notices_") / "many";
    std::string index;
    // Only the index is written: rows and titles come from it alone, so the notices themselves
    // needn't exist.
    for (int i = 0; i < 40; ++i) index += "n" + std::to_string(i) + ".txt Notice " + std::to_string(i) + "\n";
    write(folder / "index.txt", index);
    LicensesDialog* d = open(folder.string() + "/");
    const ui::Rect list = d->listRect();
    root.dispatch(wheel(list.centerX(), list.centerY(), 0, -2));
    EXPECT_EQ(d->listScroll, 80);
    EXPECT_EQ(d->textScroll, 0);
    for (int i = 0; i < 40; ++i) root.dispatch(wheel(list.centerX(), list.centerY(), 0, -2));
    // Forty rows of 26 are 1040 high, and the list stops when the last one touches its bottom
    // edge.
    EXPECT_EQ(d->listScroll, 40 * 26 - list.height());
    root.dispatch(wheel(list.centerX(), list.centerY(), 0, 100));
    EXPECT_EQ(d->listScroll, 0);

    // Keys do not scroll the list; a paint draws only the rows that show.
    root.dispatch(key(platform::Key::Down));
    paint();
    EXPECT_EQ(d->selected, 1u);
    EXPECT_EQ(d->listScroll, 0);
    // Forty rows need 1040 and the whole root is 800 high, so some rows can't be visible and have
    // no hit.
    EXPECT_LT(d->listHits.size(), 40u);
}

TEST_F(Notices, AMissingIndexSaysSoAndOpenFolderStillOpensTheFolder) {
    platform::testing::FakePrograms programs;
    const fs::path record = programs.folder() / "opened.txt";
    programs.add("xdg-open", "printf '%s\\n' \"$1\" end > '" + record.string() + ".part'; mv '" + record.string() +
                                 ".part' '" + record.string() + "'");
    const fs::path folder = testing::processTempFolder("oxle_notices_") / "empty";
    // The folder exists but has no index.txt in it.
    fs::create_directories(folder);
    LicensesDialog* d = open(folder.string() + "/");
    EXPECT_TRUE(d->entries.empty());
    EXPECT_TRUE(d->text.empty());
    EXPECT_TRUE(d->listHits.empty());
    // The message is drawn in the list.
    const ui::Rect list = d->listRect();
    bool drawn = false;
    for (int x = static_cast<int>(list.left); x < static_cast<int>(list.right) && !drawn; ++x) {
        // Only a strip 20 high is searched, where the first line of the message stands.
        for (int y = static_cast<int>(list.top + 12); y < static_cast<int>(list.top + 32); ++y) {
            drawn = drawn || canvas.pixel(x, y) != ui::theme::colors().popup;
        }
    }
    EXPECT_TRUE(drawn);

    const ui::Rect button = d->openFolder->bounds;
    click(button.centerX(), button.centerY());
    // The opener gets the folder as a file URL, with the slash at its end kept.
    EXPECT_EQ(platform::testing::FakePrograms::waitForFile(record), "file://" + folder.string() + "/\nend\n");
    EXPECT_TRUE(d->openProblem.empty());
    // An opener that fails is reported in the dialog with the folder's path.
    programs.add("xdg-open", "exit 4");
    click(d->openFolder->bounds.centerX(), d->openFolder->bounds.centerY());
    EXPECT_EQ(d->openProblem,
              "Can't open it: the desktop has no program set up to open it (xdg-open couldn't). It is " +
                  folder.string() + "/");
    // A failed opener leaves the dialog open, so the message can be read.
    EXPECT_EQ(root.popups().size(), 1u);
    // The rectangle is copied first, because the click closes the dialog and its button with it.
    const ui::Rect doneButton = d->done->bounds;
    click(doneButton.centerX(), doneButton.centerY());
    EXPECT_TRUE(root.popups().empty());
}

TEST(ShippedNotices, ListEveryLinkedLibraryAndFontWithItsText) {
    const std::string folder = OXLE_TEST_LICENSES_DIR;
    std::ifstream in(folder + "index.txt", std::ios::binary);
    ASSERT_TRUE(in) << folder << "index.txt is missing";
    std::stringstream index;
    index << in.rdbuf();
    const std::vector<LicenseEntry> entries = parseLicenseIndex(index.str());
    std::vector<std::string> expected;
    // The expected names come as one text separated by commas.
    std::stringstream names(OXLE_TEST_NOTICE_FILES);
    for (std::string name; std::getline(names, name, ',');) expected.push_back(name);
    // With no names the loop below would check nothing and still pass.
    ASSERT_FALSE(expected.empty());
    for (const std::string& name : expected) {
        SCOPED_TRACE(name);
        const bool listed =
            std::any_of(entries.begin(), entries.end(), [&](const LicenseEntry& e) { return e.file == name; });
        EXPECT_TRUE(listed);
    }
    // The index may list more than the expected names, but whatever it lists must have a text that
    // isn't empty.
    for (const LicenseEntry& entry : entries) {
        SCOPED_TRACE(entry.file);
        EXPECT_FALSE(readNotice(folder + entry.file).empty());
    }
}

}  // namespace
}  // namespace oxle::app
