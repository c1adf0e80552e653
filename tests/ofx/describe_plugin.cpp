// OpenFX plug-ins for the description tests, offered by index:
//   0 com.test.full    labels, clips, a group, many parameter kinds and a
//                      choice that grows from 2 to 5 options when an
//                      instance is made, its value then option 3
//   1 com.test.needy   asks for a suite the host lacks and refuses to load
//   2 com.test.refuse  no label; grows its choice too, then refuses the
//                      instance
// Built with OFX_DESCRIBE_CRASH_ON_OPEN it faults while the binary is
// opened (a static initialiser); with OFX_DESCRIBE_HANG its describe action
// never returns. OFX_DESCRIBE_LABEL, when set, replaces the label of
// plug-in 0 (to hand the host bytes that are not UTF-8).
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "ofx_api.h"

#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr int kPlugins = 3;

// The suites are null until setHost has run. The actions call through them unchecked, so the host
// must set itself before it sends describe, and all three plug-ins share these pointers.
const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
// Filled by needySetHost, and null as long as the host does not know the suite; the load action of
// plug-in 1 turns that null into its failure.
const void* gMissing = nullptr;

#ifdef OFX_DESCRIBE_CRASH_ON_OPEN
// Both volatiles make the compiler carry out the store instead of dropping it as undefined. The
// attribute keeps an undefined-behaviour check from reporting in place of the fault, because the
// tests expect signal 11.
__attribute__((noinline, no_sanitize("undefined"))) int crash() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
    return 0;
}
// Needs a run-time initialiser, so crash runs while the loader is opening the library, before
// either entry point can be asked for.
[[maybe_unused]] const int gCrashed = crash();
#endif

bool is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

OfxPropertySetHandle define(OfxParamSetHandle set, const char* type, const char* name) {
    OfxPropertySetHandle p = nullptr;
    gParams->paramDefine(set, type, name, &p);
    return p;
}

// Option indices count from 0, so the default 1 means "Two". Plug-ins 0 and 2 share this start,
// which lets the tests tell a menu the instance changed from the one described here.
void defineChoice(OfxParamSetHandle set) {
    OfxPropertySetHandle mode = define(set, "OfxParamTypeChoice", "mode");
    gProps->propSetString(mode, "OfxPropLabel", 0, "Mode");
    gProps->propSetString(mode, "OfxParamPropChoiceOption", 0, "One");
    gProps->propSetString(mode, "OfxParamPropChoiceOption", 1, "Two");
    gProps->propSetInt(mode, "OfxParamPropDefault", 0, 1);
}

void describeInContext(int index, OfxImageEffectHandle effect) {
    OfxPropertySetHandle clip = nullptr;
    gEffects->clipDefine(effect, "Source", &clip);
    gEffects->clipDefine(effect, "Output", &clip);
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(effect, &set);
    if (index == 2) {
        defineChoice(set);
        return;
    }
    gEffects->clipDefine(effect, "Matte", &clip);
    // The empty label is set, not left out, so the describer has to fall back to the clip's name.
    gProps->propSetString(clip, "OfxPropLabel", 0, "");
    gProps->propSetInt(clip, "OfxImageClipPropOptional", 0, 1);
    gProps->propSetInt(clip, "OfxImageClipPropIsMask", 0, 1);
    gEffects->clipDefine(effect, "Extra", &clip);
    gProps->propSetString(clip, "OfxPropLabel", 0, "Extra Input");

    define(set, "OfxParamTypePage", "page");
    OfxPropertySetHandle p = define(set, "OfxParamTypeGroup", "look");
    gProps->propSetString(p, "OfxPropLabel", 0, "Look");
    p = define(set, "OfxParamTypeDouble", "amount");
    gProps->propSetString(p, "OfxPropLabel", 0, "Amount");
    gProps->propSetString(p, "OfxParamPropHint", 0, "How much");
    gProps->propSetString(p, "OfxParamPropParent", 0, "look");
    gProps->propSetDouble(p, "OfxParamPropDefault", 0, 0.25);
    gProps->propSetDouble(p, "OfxParamPropMin", 0, -1);
    gProps->propSetDouble(p, "OfxParamPropMax", 0, 4);
    gProps->propSetDouble(p, "OfxParamPropDisplayMin", 0, 0);
    gProps->propSetDouble(p, "OfxParamPropDisplayMax", 0, 2);
    gProps->propSetInt(p, "OfxParamPropDigits", 0, 3);
    gProps->propSetDouble(p, "OfxParamPropIncrement", 0, 0.125);
    p = define(set, "OfxParamTypeDouble2D", "centre");
    gProps->propSetString(p, "OfxPropLabel", 0, "");
    // This parameter is normalised by its double type alone; "size" below takes the other route,
    // an absolute type with a normalised coordinate system.
    gProps->propSetString(p, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypeNormalisedXY");
    gProps->propSetDouble(p, "OfxParamPropDefault", 0, 0.5);
    gProps->propSetDouble(p, "OfxParamPropDefault", 1, 0.75);
    p = define(set, "OfxParamTypeDouble2D", "size");
    gProps->propSetString(p, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypeXYAbsolute");
    gProps->propSetString(p, "OfxParamPropDefaultCoordinateSystem", 0, "OfxParamCoordinatesNormalised");
    p = define(set, "OfxParamTypeString", "title");
    gProps->propSetString(p, "OfxParamPropDefault", 0, "Hello");
    p = define(set, "OfxParamTypeBoolean", "hidden");
    gProps->propSetInt(p, "OfxParamPropSecret", 0, 1);
    gProps->propSetInt(p, "OfxParamPropAnimates", 0, 0);
    defineChoice(set);
    p = define(set, "OfxParamTypeChoice", "ordered");
    gProps->propSetString(p, "OfxParamPropChoiceOption", 0, "A");
    gProps->propSetString(p, "OfxParamPropChoiceOption", 1, "B");
    gProps->propSetInt(p, "OfxParamPropChoiceOrder", 0, 1);
    gProps->propSetInt(p, "OfxParamPropChoiceOrder", 1, 0);
}

// The menu grows to five options with an order, and option 3 is chosen.
void growChoice(OfxImageEffectHandle instance) {
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(instance, &set);
    OfxParamHandle mode = nullptr;
    OfxPropertySetHandle p = nullptr;
    if (gParams->paramGetHandle(set, "mode", &mode, &p) != kOfxStatOK) return;
    const char* options[] = {"One", "Two", "Three", "Four", "Five"};
    for (int i = 0; i < 5; ++i) {
        gProps->propSetString(p, "OfxParamPropChoiceOption", i, options[i]);
        gProps->propSetInt(p, "OfxParamPropChoiceOrder", i, 4 - i);
    }
    // Value 3 is "Four", an option the two-entry menu did not have, so it is set after the loop
    // has added it.
    gParams->paramSetValue(mode, 3);
}

OfxStatus entry(int index, const char* action, const void* handle) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    // The effect handle is used as its own property set rather than asked for one, so this works
    // with a host where both are the same pointer.
    auto* properties = reinterpret_cast<OfxPropertySetHandle>(effect);
    // The condition groups as (index == 1 && !gMissing): plug-ins 0 and 2 load, and plug-in 1
    // loads once its suite is found.
    if (is(action, "OfxActionLoad")) return index == 1 && !gMissing ? kOfxStatFailed : kOfxStatOK;
    if (is(action, "OfxActionDescribe")) {
#ifdef OFX_DESCRIBE_HANG
        // pause returns after a handled signal, so it is looped; the process sleeps without using
        // the processor until it is killed.
        for (;;) ::pause();
#endif
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        // Plug-in 2 leaves here with nothing but its context set, so the describer has no label
        // for it and takes the id.
        if (index != 0) return kOfxStatOK;
        const char* label = std::getenv("OFX_DESCRIBE_LABEL");
        gProps->propSetString(properties, "OfxPropLabel", 0, label ? label : "Full Effect");
        gProps->propSetString(properties, "OfxImageEffectPluginPropGrouping", 0, "Test/Describe");
        gProps->propSetString(properties, "OfxPropPluginDescription", 0, "Does everything");
        // Three spellings for three switches: the describer is expected to take "true" and "1" as
        // support, but not "needed".
        gProps->propSetString(properties, "OfxImageEffectPropMetalRenderSupported", 0, "needed");
        gProps->propSetString(properties, "OfxImageEffectPropCudaRenderSupported", 0, "true");
        gProps->propSetString(properties, "OfxImageEffectPropOpenCLRenderSupported", 0, "1");
        gProps->propSetInt(properties, "OfxImageEffectPropSupportsMultiResolution", 0, 0);
        gProps->propSetInt(properties, "OfxImageEffectPropTemporalClipAccess", 0, 1);
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionDescribeInContext")) {
        describeInContext(index, effect);
        return kOfxStatOK;
    }
    if (is(action, "OfxActionCreateInstance")) {
        // The menu is changed before the refusal, so plug-in 2 fails with an altered instance
        // whose changes must not reach its record.
        growChoice(effect);
        return index == 2 ? kOfxStatFailed : kOfxStatOK;
    }
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, "OfxParameterSuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
}

void needySetHost(OfxHost* host) {
    setHost(host);
    gMissing = host->fetchSuite(host->host, "OfxTestMissingSuite", 3);
}

// OFX passes no plug-in index to the entry point, so each record gets a wrapper that adds it; the
// in and out argument sets are not used.
OfxStatus entry0(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(0, a, h); }
OfxStatus entry1(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(1, a, h); }
OfxStatus entry2(const char* a, const void* h, OfxPropertySetHandle, OfxPropertySetHandle) { return entry(2, a, h); }

// The host is handed pointers into this array, so it has static storage. The numbers after the id
// are the major and minor version, 2 and 7 for the first.
OfxPlugin gRecords[kPlugins] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.full", 2, 7, setHost, entry0},
    {"OfxImageEffectPluginAPI", 1, "com.test.needy", 1, 1, needySetHost, entry1},
    {"OfxImageEffectPluginAPI", 1, "com.test.refuse", 3, 0, setHost, entry2},
};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return kPlugins; }

OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth >= 0 && nth < kPlugins ? &gRecords[nth] : nullptr; }
