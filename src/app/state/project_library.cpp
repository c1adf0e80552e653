/*
 * Works on project files and their companions through paths alone: a path gives the stem, the stem
 * and parent folder give the autosaves, and a hash of the path gives the thumbnail. Listing merges
 * a scan of the library folder with the recent list, and that merged list in turn decides which
 * names are free. Rename, duplicate and remove settle the project file or its folder first and let
 * the companions follow, with errors there ignored. The recent list is the state these calls
 * share, and listing may rewrite it.
 */
#include "app/state/project_library.h"

#include "app/state/library_settings.h"
#include "base/ascii.h"
#include "core/file/unfinished_save.h"
#include "platform/folders.h"
#include "platform/trash.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace oxle::app::library {

namespace {

constexpr std::string_view kExtension = ".oxle";
constexpr std::string_view kAutosaveFolder = "Autosave";
constexpr std::size_t kStampLength = 19;  // "%Y-%m-%d %H-%M-%S"
// Thumbnail file names depend on both hash constants, so a change to either leaves the existing
// pictures under names that no lookup produces.
constexpr std::uint64_t kThumbnailHashStart = 0x14650fb0739d0383ULL;
constexpr std::uint64_t kThumbnailHashPrime = 0x100000001b3ULL;
// uniqueName gives up past this many candidates (a library folder that can't
// be searched fails every test) and returns the name itself.
constexpr int kMostCandidates = 10000;

// Matches "Demo.OXLE" too. A file called just ".oxle" has no extension by the filesystem rules and
// so is not a project.
bool isProjectFile(const fs::path& path) { return base::lowerAscii(str(path.extension())) == kExtension; }

// Regular file, symbolic links followed; false when it can't be told.
bool isRegularFile(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Follows links. The 0 returned on failure puts an unreadable file last in a newest-first listing.
std::int64_t modifiedSeconds(const std::string& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec);
}

// Something is at the path for sure (the path itself, links not followed).
bool existsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

std::string systemText(int code) { return std::generic_category().message(code); }

// Returns false in every case, so a bool function can report and leave in one statement; a null
// `error` drops the text.
bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

// Renames without ever replacing what is at `to`; a rename onto the same path
// does nothing and succeeds. Where the file system can't refuse to replace,
// the target is tested just before the rename.
bool moveNoReplace(const std::string& from, const std::string& to, int* code) {
    // Needed before the system call: with RENAME_NOREPLACE a path onto itself would be refused,
    // since its target exists.
    if (samePath(from, to)) return true;
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    // These codes mean that the kernel or the file system doesn't offer the flag. Other errors,
    // EEXIST among them, are real refusals and must not reach the plain rename, which would
    // replace the target.
    if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
        if (existsAt(to)) {
            // Set by hand because the successful lstat leaves no error that tells the caller why
            // the move was refused.
            errno = EEXIST;
        } else if (::rename(from.c_str(), to.c_str()) == 0) {
            return true;
        }
    }
    if (code) *code = errno;
    return false;
}

// A text comparison that needs `dir` in normal form with its closing "/"; without that slash a
// sibling folder such as "Projects2/" would count as part of "Projects/". Links are not resolved.
bool inLibraryDir(const std::string& path, const std::string& dir) { return normal(path).starts_with(dir); }

// A library project in a folder named like itself (case aside) that is not
// the library folder: rename and remove treat that folder as the project's.
bool hasOwnFolder(const std::string& path) {
    const std::string dir = libraryDir();
    if (!inLibraryDir(path, dir)) return false;
    const fs::path folder = fs::path(normal(path)).parent_path();
    // "Projects/Demo/demo.oxle" qualifies and "Projects/Demo/Other.oxle" doesn't. The last test
    // keeps "Projects/Projects.oxle" from claiming the whole library as its folder; the "/" is
    // added because normal() keeps a trailing separator and the two would otherwise differ.
    return base::lowerAscii(str(folder.filename())) == base::lowerAscii(stemOf(path)) &&
           !samePath(str(folder) + "/", dir);
}

// Adds a path at most once, comparing normal forms, so projects() can feed it the folder scan
// first and the recent list after. Two different paths that reach one file through a link stay two
// entries.
void appendIfProject(std::vector<Entry>& entries, const std::string& path, const std::string& dir) {
    for (const Entry& entry : entries) {
        if (samePath(entry.path, path)) return;
    }
    if (!isRegularFile(path)) return;
    entries.push_back({normal(path), stemOf(path), modifiedSeconds(path), !inLibraryDir(path, dir)});
}

}  // namespace

std::string normal(const std::string& path) { return str(fs::path(path).lexically_normal()); }

bool samePath(const std::string& a, const std::string& b) { return normal(a) == normal(b); }

std::string stemOf(const std::string& path) { return str(fs::path(path).stem()); }

std::string str(const fs::path& path) { return path.string(); }

bool nothingAt(const std::string& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0) return false;
    // ENOTDIR means that a parent on the way is a file, so nothing can lie below it. With any
    // other error the answer stays false, which makes uniqueName() pass over the name.
    return errno == ENOENT || errno == ENOTDIR;
}

// ---- Thumbnails and autosaves ----

std::string thumbnailPath(const std::string& projectPath) {
    std::uint64_t hash = kThumbnailHashStart;
    // Lower-casing makes paths that differ only in ASCII case share one picture. The cast to
    // unsigned char keeps bytes of 0x80 and above from being sign-extended over the upper bits of
    // the hash.
    for (const char c : base::lowerAscii(normal(projectPath))) {
        hash = (hash ^ static_cast<unsigned char>(c)) * kThumbnailHashPrime;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%016llx.png", static_cast<unsigned long long>(hash));
    return platform::prefDir() + "thumbnails/" + name;
}

// Projects lying side by side in one folder share this folder, which is why autosaves() has to
// filter by stem.
std::string autosaveDir(const std::string& projectPath) {
    return str(fs::path(projectPath).parent_path() / kAutosaveFolder) + "/";
}

std::string newAutosavePath(const std::string& projectPath) {
    std::error_code ignored;
    fs::create_directories(autosaveDir(projectPath), ignored);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The stamp is 10 characters of date, a space and 8 of time, the 19 in kStampLength; a new
    // format must keep the two in step. Its resolution is one second, so two calls within the same
    // second give the same path.
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H-%M-%S", &local);
    return autosaveDir(projectPath) + stemOf(projectPath) + " " + stamp + std::string(kExtension);
}

std::vector<Entry> autosaves(const std::string& projectPath) {
    const std::string prefix = base::lowerAscii(stemOf(projectPath)) + " ";
    std::vector<Entry> found;
    std::error_code error;
    fs::directory_iterator it(autosaveDir(projectPath), error);
    // A project without an autosave folder sets `error` at construction, so the loop is skipped
    // and the result is empty.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        const std::string path = str(it->path());
        const std::string stem = stemOf(path);
        if (!isRegularFile(path) || !isProjectFile(it->path())) continue;
        // The exact length keeps similar names apart: for "Demo" the stem must have 5 + 19 = 24
        // characters, so an autosave of "Demo Copy", with 29, is passed over although it starts
        // with "demo ".
        if (stem.size() != prefix.size() + kStampLength || !base::lowerAscii(stem).starts_with(prefix)) continue;
        found.push_back({path, stem, modifiedSeconds(path), false});
    }
    // The stamp runs from year down to second with leading zeros, so descending text order is
    // newest first. Modification times play no part, and a copied or touched file keeps its place.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.name > b.name; });
    return found;
}

void pruneAutosaves(const std::string& projectPath, std::size_t keep) {
    const std::vector<Entry> all = autosaves(projectPath);
    // The list is newest first, so with `keep` at 10 and 13 autosaves the indices 10, 11 and 12
    // go, the three oldest. A `keep` of 0 removes them all.
    for (std::size_t i = keep; i < all.size(); ++i) {
        std::error_code ignored;
        fs::remove(all[i].path, ignored);
    }
}

// ---- The library folder ----

std::string libraryDir() {
    // The trailing slash survives normal(), and inLibraryDir() and the callers that append a name
    // rely on it.
    const std::string dir = normal(platform::oxleDocumentsDir() + "Projects/");
    std::error_code ignored;
    fs::create_directories(dir, ignored);
    return dir;
}

bool inLibrary(const std::string& path) { return inLibraryDir(path, libraryDir()); }

bool nameUsable(const std::string& name) {
    // Catches the empty name as well as one of spaces only, so back() below has a character to
    // read.
    if (name.find_first_not_of(' ') == std::string::npos) return false;
    if (name.find_first_of("\\/:*?\"<>|") != std::string::npos) return false;
    // Refusing a final dot also refuses "." and "..", which as folder names would lead out of the
    // project's place.
    return name.back() != '.' && name.back() != ' ';
}

std::string libraryPath(const std::string& name) { return libraryDir() + name + "/" + name + std::string(kExtension); }

std::string uniqueName(const std::string& name) {
    std::vector<std::string> taken;
    // projects() includes recent projects outside the library, so their names count as taken too.
    // Calling it may also shorten the stored recent list.
    for (const Entry& entry : projects()) taken.push_back(base::lowerAscii(entry.name));
    const std::string dir = libraryDir();
    std::string candidate = name;
    for (int n = 2; n <= kMostCandidates + 1; ++n) {
        const bool listed = std::find(taken.begin(), taken.end(), base::lowerAscii(candidate)) != taken.end();
        // The disk test finds folders that hold no project and so are not listed. Candidates run
        // "Demo", "Demo 2", "Demo 3" up to "Demo 10000", the name itself being the first of the
        // 10000.
        if (!listed && nothingAt(dir + candidate)) return candidate;
        candidate = name + " " + std::to_string(n);
    }
    return name;
}

std::string folderOf(const std::string& path) { return str(fs::path(path).parent_path()); }

std::vector<std::string> removeUnfinishedSaves() {
    std::vector<std::string> removed;
    auto clean = [&removed](const fs::path& folder) {
        for (const fs::path& path : core::removeUnfinishedSaves(folder)) removed.push_back(str(path));
    };
    const std::string dir = libraryDir();
    clean(dir);
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::error_code ignored;
        // is_directory() follows links, so the separate link test is what keeps the cleaning from
        // wandering into folders elsewhere.
        if (!it->is_directory(ignored) || it->is_symlink(ignored)) continue;
        clean(it->path());
        clean(it->path() / kAutosaveFolder);
    }
    for (const std::string& path : loadList()) {
        // Beside a recent project only the one temporary name belonging to it is tried, not the
        // whole folder; its autosave folder is cleaned as a whole.
        const fs::path temporary = core::saveTemporaryOf(path);
        if (core::removeUnfinishedSave(temporary)) removed.push_back(str(temporary));
        clean(autosaveDir(path));
    }
    return removed;
}

std::vector<Entry> projects() {
    std::vector<std::string> recent = loadList();
    const std::string dir = libraryDir();
    std::vector<Entry> entries;

    std::error_code error;
    fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, error);
    for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
        // Depth 0 and 1 only: folders one below the library are not entered.
        std::error_code ignored;
        if (it->is_directory(ignored)) {
            // "Projects/Demo" has depth 0 and is entered; "Projects/Demo/Sub" has depth 1 and
            // isn't.
            if (it.depth() >= 1 || base::lowerAscii(str(it->path().filename())) == "autosave") {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (isProjectFile(it->path())) appendIfProject(entries, str(it->path()), dir);
    }

    std::vector<std::string> kept;
    for (const std::string& path : recent) {
        const std::size_t before = entries.size();
        appendIfProject(entries, path, dir);
        // A recent path is kept if it was just added or if the scan had already listed it. One
        // that is no regular file, or can't be examined, is neither and drops out.
        const bool listed = entries.size() > before || std::any_of(entries.begin(), entries.end(), [&](const Entry& e) {
                                return samePath(e.path, path);
                            });
        if (listed) kept.push_back(path);
    }
    // `kept` is `recent` with some paths left out, so equal sizes mean equal lists and the write
    // can be spared.
    if (kept.size() != recent.size()) saveList(kept);

    // Stable, so projects changed within the same second keep their order: library files first,
    // then recent ones in list order.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.modified > b.modified; });
    return entries;
}

std::string rename(const std::string& path, const std::string& newName, std::string* error) {
    if (!nameUsable(newName)) {
        fail(error, "That name can't be used for a file");
        return {};
    }
    const fs::path oldPath = normal(path);
    const std::string fileName = newName + std::string(kExtension);
    std::string newPath;
    int code = 0;
    if (hasOwnFolder(path)) {
        const fs::path oldFolder = oldPath.parent_path();
        const fs::path newFolder = oldFolder.parent_path() / newName;
        // Tested before anything moves, so a clash leaves the project untouched. The second half
        // lets a folder that already bears the new name stay while only its file is renamed.
        if (existsAt(str(newFolder)) && !samePath(str(newFolder), str(oldFolder))) {
            fail(error, "A project called \"" + newName + "\" already exists");
            return {};
        }
        // The file moves first, inside the old folder, then the folder: "Old/Old.oxle" becomes
        // "Old/New.oxle" and then "New/New.oxle".
        if (!moveNoReplace(path, str(oldFolder / fileName), &code) ||
            !moveNoReplace(str(oldFolder), str(newFolder), &code)) {
            fail(error, systemText(code));
            return {};
        }
        newPath = str(newFolder / fileName);
    } else {
        newPath = str(oldPath.parent_path() / fileName);
        if (existsAt(newPath) && !samePath(newPath, path)) {
            fail(error, "A file called \"" + fileName + "\" already exists there");
            return {};
        }
        if (!moveNoReplace(path, newPath, &code)) {
            fail(error, systemText(code));
            return {};
        }
    }

    // Follow-ups: each ignores its own errors and none undoes the rename. The
    // thumbnail is only a picture of the project, so it replaces a stale one
    // left at the new name.
    std::error_code ignored;
    fs::rename(thumbnailPath(path), thumbnailPath(newPath), ignored);
    const std::string oldStem = stemOf(path);
    // No file needs to exist at this path; autosaves() takes only the folder and stem from it.
    // After "Old" became "New" it reads "New/Old.oxle", so the old names are looked up in the
    // folder's new place.
    for (const Entry& autosave :
         autosaves(str(fs::path(newPath).parent_path() / (oldStem + std::string(kExtension))))) {
        if (!autosave.name.starts_with(oldStem)) continue;
        // `rest` is the space and the stamp, so each autosave keeps its time under the new name.
        const std::string rest = autosave.name.substr(oldStem.size());
        moveNoReplace(autosave.path, autosaveDir(newPath) + newName + rest + std::string(kExtension), nullptr);
    }
    forget(path);
    // projects() finds library projects by its scan; one elsewhere is known only through the
    // recent list.
    if (!inLibrary(newPath)) remember(newPath);
    return newPath;
}

std::string duplicate(const std::string& path, std::string* error) {
    const std::string stem = stemOf(path);
    std::string target;
    bool madeFolder = false;
    std::error_code failure;
    if (inLibrary(path)) {
        target = libraryPath(uniqueName(stem + " Copy"));
        // True only if this call made the folder, so the clean-up below can't take away one that
        // was there before. A failure here shows up as a failed copy.
        madeFolder = fs::create_directories(folderOf(target), failure);
    } else {
        const std::string folder = folderOf(path) + "/";
        target = folder + stem + " Copy" + std::string(kExtension);
        for (int n = 2; existsAt(target); ++n) {
            target = folder + stem + " Copy " + std::to_string(n) + std::string(kExtension);
        }
    }
    // With copy_options::none an existing target is an error, not something to overwrite.
    if (!fs::copy_file(path, target, fs::copy_options::none, failure)) {
        // An empty folder made for the copy would only block the name.
        std::error_code ignored;
        if (madeFolder) fs::remove(folderOf(target), ignored);
        fail(error, failure.message());
        return {};
    }
    std::error_code ignored;
    // A project without a thumbnail still counts as copied. Autosaves stay with the original.
    fs::copy_file(thumbnailPath(path), thumbnailPath(target), fs::copy_options::overwrite_existing, ignored);
    if (!inLibrary(target)) remember(target);
    return normal(target);
}

bool remove(const std::string& path, std::string* error) {
    forget(path);
    // Outside the library only the recent list changes; the project file and its thumbnail stay on
    // disk.
    if (!inLibrary(path)) return true;
    // Moving the project's own folder takes its autosaves along; for a project lying loose only
    // the file goes.
    const std::string moved = hasOwnFolder(path) ? str(fs::path(normal(path)).parent_path()) : path;
    if (!platform::moveToTrash(moved)) return fail(error, "Couldn't move it to the recycle bin");
    std::error_code ignored;
    fs::remove(thumbnailPath(path), ignored);
    return true;
}

}  // namespace oxle::app::library
