/*
 * Exercises a disk cache of rendered frames against a real temporary folder, checking both what
 * the cache reports and which files exist afterwards. Stores and loads are handed to a worker, so
 * the tests queue work, wait with waitIdle and only then look at files, counts or loaded frames.
 * Restarts are played out by destroying one cache and opening another on the same folder, which
 * must rebuild its index from the files alone. Damaged, foreign and missing files are planted by
 * hand, and budgets and free-space readings are chosen to the byte to pin down what gets evicted.
 */
#include "render/cache/disk_cache.h"

#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace oxle::render {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using Frames = std::vector<std::pair<std::int64_t, std::uint64_t>>;

constexpr std::uint64_t kDiskCacheGiB = 1'073'741'824;
// A floor of 0 is met by every free-space reading, so tests that use it evict by budget alone.
constexpr std::uint64_t kNoFloor = 0;
// Upper limit for each waitIdle call, so that a stuck worker fails the test instead of hanging it.
constexpr auto kBound = std::chrono::seconds(20);

// Builds a frame of 4 bytes per pixel filled with a pattern that repeats every 29 bytes: seed 1
// gives 1 to 29, then 1 again. Equal arguments give equal pixels, and another seed gives different
// ones, so a test can tell which of two frames was kept.
std::shared_ptr<const CachedFrame> diskCacheFrameOf(std::int32_t width, std::int32_t height, std::uint8_t seed = 1) {
    auto frame = std::make_shared<CachedFrame>();
    frame->width = width;
    frame->height = height;
    // The cast comes first so that the whole product is computed in size_t rather than in 32 bits.
    frame->pixels.resize(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < frame->pixels.size(); ++i) frame->pixels[i] = static_cast<std::uint8_t>(seed + i % 29);
    return frame;
}

// Fixes the composition at 3 and the resolution at 0, which is why most tests list their frames
// with framesOf(3, 0, salt) and expect pairs ending in hash 7.
FrameKey diskCacheKey(std::int64_t frame, std::uint64_t hash = 7) { return FrameKey{3, 0, frame, hash}; }

// Spells the file name independently of the cache, so tests can find, replace or plant the file of
// a given key. Hash and salt are padded to 16 lower-case hex digits; the other numbers are plain
// decimal and may be negative where the type allows it.
std::string nameOf(const FrameKey& k, std::uint64_t salt) {
    // The longest possible name has 96 characters, with 20 for the composition, 11 for the
    // resolution and 20 for the frame, so 128 never truncates.
    char name[128];
    std::snprintf(name, sizeof name, "c%llu-r%d-f%lld-h%016llx-s%016llx.ocf", static_cast<unsigned long long>(k.comp),
                  k.resolution, static_cast<long long>(k.frame), static_cast<unsigned long long>(k.hash),
                  static_cast<unsigned long long>(salt));
    return name;
}

// Lists the direct entries of the folder, including subfolders and links, so a comparison with an
// exact set also catches leftover temporary files.
std::set<std::string> filesIn(const fs::path& folder) {
    std::set<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) names.insert(entry.path().filename());
    return names;
}

void writeFile(const fs::path& path, const Bytes& bytes) {
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before a cache opens the folder.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// Gives each test its own folder, named after the test, and helpers that open a cache on it. Tests
// may open several caches on the folder in turn.
class DiskCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = oxle::testing::processTempFolder("oxle-disk-cache-") /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Clears what an earlier run left behind. The folder is not created again here, so a test
        // that plants files before opening a cache has to create it first.
        fs::remove_all(folder_);
    }

    std::unique_ptr<DiskCache> open(std::uint64_t budget = kDiskCacheGiB, std::uint64_t minFree = kNoFloor,
                                    DiskCache::FreeSpace probe = {}) {
        return std::make_unique<DiskCache>(folder_.string(), budget, minFree, std::move(probe));
    }

    // Stores each frame under its key and waits until all are on disk.
    void storeAll(DiskCache& cache, const std::vector<FrameKey>& keys, std::uint64_t salt = 0) {
        for (const FrameKey& k : keys) cache.store(k, salt, diskCacheFrameOf(8, 4));
        ASSERT_TRUE(cache.waitIdle(kBound));
    }

    // Runs one request to its end and returns everything loaded so far, which includes results of
    // earlier requests nobody took. It uses EXPECT because ASSERT cannot be used in a function
    // that returns a value.
    std::vector<DiskCache::Loaded> load(DiskCache& cache, const FrameKey& k, std::uint64_t salt = 0) {
        EXPECT_TRUE(cache.request(k, salt));
        EXPECT_TRUE(cache.waitIdle(kBound));
        return cache.takeLoaded();
    }

    fs::path folder_;
};

TEST_F(DiskCacheTest, NamesFilesByKeyAndSaltAndFindsThemAgain) {
    struct Case {
        FrameKey key;
        std::uint64_t salt;
        const char* name;
    };
    // Covers an ordinary key (31 is 1f), negative numbers with an all-ones hash, and the limits of
    // the integer types, where a wrong sign or width in formatting or parsing would show.
    const Case cases[] = {
        {{12, 0, 48, 31}, 2, "c12-r0-f48-h000000000000001f-s0000000000000002.ocf"},
        {{0, -3, -7, ~0ull}, 0, "c0-r-3-f-7-hffffffffffffffff-s0000000000000000.ocf"},
        {{std::numeric_limits<std::uint64_t>::max(), std::numeric_limits<std::int32_t>::max(),
          std::numeric_limits<std::int64_t>::min(), 0xabc},
         0x0123456789abcdef,
         "c18446744073709551615-r2147483647-f-9223372036854775808-h0000000000000abc-s0123456789abcdef.ocf"},
    };
    std::set<std::string> expected;
    {
        auto cache = open();
        for (const Case& c : cases) {
            cache->store(c.key, c.salt, diskCacheFrameOf(2, 2));
            expected.insert(c.name);
        }
        ASSERT_TRUE(cache->waitIdle(kBound));
        EXPECT_EQ(cache->count(), 3u);
    }
    EXPECT_EQ(filesIn(folder_), expected);
    // The first cache is gone by now, so everything the second one reports must come from the file
    // names.
    auto cache = open();
    EXPECT_EQ(cache->count(), 3u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cache->framesOf(c.key.comp, c.key.resolution, c.salt), (Frames{{c.key.frame, c.key.hash}}));
        EXPECT_EQ(cache->framesOf(c.key.comp, c.key.resolution, c.salt + 1), Frames{});
    }
}

TEST_F(DiskCacheTest, FrameComesBackByteIdenticalAfterARestart) {
    const auto frame = diskCacheFrameOf(33, 17, 9);
    std::uint64_t bytes = 0;
    {
        auto cache = open();
        cache->store(diskCacheKey(5), 4, frame);
        ASSERT_TRUE(cache->waitIdle(kBound));
        bytes = cache->bytes();
        // bytes() counts the length of the file on disk, header included, and not the size of the
        // raw pixels.
        EXPECT_EQ(bytes, fs::file_size(folder_ / nameOf(diskCacheKey(5), 4)));
    }
    auto cache = open();
    EXPECT_EQ(cache->bytes(), bytes);
    // The salt is part of the identity: the same key under salt 3 is unknown although it is stored
    // under salt 4.
    EXPECT_FALSE(cache->request(diskCacheKey(5), 3));  // another salt
    const std::vector<DiskCache::Loaded> loaded = load(*cache, diskCacheKey(5), 4);
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].id, (DiskCache::Id{diskCacheKey(5), 4}));
    ASSERT_NE(loaded[0].frame, nullptr);
    EXPECT_EQ(loaded[0].frame->width, 33);
    EXPECT_EQ(loaded[0].frame->height, 17);
    EXPECT_EQ(loaded[0].frame->pixels, frame->pixels);
    // Once the frame is delivered the request is over, and taking the results empties the list.
    // The file itself stays indexed.
    EXPECT_FALSE(cache->requested(diskCacheKey(5), 4));
    EXPECT_TRUE(cache->takeLoaded().empty());
    EXPECT_EQ(cache->count(), 1u);
}

TEST_F(DiskCacheTest, UseOrderSurvivesARestart) {
    std::uint64_t size = 0;
    {
        auto cache = open();
        storeAll(*cache, {diskCacheKey(1), diskCacheKey(2), diskCacheKey(3)});
        size = cache->bytes() / 3;
    }
    // Written in the order 1, 2, 3; then frame 1 is read, which makes it the newest.
    const auto now = fs::file_time_type::clock::now();
    // Sets the times explicitly, because three quick writes could share one timestamp. Frames 1, 2
    // and 3 become 30, 20 and 10 seconds old, so a read happening now makes frame 1 newer than all
    // of them.
    for (int i = 1; i <= 3; ++i)
        fs::last_write_time(folder_ / nameOf(diskCacheKey(i), 0), now - std::chrono::seconds(40 - 10 * i));
    {
        auto cache = open();
        ASSERT_NE(load(*cache, diskCacheKey(1)).at(0).frame, nullptr);
    }
    // Three files need 3 * size, one more than this budget holds. The order of use is now 2, 3, 1,
    // so opening the cache evicts frame 2. Had the read not been recorded on disk, frame 1 would
    // go instead.
    auto cache = open(2 * size);
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{1, 7}, {3, 7}}));
    EXPECT_FALSE(fs::exists(folder_ / nameOf(diskCacheKey(2), 0)));
}

// Plants one bad file beside a valid one and loads the bad one. Each case must give a null frame
// and the expected fault, and must remove the bad file without touching its neighbour.
TEST_F(DiskCacheTest, BadFilesAreDeletedOnLoadAndYieldNull) {
    const Bytes valid = encodeFrameFile(*diskCacheFrameOf(6, 5));
    // The header takes 16 bytes: four of magic and three 32-bit numbers. The compressed data
    // follows.
    const Bytes data(valid.begin() + 16, valid.end());
    // Builds a file with a correct magic and freely chosen header numbers, each written lowest
    // byte first: 120 becomes 78 00 00 00.
    const auto withHeader = [&](std::uint32_t width, std::uint32_t height, std::uint32_t raw, const Bytes& rest) {
        Bytes file{'O', 'C', 'F', '1'};
        for (const std::uint32_t v : {width, height, raw}) {
            for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        }
        file.insert(file.end(), rest.begin(), rest.end());
        return file;
    };
    Bytes flipped = valid;
    flipped[16 + data.size() / 2] ^= 0x01;
    Bytes wrongMagic = valid;
    wrongMagic[0] = 'X';
    // A zstd frame that declares 32767 x 32767 x 4 bytes of content and holds one.
    constexpr std::uint32_t kClaim = 32'767u * 32'767u * 4u;
    const Bytes claim{0x28,
                      0xb5,
                      0x2f,
                      0xfd,
                      0xa4,
                      static_cast<std::uint8_t>(kClaim),
                      static_cast<std::uint8_t>(kClaim >> 8),
                      static_cast<std::uint8_t>(kClaim >> 16),
                      static_cast<std::uint8_t>(kClaim >> 24),
                      0x09,
                      0,
                      0,
                      0x55,
                      0,
                      0,
                      0,
                      0};
    struct Case {
        const char* label;
        Bytes file;
        FrameFileFault fault;
    };
    // A 6 x 5 frame has 120 raw bytes, so 121 contradicts the header's own dimensions. In the 0 x
    // 0 case the numbers do agree, and it must be refused all the same. A bare 16-byte header
    // counts as Short, because no data follows it.
    const Case cases[] = {
        {"0 x 0", withHeader(0, 0, 0, data), FrameFileFault::BadSize},
        {"mismatched raw size", withHeader(6, 5, 121, data), FrameFileFault::BadSize},
        {"wrong magic", wrongMagic, FrameFileFault::BadMagic},
        {"16 bytes", Bytes(valid.begin(), valid.begin() + 16), FrameFileFault::Short},
        {"5 bytes", Bytes(valid.begin(), valid.begin() + 5), FrameFileFault::Short},
        {"truncated zstd data", Bytes(valid.begin(), valid.end() - 3), FrameFileFault::Damaged},
        {"bit-flipped zstd data", flipped, FrameFileFault::Damaged},
        {"oversized claim", withHeader(32'767, 32'767, kClaim, claim), FrameFileFault::BadSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        writeFile(folder_ / nameOf(diskCacheKey(1), 0), c.file);
        writeFile(folder_ / nameOf(diskCacheKey(2), 0), valid);
        auto cache = open();
        // Both files are indexed, since the scan goes by name and the contents are only checked on
        // load.
        ASSERT_EQ(cache->count(), 2u);
        const std::vector<DiskCache::Loaded> loaded = load(*cache, diskCacheKey(1));
        ASSERT_EQ(loaded.size(), 1u);
        EXPECT_EQ(loaded[0].frame, nullptr);
        EXPECT_EQ(cache->lastRefusal(), c.fault) << faultName(cache->lastRefusal());
        EXPECT_FALSE(fs::exists(folder_ / nameOf(diskCacheKey(1), 0)));
        EXPECT_EQ(cache->count(), 1u);
        EXPECT_EQ(cache->bytes(), valid.size());
        EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{2, 7}}));
    }
}

TEST_F(DiskCacheTest, AFileGoneSinceTheScanYieldsNullAndLeavesTheIndex) {
    {
        auto cache = open();
        storeAll(*cache, {diskCacheKey(1)});
    }
    auto cache = open();
    // Removed behind the cache's back after the scan, so the request is still accepted and the
    // load is what discovers the loss.
    fs::remove(folder_ / nameOf(diskCacheKey(1), 0));
    EXPECT_EQ(load(*cache, diskCacheKey(1)).at(0).frame, nullptr);
    EXPECT_EQ(cache->lastRefusal(), FrameFileFault::Missing);
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_EQ(cache->bytes(), 0u);
}

TEST_F(DiskCacheTest, ScanTakesOnlyExactFrameNamesAndDeletesOnlyItsOwnTemporaryFiles) {
    fs::create_directories(folder_);
    const Bytes valid = encodeFrameFile(*diskCacheFrameOf(2, 2));
    const std::string frameName = nameOf(diskCacheKey(1), 0);
    const char* kept[] = {
        "c3-r0-f1-h7-s0.ocf",                                                   // not padded
        "c3-r0-f1-h0000000000000007-s000000000000000.ocf",                      // 15 digits
        "c3-r0-f1-h000000000000000A-s0000000000000000.ocf",                     // upper case
        "c03-r0-f1-h0000000000000007-s0000000000000000.ocf",                    // a leading zero
        "c3-r+0-f1-h0000000000000007-s0000000000000000.ocf",                    // a plus sign
        "c3-r0-f1-h0000000000000007-s0000000000000000.ocf.bak",                 // another extension
        "c99999999999999999999-r0-f1-h0000000000000007-s0000000000000000.ocf",  // out of range
        "notes.tmp",                                                            // a foreign temporary file
        "c3-r0-f1-h7-s0.ocf.tmp",
        "holiday.jpg",
    };
    // Every file has valid contents, so only its name can keep it out of the index. Several names
    // would yield the key of frame 1 if numbers were parsed leniently.
    for (const char* name : kept) writeFile(folder_ / name, valid);
    writeFile(folder_ / frameName, valid);
    writeFile(folder_ / (nameOf(diskCacheKey(2), 0) + ".tmp"), valid);  // an unfinished write of ours
    fs::create_directories(folder_ / nameOf(diskCacheKey(4), 0));       // a folder, not a file
    // A link named as a frame file is not ours to read or delete through.
    writeFile(folder_ / "target.bin", valid);
    fs::create_symlink(folder_ / "target.bin", folder_ / nameOf(diskCacheKey(5), 0));

    auto cache = open();
    EXPECT_EQ(cache->count(), 1u);
    EXPECT_EQ(cache->bytes(), valid.size());
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{1, 7}}));
    EXPECT_FALSE(fs::exists(folder_ / (nameOf(diskCacheKey(2), 0) + ".tmp")));
    for (const char* name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;

    // Foreign files are never evicted or purged.
    cache->setBudget(0);
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_FALSE(fs::exists(folder_ / frameName));
    cache->purge();
    for (const char* name : kept) EXPECT_TRUE(fs::exists(folder_ / name)) << name;
    // Checks the link itself, since exists() would follow it to the target.
    EXPECT_TRUE(fs::is_symlink(folder_ / nameOf(diskCacheKey(5), 0)));
    EXPECT_TRUE(fs::exists(folder_ / "target.bin"));
}

TEST_F(DiskCacheTest, DropsStoresOfNothingOfKnownIdsAndAboveTheBudget) {
    auto cache = open(1000);
    const auto frame = diskCacheFrameOf(8, 4);
    cache->store(diskCacheKey(1), 0, frame);
    // Seeds 50 and 60 mark the later frames, so the pixel check at the end proves that the first
    // store won.
    cache->store(diskCacheKey(1), 0, diskCacheFrameOf(8, 4, 50));  // queued or being written already
    ASSERT_TRUE(cache->waitIdle(kBound));
    cache->store(diskCacheKey(1), 0, diskCacheFrameOf(16, 4, 60));  // on disk already
    cache->store(diskCacheKey(2), 0, nullptr);
    cache->store(diskCacheKey(3), 0, std::make_shared<CachedFrame>());
    cache->store(diskCacheKey(4), 0, diskCacheFrameOf(242, 1));  // 968 + 32 = 1000: fits
    cache->store(diskCacheKey(5), 0, diskCacheFrameOf(243, 1));  // 972 + 32: above the budget
    ASSERT_TRUE(cache->waitIdle(kBound));
    // Frames 1 and 4 fit together because the budget is charged with the length of the compressed
    // files once they are written.
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{1, 7}, {4, 7}}));
    const std::vector<DiskCache::Loaded> loaded = load(*cache, diskCacheKey(1));
    ASSERT_NE(loaded.at(0).frame, nullptr);
    EXPECT_EQ(loaded[0].frame->pixels, frame->pixels);
}

TEST_F(DiskCacheTest, HoldsAtMost48QueuedWrites) {
    const std::string blocker = nameOf(diskCacheKey(0), 0);
    {
        auto cache = open();
        storeAll(*cache, {diskCacheKey(0)});
    }
    auto cache = open();
    // The worker's read of a named pipe blocks until the test opens its other
    // end, so the stores below queue up behind it.
    fs::remove(folder_ / blocker);
    // The pipe replaces the file after the scan, so frame 0 is still indexed and can be requested.
    ASSERT_EQ(mkfifo((folder_ / blocker).c_str(), 0600), 0);
    ASSERT_TRUE(cache->request(diskCacheKey(0), 0));
    for (int i = 1; i <= 49; ++i) cache->store(diskCacheKey(i), 0, diskCacheFrameOf(2, 2));
    cache->store(diskCacheKey(1), 0, diskCacheFrameOf(2, 2));  // already queued
    // Opening for writing waits until the worker has opened the pipe for reading. Closing it
    // without writing gives the worker an empty file, which is refused, deleted and reported as a
    // null frame.
    const int pipe = ::open((folder_ / blocker).c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    ::close(pipe);
    ASSERT_TRUE(cache->waitIdle(kBound));
    // Of 49 different frames the last finds the queue full and is dropped. The repeated frame 1
    // takes no place, and frame 0 has left the index.
    EXPECT_EQ(cache->count(), 48u);
    EXPECT_TRUE(fs::exists(folder_ / nameOf(diskCacheKey(48), 0)));
    EXPECT_FALSE(fs::exists(folder_ / nameOf(diskCacheKey(49), 0)));
    EXPECT_FALSE(fs::exists(folder_ / blocker));
    const std::vector<DiskCache::Loaded> loaded = cache->takeLoaded();
    ASSERT_EQ(loaded.size(), 1u);
    EXPECT_EQ(loaded[0].frame, nullptr);
}

TEST_F(DiskCacheTest, LowerBudgetEvictsOldestUseFirst) {
    auto cache = open();
    storeAll(*cache, {diskCacheKey(1), diskCacheKey(2), diskCacheKey(3), diskCacheKey(4)});
    const std::uint64_t size = cache->bytes() / 4;
    ASSERT_NE(load(*cache, diskCacheKey(1)).at(0).frame, nullptr);  // 1 becomes the newest
    // The order of use is 2, 3, 4, 1, so room for three files costs frame 2 only.
    cache->setBudget(3 * size);
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{1, 7}, {3, 7}, {4, 7}}));
    // One byte less than two files leaves room for a single one, so 3 and 4 both go and the
    // recently read frame 1 stays.
    cache->setBudget(2 * size - 1);
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{1, 7}}));
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{nameOf(diskCacheKey(1), 0)}));
    EXPECT_EQ(cache->bytes(), size);
}

TEST_F(DiskCacheTest, EvictsDownToTheFreeSpaceFloor) {
    constexpr std::uint64_t kFloor = 1'000'000;
    // Declared before the cache because the probe refers to it and must not outlive it; atomic
    // because the cache's worker may read it while the test changes it.
    std::atomic<std::uint64_t> available{std::numeric_limits<std::uint64_t>::max()};  // a failed probe: plenty
    auto cache = open(kDiskCacheGiB, kFloor, [&] { return available.load(); });
    storeAll(*cache, {diskCacheKey(1), diskCacheKey(2), diskCacheKey(3), diskCacheKey(4)});
    ASSERT_EQ(cache->count(), 4u);
    const std::uint64_t size = cache->bytes() / 4;
    // With files of 100 bytes this reads 999,801, which is 199 short of the floor, so one file is
    // not enough and two are. The reading does not rise as files go, so the cache has to count the
    // bytes it frees or it would evict all four.
    available = kFloor - 2 * size + 1;  // two files short, by a byte
    // The budget stays the same; the call serves to make the cache check the free space again.
    cache->setBudget(kDiskCacheGiB);
    EXPECT_EQ(cache->framesOf(3, 0, 0), (Frames{{3, 7}, {4, 7}}));
    available = 0;
    cache->setBudget(kDiskCacheGiB);
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_TRUE(filesIn(folder_).empty());
    // The constructor evicts as well.
    available = kFloor;
    storeAll(*cache, {diskCacheKey(5)});
    // Closes the old cache first. Assigning directly would build the new one while the old one
    // still had the folder open.
    cache.reset();
    available = kFloor - 1;
    cache = open(kDiskCacheGiB, kFloor, [&] { return available.load(); });
    EXPECT_EQ(cache->count(), 0u);
}

TEST_F(DiskCacheTest, RequestOfAnUnknownIdQueuesNothing) {
    auto cache = open();
    storeAll(*cache, {diskCacheKey(1)});
    EXPECT_FALSE(cache->request(diskCacheKey(2), 0));
    EXPECT_FALSE(cache->requested(diskCacheKey(2), 0));
    ASSERT_TRUE(cache->waitIdle(kBound));
    EXPECT_TRUE(cache->takeLoaded().empty());
}

// Purges while loads and writes may still be queued or running. The counts are checked at once and
// again after the worker is idle, so a write that finishes late cannot bring a file back
// unnoticed.
TEST_F(DiskCacheTest, PurgeLeavesNothingIndexedOrRequested) {
    auto cache = open();
    storeAll(*cache, {diskCacheKey(1), diskCacheKey(2), diskCacheKey(3)});
    writeFile(folder_ / "keep.txt", {1, 2, 3});
    for (int i = 1; i <= 3; ++i) EXPECT_TRUE(cache->request(diskCacheKey(i), 0));
    // Pending, it is reported and not queued twice; but the worker may have
    // loaded it already, and then it is queued again.
    EXPECT_TRUE(cache->request(diskCacheKey(1), 0));
    for (int i = 4; i <= 9; ++i) cache->store(diskCacheKey(i), 0, diskCacheFrameOf(8, 4));
    cache->purge();
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_EQ(cache->bytes(), 0u);
    for (int i = 1; i <= 9; ++i) EXPECT_FALSE(cache->requested(diskCacheKey(i), 0));
    ASSERT_TRUE(cache->waitIdle(kBound));
    EXPECT_EQ(cache->count(), 0u);
    EXPECT_EQ(filesIn(folder_), (std::set<std::string>{"keep.txt"}));
    // Loads that finished before the purge stay to be taken, each as often
    // as it was queued: 2 and 3 at most once, 1 at most twice.
    std::map<std::int64_t, int> taken;
    for (const DiskCache::Loaded& loaded : cache->takeLoaded()) ++taken[loaded.id.key.frame];
    for (const auto& [frame, times] : taken) {
        SCOPED_TRACE(frame);
        EXPECT_TRUE(frame >= 1 && frame <= 3);
        EXPECT_LE(times, frame == 1 ? 2 : 1);
    }
}

// Entries are ordered by frame, then by hash: -1 comes before 5, and the two versions of frame 5
// follow as hash 1 and 2. Another composition, resolution or salt stays out of the list.
TEST_F(DiskCacheTest, FramesOfListsOneSaltInOrder) {
    auto cache = open();
    storeAll(*cache,
             {diskCacheKey(5, 2), diskCacheKey(-1, 9), diskCacheKey(5, 1), FrameKey{3, 1, 0, 0}, FrameKey{4, 0, 0, 0}},
             1);
    storeAll(*cache, {diskCacheKey(2)}, 2);
    EXPECT_EQ(cache->framesOf(3, 0, 1), (Frames{{-1, 9}, {5, 1}, {5, 2}}));
    EXPECT_EQ(cache->framesOf(3, 0, 2), (Frames{{2, 7}}));
    EXPECT_EQ(cache->framesOf(3, 1, 1), (Frames{{0, 0}}));
    EXPECT_EQ(cache->framesOf(9, 0, 1), Frames{});
}

TEST(VolumeFreeBytes, MeasuresTheFolderAndCountsAFailureAsPlenty) {
    const fs::path folder = oxle::testing::processTempFolder("oxle-disk-cache-");
    EXPECT_GT(volumeFreeBytes(folder.string()), 0u);
    // A folder that cannot be measured reports the largest value, which no floor exceeds, so a
    // failed reading never causes evictions.
    EXPECT_EQ(volumeFreeBytes((folder / "missing" / "deeper").string()), std::numeric_limits<std::uint64_t>::max());
}

}  // namespace
}  // namespace oxle::render
