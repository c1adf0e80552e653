// render_preview OUT_DIR: pictures of the 3D renderer's stages, to look at.
// bloom.png: a small picture with two glow groups (a warm disk and bar of a
// tight glow, a cyan ring of a wide one), before (left) and after (right)
// the glow.
#include "ox3d/bloom.h"

#include "asset_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 180;

struct Picture {
    std::vector<float> colour = std::vector<float>(4 * kWidth * kHeight);
    std::vector<float> glow = std::vector<float>(4 * kWidth * kHeight, 0.0f);

    float* at(std::vector<float>& p, int x, int y) { return p.data() + 4 * (y * kWidth + x); }
    // A glowing surface: drawn in the picture and in the glow buffer with its group's tag.
    void glowing(int x, int y, const float rgb[3], int group) {
        float* c = at(colour, x, y);
        float* g = at(glow, x, y);
        for (int k = 0; k < 3; ++k) c[k] = g[k] = rgb[k];
        c[3] = 1;
        g[3] = static_cast<float>(group + 1);
    }
};

// The two halves side by side, 8 bits, top row first.
bool writeSideBySide(const std::string& path, const std::vector<float>& left, const std::vector<float>& right) {
    std::vector<uint8_t> bytes;
    bytes.reserve(3 * 2 * kWidth * kHeight);
    for (int y = kHeight - 1; y >= 0; --y)
        for (const std::vector<float>* half : {&left, &right})
            for (int x = 0; x < kWidth; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float v = (*half)[4 * (y * kWidth + x) + k];
                    bytes.push_back(static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f));
                }
    try {
        ox3d::test::writeFile(path, ox3d::test::pngBytes(2 * kWidth, kHeight, bytes, 3));
    } catch (const std::exception&) { return false; }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: render_preview OUT_DIR\n";
        return 2;
    }
    const std::string out = argv[1];

    Picture p;
    const float warm[3] = {1.0f, 0.55f, 0.15f};
    const float cyan[3] = {0.2f, 0.85f, 1.0f};
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            float* c = p.at(p.colour, x, y);
            const float shade = 0.06f + 0.08f * static_cast<float>(y) / kHeight;
            c[0] = shade;
            c[1] = shade;
            c[2] = shade * 1.4f;
            c[3] = 1;
            const float dx = static_cast<float>(x) - 80, dy = static_cast<float>(y) - 100;
            if (dx * dx + dy * dy < 14 * 14) p.glowing(x, y, warm, 0);
            if (x >= 40 && x < 120 && y >= 50 && y < 53) p.glowing(x, y, warm, 0);
            const float rx = static_cast<float>(x) - 225, ry = static_cast<float>(y) - 90;
            const float r = std::sqrt(rx * rx + ry * ry);
            if (r > 34 && r < 39) p.glowing(x, y, cyan, 1);
        }
    const std::vector<float> before = p.colour;
    const float radii[] = {60, 300};
    const float strengths[] = {4.0f, 3.0f};
    ox3d::bloomPicture(p.colour.data(), p.glow.data(), kWidth, kHeight, radii, strengths);

    if (!writeSideBySide(out + "/bloom.png", before, p.colour)) {
        std::cerr << "cannot write to " << out << "\n";
        return 1;
    }
    return 0;
}
