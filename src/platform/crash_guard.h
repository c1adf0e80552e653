// Calling foreign code (plug-ins) under a crash guard: a fatal signal raised
// inside the call, or an exception escaping it, comes back as a result
// instead of ending the process. A fatal signal outside any guarded call goes
// to the handler installed before the guard (the session log's crash report).
// A call made with a time limit is also watched (call_watch.h): past the
// limit it is made to leave as if it had crashed.
// Thread rule: any thread; guarded calls on several threads run independently
// and may nest. The caller must stop using code that crashed: its state is
// whatever it was when the signal struck.
#pragma once

#include <cstdint>

#include "platform/call_watch.h"

namespace oxle::platform {

// The code of a call that was made to leave at its time limit.
inline constexpr std::int32_t kStoppedCode = -2;

struct GuardResult {
    // 0 returned, a signal number, -1 for an exception, kStoppedCode when
    // made to leave at its time limit
    std::int32_t code = 0;
    void* faultAddress = nullptr;  // the address the signal reported; null otherwise
};

using GuardedFunction = void (*)(void*);

GuardResult guardedRun(GuardedFunction function, void* argument);
// The same, watched with the time limit of foreign calls.
GuardResult guardedRun(GuardedFunction function, void* argument, const CallLimit& limit);

// True when a guarded call also survives running out of stack: the handler
// then runs on an alternate stack and resumes the thread below the guarded
// call's frame.
bool guardsStackOverflow();

}  // namespace oxle::platform
