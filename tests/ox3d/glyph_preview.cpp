// glyph_preview OUT_DIR: extrudes "OXLE" from Open Sans Bold flat and
// bevelled, draws both with a small z-buffered rasteriser (flat shading by
// normal) into OUT_DIR/oxle.png, the O flat and bevelled with normals as
// colours into OUT_DIR/o_normals.png, and writes the extruded O as
// OUT_DIR/o.obj.
#include "ox3d/bevel.h"

#include "glyph_support.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace ox3d;

constexpr int kWidth = 900;
constexpr int kHeight = 600;

// The profile must contain at least one ring, because the last ring's z is used as the front
// height. The size sets the square texture box and the texture length, and does not scale the
// outlines.
Builder extrude(const PathsD& outlines, const TextParams& params, double size) {
    const ExtrudeProfile profile = standardRings(params);
    Builder b;
    b.uvBox.min = {0, 0, 0};
    b.uvBox.max = {static_cast<float>(size), static_cast<float>(size), 0};
    buildGlyphParts(b, outlines, profile.rings, profile.bevel, profile.rings.back().z, size);
    return b;
}

// Starts as dark grey with every depth far away, so the first triangle to reach a pixel wins.
// Drawing several solids on one canvas shares the depths, and nearer parts hide farther ones
// between solids too.
struct Canvas {
    std::vector<unsigned char> rgb = std::vector<unsigned char>(kWidth * kHeight * 3, 40);
    std::vector<float> depth = std::vector<float>(kWidth * kHeight, 1e30f);
};

// Rotates the solid a little about x and y and projects it orthographically
// into the rectangle at (ox, oy) with the given scale; with normalColours
// each pixel shows the turned normal (x, y, z to red, green, blue).
void draw(Canvas& c, const Builder& b, float ox, float oy, float scale, bool normalColours = false) {
    const float ax = -0.45f, ay = 0.5f;
    // Turns about y first, then about x. It is a pure rotation, so the same function serves
    // positions and normals. With these angles the front, left and under sides face the viewer,
    // who looks from positive z.
    auto turn = [&](const vec3& p) {
        const float x1 = p.x * std::cos(ay) + p.z * std::sin(ay);
        const float z1 = -p.x * std::sin(ay) + p.z * std::cos(ay);
        const float y2 = p.y * std::cos(ax) - z1 * std::sin(ax);
        const float z2 = p.y * std::sin(ax) + z1 * std::cos(ax);
        return vec3{x1, y2, z2};
    };
    const vec3 light = normalizeOr({-0.4f, 0.6f, 1}, {0, 0, 1});
    // Indexed by group number, so each group in the Builder needs a row here.
    static constexpr unsigned char kTint[4][3] = {{230, 190, 90}, {90, 200, 230}, {200, 120, 90}, {120, 120, 200}};
    for (size_t g = 0; g < b.groups.size(); ++g) {
        const auto& list = b.groups[g];
        for (size_t t = 0; t + 2 < list.size(); t += 3) {
            vec3 p[3];
            vec3 n{};
            for (int k = 0; k < 3; ++k) {
                const auto i = static_cast<size_t>(list[t + static_cast<size_t>(k)]);
                const vec3 q = turn(b.mesh.positions[i]);
                // Image rows run downwards, so y is subtracted from the origin. This mirrors the
                // triangle's winding on screen, and visibility is therefore judged by the summed
                // normal, not by the order of corners.
                p[k] = {ox + q.x * scale, oy - q.y * scale, q.z};
                n = n + turn(b.mesh.normals[i]);
            }
            n = normalizeOr(n, {0, 0, 1});
            if (n.z < 0) continue;  // facing away
            // Stays between 0.25 and 1, so a tinted channel never exceeds its table value and fits
            // in a byte.
            const float shade = 0.25f + 0.75f * std::max(0.0f, dot(n, light));
            // The pixel box is cut to the canvas; a triangle wholly outside leaves an empty range
            // and draws nothing.
            const int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
            const int x1 = std::min(kWidth - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
            const int y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
            const int y1 = std::min(kHeight - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
            const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
            // Triangles seen edge-on have almost no area, which the weights below divide by.
            if (std::fabs(area) < 1e-12f) continue;
            for (int y = y0; y <= y1; ++y)
                for (int x = x0; x <= x1; ++x) {
                    const float px = x + 0.5f, py = y + 0.5f;
                    // Weights of the three corners at the pixel centre. Dividing by the signed
                    // area makes them positive inside for either winding. Zero counts as inside,
                    // so neighbouring triangles leave no gap along a shared edge.
                    const float w0 = ((p[1].x - px) * (p[2].y - py) - (p[1].y - py) * (p[2].x - px)) / area;
                    const float w1 = ((p[2].x - px) * (p[0].y - py) - (p[2].y - py) * (p[0].x - px)) / area;
                    const float w2 = 1 - w0 - w1;
                    if (w0 < 0 || w1 < 0 || w2 < 0) continue;
                    // Larger z is nearer the viewer, so the sign is flipped to let the smaller
                    // depth win. At equal depth the pixel drawn first stays.
                    const float z = -(w0 * p[0].z + w1 * p[1].z + w2 * p[2].z);
                    const size_t at = static_cast<size_t>(y) * kWidth + static_cast<size_t>(x);
                    if (z >= c.depth[at]) continue;
                    c.depth[at] = z;
                    // As a colour, a normal component of -1 becomes 0, 0 becomes 127 and 1 becomes
                    // 255.
                    const float rgb[3] = {n.x, n.y, n.z};
                    for (int ch = 0; ch < 3; ++ch)
                        c.rgb[at * 3 + static_cast<size_t>(ch)] =
                            static_cast<unsigned char>(normalColours ? 127.5f * (rgb[ch] + 1) : kTint[g][ch] * shade);
                }
        }
    }
}

// Writes the untransformed model. OBJ counts from 1, hence the + 1, and each corner uses one index
// for both position and normal, so the two arrays must run in parallel. If the file cannot be
// opened, the writes do nothing and the result is false.
bool writeObj(const std::string& path, const Builder& b) {
    std::ofstream out(path);
    for (const vec3& p : b.mesh.positions) out << "v " << p.x << ' ' << p.y << ' ' << p.z << '\n';
    for (const vec3& n : b.mesh.normals) out << "vn " << n.x << ' ' << n.y << ' ' << n.z << '\n';
    for (const auto& list : b.groups)
        for (size_t t = 0; t + 2 < list.size(); t += 3) {
            out << 'f';
            for (size_t k = 0; k < 3; ++k) out << ' ' << list[t + k] + 1 << "//" << list[t + k] + 1;
            out << '\n';
        }
    return static_cast<bool>(out);
}

}  // namespace

// Returns 2 for wrong usage and 1 when the font or an output fails. The output folder must already
// exist, since nothing here creates it.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: glyph_preview OUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    const PathsD word = test::textOutlines(test::kOpenSansBold, "OXLE", 1);
    if (word.empty()) {
        std::fprintf(stderr, "cannot read %s\n", test::kOpenSansBold);
        return 1;
    }
    TextParams flat;
    flat.bevelWidth = 0;
    TextParams bevelled;
    bevelled.bevelWidth = 0.03f;
    bevelled.bevelDepth = 0.05f;

    Canvas canvas;
    // The outlines have size 1, so 220 is the number of pixels per em. The 3 only widens the
    // texture box to suit a whole word.
    draw(canvas, extrude(word, flat, 3), 60, 230, 220);
    draw(canvas, extrude(word, bevelled, 3), 60, 500, 220);
    // The last argument is the length of a row in bytes, three per pixel; a result of 0 means the
    // write failed.
    if (stbi_write_png((dir + "/oxle.png").c_str(), kWidth, kHeight, 3, canvas.rgb.data(), kWidth * 3) == 0) {
        std::fprintf(stderr, "cannot write %s/oxle.png\n", dir.c_str());
        return 1;
    }
    // The O flat and with a wide round bevel, normals as colours.
    const PathsD o = test::textOutlines(test::kOpenSansBold, "O", 1);
    TextParams wide;
    wide.bevelWidth = 0.06f;
    wide.bevelDepth = 0.08f;
    // A fresh canvas, so the depths of the word do not hide the letters.
    Canvas normals;
    draw(normals, extrude(o, flat, 1), 80, 420, 500, true);
    draw(normals, extrude(o, wide, 1), 480, 420, 500, true);
    if (stbi_write_png((dir + "/o_normals.png").c_str(), kWidth, kHeight, 3, normals.rgb.data(), kWidth * 3) == 0) {
        std::fprintf(stderr, "cannot write %s/o_normals.png\n", dir.c_str());
        return 1;
    }
    if (!writeObj(dir + "/o.obj", extrude(test::textOutlines(test::kOpenSansBold, "O", 1), flat, 1))) {
        std::fprintf(stderr, "cannot write %s/o.obj\n", dir.c_str());
        return 1;
    }
    return 0;
}
