/*
 * Finds the running executable, sorts the command line's files into open, import or hand on later,
 * and brings up the OpenFX and native plug-ins. Sorting is kept apart from acting: readCommandLine
 * only fills a CommandLine, and applyCommandLine then changes the AppState. Both plug-in starts
 * follow one path: load settings, gather what is there, install it, then write the log lines that
 * openFxLines or nativeLines build from the results and the time taken. A plug-in that fails costs
 * a log line and the start goes on, while failStartup gives the exit code for failures that end
 * it.
 */
#include "app/shell/startup.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

#include "app/shell/main_window.h"
#include "app/state/app_state.h"
#include "app/state/project_library.h"
#include "ofx/discovery.h"
#include "ofx/ofx_install.h"
#include "oxp/console.h"
#include "oxp/loader.h"
#include "oxp/packages.h"
#include "oxp/shadow_copies.h"
#include "platform/clipboard.h"
#include "platform/folders.h"
#include "platform/session_log.h"

namespace oxle::app {

namespace {

constexpr const char* kProgramTitle = "Oxle Zenthary";
constexpr std::size_t kPathBuffer = 4096;
constexpr double kDescribeTimeout = 40;  // seconds one plug-in binary may take to describe
// snprintf cuts a longer summary to 127 characters and a zero byte instead of overrunning the
// buffer.
constexpr std::size_t kSummaryBytes = 128;

// The steady clock keeps the figure right when the system time is changed during the start.
double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void logAll(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) platform::diag::log(line);
}

// The file name without its folder and its last extension.
std::string stemOf(const std::string& path) {
    std::string name = path;
    // The folder goes first, so a dot in a folder name can't be mistaken for the extension's.
    if (const std::size_t slash = name.find_last_of("/\\"); slash != std::string::npos) name.erase(0, slash + 1);
    // Only the last extension is cut: "/x/blur.v2.so" gives "blur.v2". A dot at position 0 is
    // kept, so ".so" stays ".so" and the result isn't empty.
    if (const std::size_t dot = name.rfind('.'); dot != std::string::npos && dot > 0) name.erase(dot);
    return name;
}

}  // namespace

std::string exePath() {
    std::array<char, kPathBuffer> buffer{};
    const ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    // A result that fills the whole buffer may have been cut short.
    if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
    // readlink writes no closing zero, so the length it returned sets the end of the string.
    const std::string path(buffer.data(), static_cast<std::size_t>(length));
    // With a null second argument realpath allocates the result, which is freed below once it has
    // been copied.
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string real = resolved;
    std::free(resolved);
    return real;
}

std::string folderOfPath(const std::string& path) {
    const std::size_t separator = path.find_last_of("/\\");
    return separator == std::string::npos ? std::string() : path.substr(0, separator);
}

bool switchSet(const char* name) { return std::getenv(name) != nullptr; }

bool endsWithExtension(std::string_view path, std::string_view extension) {
    // Strictly longer, so a file named just ".oxle" is no project. The dot in the extension
    // matters as well: "a.oxlex" doesn't end in ".oxle", so the order of the tests in
    // readCommandLine is free.
    return path.size() > extension.size() && path.ends_with(extension);
}

CommandLine readCommandLine(std::vector<std::string> files) {
    CommandLine line;
    line.files = std::move(files);
    // Special treatment needs exactly one file. Two projects named together stay in `files` with
    // openProject false and go to the import.
    if (line.files.size() != 1) return line;
    const std::string& only = line.files.front();
    if (endsWithExtension(only, ".oxle")) {
        line.openProject = true;
    } else if (endsWithExtension(only, ".oxlayers")) {
        // Copied before the clear, because `only` refers to the element that the clear destroys.
        line.pendingLayerSet = only;
        line.files.clear();
    } else if (endsWithExtension(only, ".oxlex") || endsWithExtension(only, ".oxp")) {
        line.pendingPackage = only;
        line.files.clear();
    }
    return line;
}

bool applyCommandLine(AppState& state, const CommandLine& line) {
    if (line.openProject) {
        const std::string& path = line.files.front();
        state.openPath(path, std::string());
        // Success is read from the state: after an open that worked, projectPath equals the path
        // given, and the start page stays away.
        return state.projectPath != path;
    }
    // An empty list means nothing was named or a layer set or package is pending, since
    // readCommandLine empties the list for those.
    if (line.files.empty()) return true;
    state.import(line.files);
    return false;
}

void clearUnfinishedSaves() {
    for (const std::string& path : library::removeUnfinishedSaves()) {
        platform::diag::log("removed an unfinished save: " + path);
    }
}

bool developerModeIn(const std::string& layoutPath) { return layoutFileSaysDeveloperMode(layoutPath); }

std::vector<std::string> openFxLines(const std::vector<ofx::PluginInfo>& plugins, int installed, double ms) {
    std::vector<std::string> lines;
    int unusable = 0;
    for (const ofx::PluginInfo& plugin : plugins) {
        // An empty error marks a usable plug-in. The summary's first number is not counted here
        // but is what ofx::install returned.
        if (plugin.error.empty()) continue;
        // A plug-in that failed before its id was known is named by its binary instead.
        lines.push_back("OFX: " + (plugin.id.empty() ? plugin.binary : plugin.id) + " not usable: " + plugin.error);
        ++unusable;
    }
    std::array<char, kSummaryBytes> summary{};
    std::snprintf(summary.data(), summary.size(), "OFX: %d plug-ins as effects, %d not usable, %.0f ms", installed,
                  unusable, ms);
    lines.emplace_back(summary.data());
    return lines;
}

void startOpenFx(const std::string& prefDir, const std::string& executable) {
    const auto start = std::chrono::steady_clock::now();
    const std::vector<std::string> binaries = ofx::installedBinaries();
    std::vector<ofx::PluginInfo> plugins;
    {
        // The describer lives just for the discovery; the block ends it before settings and
        // installation.
        const ofx::Describer describer = ofx::childProcessDescriber(executable, kDescribeTimeout);
        plugins = ofx::discover(binaries, prefDir + "ofx_plugins.json", describer);
    }
    // Settings are loaded ahead of the install, the same order as in startNativePlugins.
    ofx::loadSettings(prefDir + "ofx_settings.json");
    const int installed = ofx::install(plugins);
    logAll(openFxLines(plugins, installed, millisecondsSince(start)));
}

std::vector<oxp::Candidate> developerCandidates(const std::vector<std::string>& libraries,
                                                const std::string& shadowFolder, std::vector<std::string>& lines) {
    // Copies and libraries are matched by index, so copies[i] belongs to libraries[i]; the smaller
    // size bounds the loop.
    const std::vector<std::string> copies = oxp::shadowCopies(libraries, shadowFolder);
    std::vector<oxp::Candidate> candidates;
    int uncopied = 0;
    const std::size_t count = std::min(libraries.size(), copies.size());
    for (std::size_t i = 0; i < count; ++i) {
        // An entry equal to its source means that library was not copied.
        if (copies[i] == libraries[i]) ++uncopied;
        oxp::Candidate candidate;
        candidate.library = copies[i];
        // The id comes from the library as built, not from the copy's path, so it doesn't depend
        // on how the copy is named.
        candidate.id = stemOf(libraries[i]);
        candidate.name = candidate.id;
        candidate.development = true;
        candidates.push_back(std::move(candidate));
    }
    // One line covers them all with a count, however many stayed uncopied.
    if (uncopied > 0) {
        lines.push_back("plug-ins: " + std::to_string(uncopied) +
                        " developer libraries could not be copied into the private folder " + shadowFolder +
                        " and load from where they were built");
    }
    return candidates;
}

std::vector<std::string> nativeLines(const std::vector<oxp::BundleInfo>& bundles, double ms) {
    std::vector<std::string> lines;
    int usable = 0;
    int effects = 0;
    for (const oxp::BundleInfo& bundle : bundles) {
        if (!bundle.error.empty()) {
            lines.push_back("plug-in " + bundle.name + " not usable: " + bundle.error);
            // A failed bundle adds nothing to the totals: two usable ones with 3 and 2 effects and
            // one failed give "2 bundles, 5 effects".
            continue;
        }
        ++usable;
        effects += static_cast<int>(bundle.effects.size());
    }
    std::array<char, kSummaryBytes> summary{};
    std::snprintf(summary.data(), summary.size(), "Plug-ins: %d bundles, %d effects, %.0f ms", usable, effects, ms);
    lines.emplace_back(summary.data());
    return lines;
}

void startNativePlugins(const std::string& prefDir) {
    const auto start = std::chrono::steady_clock::now();
    // Read straight from the layout file, and needed before the packages are prepared, as
    // preparePackages takes it.
    const bool developer = developerModeIn(prefDir + "layout.json");
    oxp::loadSettings(prefDir + "oxp_settings.json");
    std::vector<std::string> errors;
    std::vector<oxp::Candidate> candidates = oxp::preparePackages(prefDir + "Plug-ins", developer, errors);
    for (const std::string& error : errors) platform::diag::log("plug-in left out: " + error);
    if (developer) {
        // The developer folder lies under the documents, apart from the installed packages in the
        // preferences folder. Its candidates are added after the packages', and both go to
        // installCandidates in one call.
        const std::vector<std::string> libraries = oxp::installedLibraries({platform::oxleDocumentsDir() + "Plug-ins"});
        std::vector<std::string> lines;
        for (oxp::Candidate& candidate : developerCandidates(libraries, oxp::shadowFolder(), lines)) {
            candidates.push_back(std::move(candidate));
        }
        logAll(lines);
    }
    const std::vector<oxp::BundleInfo> bundles = oxp::installCandidates(candidates);
    logAll(nativeLines(bundles, millisecondsSince(start)));
}

std::string failureText(StartFailure failure, const std::string& error) {
    switch (failure) {
        case StartFailure::Window: return error.empty() ? "The window could not be opened." : error;
        case StartFailure::Gpu: return error.empty() ? "The GPU device could not be set up." : error;
        // The fonts case ignores `error` and leaves the switch for the sentence at the end, which
        // also gives the function a result for a value outside the three cases.
        case StartFailure::Fonts: break;
    }
    return "Fonts are missing next to the executable (assets/fonts).";
}

int failStartup(StartFailure failure, const std::string& error) {
    const std::string text = failureText(failure, error);
    // Logged before the error box, so the reason is on record by the time the box is shown.
    platform::diag::log("start failed: " + text);
    platform::showError(kProgramTitle, text.c_str());
    return 1;
}

}  // namespace oxle::app
