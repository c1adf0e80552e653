#include "core/file/unfinished_save.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace oxle::core {

namespace {

constexpr std::string_view kTemporarySuffix = ".tmp";
constexpr std::string_view kProjectTemporaryEnding = ".oxle.tmp";
// A remover may take the file away between a save's open and its lock; the
// save then opens the new file at that name, a few times at most.
constexpr int kOpenAttempts = 3;

// Whether the descriptor still is the file at the path (not removed or
// replaced since it was opened).
bool stillNamed(int fd, const fs::path& path) {
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
           held.st_ino == named.st_ino;
}

// Closes without changing errno.
void closeKeepingErrno(int fd) {
    const int code = errno;
    ::close(fd);
    errno = code;
}

}  // namespace

fs::path saveTemporaryOf(const fs::path& target) { return fs::path(target.string() + std::string(kTemporarySuffix)); }

int openSaveTemporary(const fs::path& temporary) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) return -1;
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            closeKeepingErrno(fd);
            return -1;
        }
        if (!stillNamed(fd, temporary)) {
            ::close(fd);
            continue;
        }
        // Emptied only under the lock, so a save that holds it is never cut short.
        if (::ftruncate(fd, 0) != 0) {
            closeKeepingErrno(fd);
            return -1;
        }
        return fd;
    }
    errno = EAGAIN;
    return -1;
}

bool removeUnfinishedSave(const fs::path& temporary) {
    // Non-blocking, so a special file put at the name can't stall the open.
    const int fd = ::open(temporary.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat info {};
    bool removed = false;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        stillNamed(fd, temporary)) {
        removed = ::unlink(temporary.c_str()) == 0;
    }
    ::close(fd);
    return removed;
}

std::vector<fs::path> removeUnfinishedSaves(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename().string().ends_with(kProjectTemporaryEnding)) found.push_back(it->path());
    }
    std::vector<fs::path> removed;
    for (const fs::path& path : found) {
        if (removeUnfinishedSave(path)) removed.push_back(path);
    }
    return removed;
}

}  // namespace oxle::core
