#include "platform/termination.h"

#include <atomic>
#include <csignal>

namespace oxle::platform {

namespace {

std::atomic<bool> requested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the signal handler sets the flag");

extern "C" void noteTermination(int) { requested.store(true); }

}  // namespace

void catchTermination() {
    struct sigaction action {};
    action.sa_handler = noteTermination;
    sigemptyset(&action.sa_mask);
    // The first request is noted and the default comes back, so a second one
    // ends a program that no longer turns its loop.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
}

bool takeTermination() { return requested.exchange(false); }

}  // namespace oxle::platform
