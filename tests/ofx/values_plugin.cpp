// An OpenFX filter for the parameter value tests and fx-shot:
// com.test.values. Its parameters, in definition order:
//   point  Double2D XY, default (960, 540) pixels    spot  Double2D NormalisedXY
//   count  Integer                                   look  StrChoice Soft/Hard/Edge
//   press  PushButton                                gain  Double
//   follow Double                                    tint  RGB, default (1, 0.5, 0)
//   depth  Double3D                                  hidden Double, secret
//   mode   Choice A/B/C
// It renders the source with a square 12 canonical units wide drawn at
// point, in tint. It logs the change actions with the value each changed
// parameter reads through the suite (ofx_values_log), and, told to by
// ofx_values_when, sets one parameter while handling the change of another.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "ofx_api.h"
#include "plugin_images.h"

// Describes a fixed set of parameters to the host, then draws from their current values and keeps
// a log of changes. The host gives its suites to setHost before it sends actions to entry, which
// passes the larger ones on to describeInContext, changed and render. Parameters are looked up by
// name each time, so no parameter handle is stored between actions. The log and the rules are
// globals of the loaded library: the exported functions at the end empty the one and extend the
// other, while changed writes to the first and obeys the second.
#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const OfxPropertySuiteV1* gProps = nullptr;
const OfxParameterSuiteV1* gParams = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;

struct Rule {
    std::string changed;
    std::string target;
    // Holds up to three components; setValue uses as many as the target's type has and ignores the
    // rest.
    double values[3];
};
// Rules are only ever added, so each stays in force as long as the library is loaded.
std::vector<Rule> gRules;
std::string gLog;

bool is(const char* action, const char* name) { return std::strcmp(action, name) == 0; }

// Returns the new parameter's property set, through which the caller refines it; callers with
// nothing to add ignore it. It stays null if the host refuses the definition without writing to
// it.
OfxPropertySetHandle define(OfxParamSetHandle set, const char* type, const char* name) {
    OfxPropertySetHandle p = nullptr;
    gParams->paramDefine(set, type, name, &p);
    return p;
}

void describeInContext(OfxImageEffectHandle effect) {
    OfxPropertySetHandle clip = nullptr;
    gEffects->clipDefine(effect, "Source", &clip);
    gEffects->clipDefine(effect, "Output", &clip);
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(effect, &set);
    OfxPropertySetHandle p = define(set, "OfxParamTypeDouble2D", "point");
    gProps->propSetString(p, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypeXY");
    // A default with several components is set one index at a time here; tint below sets its three
    // in one call.
    gProps->propSetDouble(p, "OfxParamPropDefault", 0, 960);
    gProps->propSetDouble(p, "OfxParamPropDefault", 1, 540);
    p = define(set, "OfxParamTypeDouble2D", "spot");
    gProps->propSetString(p, "OfxParamPropDoubleType", 0, "OfxParamDoubleTypeNormalisedXY");
    define(set, "OfxParamTypeInteger", "count");
    p = define(set, "OfxParamTypeStrChoice", "look");
    const char* const looks[] = {"Soft", "Hard", "Edge"};
    for (int i = 0; i < 3; ++i) gProps->propSetString(p, "OfxParamPropChoiceOption", i, looks[i]);
    // Only the first option gets an enum name. The default below refers to that name, "soft", and
    // not to the label "Soft".
    gProps->propSetString(p, "OfxParamPropChoiceEnum", 0, "soft");
    gProps->propSetString(p, "OfxParamPropDefault", 0, "soft");
    define(set, "OfxParamTypePushButton", "press");
    define(set, "OfxParamTypeDouble", "gain");
    define(set, "OfxParamTypeDouble", "follow");
    p = define(set, "OfxParamTypeRGB", "tint");
    const double tint[] = {1, 0.5, 0};
    gProps->propSetDoubleN(p, "OfxParamPropDefault", 3, tint);
    define(set, "OfxParamTypeDouble3D", "depth");
    p = define(set, "OfxParamTypeDouble", "hidden");
    gProps->propSetInt(p, "OfxParamPropSecret", 0, 1);
    p = define(set, "OfxParamTypeChoice", "mode");
    const char* const modes[] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) gProps->propSetString(p, "OfxParamPropChoiceOption", i, modes[i]);
}

// Finds a parameter by name and gives null when the host does not know it. The type is reported as
// the host's property states it, and callers that know the type already pass null for it.
OfxParamHandle param(OfxImageEffectHandle effect, const char* name, std::string* type) {
    OfxParamSetHandle set = nullptr;
    gEffects->getParamSet(effect, &set);
    OfxParamHandle handle = nullptr;
    OfxPropertySetHandle properties = nullptr;
    if (gParams->paramGetHandle(set, name, &handle, &properties) != kOfxStatOK) return nullptr;
    char* text = nullptr;
    gProps->propGetString(properties, "OfxParamPropType", 0, &text);
    if (type) *type = text ? text : "";
    return handle;
}

// The parameter's value as it reads through the suite: numbers joined by
// commas, or the text.
std::string valueText(OfxImageEffectHandle effect, const char* name) {
    std::string type;
    OfxParamHandle handle = param(effect, name, &type);
    // An unknown name reads as "?", which keeps it apart from the empty text given for a type
    // without a branch below, such as the push button.
    if (!handle) return "?";
    char buffer[128] = "";
    double d[3] = {0, 0, 0};
    int i = 0;
    const char* text = nullptr;
    if (type == "OfxParamTypeDouble") {
        // paramGetValue takes variable arguments, so the compiler cannot check them: the number
        // and type of the pointers must match the parameter's type, which is why the type is
        // looked up first.
        gParams->paramGetValue(handle, &d[0]);
        std::snprintf(buffer, sizeof buffer, "%g", d[0]);
    } else if (type == "OfxParamTypeDouble2D") {
        gParams->paramGetValue(handle, &d[0], &d[1]);
        // %g drops trailing zeros and keeps six significant digits, so the default point reads
        // "960,540" and 0.1234567 would read "0.123457".
        std::snprintf(buffer, sizeof buffer, "%g,%g", d[0], d[1]);
    } else if (type == "OfxParamTypeDouble3D" || type == "OfxParamTypeRGB") {
        gParams->paramGetValue(handle, &d[0], &d[1], &d[2]);
        std::snprintf(buffer, sizeof buffer, "%g,%g,%g", d[0], d[1], d[2]);
    } else if (type == "OfxParamTypeInteger" || type == "OfxParamTypeChoice") {
        gParams->paramGetValue(handle, &i);
        std::snprintf(buffer, sizeof buffer, "%d", i);
    } else if (type == "OfxParamTypeStrChoice") {
        gParams->paramGetValue(handle, &text);
        return text ? text : "";
    }
    return buffer;
}

// Covers the numeric types only; a rule that targets a choice, a string choice or an unknown name
// does nothing.
void setValue(OfxImageEffectHandle effect, const Rule& rule) {
    std::string type;
    OfxParamHandle handle = param(effect, rule.target.c_str(), &type);
    if (!handle) return;
    const double* v = rule.values;
    if (type == "OfxParamTypeDouble") gParams->paramSetValue(handle, v[0]);
    else if (type == "OfxParamTypeDouble2D") gParams->paramSetValue(handle, v[0], v[1]);
    else if (type == "OfxParamTypeDouble3D" || type == "OfxParamTypeRGB")
        gParams->paramSetValue(handle, v[0], v[1], v[2]);
    else if (type == "OfxParamTypeInteger") gParams->paramSetValue(handle, static_cast<int>(v[0]));
}

void changed(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    char* name = nullptr;
    gProps->propGetString(in, "OfxPropName", 0, &name);
    if (!name) return;
    // Logged before the rules run, so the text shows the value as the host delivered it, even when
    // a rule then sets this same parameter.
    gLog += std::string("changed:") + name + "=" + valueText(effect, name) + ";";
    // Rules run in the order they were added, and several may match one change; for a shared
    // target the last one wins.
    for (const Rule& rule : gRules)
        if (rule.changed == name) setValue(effect, rule);
}

using ofx_test_plugin::Image;

bool image(OfxImageEffectHandle effect, const char* clipName, double time, Image& out) {
    return ofx_test_plugin::clipImage(gProps, gEffects, effect, clipName, time, out);
}

// The square is tested in canonical units while the window and both images are in pixels, so the
// render scale links the two.
OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    constexpr double kHalfSide = 6;
    double time = 0;
    gProps->propGetDouble(in, "OfxPropTime", 0, &time);
    double scale[2] = {1, 1};
    gProps->propGetDoubleN(in, "OfxImageEffectPropRenderScale", 2, scale);
    int window[4] = {0, 0, 0, 0};
    gProps->propGetIntN(in, "OfxImageEffectPropRenderWindow", 4, window);
    Image source, output;
    if (!image(effect, "Source", time, source) || !image(effect, "Output", time, output)) return kOfxStatFailed;
    double point[2] = {0, 0}, tint[3] = {0, 0, 0};
    gParams->paramGetValue(param(effect, "point", nullptr), &point[0], &point[1]);
    gParams->paramGetValue(param(effect, "tint", nullptr), &tint[0], &tint[1], &tint[2]);
    for (int y = window[1]; y < window[3]; ++y)
        for (int x = window[0]; x < window[2]; ++x) {
            float* o = output.at(x, y);
            // Takes the pixel's centre and divides by the scale: at scale 0.5, column 10 lies at
            // 10.5 / 0.5 = 21.
            const double cx = (x + 0.5) / scale[0], cy = (y + 0.5) / scale[1];
            // Half-open edges keep the width exact. With the point at x 150 and scale 1, centres
            // from 144.5 to 155.5 pass, which is columns 144 to 155, 12 in all; at scale 0.5 it is
            // columns 72 to 77.
            if (cx >= point[0] - kHalfSide && cx < point[0] + kHalfSide && cy >= point[1] - kHalfSide &&
                cy < point[1] + kHalfSide) {
                for (int c = 0; c < 3; ++c) o[c] = static_cast<float>(tint[c]);
                // With alpha 1 the tint is the same premultiplied or not, so it can be written
                // unchanged.
                o[3] = 1;
                continue;
            }
            // Where the source has no pixel the output becomes transparent black, so each window
            // pixel outside the square is written too.
            const float* s = source.has(x, y) ? source.at(x, y) : nullptr;
            for (int c = 0; c < 4; ++c) o[c] = s ? s[c] : 0.0f;
        }
    gEffects->clipReleaseImage(source.handle);
    gEffects->clipReleaseImage(output.handle);
    return kOfxStatOK;
}

OfxStatus entry(const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle) {
    // The one handle means different things by action: describing uses it as a property set, while
    // the later actions use it as an effect.
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    auto* properties = static_cast<OfxPropertySetHandle>(const_cast<void*>(handle));
    if (is(action, "OfxActionDescribe")) {
        gProps->propSetString(properties, "OfxPropLabel", 0, "Test Values");
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionDescribeInContext")) {
        describeInContext(effect);
        return kOfxStatOK;
    }
    if (is(action, "OfxActionLoad") || is(action, "OfxActionCreateInstance")) return kOfxStatOK;
    if (is(action, "OfxActionBeginInstanceChanged")) {
        gLog += "begin;";
        return kOfxStatOK;
    }
    if (is(action, "OfxActionInstanceChanged")) {
        changed(effect, in);
        return kOfxStatOK;
    }
    if (is(action, "OfxActionEndInstanceChanged")) {
        gLog += "end;";
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionRender")) return render(effect, in);
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gParams = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, "OfxParameterSuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
}

OfxPlugin gRecord = {"OfxImageEffectPluginAPI", 1, "com.test.values", 1, 0, setHost, entry};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return 1; }
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth == 0 ? &gRecord : nullptr; }
// The change actions since the last call, as "begin;changed:NAME=VALUE;end;".
OFX_TEST_EXPORT const char* ofx_values_log() {
    // The static string keeps the returned pointer valid after the log is cleared, but only until
    // the next call, which overwrites it.
    static std::string taken;
    taken = gLog;
    gLog.clear();
    return taken.c_str();
}
// From now on, setting target to (a, b, c) while handling the change of changed.
OFX_TEST_EXPORT void ofx_values_when(const char* changedName, const char* target, double a, double b, double c) {
    // Both names are copied into the rule, so the caller's strings need not outlive the call.
    gRules.push_back({changedName, target, {a, b, c}});
}
