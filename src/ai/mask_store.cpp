/*
 * Keeps mask frames by key and frame number, compressed in memory until they are written to one
 * file per key. put adds a frame to its run's pending map; finish writes the pending frames,
 * together with those in the loaded index, to a part file and renames that over the key's file.
 * get tries a small cache of unpacked frames, then the pending map, then the file. One mutex
 * guards the single Store, and it is not recursive, so a function that holds it must not call
 * another public function that locks it.
 */
#include "ai/mask_store.h"

#include <zlib.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <list>
#include <map>
#include <mutex>
#include <random>
#include <unordered_map>

namespace oxle::core::aimask {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kCells = 256 * 256;
constexpr std::size_t kAuxBytes = 1024;
constexpr std::size_t kPackedBytes = 4 + kAuxBytes + kCells;  // 66,564
constexpr int kCompressionLevel = 6;
// At 66,564 bytes a frame, a full cache holds about 3.2 MB of unpacked masks.
constexpr std::size_t kCacheLimit = 48;
constexpr char kMagic[4] = {'O', 'M', 'S', 'K'};
constexpr std::uint32_t kVersion = 1;
constexpr std::size_t kKeyDigits = 16;

struct IndexEntry {
    std::uint64_t offset = 0;
    std::uint32_t size = 0;
};

// A frame may be in both maps after it is put again; the pending one is newer and wins until
// finish clears it.
struct Run {
    std::map<std::int64_t, std::string> pending;  // compressed packed frames put since the last finish
    std::map<std::int64_t, IndexEntry> index;     // frames held in the key's file
    bool indexLoaded = false;
};

using CachedFrame = std::pair<std::string, std::shared_ptr<const MaskFrame>>;

// All fields are read and changed under the mutex, and run() expects its caller to hold it. An
// empty dir means no folder is set: nothing is read from disk and pending frames stay in memory.
struct Store {
    std::mutex mutex;
    std::string dir;
    std::unordered_map<std::string, Run> runs;
    std::list<CachedFrame> cache;  // most recent first
    ObjectId editingId;

    fs::path file(const std::string& key) const { return fs::path(dir) / (key + ".omask"); }
    Run& run(const std::string& key);
};

Store& store() {
    static Store s;
    return s;
}

// A key that passes isKey holds no "#", so two different pairs cannot share a name.
std::string cacheKey(const std::string& key, std::int64_t frame) { return key + "#" + std::to_string(frame); }

// Writes the lowest byte first whatever the machine's own order: 0x01020304 goes out as 04 03 02
// 01. Negative frame numbers pass through the unsigned type and come back unchanged from readLe.
template <typename T>
void putLe(std::string& out, T v) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out += static_cast<char>(static_cast<std::uint8_t>(static_cast<std::uint64_t>(v) >> (8 * i)));
}

// Leaves v untouched when the stream ends early.
template <typename T>
bool readLe(std::istream& in, T& v) {
    unsigned char bytes[sizeof(T)];
    if (!in.read(reinterpret_cast<char*>(bytes), sizeof(T))) return false;
    std::uint64_t u = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) u |= std::uint64_t{bytes[i]} << (8 * i);
    v = static_cast<T>(u);
    return true;
}

// Leaves the stream at its end, so a reader has to seek afterwards. A failed tellg gives -1, which
// counts as length 0.
std::uint64_t streamLength(std::istream& in) {
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    return end > 0 ? static_cast<std::uint64_t>(end) : 0;
}

// Reads one blob. A size larger than what the file holds past the offset
// makes the frame unreadable, so a damaged index cannot ask for a huge buffer.
bool readBlob(std::istream& in, std::uint64_t length, IndexEntry entry, std::string& out) {
    // Subtracting after the first test cannot wrap, whereas offset plus size could. In a file of
    // 100 bytes, offset 90 with size 20 is refused, since 20 is more than the 10 left.
    if (entry.offset > length || entry.size > length - entry.offset) return false;
    // An earlier short read leaves the stream failed, and seekg would then do nothing.
    in.clear();
    in.seekg(static_cast<std::streamoff>(entry.offset));
    out.resize(entry.size);
    return static_cast<bool>(in.read(out.data(), static_cast<std::streamsize>(entry.size)));
}

// Creates the run if the key is new and reads its index at most once per folder, even when the
// file is absent or damaged. Without a folder indexLoaded stays false, so a later call can still
// load it.
Run& Store::run(const std::string& key) {
    Run& r = runs[key];
    if (r.indexLoaded || dir.empty()) return r;
    r.indexLoaded = true;
    std::ifstream in(file(key), std::ios::binary);
    if (!in) return r;
    // The file ends with the 8-byte position of the index and the 4-byte magic, so reading starts
    // 12 bytes from the end.
    in.seekg(-12, std::ios::end);
    std::uint64_t at = 0;
    char magic[4] = {};
    if (!readLe(in, at) || !in.read(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return r;
    // The limit keeps the cast from turning negative. A position of all one bits, which finish
    // writes after a failed write, then leads to a failed read of the count.
    in.seekg(static_cast<std::streamoff>(std::min<std::uint64_t>(at, std::numeric_limits<std::int64_t>::max())));
    std::uint32_t count = 0;
    if (!readLe(in, count)) return r;
    // The loop ends as soon as the stream fails, so a huge count costs no more than the file can
    // supply; entries read whole before that are kept.
    for (std::uint32_t i = 0; i < count && in; ++i) {
        std::int64_t frame = 0;
        IndexEntry entry;
        if (readLe(in, frame) && readLe(in, entry.offset) && readLe(in, entry.size)) r.index[frame] = entry;
    }
    return r;
}

// Undoes pack: 4 bytes of score, then aux, then the logits. Returns null unless zlib yields
// exactly kPackedBytes, so the copies below stay within the buffer.
std::shared_ptr<const MaskFrame> unpack(const std::string& bytes) {
    std::vector<std::uint8_t> packed(kPackedBytes);
    uLongf length = kPackedBytes;
    if (uncompress(packed.data(), &length, reinterpret_cast<const Bytef*>(bytes.data()),
                   static_cast<uLong>(bytes.size())) != Z_OK ||
        length != kPackedBytes) {
        return nullptr;
    }
    auto mask = std::make_shared<MaskFrame>();
    const std::uint32_t bits = std::uint32_t{packed[0]} | (std::uint32_t{packed[1]} << 8) |
                               (std::uint32_t{packed[2]} << 16) | (std::uint32_t{packed[3]} << 24);
    mask->score = std::bit_cast<float>(bits);
    std::copy_n(packed.begin() + 4, kAuxBytes, mask->aux.begin());
    mask->logits.resize(kCells);
    std::memcpy(mask->logits.data(), packed.data() + 4 + kAuxBytes, kCells);
    return mask;
}

std::string pack(const MaskFrame& mask) {
    std::string packed;
    packed.reserve(kPackedBytes);
    putLe(packed, std::bit_cast<std::uint32_t>(mask.score));
    packed.append(reinterpret_cast<const char*>(mask.aux.data()), kAuxBytes);
    // Logits of another size are replaced by zeros, because unpack accepts only the one fixed
    // length.
    if (mask.logits.size() == kCells) {
        packed.append(reinterpret_cast<const char*>(mask.logits.data()), kCells);
    } else {
        packed.append(kCells, '\0');
    }
    // compressBound gives the worst case, so compress2 has room even for data that does not
    // shrink; the rest is cut off afterwards.
    std::string compressed(compressBound(kPackedBytes), '\0');
    uLongf length = static_cast<uLongf>(compressed.size());
    if (compress2(reinterpret_cast<Bytef*>(compressed.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                  static_cast<uLong>(packed.size()), kCompressionLevel) != Z_OK) {
        return {};
    }
    compressed.resize(length);
    return compressed;
}

void dropCached(Store& s, const std::string& name) {
    s.cache.remove_if([&](const CachedFrame& c) { return c.first == name; });
}

}  // namespace

// Admits just the form that newKey prints, 18 characters in lower case. A key therefore has no
// slash or dot, so it names a file directly in the folder and collectGarbage can cut it off at the
// first dot.
bool isKey(std::string_view key) {
    if (key.size() != 2 + kKeyDigits || !key.starts_with("am")) return false;
    return std::all_of(key.begin() + 2, key.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

std::string newKey() {
    static std::mutex mutex;
    static std::mt19937_64 generator = [] {
        std::random_device device("/dev/urandom");
        const auto ticks = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
        return std::mt19937_64(std::uint64_t{device()} ^ ticks);
    }();
    std::uint64_t v = 0;
    {
        // The generator changes with each draw and has its own mutex, so making a key does not
        // wait for the store.
        const std::lock_guard lock(mutex);
        v = generator();
    }
    char text[24];
    // The zero padding keeps the length fixed: the number 0x2a gives am000000000000002a.
    std::snprintf(text, sizeof text, "am%016llx", static_cast<unsigned long long>(v));
    return text;
}

std::vector<std::string> keysIn(std::string_view text) {
    std::vector<std::string> keys;
    const std::size_t length = 2 + kKeyDigits;
    for (std::size_t i = 0; i + length <= text.size();) {
        if (isKey(text.substr(i, length))) {
            keys.emplace_back(text.substr(i, length));
            i += length;
        } else {
            ++i;
        }
    }
    // unique removes only neighbouring repeats, so the keys must be sorted first.
    std::sort(keys.begin(), keys.end());
    keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    return keys;
}

void setStoreDir(const std::string& dir) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    if (dir == s.dir) return;
    s.dir = dir;
    for (auto it = s.runs.begin(); it != s.runs.end();) {
        if (it->second.pending.empty()) {
            it = s.runs.erase(it);
        } else {
            // Frames not yet written move on to the new folder with the next finish, but the
            // offsets belong to the old folder's file and must go.
            it->second.index.clear();
            it->second.indexLoaded = false;
            ++it;
        }
    }
    s.cache.clear();
}

std::string storeDir() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.dir;
}

void put(const std::string& key, std::int64_t frame, MaskFrame mask) {
    if (!isKey(key)) return;
    // Compression runs before the lock is taken, so other threads are not held up by it.
    std::string bytes = pack(mask);
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    s.runs[key].pending[frame] = std::move(bytes);
    // get looks in the cache first and would otherwise go on returning the replaced frame.
    dropCached(s, cacheKey(key, frame));
}

// Returns true also when there is nothing to write or no folder is set; in the latter case the
// frames stay pending. After a false result both pending and the old index are unchanged, so the
// call can be repeated.
bool finish(const std::string& key) {
    if (!isKey(key)) return true;  // no key, no run: nothing to write
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const auto found = s.runs.find(key);
    if (found == s.runs.end() || found->second.pending.empty() || s.dir.empty()) return true;
    Run& run = found->second;
    std::error_code ignored;
    fs::create_directories(s.dir, ignored);
    const fs::path target = s.file(key);
    // The part file lies in the same folder, so the rename replaces the target in one step and the
    // old file stays whole until then.
    fs::path part = target;
    part += ".part";
    std::ofstream out(part, std::ios::binary | std::ios::trunc);
    if (!out) return false;

    std::string head(kMagic, 4);
    putLe(head, kVersion);
    out.write(head.data(), static_cast<std::streamsize>(head.size()));
    std::uint64_t position = head.size();

    std::vector<std::pair<std::int64_t, std::string>> kept;
    if (!run.index.empty()) {
        std::ifstream in(target, std::ios::binary);
        const std::uint64_t length = in ? streamLength(in) : 0;
        for (const auto& [frame, entry] : run.index) {
            if (run.pending.contains(frame)) continue;
            std::string bytes;
            // Old blobs are copied still compressed; one that cannot be read is left out of the
            // new file.
            if (in && readBlob(in, length, entry, bytes)) kept.emplace_back(frame, std::move(bytes));
        }
    }
    std::map<std::int64_t, IndexEntry> index;
    // Places blobs back to back after the 8-byte head. Blobs of 500 and 300 bytes get the offsets
    // 8 and 508, and the index starts at 808.
    const auto write = [&](std::int64_t frame, const std::string& bytes) {
        index[frame] = IndexEntry{position, static_cast<std::uint32_t>(bytes.size())};
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        position += bytes.size();
    };
    for (const auto& [frame, bytes] : kept) write(frame, bytes);
    for (const auto& [frame, bytes] : run.pending) write(frame, bytes);

    std::string tail;
    const std::uint64_t at = out ? position : ~std::uint64_t{0};
    putLe(tail, static_cast<std::uint32_t>(index.size()));
    for (const auto& [frame, entry] : index) {
        putLe(tail, frame);
        putLe(tail, entry.offset);
        putLe(tail, entry.size);
    }
    putLe(tail, at);
    tail.append(kMagic, 4);
    out.write(tail.data(), static_cast<std::streamsize>(tail.size()));
    // Closing flushes the last bytes, so a full disk may show only here; the test has to follow it
    // and precede the rename.
    out.close();
    if (!out) return false;
    fs::rename(part, target, ignored);
    if (ignored) return false;
    // The new offsets fit only the renamed file, so the index changes after the rename has
    // succeeded.
    run.index = std::move(index);
    run.indexLoaded = true;
    run.pending.clear();
    return true;
}

bool has(const std::string& key, std::int64_t frame) {
    if (!isKey(key)) return false;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const Run& run = s.run(key);
    // Looks only at the maps, without reading the blob, so get can still return null for a frame
    // reported here.
    return run.pending.contains(frame) || run.index.contains(frame);
}

std::shared_ptr<const MaskFrame> get(const std::string& key, std::int64_t frame) {
    if (!isKey(key)) return nullptr;
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    const std::string name = cacheKey(key, frame);
    for (auto it = s.cache.begin(); it != s.cache.end(); ++it) {
        if (it->first == name) {
            // splice moves the entry to the front without copying it, which keeps the list ordered
            // by last use.
            s.cache.splice(s.cache.begin(), s.cache, it);
            return s.cache.front().second;
        }
    }
    const Run& run = s.run(key);
    std::shared_ptr<const MaskFrame> mask;
    if (const auto p = run.pending.find(frame); p != run.pending.end()) {
        mask = unpack(p->second);
    } else if (const auto e = run.index.find(frame); e != run.index.end()) {
        std::ifstream in(s.file(key), std::ios::binary);
        std::string bytes;
        if (in && readBlob(in, streamLength(in), e->second, bytes)) mask = unpack(bytes);
    }
    // Failures are not cached, so the next call tries again.
    if (!mask) return nullptr;
    s.cache.emplace_front(name, mask);
    // Callers that still hold the evicted frame keep it alive through their shared pointer.
    if (s.cache.size() > kCacheLimit) s.cache.pop_back();
    return mask;
}

void collectGarbage(std::span<const std::string> liveKeys) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    if (s.dir.empty()) return;
    std::error_code error;
    std::vector<fs::path> names;
    // The names are gathered first so that no file is removed while the folder is being walked.
    for (fs::directory_iterator it(s.dir, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_directory(error)) names.push_back(it->path());
    }
    for (const fs::path& path : names) {
        const std::string name = path.filename().string();
        const bool partial = name.size() > 5 && name.ends_with(".part");
        const bool stored = !partial && name.size() >= 6 && name.ends_with(".omask");
        if (!partial && !stored) continue;
        const std::string key = name.substr(0, name.find('.'));
        // A part file is not spared by a live key, as only finished files are read back.
        if (stored && std::find(liveKeys.begin(), liveKeys.end(), key) != liveKeys.end()) continue;
        const auto run = s.runs.find(key);
        // Frames of this run still wait for finish, so neither the run nor its file may go.
        if (run != s.runs.end() && !run->second.pending.empty()) continue;
        std::error_code ignored;
        fs::remove(path, ignored);
        if (run != s.runs.end()) s.runs.erase(run);
    }
}

void setEditing(ObjectId id) {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    s.editingId = id;
}

// params compares this id with its effect's own to set the overlay flag during evaluation.
ObjectId editing() {
    Store& s = store();
    const std::lock_guard lock(s.mutex);
    return s.editingId;
}

}  // namespace oxle::core::aimask
