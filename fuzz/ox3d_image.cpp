// Image files of 3D textures and environments: any bytes decode or are
// refused, never more. The first byte picks the 8-bit or the float decoder.
#include "fuzz_main.h"

#include "ox3d/image_decode.h"
#include "ox3d/texture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    if (data[0] & 1) {
        const auto tex = ox3d::textureFromMemory(data + 1, size - 1, data[0] & 2);
        if (tex) {
            oxle::fuzz::check(!tex->levels.empty() && tex->levels.size() <= 17);
            (void)tex->sample(0.3f, 0.7f, 2.5f);
        }
    } else {
        ox3d::DecodedImageF image;
        if (ox3d::decodeImageFloat(data + 1, size - 1, image, nullptr))
            oxle::fuzz::check(image.width > 0 && image.height > 0 && image.rgb);
    }
    return 0;
}
