// The clip images of the test plug-ins, as the image effect suite hands
// them out: float RGBA rows of rowBytes bytes over the image's bounds.
#pragma once

#include "ofx_api.h"

namespace ofx_test_plugin {

struct Image {
    OfxPropertySetHandle handle = nullptr;
    float* data = nullptr;
    int bounds[4] = {0, 0, 0, 0};
    int rowBytes = 0;

    float* at(int x, int y) const {
        return data + (static_cast<long>(y - bounds[1]) * rowBytes) / 4 + static_cast<long>(x - bounds[0]) * 4;
    }
    bool has(int x, int y) const { return x >= bounds[0] && x < bounds[2] && y >= bounds[1] && y < bounds[3]; }
};

// The image of the clip at the time; false when there is none.
inline bool clipImage(const OfxPropertySuiteV1* props, const OfxImageEffectSuiteV1* effects,
                      OfxImageEffectHandle effect, const char* clipName, double time, Image& out) {
    OfxImageClipHandle clip = nullptr;
    if (effects->clipGetHandle(effect, clipName, &clip, nullptr) != kOfxStatOK) return false;
    if (effects->clipGetImage(clip, time, nullptr, &out.handle) != kOfxStatOK) return false;
    void* data = nullptr;
    props->propGetPointer(out.handle, "OfxImagePropData", 0, &data);
    out.data = static_cast<float*>(data);
    props->propGetIntN(out.handle, "OfxImagePropBounds", 4, out.bounds);
    props->propGetInt(out.handle, "OfxImagePropRowBytes", 0, &out.rowBytes);
    return out.data != nullptr;
}

}  // namespace ofx_test_plugin
