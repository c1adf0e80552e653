// Whole-file reads of paths that the user, a project or the settings name.
// Only a regular file is read: a folder, a device, a pipe or a socket is
// refused with a sentence saying so, never read into an exception or waited
// on for a writer.
// Thread rule: safe on any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

namespace oxle::base {

constexpr std::uint64_t kAnyFileSize = std::numeric_limits<std::uint64_t>::max();

// What keeps the path from being read as a regular file (links followed),
// in the words of readRegularFile; empty when it names one.
std::string regularFileProblem(const std::string& path);
// The same for a path that names something other than a regular file (a
// folder, a device, a pipe); empty for a regular file and for a path that
// names nothing, which is left to the reader's own words.
std::string notAFile(const std::string& path);

// The bytes of the regular file at `path`. Empty, with what is wrong in
// `error` ("it's a folder, not a file", "there is no such file", the
// system's words such as "Permission denied", "the file is too large"),
// when there is no regular file, it can't be read, or it holds more than
// `maxBytes`.
std::optional<std::string> readRegularFile(const std::string& path, std::string* error = nullptr,
                                           std::uint64_t maxBytes = kAnyFileSize);

}  // namespace oxle::base
