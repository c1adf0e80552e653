// The plug-in console, messages, timings, crash bookkeeping and the settings
// file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/catalogue/effect_catalogue.h"
#include "oxp/console.h"
#include "oxp/detail.h"
#include "platform/temp_folder.h"
#include "plugin_files.h"

namespace oxle::oxp {
namespace {

using detail::say;

// The console lines and the message queue outlive a single test, so both are emptied before each
// one. Without this, lines left by an earlier test would upset the exact counts below.
struct Console : ::testing::Test {
    Console() {
        clearConsole();
        takeMessages();
    }
};

TEST_F(Console, CountsRepeatsWithinTheTwentyNewestLines) {
    // Taken as a starting point because the counter may already have moved on in this process; the
    // checks below look at the difference and not at an absolute number.
    const std::uint64_t before = consoleSeq();
    say("P", "E", 7, OXLE_REPORT_WARNING, "too dark", false);
    say("P", "E", 7, OXLE_REPORT_WARNING, "too dark", false);
    say("P", "E", 7, OXLE_REPORT_WARNING, "too dark", false);
    std::vector<ConsoleEntry> lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].count, 3);
    EXPECT_EQ(lines[0].level, "Warning");
    // A repeat still moves the sequence on, and the merged line takes the newest number. Three
    // calls give one line numbered before + 3, so a reader that polls consoleSeq() notices the
    // repeats too.
    EXPECT_EQ(lines[0].seq, before + 3);
    EXPECT_EQ(consoleSeq(), before + 3);
    EXPECT_GT(lines[0].time, 1.7e9);
    EXPECT_EQ(takeMessages().size(), 1u);  // repeats are not queued
    // The queue was drained on the line above, yet the message is still found by its key:
    // persistent messages are kept apart from the queue.
    EXPECT_EQ(persistentMessage(7).text, "too dark");

    // Twenty other lines push it out of the repeat window.
    clearConsole();
    // "first" and 19 others make 20 lines, so "first" is just inside the window. The repeat raises
    // its count to 2 where it stands, at the front, and does not move it to the end.
    say("P", "E", 0, 0, "first", false);
    for (int i = 0; i < 19; ++i) say("P", "E", 0, 0, "other " + std::to_string(i), false);
    say("P", "E", 0, 0, "first", false);  // the 20th newest: a repeat
    EXPECT_EQ(console().size(), 20u);
    EXPECT_EQ(console().front().count, 2);
    clearConsole();
    // One more line in between makes 21, so "first" is out of reach. It is appended with a count
    // of its own, which gives 22 lines.
    say("P", "E", 0, 0, "first", false);
    for (int i = 0; i < 20; ++i) say("P", "E", 0, 0, "other " + std::to_string(i), false);
    say("P", "E", 0, 0, "first", false);  // the 21st newest: a new line
    lines = console();
    EXPECT_EQ(lines.size(), 22u);
    EXPECT_EQ(lines.back().count, 1);
    // A repeat must match in every field.
    say("P", "E", 1, 0, "first", false);
    // Key, level and plug-in differ in turn from the "first" line that is still in the window, so
    // none of the three merges: 22 + 3 = 25.
    say("P", "E", 0, 1, "first", false);
    say("Q", "E", 0, 0, "first", false);
    EXPECT_EQ(console().size(), 25u);
}

TEST_F(Console, KeepsTwoThousandLinesAndQueuesAtMost256Messages) {
    for (int i = 0; i < 2100; ++i) say("P", "", 0, 0, "line " + std::to_string(i), false);
    const std::vector<ConsoleEntry> lines = console();
    ASSERT_EQ(lines.size(), 2000u);
    // The console drops its oldest lines: of 0 to 2099 the first 100 go, which leaves 100 to 2099.
    EXPECT_EQ(lines.front().text, "line 100");
    EXPECT_EQ(lines.back().text, "line 2099");
    const std::vector<PluginMessage> messages = takeMessages();
    ASSERT_EQ(messages.size(), 256u);
    // The queue does the opposite and keeps the oldest. Once 256 messages wait, later ones are
    // dropped, so the last one is number 255 and not 2099.
    EXPECT_EQ(messages.back().text, "line 255");
    EXPECT_TRUE(takeMessages().empty());
}

TEST_F(Console, SortsLevelsIntoWordsAndPersistentMessages) {
    // The last argument makes this a log line. It has key 5, so its absence from the persistent
    // messages below is due to its kind and not to a missing key.
    say("P", "E", 5, 0, "logged", true);
    say("P", "E", 0, OXLE_REPORT_WARNING, "no key", false);
    say("P", "E", 6, OXLE_REPORT_ERROR, "broken", false);
    say("P", "E", 8, 7, "level seven", false);
    const std::vector<ConsoleEntry> lines = console();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].level, "Log");
    EXPECT_EQ(lines[2].level, "Error");
    EXPECT_EQ(lines[3].level, "Message");
    const std::vector<PluginMessage> messages = takeMessages();
    ASSERT_EQ(messages.size(), 4u);
    EXPECT_EQ(messages[0].level, "Message");  // a log line is queued as a message
    EXPECT_EQ(messages[0].key, 5u);
    EXPECT_EQ(messages[1].level, "Warning");
    EXPECT_EQ(messages[2].level, "Error");
    EXPECT_EQ(persistentMessage(5).key, 0u);  // log lines never persist
    // Key 0 means "no key": the warning above was queued but cannot be looked up. A returned key
    // of 0 is also how a failed lookup is recognised.
    EXPECT_EQ(persistentMessage(0).key, 0u);
    EXPECT_EQ(persistentMessage(8).key, 8u);  // level 7 is not 0
    const PluginMessage broken = persistentMessage(6);
    EXPECT_EQ(broken.plugin, "P");
    EXPECT_EQ(broken.level, "Error");
    detail::clearSaid(6);
    const PluginMessage cleared = persistentMessage(6);
    EXPECT_EQ(cleared.key, 0u);
    EXPECT_EQ(cleared.text, "");
}

TEST_F(Console, ReportsTwoCrashesOfABundleOnce) {
    detail::Bundle bundle;
    bundle.id = "com.test.crashy";
    detail::crashed(bundle, "render", 11, 42, "Glow");
    // This crash has another call and another code, so the console would not merge it as a repeat.
    // That one line remains shows that the bundle itself is reported just once.
    detail::crashed(bundle, "modify", 6, 42, "Glow");
    EXPECT_TRUE(bundle.crashed.load());
    const std::vector<ConsoleEntry> lines = console();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].plugin, "com.test.crashy");  // no name: the id
    EXPECT_EQ(lines[0].entry, "Glow");
    EXPECT_EQ(lines[0].level, "Error");
    // The text is that of the first crash, with its code 11 written as eight hexadecimal digits.
    EXPECT_EQ(lines[0].text, "crashed (render, code 0x0000000B) and is turned off until the next start");
    EXPECT_EQ(takeMessages().size(), 1u);
    EXPECT_EQ(persistentMessage(42).text, lines[0].text);
}

TEST(Timings, AverageRendersPerInstanceAndReset) {
    resetTimings();
    EXPECT_TRUE(timings().empty());
    detail::Bundle bundle;
    bundle.name = "Bundle";
    detail::Entry entry;
    entry.bundle = &bundle;
    entry.effect.name = "Glow";
    entry.effect.flags = OXLE_EFFECT_GPU;
    // The last argument is the GPU time, and -1 means that none was measured. Key 9 averages (2 +
    // 4) / 2 = 3 ms, while its GPU average is 1.5 from one sample; counting the -1 would give
    // 0.25.
    detail::timed(entry, 9, 2.0, -1);
    detail::timed(entry, 9, 4.0, 1.5);
    detail::timed(entry, 3, 1.0, -1);
    const std::vector<Timing> rows = timings();
    ASSERT_EQ(rows.size(), 2u);
    // Key 3 comes before key 9 although it was timed last.
    EXPECT_EQ(rows[0].key, 3u);
    const Timing& t = rows[1];
    EXPECT_EQ(t.plugin, "Bundle");
    EXPECT_EQ(t.effect, "Glow");
    EXPECT_TRUE(t.gpu);
    EXPECT_EQ(t.count, 2u);
    EXPECT_DOUBLE_EQ(t.avgMs, 3.0);
    EXPECT_DOUBLE_EQ(t.maxMs, 4.0);
    EXPECT_DOUBLE_EQ(t.lastMs, 4.0);
    EXPECT_EQ(t.gpuCount, 1u);
    EXPECT_DOUBLE_EQ(t.avgGpuMs, 1.5);
    resetTimings();
    EXPECT_TRUE(timings().empty());

    EXPECT_FALSE(measureGpuTime());
    setMeasureGpuTime(true);
    EXPECT_TRUE(measureGpuTime());
    // The switch is shared by the whole process, so it is put back for the tests that follow.
    setMeasureGpuTime(false);
}

TEST(Guard, ReportsReturnAndEscapedExceptionCodes) {
    EXPECT_EQ(detail::guarded([] {}), 0u);
    // The exception must come back as a code; if it left guarded(), the test itself would fail.
    EXPECT_EQ(detail::guarded([] { throw 1; }), 0xE06D7363u);
}

struct Settings : ::testing::Test {
    platform::TempFolder folder{"oxp_settings"};
    // The "prefs" folder does not exist at first. write() makes it, but the tests that start
    // without a file rely on setPluginEnabled() to create it when it saves.
    std::filesystem::path file() const { return folder.path() / "prefs" / "oxp_settings.json"; }
    void write(const std::string& text) const {
        std::filesystem::create_directories(file().parent_path());
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before loadSettings() reads it. Binary mode keeps the line ends as given.
        std::ofstream(file(), std::ios::binary) << text;
    }
    void TearDown() override { loadSettings(""); }  // forget the file, which goes with the folder
};

TEST_F(Settings, WritesTheFileByteForByte) {
    loadSettings(file().string());  // missing: nothing turned off
    EXPECT_TRUE(pluginEnabled("com.b"));
    setPluginEnabled("com.b", false);
    setPluginEnabled("com.a", false);
    EXPECT_FALSE(pluginEnabled("com.b"));
    // "com.b" was turned off first but stands second: the ids are written in sorted order, and the
    // file is saved without a separate call.
    EXPECT_EQ(platform::readFile(file()), "{\n \"disabled\": [\n  \"com.a\",\n  \"com.b\"\n ]\n}\n");
    setPluginEnabled("com.a", true);
    setPluginEnabled("com.b", true);
    EXPECT_EQ(platform::readFile(file()), "{\n \"disabled\": []\n}\n");
}

TEST_F(Settings, EscapesIdsThatWouldBreakTheFile) {
    loadSettings(file().string());
    const std::string odd = "my \"quoted\" \\ plug\tin]";
    setPluginEnabled(odd, false);
    EXPECT_EQ(platform::readFile(file()), "{\n \"disabled\": [\n  \"my \\\"quoted\\\" \\\\ plug\\u0009in]\"\n ]\n}\n");
    loadSettings(file().string());
    EXPECT_FALSE(pluginEnabled(odd));
    // This fails if the reader ends the id at its first escaped quote, which would leave "my " in
    // the list.
    EXPECT_TRUE(pluginEnabled("my "));
}

TEST_F(Settings, ReadsOnlyTheQuotedIdsOfTheFirstDisabledList) {
    struct Case {
        const char* text;
        std::vector<std::string> off;
        std::vector<std::string> on;
    };
    // The reader looks for the quoted word and takes closed strings up to the next bracket. It
    // needs no valid JSON: a missing closing brace does no harm, while an id cut off before its
    // closing quote is dropped.
    const std::vector<Case> cases = {
        {"{\"disabled\": [\"a\", \"a\", \"b\"]}", {"a", "b"}, {}},
        {"{\"other\": [\"a\"], \"disabled\": [\"b\"]}", {"b"}, {"a"}},
        {"{\"disabled\": [\"a\"] \"c\"", {"a"}, {"c"}},
        {"[\"x\"] \"disabled\" [\"y\"", {"y"}, {"x"}},  // wherever it stands
        {"{disabled: [\"a\"]}", {}, {"a"}},
        {"{\"disabled\": [\"a", {}, {"a"}},
        {"", {}, {"a"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        write(c.text);
        // A load must replace the previous list and not add to it: the second case expects "a" on
        // right after the first turned it off.
        loadSettings(file().string());
        for (const std::string& id : c.off) EXPECT_FALSE(pluginEnabled(id)) << id;
        for (const std::string& id : c.on) EXPECT_TRUE(pluginEnabled(id)) << id;
    }
}

TEST_F(Settings, TurningAWaitingPluginOnRegistersItAtOnce) {
    write("{\n \"disabled\": [\n  \"com.test.waiting\"\n ]\n}\n");
    loadSettings(file().string());
    // This has to last beyond installCandidates(), because the library is not loaded until
    // setPluginEnabled() turns it on further down.
    oxle::testing::ScopedEnv env{{"OXP_TEST_ID", "com.test.waiting"}};
    const std::string library = freshCopy();
    EXPECT_TRUE(installCandidates({Candidate{library, "com.test.waiting", "Waiting", "2.0", "S", false}}).empty());
    std::vector<BundleInfo> all = bundles();
    ASSERT_FALSE(all.empty());
    // Other tests in this process may have added bundles, so the new one is looked for at the end
    // of the list.
    EXPECT_EQ(all.back().packageId, "com.test.waiting");
    EXPECT_EQ(all.back().name, "Waiting");
    // A plug-in that is turned off is listed from its Candidate alone: not loaded, without an
    // error, and with no effect in the catalogue.
    EXPECT_FALSE(all.back().loaded);
    EXPECT_EQ(all.back().error, "");
    EXPECT_EQ(core::findEffect("oxp.com.test.waiting.blur"), nullptr);

    setPluginEnabled("com.test.waiting", true);
    EXPECT_NE(core::findEffect("oxp.com.test.waiting.blur"), nullptr);
    EXPECT_EQ(platform::readFile(file()), "{\n \"disabled\": []\n}\n");
    all = bundles();
    const auto rows =
        std::count_if(all.begin(), all.end(), [](const BundleInfo& b) { return b.packageId == "com.test.waiting"; });
    // Loading must fill in the waiting row; a second row for the same id would list the plug-in
    // twice.
    EXPECT_EQ(rows, 1);
    EXPECT_TRUE(all.back().loaded);

    // Off and on again in one run hides and shows, and reloads nothing.
    setPluginEnabled("com.test.waiting", false);
    EXPECT_TRUE(effectHidden("oxp.com.test.waiting.blur"));
    setPluginEnabled("com.test.waiting", true);
    EXPECT_FALSE(effectHidden("oxp.com.test.waiting.blur"));
    EXPECT_EQ(bundles().size(), all.size());
}

}  // namespace
}  // namespace oxle::oxp
