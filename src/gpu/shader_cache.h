// The on-disk cache of compiled shader and pipeline blobs: one file a key in
// one folder, read through a one-entry memory so that a size query followed
// by a fetch of the same key reads the file once, written atomically through
// a temporary file, and pruned to a byte limit when it is opened.
//
// Thread rule: load and store are safe on any thread, several at once.
// File-system errors never surface: they become misses or lost stores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace oxle::gpu {

class ShaderCache {
public:
    // Keeps the folder, creates it with its parents and prunes it to the limit.
    ShaderCache(std::string folder, std::uint64_t byteLimit);
    ShaderCache(const ShaderCache&) = delete;
    ShaderCache& operator=(const ShaderCache&) = delete;

    // The value's size, or 0 for a miss. Without a buffer (or with a size of 0)
    // it answers the size and keeps the value in memory for the fetch that
    // follows; with a buffer at least that large it copies the value.
    std::size_t load(const void* key, std::size_t keySize, void* value, std::size_t valueSize);
    // Writes the key's file; a key or value of zero length is never stored.
    void store(const void* key, std::size_t keySize, const void* value, std::size_t valueSize);
    std::string fileFor(const void* key, std::size_t keySize) const;
    // Deletes leftover temporary files and, when the files add up to more than
    // the limit, the least recently used ones until at most three quarters of
    // it remain.
    void prune(std::uint64_t byteLimit);

    // The 64-bit hash that names a key's file.
    static std::uint64_t nameHash(const void* key, std::size_t keySize);

    const std::string dir;

private:
    std::mutex mutex_;
    std::vector<unsigned char> lastKey_;
    std::vector<unsigned char> lastValue_;
};

}  // namespace oxle::gpu
