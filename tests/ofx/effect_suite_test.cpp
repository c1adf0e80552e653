/*
 * Drives the host's image effect suite through the function table that fetchSuite hands out, as a
 * plug-in does. Handles are plain addresses of Effect and Clip objects, so a test builds these
 * itself, calls the suite and then inspects the same objects. Images arrive as property sets,
 * which a test copies and releases at once. A Rendering supplies the pictures, sizes and fetch
 * callbacks that the suite reads through effect.pictures; tests change its fields between calls,
 * and the next call sees the change.
 */
#include <gtest/gtest.h>

#include "ofx/host.h"

namespace oxle::ofx::detail {
namespace {

// The answer is dereferenced unchecked, so the suite must be known under exactly this name and
// version 1.
const OfxImageEffectSuiteV1& effectSuiteSuite() {
    return *static_cast<const OfxImageEffectSuiteV1*>(fetchSuite(nullptr, "OfxImageEffectSuite", 1));
}

// A handle is the object's own address with no table in between, so it stays usable only while the
// object lives and stays in place.
OfxImageEffectHandle effectSuiteHandle(Effect& effect) { return reinterpret_cast<OfxImageEffectHandle>(&effect); }
OfxImageClipHandle effectSuiteHandle(Clip& clip) { return reinterpret_cast<OfxImageClipHandle>(&clip); }
// Gives a view into the suite's own set, not a copy; whoever wants the values after
// clipReleaseImage must copy them first, as Rendering::get does.
const PropertySet& image(OfxPropertySetHandle h) { return *reinterpret_cast<const PropertySet*>(h); }

// Joins x1 y1 x2 y2 into one string, so a single comparison covers the rectangle. It also checks
// the stored type: an integer 10 reads as "10", while a double would read as "10.000000" and not
// match.
std::string bounds(const PropertySet& p) {
    std::string text;
    for (int i = 0; i < 4; ++i) text += (i ? " " : "") + p.str("OfxImagePropBounds", i);
    return text;
}

// An effect with the clips "Source", "Output" and "Matte" and a render of a
// 200 by 100 work texture at time 12 attached.
struct Rendering {
    Effect effect;
    RenderPictures render;
    // The tests compare only the addresses of these arrays, not their floats. Being distinct is
    // what matters, since the address tells which picture the suite chose.
    float source[4] = {};
    float output[4] = {};
    float earlier[4] = {};
    float matte[4] = {};
    int fetches = 0;

    Rendering() {
        for (const char* name : {"Source", "Output", "Matte"})
            EXPECT_EQ(effectSuiteSuite().clipDefine(effectSuiteHandle(effect), name, nullptr), kOfxStatOK);
        render.width = 200;
        render.height = 100;
        render.renderScale = 0.5;
        render.time = 12;
        render.source = source;
        render.output = output;
        // Given as x, y, width and height, while image bounds are two corners: 10 + 30 and 20 + 40
        // make the bounds 10 20 40 60.
        render.content = {10, 20, 30, 40};
        // Counts failed fetches too, so a test can tell a fallback after asking from not asking at
        // all. Time 11 is the one time with a picture.
        render.fetcher = [this](double time) -> void* {
            ++fetches;
            return time == 11 ? earlier : nullptr;
        };
        // The effect now points into this object and the fetcher holds this, so a Rendering must
        // not be copied or moved once built.
        effect.pictures = &render;
    }

    Clip& clip(const char* name) { return *effect.clip(name); }

    // The image of clip at time; empty properties when none was given.
    PropertySet get(const char* name, double time, OfxStatus* status = nullptr) {
        OfxPropertySetHandle h = nullptr;
        const OfxStatus got = effectSuiteSuite().clipGetImage(effectSuiteHandle(clip(name)), time, nullptr, &h);
        if (status) *status = got;
        // A failed call leaves nothing to release.
        if (!h) return {};
        PropertySet copy = image(h);
        EXPECT_EQ(effectSuiteSuite().clipReleaseImage(h), kOfxStatOK);
        return copy;
    }
};

// Defining the name again returns the first property set and adds no second clip, so pointers from
// the first definition stay good.
TEST(OfxEffectSuite, ClipsAreDefinedOnceAndFoundByName) {
    Effect effect;
    OfxPropertySetHandle first = nullptr;
    OfxPropertySetHandle second = nullptr;
    EXPECT_EQ(effectSuiteSuite().clipDefine(effectSuiteHandle(effect), "Output", &first), kOfxStatOK);
    EXPECT_EQ(effectSuiteSuite().clipDefine(effectSuiteHandle(effect), "Output", &second), kOfxStatOK);
    EXPECT_EQ(first, second);
    ASSERT_EQ(effect.clips.size(), 1u);
    Clip& clip = *effect.clips[0];
    EXPECT_TRUE(clip.output);
    EXPECT_EQ(clip.owner, &effect);
    // An empty property differs from an absent one, but dimension gives 0 for both; has tells them
    // apart.
    EXPECT_TRUE(clip.properties.has("OfxImageEffectPropSupportedComponents"));
    EXPECT_EQ(clip.properties.dimension("OfxImageEffectPropSupportedComponents"), 0);
    EXPECT_EQ(clip.properties.str("OfxImageClipPropFieldExtraction", 0), "OfxFieldDoubled");

    OfxImageClipHandle found = nullptr;
    EXPECT_EQ(effectSuiteSuite().clipGetHandle(effectSuiteHandle(effect), "Output", &found, nullptr), kOfxStatOK);
    EXPECT_EQ(found, effectSuiteHandle(clip));
    // A lookup does not define the clip it misses.
    EXPECT_EQ(effectSuiteSuite().clipGetHandle(effectSuiteHandle(effect), "Source", &found, nullptr),
              kOfxStatErrBadHandle);
    EXPECT_EQ(effectSuiteSuite().clipDefine(nullptr, "Source", nullptr), kOfxStatErrBadHandle);
    EXPECT_EQ(effectSuiteSuite().clipDefine(effectSuiteHandle(effect), nullptr, nullptr), kOfxStatErrBadHandle);

    OfxPropertySetHandle own = nullptr;
    OfxParamSetHandle set = nullptr;
    EXPECT_EQ(effectSuiteSuite().getPropertySet(effectSuiteHandle(effect), &own), kOfxStatOK);
    // The effect's address doubles as its property set handle, which works because its properties
    // lie at the same address.
    EXPECT_EQ(own, reinterpret_cast<OfxPropertySetHandle>(&effect));
    EXPECT_EQ(effectSuiteSuite().getParamSet(effectSuiteHandle(effect), &set), kOfxStatOK);
    EXPECT_EQ(set, reinterpret_cast<OfxParamSetHandle>(&effect.params));
    EXPECT_EQ(effectSuiteSuite().getPropertySet(nullptr, &own), kOfxStatErrBadHandle);
    EXPECT_EQ(effectSuiteSuite().clipGetPropertySet(nullptr, &own), kOfxStatErrBadHandle);
}

TEST(OfxEffectSuite, SourceImagesTakeTheContentRectangleAndTheRenderTime) {
    Rendering r;
    const PropertySet now = r.get("Source", 12);
    EXPECT_EQ(now.str("OfxPropType", 0), "OfxTypeImage");
    EXPECT_EQ(bounds(now), "10 20 40 60");
    EXPECT_EQ(now.str("OfxImagePropRegionOfDefinition", 2), "40");
    // Row bytes follow the content width and not the 200 pixels of the texture: 30 pixels of 16
    // bytes are 480.
    EXPECT_EQ(now.num("OfxImagePropRowBytes", 0, 0), 30 * 16);
    EXPECT_EQ(now.str("OfxImageEffectPropRenderScale", 1), "0.500000");
    EXPECT_EQ(std::get<void*>(now.values.at("OfxImagePropData")[0]), r.source);
    EXPECT_EQ(now.str("OfxImagePropUniqueIdentifier", 0), "Source@12.000000");

    // Within 1e-6 of the render time: the render's own source, no fetch.
    EXPECT_EQ(std::get<void*>(r.get("Source", 12 + 1e-7).values.at("OfxImagePropData")[0]), r.source);
    EXPECT_EQ(r.fetches, 0);
    // Another time the fetcher has.
    const PropertySet before = r.get("Source", 11);
    EXPECT_EQ(std::get<void*>(before.values.at("OfxImagePropData")[0]), r.earlier);
    EXPECT_EQ(bounds(before), "10 20 40 60");
    // A time it lacks falls back to the render's source.
    const PropertySet missing = r.get("Source", 3.25);
    EXPECT_EQ(std::get<void*>(missing.values.at("OfxImagePropData")[0]), r.source);
    EXPECT_EQ(missing.str("OfxImagePropUniqueIdentifier", 0), "Source@3.250000");
    // One fetch for time 11 and one for 3.25; the two reads at the render time added none.
    EXPECT_EQ(r.fetches, 2);

    // Without a content rectangle the whole texture.
    r.render.content = {};
    EXPECT_EQ(bounds(r.get("Source", 12)), "0 0 200 100");
}

TEST(OfxEffectSuite, OutputAndOtherClipImages) {
    Rendering r;
    const PropertySet whole = r.get("Output", 12);
    EXPECT_EQ(bounds(whole), "0 0 200 100");
    EXPECT_EQ(std::get<void*>(whole.values.at("OfxImagePropData")[0]), r.output);
    r.render.renderWindow = {4, 5, 6, 7};
    const PropertySet window = r.get("Output", 12);
    // The window is also x, y, width and height, so it ends at 4 + 6 = 10 and 5 + 7 = 12.
    EXPECT_EQ(bounds(window), "4 5 10 12");
    EXPECT_EQ(window.num("OfxImagePropRowBytes", 0, 0), 6 * 16);

    // Another input: no clip fetcher answers 1 and leaves the output null.
    OfxStatus status = kOfxStatOK;
    EXPECT_TRUE(r.get("Matte", 12, &status).values.empty());
    EXPECT_EQ(status, kOfxStatFailed);
    std::string asked;
    // Clips other than Source and Output are asked for by name here, so the fetcher must be set
    // before such a clip has an image.
    r.render.clipFetcher = [&](const std::string& clip) -> void* {
        asked = clip;
        return r.matte;
    };
    // The whole picture of the other input: bounds and row bytes agree with it.
    const PropertySet matte = r.get("Matte", 12);
    EXPECT_EQ(asked, "Matte");
    EXPECT_EQ(bounds(matte), "0 0 200 100");
    EXPECT_EQ(matte.num("OfxImagePropRowBytes", 0, 0), 200 * 16);
    EXPECT_EQ(std::get<void*>(matte.values.at("OfxImagePropData")[0]), r.matte);

    // A missing picture, and no render at all, answer 1.
    r.render.output = nullptr;
    EXPECT_TRUE(r.get("Output", 12, &status).values.empty());
    EXPECT_EQ(status, kOfxStatFailed);
    r.effect.pictures = nullptr;
    // Starts as some address other than null, so the check below proves that a failed call clears
    // the handle.
    OfxPropertySetHandle h = reinterpret_cast<OfxPropertySetHandle>(&r);
    EXPECT_EQ(effectSuiteSuite().clipGetImage(effectSuiteHandle(r.clip("Source")), 12, nullptr, &h), kOfxStatFailed);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(effectSuiteSuite().clipGetImage(nullptr, 12, nullptr, &h), kOfxStatErrBadHandle);
    EXPECT_EQ(effectSuiteSuite().clipReleaseImage(nullptr), kOfxStatOK);
}

TEST(OfxEffectSuite, RegionOfDefinitionInAndOutsideARender) {
    Rendering r;
    const auto region = [&r](const char* clip) {
        // Filled with -1 so that a coordinate the suite leaves unwritten shows up in the text.
        OfxRectD rect{-1, -1, -1, -1};
        EXPECT_EQ(effectSuiteSuite().clipGetRegionOfDefinition(effectSuiteHandle(r.clip(clip)), 0, &rect), kOfxStatOK);
        return std::to_string(rect.x1) + " " + std::to_string(rect.y1) + " " + std::to_string(rect.x2) + " " +
               std::to_string(rect.y2);
    };
    // Regions are in full-size coordinates, so render pixels are divided by the scale of 0.5: 100
    // by 50 becomes 200 by 100, and the content corners 10 20 and 40 60 become 20 40 and 80 120.
    r.render.width = 100;
    r.render.height = 50;
    EXPECT_EQ(region("Output"), "0.000000 0.000000 200.000000 100.000000");
    EXPECT_EQ(region("Source"), "20.000000 40.000000 80.000000 120.000000");
    // With no render attached the region is the project size, for Source as well as Output, and
    // 1920 by 1080 while that property is unset.
    r.effect.pictures = nullptr;
    EXPECT_EQ(region("Source"), "0.000000 0.000000 1920.000000 1080.000000");
    r.effect.properties.set("OfxImageEffectPropProjectSize", {640.0, 360.0});
    EXPECT_EQ(region("Output"), "0.000000 0.000000 640.000000 360.000000");
    OfxRectD rect{};
    EXPECT_EQ(effectSuiteSuite().clipGetRegionOfDefinition(nullptr, 0, &rect), kOfxStatErrBadHandle);
}

// Locking hands back the handle itself, so the block's address serves as both handle and data. A
// request for zero bytes must still give a block that can be written to.
TEST(OfxEffectSuite, ImageMemoryIsItsOwnHandle) {
    OfxImageMemoryHandle memory = nullptr;
    EXPECT_EQ(effectSuiteSuite().imageMemoryAlloc(nullptr, 0, &memory), kOfxStatOK);
    ASSERT_NE(memory, nullptr);
    void* data = nullptr;
    EXPECT_EQ(effectSuiteSuite().imageMemoryLock(memory, &data), kOfxStatOK);
    EXPECT_EQ(data, static_cast<void*>(memory));
    *static_cast<char*>(data) = 1;  // the one byte of a zero-byte block
    EXPECT_EQ(effectSuiteSuite().imageMemoryUnlock(memory), kOfxStatOK);
    EXPECT_EQ(effectSuiteSuite().imageMemoryFree(memory), kOfxStatOK);
    // Zero means carry on; a plug-in that polls this stops at any other answer.
    EXPECT_EQ(effectSuiteSuite().abort(nullptr), 0);
}

}  // namespace
}  // namespace oxle::ofx::detail
