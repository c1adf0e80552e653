// environment_preview OUT_DIR [PICTURE]: the procedural studio (or the
// environment picture given) and its six prefiltered levels, tone-mapped, as
// studio.png and studio_levels.png (the levels stacked top to bottom, each
// stretched to the picture's width).
#include "ox3d/environment.h"

#include "asset_files.h"

#include <iostream>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 3) {
        std::cerr << "usage: environment_preview OUT_DIR [PICTURE]\n";
        return 2;
    }
    const std::string out = argv[1];
    ox3d::EnvLevel studio = ox3d::studioPicture();
    std::string error;
    if (argc == 3 && !ox3d::loadEnvImage(argv[2], studio, &error)) {
        std::cerr << argv[2] << ": " << error << "\n";
        return 1;
    }
    const auto ibl = ox3d::buildIBL(studio);
    const auto flat = [](const ox3d::EnvLevel& l) {
        std::vector<float> rgb;
        for (const ox3d::vec3& p : l.pixels) rgb.insert(rgb.end(), {p.x, p.y, p.z});
        return rgb;
    };
    bool ok = ox3d::test::writeTonemappedPng(out + "/studio.png", studio.width, studio.height, flat(studio));
    const int w = 512, h = 128;
    std::vector<float> stack;
    for (const ox3d::EnvLevel& level : ibl->specularLevels)
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i) {
                const ox3d::vec3 c = level.sample((i + 0.5f) / w, (j + 0.5f) / h);
                stack.insert(stack.end(), {c.x, c.y, c.z});
            }
    ok = ok && ox3d::test::writeTonemappedPng(out + "/studio_levels.png", w,
                                              h * static_cast<int>(ibl->specularLevels.size()), stack);
    if (!ok) std::cerr << "cannot write to " << out << "\n";
    return ok ? 0 : 1;
}
