// The host suite a plug-in calls: its parameter values behind an
// `OxleParams` handle, messages to the plug-in console, the worker pool of
// `parallelFor`, and the WebGPU procedures (none on this device).
#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "oxp/detail.h"
#include "base/parallel.h"
#include "platform/immortal.h"

namespace oxle::oxp::detail {
namespace {

// Answers the calls a plug-in makes back into the host. The value getters find a parameter through
// the handle and fall back to zeros, messages become console lines under the entry's name, and
// parallelFor hands its callback to a shared pool. Pool::run queues a job, works on it from the
// calling thread as well, then waits until no thread is active on it. Threads share out the
// indices through the job's atomic counter, while the queue and the active counts change only
// under the pool's mutex. A fault in a callback ends the job and is reported once, by the calling
// thread.
constexpr std::size_t kLogBytes = 2048;
// Claims after a fault start here, so none of them is below a job's count.
constexpr std::int64_t kNoMoreIndices = std::int64_t{1} << 40;

// True on every worker for its life and on a caller while it works on its job.
thread_local bool tInsidePool = false;

// The opaque handle is the address of a ParamsView, so only pointers made from one may come in.
// Null stays null, and callers test for it before reading.
const ParamsView* view(const OxleParams* params) { return reinterpret_cast<const ParamsView*>(params); }

const core::Value* lookUp(const OxleParams* params, const char* name) {
    return params ? view(params)->find(name) : nullptr;
}

// Turns a stored sRGB component into linear light: 0.5 gives about 0.214. Negative input becomes
// 0, while values above 1 follow the same curve and aren't clamped.
double srgbDecode(double c) {
    c = std::max(c, 0.0);
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

double getNumber(const OxleParams* params, const char* name) {
    const core::Value* v = lookUp(params, name);
    if (!v) return 0;
    if (const auto* number = std::get_if<double>(v)) return *number;
    if (const auto* on = std::get_if<bool>(v)) return *on ? 1 : 0;
    if (const auto* integer = std::get_if<std::int64_t>(v)) return static_cast<double>(*integer);
    return 0;
}

std::int64_t getInt(const OxleParams* params, const char* name) {
    const core::Value* v = lookUp(params, name);
    if (!v) return 0;
    // Halves round away from zero, so 2.5 gives 3 and -2.5 gives -3. Infinity and NaN have no
    // integer to round to and give 0.
    if (const auto* number = std::get_if<double>(v))
        return std::isfinite(*number) ? static_cast<std::int64_t>(std::llround(*number)) : 0;
    if (const auto* on = std::get_if<bool>(v)) return *on ? 1 : 0;
    if (const auto* integer = std::get_if<std::int64_t>(v)) return *integer;
    return 0;
}

void getColor(const OxleParams* params, const char* name, float out[4]) {
    if (!out) return;
    // Cleared before the lookup, so a missing name or a value of another type leaves defined
    // zeros.
    out[0] = out[1] = out[2] = out[3] = 0;
    const core::Value* v = lookUp(params, name);
    const auto* color = v ? std::get_if<core::Color>(v) : nullptr;
    if (!color) return;
    // A display effect works on encoded pixels and gets the colour as stored; other effects get
    // linear components. Alpha is never decoded. The handle can't be null here, since a colour was
    // found through it.
    if (view(params)->display) {
        out[0] = static_cast<float>(color->r);
        out[1] = static_cast<float>(color->g);
        out[2] = static_cast<float>(color->b);
    } else {
        out[0] = static_cast<float>(srgbDecode(color->r));
        out[1] = static_cast<float>(srgbDecode(color->g));
        out[2] = static_cast<float>(srgbDecode(color->b));
    }
    out[3] = static_cast<float>(color->a);
}

void getPoint(const OxleParams* params, const char* name, double out[2]) {
    if (!out) return;
    out[0] = out[1] = 0;
    const core::Value* v = lookUp(params, name);
    const auto* point = v ? std::get_if<core::Vec2>(v) : nullptr;
    if (!point) return;
    const double* m = view(params)->transform;
    // The six numbers are an affine map: two columns, then the offset. With 2, 0, 0, 2, 10, 20 the
    // point (3, 4) becomes (16, 28).
    out[0] = m[0] * point->x + m[2] * point->y + m[4];
    out[1] = m[1] * point->x + m[3] * point->y + m[5];
}

// Gives the stored numbers without getPoint's transform. Slots the value doesn't fill stay 0: a
// point with count 4 gives x, y, 0, 0, and with count 1 only x is written. A colour isn't handled
// here and leaves zeros.
void getValues(const OxleParams* params, const char* name, double* out, std::int32_t count) {
    if (!out || count <= 0) return;
    std::fill(out, out + count, 0.0);
    const core::Value* v = lookUp(params, name);
    if (!v) return;
    if (const auto* number = std::get_if<double>(v)) {
        out[0] = *number;
    } else if (const auto* point = std::get_if<core::Vec2>(v)) {
        out[0] = point->x;
        if (count > 1) out[1] = point->y;
    } else if (const auto* on = std::get_if<bool>(v)) {
        out[0] = *on ? 1 : 0;
    } else if (const auto* integer = std::get_if<std::int64_t>(v)) {
        out[0] = static_cast<double>(*integer);
    }
}

// A console line with the handle's bundle, entry and instance.
void sayFor(const OxleParams* params, std::uint32_t level, const std::string& text, bool log) {
    const ParamsView* p = view(params);
    const Entry* entry = p ? p->entry : nullptr;
    const std::string plugin = entry && entry->bundle ? entry->bundle->name : "";
    say(plugin, entry ? entry->displayName() : "", p ? p->key : 0, level, text, log);
}

void report(const OxleParams* params, OxleReportLevel level, const char* text) {
    if (!text) return;
    sayFor(params, level, text, false);
}

void parallelFor(std::int32_t count, void (*callback)(std::int32_t, void*), void* user) {
    Pool::shared().run(count, callback, user);
}

WGPUProc getProcAddress(WGPUStringView) { return nullptr; }

// The claim loop of one thread on one job; it holds no lock, so a fault may
// leave it at any point.
void claimLoop(void* job) {
    auto& j = *static_cast<Pool::Job*>(job);
    while (true) {
        // The addition returns the old value, so no two threads get the same index. With count 3
        // and two threads the claims 0, 1 and 2 run, and 3 and 4 end the loops.
        const std::int64_t i = j.next.fetch_add(1);
        if (i >= j.count) return;
        j.callback(static_cast<std::int32_t>(i), j.user);
        j.done.fetch_add(1);
    }
}

// The indices in order on this thread.
struct InOrder {
    std::int32_t count;
    void (*callback)(std::int32_t, void*);
    void* user;
};

void inOrder(void* loop) {
    const auto* l = static_cast<const InOrder*>(loop);
    for (std::int32_t i = 0; i < l->count; ++i) l->callback(i, l->user);
}

void reportFault(const CallSite* site, std::uint32_t code) {
    if (site && site->bundle)
        crashed(*site->bundle, site->call, code, site->key, site->entry ? site->entry->displayName() : "");
}

}  // namespace

// Matches keys of the form id, slash, name without building a string. For id "oxp.a.blur" and name
// "size" only the 15 characters "oxp.a.blur/size" fit. The length test comes first, which keeps
// the index of the slash inside the key.
const core::Value* ParamsView::find(const char* name) const {
    if (!entry || !values || !name) return nullptr;
    const std::string_view id = entry->id;
    const std::string_view wanted = name;
    for (const auto& [match, value] : *values) {
        const std::string_view m = match;
        if (m.size() == id.size() + 1 + wanted.size() && m.starts_with(id) && m[id.size()] == '/' &&
            m.substr(id.size() + 1) == wanted)
            return &value;
    }
    return nullptr;
}

void hostLog(const OxleParams* params, const char* format, ...) {
    if (!format) return;
    char text[kLogBytes];
    va_list args;
    va_start(args, format);
    // Longer text is cut to 2047 bytes and still ends in a NUL. A negative result means a
    // formatting error, and the line is then sent empty.
    const int written = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (written < 0) text[0] = 0;
    sayFor(params, OXLE_REPORT_MESSAGE, text, true);
}

Pool::Pool(unsigned hardwareThreads) {
    // The calling thread works too, so 8 hardware threads need 7 workers. With 0 or 1 there are
    // none, and run does everything inline.
    const unsigned workers = hardwareThreads < 2 ? 0 : hardwareThreads - 1;
    threads_.reserve(workers);
    for (unsigned i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
}

Pool::~Pool() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that a worker between testing the condition and going to sleep
        // can't miss it. The joins come after the lock is released, because a waking worker has to
        // take it again.
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

Pool& Pool::shared() {
    // Never destroyed: plug-in code may still call in while the process exits.
    static platform::Immortal<Pool> pool(base::usableProcessors());
    return pool.value;
}

void Pool::run(std::int32_t count, void (*callback)(std::int32_t, void*), void* user) {
    if (count <= 0 || !callback) return;
    const CallSite* site = callInProgress();
    // A callback that itself calls parallelFor ends up here and runs its inner loop inline,
    // without waiting for other threads.
    if (count == 1 || tInsidePool || threads_.empty()) {
        // On this thread in index order; a fault ends the loop.
        InOrder loop{count, callback, user};
        if (const std::uint32_t code = guardedCall(inOrder, &loop); code != 0) reportFault(site, code);
        return;
    }
    auto job = std::make_shared<Job>();
    job->count = count;
    job->callback = callback;
    job->user = user;
    if (site) {
        // Copied into the job so that each worker can pass the plug-in call's site to its own
        // guard.
        job->site = *site;
        job->hasSite = true;
    }
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(job);
        // The caller counts itself in under the same lock that publishes the job, so the count
        // can't fall to 0 while it still works.
        ++job->active;
    }
    wake_.notify_all();
    tInsidePool = true;
    workOn(*job);
    tInsidePool = false;
    {
        std::unique_lock lock(mutex_);
        --job->active;
        // Waits for the threads to leave, not for every index to be done, because after a fault
        // some never run. Since workOn has returned, the counter is at or past the count and no
        // further worker joins. The callback and its user data are therefore no longer in use when
        // run returns.
        finished_.wait(lock, [&] { return job->active == 0; });
        // A worker that found the job used up may have removed it already, so it is looked up
        // again.
        const auto found = std::find(queue_.begin(), queue_.end(), job);
        if (found != queue_.end()) queue_.erase(found);
    }
    if (const std::uint32_t code = job->fault.load(); code != 0) reportFault(site, code);
}

void Pool::workOn(Job& job) {
    // One guard for this thread's share of the job: guarding each index would
    // cost the guard's system calls per row.
    const std::uint32_t code = guardedCall(claimLoop, &job, job.hasSite ? &job.site : nullptr);
    if (code == 0) return;
    std::uint32_t none = 0;
    // Only the first fault is kept; later ones find a code that isn't 0 and leave it.
    job.fault.compare_exchange_strong(none, code);
    job.next.store(kNoMoreIndices);
}

void Pool::work() {
    tInsidePool = true;
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (stopping_) return;
        std::shared_ptr<Job> job = queue_.front();
        // A used-up job must leave the queue, or the wait condition would stay true and workers
        // would spin on it. The local shared pointer keeps the job alive while the lock is
        // released.
        if (job->next.load() < job->count) {
            ++job->active;
            lock.unlock();
            workOn(*job);
            lock.lock();
            // Callers with different jobs wait on this one condition, so all are woken and each
            // checks its own count.
            if (--job->active == 0) finished_.notify_all();
        } else {
            queue_.pop_front();
        }
    }
}

const OxleHostSuite* hostSuite() {
    static const OxleHostSuite suite = [] {
        OxleHostSuite s;
        std::memset(&s, 0, sizeof s);
        s.size = sizeof s;
        s.version = 1;
        s.versionText = "1.0.0";
        s.getNumber = getNumber;
        s.getInt = getInt;
        s.getColor = getColor;
        s.getPoint = getPoint;
        s.getValues = getValues;
        s.report = report;
        s.parallelFor = parallelFor;
        s.getProcAddress = getProcAddress;
        s.log = hostLog;
        return s;
    }();
    return &suite;
}

}  // namespace oxle::oxp::detail
