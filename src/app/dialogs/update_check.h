// The update check: the build's update settings, the signed update file the
// update server answers with, the request that fetches and checks it, and
// the polling that runs one check at a time on a thread of its own and tells
// the user what it found.
// Thread rule: `checkForUpdate` and the update-file functions on any thread
// (they use nothing but their arguments and the request); the polling
// functions on the UI thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/web_request.h"

namespace oxle::ui {
class Root;
}

namespace oxle::app {

class AppState;

// The settings fixed when the program is built. An empty address or key
// leaves the update check switched off.
struct BuildSettings {
    std::string_view updateAddress;    // an https:// origin without a trailing "/"
    std::string_view updatePublicKey;  // a 32-byte Ed25519 key in base64
    std::string_view productWord;      // sent in the request, expected as "edition"
    std::string_view displayName;
    std::string_view version;  // dotted decimal numbers
};
const BuildSettings& buildSettings();

constexpr int kUpdateTimeoutMs = 8000;

// The newest version as the update server describes it.
struct Update {
    std::string version;
    std::string date;  // shown as written
    std::vector<std::string> notes;
    std::string download;  // the address of the download page
};

// The outcome of one check: status 0 up to date, 1 a newer version exists
// (with its update), 2 the check failed (with the reason in `error`).
struct UpdateCheck {
    int status = 2;
    std::optional<Update> update;
    std::string error;
};

// What an accepted update file says: the newest version, when it names one.
struct UpdateFile {
    std::optional<Update> latest;
};

// Checks an update file: its form, its Ed25519 signature by `publicKey`
// (base64) over "oxle-update-v1\n" and the payload, the payload's kind and
// that it is meant for `productWord` on `system`. Empty when refused, with
// the reason in `*error`.
std::optional<UpdateFile> readUpdateFile(const std::string& text, const std::string& publicKey,
                                         const std::string& productWord, const std::string& system,
                                         std::string* error = nullptr);

// True when dotted version `a` is newer than `b`; missing numbers count 0.
bool newerVersion(const std::string& a, const std::string& b);

// The system word of this build, sent in the request and expected as "os".
std::string thisSystem();

using HttpRequest = std::function<platform::HttpResponse(const std::string& method, const std::string& url,
                                                         const std::string& body, int timeoutMs)>;

// One request to base + "/api/updates/" + productWord + "/" + system and its
// evaluation against `version`. An address that is empty or not https, or an
// empty key, sends nothing and fails with "Updates aren't set up in this
// build.".
UpdateCheck checkForUpdate(const std::string& base, const std::string& publicKey, const std::string& productWord,
                           const std::string& system, const std::string& version, int timeoutMs,
                           const HttpRequest& request = platform::httpRequest);
// The same with the build settings, this system and kUpdateTimeoutMs.
UpdateCheck checkForUpdate();

// ---- Polling (UI thread only) ----

// Replaces the check that `checkForUpdates` starts; an empty function
// restores `checkForUpdate()`. For tests.
void setUpdateChecker(std::function<UpdateCheck()> checker);

// Starts a check on a thread of its own unless one runs; a manual check is
// announced on the status line and reports its outcome there, a silent one
// only logs a failure. Asking while a check runs only marks it manual.
void checkForUpdates(AppState& app, bool manual);

// Called once per main-loop turn: takes a finished check's result, opens the
// update dialog in `root` for a newer version and reports or logs the rest.
// Never waits.
void tickUpdates(AppState& app, ui::Root& root);

// Whether a check is in the slot: running, or finished and not yet taken.
bool updateCheckRunning();

// Empties the slot of the running check, waiting for it to finish. Called at
// shutdown before the session log stops, so no check outlives what it uses.
void endUpdateChecks();

// The readers under the update file, declared for its tests only.
namespace detail {
// The numbers of a dotted version, read up to its first other character.
std::vector<std::uint64_t> parts(std::string_view text);
// Standard base64 that skips "=" and white space; any other character
// outside the alphabet makes the result empty.
std::vector<std::uint8_t> unbase64(std::string_view text);
}  // namespace detail

}  // namespace oxle::app
