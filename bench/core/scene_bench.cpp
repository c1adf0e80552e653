// Composition evaluation at scale: a mixed 100-layer composition (solids,
// text, shapes, a nested composition, keyframed transforms) per frame on one
// thread and on eight threads evaluating different frames, and compositions
// of 100 to 10,000 layers to show linear growth. The time per layer is
// reported beside the ratio to evaluating only each layer's world matrix
// (the placement every layer needs) on the same composition in the same run,
// and beside the time per layer of merely reaching the layers' records. The
// same compositions with a Shake on every layer's rotation, side by side,
// as precompositions or as children of one layer, show that properties
// evaluated through their project address and their built-in modifier grow
// linearly too.
// Particle positions of turbulent clouds, split over the shared parallelFor,
// are reported beside the same points computed one by one on one thread.
// The content key of the 100-layer frame is reported as a ratio to
// evaluating that frame, measured in the same run.

#include "core/eval/layer_transform.h"
#include "core/eval/modifier_defaults.h"
#include "core/eval/particles.h"
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "core/eval/scene_hash.h"
#include "modifiers/builtin_modifiers.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

namespace {

using namespace oxle::core;

constexpr std::int64_t kSecond = kTicksPerSecond;
constexpr ObjectId kMain{1};
constexpr ObjectId kInner{2};

Property prop(const char* match, Value value) {
    Property p;
    p.match = match;
    p.value = std::move(value);
    return p;
}

Layer mixedLayer(std::uint64_t id, std::size_t i, bool shaken) {
    Layer layer;
    layer.id = ObjectId{id};
    layer.in = Time{0};
    layer.out = Time{20 * kSecond};
    const double x = static_cast<double>(i % 40) * 40;
    Property position = prop("transform.position", Vec2{x, 100});
    position.keys = {Keyframe{Time{0}, Vec2{x, 100}}, Keyframe{Time{10 * kSecond}, Vec2{x + 300, 900}}};
    Property rotation = prop("transform.rotation", 0.0);
    rotation.keys = {Keyframe{Time{0}, 0.0}, Keyframe{Time{10 * kSecond}, 360.0}};
    if (shaken) rotation.modifiers = {makeModifier("shake", rotation)};
    layer.transform = {position, rotation, prop("transform.scale", Vec2{100, 100}),
                       prop("transform.anchorPoint", Vec2{50, 50}), prop("transform.opacity", 80.0)};
    switch (i % 4) {
        case 0:
            layer.kind = LayerKind::Solid;
            layer.contents = {prop("solid.size", Vec2{100, 100}), prop("solid.color", Color{1, 0.5, 0, 1})};
            break;
        case 1:
            layer.kind = LayerKind::Text;
            layer.contents = {prop("text.source", std::string("Title")), prop("text.size", 48.0)};
            break;
        case 2:
            layer.kind = LayerKind::Rectangle;
            layer.contents = {prop("shape.size", Vec2{120, 80}), prop("shape.roundness", 20.0),
                              prop("shape.fillColor", Color{0, 0.5, 1, 1}), prop("shape.stroke", true),
                              prop("shape.strokeWidth", 4.0)};
            break;
        default:
            layer.kind = LayerKind::Ellipse;
            layer.threeD = true;
            layer.contents = {prop("shape.size", Vec2{90, 90})};
            break;
    }
    return layer;
}

// A main composition of `count` layers, one of them a nested composition of
// ten layers; with `shaken`, every layer's rotation shakes.
Project makeProject(std::size_t count, bool shaken = false) {
    Project project;
    CompData inner;
    for (std::size_t i = 0; i < 10; ++i) inner.layers.push_back(mixedLayer(100'000 + i, i, shaken));
    CompData main;
    for (std::size_t i = 0; i + 1 < count; ++i) main.layers.push_back(mixedLayer(10 + i, i, shaken));
    Layer nested;
    nested.id = ObjectId{5};
    nested.kind = LayerKind::Comp;
    nested.source = kInner;
    nested.in = Time{0};
    nested.out = Time{20 * kSecond};
    main.layers.insert(main.layers.begin() + static_cast<std::ptrdiff_t>(count / 2), nested);
    project.items.push_back(Item{kMain, "Main", ObjectId{}, main});
    project.items.push_back(Item{kInner, "Inner", ObjectId{}, inner});
    return project;
}

const Project& mixedProject() {
    static const Project project = makeProject(100);
    return project;
}

// One frame per iteration; with several threads each steps through its own frames.
void BM_EvaluateMixed100(benchmark::State& state) {
    const Project& project = mixedProject();
    std::int64_t frame = state.thread_index();
    std::size_t drawn = 0;
    for (auto _ : state) {
        const SceneFrame f = evaluate(project, kMain, Time{(frame % 300) * kSecond / 30});
        drawn += f.layers.size();
        benchmark::DoNotOptimize(drawn);
        frame += state.threads();
    }
    state.counters["frames"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_EvaluateMixed100)->Threads(1)->Threads(8)->UseRealTime();

double seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

std::uint64_t touchLines(const void* p, std::size_t bytes) {
    constexpr std::size_t kLine = 64;
    const auto* c = static_cast<const unsigned char*>(p);
    std::uint64_t sum = 0;
    for (std::size_t i = 0; i < bytes; i += kLine) sum += c[i];
    return sum;
}

// The records' memory alone, met as evaluation meets it: the layers bottom
// first, every cache line of each layer's record, of its transform and
// contents lists and of the names and keys they point to read, and a scene
// layer's worth of bytes written into a fresh list, as the frame's list is.
std::uint64_t walkRecords(const CompData& comp) {
    std::uint64_t sum = 0;
    const std::unique_ptr<std::byte[]> out(new std::byte[comp.layers.size() * sizeof(SceneLayer)]);
    std::byte* next = out.get();
    for (auto it = comp.layers.rbegin(); it != comp.layers.rend(); ++it) {
        const Layer& layer = *it;
        sum += touchLines(&layer, sizeof(Layer));
        for (const std::vector<Property>* list : {&layer.transform, &layer.contents}) {
            sum += touchLines(list->data(), list->size() * sizeof(Property));
            for (const Property& p : *list) {
                sum += touchLines(p.match.data(), p.match.size());
                sum += touchLines(p.keys.data(), p.keys.size() * sizeof(Keyframe));
            }
        }
        std::memset(next, static_cast<int>(sum & 0x7f), sizeof(SceneLayer));
        next += sizeof(SceneLayer);
    }
    benchmark::DoNotOptimize(out.get());
    return sum;
}

// "records_s_per_layer" is walkRecords' time per layer on the same
// composition: what reaching the records costs at that size, with no work.
void BM_EvaluateLayers(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const Project project = makeProject(count);
    const CompData& comp = *project.comp(kMain);
    const Time t{3 * kSecond};

    // The reference: each layer's world matrix alone, on the same layers.
    constexpr int kReferencePasses = 5;
    const auto refStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kReferencePasses; ++pass) {
        const ExpressionScope scope(project);
        for (const Layer& layer : comp.layers) benchmark::DoNotOptimize(worldOf(comp, layer, t, 0, false));
    }
    const double reference = seconds(std::chrono::steady_clock::now() - refStart) / kReferencePasses;
    const auto walkStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kReferencePasses; ++pass) benchmark::DoNotOptimize(walkRecords(comp));
    const double walk = seconds(std::chrono::steady_clock::now() - walkStart) / kReferencePasses;

    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const SceneFrame f = evaluate(project, kMain, t);
        benchmark::DoNotOptimize(f.layers.data());
    }
    const double perFrame = seconds(std::chrono::steady_clock::now() - start) / static_cast<double>(state.iterations());
    state.counters["s_per_layer"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["vs_world_only"] = perFrame / reference;
    state.counters["records_s_per_layer"] = walk / static_cast<double>(count);
}
BENCHMARK(BM_EvaluateLayers)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The layers evaluated each through its shake, which is found by the
// property's address in the project, arranged in three ways: side by side
// (0); each a precomposition of the inner composition (1), so that the
// properties asked for alternate between the two compositions; each but the
// top one its child (2), so that every layer's placement rests on the top
// layer's, which is worked out once a frame for all of them.
void BM_EvaluateShakenLayers(benchmark::State& state) {
    oxle::modifiers::install();
    const auto count = static_cast<std::size_t>(state.range(0));
    Project project = makeProject(count, true);
    std::vector<Layer>& layers = std::get<CompData>(project.items[0].data).layers;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (state.range(1) == 1) {
            layers[i].kind = LayerKind::Comp;
            layers[i].source = kInner;
            layers[i].contents.clear();
        } else if (state.range(1) == 2 && i > 0) {
            layers[i].parent = layers[0].id;
        }
    }
    const Time t{3 * kSecond};
    for (auto _ : state) {
        const SceneFrame f = evaluate(project, kMain, t);
        benchmark::DoNotOptimize(f.layers.data());
    }
    state.counters["s_per_layer"] = benchmark::Counter(
        static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EvaluateShakenLayers)
    ->ArgNames({"layers", "arrangement"})
    ->Args({100, 0})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({100, 1})
    ->Args({1000, 1})
    ->Args({3000, 1})
    ->Args({100, 2})
    ->Args({1000, 2})
    ->Args({10000, 2})
    ->Unit(benchmark::kMillisecond);

void BM_FrameHashMixed100(benchmark::State& state) {
    const Project& project = mixedProject();
    const Time t{3 * kSecond};

    // The reference: evaluating the frame that is hashed.
    constexpr int kReferencePasses = 5;
    const auto refStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kReferencePasses; ++pass) {
        benchmark::DoNotOptimize(evaluate(project, kMain, t).layers.data());
    }
    const double evaluation = seconds(std::chrono::steady_clock::now() - refStart) / kReferencePasses;

    const SceneFrame frame = evaluate(project, kMain, t);
    std::uint64_t key = 0;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        key ^= frameHash(frame);
        benchmark::DoNotOptimize(key);
    }
    const double perHash = seconds(std::chrono::steady_clock::now() - start) / static_cast<double>(state.iterations());
    state.counters["vs_evaluate"] = perHash / evaluation;
}
BENCHMARK(BM_FrameHashMixed100)->Unit(benchmark::kMicrosecond);

void BM_ParticlePoints(benchmark::State& state) {
    SceneParticles cloud;
    cloud.count = static_cast<std::int32_t>(state.range(0));
    cloud.time = 2.5;

    // The reference: a plain loop over the particles on this thread.
    std::vector<ParticlePoint> reference(static_cast<std::size_t>(cloud.count));
    constexpr int kReferencePasses = 3;
    const auto refStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < kReferencePasses; ++pass) {
        for (std::int32_t i = 0; i < cloud.count; ++i) reference[static_cast<std::size_t>(i)] = particlePoint(cloud, i);
        benchmark::DoNotOptimize(reference.data());
    }
    const double serial = seconds(std::chrono::steady_clock::now() - refStart) / kReferencePasses;

    std::vector<ParticlePoint> points;
    particlePoints(cloud, points);  // warm: the vector and the pool
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        particlePoints(cloud, points);
        benchmark::DoNotOptimize(points.data());
    }
    const double perCall = seconds(std::chrono::steady_clock::now() - start) / static_cast<double>(state.iterations());
    state.counters["parts"] = particleParts(cloud, static_cast<int>(std::thread::hardware_concurrency()));
    state.counters["vs_serial"] = perCall / serial;
}
BENCHMARK(BM_ParticlePoints)->Arg(4000)->Arg(20000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
