// What every program that makes a Renderer gets from it: text measured and
// placed with the font library's shaping, the built-in modifiers, and the
// effect values of the AI mask store and the tracker, seen in oxle-render's
// pictures of saved projects.
#include "render/render_hooks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "analysis/track_data.h"
#include "core/document/document.h"
#include "core/eval/modifier_defaults.h"
#include "core/model/modifier_settings.h"
#include "core/eval/property_eval.h"
#include "core/eval/text_hooks.h"
#include "core/model/modifiers.h"
#include "effects/tracer/tracer_effect.h"
#include "core/file/project_file.h"
#include "media/still_image.h"
#include "render/render_fixture.h"
#include "render/text/font_fixture.h"
#include "support/run_program.h"

namespace oxle::render {
namespace {

namespace fs = std::filesystem;

constexpr int kW = 1200, kH = 240;

fs::path scratch(const std::string& name) {
    const fs::path dir = fs::temp_directory_path() / ("oxle-render-hooks-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    return dir / name;
}

// A document with one black composition of w x h.
struct Scene {
    core::Document doc;
    core::ObjectId comp;

    explicit Scene(int w = kW, int h = kH) {
        comp = doc.createComp("Main", w, h, core::FrameRate{30, 1}, core::Time{core::kTicksPerSecond},
                              core::Color{0, 0, 0, 1}, 0, false);
    }
    void set(core::ObjectId layer, core::ObjectId effect, const std::string& name, core::Value v) {
        ASSERT_TRUE(doc.setValue({comp, layer, effect, name}, std::move(v), core::Time{})) << name;
    }
};

// Frame 0 of the project as oxle-render draws it.
media::Image rendered(const Scene& scene, const std::string& name) {
    const fs::path project = scratch(name + ".oxle");
    const fs::path png = scratch(name + ".png");
    std::string error;
    EXPECT_TRUE(core::saveProject(scene.doc.project, project, &error)) << error;
    EXPECT_TRUE(oxle::testing::runProgram({OXLE_RENDER_TOOL, project.string(), png.string()}));
    media::Image image;
    EXPECT_TRUE(media::decodeImage(png.string(), image, &error)) << error;
    return image;
}

const std::uint8_t* pixel(const media::Image& image, int x, int y) {
    return &image.pixels[(std::size_t(y) * image.width + x) * 4];
}

// Left and right edges (right exclusive) of every pixel with ink on black.
std::pair<int, int> inkColumns(const media::Image& image) {
    int left = image.width, right = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (pixel(image, x, y)[0] > 8) {
                left = std::min(left, x);
                right = std::max(right, x + 1);
            }
    return {left, right};
}

// The first Renderer of a process installs every hook; before it the core
// estimates text, the Tracer has no label text, built-in modifiers change
// nothing and effects get no values.
TEST(RenderHooks, TheFirstRendererInstallsEveryHook) {
    core::TextStyle style = test::openSans("Measured", 50);
    const double estimate = core::measureText(style).width;
    ASSERT_FALSE(effects::textRaster().measure);
    core::Property rotation;
    rotation.match = "transform.rotation";
    rotation.value = 0.0;
    rotation.modifiers = {core::makeModifier("shake", rotation)};
    core::ModifierTime context;
    context.seconds = 1.3;
    ASSERT_EQ(core::applyModifiers(rotation, 0.0, context), core::Value{0.0});
    { const Renderer renderer(testing::context()); }
    EXPECT_NE(core::applyModifiers(rotation, 0.0, context), core::Value{0.0});
    EXPECT_EQ(core::measureText(style).width, FontLibrary::get().shape(style)->width);
    EXPECT_NE(core::measureText(style).width, estimate);
    EXPECT_FALSE(core::layoutGlyphs(style).empty());
    const effects::TextRaster raster = effects::textRaster();
    ASSERT_TRUE(raster.measure && raster.rasterise);
    EXPECT_GT(raster.measure({}, 20, "Label"), 0);
}

TEST(RenderHooks, TextIsPlacedWithTheShapedWidth) {
    constexpr double kSize = 120;
    struct Case {
        const char* label;
        const char* text;
        std::int64_t align;  // 1 centre, 2 right
    };
    const Case cases[] = {
        {"centred ASCII", "Centred line", 1},
        {"centred beyond ASCII", "\xce\xa9mega \xc3\x84rger \xc5\xa1\xc4\x8d\xc5\xbe", 1},
        {"right-aligned", "Right line", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        Scene scene;
        const core::ObjectId text = scene.doc.addTextLayer(scene.comp, "T", c.text, kSize, 0);
        scene.set(text, {}, "text.font", std::string("Open Sans"));
        scene.set(text, {}, "text.align", c.align);
        const media::Image image = rendered(scene, "text");
        ASSERT_EQ(image.width, kW);

        // Where the ink must be: the layer's anchor sits at the composition's
        // centre, and the line's box ends there (right) or is centred on it.
        core::TextStyle style = test::openSans(c.text, kSize);
        style.align = c.align;
        const auto shaped = test::sharedLibrary().shape(style);
        const OutlineBounds ink = outlineBounds(shaped->outline);
        const double boxLeft = kW / 2.0 - (c.align == 2 ? shaped->width : shaped->width / 2);
        const auto [left, right] = inkColumns(image);
        if (c.align == 1) {
            EXPECT_NEAR((left + right) / 2.0, boxLeft + (ink.left + ink.right) / 2, 1.0);
        } else {
            EXPECT_NEAR(right, boxLeft + ink.right, 1.0);
        }
    }
}

TEST(RenderHooks, AShakenSolidIsDrawnWhereItsShakeTookIt) {
    // A 40 px white square shaken by a tenth of the composition (32 px
    // across, 18 px up and down), drawn by oxle-render at frame 0: the ink
    // sits where the evaluation in this process puts the layer.
    Scene scene(320, 180);
    const core::ObjectId layer =
        scene.doc.addSolidLayer(scene.comp, "S", core::Color{1, 1, 1, 1}, core::Vec2{40, 40}, 0);
    const core::PropertyRef position{scene.comp, layer, {}, "transform.position"};
    ASSERT_TRUE(scene.doc.addModifier(position, "shake"));
    scene.set(layer, {}, core::modifierSettingRef("transform.position", 0, "shake.amplitude"), 0.1);
    installRenderHooks();
    const core::Value shaken = core::propertyValue(scene.doc.project, position, core::Time{});
    const core::Vec2 at = std::get<core::Vec2>(shaken);
    ASSERT_GT(std::hypot(at.x - 160, at.y - 90), 2) << "the shake moved the square";
    const media::Image image = rendered(scene, "shake");
    ASSERT_EQ(image.width, 320);
    const auto [left, right] = inkColumns(image);
    EXPECT_NEAR((left + right) / 2.0, at.x, 1.0);
    int top = image.height, bottom = 0;
    for (int y = 0; y < image.height; ++y) {
        if (pixel(image, static_cast<int>(at.x), y)[0] > 8) {
            top = std::min(top, y);
            bottom = std::max(bottom, y + 1);
        }
    }
    EXPECT_NEAR((top + bottom) / 2.0, at.y, 1.0);
}

TEST(RenderHooks, AiMaskGetsItsParameters) {
    // A solid with an AI Mask that has clicks but no computed mask yet: the
    // effect hides the layer until the mask exists. Without its parameters it
    // would leave the layer as it is.
    Scene scene(160, 120);
    const core::ObjectId layer =
        scene.doc.addSolidLayer(scene.comp, "S", core::Color{1, 1, 1, 1}, core::Vec2{160, 120}, 0);
    const core::ObjectId mask = scene.doc.addEffect(scene.comp, layer, "oxle.aiMask");
    ASSERT_NE(mask, core::ObjectId{});
    scene.set(layer, mask, "aiMask.prompts", std::string("80,60,1"));
    const media::Image image = rendered(scene, "aimask");
    ASSERT_EQ(image.width, 160);
    EXPECT_LT(pixel(image, 80, 60)[0], 8);
}

TEST(RenderHooks, TrackerStabilisesVideoFootage) {
    // One second of a white square centred on (40, 40) over black; the
    // track holds it there, and stabilising moves it onto the lock point.
    const fs::path movie = scratch("square.mp4");
    ASSERT_TRUE(oxle::testing::runProgram(
        {"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "color=c=black:s=160x120:r=30:d=1", "-vf",
         "drawbox=x=20:y=20:w=40:h=40:color=white:t=fill", "-pix_fmt", "yuv420p", movie.string()}));
    Scene scene(160, 120);
    core::FootageData footage;
    footage.path = movie.string();
    footage.width = 160;
    footage.height = 120;
    footage.video = true;
    footage.rate = core::FrameRate{30, 1};
    footage.duration = core::Time{core::kTicksPerSecond};
    const core::ObjectId item = scene.doc.importFootage("square", footage);
    const core::ObjectId layer = scene.doc.addLayer(scene.comp, item, 0);
    const core::ObjectId tracker = scene.doc.addEffect(scene.comp, layer, "oxle.tracker");
    ASSERT_NE(tracker, core::ObjectId{});
    core::track::Data track;
    track.refFrame = 0;
    for (int f = 0; f < 30; ++f) track.samples.push_back({{40, 40}, 0, 1, 1, true});
    scene.set(layer, tracker, "tracker.data", core::track::encode(track));
    scene.set(layer, tracker, "tracker.lockPoint", core::Vec2{100, 80});
    const media::Image image = rendered(scene, "tracker");
    ASSERT_EQ(image.width, 160);
    EXPECT_GT(pixel(image, 100, 80)[0], 200) << "the square is held on the lock point";
    EXPECT_LT(pixel(image, 40, 40)[0], 40) << "and no longer where it was filmed";
}

}  // namespace
}  // namespace oxle::render
