// The crash guard. Every case runs in a child process, so a guard that fails
// to catch its signal takes down the child and not the test.
#include "platform/crash_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "faults.h"
#include "in_child.h"
#include "platform/session_log.h"
#include "temp_folder.h"

namespace oxle::platform {
namespace {

// Gives back an empty string when both the code and the address match, so a caller can append the
// outcome of several checks and return the sum: an empty total means every check passed. The text
// is built here because the check runs in the child, where a gtest failure would not reach the
// parent.
std::string expectResult(const GuardResult& result, int code, const void* address) {
    if (result.code == code && result.faultAddress == address) return {};
    char text[160];
    std::snprintf(text, sizeof text, "got code %d at %p, wanted code %d at %p", result.code, result.faultAddress, code,
                  address);
    return text;
}

// What else plug-ins might do.
void callAbort(void*) { std::abort(); }
// On x86 this compiles to an illegal instruction, which is why the table below pairs it with
// SIGILL.
void trap(void*) { __builtin_trap(); }
void throwError(void*) { throw std::runtime_error("plug-in failure"); }
// An int has no std::exception base, so a guard that caught only std::exception would let this one
// through; both kinds of throw must end as code -1.
void throwNumber(void*) { throw 42; }
void doNothing(void*) {}
// Touches a mapped page whose file was cut short, which raises SIGBUS.
void touchBeyondFileEnd(void* argument) { *static_cast<volatile char*>(argument) = 1; }

TEST(CrashGuard, TurnsEachFatalSignalAndExceptionIntoItsCode) {
    EXPECT_EQ(
        inChild([] {
            std::string failures;
            // Handed over by address, as divideByZero reads its divisor through the pointer.
            int zero = 0;
            struct Case {
                const char* name;
                GuardedFunction function;
                void* argument;
                int code;
            };
            for (const Case& c :
                 {Case{"null write", writeThroughNull, nullptr, SIGSEGV},
                  Case{"division by zero", divideByZero, &zero, SIGFPE}, Case{"abort", callAbort, nullptr, SIGABRT},
                  Case{"trap", trap, nullptr, SIGILL}, Case{"runtime error", throwError, nullptr, -1},
                  Case{"thrown number", throwNumber, nullptr, -1}, Case{"normal return", doNothing, nullptr, 0}}) {
                const GuardResult result = guardedRun(c.function, c.argument);
                if (result.code != c.code) {
                    failures += std::string(c.name) + ": code " + std::to_string(result.code) + "; ";
                }
                // A normal return (0) and an exception (-1) have no faulting address, so it must
                // be null. Signals are left out because SIGFPE and SIGILL carry the address of the
                // instruction instead.
                if (c.code <= 0 && result.faultAddress) failures += std::string(c.name) + ": an address; ";
            }
            // The null write reports the address it wrote to.
            failures += expectResult(guardedRun(writeThroughNull, nullptr), SIGSEGV, nullptr);
            return failures;
        }),
        "");
}

TEST(CrashGuard, ReportsTheFaultingAddressOfABusError) {
    EXPECT_EQ(inChild([] {
                  // Made inside the child: its destructor runs when this lambda returns, before
                  // inChild ends the process with _exit.
                  TempFolder folder("crash_guard_bus");
                  const std::string file = (folder.path() / "short").string();
                  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
                  const long page = ::sysconf(_SC_PAGESIZE);
                  // The file is first grown to one page so that there is something to map. Cutting
                  // it to zero after the mmap keeps the mapping but leaves no file behind it, and
                  // a write there raises SIGBUS, where an unmapped address would raise SIGSEGV.
                  if (fd < 0 || ::ftruncate(fd, page) != 0) return std::string("no file");
                  void* mapped =
                      ::mmap(nullptr, static_cast<std::size_t>(page), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
                  if (mapped == MAP_FAILED || ::ftruncate(fd, 0) != 0) return std::string("no mapping");
                  const GuardResult result = guardedRun(touchBeyondFileEnd, mapped);
                  ::munmap(mapped, static_cast<std::size_t>(page));
                  ::close(fd);
                  // The write goes to the first byte of the mapping, so the reported address
                  // equals its start. Only the pointer value is compared, which still works after
                  // munmap.
                  return expectResult(result, SIGBUS, mapped);
              }),
              "");
}

// Carries the inner result out of runInner, since a guarded function returns nothing. It lives in
// the test's own frame, outside the call that is abandoned by the crash.
struct Nested {
    GuardResult inner;
    bool crashAfterInner = false;
};

void runInner(void* argument) {
    auto* nested = static_cast<Nested*>(argument);
    // Stored before the second crash, so the outer result and this one can be checked separately.
    nested->inner = guardedRun(writeThroughNull, nullptr);
    if (nested->crashAfterInner) writeThroughNull(nullptr);
}

TEST(CrashGuard, ACrashInANestedCallReturnsToTheInnerCallerOnly) {
    EXPECT_EQ(inChild([] {
                  std::string failures;
                  Nested calm;
                  // The inner guard absorbs the crash, so the outer call sees a normal return: 0
                  // outside, SIGSEGV inside.
                  failures += expectResult(guardedRun(runInner, &calm), 0, nullptr);
                  failures += expectResult(calm.inner, SIGSEGV, nullptr);
                  Nested crashing;
                  crashing.crashAfterInner = true;
                  // Here the second crash comes after the inner call has ended. It reaches the
                  // outer caller only if the inner call put the outer return point back in place.
                  failures += expectResult(guardedRun(runInner, &crashing), SIGSEGV, nullptr);
                  failures += expectResult(crashing.inner, SIGSEGV, nullptr);
                  return failures;
              }),
              "");
}

// Volatile, so the compiler must read it at each level and can't conclude that the recursion never
// ends.
volatile bool gKeepRecursing = true;

// Each level keeps at least the 512 bytes of its volatile array, so an 8 MiB stack is gone after
// at most 16384 calls. The addition after the recursive call keeps it from becoming a tail call,
// which would turn the recursion into a loop that uses no more stack.
int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (!gKeepRecursing) return frame[0];
    return recurse(depth + 1) + frame[0];
}

void overflowTheStack(void*) { (void)recurse(0); }

// clang's AddressSanitizer runtime stops on its own check when a guarded
// call resumes from the alternate signal stack; GCC's runs the test.
#if defined(__clang__) && defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OXLE_ASAN_CANNOT_RESUME_OVERFLOWS 1
#endif
#endif

TEST(CrashGuard, SurvivesRunningOutOfStackAgainAndAgain) {
    if (!guardsStackOverflow()) GTEST_SKIP() << "no stack-overflow guard on this machine";
#ifdef OXLE_ASAN_CANNOT_RESUME_OVERFLOWS
    GTEST_SKIP() << "clang's AddressSanitizer cannot resume from a stack overflow";
#endif
    EXPECT_EQ(inChild([] {
                  std::string failures;
                  // One recovery is not enough: a signal left blocked or an alternate stack left
                  // in use by the first round would kill the child in the second. The harmless
                  // call after each overflow shows that the guard is usable again.
                  for (int round = 0; round < 3; ++round) {
                      const GuardResult result = guardedRun(overflowTheStack, nullptr);
                      // Platforms differ in which of the two signals a hit on the stack's end
                      // raises, so both count.
                      if (result.code != SIGSEGV && result.code != SIGBUS) {
                          failures += "round " + std::to_string(round) + ": code " + std::to_string(result.code) + "; ";
                      }
                      failures += expectResult(guardedRun(doNothing, nullptr), 0, nullptr);
                  }
                  return failures;
              }),
              "");
}

TEST(CrashGuard, GuardedCallsOnSeveralThreadsCatchTheirOwnCrashes) {
    EXPECT_EQ(inChild([] {
                  constexpr int kThreads = 4;
                  constexpr int kRounds = 25;
                  std::vector<std::string> failures(kThreads);
                  std::vector<std::thread> threads;
                  for (int t = 0; t < kThreads; ++t) {
                      // Each thread appends only to its own slot of a vector that is never resized
                      // meanwhile, so no lock is needed. The index is captured by value because
                      // the loop goes on changing it.
                      threads.emplace_back([&failures, t] {
                          for (int i = 0; i < kRounds; ++i) {
                              // Even rounds return normally and odd ones crash: 13 quiet and 12
                              // crashing calls per thread, overlapping with those of the other
                              // threads.
                              failures[t] += expectResult(guardedRun(i % 2 ? writeThroughNull : doNothing, nullptr),
                                                          i % 2 ? SIGSEGV : 0, nullptr);
                          }
                      });
                  }
                  for (std::thread& thread : threads) thread.join();
                  std::string all;
                  for (const std::string& failure : failures) all += failure;
                  return all;
              }),
              "");
}

TEST(CrashGuardDeathTest, ACrashOutsideAGuardedCallStillLeavesTheReport) {
    // Made in the parent, so the log written by the dying child is still there to be read
    // afterwards.
    TempFolder folder("crash_guard_report");
    EXPECT_EXIT(
        {
            diag::start(folder.path().string());
            (void)guardedRun(writeThroughNull, nullptr);  // the guard is now installed over the report
            diag::log("OFX: outside the guard");
            writeThroughNull(nullptr);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) lines = readLines(entry.path());
    // 11 is SIGSEGV on Linux.
    const auto crash = std::find(lines.begin(), lines.end(), "CRASH: signal 11. Its stack:");
    ASSERT_NE(crash, lines.end());
    // The line logged just before the crash must be in the file, directly above the report.
    EXPECT_NE(std::prev(crash)->find("] OFX: outside the guard"), std::string::npos);
}

}  // namespace
}  // namespace oxle::platform
