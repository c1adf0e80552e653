#include "base/file_read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace oxle::base {
namespace {

namespace fs = std::filesystem;

// A folder of this process under the test's temporary folder, emptied
// before each test.
class FileRead : public ::testing::Test {
protected:
    void SetUp() override {
        fs::remove_all(folder());
        fs::create_directories(folder());
    }
    void TearDown() override { fs::remove_all(folder()); }
    static fs::path folder() {
        return fs::path(::testing::TempDir()) / ("oxle_file_read_" + std::to_string(::getpid()));
    }
    static std::string at(const std::string& name) { return (folder() / name).string(); }
    static void write(const std::string& name, const std::string& bytes) {
        std::ofstream(at(name), std::ios::binary) << bytes;
    }
};

TEST_F(FileRead, ReadsRegularFilesWholeAndThroughLinks) {
    const std::string bytes("one\0two\nthree", 13);
    write("a.bin", bytes);
    write("empty.json", "");
    fs::create_symlink(at("a.bin"), at("link.bin"));
    EXPECT_EQ(readRegularFile(at("a.bin")), bytes);
    EXPECT_EQ(readRegularFile(at("link.bin")), bytes);
    // An empty file is a file: its bytes are the empty text, not a failure.
    EXPECT_EQ(readRegularFile(at("empty.json")), std::string());
    EXPECT_EQ(regularFileProblem(at("link.bin")), "");
}

// Each path that is no readable file gives nothing and says why, without
// an exception from a stream and without waiting on a pipe for a writer.
TEST_F(FileRead, RefusesWhatIsNoFileWithItsReason) {
    fs::create_directories(at("layout.json"));
    fs::create_symlink(at("layout.json"), at("linked.json"));
    ASSERT_EQ(::mkfifo(at("pipe.json").c_str(), 0600), 0);
    write("big.bin", std::string(100, 'x'));
    const struct {
        const char* name;
        std::uint64_t maxBytes;
        const char* reason;
    } cases[] = {
        {"layout.json", kAnyFileSize, "it's a folder, not a file"},
        {"linked.json", kAnyFileSize, "it's a folder, not a file"},
        {"pipe.json", kAnyFileSize, "it isn't a regular file"},
        {"missing.json", kAnyFileSize, "there is no such file"},
        {"big.bin", 99, "the file is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_EQ(readRegularFile(at(c.name), &error, c.maxBytes), std::nullopt);
        EXPECT_EQ(error, c.reason);
        if (c.maxBytes == kAnyFileSize) {
            EXPECT_EQ(regularFileProblem(at(c.name)), c.reason);
        }
    }
    // Only what is there and is no file counts for notAFile.
    EXPECT_EQ(notAFile(at("layout.json")), "it's a folder, not a file");
    EXPECT_EQ(notAFile(at("pipe.json")), "it isn't a regular file");
    EXPECT_EQ(notAFile(at("missing.json")), "");
    EXPECT_EQ(notAFile(at("big.bin")), "");
    EXPECT_EQ(readRegularFile(at("big.bin"), nullptr, 100), std::string(100, 'x'));
}

}  // namespace
}  // namespace oxle::base
