// The temporary file of a project save: "<target>.tmp" beside the target,
// held under an exclusive lock (flock) from the moment the save opens it until
// it was renamed over the target or removed. A temporary file that no one
// holds was left by a save that never finished (the program was killed, the
// machine stopped); those, and only those, are what the removers take away,
// so a save running in another copy of the program is never disturbed.
// Thread rule: re-entrant; the lock is the only state, and it lives on disk.
#pragma once

#include <filesystem>
#include <vector>

namespace oxle::core {

// "<target>.tmp".
std::filesystem::path saveTemporaryOf(const std::filesystem::path& target);

// Opens the temporary file for writing, created when missing and emptied,
// never through a symbolic link, and takes its lock. A file descriptor, or
// -1 (with errno) when it can't be opened or another save holds it.
int openSaveTemporary(const std::filesystem::path& temporary);

// Removes the temporary file when it is a regular file that no save holds;
// true when it was removed.
bool removeUnfinishedSave(const std::filesystem::path& temporary);

// Removes every temporary file of a project save ("*.oxle.tmp") directly
// inside the folder that no save holds; the paths removed, in no order.
std::vector<std::filesystem::path> removeUnfinishedSaves(const std::filesystem::path& folder);

}  // namespace oxle::core
