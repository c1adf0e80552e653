// Process start and shutdown of SpiderMonkey, the helper threads it asks for,
// the deadline watchdog and the per-thread engine.
#include "js/engine.h"

#include "base/parallel.h"
#include "js/internal.h"

#include "base/check.h"

#include <js/Context.h>
#include <js/HelperThreadAPI.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/Stack.h>

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace oxle::js {
namespace detail {
namespace {

// Each thread's engine may hold this much garbage-collected memory; far above
// SpiderMonkey's default of 32 MiB, which a script panel or a large expression
// project can reach.
constexpr std::uint32_t kHeapLimit = 2u * 1024 * 1024 * 1024 - 1;
// How often the watchdog asks again to interrupt a script whose deadline has
// passed, for as long as that deadline stays in force.
constexpr auto kInterruptRepeat = std::chrono::milliseconds(10);
// The engine's background work (sweeping, decommitting, off-thread
// compilation) runs on a few threads of our own instead of one per core.
constexpr std::size_t kHelperStackSize = 2 * 1024 * 1024;

// Threads on which SpiderMonkey runs its helper tasks. SpiderMonkey calls
// dispatch() once per task it wants run (never more at once than the count it
// was given) and each run calls JS::RunHelperThreadTask. Threads start on the
// first task, so a process that never needs one starts none.
class HelperPool {
public:
    static std::size_t threadCount() {
        static const std::size_t count = std::clamp<std::size_t>(base::usableProcessors() / 2, 2, 4);
        return count;
    }

    void dispatch() {
        std::lock_guard lock(mutex_);
        ++pending_;
        if (threads_.size() - busy_ < pending_ && threads_.size() < threadCount()) startThread();
        wake_.notify_one();
    }

    // Ends the threads once their current task is done; join waits for them,
    // otherwise they are left to end with the process.
    void stop(bool join) {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_all();
        for (pthread_t t : threads_) {
            if (join) pthread_join(t, nullptr);
            else pthread_detach(t);
        }
        threads_.clear();
    }

private:
    void startThread() {
        pthread_attr_t attr;
        pthread_attr_init(&attr);
        pthread_attr_setstacksize(&attr, kHelperStackSize);
        pthread_t thread;
        if (pthread_create(&thread, &attr, &HelperPool::run, this) == 0) threads_.push_back(thread);
        pthread_attr_destroy(&attr);
    }

    static void* run(void* self) {
        static_cast<HelperPool*>(self)->loop();
        return nullptr;
    }

    void loop() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return pending_ > 0 || stopping_; });
            // Stopping comes after the library shut down: no task is left to run.
            if (stopping_) return;
            --pending_;
            ++busy_;
            lock.unlock();
            JS::RunHelperThreadTask();
            lock.lock();
            --busy_;
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<pthread_t> threads_;
    std::size_t pending_ = 0;
    std::size_t busy_ = 0;
    bool stopping_ = false;
};

// One thread for the whole process that interrupts engines whose deadline has
// passed. Each engine keeps its earliest deadline in force in a slot of its
// own, registered here for its life, and stores every change there without a
// lock (an evaluation moves it twice); the watchdog requests an interrupt
// when a deadline passes and keeps requesting one every kInterruptRepeat
// until the engine withdraws that deadline. It starts with the first
// deadline.
class Watchdog {
public:
    void add(DeadlineSlot& slot) {
        std::lock_guard lock(mutex_);
        slots_.push_back(&slot);
    }

    // Under the lock, so the watchdog never interrupts a context that is
    // going away.
    void remove(DeadlineSlot& slot) {
        std::lock_guard lock(mutex_);
        std::erase(slots_, &slot);
    }

    // The slot's deadline has just been stored. The watchdog is woken only
    // when it would otherwise wake too late: waking it for every short call
    // would cost a switch of threads each.
    void moved(Clock::time_point deadline) {
        const Clock::rep at = deadline.time_since_epoch().count();
        if (at >= wakeAt_.load()) return;
        {
            std::lock_guard lock(mutex_);
            if (!thread_.joinable() && !stopping_) thread_ = std::thread([this] { loop(); });
        }
        wake_.notify_one();
    }

    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        wake_.notify_one();
        if (thread_.joinable()) thread_.join();
    }

private:
    static constexpr Clock::rep kNever = Clock::time_point::max().time_since_epoch().count();
    static constexpr Clock::rep kAwake = Clock::time_point::min().time_since_epoch().count();

    void loop() {
        std::unique_lock lock(mutex_);
        while (!stopping_) {
            wakeAt_.store(kAwake);
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            seen_.resize(slots_.size());
            for (std::size_t i = 0; i < slots_.size(); ++i) {
                DeadlineSlot* slot = slots_[i];
                seen_[i] = slot->deadline.load();
                const Clock::time_point deadline{Clock::duration(seen_[i])};
                if (deadline == Clock::time_point::max()) continue;
                if (deadline <= now) {
                    // Safe from any thread; the engine leaves under this lock
                    // before its context goes away.
                    JS_RequestInterruptCallback(slot->cx);
                    next = std::min(next, now + kInterruptRepeat);
                } else {
                    next = std::min(next, deadline);
                }
            }
            // An engine that stored an earlier deadline while the slots were
            // read saw the watchdog awake and did not wake it: it is seen here
            // (the stores and loads of the slots and of wakeAt_ are in one
            // order), or it sees `next` and wakes the waiting watchdog.
            wakeAt_.store(next.time_since_epoch().count());
            bool earlier = false;
            for (std::size_t i = 0; i < slots_.size() && !earlier; ++i) {
                const Clock::rep deadline = slots_[i]->deadline.load();
                earlier = deadline != seen_[i] && deadline < next.time_since_epoch().count();
            }
            if (earlier) continue;
            if (next == Clock::time_point::max()) wake_.wait(lock);
            else wake_.wait_until(lock, next);
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<DeadlineSlot*> slots_;
    std::vector<Clock::rep> seen_;  // each slot's deadline as the watchdog last read it
    std::thread thread_;
    bool stopping_ = false;
    // When the waiting watchdog wakes by itself; kAwake while it reads the
    // slots, kNever before it starts.
    std::atomic<Clock::rep> wakeAt_{kNever};
};

struct Process {
    bool started = false;
    std::atomic<int> liveEngines{0};
    HelperPool helpers;
    Watchdog watchdog;

    ~Process() {
        watchdog.stop();
        // Engines of threads that are still running at exit keep the library in
        // use; it is then left to the end of the process.
        bool idle = liveEngines.load() == 0;
        if (started && idle) JS_ShutDown();
        helpers.stop(idle);
    }
};

Process& process() {
    static Process p;
    return p;
}

void dispatchHelperTask(JS::DispatchReason) { process().helpers.dispatch(); }

// The scripted frames running now, innermost first, in the form of an
// error's stack ("function@file:line:column" lines); empty when they can't
// be read.
std::string stackHere(JSContext* cx) {
    // Enough to reach from a loop in a library function back to the script
    // that called it.
    constexpr std::uint32_t kStoppedFrames = 64;
    JS::RootedObject frames(cx);
    JS::RootedString text(cx);
    std::string out;
    if (!JS::CaptureCurrentStack(cx, &frames, JS::StackCapture(JS::MaxFrames(kStoppedFrames))) || !frames ||
        !JS::BuildStackString(cx, nullptr, frames, &text) || !text || !stringToUtf8(cx, text, out)) {
        JS_ClearPendingException(cx);
        return {};
    }
    return out;
}

// Stops the running script when the innermost deadline in force has passed.
// Returning false ends the script with an uncatchable error, so no catch or
// finally block of the script runs; the interrupt is requested again at once,
// so any script that a native runs before the expired frame ends is stopped
// as well.
bool onInterrupt(JSContext* cx) {
    auto* engine = static_cast<EngineImpl*>(JS_GetContextPrivate(cx));
    if (!engine || engine->frames.empty()) return true;
    Clock::time_point now = Clock::now();
    if (!engine->expired(now)) return true;
    std::string place;
    bool placed = false;
    for (auto it = engine->frames.rbegin(); it != engine->frames.rend() && it->effective <= now; ++it) {
        if (it->stopped) continue;
        if (!placed) {
            place = stackHere(cx);
            placed = true;
        }
        it->stopped = true;
        it->stoppedAt = place;
    }
    JS_RequestInterruptCallback(cx);
    return false;
}

// The size of the calling thread's stack, capped, or 0 when unknown.
std::size_t threadStackSize() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return 0;
    void* base = nullptr;
    std::size_t size = 0;
    pthread_attr_getstack(&attr, &base, &size);
    pthread_attr_destroy(&attr);
    return std::min<std::size_t>(size, 256u * 1024 * 1024);
}

}  // namespace

void EngineImpl::realmReleased() {
    // A full collection costs about a millisecond for a small heap; after this
    // many dead realms it frees what they compiled and built.
    constexpr int kDeadRealmsPerCollection = 8;
    if (!cx || ++deadRealms_ < kDeadRealmsPerCollection) return;
    deadRealms_ = 0;
    JS_GC(cx);
}

void checkThread(const EngineImpl& engine, const char* what) {
    OXLE_CHECK(std::this_thread::get_id() == engine.owner,
               "JavaScript " + std::string(what) + " used on a thread other than its own");
}

// Called by SpiderMonkey when a promise job threw: the error is dropped and
// the rest of the queue waits for the next job run. SpiderMonkey's interface
// has no virtual destructor; the handler is only ever deleted as itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class JobErrorHandler final : public ::js::ScriptEnvironmentPreparer {
public:
    explicit JobErrorHandler(EngineImpl& engine) : engine_(engine) {}
    // The closure is made inside SpiderMonkey, which is built without run-time
    // type information, so UndefinedBehaviorSanitizer's dynamic type check
    // can't see its type and would wrongly stop the program here.
    __attribute__((no_sanitize("vptr"))) void invoke(JS::HandleObject global, Closure& closure) override {
        JSContext* cx = engine_.cx;
        JSAutoRealm realm(cx, global);
        if (!closure(cx)) {
            JS_ClearPendingException(cx);
            if (engine_.drainingJobs) ::js::StopDrainingJobQueue(cx);
        }
    }

private:
    EngineImpl& engine_;
};
#pragma GCC diagnostic pop

std::shared_ptr<EngineImpl> EngineImpl::current() {
    thread_local std::shared_ptr<EngineImpl> engine;
    if (!engine) engine = std::shared_ptr<EngineImpl>(new EngineImpl());
    return engine;
}

EngineImpl::EngineImpl() : owner(std::this_thread::get_id()) {
    if (!startEngine()) return;
    cx = JS_NewContext(kHeapLimit);
    if (!cx) return;
    // Deep recursion must end as a script error ("too much recursion") well
    // before the thread's stack does. The quotas are measured from the top of
    // the stack; the margins below them leave room for the engine's own work
    // and for native functions between two of its checks.
    std::size_t stack = threadStackSize();
    if (stack == 0) stack = 1024 * 1024;
    std::size_t system = stack / 4 * 3;
    JS_SetNativeStackQuota(cx, system, system - stack / 16, system - stack / 8);
    if (!::js::UseInternalJobQueues(cx) || !JS::InitSelfHostedCode(cx)) {
        JS_DestroyContext(cx);
        cx = nullptr;
        return;
    }
    JS_SetContextPrivate(cx, this);
    JS_AddInterruptCallback(cx, onInterrupt);
    deadline_.cx = cx;
    process().watchdog.add(deadline_);
    jobErrors_ = std::make_unique<JobErrorHandler>(*this);
    ::js::SetScriptEnvironmentPreparer(cx, jobErrors_.get());
    process().liveEngines++;
}

EngineImpl::~EngineImpl() {
    if (!cx) return;
    checkThread(*this, "engine");
    process().watchdog.remove(deadline_);
    JS_DestroyContext(cx);
    process().liveEngines--;
}

// Limits beyond a year count as none, which also keeps the sum in range.
bool EngineImpl::limits(double seconds) { return std::isfinite(seconds) && seconds > 0 && seconds < 3.2e7; }

std::size_t EngineImpl::pushFrame(double seconds) {
    Clock::time_point own = Clock::time_point::max();
    if (limits(seconds))
        own = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    return pushFrameUntil(own);
}

std::size_t EngineImpl::pushFrameUntil(Clock::time_point own) {
    Clock::time_point below = frames.empty() ? Clock::time_point::max() : frames.back().effective;
    frames.push_back({std::min(own, below), false, {}});
    publishDeadline();
    return frames.size() - 1;
}

bool EngineImpl::popFrame() {
    bool stopped = frames.back().stopped;
    frames.pop_back();
    publishDeadline();
    // A native may have swallowed the stop of an inner run whose enclosing
    // deadline has passed as well: stop the enclosing script at its next check.
    // A run that was never stopped consumed no interrupt, and the watchdog
    // keeps asking while a deadline that has passed is in force.
    if (stopped && !frames.empty() && expired(Clock::now())) JS_RequestInterruptCallback(cx);
    return stopped;
}

bool EngineImpl::expired(Clock::time_point now) const { return !frames.empty() && frames.back().effective <= now; }

void EngineImpl::publishDeadline() {
    Clock::time_point effective = frames.empty() ? Clock::time_point::max() : frames.back().effective;
    if (effective == published_) return;
    published_ = effective;
    // A withdrawn deadline never needs the watchdog awake, so it needs no
    // order with the watchdog's own stores: at worst the watchdog asks an
    // engine that has just finished to stop, which its next run ignores.
    if (effective == Clock::time_point::max()) {
        deadline_.deadline.store(effective.time_since_epoch().count(), std::memory_order_release);
        return;
    }
    deadline_.deadline.store(effective.time_since_epoch().count());
    process().watchdog.moved(effective);
}

}  // namespace detail

bool startEngine() {
    static std::once_flag once;
    std::call_once(once, [] {
        detail::Process& p = detail::process();
        if (!JS_Init()) return;
        JS::SetHelperThreadTaskCallback(detail::dispatchHelperTask, detail::HelperPool::threadCount(),
                                        detail::kHelperStackSize);
        p.started = true;
    });
    return detail::process().started;
}

}  // namespace oxle::js
