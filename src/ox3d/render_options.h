// What the caller of a 3D render asks for: the picture's size and sampling,
// where the frame may go, a cancel flag, a background to put under the
// picture, a depth output and whether the picture may stay on the GPU.
//
// Thread rule: a plain record; the buffers it points at belong to the caller
// and must outlive the render that reads them.
#pragma once

#include <atomic>
#include <cstdint>

namespace ox3d {

struct RenderOptions {
    int32_t width = 1;  // values below 1 count as 1
    int32_t height = 1;
    int32_t supersample = 0;                    // samples per pixel side; 0 or less: the scene's setting (then 1..8)
    bool draft = false;                         // smaller shadow maps
    bool allowGpu = true;                       // the frame may go to the raster backend
    const std::atomic<bool>* cancel = nullptr;  // the frame is abandoned once it reads true
    // Composited under the picture on the CPU: four floats a pixel,
    // premultiplied, rows one after another.
    const float* background = nullptr;
    int32_t backgroundWidth = 0;
    int32_t backgroundHeight = 0;
    float* depthOut = nullptr;  // width x height view distances, when given
    bool keepOnGpu = false;     // the picture may stay in the GPU rasterizer (the colour output is then not written)
};

}  // namespace ox3d
