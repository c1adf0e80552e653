#include "base/file_read.h"

#include "base/c_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <new>
#include <system_error>
#include <utility>

namespace oxle::base {
namespace {

constexpr std::size_t kReadBlock = 1 << 16;

std::optional<std::string> noFile(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return std::nullopt;
}

std::string systemWords(int code) {
    if (code == ENOENT) return "there is no such file";
    if (code == EISDIR) return "it's a folder, not a file";
    return std::generic_category().message(code);
}

// What a status that is no regular file is, for the user.
std::string kindWords(const struct stat& status) {
    if (S_ISDIR(status.st_mode)) return "it's a folder, not a file";
    return "it isn't a regular file";
}

}  // namespace

std::string regularFileProblem(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return systemWords(errno);
    return S_ISREG(status.st_mode) ? std::string() : kindWords(status);
}

std::string notAFile(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || S_ISREG(status.st_mode)) return {};
    return kindWords(status);
}

std::optional<std::string> readRegularFile(const std::string& path, std::string* error, std::uint64_t maxBytes) {
    // Without O_NONBLOCK, opening a pipe would wait for a writer; the kind is
    // checked on the opened file, so a swap between the check and the read
    // can't slip a folder or a device in.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return noFile(error, systemWords(errno));
    const CHandle<std::FILE, std::fclose> file(::fdopen(fd, "rb"));
    if (!file) {
        const int code = errno;
        ::close(fd);
        return noFile(error, systemWords(code));
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) return noFile(error, systemWords(errno));
    if (!S_ISREG(status.st_mode)) return noFile(error, kindWords(status));
    const auto size = static_cast<std::uint64_t>(status.st_size);
    if (size > maxBytes) return noFile(error, "the file is too large");
    std::string bytes;
    try {
        bytes.reserve(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) { return noFile(error, "there isn't enough memory to read the file"); }
    std::array<char, kReadBlock> buffer{};
    for (;;) {
        const std::size_t n = std::fread(buffer.data(), 1, buffer.size(), file.get());
        // A file that grows while it is read still stops at the limit.
        if (bytes.size() + n > maxBytes) return noFile(error, "the file is too large");
        bytes.append(buffer.data(), n);
        if (n == buffer.size()) continue;
        if (std::ferror(file.get())) return noFile(error, systemWords(errno));
        return bytes;
    }
}

}  // namespace oxle::base
