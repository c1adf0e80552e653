/*
 * Runs findMovedFiles over small real folder trees and compares its answer, a map from missing
 * paths to files found, with what should be there. A path without a match must be absent from the
 * map, which comparing whole maps checks. The fixture gives each test its own folder and hands
 * back full paths from file(), so expected answers can be written in the same form the search
 * returns.
 */
#include "core/file/relink.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace oxle::core {
namespace {

namespace fs = std::filesystem;

// A folder tree under the test's temporary folder, removed afterwards.
class Relink : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        root_ = fs::path(::testing::TempDir()) / ("relink-" + std::to_string(::getpid()) + "-" +
                                                  ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A run that was cut short may have left a folder of the same name behind.
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    void TearDown() override {
        std::error_code ec;
        // Access has to come back before the removal, since a folder without permissions cannot be
        // listed and emptied. The error code overloads keep a failed cleanup from throwing.
        for (const fs::path& locked : locked_) fs::permissions(locked, fs::perms::owner_all, ec);
        fs::remove_all(root_, ec);
    }

    std::string file(const std::string& relative) {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
        return path.string();
    }
    std::string dir(const std::string& relative) {
        fs::create_directories(root_ / relative);
        return (root_ / relative).string();
    }
    // Put the files in place before calling this, because nothing can be created in the folder
    // afterwards.
    void lock(const std::string& relative) {
        fs::permissions(root_ / relative, fs::perms::none);
        locked_.push_back(root_ / relative);
    }
    std::string root() const { return root_.string(); }

private:
    fs::path root_;
    std::vector<fs::path> locked_;
};

using Answer = std::map<std::string, std::string>;

TEST_F(Relink, NothingWantedNeedsNoFolder) {
    EXPECT_TRUE(findMovedFiles({}, "/no/such/folder", 200000).empty());
    // A folder that does not exist gives an empty answer, not an exception.
    EXPECT_TRUE(findMovedFiles({"/old/a.mov"}, root() + "/missing", 200000).empty());
}

TEST_F(Relink, LongestSharedFolderTailWins) {
    const std::string trip = file("Users/me/Projects/Trip/Day1/clip.mov");
    file("Users/me/Backup/Day1/clip.mov");
    const std::string upper = file("x/DAY2/shot.mov");
    file("y/shot.mov");
    // Folders are compared from the file name backwards: the first clip shares Day1, Trip and
    // Projects with the missing path, the backup only Day1. Folder names ignore case, so DAY2
    // matches day2 and beats y, which shares nothing.
    const Answer answer = findMovedFiles(
        {"/Volumes/Old/Projects/Trip/Day1/clip.mov", "/old/day2/shot.mov", "/old/gone.mov"}, root(), 200000);
    EXPECT_EQ(answer, (Answer{{"/Volumes/Old/Projects/Trip/Day1/clip.mov", trip}, {"/old/day2/shot.mov", upper}}));
}

TEST_F(Relink, TiesGoToTheFileMetFirst) {
    file("a/same/take.wav");
    file("b/same/take.wav");
    std::string first;
    // Both files share one folder name with the missing path. The order of a directory walk is
    // unspecified, so the expected winner is taken from a walk of the same tree and not assumed to
    // be the one in a.
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root())) {
        if (e.is_regular_file()) {
            first = e.path().string();
            break;
        }
    }
    const Answer answer = findMovedFiles({"/old/same/take.wav"}, root(), 200000);
    EXPECT_EQ(answer, (Answer{{"/old/same/take.wav", first}}));
}

TEST_F(Relink, TwoMissingPathsOfOneNameEachGetTheirBest) {
    const std::string red = file("red/pic.png");
    const std::string blue = file("blue/pic.png");
    const Answer answer = findMovedFiles({"/old/blue/pic.png", "/old/red/pic.png", "/other/pic.png"}, root(), 200000);
    ASSERT_EQ(answer.size(), 3u);
    EXPECT_EQ(answer.at("/old/blue/pic.png"), blue);
    EXPECT_EQ(answer.at("/old/red/pic.png"), red);
    // No folder name matches here, so either file will do. Two files answer three paths, which
    // means a file is not used up by its first match.
    EXPECT_TRUE(answer.at("/other/pic.png") == red || answer.at("/other/pic.png") == blue);
}

TEST_F(Relink, FileNamesFoldOnlyAsciiCase) {
    const std::string photo = file("photo.jpg");
    const std::string summer = file("été.png");
    const Answer answer = findMovedFiles({"/old/PHOTO.JPG", "/old/ÉTÉ.png", "/old/été.PNG"}, root(), 200000);
    // É and é differ outside ASCII and do not match, so "ÉTÉ.png" gets no answer, while "été.PNG"
    // differs only in its ASCII ending and does.
    EXPECT_EQ(answer, (Answer{{"/old/PHOTO.JPG", photo}, {"/old/été.PNG", summer}}));
}

TEST_F(Relink, LinksToFilesCountLinksToFoldersDoNot) {
    // The target folder lies beside the test's root, so its files can be reached only through
    // links. TearDown does not cover it, hence the removal below.
    const fs::path outside = fs::path(root()).parent_path() / (fs::path(root()).filename().string() + "-outside");
    fs::create_directories(outside);
    std::ofstream(outside / "hidden.mov") << "x";
    std::ofstream(outside / "real.mov") << "x";
    fs::create_directory_symlink(outside, fs::path(root()) / "linked");
    fs::create_symlink(outside / "real.mov", fs::path(root()) / "alias.mov");
    fs::create_symlink(outside / "nothing.mov", fs::path(root()) / "broken.mov");
    const Answer answer = findMovedFiles({"/old/hidden.mov", "/old/alias.mov", "/old/broken.mov"}, root(), 200000);
    fs::remove_all(outside);
    // A link to a file is answered with the link's own path, not its target's. The broken link is
    // left out, as is hidden.mov behind the folder link.
    EXPECT_EQ(answer, (Answer{{"/old/alias.mov", root() + "/alias.mov"}}));
}

TEST_F(Relink, StopsAtTheEntryLimit) {
    const std::string only = file("one/f.txt");
    // "one" is the folder's only entry, "one/f.txt" the second.
    EXPECT_TRUE(findMovedFiles({"/old/f.txt"}, root(), 0).empty());
    // Folders use up the limit just as files do: "one" takes the single entry allowed, and the
    // file is never reached.
    EXPECT_TRUE(findMovedFiles({"/old/f.txt"}, root(), 1).empty());
    EXPECT_EQ(findMovedFiles({"/old/f.txt"}, root(), 2), (Answer{{"/old/f.txt", only}}));
    // Searching from inside "one" makes the file the first entry, so a limit of 1 is enough.
    EXPECT_EQ(findMovedFiles({"/old/f.txt"}, root() + "/one", 1), (Answer{{"/old/f.txt", only}}));
}

TEST_F(Relink, AnswersInLexicallyNormalForm) {
    const std::string clip = file("sub/clip.mov");
    // The doubled slash, the ".." and the final "." must all be gone from the answer, which has to
    // equal the plain path from file().
    const Answer answer = findMovedFiles({"/old/clip.mov"}, root() + "//sub/../sub/.", 200000);
    EXPECT_EQ(answer, (Answer{{"/old/clip.mov", clip}}));
}

TEST_F(Relink, SkipsFoldersItMayNotOpen) {
    const std::string open = file("open/a.mov");
    file("closed/b.mov");
    dir("closed");
    lock("closed");
    // The superuser can open the folder regardless, so the result would differ. TearDown still
    // runs after a skip and unlocks it.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
    const Answer answer = findMovedFiles({"/old/a.mov", "/old/b.mov"}, root(), 200000);
    // The locked folder costs only its own file; the search goes on and still finds a.mov.
    EXPECT_EQ(answer, (Answer{{"/old/a.mov", open}}));
}

}  // namespace
}  // namespace oxle::core
