// The extension panel's lifecycle: construction, starts and reloads, the
// undo step around every call into the script, timers, commands, storage
// and the extension's own files.
#include "app/scripting/script_panel.h"

#include "app/scripting/script_host.h"
#include "app/state/app_state.h"
#include "app/state/shortcuts.h"
#include "base/atomic_write.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "script/api/api.h"
#include "script/api/host.h"
#include "script/pkg/package.h"
#include "script/run/context.h"
#include "ui/text_field.h"

#include <chrono>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Opens a transaction named `name` when none is open and the name is not
// empty, and names it as the script's undo group; on leaving, closes what it
// opened and every undo group the script left open inside.
class ScriptStep {
public:
    ScriptStep(AppState& state, script::Api& api, const std::string& name)
        : state_(state),
          api_(api),
          depth_(state.depth),
          owned_(!name.empty() && state.depth <= 0),
          oldStep_(api.runStep) {
        if (!owned_) return;
        state_.beginTransaction(name);
        api_.runStep = name;
    }
    ~ScriptStep() {
        if (owned_) api_.runStep = oldStep_;
        while (state_.depth > depth_) state_.endTransaction();
    }
    ScriptStep(const ScriptStep&) = delete;
    ScriptStep& operator=(const ScriptStep&) = delete;

private:
    AppState& state_;
    script::Api& api_;
    std::int32_t depth_;
    bool owned_;
    std::string oldStep_;
};

bool hasPermission(const ExtensionManifest& manifest, std::string_view permission) {
    for (const std::string& p : manifest.permissions)
        if (p == permission) return true;
    return false;
}

// Whether `path` lies inside `folder`, both resolved.
bool inside(const fs::path& path, const fs::path& folder) {
    auto p = path.begin();
    for (auto f = folder.begin(); f != folder.end(); ++f, ++p) {
        if (f->empty()) continue;  // a trailing slash
        if (p == path.end() || *p != *f) return false;
    }
    return true;
}

double systemMilliseconds() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

}  // namespace

ScriptPanel::ScriptPanel(AppState& appState, ExtensionManifest extension)
    : state(appState), manifest(std::move(extension)) {
    id = "ext:" + manifest.id;
    title = manifest.name;
    host = makeScriptHost(state);
    api = std::make_unique<script::Api>();
    api->document = &state;
    api->host = host.get();
    api->unrestricted = true;
    start();
}

ScriptPanel::~ScriptPanel() {
    if (ownUndo && state.depth > 0) state.endTransaction();
    removeExtensionShortcuts("ext." + manifest.id + ".");
    alive.reset();
}

bool ScriptPanel::running() const { return context && context->started.ok; }

void ScriptPanel::start() {
    failure.clear();
    hasTree = false;
    dirty = true;
    drawLists.clear();
    images.clear();
    imageErrors.clear();
    nextTimer = 0;
    commands.clear();
    removeExtensionShortcuts("ext." + manifest.id + ".");

    auto fresh = std::make_unique<script::Context>(*api);
    context = std::move(fresh);
    if (!context->started.ok) {
        failed(context->started.error);
        return;
    }
    context->addNative("__oxle_panel", [this](const std::vector<std::string>& args) { return bridge(args); });
    api->unrestricted = hasPermission(manifest, "files");

    std::string source;
    if (!mainSource(source)) return;
    script::Result result;
    {
        const ScriptStep step(state, *api, manifest.name);
        result = context->eval(source, manifest.main, callSeconds);
    }
    if (!result.ok) failed(result.error);
}

bool ScriptPanel::mainSource(std::string& source) {
    if (!manifest.path.empty()) {
        script::pkg::Package package = script::pkg::open(oxp::readFile(manifest.path));
        if (package.state == 2) {
            failed(package.error);
            return false;
        }
        // Discovery checked the package when the program started; the file
        // may have been swapped since.
        if (!developerMode) {
            if (package.state != 0) {
                failed("the package is no longer signed (unsigned extensions run only in Developer Mode)");
                return false;
            }
            const std::string now = signerText(package.signer);
            if (now != manifest.signer) {
                failed("the package is now signed by " + now + ", not by " + manifest.signer);
                return false;
            }
        }
        packageFiles = std::move(package.files);
        const auto found = packageFiles.find(manifest.main);
        if (found == packageFiles.end()) {
            failed("no " + manifest.main + " in the package");
            return false;
        }
        source = found->second;
        return true;
    }
    const fs::path file = fs::path(manifest.dir) / manifest.main;
    std::error_code missing;
    if (!fs::exists(file, missing)) {
        failed("no " + manifest.main + " in " + manifest.dir);
        return false;
    }
    std::error_code unreadable;
    mainTime = fs::last_write_time(file, unreadable);
    if (unreadable) mainTime = {};
    source = oxp::readFile(file);
    return true;
}

void ScriptPanel::reload() {
    for (auto& [key, field] : textFields) dropWidgets.push_back(field);
    textFields.clear();
    if (editField) dropWidgets.push_back(editField);
    editField = nullptr;
    storageJson.reset();
    start();
    state.say("Reloaded " + manifest.name);
}

void ScriptPanel::failed(const std::string& message) {
    failure = message;
    platform::diag::log("extension " + manifest.id + ": " + message);
}

bool ScriptPanel::callScript(std::string_view function, const std::vector<std::string>& args, const std::string& step,
                             std::string* output) {
    script::Result result;
    {
        const ScriptStep open(state, *api, step);
        result = context->call(function, args, output, callSeconds);
    }
    if (!result.ok) failed(result.error);
    return result.ok;
}

void ScriptPanel::fire(const json& callback, const json& args, bool noTransaction, std::string* answer) {
    if (!callback.is_object() || !callback.contains("$cb") || !context) return;
    const json& cb = callback.at("$cb");
    std::string callbackId;
    if (cb.is_string()) callbackId = cb.get<std::string>();
    else if (cb.is_number()) callbackId = std::to_string(cb.get<std::int64_t>());
    callScript("__oxle_ui_event", {callbackId, args.dump()}, noTransaction ? std::string() : manifest.name, answer);
    dirty = true;
}

void ScriptPanel::tick() {
    watchApp();
    if (nextTimer <= 0 || !running()) return;
    const double now = wallClock ? wallClock() : systemMilliseconds();
    if (nextTimer > now) return;
    nextTimer = 0;
    callScript("__oxle_timers_tick", {}, manifest.name);
    dirty = true;
}

void ScriptPanel::runCommand(const std::string& commandId) {
    if (!running()) {
        state.say(manifest.name + " isn't running" + (failure.empty() ? "" : ": " + failure));
        return;
    }
    std::string step = manifest.name;
    for (const Command& command : commands)
        if (command.id == commandId) step = command.name;
    callScript("__oxle_command", {commandId}, step);
    dirty = true;
}

std::string ScriptPanel::commandShortcutId(const std::string& commandId) const {
    return "ext." + manifest.id + "." + commandId;
}

std::string ScriptPanel::storageFile() const { return platform::prefDir() + "extensions/" + manifest.id + ".json"; }

json& ScriptPanel::storage() {
    if (storageJson) return *storageJson;
    storageJson = std::make_unique<json>(json::object());
    const std::string text = oxp::readFile(storageFile());
    if (!text.empty()) {
        json parsed = json::parse(text, nullptr, false, false);
        if (!parsed.is_discarded()) *storageJson = std::move(parsed);
    }
    return *storageJson;
}

void ScriptPanel::setStored(const json& args) {
    const std::string key = args.value("key", std::string());
    json value = args.contains("value") ? args.at("value") : json();
    json& document = storage();
    if (document.is_null()) document = json::object();
    document[key] = std::move(value);  // the JSON library refuses a document of another kind
    const fs::path file = storageFile();
    std::error_code ignored;
    fs::create_directories(file.parent_path(), ignored);
    base::replaceFile(file.string(), document.dump(2));
}

std::string ScriptPanel::readOwn(const std::string& path) const {
    const std::string normal = fs::path(path).lexically_normal().generic_string();
    const auto refuse = [&path] {
        throw std::runtime_error("oxle.extension.read takes a path inside the extension: " + path);
    };
    if (normal.empty() || normal.starts_with("..") || fs::path(normal).has_root_directory()) refuse();
    const auto noFile = [&path] { throw std::runtime_error("no " + path + " in the extension"); };
    if (!manifest.path.empty()) {
        const auto found = packageFiles.find(normal);
        if (found == packageFiles.end()) noFile();
        return found->second;
    }
    const fs::path file = fs::path(manifest.dir) / normal;
    std::error_code failed;
    if (!fs::exists(file, failed)) noFile();
    // A link inside the folder may lead anywhere: what it resolves to must
    // still lie inside the folder.
    std::error_code unresolved;
    const fs::path real = fs::canonical(file, unresolved);
    const fs::path folder = fs::canonical(manifest.dir, unresolved);
    if (unresolved || !inside(real, folder)) refuse();
    return oxp::readFile(real);
}

}  // namespace oxle::app
