// flat3d_picture FOLDER: three frames of compositions on the flat 2.5D
// engine, written into FOLDER to look at: crossing.png (two layers crossing
// as an X seen from above a ground), dof.png (a word turned away from the
// camera, sharp at the focus and blurring towards both ends) and
// particles.png (a turbulent particle cloud in gradient colours with soft
// edges, depth fade and glow).
#include <cmath>
#include <cstdio>
#include <numbers>
#include <memory>
#include <string>
#include <vector>

#include "render/flat3d_fixture.h"
#include "render/picture_file.h"
#include "render/render_fixture.h"
#include "render/renderer.h"
#include "render/text/font_fixture.h"

using namespace oxle;
using render::testing::flatFrame;
using render::testing::planeLayer;
using render::testing::solid;

namespace {

constexpr int kW = 320, kH = 180;

bool writePicture(gpu::Context& context, const canvas::Image& picture, const std::string& file) {
    if (!picture) {
        std::fprintf(stderr, "%s: nothing was drawn\n", file.c_str());
        return false;
    }
    return render::testing::writeTexturePng(context, picture.texture, file);
}

core::SceneLayer card(double w, double h, core::Color fill, core::Color edge) {
    core::SceneLayer box = solid(0, 0, w, h, {});
    box.kind = core::SceneKind::rectangle;
    box.shape.edit().roundness = 12;
    box.shape.edit().fillColor = fill;
    box.shape.edit().stroke = true;
    box.shape.edit().strokeWidth = 8;
    box.shape.edit().strokeColor = edge;
    return box;
}

core::SceneFrame crossingFrame() {
    core::SceneFrame frame = flatFrame(kW, kH);
    frame.camera.zoom = 300;
    // Seen from a little above: the scene turned 25 degrees about the x axis
    // through the middle of the X.
    const double a = 25 * std::numbers::pi / 180;
    const core::Mat4 tilt{{1, 0, 0, 0, 0, std::cos(a), -std::sin(a), 0, 0, std::sin(a), std::cos(a), 0, 0, 0, 0, 1}};
    frame.camera.view = render::testing::translation(0, 0, 450) * tilt * render::testing::translation(0, 0, -450);
    frame.layers.push_back(solid(0, 0, kW, kH, {0.05, 0.07, 0.12, 1}));
    frame.layers.push_back(planeLayer(frame, card(360, 140, {0.95, 0.55, 0.1, 1}, {1, 1, 1, 1}), {0, 0, 450}, 35));
    frame.layers.push_back(planeLayer(frame, card(360, 140, {0.15, 0.45, 0.95, 1}, {1, 1, 1, 1}), {0, 0, 450}, -35));
    return frame;
}

core::SceneFrame dofFrame() {
    core::SceneFrame frame = flatFrame(kW, kH);
    frame.camera.zoom = 300;
    frame.camera.depthOfField = true;
    frame.camera.blurAmount = 60;
    frame.camera.focusDistance = 450;
    frame.camera.dofRange = 0;
    frame.layers.push_back(solid(0, 0, kW, kH, {0.9, 0.9, 0.85, 1}));
    core::SceneLayer word = solid(0, 0, 640, 90, {});
    word.kind = core::SceneKind::text;
    word.text.edit().style = render::test::openSans("FOCUS IN THE MIDDLE", 72);
    word.text.edit().ascent = 72;
    word.text.edit().color = {0.1, 0.1, 0.3, 1};
    frame.layers.push_back(planeLayer(frame, word, {0, 0, 450}, 55));
    return frame;
}

core::SceneFrame particlesFrame() {
    core::SceneFrame frame = flatFrame(kW, kH);
    frame.camera.zoom = 300;
    frame.layers.push_back(solid(0, 0, kW, kH, {0.01, 0.01, 0.03, 1}));
    core::SceneLayer cloud = render::testing::particleLayer({1, 1, 1, 1}, 400);
    core::SceneParticles& p = cloud.particles.edit();
    p.spaceWidth = 700;
    p.spaceHeight = 400;
    p.spaceDepth = 700;
    p.size = 10;
    p.sizeRandom = 0.6;
    p.turbulenceAmount = 60;
    p.softEdge = 0.6;
    p.depthFade = 0.6;
    p.glowIntensity = 1.5;
    p.glowSize = 40;
    p.gradient = {{0, {1, 0.3, 0.1, 1}}, {0.5, {1, 0.85, 0.2, 1}}, {1, {0.2, 0.6, 1, 1}}};
    cloud.world = render::testing::translation(0, 0, 500);
    cloud.matrix = frame.camera.project(cloud.world);
    frame.layers.push_back(cloud);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: flat3d_picture FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    render::FontLibrary::setFontsFolder(render::test::kOpenSansFolder);
    gpu::Context& context = render::testing::context();
    render::View view = render::testing::viewOf(kW, kH);
    view.interactive = false;
    bool ok = true;
    const std::pair<const char*, core::SceneFrame> frames[] = {
        {"crossing.png", crossingFrame()}, {"dof.png", dofFrame()}, {"particles.png", particlesFrame()}};
    for (const auto& [name, frame] : frames) {
        render::Renderer renderer(context);
        ok = writePicture(context, renderer.render(frame, view), folder + "/" + name) && ok;
    }
    return ok ? 0 : 1;
}
