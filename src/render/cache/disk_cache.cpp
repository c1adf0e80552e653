/*
 * Keeps encoded frames as files in one folder, with an index of them in memory, and reads and
 * writes them on a single worker thread. store and request check the index and queue work; run
 * takes it from the queues, calls read or write with the mutex released, and leaves load results
 * for takeLoaded. The index, byte count, queues and use counter are shared under that mutex. scan
 * rebuilds the index from file names before the worker starts, and evict brings the folder back
 * within the budget and the free-space floor after a scan, a write or a new budget.
 */
#include "render/cache/disk_cache.h"

#include <sys/statvfs.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace oxle::render {

namespace {

// Waiting writes keep their pixels in memory; beyond this number store drops frames instead of
// making the caller wait.
constexpr std::size_t kMaxQueuedWrites = 48;
constexpr std::string_view kFrameExtension = ".ocf";
constexpr std::string_view kTemporaryExtension = ".tmp";
constexpr std::uint64_t kMaxBytes = std::numeric_limits<std::uint64_t>::max();

fs::path fsPath(const std::string& utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

std::string utf8(const fs::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::uint64_t lessOrZero(std::uint64_t value, std::uint64_t taken) { return value > taken ? value - taken : 0; }

// Compares with the room left instead of adding first, which would wrap. volumeFreeBytes reports
// an unknown amount as the maximum, and evict adds to what it is told.
std::uint64_t addSaturating(std::uint64_t a, std::uint64_t b) { return b > kMaxBytes - a ? kMaxBytes : a + b; }

// Refused loads are traced to the standard error stream when
// OXLE_DEBUG_DISK_CACHE is set.
bool traceRefusals() {
    static const bool on = std::getenv("OXLE_DEBUG_DISK_CACHE") != nullptr;
    return on;
}

// Reads `field` as a number up to `stop`, moving `text` past both.
template <typename T>
bool takeNumber(std::string_view& text, T& field, int base, std::string_view stop) {
    // On failure text is unchanged but field may already hold a number, so the caller has to throw
    // the whole id away.
    const char* end = text.data() + text.size();
    const auto [next, error] = std::from_chars(text.data(), end, field, base);
    if (error != std::errc() ||
        std::string_view(next, static_cast<std::size_t>(end - next)).substr(0, stop.size()) != stop) {
        return false;
    }
    text.remove_prefix(static_cast<std::size_t>(next - text.data()) + stop.size());
    return true;
}

std::string frameFileName(const FrameKey& key, std::uint64_t salt) {
    char name[128];
    // comp 7, resolution 2, frame -3, hash 0x1f and salt 1 give
    // c7-r2-f-3-h000000000000001f-s0000000000000001.ocf. parseFrameFileName depends on this order,
    // the separators and the extension, so they have to change together.
    std::snprintf(name, sizeof name, "c%llu-r%d-f%lld-h%016llx-s%016llx.ocf", static_cast<unsigned long long>(key.comp),
                  static_cast<int>(key.resolution), static_cast<long long>(key.frame),
                  static_cast<unsigned long long>(key.hash), static_cast<unsigned long long>(salt));
    return name;
}

bool takePrefix(std::string_view& text, std::string_view prefix) {
    if (text.substr(0, prefix.size()) != prefix) return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The id a frame file's name spells, when the name is exactly what the file
// name of that id prints (16 lower-case hex digits, no extra zeros or signs).
std::optional<DiskCache::Id> parseFrameFileName(std::string_view name) {
    DiskCache::Id id;
    std::string_view rest = name;
    if (!takePrefix(rest, "c") || !takeNumber(rest, id.key.comp, 10, "-r") ||
        !takeNumber(rest, id.key.resolution, 10, "-f") || !takeNumber(rest, id.key.frame, 10, "-h") ||
        !takeNumber(rest, id.key.hash, 16, "-s") || !takeNumber(rest, id.salt, 16, kFrameExtension) || !rest.empty()) {
        return std::nullopt;
    }
    // Printing the id back refuses other spellings: c007 parses as 7 but prints c7. Each id thus
    // has one file name, and scan cannot count it twice.
    if (frameFileName(id.key, id.salt) != name) return std::nullopt;
    return id;
}

}  // namespace

std::uint64_t volumeFreeBytes(const std::string& folder) {
    struct statvfs volume {};
    // An unknown amount reads as plenty, so evict deletes nothing for lack of space.
    if (statvfs(folder.c_str(), &volume) != 0) return kMaxBytes;
    std::uint64_t available = 0;
    if (__builtin_mul_overflow(static_cast<std::uint64_t>(volume.f_bavail), static_cast<std::uint64_t>(volume.f_frsize),
                               &available)) {
        return kMaxBytes;
    }
    return available;
}

DiskCache::DiskCache(std::string folder, std::uint64_t budget, std::uint64_t minFree, FreeSpace freeSpace)
    : folder_(std::move(folder)), budget_(budget), minFree_(minFree), freeSpace_(std::move(freeSpace)) {
    {
        const std::lock_guard lock(mutex_);
        scan();
        evict();
    }
    worker_ = std::thread([this] { run(); });
}

DiskCache::~DiskCache() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the mutex so the worker cannot miss it between testing and falling asleep. The
        // worker finishes the task in hand; queued writes and loads are dropped.
        stop_ = true;
    }
    wake_.notify_all();
    worker_.join();
}

std::string DiskCache::fileName(const FrameKey& key, std::uint64_t salt) { return frameFileName(key, salt); }

fs::path DiskCache::path(const Id& id) const { return fsPath(folder_) / fileName(id.key, id.salt); }

void DiskCache::store(const FrameKey& key, std::uint64_t salt, std::shared_ptr<const CachedFrame> frame) {
    // The raw-size field of a frame file cannot hold 2^32 pixel bytes or more.
    if (!frame || !frameFileHolds(frame->pixels.size())) return;
    const Id id{key, salt};
    {
        const std::lock_guard lock(mutex_);
        if (index_.contains(id) || writing_.contains(id) || writes_.size() >= kMaxQueuedWrites) return;
        // Judged by raw size, as the worker later gives read the budget as its limit on raw bytes.
        if (budget_ < frame->pixels.size() + kFrameEntryOverhead) return;
        // Covers the time until write has indexed the file, so the same frame is not queued twice.
        writing_.insert(id);
        writes_.emplace_back(id, std::move(frame));
    }
    wake_.notify_all();
}

bool DiskCache::request(const FrameKey& key, std::uint64_t salt) {
    const Id id{key, salt};
    {
        const std::lock_guard lock(mutex_);
        if (!index_.contains(id)) return false;
        // True also when the load is already pending; the result comes once, through takeLoaded,
        // and its frame is null if the file was refused.
        if (loading_.contains(id)) return true;
        loading_.insert(id);
        loads_.push_back(id);
    }
    wake_.notify_all();
    return true;
}

bool DiskCache::requested(const FrameKey& key, std::uint64_t salt) const {
    const std::lock_guard lock(mutex_);
    return loading_.contains(Id{key, salt});
}

std::vector<DiskCache::Loaded> DiskCache::takeLoaded() {
    const std::lock_guard lock(mutex_);
    return std::exchange(loaded_, {});
}

std::vector<std::pair<std::int64_t, std::uint64_t>> DiskCache::framesOf(std::uint64_t comp, std::int32_t resolution,
                                                                        std::uint64_t salt) const {
    const std::lock_guard lock(mutex_);
    std::vector<std::pair<std::int64_t, std::uint64_t>> frames;
    const Id first{FrameKey{comp, resolution, std::numeric_limits<std::int64_t>::min(), 0}, 0};
    // Relies on the index ordering ids by comp and resolution first: the walk starts at the lowest
    // frame and ends where either changes. Other salts can lie within that stretch, so they are
    // skipped rather than ending the walk.
    for (auto it = index_.lower_bound(first);
         it != index_.end() && it->first.key.comp == comp && it->first.key.resolution == resolution; ++it) {
        if (it->first.salt == salt) frames.emplace_back(it->first.key.frame, it->first.key.hash);
    }
    return frames;
}

void DiskCache::setBudget(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    budget_ = bytes;
    evict();
}

std::uint64_t DiskCache::bytes() const {
    const std::lock_guard lock(mutex_);
    return bytes_;
}

std::uint64_t DiskCache::count() const {
    const std::lock_guard lock(mutex_);
    return index_.size();
}

void DiskCache::purge() {
    std::unique_lock lock(mutex_);
    writes_.clear();
    writing_.clear();
    loads_.clear();
    loading_.clear();
    // A write in hand would index its file after the clearing below, so it is waited for; the wait
    // releases the mutex, which the worker needs to finish.
    idle_.wait(lock, [this] { return !busy_; });
    for (const auto& [id, entry] : index_) {
        std::error_code error;
        fs::remove(path(id), error);
    }
    index_.clear();
    bytes_ = 0;
}

bool DiskCache::waitIdle(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    // The queues alone do not tell, since a task leaves its queue before it is done; busy_ covers
    // that time.
    return idle_.wait_for(lock, bound, [this] { return !busy_ && writes_.empty() && loads_.empty(); });
}

FrameFileFault DiskCache::lastRefusal() const {
    const std::lock_guard lock(mutex_);
    return lastRefusal_;
}

// Keeps bytes_ in step with the index; deleting the file is left to the caller, and the iterator
// is invalid afterwards.
void DiskCache::forgetLocked(std::map<Id, IndexEntry>::iterator it) {
    bytes_ = lessOrZero(bytes_, it->second.size);
    index_.erase(it);
}

// With the lock held, before the worker starts.
void DiskCache::scan() {
    index_.clear();
    bytes_ = 0;
    const fs::path folder = fsPath(folder_);
    std::error_code error;
    fs::create_directories(folder, error);

    std::vector<std::pair<fs::file_time_type, Id>> found;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        std::error_code entryError;
        // Links are not frame files: deleting or reading through them could
        // reach outside the folder.
        if (!fs::is_regular_file(it->symlink_status(entryError)) || entryError) continue;
        const std::string name = utf8(it->path().filename());
        const std::string_view view = name;
        if (view.ends_with(kTemporaryExtension)) {
            // Only our own unfinished writes: the folder may be shared with
            // other files.
            if (parseFrameFileName(view.substr(0, view.size() - kTemporaryExtension.size()))) {
                fs::remove(it->path(), entryError);
            }
            continue;
        }
        const std::optional<Id> id = parseFrameFileName(view);
        if (!id) continue;
        const std::uintmax_t size = it->file_size(entryError);
        if (entryError) continue;
        const fs::file_time_type written = it->last_write_time(entryError);
        index_[*id] = IndexEntry{size, 0};
        bytes_ += size;
        found.emplace_back(entryError ? fs::file_time_type::min() : written, *id);
    }
    // The order of use is rebuilt from modification times, which read renews at a successful load,
    // so it carries over from one run of the program to the next. A file whose time could not be
    // read sorts as the oldest.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [written, id] : found) index_[id].lastUse = ++useCounter_;
}

// With the lock held.
void DiskCache::evict() {
    const bool probing = static_cast<bool>(freeSpace_);
    // Asked once; the loop adds what it has freed instead of asking again for each file.
    const std::uint64_t available = probing ? freeSpace_() : 0;
    std::uint64_t freed = 0;
    // With a budget of 100 and files of 20, 30 and 80 from oldest to newest, none being loaded,
    // the total of 130 falls to 110 and then 80, where it stops.
    while (!index_.empty() && (bytes_ > budget_ || (probing && addSaturating(available, freed) < minFree_))) {
        // The oldest use that is not being loaded; the first id when nothing
        // older qualifies, so eviction always makes progress.
        auto victim = index_.begin();
        for (auto it = std::next(victim); it != index_.end(); ++it) {
            if (it->second.lastUse < victim->second.lastUse && !loading_.contains(it->first)) victim = it;
        }
        std::error_code error;
        fs::remove(path(victim->first), error);
        freed = addSaturating(freed, victim->second.size);
        forgetLocked(victim);
    }
}

// On the worker, without the lock until the index is updated.
std::shared_ptr<const CachedFrame> DiskCache::read(const Id& id, std::uint64_t maxRawBytes) {
    const fs::path file = path(id);
    DecodedFrame decoded{nullptr, FrameFileFault::Missing};
    {
        // Opening at the end makes tellg the file size, which is checked before memory is taken
        // for it.
        std::ifstream in(file, std::ios::binary | std::ios::ate);
        const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : -1;
        if (size < 0) {
            decoded.fault = FrameFileFault::Missing;
        } else if (static_cast<std::uint64_t>(size) <= kFrameFileHeaderBytes) {
            decoded.fault = FrameFileFault::Short;
        } else if (static_cast<std::uint64_t>(size) > maxFrameFileBytes(maxRawBytes)) {
            decoded.fault = FrameFileFault::BadSize;
        } else {
            std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
            in.seekg(0);
            if (in.read(reinterpret_cast<char*>(bytes.data()), size)) decoded = decodeFrameFile(bytes, maxRawBytes);
        }
    }
    std::error_code error;
    if (decoded.frame) {
        fs::last_write_time(file, fs::file_time_type::clock::now(), error);
        const std::lock_guard lock(mutex_);
        // evict may have dropped the entry while the file was read without the mutex, so it is
        // looked up and not created anew; the frame is handed over all the same.
        if (const auto it = index_.find(id); it != index_.end()) it->second.lastUse = ++useCounter_;
        return decoded.frame;
    }
    // Whatever the fault, the file is deleted and its entry goes too, so request answers false for
    // this id until it is stored again.
    fs::remove(file, error);
    if (traceRefusals())
        std::cerr << "disk cache: refused " << utf8(file.filename()) << ": " << faultName(decoded.fault) << "\n";
    const std::lock_guard lock(mutex_);
    lastRefusal_ = decoded.fault;
    if (const auto it = index_.find(id); it != index_.end()) forgetLocked(it);
    return nullptr;
}

// On the worker, without the lock until the written file is indexed.
void DiskCache::write(const Id& id, const CachedFrame& frame) {
    const std::vector<std::uint8_t> bytes = encodeFrameFile(frame);
    if (bytes.empty()) return;
    const fs::path file = path(id);
    // Written under another name in the same folder and then renamed, which replaces the target in
    // one step, so a half-written file does not appear under the frame's own name. scan clears
    // leftovers.
    fs::path temporary = file;
    temporary += kTemporaryExtension;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return;
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        // Buffered bytes may be written out only on closing, so the stream is tested after it.
        out.close();
        if (!out) {
            // A part-written file (a full disk) would hold space the index never counts.
            std::error_code error;
            fs::remove(temporary, error);
            return;
        }
    }
    std::error_code error;
    fs::rename(temporary, file, error);
    if (error) {
        fs::remove(temporary, error);
        return;
    }
    const std::lock_guard lock(mutex_);
    const std::int64_t stamp = ++useCounter_;
    // An entry being replaced gives its size back first, or it would be counted twice.
    if (const auto it = index_.find(id); it != index_.end()) bytes_ = lessOrZero(bytes_, it->second.size);
    index_[id] = IndexEntry{bytes.size(), stamp};
    bytes_ += bytes.size();
    // The new entry has the highest stamp, so older ones go before it unless they are being
    // loaded.
    evict();
}

void DiskCache::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (stop_) {
            busy_ = false;
            idle_.notify_all();
            return;
        }
        // The wait also returns at once when loads are queued; after a stop, continue leads to the
        // branch above that leaves the loop.
        if (writes_.empty()) {
            wake_.wait(lock, [this] { return stop_ || !loads_.empty() || !writes_.empty(); });
            if (stop_) continue;
        }
        busy_ = true;
        // Loads go first, so a waiting load is held up by one write at most, however many are
        // queued.
        if (!loads_.empty()) {
            const Id id = loads_.front();
            loads_.pop_front();
            // Copied while the mutex is held, as setBudget may change it during the read.
            const std::uint64_t maxRawBytes = budget_;
            lock.unlock();
            std::shared_ptr<const CachedFrame> frame = read(id, maxRawBytes);
            lock.lock();
            loading_.erase(id);
            loaded_.push_back(Loaded{id, std::move(frame)});
        } else {
            auto [id, frame] = std::move(writes_.front());
            writes_.pop_front();
            lock.unlock();
            write(id, *frame);
            // Lets go of the pixels before locking again, so that freeing them does not hold up
            // other threads.
            frame.reset();
            lock.lock();
            writing_.erase(id);
        }
        busy_ = false;
        idle_.notify_all();
    }
}

}  // namespace oxle::render
