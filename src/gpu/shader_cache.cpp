/*
 * Stores each blob in a file named by a hash of its key, with the whole key inside so that a hash
 * collision reads as a miss. Loads go through lastKey_ and lastValue_, which mutex_ guards and
 * which remember a miss as well as a hit; store clears them before it writes. A fetched value
 * leaves memory at once, so a later load reads the file again. That read refreshes the file's
 * write time, and prune, run by the constructor, deletes by those times.
 */
#include "gpu/shader_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <system_error>
#include <thread>

namespace oxle::gpu {
namespace {

namespace fs = std::filesystem;

constexpr char kMagic[4] = {'O', 'S', 'C', '1'};
constexpr std::uint64_t kMaxValueSize = std::uint64_t{1} << 31;

// Writes the low byte first whatever the machine's own order: 258 becomes 02 01 and six zero
// bytes, which getU64 turns back into 258.
void putU64(std::ofstream& out, std::uint64_t v) {
    unsigned char b[8];
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    out.write(reinterpret_cast<const char*>(b), 8);
}

bool getU64(std::ifstream& in, std::uint64_t& v) {
    unsigned char b[8];
    if (!in.read(reinterpret_cast<char*>(b), 8)) return false;
    v = 0;
    for (int i = 0; i < 8; ++i) v |= std::uint64_t{b[i]} << (8 * i);
    return true;
}

// Reads the key's file into value; false for any mismatch or read failure.
bool readEntry(const std::string& path, const unsigned char* key, std::size_t keySize,
               std::vector<unsigned char>& value) {
    // The file holds the magic, the key size, the value size, the key and the value: a 5-byte key
    // with a 100-byte value takes 4 + 8 + 8 + 5 + 100 = 125 bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    char magic[4];
    if (!in.read(magic, 4) || std::memcmp(magic, kMagic, 4) != 0) return false;
    std::uint64_t k = 0, v = 0;
    if (!getU64(in, k) || k != keySize) return false;
    // Bounded before the resize below, so a damaged size field cannot ask for 2 GiB or more.
    if (!getU64(in, v) || v >= kMaxValueSize) return false;
    std::vector<unsigned char> stored(keySize);
    if (keySize && !in.read(reinterpret_cast<char*>(stored.data()), static_cast<std::streamsize>(keySize)))
        return false;
    if (keySize && std::memcmp(stored.data(), key, keySize) != 0) return false;
    value.resize(static_cast<std::size_t>(v));
    if (v && !in.read(reinterpret_cast<char*>(value.data()), static_cast<std::streamsize>(v))) {
        value.clear();
        return false;
    }
    return true;
}

}  // namespace

ShaderCache::ShaderCache(std::string folder, std::uint64_t byteLimit) : dir(std::move(folder)) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    prune(byteLimit);
}

std::uint64_t ShaderCache::nameHash(const void* key, std::size_t keySize) {
    constexpr std::uint64_t kStart = 0x14650FB0739D0383ull;
    constexpr std::uint64_t kPrime = 0x100000001B3ull;
    constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
    const auto* bytes = static_cast<const unsigned char*>(key);
    std::uint64_t h = kStart;
    for (std::size_t i = 0; i < keySize; ++i) h = (h ^ bytes[i]) * kPrime;
    return h ^ (std::uint64_t{keySize} * kGolden);
}

std::string ShaderCache::fileFor(const void* key, std::size_t keySize) const {
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.bin", static_cast<unsigned long long>(nameHash(key, keySize)));
    return dir + "/" + name;
}

std::size_t ShaderCache::load(const void* key, std::size_t keySize, void* value, std::size_t valueSize) {
    const auto* k = static_cast<const unsigned char*>(key);
    std::lock_guard lock(mutex_);
    const bool same = lastKey_.size() == keySize && (keySize == 0 || std::memcmp(lastKey_.data(), k, keySize) == 0);
    if (!same) {
        // The key is remembered before the read and kept when it fails, so repeated queries for a
        // missing blob leave the disk alone until another key or a store intervenes.
        lastKey_.assign(k, k + keySize);
        lastValue_.clear();
        const std::string path = fileFor(key, keySize);
        if (readEntry(path, k, keySize, lastValue_)) {
            std::error_code ec;
            fs::last_write_time(path, fs::file_time_type::clock::now(), ec);  // recently used, for pruning
        } else {
            lastValue_.clear();
        }
    }
    if (lastValue_.empty()) return 0;
    const std::size_t size = lastValue_.size();
    if (!value || valueSize == 0) return size;
    // Too small a buffer answers like a miss, but the value stays remembered, so a retry with
    // enough room needs no read.
    if (valueSize < size) return 0;
    std::memcpy(value, lastValue_.data(), size);
    lastKey_.clear();
    lastValue_.clear();
    return size;
}

void ShaderCache::store(const void* key, std::size_t keySize, const void* value, std::size_t valueSize) {
    if (keySize == 0 || valueSize == 0) return;
    {
        // Without this, a miss remembered by load would go on hiding the file written below.
        std::lock_guard lock(mutex_);
        lastKey_.clear();
        lastValue_.clear();
    }
    const std::string path = fileFor(key, keySize);
    const std::string temp =
        path + "." + std::to_string(std::hash<std::thread::id>{}(std::this_thread::get_id())) + ".tmp";
    std::error_code ec;
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (out) {
            out.write(kMagic, 4);
            putU64(out, keySize);
            putU64(out, valueSize);
            out.write(static_cast<const char*>(key), static_cast<std::streamsize>(keySize));
            out.write(static_cast<const char*>(value), static_cast<std::streamsize>(valueSize));
            out.close();
        }
        // Tested after close, because buffered bytes may fail to reach the file only then; a
        // failed open lands here as well.
        if (!out) {
            fs::remove(temp, ec);
            return;
        }
    }
    // Loads open only the final name, so they do not meet the half-written file of a store in
    // progress.
    fs::rename(temp, path, ec);
    if (ec) fs::remove(temp, ec);
}

void ShaderCache::prune(std::uint64_t byteLimit) {
    struct Entry {
        fs::path path;
        std::uint64_t size = 0;
        fs::file_time_type time;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    fs::directory_iterator it(dir, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e)) continue;
        if (it->path().extension() == ".tmp") {
            fs::remove(it->path(), e);
            continue;
        }
        const std::uint64_t size = it->file_size(e);
        if (e) continue;
        const auto time = it->last_write_time(e);
        if (e) continue;
        entries.push_back({it->path(), size, time});
        total += size;
    }
    if (total <= byteLimit) return;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    // With a limit of 1000 and four files of 300 bytes, the total of 1200 falls to 900 and then
    // 600, which is under 750, so the two newest stay.
    const std::uint64_t keep = byteLimit * 3 / 4;
    for (const Entry& e : entries) {
        if (total <= keep) break;
        std::error_code r;
        // A file that cannot be deleted still counts, so the loop goes on to newer ones.
        if (fs::remove(e.path, r) && !r) total -= e.size;
    }
}

}  // namespace oxle::gpu
