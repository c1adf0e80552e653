// Memory, threads, messages and the small suites, and the host property set.
// The thread cases start threads (run under the thread sanitizer too).
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "ofx/loading.h"

namespace oxle::ofx::detail {
namespace {

// These tests act as a plug-in would: they fetch C function tables by name and version, call
// through the pointers, and check the status codes and the values written back. The cast in
// fetched() relies on the requested name and version matching the struct type T. The thread cases
// hand a shared record of atomics to several threads and read it after the call returns. The
// message cases share one process-wide queue, which queued() empties as it reads, so each begins
// by draining it and uses an instance key of its own.
template <typename T>
const T& fetched(const char* name, int version) {
    const void* suite = fetchSuite(nullptr, name, version);
    EXPECT_NE(suite, nullptr) << name << " v" << version;
    return *static_cast<const T*>(suite);
}

const OfxMultiThreadSuiteV1& threads() { return fetched<OfxMultiThreadSuiteV1>("OfxMultiThreadSuite", 1); }
const OfxMessageSuiteV2& messages() { return fetched<OfxMessageSuiteV2>("OfxMessageSuite", 2); }

TEST(OfxMinorSuites, FetchSuiteAnswersEverySuiteTheHostOffers) {
    // A name and version pair stands for one suite struct, so suites offered in two versions
    // appear twice.
    const struct {
        const char* name;
        int version;
    } offered[] = {{"OfxPropertySuite", 1},
                   {"OfxParameterSuite", 1},
                   {"OfxParametricParameterSuite", 1},
                   {"OfxImageEffectSuite", 1},
                   {"OfxMemorySuite", 1},
                   {"OfxMultiThreadSuite", 1},
                   {"OfxMessageSuite", 1},
                   {"OfxMessageSuite", 2},
                   {"OfxProgressSuite", 1},
                   {"OfxProgressSuite", 2},
                   {"OfxTimeLineSuite", 1},
                   {"OfxInteractSuite", 1},
                   {"OfxImageEffectOpenGLRenderSuite", 1}};
    for (const auto& suite : offered)
        EXPECT_NE(fetchSuite(nullptr, suite.name, suite.version), nullptr) << suite.name << " v" << suite.version;
    // One table can serve both versions because the version 2 struct begins with the version 1
    // member and only appends to it.
    EXPECT_EQ(fetchSuite(nullptr, "OfxMessageSuite", 1), fetchSuite(nullptr, "OfxMessageSuite", 2));
    // Here the tables must differ: progressStart takes an extra message id in version 2, so the
    // two signatures are not interchangeable.
    EXPECT_NE(fetchSuite(nullptr, "OfxProgressSuite", 1), fetchSuite(nullptr, "OfxProgressSuite", 2));
    // An unknown version of a known suite gives null, not the nearest older table.
    EXPECT_EQ(fetchSuite(nullptr, "OfxMessageSuite", 3), nullptr);
}

TEST(OfxMinorSuites, HostPropertiesDescribeThisHost) {
    setupHostProperties();
    // The second call must change nothing: a repeat that appended values would upset the total of
    // 39 or the dimensions checked below.
    setupHostProperties();
    const PropertySet& p = hostProperties();
    EXPECT_EQ(p.values.size(), 39u);
    EXPECT_EQ(p.str("OfxPropType", 0), "OfxTypeImageEffectHost");
    EXPECT_EQ(p.str("OfxPropName", 0), OXLE_APP_ID);
    EXPECT_EQ(p.str("OfxPropLabel", 0), "Oxle Zenthary");
    // The version is two separate values, major 1 and minor 4, joined here into 1.4.
    EXPECT_EQ(p.str("OfxPropAPIVersion", 0) + "." + p.str("OfxPropAPIVersion", 1), "1.4");
    EXPECT_EQ(p.dimension("OfxImageEffectPropSupportedContexts"), 3);
    EXPECT_EQ(p.str("OfxImageEffectPropSupportedContexts", 2), "OfxImageEffectContextGenerator");
    EXPECT_EQ(p.str("OfxImageEffectHostPropNativeOrigin", 0), "kOfxImageEffectHostPropNativeOriginBottomLeft");
    // In OpenFX, -1 stands for no limit on the number of parameters.
    EXPECT_EQ(p.num("OfxParamHostPropMaxParameters", 0, 0), -1);
    EXPECT_EQ(p.dimension("OfxParamHostPropPageRowColumnCount"), 2);
    EXPECT_EQ(p.str("OfxImageEffectPropMetalRenderSupported", 0), "false");
    EXPECT_EQ(p.str("OfxImageEffectPropOpenGLRenderSupported", 0), "false");
}

TEST(OfxMinorSuites, MemoryOfZeroBytesIsOneByte) {
    const auto& memory = fetched<OfxMemorySuiteV1>("OfxMemorySuite", 1);
    void* data = nullptr;
    // A request for zero bytes still has to give a real block, since the test writes one byte
    // through the pointer before freeing it.
    EXPECT_EQ(memory.memoryAlloc(nullptr, 0, &data), kOfxStatOK);
    ASSERT_NE(data, nullptr);
    *static_cast<char*>(data) = 1;
    EXPECT_EQ(memory.memoryFree(data), kOfxStatOK);
    // With nowhere to store the address the call is refused, whatever the size.
    EXPECT_EQ(memory.memoryAlloc(nullptr, 4, nullptr), kOfxStatErrBadHandle);
}

// What one index of a multiThread call saw.
struct Seen {
    std::atomic<int> calls{0};
    // The arrays are indexed by the thread index that multiThread passes, so a run may use at most
    // 8 threads. The members are atomic because several threads write to the same record.
    std::atomic<unsigned> counts[8] = {};
    std::atomic<int> spawned[8] = {};
    std::atomic<unsigned> index[8] = {};
    // Must be set before multiThread is called, because record() dereferences it on every call.
    std::atomic<std::thread::id*> caller{nullptr};
    std::atomic<int> onCaller{0};
};

// Runs once per thread index. It stores both the count it was handed and the index the suite
// reports when asked, so the test can check that the two sources agree.
void record(unsigned int i, unsigned int count, void* argument) {
    auto* seen = static_cast<Seen*>(argument);
    // Starts outside the range of indices in use, so a multiThreadIndex that wrote nothing would
    // show up as 99.
    unsigned int asked = 99;
    threads().multiThreadIndex(&asked);
    seen->calls++;
    seen->counts[i] = count;
    seen->index[i] = asked;
    seen->spawned[i] = threads().multiThreadIsSpawnedThread();
    if (std::this_thread::get_id() == *seen->caller.load()) seen->onCaller++;
}

TEST(OfxMinorSuites, MultiThreadRunsOnTheCallerOrOnFreshThreads) {
    std::thread::id self = std::this_thread::get_id();
    // Requests for 0 and for 1 thread behave alike: one call, on the calling thread, which is told
    // that the count is 1 and that it is not a spawned thread.
    for (unsigned int single : {0u, 1u}) {
        Seen seen;
        seen.caller = &self;
        EXPECT_EQ(threads().multiThread(record, single, &seen), kOfxStatOK);
        EXPECT_EQ(seen.calls, 1);
        EXPECT_EQ(seen.counts[0], 1u);
        EXPECT_EQ(seen.index[0], 0u);
        EXPECT_EQ(seen.spawned[0], 0);
        EXPECT_EQ(seen.onCaller, 1);
    }
    Seen seen;
    seen.caller = &self;
    // With 4 threads the caller does none of the work itself. The checks below need multiThread to
    // return only after all four calls have finished.
    EXPECT_EQ(threads().multiThread(record, 4, &seen), kOfxStatOK);
    EXPECT_EQ(seen.calls, 4);
    EXPECT_EQ(seen.onCaller, 0);
    for (unsigned int i = 0; i < 4; ++i) {
        EXPECT_EQ(seen.counts[i], 4u);
        EXPECT_EQ(seen.index[i], i);
        EXPECT_EQ(seen.spawned[i], 1);
    }
    // The caller's own values are untouched.
    unsigned int index = 7;
    threads().multiThreadIndex(&index);
    EXPECT_EQ(index, 0u);
    EXPECT_EQ(threads().multiThreadIsSpawnedThread(), 0);
    unsigned int cpus = 0;
    EXPECT_EQ(threads().multiThreadNumCPUs(&cpus), kOfxStatOK);
    EXPECT_GE(cpus, 1u);
}

TEST(OfxMinorSuites, MutexesAreRecursiveAndHonourTheirLockCount) {
    OfxMutexHandle mutex = nullptr;
    ASSERT_EQ(threads().mutexCreate(&mutex, 0), kOfxStatOK);
    // Tries the lock from another thread, because the holder's own attempt would succeed on a
    // recursive mutex. A lock it obtains is released at once, so the probe leaves the mutex as it
    // was. The capture is by reference and so follows the second mutex created below.
    const auto tryElsewhere = [&mutex] {
        OfxStatus status = -1;
        std::thread other([&] {
            status = threads().mutexTryLock(mutex);
            if (status == kOfxStatOK) threads().mutexUnLock(mutex);
        });
        // The join makes the other thread's write to status visible before it is returned.
        other.join();
        return status;
    };
    EXPECT_EQ(tryElsewhere(), kOfxStatOK);
    // From here the holder's depth goes 1, 2, 1, 0, and other threads get the mutex only at 0.
    EXPECT_EQ(threads().mutexLock(mutex), kOfxStatOK);
    EXPECT_EQ(tryElsewhere(), kOfxStatFailed);
    EXPECT_EQ(threads().mutexTryLock(mutex), kOfxStatOK);  // again on the holder
    EXPECT_EQ(threads().mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(tryElsewhere(), kOfxStatFailed);
    EXPECT_EQ(threads().mutexUnLock(mutex), kOfxStatOK);
    EXPECT_EQ(tryElsewhere(), kOfxStatOK);
    EXPECT_EQ(threads().mutexDestroy(mutex), kOfxStatOK);

    // A count of 2 creates the mutex already locked twice by this thread, so it takes two unlocks
    // before another thread can get it.
    ASSERT_EQ(threads().mutexCreate(&mutex, 2), kOfxStatOK);
    EXPECT_EQ(tryElsewhere(), kOfxStatFailed);
    threads().mutexUnLock(mutex);
    EXPECT_EQ(tryElsewhere(), kOfxStatFailed);
    threads().mutexUnLock(mutex);
    EXPECT_EQ(tryElsewhere(), kOfxStatOK);
    threads().mutexDestroy(mutex);
    // Destroying null is accepted, while locking null or creating without an output pointer is an
    // error.
    EXPECT_EQ(threads().mutexDestroy(nullptr), kOfxStatOK);
    EXPECT_EQ(threads().mutexLock(nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(threads().mutexCreate(nullptr, 0), kOfxStatErrBadHandle);
}

// An effect instance with a key and a label, for messages.
struct Speaker {
    Effect effect;
    // The key and the label are what the queue reports as the sender, as in "701 Glow".
    explicit Speaker(std::uint64_t key) {
        effect.instanceKey = key;
        effect.properties.set("OfxPropLabel", {std::string("Glow")});
    }
    // The suites take an effect as an opaque pointer, so the Speaker has to outlive the calls made
    // with it.
    void* handle() { return &effect; }
};

// Takes every waiting message and joins them as key, plug-in, level and text, each closed by a
// bar. A second call gives an empty string until something new is queued.
std::string queued() {
    std::string text;
    for (const PluginMessage& m : takePluginMessages())
        text += std::to_string(m.key) + " " + m.plugin + " " + m.level + " " + m.text + "|";
    return text;
}

TEST(OfxMinorSuites, MessagesQueueOncePerTextAndLogsNever) {
    // Drops whatever earlier tests left in the queue.
    takePluginMessages();
    Speaker s(701);
    const auto& m = messages();
    EXPECT_EQ(m.message(s.handle(), "OfxMessageLog", nullptr, "only printed %d", 1), kOfxStatOK);
    EXPECT_EQ(queued(), "");
    // Nobody is asked: the question is answered No at once, and its text is queued all the same.
    // The level is the type without its OfxMessage prefix.
    EXPECT_EQ(m.message(s.handle(), "OfxMessageQuestion", "id", "Continue?"), kOfxStatReplyNo);
    EXPECT_EQ(queued(), "701 Glow Question Continue?|");

    // After formatting, the trailing newline and spaces are trimmed, which leaves "low memory".
    // The next two calls therefore count as repeats, even the one with another level.
    EXPECT_EQ(m.message(s.handle(), "OfxMessageWarning", nullptr, "low %s\n  ", "memory"), kOfxStatOK);
    EXPECT_EQ(m.message(s.handle(), "OfxMessageWarning", nullptr, "low memory"), kOfxStatOK);
    EXPECT_EQ(m.message(s.handle(), "OfxMessageError", nullptr, "low memory"), kOfxStatOK);
    EXPECT_EQ(queued(), "701 Glow Warning low memory|");
    m.message(s.handle(), "OfxMessageMessage", nullptr, "other");
    // Another text has come in between and the queue has been drained, so the same words are
    // queued again.
    m.message(s.handle(), "OfxMessageError", nullptr, "low memory");
    EXPECT_EQ(queued(), "701 Glow Message other|701 Glow Error low memory|");

    // Without a handle, another key; an unknown type is its own level; an
    // empty text is printed only.
    m.message(nullptr, "Custom", nullptr, "low memory");
    // Trimming leaves nothing of this text, so it is not queued. The call after it shows that null
    // is accepted for every argument.
    m.message(nullptr, "OfxMessageError", nullptr, " \n");
    m.message(nullptr, nullptr, nullptr, nullptr);
    // A null handle gives key 0 and an empty plug-in name, hence the two spaces.
    EXPECT_EQ(queued(), "0  Custom low memory|");
}

TEST(OfxMinorSuites, APersistentMessageQueuesAgainOnlyWhenItChanges) {
    takePluginMessages();
    Speaker s(702);
    const auto& m = messages();
    EXPECT_EQ(m.setPersistentMessage(s.handle(), "OfxMessageError", nullptr, "no licence"), kOfxStatOK);
    m.setPersistentMessage(s.handle(), "OfxMessageError", nullptr, "no licence");
    EXPECT_EQ(queued(), "702 Glow Error no licence|");
    // A change of level alone counts as a change here, whereas message() goes by the text.
    m.setPersistentMessage(s.handle(), "OfxMessageWarning", nullptr, "no licence");
    EXPECT_EQ(queued(), "702 Glow Warning no licence|");
    EXPECT_EQ(persistentMessage(702).level, "Warning");
    EXPECT_EQ(m.clearPersistentMessage(s.handle()), kOfxStatOK);
    EXPECT_EQ(persistentMessage(702).text, "");
    // Unlike message(), the persistent calls need an instance to act on.
    EXPECT_EQ(m.clearPersistentMessage(nullptr), kOfxStatErrBadHandle);
}

TEST(OfxMinorSuites, TimeLineInteractProgressAndOpenGl) {
    Effect effect;
    effect.time = 42;
    const auto& timeLine = fetched<OfxTimeLineSuiteV1>("OfxTimeLineSuite", 1);
    double time = 0;
    double first = -1;
    double last = -1;
    EXPECT_EQ(timeLine.getTime(&effect, &time), kOfxStatOK);
    EXPECT_EQ(time, 42);
    // The plug-in may read the time but cannot move it.
    EXPECT_EQ(timeLine.gotoTime(&effect, 3), kOfxStatFailed);
    EXPECT_EQ(timeLine.getTimeBounds(&effect, &first, &last), kOfxStatOK);
    EXPECT_EQ(first, 0.0);
    // Without a duration property the end falls back to 1000000. Once the property is set to 250,
    // the end is 250 itself, not the last frame before it.
    EXPECT_EQ(last, 1000000.0);
    effect.properties.set("OfxImageEffectInstancePropEffectDuration", {250.0});
    EXPECT_EQ(timeLine.getTimeBounds(&effect, &first, &last), kOfxStatOK);
    EXPECT_EQ(last, 250.0);
    EXPECT_EQ(timeLine.getTime(nullptr, &time), kOfxStatErrBadHandle);
    EXPECT_EQ(timeLine.getTimeBounds(&effect, nullptr, &last), kOfxStatErrBadHandle);

    const auto& interact = fetched<OfxInteractSuiteV1>("OfxInteractSuite", 1);
    PropertySet interactProperties;
    // The interact handle is the address of its property set, so the suite hands the same address
    // back.
    auto* h = reinterpret_cast<OfxInteractHandle>(&interactProperties);
    OfxPropertySetHandle out = nullptr;
    EXPECT_EQ(interact.interactGetPropertySet(h, &out), kOfxStatOK);
    EXPECT_EQ(static_cast<void*>(out), static_cast<void*>(&interactProperties));
    // kOfxStatOK is 0, so adding the results checks several calls at once. The progress calls
    // below use the same sum.
    EXPECT_EQ(interact.interactRedraw(h) + interact.interactSwapBuffers(h), kOfxStatOK);
    EXPECT_EQ(interact.interactGetPropertySet(nullptr, &out), kOfxStatErrBadHandle);

    const auto& progress = fetched<OfxProgressSuiteV2>("OfxProgressSuite", 2);
    EXPECT_EQ(progress.progressStart(&effect, "Working", "id") + progress.progressUpdate(&effect, 0.5) +
                  progress.progressEnd(&effect),
              kOfxStatOK);
    const auto& gl = fetched<OfxImageEffectOpenGLRenderSuiteV1>("OfxImageEffectOpenGLRenderSuite", 1);
    // The suite can be fetched although the host properties report OpenGL rendering as
    // unsupported. Texture calls fail, and only the flush, which has nothing to do, succeeds.
    EXPECT_EQ(gl.clipLoadTexture(nullptr, 0, nullptr, nullptr, &out), kOfxStatFailed);
    EXPECT_EQ(gl.clipFreeTexture(nullptr), kOfxStatFailed);
    EXPECT_EQ(gl.flushResources(), kOfxStatOK);
}

}  // namespace
}  // namespace oxle::ofx::detail
