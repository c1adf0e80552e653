// The text animator panel's user presets: the preset file in the documents
// folder, the naming row that creates and renames presets, deleting, which
// preset is active and applying one.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "app/panels/text_animator_panel.h"
#include "app/panels/text_animator_values.h"
#include "app/state/app_state.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "platform/folders.h"
#include "ui/root.h"
#include "ui/text_field.h"

namespace oxle::app {

namespace oxta = core::oxta;

namespace text_animator {

namespace {

constexpr std::string_view kFileName = "user_presets.txt";
// Written as the first line on every save but not checked on load. It holds no comma, so the
// loader drops it like any other line that is not a preset.
constexpr std::string_view kHeader = "OXTA_USER_PRESETS_V1";
constexpr std::string_view kLibIn = "libNameIn=";
constexpr std::string_view kLibOut = "libNameOut=";
constexpr const char* kDefaultLibrary = "My Presets";

// A comma, a percent sign and line breaks are not in the kept set. This lets an encoded name sit
// between two commas on one line of the preset file.
bool keptAsIs(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-_.!~*'()").find(static_cast<char>(c)) != std::string_view::npos;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool isSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The two characters read as a base-16 number the way strtol reads them:
// leading white space and a sign allowed, reading stops at the first
// character that is not a digit, no digit at all gives 0.
char byteOf(std::string_view two) {
    // Two hex digits give the plain byte: "2C" is 2 * 16 + 12 = 44, a comma. Odd input still
    // yields a byte instead of an error: "4G" stops at the G and gives 4, and "G4" gives 0.
    std::size_t i = 0;
    while (i < two.size() && isSpace(two[i])) ++i;
    bool negative = false;
    if (i < two.size() && (two[i] == '+' || two[i] == '-')) negative = two[i++] == '-';
    int value = 0;
    for (; i < two.size() && hexDigit(two[i]) >= 0; ++i) value = value * 16 + hexDigit(two[i]);
    return static_cast<char>(negative ? -value : value);
}

std::string filePath() { return folder() + "/" + std::string(kFileName); }

// Strips spaces and tabs only. Text made of nothing else comes back empty, which commitName takes
// as no name entered.
std::string trimmed(std::string_view s) {
    const std::size_t begin = s.find_first_not_of(" \t");
    if (begin == std::string_view::npos) return {};
    const std::size_t end = s.find_last_not_of(" \t");
    return std::string(s.substr(begin, end - begin + 1));
}

// Changes A to Z only, so the bytes of multi-byte UTF-8 characters pass through untouched.
std::string asciiLower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
}

}  // namespace

std::string urlEncode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Going through unsigned char keeps the value within 0 to 255. A negative char would print
        // as more than two hex digits and be cut off by the four-byte buffer, which has room for
        // the percent sign, two digits and the terminator.
        const auto c = static_cast<unsigned char>(ch);
        if (keptAsIs(c)) {
            out += ch;
        } else {
            char buffer[4];
            std::snprintf(buffer, sizeof buffer, "%%%02X", c);
            out += buffer;
        }
    }
    return out;
}

std::string urlDecode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        // The bound makes sure two characters follow the percent sign. Decoded bytes are not
        // scanned again, so "%2541" becomes "%41" and not "A".
        if (text[i] == '%' && i + 2 < text.size()) {
            out += byteOf(text.substr(i + 1, 2));
            i += 3;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// The name is appended directly, so this relies on the documents directory ending with a
// separator.
std::string folder() { return platform::oxleDocumentsDir() + "Text Animator"; }

std::string chipName(std::string_view name) {
    std::string s(name);
    // The match includes the space after the word but the erase leaves it, so the neighbours stay
    // separated: "Slide In Left" becomes "Slide Left".
    if (const std::size_t at = s.find(" In "); at != std::string::npos) s.erase(at, 3);
    if (const std::size_t at = s.find(" Out "); at != std::string::npos) s.erase(at, 4);
    return s;
}

}  // namespace text_animator

void TextAnimatorPanel::loadUserPresets() {
    userPresets.clear();
    // An unreadable file counts as an empty one: the preset list ends up empty and the library
    // names keep the values they already had.
    std::istringstream in(base::readRegularFile(text_animator::filePath()).value_or(std::string()));
    std::string line;
    while (in && std::getline(in, line, '\n')) {
        // Accepts files with CRLF line ends; otherwise the carriage return would become part of
        // the library name or the preset's values.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.starts_with(text_animator::kLibIn)) {
            libNameIn = text_animator::urlDecode(std::string_view(line).substr(text_animator::kLibIn.size()));
        } else if (line.starts_with(text_animator::kLibOut)) {
            libNameOut = text_animator::urlDecode(std::string_view(line).substr(text_animator::kLibOut.size()));
        }
        if (line.empty()) continue;
        const std::size_t first = line.find(',');
        if (first == std::string::npos || first + 1 == line.size()) continue;
        // Only the first two commas split the line, because the values after them may contain
        // commas too. "in,My%20Fade,1,2" gives the In side, the name "My Fade" and the values
        // "1,2". The values stay as text and are parsed when a preset is compared or applied.
        const std::size_t second = line.find(',', first + 1);
        if (second == std::string::npos) continue;
        const std::string word = line.substr(0, first);
        if (word != "in" && word != "out") continue;
        userPresets.push_back({word == "out",
                               text_animator::urlDecode(std::string_view(line).substr(first + 1, second - first - 1)),
                               line.substr(second + 1)});
    }
    if (libNameIn.empty()) libNameIn = text_animator::kDefaultLibrary;
    if (libNameOut.empty()) libNameOut = text_animator::kDefaultLibrary;
}

void TextAnimatorPanel::saveUserPresets() const {
    std::error_code ignored;
    // The error_code overload does not throw on failure, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(text_animator::folder(), ignored);
    std::string bytes(text_animator::kHeader);
    bytes += "\n";
    bytes += std::string(text_animator::kLibIn) + text_animator::urlEncode(libNameIn) + "\n";
    bytes += std::string(text_animator::kLibOut) + text_animator::urlEncode(libNameOut) + "\n";
    // The file is rebuilt from memory, so lines the loader skipped are gone after the next save.
    // The values are written unencoded and therefore go last and must not contain a line break.
    for (const UserPreset& preset : userPresets) {
        bytes += preset.out ? "out," : "in,";
        bytes += text_animator::urlEncode(preset.name) + "," + preset.csv + "\n";
    }
    // Written whole through a temporary file, so a failed write keeps the
    // old presets; the failure itself is not reported.
    base::replaceFile(text_animator::filePath(), bytes);
}

// The result maps a position on the User tab to an index in userPresets. It goes stale as soon as
// a preset is added or erased.
std::vector<int> TextAnimatorPanel::userIndices() const {
    std::vector<int> indices;
    const bool out = outSide();
    for (std::size_t i = 0; i < userPresets.size(); ++i) {
        if (userPresets[i].out == out) indices.push_back(static_cast<int>(i));
    }
    return indices;
}

// Returns a position among the shown side's presets, not an index into userPresets; callers
// convert it through userIndices.
int TextAnimatorPanel::activeUser() const {
    const std::vector<oxta::Setup> all = setups();
    if (all.empty()) return -1;
    const bool out = outSide();
    const std::vector<int> indices = userIndices();
    for (std::size_t r = 0; r < indices.size(); ++r) {
        const oxta::Side preset = oxta::sideFromCsv(userPresets[static_cast<std::size_t>(indices[r])].csv, out);
        // Compares parsed sides instead of text, so two spellings of the same values match. Every
        // target has to match: if the selected layers differ on this side, no preset is active.
        if (std::all_of(all.begin(), all.end(), [&](const oxta::Setup& s) { return sideOf(s, out) == preset; })) {
            return static_cast<int>(r);
        }
    }
    return -1;
}

void TextAnimatorPanel::startNaming(bool rename) {
    if (targets().empty()) {
        app.say("Select a text layer first");
        return;
    }
    naming = true;
    renaming = rename;
    std::string name;
    if (rename) {
        // Without an active preset the field starts empty, even when renaming.
        if (const int a = activeUser(); a != -1) {
            name = userPresets[static_cast<std::size_t>(userIndices()[static_cast<std::size_t>(a)])].name;
        }
    }
    nameField->edit.text = name;
    // Caret and anchor together at the end mean nothing is selected, so typing appends to the
    // name.
    nameField->edit.caret = nameField->edit.anchor = name.size();
    nameField->requestFocus();
}

// Creates, overwrites or renames a preset, depending on the renaming flag and on whether the name
// is taken. Each early return comes before naming is cleared, so the naming row stays open for
// another try.
void TextAnimatorPanel::commitName() {
    const std::string name = text_animator::trimmed(nameField->edit.text);
    if (name.empty()) return;
    const std::string lowered = text_animator::asciiLower(name);
    // Reserved names are refused in any letter case, while the duplicate check below is
    // case-sensitive.
    if (lowered == "default" || lowered == "reset") {
        app.say("\"" + name + "\" is reserved");
        return;
    }
    const std::vector<oxta::Setup> all = setups();
    if (all.empty()) return;
    const bool out = outSide();
    const std::vector<int> indices = userIndices();
    int k = -1;
    for (std::size_t r = 0; r < indices.size(); ++r) {
        if (userPresets[static_cast<std::size_t>(indices[r])].name == name) k = static_cast<int>(r);
    }
    // Taken from the first target alone, even when the selected layers differ.
    const std::string csv = oxta::sideToCsv(sideOf(all.front(), out), out);
    if (renaming) {
        // Looked up again here because the selection or its values may have changed since naming
        // started.
        const int a = activeUser();
        if (a == -1) return;
        // Keeping the preset's own name is allowed, since k then equals a. With a = 0 and k = 2
        // the name belongs to another preset and the rename is refused.
        if (k != -1 && k != a) {
            app.say("A preset named \"" + name + "\" already exists");
            return;
        }
        userPresets[static_cast<std::size_t>(indices[static_cast<std::size_t>(a)])].name = name;
    } else if (k == -1) {
        userPresets.push_back({out, name, csv});
    } else {
        // Creating under a name already used on this side replaces that preset's values without
        // asking, and it keeps its place in the list.
        userPresets[static_cast<std::size_t>(indices[static_cast<std::size_t>(k)])].csv = csv;
    }
    naming = false;
    // Hands the keyboard back to the panel only if the name field still holds it, so focus that
    // has moved elsewhere is not stolen.
    if (nameField->focused()) {
        if (ui::Root* r = root()) r->setFocus(this);
    }
    saveUserPresets();
}

void TextAnimatorPanel::deleteActiveUser() {
    const int a = activeUser();
    if (a == -1) return;
    const std::vector<int> indices = userIndices();
    // The position has to be turned into a list index first, because presets of both sides share
    // userPresets.
    userPresets.erase(userPresets.begin() + indices[static_cast<std::size_t>(a)]);
    saveUserPresets();
}

void TextAnimatorPanel::applyUser(int position) {
    const std::vector<int> indices = userIndices();
    if (position < 0 || position >= static_cast<int>(indices.size())) return;
    const bool out = outSide();
    const oxta::Side preset =
        oxta::sideFromCsv(userPresets[static_cast<std::size_t>(indices[static_cast<std::size_t>(position)])].csv, out);
    // The edit refers to a local variable, so change has to run it before returning.
    change([&preset](oxta::Side& s) { s = preset; }, "Text Animator Preset");
}

}  // namespace oxle::app
