// Speed of the CPU camera picture: a 1920 x 1080 frame of a wavy, shaded
// and shadowed surface (3,200 triangles) under a directional light with a
// floating card casting a shadow, over the environment background, built
// into raster triangles and drawn tile by tile at 1, 4 and 16 samples per
// pixel. Reports frames per second, and the speed-up over the same frame on
// one thread (measured once per run).
#include "base/parallel.h"
#include "ox3d/raster_build.h"
#include "ox3d/shadow_map.h"
#include "ox3d/tile_raster.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

constexpr int kSide = 40;  // quads per side of the surface

// The constructor fills the scene once and render() draws it any number of times. The tile input
// points at this object's own frame and colour buffer, so a copied or moved BenchScene would still
// refer to the old one.
struct BenchScene {
    ox3d::Frame frame;
    ox3d::TileFrame in;
    std::vector<ox3d::RTri> tris;
    std::vector<float> colour;
    // Length the vertex arrays have between frames; render() cuts them back to it.
    size_t vertices = 0;

    // ss counts samples along one side of a pixel: 4 gives 16 samples per pixel and a 7680 x 4320
    // sample grid.
    explicit BenchScene(int ss) {
        frame.materials.resize(2);
        frame.materials[0].material.baseColor = {0.6f, 0.55f, 0.5f};
        frame.materials[1].material.baseColor = {0.8f, 0.2f, 0.1f};
        for (int y = 0; y <= kSide; ++y)
            for (int x = 0; x <= kSide; ++x) {
                const float u = static_cast<float>(x) / kSide, v = static_cast<float>(y) / kSide;
                const float px = 6 * u - 3, pz = 6 * v - 3;
                const float h = 0.25f * std::sin(3 * px) * std::cos(2 * pz);
                // The normal of a height field is (-dh/dx, 1, -dh/dz), here the derivatives of h
                // above. Changing the wave means changing these factors too: 0.25 * 3 = 0.75 and
                // 0.25 * 2 = 0.5.
                const ox3d::vec3 n = ox3d::normalizeOr(
                    {-0.75f * std::cos(3 * px) * std::cos(2 * pz), 1, 0.5f * std::sin(3 * px) * std::sin(2 * pz)},
                    {0, 1, 0});
                add({px, h, pz}, n, {u, v});
            }
        // Vertices lie row by row, 41 to a row, so at(0, 1) is 41.
        const auto at = [](int x, int y) { return static_cast<uint32_t>(y * (kSide + 1) + x); };
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x) {
                frame.indices.insert(frame.indices.end(), {at(x, y), at(x, y + 1), at(x + 1, y + 1), at(x, y),
                                                           at(x + 1, y + 1), at(x + 1, y)});
                // One material entry per triangle, so two for each quad, in step with the six
                // indices.
                frame.triMaterials.insert(frame.triMaterials.end(), {0, 0});
            }
        // Taken before the card's corners are added, so it is the index of the first of them: 41 *
        // 41 = 1681.
        const auto base = static_cast<uint32_t>(frame.positions.size());
        for (ox3d::vec3 p :
             {ox3d::vec3{-1, 1, -1}, ox3d::vec3{-1, 1, 0.5f}, ox3d::vec3{0.5f, 1, 0.5f}, ox3d::vec3{0.5f, 1, -1}})
            add(p, {0, 1, 0}, {0, 0});
        frame.indices.insert(frame.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
        frame.triMaterials.insert(frame.triMaterials.end(), {1, 1});
        vertices = frame.positions.size();
        frame.geometryKey = 11;
        frame.width = 1920;
        frame.height = 1080;
        frame.ss = ss;
        frame.sampleWidth = 1920 * ss;
        frame.sampleHeight = 1080 * ss;
        ox3d::Camera camera;
        camera.orbitRotation = {-30, 20, 0};
        camera.distance = 6;
        // The camera is set up from the bounds, which add() grows, so the vertices have to be in
        // by now.
        frame.camera = ox3d::setupCamera(camera, frame.bounds, 1920, 1080, {0, 0, 0});
        ox3d::Light sun;
        sun.intensity = 3;
        frame.lights.push_back(sun);
        // Needs the geometry and the light in the frame. The map is drawn once here, so its cost
        // is not part of the timed frames.
        auto map = ox3d::planShadowMap(frame, 0, 2048, -1);
        ox3d::rasterShadowMap(frame, *map, nullptr);
        frame.shadows = {map};
        vertices = frame.positions.size();
        frame.ibl = ox3d::buildIBL(ox3d::studioPicture());
        frame.iblIntensity = 0.3f;
        in.environment.showBackground = true;
        in.frame = &frame;
        // Four floats per output pixel, whatever ss is.
        colour.resize(static_cast<size_t>(4 * 1920 * 1080));
        in.colour = colour.data();
    }
    void add(ox3d::vec3 p, ox3d::vec3 n, ox3d::vec2 uv) {
        frame.positions.push_back(p);
        frame.normals.push_back(n);
        frame.uvs.push_back(uv);
        ox3d::grow(frame.bounds, p);
    }
    void render() {
        ox3d::buildRasterTris(frame, frame.camera.viewProj, frame.sampleWidth, frame.sampleHeight, true, tris, false);
        // Set anew each frame, because the build may have moved the vector's storage.
        in.tris = tris;
        ox3d::rasterTiles(in);
        // Take clipped pieces' vertices off again for the next frame.
        frame.positions.resize(vertices);
        frame.normals.resize(vertices);
        frame.uvs.resize(vertices);
    }
};

void BM_TileRasterFrame(benchmark::State& state) {
    BenchScene scene(static_cast<int>(state.range(0)));
    double pool = 0;
    int64_t frames = 0;
    for (auto _ : state) {
        const auto t0 = Clock::now();
        scene.render();
        benchmark::DoNotOptimize(scene.colour.data());
        const double t = seconds(t0);
        pool += t;
        ++frames;
        state.SetIterationTime(t);
    }
    double serial = 0;
    {
        // The one-thread frame runs after the timed loop, on a scene already drawn before, and the
        // block ends the scope before the counters are filled.
        oxle::base::SerialScope one;
        const auto t1 = Clock::now();
        scene.render();
        serial = seconds(t1);
    }
    state.counters["fps"] = static_cast<double>(frames) / pool;
    state.counters["triangles"] = static_cast<double>(scene.tris.size());
    // Serial seconds over the mean pooled frame: 0.4 s against 10 frames in 0.5 s gives 8.
    state.counters["speedup_vs_one_thread"] = serial / (pool / static_cast<double>(frames));
}
BENCHMARK(BM_TileRasterFrame)->Arg(1)->Arg(2)->Arg(4)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
