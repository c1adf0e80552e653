// Opening a project through the application state, from the file to the end
// of the first turn, beside nlohmann-json's parse of the same file: one
// composition of 1,000 solid, text and rectangle layers, each with position
// keys and an effect. The program runs under a home folder of its own, so the
// recent list and tabs it writes stay out of the user's.

#include "app/state/app_state.h"
#include "core/file/project_file.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace oxle::app {
namespace {

namespace fs = std::filesystem;

// A home, XDG and documents folder of the run's own, removed at the end.
class OwnHome {
public:
    OwnHome() {
        std::string pattern = (fs::temp_directory_path() / "oxle_app_bench_XXXXXX").string();
        if (::mkdtemp(pattern.data())) dir_ = pattern;
        ::setenv("HOME", dir_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (dir_ + "/.local/share").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_ + "/.config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (dir_ + "/.cache").c_str(), 1);
        ::setenv("XDG_DOCUMENTS_DIR", (dir_ + "/Documents").c_str(), 1);
    }
    ~OwnHome() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    OwnHome(const OwnHome&) = delete;
    OwnHome& operator=(const OwnHome&) = delete;
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

// The project file: layers in turn solid, text and rectangle.
std::string writeProject(const std::string& dir, int layers) {
    core::Document doc;
    const core::ObjectId comp =
        doc.createComp("Main", 1920, 1080, core::FrameRate{30, 1}, core::Time{10 * core::kTicksPerSecond},
                       core::Color{0, 0, 0, 1}, 2, false);
    for (int i = 0; i < layers; ++i) {
        const std::string name = "Layer " + std::to_string(i);
        core::ObjectId id;
        if (i % 3 == 0) {
            id = doc.addSolidLayer(comp, name, core::Color{0, 0.5, 1, 1}, core::Vec2{320, 180}, i);
        } else if (i % 3 == 1) {
            id = doc.addTextLayer(comp, name, "Headline " + std::to_string(i), 64, i);
        } else {
            id = doc.addShapeLayer(comp, core::LayerKind::Rectangle, name, core::Vec2{240, 120}, i);
        }
        const core::PropertyRef position{comp, id, core::ObjectId{}, "transform.position"};
        doc.setKeyframe(position, core::Time{0}, core::Vec2{100.0 + i, 200});
        doc.setKeyframe(position, core::Time{2 * core::kTicksPerSecond}, core::Vec2{900.0, 200.0 + i});
        doc.addEffect(comp, id, "oxle.gaussianBlur");
    }
    const std::string path = dir + "/bench.oxle";
    core::saveProject(doc.project, path);
    return path;
}

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void BM_OpenProject(benchmark::State& state) {
    const OwnHome home;
    const std::string path = writeProject(home.dir(), static_cast<int>(state.range(0)));
    AppState app;
    app.newProject();
    double ours = 0;
    double peer = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        app.openPath(path, "");
        app.tick(platform::nowSeconds());
        const auto middle = std::chrono::steady_clock::now();
        const nlohmann::json tree = nlohmann::json::parse(readText(path));
        benchmark::DoNotOptimize(tree.size());
        const auto end = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(middle - start).count();
        peer += std::chrono::duration<double>(end - middle).count();
        state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
    }
    if (app.project.comp(app.activeComp) == nullptr ||
        app.project.comp(app.activeComp)->layers.size() != static_cast<std::size_t>(state.range(0))) {
        state.SkipWithError("the project did not open");
        return;
    }
    state.counters["open_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
    state.counters["parse_ms"] = peer * 1e3 / static_cast<double>(state.iterations());
    state.counters["open_over_parse"] = ours / peer;
    state.counters["file_MB"] = static_cast<double>(fs::file_size(path)) / 1e6;
}
BENCHMARK(BM_OpenProject)->Arg(1000)->Arg(10000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace oxle::app
