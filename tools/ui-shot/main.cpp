// ui-shot: paints a named scene of the toolkit headless and writes a PNG.
//
//   ui-shot SCENE OUT.png [--appearance Dark|Light] [--accent NAME]
//           [--density D] [--size WxH] [--outlines] [--fonts DIR]
//
// The fonts folder defaults to assets/fonts/ two folders above the program
// (build/tools/ui-shot/ui-shot finds build/assets/fonts/).
#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

#include "scenes.h"
#include "ui/canvas.h"
#include "ui/fonts.h"
#include "ui/painter.h"
#include "ui/theme.h"

namespace {

constexpr float kMaxDensity = 8;
// This limit is in pixels, after the density is applied, while scene sizes are in points.
constexpr float kMaxSide = 16384;

// Returns 2 so that main can end with it directly. Exit code 2 stands for a bad command line, 1
// for a failure while loading fonts, making the canvas or writing the file.
int usage() {
    std::fprintf(stderr,
                 "usage: ui-shot SCENE OUT.png [--appearance Dark|Light] [--accent NAME] [--density D] [--size WxH] "
                 "[--outlines] [--fonts DIR]\nscenes:\n");
    for (const auto& scene : oxle::uishot::scenes()) {
        std::fprintf(stderr, "  %-10s %s\n", scene.name.c_str(), scene.description.c_str());
    }
    return 2;
}

// The whole text has to be a number: "2x" and an empty text fail, and "inf" and "nan" parse but
// are turned down by isfinite. The value may already be overwritten when this returns false, so a
// caller must not go on with it.
bool parseFloat(std::string_view text, float* value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *value);
    return ec == std::errc() && end == text.data() + text.size() && std::isfinite(*value);
}

// The first parent_path drops the program's name and the other two climb the folders. If the link
// can't be resolved, the path is relative to the working directory.
std::string defaultFontsFolder() {
    std::error_code error;
    const auto exe = std::filesystem::canonical("/proc/self/exe", error);
    if (error) return "assets/fonts/";
    return (exe.parent_path().parent_path().parent_path() / "assets" / "fonts").string() + "/";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return usage();
    const std::string sceneName = argv[1];
    const std::string out = argv[2];
    float density = 1;
    // Zero means not given. The size option accepts nothing below 1, so it can't produce this mark
    // itself.
    float width = 0, height = 0;
    std::string fonts = defaultFontsFolder();
    // Theme options act at once, before anything is painted. An option that lacks its value
    // matches no branch and ends in usage.
    for (int i = 3; i < argc; ++i) {
        const std::string_view arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--appearance" && hasValue) {
            if (!oxle::ui::theme::setAppearance(argv[++i])) {
                std::fprintf(stderr, "ui-shot: unknown appearance \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--accent" && hasValue) {
            if (!oxle::ui::theme::setAccent(argv[++i])) {
                std::fprintf(stderr, "ui-shot: unknown accent \"%s\"\n", argv[i]);
                return 2;
            }
        } else if (arg == "--density" && hasValue) {
            if (!parseFloat(argv[++i], &density) || density <= 0 || density > kMaxDensity) {
                std::fprintf(stderr, "ui-shot: the density must be a number above 0 and at most 8\n");
                return 2;
            }
        } else if (arg == "--size" && hasValue) {
            const std::string_view size = argv[++i];
            // Split at the first x: "1920x1080" gives 1920 and 1080, while "1920x1080x2" fails
            // because "1080x2" is not wholly a number.
            const auto x = size.find('x');
            if (x == std::string_view::npos || !parseFloat(size.substr(0, x), &width) ||
                !parseFloat(size.substr(x + 1), &height) || width < 1 || height < 1) {
                std::fprintf(stderr, "ui-shot: the size must be WIDTHxHEIGHT in points\n");
                return 2;
            }
        } else if (arg == "--outlines") {
            oxle::ui::theme::setOutlines(true);
        } else if (arg == "--fonts" && hasValue) {
            fonts = argv[++i];
            if (!fonts.empty() && fonts.back() != '/') fonts += '/';
        } else {
            return usage();
        }
    }
    // Points into the list that scenes() keeps for the whole run, so it stays valid after the
    // loop.
    const oxle::uishot::Scene* scene = nullptr;
    for (const auto& s : oxle::uishot::scenes()) {
        if (s.name == sceneName) scene = &s;
    }
    if (!scene) return usage();
    if (width == 0) width = scene->width;
    if (height == 0) height = scene->height;
    // Checked before the canvas is made. A scene 2560 points wide passes at density 6 (15360) and
    // fails at 8 (20480).
    if (width * density > kMaxSide || height * density > kMaxSide) {
        std::fprintf(stderr, "ui-shot: the picture would be larger than %g pixels on a side\n", kMaxSide);
        return 2;
    }

    std::string error;
    if (!oxle::ui::initFonts(fonts, &error)) {
        std::fprintf(stderr, "ui-shot: %s (fonts folder %s)\n", error.c_str(), fonts.c_str());
        return 1;
    }
    // Rounded up so a fractional edge keeps its pixel: 333 points at density 1.5 are 499.5, which
    // gives 500.
    oxle::ui::Canvas canvas(static_cast<int>(std::ceil(width * density)),
                            static_cast<int>(std::ceil(height * density)));
    if (!canvas.ok()) {
        std::fprintf(stderr, "ui-shot: could not make the picture\n");
        return 1;
    }
    oxle::ui::Painter painter{canvas.context()};
    // Scenes paint in points and the scale turns these into pixels. Some read the density back
    // from the painter's matrix, so it has to be set before the scene paints.
    painter.scale(density, density);
    scene->paint(painter, width, height);
    if (!canvas.writePng(out, &error)) {
        std::fprintf(stderr, "ui-shot: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
