// The memory, multi-thread, message, progress, time-line, interact and
// OpenGL render suites. Multi-threading starts fresh threads for each call
// and joins them, every thread under the crash guard; mutexes are recursive.
// Messages are printed at once and, unless they are log messages, queued for
// the application. Progress, time changes and textures are not offered.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "ofx/host.h"
#include "ofx/loading.h"
#include "ofx/suites.h"
#include "platform/crash_guard.h"

namespace oxle::ofx::detail {
namespace {

// Builds eight constant function tables and hands out their addresses, so a plug-in's suite call
// lands directly in one of the functions below. Handles arrive as plain pointers and are cast back
// to the host object behind them, such as an Effect or a recursive mutex. Threaded work carries
// its index and the caller's action in ThreadCall records, and a crash there is passed to
// workerCrashed. Message text goes through messageOf to the queue or the persistent messages of
// loading.h, keyed by instance.
constexpr std::size_t kMessageBytes = 2048;
constexpr double kInstanceDuration = 1000000;

// Fresh threads begin with these defaults and spawnedThread overwrites them. A thread the suite
// did not start therefore answers index 0, except while it stands in for a thread that could not
// start.
thread_local std::uint32_t tThreadIndex = 0;
thread_local bool tSpawned = false;

// A request for zero bytes becomes one byte, because malloc(0) may return null and that would be
// reported as out of memory.
OfxStatus memoryAlloc(void*, size_t bytes, void** out) {
    if (!out) return kOfxStatErrBadHandle;
    *out = std::malloc(bytes > 0 ? bytes : 1);
    return *out ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus memoryFree(void* data) {
    std::free(data);
    return kOfxStatOK;
}

OfxMemorySuiteV1 makeMemorySuite() {
    OfxMemorySuiteV1 suite{};
    suite.memoryAlloc = memoryAlloc;
    suite.memoryFree = memoryFree;
    return suite;
}

// One index of a multiThread call.
struct ThreadCall {
    OfxThreadFunctionV1* function;
    // Runs from 0 to count - 1 and equals the record's position in the calls vector, which the
    // fallback loop of multiThread relies on.
    unsigned int index;
    unsigned int count;
    void* argument;
    ActionInProgress action;  // of the thread that called multiThread
};

// Adapts the plug-in's three-argument function to the single void pointer that guardedWorker
// passes on.
void runThreadCall(void* argument) {
    const auto* call = static_cast<const ThreadCall*>(argument);
    call->function(call->index, call->count, call->argument);
}

void guardedThreadCall(const ThreadCall& call) {
    // The cast drops const to fit the guard's signature; runThreadCall restores it, so the record
    // is not modified.
    const platform::GuardResult result = guardedWorker(call.action, runThreadCall, const_cast<ThreadCall*>(&call));
    if (result.code != 0) workerCrashed(call.action, result);
}

// The thread-local state is set before the plug-in's function runs, since that function may ask
// for its index or call back into the host.
void spawnedThread(const ThreadCall& call) {
    tThreadIndex = call.index;
    tSpawned = true;
    setActionInProgress(call.action);
    guardedThreadCall(call);
}

// Returns after the started threads are joined. The count is taken as given, not capped at the
// processor count: 8 on a four-processor machine asks for eight threads with indices 0 to 7.
OfxStatus multiThread(OfxThreadFunctionV1 function, unsigned int count, void* argument) {
    if (!function) return kOfxStatErrBadHandle;
    const ActionInProgress action = actionInProgress();
    if (count <= 1) {
        // On the calling thread, which is already inside the guarded action.
        function(0, 1, argument);
        return kOfxStatOK;
    }
    std::vector<ThreadCall> calls;
    calls.reserve(count);
    // All records are in place before the first thread starts, because the threads hold references
    // into this vector and growing it could move them.
    for (unsigned int index = 0; index < count; ++index) calls.push_back({function, index, count, argument, action});
    std::vector<std::thread> threads;
    std::vector<unsigned int> notStarted;
    threads.reserve(count);
    for (const ThreadCall& call : calls) {
        // A failed start is caught here so that the threads already running still get joined;
        // destroying a joinable std::thread would end the process.
        try {
            threads.emplace_back(spawnedThread, std::cref(call));
        } catch (const std::system_error&) { notStarted.push_back(call.index); }
    }
    // Must come before calls goes out of scope, as the threads read their records from it.
    for (std::thread& thread : threads) thread.join();
    // An index whose thread could not start runs here instead, under the
    // index it was given.
    for (unsigned int index : notStarted) {
        // The old index is put back afterwards because the caller may itself be a worker of an
        // outer multiThread call.
        const std::uint32_t saved = std::exchange(tThreadIndex, index);
        guardedThreadCall(calls[index]);
        tThreadIndex = saved;
    }
    return kOfxStatOK;
}

// hardware_concurrency may answer 0 when the number is unknown; raising it to 1 gives a plug-in a
// count it can divide by.
OfxStatus multiThreadNumCPUs(unsigned int* count) {
    if (!count) return kOfxStatErrBadHandle;
    *count = std::max(std::thread::hardware_concurrency(), 1u);
    return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* index) {
    if (!index) return kOfxStatErrBadHandle;
    *index = tThreadIndex;
    return kOfxStatOK;
}

int multiThreadIsSpawnedThread() { return tSpawned ? 1 : 0; }

std::recursive_mutex* mutexOf(OfxMutexHandle handle) { return reinterpret_cast<std::recursive_mutex*>(handle); }

// A non-zero lock count leaves the calling thread holding the new mutex that
// many times.
OfxStatus mutexCreate(OfxMutexHandle* out, int lockCount) {
    if (!out) return kOfxStatErrBadHandle;
    auto* mutex = new std::recursive_mutex;
    // After a lock count of 2 the creating thread must call mutexUnLock twice before another
    // thread can take the mutex. Zero or a negative count skips the loop.
    for (int i = 0; i < lockCount; ++i) mutex->lock();
    *out = reinterpret_cast<OfxMutexHandle>(mutex);
    return kOfxStatOK;
}

// Deleting null does nothing, so a null handle is answered with OK here, unlike in the lock calls.
// No thread may still hold the mutex.
OfxStatus mutexDestroy(const OfxMutexHandle handle) {
    delete mutexOf(handle);
    return kOfxStatOK;
}

OfxStatus mutexLock(const OfxMutexHandle handle) {
    if (!handle) return kOfxStatErrBadHandle;
    mutexOf(handle)->lock();
    return kOfxStatOK;
}

// Must be called by the thread that holds the mutex, once for each successful lock or try-lock.
OfxStatus mutexUnLock(const OfxMutexHandle handle) {
    if (!handle) return kOfxStatErrBadHandle;
    mutexOf(handle)->unlock();
    return kOfxStatOK;
}

// kOfxStatFailed means the lock was not obtained, while a null handle is an error of its own.
OfxStatus mutexTryLock(const OfxMutexHandle handle) {
    if (!handle) return kOfxStatErrBadHandle;
    return mutexOf(handle)->try_lock() ? kOfxStatOK : kOfxStatFailed;
}

OfxMultiThreadSuiteV1 makeThreadSuite() {
    // Slots are assigned by name, so these lines may stand in any order. The brace-built tables
    // further down depend on the slot order instead.
    OfxMultiThreadSuiteV1 suite{};
    suite.multiThread = multiThread;
    suite.multiThreadNumCPUs = multiThreadNumCPUs;
    suite.multiThreadIndex = multiThreadIndex;
    suite.multiThreadIsSpawnedThread = multiThreadIsSpawnedThread;
    suite.mutexCreate = mutexCreate;
    suite.mutexDestroy = mutexDestroy;
    suite.mutexLock = mutexLock;
    suite.mutexUnLock = mutexUnLock;
    suite.mutexTryLock = mutexTryLock;
    return suite;
}

// Formats a plug-in's message, names its instance and plug-in, and prints it
// to the standard error stream.
PluginMessage messageOf(void* handle, const char* type, const char* format, va_list args) {
    constexpr std::string_view kTypePrefix = "OfxMessage";
    // Holds the terminating zero too, so longer text is cut to 2047 characters. A null format
    // leaves it empty.
    char text[kMessageBytes] = "";
    if (format) std::vsnprintf(text, sizeof text, format, args);
    PluginMessage message;
    message.text = text;
    // Trims trailing newlines and spaces: "Done \n" keeps indices 0 to 3. If nothing else is in
    // the text, the search gives npos, npos + 1 wraps to 0 and the whole text goes.
    message.text.erase(message.text.find_last_not_of("\n ") + 1);
    const std::string_view level = type ? type : "";
    // rfind from position 0 tests for the prefix at the start: "OfxMessageError" becomes "Error",
    // and a type without the prefix is kept whole.
    message.level = level.substr(level.rfind(kTypePrefix, 0) == 0 ? kTypePrefix.size() : 0);
    // Without a handle the message is still printed, but key and plugin are not filled in.
    if (const auto* effect = static_cast<const Effect*>(handle)) {
        message.key = effect->instanceKey;
        message.plugin = effect->properties.str("OfxPropLabel", 0);
    }
    std::fprintf(stderr, "[OFX %s] %s\n", message.level.c_str(), message.text.c_str());
    return message;
}

OfxStatus messageFn(void* handle, const char* type, const char*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const PluginMessage message = messageOf(handle, type, format, args);
    va_end(args);
    // Compared after messageOf has removed the prefix, and after the text was printed.
    if (message.level == "Log") return kOfxStatOK;
    queueMessage(message);
    // The question is queued for display, but the plug-in gets "no" at once instead of waiting for
    // a user.
    return message.level == "Question" ? kOfxStatReplyNo : kOfxStatOK;
}

// Unlike messageFn, this passes on messages of every level, "Log" included.
OfxStatus setPersistentMessageFn(void* handle, const char* type, const char*, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const PluginMessage message = messageOf(handle, type, format, args);
    va_end(args);
    setPersistentMessage(message);
    return kOfxStatOK;
}

OfxStatus clearPersistentMessageFn(void* handle) {
    if (!handle) return kOfxStatErrBadHandle;
    clearPersistentMessage(static_cast<const Effect*>(handle)->instanceKey);
    return kOfxStatOK;
}

OfxMessageSuiteV2 makeMessageSuite() {
    OfxMessageSuiteV2 suite{};
    suite.message = messageFn;
    suite.setPersistentMessage = setPersistentMessageFn;
    suite.clearPersistentMessage = clearPersistentMessageFn;
    return suite;
}

OfxStatus progressStartV1(void*, const char*) { return kOfxStatOK; }
OfxStatus progressStartV2(void*, const char*, const char*) { return kOfxStatOK; }
// OK tells the plug-in to carry on; this host does not cancel through progress calls.
OfxStatus progressUpdate(void*, double) { return kOfxStatOK; }
OfxStatus progressEnd(void*) { return kOfxStatOK; }

OfxProgressSuiteV1 makeProgressSuiteV1() { return {progressStartV1, progressUpdate, progressEnd}; }
OfxProgressSuiteV2 makeProgressSuiteV2() { return {progressStartV2, progressUpdate, progressEnd}; }

OfxStatus getTime(void* handle, double* time) {
    if (!handle || !time) return kOfxStatErrBadHandle;
    *time = static_cast<const Effect*>(handle)->time;
    return kOfxStatOK;
}

OfxStatus gotoTime(void*, double) { return kOfxStatFailed; }

// Time starts at 0 and ends at the instance's duration property, so the bounds are not tied to the
// current time.
OfxStatus getTimeBounds(void* handle, double* first, double* last) {
    if (!handle || !first || !last) return kOfxStatErrBadHandle;
    *first = 0.0;
    *last = static_cast<const Effect*>(handle)->properties.num("OfxImageEffectInstancePropEffectDuration", 0,
                                                               kInstanceDuration);
    return kOfxStatOK;
}

OfxTimeLineSuiteV1 makeTimeLineSuite() { return {getTime, gotoTime, getTimeBounds}; }

OfxStatus interactSwapBuffers(OfxInteractHandle) { return kOfxStatOK; }
OfxStatus interactRedraw(OfxInteractHandle) { return kOfxStatOK; }

// The interact handle is its own property set.
OfxStatus interactGetPropertySet(OfxInteractHandle interact, OfxPropertySetHandle* out) {
    if (!interact || !out) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<OfxPropertySetHandle>(interact);
    return kOfxStatOK;
}

OfxInteractSuiteV1 makeInteractSuite() { return {interactSwapBuffers, interactRedraw, interactGetPropertySet}; }

// Fails without writing the output handle, so the caller has no texture to free.
OfxStatus clipLoadTexture(OfxImageClipHandle, OfxTime, const char*, const OfxRectD*, OfxPropertySetHandle*) {
    return kOfxStatFailed;
}
OfxStatus clipFreeTexture(OfxPropertySetHandle) { return kOfxStatFailed; }
OfxStatus flushResources() { return kOfxStatOK; }

OfxImageEffectOpenGLRenderSuiteV1 makeOpenGlSuite() { return {clipLoadTexture, clipFreeTexture, flushResources}; }

// The tables live as long as the program, so a plug-in may keep the pointers it fetched. The
// accessors below are meant for use once static initialisation is over.
const OfxMemorySuiteV1 gMemorySuite = makeMemorySuite();
const OfxMultiThreadSuiteV1 gThreadSuite = makeThreadSuite();
const OfxMessageSuiteV2 gMessageSuite = makeMessageSuite();
const OfxProgressSuiteV1 gProgressSuiteV1 = makeProgressSuiteV1();
const OfxProgressSuiteV2 gProgressSuiteV2 = makeProgressSuiteV2();
const OfxTimeLineSuiteV1 gTimeLineSuite = makeTimeLineSuite();
const OfxInteractSuiteV1 gInteractSuite = makeInteractSuite();
const OfxImageEffectOpenGLRenderSuiteV1 gOpenGlSuite = makeOpenGlSuite();

}  // namespace

const OfxMemorySuiteV1* memorySuite() { return &gMemorySuite; }
const OfxMultiThreadSuiteV1* threadSuite() { return &gThreadSuite; }
const OfxMessageSuiteV2* messageSuite() { return &gMessageSuite; }
const OfxProgressSuiteV1* progressSuiteV1() { return &gProgressSuiteV1; }
const OfxProgressSuiteV2* progressSuiteV2() { return &gProgressSuiteV2; }
const OfxTimeLineSuiteV1* timeLineSuite() { return &gTimeLineSuite; }
const OfxInteractSuiteV1* interactSuite() { return &gInteractSuite; }
const OfxImageEffectOpenGLRenderSuiteV1* openGlSuite() { return &gOpenGlSuite; }

}  // namespace oxle::ofx::detail
