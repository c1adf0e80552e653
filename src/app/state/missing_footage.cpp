// Missing footage and relinking: the background check of which footage files
// are gone, its merged findings, and the three repairs (relink from a folder,
// relink one file and move the others along, replace an item's file).
// Thread rule: UI thread, but for the detached check thread, which shares
// only its MissingCheck (see app_state.h).
#include "app/state/app_state.h"

#include "analysis/analysis_jobs.h"
#include "app/state/preview.h"
#include "base/utf8.h"
#include "core/file/relink.h"
#include "platform/session_log.h"
#include "platform/window.h"

#include <filesystem>
#include <thread>

namespace oxle::app {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kRelinkEntryLimit = 200'000;

// The pointer leads into the project's own item, so fetch it again after an edit. Null covers both
// an unknown id and an item that is not footage.
const core::FootageData* footageOf(const core::Project& project, core::ObjectId id) {
    const core::Item* item = project.item(id);
    return item ? std::get_if<core::FootageData>(&item->data) : nullptr;
}

// A regular file, links followed; anything that cannot be examined is not.
bool regularFile(const fs::path& path) {
    // The overload with an error code reports trouble as false instead of throwing; an exception
    // leaving the detached check thread would end the program.
    std::error_code error;
    return !path.empty() && fs::is_regular_file(path, error);
}

// Runs on the detached thread. The results are filled first and done is stored last with release
// order; the acquire load in checkMissingFootage pairs with it, so the UI thread sees the finished
// map without a lock. Until done is set, the UI thread must leave the results alone.
void runCheck(const std::shared_ptr<AppState::MissingCheck>& check) {
    for (const std::string& path : check->paths) check->results[path] = !regularFile(path);
    check->done.store(true, std::memory_order_release);
}

void dropAiFrames(std::vector<AppState::AiFramesStamp>& stamps, core::ObjectId item) {
    std::erase_if(stamps, [item](const AppState::AiFramesStamp& stamp) { return stamp.item == item; });
}

// Both words bring their own leading space: plural(1, " file", " files") gives "1 file", and a
// count of 0 gives "0 files".
std::string plural(std::size_t count, const std::string& one, const std::string& many) {
    return std::to_string(count) + (count == 1 ? one : many);
}

}  // namespace

const std::vector<platform::FileFilter> AppState::kFootageFilter{
    {"Videos, sound and images",
     "mp4;mov;m4v;mkv;webm;avi;mxf;mts;m2ts;mpg;wmv;wav;mp3;aac;m4a;flac;ogg;aif;aiff;png;jpg;jpeg;bmp;tga;gif;psd;svg"}};

std::string followName(const core::Item& item, const core::FootageData& footage, const std::string& newPath) {
    return item.name == fileName(footage.path) ? fileName(newPath) : std::string();
}

// ---- The check ----

void AppState::requestMissingCheck(bool announce) {
    // Only sets flags; the work waits for the next checkMissingFootage. A silent request does not
    // cancel an announcement asked for earlier.
    missingCheckPending = true;
    if (announce) announceMissing = true;
}

// Does not wait for the disk: a call first merges a finished check, then starts a new one if one
// is pending and none is running. A request made while a check runs stays pending and gets a check
// of its own, with the paths as they are by then.
void AppState::checkMissingFootage() {
    if (missingCheck && missingCheck->done.load(std::memory_order_acquire)) {
        const std::shared_ptr<MissingCheck> check = std::move(missingCheck);
        missingCheck.reset();
        bool cameBack = false;
        for (const auto& [path, missing] : check->results) {
            const auto known = missingFlags.find(path);
            // Only the step from known missing to present counts as a return. A path seen for the
            // first time leaves the analysis and the caches alone.
            if (known != missingFlags.end() && known->second && !missing) {
                platform::diag::log(base::repairUtf8("footage back: " + path));
                ai::forgetAnalysis(path);
                cameBack = true;
            }
            missingFlags[path] = missing;
        }
        if (cameBack) {
            clearRenderCaches();
            if (preview) preview->purge(false);
        }
        // With another check pending these findings may already be out of date, so the
        // announcement is held for that check.
        if (announceMissing && !missingCheckPending) {
            announceMissing = false;
            const std::size_t count = missingFootage().size();
            if (count >= 1) {
                say(plural(count, " file is missing", " files are missing") +
                    " - right-click a red item in the Project panel to relink");
                platform::diag::log("missing footage: " + std::to_string(count));
            }
        }
    }
    if (!missingCheckPending || missingCheck) return;
    missingCheckPending = false;
    auto check = std::make_shared<MissingCheck>();
    for (const core::Item& item : project.items) {
        if (const auto* footage = std::get_if<core::FootageData>(&item.data)) check->paths.push_back(footage->path);
    }
    // With nothing to examine the announcement is dropped; left set, it would speak up after some
    // later silent request.
    if (check->paths.empty()) {
        announceMissing = false;
        return;
    }
    // The application state and the thread each hold a reference, so the paths and results last
    // until both have let go.
    missingCheck = check;
    std::thread(runCheck, std::move(check)).detach();
}

// Answers from the last merged check without touching the disk. A path that has not been checked
// yet counts as present.
bool AppState::footageMissing(core::ObjectId item) const {
    const core::FootageData* footage = footageOf(project, item);
    if (!footage) return false;
    const auto known = missingFlags.find(footage->path);
    return known != missingFlags.end() && known->second;
}

std::vector<core::ObjectId> AppState::missingFootage() const {
    std::vector<core::ObjectId> ids;
    for (const core::Item& item : project.items) {
        if (footageMissing(item.id)) ids.push_back(item.id);
    }
    return ids;
}

// ---- Dialogs ----

void AppState::showRelinkDialog(core::ObjectId /*item*/) {
    if (missingFootage().empty()) {
        say("No footage is missing");
        return;
    }
    say("Choose the folder the missing files are in now - its folders are searched too");
    if (window) window->openFolderDialog(15);
}

void AppState::showRelinkToFileDialog(core::ObjectId item) {
    // Id 0 means no particular item: the first missing one in project order is taken.
    if (item.value == 0) {
        const std::vector<core::ObjectId> missing = missingFootage();
        if (missing.empty()) {
            say("No footage is missing");
            return;
        }
        item = missing.front();
    }
    const core::FootageData* footage = footageOf(project, item);
    if (!footage) return;
    // The dialog call carries no item, so the target is noted before it opens.
    relinkTarget = item;
    std::vector<platform::FileFilter> filters;
    const std::string extension = fs::path(footage->path).extension().string();
    // A path ending in .mov puts the filter "mov" ahead of the general ones. The size test passes
    // over a missing extension and a lone dot.
    if (extension.size() > 1) filters.push_back({"Find " + fileName(footage->path), extension.substr(1)});
    filters.insert(filters.end(), kFootageFilter.begin(), kFootageFilter.end());
    if (window) window->openFileDialog(10, false, std::move(filters));
}

void AppState::showReplaceFootageDialog(core::ObjectId item) {
    if (!footageOf(project, item)) return;
    relinkTarget = item;
    if (window) window->openFileDialog(11, false, kFootageFilter);
}

// ---- Relinking ----

void AppState::relinkFromFolder(const std::string& folder) {
    std::vector<std::string> paths;
    std::map<std::string, core::ObjectId> owners;
    for (const core::ObjectId id : missingFootage()) {
        const core::FootageData* footage = footageOf(project, id);
        if (!footage) continue;
        if (!owners.contains(footage->path)) paths.push_back(footage->path);
        owners[footage->path] = id;
    }
    std::vector<Relink> relinks;
    for (const auto& [missing, found] : core::findMovedFiles(paths, folder, kRelinkEntryLimit)) {
        relinks.emplace_back(owners[missing], found);
    }
    if (relinks.empty()) {
        say(base::repairUtf8("None of the missing files is in " + fileName(folder) + " or its folders"));
        return;
    }
    applyRelinks(relinks);
}

std::int32_t AppState::relinkFootage(core::ObjectId item, const std::string& path, std::string* error) {
    const core::FootageData* footage = footageOf(project, item);
    if (!footage) return 0;
    // The common move: step both folders up while their last names agree.
    fs::path oldRoot = fs::path(footage->path).parent_path();
    fs::path newRoot = fs::path(path).parent_path();
    // Moving /a/show/clips/x.mp4 to /b/show/clips/x.mp4 strips clips and show and leaves the roots
    // /a and /b, so a missing /a/show/sound/y.wav is looked for at /b/show/sound/y.wav. The
    // has_relative_path tests end the loop at a file system root, whose parent is itself.
    while (oldRoot.has_relative_path() && newRoot.has_relative_path() && oldRoot.filename() == newRoot.filename()) {
        oldRoot = oldRoot.parent_path();
        newRoot = newRoot.parent_path();
    }
    std::vector<Relink> relinks{{item, path}};
    for (const core::ObjectId other : missingFootage()) {
        if (other == item) continue;
        const core::FootageData* otherFootage = footageOf(project, other);
        if (!otherFootage) continue;
        const fs::path old(otherFootage->path);
        std::vector<fs::path> candidates;
        const fs::path relative = old.lexically_relative(oldRoot);
        // A relative path that is empty or starts with ".." lies outside the old root, so the move
        // says nothing about it. The second candidate, the same file name beside the chosen file,
        // is tried in either case.
        if (!relative.empty() && *relative.begin() != "..") candidates.push_back(newRoot / relative);
        candidates.push_back(fs::path(path).parent_path() / old.filename());
        for (const fs::path& candidate : candidates) {
            if (!regularFile(candidate)) continue;
            relinks.emplace_back(other, candidate.lexically_normal().string());
            break;
        }
    }
    return applyRelinks(relinks, error);
}

// Each pair is probed and applied on its own, so one failure does not hold back the rest. The
// error text is set only when nothing was relinked, and then names the last failure; the count
// covers all items changed.
std::int32_t AppState::applyRelinks(const std::vector<Relink>& relinks, std::string* error) {
    std::int32_t count = 0;
    std::string lastFailure;
    {
        AutoTransaction step(*this, "Relink Footage");
        for (const auto& [id, path] : relinks) {
            const core::Item* item = project.item(id);
            const core::FootageData* footage = footageOf(project, id);
            if (!footage) continue;
            std::string reason;
            std::optional<core::FootageData> probed = probeFootage(path, &reason);
            if (!probed || probed->audioOnly != footage->audioOnly) {
                lastFailure = fileName(path) + ": " + (probed ? "not the same kind of file" : reason);
                continue;
            }
            // The flag and the new name both need the old path, so they come before replaceFootage
            // puts the new data in its place.
            missingFlags.erase(footage->path);
            std::string name = followName(*item, *footage, path);
            if (core::Document::replaceFootage(id, std::move(*probed), std::move(name))) ++count;
            dropAiFrames(aiFramesStamps, id);
        }
    }
    missingCheckPending = true;
    clearRenderCaches();
    // Counted from the flags as they stand now; the check requested above brings them up to date
    // later.
    const std::size_t still = missingFootage().size();
    if (count >= 1) {
        say("Relinked " + plural(static_cast<std::size_t>(count), " file", " files") +
            (still >= 1 ? " · " + std::to_string(still) + " still missing" : std::string()));
    } else {
        const std::string text = base::repairUtf8("Cannot relink " + lastFailure);
        say(text);
        if (error) *error = text;
    }
    platform::diag::log("relink: " + std::to_string(count) + " files, " + std::to_string(still) + " still missing");
    return count;
}

// Works on any footage item, missing or not, and moves no other item along. A refusal comes before
// the first change, so the item then keeps its file.
bool AppState::replaceFootage(core::ObjectId item, const std::string& path, std::string* error) {
    const core::Item* target = project.item(item);
    const core::FootageData* footage = footageOf(project, item);
    if (!footage) return false;
    const auto fail = [&](const std::string& text) {
        const std::string shown = base::repairUtf8(text);
        say(shown);
        if (error) *error = shown;
        return false;
    };
    std::string reason;
    std::optional<core::FootageData> probed = probeFootage(path, &reason);
    if (!probed) return fail("Cannot use " + fileName(path) + ": " + reason);
    if (probed->audioOnly != footage->audioOnly) {
        return fail(footage->audioOnly ? "A sound item needs a sound file"
                                       : "This item needs a video or an image, not a sound file");
    }
    // Copied because the footage it belongs to is overwritten below, while the flag and the
    // message still need the old path.
    const std::string oldPath = footage->path;
    std::string name = followName(*target, *footage, path);
    core::Document::replaceFootage(item, std::move(*probed), std::move(name));
    dropAiFrames(aiFramesStamps, item);
    missingFlags.erase(oldPath);
    missingCheckPending = true;
    clearRenderCaches();
    say(base::repairUtf8("Replaced " + fileName(oldPath) + " with " + fileName(path)));
    return true;
}

}  // namespace oxle::app
