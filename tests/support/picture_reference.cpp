#include "support/picture_reference.h"

#include <cstdlib>
#include <filesystem>

#include "media/still_image.h"

namespace oxle::testing {

std::string referenceFolder() { return std::string(OXLE_SOURCE_DIR) + "/tests/data/pictures"; }

::testing::AssertionResult matchesReference(const std::string& name, const media::Image& picture, int tolerance) {
    const std::string path = referenceFolder() + "/" + name + ".png";
    const char* write = std::getenv("OXLE_WRITE_REFERENCES");
    if (write && std::string(write) == "1") {
        std::filesystem::create_directories(referenceFolder());
        std::string error;
        if (!media::writePng(path, picture, &error)) return ::testing::AssertionFailure() << error;
        return ::testing::AssertionSuccess() << "wrote " << path;
    }
    media::Image stored;
    std::string error;
    if (!media::decodeImage(path, stored, &error))
        return ::testing::AssertionFailure()
               << "no reference " << path << " (" << error << "); run scripts/write_references.sh";
    if (stored.width != picture.width || stored.height != picture.height)
        return ::testing::AssertionFailure() << path << " is " << stored.width << " x " << stored.height
                                             << ", the picture " << picture.width << " x " << picture.height;
    int worst = 0;
    std::size_t where = 0;
    for (std::size_t i = 0; i < stored.pixels.size(); ++i) {
        const int d = std::abs(int{stored.pixels[i]} - int{picture.pixels[i]});
        if (d > worst) worst = d, where = i / 4;
    }
    if (worst > tolerance)
        return ::testing::AssertionFailure() << name << " differs by " << worst << " codes at pixel ("
                                             << where % static_cast<std::size_t>(picture.width) << ", "
                                             << where / static_cast<std::size_t>(picture.width) << ")";
    return ::testing::AssertionSuccess();
}

}  // namespace oxle::testing
