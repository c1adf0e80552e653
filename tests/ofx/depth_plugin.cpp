// OpenFX plug-ins for the identity action and pixel depths, by index:
//   0 com.test.identity  answers the identity action with the clip named by
//                        OFX_IDENTITY_CLIP ("Source" when unset) at the
//                        render time plus OFX_IDENTITY_OFFSET frames, unless
//                        OFX_IDENTITY_OFF is set; rendering paints opaque red
//   1 com.test.bytes     supports 8-bit pictures only and inverts them
//   2 com.test.shorts    supports 8 and 16 bits and inverts
//   3 com.test.half      supports half floats only, which the host lacks
// The inverting plug-ins read and write whole components of the depth they
// declared and record the depth and row bytes of their latest source
// (ofx_depth_seen).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "ofx_api.h"

// C linkage keeps the names unmangled so the host can look them up, and default visibility exports
// them even from a build that hides its symbols.
#define OFX_TEST_EXPORT extern "C" __attribute__((visibility("default")))

// Code that reads this through the exported symbol has to use the same layout, so fields cannot be
// moved or resized on one side alone.
struct DepthSeen {
    char depth[32] = {0};
    int rowBytes = 0;
    int renders = 0;
};
extern "C" {
__attribute__((visibility("default"))) DepthSeen ofx_depth_seen;
}

namespace {

// Both suite pointers are null until the host has called setHost, which has to happen before the
// first action that uses them.
const OfxPropertySuiteV1* gProps = nullptr;
const OfxImageEffectSuiteV1* gEffects = nullptr;

bool is(const char* a, const char* b) { return std::strcmp(a, b) == 0; }

// A picture fetched from a clip. The pixels and the depth string belong to the host and are valid
// until the handle is released. Bounds are x1, y1, x2, y2 with the upper ends excluded, and data
// points to the pixel at (x1, y1).
struct Image {
    OfxPropertySetHandle handle = nullptr;
    unsigned char* data = nullptr;
    int bounds[4] = {0, 0, 0, 0};
    int rowBytes = 0;
    char* depth = nullptr;
};

// Returns true only with a usable pixel pointer. The clip is looked up by name in the effect, so
// it must be one that was defined in describe-in-context.
bool image(OfxImageEffectHandle effect, const char* clipName, double time, Image& out) {
    OfxImageClipHandle clip = nullptr;
    if (gEffects->clipGetHandle(effect, clipName, &clip, nullptr) != kOfxStatOK) return false;
    if (gEffects->clipGetImage(clip, time, nullptr, &out.handle) != kOfxStatOK) return false;
    void* data = nullptr;
    gProps->propGetPointer(out.handle, "OfxImagePropData", 0, &data);
    out.data = static_cast<unsigned char*>(data);
    gProps->propGetIntN(out.handle, "OfxImagePropBounds", 4, out.bounds);
    gProps->propGetInt(out.handle, "OfxImagePropRowBytes", 0, &out.rowBytes);
    gProps->propGetString(out.handle, "OfxImageEffectPropPixelDepth", 0, &out.depth);
    return out.data != nullptr;
}

// Inverts the premultiplied colour inside the window in whole components of
// type T.
template <typename T>
void invert(const Image& source, const Image& output, const int window[4]) {
    for (int y = window[1]; y < window[3]; ++y)
        for (int x = window[0]; x < window[2]; ++x) {
            // Row bytes count bytes, so the row step is taken on the byte pointer before the cast,
            // and the column step in components after it. With 16 bits, 3 pixels to the right is
            // 12 components, or 24 bytes. The cast to long keeps the row product from being worked
            // out in int.
            T* o = reinterpret_cast<T*>(output.data + static_cast<long>(y - output.bounds[1]) * output.rowBytes) +
                   static_cast<long>(x - output.bounds[0]) * 4;
            // The source may cover less than the window. Pixels outside it are written as
            // transparent black, not read.
            const bool inside =
                x >= source.bounds[0] && x < source.bounds[2] && y >= source.bounds[1] && y < source.bounds[3];
            const T* s = inside ? reinterpret_cast<const T*>(source.data + static_cast<long>(y - source.bounds[1]) *
                                                                               source.rowBytes) +
                                      static_cast<long>(x - source.bounds[0]) * 4
                                : nullptr;
            // Premultiplied colour cannot exceed its alpha, so its inverse is alpha minus colour:
            // alpha 200 and red 50 give 150. Alpha itself is copied.
            for (int c = 0; c < 4; ++c) o[c] = s ? (c < 3 ? static_cast<T>(s[3] - s[c]) : s[3]) : T(0);
        }
}

OfxStatus render(int index, OfxImageEffectHandle effect, OfxPropertySetHandle in) {
    double time = 0;
    gProps->propGetDouble(in, "OfxPropTime", 0, &time);
    int window[4] = {0, 0, 0, 0};
    gProps->propGetIntN(in, "OfxImageEffectPropRenderWindow", 4, window);
    Image source, output;
    if (!image(effect, "Source", time, source) || !image(effect, "Output", time, output)) return kOfxStatFailed;
    // Counted after both pictures were fetched, so a render that fails above leaves the record
    // unchanged.
    ++ofx_depth_seen.renders;
    // One byte less than the array is copied. The last byte keeps its initial zero, so the name
    // stays terminated even when it is cut.
    std::strncpy(ofx_depth_seen.depth, source.depth ? source.depth : "", sizeof ofx_depth_seen.depth - 1);
    ofx_depth_seen.rowBytes = source.rowBytes;
    // Solid red is easy to tell from a passed-through source, so a test can see that the host
    // rendered in spite of an identity answer. The pixels are written as floats, the depth this
    // plug-in has to be given.
    if (index == 0) {
        for (int y = window[1]; y < window[3]; ++y)
            for (int x = window[0]; x < window[2]; ++x) {
                float* o =
                    reinterpret_cast<float*>(output.data + static_cast<long>(y - output.bounds[1]) * output.rowBytes) +
                    static_cast<long>(x - output.bounds[0]) * 4;
                o[0] = 1;
                o[1] = o[2] = 0;
                o[3] = 1;
            }
    } else if (std::strcmp(source.depth, "OfxBitDepthByte") == 0) {
        invert<std::uint8_t>(source, output, window);
    } else if (std::strcmp(source.depth, "OfxBitDepthShort") == 0) {
        invert<std::uint16_t>(source, output, window);
    }
    // Released last, since the pixels and the depth string are read up to this point.
    gEffects->clipReleaseImage(source.handle);
    gEffects->clipReleaseImage(output.handle);
    return kOfxStatOK;
}

// The handle is read as an effect or as a property set, depending on the action. This relies on
// the host using one pointer for both. Actions not handled here fall through to the default reply.
OfxStatus entry(int index, const char* action, const void* handle, OfxPropertySetHandle in, OfxPropertySetHandle out) {
    auto* effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
    auto* properties = static_cast<OfxPropertySetHandle>(const_cast<void*>(handle));
    if (is(action, "OfxActionLoad") || is(action, "OfxActionCreateInstance")) return kOfxStatOK;
    if (is(action, "OfxActionDescribe")) {
        gProps->propSetString(properties, "OfxImageEffectPropSupportedContexts", 0, "OfxImageEffectContextFilter");
        if (index == 1)
            gProps->propSetString(properties, "OfxImageEffectPropSupportedPixelDepths", 0, "OfxBitDepthByte");
        if (index == 2) {
            gProps->propSetString(properties, "OfxImageEffectPropSupportedPixelDepths", 0, "OfxBitDepthByte");
            // The depths form a list, so the second one goes to index 1. Writing to index 0 again
            // would replace the first.
            gProps->propSetString(properties, "OfxImageEffectPropSupportedPixelDepths", 1, "OfxBitDepthShort");
        }
        if (index == 3)
            gProps->propSetString(properties, "OfxImageEffectPropSupportedPixelDepths", 0, "OfxBitDepthHalf");
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionDescribeInContext")) {
        OfxPropertySetHandle clip = nullptr;
        gEffects->clipDefine(effect, "Source", &clip);
        gEffects->clipDefine(effect, "Mask", &clip);
        // The clip variable is reused, so this has to stay between the definitions of Mask and
        // Output to mark the mask as optional.
        gProps->propSetInt(clip, "OfxImageClipPropOptional", 0, 1);
        gEffects->clipDefine(effect, "Output", &clip);
        return kOfxStatOK;
    }
    if (index == 0 && is(action, "OfxImageEffectActionIsIdentity")) {
        // Being set is enough, whatever the value. The default reply tells the host to go on and
        // render.
        if (std::getenv("OFX_IDENTITY_OFF")) return kOfxStatReplyDefault;
        const char* clip = std::getenv("OFX_IDENTITY_CLIP");
        double time = 0;
        gProps->propGetDouble(in, "OfxPropTime", 0, &time);
        const char* offset = std::getenv("OFX_IDENTITY_OFFSET");
        gProps->propSetString(out, "OfxPropName", 0, clip ? clip : "Source");
        // The offset is added to the render time: time 10 with an offset of -2 names frame 8. An
        // offset that is not a number counts as 0.
        gProps->propSetDouble(out, "OfxPropTime", 0, time + (offset ? std::atof(offset) : 0.0));
        return kOfxStatOK;
    }
    if (is(action, "OfxImageEffectActionRender")) return render(index, effect, in);
    return kOfxStatReplyDefault;
}

void setHost(OfxHost* host) {
    gProps = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, "OfxPropertySuite", 1));
    gEffects = static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, "OfxImageEffectSuite", 1));
}

// The entry point in a plug-in record takes no index, so each plug-in gets a function of its own
// with the index fixed at compile time.
template <int N>
OfxStatus entryOf(const char* a, const void* h, OfxPropertySetHandle i, OfxPropertySetHandle o) {
    return entry(N, a, h, i, o);
}

// The position in this table, the number given to entryOf and the index tested in entry and render
// have to agree.
OfxPlugin gRecords[] = {
    {"OfxImageEffectPluginAPI", 1, "com.test.identity", 1, 0, setHost, entryOf<0>},
    {"OfxImageEffectPluginAPI", 1, "com.test.bytes", 1, 0, setHost, entryOf<1>},
    {"OfxImageEffectPluginAPI", 1, "com.test.shorts", 1, 0, setHost, entryOf<2>},
    {"OfxImageEffectPluginAPI", 1, "com.test.half", 1, 0, setHost, entryOf<3>},
};

}  // namespace

// Must match the length of gRecords and the limit in OfxGetPlugin below.
OFX_TEST_EXPORT int OfxGetNumberOfPlugins() { return 4; }
// The records are static, so the pointers stay valid while the library is loaded. An index out of
// range gives null.
OFX_TEST_EXPORT OfxPlugin* OfxGetPlugin(int nth) { return nth >= 0 && nth < 4 ? &gRecords[nth] : nullptr; }
