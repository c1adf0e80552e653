// The core at scale: building, reordering and refitting large compositions
// through the Document, properties read through references, and project
// files saved and read beside nlohmann-json's own dump and parse of the same
// text. Memory is counted by the allocation hooks below.

#include "core/document/document.h"
#include "core/file/project_file.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

// Bytes currently held through the replaced operators new and delete below. The count is of
// requested sizes, without the 16-byte header, and memory taken straight from malloc does not show
// up in it.
std::atomic<std::size_t> gLive{0};
// Highest value gLive has reached since resetPeak last ran. It is atomic like gLive because an
// allocation on another thread may raise it at the same moment.
std::atomic<std::size_t> gPeak{0};

// fetch_add returns the total before the addition, so n is added again to get the new one. A
// failed exchange reloads peak, and the loop ends once the maximum is stored or another thread has
// stored a higher one. With 300 live and a peak of 350, a block of 100 makes live 400 and lifts
// the peak to 400.
void noteAlloc(std::size_t n) {
    const std::size_t live = gLive.fetch_add(n) + n;
    std::size_t peak = gPeak.load();
    while (live > peak && !gPeak.compare_exchange_weak(peak, live)) {}
}

}  // namespace

// Each block carries its size in front so that frees can be counted.
// GCC takes the free() of memory from the replaced operator new for a
// mismatched pair when it inlines them together.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
// The library's default operator new[] calls this one, so arrays and container storage are counted
// too.
void* operator new(std::size_t n) {
    // Sixteen bytes rather than the eight a size needs on a 64-bit machine, so the address handed
    // out keeps malloc's 16-byte alignment. The return below steps over them as two size_t, and
    // delete must step back by the same amount.
    auto* block = static_cast<std::size_t*>(std::malloc(n + 16));
    if (!block) throw std::bad_alloc();
    block[0] = n;
    noteAlloc(n);
    return block + 2;
}
// Works only on pointers from the operator new above, since it reads the size from the two words
// in front of the block. Null has no header and returns early.
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* block = static_cast<std::size_t*>(p) - 2;
    gLive.fetch_sub(block[0]);
    std::free(block);
}
// The size the compiler passes is ignored; the header's value is used, so both forms of delete
// subtract exactly what was added.
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

namespace oxle::core {
namespace {

// Bytes live now, and a fresh peak measured from here.
std::size_t resetPeak() {
    // The peak starts at the live count, not at zero, so a caller that subtracts the returned base
    // from gPeak gets just the extra memory its own step needed. Another thread allocating between
    // the two loads would shift that base.
    gPeak.store(gLive.load());
    return gLive.load();
}

ObjectId newComp(Document& doc) {
    return doc.createComp("Main", 1920, 1080, FrameRate{25, 1}, Time{10 * kTicksPerSecond}, Color{0, 0, 0, 1}, 0,
                          false);
}

// Solid, text and rectangle layers in turn at the bottom, each with a few
// keys and one effect.
void addLayers(Document& doc, ObjectId comp, int count) {
    for (int i = 0; i < count; ++i) {
        // The current layer count is the index just past the last layer, so it is read again on
        // each pass as the stack grows. The comp must exist, as the pointer is not checked.
        const int bottom = static_cast<int>(doc.project.comp(comp)->layers.size());
        const std::string name = "Layer " + std::to_string(i);
        ObjectId id;
        switch (i % 3) {
            case 0: id = doc.addSolidLayer(comp, name, Color{1, 0, 0, 1}, Vec2{200, 100}, bottom); break;
            case 1: id = doc.addTextLayer(comp, name, "Title", 48, bottom); break;
            default: id = doc.addShapeLayer(comp, LayerKind::Rectangle, name, Vec2{300, 200}, bottom); break;
        }
        const PropertyRef position{comp, id, ObjectId{}, "transform.position"};
        // Keys at 0, 1 and 2 seconds move x through 0, 10 and 20 while y stays at 5 * i, so layer
        // 4 goes from (0, 20) to (20, 20).
        for (int k = 0; k < 3; ++k) doc.setKeyframe(position, Time{k * kTicksPerSecond}, Vec2{10.0 * k, 5.0 * i});
        doc.addEffect(comp, id, "oxle.gaussianBlur");
    }
}

// A project of n layers copied from a small built set, for the file benchmarks.
Project projectOf(int count) {
    Document doc;
    const ObjectId comp = newComp(doc);
    addLayers(doc, comp, 3);
    Project project = doc.project;
    CompData& data = *project.comp(comp);
    // A copy, not a reference, because the list it comes from is cleared on the next line and
    // refilled from it.
    const std::vector<Layer> pattern = data.layers;
    data.layers.clear();
    for (int i = 0; i < count; ++i) {
        Layer layer = pattern[static_cast<std::size_t>(i) % pattern.size()];
        // Copies would otherwise share the ids of the pattern. Layers and effects draw from the
        // project's own counter, which also leaves nextId past the ids handed out here.
        layer.id = ObjectId{project.nextId++};
        for (EffectInstance& effect : layer.effects) effect.id = ObjectId{project.nextId++};
        layer.name = "Layer " + std::to_string(i);
        data.layers.push_back(std::move(layer));
    }
    return project;
}

// The Document is created and destroyed inside the loop, so its teardown is part of the measured
// time.
void BM_BuildLayers(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        Document doc;
        const ObjectId comp = newComp(doc);
        addLayers(doc, comp, count);
        benchmark::DoNotOptimize(doc.project.items.size());
    }
    // kIsRate divides by the elapsed seconds and kInvert flips the result, which leaves
    // microseconds per layer. For 1,000 layers in 0.05 s: 0.001 / 0.05 = 0.02, inverted 50.
    state.counters["us_per_layer"] = benchmark::Counter(static_cast<double>(state.iterations()) * count * 1e-6,
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildLayers)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

// 10,000 layers, and 100 of them spread over the stack.
std::vector<ObjectId> spreadLayers(Document& doc, ObjectId comp) {
    addLayers(doc, comp, 10000);
    std::vector<ObjectId> moved;
    // Takes indices 0, 37, 74 and so on up to 3663, so the comp needs at least 3,664 layers.
    for (std::size_t i = 0; i < 100; ++i) moved.push_back(doc.project.comp(comp)->layers[i * 37].id);
    return moved;
}

void BM_MoveLayers(benchmark::State& state) {
    Document doc;
    const ObjectId comp = newComp(doc);
    const std::vector<ObjectId> moved = spreadLayers(doc, comp);
    for (auto _ : state) {
        // 10000 equals the layer count that spreadLayers leaves, so the target is the index past
        // the last layer.
        doc.moveLayers(comp, moved, 10000);
        state.PauseTiming();
        // Puts the old order back off the clock, so that each timed move starts from the same
        // stack.
        doc.undo();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_MoveLayers)->Unit(benchmark::kMillisecond);

// The mirror of BM_MoveLayers: the move is set up with the clock stopped and only its undo is
// timed.
void BM_UndoMoveLayers(benchmark::State& state) {
    Document doc;
    const ObjectId comp = newComp(doc);
    const std::vector<ObjectId> moved = spreadLayers(doc, comp);
    for (auto _ : state) {
        state.PauseTiming();
        doc.moveLayers(comp, moved, 10000);
        state.ResumeTiming();
        doc.undo();
    }
}
BENCHMARK(BM_UndoMoveLayers)->Unit(benchmark::kMillisecond);

void BM_CompSettingsStep(benchmark::State& state) {
    Document doc;
    const ObjectId comp = newComp(doc);
    addLayers(doc, comp, 10000);
    std::size_t kept = 0;
    std::size_t counted = 0;
    // The return value is computed while the copy is still alive, so the difference is what one
    // whole project copy holds. It gives a scale for the size of an undo step.
    const std::size_t projectBytes = [&] {
        const std::size_t before = gLive.load();
        const Project copy = doc.project;
        return gLive.load() - before;
    }();
    bool wide = false;
    for (auto _ : state) {
        Document::CompSettings settings;
        // Flipping the settings makes each call a real change: the comp starts at 1920 x 1080 and
        // 10 s, the first pass sets 1280 x 720 and 20 s, the second goes back.
        wide = !wide;
        settings.width = wide ? 1280 : 1920;
        settings.height = wide ? 720 : 1080;
        settings.duration = Time{(wide ? 20 : 10) * kTicksPerSecond};
        const std::size_t before = gLive.load();
        doc.setCompSettings(comp, settings);
        kept = gLive.load() - before;
        // The size the Document itself records for the newest undo step, reported beside the
        // growth seen by the allocation hooks. The counters show the last iteration's values.
        counted = doc.undoSteps.back().bytes;
    }
    state.counters["step_MiB"] = static_cast<double>(kept) / (1 << 20);
    state.counters["counted_MiB"] = static_cast<double>(counted) / (1 << 20);
    state.counters["project_MiB"] = static_cast<double>(projectBytes) / (1 << 20);
}
BENCHMARK(BM_CompSettingsStep)->Unit(benchmark::kMillisecond);

// Every layer's position through its reference, against valueAt on the same
// properties found beforehand.
void BM_ReferenceEval(benchmark::State& state) {
    Document doc;
    const ObjectId comp = newComp(doc);
    addLayers(doc, comp, 10000);
    std::vector<PropertyRef> refs;
    // These point into the comp's layers, so the document must not be edited between here and the
    // end of the loop.
    std::vector<const Property*> direct;
    for (const Layer& layer : doc.project.comp(comp)->layers) {
        refs.push_back(PropertyRef{comp, layer.id, ObjectId{}, "transform.position"});
        direct.push_back(layer.transformProperty("transform.position"));
    }
    // Half a second falls between the keys at 0 and 1 s, not on one of them.
    const Time t{kTicksPerSecond / 2};
    double peerSeconds = 0;
    double ourSeconds = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        for (const Property* p : direct) benchmark::DoNotOptimize(p->valueAt(t));
        auto middle = std::chrono::steady_clock::now();
        // The reference is resolved again on each read, so the ratio to the loop above shows what
        // the lookup adds to valueAt.
        for (const PropertyRef& ref : refs) benchmark::DoNotOptimize(resolve(doc.project, ref)->valueAt(t));
        auto end = std::chrono::steady_clock::now();
        peerSeconds += std::chrono::duration<double>(middle - start).count();
        ourSeconds += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["ref_over_valueAt"] = ourSeconds / peerSeconds;
    // Total seconds over total reads: 0.01 s for 2 iterations of 10,000 references is 500 ns each.
    state.counters["ns_per_ref"] = ourSeconds * 1e9 / (static_cast<double>(state.iterations()) * refs.size());
}
BENCHMARK(BM_ReferenceEval)->Unit(benchmark::kMillisecond);

// Save: projectToJson against nlohmann's dump of the parsed same text.
void BM_SaveProject(benchmark::State& state) {
    const Project project = projectOf(static_cast<int>(state.range(0)));
    const std::string text = projectToJson(project);
    const nlohmann::json tree = nlohmann::json::parse(text);
    double ours = 0;
    double peer = 0;
    std::size_t ourPeak = 0;
    std::size_t peerPeak = 0;
    for (auto _ : state) {
        std::size_t base = resetPeak();
        auto start = std::chrono::steady_clock::now();
        std::string saved = projectToJson(project);
        auto middle = std::chrono::steady_clock::now();
        // Text, project and tree were live before base was taken, so they are left out; the
        // returned string is included.
        ourPeak = gPeak.load() - base;
        benchmark::DoNotOptimize(saved.data());
        saved = {};
        // Starts a new peak, so that the one reached by projectToJson does not carry over into the
        // dump's figure.
        base = resetPeak();
        middle = std::chrono::steady_clock::now();
        std::string dumped = tree.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
        auto end = std::chrono::steady_clock::now();
        peerPeak = gPeak.load() - base;
        benchmark::DoNotOptimize(dumped.data());
        ours += std::chrono::duration<double>(middle - start).count();
        peer += std::chrono::duration<double>(end - middle).count();
    }
    state.counters["save_over_dump"] = ours / peer;
    state.counters["peak_over_file"] = static_cast<double>(ourPeak) / static_cast<double>(text.size());
    state.counters["dump_peak_over_file"] = static_cast<double>(peerPeak) / static_cast<double>(text.size());
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_SaveProject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

// Load: projectFromJson against nlohmann's parse of the same text. Peaks are
// counted above the text itself; records_over_file is what the loaded
// project keeps, the least a load can peak at.
void BM_LoadProject(benchmark::State& state) {
    // The project is a temporary that is gone after this line, so only the text stays live while
    // loading is measured.
    const std::string text = projectToJson(projectOf(static_cast<int>(state.range(0))));
    double ours = 0;
    double peer = 0;
    std::size_t ourPeak = 0;
    std::size_t peerPeak = 0;
    std::size_t kept = 0;
    for (auto _ : state) {
        std::size_t base = resetPeak();
        auto start = std::chrono::steady_clock::now();
        {
            Project loaded = projectFromJson(text);
            benchmark::DoNotOptimize(loaded.items.size());
            ourPeak = gPeak.load() - base;
            // Must be read before the scope closes, while the loaded project still holds its
            // memory. The closing brace then destroys it, which puts its teardown in the load
            // time, as the next scope does for the parsed tree.
            kept = gLive.load() - base;
        }
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        base = resetPeak();
        start = std::chrono::steady_clock::now();
        {
            nlohmann::json tree = nlohmann::json::parse(text);
            benchmark::DoNotOptimize(tree.size());
            peerPeak = gPeak.load() - base;
        }
        peer += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    // Expresses bytes as a multiple of the file size, so the three project sizes can be compared:
    // 3 MiB for a 2 MiB file gives 1.5.
    const auto overFile = [&](std::size_t bytes) {
        return static_cast<double>(bytes) / static_cast<double>(text.size());
    };
    state.counters["load_over_parse"] = ours / peer;
    state.counters["peak_over_file"] = overFile(ourPeak);
    state.counters["parse_peak_over_file"] = overFile(peerPeak);
    state.counters["records_over_file"] = overFile(kept);
    state.counters["file_MiB"] = static_cast<double>(text.size()) / (1 << 20);
}
BENCHMARK(BM_LoadProject)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace oxle::core
