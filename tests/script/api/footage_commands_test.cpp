/*
 * Checks the footage, proxy and file commands, both by their answers and by what they leave in the
 * host, the document or on disk. Replacing and relinking go through `host`, which records the
 * paths it receives and supplies the relink answer. File commands work on real files in a
 * temporary folder. Setting `api.unrestricted` to false limits commands to the paths in
 * `api.allowedFiles`, and tests that do so also check that refused calls changed nothing.
 */
#include "api_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace oxle::script::test {
namespace {

namespace fs = std::filesystem;

TEST_F(ApiTest, FootageIsReplacedAndRelinkedThroughTheHost) {
    EXPECT_EQ(call("footage.replace", {{"item", kVideo.value}, {"path", "/media/new.mp4"}}), json(nullptr));
    EXPECT_EQ(host.replaced, std::vector<std::string>{"/media/new.mp4"});
    EXPECT_EQ(call("footage.relink", {{"item", kVideo.value}, {"path", "/moved/clip.mp4"}}), json(2));
    // The host's answer is passed on as the result, 2 in the call above, but 0 is turned into a
    // refusal.
    host.relinkAnswer = 0;
    EXPECT_EQ(refusalWith("footage.relink", {{"item", kVideo.value}, {"path", "/moved/clip.mp4"}}),
              "nothing was found at that place");
    EXPECT_EQ(refusalWith("footage.replace", {{"item", kSolid.value}, {"path", "/a"}}), "\"Red Solid\" is no footage");
    EXPECT_EQ(refusalWith("footage.relink", {{"item", 99}, {"path", "/a"}}), "no project item 99");

    api.unrestricted = false;
    api.allowedFiles = {"/picked/clip.mp4"};
    // Emptied so that the checks below prove the refused calls never reached the host.
    host.replaced.clear();
    host.relinked.clear();
    // `rfind` with position 0 can match at the very start or not at all, so a result of 0 means
    // the refusal begins with this text. What follows it isn't compared here.
    EXPECT_EQ(refusalWith("footage.replace", {{"item", kVideo.value}, {"path", "/other/clip.mp4"}})
                  .rfind("this extension may only use files the user picks", 0),
              0u);
    EXPECT_EQ(refusalWith("footage.relink", {{"item", kVideo.value}, {"path", "/other/clip.mp4"}})
                  .rfind("this extension may only use files the user picks", 0),
              0u);
    EXPECT_TRUE(host.replaced.empty());
    EXPECT_TRUE(host.relinked.empty());
    call("footage.replace", {{"item", kVideo.value}, {"path", "/picked/clip.mp4"}});
    EXPECT_EQ(host.replaced, std::vector<std::string>{"/picked/clip.mp4"});
}

// With nothing flagged the answer is an empty array, not null. Later three items are flagged but
// two ids come back, as the solid is skipped.
TEST_F(ApiTest, MissingFootageIsListedInProjectOrder) {
    EXPECT_EQ(call("footage.missing"), json::array());
    host.missing[kSound.value] = true;
    host.missing[kVideo.value] = true;
    host.missing[kSolid.value] = true;  // not footage: never asked about
    EXPECT_EQ(call("footage.missing"), json::parse("[4, 6]"));
}

TEST_F(ApiTest, ProxiesAreMadeForVideosAndRemovedInOneStep) {
    // The kind of item is checked first: the still and the sound are turned away for what they
    // are, while the video gets past that and meets a different refusal.
    EXPECT_EQ(refusalWith("footage.createProxy", {{"item", kStill.value}}), "only videos have proxies");
    EXPECT_EQ(refusalWith("footage.createProxy", {{"item", kSound.value}}), "only videos have proxies");
    EXPECT_EQ(refusalWith("footage.createProxy", {{"item", kVideo.value}}), "Proxies are made in the app");

    EXPECT_EQ(call("footage.removeProxy", {{"item", kVideo.value}}), json(false));
    EXPECT_TRUE(document.undoSteps.empty());
    // Set directly on the model, not by a command, so no undo step is recorded and the one found
    // at the end belongs to the removal.
    auto& footage = std::get<core::FootageData>(document.project.item(kVideo)->data);
    footage.proxy = "/proxies/clip.mov";
    footage.proxyStamp = "stamp";
    EXPECT_EQ(call("footage.removeProxy", {{"item", kVideo.value}}), json(true));
    // Fetched again so that the check doesn't rely on the earlier reference surviving the command.
    // Path and stamp must both be cleared, under a single undo step.
    const auto& after = std::get<core::FootageData>(document.project.item(kVideo)->data);
    EXPECT_EQ(after.proxy, "");
    EXPECT_EQ(after.proxyStamp, "");
    EXPECT_EQ(stepNames(), std::vector<std::string>{"Detach Proxy"});
}

TEST_F(ApiTest, FilesAreReadWrittenAndTested) {
    TempFolder temp("script_file_commands");
    // Neither "a" nor "a/b" exists yet, so the write has to create the folders on the way.
    const std::string deep = inside(temp, "a/b/c.txt");
    // Mixes both kinds of line ending to show that text is stored and read back byte for byte,
    // without newline translation.
    EXPECT_EQ(call("file.write", {{"path", deep}, {"text", "line\r\nnext\n"}}), json(nullptr));
    EXPECT_EQ(platform::readFile(deep), "line\r\nnext\n");
    EXPECT_EQ(call("file.read", {{"path", deep}}), json("line\r\nnext\n"));
    EXPECT_EQ(call("file.exists", {{"path", deep}}), json(true));
    EXPECT_EQ(call("file.exists", {{"path", inside(temp, "a")}}), json(true));
    EXPECT_EQ(call("file.exists", {{"path", inside(temp, "nothing")}}), json(false));

    // The arguments are checked before the file is opened for writing, so a call without text
    // leaves the old content in place.
    EXPECT_EQ(refusalWith("file.write", {{"path", deep}}), "'text' must be text");
    EXPECT_EQ(platform::readFile(deep), "line\r\nnext\n");
    // "a" is a folder: `file.exists` answers true for it, but it can be neither written nor read
    // as a file.
    EXPECT_EQ(refusalWith("file.write", {{"path", inside(temp, "a")}, {"text", "x"}}),
              "can't write " + inside(temp, "a"));
    EXPECT_EQ(refusalWith("file.read", {{"path", inside(temp, "nothing")}}), "can't read " + inside(temp, "nothing"));
    EXPECT_EQ(refusalWith("file.read", {{"path", inside(temp, "a")}}), "can't read " + inside(temp, "a"));

    // The bytes 0xff and 0xfe never occur in UTF-8, so this file can be opened but its content is
    // refused as text.
    const std::string binary = writeFile(temp, "bad.bin", "ok \xff\xfe");
    EXPECT_EQ(refusalWith("file.read", {{"path", binary}}).rfind("file.read: ", 0), 0u);
}

TEST_F(ApiTest, RestrictedFileCommandsTouchOnlyPickedFiles) {
    TempFolder temp("script_restricted_files");
    const std::string picked = writeFile(temp, "picked.txt", "mine");
    const std::string other = writeFile(temp, "other.txt", "theirs");
    api.unrestricted = false;
    api.allowedFiles = {picked};
    const std::string refused =
        "this extension may only use files the user picks (it needs the \"files\" permission in its manifest): ";
    EXPECT_EQ(refusalWith("file.read", {{"path", other}}), refused + other);
    EXPECT_EQ(refusalWith("file.write", {{"path", other}, {"text", "x"}}), refused + other);
    // Existence is guarded as well. "other.txt" exists and "new.txt" doesn't, yet both get the
    // same wording, so the refusal doesn't reveal which files are there.
    EXPECT_EQ(refusalWith("file.exists", {{"path", other}}), refused + other);
    EXPECT_EQ(refusalWith("file.exists", {{"path", inside(temp, "new.txt")}}), refused + inside(temp, "new.txt"));
    // Read past the command layer, straight from disk, to show that the refused write didn't touch
    // the file.
    EXPECT_EQ(platform::readFile(other), "theirs");
    EXPECT_FALSE(fs::exists(inside(temp, "new.txt")));

    // The picked path opens both reading and writing, with `unrestricted` still false.
    EXPECT_EQ(call("file.read", {{"path", picked}}), json("mine"));
    call("file.write", {{"path", picked}, {"text", "changed"}});
    EXPECT_EQ(platform::readFile(picked), "changed");
}

}  // namespace
}  // namespace oxle::script::test
