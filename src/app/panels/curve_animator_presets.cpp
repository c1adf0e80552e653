// The curve animator's user presets: the file in the user's documents
// folder, and the name row that creates, updates and renames presets.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <optional>
#include <nlohmann/json.hpp>
#include <string_view>
#include <system_error>

#include "app/panels/curve_animator_panel.h"
#include "app/state/app_state.h"
#include "base/atomic_write.h"
#include "base/file_read.h"
#include "platform/folders.h"
#include "ui/button.h"
#include "ui/text_field.h"

namespace oxle::app {

namespace {

// Three decimals, halves away from zero.
double rounded(double v) { return std::round(v * 1000) / 1000; }

// The result is a view into the caller's storage, so that text must outlive it. Inner blanks stay,
// and a text of blanks alone gives an empty view.
std::string_view trimmed(std::string_view text) {
    const auto blank = [](char ch) { return ch == ' ' || ch == '\t'; };
    while (!text.empty() && blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

std::string CurveAnimatorPanel::userPresetFile() {
    return platform::documentsDir() + "OxleEaseForge/user_presets.json";
}

void CurveAnimatorPanel::loadUserPresets() {
    userPresets.clear();
    const std::optional<std::string> text = base::readRegularFile(userPresetFile());
    if (!text) return;
    // The file is taken whole or not at all.
    try {
        const nlohmann::json file = nlohmann::json::parse(*text);
        const nlohmann::json& list = file.at("presets");
        if (!list.is_array()) throw std::runtime_error("presets is not a list");
        // at() and get() throw on an absent key or a wrong type, which ends in the catch and drops
        // the presets already added. An element whose "v" is not a list of four is merely skipped,
        // and the rest still load.
        for (const nlohmann::json& element : list) {
            const nlohmann::json& v = element.at("v");
            if (!v.is_array() || v.size() != 4) continue;
            userPresets.push_back({element.at("name").get<std::string>(), v[0].get<double>(), v[1].get<double>(),
                                   v[2].get<double>(), v[3].get<double>()});
        }
    } catch (const std::exception&) { userPresets.clear(); }
}

void CurveAnimatorPanel::saveUserPresets() {
    nlohmann::json list = nlohmann::json::array();
    for (const Preset& preset : userPresets) {
        // Key and value pairs make the outer braces a JSON object, while the four bare numbers
        // make an array. A handle at 0.33349 is written as 0.333.
        list.push_back({{"name", preset.name},
                        {"v", {rounded(preset.x1), rounded(preset.y1), rounded(preset.x2), rounded(preset.y2)}}});
    }
    const nlohmann::json file = {{"presets", std::move(list)}};
    // A name with a broken byte is written with a replacement character rather than throwing.
    const std::string bytes = file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);

    const std::filesystem::path path(userPresetFile());
    // The folder may not exist before the first save. An error here is dropped because the write
    // below then fails too and tells the user.
    std::error_code ignored;
    std::filesystem::create_directories(path.parent_path(), ignored);
    if (!base::replaceFile(path.string(), bytes)) app.say("Couldn't save the user presets");
}

// None is ignored, and a rename without a valid selection changes nothing. The mode and the
// field's text are set before layout() runs, and focus is requested last.
void CurveAnimatorPanel::startNaming(Naming mode) {
    if (mode == Naming::None) return;
    if (mode == Naming::Rename) {
        if (userSelected < 0 || userSelected >= static_cast<std::int32_t>(userPresets.size())) return;
        naming = Naming::Rename;
        nameField->edit.text = userPresets[static_cast<std::size_t>(userSelected)].name;
        nameField->edit.caret = nameField->edit.anchor = nameField->edit.text.size();
    } else {
        naming = Naming::Create;
        nameField->edit.clear();
    }
    layout();
    nameField->requestFocus();
}

void CurveAnimatorPanel::commitName() {
    // Copied into a string of its own, since trimmed() only views the field's text. A blank name
    // ends the naming without saving.
    const std::string name(trimmed(nameField->edit.text));
    if (name.empty()) {
        naming = Naming::None;
        layout();
        return;
    }
    // The match is exact, so "Soft" and "soft" are two presets, while " Soft " was trimmed above
    // and finds "Soft".
    const auto found =
        std::find_if(userPresets.begin(), userPresets.end(), [&](const Preset& p) { return p.name == name; });
    const auto index = [&](auto it) { return static_cast<std::int32_t>(it - userPresets.begin()); };

    if (naming == Naming::Rename) {
        const bool selectedValid = userSelected >= 0 && userSelected < static_cast<std::int32_t>(userPresets.size());
        if (selectedValid) {
            // The selected preset may keep its own name. With A and B in the list and B selected,
            // entering "A" finds index 0, not 1, and is refused; naming stays on, so another name
            // can be tried.
            if (found != userPresets.end() && index(found) != userSelected) {
                app.say("A preset with that name already exists");
                return;
            }
            userPresets[static_cast<std::size_t>(userSelected)].name = name;
        }
    } else if (naming == Naming::Create) {
        // Rounded here as well, so the list in memory holds the same values that saveUserPresets()
        // writes.
        const Preset preset{name, rounded(easeOut.x), rounded(easeOut.y), rounded(easeIn.x), rounded(easeIn.y)};
        if (found == userPresets.end()) {
            userPresets.push_back(preset);
            userSelected = static_cast<std::int32_t>(userPresets.size() - 1);
            app.say("Preset saved");
        } else {
            *found = preset;
            userSelected = index(found);
            app.say("Preset updated");
        }
    }
    saveUserPresets();
    naming = Naming::None;
    layout();
}

void CurveAnimatorPanel::deleteUserPreset() {
    if (userSelected < 0 || userSelected >= static_cast<std::int32_t>(userPresets.size())) return;
    userPresets.erase(userPresets.begin() + userSelected);
    // Erasing moves later presets down by one, so the old index would now select the next preset.
    userSelected = -1;
    saveUserPresets();
    app.say("Preset deleted");
    layout();
}

}  // namespace oxle::app
