// Speed of a whole 3D frame on the CPU at 1920 x 1080, on every core, beside
// OSMesa drawing the same triangles at the same size with a depth test and
// fixed-function lighting (no shadows, one sample a pixel) in the same run.
// Each benchmark reports our frames per second, OSMesa's, and the ratio
// (OSMesa's frame time over ours: above 1 we are faster), and the processor
// time of a frame on all threads together, ours (cpu_ms) and OSMesa's
// (osmesa_cpu_ms), which a loaded machine disturbs less than frame times.
//
// BM_SteadyFrame: 25 spheres on a ground plane (about 100,000 triangles) at
// 2 x 2 samples a pixel under a directional and a spot light that both cast
// shadows; the same frame again (its shadow maps come from the cache).
// BM_ChangingFrame moves one sphere every frame, so both maps are drawn anew.
// BM_ModelFrame: a dense model of 121,600 triangles filling the frame, at
// one or 2 x 2 samples, with or without the two lights' shadows, and nine
// copies of it (1.09 million triangles); the argument is samples, shadows
// and copies (ss * 100 + shadows * 10 + copies).
// BM_BackendFrame renders the steady frame through the GPU rasterizer on the
// compute device, with the CPU tile path on the same frame in the same run.
#include "gpu/context.h"
#include "gpu/kernel.h"
#include "ox3d/camera.h"
#include "ox3d/frame_gather.h"
#include "ox3d/raster_build.h"
#include "ox3d/render_scene.h"
#include "ox3d/shadow_map.h"
#include "render/raster/raster_wgpu.h"

#include <GL/osmesa.h>
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kGrid = 5;  // spheres per side
constexpr int kRings = 40;
constexpr int kSegments = 50;
constexpr float kPi = 3.14159265f;

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Seconds of processor time the whole process has used: what a frame costs
// on every core together, which a loaded machine disturbs less than the
// frame's wall time.
double processSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

std::shared_ptr<const ox3d::Mesh> sphere(float radius) {
    auto m = std::make_shared<ox3d::Mesh>();
    const auto at = [](int i, int j) {
        const float t = kPi * static_cast<float>(i) / kRings, p = 2 * kPi * static_cast<float>(j) / kSegments;
        return ox3d::vec3{std::sin(t) * std::cos(p), std::cos(t), -std::sin(t) * std::sin(p)};
    };
    for (int i = 0; i < kRings; ++i)
        for (int j = 0; j < kSegments; ++j) {
            const ox3d::vec3 a = at(i, j), b = at(i + 1, j), c = at(i + 1, j + 1), d = at(i, j + 1);
            const auto tri = [&](ox3d::vec3 p, ox3d::vec3 q, ox3d::vec3 r) {
                m->addTri(p * radius, q * radius, r * radius, p, q, r, {0, 0}, {0, 0}, {0, 0});
            };
            if (i > 0) tri(a, b, d);
            if (i < kRings - 1) tri(b, c, d);
        }
    m->parts = {{0, static_cast<int32_t>(m->indices.size()), 0}};
    for (const ox3d::vec3& p : m->positions) ox3d::grow(m->bounds, p);
    return m;
}

ox3d::SceneObject object(std::shared_ptr<const ox3d::Mesh> mesh, const ox3d::vec3& colour) {
    ox3d::SceneObject o;
    o.type = 3;
    o.mesh = std::move(mesh);
    ox3d::MatSlotCfg slot;
    slot.mode = 3;
    slot.custom.baseColor = colour;
    slot.custom.roughness = 0.5f;
    o.slots = {slot};
    return o;
}

ox3d::Scene benchScene() {
    ox3d::Scene s;
    s.environment.enabled = false;
    s.render.supersample = 2;
    s.camera.orbit = false;
    s.camera.position = {0, 6, 11};
    s.camera.rotation = {-28, 0, 0};
    auto ground = std::make_shared<ox3d::Mesh>();
    const ox3d::vec3 up{0, 1, 0};
    ground->addTri({-8, 0, -8}, {-8, 0, 8}, {8, 0, 8}, up, up, up, {0, 0}, {0, 1}, {1, 1});
    ground->addTri({-8, 0, -8}, {8, 0, 8}, {8, 0, -8}, up, up, up, {0, 0}, {1, 1}, {1, 0});
    ground->parts = {{0, 6, 0}};
    for (const ox3d::vec3& p : ground->positions) ox3d::grow(ground->bounds, p);
    s.objects.push_back(object(ground, {0.6f, 0.6f, 0.6f}));
    const auto ball = sphere(0.7f);
    for (int z = 0; z < kGrid; ++z)
        for (int x = 0; x < kGrid; ++x) {
            ox3d::SceneObject o =
                object(ball, {0.2f + 0.15f * static_cast<float>(x), 0.3f, 0.9f - 0.15f * static_cast<float>(z)});
            o.transform.position = {2.2f * static_cast<float>(x - kGrid / 2), 0.7f,
                                    2.2f * static_cast<float>(z - kGrid / 2)};
            s.objects.push_back(o);
        }
    ox3d::Light sun;
    sun.type = 0;
    sun.yaw = -35;
    sun.pitch = 50;
    sun.intensity = 3;
    ox3d::Light spot;
    spot.type = 2;
    spot.position = {4, 8, 4};
    spot.yaw = 45;
    spot.pitch = 55;
    spot.coneAngle = 40;
    spot.intensity = 40;
    spot.range = 40;
    s.lights = {sun, spot};
    return s;
}

// A closed, bumpy model of 2 x 304 x 200 = 121,600 triangles, about two
// units across, with smooth normals on shared, indexed vertices, as a glTF
// model keeps them.
std::shared_ptr<const ox3d::Mesh> bumpyModel() {
    constexpr int kModelRings = 201, kModelSegments = 304;
    auto m = std::make_shared<ox3d::Mesh>();
    const auto at = [&](int i, int j) {
        const float t = kPi * static_cast<float>(i) / (kModelRings - 1);
        const float p = 2 * kPi * static_cast<float>(j) / kModelSegments;
        const float r = 1 + 0.08f * std::sin(7 * t) * std::sin(9 * p) + 0.04f * std::sin(23 * t + 3 * p);
        return ox3d::vec3{r * std::sin(t) * std::cos(p), r * std::cos(t), -r * std::sin(t) * std::sin(p)};
    };
    for (int i = 0; i < kModelRings; ++i)
        for (int j = 0; j < kModelSegments; ++j) {
            const ox3d::vec3 c = at(i, j);
            ox3d::vec3 n = ox3d::normalizeOr(c, {0, 1, 0});
            if (i > 0 && i + 1 < kModelRings) {
                // Central differences on the grid; the poles' rows point straight out.
                const ox3d::vec3 du = at(i + 1, j) - at(i - 1, j), dv = at(i, j + 1) - at(i, j - 1);
                n = ox3d::normalizeOr(ox3d::cross(du, dv), n);
                if (ox3d::dot(n, c) < 0) n = -n;
            }
            m->positions.push_back(c);
            m->normals.push_back(n);
            m->uvs.push_back({0, 0});
        }
    const auto vertex = [](int i, int j) { return static_cast<uint32_t>(i * kModelSegments + j % kModelSegments); };
    for (int i = 0; i + 1 < kModelRings; ++i)
        for (int j = 0; j < kModelSegments; ++j) {
            const uint32_t a = vertex(i, j), b = vertex(i + 1, j), c = vertex(i + 1, j + 1), d = vertex(i, j + 1);
            m->indices.insert(m->indices.end(), {a, b, d, b, c, d});
        }
    m->parts = {{0, static_cast<int32_t>(m->indices.size()), 0}};
    for (const ox3d::vec3& p : m->positions) ox3d::grow(m->bounds, p);
    return m;
}

// The model (or a 3 x 3 grid of it) in front of the camera, lit by the
// steady frame's two lights, which cast shadows when asked.
ox3d::Scene modelScene(int ss, bool shadows, int copies) {
    ox3d::Scene s = benchScene();
    s.render.supersample = ss;
    s.objects.clear();
    const auto model = bumpyModel();
    const int side = copies > 1 ? 3 : 1;
    for (int z = 0; z < side; ++z)
        for (int x = 0; x < side; ++x) {
            ox3d::SceneObject o =
                object(model, {0.8f - 0.2f * static_cast<float>(x), 0.5f, 0.3f + 0.2f * static_cast<float>(z)});
            o.transform.position = {2.3f * static_cast<float>(x - side / 2), 1.2f,
                                    2.3f * static_cast<float>(z - side / 2)};
            s.objects.push_back(o);
        }
    s.camera.position = side > 1 ? ox3d::vec3{0, 6.5f, 7.5f} : ox3d::vec3{0, 2.6f, 3.4f};
    s.camera.rotation = side > 1 ? ox3d::vec3{-38, 0, 0} : ox3d::vec3{-22, 0, 0};
    for (ox3d::Light& l : s.lights) l.castShadow = shadows;
    return s;
}

// The OSMesa peer: the gathered triangles in world space, drawn with the
// scene camera's matrices into a 1920 x 1080 RGBA buffer.
class OsmesaPeer {
public:
    explicit OsmesaPeer(const ox3d::Scene& scene) : pixels_(static_cast<size_t>(kWidth) * kHeight * 4) {
        ox3d::Frame frame;
        ox3d::gather(scene, frame, nullptr);
        positions_ = frame.positions;
        normals_ = frame.normals;
        indices_ = frame.indices;
        camera_ = ox3d::setupCamera(scene.camera, frame.bounds, kWidth, kHeight, frame.pivot);
        context_ = OSMesaCreateContextExt(OSMESA_RGBA, 24, 0, 0, nullptr);
        ok_ = context_ && OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
    }
    ~OsmesaPeer() {
        if (context_) OSMesaDestroyContext(context_);
    }
    OsmesaPeer(const OsmesaPeer&) = delete;
    OsmesaPeer& operator=(const OsmesaPeer&) = delete;

    bool ok() const { return ok_; }
    size_t triangles() const { return indices_.size() / 3; }

    // Seconds for one frame.
    double draw() {
        OSMesaMakeCurrent(context_, pixels_.data(), GL_UNSIGNED_BYTE, kWidth, kHeight);
        const Clock::time_point start = Clock::now();
        glViewport(0, 0, kWidth, kHeight);
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glEnable(GL_LIGHT1);
        glEnable(GL_NORMALIZE);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(camera_.projection.m);
        glMatrixMode(GL_MODELVIEW);
        glLoadMatrixf(camera_.view.m);
        const GLfloat sun[4] = {0.4f, 0.77f, 0.5f, 0};
        const GLfloat spot[4] = {4, 8, 4, 1};
        glLightfv(GL_LIGHT0, GL_POSITION, sun);
        glLightfv(GL_LIGHT1, GL_POSITION, spot);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glVertexPointer(3, GL_FLOAT, sizeof(ox3d::vec3), positions_.data());
        glNormalPointer(GL_FLOAT, sizeof(ox3d::vec3), normals_.data());
        glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(indices_.size()), GL_UNSIGNED_INT, indices_.data());
        glFinish();
        return seconds(start);
    }

private:
    std::vector<uint8_t> pixels_;
    std::vector<ox3d::vec3> positions_, normals_;
    std::vector<uint32_t> indices_;
    ox3d::CameraSetup camera_;
    OSMesaContext context_ = nullptr;
    bool ok_ = false;
};

void runFrames(benchmark::State& state, ox3d::Scene scene, bool changing) {
    OsmesaPeer peer(scene);
    if (!peer.ok()) {
        state.SkipWithError("no OSMesa context");
        return;
    }
    std::vector<float> out(static_cast<size_t>(kWidth) * kHeight * 4);
    ox3d::RenderOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.supersample = scene.render.supersample;
    ox3d::RenderStats stats;
    ox3d::renderScene(scene, options, out.data(), &stats);  // warm: caches and the maps of the steady frame
    peer.draw();
    double ours = 0, theirs = 0, gather = 0, setup = 0, tiles = 0, cpu = 0, peerCpu = 0;
    int step = 0;
    for (auto _ : state) {
        if (changing) scene.objects[1].transform.position.y = 0.7f + 0.001f * static_cast<float>(++step);
        const double cpuStart = processSeconds();
        const Clock::time_point start = Clock::now();
        ox3d::renderScene(scene, options, out.data(), &stats);
        const double t = seconds(start);
        cpu += processSeconds() - cpuStart;
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(t);
        ours += t;
        gather += stats.gatherMs;
        setup += stats.setupMs;
        tiles += stats.tileMs;
        const double peerStart = processSeconds();
        theirs += peer.draw();
        peerCpu += processSeconds() - peerStart;
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames / ours;
    state.counters["osmesa_fps"] = frames / theirs;
    state.counters["ratio"] = theirs / ours;  // above 1: we draw frames faster than OSMesa
    state.counters["triangles"] = static_cast<double>(stats.triangles);
    state.counters["shadow_ms"] = stats.shadowMs;
    state.counters["gather_ms"] = gather / frames;
    state.counters["setup_ms"] = setup / frames;
    state.counters["tile_ms"] = tiles / frames;
    state.counters["cpu_ms"] = 1000 * cpu / frames;  // processor time of our frame, all threads
    state.counters["osmesa_cpu_ms"] = 1000 * peerCpu / frames;
}

void BM_SteadyFrame(benchmark::State& state) { runFrames(state, benchScene(), false); }
BENCHMARK(BM_SteadyFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ChangingFrame(benchmark::State& state) { runFrames(state, benchScene(), true); }
BENCHMARK(BM_ChangingFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(6);

void BM_ModelFrame(benchmark::State& state) {
    const auto code = static_cast<int>(state.range(0));
    runFrames(state, modelScene(code / 100, (code / 10) % 10 != 0, code % 10), false);
}
BENCHMARK(BM_ModelFrame)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(6)
    ->Arg(101)   // one sample, no shadows
    ->Arg(201)   // 2 x 2 samples
    ->Arg(111)   // two shadow lights
    ->Arg(109);  // nine copies

void BM_BackendFrame(benchmark::State& state) {
    // The depth-of-field kernels are not in the program yet; stand-ins that
    // run nothing make the rasterizer ready (this frame has no depth of field).
    for (const oxle::render::RasterKernelSpec& spec : oxle::render::kRasterKernels) {
        if (spec.atConstruction && spec.label.starts_with("ox3d dof") && !oxle::gpu::findKernel(spec.label))
            oxle::gpu::registerKernel(
                {std::string(spec.label), oxle::render::kRasterWorkgroup, [](const oxle::gpu::Workgroup&) {}});
    }
    std::string error;
    const std::unique_ptr<oxle::gpu::Context> context = oxle::gpu::Context::create(nullptr, &error);
    if (!context) {
        state.SkipWithError(error.c_str());
        return;
    }
    oxle::render::RasterWgpu raster(*context);
    if (!raster.ready()) {
        state.SkipWithError("the GPU rasterizer is not ready");
        return;
    }
    const ox3d::Scene scene = benchScene();
    std::vector<float> out(static_cast<size_t>(kWidth) * kHeight * 4);
    ox3d::RenderOptions options;
    options.width = kWidth;
    options.height = kHeight;
    options.supersample = 2;
    int accepted = 0;
    const ox3d::RasterBackend backend = [&](const ox3d::RasterWork& w, float* colour, float* depth) {
        const bool ok = raster.render(w, colour, depth);
        accepted += ok ? 1 : 0;
        return ok;
    };
    ox3d::setRasterBackend(backend);
    ox3d::renderScene(scene, options, out.data(), nullptr);
    ox3d::setRasterBackend({});
    ox3d::renderScene(scene, options, out.data(), nullptr);
    if (accepted == 0) {
        state.SkipWithError("the backend did not take the frame");
        return;
    }
    double ours = 0, cpu = 0;
    for (auto _ : state) {
        ox3d::setRasterBackend(backend);
        Clock::time_point start = Clock::now();
        ox3d::renderScene(scene, options, out.data(), nullptr);
        const double t = seconds(start);
        benchmark::DoNotOptimize(out.data());
        state.SetIterationTime(t);
        ours += t;
        ox3d::setRasterBackend({});
        start = Clock::now();
        ox3d::renderScene(scene, options, out.data(), nullptr);
        cpu += seconds(start);
    }
    const double frames = static_cast<double>(state.iterations());
    state.counters["fps"] = frames / ours;
    state.counters["cpu_tile_fps"] = frames / cpu;
    state.counters["ratio"] = cpu / ours;  // above 1: the backend is faster than the CPU tile path
}
BENCHMARK(BM_BackendFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
