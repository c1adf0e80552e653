/*
 * Resolves key presses to command ids and lets the user rebind them. Two tables carry the state:
 * the command list from allDefs, with built-ins first and extension commands behind them, and the
 * overrides map, keyed by id, which shortcutKeys consults before a command's defaults. Matching,
 * labels and conflict checks read chords through shortcutKeys, so they agree on what is in force.
 * Rebinding edits only the overrides and then writes them out as JSON, while extension commands
 * come and go in the list without touching the overrides. loadShortcuts fills the overrides and
 * can run before extensions register.
 */
#include "app/state/shortcuts.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "base/atomic_write.h"
#include "base/file_read.h"
#include "platform/folders.h"
#include "platform/session_log.h"

namespace oxle::app {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using platform::Key;

constexpr std::uint32_t kShift = platform::kModShift;
constexpr std::uint32_t kCtrl = platform::kModControl;
constexpr std::uint32_t kAlt = platform::kModOption;
constexpr std::uint32_t kMod = platform::kModCommand;
// The four bits that take part in matching, 1 + 2 + 4 + 8 = 15. A press is masked with this before
// it is compared, because Chord equality is exact and one extra bit would defeat it.
constexpr std::uint32_t kMatchedBits = kShift | kCtrl | kAlt | kMod;
constexpr std::string_view kExtensionIds = "ext.";
constexpr std::string_view kFileName = "shortcuts.json";

// One record of the key-name table: the key, its token in chord texts and
// its name in labels.
struct KeyRecord {
    Key key = Key::NoKey;
    std::string_view token;
    std::string_view name;
};

// The table is built once and not changed afterwards, so the record pointers handed out by
// recordOf stay valid. Tokens are what chord texts are parsed from and written with, so changing
// one makes chords already saved under the old token unreadable; names only affect labels.
const std::vector<KeyRecord>& keyNames() {
    static std::once_flag once;
    static std::vector<KeyRecord> table;
    std::call_once(once, [] {
        table = {
            {Key::Escape, "Escape", "Esc"},
            {Key::Space, "Space", "Space"},
            {Key::Enter, "Enter", "Enter"},
            {Key::Delete, "Delete", "Del"},
            {Key::Backspace, "Backspace", "Backspace"},
            {Key::Left, "Left", "\u2190"},
            {Key::Right, "Right", "\u2192"},
            {Key::Up, "Up", "\u2191"},
            {Key::Down, "Down", "\u2193"},
            {Key::Home, "Home", "Home"},
            {Key::End, "End", "End"},
            {Key::PageUp, "PageUp", "PgUp"},
            {Key::PageDown, "PageDown", "PgDn"},
        };
        static constexpr std::array<std::string_view, 8> kLowF = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
        // Relies on F1 to F8 being consecutive Key values: i = 2 gives F1 + 2, paired with "F3".
        for (std::size_t i = 0; i < kLowF.size(); ++i) {
            table.push_back({static_cast<Key>(static_cast<std::uint32_t>(Key::F1) + i), kLowF[i], kLowF[i]});
        }
        const KeyRecord rest[] = {
            {Key::F9, "F9", "F9"},
            {Key::F10, "F10", "F10"},
            {Key::F11, "F11", "F11"},
            {Key::F12, "F12", "F12"},
            {Key::Slash, "Slash", "/"},
            {Key::Tab, "Tab", "Tab"},
            {Key::Minus, "Minus", "-"},
            {Key::Equals, "Equals", "="},
            {Key::Comma, "Comma", ","},
            {Key::Period, "Period", "."},
            {Key::Semicolon, "Semicolon", ";"},
            {Key::Apostrophe, "Apostrophe", "'"},
            {Key::LeftBracket, "LeftBracket", "["},
            {Key::RightBracket, "RightBracket", "]"},
            {Key::Backslash, "Backslash", "\\"},
            {Key::Grave, "Grave", "`"},
            {Key::Insert, "Insert", "Ins"},
        };
        table.insert(table.end(), std::begin(rest), std::end(rest));
        static constexpr std::string_view kLetters = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        // The letters must be consecutive in Key as well: i = 3 gives A + 3 and the one-character
        // view "D". The views point into a string literal, so they outlive this lambda.
        for (std::size_t i = 0; i < kLetters.size(); ++i) {
            table.push_back({static_cast<Key>(static_cast<std::uint32_t>(Key::A) + i), kLetters.substr(i, 1),
                             kLetters.substr(i, 1)});
        }
        static constexpr std::string_view kDigits = "0123456789";
        // Digits count up from Num0 in the same way, so i = 7 pairs Num0 + 7 with "7".
        for (std::size_t i = 0; i < kDigits.size(); ++i) {
            table.push_back({static_cast<Key>(static_cast<std::uint32_t>(Key::Num0) + i), kDigits.substr(i, 1),
                             kDigits.substr(i, 1)});
        }
    });
    return table;
}

const KeyRecord* recordOf(Key key) {
    for (const KeyRecord& record : keyNames()) {
        if (record.key == key) return &record;
    }
    return nullptr;
}

// Zero means the token is no modifier, which chordFromToken takes as a reason to reject the whole
// text. The comparison is case-sensitive.
std::uint32_t modifierBit(std::string_view token) {
    if (token == "Shift") return kShift;
    if (token == "Ctrl") return kCtrl;
    if (token == "Alt") return kAlt;
    if (token == "Mod") return kMod;
    return 0;
}

// The parser behind parseChord: modifier tokens up to the last "+" that has
// something after it, then one whole key token.
std::optional<Chord> chordFromToken(std::string_view text) {
    std::uint32_t mods = 0;
    // Each round strips one modifier. "Mod+Shift+S" first yields bit 8 and leaves "Shift+S", then
    // bit 1 and leaves "S", so mods ends as 9. A repeated modifier sets the same bit again and
    // changes nothing.
    while (true) {
        const std::size_t plus = text.find('+');
        // A "+" at the very end is left in the key token instead of being cut off, so "Shift+" is
        // looked up whole, matches no key and gives nothing.
        if (plus == std::string_view::npos || plus + 1 == text.size()) break;
        const std::uint32_t bit = modifierBit(text.substr(0, plus));
        if (bit == 0) return std::nullopt;
        mods |= bit;
        text.remove_prefix(plus + 1);
    }
    for (const KeyRecord& record : keyNames()) {
        if (record.token == text) return Chord{record.key, mods};
    }
    return std::nullopt;
}

// The chord as shortcuts.json writes it; empty for a key without a token.
std::string chordText(const Chord& chord) {
    const KeyRecord* record = recordOf(chord.key);
    if (!record) return {};
    std::string text;
    // The fixed order Mod, Ctrl, Alt, Shift gives each chord a single spelling, whatever order it
    // was typed in: "Shift+Mod+S" is written back as "Mod+Shift+S". Bits outside these four are
    // not written.
    if (chord.mods & kMod) text += "Mod+";
    if (chord.mods & kCtrl) text += "Ctrl+";
    if (chord.mods & kAlt) text += "Alt+";
    if (chord.mods & kShift) text += "Shift+";
    text += record->token;
    return text;
}

// Literal form of a built-in command; allDefs turns its chord texts into Chord values when it
// builds the table.
struct BuiltIn {
    std::string_view id;
    std::string_view label;
    std::string_view category;
    std::vector<std::string_view> chords;
    bool shiftExtends = false;
};

// Size of the literal list below and also the index where extension commands begin. It must equal
// the number of entries: a larger value would add blank commands, a smaller one does not compile.
constexpr std::size_t kBuiltInCount = 51;

// A deque is used because push_back leaves references to existing entries valid, so a pointer from
// findShortcut survives the adding of commands. Table order matters, since matchShortcut returns
// the first command that holds a chord.
std::deque<ShortcutDef>& allDefs() {
    static std::once_flag once;
    static std::deque<ShortcutDef> table;
    std::call_once(once, [] {
        const std::array<BuiltIn, kBuiltInCount> builtIns = {{
            {"file.newProject", "New Project", "File", {"Mod+Alt+N"}},
            {"file.open", "Open Project", "File", {"Mod+O"}},
            {"file.save", "Save", "File", {"Mod+S"}},
            {"file.saveAs", "Save As", "File", {"Mod+Shift+S"}},
            {"file.import", "Import File", "File", {"Mod+I"}},
            {"file.render", "Render", "File", {"Mod+M"}},
            {"file.quit", "Quit", "File", {"Mod+Q"}},
            {"edit.undo", "Undo", "Edit", {"Mod+Z"}},
            {"edit.redo", "Redo", "Edit", {"Mod+Shift+Z"}},
            {"edit.cut", "Cut", "Edit", {"Mod+X"}},
            {"edit.copy", "Copy", "Edit", {"Mod+C"}},
            {"edit.paste", "Paste", "Edit", {"Mod+V"}},
            {"edit.duplicate", "Duplicate", "Edit", {"Mod+D"}},
            {"edit.selectAll", "Select All Layers", "Edit", {"Mod+A"}},
            {"edit.delete", "Delete", "Edit", {"Delete", "Backspace", "X"}},
            {"edit.purge", "Purge All Memory", "Edit", {"Mod+Alt+Slash"}},
            {"comp.new", "New Composition", "Composition", {"Mod+N"}},
            {"comp.settings", "Composition Settings", "Composition", {"Mod+K"}},
            {"comp.marker", "Add Marker", "Composition", {"M"}},
            {"comp.workStart", "Work Area Start", "Composition", {"B"}},
            {"comp.workEnd", "Work Area End", "Composition", {"N"}},
            {"layer.newText", "New Text", "Layer", {"Mod+T"}},
            {"layer.newSolid", "New Solid", "Layer", {"Mod+Y"}},
            {"layer.newAdjustment", "New Adjustment Layer", "Layer", {"Mod+Alt+Y"}},
            {"layer.newCamera", "New Camera", "Layer", {"Mod+Alt+Shift+C"}},
            {"layer.newLight", "New Light", "Layer", {"Mod+Alt+Shift+L"}},
            {"layer.precompose", "Pre-compose", "Layer", {"Mod+Shift+C"}},
            {"layer.split", "Split Layer", "Layer", {"C", "Mod+Shift+D"}},
            {"layer.reverse", "Reverse", "Layer", {"Mod+Alt+R"}},
            {"effect.removeAll", "Remove All Effects", "Effect", {"Mod+Shift+E"}},
            {"anim.easyEase", "Easy Ease", "Animation", {"F9"}},
            {"anim.hold", "Toggle Hold Keyframe", "Animation", {"Mod+Alt+H"}},
            {"time.play", "Play / Stop", "Playback", {"Space"}},
            {"time.prevFrame", "Previous Frame", "Playback", {"Left", "PageUp", "Mod+Left"}},
            {"time.nextFrame", "Next Frame", "Playback", {"Right", "PageDown", "Mod+Right"}},
            {"time.prev10", "10 Frames Back", "Playback", {"Shift+Left", "Shift+PageUp", "Mod+Shift+Left"}},
            {"time.next10", "10 Frames Forward", "Playback", {"Shift+Right", "Shift+PageDown", "Mod+Shift+Right"}},
            {"time.start", "Go to Start", "Playback", {"Home"}},
            {"time.end", "Go to End", "Playback", {"End"}},
            {"render.cancel", "Stop Rendering", "Playback", {"Escape"}},
            {"props.position", "Show Position", "Timeline", {"P"}, true},
            {"props.anchor", "Show Anchor Point", "Timeline", {"A"}, true},
            {"props.scale", "Show Scale", "Timeline", {"S"}, true},
            {"props.rotation", "Show Rotation", "Timeline", {"R"}, true},
            {"props.opacity", "Show Opacity", "Timeline", {"T"}, true},
            {"props.animated", "Show Animated Properties", "Timeline", {"U"}, true},
            {"props.effects", "Show Effects", "Timeline", {"E"}, true},
            {"tool.select", "Selection Tool", "Tools", {"V"}},
            {"tool.pen", "Pen Tool", "Tools", {"G"}},
            {"view.fit", "Fit Composition in Viewer", "View", {"F"}},
            {"tool.rippleCut", "Ripple Cut", "Tools", {}},
        }};
        for (const BuiltIn& command : builtIns) {
            ShortcutDef def{command.id, command.label, command.category, {}, command.shiftExtends, {}};
            // The parse result is dereferenced unchecked, so every chord text in the list above
            // must be one chordFromToken accepts. keyNames has its own once flag, so building it
            // from inside this call_once is fine.
            for (std::string_view text : command.chords) def.defaults.push_back(*chordFromToken(text));
            table.push_back(std::move(def));
        }
    });
    return table;
}

// The texts of extension commands; only grows, and a deque never moves
// what it holds, so views into it stay valid for the program's life.
std::string_view keep(std::string_view text) {
    static std::deque<std::string> store;
    return store.emplace_back(text);
}

// The user's changes by command id. An entry with an empty vector is meaningful: the command has
// no chord, which differs from having no entry and using the defaults. std::less<> allows lookup
// by string_view without building a string.
std::map<std::string, std::vector<Chord>, std::less<>>& overrides() {
    static std::map<std::string, std::vector<Chord>, std::less<>> map;
    return map;
}

// The index of the first command with the id.
std::optional<std::size_t> indexOf(std::string_view id) {
    const std::deque<ShortcutDef>& table = allDefs();
    for (std::size_t i = 0; i < table.size(); ++i) {
        if (table[i].id == id) return i;
    }
    return std::nullopt;
}

// Replaces or adds the entry in memory only; the caller decides whether to save. The id is copied
// into a string only when a new entry is made.
void setOverride(std::string_view id, std::vector<Chord> chords) {
    auto& map = overrides();
    const auto it = map.find(id);
    if (it != map.end()) {
        it->second = std::move(chords);
    } else {
        map.emplace(std::string(id), std::move(chords));
    }
}

void dropOverride(std::string_view id) {
    auto& map = overrides();
    const auto it = map.find(id);
    if (it != map.end()) map.erase(it);
}

// Evaluated on each load and save. Without a preferences folder the bare file name is used, which
// resolves against the current directory.
std::string file() {
    if (const char* named = std::getenv("OXLE_SHORTCUTS_FILE")) return named;
    const std::string folder = platform::prefDir();
    if (folder.empty()) return std::string(kFileName);
    return (fs::path(folder) / kFileName).string();
}

}  // namespace

const std::deque<ShortcutDef>& shortcutDefs() { return allDefs(); }

const ShortcutDef* findShortcut(std::string_view id) {
    const std::optional<std::size_t> i = indexOf(id);
    return i ? &allDefs()[*i] : nullptr;
}

// The reference points into the overrides map, a table entry or the shared empty vector. Code that
// changes overrides while using the chords has to copy them first, as setShortcutKeys does.
const std::vector<Chord>& shortcutKeys(std::string_view id) {
    const auto& map = overrides();
    const auto it = map.find(id);
    if (it != map.end()) return it->second;
    if (const ShortcutDef* def = findShortcut(id)) return def->defaults;
    static const std::vector<Chord> kNone;
    return kNone;
}

// Only asks whether an entry exists. setShortcutKeys removes entries that equal the defaults, so
// that a command set back to them no longer counts as changed.
bool shortcutChanged(std::string_view id) { return overrides().contains(id); }

std::optional<Chord> parseChord(std::string_view text) { return chordFromToken(text); }

std::string keyToken(Key key) {
    const KeyRecord* record = recordOf(key);
    return record ? std::string(record->token) : std::string();
}

std::string keyName(Key key) {
    const KeyRecord* record = recordOf(key);
    return record ? std::string(record->name) : std::string("?");
}

// Label wording and order differ from chordText: S with mods 11 (Mod, Ctrl, Shift) is saved as
// "Mod+Ctrl+Shift+S" but shown as "Super+Ctrl+Shift+S". Labels are therefore not meant to be
// parsed back.
std::string chordLabel(const Chord& chord) {
    std::string label;
    if (chord.mods & kCtrl) label += "Super+";
    if (chord.mods & kMod) label += "Ctrl+";
    if (chord.mods & kAlt) label += "Alt+";
    if (chord.mods & kShift) label += "Shift+";
    label += keyName(chord.key);
    return label;
}

std::string shortcutLabel(std::string_view id) {
    const std::vector<Chord>& chords = shortcutKeys(id);
    return chords.empty() ? std::string() : chordLabel(chords.front());
}

std::optional<std::string> matchShortcut(Key key, std::uint32_t mods, bool* shiftExtended) {
    if (shiftExtended) *shiftExtended = false;
    const std::uint32_t pressed = mods & kMatchedBits;
    const auto holds = [key](const ShortcutDef& def, std::uint32_t bits) {
        const std::vector<Chord>& chords = shortcutKeys(def.id);
        return std::find(chords.begin(), chords.end(), Chord{key, bits}) != chords.end();
    };
    // The whole table is searched for an exact match before any Shift extension is tried. With the
    // defaults, Mod+Shift+S finds file.saveAs here, and a Shift-extending command cannot take a
    // chord that another command holds outright.
    for (const ShortcutDef& def : allDefs()) {
        if (holds(def, pressed)) return std::string(def.id);
    }
    if ((pressed & kShift) == 0) return std::nullopt;
    // With the defaults, Shift+P has mods 1 and no direct holder; clearing Shift leaves 0, which
    // props.position holds, so its id is returned with shiftExtended set to true.
    for (const ShortcutDef& def : allDefs()) {
        if (def.shiftExtends && holds(def, pressed & ~kShift)) {
            if (shiftExtended) *shiftExtended = true;
            return std::string(def.id);
        }
    }
    return std::nullopt;
}

// Exact match only: unlike matchShortcut, it does not try the chord without Shift for a
// Shift-extending command.
bool shortcutMatches(std::string_view id, Key key, std::uint32_t mods) {
    const std::vector<Chord>& chords = shortcutKeys(id);
    return std::find(chords.begin(), chords.end(), Chord{key, mods & kMatchedBits}) != chords.end();
}

std::vector<std::string> setShortcutKeys(std::string_view id, std::vector<Chord> chords) {
    std::vector<std::string> losers;
    for (const ShortcutDef& def : allDefs()) {
        if (def.id == id) continue;
        // A copy, because shortcutKeys may return a reference into the very override that is
        // replaced or dropped below.
        std::vector<Chord> kept = shortcutKeys(def.id);
        const auto taken = [&chords](const Chord& c) {
            return std::find(chords.begin(), chords.end(), c) != chords.end();
        };
        const auto end = std::remove_if(kept.begin(), kept.end(), taken);
        if (end == kept.end()) continue;
        kept.erase(end, kept.end());
        losers.emplace_back(def.label);
        // Giving X to time.play leaves edit.delete with Delete and Backspace, which differs from
        // its defaults and becomes an override. If the remaining chords equal the defaults, the
        // entry is dropped instead. The comparison includes order.
        if (kept == def.defaults) {
            dropOverride(def.id);
        } else {
            setOverride(def.id, std::move(kept));
        }
    }
    const ShortcutDef* own = findShortcut(id);
    if (own && chords == own->defaults) {
        dropOverride(id);
    } else {
        // An id not in the table is also stored, since there are no defaults to compare with.
        setOverride(id, std::move(chords));
    }
    saveShortcuts();
    return losers;
}

// The defaults are taken back from whoever holds them now. If X had been moved from edit.delete to
// time.play, resetting edit.delete leaves time.play with an empty override, not with its default
// Space.
void resetShortcut(std::string_view id) {
    if (const ShortcutDef* def = findShortcut(id)) setShortcutKeys(id, def->defaults);
}

// Also clears the overrides of extension commands, including those whose extension is not
// currently registered.
void resetAllShortcuts() {
    overrides().clear();
    saveShortcuts();
}

bool addExtensionShortcut(std::string_view extension, std::string_view id, std::string_view label,
                          std::string_view category, std::optional<Chord> chord, std::string* conflict) {
    bool free = true;
    std::vector<Chord> defaults;
    if (chord) {
        const ShortcutDef* holder = nullptr;
        for (const ShortcutDef& def : allDefs()) {
            // The command's own chord is no conflict, so an extension can register the same
            // command again.
            if (def.id == id) continue;
            // The check uses chords in force, not defaults: a built-in default the user has moved
            // away from is free, and a chord the user assigned elsewhere is taken. With several
            // holders the last in table order is reported.
            const std::vector<Chord>& chords = shortcutKeys(def.id);
            if (std::find(chords.begin(), chords.end(), *chord) != chords.end()) holder = &def;
        }
        if (holder) {
            free = false;
            if (conflict) *conflict = std::string(holder->label);
        } else {
            defaults.push_back(*chord);
        }
    }
    std::deque<ShortcutDef>& table = allDefs();
    if (const std::optional<std::size_t> i = indexOf(id)) {
        ShortcutDef& def = table[*i];
        // Texts are copied only when they differ, because the store behind keep never shrinks and
        // repeated registration would otherwise grow it each time.
        if (def.label != label) def.label = keep(label);
        if (def.category != category) def.category = keep(category);
        // Replaced even when the chord was refused or none was given, in which case the defaults
        // become empty. An override for this id still takes precedence in shortcutKeys.
        def.defaults = std::move(defaults);
        // A built-in command never gets an owner, so no extension's removal
        // can take it.
        if (*i >= kBuiltInCount && def.extension != extension) def.extension = keep(extension);
    } else {
        table.push_back({keep(id), keep(label), keep(category), std::move(defaults), false, keep(extension)});
    }
    return free;
}

void removeExtensionShortcuts(std::string_view idOrPrefix) {
    std::deque<ShortcutDef>& table = allDefs();
    // The trailing dot alone decides between removing a whole extension's commands and removing a
    // single id.
    const bool prefix = idOrPrefix.ends_with('.');
    // Extension ids may hold dots, so one extension's prefix can start
    // another's ids: a prefix takes only the commands of the extension it
    // names, not every id that starts with it.
    const auto removed = [idOrPrefix, prefix](const ShortcutDef& def) {
        if (!prefix) return def.id == idOrPrefix;
        // Compares against the prefix rebuilt from the owner. Given "ext.a.", a command of
        // extension "a.b" yields "ext.a.b." and stays, although its id begins with "ext.a.".
        return idOrPrefix == std::string(kExtensionIds) + std::string(def.extension) + ".";
    };
    // Starting past the built-ins keeps them out of reach and keeps their indexes below
    // kBuiltInCount, which addExtensionShortcut depends on. Survivors move forward in order, so
    // earlier pointers to extension entries must not be used after this.
    const auto extensions = table.begin() + static_cast<std::ptrdiff_t>(kBuiltInCount);
    table.erase(std::remove_if(extensions, table.end(), removed), table.end());
}

void loadShortcuts() {
    auto& map = overrides();
    map.clear();
    const std::optional<std::string> text = base::readRegularFile(file());
    if (!text) return;
    // With exceptions off, malformed text gives a discarded value that is not an object, so the
    // next check ends the load with no overrides.
    const json doc = json::parse(*text, nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
    if (!doc.is_object()) return;
    for (const auto& [name, value] : doc.items()) {
        // Ids starting with "ext." are kept even when no such command exists yet, so the user's
        // chords apply once the extension registers it. Other unknown names are skipped and will
        // be missing from the next save.
        if (!findShortcut(name) && !std::string_view(name).starts_with(kExtensionIds)) continue;
        if (!value.is_array()) continue;
        std::vector<Chord> chords;
        for (const json& element : value) {
            if (!element.is_string()) continue;
            if (const std::optional<Chord> chord = parseChord(element.get_ref<const std::string&>())) {
                chords.push_back(*chord);
            }
        }
        // Stored even when the list is empty, since that is how a command without chords is saved.
        // Chords are not checked against other commands here; if two share one, matchShortcut
        // picks the earlier in the table.
        setOverride(name, std::move(chords));
    }
}

void saveShortcuts() {
    json doc = json::object();
    // Only overrides are written, so commands on their defaults do not appear and follow any
    // change to the built-in list.
    for (const auto& [id, chords] : overrides()) {
        json texts = json::array();
        for (const Chord& chord : chords) {
            std::string text = chordText(chord);
            if (!text.empty()) texts.push_back(std::move(text));
        }
        doc[id] = std::move(texts);
    }
    const std::string target = file();
    std::error_code ignored;
    const fs::path folder = fs::path(target).parent_path();
    // A bare file name has no parent folder to create. The error code is not examined; what gets
    // logged is the result of replaceFile.
    if (!folder.empty()) fs::create_directories(folder, ignored);
    std::string error;
    // The replace handler substitutes invalid UTF-8, where the default handler would throw; ids
    // given by extensions end up in this text.
    const std::string text = doc.dump(2, ' ', /*ensure_ascii=*/false, json::error_handler_t::replace);
    if (!base::replaceFile(target, text, &error)) platform::diag::log("shortcuts not saved: " + error);
}

}  // namespace oxle::app
