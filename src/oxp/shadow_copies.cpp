// Shadow copies of libraries under development and the check for rebuilt
// ones, over one process-wide list under the shadow lock.
#include "oxp/shadow_copies.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string_view>
#include <system_error>
#include <utility>

#include "oxp/packages.h"

namespace oxle::oxp {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kShadowFolderName = "Oxle Zenthary Plug-ins";
constexpr std::uint64_t kFolderModulus = 1'000'000'007;
constexpr int kMaxCopyNames = 100;

struct Shadow {
    std::string library;
    fs::file_time_type time;
};

struct ShadowList {
    std::mutex lock;
    std::vector<Shadow> shadows;
};

ShadowList& shadowList() {
    static ShadowList list;
    return list;
}

// 64-bit FNV-1a: a fixed hash, so a library keeps its folder from one run to
// the next.
std::uint64_t fnv1a(std::string_view bytes) {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : bytes) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

// Makes the folder (mode 0700) where it is missing and says whether it is a
// real folder of this user, never a link, that no one else can write into:
// only then may libraries copied into it be loaded.
bool privateFolder(const fs::path& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid()) return false;
    return (status.st_mode & 07777) == 0700 || ::chmod(folder.c_str(), 0700) == 0;
}

// The copy's name in folder: the first counter whose name is free once an old
// copy there is removed.
fs::path copyName(const fs::path& folder, const std::string& fileName) {
    fs::path target;
    for (int i = 0; i < kMaxCopyNames; ++i) {
        target = folder / (std::to_string(i) + "-" + fileName);
        std::error_code error;
        fs::remove(target, error);
        const fs::file_status status = fs::symlink_status(target, error);
        if (error || !fs::exists(status)) break;
    }
    return target;
}

}  // namespace

std::string shadowFolder() {
    std::error_code error;
    const fs::path temporary = fs::temp_directory_path(error);
    return str((error ? fs::path("/tmp") : temporary) /
               u8(std::string(kShadowFolderName) + "-" + std::to_string(::geteuid())));
}

std::vector<std::string> shadowCopies(const std::vector<std::string>& libraries, const std::string& folder) {
    ShadowList& list = shadowList();
    std::lock_guard lock(list.lock);
    std::vector<std::string> result;
    if (libraries.empty()) return result;
    const fs::path root = u8(folder);
    std::error_code error;
    if (root.has_parent_path()) fs::create_directories(root.parent_path(), error);
    const bool usable = privateFolder(root);
    for (const std::string& library : libraries) {
        const fs::path source = u8(library);
        const fs::path folderOfLibrary = root / std::to_string(fnv1a(library) % kFolderModulus);
        bool copied = usable && privateFolder(folderOfLibrary);
        fs::path target;
        if (copied) {
            target = copyName(folderOfLibrary, str(source.filename()));
            const std::string bytes = readFile(source);
            copied = !bytes.empty() && writeFile(target, bytes, true);
        }
        if (!copied) {
            result.push_back(library);
            continue;
        }
        fs::file_time_type time = fs::last_write_time(source, error);
        if (error) time = fs::file_time_type::min();
        list.shadows.push_back({library, time});
        result.push_back(str(target));
    }
    return result;
}

std::vector<std::string> changedLibraries() {
    ShadowList& list = shadowList();
    std::lock_guard lock(list.lock);
    std::vector<std::string> result;
    for (const Shadow& shadow : list.shadows) {
        std::error_code error;
        const fs::file_time_type time = fs::last_write_time(u8(shadow.library), error);
        if (!error && time != shadow.time) result.push_back(shadow.library);
    }
    return result;
}

}  // namespace oxle::oxp
