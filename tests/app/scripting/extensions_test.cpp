// Extension manifests and discovery: the manifest's keys, defaults and
// refusals, and which packages and development folders come back, over
// packages signed with a key made by the test.
#include "app/scripting/extensions.h"
#include "app/temporary_home.h"
#include "app/test_signing_key.h"
#include "platform/folders.h"
#include "script/pkg/package.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>

namespace oxle::app::test {
namespace {

namespace fs = std::filesystem;
using Texts = std::vector<std::string>;

// Makes the parent folders first, because an ofstream can't create them. The stream is a
// temporary, so the file is flushed and closed when the statement ends and the next line of a test
// can already read it. Binary mode keeps package bytes unchanged.
void write(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << bytes;
}

// A package of the manifest and its main.js, signed with the key when one is given.
std::string package(const nlohmann::json& manifest, const TestKey* key = nullptr) {
    std::string error;
    // Signer and secret are both null or both from the same key, so a call without a key gives an
    // unsigned package.
    std::string bytes = script::pkg::pack({{"manifest.json", manifest.dump()}, {"main.js", "oxle.log(1);"}},
                                          key ? &key->signer : nullptr, key ? &key->secret : nullptr, &error, false);
    // EXPECT rather than ASSERT, because ASSERT can't be used in a function that returns a value.
    // An empty result means packing failed, and the pack error is then printed.
    EXPECT_FALSE(bytes.empty()) << error;
    return bytes;
}

// Every test starts from an emptied temporary home, so findExtensions sees just what the test
// itself put there through install (packages) and develop (folders with a manifest).
class ExtensionsTest : public ::testing::Test {
protected:
    void SetUp() override { TemporaryHome::empty(); }

    static void install(const std::string& file, const std::string& bytes) {
        write(fs::path(installedExtensionsDir()) / file, bytes);
    }
    static void develop(const std::string& folder, const std::string& manifest) {
        write(fs::path(extensionsDir()) / folder / "manifest.json", manifest);
    }

    // Keeps the order of the result, so comparing with a list of ids checks the sorting as well as
    // the contents.
    static Texts ids(const std::vector<ExtensionManifest>& found) {
        Texts texts;
        for (const ExtensionManifest& manifest : found) texts.push_back(manifest.id);
        return texts;
    }
};

TEST(ExtensionManifest, KeysDefaultsAndTypes) {
    const ExtensionManifest only = readManifest(R"({"id": "clock"})");
    EXPECT_EQ(only.id, "clock");
    // The id is the one required key; without a name, the id stands in for it.
    EXPECT_EQ(only.name, "clock");
    EXPECT_EQ(only.version, "1.0.0");
    EXPECT_EQ(only.main, "main.js");
    EXPECT_TRUE(only.permissions.empty());
    EXPECT_EQ(only.panelWidth, 320.0F);
    // These three stay empty when a manifest is merely read. findExtensions results carry them:
    // path and signer for packages, dir for folders.
    EXPECT_TRUE(only.dir.empty() && only.path.empty() && only.signer.empty());

    // Covers tolerance as well as values: the 3 among the permissions is dropped without an error,
    // the unknown key is ignored, and main comes back as written, with its "./" not folded away.
    const ExtensionManifest full = readManifest(
        R"({"id": "com.ada.clock", "name": "Clock", "version": "2.1", "main": "src/./panel.js",
            "permissions": ["x", 3, "y"], "panel": {"width": 400.5}, "other": true})");
    EXPECT_EQ(full.name, "Clock");
    EXPECT_EQ(full.version, "2.1");
    EXPECT_EQ(full.main, "src/./panel.js");
    EXPECT_EQ(full.permissions, (Texts{"x", "y"}));
    EXPECT_EQ(full.panelWidth, 400.5F);

    // A lone string counts as a list of one permission, and null as none.
    EXPECT_EQ(readManifest(R"({"id": "a", "permissions": "x"})").permissions, Texts{"x"});
    EXPECT_TRUE(readManifest(R"({"id": "a", "permissions": null})").permissions.empty());
    EXPECT_EQ(readManifest(R"({"id": "a", "panel": {}})").panelWidth, 320.0F);
    // Two dots inside a longer id are allowed; the refusals below concern an id that is exactly
    // "." or "..".
    EXPECT_EQ(readManifest("{\"id\": \"\xC3\xA9t\xC3\xA9..v2\"}").id,
              "\xC3\xA9t\xC3\xA9..v2");  // dots and letters stay
}

TEST(ExtensionManifest, RefusalsSayWhy) {
    const struct {
        const char* manifest;
        const char* error;  // empty: only the JSON library's error of that kind
        std::function<void(const std::string&)> check;
    } cases[] = {
        {R"({"id": ""})", "an empty id", nullptr},
        {R"({"id": "../x"})", "the id may not contain a slash, a backslash or a control character", nullptr},
        {R"({"id": "a/b"})", "the id may not contain a slash, a backslash or a control character", nullptr},
        {R"({"id": "a\\b"})", "the id may not contain a slash, a backslash or a control character", nullptr},
        {R"({"id": "a\tb"})", "the id may not contain a slash, a backslash or a control character", nullptr},
        {R"({"id": ".."})", "the id may not be . or ..", nullptr},
        {R"({"id": "."})", "the id may not be . or ..", nullptr},
        {R"({"id": "a", "main": "../../x.js"})", "main must name a file inside the extension", nullptr},
        {R"({"id": "a", "main": "lib/../../x.js"})", "main must name a file inside the extension", nullptr},
        {R"({"id": "a", "main": "/etc/x.js"})", "main must name a file inside the extension", nullptr},
        {R"({"id": "a", "main": ""})", "main must name a file inside the extension", nullptr},
    };
    // The id "../x" gets the slash message, so that check comes before the one for dots. For main,
    // the path is followed rather than searched for dots: "lib/../../x.js" goes one folder down
    // and two up, which ends outside.
    for (const auto& c : cases) {
        try {
            readManifest(c.manifest);
            // Reached when no exception came. The catch takes runtime_error alone; the JSON
            // library's exceptions derive from std::exception directly, so one of those would
            // escape and fail the test.
            ADD_FAILURE() << c.manifest << " was taken";
        } catch (const std::runtime_error& e) { EXPECT_STREQ(e.what(), c.error) << c.manifest; }
    }

    using json = nlohmann::json;
    // A missing key and a key of the wrong type stay distinguishable: out_of_range for the first,
    // type_error for the second.
    EXPECT_THROW(readManifest(R"({"name": "No id"})"), json::out_of_range);
    EXPECT_THROW(readManifest(R"({"id": 7})"), json::type_error);
    EXPECT_THROW(readManifest(R"({"id": "a", "name": 7})"), json::type_error);
    EXPECT_THROW(readManifest(R"({"id": "a", "panel": 3})"), json::type_error);
    EXPECT_THROW(readManifest(R"({"id": "a", "panel": {"width": "wide"}})"), json::type_error);
    // nlohmann's get<float>() accepts a boolean and would make true a width of 1, while
    // get<double>() throws. This line breaks if the reader changes to the former.
    EXPECT_THROW(readManifest(R"({"id": "a", "panel": {"width": true}})"), json::type_error);
    EXPECT_THROW(readManifest(R"({"id": "a", "permissions": {"x": 1}})"), json::type_error);
    EXPECT_THROW(readManifest(R"(["id"])"), json::type_error);
    EXPECT_THROW(readManifest("id: clock"), json::parse_error);
    // The parser refuses comments unless told to ignore them, so this fails if that option is
    // switched on.
    EXPECT_THROW(readManifest("{\"id\": \"a\" /* note */}"), json::parse_error);
}

TEST_F(ExtensionsTest, TheFoldersLieInTheDocumentsAndPreferencesFolders) {
    // Both folders end in a slash, and other tests rely on it when they append a file name
    // directly.
    EXPECT_EQ(extensionsDir(), platform::oxleDocumentsDir() + "Extensions/");
    EXPECT_EQ(installedExtensionsDir(), platform::prefDir() + "Extensions/");
    EXPECT_TRUE(findExtensions(true).empty());  // neither folder exists
}

TEST_F(ExtensionsTest, OutsideDeveloperModeOnlySignedPackagesCount) {
    const TestKey ada("Ada", "Lab");
    install("signed.oxlex", package({{"id", "clock"}, {"name", "Clock"}}, &ada));
    install("a.oxlex", package({{"id", "loose"}}));
    // Signed, yet neither found nor reported below: the file ending is matched by exact case, so
    // this file isn't taken for a package.
    install("A.OXLEX", package({{"id", "shouting"}}, &ada));
    develop("dev", R"({"id": "dev"})");

    Texts messages;
    const std::vector<ExtensionManifest> found = findExtensions(false, &messages);
    ASSERT_EQ(ids(found), Texts{"clock"});
    // The key's two texts are shown as "first (second)". Later tests show the short form, "Ada"
    // alone, when both are equal or the second is empty.
    EXPECT_EQ(found[0].signer, "Ada (Lab)");
    EXPECT_EQ(found[0].path, installedExtensionsDir() + "signed.oxlex");
    EXPECT_TRUE(found[0].dir.empty());
    // The development folder is left out without a message; the unsigned package is left out with
    // one.
    EXPECT_EQ(messages, Texts{"a.oxlex: unsigned (only in Developer Mode)"});
    EXPECT_EQ(ids(findExtensions(false)), Texts{"clock"});  // no list: the same, silently
}

TEST_F(ExtensionsTest, InDeveloperModeFoldersJoinAndReplacePackagesOfTheirId) {
    const TestKey same("Ada", "Ada");
    install("solo.oxlex", package({{"id", "solo"}, {"name", "b"}}, &same));
    install("loose.oxlex", package({{"id", "loose"}, {"name", "Loose"}}));
    install("twin.oxlex", package({{"id", "twin"}, {"name", "Packaged twin"}}));
    // Has the id of twin.oxlex but another folder name, so the match must go by id. The folder
    // wins and the package is dropped silently.
    develop("twin-dev", R"({"id": "twin", "name": "A"})");
    write(fs::path(extensionsDir()) / "empty" / "main.js", "");  // no manifest.json: skipped silently
    write(fs::path(extensionsDir()) / "stray.txt", "");

    Texts messages;
    const std::vector<ExtensionManifest> found = findExtensions(true, &messages);
    // The streamed part is evaluated when the expectation fails, that is when there is a message,
    // so messages[0] is never read from an empty list.
    EXPECT_TRUE(messages.empty()) << messages[0];
    // Sorted by the bytes of the name, not by id: capitals come before small letters, so "Loose"
    // (L is 0x4C) precedes "b" (0x62). Ignoring case would put "b" second.
    ASSERT_EQ(ids(found), (Texts{"twin", "loose", "solo"}));  // A, Loose, b
    EXPECT_EQ(found[0].dir, extensionsDir() + "twin-dev/");
    EXPECT_TRUE(found[0].path.empty());
    EXPECT_TRUE(found[0].signer.empty());
    EXPECT_TRUE(found[1].signer.empty());
    EXPECT_EQ(found[1].path, installedExtensionsDir() + "loose.oxlex");
    EXPECT_EQ(found[2].signer, "Ada");
}

TEST_F(ExtensionsTest, BrokenExtensionsAreSkippedWithTheirReasons) {
    const TestKey ada("Ada", "");
    std::string damaged = package({{"id", "damaged"}}, &ada);
    // XOR with a value other than zero changes the byte whatever it was, so the damage can't
    // depend on the signature.
    damaged.back() = static_cast<char>(damaged.back() ^ 0x5A);
    // Opened directly to get the reason, so that the message can be compared below without
    // repeating its wording here.
    const script::pkg::Package opened = script::pkg::open(damaged);
    ASSERT_EQ(opened.state, 2);
    install("d.oxlex", damaged);
    // Properly signed, but the manifest inside is still checked and refused.
    install("escape.oxlex", package({{"id", "a/b"}}, &ada));
    develop("reach", R"({"id": "reach", "main": "../../x.js"})");
    develop("text", "not json");
    install("good.oxlex", package({{"id", "good"}}, &ada));

    Texts messages;
    const std::vector<ExtensionManifest> found = findExtensions(true, &messages);
    ASSERT_EQ(ids(found), Texts{"good"});
    EXPECT_EQ(found[0].signer, "Ada");
    // Sorting makes the indexes below independent of the order in which files and folders are
    // visited.
    std::sort(messages.begin(), messages.end());
    ASSERT_EQ(messages.size(), 4U);
    EXPECT_EQ(messages[0], "d.oxlex: " + opened.error);
    EXPECT_EQ(messages[1],
              "escape.oxlex: its manifest: the id may not contain a slash, a backslash or a control character");
    EXPECT_EQ(messages[2], "reach: manifest.json - main must name a file inside the extension");
    EXPECT_TRUE(messages[3].starts_with("text: manifest.json - ")) << messages[3];
    // The text after the prefix comes from the JSON library, so the test asks that there is some,
    // not what it says.
    EXPECT_GT(messages[3].size(), std::string("text: manifest.json - ").size());

    ExtensionManifest record;
    std::string error;
    // A missing file is reported through the return value and the error text, not by an exception.
    EXPECT_FALSE(inspectExtension(installedExtensionsDir() + "missing.oxlex", record, &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace oxle::app::test
