// Trimming cache folders by age, budget and free space.
#include "platform/cache_trim.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>

#include "platform/session_log.h"
#include "temp_folder.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace oxle::platform {
namespace {

constexpr std::uint64_t kKB = 1'024;
// Zero bytes of free space are always available, so with this value only age and budget decide
// what goes.
constexpr std::uint64_t kNoFreeSpaceNeeded = 0;

// A file of `bytes` bytes last written `age` ago.
void makeFile(const fs::path& file, std::uint64_t bytes, fs::file_time_type::duration age) {
    // The temporary stream closes at the end of its statement, before the time is set. A later
    // flush would otherwise replace the chosen age with the current time.
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << std::string(bytes, 'x');
    fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

class CacheTrim : public ::testing::Test {
protected:
    TempFolder folder{"cache_trim"};
    std::string dir() const { return folder.path().string(); }
    bool has(const char* name) const { return fs::exists(folder.path() / name); }
};

TEST_F(CacheTrim, AbandonedTemporaryFilesGoEvenWithinBudget) {
    makeFile(folder.path() / "a.tmp", 3 * kKB, 2h);
    makeFile(folder.path() / "b.part", 5 * kKB, 10min);
    makeFile(folder.path() / "c.part", 2 * kKB, 90min);
    makeFile(folder.path() / "d.bin", 1 * kKB, 48h);
    // The 11 KB in all are far below the budget, so only age and name count: a.tmp and c.part go,
    // 3 + 2 = 5 KB. b.part is too recent, and d.bin stays despite being oldest because it has no
    // temporary name.
    EXPECT_EQ(limitFolder(dir(), 1'000 * kKB, kNoFreeSpaceNeeded), 5 * kKB);
    EXPECT_FALSE(has("a.tmp"));
    EXPECT_TRUE(has("b.part"));
    EXPECT_FALSE(has("c.part"));
    EXPECT_TRUE(has("d.bin"));
}

TEST_F(CacheTrim, OverBudgetRemovesOldestFirstWithFoldersAsAWhole) {
    // 600 KB in all against a 500 KB budget; the oldest entry is a 300 KB folder.
    makeFile(folder.path() / "old/part1", 100 * kKB, 5h);
    makeFile(folder.path() / "old/deeper/part2", 200 * kKB, 1min);
    // Creating entries inside a folder renews its write time, so it is set back last. The
    // one-minute-old part2 does not protect the folder.
    fs::last_write_time(folder.path() / "old", fs::file_time_type::clock::now() - 5h);
    makeFile(folder.path() / "middle.ocf", 200 * kKB, 3h);
    makeFile(folder.path() / "new.ocf", 100 * kKB, 1h);
    makeFile(folder.path() / "gone.tmp", 10 * kKB, 3h);
    // The abandoned 10 KB go first. The remaining 600 KB exceed 500, so the 300 KB folder follows;
    // 300 KB then fit, and 10 + 300 = 310 KB were removed.
    EXPECT_EQ(limitFolder(dir(), 500 * kKB, kNoFreeSpaceNeeded), 310 * kKB);
    EXPECT_FALSE(has("old"));
    EXPECT_TRUE(has("middle.ocf"));
    EXPECT_TRUE(has("new.ocf"));
}

TEST_F(CacheTrim, TooLittleFreeSpaceRemovesOldestFirstUntilNoneIsLeft) {
    makeFile(folder.path() / "one", 4 * kKB, 3h);
    makeFile(folder.path() / "two", 4 * kKB, 2h);
    makeFile(folder.path() / "fresh.tmp", 4 * kKB, 1min);  // in use: a candidate like any other
    // No disk can have this much free, so removal ends only when nothing is left: 3 x 4 = 12 KB.
    EXPECT_EQ(limitFolder(dir(), 1'000 * kKB, std::numeric_limits<std::uint64_t>::max()), 12 * kKB);
    EXPECT_TRUE(fs::is_empty(folder.path()));
}

TEST_F(CacheTrim, AFileMarkedUsedGoesLast) {
    makeFile(folder.path() / "first", 10 * kKB, 4h);
    makeFile(folder.path() / "second", 10 * kKB, 3h);
    makeFile(folder.path() / "third", 10 * kKB, 2h);
    // The mark makes the oldest file the newest. The order becomes second, third, first, and a 10
    // KB budget for 30 KB removes the first two of these.
    touchUsed((folder.path() / "first").string());
    touchUsed((folder.path() / "not-there").string());  // ignored
    EXPECT_EQ(limitFolder(dir(), 10 * kKB, kNoFreeSpaceNeeded), 20 * kKB);
    EXPECT_TRUE(has("first"));
    EXPECT_FALSE(has("second"));
    EXPECT_FALSE(has("third"));
    EXPECT_FALSE(has("not-there"));
}

TEST_F(CacheTrim, AMissingFolderRemovesNothing) {
    // A zero budget would remove whatever was found, so a result of 0 means there was nothing to
    // work on.
    EXPECT_EQ(limitFolder((folder.path() / "missing").string(), 0, kNoFreeSpaceNeeded), 0u);
    EXPECT_EQ(limitFolder("", 0, kNoFreeSpaceNeeded), 0u);
}

TEST_F(CacheTrim, LinksCountAsNothingAndTheirTargetsStay) {
    makeFile(folder.path() / "outside/precious", 50 * kKB, 5h);
    fs::create_directories(folder.path() / "cache");
    fs::create_directory_symlink(folder.path() / "outside", folder.path() / "cache/link");
    makeFile(folder.path() / "cache/entry", 10 * kKB, 1h);
    // Even with a zero budget only the 10 KB entry is counted, not the 50 KB that can be reached
    // through the link.
    EXPECT_EQ(limitFolder((folder.path() / "cache").string(), 0, kNoFreeSpaceNeeded), 10 * kKB);
    EXPECT_TRUE(fs::exists(folder.path() / "outside/precious"));
}

TEST_F(CacheTrim, StartUpTrimmingLogsWhatWent) {
    const std::string prefDir = dir() + "/";
    // Both files are abandoned temporaries by name and age, so they go whatever the budgets are: 2
    // + 1 = 3 MB.
    makeFile(folder.path() / "cache/voice/take.part", 2 * 1'048'576, 2h);
    makeFile(folder.path() / "cache/materials/wood.tmp", 1 * 1'048'576, 2h);
    diag::start(prefDir + "logs");
    EXPECT_EQ(trimCaches(prefDir), 3u * 1'048'576);
    EXPECT_EQ(trimCaches(prefDir), 0u);  // nothing more to remove, nothing logged
    // The log is stopped before its files are read, so the text searched below is no longer being
    // written.
    diag::stop();
    std::string text;
    for (const auto& entry : fs::directory_iterator(folder.path() / "logs")) text += readFile(entry.path());
    EXPECT_NE(text.find("] caches: 3 MB of old cache files removed\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("caches: 0 MB"), std::string::npos);
}

}  // namespace
}  // namespace oxle::platform
