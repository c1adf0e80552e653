// Native plug-in packages: the check of one package file, install, uninstall
// and the start-up preparation of the plug-ins folder.
#include "oxp/packages.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <nlohmann/json.hpp>
#include <system_error>
#include <utility>

#include "base/file_read.h"

namespace oxle::oxp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// Checks plug-in packages, copies them into the plug-ins folder, removes them again, and unpacks
// their libraries for loading. Inspection, installation, lookup and start-up preparation go
// through open(), which fills a PackageInfo and reports the first failed check in its error;
// callers must look at that before using the package. Nothing is kept in memory between calls: the
// folder name, the package's file name and the manifest id tie a plug-in together on disk, so the
// three have to agree. Installing copies only the package file; the library appears beside it when
// preparePackages runs, and the candidates that returns are sorted for loading.
constexpr std::string_view kPackageExtension = ".oxp";
constexpr std::string_view kPlatformName = "Linux";

bool isIdChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
           c == '_';
}

// One or more ASCII letters, digits, ".", "-" or "_", and neither "." nor
// "..": the id names a folder and a file of the plug-ins folder.
bool validId(std::string_view id) {
    // The two dot names consist of allowed characters, so the character test below would let them
    // through; as folder names they mean the plug-ins folder itself and its parent.
    if (id.empty() || id == "." || id == "..") return false;
    // Bytes of non-ASCII UTF-8 text match none of the ranges, so such an id is refused.
    return std::all_of(id.begin(), id.end(), [](char c) { return isIdChar(static_cast<unsigned char>(c)); });
}

// The last component of a path inside the package, the name the library is
// unpacked under.
std::string_view libraryFileName(std::string_view library) {
    // "lib/linux/a.so" gives "a.so" and "a.so" stays as it is. A path ending in "/" gives an empty
    // name, which plainLibraryName refuses.
    const std::size_t slash = library.rfind('/');
    return slash == std::string_view::npos ? library : library.substr(slash + 1);
}

// Whether the library's file name is a plain name that can sit beside the
// package in the plug-in's folder without landing on a folder or on the
// package itself.
bool plainLibraryName(std::string_view name, std::string_view id) {
    // A NUL would cut the name short once the path reaches ::open as a C string. For the id
    // "com.a.b" the name "com.a.b.oxp" is refused, because unpacking it would overwrite the
    // package being read.
    return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
           name != std::string(id) + std::string(kPackageExtension);
}

// Folder "plugins" and id "com.a.b" give plugins/com.a.b/com.a.b.oxp. The id isn't checked here,
// so it must have passed validId before the path is used on disk.
fs::path packagePath(const std::string& folder, const std::string& id) {
    return u8(folder) / u8(id) / u8(id + std::string(kPackageExtension));
}

bool isRegularFile(const fs::path& path) {
    std::error_code error;
    return fs::is_regular_file(path, error);
}

// Looks at the entry itself instead of following a link, so a link counts as different even when
// its target matches. Comparing sizes first avoids reading a file that can't be equal.
bool sameBytes(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    if (error || !fs::is_regular_file(status)) return false;
    const std::uintmax_t size = fs::file_size(path, error);
    return !error && size == bytes.size() && readFile(path) == bytes;
}

}  // namespace

// The char8_t string makes the path constructor take the text as UTF-8, whatever the locale's
// narrow encoding is.
std::filesystem::path u8(std::string_view text) {
    return fs::path(std::u8string(reinterpret_cast<const char8_t*>(text.data()), text.size()));
}

std::string str(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

namespace {

// Closes the descriptor on leaving the scope; a negative value means there is nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

bool writeFile(const std::filesystem::path& path, const std::string& bytes, bool exclusive) {
    // O_NOFOLLOW makes the open fail when the last component is a link; folders earlier in the
    // path may still be links.
    const int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (exclusive ? O_EXCL : O_TRUNC);
    Fd file{::open(path.c_str(), flags, 0755)};
    if (file.fd < 0) return false;
    std::size_t done = 0;
    bool good = true;
    // ::write may accept only part of the bytes, so the loop continues from what is done. An
    // interrupted call is repeated, while a return of 0 counts as failure and keeps the loop from
    // spinning.
    while (good && done < bytes.size()) {
        const ssize_t n = ::write(file.fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        good = n > 0;
        if (good) done += static_cast<std::size_t>(n);
    }
    // Taken out of the guard first, so the descriptor is closed once and a write error reported
    // only by ::close still makes the result false.
    const int fd = std::exchange(file.fd, -1);
    good = ::close(fd) == 0 && good;
    // O_EXCL guarantees that this call created the file, so the unlink can't remove an older one.
    // In replacing mode a partial file stays; preparePackages finds it different at its next run
    // and writes it again.
    if (!good && exclusive) ::unlink(path.c_str());
    return good;
}

std::string readFile(const std::filesystem::path& path) {
    return base::readRegularFile(path.string()).value_or(std::string());
}

PackageInfo open(const std::string& path, bool developerMode, script::pkg::Package& out) {
    PackageInfo info;
    const std::string bytes = readFile(u8(path));
    if (bytes.empty()) {
        info.error = "can't be read";
        return info;
    }
    // State 2 is refused here, state 0 supplies the signer, and state 1 passes only in developer
    // mode.
    out = script::pkg::open(bytes);
    if (out.state == 2) {
        info.error = out.error.empty() ? "is damaged" : out.error;
        return info;
    }
    // Parsing without exceptions turns malformed text into a discarded value, which is no object
    // and so ends as a damaged manifest below.
    const json manifest = json::parse(out.manifest, nullptr, false);
    const auto member = [&](const char* key) {
        const auto found = manifest.find(key);
        return found == manifest.end() ? nullptr : &*found;
    };
    const json* id = manifest.is_object() ? member("id") : nullptr;
    const json* name = manifest.is_object() ? member("name") : nullptr;
    const json* version = manifest.is_object() ? member("version") : nullptr;
    const json* type = manifest.is_object() ? member("type") : nullptr;
    const json* libraries = manifest.is_object() ? member("libraries") : nullptr;
    const json* library = nullptr;
    if (libraries && libraries->is_object()) {
        const auto found = libraries->find(std::string(kPlatform));
        if (found != libraries->end()) library = &*found;
    }
    // An absent member passes here and is dealt with later; only a present one of the wrong type
    // is damage. The id isn't part of this test: a non-string id leaves info.id empty and fails
    // validId.
    const auto notString = [](const json* value) { return value && !value->is_string(); };
    // Has to precede the get<std::string>() calls below, which throw on any other JSON type.
    if (!manifest.is_object() || notString(name) || notString(version) || notString(type) ||
        (libraries && !libraries->is_object()) || notString(library)) {
        info.error = "its manifest is damaged";
        return info;
    }
    if (id && id->is_string()) info.id = id->get<std::string>();
    info.name = name ? name->get<std::string>() : std::string();
    if (info.name.empty()) info.name = info.id;
    if (version) info.version = version->get<std::string>();
    if (out.state == 0) {
        info.signer = out.signer.name;
        info.signerKey = out.signer.publicKey;
    }
    if (!type || type->get<std::string>() != "plugin") {
        info.error = "isn't a plug-in (an extension? those are .oxlex)";
        return info;
    }
    if (!validId(info.id)) {
        info.error = "has no valid id (com.vendor.name)";
        return info;
    }
    if (library) info.library = library->get<std::string>();
    // preparePackages relies on this check when it fetches the library with files.at().
    if (info.library.empty() || !out.files.contains(info.library) ||
        !plainLibraryName(libraryFileName(info.library), info.id)) {
        info.error = "has no library for " + std::string(kPlatformName);
        return info;
    }
    // Comes last so that the info is already complete when being unsigned is the only objection.
    if (out.state == 1 && !developerMode) info.error = "isn't signed - unsigned plug-ins only load in Developer Mode";
    return info;
}

PackageInfo inspectPackage(const std::string& path, bool developerMode) {
    script::pkg::Package package;
    return open(path, developerMode, package);
}

std::string installPackage(const std::string& path, const std::string& folder, bool developerMode) {
    script::pkg::Package package;
    const PackageInfo info = open(path, developerMode, package);
    if (!info.error.empty()) return (info.name.empty() ? "The package" : info.name) + " " + info.error;
    const fs::path target = packagePath(folder, info.id);
    std::error_code error;
    // The link itself is examined, so even a dangling link at the target counts as an installed
    // package.
    if (fs::exists(fs::symlink_status(target, error))) {
        script::pkg::Package previous;
        const PackageInfo installed = open(str(target), true, previous);
        // Only the key matters here, not whether the installed package has an error. With key A
        // installed, a package with key B or without a signature is refused; with an empty
        // installed key, any usable package may replace it.
        if (!installed.signerKey.empty() && installed.signerKey != info.signerKey)
            return info.name + " is signed by someone else than the version installed (" + installed.signer + ")";
    }
    fs::create_directories(target.parent_path(), error);
    // Installing from the already installed file is a success with nothing to copy. The comparison
    // can also fail, for instance while the target doesn't exist yet, and that must not be taken
    // for a copy error.
    if (fs::equivalent(u8(path), target, error)) return {};
    error.clear();
    fs::copy_file(u8(path), target, fs::copy_options::overwrite_existing, error);
    if (error) return "Couldn't install " + info.name + ": " + error.message();
    return {};
}

PackageInfo installedPackage(const std::string& folder, const std::string& id) {
    const fs::path target = packagePath(folder, id);
    // validId is tested first, so an invalid id never leads to a file-system query.
    if (!validId(id) || !isRegularFile(target)) {
        PackageInfo info;
        info.error = "isn't installed";
        return info;
    }
    script::pkg::Package package;
    return open(str(target), true, package);
}

std::string uninstallPackage(const std::string& folder, const std::string& id) {
    if (!validId(id)) return "no such plug-in";
    const fs::path target = packagePath(folder, id);
    std::error_code error;
    // The package file goes first because its presence is what makes the plug-in installed. If
    // deleting the rest then fails, the call still succeeds, and preparePackages deletes the
    // folder at its next run.
    const bool removed = fs::remove(target, error);
    if (error) return "Couldn't uninstall: " + error.message();
    if (!removed) return id + " isn't installed";
    fs::remove_all(target.parent_path(), error);
    return {};
}

std::vector<Candidate> preparePackages(const std::string& folder, bool developerMode,
                                       std::vector<std::string>& messages) {
    std::vector<Candidate> candidates;
    std::error_code error;
    const fs::path root = u8(folder);
    if (!fs::is_directory(root, error)) return candidates;
    // Incremented with an error code: a listing that fails part-way ends the
    // walk instead of throwing.
    for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
        const fs::directory_entry& item = *it;
        // Separate from the walk's error code, so trouble with one item doesn't end the loop.
        std::error_code e;
        if (!item.is_directory(e)) continue;
        const fs::path& plugin = item.path();
        const std::string n = str(plugin.filename());
        const fs::path packageFile = plugin / u8(n + std::string(kPackageExtension));
        if (!isRegularFile(packageFile)) {
            fs::remove_all(plugin, e);
            continue;
        }
        script::pkg::Package package;
        const PackageInfo info = open(str(packageFile), developerMode, package);
        if (!info.error.empty()) {
            // Uses the folder name, since info.name and info.id may be empty after an early
            // failure.
            messages.push_back(n + " " + info.error);
            continue;
        }
        // Lookup and uninstall build their path from the id alone, so a package in a folder of
        // another name would be out of their reach.
        if (info.id != n) {
            messages.push_back(n + " holds the package of " + info.id);
            continue;
        }
        const std::string& bytes = package.files.at(info.library);
        const std::string_view fileName = libraryFileName(info.library);
        const fs::path library = plugin / u8(fileName);
        // A library that already matches isn't rewritten; a missing one counts as different and is
        // created.
        if (!sameBytes(library, bytes) && !writeFile(library, bytes, false)) {
            messages.push_back(info.name + ": can't unpack " + std::string(fileName) + " (is it in use?)");
            continue;
        }
        candidates.push_back(Candidate{str(library), info.id, info.name, info.version, info.signer, false});
    }
    // Directory iteration has no specified order; sorting gives the same loading order on each
    // start.
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.library < b.library; });
    return candidates;
}

}  // namespace oxle::oxp
