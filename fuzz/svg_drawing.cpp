// SVG footage drawings: any file is loaded or refused without a fault, and a
// drawing that loads gives its parts and draws into a small picture, however
// large or odd its numbers.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "canvas/canvas.h"
#include "fuzz_main.h"
#include "render/svg_drawing.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    constexpr int kSide = 24;
    static const std::string path =
        (std::filesystem::temp_directory_path() / ("oxle-fuzz-svg-" + std::to_string(getpid()) + ".svg")).string();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    }
    std::string error;
    const auto drawing = oxle::render::SvgDrawing::load(path, &error);
    if (!drawing) {
        oxle::fuzz::check(!error.empty());
        return 0;
    }
    (void)drawing->parts();
    oxle::canvas::Bitmap picture(kSide, kSide);
    oxle::canvas::Canvas canvas(oxle::canvas::pixmapOf(picture));
    if (drawing->width > 0 && drawing->height > 0) canvas.scale(kSide / drawing->width, kSide / drawing->height);
    oxle::canvas::Paint faded;
    faded.color.a = 0.5f;
    drawing->draw(canvas, faded);
    oxle::fuzz::check(canvas.saveCount() == 0);
    return 0;
}
