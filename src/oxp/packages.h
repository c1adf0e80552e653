// Native plug-in packages (.oxp): checking a package file, installing it into
// the plug-ins folder, removing it again, and turning the installed packages
// into load candidates at start-up by unpacking each one's library next to it.
// Layout: <plug-ins folder>/<id>/<id>.oxp and <plug-ins folder>/<id>/<library
// file name>, nothing else.
// Thread rule: no shared state; the application calls these on the UI thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "oxp/loader.h"
#include "script/pkg/package.h"

namespace oxle::oxp {

// The key of "libraries" in a plug-in's manifest that this build loads.
inline constexpr std::string_view kPlatform = "linux";

// What a checked package holds, filled as far as the checks got.
struct PackageInfo {
    std::string id;
    std::string name;  // the manifest's "name", or the id
    std::string version;
    std::string signer;     // the signer's name; empty when unsigned
    std::string signerKey;  // base64 of the signer's public key; empty when unsigned
    std::string library;    // the path of this platform's library inside the package
    std::string error;      // empty when usable, else a predicate without subject ("can't be read")
};

// Checks the package file at path.
PackageInfo inspectPackage(const std::string& path, bool developerMode);

// Checks the package and copies it to <folder>/<id>/<id>.oxp. Returns an
// error text, empty on success. An update must come from the key of the
// installed package, unless that one is unsigned or doesn't open.
std::string installPackage(const std::string& path, const std::string& folder, bool developerMode);

// The installed package of that id, or one whose error is "isn't installed".
PackageInfo installedPackage(const std::string& folder, const std::string& id);

// Removes the plug-in's folder. Returns an error text, empty on success.
std::string uninstallPackage(const std::string& folder, const std::string& id);

// Checks every installed package, unpacks its library where it is missing or
// differs, and returns the candidates in byte order of their library paths.
// Appends one message for every package left out; deletes plug-in folders
// that hold no package.
std::vector<Candidate> preparePackages(const std::string& folder, bool developerMode,
                                       std::vector<std::string>& messages);

// Internal, shared by the operations above and their tests.

// Checks the package file at path and leaves the opened package in out.
PackageInfo open(const std::string& path, bool developerMode, script::pkg::Package& out);

// The whole file's bytes; empty when it can't be read or is no regular file.
std::string readFile(const std::filesystem::path& path);

// Writes bytes to the file at path, never through a link there: replacing
// its content, or with exclusive only as a new file (a partial one is removed).
bool writeFile(const std::filesystem::path& path, const std::string& bytes, bool exclusive);

// A file-system path from UTF-8 text, and the UTF-8 text of a path.
std::filesystem::path u8(std::string_view text);
std::string str(const std::filesystem::path& path);

}  // namespace oxle::oxp
