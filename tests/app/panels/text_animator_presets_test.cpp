// The text animator's user presets: the name encoding, the preset file
// written and read back, the naming row's rules for new, updated, renamed
// and reserved names, which preset is active, applying and deleting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "platform/folders.h"
#include "text_animator_test_kit.h"
#include "ui/button.h"
#include "ui/text_field.h"

namespace oxle::app::test {
namespace {

namespace fs = std::filesystem;

// The kit mounts the panel with fixture.text and second both selected, so naming and matching work
// on two layers unless a test selects otherwise. The static helpers touch the preset file without
// going through the panel.
class TextAnimatorPresetsTest : public TextAnimatorKit {
protected:
    static fs::path file() { return fs::path(text_animator::folder()) / "user_presets.txt"; }
    static std::string fileText() {
        // Binary mode keeps line endings as written, so comparisons are byte for byte. A file that
        // cannot be opened reads as an empty string.
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void writeFile(const std::string& bytes) {
        // An ofstream creates no directories, so the folder has to exist first. The stream is a
        // temporary that closes at the end of its statement, which puts the bytes on disk before
        // remount() reads them.
        fs::create_directories(file().parent_path());
        std::ofstream(file(), std::ios::binary) << bytes;
    }
    // A fresh panel over the same state, which reads the file again.
    void remount() { panel = mount(std::make_unique<Panel>(*app), 300, 900); }

    void userTab() {
        // The tab is kept per side, so this switches only the side being shown. The repaint is
        // needed before chips or button bounds are used.
        panel->presetTab[panel->side] = 1;
        repaint();
    }
    // The naming row through the buttons and the field, as the user does it.
    void name(const std::string& typed, bool rename = false) {
        // A refused name leaves panel->naming true after this returns, which is how tests tell
        // refusal from acceptance. With rename set, the active preset gets the name instead of a
        // new preset being made.
        panel->startNaming(rename);
        panel->nameField->edit.text = typed;
        panel->commitName();
        repaint();
    }
    std::vector<std::string> shownNames() const {
        std::vector<std::string> names;
        // userIndices() holds positions in userPresets for the shown side only. Once both sides
        // have presets, a position in the returned list need not be the position in userPresets.
        for (const int i : panel->userIndices()) names.push_back(panel->userPresets[static_cast<std::size_t>(i)].name);
        return names;
    }
};

TEST(TextAnimatorNames, UrlEncodingKeepsOnlySafeBytes) {
    struct Case {
        const char* plain;
        const char* encoded;
    };
    // Comma and percent must be escaped because a comma separates the fields of a record and a
    // percent starts an escape. Encoding goes byte by byte, so the two UTF-8 bytes of "é" become
    // two escapes.
    const Case cases[] = {
        {"A, B", "A%2C%20B"}, {"é", "%C3%A9"}, {"50%", "50%25"}, {"a-z_0.9!~*'()", "a-z_0.9!~*'()"}, {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(text_animator::urlEncode(c.plain), c.encoded);
        EXPECT_EQ(text_animator::urlDecode(c.encoded), c.plain);
    }
}

TEST(TextAnimatorNames, UrlDecodingReadsTwoCharactersAsStrtolWould) {
    struct Case {
        const char* encoded;
        // A std::string, because one expected result begins with a zero byte, where a plain C
        // string would end.
        std::string plain;
    };
    // The two characters after a percent are read as a hexadecimal number and both are consumed,
    // even when only one counts: "%4g" gives byte 4 and the "g" is gone. "%-1" is read as -1,
    // which as a byte is 0xFF.
    const Case cases[] = {
        {"%41b", "Ab"},  {"%4", "%4"},                          // too short: copied
        {"ab%", "ab%"},  {"%zz!", std::string(1, '\0') + "!"},  // no digit: byte 0
        {"% 4", "\x04"},                                        // leading space accepted
        {"%4g", "\x04"},                                        // stops at the first non-digit
        {"%-1", "\xFF"},                                        // a sign
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoded);
        EXPECT_EQ(text_animator::urlDecode(c.encoded), c.plain);
    }
}

TEST_F(TextAnimatorPresetsTest, NamesSurviveASaveAndALoad) {
    // Each name holds something that must survive the text format: the field separator, the escape
    // character with a multi-byte letter, and a control character.
    const std::string names[] = {"A, B", "100% é", "Tab\tin"};
    // Both layers get the same delay so that one preset can match the whole selection.
    edit(fixture.text, [](oxta::Side& s) { s.delay = 3; });
    edit(second, [](oxta::Side& s) { s.delay = 3; });
    for (const std::string& n : names) name(n);
    EXPECT_FALSE(panel->naming);
    const std::string text = fileText();
    EXPECT_TRUE(text.starts_with("OXTA_USER_PRESETS_V1\nlibNameIn=My%20Presets\nlibNameOut=My%20Presets\n")) << text;
    // The newlines on both sides tie the match to one complete record. Only the name is encoded;
    // the commas within the settings stay plain.
    EXPECT_NE(text.find("\nin,A%2C%20B," + oxta::sideToCsv(inSide(second), false) + "\n"), std::string::npos) << text;

    remount();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"A, B", "100% é", "Tab\tin"}));
    // All three presets were saved from the same settings, so each matches, and the first one
    // counts as active.
    EXPECT_EQ(panel->activeUser(), 0);
    EXPECT_EQ(fs::path(text_animator::folder()), fs::path(platform::oxleDocumentsDir()) / "Text Animator");
}

TEST_F(TextAnimatorPresetsTest, ReadingSkipsWhatIsNoRecord) {
    // Three records survive: the one with the empty name, "Exit B" and "Last". The side word must
    // be exactly "in" or "out", a record needs a second comma, the first line need not be the
    // header, and the last record needs no line end.
    writeFile(
        "anything at all\r\n"
        "libNameIn=Mine%21\r\n"
        "libNameOut=\r\n"
        "\r\n"
        "in,,1,2\r\n"
        "up,Name,1,2\r\n"
        "In,Case,1,2\r\n"
        "in,onlyone\r\n"
        "in,\r\n"
        "out,Exit%20B,7,1,0,0\r\n"
        "in,Last,3");
    remount();
    ASSERT_EQ(panel->userPresets.size(), 3u);
    EXPECT_FALSE(panel->userPresets[0].out);
    EXPECT_EQ(panel->userPresets[0].name, "");
    // The settings are everything after the second comma, kept as raw text with the carriage
    // return removed.
    EXPECT_EQ(panel->userPresets[0].csv, "1,2");
    EXPECT_TRUE(panel->userPresets[1].out);
    EXPECT_EQ(panel->userPresets[1].name, "Exit B");
    EXPECT_EQ(panel->userPresets[1].csv, "7,1,0,0");
    EXPECT_EQ(panel->userPresets[2].csv, "3");
    EXPECT_EQ(panel->libNameIn, "Mine!");
    // An empty library name in the file gives way to the default.
    EXPECT_EQ(panel->libNameOut, "My Presets");

    // The library names go back out unchanged.
    edit(fixture.text, [](oxta::Side& s) { s.delay = 8; });
    // The file had "Mine%21" but now gets "Mine!", since urlEncode leaves an exclamation mark
    // plain. The name is the same, its spelling in the file is not.
    name("New");
    EXPECT_TRUE(fileText().starts_with("OXTA_USER_PRESETS_V1\nlibNameIn=Mine!\nlibNameOut=My%20Presets\n"));
}

TEST_F(TextAnimatorPresetsTest, ReservedAndBlankNamesKeepTheRowOpen) {
    struct Case {
        const char* typed;
        const char* said;  // empty: accepted
    };
    // Names are trimmed before the check, and the reserved words match whole names in any letter
    // case, so "Defaults" passes. The message repeats the name as typed, without the outer blanks.
    const Case cases[] = {
        {"  Default ", "\"Default\" is reserved"},
        {"RESET", "\"RESET\" is reserved"},
        {" \t ", ""},
        {"Defaults", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Clears the status, so that a blank name, refused without a message, is not judged by the
        // message of the case before.
        app->say("");
        name(c.typed);
        EXPECT_EQ(status(), c.said);
        // An empty message alone does not mean acceptance, as the blank name also has none.
        const bool accepted = std::string(c.typed) == "Defaults";
        EXPECT_EQ(panel->naming, !accepted);
    }
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Defaults"});
}

TEST_F(TextAnimatorPresetsTest, ASameNamedPresetIsUpdatedInPlacePerSide) {
    name("First");
    edit(fixture.text, [](oxta::Side& s) { s.delay = 4; });
    edit(second, [](oxta::Side& s) { s.delay = 4; });
    name("Second");
    edit(fixture.text, [](oxta::Side& s) { s.delay = 6; });
    edit(second, [](oxta::Side& s) { s.delay = 6; });
    name("First");
    // Saving "First" again keeps its place at the front instead of moving it behind "Second".
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(panel->activeUser(), 0);
    EXPECT_EQ(oxta::sideFromCsv(panel->userPresets[0].csv, false).delay, 6);

    // The Out side keeps its own presets of the same name.
    panel->side = 1;
    repaint();
    EXPECT_TRUE(shownNames().empty());
    name("First");
    EXPECT_EQ(shownNames(), std::vector<std::string>{"First"});
    // Two In presets and one Out preset: a name is only compared with names on its own side.
    EXPECT_EQ(panel->userPresets.size(), 3u);
}

TEST_F(TextAnimatorPresetsTest, OfTwoSameNamedPresetsTheLastIsUpdated) {
    // Slots 0 and 1 are In presets and slot 2 is an Out preset, each with its own settings text,
    // so the slot that was rewritten can be told apart.
    writeFile("OXTA_USER_PRESETS_V1\nin,Dup,1\nin,Dup,2\nout,Dup,3\n");
    remount();
    name("Dup");
    ASSERT_EQ(panel->userPresets.size(), 3u);
    // An untouched preset keeps its short text "1"; it is not expanded to the full list of
    // settings.
    EXPECT_EQ(panel->userPresets[0].csv, "1");
    EXPECT_EQ(panel->userPresets[1].csv, oxta::sideToCsv(inSide(second), false));
    EXPECT_EQ(panel->userPresets[2].csv, "3");
}

TEST_F(TextAnimatorPresetsTest, RenamingRefusesATakenName) {
    name("One");
    // A different delay makes the second preset the only match, and renaming acts on the active
    // preset.
    edit(fixture.text, [](oxta::Side& s) { s.delay = 4; });
    edit(second, [](oxta::Side& s) { s.delay = 4; });
    name("Two");
    ASSERT_EQ(panel->activeUser(), 1);

    panel->startNaming(true);
    EXPECT_EQ(panel->nameField->edit.text, "Two");
    EXPECT_TRUE(panel->nameField->focused());
    panel->nameField->edit.text = "One";
    panel->commitName();
    EXPECT_EQ(status(), "A preset named \"One\" already exists");
    EXPECT_TRUE(panel->naming);
    // Its own present name does not count as taken, so this commit closes the row.
    panel->nameField->edit.text = "Two";
    panel->commitName();
    EXPECT_FALSE(panel->naming);
    name("Three", true);
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"One", "Three"}));
    remount();
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"One", "Three"}));
}

TEST_F(TextAnimatorPresetsTest, TheFirstOfEqualPresetsIsActiveAndDeleted) {
    name("A");
    // The copy goes into the list only, not to the file. "B" reaches the disk when deleting "A"
    // writes the whole list, which the last file check relies on.
    panel->userPresets.push_back(panel->userPresets[0]);
    panel->userPresets.back().name = "B";
    userTab();
    EXPECT_EQ(panel->activeUser(), 0);
    EXPECT_TRUE(panel->deleteButton->enabled);
    EXPECT_TRUE(panel->renameButton->enabled);
    const ui::Rect del = panel->deleteButton->bounds;
    click(del.centerX(), del.centerY());
    EXPECT_EQ(shownNames(), std::vector<std::string>{"B"});
    EXPECT_EQ(fileText().find("in,A,"), std::string::npos);
    EXPECT_NE(fileText().find("in,B,"), std::string::npos);

    // Only one of the two selected layers changes, so no preset matches both any more and there is
    // nothing to delete.
    edit(fixture.text, [](oxta::Side& s) { s.delay = 9; });
    EXPECT_EQ(panel->activeUser(), -1);
    EXPECT_FALSE(panel->deleteButton->enabled);
}

TEST_F(TextAnimatorPresetsTest, AUserChipAppliesItsSideAsOneStep) {
    edit(fixture.text, [](oxta::Side& s) {
        s.follower = oxta::FollowLine;
        s.params[oxta::ParamBlur].on = true;
    });
    // With just the edited layer selected, the preset takes its settings, while second keeps its
    // defaults.
    select({fixture.text});
    name("Blurry");
    select({fixture.text, second});
    userTab();
    ASSERT_EQ(panel->chips.size(), 1u);
    // The first layer matches the preset but second does not, and a preset is active only when all
    // targets match.
    EXPECT_EQ(panel->activeUser(), -1);
    const ui::Rect chip = panel->chips[0].rect;
    click(chip.centerX(), chip.centerY());
    EXPECT_EQ(lastUndoName(), "Text Animator Preset");
    EXPECT_EQ(inSide(second), inSide(fixture.text));
    EXPECT_EQ(panel->activeUser(), 0);
    app->undo();
    repaint();
    // One undo brings second back to its defaults, so the click made a single step.
    EXPECT_EQ(inSide(second), oxta::defaultSetup().in);
}

TEST_F(TextAnimatorPresetsTest, TheNamingRowNeedsTargetsAndClosesOnEscapeOrTabSwitch) {
    userTab();
    EXPECT_FALSE(panel->emptyNoteRect.isEmpty());
    select({});
    panel->startNaming(false);
    EXPECT_EQ(status(), "Select a text layer first");
    EXPECT_FALSE(panel->naming);

    select({fixture.text});
    // The same rectangle is clicked again after Escape, so the button has to return to its place
    // when the row closes.
    const ui::Rect create = panel->createButton->bounds;
    click(create.centerX(), create.centerY());
    ASSERT_TRUE(panel->naming);
    EXPECT_TRUE(panel->nameField->visible);
    EXPECT_TRUE(panel->okButton->visible);
    key(platform::Key::Escape);
    EXPECT_FALSE(panel->naming);
    EXPECT_FALSE(panel->nameField->visible);

    click(create.centerX(), create.centerY());
    // The field is not clicked first: opening the row must give it the keyboard focus.
    send(ui::test::text("Typed"));
    key(platform::Key::Enter);
    EXPECT_FALSE(panel->naming);
    EXPECT_EQ(shownNames(), std::vector<std::string>{"Typed"});

    panel->startNaming(false);
    const ui::Rect standard = panel->tabSwitch->segmentRect(0);
    click(standard.centerX(), standard.centerY());
    EXPECT_FALSE(panel->naming);
    EXPECT_EQ(panel->presetTab[0], 0);
}

TEST_F(TextAnimatorPresetsTest, AFailedSaveKeepsTheListInMemory) {
    name("Kept");
    const std::string before = fileText();
    // A folder where the file should be: the write cannot replace it.
    fs::remove(file());
    fs::create_directories(file());
    // The name is accepted and stays in the list although nothing can be written at that path.
    name("Lost on disk");
    EXPECT_EQ(shownNames(), (std::vector<std::string>{"Kept", "Lost on disk"}));
    EXPECT_TRUE(fs::is_directory(file()));
    // Shows that the first save did reach the disk, so the later failure comes from the folder put
    // in the way.
    EXPECT_FALSE(before.empty());
}

}  // namespace
}  // namespace oxle::app::test
