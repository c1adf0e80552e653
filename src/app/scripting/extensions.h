// Extensions: installed packages (".oxlex") in the preferences folder and,
// in developer mode, development folders holding a "manifest.json" in the
// documents folder; their manifests and the discovery rules.
// No shared state: any thread.
#pragma once

#include <string>
#include <vector>

namespace oxle::script::pkg {
struct Signer;
}

namespace oxle::app {

// One extension as discovery found it.
struct ExtensionManifest {
    std::string id;
    std::string name;
    std::string version;
    std::string main = "main.js";  // the panel's script, inside the extension
    std::string dir;               // a development folder with a trailing slash; empty for a package
    std::string path;              // the package file; empty for a development folder
    std::string signer;            // "name (organisation)" of a signed package; empty otherwise
    std::vector<std::string> permissions;
    float panelWidth = 320;
};

// The development folders: the documents folder + "Extensions/".
std::string extensionsDir();
// The installed packages: the preferences folder + "Extensions/".
std::string installedExtensionsDir();

// How a package's signer is recorded and shown: "name (organisation)", or
// the name alone when the organisation is empty or the same.
std::string signerText(const script::pkg::Signer& signer);

// Parses a manifest's JSON text; dir, path and signer stay empty. Throws the
// JSON library's errors for text that isn't JSON, a missing key or a wrong
// type, and std::runtime_error for an id or a main that can't be used.
ExtensionManifest readManifest(const std::string& text);

// Checks one package file and fills the record from it. False, with error
// (when not null) saying why, when the package or its manifest is unusable;
// the record may then be partly filled. An unsigned package passes with an
// empty signer: whether it may be used is the caller's decision.
bool inspectExtension(const std::string& path, ExtensionManifest& manifest, std::string* error = nullptr);

// Every usable extension sorted by name: signed packages, and in developer
// mode also unsigned ones and development folders; of two with one id the
// later found stays, so a development folder replaces a package. Every
// extension left out adds a message when `messages` is not null.
std::vector<ExtensionManifest> findExtensions(bool developerMode, std::vector<std::string>* messages = nullptr);

}  // namespace oxle::app
