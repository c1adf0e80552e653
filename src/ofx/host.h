// The OpenFX host's object model and core: property sets, parameters,
// clips and effects (each plug-in handle is the address of one of them), the
// catalogue match names of plug-in effects, the suite table and host record
// handed to plug-ins, the guarded call through which every plug-in entry
// point runs, and the opening of plug-in binaries.
// Thread rule: the objects carry no lock; whoever calls into a plug-in holds
// its LoadedPlugin mutex. openBinary and the recorded sets are safe on any
// thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "effects/display_convert.h"
#include "ofx/ofx_api.h"
#include "platform/crash_guard.h"

namespace oxle::ofx {

std::string effectMatchName(const std::string& id);
std::string paramMatchName(const std::string& id, const std::string& name);
std::string clipMatchName(const std::string& id, const std::string& clip);
// The catalogue parameter that carries the third component of a
// three-component parameter.
std::string zMatchName(const std::string& id, const std::string& name);

namespace detail {

// One property value; the order of the alternatives is the value tag.
using PropertyValue = std::variant<std::int32_t, double, std::string, void*>;

// A map from property name to its list of values. Pointers are stored as
// given, never followed or freed.
struct PropertySet {
    std::map<std::string, std::vector<PropertyValue>, std::less<>> values;

    // Replaces the whole list, creating the property when absent.
    void set(const std::string& name, std::vector<PropertyValue> list);
    // Integers as decimal text, doubles with six decimals, texts as they are;
    // anything else (a pointer, an absent name or index) is empty.
    std::string str(std::string_view name, int index) const;
    // Integers and doubles as doubles; anything else is the fallback.
    double num(std::string_view name, int index, double fallback) const;
    int dimension(std::string_view name) const;
    bool has(std::string_view name) const;
};

// The handle a plug-in is given for a property set.
inline OfxPropertySetHandle handleOf(PropertySet& set) { return reinterpret_cast<OfxPropertySetHandle>(&set); }

struct ControlPoint {
    double position = 0;
    double value = 0;
};

struct Param {
    std::string name;
    std::string type;  // an OpenFX type name such as "OfxParamTypeDouble2D"
    PropertySet properties;
    std::vector<double> doubles;                    // doubleDims(type) components
    std::vector<std::int32_t> ints;                 // intDims(type) components
    std::string text;                               // for the textType types
    std::vector<std::vector<ControlPoint>> curves;  // of a parametric parameter
    bool written = false;                           // set when the plug-in sets a value
};

// The parameter set handle is the address of `properties`.
struct ParamSet {
    PropertySet properties;
    std::vector<std::unique_ptr<Param>> params;  // in definition order

    Param* find(std::string_view name) const;
};

struct Effect;

// The clip handle is the clip's address.
struct Clip {
    std::string name;
    PropertySet properties;
    Effect* owner = nullptr;
    bool output = false;  // the clip named "Output"
};

// The pictures of one render call, attached to its effect while it runs.
// Rectangles are in pixels of the work texture, y counted up from the bottom
// row; a width or height below 1 means the whole texture. The pointers are
// borrowed.
struct RenderPictures {
    std::int32_t width = 0;
    std::int32_t height = 0;
    double renderScale = 1;
    void* source = nullptr;  // CPU float pixels or a Metal buffer, per kind
    void* output = nullptr;
    std::string kind = "CPU";  // "CPU" or "Metal"
    double time = 0;
    std::function<void*(double time)> fetcher;                  // the source at another time; empty when not provided
    std::function<void*(const std::string& clip)> clipFetcher;  // another input clip; empty when none
    effects::PixelRect content;                                 // bounds of the source picture
    effects::PixelRect renderWindow;                            // bounds of the output picture
    std::string depth = "OfxBitDepthFloat";                     // the component type of every picture
};

// A descriptor, a context descriptor or an instance. The properties come
// first, so the effect handle is also its property set handle.
struct Effect {
    PropertySet properties;
    ParamSet params;
    std::vector<std::unique_ptr<Clip>> clips;  // in definition order
    RenderPictures* pictures = nullptr;        // of the render in progress
    double time = 0;
    std::uint64_t instanceKey = 0;  // the project's effect instance; 0 for descriptors

    Clip* clip(std::string_view name) const;
    // Becomes a fresh copy of other, every parameter at its default; the
    // render members and the instance key stay.
    void copyFrom(const Effect& other);
};

// Sets the parameter's components (and text, for text types) to its default.
void initValue(Param& param);
int doubleDims(std::string_view type);
int intDims(std::string_view type);
bool textType(std::string_view type);

// One plug-in of an opened binary.
struct LoadedPlugin {
    const OfxPlugin* record = nullptr;  // inside the binary, not owned
    bool loaded = false;                // the load action succeeded
    std::unique_ptr<Effect> descriptor;
    std::unique_ptr<Effect> contextDescriptor;
    std::string context;
    std::string pixelDepth = "OfxBitDepthFloat";  // the deepest the plug-in and the host both support
    // Held around every use of the plug-in; taken with lockUnlessOff, since
    // an action that never returns keeps it for good.
    std::mutex mutex;
    // Set by a crash or by an action past its time limit; never cleared.
    std::atomic<bool> crashed{false};
    std::string crashReport;   // what the crash report said, once crashed
    platform::CodeRange code;  // the binary's code, where an action past its limit is stopped
};

// The plug-in's mutex for one use, waiting while another thread uses the
// plug-in; not owned when the plug-in is turned off before or meanwhile.
std::unique_lock<std::mutex> lockUnlessOff(LoadedPlugin& plugin);

struct Binary {
    void* library = nullptr;                             // from dlopen; never closed
    std::vector<std::unique_ptr<LoadedPlugin>> plugins;  // in index order
    std::string error;                                   // empty when opened and enumerated
};

// The suite for name and version, or null (recorded as missing).
const void* fetchSuite(OfxPropertySetHandle host, const char* name, int version);
OfxHost* host();
PropertySet& hostProperties();
// Fills the host property set, once per process.
void setupHostProperties();
// This process is a describe child: a crash is reported as lasting until the
// plug-in's binary changes, as its cached description does.
void setDescribeChild();
// Sorted copies of what plug-ins asked for and this host lacks.
std::vector<std::string> missingSuites();
std::vector<std::string> unknownProperties();
// Adds one text to the unknown property names.
void recordUnknownProperty(std::string text);

// Calls a plug-in entry point under the crash guard, with the time limit of
// plug-in calls. A null entry or a plug-in that crashed before gets 1; a
// crash, or an action that runs past the limit, turns the plug-in off, is
// reported once and gets 2.
int callEntry(LoadedPlugin& plugin, OfxPluginEntryPoint* entry, const char* action, const void* handle,
              PropertySet* inArgs, PropertySet* outArgs);
int callAction(LoadedPlugin& plugin, const char* action, const void* handle, PropertySet* inArgs, PropertySet* outArgs);
// Calls the plug-in's setHost under the crash guard; a crash there counts as
// a crash of the load action. Returns 0 or 2.
int callSetHost(LoadedPlugin& plugin);

// The plug-in action running on this thread (all null outside one), so that
// worker threads a plug-in starts can answer for it.
struct ActionInProgress {
    LoadedPlugin* plugin = nullptr;
    const char* action = nullptr;
    const void* handle = nullptr;
};
ActionInProgress actionInProgress();
void setActionInProgress(const ActionInProgress& action);
// Runs a worker thread's share of the action's work under the crash guard,
// with the time limit of plug-in calls when the action has a plug-in.
platform::GuardResult guardedWorker(const ActionInProgress& action, platform::GuardedFunction function, void* argument);
// A fault on a worker thread of the action: turns its plug-in off and
// reports the crash, once however many threads fault; the action then
// answers 2. Without a plug-in only the trace is written.
void workerCrashed(const ActionInProgress& action, const platform::GuardResult& result);

// The binary at path, opened on first use and kept for the process.
Binary& openBinary(const std::string& path);

}  // namespace detail
}  // namespace oxle::ofx
