/*
 * Takes a plug-in from a path and index to a described, ready state, fills the properties an
 * instance starts with, and keeps the messages plug-ins leave for the user. loadPlugin runs the
 * steps in a fixed order (host, load, describe, describe in context) and leaves its results in the
 * LoadedPlugin, where a set contextDescriptor marks the work as done. prepareInstance then reads
 * the context and pixel depth chosen there. Messages are separate from this: they sit in a queue
 * that is emptied on reading and in a table of persistent messages by instance key, under a mutex
 * of their own.
 */
#include "ofx/loading.h"

#include <filesystem>
#include <utility>

namespace oxle::ofx {
namespace detail {
namespace {

constexpr const char* kFilter = "OfxImageEffectContextFilter";
constexpr const char* kGeneral = "OfxImageEffectContextGeneral";
constexpr const char* kGenerator = "OfxImageEffectContextGenerator";
constexpr double kDuration = 1000000;
constexpr const char* kFloatDepth = "OfxBitDepthFloat";
constexpr const char* kShortDepth = "OfxBitDepthShort";
constexpr const char* kByteDepth = "OfxBitDepthByte";

// Guards the three containers below. It is separate from the plug-in mutexes, so messages can be
// read while a plug-in is busy.
std::mutex gMessagesMutex;
std::vector<PluginMessage> gMessages;
std::map<std::uint64_t, PluginMessage> gPersistent;
std::map<std::uint64_t, std::string> gLastSaid;  // the last text queued per instance key

// A default reply means that the plug-in left the action to the host, which is no failure. The 1
// and 2 that callEntry gives for a refused or crashed call both count as failures.
bool succeeded(int status) { return status == kOfxStatOK || status == kOfxStatReplyDefault; }

// The bundle folder: the binary's path without "Contents", the architecture
// folder and the file name.
std::string bundleFolder(const std::string& path) {
    // For example, "/P/A.ofx.bundle/Contents/MacOS/A.ofx" loses its last three parts and gives
    // "/P/A.ofx.bundle".
    return std::filesystem::path(path).parent_path().parent_path().parent_path().string();
}

// Runs before the describe action, so the plug-in finds these properties present and overwrites
// those it cares about. The two empty lists matter later: no supported context makes loadPlugin
// fail, while no supported pixel depth is taken as float.
void giveDescriptorDefaults(PropertySet& p, const std::string& path) {
    const std::string empty;
    p.set("OfxPropType", {std::string("OfxTypeImageEffect")});
    p.set("OfxPropLabel", {empty});
    p.set("OfxPropShortLabel", {empty});
    p.set("OfxPropLongLabel", {empty});
    p.set("OfxPropVersion", {0});
    p.set("OfxPropVersionLabel", {empty});
    p.set("OfxPropPluginDescription", {empty});
    p.set("OfxImageEffectPropSupportedContexts", {});
    p.set("OfxImageEffectPluginPropGrouping", {empty});
    p.set("OfxImageEffectPluginPropSingleInstance", {0});
    p.set("OfxImageEffectPluginRenderThreadSafety", {std::string("OfxImageEffectRenderInstanceSafe")});
    p.set("OfxImageEffectPluginPropHostFrameThreading", {1});
    // The cast selects the pointer alternative of PropertyValue.
    p.set("OfxImageEffectPluginPropOverlayInteractV1", {static_cast<void*>(nullptr)});
    p.set("OfxImageEffectPluginPropOverlayInteractV2", {static_cast<void*>(nullptr)});
    p.set("OfxImageEffectPropSupportsMultiResolution", {1});
    p.set("OfxImageEffectPropSupportsTiles", {1});
    p.set("OfxImageEffectPropTemporalClipAccess", {0});
    p.set("OfxImageEffectPropSupportedPixelDepths", {});
    p.set("OfxImageEffectPluginPropFieldRenderTwiceAlways", {1});
    p.set("OfxImageEffectPropMultipleClipDepths", {0});
    p.set("OfxImageEffectPropSupportsMultipleClipPARs", {0});
    p.set("OfxImageEffectPropClipPreferencesSlaveParam", {});
    p.set("OfxImageEffectPluginPropFilePath", {bundleFolder(path)});
    p.set("OfxImageEffectPropOpenGLRenderSupported", {std::string("false")});
    p.set("OfxImageEffectPropCudaRenderSupported", {std::string("false")});
    p.set("OfxImageEffectPropCudaStreamSupported", {std::string("false")});
    p.set("OfxImageEffectPropOpenCLRenderSupported", {std::string("false")});
    p.set("OfxImageEffectPropMetalRenderSupported", {std::string("false")});
    p.set("OfxImageEffectPropCPURenderSupported", {std::string("true")});
}

// Returns null so that a caller can report and leave in one statement; error may be null when the
// caller wants no text.
LoadedPlugin* fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
    return nullptr;
}

}  // namespace

// Returns null with a text in error on failure. The result points into the binary kept for the
// process, so it stays valid. A failed attempt leaves contextDescriptor null, and the next call
// tries again from the first step not yet done.
LoadedPlugin* loadPlugin(const std::string& path, int index, std::string* error) {
    // Must come before callSetHost, because from then on the plug-in can read the host's
    // properties.
    setupHostProperties();
    Binary& binary = openBinary(path);
    if (index < 0 || !binary.error.empty() || index >= static_cast<int>(binary.plugins.size()))
        return fail(error, binary.error.empty() ? "no plug-in " + std::to_string(index) : binary.error);
    LoadedPlugin& plugin = *binary.plugins[static_cast<std::size_t>(index)];
    // Held through all the steps, so of two threads asking for the same plug-in one describes it
    // and the other finds the result. It is released on return; the caller locks again before
    // using the plug-in.
    const std::unique_lock lock = lockUnlessOff(plugin);
    if (!lock.owns_lock()) return fail(error, plugin.crashReport.empty() ? "turned off" : plugin.crashReport);
    if (plugin.contextDescriptor) return &plugin;
    // A plug-in that crashed answers nothing again; the report says why.
    const auto refused = [&](std::string text) {
        // When the crash happens in this very call, the status is 2 and the crash report replaces
        // a text such as "Load failed (2)".
        return fail(error, plugin.crashed && !plugin.crashReport.empty() ? plugin.crashReport : std::move(text));
    };
    // The null tests come first, since a string_view cannot be built from a null pointer.
    if (!plugin.record || !plugin.record->pluginApi ||
        std::string_view(plugin.record->pluginApi) != "OfxImageEffectPluginAPI")
        return fail(error, "not an image effect");
    if (!plugin.loaded) {
        int status = callSetHost(plugin);
        if (status == kOfxStatOK) status = callAction(plugin, "OfxActionLoad", nullptr, nullptr, nullptr);
        if (!succeeded(status)) return refused("Load failed (" + std::to_string(status) + ")");
        // Set only after success: a failed load is repeated on the next call, but a later failure
        // to describe does not load the plug-in twice.
        plugin.loaded = true;
    }
    // A new descriptor for each attempt, so nothing remains of a description that failed halfway.
    plugin.descriptor = std::make_unique<Effect>();
    giveDescriptorDefaults(plugin.descriptor->properties, path);
    const int described = callAction(plugin, "OfxActionDescribe", plugin.descriptor.get(), nullptr, nullptr);
    if (!succeeded(described)) return refused("Describe failed (" + std::to_string(described) + ")");
    plugin.context = pickContext(plugin.descriptor->properties);
    if (plugin.context.empty()) return fail(error, "no context this host offers (Filter, General, Generator)");
    plugin.contextDescriptor = std::make_unique<Effect>();
    // Only the properties carry over; parameters and clips start empty and are defined by the
    // plug-in during the call below.
    plugin.contextDescriptor->properties = plugin.descriptor->properties;
    PropertySet inArgs;
    inArgs.set("OfxImageEffectPropContext", {plugin.context});
    const int inContext =
        callAction(plugin, "OfxImageEffectActionDescribeInContext", plugin.contextDescriptor.get(), &inArgs, nullptr);
    if (!succeeded(inContext)) {
        // Without the reset the next call would take the early return above and hand out a
        // half-described plug-in.
        plugin.contextDescriptor.reset();
        return refused("DescribeInContext failed (" + std::to_string(inContext) + ")");
    }
    // Read from the context descriptor, which holds the general description plus whatever the
    // plug-in changed for this context.
    plugin.pixelDepth = pickPixelDepth(plugin.contextDescriptor->properties);
    if (plugin.pixelDepth.empty()) {
        plugin.contextDescriptor.reset();
        return fail(error, "supports none of the pixel depths this host gives (32-bit float, 16 or 8 bits)");
    }
    return &plugin;
}

// The host's preference decides, not the order of the plug-in's list: General followed by Filter
// still gives Filter. An absent list, or one without a known name, gives an empty text.
std::string pickContext(const PropertySet& descriptor) {
    bool filter = false;
    bool general = false;
    bool generator = false;
    if (const auto found = descriptor.values.find("OfxImageEffectPropSupportedContexts");
        found != descriptor.values.end()) {
        for (const PropertyValue& value : found->second) {
            const auto* text = std::get_if<std::string>(&value);
            if (!text) continue;
            filter = filter || *text == kFilter;
            general = general || *text == kGeneral;
            generator = generator || *text == kGenerator;
        }
    }
    if (filter) return kFilter;
    if (general) return kGeneral;
    if (generator) return kGenerator;
    return {};
}

// An absent or empty list means float, but a list that names only other depths gives an empty
// text, which loadPlugin reports as an error.
std::string pickPixelDepth(const PropertySet& descriptor) {
    const auto found = descriptor.values.find("OfxImageEffectPropSupportedPixelDepths");
    if (found == descriptor.values.end() || found->second.empty()) return kFloatDepth;
    // The outer loop runs over the host's depths, deepest first, so a list of Byte and Short gives
    // Short.
    for (const char* depth : {kFloatDepth, kShortDepth, kByteDepth})
        for (const PropertyValue& value : found->second)
            if (const auto* text = std::get_if<std::string>(&value); text && *text == depth) return depth;
    return {};
}

// Bytes of one component, not of a pixel; any name other than the byte and short depths counts as
// 4.
int depthBytes(std::string_view depth) {
    if (depth == kByteDepth) return 1;
    if (depth == kShortDepth) return 2;
    return 4;
}

// Can run again on the same instance, overwriting the values from the earlier call. The scale must
// be above 0, and a rate below 1 becomes 1.
void prepareInstance(Effect& instance, const LoadedPlugin& plugin, int width, int height, double scale, double rate) {
    const double r = rate < 1 ? 1.0 : rate;
    // The project size is given at full scale: a 960 pixel wide texture at scale 0.5 reports 1920.
    const double fullWidth = width / scale;
    const double fullHeight = height / scale;
    PropertySet& p = instance.properties;
    p.set("OfxPropType", {std::string("OfxTypeImageEffectInstance")});
    p.set("OfxImageEffectPropContext", {plugin.context});
    // The plug-in keeps its own pointer here, so a value already present must survive another
    // call.
    if (!p.has("OfxPropInstanceData")) p.set("OfxPropInstanceData", {static_cast<void*>(nullptr)});
    p.set("OfxImageEffectPropProjectSize", {fullWidth, fullHeight});
    // The decimal point matters: 0.0 is stored as a double, while a plain 0 would be stored as an
    // integer.
    p.set("OfxImageEffectPropProjectOffset", {0.0, 0.0});
    p.set("OfxImageEffectPropProjectExtent", {fullWidth, fullHeight});
    p.set("OfxImageEffectPropPixelAspectRatio", {1.0});
    p.set("OfxImageEffectInstancePropEffectDuration", {kDuration});
    p.set("OfxImageEffectInstancePropSequentialRender", {0});
    p.set("OfxImageEffectPropFrameRate", {r});
    p.set("OfxPropIsInteractive", {0});
    // Pictures are float; each clip hands them out at the plug-in's depth.
    const std::string floatDepth = kFloatDepth;
    const std::string rgba = "OfxImageComponentRGBA";
    for (const auto& clip : instance.clips) {
        PropertySet& c = clip->properties;
        c.set("OfxImageEffectPropPixelDepth", {plugin.pixelDepth});
        c.set("OfxImageEffectPropComponents", {rgba});
        c.set("OfxImageClipPropUnmappedPixelDepth", {floatDepth});
        c.set("OfxImageClipPropUnmappedComponents", {rgba});
        c.set("OfxImageEffectPropPreMultiplication", {std::string("OfxImageAlphaPremultiplied")});
        c.set("OfxImagePropPixelAspectRatio", {1.0});
        c.set("OfxImageEffectPropFrameRate", {r});
        c.set("OfxImageEffectPropFrameRange", {0.0, kDuration});
        c.set("OfxImageEffectPropUnmappedFrameRange", {0.0, kDuration});
        c.set("OfxImageEffectPropUnmappedFrameRate", {r});
        c.set("OfxImageClipPropFieldOrder", {std::string("OfxFieldNone")});
        // Only the output and the clip named "Source" start as connected; other inputs start as
        // unconnected.
        c.set("OfxImageClipPropConnected", {clip->output || clip->name == "Source" ? 1 : 0});
        c.set("OfxImageClipPropContinuousSamples", {0});
        c.set("kOfxImageClipPropThumbnail", {0});
    }
}

std::map<std::string, Menu> instanceMenus(const Effect& instance) {
    std::map<std::string, Menu> menus;
    for (const auto& param : instance.params.params) {
        const bool choice = param->type == "OfxParamTypeChoice";
        if (!choice && param->type != "OfxParamTypeStrChoice") continue;
        const PropertySet& p = param->properties;
        Menu menu;
        for (int i = 0; i < p.dimension("OfxParamPropChoiceOption"); ++i)
            menu.options.push_back(p.str("OfxParamPropChoiceOption", i));
        for (int i = 0; i < p.dimension("OfxParamPropChoiceEnum"); ++i)
            menu.enums.push_back(p.str("OfxParamPropChoiceEnum", i));
        const int orderSize = p.dimension("OfxParamPropChoiceOrder");
        // An order is kept only when it has one entry per option. With three options and two order
        // entries it stays empty, as it does for a StrChoice parameter.
        if (choice && orderSize == static_cast<int>(menu.options.size()))
            for (int i = 0; i < orderSize; ++i)
                menu.order.push_back(static_cast<std::int32_t>(p.num("OfxParamPropChoiceOrder", i, 0)));
        menus[param->name] = std::move(menu);
    }
    return menus;
}

void reportCrash(const PluginMessage& message) {
    std::lock_guard lock(gMessagesMutex);
    gMessages.push_back(message);
    // Key 0 belongs to no instance, so such a crash is queued but not stored as persistent.
    if (message.key != 0) gPersistent[message.key] = message;
}

// Drops a text equal to the last one queued for the same key, even if that one has been taken
// since. A, A, B, A is queued as A, B, A; the level is not compared.
void queueMessage(const PluginMessage& message) {
    if (message.text.empty()) return;
    std::lock_guard lock(gMessagesMutex);
    std::string& last = gLastSaid[message.key];
    if (last == message.text) return;
    last = message.text;
    gMessages.push_back(message);
}

void setPersistentMessage(const PluginMessage& message) {
    std::lock_guard lock(gMessagesMutex);
    // try_emplace leaves an existing entry alone, so the old message can be compared with the new
    // one. A repeat with the same text and level is not queued again.
    const auto [stored, added] = gPersistent.try_emplace(message.key, message);
    if (!added && stored->second.text == message.text && stored->second.level == message.level) return;
    stored->second = message;
    gMessages.push_back(message);
}

// Removes only the stored message; a copy still waiting in the queue is delivered. Setting the
// same message afterwards queues it anew.
void clearPersistentMessage(std::uint64_t key) {
    std::lock_guard lock(gMessagesMutex);
    gPersistent.erase(key);
}

}  // namespace detail

std::vector<PluginMessage> takePluginMessages() {
    std::lock_guard lock(detail::gMessagesMutex);
    // The exchange empties the queue under the lock, so a message is handed out once and none is
    // lost between reading and clearing.
    return std::exchange(detail::gMessages, {});
}

// Returns a copy and leaves the message stored; a key without one gives a default PluginMessage.
PluginMessage persistentMessage(std::uint64_t key) {
    std::lock_guard lock(detail::gMessagesMutex);
    const auto found = detail::gPersistent.find(key);
    return found == detail::gPersistent.end() ? PluginMessage{} : found->second;
}

}  // namespace oxle::ofx
