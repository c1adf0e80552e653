/*
 * Drives one open shortcuts dialog through synthetic mouse, key, text and wheel events, and checks
 * the rows it paints, its messages and the stored shortcuts. The tests find their targets in the
 * dialog's hits, so the input helpers paint after an event and the tests look a chip up again
 * before each use. Recording takes two steps: a press on a chip starts it, which the record
 * helpers check, and the next key event supplies the chord. The shortcuts themselves are shared by
 * the whole process, so set-up loads them from a file of the test's own and tear-down resets them.
 */
#include "app/dialogs/shortcuts_dialog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/state/shortcuts.h"
#include "support/temp_folder.h"
#include "ui/button.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/root.h"
#include "ui/text_field.h"
#include "ui/widget_probe.h"

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using platform::Key;
using platform::kModCommand;
using platform::kModShift;
using ui::test::press;
using ui::test::release;

// The letter keys and F1 to F8 follow each other in the key codes.
Key letter(char c) {
    // Expects a capital from A to Z: 'K' - 'A' is 10, so letter('K') is the code ten after Key::A.
    return static_cast<Key>(static_cast<std::uint32_t>(Key::A) + static_cast<std::uint32_t>(c - 'A'));
}
Key functionKey(int n) {
    // n counts from 1, so functionKey(2) is F1 plus one.
    return static_cast<Key>(static_cast<std::uint32_t>(Key::F1) + static_cast<std::uint32_t>(n - 1));
}

// Text that does not parse gives a default Chord instead of a failure here, so a misspelt chord
// shows up in the comparison that uses it.
Chord chord(const char* text) { return parseChord(text).value_or(Chord{}); }

// A root with one shortcuts dialog open and painted, the shortcuts on their
// defaults and their file in a temporary folder.
class ShortcutsDialogTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string error;
        // The fonts have to be there before the first paint in SetUp; loading them once serves the
        // whole suite.
        ASSERT_TRUE(ui::initFonts(OXLE_TEST_FONTS_DIR, &error)) << error;
    }
    void SetUp() override {
        // The test's name is part of the path, so no test reads shortcuts that another one saved.
        const fs::path file = oxle::testing::processTempFolder("oxle_shortcuts_dialog_") /
                              ::testing::UnitTest::GetInstance()->current_test_info()->name() / "shortcuts.json";
        ::setenv("OXLE_SHORTCUTS_FILE", file.c_str(), 1);
        // Must follow the setenv, or the load would look at a file other than the test's own.
        loadShortcuts();
        root.setContent(std::make_unique<ui::Widget>());
        root.setSize(1000, 800);
        auto owned = std::make_unique<ShortcutsDialog>();
        // The root takes ownership in openPopup. Treat this pointer as dead once the popup has
        // closed; after that the tests ask open() alone.
        dialog = owned.get();
        dialog->centerIn({0, 0, 1000, 800});
        root.openPopup(std::move(owned), true);
        paint();
    }
    void TearDown() override {
        // Done while the variable still names the test's file, in case the reset writes to it.
        resetAllShortcuts();
        ::unsetenv("OXLE_SHORTCUTS_FILE");
    }

    void paint() { root.paint(canvas.context(), 1); }
    bool open() const { return !root.popups().empty(); }
    void click(ui::Point p) {
        root.dispatch(press(p.x, p.y));
        root.dispatch(release(p.x, p.y));
        paint();
    }
    void key(Key k, std::uint32_t mods = 0) {
        platform::Event e = ui::test::key(k);
        e.mods = mods;
        root.dispatch(e);
        // The key may have closed the dialog, and then there are no hits to bring up to date.
        if (open()) paint();
    }
    // The click gives the search field the focus, which the text event needs. The text is added to
    // what the field holds, so a caller that wants a fresh filter clears it first.
    void type(const std::string& text) {
        click(center(dialog->search->bounds));
        root.dispatch(ui::test::text(text));
        paint();
    }
    static ui::Point center(const ui::Rect& r) { return {(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // The hits of a command: its add chip, chord chips and reset icon.
    const ShortcutsDialog::Hit* hit(const std::string& id, std::int32_t slot, bool add = false,
                                    bool reset = false) const {
        // The slot is compared for chord chips alone; an add chip or reset icon is found by its
        // flag and id. The result points into dialog->hits, so copy the rectangle if it has to
        // outlive a paint.
        for (const ShortcutsDialog::Hit& h : dialog->hits) {
            if (h.id == id && h.add == add && h.reset == reset && (add || reset || h.slot == slot)) return &h;
        }
        return nullptr;
    }
    const ShortcutsDialog::Hit* addChip(const std::string& id) const { return hit(id, -1, true); }
    const ShortcutsDialog::Hit* resetIcon(const std::string& id) const { return hit(id, -1, false, true); }
    // The rows in paint order, with the top of each.
    std::vector<std::pair<std::string, float>> rows() const {
        std::vector<std::pair<std::string, float>> out;
        for (const ShortcutsDialog::Hit& h : dialog->hits) {
            // One add chip stands for one row. It sits 4 below the row's top, hence the
            // subtraction: a chip at 36 means a row at 32.
            if (h.add) out.emplace_back(h.id, h.rect.top - 4);
        }
        return out;
    }
    // A failed ASSERT leaves this helper but not the test that called it, so later failures in the
    // same test may just follow from the first.
    void recordAdd(const std::string& id) {
        ASSERT_NE(addChip(id), nullptr) << id;
        click(center(addChip(id)->rect));
        ASSERT_EQ(dialog->recordingId, id);
        // Slot -1 means that the chord will be added, not put in place of an existing one.
        ASSERT_EQ(dialog->recordingSlot, -1);
    }
    void recordSlot(const std::string& id, std::int32_t slot) {
        ASSERT_NE(hit(id, slot), nullptr) << id;
        click(center(hit(id, slot)->rect));
        ASSERT_EQ(dialog->recordingId, id);
        ASSERT_EQ(dialog->recordingSlot, slot);
    }

    ui::Root root;
    ui::Canvas canvas{1000, 800};
    ShortcutsDialog* dialog = nullptr;
};

TEST_F(ShortcutsDialogTest, FiltersRowsAndRepeatsInterruptedHeadings) {
    const float top = dialog->listRect().top;
    // Unfiltered: "Tools", then "View", then "Tools" again, each heading 32
    // above its first row.
    std::vector<std::pair<std::string, float>> all = rows();
    // This counts the whole command table, so adding or removing a command changes it and may move
    // the index of tool.pen below.
    ASSERT_EQ(all.size(), 51u);
    EXPECT_EQ(all.front(), (std::pair<std::string, float>{"file.newProject", top + 32}));
    const std::size_t pen = 48;
    ASSERT_EQ(all[pen].first, "tool.pen");
    // Rows under one heading are 30 apart; a heading between two rows adds its 32, which gives the
    // 62 of the next two checks.
    EXPECT_EQ(all[pen].second - all[pen - 1].second, 30);
    EXPECT_EQ(all[pen + 1].second - all[pen].second, 62);      // View
    EXPECT_EQ(all[pen + 2].second - all[pen + 1].second, 62);  // Tools again

    // Filtered: one heading above rows that follow each other; the filter
    // ignores ASCII case and also matches chord labels.
    using Row = std::pair<std::string, float>;
    const struct {
        const char* filter;
        std::vector<Row> rows;
    } cases[] = {
        {"save", {{"file.save", top + 32}, {"file.saveAs", top + 62}}},
        {"TOOLS", {{"tool.select", top + 32}, {"tool.pen", top + 62}, {"tool.rippleCut", top + 92}}},
        {"ctrl+alt+shift", {{"layer.newCamera", top + 32}, {"layer.newLight", top + 62}}},
    };
    for (const auto& c : cases) {
        // Without this the filters would run together, as type() adds to the field.
        dialog->search->edit.clear();
        type(c.filter);
        EXPECT_EQ(rows(), c.rows) << c.filter;
    }
}

TEST_F(ShortcutsDialogTest, RecordingTheAddChipTakesTheChordFromItsHolder) {
    recordAdd("file.save");
    key(letter('K'), kModCommand);  // Mod+K
    // The added chord goes behind the ones the command had, so Mod+S stays in slot 0 and Mod+K
    // gets slot 1.
    EXPECT_EQ(shortcutKeys("file.save"), (std::vector<Chord>{chord("Mod+S"), chord("Mod+K")}));
    EXPECT_EQ(dialog->message, "Ctrl+K was taken from Composition Settings");
    EXPECT_TRUE(dialog->recordingId.empty());
    // The former holder lost its one chord: no chip in slot 0, but it keeps its add chip and gains
    // a reset icon, since it now differs from its default.
    EXPECT_NE(addChip("comp.settings"), nullptr);
    EXPECT_NE(resetIcon("comp.settings"), nullptr);
    EXPECT_EQ(hit("comp.settings", 0), nullptr);
    EXPECT_NE(hit("file.save", 1), nullptr);

    // A chord the command has already changes nothing, and says nothing.
    recordAdd("file.open");
    key(letter('O'), kModCommand);
    EXPECT_FALSE(shortcutChanged("file.open"));
    // The message about Ctrl+K from the first recording must be gone as well.
    EXPECT_EQ(dialog->message, "");
}

TEST_F(ShortcutsDialogTest, BackspaceRemovesOrBecomesAChord) {
    // Hits exist for rows outside the visible part too: 51 rows of 30 are taller than the 800 of
    // the root. Filtering first makes sure a click can reach this row.
    type("split");
    recordSlot("layer.split", 0);
    // While a chord chip records, a bare Backspace deletes that chord, which leaves the second of
    // the two defaults.
    key(Key::Backspace);
    EXPECT_EQ(shortcutKeys("layer.split"), std::vector<Chord>{chord("Mod+Shift+D")});

    // On the add chip a bare Backspace is a chord, taken from Delete.
    recordAdd("layer.split");
    key(Key::Backspace);
    EXPECT_EQ(shortcutKeys("layer.split"), (std::vector<Chord>{chord("Mod+Shift+D"), chord("Backspace")}));
    EXPECT_EQ(dialog->message, "Backspace was taken from Delete");

    // With Shift held, Backspace is an ordinary chord again and replaces the one in slot 1 where
    // it stands.
    recordSlot("layer.split", 1);
    key(Key::Backspace, kModShift);
    EXPECT_EQ(shortcutKeys("layer.split"), (std::vector<Chord>{chord("Mod+Shift+D"), chord("Shift+Backspace")}));
    recordSlot("layer.split", 0);
    // Delete removes a chord just as Backspace does.
    key(Key::Delete, 0x100);  // bits above the low four are not modifiers
    EXPECT_EQ(shortcutKeys("layer.split"), std::vector<Chord>{chord("Shift+Backspace")});
}

TEST_F(ShortcutsDialogTest, EscapeCancelsThenCloses) {
    recordSlot("file.save", 0);
    // An event without a key must not end the recording.
    key(Key::NoKey);
    EXPECT_EQ(dialog->recordingId, "file.save");
    // Escape cancels even with a modifier held, so Mod+Escape is not recorded as a chord.
    key(Key::Escape, kModCommand);
    EXPECT_TRUE(open());
    EXPECT_TRUE(dialog->recordingId.empty());
    EXPECT_EQ(shortcutKeys("file.save"), std::vector<Chord>{chord("Mod+S")});
    EXPECT_FALSE(shortcutChanged("file.save"));
    // With no recording left to cancel, the same key now closes the dialog.
    key(Key::Escape);
    EXPECT_FALSE(open());
}

TEST_F(ShortcutsDialogTest, EnterClosesOnlyWithAnEmptySearch) {
    type("save");
    key(Key::Enter);
    EXPECT_TRUE(open());
    dialog->search->edit.clear();
    click(center(dialog->listRect()));  // the search lets go of the focus
    key(Key::Enter);
    EXPECT_FALSE(open());
}

TEST_F(ShortcutsDialogTest, ResetsSayWhatTheyDid) {
    recordAdd("file.save");
    key(functionKey(2));
    ASSERT_NE(resetIcon("file.save"), nullptr);
    // Copied, because the reset repaints and the hit is looked up anew. The add chip must not
    // shift sideways when the reset icon beside it goes away.
    const ui::Rect chipBefore = addChip("file.save")->rect;
    click(center(resetIcon("file.save")->rect));
    EXPECT_EQ(dialog->message, "Save is back to its default");
    EXPECT_FALSE(shortcutChanged("file.save"));
    EXPECT_EQ(resetIcon("file.save"), nullptr);
    const ui::Rect chipAfter = addChip("file.save")->rect;
    EXPECT_EQ(chipAfter.left, chipBefore.left);
    EXPECT_EQ(chipAfter.right, chipBefore.right);

    // A press on no chip ends a recording.
    recordAdd("file.open");
    // 30 from the left edge, at the height of the row's chips, lies on the row but on none of its
    // chips.
    click({dialog->listRect().left + 30, addChip("file.open")->rect.top + 10});
    EXPECT_TRUE(dialog->recordingId.empty());

    // Changed behind the dialog's back, with a recording left running on another command: the
    // button has to undo the one and end the other.
    setShortcutKeys("edit.copy", {chord("F3")});
    recordAdd("file.quit");
    click(center(dialog->resetAll->bounds));
    EXPECT_EQ(dialog->message, "All shortcuts are back to their defaults");
    EXPECT_FALSE(shortcutChanged("edit.copy"));
    EXPECT_TRUE(dialog->recordingId.empty());
    click(center(dialog->done->bounds));
    EXPECT_FALSE(open());
}

TEST_F(ShortcutsDialogTest, ScrollingStopsAtTheEndAndSearchingScrollsUp) {
    const ui::Rect list = dialog->listRect();
    // Far more than the content holds, so the scroll stops at contentHeight less the visible
    // height.
    root.dispatch(ui::test::wheel(list.left + 20, list.top + 20, 0, -1000));
    paint();
    EXPECT_GT(dialog->scroll, 0);
    EXPECT_FLOAT_EQ(dialog->scroll, dialog->contentHeight - list.height());
    // At the end, the last row's 30 and a margin of 8 finish exactly at the list's bottom edge.
    EXPECT_EQ(rows().back().second + 30 + 8, list.bottom);
    type("s");
    EXPECT_EQ(dialog->scroll, 0);
}

}  // namespace
}  // namespace oxle::app
