#include "base/atomic_write.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace oxle::base {

namespace {

std::string systemText(int code) { return std::generic_category().message(code); }

bool fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return false;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Flushes what is written at the path (a file or a folder) to disk.
bool flushToDisk(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

}  // namespace

bool replaceFile(const std::string& target, const FileWriter& write, std::string* error) {
    // A unique name beside the target, so the rename never crosses file
    // systems and two writers never share a temporary file.
    std::string temporary = target + ".tmp-XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return fail(error, "cannot write " + target + ": " + systemText(errno));
    ::close(fd);
    std::string why;
    if (!write(temporary, &why)) {
        std::remove(temporary.c_str());
        return fail(error, why.empty() ? "cannot write " + target : why);
    }
    if (!flushToDisk(temporary, O_RDONLY)) {
        const int code = errno;
        std::remove(temporary.c_str());
        return fail(error, "cannot write " + target + ": " + systemText(code));
    }
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
        const int code = errno;
        std::remove(temporary.c_str());
        return fail(error, "cannot write " + target + ": " + systemText(code));
    }
    // The rename is durable once the folder's entry is on disk; a folder that
    // can't be flushed leaves the new file in place all the same.
    flushToDisk(folderOf(target), O_RDONLY | O_DIRECTORY);
    return true;
}

bool replaceFile(const std::string& target, std::string_view bytes, std::string* error) {
    return replaceFile(
        target,
        [bytes](const std::string& temporary, std::string* why) {
            const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
            if (fd < 0) return fail(why, "cannot write " + temporary + ": " + systemText(errno));
            const bool ok = writeAll(fd, bytes);
            const int code = errno;
            ::close(fd);
            return ok || fail(why, "cannot write " + temporary + ": " + systemText(code));
        },
        error);
}

}  // namespace oxle::base
