/*
 * Trims cache folders by deleting whole direct entries, oldest modification time first.
 * limitFolder makes one pass that drops stale temporary files and sizes up the rest, then deletes
 * candidates until both the byte budget and the free-space minimum are met. trimCaches applies it
 * to two folders, and startCacheTrimming does so in the background. touchUsed renews a
 * modification time, which turns oldest-first into least recently used first.
 */
#include "platform/cache_trim.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <limits>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/session_log.h"

namespace fs = std::filesystem;

namespace oxle::platform {

namespace {

// The hour's wait spares temporary files that may still be being written.
constexpr auto kAbandonedAfter = std::chrono::seconds(3'600);
constexpr std::uint64_t kVoiceCacheBytes = 10'737'418'240;     // 10 GiB
constexpr std::uint64_t kMaterialsCacheBytes = 4'294'967'296;  // 4 GiB
constexpr std::uint64_t kMinFreeBytes = 21'474'836'480;        // 20 GiB

struct Candidate {
    fs::path path;
    std::uint64_t size = 0;
    fs::file_time_type written;
};

// A folder's size is that of the regular files anywhere below it (links are
// not followed); a link is counted as nothing, since removing it frees none
// of what it points to.
std::uint64_t entrySize(const fs::directory_entry& entry) {
    std::error_code error;
    const fs::file_status status = entry.symlink_status(error);
    if (error || fs::is_symlink(status)) return 0;
    if (!fs::is_directory(status)) {
        const std::uintmax_t size = entry.file_size(error);
        return error ? 0 : size;
    }
    // Errors inside the tree end or thin out the count rather than fail it, so the total can be
    // lower than the real size.
    std::uint64_t total = 0;
    for (fs::recursive_directory_iterator it(entry.path(), fs::directory_options::skip_permission_denied, error), end;
         !error && it != end; it.increment(error)) {
        std::error_code sizeError;
        if (it->is_regular_file(sizeError) && !it->is_symlink(sizeError)) {
            const std::uintmax_t size = it->file_size(sizeError);
            if (!sizeError) total += size;
        }
    }
    return total;
}

std::uint64_t freeSpace(const std::string& folder) {
    std::error_code error;
    const fs::space_info space = fs::space(folder, error);
    // An unknown amount of free space counts as unlimited, so a failed query never causes
    // deletions by itself; the byte budget still applies.
    return error ? std::numeric_limits<std::uint64_t>::max() : space.available;
}

// True when removing `path` removed something and reported no error.
bool removeEntry(const fs::path& path) {
    std::error_code error;
    const std::uintmax_t removed = fs::remove_all(path, error);
    // remove_all reports failure as the largest uintmax_t value and a path that was already gone
    // as 0; neither may be credited as freed bytes.
    return !error && removed != static_cast<std::uintmax_t>(-1) && removed > 0;
}

}  // namespace

std::uint64_t limitFolder(const std::string& folder, std::uint64_t maxBytes, std::uint64_t minFreeBytes) {
    const fs::file_time_type now = fs::file_time_type::clock::now();
    const fs::file_time_type staleBefore = now - kAbandonedAfter;
    std::uint64_t removed = 0;
    std::uint64_t total = 0;
    std::vector<Candidate> candidates;
    std::error_code error;
    // A missing folder sets the error at once, so the loop doesn't run and the result is 0.
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& entry = *it;
        std::error_code timeError;
        fs::file_time_type written = entry.last_write_time(timeError);
        if (timeError) written = fs::file_time_type::min();  // unreadable counts as old
        const std::string extension = entry.path().extension().string();
        const std::uint64_t size = entrySize(entry);
        // A younger temporary file isn't exempt: a ".part" written 30 minutes ago joins the
        // candidates and counts towards the total.
        if ((extension == ".tmp" || extension == ".part") && written < staleBefore) {
            if (removeEntry(entry.path())) removed += size;
            continue;
        }
        candidates.push_back({entry.path(), size, written});
        total += size;
    }

    // Measured after the stale files went, so the space they freed is already included.
    std::uint64_t available = freeSpace(folder);
    if (total <= maxBytes && available >= minFreeBytes) return removed;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.written < b.written; });
    for (const Candidate& candidate : candidates) {
        // With a budget of 10 and entries of 6, 3 and 4 bytes from oldest to newest, the total of
        // 13 drops to 7 after the first removal and the other two stay, provided enough space is
        // free.
        if (total <= maxBytes && available >= minFreeBytes) break;
        // An entry that can't be removed still counts in the total, so newer ones go in its place.
        if (!removeEntry(candidate.path)) continue;
        removed += candidate.size;
        total -= candidate.size;
        // Capping the addition keeps the sum from wrapping to a small number when available is
        // already the maximum that freeSpace returns on error.
        const std::uint64_t room = std::numeric_limits<std::uint64_t>::max() - available;
        available += std::min(candidate.size, room);
    }
    return removed;
}

void touchUsed(const std::string& path) {
    std::error_code error;
    fs::last_write_time(path, fs::file_time_type::clock::now(), error);
}

std::uint64_t trimCaches(const std::string& prefDir) {
    const std::uint64_t removed = limitFolder(prefDir + "cache/voice", kVoiceCacheBytes, kMinFreeBytes) +
                                  limitFolder(prefDir + "cache/materials", kMaterialsCacheBytes, kMinFreeBytes);
    if (removed > 0) {
        constexpr std::uint64_t kMegabyte = 1'048'576;
        // Whole units, rounded down: 1,500,000 bytes are logged as 1 MB.
        diag::log("caches: " + std::to_string(removed / kMegabyte) + " MB of old cache files removed");
    }
    return removed;
}

void startCacheTrimming(const std::string& prefDir) {
    // The lambda holds its own copy of prefDir, since the detached thread may outlive the caller's
    // string.
    std::thread([prefDir] { trimCaches(prefDir); }).detach();
}

}  // namespace oxle::platform
