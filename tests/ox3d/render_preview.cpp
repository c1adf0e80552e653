// render_preview OUT_DIR: pictures of the 3D renderer's stages, to look at.
// bloom.png: a small picture with two glow groups (a warm disk and bar of a
// tight glow, a cyan ring of a wide one), before (left) and after (right)
// the glow.
// shadows.png: a grey floor seen from above under a spot light, with an
// opaque red card (left) and a fading blue card of opacity 0.4 (right)
// floating over it; shadow softness 0 (left half) and 4 texels (right half).
#include "ox3d/bloom.h"
#include "ox3d/shade.h"
#include "ox3d/shadow_map.h"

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

// The two width x height halves side by side, 8 bits, top row first.
bool writeSideBySide(const std::string& path, const std::vector<float>& left, const std::vector<float>& right,
                     int width = kWidth, int height = kHeight) {
    std::vector<uint8_t> bytes;
    bytes.reserve(static_cast<size_t>(3 * 2 * width * height));
    for (int y = height - 1; y >= 0; --y)
        for (const std::vector<float>* half : {&left, &right})
            for (int x = 0; x < width; ++x)
                for (int k = 0; k < 3; ++k) {
                    const float v = (*half)[static_cast<size_t>(4 * (y * width + x) + k)];
                    bytes.push_back(static_cast<uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255 + 0.5f));
                }
    try {
        ox3d::test::writeFile(path, ox3d::test::pngBytes(2 * width, height, bytes, 3));
    } catch (const std::exception&) { return false; }
    return true;
}

constexpr int kShadowSide = 320;
constexpr float kFloorHalf = 2;

// The shadow scene: the floor (material 0), the red card (1) and the blue
// fading card (2), each a square of two triangles facing +y.
struct ShadowScene {
    ox3d::Frame frame;

    ShadowScene() {
        frame.materials.resize(3);
        frame.materials[1].material.baseColor = {0.8f, 0.1f, 0.1f};
        frame.materials[2].material.baseColor = {0.1f, 0.2f, 0.9f};
        frame.materials[2].material.opacity = 0.4f;
        frame.materials[2].material.fade = true;
        frame.materials[2].transparent = true;
        for (int i = 0; i < 3; ++i) frame.materials[static_cast<size_t>(i)].objectIndex = i;
        square(0, {0, 0, 0}, kFloorHalf);
        square(1, {-0.8f, 0.7f, 0}, 0.4f);
        square(2, {0.8f, 0.7f, 0}, 0.4f);
        frame.geometryKey = 1;
        frame.camera.position = {0, 10, 0};
        frame.specClamp = 1;
        ox3d::Light spot;
        spot.type = 2;
        spot.position = {0.6f, 3, 1.2f};
        const ox3d::vec3 d = ox3d::normalizeOr(spot.position, {0, 1, 0});
        spot.yaw = std::atan2(d.x, d.z) * 57.29578f;
        spot.pitch = std::asin(d.y) * 57.29578f;
        spot.coneAngle = 45;
        spot.coneSoftness = 0.3f;
        spot.intensity = 30;
        spot.size = 2;
        frame.lights.push_back(spot);
    }
    void square(uint32_t mat, ox3d::vec3 c, float h) {
        const auto base = static_cast<uint32_t>(frame.positions.size());
        for (ox3d::vec3 o : {ox3d::vec3{-h, 0, -h}, ox3d::vec3{-h, 0, h}, ox3d::vec3{h, 0, h}, ox3d::vec3{h, 0, -h}}) {
            const ox3d::vec3 p = c + o;
            frame.positions.push_back(p);
            frame.normals.push_back({0, 1, 0});
            frame.uvs.push_back({0, 0});
            ox3d::grow(frame.bounds, p);
        }
        frame.indices.insert(frame.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        frame.triMaterials.insert(frame.triMaterials.end(), {mat, mat});
    }
    // The colour of square mat's point above (x, z), or alpha 0 when the
    // point lies outside it.
    ox3d::vec4 shadeAt(uint32_t mat, float x, float z) const {
        for (uint32_t t = 2 * mat; t < 2 * mat + 2; ++t) {
            ox3d::RTri tri;
            tri.mat = mat;
            for (int k = 0; k < 3; ++k)
                tri.vert[static_cast<size_t>(k)] = frame.indices[3 * t + static_cast<size_t>(k)];
            const ox3d::vec3 &a = frame.positions[tri.vert[0]], &b = frame.positions[tri.vert[1]],
                             &c = frame.positions[tri.vert[2]];
            const float det = (b.x - a.x) * (c.z - a.z) - (c.x - a.x) * (b.z - a.z);
            const float b1 = ((x - a.x) * (c.z - a.z) - (c.x - a.x) * (z - a.z)) / det;
            const float b2 = ((b.x - a.x) * (z - a.z) - (x - a.x) * (b.z - a.z)) / det;
            if (b1 >= 0 && b2 >= 0 && b1 + b2 <= 1) return ox3d::shadeHit(frame, tri, b1, b2);
        }
        return {0, 0, 0, 0};
    }
};

// One half of shadows.png, linear RGBA rows with +z at the top.
std::vector<float> shadowPicture(float softness) {
    ShadowScene scene;
    scene.frame.lights[0].shadowSoftness = softness;
    auto map = ox3d::planShadowMap(scene.frame, 0, 1024, -1);
    ox3d::rasterShadowMap(scene.frame, *map, nullptr);
    scene.frame.shadows = {map};
    std::vector<float> out(4 * kShadowSide * kShadowSide);
    for (int y = 0; y < kShadowSide; ++y)
        for (int x = 0; x < kShadowSide; ++x) {
            const float wx = (static_cast<float>(x) + 0.5f) / kShadowSide * 2 * kFloorHalf - kFloorHalf;
            const float wz = (static_cast<float>(y) + 0.5f) / kShadowSide * 2 * kFloorHalf - kFloorHalf;
            ox3d::vec4 c = scene.shadeAt(0, wx, wz);
            for (uint32_t card = 1; card < 3; ++card) {
                const ox3d::vec4 top = scene.shadeAt(card, wx, wz);
                if (top.w > 0) c = {top.x + c.x * (1 - top.w), top.y + c.y * (1 - top.w), top.z + c.z * (1 - top.w), 1};
            }
            float* px = out.data() + 4 * (y * kShadowSide + x);
            px[0] = ox3d::linearToSrgb(c.x);
            px[1] = ox3d::linearToSrgb(c.y);
            px[2] = ox3d::linearToSrgb(c.z);
            px[3] = 1;
        }
    return out;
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

    if (!writeSideBySide(out + "/bloom.png", before, p.colour) ||
        !writeSideBySide(out + "/shadows.png", shadowPicture(0), shadowPicture(4), kShadowSide, kShadowSide)) {
        std::cerr << "cannot write to " << out << "\n";
        return 1;
    }
    return 0;
}
