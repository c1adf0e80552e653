// The action journal: "journal-" + the session's start time + ".js" in the
// session-log folder, with a snapshot of every project the session opened
// beside it. Running the journal as a script opens the last snapshot it
// names and replays the undo steps that followed.
#include "app/state/app_state.h"
#include "core/file/project_file.h"
#include "core/file/unfinished_save.h"
#include "platform/session_log.h"
#include "script/run/journal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <string_view>
#include <system_error>
#include <vector>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// Old journals kept when a session starts; the new one makes one more.
constexpr std::size_t kKeptJournals = 20;
constexpr std::uint64_t kMegabyte = 1'048'576;
constexpr std::string_view kJournalPrefix = "journal-";
constexpr std::string_view kLogPrefix = "session-";

constexpr std::string_view kJournalHeader =
    "// Oxle Zenthary action journal: every undo step of a session. Run it (Tools \xE2\x96\xB8 Scripts \xE2\x96\xB8 "
    "Run "
    "Script File\xE2\x80\xA6) to\n"
    "// play the session again from the project it started with (its snapshot, opened by the line below).\n";

std::string localStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local);
    return text;
}

bool startsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Deletes the oldest journals of the folder, each with every file that begins
// with its stem (its snapshots), until `kKeptJournals` remain. Failures are ignored.
void rotate(const fs::path& dir) {
    std::vector<fs::path> journals;
    std::error_code failed;
    fs::directory_iterator it(dir, failed);
    for (; !failed && it != fs::directory_iterator(); it.increment(failed)) {
        const fs::path& path = it->path();
        if (startsWith(path.filename().string(), "journal-") && path.extension() == ".js") journals.push_back(path);
    }
    std::sort(journals.begin(), journals.end());
    for (std::size_t oldest = 0; journals.size() - oldest > kKeptJournals; ++oldest) {
        const std::string stem = journals[oldest].stem().string();
        std::vector<fs::path> doomed;
        std::error_code listing;
        fs::directory_iterator files(dir, listing);
        for (; !listing && files != fs::directory_iterator(); files.increment(listing))
            if (startsWith(files->path().filename().string(), stem)) doomed.push_back(files->path());
        for (const fs::path& path : doomed) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
    }
}

// The files of one earlier session in the log folder: its session log, or
// its journal with the snapshots beside it. Ordered by the time stamp that
// follows the prefix of their names.
struct OldSession {
    std::string stamp;
    std::vector<fs::path> files;
    std::uint64_t bytes = 0;
};

std::uint64_t regularFileSize(const fs::directory_entry& entry) {
    std::error_code error;
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) return 0;
    const std::uintmax_t size = entry.file_size(error);
    return error ? 0 : size;
}

// Removes the oldest sessions' files until the earlier sessions together
// hold at most `budget` bytes, so a folder of large projects' snapshots or
// of full logs never grows past it. This session's log is never counted or
// removed, nor is a file that is neither a session log nor a journal's.
void limitOldSessions(const fs::path& dir, const std::string& currentLog, std::uint64_t budget) {
    std::vector<fs::directory_entry> entries;
    std::vector<std::string> journalStems;
    std::error_code failed;
    for (fs::directory_iterator it(dir, failed), end; !failed && it != end; it.increment(failed)) {
        entries.push_back(*it);
        const fs::path& path = it->path();
        if (startsWith(path.filename().string(), kJournalPrefix) && path.extension() == ".js") {
            journalStems.push_back(path.stem().string());
        }
    }
    // A snapshot belongs to the journal with the longest stem its name begins with.
    std::sort(journalStems.begin(), journalStems.end(),
              [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    std::map<std::string, OldSession> sessions;
    for (const fs::directory_entry& entry : entries) {
        const std::string name = entry.path().filename().string();
        std::string key;
        if (startsWith(name, kLogPrefix) && entry.path().extension() == ".log") {
            if (entry.path().string() == currentLog) continue;
            key = entry.path().stem().string();
        } else if (startsWith(name, kJournalPrefix)) {
            const auto owner = std::find_if(journalStems.begin(), journalStems.end(),
                                            [&name](const std::string& stem) { return startsWith(name, stem); });
            key = owner == journalStems.end() ? name : *owner;
        } else {
            continue;
        }
        OldSession& session = sessions[key];
        session.stamp = key.substr(startsWith(key, kLogPrefix) ? kLogPrefix.size() : kJournalPrefix.size());
        session.files.push_back(entry.path());
        session.bytes += regularFileSize(entry);
    }
    std::vector<OldSession> ordered;
    std::uint64_t total = 0;
    for (auto& [key, session] : sessions) {
        total += session.bytes;
        ordered.push_back(std::move(session));
    }
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const OldSession& a, const OldSession& b) { return a.stamp < b.stamp; });
    for (const OldSession& session : ordered) {
        if (total <= budget) break;
        for (const fs::path& path : session.files) {
            std::error_code ignored;
            fs::remove(path, ignored);
        }
        total -= session.bytes;
    }
}

// Appends to the file, opened and closed for this write; failures are silent.
void append(const std::string& path, std::string_view text) {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    if (out) out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

// The text as a JSON string literal, non-ASCII kept as UTF-8 and bytes that
// are not UTF-8 replaced.
std::string jsonString(const std::string& text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// The text for a comment line: every line break (also the two that only
// JavaScript counts) becomes a space, so a file name can't end the comment
// and add statements to the journal.
std::string commentText(std::string text) {
    for (const std::string_view lineBreak : {"\xE2\x80\xA8", "\xE2\x80\xA9"})
        for (std::size_t at = text.find(lineBreak); at != std::string::npos; at = text.find(lineBreak, at))
            text.replace(at, lineBreak.size(), " ");
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\n' || c == '\r'; }, ' ');
    return text;
}

// Counts `bytes` more against this session's share of the folder; false,
// and the journal ends with a line that says so, when they don't fit.
bool journalTakes(AppState& app, std::uint64_t bytes) {
    if (app.journalFull) return false;
    const std::string full = "\n// The journal is full (" + std::to_string(app.journalLimits.sessionBytes / kMegabyte) +
                             " MB): nothing more is recorded this session.\n";
    if (app.journalBytes + bytes + full.size() <= app.journalLimits.sessionBytes) {
        app.journalBytes += bytes;
        return true;
    }
    app.journalFull = true;
    append(app.journalPath, full);
    app.journalBytes += full.size();
    platform::diag::log("journal: full (" + std::to_string(app.journalLimits.sessionBytes / kMegabyte) +
                        " MB): nothing more is recorded this session");
    return false;
}

}  // namespace

void AppState::journalReset() {
    const std::string dir = platform::diag::logDir();
    if (dir.empty()) return;
    if (!journal) {
        journal = std::make_shared<script::Journal>(core::Project{});
        journalPath = dir + std::string(kJournalPrefix) + localStamp() + ".js";
        rotate(dir);
        limitOldSessions(dir, platform::diag::logPath(), journalLimits.oldSessionsBytes);
        // Snapshots whose save was stopped by the end of an earlier session.
        core::removeUnfinishedSaves(dir);
        std::ofstream out(journalPath, std::ios::binary | std::ios::trunc);
        if (out) out.write(kJournalHeader.data(), static_cast<std::streamsize>(kJournalHeader.size()));
        journalBytes = kJournalHeader.size();
    }
    journal->previous = project;
    if (journalFull) return;

    ++journalSnapshots;
    const fs::path journalFile(journalPath);
    const fs::path snapshot =
        journalFile.parent_path() / (journalFile.stem().string() + "-" + std::to_string(journalSnapshots) + ".oxle");
    std::string error;
    if (!core::saveProject(project, snapshot, &error)) {
        platform::diag::log("journal: snapshot failed: " + error);
        return;
    }
    std::error_code sizeError;
    const std::uintmax_t snapshotBytes = fs::file_size(snapshot, sizeError);
    const std::string opened =
        "\n// opened: " + (projectPath.empty() ? std::string("(new project)") : commentText(projectPath)) +
        "\noxle.project.open(" + jsonString(snapshot.string()) + ");\n";
    if (!journalTakes(*this, (sizeError ? 0 : snapshotBytes) + opened.size())) {
        fs::remove(snapshot, sizeError);
        return;
    }
    append(journalPath, opened);
}

void AppState::journalStep(const std::string& stepName) {
    if (!journal) {
        journalReset();
        return;
    }
    if (journalFull) return;
    std::string js;
    try {
        js = journal->step(project, stepName);
    } catch (const std::exception& e) {
        // A project text that isn't UTF-8 has no replay; the journal goes on.
        platform::diag::log("journal: step " + stepName + " not recorded: " + e.what());
        return;
    }
    if (!js.empty() && journalTakes(*this, js.size())) append(journalPath, js);
}

}  // namespace oxle::app
