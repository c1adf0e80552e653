// Writes the Tracer test scene drawn both ways side by side, the CPU picture
// on the left and the draw kernel's output on the right, over the footage,
// magnified: tracer_png <file.png>.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "media/image.h"
#include "media/still_image.h"
#include "tracer_scene.h"

namespace {

using oxle::gpu::Float4;
namespace tracer = oxle::effects::tracer;

// Tracer canvas size and layout, in canvas pixels before magnification. 96 x 64 is the smallest
// canvas drawScene is laid out for. Two pictures and the gap give (2 * 96 + 4) * 5 = 980 by 64 * 5
// = 320 image pixels.
constexpr int kCw = 96, kCh = 64, kZoom = 5, kGap = 4;

// The clamp comes before the cast because converting an out-of-range float to an 8-bit integer is
// undefined. Adding 0.5 rounds to nearest, so 0.5 becomes 128 and 1 stays 255.
std::uint8_t byteOf(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tracer_png <file.png>\n");
        return 2;
    }
    const tracer::testing::Planes footage = tracer::testing::footagePlanes(kCw, kCh, 0, 0, kCw, kCh);
    const tracer::FootagePlanes view = footage.view();
    tracer::Canvas cpu = tracer::cpuCanvas(kCw, kCh);
    // The CPU canvas draws straight onto its pixels, so the footage has to be there first. The
    // recording canvas below gets none, since renderRecording puts the same footage in the
    // kernel's work texture.
    for (int y = 0; y < kCh; ++y)
        for (int x = 0; x < kCw; ++x) {
            const Float4 f = tracer::testing::footageAt(x, y, kCw, kCh);
            float* px = cpu.pixels.data() + (static_cast<std::size_t>(y) * kCw + x) * 4;
            px[0] = f.x;
            px[1] = f.y;
            px[2] = f.z;
            px[3] = f.w;
        }
    tracer::testing::drawScene(cpu, &view);
    tracer::Canvas rec = tracer::recordingCanvas(kCw, kCh);
    tracer::testing::drawScene(rec, &view);
    const oxle::effects::testing::Texels gpu = tracer::testing::renderRecording(rec, kCw, kCh, 0, 0);

    oxle::media::Image image;
    image.width = (2 * kCw + kGap) * kZoom;
    image.height = kCh * kZoom;
    image.pixels.assign(static_cast<std::size_t>(image.width) * image.height * 4, 255);
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const int px = x / kZoom, py = y / kZoom;
            // Opaque white stays for the gap, columns 96 to 99, where its alpha of 1 also hides
            // the checkerboard.
            Float4 c{1, 1, 1, 1};
            if (px < kCw) c = cpu.at(px, py);
            else if (px >= kCw + kGap) c = gpu.at(px - kCw - kGap, py);
            // Premultiplied colour over a grey checkerboard.
            const float back = ((px / 4 + py / 4) % 2 == 0) ? 0.45f : 0.55f;
            std::uint8_t* out = image.pixels.data() + (static_cast<std::size_t>(y) * image.width + x) * 4;
            // The colour already carries its alpha, so only the backdrop is weighted, by 1 -
            // alpha.
            out[0] = byteOf(c.x + back * (1 - c.w));
            out[1] = byteOf(c.y + back * (1 - c.w));
            out[2] = byteOf(c.z + back * (1 - c.w));
            out[3] = 255;
        }
    }
    std::string error;
    if (!oxle::media::writePng(argv[1], image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
