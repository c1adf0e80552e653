// Evaluations per second of a property with a simple expression on one
// thread, against the same property without one (the keyed value through
// the core). The counter "slowdown" is how many plain evaluations take the
// time of one with the expression.
#include "core/eval/property_eval.h"
#include "expr/engine.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace oxle;

struct Setup {
    core::Project project;
    core::PropertyRef withExpression{core::ObjectId{1}, core::ObjectId{2}, {}, "transform.opacity"};
    core::PropertyRef plain{core::ObjectId{1}, core::ObjectId{2}, {}, "transform.rotation"};

    explicit Setup(const char* expression) {
        core::CompData comp;
        core::Layer layer;
        layer.id = core::ObjectId{2};
        layer.out = core::fromSeconds(10);
        for (const char* match : {"transform.opacity", "transform.rotation"}) {
            core::Property p;
            p.match = match;
            p.value = 0.0;
            p.keys = {core::Keyframe{core::fromSeconds(0), 0.0}, core::Keyframe{core::fromSeconds(10), 100.0}};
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

void compare(benchmark::State& state, const char* expression) {
    Setup s(expression);
    constexpr int kBatch = 1000;
    double exprSeconds = 0, plainSeconds = 0;
    double sink = 0;
    auto at = [](int i) { return core::fromSeconds(i * 0.001); };
    for (auto _ : state) {
        exprSeconds += secondsOf(kBatch, [&](int i) {
            sink += std::get<double>(core::propertyValue(s.project, s.withExpression, at(i)));
        });
        plainSeconds += secondsOf(kBatch, [&](int i) {
            sink += std::get<double>(core::propertyValue(s.project, s.plain, at(i)));
        });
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

// The keyed value read back through the engine.
void BM_Value(benchmark::State& state) { compare(state, "value"); }
BENCHMARK(BM_Value)->Unit(benchmark::kMillisecond);

}  // namespace
