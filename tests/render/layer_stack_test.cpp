/*
 * Builds small scenes in memory, or loads one project, draws them through Renderer and checks
 * single pixels along with what the effects and the 3D engine were asked to do. Fake effects log
 * their calls into a vector owned by the test, and a recording engine stands in for the 3D one, so
 * a test sees both the picture and the path taken to it. The cases cover adjustment layers, runs
 * of 3D layers, collapsing of nested compositions, effect padding and frame averaging. Loops over
 * cases build a new Renderer for each when they draw, so surfaces, calls and completeness flags
 * cannot leak from one case to the next.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "canvas/blend.h"
#include "core/eval/scene_eval.h"
#include "core/file/project_file.h"
#include "gpu/textures.h"
#include "render/render_fixture.h"
#include "render/renderer.h"

namespace oxle::render {
namespace {

using namespace testing;
using gpu::Float4;

const Float4 kRed{1, 0, 0, 1};
const Float4 kGreen{0, 1, 0, 1};
const Float4 kBlue{0, 0, 1, 1};
const Float4 kNone{0, 0, 0, 0};

// An effect run that maps every texel of the source into the destination.
std::function<void(const gpu::Texture&, const gpu::Texture&)> perTexel(Float4 (*fn)(Float4)) {
    // The size comes from the source alone, so the destination must be at least as large. Both
    // textures are read as rows of Float4; another texel format would be misread.
    return [fn](const gpu::Texture& source, const gpu::Texture& destination) {
        for (std::uint32_t y = 0; y < source.height(); ++y) {
            const Float4* s = source.row<Float4>(y);
            Float4* d = destination.row<Float4>(y);
            for (std::uint32_t x = 0; x < source.width(); ++x) d[x] = fn(s[x]);
        }
    };
}

// Alpha stays as it is. Red becomes blue and green is unchanged, so a second application restores
// the input.
Float4 swapRedBlue(Float4 p) { return {p.z, p.y, p.x, p.w}; }
Float4 dropRed(Float4 p) { return {0, p.y, p.z, p.w}; }

// Registers "test.swap" (red and blue exchanged) and "test.dropRed".
void addColourEffects(Renderer& r, std::vector<EncodeCall>* calls = nullptr) {
    // Only test.swap gets the call list. A count taken from `calls` therefore leaves out runs of
    // test.dropRed.
    FakeEffect* swap = addFake(r, "test.swap");
    swap->run = perTexel(swapRedBlue);
    swap->calls = calls;
    addFake(r, "test.dropRed")->run = perTexel(dropRed);
}

// An adjustment layer of a w x h composition: its content space centred on
// the composition, scaled by `scale` about the centre and moved by (dx, dy).
core::SceneLayer adjustmentOf(int w, int h, std::vector<std::string> effects, double opacity = 1, double dx = 0,
                              double dy = 0, double scale = 1) {
    core::SceneLayer layer;
    // The kind stays null, and a plain null is skipped when drawing; the adjustment flag is what
    // makes the layer act on the picture below.
    layer.kind = core::SceneKind::null;
    layer.adjustment = true;
    // Dividing by 2.0 keeps the half unit of an odd size, where integer division would shift the
    // centre.
    layer.origin = {-w / 2.0, -h / 2.0};
    layer.size = {double(w), double(h)};
    // Row-major 3 x 3 matrix with the translation in the third column. With w = 16, scale 0.5 and
    // dx 0, content x -8 to 8 lands on composition x 4 to 12; with scale 1 and dx 1 it lands on 1
    // to 17.
    layer.matrix.m = {scale, 0, w / 2.0 + dx, 0, scale, h / 2.0 + dy, 0, 0, 1};
    layer.flatMatrix = layer.matrix;
    layer.opacity = opacity;
    for (const std::string& id : effects) layer.effects.push_back(effectOf(id));
    return layer;
}

core::SceneLayer threeD(core::SceneLayer layer) {
    layer.threeD = true;
    return layer;
}

// Scene colours for building layers, next to the Float4 values expected in pixels. Channels of 0
// and 1 are the same in encoded and linear form, so the two sets compare directly; other colours
// need linearOf.
const core::Color kRedColor{1, 0, 0, 1};
const core::Color kGreenColor{0, 1, 0, 1};
const core::Color kWhiteColor{1, 1, 1, 1};

// The project oxle-render draws: an inverting adjustment layer scaled to 60 %
// and moved towards the bottom right, over a green ground, an orange square
// and a blue bar.
TEST(LayerStack, TheAdjustmentFixtureInvertsOnlyInsideTheLayer) {
    core::Project project;
    std::string error;
    // The build has to define OXLE_SOURCE_DIR as the source root, since the fixture is read from
    // the source tree at run time.
    ASSERT_TRUE(core::loadProject(std::string(OXLE_SOURCE_DIR) + "/tests/data/render/adjustment.oxle", project, &error))
        << error;
    const core::SceneFrame frame = core::evaluate(project, core::ObjectId{1}, core::Time{});
    ASSERT_EQ(frame.layers.size(), 4u);
    Renderer r(context());
    View view = viewOf(480, 270);
    view.drawBackground = true;
    const canvas::Image image = r.render(frame, view);
    EXPECT_TRUE(r.frameComplete());
    expectPixel(image, 100, 50, linearOf({1, 0.55, 0.1, 1}), 1e-5f);  // outside: unchanged
    expectPixel(image, 20, 250, linearOf({0.2, 0.7, 0.35, 1}), 1e-5f);
    // Orange starts with red 1 and blue 0.1, so inversion must leave little red and much blue. The
    // loose bounds check the direction of the change and not an exact colour.
    const Float4 inverted = image.base.at(220, 150);  // inside the layer and the square
    EXPECT_GT(inverted.z, 0.3f);                      // orange has 0.1
    EXPECT_LT(inverted.x, 0.1f);
}

TEST(LayerStack, WithoutAdjustmentOr3DEveryLayerIsDrawnInOrderAndNullsAreSkipped) {
    Renderer r(context());
    std::vector<EncodeCall> calls;
    addFake(r, "test.probe")->calls = &calls;
    // A full-size white solid turned into a null, with a probe effect on it. If it were drawn by
    // mistake, (3, 3) would turn white and the probe would log a call, so both checks below would
    // notice.
    core::SceneLayer null = solid(0, 0, 8, 8, {1, 1, 1, 1});
    null.kind = core::SceneKind::null;
    null.effects.push_back(effectOf("test.probe"));
    const core::SceneFrame frame = frameOf(
        8, 8, {solid(0, 0, 8, 8, kRedColor), solid(2, 2, 4, 4, kGreenColor), null, solid(4, 4, 4, 4, {0, 0, 1, 1})});
    const canvas::Image image = r.render(frame, viewOf(8, 8));
    expectPixel(image, 0, 0, kRed);
    expectPixel(image, 3, 3, kGreen);
    expectPixel(image, 5, 5, kBlue);  // the last layer over the middle one
    EXPECT_TRUE(calls.empty());       // the null was never drawn
    EXPECT_TRUE(r.nestedSurfaces().empty());
}

// One row of the table below: the adjustment layer's settings, the two pixels expected and the
// work the renderer may do for them.
struct AdjustmentCase {
    const char* name;
    std::vector<std::string> effects;
    double opacity;
    double dx, scale;
    Float4 inside;   // (6, 6), under the adjustment layer
    Float4 outside;  // (0, 6): outside the layer when moved, under it otherwise
    bool split;      // drawn through the composition-aligned picture
    // Runs of test.swap only. The unknown effect has no fake behind it and so counts as 0.
    int encodes;
};

// Red below, the adjustment layer, a green square above at (12, 12).
TEST(LayerStack, AdjustmentLayersChangeThePictureBelowInsideTheirRectangle) {
    // The expected half-way colour comes from the canvas blend itself, because a crossfade of
    // encoded values is not the plain average of the linear ones.
    const Float4 half = canvas::blendPixel(canvas::gammaMix(0.5f), kBlue, kRed);
    const AdjustmentCase cases[] = {
        {"untransformed, applied in place", {"test.swap"}, 1, 0, 1, kBlue, kBlue, false, 1},
        {"moved by one pixel", {"test.swap"}, 1, 1, 1, kBlue, kRed, true, 1},
        {"scaled to half about the centre", {"test.swap"}, 1, 0, 0.5, kBlue, kRed, true, 1},
        {"opacity 0", {"test.swap"}, 0, 0, 1, kRed, kRed, false, 0},
        {"opacity 0, moved", {"test.swap"}, 0, 1, 1, kRed, kRed, false, 0},
        {"opacity 0.5 crossfades encoded values", {"test.swap"}, 0.5, 0, 1, half, half, false, 1},
        {"opacity 0.5, moved", {"test.swap"}, 0.5, 1, 1, half, kRed, true, 1},
        {"no known effect", {"nobody.knows"}, 1, 0, 1, kRed, kRed, false, 0},
        {"no known effect, moved", {"nobody.knows"}, 1, 1, 1, kRed, kRed, true, 0},
    };
    for (const AdjustmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new renderer for each case, so that nestedSurfaces() and the call count describe this
        // case alone.
        Renderer r(context());
        std::vector<EncodeCall> calls;
        addColourEffects(r, &calls);
        const core::SceneFrame frame =
            frameOf(16, 16,
                    {solid(0, 0, 16, 16, kRedColor), adjustmentOf(16, 16, c.effects, c.opacity, c.dx, 0, c.scale),
                     solid(12, 12, 4, 4, kGreenColor)});
        const canvas::Image image = r.render(frame, viewOf(16, 16));
        expectPixel(image, 6, 6, c.inside, 1e-5f);
        expectPixel(image, 0, 6, c.outside, 1e-5f);
        expectPixel(image, 13, 13, kGreen);  // drawn over the result
        // The split path takes two surfaces even when no effect is known, as in the last row,
        // while opacity 0 takes none because the layer is left out before any work is done.
        EXPECT_EQ(r.nestedSurfaces().size(), c.split ? 2u : 0u);
        EXPECT_EQ(int(calls.size()), c.encodes);
    }
}

TEST(LayerStack, AMovedAdjustmentLayerWorksInItsOwnSpaceAtTheViewsScale) {
    Renderer r(context());
    std::vector<EncodeCall> calls;
    addColourEffects(r, &calls);
    // With dx = 1 the layer covers composition x 1 to 17, one unit past the right edge of the
    // 16-unit frame.
    const core::SceneFrame frame =
        frameOf(16, 16, {solid(0, 0, 16, 16, kRedColor), adjustmentOf(16, 16, {"test.swap"}, 1, 1, 0)});
    View view = viewOf(32, 32);
    view.transform = {2, 0, 0, 2, 0, 0};
    const canvas::Image image = r.render(frame, view);
    ASSERT_EQ(calls.size(), 1u);
    // What the target shows of the layer: composition x 1 to 16 (the part
    // past the right edge is cut), all of y, at two pixels a unit.
    EXPECT_EQ(calls[0].width, 30);
    EXPECT_EQ(calls[0].height, 32);
    EXPECT_DOUBLE_EQ(calls[0].scale, 2);
    // The layer's left edge, composition x = 1, falls at target x = 2: pixel 1 is still the red
    // below and pixel 2 the first one swapped.
    expectPixel(image, 1, 10, kRed, 1e-5f);
    expectPixel(image, 2, 10, kBlue, 1e-5f);
    expectPixel(image, 31, 31, kBlue, 1e-5f);
}

// Under a view that doubles the composition and moves it by (4, 6), the
// region worked on is the composition's place in the target.
TEST(LayerStack, AdjustmentEffectsSeeTheCompositionAsTheirContent) {
    Renderer r(context());
    std::vector<EncodeCall> calls;
    FakeEffect* fake = addFake(r, "test.content");
    fake->calls = &calls;
    fake->contentRect = true;
    core::SceneLayer adjustment = adjustmentOf(16, 16, {"test.content"});
    // An effect input is itself a layer, here a 2 x 2 white square at the composition's origin.
    // The size differs from the region's so that its scale and position can be read back from the
    // pixels.
    adjustment.effects[0].inputs.emplace_back("input",
                                              std::make_shared<core::SceneLayer>(solid(0, 0, 2, 2, kWhiteColor)));
    View view = viewOf(40, 40);
    // The composition fills target x 4 to 36 and y 6 to 38, which lies wholly inside the 40 x 40
    // target, so the region is the full 32 x 32 pixels.
    view.transform = {2, 0, 0, 2, 4, 6};
    r.render(frameOf(16, 16, {solid(0, 0, 16, 16, kRedColor), adjustment}), view);
    ASSERT_EQ(calls.size(), 1u);
    const core::SceneEffect& seen = calls[0].effect;
    EXPECT_EQ(calls[0].width, 32);
    EXPECT_EQ(calls[0].height, 32);
    // Maps the layer's centred space to region pixels: 2 * -8 + 16 = 0 and 2 * 8 + 16 = 32. The
    // view's offset (4, 6) is absent because the region starts at the composition's corner, not
    // the target's.
    EXPECT_EQ(seen.placement, (core::Affine2{2, 0, 0, 2, 16, 16}));
    EXPECT_EQ(seen.renderPoint.x, 16);
    EXPECT_EQ(seen.renderPoint.y, 16);
    // Left, top, width and height in the layer's centred units, not in pixels.
    EXPECT_EQ(seen.renderRect, (std::array<double, 4>{-8, -8, 16, 16}));
    EXPECT_TRUE(seen.renderFlags[0]);  // a picture
    EXPECT_TRUE(seen.renderFlags[1]);  // the whole frame
    // The input layer drawn in the region's pixels: composition (0, 0, 2, 2)
    // at the region's top-left, two pixels a unit.
    ASSERT_EQ(calls[0].inputPixels.size(), 32u * 32 * 4);
    // The index is (y * width + x) * 4, plus 3 for alpha. The square covers region pixels 0 to 3
    // both ways, so (3, 3) is its last opaque pixel and (4, 4) the first empty one.
    EXPECT_EQ(calls[0].inputPixels[(3 * 32 + 3) * 4 + 3], 1.0f);
    EXPECT_EQ(calls[0].inputPixels[(4 * 32 + 4) * 4 + 3], 0.0f);
}

TEST(LayerStack, TwoAdjustmentLayersApplyInOrder) {
    // The two orders end in different colours, so a swapped order of application cannot pass.
    const std::pair<std::vector<std::string>, Float4> cases[] = {
        {{"test.swap", "test.dropRed"}, kBlue},         // red -> blue -> blue
        {{"test.dropRed", "test.swap"}, {0, 0, 0, 1}},  // red -> black -> black
    };
    for (const auto& [order, want] : cases) {
        SCOPED_TRACE(order[0]);
        Renderer r(context());
        addColourEffects(r);
        const core::SceneFrame frame = frameOf(
            8, 8, {solid(0, 0, 8, 8, kRedColor), adjustmentOf(8, 8, {order[0]}), adjustmentOf(8, 8, {order[1]})});
        expectPixel(r.render(frame, viewOf(8, 8)), 4, 4, want, 1e-5f);
    }
}

// Hands back a picture it was given and records what reached it.
class RecordingEngine : public Engine3D {
public:
    // The run holds pointers into the frame passed to render, so a recorded call may be inspected
    // only while that frame is alive.
    struct Call {
        std::vector<const core::SceneLayer*> run;
        int renderWidth, renderHeight, displayWidth, displayHeight;
        bool interactive;
    };
    using Engine3D::Engine3D;
    canvas::Image render(const std::vector<const core::SceneLayer*>& run, const core::SceneFrame&, int renderWidth,
                         int renderHeight, bool interactive, const Callbacks&, int displayWidth,
                         int displayHeight) override {
        calls.push_back({run, renderWidth, renderHeight, displayWidth, displayHeight, interactive});
        // Without a picture function the engine returns a null image, and the renderer has to cope
        // with that. The picture is made at the display size, not the render size.
        return picture ? picture(displayWidth, displayHeight) : canvas::Image{};
    }
    bool progressive() const override { return refining; }

    std::vector<Call> calls;
    std::function<canvas::Image(int, int)> picture;
    bool refining = false;
};

RecordingEngine* recordingEngine(Renderer& r) {
    auto engine = std::make_unique<RecordingEngine>(context());
    // The raw pointer is taken before ownership moves to the renderer. It is valid only while the
    // renderer keeps this engine.
    RecordingEngine* recorder = engine.get();
    r.setEngine3DForTests(std::move(engine));
    return recorder;
}

// A picture whose texel (x, y) is blue on even x + y and white on odd.
canvas::Image checker(int w, int h) {
    // Neighbouring texels differ fully, so any resampling or half-pixel shift would mix blue and
    // white and show up in the pixel checks.
    gpu::Texture t = gpu::createWorkTexture(context(), w, h, "test-3d");
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) t.row<Float4>(std::uint32_t(y))[x] = (x + y) % 2 ? Float4{1, 1, 1, 1} : kBlue;
    return canvas::imageOf(gpu::wrapAsImage(context(), t));
}

TEST(LayerStack, ThreeDLayersBetweenTwoDLayersReachTheEngineAsOneRun) {
    Renderer r(context());
    RecordingEngine* engine = recordingEngine(r);
    engine->picture = checker;
    // A 3D null in the middle of the run: it must be left out without splitting the run in two.
    core::SceneLayer null = threeD(solid(0, 0, 16, 16, kWhiteColor));
    null.kind = core::SceneKind::null;
    const core::SceneFrame frame = frameOf(16, 16,
                                           {solid(0, 0, 16, 16, kRedColor), threeD(solid(0, 0, 4, 4, kWhiteColor)),
                                            null, threeD(solid(4, 0, 4, 4, kWhiteColor)),
                                            threeD(solid(8, 0, 4, 4, kWhiteColor)), solid(0, 0, 4, 4, kGreenColor)});
    View view = viewOf(16, 16);
    // Scale 0.5 turns the 16-unit composition into an 8 x 8 picture, and the offset 3.4 rounds to
    // 3, so the picture's texel (0, 0) belongs at target (3, 2).
    view.transform = {0.5, 0, 0, 0.5, 3.4, 2};
    view.interactive = false;
    const canvas::Image image = r.render(frame, view);
    ASSERT_EQ(engine->calls.size(), 1u);
    const RecordingEngine::Call& call = engine->calls[0];
    // Compared by address: the engine must be given the frame's own layers, in order, not copies
    // of them.
    const std::vector<const core::SceneLayer*> run{&frame.layers[1], &frame.layers[3], &frame.layers[4]};
    EXPECT_EQ(call.run, run);
    EXPECT_FALSE(call.interactive);
    EXPECT_EQ(call.displayWidth, 8);
    EXPECT_EQ(call.displayHeight, 8);
    EXPECT_TRUE(r.frameComplete());
    // Placed without resampling at the rounded offset, between the layers.
    expectPixel(image, 4, 3, kGreen);
    // Target (6, 5) is texel (3, 3), an even sum and so blue; (7, 5) is texel (4, 3), odd and
    // white; (10, 9) is the last texel, (7, 7).
    expectPixel(image, 6, 5, kBlue, 1e-5f);
    expectPixel(image, 7, 5, {1, 1, 1, 1}, 1e-5f);
    expectPixel(image, 10, 9, kBlue, 1e-5f);

    // Same frame and view again; the only difference is that the engine now reports itself as
    // progressive.
    engine->refining = true;
    r.render(frame, view);
    EXPECT_FALSE(r.frameComplete());  // a picture still being refined
}

TEST(LayerStack, ThreeDRunsOfTheFlatEngineNeverReachThe3DEngine) {
    Renderer r(context());
    RecordingEngine* engine = recordingEngine(r);
    core::SceneFrame frame = frameOf(8, 8, {solid(0, 0, 8, 8, kRedColor), threeD(solid(0, 0, 4, 4, kWhiteColor))});
    // This value selects the flat engine for the frame. The 3D layer is then not painted either:
    // (1, 1) lies under the white square but stays red.
    frame.renderer.engine = 2;
    expectPixel(r.render(frame, viewOf(8, 8)), 1, 1, kRed);
    EXPECT_TRUE(engine->calls.empty());
}

// The display size is the composition times the view's scale, held to at least 0.02 and to 4096 on
// the longer side. The render size uses the larger of that scale and the resolution, except in the
// space view, which uses the shown scale alone. Half view at resolution 0.25 thus renders 200 *
// 0.5 = 100 wide, not 50.
struct SizeCase {
    const char* name;
    int w, h;
    double scale, resolution;
    bool spaceView;
    int displayW, displayH, renderW, renderH;
};

TEST(LayerStack, The3DEngineRendersAtTheResolutionAndDeliversAtTheShownSize) {
    const SizeCase cases[] = {
        {"half view, full resolution", 200, 100, 0.5, 1, false, 100, 50, 200, 100},
        {"half view in the space view", 200, 100, 0.5, 1, true, 100, 50, 100, 50},
        {"half view, quarter resolution", 200, 100, 0.5, 0.25, false, 100, 50, 100, 50},
        {"enlarged", 200, 100, 3, 1, false, 600, 300, 600, 300},
        {"tiny view: at least 0.02", 200, 100, 0.001, 0.001, false, 4, 2, 4, 2},
        {"tiny view, full resolution", 200, 100, 0.001, 1, false, 4, 2, 200, 100},
        {"at most 4096 on the longer side", 8192, 100, 1, 1, false, 4096, 50, 4096, 50},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.name);
        Renderer r(context());
        RecordingEngine* engine = recordingEngine(r);
        core::SceneFrame frame = frameOf(c.w, c.h, {threeD(solid(0, 0, 10, 10, kWhiteColor))});
        frame.spaceView = c.spaceView;
        // The target is 16 x 16 in every case, so the expected sizes can come only from the
        // composition, the scale and the resolution.
        View view = viewOf(16, 16);
        view.transform = {c.scale, 0, 0, c.scale, 0, 0};
        view.resolution = c.resolution;
        r.render(frame, view);
        ASSERT_EQ(engine->calls.size(), 1u);
        const RecordingEngine::Call& call = engine->calls[0];
        EXPECT_EQ(call.displayWidth, c.displayW);
        EXPECT_EQ(call.displayHeight, c.displayH);
        EXPECT_EQ(call.renderWidth, c.renderW);
        EXPECT_EQ(call.renderHeight, c.renderH);
    }
}

TEST(LayerStack, AViewThatIsNotANumberDrawsNothingAndStaysSound) {
    Renderer r(context());
    // No picture is set, so the engine also hands back a null image here.
    RecordingEngine* engine = recordingEngine(r);
    addColourEffects(r);
    const core::SceneFrame frame =
        frameOf(16, 16,
                {solid(0, 0, 16, 16, kRedColor), threeD(solid(0, 0, 4, 4, kWhiteColor)),
                 adjustmentOf(16, 16, {"test.swap"}, 0.5, 1), adjustmentOf(16, 16, {"test.swap"})});
    View view = viewOf(16, 16);
    // Comparisons with NaN are false, so sizes and regions derived from this scale can slip
    // through ordinary range checks. The 3D run and both adjustment paths, moved and in place, are
    // in the frame to exercise each of those derivations.
    view.transform = {std::nan(""), 0, 0, 1, 0, 0};
    const canvas::Image image = r.render(frame, view);
    ASSERT_TRUE(image);
    ASSERT_EQ(engine->calls.size(), 1u);
    // The size passed on must still be a usable one, even though nothing will be visible.
    EXPECT_GE(engine->calls[0].displayWidth, 1);
    expectPixel(image, 8, 8, kNone);
}

// A 10 x 10 composition whose left half is a white solid, nested at (5, 5).
core::SceneLayer nestedHalf() {
    core::SceneLayer layer;
    layer.kind = core::SceneKind::precomp;
    layer.size = {10, 10};
    // The white half covers x 5 to 10 and y 5 to 15 of the parent.
    layer.matrix.m = {1, 0, 5, 0, 1, 5, 0, 0, 1};
    layer.flatMatrix = layer.matrix;
    layer.precomp = std::make_shared<core::SceneFrame>(frameOf(10, 10, {solid(0, 0, 5, 10, kWhiteColor)}));
    return layer;
}

TEST(LayerStack, ASimpleNestedCompositionIsDrawnCollapsedAndStaysSharpWhenZoomed) {
    Renderer r(context());
    View view = viewOf(160, 160);
    // At eight pixels a unit the white half spans target x 40 to 80. Hard edges at exactly 40 and
    // 80 show that it was drawn at the target's resolution; a picture made at composition size and
    // then enlarged would have soft ones.
    view.transform = {8, 0, 0, 8, 0, 0};
    const canvas::Image image = r.render(frameOf(20, 20, {nestedHalf()}), view);
    expectPixel(image, 39, 60, kNone);
    expectPixel(image, 40, 60, {1, 1, 1, 1});
    expectPixel(image, 79, 60, {1, 1, 1, 1});
    expectPixel(image, 80, 60, kNone);
    EXPECT_TRUE(r.nestedSurfaces().empty());
    EXPECT_TRUE(r.workTextures().empty());
}

TEST(LayerStack, EffectsStylesMattesCopiesAnd3DStopCollapsing) {
    Renderer r(context());
    addFake(r, "test.fx");
    // Starts from the collapsible layer and changes one thing, so a refusal can be blamed on that
    // change.
    auto with = [](std::function<void(core::SceneLayer&)> change) {
        core::SceneLayer layer = nestedHalf();
        change(layer);
        return layer;
    };
    // Replaces the nested frame's content instead, leaving the outer layer plain.
    auto nestedWith = [](core::SceneLayer inner) {
        core::SceneLayer layer = nestedHalf();
        layer.precomp = std::make_shared<core::SceneFrame>(frameOf(10, 10, {std::move(inner)}));
        return layer;
    };
    // Order matters: the check below expects the first two entries to collapse and all later ones
    // not to, so new cases that stop collapsing belong at the end.
    const std::pair<const char*, core::SceneLayer> cases[] = {
        {"plain", nestedHalf()},
        {"an unknown effect", with([](core::SceneLayer& l) { l.effects.push_back(effectOf("nobody.knows")); })},
        {"a known effect", with([](core::SceneLayer& l) { l.effects.push_back(effectOf("test.fx")); })},
        {"a layer style", with([](core::SceneLayer& l) { l.effects.push_back(effectOf("oxle.dropShadow")); })},
        {"a matte", with([](core::SceneLayer& l) {
             l.matte = std::make_shared<core::SceneLayer>(solid(0, 0, 5, 5, kWhiteColor));
         })},
        {"copies", with([](core::SceneLayer& l) { l.copies.emplace_back(); })},
        {"rig pins", with([](core::SceneLayer& l) { l.rig.pins.emplace_back(); })},
        {"itself 3D", with([](core::SceneLayer& l) { l.threeD = true; })},
        {"an adjustment layer", with([](core::SceneLayer& l) { l.adjustment = true; })},
        {"no nested frame", with([](core::SceneLayer& l) { l.precomp = nullptr; })},
        {"a 3D layer inside", nestedWith(threeD(solid(0, 0, 5, 5, kWhiteColor)))},
        {"an adjustment layer inside", nestedWith(adjustmentOf(10, 10, {}))},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].first);
        EXPECT_EQ(r.collapsible(cases[i].second), i < 2);
    }
}

// Nested compositions `levels` deep around a solid whose probe effect asks,
// while the solid is drawn, whether one more level would collapse.
TEST(LayerStack, TheNinthLevelOfNestingIsNotCollapsed) {
    // The two sides of the limit: with 7 levels around the solid one more would be the eighth and
    // may collapse, with 8 it would be the ninth and may not.
    for (const int levels : {7, 8}) {
        SCOPED_TRACE(levels);
        Renderer r(context());
        FakeEffect* probe = addFake(r, "test.probe");
        std::vector<bool> answers;
        const core::SceneLayer another = nestedHalf();
        // The answer depends on how deep the drawing currently is, so it has to be asked from
        // inside an effect run; asked before render, it would see no nesting.
        probe->run = [&](const gpu::Texture& s, const gpu::Texture& d) {
            answers.push_back(r.collapsible(another));
            // Passes the picture on unchanged. One copy of all rows is correct only if both
            // textures have the same row pitch.
            std::memcpy(d.data(), s.data(), s.rowPitch() * s.height());
        };
        core::SceneLayer inner = solid(0, 0, 4, 4, kWhiteColor);
        inner.effects.push_back(effectOf("test.probe"));
        for (int i = 0; i < levels; ++i) {
            core::SceneLayer outer = nestedHalf();
            // Identity keeps the solid at the origin at every depth. With the helper's offset of 5
            // a level, eight levels would push it 40 units away, outside the 10 x 10 frame.
            outer.matrix.m = {1, 0, 0, 0, 1, 0, 0, 0, 1};
            outer.precomp = std::make_shared<core::SceneFrame>(frameOf(10, 10, {std::move(inner)}));
            inner = std::move(outer);
        }
        const canvas::Image image = r.render(frameOf(10, 10, {inner}), viewOf(10, 10));
        expectPixel(image, 1, 1, {1, 1, 1, 1});  // every level drawn collapsed
        // Exactly one run, so the answer read below is the one given at full depth.
        ASSERT_EQ(answers.size(), 1u);
        EXPECT_EQ(answers[0], levels < 8);
    }
}

TEST(LayerStack, ALayerReachesPastItsRectangleByItsKnownEffectsPadding) {
    Renderer r(context());
    addFake(r, "test.pad")->pad = [](double scale) { return int(7 * scale); };
    core::SceneLayer layer = solid(0, 0, 10, 10, kWhiteColor);
    // A layer without effects still reaches 2 past its rectangle.
    EXPECT_DOUBLE_EQ(r.layerReach(layer), 2);
    layer.effects = {effectOf("test.pad"), effectOf("nobody.knows"), effectOf("test.pad")};
    // Paddings add up: 2 + 7 + 7 = 16. The unknown effect contributes nothing.
    EXPECT_DOUBLE_EQ(r.layerReach(layer), 16);
}

// Four frames of a white square at x = 0, 4, 8 and 12.
std::vector<core::SceneFrame> movingSquare() {
    std::vector<core::SceneFrame> frames;
    for (int i = 0; i < 4; ++i) frames.push_back(frameOf(16, 4, {solid(4 * i, 0, 4, 4, kWhiteColor)}));
    return frames;
}

TEST(LayerStack, AveragedFramesGiveAQuarterOfTheSquareAtEachPlace) {
    Renderer r(context());
    const canvas::Image image = r.renderAveraged(movingSquare(), viewOf(16, 4));
    ASSERT_TRUE(image);
    // One sample in each of the four places. Each is covered in one frame of four, and alpha is
    // averaged along with the colour, hence 0.25 in all channels.
    for (int x : {1, 6, 9, 15}) expectPixel(image, x, 2, {0.25f, 0.25f, 0.25f, 0.25f}, 1e-6f);
    EXPECT_TRUE(r.frameComplete());
    EXPECT_FALSE(r.frameIncomplete());
    // An empty list of frames gives a null image.
    EXPECT_FALSE(r.renderAveraged({}, viewOf(16, 4)));
}

TEST(LayerStack, OneIncompleteFrameMakesTheAverageIncomplete) {
    Renderer r(context());
    addFake(r, "test.placeholder")->markThread = true;
    std::vector<core::SceneFrame> frames = movingSquare();
    // Only the first frame is incomplete. The three after it are complete and must not reset the
    // flag for the whole average.
    frames[0].layers[0].effects.push_back(effectOf("test.placeholder"));
    ASSERT_TRUE(r.renderAveraged(frames, viewOf(16, 4)));
    EXPECT_FALSE(r.frameComplete());
    EXPECT_TRUE(r.frameIncomplete());
}

TEST(LayerStack, AnAverageOfFramesThatCannotBeRenderedIsNull) {
    Renderer r(context());
    const View tooWide = viewOf(20000, 4);  // wider than the device's textures
    EXPECT_FALSE(r.renderAveraged(movingSquare(), tooWide));
    // A list of a single frame has to fail in the same way as a longer one.
    EXPECT_FALSE(r.renderAveraged({movingSquare()[0]}, tooWide));
}

}  // namespace
}  // namespace oxle::render
