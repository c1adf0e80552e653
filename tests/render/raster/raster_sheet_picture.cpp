// raster_sheet_picture FOLDER: writes FOLDER/raster_sheet.png, a material
// sheet of spheres (roughness rising to the right, metalness downward) under
// a key light and the studio environment, three panels side by side: shaded
// per pixel by the GPU rasterizer's shading library from a packed scene,
// the same by the CPU shading, and their difference times 1,000. Prints the
// largest difference per channel.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "base/parallel.h"
#include "media/still_image.h"
#include "ox3d/environment.h"
#include "ox3d/shade.h"
#include "render/raster/raster_frame_fixture.h"
#include "render/raster/raster_shade.h"

namespace {

using namespace ox3d;
using oxle::render::RasterFrame;

// A sphere has 24 x 48 quads, so 2304 triangles. The picture is 550 x 330 pixels per panel, in
// cells of 110.
constexpr int kColumns = 5, kRows = 3, kCell = 110;
constexpr int kWidth = kColumns * kCell, kHeight = kRows * kCell;
constexpr int kLat = 24, kLon = 48;
constexpr float kRadius = 0.9f, kSpacing = 2;
constexpr float kPi = std::numbers::pi_v<float>;
const vec3 kCamera{0, 0, 14};
// Tan of half the vertical field of view: each sphere fills its own cell.
constexpr float kHalfHeight = kRows * kSpacing / 2 / 14;

// Centres lie in the plane z = 0 about the origin: columns 0 to 4 give x = -4 to 4, rows 0 to 2
// give y = 2 to -2, so row 0 is at the top.
vec3 centre(int column, int row) {
    return {(static_cast<float>(column) - (kColumns - 1) * 0.5f) * kSpacing,
            ((kRows - 1) * 0.5f - static_cast<float>(row)) * kSpacing, 0};
}

// Row i runs from the +y pole down, column j from +z towards +x. The pixel loop inverts this with
// acos and atan2, so the two must change together.
vec3 spherePoint(int i, int j) {
    const float theta = kPi * static_cast<float>(i) / kLat, phi = 2 * kPi * static_cast<float>(j) / kLon;
    return {std::sin(theta) * std::sin(phi), std::cos(theta), std::sin(theta) * std::cos(phi)};
}

// One UV sphere per material, its triangles facing outward, quad (i, j) as
// triangles 2 (i kLon + j) and the one after.
void addSphere(Frame& frame, const vec3& c) {
    const auto base = static_cast<uint32_t>(frame.positions.size());
    for (int i = 0; i <= kLat; ++i) {
        // Column kLon repeats the positions of column 0 with u = 1, so the texture coordinate does
        // not jump back inside the last quad. That makes 49 vertices in a row, the stride used by
        // at().
        for (int j = 0; j <= kLon; ++j) {
            const vec3 n = spherePoint(i, j);
            frame.positions.push_back(c + n * kRadius);
            frame.normals.push_back(n);
            frame.uvs.push_back({static_cast<float>(j) / kLon, static_cast<float>(i) / kLat});
        }
    }
    // The sphere takes the last material, so its material must be pushed before the call.
    const auto mat = static_cast<uint32_t>(frame.materials.size() - 1);
    const auto at = [&](int i, int j) { return base + static_cast<uint32_t>(i * (kLon + 1) + j); };
    for (int i = 0; i < kLat; ++i) {
        for (int j = 0; j < kLon; ++j) {
            frame.indices.insert(frame.indices.end(), {at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            frame.indices.insert(frame.indices.end(), {at(i, j), at(i + 1, j + 1), at(i, j + 1)});
            frame.triMaterials.insert(frame.triMaterials.end(), {mat, mat});
        }
    }
}

// The ray's hit on a triangle: distance and weights b1, b2; false on a miss.
bool hit(const vec3& o, const vec3& d, const vec3& p0, const vec3& p1, const vec3& p2, float& t, float& b1, float& b2) {
    const vec3 e1 = p1 - p0, e2 = p2 - p0, q = cross(d, e2);
    const float det = dot(e1, q);
    // A determinant near zero means a ray parallel to the plane or a triangle without area, as
    // half of each quad at the upper pole is. The outputs are then left unwritten.
    if (det > -1e-9f && det < 1e-9f) return false;
    const vec3 s = o - p0;
    b1 = dot(s, q) / det;
    const vec3 r = cross(s, e1);
    b2 = dot(d, r) / det;
    t = dot(e2, r) / det;
    // The small slack lets rays on a shared edge hit at least one of the two triangles. The
    // outputs are written before this test, so after a miss they hold values to ignore.
    const float slack = -1e-5f;
    return b1 >= slack && b2 >= slack && b1 + b2 <= 1 - slack && t > 0;
}

// Clamps first, so values above 1 become 255. 0.5 gives 127.5, which rounds away from zero to 128.
uint8_t code(float v) { return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255)); }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: raster_sheet_picture FOLDER\n");
        return 2;
    }
    Frame frame;
    for (int row = 0; row < kRows; ++row) {
        for (int column = 0; column < kColumns; ++column) {
            GMat g;
            g.material.baseColor = {0.85f, 0.55f, 0.3f};
            // The columns get 0.05, 0.2875, 0.525, 0.7625 and 1. The rows get metalness 0, 0.5 and
            // 1.
            g.material.roughness = 0.05f + 0.95f * static_cast<float>(column) / (kColumns - 1);
            g.material.metallic = static_cast<float>(row) / (kRows - 1);
            frame.materials.push_back(g);
            addSphere(frame, centre(column, row));
        }
    }
    Light key;
    key.type = 0;
    key.yaw = -35;
    key.pitch = 40;
    key.intensity = 2.5f;
    key.size = 4;
    frame.lights.push_back(key);
    frame.ibl = buildIBL(studioPicture());
    frame.iblIntensity = 1;
    frame.camera.position = kCamera;
    frame.specClamp = 0;

    std::vector<RTri> tris;
    // Triangle t keeps its index in tris, so one number names the same triangle for the packed
    // scene and for the CPU shading.
    for (uint32_t t = 0; t < frame.triMaterials.size(); ++t) tris.push_back(oxle::render::testing::rasterTri(frame, t));
    const auto packed = oxle::render::testing::packFrame(frame, tris);
    packed->packed.params.p[P_TONEMAP] = 1;
    packed->packed.params.p[P_ENCODING] = 1;
    const RasterFrame f = packed->view();

    oxle::media::Image sheet;
    sheet.width = 3 * kWidth;
    sheet.height = kHeight;
    sheet.pixels.assign(static_cast<size_t>(sheet.width) * kHeight * 4, 0);
    // Three maxima per picture row rather than one shared triple: rows run in parallel, and each
    // writes only its own elements.
    std::vector<float> worst(static_cast<size_t>(kHeight) * 3, 0);
    const auto put = [&](int panel, int x, int y, const vec4& c) {
        uint8_t* p =
            &sheet.pixels[(static_cast<size_t>(y) * sheet.width + static_cast<size_t>(panel * kWidth + x)) * 4];
        p[0] = code(c.x);
        p[1] = code(c.y);
        p[2] = code(c.z);
        p[3] = 255;
    };
    const auto rows = [&](oxle::base::IndexRange range) {
        for (int64_t yy = range.begin; yy < range.end; ++yy) {
            const int y = static_cast<int>(yy);
            for (int x = 0; x < kWidth; ++x) {
                const float aspect = static_cast<float>(kWidth) / kHeight;
                // Rays go through pixel centres. The half width is 3/14 x 5/3 = 5/14, which at
                // depth 14 spans the five columns exactly; y is flipped because picture rows grow
                // downward.
                const float sx = ((static_cast<float>(x) + 0.5f) / kWidth * 2 - 1) * kHalfHeight * aspect;
                const float sy = (1 - (static_cast<float>(y) + 0.5f) / kHeight * 2) * kHalfHeight;
                const vec3 d = normalizeOr({sx, sy, -1}, {0, 0, -1});
                // A pixel can see only its own cell's sphere, so no other is tested: x = 340, y =
                // 115 gives column 3, row 1.
                const int column = x / kCell, row = y / kCell;
                const vec3 c = centre(column, row);
                // The sphere's own hit gives the quad to look in.
                const vec3 oc = kCamera - c;
                // The tested sphere is slightly larger than the mesh and serves only to pick
                // candidates. A ray that passes between it and the mesh finds no triangle and
                // keeps the grey background.
                const float b = dot(oc, d), disc = b * b - (dot(oc, oc) - kRadius * kRadius * 1.02f);
                vec4 gpu{0.1f, 0.1f, 0.1f, 1}, cpu = gpu;
                put(2, x, y, {0, 0, 0, 1});
                if (disc >= 0) {
                    // The nearer root gives the point relative to the centre, whose direction is
                    // turned back into a quad. For n = (0, 0, 1) that is qi = 12, qj = 0.
                    const vec3 n = normalizeOr(oc + d * (-b - std::sqrt(disc)), {0, 0, 1});
                    const int qi =
                        std::clamp(static_cast<int>(std::acos(std::clamp(n.y, -1.0f, 1.0f)) / kPi * kLat), 0, kLat - 1);
                    float phi = std::atan2(n.x, n.z);
                    if (phi < 0) phi += 2 * kPi;
                    const int qj = static_cast<int>(phi / (2 * kPi) * kLon);
                    const int sphere = row * kColumns + column;
                    float best = 1e30f, b1 = 0, b2 = 0;
                    int found = -1;
                    // The flat triangles lie inside the sphere, so the ray may meet the mesh in a
                    // neighbouring quad; all 3 x 3 are tried.
                    for (int di = -1; di <= 1; ++di) {
                        for (int dj = -1; dj <= 1; ++dj) {
                            // Columns wrap round the seam, so -1 becomes 47 and a qj rounded up to
                            // 48 becomes 0. Rows end at the poles and are skipped instead.
                            const int i = qi + di, j = ((qj + dj) % kLon + kLon) % kLon;
                            if (i < 0 || i >= kLat) continue;
                            for (int k = 0; k < 2; ++k) {
                                // Follows the order in which addSphere adds triangles: sphere 1, i
                                // = 2, j = 3, k = 1 gives 2304 + 2 x 99 + 1 = 2503.
                                const int t = sphere * kLat * kLon * 2 + 2 * (i * kLon + j) + k;
                                const RTri& tri = tris[static_cast<size_t>(t)];
                                float dist, w1, w2;
                                if (hit(kCamera, d, frame.positions[tri.vert[0]], frame.positions[tri.vert[1]],
                                        frame.positions[tri.vert[2]], dist, w1, w2) &&
                                    dist < best) {
                                    best = dist;
                                    found = t;
                                    b1 = w1;
                                    b2 = w2;
                                }
                            }
                        }
                    }
                    if (found >= 0) {
                        const vec4 g = oxle::render::shadeFrag(f, found, b1, b2);
                        const vec4 h = shadeHit(frame, tris[static_cast<size_t>(found)], b1, b2);
                        float* w = &worst[static_cast<size_t>(y) * 3];
                        // Differences are taken before the display transform, so tone mapping and
                        // encoding neither hide nor enlarge them.
                        w[0] = std::max(w[0], std::fabs(g.x - h.x));
                        w[1] = std::max(w[1], std::fabs(g.y - h.y));
                        w[2] = std::max(w[2], std::fabs(g.z - h.z));
                        // put clamps, so a difference of 0.001 or more shows as full brightness in
                        // that channel.
                        put(2, x, y,
                            {std::fabs(g.x - h.x) * 1000, std::fabs(g.y - h.y) * 1000, std::fabs(g.z - h.z) * 1000, 1});
                        // Both colours go through the same transform, so the two panels can differ
                        // only by their shading.
                        gpu = oxle::render::displayTransform(f, g);
                        cpu = oxle::render::displayTransform(f, h);
                    }
                }
                put(0, x, y, gpu);
                put(1, x, y, cpu);
            }
        }
    };
    oxle::base::parallelFor({0, kHeight}, 4, rows);

    float most[3] = {0, 0, 0};
    for (int y = 0; y < kHeight; ++y)
        for (int k = 0; k < 3; ++k)
            most[k] = std::max(most[k], worst[static_cast<size_t>(y) * 3 + static_cast<size_t>(k)]);
    // Printed before the file is written, so the figures appear even if writing fails. Their size
    // does not affect the exit code.
    std::printf("largest difference: %g %g %g\n", most[0], most[1], most[2]);
    const std::string path = std::string(argv[1]) + "/raster_sheet.png";
    std::string error;
    if (!oxle::media::writePng(path, sheet, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("wrote %s\n", path.c_str());
    return 0;
}
