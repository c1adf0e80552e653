#include "script/api/api.h"

#include "script/api/added_commands.h"
#include "script/api/commands.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <system_error>

namespace oxle::script {
namespace {

namespace fs = std::filesystem;
using detail::json;

// The form a path is compared in: absolute, with the links of its existing
// part resolved and the rest lexically normal. None for a relative path, a
// path that holds a NUL, or one whose existing part cannot be examined.
std::optional<fs::path> comparablePath(std::string_view text) {
    // The system reads a path only up to a NUL, so one that holds a NUL names
    // another file than its text says.
    if (text.empty() || text.find('\0') != std::string_view::npos) return std::nullopt;
    const fs::path path{std::string(text)};
    if (!path.is_absolute()) return std::nullopt;
    std::error_code error;
    fs::path resolved = fs::weakly_canonical(path, error);
    if (error) return std::nullopt;
    return resolved;
}

}  // namespace

std::string Api::call(std::string_view command, std::string_view args) {
    const detail::CommandMap& map = detail::table();
    const std::string name(command);
    const auto found = map.find(name);
    if (found == map.end()) throw Error("unknown command " + name);

    json parsed = json::object();
    if (!args.empty()) {
        parsed = json::parse(args.begin(), args.end(), nullptr, /*allow_exceptions=*/false, /*ignore_comments=*/false);
        if (parsed.is_discarded()) throw Error("the arguments of " + name + " aren't valid JSON");
        if (detail::nestingOf(args) > detail::kMaxNesting)
            throw Error("the arguments of " + name + " are nested too deeply");
    }
    if (!parsed.is_object()) throw Error("the arguments of " + name + " must be an object");

    try {
        const json result = found->second(*this, parsed);
        return result.dump(-1, ' ', /*ensure_ascii=*/false, json::error_handler_t::strict);
    } catch (const Error&) { throw; } catch (const json::exception& e) {
        throw Error(name + ": " + e.what());
    } catch (const std::exception& e) { throw Error(e.what()); }
}

bool Api::fileAllowed(std::string_view path) const {
    if (unrestricted) return true;
    const std::optional<fs::path> wanted = comparablePath(path);
    if (!wanted) return false;
    for (const std::string& entry : allowedFiles) {
        const std::optional<fs::path> allowed = comparablePath(entry);
        if (!allowed) continue;
        if (*wanted == *allowed) return true;
        // The same existing file under another spelling: the other case of a
        // name on a file system that ignores case, or another hard link.
        std::error_code error;
        if (fs::equivalent(*wanted, *allowed, error) && !error) return true;
    }
    return false;
}

std::vector<std::string> Api::commands() {
    std::vector<std::string> names;
    for (const auto& entry : detail::table()) names.push_back(entry.first);
    return names;
}

namespace detail {

const CommandMap& table() {
    static const CommandMap map = [] {
        CommandMap commands;
        registerAppCommands(commands);
        registerFootageCommands(commands);
        registerProjectCommands(commands);
        registerCompCommands(commands);
        registerLayerCommands(commands);
        registerPropertyCommands(commands);
        registerEffectCommands(commands);
        registerFileCommands(commands);
        // The second set (modifiers, text animator, character styles, grade,
        // physics, looks, layer sets, rig pins, AI tools) registers last.
        registerZentharyCommands(commands);
        return commands;
    }();
    return map;
}

}  // namespace detail

}  // namespace oxle::script
