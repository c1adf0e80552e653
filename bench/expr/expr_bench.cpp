// Evaluations per second of a property with a simple expression on one
// thread, against the same property without one (the keyed value through
// the core). The counter "slowdown" is how many plain evaluations take the
// time of one with the expression. Compositions whose every layer reads the
// bottom layer by name are evaluated per layer beside the same layers
// reading only their own value ("vs_value").
#include "core/eval/property_eval.h"
#include "core/eval/scene_eval.h"
#include "expr/engine.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <variant>

namespace {

using namespace oxle;

struct Setup {
    core::Project project;
    core::PropertyRef withExpression{core::ObjectId{1}, core::ObjectId{2}, {}, "transform.opacity"};
    core::PropertyRef plain{core::ObjectId{1}, core::ObjectId{2}, {}, "transform.rotation"};

    // Both properties are keyed from `from` at 0 s to `to` at 10 s.
    Setup(const char* expression, const core::Value& from, const core::Value& to) {
        core::CompData comp;
        core::Layer layer;
        layer.id = core::ObjectId{2};
        layer.out = core::fromSeconds(10);
        for (const char* match : {"transform.opacity", "transform.rotation"}) {
            core::Property p;
            p.match = match;
            p.value = from;
            p.keys = {core::Keyframe{core::fromSeconds(0), from}, core::Keyframe{core::fromSeconds(10), to}};
            layer.transform.push_back(p);
        }
        layer.transform[0].expression = expression;
        comp.layers.push_back(layer);
        project.items.push_back(core::Item{core::ObjectId{1}, "Comp", {}, comp});
        expr::install();
    }
};

template <typename Fn>
double secondsOf(int n, Fn&& fn) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < n; ++i) fn(i);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The first number of a value, to keep the work from being optimised away.
double firstNumber(const core::Value& v) {
    if (const auto* p = std::get_if<core::Vec2>(&v)) return p->x;
    return std::get<double>(v);
}

void compare(benchmark::State& state, const char* expression, const core::Value& from = 0.0,
             const core::Value& to = 100.0) {
    Setup s(expression, from, to);
    constexpr int kBatch = 1000;
    double exprSeconds = 0, plainSeconds = 0;
    double sink = 0;
    auto at = [](int i) { return core::fromSeconds(i * 0.001); };
    for (auto _ : state) {
        exprSeconds += secondsOf(
            kBatch, [&](int i) { sink += firstNumber(core::propertyValue(s.project, s.withExpression, at(i))); });
        plainSeconds +=
            secondsOf(kBatch, [&](int i) { sink += firstNumber(core::propertyValue(s.project, s.plain, at(i))); });
    }
    benchmark::DoNotOptimize(sink);
    if (!expr::lastError(s.withExpression).empty()) state.SkipWithError(expr::lastError(s.withExpression).c_str());
    const double n = static_cast<double>(state.iterations()) * kBatch;
    state.counters["expr_evals_per_s"] = n / exprSeconds;
    state.counters["plain_evals_per_s"] = n / plainSeconds;
    state.counters["slowdown"] = exprSeconds / plainSeconds;
    state.SetItemsProcessed(static_cast<std::int64_t>(n));
}

void BM_TimeTimes100(benchmark::State& state) { compare(state, "time * 100"); }
BENCHMARK(BM_TimeTimes100)->Unit(benchmark::kMillisecond);

// The same arithmetic inside a call, which only the script engine runs.
void BM_TimeTimes100InACall(benchmark::State& state) { compare(state, "Math.abs(time * 100)"); }
BENCHMARK(BM_TimeTimes100InACall)->Unit(benchmark::kMillisecond);

// The keyed value read back through the engine.
void BM_Value(benchmark::State& state) { compare(state, "value"); }
BENCHMARK(BM_Value)->Unit(benchmark::kMillisecond);

// Array arithmetic through the rewritten operator, on a point.
void BM_ValuePlusPoint(benchmark::State& state) {
    compare(state, "value + [10, 0]", core::Vec2{0, 0}, core::Vec2{100, 50});
}
BENCHMARK(BM_ValuePlusPoint)->Unit(benchmark::kMillisecond);

// A composition of `count` solids, each one's opacity an expression; the
// bottom one is "Control" and has none.
core::Project namedRig(std::size_t count, const char* expression) {
    core::CompData comp;
    comp.width = 1920;
    comp.height = 1080;
    for (std::size_t i = 0; i < count; ++i) {
        core::Layer layer;
        layer.id = core::ObjectId{10 + i};
        layer.kind = core::LayerKind::Solid;
        layer.name = i + 1 == count ? std::string("Control") : "Layer " + std::to_string(i);
        layer.out = core::fromSeconds(10);
        core::Property opacity;
        opacity.match = "transform.opacity";
        opacity.value = 50.0;
        if (i + 1 < count) opacity.expression = expression;
        layer.transform = {opacity};
        comp.layers.push_back(layer);
    }
    core::Project project;
    project.items.push_back(core::Item{core::ObjectId{1}, "Comp", {}, comp});
    expr::install();
    return project;
}

double secondsPerFrame(const core::Project& project, int frames) {
    return secondsOf(
               frames,
               [&](int i) {
                   benchmark::DoNotOptimize(core::evaluate(project, core::ObjectId{1}, core::fromSeconds(i * 0.04)));
               }) /
           frames;
}

void BM_ControlLayerByName(benchmark::State& state) {
    const auto count = static_cast<std::size_t>(state.range(0));
    const core::Project rig = namedRig(count, "thisComp.layer('Control').transform.opacity + time");
    const core::Project own = namedRig(count, "value + time");
    constexpr int kFrames = 10;
    const double reference = secondsPerFrame(own, kFrames);
    double seconds = 0;
    for (auto _ : state) seconds += secondsPerFrame(rig, 1);
    const double perFrame = seconds / static_cast<double>(state.iterations());
    state.counters["s_per_layer"] = perFrame / static_cast<double>(count);
    state.counters["vs_value"] = perFrame / reference;
}
BENCHMARK(BM_ControlLayerByName)->Arg(100)->Arg(1000)->Arg(3000)->Unit(benchmark::kMillisecond);

}  // namespace
