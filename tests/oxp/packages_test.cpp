// Plug-in packages made here around the test plug-in, signed with
// certificates made here: the check, install, uninstall and the start-up
// preparation of the plug-ins folder.
#include "oxp/packages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "platform/temp_folder.h"
#include "plugin_files.h"
#include "script/pkg/certificate.h"
#include "script/pkg/package.h"

namespace oxle::oxp {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using platform::TempFolder;

// What pack needs to sign: the signer's public details and the secret key that belongs to them.
struct Key {
    script::pkg::Signer signer;
    std::vector<std::uint8_t> secret;
};

// A signing key of a certificate made with createCertificate; made once per
// process (each certificate costs an Argon2id pass).
const Key& key(const std::string& name) {
    // References into a std::map stay valid when more keys are added, so a caller may hold Alice's
    // key while Bob's is made.
    static std::map<std::string, Key> keys;
    auto found = keys.find(name);
    if (found != keys.end()) return found->second;
    Key made;
    made.signer.name = name;
    made.signer.email = name + "@example.com";
    const std::string certificate = script::pkg::createCertificate(made.signer, "password");
    // Opening the new certificate with its password fills in both the signer and the secret. The
    // caller's reference is to the stored copy, so a failure here is reported but doesn't end the
    // test.
    EXPECT_TRUE(script::pkg::openCertificate(certificate, "password", made.signer, made.secret, nullptr));
    return keys.emplace(name, std::move(made)).first->second;
}

const std::string& pluginBytes() {
    static const std::string bytes = readFile(OXP_TEST_PLUGIN);
    return bytes;
}

// Names a library for this platform and one for win64. Since packageOf adds a file for every path
// named here, a package made from this manifest holds both.
json manifestOf(const std::string& id, const std::string& library = "linux/fx.so") {
    return {{"id", id},
            {"name", "Test Fx"},
            {"version", "1.0"},
            {"type", "plugin"},
            {"libraries", {{std::string(kPlatform), library}, {"win64", "win64/fx.dll"}}}};
}

// Packs the manifest with the test plug-in under each library path the
// manifest names (and any extra files), signed by signer unless empty.
std::string packageOf(const json& manifest, const std::string& signer = "",
                      std::map<std::string, std::string> files = {}) {
    files["manifest.json"] = manifest.dump();
    // A manifest without libraries, such as the extension's, is packed with just the files the
    // caller passed. Where the caller already gave a file for a library path, emplace keeps that
    // one.
    if (manifest.contains("libraries") && manifest["libraries"].is_object())
        for (const auto& item : manifest["libraries"].items())
            if (item.value().is_string()) files.emplace(item.value().get<std::string>(), pluginBytes());
    std::string error;
    // A null signer and a null secret make an unsigned package.
    const Key* k = signer.empty() ? nullptr : &key(signer);
    std::string bytes = script::pkg::pack(files, k ? &k->signer : nullptr, k ? &k->secret : nullptr, &error, false);
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// The package with the declared size of its file at path replaced.
std::string withDeclaredSize(const std::string& bytes, const std::string& path, std::uint64_t size) {
    // A package starts with 8 fixed bytes, then the length of its JSON header in 4 bytes, lowest
    // first, then the header and the file data. Length bytes 2C 01 00 00 mean 300, so the data
    // starts at 312. The cast to unsigned char matters: a byte of 80 or more in hex could
    // otherwise be negative and set the higher bits too.
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= std::uint32_t{static_cast<unsigned char>(bytes[8 + i])} << (8 * i);
    json header = json::parse(bytes.substr(12, n));
    for (json& entry : header["files"])
        if (entry["path"] == path) entry["size"] = size;
    // The new size may have more digits than the old one, which makes the header longer, so the
    // length field is written anew from the new text. The file data is copied as it was.
    const std::string text = header.dump();
    std::string out = bytes.substr(0, 8);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((text.size() >> (8 * i)) & 0xFF));
    return out + text + bytes.substr(12 + n);
}

std::string writePackage(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    const fs::path path = folder / name;
    EXPECT_TRUE(writeFile(path, bytes, false));
    return path.string();
}

// Every file and folder under root, relative, sorted.
std::vector<std::string> tree(const fs::path& root) {
    std::vector<std::string> entries;
    std::error_code error;
    // With an error code, a root that doesn't exist gives an empty list instead of an exception;
    // the tests rely on this where a plug-ins folder was never created. Folders are listed as well
    // as files, so an empty folder left behind shows up.
    for (const auto& item : fs::recursive_directory_iterator(root, error))
        entries.push_back(fs::relative(item.path(), root).string());
    std::sort(entries.begin(), entries.end());
    return entries;
}

constexpr const char* kId = "com.test.fx";
// Installing stores the package file alone. The library is unpacked next to it later, by
// preparePackages.
const std::vector<std::string> kInstalledTree = {"com.test.fx", "com.test.fx/com.test.fx.oxp"};

TEST(Packages, InstallChecksThePackageAndThePreviousSigner) {
    const std::string signedA = packageOf(manifestOf(kId), "Alice");
    json v2 = manifestOf(kId);
    v2["version"] = "2.0";
    const std::string updateA = packageOf(v2, "Alice");
    const std::string signedB = packageOf(v2, "Bob");
    const std::string unsignedPackage = packageOf(manifestOf(kId));
    std::string changed = signedA;
    // Flips one bit of the last byte, after signing.
    changed.back() = static_cast<char>(changed.back() ^ 1);
    json numericName = manifestOf(kId);
    numericName["name"] = 42;
    json extension = {{"id", kId}, {"name", "Test Fx"}};
    json noLinux = manifestOf(kId);
    // Replaces the whole list, so the manifest is complete except for a library for this platform.
    noLinux["libraries"] = {{"win64", "win64/fx.dll"}};

    struct Case {
        const char* label;
        // Written straight into the plug-ins folder without installPackage, which makes it
        // possible to start from a damaged package.
        std::string installed;  // what is installed before; empty for nothing
        std::string package;
        // Developer mode lifts one refusal, that of a package with no signature. A package changed
        // after signing, and an unsigned update of a signed plug-in, are refused with it on.
        bool developerMode;
        // The text is the plug-in's name followed by the reason. Where the name couldn't be read,
        // as with a damaged manifest, "The package" takes its place.
        std::string error;
        std::string after;  // the installed package afterwards; empty for an empty plug-ins folder
    };
    // Some rows fix the order of the checks: an unsigned package without a Linux library is
    // refused for the library, not for the signature. The rule about the previous signer needs a
    // readable signature on the installed package, so anyone's signed package may replace an
    // unsigned or a damaged one. The oversized row claims 2 to the power of 40 bytes for a file,
    // far more than the package holds, and must end in an error.
    const std::vector<Case> cases = {
        {"signed", "", signedA, false, "", signedA},
        {"one byte changed", "", changed, true, "The package the package was changed after it was signed", ""},
        {"unsigned", "", unsignedPackage, false, "Test Fx isn't signed - unsigned plug-ins only load in Developer Mode",
         ""},
        {"unsigned in developer mode", "", unsignedPackage, true, "", unsignedPackage},
        {"update by the installed key", signedA, updateA, false, "", updateA},
        {"update by another key", signedA, signedB, false,
         "Test Fx is signed by someone else than the version installed (Alice)", signedA},
        {"unsigned update of a signed one", signedA, unsignedPackage, true,
         "Test Fx is signed by someone else than the version installed (Alice)", signedA},
        {"over an unsigned one", unsignedPackage, signedB, false, "", signedB},
        {"over a damaged one", changed, signedB, false, "", signedB},
        {"id ..", "", packageOf(manifestOf("..")), true, "Test Fx has no valid id (com.vendor.name)", ""},
        {"id with a slash", "", packageOf(manifestOf("com/test")), true, "Test Fx has no valid id (com.vendor.name)",
         ""},
        {"numeric name", "", packageOf(numericName, "Alice"), false, "The package its manifest is damaged", ""},
        {"extension", "", packageOf(extension, "Alice", {{"main.js", "1;"}}), false,
         "Test Fx isn't a plug-in (an extension? those are .oxlex)", ""},
        {"no Linux library", "", packageOf(noLinux, "Alice"), false, "Test Fx has no library for Linux", ""},
        {"unsigned without its library", "", packageOf(noLinux), false, "Test Fx has no library for Linux", ""},
        {"oversized entry", "", withDeclaredSize(unsignedPackage, "linux/fx.so", std::uint64_t{1} << 40), true,
         "The package the file linux/fx.so in the package is damaged", ""},
        {"empty file", "", "", true, "The package can't be read", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempFolder sandbox("oxp_install");
        const fs::path plugins = sandbox.path() / "Plug-ins";
        if (!c.installed.empty()) writePackage(plugins / kId, std::string(kId) + ".oxp", c.installed);
        const std::string path = writePackage(sandbox.path() / "downloads", "fx.oxp", c.package);
        EXPECT_EQ(installPackage(path, plugins.string(), c.developerMode), c.error);
        // A refused first install must leave nothing behind, not even an empty folder for the
        // plug-in; a refused update must leave the old package byte for byte.
        if (c.after.empty()) {
            EXPECT_TRUE(tree(plugins).empty());
        } else {
            EXPECT_EQ(tree(plugins), kInstalledTree);
            // Compared inside EXPECT_TRUE because EXPECT_EQ would print two whole packages when
            // they differ.
            EXPECT_TRUE(readFile(plugins / kId / "com.test.fx.oxp") == c.after);
        }
    }
}

TEST(Packages, InstallingTheInstalledFileCopiesNothing) {
    TempFolder sandbox("oxp_same_file");
    const fs::path plugins = sandbox.path() / "Plug-ins";
    const std::string path = writePackage(sandbox.path(), "fx.oxp", packageOf(manifestOf(kId), "Alice"));
    ASSERT_EQ(installPackage(path, plugins.string(), false), "");
    const fs::path target = plugins / kId / "com.test.fx.oxp";
    // A date one day back makes any rewrite visible, even one with the same bytes.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(target, old);
    EXPECT_EQ(installPackage(target.string(), plugins.string(), false), "");
    // Names the same file with an extra "." in its path, which a plain comparison of the two
    // strings would take for another file.
    EXPECT_EQ(installPackage((plugins / "." / kId / "com.test.fx.oxp").string(), plugins.string(), false), "");
    EXPECT_EQ(fs::last_write_time(target), old);
    EXPECT_EQ(tree(plugins), kInstalledTree);
}

TEST(Packages, InspectFillsWhatTheChecksReached) {
    TempFolder sandbox("oxp_inspect");
    const std::string path = writePackage(sandbox.path(), "fx.oxp", packageOf(manifestOf(kId), "Alice"));
    // The inspection runs without developer mode, so it also shows that a signed package needs
    // none.
    const PackageInfo info = inspectPackage(path, false);
    EXPECT_EQ(info.error, "");
    EXPECT_EQ(info.id, kId);
    EXPECT_EQ(info.name, "Test Fx");
    EXPECT_EQ(info.version, "1.0");
    EXPECT_EQ(info.signer, "Alice");
    EXPECT_EQ(info.signerKey, key("Alice").signer.publicKey);
    EXPECT_EQ(info.library, "linux/fx.so");

    json late = manifestOf(kId);
    // This package gets as far as the library check, so the fields read before it are filled
    // although the result is an error. Without a name in the manifest the id stands in for it, and
    // without a signature the signer stays empty.
    late.erase("name");
    late["libraries"] = {{"win64", "win64/fx.dll"}};
    const PackageInfo lateFailure = inspectPackage(writePackage(sandbox.path(), "late.oxp", packageOf(late)), true);
    EXPECT_EQ(lateFailure.error, "has no library for Linux");
    EXPECT_EQ(lateFailure.id, kId);
    EXPECT_EQ(lateFailure.name, kId);
    EXPECT_EQ(lateFailure.version, "1.0");
    EXPECT_EQ(lateFailure.signer, "");

    EXPECT_EQ(inspectPackage((sandbox.path() / "missing.oxp").string(), true).error, "can't be read");
    // A folder in place of a file gives the same error as a missing file.
    EXPECT_EQ(inspectPackage(sandbox.path().string(), true).error, "can't be read");
    EXPECT_EQ(inspectPackage(writePackage(sandbox.path(), "text.oxp", "not a package"), true).error,
              "not a .oxlex package");
}

// Library paths inside the package: only a plain last component is ever
// written, inside the plug-in's own folder.
TEST(Packages, LibraryIsUnpackedOnlyInsideItsPluginFolder) {
    struct Case {
        // Only the part after the last slash counts, so "../../x.so" is unpacked as x.so. Refused
        // are parts that name no file ("..", "." and nothing after the slash) and the package's
        // own file name, which unpacking would overwrite. The last row has a zero byte inside and
        // needs its length of 8 spelled out; read as a C string it would end early, as "lib/..".
        std::string library;
        std::string error;     // of the check; empty when it installs
        std::string unpacked;  // the file written beside the package
    };
    const std::vector<Case> cases = {
        {"../../x.so", "", "x.so"},
        {"linux/lib/MyFx.so", "", "MyFx.so"},
        {"fx.so", "", "fx.so"},
        {"lib/..", "has no library for Linux", ""},
        {"..", "has no library for Linux", ""},
        {".", "has no library for Linux", ""},
        {"lib/", "has no library for Linux", ""},
        {"com.test.fx.oxp", "has no library for Linux", ""},
        {"../com.test.fx.oxp", "has no library for Linux", ""},
        {std::string("lib/..\0x", 8), "has no library for Linux", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        TempFolder sandbox("oxp_library_path");
        // The extra folder keeps an escape inside the sandbox: followed literally from the
        // plug-in's folder, "../../x.so" would land in "deep". The listing of the whole sandbox at
        // the end would then show it.
        const fs::path plugins = sandbox.path() / "deep" / "Plug-ins";
        const std::string path =
            writePackage(sandbox.path() / "downloads", "fx.oxp", packageOf(manifestOf(kId, c.library), "Alice"));
        EXPECT_EQ(inspectPackage(path, false).error, c.error);
        // The inspection gives the bare reason, and the installation puts the plug-in's name
        // before it.
        EXPECT_EQ(installPackage(path, plugins.string(), false), c.error.empty() ? "" : "Test Fx " + c.error);
        // Installed by hand, so that preparation meets the refused ones too.
        writePackage(plugins / kId, "com.test.fx.oxp", readFile(path));
        std::vector<std::string> messages;
        const std::vector<Candidate> candidates = preparePackages(plugins.string(), false, messages);
        std::vector<std::string> expected = {
            "deep",      "deep/Plug-ins",   "deep/Plug-ins/com.test.fx", "deep/Plug-ins/com.test.fx/com.test.fx.oxp",
            "downloads", "downloads/fx.oxp"};
        if (c.error.empty()) {
            expected.push_back("deep/Plug-ins/com.test.fx/" + c.unpacked);
            // The listing it is compared with is sorted by bytes, and the added path belongs
            // before "downloads"; MyFx.so even comes before com.test.fx.oxp, as capitals sort
            // first.
            std::sort(expected.begin(), expected.end());
            ASSERT_EQ(candidates.size(), 1u);
            EXPECT_EQ(candidates[0].library, (plugins / kId / c.unpacked).string());
            EXPECT_TRUE(messages.empty());
        } else {
            EXPECT_TRUE(candidates.empty());
            // Here the message starts with the id, where installPackage used the name.
            EXPECT_EQ(messages, std::vector<std::string>{"com.test.fx " + c.error});
        }
        EXPECT_EQ(tree(sandbox.path()), expected);
    }
}

TEST(Packages, UninstallRemovesOnlyAnInstalledPlugin) {
    TempFolder sandbox("oxp_uninstall");
    const fs::path plugins = sandbox.path() / "Plug-ins";
    const std::string path = writePackage(sandbox.path(), "fx.oxp", packageOf(manifestOf(kId), "Alice"));
    ASSERT_EQ(installPackage(path, plugins.string(), false), "");
    // What the id ".." would name: <plug-ins folder>/../...oxp.
    writePackage(sandbox.path(), "...oxp", "keep");

    const PackageInfo installed = installedPackage(plugins.string(), kId);
    EXPECT_EQ(installed.error, "");
    EXPECT_EQ(installed.signer, "Alice");
    EXPECT_EQ(installedPackage(plugins.string(), "..").error, "isn't installed");
    // Such an id must be refused before a path is built from it. The file "...oxp" is where it
    // would lead, and it is still there afterwards.
    EXPECT_EQ(uninstallPackage(plugins.string(), ".."), "no such plug-in");
    EXPECT_EQ(uninstallPackage(plugins.string(), ""), "no such plug-in");
    EXPECT_EQ(readFile(sandbox.path() / "...oxp"), "keep");
    EXPECT_EQ(tree(plugins), kInstalledTree);

    // Stands for the library that preparation unpacks beside the package. Uninstalling has to take
    // it along with the folder, or the plug-in's folder would remain.
    writePackage(plugins / kId, "fx.so", "unpacked library");
    EXPECT_EQ(uninstallPackage(plugins.string(), kId), "");
    EXPECT_TRUE(tree(plugins).empty());
    EXPECT_EQ(uninstallPackage(plugins.string(), kId), "com.test.fx isn't installed");
    // With no package to read, even the id asked for isn't filled in, unlike the inspection that
    // failed late.
    const PackageInfo gone = installedPackage(plugins.string(), kId);
    EXPECT_EQ(gone.error, "isn't installed");
    EXPECT_EQ(gone.id, "");
    EXPECT_EQ(gone.name, "");
}

TEST(Packages, PrepareUnpacksCandidatesAndReportsTheRest) {
    TempFolder sandbox("oxp_prepare");
    const fs::path plugins = sandbox.path() / "Plug-ins";
    std::vector<std::string> messages;
    // A plug-ins folder that doesn't exist yet is an ordinary first start: no candidates and no
    // messages.
    EXPECT_TRUE(preparePackages(plugins.string(), false, messages).empty());
    EXPECT_TRUE(messages.empty());

    // Byte order puts "B" before "_" before "a", unlike a listing that
    // ignores case or punctuation.
    for (const char* id : {"a.fx", "B.fx", "_x.fx"}) {
        const std::string library = std::string(id) == "a.fx" ? "lib/zz.so" : "linux/fx.so";
        // The same file is overwritten for each plug-in, which works because installing makes a
        // copy.
        const std::string path = writePackage(sandbox.path(), "in.oxp", packageOf(manifestOf(id, library), "Alice"));
        ASSERT_EQ(installPackage(path, plugins.string(), false), "");
    }
    // From here on the folders are filled by hand, since installPackage would refuse most of these
    // packages. Each one breaks a single rule: a manifest of the wrong type, no signature, a
    // package whose id isn't its folder's name, and a file too short to be a package.
    json numericName = manifestOf("n.fx");
    numericName["name"] = 7;
    writePackage(plugins / "n.fx", "n.fx.oxp", packageOf(numericName, "Alice"));
    writePackage(plugins / "u.fx", "u.fx.oxp", packageOf(manifestOf("u.fx")));
    writePackage(plugins / "wrong.fx", "wrong.fx.oxp", packageOf(manifestOf("a.fx"), "Alice"));
    writePackage(plugins / "bad.fx", "bad.fx.oxp", "OXLEX");
    writePackage(plugins / "busy.fx", "busy.fx.oxp", packageOf(manifestOf("busy.fx"), "Alice"));
    // A folder already has the name the library needs, so this valid package fails at the last
    // step, when its library is written.
    fs::create_directories(plugins / "busy.fx" / "fx.so");
    // A folder without a package is taken for the rest of an uninstall and removed without a
    // message. A loose file directly in the plug-ins folder is left alone.
    writePackage(plugins / "left.fx", "fx.so", "what an interrupted uninstall left");
    writePackage(plugins, "notes.txt", "a loose file");

    const std::vector<Candidate> first = preparePackages(plugins.string(), false, messages);
    // Sorted so that the test doesn't depend on the order of the messages. The one about unpacking
    // comes first because it starts with the name, in a capital, and the others with the folder's
    // id.
    std::sort(messages.begin(), messages.end());
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Test Fx: can't unpack fx.so (is it in use?)",
                            "bad.fx not a .oxlex package",
                            "n.fx its manifest is damaged",
                            "u.fx isn't signed - unsigned plug-ins only load in Developer Mode",
                            "wrong.fx holds the package of a.fx",
                        }));
    // The candidates come in the byte order of their ids: B is 42 in hex, the underscore 5F and a
    // is 61. Of the path lib/zz.so just the file name is kept.
    const std::vector<std::string> libraries = {(plugins / "B.fx" / "fx.so").string(),
                                                (plugins / "_x.fx" / "fx.so").string(),
                                                (plugins / "a.fx" / "zz.so").string()};
    ASSERT_EQ(first.size(), 3u);
    for (std::size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(first[i].library, libraries[i]);
        EXPECT_TRUE(readFile(first[i].library) == pluginBytes());
        EXPECT_EQ(first[i].name, "Test Fx");
        EXPECT_EQ(first[i].version, "1.0");
        EXPECT_EQ(first[i].signer, "Alice");
        EXPECT_FALSE(first[i].development);
    }
    EXPECT_EQ(first[2].id, "a.fx");
    EXPECT_FALSE(fs::exists(plugins / "left.fx"));
    EXPECT_EQ(readFile(plugins / "notes.txt"), "a loose file");

    // A second start writes nothing, and mends a damaged library.
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
    for (const std::string& library : libraries) fs::last_write_time(library, old);
    std::string damaged = pluginBytes();
    // One changed bit keeps the size, and the old date is put back below, so neither gives the
    // damage away. Preparation has to compare the contents to notice it.
    damaged[damaged.size() / 2] ^= 1;
    ASSERT_TRUE(writeFile(libraries[1], damaged, false));
    fs::last_write_time(libraries[1], old);
    messages.clear();
    std::vector<Candidate> second = preparePackages(plugins.string(), false, messages);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(fs::last_write_time(libraries[0]), old);
    // The damaged library alone has a new date, so it was written again and its two neighbours
    // were not.
    EXPECT_NE(fs::last_write_time(libraries[1]), old);
    EXPECT_EQ(fs::last_write_time(libraries[2]), old);
    EXPECT_TRUE(readFile(libraries[1]) == pluginBytes());
    // The same five refusals come back at every start, because their folders are left as they are.
    EXPECT_EQ(messages.size(), 5u);

    // In developer mode the unsigned one is a candidate too, and the
    // unpacked library loads.
    messages.clear();
    // The fourth candidate is u.fx; the other refused packages don't depend on developer mode.
    second = preparePackages(plugins.string(), true, messages);
    EXPECT_EQ(second.size(), 4u);
    // Index 2 is a.fx. The library must report this same id, or the loader would refuse it as
    // belonging to another package.
    const BundleInfo loaded = loadOne(first[2], {{"OXP_TEST_ID", "a.fx"}});
    EXPECT_EQ(loaded.error, "");
    EXPECT_TRUE(loaded.loaded);
    EXPECT_TRUE(loaded.fromPackage);
}

}  // namespace
}  // namespace oxle::oxp
