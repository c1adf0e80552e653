// The host's side of the native plug-in interface, shared by the loader, the
// describe suite, the console and the plug-in calls: the records behind the
// opaque handles, the process-wide state under the bundles lock, and the
// helpers every call into plug-in code goes through.
// Thread rule: the state's members are read and changed only under
// `State::lock`; bundles and entries never move or disappear once made, so a
// pointer taken under the lock stays valid without it.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/catalogue/effect_catalogue.h"
#include "core/eval/scene.h"
#include "core/model/modifiers.h"
#include "effects/effect.h"
#include "oxp/console.h"
#include "oxp/include/oxle_plugin.h"
#include "oxp/loader.h"
#include "platform/crash_guard.h"

namespace oxle::oxp::detail {

struct Bundle;

// One declared effect or modifier; `OxleEntry*` points at it.
struct Entry {
    bool isModifier = false;
    std::string id;  // "oxp." + bundle id + "." + entry id
    OxleEffectDesc effect{};
    OxleModifierDesc modifier{};
    std::vector<OxleParamDesc> params;
    Bundle* bundle = nullptr;
    std::atomic<std::uint64_t> calls{0};
    std::atomic<std::uint64_t> totalNs{0};
    std::atomic<std::uint64_t> maxNs{0};

    // The parameter id: id + "/" + name; a null name counts as empty.
    std::string param(const char* name) const;
    // The display name of the effect or modifier; empty when null.
    std::string displayName() const;
};

// One library handed to the loader.
struct Bundle : BundleInfo {
    // Set by a crash or by a call past its time limit; the bundle is off.
    std::atomic<bool> crashed{false};
    void* handle = nullptr;
    platform::CodeRange code;  // the library's code, where a call past its limit is stopped
    const OxlePlugin* record = nullptr;
    std::vector<std::unique_ptr<Entry>> entries;

    const BundleInfo& info() const { return *this; }
};

// One describe pass; `OxleDescriber*` points at it.
struct Describer {
    Bundle* bundle = nullptr;
    std::vector<std::string> errors;
};

using Values = std::vector<std::pair<std::string, core::Value>>;

// The host's layout behind an `OxleParams` pointer, on the caller's stack for
// one plug-in call.
struct ParamsView {
    const Entry* entry = nullptr;
    const Values* values = nullptr;
    double transform[6] = {1, 0, 0, 1, 0, 0};  // a, b, c, d, tx, ty
    std::uint64_t key = 0;                     // the effect instance id; 0 for modifiers
    bool display = false;

    // The value of the entry's parameter of that name, or null.
    const core::Value* find(const char* name) const;
    const OxleParams* handle() const { return reinterpret_cast<const OxleParams*>(this); }
};

// Process-wide state, guarded by `lock` (the bundles lock).
struct State {
    std::mutex lock;
    std::vector<std::unique_ptr<Bundle>> loaded;
    std::vector<BundleInfo> all;
    std::map<std::string, Entry*, std::less<>> effects;
    std::map<std::string, Entry*, std::less<>> modifiers;
    std::vector<Candidate> waiting;
    std::set<std::string, std::less<>> uninstalled;
    std::set<std::string, std::less<>> disabled;
    std::string settingsPath;
};
State& state();

const OxleHostSuite* hostSuite();
const OxleDescribeSuite* makeDescribeSuite();
OxleEntry* addEffect(OxleDescriber* describer, const OxleEffectDesc* desc);
OxleEntry* addModifier(OxleDescriber* describer, const OxleModifierDesc* desc);
Entry* addEntry(Describer* describer, const char* id, bool modifier);
void addParam(OxleEntry* entry, const OxleParamDesc* desc);

// The catalogue descriptors of an entry. Effect parameters with a slider
// range add it to `ranges`.
core::EffectDesc effectDescriptor(const Entry& entry, std::vector<core::ExternalParamRange>* ranges);
core::ModifierDesc modifierDescriptor(const Entry& entry);
// Each clause's name becomes the parameter id of the entry's parameter.
std::string rewriteCondition(const Entry& entry, std::string_view condition);

// The functions installed in the core under "oxp.".
std::vector<double> temporalOffsets(const core::SceneEffect& effect);
core::Value modifyValue(const core::Modifier& modifier, const core::Property& property, core::Value value,
                        const core::ModifierTime& time);

// The plug-in call a guarded call belongs to, so that code running inside
// it (the worker pool) can report a crash against the right bundle.
struct CallSite {
    Bundle* bundle = nullptr;
    const Entry* entry = nullptr;
    const char* call = "";
    std::uint64_t key = 0;
};

// Runs function(context) under the crash guard: 0 when it returned, the
// signal number when it faulted, kExceptionCode when an exception escaped,
// kStoppedCode when it ran past the time limit of plug-in calls. While it
// runs, `site` (when given) is the calling thread's call in progress. A call
// with a site is watched with that limit: past it the bundle is turned off
// and said so (`hung`) unless the site has no entry (the loading calls,
// whose error text tells of it), and the call is stopped.
constexpr std::uint32_t kExceptionCode = 0xE06D7363;
constexpr std::uint32_t kStoppedCode = static_cast<std::uint32_t>(platform::kStoppedCode);
std::uint32_t guardedCall(void (*function)(void*), void* context, const CallSite* site = nullptr);
// The call in progress on this thread, innermost first; null outside one.
const CallSite* callInProgress();
// The same for a callable on the stack.
template <class F>
std::uint32_t guarded(F&& body, const CallSite* site = nullptr) {
    return guardedCall([](void* f) { (*static_cast<std::remove_reference_t<F>*>(f))(); }, &body, site);
}

// The workers behind `parallelFor`. One process-wide pool is made on first
// use and never destroyed; tests make their own with a chosen thread count.
// Every callback runs under the crash guard. After a fault no further index
// is handed out, the callbacks still running are waited for, the crash is
// reported against the call in progress and `run` returns.
class Pool {
public:
    // Workers = hardwareThreads - 1, none below 2.
    explicit Pool(unsigned hardwareThreads);
    ~Pool();
    Pool(const Pool&) = delete;
    Pool& operator=(const Pool&) = delete;

    static Pool& shared();
    void run(std::int32_t count, void (*callback)(std::int32_t, void*), void* user);
    std::size_t workerCount() const { return threads_.size(); }

    struct Job {
        std::int64_t count = 0;
        void (*callback)(std::int32_t, void*) = nullptr;
        void* user = nullptr;
        CallSite site;
        bool hasSite = false;
        std::atomic<std::int64_t> next{0};
        std::atomic<std::int64_t> done{0};
        std::atomic<std::uint32_t> fault{0};  // the first fault's code
        std::int32_t active = 0;              // threads working on it; under the pool's mutex
    };

private:
    void work();
    void workOn(Job& job);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::deque<std::shared_ptr<Job>> queue_;
    std::vector<std::thread> threads_;
    bool stopping_ = false;
};

// The host suite's `log`, formatted into a 2048-byte buffer.
void hostLog(const OxleParams* params, const char* format, ...) __attribute__((format(printf, 2, 3)));

// The adapter that runs a plug-in effect.
std::unique_ptr<effects::Effect> makeEffect(gpu::Context& context, const Entry& entry);

// Adds or repeats a console line and queues and records its message.
void say(const std::string& plugin, const std::string& entry, std::uint64_t key, std::uint32_t level,
         const std::string& text, bool log);
void clearSaid(std::uint64_t key);
// Turns the bundle off after its first crash and says so once.
void crashed(Bundle& bundle, const char* call, std::uint32_t code, std::uint64_t key, const std::string& entryName);
// The same for a call that ran past the time limit of plug-in calls.
void hung(Bundle& bundle, const char* call, std::uint64_t key, const std::string& entryName);
// Adds one render to the instance's statistics; a negative GPU time is none.
void timed(const Entry& entry, std::uint64_t key, double cpuMs, double gpuMs);

}  // namespace oxle::oxp::detail
