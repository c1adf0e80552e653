// User scripts: the Scripts folder and its listing, one run of a script file
// as one undo step, and the typings kept beside the scripts for code editors.
#include "app/scripting/script_host.h"
#include "app/state/app_state.h"
#include "base/file_read.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "platform/session_log.h"
#include "platform/window.h"
#include "script/api/api.h"
#include "script/api/host.h"
#include "script/run/runner.h"
#include "script/run/typings.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// The editor settings written beside the scripts when the user has none.
constexpr std::string_view kJsConfig =
    "{\n"
    "  \"compilerOptions\": { \"target\": \"ES2020\", \"checkJs\": false },\n"
    "  \"include\": [\"*.js\", \"oxle.d.ts\"]\n"
    "}\n";

// Whether nothing can be found at the path (also when its status can't be read).
bool absent(const fs::path& path) {
    std::error_code failed;
    const fs::file_status status = fs::status(path, failed);
    return failed || status.type() == fs::file_type::not_found || status.type() == fs::file_type::unknown;
}

std::string readFile(const fs::path& path) { return oxp::readFile(path); }

// Leaves a file that already holds exactly the text untouched, so a folder
// watcher sees no change; failures are silent.
void writeIfChanged(const fs::path& path, std::string_view text) {
    if (!absent(path) && readFile(path) == text) return;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

}  // namespace

std::string AppState::scriptsDir() const { return platform::oxleDocumentsDir() + "Scripts/"; }

std::string AppState::designGuidesDir() const { return platform::oxleDocumentsDir() + "Design Guides"; }

std::vector<std::string> AppState::scriptFiles() const {
    std::vector<std::string> files;
    const std::string folder = scriptsDir();
    std::error_code failed;
    fs::directory_iterator it(folder, failed);
    for (; !failed && it != fs::directory_iterator(); it.increment(failed)) {
        std::error_code unknown;
        if (!it->is_regular_file(unknown) || unknown) continue;  // follows links
        const std::string name = it->path().filename().string();
        if (it->path().extension() == ".js") files.push_back(folder + name);
    }
    std::sort(files.begin(), files.end());
    return files;
}

void AppState::showRunScriptDialog() {
    runScriptHook = [this](const std::string& path) { runScript(path); };
    if (window) window->openFileDialog(12, false, {platform::FileFilter{"Scripts", "js"}});
}

void AppState::runScript(const std::string& path) {
    if (absent(path)) {
        say("No script at " + displayPath(path));
        return;
    }
    const fs::path file(path);
    const std::string name = file.filename().string();
    const std::string stem = file.stem().string();
    std::string unreadable;
    const std::optional<std::string> source = base::readRegularFile(path, &unreadable);
    if (!source) {
        say(name + ": " + unreadable);
        return;
    }

    const std::unique_ptr<script::Host> host = makeScriptHost(*this);
    script::Api api;
    api.document = this;
    api.host = host.get();
    api.unrestricted = true;
    platform::diag::log("script: run " + path);
    const script::Result result = script::Runner(api).run(*source, name, "Script: " + stem, scriptTimeLimit, false);
    if (result.ok) {
        say("Ran " + name);
        return;
    }
    platform::diag::log("script: " + name + " stopped: " + result.error);
    say(name + ": " + result.error);
}

void AppState::writeScriptTypes() {
    const fs::path folder = scriptsDir();
    std::error_code ignored;
    fs::create_directories(folder, ignored);
    writeIfChanged(folder / "oxle.d.ts", script::typescriptDefinitions());
    const fs::path config = folder / "jsconfig.json";
    if (absent(config)) writeIfChanged(config, kJsConfig);
}

}  // namespace oxle::app
