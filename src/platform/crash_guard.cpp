#include "platform/crash_guard.h"

#include <cxxabi.h>
#include <setjmp.h>
#include <ucontext.h>

#include <csignal>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>

#include "platform/immortal.h"

namespace oxle::platform {

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr int kSignalCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];
constexpr std::size_t kAltStackBytes = 65'536;
constexpr std::size_t kSmallestUsableAltStack = 32'768;
constexpr std::uintptr_t kResumeGap = 1'024;  // below the guarded call's frame

// The jump state of this thread. Plain values only: the signal handler reads
// and writes them, so they must need no construction.
thread_local sigjmp_buf* tJumpTarget = nullptr;
thread_local std::uintptr_t tResumeStack = 0;
thread_local void* tFaultAddress = nullptr;
thread_local int tSignal = 0;
// The innermost watched call running on this thread, or null.
thread_local detail::WatchedCall* tWatched = nullptr;

// This thread's own alternate signal stack, made on first need. It is taken
// out of use before it is freed at thread exit.
struct AltStack {
    std::unique_ptr<std::byte[]> memory;
    ~AltStack() {
        if (!memory) return;
        stack_t current{};
        if (::sigaltstack(nullptr, &current) == 0 && current.ss_sp == memory.get()) {
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            ::sigaltstack(&off, nullptr);
        }
    }
};
thread_local AltStack tAltStack;

struct SavedActions {
    std::mutex mutex;  // serialises installing the handlers
    struct sigaction before[kSignalCount] {};
};

SavedActions& savedActions() {
    static Immortal<SavedActions> holder;  // a signal may arrive while the process exits
    return holder.value;
}

int slotOf(int signal) {
    for (int i = 0; i < kSignalCount; ++i) {
        if (kGuardedSignals[i] == signal) return i;
    }
    return -1;
}

// Runs on the thread's own stack after the handler rewrote the interrupted
// context to land here; it never returns.
[[noreturn]] void resumeAfterSignal() { siglongjmp(*tJumpTarget, tSignal); }

// Where the interrupted thread was; 0 where this machine's context layout is
// not known.
std::uintptr_t programCounterOf(void* context) {
#if defined(__x86_64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
    return static_cast<std::uintptr_t>(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#else
    (void)context;
    return 0;
#endif
}

// Moves the interrupted thread to the resume point and the resume routine.
// False where this machine's context layout is not known.
bool redirect(void* context) {
#if defined(__x86_64__)
    auto* machine = static_cast<ucontext_t*>(context);
    // A function starts with its stack 8 bytes past a 16-byte boundary, as if
    // its return address had just been pushed.
    machine->uc_mcontext.gregs[REG_RSP] = static_cast<greg_t>(tResumeStack - 8);
    machine->uc_mcontext.gregs[REG_RIP] = reinterpret_cast<greg_t>(&resumeAfterSignal);
    return true;
#elif defined(__aarch64__)
    auto* machine = static_cast<ucontext_t*>(context);
    machine->uc_mcontext.sp = tResumeStack;
    machine->uc_mcontext.pc = reinterpret_cast<std::uintptr_t>(&resumeAfterSignal);
    return true;
#else
    (void)context;
    return false;
#endif
}

extern "C" void guardHandler(int signal, siginfo_t* info, void* context) {
    if (tJumpTarget) {
        tFaultAddress = info ? info->si_addr : nullptr;
        tSignal = signal;
        if (guardsStackOverflow() && context && tResumeStack != 0) {
            if (redirect(context)) return;
        }
        siglongjmp(*tJumpTarget, signal);
    }
    // Not ours: hand the signal to whoever handled it before the guard.
    const int slot = slotOf(signal);
    if (slot >= 0) ::sigaction(signal, &savedActions().before[slot], nullptr);
    ::raise(signal);
}

// The watch's request to leave a call. The thread leaves only while it runs
// the foreign code itself; anywhere else the request waits for the next one.
extern "C" void stopHandler(int, siginfo_t*, void* context) {
    detail::WatchedCall* call = tWatched;
    if (!call || !context || !call->stopAsked.load(std::memory_order_acquire)) return;
    if (!call->limit->code.contains(programCounterOf(context))) return;
    tFaultAddress = nullptr;
    tSignal = kStoppedCode;
    siglongjmp(*call->target, 1);
}

void installHandlers() {
    SavedActions& saved = savedActions();
    std::lock_guard lock(saved.mutex);
    for (int i = 0; i < kSignalCount; ++i) {
        struct sigaction current {};
        if (::sigaction(kGuardedSignals[i], nullptr, &current) != 0) continue;
        if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == guardHandler) continue;
        struct sigaction action {};
        action.sa_sigaction = guardHandler;
        action.sa_flags = SA_SIGINFO | SA_NODEFER | (guardsStackOverflow() ? SA_ONSTACK : 0);
        sigemptyset(&action.sa_mask);
        if (::sigaction(kGuardedSignals[i], &action, &saved.before[i]) != 0) continue;
    }
}

void ensureAltStack() {
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE) && current.ss_sp &&
        current.ss_size >= kSmallestUsableAltStack) {
        return;
    }
    if (!tAltStack.memory) tAltStack.memory = std::make_unique<std::byte[]>(kAltStackBytes);
    stack_t own{};
    own.ss_sp = tAltStack.memory.get();
    own.ss_size = kAltStackBytes;
    ::sigaltstack(&own, nullptr);
}

// The caller's stack pointer, near enough: this frame lies just below it.
[[gnu::noinline]] std::uintptr_t stackPointerBelowCaller() {
    return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

[[gnu::noinline]] int callCatching(GuardedFunction function, void* argument) {
    try {
        function(argument);
        return 0;
    } catch (abi::__forced_unwind&) {
        throw;  // thread cancellation must go on unwinding
    } catch (...) { return -1; }
}

}  // namespace

bool guardsStackOverflow() {
    // The handler can move the interrupted thread onto its own stack only where
    // it knows the machine context's layout.
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
    return true;
#else
    return false;
#endif
}

namespace {

GuardResult run(GuardedFunction function, void* argument, const CallLimit* limit) {
    installHandlers();
    if (guardsStackOverflow()) ensureAltStack();
    sigjmp_buf* const outerTarget = tJumpTarget;
    const std::uintptr_t outerResume = tResumeStack;
    detail::WatchedCall* const outerWatched = tWatched;
    sigjmp_buf target;
    detail::WatchedCall watched;
    watched.limit = limit;
    watched.target = &target;
    if (sigsetjmp(target, 1) == 0) {
        tJumpTarget = &target;
        tResumeStack = (stackPointerBelowCaller() - kResumeGap) & ~std::uintptr_t{15};
        if (limit) {
            detail::watchBegin(watched);
            tWatched = &watched;
        }
        const int code = callCatching(function, argument);
        tWatched = outerWatched;
        if (limit) detail::watchEnd(watched);
        tJumpTarget = outerTarget;
        tResumeStack = outerResume;
        return GuardResult{code, nullptr};
    }
    tWatched = outerWatched;
    if (limit) detail::watchEnd(watched);
    tJumpTarget = outerTarget;
    tResumeStack = outerResume;
    return GuardResult{tSignal, tFaultAddress};
}

}  // namespace

GuardResult guardedRun(GuardedFunction function, void* argument) { return run(function, argument, nullptr); }

GuardResult guardedRun(GuardedFunction function, void* argument, const CallLimit& limit) {
    return run(function, argument, &limit);
}

namespace detail {

void installStopHandler() {
    SavedActions& saved = savedActions();
    std::lock_guard lock(saved.mutex);
    struct sigaction current {};
    if (::sigaction(kStopSignal, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == stopHandler) return;
    struct sigaction action {};
    action.sa_sigaction = stopHandler;
    action.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&action.sa_mask);
    ::sigaction(kStopSignal, &action, nullptr);
}

}  // namespace detail

}  // namespace oxle::platform
