// Time limits for calls into foreign code (plug-ins). A guarded call made
// with a limit (crash_guard.h) is watched by one process-wide thread: once it
// has run past the limit, its owner is told (the plug-in hosts turn the
// plug-in off and say so), and unless the call returns soon after, its
// thread is asked to leave it. It leaves, as after a crash, only while it
// runs the foreign code itself: never inside the host's or a system
// library's code, whose locks it may hold. A call that has not left within
// kStopGraceSeconds of that request is stuck: its thread is lost to the
// program, and whoever owns the thread goes on without it and never waits
// for it.
// Thread rule: any thread.
#pragma once

#include <pthread.h>
#include <setjmp.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <thread>

namespace oxle::platform {

// Where a loaded library's executable code lies.
struct CodeRange {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;

    bool contains(std::uintptr_t address) const { return address >= begin && address < end; }
    bool empty() const { return end <= begin; }
};

// The executable code of the library a dlopen handle names; empty when it
// cannot be found.
CodeRange codeRangeOf(void* libraryHandle);

// How long one call into a plug-in may run.
inline constexpr double kForeignCallSeconds = 10;
// How long a call past its limit, whose owner was told (a plug-in that asks
// the host whether to stop hears yes), may take to return by itself before
// it is asked to leave.
inline constexpr double kReturnSeconds = 0.5;
// How long a call asked to leave may take to do so before it counts as stuck.
inline constexpr double kStopGraceSeconds = 1;

// The limit of the calls that start from now on: kForeignCallSeconds unless
// a test set another (0 restores it).
double foreignCallLimit();
void setForeignCallLimit(double seconds);

// Whether the thread is inside a limited call that was asked to leave more
// than kStopGraceSeconds ago.
bool stuckInForeignCode(std::thread::id thread);
// How many threads are stuck so.
int threadsStuckInForeignCode();

// A time limit for a guarded call.
struct CallLimit {
    // Called once when the call has run past the limit, on the watch's
    // thread with the watch's lock held: it must neither start nor end a
    // guarded call. Null: nobody is told.
    void (*overdue)(void* context) = nullptr;
    void* context = nullptr;
    // The foreign code, where the call may be made to leave; empty: the
    // call is never made to leave, only reported.
    CodeRange code;
};

namespace detail {

// One watched call, on the stack of the guarded call that it watches.
struct WatchedCall {
    const CallLimit* limit = nullptr;
    sigjmp_buf* target = nullptr;  // where the call leaves to
    pthread_t thread{};
    std::thread::id id;
    double deadline = 0;
    bool told = false;   // the owner was told that the call is past its limit
    double askedAt = 0;  // when the call was asked to leave; 0 before
    double lastSignal = 0;
    std::atomic<bool> stopAsked{false};
};

// The signal that asks a thread to leave its call. Its default action is to
// do nothing, so one that arrives after the call ended is harmless.
inline constexpr int kStopSignal = SIGURG;
// Installs the crash guard's handler of kStopSignal unless it is in place.
void installStopHandler();

// The watch's side of a limited guarded call: from just before the foreign
// code runs to just after it returned or left.
void watchBegin(WatchedCall& call);
void watchEnd(WatchedCall& call);

}  // namespace detail
}  // namespace oxle::platform
