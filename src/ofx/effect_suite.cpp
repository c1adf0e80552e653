// The image effect suite: an effect's property and parameter sets, its clips,
// the images of the render in progress and image memory. Images exist only
// during a render: each is a picture the render attached, RGBA,
// premultiplied, bottom row first, in the plug-in's pixel depth (32-bit
// float, 16 or 8 bits a component); nothing is copied.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "ofx/host.h"
#include "ofx/loading.h"
#include "ofx/suites.h"

namespace oxle::ofx::detail {
namespace {

// A source image asked for this close to the render time is the render's own.
constexpr double kSameTime = 1e-6;
// Keeps the division in clipGetRegionOfDefinition defined when the render scale is zero or
// negative.
constexpr double kLeastScale = 1e-6;
// With the height below, the region a clip reports outside a render when the effect holds no
// numeric project size.
constexpr double kProjectWidth = 1920;
constexpr double kProjectHeight = 1080;

// The image handle is the record's address and its property set handle.
struct Image {
    // Must stay the first member: clipReleaseImage turns the handle of this set back into an Image
    // pointer and deletes it.
    PropertySet properties;
};

// The handle is the record's address, so it stays good only as long as the record stays at that
// address.
Effect* effectOf(OfxImageEffectHandle handle) { return reinterpret_cast<Effect*>(handle); }
Clip* clipOf(OfxImageClipHandle handle) { return reinterpret_cast<Clip*>(handle); }

bool atLeastOnePixel(const effects::PixelRect& rect) { return rect.width >= 1 && rect.height >= 1; }

effects::PixelRect whole(const RenderPictures& render) { return {0, 0, render.width, render.height}; }

OfxStatus getPropertySet(OfxImageEffectHandle handle, OfxPropertySetHandle* out) {
    Effect* effect = effectOf(handle);
    if (!effect || !out) return kOfxStatErrBadHandle;
    *out = handleOf(effect->properties);
    return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle handle, OfxParamSetHandle* out) {
    Effect* effect = effectOf(handle);
    if (!effect || !out) return kOfxStatErrBadHandle;
    *out = reinterpret_cast<OfxParamSetHandle>(&effect->params);
    return kOfxStatOK;
}

// Defining a name a second time hands back the first clip with its properties as they are, so
// calls through here add no second clip of that name.
OfxStatus clipDefine(OfxImageEffectHandle handle, const char* name, OfxPropertySetHandle* out) {
    Effect* effect = effectOf(handle);
    if (!effect || !name) return kOfxStatErrBadHandle;
    if (Clip* existing = effect->clip(name)) {
        if (out) *out = handleOf(existing->properties);
        return kOfxStatOK;
    }
    auto clip = std::make_unique<Clip>();
    clip->name = name;
    clip->owner = effect;
    // This flag, not the name, later sends clipGetImage to the render's output picture.
    clip->output = clip->name == "Output";
    PropertySet& p = clip->properties;
    p.set("OfxPropType", {std::string("OfxTypeClip")});
    p.set("OfxPropName", {clip->name});
    p.set("OfxPropLabel", {clip->name});
    // Known but empty: until values are set, its dimension is 0 while has already says yes.
    p.set("OfxImageEffectPropSupportedComponents", {});
    p.set("OfxPropShortLabel", {clip->name});
    p.set("OfxPropLongLabel", {clip->name});
    p.set("OfxImageEffectPropTemporalClipAccess", {0});
    p.set("OfxImageClipPropOptional", {0});
    p.set("OfxImageClipPropIsMask", {0});
    p.set("OfxImageClipPropFieldExtraction", {std::string("OfxFieldDoubled")});
    p.set("OfxImageEffectPropSupportsTiles", {1});
    if (out) *out = handleOf(p);
    // The handle given out above survives this move: the clip stays where it is on the heap and
    // just the owning pointer moves.
    effect->clips.push_back(std::move(clip));
    return kOfxStatOK;
}

OfxStatus clipGetHandle(OfxImageEffectHandle handle, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* properties) {
    const Effect* effect = effectOf(handle);
    Clip* found = effect && name ? effect->clip(name) : nullptr;
    if (!found) return kOfxStatErrBadHandle;
    // Either out pointer may be null, so a caller can ask for the clip or its properties alone.
    if (clip) *clip = reinterpret_cast<OfxImageClipHandle>(found);
    if (properties) *properties = handleOf(found->properties);
    return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle handle, OfxPropertySetHandle* out) {
    Clip* clip = clipOf(handle);
    if (!clip || !out) return kOfxStatErrBadHandle;
    *out = handleOf(clip->properties);
    return kOfxStatOK;
}

// The picture depends on the clip: Source takes the render's source or a fetched frame, the output
// clip takes the render target, and other inputs are fetched by name. The requested region is
// ignored, so the image covers the full bounds. Once the handles pass, a failure leaves *out null.
OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime time, const OfxRectD*, OfxPropertySetHandle* out) {
    const Clip* clip = clipOf(handle);
    if (!clip || !out) return kOfxStatErrBadHandle;
    *out = nullptr;
    // No pictures means no render is in progress for the owner, which is reported as a failure and
    // not as a bad handle.
    const RenderPictures* render = clip->owner ? clip->owner->pictures : nullptr;
    if (!render) return kOfxStatFailed;

    void* picture = nullptr;
    effects::PixelRect bounds = whole(*render);
    if (clip->name == "Source") {
        // At render time 10 a request for 10.0000005 is within the tolerance and takes
        // render->source, while one for 11 goes to the fetcher. When the fetcher has nothing for
        // that time, the current source stands in.
        if (std::abs(time - render->time) > kSameTime && render->fetcher) picture = render->fetcher(time);
        if (!picture) picture = render->source;
        if (render->content.width > 0 && render->content.height >= 1) bounds = render->content;
    } else if (clip->output) {
        picture = render->output;
        if (atLeastOnePixel(render->renderWindow)) bounds = render->renderWindow;
    } else {
        // Another input comes whole from the clip fetcher, so its image
        // reports the whole texture.
        if (!render->clipFetcher) return kOfxStatFailed;
        picture = render->clipFetcher(clip->name);
    }
    if (!picture) return kOfxStatFailed;

    auto image = std::make_unique<Image>();
    PropertySet& p = image->properties;
    // OFX rectangles are two corners with the upper one exclusive: x 10 and width 100 give x2 110.
    const std::int32_t x2 = bounds.x + bounds.width;
    const std::int32_t y2 = bounds.y + bounds.height;
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "@%.6f", time);
    p.set("OfxPropType", {std::string("OfxTypeImage")});
    p.set("OfxImageEffectPropPixelDepth", {render->depth});
    p.set("OfxImageEffectPropComponents", {std::string("OfxImageComponentRGBA")});
    p.set("OfxImageEffectPropPreMultiplication", {std::string("OfxImageAlphaPremultiplied")});
    p.set("OfxImageEffectPropRenderScale", {render->renderScale, render->renderScale});
    p.set("OfxImagePropPixelAspectRatio", {1.0});
    p.set("kOfxImageClipPropThumbnail", {0});
    p.set("OfxImagePropData", {picture});
    p.set("OfxImagePropBounds", {bounds.x, bounds.y, x2, y2});
    p.set("OfxImagePropRegionOfDefinition", {bounds.x, bounds.y, x2, y2});
    // Rows are described as tightly packed at the width of the bounds: 1920 RGBA pixels at 4 bytes
    // a component make 1920 * 4 * 4 = 30720 bytes.
    p.set("OfxImagePropRowBytes", {bounds.width * 4 * depthBytes(render->depth)});
    p.set("OfxImagePropField", {std::string("OfxFieldNone")});
    p.set("OfxImagePropUniqueIdentifier", {clip->name + stamp});
    *out = handleOf(image.release()->properties);
    return kOfxStatOK;
}

// The record released by clipGetImage is deleted here; the picture it points to belongs to the
// render and stays. A null handle does nothing, as delete accepts null.
OfxStatus clipReleaseImage(OfxPropertySetHandle handle) {
    delete reinterpret_cast<Image*>(handle);
    return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime, OfxRectD* out) {
    const Clip* clip = clipOf(handle);
    if (!clip || !clip->owner || !out) return kOfxStatErrBadHandle;
    if (const RenderPictures* render = clip->owner->pictures) {
        // Pixels are divided by the render scale to give full-size coordinates: a 960 by 540
        // render at scale 0.5 reports 1920 by 1080. The image's own region property stays in
        // render pixels.
        const double s = std::max(render->renderScale, kLeastScale);
        const effects::PixelRect rect =
            clip->name == "Source" && atLeastOnePixel(render->content) ? render->content : whole(*render);
        *out = {rect.x / s, rect.y / s, (rect.x + rect.width) / s, (rect.y + rect.height) / s};
    } else {
        const PropertySet& p = clip->owner->properties;
        *out = {0, 0, p.num("OfxImageEffectPropProjectSize", 0, kProjectWidth),
                p.num("OfxImageEffectPropProjectSize", 1, kProjectHeight)};
    }
    return kOfxStatOK;
}

// Yes once the plug-in of the action in progress on this thread is turned
// off: a render past its time limit hears it here and can stop.
int abortRender(OfxImageEffectHandle) {
    // Goes by the calling thread's action and not by the handle, so a worker thread gets a useful
    // answer once setActionInProgress has run on it.
    const ActionInProgress action = actionInProgress();
    return action.plugin && action.plugin->crashed.load(std::memory_order_acquire) ? 1 : 0;
}

// The memory handle is the block's address itself, which is why locking just returns it and
// unlocking has nothing to undo.
OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t bytes, OfxImageMemoryHandle* out) {
    void* data = nullptr;
    const OfxStatus status = memorySuite()->memoryAlloc(nullptr, bytes, &data);
    if (out) *out = static_cast<OfxImageMemoryHandle>(data);
    return status;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle memory) { return memorySuite()->memoryFree(memory); }

OfxStatus imageMemoryLock(OfxImageMemoryHandle memory, void** out) {
    if (!memory || !out) return kOfxStatErrBadHandle;
    *out = memory;
    return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle memory) { return memory ? kOfxStatOK : kOfxStatErrBadHandle; }

OfxImageEffectSuiteV1 makeEffectSuite() {
    // Zeroed first, so an entry left unassigned would be null and not garbage.
    OfxImageEffectSuiteV1 suite{};
    suite.getPropertySet = getPropertySet;
    suite.getParamSet = getParamSet;
    suite.clipDefine = clipDefine;
    suite.clipGetHandle = clipGetHandle;
    suite.clipGetPropertySet = clipGetPropertySet;
    suite.clipGetImage = clipGetImage;
    suite.clipReleaseImage = clipReleaseImage;
    suite.clipGetRegionOfDefinition = clipGetRegionOfDefinition;
    suite.abort = abortRender;
    suite.imageMemoryAlloc = imageMemoryAlloc;
    suite.imageMemoryFree = imageMemoryFree;
    suite.imageMemoryLock = imageMemoryLock;
    suite.imageMemoryUnlock = imageMemoryUnlock;
    return suite;
}

const OfxImageEffectSuiteV1 gEffectSuite = makeEffectSuite();

}  // namespace

const OfxImageEffectSuiteV1* effectSuite() { return &gEffectSuite; }

}  // namespace oxle::ofx::detail
