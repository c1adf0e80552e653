// File access of the package tool: whole-file reads, atomic writes and the
// walk over a folder to pack.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <sys/types.h>

namespace oxle::sign {

// The whole file in binary mode; false when it can't be opened or read.
bool readFile(const std::filesystem::path& path, std::string& out);

// Writes the bytes to a new file beside path and renames it over path, so an
// existing file is replaced whole or not at all. mode is the new file's
// permission (reduced by the umask). False on any failure; nothing is left
// behind then.
bool writeFile(const std::filesystem::path& path, const std::string& bytes, mode_t mode);

// Every regular file under folder (links to folders are not followed, links
// to files are) keyed by its path relative to the folder with "/" between
// names, leaving out hidden files, everything in hidden folders and files
// that resolve to a place outside the folder. False when the folder or one of
// its files can't be read; error (when not null) then names it.
bool collectFiles(const std::filesystem::path& folder, std::map<std::string, std::string>& files, std::string* error);

}  // namespace oxle::sign
