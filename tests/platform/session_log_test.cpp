// The session log: its file name and line forms, the keep-20 rule, the byte
// cap, the watchdog and the crash report (written by a child that crashes).
#include "platform/session_log.h"

#include "base/check.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <regex>
#include <thread>

#include "faults.h"
#include "temp_folder.h"

namespace fs = std::filesystem;

namespace oxle::platform {
namespace {

std::vector<fs::path> sessionLogs(const fs::path& folder) {
    std::vector<fs::path> logs;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("session-") && name.ends_with(".log")) logs.push_back(entry.path());
    }
    std::sort(logs.begin(), logs.end());
    return logs;
}

// The log this run wrote: the newest session log in the folder.
fs::path currentLog(const fs::path& folder) {
    const std::vector<fs::path> logs = sessionLogs(folder);
    return logs.empty() ? fs::path() : logs.back();
}

std::size_t countContaining(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count_if(
        lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
}

TEST(SessionLog, NamesTheFileByTimeAndStampsEveryLine) {
    TempFolder folder("session_log_names");
    const std::string given = (folder.path() / "logs").string();  // no trailing slash
    diag::start(given);
    EXPECT_EQ(diag::logDir(), given + "/");
    diag::log("status: saved");
    diag::stop();
    diag::log("edit: after the end");

    const std::vector<fs::path> logs = sessionLogs(folder.path() / "logs");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_TRUE(std::regex_match(logs[0].filename().string(), std::regex(R"(session-\d{8}-\d{6}\.log)"))) << logs[0];
    const std::vector<std::string> lines = readLines(logs[0]);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines[0],
        std::regex(R"(\[\d\d:\d\d:\d\d\] Oxle Zenthary started \(build [A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d\))")))
        << lines[0];
    EXPECT_TRUE(std::regex_match(lines[1], std::regex(R"(\[\d\d:\d\d:\d\d\] status: saved)"))) << lines[1];
    EXPECT_TRUE(std::regex_match(lines[2], std::regex(R"(\[\d\d:\d\d:\d\d\] Oxle Zenthary closed normally)")))
        << lines[2];
}

TEST(SessionLog, KeepsTheNewestTwentyAndLeavesOtherFilesAlone) {
    struct Case {
        int earlier;
        int removed;
    };
    for (const Case& c : {Case{25, 6}, Case{20, 1}, Case{19, 0}, Case{3, 0}}) {
        SCOPED_TRACE(c.earlier);
        TempFolder folder("session_log_keep");
        std::vector<fs::path> earlier;
        for (int i = 0; i < c.earlier; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "session-20200101-0000%02d.log", i);
            earlier.push_back(folder.path() / name);
            std::ofstream(earlier.back()) << "old\n";
        }
        for (const char* foreign : {"session-x.txt", "other-1.log", "session-00000000-000000.txt"}) {
            std::ofstream(folder.path() / foreign) << "keep\n";
        }
        diag::start(folder.path().string());
        diag::stop();
        for (int i = 0; i < c.earlier; ++i) EXPECT_EQ(fs::exists(earlier[i]), i >= c.removed) << earlier[i];
        for (const char* foreign : {"session-x.txt", "other-1.log", "session-00000000-000000.txt"}) {
            EXPECT_TRUE(fs::exists(folder.path() / foreign)) << foreign;
        }
        EXPECT_EQ(sessionLogs(folder.path()).size(), static_cast<std::size_t>(c.earlier - c.removed + 1));
    }
}

TEST(SessionLog, WritesTheLineThatCrossesTheCapThenOnlyTheFullLine) {
    TempFolder folder("session_log_cap");
    diag::Limits limits;
    limits.maxBytes = 300;
    diag::start(folder.path().string(), limits);
    for (int i = 0; i < 40; ++i) diag::log("edit: line number " + std::to_string(i) + " of the burst");
    diag::stop();

    const std::string text = readFile(currentLog(folder.path()));
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_TRUE(std::regex_match(
        lines.back(), std::regex(R"(\[\d\d:\d\d:\d\d\] log full \(64 MB\): nothing more is written this session)")))
        << lines.back();
    EXPECT_EQ(countContaining(lines, "closed normally"), 0u);
    // Everything before the full line was counted: over the cap with the last
    // regular line, within it without.
    const std::size_t counted = text.size() - lines.back().size() - 1;
    const std::size_t lastLine = lines[lines.size() - 2].size() + 1;
    EXPECT_GT(counted, limits.maxBytes);
    EXPECT_LE(counted - lastLine, limits.maxBytes);
    EXPECT_LT(lines.size(), 40u);
}

TEST(SessionLog, WatchdogReportsAStallOnceAndItsEnd) {
    // A UI that beats every 10 ms, stalls from 1 s to 8 s, then beats again;
    // the watchdog looks every 250 ms.
    diag::WatchdogState state;
    std::vector<std::pair<std::int64_t, std::string>> lines;
    std::int64_t lastBeat = 0;
    for (std::int64_t now = 0; now <= 10'000; now += 10) {
        if (now <= 1'000 || now >= 8'000) lastBeat = now;
        if (now % 250 != 0) continue;
        std::string line = diag::watchdogCheck(state, now, lastBeat);
        if (!line.empty()) lines.emplace_back(now, std::move(line));
    }
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].first, 6'000);
    EXPECT_EQ(lines[0].second, "HANG: the UI thread hasn't responded for 5 s");
    EXPECT_EQ(lines[1].first, 8'000);
    EXPECT_EQ(lines[1].second, "HANG over: the UI responded again after 7.0 s");

    diag::WatchdogState edge;
    EXPECT_EQ(diag::watchdogCheck(edge, 4'999, 0), "");
    EXPECT_EQ(diag::watchdogCheck(edge, 5'000, 0), "HANG: the UI thread hasn't responded for 5 s");
    EXPECT_EQ(diag::watchdogCheck(edge, 9'000, 0), "");  // still the same stall
}

TEST(SessionLog, WatchdogThreadLogsAStallAndTheRecovery) {
    TempFolder folder("session_log_watchdog");
    diag::Limits limits;
    limits.hangMs = 150;
    limits.pollMs = 10;
    diag::start(folder.path().string(), limits);
    std::this_thread::sleep_for(std::chrono::milliseconds(400));  // the stall
    for (int i = 0; i < 20; ++i) {
        diag::heartbeat();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    diag::stop();
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    EXPECT_EQ(countContaining(lines, "] HANG: the UI thread hasn't responded for 5 s"), 1u);
    EXPECT_EQ(countContaining(lines, "] HANG over: the UI responded again after "), 1u);
}

TEST(SessionLog, LinesFromManyThreadsStayWhole) {
    TempFolder folder("session_log_threads");
    diag::start(folder.path().string());
    constexpr int kThreads = 4;
    constexpr int kLines = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < kLines; ++i)
                diag::log("render thread: " + std::to_string(t) + " line " + std::to_string(i));
        });
    }
    for (std::thread& thread : threads) thread.join();
    diag::stop();
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines + 2));
    const std::regex form(R"(\[\d\d:\d\d:\d\d\] (render thread: \d line \d+|Oxle Zenthary .*))");
    for (const std::string& line : lines) EXPECT_TRUE(std::regex_match(line, form)) << line;
}

TEST(SessionLogDeathTest, ACrashLeavesTheStackInTheLogAndEndsTheProcess) {
    TempFolder folder("session_log_crash");
    EXPECT_EXIT(
        {
            diag::start(folder.path().string());
            diag::log("edit: just before");
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    const auto crash = std::find(lines.begin(), lines.end(), "CRASH: signal 11. Its stack:");
    ASSERT_NE(crash, lines.end());
    ASSERT_NE(crash, lines.begin());
    EXPECT_NE(std::prev(crash)->find("] edit: just before"), std::string::npos);
    const auto frames = lines.end() - crash - 1;
    EXPECT_GE(frames, 1);
    EXPECT_LE(frames, 64);
}

TEST(SessionLogDeathTest, AFailedCheckLandsInTheLogBeforeTheStack) {
    TempFolder folder("session_log_check");
    EXPECT_DEATH(
        {
            diag::start(folder.path().string());
            OXLE_CHECK(false, "the depth is off");
        },
        "check failed: the depth is off");
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    const auto check = std::find_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("] check failed: the depth is off (") != std::string::npos;
    });
    ASSERT_NE(check, lines.end());
    EXPECT_NE(std::find(check, lines.end(), "CRASH: signal 6. Its stack:"), lines.end());
}

TEST(SessionLogDeathTest, NoReportAfterStop) {
    TempFolder folder("session_log_stopped");
    EXPECT_EXIT(
        {
            diag::start(folder.path().string());
            diag::stop();
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    const std::vector<std::string> lines = readLines(currentLog(folder.path()));
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("closed normally"), std::string::npos);
    EXPECT_EQ(countContaining(lines, "CRASH"), 0u);
}

}  // namespace
}  // namespace oxle::platform
