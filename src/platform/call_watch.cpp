#include "platform/call_watch.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <system_error>
#include <vector>

#include "platform/immortal.h"

namespace oxle::platform {
namespace {

// How often a thread asked to leave is asked again: often at first, then
// rarely, once it looks stuck.
constexpr double kAskEvery = 0.1;
constexpr double kAskStuckEvery = 1;

double seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

struct Watch {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<detail::WatchedCall*> calls;
    // Atomic, so the owners told of an overdue call (under the lock) can read it.
    std::atomic<double> limit{kForeignCallSeconds};
    pid_t threadOf = 0;  // the process whose watch thread runs; a forked child has none
};

void watchLoop(Watch& w);

Watch& watch() {
    static Immortal<Watch> holder;
    static const bool forkHandled = [] {
        // A forked child inherits the lock as the fork found it and none of
        // the calls, whose threads stayed behind.
        ::pthread_atfork([] { holder.value.mutex.lock(); }, [] { holder.value.mutex.unlock(); },
                         [] {
                             holder.value.mutex.unlock();
                             holder.value.calls.clear();
                         });
        return true;
    }();
    (void)forkHandled;
    return holder.value;
}

bool stuck(const detail::WatchedCall& call, double now) {
    return call.askedAt > 0 && now - call.askedAt >= kStopGraceSeconds;
}

void watchLoop(Watch& w) {
    std::unique_lock lock(w.mutex);
    for (;;) {
        const double now = seconds();
        double wake = std::numeric_limits<double>::infinity();
        for (detail::WatchedCall* call : w.calls) {
            if (now < call->deadline) {
                wake = std::min(wake, call->deadline);
                continue;
            }
            if (!call->told) {
                call->told = true;
                if (call->limit->overdue) call->limit->overdue(call->limit->context);
            }
            if (!call->stopAsked.load(std::memory_order_relaxed)) {
                if (now < call->deadline + kReturnSeconds) {
                    wake = std::min(wake, call->deadline + kReturnSeconds);
                    continue;
                }
                call->askedAt = now;
                call->stopAsked.store(true, std::memory_order_release);
            }
            if (call->limit->code.empty()) continue;
            const double every = stuck(*call, now) ? kAskStuckEvery : kAskEvery;
            if (now - call->lastSignal >= every) {
                detail::installStopHandler();
                // The call is registered, so its thread still runs: it ends
                // the call under this lock.
                ::pthread_kill(call->thread, detail::kStopSignal);
                call->lastSignal = now;
            }
            wake = std::min(wake, call->lastSignal + every);
        }
        if (wake == std::numeric_limits<double>::infinity()) {
            w.changed.wait(lock);
        } else {
            w.changed.wait_for(lock, std::chrono::duration<double>(std::max(wake - now, 0.001)));
        }
    }
}

}  // namespace

CodeRange codeRangeOf(void* libraryHandle) {
    link_map* map = nullptr;
    if (!libraryHandle || ::dlinfo(libraryHandle, RTLD_DI_LINKMAP, &map) != 0 || !map) return {};
    struct Search {
        ElfW(Addr) base;
        CodeRange range;
    } search{map->l_addr, {}};
    ::dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void* data) {
            auto* s = static_cast<Search*>(data);
            if (info->dlpi_addr != s->base) return 0;
            for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = info->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD || !(segment.p_flags & PF_X)) continue;
                const std::uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
                const std::uintptr_t end = begin + segment.p_memsz;
                if (s->range.empty()) s->range = {begin, end};
                s->range.begin = std::min(s->range.begin, begin);
                s->range.end = std::max(s->range.end, end);
            }
            return s->range.empty() ? 0 : 1;
        },
        &search);
    return search.range;
}

double foreignCallLimit() { return watch().limit.load(); }

void setForeignCallLimit(double seconds) { watch().limit.store(seconds > 0 ? seconds : kForeignCallSeconds); }

bool stuckInForeignCode(std::thread::id thread) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    const double now = seconds();
    return std::any_of(w.calls.begin(), w.calls.end(),
                       [&](const detail::WatchedCall* call) { return call->id == thread && stuck(*call, now); });
}

int threadsStuckInForeignCode() {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    const double now = seconds();
    std::vector<std::thread::id> threads;
    for (const detail::WatchedCall* call : w.calls)
        if (stuck(*call, now) && std::find(threads.begin(), threads.end(), call->id) == threads.end())
            threads.push_back(call->id);
    return static_cast<int>(threads.size());
}

namespace detail {

void watchBegin(WatchedCall& call) {
    call.thread = ::pthread_self();
    call.id = std::this_thread::get_id();
    Watch& w = watch();
    bool wake = false;
    {
        std::lock_guard lock(w.mutex);
        if (w.threadOf != ::getpid()) {
            try {
                std::thread(watchLoop, std::ref(w)).detach();
                w.threadOf = ::getpid();
            } catch (const std::system_error&) {
                // No watch this time; the next call tries again.
            }
        }
        call.deadline = seconds() + w.limit.load();
        // Every other call began earlier with the same limit, so only the
        // first one moves the watch's next look forward.
        wake = w.calls.empty();
        w.calls.push_back(&call);
    }
    if (wake) w.changed.notify_all();
}

void watchEnd(WatchedCall& call) {
    Watch& w = watch();
    std::lock_guard lock(w.mutex);
    const auto found = std::find(w.calls.begin(), w.calls.end(), &call);
    if (found != w.calls.end()) w.calls.erase(found);
}

}  // namespace detail
}  // namespace oxle::platform
