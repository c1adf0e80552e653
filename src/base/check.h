// Checks of invariants that stay on in every build. A broken invariant (an
// index past its range, a lock not held, a transaction depth below zero)
// means the program can no longer trust its own state: going on could write
// a corrupted project, so the check logs its message and stops the process.
// Expected failures (a bad file, a refused plug-in) are values with a
// message instead, never checks.
//
// Thread rule: safe on any thread; the log hook is set once at start-up.
#pragma once

#include <string_view>

namespace oxle::base {

// Where a failed check writes its line besides the standard error stream
// (the session log installs itself here). Null writes to stderr only.
using CheckLog = void (*)(std::string_view line);
void setCheckLog(CheckLog log);

// Writes "check failed: <message> (<file>:<line>)" and aborts.
[[noreturn]] void checkFailed(std::string_view message, const char* file, int line);

}  // namespace oxle::base

// Stops the process with the message when condition is false, in every build.
// Tests expect it with EXPECT_DEATH(..., "check failed: <message>").
#define OXLE_CHECK(condition, message)                                \
    do {                                                              \
        if (!(condition)) [[unlikely]]                                \
            ::oxle::base::checkFailed((message), __FILE__, __LINE__); \
    } while (false)
