// Extension discovery: the two folders, the manifest and which extensions
// come back. A manifest comes from outside, so its id (which names the
// extension's storage file) and its main script may not reach out of their
// folders.
#include "app/scripting/extensions.h"
#include "base/file_read.h"
#include "oxp/packages.h"
#include "platform/folders.h"
#include "script/pkg/package.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The JSON library's error for a value of the wrong type.
[[noreturn]] void wrongType(const json& value, const char* wanted) {
    // Wanted "object" and a JSON string give "type must be object, but is string", the same id and
    // wording as the errors get() raises itself, so a message built from what() reads alike for
    // both.
    throw json::type_error::create(302, std::string("type must be ") + wanted + ", but is " + value.type_name(),
                                   &value);
}

void checkId(const std::string& id) {
    if (id.empty()) throw std::runtime_error("an empty id");
    for (const char c : id) {
        // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be negative,
        // fall below 0x20 and get an accented id refused as a control character.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7f)
            throw std::runtime_error("the id may not contain a slash, a backslash or a control character");
    }
    if (id == "." || id == "..") throw std::runtime_error("the id may not be . or ..");
}

void checkMain(const std::string& main) {
    // Normalising works on the text alone, so the file need not exist. "ui/../main.js" becomes
    // "main.js" and passes; "ui/../../x.js" becomes "../x.js" and is refused, and "ui/.." becomes
    // "." and is refused too.
    const fs::path normal = fs::path(main).lexically_normal();
    // The emptiness test has to come first, because an empty path has no first element to
    // dereference.
    const bool outside = !normal.empty() && *normal.begin() == "..";
    if (main.empty() || normal.has_root_path() || outside || normal == ".")
        throw std::runtime_error("main must name a file inside the extension");
}

void addExtension(std::vector<ExtensionManifest>& found, ExtensionManifest manifest) {
    // The old entry goes and the new one is added at the end, so ids stay unique in the list and
    // the last caller wins. The lambda reads manifest.id, so this must run before the move below.
    std::erase_if(found, [&](const ExtensionManifest& old) { return old.id == manifest.id; });
    found.push_back(std::move(manifest));
}

void say(std::vector<std::string>* messages, std::string message) {
    if (messages) messages->push_back(std::move(message));
}

}  // namespace

std::string extensionsDir() { return platform::oxleDocumentsDir() + "Extensions/"; }

std::string installedExtensionsDir() { return platform::prefDir() + "Extensions/"; }

// findExtensions takes an empty result for "unsigned", so this text is more than a label.
std::string signerText(const script::pkg::Signer& signer) {
    std::string text = signer.name;
    if (!signer.organization.empty() && signer.organization != signer.name) text += " (" + signer.organization + ")";
    return text;
}

ExtensionManifest readManifest(const std::string& text) {
    // Exceptions are on and comments in the JSON are off, so a manifest with a // line is a parse
    // error.
    const json manifest = json::parse(text, nullptr, true, false);
    ExtensionManifest read;
    read.id = manifest.at("id").get<std::string>();
    checkId(read.id);
    // A present key must have the right type: "name": null throws instead of falling back to the
    // id. Only a missing key gets the default.
    read.name = manifest.contains("name") ? manifest.at("name").get<std::string>() : read.id;
    read.version = manifest.contains("version") ? manifest.at("version").get<std::string>() : "1.0.0";
    if (manifest.contains("main")) read.main = manifest.at("main").get<std::string>();
    // Runs on the default main as well as on one from the manifest.
    checkMain(read.main);
    if (manifest.contains("panel")) {
        const json& panel = manifest.at("panel");
        if (!panel.is_object()) wrongType(panel, "object");
        if (panel.contains("width")) {
            const json& width = panel.at("width");
            if (!width.is_number()) wrongType(width, "number");
            read.panelWidth = width.get<float>();
        }
    }
    // One string counts as a list of one, null counts as absent, and entries of an array that
    // aren't strings are dropped: ["a", 5] gives just "a". A number or an object in place of the
    // list throws.
    if (manifest.contains("permissions")) {
        const json& permissions = manifest.at("permissions");
        if (permissions.is_string()) {
            read.permissions.push_back(permissions.get<std::string>());
        } else if (permissions.is_array()) {
            for (const json& permission : permissions)
                if (permission.is_string()) read.permissions.push_back(permission.get<std::string>());
        } else if (!permissions.is_null()) {
            wrongType(permissions, "array");
        }
    }
    return read;
}

bool inspectExtension(const std::string& path, ExtensionManifest& manifest, std::string* error) {
    std::string unreadable;
    const std::optional<std::string> bytes = base::readRegularFile(path, &unreadable);
    if (!bytes) {
        if (error) *error = "the package can't be read: " + unreadable;
        return false;
    }
    const script::pkg::Package package = script::pkg::open(*bytes);
    // State 2 is the refusal and carries its own error text; state 0 is the one that has a signer
    // to record. Other states pass with the signer left empty.
    if (package.state == 2) {
        if (error) *error = package.error;
        return false;
    }
    try {
        manifest = readManifest(package.manifest);
    } catch (const std::exception& e) {
        if (error) *error = std::string("its manifest: ") + e.what();
        return false;
    }
    // Path and signer are set after readManifest because its result replaces the whole record,
    // which also clears whatever the caller's record held before.
    manifest.path = path;
    if (package.state == 0) manifest.signer = signerText(package.signer);
    return true;
}

std::vector<ExtensionManifest> findExtensions(bool developerMode, std::vector<std::string>* messages) {
    std::vector<ExtensionManifest> found;
    std::error_code failed;
    // With an error code a missing folder doesn't throw: the loop is skipped without a message. An
    // error while stepping ends the loop and keeps what was found so far.
    fs::directory_iterator packages(installedExtensionsDir(), failed);
    for (; !failed && packages != fs::directory_iterator(); packages.increment(failed)) {
        const fs::path& file = packages->path();
        if (file.extension() != ".oxlex") continue;
        const std::string name = file.filename().string();
        ExtensionManifest manifest;
        std::string error;
        // An unsigned package outside developer mode never reaches addExtension, so it can't push
        // out a signed one with the same id.
        if (!inspectExtension(file.string(), manifest, &error)) {
            say(messages, name + ": " + error);
        } else if (!manifest.signer.empty() || developerMode) {
            addExtension(found, std::move(manifest));
        } else {
            say(messages, name + ": unsigned (only in Developer Mode)");
        }
    }

    // Must stay after the packages: addExtension lets the later entry win, which is how a
    // development folder takes the place of an installed package.
    if (developerMode) {
        std::error_code unlisted;
        fs::directory_iterator folders(extensionsDir(), unlisted);
        for (; !unlisted && folders != fs::directory_iterator(); folders.increment(unlisted)) {
            std::error_code unknown;
            if (!folders->is_directory(unknown) || unknown) continue;  // follows links
            const fs::path manifestFile = folders->path() / "manifest.json";
            std::error_code missing;
            // Folders without a manifest are passed over silently. The link itself is looked at,
            // not its target, so a manifest link that leads nowhere still goes on to the read
            // below.
            if (fs::symlink_status(manifestFile, missing).type() == fs::file_type::not_found || missing) continue;
            const std::string name = folders->path().filename().string();
            ExtensionManifest manifest;
            try {
                // Reading is inside the try too, so an exception from either step becomes a
                // message for this folder and the loop goes on.
                manifest = readManifest(oxp::readFile(manifestFile));
            } catch (const std::exception& e) {
                say(messages, name + ": manifest.json - " + e.what());
                continue;
            }
            manifest.dir = folders->path().string() + "/";
            addExtension(found, std::move(manifest));
        }
    }

    // Names compare byte by byte, so "Zoom" comes before "audio"; equal names keep the order in
    // which they were found.
    std::stable_sort(found.begin(), found.end(),
                     [](const ExtensionManifest& a, const ExtensionManifest& b) { return a.name < b.name; });
    return found;
}

}  // namespace oxle::app
