// Still pictures from memory: any bytes, as raster data or as SVG text, decode
// to a picture of the size they report or fail with a reason. Removing clip
// paths grows the text only by the closing tags an unclosed one makes
// necessary, one "</name>" for each "<name>" left open before it: under 7/3
// of the text.
#include "fuzz_main.h"

#include "media/still_image.h"
#include "media/svg_image.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool svg = (data[0] & 1) != 0;
    const std::string bytes(oxle::fuzz::text(data + 1, size - 1));
    if (svg) oxle::fuzz::check(3 * oxle::media::withoutClipPaths(bytes).size() < 7 * bytes.size() + 3);
    oxle::media::Image image;
    std::string error;
    if (oxle::media::decodeImageData(bytes, svg, image, &error)) {
        oxle::fuzz::check(image.width >= 1 && image.height >= 1);
        oxle::fuzz::check(image.pixels.size() ==
                          static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
        if (svg) oxle::fuzz::check(image.width <= 4096 && image.height <= 4096);
    } else {
        oxle::fuzz::check(!error.empty() && image.pixels.empty());
    }
    return 0;
}
