// The curve animator's user preset file and its name row.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/kit/panel_kit.h"
#include "app/panels/curve_animator_panel.h"
#include "platform/event.h"
#include "ui/button.h"
#include "ui/text_field.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using Preset = CurveAnimatorPanel::Preset;
using Naming = CurveAnimatorPanel::Naming;

// Drives a mounted CurveAnimatorPanel through its user presets: writing them to a JSON file,
// reading them back, and creating, renaming and deleting them. SetUp mounts a new panel for each
// test; the test then fills the panel's fields or sends it clicks, keys and text. The results are
// checked in the preset list in memory, the bytes in the file and the status message, which can
// differ, since a list set directly reaches the file only through a save. Tests that open the name
// row switch to the user tab first.
class CurvePresetsTest : public kit::PanelKit {
protected:
    void SetUp() override {
        PanelKit::SetUp();
        panel = mount(std::make_unique<CurveAnimatorPanel>(*app), 320, 600);
    }
    static std::string file() { return CurveAnimatorPanel::userPresetFile(); }
    // Binary mode keeps the bytes untranslated, so exact comparisons hold. A file that can't be
    // opened gives an empty string, which looks the same as an empty file.
    static std::string read() {
        std::ifstream in(file(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const Preset& p : panel->userPresets) out.push_back(p.name);
        return out;
    }
    // The field is focused and emptied before the text is sent, so it ends up holding exactly this
    // text even when a rename has filled in the old name.
    void typeName(const std::string& text) {
        root.setFocus(panel->nameField);
        panel->nameField->edit.clear();
        send(ui::test::text(text));
    }
    // Calls the tab callback directly instead of clicking. Index 1 is the user presets' tab; the
    // repaint lets rectangles such as hintRect follow the change.
    void showUser() {
        panel->tabs->onChange(1);
        repaint();
    }

    // Borrowed: mount takes the unique_ptr and returns this pointer, so the tests must not delete
    // it.
    CurveAnimatorPanel* panel = nullptr;
};

TEST_F(CurvePresetsTest, TheFileLivesInTheUsersDocumentsFolder) {
    EXPECT_EQ(file(), (test::TemporaryHome::home() / "Documents" / "OxleEaseForge" / "user_presets.json").string());
    EXPECT_TRUE(panel->userPresets.empty());
    showUser();
    // A non-empty rectangle is how a test sees that the hint is shown, which happens while the
    // user list is empty.
    EXPECT_FALSE(panel->hintRect.isEmpty());
}

TEST_F(CurvePresetsTest, SavingWritesCompactJsonWithThreeDecimals) {
    // The values try the rounding: 0.12345 becomes 0.123, 0.6666 becomes 0.667, and 0.0005, on the
    // half, goes up to 0.001.
    panel->userPresets = {{"Snap", 0.12345, 0.0005, 1, 0.5}, {"Sl\u00f6w", 0.6666, -0.1, 0.25, 1.13}};
    panel->saveUserPresets();
    // The whole text is compared, so key order and the lack of spaces count too. A whole number
    // keeps one decimal, 1.0, and the accented letter is written as it is, not as an escape.
    EXPECT_EQ(read(),
              "{\"presets\":[{\"name\":\"Snap\",\"v\":[0.123,0.001,1.0,0.5]},"
              "{\"name\":\"Sl\u00f6w\",\"v\":[0.667,-0.1,0.25,1.13]}]}");
    // The values in memory stay as they were, and the file reads back.
    EXPECT_DOUBLE_EQ(panel->userPresets[0].x1, 0.12345);
    // Loading replaces the list, so from here on x1 holds the rounded 0.123 and no longer 0.12345.
    panel->loadUserPresets();
    ASSERT_EQ(panel->userPresets.size(), 2u);
    EXPECT_DOUBLE_EQ(panel->userPresets[0].x1, 0.123);
    EXPECT_EQ(panel->userPresets[1].name, "Sl\u00f6w");

    // A broken byte in a name is replaced, never thrown over.
    panel->userPresets = {{std::string("Bad\xff"), 0, 0, 1, 1}};
    panel->saveUserPresets();
    // The bytes ef bf bd are U+FFFD, the replacement character, in UTF-8. They stand in for the
    // single byte ff, which can't occur in UTF-8.
    EXPECT_EQ(read(), "{\"presets\":[{\"name\":\"Bad\xef\xbf\xbd\",\"v\":[0.0,0.0,1.0,1.0]}]}");
}

TEST_F(CurvePresetsTest, ReadingTakesTheFileWholeOrNotAtAll) {
    struct Case {
        const char* label;
        std::string text;
        std::vector<std::string> names;
    } cases[] = {
        {"two presets, any layout",
         "{ \"presets\": [ {\"v\": [0,0,1,1], \"name\": \"A\"},\n {\"name\":\"B\",\"v\":[1,2,3,4]} ] }\n",
         {"A", "B"}},
        {"three numbers drop that one", R"({"presets":[{"name":"A","v":[0,0,1]},{"name":"B","v":[0,0,1,1]}]})", {"B"}},
        {"a missing name drops all", R"({"presets":[{"name":"A","v":[0,0,1,1]},{"v":[0,0,1,1]}]})", {}},
        {"a name not text", R"({"presets":[{"name":3,"v":[0,0,1,1]}]})", {}},
        {"a value not a number", R"({"presets":[{"name":"A","v":[0,"x",1,1]}]})", {}},
        {"no presets", R"({"other":[]})", {}},
        {"not JSON", "presets: none", {}},
        {"repeated names are kept",
         R"({"presets":[{"name":"A","v":[0,0,1,1]},{"name":"A","v":[0,0,1,1]}]})",
         {"A", "A"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.label);
        fs::create_directories(fs::path(file()).parent_path());
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before the panel reads it.
        std::ofstream(file(), std::ios::binary) << k.text;
        panel->loadUserPresets();
        // One panel serves all the cases, so an empty result also shows that a failed read drops
        // the presets loaded by an earlier case.
        EXPECT_EQ(names(), k.names);
    }
}

TEST_F(CurvePresetsTest, CreatingTrimsTheNameAndUpdatesAnExistingOneInPlace) {
    showUser();
    panel->easeOut = {0.12345, 0.5};
    panel->easeIn = {0.75, 1};
    click(panel->createButton->bounds.centerX(), panel->createButton->bounds.centerY());
    EXPECT_EQ(panel->naming, Naming::Create);
    EXPECT_TRUE(panel->nameField->visible);
    EXPECT_FALSE(panel->createButton->enabled);
    EXPECT_EQ(root.focus(), panel->nameField);

    typeName(" \tSoft\t ");
    key(platform::Key::Enter);  // the field leaves Return to the panel
    EXPECT_EQ(panel->naming, Naming::None);
    EXPECT_EQ(names(), (std::vector<std::string>{"Soft"}));
    // The new preset takes x1 from easeOut and rounds it in memory as well, unlike
    // saveUserPresets, which leaves the list as it was.
    EXPECT_DOUBLE_EQ(panel->userPresets[0].x1, 0.123);
    EXPECT_EQ(panel->userSelected, 0);
    EXPECT_EQ(status(), "Preset saved");
    EXPECT_NE(read().find("\"Soft\""), std::string::npos);

    // A second preset makes the order tell: had the update removed and appended \"Soft\", the
    // names would read Hard, Soft.
    panel->userPresets.push_back({"Hard", 0, 0, 1, 1});
    panel->easeOut = {0.9, 0.9};
    panel->startNaming(Naming::Create);
    typeName("Soft");
    panel->commitName();
    EXPECT_EQ(names(), (std::vector<std::string>{"Soft", "Hard"}));
    EXPECT_DOUBLE_EQ(panel->userPresets[0].x1, 0.9);
    EXPECT_EQ(status(), "Preset updated");
    EXPECT_EQ(panel->userSelected, 0);
}

TEST_F(CurvePresetsTest, ABlankNameClosesTheRowAndSavesNothing) {
    showUser();
    panel->startNaming(Naming::Create);
    typeName(" \t ");
    // Empties the status first, so the check at the end proves that the commit said nothing.
    app->say("");
    panel->commitName();
    EXPECT_EQ(panel->naming, Naming::None);
    EXPECT_TRUE(panel->userPresets.empty());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(status(), "");
}

TEST_F(CurvePresetsTest, RenamingRefusesAnotherPresetsName) {
    panel->userPresets = {{"One", 0, 0, 1, 1}, {"Two", 0, 0, 1, 1}};
    showUser();
    panel->startNaming(Naming::Rename);  // nothing selected: nothing opens
    EXPECT_EQ(panel->naming, Naming::None);

    panel->userSelected = 0;
    panel->startNaming(Naming::Rename);
    EXPECT_EQ(panel->nameField->edit.text, "One");
    // The caret stands after the last letter: \"One\" has three.
    EXPECT_EQ(panel->nameField->edit.caret, 3u);
    typeName("Two");
    panel->commitName();
    EXPECT_EQ(status(), "A preset with that name already exists");
    // A refused name leaves the row open, so another can be typed straight away.
    EXPECT_EQ(panel->naming, Naming::Rename);
    EXPECT_EQ(names(), (std::vector<std::string>{"One", "Two"}));
    // The two presets were set in memory only, so a missing file proves that the refused rename
    // did not save.
    EXPECT_FALSE(fs::exists(file()));

    typeName("One");  // its own name: silently fine
    app->say("");
    panel->commitName();
    EXPECT_EQ(panel->naming, Naming::None);
    EXPECT_EQ(status(), "");
    panel->startNaming(Naming::Rename);
    typeName("First");
    panel->commitName();
    EXPECT_EQ(names(), (std::vector<std::string>{"First", "Two"}));
    EXPECT_NE(read().find("\"First\""), std::string::npos);
}

TEST_F(CurvePresetsTest, EscapeLeavesTheRowOpenAndTheCrossClosesIt) {
    showUser();
    panel->startNaming(Naming::Create);
    key(platform::Key::Escape);
    EXPECT_EQ(panel->naming, Naming::Create);
    click(panel->cancelButton->bounds.centerX(), panel->cancelButton->bounds.centerY());
    EXPECT_EQ(panel->naming, Naming::None);
    EXPECT_FALSE(panel->nameField->visible);
    // Switching the tab closes the row too.
    panel->startNaming(Naming::Create);
    panel->tabs->onChange(0);
    EXPECT_EQ(panel->naming, Naming::None);
}

TEST_F(CurvePresetsTest, DeletingTheOnlyPresetShowsTheHintAgain) {
    panel->userPresets = {{"Only", 0, 0, 1, 1}};
    showUser();
    EXPECT_TRUE(panel->hintRect.isEmpty());
    panel->userSelected = 0;
    // The selection was set directly, so the layout is run by hand before the delete button's
    // bounds are used for the click.
    panel->layout();
    click(panel->deleteButton->bounds.centerX(), panel->deleteButton->bounds.centerY());
    EXPECT_TRUE(panel->userPresets.empty());
    EXPECT_EQ(panel->userSelected, -1);
    EXPECT_EQ(status(), "Preset deleted");
    EXPECT_FALSE(panel->hintRect.isEmpty());
    // Deleting the last preset writes an empty list; the file itself stays.
    EXPECT_EQ(read(), "{\"presets\":[]}");
}

TEST_F(CurvePresetsTest, AnUnwritableFolderSaysSoAfterTheSave) {
    // A file where the folder should be: neither the folder nor the file can be made.
    fs::create_directories(fs::path(file()).parent_path().parent_path());
    std::ofstream(fs::path(file()).parent_path()) << "in the way";
    showUser();
    panel->startNaming(Naming::Create);
    typeName("Kept");
    // One commit gives both messages, so their order is read from the log gathered during the
    // call.
    const std::string log = logOf([&] { panel->commitName(); });
    const std::size_t saved = log.find("Preset saved"), failed = log.find("Couldn't save the user presets");
    ASSERT_NE(saved, std::string::npos);
    ASSERT_NE(failed, std::string::npos);
    EXPECT_LT(saved, failed);
    // A failed write doesn't undo the creation: the preset stays in the list.
    EXPECT_EQ(names(), (std::vector<std::string>{"Kept"}));
}

}  // namespace
}  // namespace oxle::app
