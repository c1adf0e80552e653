/*
 * Checks an on-disk cache that keeps one file per key, in a real folder under the test temp
 * directory. A lookup usually takes two calls to load, first with no buffer to learn the size and
 * then with a buffer to get the bytes, and the value is held in memory between the two. The
 * fixture can also build files in the cache format by hand, which lets the tests compare what
 * store wrote and plant damaged entries. The last test runs the pruning that takes place when a
 * cache is constructed.
 */
#include "gpu/shader_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace oxle::gpu {
namespace {

namespace fs = std::filesystem;

struct GpuShaderCache : testing::Test {
    GpuShaderCache() {
        // The test's name is part of the path, so the tests don't see each other's files. Anything
        // an aborted run left behind is removed first.
        folder = fs::path(testing::TempDir()) /
                 ("shader_cache_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(folder);
    }
    ~GpuShaderCache() override { fs::remove_all(folder); }
    void writeFile(const fs::path& p, const std::string& bytes) {
        // The stream is a temporary that closes at the end of this statement, so the bytes are in
        // the file before the cache looks at it.
        std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    // Returns an empty string on a miss. That can't be mistaken for a hit, since empty values are
    // not stored.
    std::string fetch(ShaderCache& cache, const std::string& key) {
        const std::size_t size = cache.load(key.data(), key.size(), nullptr, 0);
        std::string value(size, '\0');
        // A fatal ASSERT would not compile in a function that returns a value.
        if (size) { EXPECT_EQ(cache.load(key.data(), key.size(), value.data(), value.size()), size); }
        return value;
    }
    // A file in the cache format.
    static std::string entry(const std::string& key, const std::string& value, std::uint64_t valueLength) {
        // The header is 20 bytes: the magic and two 64-bit lengths, low byte first, so a length of
        // 5 is the byte 5 followed by seven zeros. The value length is a separate parameter so
        // that a test can state one that doesn't match the value.
        std::string out = "OSC1";
        auto u64 = [&](std::uint64_t v) {
            for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
        };
        u64(key.size());
        u64(valueLength);
        return out + key + value;
    }
    fs::path folder;
};

TEST_F(GpuShaderCache, NamesFilesByTheKeyHash) {
    ShaderCache cache(folder.string(), 1 << 20);
    // The fixture deleted the folder, so the constructor must have created it.
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(cache.fileFor("abc", 3), folder.string() + "/3bce6c7d7067eac2.bin");
    EXPECT_EQ(cache.fileFor("", 0), folder.string() + "/14650fb0739d0383.bin");
}

TEST_F(GpuShaderCache, StoresAndLoadsWithOneFileReadPerLookup) {
    ShaderCache cache(folder.string(), 1 << 20);
    const std::string key = "pipeline key", value = "compiled blob";
    EXPECT_EQ(cache.load(key.data(), key.size(), nullptr, 0), 0u);
    cache.store(key.data(), key.size(), value.data(), value.size());
    const std::string path = cache.fileFor(key.data(), key.size());
    std::ifstream in(path, std::ios::binary);
    const std::string file((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(file, entry(key, value, value.size()));

    // The size query keeps the value in memory: deleting the file between the
    // query and the fetch does not lose it.
    EXPECT_EQ(cache.load(key.data(), key.size(), nullptr, 0), value.size());
    fs::remove(path);
    std::string got(value.size(), '\0');
    char small[4];
    EXPECT_EQ(cache.load(key.data(), key.size(), small, sizeof small), 0u);  // too small: memory kept
    EXPECT_EQ(cache.load(key.data(), key.size(), got.data(), got.size()), value.size());
    EXPECT_EQ(got, value);
    EXPECT_EQ(cache.load(key.data(), key.size(), nullptr, 0), 0u);  // the fetch cleared the memory; the file is gone

    // A store clears the memory, so the next load reads the new file.
    cache.store(key.data(), key.size(), "first", 5);
    EXPECT_EQ(fetch(cache, key), "first");
    // This query puts "first" back into memory, as the fetch above had cleared it. If the store
    // below left it there, the last check would get the stale value.
    EXPECT_EQ(cache.load(key.data(), key.size(), nullptr, 0), 5u);
    cache.store(key.data(), key.size(), "second", 6);
    EXPECT_EQ(fetch(cache, key), "second");
}

TEST_F(GpuShaderCache, DamagedForeignAndEmptyEntriesAreMisses) {
    ShaderCache cache(folder.string(), 1 << 20);
    const std::string key = "kkkk";
    // Every case is written to the path where the cache looks for this key, so the lookup does
    // open the file and has to reject it by its contents.
    const std::string path = cache.fileFor(key.data(), key.size());
    struct Case {
        const char* name;
        std::string file;
    };
    const Case cases[] = {
        {"hash collision: another key of the same length", entry("kkkj", "value", 5)},
        {"wrong magic", "OSC2" + entry(key, "value", 5).substr(4)},
        {"wrong key length", entry("kkkkk", "value", 5)},
        {"value length of 2^31", entry(key, "value", std::uint64_t{1} << 31)},
        {"value cut short", entry(key, "val", 5)},
        {"zero-length value", entry(key, "", 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(path, c.file);
        EXPECT_EQ(cache.load("other", 5, nullptr, 0), 0u);  // forget the last key
        EXPECT_EQ(cache.load(key.data(), key.size(), nullptr, 0), 0u);
    }
    // The file at this path is still the last damaged case. An empty value and an empty key are
    // each refused without an error.
    cache.store(key.data(), key.size(), "", 0);  // never stored
    cache.store("", 0, "v", 1);
    EXPECT_FALSE(fs::exists(cache.fileFor("", 0)));
    cache.store(key.data(), key.size(), "fresh", 5);  // overwrites the damaged file
    EXPECT_EQ(fetch(cache, key), "fresh");
}

TEST_F(GpuShaderCache, PruningDeletesTheOldestDownToThreeQuartersOfTheLimit) {
    fs::create_directories(folder);
    const auto now = fs::file_time_type::clock::now();
    // Twelve files of 100 bytes, file i last used i minutes ago, one of them
    // with a foreign name; plus a leftover temporary file.
    for (int i = 0; i < 12; ++i) {
        const fs::path p = folder / (i == 5 ? std::string("foreign.dat") : std::to_string(i) + ".bin");
        writeFile(p, std::string(100, 'x'));
        // Must come after the write, which would otherwise set the time to the present. All ages
        // count from one reading of the clock, so the files lie exactly a minute apart.
        fs::last_write_time(p, now - std::chrono::minutes(i));
    }
    writeFile(folder / "abc.bin.123.tmp", "partial");
    // Deletion goes from the oldest file: without 11, 10, 9 and 8 there are still 800 bytes, above
    // 750, so 7 goes too and 700 remain. The foreign file stays because it is only five minutes
    // old, not because of its name.
    ShaderCache cache(folder.string(), 1000);  // 1200 bytes > 1000: prune to 750
    std::vector<std::string> left;
    std::uint64_t total = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
        left.push_back(e.path().filename().string());
        total += e.file_size();
    }
    // A directory is listed in no particular order, so the names are sorted before the comparison.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"0.bin", "1.bin", "2.bin", "3.bin", "4.bin", "6.bin", "foreign.dat"}));
    EXPECT_EQ(total, 700u);

    // Under the limit nothing but temporary files goes.
    writeFile(folder / "x.tmp", "t");
    ShaderCache again(folder.string(), 1000);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 7);
}

}  // namespace
}  // namespace oxle::gpu
