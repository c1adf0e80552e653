/*
 * Trashes one entry by renaming it, so its contents are not copied and the trash has to be on the
 * entry's own device. moveToTrash reduces the path to a resolved parent plus the entry's own name,
 * then picks the home trash or, failing that, one at the top of the device. The chosen folders are
 * made and checked before moveInto reserves a free name with an info record and renames the entry
 * into files/. No state is kept between calls; the info record is the only claim on a name.
 */
#include "platform/trash.h"

#include "platform/url.h"

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace oxle::platform {

namespace {

struct Trash {
    fs::path folder;  // holds files/ and info/
    fs::path base;    // paths in info records are relative to it; empty: absolute
};

// A relative value is passed over: XDG_DATA_HOME set to "data" falls through to HOME. With neither
// usable, only a trash on the entry's own device is tried.
std::optional<fs::path> dataHome() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && data[0] == '/') return fs::path(data);
    if (const char* home = std::getenv("HOME"); home && home[0] == '/') return fs::path(home) / ".local/share";
    return std::nullopt;
}

// lstat examines the entry itself, so a link fails here even when it points to a folder of ours.
bool isOwnFolder(const fs::path& folder) {
    struct stat info {};
    return ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// Makes the folder (mode 0700) when missing; true when it is then a real
// folder of ours.
bool ensureOwnFolder(const fs::path& folder) {
    // EEXIST is no failure yet: what stands there may be a file, a link or another user's folder,
    // and the check below decides.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    return isOwnFolder(folder);
}

// The trash folder comes first because mkdir makes only one level at a time.
bool prepare(const Trash& trash) {
    return ensureOwnFolder(trash.folder) && ensureOwnFolder(trash.folder / "files") &&
           ensureOwnFolder(trash.folder / "info");
}

// A failed stat gives dev_t(-1), used as "no device": it ends the climb in topOfDevice and rules
// out the home trash.
dev_t deviceOf(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_dev : dev_t(-1);
}

// The highest folder above `path` on the same device: its mount point.
fs::path topOfDevice(const fs::path& path, dev_t device) {
    // For /mnt/usb/a/b.txt with a device mounted at /mnt/usb, top starts at /mnt/usb/a, moves to
    // /mnt/usb and stops there, since /mnt is on another device. At "/" no relative part is left,
    // which ends the loop.
    fs::path top = path.parent_path();
    while (top.has_relative_path()) {
        const fs::path up = top.parent_path();
        if (deviceOf(up) != device) break;
        top = up;
    }
    return top;
}

// A device's own trash: $top/.Trash/$uid when $top/.Trash is a real sticky
// folder, else $top/.Trash-$uid.
std::optional<Trash> deviceTrash(const fs::path& top) {
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    const fs::path sharedFolder = top / ".Trash";
    if (::lstat(sharedFolder.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        Trash trash{sharedFolder / uid, top};
        if (prepare(trash)) return trash;
    }
    // Also reached when the shared folder qualifies but our own folder inside it cannot be
    // prepared.
    Trash trash{top / (".Trash-" + uid), top};
    if (prepare(trash)) return trash;
    return std::nullopt;
}

std::string deletionDate() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t wrote = ::write(fd, text.data(), text.size());
        // An interrupted write is repeated and a short one continues with the remainder. Zero
        // bytes written counts as failure, or the loop might never end.
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

// "photo.png" -> "photo.2.png"; names without an extension get ".2".
std::string numberedName(const fs::path& name, int n) {
    // The first try keeps the name unchanged. Only the last extension is split off, so "a.tar.gz"
    // with n = 2 becomes "a.tar.2.gz", while ".profile" becomes ".profile.2" because a leading dot
    // starts no extension.
    if (n == 1) return name.string();
    return name.stem().string() + "." + std::to_string(n) + name.extension().string();
}

bool moveInto(const Trash& trash, const fs::path& target) {
    constexpr int kMostNames = 10000;
    // With base /mnt/usb, /mnt/usb/a/b.txt is recorded as a/b.txt; the home trash has an empty
    // base and records the absolute path.
    const fs::path recorded = trash.base.empty() ? target : target.lexically_relative(trash.base);
    // Encoding the path keeps the record to its three lines even when a name contains a line feed.
    const std::string record =
        "[Trash Info]\nPath=" + percentEncodePath(recorded.string()) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= kMostNames; ++n) {
        const std::string name = numberedName(target.filename(), n);
        const fs::path info = trash.folder / "info" / (name + ".trashinfo");
        const fs::path stored = trash.folder / "files" / name;
        // The info file, made exclusively, reserves the name.
        const int fd = ::open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Another entry holds this name, so the next number is tried; a different error ends
            // the attempt.
            if (errno == EEXIST) continue;
            return false;
        }
        struct stat existing {};
        // files/ can hold an entry that has no info record, and rename would silently replace a
        // file there. lstat also notices a dangling link.
        const bool taken = ::lstat(stored.c_str(), &existing) == 0;
        const bool written = !taken && writeAll(fd, record);
        ::close(fd);
        if (taken) {
            ::unlink(info.c_str());
            continue;
        }
        // The record is complete before the entry moves. If either step fails, the record is
        // removed again, so none is left describing an entry that stayed where it was.
        if (written && ::rename(target.c_str(), stored.c_str()) == 0) return true;
        ::unlink(info.c_str());
        return false;
    }
    return false;
}

}  // namespace

bool moveToTrash(const std::string& path) {
    if (path.empty()) return false;
    // The entry's own name as given ("folder/" names the folder); ".", ".." and
    // "/" name none, so the working folder or a parent is never trashed.
    std::string given = path;
    while (given.size() > 1 && given.back() == '/') given.pop_back();
    const fs::path name = fs::path(given).filename();
    if (name.empty() || name == "." || name == ".." || given == "/") return false;
    std::error_code error;
    const fs::path absolute = fs::absolute(fs::path(given), error).lexically_normal();
    if (error || absolute.filename() != name) return false;
    // Only the parent is resolved. Resolving the whole path would follow a link in the last place
    // and trash its target instead of the link.
    const fs::path parent = fs::canonical(absolute.parent_path(), error);
    if (error) return false;
    const fs::path target = parent / name;
    struct stat entry {};
    if (::lstat(target.c_str(), &entry) != 0) return false;

    const std::optional<fs::path> data = dataHome();
    // The result is not checked here, because the is_directory test that follows decides.
    if (data) fs::create_directories(*data, error);
    if (data && fs::is_directory(*data, error)) {
        Trash home{*data / "Trash", {}};
        // rename cannot cross devices, hence the comparison. Once the home trash is prepared its
        // result is final; the device's trash is tried only when the home trash is unsuitable.
        if (deviceOf(*data) == entry.st_dev && prepare(home)) return moveInto(home, target);
    }
    const std::optional<Trash> own = deviceTrash(topOfDevice(target, entry.st_dev));
    return own && moveInto(*own, target);
}

}  // namespace oxle::platform
