// primitives_picture FOLDER: the seven primitive meshes of 3D layers (cube,
// sphere, cylinder, cone, torus, capsule, pyramid) standing on a ground slab
// under a shadow-casting sun, rendered by the 3D frame renderer, as
// primitives.png to look at.
#include "media/still_image.h"
#include "ox3d/render_scene.h"
#include "render/bridge/layer3d_geometry.h"
#include "render/bridge/layer3d_materials.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace oxle;

constexpr int kWidth = 1200;
constexpr int kHeight = 560;
// Layer pixels to world units; the half turn about x turns the layers' y
// down into the world's y up.
constexpr float kUnit = 0.004f;

ox3d::SceneObject primitiveObject(const core::ScenePrimitive& primitive, const core::Color& colour, float x, float z) {
    ox3d::SceneObject o;
    o.type = 3;
    o.name = "Primitive";
    o.mesh = render::primitiveMesh(primitive);
    // A torus lies flat on the ground; the other shapes stand, turned a little.
    const bool torus = primitive.shape == 4;
    o.transform.position = {x, float(torus ? primitive.tubeRadius : primitive.height / 2) * kUnit, z};
    o.transform.rotation = torus ? ox3d::vec3{90, 0, 0} : ox3d::vec3{180, 30, 0};
    o.transform.scale = {kUnit, kUnit, kUnit};
    ox3d::Material m;
    m.baseColor = render::linear(colour);
    m.roughness = 0.45f;
    o.slots = {render::directSlot(m, {})};
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: primitives_picture FOLDER\n");
        return 2;
    }
    ox3d::Scene scene;
    scene.render.dither = false;
    scene.camera.orbit = false;
    scene.camera.position = {0, 3.2f, 8.5f};
    scene.camera.rotation = {-18, 0, 0};

    core::ScenePrimitive ground;
    ground.shape = 0;
    ground.width = 2600;
    ground.height = 20;
    ground.boxDepth = 1400;
    ox3d::SceneObject slab = primitiveObject(ground, {0.75, 0.75, 0.72, 1}, 0, 0);
    slab.transform.position.y = -10 * kUnit;
    slab.transform.rotation = {180, 0, 0};
    scene.objects.push_back(slab);

    const core::Color colours[] = {{0.85, 0.2, 0.2, 1}, {0.95, 0.6, 0.15, 1},  {0.9, 0.85, 0.2, 1}, {0.3, 0.75, 0.3, 1},
                                   {0.2, 0.6, 0.85, 1}, {0.45, 0.35, 0.85, 1}, {0.85, 0.35, 0.7, 1}};
    for (int shape = 0; shape < 7; ++shape) {
        core::ScenePrimitive p;
        p.shape = shape;
        p.width = p.height = p.boxDepth = 300;
        p.radius = 150;
        p.tubeRadius = 50;
        if (shape == 5) p.height = 420;  // a capsule taller than its sphere
        if (shape == 4) p.radius = 110;
        p.segments = 48;
        const float x = (float(shape) - 3) * 1.45f;
        const float z = shape % 2 == 0 ? 0.6f : -0.9f;
        scene.objects.push_back(primitiveObject(p, colours[shape], x, z));
    }

    ox3d::Light sun;
    sun.name = "Sun";
    sun.type = 0;
    sun.yaw = 140;
    sun.pitch = 40;
    sun.intensity = 3;
    sun.castShadow = true;
    sun.shadowSoftness = 0.5f;
    scene.lights = {sun};

    ox3d::RenderOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.allowGpu = false;
    std::vector<float> pixels(size_t(kWidth) * kHeight * 4);
    if (!ox3d::renderScene(scene, options, pixels.data(), nullptr)) {
        std::fprintf(stderr, "the frame was not rendered\n");
        return 1;
    }
    media::Image image;
    image.width = kWidth;
    image.height = kHeight;
    image.pixels.resize(size_t(kWidth) * kHeight * 4);
    constexpr float kBackdrop = 0.22f;
    for (int row = 0; row < kHeight; ++row)
        for (int x = 0; x < kWidth; ++x) {
            const float* in = &pixels[(size_t(kHeight - 1 - row) * kWidth + x) * 4];
            uint8_t* out = &image.pixels[(size_t(row) * kWidth + x) * 4];
            for (int c = 0; c < 3; ++c) {
                const float v = in[c] + kBackdrop * (1 - in[3]);
                out[c] = uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255));
            }
            out[3] = 255;
        }
    const std::string file = std::string(argv[1]) + "/primitives.png";
    std::string error;
    if (!media::writePng(file, image, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", file.c_str());
    return 0;
}
