// Replacing a file whole: the new contents go to a temporary file in the
// target's folder, which is flushed to disk, renamed over the target, and
// the folder flushed after it. A reader sees the old file or the new one,
// never a part; a write that fails or stops before the rename leaves the
// old file as it was and removes the temporary one.
// Thread rule: re-entrant; two writers of one target race only for which
// file wins.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace oxle::base {

// Writes the file at the given temporary path; false (with the error text)
// when it could not.
using FileWriter = std::function<bool(const std::string& temporary, std::string* error)>;

// False with the error text, the target untouched, when the temporary file
// can't be made, written or flushed, or the rename fails.
bool replaceFile(const std::string& target, const FileWriter& write, std::string* error = nullptr);
bool replaceFile(const std::string& target, std::string_view bytes, std::string* error = nullptr);

}  // namespace oxle::base
