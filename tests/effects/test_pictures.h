// PNGs that tests write for people to look at: the picture over a dark grey,
// display-encoded, in the folder named by OXLE_TEST_PICTURES or else in the
// test process's temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "effects/prelude.h"
#include "gpu/device.h"
#include "media/still_image.h"
#include "support/temp_folder.h"

namespace oxle::effects::testing {

inline void writeTestPicture(const gpu::Texture& t, const std::string& name) {
    const char* chosen = std::getenv("OXLE_TEST_PICTURES");
    const std::filesystem::path folder =
        chosen && *chosen ? std::filesystem::path(chosen) : oxle::testing::processTempFolder("oxle-pictures-");
    std::filesystem::create_directories(folder);
    media::Image image;
    image.width = int(t.width());
    image.height = int(t.height());
    image.pixels.resize(std::size_t(image.width) * image.height * 4);
    constexpr float kBack = 0.05f;  // linear
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) {
            const gpu::Float4 c = t.load(x, y);
            const float a = std::clamp(c.w, 0.0f, 1.0f);
            const float rgb[3] = {c.x, c.y, c.z};
            std::uint8_t* p = &image.pixels[(std::size_t(y) * image.width + x) * 4];
            for (int k = 0; k < 3; ++k) p[k] = std::uint8_t(std::lround(srgbEncode(rgb[k] + kBack * (1 - a)) * 255));
            p[3] = 255;
        }
    const std::string path = (folder / (name + ".png")).string();
    std::string error;
    EXPECT_TRUE(media::writePng(path, image, &error)) << error;
}

}  // namespace oxle::effects::testing
