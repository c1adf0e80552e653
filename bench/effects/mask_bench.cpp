// Shape mask runs and the AI mask on a full-HD float frame against FFmpeg's
// `gblur` at the feather's sigma (half the feather) on the same frame in the
// same run (the harness of peer.h). A run of four masks with feather 50:
// rectangles and ellipses, whose feather is worked out from their distance
// fields, and closed paths, each filled on the canvas and blurred in two
// passes. The AI mask blurs its one coverage the same way.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <utility>
#include <vector>

#include "ai/mask_store.h"
#include "effects/peer.h"

namespace {

using namespace oxle;
using namespace effects_bench;
using Params = std::vector<std::pair<std::string, core::Value>>;

constexpr double kFeather = 50;
const std::string kPeer = "gblur=sigma=25";  // kFeather x 0.5

core::SceneEffect maskOf(const char* id, Params params) {
    core::SceneEffect e;
    e.effect = id;
    e.params = std::move(params);
    return e;
}

// A closed polygon of n corners around (cx, cy).
core::Path polygon(double cx, double cy, double r, int n) {
    core::Path p;
    p.closed = true;
    for (int i = 0; i < n; ++i) {
        const double a = 2 * std::numbers::pi * i / n;
        p.v.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
    }
    return p;
}

void BM_ShapeMaskRun(benchmark::State& state) {
    const bool paths = state.range(0) != 0;
    const auto mask = [&](int i, std::int64_t mode) {
        const double cx = 480 + 320 * i, cy = 400 + 100 * i;
        if (paths) {
            return maskOf("oxle.polyMask", {{"polyMask.path", polygon(cx, cy, 300, 7 + i)},
                                            {"polyMask.mode", mode},
                                            {"polyMask.feather", kFeather}});
        }
        const std::string p = i % 2 ? "circleMask." : "rectMask.";
        return maskOf(i % 2 ? "oxle.circleMask" : "oxle.rectMask", {{p + "center", core::Vec2{cx, cy}},
                                                                    {p + "size", core::Vec2{700, 500}},
                                                                    {p + "mode", mode},
                                                                    {p + "feather", kFeather}});
    };
    const core::SceneEffect first = mask(0, 0);
    const std::vector<core::SceneEffect> rest = {mask(1, 0), mask(2, 1), mask(3, 3)};
    runEffect(state, first.effect.c_str(), first.params, kPeer, {}, nullptr, rest);
    state.SetLabel(paths ? "paths" : "rectangles and ellipses");
}
BENCHMARK(BM_ShapeMaskRun)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_AiMask(benchmark::State& state) {
    const std::string key = "am0000000000000be7";
    // The left half of the mask inside the object; the cost does not depend
    // on the shape.
    core::aimask::MaskFrame m;
    m.score = 1;
    m.logits.resize(256 * 256);
    for (std::size_t i = 0; i < m.logits.size(); ++i) m.logits[i] = i % 256 < 128 ? 16 : -16;
    core::aimask::put(key, 0, std::move(m));
    runEffect(state, "oxle.aiMask",
              {{"aiMask.@key", key},
               {"aiMask.@frame", std::int64_t{0}},
               {"aiMask.@ready", true},
               {"aiMask.@picked", true},
               {"aiMask.feather", kFeather}},
              kPeer);
}
BENCHMARK(BM_AiMask)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
