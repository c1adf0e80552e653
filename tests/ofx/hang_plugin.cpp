// OpenFX filters whose render never returns, by index:
//   0 com.test.hang.spin    "Endless Spin": spins in its own code and never
//                           asks the host whether to stop
//   1 com.test.hang.wait    "Endless Wait": waits in a system call, where the
//                           host never stops it
//   2 com.test.hang.polite  "Polite Spin": spins until the host's abort
//                           query says yes, then fails the render
// Every other action answers at once. ofx_hang_renders counts the renders
// begun, ofx_hang_left those that came back.
#include <unistd.h>

#include <atomic>
#include <cstring>

#include "ofx_api.h"

#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kPlugins = 3;
const char* const kLabels[kPlugins] = {"Endless Spin", "Endless Wait", "Polite Spin"};

const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
std::atomic<int> gRenders{0};
std::atomic<int> gLeft{0};
std::atomic<bool> gNever{false};  // never set: the loops cannot see that they end

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

OfxStatus render(int index, OfxImageEffectHandle effect) {
    ++gRenders;
    OfxStatus status = kOfxStatOK;
    if (index == 0) {
        while (!gNever.load(std::memory_order_relaxed)) {}
    } else if (index == 1) {
        while (!gNever.load()) ::pause();
    } else {
        while (!gEffects->abort(effect)) {}
        status = kOfxStatFailed;
    }
    ++gLeft;
    return status;
}

OfxStatus entry(int index, const char* action, const void* handle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    auto* properties = reinterpret_cast<OfxPropertySetHandle>(effect);
    if (is(action, "OfxActionDescribe")) {
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        gProps->propSetString(properties, "OfxPropLabel", 0, kLabels[index]);
        gProps->propSetString(properties, "OfxImageEffectPluginPropGrouping", 0, "Test/Hang");
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionDescribeInContext")) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, "Source", &clip);
        gEffects->clipDefine(effect, "Output", &clip);
        return kOfxStatOK;
    }
    if (is(action, "OfxActionLoad") || is(action, "OfxActionCreateInstance")) return kOfxStatOK;
    if (is(action, "OfxImageEffectActionRender")) return render(index, effect);
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
}

OfxStatus entry0(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(0, a, h); }
OfxStatus entry1(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(1, a, h); }
OfxStatus entry2(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(2, a, h); }

OfxPlugin gRecords[kPlugins] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.hang.spin", 1, 0, setHost, entry0},
    {"OfxImageEffectPluginAPI", 1, "com.test.hang.wait", 1, 0, setHost, entry1},
    {"OfxImageEffectPluginAPI", 1, "com.test.hang.polite", 1, 0, setHost, entry2},
};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return kPlugins; }
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth >= 0 && nth < kPlugins ? &gRecords[nth] : nullptr; }
OFX_TEST_EXPORT int ofx_hang_renders() { return gRenders.load(); }
OFX_TEST_EXPORT int ofx_hang_left() { return gLeft.load(); }
