// Speed of placing a large mesh in a frame (the vertex blocks on the shared
// pool) against the same gather on one thread and against copying the same
// vertex bytes, and of subdividing a mesh for a bend.
#include "base/parallel.h"
#include "ox3d/frame_gather.h"
#include "ox3d/subdivide.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A side x side grid of quads in the z = 0 plane, one part.
std::shared_ptr<const ox3d::Mesh> grid(int side) {
    auto mesh = std::make_shared<ox3d::Mesh>();
    for (int y = 0; y <= side; ++y)
        for (int x = 0; x <= side; ++x) {
            mesh->positions.push_back({static_cast<float>(x), static_cast<float>(y), 0});
            mesh->normals.push_back({0, 0, 1});
            mesh->uvs.push_back(
                {static_cast<float>(x) / static_cast<float>(side), static_cast<float>(y) / static_cast<float>(side)});
        }
    const auto at = [side](int x, int y) { return static_cast<uint32_t>(y * (side + 1) + x); };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            mesh->indices.insert(mesh->indices.end(),
                                 {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y), at(x + 1, y + 1), at(x, y + 1)});
    mesh->parts.push_back({0, static_cast<int32_t>(mesh->indices.size()), 0});
    mesh->bounds = {{0, 0, 0}, {static_cast<float>(side), static_cast<float>(side), 0}};
    return mesh;
}

double appendSeconds(const ox3d::Mesh& mesh, const ox3d::TextDeform& chain) {
    ox3d::Frame frame;
    // The frame's lists as a frame that drew before would have them, so that
    // the first touch of fresh pages is not what is measured.
    frame.positions.reserve(mesh.positions.size());
    frame.normals.reserve(mesh.positions.size());
    frame.uvs.reserve(mesh.positions.size());
    frame.indices.reserve(mesh.indices.size());
    frame.triMaterials.reserve(mesh.indices.size() / 3);
    const ox3d::mat4 model = ox3d::mat4::TRS({1, 2, 3}, {10, 20, 30}, {2, 2, 2});
    const auto t0 = Clock::now();
    ox3d::appendMesh(frame, mesh, model, {0, 0, 0, 0}, 0, &chain);
    const auto t1 = Clock::now();
    benchmark::DoNotOptimize(frame.positions.data());
    return std::chrono::duration<double>(t1 - t0).count();
}

// A bent million-vertex mesh appended to a frame, against the same on one
// thread and against a plain copy of the vertex lists it writes.
void BM_AppendBentMesh(benchmark::State& state) {
    const auto mesh = grid(1000);
    ox3d::TextDeform bend;
    bend.enabled = 1;
    bend.kind = 0;
    bend.angle = 2;
    bend.x0 = 500;
    bend.length = 1000;
    double pool = 0, serial = 0, copy = 0;
    for (auto _ : state) {
        const double p = appendSeconds(*mesh, bend);
        {
            oxle::base::SerialScope one;
            serial += appendSeconds(*mesh, bend);
        }
        const auto t0 = Clock::now();
        std::vector<ox3d::vec3> positions(mesh->positions.size()), normals(mesh->normals.size());
        std::vector<ox3d::vec2> uvs(mesh->uvs.size());
        std::memcpy(positions.data(), mesh->positions.data(), positions.size() * sizeof(ox3d::vec3));
        std::memcpy(normals.data(), mesh->normals.data(), normals.size() * sizeof(ox3d::vec3));
        std::memcpy(uvs.data(), mesh->uvs.data(), uvs.size() * sizeof(ox3d::vec2));
        benchmark::DoNotOptimize(positions.data());
        benchmark::DoNotOptimize(normals.data());
        benchmark::DoNotOptimize(uvs.data());
        copy += std::chrono::duration<double>(Clock::now() - t0).count();
        pool += p;
        state.SetIterationTime(p);
    }
    state.counters["speedup_vs_one_thread"] = serial / pool;
    state.counters["time_vs_memcpy"] = pool / copy;
}
BENCHMARK(BM_AppendBentMesh)->UseManualTime()->Unit(benchmark::kMillisecond);

// The subdivision a 120 degree bend asks of a 64 x 64 grid, uncached.
void BM_SubdivideForBend(benchmark::State& state) {
    const auto mesh = grid(64);
    for (auto _ : state) {
        ox3d::subdivisionCacheClear();
        const auto split = ox3d::subdivideAlongX(mesh, 64.0f / 128, false);
        benchmark::DoNotOptimize(split.get());
    }
}
BENCHMARK(BM_SubdivideForBend)->Unit(benchmark::kMillisecond);

}  // namespace
