// Shape mask runs and the AI mask on a full-HD float frame against FFmpeg's
// `gblur` at the feather's sigma (half the feather) on the same frame in the
// same run (the harness of peer.h). A run of four masks with feather 50:
// rectangles and ellipses, whose feather is worked out from their distance
// fields, and closed paths, each filled into a plane of its coverage and
// blurred (the stepped passes) only where that is not 0; the run's masks
// are combined and the layer cut out in one pass. The AI mask blurs its one
// coverage with the stepped passes over its whole texture.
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

// The run's i-th mask (four in all, the later ones added, subtracted and
// differenced): feathered paths, or rectangles and ellipses by turns.
core::SceneEffect runMask(bool paths, int i, std::int64_t mode) {
    const double cx = 480 + 320 * i, cy = 400 + 100 * i;
    if (paths) {
        return maskOf(
            "oxle.polyMask",
            {{"polyMask.path", polygon(cx, cy, 300, 7 + i)}, {"polyMask.mode", mode}, {"polyMask.feather", kFeather}});
    }
    const std::string p = i % 2 ? "circleMask." : "rectMask.";
    return maskOf(i % 2 ? "oxle.circleMask" : "oxle.rectMask", {{p + "center", core::Vec2{cx, cy}},
                                                                {p + "size", core::Vec2{700, 500}},
                                                                {p + "mode", mode},
                                                                {p + "feather", kFeather}});
}

void BM_ShapeMaskRun(benchmark::State& state) {
    const bool paths = state.range(0) != 0;
    const core::SceneEffect first = runMask(paths, 0, 0);
    const std::vector<core::SceneEffect> rest = {runMask(paths, 1, 0), runMask(paths, 2, 1), runMask(paths, 3, 3)};
    runEffect(state, first.effect.c_str(), first.params, kPeer, {}, nullptr, rest);
    state.SetLabel(paths ? "paths" : "rectangles and ellipses");
}
BENCHMARK(BM_ShapeMaskRun)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// Whether the centre of pixel (x, y) lies inside mask i of the run (the
// shapes of BM_ShapeMaskRun, the paths being regular, hence convex, polygons).
bool insideMask(bool paths, int i, double x, double y) {
    const double cx = 480 + 320 * i, cy = 400 + 100 * i;
    if (paths) {
        const int n = 7 + i;
        for (int k = 0; k < n; ++k) {
            const double a0 = 2 * std::numbers::pi * k / n, a1 = 2 * std::numbers::pi * (k + 1) / n;
            const double x0 = cx + 300 * std::cos(a0), y0 = cy + 300 * std::sin(a0);
            const double x1 = cx + 300 * std::cos(a1), y1 = cy + 300 * std::sin(a1);
            if ((x1 - x0) * (y - y0) - (y1 - y0) * (x - x0) < 0) return false;
        }
        return true;
    }
    const double u = (x - cx) / 350, v = (y - cy) / 250;
    return i % 2 ? u * u + v * v <= 1 : std::abs(u) <= 1 && std::abs(v) <= 1;
}

// Like for like: the peer above blurs one picture. The run draws four
// masks, feathers each, combines them (add, add, subtract, difference) and
// multiplies the layer by the result. The chain is handed the four masks
// drawn hard (grey float planes, made once), blurs each at the feather's
// sigma (gblur), combines them by blend in the same modes, widens the
// result to the frame's planes and multiplies the frame by it. It leaves
// out drawing the masks each frame (paths on the canvas; for rectangles and
// ellipses the distance fields, which are the feather themselves, so the
// chain's blurs stand for them) and the clamps of our combine.
void BM_ShapeMaskRunLikeForLike(benchmark::State& state) {
    const bool paths = state.range(0) != 0;
    std::vector<PeerInput> masks;
    for (int i = 0; i < 4; ++i) {
        masks.push_back({AV_PIX_FMT_GRAYF32LE, [paths, i](AVFrame& f) {
                             for (int y = 0; y < f.height; ++y) {
                                 auto* row = reinterpret_cast<float*>(f.data[0] + y * f.linesize[0]);
                                 for (int x = 0; x < f.width; ++x)
                                     row[x] = insideMask(paths, i, x + 0.5, y + 0.5) ? 1.0f : 0.0f;
                             }
                         }});
    }
    const std::string chain =
        "[in1]" + kPeer + "[m1];[in2]" + kPeer + "[m2];[in3]" + kPeer + "[m3];[in4]" + kPeer +
        "[m4];[m1][m2]blend=all_mode=addition[a];[a][m3]blend=all_mode=subtract[b];[b][m4]blend=all_mode=difference,"
        "format=gbrapf32le[m];[in][m]blend=all_mode=multiply";
    const core::SceneEffect first = runMask(paths, 0, 0);
    const std::vector<core::SceneEffect> rest = {runMask(paths, 1, 0), runMask(paths, 2, 1), runMask(paths, 3, 3)};
    runEffect(state, first.effect.c_str(), first.params, chain, masks, nullptr, rest);
    state.SetLabel(paths ? "paths" : "rectangles and ellipses");
}
BENCHMARK(BM_ShapeMaskRunLikeForLike)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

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
