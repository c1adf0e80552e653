// OpenFX plug-ins for the host's tests, offered by index:
//   0 com.test.invert      the ordinary one; its statuses are chosen by
//                          OFX_TEST_LOAD, OFX_TEST_DESCRIBE and
//                          OFX_TEST_IN_CONTEXT and its contexts by
//                          OFX_TEST_CONTEXTS ("Filter,General" unless set)
//   1 com.test.crash       writes through null in the action (or "setHost")
//                          named by OFX_TEST_CRASH_ON, or on thread 2 of four
//                          it starts in the action named by
//                          OFX_TEST_THREAD_CRASH_ON
//   2 com.test.throw       throws in the action named by OFX_TEST_THROW_ON
//   3 com.test.transition  offers the transition context only
//   4 com.test.particles   not an image effect
// OFX_TEST_COUNT changes the number of plug-ins the binary reports.
// OFX_TEST_CRASH_ON set to "OfxGetNumberOfPlugins" or "OfxGetPlugin" crashes
// the export itself. Every plug-in counts the actions it receives
// (ofx_test_actions). Built with OFX_TEST_NO_GET_PLUGIN it lacks OfxGetPlugin.
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "ofx_api.h"

#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kPlugins = 5;

const OfxPropertySuiteV1* gProps = nullptr;
const OfxMultiThreadSuiteV1* gThreads = nullptr;
int gActions[kPlugins];

bool envIs(const char* name, const char* value) {
    const char* set = std::getenv(name);
    return set && value && std::strcmp(set, value) == 0;
}

int envStatus(const char* name) {
    const char* set = std::getenv(name);
    return set ? std::atoi(set) : kOfxStatOK;
}

// A real fault, not one the sanitizers stop first.
__attribute__((noinline, no_sanitize("undefined", "thread"))) void crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

void crashOnThreadTwo(unsigned int index, unsigned int, void*) {
    if (index == 2) crash();
}

void setContexts(OfxPropertySetHandle properties, int index) {
    std::string list = index == 3 ? "Transition" : "Filter,General";
    if (index == 0 && std::getenv("OFX_TEST_CONTEXTS")) list = std::getenv("OFX_TEST_CONTEXTS");
    int at = 0;
    for (std::size_t start = 0; start <= list.size();) {
        std::size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        const std::string context = "OfxImageEffectContext" + list.substr(start, end - start);
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", at++, context.c_str());
        start = end + 1;
    }
}

OfxStatus entry(int index, const char* action, const void* handle) {
    ++gActions[index];
    if (index == 1 && envIs("OFX_TEST_CRASH_ON", action)) crash();
    if (index == 1 && envIs("OFX_TEST_THREAD_CRASH_ON", action)) {
        gThreads->multiThread(crashOnThreadTwo, 4, nullptr);
        return kOfxStatOK;
    }
    if (index == 2 && envIs("OFX_TEST_THROW_ON", action)) throw std::runtime_error("thrown by the plug-in");
    auto* properties = static_cast<OfxPropertySetHandle>(const_cast<void*>(handle));
    const bool chosen = index == 0;
    if (std::strcmp(action, "OfxActionLoad") == 0) return chosen ? envStatus("OFX_TEST_LOAD") : kOfxStatOK;
    if (std::strcmp(action, "OfxActionDescribe") == 0) {
        const std::string label = "Test " + std::to_string(index);
        gProps->propSetString(properties, "OfxPropLabel", 0, label.c_str());
        setContexts(properties, index);
        return chosen ? envStatus("OFX_TEST_DESCRIBE") : kOfxStatOK;
    }
    if (std::strcmp(action, "OfxImageEffectActionDescribeInContext") == 0)
        return chosen ? envStatus("OFX_TEST_IN_CONTEXT") : kOfxStatOK;
    if (std::strcmp(action, "OfxActionCreateInstance") == 0)
        return gProps->propSetPointer(properties, "OfxPropInstanceData", 0, &gActions[index]);
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gThreads = static_cast<const OfxMultiThreadSuiteV1*>(host->fetchSuite(host->host, "OfxMultiThreadSuite", 1));
}

OfxStatus entry0(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(0, a, h); }
OfxStatus entry1(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(1, a, h); }
OfxStatus entry2(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(2, a, h); }
OfxStatus entry3(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(3, a, h); }
OfxStatus entry4(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(4, a, h); }

// setHost of the crash plug-in only crashes when asked to.
void crashingSetHost(OfxHost* host) {
    if (envIs("OFX_TEST_CRASH_ON", "setHost")) crash();
    setHost(host);
}

[[maybe_unused]] OfxPlugin gRecords[kPlugins] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.invert", 1, 0, setHost, entry0},
    {"OfxImageEffectPluginAPI", 1, "com.test.crash", 1, 0, crashingSetHost, entry1},
    {"OfxImageEffectPluginAPI", 1, "com.test.throw", 1, 0, setHost, entry2},
    {"OfxImageEffectPluginAPI", 1, "com.test.transition", 1, 0, setHost, entry3},
    {"OfxParticleAPI", 1, "com.test.particles", 1, 0, setHost, entry4},
};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() {
    if (envIs("OFX_TEST_CRASH_ON", "OfxGetNumberOfPlugins")) crash();
    const char* count = std::getenv("OFX_TEST_COUNT");
    return count ? std::atoi(count) : kPlugins;
}

#ifndef OFX_TEST_NO_GET_PLUGIN
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
    if (envIs("OFX_TEST_CRASH_ON", "OfxGetPlugin")) crash();
    return nth >= 0 && nth < kPlugins ? &gRecords[nth] : nullptr;
}
#endif

OFX_TEST_EXPORT int ofx_test_actions(int index) { return index >= 0 && index < kPlugins ? gActions[index] : -1; }
