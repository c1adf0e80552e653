/*
 * Follows an update from its parts to the open dialog: version comparison and base64 first, then
 * reading a signed file, a whole request, and the polling that runs a check beside the interface.
 * The file and request tests sign their payloads with an UpdateSigner, so a changed field can be
 * judged on its own and not as a broken signature. FakeServer answers in place of the network and
 * records what it was asked. In the polling tests a FakeCheck goes in before checkForUpdates,
 * release() lets it answer, and finish() comes before the outcome is read.
 */
#include "app/dialogs/update_check.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dialogs/update_dialog.h"
#include "app/update_polling.h"
#include "app/update_signer.h"
#include "script/pkg/base64.h"
#include "script/pkg/crypto.h"

namespace oxle::app {
namespace {

using nlohmann::json;
using test::FakeCheck;
using test::UpdatePolling;
using test::UpdateSigner;

// These are the reasons readUpdateFile writes to its error argument. They are compared whole, and
// checkForUpdate puts the same words in parentheses inside its own sentence, so a change of
// wording shows up in both groups of tests.
constexpr const char* kSignatureMismatch = "the update file's signature doesn't match";
constexpr const char* kNotAnUpdateFile = "not an update file";
constexpr const char* kUnknownKind = "an unknown kind of update file";
constexpr const char* kOtherTarget = "an update file for another edition or system";
constexpr const char* kWrongType = "an update file with a field of the wrong type";

// Parts compare as numbers, so 2.4.10 beats 2.4.9 although "1" sorts before "9" as text. Text that
// doesn't start with a digit has no parts and counts as zero: "1" is newer than "v2", while "v2"
// is not newer than "0".
TEST(UpdateVersions, NewerComparesNumbersWithMissingOnesAsZero) {
    const struct {
        const char* a;
        const char* b;
        bool newer;
    } cases[] = {
        {"2.4.10", "2.4.9", true}, {"2.4.9", "2.4.10", false}, {"1.1", "1.1.0", false},
        {"1.1.0", "1.1", false},   {"2.4.1", "2.4.1", false},  {"2.4.1-beta", "2.4.1", false},
        {"2", "1.9.9", true},      {"1.9.9", "2", false},      {"v2", "0", false},
        {"1", "v2", true},         {"1.0.1", "1", true},       {"", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " against " + c.b);
        // The comparison is strict. Equal versions such as 1.1 and 1.1.0 give false in both
        // directions, which keeps an installed version from being offered to itself.
        EXPECT_EQ(newerVersion(c.a, c.b), c.newer);
    }
}

TEST(UpdateVersions, PartsReadUpToTheFirstOtherCharacter) {
    using Parts = std::vector<std::uint64_t>;
    // The final dot opens a third part that has no digits, and that part reads as 0.
    EXPECT_EQ(detail::parts("1.2."), (Parts{1, 2, 0}));
    EXPECT_EQ(detail::parts(""), Parts{});
    EXPECT_EQ(detail::parts("beta"), Parts{});
    // Reading stops at the hyphen, so a beta has the same parts as its release and neither is
    // newer than the other.
    EXPECT_EQ(detail::parts("2.4.1-beta"), (Parts{2, 4, 1}));
    EXPECT_EQ(detail::parts("10.20"), (Parts{10, 20}));
    // This is the largest value 64 bits can hold; a part must reach it without wrapping round.
    EXPECT_EQ(detail::parts("18446744073709551615"), (Parts{18446744073709551615u}));
}

TEST(UpdateBase64, SkipsPaddingAndWhiteSpaceAndRefusesOtherCharacters) {
    using Bytes = std::vector<std::uint8_t>;
    EXPECT_EQ(detail::unbase64("TWFu"), (Bytes{'M', 'a', 'n'}));
    EXPECT_EQ(detail::unbase64("TW\r\n F\tu\v\f"), (Bytes{'M', 'a', 'n'}));
    // Three characters carry 18 bits: two whole bytes and two bits left over.
    EXPECT_EQ(detail::unbase64("TWE="), (Bytes{'M', 'a'}));
    EXPECT_EQ(detail::unbase64("T=W=E"), (Bytes{'M', 'a'}));  // leftover bits dropped
    // Plus is 62 and slash is 63, so the bits 111110 111111 111110 111111 regroup into FB FF BF.
    EXPECT_EQ(detail::unbase64("+/+/"), (Bytes{0xFB, 0xFF, 0xBF}));
    // One foreign character voids the whole result; the bytes decoded before it are not kept. For
    // a signature this means an empty value, which can't match.
    EXPECT_EQ(detail::unbase64("TW*u"), Bytes{});
    EXPECT_EQ(detail::unbase64("TWFu-"), Bytes{});  // the URL alphabet is not this one
    EXPECT_EQ(detail::unbase64(""), Bytes{});
}

// One row of the update-file table: the file, the key and the outcome.
struct FileCase {
    const char* label;
    std::string text;
    std::string key;
    std::string reason;        // empty when accepted
    // The default lets refused rows leave this out. An accepted row that leaves it out expects a
    // file without a latest version.
    std::string version = {};  // the update's version when accepted with one
};

TEST(UpdateFile, AcceptsOnlySignedFilesForThisEditionAndSystem) {
    const UpdateSigner signer;
    const std::string key = signer.publicKey;
    const json payload = UpdateSigner::payload("2.5.0");
    // The signed payload travels as a JSON string inside the outer object, so the signature covers
    // its exact characters and not a reformatted copy.
    const std::string good = signer.file(payload.dump());

    json file = json::parse(good);
    std::string flipped = file["payload"];
    // The version becomes 3.5.0. The payload keeps its length and is still valid JSON for the
    // right target, so the signature is the one thing that can give the change away.
    flipped[flipped.find("2.5.0")] = '3';
    const std::string sig = file["sig"];
    std::string brokenSig = sig;
    brokenSig.insert(10, "*");
    std::string wrappedSig = sig;
    // The later position is filled first, so that both offsets count in the unchanged text.
    wrappedSig.insert(40, "\r\n").insert(20, "\n ");
    const std::vector<std::uint8_t> sigBytes = detail::unbase64(sig);
    const std::vector<std::uint8_t> keyBytes = detail::unbase64(key);
    // The signature and the key are cut and encoded again, so the text is valid base64 and just
    // the number of bytes is wrong.
    const std::string shortSig = script::pkg::base64(sigBytes.data(), 63);
    const std::string shortKey = script::pkg::base64(keyBytes.data(), 31);
    // Gives the text of a copy with one field replaced by a string. Used on the outer file it
    // leaves the old signature in place; used on the payload, the result still has to go through
    // signer.file.
    const auto with = [](const json& base, const char* field, const std::string& value) {
        json changed = base;
        changed[field] = value;
        return changed.dump();
    };
    json v2 = payload;
    v2["v"] = 2;
    // A signed file without a latest version is a valid answer meaning that there is nothing to
    // offer, so it is accepted.
    json noLatest = payload;
    noLatest.erase("latest");
    json emptyVersion = payload;
    emptyVersion["latest"]["version"] = "";
    // A latest that isn't an object counts as none, and the file is still accepted. A wrong type
    // inside the latest object refuses the file instead, as a later test shows.
    json latestNotObject = payload;
    latestNotObject["latest"] = "2.5.0";
    json floatV = payload;
    // JSON keeps 1.0 apart from 1 as a floating-point number, but the version check takes the two
    // as equal.
    floatV["v"] = 1.0;

    // The rows show which reason goes with which stage: the outer JSON needs a text payload and a
    // text sig, then the signature must match, then the payload must be an object with v equal to
    // 1, then edition and system must be the caller's. A correctly signed "1" therefore passes the
    // signature and fails as an unknown kind.
    const std::vector<FileCase> cases = {
        {"signed", good, key, "", "2.5.0"},
        {"one payload byte flipped", with(file, "payload", flipped), key, kSignatureMismatch},
        {"an asterisk in the sig", with(file, "sig", brokenSig), key, kSignatureMismatch},
        {"line breaks in the sig", with(file, "sig", wrappedSig), key, "", "2.5.0"},
        {"a 63-byte sig", with(file, "sig", shortSig), key, kSignatureMismatch},
        {"a 31-byte key", good, shortKey, kSignatureMismatch},
        {"another key", good, UpdateSigner().publicKey, kSignatureMismatch},
        {"an empty key", good, "", kSignatureMismatch},
        {"not JSON", "{\"payload\":", key, kNotAnUpdateFile},
        {"an array", "[1,2]", key, kNotAnUpdateFile},
        {"no payload", json{{"sig", sig}}.dump(), key, kNotAnUpdateFile},
        {"a numeric sig", json{{"payload", file["payload"]}, {"sig", 5}}.dump(), key, kNotAnUpdateFile},
        {"v 2", signer.file(v2.dump()), key, kUnknownKind},
        {"v 1.0", signer.file(floatV.dump()), key, "", "2.5.0"},
        {"no v", signer.file(R"({"edition":"zenthary","os":"linux"})"), key, kUnknownKind},
        {"a payload that isn't JSON", signer.file("version 2.5.0"), key, kUnknownKind},
        {"a payload that isn't an object", signer.file("1"), key, kUnknownKind},
        {"another system", signer.file(with(payload, "os", "mac")), key, kOtherTarget},
        {"another edition", signer.file(with(payload, "edition", "other")), key, kOtherTarget},
        {"no edition", signer.file(R"({"v":1,"os":"linux"})"), key, kOtherTarget},
        {"no latest", signer.file(noLatest.dump()), key, ""},
        {"an empty version", signer.file(emptyVersion.dump()), key, ""},
        {"latest not an object", signer.file(latestNotObject.dump()), key, ""},
    };
    for (const FileCase& c : cases) {
        SCOPED_TRACE(c.label);
        // The marker shows that an accepted file leaves the caller's error text alone.
        std::string error = "untouched";
        const std::optional<UpdateFile> read = readUpdateFile(c.text, c.key, "zenthary", "linux", &error);
        if (!c.reason.empty()) {
            EXPECT_FALSE(read);
            EXPECT_EQ(error, c.reason);
            continue;
        }
        // An assertion is needed here because the lines below dereference the result; a failure
        // ends the whole test, not just this row.
        ASSERT_TRUE(read);
        EXPECT_EQ(error, "untouched");
        EXPECT_EQ(read->latest.has_value(), !c.version.empty());
        if (read->latest) { EXPECT_EQ(read->latest->version, c.version); }
    }
}

TEST(UpdateFile, ReadsTheLatestVersionAndItsStringNotesInOrder) {
    const UpdateSigner signer;
    json payload = UpdateSigner::payload("2.5.0");
    // Entries that aren't text are dropped, while the empty string is text and stays. Five entries
    // go in and three come out, in their old order.
    payload["latest"]["notes"] = {"Faster previews", 3, nullptr, "", "Fixes"};
    const std::optional<UpdateFile> read =
        readUpdateFile(signer.file(payload.dump()), signer.publicKey, "zenthary", "linux");
    ASSERT_TRUE(read && read->latest);
    EXPECT_EQ(read->latest->date, "2026-12-01");
    EXPECT_EQ(read->latest->download, "https://updates.example/download");
    EXPECT_EQ(read->latest->notes, (std::vector<std::string>{"Faster previews", "", "Fixes"}));

    payload["latest"]["notes"] = "not a list";  // no notes
    const std::optional<UpdateFile> noNotes =
        readUpdateFile(signer.file(payload.dump()), signer.publicKey, "zenthary", "linux");
    ASSERT_TRUE(noNotes && noNotes->latest);
    EXPECT_TRUE(noNotes->latest->notes.empty());
}

TEST(UpdateFile, ASignedFieldOfTheWrongTypeIsRefusedWithoutThrowing) {
    const UpdateSigner signer;
    const json payload = UpdateSigner::payload("2.5.0");
    const struct {
        const char* label;
        // A pointer reaches top-level fields and those inside latest alike, so one loop can serve
        // both.
        json::json_pointer field;
        json value;
    } cases[] = {
        {"v as text", json::json_pointer("/v"), "1"},
        {"v as true", json::json_pointer("/v"), true},
        {"v as an object", json::json_pointer("/v"), json::object()},
        {"edition as a number", json::json_pointer("/edition"), 5},
        {"os as null", json::json_pointer("/os"), nullptr},
        {"version as a number", json::json_pointer("/latest/version"), 2.5},
        {"date as a list", json::json_pointer("/latest/date"), json::array({"2026"})},
        {"download as an object", json::json_pointer("/latest/download"), json::object()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        json changed = payload;
        // The value is changed before signing, so the signature is good and the type alone is
        // wrong. An exception from the JSON library would fail the test.
        changed[c.field] = c.value;
        std::string error;
        EXPECT_FALSE(readUpdateFile(signer.file(changed.dump()), signer.publicKey, "zenthary", "linux", &error));
        EXPECT_EQ(error, kWrongType);
    }
}

// A request function that records its calls and answers as told.
struct FakeServer {
    platform::HttpResponse answer;
    std::vector<std::string> calls;  // method + " " + url + " " + timeout
    HttpRequest request() {
        // The function holds a pointer to this object, so the server must outlive it. The answer
        // is read at the time of the call, so a test can change it between checks.
        return [this](const std::string& method, const std::string& url, const std::string& body, int timeoutMs) {
            // A body would add a word to the record, so comparing with a plain GET line also
            // proves that none was sent.
            calls.push_back(method + " " + url + " " + std::to_string(timeoutMs) + (body.empty() ? "" : " body"));
            return answer;
        };
    }
};

TEST(UpdateRequest, AsksTheEditionsAddressAndComparesTheVersion) {
    const UpdateSigner signer;
    const std::string base = "https://updates.example";
    FakeServer server;
    const auto check = [&](const std::string& version) {
        return checkForUpdate(base, signer.publicKey, "zenthary", "linux", version, 8000, server.request());
    };

    server.answer = {200, signer.file(UpdateSigner::payload("2.5.0").dump()), ""};
    UpdateCheck newer = check("2.4.1");
    // The whole list is compared, which proves a single request. The address holds the edition and
    // the system, but not the installed version.
    EXPECT_EQ(server.calls, std::vector<std::string>{"GET https://updates.example/api/updates/zenthary/linux 8000"});
    // Status 1 means a newer version, 0 nothing newer and 2 a failed check.
    EXPECT_EQ(newer.status, 1);
    ASSERT_TRUE(newer.update);
    EXPECT_EQ(newer.update->version, "2.5.0");
    EXPECT_EQ(newer.error, "");

    // An equal version, a higher one and an equal one with an extra zero all count as up to date,
    // and the offered version is not handed back.
    for (const char* version : {"2.5.0", "2.6", "2.5.0.0"}) {
        SCOPED_TRACE(version);
        const UpdateCheck same = check(version);
        EXPECT_EQ(same.status, 0);
        EXPECT_FALSE(same.update);
    }
    server.answer = {200, signer.file(R"({"v":1,"edition":"zenthary","os":"linux"})"), ""};
    EXPECT_EQ(check("2.4.1").status, 0);
}

TEST(UpdateRequest, FailuresCarryTheirSentences) {
    const UpdateSigner signer;
    FakeServer server;
    // The 404 row has a body that isn't an update file, yet the sentence names the status: the
    // body is not judged unless the server answered 200. With status 0 the transport's own text is
    // left out of the sentence.
    const struct {
        const char* label;
        platform::HttpResponse answer;
        std::string error;
    } cases[] = {
        {"404", {404, "not here", ""}, "The update server answered 404."},
        {"500", {500, "", ""}, "The update server answered 500."},
        {"no answer", {0, "", "Couldn't resolve host name"}, "The update server couldn't be reached."},
        {"a damaged file", {200, "<html>", ""}, "The update information doesn't check out (not an update file)."},
        {"another system",
         {200, signer.file(R"({"v":1,"edition":"zenthary","os":"mac"})"), ""},
         "The update information doesn't check out (an update file for another edition or system)."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        server.answer = c.answer;
        const UpdateCheck r = checkForUpdate("https://updates.example", signer.publicKey, "zenthary", "linux", "2.4.1",
                                             8000, server.request());
        EXPECT_EQ(r.status, 2);
        EXPECT_FALSE(r.update);
        EXPECT_EQ(r.error, c.error);
    }
}

TEST(UpdateRequest, SettingsNotSetUpSendNothing) {
    const UpdateSigner signer;
    FakeServer server;
    // The server would offer 9.0, so a check that wrongly went ahead would end with status 1
    // instead of 2.
    server.answer = {200, signer.file(UpdateSigner::payload("9.0").dump()), ""};
    const struct {
        const char* base;
        std::string key;
    } cases[] = {
        {"", signer.publicKey},
        {"http://updates.example", signer.publicKey},
        {"updates.example", signer.publicKey},
        {"https://updates.example", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.base);
        const UpdateCheck r = checkForUpdate(c.base, c.key, "zenthary", "linux", "2.4.1", 8000, server.request());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.error, "Updates aren't set up in this build.");
    }
    // Read after the loop, this covers all four settings at once.
    EXPECT_TRUE(server.calls.empty());
}

TEST(UpdateRequest, TheBuildsOwnSettings) {
    const BuildSettings& settings = buildSettings();
    EXPECT_EQ(thisSystem(), "linux");
    EXPECT_FALSE(settings.productWord.empty());
    EXPECT_FALSE(settings.displayName.empty());
    // A version without a number would count as zero, and nearly any offered release would look
    // newer.
    EXPECT_FALSE(detail::parts(std::string(settings.version)).empty());
    // The server belongs to whoever builds the program; without one the
    // check stops before any request.
    if (!settings.updateAddress.empty() || !settings.updatePublicKey.empty()) GTEST_SKIP() << "a server is set up";
    const UpdateCheck r = checkForUpdate();
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.error, "Updates aren't set up in this build.");
}

const UpdateCheck kUnreachable{2, std::nullopt, "The update server couldn't be reached."};

TEST_F(UpdatePolling, ASilentCheckOnlyLogsItsFailure) {
    FakeCheck fake(kUnreachable);
    // The second argument tells whether the user asked; false makes the check silent.
    checkForUpdates(*app, false);
    EXPECT_TRUE(updateCheckRunning());
    tickUpdates(*app, root);  // still running: nothing happens, nothing waits
    EXPECT_TRUE(updateCheckRunning());
    fake.release();
    finish();
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(app->statusText, "");
    EXPECT_TRUE(root.popups().empty());
    EXPECT_EQ(logLines(), std::vector<std::string>{"update check: The update server couldn't be reached."});
}

TEST_F(UpdatePolling, ASilentCheckThatFindsNothingSaysNothing) {
    FakeCheck fake({0, std::nullopt, ""});
    checkForUpdates(*app, false);
    fake.release();
    finish();
    EXPECT_EQ(app->statusText, "");
    EXPECT_TRUE(logLines().empty());
}

TEST_F(UpdatePolling, AManualCheckDuringASilentOneJoinsIt) {
    FakeCheck fake(kUnreachable);
    checkForUpdates(*app, false);
    // The second call starts no check of its own but turns the running one into a manual one, so
    // its failure reaches the status line.
    checkForUpdates(*app, true);
    EXPECT_EQ(app->statusText, "");  // no "Checking for updates…"
    fake.release();
    finish();
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(app->statusText, "Couldn't check for updates: The update server couldn't be reached.");
    EXPECT_EQ(logLines(),
              std::vector<std::string>{"status: Couldn't check for updates: The update server couldn't be reached."});
}

TEST_F(UpdatePolling, AManualCheckAnnouncesItselfAndSaysUpToDate) {
    const std::string expected =
        std::string(buildSettings().displayName) + " " + std::string(buildSettings().version) + " is up to date";
    FakeCheck fake({0, std::nullopt, ""});
    checkForUpdates(*app, true);
    EXPECT_EQ(app->statusText, "Checking for updates\u2026");
    // Cleared so that a message from the second call would be seen.
    app->statusText.clear();
    checkForUpdates(*app, true);  // asked twice: still one check, no second message
    EXPECT_EQ(app->statusText, "");
    fake.release();
    finish();
    EXPECT_EQ(fake.runs, 1);
    EXPECT_EQ(app->statusText, expected);

    // The slot is free again: the next check is a request of its own.
    checkForUpdates(*app, true);
    // The fake needs no second release; once let go, it answers later runs too.
    finish();
    EXPECT_EQ(fake.runs, 2);
}

TEST_F(UpdatePolling, ANewerVersionOpensTheDialogUnasked) {
    Update update{"2.5.0", "2026-12-01", {}, "https://updates.example/download"};
    // Twelve notes are more than the dialog shows, so the test can tell the kept notes from the
    // eight lines that set the height.
    for (int i = 1; i <= 12; ++i) update.notes.push_back("Note " + std::to_string(i));
    FakeCheck fake({1, update, ""});
    // The check is silent, yet a found version still opens a dialog; silence covers failures and
    // empty results.
    checkForUpdates(*app, false);
    fake.release();
    finish();
    EXPECT_EQ(app->statusText, "");
    ASSERT_EQ(root.popups().size(), 1u);
    EXPECT_TRUE(root.popups()[0].modal);
    const auto* dialog = dynamic_cast<const UpdateDialog*>(root.popups()[0].widget.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->update.version, "2.5.0");
    EXPECT_EQ(dialog->update.notes.size(), 12u);
    // 560 x (150 + 22 x 8), centred in the window.
    EXPECT_EQ(dialog->bounds, (ui::Rect{320, 237, 880, 563}));
    EXPECT_EQ(logLines(), std::vector<std::string>{"update: 2.5.0 available"});
}

TEST_F(UpdatePolling, EndingTheChecksWaitsForTheRunningOne) {
    // Atomic because the checker sets it on another thread while the test goes on.
    std::atomic<bool> finished{false};
    setUpdateChecker([&finished] {
        // The delay makes an early return visible: if endUpdateChecks didn't wait, the flag would
        // still be false. The wait also keeps the captured reference valid until the checker is
        // done.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
        return UpdateCheck{0, std::nullopt, ""};
    });
    checkForUpdates(*app, false);
    endUpdateChecks();
    EXPECT_TRUE(finished);
    EXPECT_FALSE(updateCheckRunning());
    tickUpdates(*app, root);
    EXPECT_TRUE(root.popups().empty());
}

}  // namespace
}  // namespace oxle::app
