/*
 * Draws finished meshes into an RGB picture with a depth buffer, for previews. drawMesh tilts each
 * triangle, places it in pixels, drops it if it faces away and shades it; fillTriangle then writes
 * the pixels that lie nearest. The depth buffer lasts as long as the picture, so meshes drawn one
 * after another hide each other correctly. STB_IMAGE_WRITE_STATIC keeps the PNG writer private to
 * this source file.
 */
#include "mesh_raster.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace ox3d::test {

namespace {

// Turns a point a little about y, then about x.
vec3 tilt(const vec3& p) {
    // Angles in radians. The direction (0, 0, 1) turns to about (0.48, 0.38, 0.79), so front faces
    // still point towards the viewer.
    constexpr float kAboutX = -0.45f, kAboutY = 0.5f;
    const float x1 = p.x * std::cos(kAboutY) + p.z * std::sin(kAboutY);
    const float z1 = -p.x * std::sin(kAboutY) + p.z * std::cos(kAboutY);
    return {x1, p.y * std::cos(kAboutX) - z1 * std::sin(kAboutX), p.y * std::sin(kAboutX) + z1 * std::cos(kAboutX)};
}

void fillTriangle(RasterPicture& pic, const vec3 (&p)[3], const unsigned char (&colour)[3]) {
    // Twice the signed area. Dividing by it makes the weights of inside points positive for either
    // winding, which matters because drawMesh mirrors y.
    const float area = (p[1].x - p[0].x) * (p[2].y - p[0].y) - (p[1].y - p[0].y) * (p[2].x - p[0].x);
    if (std::fabs(area) < 1e-12f) return;
    // The box is clipped to the picture; a triangle wholly outside leaves an empty range.
    const int x0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].x, p[1].x, p[2].x}))));
    const int x1 = std::min(pic.width - 1, static_cast<int>(std::ceil(std::max({p[0].x, p[1].x, p[2].x}))));
    const int y0 = std::max(0, static_cast<int>(std::floor(std::min({p[0].y, p[1].y, p[2].y}))));
    const int y1 = std::min(pic.height - 1, static_cast<int>(std::ceil(std::max({p[0].y, p[1].y, p[2].y}))));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f, py = y + 0.5f;
            const float w0 = ((p[1].x - px) * (p[2].y - py) - (p[1].y - py) * (p[2].x - px)) / area;
            const float w1 = ((p[2].x - px) * (p[0].y - py) - (p[2].y - py) * (p[0].x - px)) / area;
            const float w2 = 1 - w0 - w1;
            if (w0 < 0 || w1 < 0 || w2 < 0) continue;
            // Larger z is nearer to the viewer, so the sign is flipped and smaller depths win. At
            // equal depth the pixel drawn first stays.
            const float z = -(w0 * p[0].z + w1 * p[1].z + w2 * p[2].z);
            const size_t at = static_cast<size_t>(y) * static_cast<size_t>(pic.width) + static_cast<size_t>(x);
            if (z >= pic.depth[at]) continue;
            pic.depth[at] = z;
            std::copy(colour, colour + 3, pic.rgb.begin() + static_cast<std::ptrdiff_t>(at * 3));
        }
}

}  // namespace

// A dark grey background, and depths so large that the first surface drawn at a pixel wins.
RasterPicture::RasterPicture(int w, int h)
    : width(w),
      height(h),
      rgb(static_cast<size_t>(w) * static_cast<size_t>(h) * 3, 40),
      depth(static_cast<size_t>(w) * static_cast<size_t>(h), 1e30f) {}

void drawMesh(RasterPicture& pic, const Mesh& mesh, float x, float y, float scale) {
    static constexpr unsigned char kTint[4][3] = {{230, 190, 90}, {90, 200, 230}, {200, 120, 90}, {120, 120, 200}};
    const vec3 light = normalizeOr({-0.4f, 0.6f, 1}, {0, 0, 1});
    for (const MeshPart& part : mesh.parts)
        for (int32_t t = 0; t + 2 < part.count; t += 3) {
            vec3 p[3];
            vec3 n{};
            for (int k = 0; k < 3; ++k) {
                const uint32_t i = mesh.indices[static_cast<size_t>(part.first + t + k)];
                const vec3 q = tilt(mesh.positions[i]);
                // Picture rows run downwards, hence the minus for y.
                p[k] = {x + q.x * scale, y - q.y * scale, q.z};
                n = n + tilt(mesh.normals[i]);
            }
            n = normalizeOr(n, {0, 0, 1});
            // Facing is judged by the summed vertex normals, not by the winding.
            if (n.z < 0) continue;  // facing away
            const float shade = 0.25f + 0.75f * std::max(0.0f, dot(n, light));
            unsigned char colour[3];
            // Shade runs from 0.25 to 1, so a tint of 230 becomes 57 when turned from the light.
            for (int ch = 0; ch < 3; ++ch) colour[ch] = static_cast<unsigned char>(kTint[part.group & 3][ch] * shade);
            fillTriangle(pic, p, colour);
        }
}

bool writePng(const RasterPicture& pic, const std::string& path) {
    return stbi_write_png(path.c_str(), pic.width, pic.height, 3, pic.rgb.data(), pic.width * 3) != 0;
}

}  // namespace ox3d::test
