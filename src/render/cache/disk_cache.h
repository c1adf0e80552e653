// The preview's frames on disk, kept from one run of the program to the
// next: one ".ocf" file per frame in one folder, an index of those files in
// memory charged against a byte budget and a floor of free disk space, and
// one worker thread that does all reading and writing of frame files.
// Callers queue loads and stores and later take what was loaded; loads
// always go before stores.
// Thread rule: the public operations are safe on any thread. One mutex
// guards all state; the worker reads and writes files without it, but
// eviction and `purge` delete files while holding it, and the free-space
// probe is asked with it held (so the probe must not call the cache).
#pragma once

#include "render/cache/frame_cache.h"
#include "render/cache/frame_file.h"

#include <chrono>
#include <compare>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace oxle::render {

// The bytes available to the user on the volume of `folder` (statvfs:
// available blocks times fragment size); the largest 64-bit value when the
// query fails, which counts as plenty of space.
std::uint64_t volumeFreeBytes(const std::string& folder);

class DiskCache {
public:
    // One file: a frame key and the caller's salt. Frames stored under one
    // salt are never found under another.
    struct Id {
        FrameKey key;
        std::uint64_t salt = 0;

        auto operator<=>(const Id&) const = default;
    };

    // One finished load; a null frame when the file was missing or bad.
    struct Loaded {
        Id id;
        std::shared_ptr<const CachedFrame> frame;
    };

    // Bytes available on the folder's volume; may be empty (no floor then).
    using FreeSpace = std::function<std::uint64_t()>;

    // Scans the folder (made when missing), evicts down to the limits and
    // starts the worker.
    DiskCache(std::string folder, std::uint64_t budget, std::uint64_t minFree, FreeSpace freeSpace);
    // Stops the worker; queued stores it has not begun are dropped unwritten.
    ~DiskCache();
    DiskCache(const DiskCache&) = delete;
    DiskCache& operator=(const DiskCache&) = delete;

    // Queues a write. Dropped for an empty frame, one of 2^32 pixel bytes or
    // more, one above the budget, an id on disk or already queued, or while
    // 48 writes wait.
    void store(const FrameKey& key, std::uint64_t salt, std::shared_ptr<const CachedFrame> frame);
    // Queues a load of an indexed file; false when the id is not indexed,
    // true (queuing nothing more) when its load is pending already.
    bool request(const FrameKey& key, std::uint64_t salt);
    // Whether a load of the id is pending.
    bool requested(const FrameKey& key, std::uint64_t salt) const;
    // The finished loads, in the order they finished.
    std::vector<Loaded> takeLoaded();
    // (frame number, content hash) of every indexed file of the composition
    // at that resolution and salt, ascending.
    std::vector<std::pair<std::int64_t, std::uint64_t>> framesOf(std::uint64_t comp, std::int32_t resolution,
                                                                 std::uint64_t salt) const;
    // Stores the budget and evicts down to it.
    void setBudget(std::uint64_t bytes);
    std::uint64_t bytes() const;
    std::uint64_t count() const;
    // Deletes every indexed file and forgets all queued work, after the
    // worker's current item.
    void purge();

    // Waits up to `bound` until no work is queued and the worker is idle;
    // false when the bound passed first.
    bool waitIdle(std::chrono::milliseconds bound);
    // Why the latest refused load was refused (callers see only its null
    // frame); None before any refusal.
    FrameFileFault lastRefusal() const;

private:
    struct IndexEntry {
        std::uint64_t size = 0;    // bytes of the file
        std::int64_t lastUse = 0;  // use stamp; smaller is older
    };

    static std::string fileName(const FrameKey& key, std::uint64_t salt);
    std::filesystem::path path(const Id& id) const;
    void scan();
    void evict();
    std::shared_ptr<const CachedFrame> read(const Id& id, std::uint64_t maxRawBytes);
    void write(const Id& id, const CachedFrame& frame);
    void run();
    void forgetLocked(std::map<Id, IndexEntry>::iterator it);

    const std::string folder_;
    std::uint64_t budget_ = 0;
    const std::uint64_t minFree_ = 0;
    const FreeSpace freeSpace_;

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<Id, IndexEntry> index_;
    std::uint64_t bytes_ = 0;
    std::int64_t useCounter_ = 0;
    std::deque<std::pair<Id, std::shared_ptr<const CachedFrame>>> writes_;
    std::deque<Id> loads_;
    std::set<Id> writing_;
    std::set<Id> loading_;
    std::vector<Loaded> loaded_;
    FrameFileFault lastRefusal_ = FrameFileFault::None;
    bool busy_ = false;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace oxle::render
