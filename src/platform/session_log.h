// The session log: one plain-text file per run in the logs folder, a stack
// report written into it when the process dies of a fatal signal, and a
// watchdog thread that logs when the UI thread stops turning its main loop.
// Every line starts with a short word naming its source ("status: ", "gpu: ").
// Never put a secret (a token, a password, a signed address) into a line.
// Thread rule: `log` on any thread; `start`, `heartbeat` and `stop` on the UI
// thread. The log's state lives to the end of the process, so a detached
// thread that logs during exit finds it intact (its line is dropped).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace oxle::platform::diag {

// The limits of one session. The program runs with the defaults; tests lower
// them so that a full log or a stall takes moments instead of minutes.
struct Limits {
    std::uint64_t maxBytes = 67'108'864;  // 64 MiB of lines per session
    int hangMs = 5'000;                   // no heartbeat for this long is a hang
    int pollMs = 250;                     // how often the watchdog looks
};

// Opens "session-YYYYmmdd-HHMMSS.log" in `folder` (created when missing),
// keeps only the newest 20 session logs there, writes the start line,
// installs the crash report for SIGSEGV, SIGBUS, SIGILL, SIGFPE and SIGABRT,
// becomes the log of failed checks and starts the watchdog. A folder or file that cannot be made leaves
// logging silent for the run.
void start(std::string_view folder, const Limits& limits = {});

// Appends "[HH:MM:SS] " + `text` as one line, flushed at once. Dropped before
// `start`, after `stop`, and once the session's byte cap was passed.
void log(std::string_view text);

// Records that the UI thread is alive; called once per main-loop turn.
void heartbeat();

// Stops the watchdog, writes the close line and closes the file.
void stop();

// The folder given to `start`, ending in "/"; empty before `start`.
std::string logDir();
// This session's log file; empty before `start` and after `stop`.
std::string logPath();

// The watchdog's decision for one look, kept apart from its thread so it can
// be checked with made-up times. Returns the line to log, or empty.
struct WatchdogState {
    bool hanging = false;
    std::int64_t hangStartMs = 0;
};
std::string watchdogCheck(WatchdogState& state, std::int64_t nowMs, std::int64_t lastBeatMs,
                          int hangMs = Limits{}.hangMs);

}  // namespace oxle::platform::diag
