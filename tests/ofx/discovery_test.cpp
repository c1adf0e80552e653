// The plug-in search, the describe child and the description cache. The
// child cases start the program's stand-in (describe_child.cpp); discover
// is driven by fake describers on worker threads.
#include "ofx/discovery.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>

#include "plugin_files.h"

namespace oxle::ofx {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A fresh, empty folder of this test process.
fs::path freshFolder(const std::string& name) {
    static std::atomic<int> next{0};
    const fs::path folder = testing::processTempFolder("ofx_discovery_") / (name + std::to_string(next++));
    fs::create_directories(folder);
    return folder;
}

void writeFile(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary that closes at the end of the statement, so the bytes are in the
    // file before the caller reads it or takes its stamp.
    std::ofstream(path, std::ios::binary) << text;
}

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A bundle "NAME.ofx.bundle" in folder with its binary.
fs::path bundle(const fs::path& folder, const std::string& name) {
    const fs::path binary = folder / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64" / (name + ".ofx");
    writeFile(binary, "binary");
    return binary;
}

TEST(OfxSearch, FindsBundlesUnderEveryRootOnceInByteOrder) {
    const fs::path top = freshFolder("search");
    const fs::path one = top / "one";
    const fs::path two = top / "two";
    const fs::path last = top / "last";
    const std::string alpha = bundle(one, "Alpha");
    const std::string zeta = bundle(one, "Zeta");
    const std::string lower = bundle(one, "beta");
    const std::string inDotFolder = bundle(one / ".ofx.bundle", "Inner");  // not a bundle: walked
    const std::string outer = bundle(one, "Outer");
    bundle(one / "Outer.ofx.bundle", "Nested");  // bundles are not walked into
    // Depth counts from the root: a, b, c and d are levels 1 to 4, so Deep.ofx.bundle sits on
    // level 5 and is found, while TooDeep, below e, sits on level 6 and is not.
    const std::string deep5 = bundle(one / "a" / "b" / "c" / "d", "Deep");
    bundle(one / "a" / "b" / "c" / "d" / "e", "TooDeep");
    // Two near misses: a bundle folder whose platform folder holds no Library.ofx, and a plain
    // file with a bundle's name.
    writeFile(one / "Library.ofx.bundle" / "Contents" / "Linux-x86-64" / "Library.so", "");
    writeFile(one / "Plain.ofx.bundle", "a file, not a folder");
    const std::string other = bundle(two, "Other");
    const std::string fallback = bundle(last, "Default");

    struct Case {
        const char* name;
        const char* path;  // OFX_PLUGIN_PATH, "%1" and "%2" standing for the roots; null for unset
        std::vector<std::string> found;
    };
    // Byte order of the whole paths: "last" before "one" before "two", and
    // within one folder "." before upper case before lower case.
    const std::vector<std::string> withLast = {fallback, inDotFolder, alpha, outer, zeta, deep5, lower};
    // The default folder "last" is searched in each case, with the variable unset or set, and a
    // root named twice gives its bundles once.
    const Case cases[] = {
        {"unset", nullptr, {fallback}},
        {"one root", "%1", withLast},
        {"repeated", "%1:%1:%3", withLast},
        {"empty pieces", "::%2::", {fallback, other}},
        {"missing root", "/no/such/folder:%2", {fallback, other}},
    };
    ::unsetenv("OFX_PLUGIN_PATH");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string value = c.path ? c.path : "";
        // Each mark is replaced until none is left, so a root's own path must not contain its mark
        // or the loop would not end.
        for (const auto& [mark, root] : {std::pair{"%1", one}, std::pair{"%2", two}, std::pair{"%3", last}})
            for (std::size_t at; (at = value.find(mark)) != std::string::npos;) value.replace(at, 2, root.string());
        // Held in an optional so that the "unset" case really runs without the variable; otherwise
        // it lasts for one round of the loop.
        std::optional<testing::ScopedEnv> env;
        if (c.path)
            env.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"OFX_PLUGIN_PATH", value.c_str()}});
        EXPECT_EQ(installedBinaries(last.string()), c.found);
    }
}

TEST(OfxSearch, BinaryOfABundleOrAFile) {
    const fs::path top = freshFolder("binary_of");
    const std::string binary = bundle(top, "Effect");
    writeFile(top / "loose.ofx", "");
    writeFile(top / "upper.OFX", "");
    EXPECT_EQ(binaryOf((top / "Effect.ofx.bundle").string()), binary);
    EXPECT_EQ(binaryOf(binary), binary);
    EXPECT_EQ(binaryOf((top / "loose.ofx").string()), (top / "loose.ofx").string());
    // The suffix is compared with its case, so ".OFX" is refused. A folder that is no bundle and a
    // path that does not exist also give the empty text.
    EXPECT_EQ(binaryOf((top / "upper.OFX").string()), "");
    EXPECT_EQ(binaryOf(top.string()), "");
    EXPECT_EQ(binaryOf((top / "missing.ofx").string()), "");
}

// A private temporary folder for the children's outputs, checked empty by
// each case, and no child process left behind.
class OfxChildDescriber : public ::testing::Test {
protected:
    // TMPDIR is set before a describer is called, so the output folders land in a folder of this
    // test's own, where anything left behind can be seen.
    void SetUp() override {
        temporary = freshFolder("tmp");
        env.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"TMPDIR", temporary.c_str()}});
    }
    void expectNothingLeft() {
        EXPECT_TRUE(fs::is_empty(temporary));
        // Cleared first, so that an ECHILD from an earlier call cannot pass for this one's.
        errno = 0;
        // With no child left waitpid fails with ECHILD; a child still running would give 0, and
        // one ended but not collected its process id.
        EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
    }
    fs::path temporary;
    std::optional<testing::ScopedEnv> env;
};

// A plug-in that crashes in its describe action, in the child: its record
// says that it crashed and that it stays off until its binary changes (its
// cached description keeps it off until then), and the child's own report
// on its error stream says the same.
TEST_F(OfxChildDescriber, ACrashInDescribeIsReportedAsACrashThatLastsUntilTheBinaryChanges) {
    // In the describe action itself, and in the trial instance describing makes.
    for (const char* action : {"OfxActionDescribe", "OfxActionCreateInstance"}) {
        SCOPED_TRACE(action);
        const std::string binary = freshBundle(OFX_TEST_PLUGIN);
        const testing::ScopedEnv crash({{"OFX_TEST_CRASH_ON", action}});
        std::string error;
        const std::vector<PluginInfo> records = childProcessDescriber(OFX_DESCRIBE_CHILD, 20)(binary, &error);
        // The crash is reported in the plug-in's own record, so the binary as a whole has no error
        // and the first record stays good. Compare the child that dies while opening the binary,
        // which gives no records at all.
        EXPECT_EQ(error, "");
        ASSERT_GE(records.size(), 2u);
        EXPECT_EQ(records[0].error, "");
        // Code 0x0000000B is 11, the number of SIGSEGV on Linux.
        const std::string said = std::string("crashed (") + action +
                                 ", code 0x0000000B) while describing itself and stays off until its binary changes";
        EXPECT_EQ(records[1].error.rfind(said, 0), 0u) << records[1].error;
        expectNothingLeft();
    }
}

TEST_F(OfxChildDescriber, TurnsEachKindOfChildIntoRecordsOrAnError) {
    struct Case {
        const char* name;
        const char* library;
        const char* fault;  // OFX_DESCRIBE_CHILD for the stand-in, or null
        // In seconds; 0 and negative values leave no time at all rather than lifting the limit.
        double timeout;
        const char* error;  // empty when records come back
        std::size_t records;
    };
    // A child counts as good when it has exited with 0 and left an output: exit 0 without a file
    // is reported like a crash, with the status in brackets. Output that is there but does not fit
    // gives neither records nor an error.
    const Case cases[] = {
        {"good", OFX_DESCRIBE_PLUGIN, nullptr, 20, "", 3},
        {"crash while opening", OFX_DESCRIBE_CRASH_PLUGIN, nullptr, 20, "crashed while describing itself (signal 11)",
         0},
        {"unwritable output", OFX_DESCRIBE_PLUGIN, "unwritable", 20, "crashed while describing itself (exit 2)", 0},
        {"no output", OFX_DESCRIBE_PLUGIN, "no-output", 20, "crashed while describing itself (exit 0)", 0},
        {"hangs", OFX_DESCRIBE_HANG_PLUGIN, nullptr, 0.5, "took too long to describe itself", 0},
        {"timeout 0", OFX_DESCRIBE_PLUGIN, nullptr, 0, "took too long to describe itself", 0},
        {"negative timeout", OFX_DESCRIBE_PLUGIN, nullptr, -1, "took too long to describe itself", 0},
        // Output naming another binary, or of the wrong form, is no record.
        {"foreign record", OFX_DESCRIBE_PLUGIN, "foreign", 20, "", 0},
        {"wrong member type", OFX_DESCRIBE_PLUGIN, "wrong-type", 20, "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string binary = freshBundle(c.library);
        std::optional<testing::ScopedEnv> fault;
        if (c.fault)
            fault.emplace(std::initializer_list<std::pair<const char*, const char*>>{{"OFX_DESCRIBE_CHILD", c.fault}});
        const auto started = std::chrono::steady_clock::now();
        std::string error;
        const std::vector<PluginInfo> records = childProcessDescriber(OFX_DESCRIBE_CHILD, c.timeout)(binary, &error);
        // Well under the 20 seconds allowed, so a child that ends early must be noticed at once,
        // and the one that hangs must be stopped soon after its 0.5 seconds.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(error, c.error);
        ASSERT_EQ(records.size(), c.records);
        for (const PluginInfo& record : records) EXPECT_EQ(record.binary, binary);
        if (c.records == 3) {
            EXPECT_EQ(records[0].id, "com.test.full");
            EXPECT_EQ(records[0].params.size(), 7u);
            EXPECT_NE(records[1].error, "");
            EXPECT_EQ(records[2].label, "com.test.refuse");
        }
        expectNothingLeft();
    }
    std::string error;
    // A program that cannot be started has a text of its own and is not taken for a crash of the
    // plug-in.
    EXPECT_TRUE(childProcessDescriber("/no/such/program", 20)(freshBundle(OFX_DESCRIBE_PLUGIN), &error).empty());
    EXPECT_EQ(error, "cannot start the describing process");
    expectNothingLeft();
    std::string untouched = "untouched";
    // describeBinary returns no records for such a binary. The child turns the error into a single
    // record instead, so the parent sees a normal answer and leaves its error text untouched.
    EXPECT_TRUE(childProcessDescriber(OFX_DESCRIBE_CHILD, 20)(freshBundle(OFX_TEST_NO_GET_PLUGIN), &untouched).size() ==
                1);
    EXPECT_EQ(untouched, "untouched");  // the binary's own error travels in its record
}

TEST_F(OfxChildDescriber, ALabelThatIsNotUtf8IsRepairedInTheChild) {
    const testing::ScopedEnv label{{"OFX_DESCRIBE_LABEL", "Bad \xFF label"}};
    std::string error;
    const std::vector<PluginInfo> records =
        childProcessDescriber(OFX_DESCRIBE_CHILD, 20)(freshBundle(OFX_DESCRIBE_PLUGIN), &error);
    EXPECT_EQ(error, "");
    ASSERT_EQ(records.size(), 3u);
    // The three bytes are U+FFFD, the replacement character in UTF-8, put in place of the single
    // FF. Unrepaired, the label would make the JSON writer throw.
    EXPECT_EQ(records[0].label, "Bad \xEF\xBF\xBD label");
    EXPECT_EQ(records[0].error, "");
    expectNothingLeft();
}

TEST_F(OfxChildDescriber, EachCallWritesIntoAPrivateFolderOfItsOwn) {
    const testing::ScopedEnv where{{"OFX_DESCRIBE_CHILD", "where"}};
    const Describer describer = childProcessDescriber(OFX_DESCRIBE_CHILD, 20);
    const std::string binary = freshBundle(OFX_DESCRIBE_PLUGIN);
    std::string error;
    const std::vector<PluginInfo> first = describer(binary, &error);
    const std::vector<PluginInfo> second = describer(binary, &error);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    for (const std::string& said : {first[0].error, second[0].error}) {
        SCOPED_TRACE(said);
        const fs::path output = said.substr(0, said.rfind(' '));
        EXPECT_EQ(said.substr(said.rfind(' ') + 1), "700");
        EXPECT_EQ(output.parent_path().parent_path(), temporary);
        EXPECT_EQ(output.parent_path().filename().string().rfind("oxle_ofx_", 0), 0u);
        // getpid is the test's process, not the child's: the parent picks the name before it
        // starts the child.
        EXPECT_EQ(output.filename().string().rfind("oxle_ofx_" + std::to_string(::getpid()) + "_", 0), 0u);
    }
    EXPECT_NE(first[0].error, second[0].error);
    expectNothingLeft();
}

TEST_F(OfxChildDescriber, ChildrenAreSeenEndingWhenSigchldWasIgnored) {
    // While SIGCHLD is ignored, the system discards the exit status of ended children and waitpid
    // can fail with ECHILD. The describer must not take that for a failed child.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    // The former handling is kept here and put back after the call, because it holds for the whole
    // process and later tests wait for children too.
    struct sigaction before {};
    ::sigaction(SIGCHLD, &ignore, &before);
    std::string error;
    const std::vector<PluginInfo> records =
        childProcessDescriber(OFX_DESCRIBE_CHILD, 20)(freshBundle(OFX_DESCRIBE_PLUGIN), &error);
    ::sigaction(SIGCHLD, &before, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(records.size(), 3u);
}

TEST_F(OfxChildDescriber, DiscoverDescribesBinariesInChildrenAtOnce) {
    // Beside the temporary folder, not in it, because expectNothingLeft wants that folder empty.
    const std::string cache = (temporary.parent_path() / "cache" / "ofx_plugins.json").string();
    const std::string good = freshBundle(OFX_DESCRIBE_PLUGIN);
    const std::string crash = freshBundle(OFX_DESCRIBE_CRASH_PLUGIN);
    const std::string lacking = freshBundle(OFX_TEST_NO_GET_PLUGIN);
    // Three records from good and one error record each from crash and lacking make 5, in the
    // order of the paths given, whichever child ends first.
    const std::vector<PluginInfo> list =
        discover({good, crash, lacking}, cache, childProcessDescriber(OFX_DESCRIBE_CHILD, 20));
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(list[0].binary, good);
    EXPECT_EQ(list[3].binary, crash);
    EXPECT_EQ(list[3].error, "crashed while describing itself (signal 11)");
    EXPECT_EQ(list[4].binary, lacking);
    EXPECT_EQ(list[4].error, "not an OFX binary");
    expectNothingLeft();
    // Everything comes from the cache the second time, equal to the first.
    EXPECT_EQ(discover({good, crash, lacking}, cache, childProcessDescriber("/no/such/program", 20)), list);
}

// A describer that counts its calls per binary and answers from a table:
// records named after the binary, or none and the table's error.
struct FakeDescriber {
    std::map<std::string, std::string> errors;  // binary to error; "" gives no plug-ins without an error
    // discover calls the describer from several threads at once. The lock covers the counting;
    // errors is filled before the run and just read during it.
    std::mutex mutex;
    std::map<std::string, int> calls;

    Describer describer() {
        // The returned function holds a pointer to this object, so the FakeDescriber must outlive
        // each discover call that uses it.
        return [this](const std::string& binary, std::string* error) {
            {
                std::lock_guard lock(mutex);
                ++calls[binary];
            }
            if (const auto found = errors.find(binary); found != errors.end()) {
                if (error && !found->second.empty()) *error = found->second;
                return std::vector<PluginInfo>();
            }
            std::vector<PluginInfo> list(2);
            for (int i = 0; i < 2; ++i) {
                list[static_cast<std::size_t>(i)].binary = binary;
                list[static_cast<std::size_t>(i)].index = i;
                list[static_cast<std::size_t>(i)].id = fs::path(binary).stem().string() + std::to_string(i);
                ParamInfo param;
                param.name = "p";
                // Neither 0.1 nor 1/3 is exact in binary, so records read back from the cache are
                // equal only if the JSON keeps the doubles to the last digit.
                param.defaults = {0.1, 1.0 / 3};
                list[static_cast<std::size_t>(i)].params = {param};
            }
            return list;
        };
    }
    // Reads calls without the lock, so it must not be called while discover is running.
    int total() {
        int sum = 0;
        for (const auto& [binary, count] : calls) sum += count;
        return sum;
    }
};

std::vector<std::string> idsOf(const std::vector<PluginInfo>& list) {
    std::vector<std::string> ids;
    for (const PluginInfo& p : list) ids.push_back(p.id.empty() ? p.error : p.id);
    return ids;
}

class OfxDiscover : public ::testing::Test {
protected:
    void SetUp() override {
        folder = freshFolder("discover");
        // The folder "prefs" is not made here, so discover has to create it when it writes.
        cache = (folder / "prefs" / "ofx_plugins.json").string();
        for (const char* name : {"a", "b", "c"}) {
            binaries.push_back((folder / (std::string(name) + ".ofx")).string());
            writeFile(binaries.back(), name);
        }
    }
    fs::path folder;
    std::string cache;
    std::vector<std::string> binaries;
};

TEST_F(OfxDiscover, AllHitsStartNothingAndLeaveTheFileAsItWas) {
    FakeDescriber fake;
    const std::vector<PluginInfo> first = discover(binaries, cache, fake.describer());
    EXPECT_EQ(idsOf(first), (std::vector<std::string>{"a0", "a1", "b0", "b1", "c0", "c1"}));
    EXPECT_EQ(fake.total(), 3);
    const std::string text = readFile(cache);
    EXPECT_EQ(text.rfind("{\n \"entries\": {\n  \"", 0), 0u) << text.substr(0, 30);
    EXPECT_TRUE(text.ends_with("\n \"version\": 6\n}")) << text.substr(text.size() - 20);
    const json parsed = json::parse(text);
    EXPECT_EQ(parsed["entries"][binaries[0]]["size"], 1);
    EXPECT_EQ(parsed["entries"][binaries[0]]["time"], stamp(binaries[0]).time);

    // Comparing the text alone would not notice a file rewritten with the same bytes; the
    // modification time does.
    const auto written = fs::last_write_time(cache);
    const std::vector<PluginInfo> second = discover(binaries, cache, fake.describer());
    EXPECT_EQ(second, first);  // the cached records read back equal
    EXPECT_EQ(fake.total(), 3);
    EXPECT_EQ(readFile(cache), text);
    EXPECT_EQ(fs::last_write_time(cache), written);
}

TEST_F(OfxDiscover, OnlyAChangedBinaryIsDescribedAgainAndHitsComeFirst) {
    FakeDescriber fake;
    discover(binaries, cache, fake.describer());
    const json before = json::parse(readFile(cache));
    // The size stays 1, so the new time alone makes the entry stale.
    fs::last_write_time(binaries[0], fs::last_write_time(binaries[0]) + std::chrono::seconds(5));
    const std::vector<PluginInfo> list = discover(binaries, cache, fake.describer());
    EXPECT_EQ(fake.calls[binaries[0]], 2);
    EXPECT_EQ(fake.calls[binaries[1]], 1);
    // b and c come from the cache and are placed first; a, described anew, follows them although
    // its path was given first.
    EXPECT_EQ(idsOf(list), (std::vector<std::string>{"b0", "b1", "c0", "c1", "a0", "a1"}));
    const json after = json::parse(readFile(cache));
    EXPECT_EQ(after["entries"][binaries[1]], before["entries"][binaries[1]]);
    EXPECT_EQ(after["entries"][binaries[0]]["time"], stamp(binaries[0]).time);
    EXPECT_NE(after["entries"][binaries[0]]["time"], before["entries"][binaries[0]]["time"]);

    // A binary no longer installed keeps its entry.
    fs::last_write_time(binaries[1], fs::last_write_time(binaries[1]) + std::chrono::seconds(5));
    // The changed b forces the cache to be written in a run that does not name a or c, and all
    // three entries are still there.
    discover({binaries[1]}, cache, fake.describer());
    const json later = json::parse(readFile(cache));
    EXPECT_EQ(later["entries"].size(), 3u);
    EXPECT_EQ(later["entries"][binaries[2]], before["entries"][binaries[2]]);
}

TEST_F(OfxDiscover, FailuresAndEmptyBinariesAreCachedAsErrorRecords) {
    FakeDescriber fake;
    // An empty text in the table means that the describer gives no records and no error; discover
    // then makes a record saying "no plug-ins".
    fake.errors = {{binaries[0], ""}, {binaries[1], "took too long to describe itself"}};
    const std::vector<PluginInfo> first = discover(binaries, cache, fake.describer());
    EXPECT_EQ(idsOf(first), (std::vector<std::string>{"no plug-ins", "took too long to describe itself", "c0", "c1"}));
    EXPECT_EQ(first[0].binary, binaries[0]);
    EXPECT_EQ(first[0].context, "");
    EXPECT_EQ(discover(binaries, cache, fake.describer()), first);
    // Still three calls after two runs: a failure is a cache hit like a success and is not tried
    // again while the binary stays the same.
    EXPECT_EQ(fake.total(), 3);
}

TEST_F(OfxDiscover, ACacheOfAnotherVersionOrFormIsIgnored) {
    FakeDescriber fake;
    discover(binaries, cache, fake.describer());
    const json good = json::parse(readFile(cache));
    const std::string a = binaries[0];
    // Starts from the good cache and swaps the entry of a, so b and c remain valid hits.
    const auto withEntry = [&](const json& entry) {
        json c = good;
        c["entries"][a] = entry;
        return c.dump();
    };
    json entry = good["entries"][a];
    json version5 = good;
    version5["version"] = 5;
    json textSize = entry;
    textSize["size"] = "1";
    json noStamp = entry;
    noStamp.erase("time");
    json plainRecord = entry;
    plainRecord["plugins"] = json::array({1});
    json foreign = entry;
    foreign["plugins"][0]["binary"] = "/elsewhere/a.ofx";
    json wrongMember = entry;
    wrongMember["plugins"][0]["tiles"] = "yes";
    json objectPlugins = entry;
    objectPlugins["plugins"] = json::object();
    json entriesArray = good;
    entriesArray["entries"] = json::array();
    struct Case {
        const char* name;
        std::string text;
        bool allDescribed;  // else only a
    };
    const Case cases[] = {
        {"version 5", version5.dump(), true},
        {"no version", R"({"entries": {}})", true},
        {"version as text", R"({"entries": {}, "version": "6"})", true},
        {"not JSON", "{\"entries\":", true},
        {"an array", "[]", true},
        {"entries an array", entriesArray.dump(), true},
        {"size a text", withEntry(textSize), false},
        {"no time", withEntry(noStamp), false},
        {"a record that is no object", withEntry(plainRecord), false},
        {"a record of another binary", withEntry(foreign), false},
        {"a member of the wrong type", withEntry(wrongMember), false},
        {"plugins an object", withEntry(objectPlugins), false},
        {"entry a number", withEntry(json(3)), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(cache, c.text);
        FakeDescriber again;
        const std::vector<PluginInfo> list = discover(binaries, cache, again.describer());
        // Trouble with the file as a whole (form, version, entries) makes all three be described
        // again; trouble within one entry costs that binary alone.
        EXPECT_EQ(again.total(), c.allDescribed ? 3 : 1);
        EXPECT_EQ(list.size(), 6u);
        const json rewritten = json::parse(readFile(cache));
        EXPECT_EQ(rewritten["version"], 6);
        EXPECT_EQ(rewritten["entries"], good["entries"]);
    }
    // A cache of another version is replaced by one holding only this run's binaries.
    writeFile(cache, version5.dump());
    discover({a}, cache, fake.describer());
    EXPECT_EQ(json::parse(readFile(cache))["entries"].size(), 1u);
}

TEST_F(OfxDiscover, NoBinariesDescribeNothingAndWriteNothing) {
    FakeDescriber fake;
    EXPECT_TRUE(discover({}, cache, fake.describer()).empty());
    EXPECT_FALSE(fs::exists(cache));
    EXPECT_EQ(fake.total(), 0);
}

TEST(OfxDiscoverWorkers, HalfTheHardwareThreadsOnLargerMachinesAtMostOnePerBinary) {
    struct Case {
        unsigned hardware;
        std::size_t todo;
        int workers;
    };
    // The expected numbers follow half the threads, at least 2, then no more than there are
    // binaries: 5 threads give 2, 64 with 3 binaries give 3, and an unknown count, reported as 0,
    // gives 2.
    for (const Case& c : {Case{8, 10, 4}, Case{4, 10, 2}, Case{8, 1, 1}, Case{0, 10, 2}, Case{6, 10, 3}, Case{5, 10, 2},
                          Case{64, 3, 3}, Case{8, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.hardware) + " threads, " + std::to_string(c.todo) + " binaries");
        EXPECT_EQ(workerCount(c.hardware, c.todo), c.workers);
    }
}

TEST(OfxStamp, SizeAndModificationTimeInNanoseconds) {
    const fs::path file = freshFolder("stamp") / "x.ofx";
    writeFile(file, "12345");
    // The file clock need not start in 1970, so the seconds here are no Unix time; to_sys below
    // converts before the comparison. The odd nanoseconds would show up a stamp cut to seconds.
    const auto when = fs::file_time_type(std::chrono::seconds(1700000000) + std::chrono::nanoseconds(123456789));
    fs::last_write_time(file, when);
    const Stamp s = stamp(file.string());
    EXPECT_EQ(s.size, 5);
    const auto sinceEpoch = std::chrono::file_clock::to_sys(when).time_since_epoch();
    EXPECT_EQ(s.time, std::chrono::duration_cast<std::chrono::nanoseconds>(sinceEpoch).count());
    const Stamp missing = stamp((file.parent_path() / "none").string());
    EXPECT_EQ(missing.size, -1);
    EXPECT_EQ(missing.time, -1);
}

TEST(OfxDescribeCommand, OnlyTheSwitchWithTwoPathsDescribes) {
    const fs::path out = freshFolder("command") / "out.json";
    const std::string binary = freshBundle(OFX_TEST_NO_GET_PLUGIN);
    const char* tooFew[] = {"prog", "--ofx-describe", binary.c_str()};
    EXPECT_FALSE(describeCommand(3, tooFew).has_value());
    const char* other[] = {"prog", "--other", binary.c_str(), out.c_str()};
    EXPECT_FALSE(describeCommand(4, other).has_value());
    const char* full[] = {"prog", "--ofx-describe", binary.c_str(), out.c_str(), "ignored"};
    // The exit code is 0 although the binary is unusable: the code tells whether the output was
    // written, and the error is inside the record.
    EXPECT_EQ(describeCommand(5, full), 0);
    const std::vector<PluginInfo> written = pluginsFromJson(readFile(out));
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].binary, binary);
    EXPECT_EQ(written[0].error, "not an OFX binary");
    // The output's folder does not exist, which gives 2, the status a parent reports as "(exit
    // 2)".
    EXPECT_EQ(describeMain(binary, (out.parent_path() / "missing" / "out.json").string()), 2);
}

}  // namespace
}  // namespace oxle::ofx
