// The preview tools' little rasteriser: finished meshes turned slightly
// towards the viewer, projected orthographically, z-buffered and flat
// shaded by normal with one tint per surface group, written as PNG.
#pragma once

#include "ox3d/mesh.h"

#include <string>
#include <vector>

namespace ox3d::test {

struct RasterPicture {
    int width = 0, height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows from the top
    std::vector<float> depth;

    RasterPicture(int w, int h);
};

// Draws mesh with its origin at (x, y) in picture pixels, scale pixels per unit.
void drawMesh(RasterPicture& picture, const Mesh& mesh, float x, float y, float scale);

bool writePng(const RasterPicture& picture, const std::string& path);

}  // namespace ox3d::test
