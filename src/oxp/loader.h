// Loading native plug-in libraries: the candidates handed in at start-up (and
// when a plug-in is turned on), what became of each library, the ids of
// plug-in effects, modifiers and parameters, and hiding of turned-off and
// uninstalled plug-ins.
// Thread rule: loading runs on the UI thread; every function here is safe on
// any thread (the bundles lock guards the shared lists).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace oxle::oxp {

// One library to load.
struct Candidate {
    std::string library;  // full path of the library file
    std::string id;       // package id
    std::string name;
    std::string version;
    std::string signer;  // empty when unsigned
    bool development = false;
};

// What the dialogs see of one bundle.
struct BundleInfo {
    std::string library;
    std::string id;  // from the plug-in's record; empty when it was not accepted
    std::string name;
    std::string vendor;
    std::string version;
    std::string packageId;  // the key of turning on and off, hiding and uninstalling
    std::string signer;
    bool development = false;
    bool loaded = false;  // loading ended without an error
    bool fromPackage = false;
    std::vector<std::string> effects;    // registered effect ids, in order
    std::vector<std::string> modifiers;  // registered modifier ids, in order
    std::string error;                   // why it is not usable; empty when it is
};

// Loads every candidate that is not turned off and remembers the others for a
// later turn-on. Returns what became of the libraries loaded by this call.
// The first call also installs the temporal hook, which scene evaluation
// needs set before any thread evaluates: call it at start-up, also with
// nothing to load.
std::vector<BundleInfo> installCandidates(const std::vector<Candidate>& candidates);

// The ".so" files directly in each folder and in its direct subfolders,
// sorted by byte order.
std::vector<std::string> installedLibraries(const std::vector<std::string>& folders);

// Every library this process was asked to load, in loading order, and the
// placeholders of turned-off plug-ins.
std::vector<BundleInfo> bundles();

std::string effectMatchName(std::string_view bundleId, std::string_view entryId);
std::string paramMatchName(std::string_view id, std::string_view paramName);
bool isOxp(std::string_view id);

// True for a registered plug-in effect or modifier whose plug-in is turned
// off or uninstalled in this run.
bool effectHidden(std::string_view id);
bool modifierHidden(std::string_view id);

void markUninstalled(const std::string& packageId);
bool uninstalled(const std::string& packageId);

}  // namespace oxle::oxp
