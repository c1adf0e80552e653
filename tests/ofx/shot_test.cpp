// fx-shot with an OpenFX bundle: the values plug-in draws its square where
// the project point says, in the colour its RGB parameter gives.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "media/still_image.h"
#include "plugin_files.h"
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

}  // namespace
}  // namespace oxle::ofx
