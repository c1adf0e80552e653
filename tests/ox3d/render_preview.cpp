// render_preview OUT_DIR: pictures of the 3D renderer's stages, to look at.
// bloom.png: a small picture with two glow groups (a warm disk and bar of a
// tight glow, a cyan ring of a wide one), before (left) and after (right)
// the glow.
// shadows.png: a grey floor seen from above under a spot light, with an
// opaque red card (left) and a fading blue card of opacity 0.4 (right)
// floating over it; shadow softness 0 (left half) and 4 texels (right half).
// tiles.png: the tile rasterizer's picture of a small frame, 1 sample per
// pixel (left) and 4 x 4 (right): a lit floor with the shadow of a floating
// red card, a fading blue pane and a glass pane, over the studio environment.
// A few of its pixels are checked against what they must show; the program
// fails when one is off.
// cube.png, letter.png, model.png: whole frames of the frame renderer on
// the CPU at 1 sample a pixel (left) and 4 x 4 (right), with the
// environment off, no tone map and no encoding: a red cube on a grey
// ground under a directional light with its shadow; the extruded, bevelled
// letter O, its counter showing the background; a glTF quad with a white
// and a red half of its base-colour texture.
// dof.png: a sharp striped plane in focus in front of a far checkered
// plane, before (left) and after (right) the depth of field: gather on the
// three levels, compose with the display transform and the smoothing.
#include "ox3d/bloom.h"
#include "ox3d/display_transform.h"
#include "ox3d/dof.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_scene.h"
#include "ox3d/shade.h"
#include "ox3d/shadow_map.h"
#include "ox3d/tile_raster.h"

#include "asset_files.h"
#include "render_scenes.h"

#include "base/parallel.h"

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

// The frame of tiles.png: the floor (material 0), the red card (1), the
// fading pane (2) and the glass pane (3).
constexpr int kTileWidth = 320;
constexpr int kTileHeight = 180;

struct TileScene {
    ox3d::Frame frame;
    ox3d::Environment environment;
    ox3d::RenderSettings settings;
    std::vector<ox3d::RTri> tris;

    explicit TileScene(int ss) {
        frame.materials.resize(4);
        frame.materials[0].material.baseColor = {0.45f, 0.45f, 0.45f};
        frame.materials[1].material.baseColor = {0.8f, 0.1f, 0.1f};
        ox3d::GMat& fading = frame.materials[2];
        fading.material.baseColor = {0.1f, 0.2f, 0.9f};
        fading.material.opacity = 0.5f;
        fading.material.fade = true;
        fading.transparent = true;
        ox3d::GMat& glass = frame.materials[3];
        glass.material.baseColor = {0.9f, 0.95f, 1.0f};
        glass.material.opacity = 0.2f;
        glass.material.alphaMode = 2;
        glass.material.roughness = 0.05f;
        glass.transparent = true;
        for (int i = 0; i < 4; ++i) {
            frame.materials[static_cast<size_t>(i)].objectIndex = i;
            frame.materials[static_cast<size_t>(i)].objectId = i;
            frame.materials[static_cast<size_t>(i)].doubleSided = i >= 2;
        }
        quad(0, {-2, 0, -2}, {0, 0, 4}, {4, 0, 0});
        quad(1, {-1.2f, 0.7f, -0.4f}, {0, 0, 0.8f}, {0.8f, 0, 0});
        quad(2, {0.2f, 0, -0.6f}, {0.9f, 0, 0}, {0, 1.1f, 0});
        quad(3, {-0.6f, 0, 0.9f}, {1.0f, 0, 0}, {0, 0.8f, 0});
        frame.geometryKey = 7;
        frame.transparency = true;
        frame.width = kTileWidth;
        frame.height = kTileHeight;
        frame.ss = ss;
        frame.sampleWidth = kTileWidth * ss;
        frame.sampleHeight = kTileHeight * ss;
        ox3d::Camera camera;
        camera.orbitRotation = {-28, 18, 0};
        camera.distance = 6.5f;
        frame.camera = ox3d::setupCamera(camera, frame.bounds, kTileWidth, kTileHeight, {0, 0.3f, 0});
        ox3d::Light spot;
        spot.type = 2;
        spot.position = {0.6f, 3, 1.2f};
        const ox3d::vec3 d = ox3d::normalizeOr(spot.position, {0, 1, 0});
        spot.yaw = std::atan2(d.x, d.z) * 57.29578f;
        spot.pitch = std::asin(d.y) * 57.29578f;
        spot.coneAngle = 50;
        spot.intensity = 12;
        spot.shadowSoftness = 1;
        frame.lights.push_back(spot);
        auto map = ox3d::planShadowMap(frame, 0, 1024, -1);
        ox3d::rasterShadowMap(frame, *map, nullptr);
        frame.shadows = {map};
        frame.ibl = ox3d::buildIBL(ox3d::studioPicture());
        frame.iblIntensity = 0.1f;
        environment.enabled = true;
        environment.showBackground = true;
        environment.intensity = 0.5f;
        settings.filter = 1;
        ox3d::buildRasterTris(frame, frame.camera.viewProj, frame.sampleWidth, frame.sampleHeight, true, tris, false);
    }
    void quad(uint32_t mat, ox3d::vec3 corner, ox3d::vec3 u, ox3d::vec3 v) {
        const auto base = static_cast<uint32_t>(frame.positions.size());
        const ox3d::vec3 n = ox3d::normalizeOr(ox3d::cross(u, v), {0, 1, 0});
        for (ox3d::vec3 p : {corner, corner + u, corner + u + v, corner + v}) {
            frame.positions.push_back(p);
            frame.normals.push_back(n);
            frame.uvs.push_back({0, 0});
            ox3d::grow(frame.bounds, p);
        }
        frame.indices.insert(frame.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        frame.triMaterials.insert(frame.triMaterials.end(), {mat, mat});
    }
    std::vector<float> render() const {
        std::vector<float> out(4 * kTileWidth * kTileHeight);
        ox3d::TileFrame in;
        in.frame = &frame;
        in.tris = tris;
        in.environment = environment;
        in.settings = settings;
        in.colour = out.data();
        ox3d::rasterTiles(in);
        return out;
    }
    // The output pixel a world point lands on.
    std::pair<int, int> pixelOf(ox3d::vec3 p) const {
        const float* m = frame.camera.viewProj.m;
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        return {static_cast<int>((0.5f * x / w + 0.5f) * kTileWidth),
                static_cast<int>((0.5f * y / w + 0.5f) * kTileHeight)};
    }
};

ox3d::vec3 rgbAt(const std::vector<float>& p, std::pair<int, int> at) {
    const float* c = p.data() + 4 * (at.second * kTileWidth + at.first);
    return {c[0], c[1], c[2]};
}

float sum(ox3d::vec3 c) { return c.x + c.y + c.z; }

// The checks of tiles.png: text for each failed one.
std::vector<std::string> checkTiles(const TileScene& scene, const std::vector<float>& s1,
                                    const std::vector<float>& s4) {
    std::vector<std::string> failed;
    const auto expect = [&](bool ok, const std::string& what) {
        if (!ok) failed.push_back(what);
    };
    // The top corner shows the environment along its ray, display-transformed.
    const ox3d::Frame& f = scene.frame;
    const float* m = f.camera.invViewProj.m;
    const float nx = 1.0f / kTileWidth - 1, ny = 1 - 1.0f / kTileHeight;
    const float px = m[0] * nx + m[4] * ny + m[8] + m[12], py = m[1] * nx + m[5] * ny + m[9] + m[13];
    const float pz = m[2] * nx + m[6] * ny + m[10] + m[14], pw = m[3] * nx + m[7] * ny + m[11] + m[15];
    const ox3d::vec3 dir = ox3d::normalizeOr(ox3d::vec3{px / pw, py / pw, pz / pw} - f.camera.position, {0, 0, 1});
    const ox3d::vec3 sky = ox3d::displayTransform(f.ibl->radiance(dir, 0, 0) * 0.5f, scene.settings);
    for (const std::vector<float>* p : {&s1, &s4}) {
        const ox3d::vec3 c = rgbAt(*p, {0, kTileHeight - 1});
        expect(std::abs(c.x - sky.x) < 0.02f && std::abs(c.y - sky.y) < 0.02f && std::abs(c.z - sky.z) < 0.02f,
               "background corner");
    }
    const auto pane = scene.pixelOf({0.65f, 0.8f, -0.6f}), glass = scene.pixelOf({-0.1f, 0.4f, 0.9f});
    // The card's centre seen from the light, on the floor, and an open point
    // of the floor under the light.
    const ox3d::vec3 light = f.lights[0].position, card{-0.8f, 0.7f, 0};
    const ox3d::vec3 onFloor = light + (card - light) * (light.y / (light.y - card.y));
    const auto shadow = scene.pixelOf(onFloor), lit = scene.pixelOf({0.9f, 0, 0.3f});
    for (const std::vector<float>* p : {&s1, &s4}) {
        expect(sum(rgbAt(*p, shadow)) < 0.6f * sum(rgbAt(*p, lit)), "the card's shadow is darker than the lit floor");
        const ox3d::vec3 blue = rgbAt(*p, pane);
        expect(blue.z > blue.x + 0.1f, "the fading pane tints blue");
        const ox3d::vec3 g = rgbAt(*p, glass);
        expect(sum(g) > 0.3f && std::abs(g.x - g.y) < 0.15f, "the floor shows through the glass");
    }
    const ox3d::vec3 a = rgbAt(s1, lit), b = rgbAt(s4, lit);
    expect(std::abs(a.x - b.x) + std::abs(a.y - b.y) + std::abs(a.z - b.z) < 0.05f,
           "1 and 16 samples agree on the floor");
    return failed;
}

}  // namespace

// Runs row(y) for every row on the shared pool, one job a row.
template <class F>
void eachRow(int rows, const F& row) {
    oxle::base::parallelFor({0, rows}, 1, [&](oxle::base::IndexRange r) {
        for (int64_t y = r.begin; y < r.end; ++y) row(static_cast<int>(y));
    });
}

// The depth-of-field fixture: the display-transformed picture before and
// the picture after the depth of field, both kWidth x kHeight.
struct DofPictures {
    std::vector<float> before, after;
};

DofPictures dofPictures() {
    constexpr int w = kWidth, h = kHeight;
    constexpr float kFocus = 2, kFar = 40;
    std::vector<float> colour(4 * w * h), depth(w * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float* c = colour.data() + 4 * (y * w + x);
            const bool near = x >= 110 && x < 210 && y >= 40 && y < 140;
            const bool light = near ? (x / 6) % 2 == 0 : (x / 12 + y / 12) % 2 == 0;
            const float v = light ? 0.8f : 0.05f;
            c[0] = near ? v : v * 0.4f;
            c[1] = near ? v * 0.3f : v * 0.7f;
            c[2] = near ? v * 0.1f : v;
            c[3] = 1;
            depth[static_cast<size_t>(y * w + x)] = near ? kFocus : kFar;
        }
    ox3d::DofFrame f;
    f.width = w;
    f.height = h;
    f.params = {kFocus, 20, 16, 0};
    ox3d::RenderSettings shown;
    shown.toneMap = 0;
    f.display = &shown;

    // Levels: 2 x 2 averages of colour, the nearest depth of the four.
    std::vector<float> levelColour[ox3d::kDofLevels], levelDepth[ox3d::kDofLevels], gathered[ox3d::kDofLevels];
    levelColour[0] = colour;
    levelDepth[0] = depth;
    int lw = w, lh = h;
    for (int l = 0; l < ox3d::kDofLevels; ++l) {
        if (l > 0) {
            const int pw = lw, ph = lh;
            lw = (pw + 1) / 2;
            lh = (ph + 1) / 2;
            levelColour[l].assign(static_cast<size_t>(4 * lw * lh), 0.0f);
            levelDepth[l].assign(static_cast<size_t>(lw * lh), 1e30f);
            for (int y = 0; y < lh; ++y)
                for (int x = 0; x < lw; ++x)
                    for (int k = 0; k < 4; ++k) {
                        const int sx = std::min(pw - 1, 2 * x + k % 2), sy = std::min(ph - 1, 2 * y + k / 2);
                        const size_t d = static_cast<size_t>(y * lw + x), src = static_cast<size_t>(sy * pw + sx);
                        for (int c = 0; c < 4; ++c)
                            levelColour[l][4 * d + c] += 0.25f * levelColour[l - 1][4 * src + c];
                        levelDepth[l][d] = std::min(levelDepth[l][d], levelDepth[l - 1][src]);
                    }
        }
        gathered[l].assign(levelColour[l].size(), 0.0f);
        f.levels[l] = {levelColour[l].data(), levelDepth[l].data(), lw, lh, f.params.maxRadius / float(1 << l)};
        f.gathered[l] = gathered[l].data();
    }
    // Tile field: the largest circle per tile, dilated over the tiles the
    // largest circle can reach.
    const int tx = (w + ox3d::kDofTileSize - 1) / ox3d::kDofTileSize;
    const int ty = (h + ox3d::kDofTileSize - 1) / ox3d::kDofTileSize;
    std::vector<float> tileMax(static_cast<size_t>(tx * ty), 0.0f), tiles(tileMax.size(), 0.0f);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float& m = tileMax[static_cast<size_t>((y / ox3d::kDofTileSize) * tx + x / ox3d::kDofTileSize)];
            m = std::max(m, ox3d::dofCircle(depth[static_cast<size_t>(y * w + x)], f.params));
        }
    const int reach = static_cast<int>(std::ceil(f.params.maxRadius / ox3d::kDofTileSize));
    for (int j = 0; j < ty; ++j)
        for (int i = 0; i < tx; ++i)
            for (int dj = -reach; dj <= reach; ++dj)
                for (int di = -reach; di <= reach; ++di) {
                    const int ni = std::clamp(i + di, 0, tx - 1), nj = std::clamp(j + dj, 0, ty - 1);
                    float& t = tiles[static_cast<size_t>(j * tx + i)];
                    t = std::max(t, tileMax[static_cast<size_t>(nj * tx + ni)]);
                }
    f.tiles = {tiles.data(), tx, ty};

    for (int l = 0; l < ox3d::kDofLevels; ++l) eachRow(f.levels[l].height, [&](int y) { ox3d::dofGatherRow(f, l, y); });
    std::vector<float> composed(colour.size());
    eachRow(h, [&](int y) { ox3d::dofComposeRow(f, composed.data(), y); });
    DofPictures out{colour, std::vector<float>(colour.size())};
    eachRow(h, [&](int y) { ox3d::dofSmoothRow(composed.data(), depth.data(), w, h, f.params, out.after.data(), y); });
    for (size_t i = 0; i < out.before.size(); i += 4) {
        const ox3d::vec3 c = ox3d::displayTransform({colour[i], colour[i + 1], colour[i + 2]}, shown);
        out.before[i] = c.x;
        out.before[i + 1] = c.y;
        out.before[i + 2] = c.z;
    }
    return out;
}

// The scene rendered at 1 and at 4 x 4 samples a pixel into path; false
// when a render or the write fails.
bool writeFrames(const std::string& path, const ox3d::Scene& scene) {
    std::vector<float> halves[2];
    const int samples[2] = {1, 4};
    for (int k = 0; k < 2; ++k) {
        ox3d::RenderOptions o;
        o.width = kWidth;
        o.height = kHeight;
        o.supersample = samples[k];
        halves[k].assign(4 * kWidth * kHeight, 0.0f);
        ox3d::RenderStats stats;
        if (!ox3d::renderScene(scene, o, halves[k].data(), &stats) || !stats.error.empty()) {
            std::cerr << path << ": the render failed " << stats.error << "\n";
            return false;
        }
    }
    return writeSideBySide(path, halves[0], halves[1]);
}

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
    const DofPictures dof = dofPictures();
    if (!writeSideBySide(out + "/dof.png", dof.before, dof.after)) {
        std::cerr << "cannot write to " << out << "\n";
        return 1;
    }
    // The sharp plane's middle stays as it was.
    const size_t mid = 4 * (90 * kWidth + 160);
    for (int c = 0; c < 3; ++c)
        if (std::fabs(dof.after[mid + c] - dof.before[mid + c]) > 1e-5f) {
            std::cerr << "dof: the sharp plane changed at 160,90\n";
            return 1;
        }
    const ox3d::test::TempDir models;
    if (!writeFrames(out + "/cube.png", ox3d::test::cubeScene()) ||
        !writeFrames(out + "/letter.png", ox3d::test::letterScene()) ||
        !writeFrames(out + "/model.png", ox3d::test::texturedModelScene(models.file("painted.glb"))))
        return 1;
    const TileScene one(1), four(4);
    const std::vector<float> s1 = one.render(), s4 = four.render();
    if (!writeSideBySide(out + "/tiles.png", s1, s4, kTileWidth, kTileHeight)) {
        std::cerr << "cannot write to " << out << "\n";
        return 1;
    }
    const std::vector<std::string> failed = checkTiles(one, s1, s4);
    for (const std::string& f : failed) std::cerr << "tiles.png: " << f << "\n";
    return failed.empty() ? 0 : 1;
}
