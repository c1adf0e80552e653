// deform_preview OUT_DIR: extruded "OXLE" (top row) and a finely divided
// slab (bottom row) as they are and bent, twisted, displaced by noise,
// wrapped onto a sphere and shaken by the jelly, each through the vertex
// worker, drawn into OUT_DIR/deform.png to look at. The shading follows the
// deformed normals, so a wrong normal shows as a wrong shade.
#include "ox3d/font_registry.h"
#include "ox3d/text_deform.h"
#include "ox3d/text_mesh.h"

#include "mesh_raster.h"

#include <algorithm>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

namespace {

using namespace ox3d;

// A slab of w x h units, its front and back faces divided into cells of
// about 1/16 of its height, centred on the origin.
Mesh slab(float w, float h, float depth) {
    constexpr int kRows = 16;
    const int columns = static_cast<int>(w / h * kRows);
    Mesh mesh;
    for (int face = 0; face < 2; ++face) {
        const float z = face == 0 ? depth / 2 : -depth / 2;
        const vec3 n{0, 0, face == 0 ? 1.0f : -1.0f};
        const auto first = static_cast<uint32_t>(mesh.positions.size());
        for (int j = 0; j <= kRows; ++j)
            for (int i = 0; i <= columns; ++i) {
                const float u = static_cast<float>(i) / static_cast<float>(columns);
                const float v = static_cast<float>(j) / kRows;
                mesh.positions.push_back({(u - 0.5f) * w, (v - 0.5f) * h, z});
                mesh.normals.push_back(n);
                mesh.uvs.push_back({u, v});
            }
        const auto start = static_cast<int32_t>(mesh.indices.size());
        const auto at = [&](int i, int j) { return first + static_cast<uint32_t>(j * (columns + 1) + i); };
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < columns; ++i) {
                const uint32_t a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
                if (face == 0) mesh.indices.insert(mesh.indices.end(), {a, b, c, a, c, d});
                else mesh.indices.insert(mesh.indices.end(), {a, c, b, a, d, c});
            }
        mesh.parts.push_back({start, static_cast<int32_t>(mesh.indices.size()) - start, face == 0 ? 0 : 3});
    }
    for (const vec3& p : mesh.positions) {
        mesh.bounds.min = {std::min(mesh.bounds.min.x, p.x), std::min(mesh.bounds.min.y, p.y),
                           std::min(mesh.bounds.min.z, p.z)};
        mesh.bounds.max = {std::max(mesh.bounds.max.x, p.x), std::max(mesh.bounds.max.y, p.y),
                           std::max(mesh.bounds.max.z, p.z)};
    }
    return mesh;
}

// The mesh with its vertices passed through the deformer.
Mesh deformed(const Mesh& mesh, const TextDeform* chain) {
    Mesh out = mesh;
    VertexJob job;
    job.mesh = &mesh;
    job.chain = chain;
    job.positions = out.positions.data();
    job.normals = out.normals.data();
    transformVertices(job);
    return out;
}

// The five deformers measured against a box, in panel order.
std::vector<TextDeform> deformersFor(const AABB& box) {
    constexpr float kPi = std::numbers::pi_v<float>;
    TextDeform base;
    base.enabled = 1;
    base.x0 = (box.min.x + box.max.x) / 2;
    base.cy = (box.min.y + box.max.y) / 2;
    base.cz = (box.min.z + box.max.z) / 2;
    base.length = box.max.x - box.min.x;
    const float height = box.max.y - box.min.y;
    std::vector<TextDeform> list(5, base);
    list[0].kind = 0;
    list[0].angle = kPi / 2;
    list[1].kind = 1;
    list[1].angle = kPi;
    list[2].kind = 2;
    list[2].strength = 0.12f * height;
    list[2].frequency = 1 / (0.45f * height);
    list[2].time = 0.3f;
    list[2].persistence = 0.5f;
    list[3].kind = 3;
    list[3].strength = 1;
    list[3].frequency = 1;
    list[3].height = height;
    list[4].kind = 5;
    list[4].length = length(box.max - box.min) / 2;
    list[4].lag = vec3{0.35f, 0.25f, 0} * height;
    list[4].spin = {0.3f, 0, 0.5f};
    return list;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: deform_preview OUT_DIR\n");
        return 2;
    }
    setFontFolders({});
    setBuiltInFontFolder("/usr/share/fonts/truetype/open-sans/");
    TextParams params;
    params.text = "OXLE";
    params.font = "Open Sans Bold";
    const auto text = buildTextMesh(params);
    if (text->positions.empty()) {
        std::fprintf(stderr, "no text mesh: the font cannot be read\n");
        return 1;
    }
    const Mesh plate = slab(3, 1, 0.2f);

    constexpr int kPanel = 300;
    test::RasterPicture pic(6 * kPanel, 2 * kPanel);
    int row = 0;
    for (const Mesh* mesh : {text.get(), &plate}) {
        const float width = mesh->bounds.max.x - mesh->bounds.min.x;
        const float scale = 0.6f * kPanel / width;
        const vec3 centre = (mesh->bounds.min + mesh->bounds.max) * 0.5f;
        const float y = (static_cast<float>(row) + 0.5f) * kPanel + centre.y * scale;
        const auto draw = [&](const Mesh& m, int column) {
            test::drawMesh(pic, m, (static_cast<float>(column) + 0.5f) * kPanel - centre.x * scale, y, scale);
        };
        draw(*mesh, 0);
        const std::vector<TextDeform> deformers = deformersFor(mesh->bounds);
        for (size_t k = 0; k < deformers.size(); ++k) draw(deformed(*mesh, &deformers[k]), static_cast<int>(k) + 1);
        ++row;
    }
    const std::string png = std::string(argv[1]) + "/deform.png";
    if (!test::writePng(pic, png)) {
        std::fprintf(stderr, "cannot write %s\n", png.c_str());
        return 1;
    }
    std::printf("%s\n", png.c_str());
    return 0;
}
