// The program's start-up steps that `main` calls in order: the running
// executable's path, the files named on the command line, the discovery of
// OpenFX and native plug-ins with their log lines, and the failures that end
// the start with an error box and exit code 1.
// Thread rule: UI thread, during start-up.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxle::ofx {
struct PluginInfo;
}
namespace oxle::oxp {
struct BundleInfo;
struct Candidate;
}  // namespace oxle::oxp

namespace oxle::app {

class AppState;

// The absolute path of the running executable with links resolved; the
// unresolved path when resolving fails; empty when the system does not say.
std::string exePath();
// The path cut before its last "/" or "\" (that separator excluded); empty
// for a path without either.
std::string folderOfPath(const std::string& path);

// An environment switch counts as set when the variable exists, whatever
// its value (the empty value included).
bool switchSet(const char* name);

// Whether the path ends in the extension, compared byte for byte, with at
// least one character before it.
bool endsWithExtension(std::string_view path, std::string_view extension);

// What the files named on the command line ask of start-up: one project
// file to open (it stays in `files`), one layer set or package handed on
// during the third turn of the main loop (`files` emptied), or every file
// imported together.
struct CommandLine {
    std::vector<std::string> files;
    bool openProject = false;
    std::string pendingLayerSet;
    std::string pendingPackage;
};
CommandLine readCommandLine(std::vector<std::string> files);
// Opens the project or imports the files. Returns whether the start page
// shows: nothing named, a file pending, or a project that could not be
// opened (its reason is on the status line).
bool applyCommandLine(AppState& state, const CommandLine& line);

// Removes the temporary files that saves and autosaves stopped part way
// (the program killed, the machine stopped) left in the project library and
// beside the recent projects; each one removed gets a session-log line.
void clearUnfinishedSaves();

// Developer mode as start-up sees it: the layout file's settings hold the
// exact text "extensionDeveloperMode":true (layoutFileSaysDeveloperMode); a
// missing or unreadable file leaves it off.
bool developerModeIn(const std::string& layoutPath);

// The session-log lines of the OpenFX discovery: one per unusable plug-in,
// then the summary.
std::vector<std::string> openFxLines(const std::vector<ofx::PluginInfo>& plugins, int installed, double ms);
// Discovers, describes (with this executable as the describer, 40 s each)
// and installs the OpenFX plug-ins, and logs what became of them.
void startOpenFx(const std::string& prefDir, const std::string& executable);

// The candidates of the developer folder's libraries, loaded from copies in
// `shadowFolder`. When that folder is not a private folder of this user
// (a planted link, another owner), nothing is copied, the libraries load
// from where they were built, and one line in `lines` says so.
std::vector<oxp::Candidate> developerCandidates(const std::vector<std::string>& libraries,
                                                const std::string& shadowFolder, std::vector<std::string>& lines);
// The session-log lines of the native plug-ins: one per unusable bundle,
// then the summary.
std::vector<std::string> nativeLines(const std::vector<oxp::BundleInfo>& bundles, double ms);
// Prepares the installed packages, in developer mode adds the developer
// folder's libraries, loads them all and logs what became of them.
void startNativePlugins(const std::string& prefDir);

// The fatal start-up failures.
enum class StartFailure { Window, Gpu, Fonts };
// The sentence of the error box: the window's or the device's own error
// text, or the fonts sentence.
std::string failureText(StartFailure failure, const std::string& error);
// Shows the error box titled "Oxle Zenthary" (standard error and the session
// log get the sentence too) and returns the exit code 1.
int failStartup(StartFailure failure, const std::string& error);

}  // namespace oxle::app
