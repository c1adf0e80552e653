/*
 * Checks the colour picker against rendered pictures on the GPU fixture. startEyedropper stores a
 * snapshot in eyedropperPixels with its width, height and scale, and keeps the callbacks on the
 * application state. sampleComp then takes a point in composition coordinates, maps it through the
 * scale and averages the pixels around it by alpha, giving nothing when no visible pixel is there.
 * Tests that go through a start check eyedropperPick or the sample before using the result, since
 * a failed start leaves no callback; the weighting test writes the snapshot fields by hand
 * instead. The last two tests cover renderLayerPreview, which returns its own pixel buffer.
 */
#include "app/gpu_app_fixture.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <cmath>

namespace oxle::app::test {
namespace {

using Eyedropper = GpuAppTest;

// One step of an 8-bit channel, used both to write colours as codes and as the tolerance for
// rounding to a code.
constexpr double kByte = 1.0 / 255;

// Starts picking from the layer (0: the composition); the calls of each
// callback are counted.
struct Picker {
    int cancels = 0;
    void start(AppState& app, core::ObjectId layer = {}) {
        // The cancel callback captures this, so it counts on this very object and not on a copy of
        // it.
        app.startEyedropper([](core::Color) {}, "the colour", layer, false, [](core::Color) {}, [this] { ++cancels; });
    }
};

void expectColor(std::optional<core::Color> got, core::Color want, double tolerance) {
    // A fatal check in a helper returns from the helper only: it guards the dereferences below,
    // while the calling test goes on.
    ASSERT_TRUE(got);
    EXPECT_NEAR(got->r, want.r, tolerance);
    EXPECT_NEAR(got->g, want.g, tolerance);
    EXPECT_NEAR(got->b, want.b, tolerance);
    // A picked colour is expected opaque whatever the alpha of want, because alpha serves as a
    // weight and is not part of the result.
    EXPECT_EQ(got->a, 1);
}

TEST_F(Eyedropper, ALargeCompositionIsShotAt2048AndTheCornerUsesPixelsInside) {
    resize(4096, 2160, 30);
    app->addSolidLayer(comp, "Green", core::Color{0, 1, 0, 1}, core::Vec2{4096, 2160}, 0);
    Picker picker;
    picker.start(*app);
    ASSERT_TRUE(app->eyedropperPick) << app->statusText;
    EXPECT_EQ(app->statusText, "Move over the viewer to pick the colour, click to take it (Esc: back)");
    // The longer side is limited to 2048: 4096 × 0.5 = 2048 and 2160 × 0.5 = 1080.
    EXPECT_EQ(app->eyedropperWidth, 2048);
    EXPECT_EQ(app->eyedropperHeight, 1080);
    EXPECT_DOUBLE_EQ(app->eyedropperScale, 0.5);
    // The point maps to (2047.5, 1079.5), in the last pixel of the snapshot. Neighbours beyond the
    // edge must be left out of the average; counted as black they would darken the green.
    expectColor(app->sampleComp({4095, 2159}), {0, 1, 0, 1}, 1e-9);
    expectColor(app->sampleComp({0, 0}), {0, 1, 0, 1}, 1e-9);
    // Maps to (-5, -5), far enough out that no pixel of the neighbourhood lies inside.
    EXPECT_FALSE(app->sampleComp({-10, -10})) << "nothing inside";

    // A second start cancels the first once; Escape cancels the second.
    Picker second;
    second.start(*app);
    EXPECT_EQ(picker.cancels, 1);
    EXPECT_TRUE(app->eyedropperPick);
    // Aborting runs the callback held now, which is the second one. The first was replaced by the
    // second start, so its count stays at 1.
    app->abortEyedropper();
    EXPECT_EQ(second.cancels, 1);
    EXPECT_EQ(picker.cancels, 1);
    EXPECT_FALSE(app->eyedropperPick);
    EXPECT_TRUE(app->eyedropperPixels.empty());
    // The pixels are gone after the abort, so even a point well inside the composition has no
    // colour.
    EXPECT_FALSE(app->sampleComp({10, 10}));
}

TEST_F(Eyedropper, ColoursAreWeightedByTheirAlpha) {
    struct Case {
        const char* what;
        std::array<std::uint8_t, 4> pixel;
        std::optional<core::Color> want;
    };
    // The pixels hold straight alpha: grey 128 at alpha 128 must come back as 128/255.
    // Premultiplied reading would give 1, and multiplying by alpha once more about 0.25.
    const Case cases[] = {
        {"opaque red", {255, 0, 0, 255}, core::Color{1, 0, 0, 1}},
        {"translucent grey", {128, 128, 128, 128}, core::Color{128 * kByte, 128 * kByte, 128 * kByte, 1}},
        {"transparent", {255, 255, 255, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // No render takes place here. The nine equal pixels at scale 1 surround the sampled
        // centre, so the average is the pixel's own colour whatever neighbours are included.
        app->eyedropperWidth = 3;
        app->eyedropperHeight = 3;
        app->eyedropperScale = 1;
        app->eyedropperPixels.clear();
        for (int i = 0; i < 9; ++i)
            app->eyedropperPixels.insert(app->eyedropperPixels.end(), c.pixel.begin(), c.pixel.end());
        const std::optional<core::Color> got = app->sampleComp({1.5, 1.5});
        // With alpha 0 the weights add up to zero, so there is no colour to give, although the
        // pixels carry white codes.
        if (!c.want) {
            EXPECT_FALSE(got);
        } else {
            expectColor(got, *c.want, 1e-9);
        }
    }
    // White at alpha 1/4 beside black at alpha 3/4: a quarter of white.
    app->eyedropperWidth = 2;
    app->eyedropperHeight = 1;
    // The weights are 51 and 153, so white counts 51 / (51 + 153) = 0.25. A plain mean of the two
    // pixels would give 0.5.
    app->eyedropperPixels = {255, 255, 255, 51, 0, 0, 0, 153};
    expectColor(app->sampleComp({0, 0}), {0.25, 0.25, 0.25, 1}, 1e-9);
}

// Colour properties hold the sRGB codes the user chose, as the snapshot
// shows them: a colour picked from one solid and given to another solid is
// picked back from that one as the same codes.
TEST_F(Eyedropper, APickedColourGivenToAnotherSolidIsPickedBackTheSame) {
    // The first colour consists of whole 8-bit codes. In the second, 0.05 × 255 = 12.75 falls
    // between codes, so the first pick can differ from it by part of a step.
    const core::Color solids[] = {{0x20 * kByte, 0x50 * kByte, 0xC0 * kByte, 1}, {0.8, 0.2, 0.05, 1}};
    for (const core::Color solid : solids) {
        SCOPED_TRACE(solid.r);
        resize(64, 48, 30);
        const core::ObjectId first = app->addSolidLayer(comp, "First", solid, core::Vec2{64, 48}, 0);
        std::optional<core::Color> picked, hovered;
        app->startEyedropper([&](core::Color c) { picked = c; }, "the colour", first, false,
                             [&](core::Color c) { hovered = c; }, [] {});
        ASSERT_TRUE(app->eyedropperPick) << app->statusText;
        // What the viewer does on hover and on the click.
        const std::optional<core::Color> under = app->sampleComp({32, 24});
        ASSERT_TRUE(under);
        // Hover and pick are separate callbacks and calling one does not stand in for the other,
        // so both are called and both results are checked.
        app->eyedropperHover(*under);
        app->eyedropperPick(*under);
        // Picking does not end the session by itself here; it is ended before the next solid is
        // added and shot.
        app->cancelEyedropper();
        ASSERT_TRUE(picked && hovered);
        expectColor(picked, solid, kByte);
        expectColor(hovered, solid, kByte);

        const core::ObjectId second = app->addSolidLayer(comp, "Second", *picked, core::Vec2{64, 48}, 0);
        std::optional<core::Color> again;
        // An empty hover callback is passed, so this round calls the pick alone.
        app->startEyedropper([&](core::Color c) { again = c; }, "the colour", second, false, {}, [] {});
        ASSERT_TRUE(app->eyedropperPick) << app->statusText;
        app->eyedropperPick(*app->sampleComp({32, 24}));
        app->cancelEyedropper();
        // The picked colour already sits on a whole code and has nothing left to round, hence the
        // much tighter tolerance than for the first pick.
        expectColor(again, *picked, 1e-9);
    }
}

TEST_F(Eyedropper, NothingToPickFromWithoutAComposition) {
    app->activeComp = {};
    Picker picker;
    // A layer and the before-grade flag are passed on purpose: a start that fails must leave
    // neither on the application state. It also does not call cancel, as no pick had begun.
    app->startEyedropper([](core::Color) {}, "x", core::ObjectId{5}, true, {}, [&picker] { ++picker.cancels; });
    EXPECT_EQ(app->statusText, "Nothing to pick from");
    EXPECT_FALSE(app->eyedropperPick);
    EXPECT_FALSE(app->eyedropperCancel);
    EXPECT_EQ(app->eyedropperLayer, core::ObjectId{});
    EXPECT_FALSE(app->eyedropperBeforeGrade);
    EXPECT_EQ(picker.cancels, 0);
}

TEST_F(Eyedropper, AnAdjustmentLayerSamplesTheLayersBelowItAdjusted) {
    app->addSolidLayer(comp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{64, 48}, 0);
    // Index 0 is the top, so the order ends up Blue, Adjust, Red. Seen from Adjust, only Red lies
    // below.
    const core::ObjectId adjust = app->addAdjustmentLayer(comp, "Adjust", 0);
    ASSERT_NE(app->addEffect(comp, adjust, "oxle.invert"), core::ObjectId{});
    const core::ObjectId blue = app->addSolidLayer(comp, "Blue", core::Color{0, 0, 1, 1}, core::Vec2{64, 48}, 0);

    Picker picker;
    picker.start(*app, adjust);
    ASSERT_TRUE(app->eyedropperPick) << app->statusText;
    // Red (1, 0, 0) inverted is (0, 1, 1). Blue lies above the adjustment layer and must not show;
    // two code steps are allowed for the effect's rounding.
    expectColor(app->sampleComp({32, 24}), {0, 1, 1, 1}, 2 * kByte);
    picker.start(*app, blue);
    expectColor(app->sampleComp({32, 24}), {0, 0, 1, 1}, 1e-9);

    // The whole composition shows the blue on top.
    picker.start(*app);
    expectColor(app->sampleComp({32, 24}), {0, 0, 1, 1}, 1e-9);
}

TEST_F(Eyedropper, BeforeTheGradeTheLayersSaturationIsNeutral) {
    app->addSolidLayer(comp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{64, 48}, 0);
    const core::ObjectId grade = app->addAdjustmentLayer(comp, "Grade", 0);
    core::Layer& layer = app->project.comp(comp)->layers.front();
    // The layer is reached through front(), which holds only while insertion at index 0 puts it
    // first. No layer is added afterwards, so the reference stays valid.
    ASSERT_EQ(layer.id, grade);
    layer.grade.emplace();
    layer.grade->saturation = 0;
    // The distance between the largest and smallest channel: 0 for any grey, 1 for pure red.
    const auto spread = [](core::Color c) { return std::max({c.r, c.g, c.b}) - std::min({c.r, c.g, c.b}); };
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        // The second round starts while the first pick is still held with an empty cancel
        // callback, so a start must cope with having nothing to call.
        app->startEyedropper([](core::Color) {}, "x", grade, before, {}, {});
        const std::optional<core::Color> got = app->sampleComp({32, 24});
        ASSERT_TRUE(got) << app->statusText;
        if (before) {
            EXPECT_GT(spread(*got), 0.5) << "the red itself";
        } else {
            EXPECT_LT(spread(*got), 0.02) << "graded to grey";
        }
    }
    // Leaving out the grade is a matter of the snapshot; the layer in the project must come
    // through with its saturation still at 0.
    EXPECT_EQ(app->project.comp(comp)->layers.front().grade->saturation, 0) << "the project keeps its grade";
}

TEST_F(Eyedropper, ALayerPreviewKeepsTheCompositionsSizeAtMost) {
    const core::ObjectId red = app->addSolidLayer(comp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{64, 48}, 0);
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0, height = 0;
    // The limit of 1000 is above the composition's 64 × 48, so the picture is not enlarged.
    ASSERT_TRUE(app->renderLayerPreview(red, 1000, pixels, width, height));
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    ASSERT_EQ(pixels.size(), 64u * 48 * 4);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[3], 255);
    // The width is held to 16 and the height follows the aspect: 48 × 16 / 64 = 12.
    ASSERT_TRUE(app->renderLayerPreview(red, 16, pixels, width, height));
    EXPECT_EQ(width, 16);
    EXPECT_EQ(height, 12);
    EXPECT_FALSE(app->renderLayerPreview(core::ObjectId{999}, 16, pixels, width, height));
}

TEST_F(Eyedropper, ALayerPreviewIsPremultiplied) {
    const core::ObjectId red = app->addSolidLayer(comp, "Red", core::Color{1, 0, 0, 1}, core::Vec2{64, 48}, 0);
    // Opacity is in percent: 50 gives an alpha of about 127.5, hence 128 with a tolerance of 2.
    app->setValue({comp, red, {}, "transform.opacity"}, 50.0, core::Time{});
    std::vector<std::uint8_t> pixels;
    std::int32_t width = 0, height = 0;
    ASSERT_TRUE(app->renderLayerPreview(red, 64, pixels, width, height));
    ASSERT_GE(pixels.size(), 4u);
    EXPECT_NEAR(pixels[3], 128, 2);
    // Red equal to alpha, near 128, shows the premultiplied form; straight alpha, as in the
    // eyedropper's snapshot, would leave red at 255.
    EXPECT_NEAR(pixels[0], pixels[3], 1) << "red times its alpha";
    EXPECT_EQ(pixels[1], 0);
}

}  // namespace
}  // namespace oxle::app::test
