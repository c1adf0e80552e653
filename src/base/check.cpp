/*
 * Reports a broken invariant to stderr, then to the optional hook, and aborts.
 */
#include "base/check.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace oxle::base {
namespace {

std::atomic<CheckLog> gLog{nullptr};

}  // namespace

void setCheckLog(CheckLog log) { gLog.store(log); }

void checkFailed(std::string_view message, const char* file, int line) {
    const std::string text = "check failed: " + std::string(message) + " (" + file + ":" + std::to_string(line) + ")";
    std::fprintf(stderr, "%s\n", text.c_str());
    // Flushed before the hook runs, so the line is already out if the hook itself crashes.
    std::fflush(stderr);
    if (const CheckLog log = gLog.load()) log(text);
    std::abort();
}

}  // namespace oxle::base
