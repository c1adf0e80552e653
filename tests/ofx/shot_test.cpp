// fx-shot with an OpenFX bundle: the values plug-in draws its square where
// the project point says, in the colour its RGB parameter gives; a render or
// a describe that fails or crashes ends the tool with an error.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "media/still_image.h"
#include "plugin_files.h"
#include "support/scoped_env.h"
#include "support/run_program.h"

namespace oxle::ofx {
namespace {

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb&) const = default;
};

Rgb at(const media::Image& image, int x, int y) {
    const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 4;
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
}

TEST(OfxShot, TheValuesPluginDrawsItsSquareAtTheProjectPoint) {
    const std::string binary = freshBundle(OFX_VALUES_PLUGIN);
    const std::filesystem::path bundle = std::filesystem::path(binary).parent_path().parent_path().parent_path();
    const std::filesystem::path out = testing::processTempFolder("ofx_shot_") / "shots";
    ASSERT_TRUE(testing::runProgram({FX_SHOT, out.string(), "--ofx=" + bundle.string(), "ofx.com.test.values",
                                     "ofx.com.test.values/point=150,80", "ofx.com.test.values/tint=0,1,0",
                                     "--name=ofx-values"}));
    media::Image before, after;
    ASSERT_TRUE(media::decodeImage((out / "ofx-values-before.png").string(), before));
    ASSERT_TRUE(media::decodeImage((out / "ofx-values-after.png").string(), after));
    ASSERT_EQ(after.width, before.width);
    ASSERT_EQ(after.height, before.height);
    // The square is 12 pixels wide around the point: columns 144 to 155,
    // rows 74 to 85 counted from the top.
    for (const auto& [x, y] : {std::pair{150, 80}, std::pair{144, 74}, std::pair{155, 85}}) {
        EXPECT_EQ(at(after, x, y), (Rgb{0, 255, 0})) << x << "," << y;
        EXPECT_NE(at(before, x, y), (Rgb{0, 255, 0}));
    }
    for (const auto& [x, y] :
         {std::pair{143, 80}, std::pair{156, 80}, std::pair{150, 73}, std::pair{150, 86}, std::pair{20, 20}})
        EXPECT_EQ(at(after, x, y), at(before, x, y)) << x << "," << y;
    // A path that is no bundle stops the tool.
    EXPECT_FALSE(testing::runProgram({FX_SHOT, out.string(), "--ofx=" + out.string(), "ofx.com.test.values"}));
}

// fx-shot's error stream and exit code, through a shell that prints the code.
struct Ran {
    std::string said;
    int code = -1;
};

Ran runShot(const std::vector<std::string>& args) {
    std::vector<std::string> command{"sh", "-c", "\"$0\" \"$@\" 2>&1; echo \"exit $?\"", FX_SHOT};
    command.insert(command.end(), args.begin(), args.end());
    Ran ran;
    if (const auto out = testing::runProgram(command)) {
        ran.said = *out;
        const std::size_t at = ran.said.rfind("exit ");
        if (at != std::string::npos) ran.code = std::stoi(ran.said.substr(at + 5));
    }
    return ran;
}

std::string bundleOf(const std::string& binary) {
    return std::filesystem::path(binary).parent_path().parent_path().parent_path().string();
}

TEST(OfxShot, AFailedOrCrashedRenderOrDescribeEndsWithAnError) {
    const std::string out = (testing::processTempFolder("ofx_shot_") / "failing").string();
    struct Case {
        const char* label;
        const char* library;
        const char* effect;
        std::vector<std::pair<const char*, const char*>> env;
        int code;
        const char* said;  // a part of what fx-shot says
    };
    const Case cases[] = {
        {"renders", OFX_RENDER_PLUGIN, "ofx.com.test.render.invert", {}, 0, ""},
        {"render fails",
         OFX_RENDER_PLUGIN,
         "ofx.com.test.render.actions",
         {{"OFX_RENDER_STATUS", "1"}},
         1,
         "ofx.com.test.render.actions did not render"},
        {"render crashes",
         OFX_TEST_PLUGIN,
         "ofx.com.test.crash",
         {{"OFX_TEST_CRASH_ON", "OfxImageEffectActionRender"}},
         1,
         "crashed (OfxImageEffectActionRender, code 0x0000000B) and is turned off until the next start"},
        {"describe crashes the child",
         OFX_DESCRIBE_CRASH_PLUGIN,
         "ofx.com.test.full",
         {},
         2,
         "crashed while describing itself (signal 11)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const testing::ScopedEnv env(c.env);
        const Ran ran = runShot({out, "--ofx=" + bundleOf(freshBundle(c.library)), c.effect});
        EXPECT_EQ(ran.code, c.code) << ran.said;
        EXPECT_NE(ran.said.find(c.said), std::string::npos) << ran.said;
    }
}

}  // namespace
}  // namespace oxle::ofx
