// The action journal: "journal-" + the session's start time + ".js" in the
// session-log folder, with a snapshot of every project the session opened
// beside it. Running the journal as a script opens the last snapshot it
// names and replays the undo steps that followed.
#include "app/state/app_state.h"
#include "core/file/project_file.h"
#include "platform/session_log.h"
#include "script/run/journal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <ctime>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string_view>
#include <system_error>
#include <vector>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// Old journals kept when a session starts; the new one makes one more.
constexpr std::size_t kKeptJournals = 20;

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

}  // namespace

void AppState::journalReset() {
    const std::string dir = platform::diag::logDir();
    if (dir.empty()) return;
    if (!journal) {
        journal = std::make_shared<script::Journal>(core::Project{});
        journalPath = dir + "journal-" + localStamp() + ".js";
        rotate(dir);
        std::ofstream out(journalPath, std::ios::binary | std::ios::trunc);
        if (out) out.write(kJournalHeader.data(), static_cast<std::streamsize>(kJournalHeader.size()));
    }
    journal->previous = project;

    ++journalSnapshots;
    const fs::path journalFile(journalPath);
    const fs::path snapshot =
        journalFile.parent_path() / (journalFile.stem().string() + "-" + std::to_string(journalSnapshots) + ".oxle");
    std::string error;
    if (!core::saveProject(project, snapshot, &error)) {
        platform::diag::log("journal: snapshot failed: " + error);
        return;
    }
    append(journalPath,
           "\n// opened: " + (projectPath.empty() ? std::string("(new project)") : commentText(projectPath)) +
               "\noxle.project.open(" + jsonString(snapshot.string()) + ");\n");
}

void AppState::journalStep(const std::string& stepName) {
    if (!journal) {
        journalReset();
        return;
    }
    std::string js;
    try {
        js = journal->step(project, stepName);
    } catch (const std::exception& e) {
        // A project text that isn't UTF-8 has no replay; the journal goes on.
        platform::diag::log("journal: step " + stepName + " not recorded: " + e.what());
        return;
    }
    if (!js.empty()) append(journalPath, js);
}

}  // namespace oxle::app
