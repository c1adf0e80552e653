// The native `__oxle_panel` of an extension panel: every call of the
// script's oxle.ui, timers, commands, files and storage arrives here as a
// name and one JSON object of arguments, and answers compact JSON text
// (empty for nothing). Dialog answers come back later as kept callbacks
// {"$cb": "k" + n}, fired only while the panel still exists.
#include "app/scripting/script_panel.h"
#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "script/api/api.h"
#include "ui/canvas.h"
#include "ui/theme.h"

#include <cstdio>
#include <optional>
#include <stdexcept>

namespace oxle::app {
namespace {

using nlohmann::json;

json keptCallback(std::int64_t id) { return json{{"$cb", "k" + std::to_string(id)}}; }

// The message split at line feeds; a final line feed adds no empty line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t from = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        if (end == std::string::npos) {
            out.push_back(text.substr(from));
            break;
        }
        out.push_back(text.substr(from, end - from));
        from = end + 1;
    }
    return out;
}

json orNull(const std::string& text) { return text.empty() ? json() : json(text); }

}  // namespace

std::string hex(std::uint32_t argb) {
    char text[10];
    std::snprintf(text, sizeof text, "#%02x%02x%02x%02x", (argb >> 16) & 0xFFu, (argb >> 8) & 0xFFu, argb & 0xFFu,
                  argb >> 24);
    return text;
}

std::string ScriptPanel::bridge(const std::vector<std::string>& call) {
    const std::string name = call.empty() ? std::string() : call[0];
    const json args = call.size() < 2 || call[1].empty() ? json::object() : json::parse(call[1], nullptr, true, false);

    if (name == "refresh") {
        dirty = true;
        return {};
    }
    if (name == "theme") {
        const ui::theme::Colors& c = ui::theme::colors();
        json theme = json::object();
        const std::pair<const char*, ui::theme::Color> roles[] = {
            {"text", c.text},           {"text2", c.text2},   {"text3", c.text3},     {"accent", c.accent},
            {"panel", c.panel},         {"raised", c.raised}, {"control", c.control}, {"hairline", c.hairline},
            {"selection", c.selection}, {"danger", c.danger}, {"value", c.value},     {"onAccent", c.onAccent},
        };
        for (const auto& [role, color] : roles) theme[role] = hex(color);
        theme["light"] = ui::theme::isLight();
        return theme.dump();
    }
    if (name == "ext.read") return json(readOwn(args.value("path", std::string()))).dump();
    if (name == "chooseFile") {
        chooseFile(args);
        return {};
    }
    if (name == "confirm" || name == "prompt") {
        ask(name, args);
        return {};
    }
    if (name == "timers") {
        nextTimer = args.value("next", 0.0);
        return {};
    }
    if (name == "command.add") return addCommand(args);
    if (name == "command.remove") {
        const std::string commandId = args.value("id", std::string());
        std::erase_if(commands, [&](const Command& c) { return c.id == commandId; });
        removeExtensionShortcuts(commandShortcutId(commandId));
        return {};
    }
    if (name == "storage.get") {
        const json& document = storage();
        const std::string key = args.value("key", std::string());
        if (!document.is_object() || !document.contains(key)) return "null";
        return document.at(key).dump();
    }
    if (name == "storage.set") {
        setStored(args);
        return {};
    }
    if (name == "image.size") {
        std::string error;
        const auto picture = image(args.value("src", std::string()), &error);
        if (!picture) throw std::runtime_error(error);
        return json{{"width", picture->width()}, {"height", picture->height()}}.dump();
    }
    throw std::runtime_error("unknown panel command " + name);
}

std::string ScriptPanel::addCommand(const json& args) {
    const std::string commandId = args.value("id", std::string());
    const std::string label = args.value("name", std::string());
    const std::string shortcut = args.value("shortcut", std::string());
    if (commandId.empty() || label.empty()) throw std::runtime_error("addCommand needs an id and a name");
    std::optional<Chord> chord;
    if (!shortcut.empty()) {
        chord = parseChord(shortcut);
        if (!chord) {
            throw std::runtime_error("unknown shortcut \"" + shortcut + "\" (for example \"Mod+Shift+K\", \"Alt+F5\")");
        }
    }
    const std::string shortcutId = commandShortcutId(commandId);
    std::string takenBy;
    addExtensionShortcut(manifest.id, shortcutId, label, manifest.name, chord, &takenBy);
    if (!takenBy.empty()) {
        platform::diag::log("extension " + manifest.id + ": " + shortcut + " belongs to " + takenBy + " - \"" + label +
                            "\" has no key");
    }
    std::erase_if(commands, [&](const Command& c) { return c.id == commandId; });
    commands.push_back({commandId, label});
    json answer = json::object();
    answer["shortcut"] = orNull(shortcutLabel(shortcutId));
    answer["takenBy"] = orNull(takenBy);
    return answer.dump();
}

void ScriptPanel::chooseFile(const json& args) {
    std::vector<platform::FileFilter> filters;
    const json list = args.value("filters", json::array());
    if (list.is_array()) {
        for (const json& filter : list) {
            if (filter.is_array() && filter.size() == 2)
                filters.push_back({filter[0].get<std::string>(), filter[1].get<std::string>()});
        }
    }
    const json callback = keptCallback(args.value("id", std::int64_t{0}));
    // One request of this kind is pending in the whole program: the newest wins.
    state.scriptFileHook = [this, token = std::weak_ptr<int>(alive), callback](const std::string& path) {
        if (token.expired()) return;
        api->allowedFiles.push_back(path);
        fire(callback, json::array({path}), false);
    };
    if (!state.window) return;
    if (args.value("save", false)) {
        state.window->saveFileDialog(13, args.value("name", std::string()), std::move(filters));
    } else {
        state.window->openFileDialog(13, false, std::move(filters));
    }
}

void ScriptPanel::ask(const std::string& kind, const json& args) {
    const json callback = keptCallback(args.value("id", std::int64_t{0}));
    const std::string heading = args.value("title", std::string());
    const std::string ok = args.value("ok", std::string("OK"));
    const std::weak_ptr<int> token = alive;
    if (kind == "confirm") {
        if (!state.confirmHook) {
            fire(callback, json::array({false}), false);
            return;
        }
        state.confirmHook(heading, lines(args.value("message", std::string())), ok, [this, token, callback](bool yes) {
            if (!token.expired()) fire(callback, json::array({yes}), false);
        });
        return;
    }
    if (!state.promptHook) {
        fire(callback, json::array({nullptr}), false);
        return;
    }
    state.promptHook(heading, args.value("value", std::string()), args.value("placeholder", std::string()), ok,
                     [this, token, callback](std::optional<std::string> text) {
                         if (!token.expired()) fire(callback, json::array({text ? json(*text) : json()}), false);
                     });
}

}  // namespace oxle::app
