/*
 * Covers the JSON index of proxy files: loading and saving it, recording uses, and deleting
 * proxies to keep disk use in bounds. The tests fill the public lists of ProxyStore directly, then
 * call its methods and look at both the lists and the disk. Paths that differ only in spelling,
 * such as an extra "." step, must count as the same file throughout. A deletion that fails moves
 * its path to pendingDeletes, where it waits for retryDeletes or for a new use of that proxy.
 */
#include "media/proxy_index.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/temp_folder.h"

namespace oxle::media {
namespace {

namespace fs = std::filesystem;

// Built from a 64-bit one, so products such as 20 * kGiB do not overflow.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

// A fresh folder per test.
fs::path freshDir(const std::string& name) {
    const fs::path dir = testing::processTempFolder("oxle_proxy_index_test_") / name;
    // Clears what an earlier call with this name left. Two fixtures alive in one test therefore
    // need different names, or the second would delete the files of the first.
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::string proxyIndexReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream closes at the end of its statement, so the file is complete on return. By default it
// holds 5 bytes.
std::string makeFile(const fs::path& p, const std::string& bytes = "movie") {
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

TEST(ProxyIndex, DamagedOrWronglyTypedFilesLoadEmpty) {
    const fs::path dir = freshDir("damaged");
    // One bad value empties the whole index, even next to good entries: the number 3 in
    // pendingDeletes also costs the valid a.mov record. 18446744073709551615 is 2^64 - 1, too
    // large for a signed 64-bit time.
    const char* texts[] = {
        R"({"proxies":[{"path":"a.mov","bytes":"12"}]})",
        R"([{"path":"a.mov"}])",
        R"({"proxies":[{"path":"a.mov","bytes":-1}]})",
        R"({"proxies":[{"path":"a.mov","lastUsed":1.5}]})",
        R"({"proxies":[{"path":"a.mov","lastUsed":18446744073709551615}]})",
        R"({"proxies":[{"path":7}]})",
        R"({"proxies":["a.mov"]})",
        R"({"proxies":{}})",
        R"({"proxies":[{"path":"a.mov"}],"pendingDeletes":["b.mov",3]})",
        "{\"proxies\":[]} // note",
        "{\"proxies\":[{\"path\":\"\xff.mov\"}]}",
        "not json",
        "",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        const fs::path file = dir / "proxies.json";
        makeFile(file, text);
        ProxyStore store(file.string());
        // The lists start out filled, so load has to clear them and not just leave them alone when
        // the file is bad.
        store.records.push_back({});
        store.pendingDeletes.push_back("x");
        store.load();
        EXPECT_TRUE(store.records.empty());
        EXPECT_TRUE(store.pendingDeletes.empty());
    }
}

TEST(ProxyIndex, MissingKeysTakeTheirDefaults) {
    const fs::path file = freshDir("defaults") / "proxies.json";
    // The second entry has no path but is still kept, with an empty one, and the unknown key
    // "extra" is ignored. A negative lastUsed is valid, unlike a negative byte count.
    makeFile(file, R"({"proxies":[{"path":"a.mov"},{"bytes":5,"lastUsed":-3,"project":"p.oxle","extra":true}]})");
    ProxyStore store(file.string());
    store.load();
    ASSERT_EQ(store.records.size(), 2u);
    EXPECT_EQ(store.records[0].path, "a.mov");
    EXPECT_EQ(store.records[0].bytes, 0u);
    EXPECT_EQ(store.records[0].lastUsed, 0);
    EXPECT_EQ(store.records[1].path, "");
    EXPECT_EQ(store.records[1].bytes, 5u);
    EXPECT_EQ(store.records[1].lastUsed, -3);
    EXPECT_EQ(store.records[1].project, "p.oxle");
    EXPECT_TRUE(store.pendingDeletes.empty());
}

TEST(ProxyIndex, SaveWritesSortedOneSpaceJsonThroughATemporaryFile) {
    const fs::path dir = freshDir("save") / "prefs" / "deeper";
    const fs::path file = dir / "proxies.json";
    ProxyStore store(file.string());
    // The two folder levels do not exist yet, so save has to create them.
    store.save();
    EXPECT_EQ(proxyIndexReadAll(file), "{\n \"pendingDeletes\": [],\n \"proxies\": []\n}");
    EXPECT_FALSE(fs::exists(file.string() + ".tmp"));

    // The values follow the order path, project, bytes, lastUsed, sourceStamp, whereas the JSON
    // below lists the keys alphabetically. The accented letter is written as its UTF-8 bytes, not
    // as an escape.
    store.records.push_back({"/p/Proxies/clip \xc3\xa9 Proxy.mov", "/p/a.oxle", 123, 1700000000, "5:17"});
    store.pendingDeletes = {"/q/old.mov"};
    store.save();
    EXPECT_EQ(proxyIndexReadAll(file),
              "{\n \"pendingDeletes\": [\n  \"/q/old.mov\"\n ],\n \"proxies\": [\n  {\n   \"bytes\": 123,\n"
              "   \"lastUsed\": 1700000000,\n   \"path\": \"/p/Proxies/clip \xc3\xa9 Proxy.mov\",\n"
              "   \"project\": \"/p/a.oxle\",\n   \"sourceStamp\": \"5:17\"\n  }\n ]\n}");
    ProxyStore again(file.string());
    again.load();
    ASSERT_EQ(again.records.size(), 1u);
    EXPECT_EQ(again.records[0].path, store.records[0].path);
    EXPECT_EQ(again.records[0].bytes, 123u);
    EXPECT_EQ(again.records[0].lastUsed, 1700000000);
    EXPECT_EQ(again.records[0].sourceStamp, "5:17");
    EXPECT_EQ(again.pendingDeletes, store.pendingDeletes);

    // An empty file path has no file.
    ProxyStore none;
    // With no file behind the store, save does nothing visible and load still resets the lists.
    none.records.push_back({});
    none.save();
    none.load();
    EXPECT_TRUE(none.records.empty());
}

TEST(ProxyIndex, PathsThatAreNotUtf8AreSavedWithReplacementCharacters) {
    const fs::path file = freshDir("utf8") / "proxies.json";
    ProxyStore store(file.string());
    // The byte 0xff never occurs in UTF-8. It is saved as U+FFFD, the bytes ef bf bd, so the path
    // read back no longer equals the one recorded.
    store.records.push_back({"/p/bad\xff.mov", "/p/a.oxle", 1, 2, ""});
    EXPECT_NO_THROW(store.save());
    ProxyStore again(file.string());
    again.load();
    ASSERT_EQ(again.records.size(), 1u);
    EXPECT_EQ(again.records[0].path, "/p/bad\xef\xbf\xbd.mov");
}

TEST(ProxyIndex, TouchKeepsTheLatestUseAndTheStampAndClearsAPendingDelete) {
    const fs::path dir = freshDir("touch");
    const std::string proxy = makeFile(dir / "a Proxy.mov", "12345");
    ProxyStore store;
    store.touch(proxy, "/p/one.oxle", 200, "5:1");
    // An older time does not lower 200 and an empty stamp does not erase "5:1", but the project is
    // taken from the latest call.
    store.touch(proxy, "/p/two.oxle", 100, "");
    ASSERT_EQ(store.records.size(), 1u);
    EXPECT_EQ(store.records[0].lastUsed, 200);
    EXPECT_EQ(store.records[0].sourceStamp, "5:1");
    EXPECT_EQ(store.records[0].project, "/p/two.oxle");
    EXPECT_EQ(store.records[0].bytes, 5u);
    EXPECT_EQ(store.sourceStampOf((dir / "." / "a Proxy.mov").string()), "5:1");
    EXPECT_EQ(store.sourceStampOf((dir / "b Proxy.mov").string()), "");

    // The folder "x" does not exist, so the match with the proxy has to come from the path text
    // and not from the disk.
    store.pendingDeletes = {(dir / "x" / ".." / "a Proxy.mov").string(), "/other.mov"};
    store.touch((dir / "." / "a Proxy.mov").string(), "/p/two.oxle", 300, "6:2");
    ASSERT_EQ(store.records.size(), 1u);
    // The record keeps the spelling it was first stored with.
    EXPECT_EQ(store.records[0].path, proxy);
    EXPECT_EQ(store.records[0].lastUsed, 300);
    EXPECT_EQ(store.records[0].sourceStamp, "6:2");
    EXPECT_EQ(store.pendingDeletes, std::vector<std::string>{"/other.mov"});

    // A proxy whose file is gone is recorded with no bytes, then pruned.
    store.touch((dir / "gone.mov").string(), "/p/two.oxle", 1, "");
    EXPECT_EQ(store.records.back().bytes, 0u);
    EXPECT_EQ(store.totalBytes(), 5u);
    // Drops the record whose file is missing and keeps the one whose file exists.
    store.prune();
    EXPECT_EQ(store.records.size(), 1u);
}

TEST(ProxyIndex, FailedDeletionsAreQueuedAndRetried) {
    const fs::path dir = freshDir("delete");
    const fs::path blocked = dir / "blocked.mov";
    // A folder with something in it cannot be removed by a plain delete, which gives a failure
    // that can be repeated.
    fs::create_directories(blocked / "inside");
    // A file that is already gone counts as deleted, so it never enters the queue.
    EXPECT_TRUE(ProxyStore::tryDelete((dir / "never.mov").string()));
    EXPECT_FALSE(ProxyStore::tryDelete(blocked.string()));

    ProxyStore store;
    store.records.push_back({blocked.string(), "/p/a.oxle", 10, 1, ""});
    store.remove((dir / "." / "blocked.mov").string());
    // The second call names the same file in another spelling and must not queue it twice; the
    // first spelling stays.
    store.remove(blocked.string());
    EXPECT_TRUE(store.records.empty());
    EXPECT_EQ(store.pendingDeletes, std::vector<std::string>{(dir / "." / "blocked.mov").string()});
    store.retryDeletes();
    EXPECT_EQ(store.pendingDeletes.size(), 1u);
    // Once empty, the folder can be removed like a file, so the next retry succeeds.
    fs::remove(blocked / "inside");
    store.retryDeletes();
    EXPECT_TRUE(store.pendingDeletes.empty());
    EXPECT_FALSE(fs::exists(blocked));
}

// Proxies of 1 GiB each (as recorded) of two projects, oldest first.
struct EnforceFixture {
    fs::path dir;
    ProxyStore store;
    explicit EnforceFixture(const std::string& name, int count, std::uint64_t bytes) : dir(freshDir(name)) {
        for (int i = 0; i < count; ++i) {
            // Numbers 1, 4, 7 and so on belong to the open project, the rest to the other.
            const std::string project = i % 3 == 1 ? "/p/open.oxle" : "/p/other.oxle";
            // The files really hold 5 bytes; the large size exists just in the record, so enforce
            // has to work from recorded sizes. Use times rise by 10, which makes number 0 the
            // oldest.
            store.records.push_back({makeFile(dir / (std::to_string(i) + ".mov")), project, bytes, 100 + 10 * i, ""});
        }
        // Reversing the list means that enforce must order by lastUsed and cannot rely on list
        // order.
        std::reverse(store.records.begin(), store.records.end());  // oldest last in the list
    }
    std::string path(int i) const { return (dir / (std::to_string(i) + ".mov")).string(); }
};

TEST(ProxyIndex, EnforceWithinLimitsDeletesNothing) {
    EnforceFixture f("within", 4, kGiB);
    int asked = 0;
    EXPECT_TRUE(f.store
                    .enforce(5 * kGiB, 20 * kGiB, "/p/open.oxle",
                             [&] {
                                 ++asked;
                                 return 100 * kGiB;
                             })
                    .empty());
    EXPECT_EQ(f.store.records.size(), 4u);
    // Free space is asked for once, even when nothing needs deleting.
    EXPECT_EQ(asked, 1);
}

TEST(ProxyIndex, EnforceDeletesOldestOfOtherProjectsUntilWithinTheLimit) {
    EnforceFixture f("limit", 10, kGiB);  // 10 GiB; 1, 4 and 7 belong to the open project
    // The spared project is spelled with an extra "." and must still match. Deleting 0, 2, 3, 5
    // and 6 brings 10 GiB down to the limit of 5, so 8 survives although it is not spared.
    const auto deleted = f.store.enforce(5 * kGiB, 20 * kGiB, "/p/./open.oxle", [] { return 100 * kGiB; });
    const std::vector<std::string> expected{f.path(0), f.path(2), f.path(3), f.path(5), f.path(6)};
    EXPECT_EQ(deleted, expected);
    EXPECT_EQ(f.store.totalBytes(), 5 * kGiB);
    for (const std::string& p : expected) EXPECT_FALSE(fs::exists(p));
    for (const int i : {1, 4, 7}) EXPECT_TRUE(fs::exists(f.path(i)));

    // Sparing nothing, the spared project's proxies go too once they are oldest.
    EnforceFixture g("spare none", 3, kGiB);
    // A floor of 0 works without a free-space function. Number 1 belongs to the open project and
    // goes as well.
    EXPECT_EQ(g.store.enforce(kGiB, 0, "", nullptr), (std::vector<std::string>{g.path(0), g.path(1)}));
}

TEST(ProxyIndex, EnforceFreesSpaceUpToTheFloor) {
    EnforceFixture f("floor", 9, 4 * kGiB);
    // UINT64_MAX switches the size limit off. The callback keeps answering 0 after deletions, so
    // enforce has to add up the freed bytes itself: five times 4 GiB reaches the floor, and number
    // 8 stays.
    const auto deleted = f.store.enforce(UINT64_MAX, 20 * kGiB, "/p/open.oxle", [] { return std::uint64_t{0}; });
    // Five of the other project's proxies make 20 GiB.
    EXPECT_EQ(deleted, (std::vector<std::string>{f.path(0), f.path(2), f.path(3), f.path(5), f.path(6)}));
    // Not enough to delete: everything of the other project goes, nothing more.
    EnforceFixture g("floor short", 4, kGiB);
    EXPECT_EQ(g.store.enforce(UINT64_MAX, 20 * kGiB, "/p/open.oxle", [] { return std::uint64_t{0}; }),
              (std::vector<std::string>{g.path(0), g.path(2), g.path(3)}));
    EXPECT_EQ(g.store.records.size(), 1u);
}

TEST(ProxyIndex, RemoveUnusedDeletesStrayMoviesAndPartFilesOnly) {
    const fs::path dir = freshDir("unused") / "Proxies";
    fs::create_directories(dir / "folder.mov");
    for (const char* name : {"kept.mov", "stray.mov", "stray.mov.part", "caps.MOV", "notes.txt", "job.mov.part",
                             "queued.mov", "inside.mov"})
        makeFile(dir / name);
    // The movie is moved one level down to show that subfolders are not searched, and the folder's
    // own name ending in .mov must not get it deleted either.
    fs::rename(dir / "inside.mov", dir / "folder.mov" / "inside.mov");
    // The link is judged by its own path: it is deleted as a stray while its target, kept.mov,
    // stays.
    fs::create_symlink(dir / "kept.mov", dir / "link.mov");
    ProxyStore store;
    store.records.push_back({(dir / "stray.mov").string(), "/p/a.oxle", 5, 1, ""});
    // The first list names proxies in use. The second names destinations of work under way, which
    // protects both the movie and its part file: job.mov in the list saves job.mov.part.
    auto deleted = store.removeUnused(dir.string(), {(dir / "." / "kept.mov").string()},
                                      {(dir / "job.mov").string(), (dir / "queued.mov").string()});
    // Folders are listed in no fixed order, so the result is sorted before comparing.
    std::sort(deleted.begin(), deleted.end());
    EXPECT_EQ(deleted, (std::vector<std::string>{(dir / "link.mov").string(), (dir / "stray.mov").string(),
                                                 (dir / "stray.mov.part").string()}));
    EXPECT_TRUE(store.records.empty());
    // caps.MOV survives because the extension is compared with case.
    for (const char* name :
         {"kept.mov", "caps.MOV", "notes.txt", "job.mov.part", "queued.mov", "folder.mov/inside.mov"})
        EXPECT_TRUE(fs::exists(dir / name)) << name;
    // A folder that is missing, or a path that is a file, gives an empty result and no error.
    EXPECT_TRUE(store.removeUnused((dir / "missing").string(), {}, {}).empty());
    EXPECT_TRUE(store.removeUnused((dir / "kept.mov").string(), {}, {}).empty());
}

}  // namespace
}  // namespace oxle::media
