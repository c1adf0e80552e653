/*
 * Exercises the mask store through its public calls and by reading its files byte by byte. A put
 * holds a frame in memory, finish writes the pending frames of a key to its .omask file, and get
 * and has answer from pending frames or the file. The fixture gives each test its own folder and
 * key, and reopen() makes later reads come from disk. The helpers parse and build the file format
 * independently of the store, so a mistake in its writer is not hidden by the same mistake in its
 * reader.
 */
#include "ai/mask_store.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace oxle::core;
using namespace oxle::core::aimask;

// The marks at two distant places in aux differ from each other, so a shifted or cut copy shows up
// after a round trip.
MaskFrame maskOf(float score, std::int8_t fill = 1) {
    MaskFrame m;
    m.score = score;
    m.logits.assign(256 * 256, fill);
    m.aux[0] = 0xAB;
    m.aux[1023] = 0xCD;
    return m;
}

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Reads a little-endian number: bytes 01 02 give 0x0201, which is 513. The cast to uint8_t keeps
// bytes from 0x80 up from sign-extending over the higher ones. The caller must make sure that
// sizeof(T) bytes exist at the offset.
template <typename T>
T le(const std::string& bytes, std::size_t at) {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) v |= std::uint64_t{static_cast<std::uint8_t>(bytes[at + i])} << (8 * i);
    return static_cast<T>(v);
}

struct Entry {
    std::int64_t frame;
    std::uint64_t offset;
    std::uint32_t size;
};

// The index of a store file, read the way the format describes it.
std::vector<Entry> indexOf(const std::string& file) {
    EXPECT_GE(file.size(), 24u);
    EXPECT_EQ(file.substr(0, 4), "OMSK");
    EXPECT_EQ(le<std::uint32_t>(file, 4), 1u);
    EXPECT_EQ(file.substr(file.size() - 4), "OMSK");
    // The last 12 bytes are the index position (8) and the closing magic (4), so the index is
    // found from the end of the file.
    const auto at = le<std::uint64_t>(file, file.size() - 12);
    const auto count = le<std::uint32_t>(file, at);
    // The index is a 4-byte count and 20 bytes per entry (frame 8, offset 8, size 4); with the
    // trailer it must end exactly at the end of the file. One entry at position 100 makes a file
    // of 100 + 4 + 20 + 12 = 136 bytes.
    EXPECT_EQ(at + 4 + 20 * count + 12, file.size());
    std::vector<Entry> out;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::size_t p = at + 4 + 20 * i;
        out.push_back({le<std::int64_t>(file, p), le<std::uint64_t>(file, p + 8), le<std::uint32_t>(file, p + 16)});
    }
    return out;
}

class MaskStore : public testing::Test {
protected:
    void SetUp() override {
        // A fresh key in the folder name keeps runs and tests from seeing each other's files.
        dir = fs::path(testing::TempDir()) / ("mask_store_" + newKey());
        fs::create_directories(dir);
        setStoreDir(dir.string());
        key = newKey();
    }
    void TearDown() override {
        // The store is process-wide, so it is detached from the folder before the folder is
        // deleted.
        setStoreDir("");
        fs::remove_all(dir);
    }
    fs::path file() const { return dir / (key + ".omask"); }
    // Forgets the runs read so far, as a restart would.
    void reopen() {
        // Pending frames survive a change of folder, so a test that wants to read from disk has to
        // call finish first.
        setStoreDir("");
        setStoreDir(dir.string());
    }

    fs::path dir;
    std::string key;
};

TEST_F(MaskStore, KeysAreFreshAndFoundInTexts) {
    const std::string a = newKey();
    EXPECT_TRUE(isKey(a));
    EXPECT_NE(a, newKey());
    const std::string upper = "am0123456789ABCDEF";
    const std::string text = "{\"ops\":\"" + a + ",0,9;" + a + ",3,4\", \"x\":\"" + upper + "\", \"y\": \"" + a + "\"}";
    // The key occurs three times but is listed once, and the upper-case hex digits do not count as
    // a key.
    EXPECT_EQ(keysIn(text), std::vector<std::string>{a});
    // A key ends after 16 digits even when another follows, so the 9 is skipped. The key found
    // second is listed first: the result is sorted, not in text order.
    EXPECT_EQ(keysIn("am00000000000000019am0000000000000000"),
              (std::vector<std::string>{"am0000000000000000", "am0000000000000001"}));
    // One digit short, one too many, upper-case prefix, a path in front, a non-hex letter, and
    // empty.
    for (const char* bad : {"am0123456789abcde", "am0123456789abcdef0", "AM0123456789abcdef", "../am0123456789abcd",
                            "am0123456789abcdeg", ""}) {
        EXPECT_FALSE(isKey(bad)) << bad;
    }
}

TEST_F(MaskStore, ALaterPutBeforeFinishWinsAndIsWrittenOnce) {
    put(key, 3, maskOf(1));
    // The negative fill also proves that logits keep their sign through packing and unpacking.
    put(key, 3, maskOf(2, -5));
    EXPECT_EQ(get(key, 3)->score, 2);
    ASSERT_TRUE(finish(key));
    const auto index = indexOf(readAll(file()));
    ASSERT_EQ(index.size(), 1u);
    reopen();
    const auto mask = get(key, 3);
    ASSERT_TRUE(mask);
    EXPECT_EQ(mask->score, 2);
    EXPECT_EQ(mask->logits[1234], -5);
    EXPECT_EQ(mask->aux[0], 0xAB);
    EXPECT_EQ(mask->aux[1023], 0xCD);
}

TEST_F(MaskStore, APutDropsTheCachedMaskOfThatFrame) {
    put(key, 1, maskOf(1));
    ASSERT_TRUE(finish(key));
    const auto first = get(key, 1);
    // This compares which mask object is returned, not its contents, so equality means no second
    // load took place.
    EXPECT_EQ(get(key, 1), first);  // cached
    put(key, 1, maskOf(5));
    EXPECT_EQ(get(key, 1)->score, 5);
    // A mask of the wrong size stores zero logits.
    MaskFrame odd = maskOf(1, 9);
    // Ten logits instead of 65536: the store keeps the frame but hands back a full-size mask of
    // zeros, not the nines.
    odd.logits.resize(10);
    put(key, 2, odd);
    EXPECT_EQ(get(key, 2)->logits.size(), 65536u);
    EXPECT_EQ(get(key, 2)->logits[5], 0);
}

TEST_F(MaskStore, FinishCarriesOldBlobsOverAndAppendsThePendingFrames) {
    for (int f = 1; f <= 10; ++f) put(key, f, maskOf(static_cast<float>(f)));
    ASSERT_TRUE(finish(key));
    const std::string before = readAll(file());
    // The packed bytes are kept by frame so that the second file can be compared with them.
    std::map<std::int64_t, std::string> oldBlobs;
    for (const Entry& e : indexOf(before)) oldBlobs[e.frame] = before.substr(e.offset, e.size);

    reopen();
    EXPECT_TRUE(has(key, 1));  // loads the index
    // Frame 5 replaces one already in the file and frame 20 is new, which covers both ways a
    // pending frame meets an old index.
    put(key, 5, maskOf(50));
    put(key, 20, maskOf(200));
    ASSERT_TRUE(finish(key));
    const std::string after = readAll(file());
    const auto index = indexOf(after);
    std::vector<std::int64_t> frames;
    for (const Entry& e : index) frames.push_back(e.frame);
    EXPECT_EQ(frames, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20}));
    // Blobs in writing order: the kept frames, then the pending ones.
    std::vector<std::int64_t> byOffset = frames;
    // Sorting by offset recovers the order in which blobs were written. Each lookup succeeds
    // because the frames came from this same index.
    std::sort(byOffset.begin(), byOffset.end(), [&](std::int64_t a, std::int64_t b) {
        const auto offset = [&](std::int64_t f) {
            return std::find_if(index.begin(), index.end(), [f](const Entry& e) { return e.frame == f; })->offset;
        };
        return offset(a) < offset(b);
    });
    // Frame 5 moves behind 10 because its old blob is skipped and the new one is written with the
    // pending frames; the index itself stays ordered by frame.
    EXPECT_EQ(byOffset, (std::vector<std::int64_t>{1, 2, 3, 4, 6, 7, 8, 9, 10, 5, 20}));
    // The first blob follows the 4-byte magic and the 4-byte version.
    EXPECT_EQ(index.front().offset, 8u);
    for (const Entry& e : index) {
        // Untouched frames must be carried over byte for byte.
        if (e.frame != 5 && e.frame != 20) { EXPECT_EQ(after.substr(e.offset, e.size), oldBlobs[e.frame]) << e.frame; }
    }
    reopen();
    EXPECT_EQ(get(key, 5)->score, 50);
    EXPECT_EQ(get(key, 3)->score, 3);
    EXPECT_EQ(get(key, 20)->score, 200);
    // No partial file may remain after a successful finish.
    EXPECT_FALSE(fs::exists(dir / (key + ".omask.part")));
}

TEST_F(MaskStore, AFileWithoutTheTrailingMagicIsEmptyAndIsRewritten) {
    put(key, 1, maskOf(1));
    put(key, 2, maskOf(2));
    ASSERT_TRUE(finish(key));
    std::string bytes = readAll(file());
    // Only the last byte changes. The header, blobs and index stay intact, so the closing magic
    // alone decides that the file is refused.
    bytes.back() = 'X';
    std::ofstream(file(), std::ios::binary) << bytes;
    reopen();
    EXPECT_FALSE(has(key, 1));
    EXPECT_FALSE(has(key, 2));
    EXPECT_FALSE(get(key, 1));
    put(key, 7, maskOf(7));
    ASSERT_TRUE(finish(key));
    const auto index = indexOf(readAll(file()));
    // Frames 1 and 2 are not salvaged: the rewritten file holds only the new frame.
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].frame, 7);
}

// Writes a store file holding one blob for frame 0.
void writeStore(const fs::path& path, const std::string& blob, std::uint32_t size) {
    std::string out = "OMSK";
    const auto put32 = [&](std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out += static_cast<char>(v >> (8 * i));
    };
    const auto put64 = [&](std::uint64_t v) {
        for (int i = 0; i < 8; ++i) out += static_cast<char>(v >> (8 * i));
    };
    put32(1);
    out += blob;
    const std::uint64_t at = out.size();
    put32(1);
    put64(0);
    // The blob starts at 8, right after the magic and the version.
    put64(8);
    put32(size);
    put64(at);
    out += "OMSK";
    std::ofstream(path, std::ios::binary) << out;
}

TEST_F(MaskStore, DamagedBlobsReadAsNoMaskEveryTime) {
    std::string packed(66563, '\1');
    std::string blob(compressBound(66563), '\0');
    // compress2 takes the buffer's capacity in length and leaves the used size there, hence the
    // resize below.
    uLongf length = blob.size();
    ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(blob.data()), &length, reinterpret_cast<const Bytef*>(packed.data()),
                        packed.size(), 6),
              Z_OK);
    blob.resize(length);
    writeStore(file(), blob, static_cast<std::uint32_t>(blob.size()));
    // has() answers from the index without unpacking, so it is true for a frame whose blob get()
    // cannot turn into a mask. The blob is a valid zlib stream, so it is refused for what it
    // unpacks to.
    EXPECT_TRUE(has(key, 0));
    EXPECT_FALSE(get(key, 0));
    // Asked twice, because the failed first read must not leave something in the cache that the
    // second would return.
    EXPECT_FALSE(get(key, 0));

    // A size larger than the file: unreadable, and dropped by carry-over.
    const std::string other = newKey();
    writeStore(dir / (other + ".omask"), blob, 0xFFFFFFFFu);
    EXPECT_TRUE(has(other, 0));
    EXPECT_FALSE(get(other, 0));
    put(other, 1, maskOf(1));
    ASSERT_TRUE(finish(other));
    const auto index = indexOf(readAll(dir / (other + ".omask")));
    ASSERT_EQ(index.size(), 1u);
    EXPECT_EQ(index[0].frame, 1);
}

TEST_F(MaskStore, TheCacheHoldsTheLast48Masks) {
    for (int f = 0; f < 49; ++f) put(key, f, maskOf(static_cast<float>(f)));
    ASSERT_TRUE(finish(key));
    const auto first = get(key, 0);
    for (int f = 1; f < 48; ++f) get(key, f);
    EXPECT_EQ(get(key, 0), first);  // 48 distinct: still cached, and now the newest
    // Reading 1 to 47 again makes frame 0 the least recently used, and loading 48 then pushes it
    // out. The next get has to build a new object from the file.
    for (int f = 1; f < 49; ++f) get(key, f);
    const auto again = get(key, 0);
    ASSERT_TRUE(again);
    EXPECT_NE(again, first);
    EXPECT_EQ(again->score, 0);
}

TEST_F(MaskStore, GarbageCollectionKeepsLiveAndPendingFiles) {
    const std::string live = newKey();
    const std::string busy = newKey();
    const std::string dead = newKey();
    // Of these eight files two go: the live key's leftover .part and the dead key's .omask. The
    // busy key is not in the live list but has a pending frame, so both its files stay; names that
    // are not a key plus a store suffix are left alone.
    for (const std::string& name :
         {live + ".omask", live + ".omask.part", busy + ".omask", busy + ".omask.part", dead + ".omask",
          dead + ".omask.bak", std::string(".part"), std::string("notes.txt")}) {
        std::ofstream(dir / name) << "x";
    }
    put(busy, 1, maskOf(1));
    collectGarbage(std::vector<std::string>{live});
    std::set<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) left.insert(e.path().filename().string());
    EXPECT_EQ(left, (std::set<std::string>{live + ".omask", busy + ".omask", busy + ".omask.part", dead + ".omask.bak",
                                           ".part", "notes.txt"}));
}

TEST_F(MaskStore, WithoutAFolderFinishKeepsThePendingFrames) {
    setStoreDir("");
    EXPECT_EQ(storeDir(), "");
    put(key, 4, maskOf(4));
    // With no folder, finish reports success yet writes nothing, and the frame stays pending until
    // a folder is set.
    EXPECT_TRUE(finish(key));
    EXPECT_TRUE(has(key, 4));
    setStoreDir(dir.string());
    EXPECT_EQ(storeDir(), dir.string());
    EXPECT_TRUE(has(key, 4));
    ASSERT_TRUE(finish(key));
    EXPECT_EQ(indexOf(readAll(file())).size(), 1u);
    EXPECT_TRUE(finish(key));  // nothing pending any more
}

TEST_F(MaskStore, KeysThatAreNotStoreKeysNeverTouchAFile) {
    // The store gets a nested folder so that a key starting with "../" would land in the fixture's
    // own folder, where a stray file can be seen.
    const fs::path inner = dir / "inner";
    fs::create_directories(inner);
    setStoreDir(inner.string());
    std::ofstream(dir / "secret.omask") << "keep me";
    for (const std::string& bad : {std::string("../secret"), std::string("../") + key, key + "0", std::string("")}) {
        SCOPED_TRACE(bad);
        put(bad, 1, maskOf(1));
        // A refused key has nothing to write, so finish still returns true; has and get show that
        // the put was dropped.
        EXPECT_TRUE(finish(bad));
        EXPECT_FALSE(has(bad, 1));
        EXPECT_FALSE(get(bad, 1));
    }
    EXPECT_TRUE(fs::is_empty(inner));
    EXPECT_EQ(readAll(dir / "secret.omask"), "keep me");
    std::size_t entries = 0;
    // Adds 1 for each entry other than the nested folder; only secret.omask may be there.
    for (const auto& e : fs::directory_iterator(dir)) entries += e.path().filename() != "inner";
    EXPECT_EQ(entries, 1u);
}

TEST_F(MaskStore, ThreadsShareTheStore) {
    std::vector<std::thread> threads;
    std::atomic<int> served{0};
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&served] {
            const std::string k = newKey();
            for (int f = 0; f < 5; ++f) put(k, f, maskOf(static_cast<float>(f)));
            // A failed finish leaves its five frames uncounted, so the total check on the main
            // thread reports it.
            if (!finish(k)) return;
            for (int f = 0; f < 5; ++f) served += has(k, f) && get(k, f) && get(k, f)->score == static_cast<float>(f);
        });
    }
    for (std::thread& t : threads) t.join();
    // Four threads with five frames each, every thread under its own key.
    EXPECT_EQ(served.load(), 20);
}

TEST_F(MaskStore, EditingMarker) {
    setEditing(ObjectId{42});
    EXPECT_EQ(editing(), ObjectId{42});
    setEditing(ObjectId{});
    EXPECT_EQ(editing(), ObjectId{});
}

// Every malformed store file reads without a crash, and a later finish
// writes a sound file.
TEST_F(MaskStore, MalformedFilesReadSafely) {
    int files = 0;
    for (const auto& entry : fs::directory_iterator(OXLE_MALFORMED_MASKS)) {
        SCOPED_TRACE(entry.path().filename().string());
        const std::string k = newKey();
        // Works on a copy under a fresh key, so the sample stays unchanged and has a name the
        // store accepts.
        fs::copy_file(entry.path(), dir / (k + ".omask"));
        for (std::int64_t f = -1; f < 3; ++f) {
            // Either outcome is allowed for a damaged file, but a mask that does come back must be
            // full size.
            if (const auto mask = get(k, f)) { EXPECT_EQ(mask->logits.size(), 65536u); }
            (void)has(k, f);
        }
        put(k, 9, maskOf(9));
        ASSERT_TRUE(finish(k));
        EXPECT_TRUE(has(k, 9));
        ++files;
    }
    // Without this an empty sample folder would let the test pass having checked nothing.
    EXPECT_GT(files, 0);
}

}  // namespace
