// gather_preview OUT_DIR: a coarse box (front, bevel-less sides and back as
// one quad each) gathered into a frame as it is and under a bend, a twist,
// a bend followed by a twist, a sphere wrap, noise and the motion deformer,
// drawn into OUT_DIR/gather.png to look at. The box has no inner vertices,
// so a smooth curve shows that the gathering subdivided it.
#include "ox3d/frame_gather.h"

#include "mesh_raster.h"

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ox3d;

// A box of 3 x 1 x 0.3 centred on the origin, one quad a face: the front
// is surface 0, the four sides surface 2, the back surface 3.
std::shared_ptr<const Mesh> coarseBox() {
    auto mesh = std::make_shared<Mesh>();
    const vec3 h{1.5f, 0.5f, 0.15f};
    const auto face = [&](int surface, vec3 n, vec3 u, vec3 v) {
        const auto first = static_cast<uint32_t>(mesh->positions.size());
        const vec3 c{n.x * h.x, n.y * h.y, n.z * h.z};
        for (const auto& [a, b] : {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {1.0f, 1.0f}, {-1.0f, 1.0f}}) {
            mesh->positions.push_back(c + u * a + v * b);
            mesh->normals.push_back(n);
            mesh->uvs.push_back({(a + 1) / 2, (b + 1) / 2});
        }
        const auto start = static_cast<int32_t>(mesh->indices.size());
        mesh->indices.insert(mesh->indices.end(), {first, first + 1, first + 2, first, first + 2, first + 3});
        mesh->parts.push_back({start, 6, surface});
    };
    face(0, {0, 0, 1}, {h.x, 0, 0}, {0, h.y, 0});
    face(3, {0, 0, -1}, {0, h.y, 0}, {h.x, 0, 0});
    face(2, {0, 1, 0}, {0, 0, h.z}, {h.x, 0, 0});
    face(2, {0, -1, 0}, {h.x, 0, 0}, {0, 0, h.z});
    face(2, {1, 0, 0}, {0, h.y, 0}, {0, 0, h.z});
    face(2, {-1, 0, 0}, {0, 0, h.z}, {0, h.y, 0});
    mesh->bounds = {{-h.x, -h.y, -h.z}, {h.x, h.y, h.z}};
    return mesh;
}

SceneObject::TextBend setting(int mode, float amount) {
    SceneObject::TextBend t;
    t.mode = mode;
    t.amount = amount;
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: gather_preview OUT_DIR\n");
        return 2;
    }
    const auto box = coarseBox();
    std::vector<std::vector<SceneObject::TextBend>> settings = {
        {},
        {setting(0, 150)},
        {setting(1, 180)},
        {setting(0, 120), setting(1, 120)},
        {setting(3, 100)},
        {[] {
            auto t = setting(2, 60);
            t.size = 0.4f;
            return t;
        }()},
        {[] {
            auto t = setting(5, 0);
            t.useRelCentre = true;
            t.relCentre = {-1, 0, 0};
            t.pull = {0, 0.6f, 0};
            t.twist = {0, 0, 0.6f};
            return t;
        }()},
    };
    constexpr float kSpacing = 4;
    Scene scene;
    for (size_t i = 0; i < settings.size(); ++i) {
        SceneObject o;
        o.type = 3;
        o.mesh = box;
        o.transform.position = {static_cast<float>(i % 4) * kSpacing, -static_cast<float>(i / 4) * 3, 0};
        if (!settings[i].empty()) {
            o.bend = settings[i][0];
            o.bends.assign(settings[i].begin() + 1, settings[i].end());
        }
        scene.objects.push_back(o);
    }
    Frame frame;
    gather(scene, frame, nullptr);

    // The frame as one mesh, each triangle tinted by the surface of its
    // frame material (four per object after "Default").
    Mesh drawn;
    drawn.positions = frame.positions;
    drawn.normals = frame.normals;
    drawn.uvs = frame.uvs;
    drawn.indices = frame.indices;
    for (size_t t = 0; t < frame.triMaterials.size(); ++t) {
        const int surface = static_cast<int>((frame.triMaterials[t] + 3) % 4);
        if (drawn.parts.empty() || drawn.parts.back().group != surface)
            drawn.parts.push_back({static_cast<int32_t>(3 * t), 0, surface});
        drawn.parts.back().count += 3;
    }
    drawn.bounds = frame.bounds;
    std::printf("%zu vertices, %zu triangles\n", frame.positions.size(), frame.triMaterials.size());

    constexpr float kScale = 70;
    test::RasterPicture pic(1200, 520);
    test::drawMesh(pic, drawn, 120, 150, kScale);
    const std::string png = std::string(argv[1]) + "/gather.png";
    if (!test::writePng(pic, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    std::printf("%s\n", png.c_str());
    return 0;
}
