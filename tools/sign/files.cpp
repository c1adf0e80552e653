/*
 * Moves whole files between disk and memory through POSIX descriptors, retrying interrupted calls
 * and carrying on after short ones, so callers get complete contents or false. collectFiles walks
 * a folder, turns each path into a key and loads the file through readFile; one unreadable file
 * ends the walk. writeFile goes the other way, through a temporary file that takes the target's
 * name only after its bytes are synced and closed. The functions share no state.
 */
#include "files.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace oxle::sign {
namespace fs = std::filesystem;

bool readFile(const fs::path& path, std::string& out) {
    out.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    // Whole blocks at a time; a read error (a folder, a device that fails)
    // gives false and no bytes.
    constexpr std::size_t kBlock = 1 << 16;
    bool ok = true;
    for (;;) {
        const std::size_t done = out.size();
        out.resize(done + kBlock);
        const ssize_t n = ::read(fd, out.data() + done, kBlock);
        if (n < 0 && errno == EINTR) {
            // Drops the block added for this read; left in place, its zero bytes would count as
            // file content on the next pass.
            out.resize(done);
            continue;
        }
        out.resize(done + (n > 0 ? static_cast<std::size_t>(n) : 0));
        if (n == 0) break;
        if (n < 0) {
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) out.clear();
    return ok;
}

bool writeFile(const fs::path& path, const std::string& bytes, mode_t mode) {
    std::string target = path.string();
    std::string temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        // The temporary file sits in the target's own folder because rename can't move a file
        // across file systems.
        temp = target + ".tmp-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = true;
    std::size_t done = 0;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    ok = ok && ::fsync(fd) == 0;
    // close stands before "&& ok" so the descriptor is closed even when a write or the sync has
    // failed.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) ::unlink(temp.c_str());
    return ok;
}

bool collectFiles(const fs::path& folder, std::map<std::string, std::string>& files, std::string* error) {
    const auto unreadable = [error](const std::string& what) {
        if (error) *error = "can't read " + what;
        return false;
    };
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec);
    if (ec) return unreadable("the folder " + folder.string());
    for (fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
        if (ec) return unreadable("the folder " + folder.string());
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        fs::path relative = fs::relative(it->path(), folder, fileEc);
        if (fileEc) continue;
        std::string key = relative.generic_string();
        // fs::relative resolves links, so a link to a file outside gives a key such as "../x",
        // which the leading dot drops, while "/." catches "a/.git/x". A link to a file inside
        // gives its target's key, so both end up as one entry. The test comes before the read, so
        // an unreadable hidden file doesn't fail the walk.
        if (key.empty() || key.front() == '.' || key.find("/.") != std::string::npos) continue;
        std::string content;
        if (!readFile(it->path(), content)) return unreadable(it->path().string());
        files[key] = std::move(content);
    }
    // A failed increment turns the iterator into the end iterator, so the loop stops as if it were
    // done; only ec tells the two apart.
    if (ec) return unreadable("the folder " + folder.string());
    return true;
}

}  // namespace oxle::sign
