// Keeping cache folders within a byte budget and a minimum of free disk
// space, oldest files first, and clearing temporary files left behind.
// Thread rule: any thread; nothing else may write to a folder while it is
// trimmed.
#pragma once

#include <cstdint>
#include <string>

namespace oxle::platform {

// Trims `folder` (its direct entries; a sub-folder goes as a whole) until it
// holds at most `maxBytes` and its volume has at least `minFreeBytes` free.
// ".tmp" and ".part" entries older than an hour go first in any case. Returns
// the bytes removed; file-system errors only make the result smaller.
std::uint64_t limitFolder(const std::string& folder, std::uint64_t maxBytes, std::uint64_t minFreeBytes);

// Marks a cache file as used now, so trimming takes it last. Errors are ignored.
void touchUsed(const std::string& path);

// Trims the preferences folder's "cache/voice" and "cache/materials" to their
// budgets and logs what went. `prefDir` ends in "/". Returns the bytes removed.
std::uint64_t trimCaches(const std::string& prefDir);

// Runs `trimCaches` on a detached thread, as the program does at start-up.
void startCacheTrimming(const std::string& prefDir);

}  // namespace oxle::platform
