// Shadow copies of libraries under development, the private folder they go
// into, and the check for rebuilt libraries.
#include "oxp/shadow_copies.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "oxp/packages.h"
#include "platform/temp_folder.h"

namespace oxle::oxp {
namespace {

namespace fs = std::filesystem;
using platform::TempFolder;

// Returns the path as a string, the form shadowCopies takes and changedLibraries reports, so
// results compare with it directly. The bytes need not form a loadable library, since no case here
// loads a copy.
std::string library(const fs::path& folder, const std::string& name, const std::string& bytes) {
    fs::create_directories(folder);
    EXPECT_TRUE(writeFile(folder / name, bytes, false));
    return (folder / name).string();
}

// lstat reads the entry itself and does not follow a link. The mask drops the file type bits, so a
// private folder's 040700 comes back as 0700. If lstat fails, the zeroed status gives 0 alongside
// the failed expectation.
mode_t modeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0);
    return status.st_mode & 07777;
}

// changedLibraries() takes no folder, so its list is not tied to one case. Counting a single path
// ignores other entries and also shows how often that path is reported.
long count(const std::vector<std::string>& paths, const std::string& path) {
    return std::count(paths.begin(), paths.end(), path);
}

TEST(ShadowCopies, CopiesLibrariesOfTheSameNameApart) {
    TempFolder sandbox("oxp_shadow_apart");
    // Neither "tmp" nor "Shadows" exists yet, so the call has to create both levels.
    const fs::path folder = sandbox.path() / "tmp" / "Shadows";
    // The two sources share a file name but are built differently, so the byte comparison below
    // shows that each copy came from its own source.
    const std::string one = library(sandbox.path() / "one", "fx.so", readFile(OXP_TEST_PLUGIN));
    const std::string two = library(sandbox.path() / "two", "fx.so", readFile(OXP_TEST_NO_ENTRY));
    const std::vector<std::string> copies = shadowCopies({one, two}, folder.string());
    ASSERT_EQ(copies.size(), 2u);
    for (std::size_t i = 0; i < 2; ++i) {
        const std::string& source = i == 0 ? one : two;
        SCOPED_TRACE(source);
        EXPECT_NE(copies[i], source);
        // Both copies carry the prefix 0, although the second source is at index 1: the number is
        // not the place in the list. Their differing parent folders keep them apart.
        EXPECT_EQ(fs::path(copies[i]).filename(), "0-fx.so");
        EXPECT_EQ(fs::path(copies[i]).parent_path().parent_path(), folder);
        // symlink_status does not follow links, so a link back to the source would fail here even
        // though it reads as the same bytes.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(copies[i])));
        EXPECT_TRUE(readFile(copies[i]) == readFile(source));
    }
    EXPECT_NE(fs::path(copies[0]).parent_path(), fs::path(copies[1]).parent_path());
    EXPECT_EQ(modeOf(folder), 0700u);

    // The next start replaces the copy under the same name.
    EXPECT_EQ(shadowCopies({one}, folder.string()), std::vector<std::string>{copies[0]});
}

TEST(ShadowCopies, LoadsFromTheSourceWhenNoCopyCanBeMade) {
    TempFolder sandbox("oxp_shadow_fallback");
    const std::string source = library(sandbox.path() / "src", "fx.so", "library");
    const std::string missing = (sandbox.path() / "src" / "missing.so").string();
    const fs::path folder = sandbox.path() / "Shadows";
    const std::vector<std::string> copies = shadowCopies({missing, source}, folder.string());
    ASSERT_EQ(copies.size(), 2u);
    // The result keeps one entry per source in the order given. A source that cannot be copied
    // yields its own path, and the next one is still copied.
    EXPECT_EQ(copies[0], missing);
    EXPECT_NE(copies[1], source);
    EXPECT_EQ(readFile(copies[1]), "library");
    const std::string file = library(sandbox.path(), "a file", "not a folder");
    // A regular file stands first where the parent folder should be, then where the folder itself
    // should be. Neither can become a folder, so both calls hand back the source.
    EXPECT_EQ(shadowCopies({source}, file + "/Shadows"), std::vector<std::string>{source});
    EXPECT_EQ(shadowCopies({source}, file), std::vector<std::string>{source});
}

TEST(ShadowCopies, NeverWritesThroughALinkOrIntoAForeignFolder) {
    TempFolder sandbox("oxp_shadow_links");
    const std::string source = library(sandbox.path() / "src", "fx.so", "library");
    const std::string victim = library(sandbox.path() / "victim", "file", "untouched");
    const fs::path folder = sandbox.path() / "Shadows";

    // A link planted at the copy's name.
    const fs::path copy = shadowCopies({source}, folder.string())[0];
    // The second call has the same source and folder, so it aims at this very name. Writing
    // through the link would leave "library" in the victim file.
    fs::remove(copy);
    fs::create_symlink(victim, copy);
    const fs::path again = shadowCopies({source}, folder.string())[0];
    EXPECT_EQ(readFile(victim), "untouched");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(again)));
    EXPECT_EQ(readFile(again), "library");

    // The folder itself a link to someone's folder.
    const fs::path linked = sandbox.path() / "Linked";
    fs::create_symlink(victim, linked);
    EXPECT_EQ(shadowCopies({source}, linked.string()), std::vector<std::string>{source});
    fs::remove(linked);
    // This link leads to a real folder of the same user, so a check that followed it would find
    // nothing wrong. The refusal has to come from looking at the link itself.
    fs::create_directory_symlink(fs::path(victim).parent_path(), linked);
    EXPECT_EQ(shadowCopies({source}, linked.string()), std::vector<std::string>{source});
    // A default-made iterator marks the end, so the distance is the number of entries. One means
    // only the victim file is there and no copy was added.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(victim).parent_path()), fs::directory_iterator()), 1);

    // A folder of ours that others could write into is made private.
    const fs::path open = sandbox.path() / "Open";
    // The mode is set in a separate step because the umask cuts the one used at creation: with
    // 022, 0777 would become 0755.
    fs::create_directory(open);
    ::chmod(open.c_str(), 0777);
    EXPECT_NE(shadowCopies({source}, open.string())[0], source);
    EXPECT_EQ(modeOf(open), 0700u);

    // A folder of another owner.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder another owner";
    // Giving a folder away needs root, and the skip above ends the whole case, so checks that work
    // for ordinary users must come before it.
    const fs::path foreign = sandbox.path() / "Foreign";
    fs::create_directory(foreign);
    ::chmod(foreign.c_str(), 0700);
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    // The mode is already 0700 and root could write here anyway, so only the owner can be the
    // reason for the refusal.
    EXPECT_EQ(shadowCopies({source}, foreign.string()), std::vector<std::string>{source});
    EXPECT_TRUE(fs::is_empty(foreign));
}

TEST(ShadowCopies, ReportsRebuiltLibrariesOncePerCopy) {
    TempFolder sandbox("oxp_shadow_changed");
    const fs::path folder = sandbox.path() / "Shadows";
    const std::string touched = library(sandbox.path() / "a", "fx.so", "a");
    const std::string kept = library(sandbox.path() / "b", "fx.so", "b");
    const std::string deleted = library(sandbox.path() / "c", "fx.so", "c");
    // Each copy made is recorded separately. With the next call, touched has two records while
    // kept and deleted have one each, which is why touched is counted twice below.
    shadowCopies({touched, kept, deleted}, folder.string());
    shadowCopies({touched}, folder.string());
    EXPECT_EQ(count(changedLibraries(), touched), 0);

    // Only the time moves and the bytes stay "a", so a new write time alone marks a library as
    // rebuilt. Ten seconds also shows on file systems with coarse time stamps.
    fs::last_write_time(touched, fs::last_write_time(touched) + std::chrono::seconds(10));
    fs::remove(deleted);
    const std::vector<std::string> changed = changedLibraries();
    EXPECT_EQ(count(changed, touched), 2);
    EXPECT_EQ(count(changed, kept), 0);
    EXPECT_EQ(count(changed, deleted), 0);

    // A library that could not be copied is not watched.
    const std::string missing = (sandbox.path() / "missing.so").string();
    shadowCopies({missing}, folder.string());
    library(sandbox.path(), "missing.so", "built later");
    EXPECT_EQ(count(changedLibraries(), missing), 0);
}

TEST(ShadowCopies, AnEmptyListRecordsNothing) {
    TempFolder sandbox("oxp_shadow_empty");
    // Earlier cases in the same process may have left records, so the list is compared with its
    // former state and not expected to be empty.
    const std::vector<std::string> before = changedLibraries();
    EXPECT_TRUE(shadowCopies({}, (sandbox.path() / "Shadows").string()).empty());
    EXPECT_EQ(changedLibraries(), before);
    EXPECT_FALSE(fs::exists(sandbox.path() / "Shadows"));
}

TEST(ShadowCopies, CopyAndCheckFromSeveralThreads) {
    TempFolder sandbox("oxp_shadow_threads");
    const fs::path folder = sandbox.path() / "Shadows";
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The source path lives for one turn of the loop only, so the thread must capture it by
        // value.
        const std::string source = library(sandbox.path() / std::to_string(t), "fx.so", "library");
        threads.emplace_back([source, folder] {
            for (int i = 0; i < 5; ++i) {
                // A failed copy would hand back the source, so inequality shows that each one
                // succeeded while other threads used the same shadow folder.
                EXPECT_NE(shadowCopies({source}, folder.string())[0], source);
                changedLibraries();
            }
        });
    }
    // Joining comes before the sandbox goes out of scope, as the threads still use its files.
    // Destroying a joinable std::thread would also end the program.
    for (std::thread& thread : threads) thread.join();
}

TEST(ShadowCopies, FolderNameCarriesTheUser) {
    const fs::path folder = shadowFolder();
    EXPECT_EQ(folder.filename(), "Oxle Zenthary Plug-ins-" + std::to_string(::geteuid()));
    EXPECT_EQ(folder.parent_path(), fs::temp_directory_path());
}

}  // namespace
}  // namespace oxle::oxp
