// The keyboard shortcut table: the built-in commands with their default
// chords, the user's changes to them (kept in shortcuts.json), the commands
// extensions add while they run, chord texts and labels, and the matching of
// a key press to a command.
// Thread rule: UI thread only; only the first-use construction of the tables
// is guarded, so it happens once.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/event.h"

namespace oxle::app {

// One key chord: a key and the modifier bits of platform/event.h (1 Shift,
// 2 Ctrl, 4 Alt, 8 Mod). Only the low four bits take part in matching.
struct Chord {
    platform::Key key = platform::Key::NoKey;
    std::uint32_t mods = 0;

    bool operator==(const Chord&) const = default;
};

// One command of the table. Its texts live as long as the program: literals
// for the built-in commands, copies in a store that only grows for the
// extension commands.
struct ShortcutDef {
    std::string_view id;  // dotted lower camel case, "file.save"
    std::string_view label;
    std::string_view category;
    std::vector<Chord> defaults;
    bool shiftExtends = false;  // also matches its chords with Shift added
    // The extension that added the command; empty for the built-in ones.
    std::string_view extension;
};

// The command table: the built-in commands in their fixed order, then the
// extension commands in the order they were added. Appending never moves
// the entries before.
const std::deque<ShortcutDef>& shortcutDefs();
// The first command with the id; null when there is none. Valid until the
// table changes.
const ShortcutDef* findShortcut(std::string_view id);

// The chords in force: the user's override when there is one, else the
// command's defaults, else none. Valid until the table or the overrides
// change.
const std::vector<Chord>& shortcutKeys(std::string_view id);
// Whether the user changed the command's chords.
bool shortcutChanged(std::string_view id);

// A chord text: modifier tokens "Shift", "Ctrl", "Alt" and "Mod" in any
// order, joined by "+", before one key token ("Mod+Shift+S", "Escape").
// Case matters; nothing for any other text.
std::optional<Chord> parseChord(std::string_view text);
// The key's token in chord texts; empty when it has none.
std::string keyToken(platform::Key key);
// The key as labels show it ("Esc", "←", "S"); "?" when it has no name.
std::string keyName(platform::Key key);
// A chord as shown to people: "Super+" (the Ctrl token), "Ctrl+" (Mod),
// "Alt+", "Shift+" in this order, then the key's name: "Ctrl+Alt+N".
std::string chordLabel(const Chord& chord);
// The label of the command's first chord in force; empty when it has none.
std::string shortcutLabel(std::string_view id);

// The command a key press runs. A direct match wins; failing that, a press
// with Shift matches a Shift-extending command on its chord without Shift,
// and `shiftExtended` (when given; set false first) tells so.
std::optional<std::string> matchShortcut(platform::Key key, std::uint32_t mods, bool* shiftExtended = nullptr);
// Whether one of the command's chords in force is the key press.
bool shortcutMatches(std::string_view id, platform::Key key, std::uint32_t mods);

// Gives the command exactly these chords, takes them from every other
// command, writes the file and returns the labels of the commands that lost
// a chord, in table order.
std::vector<std::string> setShortcutKeys(std::string_view id, std::vector<Chord> chords);
// The table command's default chords again (taken from others as above).
void resetShortcut(std::string_view id);
// Drops every change and writes the file.
void resetAllShortcuts();

// Adds the command "ext." + extension + "." + command id of an extension, or
// updates its label and category when it is there. A chord that another
// command holds is refused: false, that command's label in `conflict`, and
// the command is added without a chord. The user's override of the command,
// kept from earlier, stays in force.
bool addExtensionShortcut(std::string_view extension, std::string_view id, std::string_view label,
                          std::string_view category, std::optional<Chord> chord = std::nullopt,
                          std::string* conflict = nullptr);
// Removes extension commands: given "ext." + extension id + ".", all that
// extension added (not those of another extension whose id merely starts
// the same); given a full id, that command. Built-in commands stay. The
// user's overrides stay, for when the commands come back.
void removeExtensionShortcuts(std::string_view idOrPrefix);

// The file is OXLE_SHORTCUTS_FILE when set, else shortcuts.json in the
// preferences folder.
// Replaces the overrides by the file's; a missing or damaged file gives
// none, bad members and chord texts are skipped one by one.
void loadShortcuts();
// Writes the overrides, replacing the file whole; a failure goes to the
// session log only.
void saveShortcuts();

}  // namespace oxle::app
