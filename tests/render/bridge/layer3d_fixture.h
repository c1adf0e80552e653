// Layers of 3D runs for the 3D bridge's tests and pictures: a composition with the
// camera 800 pixels before its plane, layers placed in it, outlines of a
// star and of block letters, and a glTF quad with a chosen number of
// materials.
#pragma once

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "canvas/canvas.h"
#include "canvas/path.h"
#include "core/eval/scene.h"
#include "gpu/textures.h"
#include "ox3d/gltf_files.h"
#include "render/bridge/engine3d.h"

namespace oxle::render::testing {

inline core::SceneFrame cameraFrame(int w, int h, double zoom = 800) {
    core::SceneFrame f;
    f.width = w;
    f.height = h;
    f.camera.zoom = zoom;
    f.camera.center = {w / 2.0, h / 2.0};
    f.camera.world.m[3] = w / 2.0;
    f.camera.world.m[7] = h / 2.0;
    f.camera.world.m[11] = -zoom;
    f.camera.view = f.camera.world.inverted();
    return f;
}

// How often `what` occurs in text.
inline std::size_t occurrences(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A picture of one colour.
inline canvas::Image solidPicture(gpu::Context& context, int w, int h, canvas::Color4f colour) {
    const gpu::Texture t = gpu::createWorkTexture(context, w, h, "test card");
    {
        canvas::Canvas c(canvas::pixmapOf(t));
        c.clear(colour);
    }
    return canvas::imageOf(gpu::wrapAsImage(context, t));
}

// A 3D layer of kind whose layer point (0, 0) sits at (x, y, z) of the
// composition, with size w x h.
inline core::SceneLayer placedLayer(std::uint64_t id, core::SceneKind kind, const core::SceneFrame& f, double x,
                                    double y, double z, double w, double h) {
    core::SceneLayer l;
    l.id = {id};
    l.kind = kind;
    l.threeD = true;
    l.size = {w, h};
    l.world.m[3] = x;
    l.world.m[7] = y;
    l.world.m[11] = z;
    l.matrix = f.camera.project(l.world);
    return l;
}

inline canvas::Path polygonPath(const std::vector<canvas::Point>& points) {
    canvas::Path path;
    path.addPolygon(points, true);
    return path;
}

// A five-pointed star around (cx, cy).
inline canvas::Path starPath(double cx, double cy, double outer, double inner) {
    std::vector<canvas::Point> points;
    for (int i = 0; i < 10; ++i) {
        const double a = -M_PI / 2 + i * M_PI / 5, r = i % 2 == 0 ? outer : inner;
        points.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return polygonPath(points);
}

inline canvas::Path rectPath(double x, double y, double w, double h) {
    return polygonPath({{x, y}, {x + w, y}, {x + w, y + h}, {x, y + h}});
}

// A block letter of w x h with its top left at the origin: "T" or "L".
inline canvas::Path letterPath(char c, double w, double h) {
    const double s = w * 0.3;
    if (c == 'T')
        return polygonPath(
            {{0, 0}, {w, 0}, {w, s}, {(w + s) / 2, s}, {(w + s) / 2, h}, {(w - s) / 2, h}, {(w - s) / 2, s}, {0, s}});
    return polygonPath({{0, 0}, {s, 0}, {s, h - s}, {w, h - s}, {w, h}, {0, h}});
}

// A glTF quad from (-1, -1) to (1, 1) facing +z, drawn with material 0 of
// `count` materials of the colour (linear).
inline void writeQuadModel(const std::string& path, int count, double r, double g, double b) {
    ox3d::test::BinWriter w;
    const int pos = w.add(std::vector<float>{-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0});
    const int nor = w.add(std::vector<float>{0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    const int idx = w.add(std::vector<std::uint16_t>{0, 1, 2, 0, 2, 3});
    nlohmann::json materials = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        materials.push_back({{"name", "M" + std::to_string(i)},
                             {"pbrMetallicRoughness",
                              {{"baseColorFactor", {r, g, b, 1}}, {"metallicFactor", 0.0}, {"roughnessFactor", 0.6}}}});
    }
    const auto acc = [](int view, int type, const char* kind, int n) {
        return nlohmann::json{{"bufferView", view}, {"componentType", type}, {"type", kind}, {"count", n}};
    };
    nlohmann::json doc = {
        {"asset", {{"version", "2.0"}}},
        {"scene", 0},
        {"scenes", {{{"nodes", {0}}}}},
        {"nodes", {{{"mesh", 0}}}},
        {"meshes",
         {{{"primitives", {{{"attributes", {{"POSITION", 0}, {"NORMAL", 1}}}, {"indices", 2}, {"material", 0}}}}}}},
        {"accessors", {acc(pos, 5126, "VEC3", 4), acc(nor, 5126, "VEC3", 4), acc(idx, 5123, "SCALAR", 6)}},
        {"materials", materials},
    };
    doc["bufferViews"] = w.views;
    doc["buffers"] = {{{"byteLength", w.bytes.size()}}};
    std::ofstream(path, std::ios::binary) << ox3d::test::glb(doc, w.bytes);
}

}  // namespace oxle::render::testing
