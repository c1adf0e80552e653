// ofx-overlay-picture OUT.png: draws the overlay test plug-in's picture of
// lines, a stippled loop, an ellipse, a polygon and text in three alignments
// (left on the baseline, centred, right below the top) around a white mark,
// over mid grey, at twice the layer's size, and writes it as a PNG.
#include <cstdio>
#include <string>
#include <vector>

#include "overlay_fixture.h"
#include "ui/canvas.h"
#include "ui/fonts.h"

// OSMesa keeps bookkeeping of its context that it never frees.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libOSMesa.so\n"; }

int main(int argc, char** argv) {
    using namespace oxle;
    if (argc != 2) {
        std::fprintf(stderr, "usage: ofx-overlay-picture OUT.png\n");
        return 2;
    }
    std::string error;
    if (!ui::initFonts(OXLE_TEST_FONTS_DIR, &error))
        std::fprintf(stderr, "the interface fonts did not load (%s); text uses the system's sans-serif\n",
                     error.c_str());
    ofx::testing::overlaysReady();
    ofx::testing::overlayScene(1);
    constexpr int kWidth = 400, kHeight = 240;
    const ofx::OverlayView view{kWidth, kHeight, {2, 0, 0, 2, 0, 0}};
    const std::vector<std::uint8_t> overlay =
        ofx::drawOverlay(ofx::testing::overlayEffect("com.test.overlay.draw", 1, 200, 120), view);
    if (overlay.empty()) {
        std::fprintf(stderr, "the overlay drew nothing\n");
        return 1;
    }
    // Over grey, as Cairo's premultiplied ARGB words (BGRA in memory).
    constexpr int kGrey = 128;
    std::vector<std::uint8_t> rows(overlay.size());
    for (std::size_t i = 0; i < overlay.size(); i += 4) {
        const std::uint8_t* p = overlay.data() + i;
        const int under = kGrey * (255 - p[3]) / 255;
        rows[i + 0] = static_cast<std::uint8_t>(p[2] + under);
        rows[i + 1] = static_cast<std::uint8_t>(p[1] + under);
        rows[i + 2] = static_cast<std::uint8_t>(p[0] + under);
        rows[i + 3] = 255;
    }
    ui::Canvas canvas(rows.data(), kWidth, kHeight, static_cast<std::size_t>(kWidth) * 4);
    if (!canvas.writePng(argv[1], &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}
