// layer3d_objects_picture FOLDER: one 3D run with a layer of every kind that
// becomes a mesh (extruded text from the test's glyph outlines, a bevelled
// star, a sphere primitive, a tube with a gradient, a glTF quad written
// here) and a particle layer, lit by a point light and rendered by the 3D
// layer bridge on the CPU route (in a child process with the GPU rasterizer
// switched off) and on the GPU route, as objects_cpu.png and objects_gpu.png.
// Exits non-zero when an object is missing from where the camera puts its
// centre, a flat face has the wrong colour, or the two routes differ by more
// than 2 sRGB codes on over 0.5% of the pixels or 16 codes anywhere.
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
#include "ox3d/texture.h"
#include "render/bridge/engine3d.h"
#include "render/bridge/layer3d_fixture.h"
#include "render/picture_file.h"

namespace {

using namespace oxle;
using render::testing::placedLayer;
constexpr int kWidth = 400, kHeight = 240;
constexpr double kZoom = 600;

core::SceneFrame compFrame() {
    core::SceneFrame f = render::testing::cameraFrame(kWidth, kHeight, kZoom);
    core::SceneLight light;
    light.type = 2;
    light.position = {kWidth / 2.0, kHeight / 2.0 - 150, -500};
    light.intensity = 5;
    light.range = 4000;
    light.castShadows = false;
    f.lights.push_back(light);
    return f;
}

core::Mat4 turnY(double degrees) {
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    return core::Mat4{{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
}

struct Layers {
    core::SceneLayer text, star, sphere, tube, model, particles;
};

Layers makeLayers(const core::SceneFrame& f, const std::string& modelPath) {
    Layers l;
    l.text = placedLayer(1, core::SceneKind::text, f, 30, 40, 0, 100, 60);
    l.text.extrudeDepth = 20;
    l.text.bevelWidth = 2;
    l.text.bevelDepth = 2;
    l.text.material.edit().roughness = 1;  // a matte face keeps its hue under the lights

    l.star = placedLayer(2, core::SceneKind::path, f, 205, 75, 0, 100, 100);
    l.star.world = l.star.world * turnY(20);
    l.star.matrix = f.camera.project(l.star.world);
    l.star.extrudeDepth = 25;
    l.star.bevelWidth = 5;
    l.star.bevelDepth = 5;
    l.star.bevelSegments = 8;
    l.star.shape.edit().fillColor = {0.9, 0.15, 0.1, 1};

    l.sphere = placedLayer(3, core::SceneKind::primitive, f, 335, 75, 0, 90, 90);
    l.sphere.primitive.edit().shape = 1;
    l.sphere.primitive.edit().radius = 42;
    l.sphere.material.edit().color = {0.2, 0.75, 0.25, 1};

    l.tube = placedLayer(4, core::SceneKind::polyline3d, f, 30, 185, 0, 130, 60);
    l.tube.tube.edit().path.v = {{0, 0, 0, 0, 40, -40, 0}, {65, -10, -30, 0, 30, 0, 40}, {130, 0, -40, -40, 0, 0, 0}};
    l.tube.tube.edit().thickness = 16;
    l.tube.tube.edit().lineCap = 1;
    l.tube.material.edit().gradient = {{0, {1, 0.85, 0.1, 1}}, {1, {0.8, 0.1, 0.8, 1}}};

    l.model = placedLayer(5, core::SceneKind::model, f, 225, 180, 0, 80, 80);
    l.model.modelFile = modelPath;
    l.model.modelSize = 80;
    l.model.world = l.model.world * turnY(-20);
    l.model.matrix = f.camera.project(l.model.world);

    l.particles = placedLayer(6, core::SceneKind::particles, f, 335, 180, 0, 0, 0);
    core::SceneParticles& p = l.particles.particles.edit();
    p.count = 120;
    p.spaceWidth = 100;
    p.spaceHeight = 60;
    p.spaceDepth = 60;
    p.size = 7;
    p.color = {0.85, 0.9, 1, 1};
    p.softEdge = 0.4;
    p.depthFade = 0.3;
    p.glowIntensity = 0.4;
    p.glowSize = 10;
    p.turbulenceAmount = 0;
    return l;
}

render::Engine3D::Callbacks callbacks() {
    render::Engine3D::Callbacks c;
    c.outline = [](const core::SceneLayer&) { return render::testing::starPath(0, 0, 50, 22); };
    c.glyphs = [](const core::SceneLayer&) {
        std::vector<render::Engine3D::Glyph> out;
        for (int i = 0; i < 2; ++i) {
            render::Engine3D::Glyph g;
            g.outline = render::testing::letterPath(i == 0 ? 'T' : 'L', 40, 55);
            g.placement.m[3] = 50.0 * i;
            g.color = i == 0 ? core::Color{0.15, 0.35, 0.95, 1} : core::Color{0.95, 0.8, 0.1, 1};
            out.push_back(g);
        }
        return out;
    };
    return c;
}

int failures = 0;

canvas::Float4 at(const canvas::Image& image, core::Vec2 p) {
    return image.base.at(std::clamp(int(p.x), 0, image.width() - 1), std::clamp(int(p.y), 0, image.height() - 1));
}

// The colour scaled to its largest channel, so that the light's strength drops out.
std::array<double, 3> hue(double r, double g, double b) {
    const double m = std::max({r, g, b, 1e-6});
    return {r / m, g / m, b / m};
}

// The light before the filmic tone map of lit scenes.
double untoned(double y) {
    y = std::clamp(y, 0.0, 0.999);
    const double a = 2.43 * y - 2.51, b = 0.59 * y - 0.03, c = 0.14 * y;
    return (-b - std::sqrt(b * b - 4 * a * c)) / (2 * a);
}

double linearOf(double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); }

void expectObject(const canvas::Image& image, const char* route, const char* what, const core::SceneLayer& layer,
                  core::Vec3 point, const core::Color* colour) {
    const core::SceneFrame f = compFrame();
    const core::Vec3 c = f.camera.view.map(layer.world.map(point));
    const core::Vec2 p{f.camera.center.x + f.camera.zoom * c.x / c.z, f.camera.center.y + f.camera.zoom * c.y / c.z};
    const canvas::Float4 v = at(image, p);
    bool ok = v.w > 0.9f;
    if (ok && colour != nullptr) {
        const auto want = hue(linearOf(colour->r), linearOf(colour->g), linearOf(colour->b));
        const auto got = hue(untoned(v.x), untoned(v.y), untoned(v.z));
        for (int k = 0; k < 3; ++k) ok = ok && std::abs(want[std::size_t(k)] - got[std::size_t(k)]) < 0.12;
    }
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "%s: %s at (%.1f, %.1f): %.3f %.3f %.3f %.3f\n", route, what, p.x, p.y, v.x, v.y, v.z, v.w);
}

// The particles: enough cover, centred where the layer is.
void expectParticles(const canvas::Image& image, const char* route, const core::SceneLayer& layer) {
    const core::SceneFrame f = compFrame();
    const core::Vec3 c = f.camera.view.map(layer.world.map({0, 0, 0}));
    const double cx = f.camera.center.x + f.camera.zoom * c.x / c.z, cy = f.camera.center.y + f.camera.zoom * c.y / c.z;
    double sum = 0, sx = 0, sy = 0;
    for (int y = int(cy) - 60; y < int(cy) + 60; ++y)
        for (int x = int(cx) - 70; x < int(cx) + 70; ++x) {
            const float a = at(image, {double(x), double(y)}).w;
            sum += a;
            sx += a * x;
            sy += a * y;
        }
    if (sum > 300 && std::hypot(sx / sum - cx, sy / sum - cy) < 8) return;
    ++failures;
    std::fprintf(stderr, "%s: particles cover %.1f around (%.1f, %.1f)\n", route, sum, sum > 0 ? sx / sum : 0,
                 sum > 0 ? sy / sum : 0);
}

bool renderRoute(const std::string& folder, const char* route, const std::string& floats) {
    gpu::Context& ctx = effects::testing::testContext();
    render::Engine3D engine(ctx);
    const core::SceneFrame f = compFrame();
    const Layers l = makeLayers(f, folder + "/objects_model.glb");
    const canvas::Image picture = engine.render({&l.text, &l.star, &l.sphere, &l.tube, &l.model, &l.particles}, f,
                                                kWidth, kHeight, false, callbacks(), kWidth, kHeight);
    if (!picture) {
        std::fprintf(stderr, "%s: no picture\n", route);
        return false;
    }
    const core::Color blue{0.15, 0.35, 0.95, 1}, yellow{0.95, 0.8, 0.1, 1}, white{1, 1, 1, 1};
    expectObject(picture, route, "the T's stem", l.text, {20, 35, 0}, &blue);
    expectObject(picture, route, "the L's foot", l.text, {80, 48, 0}, &yellow);
    expectObject(picture, route, "the star", l.star, {0, 0, 0}, &l.star.shape->fillColor);
    expectObject(picture, route, "the sphere", l.sphere, {0, 0, 0}, nullptr);
    expectObject(picture, route, "the tube", l.tube, {65, -10, 40}, nullptr);
    expectObject(picture, route, "the model", l.model, {0, 0, 0}, &white);
    expectParticles(picture, route, l.particles);

    render::testing::writePictureFloats(picture.texture, floats);
    return render::testing::writeTexturePng(ctx, picture.texture, folder + "/objects_" + route + ".png") &&
           failures == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    // A white quad: the model keeps its own material.
    render::testing::writeQuadModel(folder + "/objects_model.glb", 1, 1, 1, 1);
    const std::string cpuFloats = folder + "/objects_cpu.f32", gpuFloats = folder + "/objects_gpu.f32";
    const pid_t child = fork();
    if (child == 0) {
        ::setenv("OXLE_NATIVE_RASTER", "0", 1);
        std::_Exit(renderRoute(folder, "cpu", cpuFloats) ? 0 : 1);
    }
    int status = 1;
    ::waitpid(child, &status, 0);
    const bool gpuDrawn = renderRoute(folder, "gpu", gpuFloats);
    std::remove((folder + "/objects_model.glb").c_str());
    const bool agree = render::testing::routesAgree(cpuFloats, gpuFloats, kWidth, kHeight);
    return gpuDrawn && status == 0 && agree ? 0 : 1;
}
