#include "script/api/api.h"

#include "api_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace oxle::script::test {
namespace {

namespace fs = std::filesystem;

TEST_F(ApiTest, RefusesBadEnvelopesWithTheirTexts) {
    const struct {
        const char* command;
        std::string args;
        const char* refusal;
    } cases[] = {
        {"no.such", "", "unknown command no.such"},
        {"App.Info", "", "unknown command App.Info"},
        {"app.info", "{", "the arguments of app.info aren't valid JSON"},
        {"app.info", "{} {}", "the arguments of app.info aren't valid JSON"},
        {"app.info", "{/* note */}", "the arguments of app.info aren't valid JSON"},
        {"app.info", "   ", "the arguments of app.info aren't valid JSON"},
        {"app.info", "[]", "the arguments of app.info must be an object"},
        {"app.info", "null", "the arguments of app.info must be an object"},
        {"app.info", "3", "the arguments of app.info must be an object"},
        {"app.info", "\"text\"", "the arguments of app.info must be an object"},
        {"app.info", "{\"a\":" + std::string(600, '[') + std::string(600, ']') + "}",
         "the arguments of app.info are nested too deeply"},
        {"app.log", "{}", "'text' must be text"},
        {"app.log", "{\"text\":null}", "'text' must be text"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.command) + " " + c.args.substr(0, 20));
        EXPECT_EQ(refusal(c.command, c.args), c.refusal);
    }
}

TEST_F(ApiTest, WritesResultsCompactlyAndEmptyArgumentsAsAnObject) {
    EXPECT_EQ(api.call("app.info", ""), R"({"projectPath":"/projects/film.oxle","version":"1.0.6"})");
    EXPECT_EQ(api.call("app.log", R"({"text":"héllo"})"), "null");
    EXPECT_EQ(host.logged, std::vector<std::string>{"héllo"});
    // Brackets inside texts do not count as nesting.
    EXPECT_EQ(api.call("app.log", R"({"text":")" + std::string(600, '[') + "\"}"), "null");
}

TEST_F(ApiTest, PrefixesErrorsOfTheJsonLibraryWithTheCommand) {
    const std::string text = refusal("project.moveItems", "{}");
    EXPECT_EQ(text.rfind("project.moveItems: ", 0), 0u) << text;
    EXPECT_NE(text.find("items"), std::string::npos) << text;
}

TEST_F(ApiTest, RefusesWithoutADocumentOrHost) {
    api.document = nullptr;
    EXPECT_EQ(refusal("project.items", ""), "the script API has no document");
    api.host = nullptr;
    EXPECT_EQ(refusal("app.alert", R"({"text":"x"})"), "the script API has no host");
}

TEST(ApiCommands, ListsTheTableInByteOrder) {
    const std::vector<std::string> names = Api::commands();
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end()));
    for (const char* name :
         {"app.info", "undo.undo", "project.restore", "footage.relink", "prop.setKeys", "file.exists"}) {
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
    }
}

// The file rule on a folder holding an allowed picture, a differently-cased
// twin, a link to the picture, a link to a folder elsewhere and a picked
// link whose target lies outside.
TEST(ApiFileRule, AllowsExactlyThePickedFiles) {
    TempFolder temp("script_file_rule");
    const std::string picture = writeFile(temp, "dir/pic.PNG", "png");
    writeFile(temp, "dir/pic.png", "another file");
    writeFile(temp, "dir/other.png", "other");
    fs::create_directories(temp.path() / "dir/sub");
    fs::create_directories(temp.path() / "outside/deep");
    const std::string secret = writeFile(temp, "outside/secret.txt", "secret");
    fs::create_symlink(picture, temp.path() / "dir/alias.png");
    fs::create_symlink(temp.path() / "outside/deep", temp.path() / "dir/escape");
    fs::create_symlink(secret, temp.path() / "dir/picked-link");

    Api api;
    api.allowedFiles = {picture, inside(temp, "dir/picked-link"), inside(temp, "dir/new/out.txt")};
    const struct {
        std::string path;
        bool allowed;
    } cases[] = {
        {picture, true},
        {inside(temp, "dir/sub/../pic.PNG"), true},
        {inside(temp, "dir/./pic.PNG"), true},
        {inside(temp, "dir/pic.png"), false},  // another file on a case-sensitive file system
        {inside(temp, "dir/PIC.PNG"), false},  // no such file: names are not folded
        {inside(temp, "dir/other.png"), false},
        {inside(temp, "dir"), false},  // the folder of an allowed file
        {inside(temp, "dir/pic.PNG/x"), false},
        {"dir/pic.PNG", false},  // relative
        {"", false},
        {picture + std::string(1, '\0') + "/../x", false},  // the system would stop reading at the NUL
        {inside(temp, "dir/alias.png"), true},              // a link to the picked picture
        {inside(temp, "dir/escape/../pic.PNG"), false},     // lexically the picture, really outside/pic.PNG
        {secret, true},                                     // the target of the picked link
        {inside(temp, "dir/new/out.txt"), true},            // picked in a save dialog, not made yet
        {inside(temp, "dir/new/../new/out.txt"), true},
        {inside(temp, "dir/new/other.txt"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(api.fileAllowed(c.path), c.allowed);
    }
    api.unrestricted = true;
    EXPECT_TRUE(api.fileAllowed(inside(temp, "dir/other.png")));
    EXPECT_TRUE(api.fileAllowed("relative.txt"));
}

}  // namespace
}  // namespace oxle::script::test
