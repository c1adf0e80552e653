// The project library on disk: the path rules every part of it keys on, the
// library folder of projects with its listing, rename, duplicate and remove,
// and each project's thumbnail file and autosave folder. Nothing is held in
// memory; every call reads and changes the file system anew. Names compared
// without regard to case go through base::lowerAscii (ASCII letters only).
// Failures come back as an empty string or false with an optional error text.
// Thread rule: UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace oxle::app::library {

// Path rules. All paths are UTF-8 byte strings and nothing is looked up on
// disk: the lexical normal form ("." and "name/.." dropped, doubled
// separators made one, a trailing separator kept), equality of normal forms
// byte for byte (case-sensitive), the last element without its last
// extension, and a path object's bytes unchanged.
std::string normal(const std::string& path);
bool samePath(const std::string& a, const std::string& b);
std::string stemOf(const std::string& path);
std::string str(const std::filesystem::path& path);
// True only when nothing is at the path (links not followed); a test that
// fails for another reason, such as a folder on the way that can't be
// searched, counts as something being there.
bool nothingAt(const std::string& path);

// One line of a listing of projects or of a project's autosaves.
struct Entry {
    std::string path;           // normal form in projects(); as found in autosaves()
    std::string name;           // stemOf the file name
    std::int64_t modified = 0;  // whole seconds since the Unix epoch; 0 when unreadable
    bool external = false;      // outside the library folder, known only from the recent list
};

// Thumbnails and autosaves. The thumbnail of a project lies in the
// preferences folder under a hash of its lower-cased normal path; autosaves
// lie in "Autosave/" beside the project file, named by the project's stem
// and the local time of writing.
std::string thumbnailPath(const std::string& projectPath);
std::string autosaveDir(const std::string& projectPath);       // ends with "/"; nothing created
std::string newAutosavePath(const std::string& projectPath);   // creates the autosave folder
std::vector<Entry> autosaves(const std::string& projectPath);  // newest first
void pruneAutosaves(const std::string& projectPath, std::size_t keep);

// The library folder, "Projects/" in the program's documents folder, in
// normal form and ending with "/"; created (with its parents) on every call.
std::string libraryDir();
bool inLibrary(const std::string& path);
// Whether the name can become a project's file and folder name.
bool nameUsable(const std::string& name);
// libraryDir() + name + "/" + name + ".oxle"; nothing is tested or created.
std::string libraryPath(const std::string& name);
// The name, or the name + " 2", " 3" ..., whichever no listed project (case
// aside) and nothing in the library folder has yet.
std::string uniqueName(const std::string& name);
// The parent folder as written, without a trailing separator.
std::string folderOf(const std::string& path);

// Removes the temporary files that saves stopped part way left behind
// (killed, or the machine stopped; core/file/unfinished_save.h): in the
// library folder, its project folders and their autosave folders, and beside
// every recent project and in its autosave folder. The paths removed.
std::vector<std::string> removeUnfinishedSaves();

// Library projects (the library folder and one folder below it, never
// autosave folders) and the recent projects that still exist, newest first.
// Recent paths whose files are gone leave the recent list.
std::vector<Entry> projects();

// Renames the project (with its own folder, thumbnail and autosaves); the new
// path, or "" with the error text.
std::string rename(const std::string& path, const std::string& newName, std::string* error = nullptr);
// Copies the project file under a free " Copy" name; the copy's normal path,
// or "" with the error text.
std::string duplicate(const std::string& path, std::string* error = nullptr);
// Takes the project off the recent list and, for a library project, moves it
// (its own folder where it has one) to the trash.
bool remove(const std::string& path, std::string* error = nullptr);

}  // namespace oxle::app::library
