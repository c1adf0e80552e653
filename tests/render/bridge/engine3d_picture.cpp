// engine3d_picture FOLDER: a lit red cube with a ring of particles drawn as
// splats around it (those behind the cube hidden where it is nearer),
// rendered by the 3D layer bridge on the CPU route (in a child process with
// the GPU rasterizer switched off) and on the GPU rasterizer, as
// engine3d_cpu.png and engine3d_gpu.png. Exits non-zero when the two differ
// by more than 2 sRGB codes on over 0.5% of the pixels or 16 codes anywhere.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "effects/effects_fixture.h"
#include "ox3d/camera.h"
#include "ox3d/render_scenes.h"
#include "ox3d/texture.h"
#include "render/bridge/engine3d.h"
#include "render/picture_file.h"

namespace {

using namespace oxle;
constexpr int kWidth = 320, kHeight = 240;

// Renders the scene; the pixels go to `floats` (rows top first).
bool renderPicture(const std::string& png, const std::string& floats) {
    gpu::Context& ctx = effects::testing::testContext();
    render::Engine3D engine(ctx);
    const ox3d::Scene scene = ox3d::test::cubeScene();
    const ox3d::CameraSetup cam = ox3d::setupCamera(scene.camera, ox3d::AABB{}, kWidth, kHeight, {0, 0, 0});
    std::vector<render::Engine3D::Splat> splats;
    for (int i = 0; i < 16; ++i) {
        const float a = static_cast<float>(i) * 6.2831853f / 16;
        const ox3d::vec3 p{1.1f * std::cos(a), 0.5f + 0.3f * std::sin(3 * a), 1.1f * std::sin(a)};
        const float* m = cam.viewProj.m;
        const float x = m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12];
        const float y = m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13];
        const float w = m[3] * p.x + m[7] * p.y + m[11] * p.z + m[15];
        render::Engine3D::Splat s;
        s.x = (0.5f * x / w + 0.5f) * kWidth;
        s.y = (0.5f * y / w + 0.5f) * kHeight;
        s.radiusX = s.radiusY = 9;
        const float dx = p.x - cam.position.x, dy = p.y - cam.position.y, dz = p.z - cam.position.z;
        s.depth = std::sqrt(dx * dx + dy * dy + dz * dz);
        s.softness = 0.3f;
        s.color[0] = 0.2f;
        s.color[1] = 0.6f + 0.4f * std::cos(a);
        s.color[2] = 1;
        s.opacity = 0.9f;
        s.glowSize = 6;
        s.glowStrength = i % 2 == 0 ? 0.5f : 0;
        splats.push_back(s);
    }
    const gpu::Image image = engine.renderScene(scene, kWidth, kHeight, false, 0, 0, &splats, nullptr);
    if (!image) {
        std::fprintf(stderr, "%s: no picture\n", png.c_str());
        return false;
    }
    render::testing::writePictureFloats(image.texture, floats);
    return render::testing::writeTexturePng(ctx, image.texture, png);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    const std::string cpuFloats = folder + "/engine3d_cpu.f32", gpuFloats = folder + "/engine3d_gpu.f32";
    const pid_t child = fork();
    if (child == 0) {
        ::setenv("OXLE_NATIVE_RASTER", "0", 1);
        std::_Exit(renderPicture(folder + "/engine3d_cpu.png", cpuFloats) ? 0 : 1);
    }
    int status = 1;
    ::waitpid(child, &status, 0);
    if (!renderPicture(folder + "/engine3d_gpu.png", gpuFloats) || status != 0) return 1;
    return render::testing::routesAgree(cpuFloats, gpuFloats, kWidth, kHeight) ? 0 : 1;
}
