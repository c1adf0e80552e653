// OpenFX plug-ins that render, for the effect adapter's tests, by index:
//   0 com.test.render.invert    inverts the premultiplied colour inside the
//                               render window and records what it received
//                               (ofx_render_seen)
//   1 com.test.render.actions   copies the source; its answers are chosen by
//                               OFX_RENDER_CREATE and OFX_RENDER_STATUS
//                               (statuses), OFX_RENDER_ROD ("x1,y1,x2,y2", or
//                               a status alone), OFX_RENDER_RANGE (frame
//                               range values) and OFX_RENDER_FETCH (frame
//                               offsets whose source it asks for in Render)
// Both count the actions they receive by name (ofx_render_count).
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ofx_api.h"
#include "plugin_images.h"

// The host hands its suites to setHost, then sends actions through entry0 or entry1, which differ
// only in the index they pass to the shared entry. A render goes on to renderFrame, which fetches
// both images, notes what arrived, fills the window and releases the images. The environment is
// read anew at each action that depends on it, so a test can change an answer between two calls.
// Both plug-ins share the suite pointers, the counts and the render record, and setHost must come
// before an action that uses a suite.
#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;
std::map<std::string, int> gCounts;

// Unset or empty text gives an empty list, and a trailing comma adds nothing. Where no number can
// be read, strtod yields 0, which is still added before the loop stops: "1,2" gives {1, 2}, but
// "1,,2" gives {1, 0}.
std::vector<double> envNumbers(const char* name) {
    std::vector<double> list;
    const char* set = std::getenv(name);
    while (set && *set) {
        char* end = nullptr;
        list.push_back(std::strtod(set, &end));
        if (end == set) break;
        set = *end == ',' ? end + 1 : end;
    }
    return list;
}

int envStatus(const char* name) {
    const char* set = std::getenv(name);
    return set ? std::atoi(set) : kOfxStatOK;
}

}  // namespace

// What the invert plug-in saw at its latest render.
struct RenderSeen {
    int rowBytes = 0;
    int sourceBounds[4] = {0, 0, 0, 0};
    int outputBounds[4] = {0, 0, 0, 0};
    float first[4] = {0, 0, 0, 0};  // the first pixel of the source memory
    // Starts at -1 so that a value never written stands apart from 0 and 1.
    int metalEnabled = -1;
    int window[4] = {0, 0, 0, 0};
    // Adds up over renders, while the fields above are overwritten by each one; fetchedData thus
    // holds the first two images since the count was last 0.
    int fetched = 0;                            // other-time images received
    void* fetchedData[2] = {nullptr, nullptr};  // of the first two
};
extern "C" {
__attribute__((visibility("default"))) RenderSeen ofx_render_seen;
}

namespace {

using ofx_test_plugin::Image;

bool image(OfxImageEffectHandle effect, const char* clipName, double time, Image& out) {
    return ofx_test_plugin::clipImage(gProps, gEffects, effect, clipName, time, out);
}

OfxStatus renderFrame(int index, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    double time = 0;
    gProps->propGetDouble(in, "OfxPropTime", 0, &time);
    int window[4] = {0, 0, 0, 0};
    gProps->propGetIntN(in, "OfxImageEffectPropRenderWindow", 4, window);
    Image source, output;
    if (!image(effect, "Source", time, source) || !image(effect, "Output", time, output)) return kOfxStatFailed;
    {
        RenderSeen& seen = ofx_render_seen;
        std::memcpy(seen.window, window, sizeof seen.window);
        seen.rowBytes = source.rowBytes;
        std::memcpy(seen.sourceBounds, source.bounds, sizeof seen.sourceBounds);
        std::memcpy(seen.outputBounds, output.bounds, sizeof seen.outputBounds);
        // Copies from the start of the image memory, wherever the render window lies.
        std::memcpy(seen.first, source.data, sizeof seen.first);
        gProps->propGetInt(in, "OfxImageEffectPropMetalEnabled", 0, &seen.metalEnabled);
    }
    // With "-1,1" a render at time 10 asks for the source at 9 and 11. Index 0 gets an empty list
    // and fetches nothing more.
    for (const double offset : index == 1 ? envNumbers("OFX_RENDER_FETCH") : std::vector<double>{}) {
        Image other;
        if (image(effect, "Source", time + offset, other)) {
            if (ofx_render_seen.fetched < 2) ofx_render_seen.fetchedData[ofx_render_seen.fetched] = other.data;
            ++ofx_render_seen.fetched;
        }
        // The address kept in fetchedData outlives this release, so it is good for comparing but
        // not for reading pixels.
        if (other.handle) gEffects->clipReleaseImage(other.handle);
    }
    // The window is half open: {0, 0, 4, 2} covers columns 0 to 3 and rows 0 to 1. It must lie
    // within the output's bounds, because only the source is checked with has.
    for (int y = window[1]; y < window[3]; ++y)
        for (int x = window[0]; x < window[2]; ++x) {
            float* o = output.at(x, y);
            const float* s = source.has(x, y) ? source.at(x, y) : nullptr;
            for (int c = 0; c < 4; ++c) {
                const float v = s ? s[c] : 0.0f;
                // Premultiplied colour inverts against its alpha, not against 1: (0.2, 0.5, 0,
                // 0.5) becomes (0.3, 0, 0.5, 0.5). Alpha is copied, and pixels outside the source
                // stay 0 for both plug-ins.
                o[c] = index == 0 && c < 3 && s ? s[3] - v : v;
            }
        }
    gEffects->clipReleaseImage(source.handle);
    gEffects->clipReleaseImage(output.handle);
    return envStatus(index == 1 ? "OFX_RENDER_STATUS" : "OFX_RENDER_NONE");
}

OfxStatus entry(int index, const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    // Counted before the dispatch, so actions that get only the default reply are counted too.
    ++gCounts[action];
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    auto* properties = static_cast<OfxPropertySetHandle>(const_cast<void*>(handle));
    if (std::strcmp(action, "OfxActionDescribe") == 0) {
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        return kOfxStatOK;
    }
    if (std::strcmp(action, "OfxImageEffectActionDescribeInContext") == 0) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, "Source", &clip);
        gEffects->clipDefine(effect, "Output", &clip);
        return kOfxStatOK;
    }
    if (std::strcmp(action, "OfxActionLoad") == 0) return kOfxStatOK;
    if (index == 1 && std::strcmp(action, "OfxActionCreateInstance") == 0) return envStatus("OFX_RENDER_CREATE");
    if (index == 1 && std::strcmp(action, "OfxImageEffectActionGetRegionOfDefinition") == 0) {
        const std::vector<double> rod = envNumbers("OFX_RENDER_ROD");
        // One number is a status to return and four are a rectangle. An unset variable or another
        // count leaves the region to the host's default.
        if (rod.size() == 1) return static_cast<OfxStatus>(rod[0]);
        if (rod.size() != 4) return kOfxStatReplyDefault;
        gProps->propSetDoubleN(out, "OfxImageEffectPropRegionOfDefinition", 4, rod.data());
        return kOfxStatOK;
    }
    if (index == 1 && std::strcmp(action, "OfxImageEffectActionGetFramesNeeded") == 0) {
        const std::vector<double> range = envNumbers("OFX_RENDER_RANGE");
        if (range.empty()) return kOfxStatReplyDefault;
        // The list goes out at whatever length it has, so a test can also send a range that is not
        // a plain pair.
        gProps->propSetDoubleN(out, "OfxImageClipPropFrameRange_Source", static_cast<int>(range.size()), range.data());
        return kOfxStatOK;
    }
    if (std::strcmp(action, "OfxImageEffectActionRender") == 0) return renderFrame(index, effect, in);
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
}

// The entry point's signature carries no plug-in index, so each record needs a function of its
// own.
OfxStatus entry0(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
    return entry(0, a, h, i, o);
}
OfxStatus entry1(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
    return entry(1, a, h, i, o);
}

OfxPlugin gRecords[] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.render.invert", 1, 0, setHost, entry0},
    {"OfxImageEffectPluginAPI", 1, "com.test.render.actions", 1, 0, setHost, entry1},
};

}  // namespace

OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return 2; }
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth >= 0 && nth < 2 ? &gRecords[nth] : nullptr; }
OFX_TEST_EXPORT int ofx_render_count(const char* action) {
    // Uses find because operator[] would add an entry for an action that never came.
    const auto found = gCounts.find(action);
    return found == gCounts.end() ? 0 : found->second;
}
