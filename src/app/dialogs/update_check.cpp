/*
 * Fetches a signed description of the newest version, verifies it and tells the user the outcome.
 * checkForUpdates() starts the work through std::async and parks its future in a process-wide
 * slot; tickUpdates() polls that slot and takes the result once it is ready. The worker sends one
 * request, and readUpdateFile() checks the signature before it parses the payload. The slot and
 * the replaceable checker have no lock, so they must be touched from the UI thread only, while the
 * worker hands back its result through the future.
 */
#include "app/dialogs/update_check.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <future>
#include <memory>
#include <utility>

#include "app/dialogs/update_dialog.h"
#include "app/state/app_state.h"
#include "platform/session_log.h"
#include "script/pkg/crypto.h"
#include "ui/root.h"

namespace oxle::app {
namespace {

using nlohmann::json;

// Prepended to the payload before verification, so a signature made over the payload alone doesn't
// match. Signer and reader must use exactly these bytes, the newline included.
constexpr std::string_view kSignedPrefix = "oxle-update-v1\n";
constexpr std::string_view kNotAnUpdateFile = "not an update file";
constexpr std::string_view kSignatureMismatch = "the update file's signature doesn't match";
constexpr std::string_view kUnknownKind = "an unknown kind of update file";
constexpr std::string_view kOtherTarget = "an update file for another edition or system";
constexpr std::string_view kWrongType = "an update file with a field of the wrong type";
constexpr std::string_view kNotSetUp = "Updates aren't set up in this build.";

// Lets each check refuse in a single return; `error` may be null when the caller doesn't want the
// reason.
std::optional<UpdateFile> refuse(std::string* error, std::string_view reason) {
    if (error) *error = reason;
    return std::nullopt;
}

// Reads an optional string member: absent gives the empty text; false when
// the member is there with another type.
bool readString(const json& object, const char* key, std::string* out) {
    const auto it = object.find(key);
    if (it == object.end()) {
        out->clear();
        return true;
    }
    if (!it->is_string()) return false;
    *out = it->get_ref<const std::string&>();
    return true;
}

// A character's position here is its 6-bit value, so the order must not change.
constexpr std::string_view kBase64Alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

bool skippedInBase64(char c) {
    return c == '=' || c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The running check: the future of its result and whether the user asked.
struct PendingCheck {
    std::future<UpdateCheck> result;
    // Can turn true while the check runs; the worker never sees it, since only the UI thread's
    // functions use it.
    bool manual = false;
};

// The process-wide slot: empty when no check runs. Its destruction waits for
// the check's thread, since the future comes from std::async.
std::shared_ptr<PendingCheck>& checkSlot() {
    static std::shared_ptr<PendingCheck> slot;
    return slot;
}

std::function<UpdateCheck()>& replacedChecker() {
    static std::function<UpdateCheck()> checker;
    return checker;
}

}  // namespace

namespace detail {

// "1.4.2" gives 1, 4, 2 and "1.4-beta" gives 1, 4. A trailing dot adds a zero, so "2." gives 2, 0,
// while text that starts with neither a digit nor a dot gives no numbers.
std::vector<std::uint64_t> parts(std::string_view text) {
    std::vector<std::uint64_t> numbers;
    std::uint64_t number = 0;
    bool lastWasDigit = false;
    for (const char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + static_cast<std::uint64_t>(c - '0');
            lastWasDigit = true;
        } else if (c == '.') {
            numbers.push_back(number);
            number = 0;
            lastWasDigit = false;
        } else {
            break;
        }
    }
    if (lastWasDigit || !numbers.empty()) numbers.push_back(number);
    return numbers;
}

// Collects 6 bits per character and emits a byte whenever 8 are there. "TQ==" brings 19 and 16,
// that is 12 bits: the upper 8 make the byte 77 and the 4 left over are dropped.
std::vector<std::uint8_t> unbase64(std::string_view text) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t bits = 0;
    int count = 0;
    for (const char c : text) {
        if (skippedInBase64(c)) continue;
        const std::size_t value = kBase64Alphabet.find(c);
        // Returns nothing rather than a partial result, so the length checks in readUpdateFile()
        // refuse the text.
        if (value == std::string_view::npos) return {};
        bits = (bits << 6) | static_cast<std::uint32_t>(value);
        count += 6;
        if (count >= 8) {
            count -= 8;
            bytes.push_back(static_cast<std::uint8_t>((bits >> count) & 0xFF));
        }
    }
    return bytes;
}

}  // namespace detail

std::optional<UpdateFile> readUpdateFile(const std::string& text, const std::string& publicKey,
                                         const std::string& productWord, const std::string& system,
                                         std::string* error) {
    // Every member's type is tested before it is read, so nothing here throws.
    const json file = json::parse(text, nullptr, false);
    // With exceptions off, malformed JSON parses to a discarded value, which isn't an object
    // either and so ends here too.
    if (!file.is_object()) return refuse(error, kNotAnUpdateFile);
    const auto payloadIt = file.find("payload");
    const auto sigIt = file.find("sig");
    if (payloadIt == file.end() || sigIt == file.end() || !payloadIt->is_string() || !sigIt->is_string()) {
        return refuse(error, kNotAnUpdateFile);
    }
    // The payload is a JSON string holding JSON of its own. The signature covers this exact text,
    // so it must not be parsed and written out again before verification.
    const std::string& payload = payloadIt->get_ref<const std::string&>();

    const std::vector<std::uint8_t> sig = detail::unbase64(sigIt->get_ref<const std::string&>());
    const std::vector<std::uint8_t> key = detail::unbase64(publicKey);
    // The lengths are tested first because verify() receives bare pointers without sizes. A key or
    // signature that doesn't decode is reported as a mismatch as well.
    if (sig.size() != script::pkg::kSignatureSize || key.size() != script::pkg::kPublicKeySize ||
        !script::pkg::verify(sig.data(), std::string(kSignedPrefix) + payload, key.data())) {
        return refuse(error, kSignatureMismatch);
    }

    const json body = json::parse(payload, nullptr, false);
    if (!body.is_object()) return refuse(error, kUnknownKind);
    const auto v = body.find("v");
    if (v != body.end() && !v->is_number()) return refuse(error, kWrongType);
    // A missing "v" counts as an unknown kind and a non-number as a wrong type; both 1 and 1.0 are
    // accepted.
    if (v == body.end() || v->get<double>() != 1.0) return refuse(error, kUnknownKind);

    std::string edition, os;
    if (!readString(body, "edition", &edition) || !readString(body, "os", &os)) return refuse(error, kWrongType);
    // Both words come from the signed payload, so a correctly signed file for another edition or
    // system is still refused. An absent member reads as empty text and fails the comparison with
    // a non-empty word.
    if (edition != productWord || os != system) return refuse(error, kOtherTarget);

    UpdateFile accepted;
    const auto latest = body.find("latest");
    // A file that names no newest version is valid; checkForUpdate() then reports up to date.
    if (latest == body.end() || !latest->is_object()) return accepted;
    Update update;
    if (!readString(*latest, "version", &update.version) || !readString(*latest, "date", &update.date) ||
        !readString(*latest, "download", &update.download)) {
        return refuse(error, kWrongType);
    }
    // Notes are read leniently: anything but an array is ignored and entries that aren't strings
    // are skipped, whereas a wrongly typed version, date or download refuses the file.
    if (const auto notes = latest->find("notes"); notes != latest->end() && notes->is_array()) {
        for (const json& note : *notes) {
            if (note.is_string()) update.notes.push_back(note.get<std::string>());
        }
    }
    // An entry without a version can't be compared, so it is treated as if none were named.
    if (!update.version.empty()) accepted.latest = std::move(update);
    return accepted;
}

// Compares number by number, not as text: "1.10" is newer than "1.9" because 10 > 9. The shorter
// list is padded with zeros, so "1.2" and "1.2.0" are equal and neither is newer.
bool newerVersion(const std::string& a, const std::string& b) {
    std::vector<std::uint64_t> x = detail::parts(a);
    std::vector<std::uint64_t> y = detail::parts(b);
    const std::size_t length = std::max(x.size(), y.size());
    x.resize(length, 0);
    y.resize(length, 0);
    for (std::size_t i = 0; i < length; ++i) {
        if (x[i] != y[i]) return x[i] > y[i];
    }
    return false;
}

std::string thisSystem() { return "linux"; }

UpdateCheck checkForUpdate(const std::string& base, const std::string& publicKey, const std::string& productWord,
                           const std::string& system, const std::string& version, int timeoutMs,
                           const HttpRequest& request) {
    // The status starts at 2, failed, so the error paths only fill in the reason.
    UpdateCheck result;
    if (!base.starts_with("https://") || publicKey.empty()) {
        result.error = kNotSetUp;
        return result;
    }
    const platform::HttpResponse response =
        request("GET", base + "/api/updates/" + productWord + "/" + system, "", timeoutMs);
    if (response.status == 200) {
        std::string reason;
        std::optional<UpdateFile> file = readUpdateFile(response.body, publicKey, productWord, system, &reason);
        if (!file) {
            result.error = "The update information doesn't check out (" + reason + ").";
        } else if (file->latest && newerVersion(file->latest->version, version)) {
            result.status = 1;
            result.update = std::move(file->latest);
        } else {
            result.status = 0;
        }
    } else if (response.status != 0) {
        // A status of 0 is taken as no answer at all; any other than 200 is quoted in the message.
        result.error = "The update server answered " + std::to_string(response.status) + ".";
    } else {
        result.error = "The update server couldn't be reached.";
    }
    return result;
}

UpdateCheck checkForUpdate() {
    const BuildSettings& settings = buildSettings();
    return checkForUpdate(std::string(settings.updateAddress), std::string(settings.updatePublicKey),
                          std::string(settings.productWord), thisSystem(), std::string(settings.version),
                          kUpdateTimeoutMs);
}

void setUpdateChecker(std::function<UpdateCheck()> checker) { replacedChecker() = std::move(checker); }

void checkForUpdates(AppState& app, bool manual) {
    std::shared_ptr<PendingCheck>& slot = checkSlot();
    if (slot) {
        // A silent request never takes back a manual one, so the user who asked still gets an
        // answer from the check already running.
        slot->manual = slot->manual || manual;
        return;
    }
    auto check = std::make_shared<PendingCheck>();
    check->manual = manual;
    // Copied here on the UI thread, so a later setUpdateChecker() doesn't affect the check being
    // started.
    std::function<UpdateCheck()> run = replacedChecker();
    if (!run) run = [] { return checkForUpdate(); };
    // The async policy is required: a deferred task would never become ready under the zero wait
    // in tickUpdates(), and the slot would stay taken.
    check->result = std::async(std::launch::async, std::move(run));
    slot = std::move(check);
    if (manual) app.say("Checking for updates\u2026");
}

void tickUpdates(AppState& app, ui::Root& root) {
    std::shared_ptr<PendingCheck>& slot = checkSlot();
    if (!slot || slot->result.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
    // The slot is freed before the result is handled, so a new check can start from here on. The
    // local pointer keeps `manual` readable until the end.
    const std::shared_ptr<PendingCheck> check = std::move(slot);
    slot.reset();
    UpdateCheck result = check->result.get();

    // A newer version opens the dialog for silent checks too; `manual` matters only for the other
    // outcomes.
    if (result.status == 1 && result.update) {
        // Logged first, because the next statement moves the update into the dialog.
        platform::diag::log("update: " + result.update->version + " available");
        auto dialog = std::make_unique<UpdateDialog>(app, std::move(*result.update));
        const ui::Widget* content = root.content();
        dialog->centerIn(content ? content->bounds : ui::Rect{0, 0, root.width(), root.height()});
        root.openPopup(std::move(dialog), true);
        return;
    }
    if (!check->manual) {
        // A silent check that finds nothing newer leaves no trace.
        if (result.status == 2) platform::diag::log("update check: " + result.error);
        return;
    }
    if (result.status == 2) {
        app.say("Couldn't check for updates: " + result.error);
    } else {
        const BuildSettings& settings = buildSettings();
        app.say(std::string(settings.displayName) + " " + std::string(settings.version) + " is up to date");
    }
}

bool updateCheckRunning() { return checkSlot() != nullptr; }

// Dropping the slot destroys the future, which blocks until the worker returns; its result is
// discarded. With an empty slot this does nothing.
void endUpdateChecks() { checkSlot().reset(); }

}  // namespace oxle::app
