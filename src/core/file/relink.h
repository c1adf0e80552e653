// Finding footage files that have moved: looks through a folder and all its
// subfolders for files named like the missing ones and picks, for each, the
// file whose surrounding folder names agree longest with its old location.
//
// Threads: keeps no state; safe on any thread. It reads the file system only.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace oxle::core {

// Missing path (exactly as given) -> the chosen file's path in lexically
// normal form. File names match without regard to the case of ASCII letters;
// missing paths without a match are absent. The walk never follows symbolic
// links to folders, skips folders it may not open, and looks at no more
// than `entryLimit` entries. File-system problems only shorten the search.
std::map<std::string, std::string> findMovedFiles(const std::vector<std::string>& missing, const std::string& folder,
                                                  std::uint64_t entryLimit);

}  // namespace oxle::core
