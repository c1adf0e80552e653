// scene_assembly_picture FOLDER: a red solid and a two-coloured image (blue
// left, green right) as cards turned towards each other in perspective,
// seen through the composition camera and lit by a point light, assembled
// and rendered by the 3D layer bridge on the CPU route (in a child process
// with the GPU rasterizer switched off) and on the GPU route, as
// cards_cpu.png and cards_gpu.png. Exits non-zero when a card's corners are
// not where the camera puts them or its colours are wrong.
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "canvas/canvas.h"
#include "effects/effects_fixture.h"
#include "gpu/textures.h"
#include "render/bridge/engine3d.h"
#include "render/bridge/layer3d_fixture.h"
#include "render/picture_file.h"

namespace {

using namespace oxle;
constexpr int kWidth = 320, kHeight = 240;
constexpr double kZoom = 600;
constexpr double kSide = 100;

// The light stands 300 pixels in front of the plane the cards turn in and 40 pixels above the
// frame's centre. Being a point light, it can light a card unevenly, which is why check() compares
// colour channels with each other and not with fixed values.
core::SceneFrame compFrame() {
    core::SceneFrame f = render::testing::cameraFrame(kWidth, kHeight, kZoom);
    core::SceneLight light;
    light.type = 2;
    light.position = {kWidth / 2.0, kHeight / 2.0 - 40, -300};
    light.intensity = 1.2;
    f.lights.push_back(light);
    return f;
}

// A square card centred at (cx, cy), turned by `degrees` about its vertical axis.
core::SceneLayer card(std::uint64_t id, core::SceneKind kind, double cx, double degrees, const core::SceneFrame& f) {
    core::SceneLayer l;
    l.id = {id};
    l.kind = kind;
    l.threeD = true;
    l.size = {kSide, kSide};
    const double a = degrees * M_PI / 180, c = std::cos(a), s = std::sin(a);
    const core::Mat4 place{{1, 0, 0, cx, 0, 1, 0, kHeight / 2.0, 0, 0, 1, 0, 0, 0, 0, 1}};
    const core::Mat4 turn{{c, 0, s, 0, 0, 1, 0, 0, -s, 0, c, 0, 0, 0, 0, 1}};
    const core::Mat4 centre{{1, 0, 0, -kSide / 2, 0, 1, 0, -kSide / 2, 0, 0, 1, 0, 0, 0, 0, 1}};
    // Read from the right: the card's middle moves to the origin, the card turns there, then it
    // goes to (cx, 120, 0). Without the centring step it would swing about its left edge.
    l.world = place * turn * centre;
    // check() takes its expected corners from this projection, so it must follow the final value
    // of world.
    l.matrix = f.camera.project(l.world);
    return l;
}

// The bridge chooses the scale: 1.5 gives a picture of 150 x 150 pixels, and a very small scale
// still gives one pixel.
canvas::Image cardPicture(const core::SceneLayer& layer, double scale) {
    const int side = std::max(1, int(std::lround(kSide * scale)));
    const gpu::Texture t = gpu::createWorkTexture(effects::testing::testContext(), side, side, "picture card");
    canvas::Canvas c(canvas::pixmapOf(t));
    if (layer.kind == core::SceneKind::solid) {
        c.clear({0.8f, 0.05f, 0.05f, 1});
    } else {
        // Green fills the whole card first; the blue rectangle then covers the left half, so the
        // order matters.
        c.clear({0.05f, 0.8f, 0.1f, 1});
        canvas::Paint blue;
        blue.color = {0.05f, 0.1f, 0.9f, 1};
        c.drawRect(canvas::Rect::fromXYWH(0, 0, side / 2.0, side), blue);
    }
    return canvas::imageOf(gpu::wrapAsImage(effects::testing::testContext(), t));
}

// Each process counts its own failures: after the fork the child's count reaches the parent only
// through the exit status.
int failures = 0;

void expect(bool ok, const char* route, const char* what, double x, double y, const canvas::Float4& p) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "%s: %s at (%.1f, %.1f): %.3f %.3f %.3f %.3f\n", route, what, x, y, p.x, p.y, p.z, p.w);
}

// Points beyond the picture read the nearest edge pixel.
canvas::Float4 at(const canvas::Image& image, double x, double y) {
    return image.base.at(std::clamp(int(x), 0, image.width() - 1), std::clamp(int(y), 0, image.height() - 1));
}

// Corners inside and outside, and the colour of each card's halves.
void check(const canvas::Image& image, const core::SceneFrame& f, const core::SceneLayer& layer, const char* route) {
    const core::Mat3 m = layer.matrix;
    const core::Vec2 centre = m.map({kSide / 2, kSide / 2});
    // Each corner is probed 4 pixels towards the card's centre and 4 pixels away from it. With the
    // centre 30 pixels across and 40 down from a corner, n is 50 and the step is (2.4, 3.2).
    for (const core::Vec2 corner :
         {core::Vec2{0, 0}, core::Vec2{kSide, 0}, core::Vec2{kSide, kSide}, core::Vec2{0, kSide}}) {
        const core::Vec2 p = m.map(corner);
        const double dx = centre.x - p.x, dy = centre.y - p.y, n = std::hypot(dx, dy);
        const double ix = p.x + 4 * dx / n, iy = p.y + 4 * dy / n, ox = p.x - 4 * dx / n, oy = p.y - 4 * dy / n;
        expect(at(image, ix, iy).w > 0.9f, route, "inside a corner", ix, iy, at(image, ix, iy));
        expect(at(image, ox, oy).w < 0.1f, route, "outside a corner", ox, oy, at(image, ox, oy));
    }
    // Probes at a quarter and three quarters of the width, (25, 50) and (75, 50) in layer pixels,
    // stay clear of the seam between the colours.
    const auto half = [&](double u) { return m.map({u * kSide, kSide / 2}); };
    const core::Vec2 left = half(0.25), right = half(0.75);
    const canvas::Float4 l = at(image, left.x, left.y), r = at(image, right.x, right.y);
    if (layer.kind == core::SceneKind::solid) {
        expect(l.x > 2 * l.y && l.x > 2 * l.z && r.x > 2 * r.y, route, "red solid", left.x, left.y, l);
    } else {
        expect(l.z > 2 * l.x && l.z > 1.5f * l.y, route, "blue half", left.x, left.y, l);
        expect(r.y > 2 * r.x && r.y > 1.5f * r.z, route, "green half", right.x, right.y, r);
    }
    (void)f;
}

int renderRoute(const std::string& folder, const char* route) {
    gpu::Context& ctx = effects::testing::testContext();
    render::Engine3D engine(ctx);
    const core::SceneFrame f = compFrame();
    const core::SceneLayer solid = card(1, core::SceneKind::solid, kWidth / 2.0 - 65, 35, f);
    const core::SceneLayer image = card(2, core::SceneKind::footage, kWidth / 2.0 + 65, -35, f);
    render::Engine3D::Callbacks callbacks;
    callbacks.card = [](const core::SceneLayer& layer, double scale) {
        return render::Engine3D::Card{cardPicture(layer, scale), 0};
    };
    const canvas::Image picture =
        engine.render({&solid, &image}, f, kWidth, kHeight, false, callbacks, kWidth, kHeight);
    if (!picture) {
        std::fprintf(stderr, "%s: no picture\n", route);
        return 1;
    }
    check(picture, f, solid, route);
    check(picture, f, image, route);
    const std::string png = folder + "/cards_" + route + ".png";
    // The picture is written even when checks have failed, so that the wrong result can be looked
    // at.
    if (!render::testing::writeTexturePng(ctx, picture.texture, png)) return 1;
    return failures == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : ".";
    // The fork comes before any GPU context exists, and the child sets the switch before it builds
    // an engine, because the route is decided once a process.
    const pid_t child = fork();
    if (child == 0) {
        ::setenv("OXLE_NATIVE_RASTER", "0", 1);
        // Leaves without running the exit handlers and static destructors inherited from the
        // parent.
        std::_Exit(renderRoute(folder, "cpu"));
    }
    // Keeps the value 1 if there is no child to wait for, as after a failed fork. Read as a wait
    // status, 1 means ended by a signal, so main still returns failure.
    int status = 1;
    ::waitpid(child, &status, 0);
    const int gpu = renderRoute(folder, "gpu");
    return gpu == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
}
