// The time limit of guarded calls. Each case runs in a child process with a
// short limit, so a call that is not made to leave cannot hold up the test
// program.
#include "platform/call_watch.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "in_child.h"
#include "platform/crash_guard.h"

namespace oxle::platform {
namespace {

// Seconds. The time checks below build on it: a call is told as overdue after 0.2 s and may take
// kStopGraceSeconds more to leave.
constexpr double kLimit = 0.2;

// The foreign code of these cases is the test program's own.
CodeRange testProgram() { return codeRangeOf(::dlopen(nullptr, RTLD_NOW)); }

// Each case runs in its own child process, so the count and the release flag start fresh there and
// need no reset between cases.
std::atomic<int> gOverdue{0};
std::atomic<bool> gRelease{false};

void countOverdue(void*) { ++gOverdue; }

// A plug-in that never returns on its own, in its own code.
void spin(void*) {
    // The loop makes no system call, so the thread stays within the range testProgram() returns.
    // The atomic read also keeps the compiler from assuming that the loop must end.
    while (!gRelease.load(std::memory_order_relaxed)) {}
}

// One that waits in a system call: never made to leave there.
void waitInTheSystem(void*) {
    while (!gRelease.load()) ::pause();
}

void returnAtOnce(void*) {}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

TEST(CallWatch, TheCodeRangeOfALibraryHoldsItsFunctions) {
    // RTLD_NOLOAD gives a handle only if the library is already in the process and null otherwise,
    // hence the assertion before dlsym.
    void* libc = ::dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(libc, nullptr);
    const auto pause = reinterpret_cast<std::uintptr_t>(::dlsym(libc, "pause"));
    const CodeRange own = testProgram();
    EXPECT_TRUE(own.contains(reinterpret_cast<std::uintptr_t>(&spin)));
    // pause belongs to libc, which is why a thread blocked in waitInTheSystem does not count as
    // being in the program's own code.
    EXPECT_FALSE(own.contains(pause));
    EXPECT_TRUE(codeRangeOf(libc).contains(pause));
    EXPECT_TRUE(codeRangeOf(nullptr).empty());
    ::dlclose(libc);
}

TEST(CallWatch, ACallThatSpinsInItsOwnCodeIsToldAndMadeToLeave) {
    // Checks gather text instead of using EXPECT, because a failure recorded in the child's memory
    // would not reach this process. An empty string means that all went well.
    EXPECT_EQ(inChild([] {
                  setForeignCallLimit(kLimit);
                  CallLimit limit{countOverdue, nullptr, testProgram()};
                  const auto start = std::chrono::steady_clock::now();
                  const GuardResult result = guardedRun(spin, nullptr, limit);
                  const double took = secondsSince(start);
                  std::string failures;
                  if (result.code != kStoppedCode) failures += "code " + std::to_string(result.code) + "; ";
                  if (gOverdue != 1) failures += "told " + std::to_string(gOverdue) + " times; ";
                  // Leaving before 0.2 s would mean that the call was cut short within its limit;
                  // leaving after the grace time would mean that the stop came too late.
                  if (took < kLimit || took > kLimit + kStopGraceSeconds)
                      failures += "left after " + std::to_string(took) + " s; ";
                  if (stuckInForeignCode(std::this_thread::get_id())) failures += "stuck after leaving; ";
                  // The guard works as before for the next call.
                  if (guardedRun(returnAtOnce, nullptr, limit).code != 0) failures += "the next call failed; ";
                  return failures;
              }),
              "");
}

TEST(CallWatch, ACallWaitingInTheSystemIsStuckUntilItReturnsByItself) {
    EXPECT_EQ(inChild([] {
                  setForeignCallLimit(kLimit);
                  CallLimit limit{countOverdue, nullptr, testProgram()};
                  GuardResult result;
                  // The guarded call needs its own thread because this one has to watch it while
                  // it blocks. It writes result by reference, so result may be read only after the
                  // join.
                  std::thread plugin([&] { result = guardedRun(waitInTheSystem, nullptr, limit); });
                  // The id is taken now because a joined thread no longer has one.
                  const std::thread::id id = plugin.get_id();
                  std::string failures;
                  const auto start = std::chrono::steady_clock::now();
                  // The ten-second cap lets the case go on to release the thread and report a
                  // failure even if the call is never found to be stuck.
                  while (!stuckInForeignCode(id) && secondsSince(start) < 10)
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                  const double took = secondsSince(start);
                  if (took < kLimit + kStopGraceSeconds) failures += "stuck after " + std::to_string(took) + " s; ";
                  if (threadsStuckInForeignCode() != 1) failures += "not counted as stuck; ";
                  if (stuckInForeignCode(std::this_thread::get_id())) failures += "the wrong thread is stuck; ";
                  if (gOverdue != 1) failures += "told " + std::to_string(gOverdue) + " times; ";
                  // Setting the flag does not end pause() by itself; that takes a signal. The loop
                  // then reads the flag again and returns normally, so the code is 0 and not
                  // kStoppedCode.
                  gRelease = true;  // the next request wakes it, and it returns
                  plugin.join();
                  if (result.code != 0) failures += "code " + std::to_string(result.code) + "; ";
                  if (threadsStuckInForeignCode() != 0) failures += "still stuck; ";
                  return failures;
              }),
              "");
}

TEST(CallWatch, ACallWithinItsLimitIsLeftAlone) {
    EXPECT_EQ(inChild([] {
                  setForeignCallLimit(kLimit);
                  CallLimit limit{countOverdue, nullptr, testProgram()};
                  std::string failures;
                  for (int i = 0; i < 100; ++i)
                      if (guardedRun(returnAtOnce, nullptr, limit).code != 0) failures += "a call failed; ";
                  // Waiting for twice the limit gives a watch still running for one of the
                  // finished calls time to fire, which would show in gOverdue.
                  std::this_thread::sleep_for(std::chrono::duration<double>(2 * kLimit));
                  if (gOverdue != 0) failures += "told " + std::to_string(gOverdue) + " times; ";
                  return failures;
              }),
              "");
}

}  // namespace
}  // namespace oxle::platform
