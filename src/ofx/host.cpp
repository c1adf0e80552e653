/*
 * Loads OFX binaries, gives their plug-ins the host and its suites, and calls plug-in code under a
 * crash guard. openBinary opens a library once and lists its plug-ins; setupHostProperties has to
 * run before a plug-in reads the host's properties, which it reaches through callSetHost. Actions
 * go through callAction to callEntry, which notes the action for the thread, runs it and turns the
 * plug-in off after a crash, while the call watch does the same for an overlong one. The atomic
 * crashed flag ties this together: once it is set, new actions are refused and lockUnlessOff stops
 * waiting.
 */
#include "ofx/host.h"

#include <dlfcn.h>

#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <algorithm>
#include <set>
#include <thread>
#include <utility>

#include "ofx/loading.h"
#include "ofx/suites.h"
#include "platform/crash_guard.h"

namespace oxle::ofx {

// A plug-in reads these structures by offset, so their sizes are checked at build time: 16 bytes
// for OfxHost is two 8-byte pointers, 56 for the parametric suite is seven. A member added or
// dropped stops the build instead of shifting entries under a plug-in.
static_assert(sizeof(OfxHost) == 16);
static_assert(sizeof(OfxPlugin) == 48);
static_assert(sizeof(OfxPropertySuiteV1) == 144);
static_assert(sizeof(OfxParameterSuiteV1) == 144);
static_assert(sizeof(OfxParametricParameterSuiteV1) == 56);
static_assert(sizeof(OfxImageEffectSuiteV1) == 104);
static_assert(sizeof(OfxMemorySuiteV1) == 16);
static_assert(sizeof(OfxMultiThreadSuiteV1) == 72);
static_assert(sizeof(OfxMessageSuiteV2) == 24);
static_assert(sizeof(OfxProgressSuiteV1) == 24);
static_assert(sizeof(OfxProgressSuiteV2) == 24);
static_assert(sizeof(OfxTimeLineSuiteV1) == 24);
static_assert(sizeof(OfxInteractSuiteV1) == 24);
static_assert(sizeof(OfxImageEffectOpenGLRenderSuiteV1) == 24);
static_assert(sizeof(OfxDrawSuiteV1) == 48);

std::string effectMatchName(const std::string& id) { return "ofx." + id; }

std::string paramMatchName(const std::string& id, const std::string& name) { return "ofx." + id + "/" + name; }

// Id "a.b" and clip "Mask" give "ofx.a.b/clip:Mask"; the "clip:" part keeps it apart from a
// parameter called Mask, which is "ofx.a.b/Mask".
std::string clipMatchName(const std::string& id, const std::string& clip) { return paramMatchName(id, "clip:" + clip); }

// The suffix keeps this apart from the parameter's plain name: "pos" of "a.b" gives
// "ofx.a.b/pos:z".
std::string zMatchName(const std::string& id, const std::string& name) { return paramMatchName(id, name) + ":z"; }

namespace detail {
namespace {

// What the crash code of an exception escaping a plug-in is.
constexpr std::uint32_t kExceptionCode = 0xE06D7363;
// Compared with the guard's result code to decide whether a fault address is printed.
constexpr int kSigBus = SIGBUS;
constexpr int kSigSegv = SIGSEGV;

// Changes two things once set: runLimited leaves out the time limit, and the crash report says how
// long the plug-in stays off in other words.
std::atomic<bool> gDescribeChild{false};

// gHost holds this address from the start, so the set has to stay in place; its contents arrive
// with setupHostProperties.
PropertySet gHostProps;
OfxHost gHost{reinterpret_cast<OfxPropertySetHandle>(&gHostProps), &fetchSuite};
std::once_flag gHostPropsOnce;

// Guards the set below, which keeps a suite that is asked for again and again just once.
std::mutex gMissingMutex;
std::set<std::string, std::less<>> gMissingSuites;
std::mutex gUnknownMutex;
std::set<std::string, std::less<>> gUnknown;

std::mutex gBinariesMutex;
// Keeps failed binaries as well as loaded ones. References returned by openBinary point into these
// entries, so removing one would leave its users dangling.
std::map<std::string, std::unique_ptr<Binary>, std::less<>> gBinaries;

struct Suite {
    const char* name;
    int version;
    const void* table;
};

// OfxMessageSuite is listed twice with one table, as the version 2 structure begins with the
// version 1 entry. The two progress versions have a table each, because their start calls take
// different arguments.
const Suite gSuites[] = {
    {"OfxPropertySuite", 1, propertySuite()},
    {"OfxParameterSuite", 1, parameterSuite()},
    {"OfxParametricParameterSuite", 1, parametricSuite()},
    {"OfxImageEffectSuite", 1, effectSuite()},
    {"OfxMemorySuite", 1, memorySuite()},
    {"OfxMultiThreadSuite", 1, threadSuite()},
    {"OfxMessageSuite", 1, messageSuite()},
    {"OfxMessageSuite", 2, messageSuite()},
    {"OfxProgressSuite", 1, progressSuiteV1()},
    {"OfxProgressSuite", 2, progressSuiteV2()},
    {"OfxTimeLineSuite", 1, timeLineSuite()},
    {"OfxInteractSuite", 1, interactSuite()},
    {"OfxImageEffectOpenGLRenderSuite", 1, openGlSuite()},
    {"OfxDrawSuite", 1, drawSuite()},
};

// Each thread has its own, empty at first, so a worker thread belongs to no plug-in until
// setActionInProgress is called on it.
thread_local ActionInProgress tAction;

// Plug-ins adapt to these answers, so they have to agree with what the suites do: RGBA, for
// example, is the one component layout that clipGetImage hands out.
void fillHostProperties(PropertySet& p) {
    const std::string no = "false";
    p.set("OfxPropType", {std::string("OfxTypeImageEffectHost")});
    p.set("OfxPropName", {std::string(OXLE_APP_ID)});
    p.set("OfxPropLabel", {std::string("Oxle Zenthary")});
    p.set("OfxPropAPIVersion", {1, 4});
    p.set("OfxPropVersion", {1, 0, 0});
    p.set("OfxPropVersionLabel", {std::string("1.0")});
    p.set("OfxImageEffectHostPropIsBackground", {0});
    p.set("OfxImageEffectPropSupportsOverlays", {1});
    p.set("OfxImageEffectPropSupportsMultiResolution", {1});
    p.set("OfxImageEffectPropSupportsTiles", {0});
    p.set("OfxImageEffectPropTemporalClipAccess", {1});
    p.set("OfxImageEffectPropSupportedComponents", {std::string("OfxImageComponentRGBA")});
    p.set("OfxImageEffectPropSupportedContexts",
          {std::string("OfxImageEffectContextFilter"), std::string("OfxImageEffectContextGeneral"),
           std::string("OfxImageEffectContextGenerator")});
    p.set("OfxImageEffectPropSupportedPixelDepths",
          {std::string("OfxBitDepthFloat"), std::string("OfxBitDepthShort"), std::string("OfxBitDepthByte")});
    p.set("OfxImageEffectPropMultipleClipDepths", {0});
    p.set("OfxImageEffectPropSupportsMultipleClipPARs", {0});
    p.set("OfxImageEffectPropSetableFrameRate", {0});
    p.set("OfxImageEffectPropSetableFielding", {0});
    p.set("OfxImageEffectInstancePropSequentialRender", {0});
    p.set("OfxImageEffectPropRenderQualityDraft", {0});
    p.set("OfxImageEffectHostPropNativeOrigin", {std::string("kOfxImageEffectHostPropNativeOriginBottomLeft")});
    p.set("OfxParamHostPropSupportsCustomInteract", {0});
    p.set("OfxParamHostPropSupportsStringAnimation", {0});
    p.set("OfxParamHostPropSupportsChoiceAnimation", {0});
    p.set("OfxParamHostPropSupportsBooleanAnimation", {0});
    p.set("OfxParamHostPropSupportsCustomAnimation", {0});
    p.set("OfxParamHostPropSupportsStrChoice", {1});
    p.set("OfxParamHostPropSupportsStrChoiceAnimation", {0});
    p.set("OfxParamHostPropSupportsParametricAnimation", {0});
    p.set("OfxPropHostOSHandle", {static_cast<void*>(nullptr)});
    // In OFX, -1 means that there is no upper limit.
    p.set("OfxParamHostPropMaxParameters", {-1});
    p.set("OfxParamHostPropMaxPages", {0});
    p.set("OfxParamHostPropPageRowColumnCount", {0, 0});
    // OFX defines the GPU switches as strings, so these are "false" and not 0.
    p.set("OfxImageEffectPropOpenGLRenderSupported", {no});
    p.set("OfxImageEffectPropCudaRenderSupported", {no});
    p.set("OfxImageEffectPropCudaStreamSupported", {no});
    p.set("OfxImageEffectPropOpenCLRenderSupported", {no});
    p.set("OfxImageEffectPropOpenCLSupported", {no});
    // There is no Metal device on this platform.
    p.set("OfxImageEffectPropMetalRenderSupported", {no});
}

// Null for an unknown name, a negative index or one past the end; str and num turn that into their
// defaults. The pointer holds until the property is set again.
const PropertyValue* element(const PropertySet& set, std::string_view name, int index) {
    const auto found = set.values.find(name);
    if (found == set.values.end() || index < 0 || index >= static_cast<int>(found->second.size())) return nullptr;
    return &found->second[static_cast<std::size_t>(index)];
}

// The guard gives -1 for an escaped exception, which gets a fixed code; other results, such as
// signal numbers, pass through unchanged.
std::uint32_t crashCode(const platform::GuardResult& result) {
    return result.code == -1 ? kExceptionCode : static_cast<std::uint32_t>(result.code);
}

// Pads to eight digits: signal 11 becomes "0x0000000B". That is 10 characters and the ending zero,
// within the 16.
std::string hexCode(std::uint32_t code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
    return text;
}

// The report of a plug-in that is turned off: tied to the effect instance
// of the action's handle (an interact's handle is no effect), from the
// plug-in's label.
PluginMessage offMessage(const LoadedPlugin& plugin, const char* action, const void* handle, std::string text) {
    PluginMessage message;
    // The handle may be read as an Effect just when the action is not an interact's; the rfind at
    // position 0 is a prefix test. Otherwise the message keeps its default key.
    if (handle && action && plugin.contextDescriptor && std::string_view(action).rfind("OfxInteract", 0) != 0)
        message.key = static_cast<const Effect*>(handle)->instanceKey;
    // The label exists once the plug-in has a context descriptor; before that its identifier has
    // to do.
    if (plugin.contextDescriptor) message.plugin = plugin.contextDescriptor->properties.str("OfxPropLabel", 0);
    else if (plugin.record && plugin.record->pluginIdentifier) message.plugin = plugin.record->pluginIdentifier;
    message.level = "Error";
    message.text = std::move(text);
    return message;
}

// Turns the plug-in off, reports the crash once as a message and writes a
// trace to the standard error stream.
void crashed(LoadedPlugin& plugin, const char* action, const void* handle, const platform::GuardResult& result) {
    plugin.crashed.store(true, std::memory_order_release);
    // A crash while describing is remembered with the description until the
    // binary changes; any other crash lasts for this run.
    PluginMessage message =
        offMessage(plugin, action, handle,
                   std::string("crashed (") + (action ? action : "?") + ", code " + hexCode(crashCode(result)) +
                       (gDescribeChild ? ") while describing itself and stays off until its binary changes"
                                       : ") and is turned off until the next start"));
    plugin.crashReport = message.text;

    // The guard does not report the faulting code address, so it prints as
    // a null pointer.
    std::string trace = "[OFX] " + message.plugin + " " + message.text + "\n";
    char at[64];
    std::snprintf(at, sizeof at, "[OFX] at %p", static_cast<void*>(nullptr));
    trace += at;
    // The fault address is added for these two memory faults alone; for other codes the trace ends
    // after the code address.
    if (result.code == kSigBus || result.code == kSigSegv) {
        char reading[64];
        std::snprintf(reading, sizeof reading, ", %s 0x%llX", "reading",
                      static_cast<unsigned long long>(reinterpret_cast<std::uintptr_t>(result.faultAddress)));
        trace += reading;
    }
    trace += '\n';
    const std::vector<std::string> unknown = unknownProperties();
    if (!unknown.empty()) {
        trace += "[OFX] properties asked for that this host lacks (all plug-ins so far):";
        for (const std::string& name : unknown) trace += " " + name;
        trace += '\n';
    }
    // The whole trace goes out in one call, so that output of other threads is less likely to
    // split it, and is flushed at once.
    std::fputs(trace.c_str(), stderr);
    std::fflush(stderr);
    reportCrash(message);
}

// The action that a limited call runs, for its report when it runs past
// the limit.
struct LimitedAction {
    // The pointers are borrowed: the record lives in the caller's expression until the guarded
    // call returns, which covers the time the watch may use it.
    LoadedPlugin* plugin;
    const char* action;
    const void* handle;
};

// An action past its time limit: the plug-in is turned off and reported
// once, as after a crash; its abort query says yes from now on. Runs on the
// call watch's thread while the action still runs.
void overdue(void* context) {
    const auto* limited = static_cast<const LimitedAction*>(context);
    LoadedPlugin& plugin = *limited->plugin;
    // Already off, so a report has been made and a second one would repeat it.
    if (plugin.crashed.load(std::memory_order_acquire)) return;
    char text[160];
    // With a limit of 30 the text reads "did not finish OfxImageEffectActionRender within 30 s and
    // is turned off until the next start". An overlong action name is cut at the buffer's end.
    std::snprintf(text, sizeof text, "did not finish %s within %.0f s and is turned off until the next start",
                  limited->action ? limited->action : "?", platform::foreignCallLimit());
    const PluginMessage message = offMessage(plugin, limited->action, limited->handle, text);
    // Written before the flag: whoever sees the plug-in off finds the text.
    plugin.crashReport = message.text;
    // The plug-in may have crashed since the check above. The exchange tells which side set the
    // flag first, and just that side reports.
    if (plugin.crashed.exchange(true, std::memory_order_acq_rel)) return;
    std::fputs(("[OFX] " + message.plugin + " " + message.text + "\n").c_str(), stderr);
    std::fflush(stderr);
    reportCrash(message);
}

// A guarded call of the plug-in's code, watched with the time limit of
// plug-in calls, except in a describe child, whose parent has a limit of
// its own for the whole child.
platform::GuardResult runLimited(LoadedPlugin& plugin, platform::GuardedFunction function, void* argument,
                                 const LimitedAction& action) {
    if (gDescribeChild) return platform::guardedRun(function, argument);
    // The cast drops const because the limit carries a plain pointer; overdue casts it back to
    // const and only reads it.
    const platform::CallLimit limit{overdue, const_cast<LimitedAction*>(&action), plugin.code};
    return platform::guardedRun(function, argument, limit);
}

// The guard passes a single pointer, so the arguments and the result of a call travel in a struct.
// The status counts only if the guard reports no fault, since a crash leaves it at 0.
struct EntryCall {
    OfxPluginEntryPoint* entry;
    const char* action;
    const void* handle;
    OfxPropertySetHandle inArgs;
    OfxPropertySetHandle outArgs;
    int status = 0;
};

void runEntry(void* argument) {
    auto* call = static_cast<EntryCall*>(argument);
    call->status = call->entry(call->action, call->handle, call->inArgs, call->outArgs);
}

struct SetHostCall {
    void (*setHost)(OfxHost*);
};

void runSetHost(void* argument) { static_cast<SetHostCall*>(argument)->setHost(host()); }

struct CountCall {
    OfxGetNumberOfPluginsFunction function;
    int count = 0;
};

void runCount(void* argument) {
    auto* call = static_cast<CountCall*>(argument);
    call->count = call->function();
}

struct GetPluginCall {
    OfxGetPluginFunction function;
    int index;
    const OfxPlugin* record = nullptr;
};

void runGetPlugin(void* argument) {
    auto* call = static_cast<GetPluginCall*>(argument);
    call->record = call->function(call->index);
}

// Asks the binary for its plug-ins; false with the crash in error when one
// of its exports crashed.
bool enumerate(Binary& binary, OfxGetNumberOfPluginsFunction count, OfxGetPluginFunction get) {
    // Plug-ins listed before the crash are dropped too, so a binary that failed here has an error
    // and an empty list.
    const auto fail = [&binary](const platform::GuardResult& result) {
        binary.plugins.clear();
        binary.error = "cannot load (crashed, code " + hexCode(crashCode(result)) + ")";
        return false;
    };
    // These calls go straight to the guard without a time limit, since runLimited needs a
    // LoadedPlugin to turn off and none exists yet.
    CountCall countCall{count};
    if (const platform::GuardResult result = platform::guardedRun(runCount, &countCall); result.code != 0)
        return fail(result);
    // A count of zero or less skips the loop and leaves a loaded binary without plug-ins.
    for (int index = 0; index < countCall.count; ++index) {
        GetPluginCall getCall{get, index};
        if (const platform::GuardResult result = platform::guardedRun(runGetPlugin, &getCall); result.code != 0)
            return fail(result);
        auto plugin = std::make_unique<LoadedPlugin>();
        // May be null if the plug-in returned nothing for this index; callAction and callSetHost
        // both check for that.
        plugin->record = getCall.record;
        // Handed to the call watch with each limited call of this plug-in.
        plugin->code = platform::codeRangeOf(binary.library);
        binary.plugins.push_back(std::move(plugin));
    }
    return true;
}

}  // namespace

// Replaces the whole list, so the dimension becomes that of the new one: setting one value over
// three leaves one.
void PropertySet::set(const std::string& name, std::vector<PropertyValue> list) {
    values.insert_or_assign(name, std::move(list));
}

// Numbers are turned into text, doubles with six decimals: 2.5 gives "2.500000". A missing element
// or a pointer gives an empty string.
std::string PropertySet::str(std::string_view name, int index) const {
    const PropertyValue* value = element(*this, name, index);
    if (!value) return {};
    if (const auto* i = std::get_if<std::int32_t>(value)) return std::to_string(*i);
    if (const auto* d = std::get_if<double>(value)) {
        // The largest double has 309 digits before the point; with sign, point and six decimals
        // that is 317 characters, so 400 holds any finite value.
        char text[400];
        const auto [end, failed] = std::to_chars(text, text + sizeof text, *d, std::chars_format::fixed, 6);
        return failed == std::errc() ? std::string(text, end) : std::string();
    }
    if (const auto* s = std::get_if<std::string>(value)) return *s;
    return {};
}

// Integers and doubles both count as numbers; a string or pointer gives the fallback, the same as
// a missing element.
double PropertySet::num(std::string_view name, int index, double fallback) const {
    const PropertyValue* value = element(*this, name, index);
    if (!value) return fallback;
    if (const auto* i = std::get_if<std::int32_t>(value)) return *i;
    if (const auto* d = std::get_if<double>(value)) return *d;
    return fallback;
}

// A missing property and one with an empty list both give 0; has tells them apart.
int PropertySet::dimension(std::string_view name) const {
    const auto found = values.find(name);
    return found == values.end() ? 0 : static_cast<int>(found->second.size());
}

bool PropertySet::has(std::string_view name) const { return values.find(name) != values.end(); }

// The set keeps ownership; the pointer is good until the parameter is removed, as copyFrom does
// when it rebuilds the list.
Param* ParamSet::find(std::string_view name) const {
    for (const auto& param : params)
        if (param->name == name) return param.get();
    return nullptr;
}

Clip* Effect::clip(std::string_view name) const {
    for (const auto& c : clips)
        if (c->name == name) return c.get();
    return nullptr;
}

// Takes over the properties, parameters and clips and nothing else, so the effect keeps its own
// instance key and attached pictures. Its earlier parameters and clips are destroyed, and handles
// to them with them.
void Effect::copyFrom(const Effect& other) {
    // Without this, copying an effect onto itself would clear the lists before reading them.
    if (&other == this) return;
    properties = other.properties;
    params.properties = other.params.properties;
    params.params.clear();
    for (const auto& param : other.params.params) {
        auto copy = std::make_unique<Param>(*param);
        // The copied parameter starts from its default, not from the value the other effect holds
        // at the moment.
        initValue(*copy);
        params.params.push_back(std::move(copy));
    }
    clips.clear();
    for (const auto& c : other.clips) {
        // Built member by member so that owner points to this effect; clipGetImage finds the
        // render's pictures through it.
        auto copy = std::make_unique<Clip>();
        copy->name = c->name;
        copy->properties = c->properties;
        copy->owner = this;
        copy->output = c->output;
        clips.push_back(std::move(copy));
    }
}

// Sizes the value lists by type and fills them from the default property; missing defaults become
// 0. A Double2D with the single default 0.5 gets {0.5, 0}.
void initValue(Param& param) {
    // The two limits equal the largest results of doubleDims and intDims, so a new type with more
    // values needs them raised.
    constexpr int kDoubleDefaults = 4;
    constexpr int kIntDefaults = 3;
    param.doubles.assign(static_cast<std::size_t>(doubleDims(param.type)), 0.0);
    param.ints.assign(static_cast<std::size_t>(intDims(param.type)), 0);
    for (int i = 0; i < static_cast<int>(param.doubles.size()) && i < kDoubleDefaults; ++i)
        param.doubles[static_cast<std::size_t>(i)] = param.properties.num("OfxParamPropDefault", i, 0);
    // The default passes through a double, which holds a 32-bit integer exactly; a fractional
    // default is cut towards zero, 2.9 to 2.
    for (int i = 0; i < static_cast<int>(param.ints.size()) && i < kIntDefaults; ++i)
        param.ints[static_cast<std::size_t>(i)] =
            static_cast<std::int32_t>(param.properties.num("OfxParamPropDefault", i, 0));
    if (textType(param.type)) param.text = param.properties.str("OfxParamPropDefault", 0);
}

// Number of doubles in a value of this type, 0 when it holds none. Colours count one per
// component, so RGB has three and RGBA four.
int doubleDims(std::string_view type) {
    if (type == "OfxParamTypeDouble") return 1;
    if (type == "OfxParamTypeDouble2D") return 2;
    if (type == "OfxParamTypeDouble3D" || type == "OfxParamTypeRGB") return 3;
    if (type == "OfxParamTypeRGBA") return 4;
    return 0;
}

// Booleans and choices are stored as a single integer, so they count here along with the integer
// types.
int intDims(std::string_view type) {
    if (type == "OfxParamTypeInteger" || type == "OfxParamTypeBoolean" || type == "OfxParamTypeChoice") return 1;
    if (type == "OfxParamTypeInteger2D") return 2;
    if (type == "OfxParamTypeInteger3D") return 3;
    return 0;
}

// StrChoice belongs here and not with Choice, since its value is a string and not an index.
bool textType(std::string_view type) {
    return type == "OfxParamTypeString" || type == "OfxParamTypeCustom" || type == "OfxParamTypeStrChoice";
}

// Name and version must both match: OfxMessageSuite version 3 gives null and is noted as
// "OfxMessageSuite v3", even though versions 1 and 2 exist.
const void* fetchSuite(OfxPropertySetHandle, const char* name, int version) {
    if (!name) return nullptr;
    for (const Suite& suite : gSuites)
        if (std::string_view(suite.name) == name && suite.version == version) return suite.table;
    // Taken after the search, as the list of suites does not change and just the record of misses
    // is shared.
    std::lock_guard lock(gMissingMutex);
    gMissingSuites.insert(std::string(name) + " v" + std::to_string(version));
    return nullptr;
}

OfxHost* host() { return &gHost; }

PropertySet& hostProperties() { return gHostProps; }

void setDescribeChild() { gDescribeChild = true; }

void setupHostProperties() {
    // Later calls do nothing, and a call that arrives during the filling waits until it is
    // complete.
    std::call_once(gHostPropsOnce, [] { fillHostProperties(gHostProps); });
}

std::vector<std::string> missingSuites() {
    std::lock_guard lock(gMissingMutex);
    return {gMissingSuites.begin(), gMissingSuites.end()};
}

// Returns a copy made under the lock, so the caller can go through it while other threads add
// names.
std::vector<std::string> unknownProperties() {
    std::lock_guard lock(gUnknownMutex);
    return {gUnknown.begin(), gUnknown.end()};
}

void recordUnknownProperty(std::string text) {
    std::lock_guard lock(gUnknownMutex);
    gUnknown.insert(std::move(text));
}

// Runs one call of the plug-in on the calling thread. The result is the plug-in's own status,
// kOfxStatFailed when the call was not made, or kOfxStatErrFatal when the plug-in was turned off
// during it.
int callEntry(LoadedPlugin& plugin, OfxPluginEntryPoint* entry, const char* action, const void* handle,
              PropertySet* inArgs, PropertySet* outArgs) {
    if (!entry || plugin.crashed.load(std::memory_order_acquire)) return kOfxStatFailed;
    EntryCall call{entry, action, handle, reinterpret_cast<OfxPropertySetHandle>(inArgs),
                   reinterpret_cast<OfxPropertySetHandle>(outArgs)};
    // The previous action is kept because a plug-in may call the host, which may start another
    // action on the same thread. After the inner one the outer has to be current again, or its
    // abort query would look at the wrong plug-in.
    const ActionInProgress outer = std::exchange(tAction, ActionInProgress{&plugin, action, handle});
    const platform::GuardResult result = runLimited(plugin, runEntry, &call, {&plugin, action, handle});
    // Restored before the result is looked at, so it happens after a crash as well.
    tAction = outer;
    // A fault on one of the action's worker threads turned the plug-in off.
    if (result.code == 0) return plugin.crashed.load(std::memory_order_acquire) ? kOfxStatErrFatal : call.status;
    // One report, also when a worker thread of this action faulted first.
    if (!plugin.crashed.exchange(true, std::memory_order_acq_rel)) crashed(plugin, action, handle, result);
    return kOfxStatErrFatal;
}

// A plug-in without a record gives a null entry, which callEntry answers with kOfxStatFailed.
int callAction(LoadedPlugin& plugin, const char* action, const void* handle, PropertySet* inArgs,
               PropertySet* outArgs) {
    return callEntry(plugin, plugin.record ? plugin.record->mainEntry : nullptr, action, handle, inArgs, outArgs);
}

// A plug-in without a setHost function has nothing to be told, so that counts as success.
int callSetHost(LoadedPlugin& plugin) {
    if (!plugin.record || !plugin.record->setHost) return kOfxStatOK;
    if (plugin.crashed.load(std::memory_order_acquire)) return kOfxStatFailed;
    SetHostCall call{plugin.record->setHost};
    // setHost is no action and has no name of its own, so a crash or overrun in it is reported as
    // OfxActionLoad.
    const platform::GuardResult result = runLimited(plugin, runSetHost, &call, {&plugin, "OfxActionLoad", nullptr});
    if (result.code == 0) return plugin.crashed.load(std::memory_order_acquire) ? kOfxStatErrFatal : kOfxStatOK;
    if (!plugin.crashed.exchange(true, std::memory_order_acq_rel)) crashed(plugin, "OfxActionLoad", nullptr, result);
    return kOfxStatErrFatal;
}

// The returned lock may not hold the mutex, so the caller has to test it before touching the
// plug-in.
std::unique_lock<std::mutex> lockUnlessOff(LoadedPlugin& plugin) {
    // Polled rather than waited on with a timeout, so that a lock held for
    // good by a call that never returns is given up once the plug-in is off.
    constexpr auto kFirstPause = std::chrono::microseconds(50);
    constexpr auto kLongestPause = std::chrono::milliseconds(2);
    std::unique_lock lock(plugin.mutex, std::defer_lock);
    auto pause = kFirstPause;
    while (!plugin.crashed.load(std::memory_order_acquire)) {
        if (lock.try_lock()) {
            // The plug-in may have been turned off between the loop's test and try_lock, for
            // example by the previous holder's crash, so the flag is read again under the lock.
            if (!plugin.crashed.load(std::memory_order_acquire)) return lock;
            lock.unlock();
            break;
        }
        std::this_thread::sleep_for(pause);
        // The pause doubles from 50 microseconds: 100, 200, 400, 800, 1600, then stays at 2000,
        // since 3200 passes the limit. Short waits end quickly and long ones cost little processor
        // time.
        pause = std::min<std::chrono::microseconds>(pause * 2, kLongestPause);
    }
    // Reached once the plug-in is off, without ownership of the mutex.
    return lock;
}

// Work done for an action on another thread gets the same watch as the action. With no plug-in to
// turn off, the guard runs it without a limit.
platform::GuardResult guardedWorker(const ActionInProgress& action, platform::GuardedFunction function,
                                    void* argument) {
    if (!action.plugin) return platform::guardedRun(function, argument);
    return runLimited(*action.plugin, function, argument, {action.plugin, action.action, action.handle});
}

ActionInProgress actionInProgress() { return tAction; }

// Called on a worker thread with the action it works for, so that abort queries made there find
// the right plug-in.
void setActionInProgress(const ActionInProgress& action) { tAction = action; }

// Takes the result of a worker's guarded run that faulted. The plug-in is turned off here, and
// callEntry then returns kOfxStatErrFatal even if the action itself ended normally.
void workerCrashed(const ActionInProgress& action, const platform::GuardResult& result) {
    if (!action.plugin) {
        std::fprintf(stderr, "[OFX] a worker thread crashed (code %s) outside any plug-in action\n",
                     hexCode(crashCode(result)).c_str());
        return;
    }
    // Several workers may fault in one action; the first to set the flag reports, the others
    // leave.
    if (action.plugin->crashed.exchange(true, std::memory_order_acq_rel)) return;
    crashed(*action.plugin, action.action, action.handle, result);
}

Binary& openBinary(const std::string& path) {
    // Held through loading and listing, so two threads that ask for the same path cannot both load
    // it; the second waits and gets the finished entry.
    std::lock_guard lock(gBinariesMutex);
    std::unique_ptr<Binary>& entry = gBinaries[path];
    // Also returns a binary that failed earlier, with its error, so a failed load is not tried
    // again.
    if (entry) return *entry;
    entry = std::make_unique<Binary>();
    Binary& binary = *entry;
    // RTLD_NOW makes an unresolved symbol fail here and not in the middle of an action. RTLD_LOCAL
    // keeps the binary's names to itself, which matters as each OFX binary exports the same two
    // functions.
    binary.library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!binary.library) {
        // dlerror clears the message it returns, so it is read once and kept.
        const char* reason = ::dlerror();
        binary.error = std::string("cannot load (") + (reason ? reason : "?") + ")";
        return binary;
    }
    auto count = reinterpret_cast<OfxGetNumberOfPluginsFunction>(::dlsym(binary.library, "OfxGetNumberOfPlugins"));
    auto get = reinterpret_cast<OfxGetPluginFunction>(::dlsym(binary.library, "OfxGetPlugin"));
    if (!count || !get) {
        binary.error = "not an OFX binary";
        return binary;
    }
    // The returned flag is not needed, as a crash leaves its text in binary.error.
    enumerate(binary, count, get);
    return binary;
}

}  // namespace detail
}  // namespace oxle::ofx
