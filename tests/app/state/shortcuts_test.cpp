/*
 * Checks the shortcut table, which is state shared by the whole process: built-in commands first,
 * extension commands after them, and the user's overrides on top. Overrides are saved as JSON in
 * the file named by OXLE_SHORTCUTS_FILE, so the fixture sets that variable before it calls
 * loadShortcuts. Changes go through setShortcutKeys and the reset functions, and the tests then
 * look at the table, at key matching and at the file's text. Key names, chord parsing and chord
 * labels need none of this state and run as plain tests.
 */
#include "app/state/shortcuts.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using platform::Key;
using platform::kModCommand;
using platform::kModControl;
using platform::kModOption;
using platform::kModShift;

// Binary mode keeps the bytes as they are for exact comparison. A file that cannot be opened reads
// as empty text.
std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it. Folders are not created here; callers make them first.
void writeAll(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

// The letter keys and F1 to F8 follow each other in the key codes.
Key letter(char c) {
    // Takes capitals only: letter('C') is the code of A plus 2.
    return static_cast<Key>(static_cast<std::uint32_t>(Key::A) + static_cast<std::uint32_t>(c - 'A'));
}
// Counts from 1, so functionKey(5) is the code of F1 plus 4.
Key functionKey(int n) {
    return static_cast<Key>(static_cast<std::uint32_t>(Key::F1) + static_cast<std::uint32_t>(n - 1));
}

// Turns a text into a chord for use inside expressions. A text that does not parse fails the test
// but still yields an empty chord, since an ASSERT cannot be used in a function that returns a
// value.
Chord chord(const char* text) {
    const std::optional<Chord> parsed = parseChord(text);
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(Chord{});
}

// Every test starts from the defaults, with the file in a folder of its own
// that does not exist yet.
class Shortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        folder = oxle::testing::processTempFolder("oxle_shortcuts_") /
                 ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run may have left. The settings folder is not made here, so the
        // first save has to create it.
        fs::remove_all(folder);
        file = folder / "settings" / "shortcuts.json";
        ::setenv("OXLE_SHORTCUTS_FILE", file.c_str(), 1);
        loadShortcuts();
    }
    // The table outlives the test object, so extension commands must be taken out by hand. Two
    // calls are needed, because removing "ext.a." leaves the commands of the extension "a.b" in
    // place.
    void TearDown() override {
        removeExtensionShortcuts("ext.a.");
        removeExtensionShortcuts("ext.a.b.");
        ::unsetenv("OXLE_SHORTCUTS_FILE");
        loadShortcuts();
    }

    fs::path folder;
    fs::path file;
};

TEST_F(Shortcuts, FreshStartHasTheBuiltInTableUnchanged) {
    const std::deque<ShortcutDef>& defs = shortcutDefs();
    // Indexes 0 to 50 are built in, so the first extension command lands at 51, which later tests
    // rely on.
    ASSERT_EQ(defs.size(), 51u);
    EXPECT_EQ(defs.front().id, "file.newProject");
    EXPECT_EQ(defs[49].id, "view.fit");
    EXPECT_EQ(defs[50].id, "tool.rippleCut");
    EXPECT_TRUE(defs[50].defaults.empty());
    std::set<std::pair<std::uint32_t, std::uint32_t>> seen;
    for (const ShortcutDef& def : defs) {
        EXPECT_FALSE(shortcutChanged(def.id)) << def.id;
        EXPECT_EQ(def.shiftExtends, def.id.starts_with("props.")) << def.id;
        for (const Chord& c : def.defaults) {
            // insert reports false for a pair already present, so two commands sharing a default
            // chord would fail here.
            EXPECT_TRUE(seen.insert({static_cast<std::uint32_t>(c.key), c.mods}).second) << def.id;
        }
    }
    EXPECT_EQ(shortcutLabel("file.save"), "Ctrl+S");
    EXPECT_EQ(shortcutLabel("tool.rippleCut"), "");
    EXPECT_EQ(shortcutKeys("edit.delete"),
              (std::vector<Chord>{{Key::Delete, 0}, {Key::Backspace, 0}, {letter('X'), 0}}));
    EXPECT_TRUE(shortcutKeys("no.such").empty());
    EXPECT_EQ(findShortcut("no.such"), nullptr);
    // Loading alone writes nothing; the file appears with the first change.
    EXPECT_FALSE(fs::exists(file));
}

TEST(KeyNames, EveryNamedKeyHasATokenThatParsesBack) {
    // Codes 1 to 74 are the named keys. The checks below pin the far edge, where 75 has no token.
    for (std::uint32_t code = 1; code <= 74; ++code) {
        const auto key = static_cast<Key>(code);
        const std::string token = keyToken(key);
        ASSERT_FALSE(token.empty()) << code;
        // The token must lead back to the very same key with no modifiers, or a saved shortcut
        // would come back as another key.
        EXPECT_EQ(parseChord(token), (Chord{key, 0})) << token;
        EXPECT_NE(keyName(key), "?") << token;
    }
    EXPECT_EQ(keyToken(Key::NoKey), "");
    EXPECT_EQ(keyName(Key::NoKey), "?");
    EXPECT_EQ(keyToken(static_cast<Key>(75)), "");
    const std::pair<Key, const char*> names[] = {
        {Key::Escape, "Esc"},        {Key::Left, "\u2190"}, {Key::PageDown, "PgDn"}, {Key::Backslash, "\\"},
        {Key::Grave, "`"},           {Key::Insert, "Ins"},  {Key::F1, "F1"},         {Key::F9, "F9"},
        {static_cast<Key>(16), "2"}, {Key::Z, "Z"}};
    for (const auto& [key, name] : names) EXPECT_EQ(keyName(key), name);
    EXPECT_EQ(keyToken(Key::LeftBracket), "LeftBracket");
}

TEST(ChordTexts, ParseAsTheTableSays) {
    const Key kK = letter('K');
    struct Case {
        const char* text;
        std::optional<Chord> chord;
    };
    // Modifiers may come in any order and may repeat. Case counts, spaces are not skipped, and a
    // text without a known key at its end is refused.
    const Case cases[] = {
        {"Mod+Shift+K", Chord{kK, kModCommand | kModShift}},
        {"Shift+Mod+K", Chord{kK, kModCommand | kModShift}},
        {"Mod+Mod+K", Chord{kK, kModCommand}},
        {"Ctrl+Alt+F12", Chord{Key::F12, kModControl | kModOption}},
        {"Escape", Chord{Key::Escape, 0}},
        {"Slash", Chord{Key::Slash, 0}},
        {"mod+K", std::nullopt},
        {"Mod+", std::nullopt},
        {"", std::nullopt},
        {"+K", std::nullopt},
        {"Ctrl+Plus", std::nullopt},
        {"Mod+k", std::nullopt},
        {"Mod+ K", std::nullopt},
        {"Bogus+K", std::nullopt},
        {"+", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseChord(c.text), c.chord) << '"' << c.text << '"';
}

TEST(ChordLabels, FollowTheDesktopOrder) {
    struct Case {
        Chord chord;
        const char* label;
    };
    // Mod is shown as Ctrl, and Ctrl as Super. The label has a fixed order of Super, Ctrl, Alt,
    // Shift, whatever order the text used, and a missing key shows as a question mark.
    const Case cases[] = {
        {chord("Mod+Alt+N"), "Ctrl+Alt+N"},    {chord("Shift+Left"), "Shift+\u2190"},
        {{Key::NoKey, kModCommand}, "Ctrl+?"}, {chord("Shift+Alt+Mod+Ctrl+Delete"), "Super+Ctrl+Alt+Shift+Del"},
        {chord("Ctrl+S"), "Super+S"},          {chord("Space"), "Space"},
    };
    for (const Case& c : cases) EXPECT_EQ(chordLabel(c.chord), c.label);
}

TEST_F(Shortcuts, KeyPressesMatchDirectlyBeforeShiftExtends) {
    bool extended = false;
    // No command holds Shift+S itself, so Shift is set aside, S finds props.scale, and the flag
    // reports the extension.
    EXPECT_EQ(matchShortcut(letter('S'), kModShift, &extended), "props.scale");
    EXPECT_TRUE(extended);
    // Mod+Shift+S is a chord of its own, so the direct match wins and the flag goes back to false.
    EXPECT_EQ(matchShortcut(letter('S'), kModCommand | kModShift, &extended), "file.saveAs");
    EXPECT_FALSE(extended);
    // Bits outside the four modifiers are ignored in a key press, so this still counts as Mod+S.
    EXPECT_EQ(matchShortcut(letter('S'), kModCommand | 0x100 | 0x4000, &extended), "file.save");
    EXPECT_EQ(matchShortcut(letter('S'), kModShift), "props.scale");  // no flag wanted
    EXPECT_EQ(matchShortcut(Key::F1, 0, &extended), std::nullopt);
    EXPECT_EQ(matchShortcut(Key::F1, kModShift, &extended), std::nullopt);
    EXPECT_FALSE(extended);
    // Shift extends only the Shift-extending commands: Shift+V is no tool.
    EXPECT_EQ(matchShortcut(letter('V'), kModShift), std::nullopt);
    EXPECT_TRUE(shortcutMatches("file.save", letter('S'), kModCommand | 0x200));
    // An extra real modifier does make a difference, unlike the stray bit above.
    EXPECT_FALSE(shortcutMatches("file.save", letter('S'), kModCommand | kModShift));

    // Once a command holds Shift+S directly, it goes before the Shift extension of props.scale.
    setShortcutKeys("comp.marker", {chord("Shift+S")});
    EXPECT_EQ(matchShortcut(letter('S'), kModShift, &extended), "comp.marker");
    EXPECT_FALSE(extended);
    // M left the marker, so a bare M runs nothing.
    EXPECT_EQ(matchShortcut(letter('M'), 0), std::nullopt);
}

TEST_F(Shortcuts, TakingAChordWritesBothCommands) {
    // The result lists the labels of the commands that lost a chord, here the one that held
    // Mod+Shift+S.
    EXPECT_EQ(setShortcutKeys("file.save", {chord("Mod+Shift+S")}), std::vector<std::string>{"Save As"});
    // The loser is written with an empty list. Without that entry its default chord would return
    // at the next load and clash with file.save.
    EXPECT_EQ(readAll(file),
              "{\n"
              "  \"file.save\": [\n"
              "    \"Mod+Shift+S\"\n"
              "  ],\n"
              "  \"file.saveAs\": []\n"
              "}");
    EXPECT_TRUE(shortcutChanged("file.saveAs"));
    EXPECT_TRUE(shortcutKeys("file.saveAs").empty());
    EXPECT_EQ(shortcutLabel("file.saveAs"), "");

    // Reset gives file.save its Mod+S back, but the chord it had taken does not return to
    // file.saveAs, whose empty override stays.
    resetShortcut("file.save");
    EXPECT_EQ(shortcutKeys("file.save"), std::vector<Chord>{chord("Mod+S")});
    EXPECT_FALSE(shortcutChanged("file.save"));
    EXPECT_TRUE(shortcutKeys("file.saveAs").empty());
    EXPECT_EQ(readAll(file), "{\n  \"file.saveAs\": []\n}");
    // The file is replaced whole; nothing is left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(file.parent_path()), fs::directory_iterator()), 1);

    resetShortcut("no.such");  // not in the table: nothing
    EXPECT_FALSE(shortcutChanged("no.such"));
}

TEST_F(Shortcuts, DefaultsInTheirOrderDropTheOverride) {
    const std::vector<Chord> defaults = findShortcut("layer.split")->defaults;
    // The same chords in another order still count as a change, because the first one is the one
    // shown in the label.
    setShortcutKeys("layer.split", {defaults[1], defaults[0]});
    EXPECT_TRUE(shortcutChanged("layer.split"));
    EXPECT_EQ(shortcutLabel("layer.split"), "Ctrl+Shift+D");
    setShortcutKeys("layer.split", defaults);
    EXPECT_FALSE(shortcutChanged("layer.split"));
    // A command that gets back exactly its defaults by losing a chord drops
    // its override too.
    setShortcutKeys("edit.delete", {chord("Delete"), chord("Backspace"), chord("X"), chord("C")});
    // The default list was C and then Mod+Shift+D. Losing C to edit.delete leaves the second chord
    // alone.
    EXPECT_EQ(shortcutKeys("layer.split"), std::vector<Chord>{chord("Mod+Shift+D")});
    setShortcutKeys("edit.delete", findShortcut("edit.delete")->defaults);
    // Freeing C does not hand it back, so the defaults are set again, and equal lists drop the
    // override.
    setShortcutKeys("layer.split", defaults);
    EXPECT_FALSE(shortcutChanged("layer.split"));
    EXPECT_FALSE(shortcutChanged("edit.delete"));
    // The list is kept as given, repeats too; ids outside the table too.
    setShortcutKeys("ext.later.go", {chord("F5"), chord("F5")});
    EXPECT_EQ(shortcutKeys("ext.later.go").size(), 2u);

    resetAllShortcuts();
    EXPECT_EQ(readAll(file), "{}");
    EXPECT_FALSE(shortcutChanged("ext.later.go"));
}

TEST_F(Shortcuts, ExtensionCommandsComeAndGoByTheirOwnPrefix) {
    std::string conflict;
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.run", "Run", "A", chord("Mod+Alt+Shift+J"), &conflict));
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.stop", "Stop", "A"));
    EXPECT_TRUE(addExtensionShortcut("a.b", "ext.a.b.go", "Go", "A B", chord("F5")));
    // 51 built-in commands and the three added above.
    ASSERT_EQ(shortcutDefs().size(), 54u);
    EXPECT_EQ(matchShortcut(letter('J'), kModCommand | kModOption | kModShift), "ext.a.run");
    EXPECT_EQ(matchShortcut(functionKey(5), 0), "ext.a.b.go");

    // Taken: refused with the holder's label and added without a chord.
    EXPECT_FALSE(addExtensionShortcut("a", "ext.a.save", "Save Too", "A", chord("Mod+S"), &conflict));
    EXPECT_EQ(conflict, "Save");
    EXPECT_TRUE(shortcutKeys("ext.a.save").empty());
    EXPECT_EQ(matchShortcut(letter('S'), kModCommand), "file.save");
    // Compared on all bits: Mod+S with a high bit is free.
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.odd", "Odd", "A", Chord{letter('S'), kModCommand | 0x100}));

    // Added again: the label changes in place.
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.run", "Run Now", "A", chord("Mod+Alt+Shift+J")));
    // The command keeps its place at index 51, right after the built-in ones, and no second entry
    // is made.
    EXPECT_EQ(shortcutDefs()[51].label, "Run Now");
    EXPECT_EQ(shortcutDefs()[51].id, "ext.a.run");

    // Prefixes that name no extension remove nothing; built-ins always stay.
    const std::size_t before = shortcutDefs().size();
    // These are built-in ids or prefixes, a bare "ext.", an extension that was not added, and
    // "ext.a.b", which lacks the closing dot and is no command's full id either.
    for (const char* prefix : {"file.", "ext.", "ext.a.b", "ext.", "ext.c.", "file.save"}) {
        removeExtensionShortcuts(prefix);
        EXPECT_EQ(shortcutDefs().size(), before) << prefix;
    }

    // "a" goes; "a.b", whose ids also start with "ext.a.", stays.
    removeExtensionShortcuts("ext.a.");
    // Of 56 commands, the four of "a" go: run, stop, save and odd. That leaves the 51 built-in
    // ones and ext.a.b.go, which moves up to index 51.
    ASSERT_EQ(shortcutDefs().size(), 52u);
    EXPECT_EQ(shortcutDefs()[51].id, "ext.a.b.go");
    EXPECT_EQ(matchShortcut(letter('J'), kModCommand | kModOption | kModShift), std::nullopt);

    // By id only that command.
    EXPECT_TRUE(addExtensionShortcut("a.b", "ext.a.b.back", "Back", "A B"));
    // A full id removes just its own command, so one added and one removed keep the count at 52.
    removeExtensionShortcuts("ext.a.b.go");
    ASSERT_EQ(shortcutDefs().size(), 52u);
    EXPECT_EQ(shortcutDefs()[51].id, "ext.a.b.back");
}

TEST_F(Shortcuts, AnOverrideOutlivesItsExtensionCommand) {
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.run", "Run", "A", chord("F6")));
    setShortcutKeys("ext.a.run", {chord("F7")});
    removeExtensionShortcuts("ext.a.");
    EXPECT_EQ(findShortcut("ext.a.run"), nullptr);
    EXPECT_EQ(matchShortcut(functionKey(7), 0), std::nullopt);
    // The override stays in the file although its command has left the table and its key runs
    // nothing.
    EXPECT_NE(readAll(file).find("\"ext.a.run\""), std::string::npos);

    // Added again with its default F6, the command takes up the stored F7 instead, and F6 stays
    // free.
    EXPECT_TRUE(addExtensionShortcut("a", "ext.a.run", "Run", "A", chord("F6")));
    EXPECT_EQ(matchShortcut(functionKey(7), 0), "ext.a.run");
    EXPECT_EQ(matchShortcut(functionKey(6), 0), std::nullopt);
    // Reset gives the command its default again.
    resetShortcut("ext.a.run");
    EXPECT_EQ(matchShortcut(functionKey(6), 0), "ext.a.run");
}

TEST_F(Shortcuts, LoadingKeepsWhatItCanUse) {
    fs::create_directories(file.parent_path());
    // One case a line: a list with a single usable entry, a list with none, a value that is no
    // list, an unknown id, an extension id not yet added, and an empty list.
    writeAll(file, R"({
  "file.save": [5, "Bogus+K", "Mod+J", null, ["Mod+L"]],
  "file.open": [7, "mod+O"],
  "edit.copy": "Mod+C",
  "no.such": ["F2"],
  "ext.later.go": ["F3"],
  "comp.new": []
})");
    loadShortcuts();
    // The number, the unknown modifier, the null and the nested list are skipped one by one, so
    // Mod+J survives alone.
    EXPECT_EQ(shortcutKeys("file.save"), std::vector<Chord>{chord("Mod+J")});
    // A list whose entries are all unusable still counts as an override and leaves the command
    // without keys.
    EXPECT_TRUE(shortcutChanged("file.open"));
    EXPECT_TRUE(shortcutKeys("file.open").empty());
    // A plain string in place of a list is ignored, so the command keeps its defaults.
    EXPECT_FALSE(shortcutChanged("edit.copy"));
    EXPECT_FALSE(shortcutChanged("no.such"));
    EXPECT_EQ(shortcutKeys("ext.later.go"), std::vector<Chord>{chord("F3")});
    // An empty list is a valid choice and means no keys, which is why Mod+N matches nothing below.
    EXPECT_TRUE(shortcutKeys("comp.new").empty());
    EXPECT_EQ(matchShortcut(letter('N'), kModCommand), std::nullopt);

    // The unknown id is gone at the next write; the extension's stays.
    setShortcutKeys("file.quit", {chord("Mod+Alt+Q")});
    const std::string written = readAll(file);
    EXPECT_EQ(written.find("no.such"), std::string::npos);
    EXPECT_NE(written.find("\"ext.later.go\""), std::string::npos);
    // Reading the file back shows that the new chord and the earlier override both survive a
    // write.
    loadShortcuts();
    EXPECT_EQ(shortcutLabel("file.quit"), "Ctrl+Alt+Q");
    EXPECT_EQ(shortcutKeys("file.save"), std::vector<Chord>{chord("Mod+J")});
}

TEST_F(Shortcuts, DamagedFilesGiveTheDefaults) {
    fs::create_directories(file.parent_path());
    // A damaged file is refused as a whole: where a readable Mod+J entry is present, it is not
    // picked up either.
    const char* damaged[] = {
        "{\"file.save\": [\"Mod+J\"]",           // cut short
        "[{\"file.save\": [\"Mod+J\"]}]",        // an array at the top
        "{\"file.save\": [\"Mod+J\"]} // note",  // comments are not JSON
        "\"file.save\"",
        "",
        "{\"file.save\": [\"Mod+J\"], \"\xff\": [\"\xfe\"]}",  // bytes that are not UTF-8
    };
    for (const char* text : damaged) {
        // An override is set first, so that finding the default afterwards proves the load cleared
        // it. This call also writes the file, so the damaged text has to be written after it.
        setShortcutKeys("file.save", {chord("Mod+Alt+S")});
        writeAll(file, text);
        loadShortcuts();
        EXPECT_EQ(shortcutLabel("file.save"), "Ctrl+S") << text;
        EXPECT_FALSE(shortcutChanged("file.save")) << text;
    }
    // A folder where the file should be: nothing read, nothing written.
    fs::remove(file);
    // The plain file has to go first, or the folder could not take its name.
    fs::create_directories(file);
    loadShortcuts();
    EXPECT_EQ(shortcutLabel("file.save"), "Ctrl+S");
    setShortcutKeys("file.save", {chord("Mod+Alt+S")});
    // The change holds in memory even though it cannot be saved, and the folder stays untouched.
    EXPECT_EQ(shortcutLabel("file.save"), "Ctrl+Alt+S");
    EXPECT_TRUE(fs::is_directory(file));
}

}  // namespace
}  // namespace oxle::app
