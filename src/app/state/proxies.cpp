// Proxies on the application side: where a project's proxy files go, the
// index and its storage rules, queueing work for the proxy worker, and the
// turn's step that attaches finished proxies and notices changed sources.
#include "app/state/app_state.h"
#include "app/state/proxy_storage.h"
#include "media/proxy_files.h"
#include "media/proxy_job.h"
#include "media/video_reader.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/session_log.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <system_error>

namespace oxle::app {

namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kFreeFloor = 21474836480ULL;  // 20 GiB kept free
// Stands in only where enforceProxyStorage measures the disk. createProxy tests the optional
// itself and skips its floor check when nothing could be measured.
constexpr std::uint64_t kUnknownFree = 1ULL << 50;    // a failed query counts as plenty
constexpr double kDeleteRetrySeconds = 5;
constexpr double kSourceCheckSeconds = 3;

// The error_code overload turns a missing or unreadable path into false instead of an exception.
// Symbolic links are followed, so a link to a regular file passes.
bool regularFile(const std::string& path) {
    std::error_code error;
    return !path.empty() && fs::is_regular_file(fs::path(path), error);
}

std::int64_t epochSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Null both for an unknown id and for an item that isn't footage, so callers need one test for the
// two cases.
const core::FootageData* proxyFootageOf(const core::Project& project, core::ObjectId id) {
    const core::Item* item = project.item(id);
    return item ? std::get_if<core::FootageData>(&item->data) : nullptr;
}

// A bare file name has no parent part. "film.prj" gives "." so that appending "Proxies" still
// names a folder beside the project.
fs::path projectFolder(const std::string& projectPath) {
    const fs::path folder = fs::path(projectPath).parent_path();
    return folder.empty() ? fs::path(".") : folder;
}

}  // namespace

// ---- The index and the small texts ----

ProxyStorage::ProxyStorage() : store(indexFile()) {
    // Loading comes before pruning, since prune works on the records just read.
    store.load();
    store.prune();
}

std::string ProxyStorage::indexFile() { return utf8p(fs::path(platform::prefDir()) / "proxies.json"); }

std::string utf8p(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string nameOf(const std::string& path) { return fileName(path); }

std::string gb(std::uint64_t bytes) {
    char text[32];
    if (bytes >= (1ULL << 30)) {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / static_cast<double>(1ULL << 30));
    } else {
        std::snprintf(text, sizeof text, "%d MB", static_cast<int>(bytes >> 20));
    }
    return text;
}

// Works from the end of the name. "Clip 0a1b2c3d Proxy.mov.part" loses ".part", then " Proxy.mov",
// leaving "Clip 0a1b2c3d" with 13 characters: index 4 must be the space and the last eight must be
// hex digits. cleanProjectProxies relies on this test to spare the user's files, so loosening it
// widens what can be deleted.
bool madeProxyName(const std::string& name) {
    static constexpr std::string_view kTail = " Proxy.mov";
    std::string_view rest = name;
    if (rest.ends_with(".part")) rest.remove_suffix(5);
    if (!rest.ends_with(kTail)) return false;
    rest.remove_suffix(kTail.size());
    // The length test must come first: with fewer than 9 characters the index would wrap around
    // below zero.
    if (rest.size() < 9 || rest[rest.size() - 9] != ' ') return false;
    return std::all_of(rest.end() - 8, rest.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// ---- Where proxies go and whether an item can have one ----

std::string AppState::proxyTarget(const std::string& source) const {
    // An unsaved project has no folder to hold proxies, hence the empty answer. createProxy
    // doesn't meet it, because proxyPossibleFor has refused by then.
    if (projectPath.empty()) return {};
    return utf8p(projectFolder(projectPath) / "Proxies" / media::proxyFileName(source));
}

// Checks that depend on the project's present state run each time. The costly part, opening the
// video, is done once per footage path and its verdict kept in proxyPossibleCache, where an empty
// string means possible and other text is the reason for refusal.
bool AppState::proxyPossibleFor(core::ObjectId item, std::string* reason) {
    const auto refuse = [&](std::string text) {
        if (reason) *reason = std::move(text);
        return false;
    };
    const core::FootageData* footage = proxyFootageOf(project, item);
    if (!footage || !footage->video || footage->audioOnly) return refuse("Only videos have proxies");
    if (projectPath.empty()) return refuse("Save the project first: proxies go into its folder");
    auto known = proxyPossibleCache.find(footage->path);
    if (known == proxyPossibleCache.end()) {
        std::string answer;
        std::string error;
        if (auto reader = media::VideoReader::open(footage->path, &error)) {
            media::proxyPossible(reader->info(), &answer);
        } else {
            answer = error.empty() ? "The video can't be read" : "The video can't be read: " + error;
        }
        // Read failures are stored as well, so an unreadable video isn't reopened at each
        // question.
        known = proxyPossibleCache.emplace(footage->path, std::move(answer)).first;
    }
    if (known->second.empty()) return true;
    return refuse(known->second);
}

// Returns nullopt for a failed query, which callers must keep apart from 0, a full disk.
// freeSpaceHook, when set, replaces the real measurement entirely.
std::optional<std::uint64_t> AppState::freeSpaceOf(const std::string& folder) const {
    if (freeSpaceHook) return freeSpaceHook(folder);
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::nullopt;
    // f_bavail counts the blocks open to ordinary users, in units of f_frsize. Both are widened
    // before multiplying so the product is formed in 64 bits.
    return static_cast<std::uint64_t>(info.f_bavail) * static_cast<std::uint64_t>(info.f_frsize);
}

// ---- Commands ----

bool AppState::createProxy(core::ObjectId item, std::string* error) {
    // Each refusal is both shown through say and handed back in error, so a caller that shows
    // error too would repeat it.
    const auto fail = [&](const std::string& text) {
        say(text);
        if (error) *error = text;
        return false;
    };
    std::string reason;
    if (!proxyPossibleFor(item, &reason)) return fail(reason);
    const std::int32_t state = proxyState(item).state;
    // Already queued or being made counts as success, which keeps a repeated command from queueing
    // the same item twice.
    if (state == 1 || state == 2) return true;

    const std::string source = proxyFootageOf(project, item)->path;
    const std::string target = proxyTarget(source);
    const std::string stamp = media::sourceStamp(source);
    if (!proxyStorage) proxyStorage = std::make_shared<ProxyStorage>();
    if (regularFile(target)) {
        // A file at the target is reused only if the index recorded it for the source as it is
        // now. An empty stamp proves nothing, so such a file is treated as outdated and removed
        // before a new one is made.
        if (!stamp.empty() && stamp == proxyStorage->store.sourceStampOf(target)) {
            setFootageProxy(item, target, stamp);
            say("Proxy of " + nameOf(source) + " attached (it was made before)");
            return true;
        }
        proxyStorage->store.remove(target);
    }
    // Runs before the free-space test on purpose: deleting old proxies of other projects may bring
    // the disk back above the floor. It also saves the index, including the removal above.
    enforceProxyStorage();

    const std::optional<std::uint64_t> free = freeSpaceOf(utf8p(projectFolder(projectPath)));
    // Exactly kFreeFloor bytes free is enough; one byte less refuses. An unknown amount doesn't
    // block the work.
    if (free && *free < kFreeFloor) {
        return fail("Not enough disk space for a proxy (" + gb(*free) + " free; Oxle Zenthary keeps 20 GB free)");
    }
    if (!proxyJob) proxyJob = std::make_shared<ProxyJob>(proxyMakerHook);
    // The stamp taken before queueing travels with the task, and tickProxies compares it with the
    // source again when the proxy is finished.
    proxyJob->add({item, source, target, projectPath, stamp});
    platform::diag::log("proxy: queued " + nameOf(source));
    say("Making a proxy of " + nameOf(source));
    return true;
}

// State 1 is queued, 2 is being made with its progress, 3 is attached with the file present, and 4
// is attached with the file missing. The job is asked first, so an item whose missing proxy is
// being made again shows 1 or 2 rather than 4.
AppState::ProxyState AppState::proxyState(core::ObjectId item) const {
    if (proxyJob) {
        const ProxyJob::Status status = proxyJob->status(item, projectPath);
        if (status.activity == ProxyJob::Activity::Making) return {2, status.progress};
        if (status.activity == ProxyJob::Activity::Queued) return {1, 0};
    }
    const core::FootageData* footage = proxyFootageOf(project, item);
    if (!footage || footage->proxy.empty()) return {};
    return {regularFile(footage->proxy) ? 3 : 4, 0};
}

std::int32_t AppState::createProxiesForHeavyClips() {
    // Ids are gathered first because createProxy can attach an existing proxy, changing an item,
    // which mustn't happen inside the loop over project.items.
    std::vector<core::ObjectId> heavy;
    for (const core::Item& item : project.items) {
        const auto* footage = std::get_if<core::FootageData>(&item.data);
        // Either side over its limit is enough: 1920x1080 isn't heavy, but an upright 1080x1920
        // is, through its height.
        if (footage && footage->video && footage->proxy.empty() && (footage->width > 1920 || footage->height > 1080))
            heavy.push_back(item.id);
    }
    std::int32_t count = 0;
    for (const core::ObjectId id : heavy) {
        // Asked without a reason so unsuitable clips are passed over silently; createProxy would
        // announce a refusal for each.
        if (!proxyPossibleFor(id)) continue;
        createProxy(id);
        ++count;
    }
    // For a single clip the message from createProxy stays in place.
    if (count > 1) say("Making " + std::to_string(count) + " proxies");
    if (count == 0) say("No videos over 1080p without a proxy");
    return count;
}

void AppState::cancelProxy(core::ObjectId item) {
    if (proxyJob) proxyJob->cancel(item);
}

void AppState::cancelAllProxies() {
    if (!proxyJob) return;
    proxyJob->cancelAll();
    // Forgetting the verdicts makes the next proxyPossibleFor open the videos afresh.
    proxyPossibleCache.clear();
}

void AppState::detachProxy(core::ObjectId item) {
    // Only the footage's reference goes here. The file stays on disk until cleanProjectProxies
    // finds it unused.
    if (setFootageProxy(item, {}, {})) say("Proxy removed - its file is deleted when the project is saved");
}

std::uint64_t AppState::proxyBytes() {
    if (!proxyStorage) proxyStorage = std::make_shared<ProxyStorage>();
    return proxyStorage->store.totalBytes();
}

// ---- Storage ----

void AppState::enforceProxyStorage() {
    if (!proxyStorage) proxyStorage = std::make_shared<ProxyStorage>();
    // Free space is measured on the disk that holds the project, or on that of the preferences
    // folder while the project is unsaved.
    const std::string folder = projectPath.empty() ? platform::prefDir() : utf8p(projectFolder(projectPath));
    // A setting below 1 counts as 1, giving 1073741824 bytes. Widening comes before the shift,
    // because 20 << 30 doesn't fit in 32 bits.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::max(proxyLimitGB, 1)) << 30;
    // The free space goes in as a function, so it is measured when the store asks. A failed query
    // yields a figure far above the floor and so can't by itself cause deletions.
    const std::vector<std::string> deleted = proxyStorage->store.enforce(
        limit, kFreeFloor, projectPath, [&] { return freeSpaceOf(folder).value_or(kUnknownFree); });
    if (!deleted.empty()) {
        const std::string n = std::to_string(deleted.size());
        platform::diag::log("proxy: storage limit / free space - " + n +
                            " proxies of other projects deleted (oldest first)");
        say(n + (deleted.size() == 1 ? " old proxy" : " old proxies") + " of other projects deleted to stay within " +
            std::to_string(proxyLimitGB) + " GB (they're made again when needed)");
    }
    // Saved even when nothing was deleted: createProxy and tickProxies change records just before
    // calling and rely on this write.
    proxyStorage->store.save();
}

// Builds a list of what must stay, then lets the store remove the rest of the folder. Anything
// that should survive has to be in keep or busy before removeUnused runs.
void AppState::cleanProjectProxies() {
    if (projectPath.empty()) return;
    if (!proxyStorage) proxyStorage = std::make_shared<ProxyStorage>();
    const fs::path folder = projectFolder(projectPath) / "Proxies";
    std::vector<std::string> keep;
    for (const core::Item& item : project.items) {
        const auto* footage = std::get_if<core::FootageData>(&item.data);
        if (footage && !footage->proxy.empty()) keep.push_back(footage->proxy);
    }
    // Projects saved side by side share one "Proxies" folder, so files recorded for another
    // project must be kept too.
    for (const media::ProxyStore::Record& record : proxyStorage->store.records) {
        if (record.project != projectPath) keep.push_back(record.path);
    }
    // The folder may hold files of the user's own: only names this program
    // makes are ever deleted.
    std::error_code error;
    // A project without a "Proxies" folder sets error at once and the loop doesn't run.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string name = utf8p(it->path().filename());
        if (!madeProxyName(name)) keep.push_back(utf8p(it->path()));
    }
    // Proxies still in the making aren't attached to footage yet, so they would look unused
    // without this list.
    const std::vector<std::string> busy = proxyJob ? proxyJob->targetsInUse() : std::vector<std::string>{};
    const std::vector<std::string> deleted = proxyStorage->store.removeUnused(utf8p(folder), keep, busy);
    if (!deleted.empty()) {
        platform::diag::log("proxy: " + std::to_string(deleted.size()) + " unused proxy files of the project deleted");
    }
    proxyStorage->store.save();
}

void AppState::touchProjectProxies() {
    // Comes first so that a proxy whose source has changed is detached, and is neither marked as
    // used nor counted as gone below.
    checkProxySources();
    if (!proxyStorage) proxyStorage = std::make_shared<ProxyStorage>();
    const std::int64_t now = epochSeconds();
    std::size_t gone = 0;
    for (const core::Item& item : project.items) {
        const auto* footage = std::get_if<core::FootageData>(&item.data);
        if (!footage || footage->proxy.empty()) continue;
        if (regularFile(footage->proxy)) {
            proxyStorage->store.touch(footage->proxy, projectPath, now, {});
        } else {
            // The reference is left in the footage, which is why proxyState then reports 4.
            ++gone;
        }
    }
    proxyStorage->store.save();
    if (gone > 0) {
        say(std::to_string(gone) + (gone == 1 ? " proxy was" : " proxies were") +
            " cleaned up to save space - the originals play; right-click a clip ▸ Create Proxy to make it again");
    }
}

void AppState::checkProxySources() {
    // Works on copies, since attachFootageProxyQuietly alters the project's footage while the
    // second loop runs.
    std::vector<std::pair<core::ObjectId, core::FootageData>> attached;
    for (const core::Item& item : project.items) {
        const auto* footage = std::get_if<core::FootageData>(&item.data);
        if (footage && !footage->proxy.empty()) attached.emplace_back(item.id, *footage);
    }
    for (const auto& [id, footage] : attached) {
        const std::string stamp = media::sourceStamp(footage.path);
        // Without a stamp there is nothing to compare, so a source that can't be checked keeps its
        // proxy.
        if (stamp.empty()) continue;
        if (footage.proxyStamp.empty()) {
            // Footage with no recorded stamp takes the present one as its baseline; changes are
            // noticed from here on.
            attachFootageProxyQuietly(id, footage.proxy, stamp);
        } else if (footage.proxyStamp != stamp) {
            platform::diag::log("proxy: the original of " + nameOf(footage.path) +
                                " changed - its proxy no longer matches");
            attachFootageProxyQuietly(id, {}, {});
            say("The video " + nameOf(footage.path) +
                " changed: its old proxy isn't shown any more - right-click ▸ Create Proxy for a new one");
        }
    }
}

// ---- The turn ----

void AppState::tickProxies() {
    // The first turn without storage loads the index and applies the limits once, before any proxy
    // is asked for.
    if (!proxyStorage) {
        proxyStorage = std::make_shared<ProxyStorage>();
        enforceProxyStorage();
    }
    const double now = platform::nowSeconds();
    media::ProxyStore& store = proxyStorage->store;
    if (!store.pendingDeletes.empty() && now - lastDeleteRetry > kDeleteRetrySeconds) {
        lastDeleteRetry = now;
        const std::size_t before = store.pendingDeletes.size();
        store.retryDeletes();
        // The index is written only if a retry changed the number of waiting deletes, not at each
        // attempt.
        if (store.pendingDeletes.size() != before) store.save();
    }
    if (now - lastSourceCheck > kSourceCheckSeconds) {
        // The time is noted even when depth holds the check back, so the next attempt is more than
        // three seconds away.
        lastSourceCheck = now;
        if (depth == 0) checkProxySources();
    }
    if (!proxyJob) return;

    std::vector<ProxyJob::Done> later;
    for (ProxyJob::Done& done : proxyJob->takeFinished()) {
        const ProxyJob::Task& task = done.task;
        // Item ids belong to one project, so after a switch the same id could name a different
        // item.
        if (task.project != projectPath) continue;
        const std::string name = nameOf(task.source);
        if (!done.ok) {
            if (done.cancelled) continue;
            platform::diag::log("proxy: " + name + " failed: " + done.error);
            say("No proxy for " + name + ": " + done.error);
            continue;
        }
        const core::FootageData* footage = proxyFootageOf(project, task.item);
        // The item may have been removed, or pointed at another file, while the proxy was being
        // made.
        if (!footage || footage->path != task.source) continue;
        // Footage isn't changed while depth is above zero. The result is set aside, and putBack
        // after the loop returns it to the job for a later turn.
        if (depth > 0) {
            later.push_back(std::move(done));
            continue;
        }
        // The source was altered during the work, so the proxy shows old pictures: its file is
        // dropped instead of attached.
        if (media::sourceStamp(task.source) != task.stamp) {
            store.remove(task.target);
            say("The original of " + name +
                " changed while its proxy was made - right-click ▸ Create Proxy to make it again");
            continue;
        }
        attachFootageProxyQuietly(task.item, task.target, task.stamp);
        // Recorded before enforceProxyStorage below, so the new file counts towards the limit and
        // its record is saved.
        store.touch(task.target, projectPath, epochSeconds(), task.stamp);
        platform::diag::log("proxy: made " + name + " (" + gb(store.totalBytes()) + " of proxies in all)");
        say("Proxy of " + name + " ready");
        enforceProxyStorage();
    }
    if (!later.empty()) proxyJob->putBack(std::move(later));
}

}  // namespace oxle::app
