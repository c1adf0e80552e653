// Calling foreign code (plug-ins) under a crash guard: a fatal signal raised
// inside the call, or an exception escaping it, comes back as a result
// instead of ending the process. A fatal signal outside any guarded call goes
// to the handler installed before the guard (the session log's crash report).
// Thread rule: any thread; guarded calls on several threads run independently
// and may nest. The caller must stop using code that crashed: its state is
// whatever it was when the signal struck.
#pragma once

#include <cstdint>

namespace oxle::platform {

struct GuardResult {
    std::int32_t code = 0;         // 0 returned, a signal number, or -1 for an exception
    void* faultAddress = nullptr;  // the address the signal reported; null otherwise
};

using GuardedFunction = void (*)(void*);

GuardResult guardedRun(GuardedFunction function, void* argument);

// True when a guarded call also survives running out of stack: the handler
// then runs on an alternate stack and resumes the thread below the guarded
// call's frame.
bool guardsStackOverflow();

}  // namespace oxle::platform
